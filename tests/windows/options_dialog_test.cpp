// The options dialog as Windows shows it: dialog 116 made from the resource script,
// its controls driven by the messages a user's clicks and drags produce.
#include "Options.h"
#include "PluginModule.h"
#include "resource.h"

#include <max.h>
#include <scene.h>

#include "TestInstall.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// What the user does once the dialog is up; it runs inside the dialog's own message loop.
std::function<void(HWND)> userActions;
HWND shownDialog = nullptr;

BOOL CALLBACK findDialog(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (std::wstring(name) != L"#32770") return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog) return;  // not up yet
  KillTimer(nullptr, timer);
  shownDialog = dialog;
  userActions(dialog);
}

// Shows the dialog, running actions once it is up.
bool showWith(Orv::Options& options, std::function<void(HWND)> actions) {
  userActions = std::move(actions);
  shownDialog = nullptr;
  SetTimer(nullptr, 0, 20, onTimer);
  return options.showDialog();
}

void click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// A drag of the thumb to a position: the trackbar moves, then tells its parent.
void drag(HWND dialog, int position) {
  HWND slider = GetDlgItem(dialog, IDC_CURVE_RADIUS_SLIDER);
  SendMessageW(slider, TBM_SETPOS, TRUE, position);
  SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(slider));
  NMHDR released{slider, IDC_CURVE_RADIUS_SLIDER, static_cast<UINT>(NM_RELEASEDCAPTURE)};
  SendMessageW(dialog, WM_NOTIFY, IDC_CURVE_RADIUS_SLIDER, reinterpret_cast<LPARAM>(&released));
}

std::wstring textOf(HWND dialog, int id) {
  wchar_t text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  return text;
}

bool checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The nine boxes of the dialog with the flag each shows, in the INI file's order.
struct Box {
  int id;
  bool Orv::Options::*flag;
  const wchar_t* section;
  const wchar_t* key;
};
const Box boxes[] = {
    {IDC_EXPORT_HAIR_AND_FUR, &Orv::Options::exportHairAndFur, L"Curves", L"HairAndFur"},
    {IDC_EXPORT_GENERAL_CURVES, &Orv::Options::exportGeneralCurves, L"Curves", L"GeneralCurves"},
    {IDC_EXPORT_PHOTOMETRIC_LIGHTS, &Orv::Options::exportPhotometricLights, L"Lights", L"PhotometricLights"},
    {IDC_EXPORT_BONES, &Orv::Options::exportBones, L"Animation", L"Bones"},
    {IDC_EXPORT_TRANSFORM_ANIMATIONS, &Orv::Options::exportTransformAnimations, L"Animation", L"TransformAnimations"},
    {IDC_EXPORT_CAMERA_ANIMATIONS, &Orv::Options::exportCameraAnimations, L"Animation", L"CameraAnimations"},
    {IDC_EXPORT_DEFORMABLE, &Orv::Options::exportDeformable, L"Animation", L"Deformable"},
    {IDC_EXPORT_CAMERAS, &Orv::Options::exportCameras, L"General", L"cameras"},
    {IDC_EXPORT_LAYERS, &Orv::Options::exportLayers, L"General", L"Layers"},
};

class OptionsDialog : public ::testing::Test {
protected:
  testsupport::TempFolder folder;
  standin::Scene scene;
  standin::CurrentScene use{scene};
  fs::path ini = folder.path() / "vistrelexport7.ini";

  void SetUp() override {
    // The resources are linked into this programme.
    moduleHandle = GetModuleHandleW(nullptr);
    InitCommonControls();
    scene.setPluginConfigFolder(folder.path().wstring());
  }

  // A value of the INI file, read by Windows itself; "-" when missing.
  std::wstring stored(const wchar_t* section, const wchar_t* key) {
    wchar_t value[16] = {};
    GetPrivateProfileStringW(section, key, L"-", value, 16, ini.wstring().c_str());
    return value;
  }
};

TEST_F(OptionsDialog, OpensWithTheTemplateAndTheFlags) {
  Orv::Options options(GetCOREInterface());
  options.exportLayers = true;         // off by default
  options.exportPhotometricLights = false;  // on by default
  std::wstring title, label;
  std::array<bool, 9> shown{};
  LRESULT position = 0, low = 0, high = 0;
  RECT units{0, 0, 177, 276}, client{};
  EXPECT_FALSE(showWith(options, [&](HWND dialog) {
    wchar_t text[64] = {};
    GetWindowTextW(dialog, text, 64);
    title = text;
    for (size_t i = 0; i < std::size(boxes); ++i) shown[i] = checked(dialog, boxes[i].id);
    HWND slider = GetDlgItem(dialog, IDC_CURVE_RADIUS_SLIDER);
    position = SendMessageW(slider, TBM_GETPOS, 0, 0);
    low = SendMessageW(slider, TBM_GETRANGEMIN, 0, 0);
    high = SendMessageW(slider, TBM_GETRANGEMAX, 0, 0);
    label = textOf(dialog, IDC_CURVE_RADIUS_VALUE);
    MapDialogRect(dialog, &units);
    GetClientRect(dialog, &client);
    click(dialog, IDCANCEL);
  }));
  ASSERT_NE(shownDialog, nullptr) << "the dialog did not open";
  EXPECT_EQ(title, L"Vistrel Vxp Export");
  for (size_t i = 0; i < std::size(boxes); ++i) EXPECT_EQ(shown[i], options.*boxes[i].flag) << boxes[i].id;
  EXPECT_EQ(position, 50);
  EXPECT_EQ(low, 1);
  EXPECT_EQ(high, 100);
  EXPECT_EQ(label, L"1.0");
  // 177 x 276 dialog units of the template's font.
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);
}

