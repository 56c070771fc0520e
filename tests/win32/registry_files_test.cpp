// The stand-in's registry files, which Windows has not: .reg texts in the folder
// that VXP_REGISTRY_DIR names.
#include <windows.h>
#include <win32_standin.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "RegistryFixture.h"

using testsupport::readFile;
using testsupport::TestRegistry;
using testsupport::writeFile;

namespace {

TEST_F(RegistryTest, ValuesWrittenAreSavedAsRegFileAndReadBack) {
    registry.setText(HKEY_CURRENT_USER, L"Vistrel 12", L"BinName", L"C:\\Program Files\\Quenor \"V\"\\vistrel.exe");
    registry.setNumber(HKEY_CURRENT_USER, L"Vistrel 12", L"LiveLinkPort", 9000);

    // Backslashes and quotes inside a text are escaped with a backslash, and 9000 is written as
    // eight hexadecimal digits, 00002328.
    EXPECT_EQ(readFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg"),
              "Windows Registry Editor Version 5.00\r\n"
              "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Quenor\\Vistrel 12]\r\n"
              "\"BinName\"=\"C:\\\\Program Files\\\\Quenor \\\"V\\\"\\\\vistrel.exe\"\r\n"
              "\"LiveLinkPort\"=dword:00002328\r\n");

    HKEY key = open(L"software\\QUENOR\\vistrel 12");  // names ignore case
    ASSERT_NE(key, nullptr);
    std::wstring text;
    DWORD size = 0;
    ASSERT_EQ(readText(key, L"binname", 2048, text, size), ERROR_SUCCESS);
    EXPECT_EQ(text, L"C:\\Program Files\\Quenor \"V\"\\vistrel.exe");
    // The size is in bytes and includes the closing NUL, at two bytes per unit.
    EXPECT_EQ(size, (text.size() + 1) * 2);
    DWORD number = 0, type = 0, numberSize = 4;
    ASSERT_EQ(RegQueryValueExW(key, L"LiveLinkPort", nullptr, &type, reinterpret_cast<LPBYTE>(&number), &numberSize),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(number, 9000u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, HandWrittenFileWithMalformedLinesKeepsTheGoodOnes) {
    writeFile(registry.registryFolder() / "HKEY_LOCAL_MACHINE.reg",
              "Windows Registry Editor Version 5.00\n"
              "; a comment\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenor\\A]\n"
              "\"Good\"=\"one\"\n"
              "\"Broken=\"x\"\n"
              "\"BadNumber\"=dword:xyz\n"
              "\"NoEquals\" \"x\"\n"
              "\"Unquoted\"=plain\n"
              "\"Hex\"=hex:01,02,\\\n"
              "  03\n"
              "\"Expand\"=hex(2):41,42,00\n"
              "@=\"default\"\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n"
              "\"Foreign\"=\"x\"\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenor\\B\n"
              "\"Lost\"=\"x\"\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenor\\A]\n"
              "\"Later\"=dword:0000000a\n");
    ::testing::internal::CaptureStderr();
    // Opening the key makes the file be read, so the warnings appear during this call and have to
    // be captured around it.
    HKEY key = open(L"SOFTWARE\\Quenor\\A", HKEY_LOCAL_MACHINE);
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(key, nullptr);
    for (const char* line : {":5:", ":6:", ":7:", ":8:", ":13:", ":15:"})
        EXPECT_NE(warnings.find(line), std::string::npos) << "no warning for line " << line << " in\n" << warnings;

    std::wstring text;
    DWORD size = 0;
    EXPECT_EQ(readText(key, L"Good", 100, text, size), ERROR_SUCCESS);
    EXPECT_EQ(text, L"one");
    EXPECT_EQ(readText(key, L"Expand", 100, text, size), ERROR_SUCCESS);
    // The bytes 41,42,00 are "AB" with its NUL, in the 8-bit text of a file without a byte-order
    // mark.
    EXPECT_EQ(text, L"AB");
    // An empty value name asks for the key's default value, which the file writes as "@".
    EXPECT_EQ(readText(key, L"", 100, text, size), ERROR_SUCCESS);
    EXPECT_EQ(text, L"default");
    BYTE bytes[8] = {};
    DWORD type = 0, count = sizeof bytes;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RegQueryValueExW(key, L"Hex", nullptr, &type, bytes, &count), ERROR_SUCCESS);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(bytes[2], 3);
    for (const wchar_t* absent : {L"Broken", L"BadNumber", L"Unquoted", L"Foreign", L"Lost"}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(readText(key, absent, 100, text, size), ERROR_FILE_NOT_FOUND) << "value " << absent;
        ::testing::internal::GetCapturedStderr();
    }
    ::testing::internal::CaptureStderr();
    DWORD later = 0, laterSize = 4;
    EXPECT_EQ(RegQueryValueExW(key, L"Later", nullptr, nullptr, reinterpret_cast<LPBYTE>(&later), &laterSize),
              ERROR_SUCCESS);
    ::testing::internal::GetCapturedStderr();
    // "Later" stands under a second header for key A, so a repeated section adds to the key
    // instead of replacing it. The digits 0000000a are 10.
    EXPECT_EQ(later, 10u);
    RegCloseKey(key);
}

TEST_F(RegistryTest, GarbageFileNeverCrashesALookup) {
    // Unclosed headers, a lone quote, a lone equals sign, a hex type that is no number, a single
    // hex digit and a dword of nine digits.
    std::string garbage = "[\n]\n[[[\n\"\n=\n\"a\"=hex(zz):\n\"b\"=hex:1\n\"c\"=dword:123456789\n";
    // Adds each byte value from 1 to 255 once, control characters and bytes that are not valid
    // UTF-8 in this order included.
    for (int c = 1; c < 256; ++c) garbage += static_cast<char>(c);
    writeFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg", garbage);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(open(L"SOFTWARE\\Quenor"), nullptr);
    ::testing::internal::GetCapturedStderr();
}

// UTF-16LE bytes of ASCII text, as regedit writes it.
std::string wide(const std::string& ascii) {
    std::string out;
    // The low byte comes first and the high byte is zero, so 'A' becomes 41 00. This holds for
    // ASCII only; other characters have to be given as explicit bytes.
    for (char c : ascii) out += {c, '\0'};
    return out;
}

TEST_F(RegistryTest, RegeditExportInUtf16IsRead) {
    // "Version 5.00" exports are UTF-16LE with a byte-order mark. U+00FC is FC 00;
    // U+1F600 is the surrogate pair D83D DE00.
    const std::string file = "\xFF\xFE" + wide("Windows Registry Editor Version 5.00\r\n\r\n") +
                             wide("[HKEY_CURRENT_USER\\SOFTWARE\\Quenor\\Vistrel 12]\r\n") +
                             wide("\"BinName\"=\"C:\\\\M") + std::string("\xFC\0", 2) + wide("ller\\\\") +
                             std::string("\x3D\xD8\x00\xDE", 4) + wide(".exe\"\r\n") +
                             wide("\"LiveLinkPort\"=dword:00002328\r\n");
    // The pieces for U+00FC and U+1F600 were built with explicit lengths of 2 and 4, because they
    // contain zero bytes that would end a plain literal early.
    writeFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg", file);
    ::testing::internal::CaptureStderr();
    HKEY key = open(L"SOFTWARE\\Quenor\\Vistrel 12");
    ASSERT_NE(key, nullptr);
    std::wstring text;
    DWORD size = 0;
    ASSERT_EQ(readText(key, L"BinName", 2048, text, size), ERROR_SUCCESS);
    // Text values come as UTF-16 units, two bytes each.
    const std::wstring expected = std::wstring(L"C:\\M\u00fcller\\") + wchar_t(0xD83D) + wchar_t(0xDE00) + L".exe";
    EXPECT_EQ(text, expected);
    // A surrogate pair counts as two units: the path has 16 units, and with the NUL that makes 17,
    // or 34 bytes.
    EXPECT_EQ(size, (expected.size() + 1) * 2);
    DWORD number = 0, numberSize = 4;
    ASSERT_EQ(RegQueryValueExW(key, L"LiveLinkPort", nullptr, nullptr, reinterpret_cast<LPBYTE>(&number), &numberSize),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 9000u);
    RegCloseKey(key);
    // Neither the mark nor the blank line may be reported as a bad line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // A value written into it keeps the file as regedit wrote it: UTF-16LE with the mark.
    registry.setText(HKEY_CURRENT_USER, L"Vistrel 12", L"ResourceFolder", L"D:\\r");
    const std::string saved = readFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg");
    const std::string head = "\xFF\xFE" + wide("Windows Registry Editor Version 5.00\r\n");
    EXPECT_EQ(saved.substr(0, head.size()), head);
    EXPECT_NE(saved.find(wide("\"ResourceFolder\"=\"D:\\\\r\"\r\n")), std::string::npos);
    // Opened again after the write, to show that the values regedit wrote survive the rewriting of
    // the file beside the new one.
    key = open(L"SOFTWARE\\Quenor\\Vistrel 12");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(readText(key, L"BinName", 2048, text, size), ERROR_SUCCESS);
    EXPECT_EQ(text, expected);
    ASSERT_EQ(readText(key, L"ResourceFolder", 2048, text, size), ERROR_SUCCESS);
    EXPECT_EQ(text, L"D:\\r");
    RegCloseKey(key);
}

// The UTF-16 units of a text value as the stand-in hands them out.
std::vector<unsigned> units(HKEY key, const wchar_t* name) {
    wchar_t buffer[32] = {};
    // 62 bytes are 31 of the 32 units, so the last one stays zero. The size returned is in bytes,
    // hence the halving below. A failed query gives an empty list, which differs from an empty
    // text, whose list holds one zero.
    DWORD size = 62, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) != ERROR_SUCCESS)
        return {};
    return std::vector<unsigned>(buffer, buffer + size / 2);
}

