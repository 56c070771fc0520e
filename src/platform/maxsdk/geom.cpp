/*
 * Carries out the geometry that points, quaternions, matrices and boxes share. Nearly everything
 * passes through two matrix steps: VectorTransform applies the first three rows, and
 * PointTransform adds the fourth. The matrix product is built from both, and the rotate, scale and
 * invert methods assign a new product or inverse to themselves. Quaternions are converted to and
 * from the same row layout, so a turn gives the same rows whether it is built as a quaternion or
 * by the Rotate functions. Boxes grow point by point from an inverted start, and transforming one
 * regrows it from its moved corners.
 */
#include "geom.h"

#include <algorithm>
#include <cfloat>

DWORD Color::toRGB() const {
  auto channel = [](float v) {
    // Adding 0.5 before the truncating cast rounds to the nearest step: 0.5 becomes 127.5 + 0.5 =
    // 128. Clamping first keeps each channel within its own byte, so the shifts below cannot spill
    // into a neighbour.
    float c = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
    return static_cast<DWORD>(c);
  };
  return channel(r) | (channel(g) << 8) | (channel(b) << 16);
}

Quat Quat::Normalize() const {
  float l = std::sqrt(x * x + y * y + z * z + w * w);
  // A zero quaternion has no direction to scale, so the identity is returned instead of dividing
  // by zero.
  if (l == 0.0f) return Quat();
  return {x / l, y / l, z / l, w / l};
}

// The half angle is what makes the quaternion turn by the full angle: 90 degrees about Z gives (0,
// 0, 0.707, 0.707), and MakeMatrix turns that into a first row of (0, 1, 0), as RotateZMatrix
// does. The axis may have any length other than zero.
Quat QFromAngAxis(float angle, const Point3& axis) {
  Point3 a = axis.Normalize();
  float s = std::sin(angle / 2.0f);
  return Quat(a.x * s, a.y * s, a.z * s, std::cos(angle / 2.0f));
}

Quat Slerp(const Quat& a, const Quat& b0, float t) {
  Quat b = b0;
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation, so flipping b when the dot product is negative picks the
  // shorter arc.
  if (d < 0.0f) { b = Quat(-b.x, -b.y, -b.z, -b.w); d = -d; }
  float ka, kb;
  // Near-equal inputs make sin(theta) almost zero, so the weights become linear and the final
  // Normalize restores unit length. This branch also catches a dot product rounded slightly above
  // 1, for which acos would give NaN.
  if (d > 0.9995f) {
    ka = 1.0f - t;
    kb = t;
  } else {
    // Halfway from the identity to 90 degrees about Z, theta is 45 degrees and both weights are
    // 0.541, giving z = 0.383 and w = 0.924, a 45 degree turn. Both inputs are expected to be unit
    // length.
    float theta = std::acos(d);
    float s = std::sin(theta);
    ka = std::sin((1.0f - t) * theta) / s;
    kb = std::sin(t * theta) / s;
  }
  return Quat(ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w).Normalize();
}

// Row-vector form: p * M rotates p by the quaternion.
void Quat::MakeMatrix(Matrix3& m) const {
  // The products below describe a pure rotation only for a unit quaternion, so a normalised copy
  // is used and this object stays as it is.
  Quat q = Normalize();
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  m.SetRow(0, Point3(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)));
  m.SetRow(1, Point3(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)));
  m.SetRow(2, Point3(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)));
  m.SetRow(3, Point3(0.0f, 0.0f, 0.0f));
}

Quat::Quat(const Matrix3& m0) {
  Matrix3 m = m0;
  // Row lengths would distort the trace and the differences below, so scale is removed from a copy
  // first. The translation row plays no part.
  m.NoScale();
  float m00 = m[0].x, m01 = m[0].y, m02 = m[0].z;
  float m10 = m[1].x, m11 = m[1].y, m12 = m[1].z;
  float m20 = m[2].x, m21 = m[2].y, m22 = m[2].z;
  float tr = m00 + m11 + m22;
  // Each branch takes the square root for a component that is large enough to divide by; s is four
  // times that component. A 180 degree turn about X has trace -1 and m00 = 1, so the second branch
  // gives s = 4, x = 1 and w = 0, where the first would divide by zero.
  if (tr > 0.0f) {
    float s = std::sqrt(tr + 1.0f) * 2.0f;
    w = 0.25f * s;
    x = (m12 - m21) / s;
    y = (m20 - m02) / s;
    z = (m01 - m10) / s;
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    w = (m12 - m21) / s;
    x = 0.25f * s;
    y = (m01 + m10) / s;
    z = (m02 + m20) / s;
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    w = (m20 - m02) / s;
    x = (m01 + m10) / s;
    y = 0.25f * s;
    z = (m12 + m21) / s;
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    w = (m01 - m10) / s;
    x = (m02 + m20) / s;
    y = (m12 + m21) / s;
    z = 0.25f * s;
  }
  *this = Normalize();
}

