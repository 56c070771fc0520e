#include "LightFileFactory.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <io.h>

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

}  // namespace

LightFileFactory::LightFileFactory(std::string path) {
    if (path == "-") {
        stream_ = openStandardOutput();
    } else {
        const std::wstring widePath = utf8ToWide(path);
        stream_ = _wfopen(widePath.c_str(), L"wb+");
    }
    if (!stream_) {
        std::perror("opening file");
        throw std::runtime_error("could not open file: \"" + path + "\"");
    }
    writer_ = new orvScene_api_file(stream_, true);
}

LightFileFactory::~LightFileFactory() {
    if (!finish()) std::perror("closing file");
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

bool LightFileFactory::finish() {
    delete writer_;
    writer_ = nullptr;
    if (!stream_) return true;
    // A write that failed or came up short leaves the stream's error flag set; the
    // final flush inside fclose reports the rest (a full disk, say).
    const bool written = std::ferror(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return written && closed;
}

void LightFileFactory::close() {
    if (!finish()) {
        std::perror("closing file");
        throw std::runtime_error("could not close file");
    }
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
