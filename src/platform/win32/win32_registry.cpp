// Registry over .reg text files, one per root: "Windows Registry Editor Version 5.00"
// with quoted texts, dword: numbers and hex(...) bytes, as regedit imports them.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <wctype.h>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win32_internal.h"
#include "win32_standin.h"

// Answers registry calls from one text file per root. A call on a key or value locks
// registryMutex, has resolve turn handle and subkey into a root index and a path, and takes that
// root's hive from currentHive. Calls that change something edit a copy of the hive and hand it to
// saveHive, which replaces the file and keeps the copy in memory only once that has worked. Opened
// handles are heap objects listed in openKeys until RegCloseKey frees them, while the predefined
// roots are recognised by value and never dereferenced.
struct HKEY__ {
    int root;           // index into kRoots
    std::wstring path;  // below the root, without leading or trailing backslash
    // Set from KEY_SET_VALUE when the handle is made. Setting and deleting values check it, but
    // only for opened handles: a predefined root has no HKEY__ to look into and is accepted for
    // writing.
    bool writable;
};

namespace {

struct RootInfo {
    HKEY handle;
    const char* name;
};
// The position in this table is the root index used throughout: in HKEY__::root, in hiveFiles and
// in hivePath. The name serves both as the file's base name and as the first part of each key line
// in it.
const RootInfo kRoots[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, "HKEY_USERS"},
};

struct Value {
    std::wstring name;  // as written; looked up without regard to case
    DWORD type = REG_NONE;
    // Always two bytes per UTF-16 unit for texts, whatever the size of wchar_t, so data.size() is
    // the byte count that callers are told.
    std::vector<BYTE> data;  // Windows bytes: texts in UTF-16LE
};

// Names compare as Windows compares them: letter by letter in upper case, in every
// script (so "\u00fc" is "\u00dc", but sharp s is no "SS").
std::wstring folded(std::wstring text) {
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(unicode ? ::towupper_l(static_cast<wint_t>(c), unicode)
                                         : std::towupper(static_cast<wint_t>(c)));
    return text;
}

// A key path without empty parts, which Windows passes over ("a\\\\b" is "a\\b").
std::wstring withoutEmptyParts(const std::wstring& path) {
    std::wstring out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        if (end > start) {
            if (!out.empty()) out += L'\\';
            out.append(path, start, end - start);
        }
        start = end + 1;
    }
    return out;
}

// A key's values in the order written, found through their folded names; a
// deleted value leaves an empty slot, so that neither a lookup nor a deletion walks
// the values (a file may hold any number).
struct Key {
    std::wstring path;
    std::vector<std::optional<Value>> slots;
    std::unordered_map<std::wstring, size_t> byName;

    Value* find(const std::wstring& name) {
        const auto it = byName.find(folded(name));
        return it == byName.end() ? nullptr : &*slots[it->second];
    }
    const Value* find(const std::wstring& name) const { return const_cast<Key*>(this)->find(name); }
    // Replaces the value of that name in its place, or adds it at the end.
    void set(const Value& value) {
        const auto [it, added] = byName.try_emplace(folded(value.name), slots.size());
        if (added)
            slots.emplace_back(value);
        else
            *slots[it->second] = value;
    }
    bool erase(const std::wstring& name) {
        const auto it = byName.find(folded(name));
        if (it == byName.end()) return false;
        slots[it->second].reset();
        byName.erase(it);
        return true;
    }
};

// Keys by their folded path.
using Hive = std::map<std::wstring, Key>;

// Guards openKeys and hiveFiles. The exported functions take it at their start and the helpers
// rely on that; it is not recursive, so a helper that locked it again would hang.
std::mutex registryMutex;
std::set<HKEY> openKeys;

