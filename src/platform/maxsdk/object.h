// Scene objects as the pipeline hands them out: geometry (triangle meshes and
// other classes that convert to them), shapes, lights, cameras and helpers,
// each evaluated at a time with a validity interval.
#pragma once

#include "animatable.h"
#include "mesh.h"
#include "spline3d.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Object;
class INode;
class TriObject;

class ObjectState {
public:
  ObjectState() = default;
  explicit ObjectState(Object* o) : obj(o) {}
  Object* obj = nullptr;
};

// A viewport, as bounding-box queries take it; the stand-in's boxes do not depend on it.
class ViewExp {
public:
  virtual ~ViewExp() = default;
  virtual bool IsAlive() { return true; }
};

namespace standin {

// Per-frame change of a mesh: keyed meshes and/or a function applied at each time.
// Between two keys of the same layout the vertex positions are interpolated
// linearly; otherwise the earlier key holds until the next one.
struct MeshKey {
  TimeValue time = 0;
  Mesh mesh;
};

class Deformation {
public:
  std::vector<MeshKey> keys;                      // sorted by time
  std::function<void(TimeValue, Mesh&)> perFrame;  // applied after the keys; makes every time distinct
  bool empty() const { return keys.empty() && !perFrame; }
  // The mesh at t (from base when there are no keys) and how long it stays so.
  Interval evaluate(const Mesh& base, TimeValue t, Mesh& out) const;
  Interval validity(TimeValue t) const;
};

}  // namespace standin

class Object : public ReferenceTarget {
public:
  virtual Interval ObjectValidity(TimeValue t) { return withinLifetime(FOREVER, t); }
  // Answers nonzero for the object's own class and the classes it converts to.
  virtual int CanConvertToType(Class_ID cid) { return cid == ClassID(); }
  // The object itself for its own class; a new object (which the caller deletes
  // with DeleteMe) for a class it converts to; null otherwise.
  virtual Object* ConvertToType(TimeValue t, Class_ID cid);
  virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box);
  virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box);
  virtual void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE);
  virtual int IsDeformable() { return 0; }
  virtual int IsShapeObject() { return 0; }
  virtual int NumPoints() { return 0; }
  virtual Point3 GetPoint(int) { return Point3(); }
  virtual Object* FindBaseObject() { return this; }
  virtual const MCHAR* GetObjectName(bool localized = true);

  // Stand-in: the object the pipeline yields at t (this object, or one it owns
  // that stays valid until the same base is evaluated twice at other times).
  virtual Object* evaluateAt(TimeValue) { return this; }
  // Stand-in: the box of the object in its own space.
  virtual Box3 localBox(TimeValue) { return Box3(); }
  void setObjectName(const MCHAR* name) { objectName_ = name ? name : L""; }
  // Stand-in: the times at which the node holding the object has it (the node sets
  // it). The object appears and vanishes at its ends, so no validity reaches across.
  void setLifetime(const Interval& alive) { lifetime_ = alive; }

protected:
  // valid, cut at the lifetime's ends; outside the lifetime, the time without object.
  Interval withinLifetime(const Interval& valid, TimeValue t) const;

private:
  std::wstring objectName_;
  Interval lifetime_ = FOREVER;
};

class GeomObject : public Object {
public:
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

namespace standin {

// Geometry that holds a mesh, optionally deforming over time. The evaluated
// copies at a time are owned by the base object (the last two are kept).
class MeshGeometry : public GeomObject {
public:
  Mesh mesh;
  Deformation deformation;

  Interval ObjectValidity(TimeValue t) override;
  int IsDeformable() override { return deformable_ ? 1 : 0; }
  int NumPoints() override { return mesh.getNumVerts(); }
  Point3 GetPoint(int i) override { return mesh.getVert(i); }
  Object* evaluateAt(TimeValue t) override;
  Box3 localBox(TimeValue t) override;

  void setDeformable(bool d) { deformable_ = d; }
  // Evaluated copies carry the validity of their time.
  void setValidity(const Interval& v) { validity_ = v; evaluated_ = true; }

protected:
  virtual std::unique_ptr<MeshGeometry> makeEvaluated() = 0;

private:
  bool deformable_ = true;
  bool evaluated_ = false;
  Interval validity_ = FOREVER;
  struct CacheEntry {
    TimeValue time = 0;
    std::unique_ptr<MeshGeometry> obj;
  };
  CacheEntry cache_[2];
  int nextSlot_ = 0;
};

}  // namespace standin

// The host's triangle-mesh object, Class_ID(9, 0).
class TriObject : public standin::MeshGeometry {
public:
  Class_ID ClassID() override { return TRIOBJ_CLASS_ID; }
  Mesh& GetMesh() { return mesh; }

protected:
  std::unique_ptr<MeshGeometry> makeEvaluated() override;
};

TriObject* CreateNewTriObject();

namespace standin {

// Geometry of any other class (editable poly, primitives, bones, ...): it
// converts to a new TriObject unless made unconvertible.
class MeshObject : public MeshGeometry {
public:
  explicit MeshObject(Class_ID cid = EPOLYOBJ_CLASS_ID) : classId_(cid) {}
  Class_ID ClassID() override { return classId_; }
  int CanConvertToType(Class_ID cid) override;
  Object* ConvertToType(TimeValue t, Class_ID cid) override;
  void setConvertible(bool c) { convertible_ = c; }

protected:
  std::unique_ptr<MeshGeometry> makeEvaluated() override;

private:
  Class_ID classId_;
  bool convertible_ = true;
};

// The target of a targeted camera or light: geometry class, no mesh.
class TargetObject : public GeomObject {
public:
  Class_ID ClassID() override { return TARGET_CLASS_ID; }
};

}  // namespace standin

class ShapeObject : public GeomObject {
public:
  SClass_ID SuperClassID() override { return SHAPE_CLASS_ID; }
  int IsShapeObject() override { return 1; }
  int CanConvertToType(Class_ID cid) override;
  Object* ConvertToType(TimeValue t, Class_ID cid) override;

