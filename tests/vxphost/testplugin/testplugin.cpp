// A small plug-in library that exercises the host protocol the way the export
// plug-in does: start-up per host version, an action table, its menu, node events,
// the progress bar with cancel, the save-as dialog, a modal dialog and a message box.
#include <ISceneEventManager.h>
#include <actiontable.h>
#include <gup.h>
#include <maxapi.h>
#include <notify.h>
#include <plugapi.h>
#ifndef _WIN32
#include <win32_ui.h>
#endif

#include "scene_walk.h"

#include <cstdio>
#include <set>
#include <string>

#include <windows.h>

#include <commctrl.h>

namespace {

// Set by DllMain before the host calls any other export; strings, dialog and action table are all
// looked up through it.
HINSTANCE moduleHandle = nullptr;

constexpr ActionTableId tableId = 0x5E571001;
constexpr ActionContextId contextId = 0x5E571002;
constexpr MenuContextId menuContextId = 0x5E571003;
// Command ids: the action table lists them and ExecuteAction switches on them.
enum { walkAction = 2001, saveAction = 2002, optionsAction = 2003, failAction = 2004 };
// Control ids of the options dialog; its template and its procedure must agree on them.
enum { flagBox = 1001, slider = 1002, label = 1003 };

#ifndef _WIN32
// On Windows the same resources come from testplugin.rc.
const standin::ui::StringResource strings[] = {
    {1, L"VXPTest"},     {2, L"Test"},          {9, L"Stand-in host test plug-in"},
    {20, L"Walk Scene"}, {21, L"Save Walk"},     {22, L"Options"},
    {23, L"Fail"},       {30, L"VXP Test"},
};
const standin::ui::DialogControl optionsControls[] = {
    {IDOK, standin::ui::ControlKind::DefaultPushButton, L"OK"},
    {IDCANCEL, standin::ui::ControlKind::PushButton, L"Cancel"},
    {flagBox, standin::ui::ControlKind::CheckBox, L"Flag"},
    {slider, standin::ui::ControlKind::Trackbar, nullptr},
    {label, standin::ui::ControlKind::Static, L"Static"},
};
// 200 is the id with which the options action opens the dialog.
const standin::ui::DialogResource dialogs[] = {
    {200, L"Test Options", optionsControls, sizeof optionsControls / sizeof optionsControls[0]}};
const standin::ui::ModuleResources resources = {strings, sizeof strings / sizeof strings[0], dialogs, 1};
#endif

// Command id, description string, short name string, category. The count 4 is repeated where the
// table is made and in the 2025 menu loop, which also builds item ids from the position here, so
// changing the order changes those ids.
ActionDescription actions[] = {
    {walkAction, 20, 20, 0}, {saveAction, 21, 21, 0}, {optionsAction, 22, 22, 0}, {failAction, 23, 23, 0}};

// Gives empty text for an id that cannot be loaded, and cuts a string at 255 characters.
MSTR text(UINT id) {
  wchar_t buffer[256];
  return LoadStringW(moduleHandle, id, buffer, 256) > 0 ? MSTR(buffer) : MSTR();
}

// Options edited by the dialog.
struct Settings {
  bool flag = true;
  int position = 0;
};

INT_PTR CALLBACK optionsProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The Settings pointer arrives with this message only and is kept in the window for later ones.
  // Messages that come before it find null and are left to the default handling.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
  auto* s = reinterpret_cast<Settings*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!s) return 0;
  switch (message) {
    case WM_INITDIALOG:
      CheckDlgButton(window, flagBox, s->flag ? BST_CHECKED : BST_UNCHECKED);
      // Posted, so these take effect after the initialisation returns, in this order: the range
      // has to be in place before the position, which the trackbar limits to it.
      PostMessageW(GetDlgItem(window, slider), TBM_SETRANGEMIN, TRUE, 1);
      PostMessageW(GetDlgItem(window, slider), TBM_SETRANGEMAX, TRUE, 100);
      PostMessageW(GetDlgItem(window, slider), TBM_SETPOS, TRUE, 50);
      return TRUE;
    // Taken for a notification from any control: the label is simply refreshed from the slider's
    // current position.
    case WM_NOTIFY: {
      int pos = static_cast<int>(SendDlgItemMessageW(window, slider, TBM_GETPOS, 0, 0));
      SetDlgItemTextW(window, label, std::to_wstring(pos).c_str());
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The settings are written on OK alone; Cancel leaves the previous values and ends the
        // dialog with 0 instead of 1.
        s->flag = IsDlgButtonChecked(window, flagBox) == BST_CHECKED;
        s->position = static_cast<int>(SendDlgItemMessageW(window, slider, TBM_GETPOS, 0, 0));
        EndDialog(window, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, 0);
        return TRUE;
      }
      return 0;
  }
  return 0;
}

