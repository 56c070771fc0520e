#pragma once
// Text conversions between the library's 8-bit (UTF-8) text and wide text.

#include <string>

namespace orv {

// UTF-8 to UTF-16 units in wide characters, as the wide file functions take them.
// Malformed sequences become U+FFFD.
std::wstring utf8ToWide(const std::string& text);

// Wide text (UTF-16 units, or whole code points where wchar_t holds them) to UTF-8.
// A lone surrogate becomes U+FFFD.
std::string wideToUtf8(const std::wstring& text);

// 8-bit text made valid UTF-8: well-formed sequences stay, every other byte is taken as
// the Latin-1 character of that code (the low byte of a narrowed host name).
std::string utf8OrLatin1(const std::string& text);

}  // namespace orv
