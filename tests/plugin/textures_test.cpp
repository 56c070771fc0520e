// Texture export: bitmap textures by their file, other maps baked once per file
// name into the renderer's resource folder.
#include <gtest/gtest.h>

#include "MaterialMap.h"
#include "MaterialTestSupport.h"
#include "../sceneapi/support/TestInstall.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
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
  // The expected text comes from a material built by hand and written by the same function as the
  // exported one, so a test compares whole materials and an unexpected texture or colour shows up
  // as well. The callback adds the texture the test expects, or nothing.
  orv::SmartMaterial m(name);
  m.setDiffuse(0.588f, 0.588f, 0.588f);
  m.setSpecular(0, 0, 0);
  textures(m);
  return written(m);
}

// A baked file's name: the material's name and the slot word.
std::string bakedName(const std::string& name, const char* slot) { return name + "_" + slot + ".png"; }

class TextureExport : public ::testing::Test {
protected:
  void SetUp() override {
    forgetBakedFileStems();
    install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
    textures = install.resourceFolder / "textures";
    fs::create_directories(textures);
    mesh.setMapSupport(3);
    mesh.setNumMapVerts(3, 3);
    mesh.setNumMapFaces(3, 1);
  }

  // Puts the map in the given slot of a new standard material and switches the slot on. Nothing is
  // baked here; that happens in convert(). The box gives the node some geometry, but the mesh
  // handed to the conversion is the fixture's own.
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

  // Members are built in this order and destroyed in reverse. The registry therefore outlives the
  // scene, and use, which refers to scene, has to stay below it.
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
  const std::string name = bakedName("\xC4\x80", "diffuse");
  EXPECT_TRUE(fs::exists(testsupport::pathFromUtf8(textureFile(name))));
  EXPECT_EQ(written(*baked->builders[0]->smartMaterial),
            standardWith("", [&](orv::SmartMaterial& m) { m.setDiffuseTexture(textureFile(name)); }));
}

TEST_F(TextureExport, UnloadedBitmapRecordsChannelAndTransformOnly) {
  // Covers two ways to end up without an image: a bitmap that does not load, and one whose file
  // exists but which gives no storage. Both must record channel and transform and write no
  // texture.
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
  // The map asks for channel 5, while SetUp prepares channel 3 on the mesh.
  standin::ProceduralTexmap* checker = scene.addProceduralTex(L"C", standin::ProceduralTexmap::Checker, Color(1, 1, 1));
  checker->SetMapChannel(5);
  auto result = convert(nodeWith(L"Unmapped", ID_DI, checker));
  for (int32_t channel : result->builders[0]->mapChannel) EXPECT_EQ(channel, -1);
  EXPECT_EQ(written(*result->builders[0]->smartMaterial), standardWith("Unmapped", [](orv::SmartMaterial&) {}));
  // The channel is ruled out before the bake, so the map is not rendered at all.
  EXPECT_EQ(checker->renderCount(), 0);
  EXPECT_TRUE(fs::is_empty(textures));
}

TEST_F(TextureExport, ProceduralMapIsBakedOncePerMaterial) {
  standin::ProceduralTexmap* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  red->SetMapChannel(3);
  INode* node = nodeWith(L"Brick", ID_BU, red);
  const std::string name = bakedName("Brick", "bump");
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
  // The handle in the file name is what keeps these apart: "a/b" and "a:b" both become "a_b" once
  // the forbidden characters are replaced.
  const struct {
    const MCHAR* first;
    const MCHAR* second;
  } pairs[] = {{L"Wall", L"Wall"}, {L"a/b", L"a:b"}, {L"a\\b", L"a_b"}, {L"Wall", L"wall"}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(standin::toUtf8(std::wstring(pair.first) + L" / " + pair.second));
    // Emptied for each pair, so that the two files counted below belong to this pair.
    fs::remove_all(textures);
    fs::create_directories(textures);
    // Two maps, so that each has its own render count: a second material that took over the first
    // one's file would leave blue at 0.
    auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
    auto* blue = scene.addProceduralTex(L"Blue", standin::ProceduralTexmap::Solid, Color(0, 0, 1));
    auto first = convert(nodeWith(pair.first, ID_DI, red));
    auto second = convert(nodeWith(pair.second, ID_DI, blue));
    EXPECT_EQ(red->renderCount(), 1);
    EXPECT_EQ(blue->renderCount(), 1);
    std::vector<std::string> lowered;
    for (const auto& entry : fs::directory_iterator(textures)) {
      std::string name = entry.path().filename().string();
      // Lower case brings out a clash that a case-sensitive file system would hide. The cast to
      // unsigned char is needed because tolower is undefined for negative values.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      lowered.push_back(name);
    }
    ASSERT_EQ(lowered.size(), 2u);
    EXPECT_NE(lowered[0], lowered[1]);
    // For the pair of equal names, the texture path is the one thing that can make the two texts
    // differ.
    EXPECT_NE(written(*first->builders[0]->smartMaterial), written(*second->builders[0]->smartMaterial));
  }
}