class Callback : public ActionCallback, public INodeEventCallback {
public:
  BOOL ExecuteAction(int id) override {
    Interface8* ip = GetCOREInterface8();
    switch (id) {
      case walkAction: {
        // By name, so the output does not depend on where nodes live in memory.
        std::set<std::string> names;
        // The set sorts the names and merges nodes that share one.
        for (INode* n : changed_) names.insert(testplugin::nodeName(n));
        std::printf("changed nodes:%s", names.empty() ? " none" : "");
        for (const std::string& n : names) std::printf(" %s", n.c_str());
        std::printf("\n");
        // Emptied so that the next walk reports only the changes made after this one.
        changed_.clear();
        // The bar has to be open before the walk, which advances it once per node and looks for a
        // cancel.
        ip->ProgressStart(L"Walking the scene", TRUE, nullptr, nullptr);
        std::string walk = testplugin::walkScene(ip);
        ip->ProgressEnd();
        std::printf("%s", walk.c_str());
        break;
      }
      case saveAction: {
        MSTR file, folder;
        FilterList filters;
        filters.Append(L"Walk(*.txt)");
        filters.Append(L"*.txt");
        if (!ip->DoMaxSaveAsDialog(ip->GetMAXHWnd(), L"Save Walk", file, folder, filters)) {
          std::printf("save cancelled\n");
          break;
        }
        std::FILE* f = std::fopen(file.ToCStr().data(), "w");
        if (!f) {
          MessageBoxW(ip->GetMAXHWnd(), (MSTR(L"could not open file: ") + file).data(), L"Error", MB_ICONERROR);
          break;
        }
        // Unlike the walk action, this one opens no progress bar around the walk.
        std::string walk = testplugin::walkScene(ip);
        std::fwrite(walk.data(), 1, walk.size(), f);
        std::fclose(f);
        std::printf("saved %s\n", file.ToCStr().data());
        break;
      }
      case optionsAction: {
        // The dialog is modal and edits settings_ in place, so the values printed next are final,
        // and the next opening starts from the stored flag.
        INT_PTR r = DialogBoxParamW(moduleHandle, MAKEINTRESOURCEW(200), ip->GetMAXHWnd(), optionsProc,
                                    reinterpret_cast<LPARAM>(&settings_));
        std::printf("dialog result %d, flag %d, position %d\n", static_cast<int>(r), settings_.flag ? 1 : 0,
                    settings_.position);
        break;
      }
      case failAction:
        MessageBoxW(ip->GetMAXHWnd(), L"The test action failed on purpose.", L"Error", MB_ICONERROR);
        break;
      default:
        std::printf("unknown action %d\n", id);
    }
    // The action counts as handled even when the user cancelled, the file did not open or the id
    // is unknown.
    return TRUE;
  }

  // Keys that no longer resolve to a node are skipped, and the set keeps a node once however many
  // events name it.
  void record(NodeKeyTab& keys) {
    for (int i = 0; i < keys.Count(); ++i)
      if (INode* n = NodeEventNamespace::GetNodeByKey(keys[i])) changed_.insert(n);
  }
  void GeometryChanged(NodeKeyTab& keys) override { record(keys); }
  void ControllerOtherEvent(NodeKeyTab& keys) override { record(keys); }
  void Added(NodeKeyTab& keys) override { record(keys); }
  void Deleted(NodeKeyTab& keys) override {
    int gone = 0;
    // Counts the keys that have no node any more; those that still have one are recorded below
    // like any other change.
    for (int i = 0; i < keys.Count(); ++i) gone += NodeEventNamespace::GetNodeByKey(keys[i]) ? 0 : 1;
    std::printf("deleted nodes: %d gone\n", gone);
    record(keys);
  }
  void HideChanged(NodeKeyTab& keys) override { record(keys); }

private:
  std::set<INode*> changed_;
  Settings settings_;
};

