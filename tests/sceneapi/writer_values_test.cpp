// The text writer's forms of names, values, arrays and packed blocks, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "CapturedScene.h"
#include "PackedBlocks.h"

using testsupport::blockHead;
using testsupport::CapturedWriter;

namespace {

// Gives the bytes as they lie in memory, in the host's byte order, which is what a packed block
// holds. It suits only plain number types without padding.
template <typename T>
std::string raw(const T* values, size_t n) {
    return std::string(reinterpret_cast<const char*>(values), n * sizeof(T));
}

// What one setParameter in parameter-list context (outside every block) writes.
std::string parameter(uint32_t type, const void* value, bool binaryArrays = true) {
    // A new writer for each call means that no context or earlier text carries over, so two
    // results can be compared directly.
    CapturedWriter w(binaryArrays);
    w.writer->setParameter("p", type, value);
    return w.text();
}

TEST(WriterNames, QuotedOrHex) {
    // A double quote, a line break, a carriage return or a byte from 0x80 up turns the whole name
    // into hex, not just that character: a"b is the bytes 61 22 62 and reads xX612262. A percent
    // sign does not.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {"a\"b", "xX612262"},
        {"caf\xe9", "xX636166e9"},
        {"a\x80", "xX6180"},
        {"line\nfeed", "xX6c696e650a66656564"},
        {"cr\r", "xX63720d"},
        {"100%d", "\"100%d\""},
    };
    for (const Case& c : cases) {
        CapturedWriter w;
        w.writer->writeName(c.name);
        EXPECT_EQ(w.text(), c.expected) << c.name;
    }
}

