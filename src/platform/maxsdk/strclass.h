// Host text classes: WStr (wide, the host's MSTR/TSTR) and CStr (narrow).
// The narrow multibyte form of the host is UTF-8 here.
#pragma once

#include "maxtypes.h"

#include <filesystem>
#include <string>

class CStr {
public:
  CStr() = default;
  CStr(const char* s) : s_(s ? s : "") {}
  CStr(std::string s) : s_(std::move(s)) {}

  const char* data() const { return s_.c_str(); }
  operator const char*() const { return s_.c_str(); }
  int Length() const { return static_cast<int>(s_.size()); }
  int length() const { return Length(); }
  bool isNull() const { return s_.empty(); }
  const std::string& str() const { return s_; }
  bool operator==(const CStr& o) const { return s_ == o.s_; }
  bool operator<(const CStr& o) const { return s_ < o.s_; }

private:
  std::string s_;
};

class WStr {
public:
  WStr() = default;
  WStr(const wchar_t* s) : s_(s ? s : L"") {}
  WStr(std::wstring s) : s_(std::move(s)) {}
  // Narrow text is read as UTF-8.
  explicit WStr(const char* s) : s_(FromUTF8(s).s_) {}

  const wchar_t* data() const { return s_.c_str(); }
  operator const wchar_t*() const { return s_.c_str(); }
  int Length() const { return static_cast<int>(s_.size()); }
  int length() const { return Length(); }
  bool isNull() const { return s_.empty(); }
  void Resize(int n) { s_.resize(n > 0 ? static_cast<std::size_t>(n) : 0); }
  wchar_t& operator[](int i) { return s_[static_cast<std::size_t>(i)]; }
  wchar_t operator[](int i) const { return s_[static_cast<std::size_t>(i)]; }
  const std::wstring& str() const { return s_; }

  WStr& operator=(const wchar_t* s) { s_ = s ? s : L""; return *this; }
  WStr& operator+=(const WStr& o) { s_ += o.s_; return *this; }
  WStr& operator+=(const wchar_t* o) { s_ += o ? o : L""; return *this; }
  WStr& Append(const WStr& o) { return *this += o; }
  WStr operator+(const WStr& o) const { WStr r(*this); r += o; return r; }
  WStr operator+(const wchar_t* o) const { WStr r(*this); r += o; return r; }
  bool operator==(const WStr& o) const { return s_ == o.s_; }
  bool operator==(const wchar_t* o) const { return s_ == (o ? o : L""); }
  bool operator!=(const WStr& o) const { return s_ != o.s_; }
  bool operator<(const WStr& o) const { return s_ < o.s_; }

  WStr Substr(int start, int count) const;
  int first(wchar_t c) const;
  int last(wchar_t c) const;
  WStr& toUpper();
  WStr& toLower();

  bool EndsWith(const WStr& suffix, bool caseSensitive = true) const;
  bool StartsWith(const WStr& prefix, bool caseSensitive = true) const;

  // The host's narrow multibyte form (UTF-8 here).
  CStr ToCStr() const;
  CStr ToMCHAR_ANSI() const { return ToCStr(); }
  CStr ToUTF8() const { return ToCStr(); }
  static WStr FromUTF8(const char* s);
  static WStr FromCStr(const char* s) { return FromUTF8(s); }

  int printf(const wchar_t* format, ...);

private:
  std::wstring s_;
};

typedef WStr MSTR;
typedef WStr TSTR;

// UTF-8 conversions shared by the stand-in's file functions.
namespace standin {
std::string toUtf8(const wchar_t* s);
std::string toUtf8(const std::wstring& s);
std::wstring fromUtf8(const std::string& s);
// A host path in the form this machine opens: UTF-8, backslashes as slashes.
std::string toFileSystemPath(const wchar_t* path);
// A path as the file system takes it, of UTF-8 text or of a host path. On Windows it
// is built of wide text: a narrow one would be read in the ANSI code page.
std::filesystem::path fileSystemPath(const std::string& utf8);
std::filesystem::path fileSystemPath(const wchar_t* hostPath);
// The UTF-8 text of a path.
std::string utf8Text(const std::filesystem::path& path);
}  // namespace standin
