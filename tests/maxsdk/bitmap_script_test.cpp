// Baked bitmaps as real PNG files, and the two MAXScript texts.
#include "max.h"
#include "scene.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <png.h>
#endif

#include <cstdint>
#include <cstdio>
#include <limits>

namespace {

// Reads a PNG with libpng directly, independent of the stand-in's reader. On Windows,
// where the stand-in writes through the system's codec (WIC) and no libpng is built,
// with the stand-in's reader on that codec.
struct PngImage {
  // Stays false until the pixels have been decoded, so check it before indexing rgba.
  bool ok = false;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

PngImage readWithLibpng(const std::string& path) {
  PngImage img;
#ifdef _WIN32
  int width = 0, height = 0;
  std::vector<BMM_Color_64> pixels;
  img.ok = standin::readPng(path, width, height, pixels);
  img.width = static_cast<uint32_t>(width);
  img.height = static_cast<uint32_t>(height);
  // Keeps the high byte of each 16-bit channel, so 0xFFFF becomes 255.
  for (const BMM_Color_64& p : pixels)
    for (WORD channel : {p.r, p.g, p.b, p.a}) img.rgba.push_back(static_cast<uint8_t>(channel >> 8));
  return img;
#else
  png_image image{};
  // libpng's simplified API refuses an image structure whose version is not set.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
  // Set after the header has been read, because that call fills in the file's own format, and
  // before the buffer is sized, because the size depends on it. Any PNG then arrives as four bytes
  // a pixel.
  image.format = PNG_FORMAT_RGBA;
  img.rgba.resize(PNG_IMAGE_SIZE(image));
  img.ok = png_image_finish_read(&image, nullptr, img.rgba.data(), 0, nullptr) != 0;
  img.width = image.width;
  img.height = image.height;
  return img;
#endif
}

class BitmapTest : public ::testing::Test {
protected:
  standin::Scene scene;
  // Declared after the scene, so it is built from a finished scene and destroyed before it.
  standin::CurrentScene use{scene};
  testsupport::TempFolder dir;

  // The bake sequence the plug-in runs; answers the write result.
  BMMRES bake(Texmap* map, const std::wstring& file, int size = 1024) {
    BitmapInfo bi;
    bi.SetName(file.c_str());
    bi.SetType(BMM_TRUE_32);
    bi.SetWidth(size);
    bi.SetHeight(size);
    Bitmap* bm = TheManager->Create(&bi);
    if (!bm) return BMMRES_MEMORYERROR;
    // Rendering comes before the output is opened, so the file receives finished pixels.
    map->RenderBitmap(0, bm, 1.0f, FALSE);
    BMMRES r = bm->OpenOutput(&bi);
    // Write runs only if opening worked, but closing and deleting happen either way; the first
    // failure is what the caller sees.
    if (r == BMMRES_SUCCESS) r = bm->Write(&bi, static_cast<DWORD>(BMM_SINGLEFRAME));
    bm->Close(&bi, 0);
    bm->DeleteThis();
    return r;
  }
};

TEST_F(BitmapTest, BakedMapIsAPngReadableByLibpng) {
  auto* map = scene.addProceduralTex(L"Check", standin::ProceduralTexmap::Checker, Color(1.0f, 0.0f, 0.0f),
                                     Color(0.0f, 0.0f, 1.0f));
  std::wstring file = dir.wpath() + L"/Brick_bump.png";
  // The test compares against the earlier count instead of assuming it starts at zero.
  int before = TheManager->filesWritten();
  ASSERT_EQ(bake(map, file), BMMRES_SUCCESS);
  EXPECT_EQ(TheManager->filesWritten(), before + 1);
  EXPECT_EQ(map->renderCount(), 1);
  PngImage img = readWithLibpng(dir.file("Brick_bump.png"));
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 1024u);
  EXPECT_EQ(img.height, 1024u);
  // Four tiles across: the bottom-left tile (v near 0) is the first colour, its neighbour the second.
  auto pixel = [&](int x, int y) { return &img.rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4]; };
  // A tile is 1024 / 4 = 256 pixels wide, so x 10 falls in the first and x 300 in the second. Row
  // 0 is the top, which puts row 1013 near v = 0.
  EXPECT_EQ(pixel(10, 1013)[0], 255);
  EXPECT_EQ(pixel(10, 1013)[2], 0);
  EXPECT_EQ(pixel(300, 1013)[0], 0);
  EXPECT_EQ(pixel(300, 1013)[2], 255);
  EXPECT_EQ(pixel(300, 1013)[3], 255);
}

