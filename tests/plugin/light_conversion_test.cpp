// Light conversion: renderer lights written through the writer, emissive area-light
// meshes, colour temperature, the sky light's environment image and light numbering.
#include "LightConversion.h"
#include "MaxToVXP.h"

#include "../support/SceneTextCompare.h"
#include "../support/TempFolder.h"
#include "CapturedScene.h"
#include "ExportText.h"
#include "LightGeometry.h"
#include "Material.h"
#include "orvSceneapi_oo.h"

#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

namespace {

namespace fs = std::filesystem;

// Gives null for a node that holds no photometric light; the tests pass nodes made with
// addPhotometricLight and so use the result directly.
LightscapeLight* photometricOf(INode* node) { return dynamic_cast<LightscapeLight*>(node->EvalWorldState(0).obj); }

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "IESNA:LM-63-2002\n";
}

// The texts of the point-light placeholder object.
std::string pointLightText(const std::string& name, const std::string& material, const std::string& shader) {
  // Three points a thousandth apart and one triangle carry the shader, since the light itself has
  // no shape. The text stops inside the shader: the caller's shader argument must also close
  // shader, material and object with three braces.
  return "object \"" + name + "\" {\ngeometry \"triangles\" {\n\"vertices\" [ 0 0 0,0.001 0.001 0.001,0.002 0.002 0.002 ] ,\n" +
         "\"triangles\" [ 0,1,2 ] ,\n}\nmaterial \"" + material + "\" {\n" + shader;
}

class LightConversion : public ::testing::Test {
protected:
  // use is initialised from scene, which works because scene is declared first. Host control is
  // shared by the process, so it is reset here and again in the destructor, and no queued answer
  // passes from one test to another.
  LightConversion() : use(scene) {
    standin::HostControl::get().reset();
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    // Both kinds are switched on for the tests. The converter shares this options object, so a
    // test can switch one off later and the change takes effect.
    options->exportPhotometricLights = true;
    options->exportSkyLights = true;
    converter = std::make_unique<LightConverter>(options, GetCOREInterface());
  }
  ~LightConversion() override { standin::HostControl::get().reset(); }

  // What converting the nodes in order writes.
  std::string convert(std::initializer_list<INode*> nodes) {
    testsupport::CaptureFactory capture(false);
    orv::orvSceneapi_oo frontEnd(&capture);
    // The front end writes an opening part as soon as it is built. Its length is noted and cut
    // off, which leaves just the text of the lights.
    const size_t prologue = capture.text().size();
    for (INode* node : nodes) converter->convertLight(node, &frontEnd, 0);
    return capture.text().substr(prologue);
  }
  // What the library writes for an emissive mesh of the given shape.
  static std::string areaLightText(const std::string& name, const std::string& material, const std::vector<Point3>& points,
                                   const std::vector<std::array<std::uint32_t, 3>>& triangles, float kelvin, float power,
                                   TimeValue t = 0) {
    // The colour comes from the same kelvinToRGB the converter uses. Comparisons with this text
    // therefore check outline, triangles, power and order of statements; whether the colour itself
    // is right is left to the ColourTemperature tests.
    LightscapeLight reference(LightscapeLight::FREE_AREA_TYPE);
    reference.SetKelvin(t, kelvin);
    const auto color = kelvinToRGB(&reference, t);
    auto obj = std::make_shared<orv::TriangleObject>(name);
    for (const Point3& p : points) obj->addVertex(p.x, p.y, p.z);
    for (const auto& tri : triangles) obj->addTriangle(tri[0], tri[1], tri[2]);
    auto mat = std::make_shared<orv::AreaLightMaterial>(material);
    mat->setColor(color[0], color[1], color[2]);
    mat->setPower(power);
    obj->setMaterial(mat);
    testsupport::CaptureFactory capture(false);
    orv::orvSceneapi_oo frontEnd(&capture);
    const size_t prologue = capture.text().size();
    obj->write(frontEnd);
    return capture.text().substr(prologue);
  }

  testsupport::TempFolder dir;
  standin::Scene scene;
  standin::CurrentScene use;
  std::shared_ptr<Orv::Options> options;
  std::unique_ptr<LightConverter> converter;
};

TEST_F(LightConversion, OmniLightIsAPointLightWithTruncatedPowerAndItsColour) {
  // 2.7 becomes 2 because the power is cut to a whole number, not rounded, and the colour is not
  // scaled by it. The material name is the node name followed by the light number, here 0.
  const std::string text = convert({scene.addOmniLight(L"Key", Point3(1.0f, 0.5f, 0.25f), 2.7f)});
  EXPECT_EQ(text, pointLightText("Key", "Key0", "surface \"orv_point_light\" {\n\"lumen\" off,\n\"power\" 2,\n"
                                                "\"color\" 1 0.5 0.25,\n}\n}\n}\n"));
}

