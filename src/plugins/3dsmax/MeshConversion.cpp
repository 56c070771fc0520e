// Geometry nodes into triangle meshes: one object per material builder, corners of a
// source vertex welded when their normals and texture coordinates agree.
#include "BuilderMesh.h"
#include "MaterialMap.h"
#include "MaxToVXP.h"
#include "ObjectOffset.h"
#include "VertexNormal.h"
#include "VertexVariantTable.h"

#include <LightGeometry.h>
#include <SmartMaterial.h>
#include <orvSceneapi_oo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const Class_ID kBoneClass(0x28BF6E8D, 0x2ECCA840);
// A geometry class that is never converted.
const Class_ID kNeverConvertedClass(0x608B1C8F, 0x2F0B0D2D);

// The first channel of diffuse, opacity, bump and specular that is set; -1 when none is.
int textureChannel(const MaterialBuilder& builder) {
  for (int entry : {MaterialBuilder::channelDiffuse, MaterialBuilder::channelOpacity, MaterialBuilder::channelBump,
                    MaterialBuilder::channelSpecular}) {
    if (builder.mapChannel[entry] >= 0) return builder.mapChannel[entry];
  }
  return -1;
}

}  // namespace

bool MaxToVXP::convertMesh(INode* node) {
  if (updateOnly && changedNodes.count(node) == 0) return false;
  const ObjectState& state = node->EvalWorldState(currentTime, TRUE);
  if (!state.obj || state.obj->SuperClassID() != GEOMOBJECT_CLASS_ID) return false;

  // Every geometry node grows the bounds, also those dropped below. Some objects
  // measure themselves in the viewport the user works in.
  Box3 box;
  state.obj->GetWorldBoundBox(currentTime, node, &ip->GetActiveViewExp(), box);
  sceneBounds += box;

  const Class_ID cid = state.obj->ClassID();
  if (!options->exportBones && cid == kBoneClass) return false;
  if (cid == kNeverConvertedClass) return false;

  const TimeValue t = currentTime;
  Object* obj = node->EvalWorldState(t, TRUE).obj;
  if (!obj) return false;
  const Interval validity = obj->ObjectValidity(t);
  // Later frames of a per-frame export carry only meshes that changed at the frame.
  if (perFrameExport && t != animStart && validity.Start() != t) return false;

  if (obj->CanConvertToType(TRIOBJ_CLASS_ID) == 0) return false;
  auto* tri = static_cast<TriObject*>(obj->ConvertToType(t, TRIOBJ_CLASS_ID));
  if (!tri) return false;
  ScopeGuard deleteTemporary([tri, obj] {
    if (static_cast<Object*>(tri) != obj) tri->DeleteMe();
  });

  Mesh mesh(tri->GetMesh());
  if (mesh.getNumVerts() < 1 || mesh.getNumFaces() < 1) return false;

  auto table = std::make_unique<VertexVariantTable>(static_cast<uint32_t>(mesh.getNumVerts()));
  std::unique_ptr<MaterialMap> map = MaterialMap::create(mesh, node, currentTime);
  std::vector<VertexNormal> normals = computeVertexNormals(mesh);
  // With one slot every face is the one builder's: nothing to sort.
  std::unique_ptr<const BuilderFaces> groups;
  if (map->slotCount > 1) groups = std::make_unique<const BuilderFaces>(mesh, *map);
  for (uint32_t b = 0; b < map->slotCount; ++b) {
    if (!buildTriangleObject(node, &mesh, table.get(), b, &normals, map.get(), groups.get())) break;
  }
  return true;
}

BuilderFaces::BuilderFaces(const Mesh& mesh, const MaterialMap& map) : start(map.slotCount + 1, 0) {
  const int numFaces = mesh.getNumFaces();
  std::vector<int32_t> builderOf(static_cast<size_t>(std::max(numFaces, 0)));
  for (int f = 0; f < numFaces; ++f) {
    const int32_t b = map.slotToBuilder[mesh.getFace(f).getMatID() % map.slotCount];
    builderOf[static_cast<size_t>(f)] = b;
    if (b >= 0 && static_cast<uint32_t>(b) < map.slotCount) ++start[static_cast<size_t>(b) + 1];
  }
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  faces.resize(start.back());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (int f = 0; f < numFaces; ++f) {
    const int32_t b = builderOf[static_cast<size_t>(f)];
    if (b >= 0 && static_cast<uint32_t>(b) < map.slotCount) faces[next[static_cast<size_t>(b)]++] = static_cast<uint32_t>(f);
  }
}

