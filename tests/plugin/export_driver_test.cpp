// The export run into files: the pass, the two scene walks, per-frame files, cancel,
// the update filter, units, and node transforms with their animation.
#include "MaxToVXP.h"

#include "../support/RecordedUi.h"
#include "../support/TempFolder.h"
#include "CapturedScene.h"
#include "ExportText.h"
#include "TestInstall.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>
#include <set>
#include <sstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::fromLoadBlock;
using testsupport::listValues;
using testsupport::loadBlock;
using testsupport::readText;
using testsupport::readTextFile;

// The sixteen values run row by row with the translation in the fourth row, so a move shows up as
// values 13 to 15. The closing newline is part of the constant because the tests compare written
// text exactly.
const char* const kIdentity = "transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n";

class ExportRun : public ::testing::Test {
protected:
  // The host control and the recorded message boxes outlive a single test, so both are cleared
  // before anything runs. The switches are set one by one, so a test has to name just those it
  // wants different. The body can already ask for the host interface because the member "use" is
  // built by then.
  ExportRun() : use(scene) {
    standin::HostControl::get().reset();
    testsupport::ui::clearMessageBoxes();
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    options->exportLayers = false;
    options->exportCameras = true;
    options->exportTransformAnimations = true;
    options->exportCameraAnimations = true;
    options->exportHairAndFur = false;
  }
  // Resetting here as well keeps a cancel count or a progress sink set by one test from reaching
  // whatever uses the host next.
  ~ExportRun() override { standin::HostControl::get().reset(); }

  // The run gets the shared options object rather than fresh ones, so a test can change a switch
  // before the export and read afterwards whether the run put it back. An empty set of changed
  // nodes is the default; it matters just for runs with updateOnly set.
  std::unique_ptr<MaxToVXP> makeRun(std::set<INode*> changed = {}) {
    return std::make_unique<MaxToVXP>(GetCOREInterface(), scene.root(), options, std::move(changed));
  }
  // A file export of the scene, from the load block on.
  std::string exportFile(const std::string& name = "scene.vxp") {
    // The export runs between the host's progress start and end, as the tests on progress and
    // cancel rely on. The check in between is not fatal, so ProgressEnd is reached even when the
    // export reports failure.
    GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
    // The last argument chooses between one file (false) and a file for each frame (true). The
    // per-frame fixture below passes true.
    EXPECT_TRUE(makeRun()->exportScene(dir.file(name), false, true, false));
    GetCOREInterface()->ProgressEnd();
    // Starting at the load block leaves out the header, whose id line the tests do not compare.
    return fromLoadBlock(readText(dir.file(name)));
  }

  testsupport::TempFolder dir;
  standin::Scene scene;
  // Must stay below scene: members are built in the order of declaration and destroyed in reverse,
  // so this one takes a finished scene and is gone before the scene is.
  standin::CurrentScene use;
  std::shared_ptr<Orv::Options> options;
};

// The expected text fixes the order inside a group: the children come first and the node's own
// matrix closes it. The meshes have no faces, so no object blocks appear between the groups.
TEST_F(ExportRun, FileHoldsSettingsRootGroupAndOneGroupPerNodeWithItsRelativeMatrix) {
  INode* a = scene.addMesh(L"A", Mesh());
  a->setPosition(Point3(1, 2, 3));
  scene.addMesh(L"K", Mesh(), a)->setPosition(Point3(0, 0, 1));
  INode* hidden = scene.addMesh(L"H", Mesh());
  hidden->Hide(TRUE);
  scene.addDummy(L"C", hidden)->setPosition(Point3(0, 0, 7));
  scene.addMesh(L"B", Mesh());

  // The returned text is dropped here because it lacks the header; the file is read again from
  // disk to check its first lines too.
  exportFile();
  const std::string text = readText(dir.file("scene.vxp"));
  // rfind with start position 0 can match at the very beginning alone, so a result of 0 means
  // "starts with". The same idiom returns throughout these tests.
  EXPECT_EQ(text.rfind("//---quenor:dal:7---\n//---import:dal:1---\n//---id:", 0), 0u);
  // One search over the joined string proves that the print line, the version, the load block and
  // the root group follow one another with nothing in between.
  EXPECT_NE(text.find("// This is a Vistrel scene file\n\n#print \"Vistrel SceneApi oo 13.1.0.46  (built Fri Aug 18 "
                      "14:39:53 2023)\"\nversion 9\n\n" +
                      loadBlock(true, true) + "group \"object\" {"),
            std::string::npos);
  // K is placed relative to A; the root writes no transform; a hidden node keeps its
  // children and its matrix.
  EXPECT_EQ(fromLoadBlock(text), loadBlock(true, true) +
                                     "group \"object\" {\nflags 0\n\n"
                                     "group \"A\" {\n\ngroup \"K\" {\ntransform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 1 1\n}\n"
                                     "transform 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\n}\n\n"
                                     "group \"H\" {\n\ngroup \"C\" {\ntransform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 7 1\n}\n" +
                                     kIdentity + "}\n\ngroup \"B\" {\n" + kIdentity + "}\n}\n");
}

// In layer mode the nesting of nodes is gone: K, a child of A, gets its own group under its layer.
// Its matrix is therefore the world one, x = 1 + 3 = 4. The hidden H keeps a group but has no
// transform, unlike in the hierarchy walk, and here the nodes' and layers' groups carry flags 1 as
// well as the root's.
TEST_F(ExportRun, LayersGiveFlatNodeGroupsWithWorldMatricesAndFlags) {
  INode* a = scene.addMesh(L"A", Mesh());
  a->setPosition(Point3(1, 0, 0));
  INode* k = scene.addMesh(L"K", Mesh(), a);
  k->setPosition(Point3(3, 0, 0));
  INode* hidden = scene.addMesh(L"H", Mesh());
  hidden->Hide(TRUE);
  ILayerProperties* walls = scene.addLayer(L"Walls");
  // K is put on another layer than its parent A, which stays on layer "0"; this shows that the
  // layer and not the parent decides where a group is written.
  scene.setNodeLayer(k, walls);
  scene.setNodeLayer(hidden, walls);
  options->exportLayers = true;

  EXPECT_EQ(exportFile(), loadBlock(true, true) +
                              "group \"object\" {\nflags 1\n\n"
                              "group \"0\" {\nflags 1\n\ngroup \"A\" {\nflags 1\n"
                              "transform 1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1\n}\n}\n\n"
                              "group \"Walls\" {\nflags 1\n\ngroup \"K\" {\nflags 1\n"
                              "transform 1 0 0 0 0 1 0 0 0 0 1 0 4 0 0 1\n}\n\n"
                              "group \"H\" {\nflags 1\n}\n}\n}\n");
}

// A node whose object exists from frame 5 on, at z = 20, with a child box at world z = 50.
void lateObjectScene(standin::Scene& scene) {
  // The lifetime covers frames 5 to 100, so at frame 2 the node is there without an object. Kid
  // has no such limit, and its 30 is relative to Late: 20 + 30 = 50.
  INode* late = scene.addMesh(L"Late", standin::makeBox(2, 2, 2));
  late->setPosition(Point3(0, 0, 20)).setObjectLifetime(Interval(scene.frameTime(5), scene.frameTime(100)));
  INode* kid = scene.addMesh(L"Kid", standin::makeBox(2, 2, 2), late);
  kid->setPosition(Point3(0, 0, 30));
}

// Each case exports the same scene at frame 10 or frame 2, inside or before the lifetime of Late's
// object. What may change is whether the object block is written; the group and its matrix have to
// be there in each case, since Kid's placement depends on them in the hierarchy.
TEST_F(ExportRun, NodesAreDispatchedByTheirObjectAtTheExportTime) {
  lateObjectScene(scene);
  const std::string lateTransform = "transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 20 1\n";
  const std::string kidTransform = "transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 30 1\n";
  struct Case {
    const char* what;
    int frame;
    bool layers;
    bool deformable;
    // Whether a block for Late's object is expected. At frame 2 it is expected just with the
    // deformable switch on.
    bool lateMesh;
    std::string lateMatrix;
  } cases[] = {
      // Late's and Kid's matrices add up to Kid's world position z = 50.
      {"hierarchy, object present", 10, false, true, true, lateTransform},
      {"layers, object present", 10, true, true, true, lateTransform},
      // Without its object the node still places its children; the deformable
      // animation shows the object from where it appears.
      {"hierarchy, object absent", 2, false, false, false, lateTransform},
      {"hierarchy, object absent, deformables", 2, false, true, true, lateTransform},
      {"layers, object absent, deformables", 2, true, true, true, lateTransform},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both switches are set in each round, because the options object is the same one for the
    // whole loop.
    options->exportLayers = c.layers;
    options->exportDeformable = c.deformable;
    // The host's current time is the export time, so it has to be set before exportFile builds its
    // run.
    scene.setCurrentTime(scene.frameTime(c.frame));
    const std::string text = exportFile();
    EXPECT_EQ(text.find("object \"Late\"") != std::string::npos, c.lateMesh) << text;
    EXPECT_NE(text.find("object \"Kid\""), std::string::npos);
    const size_t lateGroup = text.find("group \"Late\"");
    // Fatal, because the searches below start from this position.
    ASSERT_NE(lateGroup, std::string::npos);
    if (c.layers) {
      // World matrices: Kid stands at z = 50.
      EXPECT_NE(text.find(lateTransform), std::string::npos);
      EXPECT_NE(text.find("transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 50 1\n"), std::string::npos);
    } else {
      // Kid's group comes first inside Late's, then Late's own matrix closes it.
      const size_t kid = text.find(kidTransform, lateGroup);
      // The search for Late's matrix starts at Kid's, so the check fails if Late's matrix were
      // written ahead of its child.
      ASSERT_NE(kid, std::string::npos);
      EXPECT_NE(text.find(c.lateMatrix, kid), std::string::npos);
    }
  }
}