TEST_F(BitmapTest, SameMapBakesTheSameBytes) {
  auto* map = scene.addProceduralTex(L"G", standin::ProceduralTexmap::Gradient, Color(0, 0, 0), Color(1, 1, 1));
  ASSERT_EQ(bake(map, dir.wpath() + L"/a.png", 64), BMMRES_SUCCESS);
  ASSERT_EQ(bake(map, dir.wpath() + L"/b.png", 64), BMMRES_SUCCESS);
  auto bytes = [&](const char* name) {
    std::FILE* f = std::fopen(dir.file(name).c_str(), "rb");
    std::vector<char> out;
    // A file that won't open yields an empty vector instead of a crash.
    for (int c; f && (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<char>(c));
    if (f) std::fclose(f);
    return out;
  };
  // Without this check two missing files would compare equal and the test would pass.
  EXPECT_FALSE(bytes("a.png").empty());
  EXPECT_EQ(bytes("a.png"), bytes("b.png"));
}

TEST_F(BitmapTest, FailuresAreReportedAndLeaveNoFile) {
  auto* map = scene.addProceduralTex(L"S", standin::ProceduralTexmap::Solid, Color(1, 1, 1));
  // The folder doesn't exist, so this is an I/O error, whereas the .jpg below is turned down for
  // its type.
  EXPECT_EQ(bake(map, dir.wpath() + L"/missing/folder/x.png", 8), BMMRES_IOERROR);
  EXPECT_EQ(bake(map, dir.wpath() + L"/x.jpg", 8), BMMRES_NODRIVER);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.jpg"));
#ifndef _WIN32
  // The path has no .png ending, so it is refused as a type; the next check makes sure the failure
  // did not delete the device.
  EXPECT_EQ(bake(map, L"/dev/full", 8), BMMRES_NODRIVER);
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
#endif
  BitmapInfo none;
  // Neither size nor type is set yet. Adding the size alone is still not enough.
  EXPECT_EQ(TheManager->Create(&none), nullptr);
  none.SetWidth(4);
  none.SetHeight(4);
  EXPECT_EQ(TheManager->Create(&none), nullptr);  // no type
}

TEST_F(BitmapTest, WritingToAFullDeviceFails) {
  std::vector<BMM_Color_64> px(16);
#ifndef _WIN32
  // The device accepts opening but fails writes for lack of space, which tests the error path
  // after the file is open. Cleaning up must not remove the device node.
  EXPECT_FALSE(standin::writePng("/dev/full", 4, 4, px));
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
#endif
  // 4 by 5 needs 20 pixels, and the vector holds 16.
  EXPECT_FALSE(standin::writePng(dir.file("bad.png"), 4, 5, px));  // pixel count mismatch
}

TEST_F(BitmapTest, PixelRunsStayInsideTheImage) {
  BitmapInfo bi;
  bi.SetType(BMM_TRUE_32);
  bi.SetWidth(4);
  bi.SetHeight(2);
  Bitmap* bm = TheManager->Create(&bi);
  ASSERT_NE(bm, nullptr);
  // One entry longer than the image is wide, so the array itself is never the limit in these
  // calls.
  BMM_Color_64 row[5];
  EXPECT_EQ(bm->PutPixels(0, 0, 4, row), 1);
  // Starting at 1, four pixels would end at 5 in a row of 4. The next two calls try a row past the
  // last and a negative column.
  EXPECT_EQ(bm->PutPixels(1, 0, 4, row), 0);
  EXPECT_EQ(bm->PutPixels(0, 2, 1, row), 0);
  EXPECT_EQ(bm->GetPixels(-1, 0, 1, row), 0);
  bm->DeleteThis();
}

class ScriptTest : public ::testing::Test {
protected:
  standin::Scene scene;
  standin::CurrentScene use{scene};

  BOOL run(const MCHAR* text) {
    // Errors are not quiet here, so a failing script is recorded in the scene's script errors.
    return ExecuteMAXScriptScript(text, MAXScript::ScriptSource::NonEmbedded, FALSE, nullptr, TRUE);
  }
};

TEST_F(ScriptTest, ScriptTextsHaveTheirKnownLengths) {
  // Pins the lengths, so an edit that adds or drops a character shows up here; a swap of equal
  // length would not.
  EXPECT_EQ(std::wcslen(standin::hairAndFurConvertScriptText), 1207u);
  EXPECT_EQ(std::wcslen(standin::hairAndFurDeleteScriptText), 114u);
}

TEST_F(ScriptTest, ConversionMakesHairShapesWithTheAttribute) {
  INode* head = scene.addMesh(L"Head", standin::makeBox(1, 1, 1));
  // Raises the head by 10 so that world and local coordinates differ: the strand point at z 2 must
  // come out at 12.
  head->setPosition(Point3(0.0f, 0.0f, 10.0f));
  standin::HairAndFur hair;
  hair.rootThickness = 2.0f;
  hair.tipThickness = 0.5f;
  hair.rootColor = Color(0.1f, 0.2f, 0.3f);
  hair.tipColor = Color(0.9f, 0.8f, 0.7f);
  hair.hueVariation = 5.0f;
  hair.valueVariation = 25.0f;
  // Strands of different lengths, three points and two, show that each becomes a spline of its
  // own.
  hair.strands = {{Point3(0, 0, 0), Point3(0, 0, 1), Point3(0, 0, 2)}, {Point3(1, 0, 0), Point3(1, 0, 1)}};
  head->setHairAndFur(hair);
  // A mesh without hair, which must not gain a shape: the count below is Head, Bald and one new
  // node.
  scene.addMesh(L"Bald", standin::makeBox(1, 1, 1));

  ASSERT_TRUE(run(standin::hairAndFurConvertScriptText));
  EXPECT_TRUE(scene.scriptErrors().empty());
  std::vector<INode*> nodes = scene.allNodes();
  ASSERT_EQ(nodes.size(), 3u);
  INode* shapeNode = nodes[2];
  EXPECT_STREQ(shapeNode->GetName(), L"Head");
  Object* obj = shapeNode->EvalWorldState(0).obj;
  ASSERT_EQ(obj->SuperClassID(), SHAPE_CLASS_ID);
  // The cast relies on the class check just above, which ends the test for any other object.
  auto* shape = static_cast<SplineShape*>(obj);
  ASSERT_EQ(shape->shape.SplineCount(), 2);
  Spline3D* s0 = shape->shape.GetSpline(0);
  EXPECT_EQ(s0->KnotCount(), 3);
  EXPECT_EQ(s0->GetKnotPoint(2), Point3(0.0f, 0.0f, 12.0f));  // world space
  // Parameter 1 is the end of the first segment, so this is the second knot: z 1 plus the offset
  // of 10.
  EXPECT_TRUE(s0->InterpBezier3D(0, 1.0f).Equals(Point3(0.0f, 0.0f, 11.0f)));

  ICustAttribContainer* cc = obj->GetCustAttribContainer();
  ASSERT_NE(cc, nullptr);
  ASSERT_EQ(cc->GetNumCustAttribs(), 1);
  CustAttrib* attr = cc->GetCustAttrib(0);
  EXPECT_STREQ(attr->GetName(false), L"vistrel_hair_and_fur_data");
  IParamBlock2* data = attr->GetParamBlock(0);
  ASSERT_NE(data, nullptr);
  EXPECT_FLOAT_EQ(data->GetFloat(0, 0), 2.0f);
  EXPECT_FLOAT_EQ(data->GetFloat(1, 0), 0.5f);
  // This flag marks the shape for the clean-up script; the block's other entries carry the hair
  // settings.
  EXPECT_EQ(data->GetInt(2, 0), 1);
  EXPECT_EQ(data->GetColor(3, 0), Color(0.1f, 0.2f, 0.3f));
  EXPECT_EQ(data->GetColor(4, 0), Color(0.9f, 0.8f, 0.7f));
  EXPECT_FLOAT_EQ(data->GetFloat(5, 0), 5.0f);
  EXPECT_FLOAT_EQ(data->GetFloat(6, 0), 25.0f);
  EXPECT_STREQ(data->GetParamDef(2).int_name, L"vistrel_delete");

  // Removes the generated shape, so shapeNode, obj and the pointers taken from them must not be
  // used after this.
  ASSERT_TRUE(run(standin::hairAndFurDeleteScriptText));
  nodes = scene.allNodes();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0], head);
}

