// Materials and texture maps: sub-materials, the standard material with its
// map slots, bitmap textures, procedural maps, and any other material class
// described by its parameter blocks and sub-map slots.
#pragma once

#include "animatable.h"

#include <string>
#include <vector>

class Bitmap;

// Sub-map slots of a material or map.
class ISubMap {
public:
  virtual ~ISubMap() = default;
  virtual int NumSubTexmaps() { return 0; }
  // Null outside the slots.
  virtual Texmap* GetSubTexmap(int) { return nullptr; }
  virtual void SetSubTexmap(int, Texmap*) {}
  virtual int SubTexmapOn(int i) { return GetSubTexmap(i) != nullptr ? 1 : 0; }
  // Empty outside the slots; the localised name passes through the host's language table.
  virtual MSTR GetSubTexmapSlotName(int i, bool localized = true);

protected:
  virtual MSTR slotName(int) { return MSTR(); }
};

class MtlBase : public ReferenceTarget, public ISubMap {
public:
  virtual MSTR GetName(bool localized = true) const;
  virtual void SetName(const MSTR& name) { name_ = name; }
  const MCHAR* GetFullName() const { return name_.data(); }

private:
  MSTR name_;
};

class Mtl : public MtlBase {
public:
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  virtual int NumSubMtls() { return 0; }
  // Null outside 0..NumSubMtls()-1 and for empty slots.
  virtual Mtl* GetSubMtl(int) { return nullptr; }
  virtual void SetSubMtl(int, Mtl*) {}
  virtual MSTR GetSubMtlSlotName(int, bool = true) { return MSTR(); }

  // The material's colours as the renderer would see them at the current time.
  Color GetAmbient(int mtlNum = 0, BOOL backFace = FALSE) { return ambientColor(mtlNum, backFace); }
  Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) { return diffuseColor(mtlNum, backFace); }
  Color GetSpecular(int mtlNum = 0, BOOL backFace = FALSE) { return specularColor(mtlNum, backFace); }
  // Glossiness, 0..1.
  float GetShininess(int mtlNum = 0, BOOL backFace = FALSE) { return shininess(mtlNum, backFace); }
  float GetShinStr(int mtlNum = 0, BOOL backFace = FALSE) { return shinStr(mtlNum, backFace); }
  float GetXParency(int mtlNum = 0, BOOL backFace = FALSE) { return xparency(mtlNum, backFace); }

protected:
  virtual Color ambientColor(int, BOOL) { return Color(0.0f, 0.0f, 0.0f); }
  virtual Color diffuseColor(int, BOOL) { return Color(0.5f, 0.5f, 0.5f); }
  virtual Color specularColor(int, BOOL) { return Color(0.9f, 0.9f, 0.9f); }
  virtual float shininess(int, BOOL) { return 0.1f; }
  virtual float shinStr(int, BOOL) { return 0.0f; }
  virtual float xparency(int, BOOL) { return 0.0f; }
};

// Map slots of the standard material.
constexpr int ID_AM = 0;   // "Ambient Color"
constexpr int ID_DI = 1;   // "Diffuse Color"
constexpr int ID_SP = 2;   // "Specular Color"
constexpr int ID_SH = 3;   // "Glossiness"
constexpr int ID_SS = 4;   // "Specular Level"
constexpr int ID_SI = 5;   // "Self-Illumination"
constexpr int ID_OP = 6;   // "Opacity"
constexpr int ID_FI = 7;   // "Filter Color"
constexpr int ID_BU = 8;   // "Bump"
constexpr int ID_RL = 9;   // "Reflection"
constexpr int ID_RR = 10;  // "Refraction"
constexpr int ID_DP = 11;  // "Displacement"
constexpr int STD_NUM_MAPS = 12;

// The host's standard material, Class_ID(2, 0).
class StdMat : public Mtl {
public:
  StdMat();
  Class_ID ClassID() override { return DMTL_CLASS_ID; }

  virtual Color GetAmbient(TimeValue t);
  virtual Color GetDiffuse(TimeValue t);
  virtual Color GetSpecular(TimeValue t);
  virtual float GetShininess(TimeValue t);
  // Specular level.
  virtual float GetShinStr(TimeValue t);
  virtual float GetOpacity(TimeValue t);
  virtual void SetAmbient(const Color& c, TimeValue t);
  virtual void SetDiffuse(const Color& c, TimeValue t);
  virtual void SetSpecular(const Color& c, TimeValue t);
  virtual void SetShininess(float v, TimeValue t);
  virtual void SetShinStr(float v, TimeValue t);
  virtual void SetOpacity(float v, TimeValue t);
  // The map switch of a slot; false outside the slots.
  virtual BOOL MapEnabled(int i);
  virtual void EnableMap(int i, BOOL onoff);

  int NumSubTexmaps() override { return STD_NUM_MAPS; }
  Texmap* GetSubTexmap(int i) override;
  void SetSubTexmap(int i, Texmap* m) override;
  int SubTexmapOn(int i) override { return MapEnabled(i); }

protected:
  MSTR slotName(int i) override;
  Color ambientColor(int, BOOL) override { return ambient_; }
  Color diffuseColor(int, BOOL) override { return diffuse_; }
  Color specularColor(int, BOOL) override { return specular_; }
  float shininess(int, BOOL) override { return shininess_; }
  float shinStr(int, BOOL) override { return shinStr_; }
  float xparency(int, BOOL) override { return 1.0f - opacity_; }

private:
  Color ambient_ = Color(0.588f, 0.588f, 0.588f);
  Color diffuse_ = Color(0.588f, 0.588f, 0.588f);
  Color specular_ = Color(0.9f, 0.9f, 0.9f);
  float shininess_ = 0.1f;
  float shinStr_ = 0.0f;
  float opacity_ = 1.0f;
  Texmap* maps_[STD_NUM_MAPS] = {};
  bool enabled_[STD_NUM_MAPS] = {};
};

