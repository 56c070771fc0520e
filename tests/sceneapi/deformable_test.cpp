// Deformable mesh animations: topology tracking, the inline and library forms, and the
// mesh library file they store their frames in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "CapturedScene.h"
#include "DeformableTriangleAnimation.h"
#include "Material.h"
#include "OrvTMeshFile.h"
#include "PackedBlocks.h"
#include "TestInstall.h"

namespace fs = std::filesystem;
using testsupport::CapturedScene;
using testsupport::packed;

namespace {

// A fresh folder, removed at the end.
class ScratchFolder : public testsupport::TempFolder {
public:
    std::string str() const { return path().string(); }
};

using testsupport::readFile;

// One triangle whose first vertex is lifted by z, with per-vertex normals and uvs.
std::shared_ptr<orv::TriangleObject> triangle(float z, std::vector<uint32_t> corners = {0, 1, 2}) {
    auto mesh = std::make_shared<orv::TriangleObject>("temp");
    // Only the z of vertex 0 depends on the argument, so meshes with the same corners differ in
    // one float and share everything else.
    mesh->vertices() = {0, 0, z, 1, 0, 0, 0, 1, 0};
    mesh->normals() = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    mesh->uvs() = {0, 0, 1, 0, 0, 1};
    mesh->triangles() = std::move(corners);
    return mesh;
}

// Two frames of one triangle, 33 ms apart, with a plain material.
std::unique_ptr<orv::DeformableTriangleAnimation> twoFrames(const std::string& folder, const std::string& name = "Box") {
    auto animation = std::make_unique<orv::DeformableTriangleAnimation>(name, 0.0f, 0.066f, folder, "sub");
    animation->addFrame({triangle(0), 0});
    animation->addTimestamp(0);
    // The material is set after the first frame, yet both frames are expected to carry it: it
    // belongs to the animation, not to a frame. Its name also ends the file name, as in
    // Box_Wood.orvT.
    animation->setMaterial(std::make_shared<orv::Diffuse>("Wood"));
    animation->addFrame({triangle(2), 1});
    animation->addTimestamp(33);
    return animation;
}

struct FolderCase {
    std::wstring resourceFolder;
    std::string expected;
};

// Names the case by what it expects, so test names stay the same from run to run.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << '"' << c.expected << '"'; }

class AnimationFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(AnimationFolder, JoinsAnimationsWithForwardSlashes) {
    EXPECT_EQ(orv::animationFolderIn(GetParam().resourceFolder), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Folders, AnimationFolder,
                         ::testing::Values(FolderCase{L"D:\\Render\\Res", "D:/Render/Res/Animations"},
                                           FolderCase{L"D:\\Render\\Res\\", "D:/Render/Res/Animations"},
                                           FolderCase{L"/opt/res/", "/opt/res/Animations"},
                                           FolderCase{L"D:\\R\u00e9s\\\u7149", "D:/R\xC3\xA9s/\xE7\x85\x89/Animations"},
                                           FolderCase{L"", "Animations"}));

TEST(DeformableTriangleAnimation, EmptyFolderIsAnimationsInTheResourceFolder) {
    testsupport::TestRegistry registry;
    {
        // This animation has to be made before addInstallation() below, because it shows the
        // result while no installation is registered.
        orv::DeformableTriangleAnimation uninstalled("a", 0, 1, "", "");
        EXPECT_EQ(uninstalled.folder(), "Animations");
    }
    const auto install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
    orv::DeformableTriangleAnimation installed("a", 0, 1, "", "");
    EXPECT_EQ(installed.folder(), install.resourceFolder.generic_string() + "/Animations");
}

TEST(DeformableTriangleAnimation, SubFolderDefaultsToName) {
    // An empty last argument makes the name the subfolder. A folder that is given is taken as it
    // is, with no Animations appended.
    orv::DeformableTriangleAnimation named("Box", 0, 1, "f", "");
    EXPECT_EQ(named.subFolder(), "Box");
    EXPECT_EQ(named.folder(), "f");
    orv::DeformableTriangleAnimation given("Box", 0, 1, "f", "3ds max");
    EXPECT_EQ(given.subFolder(), "3ds max");
}

struct TopologyCase {
    const char* name;
    std::vector<std::vector<uint32_t>> frames;
    bool same;
};

// Test names and failure messages show the case by its name.
void PrintTo(const TopologyCase& c, std::ostream* os) { *os << c.name; }

class Topology : public ::testing::TestWithParam<TopologyCase> {};

TEST_P(Topology, OnlyTheTriangleListsCount) {
    orv::DeformableTriangleAnimation animation("a", 0, 1, "f", "s");
    float z = 0;
    // z grows before each call, so vertex 0 moves in each frame, while the frame number stays 0.
    // Only the corner lists can decide the result.
    for (const auto& corners : GetParam().frames) animation.addFrame({triangle(z += 1, corners), 0});
    EXPECT_EQ(animation.sameTopology(), GetParam().same);
}

// OneIndexDiffers uses the same three vertices in another order, which already counts as another
// topology. In NeverComesBack the last two frames match the first again, yet the answer stays
// false: one mismatch settles it.
INSTANTIATE_TEST_SUITE_P(
    Frames, Topology,
    ::testing::Values(TopologyCase{"PositionsDifferOnly", {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, true},
                      TopologyCase{"OneIndexDiffers", {{0, 1, 2}, {0, 2, 1}}, false},
                      TopologyCase{"LengthDiffers", {{0, 1, 2}, {0, 1, 2, 0, 1, 2}}, false},
                      TopologyCase{"NeverComesBack", {{0, 1, 2}, {0, 2, 1}, {0, 1, 2}, {0, 1, 2}}, false}),
    [](const ::testing::TestParamInfo<TopologyCase>& info) { return std::string(info.param.name); });

TEST(DeformableTriangleAnimation, ByteSizeCountsTimestampsAndFrames) {
    orv::DeformableTriangleAnimation animation("a", 0, 1, "f", "s");
    for (uint32_t i = 0; i < 3; ++i) {
        animation.addFrame({triangle(0), i});
        animation.addTimestamp(33.0f * i);
    }
    // 84 is 3 timestamps of 4 bytes plus 24 bytes for each of 3 frames. The arrays of one triangle
    // alone take 108 bytes, so the mesh data is not part of the sum.
    EXPECT_EQ(animation.byteSize(), 84u);
}

const std::string kWood = "material \"Wood\" {\nsurface ";

// The shader number is a parameter because the material is written again with each frame, under
// the next number. The diffuse colour 0.75 0.5 0.5 is what a Diffuse has when no colour is set.
std::string inlineFrame(uint32_t number, float z, int shader) {
    return "object \"orv_deform_" + std::to_string(number) + "\" {\nflags 0\ngeometry \"triangles\" {\n\"vertices\" " +
           packed(std::vector<float>{0, 0, z, 1, 0, 0, 0, 1, 0}) + ",\n\"triangles\" " +
           packed(std::vector<uint32_t>{0, 1, 2}) + ",\n\"uv_tex\" " + packed(std::vector<float>{0, 0, 1, 0, 0, 1}, 'f') +
           ",\n\"normals\" " + packed(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}) + ",\n}\n#define shader " +
           std::to_string(shader) + " orv_diffuse {\n\"diffuse\" 0.75 0.5 0.5,\n}\n" + kWood + std::to_string(shader) +
           "\nflags 4096\n}\n}\n";
}

TEST(DeformableTriangleAnimation, InlineFormWritesEveryFrameAsObject) {
    CapturedScene scene;
    auto animation = twoFrames("unused");
    // Without an earlier writeMeshFile(), write() takes the inline form. The timestamps go out as
    // they were added, 0 and 33, whereas the mesh library file stores them divided by 1000.
    animation->write(scene.frontEnd);
    EXPECT_EQ(scene.body(), "\ngroup \"Box\" {\nflags 16842752\nanimation \"deformable\" \"Box_deformable\" {\n"
                            "\"start_time\" 0,\n\"duration\" 0.066,\n\"duration_org\" 0.066,\n\"timestamps\" " +
                                packed(std::vector<float>{0, 33}, 'f') + ",\n}\n" + inlineFrame(0, 0, 1) +
                                inlineFrame(1, 2, 2) + "}\n");
}

TEST(DeformableTriangleAnimation, InlineFramesKeepTheirOrderAndNoFramesWritesNoObject) {
    CapturedScene scene;
    orv::DeformableTriangleAnimation animation("a", 0, 1, "f", "s");
    // Without frames the group and its animation block are still written, with an empty timestamp
    // list. The second write() below appends to the same scene, so the searches run over both
    // outputs.
    animation.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), "\ngroup \"a\" {\nflags 16842752\nanimation \"deformable\" \"a_deformable\" {\n"
                            "\"start_time\" 0,\n\"duration\" 1,\n\"duration_org\" 1,\n\"timestamps\" " +
                                packed(std::vector<float>{}, 'f') + ",\n}\n}\n");
    // Without a material the frames are written without one.
    for (uint32_t number : {10u, 0u, 1u}) animation.addFrame({triangle(0), number});
    animation.write(scene.frontEnd);
    const std::string body = scene.body();
    // The frames must come out as they were added, 10, 0, 1, not sorted by number. The closing
    // quote in the last search keeps it from matching orv_deform_10.
    const size_t ten = body.find("orv_deform_10"), zero = body.find("orv_deform_0"), one = body.find("orv_deform_1\"");
    ASSERT_NE(ten, std::string::npos);
    EXPECT_LT(ten, zero);
    EXPECT_LT(zero, one);
    EXPECT_EQ(body.find("material"), std::string::npos);
}

