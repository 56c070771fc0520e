// Windows: the host stand-in's recorder reads and closes the message boxes of its
// thread, leaves a programme's own dialogs to their user unless told to take every
// dialog, and catches debugger output.
#include <recorded_ui.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using standin::ui::UiRecorder;

// A dialog of this programme's own, from a template in memory with the programme's
// instance; it closes itself with Cancel when no one pressed a button before. Its
// Cancel is posted from the first message of its loop, so that a button pressed when
// it showed (a message posted meanwhile) comes first.
const UINT closeYourself = WM_APP + 1;
INT_PTR CALLBACK selfClosing(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    PostMessageW(window, closeYourself, 0, 0);
    return TRUE;
  }
  if (message == closeYourself) {
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    EndDialog(window, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

INT_PTR ownDialog() {
  struct alignas(4) {
    DLGTEMPLATE head;
    WORD menu, windowClass, title;
  } dialog{};
  // Shown, and so activated, as it is made.
  dialog.head.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | WS_VISIBLE;
  dialog.head.cx = 100;
  dialog.head.cy = 40;
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &dialog.head, nullptr, selfClosing, 0);
}

class Recorder : public ::testing::Test {
protected:
  void SetUp() override {
    standin::ui::clearMessageBoxes();
    standin::ui::clearDebugOutput();
    standin::ui::setMessageBoxAnswer(IDOK);
  }
  void TearDown() override { standin::ui::setMessageBoxAnswer(IDOK); }
};

TEST_F(Recorder, MessageBoxesArePrintedRecordedAndAnswered) {
  struct Case {
    UINT type;
    int answer;
  } cases[] = {{MB_OK | MB_ICONERROR, IDOK}, {MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL}, {MB_YESNO | MB_ICONEXCLAMATION, IDNO}};
  UiRecorder recorder(UiRecorder::Dialogs::MessageBoxes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    standin::ui::clearMessageBoxes();
    standin::ui::setMessageBoxAnswer(c.answer);
    ::testing::internal::CaptureStderr();
    const int pressed = MessageBoxW(nullptr, L"Could not write \u00e4.vxp", L"Error", c.type);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[message box] Error: Could not write \xC3\xA4.vxp\n");
    EXPECT_EQ(pressed, c.answer);
    const auto boxes = standin::ui::messageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Error");
    EXPECT_EQ(boxes[0].text, L"Could not write \u00e4.vxp");
    EXPECT_EQ(boxes[0].type, c.type);
  }
}

TEST_F(Recorder, AProgrammesOwnDialogIsLeftToItsUserUnlessEveryDialogIsTaken) {
  {
    UiRecorder recorder(UiRecorder::Dialogs::MessageBoxes);
    EXPECT_EQ(ownDialog(), IDCANCEL);
    EXPECT_TRUE(standin::ui::messageBoxes().empty());
  }
  UiRecorder recorder(UiRecorder::Dialogs::All);
  EXPECT_EQ(ownDialog(), IDOK);
  EXPECT_EQ(standin::ui::messageBoxes().size(), 1u);
}

TEST_F(Recorder, WithoutARecorderNoBoxIsTaken) {
  { UiRecorder recorder(UiRecorder::Dialogs::All); }
  EXPECT_EQ(ownDialog(), IDCANCEL);
  EXPECT_TRUE(standin::ui::messageBoxes().empty());
}

TEST_F(Recorder, DebuggerOutputIsCaughtAndEchoedWhenAskedTo) {
  UiRecorder recorder(UiRecorder::Dialogs::MessageBoxes);
  OutputDebugStringW(L"wide \u00fc");
  OutputDebugStringA("narrow");
  standin::ui::setDebugEcho(true);
  ::testing::internal::CaptureStderr();
  OutputDebugStringW(L"shown");
  const std::string shown = ::testing::internal::GetCapturedStderr();
  standin::ui::setDebugEcho(false);
  EXPECT_EQ(shown, "[debug] shown\n");
  const auto debug = standin::ui::debugOutput();
  ASSERT_EQ(debug.size(), 3u);
  EXPECT_EQ(debug[0], L"wide \u00fc");
  EXPECT_EQ(debug[1], L"narrow");
  EXPECT_EQ(debug[2], L"shown");
}

}  // namespace
