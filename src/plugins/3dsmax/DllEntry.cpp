// The library's entry point and the exports the host reads when it loads the library.
#include "PluginModule.h"
#include "VXPExp.h"
#include "resource.h"

#include <commctrl.h>

DLLENTRY BOOL WINAPI DllMain(HINSTANCE module, DWORD, void*) {
  moduleHandle = module;
  if (!controlsInitialized) {
    controlsInitialized = true;
    InitCommonControls();
  }
  return TRUE;
}

DLLEXPORT const MCHAR* LibDescription() { return loadResourceString(IDS_LIBDESCRIPTION); }

DLLEXPORT int LibNumberClasses() { return 1; }

DLLEXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &vxpExpClassDesc : nullptr; }

DLLEXPORT ULONG LibVersion() { return VERSION_3DSMAX; }

DLLEXPORT ULONG CanAutoDefer() { return 1; }

#if VXP_HOST_YEAR >= 2025
// The object LibInitialize made: it holds the options and the callback for the
// whole session, also once the host has made its own object.
VXPExp* sessionInstance = nullptr;

DLLEXPORT int LibInitialize() {
  if (!currentInstance) createInstance();
  sessionInstance = currentInstance;
  RegisterNotification(menuNotifyProc, nullptr, NOTIFY_CUI_MENUS_UPDATED);
  currentInstance->activateActions(getActionTable());
  return TRUE;
}
#endif