TEST(DeformableTriangleAnimation, LibraryFormRefersToTheWrittenFile) {
    ScratchFolder folder;
    CapturedScene scene;
    auto animation = twoFrames(folder.str());
    // This call has to come before write(), since it is what switches the animation to library
    // mode. On success the animation gives up its frames, so frameCount() drops to 0.
    animation->writeMeshFile();
    ASSERT_TRUE(animation->libraryMode());
    EXPECT_EQ(animation->frameCount(), 0u);
    const std::string path = folder.str() + "/sub/Box_Wood.orvT";
    EXPECT_EQ(animation->libraryPath(), path);
    EXPECT_TRUE(fs::exists(path));
    // Writing twice must give two complete groups: the second takes object id 2 and shader 2 and
    // refers to the same file.
    animation->write(scene.frontEnd);
    animation->write(scene.frontEnd);
    // Here the object comes before the animation, which names it by the same id in
    // "target_object_id". No timestamps are written, because the frame table in the file holds the
    // times.
    auto form = [&](int id, int shader) {
        return "\ngroup \"Box\" {\nflags 16842752\nobject \"Box\" {\nid " + std::to_string(id) +
               "\ngeometry \"triangles\" {\n\"file\" \"" + path + "\",\n}\n#define shader " + std::to_string(shader) +
               " orv_diffuse {\n\"diffuse\" 0.75 0.5 0.5,\n}\n" + kWood + std::to_string(shader) +
               "\nflags 4096\n}\n}\nanimation \"deformable_orvtlib\" \"Box_deformable\" {\n\"start_time\" 0,\n"
               "\"duration\" 0.066,\n\"duration_org\" 0.066,\n\"target_object_id\" " +
               std::to_string(id) + ",\n}\n}\n";
    };
    EXPECT_EQ(scene.body(), form(1, 1) + form(2, 2));
}

