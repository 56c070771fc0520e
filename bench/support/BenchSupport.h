#pragma once
// Shared by the object benchmarks: a generated grid mesh, timing, plain writes.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "LightGeometry.h"

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A square grid of about the asked number of triangles, with per-vertex normals and
// texture coordinates; z is lifted by `phase` so frames of an animation differ.
inline std::shared_ptr<orv::TriangleObject> makeGrid(size_t triangles, float phase = 0.0f) {
    size_t side = 1;
    while (2 * side * side < triangles) ++side;
    auto mesh = std::make_shared<orv::TriangleObject>("grid");
    const size_t vertices = (side + 1) * (side + 1);
    mesh->vertices().reserve(vertices * 3);
    mesh->normals().reserve(vertices * 3);
    mesh->uvs().reserve(vertices * 2);
    const float step = 1.0f / static_cast<float>(side);
    for (size_t y = 0; y <= side; ++y)
        for (size_t x = 0; x <= side; ++x) {
            mesh->addVertex(static_cast<float>(x) * step, static_cast<float>(y) * step, phase);
            mesh->addNormal(0, 0, 1);
            mesh->addUV(static_cast<float>(x) * step, static_cast<float>(y) * step);
        }
    std::vector<uint32_t>& list = mesh->triangles();
    list.reserve(triangles * 3);
    for (size_t y = 0; y < side && list.size() < triangles * 3; ++y)
        for (size_t x = 0; x < side && list.size() < triangles * 3; ++x) {
            const uint32_t a = static_cast<uint32_t>(y * (side + 1) + x), b = a + 1;
            const uint32_t c = a + static_cast<uint32_t>(side + 1), d = c + 1;
            list.insert(list.end(), {a, b, d, a, d, c});
        }
    list.resize(triangles * 3);
    return mesh;
}

// Writes the bytes to a file in one go, as the reference for a writer's throughput.
inline double writePlain(const std::vector<char>& bytes, const fs::path& path) {
    const auto start = Clock::now();
    FILE* f = std::fopen(path.c_str(), "wb+");
    if (!f) return -1;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return seconds(start, Clock::now());
}

}  // namespace bench
