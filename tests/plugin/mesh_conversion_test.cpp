// Geometry nodes into triangle meshes: welding, normals, texture coordinates, one
// object per material builder, the drop rules, the bounds, and broken host meshes.
#include "MaterialMap.h"
#include "MaxToVXP.h"
#include "VertexNormal.h"
#include "VertexVariantTable.h"

#include "ExportText.h"

#include <LightGeometry.h>
#include <SmartMaterial.h>
#include "CapturedScene.h"
#include "PackedBlocks.h"
#include <orvSceneapi_oo.h>

#include <generators.h>
#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

using testsupport::readText;

// One conversion into a captured front end, without the pass around it.
class MeshConversion : public ::testing::Test {
protected:
  // The options must exist before makeRun, which hands them to the run.
  MeshConversion() : use(scene) {
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    run = makeRun({});
  }

  // Builds a run ready for convertMesh, without exportScene. It also sets prologue for the new
  // run, so its result has to replace run at once; otherwise body() would cut the old run's text
  // at the wrong place.
  std::unique_ptr<MaxToVXP> makeRun(std::set<INode*> changed) {
    auto r = std::make_unique<MaxToVXP>(GetCOREInterface(), scene.root(), options, std::move(changed));
    r->factory = std::make_unique<testsupport::CaptureFactory>();
    r->writer = std::make_unique<orv::orvSceneapi_oo>(r->factory.get());
    prologue = static_cast<testsupport::CaptureFactory*>(r->factory.get())->text().size();
    return r;
  }
  // What the conversions of run have written so far.
  std::string body() { return static_cast<testsupport::CaptureFactory*>(run->factory.get())->text().substr(prologue); }
  // Returns everything written by the current run, not only this node's part.
  std::string convert(INode* node, bool expected = true) {
    EXPECT_EQ(run->convertMesh(node), expected);
    return body();
  }

  standin::Scene scene;
  standin::CurrentScene use;
  std::shared_ptr<Orv::Options> options;
  std::unique_ptr<MaxToVXP> run;
  size_t prologue = 0;
};

// How a fresh front end writes these objects.
std::string written(const std::vector<std::shared_ptr<orv::TriangleObject>>& objects) {
  testsupport::CapturedScene capture;
  for (const auto& object : objects) object->write(capture.frontEnd);
  return capture.body();
}

// The element counts of every array named key, in order.
std::vector<uint32_t> arrayCounts(const std::string& text, const std::string& key) {
  std::vector<uint32_t> counts;
  // An array starts with its quoted key, a bracket and three marker bytes. One more byte and a
  // 4-byte element count follow, so the count is read one byte behind the head.
  const std::string head = "\"" + key + "\" [ \x01\x02\x03";
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    uint32_t n = 0;
    // Copied rather than cast, because the count may lie at any address in the text. It counts
    // single numbers: 8 vertices give 24.
    std::memcpy(&n, text.data() + at + head.size() + 1, 4);
    counts.push_back(n);
  }
  return counts;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Moves on by one character after each hit, so overlapping matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Two triangles of the xy plane sharing vertex 0, every corner its own texture vertex.
Mesh twoFacesAtOneVertex() {
  Mesh m;
  // Sizes are set before contents, here and for the map channel below.
  m.setNumVerts(5);
  m.setVert(0, 0, 0, 0);
  m.setVert(1, 1, 0, 0);
  m.setVert(2, 0, 1, 0);
  m.setVert(3, -1, 0, 0);
  m.setVert(4, 0, -1, 0);
  m.setNumFaces(2);
  m.getFace(0).setVerts(0, 1, 2);
  m.getFace(1).setVerts(0, 3, 4);
  m.getFace(0).setSmGroup(1);
  m.getFace(1).setSmGroup(1);
  m.setMapSupport(1, TRUE);
  m.setNumMapVerts(1, 6);
  // Six separate texture vertices with the same coordinates: corner 0 of both faces welds at
  // first, and a test can move one of them through its own index.
  for (int i = 0; i < 6; ++i) m.setMapVert(1, i, UVVert(0.5f, 0.5f, 0.0f));
  m.setNumMapFaces(1, 2);
  m.mapFaces(1)[0].setTVerts(0, 1, 2);
  m.mapFaces(1)[1].setTVerts(3, 4, 5);
  return m;
}

