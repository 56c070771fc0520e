// Shapes and Hair and Fur strands as curve sets: control points, radii, colours,
// material, object radius, which shapes are converted, and the scene bounds.
#include "MaxToVXP.h"

#include "../support/TempFolder.h"
#include "CapturedScene.h"

#include <max.h>
#include <maxscript.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Runs MaxToVXP::convertShape on single spline or hair nodes and compares the captured scene text
// with what a curve set should look like. A test builds a node in the fixture's scene and hands it
// to convert(), which pairs a new converter with a capturing factory and returns only the text of
// that node. curveSet() spells out the whole expected text for plain shapes, while the hair tests
// search for fragments. Switches travel through the shared options object, and the scene bounds
// come back through a fixture member.
const char* const kGreyDiffuse = "#define shader 1 orv_diffuse {\n\"diffuse\" 0.8 0.8 0.8,\n}\n"
                                 "material \"curve\" {\nsurface 1\nflags 4096\n}\n";

// A written curve set; the arrays are given as they appear between the brackets.
std::string curveSet(const std::string& name, const std::string& radius, const std::string& points,
                     const std::string& counts, const std::string& radii, const std::string& colours,
                     const std::string& material = kGreyDiffuse) {
  auto list = [](const std::string& items) { return items.empty() ? std::string("[ ]") : "[ " + items + " ]"; };
  // Points and counts are written even when empty, as brackets around one space, but radii and
  // colours disappear together with their keys.
  return "object \"" + name + "\" {\ngeometry \"orv_curves\" {\n\"radius\" " + radius +
         ",\n\"order\" 4,\n\"fitToCubic\" off,\n\"p\" " + list(points) + " ,\n\"nvertices\" " + list(counts) +
         " ,\n" + (radii.empty() ? "" : "\"pr\" " + list(radii) + " ,\n") +
         (colours.empty() ? "" : "\"pcol\" " + list(colours) + " ,\n") + "}\n" + material + "}\n";
}

const char* const kGrey4 = "0.8 0.8 0.8,0.8 0.8 0.8,0.8 0.8 0.8,0.8 0.8 0.8";

class CurveConversion : public ::testing::Test {
protected:
  CurveConversion() : use(scene) {
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    options->exportGeneralCurves = true;
    options->curveRadiusMultiplier = 1.0f;
  }

  // convertShape alone into a captured front end with arrays as text.
  std::string convert(INode* node, bool* produced = nullptr, std::set<INode*> changed = {}, bool update = false) {
    // A new converter for each call keeps the bounds and the changed nodes of one conversion out
    // of the next; scene and options do carry over.
    auto run = std::make_unique<MaxToVXP>(GetCOREInterface(), scene.root(), options, std::move(changed));
    auto* capture = new testsupport::CaptureFactory(false);
    run->factory.reset(capture);
    run->writer = std::make_unique<orv::orvSceneapi_oo>(capture);
    run->updateOnly = update;
    // Setting up the writer may already put out text, so its length is taken here and cut off the
    // result. A shape that is refused then gives an empty string.
    const size_t prologue = capture->text().size();
    const bool result = run->convertShape(node);
    if (produced) *produced = result;
    bounds = run->sceneBounds;
    return capture->text().substr(prologue);
  }

  // The control points are knot, out vector, in vector, knot, at x = 0, 1, 2, 3. The outer vectors
  // at -1 and 4 belong to no segment and must not show up in the output.
  INode* openSpline() {
    return scene.addSpline(L"Open",
                           {SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(0, 0, 0), Point3(-1, 0, 0), Point3(1, 0, 0)),
                            SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(3, 0, 0), Point3(2, 0, 0), Point3(4, 0, 0))},
                           false);
  }
  // The hair sits on a mesh, and running the script is what adds a shape node for it. The first
  // shape in the scene is returned, so call this before adding a spline, or that spline may be
  // taken for the hair.
  INode* hairShape(const standin::HairAndFur& hair) {
    scene.addMesh(L"Fur", standin::makeBox(1, 1, 1))->setHairAndFur(hair);
    EXPECT_TRUE(ExecuteMAXScriptScript(standin::hairAndFurConvertScriptText, MAXScript::ScriptSource::NonEmbedded));
    for (INode* node : scene.allNodes())
      if (node->EvalWorldState(0).obj->SuperClassID() == SHAPE_CLASS_ID) return node;
    ADD_FAILURE() << "no hair shape";
    return nullptr;
  }

  standin::Scene scene;
  // Built from scene, so it has to be declared after it; it is also destroyed first.
  standin::CurrentScene use;
  std::shared_ptr<Orv::Options> options;
  Box3 bounds;
};

