// Host services as plug-ins use them: notifications, actions, menus, scene events,
// the progress bar with its cancel, the save-as dialog and the host folders.
#include <maxhost.h>
#include <scene.h>
#ifndef _WIN32
#include <win32_ui.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- notifications ----------------------------------------------------------------

struct Log {
  // One entry per procedure call, in call order; the tests compare the whole vector, so a missing,
  // extra or misplaced call fails them.
  std::vector<std::string> calls;
};

// The parameter is the Log given at registration. The entry carries the broadcast code in decimal
// and the suffix only if the broadcast passed a non-null parameter.
void first(void* param, NotifyInfo* info) {
  static_cast<Log*>(param)->calls.push_back("first " + std::to_string(info->intcode) +
                                            (info->callParam ? " with parameter" : ""));
}
void second(void* param, NotifyInfo*) { static_cast<Log*>(param)->calls.push_back("second"); }
// Unregisters the second procedure while the broadcast runs.
void dropSecond(void* param, NotifyInfo*) {
  // Logged before the removal, so the entry shows that this procedure ran whatever the removal
  // does.
  static_cast<Log*>(param)->calls.push_back("drop");
  // Parameter and code repeat those of the registration, because a removal matches on them as well
  // as on the procedure.
  UnRegisterNotification(second, param, 77);
}

TEST(Notifications, RegisteredOnceDeliveredByCodeAndRemovedExactly) {
  Log log;
  int marker = 0;
  EXPECT_EQ(RegisterNotification(first, &log, 0x120), 1);
  // A repeat also answers 1 but adds nothing: the broadcast below reaches one procedure, and
  // "first" is logged once.
  EXPECT_EQ(RegisterNotification(first, &log, 0x120), 1);  // the same registration again
  RegisterNotification(second, &log, 241);
  // The result is the number of procedures called. Only first listens to 0x120, so it is 1; nobody
  // listens to 245, so the next broadcast gives 0.
  EXPECT_EQ(BroadcastNotification(0x120, &marker), 1);
  EXPECT_EQ(BroadcastNotification(245), 0);
  // A removal with another parameter takes nothing away, which the successful removal of the same
  // procedure two lines below confirms.
  EXPECT_EQ(UnRegisterNotification(first, nullptr, 0x120), 0);  // another parameter
  EXPECT_EQ(BroadcastNotification(241), 1);
  EXPECT_EQ(UnRegisterNotification(first, &log, 0x120), 1);
  EXPECT_EQ(BroadcastNotification(0x120), 0);
  // The log is a local, so its address must leave the host's list before the test returns.
  UnRegisterNotification(second, &log, 241);
  // 0x120 is 288 in decimal. The address of marker gives the suffix, while the broadcasts of 245
  // and of 0x120 after its removal add no entry.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"first 288 with parameter", "second"}));
}

// Procedures run in the order of registration, so second would come after dropSecond. By then its
// entry is gone: it is neither called nor counted, and the broadcast returns 1 instead of 2.
TEST(Notifications, AProcedureMayUnregisterAnotherDuringTheBroadcast) {
  Log log;
  RegisterNotification(dropSecond, &log, 77);
  RegisterNotification(second, &log, 77);
  EXPECT_EQ(BroadcastNotification(77), 1);
  // The broadcast has already removed second, so this is the one registration left that points to
  // the log.
  UnRegisterNotification(dropSecond, &log, 77);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"drop"}));
}

// ---- actions ----------------------------------------------------------------------

#ifdef _WIN32
// The strings are the programme's own resources (host_services_test.rc).
HINSTANCE module() { return GetModuleHandleW(nullptr); }
#else
// The trailing blank of text 103 is deliberate data: the menu text is expected back with it,
// untrimmed.
const standin::ui::StringResource strings[] = {{10, L"Update"}, {12, L"Export"}, {103, L"Export Animation "}, {105, L"Vistrel"}};
// The 4 is the length of the string table and has to follow it when entries are added; there are
// no dialogs.
const standin::ui::ModuleResources resources = {strings, 4, nullptr, 0};
// No library is loaded under this handle; it is the key under which SetUp registers the strings
// and the tables look them up.
HINSTANCE module() { return reinterpret_cast<HINSTANCE>(0x3000); }
#endif

