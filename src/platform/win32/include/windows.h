#pragma once
// Win32 stand-in: the Windows types, constants and functions that our code calls,
// with Windows names and shapes, implemented over POSIX. Only compiled off Windows.
//
// Wide text is wchar_t. Where Windows measures wide text in bytes (registry values,
// string resources) the stand-in counts two bytes per UTF-16 unit, so byte capacities
// keep their Windows meaning: a read of 520 bytes holds 259 characters and the NUL,
// and its buffer must hold 260 wchar_t.

#include <cstddef>
#include <cstdint>
#include <cwchar>

// ---- basic types -------------------------------------------------------------------
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int INT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef wchar_t WCHAR;
typedef float FLOAT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef LONG LSTATUS;
typedef DWORD LCID;
typedef DWORD REGSAM;
typedef WORD ATOM;

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* PWSTR;
typedef const wchar_t* PCWSTR;
typedef wchar_t TCHAR;
typedef LPWSTR LPTSTR;
typedef LPCWSTR LPCTSTR;

// Handles are distinct pointer types, as with STRICT on Windows.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
#define VXP_DECLARE_HANDLE(name) \
    struct name##__;             \
    typedef struct name##__* name
VXP_DECLARE_HANDLE(HKEY);
VXP_DECLARE_HANDLE(HWND);
VXP_DECLARE_HANDLE(HINSTANCE);
VXP_DECLARE_HANDLE(HICON);
VXP_DECLARE_HANDLE(HMENU);
VXP_DECLARE_HANDLE(HDC);
VXP_DECLARE_HANDLE(HBITMAP);
VXP_DECLARE_HANDLE(HBRUSH);
VXP_DECLARE_HANDLE(HFONT);
VXP_DECLARE_HANDLE(HGDIOBJ);
VXP_DECLARE_HANDLE(HCURSOR);
VXP_DECLARE_HANDLE(HRSRC);
VXP_DECLARE_HANDLE(HGLOBAL);
#undef VXP_DECLARE_HANDLE
typedef HKEY* PHKEY;
typedef HINSTANCE HMODULE;

typedef INT_PTR (*FARPROC)();

#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV
#define CONST const

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INFINITE 0xFFFFFFFFu

#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))

// ---- error codes -------------------------------------------------------------------
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_DISK_FULL 112L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_UNABLE_TO_REMOVE_REPLACED 1175L
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT 1176L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_MORE_DATA 234L
#define ERROR_NOT_FOUND 1168L
#define ERROR_NO_UNICODE_TRANSLATION 1113L

// ---- registry ----------------------------------------------------------------------
// Backed by one .reg file per root in the folder named by VXP_REGISTRY_DIR
// (HKEY_CURRENT_USER.reg, HKEY_LOCAL_MACHINE.reg), UTF-16LE with a byte-order mark or
// UTF-8. A file is parsed again only when it changed; every create and set saves it in
// its encoding. No folder: every key is absent.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x0
#define REG_CREATED_NEW_KEY 0x1
#define REG_OPENED_EXISTING_KEY 0x2

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// Text values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are handed out as wchar_t units
// and measured at two bytes per unit; other values as their raw bytes. Fails with
// ERROR_MORE_DATA when the value does not fit *lpcbData, writing nothing.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
// For text types lpData holds wchar_t units and cbData counts two bytes per unit; an
// odd count ends with the low byte of one more unit, which is kept as Windows keeps it.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LSTATUS RegCloseKey(HKEY hKey);

// ---- private-profile (INI) files ----------------------------------------------------
// A file is read in its own encoding (UTF-16LE with a byte-order mark, UTF-8 with or
// without one) and written back whole in it; a new file is UTF-8. It is parsed once
// and again only when it changed. A file larger than 4 MiB counts as unreadable: reads
// give the default, writes fail and leave it alone.
DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName);
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);

// ---- processes, threads, time ------------------------------------------------------
typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u

