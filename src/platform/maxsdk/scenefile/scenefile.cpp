/*
 * Turns JSON text into a Scene, or throws a SceneFileError that tells where in the text the
 * problem lies. Loading reads the file's bytes, builds a JSON document with StrictReader, which
 * also rejects repeated keys, and then walks that document with Loader. Loader wraps the JSON
 * values in Value objects that point to their parents, so a failed check can spell out its path.
 * Sections are read in a fixed order, because later ones convert times with the tick rate and look
 * up layers, maps and materials by name. Loader owns the scene until the walk ends, so a failure
 * midway discards the half-built scene.
 */
#include "scenefile.h"

#include "generators.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace standin::scenefile {

// The message joins file, place and problem, as in "a.json: at /nodes/0: expected an object". An
// empty place drops the middle part, which suits failures that concern the whole file, such as one
// that cannot be opened.
SceneFileError::SceneFileError(const std::string& file, const std::string& place, const std::string& what)
    : std::runtime_error(file + (place.empty() ? "" : ": at " + place) + ": " + what), file_(file), place_(place),
      problem_(what) {}

namespace {

using json = nlohmann::json;

std::wstring wide(const std::string& s) { return WStr::FromUTF8(s.c_str()).str(); }

// A value of the file with the way to it, for messages. The place is spelt out
// only when a message needs it: values are many, messages one.
class Value {
public:
  // Makes the root value, the one without a parent. Both arguments are kept as references, so the
  // document and the file name must outlive this value and those derived from it.
  Value(const json& j, const std::string& file) : j_(j), file_(file) {}
  // Makes a child by key or, in the overload below, by index. The child keeps the parent's
  // address, so a Value must not outlive the Value it was taken from.
  Value(const json& j, const Value* parent, std::string key) : j_(j), file_(parent->file_), parent_(parent), key_(std::move(key)) {}
  Value(const json& j, const Value* parent, std::size_t index)
      : j_(j), file_(parent->file_), parent_(parent), index_(index), isIndex_(true) {}

  // Declared noreturn because it throws in every case; callers rely on this and go on without a
  // return or an else after a failed check.
  [[noreturn]] void fail(const std::string& what) const {
    std::string p = place();
    throw SceneFileError(file_, p.empty() ? "/" : p, what);
  }
  // Walks up the parents recursively and appends one step per level, so the third node's name
  // gives "/nodes/2/name". The root answers an empty string, which fail turns into "/".
  std::string place() const {
    if (!parent_) return "";
    return parent_->place() + "/" + (isIndex_ ? std::to_string(index_) : key_);
  }
  const json& raw() const { return j_; }

  // A key whose value is null counts as absent, so optional settings given as null keep their
  // defaults. On a value that is not an object the answer is false.
  bool has(const char* key) const { return j_.contains(key) && !j_.at(key).is_null(); }
  // Fails on an absent key but lets a null value through, unlike has. The type check that follows
  // normally refuses the null; parameters of type map and material accept it as "none".
  Value at(const char* key) const {
    if (!j_.contains(key)) fail(std::string("missing \"") + key + "\"");
    return Value(j_.at(key), this, key);
  }
  // The index must be in range: past the end the library throws its own exception, which parse
  // reports with the place "/" instead of the exact path. Callers therefore check the size first.
  Value operator[](std::size_t i) const { return Value(j_.at(i), this, i); }
  std::size_t size() const { return j_.size(); }

  // Refuses keys that are not listed, so a misspelt optional key is reported instead of being
  // ignored. The failure is raised on a Value made for the offending entry, which makes the path
  // end in that key.
  void expectObject(std::initializer_list<const char*> keys) const {
    if (!j_.is_object()) fail("expected an object");
    for (const auto& [k, v] : j_.items()) {
      bool known = false;
      for (const char* key : keys) known = known || k == key;
      if (!known) Value(v, this, k).fail("unknown key \"" + k + "\"");
    }
  }
  // Returns a copy of this value, not a child. Its parent is thus the same as here, and a call
  // such as root.at("maps").array() stays usable after the temporary from at is gone.
  Value array() const {
    if (!j_.is_array()) fail("expected an array");
    return *this;
  }
  // Accepts whole numbers as well as fractions; the other numeric readers for fractions build on
  // it.
  double number() const {
    if (!j_.is_number()) fail("expected a number");
    double v = j_.get<double>();
    if (!std::isfinite(v)) fail("expected a finite number");
    return v;
  }
  float real() const {
    double v = number();
    // The range is tested while the value is still a double, because converting a double beyond
    // the float range is undefined. For example, 1e39 is a valid double but is refused here.
    if (std::fabs(v) > std::numeric_limits<float>::max()) fail("number out of range");
    return static_cast<float>(v);
  }
  // Accepts whole numbers from lo to hi, both included. A number written with a fraction, such as
  // 3.0, is stored as floating point and refused. The callers pass an hi of zero or more, which
  // the unsigned comparison below needs.
  long long integer(long long lo, long long hi) const {
    if (!j_.is_number_integer()) fail("expected a whole number");
    auto outOfRange = [&] { fail("expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi)); };
    // Large positive numbers are stored unsigned and would turn negative in the signed conversion
    // below. With the range -1 to 32767, 18446744073709551615 would become -1 and pass if it were
    // not caught here.
    if (j_.is_number_unsigned() && j_.get<unsigned long long>() > static_cast<unsigned long long>(hi)) outOfRange();
    long long v = j_.get<long long>();
    if (v < lo || v > hi) outOfRange();
    return v;
  }
  bool boolean() const {
    if (!j_.is_boolean()) fail("expected true or false");
    return j_.get<bool>();
  }
  std::string text() const {
    if (!j_.is_string()) fail("expected a text");
    return j_.get<std::string>();
  }
  std::wstring wtext() const { return wide(text()); }
  // The length is checked first, so the three index accesses cannot run past the end. A bad
  // component is reported with its own index, such as "/position/1".
  Point3 point() const {
    if (!j_.is_array() || j_.size() != 3) fail("expected an array of 3 numbers");
    return Point3((*this)[0].real(), (*this)[1].real(), (*this)[2].real());
  }
  Color color() const {
    if (!j_.is_array() || j_.size() != 3) fail("expected a colour: an array of 3 numbers");
    return Color((*this)[0].real(), (*this)[1].real(), (*this)[2].real());
  }
  // Takes x, y, z, w in that order and normalizes, so the file may give any length: 0, 0, 2, 0
  // becomes 0, 0, 1, 0. All zeros has no direction to normalize and is refused beforehand.
  Quat quat() const {
    if (!j_.is_array() || j_.size() != 4) fail("expected a rotation quaternion: an array of 4 numbers x, y, z, w");
    Quat q((*this)[0].real(), (*this)[1].real(), (*this)[2].real(), (*this)[3].real());
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) fail("a rotation quaternion must not be all zero");
    return q.Normalize();
  }
  Matrix3 matrix() const {
    if (!j_.is_array() || j_.size() != 12) fail("expected a matrix: an array of 12 numbers, four rows of three");
    Matrix3 m;
    // Row r takes the numbers 3r to 3r + 2, so the last row holds numbers 9 to 11.
    for (int r = 0; r < 4; ++r)
      m.SetRow(r, Point3((*this)[static_cast<std::size_t>(r * 3)].real(), (*this)[static_cast<std::size_t>(r * 3 + 1)].real(),
                         (*this)[static_cast<std::size_t>(r * 3 + 2)].real()));
    return m;
  }

private:
  // This reference, like file_ and parent_, points to something owned elsewhere: the document, the
  // name given to parse and a Value on a caller's stack. Values are meant to live only during the
  // walk.
  const json& j_;
  const std::string& file_;
  const Value* parent_ = nullptr;
  std::string key_;
  std::size_t index_ = 0;
  // Tells which of key_ and index_ names this value within its parent; the root uses neither.
  bool isIndex_ = false;
};

// Walks the document once and fills a new scene. The name tables map names in the file to objects
// the scene owns, and references are resolved through them as they are met, so a referenced
// section has to be read first.
class Loader {
public:
  Loader(const std::string& file, const std::string& base) : file_(file), base_(base) {}

