// Objects drawn through a moved pivot: every kind of object lands where the host draws
// it, its points carried through the node's object offset and then its matrix.
#include "MaxToVXP.h"

#include "../support/TempFolder.h"
#include "CapturedScene.h"
#include "ExportText.h"

#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::listValues;
using testsupport::transformAt;

// The node's matrix: a quarter turn about X (y to z, z to -y), then 100 along X.
Matrix3 nodeMatrix() {
  Matrix3 m(TRUE);
  m.SetRow(0, Point3(1, 0, 0));
  m.SetRow(1, Point3(0, 0, 1));
  m.SetRow(2, Point3(0, -1, 0));
  m.SetRow(3, Point3(100, 0, 0));
  return m;
}

// The pivot moved: the object scaled by s, turned a quarter about Z (x to y, y to -x),
// then 10 up.
Matrix3 offsetMatrix(float s) {
  Matrix3 m(TRUE);
  m.SetRow(0, Point3(0.0f, s, 0.0f));
  m.SetRow(1, Point3(-s, 0.0f, 0.0f));
  m.SetRow(2, Point3(0.0f, 0.0f, s));
  m.SetRow(3, Point3(0, 0, 10));
  return m;
}

// Where the host draws the object's point p, worked out by hand from the two matrices
// above: through the offset, (x, y, z) becomes (-s y, s x, s z + 10); through the node,
// (a, b, c) becomes (a + 100, -c, b).
Point3 hostWorld(const Point3& p, float s) {
  const Point3 inNode(-s * p.y, s * p.x, s * p.z + 10.0f);
  return Point3(inNode.x + 100.0f, -inNode.z, inNode.y);
}
// A direction as the host turns it (the offset's scale aside).
Point3 hostDirection(const Point3& d) {
  const Point3 inNode(-d.y, d.x, d.z);
  return Point3(inNode.x, -inNode.z, inNode.y);
}

// The last one: the node's own matrix closes its content.
std::vector<double> nodeTransform(const std::string& text) {
  const size_t at = text.rfind("transform ");
  return at == std::string::npos ? std::vector<double>() : transformAt(text, at);
}

Point3 placed(const Point3& p, const std::vector<double>& m) {
  return Point3(static_cast<float>(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]),
                static_cast<float>(p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]),
                static_cast<float>(p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]));
}
Point3 turned(const Point3& d, const std::vector<double>& m) {
  return Point3(static_cast<float>(d.x * m[0] + d.y * m[4] + d.z * m[8]),
                static_cast<float>(d.x * m[1] + d.y * m[5] + d.z * m[9]),
                static_cast<float>(d.x * m[2] + d.y * m[6] + d.z * m[10]));
}

std::vector<Point3> points(const std::vector<double>& values) {
  std::vector<Point3> p;
  for (size_t i = 0; i + 2 < values.size(); i += 3)
    p.emplace_back(static_cast<float>(values[i]), static_cast<float>(values[i + 1]), static_cast<float>(values[i + 2]));
  return p;
}

void expectNear(const Point3& actual, const Point3& expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-3) << what;
}

class ObjectOffsetPlacement : public ::testing::Test {
protected:
  ObjectOffsetPlacement() : use(scene) {
    standin::HostControl::get().reset();
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    options->exportGeneralCurves = true;
    options->curveRadiusMultiplier = 1.0f;
    options->exportPhotometricLights = true;
    options->exportTransformAnimations = false;
    options->exportCameraAnimations = false;
  }
  ~ObjectOffsetPlacement() override { standin::HostControl::get().reset(); }

