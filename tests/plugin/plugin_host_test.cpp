// The built plug-in libraries in the stand-in host program: start-up per host
// road, the "Vistrel" menu, the file export through the save-as dialog, the
// options dialog and the classic menu notifications.
#include "../support/TempFolder.h"
#include "HostRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Result;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Binary mode keeps line ends as written, so the tests can match "\n" exactly. A file that is
// missing or cannot be opened yields an empty string, so the checks on its text fail instead of
// throwing.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The search resumes one character after the start of the last hit, so overlapping hits count too:
// "aa" occurs twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The tests count this text as one unbroken block, so the order of the items, their action numbers
// and the blank after "Export Animation" all have to match. The order is that of the menu, not of
// the numbers: 1037 comes last.
const char* const menu =
    "menu \"Vistrel\"\n"
    "  \"Render\" -> action 1035\n"
    "  \"Update\" -> action 1036\n"
    "  \"Export\" -> action 1038\n"
    "  \"Export Animation \" -> action 1040\n"
    "  \"Settings\" -> action 1037\n";

// The range runs from frame 0 to frame 2, both included, which is why the animation test expects
// three numbered files. "Pivot" is the group name the export test looks for.
const char* const sceneText = R"({"format": "vxp-scene", "version": 1,
  "time": {"ticksPerFrame": 160, "start": 0, "end": 2, "current": 0},
  "nodes": [{"name": "Pivot", "position": [1, 2, 3], "children": [{"name": "Arm"}]}]})";

class PluginInHost : public ::testing::Test {
protected:
  testsupport::TempFolder dir;
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // scene file before a host run reads it.
  void SetUp() override { std::ofstream(dir.file("scene.json")) << sceneText; }

  // The year picks both the host's behaviour and the library: 2024 loads VXPExportR2024.dle. The
  // steps follow the fixed options in the order given, so a dialog answer can be placed ahead of
  // the action that needs it.
  Result host(int year, std::vector<std::string> steps) {
    std::vector<std::string> args = {"--host-year", std::to_string(year), "--quiet-progress", "--debug",
                                     "--config-dir", dir.file("cfg"), "--scene", dir.file("scene.json"),
                                     std::string(VXP_PLUGIN_FOLDER) + "/VXPExportR" + std::to_string(year) + ".dle"};
    args.insert(args.end(), steps.begin(), steps.end());
    return testsupport::runProgram(VXPHOST_PROGRAM, std::move(args));
  }
  // The file is read anew on each call, so a check after a run sees what that run stored. Without
  // the file the text is empty and the has() checks fail.
  std::string ini() { return readFile(dir.path() / "cfg" / "vistrelexport7.ini"); }
};

TEST_F(PluginInHost, EveryBuildStartsOnItsRoadAndShowsTheMenu) {
  // Indexed by year - 2022, so 2025 takes entry 3. A year added to the loop below needs its word
  // here, or the index runs past the end.
  const char* words[] = {"0x5DC03C00", "0x61A83E00", "0x65904000", "0x69784200"};
  for (int year : {2022, 2023, 2024, 2025}) {
    SCOPED_TRACE(year);
    Result r = host(year, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, std::string("library: Vistrel VXP File Exporter for 3D Studio Max (version word ") +
                               words[year - 2022] + ", can defer loading)"))
        << r.out;
    // Exactly one: none would mean the menu was not installed, two that it was doubled.
    EXPECT_EQ(count(r.out, menu), 1u) << r.out;
    // Start-up installs the menu once; the menu notification finds it in place.
    EXPECT_TRUE(has(r.err, "We want to see this message <======================= "
                           "*************************************************"))
        << r.err;
    EXPECT_FALSE(has(r.err, "VXPExp::installMenu - has VistrelMenuId")) << r.err;
  }
}

