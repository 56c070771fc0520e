// Shared helpers of the stand-in: last error, text conversion, files.
#include <windows.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "win32_internal.h"

namespace {
// Conversions between UTF-8, UTF-16 and wide text, a last-error value kept per thread, and a few C
// runtime and directory calls built on them. Paths come in as Windows text, pass through
// nativePath and reach POSIX calls as UTF-8 with slashes. Failures of the Windows-style functions
// end in SetLastError, often by way of errorFromErrno, while _wfopen and _wstat report through
// errno as C functions do. Success does not reset either value, so a caller reads them only after
// a failure.
thread_local DWORD lastError = ERROR_SUCCESS;

// Several errno values share one Windows code, so the mapping cannot be reversed. A value without
// a case of its own becomes ERROR_INVALID_PARAMETER, so a new errno that callers must tell apart
// needs its own case.
DWORD errorFromErrno(int error) {
    switch (error) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case EBUSY: return ERROR_SHARING_VIOLATION;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_PARAMETER;
    }
}
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD dwErrCode) { lastError = dwErrCode; }

namespace win32standin {

void setLastErrorFromErrno(int error) { SetLastError(errorFromErrno(error)); }

// Works by length and not by terminator, so embedded nulls are encoded like other characters. A
// wide character may hold a whole code point or one UTF-16 unit; both forms give the same bytes.
std::string encodeUtf8(const wchar_t* text, size_t size, bool* malformed) {
    std::string out;
    out.reserve(size);
    bool bad = false;
    for (size_t i = 0; i < size; ++i) {
        auto c = static_cast<uint32_t>(text[i]);
        // Wide text may arrive as UTF-16 units, as Windows code produces it.
        const auto next = i + 1 < size ? static_cast<uint32_t>(text[i + 1]) : 0u;
        if (c >= 0xD800 && c < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
            // i keeps the low half from being read again as a lone surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
            ++i;
        }
        // This test must follow the joining of pairs, since a surrogate still present here has no
        // partner. A negative wchar_t has become a huge unsigned value by the cast and is caught
        // as well.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
            bad = true;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For U+20AC the three bytes are 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82
            // AC.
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
    if (malformed) *malformed = bad;
    return out;
}

std::string toUtf8(const std::wstring& text) { return encodeUtf8(text.data(), text.size(), nullptr); }

// Decodes one sequence per round. The lead byte sets how many bytes must follow and how far the
// second may range; narrowing that range rejects overlong forms, surrogates and values past
// U+10FFFF without checking the finished code point.
std::u32string decodeUtf8(const char* bytes, size_t size, bool* malformed) {
    std::u32string out;
    out.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    bool bad = false;
    for (size_t i = 0; i < size;) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            out += lead;
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        uint32_t c = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, c = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, c = lead & 0x0Fu;
            if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, c = lead & 0x07u;
            if (lead == 0xF0) low = 0x90;   // overlong below U+10000
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        }
        // One U+FFFD for each part of a sequence that cannot be completed, parted as
        // Windows parts them: what came before the first byte that does not fit, and a
        // continuation byte out of the lead byte's range along with its lead byte.
        size_t used = 1;
        // Lead bytes 80 to C1 and F5 to FF matched no branch and left extra at 0, so each becomes
        // one U+FFFD and uses up one byte.
        bool valid = extra > 0;
        for (size_t k = 1; valid && k <= extra; ++k) {
            // Past the end next is 0, which is no continuation byte, so a sequence cut off by the
            // end of input is malformed and p is not read out of bounds.
            const unsigned char next = i + k < size ? p[i + k] : 0;
            const bool continuation = i + k < size && next >= 0x80 && next <= 0xBF;
            if (!continuation || (k == 1 && (next < low || next > high))) {
                // E0 80 41 gives one U+FFFD and then 'A': 80 is a continuation byte outside the
                // range for E0 and is used up with it. In E2 82 41 the 41 is not a continuation
                // byte, so it stays for the next round.
                if (continuation) ++used;
                valid = false;
                break;
            }
            // Each following byte adds six bits: for E2 82 AC, c goes from 2 to 0x82 to 0x20AC.
            c = (c << 6) | (next & 0x3Fu);
            ++used;
        }
        if (valid) {
            out += static_cast<char32_t>(c);
        } else {
            out += U'\uFFFD';
            bad = true;
        }
        i += used;
    }
    if (malformed) *malformed = bad;
    return out;
}

// Gives one wchar_t per code point, so a character above U+FFFF is a single element here, while
// MultiByteToWideChar hands out two.
std::wstring fromUtf8(const std::string& text) {
    const std::u32string points = decodeUtf8(text.data(), text.size(), nullptr);
    return std::wstring(points.begin(), points.end());
}

