#pragma once
// Private helpers of the Win32 stand-in.
#include <string>

#include <win32_standin.h>

namespace win32standin {

// UTF-8 path with backslashes turned into slashes.
std::string nativePath(const wchar_t* path);
std::string nativePath(const char* path);
void setLastErrorFromErrno(int error);
// Strict UTF-8: each maximal part of a malformed sequence becomes U+FFFD and sets
// *malformed when given.
std::u32string decodeUtf8(const char* bytes, size_t size, bool* malformed);

}  // namespace win32standin
