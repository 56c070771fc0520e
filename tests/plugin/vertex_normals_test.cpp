// Vertex normals by smoothing group: the cluster chain of one vertex, and whole
// meshes with groups, flat faces, explicit normals and broken indices.
#include "VertexNormal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#undef near  // windows.h's, for the pointers of 16-bit code
#endif

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTol = 1e-5f;

::testing::AssertionResult near(const Point3& got, const Point3& want, float tol = kTol) {
  if (got.Equals(want, tol)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want (" << want.x
                                       << ", " << want.y << ", " << want.z << ")";
}

int chainLength(const VertexNormal& record) {
  int n = 0;
  for (const VertexNormalNode* node = &record; node; node = node->next) ++n;
  return n;
}

struct Tri {
  int a, b, c;
  uint32_t mask;
};

Mesh meshOf(const std::vector<Point3>& points, const std::vector<Tri>& tris) {
  Mesh m;
  m.setNumVerts(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) m.setVert(static_cast<int>(i), points[i]);
  m.setNumFaces(static_cast<int>(tris.size()));
  for (std::size_t f = 0; f < tris.size(); ++f) {
    m.getFace(static_cast<int>(f)).setVerts(tris[f].a, tris[f].b, tris[f].c);
    m.getFace(static_cast<int>(f)).setSmGroup(tris[f].mask);
  }
  return m;
}

Point3 lookupCorner(const std::vector<VertexNormal>& list, const Mesh& mesh, int f, int c) {
  const Face& face = mesh.getFace(f);
  return list[face.v[c]].lookup(f, face.getSmGroup());
}

// ---- one vertex's chain, fed directly -------------------------------------

struct Contribution {
  Point3 n;
  uint32_t mask;
};
struct Query {
  int32_t face;
  uint32_t mask;
  Point3 want;
};
struct ChainCase {
  const char* name;
  std::vector<Contribution> adds;
  int nodes;  // after finalisation
  std::vector<Query> queries;
};

const Point3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
const float r2 = 1.0f / std::sqrt(2.0f), r3 = 1.0f / std::sqrt(3.0f);

void PrintTo(const ChainCase& tc, std::ostream* os) { *os << tc.name; }

class ChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainTest, LookupAnswersTheClusterOfTheMask) {
  const ChainCase& tc = GetParam();
  VertexNormal record;
  for (const Contribution& c : tc.adds) record.add(c.n, c.mask);
  record.finalize();
  EXPECT_EQ(chainLength(record), tc.nodes);
  for (const Query& q : tc.queries) EXPECT_TRUE(near(record.lookup(q.face, q.mask), q.want)) << "mask " << q.mask;
  // Whatever the order of masks, finalised clusters never share a group.
  for (const VertexNormalNode* a = &record; a; a = a->next)
    for (const VertexNormalNode* b = a->next; b; b = b->next) EXPECT_EQ(a->groups & b->groups, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    VertexNormal, ChainTest,
    ::testing::Values(
        ChainCase{"OneGroupSumsAndNormalises", {{X * 3.0f, 1}, {Y * 3.0f, 1}}, 1, {{0, 1, Point3(r2, r2, 0.0f)}}},
        // 3 joins 1 and then shares 2 with the second cluster: one cluster of all three.
        ChainCase{"MasksOneTwoThreeMerge",
                  {{X, 1}, {Y, 2}, {Z, 3}},
                  1,
                  {{0, 1, Point3(r3, r3, r3)}, {0, 2, Point3(r3, r3, r3)}, {0, 3, Point3(r3, r3, r3)}}},
        // No cluster holds 4: the last one answers.
        ChainCase{"UnknownMaskAnswersTheLastCluster", {{X, 1}, {Y, 2}}, 2, {{0, 1, X}, {0, 2, Y}, {0, 4, Y}}},
        ChainCase{"ClusterCollectsGroups", {{X, 1}, {Y, 3}, {Z, 4}}, 2, {{0, 2, Point3(r2, r2, 0.0f)}, {0, 4, Z}}},
        ChainCase{"FlatContributionsEachAppend",
                  {{X * 2.0f, 0}, {Y * 2.0f, 0}, {Z * 2.0f, 0}},
                  3,
                  {{0, 0, Z}, {1, 0, Z}, {2, 0, Z}}},
        // Mask 4 lands in the second cluster, which the first absorbs through group 2;
        // the face of mask 4 must still find it, not the later cluster of group 8.
        ChainCase{"MergedGroupsStayFindable",
                  {{X, 1}, {Y, 2}, {Y, 6}, {Z, 8}, {X, 3}, {Y, 4}},
                  2,
                  {{0, 4, Point3(2.0f, 3.0f, 0.0f).Normalize()}, {0, 8, Z}}},
        // 5 links 1 with 4 and 20; 20 links through 16 with 18, which holds 2: one
        // cluster, though the cluster of 2 is passed before 16 joins the first.
        ChainCase{"ClustersLinkedThroughAMergeJoin",
                  {{X, 1}, {Y, 2}, {Z, 4}, {Z, 20}, {Y, 18}, {X, 5}},
                  1,
                  {{0, 1, Point3(2.0f, 2.0f, 2.0f).Normalize()}, {0, 2, Point3(r3, r3, r3)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VertexNormalRecord, SpecifiedNormalWinsForItsFaceOnlyAndStaysUnnormalised) {
  VertexNormal record;
  record.add(X, 1);
  record.setSpecified(Point3(0.0f, 0.0f, 5.0f), 7);
  record.setSpecified(Point3(0.0f, 3.0f, 0.0f), 7);  // replaces
  record.finalize();
  EXPECT_TRUE(near(record.lookup(7, 1), Point3(0.0f, 3.0f, 0.0f)));
  EXPECT_TRUE(near(record.lookup(8, 1), X));
  EXPECT_EQ(record.specified.size(), 1u);
}

TEST(VertexNormalRecord, ChainsSurviveMovesAndAreFreedOnce) {
  std::vector<VertexNormal> list;
  for (int i = 0; i < 100; ++i) {  // growth moves the records
    list.emplace_back();
    for (int g = 0; g < 5; ++g) list.back().add(Point3(static_cast<float>(g + 1), 0.0f, 0.0f), 1u << g);
  }
  VertexNormal moved = std::move(list[3]);
  list[4] = std::move(moved);
  EXPECT_EQ(chainLength(list[4]), 5);
  EXPECT_EQ(chainLength(moved), 1);
  list[5].deleteChain();
  EXPECT_EQ(list[5].next, nullptr);
  list[5].deleteChain();
}

// ---- corner weights -------------------------------------------------------

struct AngleCase {
  const char* name;
  std::vector<Point3> points;
  int corner;
  float want;
};

TEST(CornerAngle, IsTheInteriorAngle) {
  const float h = std::sqrt(3.0f) / 2.0f;
  const AngleCase cases[] = {
      {"RightAngle", {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, 0, kPi / 2},
      {"Equilateral", {{0, 0, 0}, {1, 0, 0}, {0.5f, h, 0.0f}}, 1, kPi / 3},
      {"Obtuse", {{0, 0, 0}, {1, 0, 0}, {-1, 1, 0}}, 0, 3 * kPi / 4},
      {"StraightOn", {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}}, 0, kPi},
      {"FoldedBack", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0, 0.0f},
      {"ZeroEdge", {{1, 1, 1}, {1, 1, 1}, {0, 1, 0}}, 0, 0.0f},
      {"AllOnePoint", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 2, 0.0f},
      // Edges whose squared lengths overflow single precision.
      {"HugeRightAngle", {{0, 0, 0}, {3e25f, 0.0f, 0.0f}, {0.0f, 1e25f, 0.0f}}, 0, kPi / 2},
  };
  for (const AngleCase& tc : cases) {
    Mesh m = meshOf(tc.points, {{0, 1, 2, 1}});
    EXPECT_NEAR(cornerAngle(m, 0, tc.corner), tc.want, kTol) << tc.name;
  }
}

TEST(CornerAngle, OutsideTheMeshWeighsNothing) {
  Mesh m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 1}, {0, 1, 3, 1}});
  EXPECT_EQ(cornerAngle(m, -1, 0), 0.0f);
  EXPECT_EQ(cornerAngle(m, 2, 0), 0.0f);
  EXPECT_EQ(cornerAngle(m, 0, 3), 0.0f);
  EXPECT_EQ(cornerAngle(m, 0, -1), 0.0f);
  EXPECT_EQ(cornerAngle(m, 1, 0), 0.0f);  // vertex 3 does not exist
  Mesh empty;
  EXPECT_EQ(cornerAngle(empty, 0, 0), 0.0f);
}

TEST(CornerAngle, RightCornerOfDoubledNormalAddsLengthPi) {
  Mesh m = meshOf({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 1}});
  const Point3 n = CrossProd(m.getVert(1) - m.getVert(0), m.getVert(2) - m.getVert(1));
  ASSERT_NEAR(n.Length(), 2.0f, kTol);
  VertexNormal record;
  record.add(n * cornerAngle(m, 0, 0), 1);
  EXPECT_NEAR(record.normal.Length(), kPi, kTol);
}

// ---- whole meshes ---------------------------------------------------------

// The box's sides, in the order the box builder makes them (two faces each).
const Point3 kSideNormals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};

class BoxSides : public ::testing::TestWithParam<bool> {};

TEST_P(BoxSides, EveryCornerAnswersItsSide) {
  const bool flat = GetParam();
  Mesh box = standin::makeBox(10, 10, 10, true);
  if (flat) {
    for (int f = 0; f < box.getNumFaces(); ++f) box.getFace(f).setSmGroup(0);
  }
  std::vector<VertexNormal> list = computeVertexNormals(box);
  ASSERT_EQ(list.size(), 8u);
  for (int f = 0; f < box.getNumFaces(); ++f)
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(near(lookupCorner(list, box, f, c), kSideNormals[f / 2])) << f << "/" << c;
  // A group per side: three clusters at each corner; flat faces need none.
  for (const VertexNormal& record : list) EXPECT_EQ(chainLength(record), flat ? 1 : 3);
}

INSTANTIATE_TEST_SUITE_P(VertexNormals, BoxSides, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AllFlat" : "GroupPerSide"; });

TEST(VertexNormals, BoxInOneGroupPointsAlongTheCornerDiagonals) {
  Mesh box = standin::makeBox(10, 10, 10, false);
  std::vector<VertexNormal> list = computeVertexNormals(box);
  // Every side meets a corner with a right angle, as one corner of a triangle or as two
  // of 45 degrees: the three sides weigh the same, whichever way they are split.
  for (int f = 0; f < box.getNumFaces(); ++f)
    for (int c = 0; c < 3; ++c) {
      const Point3 p = box.getVert(static_cast<int>(box.getFace(f).v[c]));
      const Point3 diagonal = (p - Point3(0.0f, 0.0f, 5.0f)).Normalize();  // from the box's centre
      EXPECT_TRUE(near(lookupCorner(list, box, f, c), diagonal)) << f << "/" << c;
    }
  for (const VertexNormal& record : list) EXPECT_EQ(chainLength(record), 1);
}

TEST(VertexNormals, SmoothedPrismSidesPointRadially) {
  // Four sides of a square prism, height 3, each split into two triangles along a
  // diagonal, without caps: at every vertex the two sides meeting there weigh the same.
  std::vector<Point3> points;
  const Point3 ring[4] = {{1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}};
  for (const Point3& p : ring) points.push_back(p);
  for (const Point3& p : ring) points.push_back(p + Point3(0, 0, 3));
  std::vector<Tri> tris;
  for (int i = 0; i < 4; ++i) {
    const int b0 = i, b1 = (i + 1) % 4, t0 = 4 + i, t1 = 4 + (i + 1) % 4;
    tris.push_back({b0, b1, t1, 1});
    tris.push_back({b0, t1, t0, 1});
  }
  Mesh prism = meshOf(points, tris);
  std::vector<VertexNormal> list = computeVertexNormals(prism);
  for (int f = 0; f < prism.getNumFaces(); ++f)
    for (int c = 0; c < 3; ++c) {
      const Point3 p = prism.getVert(static_cast<int>(prism.getFace(f).v[c]));
      EXPECT_TRUE(near(lookupCorner(list, prism, f, c), Point3(p.x, p.y, 0.0f).Normalize())) << f << "/" << c;
    }
}

TEST(VertexNormals, SphereLikeMeshInOneGroupPointsOutward) {
  // An octahedron: by symmetry every vertex's averaged normal is its own direction.
  Mesh m = meshOf({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}},
                  {{0, 2, 4, 1}, {2, 1, 4, 1}, {1, 3, 4, 1}, {3, 0, 4, 1},
                   {2, 0, 5, 1}, {1, 2, 5, 1}, {3, 1, 5, 1}, {0, 3, 5, 1}});
  std::vector<VertexNormal> list = computeVertexNormals(m);
  for (int f = 0; f < m.getNumFaces(); ++f)
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(near(lookupCorner(list, m, f, c), m.getVert(static_cast<int>(m.getFace(f).v[c]))));
}

TEST(VertexNormals, FlatQuadInOneGroup) {
  Mesh quad = standin::makeGrid(4, 2, 1, 1);
  std::vector<VertexNormal> list = computeVertexNormals(quad);
  ASSERT_EQ(list.size(), 4u);
  for (int f = 0; f < 2; ++f)
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(near(lookupCorner(list, quad, f, c), Z));
}

// Two triangles folded at right angles along their common edge v0-v1: face A
// faces +z, face B faces +y, with equal weights at v0 and at v1.
struct HingeCase {
  const char* name;
  uint32_t maskA, maskB;
  bool smooth;
};

void PrintTo(const HingeCase& tc, std::ostream* os) { *os << tc.name; }

class Hinge : public ::testing::TestWithParam<HingeCase> {
protected:
  static Mesh hinge(uint32_t a, uint32_t b) {
    return meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2, a}, {1, 0, 3, b}});
  }
};