// An odd last byte is dropped. Surrogates without a partner are kept as they are, so that
// appendUtf16Le can write the same units back.
std::wstring fromUtf16Le(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    auto unit = [&bytes](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t c = unit(i);
        // The low unit takes bytes i + 2 and i + 3, so both must exist before unit(i + 2) is
        // called.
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
        // 0x1F600 less 0x10000 is 0xF600, which splits into 0xD800 | 0x3D and 0xDC00 | 0x200. Text
        // that already holds surrogate pairs takes the other branch, one unit at a time.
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
    // Replacing single bytes cannot damage UTF-8, because the bytes of a multi-byte character are
    // all 0x80 or above. A null path becomes an empty one, which the system calls then refuse.
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string nativePath(const wchar_t* path) { return nativePath(toUtf8(path ? path : L"").c_str()); }

// A conversion's result as the Windows conversions hand it out: its size when the
// capacity is 0, else copied when it fits.
template <typename Text, typename Unit>
int handOut(const Text& text, Unit* out, int capacity) {
    // The result is returned as an int, so a larger size must fail before either cast below.
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (capacity == 0) return static_cast<int>(text.size());
    if (text.size() > static_cast<size_t>(capacity)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), out);
    return static_cast<int>(text.size());
}

}  // namespace win32standin

// Only UTF-8 is accepted. A null output buffer is allowed when its capacity is 0, which is how a
// caller asks for the size first.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
    if (CodePage != CP_UTF8 || (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0 || !lpMultiByteStr ||
        cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 || (cchWideChar > 0 && !lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator counts as input, so "abc" gives 4 and the output is terminated. With
    // an explicit length no terminator is added.
    const size_t size = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
    bool malformed = false;
    const std::u32string points = win32standin::decodeUtf8(lpMultiByteStr, size, &malformed);
    // The strict flag fails the call before the output buffer is touched; without it malformed
    // parts stay as U+FFFD.
    if (malformed && (dwFlags & MB_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    std::u16string units;
    units.reserve(points.size());
    for (char32_t c : points) {
        // Each UTF-16 unit fills one wchar_t of the output, so the returned count matches what
        // Windows would give: U+1F600 counts as 2.
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return win32standin::handOut(units, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
    // Both default-character arguments must be null, as Windows demands for UTF-8.
    if (CodePage != CP_UTF8 || (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0 || !lpWideCharStr ||
        cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 || (cbMultiByte > 0 && !lpMultiByteStr) ||
        lpDefaultChar || lpUsedDefaultChar) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t size = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
    bool malformed = false;
    const std::string bytes = win32standin::encodeUtf8(lpWideCharStr, size, &malformed);
    if (malformed && (dwFlags & WC_ERR_INVALID_CHARS)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return win32standin::handOut(bytes, lpMultiByteStr, cbMultiByte);
}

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
    // On Linux fopen can open a directory for reading, and only later reads would fail. The check
    // turns that into a failed open.
    if (file && ::fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        errno = EACCES;
        return nullptr;
    }
    // The lock is what heldOpen looks for before a move, replacement or deletion. It belongs to
    // the open file, so closing the stream ends it.
    if (file) win32standin::holdOpenFile(fileno(file));
    return file;
}

int _fseeki64(FILE* stream, int64_t offset, int origin) { return ::fseeko(stream, static_cast<off_t>(offset), origin); }

int64_t _ftelli64(FILE* stream) { return static_cast<int64_t>(::ftello(stream)); }

int _wstat(const wchar_t* path, struct _stat* buffer) {
    struct stat st {};
    if (!path || !buffer || ::stat(win32standin::nativePath(path).c_str(), &st) != 0) {
        // When ::stat itself failed, its own errno is left for the caller.
        if (!path || !buffer) errno = EINVAL;
        return -1;
    }
    // Anything neither directory nor regular file, such as a pipe, gets neither type bit, only its
    // permissions.
    buffer->st_mode = (S_ISDIR(st.st_mode) ? _S_IFDIR : 0u) | (S_ISREG(st.st_mode) ? _S_IFREG : 0u) |
                      static_cast<unsigned>(st.st_mode & 0777);
    buffer->st_size = st.st_size;
    return 0;
}

// An existing directory fails with ERROR_ALREADY_EXISTS. A null name has become an empty path, for
// which mkdir reports ENOENT, so it ends as ERROR_PATH_NOT_FOUND.
static BOOL createDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) {
        // A missing parent is a missing path to Windows, not a missing file.
        if (errno == ENOENT) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return FALSE;
        }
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
