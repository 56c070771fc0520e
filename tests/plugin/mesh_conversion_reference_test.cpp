// The mesh conversion of large meshes against a plain reference done here the slow way:
// every material builder scans every face, every source vertex keeps its output
// vertices in a list searched from its start, one corner after the other. The fast
// conversion (faces sorted by builder once, pooled variants) must give the same bytes.
#include "MaterialMap.h"
#include "MaxToVXP.h"
#include "VertexNormal.h"
#include "VertexVariantTable.h"

#include <LightGeometry.h>
#include <SmartMaterial.h>
#include "CapturedScene.h"
#include <orvSceneapi_oo.h>

#include <generators.h>
#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One output vertex already written for a source vertex. The normal is kept as looked up, before
// it is normalized, because later corners are compared with that raw value; index is its position
// in the object's vertex list.
struct ReferenceVertex {
  Point3 normal;
  float u = 0.0f;
  float v = 0.0f;
  uint32_t index = 0;
};

// A builder's object carries a single UV set, so the first map with a channel decides, in the
// order diffuse, opacity, bump. With diffuse -1, opacity 2 and bump 1 the result is 2; -1 means no
// map has a channel.
int referenceChannel(const MaterialBuilder& builder) {
  for (int entry : {MaterialBuilder::channelDiffuse, MaterialBuilder::channelOpacity, MaterialBuilder::channelBump})
    if (builder.mapChannel[entry] >= 0) return builder.mapChannel[entry];
  return -1;
}

// Copies the stored values into a VertexVariant so that the plugin's own weldsWith decides. The
// reference therefore differs from the fast conversion in how it searches, not in what counts as
// equal.
bool referenceWelds(const ReferenceVertex& a, const VertexVariant& b, bool withUV) {
  VertexVariant r;
  r.normal = a.normal;
  r.u = a.u;
  r.v = a.v;
  return weldsWith(r, b, withUV);
}

// Builder after builder, for a node without offset (positions and normals as they are).
std::vector<std::shared_ptr<orv::TriangleObject>> referenceObjects(Mesh& mesh, MaterialMap& map,
                                                                    const std::vector<VertexNormal>& normals,
                                                                    const std::string& name) {
  std::vector<std::shared_ptr<orv::TriangleObject>> objects;
  for (uint32_t b = 0; b < map.slotCount; ++b) {
    bool used = false;
    for (uint32_t s = 0; s < map.slotCount; ++s) used = used || map.slotToBuilder[s] == static_cast<int32_t>(b);
    // Builder numbers are taken to run from 0 without gaps, so the first one that no slot refers
    // to ends the loop; slotCount is only the upper bound.
    if (!used) break;
    const MaterialBuilder* builder = map.builders[b];
    auto object = std::make_shared<orv::TriangleObject>(name);
    // Fresh lists for each builder: a source vertex used by two builders is written once into each
    // object, and indices restart at 0.
    std::vector<std::vector<ReferenceVertex>> lists(static_cast<size_t>(mesh.getNumVerts()));
    const int channel = builder ? referenceChannel(*builder) : -1;
    const UVVert* tv = channel >= 0 ? mesh.mapVerts(channel) : nullptr;
    const TVFace* tf = channel >= 0 ? mesh.mapFaces(channel) : nullptr;
    const bool withUV = tv && tf;
    uint32_t n = 0;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
      const Face& face = mesh.getFace(f);
      // Material IDs beyond the last slot wrap around: with 128 slots, ID 130 uses slot 2.
      if (map.slotToBuilder[face.getMatID() % map.slotCount] != static_cast<int32_t>(b)) continue;
      uint32_t corners[3];
      for (int c = 0; c < 3; ++c) {
        VertexVariant corner;
        corner.normal = normals[face.v[c]].lookup(f, face.getSmGroup());
        if (withUV) {
          // The transform is applied before the search, so corners are welded by the UVs that are
          // written, not by those stored in the mesh.
          const Point3 p = tv[tf[f].t[c]] * builder->uvTransform;
          corner.u = p.x;
          corner.v = p.y;
        }
        std::vector<ReferenceVertex>& list = lists[face.v[c]];
        const ReferenceVertex* match = nullptr;
        // The first match in order of creation wins. Searching in another order could pick another
        // index where a corner welds with more than one entry.
        for (const ReferenceVertex& r : list)
          if (referenceWelds(r, corner, withUV)) {
            match = &r;
            break;
          }
        if (match) {
          corners[c] = match->index;
          continue;
        }
        list.push_back({corner.normal, corner.u, corner.v, n});
        const Point3 p = mesh.getVert(static_cast<int>(face.v[c]));
        object->addVertex(p.x, p.y, p.z);
        Point3 normal = normalizedOrZero(corner.normal);
        // A zero normal has no direction to normalize, so it is written as +Z. The list entry
        // above keeps the zero.
        if (normal == Point3(0.0f, 0.0f, 0.0f)) normal = Point3(0.0f, 0.0f, 1.0f);
        object->addNormal(normal.x, normal.y, normal.z);
        if (withUV) object->addUV(corner.u, corner.v);
        corners[c] = n++;
      }
      object->addTriangle(corners[0], corners[1], corners[2]);
    }
    if (builder) object->setMaterial(builder->smartMaterial);
    // A builder can own a slot that no face uses; its empty object is dropped here.
    if (n > 0) objects.push_back(object);
  }
  return objects;
}

