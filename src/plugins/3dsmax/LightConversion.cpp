// Host lights as renderer lights: omni and photometric point lights as a placeholder
// triangle carrying a light shader, sky lights as the pass's environment image.
#include "LightConversion.h"

#include "MaxToVXP.h"
#include "ObjectOffset.h"
#include "TextConversion.h"
#include "orvSceneapi_oo.h"

#include <maxpath.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Handed to findPhotometricFile as its kind, which casts it to the host's AssetType to choose the
// search folders.
constexpr int kPhotometricAssets = 3;
constexpr double kDegreesToRadians = 0.017453292519943295;

// Truncates toward zero; NaN gives 0 and values beyond the 32-bit range saturate.
std::int32_t truncatedPower(float value) {
  // NaN compares false with everything, so it would slip past both range tests below and reach a
  // cast whose result is undefined.
  if (std::isnan(value)) return 0;
  // 2147483647 has no exact float: the literal rounds up to 2147483648. The largest float below it
  // is 2147483520, so whatever passes this test fits the cast.
  if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// What writePointLight puts into the shader. web chooses the fields that count: file alone when
// true, otherwise lumen, power and color. file is only borrowed, so its text must outlive the
// call.
struct LightShader {
  const char* type;
  bool web;
  const char* file;  // web lights
  std::uint32_t lumen;
  std::int32_t power;
  std::array<float, 3> color;
};

// The light's own matrix: the web's rotation, then the object offset; null when neither turns or moves it.
bool lightMatrix(const double* webRotation, const ObjectOffset& offset, double m[16]) {
  // With no offset the web rotation is copied alone. With neither, m is left unwritten and the
  // result is false, so the caller must not read m then.
  if (offset.isIdentity()) {
    if (webRotation) std::copy(webRotation, webRotation + 16, m);
    return webRotation != nullptr;
  }
  const std::array<double, 16> o = offset.toDoubles();
  if (!webRotation) {
    std::copy(o.begin(), o.end(), m);
    return true;
  }
  // Row vectors meet the left factor first, so the web rotation turns the light about its own
  // origin before the offset moves it. The other order would swing the offset around as well.
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += webRotation[row * 4 + k] * o[k * 4 + col];
      m[row * 4 + col] = sum;
    }
  return true;
}

void writePointLight(orvScene_api* api, const std::string& name, const char* materialName, const LightShader& shader,
                     const double* webRotation, const ObjectOffset& offset) {
  // The three corners lie on one line, so the triangle has no area; it only gives the material
  // something to sit on.
  static const float kVertices[9] = {0, 0, 0, 0.001f, 0.001f, 0.001f, 0.002f, 0.002f, 0.002f};
  static const std::int32_t kTriangle[3] = {0, 1, 2};
  // The count is in elements of three floats: nine floats make 3 vertices. For the indices below,
  // 3 counts single integers.
  const ArrayValue vertices{kVertices, 3};
  const ArrayValue triangle{kTriangle, 3};

  api->beginObject(name.c_str(), true);
  // Left uninitialised on purpose: it is read only when lightMatrix reports that it filled it.
  double m[16];
  if (lightMatrix(webRotation, offset, m)) api->transform(m);
  api->beginGeometry("triangles");
  api->setParameter("vertices", ORV_ARRAY | ORV_COLOR, &vertices);
  api->setParameter("triangles", ORV_ARRAY | ORV_INT, &triangle);
  api->endGeometry();
  api->beginMaterial(materialName, true);
  api->beginShaderDefinition(nullptr, shader.type);
  if (shader.web) {
    api->setParameter("file", ORV_STRING, shader.file);
  } else {
    api->setParameter("lumen", ORV_BOOL, &shader.lumen);
    api->setParameter("power", ORV_INT, &shader.power);
    api->setParameter("color", ORV_COLOR, shader.color.data());
  }
  api->endShader();
  // The shader definition has no name to refer to, so its record is fetched once the shader is
  // closed and passed to the material while that is still open.
  TextRecord* record = api->currentBuffer();
  api->useShaderText(0, record);
  api->endMaterial();
  api->endObject();
}

