// "Render" and "Update": the live pass against the stand-in renderer.
#include "MaxToVXP.h"

#include "../support/RecordedUi.h"
#include "Callback.h"
#include "ExportText.h"
#include "LiveFixture.h"

#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Both texts are compared whole with the recorded box, so any change of wording in the exporter
// has to be repeated here.
const wchar_t* const kNoRenderer = L"Could not connect to a existing Vistrel instance or launch a new.";
const wchar_t* const kNotReceived = L"The renderer did not receive the whole scene.";

// Gives each test a scene holding one mesh. Layers and hair are off, so a test that expects layer
// groups, as in LivePass, must switch them on before exporting.
class LiveExport : public LiveFixture {
protected:
  void SetUp() override {
    LiveFixture::SetUp();
    // The tests count boxes exactly, so none recorded earlier may carry over.
    testsupport::ui::clearMessageBoxes();
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    options->exportLayers = false;
    options->exportHairAndFur = false;
    // An empty mesh keeps the expected bodies down to groups, flags and a transform, with no
    // geometry text.
    scene.addMesh(L"Box", Mesh());
  }

  // `delivered` is the result expected from exportScene. A lost or absent renderer must show as
  // false and not as an exception, and the writer and factory must be released on either outcome.
  void exportLive(bool updateOnly, bool delivered = true) {
    MaxToVXP run(GetCOREInterface(), scene.root(), options, {});
    EXPECT_NO_THROW(EXPECT_EQ(run.exportScene("", updateOnly, false, false), delivered));
    EXPECT_EQ(run.writer, nullptr);
    EXPECT_EQ(run.factory, nullptr);
  }

  standin::Scene scene;
  // Declared after `scene` because it is built from it; destruction runs in reverse, so the scene
  // outlives it.
  standin::CurrentScene use{scene};
  std::shared_ptr<Orv::Options> options;
};

// The id is that of the test process, printed in lower-case hex with a prefix: 6699 gives
// "0x1a2b".
std::string clientText() {
  char text[64];
  std::snprintf(text, sizeof text, "3ds Max 2025.27.0.0, %#x", static_cast<unsigned>(GetCurrentProcessId()));
  return text;
}

struct LiveCase {
  const char* what;
  bool updateOnly;
  bool layers;
  const char* body;
};

void PrintTo(const LiveCase& c, std::ostream* out) { *out << c.what; }

// LiveExport is already a test fixture, so only the parameter interface is added.
class LivePass : public LiveExport, public ::testing::WithParamInterface<LiveCase> {};

// The client is introduced first, then the same pass as a file export with the live flags.
TEST_P(LivePass, SendsTheClientTextThenThePassWithTheLiveFlags) {
  const LiveCase& c = GetParam();
  // Without this the pass ends as in NoRendererGivesOneMessageBoxAndNoError.
  install();
  options->exportLayers = c.layers;
  exportLive(c.updateOnly);
  EXPECT_TRUE(testsupport::ui::messageBoxes().empty());
  const auto scenes = receivedScenes();
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0], "#print \"Vistrel SceneApi oo 13.1.0.46  (built Fri Aug 18 14:39:53 2023)\"\nversion 9\n\n"
                       "attribute \"process identifier\" \"" +
                           clientText() + "\"\n" + testsupport::loadBlock(!c.updateOnly, true) + c.body);
}

// The layer group "0" encloses "Box" only in the full case. Test names are derived from
// updateOnly, so a further case with the same value would repeat a name, which GoogleTest rejects.
INSTANTIATE_TEST_SUITE_P(
    Modes, LivePass,
    ::testing::Values(
        LiveCase{"full with layers", false, true,
                 "group \"object\" {\nflags 33793\n\ngroup \"0\" {\nflags 1\n\ngroup \"Box\" {\nflags 1\n"
                 "transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n}\n}\n}\n"},
        LiveCase{"update", true, false,
                 "group \"object\" {\nflags 32768\n\ngroup \"Box\" {\ntransform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n}\n}\n"}),
    [](const auto& info) { return std::string(info.param.updateOnly ? "Update" : "FullWithLayers"); });

TEST_F(LiveExport, NoRendererGivesOneMessageBoxAndNoError) {
  exportLive(false, false);
  const auto boxes = testsupport::ui::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].text, kNoRenderer);
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(receivedScenes().empty());
}

