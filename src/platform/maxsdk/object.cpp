/*
 * Evaluates scene objects at a time and works out how long each geometry result holds. findSpan
 * picks one or two mesh keys, Deformation::evaluate builds the mesh from them, and
 * MeshGeometry::evaluateAt caches it in a copy whose validity is cut to the object's lifetime.
 * Conversion to another class runs the same evaluation into a new object instead. Shapes and
 * lights answer from stored values, while a camera can also sample keys and measure the distance
 * between its nodes.
 */
#include "object.h"

#include "imtl.h"
#include "inode.h"
#include "track.h"

namespace standin {

namespace {
// Blending pairs vertices by index, so the counts and every face's indices must agree. Smoothing
// groups, materials and map channels are not compared.
bool sameLayout(const Mesh& a, const Mesh& b) {
  if (a.getNumVerts() != b.getNumVerts() || a.getNumFaces() != b.getNumFaces()) return false;
  for (int f = 0; f < a.getNumFaces(); ++f)
    for (int c = 0; c < 3; ++c)
      if (a.getFace(f).v[c] != b.getFace(f).v[c]) return false;
  return true;
}

// Which keys hold at t, and over which interval the result stays the same.
struct KeySpan {
  std::size_t from = 0;
  std::size_t to = 0;  // == from when one key holds
  // Share of the way from key `from` to key `to`; 0 when one key holds.
  float u = 0.0f;
  Interval valid = FOREVER;
};

KeySpan findSpan(const std::vector<MeshKey>& keys, TimeValue t) {
  KeySpan s;
  // With no key or one, the defaults stand: index 0, valid forever. Callers must check for an
  // empty list before using the index.
  if (keys.size() <= 1) return s;
  if (t <= keys.front().time) {
    s.valid = Interval(TIME_NegInfinity, keys.front().time);
    return s;
  }
  if (t >= keys.back().time) {
    s.from = s.to = keys.size() - 1;
    s.valid = Interval(keys.back().time, TIME_PosInfinity);
    return s;
  }
  // The tests above leave t strictly between the first and last key, so k + 1 stays in range. With
  // keys at 0, 100 and 200, t = 150 stops at k = 1. The keys must be sorted.
  std::size_t k = 0;
  while (keys[k + 1].time <= t) ++k;
  s.from = s.to = k;
  if (t == keys[k].time) {
    s.valid = Interval(t, t);
  } else if (sameLayout(keys[k].mesh, keys[k + 1].mesh)) {
    s.to = k + 1;
    // The next key is later than t even when keys share a time, so the divisor is above zero. Keys
    // at 0 and 100 with t = 25 give 0.25.
    s.u = static_cast<float>(t - keys[k].time) / static_cast<float>(keys[k + 1].time - keys[k].time);
    s.valid = Interval(t, t);
  } else {
    // A change of layout cannot be blended: the earlier key holds until the next.
    s.valid = Interval(keys[k].time, keys[k + 1].time - 1);
  }
  return s;
}
}  // namespace

// Gives the interval evaluate() would return, without building a mesh.
Interval Deformation::validity(TimeValue t) const {
  if (perFrame) return Interval(t, t);
  return findSpan(keys, t).valid;
}

Interval Deformation::evaluate(const Mesh& base, TimeValue t, Mesh& out) const {
  Interval valid = FOREVER;
  if (keys.empty()) {
    out = base;
  } else {
    KeySpan s = findSpan(keys, t);
    // Everything but the positions, such as map channels and normals, comes from the earlier key
    // and is not blended.
    out = keys[s.from].mesh;
    if (s.to != s.from) {
      const Mesh& b = keys[s.to].mesh;
      for (int i = 0; i < out.getNumVerts(); ++i)
        out.setVert(i, out.getVert(i) + (b.getVert(i) - out.getVert(i)) * s.u);
    }
    valid = s.valid;
  }
  // The function sees the keyed result and may change it differently at each time, so the result
  // counts for t alone.
  if (perFrame) {
    perFrame(t, out);
    valid = Interval(t, t);
  }
  return valid;
}

Interval MeshGeometry::ObjectValidity(TimeValue t) {
  // An evaluated copy is fixed and reports its stored interval whatever t is.
  if (evaluated_) return validity_;
  return withinLifetime(deformation.empty() ? FOREVER : deformation.validity(t), t);
}

Object* MeshGeometry::evaluateAt(TimeValue t) {
  if (evaluated_ || deformation.empty()) return this;
  // The match is by interval, not by exact time, so a mesh held between two keys serves that whole
  // span.
  for (CacheEntry& e : cache_)
    if (e.obj && e.obj->validity_.InInterval(t))
      return e.obj.get();
  std::unique_ptr<MeshGeometry> copy = makeEvaluated();
  // The copy receives the finished mesh but no deformation. setValidity also marks it as
  // evaluated, so evaluating it again returns the copy itself.
  copy->setValidity(withinLifetime(deformation.evaluate(mesh, t, copy->mesh), t));
  copy->deformable_ = deformable_;
  copy->setOwner(owner());
  copy->pin();
  CacheEntry& slot = cache_[nextSlot_];
  // The slots alternate: misses at times 0, 10 and 20 fill slots 0, 1 and 0, and the third
  // destroys the first copy. A returned pointer thus outlives one further miss, not two.
  nextSlot_ = 1 - nextSlot_;
  slot.time = t;
  slot.obj = std::move(copy);
  return slot.obj.get();
}

Box3 MeshGeometry::localBox(TimeValue t) {
  if (evaluated_ || deformation.empty()) return mesh.getBoundingBox();
  // A local mesh is used so that asking for a box does not push out a cached copy that a caller
  // may still hold.
  Mesh m;
  deformation.evaluate(mesh, t, m);
  return m.getBoundingBox();
}

Object* MeshObject::ConvertToType(TimeValue t, Class_ID cid) {
  // Comes before the convertible test, so an unconvertible object still answers for its own class.
  if (cid == ClassID()) return this;
  if (cid != TRIOBJ_CLASS_ID || !convertible_) return nullptr;
  auto* tri = new TriObject();
  tri->markTemporary();
  if (deformation.empty()) tri->mesh = mesh;
  else deformation.evaluate(mesh, t, tri->mesh);
  // The new object holds the mesh of time t only, so it must carry this object's interval for t.
  tri->setValidity(ObjectValidity(t));
  tri->setDeformable(IsDeformable() != 0);
  return tri;
}

int MeshObject::CanConvertToType(Class_ID cid) {
  return cid == ClassID() || (convertible_ && cid == TRIOBJ_CLASS_ID) ? 1 : 0;
}

// Class and convertibility are passed on so that the evaluated copy converts just as its base
// does; evaluateAt fills in the mesh.
std::unique_ptr<MeshGeometry> MeshObject::makeEvaluated() {
  auto m = std::make_unique<MeshObject>(classId_);
  m->convertible_ = convertible_;
  return m;
}

void SkyLight::setMap(Texmap* map) {
  if (IParamBlock2* b = GetParamBlock(0)) b->SetValue(2, 0, map);
}

// The parameter numbers matter: setMap writes to number 2 of block 0.
SkyLight::SkyLight() {
  IParamBlock2* b = addParamBlock(0);
  b->addFloat(0, L"multiplier", 1.0f);
  b->addColor(1, L"sky_color", Color(0.0f, 0.0f, 0.0f));
  b->addTexmap(2, L"sky_color_map", nullptr);
}

void Camera::addFovKey(TimeValue t, float radians) { insertKey(fovKeys_, t, radians); }

RefResult Camera::EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) {
  // The size must match exactly; on failure neither cs nor valid is touched.
  if (!cs || cs->size != sizeof(CameraState)) return REF_FAIL;
  cs->isOrtho = ortho_ ? TRUE : FALSE;
  cs->fov = sampleKeys(fovKeys_, fov_, t, valid, [](float a, float b, float u) { return a + (b - a) * u; });
  // Both nodes are needed for a measured distance: origins at (0,0,0) and (3,4,0) give 5.
  // Otherwise the stored distance is used.
  cs->tdist = cameraNode_ && targetNode_
                  ? (targetNode_->GetNodeTM(t, &valid).GetTrans() - cameraNode_->GetNodeTM(t, &valid).GetTrans()).Length()
                  : tdist_;
  cs->horzLine = FALSE;
  cs->manualClip = manual_ ? 1 : 0;
  cs->hither = hither_;
  cs->yon = yon_;
  cs->nearRange = 0.0f;
  cs->farRange = 1000.0f;
  return REF_SUCCEED;
}

}  // namespace standin

