#include "LiveProtocol.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <filesystem>
#else
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace livelink {

namespace {

#ifdef _WIN32
// Winsock for the whole process, and its names for the calls of the POSIX form.
struct Winsock {
    // Runs while static objects are constructed, because Winsock calls fail until WSAStartup has
    // succeeded in the process.
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
} winsock;
using ssize_t = long long;
// Gives WSAPoll the POSIX name and signature, so that waitFor reads the same on both platforms.
int poll(pollfd* fds, unsigned long n, int timeoutMs) { return WSAPoll(fds, n, timeoutMs); }
// The last socket call was interrupted by a signal and may be repeated.
bool interrupted() { return WSAGetLastError() == WSAEINTR; }
#else
// Has to be asked directly after the failed call, before another call can overwrite errno.
bool interrupted() { return errno == EINTR; }
#endif

using Clock = std::chrono::steady_clock;

// Cut off at 0 because poll takes a negative timeout as "wait forever". With 1.9 ms left it gives
// 1; after the deadline it gives 0, which turns poll into a plain check.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// True means that poll reported something, which includes an error or a hang-up, so the caller
// still has to look at the result of recv or at SO_ERROR. It polls at least once even after the
// deadline, so data that has already arrived is still found.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{static_cast<decltype(pollfd::fd)>(fd), events, 0};
        // The time left is worked out anew on each round, so repeated signals do not lengthen the
        // wait.
        const int n = poll(&p, 1, remainingMs(deadline));
        if (n > 0) return true;
        if (n == 0 || !interrupted()) return false;
    }
}

}  // namespace

namespace {

// An announcement holds every key, and its renderer still runs.
bool parseAnnouncement(std::istream& in, Announcement& a) {
    std::string key;
    long long value;
    // One bit per required key, so the order of the lines is free and a repeated key just
    // overwrites its value. Unknown keys with a number are passed over; the loop stops at the
    // first pair that does not parse.
    int seen = 0;
    while (in >> key >> value) {
        if (key == "version_major") a.versionMajor = static_cast<int>(value), seen |= 1;
        if (key == "version_minor") a.versionMinor = static_cast<int>(value), seen |= 2;
        if (key == "process_id") a.processId = value, seen |= 4;
        if (key == "livelink_port") a.liveLinkPort = static_cast<int>(value), seen |= 8;
        if (key == "control_port") a.controlPort = static_cast<int>(value), seen |= 16;
    }
    // All five bits make 1 + 2 + 4 + 8 + 16 = 31. A file without control_port reaches 15 and is
    // rejected. On false the announcement may be half filled, so callers drop it.
    return seen == 31 && processAlive(a.processId);
}

// Moves a file over another, which readers see whole or not at all.
bool replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    // Without this flag the move fails when the target exists, as it does when a process announces
    // itself a second time.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    // rename swaps the name in one step within a file system, which is why the temporary file lies
    // in the same folder as its target.
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

// The process id names the file, so a process has one announcement and a later call replaces it:
// process 4242 owns "4242" plus the suffix. The ".part" at the end keeps the unfinished file out
// of readAnnouncements, which tests how a name ends.
bool writeAnnouncement(const std::string& dir, const Announcement& a) {
    const std::string path = dir + "/" + std::to_string(a.processId) + kAnnouncementSuffix;
    const std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "version_major %d\nversion_minor %d\nprocess_id %lld\nlivelink_port %d\ncontrol_port %d\n",
                 a.versionMajor, a.versionMinor, static_cast<long long>(a.processId), a.liveLinkPort, a.controlPort);
    // Buffered text may reach the disk only at fclose, so a full disk can show up here. Checking
    // it before the move keeps a truncated file from being published.
    const bool written = std::fclose(f) == 0;
    return written && replaceFile(temporary, path);
}

#ifdef _WIN32
int64_t currentProcessId() { return static_cast<int64_t>(GetCurrentProcessId()); }

// The user's own local application data folder, which others cannot write to.
std::string announceDir() {
    const char* configured = std::getenv(kAnnounceDirVariable);
    std::string dir;
    // A configured folder is taken as it is and is not created; only the default one is. An empty
    // variable counts as unset.
    if (configured && *configured) {
        dir = configured;
    } else {
        const char* local = std::getenv("LOCALAPPDATA");
        if (!local || !*local) return {};
        dir = std::string(local) + "\\vistrel-live";
        // The result is ignored because the folder usually exists already; the directory test
        // below decides.
        CreateDirectoryA(dir.c_str(), nullptr);
    }
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
}

