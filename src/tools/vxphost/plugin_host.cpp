/*
 * Vets a plug-in library, starts its utility plug-ins and reads back the menus they add. load()
 * parses the file's import list before the system loads it, then checks the exports and the
 * version word, and leaves the module handle that start() uses. start() registers action tables,
 * starts the utilities and sends the menu notification, so it may run only after load() has
 * returned true. The utilities it keeps are held until stop() ends them. The menu functions keep
 * no copy and walk the host's menu bar afresh on each call.
 */
#include "plugin_host.h"

#include <gup.h>
#include <notify.h>

#include <cstdio>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string_view>

#ifndef _WIN32
#include <elf.h>
#endif

#include <windows.h>

#ifndef DLL_PROCESS_ATTACH
#define DLL_PROCESS_ATTACH 1
#endif

namespace vxphost {
namespace {

std::wstring widen(const std::string& s) { return MSTR::FromUTF8(s.c_str()).str(); }

std::string hex(unsigned long v) {
  char buffer[16];
  // Pads to at least eight digits, so 0x1F prints as 0x0000001F.
  std::snprintf(buffer, sizeof buffer, "0x%08lX", v);
  return buffer;
}

template <class F>
F symbol(HMODULE module, const char* name) {
  // Null when the library has no export of that name; callers test for it where the export is
  // optional.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring trimmed(const std::wstring& s) {
  auto b = s.find_first_not_of(L" \t");
  // A blank text must leave here, as substr would throw on npos. Otherwise "\t Export  " gives b =
  // 2 and a last index of 7, so 7 - 2 + 1 = 6 characters are kept.
  if (b == std::wstring::npos) return L"";
  return s.substr(b, s.find_last_not_of(L" \t") - b + 1);
}

#if VXP_HOST_YEAR >= 2025
void collect(MaxSDK::CUI::ICuiMenu* menu, std::vector<MenuEntry>& out) {
  IActionManager* am = GetCOREInterface()->GetActionManager();
  for (int i = 0; i < menu->NumItems(); ++i) {
    MaxSDK::CUI::ICuiMenuItem* item = menu->GetItem(i);
    if (MaxSDK::CUI::ICuiMenu* sub = item->AsMenu()) {
      collect(sub, out);
      continue;
    }
    ActionItem* action = nullptr;
    // The item carries only ids, so its action is searched for in the table they name. It stays
    // null when the table is not registered or holds no such id.
    if (ActionTable* table = am->FindTable(item->GetActionTableId()))
      for (int k = 0; k < table->Count() && !action; ++k)
        if ((*table)[k]->GetPersistentActionId() == item->GetPersistentActionId()) action = (*table)[k];
    out.push_back({menu->GetTitle().str(), item->GetTitle().str(), action});
  }
}
#else
void collect(IMenu* menu, std::vector<MenuEntry>& out, int depth) {
  if (depth > 16) return;  // a menu that holds itself
  for (int i = 0; i < menu->NumItems(); ++i) {
    IMenuItem* item = menu->GetItem(i);
    // An item that opens a submenu yields no entry of its own; the submenu's items take its place
    // in the order.
    if (item->GetSubMenu()) collect(item->GetSubMenu(), out, depth + 1);
    else out.push_back({menu->GetTitle().str(), item->GetTitle().str(), item->GetActionItem()});
  }
}
#endif

// The whole file when it is a regular file that starts with the libraries' magic
// bytes; empty otherwise, before anything more is read (a device may never end).
std::string libraryBytes(const std::filesystem::path& file, std::string_view magic) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size < magic.size()) return {};
  std::ifstream in(file, std::ios::binary);
  std::string head(magic.size(), '\0');
  if (!in.read(head.data(), static_cast<std::streamsize>(head.size())) || head != magic) return {};
  std::string data(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // A file that shrank since its size was taken gives fewer bytes; cutting the text to what was
  // read keeps the parsers' checks against data.size() true.
  data.resize(static_cast<std::size_t>(in.gcount()));
  return data;
}

#ifdef _WIN32
// The libraries a PE library imports from; empty when it is no such file.
std::vector<std::string> neededLibraries(const std::string& path) {
  const std::string data = libraryBytes(std::filesystem::path(widen(path)), "MZ");
  std::vector<std::string> names;
  auto read = [&](std::size_t at, auto& out) {
    // Subtracting avoids the overflow that at + sizeof out could have. With 100 bytes of data, 20
    // bytes at offset 90 are refused, since 20 > 10.
    if (at > data.size() || sizeof out > data.size() - at) return false;
    std::memcpy(&out, data.data() + at, sizeof out);
    return true;
  };
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS64 nt;
  // The order matters: each test relies on fields that the one before has read, and a negative
  // e_lfanew must be caught before the cast makes it a huge offset. A 32-bit library stops here
  // too and yields no names.
  if (!read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      !read(static_cast<std::size_t>(dos.e_lfanew), nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
    return names;
  // Relative addresses to file offsets, through the section table.
  const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                               nt.FileHeader.SizeOfOptionalHeader;
  auto offset = [&](DWORD rva, std::size_t& out) {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER sh;
      if (!read(sections + i * sizeof sh, sh)) return false;
      // For a section at address 0x2000 with 0x600 bytes stored at file offset 0x800, rva 0x2150
      // becomes 0x950. Address 0x2600 is already outside, as the file holds no bytes for it.
      if (rva >= sh.VirtualAddress && rva - sh.VirtualAddress < sh.SizeOfRawData) {
        out = sh.PointerToRawData + (rva - sh.VirtualAddress);
        return true;
      }
    }
    return false;
  };
  std::size_t at = 0;
  if (!offset(nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress, at)) return names;
  // The import table has no count: an entry with a zero Name ends it, and so does the end of the
  // data.
  for (IMAGE_IMPORT_DESCRIPTOR entry; read(at, entry) && entry.Name != 0; at += sizeof entry) {
    std::size_t name = 0;
    // A name that cannot be resolved ends the walk, but the names found so far are still returned.
    if (!offset(entry.Name, name)) break;
    const std::size_t end = data.find('\0', name);
    if (end == std::string::npos) break;
    names.push_back(data.substr(name, end - name));
  }
  return names;
}
#else
// The libraries an ELF shared object names as needed; empty when it is no such file.
std::vector<std::string> neededLibraries(const std::string& path) {
  const std::string data = libraryBytes(path, ELFMAG);
  std::vector<std::string> names;
  Elf64_Ehdr eh;
  if (data.size() < sizeof eh) return names;
  std::memcpy(&eh, data.data(), sizeof eh);
  // Dividing bounds the section count without overflow: with 1000 bytes and e_shoff at 800, 200 /
  // 64 allows three headers. section() does no check of its own and depends on this one.
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff > data.size() ||
      eh.e_shnum > (data.size() - eh.e_shoff) / sizeof(Elf64_Shdr))
    return names;
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, data.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
    return sh;
  };
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr dyn = section(i);
    if (dyn.sh_type != SHT_DYNAMIC || dyn.sh_link >= eh.e_shnum || dyn.sh_offset > data.size() ||
        dyn.sh_size > data.size() - dyn.sh_offset)
      continue;
    // sh_link of the dynamic section is the index of the string table that its name offsets point
    // into.
    Elf64_Shdr str = section(dyn.sh_link);
    if (str.sh_offset > data.size() || str.sh_size > data.size() - str.sh_offset) continue;
    for (std::size_t k = 0; k + sizeof(Elf64_Dyn) <= dyn.sh_size; k += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      std::memcpy(&d, data.data() + dyn.sh_offset + k, sizeof d);
      if (d.d_tag == DT_NULL) break;
      if (d.d_tag != DT_NEEDED || d.d_un.d_val >= str.sh_size) continue;
      const char* name = data.data() + str.sh_offset + d.d_un.d_val;
      // The length is capped at the end of the string table, so a name without a terminator cannot
      // run past it.
      names.emplace_back(name, strnlen(name, str.sh_size - d.d_un.d_val));
    }
  }
  return names;
}
#endif

}  // namespace