TEST(DeformableTriangleAnimation, LibraryFormWithoutMaterialWritesNone) {
    ScratchFolder folder;
    CapturedScene scene;
    orv::DeformableTriangleAnimation animation("Box", 0.0f, 1.0f, folder.str(), "sub");
    animation.addFrame({triangle(0), 0});
    animation.addTimestamp(0);
    animation.writeMeshFile();
    ASSERT_TRUE(animation.libraryMode());
    // Without a material the file name is the name of the animation alone.
    EXPECT_EQ(animation.libraryPath(), folder.str() + "/sub/Box.orvT");
    animation.write(scene.frontEnd);
    // The searched text closes geometry and object and goes straight on to the animation, so a
    // shader or material in between would fail the test.
    EXPECT_NE(scene.body().find("\"file\" \"" + animation.libraryPath() + "\",\n}\n}\nanimation"), std::string::npos);
}

template <typename T>
void put(std::string& s, T value) {
    // Appends the bytes in the host's order. The width is that of T, so callers fix it through the
    // argument: 3u gives 4 bytes, uint64_t{324} gives 8.
    s.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The stated size leaves out the tag and the size field itself, so the next block starts 8 + size
// bytes after this one.
void putBlock(std::string& s, uint32_t tag, const std::string& payload) {
    put(s, tag);
    put(s, static_cast<uint32_t>(payload.size()));
    s += payload;
}

// One 40-byte entry: number, seconds, then pairs of first element and count for triangles,
// positions, normals and texture coordinates. Triangles and texture coordinates start at 0 in each
// entry because they are stored once. Positions and normals of frame 1 start at 3, behind the
// three vertices of frame 0.
std::string frameEntry(uint32_t frame, float seconds, uint32_t first) {
    std::string s;
    put(s, frame);
    put(s, seconds);
    for (uint32_t v : {0u, 1u, first, 3u, first, 3u, 0u, 3u}) put(s, v);
    return s;
}

TEST(MeshLibraryFile, TwoFramesOfOneTriangleByteForByte) {
    ScratchFolder folder;
    auto animation = twoFrames(folder.str());
    animation->writeMeshFile();
    std::string expected = "orvT";
    for (uint32_t v : {3u, 1u, 64u}) put(expected, v);
    // The bounds span both frames, minimum first. The top z of 2 comes from frame 1, so bounds of
    // the first frame alone would not match.
    for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 2.f}) put(expected, v);
    // 64 for the header plus the payloads 80 + 12 + 72 + 72 + 24 gives 324. The five block headers
    // are left out, and their 40 bytes make the difference to the file size of 364.
    put(expected, uint64_t{324});
    expected.append(16, '\0');
    putBlock(expected, 9, frameEntry(0, 0.0f, 0) + frameEntry(1, 0.033f, 3));
    putBlock(expected, 1, testsupport::rawBytes(std::vector<uint32_t>{0, 1, 2}));
    putBlock(expected, 2, testsupport::rawBytes(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 1, 0, 0, 0, 1, 0}));
    std::vector<float> normals;
    for (int i = 0; i < 6; ++i) normals.insert(normals.end(), {0, 0, 1});
    putBlock(expected, 3, testsupport::rawBytes(normals));
    // Stored once for both frames, like the triangle list. No block with tag 4 comes before it,
    // because these meshes have no normal index list.
    putBlock(expected, 5, testsupport::rawBytes(std::vector<float>{0, 0, 1, 0, 0, 1}));
    const std::string written = readFile(animation->libraryPath());
    EXPECT_EQ(written.size(), 364u);
    EXPECT_EQ(written, expected);
}