// The image of the last bitmap texture among the sky light's parameter blocks.
void findEnvironmentImage(Object* light, TimeValue t, std::string& environmentMap) {
  for (int i = 0; i < light->NumRefs(); ++i) {
    ReferenceTarget* ref = light->GetReference(i);
    if (!ref || ref->SuperClassID() != PARAMETER_BLOCK2_CLASS_ID) continue;
    auto* block = dynamic_cast<IParamBlock2*>(ref);
    if (!block) continue;
    // Reset for every block, so a texture found in an earlier block is not taken for this one's.
    Texmap* tex = nullptr;
    Interval valid = FOREVER;
    block->GetValue(2, 0, tex, valid);
    if (!tex || tex->ClassID() != BMTEX_CLASS_ID) continue;
    auto* bitmapTex = dynamic_cast<BitmapTex*>(tex);
    Bitmap* bitmap = bitmapTex ? bitmapTex->GetBitmap(t) : nullptr;
    BitmapStorage* storage = bitmap ? bitmap->Storage() : nullptr;
    // The image information is read through storage. A texture without a loaded bitmap is skipped,
    // and environmentMap keeps its earlier value.
    if (!storage) continue;
    BitmapInfo info(bitmapTex->GetMapName());
    info.CopyImageInfo(&storage->bi);
    environmentMap = orv::wideToUtf8(info.GetPathEx().GetResolvedAbsolutePath().GetCStr());
  }
}

}  // namespace

WStr findPhotometricFile(Interface* ip, int kind, WStr file) {
  if (file.isNull()) return WStr();
  // An absolute name stands for itself. A relative one is looked for in the search
  // folders only: the process's working directory is no place the user chose.
  if (MaxSDK::Util::Path(file).IsAbsolute()) return MaxSDK::Util::Path(file).Exists() ? file : WStr();
  const auto assetKind = static_cast<MaxSDK::AssetManagement::AssetType>(kind);
  for (int i = 0; i < ip->GetAssetDirCount(assetKind); ++i) {
    WStr dir(ip->GetAssetDir(i, assetKind));
    // A relative search folder would be resolved against the working directory, which is ruled out
    // above for the file itself.
    if (dir.isNull() || !MaxSDK::Util::Path(dir).IsAbsolute()) continue;
    // Adds the separator only where it is lacking: "D:\web" and "a.ies" give "D:\web\a.ies". The
    // first folder with a match wins.
    if (!dir.EndsWith(WStr(L"\\"))) dir += L"\\";
    const WStr candidate = dir + file;
    if (MaxSDK::Util::Path(candidate).Exists()) return candidate;
  }
  return WStr();
}

float LightConverter::queryIntensity(LightObject* light, TimeValue t) {
  auto* photometric = dynamic_cast<LightscapeLight*>(light);
  return photometric ? photometric->GetResultingIntensity(t, Interval(0, 0)) : light->GetIntensity(t, Interval(0, 0));
}

