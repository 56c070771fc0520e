// The stand-in host: loads a plug-in library, starts it as the host version of
// this build does, shows its menu and runs its actions by menu title.
#pragma once

#include <maxapi.h>
#include <plugapi.h>

#include <string>
#include <vector>

class GUP;

namespace vxphost {

struct MenuEntry {
  std::wstring menu;   // title of the menu that holds the item
  std::wstring title;  // the item's title
  ActionItem* action;  // null when the item names no registered action
};

class PluginHost {
public:
  // Loads the library and checks its version word; false with error set otherwise.
  bool load(const std::string& path, std::string& error);
  // Starts the plug-in and delivers the menu notification; false with error set otherwise.
  bool start(std::string& error);
  // Stops the utility plug-ins, as the host does when it ends.
  void stop();

  // The host rebuilds its menus (classic: remove and rebuild notifications;
  // 2025: fresh menu bar and the menu notification).
  void rebuildMenus();

  // Every action item of the menus that plug-ins added, in menu order.
  std::vector<MenuEntry> pluginMenus() const;
  std::string menuText() const;
  // Finds a plug-in menu item by title; surrounding blanks do not count when no
  // title matches exactly.
  const MenuEntry* findItem(const std::vector<MenuEntry>& entries, const std::wstring& title) const;

  // Whether load failed because the library belongs to another host version.
  bool refused() const { return refused_; }
  std::string description() const { return description_; }
  unsigned long versionWord() const { return version_; }
  bool canAutoDefer() const { return canAutoDefer_ != 0; }

private:
  HMODULE module_ = nullptr;
  bool refused_ = false;
  std::string description_;
  unsigned long version_ = 0;
  unsigned long canAutoDefer_ = 0;
  std::vector<GUP*> utilities_;
};

}  // namespace vxphost
