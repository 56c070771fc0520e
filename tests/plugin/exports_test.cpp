// The built plug-in libraries export the plug-in library's names and nothing else,
// read from their dynamic symbol tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <elf.h>

namespace {

// Names of the symbols a shared object defines for others: defined, global or
// weak, not hidden. Fails the test when the file is no 64-bit ELF object.
std::vector<std::string> dynamicExports(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  Elf64_Ehdr eh{};
  if (data.size() < sizeof eh) {
    ADD_FAILURE() << path << ": cannot be read";
    return names;
  }
  std::memcpy(&eh, data.data(), sizeof eh);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff > data.size() ||
      eh.e_shnum > (data.size() - eh.e_shoff) / sizeof(Elf64_Shdr)) {
    ADD_FAILURE() << path << ": not a 64-bit ELF object";
    return names;
  }
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, data.data() + eh.e_shoff + i * sizeof sh, sizeof sh);
    return sh;
  };
  auto inFile = [&](const Elf64_Shdr& sh) { return sh.sh_offset <= data.size() && sh.sh_size <= data.size() - sh.sh_offset; };
  bool found = false;
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= eh.e_shnum || !inFile(symbols)) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    if (!inFile(strings)) continue;
    found = true;
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, data.data() + symbols.sh_offset + at, sizeof sym);
      const unsigned binding = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
          ELF64_ST_VISIBILITY(sym.st_other) == STV_HIDDEN || sym.st_name >= strings.sh_size)
        continue;
      const char* name = data.data() + strings.sh_offset + sym.st_name;
      names.emplace_back(name, strnlen(name, strings.sh_size - sym.st_name));
    }
  }
  if (!found) ADD_FAILURE() << path << ": no dynamic symbol table";
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PluginExports, EachBuildExportsExactlyTheLibraryNames) {
  // The host reads the Lib* names and CanAutoDefer (LibInitialize only on host 2025);
  // the stand-ins call DllMain as the system would and read the resources through
  // StandinModuleResources.
  const std::vector<std::string> classic = {"CanAutoDefer",     "DllMain",    "LibClassDesc",          "LibDescription",
                                            "LibNumberClasses", "LibVersion", "StandinModuleResources"};
  const std::vector<std::string> host2025 = {"CanAutoDefer",     "DllMain",          "LibClassDesc",
                                             "LibDescription",   "LibInitialize",    "LibNumberClasses",
                                             "LibVersion",       "StandinModuleResources"};
  for (int year : {2022, 2023, 2024, 2025}) {
    const std::string path = std::string(VXP_PLUGIN_FOLDER) + "/VXPExportR" + std::to_string(year) + ".dle";
    EXPECT_EQ(dynamicExports(path), year == 2025 ? host2025 : classic) << path;
  }
}

}  // namespace
