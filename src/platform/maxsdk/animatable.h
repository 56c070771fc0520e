// The host's object roots (Animatable, ReferenceMaker, ReferenceTarget), anim
// handles, parameter blocks and custom attributes.
#pragma once

#include "geom.h"
#include "strclass.h"

#include <memory>
#include <string>
#include <vector>

class IParamBlock2;
class ICustAttribContainer;
class Texmap;
class Mtl;
class INode;

namespace standin {
class Scene;
}

class Animatable {
public:
  Animatable() = default;
  Animatable(const Animatable&) = delete;
  Animatable& operator=(const Animatable&) = delete;
  virtual ~Animatable();

  virtual SClass_ID SuperClassID() { return 0; }
  virtual Class_ID ClassID() { return Class_ID(0, 0); }
  virtual void GetClassName(MSTR& s, bool localized = true) const;
  // The host's class test: this object's class, or one it derives from.
  virtual int IsSubClassOf(Class_ID classID) { return classID == ClassID(); }

  virtual int NumParamBlocks() { return 0; }
  virtual IParamBlock2* GetParamBlock(int) { return nullptr; }
  virtual IParamBlock2* GetParamBlockByID(short) { return nullptr; }

  virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }
  virtual void* GetInterface(ULONG) { return nullptr; }

  // Custom attributes; the container exists once allocated.
  ICustAttribContainer* GetCustAttribContainer() { return custAttribs_.get(); }
  void AllocCustAttribContainer();
  void DeleteCustAttribContainer();

  // Handles stay unique for the process; a handle of a deleted object resolves to null.
  static AnimHandle GetHandleByAnim(Animatable* anim);
  static Animatable* GetAnimByHandle(AnimHandle handle);

  virtual void DeleteThis() { delete this; }

private:
  std::unique_ptr<ICustAttribContainer> custAttribs_;
  AnimHandle handle_ = 0;
};

class ReferenceTarget;

class ReferenceMaker : public Animatable {
public:
  ReferenceMaker() = default;
  ~ReferenceMaker() override;

  virtual int NumRefs() { return static_cast<int>(refs_.size()); }
  virtual ReferenceTarget* GetReference(int i);
  virtual void SetReference(int i, ReferenceTarget* target);

  int NumParamBlocks() override { return static_cast<int>(blocks_.size()); }
  IParamBlock2* GetParamBlock(int i) override;
  IParamBlock2* GetParamBlockByID(short id) override;

  // Deletes a temporary object that a conversion made. Objects that a scene
  // owns are not deleted (the host would keep a referenced object alive); the
  // scene counts such calls so tests can see them.
  RefResult DeleteMe();

  // Stand-in: scene building.
  // Creates (or replaces) the parameter block at index i; it also becomes a reference.
  IParamBlock2* addParamBlock(int i, short blockId = -1);
  void setOwner(standin::Scene* scene) { owner_ = scene; }
  standin::Scene* owner() const { return owner_; }
  // Marks an object that a conversion handed out: it counts as live until deleted.
  void markTemporary();
  bool isTemporary() const { return temporary_; }
  // Objects kept by another object (evaluation caches): DeleteMe leaves them alone.
  void pin() { pinned_ = true; }

private:
  std::vector<ReferenceTarget*> refs_;
  std::vector<std::unique_ptr<IParamBlock2>> blocks_;
  standin::Scene* owner_ = nullptr;
  bool temporary_ = false;
  bool pinned_ = false;
};

class ReferenceTarget : public ReferenceMaker {};

namespace standin {
// Number of temporary objects handed out by conversions and not yet deleted.
int liveTemporaryObjects();
}  // namespace standin

typedef short ParamID;
typedef short BlockID;

