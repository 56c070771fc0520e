// Stand-in of the renderer's live library: lists the renderers that announced
// themselves, attaches to one for status queries, and streams a scene to one through
// a writer that writes the text scene format onto the loopback connection.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <thread>
#else
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LiveProtocol.h"
#include "VistrelLive.h"
#include "orvScene_api_file.h"

namespace {

// Bounds the TCP connect alone. The greeting has its own wait of the same length, so reaching a
// port that accepts but says nothing can take about four seconds in total.
constexpr int kConnectTimeoutMs = 2000;
constexpr int kGreetingTimeoutMs = 2000;
constexpr int kStandardReplyTimeoutMs = 10000;
// A write that a renderer has not taken in this long, however it is split, ends the
// scene: a renderer that stops or barely reads never holds the host longer.
constexpr int kStandardSendTimeoutMs = 10000;
// Tests shorten the two waits for a renderer that has stopped.
constexpr const char* kTimeoutVariable = "VISTREL_LIVE_TIMEOUT_MS";

// The variable can shorten a wait but never lengthen it. With a standard of 10000, "500" gives
// 500, while "20000", "0", "-5" and "500ms" all give 10000, because the whole text must be a
// number from 1 to the standard.
int timeoutMs(int standard) {
    const char* text = std::getenv(kTimeoutVariable);
    if (!text || !*text) return standard;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 && value <= standard ? static_cast<int>(value) : standard;
}
// 16 MiB (16,777,216 bytes). The length of a status comes from the peer, so it is held against
// this bound before any of the body is read.
constexpr size_t kMaxStatusBytes = 16u << 20;
// 1 MiB, shared by the stream's buffer and, on Windows, by the pipe and the sending thread's
// buffer.
constexpr size_t kStreamBuffer = 1u << 20;

// The tag is written as it stands, without escaping, so it must be a valid element name. The value
// is a number and needs no escaping.
std::string xmlNumber(const char* tag, long long value) {
    return std::string("<") + tag + ">" + std::to_string(value) + "</" + tag + ">";
}

// Holds at most one attachment, as an open connection in session_. The XML texts are members so
// that the pointers handed out stay valid after the call returns.
class StandInQuery : public QueryApi {
public:
    // Closes the connection without sending DETACH; by the protocol the end of the connection ends
    // the attachment too.
    ~StandInQuery() { endAttachment(); }

    const char* instancesXml() override {
        // The text is rebuilt on each call, so a pointer from an earlier call must not be used
        // after the next one.
        instances_ = "<instances>";
        // The advertised liveLinkPort goes into the XML. attach() connects to controlPort instead,
        // which never leaves this class.
        for (const livelink::Announcement& a : livelink::readAnnouncements(livelink::announceDir()))
            instances_ += "<instance>" + xmlNumber("version_major", a.versionMajor) +
                          xmlNumber("version_minor", a.versionMinor) + xmlNumber("process_id", a.processId) +
                          xmlNumber("livelink_port", a.liveLinkPort) + "</instance>";
        instances_ += "</instances>";
        return instances_.c_str();
    }

    bool attach(int64_t processId) override {
        // The old attachment goes first, so a failed attach leaves the object detached and not on
        // its previous renderer.
        endAttachment();
        for (const livelink::Announcement& a : livelink::readAnnouncements(livelink::announceDir())) {
            // The first announcement with this process id decides: if its connection or handshake
            // fails, no later entry is tried.
            if (a.processId != processId) continue;
            const int fd = livelink::connectLoopback(a.controlPort, kConnectTimeoutMs);
            if (fd < 0) return false;
            std::string reply;
            // The order follows the protocol: the greeting must be read before ATTACH is sent.
            // Comparing the greeting's id with the requested one catches a stale announcement
            // whose port now belongs to another renderer.
            if (livelink::readGreeting(fd, kGreetingTimeoutMs) == processId && livelink::sendText(fd, "ATTACH\n") &&
                livelink::readLine(fd, reply, timeoutMs(kStandardReplyTimeoutMs)) && reply == "ATTACHED") {
                // From here session_ owns the socket and endAttachment() closes it. Until this
                // line a failure has to close fd itself.
                session_ = fd;
                return true;
            }
            livelink::closeSocket(fd);
            return false;
        }
        return false;
    }

