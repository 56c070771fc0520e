/*
 * Starts the probe with CreateProcessW and compares the text it reports with what was passed to
 * it. The fixture puts the probe's settings into the environment before a test calls start, since
 * the new process takes a copy of it at that moment. A test then reads the report or waits on the
 * process handle kept in info_, and TearDown ends the probe through the stop file and closes both
 * handles. Off Windows, further tests look at descriptors and child processes.
 */
#include <windows.h>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "TestInstall.h"

namespace {

// Each byte becomes one wide character, which is right for ASCII text only.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Starts the probe, which reports to a file of a private folder and ends when told
// to or after a few seconds, whatever the test does.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        report_ = folder_.path() / "report";
        stop_ = folder_.path() / "stop";
        testsupport::setEnvironment("VXP_PROBE_OUT", report_.string());
        testsupport::setEnvironment("VXP_PROBE_STOP", stop_.string());
        testsupport::setEnvironment("VXP_PROBE_LIFETIME_MS", "10000");
    }
    void TearDown() override {
        testsupport::writeFile(stop_, "");
        // The handle stays null when a test started nothing through start, so there is nothing to
        // wait for or close.
        if (info_.hProcess) {
            EXPECT_EQ(WaitForSingleObject(info_.hProcess, 10000), WAIT_OBJECT_0);
            CloseHandle(info_.hProcess);
            CloseHandle(info_.hThread);
        }
    }

    BOOL start(const wchar_t* application, std::wstring commandLine) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, so it gets the by-value copy's own
        // buffer. With null instead, Windows takes the application name as the command line.
        return CreateProcessW(application, commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr, FALSE,
                              0, nullptr, nullptr, &startup, &info_);
    }

    std::string waitForReport() {
        // Gives up after about ten seconds. The file's existence is enough, because the probe
        // renames a finished report into place.
        for (int i = 0; i < 1000 && !std::filesystem::exists(report_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return testsupport::readFile(report_);
    }

    testsupport::TempFolder folder_;
    std::filesystem::path report_, stop_;
    PROCESS_INFORMATION info_{};
};

// The command line is split by the rules of the Windows C runtime and reaches no shell.
TEST_F(ProcessTest, ProgramStartsDirectlyWithLiteralArguments) {
    const std::wstring probe = widen(VXP_PROBE_PATH);
    ASSERT_TRUE(start(probe.c_str(), L"probe \"a b\" $(touch${IFS}x);echo c\\\\\\\"d ' * \"e\"\"f\" g\\\\\"h i\""));
    const std::string report = waitForReport();
    EXPECT_NE(report.find("pid " + std::to_string(info_.dwProcessId) + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("arg probe\narg a b\n"), std::string::npos) << report;
    EXPECT_NE(report.find("arg $(touch${IFS}x);echo\n"), std::string::npos) << report;
    // Three backslashes before a quote give one backslash and a literal quote.
    EXPECT_NE(report.find("arg c\\\"d\n"), std::string::npos) << report;
    EXPECT_NE(report.find("arg '\narg *\n"), std::string::npos) << report;
    EXPECT_NE(report.find("arg e\"f\n"), std::string::npos) << report;
    // Two backslashes before a quote give one backslash, and the quote then opens a quoted part
    // that holds the blank.
    EXPECT_NE(report.find("arg g\\h i\n"), std::string::npos) << report;
}

TEST_F(ProcessTest, RunningProgramCanBeWaitedForAndEnded) {
    ASSERT_TRUE(start(widen(VXP_PROBE_PATH).c_str(), L""));
    EXPECT_FALSE(waitForReport().empty());
    EXPECT_EQ(WaitForSingleObject(info_.hProcess, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(TerminateProcess(info_.hProcess, 1));
    // Termination is only requested by the call above. The handle stays signalled afterwards, so
    // the wait in TearDown succeeds too.
    EXPECT_EQ(WaitForSingleObject(info_.hProcess, 10000), WAIT_OBJECT_0);
}

TEST_F(ProcessTest, MissingProgramFails) {
    PROCESS_INFORMATION none{};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const std::wstring missing = (folder_.path() / "missing").wstring();
    EXPECT_FALSE(CreateProcessW(missing.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                &none));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(none.hProcess, nullptr);
    EXPECT_FALSE(CloseHandle(none.hProcess));
}

#ifndef _WIN32
// What the stand-in adds over POSIX: Windows passes no descriptors and has no zombies.
TEST_F(ProcessTest, NoDescriptorOfTheCallerReachesTheProgram) {
    // A descriptor of ours without close-on-exec must not reach the program.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which the probe may hold anyway.
    ASSERT_GE(leaked, 3);
    const BOOL started = start(widen(VXP_PROBE_PATH).c_str(), L"probe");
    ::close(leaked);
    ASSERT_TRUE(started);
    const std::string report = waitForReport();
    EXPECT_EQ(report.find("fd " + std::to_string(leaked) + "\n"), std::string::npos) << report;
    // Shows that descriptors were listed at all, so the absence above means something.
    EXPECT_NE(report.find("fd 2\n"), std::string::npos) << report;
}

TEST_F(ProcessTest, EndedProgramLeavesNoZombie) {
    testsupport::setEnvironment("VXP_PROBE_LIFETIME_MS", "0");
    ASSERT_TRUE(start(widen(VXP_PROBE_PATH).c_str(), L""));
    ASSERT_EQ(WaitForSingleObject(info_.hProcess, 10000), WAIT_OBJECT_0);
    // The program is nobody's child of ours: nothing is left to reap.
    int status = 0;
    // With WNOHANG a running child would give 0 and an ended one its process id; -1 with ECHILD
    // means there is no child.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
#endif

}  // namespace
