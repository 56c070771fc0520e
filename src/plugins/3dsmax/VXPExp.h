// The plug-in as the host sees it: the global utility plug-in object, its class
// descriptor, the action table of the five actions and the string resources.
#pragma once

#include <max.h>
#include <maxhost.h>

#include <memory>

namespace Orv {
class Options;
}
class Callback;

constexpr ActionTableId actionTableId = 0x7BAC66B7;
constexpr ActionContextId actionContextId = 0x63812122;

enum ActionIds : int {
  renderActionId = 1035,
  updateActionId = 1036,
  settingsActionId = 1037,
  exportActionId = 1038,
  exportAnimationActionId = 1040,
};

// A string resource of the library, or null when it has none. Every call reads
// into the same buffer of 256 wide characters, so the text must be copied before
// the next call.
const MCHAR* loadResourceString(UINT id);

class VXPExp : public GUP {
public:
  // Becomes the current instance.
  VXPExp();
  // Leaves the callback alone: the host keeps it until it ends.
  ~VXPExp() override;

  DWORD Start() override;
  void Stop() override;
  void DeleteThis() override;

#if VXP_HOST_YEAR >= 2025
  void activateActions(ActionTable* table);
  void installMenu(MaxSDK::CUI::ICuiMenuManager* menuManager);
#else
  void installMenu();
#endif
  void uninstallMenu();

  std::shared_ptr<Orv::Options> options;
  Callback* callback = nullptr;
};

class VXPExpClassDesc : public ClassDesc {
public:
  ~VXPExpClassDesc() override = default;
  int IsPublic() override { return 1; }
  void* Create(BOOL loading = FALSE) override;
  const MCHAR* ClassName() override;
  const MCHAR* NonLocalizedClassName() override { return ClassName(); }
  SClass_ID SuperClassID() override { return GUP_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x48B253AA, 0x6E070A4F); }
  const MCHAR* Category() override;
  int NumActionTables() override { return 1; }
  // The one table, built on the first call.
  ActionTable* GetActionTable(int index) override;

  ActionTable* cachedActionTable = nullptr;
};

// The library's one class descriptor.
extern VXPExpClassDesc vxpExpClassDesc;
// The newest VXPExp object, or null.
extern VXPExp* currentInstance;
extern bool controlsInitialized;

VXPExp* createInstance();
ActionTable* getActionTable();

#if VXP_HOST_YEAR >= 2025
// Installs the menu on the current instance; the call parameter is the host's menu manager.
void menuNotifyProc(void* param, NotifyInfo* info);
#else
constexpr MenuContextId menuBarContextId = 0x441C566D;
void installMenuNotifyProc(void* param, NotifyInfo* info);
void removeMenuNotifyProc(void* param, NotifyInfo* info);
#endif

// The text both menu installations print first.
extern const char* const installMenuTrace;
