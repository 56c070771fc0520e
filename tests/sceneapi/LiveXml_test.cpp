#include "LiveXml.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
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
    EXPECT_EQ(orv::xmlNestingDepth(GetParam().text, 3) >= 0, GetParam().within);
}

INSTANTIATE_TEST_SUITE_P(LiveXml, Nesting, ::testing::ValuesIn(kNestingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveXml, NormalisingRemovesWhatTheParserReadsDifferently) {
    const struct {
        std::string in, out;
    } cases[] = {
        // Incomplete sequences lose their lead byte.
        {"ab\xE4", "ab?"},
        {"\xC3\xA4 \xF0\x9F\x98\x80", "\xC3\xA4 \xF0\x9F\x98\x80"},
        {"\xE4\"", "?\""},
        {"\xF0\x9F\x98<", "?\x9F\x98<"},
        {"\xC0\xAF \xF5\x80", "\xC0\xAF \xF5\x80"},  // the parser reads these one byte at a time
        // Byte-order marks: the document's own stays, any other becomes white space.
        {"\xEF\xBB\xBF<a\xEF\xBB\xBF>", "\xEF\xBB\xBF<a   >"},
        {"<a\xEF\xBF\xBE\xEF\xBF\xBF/>", "<a      />"},
        {"\xEF\xBF\xBD\xEF\xBA\xBF", "\xEF\xBF\xBD\xEF\xBA\xBF"},
        // Numeric references: well formed ones stay, others lose their '&'.
        {"&#x41;&#65;&#x;&#;&#xaF09;", "&#x41;&#65;&#x;&#;&#xaF09;"},
        {"&#x<!--x;", "?#x<!--x;"},
        {"<a v=\"&#x\"/>x;\">", "<a v=\"?#x\"/>x;\">"},
        {"&#12a;&#X41;&#x4g;", "?#12a;?#X41;?#x4g;"},
        {"&#x&#x41;", "?#x&#x41;"},
        {"&#x41 &amp;", "?#x41 &amp;"},
        {"&#x41 &lt", "&#x41 &lt"},  // no ';' after it: the parser stops there
    };
    for (const auto& c : cases) EXPECT_EQ(orv::normaliseLiveXml(c.in), c.out) << c.in;
}

// Texts that the parser and a lexical check could read differently; the parser
// must not build more levels than the check measured.
const NestingCase kDifferentialCases[] = {
    {"ByteOrderMarkInTag", "\xEF\xBB\xBF" + repeated("<a \xEF\xBB\xBF>", 40), false},
    {"ByteOrderMarkAfterAngle", "\xEF\xBB\xBF" + repeated("<\xEF\xBB\xBF a>", 40), true},
    {"NonCharacterInTag", "\xEF\xBB\xBF<a>" + repeated("<b \xEF\xBF\xBE\xEF\xBF\xBF>", 40), false},
    {"ByteOrderMarkAfterDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + repeated("<a \xEF\xBB\xBF>", 40),
     false},
    {"ReferenceSwallowingComment", "<status>&#x<!--x;" + repeated("<a>", 40) + "-->", true},
    {"DecimalReferenceSwallowingCdata", "<s>&#<![CDATA[#1;" + repeated("<a>", 40) + "]]>", true},
    {"ElementWithBadAttribute", "<a><b><c><d !x>", false},  // the parser keeps d
    {"ReferenceSwallowingQuote", "<s v=\"&#x\"/>x;\">" + repeated("<a>", 40), false},
};

class ParserDepth : public ::testing::TestWithParam<NestingCase> {};

int parsedDepth(const TiXmlNode* node) {
    int deepest = 0;
    for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement())
        deepest = std::max(deepest, 1 + parsedDepth(child));
    return deepest;
}

TEST_P(ParserDepth, NeverExceedsTheMeasuredDepth) {
    const std::string text = orv::normaliseLiveXml(GetParam().text);
    const int measured = orv::xmlNestingDepth(text, 1000);
    ASSERT_GE(measured, 0);
    TiXmlDocument document;
    document.Parse(text.c_str());
    EXPECT_LE(parsedDepth(&document), measured);
    EXPECT_EQ(orv::xmlNestingDepth(text, 3) >= 0, GetParam().within);
}

INSTANTIATE_TEST_SUITE_P(LiveXml, ParserDepth, ::testing::ValuesIn(kDifferentialCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string withAttributes(int count) {
    std::string text = "<status";
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
    return text + "/>";
}

TEST(LiveXml, AttributesPerElementAreBounded) {
    EXPECT_EQ(orv::xmlNestingDepth(withAttributes(orv::kMaxLiveXmlAttributes), 3), 1);
    EXPECT_EQ(orv::xmlNestingDepth(withAttributes(orv::kMaxLiveXmlAttributes + 1), 3), -1);
    // Counted per element: many elements with many attributes each are fine.
    std::string siblings = "<r>";
    for (int i = 0; i < 10; ++i) siblings += withAttributes(orv::kMaxLiveXmlAttributes);
    EXPECT_EQ(orv::xmlNestingDepth(siblings + "</r>", 3), 2);
    TiXmlDocument document;
    EXPECT_EQ(orv::parseLiveXml(document, withAttributes(20000).c_str()), nullptr);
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
