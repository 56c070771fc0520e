#pragma once
// Test support: private temporary folders and a private registry holding renderer
// installations, written through the Windows registry calls.

#include <windows.h>

#include "../../support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#include <win32_standin.h>
#endif

namespace testsupport {

inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets or removes a variable of the process's environment, which programmes it starts inherit.
inline void setEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}
inline void unsetEnvironment(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

#ifdef _WIN32
inline bool processRunning(int64_t pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return false;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

// Waits up to the given time for the process to end, then ends it.
inline void endProcess(int64_t pid, int waitMs = 5000) {
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process) return;
    if (WaitForSingleObject(process, static_cast<DWORD>(waitMs)) != WAIT_OBJECT_0) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
}
#else
// The process runs and has not ended (an ended one may wait for its parent as a zombie).
inline bool processRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Waits up to the given time for the process to end, then kills it.
inline void endProcess(pid_t pid, int waitMs = 5000) {
    for (int i = 0; i < waitMs / 10 && processRunning(pid); ++i) usleep(10000);
    if (processRunning(pid)) kill(pid, SIGKILL);
}
#endif

// Points the registry at a private folder while the object lives. On Windows the
// registry is the real one: the installations' keys are removed before and after, and
// the tests that use it hold CTest's "registry" lock.
class TestRegistry {
public:
#ifdef _WIN32
    TestRegistry() : registryFolder_(folder_.path() / "registry") { clear(); }
    ~TestRegistry() { clear(); }
    static void clear() {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, fullKey(L"").c_str());
    }
#else
    TestRegistry() : registryFolder_(folder_.path() / "registry") {
        std::filesystem::create_directories(registryFolder_);
        const char* previous = std::getenv(win32standin::kRegistryDirVariable);
        hadPrevious_ = previous != nullptr;
        if (previous) previous_ = previous;
        setenv(win32standin::kRegistryDirVariable, registryFolder_.c_str(), 1);
    }
    ~TestRegistry() {
        if (hadPrevious_)
            setenv(win32standin::kRegistryDirVariable, previous_.c_str(), 1);
        else
            unsetenv(win32standin::kRegistryDirVariable);
    }
#endif
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    const std::filesystem::path& folder() const { return folder_.path(); }
    const std::filesystem::path& registryFolder() const { return registryFolder_; }

    // key is relative to SOFTWARE\Quenor\ ; an empty key is that base key itself.
    static std::wstring fullKey(const std::wstring& key) {
        return key.empty() ? L"SOFTWARE\\Quenor" : L"SOFTWARE\\Quenor\\" + key;
    }

    void setText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value,
                 bool terminated = true) {
        const DWORD bytes = static_cast<DWORD>((value.size() + (terminated ? 1 : 0)) * 2);
        set(root, key, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    }
    void setNumber(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value) {
        const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        set(root, key, name, REG_DWORD, bytes, 4);
    }
    void setBytes(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
        set(root, key, name, type, data.data(), static_cast<DWORD>(data.size()));
    }
    void createKey(HKEY root, const std::wstring& key) {
        HKEY handle = nullptr;
        if (RegCreateKeyExW(root, fullKey(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
            ERROR_SUCCESS)
            throw std::runtime_error("RegCreateKeyExW failed");
        RegCloseKey(handle);
    }

    struct Installation {
        std::filesystem::path binName, binFolder, resourceFolder;
    };
    // An installation key whose executable and resource folder exist, in a folder of
    // its own named after the root and the key. binName, when given, is used as the
    // executable instead of an empty file.
    Installation addInstallation(HKEY root, const std::wstring& key, const std::filesystem::path& binName = {}) {
        Installation install;
        const std::filesystem::path base =
            folder() / (root == HKEY_CURRENT_USER ? "HKCU" : "HKLM") / std::filesystem::path(key);
        install.binFolder = base / "bin";
        install.resourceFolder = base / "resources";
        std::filesystem::create_directories(install.binFolder);
        std::filesystem::create_directories(install.resourceFolder);
        install.binName = binName.empty() ? install.binFolder / "vistrel" : binName;
        if (binName.empty()) writeFile(install.binName, "");
        setText(root, key, L"BinName", install.binName.wstring());
        setText(root, key, L"BinFolder", install.binFolder.wstring());
        setText(root, key, L"ResourceFolder", install.resourceFolder.wstring());
        return install;
    }

private:
    void set(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size) {
        HKEY handle = nullptr;
        if (RegCreateKeyExW(root, fullKey(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
            ERROR_SUCCESS)
            throw std::runtime_error("RegCreateKeyExW failed");
        const LSTATUS status = RegSetValueExW(handle, name, 0, type, data, size);
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS) throw std::runtime_error("RegSetValueExW failed");
    }

    TempFolder folder_;
    std::filesystem::path registryFolder_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Runs body in a process of its own, for what the library keeps for the whole
// process: the log file, the first time stamp, the loaded live library.
template <typename Body>
void inFreshProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace testsupport