std::vector<int> progressPercents() {
  // Keeps the update events in the order they were reported and drops the other kinds, so a test
  // can compare the steps alone.
  std::vector<int> percents;
  for (const auto& e : standin::HostControl::get().progressEvents())
    if (e.kind == standin::HostControl::ProgressEvent::Kind::Update) percents.push_back(e.percent);
  return percents;
}

// Nine dummies and the root make ten steps of 10 percent each. Leaving the root out of the total
// would make the first step 11.
TEST_F(ExportRun, ProgressCountsEveryNodeIncludingTheRoot) {
  for (int i = 0; i < 9; ++i) scene.addDummy((L"D" + std::to_wstring(i)).c_str());
  exportFile();
  const std::vector<int> percents = progressPercents();
  ASSERT_EQ(percents.size(), 10u);
  EXPECT_EQ(percents.front(), 10);
  EXPECT_EQ(percents.back(), 100);
}

// Three steps give 100/3, 200/3 and 300/3, cut to 33, 66 and 100. The strand shape has to exist
// before the total is counted; counted as two nodes, the pass would reach 100 too early.
TEST_F(ExportRun, ProgressCountsTheStrandShapesAndEndsAtAHundred) {
  standin::HairAndFur hair;
  hair.strands = {{Point3(0, 0, 0), Point3(0, 0, 1), Point3(0, 0, 2)}};
  scene.addMesh(L"Fur", standin::makeBox(1, 1, 1))->setHairAndFur(hair);
  options->exportHairAndFur = true;
  exportFile();
  // The root, the node with the hair and the strand shape made for the pass.
  EXPECT_EQ(progressPercents(), (std::vector<int>{33, 66, 100}));
}

// With three dummies the steps are thirds, so the root is not counted here. In the hierarchy walk
// the same scene would have four steps, starting at 25.
TEST_F(ExportRun, ProgressInLayersCountsTheLayersNodes) {
  for (int i = 0; i < 3; ++i) scene.addDummy((L"D" + std::to_wstring(i)).c_str());
  options->exportLayers = true;
  exportFile();
  EXPECT_EQ(progressPercents(), (std::vector<int>{33, 66, 100}));
}

// The updates come in walking order: the root is the first, A the second, A1 the third, where the
// cancel falls. A1 still gets its matrix and A still writes its own after its children, so each
// opened group has its closing brace.
TEST_F(ExportRun, CancelSkipsRemainingNodesButClosesEveryGroup) {
  INode* a = scene.addDummy(L"A");
  scene.addDummy(L"A1", a);
  scene.addDummy(L"A2", a);
  scene.addDummy(L"B");
  // Cancel is pressed while A1 is visited: A2 and B are left out, A still ends.
  standin::HostControl::get().setCancelAfterUpdates(3);
  auto run = makeRun();
  // The raw pointer is kept just to read the text; the run owns the factory from the next line on.
  // The writer is built on that factory, so the factory has to be in place first and the text must
  // be read while the run is alive.
  auto* capture = new testsupport::CaptureFactory(false);
  run->factory.reset(capture);
  run->writer = std::make_unique<orv::orvSceneapi_oo>(capture);
  GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
  // The walk is called directly because a cancelled exportScene leaves no new file whose text
  // could be compared.
  run->convertScene(true, true, 0);
  GetCOREInterface()->ProgressEnd();
  EXPECT_EQ(fromLoadBlock(capture->text()), loadBlock(true, true) +
                                                "group \"object\" {\nflags 0\n\ngroup \"A\" {\n\ngroup \"A1\" {\n" +
                                                kIdentity + "}\n" + kIdentity + "}\n}\n");
}

// Files in the folder, by name.
std::set<std::string> filesIn(const fs::path& folder) {
  // Folders are listed like files, and nothing below them is looked into. A set makes the
  // comparison independent of the order in which the system lists the entries.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The pass makes three progress steps: root, A and B. A cancel after the second cuts it before B,
// so exportScene must return false and the bytes of the earlier file must be unchanged.
TEST_F(ExportRun, FileReplacesTheEarlierOneOnlyWhenWrittenWhole) {
  scene.addDummy(L"A");
  scene.addDummy(L"B");
  const std::string earlier = "an earlier scene";
  struct Case {
    const char* what;
    int cancelAfter;  // progress steps; 0: never
    bool replaced;
  } cases[] = {{"written whole", 0, true}, {"cancelled", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The stream is a temporary that closes at the end of this statement, so the earlier bytes are
    // on disk before the export starts.
    std::ofstream(dir.file("scene.vxp"), std::ios::binary) << earlier;
    // The reset comes before the cancel count, so that each case sets its count on a fresh host
    // and the cancel of one case cannot carry over.
    standin::HostControl::get().reset();
    standin::HostControl::get().setCancelAfterUpdates(c.cancelAfter);
    GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
    EXPECT_EQ(makeRun()->exportScene(dir.file("scene.vxp"), false, true, false), c.replaced);
    GetCOREInterface()->ProgressEnd();
    const std::string text = readText(dir.file("scene.vxp"));
    if (c.replaced) {
      // A new file is recognised by its load block; the rest of its content is checked by other
      // tests.
      EXPECT_EQ(fromLoadBlock(text).rfind(loadBlock(true, true), 0), 0u);
    } else {
      EXPECT_EQ(text, earlier);
    }
    // Nothing else is left beside it.
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"scene.vxp"});
    // A cancel is the user's own choice and is not reported as an error, so no message box may
    // appear in either case.
    EXPECT_TRUE(testsupport::ui::messageBoxes().empty());
  }
}

#ifndef _WIN32
// A folder that takes no new file has the scene written over the earlier file in
// place: when that scene is cut short, the user is told the earlier file is lost.
// (POSIX modes and another user, in a child.)
TEST_F(ExportRun, CutShortSceneWrittenInPlaceSaysTheEarlierFileIsIncomplete) {
  // The test changes to another user in the child, which takes root. Root itself would not do as
  // the exporting user, because the folder's mode bits do not stop it from creating files.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a user whom the folder refuses";
  scene.addDummy(L"A");
  scene.addDummy(L"B");
  struct Case {
    const char* what;
    bool perFrame;
    int cancelAfter;  // progress steps; 0: never
    // The file that gets overwritten. In the per-frame case the chosen name is shot.vxp, and the
    // first frame goes to shot0000.vxp.
    const char* file;
    bool told;
  } cases[] = {
      {"written whole", false, 0, "scene.vxp", false},
      {"cancelled", false, 2, "scene.vxp", true},
      {"frame cancelled", true, 1, "shot0000.vxp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempFolder folder;
    // Both files have to exist beforehand, since the folder will refuse new ones: the per-frame
    // case has to overwrite the script as well before it reaches its first frame.
    for (const char* name : {c.file, "shot.py"}) {
      std::ofstream(folder.file(name), std::ios::binary) << "earlier";
      ::chmod(folder.file(name).c_str(), 0666);
    }
    ::chmod(folder.path().c_str(), 0555);
    // Set before the fork, so that the child inherits the cancel count and an empty list of
    // message boxes. What the child changes afterwards does not come back to this process.
    standin::HostControl::get().reset();
    standin::HostControl::get().setCancelAfterUpdates(c.cancelAfter);
    testsupport::ui::clearMessageBoxes();
    // Output still buffered at the fork would exist in both processes and could be printed twice,
    // so the buffers are emptied first.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      // The order matters: once the user id is given up, the process no longer has the right to
      // change its groups. Exit code 9 tells a failed switch apart from the results of the test
      // itself.
      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(9);
      GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
      const std::string chosen = folder.file(c.perFrame ? "shot.vxp" : "scene.vxp");
      makeRun()->exportScene(chosen, false, true, c.perFrame);
      GetCOREInterface()->ProgressEnd();
      const auto boxes = testsupport::ui::messageBoxes();
      const std::wstring told =
          L"\nThe earlier file \"" + folder.wfile(c.file) + L"\" was overwritten and is incomplete.";
      // Exactly one box, and its text has to be longer than the expected ending: some text must
      // stand before the sentence about the earlier file.
      const bool saysSo = boxes.size() == 1 && boxes[0].text.size() > told.size() &&
                          boxes[0].text.compare(boxes[0].text.size() - told.size(), told.size(), told) == 0;
      // The exit code carries the result to the parent: 0 as expected, 1 when the message is
      // missing or different, 2 when a box appeared that should not have. _exit runs no
      // destructors, so the child does not remove the folders that the parent still uses.
      _exit(c.told ? (saysSo ? 0 : 1) : (boxes.empty() ? 0 : 2));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ::chmod(folder.path().c_str(), 0700);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Written in place: the earlier bytes are gone either way.
    EXPECT_NE(readText(folder.file(c.file)), "earlier");
  }
}
#endif

// The factor is checked twice: as the number the function returns and as the text in the load
// block, which holds six significant digits (39.37008 becomes 39.3701).
struct UnitCase {
  int type;
  float expected;
  const char* written;
};

// The scale of 2 is passed in each case and has to leave the result alone, so meters stay at 1.
// The made-up type 42 shows the fallback: a type that is not listed counts as meters.
TEST_F(ExportRun, SystemUnitsPerMeterFollowsTheUnitTypeOnly) {
  const UnitCase cases[] = {{UNITS_INCHES, 39.37008f, "39.3701"}, {UNITS_FEET, 3.28084f, "3.28084"},
                            {UNITS_MILES, 0.000621371192f, "0.000621371"}, {UNITS_MILLIMETERS, 1000.0f, "1000"},
                            {UNITS_CENTIMETERS, 100.0f, "100"},          {UNITS_METERS, 1.0f, "1"},
                            {UNITS_KILOMETERS, 0.001f, "0.001"},         {42, 1.0f, "1"}};
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.type);
    // The unit's scale is not applied.
    scene.setSystemUnits(c.type, 2.0f);
    EXPECT_FLOAT_EQ(systemUnitsPerMeter(), c.expected);
    EXPECT_EQ(exportFile().rfind(loadBlock(true, true, c.written), 0), 0u);
  }
}