  // Reads the document and hands over the scene. The scene is moved out at the end, so a Loader
  // serves for one run.
  std::unique_ptr<Scene> run(const json& doc) {
    scene_ = std::make_unique<Scene>();
    // Relative file names in the scene resolve against its project folder: by
    // default the scene file's own folder.
    if (!base_.empty()) scene_->setProjectFolder(wide(base_));
    Value root(doc, file_);
    // Lists the permitted sections once for the whole file. All of them are optional, so an empty
    // object gives a scene with its defaults.
    root.expectObject({"format", "version", "time", "units", "folders", "localizedNames", "layers", "maps", "materials", "nodes"});
    if (root.has("format") && root.at("format").text() != "vxp-scene") root.at("format").fail("expected \"vxp-scene\"");
    if (root.has("version") && root.at("version").integer(1, 1) != 1) root.at("version").fail("unsupported version");
    // Time comes before the sections that hold frames: timeOf multiplies by the scene's ticks per
    // frame, and the wave deformation reads that rate too.
    if (root.has("time")) time(root.at("time"));
    if (root.has("units")) units(root.at("units"));
    if (root.has("folders")) folders(root.at("folders"));
    if (root.has("localizedNames")) {
      Value names = root.at("localizedNames");
      if (!names.raw().is_object()) names.fail("expected an object from names to their localised form");
      for (const auto& [name, localized] : names.raw().items())
        scene_->setLocalizedName(wide(name), Value(localized, &names, name).wtext());
    }
    // Layers, maps and materials come before nodes because nodes name them, and maps come before
    // materials for the same reason. Moving a section ahead of one it refers to would make its
    // lookups fail.
    if (root.has("layers")) layers(root.at("layers").array());
    if (root.has("maps")) maps(root.at("maps").array());
    if (root.has("materials")) materials(root.at("materials").array());
    if (root.has("nodes")) {
      Value nodes = root.at("nodes").array();
      for (std::size_t i = 0; i < nodes.size(); ++i) node(nodes[i], nullptr, 1);
    }
    return std::move(scene_);
  }

private:
  // Converts frames to ticks, rounded to the nearest tick; fractions of a frame are allowed. At
  // 160 ticks per frame, frame 2.5 gives 400 ticks.
  TimeValue timeOf(const Value& v) const {
    double ticks = v.number() * scene_->ticksPerFrame();
    // The limit lies just under 2147483647, the largest 32-bit signed value, so the rounded result
    // still fits a tick count. It is tested before rounding, while the number is still a double.
    if (std::fabs(ticks) > 2.0e9) v.fail("time out of range");
    return static_cast<TimeValue>(std::lround(ticks));
  }

  // Folders named in the file are taken relative to the file's folder.
  std::wstring path(const std::string& p) const {
    // Empty paths, paths that begin with a slash or backslash and those with a drive letter, such
    // as "C:", are kept as they are. With the base "scenes", "tex" becomes "scenes/tex".
    if (p.empty() || base_.empty() || p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':')) return wide(p);
    return wide(base_ + "/" + p);
  }

  void time(const Value& t) {
    t.expectObject({"ticksPerFrame", "start", "end", "current"});
    // The rate is set first because the timeOf calls below already use it, whatever order the keys
    // have in the file.
    if (t.has("ticksPerFrame")) scene_->setTicksPerFrame(static_cast<int>(t.at("ticksPerFrame").integer(1, 4800)));
    // A missing start or end keeps the scene's present value in ticks, not in frames. The default
    // end of 16000 ticks is frame 100 at 160 ticks per frame, but frame 80 at 200.
    TimeValue start = t.has("start") ? timeOf(t.at("start")) : scene_->animRange().Start();
    TimeValue end = t.has("end") ? timeOf(t.at("end")) : scene_->animRange().End();
    if (end < start) t.fail("the animation ends before it starts");
    scene_->setAnimRange(start, end);
    if (t.has("current")) scene_->setCurrentTime(timeOf(t.at("current")));
  }

  void units(const Value& u) {
    u.expectObject({"type", "scale"});
    static const std::map<std::string, int> names = {{"inches", UNITS_INCHES},         {"feet", UNITS_FEET},
                                                     {"miles", UNITS_MILES},           {"millimeters", UNITS_MILLIMETERS},
                                                     {"centimeters", UNITS_CENTIMETERS}, {"meters", UNITS_METERS},
                                                     {"kilometers", UNITS_KILOMETERS}};
    int type = UNITS_INCHES;
    if (u.has("type")) {
      Value t = u.at("type");
      // A whole number is passed on as the host's own unit code, which lets a file use codes that
      // have no name in the table. Anything else must be one of the names.
      if (t.raw().is_number_integer()) {
        type = static_cast<int>(t.integer(0, 1000));
      } else {
        auto it = names.find(t.text());
        if (it == names.end()) t.fail("unknown unit \"" + t.text() + "\"");
        type = it->second;
      }
    }
    float scale = u.has("scale") ? u.at("scale").real() : 1.0f;
    // The default of 1 passes this test, so reaching the failure means "scale" is present and at
    // cannot fail for a missing key.
    if (!(scale > 0)) u.at("scale").fail("the unit scale must be above 0");
    scene_->setSystemUnits(type, scale);
  }

  void folders(const Value& f) {
    f.expectObject({"project", "bitmap", "photometric"});
    // The project folder named here replaces the one that run set from the base folder. The search
    // folders below do not depend on it: path resolves them against the base folder as well.
    if (f.has("project")) scene_->setProjectFolder(path(f.at("project").text()));
    if (f.has("bitmap")) {
      Value list = f.at("bitmap").array();
      for (std::size_t i = 0; i < list.size(); ++i) scene_->addSearchFolder(MaxSDK::AssetManagement::kBitmapAsset, path(list[i].text()));
    }
    if (f.has("photometric")) {
      Value list = f.at("photometric").array();
      for (std::size_t i = 0; i < list.size(); ++i)
        scene_->addSearchFolder(MaxSDK::AssetManagement::kPhotometricAsset, path(list[i].text()));
    }
  }

  // Reads the required name and records it in seen, failing if it was there already. The caller
  // keeps one set per section, so a map and a material may share a name.
  std::string uniqueName(const Value& entry, std::set<std::string>& seen, const char* what) {
    std::string name = entry.at("name").text();
    if (!seen.insert(name).second) entry.at("name").fail(std::string("a second ") + what + " named \"" + name + "\"");
    return name;
  }

  void layers(const Value& list) {
    // "0" stands in the set from the start because that layer exists in a new scene.
    std::set<std::string> seen{"0"};
    for (std::size_t i = 0; i < list.size(); ++i) {
      Value l = list[i];
      l.expectObject({"name", "on"});
      std::string name = l.at("name").text();
      // An entry for "0" changes the existing default layer; other names create a layer.
      ILayerProperties* layer = name == "0" ? scene_->defaultLayer() : nullptr;
      if (!layer) {
        uniqueName(l, seen, "layer");
        layer = scene_->addLayer(wide(name).c_str());
      }
      if (l.has("on")) layer->setOn(l.at("on").boolean());
      layers_[name] = layer;
    }
    layers_["0"] = scene_->defaultLayer();
  }