// Gives every corner of the mesh the normal (0, 0, 1) but corner 0 of face 1 the normal n.
void specifyNormals(Mesh& m, const Point3& n) {
  // Creates the normal specification; it has to come before the pointer to it is used.
  m.SpecifyNormals();
  MeshNormalSpec& spec = *m.GetSpecifiedNormals();
  spec.SetNumFaces(m.getNumFaces());
  spec.SetNumNormals(3 * m.getNumFaces());
  spec.GetExplicitFlags().SetSize(3 * m.getNumFaces());
  for (int f = 0; f < m.getNumFaces(); ++f)
    for (int c = 0; c < 3; ++c) {
      spec.Normal(3 * f + c) = (f == 1 && c == 0) ? n : Point3(0, 0, 1);
      // Each corner has a normal of its own at 3 * f + c, so corner 0 of face 1 uses normal 3.
      spec.SetNormalIndex(f, c, 3 * f + c);
      // Marked explicit, so that the given value counts instead of one computed from the faces.
      spec.GetExplicitFlags().Set(3 * f + c);
    }
}

StdMat* texturedMaterial(standin::Scene& scene, const Matrix3& uvTransform, int channel = 1) {
  StdMat* material = scene.addStdMat(L"Textured");
  BitmapTex* map = scene.addBitmapTex(L"D", L"diffuse.png", channel);
  map->SetUVTransform(uvTransform);
  material->SetSubTexmap(ID_DI, map);
  // A map that is not enabled is not exported, and the object would then have no texture
  // coordinates.
  material->EnableMap(ID_DI, TRUE);
  return material;
}

TEST_F(MeshConversion, CubeWeldsCornersBySideWithUnitNormalsAndTransformedTextureCoordinates) {
  const Mesh box = standin::makeBox(2, 2, 2);
  INode* node = scene.addMesh(L"Box", box);
  // u doubled, v moved by a half: the whole affine map, translation included.
  const Matrix3 uv(Point3(2, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), Point3(0.0f, 0.5f, 0.0f));
  node->SetMtl(texturedMaterial(scene, uv));
  const std::string text = convert(node);

  // Each side its own group: a corner vertex has one output vertex per side that meets
  // it, numbered in the order first met.
  static const Point3 sideNormals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  auto expected = std::make_shared<orv::TriangleObject>("Box");
  // Keyed by source vertex and side. Faces 2k and 2k + 1 form side k, so f / 2 names the side.
  std::map<std::pair<DWORD, int>, uint32_t> seen;
  Mesh copy(box);
  // The normals as the lookup and the node's matrix give them (signs of zero included),
  // checked against the sides.
  std::vector<VertexNormal> normals = computeVertexNormals(copy);
  // The object's placement relative to its node; the node's own transform cancels out.
  const Matrix3 tm = node->GetObjectTM(0) * Inverse(node->GetNodeTM(0));
  for (int f = 0; f < 12; ++f) {
    uint32_t corners[3];
    for (int c = 0; c < 3; ++c) {
      const DWORD v = box.getFace(f).v[c];
      // The map's size before the insertion is the next free number. If the key is already known,
      // emplace changes nothing and the old number is used.
      auto [at, fresh] = seen.emplace(std::make_pair(v, f / 2), static_cast<uint32_t>(seen.size()));
      if (fresh) {
        const Point3 p = box.getVert(static_cast<int>(v));
        const UVVert t = copy.mapVerts(1)[copy.mapFaces(1)[f].t[c]];
        expected->addVertex(p.x, p.y, p.z);
        const Point3 n = tm.VectorTransform(normals[v].lookup(f, box.getFace(f).getSmGroup())).Normalize();
        EXPECT_FLOAT_EQ(n.x, sideNormals[f / 2].x);
        EXPECT_FLOAT_EQ(n.y, sideNormals[f / 2].y);
        EXPECT_FLOAT_EQ(n.z, sideNormals[f / 2].z);
        expected->addNormal(n.x, n.y, n.z);
        // The expected coordinates are worked out by hand, so the converter's use of the matrix is
        // really tested: (0.5, 0.5) must become (1, 1).
        expected->addUV(2 * t.x, t.y + 0.5f);
      }
      corners[c] = at->second;
    }
    expected->addTriangle(corners[0], corners[1], corners[2]);
  }
  // Eight corners with three sides meeting at each make 24 output vertices.
  EXPECT_EQ(seen.size(), 24u);
  expected->setMaterial(MaterialMap::create(box, node, 0)->builders[0]->smartMaterial);
  EXPECT_EQ(text, written({expected}));
}

