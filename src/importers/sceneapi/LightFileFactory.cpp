#include "LightFileFactory.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "FileReplacement.h"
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

LightFileFactory::LightFileFactory(std::string path, bool replaceWhole) : path_(path) {
    int error = 0;
    if (path == "-") {
        stream_ = openStandardOutput();
        error = errno;
    } else if (replaceWhole) {
        try {
            replacement_ = std::make_unique<FileReplacement>(utf8ToWide(path));
            stream_ = replacement_->takeStream();
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "opening file: %s\n", e.what());
            throw std::runtime_error("could not open file: \"" + path + "\": " + e.what());
        }
    } else {
        stream_ = _wfopen(utf8ToWide(path).c_str(), L"wb+");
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
        replacement_.reset();
        throw;
    }
}

LightFileFactory::~LightFileFactory() {
    if (replacement_) {
        // Never closed: the export did not end whole, so the earlier file stays (the
        // replacement removes its temporary).
        delete writer_;
        if (stream_) std::fclose(stream_);
        return;
    }
    if (const int error = finish()) {
        errno = error;
        std::perror("closing file");
    }
}

bool LightFileFactory::overwritesEarlier() const {
    return overwritten_ || (replacement_ && replacement_->overwritesEarlier());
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
        if (replacement_ && !replacement_->inPlace()) replacement_.reset();
        throw std::runtime_error("could not close \"" + path_ + "\": " + std::strerror(error));
    }
    if (!replacement_) return;
    std::unique_ptr<FileReplacement> replacement = std::move(replacement_);
    try {
        replacement->commit(&overwritten_);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("could not replace \"" + path_ + "\": " + e.what());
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
