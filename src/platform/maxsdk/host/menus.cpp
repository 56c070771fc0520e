/*
 * Parses and prints menu ids and implements two menu systems. Classic menus and items link to each
 * other by plain pointers and live in a pool until the process ends, so removing one only drops a
 * pointer. In the 2025 system a menu owns its items, which form a tree under the menu bar, and
 * deleting an item destroys everything below it. Both managers fill their menu bar with the same
 * four menus when they are constructed.
 */
#include "cuimenus.h"
#include "imenus.h"

#include <algorithm>
#include <cwctype>
#include <deque>

// ---- identifiers ------------------------------------------------------------------

namespace MaxSDK {

MaxGuid::MaxGuid(const wchar_t* text) {
  if (!text) return;
  std::wstring t(text);
  // 38 characters are the 36 of the plain form plus two braces.
  if (t.size() == 38 && t.front() == L'{' && t.back() == L'}') t = t.substr(1, 36);
  if (t.size() != 36) return;
  // Filled separately and copied at the end, so text that fails halfway still leaves the all-zero
  // id.
  std::array<std::uint8_t, 16> bytes{};
  int nibble = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    wchar_t c = t[i];
    // The four dashes take these places, which leaves 32 hex digits, exactly two for each of the
    // 16 bytes.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != L'-') return;
      continue;
    }
    int v;
    if (c >= L'0' && c <= L'9') v = c - L'0';
    else if (c >= L'a' && c <= L'f') v = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') v = c - L'A' + 10;
    else return;
    // Even digits fill the high half of a byte and odd ones the low half: "ce" first gives 0xC0,
    // then 0xCE.
    bytes[static_cast<std::size_t>(nibble / 2)] |= static_cast<std::uint8_t>(nibble % 2 ? v : v << 4);
    ++nibble;
  }
  bytes_ = bytes;
}

bool MaxGuid::IsNull() const {
  return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

std::wstring MaxGuid::ToString() const {
  static const wchar_t* digits = L"0123456789ABCDEF";
  std::wstring out;
  for (std::size_t i = 0; i < 16; ++i) {
    // Two digits per byte put these dashes at text positions 8, 13, 18 and 23, where the parser
    // expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += L'-';
    out += digits[bytes_[i] >> 4];
    out += digits[bytes_[i] & 15];
  }
  return out;
}

}  // namespace MaxSDK

// ---- classic menus ----------------------------------------------------------------

namespace {

// The host owns every menu and item it hands out, until it ends.
template <class T>
T* keep() {
  // One pool per type. A deque leaves its elements in place when it grows at the end, so pointers
  // handed out earlier stay valid; a vector would move them.
  static std::deque<T> pool;
  return &pool.emplace_back();
}

}  // namespace

MSTR IMenuItem::GetTitle() const {
  if (!title_.isNull()) return title_;
  MSTR text;
  // An action with an empty menu text still ends the search; the sub-menu's title is then not
  // used.
  if (action_) action_->GetMenuText(text);
  else if (subMenu_) text = subMenu_->GetTitle();
  return text;
}

IMenuItem* IMenu::GetItem(int position) const {
  return position >= 0 && position < NumItems() ? items_[static_cast<std::size_t>(position)] : nullptr;
}

void IMenu::AddItem(IMenuItem* item, int position) {
  if (!item) return;
  if (position < 0 || position >= NumItems()) items_.push_back(item);
  else items_.insert(items_.begin() + position, item);
}

void IMenu::RemoveItem(int position) {
  // Later items move down by one, so a loop that removes items should run from the end.
  if (position >= 0 && position < NumItems()) items_.erase(items_.begin() + position);
}

IMenu* GetIMenu() { return keep<IMenu>(); }
IMenuItem* GetIMenuItem() { return keep<IMenuItem>(); }

IMenuManager::IMenuManager() : mainMenuBar_(GetIMenu()) {
  mainMenuBar_->SetTitle(L"&Main Menu Bar");
  RegisterMenu(mainMenuBar_);
  for (const wchar_t* title : {L"&File", L"&Edit", L"&Rendering", L"&Help"}) {
    IMenu* menu = GetIMenu();
    menu->SetTitle(title);
    RegisterMenu(menu);
    IMenuItem* item = GetIMenuItem();
    // The item gets no title of its own and therefore shows the title of its menu.
    item->SetSubMenu(menu);
    mainMenuBar_->AddItem(item);
  }
}

IMenu* IMenuManager::FindMenu(const MCHAR* title) const {
  MSTR wanted(title);
  // Looks at registered menus only, in order of registration, so the earliest of several equal
  // titles is found.
  for (IMenu* m : registered_)
    if (m->GetTitle() == wanted) return m;
  return nullptr;
}

BOOL IMenuManager::RegisterMenuBarContext(MenuContextId id, const MCHAR* name) {
  // A repeated id keeps the existing context together with the menu set on it.
  if (contexts_.count(id)) return FALSE;
  contexts_[id] = std::make_unique<IMenuBarContext>(id, MSTR(name));
  return TRUE;
}

IMenuBarContext* IMenuManager::GetContext(MenuContextId id) const {
  auto it = contexts_.find(id);
  return it == contexts_.end() ? nullptr : it->second.get();
}

