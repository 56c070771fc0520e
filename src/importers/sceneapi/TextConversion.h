#pragma once
// Text conversions between the library's 8-bit (UTF-8) text and wide text.

#include <string>

namespace orv {

// UTF-8 to UTF-16 units in wide characters, as the wide file functions take them.
// Malformed sequences become U+FFFD.
std::wstring utf8ToWide(const std::string& text);

}  // namespace orv
