#pragma once
// The output of the live modes: the renderer's live writer. Opening finds a running
// renderer through the live library (or starts one and waits for it to appear) and
// connects the writer on the port it advertises, or on the first port of the
// installation's range that accepts.

#include <cstdint>
#include <string>
#include <vector>

#include "LightFactory.h"
#include "VistrelLive.h"

class TiXmlElement;

namespace orv {

// One running renderer; versionMajor 0 means none.
struct LiveInstanceRecord {
    int versionMajor;
    int versionMinor;
    int64_t processId;
    int liveLinkPort;
    uint8_t flag;
};

class RepeatLinkFactory : public LightFactory {
public:
    RepeatLinkFactory();
    ~RepeatLinkFactory() override;

    // The connected writer, or null with the reason in lastError.
    orvScene_api* open() override;
    // The live writer gets no header lines.
    void writeHeader(orvSceneapi_oo&) override {}
    void close() override;
    // As close, and true only when the renderer confirmed that it stored every byte
    // of the scene; false too when nothing was connected.
    bool disconnect();

    void setSceneName(const std::string& name) { sceneName = name; }
    void setUseAnyInstance(bool useAny) { useAnyInstance = useAny; }

    bool connect();
    LiveInstanceRecord selectInstance(QueryApi* query);
    std::vector<LiveInstanceRecord> listInstances(QueryApi* query);

    // After a launch, the selection is repeated up to tries - 1 times.
    int tries = 30;
    int retrySleepMs = 1000;
    orvScene_api* writer = nullptr;  // owned by the live library
    int minVersion = 6;
    int maxVersion = 99;
    // The advertised port that was connected; 0 when the port was found by scanning.
    int port = -1;
    std::string sceneName;
    bool useAnyInstance = false;
    bool foundByName = false;
    std::string lastError;
    uint32_t sceneId = 1;
};

// The element itself or its first descendant with that tag, depth first.
TiXmlElement* findElementByTag(TiXmlElement* element, const char* tag);
// The element, down to depth levels, that shows the active model set of that name.
TiXmlElement* findModelSet(TiXmlElement* element, const std::string& name, int depth);
int modelSearchDepth(int versionMajor);
// Connects the writer on the first port from first to last that accepts, of the TCP
// ports 1 to 65535 only.
bool connectInPortRange(orvScene_api& writer, int first, int last);

}  // namespace orv
