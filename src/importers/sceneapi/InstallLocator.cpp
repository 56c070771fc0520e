/*
 * Picks one installation key out of the registry and reads values from it. openInstallKey runs
 * three lookups under the user's root and then the machine's: the active path, the version value
 * and a scan of version numbers; validateKey decides whether a key they name counts. The higher
 * version of the two roots wins, and its open key passes to the caller through handOut.
 * readInstallValue and liveLinkPorts open the key, read and close it within one call, so each call
 * searches the registry afresh.
 */
#include "InstallLocator.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <sys/stat.h>
#include <vector>

namespace {

// Capacities of registry reads in bytes, two per UTF-16 unit.
constexpr DWORD kValidateCapacity = 2048;
constexpr DWORD kValueCapacity = 520;
constexpr DWORD kPortTextCapacity = 512;

const wchar_t kProductKey[] = L"Vistrel";
// Versions from this one on use the unnumbered installation key.
constexpr int kUnnumberedVersion = 13;

bool isTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// A text value read with the given byte capacity, whatever its registry type; it ends
// at its first NUL or at the end of the bytes read, never beyond them.
bool readText(HKEY key, const wchar_t* name, DWORD capacity, std::wstring& text) {
    std::vector<wchar_t> buffer(capacity / 2, L'\0');
    DWORD size = capacity;
    DWORD type = REG_NONE;
    // A value longer than the capacity fails with ERROR_MORE_DATA, so the caller gets false and an
    // unchanged text, not a cut one. 520 bytes hold 260 units.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()), &size) != ERROR_SUCCESS)
        return false;
    const size_t units = std::min<size_t>(size / 2, buffer.size());
    if (!isTextType(type)) {
        // Other types arrive as their bytes: UTF-16LE units, whatever the width of wchar_t.
        std::vector<unsigned char> bytes(units * 2);
        // The bytes are copied out first because the loop writes its units back into the same
        // buffer.
        std::memcpy(bytes.data(), buffer.data(), bytes.size());
        for (size_t i = 0; i < units; ++i) buffer[i] = static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    const auto end = std::find(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(units), L'\0');
    text.assign(buffer.begin(), end);
    return true;
}

// The value's first 4 bytes as a little-endian number, whatever its type. Bytes
// that were not read count as zero.
bool readNumber(HKEY key, const wchar_t* name, int& number) {
    wchar_t buffer[2] = {0, 0};  // 4 bytes of text hold 2 units
    DWORD size = 4;
    DWORD type = REG_NONE;
    // Longer values fail here instead of being cut: the text "7000" takes 10 bytes with its NUL,
    // so liveLinkPorts gets false and goes on to read it as text.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS)
        return false;
    unsigned char bytes[4] = {0, 0, 0, 0};
    size = std::min<DWORD>(size, 4);
    if (isTextType(type)) {
        // the UTF-16 bytes of the text, whatever the width of wchar_t
        for (DWORD i = 0; i < size / 2; ++i) {
            const auto unit = static_cast<uint32_t>(buffer[i]);
            bytes[2 * i] = static_cast<unsigned char>(unit & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>((unit >> 8) & 0xFF);
        }
    } else {
        std::memcpy(bytes, buffer, size);
    }
    // Bytes 58 1B 00 00 give 0x1B58, which is 7000.
    number = static_cast<int>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

void closeKey(HKEY& key) {
    if (key) RegCloseKey(key);
    key = nullptr;
}

// Stores a strategy's result, closing what the out handle held before.
void handOut(HKEY found, int foundVersion, HKEY& key, int& version) {
    // The out handle must be null or an open key on entry, since whatever it holds is closed. That
    // is why callers start theirs at nullptr.
    closeKey(key);
    key = found;
    version = foundVersion;
}

std::wstring installKey() { return std::wstring(registryRoot) + kProductKey; }
std::wstring installKey(int version) { return installKey() + L" " + toWString(version); }

bool openBaseKey(HKEY root, HKEY& base) {
    base = nullptr;
    return RegOpenKeyExW(root, registryRoot, 0, KEY_READ, &base) == ERROR_SUCCESS;
}

std::wstring readInstallValue(int minVersion, int maxVersion, const wchar_t* name, int* majorVersion) {
    HKEY key = nullptr;
    int version = 0;
    if (installLocator().openInstallKey(key, version, minVersion, maxVersion) != InstallLocator::kFound) return {};
    // The version is reported once a key is found, even if the value then proves unreadable or
    // relative, so an empty result can come with a version set.
    if (majorVersion) *majorVersion = version;
    std::wstring value;
    if (!readText(key, name, kValueCapacity, value) || !isAbsolutePath(value)) value.clear();
    RegCloseKey(key);
    return value;
}

}  // namespace

bool isDirectory(const std::wstring& path) {
    struct _stat status {};
    return _wstat(path.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

bool fileExists(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

uint64_t fileSize(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return 0;
    int64_t size = 0;
    if (_fseeki64(file, 0, SEEK_END) == 0) size = _ftelli64(file);
    std::fclose(file);
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

std::wstring joinPath(const std::wstring& a, const std::wstring& b) { return a + L"\\" + b; }

int toInt(const std::wstring& text, size_t* end, int base) {
    const wchar_t* start = text.c_str();
    wchar_t* stop = nullptr;
    const long value = std::wcstol(start, &stop, base);
    // Counts the characters consumed, leading blanks included: 3 for " 12", and 0 when the text
    // starts with no number, in which case the result is 0 too.
    if (end) *end = static_cast<size_t>(stop - start);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

void sleepMs(unsigned milliseconds) { Sleep(milliseconds); }

std::wstring toWString(int value) { return std::to_wstring(value); }

bool isAbsolutePath(const std::wstring& path) {
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // The third character must be a separator: "C:x" depends on the current folder of drive C and
    // is refused.
    if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && separator(path[2])) return true;
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
#ifndef _WIN32
    if (!path.empty() && path[0] == L'/') return true;
#endif
    return false;
}

const InstallLocator& installLocator() {
    static const InstallLocator locator;
    return locator;
}

LONG InstallLocator::validateKey(const std::wstring& relativePath, HKEY root, HKEY& key) const {
    key = nullptr;
    HKEY candidate = nullptr;
    if (RegOpenKeyExW(root, relativePath.c_str(), 0, KEY_READ, &candidate) != ERROR_SUCCESS) return kNotFound;
    std::wstring executable, resources;
    // The chain stops at the first failure, so a path reaches the file system only after it was
    // read and found absolute.
    const bool valid = readText(candidate, L"BinName", kValidateCapacity, executable) &&
                       isAbsolutePath(executable) && fileExists(executable) &&
                       readText(candidate, L"ResourceFolder", kValidateCapacity, resources) &&
                       isAbsolutePath(resources) && isDirectory(resources);
    if (!valid) {
        RegCloseKey(candidate);
        return kNotFound;
    }
    key = candidate;
    return kFound;
}

int InstallLocator::versionFromActivePath(const std::wstring& path) {
    // find_last_of finds the last character that is any one of the key's letters, not the whole
    // word. In "D:\Apps\Vistrel 12\" that is the final l, so " 12" is left for toInt, which skips
    // the blank and gives 12.
    const size_t letter = path.find_last_of(kProductKey);
    if (letter == std::wstring::npos) return -1;
    const size_t start = letter + 1;
    size_t separator = path.rfind(L'/');
    if (separator == std::wstring::npos) separator = path.rfind(L'\\');
    if (separator == std::wstring::npos) return -1;
    if (separator == start) return kUnnumberedVersion;
    // With no separator behind the letter, as in "D:\Apps\Vistrel 12", the number runs to the end
    // of the path.
    const size_t end = separator < start ? path.size() : separator;
    return toInt(path.substr(start, end - start), nullptr, 10);
}

LONG InstallLocator::findByActivePath(HKEY root, HKEY& key, int& version) const {
    HKEY base;
    if (!openBaseKey(root, base)) return kNotFound;
    std::wstring activePath;
    LONG status = kNotFound;
    if (readText(base, L"VistrelActivePath", kValidateCapacity, activePath)) {
        const int v = versionFromActivePath(activePath);
        HKEY found = nullptr;
        // A version below 13 opens its numbered key; 13 and above share the unnumbered one, yet
        // the path's own version is handed out, so 15 opens the unnumbered key and reports 15. The
        // accepted range is tested later, in openInstallKey.
        if (validateKey(v < kUnnumberedVersion ? installKey(v) : installKey(), root, found) == kFound) {
            handOut(found, v, key, version);
            status = kFound;
        }
    }
    RegCloseKey(base);
    return status;
}

LONG InstallLocator::findByVersionValue(HKEY root, HKEY& key, int& version) const {
    HKEY base;
    if (!openBaseKey(root, base)) return kNotFound;
    std::wstring name;
    LONG status = kNotFound;
    HKEY found = nullptr;
    if (readText(base, L"VistrelVersion", kValidateCapacity, name) &&
        validateKey(registryRoot + name, root, found) == kFound) {
        // The value names a key: "Vistrel 12" gives 12, and a name without a blank stands for the
        // unnumbered version, 13.
        const size_t blank = name.find(L' ');
        const int v = blank == std::wstring::npos ? kUnnumberedVersion : toInt(name.substr(blank + 1), nullptr, 10);
        if (v > 0) {
            handOut(found, v, key, version);
            status = kFound;
        } else {
            // validateKey left this key open, so rejecting its version has to close it.
            RegCloseKey(found);
        }
    }
    RegCloseKey(base);
    return status;
}

LONG InstallLocator::findByVersionScan(HKEY root, int minVersion, int maxVersion, HKEY& key, int& version) const {
    HKEY base;
    if (!openBaseKey(root, base)) return kNotFound;
    HKEY candidate = nullptr;
    int candidateVersion = 0;
    if (maxVersion >= kUnnumberedVersion && validateKey(installKey(), root, candidate) == kFound)
        candidateVersion = kUnnumberedVersion;
    // 64-bit counter: the range may end at INT_MIN
    for (int64_t n = maxVersion; n >= minVersion; --n) {
        HKEY numbered = nullptr;
        if (validateKey(installKey(static_cast<int>(n)), root, numbered) == kFound) {
            closeKey(candidate);
            candidate = numbered;
            candidateVersion = static_cast<int>(n);
            break;
        }
    }
    RegCloseKey(base);
    if (!candidate) return kNotFound;
    handOut(candidate, candidateVersion, key, version);
    return kFound;
}

LONG InstallLocator::openInstallKey(HKEY& key, int& version, int minVersion, int maxVersion) const {
    HKEY best = nullptr;
    int bestVersion = 0;
    LONG status = kNotFound;
    const auto inRange = [&](int v) { return minVersion <= v && v <= maxVersion; };
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY byPath = nullptr, byValue = nullptr, byScan = nullptr;
        int pathVersion = 0, valueVersion = 0, scanVersion = 0;
        // All three lookups run before the choice, so each may leave an open key. The swap below
        // takes the chosen one and leaves null in its place, so the closeKey calls release just
        // the others.
        const bool pathFound = findByActivePath(root, byPath, pathVersion) == kFound;
        const bool valueFound = findByVersionValue(root, byValue, valueVersion) == kFound;
        const bool scanFound = findByVersionScan(root, minVersion, maxVersion, byScan, scanVersion) == kFound;
        HKEY candidate = nullptr;
        int candidateVersion = 0;
        // The scan's result is taken without a range test: its unnumbered key stands for 13.
        if (pathFound && inRange(pathVersion)) {
            std::swap(candidate, byPath), candidateVersion = pathVersion;
        } else if (valueFound && inRange(valueVersion)) {
            std::swap(candidate, byValue), candidateVersion = valueVersion;
        } else if (scanFound) {
            std::swap(candidate, byScan), candidateVersion = scanVersion;
        }
        closeKey(byPath);
        closeKey(byValue);
        closeKey(byScan);
        if (!candidate) continue;
        // A candidate needs a version above 0, where bestVersion starts. On a tie the user's key
        // stays because its root is searched first: 12 and 12 gives the user's, 12 and 13 the
        // machine's.
        if (candidateVersion > bestVersion) {
            closeKey(best);
            best = candidate;
            bestVersion = candidateVersion;
            status = kFound;
        } else {
            RegCloseKey(candidate);
        }
    }
    // When nothing was found, the caller's key and version stay as they were.
    if (status == kFound) handOut(best, bestVersion, key, version);
    return status;
}

std::wstring InstallLocator::binFolder(int minVersion, int maxVersion, int& majorVersion) const {
    return readInstallValue(minVersion, maxVersion, L"BinFolder", &majorVersion);
}

std::wstring InstallLocator::binName(int minVersion, int maxVersion) const {
    return readInstallValue(minVersion, maxVersion, L"BinName", nullptr);
}

std::wstring InstallLocator::resourceFolder(int minVersion, int maxVersion) const {
    return readInstallValue(minVersion, maxVersion, L"ResourceFolder", nullptr);
}

int InstallLocator::liveLinkPorts(int& first, int& last, int minVersion, int maxVersion) const {
    HKEY key = nullptr;
    int version = 0;
    if (openInstallKey(key, version, minVersion, maxVersion) != kFound) return -3;
    int status;
    int number = 0;
    std::wstring text;
    // The kind of the first port decides how the last one is read.
    if (readNumber(key, L"LiveLinkPort", number)) {
        first = number;
        // The comma expression stores the last port and yields status 0. On -1 last keeps the
        // caller's value, though first has already been replaced.
        status = readNumber(key, L"LiveLinkMaxPort", number) ? (last = number, 0) : -1;
    } else if (readText(key, L"LiveLinkPort", kPortTextCapacity, text)) {
        first = toInt(text, nullptr, 10);
        status = readText(key, L"LiveLinkMaxPort", kPortTextCapacity, text) ? (last = toInt(text, nullptr, 10), 0) : -1;
    } else {
        status = -2;
    }
    RegCloseKey(key);
    return status;
}

bool InstallLocator::launch(int minVersion, int maxVersion) const {
    const std::wstring path = binName(minVersion, maxVersion);
    if (path.empty()) return false;
    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    // The path is passed as the application name with no command line, so blanks in it do not
    // split it and no search path is consulted. The renderer inherits no handles.
    if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    // The renderer runs on by itself; nothing waits for it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}