  // Makes the maps and records them by name for mapRef. Keys of all map types are accepted at
  // first; those that do not suit the type are refused one by one further down, with a message of
  // their own.
  void maps(const Value& list) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
      Value m = list[i];
      m.expectObject({"name", "type", "file", "channel", "uvTransform", "color", "color1", "color2", "tiles", "loadable",
                      "withoutStorage"});
      std::string name = uniqueName(m, seen, "map");
      std::string type = m.at("type").text();
      std::wstring wname = wide(name);
      Texmap* map = nullptr;
      if (type == "bitmap") {
        // A bitmap needs "file", so at is used without has. The text is passed on unresolved;
        // relative names are resolved against the scene's folders later.
        BitmapTex* bt = scene_->addBitmapTex(wname.c_str(), m.at("file").wtext().c_str());
        if (m.has("loadable")) bt->setLoadable(m.at("loadable").boolean());
        if (m.has("withoutStorage")) bt->setWithoutStorage(m.at("withoutStorage").boolean());
        map = bt;
      } else if (type == "solid" || type == "checker" || type == "gradient") {
        auto kind = type == "solid" ? ProceduralTexmap::Solid
                                    : type == "checker" ? ProceduralTexmap::Checker : ProceduralTexmap::Gradient;
        // "color" wins over "color1", and white is used if both are missing. The second colour
        // defaults to black.
        Color a = m.has("color") ? m.at("color").color() : m.has("color1") ? m.at("color1").color() : Color(1.0f, 1.0f, 1.0f);
        Color b = m.has("color2") ? m.at("color2").color() : Color(0.0f, 0.0f, 0.0f);
        ProceduralTexmap* pt = scene_->addProceduralTex(wname.c_str(), kind, a, b);
        if (m.has("tiles")) m.at("tiles").fail("tiles are fixed at 4 in this version");
        map = pt;
      } else {
        m.at("type").fail("unknown map type \"" + type + "\" (bitmap, solid, checker or gradient)");
      }
      if (m.has("file") && type != "bitmap") m.at("file").fail("only bitmap maps have a file");
      // map is set here, since an unknown type has already thrown. The highest channel is
      // MAX_MESHMAPS - 1, the same limit that mesh map channels have.
      if (m.has("channel")) map->SetMapChannel(static_cast<int>(m.at("channel").integer(0, MAX_MESHMAPS - 1)));
      if (m.has("uvTransform")) map->SetUVTransform(m.at("uvTransform").matrix());
      maps_[name] = map;
    }
  }

  Texmap* mapRef(const Value& v) const {
    auto it = maps_.find(v.text());
    if (it == maps_.end()) v.fail("no map named \"" + v.text() + "\"");
    return it->second;
  }

  // Finds a material by name. It works from within the materials section too, because all
  // materials are registered before the first one is filled.
  Mtl* materialRef(const Value& v) const {
    auto it = materials_.find(v.text());
    if (it == materials_.end()) v.fail("no material named \"" + v.text() + "\"");
    return it->second;
  }

  // Returns the slot index for a name, or -1 if there is none. The position in the table is the
  // index handed to the material, so the order must follow the host's slot numbering: "diffuse" is
  // 1 and "bump" is 8.
  static int stdSlot(const std::string& name) {
    static const char* names[STD_NUM_MAPS] = {"ambient", "diffuse",    "specular", "glossiness", "specularLevel", "selfIllumination",
                                              "opacity", "filter",     "bump",     "reflection", "refraction",    "displacement"};
    for (int i = 0; i < STD_NUM_MAPS; ++i)
      if (name == names[i]) return i;
    return -1;
  }

  // Materials refer to each other by name, also forwards: made first, filled after.
  void materials(const Value& list) {
    std::set<std::string> seen;
    // First pass: makes the materials empty and registers their names. The permitted keys depend
    // on the type, so they are checked in the second pass, and only what is needed to make the
    // object is read here.
    for (std::size_t i = 0; i < list.size(); ++i) {
      Value m = list[i];
      if (!m.raw().is_object()) m.fail("expected an object");
      std::string name = uniqueName(m, seen, "material");
      std::string type = m.at("type").text();
      std::wstring wname = wide(name);
      if (type == "standard") materials_[name] = scene_->addStdMat(wname.c_str());
      else if (type == "multi") materials_[name] = scene_->addMultiMtl(wname.c_str(), 0);
      else if (type == "generic") {
        Value cid = m.at("classId");
        if (!cid.raw().is_array() || cid.size() != 2) cid.fail("expected a class id: an array of 2 whole numbers");
        // Both halves of a class id are unsigned 32-bit values, hence the upper limit 0xFFFFFFFF.
        materials_[name] = scene_->addMaterial(
            wname.c_str(), Class_ID(static_cast<ULONG>(cid[0].integer(0, 0xFFFFFFFFll)), static_cast<ULONG>(cid[1].integer(0, 0xFFFFFFFFll))));
      } else {
        m.at("type").fail("unknown material type \"" + type + "\" (standard, multi or generic)");
      }
    }
    // Second pass: fills the materials. The first one in the list can now name the last. The casts
    // are sound because the same "type" text chose the class in the first pass, which threw on
    // other types.
    for (std::size_t i = 0; i < list.size(); ++i) {
      Value m = list[i];
      Mtl* mtl = materials_[m.at("name").text()];
      std::string type = m.at("type").text();
      if (type == "standard") standard(m, static_cast<StdMat*>(mtl));
      else if (type == "multi") multi(m, static_cast<MultiMtl*>(mtl));
      else generic(m, static_cast<GenericMtl*>(mtl));
    }
  }

  // Keys left out keep the values the new material has. The 0 passed to the setters is the time at
  // which the value is set.
  void standard(const Value& m, StdMat* mtl) {
    m.expectObject({"name", "type", "ambient", "diffuse", "specular", "glossiness", "specularLevel", "opacity", "maps"});
    if (m.has("ambient")) mtl->SetAmbient(m.at("ambient").color(), 0);
    if (m.has("diffuse")) mtl->SetDiffuse(m.at("diffuse").color(), 0);
    if (m.has("specular")) mtl->SetSpecular(m.at("specular").color(), 0);
    if (m.has("glossiness")) mtl->SetShininess(m.at("glossiness").real(), 0);
    if (m.has("specularLevel")) mtl->SetShinStr(m.at("specularLevel").real(), 0);
    if (m.has("opacity")) mtl->SetOpacity(m.at("opacity").real(), 0);
    if (!m.has("maps")) return;
    Value slots = m.at("maps");
    if (!slots.raw().is_object()) slots.fail("expected an object of slot names");
    for (const auto& [slot, entry] : slots.raw().items()) {
      Value v(entry, &slots, slot);
      int index = stdSlot(slot);
      if (index < 0) v.fail("unknown map slot \"" + slot + "\"");
      // An entry such as {"on": false} gives a null map, so the slot is set empty and switched
      // off. A null entry is not skipped: slotMap refuses it as neither a text nor an object.
      auto [map, on] = slotMap(v);
      mtl->SetSubTexmap(index, map);
      mtl->EnableMap(index, on ? TRUE : FALSE);
    }
  }

  // "MapName" or {"map": "MapName", "on": false}.
  std::pair<Texmap*, bool> slotMap(const Value& v) const {
    // The short form means a map that is switched on; the long form also defaults to on.
    if (v.raw().is_string()) return {mapRef(v), true};
    v.expectObject({"map", "on"});
    return {v.has("map") ? mapRef(v.at("map")) : nullptr, v.has("on") ? v.at("on").boolean() : true};
  }

  void multi(const Value& m, MultiMtl* mtl) {
    m.expectObject({"name", "type", "materials"});
    Value subs = m.at("materials").array();
    // The list's length fixes the number of slots, and null entries leave theirs unset. For
    // example, ["a", null, "b"] gives three slots with materials in 0 and 2.
    mtl->SetNumSubMtls(static_cast<int>(subs.size()));
    for (std::size_t i = 0; i < subs.size(); ++i)
      if (!subs[i].raw().is_null()) mtl->SetSubMtl(static_cast<int>(i), materialRef(subs[i]));
  }

  void generic(const Value& m, GenericMtl* mtl) {
    m.expectObject({"name", "type", "classId", "diffuse", "specular", "glossiness", "slots", "materials", "paramBlocks"});
    if (m.has("diffuse")) mtl->setDiffuse(m.at("diffuse").color());
    if (m.has("specular")) mtl->setSpecular(m.at("specular").color());
    if (m.has("glossiness")) mtl->setShininess(m.at("glossiness").real());
    if (m.has("slots")) {
      Value slots = m.at("slots").array();
      for (std::size_t i = 0; i < slots.size(); ++i) {
        Value s = slots[i];
        s.expectObject({"name", "map", "on"});
        // Slots are added in the file's order, one per entry, and an entry without a map still
        // adds its slot.
        mtl->addSlot(s.at("name").wtext().c_str(), s.has("map") ? mapRef(s.at("map")) : nullptr,
                     s.has("on") ? s.at("on").boolean() : true);
      }
    }
    if (m.has("materials")) {
      Value subs = m.at("materials").array();
      // The count is set before the loop so that the indices it writes exist. As in a multi
      // material, null entries keep a position free.
      mtl->setNumSubMtls(static_cast<int>(subs.size()));
      for (std::size_t i = 0; i < subs.size(); ++i)
        if (!subs[i].raw().is_null()) mtl->SetSubMtl(static_cast<int>(i), materialRef(subs[i]));
    }
    if (m.has("paramBlocks")) paramBlocks(m.at("paramBlocks").array(), mtl);
  }

  // [{"index": 0, "id": 0, "params": [{"id": 1, "name": "base_color", "type": "color", "value": [1, 0, 0]}]}]
  void paramBlocks(const Value& blocks, ReferenceMaker* owner) {
    // Indices must be unique within one owner, whether given or taken from the position.
    std::set<long long> indices;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      Value b = blocks[i];
      b.expectObject({"index", "id", "params"});
      // A missing index is the block's position in the list, and a missing id is the index. For
      // [{"index": 1}, {}] the second block also gets index 1, so it is refused as a duplicate.
      long long index = b.has("index") ? b.at("index").integer(0, 63) : static_cast<long long>(i);
      if (!indices.insert(index).second) b.fail("a second parameter block at index " + std::to_string(index));
      IParamBlock2* pb = owner->addParamBlock(static_cast<int>(index),
                                              static_cast<short>(b.has("id") ? b.at("id").integer(-1, 32767) : index));
      if (!b.has("params")) continue;
      Value params = b.at("params").array();
      std::set<long long> ids;
      for (std::size_t k = 0; k < params.size(); ++k) param(params[k], *pb, ids);
    }
  }

  // Defines one parameter and sets its value at time 0. In each branch define comes before
  // SetValue, since it gives the parameter its type. ids is shared by the calls for one block, so
  // an id may recur in another block.
  void param(const Value& p, IParamBlock2& pb, std::set<long long>& ids) {
    p.expectObject({"id", "name", "localName", "type", "value"});
    long long id = p.at("id").integer(0, 32767);
    if (!ids.insert(id).second) p.at("id").fail("a second parameter with id " + std::to_string(id));
    auto pid = static_cast<ParamID>(id);
    std::wstring name = p.at("name").wtext();
    // The localized name falls back to the plain name.
    std::wstring local = p.has("localName") ? p.at("localName").wtext() : name;
    std::string type = p.at("type").text();
    Value v = p.at("value");
    if (type == "float") {
      pb.define(pid, name.c_str(), TYPE_FLOAT, local.c_str());
      pb.SetValue(pid, 0, v.real());
    } else if (type == "int" || type == "bool") {
      pb.define(pid, name.c_str(), type == "int" ? TYPE_INT : TYPE_BOOL, local.c_str());
      // Both kinds are stored as an int, with true as 1 and false as 0. A number is not accepted
      // for a bool, nor true or false for an int.
      pb.SetValue(pid, 0, type == "int" ? static_cast<int>(v.integer(INT_MIN, INT_MAX)) : (v.boolean() ? 1 : 0));
    } else if (type == "color") {
      pb.define(pid, name.c_str(), TYPE_RGBA, local.c_str());
      pb.SetValue(pid, 0, v.color());
    } else if (type == "point3") {
      pb.define(pid, name.c_str(), TYPE_POINT3, local.c_str());
      pb.SetValue(pid, 0, v.point());
    } else if (type == "string" || type == "filename") {
      pb.define(pid, name.c_str(), type == "string" ? TYPE_STRING : TYPE_FILENAME, local.c_str());
      std::wstring text = v.wtext();
      pb.SetValue(pid, 0, text.c_str());
    } else if (type == "map") {
      pb.define(pid, name.c_str(), TYPE_TEXMAP, local.c_str());
      // The key "value" must be present, but null is allowed here and for materials, and means
      // that the parameter refers to nothing.
      pb.SetValue(pid, 0, v.raw().is_null() ? static_cast<Texmap*>(nullptr) : mapRef(v));
    } else if (type == "material") {
      pb.define(pid, name.c_str(), TYPE_MTL, local.c_str());
      pb.SetValue(pid, 0, v.raw().is_null() ? static_cast<Mtl*>(nullptr) : materialRef(v));
    } else {
      p.at("type").fail("unknown parameter type \"" + type + "\" (float, int, bool, color, point3, string, filename, map, material)");
    }
  }

  // ---- nodes ----------------------------------------------------------------

  // Deeper hierarchies than this are refused rather than run out of stack here
  // or in the host's transform evaluation.
  static constexpr int maxDepth = 1000;

  // Makes a node, applies its settings and then descends into its children. Top-level nodes have
  // depth 1, so a chain of 1000 nodes loads and the next level is refused before its node is made.
  void node(const Value& n, INode* parent, int depth) {
    if (depth > maxDepth) n.fail("nodes nest deeper than " + std::to_string(maxDepth) + " levels");
    n.expectObject({"name", "object", "position", "rotation", "scale", "keys", "objectOffset", "lifetime", "hidden",
                    "wireColor", "material", "layer", "hairAndFur", "children"});
    std::wstring name = n.at("name").wtext();
    // The node has to exist before the settings below can be applied to it. Without an "object" it
    // becomes a dummy, which can still carry a transform and children.
    INode* node = n.has("object") ? object(n.at("object"), name, parent) : scene_->addDummy(name.c_str(), parent);
    if (n.has("position")) node->setPosition(n.at("position").point());
    if (n.has("rotation")) node->setRotation(n.at("rotation").quat());
    if (n.has("scale")) node->setScale(n.at("scale").point());
    if (n.has("keys")) keys(n.at("keys"), node);
    if (n.has("objectOffset")) node->setObjectOffset(n.at("objectOffset").matrix());
    if (n.has("lifetime")) {
      Value l = n.at("lifetime");
      if (!l.raw().is_array() || l.size() != 2) l.fail("expected [first frame, last frame]");
      // The two ends are given in frames and stored in ticks. Equal ends are allowed and leave the
      // object alive at that single tick.
      TimeValue a = timeOf(l[0]), b = timeOf(l[1]);
      if (b < a) l.fail("the lifetime ends before it starts");
      node->setObjectLifetime(Interval(a, b));
    }
    if (n.has("hidden")) node->Hide(n.at("hidden").boolean() ? TRUE : FALSE);
    if (n.has("wireColor")) {
      Value c = n.at("wireColor");
      if (!c.raw().is_array() || c.size() != 3) c.fail("expected a colour: an array of 3 whole numbers 0 to 255");
      // Packs red in the lowest byte, then green, then blue: [255, 128, 0] gives 255 + 128 * 256 =
      // 33023. The limit of 255 keeps one channel from spilling into the next.
      node->SetWireColor(static_cast<DWORD>(c[0].integer(0, 255) | (c[1].integer(0, 255) << 8) | (c[2].integer(0, 255) << 16)));
    }
    if (n.has("material")) node->SetMtl(materialRef(n.at("material")));
    if (n.has("layer")) {
      Value l = n.at("layer");
      auto it = layers_.find(l.text());
      if (it == layers_.end()) l.fail("no layer named \"" + l.text() + "\"");
      scene_->setNodeLayer(node, it->second);
    }
    if (n.has("hairAndFur")) hair(n.at("hairAndFur"), node);
    if (n.has("children")) {
      Value children = n.at("children").array();
      // this-> is needed because the local variable node hides the method of the same name. The
      // new node is passed as the parent, so it must be made before its children.
      for (std::size_t i = 0; i < children.size(); ++i) this->node(children[i], node, depth + 1);
    }
  }

  // Keys of a track: objects with "frame" and one value, in rising time order.
  template <class F>
  void eachKey(const Value& list, const char* valueKey, F add) {
    TimeValue last = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      Value key = list[i];
      key.expectObject({"frame", valueKey});
      TimeValue t = timeOf(key.at("frame"));
      // Times are compared after rounding to ticks, so frames 1 and 1.001 both give tick 160 at
      // the default rate and the second is refused. The first key is exempt, because last starts
      // at 0 and a track may begin at frame 0 or earlier.
      if (i > 0 && t <= last) key.at("frame").fail("keys must come in rising time order");
      last = t;
      add(t, key.at(valueKey));
    }
  }

  void keys(const Value& k, INode* node) {
    k.expectObject({"position", "rotation", "scale"});
    // Runs eachKey for a track that is present and skips one that is not. The parameter add is
    // generic because the three callers pass different lambdas.
    auto each = [&](const char* track, auto add) {
      if (k.has(track)) eachKey(k.at(track).array(), "value", add);
    };
    each("position", [&](TimeValue t, const Value& v) { node->addPositionKey(t, v.point()); });
    each("rotation", [&](TimeValue t, const Value& v) { node->addRotationKey(t, v.quat()); });
    each("scale", [&](TimeValue t, const Value& v) { node->addScaleKey(t, v.point()); });
  }

  void hair(const Value& h, INode* node) {
    h.expectObject({"rootThickness", "tipThickness", "rootColor", "tipColor", "hueVariation", "valueVariation", "strands"});
    // Starts from the defaults of HairAndFur, so keys left out keep those values.
    HairAndFur hf;
    if (h.has("rootThickness")) hf.rootThickness = h.at("rootThickness").real();
    if (h.has("tipThickness")) hf.tipThickness = h.at("tipThickness").real();
    if (h.has("rootColor")) hf.rootColor = h.at("rootColor").color();
    if (h.has("tipColor")) hf.tipColor = h.at("tipColor").color();
    if (h.has("hueVariation")) hf.hueVariation = h.at("hueVariation").real();
    if (h.has("valueVariation")) hf.valueVariation = h.at("valueVariation").real();
    if (h.has("strands")) {
      Value strands = h.at("strands").array();
      for (std::size_t i = 0; i < strands.size(); ++i) {
        Value s = strands[i].array();
        if (s.size() < 2) s.fail("a strand needs at least 2 points");
        // The reference is into the strands vector and holds only until the next strand is added,
        // so it is taken afresh in each round.
        auto& pts = hf.strands.emplace_back();
        for (std::size_t k = 0; k < s.size(); ++k) pts.push_back(s[k].point());
      }
    }
    node->setHairAndFur(hf);
  }

  INode* object(const Value& o, const std::wstring& name, INode* parent) {
    if (!o.raw().is_object()) o.fail("expected an object");
    // The type is read before any key check, because the permitted keys depend on it; the
    // functions called here each check their own list.
    std::string type = o.at("type").text();
    if (type == "mesh") return mesh(o, name, parent);
    if (type == "spline") return spline(o, name, parent);
    if (type == "light") return light(o, name, parent);
    if (type == "camera") return camera(o, name, parent);
    if (type == "dummy") {
      o.expectObject({"type"});
      return scene_->addDummy(name.c_str(), parent);
    }
    o.at("type").fail("unknown object type \"" + type + "\" (mesh, spline, light, camera or dummy)");
  }

  // ---- meshes ---------------------------------------------------------------

  Mesh meshData(const Value& o, bool topologyGiven) {
    Mesh m;
    if (o.has("generator")) {
      if (topologyGiven) o.at("generator").fail("a generated mesh has no vertices or faces of its own");
      return generated(o.at("generator"));
    }
    Value verts = o.at("vertices").array();
    Value faces = o.at("faces").array();
    // The arrays are sized before they are filled, since setVert and getFace address existing
    // entries.
    m.setNumVerts(static_cast<int>(verts.size()));
    for (std::size_t i = 0; i < verts.size(); ++i) m.setVert(static_cast<int>(i), verts[i].point());
    m.setNumFaces(static_cast<int>(faces.size()));
    for (std::size_t i = 0; i < faces.size(); ++i) {
      DWORD v[3];
      triple(faces[i], verts.size(), "vertex", v);
      m.getFace(static_cast<int>(i)).setVerts(v);
    }
    return m;
  }

  // Reads three indices and checks that each is below count. Mesh faces, map faces and normal
  // faces share it, with what naming the kind in the message. With a count of 0 no index is valid.
  void triple(const Value& f, std::size_t count, const char* what, DWORD out[3]) const {
    if (!f.raw().is_array() || f.size() != 3) f.fail("expected a face: an array of 3 indices");
    for (std::size_t k = 0; k < 3; ++k) {
      // The upper limit is left wide open so that an index that is too large reaches the check
      // below, whose message names the count. The lower limit of 0 makes the unsigned comparison
      // there exact.
      long long v = f[k].integer(0, std::numeric_limits<long long>::max());
      if (static_cast<unsigned long long>(v) >= count)
        f[k].fail(std::string(what) + " index " + std::to_string(v) + " out of range (" + std::to_string(count) + " " + what +
                  (count == 1 ? "" : "s") + ")");
      out[k] = static_cast<DWORD>(v);
    }
  }

  // The caps of 4096 bound the size of a generated mesh. A box may leave out its size and is then
  // 10 on each side, while a grid and a sphere must state their dimensions.
  Mesh generated(const Value& g) {
    g.expectObject({"kind", "size", "width", "length", "cols", "rows", "radius", "segments"});
    std::string kind = g.at("kind").text();
    if (kind == "box") {
      Point3 s = g.has("size") ? g.at("size").point() : Point3(10, 10, 10);
      return makeBox(s.x, s.y, s.z);
    }
    if (kind == "grid")
      return makeGrid(g.at("width").real(), g.at("length").real(), static_cast<int>(g.at("cols").integer(1, 4096)),
                      static_cast<int>(g.at("rows").integer(1, 4096)));
    // Without "rows" the rings are segments / 2 + 1 in whole numbers. 16 segments give 9 rings,
    // hence 16 * 8 + 2 = 130 vertices and 256 faces. The least value, 3 segments, gives 2 rings,
    // which is just what makeSphere needs.
    if (kind == "sphere")
      return makeSphere(g.at("radius").real(), static_cast<int>(g.at("segments").integer(3, 4096)),
                        static_cast<int>(g.has("rows") ? g.at("rows").integer(2, 4096) : g.at("segments").integer(3, 4096) / 2 + 1));
    g.at("kind").fail("unknown generator \"" + kind + "\" (box, grid or sphere)");
  }

  // Completes the mesh data first and makes the node afterwards. m also stays the base that the
  // mesh keys of a deformation start from.
  INode* mesh(const Value& o, const std::wstring& name, INode* parent) {
    o.expectObject({"type", "class", "vertices", "faces", "generator", "smoothing", "materialIds", "maps", "normals",
                    "deformable", "deformation"});
    bool topology = o.has("vertices") || o.has("faces");
    Mesh m = meshData(o, topology);
    int faces = m.getNumFaces();
    if (o.has("smoothing")) {
      // perFace ensures one entry per face, so the loop can index the list by face number. This
      // works for generated meshes too, provided the file's list matches the generated face count.
      Value s = perFace(o.at("smoothing"), faces);
      for (int i = 0; i < faces; ++i) m.getFace(i).setSmGroup(static_cast<DWORD>(s[static_cast<std::size_t>(i)].integer(0, 0xFFFFFFFFll)));
    }
    if (o.has("materialIds")) {
      Value s = perFace(o.at("materialIds"), faces);
      for (int i = 0; i < faces; ++i) m.getFace(i).setMatID(static_cast<MtlID>(s[static_cast<std::size_t>(i)].integer(0, 65535)));
    }
    if (o.has("maps")) meshMaps(o.at("maps").array(), m);
    if (o.has("normals")) normals(o.at("normals"), m);

    INode* node;
    // Compares the raw JSON value with the text instead of calling text(), because "class" may
    // also be an array, for which text() would fail.
    if (!o.has("class") || o.at("class").raw() == "tri") {
      node = scene_->addMesh(name.c_str(), m, parent);
    } else if (o.at("class").raw() == "poly") {
      node = scene_->addMeshObject(name.c_str(), m, EPOLYOBJ_CLASS_ID, parent);
    } else {
      Value c = o.at("class");
      if (!c.raw().is_array() || c.size() != 2) c.fail("expected \"tri\", \"poly\" or a class id: an array of 2 whole numbers");
      node = scene_->addMeshObject(name.c_str(), m,
                                   Class_ID(static_cast<ULONG>(c[0].integer(0, 0xFFFFFFFFll)), static_cast<ULONG>(c[1].integer(0, 0xFFFFFFFFll))),
                                   parent);
    }
    // The cast relies on both builders above making an object derived from MeshGeometry.
    auto* geom = static_cast<MeshGeometry*>(node->GetObjectRef());
    if (o.has("deformable")) geom->setDeformable(o.at("deformable").boolean());
    if (o.has("deformation")) deformation(o.at("deformation"), node, m);
    return node;
  }

  // Checks that v is an array with one entry per face and returns a copy of it. The copy keeps v's
  // parent, so it may outlive a temporary argument.
  Value perFace(const Value& v, int faces) const {
    v.array();
    if (static_cast<int>(v.size()) != faces)
      v.fail("expected one value per face (" + std::to_string(faces) + "), found " + std::to_string(v.size()));
    return v;
  }

  void meshMaps(const Value& list, Mesh& m) {
    std::set<long long> channels;
    for (std::size_t i = 0; i < list.size(); ++i) {
      Value mp = list[i];
      mp.expectObject({"channel", "vertices", "faces"});
      long long ch = mp.at("channel").integer(0, MAX_MESHMAPS - 1);
      if (!channels.insert(ch).second) mp.at("channel").fail("a second map for channel " + std::to_string(ch));
      int c = static_cast<int>(ch);
      Value verts = mp.at("vertices").array();
      Value faces = perFace(mp.at("faces"), m.getNumFaces());
      // Channels may come in any order, so the number of maps only grows, and TRUE keeps those
      // already filled. Channel 3 followed by 1 makes room for four maps once and leaves the count
      // alone the second time.
      if (m.getNumMaps() <= c) m.setNumMaps(c + 1, TRUE);
      m.setMapSupport(c, TRUE);
      m.setNumMapVerts(c, static_cast<int>(verts.size()));
      for (std::size_t k = 0; k < verts.size(); ++k) {
        Value uv = verts[k];
        if (!uv.raw().is_array() || (uv.size() != 2 && uv.size() != 3)) uv.fail("expected texture coordinates: 2 or 3 numbers");
        // A missing third coordinate becomes 0.
        m.setMapVert(c, static_cast<int>(k), UVVert(uv[0].real(), uv[1].real(), uv.size() == 3 ? uv[2].real() : 0.0f));
      }
      m.setNumMapFaces(c, m.getNumFaces());
      // The face array is fetched only after setNumMapFaces has sized it. Map faces run parallel
      // to the mesh faces: entry k belongs to face k, but its indices point into this channel's
      // own vertices.
      TVFace* tf = m.mapFaces(c);
      for (std::size_t k = 0; k < faces.size(); ++k) triple(faces[k], verts.size(), "map vertex", tf[k].t);
    }
  }

  // {"normals": [[x, y, z], ...], "faces": [[a, b, c], ...], "explicit": [0, 2]}
  void normals(const Value& n, Mesh& m) {
    n.expectObject({"normals", "faces", "explicit"});
    Value list = n.at("normals").array();
    Value faces = perFace(n.at("faces"), m.getNumFaces());
    // Creates the mesh's store of specified normals, so this call must come before the pointer to
    // it is fetched.
    m.SpecifyNormals();
    MeshNormalSpec* spec = m.GetSpecifiedNormals();
    spec->SetNumNormals(static_cast<int>(list.size()));
    // The vectors are stored as given, without being normalized.
    for (std::size_t i = 0; i < list.size(); ++i) spec->Normal(static_cast<int>(i)) = list[i].point();
    spec->SetNumFaces(m.getNumFaces());
    for (std::size_t i = 0; i < faces.size(); ++i) {
      DWORD v[3];
      triple(faces[i], list.size(), "normal", v);
      for (int k = 0; k < 3; ++k) spec->SetNormalIndex(static_cast<int>(i), k, static_cast<int>(v[k]));
    }
    if (n.has("explicit")) {
      // The entries are positions in the "normals" list, not faces or corners, so one entry marks
      // the normal for all corners that share it.
      Value ex = n.at("explicit").array();
      for (std::size_t i = 0; i < ex.size(); ++i) {
        long long id = ex[i].integer(0, std::numeric_limits<long long>::max());
        if (static_cast<std::size_t>(id) >= list.size()) ex[i].fail("normal index " + std::to_string(id) + " out of range");
        spec->SetNormalExplicit(static_cast<int>(id), true);
      }
    }
  }

  // {"keys": [{"frame": 0, "vertices": [...]}, ...]} (same faces as the mesh) or
  // {"wave": {"amplitude": 2, "frames": 10}}: every vertex moves along z by
  // amplitude * sin(2 pi (frame / frames + x / 100)).
  void deformation(const Value& d, INode* node, const Mesh& base) {
    d.expectObject({"keys", "wave"});
    if (d.has("keys")) {
      eachKey(d.at("keys").array(), "vertices", [&](TimeValue t, const Value& list) {
        Value verts = list.array();
        if (static_cast<int>(verts.size()) != base.getNumVerts())
          verts.fail("expected one position per vertex of the mesh (" + std::to_string(base.getNumVerts()) + ")");
        // The key starts as a copy of the base mesh and only its positions are replaced. Keys
        // therefore share the base's faces, so positions can be interpolated between them; that is
        // also why the vertex count must match.
        Mesh km(base);
        for (std::size_t v = 0; v < verts.size(); ++v) km.setVert(static_cast<int>(v), verts[v].point());
        scene_->addMeshKey(node, t, km);
      });
    }
    // A wave may be combined with keys; it is then applied to the mesh that the keys yield at that
    // time.
    if (d.has("wave")) {
      Value w = d.at("wave");
      w.expectObject({"amplitude", "frames"});
      float amplitude = w.at("amplitude").real();
      float frames = w.at("frames").real();
      if (!(frames > 0)) w.at("frames").fail("the period must be above 0 frames");
      // Turns the period into ticks, as the function receives its time in ticks: 10 frames at 160
      // ticks are 1600. At tick 400 a vertex with x = 0 is a quarter period in, so it rises by the
      // full amplitude.
      float ticks = frames * static_cast<float>(scene_->ticksPerFrame());
      // The numbers are captured by value because the scene keeps the function after this Loader
      // is gone.
      scene_->setPerFrameDeformation(node, [amplitude, ticks](TimeValue t, Mesh& m) {
        for (int i = 0; i < m.getNumVerts(); ++i) {
          Point3& p = m.getVert(i);
          p.z += amplitude * std::sin(6.2831853f * (static_cast<float>(t) / ticks + p.x / 100.0f));
        }
      });
    }
  }

  // ---- shapes, lights, cameras ----------------------------------------------

  INode* spline(const Value& o, const std::wstring& name, INode* parent) {
    o.expectObject({"type", "class", "splines", "renderable", "thickness"});
    BezierShape shape;
    Value splines = o.at("splines").array();
    for (std::size_t i = 0; i < splines.size(); ++i) {
      Value s = splines[i];
      s.expectObject({"closed", "knots"});
      Spline3D* sp = shape.NewSpline();
      Value knots = s.at("knots").array();
      if (knots.size() < 2) knots.fail("a spline needs at least 2 knots");
      for (std::size_t k = 0; k < knots.size(); ++k) {
        Value kn = knots[k];
        kn.expectObject({"point", "in", "out", "type"});
        Point3 p = kn.at("point").point();
        // A handle left out lies on the knot's own point.
        Point3 in = kn.has("in") ? kn.at("in").point() : p;
        Point3 out = kn.has("out") ? kn.at("out").point() : p;
        int ktype = KTYPE_BEZIER;
        if (kn.has("type")) {
          std::string t = kn.at("type").text();
          if (t == "corner") ktype = KTYPE_CORNER;
          else if (t == "bezierCorner") ktype = KTYPE_BEZIER_CORNER;
          else if (t == "auto") ktype = KTYPE_AUTO;
          else if (t != "bezier") kn.at("type").fail("unknown knot type \"" + t + "\" (bezier, corner, bezierCorner or auto)");
        }
        sp->AddKnot(SplineKnot(ktype, LTYPE_CURVE, p, in, out));
      }
      // An absent "closed" leaves the spline as NewSpline made it.
      if (s.has("closed")) sp->SetClosed(s.at("closed").boolean() ? 1 : 0);
    }
    // splineCount is a field apart from the splines themselves, so it is brought into line once
    // the last spline has been added and before the shape is copied.
    shape.splineCount = shape.SplineCount();
    INode* node;
    if (!o.has("class") || o.at("class").raw() == "editable") {
      node = scene_->addShape(name.c_str(), shape, parent);
    } else {
      Value c = o.at("class");
      if (!c.raw().is_array() || c.size() != 2) c.fail("expected \"editable\" or a class id: an array of 2 whole numbers");
      // A shape of another class is made as ShapeOfClass, given a copy of the splines, and then
      // put on a node. The scene owns the object from create on, so a later failure does not leak
      // it.
      auto* obj = scene_->create<ShapeOfClass>(
          Class_ID(static_cast<ULONG>(c[0].integer(0, 0xFFFFFFFFll)), static_cast<ULONG>(c[1].integer(0, 0xFFFFFFFFll))));
      obj->bezier() = shape;
      node = scene_->createNode(name.c_str(), obj, parent);
    }
    auto* so = static_cast<ShapeObject*>(node->GetObjectRef());
    if (o.has("renderable")) so->SetRenderable(o.at("renderable").boolean() ? TRUE : FALSE);
    if (o.has("thickness")) so->SetThickness(0, o.at("thickness").real());
    return node;
  }

  INode* light(const Value& o, const std::wstring& name, INode* parent) {
    // The kind is read first because the permitted keys differ by kind: a "radius" on an omni
    // light, for instance, is refused.
    std::string kind = o.at("kind").text();
    INode* node = nullptr;
    if (kind == "omni" || kind == "spot" || kind == "directional") {
      o.expectObject({"type", "kind", "color", "intensity", "on"});
      Class_ID cid = kind == "omni" ? OMNI_LIGHT_CLASS_ID : kind == "spot" ? FSPOT_LIGHT_CLASS_ID : DIR_LIGHT_CLASS_ID;
      int type = kind == "omni" ? OMNI_LIGHT : kind == "spot" ? FSPOT_LIGHT : DIR_LIGHT;
      node = scene_->addLight(name.c_str(), scene_->create<StandardLight>(cid, type), parent);
    } else if (kind == "photometric") {
      o.expectObject({"type", "kind", "color", "intensity", "on", "shape", "distribution", "kelvin", "radius", "outline",
                      "webFile", "webRotation"});
      static const std::map<std::string, int> shapes = {
          {"targetPoint", LightscapeLight::TARGET_POINT_TYPE}, {"point", LightscapeLight::FREE_POINT_TYPE},
          {"targetLine", LightscapeLight::TARGET_LINEAR_TYPE}, {"line", LightscapeLight::FREE_LINEAR_TYPE},
          {"targetArea", LightscapeLight::TARGET_AREA_TYPE},   {"area", LightscapeLight::FREE_AREA_TYPE},
          {"targetDisc", LightscapeLight::TARGET_DISC_TYPE},   {"disc", LightscapeLight::FREE_DISC_TYPE},
          {"targetSphere", LightscapeLight::TARGET_SPHERE_TYPE}, {"sphere", LightscapeLight::FREE_SPHERE_TYPE},
          {"targetCylinder", LightscapeLight::TARGET_CYLINDER_TYPE}, {"cylinder", LightscapeLight::FREE_CYLINDER_TYPE}};
      // Without "shape" the light is a free point. The type is settled before the object is made,
      // because it is passed to the constructor.
      int type = LightscapeLight::FREE_POINT_TYPE;
      if (o.has("shape")) {
        auto it = shapes.find(o.at("shape").text());
        if (it == shapes.end()) o.at("shape").fail("unknown photometric shape \"" + o.at("shape").text() + "\"");
        type = it->second;
      }
      auto* l = scene_->create<LightscapeLight>(type);
      if (o.has("distribution")) {
        static const std::map<std::string, int> dists = {{"isotropic", LightscapeLight::ISOTROPIC_DIST},
                                                         {"spotlight", LightscapeLight::SPOTLIGHT_DIST},
                                                         {"diffuse", LightscapeLight::DIFFUSE_DIST},
                                                         {"web", LightscapeLight::WEB_DIST}};
        auto it = dists.find(o.at("distribution").text());
        if (it == dists.end()) o.at("distribution").fail("unknown distribution \"" + o.at("distribution").text() + "\"");
        l->SetDistribution(it->second);
      }
      if (o.has("kelvin")) l->SetKelvin(0, o.at("kelvin").real());
      if (o.has("radius")) l->SetRadius(0, o.at("radius").real());
      if (o.has("outline")) {
        Value pts = o.at("outline").array();
        std::vector<Point3> outline;
        for (std::size_t i = 0; i < pts.size(); ++i) outline.push_back(pts[i].point());
        l->SetShape(outline);
      }
      if (o.has("webFile")) {
        // The three numbers are rotations about x, y and z in degrees, 0 if left out. They are
        // read only together with a web file, since setWebFile stores both.
        Point3 r = o.has("webRotation") ? o.at("webRotation").point() : Point3(0, 0, 0);
        l->setWebFile(o.at("webFile").wtext().c_str(), r.x, r.y, r.z);
      }
      node = scene_->addLight(name.c_str(), l, parent);
    } else if (kind == "sky") {
      o.expectObject({"type", "kind", "color", "intensity", "on", "map"});
      node = scene_->addSkyLight(name.c_str(), o.has("map") ? mapRef(o.at("map")) : nullptr, parent);
    } else {
      o.at("kind").fail("unknown light kind \"" + kind + "\" (omni, spot, directional, photometric or sky)");
    }
    // From here on the kinds share their settings. These come last so that values in the file
    // replace those that creating the light has set; keys left out change nothing.
    auto* lo = static_cast<LightObject*>(node->GetObjectRef());
    if (o.has("color")) lo->SetRGBColor(0, o.at("color").point());
    if (o.has("intensity")) lo->SetIntensity(0, o.at("intensity").real());
    if (o.has("on")) lo->SetUseLight(o.at("on").boolean() ? 1 : 0);
    return node;
  }

  INode* camera(const Value& o, const std::wstring& name, INode* parent) {
    o.expectObject({"type", "fov", "fovKeys", "clip", "target", "ortho", "targetDistance"});
    // The file gives degrees and the camera takes radians; the default 0.7853982 is 45 degrees.
    float fov = o.has("fov") ? o.at("fov").real() * 3.14159265f / 180.0f : 0.7853982f;
    // Both ends are excluded. The default passes, so "fov" is present whenever this fails.
    if (!(fov > 0 && fov < 3.14159265f)) o.at("fov").fail("the field of view must lie between 0 and 180 degrees");
    INode* node = o.has("target") ? scene_->addTargetCamera(name.c_str(), fov, o.at("target").point(), parent)
                                  : scene_->addCamera(name.c_str(), fov, parent);
    auto* cam = static_cast<Camera*>(node->GetObjectRef());
    if (o.has("fovKeys")) {
      eachKey(o.at("fovKeys").array(), "fov",
              [&](TimeValue t, const Value& v) { cam->addFovKey(t, v.real() * 3.14159265f / 180.0f); });
    }
    if (o.has("clip")) {
      Value c = o.at("clip");
      c.expectObject({"manual", "near", "far"});
      float hither = c.has("near") ? c.at("near").real() : 1.0f;
      float yon = c.has("far") ? c.at("far").real() : 1000.0f;
      // The defaults take part in this check: a "near" of 2000 without a "far" is compared with
      // 1000 and refused. Equal distances are allowed.
      if (yon < hither) c.fail("the far clipping plane lies before the near one");
      // Giving "clip" at all switches manual clipping on, unless "manual" says false.
      cam->setClipping(c.has("manual") ? c.at("manual").boolean() : true, hither, yon);
    }
    if (o.has("ortho")) cam->setOrtho(o.at("ortho").boolean());
    if (o.has("targetDistance")) cam->setTargetDistance(o.at("targetDistance").real());
    return node;
  }

  // Refers to the name given to the constructor, which must outlive the Loader.
  const std::string& file_;
  std::string base_;
  std::unique_ptr<Scene> scene_;
  // The pointers in these three tables are not owned; the objects belong to the scene and stay
  // valid after the tables are gone.
  std::map<std::string, ILayerProperties*> layers_;
  std::map<std::string, Texmap*> maps_;
  std::map<std::string, Mtl*> materials_;
};

