// Runs the stand-in host program as a child with its output captured and its
// lifetime bounded, for the suites that drive plug-ins through it.
#pragma once

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace testsupport {

struct Result {
  // Stays -1 when no child was started: if a pipe cannot be made the whole result is left at its
  // defaults, and if the spawn fails err holds the system's error text.
  int status = -1;
  std::string out;
  std::string err;
};

#ifdef _WIN32
namespace hostrun {

inline std::wstring wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), static_cast<int>(out.size()));
  out.resize(static_cast<size_t>(n > 0 ? n : 0));
  return out;
}

// One argument as the C runtime's command-line parser takes it back: quoted, with
// the backslashes before a quote (and before the closing one) doubled.
inline std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// The child's output in text mode ends its lines with CR LF; the expectations are in LF.
inline std::string withLineFeeds(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace hostrun
#endif

// Runs the host program, killing it when it outlives the time limit. Each entry of
// environment ("NAME=value") is added to the child's environment or replaces the
// variable of that name.
inline Result runProgram(const std::string& program, std::vector<std::string> args, int seconds = 60,
                         std::vector<std::string> environment = {}) {
#ifdef _WIN32
  using hostrun::wide;
  std::wstring commandLine = hostrun::quoted(wide(program));
  for (const std::string& a : args) commandLine += L" " + hostrun::quoted(wide(a));
  // The variables of this process but those replaced (names in any case), then the added ones.
  std::wstring block;
  if (wchar_t* own = GetEnvironmentStringsW()) {
    for (const wchar_t* e = own; *e; e += std::wcslen(e) + 1) {
      const std::wstring entry = e;
      bool replaced = false;
      for (const std::string& added : environment) {
        const std::wstring name = wide(added.substr(0, added.find('=') + 1));
        replaced = replaced || (entry.size() >= name.size() &&
                                CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                                                     static_cast<int>(name.size()), TRUE) == CSTR_EQUAL);
      }
      if (!replaced) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(own);
  }
  for (const std::string& added : environment) block += wide(added) + L'\0';
  block += L'\0';

  Result r;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inheritable, 0) || !CreatePipe(&errRead, &errWrite, &inheritable, 0)) return r;
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  // The launcher starts the host of the year as a child of its own: a job holds both,
  // to end them together.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, block.data(), nullptr, &startup, &process);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    r.err = "cannot start " + program + " (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(outRead);
    CloseHandle(errRead);
    if (job) CloseHandle(job);
    return r;
  }
  if (job) AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  // Each pipe is read by a thread of its own, so that neither fills while the other is
  // read and the time limit holds while they are.
  auto drain = [](HANDLE pipe, std::string* text) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) text->append(buffer, n);
  };
  std::thread outReader(drain, outRead, &r.out), errReader(drain, errRead, &r.err);
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
    if (job) TerminateJobObject(job, 137);
    TerminateProcess(process.hProcess, 137);
    WaitForSingleObject(process.hProcess, 5000);
  }
  outReader.join();
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  r.status = static_cast<int>(code);
  CloseHandle(process.hProcess);
  if (job) CloseHandle(job);
  r.out = hostrun::withLineFeeds(std::move(r.out));
  r.err = hostrun::withLineFeeds(std::move(r.err));
  return r;
#else
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& added : environment)
      replaced = replaced || entry.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0;
    if (!replaced) envp.push_back(*e);
  }
  for (auto& added : environment) envp.push_back(added.data());
  envp.push_back(nullptr);
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  Result r;
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    r.err = std::strerror(rc);
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, left) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
#endif
}

}  // namespace testsupport
