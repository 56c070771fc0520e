// The resources the plug-in library carries. On Windows the resource script
// holds them; elsewhere the library carries them as data for the stand-in's
// LoadStringW and DialogBoxParamW.
#include "PluginModule.h"
#include "resource.h"

HINSTANCE moduleHandle = nullptr;

#ifndef _WIN32

#include <win32_ui.h>

#include <iterator>

namespace {

using standin::ui::ControlKind;

// Language 1033.
const standin::ui::StringResource strings[] = {
    {IDS_CLASS_NAME, L"VXPExp"},
    {IDS_CATEGORY, L"Normal"},
    {IDS_LIBDESCRIPTION, L"Vistrel VXP File Exporter for 3D Studio Max"},
    {IDS_UPDATE, L"Update"},
    {IDS_EXPORT, L"Export"},
    {IDS_SETTINGS, L"Settings"},
    {IDS_RENDER, L"Render"},
    {IDS_EXPORT_ANIMATION, L"Export Animation "},
    {IDS_VISTREL, L"Vistrel"},
};

// Extended template, language 9: popup, caption, system menu, modal frame;
// "MS Shell Dlg" 8; 177 x 276 dialog units. Control layout (x, y, w x h) for the
// resource script in the comments, in template order.
const standin::ui::DialogControl optionsControls[] = {
    {IDOK, ControlKind::DefaultPushButton, L"OK"},                                       // 120, 255, 50 x 14
    {IDCANCEL, ControlKind::PushButton, L"Cancel"},                                      // 57, 255, 50 x 14
    {IDC_CURVES_GROUP, ControlKind::GroupBox, L"Curves"},                                // 7, 7, 163 x 72
    {IDC_EXPORT_HAIR_AND_FUR, ControlKind::CheckBox, L"Export Hair and Fur as curves"},  // 16, 22, 111 x 10
    {IDC_GENERAL_GROUP, ControlKind::GroupBox, L"General"},                              // 7, 196, 163 x 52
    {IDC_EXPORT_GENERAL_CURVES, ControlKind::CheckBox, L"Export general curves"},        // 16, 32, 87 x 10
    // Both sides, no ticks.
    {IDC_CURVE_RADIUS_SLIDER, ControlKind::Trackbar, nullptr},                           // 54, 58, 107 x 15
    {IDC_STATIC, ControlKind::Static, L"Curve radius multiplier"},                       // 16, 46, 72 x 8
    {IDC_CURVE_RADIUS_VALUE, ControlKind::Static, L"Static"},                            // 16, 61, 34 x 8
    {IDC_EXPORT_CAMERAS, ControlKind::CheckBox, L"Export Cameras"},                      // 16, 212, 67 x 10
    {IDC_LIGHTS_GROUP, ControlKind::GroupBox, L"Lights"},                                // 7, 83, 163 x 34
    {IDC_EXPORT_PHOTOMETRIC_LIGHTS, ControlKind::CheckBox, L"Export photometric lights"}, // 16, 99, 96 x 10
    {IDC_ANIMATIONS_GROUP, ControlKind::GroupBox, L"Animations"},                        // 7, 124, 163 x 69
    {IDC_EXPORT_BONES, ControlKind::CheckBox, L"Export bones"},                          // 16, 141, 59 x 10
    {IDC_EXPORT_TRANSFORM_ANIMATIONS, ControlKind::CheckBox, L"Export transform animations"}, // 16, 152, 107 x 10
    {IDC_EXPORT_CAMERA_ANIMATIONS, ControlKind::CheckBox, L"Export camera animations"},  // 16, 164, 99 x 10
    {IDC_EXPORT_LAYERS, ControlKind::CheckBox, L"Export Layers"},                        // 16, 226, 61 x 10
    {IDC_EXPORT_DEFORMABLE, ControlKind::CheckBox, L"Export Deformable Geometry"},       // 16, 177, 126 x 10
};

const standin::ui::DialogResource dialogs[] = {
    {IDD_EXPORT_OPTIONS, L"Vistrel Vxp Export", optionsControls, std::size(optionsControls)},
};

const standin::ui::ModuleResources resources = {strings, std::size(strings), dialogs, std::size(dialogs)};

}  // namespace

STANDIN_MODULE_RESOURCES(resources)

#endif
