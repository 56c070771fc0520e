// vxphost: runs the stand-in host of the host version chosen by --host-year
// (2025 when not given); each version is a program of its own beside this one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
  std::string year = "2025";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--host-year") == 0) year = argv[i + 1];
  if (year != "2022" && year != "2023" && year != "2024" && year != "2025") {
    std::fprintf(stderr, "vxphost: unknown host year \"%s\" (2022, 2023, 2024 or 2025)\n", year.c_str());
    return 2;
  }
#ifdef _WIN32
  // The same command line, for the program of the year, whose end is this one's.
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    std::fprintf(stderr, "vxphost: cannot find my own folder\n");
    return 1;
  }
  std::wstring program(self);
  program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"vxphost_r" + std::wstring(year.begin(), year.end()) + L".exe";
  // The arguments as this program received them: what follows its own name.
  const wchar_t* rest = GetCommandLineW();
  bool quoted = false;
  for (; *rest && (quoted || (*rest != L' ' && *rest != L'\t')); ++rest)
    if (*rest == L'"') quoted = !quoted;
  std::wstring commandLine = L"\"" + program + L"\"" + rest;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "vxphost: cannot run vxphost_r%s.exe (error %lu)\n", year.c_str(), GetLastError());
    return 1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
#else
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    std::fprintf(stderr, "vxphost: cannot find my own folder\n");
    return 1;
  }
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/') + 1);
  std::string program = dir + "vxphost_r" + year;
  std::vector<char*> args(argv, argv + argc);
  args[0] = program.data();
  args.push_back(nullptr);
  execv(program.c_str(), args.data());
  std::fprintf(stderr, "vxphost: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
#endif
}
