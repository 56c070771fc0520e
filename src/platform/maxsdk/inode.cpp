/*
 * Keeps the scene's node tree and works out where a node stands at a given time. GetNodeTM
 * combines the node's sampled position, rotation and scale with its parent's matrix, turns the
 * result towards a target if there is one, and caches it for one time. The cache depends on a
 * counter shared by all nodes, so code that changes links or transform tracks calls
 * transformsChanged afterwards. Object offset and lifetime are applied outside that cache.
 */
#include "inode.h"

#include "layers.h"
#include "track.h"

#include <algorithm>

std::atomic<std::uint64_t> INode::transformEpoch_{0};

INode::~INode() = default;

INode* INode::GetChildNode(int i) const {
  return i >= 0 && i < NumberOfChildren() ? children_[static_cast<std::size_t>(i)] : nullptr;
}

// Leaves the old parent first, so a node is never listed under two parents. Refuses only null and
// the node itself; AttachChild makes the wider check for ancestors.
void INode::linkChild(INode* child) {
  if (!child || child == this) return;
  if (child->parent_) child->parent_->unlinkChild(child);
  child->parent_ = this;
  children_.push_back(child);
  transformsChanged();
}

void INode::unlinkChild(INode* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  children_.erase(it);
  child->parent_ = nullptr;
  transformsChanged();
}

// The walk starts at this node, so attaching a node to itself is refused as well. A null child
// passes the walk and is turned away by linkChild.
void INode::AttachChild(INode* child, int) {
  // A node cannot become a child of its own subtree.
  for (INode* p = this; p; p = p->parent_)
    if (p == child) return;
  linkChild(child);
}

void INode::Detach(TimeValue, int) {
  if (!parent_) return;
  // The top is found before relinking, because linkChild clears the old parent link. A node
  // already directly under the root moves to the end of its children.
  INode* root = parent_;
  while (root->parent_) root = root->parent_;
  root->linkChild(this);
}

int INode::IsNodeHidden(BOOL) const { return hidden_ || (layer_ && !layer_->getOn()) ? 1 : 0; }

Matrix3 INode::localTM(TimeValue t, Interval& valid) const {
  Point3 s = standin::sampleKeys(scale_.keys, scale_.value, t, valid,
                                 [](const Point3& a, const Point3& b, float u) { return a + (b - a) * u; });
  Quat q = standin::sampleKeys(rotation_.keys, rotation_.value, t, valid,
                               [](const Quat& a, const Quat& b, float u) { return Slerp(a, b, u); });
  Point3 p = standin::sampleKeys(position_.keys, position_.value, t, valid,
                                 [](const Point3& a, const Point3& b, float u) { return a + (b - a) * u; });
  Matrix3 r;
  q.MakeMatrix(r);
  // Points are row vectors, so scale applies first, then rotation, then position. With scale 2, no
  // rotation and position (10, 0, 0), the point (1, 0, 0) lands on (12, 0, 0).
  Matrix3 m = ScaleMatrix(s) * r;
  m.SetTrans(p);
  return m;
}

namespace {

// m with its axes turned so that -Z points from m's position to target and +Y lies in
// the vertical plane through that line, on the side of the world's +Z; each axis keeps
// its length. Looking straight up or down, +Y leans towards the world's +Y instead.
Matrix3 lookingAt(const Matrix3& m, const Point3& target) {
  const Point3 position = m.GetTrans();
  const Point3 away = position - target;
  // With both points in the same place there is no direction to normalise, so the matrix stays as
  // it is.
  if (away.Length() == 0.0f) return m;
  const Point3 z = away.Normalize();
  Point3 x = CrossProd(Point3(0.0f, 0.0f, 1.0f), z);
  // The cross product shrinks to nothing as the line of sight nears the vertical, so another
  // reference axis has to supply x.
  if (x.Length() < 1e-6f) x = CrossProd(Point3(0.0f, 1.0f, 0.0f), z);
  x = x.Normalize();
  const Point3 y = CrossProd(z, x);
  return Matrix3(x * m.GetRow(0).Length(), y * m.GetRow(1).Length(), z * m.GetRow(2).Length(), position);
}

}  // namespace

