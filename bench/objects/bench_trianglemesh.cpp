// Triangle-mesh throughput: a TriangleObject with normals and texture coordinates
// written through the front end into a scene file, against a plain write of the same
// number of bytes in the same folder. bench_trianglemesh [folder] [runs]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "LightFileFactory.h"
#include "orvSceneapi_oo.h"

namespace {

using namespace bench;

double writeScene(orv::TriangleObject& mesh, const fs::path& path) {
    const auto start = Clock::now();
    auto factory = std::make_unique<orv::LightFileFactory>(path.string());
    {
        orv::orvSceneapi_oo frontEnd(factory.get());
        frontEnd.beginGroup("object");
        frontEnd.add(mesh);
        frontEnd.endGroup();
    }
    factory->close();
    return seconds(start, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vxp-bench-trianglemesh";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    fs::create_directories(folder);
    std::printf("%-12s %12s %14s %14s %7s\n", "triangles", "bytes", "mesh MB/s", "plain MB/s", "ratio");
    for (size_t triangles : {size_t(1000000), size_t(10000000)}) {
        const auto mesh = makeGrid(triangles);
        const fs::path scenePath = folder / "mesh.vxp", plainPath = folder / "plain.bin";
        writeScene(*mesh, scenePath);  // warm-up, and the size to match
        const size_t bytes = fs::file_size(scenePath);
        std::vector<char> plain(bytes, 'x');
        std::vector<double> sceneTimes, plainTimes;
        for (int i = 0; i < runs; ++i) {
            sceneTimes.push_back(writeScene(*mesh, scenePath));
            plainTimes.push_back(writePlain(plain, plainPath));
        }
        const double mb = static_cast<double>(bytes) / 1e6;
        const double scene = mb / median(sceneTimes), base = mb / median(plainTimes);
        std::printf("%-12zu %12zu %14.1f %14.1f %6.1f%%\n", triangles, bytes, scene, base, 100.0 * scene / base);
        fs::remove(scenePath);
        fs::remove(plainPath);
    }
    return 0;
}
