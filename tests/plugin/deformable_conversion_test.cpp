// Deforming nodes sampled at every frame: library and inline form, frame numbers and
// times, the update filter, the dispatch, and empty ranges, cancel and changing topology.
#include "DeformableFactory.h"
#include "MaxToVXP.h"

#include "../sceneapi/support/TestInstall.h"
#include "CapturedScene.h"
#include "PackedBlocks.h"

#include <DeformableTriangleAnimation.h>
#include <orvSceneapi_oo.h>

#include <max.h>
#include <scene.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<fs::path> filesBelow(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) found.push_back(entry.path());
  return found;
}

class DeformableConversion : public ::testing::Test {
protected:
  DeformableConversion() : use(scene) {
    install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    run = std::make_unique<MaxToVXP>(GetCOREInterface(), scene.root(), options, std::set<INode*>{});
    run->factory = std::make_unique<testsupport::CaptureFactory>();
    run->writer = std::make_unique<orv::orvSceneapi_oo>(run->factory.get());
    prologue = static_cast<testsupport::CaptureFactory*>(run->factory.get())->text().size();
    run->animStart = 0;
    run->animEnd = 320;
    run->ticksPerFrame = 160;
  }
  ~DeformableConversion() override { standin::HostControl::get().reset(); }

  std::string body() { return static_cast<testsupport::CaptureFactory*>(run->factory.get())->text().substr(prologue); }
  fs::path animations() const { return install.resourceFolder / "Animations" / "3ds max"; }

  // A box whose first vertex rises with time; changeTopologyAt drops a face from then on.
  INode* deformingBox(TimeValue changeTopologyAt = -1) {
    INode* node = scene.addMesh(L"Box", standin::makeBox(2, 2, 2));
    scene.setPerFrameDeformation(node, [this, changeTopologyAt](TimeValue t, Mesh& m) {
      sampled.push_back(t);
      m.setVert(0, 0.0f, 0.0f, t / 160.0f);
      if (changeTopologyAt >= 0 && t >= changeTopologyAt) m.setNumFaces(m.getNumFaces() - 1, TRUE);
      if (t == cancelAt) standin::HostControl::requestCancel();
    });
    return node;
  }

  testsupport::TestRegistry registry;
  testsupport::TestRegistry::Installation install;
  standin::Scene scene;
  standin::CurrentScene use;
  std::shared_ptr<Orv::Options> options;
  std::unique_ptr<MaxToVXP> run;
  size_t prologue = 0;
  std::vector<TimeValue> sampled;
  TimeValue cancelAt = -1;
};

TEST_F(DeformableConversion, SharedTopologyGoesIntoOneLibraryFile) {
  INode* node = deformingBox();
  ASSERT_TRUE(run->convertDeformable(node));
  const std::string text = body();
  const std::vector<fs::path> files = filesBelow(install.resourceFolder / "Animations");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path(), animations());
  EXPECT_EQ(files[0].extension(), ".orvT");
  EXPECT_NE(text.find("deformable_orvtlib"), std::string::npos);
  EXPECT_NE(text.find(files[0].filename().string()), std::string::npos);
  EXPECT_EQ(text.find("orv_deform_"), std::string::npos);
  EXPECT_EQ(sampled, (std::vector<TimeValue>{0, 160, 320}));
}

TEST_F(DeformableConversion, ChangingTopologyKeepsEveryFrameInline) {
  INode* node = deformingBox(160);
  ASSERT_TRUE(run->convertDeformable(node));
  const std::string text = body();
  EXPECT_TRUE(filesBelow(install.resourceFolder / "Animations").empty());
  EXPECT_EQ(text.find("deformable_orvtlib"), std::string::npos);
  for (const char* frame : {"orv_deform_0", "orv_deform_1", "orv_deform_2"})
    EXPECT_EQ(occurrences(text, std::string("object \"") + frame + "\""), 1u) << frame;
  // 33 milliseconds per frame whatever the host's frame rate.
  EXPECT_NE(text.find(testsupport::rawBytes(std::vector<float>{0.0f, 33.0f, 66.0f})), std::string::npos);
}

