/*
 * Gives each material slot that a mesh's faces use a builder, and lets slots with the same host
 * material share one. The constructor marks all slots unused and settles the slot count, then fill
 * walks the faces and converts a material when it first meets it. Builders are stored from the
 * front without gaps and live as long as the map.
 */
#include "MaterialMap.h"

#include <algorithm>

std::unique_ptr<MaterialMap> MaterialMap::create(const Mesh& mesh, INode* node, TimeValue t) {
  return std::make_unique<MaterialMap>(mesh, node, t);
}

MaterialMap::MaterialMap(const Mesh& mesh, INode* node, TimeValue t) {
  std::fill(std::begin(slotToBuilder), std::end(slotToBuilder), -1);
  std::fill(std::begin(builders), std::end(builders), nullptr);

  Mtl* material = node ? node->GetMtl() : nullptr;
  const int count = material ? std::clamp(material->NumSubMtls(), 0, static_cast<int>(maxSlots)) : 0;
  slotCount = count > 1 ? static_cast<uint32_t>(count) : 1;

  try {
    fill(mesh, node, material, count, t);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the builders made so far are freed
    // here; deleting the null entries does nothing.
    for (MaterialBuilder* builder : builders) delete builder;
    throw;
  }
}

void MaterialMap::fill(const Mesh& mesh, INode* node, Mtl* material, int count, TimeValue t) {
  uint32_t used = 0;
  for (int f = 0; f < mesh.getNumFaces(); ++f) {
    // Face ids wrap around the slot count: id 5 with three slots falls on slot 2.
    const uint32_t slot = mesh.getFace(f).getMatID() % slotCount;
    if (slotToBuilder[slot] != -1) continue;
    Mtl* s = count > 0 ? material->GetSubMtl(static_cast<int>(slot)) : material;

    uint32_t j = 0;
    while (j < used && builders[j]->hostMaterial != s) ++j;
    slotToBuilder[slot] = static_cast<int32_t>(j);
    if (j < used) continue;

    // Every builder serves at least one of at most 128 slots, so j stays in range.
    builders[j] = new MaterialBuilder(s, t);
    ++used;
    if (s)
      builders[j]->convertMaterial(mesh, s);
    else
      builders[j]->makeDefaultMaterial(node, static_cast<int>(slot));
  }
}

MaterialMap::~MaterialMap() {
  for (MaterialBuilder* builder : builders) delete builder;
}