// Answers the part before the last slash: "x/y.json" gives "x", "/y.json" keeps the root "/", and
// a bare file name gives an empty string. Only forward slashes are recognised.
std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Builds the document like the library's own reader, and also refuses a key that an
// object already holds (the library would keep the last) and reports where the text
// stopped, number overflows included.
class StrictReader : public nlohmann::detail::json_sax_dom_parser<json> {
public:
  using Base = nlohmann::detail::json_sax_dom_parser<json>;
  // false turns off the base's exceptions, so errors arrive through parse_error and parse can work
  // out their position.
  explicit StrictReader(json& doc) : Base(doc, false) {}

  bool null() { return value(&Base::null); }
  bool boolean(bool v) { return value([&](Base& b) { return b.boolean(v); }); }
  bool number_integer(json::number_integer_t v) { return value([&](Base& b) { return b.number_integer(v); }); }
  bool number_unsigned(json::number_unsigned_t v) { return value([&](Base& b) { return b.number_unsigned(v); }); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return value([&](Base& b) { return b.number_float(v, s); });
  }
  bool string(json::string_t& v) { return value([&](Base& b) { return b.string(v); }); }
  bool binary(json::binary_t& v) { return value([&](Base& b) { return b.binary(v); }); }
  bool start_object(std::size_t n) {
    frames_.push_back(Frame{false, 0, {}, {}});
    return Base::start_object(n);
  }
  bool key(json::string_t& k) {
    Frame& top = frames_.back();
    if (!top.keys.insert(k).second) {
      duplicate = true;
      duplicateKey = k;
      duplicatePlace = pointer(k);
      return false;
    }
    top.key = k;
    return Base::key(k);
  }
  bool end_object() { return end(&Base::end_object); }
  bool start_array(std::size_t n) {
    frames_.push_back(Frame{true, 0, {}, {}});
    return Base::start_array(n);
  }
  bool end_array() { return end(&Base::end_array); }
  // Copies what it needs, since the exception does not outlive the call, and returns false to end
  // parsing.
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    failed = true;
    errorByte = position;
    errorToken = token;
    errorText = e.what();
    return false;
  }

  bool duplicate = false;
  std::string duplicateKey, duplicatePlace;
  bool failed = false;
  std::size_t errorByte = 0;
  std::string errorToken, errorText;

