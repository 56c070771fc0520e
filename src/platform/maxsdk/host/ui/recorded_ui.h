// Windows: the message boxes a thread shows, read and closed as they open, and the
// programme's debugger output, kept with the names the Win32 stand-in's records have
// (win32_ui.h) off Windows. The stand-in host and the test suites use it where no
// user answers a box.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin::ui {

struct MessageBoxRecord {
  std::wstring caption;
  std::wstring text;
  // The buttons and the icon, as the box shows them (the flags that change no look
  // are not readable from a box).
  UINT type;
};
std::vector<MessageBoxRecord> messageBoxes();
void clearMessageBoxes();
// The button each box is closed with (IDOK by default).
void setMessageBoxAnswer(int answer);

// OutputDebugString text, one entry per call.
std::vector<std::wstring> debugOutput();
void clearDebugOutput();
// Also copy debugger output to standard error.
void setDebugEcho(bool echo);

std::string narrow(const std::wstring& text);

// While one lives, the boxes of the thread that made it are printed to standard
// error as "[message box] Caption: text", recorded and closed, as the stand-in's
// MessageBoxW does, and debugger output is caught before a debugger would see it.
class UiRecorder {
public:
  enum class Dialogs {
    // The system's message boxes only: a programme's own dialogs wait for the user.
    MessageBoxes,
    // Every dialog counts as a box, so that a programme that shows none but boxes
    // fails on the record instead of waiting for a user.
    All,
  };
  explicit UiRecorder(Dialogs dialogs);
  ~UiRecorder();
  UiRecorder(const UiRecorder&) = delete;
  UiRecorder& operator=(const UiRecorder&) = delete;

private:
  HHOOK hook_;
  PVOID handler_;
};

}  // namespace standin::ui
