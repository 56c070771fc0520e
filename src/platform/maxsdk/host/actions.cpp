/*
 * Builds action tables from description arrays and keeps the manager's lists of registered tables
 * and contexts. A run request goes from an action to its table and on to the callback that the
 * table holds at that moment. Activation links table and callback both ways and deactivation
 * unlinks them. The manager stores plain pointers, so a registered table has to outlive its use
 * through the manager.
 */
#include "actiontable.h"

#include <algorithm>
#include <string>

#include <windows.h>

namespace {

MSTR resourceText(HINSTANCE instance, int id) {
  // Id 0 stands for an action without that text.
  if (id == 0) return MSTR();
  wchar_t buffer[256] = {};
  // A missing string gives an empty text; one longer than 255 characters is cut to fit the buffer.
  return LoadStringW(instance, static_cast<UINT>(id), buffer, 256) > 0 ? MSTR(buffer) : MSTR();
}

}  // namespace

ActionItem::ActionItem(ActionTable* table, int id, MSTR description, MSTR shortName, MSTR category)
    : table_(table), id_(id), description_(std::move(description)), shortName_(std::move(shortName)),
      category_(std::move(category)) {}

BOOL ActionItem::ExecuteAction() {
  ActionCallback* cb = table_ ? table_->GetCallback() : nullptr;
  return cb ? cb->ExecuteAction(id_) : FALSE;
}

MSTR ActionItem::GetPersistentActionId() const { return MSTR(std::to_wstring(id_)); }

ActionTable::ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name, HACCEL, int numIds,
                         ActionDescription* ops, HINSTANCE instance)
    : id_(id), contextId_(contextId), name_(name) {
  // A null array gives an empty table. Each item keeps this table's address to reach the callback
  // later.
  for (int i = 0; ops && i < numIds; ++i)
    items_.push_back(std::make_unique<ActionItem>(this, ops[i].mCmdID, resourceText(instance, ops[i].mDescriptionResourceID),
                                                  resourceText(instance, ops[i].mShortNameResourceID),
                                                  resourceText(instance, ops[i].mCategoryResourceID)));
}

ActionTable::ActionTable(ActionTableId id, ActionContextId contextId, const MSTR& name)
    : id_(id), contextId_(contextId), name_(name) {}

ActionTable::~ActionTable() = default;

ActionItem* ActionTable::GetAction(int cmdId) const {
  // With duplicate command ids the earlier entry wins.
  for (const auto& item : items_)
    if (item->GetId() == cmdId) return item.get();
  return nullptr;
}

BOOL IActionManager::RegisterActionTable(ActionTable* table) {
  if (!table) return FALSE;
  ActionTable* existing = FindTable(table->GetId());
  // Registering the same table again succeeds without a second entry, while another table with a
  // taken id is refused, so an id names one table.
  if (existing == table) return TRUE;
  if (existing) return FALSE;
  tables_.push_back(table);
  return TRUE;
}

ActionTable* IActionManager::GetTable(int i) const {
  return i >= 0 && i < NumActionTables() ? tables_[static_cast<std::size_t>(i)] : nullptr;
}

ActionTable* IActionManager::FindTable(ActionTableId id) const {
  auto it = std::find_if(tables_.begin(), tables_.end(), [id](ActionTable* t) { return t->GetId() == id; });
  return it == tables_.end() ? nullptr : *it;
}

BOOL IActionManager::ActivateActionTable(ActionCallback* callback, ActionTableId id) {
  // Counted before the checks, so failed attempts count too.
  ++activations_;
  ActionTable* table = FindTable(id);
  if (!table || !callback) return FALSE;
  table->SetCallback(callback);
  callback->SetTable(table);
  return TRUE;
}

BOOL IActionManager::DeactivateActionTable(ActionCallback* callback, ActionTableId id) {
  ActionTable* table = FindTable(id);
  // A callback can't unbind a table that is bound to another one. Null matches a table without a
  // callback, hence the test before SetTable.
  if (!table || table->GetCallback() != callback) return FALSE;
  table->SetCallback(nullptr);
  if (callback) callback->SetTable(nullptr);
  return TRUE;
}

BOOL IActionManager::RegisterActionContext(ActionContextId id, const MCHAR* name) {
  ++contextCalls_;
  // The first name stays; a repeated call is counted but refused.
  if (contexts_.count(id)) return FALSE;
  contexts_[id] = MSTR(name);
  return TRUE;
}
