// Stand-in renderer: announces itself where its live library lists renderers, listens
// on a loopback port, answers attachment and status queries, and keeps every scene
// it receives as a file. Flags make it misbehave on purpose, and it always ends by
// itself after its lifetime.
//
// vistrel_renderer [--version-major N] [--version-minor N] [--port N] [--announce-dir D]
//   [--output-dir D] [--announce-delay-ms N] [--announce-port N] [--no-announce]
//   [--refuse-attach] [--no-status] [--close-after-bytes N] [--kill-after-bytes N]
//   [--stop-after-bytes N] [--never-store] [--modelset NAME]... [--lifetime-ms N] [--report FILE]
// Flags may also come from VISTREL_RENDERER_OPTIONS, blank-separated.
#include <csignal>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LiveProtocol.h"

namespace {

// Dies or freezes at once, as a crashed or suspended renderer would.
#ifdef _WIN32
[[noreturn]] void killSelf() {
    // TerminateProcess runs no exit handlers and flushes no stdio buffers, so a scene being
    // received stays behind as its .part file. The loop keeps the noreturn promise should the call
    // ever come back.
    TerminateProcess(GetCurrentProcess(), 9);
    for (;;) Sleep(INFINITE);
}
// Parks just the calling connection thread, so the loop in main goes on and still ends the process
// at its lifetime.
[[noreturn]] void stopSelf() {
    for (;;) Sleep(INFINITE);
}
#else
void killSelf() { ::raise(SIGKILL); }
// SIGSTOP halts all threads until a SIGCONT; raise then returns and receiveScene goes on with the
// block it holds.
void stopSelf() { ::raise(SIGSTOP); }
#endif

}  // namespace

