// Basic host types: text characters, time, validity intervals, class ids,
// interface ids, containers. Everything else of the host stand-in builds on it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if __has_include(<windows.h>)
#include <windows.h>
#else
// Only what the host classes need, declared as the Win32 stand-in does.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed widths, because Win32 has 32 bits for DWORD, LONG and ULONG while a plain long has 64 on
// many other platforms.
typedef std::uint32_t DWORD;
typedef unsigned int UINT;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef wchar_t WCHAR;
typedef const wchar_t* LPCWSTR;
typedef wchar_t* LPWSTR;
typedef const char* LPCSTR;
// Wide enough to hold a pointer converted to an integer, on 32-bit and 64-bit builds alike.
typedef std::uintptr_t UINT_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::intptr_t INT_PTR;
// Each handle points to its own undefined struct, so the compiler rejects a window handle where an
// instance handle is expected.
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#endif

// Host text is wide; the narrow form is UTF-8 here.
typedef wchar_t MCHAR;
#ifndef _M
// Pastes the wide prefix onto a literal: _M("a") becomes L"a". It works on literals, not on
// variables.
#define _M(x) L##x
#endif

typedef int TimeValue;
// The two extremes of int serve as open ends in Interval; this one at both ends marks the empty
// interval.
constexpr TimeValue TIME_NegInfinity = INT_MIN;
constexpr TimeValue TIME_PosInfinity = INT_MAX;
// Divides evenly by common frame rates: a frame lasts 200 ticks at 24 frames per second, 192 at 25
// and 160 at 30.
constexpr int TIME_TICKSPERSEC = 4800;

// A closed range of times over which a value stays the same.
class Interval {
public:
  constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}
  // Starts empty, not infinite. Code that narrows a validity step by step has to begin with
  // FOREVER, since intersecting with an empty interval stays empty.
  constexpr Interval() : start_(TIME_NegInfinity), end_(TIME_NegInfinity) {}

  TimeValue Start() const { return start_; }
  TimeValue End() const { return end_; }
  void Set(TimeValue s, TimeValue e) { start_ = s; end_ = e; }
  void SetStart(TimeValue s) { start_ = s; }
  void SetEnd(TimeValue e) { end_ = e; }
  void SetInfinite() { start_ = TIME_NegInfinity; end_ = TIME_PosInfinity; }
  void SetEmpty() { start_ = TIME_NegInfinity; end_ = TIME_NegInfinity; }
  void SetInstant(TimeValue t) { start_ = end_ = t; }
  // Emptiness is this one pair of values. A reversed pair given to Set, such as 10 and 5, is not
  // Empty, although InInterval accepts no time in it.
  bool Empty() const { return start_ == TIME_NegInfinity && end_ == TIME_NegInfinity; }
  bool IsInfinite() const { return start_ == TIME_NegInfinity && end_ == TIME_PosInfinity; }
  // The Empty test matters for TIME_NegInfinity, which would otherwise pass both comparisons on an
  // empty interval.
  int InInterval(TimeValue t) const { return !Empty() && t >= start_ && t <= end_; }
  // Both ends count, so 0 to 159 lasts 160 ticks. The sum is done in int, so it is meant for
  // finite bounds; test IsInfinite and Empty first.
  TimeValue Duration() const { return end_ - start_ + 1; }

  // Intersection; disjoint intervals give the empty interval.
  Interval& operator&=(const Interval& o) {
    if (Empty() || o.Empty()) { SetEmpty(); return *this; }
    // The later start and the earlier end remain: 0..100 with 50..200 gives 50..100. Ranges that
    // share one tick still meet, so 0..10 with 10..20 gives 10..10, while 0..10 with 11..20 gives
    // the empty interval.
    TimeValue s = start_ > o.start_ ? start_ : o.start_;
    TimeValue e = end_ < o.end_ ? end_ : o.end_;
    if (s > e) SetEmpty(); else Set(s, e);
    return *this;
  }
  Interval operator&(const Interval& o) const { Interval r(*this); r &= o; return r; }
  bool operator==(const Interval& o) const { return start_ == o.start_ && end_ == o.end_; }
  bool operator!=(const Interval& o) const { return !(*this == o); }

private:
  TimeValue start_;
  TimeValue end_;
};

