// Start-up and menu of the builds for hosts 2022 to 2024: the utility plug-in's
// start makes the options and the callback, and the classic menu comes and goes
// with the host's menu notifications.
#include "Callback.h"
#include "Options.h"
#include "VXPExp.h"
#include "resource.h"

#include <commctrl.h>

namespace {

// The menu shows its entries in this order, which differs from the numeric order of the ids.
const int menuCommands[] = {renderActionId, updateActionId, exportActionId, exportAnimationActionId, settingsActionId};

}  // namespace

void installMenuNotifyProc(void* param, NotifyInfo*) {
  // The parameter is the object that Start passed as this when it registered the handler.
  if (param) static_cast<VXPExp*>(param)->installMenu();
}

void removeMenuNotifyProc(void* param, NotifyInfo*) {
  if (param) static_cast<VXPExp*>(param)->uninstallMenu();
}

// Options come first because the callback takes them, and the callback must exist before
// installMenu, which hands it to the action manager. The menu is installed directly as well as on
// the notifications, so it does not depend on one arriving after this point; whichever call comes
// later finds the menu and leaves it alone.
DWORD VXPExp::Start() {
  options = std::make_shared<Orv::Options>(Max());
  callback = new Callback(Max(), options);
  RegisterNotification(installMenuNotifyProc, this, NOTIFY_CLASSIC_MENUS_READY);
  RegisterNotification(removeMenuNotifyProc, this, NOTIFY_CLASSIC_MENUS_REMOVE);
  RegisterNotification(installMenuNotifyProc, this, NOTIFY_CLASSIC_MENUS_REBUILT);
  installMenu();
  GetISceneEventManager()->RegisterCallback(callback, FALSE, 0, FALSE);
  return GUPRESULT_KEEP;
}

void VXPExp::Stop() {
  // Each removal repeats the function, object and code of its registration, since all three
  // identify the entry. Doing this before uninstallMenu keeps a menu notification from putting the
  // menu back.
  UnRegisterNotification(installMenuNotifyProc, this, NOTIFY_CLASSIC_MENUS_READY);
  UnRegisterNotification(removeMenuNotifyProc, this, NOTIFY_CLASSIC_MENUS_REMOVE);
  UnRegisterNotification(installMenuNotifyProc, this, NOTIFY_CLASSIC_MENUS_REBUILT);
  uninstallMenu();
}

void VXPExp::installMenu() {
  OutputDebugStringA(installMenuTrace);
  IMenuManager* menuManager = Max()->GetMenuManager();
  MSTR title(loadResourceString(IDS_VISTREL));
  IActionManager* actions = Max()->GetActionManager();
  // Activation stands before the early return, so it happens on every call, even when the menu
  // already exists.
  actions->ActivateActionTable(callback, actionTableId);
  // The menu is recognised by its title alone, so uninstallMenu must look it up with the same
  // string resource.
  if (menuManager->FindMenu(title.data())) return;

  IMenu* mainMenuBar = menuManager->GetMainMenuBar();
  ActionTable* table = actions->FindTable(actionTableId);
  menuManager->RegisterMenuBarContext(menuBarContextId, title.data());
  IMenu* menu = GetIMenu();
  menu->SetTitle(title.data());
  menuManager->RegisterMenu(menu, 0);
  menuManager->GetContext(menuBarContextId)->SetMenu(menu);
  for (int command : menuCommands) {
    IMenuItem* item = GetIMenuItem();
    item->SetActionItem(table ? table->GetAction(command) : nullptr);
    // Position -1 appends, which keeps the order of menuCommands.
    menu->AddItem(item, -1);
  }
  IMenuItem* subMenuItem = GetIMenuItem();
  subMenuItem->SetSubMenu(menu);
  mainMenuBar->AddItem(subMenuItem, -1);
  menuManager->UpdateMenuBar();
}

void VXPExp::uninstallMenu() {
  IMenuManager* menuManager = GetCOREInterface()->GetMenuManager();
  MSTR title(loadResourceString(IDS_VISTREL));
  IMenu* menu = menuManager->FindMenu(title.data());
  // Both the remove notification and Stop lead here, so the second call may find nothing left to
  // do.
  if (!menu) return;
  while (menu->NumItems() > 0) menu->RemoveItem(0);
  // The context lets go of the menu before it is unregistered, so it does not go on referring to
  // it.
  if (IMenuBarContext* context = menuManager->GetContext(menuBarContextId)) context->SetMenu(nullptr);
  menuManager->UnRegisterMenu(menu);
  menuManager->UpdateMenuBar();
}
