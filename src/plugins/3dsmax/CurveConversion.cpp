// Shapes and Hair and Fur strands become curve sets: every spline is handed over as
// its cubic Bezier control points with a radius and a colour per point.
#include "MaxToVXP.h"
#include "ObjectOffset.h"

#include "BezierCurves.h"
#include "Material.h"
#include "orvSceneapi_oo.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// One sampled spline, kept until all splines of the shape are sampled.
struct CurveRecord {
  std::vector<Point3> points;
  std::uint32_t pointCount = 0;
  std::vector<float> radii;
  std::vector<Point3> colors;
};

namespace {

const MCHAR* const kHairAttribute = L"vistrel_hair_and_fur_data";
// The host 2025 build compares the attribute's own name, the older builds its localised one.
constexpr bool kLocalizedAttributeName = VXP_HOST_YEAR < 2025;

// The values of the hair attribute; the defaults stand when the shape carries none.
struct HairData {
  bool isHair = false;
  float startRadius = 1.0f;
  float endRadius = 1.0f;
  Point3 rootColor{0.8f, 0.8f, 0.8f};
  Point3 tipColor{0.8f, 0.8f, 0.8f};
  float hue = 10.0f;
  float value = 50.0f;
};

HairData readHairData(Object* object, TimeValue t) {
  HairData hair;
  ICustAttribContainer* container = object->GetCustAttribContainer();
  if (!container) return hair;
  for (int i = 0; i < container->GetNumCustAttribs(); ++i) {
    CustAttrib* attrib = container->GetCustAttrib(i);
    if (!attrib) continue;
    const MCHAR* name = attrib->GetName(kLocalizedAttributeName);
    if (!name || std::wcscmp(name, kHairAttribute) != 0) continue;
    hair.isHair = true;
    IParamBlock2* data = attrib->GetParamBlock(0);
    if (!data) continue;
    hair.startRadius = data->GetFloat(0, t);
    hair.endRadius = data->GetFloat(1, t);
    const Color root = data->GetColor(3, t);
    const Color tip = data->GetColor(4, t);
    hair.rootColor = Point3(root.r, root.g, root.b);
    hair.tipColor = Point3(tip.r, tip.g, tip.b);
    hair.hue = data->GetFloat(5, t);
    hair.value = data->GetFloat(6, t);
  }
  return hair;
}

std::shared_ptr<orv::Material> curveMaterial(const HairData& hair) {
  if (hair.rootColor == hair.tipColor) {
    auto diffuse = std::make_shared<orv::Diffuse>("curve");
    diffuse->setColor(hair.tipColor.x, hair.tipColor.y, hair.tipColor.z);
    return diffuse;
  }
  auto material = std::make_shared<orv::CurveMaterial>("curve");
  material->setUseVertexColor(true);
  material->setHue(hair.hue * 0.001f);
  material->setValue(hair.value * 0.01f);
  return material;
}

// The control points of one spline with radius and colour running from root to tip.
// A spline without segments gives no record: it has no control point to hand over.
bool sampleSpline(Spline3D& spline, const HairData& hair, CurveRecord& record) {
  const int n = spline.Segments();
  if (n <= 0) return false;
  const bool closed = spline.Closed() != 0;
  for (int k = 0; k < n; ++k) {
    if (k == 0) record.points.push_back(spline.InterpBezier3D(0, 0.0f));
    record.points.push_back(spline.GetOutVec(k));
    record.points.push_back(spline.GetInVec(closed && k == n - 1 ? 0 : k + 1));
    record.points.push_back(spline.InterpBezier3D(k, 1.0f));
  }
  record.pointCount = static_cast<std::uint32_t>(3 * n + 1);
  const float last = static_cast<float>(record.pointCount - 1);
  for (std::uint32_t j = 0; j < record.pointCount; ++j) {
    const float f = static_cast<float>(j) / last;
    record.radii.push_back(hair.startRadius + (hair.endRadius - hair.startRadius) * f);
    record.colors.push_back(hair.rootColor + (hair.tipColor - hair.rootColor) * f);
  }
  return true;
}

}  // namespace

bool MaxToVXP::convertShape(INode* node) {
  Object* object = node->EvalWorldState(currentTime, TRUE).obj;
  if (!object) return false;

  Box3 worldBox;
  object->GetWorldBoundBox(currentTime, node, &ip->GetActiveViewExp(), worldBox);
  sceneBounds += worldBox;

  const HairData hair = readHairData(object, currentTime);
  // Hair shapes exist only for this pass, so the update filter never drops them.
  if (!hair.isHair && (!options->exportGeneralCurves || filteredOut(node))) return false;

  if (!object->CanConvertToType(SPLINESHAPE_CLASS_ID)) return false;
  auto* shapeObject = dynamic_cast<ShapeObject*>(object->ConvertToType(currentTime, SPLINESHAPE_CLASS_ID));
  if (!shapeObject) return false;
  // Deletes the converted shape on every way out when it is not the node's own object.
  struct ConvertedShape {
    ShapeObject* shape;
    Object* own;
    ~ConvertedShape() {
      if (shape != own) shape->DeleteMe();
    }
  } converted{shapeObject, object};

  if (!hair.isHair && !shapeObject->GetRenderable()) return false;

  BezierShape bezier;
  if (shapeObject->CanMakeBezier()) shapeObject->MakeBezier(currentTime, bezier);

  auto curves = std::make_shared<orv::BezierCurves>(toNarrow(node->GetName()));
  curves->setMaterial(curveMaterial(hair));

  std::vector<CurveRecord> records;
  for (int s = 0; s < bezier.SplineCount(); ++s) {
    Spline3D* spline = bezier.GetSpline(s);
    CurveRecord record;
    if (spline && sampleSpline(*spline, hair, record)) records.push_back(std::move(record));
  }
  // Control points in the node's own space, where the host draws the shape.
  const ObjectOffset offset(node, currentTime);
  for (const CurveRecord& record : records) {
    for (const Point3& point : record.points) {
      const Point3 p = offset.point(point);
      curves->addPoint(p.x, p.y, p.z);
    }
    curves->addCurve(record.pointCount);
    for (float r : record.radii) curves->addRadius(r);
    for (const Point3& c : record.colors) curves->addColor(c.x, c.y, c.z);
  }

  float radius = 0.0f;
  if (hair.isHair) {
    Box3 localBox;
    object->GetLocalBoundBox(currentTime, node, &ip->GetActiveViewExp(), localBox);
    // An empty box (no strands) has no extent rather than its sentinel corners.
    if (!localBox.IsEmpty()) radius = (localBox.Max() - localBox.Min()).FLength() * (options->curveRadiusMultiplier * 0.0001f);
  } else {
    Interval valid(TIME_NegInfinity, TIME_PosInfinity);
    radius = shapeObject->GetThickness(currentTime, valid) * options->curveRadiusMultiplier;
  }
  // The host draws the shape's thickness through the offset too.
  radius *= offset.lengthScale();
  // The renderer cannot take a radius that is not a number or overflows; the curve
  // set's own radius stands in for it.
  if (std::isfinite(radius)) curves->setRadius(radius);
  curves->setOrder(4);

  curves->write(*writer);
  return true;
}