// Two groups named "Fur" are expected, the mesh's and the strand shape's, so the first and the
// last match must be at different places. The script error list has to be empty, since a failed
// script could otherwise pass unnoticed.
TEST_F(ExportRun, HairAndFurScriptsMakeStrandShapesForThePassAndRemoveThemAfter) {
  standin::HairAndFur hair;
  hair.strands = {{Point3(0, 0, 0), Point3(0, 0, 1), Point3(0, 0, 2)}};
  scene.addMesh(L"Fur", standin::makeBox(1, 1, 1))->setHairAndFur(hair);
  options->exportHairAndFur = true;
  const std::string text = exportFile();
  EXPECT_TRUE(scene.scriptErrors().empty());
  // The strand shape, named after its object, was walked like any node.
  EXPECT_NE(text.find("group \"Fur\""), text.rfind("group \"Fur\""));
  // The shape has been deleted again: the mesh is the one node left, and the count does not
  // include the root.
  EXPECT_EQ(scene.allNodes().size(), 1u);
}

// The same run is asked about the same light twice with nothing changed but updateOnly. Outside an
// update the set of changed nodes has no effect, so L is converted although it is not in it; in an
// update it is refused and M, which is in the set, still passes.
TEST_F(ExportRun, UpdateFilterDropsContentOfUnchangedNodesOnlyInAnUpdate) {
  INode* light = scene.addOmniLight(L"L", Point3(1, 1, 1), 1.0f);
  INode* other = scene.addOmniLight(L"M", Point3(1, 1, 1), 1.0f);
  auto run = makeRun({other});
  run->updateOnly = false;
  EXPECT_TRUE(run->convertLight(light));
  run->updateOnly = true;
  EXPECT_FALSE(run->convertLight(light));
  EXPECT_TRUE(run->convertLight(other));
}

// The folder "missing" does not exist, so the file cannot be opened. The failure has to come back
// as false with one message box, since an exception would travel on into the host.
TEST_F(ExportRun, UnwritableFileIsReportedToTheUserAndNotThrown) {
  scene.addDummy(L"A");
  auto run = makeRun();
  // The path arrives as UTF-8 and is shown as the user typed it.
  const std::string path = dir.file("missing/sc\xc3\xa8ne.vxp");
  EXPECT_NO_THROW(EXPECT_FALSE(run->exportScene(path, false, true, false)));
  // Writer and factory have to be released on the failure path too; the run object itself lives on
  // here, so a leftover would be visible.
  EXPECT_EQ(run->writer, nullptr);
  EXPECT_EQ(run->factory, nullptr);
  const auto boxes = testsupport::ui::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Error");
  // The file and the cause.
  EXPECT_EQ(boxes[0].text, L"could not open file: \"" + dir.wfile("missing/sc\xc3\xa8ne.vxp") + L"\": No such file or directory");
  // The check above builds its expected name with the same helper as the path; this one uses a
  // literal wide character, the two UTF-8 bytes c3 a8 being U+00E8.
  EXPECT_NE(boxes[0].text.find(L"sc\u00e8ne.vxp"), std::wstring::npos);
}

// A resource the system cannot give in the middle of a pass (here raised where the
// host shows progress): the export ends with the file and the cause, the host goes on.
struct ResourceFailureCase {
  // One way for the pass to fail: raise throws the exception, and cause is the text expected
  // behind the file name in the message.
  const char* what;
  std::function<void()> raise;
  std::string cause;
};

// The exception is thrown at the first progress update, so the pass is already running when it
// ends. The earlier file must survive, and no partly written file may stay beside it.
TEST_F(ExportRun, ResourceFailureNamesTheFileAndTheCause) {
  scene.addMesh(L"A", standin::makeBox(1, 1, 1));
  scene.addDummy(L"B");
  // The system error and the length error are shown with their own text. For a failed allocation
  // the message says "out of memory" instead.
  const ResourceFailureCase cases[] = {
      {"no thread", [] { throw std::system_error(EAGAIN, std::generic_category()); }, "Resource temporarily unavailable"},
      {"no memory", [] { throw std::bad_alloc(); }, "out of memory"},
      {"too long", [] { throw std::length_error("vector::_M_default_append"); }, "vector::_M_default_append"},
  };
  const std::string earlier = "an earlier scene";
  for (const ResourceFailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(dir.file("scene.vxp"), std::ios::binary) << earlier;
    standin::HostControl::get().reset();
    testsupport::ui::clearMessageBoxes();
    // The sink refers to this round's case by reference and throws on update events alone, so
    // ProgressEnd below can run without raising again.
    standin::HostControl::get().setProgressSink([&](const standin::HostControl::ProgressEvent& e) {
      if (e.kind == standin::HostControl::ProgressEvent::Kind::Update) c.raise();
    });
    GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
    // The outer check catches an exception that escapes, the inner one a wrong return value; both
    // outcomes have to be right.
    EXPECT_NO_THROW(EXPECT_FALSE(makeRun()->exportScene(dir.file("scene.vxp"), false, true, false)));
    GetCOREInterface()->ProgressEnd();
    const auto boxes = testsupport::ui::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Error");
    EXPECT_EQ(testsupport::ui::narrow(boxes[0].text), "could not write \"" + dir.file("scene.vxp") + "\": " + c.cause);
    EXPECT_EQ(readText(dir.file("scene.vxp")), earlier);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"scene.vxp"});
  }
}

// The same scene and options with an animated box over a short range, exported as a script and
// numbered frame files.
class PerFrameExport : public ExportRun {
protected:
  void SetUp() override {
    scene.setFrameRange(5, 7);  // three frames, the index still counts from 0
    // Without faces the box writes no object: the files show the groups alone.
    INode* box = scene.addMesh(L"Box", Mesh());
    // The keys give z = 0 at frame 5 and z = 20 at frame 7, so the frame between them lies at z =
    // 10. Each of the three files can thus be told from the others by its matrix.
    box->addPositionKey(scene.frameTime(5), Point3(0, 0, 0)).addPositionKey(scene.frameTime(7), Point3(0, 0, 20));
  }
  bool exportFrames(const std::string& path) {
    GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
    // The return value tells whether all frames were written; tests about failures look at it,
    // others ignore it.
    const bool whole = makeRun()->exportScene(path, false, true, true);
    GetCOREInterface()->ProgressEnd();
    return whole;
  }
};

// The range covers three frames, so the script's last index is 2 and the files are numbered 0000
// to 0002 even though the host's frames are 5 to 7. Each file is a complete scene with the box at
// that frame's height.
TEST_F(PerFrameExport, WritesTheScriptAndOneFilePerFrameAtThatFramesTime) {
  // The mixed cases matter for the switches: a run that simply turned both on again afterwards
  // would pass with true and true but fail with one of them off.
  struct Case {
    bool cameraAnimations, transformAnimations;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "camera " << c.cameraAnimations << ", transform " << c.transformAnimations);
    options->exportCameraAnimations = c.cameraAnimations;
    options->exportTransformAnimations = c.transformAnimations;
    EXPECT_TRUE(exportFrames(dir.file("shot.vxp")));
    EXPECT_TRUE(fs::exists(dir.file("shot.py")));
    EXPECT_NE(readTextFile(dir.file("shot.py")).find("    end = 2\n"), std::string::npos);
    const char* zs[] = {"0", "10", "20"};
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      // Four digits, padded with zeros. Writing "shot000" in front of the index is enough here
      // because the index has a single digit.
      const std::string name = dir.file("shot000" + std::to_string(frame) + ".vxp");
      // Only the first frame adjusts camera and environment; no frame is animated.
      EXPECT_EQ(fromLoadBlock(readText(name)), loadBlock(frame == 0, frame == 0) + "group \"object\" {\nflags 0\n\n"
                                                   "group \"Box\" {\ntransform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 " +
                                                   zs[frame] + " 1\n}\n}\n");
    }
    // The end of the range is included once: frames 5, 6 and 7 give three files, not four.
    EXPECT_FALSE(fs::exists(dir.file("shot0003.vxp")));
    // The export moves the host's time from frame to frame, and it stands at the last one
    // afterwards. The second and third case therefore start at frame 7 and still have to write z =
    // 0 into their first file.
    EXPECT_EQ(GetCOREInterface()->GetTime(), scene.frameTime(7));
    // The frames are written without animation; each of the user's switches comes back
    // as it was.
    EXPECT_EQ(options->exportTransformAnimations, c.transformAnimations);
    EXPECT_EQ(options->exportCameraAnimations, c.cameraAnimations);
  }
}

// Six steps over the whole run, each cut to a whole number: 100/6 is 16, 200/6 is 33, and so on up
// to 100. Counting each frame on its own would give 50, 100 three times.
TEST_F(PerFrameExport, ProgressRunsOnceOverAllFrames) {
  exportFrames(dir.file("shot.vxp"));
  // Two nodes (root and box) in each of three frames.
  EXPECT_EQ(progressPercents(), (std::vector<int>{16, 33, 50, 66, 83, 100}));
}

// The same material is converted again for each of the three frames, and each time the texture
// fails. The user must see one box and not three, and the run still counts as whole.
TEST_F(PerFrameExport, TextureThatCannotBeBakedIsReportedOncePerRun) {
  testsupport::TestRegistry noInstallation;
  auto* red = scene.addProceduralTex(L"Red", standin::ProceduralTexmap::Solid, Color(1, 0, 0));
  StdMat* brick = scene.addStdMat(L"Brick");
  brick->SetSubTexmap(ID_DI, red);
  brick->EnableMap(ID_DI, TRUE);
  scene.addMesh(L"Wall", standin::makeBox(1, 1, 1))->SetMtl(brick);
  EXPECT_TRUE(exportFrames(dir.file("shot.vxp")));
  const auto boxes = testsupport::ui::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The name is checked in two pieces, its start with the material's name and its end with the
  // map's, which leaves the part in between open.
  EXPECT_NE(boxes[0].text.find(L"\"/textures/Brick_"), std::wstring::npos) << testsupport::ui::narrow(boxes[0].text);
  EXPECT_NE(boxes[0].text.find(L"_diffuse.png\""), std::wstring::npos) << testsupport::ui::narrow(boxes[0].text);
  // Each frame keeps the material's colour and names no missing file.
  for (const char* frame : {"shot0000.vxp", "shot0001.vxp", "shot0002.vxp"})
    EXPECT_EQ(readText(dir.file(frame)).find("_diffuse.png"), std::string::npos) << frame;
}

