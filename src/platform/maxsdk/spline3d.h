// Bezier splines and shapes made of them.
#pragma once

#include "geom.h"

#include <memory>
#include <vector>

constexpr int KTYPE_AUTO = 0;
constexpr int KTYPE_CORNER = 1;
constexpr int KTYPE_BEZIER = 2;
constexpr int KTYPE_BEZIER_CORNER = KTYPE_BEZIER | KTYPE_CORNER;
constexpr int LTYPE_CURVE = 0;
constexpr int LTYPE_LINE = 1;
constexpr int PARAM_SIMPLE = 0;
constexpr int PARAM_NORMALIZED = 1;

// A knot with its in and out vectors, both held as absolute positions.
class SplineKnot {
public:
  SplineKnot() = default;
  SplineKnot(int ktype, int ltype, const Point3& p, const Point3& in, const Point3& out)
      : ktype_(ktype), ltype_(ltype), point_(p), in_(in), out_(out) {}
  int Ktype() const { return ktype_; }
  int Ltype() const { return ltype_; }
  Point3 Knot() const { return point_; }
  Point3 InVec() const { return in_; }
  Point3 OutVec() const { return out_; }
  void SetKnot(const Point3& p) { point_ = p; }
  void SetInVec(const Point3& p) { in_ = p; }
  void SetOutVec(const Point3& p) { out_ = p; }

private:
  int ktype_ = KTYPE_BEZIER;
  int ltype_ = LTYPE_CURVE;
  Point3 point_, in_, out_;
};

class Spline3D {
public:
  // Appends at the end when where is negative or past the end; returns the knot count.
  int AddKnot(const SplineKnot& k, int where = -1);
  bool DeleteKnot(int i);
  int KnotCount() const { return static_cast<int>(knots_.size()); }
  // Closed: one segment per knot; open: one less; no knots or one knot: none.
  int Segments() const;
  int Closed() const { return closed_ ? 1 : 0; }
  void SetClosed(int flag = 1) { closed_ = flag != 0; }
  void SetOpen() { closed_ = false; }

  Point3 GetKnotPoint(int i) const { return knots_[static_cast<std::size_t>(i)].Knot(); }
  Point3 GetInVec(int i) const { return knots_[static_cast<std::size_t>(i)].InVec(); }
  Point3 GetOutVec(int i) const { return knots_[static_cast<std::size_t>(i)].OutVec(); }
  void SetKnotPoint(int i, const Point3& p) { knots_[static_cast<std::size_t>(i)].SetKnot(p); }
  void SetInVec(int i, const Point3& p) { knots_[static_cast<std::size_t>(i)].SetInVec(p); }
  void SetOutVec(int i, const Point3& p) { knots_[static_cast<std::size_t>(i)].SetOutVec(p); }
  SplineKnot GetKnot(int i) const { return knots_[static_cast<std::size_t>(i)]; }
  int GetKnotType(int i) const { return knots_[static_cast<std::size_t>(i)].Ktype(); }

  // The point at parameter t (0..1) of a segment; the last segment of a closed
  // spline ends at knot 0. Outside the segments: the origin.
  Point3 InterpBezier3D(int segment, float t, int ptype = PARAM_SIMPLE) const;
  // The point at parameter u (0..1) along the whole spline.
  Point3 InterpCurve3D(float u, int ptype = PARAM_SIMPLE) const;
  void ComputeBezPoints() {}
  Box3 GetBoundingBox() const;

private:
  std::vector<SplineKnot> knots_;
  bool closed_ = false;
};

class BezierShape {
public:
  BezierShape() = default;
  BezierShape(const BezierShape& o) { *this = o; }
  BezierShape& operator=(const BezierShape& o);
  BezierShape(BezierShape&&) noexcept = default;
  BezierShape& operator=(BezierShape&&) noexcept = default;

  int SplineCount() const { return static_cast<int>(splines_.size()); }
  // Null outside 0..SplineCount()-1.
  Spline3D* GetSpline(int i);
  Spline3D* NewSpline(int where = -1);
  void DeleteSpline(int i);
  void NewShape() { splines_.clear(); splineCount = 0; }
  void UpdateSels() {}
  void InvalidateGeomCache() {}
  Box3 BuildBoundingBox() const;

  // The spline count, as the host exposes it; kept in step with the splines.
  int splineCount = 0;

private:
  std::vector<std::unique_ptr<Spline3D>> splines_;
};
