// Pure computation of the conversions over index ranges on a few threads: only on
// arrays already copied from the host, never with host calls. Each range writes only
// its own results, so the output does not depend on how the ranges are split.
#pragma once

#include <cstddef>
#include <functional>

namespace Orv {

// Calls work(begin, end) for consecutive ranges that together cover [0, n), each at least
// grain long but the last; with more than one range on several threads, the calling
// one among them. Returns once every range is done; an exception of a range is rethrown.
void forRanges(std::size_t n, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work);

// The most threads forRanges uses: 0 (the default) lets the machine decide, up to 8;
// 1 keeps all work on the calling thread.
void setMaxWorkers(unsigned n);

}  // namespace Orv