// The extension is compared without regard to case and removed once, so "shot.vxp.vxp" keeps its
// first one. A name that is just as long as the extension, or that is nothing but the extension,
// is the edge to watch.
TEST_F(PerFrameExport, BaseNameLosesOnlyATrailingVxp) {
  struct Case {
    const char* chosen;
    const char* base;  // empty: no file name
  } cases[] = {
      {"shot.vxp", "shot"},
      {"shot.VxP", "shot"},
      {"shot.txt", "shot.txt"},
      {"a.b", "a.b"},
      {"shot.vxp.vxp", "shot.vxp"},
      {"sc\xc3\xa8ne.vxp", "sc\xc3\xa8ne"},
      // Four bytes, two characters: nothing is cut inside a character.
      {"a\xe2\x82\xac", "a\xe2\x82\xac"},
      {"\xf0\x9f\x8e\xac", "\xf0\x9f\x8e\xac"},
      {"folder/", ""},
      {"folder\\", ""},
      {"folder/.vxp", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    std::string base;
    // The function returns false when no name is left, as with "folder/.vxp". The content of base
    // is then not part of what is checked.
    EXPECT_EQ(frameBaseName(c.chosen, base), *c.base != 0);
    if (*c.base) {
      EXPECT_EQ(base, c.base);
    }
  }
}

// With a closing slash there is no file name to number the frames with, so the run has to stop
// before the script is written; the folder must stay empty.
TEST_F(PerFrameExport, FolderNameIsShownAndWritesNothing) {
  exportFrames(dir.path().string() + "/");
  const auto boxes = testsupport::ui::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"names a folder"), std::wstring::npos);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The count is the difference divided by the ticks per frame, plus one for the first frame: 800 to
// 1120 at 160 gives 2 + 1 = 3. A part of a frame at the end adds nothing, and an end before the
// start or zero ticks per frame gives 0. The full range, 4294967295 + 1, needs 64 bits for both
// the difference and the result.
TEST(FrameCount, SpansTheWholeHostTimeRange) {
  struct Case {
    TimeValue start, end;
    int ticksPerFrame;
    std::int64_t frames;
  } cases[] = {
      {800, 1120, 160, 3},
      {0, 0, 160, 1},
      {0, 159, 160, 1},
      {10, 0, 160, 0},
      {0, 160, 0, 0},
      // (end - start) does not fit the host's 32-bit time.
      {-12000000, 12000000, 160, 150001},
      {INT32_MIN, INT32_MAX, 1, 4294967296LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(frameCount(c.start, c.end, c.ticksPerFrame), c.frames);
  }
}

// Objects that appear at frame 5: a still box at z = 20, a grid that changes every
// frame and a camera. Later frame files carry only meshes that changed at their frame,
// so the still box goes into frame 5's file alone, the grid and the camera into every
// file from 5 on; every file places the nodes.
TEST_F(PerFrameExport, ObjectsAppearInTheFrameFilesFromTheFrameTheyAppearAt) {
  // Replaces the range from SetUp. It starts at 0, so the number in a file's name is also the
  // host's frame and can be compared with 5 directly.
  scene.setFrameRange(0, 7);
  const Interval fromFrame5(scene.frameTime(5), scene.frameTime(100));
  scene.addMesh(L"Late", standin::makeBox(2, 2, 2))->setPosition(Point3(0, 0, 20)).setObjectLifetime(fromFrame5);
  INode* wave = scene.addMesh(L"Wave", standin::makeGrid(4, 4, 1, 1));
  wave->setPosition(Point3(0, 0, -8)).setObjectLifetime(fromFrame5);
  // Vertex 0 is lifted to z = t / 160, which is the frame number at 160 ticks per frame. The mesh
  // therefore differs between any two frames and has to be written again each time.
  scene.setPerFrameDeformation(wave, [](TimeValue t, Mesh& m) { m.setVert(0, Point3(0.0f, 0.0f, t / 160.0f)); });
  scene.addCamera(L"Cam", 1.5707964f)->setObjectLifetime(fromFrame5);

  exportFrames(dir.file("shot.vxp"));
  for (int frame = 0; frame <= 7; ++frame) {
    SCOPED_TRACE(frame);
    const std::string text = readText(dir.file("shot000" + std::to_string(frame) + ".vxp"));
    EXPECT_EQ(text.find("camera \"Cam\" {") != std::string::npos, frame >= 5);
    struct Node {
      const char* name;
      // Late is expected in one file, Wave in each file from frame 5 on; the transform is expected
      // in all eight files for both.
      bool written;
      const char* transform;
    } nodes[] = {{"Late", frame == 5, "transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 20 1\n"},
                 {"Wave", frame >= 5, "transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 -8 1\n"}};
    for (const Node& n : nodes) {
      SCOPED_TRACE(n.name);
      const size_t group = text.find("group \"" + std::string(n.name) + "\" {\n");
      ASSERT_NE(group, std::string::npos) << text;
      // A node's matrix is the last thing in its group, so the first closing brace after it ends
      // the group. If the matrix were missing, the inner search would return npos, the outer one
      // would as well, and the next line would stop the test.
      const size_t end = text.find("\n}\n", text.find(n.transform, group));
      ASSERT_NE(end, std::string::npos) << text;
      const std::string body = text.substr(group, end - group);
      EXPECT_EQ(body.find("object \"" + std::string(n.name) + "\" {") != std::string::npos, n.written) << body;
    }
  }
}

// The name has three characters, fewer than the extension that gets removed, so comparing its last
// four must not reach before its start.
TEST_F(PerFrameExport, ShortPathIsUsedWholeAsTheBase) {
  // The current folder belongs to the whole process. It is put back before the checks, so that
  // later tests and the removal of the temporary folder do not depend on it.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  exportFrames("a.b");
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(dir.file("a.b0000.vxp")));
  EXPECT_TRUE(fs::exists(dir.file("a.b0002.vxp")));
}

// The script is written before the first frame with the planned last index and has to be corrected
// when the run ends early. With no whole frame at all it still names index 0.
TEST_F(PerFrameExport, CancelOrAFailedFrameKeepsTheWholeFramesAndTheScriptNamesOnlyThem) {
  struct Case {
    int cancelAfter;           // two progress updates per frame (root and box); 0: never
    // The folder makes the frame's file impossible to write. It is listed among the expected files
    // below because filesIn also returns folders.
    const char* takenByFolder;  // a frame file's name, taken once the script is written
    std::set<std::string> files;
    const char* end;
    // A cancel shows no box, a frame that cannot be written shows one.
    size_t messageBoxes;
  } cases[] = {
      // Within frame 2: frames 0 and 1 stay, the cut frame 2 is not left behind.
      {5, nullptr, {"shot.py", "shot0000.vxp", "shot0001.vxp"}, "    end = 1\n", 0},
      // Within frame 0: no frame at all.
      {1, nullptr, {"shot.py"}, "    end = 0\n", 0},
      // Frame 1 cannot be written: the run ends there, frame 2 is not tried.
      {0, "shot0001.vxp", {"shot.py", "shot0000.vxp", "shot0001.vxp"}, "    end = 0\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelAfter);
    testsupport::TempFolder folder;
    standin::HostControl::get().reset();
    testsupport::ui::clearMessageBoxes();
    standin::HostControl::get().setCancelAfterUpdates(c.cancelAfter);
    if (c.takenByFolder) {
      // The path is captured by value in the sink, so the sink does not depend on this variable,
      // which ends with the if block.
      const fs::path taken = folder.path() / c.takenByFolder;
      // Progress moves only once the script is written, within frame 0.
      standin::HostControl::get().setProgressSink([taken](const standin::HostControl::ProgressEvent& e) {
        std::error_code ignored;
        // This runs at each update, so after the first one the folder is already there; the error
        // code overload keeps such repeats from throwing into the export.
        if (e.kind == standin::HostControl::ProgressEvent::Kind::Update) fs::create_directory(taken, ignored);
      });
    }
    GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
    EXPECT_FALSE(makeRun()->exportScene(folder.file("shot.vxp"), false, true, true));
    GetCOREInterface()->ProgressEnd();
    // Removes the sink before the folder of this round goes away, so that no later progress event
    // creates anything in it.
    standin::HostControl::get().setProgressSink(nullptr);
    EXPECT_EQ(filesIn(folder.path()), c.files);
    EXPECT_NE(readTextFile(folder.file("shot.py")).find(c.end), std::string::npos);
    for (const std::string& name : c.files) {
      // The script does not end like a scene file and the folder cannot be read as text, so both
      // are left out of the check for a complete ending.
      if (name == "shot.py" || (c.takenByFolder && name == c.takenByFolder)) continue;
      const std::string text = readText(folder.file(name));
      // The last closing brace has to be the end of the file, two characters before its size. A
      // frame that was cut short and left behind would fail here.
      EXPECT_EQ(text.rfind("}\n"), text.size() - 2) << name;
    }
    const auto boxes = testsupport::ui::messageBoxes();
    EXPECT_EQ(boxes.size(), c.messageBoxes);
    if (c.takenByFolder && !boxes.empty()) {
      // The name is plain ASCII, so copying it character by character into a wide string is
      // enough.
      const std::string taken = c.takenByFolder;
      EXPECT_NE(boxes[0].text.find(std::wstring(taken.begin(), taken.end())), std::wstring::npos)
          << testsupport::ui::narrow(boxes[0].text);
    }
    // The switches are turned off while the frames are written; they must come back after a cancel
    // or a failure as well as after a whole run.
    EXPECT_TRUE(options->exportTransformAnimations);
    EXPECT_TRUE(options->exportCameraAnimations);
  }
}

// The script is the first thing a per-frame run writes, so its failure ends the run: one box, and
// no frame files beside the folder that took the name.
TEST_F(PerFrameExport, ScriptThatCannotBeWrittenIsShownAndNoFrameIsWritten) {
  // The script's name is taken by a folder.
  fs::create_directories(dir.path() / "shot.py");
  exportFrames(dir.file("shot.vxp"));
  const auto boxes = testsupport::ui::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The C library's reason: Windows' names a folder's refusal as any other.
#ifdef _WIN32
  EXPECT_EQ(boxes[0].text, L"could not write \"" + dir.wfile("shot.py") + L"\": Permission denied");
#else
  EXPECT_EQ(boxes[0].text, L"could not write \"" + dir.wfile("shot.py") + L"\": Is a directory");
#endif
  EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"shot.py"});
}

