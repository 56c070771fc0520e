// Maps are found by their slots' own names whatever the host's language, in the builds
// for every host version (this file is built into the 2022 and the 2025 suites).
#include "MaterialMap.h"

#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

namespace {

// One triangle with material id 0 and map channel 1.
Mesh oneTriangle() {
  Mesh mesh;
  mesh.setNumVerts(3);
  mesh.setVert(0, 0, 0, 0);
  mesh.setVert(1, 1, 0, 0);
  mesh.setVert(2, 0, 1, 0);
  mesh.setNumFaces(1);
  mesh.getFace(0).setVerts(0, 1, 2);
  mesh.setMapSupport(1);
  mesh.setNumMapVerts(1, 3);
  mesh.setNumMapFaces(1, 1);
  return mesh;
}

TEST(MaterialSlotNames, LocalisedHostStillFindsEveryMap) {
  standin::Scene scene;
  standin::CurrentScene use(scene);
  for (const wchar_t* name : {L"Diffuse Color", L"Opacity", L"Bump", L"Specular Level", L"Specular", L"Bump Map"})
    scene.setLocalizedName(name, std::wstring(L"\u00fcbersetzt ") + name);
  // A bitmap that never loads: the channel is recorded, nothing is baked or read.
  auto map = [&](int channel) {
    BitmapTex* tex = scene.addBitmapTex(L"Map", L"missing.png", channel);
    tex->setLoadable(false);
    return tex;
  };
  const Mesh mesh = oneTriangle();

  StdMat* standard = scene.addStdMat(L"Standard");
  for (int slot : {ID_DI, ID_OP, ID_BU, ID_SS}) {
    standard->SetSubTexmap(slot, map(1));
    standard->EnableMap(slot, TRUE);
  }
  standin::GenericMtl* generic = scene.addMaterial(L"Generic", Class_ID(0x1234, 0x5678));
  generic->addSlot(L"Bump Map", map(1));
  generic->addSlot(L"Specular", map(1));

  struct Case {
    Mtl* material;
    std::vector<int> entries;  // mapChannel entries that must hold channel 1
  } cases[] = {{standard,
                {MaterialBuilder::channelDiffuse, MaterialBuilder::channelOpacity, MaterialBuilder::channelBump,
                 MaterialBuilder::channelSpecular}},
               {generic, {MaterialBuilder::channelBump, MaterialBuilder::channelSpecular}}};
  for (const Case& c : cases) {
    INode* node = scene.addMesh(L"Tri", mesh);
    node->SetMtl(c.material);
    auto built = MaterialMap::create(mesh, node, 0);
    ASSERT_NE(built->builders[0], nullptr);
    for (int entry : c.entries) EXPECT_EQ(built->builders[0]->mapChannel[entry], 1) << entry;
  }
}

}  // namespace
