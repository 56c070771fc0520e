#pragma once

class orvScene_api;

namespace orv {

class orvSceneapi_oo;

// Where a scene goes: opens the output, hands out its writer, writes what precedes
// the scene and closes the output again.
class LightFactory {
public:
    virtual ~LightFactory() = 0;
    // The writer of this output, or null when there is none.
    virtual orvScene_api* open() = 0;
    virtual void writeHeader(orvSceneapi_oo& frontEnd) = 0;
    virtual void close() = 0;
};

inline LightFactory::~LightFactory() {}

}  // namespace orv
