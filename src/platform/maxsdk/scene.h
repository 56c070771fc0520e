// The in-memory scene behind the host stand-in. It owns the root node and every
// node, object, material and map made for it; the host services (time, units,
// layers, bitmaps, scripts, the host interface) read the current scene.
#pragma once

#include "bitmap.h"
#include "imtl.h"
#include "inode.h"
#include "layers.h"
#include "maxpath.h"
#include "object.h"
#include "units.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

enum class SceneChange { NodeAdded, NodeDeleted };
using SceneListener = std::function<void(SceneChange, INode*)>;

class Scene {
public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // The scene the host services read: the one last set, else an empty default
  // scene (never null). A scene that is destroyed stops being current.
  static Scene* current();
  static void setCurrent(Scene* scene);

  INode* root() { return root_; }

  // Time. Defaults: 160 ticks per frame (30 frames per second), frames 0 to 100, time 0.
  int ticksPerFrame() const { return ticksPerFrame_; }
  void setTicksPerFrame(int ticks) { ticksPerFrame_ = ticks > 0 ? ticks : 1; }
  Interval animRange() const { return animRange_; }
  void setAnimRange(TimeValue start, TimeValue end) { animRange_.Set(start, end); }
  void setFrameRange(int firstFrame, int lastFrame);
  TimeValue frameTime(int frame) const { return frame * ticksPerFrame_; }
  TimeValue currentTime() const { return currentTime_; }
  void setCurrentTime(TimeValue t) { currentTime_ = t; }

  // The rendered image's size in pixels, 640 x 480 by default.
  int renderWidth() const { return renderWidth_; }
  int renderHeight() const { return renderHeight_; }
  void setRenderSize(int width, int height) { renderWidth_ = width; renderHeight_ = height; }

  // System units (UNITS_*), inches by default.
  int unitType() const { return unitType_; }
  float unitScale() const { return unitScale_; }
  void setSystemUnits(int type, float scale = 1.0f) { unitType_ = type; unitScale_ = scale; }

  // Folders: relative paths resolve against the project folder (default: the
  // working directory); asset search folders by MaxSDK::AssetManagement::AssetType.
  const std::wstring& projectFolder() const { return projectFolder_; }
  void setProjectFolder(const std::wstring& folder) { projectFolder_ = folder; }
  void addSearchFolder(int assetKind, const std::wstring& folder);
  const std::vector<std::wstring>& searchFolders(int assetKind) const;
  // The plug-in configuration folder that the host interface hands out.
  const std::wstring& pluginConfigFolder() const { return pluginConfigFolder_; }
  void setPluginConfigFolder(const std::wstring& folder) { pluginConfigFolder_ = folder; }

  // The host's language: localised names of slots, parameters and attributes.
  // Names without an entry are their own localised form.
  void setLocalizedName(const std::wstring& name, const std::wstring& localized);
  std::wstring localize(const std::wstring& name) const;

  // Any object made for the scene and owned by it.
  template <class T, class... Args>
  T* create(Args&&... args) {
    auto obj = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = obj.get();
    adopt(std::move(obj));
    return raw;
  }
  void adopt(std::unique_ptr<ReferenceTarget> obj);
  bool owns(const ReferenceMaker* obj) const;

  // Nodes. New nodes join the default layer "0". Deleting a node moves its
  // children to its parent and frees it; its object stays with the scene.
  INode* createNode(const MCHAR* name, Object* obj = nullptr, INode* parent = nullptr);
  void deleteNode(INode* node);
  // Every node but the root, depth first in child order.
  std::vector<INode*> allNodes();
  INode* findNode(const MCHAR* name);

