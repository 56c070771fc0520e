/*
 * Checks how a RepeatLinkFactory picks a running renderer from XML answers and how
 * connectInPortRange walks a range of ports. The selection tests hand selectInstance a
 * ScriptedQuery: its instance list names processes, versions and ports, and its status texts
 * decide whether a process is idle, busy or shows the wanted model set. The result comes back as a
 * record, with foundByName on the factory telling why it was chosen. Texts are passed as raw
 * pointers, so the strings behind them must outlive the call. Further tests feed oversized or
 * broken XML, call the search helpers directly and record connection attempts through a fake
 * writer.
 */
#include "RepeatLinkFactory.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "TestInstall.h"
#include "orvScene_api_file.h"

namespace {

// Answers with fixed texts and records what the factory asked.
class ScriptedQuery : public QueryApi {
public:
    // The default is a renderer that attaches and answers with a root holding one empty child,
    // which the cases below expect to count as idle.
    struct Renderer {
        bool attachable = true;
        const char* status = "<status><idle/></status>";
    };
    const char* instances = "<instances/>";
    std::map<int64_t, Renderer> renderers;
    // Attach and detach calls in the order made; ChoosesRenderer parses these texts again, so
    // their form matters there.
    std::vector<std::string> calls;

    const char* instancesXml() override { return instances; }
    bool attach(int64_t pid) override {
        calls.push_back("attach " + std::to_string(pid));
        // Stored even when the attachment is refused, so statusXml answers for the process asked
        // for last.
        attached_ = pid;
        // A process without an entry attaches and gets an idle status, so cases only need to
        // script the renderers that differ.
        return renderers.count(pid) ? renderers[pid].attachable : true;
    }
    void reserved3() override {}
    bool detach() override {
        calls.push_back("detach");
        return true;
    }
    void reserved5() override {}
    void reserved6() override {}
    const char* statusXml() override { return renderers.count(attached_) ? renderers[attached_].status : "<s><i/></s>"; }

private:
    int64_t attached_ = 0;
};

// Numbers are passed as text so that cases can put in empty, signed, overlong or partly numeric
// values.
std::string instance(const std::string& major, const std::string& pid, const std::string& port,
                     const std::string& minor = "0") {
    return "<instance><version_major>" + major + "</version_major><version_minor>" + minor +
           "</version_minor><info><process_id>" + pid + "</process_id><livelink_port>" + port +
           "</livelink_port></info></instance>";
}

// The scene has children of its own, so this renderer is not idle and is taken only when any
// instance will do.
const char* const kBusy = "<status><scene><object><mesh/></object></scene></status>";
// The model set S sits at depth 3 counting the root as 1, within the search depth of 4 that
// applies from version 7.
const char* const kShowsS = "<status><scene name=\"x\"><modelset name=\"S\"><o/></modelset></scene></status>";

struct SelectCase {
    const char* name;
    std::string instances;
    // Keyed by process id; processes left out are attachable and idle.
    std::map<int64_t, ScriptedQuery::Renderer> renderers;
    std::string sceneName;
    bool useAny;
    int64_t expectedPid;  // 0: none
    bool expectedByName;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name instead of
// the bytes of the object.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

// Constants in one source file are initialised in order of definition, so these two must stay
// above kSelectCases, which copies them.
const std::string kTwelveAndThirteen = "<r>" + instance("12", "1", "9001") + instance("13", "2", "9002") + "</r>";
const std::string kTwoThirteens = "<r>" + instance("13", "1", "9001") + instance("13", "2", "9002") + "</r>";

// Gives properly closed nesting: nested(2) is <a><a></a></a>.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// The order of preference shows in the rows: a model set found by name beats an idle renderer of a
// higher version, an idle one of a lower version beats a busy one unless any instance will do, and
// equals go to the first listed. Depth counts the root as 1, so m in s/a/b/m is at 4: missed by
// version 6, found by version 7. Numbers are read leniently: " 13abc" gives 13 and "+7" gives 7.
// Broken XML still counts by the root that could be read, whereas too deep or too large a list
// yields nothing.
const SelectCase kSelectCases[] = {
    {"HigherVersionAmongIdle", kTwelveAndThirteen, {}, "", true, 2, false},
    {"HigherIdleWithoutUseAny", kTwelveAndThirteen, {}, "", false, 2, false},
    {"FirstListedAmongEquals", kTwoThirteens, {}, "", true, 1, false},
    {"FirstListedAmongEqualIdleWithoutUseAny", kTwoThirteens, {}, "", false, 1, false},
    {"ModelSetBeatsHigherIdle",
     "<r>" + instance("10", "1", "9001") + instance("13", "2", "9002") + "</r>",
     {{1, {true, kShowsS}}},
     "S", true, 1, true},
    {"ModelSetNameMustMatchExactly", "<r>" + instance("10", "1", "9001") + "</r>", {{1, {true, kShowsS}}}, "S ",
     false, 0, false},
    {"BusyNeedsUseAny", "<r>" + instance("13", "1", "9001") + "</r>", {{1, {true, kBusy}}}, "", false, 0, false},
    {"BusyTakenWithUseAny", "<r>" + instance("13", "1", "9001") + "</r>", {{1, {true, kBusy}}}, "", true, 1, false},
    {"IdleOfLowerVersionWhenHigherIsBusy",
     kTwelveAndThirteen, {{2, {true, kBusy}}}, "", false, 1, false},
    {"NegativePortNeverSelected", "<r>" + instance("13", "1", "-1") + "</r>", {}, "", true, 0, false},
    {"PortZeroSelected", "<r>" + instance("13", "1", "0") + "</r>", {}, "", true, 1, false},
    {"VersionsOutOfRangeNotListed", "<r>" + instance("5", "1", "9001") + instance("100", "2", "9002") + "</r>", {},
     "", true, 0, false},
    {"AttachRefused", "<r>" + instance("13", "1", "9001") + instance("12", "2", "9002") + "</r>",
     {{1, {false, nullptr}}}, "", true, 2, false},
    {"NoStatus", "<r>" + instance("13", "1", "9001") + "</r>", {{1, {true, nullptr}}}, "", true, 0, false},
    {"EmptyStatus", "<r>" + instance("13", "1", "9001") + "</r>", {{1, {true, ""}}}, "", true, 0, false},
    {"MalformedStatusKeepsItsRoot", "<r>" + instance("13", "1", "9001") + "</r>",
     {{1, {true, "<status><idle></status>"}}}, "", false, 1, false},
    {"StatusWithoutRoot", "<r>" + instance("13", "1", "9001") + "</r>", {{1, {true, "<!-- <s/> -->"}}}, "", true, 0,
     false},
    {"RootWithoutChildIsNotIdle", "<r>" + instance("13", "1", "9001") + "</r>", {{1, {true, "<status/>"}}}, "",
     false, 0, false},
    {"ModelSetDeeperThanDepthThree",
     "<r>" + instance("6", "1", "9001") + "</r>",
     {{1, {true, "<s><a><b><m name=\"S\"/></b></a></s>"}}},
     "S", false, 0, false},
    {"ModelSetAtDepthFourFromVersionSeven",
     "<r>" + instance("7", "1", "9001") + "</r>",
     {{1, {true, "<s><a><b><m name=\"S\"/></b></a></s>"}}},
     "S", false, 1, true},
    {"InactiveModelSetHidesItsSubtree",
     "<r>" + instance("13", "1", "9001") + "</r>",
     {{1, {true, "<s modelset=\"loading\"><a><m name=\"S\"><x/></m></a></s>"}}},
     "S", false, 0, false},
    {"ActiveModelSetIsSearched",
     "<r>" + instance("13", "1", "9001") + "</r>",
     {{1, {true, "<s modelset=\"active\"><a><m name=\"S\"/></a></s>"}}},
     "S", false, 1, true},
    {"InstanceWithMissingElementSkipped",
     "<r><instance><version_major>13</version_major><process_id>1</process_id><version_minor>0</version_minor>"
     "</instance>" + instance("12", "2", "9002") + "</r>",
     {}, "", true, 2, false},
    {"InstanceWithEmptyElementSkipped",
     "<r>" + instance("13", "1", "") + instance("12", "2", "9002") + "</r>", {}, "", true, 2, false},
    {"LenientNumbers", "<r>" + instance(" 13abc", "+7", "9001x") + "</r>", {}, "", true, 7, false},
    {"TruncatedInstancesKeepTheirRoot", "<r>" + instance("13", "1", "9001"), {}, "", true, 1, false},
    {"EmptyInstances", "", {}, "", true, 0, false},
    {"NotXml", "\x01\x02 garbage <<<>>> &&&", {}, "", true, 0, false},
    {"DeeplyNestedInstances", "<r>" + instance("13", "1", "9001") + nested(100000) + "</r>", {}, "", true, 0, false},
    {"HugeInstances", "<r>" + instance("13", "1", "9001") + std::string(17u << 20, ' ') + "</r>", {}, "", true, 0,
     false},
};

// The parameterised cases run as the suite LiveLink/Selection, apart from the plain
// TEST(Selection, ...) tests further down.
class Selection : public ::testing::TestWithParam<SelectCase> {};

TEST_P(Selection, ChoosesRenderer) {
    const SelectCase& c = GetParam();
    ScriptedQuery query;
    // Only the pointer is kept; the parameter object owns the text and lives through the whole
    // test.
    query.instances = c.instances.c_str();
    query.renderers = c.renderers;
    orv::RepeatLinkFactory factory;
    factory.setSceneName(c.sceneName);
    factory.setUseAnyInstance(c.useAny);
    const orv::LiveInstanceRecord record = factory.selectInstance(&query);
    EXPECT_EQ(record.processId, c.expectedPid);
    // A version of 0 marks the empty record, so process id and version must agree on whether
    // something was chosen.
    EXPECT_EQ(record.versionMajor == 0, c.expectedPid == 0);
    EXPECT_EQ(factory.foundByName, c.expectedByName);
    // Every attachment that succeeded is ended, and only those.
    int attached = 0, detached = 0;
    for (const std::string& call : query.calls) {
        if (call == "detach") {
            ++detached;
        } else {
            // Skips the seven characters of "attach ", so "attach 12" gives 12.
            const int64_t pid = std::stoll(call.substr(7));
            // Mirrors ScriptedQuery::attach: unlisted processes succeed, listed ones as scripted.
            // In AttachRefused process 1 adds nothing and process 2 adds one for each time it was
            // attached, which the detach calls must match.
            attached += !query.renderers.count(pid) || query.renderers[pid].attachable;
        }
    }
    EXPECT_EQ(attached, detached);
}

// The names become part of the test names, so they must be unique within the table and hold only
// characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(LiveLink, Selection, ::testing::ValuesIn(kSelectCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Selection, NegativePortIsNotEvenAttached) {
    ScriptedQuery query;
    const std::string text = "<r>" + instance("13", "1", "-4") + "</r>";
    query.instances = text.c_str();
    orv::RepeatLinkFactory factory;
    // Any instance would be accepted, so the negative port is the one reason left to pass this
    // renderer over.
    factory.setUseAnyInstance(true);
    factory.selectInstance(&query);
    EXPECT_TRUE(query.calls.empty());
}

std::string repeatedText(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Each attribute gets its own name, so none is a duplicate: a count of 2 gives <status a0=''
// a1=''><idle/></status>.
std::string manyAttributes(int count) {
    std::string text = "<status";
    for (int i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
    return text + "><idle/></status>";
}

struct HostileStatusCase {
    const char* name;
    std::string status;
    // Whether the status is still readable, so that the renderer can be selected.
    bool visible;
};

void PrintTo(const HostileStatusCase& c, std::ostream* os) { *os << c.name; }

// Nesting of 100000 levels, with or without byte order marks inside the tags, and 20000 attributes
// on one element must each make the renderer count as absent, not bring down the process.
const HostileStatusCase kHostileStatuses[] = {
    {"DeeplyNested", nested(100000), false},
    {"ByteOrderMarksInTags", "\xEF\xBB\xBF" + repeatedText("<a \xEF\xBB\xBF>", 100000), false},
    // Read as it stands: a root whose comment holds the rest.
    {"ReferenceSwallowingComment", "<status>&#x<!--x;" + repeatedText("<a>", 100000) + "-->", true},
    {"ManyAttributes", manyAttributes(20000), false},
};

class HostileStatus : public ::testing::TestWithParam<HostileStatusCase> {};

TEST_P(HostileStatus, IsReadWithinBoundsOrMakesRendererInvisible) {
    ScriptedQuery query;
    const std::string text = "<r>" + instance("13", "1", "9001") + "</r>";
    query.instances = text.c_str();
    query.renderers[1] = {true, GetParam().status.c_str()};
    orv::RepeatLinkFactory factory;
    // With any instance accepted, a readable status is enough for selection, so version 13 or 0
    // tells directly whether the status was read.
    factory.setUseAnyInstance(true);
    EXPECT_EQ(factory.selectInstance(&query).versionMajor, GetParam().visible ? 13 : 0);
}

INSTANTIATE_TEST_SUITE_P(LiveLink, HostileStatus, ::testing::ValuesIn(kHostileStatuses),
                         [](const auto& info) { return std::string(info.param.name); });

// One renderer (version 13, process 1) answering with this status; with a scene
// name the selection looks for that model set, without it any renderer is taken.
orv::LiveInstanceRecord selectByStatus(const char* status, const std::string& sceneName, bool& byName) {
    ScriptedQuery query;
    const std::string text = "<r>" + instance("13", "1", "9001") + "</r>";
    query.instances = text.c_str();
    query.renderers[1] = {true, status};
    orv::RepeatLinkFactory factory;
    factory.setSceneName(sceneName);
    factory.setUseAnyInstance(sceneName.empty());
    const orv::LiveInstanceRecord record = factory.selectInstance(&query);
    byName = factory.foundByName;
    return record;
}

TEST(Selection, NestingHiddenFromACountOfTagsMakesRendererInvisible) {
    // A million levels whose closing tags sit in comments or attribute values only.
    for (const std::string level : {"<a><!--</a>-->", "<a v=\"</a>\">"}) {
        std::string status;
        for (int i = 0; i < 1000000; ++i) status += level;
        bool byName = false;
        EXPECT_EQ(selectByStatus(status.c_str(), "", byName).versionMajor, 0);
    }
}

TEST(Selection, ModelSetAmongManyEmptySiblingsIsFound) {
    std::string status = "<status><scene>";
    // Siblings add no depth: all 250 sit at level 3, and the wanted m249 is the last, so the
    // search has to pass every other one first.
    for (int i = 0; i < 250; ++i) status += "<modelset name=\"m" + std::to_string(i) + "\"/>";
    status += "</scene></status>";
    bool byName = false;
    EXPECT_EQ(selectByStatus(status.c_str(), "m249", byName).processId, 1);
    EXPECT_TRUE(byName);
}

TEST(Selection, LeadByteAtTheEndIsNotReadPast) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a guard page";
#else
    // Once the declaration switches the parser to UTF-8, a lead byte at the very end
    // made it read past the text: here the text ends just before an unreadable page.
    const char text[] = "<?xml><e>\xE4";
    // Six characters of declaration, three of tag, the lead byte and the terminating zero. The
    // zero has to be the last readable byte for the guard page to catch an overrun.
    ASSERT_EQ(sizeof text, 11u);
    const long page = sysconf(_SC_PAGESIZE);
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* end = static_cast<char*>(pages) + page;
    // Protection works on whole pages, hence the mapping of two: the first holds the text, the
    // second faults on any access.
    ASSERT_EQ(mprotect(end, page, PROT_NONE), 0);
    // The lead byte lands at end - 2 and the zero at end - 1. 0xE4 announces a three-byte
    // character, so a reader that trusts it would step to end + 1, inside the unreadable page.
    char* status = end - sizeof text;
    std::memcpy(status, text, sizeof text);

    // Its root e is read, so the renderer is seen.
    bool byName = false;
    EXPECT_EQ(selectByStatus(status, "", byName).processId, 1);
    // Must come after the selection, which reads the status straight from these pages.
    munmap(pages, 2 * page);
#endif
}

TEST(Selection, ListKeepsDocumentOrderAndClampsNumbers) {
    ScriptedQuery query;
    // Versions 6 and 99 are both ends of the accepted range, and the note element between the
    // instances must be passed over.
    const std::string text = "<r>" + instance("13", "99999999999", "9001", "4") + instance("6", "-5", "1") +
                             "<note/>" + instance("99", "3", "-99999999999") + "</r>";
    query.instances = text.c_str();
    orv::RepeatLinkFactory factory;
    const auto list = factory.listInstances(&query);
    ASSERT_EQ(list.size(), 3u);
    // 99999999999 does not fit 32 bits and is held at the largest value; the port -99999999999 is
    // held at the smallest. Listing keeps negative ports, which only the selection rejects.
    EXPECT_EQ(list[0].processId, 2147483647);
    EXPECT_EQ(list[0].versionMinor, 4);
    EXPECT_EQ(list[1].processId, -5);
    EXPECT_EQ(list[2].liveLinkPort, INT32_MIN);
    EXPECT_EQ(list[2].flag, 0);
    // A null answer gives an empty list, just as one without instances would.
    query.instances = nullptr;
    EXPECT_TRUE(factory.listInstances(&query).empty());
}

TEST(ModelSets, SearchDepthAndTagSearch) {
    EXPECT_EQ(orv::modelSearchDepth(6), 3);
    EXPECT_EQ(orv::modelSearchDepth(7), 4);
    TiXmlDocument document;
    // The element e lies in the second branch, so the tag search must come back out of b to reach
    // it. The model set is c at depth 3, recognised by its name attribute and not by its tag.
    document.Parse("<a><b><c name=\"S\"/></b><d><e/></d></a>");
    TiXmlElement* root = document.FirstChildElement();
    EXPECT_EQ(orv::findElementByTag(root, "a"), root);
    ASSERT_NE(orv::findElementByTag(root, "e"), nullptr);
    EXPECT_STREQ(orv::findElementByTag(root, "e")->Value(), "e");
    EXPECT_EQ(orv::findElementByTag(root, "x"), nullptr);
    EXPECT_NE(orv::findModelSet(root, "S", 3), nullptr);
    // The limit is inclusive and counts the root: 3 reaches c, 2 stops at b, and 0 examines
    // nothing.
    EXPECT_EQ(orv::findModelSet(root, "S", 2), nullptr);
    EXPECT_EQ(orv::findModelSet(root, "S", 0), nullptr);
}

// Records the ports it is asked to connect to. A port no TCP connection can use
// "connects", so that a scan which reaches one ends there and shows it.
class PortRecorder : public orvScene_api_file {
public:
    // No output file is needed, and since connect is overridden below, no socket is opened.
    PortRecorder() : orvScene_api_file(nullptr, true) {}
    bool connect(const char*, int port, int) override {
        ports.push_back(port);
        return port < 1 || port > 65535 || port == accepting;
    }
    std::vector<int> ports;
    // 0 means that no valid port accepts, as those start at 1.
    int accepting = 0;
};

// Both ends of the range belong to it, and the scan is cut to 1..65535 before any attempt: -5 to 2
// tries 1 and 2, and 65534 to INT_MAX tries 65534 and 65535. The extreme ints make sure that the
// cut neither overflows nor walks through billions of numbers.
TEST(PortScan, TriesTheTcpPortsOfTheRangeUpToTheFirstThatAccepts) {
    struct Case {
        const char* what;
        int first, last, accepting;
        std::vector<int> tried;
    } cases[] = {
        {"stops at the first that accepts", 9000, 9010, 9002, {9000, 9001, 9002}},
        {"none accepts", 7, 9, 0, {7, 8, 9}},
        {"empty range", 9, 8, 0, {}},
        {"start below 1", -5, 2, 0, {1, 2}},
        {"start at the lowest int", INT_MIN, 2, 0, {1, 2}},
        {"end above the TCP ports", 65534, INT_MAX, 0, {65534, 65535}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortRecorder writer;
        writer.accepting = c.accepting;
        // Success is expected only in the case that names an accepting port.
        EXPECT_EQ(orv::connectInPortRange(writer, c.first, c.last), c.accepting != 0);
        EXPECT_EQ(writer.ports, c.tried);
    }
}

TEST(RepeatLinkFactory, StartsWithItsDefaults) {
    orv::RepeatLinkFactory factory;
    EXPECT_EQ(factory.tries, 30);
    EXPECT_EQ(factory.retrySleepMs, 1000);
    EXPECT_EQ(factory.writer, nullptr);
    EXPECT_EQ(factory.minVersion, 6);
    EXPECT_EQ(factory.maxVersion, 99);
    EXPECT_EQ(factory.port, -1);
    // Busy renderers are therefore left alone by default, which is why tests that want them switch
    // this on.
    EXPECT_FALSE(factory.useAnyInstance);
    EXPECT_EQ(factory.sceneId, 1u);
}

TEST(RepeatLinkFactory, WithoutInstallationThereIsNoQueryApi) {
    testsupport::TestRegistry registry;
    orv::RepeatLinkFactory factory;
    // A missing installation is reported by a null result and lastError, not by an exception.
    EXPECT_EQ(factory.open(), nullptr);
    EXPECT_EQ(factory.lastError,
              "Failed to connect. Could not get a query api. Please check your Vistrel installation.\n");
    // Closing after a failed open must be harmless.
    factory.close();
}

}  // namespace
