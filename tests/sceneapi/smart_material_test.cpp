// The smart material's shader graphs: bases, colour textures, bump and opacity wrappers.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "CapturedScene.h"
#include "PackedBlocks.h"
#include "SmartMaterial.h"

using testsupport::CapturedScene;

namespace {

// Expected closing block of a graph. surface is the id of the outermost node, which is the last
// one written, so a case that gains a node needs a higher number: 1 for a bare base, 3 with bump
// nodes, 4 with opacity nodes. The name "m" is fixed, so a material compared with this text must
// be constructed with that name.
std::string materialBlock(int surface) {
    return "material \"m\" {\nsurface " + std::to_string(surface) + "\nflags 4096\n}\n";
}

// color is pasted in as finished text, so it must be spelled the way the writer prints numbers,
// for example "0.75 0.5 0.5". The cases pass the colour of the channel that the texture covers:
// the diffuse colour for a diffuse texture, and "0 0 0" for a specular texture when no specular
// colour was set.
std::string colorTexture(int id, const std::string& path, const std::string& color) {
    return "#define shader " + std::to_string(id) +
           " texture2_rgb {\n"
           "\"uv_projection\" 4,\n"
           "\"texture\" \"" + path + "\",\n"
           "\"uv_scale_u\" 1,\n"
           "\"uv_scale_v\" 1,\n"
           "\"blend_color\" off,\n"
           "\"default_color\" " + color + ",\n}\n";
}

// Id 1 is part of the text, so this fits only graphs whose base is the first node. A colour
// texture is written before the base and moves it to id 2 or later; those cases spell the base out
// themselves.
const std::string kDiffuseNode1 = "#define shader 1 orv_diffuse {\n\"diffuse\" 0.75 0.5 0.5,\n}\n";

// One material set-up and the complete text it must produce. The name also becomes part of the
// test name, so it has to be unique and made of letters, digits or underscores, as GoogleTest
// requires.
struct GraphCase {
    const char* name;
    std::function<void(orv::SmartMaterial&)> setUp;
    std::string expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: scene and material are created in the test body, so no case sees the ids or
// settings of another.
class SmartMaterialGraph : public ::testing::TestWithParam<GraphCase> {};

// The setters run before write(), and the comparison covers everything after the banner and
// version line. An extra, missing or reordered node therefore fails the case, and so does a
// changed id.
TEST_P(SmartMaterialGraph, WritesNodesInOrder) {
    CapturedScene scene;
    orv::SmartMaterial material("m");
    GetParam().setUp(material);
    material.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), GetParam().expected);
}

// Ids 2 to 4 and the link back to 1 are fixed, so this follows only a graph whose outermost node
// so far is 1. The packed pair {3, 1} names the opacity node first and the wrapped surface second.
// blockHead returns a std::string, so the zero bytes in its count (02 00 00 00) survive the
// concatenation.
const std::string kOpacityNodes = "#define shader 2 texture2_rgba {\n"
                                  "\"uv_projection\" 4,\n"
                                  "\"texture\" \"o.png\",\n"
                                  "\"uv_scale_u\" 1,\n"
                                  "\"uv_scale_v\" 1,\n"
                                  "}\n"
                                  "#define shader 3 orv_advanced {\n"
                                  "\"diffuse\" ! 2,\n"
                                  "\"alpha\" 1,\n"
                                  "\"opacity_mode\" 2,\n"
                                  "\"use_diffuse_map_alpha\" on,\n"
                                  "}\n"
                                  "#define shader 4 orv_composite {\n"
                                  "\"shaders\" [\n" +
                                  testsupport::blockHead('i', 2) + testsupport::rawBytes(std::vector<uint32_t>{3, 1}) +
                                  " ],\n"
                                  "\"opacity_map\" on,\n"
                                  "}\n";

