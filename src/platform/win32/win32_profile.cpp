// Private-profile (INI) files, as Windows reads and writes them: each file in its own
// encoding, parsed once and kept until the file changes.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "win32_internal.h"

namespace {

// Larger files are no settings files: they are treated as unreadable rather than
// taken into memory whole.
constexpr size_t kMaxProfileBytes = 4u << 20;
// Files kept parsed at once; the least recently used one goes first.
constexpr size_t kCachedProfiles = 4;

enum class Encoding { Plain, Utf8Bom, Utf16Le };

struct Line {
    std::wstring text;
    // The line's bytes when they do not decode to text and back (invalid UTF-8, an odd
    // byte of UTF-16): written back as they were as long as the line is not changed.
    std::string raw;
};

struct Section {
    std::wstring name;
    size_t header;  // index of the "[name]" line
    size_t end;     // one past its last line
};

struct Profile {
    Encoding encoding = Encoding::Plain;
    std::vector<Line> lines;
    std::vector<Section> sections;  // in file order; a name may occur twice, the first counts
};

struct CachedProfile {
    std::string path;
    win32standin::FileSnapshot file;
    Profile profile;
};

std::mutex profileMutex;
std::list<CachedProfile> cache;

std::wstring trim(const std::wstring& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == L' ' || s[a] == L'\t')) ++a;
    while (b > a && (s[b - 1] == L' ' || s[b - 1] == L'\t' || s[b - 1] == L'\r')) --b;
    return s.substr(a, b - a);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    return true;
}

