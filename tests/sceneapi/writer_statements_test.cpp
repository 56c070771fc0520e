// The text of the writer's statements and the state they carry between calls.
#include <gtest/gtest.h>

#include <string>

#include "CapturedScene.h"

using testsupport::CapturedWriter;

namespace {

TEST(WriterStatements, Blocks) {
    CapturedWriter w;
    auto& s = *w.writer;
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const double one = 1, two = 2, three = 3;
    s.beginGroup("object", true);
    // The second argument chooses between a plain block and a "#define" one; for groups and
    // materials the defined form also starts with an empty line.
    s.beginGroup("def", false);
    s.endGroup();
    s.beginObject("mesh", true);
    // Geometry nests in the object, and each end closes only the innermost block, so the ends must
    // come in reverse order.
    s.beginGeometry("triangles");
    s.endGeometry();
    s.endObject();
    s.beginObject("proto", false);
    s.endObject();
    s.beginAnimation("transform", "a");
    s.endAnimation();
    s.beginLoad("module");
    s.endLoad();
    s.beginOutput("a", "b", "c");
    s.endOutput();
    s.beginLight("l");
    s.endLight();
    s.beginAccel("x");
    s.endAccel();
    s.transform(m);
    s.setTransform(m);
    s.scale(&one, &two, &three);
    s.rotate(&one, &two, &three);
    s.translate(&one, &two, &three);
    s.beginMatrixDefinition("m");
    s.endMatrixDefinition();
    s.beginMaterial("mat", true);
    s.endMaterial();
    s.beginMaterial("shared", false);
    s.endMaterial();
    // Using a material writes one line without braces, so no end call belongs to it.
    s.useMaterial("shared");
    s.attribute("process identifier", "3ds Max");
    s.id(1);
    s.flags(4);
    s.version(9);
    // The largest unsigned value is not printed as such but comes out as version 20, while 9 above
    // is written as given.
    s.version(0xFFFFFFFFu);
    // Progress has three fixed decimals, so 0.5 reads 0.500.
    s.progress("half", 0.5f);
    EXPECT_TRUE(s.render());
    // The outer group has been open since the first call, so its brace must be the last thing in
    // the text.
    s.endGroup();
    EXPECT_EQ(w.text(),
              "\ngroup \"object\" {\n"
              "\n#define group \"def\" {\n}\n"
              "object \"mesh\" {\ngeometry \"triangles\" {\n}\n}\n"
              "#define object \"proto\" {\n}\n"
              "animation \"transform\" \"a\" {\n}\n"
              "load \"module\" {\n}\n"
              "output \"a\" \"b\" \"c\" {\n}\n"
              "\nlight \"l\" {\n}\n"
              "\naccel \"x\" {\n}\n"
              "transform 1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1\n"
              "set transform 1 0 0 0 0 1 0 0 0 0 1 0 5 6 7 1\n"
              "scale 1 2 3\nrotate 1 2 3\ntranslate 1 2 3\n"
              "#define matrix \"m\" {\n}\n"
              "material \"mat\" {\n}\n"
              "\n#define material \"shared\" {\n}\n"
              "material \"shared\"\n"
              "attribute \"process identifier\" \"3ds Max\"\n"
              "id 1\nflags 4\nversion 9\n\nversion 20\n\n"
              "progress \"half\" 0.500\n\n"
              "\nrender\n"
              "}\n");
}

TEST(WriterStatements, ResultsOfTheFixedEntries) {
    CapturedWriter w;
    auto& s = *w.writer;
    // These entries return fixed results and write nothing, so the only text comes from
    // endAnimation below, which writes its brace even though no animation is open.
    EXPECT_FALSE(s.connect("localhost", 1, 4));
    EXPECT_FALSE(s.disconnect());
    EXPECT_FALSE(s.reserved4());
    EXPECT_EQ(s.reserved51(), 10);
    EXPECT_EQ(s.reserved52(), 10);
    EXPECT_EQ(s.reserved53(), 0);
    EXPECT_FALSE(s.reserved64());
    EXPECT_FALSE(s.endAnimation());
    s.reserved1();
    s.reserved58();
    EXPECT_EQ(w.text(), "}\n");  // only the unmatched end wrote something
}

TEST(WriterStatements, ParameterFormDependsOnContext) {
    const float fov = 60;
    const uint32_t on = 1;
    CapturedWriter w;
    auto& s = *w.writer;
    // In the parameter-list form the name is quoted and a comma ends the line. Directly inside a
    // camera or an object the name is bare and there is no comma.
    s.setParameter("fov", 3, &fov);  // outside every block: parameter list
    EXPECT_TRUE(s.beginCamera(nullptr));
    s.setParameter("fov", 3, &fov);
    s.endCamera();
    s.beginObject("o", true);
    s.setParameter("visible", 7, &on);
    s.beginGeometry("triangles");
    // Geometry switches back to the list form although it sits inside an object, so the form
    // follows the innermost block and has to be restored when that block ends.
    s.setParameter("fov", 3, &fov);
    s.endGeometry();
    s.setParameter("after", 7, &on);  // the object's context is back
    s.endObject();
    EXPECT_EQ(w.text(),
              "\"fov\" 60,\n"
              "\ncamera {\nfov 60\n}\n"
              "object \"o\" {\nvisible on\ngeometry \"triangles\" {\n\"fov\" 60,\n}\nafter on\n}\n");
}

TEST(WriterStatements, TopLevelBlocksOpenOnlyAtTopLevel) {
    CapturedWriter w;
    auto& s = *w.writer;
    s.beginObject("o", true);
    // While the object is open, each of these is refused and leaves no text behind; a false result
    // means the caller has no block to fill or end.
    EXPECT_FALSE(s.beginCamera("c"));
    EXPECT_FALSE(s.beginOptions());
    EXPECT_FALSE(s.beginImage());
    EXPECT_FALSE(s.modifyCamera("c"));
    s.endObject();
    EXPECT_TRUE(s.beginCamera("c"));
    // The camera is still open here, so the refusal applies between top-level blocks too, not only
    // inside objects.
    EXPECT_FALSE(s.beginOptions());
    s.endImage();  // another kind: writes nothing, still resets the mark
    EXPECT_TRUE(s.beginOptions());
    s.endOptions();
    EXPECT_TRUE(s.beginImage());
    s.endImage();
    EXPECT_TRUE(s.modifyCamera("c"));
    s.endCamera();
    // The first camera never gets its closing brace, because it was ended by the wrong call. The
    // modified camera has the usual body after its "#modify" line and is closed by endCamera.
    EXPECT_EQ(w.text(),
              "object \"o\" {\n}\n"
              "\ncamera \"c\" {\n"
              "\noptions {\n}\n"
              "\nimage {\n}\n"
              "#modify \ncamera \"c\" {\n}\n");
}

TEST(WriterStatements, ShaderChannelsAndLinks) {
    CapturedWriter w;
    auto& s = *w.writer;
    s.useShaderId(0, 7);
    s.useShaderId(3, 2);
    // Channel 9 has no keyword, so the writer notes its assumption in a comment line and falls
    // back to the surface channel. Channels 0 and 3 write their own keywords.
    s.useShaderId(9, 7);
    s.linkParameter("color", 4);
    // A null record writes nothing at all, not even the channel keyword or the parameter name.
    s.useShaderText(1, nullptr);
    s.linkParameterText("x", nullptr);
    EXPECT_EQ(w.text(), "surface 7\nreflection map 2\n// assuming surface shader\nsurface 7\n\"color\" ! 4,\n");
}

TEST(WriterStatements, ShaderNodeAndNamedDefinition) {
    CapturedWriter w;
    auto& s = *w.writer;
    // A node is identified by its number and has an unquoted type, while the named definition
    // below quotes both name and type. Both go straight to the file, and parameters inside use the
    // list form.
    EXPECT_TRUE(s.beginShaderNode("orv_diffuse", 3));
    const float c[3] = {1, 0, 0};
    s.setParameter("color", 1, c);
    s.endShader();
    s.beginShaderDefinition("shared", "orv_plastic");
    s.endShader();
    EXPECT_EQ(w.text(),
              "#define shader 3 orv_diffuse {\n\"color\" 1 0 0,\n}\n"
              "#define shader \"shared\" \"orv_plastic\" {\n}\n");
}

TEST(WriterStatements, MessagesAreWrittenByteForByte) {
    CapturedWriter w;
    // The message must not serve as a format itself: "%d" has to reach the file unchanged.
    w.writer->printMessage("100%d done");
    w.writer->error("No triangles defined");
    // This call does take a format, so text with a percent sign is passed as an argument.
    w.writer->print("%s", "50% off\n");
    EXPECT_EQ(w.text(), "#print \"100%d done\"\n#error \"No triangles defined\"\n50% off\n");
}

TEST(WriterCapture, AnonymousShaderIsPlacedWhereTheCallerWants) {
    CapturedWriter w;
    auto& s = *w.writer;
    // There is no record before the first capture.
    EXPECT_EQ(s.currentBuffer(), nullptr);
    s.beginMaterial("m", true);
    s.beginShaderDefinition(nullptr, "orv_ies_light");
    s.setParameter("file", 10, "a.ies");
    s.endShader();
    // Ending the shader leaves its record current, which is how the caller gets hold of it.
    TextRecord* record = s.currentBuffer();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->tag, "ERROR");
    EXPECT_EQ(record->hasBinary, 0);
    // Placing the record writes the channel keyword, the captured text and a line break into the
    // material, which is still open.
    s.useShaderText(0, record);
    s.endMaterial();
    EXPECT_EQ(w.text(), "material \"m\" {\nsurface \"orv_ies_light\" {\n\"file\" \"a.ies\",\n}\n}\n");
    // The record outlives its shader.
    EXPECT_STREQ(record->data, "\"orv_ies_light\" {\n\"file\" \"a.ies\",\n}");
}

