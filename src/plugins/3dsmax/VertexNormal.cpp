#include "VertexNormal.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

float largestComponent(const Point3& p) { return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }

// The weight of each corner of the triangle p: its interior angle, the angle between
// the two edges that leave it, so that a quad weighs the same however it is split;
// 0 where either edge has length 0. Each edge is measured once for its two corners.
void cornerWeights(const Point3 (&p)[3], float (&w)[3]) {
  Point3 edge[3] = {p[1] - p[0], p[2] - p[1], p[0] - p[2]};  // edge c leaves corner c
  bool sound[3];
  for (int i = 0; i < 3; ++i) {
    edge[i] = normalizedOrZero(edge[i]);
    sound[i] = edge[i] != Point3(0.0f, 0.0f, 0.0f);
  }
  for (int c = 0; c < 3; ++c) {
    const int in = (c + 2) % 3;
    // Edge "in" arrives at the corner: reversed, it leaves it.
    w[c] = sound[c] && sound[in] ? std::acos(std::clamp(-DotProd(edge[c], edge[in]), -1.0f, 1.0f)) : 0.0f;
  }
}

void facePositions(const Mesh& mesh, const Face& face, Point3 (&p)[3]) {
  for (int c = 0; c < 3; ++c) p[c] = mesh.getVert(static_cast<int>(face.v[c]));
}

bool verticesInRange(const Face& face, int vertCount) {
  const auto count = static_cast<DWORD>(vertCount);
  return face.v[0] < count && face.v[1] < count && face.v[2] < count;
}

// Whether corner c of face f carries an explicit normal that can be read.
bool hasExplicitNormal(const MeshNormalSpec& spec, int f, int c) {
  if (f >= spec.GetNumFaces()) return false;
  const int k = spec.GetNormalIndex(f, c);
  return k >= 0 && k < spec.GetNumNormals() && k < spec.GetNumExplicitFlags() && spec.GetNormalExplicit(k);
}

}  // namespace

VertexNormal::VertexNormal(VertexNormal&& other) noexcept
    : VertexNormalNode(other), specified(std::move(other.specified)) {
  other.next = nullptr;
}

VertexNormal& VertexNormal::operator=(VertexNormal&& other) noexcept {
  if (this != &other) {
    deleteChain();
    static_cast<VertexNormalNode&>(*this) = other;
    specified = std::move(other.specified);
    other.next = nullptr;
  }
  return *this;
}

void VertexNormal::add(const Point3& weighted, uint32_t g) {
  VertexNormalNode* target = this;
  if (!(groups & g)) {
    for (VertexNormalNode* node = this;;) {
      if (!node->used) {
        target = node;
        break;
      }
      if (!node->next) {
        node->next = new VertexNormalNode{weighted, g, nullptr, 1};
        return;
      }
      node = node->next;
      if (node->groups & g) {
        target = node;
        break;
      }
    }
  }
  target->normal += weighted;
  target->groups |= g;
  target->used = 1;
}

void VertexNormal::setSpecified(const Point3& n, int32_t f) { specified[f] = n; }

void VertexNormal::finalize() {
  for (VertexNormalNode* keep = this; keep; keep = keep->next) {
    // A merged cluster's groups join the keeping one, so that its faces still find
    // it and clusters linked through them merge too; walk again until none joins.
    uint32_t before;
    do {
      before = keep->groups;
      for (VertexNormalNode** link = &keep->next; *link;) {
        VertexNormalNode* node = *link;
        if (node->groups & keep->groups) {
          keep->normal += node->normal;
          keep->groups |= node->groups;
          *link = node->next;
          delete node;
        } else {
          link = &node->next;
        }
      }
    } while (keep->groups != before);
    keep->normal = normalizedOrZero(keep->normal);
  }
}

Point3 VertexNormal::lookup(int32_t f, uint32_t g) const {
  if (!specified.empty()) {
    auto it = specified.find(f);
    if (it != specified.end()) return it->second;
  }
  if (!(groups & g) && next) {
    for (const VertexNormalNode* node = next;; node = node->next)
      if ((node->groups & g) || !node->next) return node->normal;
  }
  return normal;
}

void VertexNormal::deleteChain() {
  VertexNormalNode* node = next;
  next = nullptr;
  while (node) {
    VertexNormalNode* after = node->next;
    delete node;
    node = after;
  }
}

float cornerAngle(const Mesh& mesh, int32_t f, int32_t c) {
  if (f < 0 || f >= mesh.getNumFaces() || c < 0 || c > 2) return 0.0f;
  const Face& face = mesh.getFace(f);
  if (!verticesInRange(face, mesh.getNumVerts())) return 0.0f;
  Point3 p[3];
  facePositions(mesh, face, p);
  float w[3];
  cornerWeights(p, w);
  return w[c];
}

