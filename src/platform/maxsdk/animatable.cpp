/*
 * Gives scene objects process-wide handles, reference slots, typed parameter blocks and custom
 * attributes. A handle is made on first request and leaves the table in the object's destructor,
 * so a lookup cannot return a destroyed object. Reference slots hold plain pointers, while
 * parameter blocks and attributes are owned and die with their holder. A block keeps each
 * parameter as a definition plus a variant; define has to come before SetValue, and the getters
 * convert from whatever the variant holds or fall back to a default.
 */
#include "animatable.h"

#include "scene.h"

#include <atomic>
#include <unordered_map>
#include <variant>

namespace {

// One process-wide table, like the host's: handles are never reused.
struct HandleTable {
  std::unordered_map<AnimHandle, Animatable*> byHandle;
  // Starts at 1 because 0 means "no handle yet" in handle_ and is the answer for a null object.
  AnimHandle next = 1;
};

// Never destroyed: objects of static scenes unregister during exit.
HandleTable& handles() {
  // Built on first use, so static objects in other source files can ask for handles whatever the
  // order of initialisation.
  static HandleTable* table = new HandleTable;
  return *table;
}

// Raised by markTemporary and lowered by the ReferenceMaker destructor, so every way of deleting a
// marked object is counted.
std::atomic<int> temporaries{0};

}  // namespace

namespace standin {
int liveTemporaryObjects() { return temporaries.load(); }
}  // namespace standin

Animatable::~Animatable() {
  if (handle_ != 0) handles().byHandle.erase(handle_);
}

void Animatable::GetClassName(MSTR& s, bool) const { s = MSTR(); }

void Animatable::AllocCustAttribContainer() {
  if (!custAttribs_) custAttribs_ = std::make_unique<ICustAttribContainer>();
}

void Animatable::DeleteCustAttribContainer() { custAttribs_.reset(); }

// The first call for an object numbers and registers it; later calls return the same number. Two
// objects get 1 and 2, and after the first is destroyed a third gets 3, not 1.
AnimHandle Animatable::GetHandleByAnim(Animatable* anim) {
  if (!anim) return 0;
  if (anim->handle_ == 0) {
    anim->handle_ = handles().next++;
    handles().byHandle[anim->handle_] = anim;
  }
  return anim->handle_;
}

Animatable* Animatable::GetAnimByHandle(AnimHandle handle) {
  auto it = handles().byHandle.find(handle);
  return it == handles().byHandle.end() ? nullptr : it->second;
}

ReferenceMaker::~ReferenceMaker() {
  if (temporary_) --temporaries;
}

ReferenceTarget* ReferenceMaker::GetReference(int i) {
  return i >= 0 && i < static_cast<int>(refs_.size()) ? refs_[static_cast<std::size_t>(i)] : nullptr;
}

// Grows the list with null slots as needed: setting index 3 on an empty list gives four slots, 0
// to 2 null. The former target is only forgotten, not deleted, and a negative index is ignored.
void ReferenceMaker::SetReference(int i, ReferenceTarget* target) {
  if (i < 0) return;
  if (i >= static_cast<int>(refs_.size())) refs_.resize(static_cast<std::size_t>(i) + 1, nullptr);
  refs_[static_cast<std::size_t>(i)] = target;
}

IParamBlock2* ReferenceMaker::GetParamBlock(int i) {
  return i >= 0 && i < static_cast<int>(blocks_.size()) ? blocks_[static_cast<std::size_t>(i)].get() : nullptr;
}

// Matches the block's own id, not its position. Slots skipped by addParamBlock are null, hence the
// test before ID() is called.
IParamBlock2* ReferenceMaker::GetParamBlockByID(short id) {
  for (auto& b : blocks_)
    if (b && b->ID() == id) return b.get();
  return nullptr;
}