// With all sides in one smoothing group, the normals at a corner agree, so each corner needs one
// output vertex. The counts are of single numbers: 24 coordinates, 24 normal components and 36
// indices.
TEST_F(MeshConversion, CubeInOneGroupKeepsItsEightVertices) {
  INode* node = scene.addMesh(L"Box", standin::makeBox(2, 2, 2, false));
  const std::string text = convert(node);
  EXPECT_EQ(arrayCounts(text, "vertices"), std::vector<uint32_t>{8 * 3});
  EXPECT_EQ(arrayCounts(text, "normals"), std::vector<uint32_t>{8 * 3});
  EXPECT_EQ(arrayCounts(text, "triangles"), std::vector<uint32_t>{12 * 3});
  // Without a textured material there are no texture coordinates, and no index lists.
  EXPECT_EQ(text.find("uv_tex"), std::string::npos);
  // Vertices and normals have the same numbering, so one index list serves both.
  EXPECT_EQ(text.find("triangles_norm"), std::string::npos);
}

struct WeldCase {
  const char* name;
  float du, dv;       // texture coordinates of the second face's corner 0, moved by
  Point3 normal;      // explicit normal of that corner (every other corner: 0, 0, 1)
  uint32_t vertices;  // output vertices
};

// MeshConversion is not a parameterised fixture, so the parameter comes in through the interface
// class.
class Welding : public MeshConversion, public ::testing::WithParamInterface<WeldCase> {};

TEST_P(Welding, SharesAnOutputVertexWithinTheTolerance) {
  Mesh m = twoFacesAtOneVertex();
  // Map vertex 3 is used only by corner 0 of face 1, so only that corner's coordinates move.
  m.setMapVert(1, 3, UVVert(0.5f + GetParam().du, 0.5f + GetParam().dv, 0.0f));
  specifyNormals(m, GetParam().normal);
  INode* node = scene.addMesh(L"Pair", m);
  node->SetMtl(texturedMaterial(scene, Matrix3()));
  const std::string text = convert(node);
  EXPECT_EQ(arrayCounts(text, "vertices"), std::vector<uint32_t>{GetParam().vertices * 3});
  EXPECT_EQ(arrayCounts(text, "uv_tex"), std::vector<uint32_t>{GetParam().vertices * 2});
}

