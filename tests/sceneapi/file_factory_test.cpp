// The file output: header lines, paths, standard output and failures that must show.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "LightFileFactory.h"
#include "orvScene_api_file.h"
#include "orvSceneapi_oo.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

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
        EXPECT_EQ(std::string(e.what()), "could not open file: \"" + path + "\": No such file or directory");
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
        // A surrogate is two parts to Windows: its lead byte with the next, and the last.
        {"s\xED\xA0\x80.vxp", "s\xEF\xBF\xBD\xEF\xBF\xBD.vxp", "s"},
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
        EXPECT_STREQ(e.what(), "could not close \"/dev/full\": No space left on device");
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

// Runs body in a child process; its exit status, or -1 when it did not end normally.
template <typename Body>
int inChild(Body body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// A scene written with replaceWhole takes the earlier file's place only once closed whole.
TEST_F(FileFactoryTest, ReplacingFactoryKeepsTheEarlierFileUnlessClosedWhole) {
    enum class End { closed, deletedUnclosed, diskFull, processKilled };
    struct Case {
        const char* what;
        End end;
        bool replaced;
        bool temporaryGone;
    } cases[] = {
        {"closed", End::closed, true, true},
        {"cancelled: deleted without close", End::deletedUnclosed, false, true},
        {"disk full", End::diskFull, false, true},
        // The process ends in the middle of the scene; only the temporary may stay.
        {"killed", End::processKilled, false, false},
    };
    const fs::path path = dir_ / "scene.vxp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeText(path, "earlier");
        const std::vector<float> points(3 * 100000, 1.0f);  // 1.2 MB, more than any buffer
        auto write = [&](orv::LightFileFactory& factory) {
            orv::orvSceneapi_oo frontEnd(&factory);
            frontEnd.setFloat3s("vertices", points);
        };
        if (c.end == End::closed || c.end == End::deletedUnclosed) {
            orv::LightFileFactory factory(path.string(), true);
            write(factory);
            EXPECT_EQ(read(path), "earlier");
            if (c.end == End::closed) factory.close();
        } else {
            const int status = inChild([&] {
                if (c.end == End::diskFull) {
                    // The file may grow to 64 KiB only: later writes fail as on a full disk.
                    ::signal(SIGXFSZ, SIG_IGN);
                    rlimit limit{64 * 1024, 64 * 1024};
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
                try {
                    orv::LightFileFactory factory(path.string(), true);
                    write(factory);
                    if (c.end == End::processKilled) _exit(0);
                    factory.close();
                    return 1;
                } catch (const std::runtime_error& e) {
                    return std::string(e.what()) == "could not close \"" + path.string() + "\": File too large" ? 0 : 2;
                }
            });
            EXPECT_EQ(status, 0);
        }
        const std::string text = read(path);
        if (c.replaced) {
            EXPECT_EQ(text.rfind(kHeader, 0), 0u);
            EXPECT_GT(text.size(), 1200000u);
        } else {
            EXPECT_EQ(text, "earlier");
        }
        if (c.temporaryGone) {
            EXPECT_EQ(filesIn(dir_), std::set<std::string>{"scene.vxp"});
        }
    }
}

TEST_F(FileFactoryTest, ReplacingFactoryWritesDevicesInPlace) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    {
        orv::LightFileFactory factory("/dev/full", true);
        { orv::orvSceneapi_oo frontEnd(&factory); }
        EXPECT_THROW(factory.close(), std::runtime_error);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

#ifndef __SANITIZE_ADDRESS__
// The writer lives inside the host: running out of memory is an error of the export.
TEST(TextWriter, AllocationFailureIsAnExceptionNotTheEndOfTheProcess) {
    const int status = inChild([] {
        FILE* sink = std::tmpfile();
        if (!sink) return 3;
        // Room for little more than what is mapped already: the writer's buffers do not fit.
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        rlimit limit{now + (512u << 10), now + (512u << 10)};
        std::vector<std::unique_ptr<orvScene_api_file>> writers;
        writers.reserve(4096);
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 4;
        // Writers until memory runs out (free heap may hold the first few).
        try {
            while (writers.size() < writers.capacity()) writers.push_back(std::make_unique<orvScene_api_file>(sink, true));
            return 1;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    });
    EXPECT_EQ(status, 0);
}
#endif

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
