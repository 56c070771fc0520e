/*
 * Asks orv_get_query_api and orv_get_scene_api for an interface from a temporary installation,
 * then checks the returned pointer and the lines left in that installation's sceneapi.log. The
 * tests run through inFreshProcess because the loader holds on to a loaded library between calls,
 * until unloadLiveLibrary. The log lies inside the installation, so it has to be read before the
 * registry's folder is removed.
 */
#include "vistrellive_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TestInstall.h"

namespace fs = std::filesystem;

namespace {

// The loader's log lines as "LEVEL: message", checked for their prefix on the way.
std::vector<std::string> loaderLog(const fs::path& resources) {
    std::istringstream lines(testsupport::readFile(resources / "sceneapi.log"));
    // Group 1 is the level and group 2 the message, after exactly two blanks. The source line
    // number may be any digits, so moving code inside the loader leaves these tests alone.
    const std::regex prefix("vistrellive_loader\\.cpp:[0-9]+ - [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ([A-Z0-9]+):  (.*)");
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // A line that misses the format stays in the result, marked as unexpected. It then fails
        // the comparison with its text shown instead of dropping out unnoticed.
        out.push_back(std::regex_match(line, m, prefix) ? m[1].str() + ": " + m[2].str() : "unexpected: " + line);
    }
    return out;
}

void expectLog(const std::vector<std::string>& log, const std::vector<std::string>& patterns) {
    // Equal sizes keep patterns[i] in bounds below. A failure returns from this helper, not from
    // the calling test, whose clean-up still runs.
    ASSERT_EQ(log.size(), patterns.size()) << ::testing::PrintToString(log);
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_TRUE(std::regex_match(log[i], std::regex(patterns[i]))) << log[i] << " !~ " << patterns[i];
}

// Needs the 0x prefix, so the bare 0 logged for a null pointer does not match. Has to be defined
// ahead of kLoaderCases, which joins it into its patterns during static initialization.
const std::string kHandle = "0x[0-9a-f]+";

struct LoaderCase {
    const char* name;
    const wchar_t* key;
    int minVersion, maxVersion;
    std::vector<std::string> files;  // the live library under these names in the binaries folder
    bool entryPoint;                 // false: a library without the entry point
    bool loads;
    std::vector<std::string> log;  // after the folder line
};

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

// The last two rows fail at different stages. With just the newer file name present, the range 5
// to 20 finds no library: the handle is 0 and a warning follows. Without the entry point the
// library does load, but the interface is 0 and the caller gets null.
const LoaderCase kLoaderCases[] = {
    {"Version12TakesThe64BitFile", L"Vistrel 12", 6, 99, {"orvvistrellive6_64.so"}, true, true,
     {"DEBUG4: initialize shared handle: " + kHandle, "DEBUG4: Vistrel live: " + kHandle}},
    {"Version12PrefersThe32BitName", L"Vistrel 12", 6, 99, {"orvvistrellive6_32.so", "orvvistrellive6_64.so"}, true,
     true, {"DEBUG4: initialize shared handle: " + kHandle, "DEBUG4: Vistrel live: " + kHandle}},
    {"Version5UsesTheOlderNames", L"Vistrel 5", 5, 20, {"orvvistrellive64.so"}, true, true,
     {"DEBUG4: initialize shared handle: " + kHandle, "DEBUG4: Vistrel live: " + kHandle}},
    {"Version5IgnoresTheNewerNames", L"Vistrel 5", 5, 20, {"orvvistrellive6_64.so"}, true, false,
     {"DEBUG4: initialize shared handle: 0", "WARNING: NO shared handle"}},
    {"MissingEntryPoint", L"Vistrel 12", 6, 99, {"orvvistrellive6_64.so"}, false, false,
     {"DEBUG4: initialize shared handle: " + kHandle, "DEBUG4: Vistrel live: 0"}},
};

// An installation of version 12 whose binaries folder holds the live library.
testsupport::TestRegistry::Installation installWithLibrary(testsupport::TestRegistry& registry) {
    auto install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
    fs::copy_file(VXP_LIVE_LIBRARY_PATH, install.binFolder / "orvvistrellive6_64.so");
    return install;
}

class Loader : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(Loader, LoadsFromTheBinariesFolder) {
    const LoaderCase c = GetParam();
    testsupport::inFreshProcess([&c] {
        testsupport::TestRegistry registry;
        const auto install = registry.addInstallation(HKEY_CURRENT_USER, c.key);
        for (const std::string& name : c.files)
            fs::copy_file(c.entryPoint ? VXP_LIVE_LIBRARY_PATH : VXP_TEST_MODULE_PATH, install.binFolder / name);
        QueryApi* query = orv_get_query_api(c.minVersion, c.maxVersion);
        EXPECT_EQ(query != nullptr, c.loads);
        // The query call first logs the loader pointer it holds, which is 0 since nothing is
        // loaded yet. The binaries folder follows, then the lines of the case.
        std::vector<std::string> expected = {"DEBUG4: orv_get_query_api -> vistrel_live_loader: 0",
                                             "DEBUG4: " + install.binFolder.string()};
        expected.insert(expected.end(), c.log.begin(), c.log.end());
        expectLog(loaderLog(install.resourceFolder), expected);
        // Unloading comes before the removal because the loaded file lies in the folder to be
        // deleted.
        unloadLiveLibrary();
        fs::remove_all(registry.folder());
    });
}

