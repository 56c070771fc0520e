/*
 * Keeps a triangle mesh in vectors and mirrors the vertex and face arrays in public pointers and
 * counts, so code that changes their size ends with sync(). Map channels come into being on demand
 * and are reached through map(), which yields null out of range. Explicit normals live in a
 * separate object that exists once SpecifyNormals has run. The two builders at the end use the
 * same calls as other callers: sizes first, then elements by index, because the element setters do
 * not grow the arrays.
 */
#include "mesh.h"

int MeshNormalSpec::GetNormalIndex(int face, int corner) const {
  if (face < 0 || face >= GetNumFaces() || corner < 0 || corner > 2) return -1;
  return faces_[static_cast<std::size_t>(face)].GetNormalID(corner);
}

void MeshNormalSpec::SetNormalIndex(int face, int corner, int id) {
  if (face < 0 || face >= GetNumFaces() || corner < 0 || corner > 2) return;
  faces_[static_cast<std::size_t>(face)].SetNormalID(corner, id);
}

Point3& MeshNormalSpec::GetNormal(int face, int corner) {
  int id = GetNormalIndex(face, corner);
  if (id < 0 || id >= GetNumNormals()) {
    // The caller gets a writable reference and may have changed none_ after an earlier miss, so it
    // is zeroed again each time.
    none_ = Point3();
    return none_;
  }
  return normals_[static_cast<std::size_t>(id)];
}

void MeshNormalSpec::SetNormalExplicit(int id, bool value) {
  if (id < 0) return;
  // Clearing a flag past the end needs no storage, since a missing flag already counts as not
  // explicit. With 4 flags, clearing id 10 does nothing, while setting it grows the array to 11.
  if (id >= explicit_.GetSize()) {
    if (!value) return;
    explicit_.SetSize(id + 1, 1);
  }
  explicit_.Set(id, value ? 1 : 0);
}

Mesh::Mesh(const Mesh& o) { *this = o; }

Mesh& Mesh::operator=(const Mesh& o) {
  if (this == &o) return *this;
  verts_ = o.verts_;
  faces_ = o.faces_;
  maps_ = o.maps_;
  // The normals have a single owner, so the copy gets its own object and later edits to one mesh
  // leave the other alone.
  normals_ = o.normals_ ? std::make_unique<MeshNormalSpec>(*o.normals_) : nullptr;
  // The public pointers must lead into this mesh's vectors, not into those of o.
  sync();
  return *this;
}

// Must run after anything that may reallocate or empty the two vectors; otherwise verts and faces
// would dangle.
void Mesh::sync() {
  verts = verts_.empty() ? nullptr : verts_.data();
  faces = faces_.empty() ? nullptr : faces_.data();
  numVerts = static_cast<int>(verts_.size());
  numFaces = static_cast<int>(faces_.size());
}

// Without keep every vertex is reset; with keep the first ones survive up to the smaller count.
// Pointers taken earlier from verts may be invalid afterwards. A negative count is refused and
// changes nothing.
BOOL Mesh::setNumVerts(int n, BOOL keep, BOOL) {
  if (n < 0) return FALSE;
  if (!keep) verts_.assign(static_cast<std::size_t>(n), Point3());
  else verts_.resize(static_cast<std::size_t>(n));
  sync();
  return TRUE;
}

// Map channels have their own face lists, which stay as they are here: going from 12 to 20 faces
// leaves a channel at 12 until it is resized too.
BOOL Mesh::setNumFaces(int n, BOOL keep, BOOL) {
  if (n < 0) return FALSE;
  if (!keep) faces_.assign(static_cast<std::size_t>(n), ::Face());
  else faces_.resize(static_cast<std::size_t>(n));
  sync();
  return TRUE;
}

// Counts out of range are clamped rather than refused, so 150 gives 100 channels and -1 gives
// none.
void Mesh::setNumMaps(int n, BOOL keep) {
  if (n < 0) n = 0;
  if (n > MAX_MESHMAPS) n = MAX_MESHMAPS;
  if (!keep) maps_.assign(static_cast<std::size_t>(n), MeshMap());
  else maps_.resize(static_cast<std::size_t>(n));
}

