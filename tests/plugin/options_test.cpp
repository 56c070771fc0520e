// Export options: the INI file and the options dialog.
#include "Options.h"
#include "PluginModule.h"
#include "resource.h"

#include "../support/TempFolder.h"

#include <max.h>
#include <scene.h>
#ifndef _WIN32
#include <win32_ui.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
extern "C" const standin::ui::ModuleResources* StandinModuleResources();
#endif

namespace {

namespace fs = std::filesystem;
using Flags = std::array<bool, 10>;

// The ten flags in the order they are stored.
Flags flagsOf(const Orv::Options& o) {
  return {o.exportHairAndFur,      o.exportGeneralCurves,       o.exportPhotometricLights, o.exportSkyLights,
          o.exportBones,           o.exportTransformAnimations, o.exportCameraAnimations,  o.exportDeformable,
          o.exportCameras,         o.exportLayers};
}

// The inverse of flagsOf. Both must agree, index for index, with defaults, keys and boxes: index
// 3, for instance, is sky lights in each of them, with the key SkyLights and no box.
void setFlags(Orv::Options& o, const Flags& f) {
  o.exportHairAndFur = f[0];
  o.exportGeneralCurves = f[1];
  o.exportPhotometricLights = f[2];
  o.exportSkyLights = f[3];
  o.exportBones = f[4];
  o.exportTransformAnimations = f[5];
  o.exportCameraAnimations = f[6];
  o.exportDeformable = f[7];
  o.exportCameras = f[8];
  o.exportLayers = f[9];
}

constexpr Flags defaults = {true, false, true, true, true, true, true, true, true, false};
// Section and key name of each flag. Keys of one section stand next to each other so that iniText
// writes each section header once, and the spelling counts because saved files are compared byte
// for byte.
constexpr const char* keys[10][2] = {
    {"Curves", "HairAndFur"},         {"Curves", "GeneralCurves"},         {"Lights", "PhotometricLights"},
    {"Lights", "SkyLights"},          {"Animation", "Bones"},              {"Animation", "TransformAnimations"},
    {"Animation", "CameraAnimations"}, {"Animation", "Deformable"},        {"General", "cameras"},
    {"General", "Layers"}};
// Dialog check box of each flag; 0: sky lights have none.
constexpr int boxes[10] = {IDC_EXPORT_HAIR_AND_FUR,         IDC_EXPORT_GENERAL_CURVES,
                           IDC_EXPORT_PHOTOMETRIC_LIGHTS,   0,
                           IDC_EXPORT_BONES,                IDC_EXPORT_TRANSFORM_ANIMATIONS,
                           IDC_EXPORT_CAMERA_ANIMATIONS,    IDC_EXPORT_DEFORMABLE,
                           IDC_EXPORT_CAMERAS,              IDC_EXPORT_LAYERS};

// An INI file in the INI function's CR LF form: each key with its value, none
// where the value is null.
std::string iniText(const std::array<const char*, 10>& values) {
  std::string text, section;
  for (int i = 0; i < 10; ++i) {
    if (!values[i]) continue;
    // A header is written only when the section changes, and the assignment remembers the new one.
    // If HairAndFur is left out, [Curves] still appears before GeneralCurves; if both are left
    // out, it does not appear at all.
    if (section != keys[i][0]) text += "[" + (section = keys[i][0]) + "]\r\n";
    text += std::string(keys[i][1]) + "=" + values[i] + "\r\n";
  }
  return text;
}

// The file save() writes for these flags.
std::string iniText(const Flags& f) {
  std::array<const char*, 10> values;
  for (int i = 0; i < 10; ++i) values[i] = f[i] ? "1" : "0";
  return iniText(values);
}

// Gives each test its own configuration folder and a current scene, which GetCOREInterface relies
// on. The ini member is built from dir, so dir has to be declared first.
class OptionsTest : public ::testing::Test {
protected:
  testsupport::TempFolder dir;
  standin::Scene scene;
  standin::CurrentScene use{scene};
  fs::path ini = dir.path() / "vistrelexport7.ini";

  void SetUp() override { scene.setPluginConfigFolder(dir.wpath()); }