#define FOREVER Interval(TIME_NegInfinity, TIME_PosInfinity)
#define NEVER Interval(TIME_NegInfinity, TIME_NegInfinity)

typedef ULONG SClass_ID;

class Class_ID {
public:
  // All ones in both parts, a value that none of the class ids defined below uses.
  constexpr Class_ID() : a_(0xFFFFFFFFul), b_(0xFFFFFFFFul) {}
  constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
  ULONG PartA() const { return a_; }
  ULONG PartB() const { return b_; }
  void SetPartA(ULONG a) { a_ = a; }
  void SetPartB(ULONG b) { b_ = b; }
  bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
  bool operator!=(const Class_ID& o) const { return !(*this == o); }
  // Orders by the first part, then the second, in agreement with ==, so ids can be keys of ordered
  // containers.
  bool operator<(const Class_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
  ULONG a_;
  ULONG b_;
};

// Super classes.
constexpr SClass_ID GEN_DERIVOB_CLASS_ID = 0x0002;
constexpr SClass_ID BASENODE_CLASS_ID = 0x0001;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x0010;
constexpr SClass_ID CAMERA_CLASS_ID = 0x0020;
constexpr SClass_ID LIGHT_CLASS_ID = 0x0030;
constexpr SClass_ID SHAPE_CLASS_ID = 0x0040;
constexpr SClass_ID HELPER_CLASS_ID = 0x0050;
constexpr SClass_ID MATERIAL_CLASS_ID = 0x0C00;
constexpr SClass_ID TEXMAP_CLASS_ID = 0x0C10;
constexpr SClass_ID CUST_ATTRIB_CLASS_ID = 0x0D20;
constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x0082;
constexpr SClass_ID GUP_CLASS_ID = 0x10E0;
constexpr SClass_ID LAYER_CLASS_ID = 0x10F0;

// Classes the plug-in tests.
#define TRIOBJ_CLASS_ID Class_ID(0x0009, 0)
#define SPLINESHAPE_CLASS_ID Class_ID(0x000A, 0)
#define EPOLYOBJ_CLASS_ID Class_ID(0x1BF8338D, 0x192F6098)
#define BOXOBJ_CLASS_ID Class_ID(0x0010, 0)
#define TARGET_CLASS_ID Class_ID(0x1020, 0)
#define SIMPLE_CAM_CLASS_ID Class_ID(0x1001, 0)
#define LOOKAT_CAM_CLASS_ID Class_ID(0x1002, 0)
#define OMNI_LIGHT_CLASS_ID Class_ID(0x1011, 0)
#define SPOT_LIGHT_CLASS_ID Class_ID(0x1012, 0)
#define DIR_LIGHT_CLASS_ID Class_ID(0x1013, 0)
#define FSPOT_LIGHT_CLASS_ID Class_ID(0x1014, 0)
#define TDIR_LIGHT_CLASS_ID Class_ID(0x1015, 0)
#define SKY_LIGHT_CLASS_ID Class_ID(0x7BF61478, 0x522E4705)
#define LIGHTSCAPE_LIGHT_CLASS Class_ID(0x30331006, 0x02454BD3)
#define BONE_OBJ_CLASSID Class_ID(0x28BF6E8D, 0x2ECCA840)
#define DUMMY_CLASS_ID Class_ID(0x876234, 0)
#define DMTL_CLASS_ID Class_ID(0x0002, 0)
#define MULTI_CLASS_ID Class_ID(0x0200, 0)
#define BMTEX_CLASS_ID Class_ID(0x0240, 0)
// The same value as MULTI_CLASS_ID. A class id is unique within its super class, so the super
// class has to be compared as well to tell the two apart.
#define CHECKER_CLASS_ID Class_ID(0x0200, 0)
#define GRADIENT_CLASS_ID Class_ID(0x0270, 0)

class Interface_ID {
public:
  constexpr Interface_ID() : a_(0xFFFFFFFFul), b_(0xFFFFFFFFul) {}
  constexpr Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
  ULONG PartA() const { return a_; }
  ULONG PartB() const { return b_; }
  bool operator==(const Interface_ID& o) const { return a_ == o.a_ && b_ == o.b_; }
  bool operator!=(const Interface_ID& o) const { return !(*this == o); }
  // The table of core interface providers is a std::map keyed by this type and relies on this
  // order.
  bool operator<(const Interface_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
  ULONG a_;
  ULONG b_;
};

// Interfaces that objects hand out by id (GetInterface).
class BaseInterface {
public:
  virtual ~BaseInterface() = default;
  virtual Interface_ID GetID() { return Interface_ID(); }
  // A class that overrides GetID is found under its new id without overriding this too. The
  // pointer returned is the object itself, so the caller gains no ownership.
  virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
};

// Function-published interfaces (the core interfaces reached by id).
class FPInterface : public BaseInterface {};

typedef ULONG_PTR AnimHandle;

typedef unsigned int RefResult;
constexpr RefResult REF_FAIL = 0;
constexpr RefResult REF_SUCCEED = 1;

// Growable array of plain values, as the host hands out lists (node lists, key tables).
// A Tab without storage has count 0.
template <class T>
class Tab {
public:
  Tab() = default;
  int Count() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  // The storage stays reserved, so refilling the same list seldom allocates again.
  void ZeroCount() { items_.clear(); }
  // A negative count is taken as 0; added elements are value-initialised, so pointers start null.
  void SetCount(int n) { items_.resize(n > 0 ? static_cast<std::size_t>(n) : 0); }
  // Reserves room and leaves Count as it was. New positions may be indexed after SetCount or an
  // append, not after this call.
  void Resize(int n) { items_.reserve(n > 0 ? static_cast<std::size_t>(n) : 0); }
  // Gives the index of the first new element: appending 2 values to 3 returns 3. The values must
  // not lie in this array's own storage, which may move while it grows. The last argument is
  // ignored.
  int Append(int n, const T* values, int = 0) {
    int at = Count();
    items_.insert(items_.end(), values, values + n);
    return at;
  }
  // The position is not checked and must lie in 0..Count(); Count() itself appends.
  int Insert(int at, int n, const T* values) {
    items_.insert(items_.begin() + at, values, values + n);
    return at;
  }
  // The range start to start + n must lie within the array. The result is the number of elements
  // left.
  int Delete(int start, int n) {
    items_.erase(items_.begin() + start, items_.begin() + start + n);
    return Count();
  }
  void AppendValue(const T& v) { items_.push_back(v); }
  T& operator[](int i) { return items_[static_cast<std::size_t>(i)]; }
  const T& operator[](int i) const { return items_[static_cast<std::size_t>(i)]; }
  // Null for an array without elements, whatever the index; otherwise the index is not checked.
  // The pointer is good until the array next reallocates.
  T* Addr(int i) { return items_.empty() ? nullptr : items_.data() + i; }
  const T* Addr(int i) const { return items_.empty() ? nullptr : items_.data() + i; }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + items_.size(); }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + items_.size(); }

private:
  std::vector<T> items_;
};