// The lambda at the end turns each case name into the test's suffix, giving for example
// Materials/SmartMaterialGraph.WritesNodesInOrder/Default.
INSTANTIATE_TEST_SUITE_P(
    Materials, SmartMaterialGraph,
    ::testing::Values(
        GraphCase{"Default", [](orv::SmartMaterial&) {}, kDiffuseNode1 + materialBlock(1)},
        GraphCase{"ClampedDiffuse", [](orv::SmartMaterial& m) { m.setDiffuse(1.5f, -1.0f, 0.25f); },
                  "#define shader 1 orv_diffuse {\n\"diffuse\" 1 0 0.25,\n}\n" + materialBlock(1)},
        GraphCase{"BlackSpecularSelectsPlastic", [](orv::SmartMaterial& m) { m.setSpecular(0, 0, 0); },
                  "#define shader 1 orv_plastic_simple {\n"
                  "\"diffuse\" 0.75 0.5 0.5,\n"
                  "\"specular\" 0 0 0,\n"
                  "\"roughness\" 0,\n"
                  "}\n" + materialBlock(1)},
        GraphCase{"SpecularTextureAloneSelectsPlastic", [](orv::SmartMaterial& m) { m.setSpecularTexture("s.png"); },
                  colorTexture(1, "s.png", "0 0 0") +
                      "#define shader 2 orv_plastic_simple {\n"
                      "\"specular\" ! 1,\n"
                      "\"diffuse\" 0.75 0.5 0.5,\n"
                      "\"specular\" 0 0 0,\n"
                      "\"roughness\" 0,\n"
                      "}\n" + materialBlock(2)},
        GraphCase{"DiffuseTextureOnDiffuseBase", [](orv::SmartMaterial& m) { m.setDiffuseTexture("wood.png"); },
                  colorTexture(1, "wood.png", "0.75 0.5 0.5") +
                      "#define shader 2 orv_diffuse {\n"
                      "\"diffuse\" ! 1,\n"
                      "\"diffuse\" 0.75 0.5 0.5,\n"
                      "}\n" + materialBlock(2)},
        GraphCase{"BumpWrapsBase",
                  [](orv::SmartMaterial& m) {
                      m.setBumpTexture("b.png");
                      // Differs from the 0.1 that the full graph expects without this call, so the
                      // case proves that the set height reaches the texture node.
                      m.setBumpHeight(0.3f);
                  },
                  kDiffuseNode1 +
                      "#define shader 2 texture2_rgb {\n"
                      "\"texture\" \"b.png\",\n"
                      "\"uv_projection\" 4,\n"
                      "\"bump_height\" 0.3,\n"
                      "\"uv_scale_u\" 1,\n"
                      "\"uv_scale_v\" 1,\n"
                      "\"bump_mode\" 0,\n"
                      "}\n"
                      "#define shader 3 orv_bumpmap {\n"
                      "\"bumpmap\" 2,\n"
                      "\"shader\" 1,\n"
                      "}\n" + materialBlock(3)},
        GraphCase{"OpacityAddsThreeNodes", [](orv::SmartMaterial& m) { m.setOpacityTexture("o.png"); },
                  kDiffuseNode1 + kOpacityNodes + materialBlock(4)},
        GraphCase{"EmptyPathRemovesTexture",
                  [](orv::SmartMaterial& m) {
                      m.setDiffuseTexture("wood.png");
                      m.setOpacityTexture("o.png");
                      // Clearing has to undo the earlier calls completely, and the expected text
                      // equals that of the Default case. If both textures stayed, the base would
                      // move to id 2 and the composite, with the material's surface, to id 5.
                      m.setDiffuseTexture("");
                      m.setOpacityTexture("");
                  },
                  kDiffuseNode1 + materialBlock(1)}),
    [](const ::testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

// All four textures with a specular colour: the ids and links of the whole graph.
TEST(SmartMaterial, FullGraphLinksEveryNode) {
    CapturedScene scene;
    orv::SmartMaterial material("m");
    // Three different values, none of them a default, show up twice in the expected text: as the
    // fallback colour of texture node 2 and as the base's own specular colour.
    material.setSpecular(0.2f, 0.3f, 0.4f);
    // Each texture gets its own file name, so a path that lands in the wrong node shows in the
    // comparison.
    material.setDiffuseTexture("d.png");
    material.setSpecularTexture("s.png");
    material.setBumpTexture("b.png");
    material.setOpacityTexture("o.png");
    material.write(scene.frontEnd);
    // Ids follow the order of writing: colour textures 1 and 2, base 3, bump texture and wrapper 4
    // and 5, opacity nodes 6 to 8. Each wrapper links to the result of the step before it, so the
    // composite's pair is {7, 5}, with the bump wrapper 5 and not the base 3. The material then
    // points at 8.
    const std::string expected =
        colorTexture(1, "d.png", "0.75 0.5 0.5") + colorTexture(2, "s.png", "0.2 0.3 0.4") +
        "#define shader 3 orv_plastic_simple {\n"
        "\"diffuse\" ! 1,\n"
        "\"specular\" ! 2,\n"
        "\"diffuse\" 0.75 0.5 0.5,\n"
        "\"specular\" 0.2 0.3 0.4,\n"
        "\"roughness\" 0,\n"
        "}\n"
        "#define shader 4 texture2_rgb {\n"
        "\"texture\" \"b.png\",\n"
        "\"uv_projection\" 4,\n"
        "\"bump_height\" 0.1,\n"
        "\"uv_scale_u\" 1,\n"
        "\"uv_scale_v\" 1,\n"
        "\"bump_mode\" 0,\n"
        "}\n"
        "#define shader 5 orv_bumpmap {\n"
        "\"bumpmap\" 4,\n"
        "\"shader\" 3,\n"
        "}\n"
        "#define shader 6 texture2_rgba {\n"
        "\"uv_projection\" 4,\n"
        "\"texture\" \"o.png\",\n"
        "\"uv_scale_u\" 1,\n"
        "\"uv_scale_v\" 1,\n"
        "}\n"
        "#define shader 7 orv_advanced {\n"
        "\"diffuse\" ! 6,\n"
        "\"alpha\" 1,\n"
        "\"opacity_mode\" 2,\n"
        "\"use_diffuse_map_alpha\" on,\n"
        "}\n"
        "#define shader 8 orv_composite {\n"
        "\"shaders\" [\n" +
        testsupport::blockHead('i', 2) + testsupport::rawBytes(std::vector<uint32_t>{7, 5}) +
        " ],\n"
        "\"opacity_map\" on,\n"
        "}\n" +
        materialBlock(8);
    EXPECT_EQ(scene.body(), expected);
}

// The opacity builder's inverting form, which writeShader never asks for.
class OpacityProbe : public orv::SmartMaterial {
public:
    OpacityProbe() : SmartMaterial("probe") {}
    // Calls the inherited builder directly, leaving only the conversion mode to the test. The 9
    // stands for an already written surface; no node with that id exists in the scene, and it only
    // has to reappear in the composite's pair.
    uint32_t wrap(orv::orvSceneapi_oo& frontEnd, int32_t conversionMode) {
        return writeOpacityWrapper(frontEnd, 9, "o.png", 1, 1, 2, conversionMode);
    }
};

TEST(SmartMaterial, OpacityConversionBelowFiveInvertsThroughTwoNodes) {
    CapturedScene scene;
    OpacityProbe probe;
    // The return value is the id of the outermost node. The scene is fresh, so the texture takes
    // 1, the two conversion nodes 2 and 3, the opacity node 4 and the composite 5.
    EXPECT_EQ(probe.wrap(scene.frontEnd, 0), 5u);
    const std::string body = scene.body();
    // Input 0 to 1 is paired with output 1 to 0, so the ends swap. The links run 1 to 2 to 3 to 4:
    // the opacity node reads the converted result in node 3 instead of the texture in node 1. The
    // text stops inside node 4, because only the conversion chain matters here.
    const std::string convert = "#define shader 2 convert_rgba_to_float {\n"
                                "\"input\" ! 1,\n"
                                "\"mode\" 0,\n"
                                "\"input_from\" 0,\n"
                                "\"input_to\" 1,\n"
                                "\"output_from\" 1,\n"
                                "\"output_to\" 0,\n"
                                "}\n"
                                "#define shader 3 edgeshader_float_rgba {\n"
                                "\"input\" ! 2,\n"
                                "}\n"
                                "#define shader 4 orv_advanced {\n"
                                "\"diffuse\" ! 3,\n";
    EXPECT_NE(body.find(convert), std::string::npos) << body;
    // The composite must combine opacity node 4 with the surface id 9 handed in by wrap().
    EXPECT_NE(body.find(testsupport::blockHead('i', 2) + testsupport::rawBytes(std::vector<uint32_t>{4, 9})),
              std::string::npos);
}

}  // namespace
