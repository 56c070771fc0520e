// Nodes and objects evaluated at a time, with their validity intervals.
#include "max.h"
#include "scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

// Evaluates nodes and their objects at chosen times and checks both the value and the interval
// over which it holds. The fixture gives a test a fresh scene and makes it current, so free
// functions such as GetTicksPerFrame and GetCOREInterface answer from it. Tests add nodes, key or
// link them, then read back through GetNodeTM, which reports validity through an Interval
// argument, or through EvalWorldState followed by ObjectValidity at the same time. Times are
// ticks, written as a frame number times this constant, which equals the rate a new scene reports.
// Later tests cover deletion, links, layers, handles and switching the current scene.
constexpr int kTicks = 160;

class EvaluationTest : public ::testing::Test {
protected:
  // Declared before the guard because members are built in order and destroyed in reverse: the
  // scene exists before it is made current and is still alive when the guard goes.
  standin::Scene scene;
  standin::CurrentScene use{scene};
};

TEST_F(EvaluationTest, MatrixConventionIsRowVectorsAppliedLeftToRight) {
  Matrix3 move = TransMatrix(Point3(10.0f, 0.0f, 0.0f));
  Matrix3 turn = RotateZMatrix(static_cast<float>(std::numbers::pi / 2));
  // Move first, then turn: (1,0,0) -> (11,0,0) -> (0,11,0).
  Point3 p = Point3(1.0f, 0.0f, 0.0f) * (move * turn);
  // The float nearest to pi/2 has a cosine of about -4.4e-8, not 0, so x comes out near -5e-7 and
  // an exact comparison would fail.
  EXPECT_TRUE(p.Equals(Point3(0.0f, 11.0f, 0.0f), 1e-5f));
  EXPECT_TRUE((move * Inverse(move)).Equals(Matrix3()));
  // A positive angle about z takes +x to +y; the rotation cases further down rely on this
  // direction.
  EXPECT_TRUE(turn.VectorTransform(Point3(1.0f, 0.0f, 0.0f)).Equals(Point3(0.0f, 1.0f, 0.0f), 1e-6f));
}

TEST_F(EvaluationTest, StaticNodeIsValidForever) {
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  n->setPosition(Point3(1.0f, 2.0f, 3.0f));
  // Validity arguments are narrowed by the query, so the caller starts from the widest interval
  // and reads what is left.
  Interval v = FOREVER;
  // Frame 50 is far from the time 0 used elsewhere; a node without keys must give the same matrix
  // there.
  Matrix3 tm = n->GetNodeTM(50 * kTicks, &v);
  EXPECT_TRUE(v.IsInfinite());
  EXPECT_EQ(tm.GetTrans(), Point3(1.0f, 2.0f, 3.0f));
  EXPECT_TRUE(scene.root()->GetNodeTM(0).IsIdentity());
}

// One query time with the x and the validity it must give. The interval is compared for equality,
// so one that is too wide fails just like one that is too narrow.
struct KeyCase {
  TimeValue t;
  float x;
  Interval valid;
};

// Keys at frames 10 and 20: constant before and after (valid to the infinities), blended between.
TEST_F(EvaluationTest, PositionKeysInterpolateWithNarrowValidity) {
  INode* n = scene.addMesh(L"Mover", standin::makeBox(1, 1, 1));
  n->addPositionKey(10 * kTicks, Point3(0.0f, 0.0f, 0.0f)).addPositionKey(20 * kTicks, Point3(100.0f, 0.0f, 0.0f));
  // The keys' own times belong to the held ranges: frame 10 reports an interval open to the past,
  // not a single tick. Frame 15 is halfway, 100 * (15 - 10) / (20 - 10) = 50, and holds for tick
  // 2400 alone.
  const KeyCase cases[] = {
      {0, 0.0f, Interval(TIME_NegInfinity, 10 * kTicks)},
      {10 * kTicks, 0.0f, Interval(TIME_NegInfinity, 10 * kTicks)},
      {15 * kTicks, 50.0f, Interval(15 * kTicks, 15 * kTicks)},
      {20 * kTicks, 100.0f, Interval(20 * kTicks, TIME_PosInfinity)},
      {90 * kTicks, 100.0f, Interval(20 * kTicks, TIME_PosInfinity)},
  };
  for (const KeyCase& c : cases) {
    // Reset for each case, otherwise the narrowing from one case would carry over into the next.
    Interval v = FOREVER;
    Matrix3 tm = n->GetNodeTM(c.t, &v);
    EXPECT_FLOAT_EQ(tm.GetTrans().x, c.x) << "t=" << c.t;
    EXPECT_EQ(v, c.valid) << "t=" << c.t;
  }
}