// The name in a "[name]" line, or nothing.
bool sectionName(const std::wstring& line, std::wstring& name) {
    const std::wstring t = trim(line);
    if (t.size() < 2 || t[0] != L'[') return false;
    const auto close = t.find(L']');
    if (close == std::wstring::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

// Any line but a section's is a key, one that begins with a semicolon too (Windows
// reads it; only the list of keys leaves it out); a key without "=" has no value, and
// reads give the default.
bool keyLine(const std::wstring& line, std::wstring& key, std::wstring& value, bool* hasValue = nullptr) {
    const std::wstring t = trim(line);
    if (t.empty() || t[0] == L'[') return false;
    const auto eq = t.find(L'=');
    if (hasValue) *hasValue = eq != std::wstring::npos;
    if (eq == std::wstring::npos) {
        key = t;
        value.clear();
    } else {
        key = trim(t.substr(0, eq));
        value = trim(t.substr(eq + 1));
    }
    return true;
}

std::string encode(Encoding encoding, const std::wstring& text) {
    std::string out;
    if (encoding == Encoding::Utf16Le)
        win32standin::appendUtf16Le(out, text);
    else
        out = win32standin::toUtf8(text);
    return out;
}

void indexSections(Profile& p) {
    p.sections.clear();
    std::wstring name;
    for (size_t i = 0; i < p.lines.size(); ++i) {
        if (!sectionName(p.lines[i].text, name)) continue;
        if (!p.sections.empty()) p.sections.back().end = i;
        p.sections.push_back({name, i, p.lines.size()});
    }
}

// A line without its line end.
void addLine(Profile& p, std::string_view bytes) {
    Line line;
    line.text = p.encoding == Encoding::Utf16Le ? win32standin::fromUtf16Le(bytes)
                                                 : win32standin::fromUtf8(std::string(bytes));
    if (encode(p.encoding, line.text) != bytes) line.raw = bytes;
    p.lines.push_back(std::move(line));
}

// Lines end, as for Windows, at a carriage return and line feed, or at either alone:
// each one byte, or one UTF-16 unit.
Profile parse(const std::string& bytes) {
    Profile p;
    std::string_view rest(bytes);
    size_t unit = 1;
    if (rest.size() >= 2 && static_cast<unsigned char>(rest[0]) == 0xFF && static_cast<unsigned char>(rest[1]) == 0xFE) {
        p.encoding = Encoding::Utf16Le;
        rest.remove_prefix(2);
        unit = 2;
    } else if (rest.substr(0, 3) == "\xEF\xBB\xBF") {
        p.encoding = Encoding::Utf8Bom;
        rest.remove_prefix(3);
    }
    auto at = [&](size_t i, char c) { return i + unit <= rest.size() && rest[i] == c && (unit == 1 || rest[i + 1] == '\0'); };
    size_t start = 0;
    for (size_t i = 0; i + unit <= rest.size(); i += unit) {
        if (!at(i, '\r') && !at(i, '\n')) continue;
        addLine(p, rest.substr(start, i - start));
        if (at(i, '\r') && at(i + unit, '\n')) i += unit;
        start = i + unit;
    }
    if (start < rest.size()) addLine(p, rest.substr(start));
    indexSections(p);
    return p;
}

std::string serialize(const Profile& p) {
    std::string out;
    if (p.encoding == Encoding::Utf8Bom) out = "\xEF\xBB\xBF";
    if (p.encoding == Encoding::Utf16Le) out = "\xFF\xFE";
    const std::string newline = encode(p.encoding, L"\r\n");
    for (const Line& line : p.lines) out += (line.raw.empty() ? encode(p.encoding, line.text) : line.raw) + newline;
    return out;
}

enum class Access { Read, Write };

// The file, parsed again only when it changed; its profile is null when it cannot be
// used: too large, or (for writing) present but unreadable. A missing file is empty.
struct Opened {
    CachedProfile& cached;
    Profile* profile;
};
Opened open(const std::string& path, Access access) {
    auto it = std::find_if(cache.begin(), cache.end(), [&](const CachedProfile& c) { return c.path == path; });
    if (it == cache.end()) {
        cache.emplace_front();
        cache.front().path = path;
        if (cache.size() > kCachedProfiles) cache.pop_back();
    } else {
        cache.splice(cache.begin(), cache, it);
    }
    CachedProfile& c = cache.front();
    using State = win32standin::FileSnapshot::State;
    const State state = c.file.refresh(path, kMaxProfileBytes);
    if (state == State::Missing && access == Access::Read) SetLastError(ERROR_FILE_NOT_FOUND);
    if (state == State::Unchanged) return {c, &c.profile};
    c.profile = state == State::Changed ? parse(c.file.bytes()) : Profile{};
    if (state == State::TooLarge) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return {c, nullptr};
    }
    if (state == State::Unreadable) {
        SetLastError(ERROR_ACCESS_DENIED);
        if (access == Access::Write) return {c, nullptr};
    }
    return {c, &c.profile};
}

// Writes the whole file in its encoding, in place as Windows does.
BOOL save(const std::string& path, CachedProfile& c) {
    Profile& p = c.profile;
    indexSections(p);
    const std::string bytes = serialize(p);
    const long long started = win32standin::FileSnapshot::now();
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) {
        win32standin::setLastErrorFromErrno(errno);
        c.file.forget();
        return FALSE;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    ok = std::fflush(fp) == 0 && ok;
    ok = std::fclose(fp) == 0 && ok;
    // Whatever reached the file, the next call reads it again.
    if (ok)
        c.file.wrote(path, bytes, started);
    else
        c.file.forget();
    return ok ? TRUE : FALSE;
}

// Names are asked for without the blanks around them, as Windows does.
const Section* findSection(const Profile& p, const std::wstring& name) {
    const std::wstring wanted = trim(name);
    for (const Section& s : p.sections)
        if (sameName(s.name, wanted)) return &s;
    return nullptr;
}

// The file a profile name means: a bare name is a file of the Windows folder, which
// the stand-in has not (empty).
std::string profilePath(LPCWSTR fileName) {
    if (!fileName || !std::wcspbrk(fileName, L"\\/")) return std::string();
    return win32standin::nativePath(fileName);
}

DWORD copyOut(const std::wstring& text, LPWSTR out, DWORD size) {
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
    out[n] = L'\0';
    return static_cast<DWORD>(n);
}

// Names each ended by a zero, the list by a second zero. When they do not fit,
// the list is cut and still ends with two zeros; the result is then size - 2.
DWORD copyList(const std::vector<std::wstring>& names, LPWSTR out, DWORD size) {
    if (size == 1) {
        out[0] = L'\0';
        return 0;
    }
    std::wstring all;
    for (const std::wstring& n : names) {
        all += n;
        all += L'\0';
    }
    if (all.size() + 1 <= size) {
        std::copy(all.begin(), all.end(), out);
        out[all.size()] = L'\0';
        if (all.empty()) out[1] = L'\0';
        return static_cast<DWORD>(all.size());
    }
    std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size - 2), out);
    out[size - 2] = L'\0';
    out[size - 1] = L'\0';
    return size - 2;
}