TEST_F(RegistryTest, TextInHexNotationIsTextOfTheFilesEncoding) {
    // As regedit reads them: 8-bit text in a file without a byte-order mark (UTF-8
    // here), UTF-16 in a UTF-16 file; a text without its NUL gets one.
    const std::string key = "[HKEY_CURRENT_USER\\SOFTWARE\\Quenor\\K]\r\n";
    writeFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg",
              "Windows Registry Editor Version 5.00\r\n" + key + "\"S\"=hex(1):41,42\r\n\"E\"=hex(2):c3,bc,00\r\n" +
                  "\"M\"=hex(7):41,00,42,00,00\r\n");
    HKEY k = open(L"SOFTWARE\\Quenor\\K");
    ASSERT_NE(k, nullptr);
    // The file gives two bytes without a NUL, and a third unit is added for it.
    EXPECT_EQ(units(k, L"S"), (std::vector<unsigned>{0x41, 0x42, 0}));
    // The bytes c3,bc are one character in UTF-8, U+00FC, so three bytes become two units.
    EXPECT_EQ(units(k, L"E"), (std::vector<unsigned>{0xFC, 0}));
    EXPECT_EQ(units(k, L"M"), (std::vector<unsigned>{0x41, 0, 0x42, 0, 0}));
    RegCloseKey(k);
    // The same notation now means two bytes per unit: 41,00,42,00 is "AB" without a NUL, while in
    // the file before, a 00 after 41 was a unit of its own.
    writeFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg",
              "\xFF\xFE" + wide("Windows Registry Editor Version 5.00\r\n" + key) +
                  wide("\"E\"=hex(2):41,00,42,00\r\n\"M\"=hex(7):41,00,00,00\r\n"));
    k = open(L"SOFTWARE\\Quenor\\K");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(units(k, L"E"), (std::vector<unsigned>{0x41, 0x42, 0}));
    // The bytes 41,00,00,00 are 'A' and a NUL. As the text already ends in a NUL, none is added.
    EXPECT_EQ(units(k, L"M"), (std::vector<unsigned>{0x41, 0}));
    RegCloseKey(k);

    // Written back the same way: "%ü%" as UTF-16 in the UTF-16 file, as UTF-8 in a new one.
    const wchar_t expand[] = L"%\u00fc%";
    // A failed ASSERT in here leaves the lambda but not the test, so the checks after each call
    // still run.
    auto setExpand = [&] {
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Quenor\\K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &handle, nullptr),
                  ERROR_SUCCESS);
        // Eight bytes are the three characters and the NUL, at two bytes each.
        ASSERT_EQ(RegSetValueExW(handle, L"X", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), 8),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    };
    setExpand();
    EXPECT_NE(readFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg")
                  .find(wide("\"X\"=hex(2):25,00,fc,00,25,00,00,00\r\n")),
              std::string::npos);
    // With the file gone, the next write has no encoding to keep and creates a file without a
    // mark. The same text is then saved as 25,c3,bc,25,00 instead of 25,00,fc,00,25,00,00,00.
    std::filesystem::remove(registry.registryFolder() / "HKEY_CURRENT_USER.reg");
    setExpand();
    EXPECT_NE(readFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg").find("\"X\"=hex(2):25,c3,bc,25,00\r\n"),
              std::string::npos);
    k = open(L"SOFTWARE\\Quenor\\K");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(units(k, L"X"), (std::vector<unsigned>{0x25, 0xFC, 0x25, 0}));
    RegCloseKey(k);
}

