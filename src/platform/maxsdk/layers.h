// Layers as the host's layer manager hands them out, and the core interfaces
// reached by id.
#pragma once

#include "maxtypes.h"

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class INode;

#define LAYERMANAGER_INTERFACE Interface_ID(0x77FF1709, 0x19186E96)

class ILayerProperties : public FPInterface {
public:
  explicit ILayerProperties(const MCHAR* name) : name_(name ? name : L"") {}
  const MCHAR* getName() const { return name_.c_str(); }
  void setName(const MCHAR* name) { name_ = name ? name : L""; }
  bool getOn() const { return on_; }
  void setOn(bool on) { on_ = on; }
  // The layer's nodes in the order they joined it; false when it has none.
  bool Nodes(Tab<INode*>& nodes) const;

  // Kept by the scene when nodes join or leave the layer.
  void addNode(INode* node);
  void removeNode(INode* node);

private:
  std::wstring name_;
  bool on_ = true;
  std::vector<INode*> nodes_;
  std::unordered_set<INode*> members_;  // joining stays cheap in large scenes
};

class IFPLayerManager : public FPInterface {
public:
  Interface_ID GetID() override { return LAYERMANAGER_INTERFACE; }
  virtual int getCount() = 0;
  // Null outside 0..getCount()-1.
  virtual ILayerProperties* getLayer(int which) = 0;
  virtual ILayerProperties* getLayerByName(const MCHAR* name) = 0;
};

// The core interface of an id: the current scene's layer manager for
// LAYERMANAGER_INTERFACE, any interface registered for its id, else null.
FPInterface* GetCOREInterface(Interface_ID id);

namespace standin {
// Lets other parts of the host serve core interfaces by id.
void registerCoreInterface(Interface_ID id, std::function<FPInterface*()> provider);
void unregisterCoreInterface(Interface_ID id);
}  // namespace standin
