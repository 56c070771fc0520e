#pragma once
// Test support: a text scene writer on a temporary stream, and the bytes it wrote.

#include <cstdio>
#include <memory>
#include <string>

#include "orvScene_api_file.h"
#include "orvSceneapi_oo.h"
#include "LightFactory.h"

namespace testsupport {

// Everything written to a temporary stream, read back whole.
inline std::string readAll(FILE* f) {
    std::fflush(f);
    std::string bytes;
    const long end = std::ftell(f);
    if (end <= 0) return bytes;
    bytes.resize(static_cast<size_t>(end));
    std::rewind(f);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bytes.resize(got);
    std::fseek(f, 0, SEEK_END);
    return bytes;
}

// A text writer on a temporary stream.
struct CapturedWriter {
    explicit CapturedWriter(bool binaryArrays = true)
        : file(std::tmpfile()), writer(std::make_unique<orvScene_api_file>(file, binaryArrays)) {}
    ~CapturedWriter() {
        writer.reset();
        std::fclose(file);
    }
    std::string text() { return readAll(file); }

    FILE* file;
    std::unique_ptr<orvScene_api_file> writer;
};

// A factory without header lines, so a front end on it writes the banner, the version
// line and then exactly what the scene objects write.
class CaptureFactory : public orv::LightFactory {
public:
    explicit CaptureFactory(bool binaryArrays = true) : captured_(binaryArrays) {}
    orvScene_api* open() override { return captured_.writer.get(); }
    void writeHeader(orv::orvSceneapi_oo&) override {}
    void close() override {}
    std::string text() { return captured_.text(); }

private:
    CapturedWriter captured_;
};

// A front end over a CaptureFactory; body() is what followed the banner and version.
struct CapturedScene {
    CapturedScene() : frontEnd(&factory), prologueLength(factory.text().size()) {}
    std::string all() { return factory.text(); }
    std::string body() { return all().substr(prologueLength); }

    CaptureFactory factory;
    orv::orvSceneapi_oo frontEnd;
    size_t prologueLength;
};

}  // namespace testsupport
