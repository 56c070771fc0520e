// The file output: header lines, paths, standard output and failures that must show.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/TempFolder.h"
#include "LightFileFactory.h"
#include "orvScene_api_file.h"
#include "orvSceneapi_oo.h"

namespace fs = std::filesystem;

namespace {

// The stream is a temporary, so the file is flushed and closed before the function returns. Binary
// mode keeps the bytes exactly as given.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Expected first bytes of a written file. The blank line at the end belongs to the header, and the
// tests compare it byte for byte.
const char* kHeader =
    "//---quenor:dal:7---\n//---import:dal:1---\n//---id:1---\n// This is a Vistrel scene file\n\n";
// Expected text straight after the header, put out once a front end is attached to the factory and
// before the first scene element.
const char* kPrologue =
    "#print \"Vistrel SceneApi oo 13.1.0.46  (built Fri Aug 18 14:39:53 2023)\"\nversion 9\n\n";

using testsupport::utf8Of;
using testsupport::pathFromUtf8;

class FileFactoryTest : public ::testing::Test {
protected:

    // A file that cannot be opened yields an empty string, so a missing file and an empty one look
    // the same to the caller.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    testsupport::TempFolder folder_{"factory"};
    const fs::path dir_ = folder_.path();
};

// Plain new and delete make the order of destruction explicit: the front end goes first, then the
// factory that owns the output. Nothing calls close here, so the complete text read at the end
// shows that deleting the factory finishes the file.
TEST_F(FileFactoryTest, NewFileHoldsHeaderThenBannerThenScene) {
    const fs::path path = dir_ / "scene.vxp";
    auto* factory = new orv::LightFileFactory(path.string());
    // The constructor itself creates the file, before any front end exists.
    EXPECT_TRUE(fs::exists(path));
    auto* frontEnd = new orv::orvSceneapi_oo(factory);
    ASSERT_NE(frontEnd->api(), nullptr);
    // The front end must write through the factory's own writer, not through a second one.
    EXPECT_EQ(frontEnd->api(), factory->open());
    frontEnd->beginGroup("object");
    frontEnd->endGroup();
    delete frontEnd;
    delete static_cast<orv::LightFactory*>(factory);  // owners delete through the base
    EXPECT_EQ(read(path), std::string(kHeader) + kPrologue + "\ngroup \"object\" {\n}\n");
}

// The constructor reports the failure, so no half-usable factory exists afterwards. The message
// carries the full path and the system's reason, and the missing parent folder is not created on
// the way.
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
        orv::LightFileFactory factory(utf8Of(dir_ / pathFromUtf8(name)));
        factory.close();
    }
    EXPECT_TRUE(fs::exists(dir_ / pathFromUtf8(name)));
    {
        orv::LightFileFactory factory(dir_.string() + "\\back.vxp");
    }
    EXPECT_TRUE(fs::exists(dir_ / "back.vxp"));
}

TEST_F(FileFactoryTest, MalformedUtf8InThePathBecomesReplacementCharacters) {
    // An overlong slash must not open a folder, an overlong zero must not end the name.
    const struct {
        std::string name, created;
    } cases[] = {
        {"ov\xC0\xAFx.vxp", "ov\xEF\xBF\xBD\xEF\xBF\xBDx.vxp"},
        {std::string("nul\xC0\x80tail.vxp", 13), "nul\xEF\xBF\xBD\xEF\xBF\xBDtail.vxp"},
        // A surrogate is two parts to Windows: its lead byte with the next, and the last.
        {"s\xED\xA0\x80.vxp", "s\xEF\xBF\xBD\xEF\xBF\xBD.vxp"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        const fs::path folder = dir_ / std::to_string(++n);
        fs::create_directory(folder);
        // Not UTF-8, so not a std::filesystem::path on Windows: the bytes are joined as they are.
        orv::LightFileFactory(utf8Of(folder) + "/" + c.name).close();
        // One plain file and nothing else: no folder, no name cut short.
        std::vector<std::string> made;
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_TRUE(entry.is_regular_file());
            made.push_back(utf8Of(entry.path().filename()));
        }
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0], c.created);
    }
}

TEST_F(FileFactoryTest, CloseTwiceClosesOnce) {
    auto factory = std::make_unique<orv::LightFileFactory>((dir_ / "a.vxp").string());
    factory->close();
    // A null writer is how callers can tell that the factory has been closed.
    EXPECT_EQ(factory->open(), nullptr);
    EXPECT_NO_THROW(factory->close());
    factory.reset();  // closes nothing again
}