  // The node placed by nodeMatrix with its pivot moved by offsetMatrix(s).
  INode* place(INode* node, float s = 1.0f) {
    node->SetNodeTM(0, nodeMatrix());
    node->setObjectOffset(offsetMatrix(s));
    return node;
  }
  // What converting the node (or, for cameras, the camera walk's conversion) writes.
  std::string convert(INode* node, bool camera = false) {
    auto run = std::make_unique<MaxToVXP>(GetCOREInterface(), scene.root(), options, std::set<INode*>{});
    auto* capture = new testsupport::CaptureFactory(false);
    run->factory.reset(capture);
    run->writer = std::make_unique<orv::orvSceneapi_oo>(capture);
    run->lightConverter = std::make_unique<LightConverter>(options, GetCOREInterface());
    run->ticksPerFrame = 160;
    const size_t prologue = capture->text().size();
    if (camera)
      run->convertCamera(node);
    else
      run->convertNode(node, false);
    return capture->text().substr(prologue);
  }

  standin::Scene scene;
  standin::CurrentScene use;
  std::shared_ptr<Orv::Options> options;
};

// Objects written as points in the node's space: the node's matrix carries them into
// the world, where the host draws them.
TEST_F(ObjectOffsetPlacement, PointsOfEveryKindStandWhereTheHostDrawsThem) {
  Mesh triangle;
  triangle.setNumVerts(3);
  triangle.setVert(0, 0, 0, 0);
  triangle.setVert(1, 4, 0, 0);
  triangle.setVert(2, 0, 3, 0);
  triangle.setNumFaces(1);
  triangle.getFace(0).setVerts(0, 1, 2);
  const std::vector<Point3> outline = {Point3(-1, -1, 0), Point3(1, -1, 0), Point3(1, 1, 0), Point3(-1, 1, 0)};
  auto* area = new LightscapeLight(LightscapeLight::FREE_AREA_TYPE);
  area->SetShape(outline);
  const std::vector<SplineKnot> knots = {
      SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(0, 0, 0), Point3(-5, 0, 0), Point3(5, 0, 0)),
      SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(30, 0, 0), Point3(25, 0, 0), Point3(35, 0, 2))};

  struct Case {
    const char* what;
    INode* node;
    float scale;
    const char* key;                // the written list of points
    std::vector<Point3> hostPoints;  // in the object's own space
  } cases[] = {
      {"mesh", place(scene.addMesh(L"Mesh", triangle)), 1.0f, "vertices",
       {Point3(0, 0, 0), Point3(4, 0, 0), Point3(0, 3, 0)}},
      // The spline's control points: each knot and its vectors.
      {"spline", place(scene.addSpline(L"Spline", knots, false)), 1.0f, "p",
       {Point3(0, 0, 0), Point3(5, 0, 0), Point3(25, 0, 0), Point3(30, 0, 0)}},
      {"spline, scaled pivot", place(scene.addSpline(L"Scaled", knots, false), 3.0f), 3.0f, "p",
       {Point3(0, 0, 0), Point3(5, 0, 0), Point3(25, 0, 0), Point3(30, 0, 0)}},
      {"photometric area light", place(scene.addLight(L"Area", area)), 1.0f, "vertices", outline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = convert(c.node);
    const std::vector<double> node = nodeTransform(text);
    ASSERT_EQ(node.size(), 16u) << text;
    const std::vector<Point3> written = points(listValues(text, c.key));
    ASSERT_EQ(written.size(), c.hostPoints.size()) << text;
    for (size_t i = 0; i < written.size(); ++i)
      expectNear(placed(written[i], node), hostWorld(c.hostPoints[i], c.scale), "point " + std::to_string(i));
  }
}

// A curve's thickness grows with the pivot's scale, as the host draws it.
TEST_F(ObjectOffsetPlacement, CurveRadiusFollowsTheScaleOfTheOffset) {
  const std::vector<SplineKnot> knots = {
      SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(0, 0, 0), Point3(-1, 0, 0), Point3(1, 0, 0)),
      SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(3, 0, 0), Point3(2, 0, 0), Point3(4, 0, 0))};
  for (float s : {1.0f, 3.0f}) {
    SCOPED_TRACE(s);
    INode* node = place(scene.addSpline(L"Thick", knots, false), s);
    static_cast<ShapeObject*>(node->GetObjectRef())->SetThickness(0, 2.0f);
    const std::string text = convert(node);
    const size_t at = text.find("\"radius\" ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NEAR(std::stod(text.substr(at + 9)), 2.0 * s, 1e-4) << text;
  }
}

