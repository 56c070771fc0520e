// Materials, maps, parameter blocks, lights and cameras as the conversions read them.
#include "max.h"
#include "scene.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

// Sets up materials, maps, parameter blocks, lights and cameras in a scene and reads them back
// through the SDK calls a conversion uses. The fixture makes its scene current and declares it
// before the guard, so it outlives it. Much of the checking concerns what comes back for an empty
// slot, an unknown id or an index out of range, since callers probe without knowing the class.
// Bitmap tests write their images to a temporary folder; the last one builds PNG bytes with the
// helpers before it, going from raw rows to a zlib stream to checksummed chunks.
class MaterialTest : public ::testing::Test {
protected:
  standin::Scene scene;
  standin::CurrentScene use{scene};
};

TEST_F(MaterialTest, StandardMaterialSlotsByIndex) {
  StdMat* m = scene.addStdMat(L"Brick");
  m->SetDiffuse(Color(1.0f, 0.0f, 0.0f), 0);
  m->SetSpecular(Color(0.5f, 0.5f, 0.5f), 0);
  m->SetShinStr(0.25f, 0);
  auto* map = scene.addProceduralTex(L"Noise", standin::ProceduralTexmap::Checker, Color(1, 1, 1));
  m->SetSubTexmap(ID_BU, map);
  EXPECT_EQ(m->ClassID(), DMTL_CLASS_ID);
  EXPECT_EQ(m->GetName(false), MSTR(L"Brick"));
  EXPECT_EQ(m->GetDiffuse(0), Color(1.0f, 0.0f, 0.0f));
  // StdMat's own GetDiffuse takes a time. Through a Mtl pointer the base class's overload with
  // default arguments is called, and it has to report the same colour.
  Mtl* base = m;
  EXPECT_EQ(base->GetDiffuse(), Color(1.0f, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(m->GetShinStr(0), 0.25f);
  // Assigning a map does not switch it on; a reader has to check both the map and its flag.
  EXPECT_FALSE(m->MapEnabled(ID_BU));
  m->EnableMap(ID_BU, TRUE);
  EXPECT_TRUE(m->MapEnabled(ID_BU));
  EXPECT_EQ(m->GetSubTexmap(ID_BU), map);

  // The conversion asks 20 slots whatever the count: the rest are empty and off.
  const std::pair<int, const wchar_t*> names[] = {
      {ID_DI, L"Diffuse Color"}, {ID_SP, L"Specular Color"}, {ID_SS, L"Specular Level"},
      {ID_OP, L"Opacity"},       {ID_BU, L"Bump"},           {12, L""},
      {19, L""},                 {-1, L""}};
  // 12 and 19 lie past the named slots and -1 below them; these must give an empty name, no map
  // and a flag that is off.
  for (const auto& [i, name] : names) {
    EXPECT_EQ(m->GetSubTexmapSlotName(i, false), MSTR(name)) << i;
    if (i >= STD_NUM_MAPS || i < 0) {
      EXPECT_EQ(m->GetSubTexmap(i), nullptr);
      EXPECT_FALSE(m->MapEnabled(i));
    }
  }
}

TEST_F(MaterialTest, LocalisedNamesFollowTheHostLanguage) {
  scene.setLocalizedName(L"Diffuse Color", L"Diffusfarbe");
  StdMat* m = scene.addStdMat(L"M");
  EXPECT_EQ(m->GetSubTexmapSlotName(ID_DI, true), MSTR(L"Diffusfarbe"));
  // Passing false gives the fixed name whatever the host language, so this is the form to compare
  // names with.
  EXPECT_EQ(m->GetSubTexmapSlotName(ID_DI, false), MSTR(L"Diffuse Color"));
  CustAttrib attr(L"vistrel_hair_and_fur_data");
  // Registered after attr was built, so the translation is looked up when the name is asked for.
  scene.setLocalizedName(L"vistrel_hair_and_fur_data", L"vistrel_haar");
  EXPECT_STREQ(attr.GetName(false), L"vistrel_hair_and_fur_data");
  EXPECT_STREQ(attr.GetName(true), L"vistrel_haar");
}

TEST_F(MaterialTest, MultiMaterialWithEmptySlots) {
  MultiMtl* multi = scene.addMultiMtl(L"Multi", 3);
  StdMat* a = scene.addStdMat(L"A");
  multi->SetSubMtl(0, a);
  EXPECT_EQ(multi->NumSubMtls(), 3);
  EXPECT_EQ(multi->GetSubMtl(0), a);
  EXPECT_EQ(multi->GetSubMtl(1), nullptr);
  // An empty slot and an index out of range both give null, so NumSubMtls is what tells them
  // apart.
  EXPECT_EQ(multi->GetSubMtl(3), nullptr);
  EXPECT_EQ(multi->GetSubMtl(-1), nullptr);
  EXPECT_EQ(a->NumSubMtls(), 0);
  INode* n = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  n->SetMtl(multi);
  n->SetWireColor(0x00332211);
  EXPECT_EQ(n->GetMtl(), multi);
  // Wire colours are packed with red in the lowest byte, so 0x00332211 has red 0x11.
  EXPECT_EQ(n->GetWireColor() & 0xFF, 0x11u);
}

TEST_F(MaterialTest, ParameterBlocksByIdWithTypes) {
  auto* m = scene.addMaterial(L"Phys", Class_ID(0x3F2C5FAA, 0x750008BC));
  IParamBlock2* b = m->addParamBlock(0);
  auto* bump = scene.addProceduralTex(L"B", standin::ProceduralTexmap::Solid, Color(0.5f, 0.5f, 1.0f));
  b->addColor(1, L"base_color", Color(0.2f, 0.3f, 0.4f));
  b->addInt(7, L"use_map", 1);
  b->addFloat(5, L"bump_map_amt", 0.3f);
  b->addTexmap(9, L"texmap_bump", bump);
  b->addString(11, L"file", L"lamp.ies");
  // Declared without a value: its type and names can be read, yet GetTexmap gives null.
  b->define(12, L"bump_map", TYPE_TEXMAP, L"Bump Map");

  ASSERT_EQ(b->NumParams(), 6);
  // Ids have gaps, so a reader walks the indexes from 0 to NumParams() - 1 and turns each into an
  // id; past the end it gets -1.
  EXPECT_EQ(b->IndexToId(0), 1);
  EXPECT_EQ(b->IndexToId(3), 9);
  EXPECT_EQ(b->IndexToId(6), -1);
  EXPECT_STREQ(b->GetParamDef(9).int_name, L"texmap_bump");
  EXPECT_EQ(b->GetParamDef(9).type, TYPE_TEXMAP);
  EXPECT_EQ(b->GetParameterType(7), TYPE_INT);
  // An unknown id gives a definition with an empty name and no type, not a null one, so its fields
  // can be read without a check.
  EXPECT_STREQ(b->GetParamDef(99).int_name, L"");
  EXPECT_EQ(b->GetParamDef(99).type, TYPE_UNSPECIFIED);
  EXPECT_EQ(b->GetLocalName(12), MSTR(L"Bump Map"));
  // With no separate local name, the internal one is returned.
  EXPECT_EQ(b->GetLocalName(9, -1, true), MSTR(L"texmap_bump"));
  EXPECT_EQ(b->GetColor(1), Color(0.2f, 0.3f, 0.4f));
  EXPECT_EQ(b->GetInt(7), 1);
  EXPECT_FLOAT_EQ(b->GetFloat(5), 0.3f);
  EXPECT_EQ(b->GetTexmap(9), bump);
  EXPECT_EQ(b->GetTexmap(12), nullptr);
  EXPECT_STREQ(b->GetStr(11), L"lamp.ies");
  // Asking a colour parameter for a string gives null, just like an id that does not exist.
  EXPECT_EQ(b->GetStr(1), nullptr);
  EXPECT_EQ(b->GetStr(99), nullptr);
  Texmap* got = nullptr;
  Interval v = FOREVER;
  EXPECT_TRUE(b->GetValue(9, 0, got, v));
  EXPECT_EQ(got, bump);
  // The return value is how a caller learns that the id is unknown.
  EXPECT_FALSE(b->GetValue(99, 0, got, v));

  EXPECT_EQ(m->GetParamBlock(0), b);
  EXPECT_EQ(m->GetParamBlock(1), nullptr);
  EXPECT_EQ(m->GetParamBlock(-1), nullptr);
  // The block also counts as a reference, so it can be found by walking references without knowing
  // the material's class.
  EXPECT_EQ(m->NumRefs(), 1);
  EXPECT_EQ(m->GetReference(0)->SuperClassID(), PARAMETER_BLOCK2_CLASS_ID);
}

TEST_F(MaterialTest, GenericMaterialSlotsAndColours) {
  auto* m = scene.addMaterial(L"Arch", Class_ID(0x1234, 0x5678));
  auto* map = scene.addBitmapTex(L"Bmp", L"wall.png");
  m->setDiffuse(Color(0.1f, 0.2f, 0.3f));
  m->setShininess(0.6f);
  int slot = m->addSlot(L"Diffuse Color Map", map);
  m->addSlot(L"Bump", nullptr);
  m->setSlotOn(slot, false);
  EXPECT_EQ(m->GetSubTexmapSlotName(0, false), MSTR(L"Diffuse Color Map"));
  EXPECT_EQ(m->GetSubTexmap(0), map);
  EXPECT_EQ(m->SubTexmapOn(0), 0);
  // A slot counts as on even when it holds no map, so this flag alone does not mean there is
  // something to read.
  EXPECT_EQ(m->SubTexmapOn(1), 1);
  EXPECT_EQ(m->GetSubTexmap(19), nullptr);
  EXPECT_EQ(m->GetSubTexmapSlotName(19, false), MSTR());
  EXPECT_EQ(m->GetDiffuse(0, FALSE), Color(0.1f, 0.2f, 0.3f));
  EXPECT_FLOAT_EQ(m->GetShininess(), 0.6f);
}

TEST_F(MaterialTest, BitmapTextureFindsItsImageAndCompletesTheRecord) {
  testsupport::TempFolder dir;
  std::filesystem::create_directories(dir.path() / "maps");
  std::vector<BMM_Color_64> px(4, BMM_Color_64{65535, 0, 0, 65535});
  ASSERT_TRUE(standin::writePng(dir.file("maps/wall.png"), 2, 2, px));
  // The path stored in the texture does not exist here; the image is found by its file name in
  // this folder.
  scene.addSearchFolder(MaxSDK::AssetManagement::kBitmapAsset, dir.wpath() + L"/maps");

  BitmapTex* tex = scene.addBitmapTex(L"Wall", L"C:\\old\\project\\wall.png", 2);
  Matrix3 uv = ScaleMatrix(Point3(2.0f, 2.0f, 1.0f));
  tex->SetUVTransform(uv);
  EXPECT_EQ(tex->ClassID(), BMTEX_CLASS_ID);
  EXPECT_EQ(tex->GetMapChannel(), 2);
  Matrix3 got;
  tex->GetUVTransform(got);
  EXPECT_EQ(got, uv);

  Bitmap* bm = tex->GetBitmap(0);
  ASSERT_NE(bm, nullptr);
  ASSERT_NE(bm->Storage(), nullptr);
  BitmapInfo info(tex->GetMapName());
  EXPECT_STREQ(info.Name(), L"C:\\old\\project\\wall.png");
  // Until this copy the record holds just the stored path. The loaded image's record adds the
  // resolved path and the size, which is why GetBitmap has to come first.
  info.CopyImageInfo(&bm->Storage()->bi);
  MaxSDK::Util::Path resolved = info.GetPathEx().GetResolvedAbsolutePath();
  // Compared as paths: the folder's own separators are Windows' there.
  EXPECT_EQ(std::filesystem::path(resolved.GetCStr()), std::filesystem::path(dir.wfile("maps/wall.png")));
  EXPECT_EQ(info.Width(), 2);
  AColor c = tex->colorAt(0.25f, 0.25f, 0);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 0.0f);
}

TEST_F(MaterialTest, BitmapTextureThatDoesNotLoad) {
  testsupport::TempFolder dir;
  BitmapTex* missing = scene.addBitmapTex(L"Missing", (dir.wpath() + L"/none.png").c_str());
  EXPECT_EQ(missing->GetBitmap(0), nullptr);

  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // texture is loaded.
  ASSERT_TRUE(std::ofstream(dir.file("sky.hdr")) << "not decoded here");
  BitmapTex* hdr = scene.addBitmapTex(L"Sky", (dir.wpath() + L"/sky.hdr").c_str());
  Bitmap* bm = hdr->GetBitmap(0);
  ASSERT_NE(bm, nullptr);  // known image, pixels not decoded
  EXPECT_EQ(std::filesystem::path(bm->Storage()->bi.GetPathEx().GetCStr()), std::filesystem::path(dir.wfile("sky.hdr")));

  BitmapTex* bare = scene.addBitmapTex(L"Bare", (dir.wpath() + L"/sky.hdr").c_str());
  // A bitmap may exist and still have no storage, so callers must test both pointers before
  // reading the image record.
  bare->setWithoutStorage(true);
  ASSERT_NE(bare->GetBitmap(0), nullptr);
  EXPECT_EQ(bare->GetBitmap(0)->Storage(), nullptr);
  BitmapTex* off = scene.addBitmapTex(L"Off", (dir.wpath() + L"/sky.hdr").c_str());
  off->setLoadable(false);
  EXPECT_EQ(off->GetBitmap(0), nullptr);
}

TEST_F(MaterialTest, ResolvedAbsolutePaths) {
  scene.setProjectFolder(L"/work/proj");
  // Relative paths are joined to the project folder, and dot segments are folded in both path
  // styles. An empty path stays empty; joining it would turn it into the project folder itself.
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"maps/a.png", L"/work/proj/maps/a.png"},
      {L"./maps/../b.png", L"/work/proj/b.png"},
      {L"/abs/./c.png", L"/abs/c.png"},
      {L"C:\\scenes\\..\\maps\\d.png", L"C:\\maps\\d.png"},
      {L"", L""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(std::wstring(MaxSDK::Util::Path(in).GetResolvedAbsolutePath().GetCStr()), out) << in;
}

TEST_F(MaterialTest, OmniAndOtherStandardLights) {
  INode* n = scene.addOmniLight(L"Key", Point3(1.0f, 0.5f, 0.25f), 2.7f);
  Object* obj = n->EvalWorldState(0).obj;
  EXPECT_EQ(obj->SuperClassID(), LIGHT_CLASS_ID);
  EXPECT_NE(obj->CanConvertToType(OMNI_LIGHT_CLASS_ID), 0);
  EXPECT_EQ(obj->CanConvertToType(SKY_LIGHT_CLASS_ID), 0);
  auto* light = static_cast<GenLight*>(obj);
  EXPECT_EQ(light->Type(), OMNI_LIGHT);
  EXPECT_FLOAT_EQ(light->GetIntensity(0, Interval(0, 0)), 2.7f);
  EXPECT_EQ(light->GetRGBColor(0), Point3(1.0f, 0.5f, 0.25f));
  // Class id and light type are given separately, and a reader may ask either: this light is a
  // free spot by type and does not convert to an omni light.
  INode* spot = scene.addLight(L"Spot", new standin::StandardLight(SPOT_LIGHT_CLASS_ID, FSPOT_LIGHT));
  EXPECT_EQ(static_cast<GenLight*>(spot->GetObjectRef())->Type(), FSPOT_LIGHT);
  EXPECT_EQ(spot->GetObjectRef()->CanConvertToType(OMNI_LIGHT_CLASS_ID), 0);
}

TEST_F(MaterialTest, PhotometricLightQueries) {
  INode* n = scene.addPhotometricLight(L"Panel", LightscapeLight::FREE_AREA_TYPE, 1500.0f, 3000.0f);
  auto* light = static_cast<LightscapeLight*>(n->EvalWorldState(0).obj);
  EXPECT_NE(light->IsSubClassOf(LIGHTSCAPE_LIGHT_CLASS), 0);
  EXPECT_EQ(light->Type(), 537);
  light->SetShape({Point3(0, 0, 0), Point3(1, 0, 0), Point3(1, 1, 0), Point3(0, 1, 0)});
  light->SetDistribution(LightscapeLight::DIFFUSE_DIST);
  // A call without a buffer returns the number of points, so the caller can size its array.
  int count = light->GetShape(nullptr, 0);
  ASSERT_EQ(count, 4);
  std::vector<Point3> pts(2);
  // The result is the full count even when fewer points were written, which lets a caller notice
  // that its buffer was too small.
  EXPECT_EQ(light->GetShape(pts.data(), 2), 4);  // fills only what fits
  EXPECT_EQ(pts[1], Point3(1, 0, 0));
  Interval v(0, 0);
  EXPECT_FLOAT_EQ(light->GetResultingIntensity(0, v), 1500.0f);
  EXPECT_FLOAT_EQ(light->GetKelvin(0, v), 3000.0f);
  EXPECT_EQ(light->GetDistribution(), 2);

  // Setting a web file also changes the distribution, which was diffuse until now.
  light->setWebFile(L"Lamp.IES", 10.0f, 20.0f, 30.0f);
  EXPECT_EQ(light->GetDistribution(), LightscapeLight::WEB_DIST);
  IParamBlock2* b = light->GetParamBlock(3);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->GetStr(0, 0), L"Lamp.IES");
  EXPECT_FLOAT_EQ(b->GetFloat(2, 0), 20.0f);
  // With false the comparison ignores case, which file extensions need: IES matches ies here but
  // not in the strict form below.
  EXPECT_TRUE(WStr(b->GetStr(0, 0)).EndsWith(WStr(L"ies"), false));
  EXPECT_FALSE(WStr(b->GetStr(0, 0)).EndsWith(WStr(L"ies"), true));
}