// Starts the program directly, never through a shell, with no inherited descriptors;
// the process is not a child of the caller, so it never lingers as a zombie.
// lpCommandLine, when given, is split by the Windows rules into the program's argv.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                    LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                    LPPROCESS_INFORMATION lpProcessInformation);
BOOL CloseHandle(HANDLE hObject);
// Polls a process handle until the process has gone or the time is up.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
DWORD GetCurrentProcessId();
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);
void Sleep(DWORD dwMilliseconds);
DWORD GetTickCount();
ULONGLONG GetTickCount64();

typedef struct _SYSTEMTIME {
    WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
// Pictures: h hh H HH m mm s ss t tt and quoted literals; lpTime null = now.
// cchTime 0 asks for the size; too small a buffer fails with ERROR_INSUFFICIENT_BUFFER.
int GetTimeFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR lpFormat, LPSTR lpTimeStr,
                   int cchTime);

// ---- text --------------------------------------------------------------------------
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
// UTF-8 only, into UTF-16 units. A malformed sequence becomes U+FFFD per part, as
// Windows parts it: a lead byte with the next byte when that one is a continuation
// byte, else the lead byte alone; a stray byte alone (with MB_ERR_INVALID_CHARS:
// failure, ERROR_NO_UNICODE_TRANSLATION). cbMultiByte -1: up to and with the zero.
// cchWideChar 0 asks for the size.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
// UTF-8 only, of UTF-16 units (a wchar_t above U+FFFF is taken as its code point).
// A surrogate without its partner becomes U+FFFD (with WC_ERR_INVALID_CHARS:
// failure, ERROR_NO_UNICODE_TRANSLATION); lpDefaultChar and lpUsedDefaultChar must be
// null, as UTF-8 has no default character. cchWideChar -1: up to and with the zero.
// cbMultiByte 0 asks for the size.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

// ---- modules -----------------------------------------------------------------------
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);

// ---- files (from the C runtime on Windows) -----------------------------------------
#include <cstdio>
struct _stat {
    unsigned int st_mode;
    int64_t st_size;
};
#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
// Fails on a directory, as on Windows.
FILE* _wfopen(const wchar_t* filename, const wchar_t* mode);
int _fseeki64(FILE* stream, int64_t offset, int origin);
int64_t _ftelli64(FILE* stream);
int _wstat(const wchar_t* path, struct _stat* buffer);
BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_WRITE_THROUGH 0x00000008
// As with Windows' C runtime, a file that _wfopen or _wopen opened is shared for
// reading and writing but not for deleting: while it is open, DeleteFileW and
// ReplaceFileW refuse it with ERROR_SHARING_VIOLATION, MoveFileExW onto it with
// ERROR_ACCESS_DENIED. A file without any write
// permission bit counts as Windows' read-only attribute.
//
// Without MOVEFILE_REPLACE_EXISTING an existing target makes it fail; a folder or a
// read-only file as target fails with ERROR_ACCESS_DENIED. A failure leaves the C
// library's reason in errno as well as the Windows code in GetLastError.
BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
#define REPLACEFILE_WRITE_THROUGH 0x00000001
#define REPLACEFILE_IGNORE_MERGE_ERRORS 0x00000002
#define REPLACEFILE_IGNORE_ACL_ERRORS 0x00000004
// Puts the replacement in the replaced file's place, which keeps the replaced file's
// permission bits and, where the process may set them, its owner and group (a group
// it cannot keep gets no more than others). The replaced file must exist and be
// writable by the caller. With lpBackupFileName the earlier file stays under that
// name (an existing file of that name is replaced).
BOOL ReplaceFileW(LPCWSTR lpReplacedFileName, LPCWSTR lpReplacementFileName, LPCWSTR lpBackupFileName,
                  DWORD dwReplaceFlags, LPVOID lpExclude, LPVOID lpReserved);
BOOL DeleteFileW(LPCWSTR lpFileName);

#if __has_include(<win32_ui.h>)
#include <win32_ui.h>
#endif