class Recorder : public ActionCallback {
public:
  // Keeps the command id it was handed, so a test can tell which action ran and in what order.
  BOOL ExecuteAction(int id) override {
    ids.push_back(id);
    return TRUE;
  }
  std::vector<int> ids;
};

class Actions : public ::testing::Test {
protected:
#ifndef _WIN32
  // The strings are registered for each test and withdrawn after it, since the action texts are
  // found through the module handle.
  void SetUp() override { standin::ui::registerModuleResources(module(), &resources); }
  void TearDown() override { standin::ui::unregisterModuleResources(module()); }
#endif
  // Each entry holds the command id, then the string ids of description, short name and category.
  // Category 0 matches no string and so reads as empty text.
  ActionDescription ops[3] = {{1036, 10, 10, 0}, {1038, 12, 12, 0}, {1040, 103, 103, 0}};
};

TEST_F(Actions, TableTakesItsTextsFromTheModuleAndRunsThroughItsCallback) {
  // Static because the action manager still holds the pointer after the test: the table is
  // deactivated below but not unregistered.
  static ActionTable table(0x7BAC66B7, 0x63812122, L"Vistrel", nullptr, 3, ops, module());
  IActionManager* am = GetCOREInterface()->GetActionManager();
  ASSERT_TRUE(am->RegisterActionTable(&table));
  // Repeating the same table succeeds, unlike a different table under the same id, which the next
  // test sees refused.
  EXPECT_TRUE(am->RegisterActionTable(&table));  // the same table again
  ASSERT_EQ(table.Count(), 3);
  MSTR text;
  table.GetAction(1040)->GetMenuText(text);
  EXPECT_EQ(text, L"Export Animation ");
  table.GetAction(1036)->GetDescriptionText(text);
  EXPECT_EQ(text, L"Update");
  table.GetAction(1036)->GetCategoryText(text);
  EXPECT_EQ(text, L"");
  // The persistent id is the command id written in decimal.
  EXPECT_EQ(table.GetAction(1038)->GetPersistentActionId(), L"1038");
  EXPECT_EQ(table.GetAction(1035), nullptr);

  // Not activated yet: nothing runs.
  EXPECT_FALSE(table.GetAction(1038)->ExecuteAction());
  Recorder cb;
  // Activation ties the callback to the table by the table's id; from here an action hands its
  // command id to the callback.
  EXPECT_TRUE(am->ActivateActionTable(&cb, 0x7BAC66B7));
  EXPECT_TRUE(table.GetAction(1038)->ExecuteAction());
  EXPECT_TRUE(table.GetAction(1040)->ExecuteAction());
  EXPECT_EQ(cb.ids, (std::vector<int>{1038, 1040}));
  EXPECT_FALSE(am->ActivateActionTable(&cb, 0x1234));  // not registered
  EXPECT_EQ(am->FindTable(0x7BAC66B7), &table);
  // After this the action again finds no callback and reports FALSE. The recorder is a local, so
  // the host must let go of it before the test ends.
  EXPECT_TRUE(am->DeactivateActionTable(&cb, 0x7BAC66B7));
  EXPECT_FALSE(table.GetAction(1038)->ExecuteAction());

  int before = am->ActionContextRegistrations();
  EXPECT_TRUE(am->RegisterActionContext(0x63812122, L"Vistrel"));
  EXPECT_FALSE(am->RegisterActionContext(0x63812122, L"Vistrel"));
  // The counter takes in refused attempts too: one accepted and one repeated registration raise it
  // by 2.
  EXPECT_EQ(am->ActionContextRegistrations(), before + 2);
  EXPECT_TRUE(am->HasActionContext(0x63812122));
}

