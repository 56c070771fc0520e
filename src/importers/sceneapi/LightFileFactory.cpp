#include "LightFileFactory.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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
#include "orvScene_api_file.h"

namespace orv {

namespace {

// Scrambles a scene id into the header's id line.
constexpr uint32_t kSceneIdScramble = 0x5bd1e995u;

// Opens standard output's duplicate for the scene and sends everything else the process
// prints to standard output to standard error instead.
FILE* openStandardOutput() {
    FILE* stream = nullptr;
    const int fd = _dup(_fileno(stdout));
    if (fd >= 0) stream = _fdopen(fd, "wb");
    if (!stream) return nullptr;
    std::fflush(stdout);
    if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) std::perror("duplicating stderr to stdout");
    if (_setmode(_fileno(stream), _O_BINARY) == -1) std::perror("setting binary mode on file");
    return stream;
}

// A path that does not exist yet, or names a plain file, can be replaced by a renamed
// temporary; anything else (a device, say) is written in place.
bool replaceable(const std::wstring& path) {
    struct _stat status {};
    return _wstat(path.c_str(), &status) != 0 || (status.st_mode & _S_IFMT) == _S_IFREG;
}

// The reason of the Windows call that failed last.
std::string lastErrorText() {
#ifdef _WIN32
    char text[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(),
                                   0, text, sizeof text, nullptr);
    std::string reason(text, n);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(GetLastError()) : reason;
#else
    // The stand-in's file calls keep the C library's reason.
    return std::strerror(errno);
#endif
}

}  // namespace

LightFileFactory::LightFileFactory(std::string path, bool replaceWhole) : path_(path) {
    int error = 0;
    if (path == "-") {
        stream_ = openStandardOutput();
        error = errno;
    } else {
        const std::wstring widePath = utf8ToWide(path);
        if (replaceWhole && replaceable(widePath)) {
            temporary_ = widePath + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
            stream_ = _wfopen(temporary_.c_str(), L"wb+");
            // A folder that takes no new file may still let its files be rewritten.
            if (!stream_) temporary_.clear();
        }
        if (!stream_) stream_ = _wfopen(widePath.c_str(), L"wb+");
        error = errno;
    }
    if (!stream_) {
        std::perror("opening file");
        throw std::runtime_error("could not open file: \"" + path + "\": " + std::strerror(error));
    }
    try {
        writer_ = new orvScene_api_file(stream_, true);
    } catch (...) {
        std::fclose(stream_);
        discardTemporary();
        throw;
    }
}

LightFileFactory::~LightFileFactory() {
    if (!temporary_.empty()) {
        // Never closed: the export did not end whole, so the earlier file stays.
        delete writer_;
        if (stream_) std::fclose(stream_);
        discardTemporary();
        return;
    }
    if (const int error = finish()) {
        errno = error;
        std::perror("closing file");
    }
}

void LightFileFactory::discardTemporary() {
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

orvScene_api* LightFileFactory::open() { return writer_; }

void LightFileFactory::writeHeader(orvSceneapi_oo&) {
    print("%s", "//---quenor:dal:7---\n");
    print("%s", "//---import:dal:1---\n");
    if (sceneId_ == 0)
        print("%s", "//---id:1---\n");
    else
        print("//---id:%d---\n", static_cast<int>(((sceneId_ + 1u) * kSceneIdScramble) & 0x7FFFFFFFu));
    print("%s", "// This is a Vistrel scene file\n\n");
}

int LightFileFactory::finish() {
    delete writer_;
    writer_ = nullptr;
    if (!stream_) return 0;
    // A write that failed or came up short leaves the stream's error flag set, and its
    // reason in errno as long as nothing failed since; the final flush reports the rest
    // (a full disk, say).
    const bool lost = std::ferror(stream_) != 0;
    int error = lost ? errno : 0;
    if (std::fflush(stream_) != 0) error = errno;
    if (std::fclose(stream_) != 0 && error == 0) error = errno;
    stream_ = nullptr;
    if (lost && error == 0) error = EIO;
    return error;
}

void LightFileFactory::close() {
    if (const int error = finish()) {
        errno = error;
        std::perror("closing file");
        discardTemporary();
        throw std::runtime_error("could not close \"" + path_ + "\": " + std::strerror(error));
    }
    if (temporary_.empty()) return;
    if (!MoveFileExW(temporary_.c_str(), utf8ToWide(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const std::string reason = lastErrorText();
        discardTemporary();
        throw std::runtime_error("could not replace \"" + path_ + "\": " + reason);
    }
    temporary_.clear();
}

void LightFileFactory::print(const char* format, ...) {
    if (!writer_) return;
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    // The finished text is data: a percent sign in it must not be read as a format.
    writer_->print("%s", text);
}

}  // namespace orv