TEST(WriterValues, ScalarCodes) {
    const float color[3] = {1.0f, 0.5f, 0.25f};
    const float four[4] = {1, 2, 3, 4.5f};
    const float half = 1.5f;
    const double d = 0.1;
    const double vec[3] = {1, -2, 3.5};
    const int32_t i = -42;
    const uint32_t off = 0, on = 1, two = 2;
    const float two_f[2] = {0.5f, 2};
    const int32_t i2[2] = {1, 2}, i3[3] = {1, 2, 3}, i4[4] = {1, 2, 3, 4};
    const char* text = "hello";
    // Some codes share a form: 2 with 15, and 6 with 23. Code 10 takes the characters themselves,
    // while 13 takes the address of a pointer to them. Code 7 writes "on" for every nonzero value,
    // as the 2 shows.
    struct Case {
        uint32_t type;
        const void* value;
        const char* expected;
    } cases[] = {
        {1, color, "\"p\" 1 0.5 0.25,\n"},
        {2, four, "\"p\" 1 2 3 4.5,\n"},
        {15, four, "\"p\" 1 2 3 4.5,\n"},
        {3, &half, "\"p\" 1.5,\n"},
        {4, &d, "\"p\" 0.1000000000000000,\n"},
        {5, vec, "\"p\" 1 -2 3.5,\n"},
        {6, &i, "\"p\" -42,\n"},
        {23, &i, "\"p\" -42,\n"},
        {7, &off, "\"p\" off,\n"},
        {7, &on, "\"p\" on,\n"},
        {7, &two, "\"p\" on,\n"},
        {10, text, "\"p\" \"hello\",\n"},
        {13, &text, "\"p\" \"hello\",\n"},
        {14, two_f, "\"p\" 0.5 2,\n"},
        {16, i2, "\"p\" 1 2,\n"},
        {17, i3, "\"p\" 1 2 3,\n"},
        {18, i4, "\"p\" 1 2 3 4,\n"},
        {8, &i, "\"p\" ,\n"},       // unknown code: name and separators alone
        {0x20, &i, "\"p\" ,\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(parameter(c.type, c.value), c.expected) << "code " << c.type;
}

TEST(WriterValues, FloatOutsideTheFloatRangeIsMinusOne) {
    // The largest finite floats count as out of range too, not only the infinities and NaN.
    const float cases[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (float f : cases) EXPECT_EQ(parameter(3, &f), "\"p\" -1,\n") << f;
    // This lies just under the float maximum of about 3.40282e38, so it is still written as a
    // number.
    const float nearMax = 3.4e38f;
    EXPECT_EQ(parameter(3, &nearMax), "\"p\" 3.4e+38,\n");
}

TEST(WriterValues, MatrixNarrowsToFloatWithoutOverflowing) {
    // The 0.1 is narrowed to float on the way, and the six digits of %g hide the difference.
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 2, 3, 1};
    EXPECT_EQ(parameter(9, m), "\"p\" 1 0 0 0 0 1 0 0 0 0 1 0 0.1 2 3 1,\n");
    // A value too large for float becomes an infinity with its sign, not the -1 that a single
    // float gets.
    m[0] = 1e300;
    m[1] = -1e300;
    m[2] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(parameter(9, m), "\"p\" inf -inf nan 0 0 1 0 0 0 0 1 0 0.1 2 3 1,\n");
}

TEST(WriterValues, SameStringThroughBothStringCodes) {
    const char* s = "a\"b";
    // The two codes differ only in one level of indirection, so the same string must give the same
    // text.
    EXPECT_EQ(parameter(10, s), parameter(13, &s));
    EXPECT_EQ(parameter(10, s), "\"p\" xX612262,\n");
}

TEST(WriterArrays, PackedBlocks) {
    const float points[6] = {1, 2, 3, 4, 5, 6};
    const ArrayValue pointArray{points, 2};
    // The head counts numbers, not elements: two points give 6.
    EXPECT_EQ(parameter(0x8001, &pointArray),
              "\"p\" [ " + blockHead('c', 6) + raw(points, 6) + "] ,\n");

    // Packed doubles keep their exact bytes, so -1e300 survives here, while the text form replaces
    // a value beyond the float range by -1.
    const double doubles[2] = {0.5, -1e300};
    const ArrayValue doubleArray{doubles, 2};
    EXPECT_EQ(parameter(0x8004, &doubleArray),
              "\"p\" [ " + blockHead('r', 2) + raw(doubles, 2) + "] ,\n");

    const int32_t ints[3] = {7, -1, 300};
    const ArrayValue intArray{ints, 3};
    EXPECT_EQ(parameter(0x8006, &intArray), "\"p\" [ " + blockHead('i', 3) + raw(ints, 3) + "] ,\n");
    // 0x8017 is the array form of code 23, which is written like code 6 for single values as well.
    EXPECT_EQ(parameter(0x8017, &intArray), parameter(0x8006, &intArray));

    // The NaN's bytes are stored unchanged; the -1 rule applies to text only.
    const float floats[1] = {std::numeric_limits<float>::quiet_NaN()};
    const ArrayValue floatArray{floats, 1};
    EXPECT_EQ(parameter(0x8003, &floatArray), "\"p\" [ " + blockHead('f', 1) + raw(floats, 1) + "] ,\n");

    // A null pointer is accepted when the count is zero, and the head is still written, with a
    // zero count.
    const ArrayValue empty{nullptr, 0};
    EXPECT_EQ(parameter(0x8001, &empty), "\"p\" [ " + blockHead('c', 0) + "] ,\n");
}

TEST(WriterArrays, TextFormBreaksAfterTheNinthElement) {
    // Ten elements are the fewest that put a number on the second line: the break follows index 8,
    // so 1 to 9 share the first line.
    const int32_t ints[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const ArrayValue a{ints, 10};
    EXPECT_EQ(parameter(0x8006, &a, false), "\"p\" [ 1,2,3,4,5,6,7,8,9,\n10 ] ,\n");
}

TEST(WriterArrays, TextForms) {
    const float points[6] = {1, 2, 3, 4, 5, 6};
    const float four[4] = {1, 2, 3, 4};
    const double vec[3] = {1, 2, 3};
    // The second value is beyond the float range and comes out as -1 with the sixteen decimals of
    // the list format.
    const double big[2] = {0.5, 1e39};
    const uint32_t flags[3] = {0, 5, 1};
    const char* strings[2] = {"a", "b\"c"};
    double matrices[32];
    for (int i = 0; i < 32; ++i) matrices[i] = i;
    // The binary flag shows which types are never packed: FLOAT4, vector, flag, string and matrix
    // lists appear as text even when it is true. Flags become 0 or 1, so the 5 reads 1. Both
    // string codes take an array of character pointers here. Empty lists of the unpacked kinds
    // have brackets and no head.
    struct Case {
        uint32_t type;
        ArrayValue value;
        bool binary;
        std::string expected;
    } cases[] = {
        {0x8001, {points, 2}, false, "[ 1 2 3,4 5 6 ] "},
        {0x8002, {four, 1}, true, "[ 1 2 3 4 ] "},
        {0x8004, {big, 2}, false, "[ 0.5000000000000000,-1.0000000000000000 ] "},
        {0x8005, {vec, 1}, true, "[ 1 2 3 ] "},
        {0x8007, {flags, 3}, true, "[ 0,1,1 ] "},
        {0x800A, {strings, 2}, true, "[ \"a\",\nxX622263 \n] "},
        {0x800D, {strings, 2}, true, "[ \"a\",\nxX622263 \n] "},
        {0x8009, {matrices, 2}, true,
         "[ 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 ,\n16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 \n] "},
        {0x8009, {nullptr, 0}, true, "[ ] "},
        {0x8007, {nullptr, 0}, true, "[ ] "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parameter(c.type, &c.value, c.binary), "\"p\" " + c.expected + ",\n") << std::hex << c.type;
}

TEST(WriterArrays, UnknownArrayCodesWriteNothing) {
    const int32_t ints[2] = {1, 2};
    const ArrayValue a{ints, 2};
    // The name and the separators remain, but there are no brackets, so the value's place is
    // simply empty.
    for (uint32_t code : {0x8000u, 0x8008u, 0x800Bu, 0x800Eu, 0x8016u, 0x8018u, 0xFFFFu})
        EXPECT_EQ(parameter(code, &a), "\"p\" ,\n") << std::hex << code;
}

TEST(WriterArrays, ElementWisePackedAndEmpty) {
    {
        CapturedWriter w;
        w.writer->beginArray("ids");
        const int32_t a = 3, b = 4;
        // The elements arrive one at a time, yet the block has a single head with the count 2
        // before the data, so that count is settled only once the last element is in.
        w.writer->arrayElement(6, &a);
        w.writer->arrayElement(6, &b);
        w.writer->endArray();
        const int32_t both[2] = {3, 4};
        EXPECT_EQ(w.text(), "\"ids\" [\n" + blockHead('i', 2) + raw(both, 2) + " ],\n");
    }
    {
        CapturedWriter w;
        w.writer->beginArray("none");
        w.writer->endArray();
        // With no element there is no type to put in a head, so only the brackets are written,
        // unlike the empty packed list passed to setParameter.
        EXPECT_EQ(w.text(), "\"none\" [\n ],\n");
    }
}

TEST(WriterArrays, ElementWiseTextSeparators) {
    CapturedWriter w(false);
    w.writer->beginArray("v");
    // Lines hold six numbers: the break comes after the sixth integer, or after the second color
    // of three floats each. Eight integers therefore split into six and two, and three colors into
    // two and one.
    for (int32_t i = 0; i < 8; ++i) w.writer->arrayElement(6, &i);
    w.writer->endArray();
    w.writer->beginArray("c");
    const float color[3] = {1, 0, 0};
    for (int i = 0; i < 3; ++i) w.writer->arrayElement(1, color);
    w.writer->endArray();
    EXPECT_EQ(w.text(),
              "\"v\" [\n0, 1, 2, 3, 4, 5,\n6, 7 ],\n"
              "\"c\" [\n1 0 0, 1 0 0,\n1 0 0 ],\n");
}

TEST(WriterBlobs, HexWithPrefix) {
    CapturedWriter w;
    // The zero byte checks that the length decides where the data ends and that every byte takes
    // two digits.
    const unsigned char data[3] = {0x00, 0xab, 0x10};
    w.writer->icon(data, 3);
    // A length of zero leaves the prefix alone after the key.
    w.writer->blobEntry("key", data, 0);
    EXPECT_EQ(w.text(), "icon bX00ab10\nkey bX\n");
}

TEST(WriterOutput, IndentedWriteIsCutRawWriteIsWhole) {
    // A hundred characters more than the format buffer holds, so the indented write has to cut the
    // text and the raw one must find room elsewhere.
    const std::string longText(orvScene_api_file::kFormatBufferSize + 100, 'x');
    {
        CapturedWriter w;
        w.writer->printIndented("%s", longText.c_str());
        // No block is open, so no indentation takes up space, and the text ends two characters
        // short of the buffer size.
        EXPECT_EQ(w.text().size(), orvScene_api_file::kFormatBufferSize - 2);
    }
    {
        CapturedWriter w;
        w.writer->printRaw("%s", longText.c_str());
        EXPECT_EQ(w.text(), longText);
    }
}

TEST(WriterOutput, IndentationOnlyAfterOptionsClearTheNoIndentBit) {
    CapturedWriter w;
    w.writer->beginGroup("g", true);
    w.writer->flags(1);
    // The change takes effect at once in the group that is already open: the first flags line has
    // no space, the second has one.
    w.writer->setOptions(2);  // packed arrays, indentation on
    w.writer->flags(2);
    // Each line within a single print call gets its own indentation, not only the first.
    w.writer->print("a\nb\n");
    w.writer->endGroup();
    EXPECT_EQ(w.text(), "\ngroup \"g\" {\nflags 1\n flags 2\n a\n b\n}\n");
}

TEST(WriterOutput, NumbersUseTheCLocaleAndTheLocaleComesBack) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string behind the
    // returned pointer.
    const std::string saved = before ? before : "C";
    // A locale with a decimal comma, where one is installed.
    const char* comma = nullptr;
    // Stops at the first locale that is installed. If none is, the current one stays in force, and
    // the checks below still hold but prove less.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if ((comma = std::setlocale(LC_NUMERIC, name))) break;
    const std::string active = std::setlocale(LC_NUMERIC, nullptr);
    {
        CapturedWriter w;
        const double d = 1.5;
        w.writer->setParameter("d", 4, &d);
        EXPECT_EQ(w.text(), "\"d\" 1.5000000000000000,\n");
        // The writer has to be alive for this check: it holds the C locale until the end of this
        // scope, and the line after the scope checks that the former locale is back.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    }
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), active);
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(WriterOutput, WithoutAFileEveryCallIsAccepted) {
    // With a null file the calls still report success, so callers need no special case.
    orvScene_api_file w(nullptr, true);
    EXPECT_TRUE(w.beginGroup("g", true));
    const float f = 1;
    EXPECT_TRUE(w.setParameter("f", 3, &f));
    EXPECT_TRUE(w.beginShaderDefinition(nullptr, "orv_diffuse"));
    w.endShader();
    w.endGroup();
}

TEST(WriterOutput, WithoutAFileCaptureRecordsStayUntouched) {
    orvScene_api_file w(nullptr, true);
    w.beginShaderDefinition(nullptr, "orv_diffuse");
    const float f = 1;
    w.setParameter("f", 3, &f);
    w.endShader();
    // The capture still provides a record, but the parameter and the braces have left nothing in
    // it.
    TextRecord* record = w.currentBuffer();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data, nullptr);
    EXPECT_EQ(record->length, 0);
    // The direct calls cover both forms, text with length 0 and bytes with an explicit length.
    // Neither may allocate, and the second must not set hasBinary either.
    w.appendToBuffer(record, "abc", 0);
    w.appendToBuffer(record, "\x01\x02", 2);
    EXPECT_EQ(record->data, nullptr);
    EXPECT_EQ(record->length, 0);
    // A capacity of -1 is what a record has before anything is stored in it.
    EXPECT_EQ(record->capacity, -1);
    EXPECT_EQ(record->hasBinary, 0);
}

TEST(WriterLifetime, DeletingThroughTheInterfaceFreesEverything) {
    FILE* f = std::tmpfile();
    // Held through the base type on purpose: the delete below reaches the derived destructor only
    // if the base destructor is virtual.
    orvScene_api* w = new orvScene_api_file(f, true);
    w->beginShaderDefinition(nullptr, "t");
    w->endShader();
    delete w;  // the sanitizer build reports a leak or a mismatched delete
    // The test closes the file itself, after the writer is gone, so the writer never holds a
    // closed file.
    std::fclose(f);
}

}  // namespace