TEST_F(OptionsDialog, OkStoresTheBoxesAndTheSliderSetsTheMultiplier) {
  Orv::Options options(GetCOREInterface());
  std::wstring labelAtOne, labelAtHundred;
  EXPECT_TRUE(showWith(options, [&](HWND dialog) {
    click(dialog, IDC_EXPORT_HAIR_AND_FUR);    // on -> off
    click(dialog, IDC_EXPORT_GENERAL_CURVES);  // off -> on
    click(dialog, IDC_EXPORT_LAYERS);          // off -> on
    drag(dialog, 1);
    labelAtOne = textOf(dialog, IDC_CURVE_RADIUS_VALUE);
    drag(dialog, 100);
    labelAtHundred = textOf(dialog, IDC_CURVE_RADIUS_VALUE);
    click(dialog, IDOK);
  }));
  EXPECT_EQ(labelAtOne, L"0.10");
  EXPECT_EQ(labelAtHundred, L"10.0");
  // 0.0998124 e^(0.0460705 x 100)
  EXPECT_NEAR(options.curveRadiusMultiplier, 10.00002f, 1e-4f);
  EXPECT_FALSE(options.exportHairAndFur);
  EXPECT_TRUE(options.exportGeneralCurves);
  EXPECT_TRUE(options.exportLayers);
  const wchar_t* expected[9] = {L"0", L"1", L"1", L"1", L"1", L"1", L"1", L"1", L"1"};
  for (size_t i = 0; i < std::size(boxes); ++i)
    EXPECT_EQ(stored(boxes[i].section, boxes[i].key), expected[i]) << boxes[i].id;
  // Sky lights have no box and keep their value.
  EXPECT_EQ(stored(L"Lights", L"SkyLights"), L"1");
}

TEST_F(OptionsDialog, OkUntouchedKeepsTheFlagsAndTakesTheSliderAtFifty) {
  Orv::Options options(GetCOREInterface());
  EXPECT_TRUE(showWith(options, [](HWND dialog) { click(dialog, IDOK); }));
  // 0.0998124 e^(0.0460705 x 50)
  EXPECT_NEAR(options.curveRadiusMultiplier, 0.9990626f, 1e-6f);
  const bool defaults[9] = {true, false, true, true, true, true, true, true, false};
  for (size_t i = 0; i < std::size(boxes); ++i) {
    EXPECT_EQ(options.*boxes[i].flag, defaults[i]) << boxes[i].id;
    EXPECT_EQ(stored(boxes[i].section, boxes[i].key), defaults[i] ? L"1" : L"0") << boxes[i].id;
  }
}

TEST_F(OptionsDialog, CancelWritesNothingAndChangesNothing) {
  Orv::Options options(GetCOREInterface());
  std::wstring label;
  EXPECT_FALSE(showWith(options, [&](HWND dialog) {
    click(dialog, IDC_EXPORT_BONES);
    drag(dialog, 100);
    label = textOf(dialog, IDC_CURVE_RADIUS_VALUE);
    click(dialog, IDCANCEL);
  }));
  EXPECT_EQ(label, L"10.0");
  EXPECT_TRUE(options.exportBones);
  EXPECT_FLOAT_EQ(options.curveRadiusMultiplier, 1.0f);
  EXPECT_FALSE(fs::exists(ini));
}

}  // namespace

namespace {

// The host's INI functions read what Windows' own write (Windows keeps UTF-16 for a
// file that starts with its byte-order mark).
const bool encodings[] = {false, true};

TEST_F(OptionsDialog, OptionsLoadWhatWindowsWrote) {
  for (const bool utf16 : encodings) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "ANSI");
    fs::remove(ini);
    if (utf16) testsupport::writeFile(ini, std::string("\xFF\xFE", 2));
    // Every flag the other way round from its default.
    for (const Box& box : boxes) {
      const bool defaultOn = Orv::Options(GetCOREInterface()).*box.flag;
      ASSERT_TRUE(WritePrivateProfileStringW(box.section, box.key, defaultOn ? L"0" : L"1", ini.wstring().c_str()));
    }
    ASSERT_TRUE(WritePrivateProfileStringW(L"Lights", L"SkyLights", L"0", ini.wstring().c_str()));
    if (utf16) {
      EXPECT_EQ(testsupport::readFile(ini).substr(0, 2), std::string("\xFF\xFE", 2));
    }
    fs::path moved = folder.path() / "defaults";
    fs::create_directories(moved);
    scene.setPluginConfigFolder(moved.wstring());
    const Orv::Options defaults(GetCOREInterface());
    scene.setPluginConfigFolder(folder.path().wstring());
    const Orv::Options loaded(GetCOREInterface());
    for (const Box& box : boxes) EXPECT_NE(loaded.*box.flag, defaults.*box.flag) << box.id;
    EXPECT_FALSE(loaded.exportSkyLights);
  }
}

}  // namespace