TEST_P(Hinge, SharedVerticesSmoothOnlyAcrossACommonGroup) {
  const HingeCase& tc = GetParam();
  Mesh m = hinge(tc.maskA, tc.maskB);
  std::vector<VertexNormal> list = computeVertexNormals(m);
  const Point3 both(0.0f, r2, r2);
  for (int v : {0, 1}) {
    EXPECT_TRUE(near(list[v].lookup(0, tc.maskA), tc.smooth ? both : Z)) << "A at v" << v;
    EXPECT_TRUE(near(list[v].lookup(1, tc.maskB), tc.smooth ? both : Y)) << "B at v" << v;
  }
  EXPECT_TRUE(near(list[2].lookup(0, tc.maskA), Z));
  EXPECT_TRUE(near(list[3].lookup(1, tc.maskB), Y));
}

INSTANTIATE_TEST_SUITE_P(VertexNormals, Hinge,
                         ::testing::Values(HingeCase{"SameGroup", 1, 1, true}, HingeCase{"SharedBit", 3, 6, true},
                                           HingeCase{"DisjointGroups", 1, 2, false},
                                           HingeCase{"SecondFaceFlat", 1, 0, false},
                                           // A flat face met first keeps its own normal,
                                           // not the smoothed face's that follows it.
                                           HingeCase{"FirstFaceFlat", 0, 1, false},
                                           HingeCase{"BothFlat", 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Explicit normals on the hinge in one group.
struct ExplicitCase {
  const char* name;
  int normalCount;          // normals in the spec
  std::vector<bool> flags;  // explicit flag of normal 0, 1, ...
  int specFaces;            // faces in the spec
  int indexAtA0;      // normal index of face A, corner 0 (vertex 0)
  bool explicitWins;
};

void PrintTo(const ExplicitCase& tc, std::ostream* os) { *os << tc.name; }

class ExplicitNormals : public ::testing::TestWithParam<ExplicitCase> {};

TEST_P(ExplicitNormals, ExplicitCornerTakesNoPartInSmoothing) {
  const ExplicitCase& tc = GetParam();
  Mesh m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2, 1}, {1, 0, 3, 1}});
  m.SpecifyNormals();
  MeshNormalSpec& spec = *m.GetSpecifiedNormals();
  spec.SetNumNormals(tc.normalCount);
  for (int k = 0; k < tc.normalCount; ++k) spec.Normal(k) = Point3(0.0f, 0.0f, 4.0f + static_cast<float>(k));
  spec.GetExplicitFlags().SetSize(static_cast<int>(tc.flags.size()));
  for (std::size_t k = 0; k < tc.flags.size(); ++k) spec.GetExplicitFlags().Set(static_cast<int>(k), tc.flags[k]);
  spec.SetNumFaces(tc.specFaces);
  if (tc.specFaces > 0) spec.SetNormalIndex(0, 0, tc.indexAtA0);
  std::vector<VertexNormal> list = computeVertexNormals(m);
  if (tc.explicitWins) {
    EXPECT_TRUE(near(list[0].lookup(0, 1), spec.Normal(tc.indexAtA0)));  // as stored
    EXPECT_TRUE(near(list[0].lookup(1, 1), Y));  // B alone is left at v0
  } else {
    EXPECT_TRUE(near(list[0].lookup(0, 1), Point3(0.0f, r2, r2)));
    EXPECT_TRUE(near(list[0].lookup(1, 1), Point3(0.0f, r2, r2)));
  }
  EXPECT_TRUE(near(list[1].lookup(0, 1), Point3(0.0f, r2, r2)));  // other vertices unaffected
}