// Narrows the caller's interval rather than setting it, so the caller must initialise it, for
// example to FOREVER. A node without a parent gives the identity whatever its own tracks hold.
Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
  // The root stands at the origin for ever.
  if (!parent_) return Matrix3();
  const std::uint64_t epoch = transformEpoch_.load(std::memory_order_relaxed);
  if (!cachedTM_.set || cachedTM_.time != t || cachedTM_.epoch != epoch) {
    Interval v = FOREVER;
    // The same interval passes through the local sampling, the parent and the target, so the
    // cached validity takes account of all of them.
    Matrix3 m = localTM(t, v) * parent_->GetNodeTM(t, &v);
    // A target that is a descendant of the node would make its matrix depend on itself.
    bool targetBelow = false;
    for (INode* p = target_; p && !targetBelow; p = p->parent_) targetBelow = p == this;
    if (target_ && !targetBelow) m = lookingAt(m, target_->GetNodeTM(t, &v).GetTrans());
    cachedTM_ = {true, t, epoch, m, v};
  }
  if (valid) *valid &= cachedTM_.valid;
  return cachedTM_.tm;
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) { return objectOffset_ * GetNodeTM(t, valid); }

Matrix3 INode::GetParentTM(TimeValue t) { return parent_ ? parent_->GetNodeTM(t) : Matrix3(); }

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
  // Inverts the product in GetNodeTM: with an unrotated, unscaled parent at (10, 0, 0), a wanted
  // position of (15, 0, 0) gives a local one of (5, 0, 0). The assignments below also empty the
  // key lists, so the new placement replaces any animation, not just the pose at t.
  Matrix3 local = tm * Inverse(GetParentTM(t));
  Point3 s(local.GetRow(0).Length(), local.GetRow(1).Length(), local.GetRow(2).Length());
  position_ = {local.GetTrans(), {}};
  rotation_ = {Quat(local), {}};
  scale_ = {s, {}};
  transformsChanged();
}

// The returned reference is to a member that the next call overwrites. Its obj is null when the
// node has no object or the time lies outside the lifetime.
const ObjectState& INode::EvalWorldState(TimeValue time, BOOL) {
  os_.obj = object_ && alive_.InInterval(time) ? object_->evaluateAt(time) : nullptr;
  return os_;
}

// Changes the track's plain value and leaves its keys in place, as do setRotation and setScale.
INode& INode::setPosition(const Point3& p) {
  position_.value = p;
  transformsChanged();
  return *this;
}

INode& INode::setRotation(const Quat& q) {
  rotation_.value = q;
  transformsChanged();
  return *this;
}

INode& INode::setScale(const Point3& s) {
  scale_.value = s;
  transformsChanged();
  return *this;
}

INode& INode::addPositionKey(TimeValue t, const Point3& p) {
  standin::insertKey(position_.keys, t, p);
  transformsChanged();
  return *this;
}

INode& INode::addRotationKey(TimeValue t, const Quat& q) {
  standin::insertKey(rotation_.keys, t, q);
  transformsChanged();
  return *this;
}

INode& INode::addScaleKey(TimeValue t, const Point3& s) {
  standin::insertKey(scale_.keys, t, s);
  transformsChanged();
  return *this;
}

// Needs no transformsChanged, since GetObjectTM multiplies the offset in after the cached node
// matrix is fetched.
INode& INode::setObjectOffset(const Matrix3& m) {
  objectOffset_ = m;
  return *this;
}

INode& INode::setObjectLifetime(const Interval& alive) {
  alive_ = alive;
  if (object_) object_->setLifetime(alive);
  return *this;
}

INode& INode::setHairAndFur(const standin::HairAndFur& hair) {
  hair_ = std::make_unique<standin::HairAndFur>(hair);
  return *this;
}

// Looks at this node's own tracks only; a node without keys can still move through an animated
// parent or target.
bool INode::hasTransformKeys() const {
  return !position_.keys.empty() || !rotation_.keys.empty() || !scale_.keys.empty();
}
