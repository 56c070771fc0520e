// Processes, time and modules over POSIX.
#include <windows.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "win32_internal.h"

// Starts programs, waits for them and ends them over POSIX, and provides clocks, time formatting
// and shared libraries in their Windows form. CreateProcessW splits the command line, forks twice,
// learns the outcome through a pipe and registers two handles; the wait, terminate and close
// functions look a handle up in those sets, under one mutex, before using it. Since the started
// program is not a child of this process, its end is found by polling and not by waitpid. Module
// handles are kept apart from this: they are what dlopen returned.
extern char** environ;

namespace {

// A process handle: the started program, which is not our child (see CreateProcessW).
struct ProcessObject {
    pid_t pid;
};
// The thread handle that Windows hands out beside it; it refers to nothing here.
struct ThreadObject {
    pid_t pid;
};

// Guards both sets and the lifetime of the objects they point to.
std::mutex handleMutex;
// A handle is looked up here by address before it is cast or read, so an unknown or closed value
// is refused without being dereferenced.
std::set<void*> processHandles;
std::set<void*> threadHandles;

// The Windows rules: blanks separate arguments, double quotes group, two double quotes
// within a group give one, 2n backslashes before a quote give n and the quote groups,
// 2n+1 give n and a literal quote.
std::vector<std::string> splitCommandLine(const std::wstring& line) {
    std::vector<std::string> args;
    std::wstring current;
    // have tells an empty quoted argument, which counts, from mere blanks, which do not; current
    // is empty in both cases.
    bool inQuotes = false, have = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (c == L'\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == L'\\') ++n, ++i;
            if (i < line.size() && line[i] == L'"') {
                // Three backslashes and a quote give one backslash and a literal quote; two and a
                // quote give one backslash and open or close a group. i stays on the quote, and
                // the loop's own step passes it.
                current.append(n / 2, L'\\');
                if (n % 2) {
                    current += L'"';
                } else {
                    inQuotes = !inQuotes;
                }
            } else {
                current.append(n, L'\\');
                // The inner loop stopped one past the run, so this step back lets the outer loop
                // see that character next.
                --i;
            }
            have = true;
        } else if (c == L'"') {
            // Inside a group, "a""b" yields a"b: the doubled quote is text and the group stays
            // open.
            if (inQuotes && i + 1 < line.size() && line[i + 1] == L'"') {
                current += L'"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            have = true;
        } else if ((c == L' ' || c == L'\t') && !inQuotes) {
            if (have) args.push_back(win32standin::toUtf8(current));
            current.clear();
            have = false;
        } else {
            current += c;
            have = true;
        }
    }
    // The last argument has no blank after it. A group left open simply runs to the end of the
    // line.
    if (have) args.push_back(win32standin::toUtf8(current));
    return args;
}

// The block is a row of terminated strings closed by an empty one: A=1, B=2 and an empty string
// give two entries. The + 1 steps over each terminator.
std::vector<std::string> environmentBlock(const void* block, bool wide) {
    std::vector<std::string> out;
    if (wide) {
        for (auto* p = static_cast<const wchar_t*>(block); *p; p += std::wcslen(p) + 1)
            out.push_back(win32standin::toUtf8(p));
    } else {
        for (auto* p = static_cast<const char*>(block); *p; p += std::strlen(p) + 1) out.emplace_back(p);
    }
    return out;
}

// Sent as raw bytes between forked copies of the same program, so the layout agrees on both sides.
// It is small enough for a pipe to write it in one piece, so messages of two writers do not mix.
struct SpawnMessage {
    int tag;  // 1: pid of the program, 2: errno of a failed exec
    int value;
};

void writeMessage(int fd, int tag, int value) {
    const SpawnMessage message{tag, value};
    ssize_t ignored = ::write(fd, &message, sizeof message);
    (void)ignored;
}

// Signal 0 sends nothing and only asks whether the process exists. An error other than ESRCH, such
// as a lack of permission, does not count as gone.
bool processGone(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    // A program whose new parent has not reaped it yet has ended all the same.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // The process may vanish between the two checks, and then there is no line to read.
    if (!std::getline(stat, line)) return true;
    // The name in parentheses may itself hold blanks or a ')', so the last one is sought. In "42
    // (my prog) Z 1" it is at 11 and the state letter at 13.
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

// Marks descriptors to be closed by a successful exec instead of closing them at once, so the pipe
// can still report a failed one.
constexpr unsigned kCloseRangeCloexec = 1u << 2;

}  // namespace

// Returns only once the exec has succeeded or failed, so a program that cannot be run is reported
// here and not by a later wait. The security attributes, the inherit flag and the startup
// information have no effect.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION lpProcessInformation) {
    // Everything is prepared before forking: the children only make system calls.
    std::vector<std::string> args = lpCommandLine ? splitCommandLine(lpCommandLine) : std::vector<std::string>();
    std::string program;
    // The application name decides which file runs, while the command line still supplies the
    // arguments, its first one included. Without a name the first argument serves as both.
    if (lpApplicationName) {
        program = win32standin::nativePath(lpApplicationName);
        if (args.empty()) args.push_back(program);
    } else if (!args.empty()) {
        program = win32standin::nativePath(args[0].c_str());
    }
    if (program.empty() || !lpProcessInformation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must not change or go away before execve.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    std::vector<char*> envp;
    // Without a block of its own the program gets this process's environment.
    char** environment = environ;
    if (lpEnvironment) {
        const DWORD kCreateUnicodeEnvironment = 0x00000400;
        env = environmentBlock(lpEnvironment, (dwCreationFlags & kCreateUnicodeEnvironment) != 0);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        environment = envp.data();
    }
    const std::string directory = lpCurrentDirectory ? win32standin::nativePath(lpCurrentDirectory) : std::string();

    int fds[2];
    // Close-on-exec turns silence into success: a working execve closes the write end without a
    // message, and the reader sees the end of the pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        win32standin::setLastErrorFromErrno(errno);
        return FALSE;
    }
    // Two forks: the program's parent ends at once, so the program is adopted by the
    // system and never lingers as our zombie, whether or not anyone waits for it.
    const pid_t middle = ::fork();
    if (middle < 0) {
        // Saved first, as close may overwrite errno.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        win32standin::setLastErrorFromErrno(error);
        return FALSE;
    }
    if (middle == 0) {
        ::close(fds[0]);
        const pid_t program_pid = ::fork();
        if (program_pid == 0) {
            // No descriptor of ours reaches the program.
            ::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec);
            // A blocked signal mask and an ignored SIGPIPE would both outlast execve, so the
            // program gets an empty mask and the default action.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            // Changed only in the child, so the directory of the calling process stays as it is.
            if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
                writeMessage(fds[1], 2, errno);
                ::_exit(127);
            }
            ::execve(program.c_str(), argv.data(), environment);
            writeMessage(fds[1], 2, errno);
            ::_exit(127);
        }
        // Reports the program's pid, or errno when the second fork failed. _exit then leaves
        // without running exit handlers or flushing stdio buffers copied from the caller.
        writeMessage(fds[1], program_pid > 0 ? 1 : 2, program_pid > 0 ? program_pid : errno);
        ::_exit(0);
    }
    ::close(fds[1]);
    int status = 0;
    // Reaps the intermediate process, which exits right after its message; a signal may interrupt
    // the wait.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t pid = -1;
    int execError = 0;
    SpawnMessage message;
    // Reads until every write end is closed, which is why this process closed its own first. The
    // pid and an exec error come from different processes in either order, so both are gathered
    // before judging.
    for (;;) {
        const ssize_t n = ::read(fds[0], &message, sizeof message);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof message)) break;
        if (message.tag == 1) pid = message.value;
        // A failure without an errno still has to count as one, hence the nonzero substitute.
        if (message.tag == 2) execError = message.value ? message.value : ENOENT;
    }
    ::close(fds[0]);
    // A pid alone proves nothing, since it is sent even when the exec fails afterwards. If no
    // message came at all, pid is still -1.
    if (pid <= 0 || execError) {
        win32standin::setLastErrorFromErrno(execError ? execError : EAGAIN);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(handleMutex);
    // Both objects live until CloseHandle is called on each of them.
    auto* process = new ProcessObject{pid};
    auto* thread = new ThreadObject{pid};
    processHandles.insert(process);
    threadHandles.insert(thread);
    lpProcessInformation->hProcess = process;
    lpProcessInformation->hThread = thread;
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the main thread's id equals the process id.
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL CloseHandle(HANDLE hObject) {
    std::lock_guard<std::mutex> lock(handleMutex);
    // Erasing before deleting makes a second close of the same handle fail instead of freeing it
    // twice. Closing does not end the program or stop it from running.
    if (processHandles.erase(hObject)) {
        delete static_cast<ProcessObject*>(hObject);
        return TRUE;
    }
    if (threadHandles.erase(hObject)) {
        delete static_cast<ThreadObject*>(hObject);
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Copies the pid under the lock, so that callers can wait or send signals without holding it.
// Thread handles give -1 too, so they cannot be waited on or terminated.
static pid_t processId(HANDLE handle) {
    std::lock_guard<std::mutex> lock(handleMutex);
    return processHandles.count(handle) ? static_cast<ProcessObject*>(handle)->pid : -1;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    const pid_t pid = processId(hHandle);
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Checked before the time limit, so a limit of 0 asks for the present state, and a program
        // that ended during the last sleep is still reported as ended.
        if (processGone(pid)) return WAIT_OBJECT_0;
        if (dwMilliseconds != INFINITE &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(dwMilliseconds))
            return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A program that has already ended counts as success. The call does not wait for the end, and the
// requested exit code is not used.
BOOL TerminateProcess(HANDLE hProcess, UINT) {
    const pid_t pid = processId(hProcess);
    if (pid <= 0 || (::kill(pid, SIGKILL) != 0 && errno != ESRCH)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

void Sleep(DWORD dwMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds)); }

ULONGLONG GetTickCount64() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // CLOCK_BOOTTIME also counts time spent suspended. 12 s and 345678901 ns give 12345.
    return static_cast<ULONGLONG>(now.tv_sec) * 1000u + static_cast<ULONGLONG>(now.tv_nsec) / 1000000u;
}

// Wraps to 0 after 2^32 ms, about 49.7 days; the unsigned difference of two readings stays right
// across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0; SYSTEMTIME holds the full year and months from
    // 1.
    lpSystemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    lpSystemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    lpSystemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    lpSystemTime->wDay = static_cast<WORD>(local.tm_mday);
    lpSystemTime->wHour = static_cast<WORD>(local.tm_hour);
    lpSystemTime->wMinute = static_cast<WORD>(local.tm_min);
    lpSystemTime->wSecond = static_cast<WORD>(local.tm_sec);
    lpSystemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

// At 15:04 the picture h:mm tt gives 3:04 PM: a single letter prints without a leading zero, a
// doubled one with two digits, and other characters are copied.
int GetTimeFormatA(LCID, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR lpFormat, LPSTR lpTimeStr, int cchTime) {
    SYSTEMTIME now;
    if (!lpTime) {
        GetLocalTime(&now);
        lpTime = &now;
    }
    if (cchTime < 0 || (cchTime > 0 && !lpTimeStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* picture = lpFormat ? lpFormat : (dwFlags & TIME_NOSECONDS) ? "HH':'mm" : "HH':'mm':'ss";
    std::string out;
    auto number = [&out](int value, bool twoDigits) {
        char digits[8];
        std::snprintf(digits, sizeof digits, twoDigits ? "%02d" : "%d", value);
        out += digits;
    };
    for (const char* p = picture; *p;) {
        const char c = *p;
        // Counts equal letters in a row, so that HH is handled as one field; three or more act
        // like two.
        size_t run = 1;
        while (p[run] == c) ++run;
        if (c == '\'') {
            // quoted literal; '' inside quotes is one quote
            ++p;
            while (*p) {
                if (*p == '\'' && p[1] == '\'') {
                    out += '\'';
                    p += 2;
                } else if (*p == '\'') {
                    ++p;
                    break;
                } else {
                    out += *p++;
                }
            }
            continue;
        }
        const bool two = run >= 2;
        switch (c) {
            case 'H': number(lpTime->wHour, two); break;
            // Hours 0 and 12 both show as 12 on a twelve-hour clock.
            case 'h': number(lpTime->wHour % 12 == 0 ? 12 : lpTime->wHour % 12, two); break;
            case 'm': number(lpTime->wMinute, two); break;
            case 's': number(lpTime->wSecond, two); break;
            case 't':
                if (!(dwFlags & TIME_NOTIMEMARKER)) out += two ? (lpTime->wHour < 12 ? "AM" : "PM") : (lpTime->wHour < 12 ? "A" : "P");
                break;
            default: out.append(run, c); break;
        }
        p += run;
    }
    // The count includes the terminator, so 15:04 needs 6. A capacity of 0 only asks for this
    // size.
    const int needed = static_cast<int>(out.size()) + 1;
    if (cchTime == 0) return needed;
    if (cchTime < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpTimeStr, out.c_str(), out.size() + 1);
    return needed;
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // RTLD_NOW resolves the library's functions at once, so a missing one fails the load here and
    // not at a later call.
    void* module = ::dlopen(win32standin::nativePath(lpLibFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) SetLastError(ERROR_MOD_NOT_FOUND);
    return static_cast<HMODULE>(module);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (!hModule || !lpProcName) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = ::dlsym(hModule, lpProcName);
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
    // dlopen counts its loads, so the library stays until each successful load has been matched by
    // one call here.
    if (!hLibModule || ::dlclose(hLibModule) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
