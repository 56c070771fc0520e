// Shapes and Hair and Fur strands as curve sets: control points, radii, colours,
// material, object radius, which shapes are converted, and the scene bounds.
#include "MaxToVXP.h"

#include "../maxsdk/TempDir.h"
#include "CapturedScene.h"

#include <max.h>
#include <maxscript.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const char* const kGreyDiffuse = "#define shader 1 orv_diffuse {\n\"diffuse\" 0.8 0.8 0.8,\n}\n"
                                 "material \"curve\" {\nsurface 1\nflags 4096\n}\n";

// A written curve set; the arrays are given as they appear between the brackets.
std::string curveSet(const std::string& name, const std::string& radius, const std::string& points,
                     const std::string& counts, const std::string& radii, const std::string& colours,
                     const std::string& material = kGreyDiffuse) {
  return "object \"" + name + "\" {\ngeometry \"orv_curves\" {\n\"radius\" " + radius +
         ",\n\"order\" 4,\n\"fitToCubic\" off,\n\"p\" [ " + points + " ] ,\n\"nvertices\" [ " + counts +
         " ] ,\n" + (radii.empty() ? "" : "\"pr\" [ " + radii + " ] ,\n") +
         (colours.empty() ? "" : "\"pcol\" [ " + colours + " ] ,\n") + "}\n" + material + "}\n";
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
    auto run = std::make_unique<MaxToVXP>(GetCOREInterface(), scene.root(), options, std::move(changed));
    auto* capture = new testsupport::CaptureFactory(false);
    run->factory.reset(capture);
    run->writer = std::make_unique<orv::orvSceneapi_oo>(capture);
    run->updateOnly = update;
    const size_t prologue = capture->text().size();
    const bool result = run->convertShape(node);
    if (produced) *produced = result;
    bounds = run->sceneBounds;
    return capture->text().substr(prologue);
  }

  INode* openSpline() {
    return scene.addSpline(L"Open",
                           {SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(0, 0, 0), Point3(-1, 0, 0), Point3(1, 0, 0)),
                            SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, Point3(3, 0, 0), Point3(2, 0, 0), Point3(4, 0, 0))},
                           false);
  }
  INode* hairShape(const standin::HairAndFur& hair) {
    scene.addMesh(L"Fur", standin::makeBox(1, 1, 1))->setHairAndFur(hair);
    EXPECT_TRUE(ExecuteMAXScriptScript(standin::hairAndFurConvertScriptText, MAXScript::ScriptSource::NonEmbedded));
    for (INode* node : scene.allNodes())
      if (node->EvalWorldState(0).obj->SuperClassID() == SHAPE_CLASS_ID) return node;
    ADD_FAILURE() << "no hair shape";
    return nullptr;
  }

  standin::Scene scene;
  standin::CurrentScene use;
  std::shared_ptr<Orv::Options> options;
  Box3 bounds;
};

TEST_F(CurveConversion, OpenSplineGivesFourControlPointsWithPlainRadiiColoursAndGreyDiffuse) {
  INode* node = openSpline();
  static_cast<ShapeObject*>(node->GetObjectRef())->SetThickness(0, 2.5f);
  options->curveRadiusMultiplier = 2.0f;
  bool produced = false;
  EXPECT_EQ(convert(node, &produced), curveSet("Open", "5", "0 0 0,1 0 0,2 0 0,3 0 0", "4", "1,1,1,1", kGrey4));
  EXPECT_TRUE(produced);
}

}  // namespace
