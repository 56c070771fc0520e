// Texture export: bitmap textures by their file, other maps baked once per file
// name into the renderer's resource folder.
#include <gtest/gtest.h>

#include "MaterialMap.h"
#include "MaterialTestSupport.h"
#include "../sceneapi/support/TestInstall.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>

using materialtest::meshWithIds;
using materialtest::written;
namespace fs = std::filesystem;

namespace {

// What a standard material with default colours and the given textures writes.
std::string standardWith(const char* name, const std::function<void(orv::SmartMaterial&)>& textures) {
  orv::SmartMaterial m(name);
  m.setDiffuse(0.588f, 0.588f, 0.588f);
  m.setSpecular(0, 0, 0);
  textures(m);
  return written(m);
}

// A baked file's name: the material's name, its handle in hexadecimal, the slot word.
std::string bakedName(const std::string& name, Mtl* material, const char* slot) {
  char handle[32];
  std::snprintf(handle, sizeof handle, "_%llx_", static_cast<unsigned long long>(Animatable::GetHandleByAnim(material)));
  return name + handle + slot + ".png";
}

class TextureExport : public ::testing::Test {
protected:
  void SetUp() override {
    install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
    textures = install.resourceFolder / "textures";
    fs::create_directories(textures);
    mesh.setMapSupport(3);
    mesh.setNumMapVerts(3, 3);
    mesh.setNumMapFaces(3, 1);
  }

  INode* nodeWith(const MCHAR* materialName, int slot, Texmap* map) {
    StdMat* m = scene.addStdMat(materialName);
    m->SetSubTexmap(slot, map);
    m->EnableMap(slot, TRUE);
    INode* node = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
    node->SetMtl(m);
    return node;
  }
  std::unique_ptr<MaterialMap> convert(INode* node) { return MaterialMap::create(mesh, node, 0); }
  // The texture folder as the export spells it: the resource folder, then "/textures/".
  std::string textureFile(const std::string& name) const { return install.resourceFolder.string() + "/textures/" + name; }