// How often a bad line was reported while the registry was read.
size_t warnings(const std::string& stderrText) {
    size_t n = 0;
    // Searching on from one past the last match finds the next report, until none is left.
    for (size_t at = stderrText.find("line skipped"); at != std::string::npos; at = stderrText.find("line skipped", at + 1))
        ++n;
    return n;
}

TEST_F(RegistryTest, AFileIsReadAgainOnlyWhenItChanged) {
    namespace fs = std::filesystem;
    const fs::path file = registry.registryFolder() / "HKEY_CURRENT_USER.reg";
    // The "Bad" line is there to be reported once per reading, so the number of warnings tells how
    // often the file was read. The letter in "V" tells which content a lookup saw.
    auto content = [](char letter) {
        return std::string("REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\Quenor\\K]\n\"Bad\"=nonsense\n\"V\"=\"") + letter +
               "\"\n";
    };
    // Written long ago: no write can hide behind an equal time.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Gives the value last read and the number of readings that the lookups caused. If the key
    // cannot be opened, the loop stops and the value keeps what it had.
    auto lookups = [&](int times) {
        ::testing::internal::CaptureStderr();
        std::wstring value;
        for (int i = 0; i < times; ++i) {
            HKEY key = open(L"SOFTWARE\\Quenor\\K");
            if (!key) break;
            DWORD size = 0;
            readText(key, L"V", 16, value, size);
            RegCloseKey(key);
        }
        return std::make_pair(value, warnings(::testing::internal::GetCapturedStderr()));
    };
    writeFile(file, content('a'));
    // Writing sets the time to now, so it has to be set back after the write, not before.
    fs::last_write_time(file, longAgo);
    EXPECT_EQ(lookups(50), std::make_pair(std::wstring(L"a"), size_t{1}));
    // The file is unchanged since the first round, so all 50 lookups are answered without another
    // reading.
    EXPECT_EQ(lookups(50), std::make_pair(std::wstring(L"a"), size_t{0}));

    struct Change {
        const char* what;
        std::function<void()> make;
        wchar_t value;
    };
    // The order matters, as each change is measured against the file the one before it left. The
    // first alters the size and keeps the time, the second keeps the size and alters the time, and
    // the third keeps both.
    const Change changes[] = {
        {"written in place, longer", [&] { writeFile(file, content('b') + "; more\n"); fs::last_write_time(file, longAgo); },
         L'b'},
        {"same size, other time",
         [&] {
             writeFile(file, content('c') + "; more\n");
             fs::last_write_time(file, longAgo + std::chrono::seconds(1));
         },
         L'c'},
        {"replaced by another file of the same size and time",
         [&] {
             writeFile(file.string() + ".new", content('d') + "; more\n");
             fs::last_write_time(file.string() + ".new", longAgo + std::chrono::seconds(1));
             // The rename puts a different file under the old name, so size and time alone cannot
             // reveal this change.
             fs::rename(file.string() + ".new", file);
         },
         L'd'},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        // Of the 20 lookups the first reads the changed file, and the other 19 cause no further
        // warning.
        EXPECT_EQ(lookups(20), std::make_pair(std::wstring(1, c.value), size_t{1}));
    }
    fs::remove(file);
    EXPECT_EQ(open(L"SOFTWARE\\Quenor\\K"), nullptr) << "a removed file leaves no keys behind";
}

