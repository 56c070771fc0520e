/*
 * Carries out two fixed scripts as native code. ExecuteMAXScriptScript compares the text it gets
 * with the two constants and runs the matching routine on the current scene. The conversion adds
 * shape nodes whose attribute holds a true vistrel_delete flag; the clean-up finds shapes by that
 * flag and deletes them, so the parameter's name ties the two routines together. Text that matches
 * neither constant gives FALSE.
 */
#include "maxscript.h"

#include "scene.h"

#include <cstdio>
#include <string>

namespace standin {

// Matched character for character, tabs and trailing spaces included, and not parsed. Changing a
// parameter or default here has no effect on what convertHairAndFur builds; the two have to be
// changed together.
const MCHAR* const hairAndFurConvertScriptText =
    L"vistrel_hair_and_fur_data = attributes vistrel_hair_and_fur_data\n"
    L"(\n"
    L"\tparameters data\n"
    L"\t(\n"
    L"\t\tvistrel_start_radius  type:#float  default:1 \n"
    L"\t  vistrel_end_radius    type:#float  default:1 \n"
    L"\t\tvistrel_delete  type:#boolean  default:True\n"
    L"    vistrel_root_color type:#color\n"
    L"    vistrel_tip_color type:#color\n"
    L"    vistrel_hue type:#float default:10 \n"
    L"    vistrel_value type:#float default:50 \n"
    L"\t)\n"
    L")\n"
    L" \n"
    L" for OBJ in Geometry where OBJ.modifiers[#Hair_and_Fur]!=undefined do \n"
    L" (\n"
    L"  if OBJ != undefined do (\n"
    L"    root = OBJ.modifiers[#Hair_and_Fur].HairRootThickness \n"
    L"    tip = OBJ.modifiers[#Hair_and_Fur].HairTipThickness \t\n"
    L"    name = OBJ.name\n"
    L"    tc = OBJ.modifiers[#Hair_and_Fur].MaterialTipColor \n"
    L"    rc = OBJ.modifiers[#Hair_and_Fur].MaterialRootColor \n"
    L"    hv = OBJ.modifiers[#Hair_and_Fur].MaterialHueVariation  \n"
    L"    vv = OBJ.modifiers[#Hair_and_Fur].MaterialValueVariation  \n"
    L"    obj = OBJ.modifiers[#Hair_and_Fur].ConvertHairsToSplines instance:OBJ\n"
    L"    obj.name = name\n"
    L"    custAttributes.add obj vistrel_hair_and_fur_data\n"
    L"    obj.vistrel_start_radius = root   \n"
    L"\t  obj.vistrel_end_radius = tip\n"
    L"    obj.vistrel_root_color = rc\n"
    L"    obj.vistrel_tip_color =  tc\n"
    L"    obj.vistrel_hue =  hv\n"
    L"    obj.vistrel_value =  vv\n"
    L"   )\n"
    L" )\n";

const MCHAR* const hairAndFurDeleteScriptText =
    L"for OBJ in Shapes where isProperty OBJ.baseObject #vistrel_delete == true do ( if OBJ != undefined do "
    L"delete OBJ )";

namespace {

const MCHAR* const attributeName = L"vistrel_hair_and_fur_data";

// Catmull-Rom tangents make the strand a smooth Bezier spline through its points.
void addStrand(BezierShape& shape, const std::vector<Point3>& pts) {
  // Checked before NewSpline, so a strand too short for a curve leaves no empty spline in the
  // shape.
  if (pts.size() < 2) return;
  Spline3D* s = shape.NewSpline();
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // An end point stands in for its own missing neighbour, which shortens the handle there:
    // points at x = 0, 6, 12 get tangents 1, 2, 1.
    Point3 prev = pts[i == 0 ? 0 : i - 1];
    Point3 next = pts[i + 1 < pts.size() ? i + 1 : i];
    // The Catmull-Rom derivative is (next - prev) / 2 and a Bezier handle is a third of the
    // derivative, hence the 6.
    Point3 tangent = (next - prev) / 6.0f;
    s->AddKnot(SplineKnot(KTYPE_BEZIER, LTYPE_CURVE, pts[i], pts[i] - tangent, pts[i] + tangent));
  }
}

// For every geometry node with a Hair and Fur modifier: a new shape node of the
// same name holding the strands in world space, carrying the attribute filled
// from the modifier.
void convertHairAndFur(Scene& scene) {
  TimeValue t = scene.currentTime();
  for (INode* node : scene.allNodes()) {
    const HairAndFur* hair = node->hairAndFur();
    Object* obj = node->EvalWorldState(t).obj;
    if (!hair || !obj || obj->SuperClassID() != GEOMOBJECT_CLASS_ID) continue;
    auto* shape = scene.create<SplineShape>();
    // Takes in the object offset as well as the node transform. The points are baked with it
    // because the new node is given no transform of its own here.
    Matrix3 tm = node->GetObjectTM(t);
    for (const auto& strand : hair->strands) {
      std::vector<Point3> world;
      for (const Point3& p : strand) world.push_back(p * tm);
      addStrand(shape->shape, world);
    }
    // Has to come before the append below, which uses the container without a null check.
    shape->AllocCustAttribContainer();
    auto* attrib = new CustAttrib(attributeName);
    IParamBlock2* data = attrib->addParamBlock(0);
    data->addFloat(0, L"vistrel_start_radius", hair->rootThickness);
    data->addFloat(1, L"vistrel_end_radius", hair->tipThickness);
    // The mark that markedForDelete looks for. It is found by name and read as an integer, so the
    // id 2 may change but the name may not.
    data->addBool(2, L"vistrel_delete", true);
    data->addColor(3, L"vistrel_root_color", hair->rootColor);
    data->addColor(4, L"vistrel_tip_color", hair->tipColor);
    data->addFloat(5, L"vistrel_hue", hair->hueVariation);
    data->addFloat(6, L"vistrel_value", hair->valueVariation);
    shape->GetCustAttribContainer()->AppendCustAttrib(attrib);
    scene.createNode(node->GetName(), shape);
  }
}

bool markedForDelete(Object* base) {
  // A null object or one without custom attributes counts as unmarked, so ordinary shapes survive
  // the clean-up.
  ICustAttribContainer* cc = base ? base->GetCustAttribContainer() : nullptr;
  if (!cc) return false;
  for (int i = 0; i < cc->GetNumCustAttribs(); ++i) {
    CustAttrib* a = cc->GetCustAttrib(i);
    for (int b = 0; a && b < a->NumParamBlocks(); ++b) {
      IParamBlock2* pb = a->GetParamBlock(b);
      for (int j = 0; pb && j < pb->NumParams(); ++j) {
        // Parameters are read by id, which need not equal their position, so the index is
        // translated first.
        ParamID id = pb->IndexToId(j);
        if (std::wstring(pb->GetParamDef(id).int_name) == L"vistrel_delete" && pb->GetInt(id) != 0) return true;
      }
    }
  }
  return false;
}

// Deletes every shape node whose base object is marked for deletion.
void deleteHairShapes(Scene& scene) {
  TimeValue t = scene.currentTime();
  for (INode* node : scene.allNodes()) {
    Object* obj = node->EvalWorldState(t).obj;
    // The evaluated object decides whether the node is a shape, but the flag is read from the
    // node's own object, which carries the attribute. A node without an object at the current time
    // is kept.
    if (obj && obj->SuperClassID() == SHAPE_CLASS_ID && markedForDelete(node->GetObjectRef()))
      scene.deleteNode(node);
  }
}

}  // namespace
}  // namespace standin

BOOL ExecuteMAXScriptScript(const MCHAR* s, MAXScript::ScriptSource, BOOL quietErrors, FPValue*, BOOL logQuietErrors) {
  standin::Scene& scene = *standin::Scene::current();
  // Null becomes empty text, which matches neither script and ends in the error path.
  std::wstring text = s ? s : L"";
  if (text == standin::hairAndFurConvertScriptText) {
    standin::convertHairAndFur(scene);
    return TRUE;
  }
  if (text == standin::hairAndFurDeleteScriptText) {
    standin::deleteHairShapes(scene);
    return TRUE;
  }
  // This host knows only the two scripts above; it runs nothing else.
  std::wstring error = L"-- Script error: this host runs only the Hair and Fur conversion and clean-up scripts";
  if (!quietErrors || logQuietErrors) scene.recordScriptError(error);
  if (!quietErrors) std::fprintf(stderr, "%s\n", standin::toUtf8(error).c_str());
  return FALSE;
}
