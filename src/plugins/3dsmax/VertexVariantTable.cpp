#include "VertexVariantTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

bool weldsWith(const VertexVariant& a, const VertexVariant& b, bool withUV) {
  const float dx = a.normal.x - b.normal.x;
  const float dy = a.normal.y - b.normal.y;
  const float dz = a.normal.z - b.normal.z;
  if (dx * dx + dy * dy + dz * dz > weldEpsilon) return false;
  return !withUV || (std::fabs(a.u - b.u) <= weldEpsilon && std::fabs(a.v - b.v) <= weldEpsilon);
}

// Cells over the welding key (normal, then u and v when they count). Two records that
// weld differ by at most sqrt(weldEpsilon) in each normal component and weldEpsilon in
// u and v; the search reaches twice as far, so rounding cannot hide a match, and a
// cell is eight reaches wide and centred on the multiples of its width (0, 1, 0.5 and
// the like, the values keys mostly take), so that a search mostly stays in one cell.
class VertexVariantTable::Grid {
public:
  explicit Grid(bool withUV) : withUV(withUV), axes_(withUV ? 5 : 3) {}

  void add(VertexVariant* record) {
    const auto position = static_cast<uint32_t>(records_.size());
    records_.push_back(record);
    nextInCell_.push_back(kNone);
    Cell cell{};
    if (!cellOf(*record, cell)) {
      unplaced_.push_back(position);
      return;
    }
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& slot = probe(hashOf(cell));
    if (slot.first == kNone) {
      slot.first = position;
      ++used_;
    } else {
      nextInCell_[slot.last] = position;
    }
    slot.last = position;
  }

  VertexVariant* find(const VertexVariant& candidate) const {
    std::array<double, 5> key;
    if (!keyOf(candidate, key)) {
      // A key that no cell holds (not finite, or too far out): every record in order.
      for (VertexVariant* record : records_)
        if (weldsWith(*record, candidate, withUV)) return record;
      return nullptr;
    }
    uint32_t best = kNone;
    for (uint32_t position : unplaced_)
      if (position < best && weldsWith(*records_[position], candidate, withUV)) best = position;
    Cell low{}, high{};
    for (int a = 0; a < axes_; ++a) {
      low[a] = cellIndex(key[a] - reach(a), a);
      high[a] = cellIndex(key[a] + reach(a), a);
    }
    // Every cell of the box from low to high, at most two per axis.
    Cell cell = low;
    for (;;) {
      // Positions grow along a chain: past the best so far, nothing can win.
      if (!slots_.empty())
        for (uint32_t position = slots_[locate(hashOf(cell))].first; position < best; position = nextInCell_[position])
          if (weldsWith(*records_[position], candidate, withUV)) best = position;
      int a = 0;
      while (a < axes_ && cell[a] == high[a]) cell[a] = low[a], ++a;
      if (a == axes_) break;
      ++cell[a];
    }
    return best == kNone ? nullptr : records_[best];
  }

  const bool withUV;

private:
  using Cell = std::array<int64_t, 5>;
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
  // One chain of positions per cell hash: cells whose hashes agree share a chain, which
  // costs a few needless tests but never a match, as every record is tested in full.
  struct Slot {
    uint64_t hash = 0;
    uint32_t first = kNone;
    uint32_t last = kNone;
  };

  static uint64_t hashOf(const Cell& c) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int64_t v : c) {
      h = (h ^ static_cast<uint64_t>(v)) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 29;
    }
    return h;
  }

  // The index of the slot of hash h, or of the empty slot where it would go (open
  // addressing, linear probing).
  size_t locate(uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    size_t i = static_cast<size_t>(h) & mask;
    while (slots_[i].first != kNone && slots_[i].hash != h) i = (i + 1) & mask;
    return i;
  }
  Slot& probe(uint64_t h) {
    Slot& slot = slots_[locate(h)];
    slot.hash = h;
    return slot;
  }

  void grow() {
    std::vector<Slot> old(std::max<size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.first != kNone) probe(slot.hash) = slot;
  }

  static double reach(int axis) {
    static const double normalReach = 2.0 * std::sqrt(static_cast<double>(weldEpsilon));
    return axis < 3 ? normalReach : 2.0 * weldEpsilon;
  }
  static double width(int axis) { return 8.0 * reach(axis); }
  static int64_t cellIndex(double x, int axis) { return static_cast<int64_t>(std::floor(x / width(axis) + 0.5)); }

  bool keyOf(const VertexVariant& r, std::array<double, 5>& key) const {
    key = {r.normal.x, r.normal.y, r.normal.z, r.u, r.v};
    // Cells far out would not fit their index; such keys stay out of the grid.
    constexpr double kLimit = 1e12;
    for (int a = 0; a < axes_; ++a)
      if (!(std::fabs(key[a]) < kLimit)) return false;
    return true;
  }

  bool cellOf(const VertexVariant& r, Cell& cell) const {
    std::array<double, 5> key;
    if (!keyOf(r, key)) return false;
    for (int a = 0; a < axes_; ++a) cell[a] = cellIndex(key[a], a);
    return true;
  }

  int axes_;
  std::vector<VertexVariant*> records_;  // in list order
  std::vector<uint32_t> nextInCell_;     // per position: the next position of its chain, or kNone
  std::vector<Slot> slots_;              // a power of two of them, at most half in use
  size_t used_ = 0;
  std::vector<uint32_t> unplaced_;
};

