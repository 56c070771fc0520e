// scene_compare A B: whether two scene package files hold the same scene when one was
// written on Linux and one on Windows (see SceneTextCompare.h).
// Exit status 0 when the scenes agree, 1 with the first difference otherwise.
#include "../support/SceneTextCompare.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// By wide name: the file names may hold any character.
std::string readFile(const wchar_t* path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scene_compare: cannot read %ls\n", path);
    std::exit(2);
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scene_compare LINUX.vxp WINDOWS.vxp\n");
    return 2;
  }
  const std::string difference = testsupport::sceneDifference(readFile(argv[1]), readFile(argv[2]));
  if (difference.empty()) return 0;
  std::fprintf(stderr, "scene_compare: %s\n", difference.c_str());
  return 1;
}