// Here the whole folder is missing, so the script and each of the three frames would fail. The
// user must see one box for the run, not one for each file.
TEST_F(PerFrameExport, UnwritableFramesAreReportedOnce) {
  exportFrames(dir.file("missing/shot.vxp"));
  EXPECT_EQ(testsupport::ui::messageBoxes().size(), 1u);
}

// One conversion alone, into a captured front end with arrays as text.
class OneConversion : public ExportRun {
protected:
  // Calls one conversion without exportScene and returns just what it wrote. The run is made
  // inside, so the scene, the host's time and the options must be set before the call; fields of
  // the run itself can be changed in the callback.
  template <typename Convert>
  std::string captured(Convert convert) {
    auto run = makeRun();
    auto* capture = new testsupport::CaptureFactory(false);
    run->factory.reset(capture);
    run->writer = std::make_unique<orv::orvSceneapi_oo>(capture);
    // The writer may already have put text out when it was built. Remembering the length at this
    // point separates that from the output of the conversion.
    const size_t prologue = capture->text().size();
    convert(*run);
    return capture->text().substr(prologue);
  }
  // In the cases below, mode 1 gives matrices relative to the parent and mode 0 world matrices.
  // produced says whether the node wrote any content; without content no animation is expected.
  std::string convert(INode* node, std::uint32_t mode, bool produced) {
    return captured([&](MaxToVXP& run) { run.convertTransform(node, mode, produced); });
  }
  std::string convertCamera(INode* node) {
    return captured([&](MaxToVXP& run) { run.convertCamera(node); });
  }
};

// The 16 values of the first "transform" statement in text; fewer when it is missing.
std::vector<double> transformValues(const std::string& text) { return testsupport::transformAt(text); }

// Frame 1 gets no key because it equals frame 0, and frame 5 none because it equals frame 4. The
// key at frame 2 (67 ms) cannot be dropped: interpolating from 0 straight to frame 3 would already
// have the box near x = 6.7 while it should be at rest. The duration counts all six frames, 6/30 =
// 0.2 s, and the animation's name is the node's name with "3ds_animation" joined on.
TEST_F(OneConversion, MovingNodeGetsKeysAtTheHostFrameRateOnlyWhereItsMatrixChanges) {
  scene.setFrameRange(0, 5);
  INode* box = scene.addMesh(L"Box001", standin::makeBox(1, 1, 1));
  // At rest over frames 0 to 2, moving to frame 4, at rest again at frame 5: the rest
  // ends with a key at frame 2, where the motion starts.
  box->addPositionKey(scene.frameTime(2), Point3(0, 0, 0)).addPositionKey(scene.frameTime(4), Point3(20, 0, 0));
  EXPECT_EQ(convert(box, 1, true), std::string(kIdentity) +
                                       "animation \"fbx_animation_2\" \"Box0013ds_animation\" {\n"
                                       "\"start_time\" 0,\n\"duration\" 0.2,\n\"timestamps\" [ 0,67,100,133 ] ,\n"
                                       "\"matrices\" [ 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ,\n"
                                       "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ,\n"
                                       "1 0 0 0 0 1 0 0 0 0 1 0 10 0 0 1 ,\n"
                                       "1 0 0 0 0 1 0 0 0 0 1 0 20 0 0 1 \n] ,\n"
                                       "\"interpolate\" on,\n\"folder\" \"\",\n}\n");
}

// The range is 255 ticks long, so it holds the samples at 0 and 160. The next one would lie beyond
// the largest 32-bit time; adding 160 in that type would overflow and the loop might not end.
TEST_F(OneConversion, RangeEndingAtTheLargestHostTimeEndsItsKeys) {
  INode* box = scene.addMesh(L"Late", standin::makeBox(1, 1, 1));
  box->addPositionKey(0x7FFFFF00, Point3(0, 0, 0)).addPositionKey(0x7FFFFFFF, Point3(10, 0, 0));
  const std::string text = captured([&](MaxToVXP& run) {
    run.animStart = 0x7FFFFF00;
    run.animEnd = 0x7FFFFFFF;
    run.currentTime = run.animStart;
    run.convertTransform(box, 1, true);
  });
  EXPECT_NE(text.find("\"timestamps\" [ 0,33 ]"), std::string::npos) << text;
}

TEST_F(OneConversion, CancelEndsTheSamplingOfTheWholeTimeLine) {
  // 25 million frames: only cancel ends them in time.
  constexpr TimeValue kStart = -2000000000, kEnd = 2000000000;
  INode* box = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  box->addPositionKey(kStart, Point3(0, 0, 0)).addPositionKey(kEnd, Point3(10, 0, 0));
  INode* cam = scene.addCamera(L"Cam", 1.5707964f);
  cam->addPositionKey(kStart, Point3(0, 0, 0)).addPositionKey(kEnd, Point3(10, 0, 0));
  // Cancel is already pressed when the two conversions start, so each has to notice it inside its
  // own sampling loop and still leave well-formed output.
  standin::HostControl::requestCancel();
  const std::string text = captured([&](MaxToVXP& run) {
    run.animStart = kStart;
    run.animEnd = kEnd;
    run.currentTime = kStart;
    run.ticksPerFrame = 160;
    run.convertTransform(box, 1, true);
    run.convertCamera(cam);
  });
  // The node's first key is the identity, so it has no animation; the camera keeps its first key.
  EXPECT_EQ(text.find("Box3ds_animation"), std::string::npos) << text;
  EXPECT_NE(text.find("\"timestamps\" [ 0 ] ,"), std::string::npos) << text;
  // 4e9 ticks and one frame of 160, at 4800 ticks a second.
  EXPECT_NE(text.find("\"duration\" 833333,"), std::string::npos) << text;
}

// A scale of 3e38 fits a float, but ten times that does not, so the composed matrix holds an
// infinity. Such values must not reach the text: a static matrix is replaced by the identity, an
// animation is left out, and each time an error line says so.
TEST_F(OneConversion, MatricesThatOverflowBecomeAnErrorAndTheIdentity) {
  // Scales near the largest float, composed with the parent's, overflow.
  INode* parent = scene.addDummy(L"P");
  parent->setScale(Point3(10, 10, 10));
  INode* still = scene.addMesh(L"Still", standin::makeBox(1, 1, 1), parent);
  still->setScale(Point3(3e38f, 1.0f, 1.0f));
  INode* cam = scene.addCamera(L"Cam", 1.5707964f, parent);
  cam->setScale(Point3(3e38f, 1.0f, 1.0f));
  scene.setFrameRange(0, 2);
  // Finite at the export time, overflowing from frame 1 on.
  INode* moving = scene.addMesh(L"Moving", standin::makeBox(1, 1, 1), parent);
  moving->addScaleKey(0, Point3(1, 1, 1)).addScaleKey(scene.frameTime(1), Point3(3e38f, 1.0f, 1.0f));
  INode* movingCam = scene.addCamera(L"MovingCam", 1.5707964f, parent);
  movingCam->addScaleKey(0, Point3(1, 1, 1)).addScaleKey(scene.frameTime(1), Point3(3e38f, 1.0f, 1.0f));
  const std::string matrixError = "#error \"A node's matrix is not finite; the identity was written instead\"\n";
  const std::string animationError = "#error \"A node's animation is not finite and was left out\"\n";
  // The still node expects the same result in both modes, so the error must be caught for relative
  // matrices too and not just for world ones.
  for (std::uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(convert(still, mode, true), matrixError + kIdentity);
    const std::string text = convert(moving, mode, true);
    // The node's matrix at the export time is finite and stands on the first line; the error about
    // its animation has to be the second.
    EXPECT_EQ(text.find(animationError), text.find('\n') + 1) << text;
    EXPECT_EQ(text.find("animation \""), std::string::npos) << text;
  }
  const std::string camera = convertCamera(cam);
  // For a camera the error line comes before everything else that is written for it, unlike for
  // the moving node above.
  EXPECT_EQ(camera.find(matrixError), 0u) << camera;
  EXPECT_NE(camera.find("transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"), std::string::npos) << camera;
  const std::string movingCamera = convertCamera(movingCam);
  EXPECT_EQ(movingCamera.find(animationError), 0u) << movingCamera;
  EXPECT_EQ(movingCamera.find("animation \""), std::string::npos) << movingCamera;
  for (const std::string& t : {camera, movingCamera}) {
    EXPECT_EQ(t.find("inf"), std::string::npos) << t;
    EXPECT_EQ(t.find("nan"), std::string::npos) << t;
  }
}

// A played key is applied before the written matrix, so the key of frame k holds the move k - 50:
// at frame 0 it is -50, and -50 + 50 gives the host's x = 0. The range of 101 frames lasts 101/30
// = 3.36667 s, and the last key is at 100/30 s, or 3333 ms.
TEST_F(OneConversion, KeysAreTheMotionBeforeTheMatrixAtTheExportTime) {
  scene.setFrameRange(0, 100);
  INode* box = scene.addMesh(L"B", standin::makeBox(1, 1, 1));
  box->addPositionKey(0, Point3(0, 0, 0)).addPositionKey(scene.frameTime(100), Point3(100, 0, 0));
  scene.setCurrentTime(scene.frameTime(50));
  const std::string text = convert(box, 0, true);
  EXPECT_EQ(text.rfind("transform 1 0 0 0 0 1 0 0 0 0 1 0 50 0 0 1\n", 0), 0u);
  EXPECT_NE(text.find("\"duration\" 3.36667,"), std::string::npos);
  // The first key moves the node from frame 50 back to frame 0.
  EXPECT_NE(text.find("\"matrices\" [ 1 0 0 0 0 1 0 0 0 0 1 0 -50 0 0 1 ,"), std::string::npos);
  EXPECT_NE(text.find(",3333 ]"), std::string::npos);
}

