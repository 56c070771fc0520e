#pragma once
// A private renderer installation for live-link tests: its own registry, announcement
// folder and folder of received scenes. Every renderer a test starts, directly or
// through the installation, ends by itself and is ended at the latest by the fixture.

#include <windows.h>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LiveProtocol.h"
#include "TestInstall.h"

namespace fs = std::filesystem;

inline std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class LiveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        announce_ = registry.folder() / "announce";
        received_ = registry.folder() / "received";
        fs::create_directories(announce_);
        fs::create_directories(received_);
#ifndef _WIN32
        ::chmod(announce_.c_str(), 0700);
#endif
        testsupport::setEnvironment(livelink::kAnnounceDirVariable, announce_.string());
        setLaunchOptions("");
    }

    void TearDown() override {
        std::vector<int64_t> pids = started_;
        for (const auto& a : livelink::readAnnouncements(announce_.string())) pids.push_back(a.processId);
        for (const auto& entry : fs::directory_iterator(registry.folder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("report-", 0) == 0) pids.push_back(reportValue(entry.path(), "pid"));
        }
#ifdef _WIN32
        // Windows has no polite request to end: the renderers are ended.
        for (int64_t pid : pids)
            if (pid > 0) testsupport::endProcess(pid, 0);
#else
        for (int64_t pid : pids)
            if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        for (int64_t pid : pids)
            if (pid > 0) testsupport::endProcess(static_cast<pid_t>(pid), 3000);
#endif
        testsupport::unsetEnvironment(livelink::kRendererOptionsVariable);
        testsupport::unsetEnvironment(livelink::kAnnounceDirVariable);
    }

    // Flags for a renderer that the installation starts without arguments.
    void setLaunchOptions(const std::string& flags) {
        const std::string options = "--output-dir " + received_.string() + " --lifetime-ms 30000 --report " +
                                    (registry.folder() / "report-launched").string() + " " + flags;
        testsupport::setEnvironment(livelink::kRendererOptionsVariable, options);
    }

    // The installation: BinName is the stand-in renderer (or a file that cannot run),
    // BinFolder holds its live library.
    void install(bool runnable = true, const wchar_t* key = L"Vistrel 13") {
        const fs::path renderer = runnable ? fs::path(VXP_RENDERER_PATH) : registry.folder() / "not-a-program";
        if (!runnable) testsupport::writeFile(renderer, "");
        registry.addInstallation(HKEY_CURRENT_USER, key, renderer);
        registry.setText(HKEY_CURRENT_USER, key, L"BinFolder", fs::path(VXP_LIVE_LIBRARY_PATH).parent_path().wstring());
    }

    void setPortRange(int first, int last) {
        registry.setNumber(HKEY_CURRENT_USER, L"Vistrel 13", L"LiveLinkPort", static_cast<DWORD>(first));
        if (last >= 0) registry.setNumber(HKEY_CURRENT_USER, L"Vistrel 13", L"LiveLinkMaxPort", static_cast<DWORD>(last));
    }

    static int reportValue(const fs::path& report, const std::string& key) {
        const std::string text = testsupport::readFile(report);
        const size_t at = text.find(key + " ");
        return at == std::string::npos ? 0 : std::stoi(text.substr(at + key.size() + 1));
    }

    struct Renderer {
        int pid = 0;
        int port = 0;
    };
    // Starts a renderer directly and waits until it listens (and has announced, unless
    // it announces late or not at all).
    Renderer startRenderer(const std::string& flags, bool waitForAnnouncement = true) {
        const fs::path report = registry.folder() / ("report-" + std::to_string(++count_));
        std::wstring line = widen("vistrel_renderer --output-dir " + received_.string() + " --lifetime-ms 30000 --report " +
                                  report.string() + " " + flags);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const std::wstring program = widen(VXP_RENDERER_PATH);
        // The renderer must not take the launch options meant for the installation's start.
        const std::string saved = std::getenv(livelink::kRendererOptionsVariable) ? std::getenv(livelink::kRendererOptionsVariable) : "";
        testsupport::unsetEnvironment(livelink::kRendererOptionsVariable);
        const BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
        testsupport::setEnvironment(livelink::kRendererOptionsVariable, saved);
        EXPECT_TRUE(ok);
        Renderer r;
        if (!ok) return r;
        started_.push_back(info.dwProcessId);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
        for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        r.pid = reportValue(report, "pid");
        r.port = reportValue(report, "port");
        EXPECT_GT(r.port, 0);
        if (waitForAnnouncement) {
            const fs::path announcement = announce_ / (std::to_string(r.pid) + livelink::kAnnouncementSuffix);
            for (int i = 0; i < 500 && !fs::exists(announcement); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return r;
    }

    // The scenes the renderers stored, in name order.
    std::vector<std::string> receivedScenes(const char* extension = ".vxp") {
        std::vector<fs::path> paths;
        for (const auto& entry : fs::directory_iterator(received_))
            if (entry.path().extension() == extension) paths.push_back(entry.path());
        std::sort(paths.begin(), paths.end());
        std::vector<std::string> scenes;
        for (const auto& p : paths) scenes.push_back(testsupport::readFile(p));
        return scenes;
    }

    testsupport::TestRegistry registry;
    fs::path announce_, received_;
    std::vector<int64_t> started_;
    int count_ = 0;
};
