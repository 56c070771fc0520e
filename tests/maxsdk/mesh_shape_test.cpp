// Mesh and shape access as the conversions read them.
#include "max.h"
#include "scene.h"

#include <gtest/gtest.h>

namespace {

// Exercises faces, map channels, specified normals, splines and the conversion of shapes to spline
// form. Mesh and spline tests work on local objects, while the shape tests build a scene of their
// own. Requests out of range are expected to give null, -1, false or a zero point, so callers can
// ask first and test the answer. Conversions also carry an ownership rule: the result may be the
// object itself or a temporary that the caller has to delete.
TEST(Mesh, FaceKeepsSixteenBitMaterialIdAndFullSmoothingMask) {
  Face f;
  f.setVerts(4, 5, 6);
  f.setSmGroup(0x80000001u);
  f.setMatID(0xFFFF);
  EXPECT_EQ(f.getMatID(), 0xFFFF);
  EXPECT_EQ(f.getSmGroup(), 0x80000001u);
  // The new id must replace all the old bits: merging 3 into 0xFFFF would still read back as
  // 0xFFFF.
  f.setMatID(3);
  EXPECT_EQ(f.getMatID(), 3);
  EXPECT_EQ(f.v[2], 6u);
}

TEST(Mesh, MapChannelsAnswerOnlyWhenSupported) {
  Mesh m = standin::makeBox(1, 1, 1);
  EXPECT_TRUE(m.mapSupport(1));
  EXPECT_FALSE(m.mapSupport(0));
  EXPECT_FALSE(m.mapSupport(2));
  EXPECT_FALSE(m.mapSupport(-1));
  EXPECT_FALSE(m.mapSupport(MAX_MESHMAPS));
  EXPECT_EQ(m.mapVerts(2), nullptr);
  EXPECT_EQ(m.mapFaces(2), nullptr);
  EXPECT_EQ(m.mapVerts(-5), nullptr);
  ASSERT_NE(m.mapVerts(1), nullptr);
  ASSERT_NE(m.mapFaces(1), nullptr);
  // Map faces run parallel to mesh faces, so one face number serves both arrays and the counts
  // must agree.
  EXPECT_EQ(m.getNumMapFaces(1), m.getNumFaces());
  // A channel can be supported yet hold no vertices.
  m.setMapSupport(3, TRUE);
  EXPECT_TRUE(m.mapSupport(3));
  EXPECT_EQ(m.mapVerts(3), nullptr);
  // The face array exists although the vertices do not, so test the vertices before following a
  // map face into them.
  EXPECT_NE(m.mapFaces(3), nullptr);
  m.setMapSupport(1, FALSE);
  EXPECT_EQ(m.mapVerts(1), nullptr);
}

TEST(Mesh, CopyIsDeepIncludingNormalsAndMaps) {
  Mesh a = standin::makeBox(1, 1, 1);
  a.SpecifyNormals();
  MeshNormalSpec* spec = a.GetSpecifiedNormals();
  spec->SetNumNormals(1);
  spec->Normal(0) = Point3(0.0f, 0.0f, 1.0f);
  spec->SetNumFaces(a.getNumFaces());
  spec->SetNormalIndex(0, 0, 0);
  // The copy is taken here; the later changes to a vertex, a map vertex and a normal of the source
  // must not show in it.
  Mesh b(a);
  a.setVert(0, Point3(9.0f, 9.0f, 9.0f));
  a.mapVerts(1)[0] = UVVert(7.0f, 7.0f, 0.0f);
  spec->Normal(0) = Point3(1.0f, 0.0f, 0.0f);
  EXPECT_NE(b.getVert(0), a.getVert(0));
  EXPECT_EQ(b.mapVerts(1)[0], UVVert(0.0f, 0.0f, 0.0f));
  ASSERT_NE(b.GetSpecifiedNormals(), nullptr);
  EXPECT_EQ(b.GetSpecifiedNormals()->GetNormal(0, 0), Point3(0.0f, 0.0f, 1.0f));
  // The public pointer must aim at the copy's own vertices. Copied as a plain value, it would
  // still point into the source.
  EXPECT_EQ(b.verts, &b.getVert(0));
  EXPECT_EQ(b.numFaces, 12);
  EXPECT_EQ(b.faces[11].getMatID(), 5);
  EXPECT_EQ(Mesh().GetSpecifiedNormals(), nullptr);
}

TEST(Mesh, ExplicitFlagsMayBeFewerThanNormals) {
  MeshNormalSpec spec;
  spec.SetNumNormals(4);
  spec.SetNumFaces(2);
  spec.SetNormalIndex(0, 1, 3);
  // Marking normal 1 makes the flag array just long enough to hold it, two entries, although there
  // are four normals.
  spec.SetNormalExplicit(1, true);
  EXPECT_EQ(spec.GetNumExplicitFlags(), 2);
  EXPECT_TRUE(spec.GetNormalExplicit(1));
  EXPECT_FALSE(spec.GetNormalExplicit(0));
  EXPECT_FALSE(spec.GetNormalExplicit(3));  // beyond the flags
  EXPECT_FALSE(spec.GetNormalExplicit(-1));
  EXPECT_EQ(spec.GetNormalIndex(0, 1), 3);
  EXPECT_EQ(spec.GetNormalIndex(1, 0), -1);   // never set
  EXPECT_EQ(spec.GetNormalIndex(5, 0), -1);   // no such face
  EXPECT_EQ(spec.GetNormalIndex(0, 3), -1);   // no such corner
  EXPECT_EQ(spec.GetNormal(1, 0), Point3());  // no normal there
}

TEST(Mesh, BoxSidesHaveTheirOwnGroupsAndOutwardNormals) {
  Mesh m = standin::makeBox(2, 2, 2);
  ASSERT_EQ(m.getNumVerts(), 8);
  ASSERT_EQ(m.getNumFaces(), 12);
  // The box stands on the plane z = 0, so the middle of a box of height 2 is at z = 1.
  Point3 centre(0.0f, 0.0f, 1.0f);
  for (int f = 0; f < 12; ++f) {
    const Face& face = m.getFace(f);
    // Faces come in pairs, one pair for each side: faces 6 and 7 both have group 1 << 3, which is
    // 8.
    EXPECT_EQ(face.getSmGroup(), 1u << (f / 2));
    Point3 p0 = m.getVert(static_cast<int>(face.v[0])), p1 = m.getVert(static_cast<int>(face.v[1])),
           p2 = m.getVert(static_cast<int>(face.v[2]));
    // In this SDK ^ is the cross product and % the dot product. The normal follows from the corner
    // order, and a positive dot product with the line from the centre to the face shows that it
    // points outward.
    Point3 n = (p1 - p0) ^ (p2 - p1);
    EXPECT_GT(n % ((p0 + p1 + p2) / 3.0f - centre), 0.0f) << "face " << f;
  }
  // With the last argument false, face 7 is in group 1 and not in 8.
  EXPECT_EQ(standin::makeBox(1, 1, 1, false).getFace(7).getSmGroup(), 1u);
}

// Builds a knot whose in and out handles lie a quarter unit to the left and right of its point.
SplineKnot knot(float x, float y) {
  return SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(x, y, 0.0f), Point3(x - 0.25f, y, 0.0f),
                    Point3(x + 0.25f, y, 0.0f));
}