BuilderMesh buildBuilderMesh(Mesh& mesh, std::uint32_t b, MaterialMap& map, VertexVariantTable& table,
                             std::vector<VertexNormal>& normals, const ObjectOffset& offset, std::string name,
                             const BuilderFaces* groups) {
  BuilderMesh result;
  auto object = std::make_shared<orv::TriangleObject>(std::move(name));

  bool used = false;
  for (uint32_t s = 0; s < map.slotCount; ++s) used = used || map.slotToBuilder[s] == static_cast<int32_t>(b);
  if (!used) return result;
  result.used = true;
  const MaterialBuilder* builder = map.builders[b];
  const int numVerts = mesh.getNumVerts();
  const int numFaces = mesh.getNumFaces();
  int32_t n = 0;
  bool sourceChosen = false;
  UVVert* tv = nullptr;
  TVFace* tf = nullptr;
  int numTV = 0;
  int numTF = 0;
  // Host meshes that break their own invariants: such faces are left out, such
  // texture corners read (0, 0), and the scene says so.
  bool& badFaces = result.badFaces;
  bool& badTextureCorners = result.badTextureCorners;

  // The builder's faces: from the groups, or every face tested.
  const uint32_t* listed = groups ? groups->faces.data() + groups->start[b] : nullptr;
  const size_t faceCount = groups ? groups->start[b + 1] - groups->start[b] : static_cast<size_t>(std::max(numFaces, 0));
  // Room for the lists, when the builder's faces are known: a triangle per face, and
  // vertices mostly shared, about one per source vertex.
  const bool counted = groups || map.slotCount == 1;
  const size_t expected = counted ? std::min(3 * faceCount, static_cast<size_t>(std::max(numVerts, 0))) : 0;
  if (counted) {
    object->triangles().reserve(3 * faceCount);
    object->vertices().reserve(3 * expected);
    object->normals().reserve(3 * expected);
  }

  for (size_t k = 0; k < faceCount; ++k) {
    const int f = listed ? static_cast<int>(listed[k]) : static_cast<int>(k);
    const Face& face = mesh.getFace(f);
    const uint32_t slot = face.getMatID() % map.slotCount;
    if (map.slotToBuilder[slot] != static_cast<int32_t>(b)) continue;
    if (face.v[0] >= static_cast<DWORD>(numVerts) || face.v[1] >= static_cast<DWORD>(numVerts) ||
        face.v[2] >= static_cast<DWORD>(numVerts)) {
      badFaces = true;
      continue;
    }
    if (!sourceChosen) {
      sourceChosen = true;
      const int channel = builder ? textureChannel(*builder) : -1;
      if (channel >= 0) {
        tv = mesh.mapVerts(channel);
        tf = mesh.mapFaces(channel);
        numTV = mesh.getNumMapVerts(channel);
        numTF = mesh.getNumMapFaces(channel);
      }
    }
    const bool withUV = tv && tf;
    if (withUV && counted && object->uvs().capacity() == 0) object->uvs().reserve(2 * expected);

    uint32_t corners[3];
    for (int c = 0; c < 3; ++c) {
      const DWORD src = face.v[c];
      VertexVariant corner;
      corner.normal = normals[src].lookup(f, face.getSmGroup());
      if (withUV) {
        const bool inRange = f < numTF && tf[f].t[c] < static_cast<DWORD>(numTV);
        if (inRange) {
          const Point3 p = tv[tf[f].t[c]] * builder->uvTransform;
          corner.u = p.x;
          corner.v = p.y;
        } else {
          badTextureCorners = true;
        }
      }
      bool added = false;
      VertexVariant* candidate = table.findOrAdd(src, corner, withUV, added);
      if (!added) {
        corners[c] = static_cast<uint32_t>(candidate->outputIndex);
        continue;
      }
      candidate->outputIndex = n++;
      const Point3 position = offset.point(mesh.getVert(static_cast<int>(src)));
      object->addVertex(position.x, position.y, position.z);
      const Point3 normal = offset.normal(candidate->normal);
      object->addNormal(normal.x, normal.y, normal.z);
      if (withUV) object->addUV(candidate->u, candidate->v);
      corners[c] = static_cast<uint32_t>(candidate->outputIndex);
    }
    // A mirroring offset turns the winding: turned back, it agrees with the normals.
    if (offset.mirrors())
      object->addTriangle(corners[0], corners[2], corners[1]);
    else
      object->addTriangle(corners[0], corners[1], corners[2]);
  }

  if (n > 0) result.object = std::move(object);
  return result;
}

bool MaxToVXP::buildTriangleObject(INode* node, Mesh* mesh, VertexVariantTable* table, std::uint32_t b,
                                   std::vector<VertexNormal>* normals, MaterialMap* map, const BuilderFaces* groups) {
  BuilderMesh part = buildBuilderMesh(*mesh, b, *map, *table, *normals, ObjectOffset(node, currentTime),
                                      toNarrow(node->GetName()), groups);
  if (!part.used) return false;
  if (part.object) {
    if (const MaterialBuilder* builder = map->builders[b]) part.object->setMaterial(builder->smartMaterial);
    part.object->write(*writer);
  }
  if (part.badFaces) writer->error("Faces with vertex indices outside the mesh were left out");
  if (part.badTextureCorners) writer->error("Texture coordinates outside the map channel were read as 0");
  table->clear();
  return true;
}
