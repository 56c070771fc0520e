// The plug-in library frame of the host 2025 build: exports, class descriptor,
// action table, start-up, the GUID menu, and the action callback with its
// changed-node set.
#include "Callback.h"
#include "Options.h"
#include "PluginModule.h"
#include "VXPExp.h"
#include "resource.h"

#include "../support/RecordedUi.h"
#include "../support/TempFolder.h"

#include <max.h>
#include <maxhost.h>
#include <scene.h>
#ifndef _WIN32
#include <win32_ui.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
// Where no resource script is linked in, the resources come from this function's result, which
// SetUp registers under testModule.
extern "C" const standin::ui::ModuleResources* StandinModuleResources();
#endif
// The library's exports are declared by hand and called directly, in the place of a host that
// would look them up by name.
DLLEXPORT BOOL DllMain(HINSTANCE module, DWORD, void*);
DLLEXPORT const MCHAR* LibDescription();
DLLEXPORT int LibNumberClasses();
DLLEXPORT ClassDesc* LibClassDesc(int i);
DLLEXPORT ULONG LibVersion();
DLLEXPORT ULONG CanAutoDefer();
DLLEXPORT int LibInitialize();
extern VXPExp* sessionInstance;

namespace {

namespace fs = std::filesystem;
using MaxSDK::MaxGuid;
using MaxSDK::CUI::ICuiMenu;
using MaxSDK::CUI::ICuiMenuManager;

#ifdef _WIN32
// The resource script is linked into the test programme.
const HINSTANCE testModule = GetModuleHandleW(nullptr);
#else
// No module lies behind this handle; it serves as the key under which SetUp registers the
// resources and TearDown removes them.
const HINSTANCE testModule = reinterpret_cast<HINSTANCE>(0x7e570002);
#endif

bool debugSaid(const std::wstring& text) {
  for (const std::wstring& line : testsupport::ui::debugOutput())
    if (line.find(text) != std::wstring::npos) return true;
  return false;
}

// The library loaded and started the way host 2025 does it, once per process.
class Frame : public ::testing::Test {
protected:
  testsupport::TempFolder dir;
  standin::Scene scene;
  standin::CurrentScene use{scene};
  ICuiMenuManager* menus = GetCOREInterface()->GetICuiMenuManager();

  void SetUp() override {
    // Points the configuration at the temporary folder before start-up; the ini file written by
    // the settings dialog is read back from there.
    scene.setPluginConfigFolder(dir.wpath());
    // Reason 1 is DLL_PROCESS_ATTACH, the call a loader makes before it hands out any export.
    DllMain(testModule, 1, nullptr);
#ifndef _WIN32
    standin::ui::registerModuleResources(testModule, StandinModuleResources());
#endif
    // The local static makes LibInitialize run in the first test alone; later tests reuse its
    // result and the same sessionInstance. State that a test may have changed is put back in the
    // lines below.
    static const int started = LibInitialize();
    ASSERT_EQ(started, TRUE);
    ASSERT_NE(sessionInstance, nullptr);
    currentInstance = sessionInstance;
    menus->Reset();
    testsupport::ui::clearDebugOutput();
    testsupport::ui::clearMessageBoxes();
#ifndef _WIN32
    standin::ui::clearDialogScripts();
#endif
    standin::HostControl::get().reset();
    // The set holds node pointers of the previous test's scene, which no longer exists.
    callback().changedNodes.clear();
  }
  void TearDown() override {
    // Stop takes the registration away, while other tests leave it in place. Removing first and
    // adding afterwards gives one registration in both cases; adding alone could leave two, and
    // the menu procedure could run twice.
    UnRegisterNotification(menuNotifyProc, nullptr, NOTIFY_CUI_MENUS_UPDATED);
    RegisterNotification(menuNotifyProc, nullptr, NOTIFY_CUI_MENUS_UPDATED);
#ifndef _WIN32
    standin::ui::unregisterModuleResources(testModule);
#endif
  }

