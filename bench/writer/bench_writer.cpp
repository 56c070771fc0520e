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

#include "BenchSupport.h"
#include "LightFileFactory.h"
#include "orvSceneapi_oo.h"

using bench::Clock;
using bench::median;
using bench::seconds;
using bench::writePlain;
namespace fs = std::filesystem;

namespace {

// Vertices and indices only, straight from the mesh object's lists.
double writeScene(orv::TriangleObject& mesh, const fs::path& path) {
    const auto start = Clock::now();
    auto factory = std::make_unique<orv::LightFileFactory>(path.string());
    {
        orv::orvSceneapi_oo frontEnd(factory.get());
        orvScene_api* api = frontEnd.api();
        frontEnd.beginGroup("object");
        api->beginObject("grid", true);
        frontEnd.newObjectId();
        api->beginGeometry("triangles");
        frontEnd.setFloat3s("vertices", mesh.vertices());
        frontEnd.setInts("triangles", mesh.triangles());
        api->endGeometry();
        api->endObject();
        frontEnd.endGroup();
    }
    factory->close();
    return seconds(start, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vxp-bench-writer";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    fs::create_directories(folder);
    std::printf("%-12s %12s %14s %14s %7s\n", "triangles", "bytes", "writer MB/s", "plain MB/s", "ratio");
    for (size_t triangles : {size_t(1000000), size_t(10000000)}) {
        const auto grid = bench::makeGrid(triangles);
        orv::TriangleObject& mesh = *grid;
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
