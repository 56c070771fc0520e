// Private-profile (INI) files read as Windows reads them. (The host's INI functions,
// which pass these on, have their own suite.)
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestInstall.h"

namespace {

class PrivateProfileTest : public ::testing::Test {
protected:
    std::wstring read(const wchar_t* section, const wchar_t* key, const wchar_t* fileName = nullptr) {
        wchar_t buffer[64];
        GetPrivateProfileStringW(section, key, L"default", buffer, 64, fileName ? fileName : ini_.c_str());
        return buffer;
    }
    void writeIni(const std::string& text) { testsupport::writeFile(folder_.path() / "test.ini", text); }

    testsupport::TempFolder folder_;
    std::wstring ini_ = (folder_.path() / "test.ini").wstring();
};

TEST_F(PrivateProfileTest, LinesAreReadAsWindowsReadsThem) {
    const struct {
        const char* what;
        std::string file;
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {"plain key", "[S]\r\nK=v\r\n", L"S", L"K", L"v"},
        {"key line without an equals sign", "[S]\r\nK\r\n", L"S", L"K", L"default"},
        {"a semicolon begins a key like any other letter", "[S]\r\n;K=v\r\n", L"S", L";K", L"v"},
        {"lines that end in a carriage return alone", "[S]\rA=1\rK=v\r", L"S", L"K", L"v"},
        {"section asked with blanks around its name", "[S]\r\nK=v\r\n", L"  S ", L"K", L"v"},
        {"section written with blanks around its name", "[ S  ]\r\nK=v\r\n", L"S", L"K", L"v"},
        {"key asked with blanks around its name", "[S]\r\nK=v\r\n", L"S", L" K ", L"v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeIni(c.file);
        EXPECT_EQ(read(c.section, c.key), c.expected);
    }
}

// The names of a section's keys leave out a key without "=" and one that begins with
// ";", though that one can be read.
TEST_F(PrivateProfileTest, NullKeyListsTheKeysWithValues) {
    writeIni("[S]\r\nA=1\r\nBare\r\n;c=2\r\nE=\r\n[T]\r\nB=3\r\n");
    wchar_t buffer[64];
    const DWORD n = GetPrivateProfileStringW(L"S", nullptr, L"", buffer, 64, ini_.c_str());
    EXPECT_EQ(std::wstring(buffer, n + 1), std::wstring(L"A\0E\0\0", 5));
}

TEST_F(PrivateProfileTest, MissingFileGivesTheDefaultAndSaysSo) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(read(L"S", L"K", (folder_.path() / "missing.ini").wstring().c_str()), L"default");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A name without a folder is a file of the Windows folder, never of the working folder.
TEST_F(PrivateProfileTest, BareFileNameIsNoFileOfTheWorkingFolder) {
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::string name = "vxp-profile-" + folder_.path().filename().string() + ".ini";
    testsupport::writeFile(folder_.path() / name, "[S]\r\nK=v\r\n");
    std::filesystem::current_path(folder_.path());
    const std::wstring bare(name.begin(), name.end());
    EXPECT_EQ(read(L"S", L"K", bare.c_str()), L"default");
    std::filesystem::current_path(previous);
    EXPECT_EQ(read(L"S", L"K", (folder_.path() / name).wstring().c_str()), L"v");
}

}  // namespace
