// User-interface part of the Win32 stand-in: modal dialogs driven by a script of
// user actions, the controls the plug-in's dialogs use, message boxes, string
// resources and the debugger output channel.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif
#ifndef LOWORD
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#endif
#ifndef HIWORD
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#endif
#ifndef MAKEWPARAM
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>((static_cast<WORD>(l)) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))
#endif
#ifndef MAKELPARAM
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>((static_cast<WORD>(l)) | (static_cast<DWORD>(static_cast<WORD>(h)) << 16))))
#endif

// Window messages.
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_NOTIFY 0x004E
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_HSCROLL 0x0114
#define WM_USER 0x0400

// Buttons.
#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define IDOK 1
#define IDCANCEL 2

// Trackbar.
#define TRACKBAR_CLASSW L"msctls_trackbar32"
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TB_THUMBPOSITION 4
#define TB_ENDTRACK 8
#define NM_CUSTOMDRAW (static_cast<UINT>(-12))

// Window data.
#define GWLP_USERDATA (-21)
#define DWLP_MSGRESULT 0

// Common controls.
#define ICC_BAR_CLASSES 0x00000004
#define ICC_WIN95_CLASSES 0x000000FF

// Message boxes.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONERROR 0x00000010L
#define MB_ICONHAND MB_ICONERROR
#define MB_ICONWARNING 0x00000030L
#define MB_ICONINFORMATION 0x00000040L

#ifdef __cplusplus
extern "C" {
#endif

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM initParam);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
int WINAPI GetDlgCtrlID(HWND window);
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity);
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int capacity);
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index);
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetParent(HWND window);
BOOL WINAPI IsWindow(HWND window);
void WINAPI InitCommonControls(void);
BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity);
void WINAPI OutputDebugStringW(LPCWSTR text);
void WINAPI OutputDebugStringA(LPCSTR text);

#ifdef __cplusplus
}
#endif

namespace standin::ui {

// Resources a module carries as data, in place of a compiled resource script.
enum class ControlKind { PushButton, DefaultPushButton, CheckBox, GroupBox, Static, Trackbar };

struct StringResource {
  UINT id;
  const wchar_t* text;
};

struct DialogControl {
  int id;
  ControlKind kind;
  const wchar_t* text;
};

struct DialogResource {
  int id;
  const wchar_t* title;
  const DialogControl* controls;
  std::size_t controlCount;
};

struct ModuleResources {
  const StringResource* strings;
  std::size_t stringCount;
  const DialogResource* dialogs;
  std::size_t dialogCount;
};

// A module library exports this function (see STANDIN_MODULE_RESOURCES) so that
// LoadStringW and DialogBoxParamW find its resources through GetProcAddress.
inline constexpr const char* resourcesExportName = "StandinModuleResources";
using ResourcesExport = const ModuleResources* (*)();

// For code linked into the program itself (tests): resources of a module handle.
void registerModuleResources(HINSTANCE instance, const ModuleResources* resources);
void unregisterModuleResources(HINSTANCE instance);

// One scripted user action in a modal dialog.
struct DialogAction {
  enum class Kind { Check, Uncheck, Click, Slider, Ok, Cancel, Close };
  Kind kind;
  int control = 0;
  int value = 0;
};
using DialogScript = std::vector<DialogAction>;

// Parses "check 1025; uncheck 1028; slider 1029 80; click 1035; ok" (also
// "cancel", "close"); actions are separated by ';' or ','. On failure returns
// false and describes the bad action in error.
bool parseDialogScript(const std::string& text, DialogScript& script, std::string& error);

// Each modal dialog takes the next queued script; with none left, the user closes it.
void queueDialogScript(DialogScript script);
void clearDialogScripts();
std::size_t queuedDialogScripts();

// What the last modal dialog showed when it closed.
struct ControlState {
  int id;
  ControlKind kind;
  std::wstring text;
  UINT check;
  int rangeMin;
  int rangeMax;
  int position;
};
struct DialogRecord {
  int resourceId = 0;
  std::wstring title;
  INT_PTR result = 0;
  std::vector<ControlState> controls;
  const ControlState* control(int id) const;
};
const DialogRecord& lastDialog();

// A line per user action and per dialog, for the host program's transcript.
void setDialogTrace(std::function<void(const std::string&)> trace);

struct MessageBoxRecord {
  std::wstring caption;
  std::wstring text;
  UINT type;
};
std::vector<MessageBoxRecord> messageBoxes();
void clearMessageBoxes();
// The answer MessageBoxW gives (IDOK by default).
void setMessageBoxAnswer(int answer);

// Debugger output channel.
std::vector<std::wstring> debugOutput();
void clearDebugOutput();
// Also copy debugger output to standard error.
void setDebugEcho(bool echo);

// The host's main window, owner of dialogs and message boxes.
HWND mainWindow();

std::string narrow(const std::wstring& text);

}  // namespace standin::ui

#define STANDIN_MODULE_RESOURCES(resources)                                                                   \
  extern "C" __attribute__((visibility("default"))) const ::standin::ui::ModuleResources* StandinModuleResources() { \
    return &(resources);                                                                                       \
  }
