#pragma once
// What the Win32 stand-in offers beyond the Windows names: its configuration and
// the checks that tests make on it.

#include <cstddef>
#include <string>

namespace win32standin {

// Environment variable naming the folder of the registry files.
inline constexpr const char* kRegistryDirVariable = "VXP_REGISTRY_DIR";

// UTF-8 of wide text (UTF-16 surrogate pairs are joined) and back (one code point
// per wchar_t), with the decoder of MultiByteToWideChar: malformed input becomes U+FFFD.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

// Registry keys opened and not yet closed, in this process.
size_t openKeyCount();

}  // namespace win32standin