private:
  // One open object or array. In an array, index counts the elements finished so far, which is the
  // position of the current one. In an object, keys holds the names met and key the one whose
  // value is being read.
  struct Frame {
    bool array;
    std::size_t index;
    std::set<std::string> keys;
    std::string key;
  };

  // Passes a value to the base and then moves the enclosing array, if there is one, to its next
  // element. std::invoke lets f be a member function or a lambda.
  template <typename F>
  bool value(F f) {
    const bool ok = std::invoke(f, static_cast<Base&>(*this));
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return ok;
  }
  bool end(bool (Base::*f)()) {
    // The closed container is itself a value of the one around it. Its frame goes first, so that
    // value advances the outer array's index and not that of the container just closed.
    frames_.pop_back();
    return value(f);
  }
  static void appendEscaped(std::string& out, const std::string& k) {
    for (char c : k) {
      // In a JSON pointer "~" is written "~0" and "/" is written "~1", so "a/b~c" becomes
      // "a~1b~0c".
      if (c == '~' || c == '/') {
        out.push_back('~');
        out.push_back(c == '~' ? '0' : '1');
      } else {
        out.push_back(c);
      }
    }
  }
  // The JSON pointer of the innermost open object or array, and of a key in it.
  std::string pointer(const std::string& key) const {
    std::string p;
    // The innermost frame is left out, because its step is the key passed in. For [[1], {"a": 1,
    // "a": 2}] the outer array stands at index 1, which gives "/1/a".
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      p.push_back('/');
      if (frames_[i].array)
        p.append(std::to_string(frames_[i].index));
      else
        appendEscaped(p, frames_[i].key);
    }
    p.push_back('/');
    appendEscaped(p, key);
    return p;
  }

  std::vector<Frame> frames_;
};

}  // namespace

