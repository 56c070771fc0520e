#pragma once
// A fresh folder per test under the build tree (VXP_TEST_TMP, else the system's
// temporary folder), removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace testsupport {

class TempDir {
public:
  explicit TempDir(const std::string& prefix = "maxsdk") {
    const char* base = std::getenv("VXP_TEST_TMP");
    std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(root);
    std::string pattern = (root / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::wstring wfile(const std::string& name) const { return (path_ / name).wstring(); }
  std::wstring wpath() const { return path_.wstring(); }
  // Empties the folder but keeps it.
  void clear() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(entry.path(), ec);
  }

private:
  std::filesystem::path path_;
};

}  // namespace testsupport
