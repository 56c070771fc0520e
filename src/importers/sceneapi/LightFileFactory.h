#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "LightFactory.h"

class orvScene_api_file;

namespace orv {

// A scene package file, or standard output for the path "-".
class LightFileFactory : public LightFactory {
public:
    // path is UTF-8. Throws std::runtime_error("could not open file: \"<path>\": <reason>").
    //
    // With replaceWhole the scene goes to a temporary file beside path, and close()
    // puts it in path's place only once it is written whole: until then an earlier
    // file of that name stays as it was, and a factory deleted without close() (a
    // cancelled or failed export) removes the temporary again. Paths that are no plain
    // file (standard output, devices) are always written in place.
    explicit LightFileFactory(std::string path, bool replaceWhole = false);
    ~LightFileFactory() override;

    orvScene_api* open() override;
    void writeHeader(orvSceneapi_oo& frontEnd) override;
    // Throws std::runtime_error("could not close \"<path>\": <reason>") when the scene
    // did not reach the file whole, and "could not replace \"<path>\": <reason>" when
    // the finished temporary cannot take the file's place.
    void close() override;

    void print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    // Deletes the writer and closes the stream; 0, or the reason why bytes were lost.
    int finish();
    void discardTemporary();

    orvScene_api_file* writer_ = nullptr;
    FILE* stream_ = nullptr;
    uint32_t sceneId_ = 0;
    std::string path_;
    // The file written until close() renames it to path; empty when writing in place.
    std::wstring temporary_;
};

}  // namespace orv
