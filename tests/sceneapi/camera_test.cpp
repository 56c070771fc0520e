// Cameras and viewsets: environment shader, camera block, clipping, transform or animation.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CapturedScene.h"
#include "FBXAnimation.h"
#include "LightCamera.h"

using testsupport::CapturedScene;

namespace {

// The number is 1 because this is the first shader in a new scene. The camera block refers to it
// as its reflection map.
const std::string kEnvironment1 =
    "#define shader 1 orv_envmap {\n\"texture\" \"startup.hdr\",\n\"format\" 3,\n\"radius\" 25,\n}\n";

// Left without its closing brace so that a test can append the optional lines, such as clipping,
// before adding "}".
const std::string kCameraStart =
    "\ncamera \"cam\" {\n"
    "projection \"perspective\"\n"
    "fov 60\n"
    "reflection map 1\n"
    "position 0 0 0\n"
    "direction 0 0 -1\n"
    "up 0 1 0\n";

TEST(LightCamera, DefaultCameraIsWrittenWhole) {
    CapturedScene scene;
    orv::LightCamera camera("cam");
    camera.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), kEnvironment1 + kCameraStart + "}\n");
}

struct ClippingCase {
    float nearDistance, farDistance;
    bool written;
};

class CameraClipping : public ::testing::TestWithParam<ClippingCase> {};

// Both distances must be positive and the far one greater than the near one. So 0 to 1000, 5 to 5
// and 10 to 1 drop the clipping line, and the rest of the block stays as it is.
TEST_P(CameraClipping, OnlyAProperRangeIsWritten) {
    CapturedScene scene;
    orv::LightCamera camera("cam");
    camera.setClipping(GetParam().nearDistance, GetParam().farDistance);
    camera.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), kEnvironment1 + kCameraStart + (GetParam().written ? "clipping 1 1000\n" : "") + "}\n");
}

INSTANTIATE_TEST_SUITE_P(Ranges, CameraClipping,
                         ::testing::Values(ClippingCase{1, 1000, true}, ClippingCase{0, 1000, false},
                                           ClippingCase{5, 5, false}, ClippingCase{10, 1, false},
                                           ClippingCase{-1, -1, false}));

TEST(LightCamera, SettersAndStaticTransformAfterClipping) {
    CapturedScene scene;
    orv::LightCamera camera("cam");
    camera.setPosition(1, 2, 3);
    camera.setDirection(0, -1, 0);
    camera.setUp(0, 0, 1);
    camera.setFov(45.5f);
    camera.setClipping(1, 1000);
    // The translation 10 20 30 stands in the last row. The sixteen values are written in the order
    // of the array, with no transposition.
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    camera.setTransform(m);
    camera.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), kEnvironment1 +
                                "\ncamera \"cam\" {\n"
                                "projection \"perspective\"\n"
                                "fov 45.5\n"
                                "reflection map 1\n"
                                "position 1 2 3\n"
                                "direction 0 -1 0\n"
                                "up 0 0 1\n"
                                "clipping 1 1000\n"
                                "transform 1 0 0 0 0 1 0 0 0 0 1 0 10 20 30 1\n"
                                "}\n");
}