MeshMap* Mesh::map(int mp) {
  return mp >= 0 && mp < getNumMaps() ? &maps_[static_cast<std::size_t>(mp)] : nullptr;
}

const MeshMap* Mesh::map(int mp) const {
  return mp >= 0 && mp < getNumMaps() ? &maps_[static_cast<std::size_t>(mp)] : nullptr;
}

BOOL Mesh::mapSupport(int mp) const {
  const MeshMap* m = map(mp);
  return m && m->supported ? TRUE : FALSE;
}

void Mesh::setMapSupport(int mp, BOOL support) {
  if (mp < 0 || mp >= MAX_MESHMAPS) return;
  // Channels below mp are created along with it but stay unsupported: asking for channel 5 on a
  // mesh without maps makes 0 to 5.
  if (mp >= getNumMaps()) setNumMaps(mp + 1, TRUE);
  MeshMap& m = maps_[static_cast<std::size_t>(mp)];
  m.supported = support != 0;
  if (!m.supported) {
    m.tv.clear();
    m.tf.clear();
  } else if (m.tf.size() != faces_.size()) {
    // A new channel starts with one face per mesh face, as the host sets it up.
    m.tf.resize(faces_.size());
  }
}

int Mesh::getNumMapVerts(int mp) const {
  const MeshMap* m = map(mp);
  return m && m->supported ? static_cast<int>(m->tv.size()) : 0;
}

void Mesh::setNumMapVerts(int mp, int n, BOOL keep) {
  if (!mapSupport(mp)) setMapSupport(mp, TRUE);
  // Looked up after setMapSupport, which may reallocate maps_. It is still null when mp is outside
  // 0..99.
  MeshMap* m = map(mp);
  if (!m || n < 0) return;
  if (!keep) m->tv.assign(static_cast<std::size_t>(n), UVVert());
  else m->tv.resize(static_cast<std::size_t>(n));
}

int Mesh::getNumMapFaces(int mp) const {
  const MeshMap* m = map(mp);
  return m && m->supported ? static_cast<int>(m->tf.size()) : 0;
}

void Mesh::setNumMapFaces(int mp, int n, BOOL keep) {
  if (!mapSupport(mp)) setMapSupport(mp, TRUE);
  MeshMap* m = map(mp);
  if (!m || n < 0) return;
  if (!keep) m->tf.assign(static_cast<std::size_t>(n), TVFace());
  else m->tf.resize(static_cast<std::size_t>(n));
}

UVVert* Mesh::mapVerts(int mp) {
  MeshMap* m = map(mp);
  return m && m->supported && !m->tv.empty() ? m->tv.data() : nullptr;
}

TVFace* Mesh::mapFaces(int mp) {
  MeshMap* m = map(mp);
  return m && m->supported && !m->tf.empty() ? m->tf.data() : nullptr;
}

void Mesh::setMapVert(int mp, int i, const UVVert& p) {
  MeshMap* m = map(mp);
  if (m && m->supported && i >= 0 && i < static_cast<int>(m->tv.size())) m->tv[static_cast<std::size_t>(i)] = p;
}

// Existing normals are kept, so repeated calls do no harm.
void Mesh::SpecifyNormals() {
  if (!normals_) normals_ = std::make_unique<MeshNormalSpec>();
}

Box3 Mesh::getBoundingBox(Matrix3* tm) const {
  Box3 box;
  // Each vertex is transformed before it is added, which gives a tighter box than transforming a
  // finished one.
  for (const Point3& p : verts_) box += tm ? p * *tm : p;
  return box;
}

void Mesh::FreeAll() {
  verts_.clear();
  faces_.clear();
  maps_.clear();
  normals_.reset();
  sync();
}

