// The live-link factory on any instance list and status text from a renderer.
#include <RepeatLinkFactory.h>
#include <LiveXml.h>
#include <VistrelLive.h>

#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes up to the first zero are the status, the rest the instance list; a
    // renderer is always listed so that the status is read.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t zero = text.find('\0');
    Query query;
    query.status = text.substr(0, zero);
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
