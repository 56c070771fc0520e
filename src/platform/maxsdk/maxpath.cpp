#include "maxpath.h"

#include "scene.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace MaxSDK {
namespace Util {

bool Path::IsAbsolute() const {
  const std::wstring& p = path_.str();
  if (p.empty()) return false;
  if (p[0] == L'/' || p[0] == L'\\') return true;
  return p.size() >= 2 && std::iswalpha(static_cast<wint_t>(p[0])) && p[1] == L':';
}

namespace {
bool isSep(wchar_t c) { return c == L'/' || c == L'\\'; }

std::wstring workingFolder() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::wstring() : standin::fromUtf8(cwd.string());
}

// Folds "." and ".." parts; the path keeps its kind of separator.
std::wstring fold(const std::wstring& p) {
  wchar_t sep = p.find(L'\\') != std::wstring::npos && p.find(L'/') == std::wstring::npos ? L'\\' : L'/';
  std::wstring prefix;
  std::size_t i = 0;
  if (p.size() >= 2 && p[1] == L':') { prefix = p.substr(0, 2); i = 2; }
  bool rooted = i < p.size() && isSep(p[i]);
  if (rooted) {
    // Keep a UNC server prefix (two separators) as it is.
    if (i + 1 < p.size() && isSep(p[i + 1]) && prefix.empty()) { prefix = std::wstring(2, sep); i += 2; rooted = false; }
    else { prefix += sep; ++i; }
  }
  std::vector<std::wstring> parts;
  std::wstring part;
  auto flush = [&] {
    if (part.empty() || part == L".") {
    } else if (part == L"..") {
      if (!parts.empty() && parts.back() != L"..") parts.pop_back();
      else if (!rooted && prefix.empty()) parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    part.clear();
  };
  for (; i < p.size(); ++i) {
    if (isSep(p[i])) flush();
    else part += p[i];
  }
  flush();
  std::wstring out = prefix;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k) out += sep;
    out += parts[k];
  }
  return out;
}
}  // namespace

Path Path::GetResolvedAbsolutePath() const {
  if (path_.isNull()) return Path();
  if (IsAbsolute()) return Path(fold(path_.str()).c_str());
  std::wstring base = standin::Scene::current()->projectFolder();
  if (base.empty()) base = workingFolder();
  std::wstring joined = base.empty() || isSep(base.back()) ? base + path_.str() : base + L"/" + path_.str();
  return Path(fold(joined).c_str());
}

bool Path::Exists() const {
  std::error_code ec;
  return !path_.isNull() && fs::exists(fs::path(standin::toFileSystemPath(path_.data())), ec);
}

Path& Path::Append(const Path& leaf) {
  if (path_.isNull()) { path_ = leaf.path_; return *this; }
  if (!isSep(path_[path_.Length() - 1])) path_ += L"\\";
  path_ += leaf.path_;
  return *this;
}

MSTR Path::GetFileName() const {
  const std::wstring& p = path_.str();
  auto at = p.find_last_of(L"/\\");
  return at == std::wstring::npos ? path_ : MSTR(p.substr(at + 1));
}

// Private-profile files.

namespace {

std::wstring trim(const std::wstring& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == L' ' || s[a] == L'\t')) ++a;
  while (b > a && (s[b - 1] == L' ' || s[b - 1] == L'\t' || s[b - 1] == L'\r')) --b;
  return s.substr(a, b - a);
}

bool sameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// A line as read, with its bytes: a line that is not changed is written back as it
// was, whatever the decoder made of it.
struct ProfileLine {
  std::wstring text;
  std::optional<std::string> bytes;
  ProfileLine(std::wstring t, std::optional<std::string> b = std::nullopt) : text(std::move(t)), bytes(std::move(b)) {}
};

struct ProfileFile {
  std::vector<ProfileLine> lines;
  bool bom = false;
  bool exists = false;
};

ProfileFile readProfile(const MCHAR* fileName) {
  ProfileFile f;
  // Only plain files hold profiles (a device such as /dev/zero would never end).
  std::string path = standin::toFileSystemPath(fileName);
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(path), ec)) return f;
  std::ifstream in(path, std::ios::binary);
  if (!in) return f;
  f.exists = true;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
    f.bom = true;
    bytes.erase(0, 3);
  }
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    f.lines.emplace_back(standin::fromUtf8(line), line);
    start = end + 1;
  }
  return f;
}

bool writeProfile(const ProfileFile& f, const MCHAR* fileName) {
  std::string out = f.bom ? "\xEF\xBB\xBF" : "";
  for (const ProfileLine& line : f.lines) out += (line.bytes ? *line.bytes : standin::toUtf8(line.text)) + "\r\n";
  FILE* fp = std::fopen(standin::toFileSystemPath(fileName).c_str(), "wb");
  if (!fp) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), fp) == out.size();
  ok = std::fflush(fp) == 0 && ok;
  ok = std::fclose(fp) == 0 && ok;
  return ok;
}

