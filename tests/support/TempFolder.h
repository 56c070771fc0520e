#pragma once
// A fresh folder below $VXP_TEST_TMP (or the system's temporary folder), removed with
// everything in it at the end. Made with std::filesystem only, so the same code runs
// on Linux and on Windows (and under Wine).

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// Paths from and to UTF-8, the narrow text of the plug-in and the library. A path's own
// narrow string is UTF-8 on Linux only, in the code page on Windows.
inline std::filesystem::path pathFromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
// A path as UTF-16 (UTF-32 on Linux) text, as the wide file calls take it. On Linux the
// path's own conversion follows the locale, which is "C" in the tests: decoded here.
inline std::wstring wideOf(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.wstring();
#else
    const std::string text = path.string();
    std::wstring wide;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        auto c = static_cast<wchar_t>(length == 1 ? lead : lead & (0x7F >> length));
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            c = static_cast<wchar_t>((c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F));
        wide += c;
        i += length;
    }
    return wide;
#endif
}
// A path as the export writes it into scenes: UTF-8, folders parted by '/'.
inline std::string exportedPath(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

class TempFolder {
public:
    // prefix starts the folder's name, to tell the suites' folders apart.
    explicit TempFolder(const std::string& prefix = "t") {
        const char* base = std::getenv("VXP_TEST_TMP");
        const std::filesystem::path parent = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(parent);
        // create_directory is false for a folder that was there: a name is taken only
        // when this process made the folder, so parallel tests never share one.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate = parent / (prefix + "-" + std::to_string(next()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no fresh temporary folder below " + parent.string());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::wstring wpath() const { return wideOf(path_); }
    // A name inside the folder (UTF-8), in UTF-8 and in UTF-16.
    std::string file(const std::string& name) const { return utf8Of(path_ / pathFromUtf8(name)); }
    std::wstring wfile(const std::string& name) const { return wideOf(path_ / pathFromUtf8(name)); }
    // Empties the folder but keeps it.
    void clear() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

private:
    // Names from a generator seeded per process by the system and the clock, so that
    // processes started together (CTest -j) draw different names.
    static unsigned long long next() {
        static std::mutex lock;
        const std::lock_guard<std::mutex> held(lock);
        static std::mt19937_64 generator = [] {
            std::random_device device;
            std::seed_seq seed{device(), device(),
                               static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
            return std::mt19937_64(seed);
        }();
        return generator() % 1000000000000ull;
    }

    std::filesystem::path path_;
};

}  // namespace testsupport
