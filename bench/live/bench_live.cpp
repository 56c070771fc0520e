// Live-link throughput: a mesh of 1 million triangles through the front end to the
// stand-in renderer over the live link, against the same scene written to a file, in
// the same run. Each time runs from opening the output to its close (for the live link,
// until the renderer confirmed that it stored the scene). bench_live [folder] [runs]
#include <windows.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "LightFileFactory.h"
#include "RepeatLinkFactory.h"
#include "orvSceneapi_oo.h"

namespace {

using bench::Clock;
namespace fs = std::filesystem;

// Sends one grid mesh through the same front end into two kinds of factory and compares the rates.
// main starts a renderer process once, lets fileRun and liveRun take turns on the shared mesh,
// then stops the process and prints medians. startRenderer has to succeed before the first
// liveRun, since it sets the environment and registry and waits for the renderer to announce
// itself. writeScene destroys its front end on return, so it is gone before the caller closes the
// factory.
void writeScene(orv::LightFactory& factory, orv::TriangleObject& mesh) {
    orv::orvSceneapi_oo frontEnd(&factory);
    frontEnd.beginGroup("object");
    frontEnd.add(mesh);
    frontEnd.endGroup();
}

// The clock covers creating the factory, writing and closing; the front end's own construction and
// destruction fall inside too.
double fileRun(orv::TriangleObject& mesh, const fs::path& path) {
    const auto start = Clock::now();
    orv::LightFileFactory factory(path.string());
    writeScene(factory, mesh);
    factory.close();
    return bench::seconds(start, Clock::now());
}

double liveRun(orv::TriangleObject& mesh) {
    const auto start = Clock::now();
    orv::RepeatLinkFactory factory;
    factory.setUseAnyInstance(true);
    writeScene(factory, mesh);
    // Tested after the scene has gone through the front end. Without a writer there is nothing to
    // close or time, and -1 is returned in place of seconds.
    if (!factory.writer) {
        std::fprintf(stderr, "bench_live: %s\n", factory.lastError.c_str());
        return -1;
    }
    factory.close();
    return bench::seconds(start, Clock::now());
}

void setText(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
}

// A private installation of the stand-in renderer, and the renderer itself.
bool startRenderer(const fs::path& folder, PROCESS_INFORMATION& process) {
    const fs::path registry = folder / "registry", announce = folder / "announce", received = folder / "received",
                   resources = folder / "resources";
    // create_directories accepts folders that already exist, and the renderer gets its output and
    // announce paths ready-made.
    for (const fs::path& p : {registry, announce, received, resources}) fs::create_directories(p);
    fs::permissions(announce, fs::perms::owner_all);
    // Both variables must be set before CreateProcessW, which passes this process's environment on
    // because its environment argument is null.
    setenv("VXP_REGISTRY_DIR", registry.c_str(), 1);
    setenv("VISTREL_LIVE_DIR", announce.c_str(), 1);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Quenor\\Vistrel 13", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    setText(key, L"BinName", fs::path(VXP_RENDERER_PATH).wstring());
    setText(key, L"BinFolder", fs::path(VXP_LIVE_LIBRARY_PATH).parent_path().wstring());
    setText(key, L"ResourceFolder", resources.wstring());
    RegCloseKey(key);

    const fs::path report = folder / "report";
    // Kept in a modifiable string because CreateProcessW may write to its command line. The first
    // word becomes the program's argv[0]; the file to start is given separately.
    std::wstring line = L"vistrel_renderer --lifetime-ms 600000 --output-dir " + received.wstring() + L" --report " +
                        report.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(fs::path(VXP_RENDERER_PATH).wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process))
        return false;
    // Polls up to 500 times with 10 ms between, about 5 seconds, until a file ending in .instance
    // appears in the announce folder.
    for (int i = 0; i < 500; ++i) {
        for (const auto& entry : fs::directory_iterator(announce))
            if (entry.path().extension() == ".instance") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    // Text that is no number, zero and negative counts all become 1, so the medians have at least
    // one value.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path folder = base / ("vxp-bench-live-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    PROCESS_INFORMATION renderer{};
    if (!startRenderer(folder, renderer)) {
        std::fprintf(stderr, "bench_live: the stand-in renderer did not start\n");
        return 1;
    }
    auto mesh = bench::makeGrid(1000000);
    const fs::path scenePath = folder / "mesh.vxp";
    fileRun(*mesh, scenePath);  // warm-up, and the size
    const double bytes = static_cast<double>(fs::file_size(scenePath));
    // Warms up the live path as well; the result is not kept.
    liveRun(*mesh);
    std::vector<double> fileTimes, liveTimes;
    for (int i = 0; i < runs; ++i) {
        fileTimes.push_back(fileRun(*mesh, scenePath));
        liveTimes.push_back(liveRun(*mesh));
        // Removes what the renderer stored in this pass, outside both timings, so that a
        // million-triangle scene per run does not pile up on disk.
        for (const auto& entry : fs::directory_iterator(folder / "received")) fs::remove(entry.path());
    }
    TerminateProcess(renderer.hProcess, 0);
    // Gives the process up to 5 seconds to end before its handles are closed and the folder it
    // writes to is deleted.
    WaitForSingleObject(renderer.hProcess, 5000);
    CloseHandle(renderer.hProcess);
    CloseHandle(renderer.hThread);
    fs::remove_all(folder);

    // The live rate uses the size of the scene file as well, so the ratio is purely one of times:
    // 400 MB/s to file and 100 MB/s live print 25.0%.
    const double file = bytes / 1e6 / bench::median(fileTimes), live = bytes / 1e6 / bench::median(liveTimes);
    std::printf("%-12s %12s %14s %14s %7s\n", "triangles", "bytes", "file MB/s", "live MB/s", "ratio");
    std::printf("%-12d %12.0f %14.1f %14.1f %6.1f%%\n", 1000000, bytes, file, live, 100.0 * live / file);
    return 0;
}