bool isText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::vector<BYTE> utf16Bytes(const std::wstring& text) {
    std::string bytes;
    win32standin::appendUtf16Le(bytes, text);
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// Joins low byte and high byte: 41 00 becomes L'A'. A single byte left over at the end is ignored.
std::wstring fromUtf16Bytes(const std::vector<BYTE>& data) {
    std::wstring out;
    for (size_t i = 0; i + 1 < data.size(); i += 2) out += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    return out;
}

int rootIndex(HKEY key) {
    for (size_t i = 0; i < std::size(kRoots); ++i)
        if (kRoots[i].handle == key) return static_cast<int>(i);
    return -1;
}

// Gives for example <dir>/HKEY_CURRENT_USER.reg. The result is empty when the variable is unset or
// empty; currentHive then treats the file as missing and saveHive fails.
std::string hivePath(int root) {
    const char* dir = std::getenv(win32standin::kRegistryDirVariable);
    if (!dir || !*dir) return {};
    return std::string(dir) + "/" + kRoots[root].name + ".reg";
}

void warn(const std::string& file, int line, const char* what) {
    std::fprintf(stderr, "registry: %s:%d: %s, line skipped\n", file.c_str(), line, what);
}

int hexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// A quoted text starting at text[pos] == '"'; pos ends after the closing quote.
bool parseQuoted(const std::wstring& text, size_t& pos, std::wstring& out) {
    if (pos >= text.size() || text[pos] != L'"') return false;
    out.clear();
    for (++pos; pos < text.size(); ++pos) {
        wchar_t c = text[pos];
        if (c == L'"') {
            ++pos;
            return true;
        }
        if (c == L'\\') {
            if (++pos >= text.size()) return false;
            c = text[pos];
            if (c != L'\\' && c != L'"') return false;
        }
        out += c;
    }
    return false;
}

bool parseHexBytes(const std::wstring& text, std::vector<BYTE>& out) {
    out.clear();
    size_t pos = 0;
    auto skipBlank = [&] {
        while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) ++pos;
    };
    skipBlank();
    // No bytes at all is valid, so "hex:" gives an empty value. After a comma a byte must follow:
    // "01,02" gives two bytes, while "01," and "1" are refused.
    if (pos == text.size()) return true;
    for (;;) {
        skipBlank();
        if (pos + 1 >= text.size()) return false;
        const int high = hexDigit(text[pos]), low = hexDigit(text[pos + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<BYTE>(high * 16 + low));
        pos += 2;
        skipBlank();
        if (pos == text.size()) return true;
        if (text[pos] != L',') return false;
        ++pos;
    }
}

// Text values in hex notation hold text of the file's encoding, as regedit reads
// them: UTF-16 bytes in a UTF-16 file, 8-bit text (here UTF-8) in any other. A text
// that does not end with a NUL gets one.
std::vector<BYTE> hexTextData(std::vector<BYTE> bytes, bool utf16File) {
    if (utf16File) {
        // The last unit counts as a NUL only when both its bytes are zero. So 41,00 becomes
        // 41,00,00,00, because the zero there is just the high half of 'A'. Data with an odd byte
        // count is left as it is.
        if (bytes.size() % 2 == 0 && (bytes.empty() || bytes[bytes.size() - 2] || bytes.back()))
            bytes.insert(bytes.end(), {0, 0});
        return bytes;
    }
    if (bytes.empty() || bytes.back()) bytes.push_back(0);
    // The NUL is added before the conversion, so it becomes a full UTF-16 unit: the file's single
    // byte 41 ends up as 41 00 00 00.
    return utf16Bytes(win32standin::fromUtf8(std::string(bytes.begin(), bytes.end())));
}

// The hex notation of a text value's data in a file of that encoding.
std::vector<BYTE> hexTextBytes(const std::vector<BYTE>& data, bool utf16File) {
    // The reverse of hexTextData: stored bytes go out unchanged to a UTF-16 file, otherwise as
    // UTF-8. The data 41 00 00 00 is written as 41,00 in a UTF-8 file and reads back the same.
    if (utf16File) return data;
    const std::string text = win32standin::toUtf8(fromUtf16Bytes(data));
    return std::vector<BYTE>(text.begin(), text.end());
}

// Chooses the type by how the text starts: a quote, "dword:" or "hex". On false, value may already
// hold a type or some bytes, so the caller has to discard it.
bool parseValueData(const std::wstring& text, bool utf16File, Value& value) {
    if (!text.empty() && text[0] == L'"') {
        size_t pos = 0;
        std::wstring content;
        // The closing quote must be the last character; anything after it makes the line
        // malformed.
        if (!parseQuoted(text, pos, content) || pos != text.size()) return false;
        value.type = REG_SZ;
        value.data = utf16Bytes(content + L'\0');
        return true;
    }
    if (text.rfind(L"dword:", 0) == 0) {
        const std::wstring digits = text.substr(6);
        // At most eight hex digits, so the number fits 32 bits. Fewer are allowed: "dword:1f" is
        // 31 and is stored low byte first as 1f 00 00 00.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t number = 0;
        for (wchar_t c : digits) {
            const int d = hexDigit(c);
            if (d < 0) return false;
            number = number * 16 + static_cast<uint32_t>(d);
        }
        value.type = REG_DWORD;
        value.data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
                      static_cast<BYTE>(number >> 24)};
        return true;
    }
    if (text.rfind(L"hex", 0) == 0) {
        size_t pos = 3;
        DWORD type = REG_BINARY;
        if (pos < text.size() && text[pos] == L'(') {
            const size_t close = text.find(L')', pos);
            if (close == std::wstring::npos || close == pos + 1) return false;
            type = 0;
            for (size_t i = pos + 1; i < close; ++i) {
                const int d = hexDigit(text[i]);
                // Tested before the multiplication by 16: above 0x0FFFFFFF another digit would
                // push bits out of the 32-bit type.
                if (d < 0 || type > 0x0FFFFFFF) return false;
                type = type * 16 + static_cast<DWORD>(d);
            }
            pos = close + 1;
        }
        if (pos >= text.size() || text[pos] != L':') return false;
        value.type = type;
        if (!parseHexBytes(text.substr(pos + 1), value.data)) return false;
        // Must follow the parsing of the type, as only text types are converted. All other types
        // keep the bytes exactly as listed.
        if (isText(type)) value.data = hexTextData(std::move(value.data), utf16File);
        return true;
    }
    return false;
}


