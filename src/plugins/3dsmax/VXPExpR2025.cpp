// Start-up and menu of the host 2025 build: LibInitialize activates the actions,
// and the menu goes into the host's GUID menu system on its menu notification.
#include "Callback.h"
#include "Options.h"
#include "VXPExp.h"
#include "resource.h"

#include <commctrl.h>

namespace {

using MaxSDK::MaxGuid;

// These ids are the identity of the menu and its entries: installMenu creates them under these
// values and uninstallMenu finds and deletes them by the same ones.
const MaxGuid VistrelMenuId(L"46D16450-0FF1-47F4-A37B-4436C24A5605");
const MaxGuid renderMenuItemId(L"BB997DD2-C779-47D9-8ECA-C77D8CCE10B4");
const MaxGuid updateMenuItemId(L"A51972F3-28B8-471F-9EBF-3F09F262F495");
const MaxGuid exportMenuItemId(L"8E8F55E1-B660-4AFB-998B-72F47E17655D");
const MaxGuid exportAnimationMenuItemId(L"3B006938-B3C2-474C-9D3C-12DC802BE639");
const MaxGuid settingsMenuItemId(L"70D36EE9-CEE3-40D6-9F89-AE36C1FBD22C");

// The id is held by reference, so it must name an object that outlives the table, as the constants
// above do.
struct MenuItem {
  const MaxGuid& id;
  int command;
  UINT title;
};
const MenuItem menuItems[] = {
    {renderMenuItemId, renderActionId, IDS_RENDER},
    {updateMenuItemId, updateActionId, IDS_UPDATE},
    {exportMenuItemId, exportActionId, IDS_EXPORT},
    {exportAnimationMenuItemId, exportAnimationActionId, IDS_EXPORT_ANIMATION},
    {settingsMenuItemId, settingsActionId, IDS_SETTINGS},
};

}  // namespace

// The object comes from currentInstance, not from the parameter, so a notification that arrives
// while no instance exists does nothing.
void menuNotifyProc(void*, NotifyInfo* info) {
  if (currentInstance && info)
    currentInstance->installMenu(static_cast<MaxSDK::CUI::ICuiMenuManager*>(info->callParam));
}

// Takes the place of the set-up that Start does in other builds. The first call creates the
// options and the callback and registers the callback for scene events; later calls reuse them, so
// scene events are not delivered twice. The callback must exist before the table is activated with
// it.
void VXPExp::activateActions(ActionTable* table) {
  IActionManager* actions = GetCOREInterface()->GetActionManager();
  actions->RegisterActionTable(table);
  if (!callback) {
    options = std::make_shared<Orv::Options>(Max());
    callback = new Callback(Max(), options);
    GetISceneEventManager()->RegisterCallback(callback, FALSE, 0, FALSE);
  }
  actions->ActivateActionTable(callback, actionTableId);
}

void VXPExp::installMenu(MaxSDK::CUI::ICuiMenuManager* menuManager) {
  OutputDebugStringA(installMenuTrace);
  if (!menuManager) return;
  MaxSDK::CUI::ICuiMenu* mainMenuBar = menuManager->GetMainMenuBar();
  MSTR title(loadResourceString(IDS_VISTREL));
  // The notification can come more than once, and a menu already present under this id is kept as
  // it is, so entries are not duplicated.
  if (menuManager->FindMenu(VistrelMenuId)) {
    OutputDebugStringW(L"VXPExp::installMenu - has VistrelMenuId");
    return;
  }
  // This builds the action table if nothing has asked for it yet; the entries below take their
  // persistent action ids from it.
  ActionTable* table = getActionTable();
  OutputDebugStringW(title.data());
  const MaxGuid mainMenuAnchorId(L"cee8f758-2199-411b-81e7-d3ff4a80d143");
  MaxSDK::CUI::ICuiMenu* vistrelMenu = mainMenuBar->CreateSubMenu(VistrelMenuId, title, mainMenuAnchorId);
  if (!vistrelMenu) return;
  for (const MenuItem& item : menuItems) {
    ActionItem* action = table->GetAction(item.command);
    MSTR itemTitle(loadResourceString(item.title));
    // A command the table does not know still gets its entry, with an empty action id.
    vistrelMenu->CreateAction(item.id, actionTableId, action ? action->GetPersistentActionId() : MSTR(), itemTitle,
                              MaxGuid());
  }
}

void VXPExp::uninstallMenu() {
  MaxSDK::CUI::ICuiMenuManager* menuManager = GetCOREInterface()->GetICuiMenuManager();
  // A missing manager and a missing menu both end as null, so one check covers them.
  MaxSDK::CUI::ICuiMenu* vistrelMenu = menuManager ? menuManager->FindMenu(VistrelMenuId) : nullptr;
  if (!vistrelMenu) return;
  // The entries go first, while the submenu can still be reached; then the submenu itself is
  // deleted through its parent, the menu that holds it.
  for (const MenuItem& item : menuItems) vistrelMenu->DeleteItem(item.id);
  if (MaxSDK::CUI::ICuiMenu* parent = vistrelMenu->GetParentMenu()) parent->DeleteItem(VistrelMenuId);
  else OutputDebugStringW(L"Vistrel plugin: Unable to find menu parent for vistrelMenu");
}

// Only asks the host to keep the plug-in; options and callback are made in activateActions.
DWORD VXPExp::Start() { return GUPRESULT_KEEP; }

void VXPExp::Stop() {
  // The handler is removed before the menu, so an update notification cannot install the menu
  // again while it is being taken down.
  UnRegisterNotification(menuNotifyProc, nullptr, NOTIFY_CUI_MENUS_UPDATED);
  uninstallMenu();
}