VertexVariantTable::VertexVariantTable(uint32_t n, uint32_t gridThreshold)
    : count(n), heads_(n), tails_(n), lengths_(n), grids_(n), gridThreshold_(std::max<uint32_t>(gridThreshold, 1)) {}

VertexVariantTable::~VertexVariantTable() { clear(); }

void VertexVariantTable::clear() {
  for (uint32_t i : touched_) {
    VertexVariant* record = heads_[i];
    while (record) {
      VertexVariant* next = record->next;
      if (!record->pooled) delete record;
      record = next;
    }
    heads_[i] = nullptr;
    tails_[i] = nullptr;
    lengths_[i] = 0;
    grids_[i].reset();
  }
  touched_.clear();
  poolBlock_ = 0;
  poolUsed_ = 0;
}

VertexVariant* VertexVariantTable::find(uint32_t i, const VertexVariant& candidate, bool withUV) {
  if (grids_[i] && grids_[i]->withUV != withUV) {
    // Asked with the other key: the grid is laid anew for it.
    grids_[i].reset();
    lengths_[i] = 0;
    for (VertexVariant* record = heads_[i]; record; record = record->next) ++lengths_[i];
  }
  if (const Grid* grid = grids_[i].get()) return grid->find(candidate);
  for (VertexVariant* record = heads_[i]; record; record = record->next) {
    if (weldsWith(*record, candidate, withUV)) return record;
  }
  return nullptr;
}

void VertexVariantTable::append(uint32_t i, VertexVariant* record, bool withUV) {
  record->next = nullptr;
  if (tails_[i]) {
    tails_[i]->next = record;
  } else {
    heads_[i] = record;
    touched_.push_back(i);
  }
  tails_[i] = record;
  if (Grid* grid = grids_[i].get()) {
    grid->add(record);
  } else if (++lengths_[i] >= gridThreshold_) {
    auto made = std::make_unique<Grid>(withUV);
    for (VertexVariant* r = heads_[i]; r; r = r->next) made->add(r);
    grids_[i] = std::move(made);
  }
}

VertexVariant* VertexVariantTable::findOrAppend(uint32_t i, VertexVariant* candidate, bool withUV) {
  if (VertexVariant* match = find(i, *candidate, withUV)) return match;
  candidate->pooled = false;
  append(i, candidate, withUV);
  return nullptr;
}

VertexVariant* VertexVariantTable::takeFromPool() {
  while (poolBlock_ < pool_.size() && poolUsed_ == pool_[poolBlock_].size) {
    ++poolBlock_;
    poolUsed_ = 0;
  }
  if (poolBlock_ == pool_.size()) {
    // The first block about fits a small mesh's vertices; later ones grow, so that many
    // small meshes cost little and a large one few blocks.
    const size_t size = pool_.empty() ? std::clamp<size_t>(count, 16, 4096) : std::min<size_t>(2 * pool_.back().size, 65536);
    pool_.push_back({std::make_unique<VertexVariant[]>(size), size});
    poolUsed_ = 0;
  }
  return &pool_[poolBlock_].records[poolUsed_++];
}

VertexVariant* VertexVariantTable::findOrAdd(uint32_t i, const VertexVariant& candidate, bool withUV, bool& added) {
  added = false;
  if (VertexVariant* match = find(i, candidate, withUV)) return match;
  VertexVariant* record = takeFromPool();
  *record = candidate;
  record->pooled = true;
  append(i, record, withUV);
  added = true;
  return record;
}