bool PluginHost::load(const std::string& path, std::string& error) {
  // A library built against another year's host libraries would bring a second
  // copy of the host into this process; it is refused before it is loaded.
#ifdef _WIN32
  static const std::regex hostLibrary("lib(maxsdk|maxhost)_r([0-9]{4})\\.dll", std::regex::icase);
#else
  static const std::regex hostLibrary("lib(maxsdk|maxhost)_r([0-9]{4})\\.so");
#endif
  for (const std::string& needed : neededLibraries(path)) {
    std::smatch m;
    // The whole name must match. For a 2025 host, libmaxsdk_r2024 is refused and libmaxsdk_r2025
    // passes; other libraries are ignored. A file that could not be parsed gives an empty list and
    // is left to the loader to judge.
    if (std::regex_match(needed, m, hostLibrary) && m[2] != std::to_string(VXP_HOST_YEAR)) {
      error = path + " was built for another host version: it needs " + needed + ", this host is " +
              std::to_string(VXP_HOST_YEAR);
      refused_ = true;
      return false;
    }
  }
  module_ = LoadLibraryW(widen(path).c_str());
  if (!module_) {
    error = "cannot load plug-in library " + path;
    if (path.find_first_of("/\\") == std::string::npos) error += " (a name without a folder is looked up beside vxphost; write ./" + path + " for the working folder)";
    return false;
  }
#ifndef _WIN32
  // The system calls the entry point of a library it loads; the stand-in's loader does not.
  using DllMainFn = BOOL (*)(HINSTANCE, DWORD, void*);
  // Runs before any other export is called; a library without DllMain is accepted.
  if (auto entry = symbol<DllMainFn>(module_, "DllMain")) entry(module_, DLL_PROCESS_ATTACH, nullptr);
#endif

  auto libVersion = symbol<LibVersionFn>(module_, "LibVersion");
  auto libDescription = symbol<LibDescriptionFn>(module_, "LibDescription");
  auto libNumberClasses = symbol<LibNumberClassesFn>(module_, "LibNumberClasses");
  auto libClassDesc = symbol<LibClassDescFn>(module_, "LibClassDesc");
  if (!libVersion || !libDescription || !libNumberClasses || !libClassDesc) {
    error = path + " is not a plug-in library (LibVersion, LibDescription, LibNumberClasses or LibClassDesc missing)";
    return false;
  }
  version_ = libVersion();
  // Catches a library whose imports did not give its host year away. Both checks set refused_,
  // which sets a version mismatch apart from other load failures.
  if (version_ != VERSION_3DSMAX) {
    error = path + " was built for another host version: version word " + hex(version_) + ", this host (" +
            std::to_string(VXP_HOST_YEAR) + ") needs " + hex(VERSION_3DSMAX);
    refused_ = true;
    return false;
  }
  const MCHAR* d = libDescription();
  description_ = d ? MSTR(d).ToCStr().data() : "";
  // Optional export; without it canAutoDefer_ keeps its 0.
  if (auto defer = symbol<CanAutoDeferFn>(module_, "CanAutoDefer")) canAutoDefer_ = defer();
  return true;
}