  Callback& callback() { return *sessionInstance->callback; }
  // Looks up by GUID, not by title, and gives null while the menu is not installed, which the
  // tests use as their sign of absence.
  ICuiMenu* vistrelMenu() { return menus->FindMenu(MaxGuid(L"46D16450-0FF1-47F4-A37B-4436C24A5605")); }
  void notifyMenus() { BroadcastNotification(NOTIFY_CUI_MENUS_UPDATED, menus); }
};

TEST_F(Frame, ExportsDescribeOneUtilityClass) {
  EXPECT_EQ(std::wstring(LibDescription()), L"Vistrel VXP File Exporter for 3D Studio Max");
  EXPECT_EQ(LibNumberClasses(), 1);
  EXPECT_EQ(LibVersion(), 0x69784200u);
  EXPECT_EQ(CanAutoDefer(), 1u);
  ClassDesc* cd = LibClassDesc(0);
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(LibClassDesc(0), cd);
  EXPECT_EQ(LibClassDesc(1), nullptr);
  EXPECT_EQ(LibClassDesc(-1), nullptr);
  EXPECT_EQ(cd->IsPublic(), 1);
  EXPECT_EQ(std::wstring(cd->ClassName()), L"VXPExp");
  EXPECT_EQ(std::wstring(cd->NonLocalizedClassName()), L"VXPExp");
  EXPECT_EQ(std::wstring(cd->Category()), L"Normal");
  EXPECT_EQ(cd->SuperClassID(), 0x10E0u);
  EXPECT_TRUE(cd->ClassID() == Class_ID(0x48B253AA, 0x6E070A4F));
  EXPECT_EQ(cd->NumActionTables(), 1);
}

TEST_F(Frame, ResourceStringsShareOneBuffer) {
  const MCHAR* first = loadResourceString(IDS_RENDER);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::wstring(first), L"Render");
  const MCHAR* second = loadResourceString(IDS_EXPORT_ANIMATION);
  EXPECT_EQ(second, first);
  // The pointer from the first call now shows the second string, so a caller that needs both must
  // copy the first before loading again. The trailing space belongs to the string and returns in
  // the action and menu titles.
  EXPECT_EQ(std::wstring(first), L"Export Animation ");
  EXPECT_EQ(loadResourceString(4242), nullptr);
  HINSTANCE kept = moduleHandle;
  // Without a module handle the lookup gives null. The handle is shared by the whole process, so
  // it goes back before the test ends; a failing EXPECT does not stop the test and so cannot skip
  // that.
  moduleHandle = nullptr;
  EXPECT_EQ(loadResourceString(IDS_RENDER), nullptr);
  moduleHandle = kept;
}

TEST_F(Frame, ActionTableIsBuiltOnceWithItsFiveActions) {
  IActionManager* am = GetCOREInterface()->GetActionManager();
  // Taken after SetUp, where start-up has already built the table; the calls below must hand out
  // that table and register no second context.
  int registrations = am->ActionContextRegistrations();
  ActionTable* table = LibClassDesc(0)->GetActionTable(0);
  // The index plays no part: 7 gives the same table as 0.
  EXPECT_EQ(LibClassDesc(0)->GetActionTable(7), table);
  EXPECT_EQ(getActionTable(), table);
  EXPECT_EQ(am->ActionContextRegistrations(), registrations);  // context registered with the first build only
  EXPECT_TRUE(am->HasActionContext(0x63812122));
  ASSERT_EQ(table->Count(), 5);
  EXPECT_EQ(table->GetId(), 0x7BAC66B7u);
  EXPECT_EQ(table->GetContextId(), 0x63812122u);
  EXPECT_EQ(table->GetName(), MSTR(L"Vistrel"));
  // Order matters as well as content: Settings (1037) comes last although its number lies between
  // Update and Export, and the menu test expects the same sequence.
  const std::pair<int, const wchar_t*> actions[] = {
      {1035, L"Render"}, {1036, L"Update"}, {1038, L"Export"}, {1040, L"Export Animation "}, {1037, L"Settings"}};
  for (int i = 0; i < 5; ++i) {
    MSTR name, description;
    (*table)[i]->GetButtonText(name);
    (*table)[i]->GetDescriptionText(description);
    EXPECT_EQ((*table)[i]->GetId(), actions[i].first);
    EXPECT_EQ(name, MSTR(actions[i].second));
    EXPECT_EQ(description, MSTR(actions[i].second));
  }
  // Start-up registered the table and bound the callback.
  EXPECT_EQ(am->FindTable(0x7BAC66B7), table);
  EXPECT_EQ(table->GetCallback(), static_cast<ActionCallback*>(&callback()));
  EXPECT_NE(sessionInstance->options, nullptr);
  EXPECT_EQ(callback().options, sessionInstance->options);
}

