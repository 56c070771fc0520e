#include "FileReplacement.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "TextConversion.h"

namespace orv {

namespace {

// Slots for temporaries of one target: more exports of one file at once than this
// are refused.
constexpr int kSlots = 8;

std::runtime_error failure(int error) { return std::runtime_error(std::strerror(error)); }

// The reason of the Windows call that failed last.
std::string lastErrorText(DWORD code) {
#ifdef _WIN32
    char text[512] = {};
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    std::string reason(text, n);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(code) : reason;
#else
    // The stand-in's file calls keep the C library's reason.
    (void)code;
    return std::strerror(errno);
#endif
}

std::filesystem::path fileSystemPath(std::wstring path) {
#ifdef _WIN32
    return std::filesystem::path(path);
#else
    // Backslashes separate folders, as in the stand-in's file calls.
    for (wchar_t& c : path)
        if (c == L'\\') c = L'/';
    return std::filesystem::path(wideToUtf8(path));
#endif
}

std::wstring wideName(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    return utf8ToWide(path.string());
#endif
}

// The full name, which some file calls of Windows need (Wine's refuse relative ones).
std::wstring fullName(const std::wstring& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(fileSystemPath(path), ec);
    return ec ? path : wideName(full);
}

// The file a chain of symbolic links ends in; the path itself when it is no link.
std::wstring pastLinks(const std::wstring& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fileSystemPath(target);
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return target;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return wideName(path.lexically_normal());
}

bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\' || c == L':'; }

// A short name of the target's folder that only this target's temporaries take: a
// hash of its name (case folded, as Windows compares names) and the slot. The
// extension stays, for writers that choose their format by it; the earlier file's
// backup during the replacement ends in ".bak".
std::wstring temporaryName(const std::wstring& target, int slot, bool backup = false) {
    size_t leafStart = target.size();
    while (leafStart > 0 && !isSeparator(target[leafStart - 1])) --leafStart;
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = leafStart; i < target.size(); ++i) {
        wchar_t c = target[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        hash = (hash ^ static_cast<uint32_t>(c)) * 1099511628211ull;
    }
    std::wstring extension = L".tmp";
    const size_t dot = target.rfind(L'.');
    if (dot != std::wstring::npos && dot > leafStart && target.size() - dot <= 8) {
        bool plain = target.size() - dot > 1;
        for (size_t i = dot + 1; i < target.size(); ++i)
            plain = plain && ((target[i] >= L'a' && target[i] <= L'z') || (target[i] >= L'A' && target[i] <= L'Z') ||
                              (target[i] >= L'0' && target[i] <= L'9'));
        if (plain) extension = target.substr(dot);
    }
    if (backup) extension = L".bak";
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring name = target.substr(0, leafStart) + L"~vxp";
    for (int shift = 44; shift >= 0; shift -= 4) name += digits[(hash >> shift) & 0xF];
    return name + L"-" + std::to_wstring(slot) + extension;
}

}  // namespace

FileReplacement::FileReplacement(const std::wstring& target) : target_(pastLinks(target)) {
    struct _stat status {};
    const bool exists = _wstat(target_.c_str(), &status) == 0;
    const bool plainFile = exists && (status.st_mode & _S_IFMT) == _S_IFREG;
    existed_ = plainFile;
    if (plainFile) {
        // Refused as writing in place would refuse it: a read-only file, or one this
        // process may not write.
        if ((status.st_mode & _S_IWRITE) == 0) throw failure(EACCES);
        if (FILE* probe = _wfopen(target_.c_str(), L"r+b"))
            std::fclose(probe);
        else if (errno == EACCES || errno == EPERM)
            throw failure(errno);
    }
    if (!exists || plainFile) {
        // Leftovers of writers that were killed; a live writer's temporary is open
        // and refuses to go.
        // A backup is left over only while its target is missing: it then holds the
        // earlier file, and stays.
        for (int slot = 0; slot < kSlots; ++slot) {
            DeleteFileW(temporaryName(target_, slot).c_str());
            if (exists) DeleteFileW(temporaryName(target_, slot, true).c_str());
        }
        bool refused = false;
        for (int slot = 0; slot < kSlots && !stream_ && !refused; ++slot) {
            // Named before the file is made: nothing may fail once it is open.
            writing_ = temporaryName(target_, slot);
            backup_ = temporaryName(target_, slot, true);
            const int fd = _wopen(writing_.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
            if (fd < 0) {
                const int error = errno;
                writing_.clear();
                if (error == EEXIST) continue;
                // A folder that takes no new file may still let its files be rewritten.
                refused = error == EACCES || error == EPERM;
                if (refused) break;
                throw failure(error);
            }
            stream_ = _fdopen(fd, "wb+");
            if (!stream_) {
                const int error = errno;
                _close(fd);
                discard();
                throw failure(error);
            }
        }
        // Every slot taken by a live writer of the same file.
        if (!stream_ && !refused) throw failure(EEXIST);
    }
    if (!stream_) {
        writing_ = target_;
        stream_ = _wfopen(target_.c_str(), L"wb+");
        if (!stream_) {
            const int error = errno;
            writing_.clear();
            throw failure(error);
        }
    }
}

FileReplacement::~FileReplacement() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    try {
        discard();
    } catch (...) {
        // Out of memory for the name: the next writer of the target removes it.
    }
}

FILE* FileReplacement::takeStream() {
    FILE* stream = stream_;
    stream_ = nullptr;
    return stream;
}

void FileReplacement::releaseStream() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!inPlace() && !writing_.empty() && !claim_) claim_ = _wfopen(writing_.c_str(), L"rb");
}