bool PluginHost::start(std::string& error) {
#if VXP_HOST_YEAR >= 2025
  // Also optional, but when present a zero result ends the start before any class is asked for.
  if (auto init = symbol<LibInitializeFn>(module_, "LibInitialize")) {
    if (!init()) {
      error = "LibInitialize failed";
      return false;
    }
  }
#endif
  auto libNumberClasses = symbol<LibNumberClassesFn>(module_, "LibNumberClasses");
  auto libClassDesc = symbol<LibClassDescFn>(module_, "LibClassDesc");
  int n = libNumberClasses();
  // The host takes each class's action tables into its action manager before any
  // plug-in starts, so a start finds its table registered.
  IActionManager* actions = GetCOREInterface()->GetActionManager();
  for (int i = 0; i < n; ++i) {
    ClassDesc* cd = libClassDesc(i);
    if (!cd) continue;
    for (int t = 0; t < cd->NumActionTables(); ++t)
      if (ActionTable* table = cd->GetActionTable(t)) actions->RegisterActionTable(table);
  }
  for (int i = 0; i < n; ++i) {
    ClassDesc* cd = libClassDesc(i);
    // The cast below is valid only because this test lets through nothing but utility classes,
    // whose Create result is a GUP.
    if (!cd || cd->SuperClassID() != GUP_CLASS_ID) continue;
    auto* gup = static_cast<GUP*>(cd->Create(FALSE));
    if (!gup) continue;
    DWORD result = gup->Start();
    // Utilities kept from earlier classes stay in utilities_, so stop() still reaches them after
    // this failure.
    if (result == GUPRESULT_ABORT) {
      error = "utility plug-in " + MSTR(cd->ClassName()).ToCStr().str() + " aborted its start";
      return false;
    }
    // Such a plug-in did its work in Start: it is deleted at once, gets no Stop, and the start
    // goes on.
    if (result == GUPRESULT_NOKEEP) {
      gup->DeleteThis();
      continue;
    }
    utilities_.push_back(gup);
  }
#if VXP_HOST_YEAR >= 2025
  BroadcastNotification(NOTIFY_CUI_MENUS_UPDATED, GetCOREInterface()->GetICuiMenuManager());
#else
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_READY);
#endif
  return true;
}