  // Rendering thickness (diameter) of the shape's strands.
  virtual float GetThickness(TimeValue t, Interval& ivalid);
  void SetThickness(TimeValue, float t) { thickness_ = t; }
  virtual BOOL GetRenderable() { return renderable_ ? TRUE : FALSE; }
  virtual void SetRenderable(BOOL r) { renderable_ = r != 0; }
  virtual BOOL CanMakeBezier() { return canMakeBezier_ ? TRUE : FALSE; }
  virtual void MakeBezier(TimeValue t, BezierShape& shape);
  virtual int NumberOfCurves() { return bezier_.SplineCount(); }
  Box3 localBox(TimeValue t) override;

  // Stand-in: the splines the shape is made of.
  BezierShape& bezier() { return bezier_; }
  void setCanMakeBezier(bool b) { canMakeBezier_ = b; }

protected:
  BezierShape bezier_;
  float thickness_ = 1.0f;
  bool renderable_ = false;
  bool canMakeBezier_ = true;
};

// The host's editable spline, Class_ID(10, 0); its splines are `shape`.
class SplineShape : public ShapeObject {
public:
  SplineShape() = default;
  Class_ID ClassID() override { return SPLINESHAPE_CLASS_ID; }
  BezierShape& shape = bezier_;
};

namespace standin {
// A shape of another class (circle, line, text, ...), converting to a new SplineShape.
class ShapeOfClass : public ShapeObject {
public:
  explicit ShapeOfClass(Class_ID cid) : classId_(cid) {}
  Class_ID ClassID() override { return classId_; }

private:
  Class_ID classId_;
};
}  // namespace standin

// Light types of GenLight::Type.
constexpr int OMNI_LIGHT = 0;
constexpr int TSPOT_LIGHT = 1;
constexpr int DIR_LIGHT = 2;
constexpr int FSPOT_LIGHT = 3;
constexpr int TDIR_LIGHT = 4;

class LightObject : public Object {
public:
  SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
  virtual float GetIntensity(TimeValue t, Interval& valid);
  float GetIntensity(TimeValue t, Interval&& valid = Interval(0, 0)) { return GetIntensity(t, valid); }
  // Colour channels in 0..1.
  virtual Point3 GetRGBColor(TimeValue t, Interval& valid);
  Point3 GetRGBColor(TimeValue t, Interval&& valid = Interval(0, 0)) { return GetRGBColor(t, valid); }
  virtual void SetIntensity(TimeValue, float f) { intensity_ = f; }
  virtual void SetRGBColor(TimeValue, const Point3& c) { color_ = c; }
  virtual int GetUseLight() { return on_ ? 1 : 0; }
  virtual void SetUseLight(int on) { on_ = on != 0; }

protected:
  float intensity_ = 1.0f;
  Point3 color_ = Point3(1.0f, 1.0f, 1.0f);
  bool on_ = true;
};

class GenLight : public LightObject {
public:
  virtual int Type() { return type_; }
  virtual void SetType(int t) { type_ = t; }

protected:
  int type_ = OMNI_LIGHT;
};

namespace standin {
// Omni, spot and directional lights: class and type chosen at creation.
class StandardLight : public GenLight {
public:
  explicit StandardLight(Class_ID cid = OMNI_LIGHT_CLASS_ID, int type = OMNI_LIGHT) : classId_(cid) { type_ = type; }
  Class_ID ClassID() override { return classId_; }

private:
  Class_ID classId_;
};

// Sky light: parameter block 0 holds its map as parameter 2.
class SkyLight : public GenLight {
public:
  SkyLight();
  Class_ID ClassID() override { return SKY_LIGHT_CLASS_ID; }
  void setMap(Texmap* map);
};
}  // namespace standin

// Photometric light. Parameter block 3 holds the web file (parameter 0, text)
// and its rotations about x, y and z in degrees (parameters 1, 2, 3).
class LightscapeLight : public GenLight {
public:
  enum Types {
    TARGET_POINT_TYPE = 532,
    FREE_POINT_TYPE = 533,
    TARGET_LINEAR_TYPE = 534,
    FREE_LINEAR_TYPE = 535,
    TARGET_AREA_TYPE = 536,
    FREE_AREA_TYPE = 537,
    TARGET_DISC_TYPE = 538,
    FREE_DISC_TYPE = 539,
    TARGET_SPHERE_TYPE = 540,
    FREE_SPHERE_TYPE = 541,
    TARGET_CYLINDER_TYPE = 542,
    FREE_CYLINDER_TYPE = 543,
  };
  enum DistTypes { ISOTROPIC_DIST = 0, SPOTLIGHT_DIST = 1, DIFFUSE_DIST = 2, WEB_DIST = 3 };