enum ParamType2 {
  TYPE_FLOAT = 0,
  TYPE_INT = 1,
  TYPE_RGBA = 2,
  TYPE_POINT3 = 3,
  TYPE_BOOL = 4,
  TYPE_ANGLE = 5,
  TYPE_PCNT_FRAC = 6,
  TYPE_WORLD = 7,
  TYPE_STRING = 8,
  TYPE_FILENAME = 9,
  TYPE_HSV = 10,
  TYPE_COLOR_CHANNEL = 11,
  TYPE_TIMEVALUE = 12,
  TYPE_RADIOBTN_INDEX = 13,
  TYPE_MTL = 14,
  TYPE_TEXMAP = 15,
  TYPE_BITMAP = 16,
  TYPE_INODE = 17,
  TYPE_REFTARG = 18,
  TYPE_INDEX = 19,
  TYPE_MATRIX3 = 20,
  TYPE_PBLOCK2 = 21,
  TYPE_POINT4 = 22,
  TYPE_FRGBA = 23,
  TYPE_UNSPECIFIED = 0x7FFF,
};

// A parameter's definition: its id, internal (script) name and type.
struct ParamDef {
  ParamID ID = -1;
  const MCHAR* int_name = L"";
  ParamType2 type = TYPE_UNSPECIFIED;
  int flags = 0;
};

class IParamBlock2 : public ReferenceTarget {
public:
  explicit IParamBlock2(BlockID id = -1);
  ~IParamBlock2() override;

  SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }

  BlockID ID() const { return id_; }
  int NumParams() const { return static_cast<int>(params_.size()); }
  ParamID IndexToId(int i) const;
  int IdToIndex(ParamID id) const;
  // Unknown ids answer a definition with an empty name and TYPE_UNSPECIFIED.
  ParamDef& GetParamDef(ParamID id);
  ParamType2 GetParameterType(ParamID id) const;
  MSTR GetLocalName(ParamID id, int tabIndex = -1, bool localized = true) const;

  Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  AColor GetAColor(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  Mtl* GetMtl(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0) const;
  // Null for an unknown id or a parameter without text.
  const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0) const;

  BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0) const;
  BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0) const;
  BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0) const;
  BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0) const;
  BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tabIndex = 0) const;
  BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex = 0) const;

  BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, Texmap* v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, Mtl* v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0);
  BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0);

  // Stand-in: defines a parameter (or redefines one of the same id).
  // The local name defaults to the internal name.
  ParamDef& define(ParamID id, const MCHAR* intName, ParamType2 type, const MCHAR* localName = nullptr);
  // Shorthands that define and set in one call.
  IParamBlock2& addFloat(ParamID id, const MCHAR* intName, float v);
  IParamBlock2& addInt(ParamID id, const MCHAR* intName, int v);
  IParamBlock2& addBool(ParamID id, const MCHAR* intName, bool v);
  IParamBlock2& addColor(ParamID id, const MCHAR* intName, const Color& v);
  IParamBlock2& addTexmap(ParamID id, const MCHAR* intName, Texmap* v);
  IParamBlock2& addString(ParamID id, const MCHAR* intName, const MCHAR* v);

private:
  struct Param;
  Param* find(ParamID id) const;
  template <class T>
  static T pointerValue(const Param* p);
  BlockID id_;
  std::vector<std::unique_ptr<Param>> params_;
};

// One custom attribute: a named set of parameter blocks carried by an object.
class CustAttrib : public ReferenceTarget {
public:
  explicit CustAttrib(const MCHAR* name) : name_(name ? name : L"") {}
  SClass_ID SuperClassID() override { return CUST_ATTRIB_CLASS_ID; }
  // The localised name passes through the host's language table.
  virtual const MCHAR* GetName(bool localized = true);

private:
  std::wstring name_;
  std::wstring localizedName_;
};

class ICustAttribContainer : public ReferenceTarget {
public:
  ~ICustAttribContainer() override;
  int GetNumCustAttribs() const { return static_cast<int>(attribs_.size()); }
  CustAttrib* GetCustAttrib(int i) const;
  // The container owns what it is given.
  void AppendCustAttrib(CustAttrib* attrib);
  void RemoveCustAttrib(int i);

private:
  std::vector<CustAttrib*> attribs_;
};