void LightConverter::convertLight(INode* node, orv::orvSceneapi_oo* frontEnd, TimeValue t) {
  Object* object = node->EvalWorldState(t, TRUE).obj;
  const std::string name = toNarrow(node->GetName());
  const std::string materialName = name + std::to_string(lightCounter);
  // Advanced before any early return, so skipped lights use up a number too. Two lights named
  // "Lamp" met at 4 and 5 get the materials "Lamp4" and "Lamp5".
  ++lightCounter;
  auto* light = dynamic_cast<GenLight*>(object);
  // Outside a pass there is nothing to write into.
  orvScene_api* api = frontEnd ? frontEnd->api() : nullptr;
  if (!object || !api) return;

  // Every path in this branch returns, so a photometric light never reaches the sky and omni tests
  // below, even when its export is switched off.
  if (object->ClassID() == LIGHTSCAPE_LIGHT_CLASS) {
    auto* photometric = dynamic_cast<LightscapeLight*>(object);
    if (!options->exportPhotometricLights || !photometric) return;
    switch (photometric->Type()) {
    case LightscapeLight::TARGET_POINT_TYPE:
    case LightscapeLight::FREE_POINT_TYPE: break;
    case LightscapeLight::TARGET_AREA_TYPE:
    case LightscapeLight::FREE_AREA_TYPE:
      convertPhotometricPolygonLight(photometric, node, frontEnd, t, name, materialName.c_str());
      return;
    case LightscapeLight::FREE_SPHERE_TYPE:
      convertPhotometricSphereLight(photometric, node, frontEnd, t, name, materialName.c_str());
      return;
    case LightscapeLight::FREE_CYLINDER_TYPE:
      convertPhotometricRingLight(photometric, node, frontEnd, t, name, materialName.c_str());
      return;
    default: return;
    }

    // Stays null unless the light has a web distribution, a parameter block and an existing file
    // ending in "ies" in either case. A non-null file therefore implies a non-null web; a missing
    // file falls back to the plain point light.
    WStr file;
    IParamBlock2* web = photometric->GetParamBlock(3);
    if (photometric->GetDistribution() == LightscapeLight::WEB_DIST && web) {
      file = WStr(web->GetStr(0, 0));
      if (file.EndsWith(WStr(L"ies"), false)) file = findPhotometricFile(ip, kPhotometricAssets, file);
      else file = WStr();
    }
    if (!file.isNull()) {
      const float rotation[3] = {web->GetFloat(1, 0), web->GetFloat(2, 0), web->GetFloat(3, 0)};
      // Checked before anything is written, so a rejected light leaves no half-made object in the
      // scene.
      for (float angle : rotation)
        if (!std::isfinite(angle)) {
          frontEnd->error("Light left out: its web rotation is not finite");
          return;
        }
      // The 90 degrees are added in single precision, as the host keeps the angle.
      const float x = web->GetFloat(1, 0) + 90.0f;
      const double ax = x * kDegreesToRadians;
      const double ay = web->GetFloat(2, 0) * kDegreesToRadians;
      const double az = web->GetFloat(3, 0) * kDegreesToRadians;
      // Starts as the identity because rotateEulerXYZ multiplies onto what m holds. A web rotation
      // of 0, 0, 0 still turns the light 90 degrees about x.
      double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      rotateEulerXYZ(m, &ax, &ay, &az);
      // The whole path in UTF-8, not the host's narrow code page.
      const std::string path = orv::wideToUtf8(file.data());
      writePointLight(api, name, materialName.c_str(), {"orv_ies_light", true, path.c_str(), 0, 0, {}}, m,
                      ObjectOffset(node, t));
    } else {
      // Power is a whole number: an intensity of 1500.7 is written as 1500, and one of 0.8 as 0.
      writePointLight(api, name, materialName.c_str(),
                      {"orv_point_light", false, nullptr, 1, truncatedPower(queryIntensity(photometric, 0)),
                       kelvinToRGB(photometric, t)},
                      nullptr, ObjectOffset(node, t));
    }
    return;
  }

  // A sky light writes no object; it only sets environmentMap. Of several with an image, the last
  // one converted wins.
  if (options->exportSkyLights && object->CanConvertToType(SKY_LIGHT_CLASS_ID)) {
    findEnvironmentImage(object, t, environmentMap);
    return;
  }

  if (light && object->CanConvertToType(OMNI_LIGHT_CLASS_ID) && light->Type() == OMNI_LIGHT) {
    // The host's light colour is already in 0 to 1, the range the shader takes.
    const Point3 c = light->GetRGBColor(0, Interval(0, 0));
    // The colour goes to the shader as it is, so it is tested here; a power that is not finite is
    // already handled by truncatedPower.
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) {
      frontEnd->error("Light left out: its colour is not finite");
      return;
    }
    writePointLight(api, name, materialName.c_str(),
                    {"orv_point_light", false, nullptr, 0, truncatedPower(light->GetIntensity(t, Interval(0, 0))),
                     {c.x, c.y, c.z}},
                    nullptr, ObjectOffset(node, t));
  }
}
