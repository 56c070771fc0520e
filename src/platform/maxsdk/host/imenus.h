// The classic menu system of hosts 2022 to 2024: menus found by title, items
// bound to actions or carrying sub-menus, menu-bar contexts.
#pragma once

#include "actiontable.h"

#include <map>
#include <memory>
#include <vector>

typedef DWORD MenuContextId;

class IMenuItem {
public:
  void SetActionItem(ActionItem* action) { action_ = action; }
  ActionItem* GetActionItem() const { return action_; }
  void SetSubMenu(IMenu* menu) { subMenu_ = menu; }
  IMenu* GetSubMenu() const { return subMenu_; }
  void SetTitle(const MCHAR* title) { title_ = title ? title : L""; }
  // The item's own title, else its action's menu text, else its sub-menu's title.
  MSTR GetTitle() const;

private:
  ActionItem* action_ = nullptr;
  IMenu* subMenu_ = nullptr;
  MSTR title_;
};

class IMenu {
public:
  void SetTitle(const MCHAR* title) { title_ = title ? title : L""; }
  const MSTR& GetTitle() const { return title_; }
  int NumItems() const { return static_cast<int>(items_.size()); }
  IMenuItem* GetItem(int position) const;
  // Position -1 (or any position past the end) appends.
  void AddItem(IMenuItem* item, int position = -1);
  void RemoveItem(int position);

private:
  MSTR title_;
  std::vector<IMenuItem*> items_;
};

class IMenuBarContext {
public:
  IMenuBarContext(MenuContextId id, MSTR name) : id_(id), name_(std::move(name)) {}
  MenuContextId GetId() const { return id_; }
  const MSTR& GetName() const { return name_; }
  void SetMenu(IMenu* menu) { menu_ = menu; }
  IMenu* GetMenu() const { return menu_; }

private:
  MenuContextId id_;
  MSTR name_;
  IMenu* menu_ = nullptr;
};

class IMenuManager {
public:
  IMenuManager();
  IMenu* FindMenu(const MCHAR* title) const;
  IMenu* GetMainMenuBar() const { return mainMenuBar_; }
  BOOL RegisterMenuBarContext(MenuContextId id, const MCHAR* name);
  IMenuBarContext* GetContext(MenuContextId id) const;
  BOOL RegisterMenu(IMenu* menu, DWORD flags = 0);
  BOOL UnRegisterMenu(IMenu* menu);
  bool IsRegistered(const IMenu* menu) const;
  void UpdateMenuBar() { ++updates_; }
  int MenuBarUpdates() const { return updates_; }

private:
  IMenu* mainMenuBar_;
  std::vector<IMenu*> registered_;
  std::map<MenuContextId, std::unique_ptr<IMenuBarContext>> contexts_;
  int updates_ = 0;
};

// New menus and items; the host keeps them until it ends.
IMenu* GetIMenu();
IMenuItem* GetIMenuItem();
