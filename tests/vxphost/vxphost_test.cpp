// The stand-in host program with the test plug-in: start-up per host version,
// version refusal, menus, actions, node events, cancel, dialogs, message boxes.
#include "HostRun.h"
#include "../support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::Result;

// A thin front for runProgram, which gives back the exit status and the captured output streams as
// status, out and err. Tests call this directly when the command line itself matters; the
// fixture's host() adds its usual options first.
Result run(std::vector<std::string> args, int seconds = 60) {
  return testsupport::runProgram(VXPHOST_PROGRAM, std::move(args), seconds);
}

// plugin(2025) gives VXPTestR2025.dle under the build's plug-in folder, a path with a folder part,
// so the host's rule for bare names does not come into play.
std::string plugin(int year) { return std::string(VXP_PLUGIN_FOLDER) + "/VXPTestR" + std::to_string(year) + ".dle"; }

// The host libraries a plug-in needs, by the names of this platform's loader.
std::string hostLibrary(int year) {
#ifdef _WIN32
  return "libmaxhost_r" + std::to_string(year) + ".dll";
#else
  return "libmaxhost_r" + std::to_string(year) + ".so";
#endif
}

// GoogleTest builds a new fixture object for each test, so a configuration folder is never carried
// over from one test to the next. Two host() calls within one test do share it.
class HostProgram : public ::testing::Test {
protected:
  // The host with the test plug-in of a year, its own configuration folder and the given steps.
  Result host(int year, std::vector<std::string> steps, int pluginYear = 0) {
    // A pluginYear of 0 stands for the host's own year. The steps go last and in the given order,
    // because the host works through them in sequence: "--cancel-after 3" has to stand before the
    // "--run" it is meant to stop.
    std::vector<std::string> args = {"--host-year", std::to_string(year), "--quiet-progress", "--config-dir", dir + "/cfg",
                                     plugin(pluginYear ? pluginYear : year)};
    args.insert(args.end(), steps.begin(), steps.end());
    return run(args);
  }
  // Must stay declared before dir: members are initialised in declaration order, and dir is read
  // from this folder's path.
  testsupport::TempFolder folder{"vxphost"};
  std::string dir = folder.path().string();
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Compared as one block, so the order of the items, their action numbers, the indents and the line
// ends all count. A change to the test plug-in's menu has to be repeated here.
const char* menu =
    "menu \"VXP Test\"\n"
    "  \"Walk Scene\" -> action 2001\n"
    "  \"Save Walk\" -> action 2002\n"
    "  \"Options\" -> action 2003\n"
    "  \"Fail\" -> action 2004\n";

// Runs each host with no steps at all, so what is checked is start-up and shutdown output alone:
// the library line, the start messages, the menu and the stop message.
TEST_F(HostProgram, StartsEachHostVersionTheWayThatHostDoes) {
  for (int year : {2022, 2023, 2024, 2025}) {
    SCOPED_TRACE(year);
    Result r = host(year, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "vxphost: host " + std::to_string(year)));
    char word[64];
    // The array is indexed by year - 2022, so 2023 takes entry 1, 0x61A83E00. A year added to the
    // loop needs its own entry here, or the index runs past the end.
    std::snprintf(word, sizeof word, "(version word 0x%08X, can defer loading)", std::array<unsigned, 4>{0x5DC03C00u, 0x61A83E00u, 0x65904000u, 0x69784200u}[static_cast<std::size_t>(year - 2022)]);
    EXPECT_TRUE(has(r.out, std::string("library: Stand-in host test plug-in ") + word)) << r.out;
    // Only host 2025 calls LibInitialize; every host creates and starts the utility plug-in.
    EXPECT_EQ(has(r.out, "test plug-in initialised\ntest plug-in started\n"), year == 2025) << r.out;
    // The check before this one compares with a truth value and is satisfied by absence for the
    // older years, so the start message needs its own check for them.
    EXPECT_TRUE(has(r.out, "test plug-in started\n"));
    // The host takes the class descriptor's action table before the classic start needs it.
    if (year < 2025) {
      EXPECT_TRUE(has(r.out, "action table registered by the host\ntest plug-in started\n")) << r.out;
    }
    EXPECT_TRUE(has(r.out, menu)) << r.out;
    EXPECT_TRUE(has(r.out, "test plug-in stopped"));
  }
}