Object* Object::ConvertToType(TimeValue, Class_ID cid) { return cid == ClassID() ? this : nullptr; }

// For a lifetime of 100..200, t = 50 gives everything up to 99, t = 250 everything from 201, and t
// = 150 the part of valid inside 100..200. An infinite or empty lifetime cuts nothing.
Interval Object::withinLifetime(const Interval& valid, TimeValue t) const {
  if (lifetime_.IsInfinite() || lifetime_.Empty()) return valid;
  if (t < lifetime_.Start()) return Interval(TIME_NegInfinity, lifetime_.Start() - 1);
  if (t > lifetime_.End()) return Interval(lifetime_.End() + 1, TIME_PosInfinity);
  return valid & lifetime_;
}

void Object::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box) {
  box = localBox(t);
  if (inode) box = box * inode->GetObjectTM(t);
}

void Object::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) { box = localBox(t); }

void Object::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL) {
  box = localBox(t);
  if (tm) box = box * *tm;
}

const MCHAR* Object::GetObjectName(bool) { return objectName_.c_str(); }

std::unique_ptr<standin::MeshGeometry> TriObject::makeEvaluated() { return std::make_unique<TriObject>(); }

TriObject* CreateNewTriObject() {
  auto* tri = new TriObject();
  tri->markTemporary();
  return tri;
}