  testsupport::TestRegistry registry;
  testsupport::TestRegistry::Installation install;
  fs::path textures;
  standin::Scene scene;
  standin::CurrentScene use{scene};
  Mesh mesh = meshWithIds({0});
};

TEST_F(TextureExport, BitmapTextureKeepsItsFileChannelAndUvTransform) {
  // Found by its file name in the bitmap search folder, so only the loaded
  // image knows the full path.
  const fs::path maps = registry.folder() / "maps";
  fs::create_directories(maps);
  std::vector<BMM_Color_64> px(4);
  ASSERT_TRUE(standin::writePng((maps / "wood.png").string(), 2, 2, px));
  scene.addSearchFolder(1, maps.wstring());

  BitmapTex* map = scene.addBitmapTex(L"Wood", L"wood.png", 3);
  Matrix3 uv;
  uv.SetRow(0, Point3(2.0f, 0.0f, 0.0f));
  uv.SetRow(1, Point3(0.0f, 3.0f, 0.0f));
  uv.SetTrans(Point3(0.25f, 0.5f, 0.0f));
  map->SetUVTransform(uv);
  auto result = convert(nodeWith(L"Floor", ID_DI, map));

  const MaterialBuilder& b = *result->builders[0];
  EXPECT_EQ(b.mapChannel[MaterialBuilder::channelDiffuse], 3);
  EXPECT_EQ(b.mapChannel[MaterialBuilder::channelBump], -1);
  EXPECT_TRUE(b.uvTransform == uv);
  const std::string path = testsupport::exportedPath(maps / "wood.png");
  EXPECT_EQ(written(*b.smartMaterial), standardWith("Floor", [&](orv::SmartMaterial& m) { m.setDiffuseTexture(path); }));
  EXPECT_TRUE(fs::is_empty(textures));
}

TEST_F(TextureExport, RelativeBitmapNameResolvesAgainstTheProject) {
  const fs::path project = registry.folder() / "project";
  std::vector<BMM_Color_64> px(4);
  fs::create_directories(project / "maps");
  ASSERT_TRUE(standin::writePng((project / "maps" / "wood.png").string(), 2, 2, px));
  scene.setProjectFolder(project.wstring());
  auto result = convert(nodeWith(L"Floor", ID_BU, scene.addBitmapTex(L"Wood", L"maps/../maps/wood.png", 3)));
  const std::string path = testsupport::exportedPath(project / "maps" / "wood.png");
  EXPECT_EQ(written(*result->builders[0]->smartMaterial),
            standardWith("Floor", [&](orv::SmartMaterial& m) { m.setBumpTexture(path); }));
}

// Paths reach the scene whole, in UTF-8; the material keeps its narrowed name.
TEST_F(TextureExport, PathsAreWrittenInUtf8) {
  const std::string bricks = "\xE7\x85\x89\xE7\x93\xA6";  // U+7149 U+74E6
  const fs::path project = registry.folder() / "project";
  fs::create_directories(project / "maps");
  std::vector<BMM_Color_64> px(4);
  const std::string image = testsupport::exportedPath(project) + "/maps/" + bricks + ".png";
  ASSERT_TRUE(standin::writePng(image, 2, 2, px));
  scene.setProjectFolder(project.wstring());
  auto bitmap = convert(nodeWith(L"Floor", ID_DI, scene.addBitmapTex(L"B", L"maps/\u7149\u74E6.png", 3)));
  EXPECT_EQ(written(*bitmap->builders[0]->smartMaterial),
            standardWith("Floor", [&](orv::SmartMaterial& m) { m.setDiffuseTexture(image); }));

  // A name whose low byte is zero would end the narrowed path at the folder itself.
  auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  INode* node = nodeWith(L"\u0100", ID_DI, red);
  auto baked = convert(node);
  const std::string name = bakedName("\xC4\x80", node->GetMtl(), "diffuse");
  EXPECT_TRUE(fs::exists(testsupport::pathFromUtf8(textureFile(name))));
  EXPECT_EQ(written(*baked->builders[0]->smartMaterial),
            standardWith("", [&](orv::SmartMaterial& m) { m.setDiffuseTexture(textureFile(name)); }));
}

TEST_F(TextureExport, UnloadedBitmapRecordsChannelAndTransformOnly) {
  for (bool withoutStorage : {false, true}) {
    BitmapTex* map = scene.addBitmapTex(L"Gone", L"gone.png", 3);
    if (withoutStorage) {
      const fs::path file = registry.folder() / "nostore.png";
      std::vector<BMM_Color_64> px(4);
      ASSERT_TRUE(standin::writePng(file.string(), 2, 2, px));
      map->SetMapName(file.wstring().c_str());
      map->setWithoutStorage(true);
    } else {
      map->setLoadable(false);
    }
    Matrix3 uv;
    uv.SetTrans(Point3(0.5f, 0.0f, 0.0f));
    map->SetUVTransform(uv);
    auto result = convert(nodeWith(L"Floor", ID_OP, map));
    const MaterialBuilder& b = *result->builders[0];
    EXPECT_EQ(b.mapChannel[MaterialBuilder::channelOpacity], 3);
    EXPECT_TRUE(b.uvTransform == uv);
    EXPECT_EQ(written(*b.smartMaterial), standardWith("Floor", [](orv::SmartMaterial&) {}));
  }
}

TEST_F(TextureExport, UnsupportedChannelRecordsNothing) {
  standin::ProceduralTexmap* checker = scene.addProceduralTex(L"C", standin::ProceduralTexmap::Checker, Color(1, 1, 1));
  checker->SetMapChannel(5);
  auto result = convert(nodeWith(L"Unmapped", ID_DI, checker));
  for (int32_t channel : result->builders[0]->mapChannel) EXPECT_EQ(channel, -1);
  EXPECT_EQ(written(*result->builders[0]->smartMaterial), standardWith("Unmapped", [](orv::SmartMaterial&) {}));
  EXPECT_EQ(checker->renderCount(), 0);
  EXPECT_TRUE(fs::is_empty(textures));
}

TEST_F(TextureExport, ProceduralMapIsBakedOncePerMaterial) {
  standin::ProceduralTexmap* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  red->SetMapChannel(3);
  INode* node = nodeWith(L"Brick", ID_BU, red);
  const std::string name = bakedName("Brick", node->GetMtl(), "bump");
  const std::string file = textureFile(name);
  const std::string expected = standardWith("Brick", [&](orv::SmartMaterial& m) { m.setBumpTexture(file); });

  for (int run = 0; run < 2; ++run) {
    auto result = convert(node);
    EXPECT_EQ(result->builders[0]->mapChannel[MaterialBuilder::channelBump], 3);
    EXPECT_EQ(written(*result->builders[0]->smartMaterial), expected);
  }
  EXPECT_EQ(red->renderCount(), 1);
  EXPECT_EQ(writtenTextureNames.count(WStr(std::wstring(file.begin(), file.end()))), 1u);

  int width = 0, height = 0;
  std::vector<BMM_Color_64> px;
  ASSERT_TRUE(standin::readPng((textures / name).string(), width, height, px));
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 1024);
  EXPECT_EQ(px[0].r, 0xFFFF);
  EXPECT_EQ(px[0].g, 0);
}