INSTANTIATE_TEST_SUITE_P(
    VertexNormals, ExplicitNormals,
    ::testing::Values(ExplicitCase{"FlaggedExplicit", 2, {true, true}, 2, 1, true},
                      ExplicitCase{"NotFlagged", 2, {true, false}, 2, 1, false},
                      ExplicitCase{"BeyondTheFlags", 3, {true}, 2, 2, false},
                      ExplicitCase{"NoIndex", 2, {true, true}, 2, -1, false},
                      // Flags reach further than the normals: nothing past them is read.
                      ExplicitCase{"FlaggedButBeyondTheNormals", 1, {true, true, true, true}, 2, 3, false},
                      // The spec covers fewer faces than the mesh.
                      ExplicitCase{"FaceBeyondTheSpec", 2, {true, true}, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VertexNormals, DegenerateFacesTakeANeighboursNormalOrPlusZ) {
  // Face 0 is sound and faces -y; face 1 is collinear with it, face 2 a single point,
  // face 3 repeats a vertex; faces 4 and 5 are flat degenerates, 4 at a vertex that
  // only degenerate faces use. Face 6 is flat and sound, facing -x, at vertex 5: the
  // last vertex is sound, the broken ones stand before it.
  const Point3 minusY(0, -1, 0), minusX(-1, 0, 0);
  Mesh m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {2, 0, 0}, {5, 5, 5}, {0, 1, 0}},
                  {{0, 1, 2, 1}, {0, 1, 3, 1}, {4, 4, 4, 1}, {0, 0, 1, 1}, {4, 4, 4, 0}, {4, 4, 0, 0}, {0, 2, 5, 0}});
  std::vector<VertexNormal> list = computeVertexNormals(m);
  const Point3 want[7] = {minusY, minusY, Z, minusY, Z, minusY, minusX};
  for (int f = 0; f < m.getNumFaces(); ++f)
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(near(lookupCorner(list, m, f, c), want[f])) << f << "/" << c;
}

