// Node matrices and their animation over the host's animation range.
#include "MaxToVXP.h"

#include <cstdint>

#include <cmath>

#include "FBXAnimation.h"
#include "orvSceneapi_oo.h"

namespace {

Matrix3 parentTM(INode* node, TimeValue t) {
  INode* parent = node->GetParentNode();
  return parent ? parent->GetNodeTM(t) : Matrix3(TRUE);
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

void MaxToVXP::convertTransform(INode* node, std::uint32_t mode, bool produced) {
  Interval nodeValidity = FOREVER;
  const Matrix3 n0 = node->GetNodeTM(currentTime, &nodeValidity);
  const Matrix3 m0 = mode == 0 ? n0 : n0 * Inverse(parentTM(node, currentTime));
  writer->transform(toDoubleMatrix(m0).data());

  const bool moves = nodeValidity.Start() > animStart || nodeValidity.End() < animEnd;
  if (!produced || !options->exportTransformAnimations || !moves) return;

  orv::FBXAnimation anim(toNarrow(node->GetName()) + "3ds_animation", 0.0f,
                         animationDuration(animStart, animEnd, ticksPerFrame), true);
  const Matrix3 inverseM0 = Inverse(m0);
  constexpr double kTolerance = static_cast<double>(0.00001f);
  static constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  bool worthWriting = false;
  std::array<double, 16> previous{};
  // Counted wide: a range that ends near the largest host time must not overflow.
  for (std::int64_t frameTime = animStart; ticksPerFrame > 0 && frameTime <= animEnd; frameTime += ticksPerFrame) {
    const TimeValue t = static_cast<TimeValue>(frameTime);
    Matrix3 local = node->GetNodeTM(t);
    if (mode != 0) local = local * Inverse(parentTM(node, t));
    const std::array<double, 16> k = toDoubleMatrix(local * inverseM0);
    if (t == animStart) {
      anim.addKey(0, k.data());
      for (int i = 0; i < 16; ++i)
        if (std::abs(k[i] - kIdentity[i]) > kTolerance) worthWriting = true;
    } else {
      bool changed = false;
      // A NaN differs from everything, itself included.
      for (int i = 0; i < 16; ++i)
        if (!(k[i] == previous[i])) changed = true;
      if (changed) {
        anim.addKey(animationKeyTime(t, animStart, ticksPerFrame), k.data());
        worthWriting = true;
      }
    }
    previous = k;
  }
  if (worthWriting) anim.write(*writer);
}
