#include <io.h>
#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "win32_internal.h"

int _fileno(FILE* stream) { return fileno(stream); }
int _dup(int fd) { return dup(fd); }
int _dup2(int fd, int fd2) { return dup2(fd, fd2) < 0 ? -1 : 0; }
FILE* _fdopen(int fd, const char* mode) { return fdopen(fd, mode); }
// POSIX streams make no difference between text and binary.
int _setmode(int fd, int) { return fd >= 0 ? _O_BINARY : -1; }

int _wopen(const wchar_t* path, int oflag, int pmode) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    int flags = O_CLOEXEC;
    switch (oflag & (_O_WRONLY | _O_RDWR)) {
        case _O_WRONLY: flags |= O_WRONLY; break;
        case _O_RDWR: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
    }
    if (oflag & _O_CREAT) flags |= O_CREAT;
    if (oflag & _O_TRUNC) flags |= O_TRUNC;
    if (oflag & _O_EXCL) flags |= O_EXCL;
    const int fd = ::open(win32standin::nativePath(path).c_str(), flags, (pmode & _S_IWRITE) ? 0666 : 0444);
    if (fd < 0) {
        // Windows refuses folders as files with "access denied".
        if (errno == EISDIR) errno = EACCES;
        return -1;
    }
    win32standin::holdOpenFile(fd);
    return fd;
}

int _close(int fd) { return ::close(fd); }
