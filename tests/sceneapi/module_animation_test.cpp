// The import settings module and the keyed transform animation.
#include <gtest/gtest.h>

#include <string>

#include "CapturedScene.h"
#include "DefaultRTModule.h"
#include "FBXAnimation.h"
#include "PackedBlocks.h"

using testsupport::CapturedScene;

namespace {

// Builds the whole expected block, with only the up vector and the scale left open. Both are
// passed as text, so the tests also pin down how the numbers are formatted. The other lines hold
// the module's defaults.
std::string moduleText(const char* upVector, const char* meterScale) {
    return std::string("load \"orvrtopt.so\" {\n"
                       "\"import_mode\" on,\n"
                       "\"import_merge_groups\" on,\n"
                       "\"import_merge_objects\" on,\n"
                       "\"import_up_vector\" ") +
           upVector +
           ",\n"
           "\"meter_scale\" " +
           meterScale +
           ",\n"
           "\"import_keep_original\" off,\n"
           "\"import_center_geometry\" on,\n"
           "\"import_snap_to_ground\" off,\n"
           "\"import_adjust_camera\" on,\n"
           "\"import_adjust_environment\" on,\n"
           "\"ext\" on,\n"
           "}\n";
}

TEST(DefaultRTModule, DefaultSettingsInOrder) {
    CapturedScene scene;
    orv::DefaultRTModule module;
    scene.frontEnd.add(module);
    EXPECT_EQ(scene.body(), moduleText("0", "1"));
}

// Setters only change values; the place of each line in the block is fixed.
TEST(DefaultRTModule, SettersKeepTheOrder) {
    CapturedScene scene;
    orv::DefaultRTModule module;
    module.setUpVector(2);
    // Must come out as 0.0254, without the extra digits that appear when a float is widened to
    // double and printed in full.
    module.setMeterScale(0.0254f);
    scene.frontEnd.add(module);
    EXPECT_EQ(scene.body(), moduleText("2", "0.0254"));

    // A second scene keeps the two expected texts apart, because body() would otherwise start with
    // the first module.
    CapturedScene other;
    // Each switch set below gets the opposite of its default. Snap to ground, the up vector and
    // the scale are not touched, so their lines must keep the values off, 0 and 1.
    orv::DefaultRTModule flipped;
    flipped.setImportMode(false);
    flipped.setMergeGroups(false);
    flipped.setMergeObjects(false);
    flipped.setKeepOriginal(true);
    flipped.setCenterGeometry(false);
    flipped.setAdjustCamera(false);
    flipped.setAdjustEnvironment(false);
    flipped.setExt(false);
    other.frontEnd.add(flipped);
    EXPECT_EQ(other.body(),
              "load \"orvrtopt.so\" {\n\"import_mode\" off,\n\"import_merge_groups\" off,\n"
              "\"import_merge_objects\" off,\n\"import_up_vector\" 0,\n\"meter_scale\" 1,\n"
              "\"import_keep_original\" on,\n\"import_center_geometry\" off,\n\"import_snap_to_ground\" off,\n"
              "\"import_adjust_camera\" off,\n\"import_adjust_environment\" off,\n\"ext\" off,\n}\n");
}

// Formats sixteen numbers in memory order with up to six significant digits and a space after each
// one, the last included. 1e300 becomes "1e+300".
std::string matrixText(const double* m) {
    std::string s;
    char number[64];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(number, sizeof number, "%g ", m[i]);
        s += number;
    }
    return s;
}

// Key times go out as a packed list of whole numbers, 0 and 33, while start and duration are
// written as plain floats. The matrices follow in the order of the addKey calls, so the first time
// belongs to the first matrix.
TEST(FBXAnimation, WritesKeysWithMillisecondTimes) {
    CapturedScene scene;
    orv::FBXAnimation animation("3ds_animation", 0.0f, 0.066f, true);
    const double a[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // 1e300 does not fit into a float, so this value comes through only if the keys are kept and
    // written as doubles.
    const double b[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5, 2, 1e300, 1};
    animation.addKey(0, a);
    animation.addKey(33, b);
    animation.write(scene.frontEnd);
    // A comma and a line break stand between the matrices, but after the last one only the line
    // break comes before the closing bracket.
    EXPECT_EQ(scene.body(), "animation \"fbx_animation_2\" \"3ds_animation\" {\n"
                            "\"start_time\" 0,\n"
                            "\"duration\" 0.066,\n"
                            "\"timestamps\" " +
                                testsupport::packed(std::vector<uint32_t>{0, 33}) +
                                ",\n"
                                "\"matrices\" [ " +
                                matrixText(a) + ",\n" + matrixText(b) +
                                "\n] ,\n"
                                "\"interpolate\" on,\n"
                                "\"folder\" \"\",\n"
                                "}\n");
}

// An animation without keys is still written as a complete block. The time list is a packed block
// of zero elements, and the matrix list closes on the same line, without the line break that
// follows real matrices.
TEST(FBXAnimation, NoKeysWritesEmptyListsAndNoError) {
    CapturedScene scene;
    orv::FBXAnimation animation("a", 0.0f, 1.0f, false);
    animation.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), "animation \"fbx_animation_2\" \"a\" {\n\"start_time\" 0,\n\"duration\" 1,\n"
                            "\"timestamps\" " +
                                testsupport::packed(std::vector<uint32_t>{}) +
                                ",\n\"matrices\" [ ] ,\n\"interpolate\" off,\n\"folder\" \"\",\n}\n");
}

}  // namespace
