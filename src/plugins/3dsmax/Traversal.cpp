// The two scene walks, the camera walk, the node dispatch and the update filter.
#include "MaxToVXP.h"

#include "orvSceneapi_oo.h"

#include <algorithm>
#include <cstdint>

namespace {
constexpr Class_ID kTargetObjectClass(0x1020, 0);
}

std::string toNarrow(const MCHAR* text) {
  std::string narrow;
  if (!text) return narrow;
  for (std::size_t i = 0; i < 1023 && text[i] != 0; ++i) {
    const char byte = static_cast<char>(text[i] & 0xFF);
    if (byte == 0) break;
    narrow.push_back(byte);
  }
  return narrow;
}

bool MaxToVXP::filteredOut(INode* node) const { return updateOnly && changedNodes.count(node) == 0; }

IFPLayerManager* MaxToVXP::layerManager() const {
  return dynamic_cast<IFPLayerManager*>(GetCOREInterface(LAYERMANAGER_INTERFACE));
}

void MaxToVXP::countNodes(INode* node) {
  ++nodeTotal;
  for (int i = 0; i < node->NumberOfChildren(); ++i) countNodes(node->GetChildNode(i));
}

void MaxToVXP::progressStep(INode* node) {
  ++nodesDone;
  // The share of all passes of the run: a per-frame export runs its frames in turn.
  const std::int64_t inPass = std::clamp<std::int64_t>(nodesDone - passFirstNode, 0, std::max(nodeTotal, 1));
  const std::int64_t perPass = std::max(nodeTotal, 1);
  const std::int64_t passes = std::max<std::int64_t>(passTotal, 1);
  const std::int64_t done = std::clamp<std::int64_t>(passesDone, 0, passes - 1);
  // Whole numbers where they fit, so a third is 33 %, never 34 %.
  const std::int64_t percent =
      passes == 1 ? inPass * 100 / perPass
                  : static_cast<std::int64_t>((static_cast<double>(done) + static_cast<double>(inPass) / perPass) /
                                              static_cast<double>(passes) * 100.0);
  ip->ProgressUpdate(static_cast<int>(percent), FALSE, node->GetName());
}

bool MaxToVXP::convertHierarchy(INode* node, bool asGroup) {
  if (asGroup) writer->beginGroup(toNarrow(node->GetName()));
  progressStep(node);
  bool childrenProduced = false;
  for (int i = 0; i < node->NumberOfChildren(); ++i) {
    if (ip->GetCancel()) break;
    // Every child is converted, whatever its siblings produced.
    childrenProduced = convertHierarchy(node->GetChildNode(i), true) || childrenProduced;
  }
  const bool produced = convertNode(node, childrenProduced) || childrenProduced;
  if (asGroup) writer->endGroup();
  return produced;
}

Object* MaxToVXP::objectToDispatch(INode* node, bool deformableAllowed, bool& late) {
  late = false;
  if (Object* object = node->EvalWorldState(currentTime, TRUE).obj) return object;
  // An object that appears later in the range changes within it: the deformable
  // animation shows it from where it appears.
  if (!deformableAllowed || !options->exportDeformable || ticksPerFrame <= 0 || node->IsRootNode()) return nullptr;
  // Counted wide: a range that ends near the largest host time must not overflow.
  for (std::int64_t t = animStart; t <= animEnd; t += ticksPerFrame) {
    if (ip && ip->GetCancel()) break;
    if (Object* object = node->EvalWorldState(static_cast<TimeValue>(t), TRUE).obj) {
      late = true;
      return object;
    }
  }
  return nullptr;
}

bool MaxToVXP::dispatchObject(INode* node, Object* object, bool deformableAllowed, bool late) {
  switch (object->SuperClassID()) {
    case GEOMOBJECT_CLASS_ID: {
      if (object->ClassID() == kTargetObjectClass) return false;
      const Interval valid = object->ObjectValidity(animStart);
      const bool moves = late || valid.Start() > animStart || valid.End() < animEnd;
      if (deformableAllowed && options->exportDeformable && object->IsDeformable() && moves)
        return convertDeformable(node);
      // Only the deformable animation can show what is not there at the export time.
      return late ? false : convertMesh(node);
    }
    case LIGHT_CLASS_ID: return late ? false : convertLight(node);
    case SHAPE_CLASS_ID: return late ? false : convertShape(node);
    default: return false;
  }
}

bool MaxToVXP::convertNode(INode* node, bool childrenProduced) {
  if (node->IsNodeHidden(TRUE)) {
    convertTransform(node, 1, childrenProduced);
    return childrenProduced;
  }
  // What the node is at the time being exported, so that an object appearing later
  // in the animation is written in the frames that show it.
  bool late = false;
  Object* object = objectToDispatch(node, !perFrameExport, late);
  if (!object) {
    // Its children stand in its frame, with or without its object.
    if (!node->IsRootNode()) convertTransform(node, 1, childrenProduced);
    return childrenProduced;
  }
  const bool produced = dispatchObject(node, object, !perFrameExport, late) || childrenProduced;
  convertTransform(node, 1, produced);
  return produced;
}

void MaxToVXP::convertLayers() {
  IFPLayerManager* layers = layerManager();
  if (!layers) return;
  for (int i = 0; i < layers->getCount(); ++i) {
    ILayerProperties* layer = layers->getLayer(i);
    writer->beginGroup(toNarrow(layer->getName()));
    writer->api()->flags(1);
    Tab<INode*> nodes;
    layer->Nodes(nodes);
    for (int j = 0; j < nodes.Count(); ++j) {
      INode* node = nodes[j];
      progressStep(node);
      writer->beginGroup(toNarrow(node->GetName()));
      writer->api()->flags(1);
      if (!node->IsNodeHidden(TRUE)) {
        bool late = false;
        if (Object* object = objectToDispatch(node, true, late))
          convertTransform(node, 0, dispatchObject(node, object, true, late));
      }
      writer->endGroup();
    }
    writer->endGroup();
  }
}

void MaxToVXP::convertCameras(INode* node) {
  // A camera is what its node holds at the time being exported, as every other node.
  Object* object = node->EvalWorldState(currentTime, TRUE).obj;
  if (object && object->SuperClassID() == CAMERA_CLASS_ID) convertCamera(node);
  for (int i = 0; i < node->NumberOfChildren(); ++i) convertCameras(node->GetChildNode(i));
}

bool MaxToVXP::convertLight(INode* node) {
  if (filteredOut(node)) return false;
  lightConverter->convertLight(node, writer.get(), currentTime);
  return true;
}
