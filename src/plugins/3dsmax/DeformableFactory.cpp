// Per-frame sampling of deforming geometry: every frame's mesh is converted as the
// static mesh conversion does and collected per material builder.
#include "DeformableFactory.h"

#include "BuilderMesh.h"
#include "MaterialMap.h"
#include "MaxToVXP.h"
#include "ObjectOffset.h"
#include "VertexNormal.h"
#include "VertexVariantTable.h"

#include <DeformableTriangleAnimation.h>
#include <LightGeometry.h>
#include <Material.h>
#include <SmartMaterial.h>

#include <algorithm>
#include <string>

namespace {

const Class_ID kBoneClass(0x28BF6E8D, 0x2ECCA840);
const Class_ID kNeverConvertedClass(0x608B1C8F, 0x2F0B0D2D);

}  // namespace

namespace Orv {

DeformableFactory::DeformableFactory(INode* node, TimeValue animStart, TimeValue animEnd, TimeValue currentTime,
                                     std::int32_t ticksPerFrame, Interface* ip, std::shared_ptr<Options> options)
    : node(node),
      animStart(animStart),
      animEnd(animEnd),
      currentTime(currentTime),
      ticksPerFrame(ticksPerFrame),
      ip(ip),
      options(std::move(options)) {}

DeformableFactory::~DeformableFactory() = default;

std::vector<std::shared_ptr<orv::DeformableTriangleAnimation>> DeformableFactory::create() {
  std::vector<std::shared_ptr<orv::DeformableTriangleAnimation>> result;
  // A range that runs backwards or a zero frame length would never end the loop.
  if (ticksPerFrame <= 0 || animEnd < animStart) return result;

  const std::string name = toNarrow(node->GetName());
  const float duration = animationDuration(animStart, animEnd, ticksPerFrame);
  std::uint32_t step = 0;
  // Keyed by host material, not by builder index: a step numbers its builders in the
  // order its faces first use them, so a material whose faces vanish would otherwise
  // shift every later material into the wrong animation. Kept in order of appearance.
  struct Keyed {
    bool placeholder;
    Mtl* material;
    std::shared_ptr<orv::DeformableTriangleAnimation> anim;
  };
  std::vector<Keyed> animations;

  // Widened so that a range ending near the largest time cannot wrap around.
  for (long long t64 = animStart; t64 <= animEnd; t64 += ticksPerFrame) {
    const TimeValue t = static_cast<TimeValue>(t64);
    if (ip && ip->GetCancel()) break;
    // Every way out of the step counts it, also the steps that gave nothing.
    ScopeGuard nextStep([&step] { ++step; });

    const ObjectState& state = node->EvalWorldState(t, TRUE);
    if (!state.obj || state.obj->SuperClassID() != GEOMOBJECT_CLASS_ID) continue;
    const Class_ID cid = state.obj->ClassID();
    if (!options->exportBones && cid == kBoneClass) continue;
    if (cid == kNeverConvertedClass) continue;

    Object* obj = node->EvalWorldState(t, TRUE).obj;
    if (!obj || obj->CanConvertToType(TRIOBJ_CLASS_ID) == 0) continue;
    auto* tri = static_cast<TriObject*>(obj->ConvertToType(t, TRIOBJ_CLASS_ID));
    if (!tri) continue;
    ScopeGuard deleteTemporary([tri, obj] {
      if (static_cast<Object*>(tri) != obj) tri->DeleteMe();
    });

    Mesh mesh(tri->GetMesh());
    if (mesh.getNumVerts() < 1 || mesh.getNumFaces() < 1) continue;

    std::unique_ptr<MaterialMap> map = MaterialMap::create(mesh, node, t);
    std::vector<VertexNormal> normals = computeVertexNormals(mesh);
    VertexVariantTable table(static_cast<std::uint32_t>(mesh.getNumVerts()));
    const Matrix3 m = ObjectOffset(node, t).matrix();
    const float time = static_cast<float>(animationSeconds(t, animStart) * 1000.0);

    for (std::uint32_t b = 0; b < map->slotCount; ++b) {
      std::shared_ptr<orv::TriangleObject> part = buildPart(mesh, b, *map, table, normals, m);
      table.clear();
      if (!part) break;
      const MaterialBuilder* builder = map->builders[b];
      Mtl* material = builder ? builder->hostMaterial : nullptr;
      auto found = std::find_if(animations.begin(), animations.end(), [&](const Keyed& k) {
        return k.placeholder == !builder && k.material == material;
      });
      if (found == animations.end()) {
        auto anim = std::make_shared<orv::DeformableTriangleAnimation>(name, 0.0f, duration, "", "3ds max");
        animations.push_back({!builder, material, anim});
        anim->addFrame({part, step});
        anim->addTimestamp(time);
        if (builder)
          anim->setMaterial(builder->smartMaterial);
        else
          anim->setMaterial(std::make_shared<orv::Diffuse>("PLACEHOLDER"));
      } else {
        // The material stays the one of the animation's first frame.
        found->anim->addFrame({part, step});
        found->anim->addTimestamp(time);
      }
    }
  }

  for (Keyed& keyed : animations) {
    keyed.anim->writeMeshFile();
    result.push_back(keyed.anim);
  }
  return result;
}

std::shared_ptr<orv::TriangleObject> DeformableFactory::buildPart(Mesh& mesh, std::uint32_t b, MaterialMap& map,
                                                                  VertexVariantTable& table,
                                                                  std::vector<VertexNormal>& normals, const Matrix3& m) {
  return buildBuilderMesh(mesh, b, map, table, normals, ObjectOffset(m), "temp").object;
}

}  // namespace Orv