namespace standin {

Mesh makeBox(float width, float length, float height, bool sideGroups) {
  Mesh m;
  float x = width / 2.0f, y = length / 2.0f;
  m.setNumVerts(8);
  // The index encodes the corner: bit 0 is +x, bit 1 is +y, bit 2 is the top. Vertex 5 (binary
  // 101) is therefore at +x, -y, height.
  m.setVert(0, -x, -y, 0.0f);
  m.setVert(1, x, -y, 0.0f);
  m.setVert(2, -x, y, 0.0f);
  m.setVert(3, x, y, 0.0f);
  m.setVert(4, -x, -y, height);
  m.setVert(5, x, -y, height);
  m.setVert(6, -x, y, height);
  m.setVert(7, x, y, height);
  // Two triangles per side, wound outward: bottom, top, front, right, back, left.
  static const int tris[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                  {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
  m.setNumFaces(12);
  for (int f = 0; f < 12; ++f) {
    // Triangles come in pairs, so faces 4 and 5 both give side 2: smoothing group bit 1 << 2 and
    // material id 2.
    int side = f / 2;
    m.getFace(f).setVerts(tris[f][0], tris[f][1], tris[f][2]);
    m.getFace(f).setSmGroup(sideGroups ? (1u << side) : 1u);
    m.getFace(f).setMatID(static_cast<MtlID>(side));
  }
  // Each side maps the unit square: corners (0,0) (1,0) (0,1) (1,1).
  m.setMapSupport(1, TRUE);
  m.setNumMapVerts(1, 4);
  m.setMapVert(1, 0, UVVert(0.0f, 0.0f, 0.0f));
  m.setMapVert(1, 1, UVVert(1.0f, 0.0f, 0.0f));
  m.setMapVert(1, 2, UVVert(0.0f, 1.0f, 0.0f));
  m.setMapVert(1, 3, UVVert(1.0f, 1.0f, 0.0f));
  m.setNumMapFaces(1, 12);
  for (int f = 0; f < 12; ++f) {
    TVFace& tf = m.mapFaces(1)[f];
    // All sides share the four map vertices; each pair splits the square along the diagonal from
    // (0,0) to (1,1), in the corner order used by tris.
    if (f % 2 == 0) tf.setTVerts(0, 1, 3);
    else tf.setTVerts(3, 2, 0);
  }
  return m;
}

Mesh makeGrid(float width, float length, int cols, int rows) {
  Mesh m;
  if (cols < 1) cols = 1;
  if (rows < 1) rows = 1;
  // A row of quads needs one more vertex than it has quads: 2 x 1 quads give 3 x 2 = 6 vertices
  // and 4 triangles.
  int vx = cols + 1, vy = rows + 1;
  m.setNumVerts(vx * vy);
  m.setMapSupport(1, TRUE);
  m.setNumMapVerts(1, vx * vy);
  for (int j = 0; j < vy; ++j)
    for (int i = 0; i < vx; ++i) {
      float u = static_cast<float>(i) / static_cast<float>(cols);
      float v = static_cast<float>(j) / static_cast<float>(rows);
      m.setVert(j * vx + i, (u - 0.5f) * width, (v - 0.5f) * length, 0.0f);
      m.setMapVert(1, j * vx + i, UVVert(u, v, 0.0f));
    }
  m.setNumFaces(cols * rows * 2);
  m.setNumMapFaces(1, cols * rows * 2);
  int f = 0;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) {
      // Lower left, lower right, upper left and upper right corner of the quad. With 2 columns, i
      // = 1 and j = 0 give 1, 2, 4, 5 and the triangles 1 2 5 and 5 4 1, counterclockwise seen
      // from +z. Map vertices are numbered like mesh vertices, so the same indices serve both.
      int a = j * vx + i, b = a + 1, c = a + vx, d = c + 1;
      m.getFace(f).setVerts(a, b, d);
      m.getFace(f).setSmGroup(1);
      m.mapFaces(1)[f].setTVerts(a, b, d);
      ++f;
      m.getFace(f).setVerts(d, c, a);
      m.getFace(f).setSmGroup(1);
      m.mapFaces(1)[f].setTVerts(d, c, a);
      ++f;
    }
  return m;
}

}  // namespace standin