  // Binary mode keeps the CR LF pairs as given. The temporary stream closes at the end of the
  // statement, so the text is on disk before an Options object reads it.
  void writeIni(const std::string& text) { std::ofstream(ini, std::ios::binary) << text; }
  // Reads the raw bytes, line ends included. A file that cannot be opened gives an empty string,
  // which then fails the comparison with the expected text.
  std::string iniFile() {
    std::ifstream in(ini, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(OptionsTest, MissingFileGivesTheDefaultsAndLoadingMakesNoFile) {
  Orv::Options o(GetCOREInterface());
  EXPECT_EQ(flagsOf(o), defaults);
  EXPECT_FLOAT_EQ(o.curveRadiusMultiplier, 1.0f);
  EXPECT_EQ(o.ip, GetCOREInterface());
  EXPECT_FALSE(fs::exists(ini));
}

TEST_F(OptionsTest, SaveWritesTheTenKeysInOrder) {
  Orv::Options o(GetCOREInterface());
  o.save();
  EXPECT_EQ(iniFile(), iniText(defaults));
  // A second save changes values in place.
  const Flags pattern = {false, true, false, true, false, true, false, true, false, true};
  setFlags(o, pattern);
  // The multiplier is not among the stored keys: the file still matches the ten flags exactly, and
  // a new Options object starts again at 1.0.
  o.curveRadiusMultiplier = 7.0f;
  o.save();
  EXPECT_EQ(iniFile(), iniText(pattern));
  Orv::Options again(GetCOREInterface());
  EXPECT_EQ(flagsOf(again), pattern);
  EXPECT_FLOAT_EQ(again.curveRadiusMultiplier, 1.0f);
}

// Only a value of exactly "1" turns a flag on; a missing key takes its default.
TEST_F(OptionsTest, ValuesOtherThanOneAreOff) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"1", true}, {"0", false}, {"yes", false}, {"01", false}, {"true", false},
               {"\" 1\"", false}, {"", false}, {"1 ", true} /* the INI function trims blanks */};
  // The quoted case keeps its inner blank, so its value is a blank followed by 1 and counts as
  // off, while the unquoted trailing blank is trimmed and leaves exactly 1.
  for (const Case& c : cases) {
    std::array<const char*, 10> values;
    values.fill(c.value);
    writeIni(iniText(values));
    Orv::Options o(GetCOREInterface());
    Flags expected;
    expected.fill(c.on);
    EXPECT_EQ(flagsOf(o), expected) << "value " << c.value;
  }
  // Every key that is present holds the opposite of its default, so only the missing one may show
  // its default. With GeneralCurves missing, flag 1 stays false while HairAndFur, stored as 0,
  // turns false.
  for (int missing = 0; missing < 10; ++missing) {
    Flags flipped;
    std::array<const char*, 10> values;
    for (int i = 0; i < 10; ++i) {
      flipped[i] = i == missing ? defaults[i] : !defaults[i];
      values[i] = i == missing ? nullptr : (defaults[i] ? "0" : "1");
    }
    writeIni(iniText(values));
    Orv::Options o(GetCOREInterface());
    EXPECT_EQ(flagsOf(o), flipped) << "missing " << keys[missing][1];
  }
}

TEST_F(OptionsTest, IniPathFollowsTheConfigurationFolder) {
  Orv::Options o(GetCOREInterface());
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\max\\plugcfg", L"C:\\max\\plugcfg\\vistrelexport7.ini"},
      {L"C:\\max\\plugcfg\\", L"C:\\max\\plugcfg\\vistrelexport7.ini"},
      {L"", L"vistrelexport7.ini"},
      // Longer than the Windows path limit: kept whole, never cut.
      {std::wstring(300, L'x'), std::wstring(300, L'x') + L"\\vistrelexport7.ini"},
  };
  // The options object was made before these folders were set, so iniPath has to ask for the
  // folder on each call. A backslash is added only when the folder is not empty and does not
  // already end in one.
  for (const auto& [folder, path] : cases) {
    scene.setPluginConfigFolder(folder);
    EXPECT_EQ(o.iniPath(), path);
  }
}

// The scale is geometric: each step multiplies by about 1.047, which takes the range from roughly
// 0.1 to 10. The middle position 50 lands just below 1, not on it.
TEST(OptionsSlider, PositionGivesTheMultiplier) {
  EXPECT_FLOAT_EQ(Orv::Options::multiplierAt(1), 0.1045184f);
  EXPECT_FLOAT_EQ(Orv::Options::multiplierAt(50), 0.9990626f);
  EXPECT_FLOAT_EQ(Orv::Options::multiplierAt(100), 10.00002f);
}

#ifndef _WIN32
// The dialog, driven by the stand-in's scripted user actions (on Windows by messages,
// in tests/windows/options_dialog_test.cpp).
class OptionsDialogTest : public OptionsTest {
protected:
  void SetUp() override {
    OptionsTest::SetUp();
    // An arbitrary non-null value that serves as the key for the registered resources. The dialog
    // is loaded through moduleHandle, so both must use the same one.
    moduleHandle = reinterpret_cast<HINSTANCE>(0x7e570001);
    standin::ui::registerModuleResources(moduleHandle, StandinModuleResources());
    // Scripts left over from an earlier test could otherwise drive this test's first dialog.
    standin::ui::clearDialogScripts();
  }
  void TearDown() override {
    standin::ui::unregisterModuleResources(moduleHandle);
    moduleHandle = nullptr;
  }