typedef StdMat StdMat2;

// Multi/sub-object material, Class_ID(0x200, 0).
class MultiMtl : public Mtl {
public:
  Class_ID ClassID() override { return MULTI_CLASS_ID; }
  int NumSubMtls() override { return static_cast<int>(subs_.size()); }
  Mtl* GetSubMtl(int i) override;
  void SetSubMtl(int i, Mtl* m) override;
  virtual void SetNumSubMtls(int n);

private:
  std::vector<Mtl*> subs_;
};

namespace standin {
// A material of any other class: its colours, parameter blocks (addParamBlock)
// and named sub-map slots.
class GenericMtl : public Mtl {
public:
  explicit GenericMtl(Class_ID cid) : classId_(cid) {}
  Class_ID ClassID() override { return classId_; }

  int NumSubMtls() override { return static_cast<int>(subs_.size()); }
  Mtl* GetSubMtl(int i) override;
  void SetSubMtl(int i, Mtl* m) override;
  void setNumSubMtls(int n);

  int NumSubTexmaps() override { return static_cast<int>(slots_.size()); }
  Texmap* GetSubTexmap(int i) override;
  void SetSubTexmap(int i, Texmap* m) override;
  int SubTexmapOn(int i) override;
  // Appends a named slot; answers its index.
  int addSlot(const MCHAR* name, Texmap* map = nullptr, bool on = true);
  void setSlotOn(int i, bool on);

  void setDiffuse(const Color& c) { diffuse_ = c; }
  void setSpecular(const Color& c) { specular_ = c; }
  void setShininess(float g) { shininess_ = g; }

protected:
  MSTR slotName(int i) override;
  Color diffuseColor(int, BOOL) override { return diffuse_; }
  Color specularColor(int, BOOL) override { return specular_; }
  float shininess(int, BOOL) override { return shininess_; }

private:
  struct Slot {
    std::wstring name;
    Texmap* map = nullptr;
    bool on = true;
  };
  Class_ID classId_;
  std::vector<Mtl*> subs_;
  std::vector<Slot> slots_;
  Color diffuse_ = Color(0.5f, 0.5f, 0.5f);
  Color specular_ = Color(0.9f, 0.9f, 0.9f);
  float shininess_ = 0.1f;
};
}  // namespace standin

class Texmap : public MtlBase {
public:
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  virtual int GetMapChannel() { return mapChannel_; }
  virtual void SetMapChannel(int ch) { mapChannel_ = ch; }
  virtual void GetUVTransform(Matrix3& uvtrans) { uvtrans = uvTransform_; }
  virtual void SetUVTransform(const Matrix3& m) { uvTransform_ = m; }
  // Renders the map over the bitmap's whole area: pixel (x, y) shows the map at
  // u = (x + 0.5) / width, v = 1 - (y + 0.5) / height.
  virtual void RenderBitmap(TimeValue t, Bitmap* bm, float scale3D = 1.0f, BOOL filter = FALSE);

  // Stand-in: the map's colour at texture coordinates (u, v).
  virtual AColor colorAt(float u, float v, TimeValue t) = 0;

private:
  int mapChannel_ = 1;
  Matrix3 uvTransform_;
};

// The host's bitmap texture, Class_ID(0x240, 0).
class BitmapTex : public Texmap {
public:
  Class_ID ClassID() override { return BMTEX_CLASS_ID; }
  virtual const MCHAR* GetMapName() { return mapName_.c_str(); }
  virtual void SetMapName(const MCHAR* name);
  // The loaded image: its file found as given or in the bitmap search folders of
  // the current scene; null when it is not found or cannot be loaded.
  virtual Bitmap* GetBitmap(TimeValue t);
  virtual void ReloadBitmapAndUpdate();

  AColor colorAt(float u, float v, TimeValue t) override;
  ~BitmapTex() override;

  // Stand-in: a map whose image never loads, or that loads without storage.
  void setLoadable(bool b) { loadable_ = b; }
  void setWithoutStorage(bool b) { withoutStorage_ = b; }

private:
  std::wstring mapName_;
  Bitmap* bitmap_ = nullptr;
  bool tried_ = false;
  bool loadable_ = true;
  bool withoutStorage_ = false;
};

namespace standin {
// Procedural maps that the plug-in bakes: a solid colour, a checker, a gradient.
class ProceduralTexmap : public Texmap {
public:
  enum Kind { Solid, Checker, Gradient };
  ProceduralTexmap(Kind kind, const Color& a, const Color& b = Color(0.0f, 0.0f, 0.0f), float tiles = 4.0f);
  Class_ID ClassID() override;
  AColor colorAt(float u, float v, TimeValue t) override;
  int renderCount() const { return renders_; }
  void RenderBitmap(TimeValue t, Bitmap* bm, float scale3D = 1.0f, BOOL filter = FALSE) override;

private:
  Kind kind_;
  Color a_, b_;
  float tiles_;
  int renders_ = 0;
};
}  // namespace standin
