// A small program for process tests. It reports what it was started with to the file
// named by VXP_PROBE_OUT (written whole, then renamed into place), then runs until
// the file VXP_PROBE_STOP appears or VXP_PROBE_LIFETIME_MS (default 5000) pass.
// Off Windows it also lists the descriptors it holds.
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const char* out = std::getenv("VXP_PROBE_OUT");
    if (out && *out) {
#ifdef _WIN32
        std::string report = "pid " + std::to_string(GetCurrentProcessId()) + "\n";
#else
        std::string report = "pid " + std::to_string(getpid()) + "\n";
#endif
        for (int i = 0; i < argc; ++i) report += std::string("arg ") + argv[i] + "\n";
        std::error_code ec;
        report += "cwd " + std::filesystem::current_path(ec).string() + "\n";
#ifndef _WIN32
        if (DIR* fds = opendir("/proc/self/fd")) {
            const int own = dirfd(fds);
            while (dirent* entry = readdir(fds)) {
                if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
                report += std::string("fd ") + entry->d_name + "\n";
            }
            closedir(fds);
        }
#endif
        const std::string temporary = std::string(out) + ".part";
        if (FILE* f = std::fopen(temporary.c_str(), "wb")) {
            std::fputs(report.c_str(), f);
            std::fclose(f);
            std::rename(temporary.c_str(), out);
        }
    }
    const char* stop = std::getenv("VXP_PROBE_STOP");
    const char* lifetime = std::getenv("VXP_PROBE_LIFETIME_MS");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetime ? std::atoi(lifetime) : 5000);
    while (std::chrono::steady_clock::now() < end) {
        std::error_code ec;
        if (stop && *stop && std::filesystem::exists(stop, ec)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
