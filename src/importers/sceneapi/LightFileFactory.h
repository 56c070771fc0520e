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
    // path is UTF-8. Throws std::runtime_error("could not open file: \"<path>\"").
    explicit LightFileFactory(std::string path);
    ~LightFileFactory() override;

    orvScene_api* open() override;
    void writeHeader(orvSceneapi_oo& frontEnd) override;
    // Throws std::runtime_error("could not close file") when the scene did not reach
    // the file whole.
    void close() override;

    void print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    // Deletes the writer and closes the stream; false when bytes were lost.
    bool finish();

    orvScene_api_file* writer_ = nullptr;
    FILE* stream_ = nullptr;
    uint32_t sceneId_ = 0;
};

}  // namespace orv