// The setter called last decides the projection: the window removes the fov line, and a later
// setFov brings back perspective and removes the window.
TEST(LightCamera, OrthographicWindowReplacesTheFieldOfViewUntilItIsSetAgain) {
    orv::LightCamera camera("Ortho");
    const float window[4] = {-2.5f, 2.5f, -1.5f, 1.5f};
    camera.setOrthographic(window);
    // Uses a new scene for each call, so the text holds a single write and a search for an absent
    // word cannot hit an earlier one.
    auto written = [&camera] {
        CapturedScene scene;
        camera.write(scene.frontEnd);
        return scene.body();
    };
    std::string text = written();
    EXPECT_NE(text.find("camera \"Ortho\" {\nprojection \"orthographic\"\nwindow -2.5 2.5 -1.5 1.5\nreflection map "),
                        std::string::npos)
            << text;
    EXPECT_EQ(text.find("fov"), std::string::npos);
    camera.setFov(30.0f);
    text = written();
    EXPECT_NE(text.find("projection \"perspective\"\nfov 30\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("window"), std::string::npos);
}

TEST(LightCamera, AnimationReplacesTransformAndOnlyTheLastIsKept) {
    CapturedScene scene;
    orv::LightCamera camera("cam");
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    camera.setTransform(m);
    camera.setAnimation(std::make_shared<orv::FBXAnimation>("first", 0.0f, 1.0f, true));
    // Replaces the animation set just before it. Neither that one nor the transform may then show
    // up in the output.
    auto animation = std::make_shared<orv::FBXAnimation>("3ds_animation", 0.0f, 0.066f, true);
    animation->addKey(0, m);
    camera.setAnimation(animation);
    camera.write(scene.frontEnd);
    const std::string body = scene.body();
    EXPECT_EQ(body.find("transform "), std::string::npos);
    EXPECT_EQ(body.find("\"first\""), std::string::npos);
    const size_t up = body.find("up 0 1 0\n");
    // Has to stop the test here: npos + 9 would wrap around to 8, and the comparison below would
    // look at an unrelated place.
    ASSERT_NE(up, std::string::npos);
    const std::string animationStart = "animation \"fbx_animation_2\" \"3ds_animation\" {\n";
    // "up 0 1 0" and its newline are nine characters, so the animation has to begin right behind
    // the up line, inside the camera block.
    EXPECT_EQ(body.substr(up + 9, animationStart.size()), animationStart);
    // The first brace closes the animation and the second the camera, so nothing may follow the
    // animation within the block.
    EXPECT_EQ(body.substr(body.size() - 4), "}\n}\n");
}

// Null takes the animation away, and with it the reason to leave the transform out.
TEST(LightCamera, NullAnimationMeansNoneAndTheTransformIsWritten) {
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    // Covers null both where no animation was set and where one has to be taken away. The two must
    // give the same output.
    for (bool animatedFirst : {false, true}) {
        SCOPED_TRACE(animatedFirst);
        CapturedScene scene;
        orv::LightCamera camera("cam");
        camera.setTransform(m);
        if (animatedFirst) camera.setAnimation(std::make_shared<orv::FBXAnimation>("gone", 0.0f, 1.0f, true));
        camera.setAnimation(nullptr);
        camera.write(scene.frontEnd);
        const std::string body = scene.body();
        EXPECT_EQ(body.find("animation"), std::string::npos);
        EXPECT_NE(body.find("up 0 1 0\ntransform 1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1\n}\n"), std::string::npos) << body;
    }
}

// The camera keeps no shader number between writes. The second write defines shader 2, and its
// reflection map must follow to 2 instead of still naming the first.
TEST(LightCamera, EachWriteWritesANewEnvironmentShader) {
    CapturedScene scene;
    orv::LightCamera camera("cam");
    camera.write(scene.frontEnd);
    camera.write(scene.frontEnd);
    const std::string body = scene.body();
    EXPECT_NE(body.find("#define shader 2 orv_envmap {\n"), std::string::npos);
    EXPECT_NE(body.find("reflection map 2\n"), std::string::npos);
}

// Numbers the value codes cannot carry follow their written rules.
TEST(LightCamera, NaNFieldOfViewAndClippingFollowTheValueRules) {
    CapturedScene scene;
    orv::LightCamera camera("cam");
    camera.setFov(std::nanf(""));
    camera.setClipping(std::nanf(""), 1000);
    camera.write(scene.frontEnd);
    EXPECT_NE(scene.body().find("fov -1\n"), std::string::npos);
    EXPECT_EQ(scene.body().find("clipping"), std::string::npos);
}

// The radius arrives unsigned, and 4000000000 does not fit a signed 32-bit integer. It must end at
// 2147483647 and not turn negative.
TEST(LightViewset, RadiusBeyondTheIntegerRangeIsCapped) {
    CapturedScene scene;
    orv::LightViewset viewset("cam", "sky.hdr", 4000000000u);
    viewset.write(scene.frontEnd);
    EXPECT_NE(scene.body().find("\"radius\" 2147483647,\n"), std::string::npos);
}

TEST(LightViewset, EnvironmentWithTextureRadiusAndFlags) {
    CapturedScene scene;
    // Takes shader number 1, so the viewset has to use 2 both in its definition and in the
    // camera's reflection map.
    scene.frontEnd.beginShader("earlier");
    scene.frontEnd.endShader();
    // Remembers where the earlier shader's text ends, so that the comparison covers only what the
    // viewset writes.
    const size_t start = scene.body().size();
    orv::LightViewset viewset("cam", "sky.hdr", 400);
    viewset.write(scene.frontEnd);
    // The flags line comes after the brace that closes the shader and before the camera block, and
    // the exact comparison fixes that position. The camera lines carry the same defaults as those
    // of a plain LightCamera.
    EXPECT_EQ(scene.body().substr(start),
              "#define shader 2 orv_envmap {\n"
              "\"texture\" \"sky.hdr\",\n"
              "\"ground_size\" 50.0000000000000000,\n"
              "\"direct_visibility\" on,\n"
              "\"faded_color\" 0.1 0.1 0.1,\n"
              "\"background_mode\" 1,\n"
              "\"radius\" 400,\n"
              "}\n"
              "\"flags\" 16,\n"
              "\ncamera \"cam\" {\n"
              "projection \"perspective\"\n"
              "fov 60\n"
              "reflection map 2\n"
              "position 0 0 0\n"
              "direction 0 0 -1\n"
              "up 0 1 0\n"
              "}\n");
}

}  // namespace
