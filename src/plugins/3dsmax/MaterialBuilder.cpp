// The four material readers: two classes known by their class ids, the host's
// standard material, and a generic reader for every other class.
#include "MaterialBuilder.h"

#include "MaxToVXP.h"

#include "SmartMaterial.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr Class_ID kTwoBlockMaterial(0x37BF3F2F, 0x7034695C);
constexpr Class_ID kParamBlockMaterial(0x3F2C5FAA, 0x750008BC);
constexpr Class_ID kStandardMaterial(2, 0);

// Every build asks for the slots' own names: the compared names are not localised.
constexpr bool kLocalizedSlotNames = false;
constexpr int kSubMapQueries = 20;
constexpr int kParamBlockQueries = 20;
constexpr std::size_t kMaxNameText = 255;

// The match is exact, with case and spaces counting.
bool sameName(const MSTR& name, const wchar_t* literal) { return std::wcscmp(name.data(), literal) == 0; }

struct SlotName {
  const wchar_t* name;
  TextureSlot kind;
};

}  // namespace

// Stores its arguments and converts nothing. smartMaterial stays null until convertMaterial or
// makeDefaultMaterial has run.
MaterialBuilder::MaterialBuilder(Mtl* material, TimeValue t) : hostMaterial(material), time(t) {}

// The wire colour holds red in its lowest byte, then green, then blue. Node Box001 with wire
// 0x00FF8000 and slot 0 gives red 0, green 128 and blue 255, the name "Box001 - EmptyMaterial#0 :
// 0:128:255" and the diffuse colour 0, 0.502, 1. A null node counts as black with an empty node
// name.
void MaterialBuilder::makeDefaultMaterial(INode* node, int slot) {
  const DWORD wire = node ? node->GetWireColor() : 0;
  const int r = static_cast<int>(wire & 0xFF), g = static_cast<int>((wire >> 8) & 0xFF),
            b = static_cast<int>((wire >> 16) & 0xFF);

  // The node name's characters pass as bytes; one beyond 255 leaves the whole name empty.
  const MCHAR* wide = node ? node->GetName() : L"";
  std::string name;
  bool representable = true;
  for (const MCHAR* c = wide; *c; ++c) {
    if (static_cast<unsigned>(*c) > 0xFF) {
      representable = false;
      break;
    }
    name.push_back(static_cast<char>(*c));
  }
  // When a character did not fit into a byte, the material is still made, with an empty name and
  // the wire colour.
  nameText.clear();
  if (representable) {
    nameText = name + " - EmptyMaterial#" + std::to_string(slot) + " : " + std::to_string(r) + ":" +
               std::to_string(g) + ":" + std::to_string(b);
    // The cut takes the end of the text, so a very long node name costs the slot and colour
    // numbers first.
    if (nameText.size() > kMaxNameText) nameText.resize(kMaxNameText);
  }

  smartMaterial = std::make_shared<orv::SmartMaterial>(nameText);
  smartMaterial->setDiffuse(r / 255.0f, g / 255.0f, b / 255.0f);
}

// Starts the conversion afresh with a reset UV transform and a new smart material. Both must be in
// place before the dispatch, since the readers write into smartMaterial. The material read is the
// argument, not hostMaterial, so callers pass the same one to the constructor and here.
void MaterialBuilder::convertMaterial(const Mesh& mesh, Mtl* material) {
  uvTransform.IdentityMatrix();
  smartMaterial = std::make_shared<orv::SmartMaterial>(toNarrow(material->GetName().data()));

  const Class_ID cid = material->ClassID();
  // This class keeps its colour in block 1 and its maps in block 4; a missing block just skips its
  // part. The one colour serves as both diffuse and specular. A map is exported when its switch is
  // not zero: switch 150 belongs to map 100, switch 153 to map 103.
  if (cid == kTwoBlockMaterial) {
    IParamBlock2* base = material->GetParamBlock(1);
    IParamBlock2* maps = material->GetParamBlock(4);
    if (base) {
      const Color c = base->GetColor(1, time, 0);
      smartMaterial->setDiffuse(c.r, c.g, c.b);
      smartMaterial->setSpecular(c.r, c.g, c.b);
    }
    if (maps) {
      if (maps->GetInt(150, 0) != 0) exportTexture(material, mesh, maps->GetTexmap(100, 0), TextureSlot::diffuse);
      if (maps->GetInt(153, 0) != 0) exportTexture(material, mesh, maps->GetTexmap(103, 0), TextureSlot::bump);
    }
  } else if (cid == kParamBlockMaterial) {
    readParamBlockMaterial(mesh, material);
  } else if (cid == kStandardMaterial) {
    readStandardMaterial(mesh, material);
  } else {
    readGenericMaterial(mesh, material);
  }
}

