#pragma once
// Named geometry with a material, and the indexed triangle mesh.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LightNode.h"

namespace orv {

class Material;

class LightGeometry : public LightNode {
public:
    void write(orvSceneapi_oo& frontEnd) override = 0;
    void define(orvSceneapi_oo& frontEnd) override = 0;
    bool isDefined() const override;
    ~LightGeometry() override;
    virtual uint64_t byteSize() const = 0;
    virtual void setMaterial(std::shared_ptr<Material> material);
    virtual std::shared_ptr<Material> getMaterial() const;
    virtual void setName(const std::string& name);
    virtual std::string getName() const;

    uint64_t definitionId() const { return definitionId_; }
    void markDefined(uint64_t id);

protected:
    explicit LightGeometry(std::string name);

private:
    std::string name_;
    std::shared_ptr<Material> material_;
    bool defined_ = false;
    uint64_t definitionId_ = 0;
};

// An indexed triangle mesh: positions and corner indices, optionally texture
// coordinates and normals (per vertex, or per corner through index lists of their own).
class TriangleObject : public LightGeometry {
public:
    // Starts with a diffuse material named "default".
    explicit TriangleObject(std::string name);
    ~TriangleObject() override;

    // Checks the mesh, then writes it as an object when it has triangles; the findings
    // follow as an error statement.
    void write(orvSceneapi_oo& frontEnd) override;
    // Writes the mesh once as a definition, then drops its lists: later writes refer to
    // the definition by its object id.
    void define(orvSceneapi_oo& frontEnd) override;
    uint64_t byteSize() const override;

    void addVertex(float x, float y, float z) { vertices_.insert(vertices_.end(), {x, y, z}); }
    void addTriangle(uint32_t a, uint32_t b, uint32_t c) { triangles_.insert(triangles_.end(), {a, b, c}); }
    void addNormal(float x, float y, float z) { normals_.insert(normals_.end(), {x, y, z}); }
    void addUV(float u, float v) { uvs_.insert(uvs_.end(), {u, v}); }

    std::vector<float>& vertices() { return vertices_; }
    std::vector<uint32_t>& triangles() { return triangles_; }
    std::vector<float>& uvs() { return uvs_; }
    std::vector<uint32_t>& uvIndices() { return uvIndices_; }
    std::vector<float>& normals() { return normals_; }
    std::vector<uint32_t>& normalIndices() { return normalIndices_; }

    // Everything but the positions and normals is the other mesh's, name and material
    // aside: such a mesh is that mesh with other positions and normals.
    bool sameButPositionsAndNormals(const TriangleObject& other) const;

    // Refreshes the validation text; true when the mesh has triangles.
    bool validate();
    const std::string& validationText() const { return validationText_; }
    void writeGeometry(orvSceneapi_oo& frontEnd);

private:
    std::vector<float> vertices_;
    std::vector<uint32_t> triangles_;
    std::vector<float> uvs_;
    std::vector<uint32_t> uvIndices_;
    std::vector<float> normals_;
    std::vector<uint32_t> normalIndices_;
    std::vector<float> vertexColors_;
    uint32_t flags_ = 0;
    std::string validationText_;
};

}  // namespace orv
