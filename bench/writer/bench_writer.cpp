// Writer throughput: a triangle mesh (vertices and indices as packed arrays) through the
// front end into a file, against a plain write of the same number of bytes to a file in
// the same folder. bench_writer [folder] [runs]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LightFileFactory.h"
#include "orvSceneapi_oo.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Mesh {
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
};

// A square grid with about the asked number of triangles.
Mesh makeGrid(size_t triangles) {
    size_t side = 1;
    while (2 * side * side < triangles) ++side;
    Mesh mesh;
    mesh.vertices.reserve((side + 1) * (side + 1) * 3);
    for (size_t y = 0; y <= side; ++y)
        for (size_t x = 0; x <= side; ++x) {
            mesh.vertices.push_back(static_cast<float>(x));
            mesh.vertices.push_back(static_cast<float>(y));
            mesh.vertices.push_back(0.0f);
        }
    mesh.triangles.reserve(triangles * 3);
    for (size_t y = 0; y < side && mesh.triangles.size() < triangles * 3; ++y)
        for (size_t x = 0; x < side && mesh.triangles.size() < triangles * 3; ++x) {
            const uint32_t a = static_cast<uint32_t>(y * (side + 1) + x), b = a + 1;
            const uint32_t c = a + static_cast<uint32_t>(side + 1), d = c + 1;
            mesh.triangles.insert(mesh.triangles.end(), {a, b, d, a, d, c});
        }
    mesh.triangles.resize(triangles * 3);
    return mesh;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double writeScene(const Mesh& mesh, const fs::path& path) {
    const auto start = Clock::now();
    auto factory = std::make_unique<orv::LightFileFactory>(path.string());
    {
        orv::orvSceneapi_oo frontEnd(factory.get());
        orvScene_api* api = frontEnd.api();
        frontEnd.beginGroup("object");
        api->beginObject("grid", true);
        frontEnd.newObjectId();
        api->beginGeometry("triangles");
        frontEnd.setFloat3s("vertices", mesh.vertices);
        frontEnd.setInts("triangles", mesh.triangles);
        api->endGeometry();
        api->endObject();
        frontEnd.endGroup();
    }
    factory->close();
    return seconds(start, Clock::now());
}

double writePlain(const std::vector<char>& bytes, const fs::path& path) {
    const auto start = Clock::now();
    FILE* f = std::fopen(path.c_str(), "wb+");
    if (!f) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return seconds(start, Clock::now());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vxp-bench-writer";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    fs::create_directories(folder);
    std::printf("%-12s %12s %14s %14s %7s\n", "triangles", "bytes", "writer MB/s", "plain MB/s", "ratio");
    for (size_t triangles : {size_t(1000000), size_t(10000000)}) {
        const Mesh mesh = makeGrid(triangles);
        const fs::path scenePath = folder / "mesh.vxp", plainPath = folder / "plain.bin";
        writeScene(mesh, scenePath);  // warm-up, and the size to match
        const size_t bytes = fs::file_size(scenePath);
        std::vector<char> plain(bytes, 'x');
        std::vector<double> sceneTimes, plainTimes;
        for (int i = 0; i < runs; ++i) {
            sceneTimes.push_back(writeScene(mesh, scenePath));
            plainTimes.push_back(writePlain(plain, plainPath));
        }
        const double mb = static_cast<double>(bytes) / 1e6;
        const double writer = mb / median(sceneTimes), base = mb / median(plainTimes);
        std::printf("%-12zu %12zu %14.1f %14.1f %6.1f%%\n", triangles, bytes, writer, base, 100.0 * writer / base);
        fs::remove(scenePath);
        fs::remove(plainPath);
    }
    return 0;
}
