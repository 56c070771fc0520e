// Large meshes for benchmarks and scene files (grids: standin::makeGrid).
#pragma once

#include <mesh.h>

namespace standin {

// A UV sphere around the origin: segments around (at least 3), rings from pole
// to pole (at least 2); smoothing group 1 on every face, texture coordinates in
// map channel 1. Gives segments * (rings - 1) + 2 vertices and
// 2 * segments * (rings - 1) faces.
Mesh makeSphere(float radius, int segments, int rings);

}  // namespace standin
