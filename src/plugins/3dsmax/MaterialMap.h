// The material slots of one mesh and the builder that serves each used slot.
#pragma once

#include "MaterialBuilder.h"

#include <cstdint>
#include <memory>

class MaterialMap {
public:
  static constexpr uint32_t maxSlots = 128;

  static std::unique_ptr<MaterialMap> create(const Mesh& mesh, INode* node, TimeValue t);
  // Builds the map; every builder's material is converted before it returns.
  MaterialMap(const Mesh& mesh, INode* node, TimeValue t);
  ~MaterialMap();
  MaterialMap(const MaterialMap&) = delete;
  MaterialMap& operator=(const MaterialMap&) = delete;

  uint32_t slotCount = 1;
  int32_t slotToBuilder[maxSlots];     // -1 for a slot no face uses
  MaterialBuilder* builders[maxSlots];  // owned; null after the last builder

private:
  void fill(const Mesh& mesh, INode* node, Mtl* material, int count, TimeValue t);
};
