/*
 * Holds named geometry and writes an indexed triangle mesh to a scene through the front end,
 * either whole or as a reference. A mesh starts undefined, and each write then sends its lists in
 * full after validate has checked them. Calling define writes the lists once, frees them and
 * records the object id; from then on write emits just an instance carrying that id. The defined
 * flag and id in the base class steer both validate and writeGeometry, so they may change only
 * after the full lists have gone out.
 */
#include "LightGeometry.h"

#include <utility>

#include "Material.h"
#include "orvSceneapi_oo.h"

namespace orv {

namespace {

// The writer counts list elements in 32 bits; a longer list cannot be written whole.
bool fitsCount32(size_t elements) { return elements <= UINT32_MAX; }

}  // namespace

LightGeometry::LightGeometry(std::string name) : name_(std::move(name)) {}

LightGeometry::~LightGeometry() {}

bool LightGeometry::isDefined() const { return defined_; }

void LightGeometry::setMaterial(std::shared_ptr<Material> material) { material_ = std::move(material); }

std::shared_ptr<Material> LightGeometry::getMaterial() const { return material_; }

void LightGeometry::setName(const std::string& name) {
    if (&name != &name_) name_ = name;
}

std::string LightGeometry::getName() const { return name_; }

void LightGeometry::markDefined(uint64_t id) {
    defined_ = true;
    definitionId_ = id;
}

TriangleObject::TriangleObject(std::string name) : LightGeometry(std::move(name)) {
    // Gives write a material from the start; passing null to setMaterial later removes it, and the
    // mesh is then written without one.
    setMaterial(std::make_shared<Diffuse>("default"));
}

TriangleObject::~TriangleObject() {}

bool TriangleObject::sameButPositionsAndNormals(const TriangleObject& other) const {
    // The definition id has to take part: defined meshes have empty lists, so without it two
    // different definitions would compare equal. The float lists compare by value, so a NaN in
    // them makes a mesh unequal even to itself.
    return triangles_ == other.triangles_ && uvs_ == other.uvs_ && uvIndices_ == other.uvIndices_ &&
           normalIndices_ == other.normalIndices_ && vertexColors_ == other.vertexColors_ && flags_ == other.flags_ &&
           isDefined() == other.isDefined() && definitionId() == other.definitionId();
}

bool TriangleObject::validate() {
    // A defined mesh has given up its lists, so checking them would report missing triangles and
    // stop write from emitting the reference. The text of the last real check stays as it was.
    if (isDefined()) return true;
    std::string text;
    // Normals run either parallel to the vertices or through one index per triangle corner. With 4
    // vertices and 2 triangles that means 12 floats in normals_, or 6 entries in normalIndices_
    // and a free number of normals.
    if (!normals_.empty()) {
        if (!normalIndices_.empty() && normalIndices_.size() != triangles_.size())
            text += "Normals count does not match number of triangles " + std::to_string(normalIndices_.size()) +
                    " vs " + std::to_string(triangles_.size());
        else if (normalIndices_.empty() && normals_.size() != vertices_.size())
            text += "Number of normals does not equal number of vertices";
    } else if (!normalIndices_.empty()) {
        text += "No normals defined for index";
    }
    // Cross-multiplied because a vertex takes three floats and a uv two: 4 vertices give 12 floats
    // and need 8 uv floats, and 2 * 12 equals 3 * 8. With an index list the number of uvs is free.
    if (!uvs_.empty()) {
        if (!uvIndices_.empty() && uvIndices_.size() != triangles_.size())
            text += "UV index count does not match triangle count";
        else if (uvIndices_.empty() && 2 * vertices_.size() != 3 * uvs_.size())
            text += "Number of uvs(" + std::to_string(uvs_.size()) + ")  does not match vertex count(" +
                    std::to_string(vertices_.size()) + ")";
    } else if (!uvIndices_.empty()) {
        text += "No uvs defined for index";
    }
    if (!vertexColors_.empty() && vertexColors_.size() != vertices_.size())
        text += "VetexColor count does not match number of vertices";
    if (triangles_.empty()) text += "No triangles defined";
    // Lists sent as float triples are counted in triples, the others by single element.
    const bool fits = fitsCount32(vertices_.size() / 3) && fitsCount32(triangles_.size()) && fitsCount32(uvs_.size()) &&
                      fitsCount32(uvIndices_.size()) && fitsCount32(normals_.size() / 3) &&
                      fitsCount32(normalIndices_.size()) && fitsCount32(vertexColors_.size() / 3);
    if (!fits) text += "Mesh lists exceed a 32-bit count";
    validationText_ = std::move(text);
    // Only missing triangles or an oversized list block writing. The other mismatches are reported
    // through the text, but the mesh still goes out.
    return !triangles_.empty() && fits;
}

void TriangleObject::write(orvSceneapi_oo& frontEnd) {
    if (validate()) {
        orvScene_api* api = frontEnd.api();
        api->beginObject(getName().c_str(), true);
        api->flags(flags_);
        writeGeometry(frontEnd);
        // A mesh without material is written without one rather than refused.
        if (const std::shared_ptr<Material> material = getMaterial()) material->write(frontEnd);
        api->endObject();
    }
    // Reported outside the object block, and also when validate refused the mesh, in which case
    // this is all that write emits.
    if (!validationText_.empty()) frontEnd.error(validationText_);
}

void TriangleObject::writeGeometry(orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    if (isDefined()) {
        api->beginGeometry("instance");
        // Undoes the widening done in define, so the id comes out with the same 32 bits that
        // newObjectId returned.
        frontEnd.setInt("id", static_cast<int32_t>(static_cast<uint32_t>(definitionId())));
        api->endGeometry();
        return;
    }
    api->beginGeometry("triangles");
    // Straight from the lists: the writer sends each as one packed block.
    frontEnd.setFloat3s("vertices", vertices_.data(), vertices_.size());
    frontEnd.setInts("triangles", triangles_.data(), triangles_.size());
    // Optional lists are left out entirely when empty, whereas vertices and triangles are always
    // sent.
    if (!uvIndices_.empty()) frontEnd.setInts("triangles_uv", uvIndices_.data(), uvIndices_.size());
    if (!uvs_.empty()) frontEnd.setFloats("uv_tex", uvs_.data(), uvs_.size());
    if (!normalIndices_.empty())
        frontEnd.setInts("triangles_norm", normalIndices_.data(), normalIndices_.size());
    if (!normals_.empty()) frontEnd.setFloat3s("normals", normals_.data(), normals_.size());
    if (!vertexColors_.empty()) frontEnd.setFloat3s("vcolors", vertexColors_.data(), vertexColors_.size());
    api->endGeometry();
}

void TriangleObject::define(orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    api->beginObject(getName().c_str(), false);
    const int32_t id = frontEnd.newObjectId();
    api->flags(flags_);
    // Must come before markDefined, or writeGeometry would emit a reference to this very object
    // instead of its lists.
    writeGeometry(frontEnd);
    api->endObject();
    // The definition stands for the data from now on.
    for (auto* list : {&vertices_, &uvs_, &normals_, &vertexColors_}) std::vector<float>().swap(*list);
    // Swapping with an empty temporary releases the memory, which clear() would not be sure to do.
    for (auto* list : {&triangles_, &uvIndices_, &normalIndices_}) std::vector<uint32_t>().swap(*list);
    // Going through uint32_t prevents sign extension: an id of -1 is kept as 4294967295, not as a
    // 64-bit value with all bits set.
    markDefined(static_cast<uint64_t>(static_cast<uint32_t>(id)));
}

uint64_t TriangleObject::byteSize() const {
    // Floats and indices both take 4 bytes. One bare triangle has 9 position floats and 3 indices,
    // so 48 bytes; a defined mesh gives 0.
    const uint64_t elements = vertices_.size() + triangles_.size() + uvs_.size() + uvIndices_.size() +
                              normals_.size() + normalIndices_.size() + vertexColors_.size();
    return 4 * elements;
}

}  // namespace orv
