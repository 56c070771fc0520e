// Windows: message boxes are read and closed by a CBT hook on the thread that loads
// this library's user (the test thread), debugger output caught by a vectored
// exception handler before any debugger would see it.
#include "RecordedUi.h"

#include <mutex>

namespace testsupport::ui {
namespace {

struct Records {
  std::mutex mutex;
  std::vector<MessageBoxRecord> boxes;
  std::vector<std::wstring> debug;
  int answer = IDOK;
};

Records& records() {
  static Records r;
  return r;
}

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

LRESULT CALLBACK onCbt(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const HWND window = reinterpret_cast<HWND>(wParam);
    wchar_t kind[16] = {};
    GetClassNameW(window, kind, 16);
    // Every dialog counts as a box: the suites that use this show no other dialog, and
    // one that did would fail on the record it leaves instead of waiting for a user.
    if (lstrcmpW(kind, L"#32770") == 0) {
      BoxContent content;
      EnumChildWindows(window, readChild, reinterpret_cast<LPARAM>(&content));
      int answer = IDOK;
      {
        std::lock_guard lock(records().mutex);
        records().boxes.push_back({windowText(window), content.text, buttonsFlag(window) | iconFlag(content.icon)});
        answer = records().answer;
      }
      // Pressed once the box runs its own message loop.
      PostMessageW(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LONG CALLBACK onException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& e = *info->ExceptionRecord;
  if (e.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C && e.NumberParameters >= 2) {
    const auto* text = reinterpret_cast<const wchar_t*>(e.ExceptionInformation[1]);
    const size_t length = static_cast<size_t>(e.ExceptionInformation[0]);
    std::lock_guard lock(records().mutex);
    records().debug.emplace_back(text, length > 0 ? length - 1 : 0);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (e.ExceptionCode == DBG_PRINTEXCEPTION_C && e.NumberParameters >= 2) {
    // Narrow output comes in the process's code page.
    const auto* text = reinterpret_cast<const char*>(e.ExceptionInformation[1]);
    const int length = static_cast<int>(e.ExceptionInformation[0]) - 1;
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), length)));
    std::lock_guard lock(records().mutex);
    records().debug.push_back(std::move(wide));
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Set up while the programme starts, on its main thread, where GoogleTest runs the tests.
struct Installed {
  Installed()
      : hook(SetWindowsHookExW(WH_CBT, onCbt, nullptr, GetCurrentThreadId())),
        handler(AddVectoredExceptionHandler(1, onException)) {}
  ~Installed() {
    if (handler) RemoveVectoredExceptionHandler(handler);
    if (hook) UnhookWindowsHookEx(hook);
  }
  HHOOK hook;
  PVOID handler;
} installed;

}  // namespace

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

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace testsupport::ui