Matrix3& Matrix3::IdentityMatrix() {
  m_[0] = Point3(1.0f, 0.0f, 0.0f);
  m_[1] = Point3(0.0f, 1.0f, 0.0f);
  m_[2] = Point3(0.0f, 0.0f, 1.0f);
  m_[3] = Point3(0.0f, 0.0f, 0.0f);
  return *this;
}

Matrix3& Matrix3::Zero() {
  for (auto& r : m_) r = Point3(0.0f, 0.0f, 0.0f);
  return *this;
}

// The comparison is exact, so a matrix that rounding has left slightly off the identity answers
// false; Equals takes a tolerance.
bool Matrix3::IsIdentity() const { return *this == Matrix3(); }

void Matrix3::NoScale() {
  // Only the three linear rows are normalised. The translation stays, and so does any skew between
  // rows; a zero row stays zero.
  for (int i = 0; i < 3; ++i) m_[i] = m_[i].Normalize();
}

// The product also carries the fourth row through the rotation, so an existing translation swings
// around the origin rather than staying put.
void Matrix3::RotateX(float angle) { *this = *this * RotateXMatrix(angle); }
void Matrix3::RotateY(float angle) { *this = *this * RotateYMatrix(angle); }
void Matrix3::RotateZ(float angle) { *this = *this * RotateZMatrix(angle); }

void Matrix3::Scale(const Point3& s, bool trans) {
  // The product scales the translation row too, so it is saved first and put back unless the
  // caller asked for it to be scaled.
  Point3 t = m_[3];
  *this = *this * ScaleMatrix(s);
  if (!trans) m_[3] = t;
}

// Moving p through the linear rows makes the shift count in this matrix's own axes. With a uniform
// scale of 2, pre-translating by (1, 0, 0) adds (2, 0, 0), whereas Translate would add (1, 0, 0).
void Matrix3::PreTranslate(const Point3& p) { m_[3] += VectorTransform(p); }

void Matrix3::Orthogonalize() {
  // Lengths are taken before the rows change. Row 0 keeps its direction, row 1 loses its part
  // along row 0, and row 2 loses its parts along both, so the order matters. Rows (2, 0, 0) and
  // (3, 4, 0) become (2, 0, 0) and (0, 5, 0).
  float l0 = m_[0].Length(), l1 = m_[1].Length(), l2 = m_[2].Length();
  Point3 x = m_[0].Normalize();
  Point3 y = (m_[1] - x * (m_[1] % x)).Normalize();
  Point3 z = (m_[2] - x * (m_[2] % x) - y * (m_[2] % y)).Normalize();
  m_[0] = x * l0;
  m_[1] = y * l1;
  m_[2] = z * l2;
}

void Matrix3::Invert() { *this = Inverse(*this); }

Point3 Matrix3::VectorTransform(const Point3& p) const {
  return Point3(p.x * m_[0].x + p.y * m_[1].x + p.z * m_[2].x,
                p.x * m_[0].y + p.y * m_[1].y + p.z * m_[2].y,
                p.x * m_[0].z + p.y * m_[1].z + p.z * m_[2].z);
}

Point3 Matrix3::PointTransform(const Point3& p) const { return VectorTransform(p) + m_[3]; }

Matrix3 Matrix3::operator*(const Matrix3& b) const {
  // The result is built in a separate matrix, so assigning the product back to either operand
  // works. Linear rows are directions and go through b without its translation; the fourth row is
  // a position and needs it.
  Matrix3 r(false);
  for (int i = 0; i < 3; ++i) r.m_[i] = b.VectorTransform(m_[i]);
  r.m_[3] = b.PointTransform(m_[3]);
  return r;
}

