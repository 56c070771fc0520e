#include <windows.h>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "TestInstall.h"

namespace {

TEST(Files, WidePathsTakeBackslashesAndDirectoriesAreNoFiles) {
    testsupport::TempFolder folder;
    const std::wstring dir = folder.path().wstring();
    ASSERT_TRUE(CreateDirectoryW((dir + L"\\sub").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW((dir + L"\\sub").c_str(), nullptr));
    // The cast gives both sides the same unsigned type; the error constants are signed in the
    // Windows headers and would draw a comparison warning.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    FILE* file = _wfopen((dir + L"\\sub\\a.txt").c_str(), L"wt");
    ASSERT_NE(file, nullptr);
    // The text has no line end on purpose: text mode on Windows writes "\n" as two bytes, and the
    // size of 5 checked below would then differ between platforms.
    std::fputs("12345", file);
    std::fclose(file);
    EXPECT_EQ(testsupport::readFile(folder.path() / "sub" / "a.txt"), "12345");

    struct _stat status {};
    ASSERT_EQ(_wstat((dir + L"\\sub\\a.txt").c_str(), &status), 0);
    // st_mode also holds permission bits, so the mask keeps just the file type.
    EXPECT_EQ(status.st_mode & _S_IFMT, static_cast<unsigned>(_S_IFREG));
    EXPECT_EQ(status.st_size, 5);
    ASSERT_EQ(_wstat((dir + L"\\sub").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & _S_IFMT, static_cast<unsigned>(_S_IFDIR));
    EXPECT_EQ(_wfopen((dir + L"\\sub").c_str(), L"rb"), nullptr);
    EXPECT_NE(_wstat((dir + L"\\missing").c_str(), &status), 0);
}

// A file that cannot take another's place is left as it was, and so is the other.
TEST(Files, MoveAndReplaceRefuseWhatWindowsRefuses) {
    // Each row carries two error codes because the calls differ: for a target held open,
    // MoveFileExW reports access denied while ReplaceFileW reports a sharing violation.
    enum class Target { folder, readOnlyFile, heldOpenFile };
    const struct {
        const char* what;
        Target target;
        DWORD moveError, replaceError;
    } cases[] = {
        {"onto a folder", Target::folder, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
#ifndef _WIN32
        // Windows refuses to replace a read-only file (Wine replaces it).
        {"onto a read-only file", Target::readOnlyFile, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
#endif
        // Windows' C runtime shares its files for reading and writing, not for deleting.
        {"onto a file held open", Target::heldOpenFile, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder folder;
        const std::filesystem::path from = folder.path() / "new.txt", to = folder.path() / "old";
        testsupport::writeFile(from, "new");
        FILE* held = nullptr;
        if (c.target == Target::folder) {
            std::filesystem::create_directory(to);
        } else {
            testsupport::writeFile(to, "old");
#ifndef _WIN32
            // A plain POSIX rename looks at the folder's permissions, not the target's, and would
            // replace this file. The refusal therefore has to come from a check of the file's
            // mode.
            if (c.target == Target::readOnlyFile) ::chmod(to.c_str(), 0444);
#endif
            if (c.target == Target::heldOpenFile) held = _wfopen(to.wstring().c_str(), L"rb");
        }
        EXPECT_FALSE(MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), c.moveError);
        if (c.target != Target::folder) {
            // The argument order is the reverse of MoveFileExW: the file to be replaced comes
            // first, its replacement second.
            EXPECT_FALSE(ReplaceFileW(to.wstring().c_str(), from.wstring().c_str(), nullptr, 0, nullptr, nullptr));
            EXPECT_EQ(GetLastError(), c.replaceError);
            EXPECT_EQ(testsupport::readFile(to), "old");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(to));
        }
        EXPECT_EQ(testsupport::readFile(from), "new");
        // The open handle must also block deletion. It is closed before the last move, which shows
        // that the handle was the obstacle and not the file.
        if (held) {
            EXPECT_FALSE(DeleteFileW(to.wstring().c_str()));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            std::fclose(held);
            // Once closed it may go.
            EXPECT_TRUE(MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING));
            EXPECT_EQ(testsupport::readFile(to), "new");
        }
    }
}

#ifndef _WIN32
// The stand-in's form of what Windows keeps of the replaced file: its security settings.
TEST(Files, ReplaceKeepsTheReplacedFilesModeOwnerAndGroup) {
    testsupport::TempFolder folder;
    const std::filesystem::path from = folder.path() / "new.txt", to = folder.path() / "old.txt";
    // None of these modes equals the 0644 given to the new file, so a result that took over the
    // new file's mode would be noticed. The modes are set with chmod after writing, which keeps
    // the umask out of it.
    for (const mode_t mode : {0640, 0600, 0604}) {
        SCOPED_TRACE(mode);
        testsupport::writeFile(from, "new");
        ::chmod(from.c_str(), 0644);
        testsupport::writeFile(to, "old");
        ::chmod(to.c_str(), mode);
        const bool root = ::geteuid() == 0;
        // Root may hand the file to anyone; others keep their own.
        if (root) {
            ASSERT_EQ(::chown(to.c_str(), 65534, 65534), 0);
        }
        ASSERT_TRUE(ReplaceFileW(to.wstring().c_str(), from.wstring().c_str(), nullptr, 0, nullptr, nullptr));
        struct stat status {};
        ASSERT_EQ(::stat(to.c_str(), &status), 0);
        // 07777 keeps the permission and special bits and drops the file type, which mode does not
        // contain.
        EXPECT_EQ(status.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(status.st_uid, 65534u);
            EXPECT_EQ(status.st_gid, 65534u);
        }
        EXPECT_EQ(testsupport::readFile(to), "new");
        EXPECT_FALSE(std::filesystem::exists(from));
    }
}
#endif

TEST(Files, FolderUnderAMissingFolderIsAMissingPath) {
    testsupport::TempFolder folder;
    const std::wstring dir = folder.path().wstring();
    // CreateDirectoryW makes only the last folder of a path, so the missing parent is an error and
    // is not created. The narrow form below must agree.
    EXPECT_FALSE(CreateDirectoryW((dir + L"\\missing\\sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(CreateDirectoryA((folder.path().string() + "\\missing\\sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Modules, LoadLibraryFindsExportsByName) {
    std::wstring path;
    // Widens the path one char at a time, which is right for ASCII paths only.
    for (const char* c = VXP_TEST_MODULE_PATH; *c; ++c) path += static_cast<wchar_t>(*c);
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    // The step through void (*)() is the form compilers accept for changing function pointer types
    // without a warning. The pointer is valid only while the module is loaded, so it is called
    // before FreeLibrary.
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
    // The fields are year, month, weekday, day, hour, minute, second and millisecond: 27 December
    // 2026, 07:05:09, with 0 for Sunday.
    const SYSTEMTIME t{2026, 12, 0, 27, 7, 5, 9, 0};
    // A doubled quote inside quoted text gives one quote, and a quote left open runs to the end of
    // the picture.
    struct Case {
        const char* picture;
        const char* expected;
    } cases[] = {
        {"HH':'mm':'ss", "07:05:09"}, {"H:m:s", "7:5:9"},       {"hh mm tt", "07 05 AM"},
        {"'it''s' HH", "it's 07"},    {"'unclosed", "unclosed"}, {"", ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        // The count returned includes the closing null: 9 for "07:05:09" and 1 for the empty
        // picture, so 0 is free to mean failure.
        ASSERT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, c.picture, buffer, sizeof buffer),
                  static_cast<int>(std::strlen(c.expected)) + 1)
            << c.picture;
        EXPECT_STREQ(buffer, c.expected) << c.picture;
    }
    // "07:05" needs 6 chars with its null and does not fit in 4. A size of 0 asks for the needed
    // length instead, hence the 6 below.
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
    // Unsigned subtraction stays right even if the tick counter wraps to 0 between the two
    // readings.
    const DWORD elapsed = GetTickCount() - before;
    // The lower bound leaves room for a coarse timer, as 50 ms less one 16 ms step is 34; the
    // upper one allows for a busy machine.
    EXPECT_GE(elapsed, 25u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