// Covers both ways for a shape to survive: having no attribute at all, and having it with the
// delete flag off.
TEST_F(ScriptTest, CleanUpKeepsOtherShapes) {
  INode* plain = scene.addSpline(L"Plain", {SplineKnot(), SplineKnot()}, false);
  INode* kept = scene.addSpline(L"Kept", {SplineKnot(), SplineKnot()}, false);
  Object* obj = kept->GetObjectRef();
  // The container must exist before the attribute can be appended to it below.
  obj->AllocCustAttribContainer();
  auto* attr = new CustAttrib(L"vistrel_hair_and_fur_data");
  attr->addParamBlock(0)->addBool(2, L"vistrel_delete", false);
  obj->GetCustAttribContainer()->AppendCustAttrib(attr);
  ASSERT_TRUE(run(standin::hairAndFurDeleteScriptText));
  EXPECT_EQ(scene.allNodes(), (std::vector<INode*>{plain, kept}));
}

TEST_F(ScriptTest, AnyOtherTextIsAScriptError) {
  scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  std::wstring altered = standin::hairAndFurDeleteScriptText;
  // A single trailing space is enough, since a script is accepted only when its text matches
  // exactly.
  altered += L" ";
  EXPECT_FALSE(run(altered.c_str()));
  EXPECT_FALSE(run(L"delete objects"));
  EXPECT_FALSE(run(nullptr));
  // One error for each of the three runs, the null text included.
  EXPECT_EQ(scene.scriptErrors().size(), 3u);
  // The box is still there, so "delete objects" was refused and not carried out.
  EXPECT_EQ(scene.allNodes().size(), 1u);
  // Quiet errors are recorded only when logged.
  ExecuteMAXScriptScript(L"x", MAXScript::ScriptSource::Dynamic, TRUE, nullptr, FALSE);
  EXPECT_EQ(scene.scriptErrors().size(), 3u);
}

}  // namespace

