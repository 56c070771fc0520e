/*
 * Keeps the export switches in step between memory, the INI file and the options dialog. One table
 * of flags drives all three: the constructor takes the defaults from it, load and save walk it key
 * by key, and the dialog fills and reads its check boxes through it. The curve radius multiplier
 * stays outside the table and follows a slider along an exponential curve. showDialog hands the
 * object to a free window procedure, which stores the pointer in the window and forwards messages
 * to dialogProc.
 */
#include "Options.h"

#include "PluginModule.h"
#include "resource.h"

#include <maxapi.h>

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace Orv {

namespace {

// One row ties a field to its default, INI key and check box. A switch in Options without a row
// would be left uninitialised, since the constructor sets the flags only through the table. With
// control 0, as for exportSkyLights, the dialog leaves the field alone, yet OK still writes its
// loaded value back.
struct Flag {
  bool Options::*field;
  bool defaultOn;
  const wchar_t* section;
  const wchar_t* key;
  int control;  // 0: not in the dialog
};

// In the order they are stored.
constexpr Flag flags[] = {
    {&Options::exportHairAndFur, true, L"Curves", L"HairAndFur", IDC_EXPORT_HAIR_AND_FUR},
    {&Options::exportGeneralCurves, false, L"Curves", L"GeneralCurves", IDC_EXPORT_GENERAL_CURVES},
    {&Options::exportPhotometricLights, true, L"Lights", L"PhotometricLights", IDC_EXPORT_PHOTOMETRIC_LIGHTS},
    {&Options::exportSkyLights, true, L"Lights", L"SkyLights", 0},
    {&Options::exportBones, true, L"Animation", L"Bones", IDC_EXPORT_BONES},
    {&Options::exportTransformAnimations, true, L"Animation", L"TransformAnimations", IDC_EXPORT_TRANSFORM_ANIMATIONS},
    {&Options::exportCameraAnimations, true, L"Animation", L"CameraAnimations", IDC_EXPORT_CAMERA_ANIMATIONS},
    {&Options::exportDeformable, true, L"Animation", L"Deformable", IDC_EXPORT_DEFORMABLE},
    {&Options::exportCameras, true, L"General", L"cameras", IDC_EXPORT_CAMERAS},
    {&Options::exportLayers, false, L"General", L"Layers", IDC_EXPORT_LAYERS},
};

// The multiplier grows by about 4.7 % per slider step: position 1 gives about 0.105, position 50
// about 1.0 and position 100 about 10.
constexpr int sliderMin = 1;
constexpr int sliderMax = 100;
constexpr float multiplierScale = 0.0998124f;
constexpr float multiplierGrowth = 0.0460705f;

// The slider position whose multiplier comes nearest to m, so that the dialog
// opens showing the multiplier in use.
int positionOf(float m) {
  // Written as a negation so that NaN is caught along with zero and negative values, before the
  // logarithm. For m = 1.0 the next line gets 2.3045 / 0.04607 = 50.02, hence position 50.
  if (!(m > 0.0f)) return sliderMin;
  const long p = std::lround(std::log(m / multiplierScale) / multiplierGrowth);
  return static_cast<int>(std::clamp<long>(p, sliderMin, sliderMax));
}

void showMultiplier(HWND window, float m) {
  wchar_t text[32];
  // Neighbouring positions near 0.1 differ by less than 0.01, so small values get a second
  // decimal.
  std::swprintf(text, 32, m < 0.5f ? L"%.2f" : L"%.1f", static_cast<double>(m));
  SetDlgItemTextW(window, IDC_CURVE_RADIUS_VALUE, text);
}

int sliderPosition(HWND window) {
  return static_cast<int>(SendDlgItemMessageW(window, IDC_CURVE_RADIUS_SLIDER, TBM_GETPOS, 0, 0));
}

}  // namespace

Options::Options(Interface* host) : ip(host) {
  for (const Flag& f : flags) this->*f.field = f.defaultOn;
  load();
}

float Options::multiplierAt(int position) {
  return multiplierScale * std::exp(multiplierGrowth * static_cast<float>(position));
}

// Built whole rather than in a fixed buffer: a cut path would name another file.
std::wstring Options::iniPath() const {
#if VXP_HOST_YEAR >= 2025
  std::wstring path = ip->GetDir(APP_PLUGCFG_DIR).data();
#else
  const MCHAR* folder = ip->GetDir(APP_PLUGCFG_DIR);
  std::wstring path = folder ? folder : L"";
#endif
  // The separator is added only where it is missing; an empty folder leaves the bare file name.
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + L"vistrelexport7.ini";
}

void Options::load() {
  const std::wstring path = iniPath();
  for (const Flag& f : flags) {
    wchar_t value[260] = {};
    MaxSDK::Util::GetPrivateProfileStringW(f.section, f.key, f.defaultOn ? L"1" : L"0", value, 260, path.c_str());
    this->*f.field = std::wcscmp(value, L"1") == 0;
  }
}

bool Options::save() const {
  const std::wstring path = iniPath();
  bool saved = true;
  // The write stands before && saved, so one failed key does not keep the later ones from being
  // written.
  for (const Flag& f : flags)
    saved = MaxSDK::Util::WritePrivateProfileStringW(f.section, f.key, this->*f.field ? L"1" : L"0", path.c_str()) &&
            saved;
  return saved;
}

bool Options::showDialog() {
  // Only OK changes the options: the slider sets the multiplier while it moves.
  const float multiplierBefore = curveRadiusMultiplier;
  const INT_PTR result = DialogBoxParamW(moduleHandle, MAKEINTRESOURCEW(IDD_EXPORT_OPTIONS), ip->GetMAXHWnd(),
                                         optionsDialogProc, reinterpret_cast<LPARAM>(this));
  // OK ends the dialog with 1, Cancel with 0, and a dialog that could not be created gives -1,
  // which is treated like Cancel.
  if (result > 0) return true;
  curveRadiusMultiplier = multiplierBefore;
  return false;
}

INT_PTR Options::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      CenterWindow(window, GetParent(window));
      SetFocus(window);
      for (const Flag& f : flags)
        if (f.control) CheckDlgButton(window, f.control, this->*f.field ? BST_CHECKED : BST_UNCHECKED);
      // Posted: the trackbar takes its range once the dialog is up.
      HWND slider = GetDlgItem(window, IDC_CURVE_RADIUS_SLIDER);
      // Posted messages arrive in order, and the range has to come before the position, which the
      // trackbar clips to the range it has.
      PostMessageW(slider, TBM_SETRANGEMIN, TRUE, sliderMin);
      PostMessageW(slider, TBM_SETRANGEMAX, TRUE, sliderMax);
      PostMessageW(slider, TBM_SETPOS, TRUE, positionOf(curveRadiusMultiplier));
      showMultiplier(window, curveRadiusMultiplier);
      return TRUE;
    }
    case WM_NOTIFY:
      // The trackbar notifies while it moves and when it paints.
      curveRadiusMultiplier = multiplierAt(sliderPosition(window));
      showMultiplier(window, curveRadiusMultiplier);
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          for (const Flag& f : flags)
            if (f.control) this->*f.field = IsDlgButtonChecked(window, f.control) == BST_CHECKED;
          curveRadiusMultiplier = multiplierAt(sliderPosition(window));
          // EndDialog only marks the dialog for closing, and the code below still runs. The
          // message box therefore belongs to the host's main window, and the result stays 1 even
          // when saving fails.
          EndDialog(window, 1);
          if (!save()) {
            const std::wstring text = L"The export settings could not be saved to \"" + iniPath() +
                                      L"\". They apply until the host ends.";
            MessageBoxW(ip->GetMAXHWnd(), text.c_str(), L"Error", MB_ICONERROR);
          }
          return TRUE;
        case IDCANCEL:
          EndDialog(window, 0);
          return TRUE;
      }
      return 0;
  }
  return 0;
}

INT_PTR CALLBACK optionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Stored before the lookup below, so WM_INITDIALOG itself already reaches dialogProc. Messages
  // sent earlier find no pointer and get 0, the default handling.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
  auto* options = reinterpret_cast<Options*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return options ? options->dialogProc(window, message, wParam, lParam) : 0;
}

}  // namespace Orv
