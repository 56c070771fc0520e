#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "LightFactory.h"

class orvScene_api_file;

namespace orv {

class FileReplacement;

// A scene package file, or standard output for the path "-".
class LightFileFactory : public LightFactory {
public:
    // path is UTF-8. Throws std::runtime_error("could not open file: \"<path>\": <reason>").
    //
    // With replaceWhole the scene goes to a temporary file beside path (FileReplacement),
    // and close() puts it in path's place only once it is written whole: until then an
    // earlier file of that name stays as it was, and a factory deleted without close()
    // (a cancelled or failed export) removes the temporary again. Paths that are no
    // plain file (standard output, devices), and files in a folder that takes no new
    // file, are written in place.
    explicit LightFileFactory(std::string path, bool replaceWhole = false);
    ~LightFileFactory() override;

    orvScene_api* open() override;
    void writeHeader(orvSceneapi_oo& frontEnd) override;
    // Throws std::runtime_error("could not close \"<path>\": <reason>") when the scene
    // did not reach the file whole, and "could not replace \"<path>\": <reason>" when
    // the finished temporary cannot take the file's place.
    void close() override;
    // The scene is written (or was being copied) over the earlier file in place: unless
    // close() succeeded, that file is overwritten and incomplete.
    bool overwritesEarlier() const;

    void print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    // Deletes the writer and closes the stream; 0, or the reason why bytes were lost.
    int finish();

    orvScene_api_file* writer_ = nullptr;
    FILE* stream_ = nullptr;
    uint32_t sceneId_ = 0;
    std::string path_;
    // Until close() puts the scene in path's place; null when written plainly in place.
    std::unique_ptr<FileReplacement> replacement_;
    bool overwritten_ = false;
};

}  // namespace orv
