#pragma once
// Stand-in for the C runtime's low-level I/O of Windows, over POSIX.

#include <cstdio>
#include <cwchar>

#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_BINARY 0x8000

int _fileno(FILE* stream);
int _dup(int fd);
int _dup2(int fd, int fd2);
FILE* _fdopen(int fd, const char* mode);
int _setmode(int fd, int mode);
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
// pmode: _S_IWRITE for a writable new file, else read-only. Fails on a folder.
int _wopen(const wchar_t* path, int oflag, int pmode = 0);
int _close(int fd);
