// Scene nodes: name, hierarchy, visibility, wire colour, material, layer, and
// the node and object transforms at a time with their validity.
#pragma once

#include "object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Mtl;
class ILayerProperties;

namespace standin {

// Keyed values of one transform part; linear (positions, scales) or spherical
// (rotations) interpolation between keys, constant before the first and after
// the last key.
template <class V>
struct Track {
  V value{};                                 // used when there are no keys
  std::vector<std::pair<TimeValue, V>> keys;  // sorted by time
};

// Hair and Fur modifier on a geometry node: its material values and the strands
// (each a list of points in the object's space) that converting it yields.
struct HairAndFur {
  float rootThickness = 1.0f;
  float tipThickness = 1.0f;
  Color rootColor = Color(0.8f, 0.8f, 0.8f);
  Color tipColor = Color(0.8f, 0.8f, 0.8f);
  float hueVariation = 10.0f;
  float valueVariation = 50.0f;
  std::vector<std::vector<Point3>> strands;
};

}  // namespace standin

class INode : public ReferenceTarget {
public:
  ~INode() override;
  SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(BASENODE_CLASS_ID, 0); }

  const MCHAR* GetName() const { return name_.c_str(); }
  void SetName(const MCHAR* name) { name_ = name ? name : L""; }
  int NumberOfChildren() const { return static_cast<int>(children_.size()); }
  // Null outside 0..NumberOfChildren()-1.
  INode* GetChildNode(int i) const;
  INode* GetParentNode() const { return parent_; }
  int IsRootNode() const { return parent_ == nullptr ? 1 : 0; }
  // Moves child (with its subtree) under this node, keeping its local transform;
  // a node cannot become a child of its own subtree.
  void AttachChild(INode* child, int keepPos = 1);
  void Detach(TimeValue t, int keepPos = 1);

  // Hidden nodes; a node of a layer that is off counts as hidden too.
  int IsNodeHidden(BOOL forRenderer = FALSE) const;
  void Hide(BOOL onOff) { hidden_ = onOff != 0; }
  int IsHidden(DWORD = 0, BOOL forRenderer = FALSE) const { return IsNodeHidden(forRenderer); }
  // Colour word: red in the lowest byte, then green, then blue.
  DWORD GetWireColor() const { return wireColor_; }
  void SetWireColor(DWORD c) { wireColor_ = c; }
  Mtl* GetMtl() const { return mtl_; }
  void SetMtl(Mtl* m) { mtl_ = m; }
  ILayerProperties* GetLayer() const { return layer_; }

  // The node's world transform; valid, when given, is narrowed to the times over
  // which it stays the same.
  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
  // Object offset, then the node transform.
  Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr);
  Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
  Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
  Matrix3 GetParentTM(TimeValue t);
  // Sets the world transform at t as a static local transform (keys are dropped).
  void SetNodeTM(TimeValue t, const Matrix3& tm);

  // The node whose position a target camera looks at; null for free nodes.
  INode* GetTarget() const { return target_; }
  // Stand-in: turns the node towards target (its -Z axis at the target, its +Y as near
  // the world's +Z as that allows), as the host's look-at controller does.
  void setTarget(INode* target) {
    target_ = target != this ? target : nullptr;
    transformsChanged();
  }

  Object* GetObjectRef() const { return object_; }
  void SetObjectRef(Object* o) {
    object_ = o;
    if (object_) object_->setLifetime(alive_);
  }
  // The object the pipeline yields at t; empty while the node has no object then.
  const ObjectState& EvalWorldState(TimeValue time, BOOL evalHidden = TRUE);

  // Stand-in: scene building. Local transform = scale, then rotation, then
  // position, relative to the parent.
  INode& setPosition(const Point3& p);
  INode& setRotation(const Quat& q);
  INode& setScale(const Point3& s);
  INode& addPositionKey(TimeValue t, const Point3& p);
  INode& addRotationKey(TimeValue t, const Quat& q);
  INode& addScaleKey(TimeValue t, const Point3& s);
  // Object offset: applied before the node transform.
  INode& setObjectOffset(const Matrix3& m);
  // Times at which the node has its object; outside it EvalWorldState holds none, and
  // the object's validity ends where it appears or vanishes.
  INode& setObjectLifetime(const Interval& alive);
  INode& setHairAndFur(const standin::HairAndFur& hair);
  const standin::HairAndFur* hairAndFur() const { return hair_.get(); }
  void setLayer(ILayerProperties* layer) { layer_ = layer; }
  bool hasTransformKeys() const;

  // Hierarchy links, kept by the scene.
  void linkChild(INode* child);
  void unlinkChild(INode* child);

private:
  Matrix3 localTM(TimeValue t, Interval& valid) const;
  // Every change of a transform or of the hierarchy, in any scene, drops every cached
  // world matrix; a node's matrix depends on all of its ancestors.
  static void transformsChanged() { transformEpoch_.fetch_add(1, std::memory_order_relaxed); }

  // The world matrix as last computed, as the host caches it: asking again at the same
  // time costs nothing, so a deep hierarchy is not walked to the root on every call.
  struct CachedTM {
    bool set = false;
    TimeValue time = 0;
    std::uint64_t epoch = 0;
    Matrix3 tm;
    Interval valid;
  };
  static std::atomic<std::uint64_t> transformEpoch_;
  CachedTM cachedTM_;

  std::wstring name_;
  INode* parent_ = nullptr;
  INode* target_ = nullptr;
  std::vector<INode*> children_;
  bool hidden_ = false;
  DWORD wireColor_ = 0x00808080;
  Mtl* mtl_ = nullptr;
  ILayerProperties* layer_ = nullptr;
  Object* object_ = nullptr;
  standin::Track<Point3> position_;
  standin::Track<Quat> rotation_;
  standin::Track<Point3> scale_{Point3(1.0f, 1.0f, 1.0f), {}};
  Matrix3 objectOffset_;
  Interval alive_ = FOREVER;
  std::unique_ptr<standin::HairAndFur> hair_;
  ObjectState os_;
};
