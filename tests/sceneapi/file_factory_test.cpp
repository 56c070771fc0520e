// The file output: header lines, paths, standard output and failures that must show.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "LightFileFactory.h"
#include "orvSceneapi_oo.h"

namespace fs = std::filesystem;

namespace {

const char* kHeader =
    "//---quenor:dal:7---\n//---import:dal:1---\n//---id:1---\n// This is a Vistrel scene file\n\n";
const char* kPrologue =
    "#print \"Vistrel SceneApi oo 13.1.0.46  (built Fri Aug 18 14:39:53 2023)\"\nversion 9\n\n";

class FileFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("VXP_TEST_TMP");
        dir_ = fs::path(base ? base : fs::temp_directory_path().string()) /
               (std::string("factory-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(FileFactoryTest, NewFileHoldsHeaderThenBannerThenScene) {
    const fs::path path = dir_ / "scene.vxp";
    auto* factory = new orv::LightFileFactory(path.string());
    EXPECT_TRUE(fs::exists(path));
    auto* frontEnd = new orv::orvSceneapi_oo(factory);
    ASSERT_NE(frontEnd->api(), nullptr);
    EXPECT_EQ(frontEnd->api(), factory->open());
    frontEnd->beginGroup("object");
    frontEnd->endGroup();
    delete frontEnd;
    delete static_cast<orv::LightFactory*>(factory);  // owners delete through the base
    EXPECT_EQ(read(path), std::string(kHeader) + kPrologue + "\ngroup \"object\" {\n}\n");
}

TEST_F(FileFactoryTest, MissingFolderThrowsWithThePath) {
    const std::string path = (dir_ / "no-such-folder" / "scene.vxp").string();
    try {
        orv::LightFileFactory factory(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "could not open file: \"" + path + "\"");
    }
    EXPECT_FALSE(fs::exists(dir_ / "no-such-folder"));
}

TEST_F(FileFactoryTest, Utf8PathAndWindowsSeparators) {
    const std::string name = "sc\xc3\xa8ne \xe2\x82\xac \xf0\x9f\x8e\xac.vxp";  // è, €, and a character beyond 16 bits
    {
        orv::LightFileFactory factory((dir_ / name).string());
        factory.close();
    }
    EXPECT_TRUE(fs::exists(dir_ / name));
    {
        orv::LightFileFactory factory(dir_.string() + "\\back.vxp");
    }
    EXPECT_TRUE(fs::exists(dir_ / "back.vxp"));
}

TEST_F(FileFactoryTest, MalformedUtf8InThePathBecomesReplacementCharacters) {
    // An overlong slash must not open a folder, an overlong zero must not end the name.
    const struct {
        std::string name, created, notCreated;
    } cases[] = {
        {"ov\xC0\xAFx.vxp", "ov\xEF\xBF\xBD\xEF\xBF\xBDx.vxp", "ov"},
        {std::string("nul\xC0\x80tail.vxp", 13), "nul\xEF\xBF\xBD\xEF\xBF\xBDtail.vxp", "nul"},
        {"s\xED\xA0\x80.vxp", "s\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.vxp", "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        orv::LightFileFactory((dir_ / c.name).string()).close();
        EXPECT_TRUE(fs::is_regular_file(dir_ / c.created));
        EXPECT_FALSE(fs::exists(dir_ / c.notCreated));
    }
}

TEST_F(FileFactoryTest, CloseTwiceClosesOnce) {
    auto factory = std::make_unique<orv::LightFileFactory>((dir_ / "a.vxp").string());
    factory->close();
    EXPECT_EQ(factory->open(), nullptr);
    EXPECT_NO_THROW(factory->close());
    factory.reset();  // closes nothing again
}

TEST_F(FileFactoryTest, PercentSignsInTheHeaderPathAreData) {
    orv::LightFileFactory factory((dir_ / "p.vxp").string());
    factory.print("%s", "100%s %d %n\n");
    factory.print("%d%%\n", 5);
    factory.close();
    EXPECT_EQ(read(dir_ / "p.vxp"), "100%s %d %n\n5%\n");
}

TEST_F(FileFactoryTest, FullDiskIsReportedByClose) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    orv::LightFileFactory factory("/dev/full");
    orv::orvSceneapi_oo frontEnd(&factory);
    frontEnd.beginGroup("object");
    frontEnd.endGroup();
    try {
        factory.close();
        FAIL() << "a lost scene was reported as written";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "could not close file");
    }
}

TEST_F(FileFactoryTest, FullDiskInTheDestructorDoesNotThrow) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto factory = std::make_unique<orv::LightFileFactory>("/dev/full");
    { orv::orvSceneapi_oo frontEnd(factory.get()); }
    EXPECT_NO_THROW(factory.reset());
}

TEST_F(FileFactoryTest, LargeSceneOnAFullDiskIsReported) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Large enough that writes fail while the scene is written, not only at the end.
    orv::LightFileFactory factory("/dev/full");
    orv::orvSceneapi_oo frontEnd(&factory);
    const std::vector<float> points(3 * 200000, 1.0f);
    frontEnd.setFloat3s("vertices", points);
    EXPECT_THROW(factory.close(), std::runtime_error);
}

// Standard output: the scene alone reaches it; other prints go to standard error.
TEST(FileFactoryStdout, DashSendsTheSceneToStandardOutput) {
    const char* base = std::getenv("VXP_TEST_TMP");
    const fs::path dir = fs::path(base ? base : "/tmp") / ("stdout-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path outPath = dir / "out", errPath = dir / "err";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!std::freopen(outPath.c_str(), "wb", stdout) || !std::freopen(errPath.c_str(), "wb", stderr)) _exit(3);
        {
            orv::LightFileFactory factory("-");
            orv::orvSceneapi_oo frontEnd(&factory);
            std::printf("chatter\n");
            std::fflush(stdout);
            frontEnd.beginGroup("g");
            frontEnd.endGroup();
        }
        std::fflush(stderr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(read(outPath), std::string(kHeader) + kPrologue + "\ngroup \"g\" {\n}\n");
    EXPECT_EQ(read(errPath), "chatter\n");
    fs::remove_all(dir);
}

}  // namespace