// The name in a "[name]" line, or nothing.
bool sectionName(const std::wstring& line, std::wstring& name) {
  std::wstring t = trim(line);
  if (t.size() < 2 || t[0] != L'[') return false;
  auto close = t.find(L']');
  if (close == std::wstring::npos) return false;
  name = trim(t.substr(1, close - 1));
  return true;
}

bool keyLine(const std::wstring& line, std::wstring& key, std::wstring& value) {
  std::wstring t = trim(line);
  if (t.empty() || t[0] == L';' || t[0] == L'[') return false;
  auto eq = t.find(L'=');
  if (eq == std::wstring::npos) {
    key = t;
    value.clear();
  } else {
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
  }
  return true;
}

// Line range [first, end) of the first section of that name; first is the header line.
bool findSection(const ProfileFile& f, const std::wstring& section, std::size_t& first, std::size_t& end) {
  std::wstring name;
  for (std::size_t i = 0; i < f.lines.size(); ++i) {
    if (sectionName(f.lines[i].text, name) && sameName(name, section)) {
      first = i;
      end = i + 1;
      while (end < f.lines.size() && !sectionName(f.lines[end].text, name)) ++end;
      return true;
    }
  }
  return false;
}

DWORD copyOut(const std::wstring& text, MCHAR* out, DWORD size) {
  if (!out || size == 0) return 0;
  std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = L'\0';
  return static_cast<DWORD>(n);
}

// Names each ended by a zero, the list by a second zero. When they do not fit,
// the list is cut and still ends with two zeros; the result is then size - 2.
DWORD copyList(const std::vector<std::wstring>& names, MCHAR* out, DWORD size) {
  if (!out || size == 0) return 0;
  if (size == 1) { out[0] = L'\0'; return 0; }
  std::wstring all;
  for (const std::wstring& n : names) { all += n; all += L'\0'; }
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

DWORD GetPrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* defaultValue,
                               MCHAR* returned, DWORD size, const MCHAR* fileName) {
  if (!returned || size == 0) return 0;
  ProfileFile f = fileName ? readProfile(fileName) : ProfileFile();
  if (!section) {
    std::vector<std::wstring> names;
    std::wstring name;
    for (const ProfileLine& line : f.lines)
      if (sectionName(line.text, name)) names.push_back(name);
    return copyList(names, returned, size);
  }
  std::size_t first = 0, end = 0;
  bool found = findSection(f, section, first, end);
  if (!key) {
    std::vector<std::wstring> keys;
    std::wstring k, v;
    if (found)
      for (std::size_t i = first + 1; i < end; ++i)
        if (keyLine(f.lines[i].text, k, v)) keys.push_back(k);
    return copyList(keys, returned, size);
  }
  if (found) {
    std::wstring k, v;
    for (std::size_t i = first + 1; i < end; ++i)
      if (keyLine(f.lines[i].text, k, v) && sameName(k, key)) return copyOut(unquote(v), returned, size);
  }
  std::wstring def = defaultValue ? defaultValue : L"";
  while (!def.empty() && def.back() == L' ') def.pop_back();
  return copyOut(def, returned, size);
}

BOOL WritePrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* value,
                                const MCHAR* fileName) {
  if (!section || !fileName) return FALSE;
  ProfileFile f = readProfile(fileName);
  std::size_t first = 0, end = 0;
  bool found = findSection(f, section, first, end);
  if (!key) {
    if (!found) return TRUE;
    f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(first), f.lines.begin() + static_cast<std::ptrdiff_t>(end));
    return writeProfile(f, fileName) ? TRUE : FALSE;
  }
  std::wstring entry = std::wstring(key) + L"=" + (value ? value : L"");
  if (!found) {
    if (!value) return TRUE;
    f.lines.push_back(L"[" + std::wstring(section) + L"]");
    f.lines.push_back(entry);
    return writeProfile(f, fileName) ? TRUE : FALSE;
  }
  std::wstring k, v;
  for (std::size_t i = first + 1; i < end; ++i) {
    if (keyLine(f.lines[i].text, k, v) && sameName(k, key)) {
      // The key keeps the spelling it has in the file.
      if (value) f.lines[i] = ProfileLine(k + L"=" + value);
      else f.lines.erase(f.lines.begin() + static_cast<std::ptrdiff_t>(i));
      return writeProfile(f, fileName) ? TRUE : FALSE;
    }
  }
  if (!value) return TRUE;
  // After the section's last non-empty line.
  std::size_t at = end;
  while (at > first + 1 && trim(f.lines[at - 1].text).empty()) --at;
  f.lines.insert(f.lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
  return writeProfile(f, fileName) ? TRUE : FALSE;
}

}  // namespace Util
}  // namespace MaxSDK