// An animation needs three things: content, the switch, and matrices that really differ from each
// other. Whether they differ depends on the mode, so the carried child has an animation with world
// matrices and none relative to its moving parent.
TEST_F(OneConversion, NoAnimationWithoutMotionContentOrTheSwitch) {
  scene.setFrameRange(0, 4);
  INode* still = scene.addMesh(L"Still", standin::makeBox(1, 1, 1));
  INode* parent = scene.addDummy(L"P");
  parent->addPositionKey(0, Point3(0, 0, 0)).addPositionKey(scene.frameTime(4), Point3(40, 0, 0));
  INode* carried = scene.addMesh(L"C", standin::makeBox(1, 1, 1), parent);
  // A child at rest under a rotating and moving parent: its relative matrices differ
  // only by rounding.
  INode* spinning = scene.addDummy(L"S");
  spinning->addPositionKey(0, Point3(-40, 0, 20)).addPositionKey(scene.frameTime(4), Point3(40, 0, 20));
  // The second rotation is a quarter turn about Z. The samples between the two keys bring in the
  // rounding that the comparison of matrices has to tolerate.
  spinning->addRotationKey(0, Quat(0, 0, 0, 1)).addRotationKey(scene.frameTime(4), Quat(0, 0, 0.7071068f, 0.7071068f));
  INode* moon = scene.addMesh(L"Moon", standin::makeBox(1, 1, 1), spinning);
  moon->setPosition(Point3(25, 0, 0)).setScale(Point3(0.5f, 0.5f, 0.5f));
  // A node that moves a little, but far more than rounding.
  INode* creeping = scene.addMesh(L"Creep", standin::makeBox(1, 1, 1), spinning);
  creeping->setPosition(Point3(25, 0, 0));
  // A move of 0.001 over four frames at a distance of 25 has to count as motion, which sets an
  // upper limit on that tolerance.
  creeping->addPositionKey(0, Point3(25, 0, 0)).addPositionKey(scene.frameTime(4), Point3(25.001f, 0.0f, 0.0f));
  // Moves only after the range: every sample equals the matrix at the export time.
  INode* late = scene.addMesh(L"Late", standin::makeBox(1, 1, 1));
  late->addPositionKey(scene.frameTime(4), Point3(0, 0, 0)).addPositionKey(scene.frameTime(9), Point3(9, 0, 0));
  struct Case {
    const char* what;
    INode* node;
    std::uint32_t mode;
    bool produced;
    bool animations;
    bool expected;
  } cases[] = {
      {"constant matrix", still, 1, true, true, false},
      {"nothing produced", parent, 1, false, true, false},
      {"switch off", parent, 1, true, false, false},
      {"moving node", parent, 1, true, true, true},
      {"at rest relative to a moving parent", carried, 1, true, true, false},
      {"carried, world matrices", carried, 0, true, true, true},
      {"at rest relative to a rotating parent", moon, 1, true, true, false},
      {"creeping relative to a rotating parent", creeping, 1, true, true, true},
      {"moving outside the range", late, 1, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    options->exportTransformAnimations = c.animations;
    const std::string text = convert(c.node, c.mode, c.produced);
    // The matrix itself is expected in every case, also where no animation follows.
    EXPECT_EQ(text.rfind("transform ", 0), 0u);
    EXPECT_EQ(text.find("animation ") != std::string::npos, c.expected);
  }
}

// A plain move of the parent would not tell the two orders of multiplication apart, because moves
// can be swapped. The turn makes the results differ.
TEST_F(OneConversion, ChildOfATurnedParentIsPlacedByItsOwnLocalMatrix) {
  INode* parent = scene.addDummy(L"P");
  parent->setPosition(Point3(5, 0, 0)).setRotation(QFromAngAxis(1.5707964f, Point3(0, 0, 1)));
  INode* child = scene.addMesh(L"C", standin::makeBox(1, 1, 1), parent);
  child->setPosition(Point3(1, 0, 0));
  // With P the quarter turn R then the move (5, 0, 0), the child's world matrix is
  // T(1, 0, 0) x P: the turn R at (5, 1, 0). Relative to the parent that is T(1, 0, 0)
  // again; the product taken the other way round, Inverse(P) x world, would be the
  // move (0, 1, 0).
  const std::vector<double> m = transformValues(convert(child, 1, false));
  const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  ASSERT_EQ(m.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5) << "value " << i;
}

// A front end whose output breaks down when a group closes.
class FailingFrontEnd : public orv::orvSceneapi_oo {
public:
  using orv::orvSceneapi_oo::orvSceneapi_oo;
  void endGroup() override { throw std::runtime_error("connection lost"); }
};

// The strand shapes are added to the user's scene for the pass, so they have to be taken out on
// the way of an exception as well. The exception itself must still leave convertScene, since the
// caller has to learn of it.
TEST_F(OneConversion, HairShapesLeaveTheSceneWhenThePassFails) {
  standin::HairAndFur hair;
  hair.strands = {{Point3(0, 0, 0), Point3(0, 0, 1), Point3(0, 0, 2)}};
  scene.addMesh(L"Fur", standin::makeBox(1, 1, 1))->setHairAndFur(hair);
  options->exportHairAndFur = true;
  auto run = makeRun();
  run->factory = std::make_unique<testsupport::CaptureFactory>();
  run->writer = std::make_unique<FailingFrontEnd>(run->factory.get());
  EXPECT_THROW(run->convertScene(true, true, 0), std::runtime_error);
  EXPECT_EQ(scene.allNodes().size(), 1u);
}

// Written ahead of the camera block. The camera refers to it by number: shader 1 here is the
// "reflection map 1" in the camera's settings.
const char* const kEnvironment =
    "#define shader 1 orv_envmap {\n\"texture\" \"startup.hdr\",\n\"format\" 3,\n\"radius\" 25,\n}\n\n";
const char* const kCameraFrame =
    "projection \"perspective\"\nfov 90\nreflection map 1\nposition 0 0 0\ndirection 0 0 -1\nup 0 1 0\n";

TEST_F(OneConversion, StaticCameraIsSetUpInItsOwnFrameAndPlacedByItsMatrix) {
  INode* cam = scene.addCamera(L"Cam", 1.5707964f);
  cam->setPosition(Point3(1, 2, 3));
  EXPECT_EQ(convertCamera(cam), std::string(kEnvironment) + "camera \"Cam\" {\n" + kCameraFrame +
                                    "transform 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\n}\n");
}

// Unlike a node, a camera keeps the key of frame 3 although it equals frame 2. Its keys are full
// placements and not motions relative to a written matrix, which is why no transform may stand
// beside them. Four frames last 4/30 = 0.133333 s.
TEST_F(OneConversion, MovingCameraGetsAKeyForEveryFrameAndNoStaticMatrix) {
  scene.setFrameRange(0, 3);
  INode* cam = scene.addCamera(L"Cam", 1.5707964f);
  cam->addPositionKey(0, Point3(0, 0, 0)).addPositionKey(scene.frameTime(2), Point3(2, 0, 0));
  EXPECT_EQ(convertCamera(cam), std::string(kEnvironment) + "camera \"Cam\" {\n" + kCameraFrame +
                                    "animation \"fbx_animation_2\" \"3ds_animation\" {\n"
                                    "\"start_time\" 0,\n\"duration\" 0.133333,\n\"timestamps\" [ 0,33,67,100 ] ,\n"
                                    "\"matrices\" [ 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 ,\n"
                                    "1 0 0 0 0 1 0 0 0 0 1 0 1 0 0 1 ,\n1 0 0 0 0 1 0 0 0 0 1 0 2 0 0 1 ,\n"
                                    "1 0 0 0 0 1 0 0 0 0 1 0 2 0 0 1 \n] ,\n"
                                    "\"interpolate\" on,\n\"folder\" \"\",\n}\n}\n");
  // With the switch off the same moving camera is written as a still one, with its matrix at the
  // current time, here frame 0 at the origin.
  options->exportCameraAnimations = false;
  const std::string text = convertCamera(cam);
  EXPECT_EQ(text.find("animation"), std::string::npos);
  EXPECT_NE(text.find("transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n}"), std::string::npos);
}

// The 16 numbers of the first "transform" statement at or after from.
std::vector<double> transformAfter(const std::string& text, size_t from = 0) {
  // An empty result means that no statement was found, so callers check for 16 values before they
  // index.
  std::vector<double> m;
  const size_t at = text.find("transform ", from);
  if (at == std::string::npos) return m;
  // The 10 is the length of "transform " with its space. Cutting the text at the line's end keeps
  // numbers of later statements out of the result.
  std::istringstream in(text.substr(at + 10, text.find('\n', at) - at - 10));
  for (double v; in >> v;) m.push_back(v);
  return m;
}

// Both the aim and the roll are checked: the direction alone would also be right for a camera
// lying on its side. Straight down, the sky gives no hint for the roll, so there just the aim and
// the right-handed axes are required.
TEST_F(OneConversion, TargetCameraLooksAtItsTargetWithItsUpTowardsTheSky) {
  struct Case {
    const char* what;
    Point3 position, target;
    bool upright;  // no roll, up towards the sky; looking straight down there is no sky
  } cases[] = {
      {"sample camera", Point3(0, -250, 90), Point3(0, 0, 30), true},
      {"from a corner", Point3(100, -100, 50), Point3(0, 0, 0), true},
      {"level", Point3(-5, 7, 2), Point3(20, -3, 2), true},
      {"straight down", Point3(1, 2, 100), Point3(1, 2, 0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    INode* cam = scene.addTargetCamera(L"Cam", 1.0f, c.target);
    cam->setPosition(c.position);
    const std::vector<double> m = transformAfter(convertCamera(cam));
    // Fatal, since the values are indexed from here on.
    ASSERT_EQ(m.size(), 16u);
    // The camera looks down its -Z with +Y up: in the scene, -row 2 and row 1.
    const Point3 x(static_cast<float>(m[0]), static_cast<float>(m[1]), static_cast<float>(m[2]));
    const Point3 y(static_cast<float>(m[4]), static_cast<float>(m[5]), static_cast<float>(m[6]));
    const Point3 z(static_cast<float>(m[8]), static_cast<float>(m[9]), static_cast<float>(m[10]));
    const Point3 eye(static_cast<float>(m[12]), static_cast<float>(m[13]), static_cast<float>(m[14]));
    EXPECT_TRUE(eye.Equals(c.position, 1e-3f));
    EXPECT_TRUE((-z).Equals((c.target - c.position).Normalize(), 1e-4f));
    EXPECT_NEAR(x.Length(), 1.0f, 1e-4f);
    EXPECT_NEAR(y.Length(), 1.0f, 1e-4f);
    EXPECT_NEAR(DotProd(x, y), 0.0f, 1e-4f);
    EXPECT_TRUE(CrossProd(x, y).Equals(z, 1e-4f));  // right-handed, not mirrored
    if (c.upright) {
      // The camera's x axis is level, its up vector leans to the sky.
      EXPECT_NEAR(x.z, 0.0f, 1e-4f);
      EXPECT_GT(y.z, 0.0f);
    }
    // Without its target the camera stays where it is, as a free camera.
    scene.deleteNode(scene.findNode(L"Cam.Target"));
    const std::vector<double> free = transformAfter(convertCamera(cam));
    ASSERT_EQ(free.size(), 16u);
    // Just the last row is compared, the position. The direction is free to change once there is
    // no target to look at.
    EXPECT_TRUE(std::equal(free.begin() + 12, free.end(), m.begin() + 12));
    // Each round uses the same name, so the camera is removed before the next one is created.
    scene.deleteNode(cam);
  }
}

// Half the width is the distance times the tangent of half the angle: 100 x tan 45 = 100 in the
// first case. Half the height follows the image's proportions, 100 x 480 / 640 = 75. The tall
// image of 300 x 600 makes the height twice the width instead.
TEST_F(OneConversion, OrthographicCameraShowsTheWidthItsFieldOfViewOpensAtTheTargetDistance) {
  struct Case {
    const char* what;
    float fovDegrees;
    float distance;  // free camera: its target distance; target camera: its distance to the target
    bool target;
    int renderWidth, renderHeight;
  } cases[] = {
      {"free, 90 degrees at 100", 90, 100, false, 640, 480},
      {"target, 60 degrees at 50", 60, 50, true, 640, 480},
      {"free, a tall image", 40, 10, false, 300, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene.setRenderSize(c.renderWidth, c.renderHeight);
    const float fov = c.fovDegrees * 3.14159265f / 180.0f;
    INode* cam = c.target ? scene.addTargetCamera(L"Ortho", fov, Point3(0.0f, c.distance, 0.0f))
                          : scene.addCamera(L"Ortho", fov);
    auto* object = static_cast<standin::Camera*>(cam->GetObjectRef());
    object->setOrtho(true);
    // A free camera carries its distance as a setting. For the target camera the distance comes
    // from the nodes: the camera stands at the origin and the target at y = distance.
    if (!c.target) object->setTargetDistance(c.distance);
    const std::string text = convertCamera(cam);
    EXPECT_EQ(text.find("projection \"perspective\""), std::string::npos);
    EXPECT_EQ(text.find("fov "), std::string::npos);
    // The four numbers after this are left, right, bottom and top, so each pair is symmetrical
    // about zero.
    const std::string head = "projection \"orthographic\"\nwindow ";
    const size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream in(text.substr(at + head.size()));
    float window[4];
    for (float& w : window) in >> w;
    const double halfWidth = c.distance * std::tan(c.fovDegrees / 2 * 3.14159265358979 / 180);
    const double halfHeight = halfWidth * c.renderHeight / c.renderWidth;
    EXPECT_NEAR(window[0], -halfWidth, 1e-3 * halfWidth);
    EXPECT_NEAR(window[1], halfWidth, 1e-3 * halfWidth);
    EXPECT_NEAR(window[2], -halfHeight, 1e-3 * halfHeight);
    EXPECT_NEAR(window[3], halfHeight, 1e-3 * halfHeight);
    if (INode* t = scene.findNode(L"Ortho.Target")) scene.deleteNode(t);
    scene.deleteNode(cam);
  }
}

// The limit of 1 is exclusive: a near distance of exactly 1 writes no line, 1.5 does. Without the
// manual switch the distances are ignored, even at 5.
TEST_F(OneConversion, ClippingOnlyWhenManualAndNearAboveOne) {
  struct Case {
    bool manual;
    float hither;
    const char* line;  // the camera's clipping line, "" for none
  } cases[] = {{true, 1.0f, ""}, {true, 1.5f, "clipping 1.5 500"}, {false, 5.0f, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hither);
    INode* node = scene.addCamera(L"Cam", 1.0f);
    static_cast<standin::Camera*>(node->GetObjectRef())->setClipping(c.manual, c.hither, 500.0f);
    const std::string text = convertCamera(node);
    const size_t at = text.find("\nclipping ");
    // Compares the whole line, so the far distance is checked too; when no line is found the
    // actual value is the empty string, which matches the cases that expect none.
    EXPECT_EQ(at == std::string::npos ? std::string() : text.substr(at + 1, text.find('\n', at + 1) - at - 1), c.line) << text;
  }
}

// A camera's frame has to be free of shear even when its parent's stretch brings some in. The test
// asks for three rows at right angles to each other and says nothing about their lengths.
TEST_F(OneConversion, StaticCameraUnderAStretchedParentGetsOrthogonalRows) {
  INode* parent = scene.addDummy(L"Stretch");
  parent->setScale(Point3(3, 1, 1));
  INode* cam = scene.addCamera(L"Cam", 1.0f, parent);
  cam->setRotation(QFromAngAxis(0.78539819f, Point3(0, 0, 1)));
  // Turned by 45 degrees, then stretched along x: the world rows (3c, s, 0) and
  // (-3s, c, 0) meet at a dot product of -4, not at a right angle.
  const std::vector<double> m = transformValues(convertCamera(cam));
  ASSERT_EQ(m.size(), 16u);
  // Rows of the written matrix are four values apart, and the fourth value of a row is not part of
  // the axis.
  auto dot = [&](int a, int b) { return m[4 * a] * m[4 * b] + m[4 * a + 1] * m[4 * b + 1] + m[4 * a + 2] * m[4 * b + 2]; };
  EXPECT_NEAR(dot(0, 1), 0.0, 1e-4);
  EXPECT_NEAR(dot(0, 2), 0.0, 1e-4);
  EXPECT_NEAR(dot(1, 2), 0.0, 1e-4);
}

// The camera appears twice: as a camera block ahead of the first node group, and again at its
// place in the walk as a group holding just its matrix. Both carry the same placement, z = 9.
TEST_F(ExportRun, CamerasComeFirstAndStayInTheTraversalAsPlainGroups) {
  scene.addMesh(L"Box", Mesh());
  scene.addCamera(L"Cam", 1.5707964f)->setPosition(Point3(0, 0, 9));
  const std::string text = exportFile();
  const std::string camera = std::string(kEnvironment) + "camera \"Cam\" {\n" + kCameraFrame +
                             "transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 9 1\n}\n";
  EXPECT_EQ(text, loadBlock(true, true) + "group \"object\" {\nflags 0\n" + camera + "\ngroup \"Box\" {\n" +
                      kIdentity + "}\n\ngroup \"Cam\" {\ntransform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 9 1\n}\n}\n");
}

// Cameras are what their nodes hold at the export time, as every node; a moving camera
// still gets a key for every frame of the range.
TEST_F(ExportRun, CamerasAreTakenAtTheExportTime) {
  // Late exists from frame 5 to 10 and Gone from 0 to 3, so frame 2 shows just Gone, and frames 5
  // and 8 show just Late.
  scene.setFrameRange(0, 10);
  INode* late = scene.addCamera(L"Late", 1.5707964f);
  late->setObjectLifetime(Interval(scene.frameTime(5), scene.frameTime(10)));
  late->addPositionKey(0, Point3(0, 0, 0)).addPositionKey(scene.frameTime(10), Point3(10, 0, 0));
  scene.addCamera(L"Gone", 1.5707964f)->setObjectLifetime(Interval(0, scene.frameTime(3)));
  // Eleven frames of 1/30 s; the key of frame k places the camera at x = k.
  std::string keys;
  // The last key is followed by the closing bracket instead of a comma, so the comparison below
  // also proves that no twelfth key follows.
  for (int k = 0; k <= 10; ++k) keys += "1 0 0 0 0 1 0 0 0 0 1 0 " + std::to_string(k) + " 0 0 1 " + (k < 10 ? ",\n" : "\n]");
  struct Case {
    int frame;
    bool late, gone;
  } cases[] = {{2, false, true}, {5, true, false}, {8, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    scene.setCurrentTime(scene.frameTime(c.frame));
    const std::string text = exportFile();
    const size_t at = text.find("camera \"Late\" {\n");
    EXPECT_EQ(at != std::string::npos, c.late) << text;
    EXPECT_EQ(text.find("camera \"Gone\" {\n") != std::string::npos, c.gone) << text;
    if (at != std::string::npos) {
      EXPECT_NE(text.find("\"duration\" 0.366667,\n", at), std::string::npos);
      const std::string head = "\"matrices\" [ ";
      const size_t matrices = text.find(head, at);
      ASSERT_NE(matrices, std::string::npos);
      // The keys cover frames 0 to 10 whichever export time is chosen, including those before the
      // camera object exists. The duration of 11/30 s matches that full count.
      EXPECT_EQ(text.substr(matrices + head.size(), keys.size()), keys);
    }
  }
}

// Key times and durations follow the host's frame rate: 4800 ticks make a second.
TEST(AnimationTiming, KeysAndDurationsFollowTheHostFrameRate) {
  // A time is first taken back to the start of its frame, counted from the start of the range:
  // 1700 ticks after the start lie in frame 10, which is 1600/4800 s, or 333 ms. The result is
  // rounded, so 80 ticks (16.67 ms) give 17. Over the whole time line the difference of 4e9 ticks
  // does not fit 32 signed bits, though the milliseconds fit an unsigned value.
  struct Case {
    const char* what;
    int ticksPerFrame;
    TimeValue start, t;
    std::uint32_t keyMs;
  } keys[] = {
      {"24 fps, frame 24", 200, 0, 24 * 200, 1000},
      {"30 fps, frame 300", 160, 0, 300 * 160, 10000},
      {"25 fps, frame 1", 192, 0, 192, 40},
      {"60 fps, frame 1 rounds to 17", 80, 0, 80, 17},
      {"counted from the range start", 160, 1600, 1600 + 10 * 160, 333},
      {"inside a frame: its start", 160, 1600, 1600 + 10 * 160 + 100, 333},
      {"1 fps, frame 100", 4800, 0, 100 * 4800, 100000},
      {"across the whole time line", 160, -2000000000, 2000000000, 833333333},
  };
  for (const Case& c : keys) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(animationKeyTime(c.t, c.start, c.ticksPerFrame), c.keyMs);
  }
  // The last frame lasts its full length, so the duration is the range plus one frame: (23 + 1) x
  // 200 ticks make 4800, one second. A range that ends inside a frame is not rounded: (400 + 160)
  // / 4800 is 3.5 frames at 30 a second.
  struct Range {
    const char* what;
    int ticksPerFrame;
    TimeValue start, end;
    float seconds;
  } ranges[] = {
      {"24 fps, frames 0 to 23", 200, 0, 23 * 200, 1.0f},
      {"30 fps, frames 0 to 100", 160, 0, 100 * 160, 101.0f / 30.0f},
      {"one frame at 25 fps", 192, 960, 960, 0.04f},
      {"ends inside a frame: three and a half frames", 160, 0, 2 * 160 + 80, 3.5f / 30.0f},
      {"the whole time line", 160, -2000000000, 2000000000, 4000000160.0f / 4800.0f},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.what);
    EXPECT_FLOAT_EQ(animationDuration(r.start, r.end, r.ticksPerFrame), r.seconds);
  }
}

// At 200 ticks a frame, frame 23 falls at 958 ms and frame 24 at 1000 ms. A fixed rate of 30
// frames a second would put frame 24 at 800 ms. The 25 frames last 25/24 = 1.04167 s.
TEST_F(OneConversion, MovingNodeAt24FramesASecondHasFrame24AtOneSecond) {
  // The rate is set before the range and the keys, because frameTime turns frame numbers into
  // ticks with it.
  scene.setTicksPerFrame(200);
  scene.setFrameRange(0, 24);
  INode* box = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
  box->addPositionKey(0, Point3(0, 0, 0)).addPositionKey(scene.frameTime(24), Point3(24, 0, 0));
  const std::string text = convert(box, 1, true);
  EXPECT_NE(text.find("\"duration\" 1.04167,"), std::string::npos) << text;
  EXPECT_NE(text.find(",958,1000 \n]"), std::string::npos) << text;
}

// p x m, host convention: row vector, translation in the last row.
Point3 placed(const Point3& p, const double* m) {
  // The fourth column is not used, as it is 0, 0, 0, 1 in these matrices.
  return Point3(static_cast<float>(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]),
                static_cast<float>(p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]),
                static_cast<float>(p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]));
}

