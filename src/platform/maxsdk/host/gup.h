// Global utility plug-ins: made by the host through their class descriptor,
// started after creation and stopped before the host ends.
#pragma once

#include "host_sdk.h"

class Interface;
class BitmapManager;
class ITreeEnumProc;
class ISave;
class ILoad;
typedef int IOResult;

#define GUPRESULT_KEEP 0x00
#define GUPRESULT_NOKEEP 0x01
// Includes the GUPRESULT_NOKEEP bit, so a bit test for that flag also matches an abort.
#define GUPRESULT_ABORT 0x03

class GUP {
public:
  GUP() = default;
  virtual ~GUP() = default;
  virtual void* GetInterface(ULONG) { return nullptr; }
  virtual HINSTANCE MaxInst();
  virtual HWND MaxWnd();
  virtual const MCHAR* MaxDllDir();
  virtual Interface* Max();
  virtual BitmapManager* Bmi();
  virtual int EnumTree(ITreeEnumProc*) { return 0; }
  virtual BOOL ExecuteStringScript(const MCHAR* text);
  virtual int ExecuteFileScript(const MCHAR*) { return FALSE; }
#if VXP_HOST_YEAR >= 2023
  // This extra virtual moves the table slots of those declared after it, so host and plug-in must
  // be built for the same VXP_HOST_YEAR.
  virtual BOOL ExecuteScriptAsset(const MCHAR*) { return FALSE; }
#endif
  virtual DWORD Start() = 0;
  virtual void Stop() = 0;
  virtual ULONG_PTR Control(DWORD) { return 0; }
  virtual IOResult Save(ISave*) { return 0; }
  virtual IOResult Load(ILoad*) { return 0; }
  // Pure, so the concrete plug-in, which knows how it was allocated, decides how it is released.
  virtual void DeleteThis() = 0;
};
