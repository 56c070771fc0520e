#pragma once
// What the renderer's live library exports. It is built apart from us, so the order
// of the virtual operations is a binary contract.

#include <cstdint>

#include "orvScene_api.h"

// Running renderers and their status, as XML texts owned by the library.
class QueryApi {
public:
    virtual const char* instancesXml() = 0;
    virtual bool attach(int64_t processId) = 0;
    virtual void reserved3() = 0;
    virtual bool detach() = 0;
    virtual void reserved5() = 0;
    virtual void reserved6() = 0;
    virtual const char* statusXml() = 0;

protected:
    ~QueryApi() = default;  // owned by its LiveInterface, never deleted through this type
};

class LiveInterface {
public:
    // Called once when the library is unloaded, before the library itself is freed.
    virtual ~LiveInterface() {}
    // The live writer, owned by the interface; null when there is none.
    virtual orvScene_api* sceneApi() = 0;
    // The query part, owned by the interface; null when there is none.
    virtual QueryApi* queryApi() = 0;
};

extern "C" {
// The library's entry point, looked up by this name.
typedef LiveInterface* (*VistrelLiveInitializeFn)();
}

inline constexpr const char* kLiveInitializeSymbol = "vistrel_live_initialize";
