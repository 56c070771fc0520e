// One material builder's share of a host mesh as a welded triangle mesh: shared by the
// static mesh conversion and the per-frame sampling of deforming nodes.
#pragma once

#include <max.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {
class TriangleObject;
}
class MaterialMap;
class ObjectOffset;
class VertexVariantTable;
struct VertexNormal;

struct BuilderMesh {
  // Null when no face of the builder produced a vertex.
  std::shared_ptr<orv::TriangleObject> object;
  // Some slot of the map belongs to the builder.
  bool used = false;
  // Host meshes that break their own invariants.
  bool badFaces = false;
  bool badTextureCorners = false;
};

// The faces of every material builder of a mesh, each builder's in face order, sorted
// out in one pass rather than one pass over all faces per builder.
struct BuilderFaces {
  BuilderFaces(const Mesh& mesh, const MaterialMap& map);
  std::vector<std::uint32_t> faces;  // grouped by builder
  std::vector<std::uint32_t> start;  // builder b's are faces[start[b]] to faces[start[b + 1] - 1]
};

// Faces of builder b in face order, positions and normals through the object offset;
// the object keeps its default material. The variant table is left filled for the
// caller to clear.
// Without groups every face of the mesh is looked at.
BuilderMesh buildBuilderMesh(Mesh& mesh, std::uint32_t b, MaterialMap& map, VertexVariantTable& table,
                             std::vector<VertexNormal>& normals, const ObjectOffset& offset, std::string name,
                             const BuilderFaces* groups = nullptr);
