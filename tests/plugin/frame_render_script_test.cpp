// The companion script of a per-frame export.
#include "FrameRenderScript.h"

#include "../support/TempFolder.h"
#include "ExportText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

using testsupport::pathFromUtf8;
using testsupport::readTextFile;

// Splits at '\n'; a closing line break adds no empty last element, so a script of 52 terminated
// lines gives 52 elements. A '\r' would stay in its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each test gets a folder of its own. The function under test takes the base path without an
// extension and is expected to add ".py" itself, so "shot" leads to "shot.py".
class FrameRenderScriptTest : public ::testing::Test {
protected:
  // Must stay the first member: the initialisers of the two below call it, and members are built
  // in the order of declaration.
  testsupport::TempFolder dir;
  std::string base = dir.file("shot");
  fs::path script = dir.path() / "shot.py";
};

TEST_F(FrameRenderScriptTest, WritesTheWholeScript) {
  ASSERT_TRUE(Orv::writeFrameRenderScript(base, 2));
  const std::string expected = R"(import os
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
    end = 2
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
        path = "BASE" + str(i).zfill(4) + ".vxp"
        print("Importing {}".format(path))
        if not orv.importFile(path, False, True, io):
          raise Exception("Error in import! User cancelled?")
        if len(cam) != 0:
          orv.setCamera(cam)
        orv.setAnimationFrame(i)
        path = "BASE" + str(i).zfill(5) + "." + oext
        print("Rendering {}".format(path))
        if not orv.renderImage(path, opts["width"], opts["height"], ro):
          raise Exception("Error in Render! User cancelled?")
main()
)";
  // BASE stands at two places in the expected text, the path of the imported scene and that of the
  // rendered image; the loop below replaces one on each pass until none is left.
  std::string withBase = expected;
  // The script names the base with forward slashes.
  const std::string scriptBase = testsupport::exportedPath(dir.path() / "shot");
  for (std::size_t at; (at = withBase.find("BASE")) != std::string::npos;) withBase.replace(at, 4, scriptBase);
  EXPECT_EQ(readTextFile(script), withBase);
}

// Lines 25, 41 and 48 carry the last frame and the path; the rest is fixed.
struct ScriptCase {
  const char* name;
  std::string leaf;        // appended to the temporary folder
  // Unsigned to the end: 4294967295 must appear in the script as that number and not as -1.
  std::uint32_t lastFrame;
  std::string scriptLeaf;  // the script file the case expects
  // Differs from the leaf on disk where the name needs escaping: a line break is one real
  // character in scriptLeaf but the four characters \x0a here.
  std::string pathText;    // the path text after the folder, as the literal holds it
  bool windowsName = true;  // false: Windows takes no such file name
};

// GoogleTest finds this by its signature and prints the case name in messages instead of the bytes
// of the structure.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptCases : public FrameRenderScriptTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptCases, PathAndLastFrame) {
  const ScriptCase& c = GetParam();
  // The writer makes no folders, so the one that the Backslashes case writes into has to exist
  // first.
  fs::create_directories(dir.path() / "scenes");
  const std::string folder = testsupport::exportedPath(dir.path());
#ifdef _WIN32
  if (!c.windowsName) {
    // Refused by the system, and answered.
    EXPECT_FALSE(Orv::writeFrameRenderScript(folder + c.leaf, c.lastFrame));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // "scenes"
    return;
  }
#endif
  ASSERT_TRUE(Orv::writeFrameRenderScript(folder + c.leaf, c.lastFrame));
  const auto got = lines(readTextFile(pathFromUtf8(folder + c.scriptLeaf)));
  // An assertion that ends the test, because the indexes below reach 51. The count also shows that
  // a line break in a name adds no line to the script.
  ASSERT_EQ(got.size(), 52u);
  EXPECT_EQ(got[24], "    end = " + std::to_string(c.lastFrame));
  // With frame 10 the script imports shot0010.vxp (four digits) and renders to shot00010 plus the
  // extension (five digits).
  EXPECT_EQ(got[40], "        path = \"" + folder + c.pathText + "\" + str(i).zfill(4) + \".vxp\"");
  EXPECT_EQ(got[47], "        path = \"" + folder + c.pathText + "\" + str(i).zfill(5) + \".\" + oext");
  EXPECT_EQ(got[51], "main()");
}

// The last argument makes the case name part of the test name, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    FrameRenderScript, ScriptCases,
    ::testing::Values(
        // One frame: the loop runs over nothing.
        ScriptCase{"OneFrame", "/shot", 0, "/shot.py", "/shot"},
        ScriptCase{"LargestFrame", "/shot", 4294967295u, "/shot.py", "/shot"},
        // Windows separators become forward slashes in the script.
        ScriptCase{"Backslashes", "\\scenes\\shot", 10, "/scenes/shot.py", "/scenes/shot"},
        // A quote or a line break in a name stays inside the string literal.
        ScriptCase{"Quote", "/a\"); import shutil #", 3, "/a\"); import shutil #.py", "/a\\\"); import shutil #", false},
        ScriptCase{"LineBreak", "/a\n    os.remove(x)\r", 3, "/a\n    os.remove(x)\r.py", "/a\\x0a    os.remove(x)\\x0d",
                   false},
        // UTF-8 names go byte for byte.
        ScriptCase{"Utf8", "/sc\xC3\xA8ne", 1, "/sc\xC3\xA8ne.py", "/sc\xC3\xA8ne"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST_F(FrameRenderScriptTest, OverwritesAnOlderScript) {
  // Longer than the script, so text left from the old file would show as '#' after the new end.
  // The temporary stream closes at the end of this statement, before the script is written.
  std::ofstream(script) << std::string(10000, '#');
  ASSERT_TRUE(Orv::writeFrameRenderScript(base, 1));
  const std::string text = readTextFile(script);
  EXPECT_EQ(text.rfind("import os\n", 0), 0u);
  EXPECT_EQ(text.find('#'), std::string::npos);
  EXPECT_EQ(lines(text).size(), 52u);
}

TEST_F(FrameRenderScriptTest, FailuresAreAnsweredNotThrown) {
  // No such folder: nothing is made.
  EXPECT_FALSE(Orv::writeFrameRenderScript(dir.file("missing/shot"), 1));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
#ifndef _WIN32
  // A full disk (Windows has no full device).
  fs::create_symlink("/dev/full", dir.path() / "full.py");
  // Opening the device works and the error comes when the text is written out, so success has to
  // be judged after the flush, not after the open. The link's name is the base plus ".py".
  EXPECT_FALSE(Orv::writeFrameRenderScript(dir.file("full"), 1));
#endif
}

}  // namespace
