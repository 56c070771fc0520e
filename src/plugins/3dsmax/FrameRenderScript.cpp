/*
 * Builds a Python script that imports a numbered series of VXP files into the renderer and renders
 * each to an image, then saves it as the base path plus ".py". Fixed script pieces alternate with
 * two values known only at export: the last frame number and the escaped base path, which goes in
 * once for the import name and once for the image name. Image format, size, limits and camera are
 * asked for when the script runs.
 */
#include "FrameRenderScript.h"

#include <TextConversion.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <windows.h>

namespace Orv {

namespace {

// The path as the inside of a Python string literal. Quotes, backslashes and
// control characters are escaped, so that no file name can end the literal and
// add code to the script; other bytes go as they are.
std::string pythonLiteralBody(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would compare as
    // negative and be escaped as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      // Backslash, x, two hex digits and the terminator: a line feed becomes \x0a.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

constexpr const char* scriptHead = R"py(import os
def cleanExt(ext):
    while ext.startswith("."):
        ext = ext[1:]
    return ext
def main():
    values = [("oext", orv.DIALOG_TEXT, "Output image format:", "png"),
              ("width", orv.DIALOG_INTEGER, "Render width:", 500, (1, 10000)),
              ("height", orv.DIALOG_INTEGER, "Render height:", 500, (1, 10000)),
              ("max_samples", orv.DIALOG_INTEGER, "Max Render Samples:", 32, (0, 10000)),
              ("max_time", orv.DIALOG_INTEGER, "Max Render Time (Seconds):", 0, (0, 100000)),
              ("cam", orv.DIALOG_TEXT, "Use camera. Leave blank for current:", orv.getCamera())]
    opts = orv.getInputDialog(title = "Render 3ds max frames",
                              desc = "",
                              values = values)
    if not opts: return
    if len(opts["oext"]) == 0:
        raise Exception("Output extension cannot be empty!")
    oext = cleanExt(opts["oext"])
    if opts["max_samples"] == 0 and opts["max_time"] == 0:
      raise Exception("Use either max samples or max time!")
    if opts["max_samples"] != 0 and opts["max_time"] != 0:
      raise Exception("Use either max samples or max time!")
    start = 1
    end = )py";

// The leading line feed ends the "end = " statement after the number. Since range leaves out its
// upper bound, a last frame of 3 runs 1, 2, 3, and 0 runs nothing.
constexpr const char* scriptLoopHead = R"py(
    cam = opts["cam"]
    io = orv.getImportOptions()
    io['adjust_camera_look_at'] = False
    io['adjust_environment'] = False
    io['import_type'] = 1
    io['merge'] = True
    io['camera_import'] = True
    io['new_import'] = False
    ro = orv.getRenderOptions()
    ro.setAddToQueue(True)
    if opts["max_samples"] > 0:
      ro.setMaxSamplesRendering(opts["max_samples"])
    if opts["max_time"] > 0:
      ro.setMaxTimeRendering(opts["max_time"])
    for i in range (start, end+1):
        path = ")py";

// The first quote closes the path literal. Frame 7 of base C:/a/shot imports C:/a/shot0007.vxp but
// renders to C:/a/shot00007.png, padded to five digits.
constexpr const char* scriptImport = R"py(" + str(i).zfill(4) + ".vxp"
        print("Importing {}".format(path))
        if not orv.importFile(path, False, True, io):
          raise Exception("Error in import! User cancelled?")
        if len(cam) != 0:
          orv.setCamera(cam)
        orv.setAnimationFrame(i)
        path = ")py";

constexpr const char* scriptRender = R"py(" + str(i).zfill(5) + "." + oext
        print("Rendering {}".format(path))
        if not orv.renderImage(path, opts["width"], opts["height"], ro):
          raise Exception("Error in Render! User cancelled?")
main()
)py";

}  // namespace

bool writeFrameRenderScript(std::string base, std::uint32_t lastFrame, std::string* cause) {
  const auto failed = [cause](const char* reason) {
    if (cause) *cause = reason;
    return false;
  };
  try {
    std::string scriptPath = base;
    // Must come before the escaping, or the escape backslashes would turn into slashes too.
    std::replace(scriptPath.begin(), scriptPath.end(), '\\', '/');
    const std::string path = pythonLiteralBody(scriptPath);
    const std::string text = scriptHead + std::to_string(lastFrame) + scriptLoopHead + path + scriptImport + path +
                             scriptRender;

    // Text mode: line feeds become CR LF on Windows. Other programs may read and
    // write the file meanwhile.
    std::FILE* file = _wfopen(orv::utf8ToWide(base + ".py").c_str(), L"w");
    if (!file) return failed(std::strerror(errno));
    // A failed call may leave errno at 0, which would read as success below.
    const auto reason = [] { return errno != 0 ? errno : EIO; };
    int error = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) error = reason();
    if (std::fflush(file) != 0 && error == 0) error = reason();
    // Closes even after a failed write; the first error is the one reported.
    if (std::fclose(file) != 0 && error == 0) error = reason();
    return error == 0 || failed(std::strerror(error));
  } catch (const std::exception&) {
    return failed("out of memory");
  }
}

}  // namespace Orv