TEST_F(MaterialTest, SkyLightReachesItsMapThroughAParameterBlockReference) {
  BitmapTex* map = scene.addBitmapTex(L"Env", L"env.hdr");
  INode* n = scene.addSkyLight(L"Sky", map);
  Object* sky = n->EvalWorldState(0).obj;
  EXPECT_NE(sky->CanConvertToType(SKY_LIGHT_CLASS_ID), 0);
  EXPECT_EQ(sky->IsSubClassOf(LIGHTSCAPE_LIGHT_CLASS), 0);
  Texmap* found = nullptr;
  for (int i = 0; i < sky->NumRefs(); ++i) {
    ReferenceTarget* ref = sky->GetReference(i);
    // References may be null or of another kind; the superclass check has to come before the cast.
    if (!ref || ref->SuperClassID() != PARAMETER_BLOCK2_CLASS_ID) continue;
    Interval v = FOREVER;
    static_cast<IParamBlock2*>(ref)->GetValue(2, 0, found, v);
  }
  EXPECT_EQ(found, map);
  EXPECT_EQ(sky->GetReference(sky->NumRefs()), nullptr);
}

TEST_F(MaterialTest, CameraStateNeedsItsSize) {
  INode* n = scene.addCamera(L"Cam", 1.5707964f);
  auto* cam = static_cast<standin::Camera*>(n->EvalWorldState(0).obj);
  EXPECT_EQ(cam->SuperClassID(), CAMERA_CLASS_ID);
  cam->setClipping(true, 1.5f, 500.0f);
  CameraState cs;
  Interval v = FOREVER;
  // The structure must carry its own size before the call. Until the caller sets it, evaluation is
  // refused.
  EXPECT_EQ(cam->EvalCameraState(0, v, &cs), REF_FAIL);
  cs.size = sizeof(CameraState);
  ASSERT_EQ(cam->EvalCameraState(0, v, &cs), REF_SUCCEED);
  EXPECT_FLOAT_EQ(cs.fov, 1.5707964f);
  EXPECT_NE(cs.manualClip, 0);
  EXPECT_FLOAT_EQ(cs.hither, 1.5f);
  EXPECT_FLOAT_EQ(cs.yon, 500.0f);
  EXPECT_TRUE(v.IsInfinite());
  cam->addFovKey(0, 1.0f);
  cam->addFovKey(100, 2.0f);
  // Keys are in ticks: 1 + (2 - 1) * 50 / 100 = 1.5. Between two differing keys the validity
  // shrinks to the tick asked for.
  ASSERT_EQ(cam->EvalCameraState(50, v, &cs), REF_SUCCEED);
  EXPECT_FLOAT_EQ(cs.fov, 1.5f);
  EXPECT_EQ(v, Interval(50, 50));
}

