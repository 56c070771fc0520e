// The scene front end: start of the scene, ids, typed setters.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "CapturedScene.h"
#include "PackedBlocks.h"
#include "LightNode.h"

using testsupport::CapturedScene;

namespace {

using testsupport::blockHead;
using testsupport::rawBytes;

// all() includes what attaching the front end writes. The other tests compare body(), which leaves
// that part out.
TEST(FrontEnd, WritesBannerAndVersion) {
    CapturedScene scene;
    EXPECT_EQ(scene.all(), "#print \"Vistrel SceneApi oo 13.1.0.46  (built Fri Aug 18 14:39:53 2023)\"\nversion 9\n\n");
}

// Object ids and shader ids are counted apart: taking object id 1 does not move the first shader
// to 2. Each newObjectId call also writes its "id" line into the scene.
TEST(FrontEnd, IdCountersStartAtOneAndAreIndependent) {
    CapturedScene scene;
    EXPECT_EQ(scene.frontEnd.newObjectId(), 1);
    EXPECT_EQ(scene.frontEnd.beginShader("orv_diffuse"), 1u);
    scene.frontEnd.endShader();
    EXPECT_EQ(scene.frontEnd.newObjectId(), 2);
    EXPECT_EQ(scene.frontEnd.beginShader("orv_plastic"), 2u);
    scene.frontEnd.endShader();
    EXPECT_EQ(scene.body(), "id 1\n#define shader 1 orv_diffuse {\n}\nid 2\n#define shader 2 orv_plastic {\n}\n");
    // A new attach starts both again.
    scene.frontEnd.attach(scene.frontEnd.api());
    // Attaching the same writer again is enough to restart both counters, so ids are unique only
    // within one attach.
    EXPECT_EQ(scene.frontEnd.newObjectId(), 1);
    EXPECT_EQ(scene.frontEnd.beginShader("t"), 1u);
}

TEST(FrontEnd, ScalarSetters) {
    CapturedScene scene;
    auto& fe = scene.frontEnd;
    const float rgb[3] = {1, 0.5f, 0};
    const double xyz[3] = {1, 2, 3};
    // The open object decides the form of the setters below. Here setInt gives a bare "i -3",
    // while outside an object, as in AddWritesTheNode, the name is quoted and a comma follows.
    fe.api()->beginObject("o", true);
    fe.setString("name", std::string("a b"));
    fe.setColor("color", rgb);
    fe.setVector("up", xyz);
    // Doubles go out with sixteen decimals, whereas the float below is written as short as 2.5.
    fe.setDouble("d", 0.25);
    fe.setFloat("f", 2.5f);
    fe.setInt("i", -3);
    fe.setBool("yes", true);
    fe.setBool("no", false);
    fe.setFlags(3);
    fe.api()->endObject();
    EXPECT_EQ(scene.body(),
              "object \"o\" {\nname \"a b\"\ncolor 1 0.5 0\nup 1 2 3\nd 0.2500000000000000\nf 2.5\ni -3\n"
              "yes on\nno off\nflags 3\n}\n");
}

TEST(FrontEnd, DeprecatedTextSetterThrowsAndWritesNothing) {
    CapturedScene scene;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The inner try checks the message and rethrows, so that EXPECT_THROW still sees the exception
    // type. Catching it for good would make the outer check fail.
    EXPECT_THROW(
        try { scene.frontEnd.setString("projection", "perspective"); } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "const char * are deprecated");
            throw;
        },
        std::invalid_argument);
#pragma GCC diagnostic pop
    EXPECT_EQ(scene.body(), "");
}

TEST(FrontEnd, ListSettersPassCountsAndMemory) {
    CapturedScene scene;
    auto& fe = scene.frontEnd;
    // Seven floats hold two whole points, so the seventh is dropped: the block head says 6 and six
    // floats follow. The head counts floats, not points.
    const std::vector<float> seven = {1, 2, 3, 4, 5, 6, 7};
    const std::vector<uint32_t> ints = {1, 2};
    const std::vector<double> doubles = {0.5};
    // An empty list is still written, as a block head with count 0 and no data.
    const std::vector<float> floats = {};
    fe.setFloat3s("p", seven);
    fe.setInts("i", ints);
    fe.setDoubles("d", doubles);
    fe.setFloats("f", floats);
    // Matrices come out as readable numbers, unlike the packed lists before them.
    fe.setMatrices("m", std::vector<double>(16, 0.0));
    const std::vector<float> six(seven.begin(), seven.begin() + 6);
    EXPECT_EQ(scene.body(), "\"p\" [ " + blockHead('c', 6) + rawBytes(six) + "] ,\n" +
                                "\"i\" [ " + blockHead('i', 2) + rawBytes(ints) + "] ,\n" +
                                "\"d\" [ " + blockHead('r', 1) + rawBytes(doubles) + "] ,\n" +
                                "\"f\" [ " + blockHead('f', 0) + "] ,\n" +
                                "\"m\" [ 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 \n] ,\n");
}