TEST_F(PluginInHost, ExportWritesTheChosenFile) {
  for (int year : {2022, 2025}) {
    SCOPED_TRACE(year);
    // A name outside ASCII reaches the file system as chosen.
    fs::path out = dir.path() / testsupport::pathFromUtf8("Sz\xC3\xA8ne" + std::to_string(year) + ".vxp");
    Result r = host(year, {"--save-as", testsupport::utf8Of(out), "--run", "Export"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = readFile(out);
    EXPECT_EQ(text.rfind("//---quenor:dal:7---\n//---import:dal:1---\n//---id:1---\n// This is a Vistrel scene file\n", 0),
              0u)
        << text;
    EXPECT_TRUE(has(text, "load \"orvrtopt.so\" {")) << text;
    EXPECT_TRUE(has(text, "group \"object\" {\nflags 0\n")) << text;
    EXPECT_TRUE(has(text, "group \"Pivot\" {")) << text;
  }
}

TEST_F(PluginInHost, ExportCancelledInTheSaveAsDialogWritesNothing) {
  Result r = host(2025, {"--save-as-cancel", "--run", "Export", "--run", "Export Animation"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two headings must be adjacent, so the cancelled export prints nothing of its own between
  // them. The step names the action without the trailing blank, the heading shows it.
  EXPECT_TRUE(has(r.out, "== Export\n== Export Animation \n")) << r.out;
  // Walking the folder catches a stray file under whatever name, which a check for one expected
  // name would miss.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_TRUE(entry.path().filename() == "scene.json" || entry.path().filename() == "cfg") << entry.path();
}

TEST_F(PluginInHost, ExportAnimationWritesOneFilePerFrameAndTheScript) {
  Result r = host(2024, {"--save-as", dir.file("shot.vxp"), "--run", "Export Animation"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The chosen name is split at its extension: shot.vxp gives shot0000.vxp to shot0002.vxp, and
  // shot.py beside them.
  for (const char* name : {"shot0000.vxp", "shot0001.vxp", "shot0002.vxp", "shot.py"})
    EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_FALSE(fs::exists(dir.path() / "shot0003.vxp"));
}

TEST_F(PluginInHost, AFileThatCannotBeWrittenIsReportedAndTheHostGoesOn) {
#ifdef _WIN32
  // Windows' options dialog waits for its user: the host goes on with another export.
  const std::vector<std::string> next = {"--save-as", dir.file("next.vxp"), "--run", "Export"};
#else
  const std::vector<std::string> next = {"--dialog", "ok", "--run", "Settings"};
#endif
  std::vector<std::string> steps = {"--save-as", dir.file("no/such/folder/x.vxp"), "--run", "Export"};
  steps.insert(steps.end(), next.begin(), next.end());
  Result r = host(2025, steps);
  EXPECT_EQ(r.status, 4) << r.err;  // a message box was shown
  EXPECT_TRUE(has(r.err, "[message box] ")) << r.err;
  EXPECT_TRUE(has(r.err, "could not open file")) << r.err;
#ifdef _WIN32
  EXPECT_EQ(count(r.out, "== Export\n"), 2u) << r.out;
  EXPECT_TRUE(has(readFile(dir.path() / "next.vxp"), "group \"Pivot\" {"));
#else
  EXPECT_TRUE(has(r.out, "== Settings\n")) << r.out;
  EXPECT_TRUE(has(ini(), "HairAndFur=1")) << ini();
#endif
}

// Off Windows only: the failing thread starts come from a library the POSIX loader
// preloads, and the options are set through dialog scripts.
#ifndef _WIN32
// The host's own thread does all the work: where no thread can be started (no more
// processes for the user, no room for a stack), the export writes the same file.
TEST_F(PluginInHost, ExportWhereNoThreadCanStartWritesTheSameFile) {
  // Enough faces and corners for any split of the work.
  std::ofstream(dir.file("grid.json")) << R"({"format": "vxp-scene", "version": 1,
    "nodes": [{"name": "Ground", "object": {"type": "mesh",
      "generator": {"kind": "grid", "width": 100, "length": 80, "cols": 150, "rows": 120}}}]})";
  auto exportGrid = [&](const std::string& file, std::vector<std::string> environment) {
    return testsupport::runProgram(VXPHOST_PROGRAM,
                                   {"--host-year", "2025", "--quiet-progress", "--config-dir", dir.file("cfg"),
                                    "--scene", dir.file("grid.json"), std::string(VXP_PLUGIN_FOLDER) + "/VXPExportR2025.dle",
                                    "--save-as", dir.file(file), "--run", "Export"},
                                   60, std::move(environment));
  };
  const Result plain = exportGrid("plain.vxp", {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // A sanitizer's runtime need not come first when the shim is preloaded.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const Result threadless = exportGrid(
      "threadless.vxp", {std::string("LD_PRELOAD=") + VXP_NO_THREADS_SHIM,
                         std::string("ASAN_OPTIONS=") + (sanitizer ? std::string(sanitizer) + ":" : "") +
                             "verify_asan_link_order=0"});
  EXPECT_EQ(threadless.status, 0) << threadless.err;
  EXPECT_FALSE(has(threadless.err, "[message box]")) << threadless.err;
  const std::string expected = readFile(dir.path() / "plain.vxp");
  EXPECT_TRUE(has(expected, "group \"Ground\" {")) << expected.substr(0, 2000);
  EXPECT_TRUE(readFile(dir.path() / "threadless.vxp") == expected);
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(PluginInHost, SettingsChangesTheOptionsFileAndCancelLeavesIt) {
  for (int year : {2022, 2025}) {
    SCOPED_TRACE(year);
    fs::remove_all(dir.path() / "cfg");
    Result r = host(year, {"--dialog", "uncheck 1025; check 1038; ok", "--run", "Settings"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "dialog \"Vistrel Vxp Export\" returns 1")) << r.out;
    EXPECT_TRUE(has(ini(), "HairAndFur=0")) << ini();
    EXPECT_TRUE(has(ini(), "Layers=1")) << ini();
    Result cancelled = host(year, {"--dialog", "check 1025; cancel", "--run", "Settings"});
    EXPECT_EQ(cancelled.status, 0) << cancelled.err;
    EXPECT_TRUE(has(ini(), "HairAndFur=0")) << ini();
  }
  // The next start reads what OK stored: the layer groups replace the hierarchy.
  Result r = host(2025, {"--save-as", dir.file("layers.vxp"), "--run", "Export"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(readFile(dir.path() / "layers.vxp"), "group \"object\" {\nflags 1\n"));
}
#endif

TEST_F(PluginInHost, ClassicMenuFollowsTheHostNotifications) {
  for (int year : {2022, 2023, 2024}) {
    SCOPED_TRACE(year);
    // 240 removes the menu, 241 installs it again; it is never doubled.
    Result r = host(year, {"--rebuild-menus", "--print-menu", "--rebuild-menus", "--print-menu", "--save-as",
                           dir.file("again.vxp"), "--run", "Export"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One listing from start-up and one for each of the two --print-menu steps.
    EXPECT_EQ(count(r.out, menu), 3u) << r.out;
    // The heading is counted by itself as well, because an extra menu with missing or changed
    // items would not match the whole block.
    EXPECT_EQ(count(r.out, "menu \"Vistrel\""), 3u) << r.out;
    // The actions still run through the re-activated table.
    EXPECT_TRUE(fs::exists(dir.path() / "again.vxp"));
    // Otherwise the next year's check would find this year's file and pass without an export.
    fs::remove(dir.path() / "again.vxp");
  }
}

TEST_F(PluginInHost, GuidMenuIsInstalledAgainAfterTheMenuBarIsRebuilt) {
  Result r = host(2025, {"--rebuild-menus", "--print-menu", "--save-as", dir.file("again.vxp"), "--run", "Export"});
  EXPECT_EQ(r.status, 0) << r.err;
  // One listing from start-up and one from the single --print-menu step.
  EXPECT_EQ(count(r.out, menu), 2u) << r.out;
  EXPECT_TRUE(fs::exists(dir.path() / "again.vxp"));
}

}  // namespace
