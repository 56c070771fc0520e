/*
 * Edits and evaluates splines built from cubic Bezier segments. A segment is shaped by two
 * neighbouring knots, using the out vector of the first and the in vector of the second.
 * Evaluation along the whole curve picks a segment and hands it a local parameter. A shape owns
 * its splines, so copying clones them, and the shape methods here that change the list also
 * refresh the public count.
 */
#include "spline3d.h"

int Spline3D::AddKnot(const SplineKnot& k, int where) {
  if (where < 0 || where >= KnotCount()) knots_.push_back(k);
  else knots_.insert(knots_.begin() + where, k);
  return KnotCount();
}

bool Spline3D::DeleteKnot(int i) {
  if (i < 0 || i >= KnotCount()) return false;
  knots_.erase(knots_.begin() + i);
  return true;
}

int Spline3D::Segments() const {
  int n = KnotCount();
  if (n < 2) return 0;
  return closed_ ? n : n - 1;
}

Point3 Spline3D::InterpBezier3D(int segment, float t, int) const {
  if (segment < 0 || segment >= Segments()) return Point3();
  const SplineKnot& a = knots_[static_cast<std::size_t>(segment)];
  // The modulo closes the loop: with 3 knots, segment 2 ends at knot (2 + 1) % 3 = 0.
  const SplineKnot& b = knots_[static_cast<std::size_t>((segment + 1) % KnotCount())];
  float s = 1.0f - t;
  return a.Knot() * (s * s * s) + a.OutVec() * (3.0f * s * s * t) + b.InVec() * (3.0f * s * t * t) +
         b.Knot() * (t * t * t);
}

Point3 Spline3D::InterpCurve3D(float u, int ptype) const {
  int n = Segments();
  if (n == 0) return KnotCount() > 0 ? GetKnotPoint(0) : Point3();
  if (u <= 0.0f) return InterpBezier3D(0, 0.0f, ptype);
  if (u >= 1.0f) return InterpBezier3D(n - 1, 1.0f, ptype);
  // Segments get equal shares of u whatever their length: with 4 segments, u = 0.6 gives f = 2.4,
  // so segment 2 at t = 0.4.
  float f = u * static_cast<float>(n);
  int seg = static_cast<int>(f);
  if (seg >= n) seg = n - 1;
  return InterpBezier3D(seg, f - static_cast<float>(seg), ptype);
}

Box3 Spline3D::GetBoundingBox() const {
  // The control polygon holds the curve.
  Box3 box;
  for (const SplineKnot& k : knots_) {
    box += k.Knot();
    box += k.InVec();
    box += k.OutVec();
  }
  return box;
}

BezierShape& BezierShape::operator=(const BezierShape& o) {
  // Without this check, clearing the list would destroy the source.
  if (this == &o) return *this;
  splines_.clear();
  for (const auto& s : o.splines_) splines_.push_back(std::make_unique<Spline3D>(*s));
  splineCount = SplineCount();
  return *this;
}

Spline3D* BezierShape::GetSpline(int i) {
  return i >= 0 && i < SplineCount() ? splines_[static_cast<std::size_t>(i)].get() : nullptr;
}

Spline3D* BezierShape::NewSpline(int where) {
  auto s = std::make_unique<Spline3D>();
  // Taken before the move empties s; it stays valid until the shape drops that spline, even if the
  // vector reallocates.
  Spline3D* raw = s.get();
  if (where < 0 || where >= SplineCount()) splines_.push_back(std::move(s));
  else splines_.insert(splines_.begin() + where, std::move(s));
  splineCount = SplineCount();
  return raw;
}

void BezierShape::DeleteSpline(int i) {
  if (i < 0 || i >= SplineCount()) return;
  splines_.erase(splines_.begin() + i);
  splineCount = SplineCount();
}

Box3 BezierShape::BuildBoundingBox() const {
  Box3 box;
  for (const auto& s : splines_) box += s->GetBoundingBox();
  return box;
}
