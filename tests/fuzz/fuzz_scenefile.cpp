// The stand-in host's scene file loader on any text.
#include <scenefile.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        standin::scenefile::parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json", "/nonexistent");
    } catch (const standin::scenefile::SceneFileError&) {
    }
    return 0;
}