// Throws SceneFileError for text that cannot be read as JSON as well as for content that does not
// make a scene. name is used in messages only; baseFolder may be empty, and relative paths then
// stay as written.
std::unique_ptr<Scene> parse(const std::string& text, const std::string& name, const std::string& baseFolder) {
  json doc;
  StrictReader reader(doc);
  // The library binds the handlers by the static type of this pointer, not through virtual calls.
  // It must be a StrictReader pointer, or the base's handlers would run instead. Both flags are
  // tested below before the document is used.
  json::sax_parse(text, &reader);
  if (reader.duplicate) throw SceneFileError(name, reader.duplicatePlace, "a second key \"" + reader.duplicateKey + "\" in one object");
  if (reader.failed) {
    // Line and column of the byte the parser stopped at; for a number out of range, of
    // the number's first character.
    const std::string& what = reader.errorText;
    const bool overflow = what.find("number overflow") != std::string::npos;
    // The parser counts the bytes read, so the last one read lies one lower as an index; at 0
    // nothing is subtracted, to avoid wrapping round.
    std::size_t stop = reader.errorByte - (reader.errorByte > 0 ? 1 : 0);
    // Here the count covers the whole number, so its length is taken off. In "[1e999]" 6 bytes are
    // read and 5 belong to the number, which leaves index 1, or column 2.
    if (overflow) stop = reader.errorByte - std::min(reader.errorByte, reader.errorToken.size());
    std::size_t line = 1, column = 1;
    // Columns count bytes, so a character of two bytes in UTF-8 advances the column by two.
    for (std::size_t i = 0; i < stop && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    // The library's message begins with its own code and position, which would repeat the place
    // given here. The text after the first ": " that follows "parse error" is kept, or the whole
    // message if there is none.
    auto colon = what.find(": ", what.find("parse error"));
    throw SceneFileError(name, "line " + std::to_string(line) + " column " + std::to_string(column),
                         overflow ? "number out of range (" + reader.errorToken + ")"
                                  : "not valid JSON (" + (colon == std::string::npos ? what : what.substr(colon + 2)) + ")");
  }
  try {
    return Loader(name, baseFolder).run(doc);
  } catch (const json::exception& e) {
    // Catches exceptions of the JSON library itself, so callers see one exception type for bad
    // content. The exact place is not known here, hence "/".
    throw SceneFileError(name, "/", e.what());
  }
}

std::unique_ptr<Scene> load(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path file = fileSystemPath(path);
  // Tested before opening because some platforms let a folder be opened as a stream and fail only
  // on reading. If the check itself fails, it answers false and the open below reports the
  // problem.
  if (std::filesystem::is_directory(file, ec)) throw SceneFileError(path, "", "is a folder, not a scene file");
  // Binary mode keeps the bytes as they are in the file, so the positions in error messages match
  // it.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SceneFileError(path, "", "cannot open the file");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw SceneFileError(path, "", "cannot read the file");
  // The folder is made absolute so that a later change of the working directory does not move the
  // scene's relative paths. If that fails, the folder part of the given path is used.
  std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  return parse(text.str(), path, ec ? folderOf(path) : utf8Text(absolute.parent_path()));
}

// Loads without throwing for these errors: on failure it answers null and sets error; on success
// error is left untouched.
std::unique_ptr<Scene> tryLoad(const std::string& path, std::string& error) {
  try {
    return load(path);
  } catch (const SceneFileError& e) {
    error = e.what();
  } catch (const std::exception& e) {
    // Other exceptions do not carry the file's name, so it is put in front; a SceneFileError
    // already has it.
    error = path + ": " + e.what();
  }
  return nullptr;
}

}  // namespace standin::scenefile