bool processAlive(int64_t pid) {
    // The range is checked first because the cast to DWORD would cut a larger number down to the
    // id of some other process.
    if (pid <= 0 || pid > INT32_MAX) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    DWORD code = 0;
    // A process that has ended can still be opened while somebody holds a handle to it, so opening
    // it proves nothing and the exit code has to be asked for.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

std::vector<Announcement> readAnnouncements(const std::string& dir) {
    namespace fs = std::filesystem;
    struct Entry {
        fs::file_time_type time;
        std::string name;
        Announcement announcement;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    // The error_code overloads report a missing or unreadable folder as no announcements instead
    // of throwing.
    if (dir.empty() || !fs::is_directory(dir, ec)) return {};
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        const size_t suffix = std::strlen(kAnnouncementSuffix);
        // A name made of the suffix alone is passed over too, hence the test for <= and not <.
        if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kAnnouncementSuffix) != 0) continue;
        if (!e.is_regular_file(ec)) continue;
        std::ifstream in(e.path());
        Announcement a;
        if (!parseAnnouncement(in, a)) continue;
        entries.push_back({e.last_write_time(ec), name, a});
    }
    // Equal times fall back to the name, which keeps the order the same between calls. Names
    // compare as text, so "10" comes before "9".
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.time != y.time ? x.time < y.time : x.name < y.name; });
    std::vector<Announcement> out;
    for (const Entry& e : entries) out.push_back(e.announcement);
    return out;
}

void closeSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }

// Returns a connected, blocking socket or -1. The socket is non-blocking during the connect alone,
// since a blocking connect would ignore timeoutMs.
int connectLoopback(int port, int timeoutMs) {
    if (port < 1 || port > 65535) return -1;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -1;
    // Socket handles fit in 32 bits, as every Windows handle does.
    const int fd = static_cast<int>(s);
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // WSAEWOULDBLOCK means that the attempt is under way. Its end, good or bad, wakes the wait, so
    // SO_ERROR must be read to tell a connection from a refusal.
    if (!connected && WSAGetLastError() == WSAEWOULDBLOCK && waitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        int length = sizeof error;
        connected = ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
    }
    if (!connected) {
        closeSocket(fd);
        return -1;
    }
    // Back to blocking, because sendAll treats "would block" as a failure and would give up on a
    // full send buffer.
    nonBlocking = 0;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return fd;
}

// Port 0 lets the system pick a free port; getsockname then reads back the real one. boundPort is
// left untouched on failure.
int listenLoopback(int port, int& boundPort) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -1;
    // Nobody else may take over the port while it is ours.
    const BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(s);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return static_cast<int>(s);
}

int acceptClient(int listener) {
    const SOCKET s = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

// Ends one direction: the peer sees the end of the stream while this side can still read its
// reply.
bool shutdownSending(int fd) { return ::shutdown(static_cast<SOCKET>(fd), SD_SEND) == 0; }

bool setSendTimeout(int fd, int timeoutMs) {
    // Windows takes this timeout as a DWORD of milliseconds, where POSIX takes a timeval.
    const DWORD ms = static_cast<DWORD>(timeoutMs);
    return ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms),
                        sizeof ms) == 0;
}

// Unlike waitFor it does not repeat an interrupted wait, so a negative result can reach the
// caller.
int waitReadable(int fd, int timeoutMs) {
    pollfd p{static_cast<SOCKET>(fd), POLLIN, 0};
    return poll(&p, 1, timeoutMs);
}

long long receiveSome(int fd, void* buffer, size_t size) {
    return ::recv(static_cast<SOCKET>(fd), static_cast<char*>(buffer), static_cast<int>(size), 0);
}
#else
int64_t currentProcessId() { return static_cast<int64_t>(::getpid()); }

std::string announceDir() {
    const char* configured = std::getenv(kAnnounceDirVariable);
    std::string dir;
    if (configured && *configured) {
        dir = configured;
    } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        // The user id in the name keeps users apart when they share /tmp: user 1000 gets a folder
        // ending in "-1000".
        dir = std::string(runtime && *runtime ? runtime : "/tmp") + "/vistrel-live-" + std::to_string(::getuid());
        ::mkdir(dir.c_str(), 0700);
    }
    struct stat st {};
    // mkdir's result is not looked at, so this test covers a folder that was there before, and a
    // configured one as well. It must belong to this user and be writable by nobody else: mode
    // 0755 passes, 0775 is refused.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return dir;
}

