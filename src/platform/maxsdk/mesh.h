// Triangle mesh: vertices, faces with three indices, a 16-bit material id and a
// 32-bit smoothing-group mask, map channels with their faces, explicit normals.
#pragma once

#include "geom.h"

#include <memory>
#include <vector>

typedef unsigned short MtlID;

class Face {
public:
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;
  // Material id in the high 16 bits, edge and other flags below.
  DWORD flags = 0;

  void setVerts(int a, int b, int c) { v[0] = static_cast<DWORD>(a); v[1] = static_cast<DWORD>(b); v[2] = static_cast<DWORD>(c); }
  void setVerts(const DWORD* vs) { v[0] = vs[0]; v[1] = vs[1]; v[2] = vs[2]; }
  DWORD getVert(int i) const { return v[i]; }
  DWORD* getAllVerts() { return v; }
  void setSmGroup(DWORD g) { smGroup = g; }
  DWORD getSmGroup() const { return smGroup; }
  void setMatID(MtlID id) { flags = (flags & 0xFFFFu) | (static_cast<DWORD>(id) << 16); }
  MtlID getMatID() const { return static_cast<MtlID>((flags >> 16) & 0xFFFFu); }
  void setEdgeVisFlags(int, int, int) {}
};

// A face of a map channel: indices into the channel's map vertices.
class TVFace {
public:
  DWORD t[3] = {0, 0, 0};
  TVFace() = default;
  TVFace(DWORD a, DWORD b, DWORD c) { t[0] = a; t[1] = b; t[2] = c; }
  void setTVerts(int a, int b, int c) { t[0] = static_cast<DWORD>(a); t[1] = static_cast<DWORD>(b); t[2] = static_cast<DWORD>(c); }
  DWORD getTVert(int i) const { return t[i]; }
};

class MeshMap {
public:
  std::vector<UVVert> tv;
  std::vector<TVFace> tf;
  bool supported = false;
};

class MeshNormalFace {
public:
  int GetNormalID(int corner) const { return id_[corner]; }
  void SetNormalID(int corner, int id) { id_[corner] = id; }
  int* GetNormalIDArray() { return id_; }
  void SpecifyAll(bool = true) {}

private:
  int id_[3] = {-1, -1, -1};
};

// Explicit normals: one normal index per face corner into a list of normals,
// and a flag per normal telling whether it is explicit (set by the user).
class MeshNormalSpec {
public:
  int GetNumFaces() const { return static_cast<int>(faces_.size()); }
  void SetNumFaces(int n) { faces_.resize(n > 0 ? static_cast<std::size_t>(n) : 0); }
  int GetNumNormals() const { return static_cast<int>(normals_.size()); }
  void SetNumNormals(int n) { normals_.resize(n > 0 ? static_cast<std::size_t>(n) : 0); }

  Point3& Normal(int id) { return normals_[static_cast<std::size_t>(id)]; }
  const Point3& Normal(int id) const { return normals_[static_cast<std::size_t>(id)]; }
  Point3* GetNormalArray() { return normals_.empty() ? nullptr : normals_.data(); }
  MeshNormalFace& Face(int f) { return faces_[static_cast<std::size_t>(f)]; }
  const MeshNormalFace& Face(int f) const { return faces_[static_cast<std::size_t>(f)]; }
  MeshNormalFace* GetFaceArray() { return faces_.empty() ? nullptr : faces_.data(); }

  // -1 for a face or corner out of range or without a normal.
  int GetNormalIndex(int face, int corner) const;
  void SetNormalIndex(int face, int corner, int id);
  // The normal at a face corner; the zero vector where there is none.
  Point3& GetNormal(int face, int corner);

  // The explicit flags may be fewer than the normals; a normal beyond them is not explicit.
  bool GetNormalExplicit(int id) const { return explicit_[id] != 0; }
  void SetNormalExplicit(int id, bool value);
  int GetNumExplicitFlags() const { return explicit_.GetSize(); }
  BitArray& GetExplicitFlags() { return explicit_; }

