// Corner welding: the output vertices made so far for each source vertex of a mesh,
// and the rule that tells whether a corner may share one of them.
#pragma once

#include "mesh.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One welded corner; an element of the list of its source vertex.
struct VertexVariant {
  VertexVariant* next = nullptr;
  float u = 0.0f;
  float v = 0.0f;
  Point3 normal{0.0f, 0.0f, 0.0f};  // as looked up, before any transformation
  int32_t outputIndex = -1;
  bool pooled = false;  // made by the table from a candidate, freed with its pool
};

// Tolerance of the welding rule: 2 to the power -23.
constexpr float weldEpsilon = 1.1920929e-7f;

// True when corner b may share the output vertex of record a: squared normal distance
// and, with texture coordinates, each of |du| and |dv| at most weldEpsilon.
bool weldsWith(const VertexVariant& a, const VertexVariant& b, bool withUV);

// One list per source vertex; owns every record in its lists. Welding a corner costs
// only the records of its own source vertex; a list that grows long (a vertex whose
// corners differ in many ways, such as the hub of a fan with a texture seam at every
// face) is searched through a grid over the records' normals and texture coordinates,
// with the same result: the first record in list order that the corner welds with.
class VertexVariantTable {
public:
  // Lists of at least this many records are searched through a grid.
  static constexpr uint32_t defaultGridThreshold = 16;

  explicit VertexVariantTable(uint32_t count, uint32_t gridThreshold = defaultGridThreshold);
  ~VertexVariantTable();
  VertexVariantTable(const VertexVariantTable&) = delete;
  VertexVariantTable& operator=(const VertexVariantTable&) = delete;

  // The head of bucket i; i must be below count.
  VertexVariant*& bucket(uint32_t i) { return heads_[i]; }
  // Frees every record; the buckets stay.
  void clear();
  // The first record of bucket i that candidate welds with, or null after appending
  // candidate (whose ownership passes to the table) at the end of the list.
  VertexVariant* findOrAppend(uint32_t i, VertexVariant* candidate, bool withUV);
  // The same search; without a match a copy of candidate, taken from the table's pool
  // rather than allocated one by one, is appended and returned with added set.
  VertexVariant* findOrAdd(uint32_t i, const VertexVariant& candidate, bool withUV, bool& added);

  uint32_t count;

private:
  class Grid;

  VertexVariant* find(uint32_t i, const VertexVariant& candidate, bool withUV);
  void append(uint32_t i, VertexVariant* record, bool withUV);

  // Containers, so that an allocation that fails frees those made before it.
  std::vector<VertexVariant*> heads_;
  // The last record of each list, so that appending does not walk it.
  std::vector<VertexVariant*> tails_;
  // Records per list, and the grid of each long list (null for short ones).
  std::vector<uint32_t> lengths_;
  std::vector<std::unique_ptr<Grid>> grids_;
  uint32_t gridThreshold_;
  // The lists that hold records, so that clearing costs only those.
  std::vector<uint32_t> touched_;
  // Records made by findOrAdd, in blocks that stay for the next use of the table.
  struct PoolBlock {
    std::unique_ptr<VertexVariant[]> records;
    size_t size;
  };
  VertexVariant* takeFromPool();
  std::vector<PoolBlock> pool_;
  size_t poolBlock_ = 0;  // the block records are taken from
  size_t poolUsed_ = 0;   // records taken from it
};

// Runs its action when the scope that holds it ends, also when an exception passes.
class ScopeGuard {
public:
  explicit ScopeGuard(std::function<void()> action) : callable(std::move(action)) {}
  ~ScopeGuard() {
    if (!dismissed && callable) callable();
  }
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  std::function<void()> callable;
  bool dismissed = false;
};
