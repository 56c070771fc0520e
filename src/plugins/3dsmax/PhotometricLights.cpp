// Photometric area lights as emissive meshes, and the colour of a colour temperature.
#include "LightConversion.h"

#include "LightGeometry.h"
#include "Material.h"
#include "MaxToVXP.h"
#include "ObjectOffset.h"
#include "orvSceneapi_oo.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The distribution code for which the polygon light multiplies its intensity by 4; other codes
// leave the intensity as it is.
constexpr int kDiffuseDistribution = 2;

// CIE 1931 2-degree observer, 380 to 770 nm in steps of 10 nm.
constexpr float kObserver[40][3] = {
    {0.0014f, 0.0000f, 0.0065f}, {0.0042f, 0.0001f, 0.0201f}, {0.0143f, 0.0004f, 0.0679f},
    {0.0435f, 0.0012f, 0.2074f}, {0.1344f, 0.0040f, 0.6456f}, {0.2839f, 0.0116f, 1.3856f},
    {0.3483f, 0.0230f, 1.7471f}, {0.3362f, 0.0380f, 1.7721f}, {0.2908f, 0.0600f, 1.6692f},
    {0.1954f, 0.0910f, 1.2876f}, {0.0956f, 0.1390f, 0.8130f}, {0.0320f, 0.2080f, 0.4652f},
    {0.0049f, 0.3230f, 0.2720f}, {0.0093f, 0.5030f, 0.1582f}, {0.0633f, 0.7100f, 0.0782f},
    {0.1655f, 0.8620f, 0.0422f}, {0.2904f, 0.9540f, 0.0203f}, {0.4334f, 0.9950f, 0.0087f},
    {0.5945f, 0.9950f, 0.0039f}, {0.7621f, 0.9520f, 0.0021f}, {0.9163f, 0.8700f, 0.0017f},
    {1.0263f, 0.7570f, 0.0011f}, {1.0622f, 0.6310f, 0.0008f}, {1.0026f, 0.5030f, 0.0003f},
    {0.8544f, 0.3810f, 0.0002f}, {0.6424f, 0.2650f, 0.0000f}, {0.4479f, 0.1750f, 0.0000f},
    {0.2835f, 0.1070f, 0.0000f}, {0.1649f, 0.0610f, 0.0000f}, {0.0874f, 0.0320f, 0.0000f},
    {0.0468f, 0.0170f, 0.0000f}, {0.0227f, 0.0082f, 0.0000f}, {0.0114f, 0.0041f, 0.0000f},
    {0.0058f, 0.0021f, 0.0000f}, {0.0029f, 0.0010f, 0.0000f}, {0.0014f, 0.0005f, 0.0000f},
    {0.0007f, 0.0002f, 0.0000f}, {0.0003f, 0.0001f, 0.0000f}, {0.0002f, 0.0001f, 0.0000f},
    {0.0001f, 0.0000f, 0.0000f},
};

// Above this the chromaticity no longer changes visibly and Planck's formula loses
// its precision in double arithmetic.
constexpr float kHottest = 1.0e6f;

// Encodes one linear channel for sRGB, so 0.5 comes out near 0.735. Only the upper end is clamped
// here: callers pass the value through intoGamut first, which removes negatives.
float sRGBTransfer(float c) {
  c = c > 0.0031308f ? 1.055f * std::pow(c, 0.41666666f) - 0.055f : 12.92f * c;
  return c > 1.0f ? 1.0f : c;
}

// Below about 1900 K the black body lies outside the sRGB gamut and blue comes out
// negative: a negative emission. Such channels are clamped to 0 in linear light; the
// largest channel is positive, so it and the colour's brightness stay as they were.
float intoGamut(float c) { return c < 0.0f ? 0.0f : c; }