// Besides blanks this removes the carriage return that std::getline leaves at the end of a CRLF
// line.
std::wstring trim(const std::wstring& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::iswspace(static_cast<wint_t>(text[a]))) ++a;
    while (b > a && std::iswspace(static_cast<wint_t>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

// The hive in a file's bytes. Malformed lines are reported and skipped, so one bad
// line never hides the rest. regedit writes UTF-16LE with a byte-order mark; older
// files and hand-written ones are UTF-8.
Hive parseHive(int root, const std::string& file, const std::string& bytes, bool& utf16) {
    Hive hive;
    std::wstring content;
    utf16 = bytes.rfind("\xFF\xFE", 0) == 0;
    if (utf16)
        content = win32standin::fromUtf16Le(std::string_view(bytes).substr(2));
    else
        content = win32standin::fromUtf8(bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3) : bytes);

    const std::wstring rootPrefix = folded(win32standin::fromUtf8(kRoots[root].name));
    Key* current = nullptr;
    bool inForeignKey = false;
    std::wistringstream lines(content);
    std::wstring raw;
    int lineNumber = 0;
    while (std::getline(lines, raw)) {
        ++lineNumber;
        const int firstLine = lineNumber;
        std::wstring line = trim(raw);
        // hex data continues over lines ending in a backslash
        while (!line.empty() && line.back() == L'\\' && line.find(L"=hex") != std::wstring::npos &&
               std::getline(lines, raw)) {
            ++lineNumber;
            line.pop_back();
            line += trim(raw);
        }
        if (line.empty() || line[0] == L';') continue;
        if (firstLine == 1 && (line == L"Windows Registry Editor Version 5.00" || line == L"REGEDIT4")) continue;
        if (line[0] == L'[') {
            if (line.back() != L']' || line.size() < 3 || line[1] == L'-') {
                warn(file, firstLine, "malformed or unsupported key line");
                current = nullptr;
                inForeignKey = true;
                continue;
            }
            std::wstring path = line.substr(1, line.size() - 2);
            const std::wstring foldedPath = folded(path);
            if (foldedPath != rootPrefix && foldedPath.rfind(rootPrefix + L"\\", 0) != 0) {
                warn(file, firstLine, "key of another root");
                current = nullptr;
                inForeignKey = true;
                continue;
            }
            path = path.size() > rootPrefix.size() ? path.substr(rootPrefix.size() + 1) : std::wstring();
            while (!path.empty() && path.back() == L'\\') path.pop_back();
            Key& key = hive[folded(path)];
            key.path = path;
            current = &key;
            inForeignKey = false;
            continue;
        }
        if (!current) {
            if (!inForeignKey) warn(file, firstLine, "value outside a key");
            continue;
        }
        Value value;
        size_t pos = 0;
        if (line[0] == L'@') {
            pos = 1;
        } else if (!parseQuoted(line, pos, value.name)) {
            warn(file, firstLine, "malformed value name");
            continue;
        }
        while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) ++pos;
        if (pos >= line.size() || line[pos] != L'=') {
            warn(file, firstLine, "missing '='");
            continue;
        }
        const std::wstring data = trim(line.substr(pos + 1));
        if (data == L"-") {
            current->erase(value.name);
            continue;
        }
        if (!parseValueData(data, utf16, value)) {
            warn(file, firstLine, "malformed value data");
            continue;
        }
        current->set(value);
    }
    return hive;
}

struct HiveFile {
    win32standin::FileSnapshot file;
    Hive hive;
    bool utf16 = false;  // written back as it was read
};
HiveFile hiveFiles[std::size(kRoots)];

