// One export run: converts the open host scene into scene-library objects and sends
// them to the renderer's live link, one scene package file, or one file per frame.
#pragma once

#include <max.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Options.h"

namespace orv {
class LightFactory;
class orvSceneapi_oo;
}  // namespace orv

class VertexVariantTable;
struct VertexVariant;
struct VertexNormal;
class MaterialMap;
struct BuilderFaces;

// Light conversion context of one pass: the environment image and the light counter
// start afresh with every pass.
class LightConverter {
public:
  LightConverter(std::shared_ptr<Orv::Options> options, Interface* ip);

  // Converts one light node at time t into the current group.
  void convertLight(INode* node, orv::orvSceneapi_oo* frontEnd, TimeValue t);
  // The photometric light's intensity at t.
  float queryIntensity(LightObject* light, TimeValue t);
  void convertPhotometricPolygonLight(LightObject* light, INode* node, orv::orvSceneapi_oo* frontEnd, TimeValue t,
                                      std::string name, const char* materialName);
  void convertPhotometricSphereLight(LightObject* light, INode* node, orv::orvSceneapi_oo* frontEnd, TimeValue t,
                                     std::string name, const char* materialName);
  void convertPhotometricRingLight(LightObject* light, INode* node, orv::orvSceneapi_oo* frontEnd, TimeValue t,
                                   std::string name, const char* materialName);

  // Absolute path of the image of the last sky light met in the pass; empty until one is.
  std::string environmentMap;
  std::shared_ptr<Orv::Options> options;
  Interface* ip;
  // Number given to the next light node.
  std::int32_t lightCounter = 0;
};

class MaxToVXP {
public:
  MaxToVXP(Interface* ip, INode* rootNode, std::shared_ptr<Orv::Options> options, std::set<INode*> changedNodes);
  ~MaxToVXP();
  MaxToVXP(const MaxToVXP&) = delete;
  MaxToVXP& operator=(const MaxToVXP&) = delete;

  // Live full or update (toFile false, path empty), one file, or one file per frame
  // beside a render script. Failures are reported to the user, never to the caller.
  // True when the scene arrived whole: every file written, or the renderer confirmed
  // it stored the live scene; false after a failure or a cancel.
  bool exportScene(std::string path, bool updateOnly, bool toFile, bool perFrame);
  // One pass into writer: import settings, root group, cameras and the traversal.
  void convertScene(bool adjustCamera, bool adjustEnvironment, std::uint32_t flags);

  // Traversal and dispatch; each conversion answers whether it produced content.
  void countNodes(INode* node);
  bool convertHierarchy(INode* node, bool asGroup);
  bool convertNode(INode* node, bool childrenProduced);
  void convertLayers();
  void convertCameras(INode* node);
  void convertCamera(INode* node);
  bool convertMesh(INode* node);
  // groups: the mesh's faces sorted by builder, when the caller has them.
  bool buildTriangleObject(INode* node, Mesh* mesh, VertexVariantTable* table, std::uint32_t b,
                           std::vector<VertexNormal>* normals, MaterialMap* map, const BuilderFaces* groups = nullptr);
  bool convertDeformable(INode* node);
  bool convertShape(INode* node);
  bool convertLight(INode* node);
  // Mode 0: world matrix; mode 1: matrix relative to the parent.
  void convertTransform(INode* node, std::uint32_t mode, bool produced);

  Interface* ip;
  INode* rootNode;
  std::unique_ptr<orv::LightFactory> factory;
  std::unique_ptr<orv::orvSceneapi_oo> writer;
  std::int32_t nodeTotal = 0;
  std::int32_t nodesDone = 0;
  TimeValue animStart = 0;
  TimeValue animEnd = 0;
  TimeValue currentTime = 0;
  std::int32_t ticksPerFrame = 0;
  std::shared_ptr<Orv::Options> options;
  std::set<INode*> changedNodes;
  std::unique_ptr<LightConverter> lightConverter;
  Box3 sceneBounds;
  bool perFrameExport = false;
  bool updateOnly = false;
  // Progress over several passes (the frames of a per-frame export): passes finished,
  // passes in the run, and nodesDone when the pass in progress began.
  std::int64_t passesDone = 0;
  std::int64_t passTotal = 1;
  std::int32_t passFirstNode = 0;

private:
  enum class PassResult { written, cancelled, failed };
  // True when the renderer confirmed the whole scene (the user has been told otherwise).
  bool livePass(const std::string& path);
  // The file takes the user's earlier file's place only once written whole; a failure
  // has been shown to the user.
  PassResult filePass(const std::string& fileName, bool adjust);
  bool frameFiles(const std::string& path);
  void countNodeTotal();
  void showError(const std::string& text) const;
  void reportBakeFailures();
  void progressStep(INode* node);
  // The node's object at the export time; without one then, when deformable export is
  // on, the object as it first appears within the animation range (late is set).
  Object* objectToDispatch(INode* node, bool deformableAllowed, bool& late);
  // The dispatch by the kind of the node's object; a late object goes only to the
  // deformable conversion. False when nothing was converted.
  bool dispatchObject(INode* node, Object* object, bool deformableAllowed, bool late);
  // True when the update filter drops node's content.
  bool filteredOut(INode* node) const;
  // The host's layer manager, or null.
  IFPLayerManager* layerManager() const;
};

// The base of a per-frame export's file names: path without a trailing ".vxp" in any
// case, every other character kept. False for a path that names no file (empty, or
// ending in a folder separator).
bool frameBaseName(const std::string& path, std::string& base);
// Frames of a per-frame export over the range, counted wide: the span of the host's
// whole time range does not fit the host's time type.
std::int64_t frameCount(TimeValue animStart, TimeValue animEnd, int ticksPerFrame);

// What the user reads when writing fileName failed: the file and the cause; a cause
// that names the file already stands alone.
std::string fileFailureText(const std::string& fileName, const std::string& cause);

// Scale of the host's system unit against the metre; the unit's own scale is not applied.
float systemUnitsPerMeter();

// Host wide text to the library's narrow text: the low byte of each of at most 1023
// units, up to the first zero byte.
std::string toNarrow(const MCHAR* text);

// Every animation the plug-in writes runs at the host's frame rate (its ticks per frame
// against the ticks of a second), counted from the start of the animation range.
// Seconds from animStart to t.
double animationSeconds(TimeValue t, TimeValue animStart);
// Milliseconds of the key of the frame that t falls in.
std::uint32_t animationKeyTime(TimeValue t, TimeValue animStart, int ticksPerFrame);
// Seconds from the start of the range to the end of its last frame.
float animationDuration(TimeValue animStart, TimeValue animEnd, int ticksPerFrame);

// Host matrix to 16 row-major doubles with 0, 0, 0, 1 as the last column.
std::array<double, 16> toDoubleMatrix(const Matrix3& m);
// Matrices that overflow (values near the largest float, composed) must not reach the
// scene: such a matrix is written as the identity after an error statement.
bool isFiniteMatrix(const std::array<double, 16>& m);
std::array<double, 16> finiteMatrix(const std::array<double, 16>& m, orv::orvSceneapi_oo& writer);
extern const char* const kNotFiniteAnimation;