namespace {

// parseOptions fills this once; each connection thread then works on its own copy, so no locking
// is needed.
struct Options {
    int versionMajor = 13;
    int versionMinor = 0;
    int port = 0;
    std::string announceDir;
    std::string outputDir;
    int announceDelayMs = 0;
    // Tells "not given" from a given 0, so that --announce-port 0 really announces port 0.
    bool announcePortGiven = false;
    int announcePort = 0;
    bool announce = true;
    bool refuseAttach = false;
    bool answerStatus = true;
    // A negative limit is off. Zero is a real limit: the first block reaches it and nothing is
    // kept.
    long long closeAfterBytes = -1;
    // Dies (SIGKILL) or freezes (SIGSTOP) once a scene has brought this many bytes.
    long long killAfterBytes = -1;
    long long stopAfterBytes = -1;
    // Takes every scene in but never confirms one.
    bool neverStore = false;
    std::vector<std::string> modelSets;
    int lifetimeMs = 60000;
    std::string report;
};

std::atomic<bool> stopping{false};
// Connections run in threads of their own, so the count must be atomic for two scenes never to
// share a file name.
std::atomic<int> sceneCount{0};

void onSignal(int) { stopping = true; }

// Stops at the first bad option. A repeated single-value flag overwrites the earlier one, while
// --modelset adds up.
bool parseOptions(const std::vector<std::string>& args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the value, so the loop does not read it as a flag; a value that starts with
        // dashes is taken as it is.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        // Serves int and long long fields alike. The whole text must be a number: "12x" fails on
        // the leftover x, an empty text because no digit was read.
        auto number = [&](auto& out) {
            std::string text;
            if (!value(text)) return false;
            char* end = nullptr;
            const long long n = std::strtoll(text.c_str(), &end, 10);
            if (end == text.c_str() || *end) return false;
            out = static_cast<std::remove_reference_t<decltype(out)>>(n);
            return true;
        };
        std::string text;
        // Assignment binds tighter than the comma, so in the branches with two actions ok holds
        // the result of the read and the second action runs either way. After a failure main exits
        // without using the options.
        bool ok = true;
        if (a == "--version-major") ok = number(o.versionMajor);
        else if (a == "--version-minor") ok = number(o.versionMinor);
        else if (a == "--port") ok = number(o.port);
        else if (a == "--announce-dir") ok = value(o.announceDir);
        else if (a == "--output-dir") ok = value(o.outputDir);
        else if (a == "--announce-delay-ms") ok = number(o.announceDelayMs);
        else if (a == "--announce-port") ok = number(o.announcePort), o.announcePortGiven = true;
        else if (a == "--no-announce") o.announce = false;
        else if (a == "--refuse-attach") o.refuseAttach = true;
        else if (a == "--no-status") o.answerStatus = false;
        else if (a == "--close-after-bytes") ok = number(o.closeAfterBytes);
        else if (a == "--kill-after-bytes") ok = number(o.killAfterBytes);
        else if (a == "--stop-after-bytes") ok = number(o.stopAfterBytes);
        else if (a == "--never-store") o.neverStore = true;
        else if (a == "--modelset") ok = value(text), o.modelSets.push_back(text);
        else if (a == "--lifetime-ms") ok = number(o.lifetimeMs);
        else if (a == "--report") ok = value(o.report);
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "vistrel_renderer: bad option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

// Works character by character, so an ampersand it has just written is not escaped again: a<b
// becomes a&lt;b. Apostrophes may stay, since statusXml puts its attributes in double quotes.
std::string xmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Idle while no model set is loaded: the first child of the root has no grandchildren.
std::string statusXml(const Options& o) {
    if (o.modelSets.empty()) return "<status><idle/></status>";
    std::string xml = "<status><scene>";
    for (const std::string& name : o.modelSets)
        xml += "<modelset name=\"" + xmlEscape(name) + "\" modelset=\"active\"><object/></modelset>";
    return xml + "</scene></status>";
}

void serveAttachment(int fd, const Options& o) {
    if (o.refuseAttach) {
        livelink::sendText(fd, "REFUSED\n");
        return;
    }
    if (!livelink::sendText(fd, "ATTACHED\n")) return;
    std::string command;
    while (!stopping && livelink::readLine(fd, command, 30000)) {
        if (command == "STATUS") {
            // Unlike a refusal, this leaves the attachment open for further commands.
            if (!o.answerStatus) {
                livelink::sendText(fd, "NOSTATUS\n");
                continue;
            }
            const std::string xml = statusXml(o);
            // The count is in bytes and no newline follows the XML, so the client must read by
            // length. The idle answer is 24 bytes long and goes out as "STATUS 24", a newline and
            // the XML.
            livelink::sendText(fd, "STATUS " + std::to_string(xml.size()) + "\n" + xml);
        } else {
            return;  // DETACH, or anything else
        }
    }
}

void receiveScene(int fd, const Options& o) {
    const int number = ++sceneCount;
    const std::string name =
        o.outputDir + "/scene-" + std::to_string(livelink::currentProcessId()) + "-" + std::to_string(number);
    // The file grows under a .part name, so whoever looks for .vxp files does not pick up half a
    // scene. Binary mode keeps Windows from changing newline bytes.
    FILE* out = std::fopen((name + ".part").c_str(), "wb");
    if (!out) return;
    long long total = 0;
    std::vector<char> buffer(1 << 20);
    // Becomes true when the stream ends in order; a timeout, a read error or the close limit
    // leaves it false, and the file is then named .broken.
    bool ended = false;
    for (;;) {
        if (livelink::waitReadable(fd, 30000) <= 0) break;  // a silent client is let go
        const long long n = livelink::receiveSome(fd, buffer.data(), buffer.size());
#ifndef _WIN32
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) {
            // Zero means the client has finished sending. To read the reply below, it must close
            // its sending side alone.
            ended = n == 0;
            break;
        }
        long long keep = n;
        // Limits are checked before the block is written. With a limit of 1000, 800 bytes taken
        // and a block of 300, the process dies with at most 800 bytes in the file.
        if (o.killAfterBytes >= 0 && total + keep >= o.killAfterBytes) killSelf();
        if (o.stopAfterBytes >= 0 && total + keep >= o.stopAfterBytes) stopSelf();
        if (o.closeAfterBytes >= 0 && total + keep >= o.closeAfterBytes) {
            // Here the file gets exactly the limit: 1000 - 800 keeps 200 of the 300 bytes. The
            // result cannot be negative, because total was below the limit after each earlier
            // block.
            keep = o.closeAfterBytes - total;
            std::fwrite(buffer.data(), 1, static_cast<size_t>(keep), out);
            total += keep;
            break;  // dies mid-stream: closed without reading the rest
        }
        std::fwrite(buffer.data(), 1, static_cast<size_t>(keep), out);
        total += keep;
    }
    // fclose writes out what is still buffered, so its result counts for the reply. It must also
    // come before the rename, as Windows does not rename a file held open this way.
    const bool stored = std::fclose(out) == 0;
    const bool kept = ended && !o.neverStore;
    std::rename((name + ".part").c_str(), (name + (kept ? ".vxp" : ".broken")).c_str());
    // Sent after the rename, so a client that looks for the file on this reply can go by its final
    // name.
    if (ended && stored && !o.neverStore) livelink::sendText(fd, "RECEIVED " + std::to_string(total) + "\n");
}

// Runs one connection in its own thread: greeting first, then a single command that decides what
// the connection is for. The handlers leave the socket open on return, because it is closed here.
void serve(int fd, const Options& o) {
    const std::string greeting = std::string(livelink::kGreeting) + " " + std::to_string(livelink::currentProcessId()) + " " +
                                 std::to_string(o.versionMajor) + "." + std::to_string(o.versionMinor) + "\n";
    std::string command;
    if (livelink::sendText(fd, greeting) && livelink::readLine(fd, command, 10000)) {
        // ATTACH must match exactly, while SCENE is matched as a prefix and may carry more text on
        // its line.
        if (command == "ATTACH") serveAttachment(fd, o);
        else if (command.rfind("SCENE", 0) == 0) receiveScene(fd, o);
    }
    livelink::closeSocket(fd);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // These words come after the command line, so they win over the same single-value flags there.
    // Splitting at blanks means a value from here cannot contain one.
    if (const char* extra = std::getenv(livelink::kRendererOptionsVariable)) {
        std::istringstream words(extra);
        for (std::string w; words >> w;) args.push_back(w);
    }
    Options o;
    if (!parseOptions(args, o)) return 2;
    if (o.announceDir.empty()) o.announceDir = livelink::announceDir();
    if (o.announce && o.announceDir.empty()) {
        std::fprintf(stderr, "vistrel_renderer: no usable announcement folder\n");
        return 1;
    }
    // The current folder is reached just with --no-announce, since an announcing renderer without
    // a folder has already returned.
    if (o.outputDir.empty()) o.outputDir = o.announceDir.empty() ? "." : o.announceDir;

#ifdef _WIN32
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
#else
    struct sigaction action {};
    // With no SA_RESTART flag set, a signal can interrupt a blocking read, which receiveScene then
    // retries.
    action.sa_handler = onSignal;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
#endif

    int port = 0;
    const int listener = livelink::listenLoopback(o.port, port);
    if (listener < 0) {
        std::perror("vistrel_renderer: listen");
        return 1;
    }
    if (!o.report.empty()) {
        // Written once the listener is up and renamed when complete, so a reader waiting for the
        // report finds a whole file with a port that already takes connections.
        const std::string temporary = o.report + ".part";
        if (FILE* f = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(f, "pid %lld\nport %d\n", static_cast<long long>(livelink::currentProcessId()), port);
            std::fclose(f);
#ifdef _WIN32
            std::remove(o.report.c_str());  // Windows renames onto no existing file
#endif
            std::rename(temporary.c_str(), o.report.c_str());
        }
    }

    // The steady clock keeps the lifetime and the delay right when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::milliseconds(o.lifetimeMs);
    const auto announceAt = start + std::chrono::milliseconds(o.announceDelayMs);
    bool announced = false;
    const std::string announcement =
        o.announceDir + "/" + std::to_string(livelink::currentProcessId()) + livelink::kAnnouncementSuffix;
    while (!stopping && std::chrono::steady_clock::now() < end) {
        // A failed write leaves announced false, so the next pass tries again.
        if (o.announce && !announced && std::chrono::steady_clock::now() >= announceAt) {
            livelink::Announcement a;
            a.versionMajor = o.versionMajor;
            a.versionMinor = o.versionMinor;
            a.processId = livelink::currentProcessId();
            a.liveLinkPort = o.announcePortGiven ? o.announcePort : port;
            a.controlPort = port;
            announced = livelink::writeAnnouncement(o.announceDir, a);
        }
        // The short wait lets the loop notice a signal, the end of the lifetime or the time to
        // announce even when no client comes.
        if (livelink::waitReadable(listener, 20) > 0) {
            const int client = livelink::acceptClient(listener);
            if (client >= 0) std::thread(serve, client, o).detach();
        }
    }
    // Withdrawn before the listener closes, so that new clients are not sent to a closed port.
    if (announced) std::remove(announcement.c_str());
    livelink::closeSocket(listener);
    std::fflush(nullptr);
    // Detached threads may still be running, and a normal return would destroy static objects
    // under them. _Exit skips that but flushes nothing, hence the fflush before it.
    std::_Exit(0);
}
