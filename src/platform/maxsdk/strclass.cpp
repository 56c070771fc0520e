#include "strclass.h"

#include <cstdarg>
#include <cwchar>
#include <cwctype>

#ifdef _WIN32
#include <windows.h>
#else
#include <win32_standin.h>
#endif

namespace standin {

std::string toUtf8(const wchar_t* s) { return s ? toUtf8(std::wstring(s)) : std::string(); }

#ifdef _WIN32
// Windows' own conversion.
std::string toUtf8(const std::wstring& s) {
  // The Windows call treats a length of 0 as an error, so empty text never reaches it.
  if (s.empty()) return std::string();
  const int size = static_cast<int>(s.size());
  // With no output buffer the call only returns the size needed. Passing an explicit length keeps
  // embedded zeros and adds no terminator.
  std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, s.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), size, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

std::wstring fromUtf8(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int size = static_cast<int>(s.size());
  std::wstring out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, s.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}
#else
// One conversion for all stand-ins: the Win32 one's.
std::string toUtf8(const std::wstring& s) { return win32standin::toUtf8(s); }

std::wstring fromUtf8(const std::string& s) { return win32standin::fromUtf8(s); }
#endif

std::string toFileSystemPath(const wchar_t* path) {
  std::string p = toUtf8(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::filesystem::path fileSystemPath(const std::string& utf8) {
#ifdef _WIN32
  return std::filesystem::path(fromUtf8(utf8));
#else
  return std::filesystem::path(utf8);
#endif
}

std::filesystem::path fileSystemPath(const wchar_t* hostPath) { return fileSystemPath(toFileSystemPath(hostPath)); }

std::string utf8Text(const std::filesystem::path& path) {
#ifdef _WIN32
  return toUtf8(path.wstring());
#else
  return path.string();
#endif
}

}  // namespace standin

WStr WStr::Substr(int start, int count) const {
  if (start < 0 || start >= Length() || count <= 0) return WStr();
  // A count past the end is clipped: "abc" with start 1 and count 10 gives "bc".
  return WStr(s_.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

int WStr::first(wchar_t c) const {
  auto p = s_.find(c);
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

int WStr::last(wchar_t c) const {
  auto p = s_.rfind(c);
  return p == std::wstring::npos ? -1 : static_cast<int>(p);
}

WStr& WStr::toUpper() {
  for (wchar_t& c : s_) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return *this;
}

WStr& WStr::toLower() {
  for (wchar_t& c : s_) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return *this;
}

namespace {
// Callers must ensure that at + b.size() stays within a, since nothing is checked here. An empty b
// matches.
bool sameText(const std::wstring& a, std::size_t at, const std::wstring& b, bool caseSensitive) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    wchar_t x = a[at + i], y = b[i];
    if (!caseSensitive) {
      x = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(x)));
      y = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(y)));
    }
    if (x != y) return false;
  }
  return true;
}
}  // namespace

bool WStr::EndsWith(const WStr& suffix, bool caseSensitive) const {
  // Keeps the unsigned subtraction below from wrapping; "scene.max" with ".max" compares from 9 -
  // 4 = 5.
  if (suffix.s_.size() > s_.size()) return false;
  return sameText(s_, s_.size() - suffix.s_.size(), suffix.s_, caseSensitive);
}

bool WStr::StartsWith(const WStr& prefix, bool caseSensitive) const {
  if (prefix.s_.size() > s_.size()) return false;
  return sameText(s_, 0, prefix.s_, caseSensitive);
}

CStr WStr::ToCStr() const { return CStr(standin::toUtf8(s_)); }

WStr WStr::FromUTF8(const char* s) { return WStr(standin::fromUtf8(s ? s : "")); }

// vswprintf reports no needed size when the buffer is too small, so the buffer doubles from 256
// until the text fits. A format that still fails at 2097152 characters leaves the string empty and
// returns -1. Arguments may point into this string, as it changes only after formatting.
int WStr::printf(const wchar_t* format, ...) {
  std::wstring buf(256, L'\0');
  for (;;) {
    va_list args;
    // Restarted on each pass because vswprintf uses up the argument list.
    va_start(args, format);
    int n = std::vswprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    if (n >= 0) { buf.resize(static_cast<std::size_t>(n)); s_ = buf; return n; }
    if (buf.size() > (1u << 20)) { s_.clear(); return -1; }
    buf.resize(buf.size() * 2);
  }
}
