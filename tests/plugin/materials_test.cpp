// Material slots of a mesh, builder sharing, and the readers of each material class.
#include <gtest/gtest.h>

#include "MaterialMap.h"
#include "MaterialTestSupport.h"
#include "../sceneapi/support/TestInstall.h"

#include <functional>
#include <ostream>

using materialtest::meshWithIds;
using materialtest::written;

namespace {

// Holds one box node without a material. The face ids under test come from the separate mesh
// handed to MaterialMap::create, not from the node's own box.
class MaterialSlots : public ::testing::Test {
protected:
  standin::Scene scene;
  standin::CurrentScene use{scene};
  INode* node = scene.addMesh(L"Box001", standin::makeBox(1, 1, 1));

  // Fills every slot with its own standard material, "Sub0", "Sub1" and so on, and attaches the
  // result to the node. Tests change slots through the returned pointer before they call create.
  MultiMtl* multi(int count) {
    MultiMtl* m = scene.addMultiMtl(L"Multi", count);
    for (int i = 0; i < count; ++i) m->SetSubMtl(i, scene.addStdMat((L"Sub" + std::to_wstring(i)).c_str()));
    node->SetMtl(m);
    return m;
  }
  // Builders are packed from index 0, so the first null ends the count. The bound is tested first,
  // which keeps a full table of 128 from being read past its end.
  static int builderCount(const MaterialMap& map) {
    int n = 0;
    while (n < 128 && map.builders[n]) ++n;
    return n;
  }
};

TEST_F(MaterialSlots, NodeWithoutMaterialHasOneDefaultBuilder) {
  // The host keeps red in the low byte, so 0x0000FF reads as 255:0:0 in the name and as diffuse
  // (1, 0, 0).
  node->SetWireColor(0x0000FF);
  // With a single slot, ids 0, 3 and 7 all land on slot 0 and need just one builder.
  Mesh mesh = meshWithIds({0, 3, 7});
  auto map = MaterialMap::create(mesh, node, 0);
  EXPECT_EQ(map->slotCount, 1u);
  EXPECT_EQ(map->slotToBuilder[0], 0);
  ASSERT_EQ(builderCount(*map), 1);
  EXPECT_EQ(map->builders[0]->hostMaterial, nullptr);
  EXPECT_EQ(map->builders[0]->nameText, "Box001 - EmptyMaterial#0 : 255:0:0");
  // Only the name and diffuse are set here. Comparing the written text also catches a property
  // that the builder sets without need.
  orv::SmartMaterial expected("Box001 - EmptyMaterial#0 : 255:0:0");
  expected.setDiffuse(1, 0, 0);
  EXPECT_EQ(written(*map->builders[0]->smartMaterial), written(expected));
}

TEST_F(MaterialSlots, IdsBeyondTheSubMaterialsWrapAround) {
  MultiMtl* m = multi(3);
  // Ids are taken modulo the slot count: 3, 4 and 5 become 0, 1 and 2. The first three faces ask
  // for slots 2, 0 and 1, which fixes the builder order; the other three add nothing.
  Mesh mesh = meshWithIds({2, 0, 1, 3, 4, 5});
  auto map = MaterialMap::create(mesh, node, 0);
  EXPECT_EQ(map->slotCount, 3u);
  ASSERT_EQ(builderCount(*map), 3);
  // Builders in the order in which faces first need them.
  EXPECT_EQ(map->slotToBuilder[2], 0);
  EXPECT_EQ(map->slotToBuilder[0], 1);
  EXPECT_EQ(map->slotToBuilder[1], 2);
  // Entry 3 lies beyond the three slots, so it keeps the "no builder" value even though a face has
  // id 3.
  EXPECT_EQ(map->slotToBuilder[3], -1);
  for (int slot = 0; slot < 3; ++slot)
    EXPECT_EQ(map->builders[map->slotToBuilder[slot]]->hostMaterial, m->GetSubMtl(slot));
}

TEST_F(MaterialSlots, AtMost128Slots) {
  MultiMtl* m = multi(200);
  // The wrap uses the capped count: 130 modulo 128 is slot 2. Wrapping by the 200 sub-materials
  // would leave 130, past the end of the 128 entries.
  Mesh mesh = meshWithIds({130});
  auto map = MaterialMap::create(mesh, node, 0);
  EXPECT_EQ(map->slotCount, 128u);
  EXPECT_EQ(map->slotToBuilder[2], 0);
  EXPECT_EQ(map->builders[0]->hostMaterial, m->GetSubMtl(2));
}

TEST_F(MaterialSlots, OneSubMaterialIsConvertedInsteadOfItsParent) {
  MultiMtl* m = multi(1);
  // Id 4 modulo 1 is 0, so both faces use the only sub-material.
  Mesh mesh = meshWithIds({0, 4});
  auto map = MaterialMap::create(mesh, node, 0);
  EXPECT_EQ(map->slotCount, 1u);
  ASSERT_EQ(builderCount(*map), 1);
  EXPECT_EQ(map->builders[0]->hostMaterial, m->GetSubMtl(0));
  // The name and colours are those of the untouched standard material "Sub0"; nothing of the
  // parent "Multi" is written.
  orv::SmartMaterial expected("Sub0");
  expected.setDiffuse(0.588f, 0.588f, 0.588f);
  expected.setSpecular(0, 0, 0);
  EXPECT_EQ(written(*map->builders[0]->smartMaterial), written(expected));
}

TEST_F(MaterialSlots, RepeatedSubMaterialSharesOneBuilder) {
  MultiMtl* m = multi(3);
  // Slots 1 and 2 now hold the same pointer. Sharing goes by material, not by slot, so three used
  // slots need two builders.
  m->SetSubMtl(2, m->GetSubMtl(1));
  Mesh mesh = meshWithIds({0, 1, 2});
  auto map = MaterialMap::create(mesh, node, 0);
  EXPECT_EQ(builderCount(*map), 2);
  EXPECT_EQ(map->slotToBuilder[1], 1);
  EXPECT_EQ(map->slotToBuilder[2], 1);
}

TEST_F(MaterialSlots, EmptySlotsShareTheDefaultOfTheFirst) {
  MultiMtl* m = multi(4);
  m->SetSubMtl(1, nullptr);
  m->SetSubMtl(3, nullptr);
  // From the low byte up this is 0x10, 0x20, 0x30, hence 16:32:48 in the name.
  node->SetWireColor(0x302010);
  // The face with id 3 comes first, so the default is created for slot 3 and carries "#3". Slot 1
  // is empty too and reuses it, keeping that name; slot 0 has a real material and takes builder 1.
  Mesh mesh = meshWithIds({3, 0, 1});
  auto map = MaterialMap::create(mesh, node, 0);
  EXPECT_EQ(builderCount(*map), 2);
  EXPECT_EQ(map->slotToBuilder[3], 0);
  EXPECT_EQ(map->slotToBuilder[1], 0);
  EXPECT_EQ(map->builders[0]->nameText, "Box001 - EmptyMaterial#3 : 16:32:48");
}

TEST_F(MaterialSlots, MeshWithoutFacesConvertsNothing) {
  // Faces drive the conversion: five sub-materials without a face give no builder, while the slot
  // count still comes from the material. All 128 entries must read -1, not only the first five.
  multi(5);
  Mesh mesh = meshWithIds({});
  auto map = MaterialMap::create(mesh, node, 0);
  EXPECT_EQ(map->slotCount, 5u);
  EXPECT_EQ(builderCount(*map), 0);
  for (int slot = 0; slot < 128; ++slot) EXPECT_EQ(map->slotToBuilder[slot], -1);
}

TEST_F(MaterialSlots, DefaultNameKeepsLatinBytesAndDropsWiderNames) {
  struct Case {
    std::wstring name;
    std::string expected;
  };
  // U+00E9 fits in one byte and is kept as 0xE9. U+4E00 does not, and the whole text becomes empty
  // rather than losing one character. With 300 letters the text is cut at 255 characters, so the
  // suffix is lost as well.
  const Case cases[] = {
      {L"Caf\u00e9", "Caf\xe9 - EmptyMaterial#0 : 0:0:0"},
      {L"Box\u4e00", ""},
      {std::wstring(300, L'n'), std::string(255, 'n')},
  };
  for (const Case& c : cases) {
    INode* named = scene.addMesh(c.name.c_str(), standin::makeBox(1, 1, 1));
    named->SetWireColor(0);
    Mesh mesh = meshWithIds({0});
    auto map = MaterialMap::create(mesh, named, 0);
    EXPECT_EQ(map->builders[0]->nameText, c.expected);
  }
}

// One material of each reader, and what the builder's material must write.
struct ReaderCase {
  const char* name;
  // Every material made here must be named "M", because the test builds its expected material
  // under that name and the name is part of the comparison.
  std::function<Mtl*(standin::Scene&, const std::wstring& image)> make;
  // Sets only what the reader must produce; whatever is left out has to stay at the default of a
  // new SmartMaterial.
  std::function<void(orv::SmartMaterial&, const std::string& image)> expect;
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class MaterialReaders : public ::testing::TestWithParam<ReaderCase> {
protected:
  void SetUp() override {
    // Four pixels for the 2 by 2 image.
    std::vector<BMM_Color_64> px(4);
    // The path is stored in its exported form, so the same string serves as input for the host
    // bitmap and as the expected texture name.
    image = testsupport::exportedPath(folder.path() / "wood.png");
    ASSERT_TRUE(standin::writePng(image, 2, 2, px));
  }
  testsupport::TempFolder folder;
  std::string image;
  standin::Scene scene;
  standin::CurrentScene use{scene};
};

TEST_P(MaterialReaders, WriteTheExpectedMaterial) {
  INode* node = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  // Each char becomes one wchar_t, which is exact for ASCII paths.
  const std::wstring wideImage(image.begin(), image.end());
  node->SetMtl(GetParam().make(scene, wideImage));
  Mesh mesh = meshWithIds({0});
  // A single face with id 0 is enough: none of these materials has sub-materials, so builder 0 is
  // the one to check.
  auto map = MaterialMap::create(mesh, node, 0);
  orv::SmartMaterial expected("M");
  GetParam().expect(expected, image);
  EXPECT_EQ(written(*map->builders[0]->smartMaterial), written(expected));
}

// The class id selects the reader. kOther matches neither special class and so reaches the generic
// one.
const Class_ID kTwoBlock(0x37BF3F2F, 0x7034695C);
const Class_ID kParamBlock(0x3F2C5FAA, 0x750008BC);
const Class_ID kOther(0x1234, 0x5678);

// White specular at strength 0.5 is the base that the standard material tests share; changing it
// changes all their expectations.
StdMat* standard(standin::Scene& s) {
  StdMat* m = s.addStdMat(L"M");
  m->SetDiffuse(Color(0.2f, 0.4f, 0.6f), 0);
  m->SetSpecular(Color(1, 1, 1), 0);
  m->SetShinStr(0.5f, 0);
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Materials, MaterialReaders,
    ::testing::Values(
        ReaderCase{"StandardColours", [](standin::Scene& s, const std::wstring&) { return standard(s); },
                   [](orv::SmartMaterial& m, const std::string&) {
                     m.setDiffuse(0.2f, 0.4f, 0.6f);
                     // Specular colour times strength: 1 x 0.5 in each channel.
                     m.setSpecular(0.5f, 0.5f, 0.5f);
                   }},
        ReaderCase{"StandardSpecularLevelMap",
                   [](standin::Scene& s, const std::wstring& image) {
                     StdMat* m = standard(s);
                     // The map in the ID_SS slot must be enabled to count. It is expected as the
                     // specular texture, beside the unchanged specular colour.
                     m->SetSubTexmap(ID_SS, s.addBitmapTex(L"Level", image.c_str()));
                     m->EnableMap(ID_SS, TRUE);
                     // A disabled map is not exported.
                     m->SetSubTexmap(ID_DI, s.addBitmapTex(L"Off", image.c_str()));
                     return m;
                   },
                   [](orv::SmartMaterial& m, const std::string& image) {
                     m.setDiffuse(0.2f, 0.4f, 0.6f);
                     m.setSpecular(0.5f, 0.5f, 0.5f);
                     m.setSpecularTexture(image);
                   }},
        ReaderCase{"GenericBumpMapSlotAndAmount",
                   [](standin::Scene& s, const std::wstring& image) {
                     standin::GenericMtl* m = s.addMaterial(L"M", kOther);
                     m->setDiffuse(Color(0.1f, 0.2f, 0.3f));
                     m->setSpecular(Color(1.0f, 0.5f, 0.0f));
                     m->setShininess(0.5f);
                     m->addSlot(L"Bump Map", s.addBitmapTex(L"B", image.c_str()));
                     // Added with false, so although the name would match, no diffuse texture is
                     // expected.
                     m->addSlot(L"Diffuse Color", s.addBitmapTex(L"D", image.c_str()), false);
                     // The amount comes from a parameter block while the map comes from a slot, so
                     // this case joins both sources; 0.7 is passed on unchanged as the bump
                     // height.
                     m->addParamBlock(0)->addFloat(3, L"bump_map_amt", 0.7f);
                     return m;
                   },
                   [](orv::SmartMaterial& m, const std::string& image) {
                     m.setDiffuse(0.1f, 0.2f, 0.3f);
                     // Colour times shininess: (1.0, 0.5, 0.0) x 0.5.
                     m.setSpecular(0.5f, 0.25f, 0);
                     m.setBumpHeight(0.7f);
                     m.setBumpTexture(image);
                   }},
        ReaderCase{"GenericBumpParameter",
                   [](standin::Scene& s, const std::wstring& image) {
                     standin::GenericMtl* m = s.addMaterial(L"M", kOther);
                     // There are no slots at all here, so the bump map has to be found as a
                     // parameter, in a block other than the first.
                     m->addParamBlock(2)->addTexmap(4, L"bump_map", s.addBitmapTex(L"B", image.c_str()));
                     return m;
                   },
                   [](orv::SmartMaterial& m, const std::string& image) {
                     // No colour or shininess was set, so these are the values read from an
                     // untouched generic material. No bump height is expected, as there is no
                     // amount parameter.
                     m.setDiffuse(0.5f, 0.5f, 0.5f);
                     m.setSpecular(0.09f, 0.09f, 0.09f);
                     m.setBumpTexture(image);
                   }},
        ReaderCase{"TwoBlockClass",
                   [](standin::Scene& s, const std::wstring& image) {
                     standin::GenericMtl* m = s.addMaterial(L"M", kTwoBlock);
                     // The colour sits in one block, and the switches and maps in another, so the
                     // reader must look into both.
                     m->addParamBlock(1)->addColor(1, L"base_color", Color(0.3f, 0.2f, 0.1f));
                     m->addParamBlock(4)
                         ->addInt(150, L"diffuse_on", 1)
                         .addTexmap(100, L"diffuse_map", s.addBitmapTex(L"D", image.c_str()))
                         .addInt(153, L"bump_on", 0)
                         .addTexmap(103, L"bump_map", s.addBitmapTex(L"B", image.c_str()));
                     return m;
                   },
                   [](orv::SmartMaterial& m, const std::string& image) {
                     m.setDiffuse(0.3f, 0.2f, 0.1f);
                     // The class gives no separate specular colour; the base colour is expected
                     // for both.
                     m.setSpecular(0.3f, 0.2f, 0.1f);
                     // Only the diffuse map is written, because bump_on is 0 although bump_map
                     // holds a bitmap.
                     m.setDiffuseTexture(image);
                   }},
        ReaderCase{"ParamBlockClass",
                   [](standin::Scene& s, const std::wstring& image) {
                     standin::GenericMtl* m = s.addMaterial(L"M", kParamBlock);
                     IParamBlock2* b = m->addParamBlock(0);
                     // Five parameters without meaning to the reader come first, so the ones that
                     // matter start at position 5.
                     for (short id = 0; id < 5; ++id) b->addInt(id, L"p", 0);
                     b->addFloat(5, L"bump_amount", 2.0f);
                     b->addTexmap(6, L"texmap_diffuse_color", s.addBitmapTex(L"D", image.c_str()));
                     b->addTexmap(7, L"texmap_bump", s.addBitmapTex(L"B", image.c_str()));
                     return m;
                   },
                   [](orv::SmartMaterial& m, const std::string& image) {
                     // An amount of 2.0 comes out as 0.1, so this reader does not pass the value
                     // on as the generic one does. No colours are expected, since none are set
                     // from this class.
                     m.setBumpHeight(0.1f);
                     m.setDiffuseTexture(image);
                     m.setBumpTexture(image);
                   }}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// The host 2025 build compares the standard material's non-localised slot names,
// while the parameter-block reader always asks for localised names.
TEST_F(MaterialReaders, SlotNamesFollowTheBuildsLanguageRule) {
  // Both names must be changed before MaterialMap::create reads them. GetParam is not available
  // here, because this test runs once and without a parameter.
  scene.setLocalizedName(L"Diffuse Color", L"Diffusfarbe");
  scene.setLocalizedName(L"texmap_bump", L"Relief");
  const std::wstring wideImage(image.begin(), image.end());
  StdMat* std = standard(scene);
  std->SetSubTexmap(ID_DI, scene.addBitmapTex(L"D", wideImage.c_str()));
  std->EnableMap(ID_DI, TRUE);
  standin::GenericMtl* pb = scene.addMaterial(L"M", kParamBlock);
  pb->addParamBlock(0)->addTexmap(0, L"texmap_bump", scene.addBitmapTex(L"B", wideImage.c_str()));

  // Two nodes are needed since each carries one material; the same mesh can serve both because
  // create takes it separately.
  INode* a = scene.addMesh(L"A", standin::makeBox(1, 1, 1));
  a->SetMtl(std);
  INode* b = scene.addMesh(L"B", standin::makeBox(1, 1, 1));
  b->SetMtl(pb);
  Mesh mesh = meshWithIds({0});
  auto mapA = MaterialMap::create(mesh, a, 0);
  auto mapB = MaterialMap::create(mesh, b, 0);

  orv::SmartMaterial expectedA("M"), expectedB("M");
  expectedA.setDiffuse(0.2f, 0.4f, 0.6f);
  expectedA.setSpecular(0.5f, 0.5f, 0.5f);
  // From host year 2025 on, the image must still be found, as the match uses "Diffuse Color" and
  // not "Diffusfarbe".
  expectedA.setDiffuseTexture(VXP_HOST_YEAR < 2025 ? "" : image);
  EXPECT_EQ(written(*mapA->builders[0]->smartMaterial), written(expectedA));
  // The expected material has only its name: the reader sees the parameter as "Relief", which does
  // not match, so the bump map is left out.
  EXPECT_EQ(written(*mapB->builders[0]->smartMaterial), written(expectedB));
}

}  // namespace