TEST_F(Frame, MenuNotificationInstallsTheMenuOnce) {
  notifyMenus();
  ICuiMenu* menu = vistrelMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->GetTitle(), MSTR(L"Vistrel"));
  // Before the host's Help menu.
  ICuiMenu* bar = menus->GetMainMenuBar();
  ASSERT_GE(bar->NumItems(), 2);
  // With four host menus and ours the bar has five items, so this looks at index 3 and leaves Help
  // at index 4.
  EXPECT_EQ(bar->GetItem(bar->NumItems() - 2), menu);
  // The menu stores the action as decimal text, so 1035 in the action table has to match L"1035"
  // here. Changing a number means changing both.
  struct Item {
    const wchar_t* guid;
    const wchar_t* title;
    const wchar_t* action;
  } items[] = {{L"BB997DD2-C779-47D9-8ECA-C77D8CCE10B4", L"Render", L"1035"},
               {L"A51972F3-28B8-471F-9EBF-3F09F262F495", L"Update", L"1036"},
               {L"8E8F55E1-B660-4AFB-998B-72F47E17655D", L"Export", L"1038"},
               {L"3B006938-B3C2-474C-9D3C-12DC802BE639", L"Export Animation ", L"1040"},
               {L"70D36EE9-CEE3-40D6-9F89-AE36C1FBD22C", L"Settings", L"1037"}};
  ASSERT_EQ(menu->NumItems(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(menu->GetItem(i)->GetId() == MaxGuid(items[i].guid)) << i;
    EXPECT_EQ(menu->GetItem(i)->GetTitle(), MSTR(items[i].title));
    EXPECT_EQ(menu->GetItem(i)->GetActionTableId(), 0x7BAC66B7u);
    EXPECT_EQ(menu->GetItem(i)->GetPersistentActionId(), MSTR(items[i].action));
  }
  EXPECT_TRUE(debugSaid(L"We want to see this message <======================= *****"));
  // The absence counts too: this text marks the branch for a menu that already exists, which the
  // second notification must take and the first must not.
  EXPECT_FALSE(debugSaid(L"has VistrelMenuId"));

  notifyMenus();
  EXPECT_TRUE(debugSaid(L"VXPExp::installMenu - has VistrelMenuId"));
  EXPECT_EQ(menu->NumItems(), 5);
  EXPECT_EQ(bar->NumItems(), 5);  // four host menus and ours
}

TEST_F(Frame, StopRemovesTheMenuAndTheNotification) {
  // Stop without a menu changes and prints nothing.
  sessionInstance->Stop();
  EXPECT_TRUE(testsupport::ui::debugOutput().empty());
  EXPECT_EQ(menus->GetMainMenuBar()->NumItems(), 4);

  // The first Stop removed the registration, so without this line the notification would reach
  // nobody and no menu would appear.
  RegisterNotification(menuNotifyProc, nullptr, NOTIFY_CUI_MENUS_UPDATED);
  notifyMenus();
  ASSERT_NE(vistrelMenu(), nullptr);
  sessionInstance->Stop();
  EXPECT_EQ(vistrelMenu(), nullptr);
  EXPECT_EQ(menus->GetMainMenuBar()->NumItems(), 4);
  notifyMenus();  // no longer registered
  EXPECT_EQ(vistrelMenu(), nullptr);
}