TEST(Spline, SegmentsOfOpenAndClosedSplines) {
  Spline3D s;
  EXPECT_EQ(s.Segments(), 0);
  s.AddKnot(knot(0, 0));
  EXPECT_EQ(s.Segments(), 0);
  // Closing a spline of one knot adds no segment, as there is no second knot to run to.
  s.SetClosed();
  EXPECT_EQ(s.Segments(), 0);
  s.SetOpen();
  s.AddKnot(knot(1, 0));
  s.AddKnot(knot(1, 1));
  EXPECT_EQ(s.Segments(), 2);
  s.SetClosed();
  EXPECT_EQ(s.Segments(), 3);
  // The last segment of a closed spline runs back to knot 0 through its in vector.
  EXPECT_EQ(s.InterpBezier3D(2, 0.0f), s.GetKnotPoint(2));
  EXPECT_EQ(s.InterpBezier3D(2, 1.0f), s.GetKnotPoint(0));
  EXPECT_EQ(s.InterpBezier3D(3, 0.5f), Point3());
  Point3 mid = s.InterpBezier3D(0, 0.5f);
  // These are the cubic Bezier weights at 0.5: 0.5 cubed is 0.125 for the end points, and three
  // times that, 0.375, for the handles.
  Point3 expect = s.GetKnotPoint(0) * 0.125f + s.GetOutVec(0) * 0.375f + s.GetInVec(1) * 0.375f +
                  s.GetKnotPoint(1) * 0.125f;
  EXPECT_TRUE(mid.Equals(expect));
}