void PluginHost::rebuildMenus() {
#if VXP_HOST_YEAR >= 2025
  GetCOREInterface()->GetICuiMenuManager()->Reset();
  BroadcastNotification(NOTIFY_CUI_MENUS_UPDATED, GetCOREInterface()->GetICuiMenuManager());
#else
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REMOVE);
  BroadcastNotification(NOTIFY_CLASSIC_MENUS_REBUILT);
#endif
}

void PluginHost::stop() {
  // The host keeps the objects after Stop: plug-ins may leave callbacks with it.
  for (GUP* gup : utilities_) gup->Stop();
  // A second loop, so that during each Stop all the other utilities still exist.
  for (GUP* gup : utilities_) gup->DeleteThis();
}

std::vector<MenuEntry> PluginHost::pluginMenus() const {
  std::vector<MenuEntry> out;
#if VXP_HOST_YEAR >= 2025
  collect(GetCOREInterface()->GetICuiMenuManager()->GetMainMenuBar(), out);
#else
  collect(GetCOREInterface()->GetMenuManager()->GetMainMenuBar(), out, 0);
#endif
  return out;
}

std::string PluginHost::menuText() const {
  std::string text;
  std::wstring current;
  bool first = true;
  for (const MenuEntry& e : pluginMenus()) {
    // A heading is written whenever the menu changes, so a parent menu that resumes after a
    // submenu gets its heading again. The flag covers a first menu with an empty title, which
    // would equal the initial value of current.
    if (first || e.menu != current) {
      text += "menu \"" + MSTR(e.menu).ToCStr().str() + "\"\n";
      current = e.menu;
      first = false;
    }
    text += "  \"" + MSTR(e.title).ToCStr().str() + "\"";
    text += e.action ? " -> action " + std::to_string(e.action->GetId()) : std::string(" -> no action");
    text += "\n";
  }
  if (first) text = "no plug-in menu\n";
  return text;
}

// Exact titles are tried over the whole list first, so a later exact match beats an earlier one
// that differs in blanks; among equals the first wins. The result points into entries and is valid
// only while that vector is alive and unchanged.
const MenuEntry* PluginHost::findItem(const std::vector<MenuEntry>& entries, const std::wstring& title) const {
  for (const MenuEntry& e : entries)
    if (e.title == title) return &e;
  for (const MenuEntry& e : entries)
    if (trimmed(e.title) == trimmed(title)) return &e;
  return nullptr;
}

}  // namespace vxphost
