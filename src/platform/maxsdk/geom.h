// Host maths types. Matrices use the host convention: a point is a row vector
// transformed as p * M, the fourth row holds the translation, and A * B applies
// A first.
#pragma once

#include "maxtypes.h"

#include <cmath>

// Indexing treats 0 as x and every other index as y, without a range check.
class Point2 {
public:
  float x = 0, y = 0;
  Point2() = default;
  Point2(float x_, float y_) : x(x_), y(y_) {}
  Point2 operator+(const Point2& o) const { return {x + o.x, y + o.y}; }
  Point2 operator-(const Point2& o) const { return {x - o.x, y - o.y}; }
  Point2 operator*(float f) const { return {x * f, y * f}; }
  bool operator==(const Point2& o) const { return x == o.x && y == o.y; }
  float& operator[](int i) { return i == 0 ? x : y; }
  float operator[](int i) const { return i == 0 ? x : y; }
};

// Used for positions, directions and, through typedefs, texture coordinates and vertex colours.
// Whether a translation applies is decided by the function called, not by the type: p * M treats
// it as a position, VectorTransform as a direction.
class Point3 {
public:
  float x = 0, y = 0, z = 0;
  Point3() = default;
  Point3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  // The float, double and int overloads let calls with three arguments of one kind match exactly.
  // Mixed kinds are ambiguous: Point3(0, 1.0f, 0.0f) does not compile.
  Point3(double x_, double y_, double z_)
      : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)) {}
  Point3(int x_, int y_, int z_)
      : x(static_cast<float>(x_)), y(static_cast<float>(y_)), z(static_cast<float>(z_)) {}
  // Reads three consecutive floats, so v must point to at least that many.
  explicit Point3(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

  static Point3 Origin() { return {0.0f, 0.0f, 0.0f}; }

  // Index 0 is x, 1 is y, and any other value gives z; there is no range check.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  // Lets a point be passed where a float array is expected. The pointer refers to this object's
  // own members, so writes through it change the point and it must not outlive it.
  operator float*() { return &x; }

  Point3 operator-() const { return {-x, -y, -z}; }
  Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
  Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
  // Multiplies component by component, as for a scale per axis; the dot product is operator%.
  Point3 operator*(const Point3& o) const { return {x * o.x, y * o.y, z * o.z}; }
  Point3& operator+=(const Point3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Point3& operator-=(const Point3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
  Point3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }
  // Exact comparison, component by component; use Equals for computed values.
  bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Point3& o) const { return !(*this == o); }
  // Cross product and dot product, as the host spells them.
  Point3 operator^(const Point3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  // These operators keep their C++ precedence. % binds like *, but ^ binds more loosely than + and
  // ==, so a ^ b + c means a ^ (b + c) and a cross product needs parentheses inside a larger
  // expression.
  float operator%(const Point3& o) const { return x * o.x + y * o.y + z * o.z; }

  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  float FLength() const { return Length(); }
  // Avoids the square root, which is enough for comparing lengths as long as the limit is squared
  // too.
  float LengthSquared() const { return x * x + y * y + z * z; }
  // A normalised copy; the zero vector stays zero.
  Point3 Normalize() const {
    // Only an exact zero length is special; a very short vector whose length is not zero is still
    // scaled up to a unit vector.
    float l = Length();
    return l != 0.0f ? Point3(x / l, y / l, z / l) : *this;
  }
  Point3 FNormalize() const { return Normalize(); }
  // Changes the point itself, while Normalize leaves it alone and returns a copy.
  Point3& Unify() { *this = Normalize(); return *this; }
  Point3& Set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; return *this; }
  // The tolerance applies to each axis separately and includes the limit, so two equal points can
  // be up to about 1.73 * eps apart in distance.
  bool Equals(const Point3& o, float eps = 1e-6f) const {
    return std::fabs(x - o.x) <= eps && std::fabs(y - o.y) <= eps && std::fabs(z - o.z) <= eps;
  }
};