TEST(WriterCapture, BinaryContentIsCopiedWithItsLength) {
    CapturedWriter w;
    auto& s = *w.writer;
    s.beginShaderDefinition(nullptr, "t");
    const int32_t ints[2] = {0, 1};  // zero bytes inside the packed block
    const ArrayValue a{ints, 2};
    s.setParameter("i", 0x8006, &a);
    s.endShader();
    TextRecord* record = s.currentBuffer();
    EXPECT_NE(record->hasBinary, 0);
    s.useShaderText(0, record);
    // Both lengths are given explicitly, since a string built from the pointer alone would stop at
    // the first zero byte. The second piece is the integers 0 and 1 in little-endian order.
    const std::string block = std::string("\x01\x02\x03i\x02\0\0\0", 8) + std::string("\0\0\0\0\x01\0\0\0", 8);
    const std::string captured = "\"t\" {\n\"i\" [ " + block + "] ,\n}";
    // For the same reason the record is compared by its length and not as a C string.
    EXPECT_EQ(std::string(record->data, record->length), captured);
    EXPECT_EQ(w.text(), "surface " + captured + "\n");
}

TEST(WriterCapture, TextRecordValueAndNestedCaptures) {
    CapturedWriter w;
    auto& s = *w.writer;
    // Outer capture with an inner one, kept apart by push and pop.
    s.beginShaderDefinition(nullptr, "outer");
    // Saves the outer record so that the inner shader can have its own. The inner pointer must be
    // fetched before the pop, which makes the outer record current again.
    s.pushBuffer();
    s.beginShaderDefinition(nullptr, "inner");
    s.endShader();
    TextRecord* inner = s.currentBuffer();
    s.popBuffer();
    // This code expects the address of a record pointer and writes the record's text as the
    // parameter's value.
    s.setParameter("child", 0x10000, &inner);
    s.endShader();
    TextRecord* outer = s.currentBuffer();
    EXPECT_STREQ(inner->data, "\"inner\" {\n}");
    EXPECT_STREQ(outer->data, "\"outer\" {\n\"child\" \"inner\" {\n},\n}");
    EXPECT_EQ(w.text(), "");  // nothing reached the file

    // Without push and pop the outer text goes on into the inner record.
    s.beginShaderDefinition(nullptr, "a");
    s.beginShaderDefinition(nullptr, "b");
    s.endShader();
    TextRecord* b = s.currentBuffer();
    // Ending "b" does not bring back the record of "a", so this line and the next closing brace
    // are added to b. No line break follows a captured shader's brace, hence "}flags 1".
    s.flags(1);
    s.endShader();
    EXPECT_EQ(s.currentBuffer(), b);
    EXPECT_STREQ(b->data, "\"b\" {\n}flags 1\n}");
}

