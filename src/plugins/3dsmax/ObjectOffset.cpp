// The object offset and what it does to points, normals, sizes and finished meshes.
#include "ObjectOffset.h"

#include "MaxToVXP.h"
#include "VertexNormal.h"

#include <LightGeometry.h>

#include <algorithm>
#include <cmath>

namespace {

bool sameMatrix(const Matrix3& a, const Matrix3& b) {
  for (int r = 0; r < 4; ++r)
    if (!(a.GetRow(r) == b.GetRow(r))) return false;
  return true;
}

}  // namespace

// Exactly the identity when the object's matrix is the node's: the product with the
// inverse would round the points of every object under a turned node.
ObjectOffset::ObjectOffset(INode* node, TimeValue t)
    : ObjectOffset([&] {
        const Matrix3 nodeTM = node->GetNodeTM(t);
        const Matrix3 objectTM = node->GetObjectTM(t);
        return sameMatrix(objectTM, nodeTM) ? Matrix3(TRUE) : objectTM * Inverse(nodeTM);
      }()) {}

ObjectOffset::ObjectOffset(const Matrix3& offset) : offset_(offset) {
  identity_ = sameMatrix(offset, Matrix3(TRUE));
  // Rows scaled by the same power of two first: the products cannot overflow.
  Point3 r[3] = {offset.GetRow(0), offset.GetRow(1), offset.GetRow(2)};
  float largest = 0.0f;
  for (const Point3& row : r) largest = std::max({largest, std::fabs(row.x), std::fabs(row.y), std::fabs(row.z)});
  if (largest > 0.0f && std::isfinite(largest)) {
    int exponent = 0;
    std::frexp(largest, &exponent);
    for (Point3& row : r) row *= std::ldexp(1.0f, -exponent);
  }
  const float det = DotProd(r[0], CrossProd(r[1], r[2]));
  mirrors_ = det < 0.0f;
  const float sign = mirrors_ ? -1.0f : 1.0f;
  cofactors_[0] = CrossProd(r[1], r[2]) * sign;
  cofactors_[1] = CrossProd(r[2], r[0]) * sign;
  cofactors_[2] = CrossProd(r[0], r[1]) * sign;
}

Point3 ObjectOffset::normal(const Point3& n) const {
  const Point3 t = normalizedOrZero(cofactors_[0] * n.x + cofactors_[1] * n.y + cofactors_[2] * n.z);
  return t == Point3(0.0f, 0.0f, 0.0f) ? Point3(0.0f, 0.0f, 1.0f) : t;
}

float ObjectOffset::lengthScale() const {
  if (identity_) return 1.0f;
  // In double: the rows' products may leave the float range.
  const Point3 a = offset_.GetRow(0), b = offset_.GetRow(1), c = offset_.GetRow(2);
  const double det = static_cast<double>(a.x) * (static_cast<double>(b.y) * c.z - static_cast<double>(b.z) * c.y) -
                     static_cast<double>(a.y) * (static_cast<double>(b.x) * c.z - static_cast<double>(b.z) * c.x) +
                     static_cast<double>(a.z) * (static_cast<double>(b.x) * c.y - static_cast<double>(b.y) * c.x);
  return static_cast<float>(std::cbrt(std::fabs(det)));
}

std::array<double, 16> ObjectOffset::toDoubles() const { return toDoubleMatrix(offset_); }

void ObjectOffset::apply(orv::TriangleObject& object) const {
  if (identity_) return;
  // Each list holds x, y, z per vertex.
  auto carry = [](std::vector<float>& values, auto through) {
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
      const Point3 p = through(Point3(values[i], values[i + 1], values[i + 2]));
      values[i] = p.x;
      values[i + 1] = p.y;
      values[i + 2] = p.z;
    }
  };
  carry(object.vertices(), [this](const Point3& p) { return point(p); });
  carry(object.normals(), [this](const Point3& n) { return normal(n); });
  if (mirrors_) {
    std::vector<std::uint32_t>& triangles = object.triangles();
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) std::swap(triangles[i + 1], triangles[i + 2]);
  }
}

Matrix3 objectMatrix(INode* node, TimeValue t, Interval* valid) {
  const Matrix3 nodeTM = node->GetNodeTM(t, valid);
  const Matrix3 objectTM = node->GetObjectTM(t, valid);
  // The node's own when they agree, so that no rounding of the product creeps in.
  return sameMatrix(objectTM, nodeTM) ? nodeTM : objectTM;
}
