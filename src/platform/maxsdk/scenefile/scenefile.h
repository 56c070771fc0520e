// Scene files: JSON descriptions of a host scene (see docs/scene-files.md),
// loaded into a standin::Scene.
#pragma once

#include <scene.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace standin::scenefile {

// A scene file that cannot be read or is not a valid scene. The message names the
// file, the place in it (a JSON pointer such as /nodes/2/object/faces/7) and what
// is wrong.
class SceneFileError : public std::runtime_error {
public:
  SceneFileError(const std::string& file, const std::string& place, const std::string& what);
  const std::string& file() const { return file_; }
  const std::string& place() const { return place_; }
  const std::string& problem() const { return problem_; }

private:
  std::string file_;
  std::string place_;
  std::string problem_;
};

// Reads a scene file into a new scene. Throws SceneFileError.
std::unique_ptr<Scene> load(const std::string& path);
// The same from text; name stands for the file in messages. Relative file names
// in the text resolve against baseFolder (empty: the working directory).
std::unique_ptr<Scene> parse(const std::string& text, const std::string& name, const std::string& baseFolder = "");

// The same without exceptions: null with the message in error.
std::unique_ptr<Scene> tryLoad(const std::string& path, std::string& error);

}  // namespace standin::scenefile