// Array of flags; reading beyond its size answers 0.
class BitArray {
public:
  BitArray() = default;
  explicit BitArray(int n) : bits_(n > 0 ? static_cast<std::size_t>(n) : 0, false) {}
  int GetSize() const { return static_cast<int>(bits_.size()); }
  // By default every flag is cleared, even when the size stays the same. With save set, flags
  // below the new size are kept and added ones start at 0.
  void SetSize(int n, int save = 0) {
    if (!save) bits_.assign(n > 0 ? static_cast<std::size_t>(n) : 0, false);
    else bits_.resize(n > 0 ? static_cast<std::size_t>(n) : 0, false);
  }
  // Writing outside the array is ignored and does not enlarge it, so SetSize has to come first.
  void Set(int i) { if (i >= 0 && i < GetSize()) bits_[static_cast<std::size_t>(i)] = true; }
  void Set(int i, int value) { if (i >= 0 && i < GetSize()) bits_[static_cast<std::size_t>(i)] = value != 0; }
  void Clear(int i) { if (i >= 0 && i < GetSize()) bits_[static_cast<std::size_t>(i)] = false; }
  void ClearAll() { bits_.assign(bits_.size(), false); }
  // Gives a value, not a reference, so flags are changed through Set and Clear.
  int operator[](int i) const { return i >= 0 && i < GetSize() && bits_[static_cast<std::size_t>(i)] ? 1 : 0; }
  int NumberSet() const { int n = 0; for (bool b : bits_) n += b ? 1 : 0; return n; }

private:
  std::vector<bool> bits_;
};
