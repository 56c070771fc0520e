/*
 * Keeps a layer's nodes twice, in a set that settles membership and a vector that holds joining
 * order, and resolves a core interface id through the current scene's layer manager or a table of
 * registered providers.
 */
#include "layers.h"

#include "scene.h"

#include <algorithm>
#include <map>

bool ILayerProperties::Nodes(Tab<INode*>& nodes) const {
  nodes.ZeroCount();
  for (INode* n : nodes_) nodes.AppendValue(n);
  return !nodes_.empty();
}

void ILayerProperties::addNode(INode* node) {
  if (node && members_.insert(node).second) nodes_.push_back(node);
}

void ILayerProperties::removeNode(INode* node) {
  if (members_.erase(node) == 0) return;
  nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
}

namespace {
std::map<Interface_ID, std::function<FPInterface*()>>& providers() {
  // Built on first use, so registering during another file's static initialisation already finds a
  // live table.
  static std::map<Interface_ID, std::function<FPInterface*()>> table;
  return table;
}
}  // namespace

namespace standin {
void registerCoreInterface(Interface_ID id, std::function<FPInterface*()> provider) {
  providers()[id] = std::move(provider);
}

void unregisterCoreInterface(Interface_ID id) { providers().erase(id); }
}  // namespace standin

FPInterface* GetCOREInterface(Interface_ID id) {
  // Tested before the table, so a provider registered under this id is not called.
  if (id == LAYERMANAGER_INTERFACE) return standin::Scene::current()->layerManager();
  auto it = providers().find(id);
  return it == providers().end() || !it->second ? nullptr : it->second();
}
