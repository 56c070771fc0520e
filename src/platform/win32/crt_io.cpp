#include <io.h>

#include <unistd.h>

int _fileno(FILE* stream) { return fileno(stream); }
int _dup(int fd) { return dup(fd); }
int _dup2(int fd, int fd2) { return dup2(fd, fd2) < 0 ? -1 : 0; }
FILE* _fdopen(int fd, const char* mode) { return fdopen(fd, mode); }
// POSIX streams make no difference between text and binary.
int _setmode(int fd, int) { return fd >= 0 ? _O_BINARY : -1; }
