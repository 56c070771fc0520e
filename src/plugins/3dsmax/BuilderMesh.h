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

// Faces of builder b in face order, positions and normals through m; the object keeps
// its default material. The variant table is left filled for the caller to clear.
BuilderMesh buildBuilderMesh(Mesh& mesh, std::uint32_t b, MaterialMap& map, VertexVariantTable& table,
                             std::vector<VertexNormal>& normals, const Matrix3& m, std::string name);