  // Builders: each makes the object and its node and answers the node.
  INode* addMesh(const MCHAR* name, const Mesh& mesh, INode* parent = nullptr);
  INode* addMeshObject(const MCHAR* name, const Mesh& mesh, Class_ID cid, INode* parent = nullptr);
  INode* addSpline(const MCHAR* name, const std::vector<SplineKnot>& knots, bool closed,
                   INode* parent = nullptr);
  INode* addShape(const MCHAR* name, const BezierShape& shape, INode* parent = nullptr);
  INode* addOmniLight(const MCHAR* name, const Point3& color, float multiplier, INode* parent = nullptr);
  INode* addLight(const MCHAR* name, LightObject* light, INode* parent = nullptr);
  INode* addPhotometricLight(const MCHAR* name, int type, float intensity, float kelvin,
                             INode* parent = nullptr);
  INode* addSkyLight(const MCHAR* name, Texmap* map, INode* parent = nullptr);
  INode* addCamera(const MCHAR* name, float fovRadians, INode* parent = nullptr);
  // A target camera and its target node (a sibling of the camera, named name + ".Target").
  INode* addTargetCamera(const MCHAR* name, float fovRadians, const Point3& target, INode* parent = nullptr);
  INode* addDummy(const MCHAR* name, INode* parent = nullptr);

  // Per-frame deformation of a node's mesh object (a key mesh per time, or a
  // function of time); false when the node has no mesh object.
  bool addMeshKey(INode* node, TimeValue t, const Mesh& mesh);
  bool setPerFrameDeformation(INode* node, std::function<void(TimeValue, Mesh&)> deform);

  // Materials and maps.
  StdMat* addStdMat(const MCHAR* name);
  MultiMtl* addMultiMtl(const MCHAR* name, int count);
  GenericMtl* addMaterial(const MCHAR* name, Class_ID cid);
  BitmapTex* addBitmapTex(const MCHAR* name, const MCHAR* file, int channel = 1);
  ProceduralTexmap* addProceduralTex(const MCHAR* name, ProceduralTexmap::Kind kind, const Color& a,
                                     const Color& b = Color(0.0f, 0.0f, 0.0f));

  // Layers: layer "0" always exists and comes first.
  ILayerProperties* defaultLayer();
  ILayerProperties* addLayer(const MCHAR* name);
  void setNodeLayer(INode* node, ILayerProperties* layer);
  IFPLayerManager* layerManager();

  // Listeners for nodes that appear and go (the host's scene events use them).
  int addListener(SceneListener listener);
  void removeListener(int id);

  // Script errors recorded by ExecuteMAXScriptScript, oldest first.
  const std::vector<std::wstring>& scriptErrors() const { return scriptErrors_; }
  void recordScriptError(const std::wstring& text) { scriptErrors_.push_back(text); }
  // DeleteMe calls on objects the scene owns (which are left alone).
  int deleteMeOnOwned() const { return deleteMeOnOwned_; }
  void countDeleteMeOnOwned() { ++deleteMeOnOwned_; }

private:
  class LayerManager;
  void notify(SceneChange change, INode* node);

  INode* root_ = nullptr;
  std::vector<std::unique_ptr<ReferenceTarget>> owned_;
  std::vector<std::unique_ptr<INode>> nodes_;
  std::vector<std::unique_ptr<ILayerProperties>> layers_;
  std::unique_ptr<LayerManager> layerManager_;
  int ticksPerFrame_ = 160;
  Interval animRange_{0, 100 * 160};
  TimeValue currentTime_ = 0;
  int renderWidth_ = 640;
  int renderHeight_ = 480;
  int unitType_ = UNITS_INCHES;
  float unitScale_ = 1.0f;
  std::wstring projectFolder_;
  std::wstring pluginConfigFolder_;
  std::map<int, std::vector<std::wstring>> searchFolders_;
  std::map<std::wstring, std::wstring> localized_;
  std::map<int, SceneListener> listeners_;
  int nextListener_ = 1;
  std::vector<std::wstring> scriptErrors_;
  int deleteMeOnOwned_ = 0;
};

// Makes a scene current for a scope and restores the previous one after it.
class CurrentScene {
public:
  explicit CurrentScene(Scene& scene) : previous_(Scene::current()) { Scene::setCurrent(&scene); }
  ~CurrentScene() { Scene::setCurrent(previous_); }
  CurrentScene(const CurrentScene&) = delete;
  CurrentScene& operator=(const CurrentScene&) = delete;

private:
  Scene* previous_;
};

// The texts that ExecuteMAXScriptScript recognises.
extern const MCHAR* const hairAndFurConvertScriptText;
extern const MCHAR* const hairAndFurDeleteScriptText;

}  // namespace standin