// The hive of a root as its file holds it now; the file is parsed again only when it
// changed. A missing or unreadable file is an empty hive.
const HiveFile& currentHive(int root) {
    HiveFile& h = hiveFiles[root];
    const std::string file = hivePath(root);
    const auto state = file.empty() ? win32standin::FileSnapshot::State::Missing
                                    : h.file.refresh(file, std::numeric_limits<size_t>::max());
    if (state == win32standin::FileSnapshot::State::Changed) {
        h.hive = parseHive(root, file, h.file.bytes(), h.utf16);
    } else if (state != win32standin::FileSnapshot::State::Unchanged) {
        // Drops what an earlier file held. With utf16 cleared, a file created from here is written
        // as UTF-8.
        h.hive.clear();
        h.utf16 = false;
    }
    return h;
}

std::string quoted(const std::wstring& text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out += L'\\';
        out += c;
    }
    out += L'"';
    return win32standin::toUtf8(out);
}

bool saveHive(int root, const Hive& hive) {
    const std::string file = hivePath(root);
    if (file.empty()) return false;
    HiveFile& saved = hiveFiles[root];
    std::string text = "Windows Registry Editor Version 5.00\r\n";
    for (const auto& [foldedPath, key] : hive) {
        text.append("\r\n[").append(kRoots[root].name);
        if (!key.path.empty()) text.append("\\").append(win32standin::toUtf8(key.path));
        text.append("]\r\n");
        for (const auto& slot : key.slots) {
            if (!slot) continue;
            const Value& v = *slot;
            text.append(v.name.empty() ? std::string("@") : quoted(v.name));
            text += "=";
            const std::wstring asText = fromUtf16Bytes(v.data);
            const bool plainText = v.type == REG_SZ && !asText.empty() && asText.back() == L'\0' &&
                                   asText.find(L'\0') == asText.size() - 1 && asText.find(L'\n') == std::wstring::npos;
            if (plainText) {
                text.append(quoted(asText.substr(0, asText.size() - 1)));
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x",
                              v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24));
                text += digits;
            } else {
                char head[32];
                if (v.type == REG_BINARY)
                    std::snprintf(head, sizeof head, "hex:");
                else
                    std::snprintf(head, sizeof head, "hex(%x):", static_cast<unsigned>(v.type));
                text += head;
                const std::vector<BYTE> bytes = isText(v.type) ? hexTextBytes(v.data, saved.utf16) : v.data;
                for (size_t i = 0; i < bytes.size(); ++i) {
                    char byte[4];
                    std::snprintf(byte, sizeof byte, "%02x", bytes[i]);
                    if (i) text += ',';
                    text.append(byte);
                }
            }
            text += "\r\n";
        }
    }
    if (saved.utf16) {
        std::string bytes = "\xFF\xFE";
        win32standin::appendUtf16Le(bytes, win32standin::fromUtf8(text));
        text = std::move(bytes);
    }
    // Written beside and renamed, so a reader never sees half a file.
    const long long started = win32standin::FileSnapshot::now();
    const std::string temporary = file + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), file.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    saved.file.wrote(file, std::move(text), started);
    saved.hive = hive;
    return true;
}

bool keyExists(const Hive& hive, const std::wstring& path) {
    if (path.empty()) return true;  // a root always exists
    const std::wstring foldedPath = folded(path);
    if (hive.count(foldedPath)) return true;
    // a key listed only through its subkeys exists too
    const std::wstring prefix = foldedPath + L"\\";
    auto it = hive.lower_bound(prefix);
    return it != hive.end() && it->first.rfind(prefix, 0) == 0;
}

// The key that handle + subKey names: root index and path, or false for a bad handle.
bool resolve(HKEY handle, LPCWSTR subKey, int& root, std::wstring& path) {
    root = rootIndex(handle);
    if (root >= 0) {
        path.clear();
    } else if (openKeys.count(handle)) {
        root = handle->root;
        path = handle->path;
    } else {
        return false;
    }
    const std::wstring sub = withoutEmptyParts(subKey ? subKey : L"");
    if (!sub.empty()) path = path.empty() ? sub : path + L"\\" + sub;
    return true;
}

