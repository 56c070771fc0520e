// Moving and deleting files, as Windows does it.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "win32_internal.h"

// Renames and deletes files through POSIX calls, leaving the reason for a failure both in errno
// and in the last error. Because rename silently replaces a target, an existing one is looked for
// first unless MOVEFILE_REPLACE_EXISTING is given. Both functions use lstat, so a symbolic link
// counts as itself and not as what it points to.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
    if (!lpExistingFileName || !lpNewFileName) {
        errno = EINVAL;
        win32standin::setLastErrorFromErrno(errno);
        return FALSE;
    }
    const std::string from = win32standin::nativePath(lpExistingFileName);
    const std::string to = win32standin::nativePath(lpNewFileName);
    struct stat status {};
    if (!(dwFlags & MOVEFILE_REPLACE_EXISTING) && ::lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        win32standin::setLastErrorFromErrno(errno);
        return FALSE;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        win32standin::setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
    if (!lpFileName) {
        errno = EINVAL;
        win32standin::setLastErrorFromErrno(errno);
        return FALSE;
    }
    const std::string path = win32standin::nativePath(lpFileName);
    struct stat status {};
    // Windows deletes files only, never folders.
    if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        // EISDIR has no mapping of its own, so EACCES is passed to give ERROR_ACCESS_DENIED.
        win32standin::setLastErrorFromErrno(EACCES);
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
        win32standin::setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
