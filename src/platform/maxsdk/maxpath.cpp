/*
 * Resolves, folds and tests host path strings, and hands INI reads and writes to the system. A
 * relative path is joined to the current scene's project folder, or to the process's working
 * folder when that is empty, and the result is folded as text without touching the disk. Existence
 * is a separate question, and there a file system error counts as not existing.
 */
#include "maxpath.h"

#include "scene.h"

#include <windows.h>

#include <cwctype>
#include <filesystem>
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
  // The error_code overload reports failure instead of throwing; the caller then gets an empty
  // base and the path stays relative.
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? std::wstring() : standin::fromUtf8(standin::utf8Text(cwd));
}

// Folds "." and ".." parts; the path keeps its kind of separator.
std::wstring fold(const std::wstring& p) {
  // Mixed separators become forward slashes: C:\proj joined with ..\tex\a.png is
  // C:\proj/..\tex\a.png and folds to C:/tex/a.png.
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
      // A leading ".." survives only in a relative path, so ../../a stays whole while C:/../a
      // becomes C:/a.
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
  // The last part has no separator after it to trigger the flush.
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
  // An empty base adds no separator, which would turn a.png into the rooted /a.png.
  std::wstring joined = base.empty() || isSep(base.back()) ? base + path_.str() : base + L"/" + path_.str();
  return Path(fold(joined).c_str());
}

bool Path::Exists() const {
  std::error_code ec;
  return !path_.isNull() && fs::exists(standin::fileSystemPath(path_.data()), ec);
}

Path& Path::Append(const Path& leaf) {
  // Returning early also keeps the index below from reaching before the start of an empty string.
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

// Private-profile files: the system's own functions do the work, in the file's encoding.

DWORD GetPrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* defaultValue,
                               MCHAR* returned, DWORD size, const MCHAR* fileName) {
  // Without the leading :: the name would find this very function and recurse endlessly.
  return ::GetPrivateProfileStringW(section, key, defaultValue, returned, size, fileName);
}

BOOL WritePrivateProfileStringW(const MCHAR* section, const MCHAR* key, const MCHAR* value,
                                const MCHAR* fileName) {
  return ::WritePrivateProfileStringW(section, key, value, fileName);
}

}  // namespace Util
}  // namespace MaxSDK