void FileReplacement::discard() {
    if (claim_) std::fclose(claim_);
    claim_ = nullptr;
    if (!inPlace() && !writing_.empty()) DeleteFileW(writing_.c_str());
    writing_.clear();
}

void FileReplacement::commit(bool* overwritten) {
    if (overwritten) *overwritten = false;
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (claim_) std::fclose(claim_);
    claim_ = nullptr;
    if (inPlace() || writing_.empty()) return;
    const std::wstring temporary = writing_;
    struct _stat status {};
    const auto isFile = [&] { return _wstat(target_.c_str(), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG; };
    // Replacing keeps the earlier file's permissions, owner and group. The backup is
    // named by us: without one Wine leaves a file of its own behind when it fails.
    const bool replacing = isFile();
    DeleteFileW(backup_.c_str());
    BOOL moved = replacing ? ReplaceFileW(fullName(target_).c_str(), fullName(temporary).c_str(),
                                          fullName(backup_).c_str(),
                                          REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)
                           : MoveFileExW(temporary.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
    // Windows may fail half-way, with the earlier file moved to the backup: the new
    // file takes the place all the same.
    if (!moved && replacing && !isFile())
        moved = MoveFileExW(temporary.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (moved) {
        if (replacing) DeleteFileW(backup_.c_str());
        writing_.clear();
        return;
    }
    const DWORD code = GetLastError();
    const std::string reason = lastErrorText(code);
    const bool heldOpen = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                          code == ERROR_UNABLE_TO_REMOVE_REPLACED;
    if (!heldOpen || !isFile() || (status.st_mode & _S_IWRITE) == 0) {
        discard();
        throw std::runtime_error(reason);
    }
    // Another program holds the file open, sharing reading and writing but not its
    // place (a viewer, the renderer that loaded it): its bytes can still be rewritten.
    FILE* from = _wfopen(temporary.c_str(), L"rb");
    FILE* to = from ? _wfopen(target_.c_str(), L"wb") : nullptr;
    if (!to) {
        if (from) std::fclose(from);
        discard();
        throw std::runtime_error(reason);
    }
    int error = 0;
    char buffer[1 << 16];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, from);
        if (n > 0 && std::fwrite(buffer, 1, n, to) != n) {
            error = errno ? errno : EIO;
            break;
        }
        if (n < sizeof buffer) {
            if (std::ferror(from)) error = errno ? errno : EIO;
            break;
        }
    }
    if (std::fflush(to) != 0 && error == 0) error = errno;
    if (std::fclose(to) != 0 && error == 0) error = errno;
    std::fclose(from);
    discard();
    if (error != 0) {
        if (overwritten) *overwritten = true;
        throw failure(error);
    }
}

}  // namespace orv