TEST_F(BitmapTest, CheckerTilesAtAnyCoordinate) {
  const Color first(1.0f, 0.0f, 0.0f), second(0.0f, 0.0f, 1.0f);
  // Four tiles across the unit square: coordinates below are in tiles.
  auto* map = scene.addProceduralTex(L"Check", standin::ProceduralTexmap::Checker, first, second);
  const float inf = std::numeric_limits<float>::infinity();
  // For finite coordinates the second colour applies when the two rounded-down tile numbers add up
  // to an odd number: -1.5 and -0.5 give -2 and -1, sum -3, hence true. Rounding towards zero
  // would give -1 and 0 and place other negative coordinates, such as -0.5, in the wrong tile.
  const struct {
    float u, v;
    bool second;
  } cases[] = {
      {0.5f, 0.5f, false}, {1.5f, 0.5f, true}, {-0.5f, 0.5f, true}, {-1.5f, -0.5f, true}, {-2.5f, -0.5f, false},
      {3e9f, 0.5f, false},  // every float this large is an even whole number
      {4194305.0f, 0.5f, true},
      // An infinite coordinate lies in no tile, and through the transform neither does the other.
      {inf, 0.5f, false}, {-inf, 1.5f, false}, {inf, -inf, false},
  };
  for (const auto& c : cases) {
    // Dividing by 4 turns tiles into unit-square coordinates, exactly for these values, as 4 is a
    // power of two. Blue alone tells the colours apart: 0 in the first, 1 in the second.
    const AColor colour = map->colorAt(c.u / 4, c.v / 4, 0);
    EXPECT_EQ(colour.b, c.second ? 1.0f : 0.0f) << c.u << ", " << c.v;
  }
}
