// Samples one deforming node at every frame of the animation range into one deformable
// animation per material builder. Short-lived: made on the stack for one node.
#pragma once

#include <max.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Options.h"

namespace orv {
class DeformableTriangleAnimation;
class TriangleObject;
}  // namespace orv
class MaterialMap;
class VertexVariantTable;
struct VertexNormal;

namespace Orv {

class DeformableFactory {
public:
  DeformableFactory(INode* node, TimeValue animStart, TimeValue animEnd, TimeValue currentTime,
                    std::int32_t ticksPerFrame, Interface* ip, std::shared_ptr<Options> options);
  ~DeformableFactory();
  DeformableFactory(const DeformableFactory&) = delete;
  DeformableFactory& operator=(const DeformableFactory&) = delete;

  // The animations in ascending builder index, their frames already offered to a
  // mesh library file; empty when no step yielded a mesh.
  std::vector<std::shared_ptr<orv::DeformableTriangleAnimation>> create();
  // Builder b's frame mesh through m, or null when the builder yields nothing.
  std::shared_ptr<orv::TriangleObject> buildPart(Mesh& mesh, std::uint32_t b, MaterialMap& map,
                                                 VertexVariantTable& table, std::vector<VertexNormal>& normals,
                                                 const Matrix3& m);

  INode* node;
  TimeValue animStart;
  TimeValue animEnd;
  TimeValue currentTime;
  std::int32_t ticksPerFrame;
  Interface* ip;
  std::shared_ptr<Options> options;
};

}  // namespace Orv
