/*
 * Pins down how status text is vetted and parsed before its elements are used: a nesting check, a
 * repair of cut-off UTF-8 sequences, and the parse itself. The nesting cases are driven by a
 * table, each pairing a text with whether it stays within three levels. The parsing tests show
 * that the root survives an error further on, while a text without a root element, or a null
 * pointer, gives null.
 */
#include "LiveXml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace {

struct NestingCase {
    const char* name;
    std::string text;
    bool within;  // at most three levels
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case shows its name
// instead of the bytes of the struct.
void PrintTo(const NestingCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// An empty element is a level of its own: in EmptyElementIsALevel the childless d is the fourth,
// so the text is refused. The 250 siblings each fall back to level two, so three stays the
// deepest. Two texts are refused although their elements go no deeper than three:
// UnquotedAttribute and AngleInDeclarationValue.
const NestingCase kNestingCases[] = {
    {"ThreeLevels", "<a><b><c/></b></a>", true},
    {"EmptyElementIsALevel", "<a><b><c><d/></c></b></a>", false},
    {"ManyEmptySiblings", "<a><b>" + repeated("<m name=\"x\"/>", 250) + "</b></a>", true},
    {"ClosingInComment", "<a><!-- </a></a> --><b><c><d>", false},
    {"ClosingInCdata", "<a><![CDATA[</a></a>]]><b><c><d>", false},
    {"ClosingInAttribute", "<a x=\"</a></a>\"><b><c><d>", false},
    {"EmptyCloseInAttribute", "<a x='/>'><b y=\"/>\"><c><d>", false},
    {"ClosingInProcessingInstruction", "<a><?p </a>?><b><c><d>", false},
    {"ClosingInDoctype", "<!DOCTYPE </x></x>><a><b><c><d>", false},
    {"TopLevelClosingsLowerNothing", "</x></x></x><a><b><c><d>", false},
    {"ClosedLevelsCountAgain", "<a><b><c></c></b><b><c></c></b></a>", true},
    {"Declaration", "<?xml version=\"1.0\" encoding='UTF-8'?><a><b><c/></b></a>", true},
    {"DeclarationIsNoLevel", "<?xml version=\"1.0\"?><a><b><c><d>", false},
    {"AngleInDeclarationValue", "<?xml version=\"1>\"?></a></a><a><b><c/></b></a>", false},
    {"UnquotedAttribute", "<a x=1><b/></a>", false},
    {"CommentWithoutEnd", "<a><b><c><!-- <d><e>", true},
    {"AttributeWithoutEnd", "<a><b><c x=\"<d><e>", true},
    {"Text", "plain <<< text >>> &&&", true},
};

class Nesting : public ::testing::TestWithParam<NestingCase> {};

TEST_P(Nesting, IsMeasuredAsTheParserReadsIt) {
    EXPECT_EQ(orv::xmlNestingWithin(GetParam().text, 3), GetParam().within);
}

INSTANTIATE_TEST_SUITE_P(LiveXml, Nesting, ::testing::ValuesIn(kNestingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the lead byte is replaced and the length stays the same: F0 9F 98 before '<' becomes '?' 9F
// 98, and the '<' still counts as markup. Complete sequences pass unchanged.
TEST(LiveXml, IncompleteSequencesLoseTheirLeadByte) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"ab\xE4", "ab?"},
        {"\xC3\xA4 \xF0\x9F\x98\x80", "\xC3\xA4 \xF0\x9F\x98\x80"},
        {"\xE4\"", "?\""},
        {"\xF0\x9F\x98<", "?\x9F\x98<"},
        {"\xC0\xAF \xF5\x80", "\xC0\xAF \xF5\x80"},  // the parser reads these one byte at a time
    };
    for (const auto& c : cases) EXPECT_EQ(orv::completeSequences(c.in), c.out);
}

// E4 announces three bytes, so taken at its word it would swallow the closing quote and the '>'
// after it. With '?' in its place the value ends where it should and b is still read as a child.
TEST(LiveXml, QuoteAfterLeadByteStillEndsTheValue) {
    TiXmlDocument document;
    TiXmlElement* root = orv::parseLiveXml(document, "<?xml version=\"1.0\"?><a n=\"x\xE4\"><b/></a>");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Attribute("n"), "x?");
    ASSERT_NE(root->FirstChildElement(), nullptr);
    EXPECT_STREQ(root->FirstChildElement()->Value(), "b");
}

TEST(LiveXml, ParseErrorAfterTheRootKeepsTheRoot) {
    TiXmlDocument document;
    TiXmlElement* root = orv::parseLiveXml(document, "<status><idle></status>");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Value(), "status");
    TiXmlDocument rootless;
    EXPECT_EQ(orv::parseLiveXml(rootless, "<!-- nothing -->"), nullptr);
    EXPECT_EQ(orv::parseLiveXml(rootless, nullptr), nullptr);
}

}  // namespace