TEST_F(Frame, NotificationWithoutAnInstanceDoesNothing) {
  // The registered procedure still runs and has to return before it prints or touches the menus.
  // SetUp of the next test puts the pointer back.
  currentInstance = nullptr;
  notifyMenus();
  EXPECT_EQ(vistrelMenu(), nullptr);
  EXPECT_TRUE(testsupport::ui::debugOutput().empty());
}

TEST_F(Frame, HostMadeObjectBecomesCurrentAndLeavesTheFirstAlone) {
  // An object made through the descriptor takes over as the current one, but it has neither
  // options nor a callback, even after Start.
  auto* second = static_cast<VXPExp*>(LibClassDesc(0)->Create(FALSE));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(currentInstance, second);
  EXPECT_EQ(second->Start(), static_cast<DWORD>(GUPRESULT_KEEP));
  EXPECT_EQ(second->options, nullptr);
  EXPECT_EQ(second->callback, nullptr);
  // The menu goes onto the current object; the actions stay with the first one's callback.
  notifyMenus();
  EXPECT_NE(vistrelMenu(), nullptr);
  // Deleting the current object must clear currentInstance, so that a later notification finds
  // null and not freed memory.
  delete second;
  EXPECT_EQ(currentInstance, nullptr);
  ASSERT_NE(sessionInstance->callback, nullptr);
  EXPECT_EQ(getActionTable()->GetCallback(), static_cast<ActionCallback*>(sessionInstance->callback));
  EXPECT_EQ(sessionInstance->options.use_count(), 2);  // the object and its callback
}

// Node events reach the callback through the scene-event manager it registered with.
class NodeEvents : public Frame {
protected:
  void send(ISceneEventManager::Event event, std::vector<NodeEventNamespace::NodeKey> keys) {
    GetISceneEventManager()->Send(event, keys);
  }
  // A key is a number, not a pointer, so it can outlive its node; the test with a deleted node
  // relies on that.
  NodeEventNamespace::NodeKey key(INode* node) { return NodeEventNamespace::GetKeyByNode(node); }
};

TEST_F(NodeEvents, RecordedEventsKeepEachNodeOnce) {
  using E = ISceneEventManager::Event;
  INode* a = scene.addDummy(L"A");
  INode* b = scene.addDummy(L"B");
  INode* c = scene.addDummy(L"C");
  send(E::GeometryChanged, {key(a)});
  send(E::ControllerOther, {key(a), key(b)});
  send(E::HideChanged, {key(a)});
  send(E::NameChanged, {key(c)});            // not a change that "Update" sends
  send(E::Selection, {key(c)});
  send(E::ExtentionChannelChanged, {key(c)});
  EXPECT_EQ(callback().changedNodes, (std::set<INode*>{a, b}));
  const E recorded[] = {E::Added,           E::Deleted,          E::LinkChanged,     E::LayerChanged,
                        E::GroupChanged,    E::HierarchyOther,   E::ModelStructured, E::TopologyChanged,
                        E::MappingChanged,  E::ModelOther,       E::MaterialStructured, E::MaterialOther,
                        E::ControllerStructured};
  for (E event : recorded) {
    // Cleared for each event, since c left over from the one before would hide an event that
    // records nothing.
    callback().changedNodes.clear();
    send(event, {key(c)});
    EXPECT_EQ(callback().changedNodes, std::set<INode*>{c}) << ISceneEventManager::EventName(event);
  }
}

TEST_F(NodeEvents, KeysOfNoNodeAddNothing) {
  INode* gone = scene.addDummy(L"Gone");
  NodeEventNamespace::NodeKey goneKey = key(gone);
  scene.deleteNode(gone);
  StdMat* material = scene.addStdMat(L"NotANode");
  NodeKeyTab keys;
  // A node deleted after its key was taken, a material, which has a handle but is no node, the
  // value 0 and an arbitrary number. None may enter the set, not even as a null pointer.
  NodeEventNamespace::NodeKey values[] = {goneKey, Animatable::GetHandleByAnim(material), 0, 987654321};
  keys.Append(4, values);
  callback().recordChangedNodes(keys);
  EXPECT_TRUE(callback().changedNodes.empty());
}