TEST_F(EvaluationTest, EqualNeighbourKeysHoldOverTheirSpan) {
  INode* n = scene.addMesh(L"Rest", standin::makeBox(1, 1, 1));
  Point3 p(5.0f, 0.0f, 0.0f);
  // The third key differs, so the constant stretch has a real end at frame 10 instead of running
  // on to infinity.
  n->addPositionKey(0, p).addPositionKey(10 * kTicks, p).addPositionKey(20 * kTicks, Point3(9.0f, 0.0f, 0.0f));
  Interval v = FOREVER;
  n->GetNodeTM(4 * kTicks, &v);
  // The interval starts at 0 although the value held before the first key is the same 5: the
  // answer is the span between the two keys around the time, not the widest range sharing that
  // value.
  EXPECT_EQ(v, Interval(0, 10 * kTicks));
}

TEST_F(EvaluationTest, ChildCarriedByMovingParent) {
  INode* parent = scene.addDummy(L"Parent");
  parent->addPositionKey(0, Point3(0.0f, 0.0f, 0.0f)).addPositionKey(10 * kTicks, Point3(10.0f, 0.0f, 0.0f));
  INode* child = scene.addMesh(L"Child", standin::makeBox(1, 1, 1), parent);
  child->setPosition(Point3(0.0f, 1.0f, 0.0f));
  Interval v = FOREVER;
  Matrix3 tm = child->GetNodeTM(5 * kTicks, &v);
  EXPECT_TRUE(tm.GetTrans().Equals(Point3(5.0f, 1.0f, 0.0f)));
  // The child has no keys, so the single tick comes from its parent: a world matrix holds no
  // longer than the matrices above it in the chain.
  EXPECT_EQ(v, Interval(5 * kTicks, 5 * kTicks));
  // Relative to its parent the child is at rest.
  Matrix3 rel = tm * Inverse(parent->GetNodeTM(5 * kTicks));
  // The child's world matrix is its local matrix times its parent's, so multiplying by the
  // parent's inverse on the right leaves the local one. The order matters with row vectors.
  EXPECT_TRUE(rel.Equals(TransMatrix(Point3(0.0f, 1.0f, 0.0f))));
  EXPECT_EQ(child->GetParentNode(), parent);
}

TEST_F(EvaluationTest, RotationAndScaleCompose) {
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  n->setScale(Point3(2.0f, 2.0f, 2.0f)).setRotation(QFromAngAxis(static_cast<float>(std::numbers::pi / 2), Point3(0, 0, 1)));
  n->setPosition(Point3(0.0f, 0.0f, 7.0f));
  // Scale, then rotate, then move.
  Point3 p = Point3(1.0f, 0.0f, 0.0f) * n->GetNodeTM(0);
  // Traced: (1,0,0) scales to (2,0,0), turns to (0,2,0) and moves to (0,2,7). Moving before
  // turning or scaling would change the result.
  EXPECT_TRUE(p.Equals(Point3(0.0f, 2.0f, 7.0f), 1e-5f));
  // Keys override the constant rotation; halfway from 0 to 120 degrees is 60.
  n->addRotationKey(0, Quat()).addRotationKey(10 * kTicks, QFromAngAxis(static_cast<float>(2 * std::numbers::pi / 3), Point3(0, 0, 1)));
  Point3 half = Point3(1.0f, 0.0f, 0.0f) * n->GetNodeTM(5 * kTicks);
  // The constant scale and position stay in force beside the rotation keys: 2 * (cos 60, sin 60) =
  // (1, 1.732), still at z = 7.
  EXPECT_TRUE(half.Equals(Point3(1.0f, std::sqrt(3.0f), 7.0f), 1e-4f));
}

TEST_F(EvaluationTest, ObjectOffsetComesBeforeTheNodeTransform) {
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  n->setPosition(Point3(10.0f, 0.0f, 0.0f));
  // The offset belongs to the object and not to the node, so GetNodeTM and the children's matrices
  // are a separate matter from GetObjectTM.
  n->setObjectOffset(TransMatrix(Point3(0.0f, 0.0f, 1.0f)));
  EXPECT_TRUE(n->GetObjectTM(0).GetTrans().Equals(Point3(10.0f, 0.0f, 1.0f)));
  // The object matrix is the offset times the node matrix; removing the node part on the right
  // gives the object-to-node matrix, here a shift of 1 in z.
  Matrix3 toNode = n->GetObjectTM(0) * Inverse(n->GetNodeTM(0));
  EXPECT_TRUE(toNode.Equals(TransMatrix(Point3(0.0f, 0.0f, 1.0f))));
}