// Five vertices mean that the corner at vertex 0 was shared, six that it was split. The two normal
// cases bracket the tolerance: a sideways shift of 3e-4 still welds, 4e-4 does not.
INSTANTIATE_TEST_SUITE_P(
    Tolerance, Welding,
    ::testing::Values(WeldCase{"uvApart", 1e-6f, 0, Point3(0.0f, 0.0f, 1.0f), 6},
                      WeldCase{"uvWithin", 1e-8f, 0, Point3(0.0f, 0.0f, 1.0f), 5},
                      WeldCase{"vApart", 0, 1e-6f, Point3(0.0f, 0.0f, 1.0f), 6},
                      WeldCase{"normalWithin", 0, 0, Point3(3e-4f, 0.0f, 1.0f), 5},
                      WeldCase{"normalApart", 0, 0, Point3(4e-4f, 0.0f, 1.0f), 6},
                      // Welding compares normals as looked up: one twice as long is another normal.
                      WeldCase{"normalLonger", 0, 0, Point3(0.0f, 0.0f, 2.0f), 6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeshConversion, ExplicitNormalsAreWrittenTransformedAndOfUnitLength) {
  Mesh m = twoFacesAtOneVertex();
  specifyNormals(m, Point3(0, 0, 1));
  // Same direction, five times the length: it is split from the other normal at vertex 0 when
  // compared, yet both come out equal once normalised.
  m.GetSpecifiedNormals()->Normal(0) = Point3(0, 0, 5);  // face 0, corner 0
  INode* node = scene.addMesh(L"Pair", m);
  // The offset turns z into -y and moves the object; the node's own place is left to
  // its transform.
  node->setObjectOffset(Matrix3(Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, -1, 0), Point3(0, 0, 3)));
  // This shift must not show in the written positions, because the vertices are relative to the
  // node.
  node->setPosition(Point3(7, 0, 0));
  const std::string text = convert(node);

  // Every normal is the unit -y, and the long normal of face 0 gets an output vertex of its own.
  auto expected = std::make_shared<orv::TriangleObject>("Pair");
  const Matrix3 tm = node->GetObjectTM(0) * Inverse(node->GetNodeTM(0));
  const Point3 n = tm.VectorTransform(Point3(0, 0, 1)).Normalize();
  ASSERT_NEAR(n.y, -1.0f, 1e-6f);
  ASSERT_NEAR((m.getVert(1) * tm).z, 3.0f, 1e-6f);
  // The source vertex of each output vertex. Vertex 0 appears twice, once for each face, since its
  // two normals do not weld.
  const int order[6] = {0, 1, 2, 0, 3, 4};
  for (int i = 0; i < 6; ++i) {
    const Point3 p = m.getVert(order[i]) * tm;
    expected->addVertex(p.x, p.y, p.z);
    expected->addNormal(n.x, n.y, n.z);
  }
  expected->addTriangle(0, 1, 2);
  expected->addTriangle(3, 4, 5);
  expected->setMaterial(MaterialMap::create(m, node, 0)->builders[0]->smartMaterial);
  EXPECT_EQ(text, written({expected}));
}

// The values of the first packed array named key.
template <typename T>
std::vector<T> packedValues(const std::string& text, const std::string& key) {
  const std::string head = "\"" + key + "\" [ \x01\x02\x03";
  const size_t at = text.find(head);
  // An absent array gives an empty result, so callers check a size before they index.
  if (at == std::string::npos) return {};
  uint32_t n = 0;
  std::memcpy(&n, text.data() + at + head.size() + 1, 4);
  std::vector<T> values(n);
  // The data starts behind the head, one byte and the 4-byte count, hence the 5. T must have the
  // size of the stored element.
  std::memcpy(values.data(), text.data() + at + head.size() + 5, n * sizeof(T));
  return values;
}

Point3 pointAt(const std::vector<float>& v, uint32_t i) { return Point3(v[3 * i], v[3 * i + 1], v[3 * i + 2]); }

float degreesBetween(const Point3& a, const Point3& b) {
  const float c = DotProd(a.Normalize(), b.Normalize());
  // Rounding can push the product slightly past 1, where acos would give no number.
  return std::acos(std::clamp(c, -1.0f, 1.0f)) * 180.0f / 3.14159265f;
}

TEST_F(MeshConversion, NormalsThroughTheObjectOffsetAreThoseOfTheCarriedSurface) {
  struct Case {
    const char* what;
    Matrix3 offset;
  } cases[] = {
      {"stretched along z", ScaleMatrix(Point3(1, 1, 4))},
      {"mirrored", ScaleMatrix(Point3(-1, 1, 1))},
      {"mirrored, stretched, turned and moved",
       ScaleMatrix(Point3(2.0f, -0.5f, 1.0f)) * RotateXMatrix(0.7f) * TransMatrix(Point3(3, -4, 5))},
  };
  const Mesh sphere = standin::makeSphere(1.0f, 48, 25);  // smoothed, one group
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new run for each case, so the arrays read below belong to this ball alone.
    run = makeRun({});
    INode* node = scene.addMesh(L"Ball", sphere);
    node->setObjectOffset(c.offset);
    const std::string text = convert(node);
    const auto positions = packedValues<float>(text, "vertices");
    const auto normals = packedValues<float>(text, "normals");
    const auto triangles = packedValues<uint32_t>(text, "triangles");
    ASSERT_EQ(positions.size(), normals.size());
    // Three indices per face: the conversion has neither dropped nor added a triangle.
    ASSERT_EQ(triangles.size(), 3u * static_cast<size_t>(sphere.getNumFaces()));
    // The carried surface is the quadric |p Inverse(offset)| = 1, whose normal at p is
    // q = p Inverse(offset) (the point on the unit sphere) times the transpose of the
    // inverse's 3x3 part.
    const Matrix3 inverse = Inverse(c.offset);
    float worst = 0.0f;
    for (uint32_t i = 0; i < positions.size() / 3; ++i) {
      const Point3 q = pointAt(positions, i) * inverse;
      // Taking the product of q with each row of the inverse is the same as multiplying q by the
      // transpose.
      const Point3 want(DotProd(q, inverse.GetRow(0)), DotProd(q, inverse.GetRow(1)), DotProd(q, inverse.GetRow(2)));
      const Point3 n = pointAt(normals, i);
      EXPECT_NEAR(n.Length(), 1.0f, 1e-5f);
      worst = std::max(worst, degreesBetween(n, want));
    }
    // The smoothed normals are averages over flat faces and deviate a little from the true curved
    // surface, so the check allows two degrees.
    EXPECT_LT(worst, 2.0f);
    // Every triangle's winding turns towards the normals of its corners.
    for (size_t t = 0; t < triangles.size(); t += 3) {
      const Point3 p0 = pointAt(positions, triangles[t]), p1 = pointAt(positions, triangles[t + 1]),
                   p2 = pointAt(positions, triangles[t + 2]);
      // A mirroring offset reverses the winding of a triangle, so this product would turn negative
      // if the corners and the normals were not treated alike.
      const Point3 winding = CrossProd(p1 - p0, p2 - p1);
      for (int k = 0; k < 3; ++k) EXPECT_GT(DotProd(winding, pointAt(normals, triangles[t + k])), 0.0f) << t / 3;
    }
  }
}

