#include "scene_ops.h"

#include <ISceneEventManager.h>
#include <scene.h>
#include <scenefile.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vxphost {
namespace {

// The host's scene: replaced by each scene file loaded, kept until the host ends.
std::unique_ptr<standin::Scene> hostScene;

std::wstring widen(const std::string& s) { return MSTR::FromUTF8(s.c_str()).str(); }

INode* nodeNamed(const std::string& name, std::string& error) {
  INode* node = standin::Scene::current()->findNode(widen(name).c_str());
  if (!node) error = "no node named \"" + name + "\" in the scene";
  return node;
}

void report(ISceneEventManager::Event event, INode* node) {
  std::printf("node event %s: %s\n", ISceneEventManager::EventName(event), MSTR(node->GetName()).ToCStr().data());
  GetISceneEventManager()->Send(event, {NodeEventNamespace::GetKeyByNode(node)});
}

// Nodes that appear or go (also those a plug-in's scripts make during an action)
// are reported once the current step is over, as the host reports scene events
// between commands: by then a key may name a node that is gone.
struct PendingEvent {
  ISceneEventManager::Event event;
  NodeEventNamespace::NodeKey key;
  std::string name;
};
std::vector<PendingEvent> pending;

void watch(standin::Scene& scene) {
  scene.addListener([](standin::SceneChange change, INode* node) {
    pending.push_back({change == standin::SceneChange::NodeAdded ? ISceneEventManager::Event::Added
                                                                 : ISceneEventManager::Event::Deleted,
                       NodeEventNamespace::GetKeyByNode(node), MSTR(node->GetName()).ToCStr().data()});
  });
}

// "Box001=1,2,3" -> name and point.
bool nameAndPoint(const std::string& value, std::string& name, Point3& p, std::string& error) {
  auto eq = value.rfind('=');
  float xyz[3];
  if (eq != std::string::npos) {
    std::istringstream in(value.substr(eq + 1));
    char c1 = 0, c2 = 0;
    if (in >> xyz[0] >> c1 >> xyz[1] >> c2 >> xyz[2] && c1 == ',' && c2 == ',' && (in >> std::ws).eof()) {
      name = value.substr(0, eq);
      p = Point3(xyz[0], xyz[1], xyz[2]);
      return true;
    }
  }
  error = "--move needs NODE=X,Y,Z, not \"" + value + "\"";
  return false;
}

}  // namespace

void makeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(standin::fileSystemPath(path), ec);
}

std::string pluginPath(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A bare name never means the working folder, where anyone may have put a
  // library of that name: only the program's own folder, as the loader would.
#ifdef _WIN32
  if (name.find_first_of("/\\") == std::string::npos) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return name;
    fs::path beside = fs::path(self).parent_path() / standin::fromUtf8(name);
    return fs::exists(beside, ec) ? standin::toUtf8(beside.wstring()) : name;
  }
#else
  if (name.find('/') == std::string::npos) {
    fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / name;
    return !ec && fs::exists(beside, ec) ? beside.string() : name;
  }
#endif
  // The loader takes a name with a slash as a path, relative to the working folder.
  fs::path absolute = fs::absolute(standin::fileSystemPath(name), ec);
  return ec ? name : standin::utf8Text(absolute);
}

bool loadScene(const std::string& path, std::string& error) {
  std::unique_ptr<standin::Scene> scene = standin::scenefile::tryLoad(path, error);
  if (!scene) return false;
  // The host's folders belong to the host, not to the scene file.
  standin::Scene* previous = standin::Scene::current();
  scene->setPluginConfigFolder(previous->pluginConfigFolder());
  for (int kind : {MaxSDK::AssetManagement::kBitmapAsset, MaxSDK::AssetManagement::kPhotometricAsset})
    for (const auto& folder : previous->searchFolders(kind)) scene->addSearchFolder(kind, folder);
  standin::Scene::setCurrent(scene.get());
  watch(*scene);
  hostScene = std::move(scene);
  return true;
}

void deliverSceneEvents() {
  std::vector<PendingEvent> events;
  events.swap(pending);
  for (const PendingEvent& e : events) {
    std::printf("node event %s: %s\n", ISceneEventManager::EventName(e.event), e.name.c_str());
    GetISceneEventManager()->Send(e.event, {e.key});
  }
}

bool sceneStep(const std::string& kind, const std::string& value, std::string& error) {
  standin::Scene* scene = standin::Scene::current();
  if (kind == "move") {
    std::string name;
    Point3 p;
    if (!nameAndPoint(value, name, p, error)) return false;
    INode* node = nodeNamed(name, error);
    if (!node) return false;
    Matrix3 tm = node->GetNodeTM(scene->currentTime());
    tm.SetTrans(p);
    node->SetNodeTM(scene->currentTime(), tm);
    report(ISceneEventManager::Event::ControllerOther, node);
    return true;
  }
  if (kind == "edit") {
    INode* node = nodeNamed(value, error);
    if (!node) return false;
    auto* geom = dynamic_cast<standin::MeshGeometry*>(node->GetObjectRef());
    if (!geom || geom->mesh.getNumVerts() == 0) {
      error = "node \"" + value + "\" has no mesh to edit";
      return false;
    }
    geom->mesh.getVert(0) += Point3(0.0f, 0.0f, 1.0f);
    report(ISceneEventManager::Event::GeometryChanged, node);
    return true;
  }
  if (kind == "event") {
    auto eq = value.find('=');
    ISceneEventManager::Event event;
    if (eq == std::string::npos || !ISceneEventManager::EventByName(value.substr(0, eq), event)) {
      error = "--event needs EVENT=NODE with a node event name such as GeometryChanged, not \"" + value + "\"";
      return false;
    }
    INode* node = nodeNamed(value.substr(eq + 1), error);
    if (!node) return false;
    report(event, node);
    return true;
  }
  if (kind == "delete") {
    INode* node = nodeNamed(value, error);
    if (!node) return false;
    scene->deleteNode(node);
    return true;
  }
  if (kind == "time") {
    int frame = 0;
    // The frame's time in ticks must fit a time value too.
    const int ticks = scene->ticksPerFrame();
    if (!parseInt(value, frame) || frame > INT_MAX / ticks || frame < INT_MIN / ticks) {
      error = "--time needs a frame number, not \"" + value + "\"";
      return false;
    }
    scene->setCurrentTime(scene->frameTime(frame));
    return true;
  }
  error = "unknown step --" + kind;
  return false;
}

bool parseInt(const std::string& text, int& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (*end || errno == ERANGE || n < INT_MIN || n > INT_MAX) return false;
  value = static_cast<int>(n);
  return true;
}

}  // namespace vxphost