TEST_F(MaterialTest, TargetCameraHasATargetNode) {
  INode* cam = scene.addTargetCamera(L"Shot", 0.8f, Point3(0.0f, 10.0f, 0.0f));
  INode* target = scene.findNode(L"Shot.Target");
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(cam->EvalWorldState(0).obj->ClassID(), LOOKAT_CAM_CLASS_ID);
  Object* t = target->EvalWorldState(0).obj;
  EXPECT_EQ(t->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_EQ(t->ClassID(), TARGET_CLASS_ID);
  // The target reports the geometry superclass but has no mesh to give, so collecting geometry by
  // superclass needs this check as well.
  EXPECT_EQ(t->CanConvertToType(TRIOBJ_CLASS_ID), 0);
}

}  // namespace

// PNG files built by hand: a header of any claimed size, then the given image data,
// stored uncompressed so that no compression library is needed.
namespace {
// The CRC-32 that PNG uses, one bit at a time. The subtraction gives a mask of all ones when the
// low bit is set and zero otherwise, which replaces a branch. Bytes are read as unsigned, because
// a sign-extended byte of 0x80 or more would corrupt the upper bits.
uint32_t crc32Of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Highest byte first, the order PNG fields and the Adler-32 check use.
void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data. The type must
// have at least four characters.
void putChunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, crc32Of(body));
}

