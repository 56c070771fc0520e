// What the first lookup in a registry file costs for files of growing numbers of
// values in one key: reading and parsing the file, every value found by name.
#include <windows.h>
#include <win32_standin.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchSupport.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_registry SCRATCH_FOLDER\n");
    return 2;
  }
  const bench::fs::path dir = bench::fs::path(argv[1]) / "bench_registry";
  bench::fs::create_directories(dir);
  // Set before the first registry call below, so that the lookups go to the scratch folder.
  setenv(win32standin::kRegistryDirVariable, dir.c_str(), 1);
  std::printf("%10s %14s\n", "values", "first read ms");
  for (int count : {1000, 20000, 40000, 200000}) {
    {
      // The inner block closes the stream, so the whole file is written out before the clock
      // starts.
      std::ofstream out(dir / "HKEY_CURRENT_USER.reg", std::ios::binary);
      out << "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Many]\r\n";
      // Names run from Value0 to Value999 for a count of 1000, so no name repeats.
      for (int i = 0; i < count; ++i) out << "\"Value" << i << "\"=dword:00000001\r\n";
    }
    const auto start = bench::Clock::now();
    HKEY key = nullptr;
    DWORD value = 0, size = 4;
    // The query runs only if the open succeeded; otherwise key stays null, which the close below
    // checks for.
    const bool found = RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Many", 0, KEY_READ, &key) == ERROR_SUCCESS &&
                       RegQueryValueExW(key, L"Value0", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size) ==
                           ERROR_SUCCESS;
    const double took = bench::seconds(start, bench::Clock::now());
    if (key) RegCloseKey(key);
    // Stops here so that no time is printed for a lookup that failed.
    if (!found) {
      std::fprintf(stderr, "bench_registry: the value was not found\n");
      return 1;
    }
    // Seconds to milliseconds: 0.0125 prints as 12.5.
    std::printf("%10d %14.1f\n", count, took * 1e3);
  }
  bench::fs::remove_all(dir);
  return 0;
}