bool Matrix3::operator==(const Matrix3& b) const {
  for (int i = 0; i < 4; ++i)
    if (m_[i] != b.m_[i]) return false;
  return true;
}

bool Matrix3::Equals(const Matrix3& b, float eps) const {
  for (int i = 0; i < 4; ++i)
    if (!m_[i].Equals(b.m_[i], eps)) return false;
  return true;
}

Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
Point3 VectorTransform(const Matrix3& m, const Point3& p) { return m.VectorTransform(p); }

// A singular matrix inverts to one without its linear part (zero rows), as a
// degenerate scale cannot be undone.
Matrix3 Inverse(const Matrix3& m) {
  // The cofactors are worked out in double, because they subtract products of similar size and
  // float would lose more digits.
  double a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = m[i][j];
  double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  Matrix3 r(false);
  // Only an exact zero determinant counts as singular; the translation row of the result is then
  // zero as well.
  if (det == 0.0) return r;
  double inv[3][3];
  inv[0][0] = c00 / det;
  inv[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  inv[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  inv[1][0] = c01 / det;
  inv[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  inv[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  inv[2][0] = c02 / det;
  inv[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  inv[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  for (int i = 0; i < 3; ++i) r.SetRow(i, Point3(inv[i][0], inv[i][1], inv[i][2]));
  Point3 t = m.GetTrans();
  // Undoing p * L + t means subtracting t and then applying the inverse of L, so the new
  // translation is -t through the inverted rows. A scale of 2 with translation (4, 0, 0) inverts
  // to a scale of 0.5 with (-2, 0, 0).
  r.SetTrans(-r.VectorTransform(t));
  return r;
}

Matrix3 TransMatrix(const Point3& p) {
  Matrix3 m;
  m.SetTrans(p);
  return m;
}

Matrix3 ScaleMatrix(const Point3& s) {
  Matrix3 m;
  m.SetRow(0, Point3(s.x, 0.0f, 0.0f));
  m.SetRow(1, Point3(0.0f, s.y, 0.0f));
  m.SetRow(2, Point3(0.0f, 0.0f, s.z));
  return m;
}

// Rotations turn counter-clockwise about the axis, looking down the axis toward the origin.
Matrix3 RotateXMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Matrix3 m;
  m.SetRow(1, Point3(0.0f, c, s));
  m.SetRow(2, Point3(0.0f, -s, c));
  return m;
}

Matrix3 RotateYMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Matrix3 m;
  // The minus sign sits in row 0 here, unlike the X and Z forms: a quarter turn about Y takes Z to
  // X, and X to -Z.
  m.SetRow(0, Point3(c, 0.0f, -s));
  m.SetRow(2, Point3(s, 0.0f, c));
  return m;
}

Matrix3 RotateZMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  Matrix3 m;
  m.SetRow(0, Point3(c, s, 0.0f));
  m.SetRow(1, Point3(-s, c, 0.0f));
  return m;
}

void Box3::Init() {
  // The inverted limits make the first added point set both corners, with no separate first-point
  // case.
  pmin = Point3(FLT_MAX, FLT_MAX, FLT_MAX);
  pmax = Point3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// One inverted axis is enough to make a box empty. A box around a single point has equal corners
// and is not empty.
bool Box3::IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }

Box3& Box3::operator+=(const Point3& p) {
  pmin = Point3(std::min(pmin.x, p.x), std::min(pmin.y, p.y), std::min(pmin.z, p.z));
  pmax = Point3(std::max(pmax.x, p.x), std::max(pmax.y, p.y), std::max(pmax.z, p.z));
  return *this;
}

Box3& Box3::operator+=(const Box3& b) {
  // An empty box holds the FLT_MAX limits as corners; adding those as points would stretch this
  // box across the whole float range.
  if (b.IsEmpty()) return *this;
  *this += b.pmin;
  *this += b.pmax;
  return *this;
}

Box3 Box3::operator*(const Matrix3& m) const {
  Box3 r;
  if (IsEmpty()) return r;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i choose the maximum for x, y and z: i = 5 gives max x, min y, max z.
    Point3 c((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z);
    r += c * m;
  }
  return r;
}

int Box3::Contains(const Point3& p) const {
  // Points on the faces count as inside.
  return !IsEmpty() && p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
         p.z <= pmax.z;
}