// Counts beyond 32 bits are refused whole, before a byte of the list is read: the
// lists here are far shorter than their counts claim.
TEST(FrontEnd, ListsLongerThanA32BitCountAreRefusedWithAnError) {
    CapturedScene scene;
    auto& fe = scene.frontEnd;
    const float floats[3] = {1, 2, 3};
    const uint32_t ints[1] = {7};
    const double doubles[16] = {};
    // 4294967296, whose low 32 bits are all zero. A count cut to 32 bits would become 0 and pass
    // for an empty list.
    const size_t tooMany = size_t{1} << 32;  // one more than a 32-bit count holds
    fe.setFloats("f", floats, tooMany);
    // Cut to 32 bits this count would be 5, a plausible length that would read beyond the single
    // element of ints.
    fe.setInts("i", ints, tooMany + 5);
    fe.setDoubles("d", doubles, tooMany);
    fe.setMatrices("m", doubles, tooMany);
    // Counted in floats this is 12884901888, but the limit and the message use whole points:
    // divided by three it is again 4294967296, hence the same n in the expected text.
    fe.setFloat3s("p", floats, 3 * tooMany);
    // A list that fits goes out after them as ever.
    fe.setFloat3s("q", floats, 3);
    const std::string n = std::to_string(tooMany);
    auto refused = [](const std::string& name, const std::string& count) {
        return "#error \"List " + name + " not written: " + count + " elements exceed a 32-bit count\"\n";
    };
    EXPECT_EQ(scene.body(), refused("f", n) + refused("i", std::to_string(tooMany + 5)) + refused("d", n) +
                                refused("m", n) + refused("p", n) + "\"q\" [ " + blockHead('c', 3) +
                                rawBytes(std::vector<float>(floats, floats + 3)) + "] ,\n");
}

TEST(FrontEnd, GroupsTransformsAndProgress) {
    CapturedScene scene;
    auto& fe = scene.frontEnd;
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    fe.beginGroup("object");
    fe.transform(m);
    // The extra argument turns the line into "set transform"; the matrix itself is written the
    // same way.
    fe.transform(m, true);
    fe.endGroup();
    fe.progress("p", 1.0f);
    // error puts an #error line into the scene and returns; it does not throw, so the caller
    // carries on.
    fe.error("No triangles defined");
    EXPECT_EQ(scene.body(),
              "\ngroup \"object\" {\ntransform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"
              "set transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n}\n"
              "progress \"p\" 1.000\n\n#error \"No triangles defined\"\n");
}

TEST(FrontEnd, AddWritesTheNode) {
    // Only write produces text, so the single expected line shows that add called it exactly once.
    struct Node : orv::LightNode {
        void write(orv::orvSceneapi_oo& fe) override { fe.setInt("written", 1); }
        void define(orv::orvSceneapi_oo&) override {}
        bool isDefined() const override { return false; }
    } node;
    CapturedScene scene;
    scene.frontEnd.add(node);
    EXPECT_EQ(scene.body(), "\"written\" 1,\n");
}

// A factory may have no writer at all. The front end must then keep a null api and not ask for the
// header, since there is nowhere to write it. The flag records such a call.
TEST(FrontEnd, FactoryWithoutWriterWritesNothing) {
    struct NoOutput : orv::LightFactory {
        orvScene_api* open() override { return nullptr; }
        void writeHeader(orv::orvSceneapi_oo&) override { headerWritten = true; }
        void close() override {}
        bool headerWritten = false;
    } factory;
    orv::orvSceneapi_oo fe(&factory);
    EXPECT_EQ(fe.api(), nullptr);
    EXPECT_FALSE(factory.headerWritten);
}

}  // namespace