// A material keeps its own name for its baked files; only a later material whose
// name gives the same file name is told apart, by the order the export meets it.
TEST_F(TextureExport, BakedFileNamesFollowTheOrderOfFirstAppearance) {
  const struct {
    const char* what;
    std::vector<const MCHAR*> materials;
    std::vector<std::string> files;
  } cases[] = {
      {"one material", {L"Brick"}, {"Brick_diffuse.png"}},
      {"equal names", {L"Wall", L"Wall"}, {"Wall_diffuse.png", "Wall_2_diffuse.png"}},
      {"equal but for case", {L"Wall", L"wall"}, {"Wall_diffuse.png", "wall_2_diffuse.png"}},
      {"equal once made safe", {L"a/b", L"a:b"}, {"a_b_diffuse.png", "a_b_2_diffuse.png"}},
      {"a name like a told-apart one", {L"Wall", L"Wall_2", L"Wall"},
       {"Wall_diffuse.png", "Wall_2_diffuse.png", "Wall_3_diffuse.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forgetBakedFileStems();
    fs::remove_all(textures);
    fs::create_directories(textures);
    for (size_t i = 0; i < c.materials.size(); ++i) {
      auto* map = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
      auto result = convert(nodeWith(c.materials[i], ID_DI, map));
      const std::string file = textureFile(c.files[i]);
      EXPECT_EQ(written(*result->builders[0]->smartMaterial),
                standardWith(standin::toUtf8(c.materials[i]).c_str(),
                             [&](orv::SmartMaterial& m) { m.setDiffuseTexture(file); }));
      EXPECT_TRUE(fs::exists(textures / c.files[i])) << c.files[i];
      // Met again, a material keeps its name.
      auto again = convert(scene.allNodes().back());
      EXPECT_EQ(written(*again->builders[0]->smartMaterial), written(*result->builders[0]->smartMaterial));
    }
  }
}

// A new session gives the materials other handles; the names stay.
TEST_F(TextureExport, SameSceneGetsTheSameNamesInAnotherSession) {
  std::vector<std::string> names[2];
  for (int session = 0; session < 2; ++session) {
    forgetBakedFileStems();
    writtenTextureNames.clear();
    standin::Scene other;
    standin::CurrentScene useOther(other);
    // Objects made before the scene's own move every later handle.
    for (int i = 0; i < 5 * session; ++i) other.addStdMat(L"Unused");
    for (const MCHAR* name : {L"Wall", L"Wall", L"Floor"}) {
      StdMat* m = other.addStdMat(name);
      m->SetSubTexmap(ID_DI, other.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0)));
      m->EnableMap(ID_DI, TRUE);
      INode* node = other.addMesh(L"Box", standin::makeBox(1, 1, 1));
      node->SetMtl(m);
      names[session].push_back(written(*MaterialMap::create(mesh, node, 0)->builders[0]->smartMaterial));
    }
  }
  EXPECT_EQ(names[0], names[1]);
  EXPECT_NE(names[0][0].find("/textures/Wall_diffuse.png"), std::string::npos) << names[0][0];
  EXPECT_NE(names[0][1].find("/textures/Wall_2_diffuse.png"), std::string::npos) << names[0][1];
}

// Names go by order within one run, so the file a material of an earlier run baked
// may belong to another material now: it is baked again for this one.
TEST_F(TextureExport, FileBakedForAnotherMaterialIsBakedAgain) {
  auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  auto* blue = scene.addProceduralTex(L"Blue", standin::ProceduralTexmap::Solid, Color(0, 0, 1));
  INode* first = nodeWith(L"Wall", ID_DI, red);
  INode* second = nodeWith(L"Wall", ID_DI, blue);
  convert(first);
  convert(second);
  forgetBakedFileStems();  // the next run meets the second material alone
  convert(second);
  int width = 0, height = 0;
  std::vector<BMM_Color_64> px;
  ASSERT_TRUE(standin::readPng((textures / "Wall_diffuse.png").string(), width, height, px));
  EXPECT_EQ(px[0].b, 0xFFFF);
  EXPECT_EQ(px[0].r, 0);
}

#ifndef _WIN32
// A bake that fails on the way (full disk, file-size limit) leaves the earlier
// texture, which a kept earlier scene still names, as it was. (A file-size limit in a
// forked child.)
TEST_F(TextureExport, FailedRebakeKeepsTheEarlierTexture) {
  auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  INode* node = nodeWith(L"Brick", ID_DI, red);
  convert(node);
  const fs::path baked = textures / "Brick_diffuse.png";
  ASSERT_TRUE(fs::exists(baked));
  const std::string earlier = testsupport::readFile(baked);
  writtenTextureNames.clear();  // a new session bakes again
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{512, 512};  // far less than the image
    setrlimit(RLIMIT_FSIZE, &limit);
    textureBakeFailures.clear();
    auto result = convert(node);
    _exit(textureBakeFailures.size() == 1 && red->renderCount() == 2 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testsupport::readFile(baked), earlier);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(textures)) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"Brick_diffuse.png"});
}
#endif

// A host name with separators or a drive colon must not lead the file out of the folder.
TEST_F(TextureExport, MaterialNameCannotLeaveTheTextureFolder) {
  auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  INode* node = nodeWith(L"../..\\up:x", ID_DI, red);
  auto result = convert(node);
  const std::string name = bakedName(".._.._up_x", "diffuse");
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
  const std::string name = bakedName("Lost", "diffuse");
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
    forgetBakedFileStems();  // each case is a run of its own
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
    const std::string baked = bakedName(name, "diffuse");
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
  const std::string name = bakedName("Gone", "diffuse");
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
  // The part for the resource folder is empty, so only the fixed ending remains.
  EXPECT_EQ(std::wstring(textureFolder().data()), L"/textures/");
}

TEST(TextureFolder, FollowsTheResourceFolderWithForwardSlashes) {
  testsupport::TestRegistry registry;
  // A machine-wide installation is used when the current user has none.
  auto install = registry.addInstallation(HKEY_LOCAL_MACHINE, L"Vistrel 9");
  EXPECT_EQ(std::wstring(textureFolder().data()), install.resourceFolder.wstring() + L"/textures/");
  // Added for the current user and still passed over, so the folder stays that of "Vistrel 9".
  registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 5");  // below the accepted versions
  EXPECT_EQ(std::wstring(textureFolder().data()), install.resourceFolder.wstring() + L"/textures/");
}

}  // namespace
