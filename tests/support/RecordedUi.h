#pragma once
// The message boxes a test's code showed and the debugger output it wrote, read the
// same way on both platforms: from the Win32 stand-in's records here, and on Windows
// from the host stand-in's recorder, which reads and closes each box of the test
// thread (RecordedUi.cpp).

#include <windows.h>

#ifdef _WIN32
#include <recorded_ui.h>
#else
#include <win32_ui.h>
#endif

namespace testsupport::ui {

using standin::ui::clearDebugOutput;
using standin::ui::clearMessageBoxes;
using standin::ui::debugOutput;
using standin::ui::MessageBoxRecord;
using standin::ui::messageBoxes;
using standin::ui::narrow;
using standin::ui::setMessageBoxAnswer;

}  // namespace testsupport::ui
