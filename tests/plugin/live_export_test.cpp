// "Render" and "Update": the live pass against the stand-in renderer.
#include "MaxToVXP.h"

#include "ExportText.h"
#include "LiveFixture.h"

#include <max.h>
#include <scene.h>
#include <win32_ui.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const wchar_t* const kNoRenderer = L"Could not connect to a existing Vistrel instance or launch a new.";

class LiveExport : public LiveFixture {
protected:
  void SetUp() override {
    LiveFixture::SetUp();
    standin::ui::clearMessageBoxes();
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    options->exportLayers = false;
    options->exportHairAndFur = false;
    scene.addMesh(L"Box", Mesh());
  }

  void exportLive(bool updateOnly) {
    MaxToVXP run(GetCOREInterface(), scene.root(), options, {});
    EXPECT_NO_THROW(EXPECT_TRUE(run.exportScene("", updateOnly, false, false)));
    EXPECT_EQ(run.writer, nullptr);
    EXPECT_EQ(run.factory, nullptr);
  }

  standin::Scene scene;
  standin::CurrentScene use{scene};
  std::shared_ptr<Orv::Options> options;
};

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

class LivePass : public LiveExport, public ::testing::WithParamInterface<LiveCase> {};

// The client is introduced first, then the same pass as a file export with the live flags.
TEST_P(LivePass, SendsTheClientTextThenThePassWithTheLiveFlags) {
  const LiveCase& c = GetParam();
  install();
  options->exportLayers = c.layers;
  exportLive(c.updateOnly);
  EXPECT_TRUE(standin::ui::messageBoxes().empty());
  const auto scenes = receivedScenes();
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0], "#print \"Vistrel SceneApi oo 13.1.0.46  (built Fri Aug 18 14:39:53 2023)\"\nversion 9\n\n"
                       "attribute \"process identifier\" \"" +
                           clientText() + "\"\n" + testsupport::loadBlock(!c.updateOnly, true) + c.body);
}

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
  exportLive(false);
  const auto boxes = standin::ui::messageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].text, kNoRenderer);
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(receivedScenes().empty());
}

}  // namespace
