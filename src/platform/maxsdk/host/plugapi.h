// The plug-in library protocol: the class descriptor and the library's exports.
#pragma once

#include "host_sdk.h"

#ifndef VXP_HOST_YEAR
#error "VXP_HOST_YEAR must name the host version (2022 to 2025)"
#endif

class ActionTable;

// The SDK version word: (release << 16) + (API number << 8) + SDK revision.
#if VXP_HOST_YEAR == 2025
#define MAX_RELEASE 27000
#define MAX_API_NUM 66
#elif VXP_HOST_YEAR == 2024
#define MAX_RELEASE 26000
#define MAX_API_NUM 64
#elif VXP_HOST_YEAR == 2023
#define MAX_RELEASE 25000
#define MAX_API_NUM 62
#elif VXP_HOST_YEAR == 2022
#define MAX_RELEASE 24000
#define MAX_API_NUM 60
#else
#error "unsupported host year"
#endif
#define MAX_SDK_REV 0
#define MAX_VERSION_WORD(rel, api, rev) ((static_cast<ULONG>(rel) << 16) + ((api) << 8) + (rev))
#define VERSION_3DSMAX MAX_VERSION_WORD(MAX_RELEASE, MAX_API_NUM, MAX_SDK_REV)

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

#define DLLEXPORT extern "C" __attribute__((visibility("default")))