ActionTable* cachedTable = nullptr;
Callback* callback = nullptr;

// Made on first use and then shared: the class descriptor, the activation and the menus must all
// get the same table, as activate compares its address with the registered one.
ActionTable* getActionTable() {
  if (!cachedTable) {
    MSTR name = text(30);
    cachedTable = new ActionTable(tableId, contextId, name, nullptr, 4, actions, moduleHandle);
    // Done together with the creation, so the context is registered once however often the table
    // is asked for.
    GetCOREInterface()->GetActionManager()->RegisterActionContext(contextId, name.data());
  }
  return cachedTable;
}

// Made once; the host keeps it as the table's callback and for node events until it ends.
// LibInitialize registers the table itself; the classic start relies on the host,
// which registered the class descriptor's table when it loaded the library.
void activate() {
  IActionManager* am = GetCOREInterface()->GetActionManager();
#if VXP_HOST_YEAR >= 2025
  am->RegisterActionTable(getActionTable());
#else
  // If the host has not asked the descriptor for the table, the call here creates it unregistered,
  // and "missing" is printed.
  std::printf("action table %s\n", am->FindTable(tableId) == getActionTable() ? "registered by the host" : "missing");
#endif
  if (!callback) {
    callback = new Callback;
    GetISceneEventManager()->RegisterCallback(callback, FALSE, 0, FALSE);
  }
  // Has to follow the registration, since activating an id the manager does not know fails.
  am->ActivateActionTable(callback, tableId);
}

#if VXP_HOST_YEAR >= 2025
const MaxSDK::MaxGuid menuId(L"5E571000-0000-4000-8000-000000000001");

void menuNotify(void*, NotifyInfo* info) {
  auto* mm = static_cast<MaxSDK::CUI::ICuiMenuManager*>(info->callParam);
  // The notification can come repeatedly for the same menus; an existing menu is left as it is.
  if (!mm || mm->FindMenu(menuId)) return;
  MaxSDK::CUI::ICuiMenu* menu = mm->GetMainMenuBar()->CreateSubMenu(menuId, text(30), MaxSDK::CUI::HelpMenuId());
  if (!menu) return;
  for (int i = 0; i < 4; ++i) {
    wchar_t guid[40];
    // The position fills the last two digits: 2 gives an id ending in 000000000102. The 36
    // characters and the terminator fit the 40 of the buffer.
    std::swprintf(guid, 40, L"5E571000-0000-4000-8000-0000000001%02d", i);
    // The item refers to its action by table id and persistent id, not by pointer.
    menu->CreateAction(MaxSDK::MaxGuid(guid), tableId, getActionTable()->GetAction(actions[i].mCmdID)->GetPersistentActionId(),
                       text(static_cast<UINT>(actions[i].mShortNameResourceID)));
  }
}
#else
void installMenu() {
  IMenuManager* mm = GetCOREInterface()->GetMenuManager();
  MSTR title = text(30);
  // Runs even when the menu already exists, so the callback is active again after every menu
  // notification. Start has called activate before, which made the callback.
  GetCOREInterface()->GetActionManager()->ActivateActionTable(callback, tableId);
  // The title tells whether the menu is installed, which keeps Start and the notifications from
  // adding it twice.
  if (mm->FindMenu(title.data())) return;
  mm->RegisterMenuBarContext(menuContextId, title.data());
  IMenu* menu = GetIMenu();
  menu->SetTitle(title.data());
  mm->RegisterMenu(menu, 0);
  mm->GetContext(menuContextId)->SetMenu(menu);
  for (const ActionDescription& a : actions) {
    IMenuItem* item = GetIMenuItem();
    item->SetActionItem(getActionTable()->GetAction(a.mCmdID));
    menu->AddItem(item, -1);
  }
  IMenuItem* sub = GetIMenuItem();
  // The bar holds items, not menus, so the menu is wrapped in one, which also shows its title.
  sub->SetSubMenu(menu);
  mm->GetMainMenuBar()->AddItem(sub, -1);
  mm->UpdateMenuBar();
}