inline Point3 operator*(float f, const Point3& p) { return p * f; }
inline Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }
inline float DotProd(const Point3& a, const Point3& b) { return a % b; }
inline float Length(const Point3& p) { return p.Length(); }
inline float FLength(const Point3& p) { return p.Length(); }
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
inline Point3 FNormalize(const Point3& p) { return p.Normalize(); }

// Plain aliases: they convert freely to Point3, and functions cannot be overloaded on the
// difference.
typedef Point3 UVVert;
typedef Point3 VertColor;

class Point4 {
public:
  float x = 0, y = 0, z = 0, w = 0;
  Point4() = default;
  Point4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  Point4(const Point3& p, float w_) : x(p.x), y(p.y), z(p.z), w(w_) {}
  bool operator==(const Point4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
};

// Channels are floats with 1.0 as full intensity and are not limited here, so sums may go above 1
// or below 0 until toRGB clamps them. The word 0x0080FF gives r = 1, g = 128 / 255 = 0.502, b = 0,
// and toRGB returns the same word. The top byte is ignored on input and zero on output.
class Color {
public:
  float r = 0, g = 0, b = 0;
  Color() = default;
  Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
  Color(double r_, double g_, double b_)
      : r(static_cast<float>(r_)), g(static_cast<float>(g_)), b(static_cast<float>(b_)) {}
  // Integers are converted without scaling: Color(255, 0, 0) has r = 255.0, not 1.0. Only the
  // colour word constructor divides by 255.
  Color(int r_, int g_, int b_)
      : r(static_cast<float>(r_)), g(static_cast<float>(g_)), b(static_cast<float>(b_)) {}
  explicit Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
  // From a colour word: red in the lowest byte, then green, then blue.
  explicit Color(DWORD rgb)
      : r(static_cast<float>(rgb & 0xFF) / 255.0f),
        g(static_cast<float>((rgb >> 8) & 0xFF) / 255.0f),
        b(static_cast<float>((rgb >> 16) & 0xFF) / 255.0f) {}
  operator Point3() const { return {r, g, b}; }
  float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
  float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
  Color operator*(float f) const { return {r * f, g * f, b * f}; }
  Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b}; }
  Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b}; }
  Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b}; }
  bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b; }
  bool operator!=(const Color& o) const { return !(*this == o); }
  // The colour word of this colour, each channel clamped to 0..255.
  DWORD toRGB() const;
};