// A zlib stream of stored deflate blocks, with its Adler-32 check.
std::string storedZlib(const std::string& raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // Runs at least once, so empty input still gets its final block.
  do {
    // A stored block's length has 16 bits, so longer input is split: 70000 bytes become blocks of
    // 65535 and 4465.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 0xFFFF);
    out += static_cast<char>(at + n == raw.size() ? 1 : 0);
    // The length is followed by its complement, both lowest byte first, unlike the fields written
    // by put32.
    for (uint32_t v : {static_cast<uint32_t>(n), static_cast<uint32_t>(~n & 0xFFFF)}) {
      out += static_cast<char>(v & 0xFF);
      out += static_cast<char>((v >> 8) & 0xFF);
    }
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  // Both sums are reduced modulo 65521 at each byte, so they fit in 16 bits when packed together.
  // For zero bytes a stays 1 and b counts them.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, (b << 16) | a);
  return out;
}

// Grey, 1 bit per pixel; idat is the whole image data when complete, else its first bytes.
std::string greyPng(uint32_t width, uint32_t height, bool complete) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, width);
  put32(header, height);
  // The length is given explicitly because the text contains zero bytes and would otherwise end
  // after the first one.
  header += std::string("\x01\x00\x00\x00\x00", 5);
  putChunk(png, "IHDR", header);
  // A row is one filter byte plus its pixels rounded up to whole bytes: width 3 needs 1 + 1 = 2,
  // so a 3 by 2 image has 4 bytes.
  std::string idat = storedZlib(std::string(static_cast<std::size_t>(height) * (1 + (width + 7) / 8), '\0'));
  // Cut before the chunk is written, so its length and checksum are still correct and just the
  // compressed stream inside ends early.
  if (!complete) idat.resize(20);
  putChunk(png, "IDAT", idat);
  if (complete) putChunk(png, "IEND", "");
  return png;
}
}  // namespace

