#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>
#include <algorithm>
#include <thread>

#include "LightFileFactory.h"
#include "LiveFixture.h"
#include "RepeatLinkFactory.h"
#include "SampleScene.h"
#include "vistrellive_loader.h"

namespace {

// Compared with lastError as a whole string, so any change of wording in the factory fails these
// tests.
const std::string kLaunchFailed = "Unabled to launch Vistrel. Please check your Vistrel installation.";
const std::string kNoPort =
    "Failed to connect. Could not connect on any known port. Please check your Vistrel installation and Live Link "
    "settings.";

class LiveLink : public LiveFixture {
protected:
    // The scene as a file export writes it, less the file's header lines.
    std::string fileExportBody() {
        const fs::path path = registry.folder() / "export.vxp";
        {
            // The scope ends the file factory before the file is read back.
            orv::LightFileFactory file(path.string());
            writeSampleScene(file);
            file.close();
        }
        const std::string text = testsupport::readFile(path);
        const std::string lastHeaderLine = "// This is a Vistrel scene file\n\n";
        const size_t body = text.find(lastHeaderLine);
        EXPECT_EQ(text.rfind("//---quenor:dal:7---\n", 0), 0u);
        // A missing header line returns the whole text, so a comparison shows it instead of
        // throwing from substr.
        return body == std::string::npos ? text : text.substr(body + lastHeaderLine.size());
    }
};

TEST_F(LiveLink, LaunchedRendererReceivesTheWholeScene) {
    install();
    // No renderer runs yet, so allowing any instance finds none and the installed one is started.
    orv::RepeatLinkFactory factory;
    factory.setUseAnyInstance(true);
    writeSampleScene(factory);
    EXPECT_EQ(factory.lastError, "");
    const auto announced = livelink::readAnnouncements(announce_.string());
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(factory.port, announced[0].liveLinkPort);
    EXPECT_NE(factory.writer, nullptr);
    factory.close();
    EXPECT_EQ(factory.writer, nullptr);
    const auto scenes = receivedScenes();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0], fileExportBody());
}

TEST_F(LiveLink, LateAnnouncementIsWaitedFor) {
    install();
    // The launched renderer takes its flags from the environment, so they must be set before
    // open().
    setLaunchOptions("--announce-delay-ms 2500");
    orv::RepeatLinkFactory factory;
    factory.setUseAnyInstance(true);
    ASSERT_NE(factory.open(), nullptr) << factory.lastError;
    EXPECT_GT(factory.port, 0);
    factory.close();
}

TEST_F(LiveLink, FailedStartStillScansTheRegistryRange) {
    install(false);
    // Nothing is announced, so waiting for it would cost the full five seconds; the port comes
    // from the renderer's report file.
    const Renderer r = startRenderer("--no-announce", false);
    // A range of one port leaves the scan a single candidate.
    setPortRange(r.port, r.port);
    orv::RepeatLinkFactory factory;
    writeSampleScene(factory);
    ASSERT_NE(factory.writer, nullptr);
    EXPECT_EQ(factory.lastError, kLaunchFailed);  // the success leaves the reason in place
    EXPECT_EQ(factory.port, 0);
    factory.close();
    const auto scenes = receivedScenes();
    ASSERT_EQ(scenes.size(), 1u);
    EXPECT_EQ(scenes[0], fileExportBody());
}

TEST_F(LiveLink, AdvertisedPortZeroIsConnectedThroughTheScan) {
    // The broken installation proves the point: had a start been tried, lastError would hold the
    // launch message.
    install(false);
    const Renderer r = startRenderer("--announce-port 0");
    setPortRange(r.port, r.port);
    orv::RepeatLinkFactory factory;
    factory.setUseAnyInstance(true);
    ASSERT_NE(factory.open(), nullptr) << factory.lastError;
    EXPECT_EQ(factory.lastError, "");  // selected: nothing was started
    EXPECT_EQ(factory.port, 0);
}

// Renderers that the selection must pass over: the start is tried (and fails here),
// and the scan of the registry range then reaches the same renderer.
class Unselectable : public LiveLink, public ::testing::WithParamInterface<const char*> {};

TEST_P(Unselectable, RendererIsPassedOver) {
    install(false);
    const Renderer r = startRenderer(GetParam());
    setPortRange(r.port, r.port);
    orv::RepeatLinkFactory factory;
    factory.setUseAnyInstance(true);
    ASSERT_NE(factory.open(), nullptr) << factory.lastError;
    // This message shows that the announced renderer was rejected and a start tried; a selected
    // one leaves lastError empty, as with advertised port 0.
    EXPECT_EQ(factory.lastError, kLaunchFailed);
    EXPECT_EQ(factory.port, 0);
}