TEST(RegistryWithoutFolder, EveryKeyIsAbsent) {
    unsetenv(win32standin::kRegistryDirVariable);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Which error comes back is left open; creating a key just must not succeed without a folder.
    EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // Calls that failed must not leave an open key behind.
    EXPECT_EQ(win32standin::openKeyCount(), 0u);
}

}  // namespace

namespace {

TEST_F(RegistryTest, ValuesKeepTheirPlaceWhateverTheCaseOfLaterWrites) {
    // A file's later line replaces an earlier value of the same name in any case, in
    // its place; a deleted value written again comes last.
    std::string file = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\SOFTWARE\\Many]\n";
    for (int i = 0; i < 3000; ++i) file += "\"V" + std::to_string(i) + "\"=dword:00000001\n";
    // "v1" replaces V1 in place, V2 is deleted and comes back as "v2" at the end, and "v4" deletes
    // V4 despite the other case.
    file += "\"v1\"=dword:00000002\n\"V2\"=-\n\"v2\"=dword:00000003\n\"v4\"=-\n";
    writeFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg", file);
    HKEY key = open(L"SOFTWARE\\Many", HKEY_CURRENT_USER, KEY_READ | KEY_WRITE);
    ASSERT_NE(key, nullptr);
    auto dword = [&](const wchar_t* name) {
        DWORD value = 0, size = 4;
        // -1 stands for a value that cannot be read; the numbers used in this test are all
        // positive.
        return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS
                   ? static_cast<int>(value)
                   : -1;
    };
    EXPECT_EQ(dword(L"V1"), 2);
    EXPECT_EQ(dword(L"v2"), 3);
    EXPECT_EQ(dword(L"V4"), -1);
    EXPECT_EQ(dword(L"v2999"), 1);
    // The file's own "v4" line has already removed this value, so there is nothing left to delete.
    EXPECT_EQ(RegDeleteValueW(key, L"V4"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key, L"v3"), ERROR_SUCCESS);
    const DWORD five = 5;
    EXPECT_EQ(RegSetValueExW(key, L"v0", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), 4), ERROR_SUCCESS);
    RegCloseKey(key);

    const std::string saved = readFile(registry.registryFolder() / "HKEY_CURRENT_USER.reg");
    // The line breaks on both sides make this match whole lines only.
    auto at = [&](const std::string& line) { return saved.find("\r\n" + line + "\r\n"); };
    EXPECT_NE(at("\"v0\"=dword:00000005"), std::string::npos);
    // V0 was overwritten through the handle as "v0": it keeps its first place but takes the
    // spelling of the later write.
    EXPECT_LT(at("\"v0\"=dword:00000005"), at("\"v1\"=dword:00000002"));
    EXPECT_LT(at("\"v1\"=dword:00000002"), at("\"V5\"=dword:00000001"));
    // A deleted value loses its place, so "v2" now follows the last of the 3000 original values.
    EXPECT_GT(at("\"v2\"=dword:00000003"), at("\"V2999\"=dword:00000001"));
    EXPECT_EQ(saved.find("\"V3\""), std::string::npos);
    EXPECT_EQ(saved.find("\"V4\""), std::string::npos);
}

}  // namespace