TEST_F(EvaluationTest, SetNodeTMKeepsTheWorldPlacement) {
  INode* parent = scene.addDummy(L"P");
  parent->setPosition(Point3(1.0f, 0.0f, 0.0f));
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1), parent);
  Matrix3 want = RotateXMatrix(0.5f) * TransMatrix(Point3(3.0f, 4.0f, 5.0f));
  // The matrix given is a world matrix, so the parent has to be divided out: under a parent at
  // (1,0,0) the node's own position becomes (2,4,5). Storing the matrix unchanged as the local one
  // would put the node at x = 4.
  n->SetNodeTM(0, want);
  EXPECT_TRUE(n->GetNodeTM(0).Equals(want, 1e-5f));
}

// World matrices are cached per node; every change above or at a node must show at
// once in the world matrix of the node below, asked before and after the change.
TEST_F(EvaluationTest, WorldMatrixFollowsEveryChange) {
  // Top, middle and leaf are linked in that order, so a change to one of them is above or at the
  // leaf, whose matrix is the one read.
  struct Chain {
    INode* top;
    INode* middle;
    INode* leaf;
    INode* other;  // a second top-level node at (0, 0, 100)
  };
  struct Case {
    const char* change;
    // A std::function because one change captures quarterTurn, which a plain function pointer
    // could not hold.
    std::function<void(standin::Scene&, const Chain&)> apply;
    Point3 leafAtFrame5;  // world position of the leaf after the change
  };
  // Captured by reference in the table, so it must be declared first and outlive it. For the
  // turned top, the leaf sits at (0,2,3) below it, turns to (-2,0,3), and the top's own position
  // brings it to (-1,0,3).
  const Quat quarterTurn = QFromAngAxis(static_cast<float>(std::numbers::pi / 2), Point3(0, 0, 1));
  // Before any change: top at (1, 0, 0), middle at (0, 2, 0), leaf at (0, 0, 3).
  const Case cases[] = {
      {"nothing", [](standin::Scene&, const Chain&) {}, Point3(1, 2, 3)},
      {"top moves", [](standin::Scene&, const Chain& c) { c.top->setPosition(Point3(10, 0, 0)); }, Point3(10, 2, 3)},
      {"top turns", [&](standin::Scene&, const Chain& c) { c.top->setRotation(quarterTurn); }, Point3(-1, 0, 3)},
      {"top scales", [](standin::Scene&, const Chain& c) { c.top->setScale(Point3(2, 2, 2)); }, Point3(1, 4, 6)},
      {"middle gets a position key", [](standin::Scene&, const Chain& c) { c.middle->addPositionKey(0, Point3(0, 7, 0)); },
       Point3(1, 7, 3)},
      {"middle gets a rotation key",
       [](standin::Scene&, const Chain& c) {
         // About x, +z goes to -y: the leaf's (0,0,3) becomes (0,-3,0), then the middle adds
         // (0,2,0) and the top (1,0,0), giving (1,-1,0).
         c.middle->addRotationKey(0, QFromAngAxis(static_cast<float>(std::numbers::pi / 2), Point3(1, 0, 0)));
       },
       Point3(1, -1, 0)},
      {"middle gets a scale key", [](standin::Scene&, const Chain& c) { c.middle->addScaleKey(0, Point3(3, 3, 3)); },
       Point3(1, 2, 9)},
      {"leaf placed in the world",
       [](standin::Scene&, const Chain& c) { c.leaf->SetNodeTM(5 * kTicks, TransMatrix(Point3(4, 4, 4))); },
       Point3(4, 4, 4)},
      {"leaf moves under the other node", [](standin::Scene&, const Chain& c) { c.other->AttachChild(c.leaf); },
       Point3(0, 0, 103)},
      {"middle detached to the root", [](standin::Scene&, const Chain& c) { c.middle->Detach(0); }, Point3(0, 2, 3)},
      {"middle deleted", [](standin::Scene& s, const Chain& c) { s.deleteNode(c.middle); }, Point3(1, 0, 3)},
  };
  // The relinking cases expect a node to keep its local matrix, not its world place. Under the
  // other node the leaf lands at 100 + 3 = 103 in z; a detached middle loses the top's x of 1;
  // with the middle deleted the leaf hangs from the top, at (1,0,0) + (0,0,3).
  for (const Case& k : cases) {
    // A new scene per case keeps one change from leaking into the next. It is declared before its
    // guard for the same reason as in the fixture.
    standin::Scene s;
    standin::CurrentScene current(s);
    Chain c;
    c.top = s.addDummy(L"Top");
    c.top->setPosition(Point3(1, 0, 0));
    c.middle = s.addDummy(L"Middle", c.top);
    c.middle->setPosition(Point3(0, 2, 0));
    c.leaf = s.addDummy(L"Leaf", c.middle);
    c.leaf->setPosition(Point3(0, 0, 3));
    c.other = s.addDummy(L"Other");
    c.other->setPosition(Point3(0, 0, 100));
    // Asked at two times and at the one the test reads, so every node has a cached matrix.
    c.leaf->GetNodeTM(0);
    c.other->GetNodeTM(5 * kTicks);
    c.leaf->GetNodeTM(5 * kTicks);
    k.apply(s, c);
    // The first read has to notice the change, and the second may be answered from what the first
    // one stored; both must agree.
    for (int again = 0; again < 2; ++again) {
      Interval valid = FOREVER;
      const Point3 at = c.leaf->GetNodeTM(5 * kTicks, &valid).GetTrans();
      EXPECT_TRUE(at.Equals(k.leafAtFrame5, 1e-5f)) << k.change << ": " << at.x << " " << at.y << " " << at.z;
      // This holds for the keyed cases too: they add a single key, whose value is held on both
      // sides of it.
      EXPECT_TRUE(valid.IsInfinite()) << k.change;
    }
  }
}

