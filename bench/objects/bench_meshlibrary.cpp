// Mesh library throughput and memory: 100 frames of a 100 000-triangle mesh stored in
// one .orvT file, against a plain write of the same number of bytes in the same folder;
// and the peak memory of the store against the size of the frames.
// bench_meshlibrary [folder] [runs]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "DeformableTriangleAnimation.h"
#include "Material.h"

namespace {

using namespace bench;

constexpr int kFrames = 100;
constexpr size_t kTriangles = 100000;

// Resident and peak resident memory of the process, in bytes (Linux).
size_t statusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + std::strlen(key), nullptr, 10) * 1024;
    return 0;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// keep: shares of the frame meshes held outside the animation, so that releasing the
// frames (which the store does at its end) is not timed as writing.
std::unique_ptr<orv::DeformableTriangleAnimation> makeAnimation(const fs::path& folder, uint64_t& frameBytes,
                                                                std::vector<std::shared_ptr<orv::TriangleObject>>& keep) {
    auto animation = std::make_unique<orv::DeformableTriangleAnimation>("wave", 0.0f, kFrames * 0.033f,
                                                                        folder.string(), "bench");
    animation->setMaterial(std::make_shared<orv::Diffuse>("skin"));
    frameBytes = 0;
    for (int f = 0; f < kFrames; ++f) {
        auto mesh = makeGrid(kTriangles, 0.01f * static_cast<float>(f));
        frameBytes += mesh->byteSize();
        keep.push_back(mesh);
        animation->addFrame({mesh, static_cast<uint32_t>(f)});
        animation->addTimestamp(33.0f * static_cast<float>(f));
    }
    return animation;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vxp-bench-meshlibrary";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    fs::create_directories(folder);
    std::vector<double> storeTimes, plainTimes;
    size_t fileBytes = 0;
    long long extraPeak = 0;
    uint64_t frameBytes = 0;
    for (int run = 0; run <= runs; ++run) {  // run 0 warms up and gives the size
        std::vector<std::shared_ptr<orv::TriangleObject>> keep;
        auto animation = makeAnimation(folder, frameBytes, keep);
        const size_t before = statusBytes("VmRSS:");
        resetPeak();
        const auto start = Clock::now();
        animation->writeMeshFile();
        const double took = seconds(start, Clock::now());
        extraPeak = std::max(extraPeak, static_cast<long long>(statusBytes("VmHWM:")) - static_cast<long long>(before));
        if (!animation->libraryMode()) {
            std::fprintf(stderr, "the mesh library file was not written\n");
            return 1;
        }
        fileBytes = fs::file_size(animation->libraryPath());
        fs::remove(animation->libraryPath());
        if (run == 0) continue;
        storeTimes.push_back(took);
        plainTimes.push_back(writePlain(std::vector<char>(fileBytes, 'x'), folder / "plain.bin"));
        fs::remove(folder / "plain.bin");
    }
    const double mb = static_cast<double>(fileBytes) / 1e6;
    const double store = mb / median(storeTimes), base = mb / median(plainTimes);
    std::printf("%-8s %-10s %12s %12s %12s %7s %14s %16s\n", "frames", "triangles", "file bytes", "store MB/s",
                "plain MB/s", "ratio", "frames MB", "extra peak MB");
    std::printf("%-8d %-10zu %12zu %12.1f %12.1f %6.1f%% %14.1f %16.2f\n", kFrames, kTriangles, fileBytes, store, base,
                100.0 * store / base, static_cast<double>(frameBytes) / 1e6, static_cast<double>(extraPeak) / 1e6);
    return 0;
}