    void reserved3() override {}

    bool detach() override {
        if (session_ < 0) return false;
        // The result is not needed: if the line cannot be sent, closing the connection right after
        // detaches all the same.
        livelink::sendText(session_, "DETACH\n");
        endAttachment();
        return true;
    }

    void reserved5() override {}
    void reserved6() override {}

    // Null means that no status was obtained: not attached, no reply in time, NOSTATUS, or a body
    // that is too large or incomplete. The session is not closed in these cases. A returned
    // pointer holds until the next call.
    const char* statusXml() override {
        std::string line;
        // rfind with position 0 tests for a prefix, so "STATUS 120" passes and "NOSTATUS" does
        // not.
        if (session_ < 0 || !livelink::sendText(session_, "STATUS\n") ||
            !livelink::readLine(session_, line, timeoutMs(kStandardReplyTimeoutMs)) || line.rfind("STATUS ", 0) != 0)
            return nullptr;
        // Skips the 7 characters of "STATUS ", so "STATUS 120" gives 120. A number too large for
        // the type becomes its maximum, which the size check below refuses.
        const unsigned long long size = std::strtoull(line.c_str() + 7, nullptr, 10);
        if (size > kMaxStatusBytes || !livelink::readExact(session_, status_, size, timeoutMs(kStandardReplyTimeoutMs))) return nullptr;
        return status_.c_str();
    }

private:
    // May be called at any time and more than once: session_ is -1 whenever nothing is open, so no
    // descriptor is closed twice.
    void endAttachment() {
        if (session_ >= 0) livelink::closeSocket(session_);
        session_ = -1;
    }