TEST_F(LightConversion, CounterNumbersEveryLightNodeWrittenOrNot) {
  INode* key = scene.addOmniLight(L"Key", Point3(1, 1, 1), 1);
  INode* fill = scene.addOmniLight(L"Fill", Point3(1, 1, 1), 1);
  INode* sky = scene.addSkyLight(L"Sky", nullptr);
  INode* spot = scene.addLight(L"Spot", new standin::StandardLight(Class_ID(0x1012, 0), TSPOT_LIGHT));
  options->exportPhotometricLights = false;
  INode* area = scene.addPhotometricLight(L"Area", LightscapeLight::FREE_AREA_TYPE, 100, 6500);
  INode* back = scene.addOmniLight(L"Back", Point3(1, 1, 1), 1);
  // Numbers follow the order of the list: Key 0, Fill 1, Sky 2, Spot 3, Area 4, Back 5. Sky has no
  // map, Spot is of a kind that is not written and Area is switched off, but each uses up its
  // number, so the counter ends at 6.
  const std::string text = convert({key, fill, sky, spot, area, back});
  EXPECT_NE(text.find("material \"Key0\""), std::string::npos);
  EXPECT_NE(text.find("material \"Fill1\""), std::string::npos);
  EXPECT_NE(text.find("material \"Back5\""), std::string::npos);
  EXPECT_EQ(text.find("Spot"), std::string::npos);
  EXPECT_EQ(text.find("Area"), std::string::npos);
  EXPECT_EQ(text.find("Sky"), std::string::npos);
  EXPECT_EQ(converter->lightCounter, 6);
}

TEST_F(LightConversion, UpdateLeavesUnchangedLightsOutWithoutNumberingThem) {
  INode* key = scene.addOmniLight(L"Key", Point3(1, 1, 1), 1);
  INode* fill = scene.addOmniLight(L"Fill", Point3(1, 1, 1), 1);
  MaxToVXP run(GetCOREInterface(), scene.root(), options, {fill});
  // The raw pointer is kept for reading the text; run.factory owns the object from the next line
  // on, so it must not be deleted here and is valid while run holds it.
  auto* capture = new testsupport::CaptureFactory(false);
  run.factory.reset(capture);
  run.writer = std::make_unique<orv::orvSceneapi_oo>(capture);
  run.updateOnly = true;
  // The set given to run holds fill alone. An unchanged light is turned away before the counter
  // moves, so Fill gets number 0, unlike in the test above, where a light that is not written
  // still takes a number.
  EXPECT_FALSE(run.convertLight(key));
  EXPECT_TRUE(run.convertLight(fill));
  const std::string text = capture->text();
  EXPECT_EQ(text.find("Key"), std::string::npos);
  EXPECT_NE(text.find("material \"Fill0\""), std::string::npos);
}

TEST_F(LightConversion, FileExportWritesTheLightInsideItsNodeGroup) {
  scene.addOmniLight(L"Key", Point3(1, 1, 1), 3.5f);
  options->exportLayers = false;
  const std::string file = dir.file("lights.vxp");
  GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
  EXPECT_TRUE(MaxToVXP(GetCOREInterface(), scene.root(), options, {}).exportScene(file, false, true, false));
  GetCOREInterface()->ProgressEnd();
  const std::string text = testsupport::readText(file);
  const size_t group = text.find("group \"Key\"");
  const size_t object = text.find("object \"Key\"");
  ASSERT_NE(group, std::string::npos) << text;
  EXPECT_LT(group, object);
  // The search starts at the object, so the material has to come after that point. 3.5 is cut to
  // 3.
  EXPECT_NE(text.find("material \"Key0\" {\nsurface \"orv_point_light\" {\n\"lumen\" off,\n\"power\" 3,", object),
            std::string::npos)
      << text;
}