INSTANTIATE_TEST_SUITE_P(LiveLibrary, Loader, ::testing::ValuesIn(kLoaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderPlaces, CurrentDirectoryIsNeverSearched) {
    testsupport::inFreshProcess([] {
        testsupport::TestRegistry registry;
        // The installation is valid but its binaries folder gets no library. The copies lie in the
        // current folder, where a bare file name could find them.
        const auto install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 12");
        const fs::path planted = registry.folder() / "cwd";
        fs::create_directories(planted);
        fs::copy_file(VXP_LIVE_LIBRARY_PATH, planted / "orvvistrellive6_64.so");
        fs::copy_file(VXP_LIVE_LIBRARY_PATH, planted / "orvvistrellive6_32.so");
        const fs::path previous = fs::current_path();
        fs::current_path(planted);
        EXPECT_EQ(orv_get_query_api(6, 99), nullptr);
        EXPECT_EQ(orv_get_scene_api(6, 99), nullptr);
        fs::current_path(previous);
        const auto log = loaderLog(install.resourceFolder);
        ASSERT_GE(log.size(), 4u);
        // The first call writes the loader pointer, the folder, the handle and then this warning,
        // which puts it at index 3. The second call appends after it.
        EXPECT_EQ(log[3], "WARNING: NO shared handle");
        fs::remove_all(registry.folder());
    });
}

TEST(LoaderPlaces, RelativeBinariesFolderIsRefused) {
    testsupport::inFreshProcess([] {
        testsupport::TestRegistry registry;
        const auto install = installWithLibrary(registry);
        // "." would be the host's current folder, which here holds the library.
        registry.setText(HKEY_CURRENT_USER, L"Vistrel 12", L"BinFolder", L".");
        const fs::path previous = fs::current_path();
        fs::current_path(install.binFolder);
        EXPECT_EQ(orv_get_query_api(6, 99), nullptr);
        EXPECT_EQ(orv_get_scene_api(6, 99), nullptr);
        fs::current_path(previous);
        unloadLiveLibrary();
        fs::remove_all(registry.folder());
    });
}

TEST(LoaderPlaces, FolderEndingInBackslashStillLoads) {
    testsupport::inFreshProcess([] {
        testsupport::TestRegistry registry;
        const auto install = installWithLibrary(registry);
        registry.setText(HKEY_CURRENT_USER, L"Vistrel 12", L"BinFolder", install.binFolder.wstring() + L"\\");
        // orv_get_scene_api writes no loader pointer line, so the folder is the first line of the
        // log, kept with its trailing backslash.
        EXPECT_NE(orv_get_scene_api(6, 99), nullptr);
        const auto log = loaderLog(install.resourceFolder);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], "DEBUG4: " + install.binFolder.string() + "\\");
        unloadLiveLibrary();
        fs::remove_all(registry.folder());
    });
}

TEST(LoaderLifecycle, OneLibraryUntilUnloaded) {
    testsupport::inFreshProcess([] {
        testsupport::TestRegistry registry;
        const auto install = installWithLibrary(registry);
        // The writer first: loads without the query line; later ranges change nothing.
        orvScene_api* writer = orv_get_scene_api(6, 99);
        ASSERT_NE(writer, nullptr);
        // Version 12 lies outside 50 to 60, yet the call succeeds: the range counts while a
        // library is being looked for, not once one is held.
        EXPECT_NE(orv_get_query_api(50, 60), nullptr);
        EXPECT_EQ(orv_get_scene_api(1, 2), writer);
        unloadLiveLibrary();
        unloadLiveLibrary();  // nothing loaded: nothing happens
        EXPECT_NE(orv_get_query_api(6, 99), nullptr);
        unloadLiveLibrary();
        const std::string folder = "DEBUG4: " + install.binFolder.string();
        // Eight lines: three for the first load, one from the query made while the library is
        // held, none for the repeated scene call, then a pointer of 0 that shows the unload took
        // effect, and three for the second load.
        expectLog(loaderLog(install.resourceFolder),
                  {folder, "DEBUG4: initialize shared handle: " + kHandle, "DEBUG4: Vistrel live: " + kHandle,
                   "DEBUG4: orv_get_query_api -> vistrel_live_loader: " + kHandle,
                   "DEBUG4: orv_get_query_api -> vistrel_live_loader: 0", folder,
                   "DEBUG4: initialize shared handle: " + kHandle, "DEBUG4: Vistrel live: " + kHandle});
        fs::remove_all(registry.folder());
    });
}

TEST(LoaderLifecycle, NoInstallationLoadsNothingAndLogsNothing) {
    testsupport::inFreshProcess([] {
        testsupport::TestRegistry registry;
        EXPECT_EQ(orv_get_query_api(6, 99), nullptr);
        EXPECT_EQ(orv_get_scene_api(6, 99), nullptr);
        // An installation outside the loader's range still receives no log lines.
        const auto install = registry.addInstallation(HKEY_CURRENT_USER, L"Vistrel 5");
        EXPECT_EQ(orv_get_query_api(6, 99), nullptr);
        const auto log = loaderLog(install.resourceFolder);
        // The query line lands in the version 5 folder although 6 to 99 leaves that installation
        // out. No folder line follows, as no binaries folder was chosen.
        expectLog(log, {"DEBUG4: orv_get_query_api -> vistrel_live_loader: 0"});
        fs::remove_all(registry.folder());
    });
}

}  // namespace
