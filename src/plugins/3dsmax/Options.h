// The user's export switches, kept in vistrelexport7.ini in the host's plug-in
// configuration folder and edited in the "Vistrel Vxp Export" dialog.
#pragma once

#include <windows.h>

#include <string>

class Interface;

namespace Orv {

// One object per plug-in library, shared by the plug-in object, the action
// callback and every export run, which read the fields directly.
class Options {
public:
  // Takes the defaults, then what the INI file holds.
  explicit Options(Interface* ip);

  // A flag is on exactly when its INI value is "1"; a missing file or key gives
  // the default.
  void load();
  // Writes the ten flags as "1" or "0"; the multiplier is not stored. False when
  // a flag could not be written.
  bool save() const;

  // The modal options dialog over the host's main window; true on OK, which
  // also saves the flags (a file that cannot be written is shown to the user; the
  // options in memory change all the same).
  bool showDialog();
  INT_PTR dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  // The host's plug-in configuration folder followed by vistrelexport7.ini.
  std::wstring iniPath() const;

  // The curve radius multiplier that slider position p (1 to 100) stands for.
  static float multiplierAt(int position);

  bool exportHairAndFur;
  bool exportGeneralCurves;
  bool exportPhotometricLights;
  bool exportSkyLights;
  bool exportBones;
  bool exportTransformAnimations;
  bool exportCameraAnimations;
  bool exportDeformable;
  bool exportCameras;
  bool exportLayers;
  // Starts at 1.0 with every host session; never stored.
  float curveRadiusMultiplier = 1.0f;
  Interface* ip;
};

// The dialog procedure DialogBoxParamW runs: finds the Options object that
// showDialog handed over and lets it answer.
INT_PTR CALLBACK optionsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace Orv