  void ClearAndFree() { normals_.clear(); faces_.clear(); explicit_.SetSize(0); }

private:
  std::vector<Point3> normals_;
  std::vector<MeshNormalFace> faces_;
  BitArray explicit_;
  Point3 none_;
};

constexpr int MAX_MESHMAPS = 100;

class Mesh {
public:
  Mesh() = default;
  Mesh(const Mesh& o);
  Mesh& operator=(const Mesh& o);
  Mesh(Mesh&&) noexcept = default;
  Mesh& operator=(Mesh&&) noexcept = default;
  ~Mesh() = default;

  int getNumVerts() const { return static_cast<int>(verts_.size()); }
  int getNumFaces() const { return static_cast<int>(faces_.size()); }
  BOOL setNumVerts(int n, BOOL keep = FALSE, BOOL synchSel = TRUE);
  BOOL setNumFaces(int n, BOOL keep = FALSE, BOOL synchSel = TRUE);
  Point3& getVert(int i) { return verts_[static_cast<std::size_t>(i)]; }
  const Point3& getVert(int i) const { return verts_[static_cast<std::size_t>(i)]; }
  void setVert(int i, const Point3& p) { verts_[static_cast<std::size_t>(i)] = p; }
  void setVert(int i, float x, float y, float z) { setVert(i, Point3(x, y, z)); }
  Point3* getVertPtr(int i) { return verts_.data() + i; }
  Face& getFace(int i) { return faces_[static_cast<std::size_t>(i)]; }
  const Face& getFace(int i) const { return faces_[static_cast<std::size_t>(i)]; }

  // Map channels 0..99; channel 1 holds the default texture coordinates.
  int getNumMaps() const { return static_cast<int>(maps_.size()); }
  void setNumMaps(int n, BOOL keep = FALSE);
  // False for a channel outside 0..99 or one without data.
  BOOL mapSupport(int mp) const;
  void setMapSupport(int mp, BOOL support = TRUE);
  int getNumMapVerts(int mp) const;
  void setNumMapVerts(int mp, int n, BOOL keep = FALSE);
  int getNumMapFaces(int mp) const;
  void setNumMapFaces(int mp, int n, BOOL keep = FALSE);
  // Null when the channel is not supported or holds nothing.
  UVVert* mapVerts(int mp);
  TVFace* mapFaces(int mp);
  void setMapVert(int mp, int i, const UVVert& p);
  // Channel 1 under its older names.
  int getNumTVerts() const { return getNumMapVerts(1); }
  BOOL setNumTVerts(int n, BOOL keep = FALSE) { setNumMapVerts(1, n, keep); return TRUE; }
  void setTVert(int i, const UVVert& p) { setMapVert(1, i, p); }

  // Explicit normals; null until specified.
  MeshNormalSpec* GetSpecifiedNormals() { return normals_.get(); }
  void SpecifyNormals();
  void ClearSpecifiedNormals() { normals_.reset(); }

  Box3 getBoundingBox(Matrix3* tm = nullptr) const;
  void buildBoundingBox() {}
  void buildNormals() {}
  void InvalidateGeomCache() {}
  void InvalidateTopologyCache() {}
  void FreeAll();

  // Direct arrays and counts, as the host exposes them; read-only views kept in
  // step with setNumVerts and setNumFaces.
  Point3* verts = nullptr;
  ::Face* faces = nullptr;
  int numVerts = 0;
  int numFaces = 0;

private:
  void sync();
  MeshMap* map(int mp);
  const MeshMap* map(int mp) const;
  std::vector<Point3> verts_;
  std::vector<::Face> faces_;
  std::vector<MeshMap> maps_;
  std::unique_ptr<MeshNormalSpec> normals_;
};

namespace standin {
// An axis-aligned box centred on the origin in x and y, resting on z = 0:
// 8 vertices, 12 triangles, each side its own smoothing group (or all in
// group 1), material ids 0..5 by side, texture coordinates per side in channel 1.
Mesh makeBox(float width, float length, float height, bool sideGroups = true);
// A flat grid in the xy plane of cols x rows quads (2 triangles each), group 1, channel 1 set.
Mesh makeGrid(float width, float length, int cols, int rows);
}  // namespace standin
