// The plug-in's action callback, which runs the five actions, and its node-event
// callback, which keeps the nodes the host reports as changed for "Update".
#pragma once

#include <max.h>
#include <maxhost.h>

#include <memory>
#include <set>
#include <string>

namespace Orv {
class Options;
}

class Callback : public ActionCallback, public INodeEventCallback {
public:
  Callback(Interface* ip, std::shared_ptr<Orv::Options> options);
  ~Callback() override;

  // Runs one action; an unknown id runs like "Render". Always TRUE.
  BOOL ExecuteAction(int id) override;

  // Keys that name a scene node go into changedNodes; others are skipped.
  void recordChangedNodes(NodeKeyTab& nodes);

  void Added(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void Deleted(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void LinkChanged(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void LayerChanged(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void GroupChanged(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void HierarchyOtherEvent(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void ModelStructured(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void GeometryChanged(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void TopologyChanged(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void MappingChanged(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void ModelOtherEvent(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void MaterialStructured(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void MaterialOtherEvent(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void ControllerStructured(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void ControllerOtherEvent(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }
  void HideChanged(NodeKeyTab& nodes) override { recordChangedNodes(nodes); }

  // Nodes reported since the last live scene the renderer confirmed.
  std::set<INode*> changedNodes;
  Interface* ip;
  std::shared_ptr<Orv::Options> options;

private:
  // path: the chosen file (UTF-8) once the user has chosen it.
  void runAction(int id, std::string& path);
  void showFailure(const std::string& text) const;
};
