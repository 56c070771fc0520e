// Replacing a scene file that another program holds open, on Windows and through the
// stand-in alike.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LightFileFactory.h"
#include "TestInstall.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// What the holder reads through its own handle, from the start.
class Holder {
public:
    explicit Holder(const fs::path& path) {
#ifdef _WIN32
        // A viewer, or the renderer that loaded the scene: it shares reading and
        // writing, not the file's place.
        handle_ = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        // The stand-in's C runtime opens files with that sharing, as Windows' does.
        file_ = _wfopen(path.wstring().c_str(), L"rb");
#endif
    }
    ~Holder() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (file_) std::fclose(file_);
#endif
    }
    bool open() const {
#ifdef _WIN32
        return handle_ != INVALID_HANDLE_VALUE;
#else
        return file_ != nullptr;
#endif
    }
    std::string read() {
        std::string text;
        char buffer[256];
#ifdef _WIN32
        SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
        DWORD n = 0;
        while (ReadFile(handle_, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
#else
        std::rewind(file_);
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
#endif
        return text;
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    FILE* file_ = nullptr;
#endif
};

TEST(FileReplacement, EarlierFileIsReplacedWholeAndNothingIsLeftBeside) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held open, sharing reading and writing but not its place" : "not held");
        testsupport::TempFolder folder;
        const fs::path path = folder.path() / "scene.vxp";
        testsupport::writeFile(path, "an earlier scene, longer than the new one");
        std::unique_ptr<Holder> holder;
        if (held) {
            holder = std::make_unique<Holder>(path);
            ASSERT_TRUE(holder->open());
        }
        {
            orv::LightFileFactory factory(path.string(), true);
            factory.print("%s", "new scene\n");
            EXPECT_EQ(testsupport::readFile(path), "an earlier scene, longer than the new one");
            EXPECT_NO_THROW(factory.close());
        }
        // A holder's file is the one the scene went into (copied over it in place).
        if (holder) {
            EXPECT_EQ(holder->read(), "new scene\n");
        }
        EXPECT_EQ(testsupport::readFile(path), "new scene\n");
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"scene.vxp"});
    }
}

TEST(FileReplacement, CancelledSceneLeavesTheHeldFileAlone) {
    testsupport::TempFolder folder;
    const fs::path path = folder.path() / "scene.vxp";
    testsupport::writeFile(path, "earlier");
    Holder holder(path);
    ASSERT_TRUE(holder.open());
    {
        orv::LightFileFactory factory(path.string(), true);
        factory.print("%s", "cut");
    }
    EXPECT_EQ(holder.read(), "earlier");
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"scene.vxp"});
}

}  // namespace
