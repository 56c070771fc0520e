#include "InstallLocator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestInstall.h"

using testsupport::TestRegistry;

namespace {

const HKEY HKCU = HKEY_CURRENT_USER;
const HKEY HKLM = HKEY_LOCAL_MACHINE;

class LocatorTest : public ::testing::Test {
protected:
#ifndef _WIN32
    // The stand-in counts what Windows does not show.
    void TearDown() override { EXPECT_EQ(win32standin::openKeyCount(), 0u) << "the locator left a key open"; }
#endif
    TestRegistry registry;
    const InstallLocator& locator = installLocator();
};

// Which installation the lookups chose: "HKCU/Vistrel 12" or "" for none.
std::string chosen(const TestRegistry& registry, const std::wstring& resourceFolder) {
    if (resourceFolder.empty()) return "";
    // Relies on addInstallation placing the resource folder directly inside a folder per root and
    // key: HKCU/Vistrel 12/x below the registry's folder gives HKCU/Vistrel 12. The step is purely
    // textual, and generic_string keeps the forward slashes that the table uses.
    const std::filesystem::path relative =
        std::filesystem::path(resourceFolder).lexically_relative(registry.folder()).parent_path();
    return relative.generic_string();
}

struct Install {
    HKEY root;
    const wchar_t* key;
    bool valid = true;  // false: the executable is missing
};
struct BaseValue {
    HKEY root;
    const wchar_t* name;
    const wchar_t* text;
};
// Within one root the active path is tried first, then the version value, then a scan of the keys;
// a step that gives an unusable version or key passes on to the next. Each root offers one
// candidate, the higher version wins, and a tie goes to the current user.
struct SearchCase {
    const char* name;
    std::vector<Install> installs;
    std::vector<BaseValue> base;
    int minVersion, maxVersion;
    const char* expected;  // chosen installation, "" for none
    // Ignored when expected is empty, as the version must then keep its starting value.
    int expectedVersion;
};

// The key without a number counts as version 13. A scan prefers a numbered key, so 8 beats it, and
// otherwise takes it when the maximum is at least 13, whatever the minimum: range 14 to 20 still
// yields 13. In the last row the machine's active path picks 10 over its own 11, and 10 then beats
// the user's 7. Keys such as Vistrel 0 and Vistrel -1 are planted to match a rejected number, so
// accepting it by mistake would show.
const SearchCase kSearchCases[] = {
    {"ScanFindsNumberedKey", {{HKCU, L"Vistrel 12"}}, {}, 5, 20, "HKCU/Vistrel 12", 12},
    {"HigherVersionOfMachineWins", {{HKCU, L"Vistrel 12"}, {HKLM, L"Vistrel 14"}}, {}, 5, 20, "HKLM/Vistrel 14", 14},
    {"EqualVersionsKeepCurrentUser", {{HKCU, L"Vistrel 12"}, {HKLM, L"Vistrel 12"}}, {}, 5, 20, "HKCU/Vistrel 12", 12},
    {"UnnumberedKeyIsThirteen", {{HKLM, L"Vistrel"}}, {}, 5, 20, "HKLM/Vistrel", 13},
    {"NumberedKeyReplacesUnnumbered", {{HKCU, L"Vistrel"}, {HKCU, L"Vistrel 8"}}, {}, 5, 20, "HKCU/Vistrel 8", 8},
    {"ScanTakesHighestNumbered", {{HKCU, L"Vistrel 8"}, {HKCU, L"Vistrel 11"}}, {}, 5, 20, "HKCU/Vistrel 11", 11},
    {"ScanStaysInRange", {{HKCU, L"Vistrel 21"}, {HKCU, L"Vistrel 4"}}, {}, 5, 20, "", 0},
    {"UnnumberedNotTriedUpToTwelve", {{HKCU, L"Vistrel"}}, {}, 5, 12, "", 0},
    {"UnnumberedTriedFromThirteen", {{HKCU, L"Vistrel"}}, {}, 5, 13, "HKCU/Vistrel", 13},
    {"UnnumberedTakenAboveRange", {{HKCU, L"Vistrel"}}, {}, 14, 20, "HKCU/Vistrel", 13},
    {"InvalidInstallationIsInvisible", {{HKCU, L"Vistrel 12", false}, {HKLM, L"Vistrel 9"}}, {}, 5, 20,
     "HKLM/Vistrel 9", 9},
    {"NothingInstalled", {}, {}, 5, 20, "", 0},
    {"ActivePathWinsOverScan",
     {{HKCU, L"Vistrel 12"}, {HKCU, L"Vistrel 15"}},
     {{HKCU, L"VistrelActivePath", L"C:\\Program Files\\Quenor\\Vistrel 12\\"}},
     5, 20, "HKCU/Vistrel 12", 12},
    {"ActivePathEndingInFolderNameAndSeparator",
     {{HKCU, L"Vistrel"}, {HKCU, L"Vistrel 15"}},
     {{HKCU, L"VistrelActivePath", L"C:\\Program Files\\Quenor\\Vistrel\\"}},
     5, 20, "HKCU/Vistrel", 13},
    {"ActivePathWithoutTrailingSeparator",
     {{HKCU, L"Vistrel 12"}, {HKCU, L"Vistrel 15"}},
     {{HKCU, L"VistrelActivePath", L"C:\\Program Files\\Quenor\\Vistrel 12"}},
     5, 20, "HKCU/Vistrel 12", 12},
    {"ActivePathOfVersionZeroFallsBack",
     {{HKCU, L"Vistrel 0"}, {HKCU, L"Vistrel 9"}},
     {{HKCU, L"VistrelActivePath", L"C:\\Quenor\\Vistrel"}},
     5, 20, "HKCU/Vistrel 9", 9},
    {"ActivePathWithoutSeparatorFallsBack",
     {{HKCU, L"Vistrel -1"}, {HKCU, L"Vistrel 7"}},
     {{HKCU, L"VistrelActivePath", L"Vistrel 12"}},
     5, 20, "HKCU/Vistrel 7", 7},
    {"ActivePathUsesLastSlashOnly",
     {{HKCU, L"Vistrel 11"}, {HKCU, L"Vistrel 12"}},
     {{HKCU, L"VistrelActivePath", L"C:/Quenor\\Vistrel 11"}},
     5, 20, "HKCU/Vistrel 11", 11},
    {"ActivePathOutOfRangeGivesWayToVersionValue",
     {{HKCU, L"Vistrel 12"}, {HKCU, L"Vistrel 9"}, {HKCU, L"Vistrel 10"}},
     {{HKCU, L"VistrelActivePath", L"C:\\Quenor\\Vistrel 12\\"}, {HKCU, L"VistrelVersion", L"Vistrel 9"}},
     5, 10, "HKCU/Vistrel 9", 9},
    {"VersionValueWithoutBlankIsThirteen",
     {{HKCU, L"Vistrel"}, {HKCU, L"Vistrel 20"}},
     {{HKCU, L"VistrelVersion", L"Vistrel"}},
     5, 20, "HKCU/Vistrel", 13},
    {"VersionValueOfZeroIsRejected",
     {{HKCU, L"Vistrel 0"}, {HKCU, L"Vistrel 6"}},
     {{HKCU, L"VistrelVersion", L"Vistrel 0"}},
     0, 20, "HKCU/Vistrel 6", 6},
    {"VersionValueNotANumberIsRejected",
     {{HKCU, L"Vistrel x"}, {HKCU, L"Vistrel 6"}},
     {{HKCU, L"VistrelVersion", L"Vistrel x"}},
     5, 20, "HKCU/Vistrel 6", 6},
    {"VersionValueOfInvalidKeyFallsBack",
     {{HKCU, L"Vistrel 15", false}, {HKCU, L"Vistrel 6"}},
     {{HKCU, L"VistrelVersion", L"Vistrel 15"}},
     5, 20, "HKCU/Vistrel 6", 6},
    {"MachineActivePathBeatsLowerUserVersion",
     {{HKCU, L"Vistrel 7"}, {HKLM, L"Vistrel 10"}, {HKLM, L"Vistrel 11"}},
     {{HKLM, L"VistrelActivePath", L"D:\\Quenor\\Vistrel 10\\"}},
     5, 20, "HKLM/Vistrel 10", 10},
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// LocatorTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class LocatorSearch : public LocatorTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(LocatorSearch, ChoosesInstallation) {
    const SearchCase& c = GetParam();
    for (const Install& install : c.installs) {
        auto made = registry.addInstallation(install.root, install.key);
        // The registry values stay while the program file goes, which is what makes the key
        // invalid.
        if (!install.valid) std::filesystem::remove(made.binName);
    }
    for (const BaseValue& value : c.base) registry.setText(value.root, L"", value.name, value.text);

    // A starting value no row expects, which shows that binFolder leaves the version untouched
    // when nothing is found.
    int version = -7;
    const std::wstring binFolder = locator.binFolder(c.minVersion, c.maxVersion, version);
    const std::wstring resources = locator.resourceFolder(c.minVersion, c.maxVersion);
    EXPECT_EQ(chosen(registry, resources), c.expected);
    EXPECT_EQ(version, *c.expected ? c.expectedVersion : -7);
    EXPECT_EQ(binFolder.empty(), !*c.expected);
    EXPECT_EQ(locator.binName(c.minVersion, c.maxVersion).empty(), !*c.expected);
}

INSTANTIATE_TEST_SUITE_P(Registry, LocatorSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A closing separator matters when the folder has no number: with it Vistrel gives 13, without it
// 0. A number is read in both forms, and forward slashes work too. Text without a separator gives
// -1, even Vistrel 12. In the search table above, 0 and -1 both send the locator on to its next
// step.
TEST(ActivePath, VersionFromTail) {
    const struct {
        const wchar_t* path;
        int version;
    } cases[] = {
        {L"C:\\Quenor\\Vistrel 12\\", 12}, {L"C:\\Quenor\\Vistrel\\", 13}, {L"C:\\Quenor\\Vistrel 12", 12},
        {L"C:\\Quenor\\Vistrel", 0},       {L"Vistrel 12", -1},           {L"C:\\9\\0", -1},
        {L"/opt/Vistrel 8/", 8},           {L"C:/Quenor\\Vistrel 11", 11}, {L"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallLocator::versionFromActivePath(c.path), c.version) << std::filesystem::path(c.path);
}

TEST_F(LocatorTest, ValuesAtAndOverCapacity) {
    // 259 characters and the NUL fill the 520 bytes of a value read; 260 do not, but
    // the key still validates with its 2048 bytes.
    auto install = registry.addInstallation(HKCU, L"Vistrel 12");
    const std::filesystem::path base = registry.folder() / "long";
    for (size_t length : {259u, 260u}) {
        std::wstring folder = base.wstring() + L"/";
        // Pads to the exact length. The temporary path must be shorter than that, as the
        // subtraction is unsigned and would wrap.
        folder += std::wstring(length - folder.size(), L'r');
        std::filesystem::create_directories(folder);
        registry.setText(HKCU, L"Vistrel 12", L"ResourceFolder", folder);
        // 260 characters need 522 bytes with the NUL. The result is then empty, not a shortened
        // path that might name another folder.
        EXPECT_EQ(locator.resourceFolder(5, 20), length == 259 ? folder : L"") << length;
        EXPECT_FALSE(locator.binName(5, 20).empty()) << length;
    }
    // An executable path of 1023 characters validates, one of 1024 does not.
    for (size_t length : {1023u, 1024u}) {
        // The path is built from parts because file systems limit a single name, often to 255
        // characters. From a base of 40 characters the loop goes up to 840, and the last part adds
        // a slash and 182 characters to reach 1023.
        std::wstring path = base.wstring();
        while (path.size() + 200 < length) path += L"/" + std::wstring(199, L'd');
        path += L"/" + std::wstring(length - path.size() - 1, L'x');
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::writeFile(path, "");
        registry.setText(HKCU, L"Vistrel 12", L"BinName", path);
        int version = 0;
        // 1023 characters and the NUL take exactly 2048 bytes. The folder is asked for because
        // both paths are too long for a 520-byte read, while the folder still shows whether the
        // key passed validation.
        EXPECT_EQ(locator.binFolder(5, 20, version).empty(), length == 1024) << length;
    }
}

// Absolute means a drive letter, a colon and a separator, or two leading separators. C:bin depends
// on the current folder of drive C, and a digit is no drive letter.
TEST(PathHelpers, AbsolutePaths) {
    struct Case {
        const wchar_t* path;
        bool absolute;
    } cases[] = {
        {L"C:\\bin", true}, {L"d:/bin", true}, {L"\\\\server\\share", true}, {L"//server/share", true},
#ifdef _WIN32
        {L"/opt/vistrel", false},  // the root of the current drive: not the same place from every folder
#else
        {L"/opt/vistrel", true},
#endif
        {L".", false}, {L"bin", false}, {L"..\\bin", false}, {L"C:bin", false},
        {L"C:", false}, {L"", false}, {L"1:\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << std::filesystem::path(c.path);
}

TEST_F(LocatorTest, RelativeFoldersAndProgramAreRefused) {
    struct Case {
        const wchar_t* value;
        const wchar_t* text;
    } cases[] = {{L"BinFolder", L"."}, {L"BinFolder", L"bin"}, {L"BinName", L"renderer"},
                 {L"ResourceFolder", L"resources"}};
    const std::filesystem::path previous = std::filesystem::current_path();
    // Each relative value names something that exists from the current folder.
    std::filesystem::current_path(registry.folder());
    std::filesystem::create_directories("bin");
    std::filesystem::create_directories("resources");
    testsupport::writeFile(registry.folder() / "renderer", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.value).string() + "=" + std::filesystem::path(c.text).string());
        registry.addInstallation(HKCU, L"Vistrel 12");
        registry.setText(HKCU, L"Vistrel 12", c.value, c.text);
        int version = 0;
        if (std::wstring(c.value) == L"BinFolder") {
            // The version is set although the folder comes back empty, so a caller has to test the
            // returned text, not the version.
            EXPECT_EQ(locator.binFolder(5, 20, version), L"");
            EXPECT_EQ(version, 12);  // the installation itself is found
        } else {
            // Executable and resource folder decide whether a key is an installation.
            EXPECT_EQ(locator.binFolder(5, 20, version), L"");
            EXPECT_EQ(version, 0);
            // In the BinName round a file named renderer does exist in the current folder, so
            // launch refuses the path for being relative, not for being absent.
            EXPECT_FALSE(locator.launch(5, 20));
        }
    }
    std::filesystem::current_path(previous);
}

TEST_F(LocatorTest, TextWithoutNulEndsWithItsData) {
    auto install = registry.addInstallation(HKCU, L"Vistrel 12");
    // The last argument leaves out the closing NUL. Registry text may be stored that way, so the
    // reader has to end it by the size of the data.
    registry.setText(HKCU, L"Vistrel 12", L"BinFolder", L"C:\\bin", false);
    int version = 0;
    EXPECT_EQ(locator.binFolder(5, 20, version), L"C:\\bin");
    registry.setText(HKCU, L"Vistrel 12", L"ResourceFolder", install.resourceFolder.wstring(), false);
    EXPECT_EQ(locator.resourceFolder(5, 20), install.resourceFolder.wstring());
}

#ifndef _WIN32
// A .reg file's UTF-8 text as regedit exports it: UTF-16LE with a byte-order mark.
std::string asRegeditExport(const std::string& utf8) {
    const std::wstring text = win32standin::fromUtf8(utf8);
    std::string out = "\xFF\xFE";
    // Low byte first: V, 0x56, becomes 56 00. Sixteen bits are kept per character.
    for (wchar_t c : text) out += {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF)};
    return out;
}

TEST_F(LocatorTest, FindsAnInstallationInARegeditExport) {
    auto install = registry.addInstallation(HKCU, L"Vistrel 12");
    const auto file = registry.registryFolder() / "HKEY_CURRENT_USER.reg";
    testsupport::writeFile(file, asRegeditExport(testsupport::readFile(file)));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(locator.resourceFolder(5, 20), install.resourceFolder.wstring());
    EXPECT_EQ(locator.binName(5, 20), install.binName.wstring());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
#endif

#ifdef _WIN32
// A .reg text as the Win32 stand-in saves it: backslashes and quotes escaped.
std::string regText(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

// Windows' own regedit takes the .reg text the stand-in reads and writes, and the
// locator finds what it imported.
TEST_F(LocatorTest, FindsAnInstallationImportedByRegedit) {
    const std::filesystem::path base = registry.folder() / "Quenor V";
    const std::filesystem::path binName = base / "bin" / "vistrel.exe", resources = base / "resources";
    std::filesystem::create_directories(resources);
    testsupport::writeFile(binName, "");
    const std::filesystem::path reg = registry.folder() / "HKEY_CURRENT_USER.reg";
    // The dword values are hexadecimal: 2328 is 9000 and 2332 is 9010, the numbers expected at the
    // end.
    testsupport::writeFile(reg, "Windows Registry Editor Version 5.00\r\n"
                                "\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Quenor\\Vistrel 12]\r\n"
                                "\"BinName\"=\"" + regText(binName.wstring()) + "\"\r\n"
                                "\"BinFolder\"=\"" + regText(binName.parent_path().wstring()) + "\"\r\n"
                                "\"ResourceFolder\"=\"" + regText(resources.wstring()) + "\"\r\n"
                                "\"LiveLinkPort\"=dword:00002328\r\n"
                                "\"LiveLinkMaxPort\"=dword:00002332\r\n");
    std::wstring command = L"regedit.exe /S \"" + reg.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, hence the writable buffer of a wstring instead
    // of a literal.
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    // The import happens in the other process; a lookup made before it ends could miss the key.
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(locator.binName(5, 20), binName.wstring());
    EXPECT_EQ(locator.resourceFolder(5, 20), resources.wstring());
    int first = 0, last = 0;
    EXPECT_EQ(locator.liveLinkPorts(first, last, 5, 20), 0);
    EXPECT_EQ(first, 9000);
    EXPECT_EQ(last, 9010);
}
#endif

TEST_F(LocatorTest, TextUnderOtherRegistryTypesReadsAsText) {
    // The UTF-16LE bytes of "C:\bin" and its NUL.
    const std::vector<BYTE> bytes = {0x43, 0, 0x3A, 0, 0x5C, 0, 0x62, 0, 0x69, 0, 0x6E, 0, 0, 0};
    registry.addInstallation(HKCU, L"Vistrel 12");
    // The stored type does not matter here, just the bytes. The braces give the list a single
    // element type.
    for (DWORD type : {DWORD{REG_BINARY}, DWORD{REG_NONE}, DWORD{0x2000}}) {
        SCOPED_TRACE(type);
        registry.setBytes(HKCU, L"Vistrel 12", L"BinFolder", type, bytes);
        int version = 0;
        EXPECT_EQ(locator.binFolder(5, 20, version), L"C:\\bin");
    }
}

struct PortValue {
    enum Kind { None, Number, Text, Bytes } kind;
    DWORD number;
    const wchar_t* text;
    std::vector<BYTE> bytes;
};
struct PortCase {
    const char* name;
    PortValue first, last;
    // Status 0 means both ports were read, -1 the first alone, -2 no first port. A port that was
    // not read keeps the test's starting value of -5.
    int status, expectedFirst, expectedLast;
};

// The maximum must be stored the same way as the first port: a number followed by text gives -1.
// Text is read leniently, so a leading blank and a trailing x still give 9010. The bytes 28 23 are
// little-endian 0x2328, which is 9000; the single byte 32 gives 50, with the missing upper bytes
// taken as zero.
const PortCase kPortCases[] = {
    {"Numbers", {PortValue::Number, 9000, nullptr, {}}, {PortValue::Number, 9010, nullptr, {}}, 0, 9000, 9010},
    {"Texts", {PortValue::Text, 0, L"9000", {}}, {PortValue::Text, 0, L" 9010x", {}}, 0, 9000, 9010},
    {"NumberWithoutMaximum", {PortValue::Number, 9000, nullptr, {}}, {PortValue::None, 0, nullptr, {}}, -1, 9000, -5},
    {"TextWithoutMaximum", {PortValue::Text, 0, L"9000", {}}, {PortValue::None, 0, nullptr, {}}, -1, 9000, -5},
    {"NumberThenTextMaximum", {PortValue::Number, 9000, nullptr, {}}, {PortValue::Text, 0, L"9010", {}}, -1, 9000, -5},
    {"NoFirstPort", {PortValue::None, 0, nullptr, {}}, {PortValue::Number, 9010, nullptr, {}}, -2, -5, -5},
    // A short number carries only the bytes that were read.
    {"ShortNumbers", {PortValue::Bytes, 0, nullptr, {0x28, 0x23}}, {PortValue::Bytes, 0, nullptr, {0x32}}, 0, 9000,
     0x32},
};

void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class LivePorts : public LocatorTest, public ::testing::WithParamInterface<PortCase> {
protected:
    void set(const wchar_t* name, const PortValue& value) {
        switch (value.kind) {
            case PortValue::None: break;
            case PortValue::Number: registry.setNumber(HKCU, L"Vistrel 12", name, value.number); break;
            case PortValue::Text: registry.setText(HKCU, L"Vistrel 12", name, value.text); break;
            // setNumber takes a full DWORD, so this is the way to store a number of fewer than
            // four bytes.
            case PortValue::Bytes: registry.setBytes(HKCU, L"Vistrel 12", name, REG_DWORD, value.bytes); break;
        }
    }
};

TEST_P(LivePorts, ReadsRange) {
    const PortCase& c = GetParam();
    registry.addInstallation(HKCU, L"Vistrel 12");
    set(L"LiveLinkPort", c.first);
    set(L"LiveLinkMaxPort", c.last);
    int first = -5, last = -5;
    EXPECT_EQ(locator.liveLinkPorts(first, last, 5, 20), c.status);
    EXPECT_EQ(first, c.expectedFirst);
    EXPECT_EQ(last, c.expectedLast);
}

INSTANTIATE_TEST_SUITE_P(Registry, LivePorts, ::testing::ValuesIn(kPortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Status -3 stands for a missing installation, apart from -2, where one was found without a first
// port.
TEST_F(LocatorTest, NoInstallationLeavesPortsAlone) {
    int first = -5, last = -5;
    EXPECT_EQ(locator.liveLinkPorts(first, last, 5, 20), -3);
    EXPECT_EQ(first, -5);
    EXPECT_EQ(last, -5);
}

TEST(PathHelpers, JoinConvertAndMeasure) {
    EXPECT_EQ(joinPath(L"C:\\a", L"b"), L"C:\\a\\b");
    EXPECT_EQ(joinPath(L"C:\\a\\", L"b"), L"C:\\a\\\\b");
    EXPECT_EQ(toWString(-12), L"-12");
    EXPECT_EQ(toWString(0), L"0");
    size_t end = 0;
    EXPECT_EQ(toInt(L"  -42x", &end, 10), -42);
    EXPECT_EQ(end, 5u);
    EXPECT_EQ(toInt(L"ff", nullptr, 16), 255);
    EXPECT_EQ(toInt(L"abc"), 0);
    EXPECT_EQ(toInt(L"99999999999"), INT_MAX);

    testsupport::TempFolder folder;
    const std::wstring dir = folder.path().wstring();
    testsupport::writeFile(folder.path() / "five", "12345");
    EXPECT_TRUE(fileExists(joinPath(dir, L"five")));
    EXPECT_EQ(fileSize(joinPath(dir, L"five")), 5u);
    EXPECT_FALSE(fileExists(joinPath(dir, L"missing")));
    EXPECT_EQ(fileSize(joinPath(dir, L"missing")), 0u);
    EXPECT_FALSE(fileExists(dir));
    EXPECT_TRUE(isDirectory(dir));
    EXPECT_FALSE(isDirectory(joinPath(dir, L"five")));
}

// The probe programme of the Win32 suite, beside this one.
std::filesystem::path probePath() {
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(std::wstring(self, n)).parent_path() / "win32_probe.exe";
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "win32_probe";
#endif
}

TEST_F(LocatorTest, LaunchStartsTheRendererAndDoesNotWait) {
    ASSERT_TRUE(std::filesystem::exists(probePath())) << "build the win32_probe target";
    registry.addInstallation(HKLM, L"Vistrel 12", probePath());
    const std::filesystem::path report = registry.folder() / "report", stop = registry.folder() / "stop";
    testsupport::setEnvironment("VXP_PROBE_OUT", report.string());
    testsupport::setEnvironment("VXP_PROBE_STOP", stop.string());
    testsupport::setEnvironment("VXP_PROBE_LIFETIME_MS", "20000");

    ASSERT_TRUE(locator.launch(6, 99));
    // Still running when launch has returned: it runs until told to stop.
    for (int i = 0; i < 1000 && !std::filesystem::exists(report); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string text = testsupport::readFile(report);
    ASSERT_EQ(text.rfind("pid ", 0), 0u) << text;
    const auto pid = std::stoi(text.substr(4));
    EXPECT_TRUE(testsupport::processRunning(pid));
    EXPECT_NE(text.find("arg " + probePath().string() + "\n"), std::string::npos) << text;
    testsupport::writeFile(stop, "");
    testsupport::endProcess(pid);
}

TEST_F(LocatorTest, LaunchWithoutInstallationStartsNothing) {
    // An installation exists, but version 5 is below the minimum of 6, so launch has nothing to
    // start.
    registry.addInstallation(HKCU, L"Vistrel 5");
    EXPECT_FALSE(locator.launch(6, 99));
}

}  // namespace
