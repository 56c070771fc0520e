/*
 * Keeps a scene graph in memory together with the host settings that go with it, such as time,
 * folders and layers. The builders share one path: create() passes a new object to adopt(), which
 * marks the scene as its owner, and createNode() then links a node to it, puts the node on the
 * default layer and tells the listeners. Nodes, layers and cameras refer to each other by plain
 * pointers while the scene's vectors hold the ownership, so deleteNode() has to undo those links
 * before it frees a node.
 */
#include "scene.h"

#include <algorithm>

namespace standin {

class Scene::LayerManager : public IFPLayerManager {
public:
  explicit LayerManager(Scene& scene) : scene_(scene) {}
  int getCount() override { return static_cast<int>(scene_.layers_.size()); }
  // An index outside 0 to getCount() - 1 gives null; the sign is tested before the cast, so -1
  // does not become a huge index.
  ILayerProperties* getLayer(int which) override {
    return which >= 0 && which < getCount() ? scene_.layers_[static_cast<std::size_t>(which)].get() : nullptr;
  }
  // Exact, case-sensitive search in list order. addLayer() accepts a name twice, and then the
  // earlier layer is found.
  ILayerProperties* getLayerByName(const MCHAR* name) override {
    for (auto& l : scene_.layers_)
      if (name && std::wstring(l->getName()) == name) return l.get();
    return nullptr;
  }

private:
  Scene& scene_;
};

namespace {
// Not owned. Null means that no scene is set, and current() then answers the default one.
Scene* currentScene = nullptr;

Scene& defaultScene() {
  static Scene scene;
  return scene;
}
}  // namespace

Scene* Scene::current() { return currentScene ? currentScene : &defaultScene(); }

void Scene::setCurrent(Scene* scene) { currentScene = scene; }

// The root becomes a node without a layer and without a notice to listeners. Layer "0" has to be
// the first entry, because defaultLayer() answers the front of the list.
Scene::Scene() : layerManager_(std::make_unique<LayerManager>(*this)) {
  nodes_.push_back(std::make_unique<INode>());
  root_ = nodes_.back().get();
  root_->SetName(L"Scene Root");
  root_->setOwner(this);
  layers_.push_back(std::make_unique<ILayerProperties>(L"0"));
}

Scene::~Scene() {
  if (currentScene == this) currentScene = nullptr;
  // Nodes refer to objects and materials; they go first.
  nodes_.clear();
  // Both lists are emptied here while layers_ still exists; by reverse order of declaration alone,
  // the layers would be destroyed before the nodes.
  owned_.clear();
}

// Converts with the ticks per frame of this moment: at 160, frames 0 to 100 become ticks 0 to
// 16000. A later setTicksPerFrame() leaves the stored range as it is.
void Scene::setFrameRange(int firstFrame, int lastFrame) {
  animRange_.Set(frameTime(firstFrame), frameTime(lastFrame));
}

void Scene::addSearchFolder(int assetKind, const std::wstring& folder) { searchFolders_[assetKind].push_back(folder); }

// The answer is a reference, so an unknown kind needs an empty list that outlives the call.
const std::vector<std::wstring>& Scene::searchFolders(int assetKind) const {
  static const std::vector<std::wstring> none;
  auto it = searchFolders_.find(assetKind);
  return it == searchFolders_.end() ? none : it->second;
}

void Scene::setLocalizedName(const std::wstring& name, const std::wstring& localized) { localized_[name] = localized; }

std::wstring Scene::localize(const std::wstring& name) const {
  auto it = localized_.find(name);
  return it == localized_.end() ? name : it->second;
}

// The object then lives as long as the scene, since entries of owned_ are not removed one by one.
// The owner mark set here is what owns() compares, so that test needs no search.
void Scene::adopt(std::unique_ptr<ReferenceTarget> obj) {
  if (!obj) return;
  obj->setOwner(this);
  owned_.push_back(std::move(obj));
}

bool Scene::owns(const ReferenceMaker* obj) const { return obj && obj->owner() == this; }

// The object may be null and is not adopted here; a caller passes one that create() or adopt() has
// already taken, or looks after its lifetime itself. Listeners are told last, when object, parent
// and layer are in place.
INode* Scene::createNode(const MCHAR* name, Object* obj, INode* parent) {
  nodes_.push_back(std::make_unique<INode>());
  INode* node = nodes_.back().get();
  node->setOwner(this);
  node->SetName(name);
  node->SetObjectRef(obj);
  (parent ? parent : root_)->linkChild(node);
  setNodeLayer(node, defaultLayer());
  notify(SceneChange::NodeAdded, node);
  return node;
}

// Null, the root and nodes that this scene does not hold are ignored.
void Scene::deleteNode(INode* node) {
  if (!node || node == root_) return;
  auto it = std::find_if(nodes_.begin(), nodes_.end(), [node](const auto& n) { return n.get() == node; });
  if (it == nodes_.end()) return;
  // Told before anything is taken apart, so listeners still see the node's parent, children and
  // layer.
  notify(SceneChange::NodeDeleted, node);
  // Children move up one level: with A under the root and B under A, deleting A leaves B under the
  // root. The loop takes child 0 each time and relies on linkChild() removing it from its old
  // parent.
  INode* parent = node->GetParentNode() ? node->GetParentNode() : root_;
  while (node->NumberOfChildren() > 0) parent->linkChild(node->GetChildNode(0));
  parent->unlinkChild(node);
  if (ILayerProperties* layer = node->GetLayer()) layer->removeNode(node);
  // Cameras that look at the node, or whose node it is, stop doing so.
  for (const auto& other : nodes_) {
    if (other->GetTarget() == node) other->setTarget(nullptr);
    if (auto* camera = dynamic_cast<Camera*>(other->GetObjectRef())) camera->forgetNode(node);
  }
  if (auto* camera = dynamic_cast<Camera*>(node->GetObjectRef())) camera->forgetNode(node);
  // This frees the node, so each step that reads through the pointer has to come before it.
  nodes_.erase(it);
}

// Uses its own stack instead of recursion. Children are pushed last to first so that the first is
// popped first: a root with A (children B and C) and D gives A, B, C, D.
std::vector<INode*> Scene::allNodes() {
  std::vector<INode*> out;
  std::vector<INode*> stack;
  for (int i = root_->NumberOfChildren() - 1; i >= 0; --i) stack.push_back(root_->GetChildNode(i));
  while (!stack.empty()) {
    INode* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (int i = n->NumberOfChildren() - 1; i >= 0; --i) stack.push_back(n->GetChildNode(i));
  }
  return out;
}

// The first match in allNodes() order wins, as names need not be unique. The root is not in that
// list and so is not found by its name.
INode* Scene::findNode(const MCHAR* name) {
  if (!name) return nullptr;
  for (INode* n : allNodes())
    if (std::wstring(n->GetName()) == name) return n;
  return nullptr;
}

INode* Scene::addMesh(const MCHAR* name, const Mesh& mesh, INode* parent) {
  auto* tri = create<TriObject>();
  tri->mesh = mesh;
  return createNode(name, tri, parent);
}

INode* Scene::addMeshObject(const MCHAR* name, const Mesh& mesh, Class_ID cid, INode* parent) {
  auto* obj = create<MeshObject>(cid);
  obj->mesh = mesh;
  return createNode(name, obj, parent);
}

INode* Scene::addSpline(const MCHAR* name, const std::vector<SplineKnot>& knots, bool closed, INode* parent) {
  auto* shape = create<SplineShape>();
  Spline3D* s = shape->shape.NewSpline();
  for (const SplineKnot& k : knots) s->AddKnot(k);
  s->SetClosed(closed ? 1 : 0);
  shape->SetRenderable(TRUE);
  return createNode(name, shape, parent);
}

INode* Scene::addShape(const MCHAR* name, const BezierShape& bezier, INode* parent) {
  auto* shape = create<SplineShape>();
  shape->shape = bezier;
  shape->SetRenderable(TRUE);
  return createNode(name, shape, parent);
}

INode* Scene::addOmniLight(const MCHAR* name, const Point3& color, float multiplier, INode* parent) {
  auto* light = create<StandardLight>(OMNI_LIGHT_CLASS_ID, OMNI_LIGHT);
  light->SetRGBColor(0, color);
  light->SetIntensity(0, multiplier);
  return createNode(name, light, parent);
}

// Takes over a light that the scene does not own yet, so the caller must not delete it afterwards.
// Without the owns() test, a light from create() would be held twice and freed twice.
INode* Scene::addLight(const MCHAR* name, LightObject* light, INode* parent) {
  if (light && !owns(light)) adopt(std::unique_ptr<ReferenceTarget>(light));
  return createNode(name, light, parent);
}

INode* Scene::addPhotometricLight(const MCHAR* name, int type, float intensity, float kelvin, INode* parent) {
  auto* light = create<LightscapeLight>(type);
  light->SetIntensity(0, intensity);
  light->SetKelvin(0, kelvin);
  return createNode(name, light, parent);
}

INode* Scene::addSkyLight(const MCHAR* name, Texmap* map, INode* parent) {
  auto* light = create<SkyLight>();
  light->setMap(map);
  return createNode(name, light, parent);
}

INode* Scene::addCamera(const MCHAR* name, float fovRadians, INode* parent) {
  auto* cam = create<Camera>(SIMPLE_CAM_CLASS_ID);
  cam->setFov(fovRadians);
  return createNode(name, cam, parent);
}

// Both nodes are linked to each other only after both exist, so a listener told of either one does
// not see the target set yet. The link is kept on the node and in the camera object, and
// deleteNode() clears both.
INode* Scene::addTargetCamera(const MCHAR* name, float fovRadians, const Point3& target, INode* parent) {
  auto* cam = create<Camera>(LOOKAT_CAM_CLASS_ID);
  cam->setFov(fovRadians);
  INode* node = createNode(name, cam, parent);
  INode* t = createNode((std::wstring(name ? name : L"") + L".Target").c_str(), create<TargetObject>(), parent);
  t->setPosition(target);
  node->setTarget(t);
  cam->setTargetNodes(node, t);
  return node;
}

INode* Scene::addDummy(const MCHAR* name, INode* parent) { return createNode(name, create<Dummy>(), parent); }

namespace {
MeshGeometry* meshGeometry(INode* node) {
  return node ? dynamic_cast<MeshGeometry*>(node->GetObjectRef()) : nullptr;
}
}  // namespace

// Keeps the keys sorted with one key per time, by finding the first key at or after t. With keys
// at 0 and 320, t = 160 goes in before 320, t = 320 replaces that mesh, and t = 480 is added at
// the end.
bool Scene::addMeshKey(INode* node, TimeValue t, const Mesh& mesh) {
  MeshGeometry* g = meshGeometry(node);
  if (!g) return false;
  auto& keys = g->deformation.keys;
  auto it = std::find_if(keys.begin(), keys.end(), [t](const MeshKey& k) { return k.time >= t; });
  if (it != keys.end() && it->time == t) it->mesh = mesh;
  else keys.insert(it, MeshKey{t, mesh});
  return true;
}

bool Scene::setPerFrameDeformation(INode* node, std::function<void(TimeValue, Mesh&)> deform) {
  MeshGeometry* g = meshGeometry(node);
  if (!g) return false;
  g->deformation.perFrame = std::move(deform);
  return true;
}

StdMat* Scene::addStdMat(const MCHAR* name) {
  auto* m = create<StdMat>();
  m->SetName(name);
  return m;
}

MultiMtl* Scene::addMultiMtl(const MCHAR* name, int count) {
  auto* m = create<MultiMtl>();
  m->SetName(name);
  m->SetNumSubMtls(count);
  return m;
}

GenericMtl* Scene::addMaterial(const MCHAR* name, Class_ID cid) {
  auto* m = create<GenericMtl>(cid);
  m->SetName(name);
  return m;
}

BitmapTex* Scene::addBitmapTex(const MCHAR* name, const MCHAR* file, int channel) {
  auto* t = create<BitmapTex>();
  t->SetName(name);
  t->SetMapName(file);
  t->SetMapChannel(channel);
  return t;
}

ProceduralTexmap* Scene::addProceduralTex(const MCHAR* name, ProceduralTexmap::Kind kind, const Color& a,
                                          const Color& b) {
  auto* t = create<ProceduralTexmap>(kind, a, b);
  t->SetName(name);
  return t;
}

ILayerProperties* Scene::defaultLayer() { return layers_.front().get(); }

// The pointer stays valid when the list grows, because the vector holds pointers to the layers and
// not the layers themselves.
ILayerProperties* Scene::addLayer(const MCHAR* name) {
  layers_.push_back(std::make_unique<ILayerProperties>(name));
  return layers_.back().get();
}

// Leaves the old layer before joining the new one, so the node's own pointer and the layers' lists
// agree. A null layer just takes the node off its layer.
void Scene::setNodeLayer(INode* node, ILayerProperties* layer) {
  if (!node || node == root_) return;
  if (ILayerProperties* old = node->GetLayer()) old->removeNode(node);
  node->setLayer(layer);
  if (layer) layer->addNode(node);
}

IFPLayerManager* Scene::layerManager() { return layerManager_.get(); }

int Scene::addListener(SceneListener listener) {
  int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void Scene::removeListener(int id) { listeners_.erase(id); }

// Runs in order of registration, as ids count up. A listener removed by another one during the
// round is still told, and one added during it waits for the next change.
void Scene::notify(SceneChange change, INode* node) {
  // A listener may remove itself while being told.
  auto copy = listeners_;
  for (auto& [id, l] : copy)
    if (l) l(change, node);
}

}  // namespace standin
