// Start-up and classic menu of the builds for hosts 2022 to 2024, on the 2022 build.
#include "Callback.h"
#include "Options.h"
#include "PluginModule.h"
#include "VXPExp.h"

#include "../../support/TempFolder.h"

#include <max.h>
#include <maxhost.h>
#include <scene.h>
#ifndef _WIN32
#include <win32_ui.h>
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef _WIN32
extern "C" const standin::ui::ModuleResources* StandinModuleResources();
#endif

namespace {

#ifdef _WIN32
// The resource script is linked into the test programme.
const HINSTANCE testModule = GetModuleHandleW(nullptr);
#else
const HINSTANCE testModule = reinterpret_cast<HINSTANCE>(0x7e570003);
#endif

std::vector<int> menuActions(IMenu* menu) {
  std::vector<int> ids;
  for (int i = 0; i < menu->NumItems(); ++i)
    ids.push_back(menu->GetItem(i)->GetActionItem() ? menu->GetItem(i)->GetActionItem()->GetId() : 0);
  return ids;
}

// One started plug-in object per process, as the host makes it.
class ClassicMenu : public ::testing::Test {
protected:
  testsupport::TempFolder dir;
  standin::Scene scene;
  standin::CurrentScene use{scene};
  IMenuManager* menus = GetCOREInterface()->GetMenuManager();
  IActionManager* actions = GetCOREInterface()->GetActionManager();

  void SetUp() override {
    scene.setPluginConfigFolder(dir.wpath());
    moduleHandle = testModule;
#ifndef _WIN32
    standin::ui::registerModuleResources(testModule, StandinModuleResources());
#endif
    static VXPExp* started = [this] {
      // As the host loads the library: the descriptor's tables, then the utility's start.
      for (int i = 0; i < vxpExpClassDesc.NumActionTables(); ++i)
        actions->RegisterActionTable(vxpExpClassDesc.GetActionTable(i));
      auto* object = static_cast<VXPExp*>(vxpExpClassDesc.Create(FALSE));
      object->Start();
      return object;
    }();
    plugin = started;
    callbacksBefore = GetISceneEventManager()->NumCallbacks();
  }
  void TearDown() override {
#ifndef _WIN32
    standin::ui::unregisterModuleResources(testModule);
#endif
  }

  IMenu* vistrel() { return menus->FindMenu(L"Vistrel"); }
  // How many items of the main menu bar carry a menu titled "Vistrel" that has items.
  int hungMenus() {
    int n = 0;
    IMenu* bar = menus->GetMainMenuBar();
    for (int i = 0; i < bar->NumItems(); ++i) {
      IMenu* sub = bar->GetItem(i)->GetSubMenu();
      n += sub && sub->GetTitle() == MSTR(L"Vistrel") && sub->NumItems() > 0;
    }
    return n;
  }

  VXPExp* plugin = nullptr;
  int callbacksBefore = 0;
  const std::vector<int> order{1035, 1036, 1038, 1040, 1037};
};

TEST_F(ClassicMenu, StartMakesTheOptionsTheCallbackAndTheMenu) {
  ASSERT_NE(plugin->options, nullptr);
  ASSERT_NE(plugin->callback, nullptr);
  EXPECT_EQ(plugin->callback->options, plugin->options);
  EXPECT_EQ(currentInstance, plugin);
  ActionTable* table = actions->FindTable(actionTableId);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetCallback(), static_cast<ActionCallback*>(plugin->callback));
  ASSERT_NE(vistrel(), nullptr);
  EXPECT_EQ(menuActions(vistrel()), order);
  EXPECT_EQ(menus->GetContext(menuBarContextId)->GetMenu(), vistrel());
  EXPECT_EQ(hungMenus(), 1);
  // The callback hears node events.
  bool registered = false;
  for (ISceneEventManager::CallbackKey k = 1; k < 64; ++k)
    registered |= GetISceneEventManager()->GetCallbackByKey(k) == plugin->callback;
  EXPECT_TRUE(registered);
}

TEST_F(ClassicMenu, NotificationsRemoveAndInstallTheMenu) {
  int activations = actions->TableActivations();
  IMenu* before = vistrel();
  ASSERT_NE(before, nullptr);
  // Menus ready while the menu exists: only the table is activated again.
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_READY);
  EXPECT_EQ(actions->TableActivations(), activations + 1);
  EXPECT_EQ(vistrel(), before);
  EXPECT_EQ(menuActions(before), order);

  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REMOVE);
  EXPECT_EQ(vistrel(), nullptr);
  EXPECT_EQ(before->NumItems(), 0);
  EXPECT_EQ(menus->GetContext(menuBarContextId)->GetMenu(), nullptr);
  EXPECT_EQ(hungMenus(), 0);
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REMOVE);  // nothing left to remove

  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REBUILT);
  ASSERT_NE(vistrel(), nullptr);
  EXPECT_EQ(menuActions(vistrel()), order);
  EXPECT_EQ(hungMenus(), 1);
  // The actions run through the re-activated table.
  EXPECT_EQ(actions->FindTable(actionTableId)->GetCallback(), static_cast<ActionCallback*>(plugin->callback));
}

TEST_F(ClassicMenu, AForeignMenuOfTheSameTitleCountsAsOurs) {
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REMOVE);
  IMenu* foreign = GetIMenu();
  foreign->SetTitle(L"Vistrel");
  foreign->AddItem(GetIMenuItem());
  menus->RegisterMenu(foreign);
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REBUILT);
  EXPECT_EQ(foreign->NumItems(), 1);  // installation adds nothing
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REMOVE);
  EXPECT_EQ(foreign->NumItems(), 0);
  EXPECT_FALSE(menus->IsRegistered(foreign));
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REBUILT);
  EXPECT_EQ(menuActions(vistrel()), order);
}

TEST_F(ClassicMenu, AfterStopTheNotificationsDoNothing) {
  plugin->Stop();
  EXPECT_EQ(vistrel(), nullptr);
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REBUILT);
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_READY);
  EXPECT_EQ(vistrel(), nullptr);
  // The callback stays with the table and the scene events.
  EXPECT_EQ(actions->FindTable(actionTableId)->GetCallback(), static_cast<ActionCallback*>(plugin->callback));
  EXPECT_EQ(GetISceneEventManager()->NumCallbacks(), callbacksBefore);
  // The next test in this process finds the plug-in started again.
  RegisterNotification(installMenuNotifyProc, plugin, NOTIFY_CLASSIC_MENUS_READY);
  RegisterNotification(removeMenuNotifyProc, plugin, NOTIFY_CLASSIC_MENUS_REMOVE);
  RegisterNotification(installMenuNotifyProc, plugin, NOTIFY_CLASSIC_MENUS_REBUILT);
  plugin->installMenu();
}

TEST_F(ClassicMenu, NotificationsWithoutAnObjectDoNothing) {
  int activations = actions->TableActivations();
  installMenuNotifyProc(nullptr, nullptr);
  EXPECT_EQ(actions->TableActivations(), activations);
  removeMenuNotifyProc(nullptr, nullptr);
  EXPECT_NE(vistrel(), nullptr);
}

}  // namespace