bool processAlive(int64_t pid) {
    if (pid <= 0 || pid > INT32_MAX) return false;
    // Signal 0 delivers nothing and just tests for the process. Errors other than ESRCH, such as a
    // missing permission, still mean that it exists.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The command name stands in parentheses and may itself contain spaces or ")", so the search
    // runs from the end. In "42 (a) b) S 1" the state S is two characters after the last ")".
    const size_t close = line.rfind(')');
    // Z is a zombie and X a dead process: both still have an id but no longer run.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

std::vector<Announcement> readAnnouncements(const std::string& dir) {
    struct Entry {
        int64_t time;
        std::string name;
        Announcement announcement;
    };
    std::vector<Entry> entries;
    DIR* folder = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (!folder) return {};
    while (dirent* e = ::readdir(folder)) {
        const std::string name = e->d_name;
        const size_t suffix = std::strlen(kAnnouncementSuffix);
        if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kAnnouncementSuffix) != 0) continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        // Files of other users are passed over, so a listed announcement was written under this
        // user's account.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        std::ifstream in(path);
        Announcement a;
        if (!parseAnnouncement(in, a)) continue;
        // Seconds and nanoseconds in one number, so that files written within the same second
        // still sort by age: 5 s and 20 ns give 5000000020.
        const int64_t time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        entries.push_back({time, name, a});
    }
    ::closedir(folder);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.time != y.time ? x.time < y.time : x.name < y.name; });
    std::vector<Announcement> out;
    for (const Entry& e : entries) out.push_back(e.announcement);
    return out;
}

int connectLoopback(int port, int timeoutMs) {
    if (port < 1 || port > 65535) return -1;
    // Close-on-exec keeps a program started by the host from inheriting the connection and holding
    // it open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // EINPROGRESS is the normal answer of a non-blocking connect. Becoming writable only says that
    // the attempt is over; SO_ERROR says how it ended.
    if (!connected && errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline)) {
        int error = 0;
        socklen_t length = sizeof error;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int listenLoopback(int port, int& boundPort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

void closeSocket(int fd) { ::close(fd); }

// The accepted socket does not take close-on-exec from the listener, so it is asked for again. The
// call blocks until a client comes; waitReadable on the listener bounds that wait.
int acceptClient(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

bool shutdownSending(int fd) { return ::shutdown(fd, SHUT_WR) == 0; }

bool setSendTimeout(int fd, int timeoutMs) {
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
}

int waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs);
}

long long receiveSome(int fd, void* buffer, size_t size) { return ::recv(fd, buffer, size, 0); }
#endif

bool sendAll(int fd, const void* data, size_t size, int timeoutMs) {
    const char* p = static_cast<const char*>(data);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        if (timeoutMs >= 0) {
            // Each send may wait only for what is left; a send timeout of 0 would wait for ever.
            const int left = remainingMs(deadline);
            if (left <= 0 || !setSendTimeout(fd, left)) return false;
        }
#ifdef _WIN32
        const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
        const ssize_t n = ::send(static_cast<SOCKET>(fd), p, chunk, 0);
#else
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
#endif
        if (n < 0 && interrupted()) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads byte by byte so that nothing after the line end is taken from the socket: the status text
// that follows its header line is left for readExact. On false, line holds what had arrived.
bool readLine(int fd, std::string& line, int timeoutMs, size_t maxLength) {
    line.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline)) return false;
        char c;
        const ssize_t n = receiveSome(fd, &c, 1);
        if (n < 0 && interrupted()) continue;
        if (n <= 0) return false;
        if (c == '\n') return true;
        // The limit counts characters before the line end: with 128, a line of 128 passes and the
        // 129th character fails it.
        if (line.size() >= maxLength) return false;
        line += c;
    }
}

// The string gets its full size first and is filled in place, so after a failure it still has that
// size with an unfilled tail. Size 0 returns true without touching the socket.
bool readExact(int fd, std::string& out, size_t size, int timeoutMs) {
    out.resize(size);
    size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (done < size) {
        if (!waitFor(fd, POLLIN, deadline)) return false;
        const ssize_t n = receiveSome(fd, out.data() + done, size - done);
        if (n < 0 && interrupted()) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int64_t readGreeting(int fd, int timeoutMs) {
    std::string line;
    if (!readLine(fd, line, timeoutMs, 128)) return 0;
    std::istringstream in(line);
    std::string word, version;
    long long pid = 0;
    // All three words must be there, but the version is not examined further. 0 can stand for
    // failure because a valid id is above 0.
    if (!(in >> word >> pid >> version) || word != kGreeting || pid <= 0) return 0;
    return pid;
}

}  // namespace livelink