void MaterialBuilder::readStandardMaterial(const Mesh& mesh, Mtl* material) {
  StdMat* std = dynamic_cast<StdMat*>(material);
  // The class id can match although the object is no StdMat. The generic reader needs nothing
  // beyond the Mtl interface, so it takes over.
  if (!std) {
    readGenericMaterial(mesh, material);
    return;
  }
  const Color d = std->GetDiffuse(time);
  smartMaterial->setDiffuse(d.r, d.g, d.b);
  const float level = std->GetShinStr(time);
  const Color s = std->GetSpecular(time);
  // The strength scales the specular colour: level 0.5 with the colour 0.8, 0.6, 0.4 gives 0.4,
  // 0.3, 0.2.
  smartMaterial->setSpecular(level * s.r, level * s.g, level * s.b);

  // Two host slots feed the specular kind. When both are enabled, both are exported, in the order
  // of their slot numbers.
  static const SlotName slots[] = {{L"Diffuse Color", TextureSlot::diffuse},
                                   {L"Opacity", TextureSlot::opacity},
                                   {L"Bump", TextureSlot::bump},
                                   {L"Specular Color", TextureSlot::specular},
                                   {L"Specular Level", TextureSlot::specular}};
  for (int i = 0; i < kSubMapQueries; ++i) {
    const MSTR name = std->GetSubTexmapSlotName(i, kLocalizedSlotNames);
    Texmap* map = std->GetSubTexmap(i);
    if (!std->MapEnabled(i)) continue;
    for (const SlotName& slot : slots)
      if (sameName(name, slot.name)) {
        exportTexture(material, mesh, map, slot.kind);
        break;
      }
  }
}

void MaterialBuilder::readGenericMaterial(const Mesh& mesh, Mtl* material) {
  // These getters take a sub-material index and a back-face flag, not a time as the StdMat getters
  // in readStandardMaterial do.
  const Color d = material->GetDiffuse(0, FALSE);
  smartMaterial->setDiffuse(d.r, d.g, d.b);
  const float gloss = material->GetShininess(0, FALSE);
  const Color s = material->GetSpecular(0, FALSE);
  smartMaterial->setSpecular(gloss * s.r, gloss * s.g, gloss * s.b);

  // Bump settings are looked up by the parameters' internal names, because the Mtl interface has
  // no getter for them. The sub-map slots are read afterwards by their slot names.
  for (int b = 0; b < kParamBlockQueries; ++b) {
    IParamBlock2* block = material->GetParamBlock(b);
    if (!block) continue;
    for (int j = 0; j < block->NumParams(); ++j) {
      // Parameter ids need not run 0, 1, 2, so the index is translated before it is used as an id.
      const ParamID id = block->IndexToId(j);
      const ParamDef& def = block->GetParamDef(id);
      // A parameter may have no internal name; the empty text put in its place matches neither
      // comparison.
      const wchar_t* intName = def.int_name ? def.int_name : L"";
      if (std::wcscmp(intName, L"bump_map_amt") == 0)
        smartMaterial->setBumpHeight(block->GetFloat(id, 0));
      else if (def.type == TYPE_TEXMAP && std::wcscmp(intName, L"bump_map") == 0)
        exportTexture(material, mesh, block->GetTexmap(id, 0), TextureSlot::bump);
    }
  }

  static const SlotName slots[] = {{L"Diffuse Color", TextureSlot::diffuse},
                                   {L"Opacity", TextureSlot::opacity},
                                   {L"Bump", TextureSlot::bump},
                                   {L"Specular", TextureSlot::specular}};
  for (int i = 0; i < kSubMapQueries; ++i) {
    const MSTR name = material->GetSubTexmapSlotName(i, kLocalizedSlotNames);
    Texmap* map = material->GetSubTexmap(i);
    if (!map || material->SubTexmapOn(i) == 0) continue;
    // A slot name counts with or without " Map" at its end, so both Bump and Bump Map select the
    // bump kind. The first match ends the search, and a map is exported at most once in this loop.
    for (const SlotName& slot : slots)
      if (sameName(name, slot.name) || name == MSTR(std::wstring(slot.name) + L" Map")) {
        exportTexture(material, mesh, map, slot.kind);
        break;
      }
  }
}

// Takes maps and the bump height from block 0 and sets no colours, so the smart material keeps
// those it was created with. Without that block nothing but the material's name is carried over.
void MaterialBuilder::readParamBlockMaterial(const Mesh& mesh, Mtl* material) {
  IParamBlock2* block = material->GetParamBlock(0);
  if (!block) return;
  for (int i = 0; i < block->NumParams(); ++i) {
    const ParamID id = static_cast<ParamID>(i);
    const MSTR name = block->GetLocalName(id, -1, true);
    const ParamType2 type = block->GetParameterType(id);
    // This stands ahead of the type test, which would skip a parameter that is not a map. A value
    // of 2 gives the height 0.1.
    if (i == 5) smartMaterial->setBumpHeight(0.05f * block->GetFloat(id, time));
    if (type != TYPE_TEXMAP) continue;
    Texmap* map = block->GetTexmap(id, 0);
    if (sameName(name, L"texmap_bump")) exportTexture(material, mesh, map, TextureSlot::bump);
    if (sameName(name, L"texmap_diffuse_color")) exportTexture(material, mesh, map, TextureSlot::diffuse);
    if (sameName(name, L"texmap_specular_glossiness")) exportTexture(material, mesh, map, TextureSlot::specular);
  }
}
