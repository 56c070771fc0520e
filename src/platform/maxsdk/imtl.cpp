/*
 * Keeps the values and map slots of materials and turns texture maps into pixels. Materials are
 * plain storage: slot access checks the index, so a bad one reads as null, off or an empty name,
 * and writes to it are dropped. Rendering runs from Texmap::RenderBitmap, which asks colorAt for
 * one colour per pixel; bitmap textures answer from a lazily loaded bitmap, procedural ones from a
 * formula. Both pass coordinates through GetUVTransform first.
 */
#include "imtl.h"

#include "bitmap.h"
#include "scene.h"

#include <algorithm>
#include <cmath>

MSTR ISubMap::GetSubTexmapSlotName(int i, bool localized) {
  // Only the localized branch goes through the current scene; the plain name needs none.
  MSTR name = slotName(i);
  return localized ? MSTR(standin::Scene::current()->localize(name.str())) : name;
}

MSTR MtlBase::GetName(bool) const { return name_; }

StdMat::StdMat() = default;

// Values are not animated: the getters and setters ignore the time they are given.
Color StdMat::GetAmbient(TimeValue) { return ambient_; }
Color StdMat::GetDiffuse(TimeValue) { return diffuse_; }
Color StdMat::GetSpecular(TimeValue) { return specular_; }
float StdMat::GetShininess(TimeValue) { return shininess_; }
float StdMat::GetShinStr(TimeValue) { return shinStr_; }
float StdMat::GetOpacity(TimeValue) { return opacity_; }
void StdMat::SetAmbient(const Color& c, TimeValue) { ambient_ = c; }
void StdMat::SetDiffuse(const Color& c, TimeValue) { diffuse_ = c; }
void StdMat::SetSpecular(const Color& c, TimeValue) { specular_ = c; }
void StdMat::SetShininess(float v, TimeValue) { shininess_ = v; }
void StdMat::SetShinStr(float v, TimeValue) { shinStr_ = v; }
void StdMat::SetOpacity(float v, TimeValue) { opacity_ = v; }

BOOL StdMat::MapEnabled(int i) { return i >= 0 && i < STD_NUM_MAPS && enabled_[i] ? TRUE : FALSE; }

void StdMat::EnableMap(int i, BOOL onoff) {
  if (i >= 0 && i < STD_NUM_MAPS) enabled_[i] = onoff != 0;
}

Texmap* StdMat::GetSubTexmap(int i) { return i >= 0 && i < STD_NUM_MAPS ? maps_[i] : nullptr; }

// Leaves the slot's on/off state alone; EnableMap changes that separately.
void StdMat::SetSubTexmap(int i, Texmap* m) {
  if (i >= 0 && i < STD_NUM_MAPS) maps_[i] = m;
}

MSTR StdMat::slotName(int i) {
  // The position in this list is the slot index. If STD_NUM_MAPS grew without a name added here,
  // the new entry would be a null pointer.
  static const MCHAR* const names[STD_NUM_MAPS] = {
      L"Ambient Color", L"Diffuse Color", L"Specular Color", L"Glossiness",
      L"Specular Level", L"Self-Illumination", L"Opacity", L"Filter Color",
      L"Bump", L"Reflection", L"Refraction", L"Displacement"};
  return i >= 0 && i < STD_NUM_MAPS ? MSTR(names[i]) : MSTR();
}

Mtl* MultiMtl::GetSubMtl(int i) {
  return i >= 0 && i < NumSubMtls() ? subs_[static_cast<std::size_t>(i)] : nullptr;
}

void MultiMtl::SetSubMtl(int i, Mtl* m) {
  if (i >= 0 && i < NumSubMtls()) subs_[static_cast<std::size_t>(i)] = m;
}

// A negative count acts as zero. Growing adds null entries, and shrinking forgets the pointers
// past the new end.
void MultiMtl::SetNumSubMtls(int n) { subs_.resize(n > 0 ? static_cast<std::size_t>(n) : 0, nullptr); }

namespace standin {

Mtl* GenericMtl::GetSubMtl(int i) {
  return i >= 0 && i < NumSubMtls() ? subs_[static_cast<std::size_t>(i)] : nullptr;
}

void GenericMtl::SetSubMtl(int i, Mtl* m) {
  if (i >= 0 && i < NumSubMtls()) subs_[static_cast<std::size_t>(i)] = m;
}

void GenericMtl::setNumSubMtls(int n) { subs_.resize(n > 0 ? static_cast<std::size_t>(n) : 0, nullptr); }

Texmap* GenericMtl::GetSubTexmap(int i) {
  return i >= 0 && i < NumSubTexmaps() ? slots_[static_cast<std::size_t>(i)].map : nullptr;
}

void GenericMtl::SetSubTexmap(int i, Texmap* m) {
  if (i >= 0 && i < NumSubTexmaps()) slots_[static_cast<std::size_t>(i)].map = m;
}

int GenericMtl::SubTexmapOn(int i) {
  return i >= 0 && i < NumSubTexmaps() && slots_[static_cast<std::size_t>(i)].on ? 1 : 0;
}

// The returned index is the new slot's, valid for the other slot calls.
int GenericMtl::addSlot(const MCHAR* name, Texmap* map, bool on) {
  slots_.push_back({name ? name : L"", map, on});
  return NumSubTexmaps() - 1;
}

void GenericMtl::setSlotOn(int i, bool on) {
  if (i >= 0 && i < NumSubTexmaps()) slots_[static_cast<std::size_t>(i)].on = on;
}

MSTR GenericMtl::slotName(int i) {
  return i >= 0 && i < NumSubTexmaps() ? MSTR(slots_[static_cast<std::size_t>(i)].name) : MSTR();
}

}  // namespace standin