// The argument must be formatted exactly once. If the result were used as a format again, %s and
// %d would read arguments that are not there and %n would write through one.
TEST_F(FileFactoryTest, PercentSignsInTheHeaderPathAreData) {
    orv::LightFileFactory factory((dir_ / "p.vxp").string());
    factory.print("%s", "100%s %d %n\n");
    // Here the percent signs are in the format itself, so the doubled sign comes out as one: "5%".
    factory.print("%d%%\n", 5);
    factory.close();
    EXPECT_EQ(read(dir_ / "p.vxp"), "100%s %d %n\n5%\n");
}

// /dev/full can be opened, but writes to it fail with "no space left". So small a scene can wait
// in buffers, which leaves close as the place where the loss must show.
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

// The counterpart of the test above: without a close call the error has nowhere to go. An
// exception leaving a destructor would normally end the process, so it has to be swallowed.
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

#ifndef _WIN32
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
#endif

// The order of directory entries is unspecified; a set makes the result comparable and shows up a
// leftover file of any name.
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
#ifdef _WIN32
            // A full disk and a killed writer are made in a forked child.
            continue;
#else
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
#endif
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

// The temporary's name fits wherever the target's name fits.
TEST_F(FileFactoryTest, ReplacingFactoryKeepsTheEarlierFileWhateverTheNamesLength) {
    for (const size_t length : {size_t{9}, size_t{251}, size_t{255}}) {
        SCOPED_TRACE(length);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string name = std::string(length - 4, 's') + ".vxp";
        const fs::path path = dir_ / name;
        writeText(path, "earlier");
        {
            // Cancelled: deleted without close.
            orv::LightFileFactory factory(path.string(), true);
            orv::orvSceneapi_oo frontEnd(&factory);
            EXPECT_FALSE(factory.overwritesEarlier());
        }
        EXPECT_EQ(read(path), "earlier");
        EXPECT_EQ(filesIn(dir_), std::set<std::string>{name});
        {
            orv::LightFileFactory factory(path.string(), true);
            { orv::orvSceneapi_oo frontEnd(&factory); }
            factory.close();
        }
        EXPECT_EQ(read(path).rfind(kHeader, 0), 0u);
        EXPECT_EQ(filesIn(dir_), std::set<std::string>{name});
    }
}

#ifndef _WIN32
// These kill a writer, mount a full file system, set modes and owners, act as another
// user or make a symbolic link: the POSIX way.

// A temporary stays behind only when its export was killed; the next export of the
// same file removes it, but never the temporary of an export still writing.
TEST_F(FileFactoryTest, ReplacingFactoryRemovesTheLeftoverOfAKilledExportOnly) {
    const fs::path path = dir_ / "scene.vxp";
    writeText(path, "earlier");
    writeText(dir_ / "scene.vxp.tmp", "the user's");
    const int status = inChild([&] {
        orv::LightFileFactory factory(path.string(), true);
        orv::orvSceneapi_oo frontEnd(&factory);
        frontEnd.setFloat3s("vertices", std::vector<float>(3 * 100000, 1.0f));
        _exit(0);  // killed in the middle of the scene
        return 1;
    });
    ASSERT_EQ(status, 0);
    ASSERT_EQ(filesIn(dir_).size(), 3u);  // the leftover is there

    auto live = std::make_unique<orv::LightFileFactory>(path.string(), true);
    live->print("%s", "live\n");
    {
        orv::LightFileFactory next(path.string(), true);
        next.print("%s", "next\n");
        next.close();
    }
    EXPECT_EQ(read(path), "next\n");
    EXPECT_EQ(filesIn(dir_).size(), 3u);  // the live export's temporary and the user's file
    live->close();
    live.reset();
    EXPECT_EQ(read(path), "live\n");
    EXPECT_EQ(filesIn(dir_), (std::set<std::string>{"scene.vxp", "scene.vxp.tmp"}));
    EXPECT_EQ(read(dir_ / "scene.vxp.tmp"), "the user's");
}

// Only a folder that refuses new files lets the scene be written in place: a disk with
// no room for the temporary fails the export and keeps the earlier file.
TEST_F(FileFactoryTest, ReplacingFactoryFailsWhenTheTemporaryFindsNoRoom) {
    const fs::path folder = dir_ / "full";
    fs::create_directories(folder);
    const fs::path path = folder / "scene.vxp";
    constexpr int kCannotMount = 77;
    const int status = inChild([&] {
        // A file system of its own with no inode left once the earlier file is in it.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m,nr_inodes=2") != 0)
            return kCannotMount;
        writeText(path, "earlier");
        try {
            orv::LightFileFactory factory(path.string(), true);
            return 1;
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) != "could not open file: \"" + path.string() + "\": No space left on device")
                return 2;
        }
        if (read(path) != "earlier") return 3;
        return filesIn(folder) == std::set<std::string>{"scene.vxp"} ? 0 : 4;
    });
    if (status == kCannotMount) GTEST_SKIP() << "no private tmpfs may be mounted here";
    EXPECT_EQ(status, 0);
}

