#pragma once
// Stand-in for the C runtime's low-level I/O of Windows, over POSIX.

#include <cstdio>
#include <cwchar>

#define _O_BINARY 0x8000

int _fileno(FILE* stream);
int _dup(int fd);
int _dup2(int fd, int fd2);
FILE* _fdopen(int fd, const char* mode);
int _setmode(int fd, int mode);
FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