TEST_F(Actions, ASecondTableWithTheSameIdIsRefused) {
  // Two distinct tables share one id. The first keeps it, and the lookup still returns the first
  // after the refusal. Static, as the registered table stays with the manager.
  static ActionTable a(0x11110001, 1, L"A"), b(0x11110001, 1, L"B");
  IActionManager* am = GetCOREInterface()->GetActionManager();
  EXPECT_TRUE(am->RegisterActionTable(&a));
  EXPECT_FALSE(am->RegisterActionTable(&b));
  EXPECT_EQ(am->FindTable(0x11110001), &a);
}

TEST_F(Actions, UnloadableTextsAreEmpty) {
  ActionDescription missing[] = {{5, 999, 999, 999}};
  // This table is not registered, so it can be a local; its actions are reachable from the table
  // itself. The module is null and no string 999 exists.
  ActionTable table(0x22220001, 2, L"T", nullptr, 1, missing, nullptr);
  // Starts non-empty, so the check passes only if the getter clears the text when nothing can be
  // loaded.
  MSTR text = L"x";
  table.GetAction(5)->GetMenuText(text);
  EXPECT_EQ(text, L"");
}

// ---- menus ------------------------------------------------------------------------

#if VXP_HOST_YEAR >= 2025
TEST(CuiMenus, GuidsParseInEitherCaseAndBadTextIsNull) {
  // The second text differs in letter case and has braces around it; both must give the same
  // value, printed back in upper case without braces.
  MaxSDK::MaxGuid a(L"46D16450-0FF1-47F4-A37B-4436C24A5605"), b(L"{46d16450-0ff1-47f4-a37b-4436c24a5605}");
  EXPECT_EQ(a, b);
  EXPECT_FALSE(a.IsNull());
  EXPECT_EQ(a.ToString(), L"46D16450-0FF1-47F4-A37B-4436C24A5605");
  // In turn: empty, one digit short, a wrong separator, and a character that is no hexadecimal
  // digit.
  for (const wchar_t* bad : {L"", L"46D16450-0FF1-47F4-A37B-4436C24A560", L"46D16450x0FF1-47F4-A37B-4436C24A5605",
                             L"G6D16450-0FF1-47F4-A37B-4436C24A5605"})
    EXPECT_TRUE(MaxSDK::MaxGuid(bad).IsNull());
  EXPECT_TRUE(MaxSDK::MaxGuid(nullptr).IsNull());
}

