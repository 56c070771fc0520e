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

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Samples deforming nodes over a range of frames and checks what comes out: a mesh library file on
// disk for each material, or one inline object per frame in the captured text. The fixture
// registers an installation, whose resource folder receives the files, and sets up a converter for
// frames 0 to 2. Callbacks deform the mesh by time, and those of deformingBox() also note the
// times asked for. Library files are read back frame by frame; inline frames are found by object
// name and their times by raw bytes.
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

// Frame k's time at the scene's 160 ticks a frame, of which 4800 make a second.
float secondsOfFrame(int k) { return static_cast<float>(k * 160) / 4800.0f; }

// What a mesh library file holds per frame: its number, time and positions.
struct LibraryFrame {
  std::uint32_t number;
  float seconds;
  std::vector<float> positions;
};

std::vector<LibraryFrame> readLibraryFrames(const fs::path& file) {
  const std::string bytes = testsupport::readFile(file);
  std::vector<LibraryFrame> frames;
  // A read past the end gives 0 instead of touching memory outside the file, and memcpy copes with
  // unaligned offsets.
  auto u32 = [&](size_t at) {
    std::uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  std::vector<float> positions;
  // Header of 64 bytes, then blocks of tag, size and payload.
  for (size_t at = 64; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
    const std::uint32_t tag = u32(at), size = u32(at + 4);
    if (at + 8 + size > bytes.size()) break;
    if (tag == 9) {
      // A frame entry takes 40 bytes, so 120 bytes hold three frames. The number is at offset 0
      // and the time at 4; first vertex and vertex count, at 16 and 20, are read in the second
      // pass, when the positions have been loaded.
      for (size_t e = 0; e + 40 <= size; e += 40) {
        LibraryFrame f{u32(at + 8 + e), 0.0f, {}};
        std::memcpy(&f.seconds, bytes.data() + at + 8 + e + 4, 4);
        frames.push_back(f);
      }
    } else if (tag == 2) {
      positions.resize(size / 4);
      std::memcpy(positions.data(), bytes.data() + at + 8, size);
    }
  }
  // Each frame's positions through its first vertex and vertex count.
  const std::string table = bytes.size() >= 72 ? bytes.substr(72) : std::string();
  // The table starts at byte 72, the payload of the first block, so this pass relies on the frame
  // entries being the first block of the file.
  for (size_t i = 0; i < frames.size(); ++i) {
    std::uint32_t first = 0, count = 0;
    std::memcpy(&first, table.data() + 40 * i + 16, 4);
    std::memcpy(&count, table.data() + 40 * i + 20, 4);
    // There are three floats to a vertex: first 4 and count 4 select floats 12 to 23. A range
    // beyond the stored positions leaves the frame without any, and the checks on its vertices
    // then fail.
    if (3ull * (first + count) <= positions.size())
      frames[i].positions.assign(positions.begin() + 3 * first, positions.begin() + 3 * (first + count));
  }
  return frames;
}

// Two quads, one per material id: quad 0 spans x 0..1 (id 0), quad 1 spans x 2..3 (id 1).
Mesh twoQuads(bool withFirst, bool withSecond, float z) {
  Mesh mesh;
  // All eight vertices stay even when a quad is left out, so vertex numbers keep their meaning and
  // only faces vanish.
  mesh.setNumVerts(8);
  for (int q = 0; q < 2; ++q) {
    const float x = 2.0f * q;
    mesh.setVert(4 * q + 0, x, 0, z);
    mesh.setVert(4 * q + 1, x + 1, 0, z);
    mesh.setVert(4 * q + 2, x + 1, 1, z);
    mesh.setVert(4 * q + 3, x, 1, z);
  }
  std::vector<int> quads;
  if (withFirst) quads.push_back(0);
  if (withSecond) quads.push_back(1);
  mesh.setNumFaces(static_cast<int>(2 * quads.size()));
  // Counts faces, two to a quad. Quad 1 gives (4,5,6) and (4,6,7); without quad 0 these become
  // faces 0 and 1 but keep material id 1.
  int f = 0;
  for (int q : quads) {
    mesh.getFace(f).setVerts(4 * q, 4 * q + 1, 4 * q + 2);
    mesh.getFace(f++).setMatID(static_cast<MtlID>(q));
    mesh.getFace(f).setVerts(4 * q, 4 * q + 2, 4 * q + 3);
    mesh.getFace(f++).setMatID(static_cast<MtlID>(q));
  }
  return mesh;
}

class DeformableConversion : public ::testing::Test {
protected:
  DeformableConversion() : use(scene) {
    install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
    options = std::make_shared<Orv::Options>(GetCOREInterface());
    run = std::make_unique<MaxToVXP>(GetCOREInterface(), scene.root(), options, std::set<INode*>{});
    // This capture keeps number arrays as raw bytes, which is why the tests look for times with
    // rawBytes().
    run->factory = std::make_unique<testsupport::CaptureFactory>();
    run->writer = std::make_unique<orv::orvSceneapi_oo>(run->factory.get());
    prologue = static_cast<testsupport::CaptureFactory*>(run->factory.get())->text().size();
    // Both ends of the range count as frames: 0, 160 and 320 make three.
    run->animStart = 0;
    run->animEnd = 320;
    run->ticksPerFrame = 160;
  }
  // The host control is shared by all tests, so a cancel request left behind could stop the
  // conversion of the next one.
  ~DeformableConversion() override { standin::HostControl::get().reset(); }

  // Holds everything converted so far in the test, not only the last node. The cast relies on the
  // factory set in the constructor.
  std::string body() { return static_cast<testsupport::CaptureFactory*>(run->factory.get())->text().substr(prologue); }
  fs::path animations() const { return install.resourceFolder / "Animations" / "3ds max"; }

  // A box whose first vertex rises with time; changeTopologyAt drops a face from then on.
  INode* deformingBox(TimeValue changeTopologyAt = -1) {
    INode* node = scene.addMesh(L"Box", standin::makeBox(2, 2, 2));
    // cancelAt is read when the callback runs, so a test may set it after making the node. With a
    // topology change at 160, frame 0 has all its faces and frames 1 and 2 have one fewer.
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
  // Frames 1 and 2 share a topology, yet one change within the range is enough to put every frame
  // inline.
  for (const char* frame : {"orv_deform_0", "orv_deform_1", "orv_deform_2"})
    EXPECT_EQ(occurrences(text, std::string("object \"") + frame + "\""), 1u) << frame;
  // Milliseconds at the host's frame rate.
  EXPECT_NE(text.find(testsupport::rawBytes(std::vector<float>{0.0f, 1000.0f / 30, 2000.0f / 30})),
            std::string::npos);
}

TEST_F(DeformableConversion, FramesAreNumberedByStepAndTimedFromTheRangeStart) {
  // The change at 480 is there to force the inline form, where frame numbers show in the object
  // names.
  INode* node = deformingBox(480);
  run->animStart = 160;
  run->animEnd = 800;
  ASSERT_TRUE(run->convertDeformable(node));
  const std::string text = body();
  for (const char* frame : {"orv_deform_0", "orv_deform_4"})
    EXPECT_EQ(occurrences(text, std::string("object \"") + frame + "\""), 1u) << frame;
  // The range holds five frames, 160 to 800, numbered 0 to 4 by step. Tick 800 is host frame 5, so
  // this name would appear if host frames were used.
  EXPECT_EQ(text.find("orv_deform_5"), std::string::npos);
  std::vector<float> ms;
  // Times count from the start of the range: the last one is 4 x 160 x 1000 / 4800 = 133.33 ms,
  // not 166.67.
  for (int k = 0; k < 5; ++k) ms.push_back(static_cast<float>(k * 160 * 1000.0 / 4800.0));
  EXPECT_NE(text.find(testsupport::rawBytes(ms)), std::string::npos);
}

TEST_F(DeformableConversion, HostTimeIsLeftAsItWas) {
  INode* node = deformingBox();
  // 80 lies between two frames, so a time left over from sampling at 0, 160 or 320 would show.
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
  // The still node has to go first, because body() keeps all earlier text and the moving node adds
  // the word searched for.
  run->convertNode(still, false);
  EXPECT_EQ(body().find("deformable"), std::string::npos);
  run->convertNode(moving, false);
  EXPECT_NE(body().find("deformable_orvtlib"), std::string::npos);
}

TEST_F(DeformableConversion, DeformingNodeWhoseObjectAppearsLaterIsDispatchedAtTheExportTime) {
  INode* late = deformingBox();
  late->setObjectLifetime(Interval(160, 320));
  run->currentTime = 160;
  EXPECT_TRUE(run->convertNode(late, false));
  EXPECT_NE(body().find("deformable_orvtlib"), std::string::npos);
}

// An object that exists from frame 2 to 10 of 0 to 12, its apex at height = frame: the
// host shows it at those frames only, so its animation holds them, whatever the frame
// being exported; before it appears only the switch for deformables can bring it in.
TEST_F(DeformableConversion, NodeWhoseObjectAppearsAfterTheExportTimeIsSampledFromWhereItAppears) {
  INode* late = deformingBox();
  late->setObjectLifetime(Interval(2 * 160, 10 * 160));
  // Thirteen frames lie in the range, but the object exists at only nine of them, 2 to 10.
  run->animEnd = 12 * 160;
  struct Case {
    const char* what;
    int exportFrame;
    bool deformable;
    bool produced;
  } cases[] = {
      {"exported before it appears", 0, true, true},
      {"exported while it is there", 5, true, true},
      {"exported after it is gone", 12, true, true},
      {"before it appears, deformables off", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Clears the files of the row before, so that the count below is this row's alone. With the
    // error code, a failure to remove does not throw.
    fs::remove_all(install.resourceFolder / "Animations", ignored);
    options->exportDeformable = c.deformable;
    run->currentTime = c.exportFrame * 160;
    const size_t before = body().size();
    EXPECT_EQ(run->convertNode(late, false), c.produced);
    const std::string text = body().substr(before);
    // The node's own matrix always closes its content.
    EXPECT_NE(text.find("transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"), std::string::npos) << text;
    const std::vector<fs::path> files = filesBelow(animations());
    if (!c.produced) {
      EXPECT_EQ(text.find("object \""), std::string::npos) << text;
      EXPECT_TRUE(files.empty());
      continue;
    }
    EXPECT_NE(text.find("deformable_orvtlib"), std::string::npos) << text;
    ASSERT_EQ(files.size(), 1u);
    const std::vector<LibraryFrame> frames = readLibraryFrames(files[0]);
    ASSERT_EQ(frames.size(), 9u);
    for (size_t i = 0; i < frames.size(); ++i) {
      // Entry 0 is frame 2: numbers and times count from the start of the range, not from where
      // the object appears, so its time is 2 x 160 / 4800 = 0.0667 s.
      const int frame = static_cast<int>(i) + 2;
      SCOPED_TRACE(frame);
      EXPECT_EQ(frames[i].number, static_cast<std::uint32_t>(frame));
      EXPECT_FLOAT_EQ(frames[i].seconds, secondsOfFrame(frame));
      // The apex, the one vertex on the Z axis, stands at the frame's height.
      int apexes = 0;
      for (size_t v = 0; v + 2 < frames[i].positions.size(); v += 3)
        if (frames[i].positions[v] == 0.0f && frames[i].positions[v + 1] == 0.0f) {
          ++apexes;
          EXPECT_FLOAT_EQ(frames[i].positions[v + 2], static_cast<float>(frame));
        }
      EXPECT_GE(apexes, 1);
    }
  }
}

// When one material's faces vanish, every other material keeps its own animation.
TEST_F(DeformableConversion, AnimationsFollowTheirMaterialWhenAnotherOnesFacesVanish) {
  MultiMtl* multi = scene.addMultiMtl(L"Multi", 2);
  multi->SetSubMtl(0, scene.addStdMat(L"Red"));
  multi->SetSubMtl(1, scene.addStdMat(L"Blue"));
  INode* node = scene.addMesh(L"Box", twoQuads(true, true, 0));
  node->SetMtl(multi);
  // The red quad is gone from frame 2 on; both quads rise by one unit a frame.
  scene.setPerFrameDeformation(node, [](TimeValue t, Mesh& m) { m = twoQuads(t < 320, true, t / 160.0f); });
  run->animEnd = 3 * 160;
  ASSERT_TRUE(run->convertDeformable(node));

  struct Expected {
    const char* file;
    std::vector<std::uint32_t> frames;
    float minX, maxX;
  } expected[] = {{"Box_Red.orvT", {0, 1}, 0.0f, 1.0f}, {"Box_Blue.orvT", {0, 1, 2, 3}, 2.0f, 3.0f}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.file);
    const std::vector<LibraryFrame> frames = readLibraryFrames(animations() / e.file);
    ASSERT_EQ(frames.size(), e.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frames[i].number, e.frames[i]);
      EXPECT_FLOAT_EQ(frames[i].seconds, secondsOfFrame(static_cast<int>(e.frames[i])));
      // Twelve floats are four vertices: a file holds the corners of its own quad and not those of
      // the other. The x range then tells which quad it is.
      ASSERT_EQ(frames[i].positions.size(), 12u);
      for (size_t v = 0; v < 12; v += 3) {
        EXPECT_GE(frames[i].positions[v], e.minX);
        EXPECT_LE(frames[i].positions[v], e.maxX);
        EXPECT_FLOAT_EQ(frames[i].positions[v + 2], static_cast<float>(e.frames[i]));
      }
    }
  }
  // The red animation comes first, as its material did.
  const std::string text = body();
  EXPECT_LT(text.find("Box_Red.orvT"), text.find("Box_Blue.orvT"));
}

struct LateCase {
  const char* name;
  TimeValue changeTopologyAt;  // -1: one library file; else the frames stay inline
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class DeformableLateFrames : public DeformableConversion, public ::testing::WithParamInterface<LateCase> {};

// A mesh that yields nothing at frames 0, 1 and 3 of 0 to 5: its frames are 2, 4 and 5,
// each at the time it was sampled, in the library file and inline alike.
TEST_P(DeformableLateFrames, EachFrameKeepsTheTimeItWasSampledAt) {
  INode* node = scene.addMesh(L"Box", standin::makeBox(2, 2, 2));
  const TimeValue changeAt = GetParam().changeTopologyAt;
  scene.setPerFrameDeformation(node, [changeAt](TimeValue t, Mesh& m) {
    m.setVert(0, 0.0f, 0.0f, t / 160.0f);
    // Frame 3 is a gap in the middle: numbers taken by counting the frames that yield a mesh would
    // be 0, 1, 2 instead of 2, 4, 5.
    if (t < 320 || t == 480) m.setNumFaces(0);
    // With 800 the change comes at frame 5, the last one, and must put frames 2 and 4 inline as
    // well.
    if (changeAt >= 0 && t >= changeAt) m.setNumFaces(m.getNumFaces() - 1, TRUE);
  });
  run->animEnd = 5 * 160;
  ASSERT_TRUE(run->convertDeformable(node));
  const std::vector<std::uint32_t> numbers{2, 4, 5};
  const std::string text = body();
  if (changeAt < 0) {
    const std::vector<fs::path> files = filesBelow(animations());
    ASSERT_EQ(files.size(), 1u);
    const std::vector<LibraryFrame> frames = readLibraryFrames(files[0]);
    ASSERT_EQ(frames.size(), numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
      EXPECT_EQ(frames[i].number, numbers[i]);
      EXPECT_FLOAT_EQ(frames[i].seconds, secondsOfFrame(static_cast<int>(numbers[i]))) << numbers[i];
    }
  } else {
    std::vector<float> ms;
    size_t at = 0;
    for (std::uint32_t n : numbers) {
      // The time follows the frame number and not the place in the list: frames 2, 4 and 5 give
      // 66.67, 133.33 and 166.67 ms.
      ms.push_back(static_cast<float>(n * 160 * 1000.0 / 4800.0));
      const size_t object = text.find("object \"orv_deform_" + std::to_string(n) + "\"");
      ASSERT_NE(object, std::string::npos) << n;
      EXPECT_GT(object, at) << n;
      at = object;
    }
    EXPECT_NE(text.find(testsupport::rawBytes(ms)), std::string::npos);
  }
}

// The names become part of the test names, so they must be unique within the list and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Forms, DeformableLateFrames,
                         ::testing::Values(LateCase{"LibraryFile", -1}, LateCase{"Inline", 800}),
                         [](const auto& info) { return std::string(info.param.name); });

// The last field is the number of samples expected; 0 also means that the conversion returns false
// and writes no text.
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

// HundredAndOne is 16000 / 160 + 1 = 101. A frame length of 0 gives no step to advance by, so the
// conversion must end without sampling. NearTheEndOfTime samples 0x7FFFFF00 and 0x7FFFFF80; the
// next step would be 0x80000000, beyond a signed 32-bit time, and sampling has to end before it.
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
  // The request is raised while frame 1 is being sampled. That frame is kept, frame 2 is not asked
  // for, and the two gathered frames still form an animation.
  cancelAt = 160;
  Orv::DeformableFactory factory(node, run->animStart, run->animEnd, run->currentTime, run->ticksPerFrame,
                                 GetCOREInterface(), options);
  const auto list = factory.create();
  EXPECT_EQ(sampled, (std::vector<TimeValue>{0, 160}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]->libraryMode());
  // The file is on disk once create() has returned; nothing has gone through the writer here.
  EXPECT_EQ(filesBelow(animations()).size(), 1u);
}

}  // namespace