TEST_F(MaterialTest, BitmapSizeComesFromTheHeaderAndHugeImagesAreNotDecoded) {
  testsupport::TempFolder dir;
  const struct {
    const char* file;
    std::string bytes;
    int width;      // as loaded
    bool decodes;   // pixels can be read
  } cases[] = {
      {"small.png", greyPng(3, 2, true), 3, true},
      {"cut.png", greyPng(4000, 3000, false), 4000, false},    // size known, data missing
      {"huge.png", greyPng(12000, 12000, true), 0, false},     // 144 Mpixel: not decoded
  };
  for (const auto& c : cases) {
    // Binary mode keeps newline bytes as they are; text mode on Windows would expand them and
    // damage the file.
    ASSERT_TRUE(std::ofstream(dir.file(c.file), std::ios::binary) << c.bytes);
    BitmapInfo bi((dir.wpath() + L"/" + std::wstring(c.file, c.file + std::strlen(c.file))).c_str());
    // Starts as an error, so the success checked below must have been written by Load.
    BMMRES status = BMMRES_ERRORGENERAL;
    std::unique_ptr<Bitmap> bm(TheManager->Load(&bi, &status));
    ASSERT_NE(bm, nullptr) << c.file;
    EXPECT_EQ(status, BMMRES_SUCCESS);
    // The huge image still loads with success but has width 0, so success alone does not promise a
    // usable size.
    EXPECT_EQ(bi.Width(), c.width) << c.file;
    EXPECT_EQ(bm->Width(), c.width) << c.file;
    // Starts at 1, so a black result of 0 shows that the pixel was really written.
    BMM_Color_64 pixel{1, 1, 1, 1};
    EXPECT_EQ(bm->GetPixels(0, 0, 1, &pixel) == 1, c.decodes) << c.file;
    if (c.decodes) {
      EXPECT_EQ(pixel.r, 0);
    }
  }
}