// -0.5 is cut towards zero and NaN becomes 0, while values beyond the int range take its nearest
// end. In C++ the conversion of such a float is undefined, so the bound must be applied before the
// cast.
TEST_F(LightConversion, PowerThatIsNotANumberOrOutOfRangeIsBounded) {
  struct Case {
    float multiplier;
    const char* power;
  } cases[] = {{-0.5f, "0"},
               {std::numeric_limits<float>::quiet_NaN(), "0"},
               {1e20f, "2147483647"},
               {-std::numeric_limits<float>::infinity(), "-2147483648"}};
  for (const Case& c : cases) {
    const std::string text = convert({scene.addOmniLight(L"L", Point3(1, 1, 1), c.multiplier)});
    EXPECT_NE(text.find(std::string("\"power\" ") + c.power + ",\n"), std::string::npos) << c.multiplier << "\n" << text;
  }
}

TEST_F(LightConversion, PhotometricPointLightWithoutWebIsALumenPointLightColouredByTemperature) {
  INode* node = scene.addPhotometricLight(L"Bulb", LightscapeLight::TARGET_POINT_TYPE, 1500.9f, 2856);
  const auto rgb = kelvinToRGB(photometricOf(node), 0);
  char color[96];
  std::snprintf(color, sizeof color, "\"color\" %g %g %g,\n", rgb[0], rgb[1], rgb[2]);
  // Unlike for the omni light, "lumen" is on; 1500.9 is cut to 1500 in the same way.
  EXPECT_EQ(convert({node}), pointLightText("Bulb", "Bulb0", std::string("surface \"orv_point_light\" {\n\"lumen\" on,\n"
                                                                          "\"power\" 1500,\n") +
                                                              color + "}\n}\n}\n"));
}

class WebLight : public LightConversion {
protected:
  // The rotation is 30 degrees about z for each light made here, so a transform in the output
  // shows that the web branch was taken.
  INode* webLight(const MCHAR* file, int distribution = LightscapeLight::WEB_DIST) {
    INode* node = scene.addPhotometricLight(L"Web", LightscapeLight::FREE_POINT_TYPE, 800, 6500);
    photometricOf(node)->setWebFile(file, 0, 0, 30);
    photometricOf(node)->SetDistribution(distribution);
    return node;
  }
};