TEST(MeshLibraryFile, NamesAreSanitisedAndEarlierFilesKept) {
    ScratchFolder folder;
    std::vector<std::string> paths;
    // Each round uses the same names again and must not overwrite the file of the round before, so
    // a number is added: a_b_c_d, then a_b_c_d_1 and a_b_c_d_2.
    for (int i = 0; i < 3; ++i) {
        auto animation = std::make_unique<orv::DeformableTriangleAnimation>("a:b/c?d", 0.0f, 1.0f, folder.str(),
                                                                            "x<y>|\"*");
        animation->addFrame({triangle(0), 0});
        animation->addTimestamp(0);
        animation->writeMeshFile();
        paths.push_back(animation->libraryPath());
    }
    // The asterisk stays; the folder itself is used unchanged.
#ifdef _WIN32
    // Windows allows no asterisk in a name: no file, the frames go into the scene.
    EXPECT_EQ(paths, (std::vector<std::string>{"", "", ""}));
#else
    const std::string dir = folder.str() + "/x_y___*/";
    EXPECT_EQ(paths, (std::vector<std::string>{dir + "a_b_c_d.orvT", dir + "a_b_c_d_1.orvT", dir + "a_b_c_d_2.orvT"}));
    for (const auto& path : paths) EXPECT_TRUE(fs::exists(path)) << path;
#endif
}

// The path the scene refers to is UTF-8 and names the file written: the low bytes of a
// narrowed host name are read as Latin-1, UTF-8 passes unchanged, in any folder.
TEST(MeshLibraryFile, PathIsUtf8AndNamesTheFileWritten) {
    ScratchFolder folder;
    const std::string wide = folder.str() + "/R\xC3\xA9s \xE7\x85\x89";  // "Rés 煉" in UTF-8
    // The lone byte FC is not valid UTF-8, so it is read as Latin-1 and becomes C3 BC. The E4 of
    // the material becomes C3 A4 likewise, while the subfolder is valid UTF-8 already and stays
    // unchanged.
    auto animation = std::make_unique<orv::DeformableTriangleAnimation>("M\xFCller", 0.0f, 1.0f, wide,
                                                                        "\xE7\x93\xA6");
    animation->addFrame({triangle(0), 0});
    animation->addTimestamp(0);
    animation->setMaterial(std::make_shared<orv::Diffuse>("Holz\xE4"));
    animation->writeMeshFile();
    const std::string expected = wide + "/\xE7\x93\xA6/M\xC3\xBCller_Holz\xC3\xA4.orvT";
    EXPECT_EQ(animation->libraryPath(), expected);
    // u8path reads the text as UTF-8 on each platform. A path built from a plain string would go
    // through the ANSI code page on Windows and could name another file.
    EXPECT_TRUE(fs::exists(fs::u8path(expected)));
    CapturedScene scene;
    animation->write(scene.frontEnd);
    // Text beyond ASCII goes out as its bytes in hexadecimal.
    std::string hex = "xX";
    // The type must be unsigned: a signed C3 would be extended and print as ffffffc3. The whole
    // path is encoded, its ASCII part included.
    for (unsigned char c : expected) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    EXPECT_NE(scene.body().find("\"file\" " + hex + ","), std::string::npos) << scene.body();
}

// The folder of the file is made with every missing parent.
TEST(MeshLibraryFile, MissingParentFoldersAreCreated) {
    ScratchFolder folder;
    auto animation = twoFrames(folder.str() + "/Res/Animations");
    animation->writeMeshFile();
    EXPECT_TRUE(animation->libraryMode());
    EXPECT_TRUE(fs::exists(folder.str() + "/Res/Animations/sub/Box_Wood.orvT"));
}

// A file that cannot be written leaves the frames in the scene, never a dangling reference.
TEST(MeshLibraryFile, UnwritableFileKeepsTheFramesInline) {
    ScratchFolder folder;
    // The stream is a temporary, so the file is closed before the animation tries to use it as a
    // folder. No folder can be made under a regular file, whatever rights the user has.
    std::ofstream(folder.path() / "blocker") << "a file where a folder should be";
    auto animation = twoFrames((folder.path() / "blocker").string());
    testing::internal::CaptureStderr();
    animation->writeMeshFile();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Failed opening \""), std::string::npos) << messages;
    EXPECT_FALSE(animation->libraryMode());
    // The frames may be given up only once the file is written, as the inline form below still
    // needs both.
    EXPECT_EQ(animation->frameCount(), 2u);
    CapturedScene scene;
    animation->write(scene.frontEnd);
    EXPECT_NE(scene.body().find("orv_deform_1"), std::string::npos);
    EXPECT_EQ(scene.body().find("\"file\""), std::string::npos);
}

struct RefusedCase {
    const char* name;
    std::function<void(orv::DeformableTriangleAnimation&)> fill;
    const char* message;
};

// Test names and failure messages show the case by its name.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedMeshFile : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedMeshFile, ReportsWritesNoFileAndStaysInline) {
    ScratchFolder folder;
    orv::DeformableTriangleAnimation animation("a", 0, 1, folder.str(), "s");
    GetParam().fill(animation);
    // Counted before the attempt because the cases bring 0 or 1 frame. A refusal must not change
    // the number.
    const size_t frames = animation.frameCount();
    testing::internal::CaptureStderr();
    animation.writeMeshFile();
    EXPECT_NE(testing::internal::GetCapturedStderr().find(GetParam().message), std::string::npos);
    EXPECT_FALSE(animation.libraryMode());
    EXPECT_EQ(animation.frameCount(), frames);
    // In ShortNormalIndexList the file is already open when the refusal comes, so this also
    // demands that no half-made file stays behind.
    EXPECT_FALSE(fs::exists(folder.str() + "/s/a.orvT"));
}

