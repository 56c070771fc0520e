#pragma once
// What the Win32 stand-in offers beyond the Windows names: its configuration and
// the checks that tests make on it.

#include <cstddef>
#include <string>
#include <string_view>

namespace win32standin {

// Environment variable naming the folder of the registry files.
inline constexpr const char* kRegistryDirVariable = "VXP_REGISTRY_DIR";

// UTF-8 of wide text and back (one code point per wchar_t), with the encoder of
// WideCharToMultiByte and the decoder of MultiByteToWideChar: malformed text becomes U+FFFD.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);
// Text of UTF-16LE bytes (surrogate pairs joined, a lone surrogate kept as its unit,
// an odd last byte dropped) and the UTF-16LE bytes of text.
std::wstring fromUtf16Le(std::string_view bytes);
void appendUtf16Le(std::string& out, std::wstring_view text);

// Registry keys opened and not yet closed, in this process.
size_t openKeyCount();

}  // namespace win32standin
