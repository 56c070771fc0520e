// The plug-in library protocol: the class descriptor and the library's exports.
#pragma once

#include "host_sdk.h"

#include "maxversion.h"

class ActionTable;

#define MAX_VERSION_WORD(rel, api, rev) ((static_cast<ULONG>(rel) << 16) + ((api) << 8) + (rev))

namespace standin {
// The version word of a host year, 0 for a year the stand-in does not know.
ULONG versionWordOf(int hostYear);
}  // namespace standin

class ClassDesc {
public:
  virtual ~ClassDesc() = default;
  virtual int IsPublic() = 0;
  virtual void* Create(BOOL loading = FALSE) = 0;
  virtual const MCHAR* ClassName() = 0;
  virtual const MCHAR* NonLocalizedClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const MCHAR* Category() = 0;
  virtual int NumActionTables() { return 0; }
  virtual ActionTable* GetActionTable(int) { return nullptr; }
};

class ClassDesc2 : public ClassDesc {
public:
  virtual const MCHAR* InternalName() { return nullptr; }
  virtual HINSTANCE HInstance() { return nullptr; }
};

// The library's exports, as the host reads them.
extern "C" {
typedef const MCHAR* (*LibDescriptionFn)();
typedef int (*LibNumberClassesFn)();
typedef ClassDesc* (*LibClassDescFn)(int i);
typedef ULONG (*LibVersionFn)();
typedef ULONG (*CanAutoDeferFn)();
typedef int (*LibInitializeFn)();
typedef int (*LibShutdownFn)();
}

#ifdef _WIN32
#define DLLEXPORT extern "C" __declspec(dllexport)
// The system calls the entry point; it is not one of the library's exports.
#define DLLENTRY extern "C"
#else
#define DLLEXPORT extern "C" __attribute__((visibility("default")))
// The stand-in host calls the entry point in place of the system.
#define DLLENTRY DLLEXPORT
#endif