  // Queues the user's actions before opening the dialog, because showDialog returns only after the
  // dialog has closed. The result is true after OK and false after cancel, close or a dialog that
  // could not open.
  bool run(Orv::Options& o, const std::string& actions) {
    standin::ui::DialogScript script;
    std::string error;
    EXPECT_TRUE(standin::ui::parseDialogScript(actions, script, error)) << error;
    standin::ui::queueDialogScript(script);
    return o.showDialog();
  }
  // Looks in the dialog shown last. An unknown id is reported as a failure and answered with a
  // static empty state, so the returned reference stays valid and the test can go on.
  const standin::ui::ControlState& control(int id) {
    const standin::ui::ControlState* c = standin::ui::lastDialog().control(id);
    EXPECT_NE(c, nullptr) << "control " << id;
    static const standin::ui::ControlState none{};
    return c ? *c : none;
  }
};

TEST_F(OptionsDialogTest, OpensShowingTheFlagsAndTheMultiplier) {
  Orv::Options o(GetCOREInterface());
  // As after a per-frame export, which turns both animation flags off.
  const Flags pattern = {false, true, true, false, false, false, false, true, false, true};
  setFlags(o, pattern);
  EXPECT_FALSE(run(o, "cancel"));

  const auto& d = standin::ui::lastDialog();
  EXPECT_EQ(d.resourceId, IDD_EXPORT_OPTIONS);
  EXPECT_EQ(d.title, L"Vistrel Vxp Export");
  EXPECT_EQ(d.result, 0);
  for (int i = 0; i < 10; ++i) {
    if (!boxes[i]) continue;
    EXPECT_EQ(control(boxes[i]).check, pattern[i] ? BST_CHECKED : BST_UNCHECKED) << keys[i][1];
  }
  const auto& slider = control(IDC_CURVE_RADIUS_SLIDER);
  EXPECT_EQ(slider.rangeMin, 1);
  EXPECT_EQ(slider.rangeMax, 100);
  // The multiplier 1.0 lies between slider steps and is shown at the closest one, 50, whose own
  // value is 0.9990626.
  EXPECT_EQ(slider.position, 50);
  EXPECT_EQ(control(IDC_CURVE_RADIUS_VALUE).text, L"1.0");
  EXPECT_EQ(flagsOf(o), pattern);
  EXPECT_FALSE(fs::exists(ini));
}

TEST_F(OptionsDialogTest, OkStoresTheBoxesAndSaves) {
  Orv::Options o(GetCOREInterface());
  // The script names controls by number, so these must match the ids in resource.h. Sky lights are
  // not in the script, which is why flag 3 stays on in the expected result.
  ASSERT_TRUE(run(o, "uncheck 1025; check 1028; uncheck 1034; uncheck 1035; uncheck 1036; uncheck 1037; "
                     "uncheck 1040; uncheck 1032; check 1038; ok"));
  const Flags expected = {false, true, false, true, false, false, false, false, false, true};
  EXPECT_EQ(flagsOf(o), expected);
  EXPECT_EQ(standin::ui::lastDialog().result, 1);
  EXPECT_EQ(iniFile(), iniText(expected));
  Orv::Options again(GetCOREInterface());
  EXPECT_EQ(flagsOf(again), expected);
}

TEST_F(OptionsDialogTest, OkThatCannotSaveSaysSoAndStillChangesTheOptions) {
  struct Case {
    const char* what;
    fs::path folder;
  } cases[] = {{"the file's name is taken by a folder", dir.path()},
               {"the configuration folder is gone", dir.path() / "gone"}};
  // A folder with the INI file's name makes writing the file fail in the first case.
  fs::create_directories(ini);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scene.setPluginConfigFolder(c.folder.wstring());
    // Message boxes pile up across cases; clearing them lets the count below apply to this case
    // alone.
    standin::ui::clearMessageBoxes();
    Orv::Options o(GetCOREInterface());
    ASSERT_TRUE(run(o, "uncheck 1036; ok"));
    EXPECT_FALSE(o.exportTransformAnimations);
    const auto shown = standin::ui::messageBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"Error");
    EXPECT_NE(shown[0].text.find(o.iniPath()), std::wstring::npos) << standin::ui::narrow(shown[0].text);
  }
  // Saving must not create a missing configuration folder.
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}

TEST_F(OptionsDialogTest, OkUntouchedKeepsTheFlagsAndCreatesTheFile) {
  Orv::Options o(GetCOREInterface());
  ASSERT_TRUE(run(o, "ok"));
  EXPECT_EQ(flagsOf(o), defaults);
  // OK reads the slider back even when it was not touched, so the initial 1.0 becomes the value of
  // position 50.
  EXPECT_FLOAT_EQ(o.curveRadiusMultiplier, 0.9990626f);
  EXPECT_EQ(iniFile(), iniText(defaults));
}

