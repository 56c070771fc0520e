#pragma once
// Private helpers of the Win32 stand-in.
#include <string>

#include <win32_standin.h>

namespace win32standin {

// UTF-8 path with backslashes turned into slashes.
std::string nativePath(const wchar_t* path);
std::string nativePath(const char* path);
void setLastErrorFromErrno(int error);
// Marks an open file as shared for reading and writing but not for deleting, as the
// Windows C runtime opens files.
void holdOpenFile(int fd);
// True when another open of the file holds it so.
bool heldOpen(const std::string& path);
// UTF-8 of wide text as WideCharToMultiByte writes it; *malformed, when given, tells
// whether a lone surrogate or a value beyond U+10FFFF became U+FFFD.
std::string encodeUtf8(const wchar_t* text, size_t size, bool* malformed);
// Strict UTF-8 as MultiByteToWideChar decodes it: each malformed part becomes U+FFFD
// and sets *malformed when given.
std::u32string decodeUtf8(const char* bytes, size_t size, bool* malformed);

// What tells one state of a file from another: the file itself, its size and its time.
struct FileStamp {
    bool exists = false;  // a regular file
    unsigned long long device = 0, inode = 0;
    long long size = 0, modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// The bytes of a file as last read and the state they were read in, so that a reader
// parses a file again only after it changed.
class FileSnapshot {
public:
    enum class State { Unchanged, Changed, Missing, TooLarge, Unreadable };
    // Looks at the file: Unchanged when it still holds bytes(), Changed with its new
    // bytes in bytes(). Missing (no regular file), TooLarge (more than maxBytes) and
    // Unreadable leave bytes() empty.
    State refresh(const std::string& path, size_t maxBytes);
    const std::string& bytes() const { return bytes_; }
    // Takes note of the bytes just written to path; startedNs is now() from before the write.
    void wrote(const std::string& path, std::string bytes, long long startedNs);
    void forget();
    // The clock the system stamps files with.
    static long long now();

private:
    std::string path_;
    bool seen_ = false;
    FileStamp stamp_;
    long long readAtNs_ = 0;
    std::string bytes_;
};

}  // namespace win32standin