// Covers the ways in which a normal can fail. Edges of 1e20 give a product of 1e40, beyond a
// float, and edges of 1e-30 give 1e-60, which rounds to zero. In the sliver cases vertex 3 lies on
// the line between 1 and 2 and belongs to the sliver alone, yet it must get the -y of the sound
// face. Without any usable face the normal is +z.
TEST_F(MeshConversion, NoNormalWrittenIsZeroOrNotANumber) {
  struct Case {
    const char* what;
    std::vector<Point3> points;
    std::vector<std::array<int, 4>> faces;  // three vertices and the mask
    Point3 want;                            // every normal written
  } cases[] = {
      {"huge coordinates", {{0.0f, 0.0f, 0.0f}, {1e20f, 0.0f, 0.0f}, {0.0f, 0.0f, 1e20f}}, {{0, 1, 2, 1}}, Point3(0.0f, -1.0f, 0.0f)},
      {"tiny coordinates", {{0.0f, 0.0f, 0.0f}, {1e-30f, 0.0f, 0.0f}, {0.0f, 0.0f, 1e-30f}}, {{0, 1, 2, 1}}, Point3(0.0f, -1.0f, 0.0f)},
      {"sliver beside a sound face", {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.5f}},
       {{0, 1, 2, 1}, {1, 3, 2, 1}}, Point3(0.0f, -1.0f, 0.0f)},
      {"flat sliver beside a sound face", {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 0.5f}},
       {{0, 1, 2, 1}, {1, 3, 2, 0}}, Point3(0.0f, -1.0f, 0.0f)},
      {"lone degenerate face", {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}}, {{0, 1, 2, 1}}, Point3(0.0f, 0.0f, 1.0f)},
      {"lone point", {{4.0f, 4.0f, 4.0f}}, {{0, 0, 0, 0}}, Point3(0.0f, 0.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run = makeRun({});
    Mesh m;
    m.setNumVerts(static_cast<int>(c.points.size()));
    for (size_t i = 0; i < c.points.size(); ++i) m.setVert(static_cast<int>(i), c.points[i]);
    m.setNumFaces(static_cast<int>(c.faces.size()));
    for (size_t f = 0; f < c.faces.size(); ++f) {
      m.getFace(static_cast<int>(f)).setVerts(c.faces[f][0], c.faces[f][1], c.faces[f][2]);
      m.getFace(static_cast<int>(f)).setSmGroup(static_cast<DWORD>(c.faces[f][3]));
    }
    const auto normals = packedValues<float>(convert(scene.addMesh(L"Odd", m)), "normals");
    // Without this, an empty array would let the loop below pass without testing anything.
    ASSERT_FALSE(normals.empty());
    for (uint32_t i = 0; i < normals.size() / 3; ++i) {
      const Point3 n = pointAt(normals, i);
      EXPECT_TRUE(n.Equals(c.want, 1e-6f)) << i << ": " << n.x << " " << n.y << " " << n.z;
    }
  }
}

// Two triangles of one quad, the second with material id second.
Mesh quad(MtlID second) {
  // One segment each way gives exactly two faces.
  Mesh m = standin::makeGrid(2, 2, 1, 1);
  m.getFace(0).setMatID(0);
  m.getFace(1).setMatID(second);
  return m;
}

// A quad node under a two-slot material "Red", "Blue".
INode* redBlueQuad(standin::Scene& scene, MtlID second) {
  // The ids wrap over two slots, so second = 1 selects Blue and second = 2 comes back to Red.
  INode* node = scene.addMesh(L"Quad", quad(second));
  MultiMtl* multi = scene.addMultiMtl(L"Multi", 2);
  multi->SetSubMtl(0, scene.addStdMat(L"Red"));
  multi->SetSubMtl(1, scene.addStdMat(L"Blue"));
  node->SetMtl(multi);
  return node;
}

TEST_F(MeshConversion, FacesOfTwoMaterialsBecomeTwoObjectsNumberedFromZero) {
  INode* node = redBlueQuad(scene, 1);
  const std::string text = convert(node);
  EXPECT_EQ(occurrences(text, "object \"Quad\" {"), 2u);
  // Three vertices of three coordinates in each object: the edge shared by the two faces is
  // written twice, since objects do not share vertices.
  EXPECT_EQ(arrayCounts(text, "vertices"), (std::vector<uint32_t>{9, 9}));
  const std::string zeroToTwo = testsupport::packed(std::vector<uint32_t>{0, 1, 2});
  EXPECT_EQ(occurrences(text, "\"triangles\" " + zeroToTwo), 2u);
  // Objects follow the order in which faces first need their material, and face 0 needs Red.
  EXPECT_LT(text.find("Red"), text.find("Blue"));
}

