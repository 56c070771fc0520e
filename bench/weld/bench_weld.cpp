// Mesh conversion of two meshes of as many faces, in the same run: a fan whose hub
// vertex has a texture coordinate of its own in every face (every corner at the hub
// is a distinct variant of one source vertex) and a grid. The welding should keep
// the fan within a small factor of the grid.
// bench_weld [folder] [runs] [faces]: the scene file goes into folder (default: the
// working folder); 160000 faces by default.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "LightFileFactory.h"
#include "MaxToVXP.h"
#include "generators.h"
#include "orvSceneapi_oo.h"
#include "scene.h"

namespace {

using namespace bench;

// A closed fan of the given number of faces around vertex 0, flat and smoothed; the
// hub's texture coordinate differs in each face, the rim's are shared by neighbours.
Mesh makeSeamFan(int faces) {
  Mesh m;
  m.setNumVerts(faces + 1);
  m.setVert(0, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < faces; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / faces;
    m.setVert(1 + i, static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f);
  }
  m.setNumFaces(faces);
  m.setMapSupport(1, TRUE);
  m.setNumMapVerts(1, 2 * faces);
  m.setNumMapFaces(1, faces);
  for (int i = 0; i < faces; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(faces);
    m.setMapVert(1, i, UVVert(u, 0.0f, 0.0f));          // hub, own per face
    m.setMapVert(1, faces + i, UVVert(u, 1.0f, 0.0f));  // rim vertex 1 + i
    const int next = (i + 1) % faces;
    m.getFace(i).setVerts(0, 1 + i, 1 + next);
    m.getFace(i).setSmGroup(1);
    m.mapFaces(1)[i].setTVerts(i, faces + i, faces + next);
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int faces = argc > 3 ? std::max(2, std::atoi(argv[3])) : 160000;
  standin::Scene scene;
  standin::CurrentScene use(scene);
  auto options = std::make_shared<Orv::Options>(GetCOREInterface());
  // Texture coordinates count in the welding only under a textured material.
  StdMat* material = scene.addStdMat(L"Textured");
  BitmapTex* map = scene.addBitmapTex(L"D", L"diffuse.png", 1);
  material->SetSubTexmap(ID_DI, map);
  material->EnableMap(ID_DI, TRUE);

  // The grid: cols x rows quads of two faces each, as near to the asked count as whole rows give.
  const int cols = static_cast<int>(std::sqrt(faces));
  const int rows = std::max(1, faces / (2 * cols));
  struct Input {
    const char* name;
    Mesh mesh;
  } inputs[] = {{"grid", standin::makeGrid(1.0f, 1.0f, cols, rows)}, {"seam fan", makeSeamFan(faces)}};
  std::printf("%-10s %9s %9s %12s\n", "mesh", "faces", "vertices", "convert ms");
  double times[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    INode* node = scene.addMesh(L"bench", inputs[k].mesh);
    node->SetMtl(material);
    std::vector<double> convert;
    for (int r = 0; r < runs; ++r) {
      MaxToVXP run(GetCOREInterface(), scene.root(), options, {});
      run.factory = std::make_unique<orv::LightFileFactory>((folder / "bench_weld.vxp").string());
      run.writer = std::make_unique<orv::orvSceneapi_oo>(run.factory.get());
      auto t0 = Clock::now();
      run.convertMesh(node);
      auto t1 = Clock::now();
      run.writer.reset();
      run.factory->close();
      convert.push_back(seconds(t0, t1));
    }
    scene.deleteNode(node);
    times[k] = median(convert);
    std::printf("%-10s %9d %9d %12.1f\n", inputs[k].name, inputs[k].mesh.getNumFaces(), inputs[k].mesh.getNumVerts(),
                times[k] * 1e3);
  }
  std::printf("seam fan / grid: %.2f\n", times[1] / times[0]);
  fs::remove(folder / "bench_weld.vxp");
  return 0;
}