// The new file keeps what protected the earlier one, as writing in place would have.
TEST_F(FileFactoryTest, ReplacingFactoryKeepsTheEarlierFilesProtection) {
    const mode_t umaskBefore = ::umask(022);
    const bool root = ::geteuid() == 0;
    const struct {
        const char* what;
        mode_t mode;
        bool otherOwner;  // owned by nobody (root only)
        bool refused;
    } cases[] = {
        {"group file", 0640, false, false},
        {"private file", 0600, false, false},
        {"another user's group file", 0660, true, false},
        {"read-only file", 0444, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherOwner && !root) continue;
        const fs::path path = dir_ / "scene.vxp";
        writeText(path, "earlier");
        ::chmod(path.c_str(), c.mode);
        if (c.otherOwner) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        }
        try {
            orv::LightFileFactory factory(path.string(), true);
            factory.print("%s", "new\n");
            factory.close();
            EXPECT_FALSE(c.refused);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.refused);
            EXPECT_EQ(std::string(e.what()), "could not open file: \"" + path.string() + "\": Permission denied");
        }
        EXPECT_EQ(read(path), c.refused ? "earlier" : "new\n");
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        if (c.otherOwner) {
            EXPECT_EQ(status.st_uid, 65534u);
            EXPECT_EQ(status.st_gid, 65534u);
        }
        EXPECT_EQ(filesIn(dir_), std::set<std::string>{"scene.vxp"});
        ::chmod(path.c_str(), 0644);
        fs::remove(path);
    }
    ::umask(umaskBefore);
}

// Runs body as the user nobody, in a child process (root only).
template <typename Body>
int asNobody(Body body) {
    return inChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 9;
        return body();
    });
}

// As a user whom the file or the folder refuses: a file the user may not write is
// refused, though the folder would let a temporary take its place; only a folder that
// takes no new file makes the scene be written in place.
TEST_F(FileFactoryTest, ReplacingFactoryAsAUserWhomFileOrFolderRefuses) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const struct {
        const char* what;
        mode_t file, folder;
        const char* result;  // what the user's export ends in
        const char* content;
    } cases[] = {
        {"another user's file", 0644, 0777, "refused", "earlier"},
        {"folder that takes no new file", 0666, 0555, "in place", "new\n"},
    };
    const fs::path path = dir_ / "scene.vxp";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(path, "earlier");
        ::chmod(path.c_str(), c.file);
        ::chmod(dir_.c_str(), c.folder);
        const int status = asNobody([&] {
            try {
                orv::LightFileFactory factory(path.string(), true);
                const bool inPlace = factory.overwritesEarlier();
                factory.print("%s", "new\n");
                factory.close();
                return inPlace ? 1 : 2;
            } catch (const std::runtime_error& e) {
                return std::string(e.what()) == "could not open file: \"" + path.string() + "\": Permission denied" ? 3
                                                                                                                   : 4;
            }
        });
        ::chmod(dir_.c_str(), 0755);
        const char* results[] = {"", "in place", "replaced", "refused", "other failure"};
        ASSERT_TRUE(status >= 1 && status <= 4) << status;
        EXPECT_STREQ(results[status], c.result);
        EXPECT_EQ(read(path), c.content);
        EXPECT_EQ(filesIn(dir_), std::set<std::string>{"scene.vxp"});
    }
}

TEST_F(FileFactoryTest, ReplacingFactoryReplacesTheFileALinkNamesAndKeepsTheLink) {
    fs::create_directories(dir_ / "real");
    const fs::path real = dir_ / "real" / "target.vxp", link = dir_ / "scene.vxp";
    writeText(real, "earlier");
    fs::create_symlink("real/target.vxp", link);
    {
        orv::LightFileFactory factory(link.string(), true);
        factory.print("%s", "new\n");
        factory.close();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("real/target.vxp"));
    EXPECT_EQ(read(real), "new\n");
    EXPECT_EQ(filesIn(dir_ / "real"), std::set<std::string>{"target.vxp"});
    EXPECT_EQ(filesIn(dir_), (std::set<std::string>{"real", "scene.vxp"}));
}
#endif

TEST_F(FileFactoryTest, ReplacingFactoryWritesDevicesInPlace) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    {
        orv::LightFileFactory factory("/dev/full", true);
        { orv::orvSceneapi_oo frontEnd(&factory); }
        EXPECT_THROW(factory.close(), std::runtime_error);
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(_WIN32)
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

#ifndef _WIN32
// Standard output: the scene alone reaches it; other prints go to standard error.
TEST(FileFactoryStdout, DashSendsTheSceneToStandardOutput) {
    const testsupport::TempFolder folder("stdout");
    const fs::path dir = folder.path();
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
}
#endif

}  // namespace
