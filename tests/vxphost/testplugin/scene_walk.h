// What the test plug-in prints of the scene.
#pragma once

#include <maxapi.h>

#include <string>

namespace testplugin {

std::string nodeName(INode* node);
// One line per node, depth first, with a progress step per node; stops early
// (saying so) when the user cancels.
std::string walkScene(Interface* ip);

}  // namespace testplugin