TEST(Shape, SplineShapeIsItsOwnSplineForm) {
  standin::Scene scene;
  standin::CurrentScene use(scene);
  INode* n = scene.addSpline(L"Line", {knot(0, 0), knot(3, 0)}, false);
  Object* obj = n->EvalWorldState(0).obj;
  EXPECT_EQ(obj->SuperClassID(), SHAPE_CLASS_ID);
  ASSERT_NE(obj->CanConvertToType(SPLINESHAPE_CLASS_ID), 0);
  auto* shape = static_cast<ShapeObject*>(obj->ConvertToType(0, SPLINESHAPE_CLASS_ID));
  // A spline shape converts to itself, so a caller must compare pointers before deleting a result,
  // or it would delete the scene's own object.
  EXPECT_EQ(shape, obj);
  EXPECT_TRUE(shape->GetRenderable());
  shape->SetThickness(0, 2.5f);
  Interval v = FOREVER;
  EXPECT_FLOAT_EQ(shape->GetThickness(0, v), 2.5f);
  ASSERT_TRUE(shape->CanMakeBezier());
  BezierShape bez;
  shape->MakeBezier(0, bez);
  ASSERT_EQ(bez.SplineCount(), 1);
  EXPECT_EQ(bez.GetSpline(0)->Segments(), 1);
  EXPECT_EQ(bez.GetSpline(1), nullptr);
  Box3 box;
  obj->GetLocalBoundBox(0, n, nullptr, box);
  // The box takes in the handles as well as the knots: the last knot is at 3 and its out handle at
  // 3.25.
  EXPECT_FLOAT_EQ(box.pmax.x, 3.25f);
}

TEST(Shape, OtherShapeClassConvertsToATemporarySplineShape) {
  standin::Scene scene;
  auto* circle = scene.create<standin::ShapeOfClass>(Class_ID(0x2, 0));
  circle->bezier().NewSpline()->AddKnot(knot(0, 0));
  circle->SetRenderable(FALSE);
  int before = standin::liveTemporaryObjects();
  Object* conv = circle->ConvertToType(0, SPLINESHAPE_CLASS_ID);
  ASSERT_NE(conv, nullptr);
  // This has to stop the test on failure, since DeleteMe below would otherwise destroy the circle
  // itself.
  ASSERT_NE(conv, circle);
  EXPECT_EQ(conv->ClassID(), SPLINESHAPE_CLASS_ID);
  EXPECT_FALSE(static_cast<ShapeObject*>(conv)->GetRenderable());
  EXPECT_EQ(static_cast<SplineShape*>(conv)->shape.SplineCount(), 1);
  // The count is compared with its earlier value, so temporaries that were already alive do not
  // matter.
  EXPECT_EQ(standin::liveTemporaryObjects(), before + 1);
  conv->DeleteMe();
  EXPECT_EQ(standin::liveTemporaryObjects(), before);
  EXPECT_EQ(circle->ConvertToType(0, TRIOBJ_CLASS_ID), nullptr);
}

TEST(Shape, ShapeWithoutBezierFormGivesNoSplines) {
  standin::Scene scene;
  INode* n = scene.addSpline(L"S", {knot(0, 0), knot(1, 0)}, false);
  auto* shape = static_cast<ShapeObject*>(n->GetObjectRef());
  shape->setCanMakeBezier(false);
  BezierShape bez;
  // The output starts with one spline to show that MakeBezier empties it even when the shape has
  // no Bezier form.
  bez.NewSpline();
  shape->MakeBezier(0, bez);
  EXPECT_FALSE(shape->CanMakeBezier());
  EXPECT_EQ(bez.SplineCount(), 0);
}

}  // namespace