// Converts implicitly both ways with Color: coming from one, alpha is 1 unless given; going to
// one, alpha is dropped, so a round trip through Color loses it.
class AColor {
public:
  float r = 0, g = 0, b = 0, a = 1;
  AColor() = default;
  AColor(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  AColor(const Color& c, float a_ = 1.0f) : r(c.r), g(c.g), b(c.b), a(a_) {}
  operator Color() const { return {r, g, b}; }
  bool operator==(const AColor& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Quat and Matrix3 each convert to the other's form, so the name has to be known before the class
// is defined.
class Matrix3;

// Rotation as a unit quaternion.
class Quat {
public:
  // The default is the identity rotation, no turn at all.
  float x = 0, y = 0, z = 0, w = 1;
  Quat() = default;
  // Stores the values as given. MakeMatrix normalises a copy, but Slerp uses its inputs
  // unnormalised, so call Normalize first if the length may be off.
  Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  explicit Quat(const Matrix3& m);
  void MakeMatrix(Matrix3& m) const;
  // Compares components exactly, so q and -q differ here although they are the same rotation.
  bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  Quat Normalize() const;
};

// Rotation by angle (radians) about an axis.
Quat QFromAngAxis(float angle, const Point3& axis);
// Spherical interpolation, the shorter way round.
Quat Slerp(const Quat& a, const Quat& b, float t);

// Four rows of three values; the missing fourth column is taken to be (0, 0, 0, 1), so only affine
// transforms can be held. Methods that append a transform multiply on the right, and m *= b
// likewise means m first, then b.
class Matrix3 {
public:
  // A new matrix is the identity.
  Matrix3() { IdentityMatrix(); }
  // False gives all zeros, not the identity, and is meant for a matrix whose rows are filled in
  // afterwards.
  explicit Matrix3(bool init) { if (init) IdentityMatrix(); else Zero(); }
  Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) {
    m_[0] = r0; m_[1] = r1; m_[2] = r2; m_[3] = r3;
  }

  Matrix3& IdentityMatrix();
  Matrix3& Zero();
  bool IsIdentity() const;

  Point3 GetRow(int i) const { return m_[i]; }
  // Rows run from 0 to 3, with 3 the translation; the index is not checked. Setting rows directly
  // can leave the matrix skewed or scaled.
  void SetRow(int i, const Point3& p) { m_[i] = p; }
  Point3& operator[](int i) { return m_[i]; }
  const Point3& operator[](int i) const { return m_[i]; }
  Point3 GetTrans() const { return m_[3]; }
  void SetTrans(const Point3& p) { m_[3] = p; }
  void NoTrans() { m_[3] = Point3(0.0f, 0.0f, 0.0f); }
  void NoScale();

  // Post-multiplying forms: the new transform is applied after this one.
  void Translate(const Point3& p) { m_[3] += p; }
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);
  // By default only the linear rows are scaled and the translation is kept; pass true to scale the
  // position about the origin as well.
  void Scale(const Point3& s, bool trans = false);
  // Pre-multiplying form: the translation is applied before this transform.
  void PreTranslate(const Point3& p);

  // Makes the first three rows perpendicular; each row keeps its length.
  void Orthogonalize();
  // A singular matrix becomes all zeros, which destroys the old contents; use Inverse to keep
  // them.
  void Invert();

  // Rotation and scale only, no translation.
  Point3 VectorTransform(const Point3& p) const;
  Point3 PointTransform(const Point3& p) const;

  Matrix3 operator*(const Matrix3& b) const;
  Matrix3& operator*=(const Matrix3& b) { *this = *this * b; return *this; }
  bool operator==(const Matrix3& b) const;
  bool operator!=(const Matrix3& b) const { return !(*this == b); }
  // The one tolerance covers the translation row too, as an absolute distance per component, so
  // positions far from the origin may need a larger eps.
  bool Equals(const Matrix3& b, float eps = 1e-5f) const;

private:
  Point3 m_[4];
};

// Includes the translation. For directions use VectorTransform, or they are shifted by the fourth
// row.
Point3 operator*(const Point3& p, const Matrix3& m);
Point3 VectorTransform(const Matrix3& m, const Point3& p);
Matrix3 Inverse(const Matrix3& m);
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);

// An axis-aligned box held as its lowest and highest corners. Add points or boxes to grow it; it
// never shrinks except through Init or assignment.
class Box3 {
public:
  Point3 pmin, pmax;
  // A new box is empty.
  Box3() { Init(); }
  // The corners are stored as given, not sorted: a must not exceed b on any axis, or IsEmpty
  // answers true.
  Box3(const Point3& a, const Point3& b) : pmin(a), pmax(b) {}
  void Init();
  bool IsEmpty() const;
  Point3 Min() const { return pmin; }
  Point3 Max() const { return pmax; }
  // Check IsEmpty before using the measures: an empty box has its centre at the origin, and its
  // width overflows to minus infinity.
  Point3 Center() const { return (pmin + pmax) / 2.0f; }
  Point3 Width() const { return pmax - pmin; }
  Box3& operator+=(const Point3& p);
  Box3& operator+=(const Box3& b);
  Box3 operator+(const Box3& b) const { Box3 r(*this); r += b; return r; }
  // The box around the eight transformed corners.
  Box3 operator*(const Matrix3& m) const;
  int Contains(const Point3& p) const;
  bool operator==(const Box3& b) const { return pmin == b.pmin && pmax == b.pmax; }
};
