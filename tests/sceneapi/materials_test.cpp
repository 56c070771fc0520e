// Simple materials: their shader graphs and material blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "CapturedScene.h"
#include "Material.h"

using testsupport::CapturedScene;

namespace {

// NaN compares false with both bounds, so a clamp made of plain comparisons can let it through.
// Rewriting the clamp so that a failed comparison picks a bound would turn NaN into 0 or 1 and
// fail the last check.
TEST(Clamp01, KeepsValuesInsideUnitRangeAndPassesNaN) {
    EXPECT_EQ(orv::clamp01(-0.5f), 0.0f);
    EXPECT_EQ(orv::clamp01(0.3f), 0.3f);
    EXPECT_EQ(orv::clamp01(7.0f), 1.0f);
    EXPECT_EQ(orv::clamp01(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(orv::clamp01(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_TRUE(std::isnan(orv::clamp01(std::nanf(""))));
}

// Colour parts are clamped one by one: -0.5 becomes 0, 0.3 stays and 7 becomes 1. The number after
// "surface" is the id of the shader written just before, which ties the material block to its
// node.
TEST(Diffuse, WritesOneNodeAndMaterialBlock) {
    CapturedScene scene;
    orv::Diffuse material("wood");
    material.setColor(-0.5f, 0.3f, 7.0f);
    material.write(scene.frontEnd);
    EXPECT_EQ(scene.body(),
              "#define shader 1 orv_diffuse {\n"
              "\"diffuse\" 0 0.3 1,\n"
              "}\n"
              "material \"wood\" {\n"
              "surface 1\n"
              "flags 4096\n"
              "}\n");
}

TEST(Diffuse, EachWriteUsesNewNodeIds) {
    CapturedScene scene;
    orv::Diffuse material("m");
    material.write(scene.frontEnd);
    // Marks where the output of the second write begins, as body() keeps growing.
    const size_t first = scene.body().size();
    material.write(scene.frontEnd);
    const std::string second = scene.body().substr(first);
    // The expected line is exactly 31 characters long, newline included. A longer id or shader
    // name would need another length here.
    EXPECT_EQ(second.substr(0, 31), "#define shader 2 orv_diffuse {\n");
    // The material block has to follow the new id; with "surface 1" it would still point to the
    // node of the first write.
    EXPECT_NE(second.find("surface 2\n"), std::string::npos);
}

// define puts out the shader node and the full material block and marks the material as defined.
// From then on write adds a single line with the name: no second node, no block. Without define,
// as in the Diffuse tests above, write puts out everything each time.
TEST(Material, DefineThenWriteRefersByName) {
    CapturedScene scene;
    orv::Diffuse material("shared");
    EXPECT_FALSE(material.isDefined());
    material.define(scene.frontEnd);
    EXPECT_TRUE(material.isDefined());
    const size_t defined = scene.body().size();
    material.write(scene.frontEnd);
    EXPECT_EQ(scene.body().substr(0, defined),
              "#define shader 1 orv_diffuse {\n"
              "\"diffuse\" 0.75 0.5 0.5,\n"
              "}\n"
              "\n#define material \"shared\" {\n"
              "surface 1\n"
              "flags 4096\n"
              "}\n");
    EXPECT_EQ(scene.body().substr(defined), "material \"shared\"\n");
}

// One way of colouring the curve, with the "map" line expected for it.
struct CurveCase {
    bool vertexColors;
    const char* map;
};

class CurveMaterialGraph : public ::testing::TestWithParam<CurveCase> {};

// Node 1 is written even when vertex colours are off, so the later nodes keep ids 2 and 3 in both
// cases. An exclamation mark before a number refers to an earlier node: the diffuse node takes its
// colour from node 2, and the surface uses node 3, the last of the chain.
TEST_P(CurveMaterialGraph, AlwaysWritesVertexColorNode) {
    CapturedScene scene;
    orv::CurveMaterial material("curve");
    material.setUseVertexColor(GetParam().vertexColors);
    material.setHue(0.25f);
    material.setValue(0.5f);
    material.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), std::string("#define shader 1 vertex_color {\n"
                                        "}\n"
                                        "#define shader 2 orv_curve_randomize {\n") +
                                GetParam().map +
                                "\"hue\" 0.25,\n"
                                "\"value\" 0.5,\n"
                                "}\n"
                                "#define shader 3 orv_diffuse {\n"
                                "\"diffuse\" ! 2,\n"
                                "}\n"
                                "material \"curve\" {\n"
                                "surface 3\n"
                                "flags 4096\n"
                                "}\n");
}

// Without vertex colours the map is the material's own colour, here the default 0.75 0.5 0.5. With
// them it refers to node 1 instead.
INSTANTIATE_TEST_SUITE_P(Colours, CurveMaterialGraph,
                         ::testing::Values(CurveCase{false, "\"map\" 0.75 0.5 0.5,\n"},
                                           CurveCase{true, "\"map\" ! 1,\n"}));

// The same material is written twice to show the state change: setPower replaces the default 100
// and also switches "lumen" from off to on. The colour 2 2 2 goes out unchanged, because light
// colours are not clamped to 1 as diffuse ones are.
TEST(AreaLightMaterial, DefaultsThenPowerInLumen) {
    CapturedScene scene;
    orv::AreaLightMaterial material("area");
    material.write(scene.frontEnd);
    material.setColor(2, 2, 2);
    material.setPower(1500);
    material.write(scene.frontEnd);
    EXPECT_EQ(scene.body(),
              "#define shader 1 orv_mesh_light {\n"
              "\"color\" 1 1 1,\n"
              "\"lumen\" off,\n"
              "\"power\" 100,\n"
              "}\n"
              "material \"area\" {\n"
              "surface 1\n"
              "flags 4096\n"
              "}\n"
              "#define shader 2 orv_mesh_light {\n"
              "\"color\" 2 2 2,\n"
              "\"lumen\" on,\n"
              "\"power\" 1500,\n"
              "}\n"
              "material \"area\" {\n"
              "surface 2\n"
              "flags 4096\n"
              "}\n");
}

// Values the float code cannot carry go out as -1, never as undefined behaviour.
TEST(AreaLightMaterial, PowerOutsideFloatRangeWritesMinusOne) {
    CapturedScene scene;
    orv::AreaLightMaterial material("area");
    material.setPower(std::numeric_limits<float>::infinity());
    material.write(scene.frontEnd);
    // Searches for the one line only, so other changes to the light's output do not disturb this
    // check.
    EXPECT_NE(scene.body().find("\"power\" -1,\n"), std::string::npos);
}

}  // namespace
