// Curve sets: the "orv_curves" geometry and its optional lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BezierCurves.h"
#include "CapturedScene.h"
#include "Material.h"
#include "PackedBlocks.h"

using testsupport::CapturedScene;
using testsupport::packed;

namespace {

// A set with nothing added still writes its "p" and "nvertices" blocks, packed from empty vectors,
// with radius 1 and "fitToCubic" off. Order, radii, colours and material leave no trace until they
// are given.
TEST(BezierCurves, NewSetWritesEmptyListsAndNoMaterial) {
    CapturedScene scene;
    orv::BezierCurves curves("hair");
    curves.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), "object \"hair\" {\ngeometry \"orv_curves\" {\n\"radius\" 1,\n\"fitToCubic\" off,\n\"p\" " +
                                packed(std::vector<float>{}) + ",\n\"nvertices\" " + packed(std::vector<uint32_t>{}) +
                                ",\n}\n}\n");
}

TEST(BezierCurves, OrderRadiiColoursAndMaterial) {
    CapturedScene scene;
    orv::BezierCurves curves("hair");
    auto material = std::make_shared<orv::Diffuse>("curve");
    material->setColor(0.8f, 0.8f, 0.8f);
    curves.setMaterial(material);
    // Point i lies at x = i, and addCurve(4) lets one curve take all four points.
    for (int i = 0; i < 4; ++i) curves.addPoint(static_cast<float>(i), 0, 0);
    curves.addCurve(4);
    for (int i = 0; i < 4; ++i) curves.addRadius(0.5f);
    // 4 points of 12 bytes, 4 bytes for the one curve count and 4 radii of 4 bytes make 48 + 4 +
    // 16 = 68. The colours come later and are not covered.
    EXPECT_EQ(curves.byteSize(), 68u);
    for (int i = 0; i < 4; ++i) curves.addColor(1, 0, 0);
    // The radius of the set and those of the points do not replace each other: 0.25 goes to
    // "radius", the 0.5 values to "pr".
    curves.setRadius(0.25f);
    curves.setOrder(4);
    curves.write(scene.frontEnd);
    EXPECT_EQ(scene.body(), "object \"hair\" {\ngeometry \"orv_curves\" {\n\"radius\" 0.25,\n\"order\" 4,\n"
                            "\"fitToCubic\" off,\n\"p\" " +
                                packed(std::vector<float>{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}) + ",\n\"nvertices\" " +
                                packed(std::vector<uint32_t>{4}) + ",\n\"pr\" " +
                                packed(std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}, 'f') + ",\n\"pcol\" " +
                                packed(std::vector<float>{1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}) +
                                ",\n}\n"
                                "#define shader 1 orv_diffuse {\n\"diffuse\" 0.8 0.8 0.8,\n}\n"
                                "material \"curve\" {\nsurface 1\nflags 4096\n}\n"
                                "}\n");
}

TEST(BezierCurves, OrderZeroIsLeftOutAndRadiiWithoutColours) {
    CapturedScene scene;
    orv::BezierCurves curves("c");
    // An order of 0 is treated like one never set.
    curves.setOrder(0);
    curves.addPoint(0, 0, 0);
    curves.addCurve(1);
    curves.addRadius(2);
    curves.write(scene.frontEnd);
    const std::string body = scene.body();
    EXPECT_EQ(body.find("\"order\""), std::string::npos);
    // The searched text runs from the counts into "pr", so anything written between them would
    // fail the test.
    EXPECT_NE(body.find("\"nvertices\" " + packed(std::vector<uint32_t>{1}) + ",\n\"pr\" "), std::string::npos);
    EXPECT_EQ(body.find("\"pcol\""), std::string::npos);
}

}  // namespace
