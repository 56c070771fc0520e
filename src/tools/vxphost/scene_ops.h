// What the stand-in host does to its scene: load it, change it between actions and
// report the changes as node events.
#pragma once

#include <string>

namespace vxphost {

// Loads the scene file and makes it the host's scene.
bool loadScene(const std::string& path, std::string& error);
// One scene step of the command line: "move", "edit", "delete", "event" or "time".
bool sceneStep(const std::string& kind, const std::string& value, std::string& error);
// Reports the nodes added to or deleted from the scene since the last call.
void deliverSceneEvents();
void makeFolders(const std::string& path);
// A plug-in named by a path (relative to the working folder); a bare name is
// looked up beside the host program, where the build puts plug-ins.
std::string pluginPath(const std::string& name);
// A whole decimal number of the command line; false when it is anything else or
// does not fit an int.
bool parseInt(const std::string& text, int& value);

}  // namespace vxphost