TEST(VertexNormals, HugeAndTinyFacesKeepTheirNormals) {
  for (float size : {1e-30f, 1e20f, 3e37f}) {
    const float o = 0.0f;
    Mesh m = meshOf({{o, o, o}, {size, o, o}, {o, o, size}, {size, o, size}}, {{0, 1, 2, 1}, {1, 3, 2, 1}, {0, 2, 1, 0}});
    std::vector<VertexNormal> list = computeVertexNormals(m);
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(near(lookupCorner(list, m, 0, c), Point3(0, -1, 0))) << size;
      EXPECT_TRUE(near(lookupCorner(list, m, 1, c), Point3(0, -1, 0))) << size;
      EXPECT_TRUE(near(lookupCorner(list, m, 2, c), Point3(0, 1, 0))) << size;
    }
  }
}

TEST(VertexNormals, EmptyMeshes) {
  Mesh none;
  EXPECT_TRUE(computeVertexNormals(none).empty());
  Mesh pointsOnly = meshOf({{0, 0, 0}, {1, 0, 0}}, {});
  std::vector<VertexNormal> list = computeVertexNormals(pointsOnly);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(near(list[1].lookup(0, 1), Point3()));
  Mesh facesOnly = meshOf({}, {{0, 1, 2, 1}});
  EXPECT_TRUE(computeVertexNormals(facesOnly).empty());
}