// Two materials never share a baked file, whatever their names: equal, equal once the
// characters a file name cannot hold are replaced, or equal but for case, which
// Windows file names ignore.
TEST_F(TextureExport, EveryMaterialBakesItsOwnFile) {
  const struct {
    const MCHAR* first;
    const MCHAR* second;
  } pairs[] = {{L"Wall", L"Wall"}, {L"a/b", L"a:b"}, {L"a\\b", L"a_b"}, {L"Wall", L"wall"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(standin::toUtf8(std::wstring(pair.first) + L" / " + pair.second));
    fs::remove_all(textures);
    fs::create_directories(textures);
    auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
    auto* blue = scene.addProceduralTex(L"Blue", standin::ProceduralTexmap::Solid, Color(0, 0, 1));
    auto first = convert(nodeWith(pair.first, ID_DI, red));
    auto second = convert(nodeWith(pair.second, ID_DI, blue));
    EXPECT_EQ(red->renderCount(), 1);
    EXPECT_EQ(blue->renderCount(), 1);
    std::vector<std::string> lowered;
    for (const auto& entry : fs::directory_iterator(textures)) {
      std::string name = entry.path().filename().string();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      lowered.push_back(name);
    }
    ASSERT_EQ(lowered.size(), 2u);
    EXPECT_NE(lowered[0], lowered[1]);
    EXPECT_NE(written(*first->builders[0]->smartMaterial), written(*second->builders[0]->smartMaterial));
  }
}

// A host name with separators or a drive colon must not lead the file out of the folder.
TEST_F(TextureExport, MaterialNameCannotLeaveTheTextureFolder) {
  auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  INode* node = nodeWith(L"../..\\up:x", ID_DI, red);
  auto result = convert(node);
  const std::string name = bakedName(".._.._up_x", node->GetMtl(), "diffuse");
  const std::string file = textureFile(name);
  EXPECT_TRUE(fs::exists(textures / name));
  std::vector<fs::path> baked;
  for (const auto& entry : fs::recursive_directory_iterator(registry.folder()))
    if (entry.path().extension() == ".png") baked.push_back(entry.path());
  EXPECT_EQ(baked, std::vector<fs::path>{textures / name});
  EXPECT_EQ(written(*result->builders[0]->smartMaterial),
            standardWith("../..\\up:x", [&](orv::SmartMaterial& m) { m.setDiffuseTexture(file); }));
}

TEST_F(TextureExport, MissingTextureFolderIsCreatedForTheBake) {
  fs::remove(textures);
  auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  INode* node = nodeWith(L"Lost", ID_DI, red);
  const std::string name = bakedName("Lost", node->GetMtl(), "diffuse");
  const std::string file = textureFile(name);
  auto first = convert(node);
  EXPECT_EQ(written(*first->builders[0]->smartMaterial),
            standardWith("Lost", [&](orv::SmartMaterial& m) { m.setDiffuseTexture(file); }));
  // The scene refers to the file, so it must be there.
  EXPECT_TRUE(fs::exists(textures / name));
  auto second = convert(node);
  EXPECT_EQ(red->renderCount(), 1);
}

// A bake that cannot write its file leaves the map out (the colour stays) and is
// recorded once, however often the map is met.
TEST_F(TextureExport, FailedBakeLeavesTheMapOutAndIsRecordedOnce) {
  enum class Fault { noInstallation, folderIsAFile, nameTooLong };
  struct Case {
    const char* what;
    Fault fault;
  } cases[] = {{"no resource folder", Fault::noInstallation},
               {"texture folder is a file", Fault::folderIsAFile},
               {"name too long for the file system", Fault::nameTooLong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textureBakeFailures.clear();
    std::string name = "Plaster";
    std::unique_ptr<testsupport::TestRegistry> empty;
    if (c.fault == Fault::noInstallation) empty = std::make_unique<testsupport::TestRegistry>();
    if (c.fault == Fault::folderIsAFile) {
      fs::remove_all(textures);
      testsupport::writeFile(textures, "not a folder");
    }
    // With its slot word, longer than a file name may be.
    if (c.fault == Fault::nameTooLong) name = std::string(250, 'p');
    const std::wstring wideName(name.begin(), name.end());
    auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
    INode* node = nodeWith(wideName.c_str(), ID_DI, red);
    for (int run = 0; run < 2; ++run) {
      auto result = convert(node);
      EXPECT_EQ(written(*result->builders[0]->smartMaterial),
                standardWith(name.c_str(), [](orv::SmartMaterial&) {}));
    }
    ASSERT_EQ(textureBakeFailures.size(), 1u);
    const std::string baked = bakedName(name, node->GetMtl(), "diffuse");
    EXPECT_EQ(textureBakeFailures[0].file, std::wstring(textureFolder().data()) + std::wstring(baked.begin(), baked.end()));
    EXPECT_FALSE(textureBakeFailures[0].reason.empty());
    std::error_code ignored;
    EXPECT_FALSE(fs::exists(fs::path(textureBakeFailures[0].file), ignored));
    empty.reset();
    fs::remove_all(textures);
    fs::create_directories(textures);
  }
  textureBakeFailures.clear();
}

TEST_F(TextureExport, BakedFileThatHasGoneIsBakedAgain) {
  auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  INode* node = nodeWith(L"Gone", ID_DI, red);
  convert(node);
  const std::string name = bakedName("Gone", node->GetMtl(), "diffuse");
  ASSERT_TRUE(fs::remove(textures / name));
  auto again = convert(node);
  EXPECT_EQ(red->renderCount(), 2);
  EXPECT_TRUE(fs::exists(textures / name));
  const std::string file = textureFile(name);
  EXPECT_EQ(written(*again->builders[0]->smartMaterial),
            standardWith("Gone", [&](orv::SmartMaterial& m) { m.setDiffuseTexture(file); }));
}

TEST(TextureFolder, WithoutInstallationIsTheDriveRoot) {
  testsupport::TestRegistry empty;
  EXPECT_EQ(std::wstring(textureFolder().data()), L"/textures/");
}

TEST(TextureFolder, FollowsTheResourceFolderWithForwardSlashes) {
  testsupport::TestRegistry registry;
  auto install = registry.addInstallation(HKEY_LOCAL_MACHINE, L"Vistrel 9");
  EXPECT_EQ(std::wstring(textureFolder().data()), install.resourceFolder.wstring() + L"/textures/");
  registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 5");  // below the accepted versions
  EXPECT_EQ(std::wstring(textureFolder().data()), install.resourceFolder.wstring() + L"/textures/");
}

}  // namespace