TEST(CuiMenus, SubMenusAndItemsByIdWithPositionsAndParents) {
  MaxSDK::CUI::ICuiMenuManager mm;
  MaxSDK::MaxGuid menuId(L"46D16450-0FF1-47F4-A37B-4436C24A5605"), item1(L"BB997DD2-C779-47D9-8ECA-C77D8CCE10B4"),
      item2(L"A51972F3-28B8-471F-9EBF-3F09F262F495");
  MaxSDK::CUI::ICuiMenu* bar = mm.GetMainMenuBar();
  // Read from the host, not assumed, so the positions below hold for any number of built-in menus.
  int hostMenus = bar->NumItems();
  // The last argument names the item to insert before. Help was last at hostMenus - 1; the new
  // menu takes that position and Help moves to hostMenus.
  MaxSDK::CUI::ICuiMenu* menu = bar->CreateSubMenu(menuId, L"Vistrel", MaxSDK::CUI::HelpMenuId());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(bar->NumItems(), hostMenus + 1);
  EXPECT_EQ(bar->GetItem(hostMenus - 1)->GetId(), menuId);  // before Help
  EXPECT_EQ(bar->GetItem(hostMenus)->GetId(), MaxSDK::CUI::HelpMenuId());
  EXPECT_EQ(mm.FindMenu(menuId), menu);
  EXPECT_EQ(bar->CreateSubMenu(menuId, L"again"), nullptr);  // ids are unique

  ASSERT_NE(menu->CreateAction(item2, 0x7BAC66B7, L"1036", L"Update"), nullptr);
  // Given item2 as the one to precede, Render goes to position 0 and Update, added first, moves to
  // 1.
  ASSERT_NE(menu->CreateAction(item1, 0x7BAC66B7, L"1035", L"Render", item2), nullptr);
  EXPECT_EQ(menu->CreateAction(item1, 0x7BAC66B7, L"1035", L"Render"), nullptr);
  EXPECT_EQ(menu->GetItem(0)->GetTitle(), L"Render");
  EXPECT_EQ(menu->GetItem(1)->GetPersistentActionId(), L"1036");
  EXPECT_EQ(mm.FindMenu(item1), nullptr);  // an action item is not a menu
  EXPECT_EQ(menu->GetParentMenu(), bar);
  EXPECT_EQ(bar->GetParentMenu(), nullptr);

  EXPECT_TRUE(menu->DeleteItem(item1));
  EXPECT_FALSE(menu->DeleteItem(item1));
  // Deleting the submenu from the bar also ends the lookup by its id, so the id can be used again
  // below.
  EXPECT_TRUE(bar->DeleteItem(menuId));
  EXPECT_EQ(mm.FindMenu(menuId), nullptr);
  EXPECT_EQ(bar->NumItems(), hostMenus);

  // Added once more so that Reset has something to drop.
  bar->CreateSubMenu(menuId, L"Vistrel");
  mm.Reset();
  EXPECT_EQ(mm.FindMenu(menuId), nullptr);
}
#else
TEST(ClassicMenus, MenusByTitleItemsByPositionContextsAndTheMenuBar) {
  IMenuManager mm;
  IMenu* bar = mm.GetMainMenuBar();
  int hostMenus = bar->NumItems();
  EXPECT_EQ(mm.FindMenu(L"Vistrel"), nullptr);
  // A new menu belongs to no manager; FindMenu returns it only once it has a title and is
  // registered.
  IMenu* menu = GetIMenu();
  menu->SetTitle(L"Vistrel");
  EXPECT_TRUE(mm.RegisterMenu(menu, 0));
  // Unlike an action table, a menu registered twice is refused the second time.
  EXPECT_FALSE(mm.RegisterMenu(menu, 0));
  EXPECT_EQ(mm.FindMenu(L"Vistrel"), menu);
  EXPECT_EQ(mm.FindMenu(L"vistrel"), nullptr);

  EXPECT_TRUE(mm.RegisterMenuBarContext(0x441C566D, L"Vistrel"));
  EXPECT_FALSE(mm.RegisterMenuBarContext(0x441C566D, L"Vistrel"));
  mm.GetContext(0x441C566D)->SetMenu(menu);
  EXPECT_EQ(mm.GetContext(0x441C566D)->GetMenu(), menu);
  EXPECT_EQ(mm.GetContext(0x1), nullptr);

  IMenuItem* a = GetIMenuItem();
  IMenuItem* b = GetIMenuItem();
  IMenuItem* c = GetIMenuItem();
  a->SetTitle(L"a");
  b->SetTitle(L"b");
  c->SetTitle(L"c");
  menu->AddItem(a, -1);
  menu->AddItem(c, -1);
  // Position -1 appends and others insert: a and c are there, so b at 1 gives a, b, c.
  menu->AddItem(b, 1);
  // A null item is ignored, and the count stays at 3.
  menu->AddItem(nullptr, -1);
  ASSERT_EQ(menu->NumItems(), 3);
  EXPECT_EQ(menu->GetItem(1), b);
  // Position 7 is out of range and removes nothing; removing 0 then drops a and leaves b in front.
  menu->RemoveItem(7);
  menu->RemoveItem(0);
  EXPECT_EQ(menu->GetItem(0), b);
  EXPECT_EQ(menu->GetItem(5), nullptr);

  IMenuItem* sub = GetIMenuItem();
  sub->SetSubMenu(menu);
  bar->AddItem(sub, -1);
  // The item was given no title of its own and takes that of its submenu.
  EXPECT_EQ(sub->GetTitle(), L"Vistrel");
  int updates = mm.MenuBarUpdates();
  mm.UpdateMenuBar();
  EXPECT_EQ(mm.MenuBarUpdates(), updates + 1);
  EXPECT_EQ(bar->NumItems(), hostMenus + 1);

  // An unregistered menu also leaves the menu bar.
  EXPECT_TRUE(mm.UnRegisterMenu(menu));
  // The first call already took the menu out, so a second finds nothing to unregister.
  EXPECT_FALSE(mm.UnRegisterMenu(menu));
  EXPECT_EQ(mm.FindMenu(L"Vistrel"), nullptr);
  EXPECT_EQ(bar->NumItems(), hostMenus);
}
#endif

