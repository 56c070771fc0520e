#include "VertexVariantTable.h"

#include <cmath>

bool weldsWith(const VertexVariant& a, const VertexVariant& b, bool withUV) {
  const float dx = a.normal.x - b.normal.x;
  const float dy = a.normal.y - b.normal.y;
  const float dz = a.normal.z - b.normal.z;
  if (dx * dx + dy * dy + dz * dz > weldEpsilon) return false;
  return !withUV || (std::fabs(a.u - b.u) <= weldEpsilon && std::fabs(a.v - b.v) <= weldEpsilon);
}

VertexVariantTable::VertexVariantTable(uint32_t n)
    : count(n), heads(new VertexVariant*[n]()), tails_(new VertexVariant*[n]()) {}

VertexVariantTable::~VertexVariantTable() {
  clear();
  delete[] heads;
  delete[] tails_;
}

void VertexVariantTable::clear() {
  for (uint32_t i = 0; i < count; ++i) {
    VertexVariant* record = heads[i];
    while (record) {
      VertexVariant* next = record->next;
      delete record;
      record = next;
    }
    heads[i] = nullptr;
    tails_[i] = nullptr;
  }
}

VertexVariant* VertexVariantTable::findOrAppend(uint32_t i, VertexVariant* candidate, bool withUV) {
  for (VertexVariant* record = heads[i]; record; record = record->next) {
    if (weldsWith(*record, *candidate, withUV)) return record;
  }
  candidate->next = nullptr;
  if (tails_[i]) {
    tails_[i]->next = candidate;
  } else {
    heads[i] = candidate;
  }
  tails_[i] = candidate;
  return nullptr;
}
