#include <gtest/gtest.h>

#include "LiveFixture.h"
#include "RepeatLinkFactory.h"
#include "VistrelLive.h"

namespace {

// The stand-in live library, loaded as the loader would.
class RendererTest : public LiveFixture {
protected:
    void SetUp() override {
        LiveFixture::SetUp();
        module_ = LoadLibraryW(widen(VXP_LIVE_LIBRARY_PATH).c_str());
        ASSERT_NE(module_, nullptr);
        const auto entry = reinterpret_cast<VistrelLiveInitializeFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, kLiveInitializeSymbol)));
        ASSERT_NE(entry, nullptr);
        live_ = entry();
        ASSERT_NE(live_, nullptr);
        query_ = live_->queryApi();
    }
    void TearDown() override {
        // The object goes first, while the module that made it is still loaded. This also runs
        // after a failed SetUp, when the pointers may still be null, which both steps allow for.
        delete live_;
        if (module_) FreeLibrary(module_);
        LiveFixture::TearDown();
    }

    std::string instances() { return query_->instancesXml(); }

    HMODULE module_ = nullptr;
    LiveInterface* live_ = nullptr;
    QueryApi* query_ = nullptr;
};

TEST_F(RendererTest, AnnouncesItselfAndShowsItsModelSets) {
    const Renderer r = startRenderer("--version-major 12 --version-minor 3 --modelset A&B --modelset C");
    EXPECT_EQ(instances(), "<instances><instance><version_major>12</version_major><version_minor>3</version_minor>"
                           "<process_id>" + std::to_string(r.pid) + "</process_id><livelink_port>" +
                               std::to_string(r.port) + "</livelink_port></instance></instances>");
    ASSERT_TRUE(query_->attach(r.pid));
    const char* status = query_->statusXml();
    ASSERT_NE(status, nullptr);
    // The XML holds the name with its ampersand escaped, while setSceneName below takes it plain.
    // The first model set given is the active one.
    EXPECT_NE(std::string(status).find("name=\"A&amp;B\" modelset=\"active\""), std::string::npos) << status;
    EXPECT_TRUE(query_->detach());
    EXPECT_EQ(query_->statusXml(), nullptr) << "no status once detached";

    orv::RepeatLinkFactory factory;
    factory.setSceneName("A&B");
    const orv::LiveInstanceRecord record = factory.selectInstance(query_);
    EXPECT_EQ(record.processId, r.pid);
    EXPECT_EQ(record.versionMinor, 3);
    EXPECT_TRUE(factory.foundByName);
}

TEST_F(RendererTest, FlagsRefuseAttachmentOrStatus) {
    const Renderer refusing = startRenderer("--refuse-attach");
    const Renderer silent = startRenderer("--no-status");
    EXPECT_FALSE(query_->attach(refusing.pid));
    ASSERT_TRUE(query_->attach(silent.pid));
    EXPECT_EQ(query_->statusXml(), nullptr);
    query_->detach();
    EXPECT_FALSE(query_->attach(424242424)) << "no such renderer";
}

TEST_F(RendererTest, EndsByItselfAndWithdrawsItsAnnouncement) {
    const Renderer r = startRenderer("--lifetime-ms 300");
    // Has to run within the renderer's 300 ms, so nothing slow may come before it.
    EXPECT_NE(instances(), "<instances></instances>");
    testsupport::endProcess(r.pid, 5000);
    EXPECT_FALSE(testsupport::processRunning(r.pid));
    EXPECT_EQ(instances(), "<instances></instances>");
}

TEST_F(RendererTest, AnnouncementsOfEndedProcessesOrInSharedFoldersAreIgnored) {
    // A well-formed announcement whose process number is higher than Linux hands out, so no
    // running process can match it.
    testsupport::writeFile(announce_ / "999999999.instance",
                           "version_major 13\nversion_minor 0\nprocess_id 999999999\nlivelink_port 1\ncontrol_port 1\n");
    EXPECT_EQ(instances(), "<instances></instances>");
    startRenderer("");
    EXPECT_NE(instances(), "<instances></instances>");
    // A folder that others may write to could hold planted announcements.
    ::chmod(announce_.c_str(), 0777);
    // The renderer started above is still there, so the empty list comes from the folder's mode
    // alone.
    EXPECT_EQ(instances(), "<instances></instances>");
    ::chmod(announce_.c_str(), 0700);
}

}  // namespace