// ---- scene events -----------------------------------------------------------------

class Changes : public INodeEventCallback {
public:
  // Only geometry and hide events are logged; the others keep the inherited handlers, but the
  // begin and end calls count them as well.
  void GeometryChanged(NodeKeyTab& keys) override { take("geometry", keys); }
  void HideChanged(NodeKeyTab& keys) override { take("hide", keys); }
  void CallbackBegin() override { ++begins; }
  void CallbackEnd() override { ++ends; }
  // Adds one entry per key; a key that resolves to no node is logged as "(none)" instead of being
  // dropped.
  void take(const char* what, NodeKeyTab& keys) {
    for (int i = 0; i < keys.Count(); ++i) {
      INode* n = NodeEventNamespace::GetNodeByKey(keys[i]);
      seen.push_back(std::string(what) + " " + (n ? MSTR(n->GetName()).ToCStr().data() : "(none)"));
    }
  }
  std::vector<std::string> seen;
  int begins = 0;
  int ends = 0;
};

TEST(SceneEvents, CallbacksGetNodeKeysThatResolveToNodesOnly) {
  standin::Scene scene;
  standin::CurrentScene use(scene);
  INode* box = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  StdMat* mtl = scene.addStdMat(L"Red");
  ISceneEventManager* sem = GetISceneEventManager();
  Changes cb;
  auto key = sem->RegisterCallback(&cb, FALSE, 0, FALSE);
  ASSERT_NE(key, 0u);
  EXPECT_EQ(sem->GetCallbackByKey(key), &cb);
  EXPECT_NE(cb.GetInterface(NODEEVENTCALLBACK_INTERFACE), nullptr);
  EXPECT_EQ(cb.GetInterface(Interface_ID(1, 2)), nullptr);

  using E = ISceneEventManager::Event;
  // The keys are a node, a material's handle and a number that belongs to nothing. Only the first
  // resolves to a node, so one event logs Box and two "(none)".
  sem->Send(E::GeometryChanged, {NodeEventNamespace::GetKeyByNode(box), Animatable::GetHandleByAnim(mtl), 999999});
  sem->Send(E::HideChanged, {NodeEventNamespace::GetKeyByNode(box)});
  sem->Send(E::NameChanged, {NodeEventNamespace::GetKeyByNode(box)});  // not handled by this callback
  sem->Send(E::HideChanged, {});                                       // nothing to report
  EXPECT_EQ(cb.seen, (std::vector<std::string>{"geometry Box", "geometry (none)", "geometry (none)", "hide Box"}));
  // Geometry, hide and name events each bring one begin and one end, the name event although it
  // logs nothing. The event with an empty key list brings neither, so the count is 3 and not 4.
  EXPECT_EQ(cb.begins, 3);
  EXPECT_EQ(cb.ends, 3);

  // The callback is a local and has to be unregistered before it goes; the event sent next must
  // leave the log at four entries.
  sem->UnRegisterCallback(key);
  sem->Send(E::HideChanged, {NodeEventNamespace::GetKeyByNode(box)});
  EXPECT_EQ(cb.seen.size(), 4u);
  // 0 is the key that means no registration.
  EXPECT_EQ(sem->RegisterCallback(nullptr), 0u);
}

TEST(SceneEvents, EventNamesRoundTrip) {
  ISceneEventManager::Event e;
  ASSERT_TRUE(ISceneEventManager::EventByName("ControllerOtherEvent", e));
  EXPECT_STREQ(ISceneEventManager::EventName(e), "ControllerOtherEvent");
  EXPECT_FALSE(ISceneEventManager::EventByName("Moved", e));
}