// With no id given the block takes its index as id: addParamBlock(2) on an empty object makes a
// block with id 2 and leaves block slots 0 and 1 empty. Replacing a block destroys the old one and
// its parameters, so pointers that callers kept to it must be dropped.
IParamBlock2* ReferenceMaker::addParamBlock(int i, short blockId) {
  if (i < 0) return nullptr;
  if (i >= static_cast<int>(blocks_.size())) blocks_.resize(static_cast<std::size_t>(i) + 1);
  auto& slot = blocks_[static_cast<std::size_t>(i)];
  IParamBlock2* old = slot.get();
  slot = std::make_unique<IParamBlock2>(blockId < 0 ? static_cast<BlockID>(i) : blockId);
  // The block is also one of the object's references, where the old one was or at the end.
  bool replaced = false;
  for (auto& r : refs_)
    if (old && r == old) { r = slot.get(); replaced = true; }
  if (!replaced) refs_.push_back(slot.get());
  return slot.get();
}

// The owner is tested first, so a scene's object is counted even when it is also pinned; a pinned
// object without an owner is refused uncounted. After REF_SUCCEED the object is gone, so it must
// have come from new and must not be touched again.
RefResult ReferenceMaker::DeleteMe() {
  if (owner_) {
    owner_->countDeleteMeOnOwned();
    return REF_FAIL;
  }
  if (pinned_) return REF_FAIL;
  delete this;
  return REF_SUCCEED;
}

// The flag makes repeated marking count once, matching the single decrement in the destructor.
void ReferenceMaker::markTemporary() {
  if (!temporary_) {
    temporary_ = true;
    ++temporaries;
  }
}

// Parameter blocks.

struct IParamBlock2::Param {
  // Its int_name points into intName below, so a Param must not move. The block holds each one
  // through a unique_ptr, which keeps it in place when the list grows.
  ParamDef def;
  std::wstring intName;
  std::wstring localName;
  // The empty state means defined but not set. Colours and points both use the Point4 alternative.
  std::variant<std::monostate, float, int, Point4, Texmap*, Mtl*, INode*, std::wstring> value;
};

IParamBlock2::IParamBlock2(BlockID id) : id_(id) {}
IParamBlock2::~IParamBlock2() = default;

IParamBlock2::Param* IParamBlock2::find(ParamID id) const {
  for (auto& p : params_)
    if (p->def.ID == id) return p.get();
  return nullptr;
}

ParamID IParamBlock2::IndexToId(int i) const {
  return i >= 0 && i < NumParams() ? params_[static_cast<std::size_t>(i)]->def.ID : -1;
}

int IParamBlock2::IdToIndex(ParamID id) const {
  for (int i = 0; i < NumParams(); ++i)
    if (params_[static_cast<std::size_t>(i)]->def.ID == id) return i;
  return -1;
}

// For unknown ids the answer is one object per thread, reset on each call so that nothing written
// through an earlier reference survives. A second unknown id on the same thread returns the same
// object.
ParamDef& IParamBlock2::GetParamDef(ParamID id) {
  if (Param* p = find(id)) return p->def;
  static thread_local ParamDef none;
  none = ParamDef();
  return none;
}

ParamType2 IParamBlock2::GetParameterType(ParamID id) const {
  Param* p = find(id);
  return p ? p->def.type : TYPE_UNSPECIFIED;
}

MSTR IParamBlock2::GetLocalName(ParamID id, int, bool localized) const {
  Param* p = find(id);
  if (!p) return MSTR();
  return localized ? MSTR(standin::Scene::current()->localize(p->localName)) : MSTR(p->localName);
}

// An id already present is redefined in place, so ids stay unique in the block and the parameter
// keeps its index.
ParamDef& IParamBlock2::define(ParamID id, const MCHAR* intName, ParamType2 type, const MCHAR* localName) {
  Param* p = find(id);
  if (!p) {
    params_.push_back(std::make_unique<Param>());
    p = params_.back().get();
  }
  p->intName = intName ? intName : L"";
  p->localName = localName ? localName : p->intName;
  p->def.ID = id;
  // Taken after the assignment to intName, which may have moved the text.
  p->def.int_name = p->intName.c_str();
  p->def.type = type;
  // The old value may not suit the new type, so it is dropped; until the next SetValue the number
  // getters answer 0 and the pointer and string getters null.
  p->value = std::monostate();
  return p->def;
}