// Without push and pop the outer shader's text goes into the inner record; placing that
// record there then copies a record into itself, which must not read freed memory.
TEST(WriterCapture, RecordPlacedIntoItselfIsCopiedWhole) {
    CapturedWriter w;
    auto& s = *w.writer;
    s.beginShaderDefinition(nullptr, "outer");
    s.beginShaderDefinition(nullptr, "in\"ner");  // a hex name: the record holds raw bytes
    s.endShader();
    TextRecord* inner = s.currentBuffer();
    ASSERT_NE(inner->hasBinary, 0);
    // Fill the record so that the copy of itself makes it grow.
    while (2 * (inner->length + 8) + 1 < inner->capacity) s.flags(1);
    // The copy is taken now because the calls below append to this record and may move its data.
    // The loop has stopped where eight bytes for "surface ", a doubling and one more byte no
    // longer fit under the capacity.
    const std::string before(inner->data, inner->length);
    // The keyword is appended before the copy starts, so the copy contains it as well; the line
    // break follows last.
    s.useShaderText(0, inner);
    s.setParameter("child", 0x10000, &inner);
    s.endShader();
    // Each copy is the record as it stands at that moment, its own keyword included.
    const std::string placed = before + "surface " + before + "surface \n";
    const std::string named = placed + "\"child\" ";
    // The second call appends the name and then copies everything up to and including it, which
    // gives the named part twice. The comma, line break and closing brace come after both.
    EXPECT_EQ(std::string(inner->data, inner->length), named + named + ",\n}");
}

