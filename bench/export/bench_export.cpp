// The main job end to end: the stand-in host (vxphost) loads generated scene files and
// exports them through the plug-in library to .vxp, as a user runs it. Each case runs
// the host twice in turn, once only loading the scene and once loading and exporting,
// so the export's own time is the difference; beside it a plain write of the same bytes
// (the .vxp and any mesh library files), and the peak memory of both. The plain write is
// the fastest of several, made between the host runs: the same bytes take ten times
// longer when the file system first reuses the pages the deleted output freed.
//
// bench_export [folder] [runs] [case ...] [--programs DIR]
//   folder    scratch folder for scenes and output (default: the system's temporary folder)
//   runs      counted runs per case after one warm-up (default 3)
//   case      names or name prefixes of the cases to run (default: all)
//   DIR       folder holding vxphost_r2025 and VXPExportR2025.dle (default: this build's)
#include <windows.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"

// Writes each selected scene as JSON into a scratch folder of its own, times the host on it and
// prints a row of medians, then a few ratios between cases. main prepares folder, registry and
// environment first and then forks the Spawner, which inherits them and starts the host processes.
// Requests reach that helper through one pipe and a Run comes back through the other. After each
// pair of runs the output is read into memory, deleted, and written again as one plain file. The
// closing ratios look Figures up by case name, so the names in allCases and main have to agree.
extern char** environ;

namespace {

using bench::Clock;
namespace fs = std::filesystem;

// ---- generated scene files -------------------------------------------------------------

std::string header(int lastFrame) {
    // Leaves the JSON object open after a trailing comma: the caller must go on with "materials"
    // and "nodes" and close the brace.
    return R"({"format": "vxp-scene", "version": 1, "time": {"ticksPerFrame": 160, "start": 0, "end": )" +
           std::to_string(lastFrame) + R"(, "current": 0}, "folders": {"bitmap": ["maps"]},
 "maps": [{"name": "Bricks", "type": "bitmap", "file": "maps/bricks.png", "channel": 1}],
)";
}

// The red part cycles through ten values, so i = 13 gives 0.3. The map name has to match the one
// declared in header.
std::string texturedMaterial(const std::string& name, int i) {
    return R"({"name": ")" + name + R"(", "type": "standard", "diffuse": [)" + std::to_string((i % 10) / 10.0) +
           ", 0.5, 0.5], \"maps\": {\"diffuse\": \"Bricks\"}}";
}

// extra lands after the generator's closing brace but inside the mesh object, so it must begin
// with a comma when it is not empty.
std::string gridObject(int cols, int rows, const std::string& extra = "") {
    return R"({"type": "mesh", "generator": {"kind": "grid", "width": 100, "length": 100, "cols": )" +
           std::to_string(cols) + ", \"rows\": " + std::to_string(rows) + "}" + extra + "}";
}

// One textured grid of 2 x cols x rows triangles.
std::string gridScene(int cols, int rows) {
    return header(100) + " \"materials\": [" + texturedMaterial("Brick", 0) +
           "],\n \"nodes\": [{\"name\": \"Grid\", \"material\": \"Brick\", \"object\": " + gridObject(cols, rows) +
           "}]}\n";
}

// children is ready-made JSON, one or more nodes separated by commas; when empty, the key is left
// out altogether.
std::string box(const std::string& name, double x, double y, double z, const std::string& children = "") {
    std::ostringstream s;
    s << R"({"name": ")" << name << R"(", "material": "Paint", "position": [)" << x << ", " << y << ", " << z
      << R"(], "object": {"type": "mesh", "generator": {"kind": "box", "size": [10, 10, 10]}})";
    if (!children.empty()) s << ", \"children\": [" << children << "]";
    s << "}";
    return s.str();
}

const char* kPaint = R"( "materials": [{"name": "Paint", "type": "standard", "diffuse": [0.8, 0.1, 0.1]}],)";

// Many small boxes side by side under the root.
std::string flatScene(int count) {
    std::string nodes;
    for (int i = 0; i < count; ++i) {
        if (i) nodes += ",\n";
        // Rows of 100, layers of 10 000, 20 units apart for boxes of size 10. Box 12345 goes to x
        // = 45 * 20 = 900, y = 23 * 20 = 460, z = 1 * 20 = 20.
        nodes += box("Box" + std::to_string(i), (i % 100) * 20.0, (i / 100 % 100) * 20.0, (i / 10000) * 20.0);
    }
    return header(100) + kPaint + "\n \"nodes\": [" + nodes + "]}\n";
}

