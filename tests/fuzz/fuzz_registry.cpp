// The registry stand-in's .reg reader and the installation locator on any registry file.
#include <InstallLocator.h>
#include <win32_standin.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path folder() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-registry-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        setenv(win32standin::kRegistryDirVariable, pattern.c_str(), 1);
        return std::filesystem::path(pattern);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both roots get the same bytes, so a key path in the input has to name the matching root
    // itself to belong there.
    for (const char* root : {"HKEY_CURRENT_USER.reg", "HKEY_LOCAL_MACHINE.reg"}) {
        FILE* file = std::fopen((folder() / root).c_str(), "wb");
        if (!file) std::abort();
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    const InstallLocator& locator = installLocator();
    int major = 0, first = 0, last = 0;
    // The results are not looked at: the calls only have to survive any content and close the keys
    // they open.
    locator.binFolder(6, 99, major);
    locator.binName(6, 99);
    locator.resourceFolder(6, 99);
    locator.liveLinkPorts(first, last, 5, 20);
    if (win32standin::openKeyCount() != 0) std::abort();  // every key opened is closed
    return 0;
}