// A power beyond the float range saturates instead of becoming infinite, just inside
// the range: the scene format writes the largest float itself as -1.
float boundedPower(float v) {
  // nextafter towards 0 gives the float just below the largest one, so a saturated power never
  // equals the value the format reserves.
  const float largest = std::nextafter(std::numeric_limits<float>::max(), 0.0f);
  // NaN fails both comparisons and would be returned unchanged, which is why writeAreaLight
  // rejects it before calling this.
  return v > largest ? largest : v < -largest ? -largest : v;
}

// An empty list counts as finite, so a light without shape points still goes on to the mesh step,
// with no vertices.
bool finitePoints(const std::vector<Point3>& points) {
  for (const Point3& p : points)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

// Asks the host twice: the call with a null buffer yields the point count, the second fills a
// buffer of that size. A count of zero or less gives an empty list and no second call.
std::vector<Point3> emitterShape(LightscapeLight* light) {
  const int n = light->GetShape(nullptr, 0);
  std::vector<Point3> points(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (!points.empty()) light->GetShape(points.data(), n);
  return points;
}

// The emissive mesh's colour and power, then the object itself.
// The emissive mesh is drawn through the node's object offset, as meshes are.
void writeAreaLight(const std::shared_ptr<orv::TriangleObject>& obj, LightObject* light, INode* node,
                    orv::orvSceneapi_oo* frontEnd, TimeValue t, const char* materialName, float power) {
  // Must come before boundedPower, which stops infinities but lets NaN through. Nothing of the
  // light has been written yet, so returning here leaves no partial object in the scene.
  if (std::isnan(power)) {
    frontEnd->error("Light left out: its intensity is not a number");
    return;
  }
  auto mat = std::make_shared<orv::AreaLightMaterial>(materialName);
  const std::array<float, 3> color = kelvinToRGB(light, t);
  mat->setColor(color[0], color[1], color[2]);
  mat->setPower(boundedPower(power));
  obj->setMaterial(mat);
  // Changes the finished mesh in place, so it has to run after the last vertex and triangle are
  // added and before the write.
  ObjectOffset(node, t).apply(*obj);
  obj->write(*frontEnd);
}

// Null for a light of another class; the three conversions then return without writing anything or
// reporting an error.
LightscapeLight* photometric(LightObject* light) { return dynamic_cast<LightscapeLight*>(light); }

}  // namespace

// Sums Planck's law, weighted by the observer curves, over the 40 table wavelengths and scales the
// sums to add up to 1. The 10 nm step width is left out because it cancels in that division. The
// temperature must be above 0; one so low that every term vanishes returns three zeros, which
// kelvinToRGB tests for.
std::array<float, 3> blackbodyChromaticity(float temperature) {
  float x = 0, y = 0, z = 0;
  for (int i = 0; i < 40; ++i) {
    // Wavelength in metres: row 0 is 380 nm, or 3.8e-7. The row index and the table's wavelength
    // step must stay in agreement.
    const float lambda = static_cast<float>(380 + 10 * i) * 1e-9f;
    const float lambdaT = lambda * temperature;
    // For very low temperatures the exponential overflows to infinity and the term becomes 0, not
    // an error.
    const float m = static_cast<float>(std::pow(static_cast<double>(lambda), -5.0) * 3.741832e-16 /
                                       (std::exp(0.01438786 / lambdaT) - 1.0));
    x += m * kObserver[i][0];
    y += m * kObserver[i][1];
    z += m * kObserver[i][2];
  }
  const float s = x + y + z;
  if (s > 0) {
    const float inv = 1.0f / s;
    x *= inv;
    y *= inv;
    z *= inv;
  }
  return {x, y, z};
}

// Turns the lamp's colour temperature into encoded sRGB at a fixed luminance, so brightness
// travels separately as the material's power. A light that is not photometric counts as 6500 K; a
// temperature that gives no usable colour yields white.
std::array<float, 3> kelvinToRGB(LightObject* light, TimeValue t) {
  LightscapeLight* lamp = photometric(light);
  float temperature = lamp ? lamp->GetKelvin(t, Interval(0, 0)) : 6500.0f;
  // Written as a negated comparison so that NaN also ends here.
  if (!(temperature > 0)) return {1.0f, 1.0f, 1.0f};
  if (temperature > kHottest) temperature = kHottest;
  const std::array<float, 3> xyz = blackbodyChromaticity(temperature);
  const float x = xyz[0], y = xyz[1];
  // Too cold to emit within the visible range: no chromaticity.
  if (!(y > 0)) return {1.0f, 1.0f, 1.0f};
  // Chromaticity to XYZ with Y held at 0.5. For x = y = 1/3 both X and Z are 0.5, and red below
  // becomes 1.620 - 0.769 - 0.249 = 0.602.
  const float X = x * 50.0f / y / 100.0f;
  const float Z = (1.0f - x - y) * 50.0f / y / 100.0f;
  // The constant term in each row is the matrix's Y coefficient already multiplied by Y = 0.5;
  // changing the luminance above means changing these three constants too.
  const float r = 3.240479f * X - 0.768575f - 0.498535f * Z;
  const float g = 0.937996f - 0.969256f * X + 0.041556f * Z;
  const float b = 0.055648f * X - 0.1020215f + 1.057311f * Z;
  return {sRGBTransfer(intoGamut(r)), sRGBTransfer(intoGamut(g)), sRGBTransfer(intoGamut(b))};
}

// Multiplies m in place, on the right, by rotations about X, then Y, then Z, with angles in
// radians. For row vectors the existing transform therefore acts first, and a translation in the
// last row is rotated as well.
void rotateEulerXYZ(double m[16], const double* ax, const double* ay, const double* az) {
  auto multiply = [m](const double r[16]) {
    // Collected separately because every sum still reads the old elements of m.
    double product[16];
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += m[row * 4 + k] * r[k * 4 + col];
        product[row * 4 + col] = sum;
      }
    for (int i = 0; i < 16; ++i) m[i] = product[i];
  };
  const double cx = std::cos(*ax), sx = std::sin(*ax);
  const double cy = std::cos(*ay), sy = std::sin(*ay);
  const double cz = std::cos(*az), sz = std::sin(*az);
  const double rx[16] = {1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1};
  const double ry[16] = {cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1};
  const double rz[16] = {cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  multiply(rx);
  multiply(ry);
  multiply(rz);
}

void LightConverter::convertPhotometricPolygonLight(LightObject* light, INode* node, orv::orvSceneapi_oo* frontEnd,
                                                    TimeValue t, std::string name, const char* materialName) {
  LightscapeLight* lamp = photometric(light);
  if (!lamp) return;
  const std::vector<Point3> points = emitterShape(lamp);
  if (!finitePoints(points)) {
    frontEnd->error("Light left out: its shape is not finite");
    return;
  }
  auto obj = std::make_shared<orv::TriangleObject>(name);
  for (const Point3& p : points) obj->addVertex(p.x, p.y, p.z);
  // A triangle is taken as it is; a quad is split along the diagonal from point 0 to point 2.
  if (points.size() == 3) obj->addTriangle(0, 1, 2);
  if (points.size() == 4) {
    obj->addTriangle(0, 1, 2);
    obj->addTriangle(0, 2, 3);
  }
  const float factor = lamp->GetDistribution() == kDiffuseDistribution ? 4.0f : 1.0f;
  // The product may overflow to infinity here; writeAreaLight brings it back into range.
  writeAreaLight(obj, light, node, frontEnd, t, materialName, queryIntensity(light, 0) * factor);
}

// Treats the first half of the shape's points as one outline and the second half as its
// counterpart, then closes both with fans and joins them with a wall. With 8 points, h is 4 and
// point i pairs with point i + 4.
void LightConverter::convertPhotometricRingLight(LightObject* light, INode* node, orv::orvSceneapi_oo* frontEnd, TimeValue t,
                                                 std::string name, const char* materialName) {
  LightscapeLight* lamp = photometric(light);
  if (!lamp) return;
  const std::vector<Point3> points = emitterShape(lamp);
  if (!finitePoints(points)) {
    frontEnd->error("Light left out: its shape is not finite");
    return;
  }
  auto obj = std::make_shared<orv::TriangleObject>(name);
  for (const Point3& p : points) obj->addVertex(p.x, p.y, p.z);
  const auto n = static_cast<std::uint32_t>(points.size());
  const std::uint32_t h = n / 2;
  // Fewer than two points make no ring: the closing pair would name point -1.
  if (h >= 1) {
    // Both outlines are filled as fans, from points 0 and h, with opposite vertex order so that
    // they face opposite ways. For 8 points: (0,1,2), (0,2,3), then (4,6,5), (4,7,6).
    for (std::uint32_t c = 1; c + 1 < h; ++c) obj->addTriangle(0, c, c + 1);
    for (std::uint32_t k = h + 1; k + 1 < 2 * h; ++k) obj->addTriangle(h, k + 1, k);
    // Two triangles per wall segment between neighbouring pairs; i = 0 of 8 points gives (0,4,5)
    // and (5,1,0).
    for (std::uint32_t i = 0; i + 1 < h; ++i) {
      obj->addTriangle(i, i + h, i + h + 1);
      obj->addTriangle(i + h + 1, i + 1, i);
    }
    // The last wall segment wraps from the end of each outline to its start, which the loop's i +
    // 1 cannot reach: (3,4,0) and (4,3,7) for 8 points.
    obj->addTriangle(h - 1, h, 0);
    obj->addTriangle(h, h - 1, n - 1);
  }
  writeAreaLight(obj, light, node, frontEnd, t, materialName, queryIntensity(light, 0));
}

// Builds a grid of 30 by 30 vertices around the Y axis, sized by the lamp's radius. It supplies
// its own normals, unlike the polygon and ring conversions.
void LightConverter::convertPhotometricSphereLight(LightObject* light, INode* node, orv::orvSceneapi_oo* frontEnd,
                                                   TimeValue t, std::string name, const char* materialName) {
  LightscapeLight* lamp = photometric(light);
  if (!lamp) return;
  const float r = lamp->GetRadius(0, Interval(0, 0));
  if (!std::isfinite(r)) {
    frontEnd->error("Light left out: its radius is not finite");
    return;
  }
  auto obj = std::make_shared<orv::TriangleObject>(name);
  // This is 1/29, so index 29 lands on the full angle. The last column therefore repeats the first
  // and closes the seam without wrapping indices, and the first and last rows each collapse onto a
  // pole.
  const double s = 0.03448275849223137;
  for (int i = 0; i < 30; ++i) {
    const double theta = i * kPi * s;
    // Equals minus the cosine of theta: the height runs from -1 in row 0 to 1 in row 29.
    const float a = static_cast<float>(std::sin(theta - kPi / 2));
    const double b = std::sin(theta);
    for (int j = 0; j < 30; ++j) {
      const double phi = j * 2 * kPi * s;
      const float x = static_cast<float>(std::cos(phi) * b);
      const float z = static_cast<float>(std::sin(phi) * b);
      obj->addVertex(x * r, a * r, z * r);
      // The unit direction before scaling, so the normal keeps its length whatever the radius.
      obj->addNormal(x, a, z);
    }
  }
  for (std::uint32_t i = 0; i < 29; ++i)
    for (std::uint32_t j = 0; j < 29; ++j) {
      // Lower corner of a grid cell; the next row starts 30 further on. Cell i = 1, j = 2 has q =
      // 32 and gives (32,33,63) and (32,63,62). Both loops stop at 28 so that q + 31 stays within
      // the 900 vertices.
      const std::uint32_t q = 30 * i + j;
      obj->addTriangle(q, q + 1, q + 31);
      obj->addTriangle(q, q + 31, q + 30);
    }
  writeAreaLight(obj, light, node, frontEnd, t, materialName, queryIntensity(light, 0));
}