// A renderer that does not confirm the whole scene: the live pass fails with its one
// message box, and the changes stay for the next "Update".
struct LostSceneCase {
  // Also becomes the test name, so it may hold only letters, digits and underscores.
  const char* what;
  const char* flags;
};

void PrintTo(const LostSceneCase& c, std::ostream* out) { *out << c.what; }

class LostScene : public LiveExport, public ::testing::WithParamInterface<LostSceneCase> {
protected:
  void SetUp() override {
    LiveExport::SetUp();
    // The stopped renderer answers nothing; the live library gives up this soon.
    testsupport::setEnvironment("VISTREL_LIVE_TIMEOUT_MS", "1000");
  }
  void TearDown() override {
    // The variable belongs to the whole process and would shorten the wait of later tests.
    testsupport::unsetEnvironment("VISTREL_LIVE_TIMEOUT_MS");
    LiveExport::TearDown();
  }
};

TEST_P(LostScene, IsReportedOnceAndKeepsTheChangedNodes) {
  install();
  const Renderer renderer = startRenderer(GetParam().flags);
  // The test ends this process by its id, so it must not go on without a valid one.
  ASSERT_GT(renderer.pid, 0);
  // Some megabytes: more than the connection holds, so a renderer that stops reading
  // makes the sending wait until its time is up.
  INode* edited = scene.addMesh(L"Edited", standin::makeGrid(100, 100, 400, 400));
  Callback callback(GetCOREInterface(), options);
  callback.changedNodes.insert(edited);
  // The action returns TRUE even though the scene is lost; the failure shows only in the message
  // box and the kept nodes.
  EXPECT_EQ(callback.ExecuteAction(1035), TRUE);
  const auto boxes = testsupport::ui::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, kNotReceived);
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(callback.changedNodes, std::set<INode*>{edited});
  EXPECT_TRUE(receivedScenes().empty());
  // A stopped renderer, or one that only fails to store, does not end by itself.
  testsupport::endProcess(renderer.pid, 0);
}

INSTANTIATE_TEST_SUITE_P(Renderers, LostScene,
                         ::testing::Values(LostSceneCase{"ClosesAfter200Bytes", "--close-after-bytes 200"},
                                           LostSceneCase{"KilledMidStream", "--kill-after-bytes 200"},
                                           LostSceneCase{"Stopped", "--stop-after-bytes 200"},
                                           LostSceneCase{"NeverStores", "--never-store"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(LiveExport, ChangesStayUntilALiveSceneArrivesWhole) {
  install();
  startRenderer("");
  testsupport::TempFolder files;
  INode* box = scene.addMesh(L"Edited", standin::makeBox(1, 1, 1));
  Callback callback(GetCOREInterface(), options);
  // Render, edit, Export, Update: the update still sends the edited mesh.
  EXPECT_EQ(callback.ExecuteAction(1035), TRUE);
  EXPECT_TRUE(callback.changedNodes.empty());
  callback.changedNodes.insert(box);
  // The answer must be waiting before action 1038 asks for a file name.
  standin::HostControl::get().queueSaveAsAnswer((files.path() / "a.vxp").wstring());
  EXPECT_EQ(callback.ExecuteAction(1038), TRUE);
  // A file export does not bring the renderer up to date, so the edit stays pending.
  EXPECT_EQ(callback.changedNodes, std::set<INode*>{box});
  EXPECT_EQ(callback.ExecuteAction(1036), TRUE);
  EXPECT_TRUE(callback.changedNodes.empty());
  EXPECT_TRUE(testsupport::ui::messageBoxes().empty());
  const auto scenes = receivedScenes();
  // Two and not three: the file export sends nothing to the renderer.
  ASSERT_EQ(scenes.size(), 2u);
  // These flags mark an update, as in the LivePass bodies, so the first scene must lack them.
  EXPECT_EQ(scenes[0].find("flags 32768"), std::string::npos);
  EXPECT_NE(scenes[1].find("flags 32768"), std::string::npos);
  // The flags alone would not show that the edited mesh was sent with the update.
  EXPECT_NE(scenes[1].find("geometry"), std::string::npos) << scenes[1];
}

}  // namespace