// A cached matrix answers only its own time, and with the validity it was computed with.
TEST_F(EvaluationTest, CachedWorldMatrixKeepsTimeAndValidity) {
  INode* parent = scene.addDummy(L"Parent");
  parent->addPositionKey(0, Point3(0, 0, 0)).addPositionKey(10 * kTicks, Point3(10, 0, 0));
  INode* child = scene.addDummy(L"Child", parent);
  // The order exercises the cache: 5 repeated, 2 to replace it, 5 again after that, then 20 twice
  // inside the held stretch, where the interval must not shrink to the time asked.
  for (int frame : {5, 5, 2, 5, 20, 20}) {
    Interval valid = FOREVER;
    const float x = child->GetNodeTM(frame * kTicks, &valid).GetTrans().x;
    // The parent moves one unit per frame until its last key, so frame 2 gives 2 and frame 20
    // gives 10.
    EXPECT_FLOAT_EQ(x, std::min(frame, 10) * 1.0f) << "frame " << frame;
    EXPECT_EQ(valid, frame < 10 ? Interval(frame * kTicks, frame * kTicks) : Interval(10 * kTicks, TIME_PosInfinity))
        << "frame " << frame;
  }
}

TEST_F(EvaluationTest, StaticMeshEvaluatesToItselfValidForever) {
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  Object* obj = n->EvalWorldState(0).obj;
  ASSERT_NE(obj, nullptr);
  // With nothing to deform, evaluation hands out the node's own object and not a copy, so the
  // caller has nothing to release.
  EXPECT_EQ(obj, n->GetObjectRef());
  EXPECT_EQ(obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_EQ(obj->ClassID(), TRIOBJ_CLASS_ID);
  EXPECT_TRUE(obj->ObjectValidity(0).IsInfinite());
  EXPECT_NE(obj->IsDeformable(), 0);
  // A triangle mesh converts to itself: no temporary.
  EXPECT_EQ(obj->ConvertToType(0, TRIOBJ_CLASS_ID), obj);
}

TEST_F(EvaluationTest, KeyedDeformationGivesPerTimeMeshesAndValidity) {
  Mesh a = standin::makeBox(2, 2, 2);
  Mesh b = a;
  // The second shape is the first at twice the size, so a blend shows as a plain factor: halfway
  // between 1 and 2 is 1.5.
  for (int i = 0; i < b.getNumVerts(); ++i) b.setVert(i, b.getVert(i) * 2.0f);
  INode* n = scene.addMesh(L"Blob", a);
  scene.addMeshKey(n, 0, a);
  scene.addMeshKey(n, 10 * kTicks, b);

  Object* at0 = n->EvalWorldState(0).obj;
  EXPECT_EQ(at0->ObjectValidity(0), Interval(TIME_NegInfinity, 0));
  Object* mid = n->EvalWorldState(5 * kTicks).obj;
  EXPECT_EQ(mid->ObjectValidity(5 * kTicks), Interval(5 * kTicks, 5 * kTicks));
  auto* tri = static_cast<TriObject*>(mid->ConvertToType(5 * kTicks, TRIOBJ_CLASS_ID));
  // The evaluated object is a triangle mesh already and converts to itself, which means there is
  // no temporary to delete here.
  ASSERT_EQ(tri, mid);
  EXPECT_TRUE(tri->GetMesh().getVert(7).Equals(a.getVert(7) * 1.5f));
  Object* late = n->EvalWorldState(50 * kTicks).obj;
  EXPECT_EQ(late->ObjectValidity(50 * kTicks), Interval(10 * kTicks, TIME_PosInfinity));
  // The base object still answers for the range it was given.
  EXPECT_EQ(n->GetObjectRef()->ObjectValidity(5 * kTicks), Interval(5 * kTicks, 5 * kTicks));
}

TEST_F(EvaluationTest, LayoutChangeHoldsTheEarlierKey) {
  Mesh a = standin::makeBox(1, 1, 1);
  // A 2 by 2 grid has 8 faces against the box's 12, so vertices cannot be paired and no blend is
  // possible between the keys.
  Mesh b = standin::makeGrid(1, 1, 2, 2);
  INode* n = scene.addMesh(L"Morph", a);
  scene.addMeshKey(n, 0, a);
  scene.addMeshKey(n, 10 * kTicks, b);
  auto* tri = static_cast<TriObject*>(n->EvalWorldState(5 * kTicks).obj);
  EXPECT_EQ(tri->GetMesh().getNumFaces(), 12);
  // Intervals include both ends, so the hold stops one tick before the later key: ticks 0 to 1599,
  // with the grid taking over at 1600.
  EXPECT_EQ(tri->ObjectValidity(5 * kTicks), Interval(0, 10 * kTicks - 1));
  tri = static_cast<TriObject*>(n->EvalWorldState(10 * kTicks).obj);
  EXPECT_EQ(tri->GetMesh().getNumFaces(), 8);
}

TEST_F(EvaluationTest, PerFrameFunctionMakesEveryTimeDistinct) {
  INode* n = scene.addMesh(L"Wave", standin::makeGrid(10, 10, 2, 2));
  // Stores the frame number in z, so a mesh tells which time it was built for: tick 480 gives 480
  // / 160 = 3. Casting before the division keeps fractions of a frame.
  scene.setPerFrameDeformation(n, [](TimeValue t, Mesh& m) {
    for (int i = 0; i < m.getNumVerts(); ++i) m.getVert(i).z = static_cast<float>(t) / kTicks;
  });
  for (int frame : {0, 3, 7}) {
    Object* obj = n->EvalWorldState(frame * kTicks).obj;
    EXPECT_EQ(obj->ObjectValidity(frame * kTicks), Interval(frame * kTicks, frame * kTicks));
    EXPECT_FLOAT_EQ(static_cast<TriObject*>(obj)->GetMesh().getVert(0).z, static_cast<float>(frame));
  }
  // Two evaluations at different times are both still usable.
  Object* first = n->EvalWorldState(1 * kTicks).obj;
  Object* second = n->EvalWorldState(2 * kTicks).obj;
  EXPECT_NE(first, second);
  // Read after the second evaluation on purpose: if both shared one buffer, this would be 2.
  EXPECT_FLOAT_EQ(static_cast<TriObject*>(first)->GetMesh().getVert(0).z, 1.0f);
  // The evaluated copies belong to the pipeline: DeleteMe leaves them alone.
  EXPECT_EQ(second->DeleteMe(), REF_FAIL);
}

TEST_F(EvaluationTest, OtherGeometryConvertsToATemporaryTriObject) {
  INode* n = scene.addMeshObject(L"Poly", standin::makeBox(1, 1, 1), EPOLYOBJ_CLASS_ID);
  Object* obj = n->EvalWorldState(0).obj;
  ASSERT_NE(obj->CanConvertToType(TRIOBJ_CLASS_ID), 0);
  // Taken as a baseline, so the checks below depend on the difference and not on what else is
  // alive.
  int before = standin::liveTemporaryObjects();
  Object* tri = obj->ConvertToType(0, TRIOBJ_CLASS_ID);
  // A pointer that differs from the source is the caller's sign that it owns a temporary and must
  // release it with DeleteMe; an equal pointer means it must not.
  ASSERT_NE(tri, obj);
  EXPECT_EQ(tri->ClassID(), TRIOBJ_CLASS_ID);
  EXPECT_EQ(static_cast<TriObject*>(tri)->GetMesh().getNumFaces(), 12);
  EXPECT_EQ(standin::liveTemporaryObjects(), before + 1);
  EXPECT_EQ(tri->DeleteMe(), REF_SUCCEED);
  EXPECT_EQ(standin::liveTemporaryObjects(), before);
}

TEST_F(EvaluationTest, DeleteMeOnASceneObjectIsCountedNotFreed) {
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  // The scene owns this object. The call reports failure and adds one to a counter, and the node
  // can still be evaluated afterwards.
  EXPECT_EQ(n->GetObjectRef()->DeleteMe(), REF_FAIL);
  EXPECT_EQ(scene.deleteMeOnOwned(), 1);
  EXPECT_EQ(n->EvalWorldState(0).obj->ClassID(), TRIOBJ_CLASS_ID);
}

TEST_F(EvaluationTest, UnconvertibleAndExcludedClasses) {
  INode* bone = scene.addMeshObject(L"Bone", standin::makeBox(1, 1, 1), BONE_OBJ_CLASSID);
  EXPECT_EQ(bone->EvalWorldState(0).obj->ClassID(), BONE_OBJ_CLASSID);
  // setConvertible belongs to the test class and not to the SDK interface, hence the cast of the
  // node's base object.
  auto* obj = static_cast<standin::MeshObject*>(bone->GetObjectRef());
  obj->setConvertible(false);
  EXPECT_EQ(obj->CanConvertToType(TRIOBJ_CLASS_ID), 0);
  // A refused conversion gives null, so callers have to test the result even for an object that
  // holds a mesh.
  EXPECT_EQ(obj->ConvertToType(0, TRIOBJ_CLASS_ID), nullptr);
  EXPECT_EQ(obj->ConvertToType(0, SPLINESHAPE_CLASS_ID), nullptr);
}

TEST_F(EvaluationTest, ObjectLifetimeLimitsTheWorldState) {
  INode* n = scene.addMesh(L"Late", standin::makeBox(1, 1, 1));
  n->setObjectLifetime(Interval(2 * kTicks, TIME_PosInfinity));
  // Before its lifetime a node evaluates to a state with a null object, the same answer as for a
  // node that has no object at all. Callers must check obj before using it.
  EXPECT_EQ(n->EvalWorldState(0).obj, nullptr);
  EXPECT_EQ(n->EvalWorldState(kTicks).obj, nullptr);
  // The first tick of the lifetime counts as inside.
  EXPECT_NE(n->EvalWorldState(2 * kTicks).obj, nullptr);
  EXPECT_EQ(scene.addDummy(L"Empty")->EvalWorldState(0).obj->SuperClassID(), HELPER_CLASS_ID);
  EXPECT_EQ(scene.createNode(L"NoObject")->EvalWorldState(0).obj, nullptr);
}

// The object appears and vanishes at the ends of its lifetime, so no validity reaches
// across them; before and after it, the validity is the time without object.
TEST_F(EvaluationTest, ObjectValidityEndsWhereTheObjectAppearsOrVanishes) {
  constexpr TimeValue kNeg = TIME_NegInfinity, kPos = TIME_PosInfinity;
  const Interval frames2to6(2 * kTicks, 6 * kTicks);
  INode* still = scene.addMesh(L"Still", standin::makeBox(1, 1, 1));
  INode* keyed = scene.addMesh(L"Keyed", standin::makeBox(1, 1, 1));
  // Both boxes have the same layout, so they blend between frames 0 and 4. From frame 4 on the
  // last shape holds without end, and the lifetime cuts that to frames 4 to 6.
  scene.addMeshKey(keyed, 0, standin::makeBox(1, 1, 1));
  scene.addMeshKey(keyed, 4 * kTicks, standin::makeBox(2, 2, 2));
  INode* wave = scene.addMesh(L"Wave", standin::makeGrid(1, 1, 1, 1));
  scene.setPerFrameDeformation(wave, [](TimeValue t, Mesh& m) { m.setVert(0, Point3(0.0f, 0.0f, t * 1.0f)); });
  INode* poly = scene.addMeshObject(L"Poly", standin::makeBox(1, 1, 1), EPOLYOBJ_CLASS_ID);
  INode* lamp = scene.addOmniLight(L"Lamp", Point3(1, 1, 1), 1.0f);
  INode* cam = scene.addCamera(L"Cam", 1.0f);
  for (INode* n : {still, keyed, wave, poly, lamp, cam}) n->setObjectLifetime(frames2to6);

  // In ticks the lifetime is 320 to 960. Before it the validity ends at 319 and after it starts
  // again at 961, so the ranges meet without overlapping.
  struct Case {
    const char* what;
    INode* node;
    TimeValue t;
    Interval expected;
  } cases[] = {
      {"still, inside", still, 3 * kTicks, frames2to6},
      {"still, at its start", still, 2 * kTicks, frames2to6},
      {"still, before", still, 0, Interval(kNeg, 2 * kTicks - 1)},
      {"still, after", still, 9 * kTicks, Interval(6 * kTicks + 1, kPos)},
      {"keyed, before its last key", keyed, 2 * kTicks, Interval(2 * kTicks, 2 * kTicks)},
      {"keyed, held after its last key", keyed, 5 * kTicks, Interval(4 * kTicks, 6 * kTicks)},
      {"changing every frame", wave, 3 * kTicks, Interval(3 * kTicks, 3 * kTicks)},
      {"other geometry", poly, 6 * kTicks, frames2to6},
      {"light", lamp, 4 * kTicks, frames2to6},
      {"camera", cam, 4 * kTicks, frames2to6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Outside the lifetime there is no world state: the node's own object answers.
    Object* obj = frames2to6.InInterval(c.t) ? c.node->EvalWorldState(c.t).obj : c.node->GetObjectRef();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->ObjectValidity(c.t), c.expected);
  }
  // A temporary triangle mesh keeps the validity of what it was converted from.
  Object* tri = poly->EvalWorldState(3 * kTicks).obj->ConvertToType(3 * kTicks, TRIOBJ_CLASS_ID);
  EXPECT_EQ(tri->ObjectValidity(3 * kTicks), frames2to6);
  // The polygon object converts into a new mesh that the caller owns, so it is released here.
  tri->DeleteMe();
  // A lifetime given before the object is set still holds for it.
  INode* later = scene.createNode(L"Later");
  later->setObjectLifetime(frames2to6);
  later->SetObjectRef(scene.create<TriObject>());
  EXPECT_EQ(later->EvalWorldState(2 * kTicks).obj->ObjectValidity(2 * kTicks), frames2to6);
}

TEST_F(EvaluationTest, WorldBoundBoxFollowsTheObjectTransform) {
  // The box is centred in x and y but stands on z = 0: it spans -1 to 1, -2 to 2 and 0 to 6.
  INode* n = scene.addMesh(L"Box", standin::makeBox(2, 4, 6));
  n->setPosition(Point3(10.0f, 0.0f, 0.0f));
  Object* obj = n->EvalWorldState(0).obj;
  ViewExp vp;
  Box3 world, local;
  obj->GetWorldBoundBox(0, n, &vp, world);
  obj->GetLocalBoundBox(0, n, &vp, local);
  EXPECT_TRUE(world.pmin.Equals(Point3(9.0f, -2.0f, 0.0f)));
  EXPECT_TRUE(world.pmax.Equals(Point3(11.0f, 2.0f, 6.0f)));
  EXPECT_TRUE(local.pmin.Equals(Point3(-1.0f, -2.0f, 0.0f)));
  Box3 all;
  EXPECT_TRUE(all.IsEmpty());
  // An empty box must add nothing of its own. If it counted as a point at the origin, the minimum
  // x would become 0 instead of 9.
  all += world;
  EXPECT_EQ(all, world);
}

TEST_F(EvaluationTest, HiddenNodesAndLayers) {
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  EXPECT_EQ(n->IsNodeHidden(TRUE), 0);
  n->Hide(TRUE);
  EXPECT_NE(n->IsNodeHidden(TRUE), 0);
  // Shown again before its layer is switched off, so that the last check depends on the layer
  // alone.
  n->Hide(FALSE);
  ILayerProperties* layer = scene.addLayer(L"Off");
  scene.setNodeLayer(n, layer);
  layer->setOn(false);
  EXPECT_NE(n->IsNodeHidden(TRUE), 0);
}

TEST_F(EvaluationTest, LayerManagerListsLayersAndTheirNodes) {
  INode* a = scene.addMesh(L"A", standin::makeBox(1, 1, 1));
  INode* b = scene.addMesh(L"B", standin::makeBox(1, 1, 1));
  ILayerProperties* walls = scene.addLayer(L"Walls");
  scene.setNodeLayer(b, walls);
  auto* lm = static_cast<IFPLayerManager*>(GetCOREInterface(LAYERMANAGER_INTERFACE));
  ASSERT_NE(lm, nullptr);
  // A new scene already has one layer, named 0, which holds the nodes not assigned elsewhere;
  // Walls makes two.
  ASSERT_EQ(lm->getCount(), 2);
  EXPECT_STREQ(lm->getLayer(0)->getName(), L"0");
  EXPECT_EQ(lm->getLayer(2), nullptr);
  Tab<INode*> nodes;
  EXPECT_TRUE(lm->getLayer(0)->Nodes(nodes));
  ASSERT_EQ(nodes.Count(), 1);
  EXPECT_EQ(nodes[0], a);
  // The table is reused: Nodes replaces its contents, since the count stays 1 and does not grow to
  // 2.
  lm->getLayer(1)->Nodes(nodes);
  ASSERT_EQ(nodes.Count(), 1);
  EXPECT_EQ(nodes[0], b);
  scene.deleteNode(b);
  // With its one node deleted the layer reports false and empties the table, so no stale node
  // pointer stays behind.
  EXPECT_FALSE(walls->Nodes(nodes));
  EXPECT_EQ(nodes.Count(), 0);
  EXPECT_EQ(nodes.Addr(0), nullptr);
}

TEST_F(EvaluationTest, AnimHandlesResolveUntilTheObjectGoes) {
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  AnimHandle h = Animatable::GetHandleByAnim(n);
  EXPECT_NE(h, 0u);
  EXPECT_EQ(Animatable::GetHandleByAnim(n), h);
  EXPECT_EQ(Animatable::GetAnimByHandle(h), n);
  // Handles also exist for materials, so the superclass has to be checked before the result is
  // treated as a node.
  EXPECT_EQ(Animatable::GetAnimByHandle(h)->SuperClassID(), BASENODE_CLASS_ID);
  AnimHandle mtl = Animatable::GetHandleByAnim(scene.addStdMat(L"M"));
  EXPECT_NE(Animatable::GetAnimByHandle(mtl)->SuperClassID(), BASENODE_CLASS_ID);
  scene.deleteNode(n);
  // A handle can be kept past the object's life and then resolves to null, whereas the pointer n
  // must not be used any more.
  EXPECT_EQ(Animatable::GetAnimByHandle(h), nullptr);
  EXPECT_EQ(Animatable::GetAnimByHandle(0), nullptr);
}

TEST_F(EvaluationTest, DeletingANodeKeepsItsChildrenAndTellsListeners) {
  INode* a = scene.addDummy(L"A");
  INode* b = scene.addDummy(L"B", a);
  std::vector<std::pair<standin::SceneChange, INode*>> seen;
  // Registered after both nodes exist, so their creation is not recorded.
  int id = scene.addListener([&](standin::SceneChange c, INode* n) { seen.emplace_back(c, n); });
  scene.deleteNode(a);
  EXPECT_EQ(b->GetParentNode(), scene.root());
  EXPECT_EQ(scene.root()->NumberOfChildren(), 1);
  // One notice, although B also changed parent: the relinking caused by a deletion is not
  // announced separately.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, standin::SceneChange::NodeDeleted);
  // The scene outlives the local vector that the callback writes to, so the listener must be gone
  // before this test ends.
  scene.removeListener(id);
  scene.addDummy(L"C");
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(EvaluationTest, LinkingRefusesCycles) {
  INode* a = scene.addDummy(L"A");
  INode* b = scene.addDummy(L"B", a);
  // Linking A under its own descendant would close a loop that walks up the parents could not
  // leave. The call is ignored and both links stay as they were.
  b->AttachChild(a);
  EXPECT_EQ(a->GetParentNode(), scene.root());
  EXPECT_EQ(b->GetParentNode(), a);
  // A legal move also has to take B off its old parent's child list.
  scene.root()->AttachChild(b);
  EXPECT_EQ(b->GetParentNode(), scene.root());
  EXPECT_EQ(a->NumberOfChildren(), 0);
  EXPECT_EQ(a->GetChildNode(0), nullptr);
}

TEST_F(EvaluationTest, TimeAndUnitsOfTheCurrentScene) {
  scene.setTicksPerFrame(200);
  scene.setFrameRange(0, 9);
  scene.setSystemUnits(UNITS_CENTIMETERS, 2.0f);
  EXPECT_EQ(GetTicksPerFrame(), 200);
  // Frames become ticks at the scene's own rate: 9 * 200 = 1800.
  EXPECT_EQ(scene.animRange(), Interval(0, 1800));
  int type = -1;
  float scale = 0.0f;
  GetSystemUnitInfo(&type, &scale);
  EXPECT_EQ(type, UNITS_CENTIMETERS);
  EXPECT_FLOAT_EQ(scale, 2.0f);
  {
    standin::Scene other;
    standin::CurrentScene useOther(other);
    EXPECT_EQ(GetTicksPerFrame(), 160);
  }
  // Leaving the inner block makes the earlier scene current again, so guards can be nested.
  EXPECT_EQ(GetTicksPerFrame(), 200);
}

// Uses no fixture and no guard, so nothing but the scene's own destructor can clear the current
// pointer.
TEST(SceneLifetime, DestroyedSceneStopsBeingCurrent) {
  {
    standin::Scene s;
    standin::Scene::setCurrent(&s);
    s.setTicksPerFrame(80);
  }
  // Without a current scene the rate falls back to 160; 80 would mean the destroyed scene is still
  // being read.
  EXPECT_EQ(GetTicksPerFrame(), 160);
}

}  // namespace
