// The menu system of host 2025: menus and items identified by GUIDs.
#pragma once

#include "actiontable.h"
#include "maxguid.h"

#include <memory>
#include <vector>

namespace MaxSDK::CUI {

class ICuiMenu;
class ICuiMenuManager;

class ICuiMenuItem {
public:
  virtual ~ICuiMenuItem() = default;
  const MaxGuid& GetId() const { return id_; }
  const MSTR& GetTitle() const { return title_; }
  virtual ICuiMenu* AsMenu() { return nullptr; }
  ActionTableId GetActionTableId() const { return tableId_; }
  const MSTR& GetPersistentActionId() const { return actionId_; }

protected:
  friend class ICuiMenu;
  friend class ICuiMenuManager;
  MaxGuid id_;
  MSTR title_;
  ActionTableId tableId_ = 0;
  MSTR actionId_;
};

class ICuiMenu : public ICuiMenuItem {
public:
  ICuiMenu* AsMenu() override { return this; }
  // A new item goes before the item named by beforeId; a null or unknown id appends.
  // An id already used anywhere in the menu tree gives null.
  ICuiMenu* CreateSubMenu(const MaxGuid& id, const MSTR& title, const MaxGuid& beforeId = MaxGuid());
  ICuiMenuItem* CreateAction(const MaxGuid& id, ActionTableId tableId, const MSTR& persistentActionId,
                             const MSTR& title = MSTR(), const MaxGuid& beforeId = MaxGuid());
  bool DeleteItem(const MaxGuid& id);
  ICuiMenu* GetParentMenu() const { return parent_; }
  int NumItems() const { return static_cast<int>(items_.size()); }
  ICuiMenuItem* GetItem(int i) const;
  ICuiMenu* FindMenu(const MaxGuid& id);

private:
  friend class ICuiMenuManager;
  template <class T>
  T* add(const MaxGuid& id, const MSTR& title, const MaxGuid& beforeId);
  ICuiMenu* root();
  ICuiMenuItem* findItem(const MaxGuid& id);
  void insert(std::unique_ptr<ICuiMenuItem> item, const MaxGuid& beforeId);
  ICuiMenu* parent_ = nullptr;
  std::vector<std::unique_ptr<ICuiMenuItem>> items_;
};

class ICuiMenuManager {
public:
  ICuiMenuManager();
  ICuiMenu* GetMainMenuBar() { return &mainMenuBar_; }
  ICuiMenu* FindMenu(const MaxGuid& id) { return mainMenuBar_.FindMenu(id); }
  // Back to the host's own menus, as when the host rebuilds its menu bar.
  void Reset();

private:
  ICuiMenu mainMenuBar_;
};

// The host menu before which plug-in menus go.
const MaxGuid& HelpMenuId();

}  // namespace MaxSDK::CUI
