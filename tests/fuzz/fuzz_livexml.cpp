// The live-link factory on any instance list and status text from a renderer, and
// the nesting check against the parser: a text accepted at depth d is never read
// deeper by TinyXML.
#include <RepeatLinkFactory.h>
#include <LiveXml.h>
#include <VistrelLive.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Query : public QueryApi {
public:
    std::string instances, status;
    const char* instancesXml() override { return instances.c_str(); }
    bool attach(int64_t) override { return true; }
    void reserved3() override {}
    bool detach() override { return true; }
    void reserved5() override {}
    void reserved6() override {}
    const char* statusXml() override { return status.c_str(); }
};

// Levels of elements, walked without recursion: a parser that went too deep must
// not hide behind a crash here.
int elementDepth(const TiXmlNode* top) {
    int deepest = 0, depth = 1;
    const TiXmlNode* node = top->FirstChildElement();
    while (node) {
        deepest = std::max(deepest, depth);
        if (const TiXmlElement* child = node->FirstChildElement()) {
            node = child;
            ++depth;
            continue;
        }
        while (node != top && !node->NextSiblingElement()) {
            node = node->Parent();
            --depth;
        }
        if (node == top) break;
        node = node->NextSiblingElement();
    }
    return deepest;
}

void checkNesting(const std::string& text) {
    std::string normal = orv::normaliseLiveXml(text);
    const int measured = orv::xmlNestingDepth(normal, orv::kMaxLiveXmlDepth);
    if (measured < 0) return;
    normal.append(8, '\0');
    TiXmlDocument document;
    document.Parse(normal.c_str());
    const int parsed = elementDepth(&document);
    if (parsed > measured) {
        std::fprintf(stderr, "the check measured %d levels, the parser built %d\n", measured, parsed);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes up to the first zero are the status, the rest the instance list; a
    // renderer is always listed so that the status is read.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t zero = text.find('\0');
    Query query;
    query.status = text.substr(0, zero);
    checkNesting(query.status);
    query.instances = "<r><i><version_major>13</version_major><version_minor>0</version_minor>"
                      "<process_id>1</process_id><livelink_port>1</livelink_port></i></r>";
    orv::RepeatLinkFactory factory;
    factory.setSceneName("S");
    factory.setUseAnyInstance(true);
    factory.selectInstance(&query);
    if (zero != std::string::npos) {
        query.instances = text.substr(zero + 1);
        const size_t second = query.instances.find('\0');
        if (second != std::string::npos) query.instances.resize(second);
        factory.selectInstance(&query);
    }
    return 0;
}