TEST_F(DeformableConversion, FramesAreNumberedByStepAndTimedFromTheRangeStart) {
  INode* node = deformingBox(480);
  run->animStart = 160;
  run->animEnd = 800;
  ASSERT_TRUE(run->convertDeformable(node));
  const std::string text = body();
  for (const char* frame : {"orv_deform_0", "orv_deform_4"})
    EXPECT_EQ(occurrences(text, std::string("object \"") + frame + "\""), 1u) << frame;
  EXPECT_EQ(text.find("orv_deform_5"), std::string::npos);
  EXPECT_NE(text.find(testsupport::rawBytes(std::vector<float>{0.0f, 33.0f, 66.0f, 99.0f, 132.0f})),
            std::string::npos);
}

TEST_F(DeformableConversion, HostTimeIsLeftAsItWas) {
  INode* node = deformingBox();
  GetCOREInterface()->SetTime(80);
  run->currentTime = 80;
  ASSERT_TRUE(run->convertDeformable(node));
  EXPECT_EQ(GetCOREInterface()->GetTime(), 80);
}

TEST_F(DeformableConversion, UnchangedNodeOfALiveUpdateIsNotSampled) {
  INode* node = deformingBox();
  run->updateOnly = true;
  EXPECT_FALSE(run->convertDeformable(node));
  EXPECT_TRUE(sampled.empty());
  EXPECT_EQ(body(), "");
  run->changedNodes.insert(node);
  EXPECT_TRUE(run->convertDeformable(node));
}

TEST_F(DeformableConversion, OnlyDeformingNodesAreDispatchedHere) {
  INode* still = scene.addMesh(L"Still", standin::makeBox(2, 2, 2));
  INode* moving = deformingBox();
  run->convertNode(still, false);
  EXPECT_EQ(body().find("deformable"), std::string::npos);
  run->convertNode(moving, false);
  EXPECT_NE(body().find("deformable_orvtlib"), std::string::npos);
}

struct RangeCase {
  const char* name;
  TimeValue start, end;
  int ticksPerFrame;
  size_t frames;
};

class DeformableRange : public DeformableConversion, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(DeformableRange, SamplesEveryFrameOfTheRangeAndNothingElse) {
  INode* node = deformingBox();
  run->animStart = GetParam().start;
  run->animEnd = GetParam().end;
  run->ticksPerFrame = GetParam().ticksPerFrame;
  const bool produced = run->convertDeformable(node);
  EXPECT_EQ(produced, GetParam().frames > 0);
  EXPECT_EQ(sampled.size(), GetParam().frames);
  if (!produced) {
    EXPECT_EQ(body(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, DeformableRange,
                         ::testing::Values(RangeCase{"SingleFrame", 160, 160, 160, 1},
                                           RangeCase{"HundredAndOne", 0, 16000, 160, 101},
                                           RangeCase{"Backwards", 320, 0, 160, 0},
                                           RangeCase{"NoFrameLength", 0, 320, 0, 0},
                                           RangeCase{"NearTheEndOfTime", 0x7FFFFF00, 0x7FFFFFFF, 0x80, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeformableConversion, CancelBeforeTheFirstStepWritesNothing) {
  INode* node = deformingBox();
  standin::HostControl::requestCancel();
  EXPECT_FALSE(run->convertDeformable(node));
  EXPECT_TRUE(sampled.empty());
  EXPECT_EQ(body(), "");
}

TEST_F(DeformableConversion, CancelFinishesWhatWasGathered) {
  INode* node = deformingBox();
  cancelAt = 160;
  Orv::DeformableFactory factory(node, run->animStart, run->animEnd, run->currentTime, run->ticksPerFrame,
                                 GetCOREInterface(), options);
  const auto list = factory.create();
  EXPECT_EQ(sampled, (std::vector<TimeValue>{0, 160}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]->libraryMode());
  EXPECT_EQ(filesBelow(animations()).size(), 1u);
}

}  // namespace
