// The host action system: tables of actions with ids and texts, a callback that
// runs them, and the action manager that registers and activates tables.
#pragma once

#include "host_sdk.h"

#include <map>
#include <memory>
#include <vector>

typedef DWORD ActionTableId;
typedef DWORD ActionContextId;
#ifndef _WIN32
typedef void* HACCEL;
#endif

class IMenu;
struct IPoint2;
class ActionTable;

struct ActionDescription {
  int mCmdID;
  int mDescriptionResourceID;
  int mShortNameResourceID;
  int mCategoryResourceID;
};

// The object that runs a table's actions.
class ActionCallback : public BaseInterface {
public:
  ~ActionCallback() override = default;
  virtual BOOL ExecuteAction(int id) = 0;
#if VXP_HOST_YEAR >= 2025
  virtual int IsDynamicMenu(int) { return 0; }
  virtual void PopulateDynamicMenu(int) {}
  virtual void DynamicMenuItemSelected(int, int) {}
#else
  virtual IMenu* GetDynamicMenu(int, IPoint2&) { return nullptr; }
#endif
  ActionTable* GetTable() const { return table_; }
  void SetTable(ActionTable* table) { table_ = table; }

private:
  ActionTable* table_ = nullptr;
};

// One action of a table.
class ActionItem {
public:
  ActionItem(ActionTable* table, int id, MSTR description, MSTR shortName, MSTR category);
  virtual ~ActionItem() = default;
  int GetId() const { return id_; }
  ActionTable* GetTable() const { return table_; }
  void GetButtonText(MSTR& text) const { text = shortName_; }
  void GetMenuText(MSTR& text) const { text = shortName_; }
  void GetDescriptionText(MSTR& text) const { text = description_; }
  void GetCategoryText(MSTR& text) const { text = category_; }
  // Runs the action through the callback its table is activated with; FALSE without one.
  virtual BOOL ExecuteAction();
  // The id under which menus refer to the action: its command id in decimal.
  MSTR GetPersistentActionId() const;

private:
  ActionTable* table_;
  int id_;
  MSTR description_;
  MSTR shortName_;
  MSTR category_;
};

class ActionTable {
public:
  // Texts of the actions are loaded from the module's string resources.
  ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name, HACCEL defaults, int numIds,
              ActionDescription* ops, HINSTANCE instance);
  ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name);
  virtual ~ActionTable();
  ActionTable(const ActionTable&) = delete;
  ActionTable& operator=(const ActionTable&) = delete;

  ActionTableId GetId() const { return id_; }
  ActionContextId GetContextId() const { return contextId_; }
  const MSTR& GetName() const { return name_; }
  int Count() const { return static_cast<int>(items_.size()); }
  ActionItem* operator[](int i) const { return i >= 0 && i < Count() ? items_[static_cast<std::size_t>(i)].get() : nullptr; }
  ActionItem* GetAction(int cmdId) const;
  ActionCallback* GetCallback() const { return callback_; }
  void SetCallback(ActionCallback* callback) { callback_ = callback; }

private:
  ActionTableId id_;
  ActionContextId contextId_;
  MSTR name_;
  std::vector<std::unique_ptr<ActionItem>> items_;
  ActionCallback* callback_ = nullptr;
};

class IActionManager {
public:
  BOOL RegisterActionTable(ActionTable* table);
  int NumActionTables() const { return static_cast<int>(tables_.size()); }
  ActionTable* GetTable(int i) const;
  ActionTable* FindTable(ActionTableId id) const;
  // Binds the callback to the registered table; FALSE when no such table is registered.
  BOOL ActivateActionTable(ActionCallback* callback, ActionTableId id);
  BOOL DeactivateActionTable(ActionCallback* callback, ActionTableId id);
  BOOL RegisterActionContext(ActionContextId id, const MCHAR* name);
  bool HasActionContext(ActionContextId id) const { return contexts_.count(id) != 0; }
  // Counts every call, also repeated ones, so tests see how often the plug-in registers.
  int ActionContextRegistrations() const { return contextCalls_; }
  int TableActivations() const { return activations_; }

private:
  std::vector<ActionTable*> tables_;
  std::map<ActionContextId, MSTR> contexts_;
  int contextCalls_ = 0;
  int activations_ = 0;
};
