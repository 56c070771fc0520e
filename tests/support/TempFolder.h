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
    std::wstring wpath() const { return path_.wstring(); }
    // A name inside the folder, as the narrow and the wide file calls take it.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::wstring wfile(const std::string& name) const { return (path_ / name).wstring(); }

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