// Point lights are placed by a matrix of their own inside the node's group; the web's
// turn comes first, in the light's own frame.
TEST_F(ObjectOffsetPlacement, PointLightsStandWhereTheHostDrawsThem) {
  // A web file found by its absolute name.
  const testsupport::TempFolder folder;
  const std::string file = folder.file("offset-lamp.ies");
  if (FILE* f = std::fopen(file.c_str(), "w")) {
    std::fputs("IESNA:LM-63-2002\n", f);
    std::fclose(f);
  }
  auto* web = new LightscapeLight(LightscapeLight::FREE_POINT_TYPE);
  web->setWebFile(std::wstring(file.begin(), file.end()).c_str());
  struct Case {
    const char* what;
    INode* node;
    bool web;
  } cases[] = {
      {"omni light", place(scene.addOmniLight(L"Omni", Point3(1, 1, 1), 1.0f)), false},
      {"photometric point light",
       place(scene.addPhotometricLight(L"Point", LightscapeLight::FREE_POINT_TYPE, 100, 6500)), false},
      {"photometric web light", place(scene.addLight(L"Web", web)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = convert(c.node);
    ASSERT_NE(text.find("object \""), std::string::npos) << text;
    const std::vector<double> own = transformAt(text, text.find("object \""));
    const std::vector<double> node = nodeTransform(text);
    ASSERT_EQ(own.size(), 16u) << text;
    ASSERT_EQ(node.size(), 16u) << text;
    ASSERT_NE(text.find("transform "), text.rfind("transform ")) << "no matrix of its own\n" << text;
    EXPECT_EQ(text.find("orv_ies_light") != std::string::npos, c.web) << text;
    // The light sits at its object's origin.
    expectNear(placed(placed(Point3(0, 0, 0), own), node), hostWorld(Point3(0, 0, 0), 1.0f), "position");
  }
}

// The sphere light's normals turn with the offset, so they still point outwards.
TEST_F(ObjectOffsetPlacement, SphereLightNormalsTurnWithTheOffset) {
  auto* sphere = new LightscapeLight(LightscapeLight::FREE_SPHERE_TYPE);
  sphere->SetRadius(0, 2.0f);
  const std::string text = convert(place(scene.addLight(L"Sphere", sphere)));
  const std::vector<double> node = nodeTransform(text);
  ASSERT_EQ(node.size(), 16u) << text;
  const std::vector<Point3> vertices = points(listValues(text, "vertices"));
  const std::vector<Point3> normals = points(listValues(text, "normals"));
  ASSERT_EQ(vertices.size(), 900u);
  ASSERT_EQ(normals.size(), vertices.size());
  const Point3 centre = hostWorld(Point3(0, 0, 0), 1.0f);
  for (size_t i = 0; i < vertices.size(); i += 37) {
    const Point3 world = placed(vertices[i], node);
    const Point3 outwards = (world - centre) / 2.0f;
    EXPECT_NEAR((world - centre).Length(), 2.0f, 1e-3) << i;
    expectNear(turned(normals[i], node), outwards, "normal " + std::to_string(i));
  }
}

// A camera is placed by its world matrix: it looks from where the host draws it, down
// its own -Z as turned by the offset and the node.
TEST_F(ObjectOffsetPlacement, CameraLooksFromWhereTheHostDrawsIt) {
  const std::string text = convert(place(scene.addCamera(L"Cam", 1.0f)), true);
  const std::vector<double> m = transformAt(text, 0);
  ASSERT_EQ(m.size(), 16u) << text;
  expectNear(placed(Point3(0, 0, 0), m), hostWorld(Point3(0, 0, 0), 1.0f), "position");
  expectNear(turned(Point3(0, 0, -1), m), hostDirection(Point3(0, 0, -1)), "view");
  expectNear(turned(Point3(0, 1, 0), m), hostDirection(Point3(0, 1, 0)), "up");
}

}  // namespace
