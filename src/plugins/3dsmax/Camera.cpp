// Host cameras as renderer cameras: set up in their own frame (looking down -Z, +Y up)
// and placed by the node's matrix or, when they move, by a key per frame.
#include "MaxToVXP.h"
#include "ObjectOffset.h"

#include <cmath>
#include <cstdint>

#include "FBXAnimation.h"
#include "LightCamera.h"
#include "orvSceneapi_oo.h"

void MaxToVXP::convertCamera(INode* node) {
  // The camera as it is at the export time; only its motion is sampled over the range.
  auto* object = dynamic_cast<CameraObject*>(node->EvalWorldState(currentTime, TRUE).obj);
  if (!object) return;
  CameraState cs;
  cs.size = sizeof(CameraState);
  Interval validity = FOREVER;
  object->EvalCameraState(currentTime, validity, &cs);

  auto camera = std::make_shared<orv::LightCamera>(toNarrow(node->GetName()));
  // Placed as the host draws it: through its object offset, when it has one.
  Interval nodeValidity = FOREVER;
  Matrix3 tm = objectMatrix(node, currentTime, &nodeValidity);
  const bool animated = nodeValidity.Start() > animStart || nodeValidity.End() < animEnd;
  const bool withAnimation = options->exportCameraAnimations && animated;
  if (!withAnimation) {
    tm.Orthogonalize();
    camera->setTransform(finiteMatrix(toDoubleMatrix(tm), *writer).data());
  }
  camera->setDirection(0, 0, -1);
  camera->setUp(0, 1, 0);
  camera->setPosition(0, 0, 0);
  camera->setFov(cs.fov * 180.0f / 3.1415927f);
  if (cs.isOrtho) {
    // The host shows as wide a view as the field of view opens at the target distance,
    // as high as the rendered image's proportions make it.
    const float width = 2.0f * cs.tdist * std::tan(cs.fov * 0.5f);
    const int renderWidth = ip->GetRendWidth();
    const int renderHeight = ip->GetRendHeight();
    const float height = renderWidth > 0 && renderHeight > 0
                             ? width * static_cast<float>(renderHeight) / static_cast<float>(renderWidth)
                             : width;
    const float window[4] = {-0.5f * width, 0.5f * width, -0.5f * height, 0.5f * height};
    camera->setOrthographic(window);
  }
  if (cs.hither > 1.0f && cs.manualClip) camera->setClipping(cs.hither, cs.yon);

  if (withAnimation) {
    auto anim = std::make_shared<orv::FBXAnimation>("3ds_animation", 0.0f,
                                                    animationDuration(animStart, animEnd, ticksPerFrame), true);
    // Every frame gets a key with the node's own matrix, unlike node animations.
    // Counted wide: a range that ends near the largest host time must not overflow.
    // Cancel ends the sampling after the first key; the keys taken so far are kept.
    bool finite = true;
    for (std::int64_t frameTime = animStart;
         ticksPerFrame > 0 && frameTime <= animEnd && !(frameTime > animStart && ip && ip->GetCancel());
         frameTime += ticksPerFrame) {
      const std::array<double, 16> key = toDoubleMatrix(objectMatrix(node, static_cast<TimeValue>(frameTime)));
      if (!(finite = isFiniteMatrix(key))) break;
      anim->addKey(animationKeyTime(static_cast<TimeValue>(frameTime), animStart, ticksPerFrame), key.data());
    }
    if (finite) {
      camera->setAnimation(anim);
    } else {
      // Placed by its matrix at the export time instead.
      writer->error(kNotFiniteAnimation);
      tm.Orthogonalize();
      camera->setTransform(finiteMatrix(toDoubleMatrix(tm), *writer).data());
    }
  }
  camera->write(*writer);
}
