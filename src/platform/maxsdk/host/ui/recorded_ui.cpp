// Boxes are read and closed from a CBT hook when they are activated; debugger output
// is taken from the exception OutputDebugString raises, by a vectored handler.
#include "recorded_ui.h"

#include <cstdio>
#include <mutex>

namespace standin::ui {
namespace {

struct Records {
  std::mutex mutex;
  std::vector<MessageBoxRecord> boxes;
  std::vector<std::wstring> debug;
  int answer = IDOK;
  bool debugEcho = false;
};

Records& records() {
  static Records r;
  return r;
}

// The dialogs of the threads with a recorder; a hook procedure has no parameter of its own.
thread_local UiRecorder::Dialogs recorded = UiRecorder::Dialogs::MessageBoxes;

// The box read last on this thread: a box may be activated again before it closes.
thread_local HWND lastRead = nullptr;

std::wstring windowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The icon flag of a box's icon: system icons are shared, so the handle tells which.
UINT iconFlag(HICON icon) {
  const struct {
    LPCWSTR id;
    UINT flag;
  } icons[] = {{IDI_HAND, MB_ICONHAND}, {IDI_QUESTION, MB_ICONQUESTION}, {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
               {IDI_ASTERISK, MB_ICONASTERISK}};
  for (const auto& i : icons)
    if (icon && icon == LoadIconW(nullptr, i.id)) return i.flag;
  return 0;
}

// The button flag from the buttons the box has.
UINT buttonsFlag(HWND box) {
  auto has = [box](int id) { return GetDlgItem(box, id) != nullptr; };
  if (has(IDABORT) && has(IDRETRY) && has(IDIGNORE)) return MB_ABORTRETRYIGNORE;
  if (has(IDYES) && has(IDNO)) return has(IDCANCEL) ? MB_YESNOCANCEL : MB_YESNO;
  if (has(IDRETRY) && has(IDCANCEL)) return MB_RETRYCANCEL;
  if (has(IDOK) && has(IDCANCEL)) return MB_OKCANCEL;
  return MB_OK;
}

struct BoxContent {
  std::wstring text;
  HICON icon = nullptr;
};

BOOL CALLBACK readChild(HWND child, LPARAM param) {
  auto& content = *reinterpret_cast<BoxContent*>(param);
  wchar_t kind[16] = {};
  GetClassNameW(child, kind, 16);
  if (lstrcmpiW(kind, L"Static") != 0) return TRUE;
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
    content.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  else if (content.text.empty())
    content.text = windowText(child);
  return TRUE;
}

// A message box is a dialog that no module's template made: the system builds it
// in memory, with no instance or user32's, where a programme's dialog has its module.
bool isMessageBox(HWND dialog) {
  const auto instance = reinterpret_cast<HMODULE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
  return !instance || instance == GetModuleHandleW(L"user32.dll");
}

LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const HWND window = reinterpret_cast<HWND>(wParam);
    wchar_t kind[16] = {};
    GetClassNameW(window, kind, 16);
    if (lstrcmpW(kind, L"#32770") == 0 && window != lastRead &&
        (recorded == UiRecorder::Dialogs::All || isMessageBox(window))) {
      lastRead = window;
      BoxContent content;
      EnumChildWindows(window, readChild, reinterpret_cast<LPARAM>(&content));
      MessageBoxRecord record{windowText(window), content.text, buttonsFlag(window) | iconFlag(content.icon)};
      int answer = IDOK;
      {
        std::lock_guard lock(records().mutex);
        std::fprintf(stderr, "[message box] %s: %s\n", narrow(record.caption).c_str(), narrow(record.text).c_str());
        std::fflush(stderr);
        records().boxes.push_back(std::move(record));
        answer = records().answer;
      }
      // Pressed once the box runs its own message loop.
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void addDebugText(std::wstring text) {
  std::lock_guard lock(records().mutex);
  if (records().debugEcho) {
    std::fprintf(stderr, "[debug] %s\n", narrow(text).c_str());
    std::fflush(stderr);
  }
  records().debug.push_back(std::move(text));
}

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& e = *info->ExceptionRecord;
  if (e.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C && e.NumberParameters >= 2) {
    const auto* text = reinterpret_cast<const wchar_t*>(e.ExceptionInformation[1]);
    const size_t length = static_cast<size_t>(e.ExceptionInformation[0]);
    addDebugText(std::wstring(text, length > 0 ? length - 1 : 0));
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (e.ExceptionCode == DBG_PRINTEXCEPTION_C && e.NumberParameters >= 2) {
    // Narrow output comes in the process's code page.
    const auto* text = reinterpret_cast<const char*>(e.ExceptionInformation[1]);
    const int length = static_cast<int>(e.ExceptionInformation[0]) - 1;
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), length)));
    addDebugText(std::move(wide));
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

UiRecorder::UiRecorder(Dialogs dialogs) {
  recorded = dialogs;
  hook_ = SetWindowsHookExW(WH_CBT, onCbt, nullptr, GetCurrentThreadId());
  handler_ = AddVectoredExceptionHandler(1, onException);
}

UiRecorder::~UiRecorder() {
  if (handler_) RemoveVectoredExceptionHandler(handler_);
  if (hook_) UnhookWindowsHookEx(hook_);
}

std::vector<MessageBoxRecord> messageBoxes() {
  std::lock_guard lock(records().mutex);
  return records().boxes;
}

void clearMessageBoxes() {
  std::lock_guard lock(records().mutex);
  records().boxes.clear();
}

void setMessageBoxAnswer(int answer) {
  std::lock_guard lock(records().mutex);
  records().answer = answer;
}

std::vector<std::wstring> debugOutput() {
  std::lock_guard lock(records().mutex);
  return records().debug;
}

void clearDebugOutput() {
  std::lock_guard lock(records().mutex);
  records().debug.clear();
}

void setDebugEcho(bool echo) {
  std::lock_guard lock(records().mutex);
  records().debugEcho = echo;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace standin::ui
