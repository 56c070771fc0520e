#pragma once
// The message boxes a test's code showed and the debugger output it wrote, read the
// same way on both platforms: from the Win32 stand-in's records here, and on Windows
// by a hook that reads and closes each box and a handler that catches debugger output
// (RecordedUi.cpp).

#include <windows.h>

#include <string>
#include <vector>

#ifndef _WIN32
#include <win32_ui.h>
#endif

namespace testsupport::ui {

#ifdef _WIN32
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

std::string narrow(const std::wstring& text);
#else
using standin::ui::clearDebugOutput;
using standin::ui::clearMessageBoxes;
using standin::ui::debugOutput;
using standin::ui::MessageBoxRecord;
using standin::ui::messageBoxes;
using standin::ui::narrow;
using standin::ui::setMessageBoxAnswer;
#endif

}  // namespace testsupport::ui
