// Deforming geometry: the node sampled at every frame of the range, one deformable
// animation per material builder.
#include "DeformableFactory.h"
#include "MaxToVXP.h"

#include <DeformableTriangleAnimation.h>
#include <orvSceneapi_oo.h>

bool MaxToVXP::convertDeformable(INode* node) {
  if (updateOnly && changedNodes.count(node) == 0) return false;
  std::vector<std::shared_ptr<orv::DeformableTriangleAnimation>> animations;
  {
    Orv::DeformableFactory factory(node, animStart, animEnd, currentTime, ticksPerFrame, ip, options);
    animations = factory.create();
  }
  for (const auto& anim : animations) anim->write(*writer);
  return !animations.empty();
}