std::wstring unquote(const std::wstring& v) {
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
    if (!lpReturnedString || nSize == 0) return 0;
    std::lock_guard<std::mutex> lock(profileMutex);
    static const Profile empty;
    const std::string path = profilePath(lpFileName);
    const Profile* found = path.empty() ? nullptr : open(path, Access::Read).profile;
    if (path.empty()) SetLastError(ERROR_FILE_NOT_FOUND);
    const Profile& p = found ? *found : empty;
    if (!lpAppName) {
        std::vector<std::wstring> names;
        for (const Section& s : p.sections) names.push_back(s.name);
        return copyList(names, lpReturnedString, nSize);
    }
    const Section* section = findSection(p, lpAppName);
    std::wstring k, v;
    bool hasValue = false;
    if (!lpKeyName) {
        // The list leaves out what reads as absent and the keys that begin with ";".
        std::vector<std::wstring> keys;
        if (section)
            for (size_t i = section->header + 1; i < section->end; ++i)
                if (keyLine(p.lines[i].text, k, v, &hasValue) && hasValue && k[0] != L';') keys.push_back(k);
        return copyList(keys, lpReturnedString, nSize);
    }
    const std::wstring key = trim(lpKeyName);
    if (section)
        for (size_t i = section->header + 1; i < section->end; ++i)
            if (keyLine(p.lines[i].text, k, v, &hasValue) && hasValue && sameName(k, key))
                return copyOut(unquote(v), lpReturnedString, nSize);
    std::wstring def = lpDefault ? lpDefault : L"";
    while (!def.empty() && def.back() == L' ') def.pop_back();
    return copyOut(def, lpReturnedString, nSize);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
    if (!lpAppName || !lpFileName) return FALSE;
    std::lock_guard<std::mutex> lock(profileMutex);
    const std::string path = profilePath(lpFileName);
    if (path.empty()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const Opened opened = open(path, Access::Write);
    Profile* p = opened.profile;
    if (!p) return FALSE;
    auto at = [p](size_t i) { return p->lines.begin() + static_cast<std::ptrdiff_t>(i); };
    const Section* section = findSection(*p, lpAppName);
    if (!lpKeyName) {
        if (!section) return TRUE;
        p->lines.erase(at(section->header), at(section->end));
        return save(path, opened.cached);
    }
    const std::wstring entry = std::wstring(lpKeyName) + L"=" + (lpString ? lpString : L"");
    if (!section) {
        if (!lpString) return TRUE;
        p->lines.push_back({L"[" + std::wstring(lpAppName) + L"]", {}});
        p->lines.push_back({entry, {}});
        return save(path, opened.cached);
    }
    std::wstring k, v;
    for (size_t i = section->header + 1; i < section->end; ++i) {
        if (keyLine(p->lines[i].text, k, v) && sameName(k, lpKeyName)) {
            // The key keeps the spelling it has in the file.
            if (lpString)
                p->lines[i] = {k + L"=" + lpString, {}};
            else
                p->lines.erase(at(i));
            return save(path, opened.cached);
        }
    }
    if (!lpString) return TRUE;
    // After the section's last non-empty line.
    size_t end = section->end;
    while (end > section->header + 1 && trim(p->lines[end - 1].text).empty()) --end;
    p->lines.insert(at(end), {entry, {}});
    return save(path, opened.cached);
}