TEST_F(MeshConversion, MaterialIdsOfOneSlotShareOneObject) {
  // Ids 0 and 2 of a two-slot material both land in slot 0.
  INode* node = redBlueQuad(scene, 2);
  const std::string text = convert(node);
  EXPECT_EQ(occurrences(text, "object \"Quad\" {"), 1u);
  // Within one object the common edge is welded, so the quad needs four vertices instead of six.
  EXPECT_EQ(arrayCounts(text, "vertices"), std::vector<uint32_t>{4 * 3});
  EXPECT_EQ(text.find("Blue"), std::string::npos);
}

// Two faces at one vertex whose map channel 2 puts every corner at (0.25, 0.75).
Mesh withUniformChannel2(Mesh m) {
  m.setMapSupport(2, TRUE);
  m.setNumMapVerts(2, 1);
  m.setMapVert(2, 0, UVVert(0.25f, 0.75f, 0.0f));
  // The new faces are left pointing at map vertex 0, the only one there is. The count of 2 fits
  // only meshes of two faces.
  m.setNumMapFaces(2, 2);
  return m;
}

TEST_F(MeshConversion, TextureCoordinatesComeFromTheFirstSetChannelOfDiffuseOpacityAndBump) {
  Mesh m = withUniformChannel2(twoFacesAtOneVertex());
  INode* node = scene.addMesh(L"Pair", m);
  std::unique_ptr<MaterialMap> map = MaterialMap::create(m, node, 0);
  // The channels are set by hand. Diffuse is unset, so opacity with channel 2 must win over bump
  // with channel 1, which has other data.
  map->builders[0]->mapChannel[MaterialBuilder::channelDiffuse] = -1;
  map->builders[0]->mapChannel[MaterialBuilder::channelOpacity] = 2;
  map->builders[0]->mapChannel[MaterialBuilder::channelBump] = 1;
  // One entry for each of the five source vertices.
  VertexVariantTable table(5);
  std::vector<VertexNormal> normals = computeVertexNormals(m);
  EXPECT_TRUE(run->buildTriangleObject(node, &m, &table, 0, &normals, map.get()));
  const std::string text = body();
  // Channel 2: all corners (0.25, 0.75), so the shared vertex welds.
  const std::vector<float> uvs = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f};
  EXPECT_NE(text.find("\"uv_tex\" " + testsupport::packed(uvs, 'f')), std::string::npos);
  // Every bucket must be empty again afterwards, because the same table serves the next call.
  for (uint32_t i = 0; i < table.count; ++i) EXPECT_EQ(table.bucket(i), nullptr);

  // A channel without data: no texture coordinates, and u and v play no part.
  m.setNumMapVerts(2, 0);
  EXPECT_TRUE(run->buildTriangleObject(node, &m, &table, 0, &normals, map.get()));
  // The body keeps growing, so the second object is what follows the first text.
  const std::string second = body().substr(text.size());
  EXPECT_EQ(second.find("uv_tex"), std::string::npos);
  EXPECT_EQ(arrayCounts(second, "vertices"), std::vector<uint32_t>{5 * 3});
  // A builder no slot maps to stops the caller and writes nothing.
  EXPECT_FALSE(run->buildTriangleObject(node, &m, &table, 1, &normals, map.get()));
  EXPECT_EQ(body().size(), text.size() + second.size());
}

// A material whose only map is a specular one needs texture coordinates as much as any.
TEST_F(MeshConversion, SpecularChannelIsTakenWhenNoOtherIsSet) {
  Mesh m = withUniformChannel2(twoFacesAtOneVertex());
  INode* node = scene.addMesh(L"Pair", m);
  std::unique_ptr<MaterialMap> map = MaterialMap::create(m, node, 0);
  // All channels are cleared first, so only the specular one can supply the coordinates.
  for (int32_t& channel : map->builders[0]->mapChannel) channel = -1;
  map->builders[0]->mapChannel[MaterialBuilder::channelSpecular] = 2;
  VertexVariantTable table(5);
  std::vector<VertexNormal> normals = computeVertexNormals(m);
  EXPECT_TRUE(run->buildTriangleObject(node, &m, &table, 0, &normals, map.get()));
  const std::string text = body();
  const std::vector<float> uvs = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f};
  EXPECT_NE(text.find("\"uv_tex\" " + testsupport::packed(uvs, 'f')), std::string::npos) << text;
}

