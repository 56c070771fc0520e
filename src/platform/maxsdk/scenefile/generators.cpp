/*
 * Builds a sphere from rings of vertices between two poles, the ring vertices numbered first and
 * the poles last, then joins them with triangles that carry vertex and texture indices side by
 * side.
 */
#include "generators.h"

#include <algorithm>
#include <cmath>

namespace standin {

// Smaller arguments are raised to 3 and 2. With 4 segments and 3 rings there are 2 inner rings, so
// 10 vertices and 16 faces: 4 at each pole and 8 between the rings.
Mesh makeSphere(float radius, int segments, int rings) {
  segments = std::max(segments, 3);
  rings = std::max(rings, 2);
  const int inner = rings - 1;  // rings of vertices between the poles
  const int vertCount = segments * inner + 2;
  const int faceCount = 2 * segments * inner;
  const double pi = 3.14159265358979323846;
  Mesh m;
  m.setNumVerts(vertCount);
  m.setNumFaces(faceCount);
  const int top = vertCount - 2;
  const int bottom = vertCount - 1;
  for (int r = 0; r < inner; ++r) {
    double phi = pi * (r + 1) / rings;
    for (int s = 0; s < segments; ++s) {
      double theta = 2.0 * pi * s / segments;
      m.setVert(r * segments + s, static_cast<float>(radius * std::sin(phi) * std::cos(theta)),
                static_cast<float>(radius * std::sin(phi) * std::sin(theta)), static_cast<float>(radius * std::cos(phi)));
    }
  }
  m.setVert(top, 0.0f, 0.0f, radius);
  m.setVert(bottom, 0.0f, 0.0f, -radius);

  // Texture coordinates: one column more than segments, so the seam has both ends.
  const int uvCols = segments + 1;
  m.setMapSupport(1, TRUE);
  m.setNumMapVerts(1, uvCols * (inner + 2));
  for (int r = 0; r < inner + 2; ++r)
    for (int s = 0; s < uvCols; ++s)
      m.setMapVert(1, r * uvCols + s,
                   UVVert(static_cast<float>(s) / segments, 1.0f - static_cast<float>(r) / (inner + 1), 0.0f));
  m.setNumMapFaces(1, faceCount);
  TVFace* tf = m.mapFaces(1);

  int f = 0;
  auto face = [&](int a, int b, int c, int ta, int tb, int tc) {
    m.getFace(f).setVerts(a, b, c);
    m.getFace(f).setSmGroup(1);
    m.getFace(f).setMatID(0);
    tf[f].setTVerts(ta, tb, tc);
    ++f;
  };
  auto uv = [uvCols](int row, int col) { return row * uvCols + col; };
  for (int s = 0; s < segments; ++s) {
    // The vertices wrap round while the texture columns run on: with 4 segments, s = 3 joins
    // vertex 0 of the ring but texture column 4, where u is 1.
    int n = (s + 1) % segments;
    face(top, s, n, uv(0, s), uv(1, s), uv(1, s + 1));
    for (int r = 0; r + 1 < inner; ++r)
      {
        // Vertex ring r lies on texture row r + 1, because row 0 belongs to the top pole. The four
        // corners make two triangles that share the edge from a to d.
        int a = r * segments + s, b = r * segments + n, c = (r + 1) * segments + s, d = (r + 1) * segments + n;
        face(a, c, d, uv(r + 1, s), uv(r + 2, s), uv(r + 2, s + 1));
        face(a, d, b, uv(r + 1, s), uv(r + 2, s + 1), uv(r + 1, s + 1));
      }
    int last = (inner - 1) * segments;
    face(last + s, bottom, last + n, uv(inner, s), uv(inner + 1, s), uv(inner, s + 1));
  }
  return m;
}

}  // namespace standin
