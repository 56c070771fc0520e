/*
 * Finds a running Vistrel instance, or launches one, and connects the live scene writer to it.
 * open calls connect, which lets selectInstance choose among the instances that listInstances
 * parses from the query library's XML, and then uses the advertised port or scans the
 * installation's port range. The writer pointer doubles as the connection state: it is null before
 * connecting, after a failure and after disconnect. Failures are reported through lastError.
 */
#include "RepeatLinkFactory.h"

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "InstallLocator.h"
#include "LiveXml.h"
#include "vistrellive_loader.h"

namespace orv {

namespace {

const char* const kNoQueryApi = "Could not get a query api. Please check your Vistrel installation.\n";
const char* const kLaunchFailed = "Unabled to launch Vistrel. Please check your Vistrel installation.";
const char* const kNoSceneApi = "Could not get a scene api. Please check your Vistrel installation.\n";
const char* const kNoPort =
    "Could not connect on any known port. Please check your Vistrel installation and Live Link settings.";

// Ports of the registry range; connect modes of the live writer.
constexpr int kPortsMinVersion = 5;
constexpr int kPortsMaxVersion = 20;
constexpr int kAdvertisedPortMode = 4;
constexpr int kScannedPortMode = 1;

// Decimal text, clamped to the 32-bit range; no digits give 0.
int decimal(const char* text) {
    // strtoll saturates on overflow and the clamp then narrows the result, so 99999999999 gives
    // 2147483647 and not some wrapped number.
    const long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The number in the text of the first descendant with that tag; false when the
// element or its text is missing.
bool readNumber(TiXmlElement* instance, const char* tag, int& value) {
    // On false the value is left untouched. Text without digits still counts as present and gives
    // 0.
    TiXmlElement* element = findElementByTag(instance, tag);
    if (!element || !element->FirstChild()) return false;
    value = decimal(element->FirstChild()->Value());
    return true;
}

}  // namespace

TiXmlElement* findElementByTag(TiXmlElement* element, const char* tag) {
    if (!element) return nullptr;
    if (std::strcmp(element->Value(), tag) == 0) return element;
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (TiXmlElement* found = findElementByTag(child, tag)) return found;
    return nullptr;
}

// Depth counts the element itself, so 1 tests only this element and 3 reaches its grandchildren. A
// modelset attribute other than "active" cuts off the whole subtree, while an element without the
// attribute is searched as usual.
TiXmlElement* findModelSet(TiXmlElement* element, const std::string& name, int depth) {
    if (!element || depth < 1) return nullptr;
    const char* state = element->Attribute("modelset");
    if (state && std::strcmp(state, "active") != 0) return nullptr;
    const char* elementName = element->Attribute("name");
    if (elementName && name == elementName) return element;
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
        if (TiXmlElement* found = findModelSet(child, name, depth - 1)) return found;
    return nullptr;
}

int modelSearchDepth(int versionMajor) { return versionMajor < 7 ? 3 : 4; }

// A range of -1 to -1, the starting values in connect, runs from 1 to -1 and so makes no attempt.
bool connectInPortRange(orvScene_api& writer, int first, int last) {
    // Only TCP ports can accept; a wider range in the registry must not stall the host.
    for (int64_t p = std::max(first, 1); p <= std::min(last, 65535); ++p)
        if (writer.connect("127.0.0.1", static_cast<int>(p), kScannedPortMode)) return true;
    return false;
}

RepeatLinkFactory::RepeatLinkFactory() = default;

RepeatLinkFactory::~RepeatLinkFactory() { close(); }

// An open writer is returned again without reconnecting. After a failure the writer is null, so
// the next call makes a fresh attempt.
orvScene_api* RepeatLinkFactory::open() {
    lastError.clear();
    if (!writer && !connect()) lastError = "Failed to connect. " + lastError;
    return writer;
}

void RepeatLinkFactory::close() { disconnect(); }

// The writer belongs to the live library, so its answer has to be taken before the library is
// unloaded. Clearing the pointer makes a second call, such as the destructor's after an explicit
// close, do nothing.
bool RepeatLinkFactory::disconnect() {
    if (!writer) return false;
    const bool stored = writer->disconnect();
    unloadLiveLibrary();
    writer = nullptr;
    return stored;
}

std::vector<LiveInstanceRecord> RepeatLinkFactory::listInstances(QueryApi* query) {
    std::vector<LiveInstanceRecord> list;
    // The elements belong to this document, which therefore has to outlive the loop over them.
    TiXmlDocument document;
    TiXmlElement* root = parseLiveXml(document, query->instancesXml());
    if (!root) return list;
    for (TiXmlElement* instance = root->FirstChildElement(); instance; instance = instance->NextSiblingElement()) {
        LiveInstanceRecord record{0, 0, 0, 0, 0};
        // One missing number drops just this instance; the others are still listed.
        if (!readNumber(instance, "version_major", record.versionMajor)) continue;
        if (record.versionMajor < minVersion || record.versionMajor > maxVersion) continue;
        int processId = 0;
        if (!readNumber(instance, "process_id", processId) ||
            !readNumber(instance, "livelink_port", record.liveLinkPort) ||
            !readNumber(instance, "version_minor", record.versionMinor))
            continue;
        record.processId = processId;
        list.push_back(record);
    }
    return list;
}

// Ranks the instances in one pass: one that shows the scene name wins, then any instance if that
// is allowed, then an idle one. Within each rank the highest major version wins, and since none
// has version 0, the first positive version always replaces it.
LiveInstanceRecord RepeatLinkFactory::selectInstance(QueryApi* query) {
    const LiveInstanceRecord none{0, 0, 0, 0, 0};
    LiveInstanceRecord found = none, any = none, idle = none;
    for (const LiveInstanceRecord& record : listInstances(query)) {
        // Port 0 is let through; connect then scans for a port instead.
        if (record.liveLinkPort < 0) continue;
        // Only a successful attach is paired with the detach at the end of the loop body, so
        // nothing in between may skip to the next record.
        if (!query->attach(record.processId)) continue;
        TiXmlDocument document;
        TiXmlElement* root = parseLiveXml(document, query->statusXml());
        if (root) {
            // Idle means that the root has a first child element and none of that element's
            // children contains further elements. A root without children is not idle.
            bool isIdle = false;
            if (TiXmlElement* first = root->FirstChildElement()) {
                isIdle = true;
                for (TiXmlElement* child = first->FirstChildElement(); child; child = child->NextSiblingElement())
                    if (child->FirstChildElement()) isIdle = false;
            }
            const bool shows =
                !sceneName.empty() && findModelSet(root, sceneName, modelSearchDepth(record.versionMajor));
            // On equal versions the record listed first stays.
            if (isIdle && record.versionMajor > idle.versionMajor) idle = record;
            if (useAnyInstance && record.versionMajor > any.versionMajor) any = record;
            if (shows && record.versionMajor > found.versionMajor) found = record;
        }
        query->detach();
    }
    foundByName = found.versionMajor != 0;
    if (foundByName) return found;
    if (any.versionMajor != 0) return any;
    return idle;
}

bool RepeatLinkFactory::connect() {
    QueryApi* query = orv_get_query_api(minVersion, maxVersion);
    if (!query) {
        lastError = kNoQueryApi;
        return false;
    }
    LiveInstanceRecord record = selectInstance(query);
    if (record.versionMajor == 0) {
        if (installLocator().launch(minVersion, maxVersion)) {
            // Starting at 1, the default of 30 tries gives at most 29 selections with a second
            // after each, so about half a minute of waiting.
            for (int round = 1; round < tries; ++round) {
                record = selectInstance(query);
                // The pause comes before the test, so a renderer that has just appeared also gets
                // this delay before the writer connects.
                sleepMs(static_cast<unsigned>(retrySleepMs));
                if (record.versionMajor != 0) break;
            }
        } else {
            // A failed launch does not end the attempt. With port 0 the scan below still runs, and
            // its failure replaces this message.
            lastError = kLaunchFailed;
            record.liveLinkPort = 0;
        }
    }
    const int advertised = record.liveLinkPort;
    writer = orv_get_scene_api(minVersion, maxVersion);
    if (!writer) {
        lastError = kNoSceneApi;
        return false;
    }
    writer->id(sceneId);
    bool connected = false;
    if (advertised >= 1) {
        connected = writer->connect("localhost", advertised, kAdvertisedPortMode);
    } else {
        int first = -1, last = -1;
        const int status = installLocator().liveLinkPorts(first, last, kPortsMinVersion, kPortsMaxVersion);
        if (status >= -1) connected = connectInPortRange(*writer, first, last);
    }
    if (!connected) {
        lastError = kNoPort;
        // open returns this pointer, so it must not keep a writer that is not connected.
        writer = nullptr;
        return false;
    }
    port = advertised;
    return true;
}

}  // namespace orv
