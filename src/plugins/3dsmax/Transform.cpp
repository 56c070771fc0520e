// Node matrices and their animation over the host's animation range.
#include "MaxToVXP.h"

#include <cstdint>

#include <algorithm>
#include <cmath>

#include "FBXAnimation.h"
#include "orvSceneapi_oo.h"

namespace {

Matrix3 parentTM(INode* node, TimeValue t) {
  INode* parent = node->GetParentNode();
  return parent ? parent->GetNodeTM(t) : Matrix3(TRUE);
}

double largestTranslation(const Matrix3& m) {
  const Point3 t = m.GetTrans();
  return std::max({std::abs(t.x), std::abs(t.y), std::abs(t.z)});
}

// Whether key b differs from key a by more than the rounding of the host's float
// matrices: rotation and scale entries within 1e-6 of the larger of those entries,
// translations within 1e-6 of translationScale. A NaN always differs.
bool differsBeyondRounding(const std::array<double, 16>& a, const std::array<double, 16>& b,
                           double translationScale) {
  constexpr double kRelative = 1e-6;
  double linearScale = 0.0;
  for (int i = 0; i < 12; ++i) linearScale = std::max({linearScale, std::abs(a[i]), std::abs(b[i])});
  for (int i = 0; i < 16; ++i) {
    const double tolerance = kRelative * (i >= 12 ? std::max(translationScale, linearScale) : linearScale);
    if (!(std::abs(a[i] - b[i]) <= tolerance)) return true;
  }
  return false;
}

}  // namespace

double animationSeconds(TimeValue t, TimeValue animStart) {
  // In 64 bits: the distance between two host times can exceed a 32-bit count.
  return static_cast<double>(static_cast<std::int64_t>(t) - animStart) / TIME_TICKSPERSEC;
}

std::uint32_t animationKeyTime(TimeValue t, TimeValue animStart, int ticksPerFrame) {
  // The key at the start of the frame that t falls in, to the nearest millisecond.
  const std::int64_t ticks = static_cast<std::int64_t>(t) - animStart;
  const std::int64_t frameStart = ticks - ticks % ticksPerFrame;
  return static_cast<std::uint32_t>(std::llround(static_cast<double>(frameStart) * 1000.0 / TIME_TICKSPERSEC));
}

float animationDuration(TimeValue animStart, TimeValue animEnd, int ticksPerFrame) {
  // The range and its last frame; a range that ends between frames lasts part of a frame longer.
  const double ticks = static_cast<double>(static_cast<std::int64_t>(animEnd) - animStart) + ticksPerFrame;
  return static_cast<float>(ticks / TIME_TICKSPERSEC);
}

std::array<double, 16> toDoubleMatrix(const Matrix3& m) {
  std::array<double, 16> d{};
  for (int r = 0; r < 4; ++r) {
    const Point3 row = m.GetRow(r);
    d[r * 4 + 0] = row.x;
    d[r * 4 + 1] = row.y;
    d[r * 4 + 2] = row.z;
    d[r * 4 + 3] = r == 3 ? 1.0 : 0.0;
  }
  return d;
}

const char* const kNotFiniteAnimation = "A node's animation is not finite and was left out";

bool isFiniteMatrix(const std::array<double, 16>& m) {
  for (double v : m)
    if (!std::isfinite(v)) return false;
  return true;
}

std::array<double, 16> finiteMatrix(const std::array<double, 16>& m, orv::orvSceneapi_oo& writer) {
  if (isFiniteMatrix(m)) return m;
  writer.error("A node's matrix is not finite; the identity was written instead");
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

void MaxToVXP::convertTransform(INode* node, std::uint32_t mode, bool produced) {
  Interval nodeValidity = FOREVER;
  const Matrix3 n0 = node->GetNodeTM(currentTime, &nodeValidity);
  const Matrix3 m0 = mode == 0 ? n0 : n0 * Inverse(parentTM(node, currentTime));
  const std::array<double, 16> placed = toDoubleMatrix(m0);
  writer->transform(finiteMatrix(placed, *writer).data());
  // Keys relative to a matrix that is not finite would not be either.
  if (!isFiniteMatrix(placed)) return;

  const bool moves = nodeValidity.Start() > animStart || nodeValidity.End() < animEnd;
  if (!produced || !options->exportTransformAnimations || !moves) return;

  orv::FBXAnimation anim(toNarrow(node->GetName()) + "3ds_animation", 0.0f,
                         animationDuration(animStart, animEnd, ticksPerFrame), true);
  const Matrix3 inverseM0 = Inverse(m0);
  constexpr double kTolerance = static_cast<double>(0.00001f);
  static constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool worthWriting = false;
  std::array<double, 16> lastKey{};
  // The frame before, and whether it got a key: a rest ends with a key of its own, or
  // the renderer would start the motion that follows at the rest's first frame.
  std::array<double, 16> previous{};
  TimeValue previousTime = animStart;
  bool previousKeyed = true;
  // Counted wide: a range that ends near the largest host time must not overflow.
  for (std::int64_t frameTime = animStart; ticksPerFrame > 0 && frameTime <= animEnd; frameTime += ticksPerFrame) {
    // Cancel ends the sampling after the first key; the keys taken so far are kept.
    if (frameTime > animStart && ip && ip->GetCancel()) break;
    const TimeValue t = static_cast<TimeValue>(frameTime);
    const Matrix3 world = node->GetNodeTM(t);
    Matrix3 local = world;
    double translationScale = std::max(largestTranslation(world), largestTranslation(m0));
    if (mode != 0) {
      const Matrix3 parent = parentTM(node, t);
      local = local * Inverse(parent);
      translationScale = std::max({translationScale, largestTranslation(parent), largestTranslation(local)});
    }
    const std::array<double, 16> k = toDoubleMatrix(local * inverseM0);
    if (!isFiniteMatrix(k)) {
      writer->error(kNotFiniteAnimation);
      return;
    }
    if (t == animStart) {
      anim.addKey(0, k.data());
      lastKey = k;
      for (int i = 0; i < 16; ++i)
        if (std::abs(k[i] - kIdentity[i]) > kTolerance) worthWriting = true;
    } else {
      // A node at rest under a moving parent differs only by rounding from frame to frame.
      // Compared with the last key, so that a slow creep still gets keys.
      if (differsBeyondRounding(lastKey, k, translationScale)) {
        if (!previousKeyed) anim.addKey(animationKeyTime(previousTime, animStart, ticksPerFrame), previous.data());
        anim.addKey(animationKeyTime(t, animStart, ticksPerFrame), k.data());
        worthWriting = true;
        lastKey = k;
        previousKeyed = true;
      } else {
        previousKeyed = false;
      }
    }
    previous = k;
    previousTime = t;
  }
  if (worthWriting) anim.write(*writer);
}
