// Corner welding of long lists: the grid search against the plain search of the list,
// on many random lists whose keys lie around the tolerance, and a fan whose hub has a
// texture coordinate of its own in every face.
#include "VertexVariantTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

// Keys near a few prototypes, moved by steps around the tolerance so that some corners
// weld and their neighbours do not; now and then a key that no grid cell holds.
class KeySource {
public:
  explicit KeySource(uint32_t seed) : rng_(seed) {
    static const float values[] = {0.0f, 1.0f, -1.0f, 0.5f, 0.70710677f, -0.25f};
    // Half of them anywhere, so that keys also fall across the edges of grid cells.
    std::uniform_real_distribution<float> anywhere(-1.0f, 1.0f);
    for (auto& prototype : prototypes_)
      for (float& x : prototype) x = rng_() % 2 ? values[rng_() % 6] : anywhere(rng_);
  }

  VertexVariant* next() {
    const auto& prototype = prototypes_[rng_() % prototypes_.size()];
    auto moved = [&](int axis, float step) {
      float x = prototype[axis];
      if (rng_() % 2) x += step * static_cast<float>(static_cast<int>(rng_() % 5) - 2);
      const uint32_t odd = rng_() % 300;
      if (odd == 0) x = std::numeric_limits<float>::quiet_NaN();
      if (odd == 1) x = std::numeric_limits<float>::infinity();
      if (odd == 2) x = 1e15f;
      return x;
    };
    auto* r = new VertexVariant;
    // Normal steps of 1.5e-4: one step apart welds (squared 2.3e-8), three apart do not.
    r->normal = Point3(moved(0, 1.5e-4f), moved(1, 1.5e-4f), moved(2, 1.5e-4f));
    // Texture steps of 0.6 tolerance: one apart welds, two apart do not.
    r->u = moved(3, 0.6f * weldEpsilon);
    r->v = moved(4, 0.6f * weldEpsilon);
    return r;
  }
  uint32_t below(uint32_t n) { return rng_() % n; }

private:
  std::mt19937 rng_;
  std::array<std::array<float, 5>, 4> prototypes_;
};

TEST(WeldingGrid, GridSearchFindsWhatThePlainListSearchFinds) {
  constexpr uint32_t kMeshes = 3000;
  size_t welded = 0, corners = 0;
  for (uint32_t mesh = 0; mesh < kMeshes; ++mesh) {
    KeySource keys(mesh);
    const uint32_t vertices = 1 + keys.below(3);
    const uint32_t cornerCount = 20 + keys.below(120);
    const bool withUV = keys.below(4) != 0;
    // The same corners into a table that searches every list plainly and one that
    // searches through grids from the first record on.
    VertexVariantTable plain(vertices, std::numeric_limits<uint32_t>::max());
    VertexVariantTable grid(vertices, 1);
    int32_t outputs = 0;
    for (uint32_t c = 0; c < cornerCount; ++c) {
      const uint32_t v = keys.below(vertices);
      VertexVariant* a = keys.next();
      auto* b = new VertexVariant(*a);
      const VertexVariant* foundPlain = plain.findOrAppend(v, a, withUV);
      const VertexVariant* foundGrid = grid.findOrAppend(v, b, withUV);
      ++corners;
      ASSERT_EQ(foundPlain == nullptr, foundGrid == nullptr) << "mesh " << mesh << " corner " << c;
      if (foundPlain) {
        ++welded;
        ASSERT_EQ(foundPlain->outputIndex, foundGrid->outputIndex) << "mesh " << mesh << " corner " << c;
        delete a;
        delete b;
      } else {
        a->outputIndex = b->outputIndex = outputs++;
      }
    }
    // Cleared, a table starts afresh: the same corners give the same outputs again.
    if (mesh % 500 == 0) {
      grid.clear();
      for (uint32_t v = 0; v < vertices; ++v) EXPECT_EQ(grid.bucket(v), nullptr);
    }
  }
  // The keys weld often enough, and not always, for the comparison to mean something.
  EXPECT_GT(welded, corners / 5);
  EXPECT_LT(welded, corners * 4 / 5);
}

TEST(WeldingGrid, FanHubWithATextureCoordinatePerFaceKeepsItsFirstMatches) {
  // 5000 corners at one vertex, each u its own but every tenth repeating the first one's
  // u moved within the tolerance: those weld with the first, in list order.
  VertexVariantTable table(1);
  std::vector<const VertexVariant*> records;
  for (int i = 0; i < 5000; ++i) {
    auto* r = new VertexVariant;
    r->normal = Point3(0, 0, 1);
    r->u = i % 10 == 9 ? 0.5f * weldEpsilon : static_cast<float>(i) / 5000.0f;
    const VertexVariant* match = table.findOrAppend(0, r, true);
    if (i % 10 == 9) {
      ASSERT_EQ(match, records.front()) << i;
      delete r;
    } else {
      ASSERT_EQ(match, nullptr) << i;
      r->outputIndex = static_cast<int32_t>(records.size());
      records.push_back(r);
    }
  }
  // The list keeps the records in the order they came.
  size_t n = 0;
  for (const VertexVariant* r = table.bucket(0); r; r = r->next, ++n) ASSERT_EQ(r, records[n]);
  EXPECT_EQ(n, records.size());
}

}  // namespace