Point3 normalizedOrZero(const Point3& n) {
  const float largest = largestComponent(n);
  if (!(largest > 0.0f) || !std::isfinite(largest)) return Point3(0.0f, 0.0f, 0.0f);
  const float squared = n.LengthSquared();
  if (std::isfinite(squared) && squared >= std::numeric_limits<float>::min()) return n / std::sqrt(squared);
  // Scaled first, so that the squares of huge or tiny components neither overflow nor vanish.
  const Point3 scaled = n / largest;
  return scaled / scaled.Length();
}

namespace {

bool usable(const Point3& n) {
  const float largest = largestComponent(n);
  return largest > 0.0f && std::isfinite(largest);
}

// A power of two that brings the largest coordinate of the mesh's faces near 1, so
// that cross products of edges cannot overflow; exact, so weights keep their ratios.
float positionScale(const Mesh& mesh) {
  float largest = 0.0f;
  for (int i = 0; i < mesh.getNumVerts(); ++i) {
    const float l = largestComponent(mesh.getVert(i));
    if (std::isfinite(l)) largest = std::max(largest, l);
  }
  if (!(largest > 0.0f)) return 1.0f;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return std::ldexp(1.0f, -exponent);
}

bool hasUnusableNormal(const VertexNormal& record) {
  for (const VertexNormalNode* node = &record; node; node = node->next)
    if (node->used && !usable(node->normal)) return true;
  for (const auto& [face, n] : record.specified)
    if (!usable(n)) return true;
  return false;
}

// The first usable cluster normal of a vertex, or null.
const Point3* firstUsableCluster(const VertexNormal& record) {
  for (const VertexNormalNode* node = &record; node; node = node->next)
    if (usable(node->normal)) return &node->normal;
  return nullptr;
}

// Corners whose normal is zero or not finite (degenerate faces, contributions that
// cancel, broken explicit normals) take the normal of a sound corner of the same
// face, else a cluster that the faces around one of its vertices made, else +Z.
void replaceUnusableNormals(const Mesh& mesh, std::vector<VertexNormal>& list) {
  const int vertCount = mesh.getNumVerts();
  for (int f = 0; f < mesh.getNumFaces(); ++f) {
    const Face& face = mesh.getFace(f);
    if (!verticesInRange(face, vertCount)) continue;
    Point3 n[3];
    bool sound[3];
    const Point3* faceFallback = nullptr;
    for (int c = 0; c < 3; ++c) {
      n[c] = list[face.v[c]].lookup(f, face.getSmGroup());
      sound[c] = usable(n[c]);
      if (sound[c] && !faceFallback) faceFallback = &n[c];
    }
    if (faceFallback && sound[0] && sound[1] && sound[2]) continue;
    for (int c = 0; c < 3 && !faceFallback; ++c) faceFallback = firstUsableCluster(list[face.v[c]]);
    const Point3 fallback = faceFallback ? *faceFallback : Point3(0.0f, 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c)
      if (!sound[c]) list[face.v[c]].setSpecified(fallback, f);
  }
}

}  // namespace

std::vector<VertexNormal> computeVertexNormals(Mesh& mesh) {
  MeshNormalSpec* spec = mesh.GetSpecifiedNormals();
  const int vertCount = mesh.getNumVerts();
  const int faceCount = mesh.getNumFaces();
  std::vector<VertexNormal> list(static_cast<std::size_t>(std::max(vertCount, 0)));
  const float scale = positionScale(mesh);
  for (int f = 0; f < faceCount; ++f) {
    const Face& face = mesh.getFace(f);
    // Without its positions a face has no normal; it contributes nothing.
    if (!verticesInRange(face, vertCount)) continue;
    Point3 p[3];
    facePositions(mesh, face, p);
    for (Point3& q : p) q *= scale;
    // Not normalised: its length is twice the area, so large faces weigh more.
    const Point3 n = CrossProd(p[1] - p[0], p[2] - p[1]);
    const uint32_t g = face.getSmGroup();
    float w[3] = {0.0f, 0.0f, 0.0f};
    if (g != 0) cornerWeights(p, w);
    for (int c = 0; c < 3; ++c) {
      VertexNormal& record = list[face.v[c]];
      if (spec && hasExplicitNormal(*spec, f, c)) {
        record.setSpecified(spec->GetNormal(f, c), f);
      } else if (g == 0) {
        // A face without smoothing group is shaded flat: its corners keep the
        // face's own normal, whatever the other faces at the vertex are.
        record.setSpecified(normalizedOrZero(n), f);
      } else {
        record.add(n * w[c], g);
      }
    }
  }
  bool anyUnusable = false;
  for (VertexNormal& record : list) {
    record.finalize();
    anyUnusable = anyUnusable || hasUnusableNormal(record);
  }
  if (anyUnusable) replaceUnusableNormals(mesh, list);
  return list;
}