TEST_F(WebLight, FoundInTheSecondSearchFolderIsAnIesLightTurnedByItsRotation) {
  const fs::path first = dir.path() / "first";
  const fs::path second = dir.path() / "second";
  fs::create_directories(first);
  // The upper-case extension must be accepted too. The first folder exists but is empty, so the
  // search has to go on to this one.
  touch(second / "Lamp.IES");
  scene.addSearchFolder(3, first.wstring());
  scene.addSearchFolder(3, second.wstring());
  const std::string text = convert({webLight(L"Lamp.IES")});
  // x gains 90 degrees, z keeps its 30: rows of Rx(90) Rz(30).
  const std::string expected =
      "object \"Web\" {\ntransform 0.866025 0.5 0 0 -3.06162e-17 5.30288e-17 1 0 0.5 -0.866025 6.12323e-17 0 0 0 0 1\n";
#ifdef _WIN32
  // mingw-w64's cos and sin leave other residues of cos(90 degrees): numbers agree to
  // their last digit, residues of zero count as zero.
  const size_t transformEnd = text.find('\n', text.find("transform "));
  ASSERT_NE(transformEnd, std::string::npos) << text;
  EXPECT_EQ(testsupport::sceneDifference(expected, text.substr(0, transformEnd + 1)), "") << text;
#else
  // The tiny numbers come from cos(90 degrees), which is about 6.12e-17 in double and not 0. The
  // second row starts with -sin 30 times that: -0.5 * 6.12323e-17 = -3.06162e-17. The text is
  // compared exactly, so a change in the order of the multiplications may show here.
  EXPECT_EQ(text.substr(0, expected.size()), expected) << text;
#endif
  EXPECT_NE(text.find("surface \"orv_ies_light\" {\n\"file\" \"" + second.string() + "\\Lamp.IES\",\n}\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("orv_point_light"), std::string::npos);
}

TEST_F(WebLight, WithoutAUsableFileIsAPlainPointLight) {
  touch(dir.path() / "lamp.txt");
  scene.addSearchFolder(3, dir.path().wstring());
  // A wrong extension, a file in no search folder and an empty name each fall back to the point
  // light with the node's own power.
  for (const MCHAR* file : {L"lamp.txt", L"missing.ies", L""}) {
    const std::string text = convert({webLight(file)});
    EXPECT_NE(text.find("surface \"orv_point_light\" {\n\"lumen\" on,\n\"power\" 800,"), std::string::npos) << text;
    EXPECT_EQ(text.find("transform"), std::string::npos);
  }
  // A file that exists is ignored unless the distribution is a web.
  touch(dir.path() / "lamp.ies");
  EXPECT_EQ(convert({webLight(L"lamp.ies", LightscapeLight::ISOTROPIC_DIST)}).find("orv_ies_light"), std::string::npos);
}

TEST_F(WebLight, FilePathIsWrittenAsDataNotAsText) {
  // Format directives and quotes in the name must reach the file unchanged (Windows
  // takes no quote in a file name).
#ifdef _WIN32
  const fs::path file = dir.path() / "50%s %n 'x'.ies";
#else
  const fs::path file = dir.path() / "50%s \"x\".ies";
#endif
  touch(file);
  const std::string text = convert({webLight(file.wstring().c_str())});
  const std::string path = file.string();
  std::string hex = "xX";
  // unsigned char matters: where char is signed, a byte above 7f would be widened with ff bytes
  // and %02x would give more than two digits. As an example, '/' adds 2f.
  for (unsigned char c : path) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  EXPECT_NE(text.find("orv_ies_light"), std::string::npos) << text;
  // Two forms are accepted: the bytes as hexadecimal after "xX", or the path as it stands. A name
  // used as part of a format string would match neither, because %s and %n would be taken as
  // directives.
  EXPECT_TRUE(text.find("\"file\" " + hex) != std::string::npos || text.find(path) != std::string::npos) << text;
}

// A relative web file name is looked for in the search folders, never in the working
// directory, and the scene gets the absolute path of the file found.
TEST_F(WebLight, RelativeNameIsFoundInTheSearchFoldersNeverInTheWorkingDirectory) {
  const fs::path work = dir.path() / "work";
  const fs::path folder = dir.path() / "ies";
  // both.ies lies in both folders, so the path in the output tells which one was used; here.ies
  // lies in the working directory alone.
  touch(work / "both.ies");
  touch(work / "here.ies");
  touch(folder / "both.ies");
  scene.addSearchFolder(3, folder.wstring());
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  const std::string both = convert({webLight(L"both.ies")});
  const std::string here = convert({webLight(L"here.ies")});
  // Put back before the checks: the working directory belongs to the process, and Windows does not
  // remove a folder that is in use as one.
  fs::current_path(previous);
  EXPECT_NE(both.find("\"file\" \"" + folder.string() + "\\both.ies\",\n"), std::string::npos) << both;
  EXPECT_EQ(here.find("orv_ies_light"), std::string::npos) << here;
  EXPECT_NE(here.find("surface \"orv_point_light\""), std::string::npos) << here;
}

TEST(FindPhotometricFile, ExistingNameIsKeptAndFoldersAreSearchedInOrder) {
  standin::HostControl::get().reset();
  testsupport::TempFolder dir;
  standin::Scene scene;
  standin::CurrentScene use(scene);
  touch(dir.path() / "a" / "x.ies");
  touch(dir.path() / "b" / "x.ies");
  touch(dir.path() / "b" / "y.ies");
  // Folders are tried in the order added. The first does not exist and is passed over, and the
  // second ends in a backslash, which must not be doubled in the result.
  scene.addSearchFolder(3, (dir.path() / "none").wstring());
  scene.addSearchFolder(3, (dir.path() / "a").wstring() + L"\\");
  scene.addSearchFolder(3, (dir.path() / "b").wstring());
  Interface* ip = GetCOREInterface();
  const std::wstring full = (dir.path() / "b" / "y.ies").wstring();
  EXPECT_EQ(findPhotometricFile(ip, 3, WStr(full)), WStr(full));
  EXPECT_EQ(findPhotometricFile(ip, 3, WStr(L"x.ies")), WStr((dir.path() / "a").wstring() + L"\\x.ies"));
  EXPECT_EQ(findPhotometricFile(ip, 3, WStr(L"y.ies")), WStr((dir.path() / "b").wstring() + L"\\y.ies"));
  EXPECT_EQ(findPhotometricFile(ip, 3, WStr(L"z.ies")), WStr());
  // Folders are kept by category: these were added under 3, so a search in 1 finds nothing.
  EXPECT_EQ(findPhotometricFile(ip, 1, WStr(L"x.ies")), WStr());
  EXPECT_EQ(findPhotometricFile(ip, 3, WStr()), WStr());
}

// Values from the host that are not finite never reach the scene: a power beyond the
// float range saturates, anything else leaves the light out with an error statement.
TEST_F(LightConversion, NonFiniteHostValuesNeverReachTheScene) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float largest = std::numeric_limits<float>::max();
  const std::vector<Point3> quad = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
  // The file has to exist for the light to reach the branch that uses the rotation; without it the
  // light would become a plain point light and the bad angles would go unseen.
  const auto webLight = [&](float x, float y, float z) {
    touch(dir.path() / "w.ies");
    INode* n = scene.addPhotometricLight(L"L", LightscapeLight::FREE_POINT_TYPE, 100, 5000);
    photometricOf(n)->setWebFile((dir.path() / "w.ies").wstring().c_str(), x, y, z);
    photometricOf(n)->SetDistribution(LightscapeLight::WEB_DIST);
    return n;
  };
  struct Case {
    const char* what;
    std::function<INode*()> make;
    const char* error;  // null: written, with a bounded power
  } cases[] = {
      {"omni colour NaN", [&] { return scene.addOmniLight(L"L", Point3(nan, 1.0f, 1.0f), 1); }, "colour is not finite"},
      {"omni colour infinite", [&] { return scene.addOmniLight(L"L", Point3(1.0f, inf, 1.0f), 1); }, "colour is not finite"},
      {"sphere radius NaN",
       [&] {
         INode* n = scene.addPhotometricLight(L"L", LightscapeLight::FREE_SPHERE_TYPE, 100, 5000);
         photometricOf(n)->SetRadius(0, nan);
         return n;
       },
       "radius is not finite"},
      {"panel corner infinite",
       [&] {
         INode* n = scene.addPhotometricLight(L"L", LightscapeLight::TARGET_AREA_TYPE, 100, 5000);
         photometricOf(n)->SetShape({Point3(0, 0, 0), Point3(inf, 0.0f, 0.0f), Point3(1, 1, 0)});
         return n;
       },
       "shape is not finite"},
      {"panel intensity NaN",
       [&] {
         // An omni light turns a NaN multiplier into power 0, but a panel with a NaN intensity is
         // left out altogether.
         INode* n = scene.addPhotometricLight(L"L", LightscapeLight::TARGET_AREA_TYPE, nan, 5000);
         photometricOf(n)->SetShape(quad);
         return n;
       },
       "intensity is not a number"},
      {"web rotation x NaN", [&] { return webLight(nan, 0, 0); }, "web rotation is not finite"},
      {"web rotation y infinite", [&] { return webLight(0, -inf, 0); }, "web rotation is not finite"},
      {"web rotation z NaN", [&] { return webLight(0, 0, nan); }, "web rotation is not finite"},
      {"diffuse panel: four times the intensity overflows",
       [&] {
         // Half the largest float times four is twice the largest, which is infinity in float. The
         // light is still written, with the power held at the bound.
         INode* n = scene.addPhotometricLight(L"L", LightscapeLight::TARGET_AREA_TYPE, largest / 2, 5000);
         photometricOf(n)->SetShape(quad);
         photometricOf(n)->SetDistribution(LightscapeLight::DIFFUSE_DIST);
         return n;
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = convert({c.make()});
    for (const char* bad : {"nan", "inf", "NaN", "Inf"}) EXPECT_EQ(text.find(bad), std::string::npos) << text;
    if (c.error) {
      // The comparison covers the whole output, so the values have to be tested before the first
      // part of the object is written.
      EXPECT_EQ(text, std::string("#error \"Light left out: its ") + c.error + "\"\n");
    } else {
      EXPECT_NE(text.find("orv_mesh_light"), std::string::npos) << text;
      char power[64];
      // Just below the largest float, which the format would write as -1.
      std::snprintf(power, sizeof power, "\"power\" %g,", std::nextafter(largest, 0.0f));
      EXPECT_NE(text.find(power), std::string::npos) << text;
    }
  }
}

// A triangle or quad is cut as a fan from point 0: {0,1,2} and {0,2,3}. An outline of five points
// gives its vertices and no triangles. Diffuse distribution multiplies the intensity by four, 1500
// to 6000; isotropic leaves it at 1500.
TEST_F(LightConversion, PolygonLightIsAnEmissiveMeshOfItsOutline) {
  const std::vector<Point3> quad = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)};
  const std::vector<Point3> tri = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0)};
  const std::vector<Point3> five = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0), Point3(0, 2, 0)};
  struct Case {
    std::vector<Point3> shape;
    int distribution;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    float power;
  } cases[] = {{quad, LightscapeLight::DIFFUSE_DIST, {{0, 1, 2}, {0, 2, 3}}, 6000},
               {quad, LightscapeLight::ISOTROPIC_DIST, {{0, 1, 2}, {0, 2, 3}}, 1500},
               {tri, LightscapeLight::DIFFUSE_DIST, {{0, 1, 2}}, 6000},
               {five, LightscapeLight::ISOTROPIC_DIST, {}, 1500}};
  for (const Case& c : cases) {
    // Back to 0 for each case, because the expected material name is fixed as Panel0.
    converter->lightCounter = 0;
    INode* node = scene.addPhotometricLight(L"Panel", LightscapeLight::TARGET_AREA_TYPE, 1500, 4000);
    photometricOf(node)->SetShape(c.shape);
    photometricOf(node)->SetDistribution(c.distribution);
    EXPECT_EQ(convert({node}), areaLightText("Panel", "Panel0", c.shape, c.triangles, 4000, c.power));
  }
}