TEST_F(CurveConversion, OpenSplineGivesFourControlPointsWithPlainRadiiColoursAndGreyDiffuse) {
  INode* node = openSpline();
  // Thickness 2.5 times multiplier 2 gives the object radius 5. The radii per point stay at 1 and
  // do not take up the thickness.
  static_cast<ShapeObject*>(node->GetObjectRef())->SetThickness(0, 2.5f);
  options->curveRadiusMultiplier = 2.0f;
  bool produced = false;
  EXPECT_EQ(convert(node, &produced), curveSet("Open", "5", "0 0 0,1 0 0,2 0 0,3 0 0", "4", "1,1,1,1", kGrey4));
  EXPECT_TRUE(produced);
}

TEST_F(CurveConversion, ClosedSplineEndsAtTheFirstKnotThroughItsInVector) {
  // Three knots, closed, give three segments and 3 x 3 + 1 = 10 points. The last segment leaves
  // (3,3,0) through (2,3,0), arrives through the first knot's in vector (0,-1,0) and repeats the
  // first knot.
  INode* node = scene.addSpline(
      L"Closed",
      {SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(0, 0, 0), Point3(0, -1, 0), Point3(1, 0, 0)),
       SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(3, 0, 0), Point3(2, 0, 0), Point3(3, 1, 0)),
       SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(3, 3, 0), Point3(3, 2, 0), Point3(2, 3, 0))},
      true);
  // Arrays break onto a new line after nine entries, so the tenth point, radius and colour each
  // follow a line break.
  EXPECT_EQ(convert(node),
            curveSet("Closed", "1", "0 0 0,1 0 0,2 0 0,3 0 0,3 1 0,3 2 0,3 3 0,2 3 0,0 -1 0,\n0 0 0", "10",
                     "1,1,1,1,1,1,1,1,1,\n1", std::string(kGrey4) + "," + kGrey4 + ",0.8 0.8 0.8,\n0.8 0.8 0.8"));
}

TEST_F(CurveConversion, HairStrandsRunFromRootToTipInRadiusAndColourWithACurveMaterial) {
  standin::HairAndFur hair;
  hair.rootThickness = 1.0f;
  hair.tipThickness = 4.0f;
  hair.rootColor = Color(0.0f, 0.0f, 0.0f);
  hair.tipColor = Color(0.3f, 0.6f, 0.9f);
  hair.hueVariation = 20.0f;
  hair.valueVariation = 40.0f;
  hair.strands = {{Point3(0, 0, 0), Point3(0, 0, 200)}};
  INode* node = hairShape(hair);
  // Hair ignores the switch for plain shapes and the renderable flag.
  options->exportGeneralCurves = false;
  static_cast<ShapeObject*>(node->GetObjectRef())->SetRenderable(FALSE);
  const std::string text = convert(node);
  // The object radius is the local box diagonal x multiplier x 0.0001.
  Box3 box;
  node->EvalWorldState(0).obj->GetLocalBoundBox(0, node, nullptr, box);
  const float diagonal = (box.Max() - box.Min()).FLength();
  ASSERT_NEAR(diagonal, 266.667f, 0.001f);
  EXPECT_NE(text.find("\"radius\" 0.0266667,\n"), std::string::npos) << text;
  // The strand's two points become one cubic with four. Radius and colour are taken at 0, 1/3, 2/3
  // and 1 of the way: the second radius is 1 + 3 x 1/3 = 2 and its red is 0.3 x 1/3 = 0.1.
  EXPECT_NE(text.find("\"nvertices\" [ 4 ] ,\n\"pr\" [ 1,2,3,4 ] ,\n"
                      "\"pcol\" [ 0 0 0,0.1 0.2 0.3,0.2 0.4 0.6,0.3 0.6 0.9 ] ,\n"),
            std::string::npos)
      << text;
  // Vertex colours on, hue x 0.001, value x 0.01.
  EXPECT_NE(text.find("#define shader 1 vertex_color {\n}\n#define shader 2 orv_curve_randomize {\n\"map\" ! 1,\n"
                      "\"hue\" 0.02,\n\"value\" 0.4,\n}\n"),
            std::string::npos)
      << text;
}