struct DropCase {
  const char* name;
  bool emptyFaces;
  Class_ID cid;
  bool exportBones;
};

// Nodes that yield no object but still count for the extent of the scene.
class Dropped : public MeshConversion, public ::testing::WithParamInterface<DropCase> {};

TEST_P(Dropped, WritesNothingButGrowsTheBounds) {
  Mesh m = standin::makeBox(2, 2, 2);
  // The vertices remain, so the mesh still has an extent without having any faces.
  if (GetParam().emptyFaces) m.setNumFaces(0);
  options->exportBones = GetParam().exportBones;
  INode* node = scene.addMeshObject(L"Node", m, GetParam().cid);
  node->setPosition(Point3(10, 0, 0));
  EXPECT_EQ(convert(node, false), "");
  EXPECT_FALSE(run->sceneBounds.IsEmpty());
  // A box of width 2 centred at x = 10 reaches from 9 to 11. The bounds grow before the node is
  // dropped.
  EXPECT_FLOAT_EQ(run->sceneBounds.pmax.x, 11.0f);
  EXPECT_FLOAT_EQ(run->sceneBounds.pmin.x, 9.0f);
}

// One case for each rule: no faces, a bone while bones are switched off, and a class that is left
// out even though bones are on.
INSTANTIATE_TEST_SUITE_P(Rules, Dropped,
                         ::testing::Values(DropCase{"noFaces", true, EPOLYOBJ_CLASS_ID, true},
                                           DropCase{"boneWithoutBones", false, BONE_OBJ_CLASSID, false},
                                           DropCase{"neverConverted", false, Class_ID(0x608B1C8F, 0x2F0B0D2D), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeshConversion, BoundsGrowOverEveryConvertedNode) {
  INode* a = scene.addMesh(L"A", standin::makeBox(2, 2, 2));
  INode* b = scene.addMesh(L"B", standin::makeBox(2, 2, 2));
  b->setPosition(Point3(0, 5, 0));
  options->exportBones = true;
  EXPECT_TRUE(run->convertMesh(a));
  EXPECT_TRUE(run->convertMesh(b));
  // Box A spans -1 to 1 in y and box B, moved by 5, spans 4 to 6, so together they cover -1 to 6.
  // In z a box stands on 0 and reaches 2.
  EXPECT_FLOAT_EQ(run->sceneBounds.pmin.y, -1.0f);
  EXPECT_FLOAT_EQ(run->sceneBounds.pmax.y, 6.0f);
  EXPECT_FLOAT_EQ(run->sceneBounds.pmax.z, 2.0f);
}

// Geometry that measures itself in the viewport it is given.
class ViewportMeasured : public standin::MeshObject {
public:
  // Notes the viewport it was given and leaves the measuring to the base class.
  void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override {
    viewport = vpt;
    standin::MeshObject::GetWorldBoundBox(t, inode, vpt, box);
  }
  ViewExp* viewport = nullptr;
};

TEST_F(MeshConversion, BoundsAreMeasuredInTheActiveViewport) {
  auto* object = scene.create<ViewportMeasured>();
  object->mesh = standin::makeBox(2, 2, 2);
  INode* node = scene.createNode(L"Measured", object);
  EXPECT_TRUE(run->convertMesh(node));
  // Compares addresses: it must be the active viewport itself, neither null nor another one.
  EXPECT_EQ(object->viewport, &GetCOREInterface()->GetActiveViewExp());
}

TEST_F(MeshConversion, UpdateFilterSkipsUnchangedNodesBeforeTheBounds) {
  INode* changed = scene.addMesh(L"Changed", standin::makeBox(2, 2, 2));
  INode* still = scene.addMesh(L"Still", standin::makeBox(2, 2, 2));
  run = makeRun({changed});
  // The set of changed nodes is used as a filter only while this is on.
  run->updateOnly = true;
  EXPECT_FALSE(run->convertMesh(still));
  // Unlike the dropped nodes above, a node skipped by the update filter must not touch the bounds.
  EXPECT_TRUE(run->sceneBounds.IsEmpty());
  EXPECT_EQ(body(), "");
  EXPECT_TRUE(run->convertMesh(changed));
  EXPECT_EQ(occurrences(body(), "object \"Changed\" {"), 1u);
}

TEST_F(MeshConversion, LaterFramesOfAPerFrameExportCarryOnlyMeshesValidFromThatFrame) {
  INode* still = scene.addMesh(L"Still", standin::makeBox(2, 2, 2));
  INode* moving = scene.addMesh(L"Moving", standin::makeBox(2, 2, 2));
  // Vertex 0 rises with time: z is 0 at time 0 and 1 at time 160, so the mesh is valid for one
  // moment only.
  scene.setPerFrameDeformation(moving, [](TimeValue t, Mesh& m) { m.setVert(0, 0.0f, 0.0f, t / 160.0f); });
  run->perFrameExport = true;
  run->animStart = 0;
  run->currentTime = 0;
  EXPECT_TRUE(run->convertMesh(still));
  EXPECT_TRUE(run->convertMesh(moving));
  run->currentTime = 160;
  // This mesh has been valid since the first frame and was written there, so a later frame leaves
  // it out.
  EXPECT_FALSE(run->convertMesh(still));
  EXPECT_TRUE(run->convertMesh(moving));
  // The counts cover both frames together: the still mesh once, the moving one twice.
  EXPECT_EQ(occurrences(body(), "object \"Still\" {"), 1u);
  EXPECT_EQ(occurrences(body(), "object \"Moving\" {"), 2u);
}

// The poly object has to be turned into a temporary triangle object, which the converter must
// delete. The triangle node hands out the scene's own object, and deleting that would destroy the
// scene; the count checks that this never happened.
TEST_F(MeshConversion, ConvertedTemporaryIsDeletedAndTheSceneObjectKept) {
  INode* poly = scene.addMeshObject(L"Poly", standin::makeBox(2, 2, 2), EPOLYOBJ_CLASS_ID);
  INode* tri = scene.addMesh(L"Tri", standin::makeBox(2, 2, 2));
  EXPECT_TRUE(run->convertMesh(poly));
  EXPECT_TRUE(run->convertMesh(tri));
  EXPECT_EQ(scene.deleteMeOnOwned(), 0);
  EXPECT_EQ(occurrences(body(), "object \""), 2u);
}

// Host meshes that break their own invariants are mended, never read outside their arrays.
TEST_F(MeshConversion, FaceWithAVertexOutsideTheMeshIsLeftOutAndReported) {
  Mesh m = twoFacesAtOneVertex();
  // The mesh has five vertices, so index 99 lies outside it and the whole face has to go.
  m.getFace(1).setVerts(0, 3, 99);
  INode* node = scene.addMesh(L"Broken", m);
  const std::string text = convert(node);
  // Only vertices used by a remaining face are written: the three of face 0, not all five of the
  // mesh.
  EXPECT_EQ(arrayCounts(text, "vertices"), std::vector<uint32_t>{3 * 3});
  EXPECT_EQ(arrayCounts(text, "triangles"), std::vector<uint32_t>{3});
  // The report is part of the scene text itself, so it can be looked for in the output.
  EXPECT_NE(text.find("Faces with vertex indices outside the mesh were left out"), std::string::npos);
}

TEST_F(MeshConversion, TextureCornerOutsideItsChannelReadsZeroAndIsReported) {
  Mesh m = twoFacesAtOneVertex();
  // The channel has six vertices, so only the last corner of face 1 is out of range; the face
  // itself is kept.
  m.mapFaces(1)[1].setTVerts(3, 4, 1000);
  INode* node = scene.addMesh(L"Broken", m);
  node->SetMtl(texturedMaterial(scene, Matrix3()));
  const std::string text = convert(node);
  // Five pairs in the order of first use. The corner at vertex 0 still welds, and only the last
  // one reads (0, 0).
  const std::vector<float> uvs = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f};
  EXPECT_NE(text.find("\"uv_tex\" " + testsupport::packed(uvs, 'f')), std::string::npos);
  EXPECT_NE(text.find("Texture coordinates outside the map channel were read as 0"), std::string::npos);
}

TEST_F(MeshConversion, ChannelWithFewerFacesThanTheMeshIsNotReadBeyondItsEnd) {
  Mesh m = twoFacesAtOneVertex();
  // TRUE keeps the existing entries, so face 0 still has its coordinates and face 1 has none.
  m.setNumMapFaces(1, 1, TRUE);
  INode* node = scene.addMesh(L"Short", m);
  node->SetMtl(texturedMaterial(scene, Matrix3()));
  const std::string text = convert(node);
  // The second face's corners read (0, 0), so its corner at vertex 0 stands apart.
  EXPECT_EQ(arrayCounts(text, "uv_tex"), std::vector<uint32_t>{6 * 2});
  EXPECT_NE(text.find("Texture coordinates outside the map channel were read as 0"), std::string::npos);
}

}  // namespace
