#pragma once
// Test support for the material conversion: meshes with material ids, and what a
// smart material writes.

#include "../sceneapi/support/CapturedScene.h"

#include "SmartMaterial.h"
#include "max.h"
#include "scene.h"

#include <string>
#include <vector>

namespace materialtest {

// One triangle per material id, map channel 1 supported.
inline Mesh meshWithIds(const std::vector<int>& ids) {
  Mesh mesh;
  mesh.setNumVerts(3);
  mesh.setVert(0, 0, 0, 0);
  mesh.setVert(1, 1, 0, 0);
  mesh.setVert(2, 0, 1, 0);
  mesh.setNumFaces(static_cast<int>(ids.size()));
  mesh.setMapSupport(1);
  mesh.setNumMapVerts(1, 3);
  mesh.setNumMapFaces(1, static_cast<int>(ids.size()));
  for (std::size_t f = 0; f < ids.size(); ++f) {
    mesh.getFace(static_cast<int>(f)).setVerts(0, 1, 2);
    mesh.getFace(static_cast<int>(f)).setMatID(static_cast<MtlID>(ids[f]));
  }
  return mesh;
}

// The bytes a material writes into a fresh scene.
inline std::string written(orv::SmartMaterial& material) {
  testsupport::CapturedScene scene;
  material.write(scene.frontEnd);
  return scene.body();
}

}  // namespace materialtest