TEST_F(CurveConversion, HairOfOneColourGetsADiffuseInTheTipColourAndStillItsPointColours) {
  standin::HairAndFur hair;
  // Equal root and tip colours lead to the plain diffuse material, different ones to the vertex
  // colour shader. The colours per point are written in both cases.
  hair.rootColor = hair.tipColor = Color(0.5f, 0.25f, 1.0f);
  hair.strands = {{Point3(0, 0, 0), Point3(0, 0, 1)}};
  const std::string text = convert(hairShape(hair));
  EXPECT_NE(text.find("\"pcol\" [ 0.5 0.25 1,0.5 0.25 1,0.5 0.25 1,0.5 0.25 1 ] ,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("orv_diffuse {\n\"diffuse\" 0.5 0.25 1,\n}\nmaterial \"curve\""), std::string::npos) << text;
}

// Which shapes are converted: hair always; plain shapes with the switch, and in an
// update only when reported changed. The bounds grow either way.
TEST_F(CurveConversion, HairEscapesTheSwitchAndTheUpdateFilterAndEveryShapeGrowsTheBounds) {
  // The rows below give the fields in this order. Row three is a plain shape with the switch on,
  // in an update that did not report it, so nothing is written. Row five is hair with the switch
  // off in the same kind of update, and it is still written.
  struct Case {
    bool hair, generalCurves, update, changed, produced;
  } cases[] = {
      {false, true, false, false, true},  {false, false, false, false, false}, {false, true, true, false, false},
      {false, true, true, true, true},    {true, false, true, false, true},    {true, true, true, false, true},
  };
  standin::HairAndFur hair;
  hair.strands = {{Point3(0, 0, 0), Point3(0, 0, 5)}};
  INode* hairNode = hairShape(hair);
  INode* plain = openSpline();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hair " << c.hair << " general " << c.generalCurves << " update " << c.update
                                    << " changed " << c.changed);
    INode* node = c.hair ? hairNode : plain;
    options->exportGeneralCurves = c.generalCurves;
    std::set<INode*> changed;
    if (c.changed) changed.insert(node);
    bool produced = !c.produced;
    const std::string text = convert(node, &produced, changed, c.update);
    EXPECT_EQ(produced, c.produced);
    EXPECT_EQ(text.empty(), !c.produced);
    Box3 box;
    node->EvalWorldState(0).obj->GetWorldBoundBox(0, node, nullptr, box);
    // Two empty boxes could compare equal, and the bounds check would then prove nothing.
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_EQ(bounds, box);
  }
}

TEST_F(CurveConversion, PlainShapeThatIsNotRenderableOrNotASplineGivesNothing) {
  INode* node = openSpline();
  static_cast<ShapeObject*>(node->GetObjectRef())->SetRenderable(FALSE);
  bool produced = true;
  EXPECT_EQ(convert(node, &produced), "");
  EXPECT_FALSE(produced);
  EXPECT_EQ(standin::liveTemporaryObjects(), 0);
}

TEST_F(CurveConversion, ShapeOfAnotherClassIsConvertedAndItsTemporarySplineDeleted) {
  auto* circle = scene.create<standin::ShapeOfClass>(Class_ID(0x2022, 0));
  circle->bezier() = static_cast<ShapeObject*>(openSpline()->GetObjectRef())->bezier();
  circle->SetRenderable(TRUE);
  INode* node = scene.createNode(L"Circle", circle);
  EXPECT_EQ(convert(node), curveSet("Circle", "1", "0 0 0,1 0 0,2 0 0,3 0 0", "4", "1,1,1,1", kGrey4));
  EXPECT_EQ(standin::liveTemporaryObjects(), 0);
}

