// Moving, replacing and deleting files, as Windows does it.
#include <windows.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "win32_internal.h"

namespace win32standin {

// A shared lock stands for the C runtime's share mode: others may read and write the
// file but not delete it or rename over it while it is open.
void holdOpenFile(int fd) { ::flock(fd, LOCK_SH | LOCK_NB); }

bool heldOpen(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace win32standin

namespace {

BOOL fail(int error, DWORD code) {
    errno = error;
    SetLastError(code);
    return FALSE;
}

BOOL failFromErrno() {
    win32standin::setLastErrorFromErrno(errno);
    return FALSE;
}

// Windows' read-only attribute: no one may write the file.
bool readOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

}  // namespace

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (!lpExistingFileName || !lpNewFileName) return fail(EINVAL, ERROR_INVALID_PARAMETER);
    const std::string from = win32standin::nativePath(lpExistingFileName);
    const std::string to = win32standin::nativePath(lpNewFileName);
    if (win32standin::heldOpen(from)) return fail(EBUSY, ERROR_SHARING_VIOLATION);
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        if (!(dwFlags & MOVEFILE_REPLACE_EXISTING)) return fail(EEXIST, ERROR_ALREADY_EXISTS);
        if (S_ISDIR(status.st_mode)) return fail(EISDIR, ERROR_ACCESS_DENIED);
        if (S_ISREG(status.st_mode) && readOnly(status)) return fail(EACCES, ERROR_ACCESS_DENIED);
        // Windows refuses to rename over an open file as it refuses a protected one.
        if (win32standin::heldOpen(to)) return fail(EBUSY, ERROR_ACCESS_DENIED);
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) return failFromErrno();
    return TRUE;
}

BOOL ReplaceFileW(LPCWSTR lpReplacedFileName, LPCWSTR lpReplacementFileName, LPCWSTR lpBackupFileName, DWORD,
                  LPVOID, LPVOID) {
    if (!lpReplacedFileName || !lpReplacementFileName) return fail(EINVAL, ERROR_INVALID_PARAMETER);
    const std::string replaced = win32standin::nativePath(lpReplacedFileName);
    const std::string replacement = win32standin::nativePath(lpReplacementFileName);
    struct stat status {};
    if (::stat(replaced.c_str(), &status) != 0) return failFromErrno();
    if (S_ISDIR(status.st_mode)) return fail(EISDIR, ERROR_ACCESS_DENIED);
    if (readOnly(status) || ::access(replaced.c_str(), W_OK) != 0) return fail(EACCES, ERROR_ACCESS_DENIED);
    if (win32standin::heldOpen(replaced)) return fail(EBUSY, ERROR_SHARING_VIOLATION);
    if (win32standin::heldOpen(replacement)) return fail(EBUSY, ERROR_SHARING_VIOLATION);
    struct stat own {};
    if (::stat(replacement.c_str(), &own) != 0) return failFromErrno();
    // The successor keeps what protected the file: owner and group where the process
    // may set them (a change of owner clears set-id bits, so the mode comes after).
    mode_t mode = status.st_mode & 07777;
    if (own.st_uid != status.st_uid || own.st_gid != status.st_gid) {
        if (::chown(replacement.c_str(), status.st_uid, status.st_gid) != 0 &&
            ::chown(replacement.c_str(), static_cast<uid_t>(-1), status.st_gid) != 0)
            mode = (mode & ~static_cast<mode_t>(070)) | ((mode & 07) << 3);
    }
    if (::chmod(replacement.c_str(), mode) != 0) return failFromErrno();
    // The backup is the earlier file under another name, replacing what that name held.
    std::string backup;
    if (lpBackupFileName) {
        backup = win32standin::nativePath(lpBackupFileName);
        if ((::unlink(backup.c_str()) != 0 && errno != ENOENT) || ::link(replaced.c_str(), backup.c_str()) != 0)
            return failFromErrno();
    }
    if (std::rename(replacement.c_str(), replaced.c_str()) != 0) {
        const int error = errno;
        if (!backup.empty()) ::unlink(backup.c_str());
        errno = error;
        return failFromErrno();
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    if (!lpFileName) return fail(EINVAL, ERROR_INVALID_PARAMETER);
    const std::string path = win32standin::nativePath(lpFileName);
    struct stat status {};
    // Windows deletes files only, never folders.
    if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return fail(EISDIR, ERROR_ACCESS_DENIED);
    if (win32standin::heldOpen(path)) return fail(EBUSY, ERROR_SHARING_VIOLATION);
    if (::unlink(path.c_str()) != 0) return failFromErrno();
    return TRUE;
}
