// Vertex normals of a 1M-face sphere, by smoothing-group layout: computing the
// records, asking every face corner once (as the mesh conversion does), and
// releasing them, in milliseconds per million corners.
// bench_normals [folder] [runs]: writes no file; the folder is taken as by the others.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "BenchSupport.h"
#include "VertexNormal.h"
#include "generators.h"

namespace {

using namespace bench;

struct Layout {
  const char* name;
  std::function<void(Mesh&)> apply;
};

void setMasks(Mesh& m, const std::function<DWORD(int)>& mask) {
  for (int f = 0; f < m.getNumFaces(); ++f) m.getFace(f).setSmGroup(mask(f));
}

// Every corner an explicit normal of its own.
void specifyAll(Mesh& m) {
  m.SpecifyNormals();
  MeshNormalSpec& spec = *m.GetSpecifiedNormals();
  const int faces = m.getNumFaces();
  spec.SetNumFaces(faces);
  spec.SetNumNormals(3 * faces);
  spec.GetExplicitFlags().SetSize(3 * faces);
  for (int f = 0; f < faces; ++f)
    for (int c = 0; c < 3; ++c) {
      spec.Normal(3 * f + c) = Point3(0.0f, 0.0f, 1.0f);
      spec.SetNormalIndex(f, c, 3 * f + c);
      spec.GetExplicitFlags().Set(3 * f + c);
    }
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const Layout layouts[] = {
      {"one group", [](Mesh&) {}},
      {"8 bands", [](Mesh& m) { setMasks(m, [](int f) { return 1u << ((f / 2) % 8); }); }},
      {"flat", [](Mesh& m) { setMasks(m, [](int) { return 0u; }); }},
      {"explicit", specifyAll},
  };
  std::printf("%-10s %9s %9s %10s %14s %14s %14s\n", "layout", "faces", "vertices", "corners", "compute ms/M",
              "lookup ms/M", "release ms/M");
  double sink = 0;
  for (const Layout& layout : layouts) {
    Mesh mesh = standin::makeSphere(1.0f, 1000, 501);  // 1,000,000 faces
    layout.apply(mesh);
    const int faces = mesh.getNumFaces();
    const double corners = 3.0 * faces, perM = 1e3 * 1e6 / corners;
    std::vector<double> compute, lookup, release;
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      auto list = std::make_unique<std::vector<VertexNormal>>(computeVertexNormals(mesh));
      auto t1 = Clock::now();
      for (int f = 0; f < faces; ++f) {
        const Face& face = mesh.getFace(f);
        for (int c = 0; c < 3; ++c) sink += (*list)[face.v[c]].lookup(f, face.getSmGroup()).z;
      }
      auto t2 = Clock::now();
      list.reset();
      auto t3 = Clock::now();
      compute.push_back(seconds(t0, t1));
      lookup.push_back(seconds(t1, t2));
      release.push_back(seconds(t2, t3));
    }
    std::printf("%-10s %9d %9d %10.0f %14.1f %14.1f %14.1f\n", layout.name, faces, mesh.getNumVerts(), corners,
                median(compute) * perM, median(lookup) * perM, median(release) * perM);
  }
  std::fprintf(stderr, "checksum %.3f\n", sink);
  return 0;
}