// Sky lights have no box: OK keeps what the file said, whatever the other boxes.
TEST_F(OptionsDialogTest, OkKeepsSkyLights) {
  for (const char* stored : {"0", "1"}) {
    writeIni(std::string("[Lights]\r\nSkyLights=") + stored + "\r\n");
    Orv::Options o(GetCOREInterface());
    // Both runs use the same options object, so the second OK also shows that the first one left
    // the sky light flag and its key intact.
    for (const char* layers : {"check 1038; ok", "uncheck 1038; ok"}) {
      ASSERT_TRUE(run(o, layers));
      EXPECT_EQ(o.exportSkyLights, stored[0] == '1') << layers;
      EXPECT_NE(iniFile().find(std::string("SkyLights=") + stored + "\r\n"), std::string::npos);
    }
  }
}

TEST_F(OptionsDialogTest, SliderSetsMultiplierAndLabel) {
  struct Case {
    int position;
    float multiplier;
    const wchar_t* label;
  } cases[] = {{1, 0.1045184f, L"0.10"},  {10, 0.1582217f, L"0.16"}, {34, 0.4780377f, L"0.48"},
               {35, 0.5005763f, L"0.5"},        {50, 0.9990626f, L"1.0"},  {100, 10.00002f, L"10.0"}};
  // The label changes its precision between positions 34 and 35: 0.478 is shown with two decimals
  // as 0.48, 0.5006 with one as 0.5.
  for (const Case& c : cases) {
    Orv::Options o(GetCOREInterface());
    ASSERT_TRUE(run(o, "slider 1029 " + std::to_string(c.position) + "; ok"));
    EXPECT_FLOAT_EQ(o.curveRadiusMultiplier, c.multiplier) << c.position;
    EXPECT_EQ(control(IDC_CURVE_RADIUS_VALUE).text, c.label) << c.position;
  }
}

// The dialog shows the multiplier in use, so OK on a reopened dialog keeps it.
TEST_F(OptionsDialogTest, ReopensAtTheMultiplierInUse) {
  Orv::Options o(GetCOREInterface());
  ASSERT_TRUE(run(o, "slider 1029 100; ok"));
  // The second dialog has to turn 10.00002 back into position 100 when it opens. If it opened at
  // 50, this OK would silently reset the multiplier to 0.9990626.
  ASSERT_TRUE(run(o, "ok"));
  EXPECT_EQ(control(IDC_CURVE_RADIUS_SLIDER).position, 100);
  EXPECT_EQ(control(IDC_CURVE_RADIUS_VALUE).text, L"10.0");
  EXPECT_FLOAT_EQ(o.curveRadiusMultiplier, 10.00002f);
}

// Cancel, closing the dialog and a dialog that cannot open change nothing.
TEST_F(OptionsDialogTest, OnlyOkChangesAnything) {
  for (const char* actions : {"uncheck 1025; check 1038; slider 1029 100; cancel",
                              "uncheck 1025; check 1038; slider 1029 100; close"}) {
    Orv::Options o(GetCOREInterface());
    // 2.5 falls between positions 69 and 70, so no slider position gives it exactly. If a
    // cancelled dialog stored its slider, even an unmoved one, the value would change.
    o.curveRadiusMultiplier = 2.5f;
    EXPECT_FALSE(run(o, actions)) << actions;
    EXPECT_EQ(flagsOf(o), defaults);
    EXPECT_FLOAT_EQ(o.curveRadiusMultiplier, 2.5f);
    EXPECT_FALSE(fs::exists(ini));
  }
  // Before the library entry has run there is no module to load the dialog from.
  standin::ui::unregisterModuleResources(moduleHandle);
  // With a null handle the dialog cannot open, so the queued OK has no effect and showDialog
  // reports false. TearDown later runs with this null handle.
  moduleHandle = nullptr;
  Orv::Options o(GetCOREInterface());
  EXPECT_FALSE(run(o, "slider 1029 100; ok"));
  EXPECT_FLOAT_EQ(o.curveRadiusMultiplier, 1.0f);
  EXPECT_FALSE(fs::exists(ini));
}

TEST_F(OptionsDialogTest, ProcedureWithoutOptionsAnswersNothing) {
  // Messages before WM_INITDIALOG find no options object.
  HWND window = standin::ui::mainWindow();
  // 0 tells the dialog manager that the message was not handled. Even IDOK, which otherwise stores
  // and saves, must do nothing without an options object to write to.
  EXPECT_EQ(Orv::optionsDialogProc(window, WM_COMMAND, IDOK, 0), 0);
  EXPECT_EQ(Orv::optionsDialogProc(window, WM_NOTIFY, 0, 0), 0);
}

#endif

}  // namespace