// Covers two grounds for refusal: the host library a plug-in was linked to, and the version word
// it reports. The third case is a library for the right year whose word is off by one, 0x69784201
// against 0x69784200. Status 3 is kept for this refusal; a library that cannot be loaded gives 1.
TEST_F(HostProgram, RefusesALibraryOfAnotherHostVersion) {
  struct Case {
    int hostYear;
    std::string library;
    std::string words;
  } cases[] = {
      {2024, plugin(2025), "it needs " + hostLibrary(2025) + ", this host is 2024"},
      {2025, plugin(2022), "it needs " + hostLibrary(2022) + ", this host is 2025"},
      {2025, std::string(VXP_PLUGIN_FOLDER) + "/VXPTestWrongR2025.dle", "version word 0x69784201, this host (2025) needs 0x69784200"},
  };
  for (const auto& c : cases) {
    Result r = run({"--host-year", std::to_string(c.hostYear), "--config-dir", dir, c.library, "--run", "Walk Scene"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has(r.err, "was built for another host version: ")) << r.err;
    EXPECT_TRUE(has(r.err, c.words)) << r.err;
    // The refusal has to come before any plug-in code announces itself, even though a "--run" step
    // is waiting.
    EXPECT_FALSE(has(r.out, "test plug-in started"));
  }
}

TEST_F(HostProgram, BareNamesComeFromTheProgramFolderNotTheWorkingFolder) {
  // A library planted in the working folder under the name of a built one is not taken.
  std::filesystem::copy_file(std::string(VXP_PLUGIN_FOLDER) + "/VXPTestWrongR2025.dle", dir + "/VXPTestR2025.dle");
  // The working folder belongs to the whole test process and is inherited by the host it starts.
  // It is put back before the first check, because a failing ASSERT returns at once and would
  // leave later tests in the temporary folder.
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  Result bare = run({"--config-dir", dir, "VXPTestR2025.dle"});
  Result local = run({"--config-dir", dir, "./VXPTestR2025.dle"});
  Result missing = run({"--config-dir", dir, "NoSuchPlugin.dle"});
  std::filesystem::current_path(here);
  EXPECT_EQ(bare.status, 0) << bare.err;
  // The library loaded, compared as a path: on Windows the folder comes with backslashes.
  const std::size_t named = bare.out.find("plug-in ");
  // Has to stop the test here: with npos, named + 8 would wrap round to 7 and the text cut out
  // below would be meaningless.
  ASSERT_NE(named, std::string::npos) << bare.out;
  // 8 is the length of "plug-in ", so this keeps the rest of that line, up to but not including
  // the line end.
  const std::string loaded = bare.out.substr(named + 8, bare.out.find('\n', named) - named - 8);
  EXPECT_EQ(std::filesystem::path(loaded).lexically_normal(),
            std::filesystem::path(std::string(VXP_PLUGIN_FOLDER) + "/VXPTestR2025.dle").lexically_normal())
      << bare.out;
  EXPECT_EQ(local.status, 3) << local.err;  // the planted copy, refused for its version word
  // Status 1, not 3: nothing was found to refuse. The planted folder is not searched as a
  // fallback, and the message tells the user how to ask for it.
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.err, "write ./NoSuchPlugin.dle for the working folder")) << missing.err;
}