int ShapeObject::CanConvertToType(Class_ID cid) {
  return cid == ClassID() || cid == SPLINESHAPE_CLASS_ID ? 1 : 0;
}

Object* ShapeObject::ConvertToType(TimeValue, Class_ID cid) {
  if (cid == ClassID()) return this;
  if (cid != SPLINESHAPE_CLASS_ID) return nullptr;
  auto* s = new SplineShape();
  s->markTemporary();
  // Splines, thickness and both flags are taken over; the object name and lifetime are not.
  s->bezier_ = bezier_;
  s->thickness_ = thickness_;
  s->renderable_ = renderable_;
  s->canMakeBezier_ = canMakeBezier_;
  return s;
}

float ShapeObject::GetThickness(TimeValue, Interval&) { return thickness_; }

void ShapeObject::MakeBezier(TimeValue, BezierShape& shape) {
  if (canMakeBezier_) shape = bezier_;
  else shape.NewShape();
}

Box3 ShapeObject::localBox(TimeValue) { return bezier_.BuildBoundingBox(); }

float LightObject::GetIntensity(TimeValue, Interval&) { return intensity_; }
Point3 LightObject::GetRGBColor(TimeValue, Interval&) { return color_; }

LightscapeLight::LightscapeLight(int type) {
  type_ = type;
  intensity_ = 1500.0f;
}

float LightscapeLight::GetKelvin(TimeValue, Interval&) { return kelvin_; }
float LightscapeLight::GetRadius(TimeValue, Interval&) { return radius_; }

// The full count is returned even if the buffer is smaller: 4 points with bufSize 2 copy 2 and
// return 4, so a caller can tell that more exist.
int LightscapeLight::GetShape(Point3* pts, int bufSize) const {
  int n = static_cast<int>(shape_.size());
  if (pts)
    for (int i = 0; i < n && i < bufSize; ++i) pts[i] = shape_[static_cast<std::size_t>(i)];
  return n;
}

// Block 3 is created on the first call and reused later. The call also switches the light to the
// web distribution.
void LightscapeLight::setWebFile(const MCHAR* file, float rotX, float rotY, float rotZ) {
  IParamBlock2* b = GetParamBlock(3);
  if (!b) b = addParamBlock(3);
  b->addString(0, L"webFileName", file);
  b->addFloat(1, L"xRotation", rotX);
  b->addFloat(2, L"yRotation", rotY);
  b->addFloat(3, L"zRotation", rotZ);
  SetDistribution(WEB_DIST);
}