TEST_F(LightConversion, RingLightIsAClosedTubeOfItsTwoRings) {
  // The first half of the points forms the ring at z 0, the rest the ring at z 1. With n = 3 that
  // is one point below and two above. For n = 1 the half is 0, and the inner condition keeps the
  // remainder from dividing by zero.
  auto ring = [](int n) {
    std::vector<Point3> points;
    for (int i = 0; i < n; ++i) points.emplace_back(static_cast<float>(i % (n / 2 ? n / 2 : 1)), 0.0f, i < n / 2 ? 0.0f : 1.0f);
    return points;
  };
  // Two rings of six: the lower cap is a fan from point 0, the upper one a fan from point 6 in the
  // opposite winding, so that the two face away from each other. Each has four triangles.
  std::vector<std::array<std::uint32_t, 3>> twelve = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5},
                                                      {6, 8, 7}, {6, 9, 8}, {6, 10, 9}, {6, 11, 10}};
  for (std::uint32_t i = 0; i < 5; ++i) {
    twelve.push_back({i, i + 6, i + 7});
    twelve.push_back({i + 7, i + 1, i});
  }
  // The last panel joins points 5 and 11 to 0 and 6 and closes the tube; the total is 8 + 10 + 2 =
  // 20 triangles.
  twelve.push_back({5, 6, 0});
  twelve.push_back({6, 5, 11});
  // The small cases follow the same rule. Four points make rings of two, which have no caps, one
  // side panel and the closing one. Three points make a ring of one, where the closing panel alone
  // remains and repeats a point.
  struct Case {
    int n;
    std::vector<std::array<std::uint32_t, 3>> triangles;
  } cases[] = {{12, twelve},
               {4, {{0, 2, 3}, {3, 1, 0}, {1, 2, 0}, {2, 1, 3}}},
               {3, {{0, 1, 0}, {1, 0, 2}}},
               // Too few points for a ring: vertices only, never point -1.
               {1, {}},
               {0, {}}};
  for (const Case& c : cases) {
    converter->lightCounter = 0;
    INode* node = scene.addPhotometricLight(L"Tube", LightscapeLight::FREE_CYLINDER_TYPE, 200, 3000);
    photometricOf(node)->SetShape(ring(c.n));
    EXPECT_EQ(convert({node}), areaLightText("Tube", "Tube0", ring(c.n), c.triangles, 3000, 200)) << c.n;
  }
}

