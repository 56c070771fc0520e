#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include "TestInstall.h"

namespace {

TEST(Files, WidePathsTakeBackslashesAndDirectoriesAreNoFiles) {
    testsupport::TempFolder folder;
    const std::wstring dir = folder.path().wstring();
    ASSERT_TRUE(CreateDirectoryW((dir + L"\\sub").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW((dir + L"\\sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    FILE* file = _wfopen((dir + L"\\sub\\a.txt").c_str(), L"wt");
    ASSERT_NE(file, nullptr);
    std::fputs("12345", file);
    std::fclose(file);
    EXPECT_EQ(testsupport::readFile(folder.path() / "sub" / "a.txt"), "12345");

    struct _stat status {};
    ASSERT_EQ(_wstat((dir + L"\\sub\\a.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & _S_IFMT, static_cast<unsigned>(_S_IFREG));
    EXPECT_EQ(status.st_size, 5);
    ASSERT_EQ(_wstat((dir + L"\\sub").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & _S_IFMT, static_cast<unsigned>(_S_IFDIR));
    EXPECT_EQ(_wfopen((dir + L"\\sub").c_str(), L"rb"), nullptr);
    EXPECT_NE(_wstat((dir + L"\\missing").c_str(), &status), 0);
}

TEST(Files, FolderUnderAMissingFolderIsAMissingPath) {
    testsupport::TempFolder folder;
    const std::wstring dir = folder.path().wstring();
    EXPECT_FALSE(CreateDirectoryW((dir + L"\\missing\\sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(CreateDirectoryA((folder.path().string() + "\\missing\\sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Modules, LoadLibraryFindsExportsByName) {
    std::wstring path;
    for (const char* c = VXP_TEST_MODULE_PATH; *c; ++c) path += static_cast<wchar_t>(*c);
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(module, "vxp_test_module_answer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "no_such_export"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    testsupport::TempFolder folder;
    EXPECT_EQ(LoadLibraryW((folder.path() / "lib.dll").wstring().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Time, PicturesFormatTheGivenTime) {
    const SYSTEMTIME t{2026, 12, 0, 27, 7, 5, 9, 0};
    struct Case {
        const char* picture;
        const char* expected;
    } cases[] = {
        {"HH':'mm':'ss", "07:05:09"}, {"H:m:s", "7:5:9"},       {"hh mm tt", "07 05 AM"},
        {"'it''s' HH", "it's 07"},    {"'unclosed", "unclosed"}, {"", ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        ASSERT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, c.picture, buffer, sizeof buffer),
                  static_cast<int>(std::strlen(c.expected)) + 1)
            << c.picture;
        EXPECT_STREQ(buffer, c.expected) << c.picture;
    }
    char small[4];
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, "HH':'mm", small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, "HH':'mm", nullptr, 0), 6);
}

TEST(Time, NullTimeIsNowAndTicksAdvance) {
    char buffer[64];
    ASSERT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "HH':'mm':'ss", buffer, sizeof buffer), 0);
    EXPECT_TRUE(std::regex_match(buffer, std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
    // Milliseconds, counted in steps of the system's timer (up to 16 ms on Windows).
    const DWORD before = GetTickCount();
    Sleep(50);
    const DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 25u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
