#include <io.h>

#include <unistd.h>

#include <string>

#include "wide_text.h"

int _fileno(FILE* stream) { return fileno(stream); }
int _dup(int fd) { return dup(fd); }
int _dup2(int fd, int fd2) { return dup2(fd, fd2) < 0 ? -1 : 0; }
FILE* _fdopen(int fd, const char* mode) { return fdopen(fd, mode); }
// POSIX streams make no difference between text and binary.
int _setmode(int fd, int) { return fd >= 0 ? _O_BINARY : -1; }

// Until the stand-in's file functions land, the file factory needs this one.
FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
    if (!path || !mode) return nullptr;
    std::string narrowPath = win32standin::toUtf8(path);
    for (char& c : narrowPath)
        if (c == '\\') c = '/';
    return std::fopen(narrowPath.c_str(), win32standin::toUtf8(mode).c_str());
}
