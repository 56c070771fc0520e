/*
 * Tests the log from the prefix of a line to the file it ends up in. Prefix tests swap in an
 * output class that captures the line, while file tests go through SCENE_LOG and a registry with a
 * private installation, whose resource folder receives sceneapi.log. The first time stamp and the
 * open stream last as long as the process, so tests that depend on them run in a fresh one. There
 * they must remove their own folder, because destructors do not run at its end.
 */
#include "SceneLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "InstallLocator.h"
#include "TestInstall.h"

using testsupport::readFile;
using testsupport::TestRegistry;

namespace {

// Passed to Log as its output type, so the members are static and no object is needed. It keeps
// only the latest line, which each case must read before logging again.
struct CapturedOutput {
    inline static std::string text;
    static void Output(const std::string& line) { text = line; }
};

// The private installation of a test run in a process of its own, whose end skips
// destructors. On Windows the log the library keeps open stays behind.
void removeLeftovers(const TestRegistry& registry) {
    // Selects the overload that reports through a code instead of throwing, so a file still held
    // open cannot fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(registry.folder(), ignored);
}

const char* const kStamp = "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";

// The source is cut after its last slash or backslash, whichever comes later:
// "/src/sceneapi\x/loader.cpp" leaves "loader.cpp", and "a/" leaves nothing before the colon.
TEST(LogLine, PrefixNamesSourceTimeAndLevel) {
    const struct {
        const char* source;
        int level;
        const char* expected;  // pattern of the stamp-free parts
    } cases[] = {
        {"C:\\src\\loader", logWARNING, "loader:235 - STAMP WARNING:  text 7\n"},
        {"/src/sceneapi\\x/loader.cpp", logERROR, "loader.cpp:235 - STAMP ERROR:  text 7\n"},
        {"loader", logDEBUG4, "loader:235 - STAMP DEBUG4:  text 7\n"},
        {"a/", logINFO, ":235 - STAMP INFO:  text 7\n"},
    };
    // The line is complete, with its newline, once the temporary Log is gone at the end of its
    // statement, so the captured text is read after that.
    for (const auto& c : cases) {
        { Log<CapturedOutput>().Get(c.level, c.source, 235) << "text " << 7; }
        std::string pattern = c.expected;
        pattern.replace(pattern.find("STAMP"), 5, kStamp);
        EXPECT_TRUE(std::regex_match(CapturedOutput::text, std::regex(pattern))) << CapturedOutput::text;
    }
    const char* names[] = {"ERROR", "WARNING", "INFO", "DEBUG", "DEBUG1", "DEBUG2", "DEBUG3", "DEBUG4", "NONE"};
    // The level serves as index into names, which requires logERROR to be 0 and the levels to
    // follow one another up to logNONE at 8.
    for (int level = logERROR; level <= logNONE; ++level) EXPECT_STREQ(logLevelName(level), names[level]);
}

TEST(LogTime, MillisecondsCountFromTheFirstStamp) {
    testsupport::inFreshProcess([] {
        const DWORD before = GetTickCount();
        const std::string first = NowTime();
        const DWORD after = GetTickCount();
        EXPECT_TRUE(std::regex_match(first, std::regex(kStamp))) << first;
        EXPECT_EQ(first.substr(first.size() - 4), ".000");
        Sleep(1234);
        const DWORD later = GetTickCount();
        const std::string second = NowTime();
        const DWORD last = GetTickCount();
        // the first stamp was taken between before and after
        const DWORD low = (later - after) % 1000, high = (last - before) % 1000;
        const DWORD ms = static_cast<DWORD>(std::stoul(second.substr(second.size() - 3)));
        EXPECT_TRUE(low <= high ? (ms >= low && ms <= high) : (ms >= low || ms <= high)) << second;
    });
}

TEST(LogFile, NothingWithoutInstallationThenTheFirstMessageOpensIt) {
    testsupport::inFreshProcess([] {
        TestRegistry registry;
        // Finding no installation is not final: this message is lost, yet the next one looks again
        // and opens the file.
        SCENE_LOG(logWARNING) << "dropped";
        EXPECT_EQ(Output2FILE::Stream(), nullptr);
        const auto install = registry.addInstallation(HKEY_LOCAL_MACHINE, L"Vistrel 12");
        // Must stay directly above the statement whose line number it predicts.
        const int line = __LINE__ + 1;
        SCENE_LOG(logWARNING) << "kept " << 3;
        SCENE_LOG(logDEBUG4) << "also";
        // Read as text, as it is written: Windows ends its lines with CR LF.
        std::ifstream in(install.resourceFolder / "sceneapi.log");
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const std::string pattern = std::string("SceneLog_test\\.cpp:") + std::to_string(line) + " - " + kStamp +
                                    " WARNING:  kept 3\nSceneLog_test\\.cpp:[0-9]+ - " + kStamp + " DEBUG4:  also\n";
        EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << text;
        removeLeftovers(registry);
    });
}

// The limit is 20 * 1024 * 1024 = 20971520 bytes. One byte less is appended to, while exactly that
// size is already emptied. Each size gets its own process, since the file is to be opened anew for
// each.
TEST(LogFile, AppendsBelowTwentyMebibytesAndEmptiesAtThem) {
    const struct {
        uintmax_t size;
        bool kept;
    } cases[] = {{20971519, true}, {20971520, false}, {20971521, false}, {0, true}};
    for (const auto& c : cases) {
        testsupport::inFreshProcess([&] {
            TestRegistry registry;
            const auto install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
            const std::filesystem::path log = install.resourceFolder / "sceneapi.log";
            testsupport::writeFile(log, "");
            std::filesystem::resize_file(log, c.size);
            SCENE_LOG(logINFO) << "line";
            const std::string text = readFile(log);
            // The last occurrence of the file name marks the start of the new line, whose length
            // then need not be known in advance. What precedes it is the old content, if that was
            // kept.
            const std::string line = text.substr(text.rfind("SceneLog_test.cpp"));
            EXPECT_EQ(text.size(), (c.kept ? c.size : 0) + line.size()) << c.size;
            removeLeftovers(registry);
        });
    }
}

// GoogleTest's own regular expressions on Windows have no bracket expressions; there
// '.' stops at the end of a line.
#ifdef _WIN32
const char* const kTwoOpenFailures =
    "^could not open log file:\nopening log: .+\ncould not open log file:\nopening log: .+\n$";
#else
// Anchored at both ends, so each of the two messages must produce exactly one report and nothing
// else may reach the error stream.
const char* const kTwoOpenFailures =
    "^could not open log file:\nopening log: [^\n]+\ncould not open log file:\nopening log: [^\n]+\n$";
#endif

TEST(LogFile, UnopenableFileIsReportedAtEveryAttempt) {
    // In this style the child process starts the test program again and runs up to the death test,
    // instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A directory in the place of the log file makes opening it fail. The statement has to end the
    // process with code 0 itself, and the folder is removed first because std::exit does not
    // destroy local objects.
    EXPECT_EXIT(
        {
            TestRegistry registry;
            const auto install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
            std::filesystem::create_directories(install.resourceFolder / "sceneapi.log");
            SCENE_LOG(logERROR) << "first";
            SCENE_LOG(logERROR) << "second";
            removeLeftovers(registry);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), kTwoOpenFailures);
}

}  // namespace