INSTANTIATE_TEST_SUITE_P(
    Meshes, RefusedMeshFile,
    ::testing::Values(RefusedCase{"NoFrames", [](orv::DeformableTriangleAnimation&) {},
                                  "Cannot write orvT triangle mesh without frames\n"},
                      RefusedCase{"NoVertices",
                                  [](orv::DeformableTriangleAnimation& a) {
                                      auto mesh = std::make_shared<orv::TriangleObject>("t");
                                      mesh->addTriangle(0, 1, 2);
                                      a.addFrame({mesh, 0});
                                  },
                                  "Cannot write orvT triangle mesh without vertices\n"},
                      RefusedCase{"NoTriangles",
                                  [](orv::DeformableTriangleAnimation& a) {
                                      auto mesh = std::make_shared<orv::TriangleObject>("t");
                                      mesh->addVertex(0, 0, 0);
                                      a.addFrame({mesh, 0});
                                  },
                                  "Cannot write orvT triangle mesh without triangles\n"},
                      // Refused by the file writer itself, once the file is open.
                      RefusedCase{"ShortNormalIndexList",
                                  [](orv::DeformableTriangleAnimation& a) {
                                      auto mesh = triangle(0);
                                      // The list needs one entry for each triangle corner, 3 for
                                      // this mesh, and gets 2.
                                      mesh->normalIndices() = {0, 1};
                                      a.addFrame({mesh, 0});
                                  },
                                  "counts do not fit its arrays\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Frames are numbered by sampling step, which may start late or skip: each frame table
// entry takes the timestamp added with its frame, whatever its number.
TEST(MeshLibraryFile, FrameTimesAreTheTimestampsAddedWithTheFrames) {
    ScratchFolder folder;
    orv::DeformableTriangleAnimation animation("a", 0, 1, folder.str(), "s");
    const uint32_t numbers[] = {1, 2, 4};
    const float ms[] = {40, 80, 160};
    for (int i = 0; i < 3; ++i) {
        animation.addFrame({triangle(static_cast<float>(i)), numbers[i]});
        animation.addTimestamp(ms[i]);
    }
    animation.addFrame({triangle(7), 9});  // no timestamp of its own
    animation.writeMeshFile();
    const std::string file = readFile(animation.libraryPath());
    // 64 bytes of header, 8 of block header and 4 entries of 40 bytes. The test must stop here on
    // a shorter file, because the copies below read at fixed offsets.
    ASSERT_GE(file.size(), 64u + 8 + 160);
    // The times follow the order of adding: frame number 4 is the third one and gets 160 ms, not a
    // timestamp at index 4. The last frame gets 0.
    const float expected[] = {0.04f, 0.08f, 0.16f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        uint32_t number;
        float seconds;
        // Entry i starts at 64 + 8 + 40 * i, with the time 4 bytes further on. For i = 2 the
        // number 4 is at offset 152 and 0.16 at 156.
        std::memcpy(&number, file.data() + 72 + 40 * i, 4);
        std::memcpy(&seconds, file.data() + 72 + 40 * i + 4, 4);
        EXPECT_EQ(number, i < 3 ? numbers[i] : 9u);
        EXPECT_FLOAT_EQ(seconds, expected[i]) << i;
    }
}

// writeOrvTMesh on records the animation never builds.
struct RecordFixture : ::testing::Test {
    // These vectors own the data that the record refers to. A test that gives one new content
    // assigns it to the record again, since the content may have moved or changed its length.
    std::vector<uint32_t> triangles{0, 1, 2};
    std::vector<float> positions{0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<float> normals{0, 0, 1, 0, 1, 0, 1, 0, 0};
    // SetUp() does not attach this list, so by default normals belong to vertices one to one.
    // Tests that need shared normals assign it themselves.
    std::vector<uint32_t> normalIndices{2, 1, 0};
    OrvTMeshRecord record;
    void SetUp() override {
        record.triangleCount = 1;
        record.vertexCount = 3;
        record.normalCount = 3;
        record.triangleIndices = triangles;
        record.positions = {positions};
        record.normals = {normals};
    }
    // The record is refused with the counts message, and nothing reaches the file.
    void expectRefused() {
        FILE* f = std::tmpfile();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(writeOrvTMesh(record, f, "mem", 0));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("counts do not fit"), std::string::npos);
        // A refusal that came only after the header was written would leave 64 bytes here.
        EXPECT_EQ(testsupport::readAll(f).size(), 0u);
        std::fclose(f);
    }
    std::string write(uint32_t options) {
        FILE* f = std::tmpfile();
        EXPECT_TRUE(writeOrvTMesh(record, f, "mem", options));
        std::string bytes = testsupport::readAll(f);
        std::fclose(f);
        return bytes;
    }
};

TEST_F(RecordFixture, WithoutFrameTableHeaderWordsAreZeroAndContentIs64) {
    const std::string bytes = write(0);
    uint32_t words[2];
    uint64_t content;
    // With a frame table these two words are 1 and 64, as in the byte-for-byte test. Without one
    // the content size at offset 40 also stays at 64, although three blocks follow.
    std::memcpy(words, bytes.data() + 8, 8);
    std::memcpy(&content, bytes.data() + 40, 8);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(content, 64u);
    EXPECT_EQ(bytes.size(), 64u + 8 + 12 + 8 + 36 + 8 + 36);
}

TEST_F(RecordFixture, FlatLayoutWithCornerIndicesMakesOneEntryPerCorner) {
    record.normalIndices = normalIndices;
    const std::string bytes = write(1);
    // The flat block starts at 64 + 8 + 12 = 84, with its size at 88 and its data at 92. Its 96
    // bytes are 3 corners of 8 floats: position, normal and texture coordinates.
    ASSERT_EQ(bytes.size(), 64u + 8 + 12 + 8 + 96);
    uint32_t tag, size;
    std::memcpy(&tag, bytes.data() + 64, 4);
    EXPECT_EQ(tag, 1u);
    std::memcpy(&tag, bytes.data() + 84, 4);
    std::memcpy(&size, bytes.data() + 88, 4);
    EXPECT_EQ(tag, 8u);
    EXPECT_EQ(size, 96u);
    EXPECT_EQ(record.vertexCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>(record.triangleIndices.begin(), record.triangleIndices.end()),
              (std::vector<uint32_t>{0, 1, 2}));
    // Corner 0 takes vertex 0 with normal 2.
    float entry[8];
    std::memcpy(entry, bytes.data() + 92, sizeof entry);
    // Normal 2 is 1 0 0. The last two zeros stand in for the texture coordinates that the record
    // does not have.
    EXPECT_EQ(std::vector<float>(entry, entry + 8), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 0}));
}

TEST_F(RecordFixture, FlattenPerVertexKeepsTheTriangleList) {
    // Reversed, so that it differs from the 0, 1, 2 of the layout with one entry per corner.
    // Without a normal index list each vertex gets one entry and the triangles can keep their
    // indices.
    triangles = {2, 1, 0};
    record.triangleIndices = triangles;
    const std::span<const float> flat = record.flatten();
    EXPECT_EQ(flat.size(), 24u);
    EXPECT_EQ(record.triangleIndices[0], 2u);
    EXPECT_EQ(flat[8 + 3], 0.0f);  // normal of vertex 1 is 0 1 0
    EXPECT_EQ(flat[8 + 4], 1.0f);
}

// Indices beyond their arrays give zeros, never a read past the end.
TEST_F(RecordFixture, FlattenIgnoresIndicesBeyondTheArrays) {
    // Corner 2 has a bad vertex, 99, but the good normal 1, so floats 16 to 21 are 0 0 0 0 1 0.
    // Corner 1 has a good vertex but the bad normal 7, so floats 11 to 13 are zero. One bad index
    // does not spoil the rest of its entry.
    triangles = {0, 1, 99};
    normalIndices = {0, 7, 1};
    record.triangleIndices = triangles;
    record.normalIndices = normalIndices;
    const std::span<const float> flat = record.flatten();
    ASSERT_EQ(flat.size(), 24u);
    EXPECT_EQ(std::vector<float>(flat.begin() + 16, flat.begin() + 22), (std::vector<float>{0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(std::vector<float>(flat.begin() + 11, flat.begin() + 14), (std::vector<float>{0, 0, 0}));
}

// One normal for three vertices, shared through the index list.
TEST_F(RecordFixture, FewerNormalsThanVerticesAreWrittenWholeAndReadBack) {
    normals = {0, 0, 1};
    record.normals = {normals};
    record.normalCount = 1;
    normalIndices = {0, 0, 0};
    record.normalIndices = normalIndices;
    // The entry counts three vertices but one normal, and no texture coordinates. It has to
    // outlive the write() below, because the frame table is only a span on it.
    const OrvTFrameRecord frame{0, 0.0f, 0, 1, 0, 3, 0, 1, 0, 0};
    record.frameTable = std::span<const OrvTFrameRecord>(&frame, 1);
    record.frameCount = 1;
    const std::string bytes = write(0);

    std::vector<std::pair<uint32_t, std::string>> blocks;
    uint64_t payloads = 0;
    size_t at = 64;
    // Steps from block to block by the sizes they state. A wrong size or stray bytes at the end
    // would leave the position off the file's end, which the check after the loop catches.
    while (at + 8 <= bytes.size()) {
        uint32_t head[2];
        std::memcpy(head, bytes.data() + at, 8);
        blocks.emplace_back(head[0], bytes.substr(at + 8, head[1]));
        payloads += head[1];
        at += 8ull + head[1];
    }
    EXPECT_EQ(at, bytes.size());
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {9, std::string(reinterpret_cast<const char*>(&frame), sizeof frame)},
        {1, testsupport::rawBytes(triangles)},
        {2, testsupport::rawBytes(positions)},
        {3, testsupport::rawBytes(std::vector<float>{0, 0, 1})},
        {4, testsupport::rawBytes(std::vector<uint32_t>{0, 0, 0})}};
    EXPECT_EQ(blocks, expected);
    uint64_t content = 0;
    std::memcpy(&content, bytes.data() + 40, 8);
    // The payloads are 40 + 12 + 36 + 12 + 12 = 112, so the header must say 176. Block headers do
    // not count.
    EXPECT_EQ(content, 64 + payloads);
}

TEST_F(RecordFixture, CountsBeyondTheArraysAreRefused) {
    // 4 vertices need 12 floats, and the positions hold 9.
    record.vertexCount = 4;
    expectRefused();
}

// A block whose byte size does not fit the 32-bit size field is refused, not cut short.
TEST_F(RecordFixture, TextureCoordinatesBeyondTheBlockSizeAreRefused) {
    static const float uvs[4] = {0, 0, 1, 1};
    // The payload would be 4294967304 bytes, which cut to 32 bits would read as 8.
    record.uvCount = (1u << 29) + 1;  // 8 bytes each: one block of more than 4 GiB
    // Only the first floats exist: the writer must refuse before it reads any of them.
    record.uvs = std::span<const float>(uvs, 2ull * record.uvCount);
    expectRefused();
}

#ifndef _WIN32
// A stream that only counts what reaches it (glibc's cookie streams; Windows has none).
FILE* countingStream(uint64_t& bytes) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char*, size_t size) -> ssize_t {
        *static_cast<uint64_t*>(cookie) += size;
        // Returning the full size tells stdio that the write succeeded; a smaller value would
        // count as an error.
        return static_cast<ssize_t>(size);
    };
    return fopencookie(&bytes, "wb", io);
}
#endif

// 2^27 vertices: 1.5 GiB of positions fit the indexed layout's 32-bit block sizes, while
// the flat layout's 32 bytes a vertex make exactly 4 GiB, one byte too many.
TEST_F(RecordFixture, SizeLimitIsThatOfTheLayoutWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a stream that counts without storing";
#else
    constexpr uint64_t kVertices = 1ull << 27;
    constexpr uint64_t kPiece = 1ull << 20;  // vertices in one shared piece
    std::vector<float> piece(3 * kPiece, 0.5f);
    record.vertexCount = static_cast<uint32_t>(kVertices);
    record.normalCount = 0;
    record.normals.clear();
    // 128 spans on the same 12 MiB piece stand for 1.5 GiB of positions, so the test need not
    // allocate them.
    record.positions.assign(kVertices / kPiece, std::span<const float>(piece));
    struct Case {
        const char* layout;
        uint32_t options;
        bool written;
    } cases[] = {{"indexed", 0, true}, {"flat", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        uint64_t bytes = 0;
        FILE* f = countingStream(bytes);
        ASSERT_NE(f, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(writeOrvTMesh(record, f, "big", c.options), c.written);
        const std::string messages = testing::internal::GetCapturedStderr();
        // stdio buffers its output, so the counter is complete only after this close has flushed
        // the stream. It must not be checked earlier.
        std::fclose(f);
        if (c.written) {
            EXPECT_EQ(messages, "");
            EXPECT_EQ(bytes, 64 + (8 + 12) + (8 + 12 * kVertices));
        } else {
            EXPECT_NE(messages.find("counts do not fit"), std::string::npos);
            EXPECT_EQ(bytes, 0u);
        }
    }
#endif
}

TEST_F(RecordFixture, WriteFailuresNameHeaderAndTag) {
    FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    // The device can be opened, but each write to it fails. Without a buffer the failure shows in
    // the write call itself instead of at a later flush.
    std::setvbuf(full, nullptr, _IONBF, 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeOrvTMesh(record, full, "full.orvT", 0));
    EXPECT_FALSE(writeOrvTTag(positions.data(), 2, 36, full));
    FILE* scratch = std::tmpfile();
    // A block of size 0 fails even on a stream that takes data. Its message has the tag in braces,
    // while the failure on the full device has it in brackets.
    EXPECT_FALSE(writeOrvTTag(positions.data(), 2, 0, scratch));
    std::fclose(scratch);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed writing header to \"full.orvT\"\nFailed writing tag data [2]\nFailed writing tag data {2}\n");
    std::fclose(full);
}

}  // namespace

// A long animation keeps in memory only what neither the mesh library file nor the
// inline form can take from the first frame: a frame that differs from the first only in
// positions and normals leaves memory as it is added, and comes back byte for byte.
TEST(DeformableTriangleAnimation, FramesWaitOutsideMemoryAndComeBackExactly) {
    constexpr uint32_t kFrames = 40, kVertices = 4;
    constexpr uint32_t kOwnTextureCoordinates = 7;  // this frame's texture coordinates are its own
    // In the second round only the last frame breaks the topology. By then the frames other than 0
    // and 7 have left memory and must come back for the inline form.
    for (bool topologyBreaks : {false, true}) {
        SCOPED_TRACE(topologyBreaks ? "the last frame has other triangles" : "one topology");
        ScratchFolder folder;
        orv::DeformableTriangleAnimation animation("Wave", 0.0f, 1.0f, folder.str(), "sub");
        std::vector<orv::TriangleObject> copies;  // each frame as it was handed over
        // Weak pointers show whether the animation still owns a mesh without keeping it alive
        // themselves.
        std::vector<std::weak_ptr<orv::TriangleObject>> handed;
        for (uint32_t f = 0; f < kFrames; ++f) {
            auto mesh = std::make_shared<orv::TriangleObject>("temp");
            // Runs from -5 in frame 0 to 9.43 in frame 39, so frames that came back swapped or
            // altered would not match their copies.
            const float a = static_cast<float>(f) * 0.37f - 5.0f;
            mesh->vertices() = {0, 0, a, 1, -a, 0, 0, 1, a * a, 1, 1, -1.0f / (1.0f + static_cast<float>(f))};
            mesh->normals() = {0, 0, 1, a, 0, 1, 0, -a, 1, 0.5f, 0.5f, a};
            mesh->uvs() = {0, 0, 1, 0, 0, 1, 1, 1};
            if (f == kOwnTextureCoordinates) mesh->uvs()[0] = 0.5f;
            mesh->triangles() = {0, 1, 2, 2, 1, 3};
            if (topologyBreaks && f == kFrames - 1) mesh->triangles() = {0, 1, 3, 3, 2, 0};
            // The copy and the weak pointer have to be taken before the move below, which leaves
            // mesh empty. From then on the test owns no pointer to it, so expired() depends on the
            // animation alone.
            copies.push_back(*mesh);
            handed.push_back(mesh);
            animation.addFrame({std::move(mesh), f});
            animation.addTimestamp(33.0f * static_cast<float>(f));
            if (f == 0) animation.setMaterial(std::make_shared<orv::Diffuse>("Wood"));
        }
        for (uint32_t f = 0; f < kFrames; ++f) {
            // Frame 0 stays because the others are compared with it, frame 7 for its own texture
            // coordinates, and the last frame of the second round for its own triangles.
            const bool kept = f == 0 || f == kOwnTextureCoordinates || (topologyBreaks && f == kFrames - 1);
            EXPECT_EQ(handed[f].expired(), !kept) << "frame " << f;
        }
        EXPECT_EQ(animation.frameCount(), kFrames);

        animation.writeMeshFile();
        if (!topologyBreaks) {
            ASSERT_TRUE(animation.libraryMode());
            const std::string file = readFile(animation.libraryPath());
            std::string table, positions, normals;
            float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
            for (uint32_t f = 0; f < kFrames; ++f) {
                put(table, f);
                // The division is done in double and rounded to float last. The comparison is byte
                // for byte, so a different order of rounding could fail in the last bit.
                put(table, static_cast<float>(33.0f * static_cast<float>(f) / 1000.0));
                // For frame 3 the pairs are 0 2, 12 4, 12 4 and 0 4: its positions and normals
                // start behind 3 * 4 earlier vertices.
                for (uint32_t v : {0u, 2u, f * kVertices, kVertices, f * kVertices, kVertices, 0u, kVertices}) put(table, v);
                positions += testsupport::rawBytes(copies[f].vertices());
                normals += testsupport::rawBytes(copies[f].normals());
                for (size_t i = 0; i < copies[f].vertices().size(); ++i) {
                    lo[i % 3] = std::min(lo[i % 3], copies[f].vertices()[i]);
                    hi[i % 3] = std::max(hi[i % 3], copies[f].vertices()[i]);
                }
            }
            std::string expected = "orvT";
            for (uint32_t v : {3u, 1u, 64u}) put(expected, v);
            for (float v : lo) put(expected, v);
            for (float v : hi) put(expected, v);
            // 64 + 1600 + 24 + 3840 + 32 = 5560: header, frame table, six indices, positions with
            // normals, and one list of texture coordinates.
            put(expected, uint64_t{64 + 40 * kFrames + 24 + 2 * 12 * kFrames * kVertices + 8 * kVertices});
            expected.append(16, '\0');
            putBlock(expected, 9, table);
            putBlock(expected, 1, testsupport::rawBytes(copies[0].triangles()));
            putBlock(expected, 2, positions);
            putBlock(expected, 3, normals);
            // The file has one list for all frames, taken from frame 0. The 0.5 that frame 7 has
            // of its own appears only in the inline form.
            putBlock(expected, 5, testsupport::rawBytes(copies[0].uvs()));
            EXPECT_EQ(file, expected);
        } else {
            ASSERT_FALSE(animation.libraryMode());
            CapturedScene scene, reference;
            animation.write(scene.frontEnd);
            // The frames as the inline form writes them, straight from the copies.
            for (uint32_t f = 0; f < kFrames; ++f) {
                // The inline form gives each frame its name and material as it writes. The copies
                // still have the name "temp" and no material, so both are set here to get the same
                // text.
                copies[f].setName("orv_deform_" + std::to_string(f));
                copies[f].setMaterial(animation.getMaterial());
                copies[f].write(reference.frontEnd);
            }
            const std::string body = scene.body();
            const size_t first = body.find("object \"orv_deform_0\"");
            ASSERT_NE(first, std::string::npos);
            // The group header and animation block have no counterpart in the reference, so both
            // texts are compared from their first object on. The added brace closes the group.
            EXPECT_EQ(body.substr(first), reference.body().substr(reference.body().find("object")) + "}\n");
        }
    }
}
