// Shared helpers of the stand-in: last error, text conversion, files.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "win32_internal.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;

DWORD errorFromErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_PARAMETER;
    }
}
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace win32standin {

void setLastErrorFromErrno(int error) { SetLastError(errorFromErrno(error)); }

std::string toUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<uint32_t>(text[i]);
        // Wide text may arrive as UTF-16 units, as Windows code produces it.
        const auto next = i + 1 < text.size() ? static_cast<uint32_t>(text[i + 1]) : 0u;
        if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t extra;
        uint32_t c;
        if (lead < 0x80) {
            extra = 0, c = lead;
        } else if ((lead >> 5) == 0x6) {
            extra = 1, c = lead & 0x1Fu;
        } else if ((lead >> 4) == 0xE) {
            extra = 2, c = lead & 0x0Fu;
        } else if ((lead >> 3) == 0x1E) {
            extra = 3, c = lead & 0x07u;
        } else {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        bool valid = i + extra < n;
        for (size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (!valid) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

std::wstring fromUtf16Le(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unit = [&bytes](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        out += static_cast<wchar_t>(c);
    }
    return out;
}

void appendUtf16Le(std::string& out, std::wstring_view text) {
    auto unit = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>((u >> 8) & 0xFF);
    };
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            unit(0xD800 | (c >> 10));
            unit(0xDC00 | (c & 0x3FF));
        } else {
            unit(c & 0xFFFF);
        }
    }
}

std::string nativePath(const char* path) {
    std::string out = path ? path : "";
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string nativePath(const wchar_t* path) { return nativePath(toUtf8(path ? path : L"").c_str()); }

}  // namespace win32standin

FILE* _wfopen(const wchar_t* filename, const wchar_t* mode) {
    if (!filename || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    // The C runtime's "t" (text mode) means nothing here.
    std::string narrowMode;
    for (const wchar_t* m = mode; *m; ++m)
        if (*m != L't') narrowMode += static_cast<char>(*m);
    FILE* file = std::fopen(win32standin::nativePath(filename).c_str(), narrowMode.c_str());
    struct stat st {};
    if (file && ::fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        errno = EACCES;
        return nullptr;
    }
    return file;
}

int _fseeki64(FILE* stream, int64_t offset, int origin) { return ::fseeko(stream, static_cast<off_t>(offset), origin); }

int64_t _ftelli64(FILE* stream) { return static_cast<int64_t>(::ftello(stream)); }

int _wstat(const wchar_t* path, struct _stat* buffer) {
    struct stat st {};
    if (!path || !buffer || ::stat(win32standin::nativePath(path).c_str(), &st) != 0) {
        if (!path || !buffer) errno = EINVAL;
        return -1;
    }
    buffer->st_mode = (S_ISDIR(st.st_mode) ? _S_IFDIR : 0u) | (S_ISREG(st.st_mode) ? _S_IFREG : 0u) |
                      static_cast<unsigned>(st.st_mode & 0777);
    buffer->st_size = st.st_size;
    return 0;
}

static BOOL createDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        win32standin::setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    return createDirectory(win32standin::nativePath(lpPathName));
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
    return createDirectory(win32standin::nativePath(lpPathName));
}

// Files only, as on Windows: a directory is not removed.
BOOL DeleteFileW(LPCWSTR lpFileName) {
    struct stat st {};
    const std::string path = win32standin::nativePath(lpFileName);
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        win32standin::setLastErrorFromErrno(EACCES);
        return FALSE;
    }
    if (::unlink(path.c_str()) != 0) {
        win32standin::setLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}
