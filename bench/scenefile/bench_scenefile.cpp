// How fast scene files load and large meshes are generated:
// bench_scenefile [grid side, default 500 (250 000 vertices, 498 002 faces)]
#include <generators.h>
#include <scenefile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs f the given number of times and returns the sorted sample at index runs / 2: the third of
// five, or the upper middle one for an even count. One slow run therefore does not shift the
// result. The count must be at least 1.
template <class F>
double medianSeconds(int runs, F f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto a = Clock::now();
    f();
    times.push_back(std::chrono::duration<double>(Clock::now() - a).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A scene file holding one explicit side x side grid with texture coordinates.
std::string gridScene(int side) {
  std::string verts, faces, uvs;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      verts += (verts.empty() ? "[" : ",[") + std::to_string(x) + "," + std::to_string(y) + ",0]";
      // Dividing by side rather than side - 1 keeps the last coordinate below 1: 499 / 500 = 0.998
      // for the default grid.
      uvs += (uvs.empty() ? "[" : ",[") + std::to_string(x / double(side)) + "," + std::to_string(y / double(side)) + "]";
    }
  for (int y = 0; y + 1 < side; ++y)
    for (int x = 0; x + 1 < side; ++x) {
      // Corners of one quad, row by row: with side 3, x 1 and y 0 they are 1, 2, 4 and 5, giving
      // faces 1,2,5 and 1,5,4 along the shared diagonal.
      int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      faces += (faces.empty() ? "[" : ",[") + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(d) + "]";
      faces += ",[" + std::to_string(a) + "," + std::to_string(d) + "," + std::to_string(c) + "]";
    }
  // The same face list serves the map channel, because texture coordinates were appended in the
  // order of the vertices.
  return R"({"nodes": [{"name": "Grid", "object": {"type": "mesh", "vertices": [)" + verts + "], \"faces\": [" + faces +
         "], \"maps\": [{\"channel\": 1, \"vertices\": [" + uvs + "], \"faces\": [" + faces + "]}]}}]}";
}

}  // namespace

int main(int argc, char** argv) {
  // Below 2 there would be no quad; text that is not a number gives 0 and ends up as 2 too.
  int side = argc > 1 ? std::max(2, std::atoi(argv[1])) : 500;
  std::string text = gridScene(side);
  long vertices = static_cast<long>(side) * side, faces = 2L * (side - 1) * (side - 1);
  double load = medianSeconds(5, [&] { standin::scenefile::parse(text, "grid.json"); });
  std::printf("scene file: %ld vertices, %ld faces, %.1f MB of JSON: %.3f s to load (%.2f M vertices/s, %.1f MB/s)\n",
              vertices, faces, text.size() / 1e6, load, vertices / load / 1e6, text.size() / load / 1e6);
  int segments = 1000, rings = 500;
  double sphere = medianSeconds(5, [&] { standin::makeSphere(1.0f, segments, rings); });
  std::printf("sphere: %d faces generated in %.3f s (%.2f M faces/s)\n", 2 * segments * (rings - 1), sphere,
              2.0 * segments * (rings - 1) / sphere / 1e6);
  return 0;
}