void uninstallMenu() {
  IMenuManager* mm = GetCOREInterface()->GetMenuManager();
  MSTR title = text(30);
  IMenu* menu = mm->FindMenu(title.data());
  // Nothing is installed, or it has been removed already, as when Stop follows a removal
  // notification.
  if (!menu) return;
  while (menu->NumItems() > 0) menu->RemoveItem(0);
  // The context lets go of the menu before it is unregistered; unregistering also takes its item
  // off the menu bar.
  mm->GetContext(menuContextId)->SetMenu(nullptr);
  mm->UnRegisterMenu(menu);
  mm->UpdateMenuBar();
}

void installNotify(void* param, NotifyInfo*) {
  // The parameter is the TestUtility that registered; it serves only as a sign that there is one.
  if (param) installMenu();
}
void removeNotify(void* param, NotifyInfo*) {
  if (param) uninstallMenu();
}
#endif

class TestUtility : public GUP {
public:
  DWORD Start() override {
#if VXP_HOST_YEAR < 2025
    // Must precede installMenu, which passes on the callback made here.
    activate();
    RegisterNotification(installNotify, this, NOTIFY_CLASSIC_MENUS_READY);
    RegisterNotification(removeNotify, this, NOTIFY_CLASSIC_MENUS_REMOVE);
    RegisterNotification(installNotify, this, NOTIFY_CLASSIC_MENUS_REBUILT);
    // Called directly as well, for menus that were ready before the registrations above; a later
    // notification then finds the title and adds nothing.
    installMenu();
#endif
    std::printf("test plug-in started\n");
    return GUPRESULT_KEEP;
  }
  void Stop() override {
#if VXP_HOST_YEAR < 2025
    // Procedure, parameter and code repeat those of Start, since a removal takes out only an exact
    // match.
    UnRegisterNotification(installNotify, this, NOTIFY_CLASSIC_MENUS_READY);
    UnRegisterNotification(removeNotify, this, NOTIFY_CLASSIC_MENUS_REMOVE);
    UnRegisterNotification(installNotify, this, NOTIFY_CLASSIC_MENUS_REBUILT);
    uninstallMenu();
#else
    // Registered by LibInitialize with a null parameter, so it is removed with null and not with
    // this.
    UnRegisterNotification(menuNotify, nullptr, NOTIFY_CUI_MENUS_UPDATED);
#endif
    std::printf("test plug-in stopped\n");
  }
  // Matches the new in Create: the object lives until the host calls this.
  void DeleteThis() override { delete this; }
};

class TestClassDesc : public ClassDesc2 {
public:
  int IsPublic() override { return 1; }
  void* Create(BOOL) override { return new TestUtility; }
  const MCHAR* ClassName() override { return L"VXPTest"; }
  const MCHAR* NonLocalizedClassName() override { return ClassName(); }
  SClass_ID SuperClassID() override { return GUP_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(0x5E571004, 0x5E571005); }
  const MCHAR* Category() override { return L"Test"; }
  int NumActionTables() override { return 1; }
  // The host fetches the table here while loading the library, which is how the classic start
  // finds it registered.
  ActionTable* GetActionTable(int) override { return getActionTable(); }
  HINSTANCE HInstance() override { return moduleHandle; }
};

TestClassDesc classDesc;
// Kept at namespace scope because LibDescription returns a pointer into it that must outlive the
// call.
MSTR description;

}  // namespace

#ifndef _WIN32
STANDIN_MODULE_RESOURCES(resources)
#endif

DLLENTRY BOOL WINAPI DllMain(HINSTANCE module, DWORD, void*) {
  moduleHandle = module;
  return TRUE;
}

DLLEXPORT const MCHAR* LibDescription() {
  description = text(9);
  return description.data();
}
DLLEXPORT int LibNumberClasses() { return 1; }
DLLEXPORT ClassDesc* LibClassDesc(int i) { return i == 0 ? &classDesc : nullptr; }
DLLEXPORT ULONG LibVersion() {
#ifdef VXP_TEST_WRONG_VERSION
  // One above the headers' version, so that this build does not match its host.
  return VERSION_3DSMAX + 1;
#else
  return VERSION_3DSMAX;
#endif
}
DLLEXPORT ULONG CanAutoDefer() { return 1; }

#if VXP_HOST_YEAR >= 2025
DLLEXPORT int LibInitialize() {
  // Registered before the activation, and for 2025 on the only route by which the menu is created.
  RegisterNotification(menuNotify, nullptr, NOTIFY_CUI_MENUS_UPDATED);
  activate();
  std::printf("test plug-in initialised\n");
  return TRUE;
}
#endif