#ifndef _WIN32
// These two answer the options dialog by the stand-in's scripts (on Windows the
// dialog is driven in tests/windows/options_dialog_test.cpp).
TEST_F(NodeEvents, SettingsAndFileExportsKeepTheSet) {
  INode* a = scene.addDummy(L"A");
  callback().changedNodes.insert(a);
  standin::ui::DialogScript cancel{{standin::ui::DialogAction::Kind::Cancel}};
  standin::ui::queueDialogScript(cancel);
  EXPECT_EQ(callback().ExecuteAction(1037), TRUE);
  EXPECT_EQ(standin::ui::lastDialog().resourceId, IDD_EXPORT_OPTIONS);
  EXPECT_EQ(callback().ExecuteAction(1038), TRUE);  // no save-as answer: the user cancels
  EXPECT_EQ(callback().ExecuteAction(1040), TRUE);
  EXPECT_EQ(callback().changedNodes, std::set<INode*>{a});
  // Both exports were cancelled at the file dialog, before any progress was shown.
  EXPECT_TRUE(standin::HostControl::get().progressEvents().empty());
  const auto& asked = standin::HostControl::get().saveAsRequests();
  // One request comes from 1038 and one from 1040; the settings action asks for no file.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].title, MSTR(L"Vxp Export"));
  EXPECT_EQ(asked[0].filters, (std::vector<MSTR>{L"Vistrel Vxp(*.vxp)", L"*.vxp"}));

  std::string file = dir.file("scene.vxp");
  standin::HostControl::get().queueSaveAsAnswer(dir.wfile("scene.vxp"));
  EXPECT_EQ(callback().ExecuteAction(1038), TRUE);
  EXPECT_TRUE(fs::exists(file));
  // The file does not carry the changes to the renderer: the next "Update" still sends them.
  EXPECT_EQ(callback().changedNodes, std::set<INode*>{a});
  const auto& progress = standin::HostControl::get().progressEvents();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().title, L"Export VXP File.");
  EXPECT_FALSE(standin::HostControl::get().progressActive());
}

TEST_F(NodeEvents, AnimationSwitchesSurviveAPerFrameExportAndTheNextSettingsOk) {
  scene.addDummy(L"A");
  scene.setFrameRange(0, 1);
  standin::HostControl::get().queueSaveAsAnswer(dir.wfile("shot.vxp"));
  EXPECT_EQ(callback().ExecuteAction(1040), TRUE);
  // The frame number goes between the chosen name and its extension with four digits, the form the
  // companion script builds with zfill(4).
  EXPECT_TRUE(fs::exists(dir.file("shot0001.vxp")));
  standin::ui::queueDialogScript(standin::ui::DialogScript{{standin::ui::DialogAction::Kind::Ok}});
  EXPECT_EQ(callback().ExecuteAction(1037), TRUE);
  std::ifstream in(dir.path() / "vistrelexport7.ini", std::ios::binary);
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // OK writes the current options to the ini file, so a switch that the export had left off would
  // not appear as 1 here. Line ends must be CR LF.
  EXPECT_NE(ini.find("TransformAnimations=1\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("CameraAnimations=1\r\n"), std::string::npos) << ini;
  EXPECT_TRUE(standin::ui::messageBoxes().empty());
}
#endif

TEST_F(NodeEvents, AFileThatCannotBeOpenedEndsTheExportCleanly) {
  INode* a = scene.addDummy(L"A");
  callback().changedNodes.insert(a);
  standin::HostControl::get().queueSaveAsAnswer(dir.wfile("missing/folder/scene.vxp"));
  EXPECT_EQ(callback().ExecuteAction(1038), TRUE);
  // Progress must be closed on the failure path as well. The action still reports TRUE: it was
  // handled, and the message box below tells the user that no file came out.
  EXPECT_FALSE(standin::HostControl::get().progressActive());
  EXPECT_EQ(callback().changedNodes, std::set<INode*>{a});
  auto boxes = testsupport::ui::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"could not open file"), std::wstring::npos) << testsupport::ui::narrow(boxes[0].text);
}

}  // namespace