namespace {
template <class P>
float asFloat(const P& v) {
  if (auto f = std::get_if<float>(&v)) return *f;
  if (auto i = std::get_if<int>(&v)) return static_cast<float>(*i);
  return 0.0f;
}
// Floats are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
template <class P>
int asInt(const P& v) {
  if (auto i = std::get_if<int>(&v)) return *i;
  if (auto f = std::get_if<float>(&v)) return static_cast<int>(*f);
  return 0;
}
// Param is private to the block, so this free function cannot name it and has its type deduced
// instead.
template <class P>
Point4 asPoint4(const P* p) {
  if (!p) return Point4();
  auto c = std::get_if<Point4>(&p->value);
  return c ? *c : Point4();
}
}  // namespace

Color IParamBlock2::GetColor(ParamID id, TimeValue, int) const {
  Point4 c = asPoint4(find(id));
  return Color(c.x, c.y, c.z);
}

// The alpha depends on how the value was set: 1 after a Color, 0 after a Point3.
AColor IParamBlock2::GetAColor(ParamID id, TimeValue, int) const {
  Point4 c = asPoint4(find(id));
  return AColor(c.x, c.y, c.z, c.w);
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue, int) const {
  Point4 c = asPoint4(find(id));
  return Point3(c.x, c.y, c.z);
}

int IParamBlock2::GetInt(ParamID id, TimeValue, int) const {
  Param* p = find(id);
  return p ? asInt(p->value) : 0;
}

float IParamBlock2::GetFloat(ParamID id, TimeValue, int) const {
  Param* p = find(id);
  return p ? asFloat(p->value) : 0.0f;
}

// T is the pointer type itself and must be the alternative held: a parameter set as Mtl* reads as
// null through GetTexmap, with no cast between the two.
template <class T>
T IParamBlock2::pointerValue(const Param* p) {
  if (!p) return nullptr;
  auto m = std::get_if<T>(&p->value);
  return m ? *m : nullptr;
}

Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue, int) const { return pointerValue<Texmap*>(find(id)); }
Mtl* IParamBlock2::GetMtl(ParamID id, TimeValue, int) const { return pointerValue<Mtl*>(find(id)); }
INode* IParamBlock2::GetINode(ParamID id, TimeValue, int) const { return pointerValue<INode*>(find(id)); }

// The pointer refers to the stored text and is good only until the parameter is set or defined
// again or the block is destroyed.
const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue, int) const {
  Param* p = find(id);
  if (!p) return nullptr;
  auto s = std::get_if<std::wstring>(&p->value);
  return s ? s->c_str() : nullptr;
}

// The typed reads answer TRUE for a known id, whatever the parameter's type.
#define VXP_PB_GET(TYPE, GETTER)                                                                  \
  BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, TYPE v, Interval&, int tabIndex) const { \
    if (!find(id)) return FALSE;                                                                \
    v = GETTER(id, t, tabIndex);                                                                \
    return TRUE;                                                                                \
  }
// An unknown id leaves v untouched, and the interval is not written. A known parameter of another
// kind still overwrites v with the getter's fallback, such as 0 for a float read of a string.
VXP_PB_GET(float&, GetFloat)
VXP_PB_GET(int&, GetInt)
VXP_PB_GET(Color&, GetColor)
VXP_PB_GET(Point3&, GetPoint3)
VXP_PB_GET(Texmap*&, GetTexmap)
VXP_PB_GET(const MCHAR*&, GetStr)
#undef VXP_PB_GET

BOOL IParamBlock2::SetValue(ParamID id, TimeValue, float v, int) {
  Param* p = find(id);
  if (!p) return FALSE;
  // TYPE_INT and TYPE_BOOL keep an int, so 0.7 stored in either becomes 0.
  if (p->def.type == TYPE_INT || p->def.type == TYPE_BOOL) p->value = static_cast<int>(v);
  else p->value = v;
  return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue, int v, int) {
  Param* p = find(id);
  if (!p) return FALSE;
  // Types outside this list take the number as a float: 3 set on a TYPE_FLOAT parameter is held as
  // 3.0.
  if (p->def.type == TYPE_INT || p->def.type == TYPE_BOOL || p->def.type == TYPE_INDEX ||
      p->def.type == TYPE_RADIOBTN_INDEX || p->def.type == TYPE_TIMEVALUE)
    p->value = v;
  else p->value = static_cast<float>(v);
  return TRUE;
}