// The two numbers have to agree: frames a second times ticks per frame is 4800 for each of the
// rates used below.
struct FrameRate {
  int fps;
  int ticksPerFrame;
};

// The single-conversion fixture, run once for each frame rate.
class RestThenMove : public OneConversion, public ::testing::WithParamInterface<FrameRate> {};

// Played back by the renderer (keys interpolated by their times in milliseconds, each
// key applied before the written matrix), a node stands where the host puts it at
// every frame, also over and after a rest.
TEST_P(RestThenMove, InterpolatedKeysGiveTheHostPositionAtEveryFrame) {
  const FrameRate rate = GetParam();
  scene.setTicksPerFrame(rate.ticksPerFrame);
  struct Key {
    int frame;
    float x;
  };
  struct Case {
    const char* what;
    // Between them the cases put a rest at the start, in the middle and at the end of the range,
    // since each key list ends before frame 12.
    std::vector<Key> keys;  // position along X; linear between keys, held outside them
  } cases[] = {
      {"still over frames 0 to 4, then moving", {{4, 5}, {10, 35}}},
      {"a pause mid-way", {{0, 5}, {3, 20}, {6, 20}, {9, 35}}},
      {"two rests", {{2, 5}, {4, 15}, {7, 15}, {8, 25}}},
  };
  constexpr int kLastFrame = 12;
  scene.setFrameRange(0, kLastFrame);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    INode* box = scene.addMesh(L"Box", standin::makeBox(1, 1, 1));
    // The constant y = 7 exposes keys that hold the full placement instead of the motion: applied
    // before the written matrix, they would put the box at y = 14.
    box->setPosition(Point3(0, 7, 0));
    for (const Key& k : c.keys) box->addPositionKey(scene.frameTime(k.frame), Point3(k.x, 7.0f, 0.0f));
    // The host's position of the node at a frame, from its keys.
    auto host = [&](int frame) {
      // Held before the first key and after the last, linear in between. With keys at frame 4 (x =
      // 5) and frame 10 (x = 35), frame 7 gives 5 + 30 x 3/6 = 20.
      if (frame <= c.keys.front().frame) return c.keys.front().x;
      for (size_t i = 1; i < c.keys.size(); ++i)
        if (frame <= c.keys[i].frame) {
          const Key& a = c.keys[i - 1];
          const Key& b = c.keys[i];
          return a.x + (b.x - a.x) * static_cast<float>(frame - a.frame) / static_cast<float>(b.frame - a.frame);
        }
      return c.keys.back().x;
    };

    const std::string text = convert(box, 1, true);
    const std::vector<double> placedAt = transformValues(text);
    const std::vector<double> times = listValues(text, "timestamps");
    const std::vector<double> matrices = listValues(text, "matrices");
    ASSERT_EQ(placedAt.size(), 16u) << text;
    ASSERT_FALSE(times.empty()) << text;
    // Sixteen values for each key time; the interpolation below indexes the matrices by key
    // without further checks.
    ASSERT_EQ(matrices.size(), 16 * times.size()) << text;
    for (int frame = 0; frame <= kLastFrame; ++frame) {
      // Rounded to whole milliseconds as the key times are, so a frame that has a key meets it
      // exactly: frame 1 at 24 frames a second is 41.67 ms and becomes 42.
      const double ms = std::round(frame * 1000.0 / rate.fps);
      // Linear between the keys around ms, held before the first and after the last.
      size_t next = 0;
      while (next < times.size() && times[next] < ms) ++next;
      // next is the first key at or after ms, so 0 means held before the first key and
      // times.size() means held after the last one.
      double key[16];
      for (int i = 0; i < 16; ++i) {
        if (next == 0) key[i] = matrices[i];
        else if (next == times.size()) key[i] = matrices[16 * (next - 1) + i];
        else {
          // The times on both sides must differ, or this divides by zero. Here the earlier one
          // lies before ms and the later one at or after it, so the difference is above zero.
          const double f = (ms - times[next - 1]) / (times[next] - times[next - 1]);
          key[i] = matrices[16 * (next - 1) + i] + (matrices[16 * next + i] - matrices[16 * (next - 1) + i]) * f;
        }
      }
      // The node's origin goes through the key first and through the written matrix second. The
      // other order would give a different point as soon as a rotation is involved.
      const Point3 world = placed(placed(Point3(0, 0, 0), key), placedAt.data());
      EXPECT_NEAR(world.x, host(frame), 1e-3) << "frame " << frame << "\n" << text;
      EXPECT_NEAR(world.y, 7.0f, 1e-3) << "frame " << frame;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(HostFrameRates, RestThenMove,
                         ::testing::Values(FrameRate{24, 200}, FrameRate{25, 192}, FrameRate{30, 160},
                                           FrameRate{60, 80}),
                         [](const ::testing::TestParamInfo<FrameRate>& info) {
                           // Names the runs by their rate, such as "24fps". Test names may hold
                           // just letters, digits and underscores, so there is no space in them.
                           return std::to_string(info.param.fps) + "fps";
                         });

// Each wide character is cut to its low byte: U+0141 becomes 0x41, the letter A. U+0100 has the
// low byte 0 and so ends the string after "ab", although more characters follow. Long input is cut
// at 1023 characters, and a null pointer gives an empty string.
TEST(ToNarrow, KeepsTheLowByteOfAtMost1023UnitsUpToAZeroByte) {
  EXPECT_EQ(toNarrow(std::wstring(1500, L'x').c_str()), std::string(1023, 'x'));
  EXPECT_EQ(toNarrow(L"M\u00fcller"), "M\xfcller");
  EXPECT_EQ(toNarrow(L"ab\u0100cd"), "ab");
  EXPECT_EQ(toNarrow(L"\u0141"), "A");
  EXPECT_EQ(toNarrow(nullptr), "");
}

// The host's matrix has four rows of three values. The missing fourth column is filled with 0, 0,
// 0, 1, which puts the translation at indices 12 to 14 and the 1 at index 15.
TEST(ToDoubleMatrix, WidensRowsAndCompletesTheLastColumn) {
  Matrix3 m(TRUE);
  m.SetTrans(Point3(10, 20, 30));
  const std::array<double, 16> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  EXPECT_EQ(toDoubleMatrix(m), expected);
  const std::array<double, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(toDoubleMatrix(Matrix3(TRUE)), identity);
}

}  // namespace
