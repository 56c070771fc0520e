#pragma once
// Test support: the text of exported scenes.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A text file the export writes in text mode (the per-frame script), with the line ends
// of Linux: on Windows each line ends in CR LF, which is checked and made LF here.
inline std::string readTextFile(const std::filesystem::path& path) {
  const std::string text = readText(path);
#ifdef _WIN32
  std::string plain;
  plain.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ADD_FAILURE() << path.string() << ": a line feed without a carriage return at byte " << i;
    plain += text[i];
  }
  return plain;
#else
  return text;
#endif
}

// Header lines and banner of the first file a factory writes in a process are not
// fixed (the scene id counts files), so passes are compared from the load block on.
inline std::string fromLoadBlock(const std::string& text) {
  const size_t at = text.find("load \"");
  return at == std::string::npos ? text : text.substr(at);
}

// The import settings every pass starts with.
inline std::string loadBlock(bool adjustCamera, bool adjustEnvironment, const char* meterScale = "39.3701") {
  return std::string("load \"orvrtopt.so\" {\n\"import_mode\" on,\n\"import_merge_groups\" off,\n"
                     "\"import_merge_objects\" on,\n\"import_up_vector\" 2,\n\"meter_scale\" ") +
         meterScale +
         ",\n\"import_keep_original\" on,\n\"import_center_geometry\" off,\n\"import_snap_to_ground\" off,\n"
         "\"import_adjust_camera\" " +
         (adjustCamera ? "on" : "off") + ",\n\"import_adjust_environment\" " + (adjustEnvironment ? "on" : "off") + ",\n\"ext\" off,\n}\n\n";
}

// The numbers of the first list named key at or after from, between its brackets.
inline std::vector<double> listValues(const std::string& text, const std::string& key, size_t from = 0) {
  std::vector<double> values;
  const size_t at = text.find("\"" + key + "\" [", from);
  if (at == std::string::npos) return values;
  const size_t open = text.find('[', at), close = text.find(']', open);
  std::string items = text.substr(open + 1, close - open - 1);
  std::replace(items.begin(), items.end(), ',', ' ');
  std::istringstream in(items);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// The 16 values of the first "transform" statement at or after from; fewer when it is missing.
inline std::vector<double> transformAt(const std::string& text, size_t from = 0) {
  std::vector<double> values;
  const size_t at = text.find("transform ", from);
  if (at == std::string::npos) return values;
  std::istringstream in(text.substr(at + 10));
  for (double v; values.size() < 16 && in >> v;) values.push_back(v);
  return values;
}

}  // namespace testsupport