TEST_F(LightConversion, SphereLightIsAUnitSphereMeshScaledByItsRadius) {
  INode* node = scene.addPhotometricLight(L"Ball", LightscapeLight::FREE_SPHERE_TYPE, 100, 5000);
  // The radius scales the vertices and not the normals: the first vertex is 0 -2 0, its normal 0
  // -1 0.
  photometricOf(node)->SetRadius(0, 2.0f);
  const std::string text = convert({node});
  EXPECT_EQ(text.rfind("object \"Ball\" {\nflags 0\ngeometry \"triangles\" {\n\"vertices\" [ 0 -2 0,", 0), 0u) << text.substr(0, 200);
  // Cuts one list out of the text and drops the line breaks inside it. A missing list gives an
  // empty string and so fails the counts below.
  auto section = [&](const std::string& name) {
    const size_t from = text.find("\"" + name + "\" [ ");
    const size_t to = text.find(" ] ,", from);
    if (from == std::string::npos || to == std::string::npos) return std::string();
    std::string list = text.substr(from, to - from);
    list.erase(std::remove(list.begin(), list.end(), '\n'), list.end());
    return list;
  };
  auto count = [](const std::string& list, char c) { return std::count(list.begin(), list.end(), c); };
  // 900 points and normals, 1682 triangles ending with the last quad of row 28.
  EXPECT_EQ(count(section("vertices"), ','), 899);
  EXPECT_EQ(count(section("normals"), ','), 899);
  // Commas stand between entries, so 900 points give 899. Coordinates of one point are separated
  // by spaces, but the indexes of a triangle by commas, hence 1682 * 3 - 1 = 5045. The mesh is a
  // 30 by 30 grid: 29 * 29 quads of two triangles are 1682.
  EXPECT_EQ(count(section("triangles"), ','), 1682 * 3 - 1);
  EXPECT_EQ(section("normals").rfind("\"normals\" [ 0 -1 0,", 0), 0u);
  const std::string triangles = section("triangles");
  // Row 28, column 28: 28 * 30 + 28 = 868, and the opposite corner is 29 * 30 + 29 = 899.
  EXPECT_EQ(triangles.substr(triangles.size() - 23), "868,869,899,868,899,898");
  EXPECT_NE(text.find("#define shader 1 orv_mesh_light {\n"), std::string::npos);
  EXPECT_NE(text.find("material \"Ball0\" {\nsurface 1\n"), std::string::npos);
  EXPECT_EQ(text.find("error"), std::string::npos);
}