BOOL IMenuManager::RegisterMenu(IMenu* menu, DWORD) {
  if (!menu || IsRegistered(menu)) return FALSE;
  registered_.push_back(menu);
  return TRUE;
}

// Fails for an unregistered menu and then leaves the bar alone. Only direct entries of the bar are
// removed; an item inside another menu keeps its pointer.
BOOL IMenuManager::UnRegisterMenu(IMenu* menu) {
  auto it = std::find(registered_.begin(), registered_.end(), menu);
  if (it == registered_.end()) return FALSE;
  registered_.erase(it);
  // The menu bar no longer shows a menu that is gone.
  for (int i = mainMenuBar_->NumItems() - 1; i >= 0; --i)
    if (mainMenuBar_->GetItem(i)->GetSubMenu() == menu) mainMenuBar_->RemoveItem(i);
  return TRUE;
}

bool IMenuManager::IsRegistered(const IMenu* menu) const {
  return std::find(registered_.begin(), registered_.end(), menu) != registered_.end();
}

// ---- 2025 menus -------------------------------------------------------------------

namespace MaxSDK::CUI {

ICuiMenu* ICuiMenu::root() {
  ICuiMenu* m = this;
  while (m->parent_) m = m->parent_;
  return m;
}

// Searches depth first and includes this menu itself, so the id of the menu bar counts as used
// too.
ICuiMenuItem* ICuiMenu::findItem(const MaxGuid& id) {
  if (id_ == id) return this;
  for (auto& item : items_) {
    if (item->id_ == id) return item.get();
    if (ICuiMenu* sub = item->AsMenu())
      if (ICuiMenuItem* found = sub->findItem(id)) return found;
  }
  return nullptr;
}

ICuiMenu* ICuiMenu::FindMenu(const MaxGuid& id) {
  // A default-constructed menu has the null id, so a null search is turned away before it can
  // match one.
  ICuiMenuItem* item = id.IsNull() ? nullptr : findItem(id);
  return item ? item->AsMenu() : nullptr;
}

void ICuiMenu::insert(std::unique_ptr<ICuiMenuItem> item, const MaxGuid& beforeId) {
  // With a null or unknown id the search runs to the end, and inserting there appends. Only direct
  // items of this menu are compared.
  auto at = std::find_if(items_.begin(), items_.end(),
                         [&](const auto& i) { return !beforeId.IsNull() && i->id_ == beforeId; });
  items_.insert(at, std::move(item));
}

template <class T>
T* ICuiMenu::add(const MaxGuid& id, const MSTR& title, const MaxGuid& beforeId) {
  // Starts at the root, because an id used in another branch must be refused as well.
  if (id.IsNull() || root()->findItem(id)) return nullptr;
  auto item = std::make_unique<T>();
  item->id_ = id;
  item->title_ = title;
  // Taken before the move, which leaves the unique_ptr empty.
  T* raw = item.get();
  insert(std::move(item), beforeId);
  return raw;
}

ICuiMenu* ICuiMenu::CreateSubMenu(const MaxGuid& id, const MSTR& title, const MaxGuid& beforeId) {
  ICuiMenu* menu = add<ICuiMenu>(id, title, beforeId);
  // This link lets root() climb from the new menu; without it the id check would see only that
  // menu's own subtree.
  if (menu) menu->parent_ = this;
  return menu;
}

ICuiMenuItem* ICuiMenu::CreateAction(const MaxGuid& id, ActionTableId tableId, const MSTR& persistentActionId,
                                     const MSTR& title, const MaxGuid& beforeId) {
  ICuiMenuItem* item = add<ICuiMenuItem>(id, title, beforeId);
  if (item) {
    item->tableId_ = tableId;
    item->actionId_ = persistentActionId;
  }
  return item;
}

bool ICuiMenu::DeleteItem(const MaxGuid& id) {
  // Only direct items are found here, unlike in FindMenu. Pointers to the deleted item or to
  // anything below it become invalid.
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i->id_ == id; });
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

ICuiMenuItem* ICuiMenu::GetItem(int i) const {
  return i >= 0 && i < NumItems() ? items_[static_cast<std::size_t>(i)].get() : nullptr;
}

const MaxGuid& HelpMenuId() {
  static const MaxGuid id(L"cee8f758-2199-411b-81e7-d3ff4a80d143");
  return id;
}

ICuiMenuManager::ICuiMenuManager() { Reset(); }

void ICuiMenuManager::Reset() {
  // Must come first: with the old items still present, the calls below would be refused for their
  // repeated ids. Pointers to earlier items die here, while the menu bar's own address stays the
  // same.
  mainMenuBar_.items_.clear();
  mainMenuBar_.id_ = MaxGuid(L"00000000-0000-0000-0000-000000000001");
  mainMenuBar_.title_ = L"Main Menu Bar";
  mainMenuBar_.CreateSubMenu(MaxGuid(L"00000000-0000-0000-0000-000000000010"), L"&File");
  mainMenuBar_.CreateSubMenu(MaxGuid(L"00000000-0000-0000-0000-000000000011"), L"&Edit");
  mainMenuBar_.CreateSubMenu(MaxGuid(L"00000000-0000-0000-0000-000000000012"), L"&Rendering");
  mainMenuBar_.CreateSubMenu(HelpMenuId(), L"&Help");
}

}  // namespace MaxSDK::CUI