  explicit LightscapeLight(int type = FREE_POINT_TYPE);
  Class_ID ClassID() override { return LIGHTSCAPE_LIGHT_CLASS; }

  virtual int GetDistribution() const { return distribution_; }
  virtual void SetDistribution(int d) { distribution_ = d; }
  // Intensity in candela.
  virtual float GetResultingIntensity(TimeValue t, Interval& valid) { return GetIntensity(t, valid); }
  float GetResultingIntensity(TimeValue t, Interval&& valid = Interval(0, 0)) { return GetResultingIntensity(t, valid); }
  virtual float GetKelvin(TimeValue t, Interval& valid);
  float GetKelvin(TimeValue t, Interval&& valid = Interval(0, 0)) { return GetKelvin(t, valid); }
  virtual void SetKelvin(TimeValue, float k) { kelvin_ = k; }
  virtual float GetRadius(TimeValue t, Interval& valid);
  float GetRadius(TimeValue t, Interval&& valid = Interval(0, 0)) { return GetRadius(t, valid); }
  virtual void SetRadius(TimeValue, float r) { radius_ = r; }
  // The emitter outline: with a null buffer only the count; otherwise copies up
  // to bufSize points and answers the count.
  virtual int GetShape(Point3* pts, int bufSize) const;
  void SetShape(const std::vector<Point3>& pts) { shape_ = pts; }
  // Stand-in: fills parameter block 3.
  void setWebFile(const MCHAR* file, float rotX = 0, float rotY = 0, float rotZ = 0);

private:
  int distribution_ = ISOTROPIC_DIST;
  float kelvin_ = 6500.0f;
  float radius_ = 0.0f;
  std::vector<Point3> shape_;
};

// What a camera answers at a time. The host requires `size` to be set to the
// size of the record by the caller.
struct CameraState {
  DWORD size = 0;
  BOOL isOrtho = FALSE;
  float fov = 0.0f;    // horizontal field of view, radians
  float tdist = 0.0f;  // target distance
  BOOL horzLine = FALSE;
  int manualClip = 0;
  float hither = 0.0f;  // near clipping distance
  float yon = 0.0f;     // far clipping distance
  float nearRange = 0.0f;
  float farRange = 0.0f;
};

class CameraObject : public Object {
public:
  SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
  virtual RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) = 0;
  RefResult EvalCameraState(TimeValue t, Interval&& valid, CameraState* cs) { return EvalCameraState(t, valid, cs); }
};

namespace standin {
// Free or target camera with a field of view and clipping; the field of view may be keyed.
class Camera : public CameraObject {
public:
  explicit Camera(Class_ID cid = SIMPLE_CAM_CLASS_ID) : classId_(cid) {}
  Class_ID ClassID() override { return classId_; }
  using CameraObject::EvalCameraState;
  // REF_FAIL when cs is null or its size is not set.
  RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) override;

  void setFov(float radians) { fov_ = radians; }
  void addFovKey(TimeValue t, float radians);
  void setClipping(bool manual, float hither, float yon) { manual_ = manual; hither_ = hither; yon_ = yon; }
  void setOrtho(bool o) { ortho_ = o; }
  // A free camera's target distance; a target camera's is the distance to its target.
  void setTargetDistance(float d) { tdist_ = d; }
  void setTargetNodes(INode* camera, INode* target) { cameraNode_ = camera; targetNode_ = target; }
  // A deleted node: without it the camera keeps its own target distance.
  void forgetNode(const INode* node) {
    if (node == cameraNode_ || node == targetNode_) cameraNode_ = targetNode_ = nullptr;
  }

private:
  Class_ID classId_;
  float fov_ = 0.7853982f;
  std::vector<std::pair<TimeValue, float>> fovKeys_;
  bool manual_ = false;
  float hither_ = 1.0f;
  float yon_ = 1000.0f;
  bool ortho_ = false;
  float tdist_ = 160.0f;
  INode* cameraNode_ = nullptr;
  INode* targetNode_ = nullptr;
};
}  // namespace standin

class HelperObject : public Object {
public:
  SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

namespace standin {
class Dummy : public HelperObject {
public:
  Class_ID ClassID() override { return DUMMY_CLASS_ID; }
};
}  // namespace standin