// The caller of the API owns the result and gives it back through RegCloseKey. registryMutex must
// be held.
HKEY newHandle(int root, std::wstring path, bool writable) {
    HKEY key = new HKEY__{root, std::move(path), writable};
    openKeys.insert(key);
    return key;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    int root;
    std::wstring path;
    if (!resolve(hKey, lpSubKey, root, path)) return ERROR_INVALID_HANDLE;
    if (lpSubKey && lpSubKey[0] == L'\\') return ERROR_FILE_NOT_FOUND;
    // Opening never creates a key or writes the file; the result stays null on each error from
    // here on.
    if (!keyExists(currentHive(root).hive, path)) return ERROR_FILE_NOT_FOUND;
    *phkResult = newHandle(root, std::move(path), (samDesired & KEY_SET_VALUE) != 0);
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    std::lock_guard<std::mutex> lock(registryMutex);
    int root;
    std::wstring path;
    if (!resolve(hKey, nullptr, root, path)) return ERROR_INVALID_HANDLE;
    if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
    const Hive& hive = currentHive(root).hive;
    auto it = hive.find(folded(path));
    if (it == hive.end()) return ERROR_FILE_NOT_FOUND;
    const Value* value = it->second.find(lpValueName ? lpValueName : L"");
    if (!value) return ERROR_FILE_NOT_FOUND;
    const auto size = static_cast<DWORD>(value->data.size());
    if (lpType) *lpType = value->type;
    if (lpData) {
        if (size > *lpcbData) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (isText(value->type)) {
            // One wchar_t per UTF-16 unit: the caller's buffer holds *lpcbData / 2 units.
            auto* units = reinterpret_cast<wchar_t*>(lpData);
            for (DWORD i = 0; i + 1 < size; i += 2)
                units[i / 2] = static_cast<wchar_t>(value->data[i] | (value->data[i + 1] << 8));
            // An odd last byte lands in the low byte of the next unit, as in a Windows buffer.
            if (size % 2)
                units[size / 2] = static_cast<wchar_t>((static_cast<uint32_t>(units[size / 2]) & ~0xFFu) |
                                                       value->data[size - 1]);
        } else if (size) {  // an empty value has no bytes to copy from
            std::memcpy(lpData, value->data.data(), size);
        }
    }
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    int root;
    std::wstring path;
    if (!resolve(hKey, lpSubKey, root, path)) return ERROR_INVALID_HANDLE;
    Hive hive = currentHive(root).hive;
    const bool existed = keyExists(hive, path);
    if (!existed) {
        Key& key = hive[folded(path)];
        key.path = path;
        if (!saveHive(root, hive)) return ERROR_ACCESS_DENIED;
    }
    if (lpdwDisposition) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *phkResult = newHandle(root, std::move(path), (samDesired & KEY_SET_VALUE) != 0);
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
    std::lock_guard<std::mutex> lock(registryMutex);
    int root;
    std::wstring path;
    if (!resolve(hKey, nullptr, root, path)) return ERROR_INVALID_HANDLE;
    if (rootIndex(hKey) < 0 && !hKey->writable) return ERROR_ACCESS_DENIED;
    if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
    Value value;
    value.name = lpValueName ? lpValueName : L"";
    value.type = dwType;
    if (isText(dwType)) {
        const auto* units = reinterpret_cast<const wchar_t*>(lpData);
        value.data = utf16Bytes(std::wstring(units, units + cbData / 2));
        // Windows keeps the bytes it is given, an odd last one too: the low byte of the next unit.
        if (cbData % 2) value.data.push_back(static_cast<BYTE>(static_cast<uint32_t>(units[cbData / 2]) & 0xFF));
    } else if (cbData) {
        value.data.assign(lpData, lpData + cbData);
    }
    Hive hive = currentHive(root).hive;
    Key& key = hive[folded(path)];
    key.path = path;
    key.set(value);
    return saveHive(root, hive) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    std::lock_guard<std::mutex> lock(registryMutex);
    int root;
    std::wstring path;
    if (!resolve(hKey, nullptr, root, path)) return ERROR_INVALID_HANDLE;
    if (rootIndex(hKey) < 0 && !hKey->writable) return ERROR_ACCESS_DENIED;
    Hive hive = currentHive(root).hive;
    auto it = hive.find(folded(path));
    if (it == hive.end() || !it->second.erase(lpValueName ? lpValueName : L"")) return ERROR_FILE_NOT_FOUND;
    return saveHive(root, hive) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LSTATUS RegCloseKey(HKEY hKey) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (rootIndex(hKey) >= 0) return ERROR_SUCCESS;
    // Taken out of openKeys before it is freed, so closing the same handle again normally finds
    // nothing and returns an error instead of freeing twice.
    if (!openKeys.erase(hKey)) return ERROR_INVALID_HANDLE;
    delete hKey;
    return ERROR_SUCCESS;
}

namespace win32standin {
// Counts handles opened or created and not yet closed; the predefined roots are not among them.
size_t openKeyCount() {
    std::lock_guard<std::mutex> lock(registryMutex);
    return openKeys.size();
}
}  // namespace win32standin