// ---- progress, cancel, save-as, folders, scene queries ----------------------------

class HostInterface : public ::testing::Test {
protected:
  // The control object is shared by the whole process, so cancel state, queued answers and
  // recorded events are reset on both sides of each test.
  void SetUp() override { standin::HostControl::get().reset(); }
  void TearDown() override { standin::HostControl::get().reset(); }
};

TEST_F(HostInterface, CancelComesAtTheChosenProgressStepAndClearsWithTheNextBar) {
  Interface* ip = GetCOREInterface();
  auto& c = standin::HostControl::get();
  // Cancel becomes set with the third update, the one at 60 percent, and stays set for the updates
  // after it.
  c.setCancelAfterUpdates(3);
  ip->ProgressStart(L"Export VXP File.", TRUE, nullptr, nullptr);
  std::vector<int> cancelAfter;
  for (int i = 1; i <= 5; ++i) {
    ip->ProgressUpdate(i * 20, FALSE, L"node");
    cancelAfter.push_back(ip->GetCancel() ? 1 : 0);
  }
  ip->ProgressEnd();
  EXPECT_EQ(cancelAfter, (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_TRUE(ip->GetCancel());  // still set after the bar closes
  ip->ProgressStart(L"again", TRUE, nullptr, nullptr);
  EXPECT_FALSE(ip->GetCancel());
  ip->ProgressEnd();
  // Start, five updates and end make 7, and the second bar's start and end make 9. Index 3 is the
  // third update, 3 * 20 = 60.
  ASSERT_EQ(c.progressEvents().size(), 9u);
  EXPECT_EQ(c.progressEvents()[0].title, L"Export VXP File.");
  EXPECT_EQ(c.progressEvents()[3].percent, 60);
  EXPECT_FALSE(c.progressActive());
}

TEST_F(HostInterface, UpdatesOutsideAProgressBarAndRequestedCancel) {
  Interface* ip = GetCOREInterface();
  // With no bar open, neither the update nor the end is recorded.
  ip->ProgressUpdate(50);
  ip->ProgressEnd();
  EXPECT_TRUE(standin::HostControl::get().progressEvents().empty());
  standin::HostControl::requestCancel();
  EXPECT_TRUE(ip->GetCancel());
  ip->SetCancel(FALSE);
  EXPECT_FALSE(ip->GetCancel());
}

TEST_F(HostInterface, ProgressStartCallsItsFunctionOnce) {
  static int calls = 0;
  auto fn = [](void* arg) -> DWORD {
    ++*static_cast<int*>(arg);
    return 0;
  };
  // The function's argument is passed through untouched, so the lambda needs no capture and can be
  // a plain function pointer.
  GetCOREInterface()->ProgressStart(L"t", TRUE, fn, &calls);
  GetCOREInterface()->ProgressEnd();
  EXPECT_EQ(calls, 1);
}

TEST_F(HostInterface, SaveAsAnswersInTurnAndCancelsWithoutAnswer) {
  auto& c = standin::HostControl::get();
  // Answers are used first in, first out; nullopt stands for a user who cancels.
  c.queueSaveAsAnswer(std::wstring(L"/tmp/out.vxp"));
  c.queueSaveAsAnswer(std::nullopt);
  Interface8* ip = GetCOREInterface8();
  FilterList filters;
  filters.Append(L"Vistrel Vxp(*.vxp)");
  filters.Append(L"*.vxp");
  MSTR file, folder;
  EXPECT_TRUE(ip->DoMaxSaveAsDialog(ip->GetMAXHWnd(), L"Vxp Export", file, folder, filters));
  EXPECT_EQ(file, L"/tmp/out.vxp");
  MSTR file2;
  EXPECT_FALSE(ip->DoMaxSaveAsDialog(ip->GetMAXHWnd(), L"Vxp Export", file2, folder, filters));
  // The queue is empty by now, which counts as a cancel as well.
  EXPECT_FALSE(ip->DoMaxSaveAsDialog(ip->GetMAXHWnd(), L"Vxp Export", file2, folder, filters));
  EXPECT_EQ(file2, L"");
  // Cancelled dialogs are recorded too, so all three requests are there.
  ASSERT_EQ(c.saveAsRequests().size(), 3u);
  EXPECT_EQ(c.saveAsRequests()[0].title, L"Vxp Export");
  EXPECT_EQ(c.saveAsRequests()[0].filters, (std::vector<MSTR>{L"Vistrel Vxp(*.vxp)", L"*.vxp"}));
}

TEST_F(HostInterface, FoldersTimeAndRootComeFromTheCurrentScene) {
  standin::Scene scene;
  standin::CurrentScene use(scene);
  scene.setPluginConfigFolder(L"/cfg/plugcfg");
  scene.addSearchFolder(MaxSDK::AssetManagement::kPhotometricAsset, L"/ies/a");
  scene.addSearchFolder(MaxSDK::AssetManagement::kPhotometricAsset, L"/ies/b");
  scene.setFrameRange(5, 20);
  Interface* ip = GetCOREInterface();
#if VXP_HOST_YEAR >= 2025
  EXPECT_EQ(ip->GetDir(APP_PLUGCFG_DIR), L"/cfg/plugcfg");
  EXPECT_EQ(ip->GetDir(3), L"");
  // The index counts from 0 in the order the folders were added, so 1 is the second and 2 is past
  // the end.
  EXPECT_EQ(ip->GetAssetDir(1, MaxSDK::AssetManagement::kPhotometricAsset), L"/ies/b");
  EXPECT_EQ(ip->GetAssetDir(2, MaxSDK::AssetManagement::kPhotometricAsset), L"");
#else
  EXPECT_STREQ(ip->GetDir(APP_PLUGCFG_DIR), L"/cfg/plugcfg");
  EXPECT_STREQ(ip->GetDir(3), L"");
  EXPECT_STREQ(ip->GetAssetDir(1, MaxSDK::AssetManagement::kPhotometricAsset), L"/ies/b");
  // With the older interface an index past the end gives a null pointer, where the newer one gives
  // empty text.
  EXPECT_EQ(ip->GetAssetDir(2, MaxSDK::AssetManagement::kPhotometricAsset), nullptr);
#endif
  EXPECT_EQ(ip->GetAssetDirCount(MaxSDK::AssetManagement::kPhotometricAsset), 2);
  EXPECT_EQ(ip->GetAssetDirCount(MaxSDK::AssetManagement::kBitmapAsset), 0);
  EXPECT_EQ(ip->GetRootNode(), scene.root());
  // Times are in ticks, here 160 to a frame: frames 5 to 20 become 800 to 3200.
  EXPECT_EQ(ip->GetAnimRange(), Interval(5 * 160, 20 * 160));
  ip->SetTime(800);
  EXPECT_EQ(ip->GetTime(), 800);
  // The time set through the interface is stored in the current scene, not in a copy of the
  // interface's own.
  EXPECT_EQ(scene.currentTime(), 800);
  INode* box = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  EXPECT_EQ(ip->GetINodeByName(L"Box"), box);
  EXPECT_EQ(ip->GetINodeByName(nullptr), nullptr);
  EXPECT_NE(ip->GetMAXHWnd(), nullptr);
}

TEST(PluginProtocol, VersionWordsPerHostYear) {
  EXPECT_EQ(standin::versionWordOf(2025), 0x69784200ul);
  EXPECT_EQ(standin::versionWordOf(2024), 0x65904000ul);
  EXPECT_EQ(standin::versionWordOf(2023), 0x61A83E00ul);
  EXPECT_EQ(standin::versionWordOf(2022), 0x5DC03C00ul);
  // A year without a known version word gives 0.
  EXPECT_EQ(standin::versionWordOf(2021), 0ul);
  // Ties the table of years to the version constant of the headers this test is built with.
  EXPECT_EQ(static_cast<unsigned long>(VERSION_3DSMAX), standin::versionWordOf(VXP_HOST_YEAR));
}

}  // namespace
