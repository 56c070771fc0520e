// Files as the stand-in's registry and profile functions read them: whole, with the
// state they were read in, so a reader parses a file again only after it changed.
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "win32_internal.h"

namespace win32standin {
namespace {

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.exists = S_ISREG(st.st_mode);
    if (!s.exists) return s;
    s.device = static_cast<unsigned long long>(st.st_dev);
    s.inode = static_cast<unsigned long long>(st.st_ino);
    s.size = static_cast<long long>(st.st_size);
    s.modifiedNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

FileStamp stampOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? stampOf(st) : FileStamp{};
}

// File times can be as coarse as two seconds: a write that lands within that much of
// a reading may leave time and size as they were, so such a reading is not trusted
// on its stamp alone, and the file is read again to compare.
constexpr long long kStampGranularityNs = 2000000000LL;

enum class Read { Done, TooLarge, Failed };

// Reads at most maxBytes of an open file; its stamp is taken from the descriptor.
Read readAll(int fd, size_t maxBytes, std::string& bytes, FileStamp& stamp) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Read::Failed;
    stamp = stampOf(st);
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) return Read::TooLarge;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Read::Failed;
        if (n == 0) return Read::Done;
        // The file may grow while it is read.
        if (static_cast<size_t>(n) > maxBytes - bytes.size()) return Read::TooLarge;
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

FileSnapshot::State FileSnapshot::refresh(const std::string& path, size_t maxBytes) {
    if (path != path_) {
        forget();
        path_ = path;
    }
    const FileStamp now = stampOf(path);
    if (seen_ && now == stamp_ && stamp_.modifiedNs + kStampGranularityNs < readAtNs_) return State::Unchanged;
    // Only plain files are read: a device such as /dev/zero would never end.
    State failure = State::Missing;
    if (now.exists) {
        const long long started = FileSnapshot::now();
        std::string bytes;
        FileStamp read;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        const Read result = fd < 0 ? Read::Failed : readAll(fd, maxBytes, bytes, read);
        if (fd >= 0) ::close(fd);
        if (result == Read::Done) {
            const bool same = seen_ && bytes == bytes_;
            seen_ = true;
            stamp_ = read;
            readAtNs_ = started;
            if (same) return State::Unchanged;
            bytes_ = std::move(bytes);
            return State::Changed;
        }
        failure = result == Read::TooLarge ? State::TooLarge : State::Unreadable;
    }
    forget();
    path_ = path;
    return failure;
}

void FileSnapshot::wrote(const std::string& path, std::string bytes, long long startedNs) {
    path_ = path;
    stamp_ = stampOf(path);
    seen_ = stamp_.exists;
    readAtNs_ = startedNs;
    bytes_ = seen_ ? std::move(bytes) : std::string();
}

void FileSnapshot::forget() {
    path_.clear();
    seen_ = false;
    stamp_ = FileStamp{};
    readAtNs_ = 0;
    bytes_.clear();
    bytes_.shrink_to_fit();
}

long long FileSnapshot::now() {
    // The coarse real-time clock is the one the kernel stamps files with.
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace win32standin