struct LargeCase {
  const char* name;
  std::function<Mesh()> mesh;
  int materials;  // sub-materials of a multi material; 0: one textured material
  std::function<MtlID(int face, int faces)> materialId;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const LargeCase& c, std::ostream* out) { *out << c.name; }

class LargeMeshes : public ::testing::TestWithParam<LargeCase> {
protected:
  LargeMeshes() : use(scene) {}

  standin::Scene scene;
  standin::CurrentScene use{scene};
};

// Large meshes: many faces per builder, and many builders.
Mesh texturedGrid() { return standin::makeGrid(100.0f, 50.0f, 300, 200); }
// Face 5 gets 4 | 8 = 12 and face 10 gets 2 | 8 = 10, so they share only bit 8; face 7 gets 0 and
// is flat.
Mesh groupedSphere() {
  Mesh m = standin::makeSphere(10.0f, 240, 130);
  // Clusters of several groups, flat faces, and faces that share groups only in part.
  for (int f = 0; f < m.getNumFaces(); ++f) m.getFace(f).setSmGroup(f % 7 == 0 ? 0u : 1u << (f % 3) | (f % 5 == 0 ? 8u : 0u));
  return m;
}

TEST_P(LargeMeshes, ConvertToTheReferenceBytes) {
  const LargeCase& c = GetParam();
  Mesh m = c.mesh();
  // The IDs are set before the mesh enters the scene, so the node's mesh and the local one used by
  // the reference agree.
  for (int f = 0; f < m.getNumFaces(); ++f) m.getFace(f).setMatID(c.materialId(f, m.getNumFaces()));
  INode* node = scene.addMesh(L"Large", m);
  auto textured = [&](const std::wstring& name) {
    StdMat* std = scene.addStdMat(name.c_str());
    std->SetSubTexmap(ID_DI, scene.addBitmapTex((name + L"Map").c_str(), L"bricks.png"));
    std->EnableMap(ID_DI, TRUE);
    return std;
  };
  if (c.materials == 0) {
    node->SetMtl(textured(L"Brick"));
  } else {
    MultiMtl* multi = scene.addMultiMtl(L"Multi", c.materials);
    for (int i = 0; i < c.materials; ++i) multi->SetSubMtl(i, textured(L"Sub" + std::to_wstring(i)));
    node->SetMtl(multi);
  }

  // Map and normals come from the plugin's own functions, so the comparison covers how faces are
  // split, welded and written, not how these two are computed.
  std::unique_ptr<MaterialMap> map = MaterialMap::create(m, node, 0);
  const std::vector<VertexNormal> normals = computeVertexNormals(m);
  const std::string expected = [&] {
    testsupport::CapturedScene capture;
    for (const auto& object : referenceObjects(m, *map, normals, "Large")) object->write(capture.frontEnd);
    return capture.body();
  }();

  auto options = std::make_shared<Orv::Options>(GetCOREInterface());
  MaxToVXP run(GetCOREInterface(), scene.root(), options, {});
  auto factory = std::make_unique<testsupport::CaptureFactory>();
  // The run takes ownership of the factory below; this plain pointer stays usable for reading the
  // text as long as run lives.
  testsupport::CaptureFactory* capture = factory.get();
  run.factory = std::move(factory);
  run.writer = std::make_unique<orv::orvSceneapi_oo>(run.factory.get());
  // Text captured before the conversion starts is cut off, since the reference holds only the
  // objects.
  const size_t prologue = capture->text().size();
  ASSERT_TRUE(run.convertMesh(node));
  const std::string text = capture->text().substr(prologue);
  EXPECT_EQ(text.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which are huge for
  // these meshes.
  EXPECT_TRUE(text == expected);
}

// In the block case 8LL * f / faces is computed in 64 bits and stays within 0 to 7, since f is
// below faces. The interleaved case yields IDs 0 to 130 for 128 sub-materials, so the last three
// exercise the wrap.
INSTANTIATE_TEST_SUITE_P(
    Meshes, LargeMeshes,
    ::testing::Values(LargeCase{"TexturedGrid", texturedGrid, 0, [](int, int) { return MtlID(0); }},
                      LargeCase{"GroupedSphere", groupedSphere, 0, [](int, int) { return MtlID(0); }},
                      LargeCase{"EightMaterialsInBlocks", texturedGrid, 8,
                                [](int f, int faces) { return static_cast<MtlID>(8LL * f / faces); }},
                      LargeCase{"ManyMaterialsInterleaved", texturedGrid, 128,
                                [](int f, int) { return static_cast<MtlID>((f * 37) % 131); }}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

}  // namespace
