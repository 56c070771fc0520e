// The registry stand-in's .reg reader and the installation locator on any registry file.
#include <InstallLocator.h>
#include <win32_standin.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "../support/TempFolder.h"

namespace {

const std::filesystem::path& folder() {
    static const testsupport::TempFolder registry("fuzz-registry");
    static const bool pointed = setenv(win32standin::kRegistryDirVariable, registry.path().c_str(), 1) == 0;
    (void)pointed;
    return registry.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes say where the current user's file ends and the local
    // machine's begins, so that the two roots hold different installations.
    const size_t split = size < 2 ? 0 : std::min<size_t>(size - 2, data[0] | (data[1] << 8));
    const uint8_t* rest = data + std::min<size_t>(size, 2);
    const size_t restSize = size - std::min<size_t>(size, 2);
    const std::pair<const char*, std::pair<const uint8_t*, size_t>> roots[] = {
        {"HKEY_CURRENT_USER.reg", {rest, split}}, {"HKEY_LOCAL_MACHINE.reg", {rest + split, restSize - split}}};
    for (const auto& [root, bytes] : roots) {
        FILE* file = std::fopen((folder() / root).c_str(), "wb");
        if (!file) std::abort();
        std::fwrite(bytes.first, 1, bytes.second, file);
        std::fclose(file);
    }
    const InstallLocator& locator = installLocator();
    int major = 0, first = 0, last = 0;
    locator.binFolder(6, 99, major);
    locator.binName(6, 99);
    locator.resourceFolder(6, 99);
    locator.liveLinkPorts(first, last, 5, 20);
    if (win32standin::openKeyCount() != 0) std::abort();  // every key opened is closed
    return 0;
}