TEST(VertexNormals, FacesWithVerticesOutsideTheMeshAreLeftOut) {
  Mesh m = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 4, 1}, {0, 1, 2, 1}, {-1, 0, 3, 0}, {1, 0, 3, 1}});
  m.SpecifyNormals();  // explicit data for fewer faces than the mesh has
  m.GetSpecifiedNormals()->SetNumFaces(1);
  std::vector<VertexNormal> list = computeVertexNormals(m);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(near(list[2].lookup(1, 1), Z));
  EXPECT_TRUE(near(list[0].lookup(1, 1), Point3(0.0f, r2, r2)));
  EXPECT_TRUE(list[0].specified.empty());
}

// At the hub of a fan, faces of random masks: each face must answer the sum of
// the faces linked to it through shared groups, flat faces their own normal.
TEST(VertexNormals, FanHubMatchesGroupsLinkedByReference) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 50; ++round) {
    const int blades = 3 + static_cast<int>(rng() % 14);
    std::vector<Point3> points{{0, 0, 0}};
    std::vector<Tri> tris;
    for (int i = 0; i < blades; ++i) {
      const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(blades);
      points.emplace_back(std::cos(a), std::sin(a), 0.3f * static_cast<float>(rng() % 5));
    }
    for (int i = 0; i < blades; ++i) {
      const uint32_t mask = rng() % 4 == 0 ? 0u : (1u << (rng() % 5)) | (rng() % 2 ? 1u << (rng() % 5) : 0u);
      tris.push_back({0, 1 + i, 1 + (i + 1) % blades, mask});
    }
    Mesh m = meshOf(points, tris);
    std::vector<VertexNormal> list = computeVertexNormals(m);

    // Reference: union the faces at the hub whose masks share a bit, by brute force.
    std::vector<int> root(static_cast<std::size_t>(blades));
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int i) { while (root[i] != i) i = root[i]; return i; };
    for (int i = 0; i < blades; ++i)
      for (int j = 0; j < blades; ++j)
        if (tris[i].mask & tris[j].mask) root[find(i)] = find(j);
    std::vector<Point3> sum(static_cast<std::size_t>(blades));
    auto faceNormal = [&](int f) {
      const Face& face = m.getFace(f);
      const Point3 p0 = m.getVert(static_cast<int>(face.v[0])), p1 = m.getVert(static_cast<int>(face.v[1])),
                   p2 = m.getVert(static_cast<int>(face.v[2]));
      return CrossProd(p1 - p0, p2 - p1);
    };
    for (int i = 0; i < blades; ++i)
      if (tris[i].mask) sum[find(i)] += faceNormal(i) * cornerAngle(m, i, 0);
    for (int i = 0; i < blades; ++i) {
      const Point3 want = tris[i].mask ? sum[find(i)].Normalize() : faceNormal(i).Normalize();
      EXPECT_TRUE(near(list[0].lookup(i, tris[i].mask), want, 1e-4f)) << "round " << round << " face " << i;
    }
  }
}

TEST(VertexNormals, HubChainsStayShort) {
  // However many faces meet at a vertex, its chain holds one node per distinct
  // group cluster (at most 32) and none for flat faces, so lookups stay short.
  const int blades = 2000;
  std::vector<Point3> points{{0, 0, 0}};
  std::vector<Tri> flat, grouped;
  for (int i = 0; i < blades; ++i) {
    const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(blades);
    points.emplace_back(std::cos(a), std::sin(a), 0.0f);
  }
  for (int i = 0; i < blades; ++i) {
    flat.push_back({0, 1 + i, 1 + (i + 1) % blades, 0});
    grouped.push_back({0, 1 + i, 1 + (i + 1) % blades, 1u << (i % 32)});
  }
  Mesh flatFan = meshOf(points, flat), groupedFan = meshOf(points, grouped);
  EXPECT_EQ(chainLength(computeVertexNormals(flatFan)[0]), 1);
  EXPECT_EQ(chainLength(computeVertexNormals(groupedFan)[0]), 32);
}

}  // namespace