INSTANTIATE_TEST_SUITE_P(LiveLink, Unselectable,
                         ::testing::Values("--announce-port -1", "--version-major 5", "--version-major 100",
                                           "--refuse-attach", "--no-status"));

TEST_F(LiveLink, MissingMaximumPortAndNoRendererFails) {
    install(false);
    // A negative last writes no maximum to the registry, so only the first port is given.
    setPortRange(1, -1);
    orv::RepeatLinkFactory factory;
    EXPECT_EQ(factory.open(), nullptr);
    EXPECT_EQ(factory.lastError, kNoPort);
    factory.close();  // nothing to close: the library stays loaded
}

TEST_F(LiveLink, OpenTwiceKeepsTheWriterAndCloseThenOpenConnectsAgain) {
    install();
    // Started directly so that both connections can find the same running renderer.
    startRenderer("");
    orv::RepeatLinkFactory factory;
    factory.setUseAnyInstance(true);
    orvScene_api* first = factory.open();
    ASSERT_NE(first, nullptr) << factory.lastError;
    EXPECT_EQ(factory.open(), first);
    factory.close();
    // Each closed connection stores one scene, even though nothing was written into it.
    EXPECT_EQ(receivedScenes().size(), 1u);
    ASSERT_NE(factory.open(), nullptr) << factory.lastError;
    factory.close();
    EXPECT_EQ(receivedScenes().size(), 2u);
}

// A listener on the registry range that is no renderer.
class Impostor {
public:
    explicit Impostor(std::string greeting) : greeting_(std::move(greeting)) {
        // Port 0 lets the system pick a free port, which port_ then holds. The thread starts
        // afterwards, since run() uses fd_ at once.
        fd_ = livelink::listenLoopback(0, port_);
        thread_ = std::thread([this] { run(); });
    }
    ~Impostor() {
        stop_ = true;
        // Joined before the socket closes, so run() never waits on a closed descriptor; its 20 ms
        // waits let it notice stop_ soon.
        thread_.join();
        livelink::closeSocket(fd_);
    }
    int port() const { return port_; }
    size_t received() const { return received_; }

private:
    void run() {
        while (!stop_) {
            if (livelink::waitReadable(fd_, 20) <= 0) continue;
            const int client = livelink::acceptClient(fd_);
            if (client < 0) continue;
            livelink::sendText(client, greeting_);
            char buffer[4096];
            // Serves one client for at most 150 waits of 20 ms, about 3 seconds, so a silent
            // client cannot hold the thread.
            for (int i = 0; i < 150 && !stop_; ++i) {
                if (livelink::waitReadable(client, 20) <= 0) continue;
                const long long n = livelink::receiveSome(client, buffer, sizeof buffer);
                if (n <= 0) break;
                received_ += static_cast<size_t>(n);
            }
            livelink::closeSocket(client);
        }
    }

    std::string greeting_;
    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    // Summed over all clients by the thread while the test reads it, hence atomic.
    std::atomic<size_t> received_{0};
    std::thread thread_;
};

class ImpostorListener : public LiveLink, public ::testing::WithParamInterface<const char*> {};

TEST_P(ImpostorListener, GetsNoScene) {
    install(false);
    Impostor impostor(GetParam());
    setPortRange(impostor.port(), impostor.port());
    orv::RepeatLinkFactory factory;
    EXPECT_EQ(factory.open(), nullptr);
    EXPECT_EQ(factory.lastError, kNoPort);
    // The greeting must be judged before a single byte of the scene goes out.
    EXPECT_EQ(impostor.received(), 0u);
}

// The last three begin as a renderer's greeting does but carry 0, a huge number or no number, so
// the prefix alone must not be enough.
INSTANTIATE_TEST_SUITE_P(LiveLink, ImpostorListener,
                         ::testing::Values("", "SSH-2.0-OpenSSH_9.2\r\n", "VISTREL-RENDERER 0 13.0\n",
                                           "VISTREL-RENDERER 999999999 13.0\n", "VISTREL-RENDERER x\n"));

TEST_F(LiveLink, RendererDyingMidStreamEndsTheExportCleanly) {
    install();
    startRenderer("--close-after-bytes 20000");
    orv::RepeatLinkFactory factory;
    factory.setUseAnyInstance(true);
    writeSampleScene(factory, 600);  // megabytes, far more than the renderer takes
    ASSERT_NE(factory.writer, nullptr);
    orvScene_api* writer = factory.writer;
    // The writer outlives its connection: calls on it must still return when the other end is
    // gone.
    writer->printMessage("after the renderer went away");
    EXPECT_FALSE(writer->disconnect());  // the renderer never confirmed the scene
    factory.close();
    EXPECT_TRUE(receivedScenes().empty());
    // The partial scene is kept under another extension, so it does not count as received.
    EXPECT_EQ(receivedScenes(".broken").size(), 1u);
}