TEST_F(HostProgram, ReportsLibrariesItCannotUseAndBadCommandLines) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the host opens it.
  std::ofstream(dir + "/fake.dle") << "not a library";
  Result r = run({"--config-dir", dir, dir + "/fake.dle"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "cannot load plug-in library")) << r.err;
  // A cut-off library: its headers point past its end.
  {
    std::ifstream in(plugin(2025), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir + "/cut.dle", std::ios::binary) << bytes.substr(0, 200);
  }
  Result cut = run({"--config-dir", dir, dir + "/cut.dle"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(has(cut.err, "cannot load plug-in library")) << cut.err;
  // Status 2 is for a command line that cannot be understood, 1 for a value or library that fails.
  // The large numbers are chosen for what they would become if cut to 32 bits: 4294967306 is 2^32
  // + 10 and would pass as frame 10, 4294967296 would pass as 0, and 4294968321 would pass as
  // control 1025.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* words;
  } cases[] = {
      {{"--host-year", "2021", plugin(2025)}, 2, "unknown host year"},
      {{"--frobnicate"}, 2, "unknown option --frobnicate"},
      {{}, 2, "no plug-in library given"},
      {{plugin(2025), "--run"}, 2, "--run needs a value"},
      // Numbers beyond an int are errors, not wrapped values.
      {{plugin(2025), "--time", "4294967306"}, 1, "--time needs a frame number, not \"4294967306\""},
      {{plugin(2025), "--time", "13421773"}, 1, "--time needs a frame number"},  // past 2^31 ticks
      {{plugin(2025), "--cancel-after", "4294967296"}, 1, "--cancel-after needs a count"},
#ifndef _WIN32
      // A device that never ends is no library: refused before it is read (Windows
      // has no such device).
      {{"/dev/zero"}, 1, "cannot load plug-in library /dev/zero"},
      // Dialog scripts are refused whole on Windows.
      {{plugin(2025), "--dialog", "slider 1029 99999999999"}, 1, "needs a control id and a position"},
      {{plugin(2025), "--dialog", "check 4294968321"}, 1, "needs a control id"},
#endif
  };
  for (const auto& c : cases) {
    // Goes through run() because host() would add a year, a folder and a plug-in, and the case
    // with no arguments would then not be empty.
    Result bad = run(c.args);
    EXPECT_EQ(bad.status, c.status) << bad.err;
    EXPECT_TRUE(has(bad.err, c.words)) << bad.err;
  }
}

TEST_F(HostProgram, RunsActionsByMenuTitleOnTheBundledSample) {
  // The second title has blanks around it and must still find the item, so the host trims titles
  // before comparing them. No scene is named, which makes the host take the bundled sample.
  Result r = host(2025, {"--run", "Walk Scene", "--run", "  Walk Scene  "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "samples/sample-scene.json"));
  EXPECT_TRUE(has(r.out, "  node \"Wall\" at (0, 50, 0) super 0x10 class (0x9, 0x0) mesh 4 vertices 2 faces\n"));
  EXPECT_TRUE(has(r.out, "  node \"Camera\" at (0, -250, 90) super 0x20"));
  Result missing = host(2025, {"--run", "Render"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.err, "no menu item \"Render\"")) << missing.err;
}

TEST_F(HostProgram, SceneChangesReachThePlugInAsNodeEvents) {
  for (int year : {2022, 2025}) {
    // Four nodes are touched, but the walk is expected to list "Ball Camera Wall": the list is in
    // name order, not event order, and Floor is missing because a NameChanged event is not among
    // those the plug-in records.
    Result r = host(year, {"--move", "Ball=1,2,3", "--edit", "Wall", "--event", "HideChanged=Camera", "--event",
                        "NameChanged=Floor", "--run", "Walk Scene", "--run", "Walk Scene"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "node event ControllerOtherEvent: Ball\nnode event GeometryChanged: Wall\n")) << r.out;
    // The plug-in records what it handles and forgets after each walk.
    EXPECT_TRUE(has(r.out, "changed nodes: Ball Camera Wall\n")) << r.out;
    // Comes from the second walk, which finds the record emptied by the first.
    EXPECT_TRUE(has(r.out, "changed nodes: none\n"));
    EXPECT_TRUE(has(r.out, "node \"Ball\" at (1, 2, 3)")) << r.out;
  }
  struct Case {
    const char* step;
    const char* value;
    const char* words;
  } bad[] = {
      {"--move", "Nobody=1,2,3", "no node named \"Nobody\""},
      {"--move", "Ball=1,2", "--move needs NODE=X,Y,Z"},
      {"--edit", "Camera", "has no mesh to edit"},
      {"--event", "Exploded=Ball", "--event needs EVENT=NODE"},
      {"--time", "soon", "--time needs a frame number"},
  };
  // One host per case, since a failing step ends the run with status 1 and would hide the cases
  // after it.
  for (const auto& c : bad) {
    Result r = host(2025, {c.step, c.value});
    EXPECT_EQ(r.status, 1) << c.step;
    EXPECT_TRUE(has(r.err, c.words)) << r.err;
  }
}