TEST(WriterCapture, NamedDefinitionAndTopLevelBlocksEscapeACapture) {
    CapturedWriter w;
    auto& s = *w.writer;
    s.beginShaderDefinition(nullptr, "anon");
    // A named definition goes to the file even while an anonymous capture is open. The first end
    // closes it there, and the second closes the capture in its record.
    s.beginShaderDefinition("named", "t");
    s.endShader();
    s.endShader();
    EXPECT_EQ(w.text(), "#define shader \"named\" \"t\" {\n}\n");
    EXPECT_STREQ(s.currentBuffer()->data, "\"anon\" {\n}");
}

TEST(WriterRobustness, UnmatchedEndsNeitherWrapNorReadUnwritten) {
    CapturedWriter w;
    auto& s = *w.writer;
    s.setOptions(2);  // indentation on, so a wrapped level would show
    // Each end is called without a matching begin, several times over, so a counter that dropped
    // by one per call would be well below zero by the end.
    for (int i = 0; i < 3; ++i) {
        s.endGroup();
        s.endShader();
        s.endArray();
        s.endObject();
        s.popBuffer();
    }
    EXPECT_EQ(s.currentBuffer(), nullptr);
    s.beginGroup("g", true);
    s.flags(1);
    s.endGroup();
    const std::string text = w.text();
    // The unmatched ends may write text of their own, so only the tail is compared; the expected
    // block is exactly 24 characters long. One space before flags shows that the level is one, not
    // a leftover value.
    EXPECT_EQ(text.substr(text.size() - 24), "\ngroup \"g\" {\n flags 1\n}\n");
}

TEST(WriterRobustness, DeepNestingGrowsTheStacks) {
    CapturedWriter w;
    auto& s = *w.writer;
    // The depths are meant to exceed any small initial stack size, first with nested captures and
    // then with plain blocks.
    for (int i = 0; i < 200; ++i) s.beginShaderDefinition(nullptr, "t");
    for (int i = 0; i < 200; ++i) s.endShader();
    for (int i = 0; i < 100; ++i) s.beginGroup("g", true);
    for (int i = 0; i < 100; ++i) s.endGroup();
    const float f = 1;
    s.setParameter("f", 3, &f);  // back to the parameter-list context of the start
    // The parameter reaches the file, so no capture is still active, and its quoted form shows
    // that the context has returned to the start as well.
    EXPECT_TRUE(w.text().ends_with("}\n\"f\" 1,\n"));
}

}  // namespace
