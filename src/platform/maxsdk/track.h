// Sampling of keyed values, shared by node transforms and camera parameters.
#pragma once

#include "maxtypes.h"

#include <utility>
#include <vector>

namespace standin {

// Inserts or replaces the key at t, keeping the keys sorted.
template <class V>
void insertKey(std::vector<std::pair<TimeValue, V>>& keys, TimeValue t, const V& v) {
  auto it = keys.begin();
  while (it != keys.end() && it->first < t) ++it;
  if (it != keys.end() && it->first == t) it->second = v;
  else keys.insert(it, {t, v});
}

// The value at t: constant before the first and after the last key (valid from
// and to infinity there), interpolated between keys (valid at t only, or over
// the whole span when both keys agree). Narrows valid accordingly.
template <class V, class Lerp>
V sampleKeys(const std::vector<std::pair<TimeValue, V>>& keys, const V& constant, TimeValue t, Interval& valid,
             Lerp lerp) {
  if (keys.empty()) return constant;
  if (keys.size() == 1) return keys.front().second;
  if (t <= keys.front().first) {
    valid &= Interval(TIME_NegInfinity, keys.front().first);
    return keys.front().second;
  }
  if (t >= keys.back().first) {
    valid &= Interval(keys.back().first, TIME_PosInfinity);
    return keys.back().second;
  }
  std::size_t k = 0;
  while (keys[k + 1].first <= t) ++k;
  const auto& a = keys[k];
  const auto& b = keys[k + 1];
  if (a.second == b.second) {
    valid &= Interval(a.first, b.first);
    return a.second;
  }
  valid &= Interval(t, t);
  if (t == a.first) return a.second;
  float u = static_cast<float>(t - a.first) / static_cast<float>(b.first - a.first);
  return lerp(a.second, b.second, u);
}

}  // namespace standin