TEST(ColourTemperature, ChromaticityFollowsThePlanckianLocus) {
  // Standard illuminant A and the locus near D65, to the table's precision.
  struct Case {
    float kelvin, x, y;
  } cases[] = {{2856, 0.4476f, 0.4074f}, {6500, 0.3135f, 0.3236f}, {10000, 0.2807f, 0.2884f}};
  for (const Case& c : cases) {
    const auto xyz = blackbodyChromaticity(c.kelvin);
    EXPECT_NEAR(xyz[0], c.x, 0.002) << c.kelvin;
    EXPECT_NEAR(xyz[1], c.y, 0.002) << c.kelvin;
    EXPECT_NEAR(xyz[0] + xyz[1] + xyz[2], 1.0f, 1e-5f);
  }
}

// sRGB of the chromaticity (x, y) at the luminance 0.5, worked out here in double.
std::array<double, 3> srgbAtHalfLuminance(double x, double y) {
  // A chromaticity becomes X, Y, Z by X = Y * x / y and Z = Y * (1 - x - y) / y, with Y fixed at
  // 0.5. y must not be 0.
  const double X = 0.5 * x / y, Y = 0.5, Z = 0.5 * (1.0 - x - y) / y;
  const double linear[3] = {3.240479 * X - 1.537150 * Y - 0.498535 * Z, -0.969256 * X + 1.875992 * Y + 0.041556 * Z,
                            0.055648 * X - 0.204043 * Y + 1.057311 * Z};
  std::array<double, 3> rgb{};
  for (int i = 0; i < 3; ++i) {
    const double c = linear[i];
    // The curve is linear near zero and a power above it. Values are capped at 1 but not at 0, so
    // this reference suits temperatures whose colour has no negative channel, as the two used
    // below.
    rgb[i] = std::min(1.0, c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c);
  }
  return rgb;
}

TEST(ColourTemperature, ColourIsTheSrgbOfTheChromaticityAtHalfLuminance) {
  // The hottest temperatures all take the colour of 1e6 K, where the chromaticity has
  // stopped moving.
  struct Case {
    float kelvin, chromaticityOf;
  } cases[] = {{4000, 4000}, {1e30f, 1e6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kelvin);
    const auto xyz = blackbodyChromaticity(c.chromaticityOf);
    const std::array<double, 3> expected = srgbAtHalfLuminance(xyz[0], xyz[1]);
    LightscapeLight light;
    light.SetKelvin(0, c.kelvin);
    const auto rgb = kelvinToRGB(&light, 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], expected[i], 1e-4) << "channel " << i;
  }
}

TEST(ColourTemperature, WarmLightIsRedderThanColdLightAndChannelsStayAtMostOne) {
  LightscapeLight warm, cold;
  warm.SetKelvin(0, 2000);
  cold.SetKelvin(0, 12000);
  const auto w = kelvinToRGB(&warm, 0);
  const auto c = kelvinToRGB(&cold, 0);
  // At 2000 K the red needed for luminance 0.5 exceeds 1 and is capped, hence the exact value.
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_LT(w[2], w[1]);
  EXPECT_LT(c[0], c[2]);
  for (float v : {w[0], w[1], w[2], c[0], c[1], c[2]}) EXPECT_LE(v, 1.0f);
}

