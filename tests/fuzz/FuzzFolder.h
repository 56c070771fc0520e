#pragma once
// A folder of the fuzzer's own under the system's temporary folder, removed with
// everything in it when the fuzzer ends.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzing {

class Folder {
public:
    explicit Folder(const std::string& name) {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // Empties the folder but keeps it, for the next input.
    void clear() const { clearFolder(path_); }
    static void clearFolder(const std::filesystem::path& folder) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
    }

private:
    std::filesystem::path path_;
};

}  // namespace fuzzing
