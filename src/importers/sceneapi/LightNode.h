#pragma once

namespace orv {

class orvSceneapi_oo;

// Every scene object and material writes itself through a front end.
class LightNode {
public:
    // Writes the node where it stands: in full, or as a reference once defined.
    virtual void write(orvSceneapi_oo& frontEnd) = 0;
    // Writes the node once as a definition and remembers that it did.
    virtual void define(orvSceneapi_oo& frontEnd) = 0;
    virtual bool isDefined() const = 0;
    virtual ~LightNode() {}
};

}  // namespace orv