// Colours and points share one four-component store.
#define VXP_PB_SET(TYPE, STORED)                                          \
  BOOL IParamBlock2::SetValue(ParamID id, TimeValue, TYPE v, int) {     \
    Param* p = find(id);                                                \
    if (!p) return FALSE;                                               \
    p->value = STORED;                                                  \
    return TRUE;                                                        \
  }
// These setters do not look at the defined type; the last value written decides what the variant
// holds and so which getters find it.
VXP_PB_SET(const Color&, Point4(v.r, v.g, v.b, 1.0f))
VXP_PB_SET(const Point3&, Point4(v, 0.0f))
VXP_PB_SET(Texmap*, v)
VXP_PB_SET(Mtl*, v)
VXP_PB_SET(INode*, v)
#undef VXP_PB_SET

BOOL IParamBlock2::SetValue(ParamID id, TimeValue, const MCHAR* v, int) {
  Param* p = find(id);
  if (!p) return FALSE;
  // The text is copied, so the caller's buffer may go away. Null clears the value and GetStr
  // answers null again.
  if (v) p->value = std::wstring(v);
  else p->value = std::monostate();
  return TRUE;
}

// As in the other shorthands, define goes first: SetValue refuses an unknown id, and define would
// wipe a value set earlier. Returning the block lets calls be chained.
IParamBlock2& IParamBlock2::addFloat(ParamID id, const MCHAR* intName, float v) {
  define(id, intName, TYPE_FLOAT);
  SetValue(id, 0, v);
  return *this;
}

IParamBlock2& IParamBlock2::addInt(ParamID id, const MCHAR* intName, int v) {
  define(id, intName, TYPE_INT);
  SetValue(id, 0, v);
  return *this;
}

IParamBlock2& IParamBlock2::addBool(ParamID id, const MCHAR* intName, bool v) {
  define(id, intName, TYPE_BOOL);
  SetValue(id, 0, v ? 1 : 0);
  return *this;
}

IParamBlock2& IParamBlock2::addColor(ParamID id, const MCHAR* intName, const Color& v) {
  define(id, intName, TYPE_RGBA);
  SetValue(id, 0, v);
  return *this;
}

IParamBlock2& IParamBlock2::addTexmap(ParamID id, const MCHAR* intName, Texmap* v) {
  define(id, intName, TYPE_TEXMAP);
  SetValue(id, 0, v);
  return *this;
}

IParamBlock2& IParamBlock2::addString(ParamID id, const MCHAR* intName, const MCHAR* v) {
  define(id, intName, TYPE_STRING);
  SetValue(id, 0, v);
  return *this;
}

// Custom attributes.

const MCHAR* CustAttrib::GetName(bool localized) {
  if (!localized) return name_.c_str();
  // Kept in a member so the returned pointer outlives the call; the next localised call overwrites
  // it.
  localizedName_ = standin::Scene::current()->localize(name_);
  return localizedName_.c_str();
}

ICustAttribContainer::~ICustAttribContainer() {
  for (CustAttrib* a : attribs_) delete a;
}

CustAttrib* ICustAttribContainer::GetCustAttrib(int i) const {
  return i >= 0 && i < GetNumCustAttribs() ? attribs_[static_cast<std::size_t>(i)] : nullptr;
}

// Null is dropped, so the list holds no null entries. The attribute must come from new and be
// appended only once, since each entry is deleted.
void ICustAttribContainer::AppendCustAttrib(CustAttrib* attrib) {
  if (attrib) attribs_.push_back(attrib);
}

// Later attributes move down one place: after removing 0, the former 1 is the new 0. A loop that
// removes several should run from the end.
void ICustAttribContainer::RemoveCustAttrib(int i) {
  if (i < 0 || i >= GetNumCustAttribs()) return;
  delete attribs_[static_cast<std::size_t>(i)];
  attribs_.erase(attribs_.begin() + i);
}
