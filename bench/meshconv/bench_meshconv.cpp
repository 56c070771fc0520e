// Mesh conversion of 1M-face meshes, in milliseconds per million corners: the corner
// welding alone (normal lookup, table search, append) and the whole conversion of a
// node into a scene file (welding, transforms, material, writing).
// bench_meshconv [folder] [runs]: the scene file goes into folder (default: the working folder).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "BenchSupport.h"
#include "LightFileFactory.h"
#include "MaxToVXP.h"
#include "VertexNormal.h"
#include "VertexVariantTable.h"
#include "generators.h"
#include "orvSceneapi_oo.h"
#include "scene.h"

namespace {

using namespace bench;

// Builds three shapes in turn and times two things on each: weldAll on its own, and convertMesh
// with a real file behind it. Normals and the variant table are made once per shape and shared by
// its runs, so weldAll has to leave the table empty. The node is in the scene just while its shape
// is measured.
struct Input {
  const char* name;
  std::function<Mesh()> make;
};

// Welds every corner as the conversion does, without building the object.
int weldAll(Mesh& mesh, const std::vector<VertexNormal>& normals, VertexVariantTable& table) {
  int outputs = 0;
  for (int f = 0; f < mesh.getNumFaces(); ++f) {
    const Face& face = mesh.getFace(f);
    for (int c = 0; c < 3; ++c) {
      auto* candidate = new VertexVariant;
      // The normal depends on the face and its smoothing group too, so one vertex may end up with
      // several variants.
      candidate->normal = normals[face.v[c]].lookup(f, face.getSmGroup());
      // True means an equal variant was already there and the candidate is surplus. Otherwise the
      // table holds the pointer, and its index is set afterwards, in order of first appearance
      // from 0.
      if (table.findOrAppend(face.v[c], candidate, false)) {
        delete candidate;
      } else {
        candidate->outputIndex = outputs++;
      }
    }
  }
  // Without this the next run would find every corner already present and count 0 outputs. The
  // clearing is part of the weld time.
  table.clear();
  return outputs;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const Input inputs[] = {
      {"grid", [] { return standin::makeGrid(1.0f, 1.0f, 1000, 500); }},  // 1,000,000 faces
      {"sphere", [] { return standin::makeSphere(1.0f, 1000, 501); }},    // 1,000,000 faces
      {"flat sphere", [] {
         Mesh m = standin::makeSphere(1.0f, 1000, 501);
         for (int f = 0; f < m.getNumFaces(); ++f) m.getFace(f).setSmGroup(0);
         return m;
       }},
  };
  standin::Scene scene;
  standin::CurrentScene use(scene);
  auto options = std::make_shared<Orv::Options>(GetCOREInterface());
  std::printf("%-12s %9s %9s %9s %14s %14s\n", "mesh", "faces", "vertices", "outputs", "weld ms/M", "convert ms/M");
  for (const Input& input : inputs) {
    Mesh mesh = input.make();
    // Turns seconds into milliseconds per million corners: 3 000 000 corners give a factor of
    // 333.3, so 0.03 s become 10.
    const double perM = 1e3 * 1e6 / (3.0 * mesh.getNumFaces());
    std::vector<VertexNormal> normals = computeVertexNormals(mesh);
    VertexVariantTable table(static_cast<uint32_t>(mesh.getNumVerts()));
    std::vector<double> weld, convert;
    int outputs = 0;
    INode* node = scene.addMesh(L"bench", mesh);
    for (int r = 0; r < runs; ++r) {
      auto t0 = Clock::now();
      outputs = weldAll(mesh, normals, table);
      auto t1 = Clock::now();
      // The set-up up to t2 belongs to neither measurement.
      MaxToVXP run(GetCOREInterface(), scene.root(), options, {});
      run.factory = std::make_unique<orv::LightFileFactory>((folder / "bench_meshconv.vxp").string());
      run.writer = std::make_unique<orv::orvSceneapi_oo>(run.factory.get());
      auto t2 = Clock::now();
      run.convertMesh(node);
      auto t3 = Clock::now();
      // The writer was given a plain pointer to the factory, so it goes first. Closing the file is
      // not in the convert time.
      run.writer.reset();
      run.factory->close();
      weld.push_back(seconds(t0, t1));
      convert.push_back(seconds(t2, t3));
    }
    scene.deleteNode(node);
    std::printf("%-12s %9d %9d %9d %14.1f %14.1f\n", input.name, mesh.getNumFaces(), mesh.getNumVerts(), outputs,
                median(weld) * perM, median(convert) * perM);
  }
  fs::remove(folder / "bench_meshconv.vxp");
  return 0;
}