TEST(ColourTemperature, TemperaturesWithoutAColourGiveWhiteAndHugeOnesStayFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float kelvin : {nan, inf, -inf, 0.0f, -300.0f, 1.0f, 1e30f, 3.0e38f}) {
    LightscapeLight light;
    light.SetKelvin(0, kelvin);
    const auto rgb = kelvinToRGB(&light, 0);
    for (float v : rgb) {
      EXPECT_TRUE(std::isfinite(v)) << kelvin;
      EXPECT_LE(v, 1.0f) << kelvin;
    }
    // Written as a negation so that NaN, for which the comparison is false, lands in this branch.
    // White is due for NaN, -infinity, 0, -300 and 1 itself; positive infinity is above 1 and has
    // to meet just the two checks in the loop.
    if (!(kelvin > 1.0f)) {
      EXPECT_EQ(rgb, (std::array<float, 3>{1.0f, 1.0f, 1.0f})) << kelvin;
    }
  }
}

// Below about 1900 K blue falls outside the gamut: it is clamped to 0, never negative,
// while the channels inside the gamut keep their values.
TEST(ColourTemperature, ColdLightIsBroughtIntoGamutWithoutNegativeChannels) {
  struct Case {
    float kelvin, r, g, b;
  } cases[] = {{1000, 1.0f, 0.149f, 0.0f}, {3000, 0.948f, 0.682f, 0.404f}, {6500, 0.749f, 0.730f, 0.746f}};
  for (const Case& c : cases) {
    LightscapeLight light;
    light.SetKelvin(0, c.kelvin);
    const auto rgb = kelvinToRGB(&light, 0);
    EXPECT_NEAR(rgb[0], c.r, 0.003) << c.kelvin;
    EXPECT_NEAR(rgb[1], c.g, 0.003) << c.kelvin;
    EXPECT_NEAR(rgb[2], c.b, 0.003) << c.kelvin;
  }
  // From 500 K to 2000 K in steps of 50, the range that leads up to and past the point where blue
  // leaves the gamut. A missing clamp would show as a value below 0.
  for (float kelvin = 500; kelvin <= 2000; kelvin += 50) {
    LightscapeLight light;
    light.SetKelvin(0, kelvin);
    for (float v : kelvinToRGB(&light, 0)) {
      EXPECT_GE(v, 0.0f) << kelvin;
      EXPECT_LE(v, 1.0f) << kelvin;
    }
  }
}

TEST(WebRotation, RotatesAboutXThenYThenZForRowVectors) {
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const double quarter = 1.5707963267948966, none = 0;
  // The matrix is changed in place and the angles are radians passed by address. Rows are the
  // images of the axes: m[4] to m[6] tell where the y axis goes.
  rotateEulerXYZ(m, &quarter, &none, &none);
  // The row vector (0, 1, 0) turns about X onto (0, 0, 1).
  EXPECT_NEAR(m[4], 0, 1e-12);
  EXPECT_NEAR(m[6], 1, 1e-12);
  rotateEulerXYZ(m, &none, &none, &quarter);
  // Then about Z: (1, 0, 0) onto (0, 1, 0).
  EXPECT_NEAR(m[0], 0, 1e-12);
  // This also fixes the order. The new rotation is applied after the one already in m; applied
  // before it, the x axis would first go to y and then to z, and m[1] would be 0.
  EXPECT_NEAR(m[1], 1, 1e-12);
}

TEST_F(LightConversion, SkyLightRecordsTheLastBitmapImageAndWritesNothing) {
  const fs::path maps = dir.path() / "maps";
  fs::create_directories(maps);
  std::vector<BMM_Color_64> px(4);
  ASSERT_TRUE(standin::writePng((maps / "sky.png").string(), 2, 2, px));
  scene.addSearchFolder(1, maps.wstring());
  INode* sky = scene.addSkyLight(L"Sky", scene.addBitmapTex(L"Env", L"sky.png"));
  BitmapTex* gone = scene.addBitmapTex(L"Gone", L"gone.png");
  gone->setLoadable(false);
  INode* broken = scene.addSkyLight(L"Broken", gone);
  INode* bare = scene.addSkyLight(L"Bare", nullptr);
  // Order matters: the light with a usable image comes first, and the two without one follow. They
  // must leave the recorded path alone, so sky.png is still there afterwards.
  EXPECT_EQ(convert({sky, broken, bare}), "");
  EXPECT_EQ(converter->environmentMap, testsupport::exportedPath(maps / "sky.png"));
  options->exportSkyLights = false;
  // Cleared so that the path from the first run cannot be mistaken for a new one.
  converter->environmentMap.clear();
  convert({sky});
  EXPECT_EQ(converter->environmentMap, "");
}

}  // namespace