// The same boxes, each the child of the one before.
std::string chainScene(int count) {
    std::string nodes;
    // Built from the innermost box outwards: each pass wraps the text so far as the children of
    // the next box, so Box0 ends up outermost. The text is copied at every level, but scenes are
    // generated before any timing starts.
    for (int i = count - 1; i >= 0; --i) nodes = box("Box" + std::to_string(i), i ? 20.0 : 0.0, 0, 0, nodes);
    return header(100) + kPaint + "\n \"nodes\": [" + nodes + "]}\n";
}

// One 1M-triangle textured grid with a multi material of count sub-materials, its faces
// in blocks of neighbours or interleaved face by face.
std::string subMaterialScene(int count, bool interleaved) {
    const int cols = 1000, rows = 500, faces = 2 * cols * rows;
    std::string materials, slots, ids;
    for (int i = 0; i < count; ++i) {
        materials += texturedMaterial("Sub" + std::to_string(i), i) + ",\n";
        slots += i ? ", \"Sub" : "\"Sub";
        slots += std::to_string(i);
        slots += '"';
    }
    materials += R"({"name": "Multi", "type": "multi", "materials": [)" + slots + "]}";
    // Four characters per face are enough for ids up to 999 with their comma; the largest count
    // used here, 128, gives ids up to 127.
    ids.reserve(static_cast<size_t>(faces) * 4);
    for (int f = 0; f < faces; ++f) {
        // Both forms stay within 0 to count - 1. With count 8, blocks give faces 0 to 124 999 id 0
        // and face 125 000 id 1, up to 999 999 * 8 / 1 000 000 = 7; interleaved, faces 0 to 8 get
        // 0, 1, ... 7, 0.
        const long long id = interleaved ? f % count : static_cast<long long>(f) * count / faces;
        if (f) ids += ',';
        ids += std::to_string(id);
    }
    return header(100) + " \"materials\": [" + materials +
           "],\n \"nodes\": [{\"name\": \"Grid\", \"material\": \"Multi\", \"object\": " +
           gridObject(cols, rows, ", \"materialIds\": [" + ids + "]") + "}]}\n";
}

// A 100 000-triangle textured grid whose vertices move at every one of 300 frames.
std::string deformScene() {
    // Frames 0 to 299 inclusive make the 300, and 2 * 250 * 200 the 100 000 triangles.
    return header(299) + " \"materials\": [" + texturedMaterial("Brick", 0) +
           "],\n \"nodes\": [{\"name\": \"Wave\", \"material\": \"Brick\", \"object\": " +
           gridObject(250, 200, R"(, "deformation": {"wave": {"amplitude": 3, "frames": 10}})") + "}]}\n";
}

struct Case {
    std::string name;
    // A function rather than the text itself, so that large scenes are built just for the selected
    // cases and one at a time.
    std::function<std::string()> scene;
};

std::vector<Case> allCases() {
    std::vector<Case> cases = {
        {"grid-1M", [] { return gridScene(1000, 500); }},
        {"grid-4M", [] { return gridScene(2000, 1000); }},
        {"nodes-10k", [] { return flatScene(10000); }},
        {"nodes-100k", [] { return flatScene(100000); }},
    };
    // Gives seven cases, four in blocks and three mixed. The mixed ones have no single-material
    // case, so the summary compares them with mtl-blocks-1 too.
    for (bool interleaved : {false, true})
        for (int n : {1, 8, 32, 128}) {
            if (interleaved && n == 1) continue;  // one material has no order
            // The captures are copies because the lambda is called long after both loop variables
            // are gone.
            cases.push_back({std::string(interleaved ? "mtl-mixed-" : "mtl-blocks-") + std::to_string(n),
                             [n, interleaved] { return subMaterialScene(n, interleaved); }});
        }
    // Same number of boxes as chain-1000, so that the ratio of the two at the end shows the cost
    // of depth alone.
    cases.push_back({"flat-1000", [] { return flatScene(1000); }});
    cases.push_back({"chain-1000", [] { return chainScene(1000); }});
    cases.push_back({"deform-100k-300", [] { return deformScene(); }});
    return cases;
}

// ---- running the host ------------------------------------------------------------------

struct Run {
    // A Run crosses the pipe as raw bytes, so it must stay free of pointers, strings and other
    // members that own memory. The defaults describe a failed run.
    double seconds = 0;
    double peakMB = 0;
    bool ok = false;
};