TEST_F(HostProgram, DeletedNodesAreReportedAfterTheStepWithKeysThatNameNothing) {
  Result r = host(2024, {"--delete", "Moon", "--run", "Walk Scene"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two lines must follow each other directly. The second can give only a count with "gone",
  // as the key no longer leads to a node whose name could be printed.
  EXPECT_TRUE(has(r.out, "node event Deleted: Moon\ndeleted nodes: 1 gone\n")) << r.out;
  // A deletion is kept apart from changes, so Moon must not turn up in this list either.
  EXPECT_TRUE(has(r.out, "changed nodes: none\n"));
  EXPECT_FALSE(has(r.out, "node \"Moon\""));
  Result bad = host(2024, {"--delete", "Nobody"});
  EXPECT_EQ(bad.status, 1);
}

TEST_F(HostProgram, CancelStopsTheWalkAtTheChosenStep) {
  // The limit stays in force until it is set again, and 0 lifts it, which lets the second walk
  // finish in the same run.
  Result r = host(2023, {"--cancel-after", "3", "--run", "Walk Scene", "--cancel-after", "0", "--run", "Walk Scene"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "walk cancelled after 3 nodes\n")) << r.out;
  // Equal first and last positions mean a single occurrence. Two npos values would be equal as
  // well, so this relies on the check before it having found the text.
  EXPECT_EQ(r.out.find("walk cancelled"), r.out.rfind("walk cancelled"));  // the second walk runs through
  EXPECT_TRUE(has(r.out, "node \"Camera.Target\""));
}

TEST_F(HostProgram, TheProgressBarShowsOnTheTerminal) {
  // Uses run() because host() passes "--quiet-progress", which would silence the lines looked for
  // here. They are expected on standard error, apart from the plug-in's own output.
  Result r = run({"--config-dir", dir, plugin(2025), "--cancel-after", "2", "--run", "Walk Scene"});
  EXPECT_TRUE(has(r.err, "progress: Walking the scene\n")) << r.err;
  EXPECT_TRUE(has(r.err, "progress: 6% Scene Root\n"));
  EXPECT_TRUE(has(r.err, "progress: done (cancelled)\n"));
}

TEST_F(HostProgram, SaveAsTakesItsAnswerFromTheCommandLine) {
  std::string file = dir + "/walk.txt";
  // Three saves, three answers: none given, which counts as cancelled, an explicit cancel, and a
  // file name. Each answer stands before the "--run" that uses it.
  Result r = host(2024, {"--run", "Save Walk", "--save-as-cancel", "--run", "Save Walk", "--save-as", file, "--run", "Save Walk"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "== Save Walk\nsave cancelled\n== Save Walk\nsave cancelled\n== Save Walk\nsaved " + file)) << r.out;
  // Reads the file back, since the "saved" message alone does not show that the walk was written.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(has(text.str(), "node \"Rail\"")) << text.str();
}

#ifndef _WIN32
// The scripts drive the Win32 stand-in's dialogs; on Windows a dialog waits for its user.
TEST_F(HostProgram, DialogsFollowTheScriptedUserActions) {
  // A script serves one dialog. The first Options run uses up its script and ends with result 1,
  // flag 0, position 80; the second has none left and is closed; the third gets a new script that
  // ends in cancel.
  Result r = host(2025, {"--dialog", "uncheck 1001; slider 1002 80; ok", "--run", "Options", "--run", "Options", "--dialog",
                      "check 1001; slider 1002 10; cancel", "--run", "Options"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "dialog action: uncheck 1001\ndialog action: slider 1002 80\ndialog action: ok\n"));
  EXPECT_TRUE(has(r.out, "dialog result 1, flag 0, position 80\n")) << r.out;
  // Without a script the user closes the dialog.
  EXPECT_TRUE(has(r.out, "dialog action: close (end of script)\n"));
  // The "== Options" that follows ties this result to the second run. Closing gives result 0 and
  // leaves the values at 0 and 80, as the first dialog set them.
  EXPECT_TRUE(has(r.out, "dialog result 0, flag 0, position 80\n== Options\ndialog \"Test Options\" opens")) << r.out;
  Result bad = host(2025, {"--dialog", "press 1001", "--run", "Options"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(has(bad.err, "unknown dialog action \"press\"")) << bad.err;
}
#else
TEST_F(HostProgram, DialogScriptsAreRefusedAsTheUserAnswersDialogs) {
  Result r = host(2025, {"--dialog", "ok", "--run", "Walk Scene"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, "--dialog needs the dialogs of the Win32 stand-in")) << r.err;
  // The option is refused before any step runs, so the action asked for after it must not have
  // begun.
  EXPECT_FALSE(has(r.out, "== Walk Scene")) << r.out;
}
#endif

TEST_F(HostProgram, AMessageBoxGoesToStandardErrorAndFailsTheRun) {
  Result r = host(2022, {"--run", "Fail", "--run", "Walk Scene"});
  // Status 4 tells a run in which a message box appeared from one that failed outright, and it
  // survives the successful walk that follows.
  EXPECT_EQ(r.status, 4);
  EXPECT_TRUE(has(r.err, "[message box] Error: The test action failed on purpose.\n")) << r.err;
  EXPECT_TRUE(has(r.out, "node \"Wall\""));  // later actions still run
}

TEST_F(HostProgram, ClassicMenusAreRebuiltOnceAndTheGuidMenuIsNotDoubled) {
  for (int year : {2022, 2025}) {
    Result r = host(year, {"--rebuild-menus", "--rebuild-menus", "--print-menu", "--run", "Walk Scene"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One copy of the menu is printed at start-up and one by "--print-menu". If the first search
    // fails, first + 1 wraps to 0 and the second search fails too, so the ASSERT below covers
    // both.
    std::size_t first = r.out.find(menu), second = r.out.find(menu, first + 1);
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(menu, second + 1), std::string::npos);
    // Looks for the title line alone: the next one must open the second full copy, so no menu with
    // the same title but other items stands between the two.
    EXPECT_EQ(r.out.find("menu \"VXP Test\"", first + 1), second);
  }
}

TEST_F(HostProgram, BadSceneFilesAreNamedWithThePlace) {
  // The mesh has one vertex, so 0 is the only valid index. The 4 is entry 2 of face 0 of node 0,
  // counted from zero, which is the place /nodes/0/object/faces/0/2 expected in the message.
  std::ofstream(dir + "/bad.json") << R"({"nodes": [{"name": "A", "object": {"type": "mesh", "vertices": [[0,0,0]], "faces": [[0,0,4]]}}]})";
  Result r = run({"--config-dir", dir, "--scene", dir + "/bad.json", plugin(2025)});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, dir + "/bad.json: at /nodes/0/object/faces/0/2: vertex index 4 out of range")) << r.err;
  Result missing = run({"--config-dir", dir, "--scene", dir + "/none.json", plugin(2025)});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(has(missing.err, "none.json: cannot open the file")) << missing.err;
}

}  // namespace
