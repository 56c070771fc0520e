// Scene events: the host reports changed nodes to registered callbacks, naming
// each node by its key (its animatable handle).
#pragma once

#include "host_sdk.h"

#include <map>
#include <string>
#include <vector>

// A forward declaration is enough, as nodes appear here only as pointers.
class INode;

namespace NodeEventNamespace {
typedef AnimHandle NodeKey;
// The node a key names, or null when the key names nothing or no node.
INode* GetNodeByKey(NodeKey key);
NodeKey GetKeyByNode(INode* node);
}  // namespace NodeEventNamespace

// Events carry lists of keys rather than node pointers. A receiver looks each one up with
// GetNodeByKey and must be ready for null.
typedef Tab<NodeEventNamespace::NodeKey> NodeKeyTab;

constexpr Interface_ID NODEEVENTCALLBACK_INTERFACE(0x6A173454, 0x4B420BBC);

// The base for receivers of scene events. Each handler has an empty body, so a subclass overrides
// just the events it needs. The handlers take the key table by non-const reference, so an override
// must match that signature exactly; marking it override lets the compiler check this.
class INodeEventCallback : public BaseInterface {
public:
  ~INodeEventCallback() override = default;
  Interface_ID GetID() override { return NODEEVENTCALLBACK_INTERFACE; }
  // Answers only for its own id and gives null for others, without asking the base class; a
  // subclass offering further interfaces has to extend this.
  BaseInterface* GetInterface(Interface_ID id) override { return id == NODEEVENTCALLBACK_INTERFACE ? this : nullptr; }

  virtual void Added(NodeKeyTab&) {}
  virtual void Deleted(NodeKeyTab&) {}
  virtual void LinkChanged(NodeKeyTab&) {}
  virtual void LayerChanged(NodeKeyTab&) {}
  virtual void GroupChanged(NodeKeyTab&) {}
  virtual void HierarchyOtherEvent(NodeKeyTab&) {}
  virtual void ModelStructured(NodeKeyTab&) {}
  virtual void GeometryChanged(NodeKeyTab&) {}
  virtual void TopologyChanged(NodeKeyTab&) {}
  virtual void MappingChanged(NodeKeyTab&) {}
  virtual void ExtentionChannelChanged(NodeKeyTab&) {}
  virtual void ModelOtherEvent(NodeKeyTab&) {}
  virtual void MaterialStructured(NodeKeyTab&) {}
  virtual void MaterialOtherEvent(NodeKeyTab&) {}
  virtual void ControllerStructured(NodeKeyTab&) {}
  virtual void ControllerOtherEvent(NodeKeyTab&) {}
  virtual void NameChanged(NodeKeyTab&) {}
  virtual void WireColorChanged(NodeKeyTab&) {}
  virtual void RenderPropertiesChanged(NodeKeyTab&) {}
  virtual void DisplayPropertiesChanged(NodeKeyTab&) {}
  virtual void UserPropertiesChanged(NodeKeyTab&) {}
  virtual void PropertiesOtherEvent(NodeKeyTab&) {}
  virtual void SubobjectSelectionChanged(NodeKeyTab&) {}
  virtual void SelectionChanged(NodeKeyTab&) {}
  virtual void HideChanged(NodeKeyTab&) {}
  virtual void FreezeChanged(NodeKeyTab&) {}
  virtual void DisplayOtherEvent(NodeKeyTab&) {}
  // Brackets a delivery, so a receiver can prepare in CallbackBegin, gather keys in the handlers
  // and do the costly work once in CallbackEnd.
  virtual void CallbackBegin() {}
  virtual void CallbackEnd() {}
  virtual BOOL VerboseDeleted() { return FALSE; }
};

// Keeps registrations under numeric keys. A caller holds on to the key from RegisterCallback,
// since both removal and lookup go by key rather than by pointer.
class ISceneEventManager {
public:
  typedef UINT CallbackKey;
  // Key 0 means the registration failed.
  CallbackKey RegisterCallback(INodeEventCallback* callback, BOOL polling = FALSE, DWORD delayMilliseconds = 0,
                               BOOL checkUndo = FALSE);
  void UnRegisterCallback(CallbackKey key);
  INodeEventCallback* GetCallbackByKey(CallbackKey key) const;
  int NumCallbacks() const { return static_cast<int>(callbacks_.size()); }

  // Host side: delivers one event about the nodes to every registered callback,
  // between CallbackBegin and CallbackEnd.
  enum class Event {
    // One value for each handler that takes keys, in the same order, though some names are
    // shorter: Selection stands for SelectionChanged and HierarchyOther for HierarchyOtherEvent.
    Added, Deleted, LinkChanged, LayerChanged, GroupChanged, HierarchyOther, ModelStructured, GeometryChanged,
    TopologyChanged, MappingChanged, ExtentionChannelChanged, ModelOther, MaterialStructured, MaterialOther,
    ControllerStructured, ControllerOther, NameChanged, WireColorChanged, RenderProperties, DisplayProperties,
    UserProperties, PropertiesOther, SubobjectSelection, Selection, HideChanged, FreezeChanged, DisplayOther
  };
  void Send(Event event, const std::vector<NodeEventNamespace::NodeKey>& nodes);
  // "GeometryChanged" -> Event; false for an unknown name.
  static bool EventByName(const std::string& name, Event& event);
  static const char* EventName(Event event);

private:
  struct Registration {
    // A plain pointer that the record does not delete by itself, so the callback has to stay alive
    // while it is registered.
    INodeEventCallback* callback;
    BOOL polling;
    DWORD delay;
    BOOL checkUndo;
  };
  std::map<CallbackKey, Registration> callbacks_;
  // Starts at 1 because 0 is the failure answer and must not name a registration.
  CallbackKey next_ = 1;
};

ISceneEventManager* GetISceneEventManager();
