/*
 * Splits an index range into near-equal pieces and runs them on short-lived threads, with the
 * calling thread taking the first piece. Threads are joined before an exception is rethrown, so
 * nothing the work refers to is still in use when the call returns. The thread limit is one atomic
 * shared by the process and read afresh on each call.
 */
#include "Workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace Orv {

namespace {

// The machine is shared with the host's own work: a few threads are enough.
constexpr unsigned kMaxThreads = 8;
std::atomic<unsigned> maxWorkers{0};

unsigned threadCount() {
  const unsigned limit = maxWorkers.load();
  if (limit > 0) return limit;
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

}  // namespace

void setMaxWorkers(unsigned n) { maxWorkers = n; }

void forRanges(std::size_t n, std::size_t grain, const std::function<void(std::size_t, std::size_t)>& work) {
  if (n == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t ranges = std::min<std::size_t>(threadCount(), (n + grain - 1) / grain);
  if (ranges <= 1) {
    work(0, n);
    return;
  }
  const std::size_t step = (n + ranges - 1) / ranges;
  std::vector<std::exception_ptr> errors(ranges);
  auto run = [&](std::size_t r) {
    try {
      work(r * step, std::min(n, (r + 1) * step));
    } catch (...) {
      // An exception leaving a thread's function would end the process, so it is parked in the
      // range's own slot, which needs no lock.
      errors[r] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(ranges - 1);
  for (std::size_t r = 1; r < ranges; ++r) threads.emplace_back(run, r);
  run(0);
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace Orv