    std::string instances_, status_;
    int session_ = -1;
};

// The scene's bytes go to the socket; a peer that is gone makes every later write
// fail at once instead of raising SIGPIPE or blocking.
struct SocketSink {
    // Borrowed: LiveWriter opens and closes the socket, because it still reads the renderer's
    // answer after the last write.
    int fd = -1;
    int sendTimeoutMs = kStandardSendTimeoutMs;  // for each write as a whole
    // Never reset. A failed send may have passed on part of its data, so anything sent after it
    // would leave a gap in the scene.
    bool broken = false;
    // Counts the bytes of complete sends only. disconnect() compares it with the number that the
    // renderer reports.
    unsigned long long sent = 0;
};

// Sends all of the data or marks the sink as broken. Once it is broken, sendAll is not called
// again, so the timeout is waited for at most once per connection.
bool sinkSend(SocketSink* sink, const char* data, size_t size) {
    if (sink->broken || !livelink::sendAll(sink->fd, data, size, sink->sendTimeoutMs)) {
        sink->broken = true;
        return false;
    }
    sink->sent += size;
    return true;
}

#ifdef _WIN32
// Windows' C library has no stream of one's own: the writer writes into a pipe whose
// other end a thread sends on. Once the peer is gone the thread only drains the pipe.
class SocketStream {
public:
    // Returns the writing end as a stream that the caller must close. The sink must outlive the
    // thread, so it may be freed only after finish().
    FILE* open(SocketSink* sink) {
        int ends[2];
        // No translation of line ends, or the byte count would differ from what was written. The
        // ends are not inherited: a child process holding the writing end would keep the pipe open
        // and the thread would never see its end.
        if (_pipe(ends, kStreamBuffer, _O_BINARY | _O_NOINHERIT) != 0) return nullptr;
        // On success the stream owns ends[1] and closes it with fclose. On failure both ends still
        // belong to this method.
        FILE* stream = _fdopen(ends[1], "wb");
        if (!stream) {
            _close(ends[0]);
            _close(ends[1]);
            return nullptr;
        }
        reader_ = ends[0];
        sender_ = std::thread([this, sink] {
            // As large as the stream's buffer: each read is one write to the renderer.
            std::vector<char> buffer(kStreamBuffer);
            // _read gives 0 once the writing end is closed and the pipe is empty, and -1 on an
            // error; both end the loop. The result of sinkSend is ignored on purpose: if the
            // thread stopped reading, the writer would block as soon as the pipe was full.
            for (int n; (n = _read(reader_, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0;)
                sinkSend(sink, buffer.data(), static_cast<size_t>(n));
            _close(reader_);
        });
        return stream;
    }
    // After the stream is closed: every byte written has been sent or dropped.
    void finish() {
        // Waits for the end of the pipe, so calling this while the stream is still open would
        // block forever. A second call does nothing.
        if (sender_.joinable()) sender_.join();
    }
    ~SocketStream() { finish(); }

private:
    int reader_ = -1;
    std::thread sender_;
};
#else
// A cookie stream's write reports failure as 0 bytes: glibc takes -1 for a size and
// then reads past the caller's buffer.
ssize_t sinkWrite(void* cookie, const char* data, size_t size) {
    // The cookie is the SocketSink given to fopencookie. The result is either the full size or 0,
    // never a partial count.
    auto* sink = static_cast<SocketSink*>(cookie);
    if (!sinkSend(sink, data, size)) {
        errno = EPIPE;
        return 0;
    }
    return static_cast<ssize_t>(size);
}
#endif

// Compares the exact text, so "::1" or "LOCALHOST" is refused, and so is null. The name serves
// only as a check, since connectLoopback takes just the port.
bool isLoopback(const char* host) {
    if (!host) return false;
    return std::strcmp(host, "localhost") == 0 || std::strcmp(host, "127.0.0.1") == 0;
}

// The live writer: until connected every operation does nothing; once connected, the
// text scene writer writes onto the connection.
class LiveWriter : public orvScene_api {
public:
    // A scene still open is finished here, which can wait for the renderer's answer up to the
    // reply timeout.
    ~LiveWriter() override { disconnect(); }

    void reserved1() override {}

    bool connect(const char* host, int port, int) override {
        // scene_ marks the connected state, so a second connect is refused until disconnect() has
        // run.
        if (scene_ || !isLoopback(host)) return false;
        const int fd = livelink::connectLoopback(port, kConnectTimeoutMs);
        if (fd < 0) return false;
        // Only a renderer gets the scene: it names itself before anything is sent.
        const int64_t pid = livelink::readGreeting(fd, kGreetingTimeoutMs);
        // The id is sent in the command line, so it must be set through id() before connecting;
        // id(7) leads to "SCENE 7". After this line everything sent is scene text.
        if (pid <= 0 || !livelink::processAlive(pid) ||
            !livelink::sendText(fd, "SCENE " + std::to_string(sceneId_) + "\n")) {
            livelink::closeSocket(fd);
            return false;
        }
        // On the heap, because the stream or the sending thread keeps its raw address until the
        // connection ends.
        sink_ = std::make_unique<SocketSink>();
        sink_->fd = fd;
        sink_->sendTimeoutMs = timeoutMs(kStandardSendTimeoutMs);
#ifdef _WIN32
        socketStream_ = std::make_unique<SocketStream>();
        stream_ = socketStream_->open(sink_.get());
#else
        // Without a close callback, fclose leaves the socket open. disconnect() relies on this to
        // read the answer after closing the stream.
        stream_ = ::fopencookie(sink_.get(), "w", cookie_io_functions_t{nullptr, sinkWrite, nullptr, nullptr});
#endif
        if (!stream_) {
            livelink::closeSocket(fd);
            sink_.reset();
            return false;
        }
        // Must come before the first output on the stream. The large buffer turns many small
        // writes of the scene writer into few sends.
        std::setvbuf(stream_, nullptr, _IOFBF, kStreamBuffer);
        scene_ = std::make_unique<orvScene_api_file>(stream_, true);
        return true;
    }

    // True when the renderer confirmed that it stored every byte of the scene.
    bool disconnect() override {
        if (!scene_) return false;
        // The scene writer goes first, while its stream is still open, so that anything it writes
        // on its way out is part of the scene.
        scene_.reset();
        // On Linux this sends the last buffered bytes and shows whether that worked. On Windows it
        // only fills the pipe, so the outcome on the socket is known later, from broken.
        bool flushed = std::fflush(stream_) == 0;
        std::fclose(stream_);
        stream_ = nullptr;
#ifdef _WIN32
        // Must follow fclose, which ends the pipe, and precede the reads of broken and sent, which
        // the thread changes until it is joined.
        socketStream_->finish();
        socketStream_.reset();
#endif
        flushed = flushed && !sink_->broken;
        std::string reply;
        bool confirmed = false;
        // Ending the sending side tells the renderer that the scene is complete, while the answer
        // can still come in. After 5000 sent bytes, only "RECEIVED 5000" counts as confirmed.
        if (flushed && livelink::shutdownSending(sink_->fd) &&
            livelink::readLine(sink_->fd, reply, timeoutMs(kStandardReplyTimeoutMs)))
            confirmed = reply == "RECEIVED " + std::to_string(sink_->sent);
        livelink::closeSocket(sink_->fd);
        sink_.reset();
        return confirmed;
    }

    // Before connecting the id is kept for the SCENE line, and it stays for later connections.
    // While connected it goes to the text writer and the kept id does not change.
    void id(uint32_t value) override {
        if (scene_)
            scene_->id(value);
        else
            sceneId_ = value;
    }

    // The forwards below share one pattern: without a connection they return false, 0 or null, and
    // those without a result do nothing.
    bool reserved4() override { return scene_ && scene_->reserved4(); }
    bool beginGroup(const char* n, bool i) override { return scene_ && scene_->beginGroup(n, i); }
    void endGroup() override { if (scene_) scene_->endGroup(); }
    bool beginObject(const char* n, bool i) override { return scene_ && scene_->beginObject(n, i); }
    void endObject() override { if (scene_) scene_->endObject(); }
    bool beginGeometry(const char* t) override { return scene_ && scene_->beginGeometry(t); }
    void endGeometry() override { if (scene_) scene_->endGeometry(); }
    bool beginAnimation(const char* t, const char* n) override { return scene_ && scene_->beginAnimation(t, n); }
    bool endAnimation() override { return scene_ && scene_->endAnimation(); }
    bool beginLoad(const char* m) override { return scene_ && scene_->beginLoad(m); }
    void endLoad() override { if (scene_) scene_->endLoad(); }
    bool beginOptions() override { return scene_ && scene_->beginOptions(); }
    void endOptions() override { if (scene_) scene_->endOptions(); }
    bool beginCamera(const char* n) override { return scene_ && scene_->beginCamera(n); }
    void endCamera() override { if (scene_) scene_->endCamera(); }
    bool beginImage() override { return scene_ && scene_->beginImage(); }
    void endImage() override { if (scene_) scene_->endImage(); }
    bool beginOutput(const char* a, const char* b, const char* c) override {
        return scene_ && scene_->beginOutput(a, b, c);
    }
    void endOutput() override { if (scene_) scene_->endOutput(); }
    bool beginLight(const char* n) override { return scene_ && scene_->beginLight(n); }
    void endLight() override { if (scene_) scene_->endLight(); }
    bool beginAccel(const char* n) override { return scene_ && scene_->beginAccel(n); }
    void endAccel() override { if (scene_) scene_->endAccel(); }
    void transform(const double m[16]) override { if (scene_) scene_->transform(m); }
    void setTransform(const double m[16]) override { if (scene_) scene_->setTransform(m); }
    void scale(const double* x, const double* y, const double* z) override { if (scene_) scene_->scale(x, y, z); }
    void rotate(const double* x, const double* y, const double* z) override { if (scene_) scene_->rotate(x, y, z); }
    void translate(const double* x, const double* y, const double* z) override {
        if (scene_) scene_->translate(x, y, z);
    }
    bool beginMatrixDefinition(const char* n) override { return scene_ && scene_->beginMatrixDefinition(n); }
    void endMatrixDefinition() override { if (scene_) scene_->endMatrixDefinition(); }
    bool beginMaterial(const char* n, bool i) override { return scene_ && scene_->beginMaterial(n, i); }
    bool useMaterial(const char* n) override { return scene_ && scene_->useMaterial(n); }
    void endMaterial() override { if (scene_) scene_->endMaterial(); }
    void useShaderText(int c, const TextRecord* s) override { if (scene_) scene_->useShaderText(c, s); }
    void useShaderId(int c, int i) override { if (scene_) scene_->useShaderId(c, i); }
    bool beginShaderDefinition(const char* n, const char* t) override {
        return scene_ && scene_->beginShaderDefinition(n, t);
    }
    bool beginShaderNode(const char* t, int i) override { return scene_ && scene_->beginShaderNode(t, i); }
    void endShader() override { if (scene_) scene_->endShader(); }
    // Null while not connected, so a caller has to test it before writing into the buffer.
    TextRecord* currentBuffer() override { return scene_ ? scene_->currentBuffer() : nullptr; }
    void pushBuffer() override { if (scene_) scene_->pushBuffer(); }
    void popBuffer() override { if (scene_) scene_->popBuffer(); }
    bool setParameter(const char* n, uint32_t t, const void* v) override {
        return scene_ && scene_->setParameter(n, t, v);
    }
    bool linkParameter(const char* n, int s) override { return scene_ && scene_->linkParameter(n, s); }
    bool linkParameterText(const char* n, const TextRecord* t) override {
        return scene_ && scene_->linkParameterText(n, t);
    }
    bool beginArray(const char* n) override { return scene_ && scene_->beginArray(n); }
    void endArray() override { if (scene_) scene_->endArray(); }
    void arrayElement(uint32_t t, const void* v) override { if (scene_) scene_->arrayElement(t, v); }
    int reserved51() override { return scene_ ? scene_->reserved51() : 0; }
    int reserved52() override { return scene_ ? scene_->reserved52() : 0; }
    int reserved53() override { return scene_ ? scene_->reserved53() : 0; }
    void attribute(const char* k, const char* v) override { if (scene_) scene_->attribute(k, v); }
    // Variable arguments cannot be handed on to another variadic method, so the text is formatted
    // here and passed on as one string.
    void print(const char* format, ...) override {
        if (!scene_) return;
        va_list args;
        va_start(args, format);
        va_list copy;
        // Measuring uses up an argument list, so it works on a copy and leaves args for the real
        // formatting.
        va_copy(copy, args);
        const int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        // For "r=%d" with 12, n is 4 and the limit 5: the final zero lands on the string's own
        // terminator. A format error gives a negative n and an empty text.
        if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
        va_end(args);
        // Passed through "%s" so that a percent sign in the finished text is not taken for a
        // format again.
        scene_->print("%s", text.c_str());
    }
    void setOptions(uint32_t o) override { if (scene_) scene_->setOptions(o); }
    void version(uint32_t v) override { if (scene_) scene_->version(v); }
    void reserved58() override { if (scene_) scene_->reserved58(); }
    void progress(const char* t, float f) override { if (scene_) scene_->progress(t, f); }
    void icon(const unsigned char* d, uint32_t s) override { if (scene_) scene_->icon(d, s); }
    void blobEntry(const char* k, const unsigned char* d, uint32_t s) override {
        if (scene_) scene_->blobEntry(k, d, s);
    }
    void flags(uint32_t f) override { if (scene_) scene_->flags(f); }
    bool reserved64() override { return scene_ && scene_->reserved64(); }
    bool render() override { return scene_ && scene_->render(); }
    void printMessage(const char* t) override { if (scene_) scene_->printMessage(t); }
    void error(const char* t) override { if (scene_) scene_->error(t); }

private:
    std::unique_ptr<orvScene_api_file> scene_;
    std::unique_ptr<SocketSink> sink_;
#ifdef _WIN32
    std::unique_ptr<SocketStream> socketStream_;
#endif
    // Not null exactly while scene_ exists. disconnect() closes it, after the scene writer is
    // gone.
    FILE* stream_ = nullptr;
    uint32_t sceneId_ = 0;
};

// Owns the query and the writer, so the pointers it returns are valid only as long as this object.
// The two use separate connections: a scene can be sent without an attachment.
class StandInLive : public LiveInterface {
public:
    orvScene_api* sceneApi() override { return &writer_; }
    QueryApi* queryApi() override { return &query_; }

private:
    StandInQuery query_;
    LiveWriter writer_;
};

}  // namespace

#ifdef _WIN32
extern "C" __declspec(dllexport) LiveInterface* vistrel_live_initialize() { return new StandInLive; }
#else
// C linkage keeps the exported name plain, so that it can be looked up by name at run time. Each
// call makes a new, independent object.
extern "C" __attribute__((visibility("default"))) LiveInterface* vistrel_live_initialize() { return new StandInLive; }
#endif