Run runHost(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<char*> argv;
    // argv points into these strings, so they must neither change nor go away before posix_spawn
    // has returned.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Truncated at every start, so the log holds the stderr of the latest host run and nothing
    // older.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Run run;
    const auto start = Clock::now();
    pid_t pid = 0;
    // argv[0] is taken as a path, without a search through PATH. The clock started just before, so
    // process start and exit count in both the load and the export run and cancel out in the
    // difference.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return run;
    int status = 0;
    rusage usage{};
    // wait4 reports the resource usage of this one child, where getrusage would give the maximum
    // over all children waited for so far.
    if (wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = bench::seconds(start, Clock::now());
    run.peakMB = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;  // kilobytes of 1024 bytes
    // A host ended by a signal counts as failed, just like one with a nonzero exit code.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Runs the host from a helper process forked while this programme is still small. The
// kernel's peak memory of a child is never below what its spawner had resident when it
// spawned it, and this programme later holds whole outputs in memory.
class Spawner {
public:
    // The helper keeps the environment as it is at the fork; variables set later in this process
    // do not reach the hosts.
    explicit Spawner(const fs::path& workingFolder) {
        // On failure pid_ stays -1, and run then returns a failed Run without touching the pipes.
        if (pipe(requests_) != 0 || pipe(answers_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Without this the helper would itself hold the request pipe open, never see its end,
            // and the destructor would wait for it for ever.
            close(requests_[1]);
            close(answers_[0]);
            if (chdir(workingFolder.c_str()) == 0) serve();
            // Leaves without running the parent's exit handlers or flushing stdio buffers copied
            // by the fork, which would print their text twice.
            _exit(0);
        }
        close(requests_[0]);
        // With the helper as sole holder of the write end, a helper that dies shows up as end of
        // file in run instead of a read that never returns.
        close(answers_[1]);
    }
    ~Spawner() {
        // Closing the request pipe is the signal to stop: the helper's next read meets the end,
        // serve returns and the wait below can finish.
        close(requests_[1]);
        close(answers_[0]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptors and wait for the same process a second time.
    Spawner(const Spawner&) = delete;
    Spawner& operator=(const Spawner&) = delete;

    // Sends one request and blocks until its answer is there, so requests never overlap. The
    // message is a total length followed by length and bytes of each argument, the log path last:
    // "ab" and "/l" give a total of 4 + 2 + 4 + 2 = 12.
    Run run(std::vector<std::string> args, const fs::path& log) {
        Run result;
        if (pid_ <= 0) return result;
        args.push_back(log.string());
        std::string request;
        for (const std::string& a : args) {
            const uint32_t n = static_cast<uint32_t>(a.size());
            request.append(reinterpret_cast<const char*>(&n), sizeof n).append(a);
        }
        const uint32_t total = static_cast<uint32_t>(request.size());
        // A fresh Run is returned because the last read may have filled result in part.
        if (!writeAll(requests_[1], &total, sizeof total) || !writeAll(requests_[1], request.data(), total) ||
            !readAll(answers_[0], &result, sizeof result))
            return Run{};
        return result;
    }

private:
    // A pipe may take less than asked for, hence the loop. An error or a write of nothing ends it
    // with false.
    static bool writeAll(int fd, const void* data, size_t n) {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t k = write(fd, p, n);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    // End of file gives false even when part of the data has arrived, so callers must not use the
    // buffer then. This is also how serve learns that it is finished.
    static bool readAll(int fd, void* data, size_t n) {
        char* p = static_cast<char*>(data);
        while (n > 0) {
            const ssize_t k = read(fd, p, n);
            if (k <= 0) return false;
            p += k;
            n -= static_cast<size_t>(k);
        }
        return true;
    }
    void serve() {
        uint32_t total = 0;
        while (readAll(requests_[0], &total, sizeof total)) {
            std::string request(total, '\0');
            if (!readAll(requests_[0], request.data(), total)) break;
            std::vector<std::string> args;
            for (size_t at = 0; at + sizeof(uint32_t) <= request.size();) {
                uint32_t n;
                // Copied rather than read through a pointer, as the lengths lie at odd offsets
                // after strings of any size.
                std::memcpy(&n, request.data() + at, sizeof n);
                at += sizeof n;
                args.push_back(request.substr(at, n));
                at += n;
            }
            // run appends the log path to every request, so there is at least this one entry to
            // take off before the rest becomes the host's argv.
            const fs::path log = args.back();
            args.pop_back();
            const Run result = runHost(args, log);
            if (!writeAll(answers_[1], &result, sizeof result)) break;
        }
    }

    int requests_[2] = {-1, -1};
    int answers_[2] = {-1, -1};
    // -1 before the fork or when it failed, 0 inside the helper, the helper's id in this process.
    pid_t pid_ = -1;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<char> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything an export wrote: the scene file, then the mesh library files.
std::vector<char> outputBytes(const fs::path& scene, const fs::path& resources, size_t& meshLibraryBytes) {
    std::vector<char> bytes = readAll(scene);
    meshLibraryBytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(resources)) {
        if (!entry.is_regular_file()) continue;
        const std::vector<char> more = readAll(entry.path());
        meshLibraryBytes += more.size();
        // The directory order of these files is unspecified, which does not matter here: the bytes
        // serve for their amount and as input to the plain write.
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

void clearOutput(const fs::path& scene, const fs::path& resources) {
    std::error_code ignored;
    fs::remove(scene, ignored);
    // Empties the folder but keeps it, since the registry points to it and the next iteration over
    // it would throw if it were gone.
    for (const auto& entry : fs::directory_iterator(resources)) fs::remove_all(entry.path(), ignored);
}

struct Figures {
    double bytes = 0, meshLibraryBytes = 0;
    double load = 0, exportRun = 0, net = 0, plain = 0, plainSlowest = 0;
    double peakLoadMB = 0, peakExportMB = 0;
};

void setText(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The size passed counts the terminating null as well, at two bytes per character: three
    // characters give 8.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
}

// An installation whose resource folder is ours; the installation needs a programme that
// exists, and the host's own serves (no renderer is started).
bool setUpInstallation(const fs::path& folder, const fs::path& resources, const fs::path& program) {
    const fs::path registry = folder / "registry";
    fs::create_directories(registry);
    fs::create_directories(resources);
    // Has to happen before the Spawner forks, so that the hosts inherit it and look in the same
    // registry folder.
    setenv("VXP_REGISTRY_DIR", registry.c_str(), 1);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Quenor\\Vistrel 13", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    setText(key, L"BinName", program.wstring());
    setText(key, L"BinFolder", program.parent_path().wstring());
    setText(key, L"ResourceFolder", resources.wstring());
    RegCloseKey(key);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = fs::temp_directory_path();
    int runs = 3;
    fs::path host = VXP_HOST_PROGRAM, plugin = VXP_PLUGIN_LIBRARY;
    std::vector<std::string> wanted;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--programs" && i + 1 < argc) {
            const fs::path dir = argv[++i];
            host = dir / "vxphost_r2025";
            plugin = dir / "VXPExportR2025.dle";
        } else if (positional == 0) {
            base = a;
            ++positional;
        } else if (positional == 1 && std::atoi(a.c_str()) > 0) {
            runs = std::atoi(a.c_str());
            ++positional;
        } else {
            wanted.push_back(a);
            positional = 2;
        }
    }

    const fs::path folder = fs::absolute(base) / ("vxp-bench-export-" + std::to_string(::getpid()));
    const fs::path resources = folder / "resources", config = folder / "plugcfg", out = folder / "out.vxp",
                   plainPath = folder / "plain.bin", log = folder / "host.log";
    fs::create_directories(folder / "maps");
    fs::create_directories(config);
    fs::copy_file(fs::path(VXP_BITMAP_FOLDER) / "bricks.png", folder / "maps" / "bricks.png");
    if (!setUpInstallation(folder, resources, fs::absolute(host))) {
        std::fprintf(stderr, "bench_export: cannot write the installation's registry\n");
        return 1;
    }
    Spawner spawner(folder);  // before this programme holds anything large

    std::printf("%d runs per case; times are medians in seconds; net = export run - load run\n", runs);
    std::printf("plain s = the fastest of %d plain writes of the same bytes between the host runs; up to s = the slowest\n",
                2 * runs);
    std::printf("%-16s %9s %8s %8s %8s %8s %9s %9s %7s %9s %9s\n", "case", "out MB", "load s", "net s", "plain s",
                "up to s", "exp MB/s", "plain MB/s", "plain/x", "peak MB", "load MB");
    std::map<std::string, Figures> results;
    for (const Case& c : allCases()) {
        bool selected = wanted.empty();
        for (const std::string& w : wanted) selected = selected || c.name.rfind(w, 0) == 0;
        if (!selected) continue;
        const fs::path scene = folder / (c.name + ".json");
        {
            std::ofstream file(scene, std::ios::binary);
            file << c.scene();
        }
        const std::vector<std::string> loadArgs = {host.string(),  "--quiet-progress", "--config-dir", config.string(),
                                                   "--scene",      scene.string(),     plugin.string()};
        std::vector<std::string> exportArgs = loadArgs;
        for (const char* step : {"--save-as", out.c_str(), "--run", "Export"}) exportArgs.push_back(step);

        std::vector<double> loads, exports, nets, plains, peakLoads, peakExports;
        Figures f;
        bool failed = false;
        // The export's bytes, the same every run: written plainly once before each load
        // run and once right after the output is deleted.
        std::vector<char> bytes;
        const auto writePlain = [&](int r) {
            if (bytes.empty()) return;
            const double plain = bench::writePlain(bytes, plainPath);
            fs::remove(plainPath);
            if (r > 0 && plain >= 0) plains.push_back(plain);
        };
        for (int r = 0; r <= runs && !failed; ++r) {
            writePlain(r);
            const Run load = spawner.run(loadArgs, log);
            const Run exported = spawner.run(exportArgs, log);
            if (!load.ok || !exported.ok) {
                std::fprintf(stderr, "bench_export: %s: the host failed; its messages:\n", c.name.c_str());
                const std::vector<char> text = readAll(log);
                std::fwrite(text.data(), 1, text.size(), stderr);
                failed = true;
                break;
            }
            size_t meshLibrary = 0;
            std::vector<char>().swap(bytes);  // not held twice while the next copy is read
            bytes = outputBytes(out, resources, meshLibrary);
            clearOutput(out, resources);
            writePlain(r);
            if (r == 0) continue;  // warm-up
            f.bytes = static_cast<double>(bytes.size());
            f.meshLibraryBytes = static_cast<double>(meshLibrary);
            loads.push_back(load.seconds);
            exports.push_back(exported.seconds);
            nets.push_back(exported.seconds - load.seconds);
            peakLoads.push_back(load.peakMB);
            peakExports.push_back(exported.peakMB);
        }
        fs::remove(scene);
        if (failed) continue;
        f.load = bench::median(loads);
        f.exportRun = bench::median(exports);
        f.net = bench::median(nets);
        if (!plains.empty()) {
            f.plain = *std::min_element(plains.begin(), plains.end());
            f.plainSlowest = *std::max_element(plains.begin(), plains.end());
        }
        f.peakLoadMB = bench::median(peakLoads);
        f.peakExportMB = bench::median(peakExports);
        results[c.name] = f;
        const double mb = f.bytes / 1e6;
        std::printf("%-16s %9.1f %8.3f %8.3f %8.3f %8.3f %9.1f %9.1f %7.1f %9.1f %9.1f\n", c.name.c_str(), mb, f.load,
                    f.net, f.plain, f.plainSlowest, mb / f.net, mb / f.plain, f.net / f.plain, f.peakExportMB,
                    f.peakLoadMB);
        std::fflush(stdout);
    }
    fs::remove_all(folder);

    auto has = [&](const char* name) { return results.count(name) != 0; };
    std::printf("\n");
    if (has("grid-4M")) {
        const Figures& g = results["grid-4M"];
        std::printf("grid-4M: export throughput / plain write throughput = 1/%.1f\n", g.net / g.plain);
    }
    for (const char* order : {"blocks", "mixed"}) {
        const std::string one = "mtl-blocks-1", many = std::string("mtl-") + order + "-128";
        if (has(one.c_str()) && has(many.c_str()))
            std::printf("%s: net time / %s = %.2f\n", many.c_str(), one.c_str(), results[many].net / results[one].net);
    }
    if (has("chain-1000") && has("flat-1000"))
        std::printf("chain-1000: net time / flat-1000 = %.2f\n", results["chain-1000"].net / results["flat-1000"].net);
    if (has("deform-100k-300")) {
        const Figures& d = results["deform-100k-300"];
        if (d.meshLibraryBytes > 0)
            std::printf("deform-100k-300: peak memory / mesh library size = %.2f (%.2f net of the load's peak; %.1f MB of mesh library)\n",
                        d.peakExportMB * 1e6 / d.meshLibraryBytes, (d.peakExportMB - d.peakLoadMB) * 1e6 / d.meshLibraryBytes,
                        d.meshLibraryBytes / 1e6);
    }
    return 0;
}
