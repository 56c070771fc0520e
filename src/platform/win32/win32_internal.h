#pragma once
// Private helpers of the Win32 stand-in.
#include <string>

namespace win32standin {

// UTF-8 of a wide text (wchar_t holds one code point) and back.
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);
// UTF-8 path with backslashes turned into slashes.
std::string nativePath(const wchar_t* path);
std::string nativePath(const char* path);
void setLastErrorFromErrno(int error);

}  // namespace win32standin
