// Per-vertex normals of a host mesh by smoothing group, explicit normals first.
// The mesh conversion asks every face corner for its normal and welds the corners
// whose answers agree.
#pragma once

#include "mesh.h"

#include <cstdint>
#include <map>
#include <vector>

// One cluster of smoothing groups at a vertex. The nodes after the head of a
// chain carry only this.
struct VertexNormalNode {
  Point3 normal;                      // sum of weighted face normals; unit length once finalised
  uint32_t groups = 0;                // smoothing-group bits the cluster has collected
  VertexNormalNode* next = nullptr;   // further clusters of the same vertex
  int32_t used = 0;                   // set by the first contribution
};

// The record of one mesh vertex: the head of its chain of clusters, and the
// normals fixed per face (explicit normals, and faces without smoothing group).
// Owns the nodes after the head.
class VertexNormal : public VertexNormalNode {
public:
  std::map<int32_t, Point3> specified;

  VertexNormal() = default;
  VertexNormal(VertexNormal&& other) noexcept;
  VertexNormal& operator=(VertexNormal&& other) noexcept;
  VertexNormal(const VertexNormal&) = delete;
  VertexNormal& operator=(const VertexNormal&) = delete;
  ~VertexNormal() { deleteChain(); }

  // Adds a weighted face normal to the first cluster sharing a group with g, or
  // to a new cluster at the end of the chain; a mask of 0 shares nothing.
  void add(const Point3& weighted, uint32_t g);
  // The normal of face f at this vertex, taking precedence over the clusters.
  void setSpecified(const Point3& n, int32_t f);
  // Merges clusters that share a group and makes each normal unit length.
  void finalize();
  // The normal of this vertex in face f with smoothing-group mask g.
  Point3 lookup(int32_t f, uint32_t g) const;
  // Frees the nodes after the head.
  void deleteChain();
};

// One finalised record per mesh vertex, in vertex order. Faces whose vertex
// indices lie outside the mesh are left out. Every corner answers a usable normal:
// where its own is zero or not finite, that of a sound corner of its face, else a
// cluster of its vertex, else +Z.
std::vector<VertexNormal> computeVertexNormals(Mesh& mesh);

// The weight of corner c (0 to 2) of face f: the corner's interior angle; 0 for an
// edge of length 0 or a face, corner or vertex outside the mesh.
float cornerAngle(const Mesh& mesh, int32_t f, int32_t c);

// n at unit length, also for components whose squares overflow or vanish; the zero
// vector for a zero or non-finite n.
Point3 normalizedOrZero(const Point3& n);
