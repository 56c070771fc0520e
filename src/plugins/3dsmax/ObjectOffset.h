// The object offset: the host draws a node's object through it, in the node's own
// space, before the node's matrix (which the node's "transform" statement writes).
// Meshes, deforming meshes, shapes and lights carry their points through it.
#pragma once

#include <max.h>

#include <array>

namespace orv {
class TriangleObject;
}

class ObjectOffset {
public:
  // The offset of node at t: its object's matrix relative to its own.
  ObjectOffset(INode* node, TimeValue t);
  explicit ObjectOffset(const Matrix3& offset);

  const Matrix3& matrix() const { return offset_; }
  // No offset: the object stands in the node's own frame.
  bool isIdentity() const { return identity_; }
  Point3 point(const Point3& p) const { return p * offset_; }
  // By the inverse transpose of the offset's 3x3 part, so that normals stay
  // perpendicular to the surface under scales that are not uniform. Unit length; +Z
  // where the normal or the offset leaves nothing to point with.
  Point3 normal(const Point3& n) const;
  // A mirroring offset turns the winding of triangles, which callers turn back.
  bool mirrors() const { return mirrors_; }
  // How much the offset stretches a size that has no direction (a curve's radius):
  // the cube root of its change of volume.
  float lengthScale() const;
  // The offset as the library's 16 row-major doubles.
  std::array<double, 16> toDoubles() const;
  // Carries a finished mesh through the offset: positions, normals and winding.
  void apply(orv::TriangleObject& object) const;

private:
  Matrix3 offset_;
  bool identity_ = true;
  Point3 cofactors_[3];
  bool mirrors_ = false;
};

// The matrix the host draws node's object with at t, for objects placed by a world
// matrix of their own (cameras): the node's, through the object offset when it has one.
Matrix3 objectMatrix(INode* node, TimeValue t, Interval* valid = nullptr);