// A renderer that takes a little of the scene now and then: every partial send gets
// somewhere long before the send timeout, yet the whole scene would take far longer.
class SlowReader {
public:
    // Every pause, the reader takes up to burst bytes; it gives up after lifetime.
    SlowReader(std::chrono::milliseconds pause, size_t burst, std::chrono::milliseconds lifetime) {
        fd_ = livelink::listenLoopback(0, port_);
        thread_ = std::thread([this, pause, burst, lifetime] { run(pause, burst, lifetime); });
    }
    ~SlowReader() {
        stop_ = true;
        thread_.join();
        livelink::closeSocket(fd_);
    }
    int port() const { return port_; }
    // Still taking bytes: it has neither given up nor seen the connection end.
    bool reading() const { return reading_; }

private:
    void run(std::chrono::milliseconds pause, size_t burst, std::chrono::milliseconds lifetime) {
        int client = -1;
        while (!stop_ && client < 0)
            if (livelink::waitReadable(fd_, 20) > 0) client = livelink::acceptClient(fd_);
        if (client < 0) return;
        const auto end = std::chrono::steady_clock::now() + lifetime;
        std::string line;
        if (livelink::sendText(client, "VISTREL-RENDERER " + std::to_string(livelink::currentProcessId()) + " 13.0\n") &&
            livelink::readLine(client, line, 5000)) {
            reading_ = true;
            std::vector<char> buffer(64u << 10);
            for (bool open = true; open && !stop_ && std::chrono::steady_clock::now() < end;) {
                std::this_thread::sleep_for(pause);
                for (size_t taken = 0; open && taken < burst && livelink::waitReadable(client, 0) > 0;) {
                    const long long n = livelink::receiveSome(client, buffer.data(), std::min(buffer.size(), burst - taken));
                    open = n > 0;
                    if (open) taken += static_cast<size_t>(n);
                }
            }
        }
        reading_ = false;
        livelink::closeSocket(client);
    }

    int fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false}, reading_{false};
    std::thread thread_;
};

TEST_F(LiveLink, SlowReaderEndsTheWriteWithinOneSendTimeout) {
    install();
    constexpr int kTimeoutMs = 300;
    testsupport::setEnvironment("VISTREL_LIVE_TIMEOUT_MS", std::to_string(kTimeoutMs));
    struct Restore {
        ~Restore() { testsupport::unsetEnvironment("VISTREL_LIVE_TIMEOUT_MS"); }
    } restore;
    // A quarter of a megabyte every half timeout: a write of a megabyte needs two
    // timeouts, the scene nearly a hundred, and the reader gives up after twenty.
    // Without one deadline for the whole write, the writer waits until it has gone.
    SlowReader reader(std::chrono::milliseconds(kTimeoutMs / 2), 256u << 10, std::chrono::milliseconds(20 * kTimeoutMs));
    orvScene_api* writer = orv_get_scene_api(6, 99);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->connect("127.0.0.1", reader.port(), 1));
    // A packed block of 48 MB: one write, or on Windows one per megabyte of the pipe.
    const std::vector<float> points(48u << 20 >> 2);
    const ArrayValue block{points.data(), static_cast<uint32_t>(points.size() / 3)};
    writer->setParameter("points", ORV_ARRAY | ORV_COLOR, &block);
    EXPECT_FALSE(writer->disconnect());
    EXPECT_TRUE(reader.reading()) << "the writer waited until the reader gave up";
    unloadLiveLibrary();
}

TEST_F(LiveLink, WriterConnectsToLoopbackOnly) {
    install();
    const Renderer r = startRenderer("");
    orvScene_api* writer = orv_get_scene_api(6, 99);
    ASSERT_NE(writer, nullptr);
    // The port is a listening renderer's, so only the host can cause these first refusals; the
    // next two use ports outside 1 to 65535.
    EXPECT_FALSE(writer->connect("192.0.2.1", r.port, 1));
    EXPECT_FALSE(writer->connect("example.com", r.port, 4));
    EXPECT_FALSE(writer->connect(nullptr, r.port, 4));
    EXPECT_FALSE(writer->connect("localhost", 0, 4));
    EXPECT_FALSE(writer->connect("localhost", 70000, 4));
    // No attempt has connected yet, so there is nothing to confirm; the refusals must also leave
    // the writer able to connect below.
    EXPECT_FALSE(writer->disconnect());
    EXPECT_TRUE(writer->connect("127.0.0.1", r.port, 1));
    EXPECT_FALSE(writer->connect("127.0.0.1", r.port, 1)) << "already connected";
    EXPECT_TRUE(writer->disconnect());
    unloadLiveLibrary();
}

}  // namespace