// A thickness that is not a number, or overflows with the multiplier, leaves the
// curve set's own radius rather than writing nan or inf.
TEST_F(CurveConversion, ThicknessThatIsNotAFiniteRadiusKeepsTheDefaultRadius) {
  const float thicknesses[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::infinity()};
  INode* node = openSpline();
  // The largest float is finite by itself and overflows only when multiplied by 100. The fallback
  // is written as 1, not 100, so the multiplier is not applied to it.
  options->curveRadiusMultiplier = 100.0f;
  for (float thickness : thicknesses) {
    static_cast<ShapeObject*>(node->GetObjectRef())->SetThickness(0, thickness);
    EXPECT_EQ(convert(node), curveSet("Open", "1", "0 0 0,1 0 0,2 0 0,3 0 0", "4", "1,1,1,1", kGrey4))
        << thickness;
  }
}

// Splines without segments have no control point: they are left out instead of
// handing over a count of one with nothing behind it.
TEST_F(CurveConversion, SplinesWithoutSegmentsAreLeftOutAndNoBezierFormGivesAnEmptySet) {
  BezierShape bezier;
  bezier.NewSpline();
  // One open knot makes no segment. Its position (5,5,5) is used nowhere else, so a point leaking
  // into the output would be seen.
  bezier.NewSpline()->AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(5, 5, 5), Point3(), Point3()));
  bezier.NewSpline()->SetClosed(1);
  Spline3D* line = bezier.NewSpline();
  line->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_LINE, Point3(0, 0, 0), Point3(0, 0, 0), Point3(1, 0, 0)));
  line->AddKnot(SplineKnot(KTYPE_CORNER, LTYPE_LINE, Point3(3, 0, 0), Point3(2, 0, 0), Point3(3, 0, 0)));
  INode* node = scene.addShape(L"Sparse", bezier);
  EXPECT_EQ(convert(node), curveSet("Sparse", "1", "0 0 0,1 0 0,2 0 0,3 0 0", "4", "1,1,1,1", kGrey4));

  // Unlike a refused shape, one without a Bezier form still counts as produced: the object keeps
  // its radius and material, has empty points and counts, and no radii or colours per point.
  static_cast<ShapeObject*>(node->GetObjectRef())->setCanMakeBezier(false);
  bool produced = false;
  EXPECT_EQ(convert(node, &produced), curveSet("Sparse", "1", "", "", "", ""));
  EXPECT_TRUE(produced);
}

// A shape that keeps the viewports its boxes are measured in.
class ViewportMeasuredShape : public SplineShape {
public:
  void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override {
    worldViewport = vpt;
    SplineShape::GetWorldBoundBox(t, inode, vpt, box);
  }
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override {
    localViewport = vpt;
    SplineShape::GetLocalBoundBox(t, inode, vpt, box);
  }
  ViewExp* worldViewport = nullptr;
  ViewExp* localViewport = nullptr;
};

// Shapes measure themselves in the viewport the user works in: the world box of every
// shape, the local box that gives a hair shape its radius.
TEST_F(CurveConversion, BoundsAreMeasuredInTheActiveViewport) {
  ViewExp* active = &GetCOREInterface()->GetActiveViewExp();
  for (bool hair : {false, true}) {
    SCOPED_TRACE(hair ? "hair" : "plain");
    auto* shape = scene.create<ViewportMeasuredShape>();
    shape->shape = static_cast<ShapeObject*>(openSpline()->GetObjectRef())->bezier();
    shape->SetRenderable(TRUE);
    if (hair) {
      // This attribute is what marks the shape as hair; nothing else differs between the two
      // passes. The container has to exist before an attribute can be appended.
      shape->AllocCustAttribContainer();
      shape->GetCustAttribContainer()->AppendCustAttrib(new CustAttrib(L"vistrel_hair_and_fur_data"));
    }
    bool produced = false;
    convert(scene.createNode(L"Measured", shape), &produced);
    EXPECT_TRUE(produced);
    EXPECT_EQ(shape->worldViewport, active);
    // A plain shape takes its radius from its thickness, so its local box is not needed and the
    // pointer stays null.
    EXPECT_EQ(shape->localViewport, hair ? active : nullptr);
  }
}

}  // namespace