namespace {
// Clamping first keeps the product within 16 bits, so bright values saturate instead of wrapping;
// 0.5 becomes 32767.5 and rounds to 32768.
WORD channel16(float v) { return static_cast<WORD>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }
}  // namespace

void Texmap::RenderBitmap(TimeValue t, Bitmap* bm, float, BOOL) {
  if (!bm || !bm->Storage()) return;
  int w = bm->Width(), h = bm->Height();
  std::vector<BMM_Color_64> row(static_cast<std::size_t>(w > 0 ? w : 0));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Samples at pixel centres, with v running upwards while rows run downwards: in a 4 by 2
      // bitmap, pixel (0, 0) gives u 0.125 and v 0.75.
      float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
      float v = 1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
      AColor c = colorAt(u, v, t);
      row[static_cast<std::size_t>(x)] = {channel16(c.r), channel16(c.g), channel16(c.b), channel16(c.a)};
    }
    bm->PutPixels(0, y, w, row.data());
  }
}

BitmapTex::~BitmapTex() { delete bitmap_; }

void BitmapTex::SetMapName(const MCHAR* name) {
  mapName_ = name ? name : L"";
  ReloadBitmapAndUpdate();
}

// Loads nothing itself; clearing the flag makes the next GetBitmap load again. Pointers that
// GetBitmap returned earlier are invalid afterwards.
void BitmapTex::ReloadBitmapAndUpdate() {
  delete bitmap_;
  bitmap_ = nullptr;
  tried_ = false;
}

Bitmap* BitmapTex::GetBitmap(TimeValue) {
  if (tried_) return bitmap_;
  // Set before loading, so that a failed load is remembered too and not repeated for each pixel.
  tried_ = true;
  if (!loadable_ || mapName_.empty()) return nullptr;
  BitmapInfo bi(mapName_.c_str());
  Bitmap* loaded = TheManager->Load(&bi);
  // Swapped only after a successful load, so a file that fails to load still gives null.
  if (loaded && withoutStorage_) {
    delete loaded;
    loaded = new Bitmap(bi, false);
  }
  bitmap_ = loaded;
  return bitmap_;
}

AColor BitmapTex::colorAt(float u, float v, TimeValue t) {
  Bitmap* bm = GetBitmap(t);
  if (!bm || bm->Width() <= 0 || bm->Height() <= 0) return AColor(0.5f, 0.5f, 0.5f, 1.0f);
  Point3 p = Point3(u, v, 0.0f) * [this] { Matrix3 m; GetUVTransform(m); return m; }();
  // Dropping the whole part repeats the image: 1.25 and -0.75 both give 0.25, which is column 2 of
  // 8.
  float fu = p.x - std::floor(p.x), fv = p.y - std::floor(p.y);
  int x = std::min(bm->Width() - 1, static_cast<int>(fu * static_cast<float>(bm->Width())));
  // The flip turns fv 0 into the full height, one row too far, hence the limit to the last row.
  int y = std::min(bm->Height() - 1, static_cast<int>((1.0f - fv) * static_cast<float>(bm->Height())));
  BMM_Color_64 c;
  if (!bm->GetPixels(x, y, 1, &c)) return AColor(0.5f, 0.5f, 0.5f, 1.0f);
  return AColor(c.r / 65535.0f, c.g / 65535.0f, c.b / 65535.0f, c.a / 65535.0f);
}

namespace standin {

namespace {
// The parity of the tile a coordinate falls in, in floating point: coordinates of any
// size, or infinite ones (no tile: even), never overflow an integer.
bool oddTile(float coordinate) {
  // fmod keeps the sign, so tile -3 leaves -1 and both signs count as odd. An infinite coordinate
  // leaves NaN, which equals neither.
  const double rest = std::fmod(std::floor(static_cast<double>(coordinate)), 2.0);
  return rest == 1.0 || rest == -1.0;
}
}  // namespace

ProceduralTexmap::ProceduralTexmap(Kind kind, const Color& a, const Color& b, float tiles)
    : kind_(kind), a_(a), b_(b), tiles_(tiles) {}

Class_ID ProceduralTexmap::ClassID() {
  switch (kind_) {
    case Checker: return CHECKER_CLASS_ID;
    case Gradient: return GRADIENT_CLASS_ID;
    case Solid: break;
  }
  // A class of the stand-in's own: a plain colour map.
  return Class_ID(0x5354494E, 1);
}

AColor ProceduralTexmap::colorAt(float u, float v, TimeValue) {
  Matrix3 m;
  GetUVTransform(m);
  Point3 p = Point3(u, v, 0.0f) * m;
  switch (kind_) {
    case Solid: return AColor(a_);
    // Tiles of unlike parity get b_: with 4 tiles, (0.3, 0.1) falls in tiles 1 and 0, so b_.
    case Checker: return AColor(oddTile(p.x * tiles_) != oddTile(p.y * tiles_) ? b_ : a_);
    case Gradient: {
      // Clamped, not repeated: below 0 stays a_, above 1 stays b_, and 0.25 is a quarter of the
      // way to b_.
      float f = std::clamp(p.y, 0.0f, 1.0f);
      return AColor(a_ + (b_ - a_) * f);
    }
  }
  return AColor(a_);
}

void ProceduralTexmap::RenderBitmap(TimeValue t, Bitmap* bm, float scale3D, BOOL filter) {
  // Counts each call, even one the base returns from early for want of a bitmap or storage.
  ++renders_;
  Texmap::RenderBitmap(t, bm, scale3D, filter);
}

}  // namespace standin
