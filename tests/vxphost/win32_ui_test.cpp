// The dialog driver, control messages, string resources, message boxes and the
// debugger channel of the Win32 user-interface stand-in.
#include <win32_ui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace standin::ui;

namespace {

// The dialog scripts below write these ids as plain numbers, so a change here has to be made in
// the scripts too.
enum { flagBox = 1025, otherBox = 1028, slider = 1029, label = 1031 };

const StringResource strings[] = {
    {1, L"VXPExp"}, {9, L"Vistrel VXP File Exporter for 3D Studio Max"}, {103, L"Export Animation "},
    {50, L"\U0001F600abc"},  // one character outside the basic plane: two UTF-16 units
};
const DialogControl controls[] = {
    {IDOK, ControlKind::DefaultPushButton, L"OK"},     {IDCANCEL, ControlKind::PushButton, L"Cancel"},
    {flagBox, ControlKind::CheckBox, L"Flag"},         {otherBox, ControlKind::CheckBox, L"Other"},
    {slider, ControlKind::Trackbar, nullptr},          {label, ControlKind::Static, L"Static"},
};
const DialogResource dialogs[] = {{116, L"Vistrel Vxp Export", controls, sizeof controls / sizeof controls[0]}};
const ModuleResources resources = {strings, sizeof strings / sizeof strings[0], dialogs, 1};

// A made-up, non-null handle. The resources are registered under it, and the calls that pass it
// find them there.
HINSTANCE module() { return reinterpret_cast<HINSTANCE>(0x1000); }

// A dialog procedure shaped like the export options dialog: it posts the slider's
// set-up, turns every notification into a value, reads the boxes on OK.
struct Model {
  bool flag = true;
  bool other = false;
  float value = 1.0f;
  // Every message received once the model is known, in order of arrival, so tests can check the
  // sequence.
  std::vector<UINT> messages;
};

// Maps the slider exponentially: position 1 gives about 0.1, 50 about 1 and 100 about 10.
float valueAt(int p) { return 0.0998124f * std::exp(0.0460705f * static_cast<float>(p)); }

INT_PTR CALLBACK proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Storing the pointer before it is read back lets WM_INITDIALOG itself be recorded as the first
  // message.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(w, GWLP_USERDATA, lParam);
  auto* m = reinterpret_cast<Model*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (!m) return 0;
  m->messages.push_back(message);
  switch (message) {
    case WM_INITDIALOG:
      CheckDlgButton(w, flagBox, m->flag ? BST_CHECKED : BST_UNCHECKED);
      CheckDlgButton(w, otherBox, m->other ? BST_CHECKED : BST_UNCHECKED);
      PostMessageW(GetDlgItem(w, slider), TBM_SETRANGEMIN, TRUE, 1);
      PostMessageW(GetDlgItem(w, slider), TBM_SETRANGEMAX, TRUE, 100);
      PostMessageW(GetDlgItem(w, slider), TBM_SETPOS, TRUE, 50);
      SetDlgItemTextW(w, label, L"1.0");
      return TRUE;
    case WM_NOTIFY:
      // Written on each notification, not on OK, so a cancelled dialog still leaves the slider's
      // last value in the model.
      m->value = valueAt(static_cast<int>(SendDlgItemMessageW(w, slider, TBM_GETPOS, 0, 0)));
      return 0;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        m->flag = IsDlgButtonChecked(w, flagBox) == BST_CHECKED;
        m->other = IsDlgButtonChecked(w, otherBox) == BST_CHECKED;
        EndDialog(w, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(w, 0);
        return TRUE;
      }
      return 0;
  }
  return 0;
}

class DialogDriver : public ::testing::Test {
protected:
  void SetUp() override {
    registerModuleResources(module(), &resources);
    // Scripts wait in a queue shared by all tests; one left over would otherwise drive the next
    // test's dialog.
    clearDialogScripts();
  }
  void TearDown() override { unregisterModuleResources(module()); }

  // Queues one parsed script and opens the dialog, which takes its user actions from it. Returns
  // what the procedure passed to EndDialog, or the driver's failure value.
  INT_PTR run(const std::string& script, Model& m) {
    DialogScript s;
    std::string error;
    EXPECT_TRUE(parseDialogScript(script, s, error)) << error;
    queueDialogScript(s);
    return DialogBoxParamW(module(), MAKEINTRESOURCEW(116), mainWindow(), proc, reinterpret_cast<LPARAM>(&m));
  }
};

TEST_F(DialogDriver, ScriptedActionsReachTheProcedureAsWindowsSendsThem) {
  // Each case starts from a new Model with flag set and other clear. The boxes reach the model
  // only through OK, so "uncheck 1025" without it leaves flag true, whereas the value follows the
  // slider even on cancel. Three clicks turn the checked box off, on and off again.
  struct Case {
    const char* script;
    INT_PTR result;
    bool flag;
    bool other;
    int position;
  } cases[] = {
      {"ok", 1, true, false, 50},
      {"uncheck 1025; check 1028; ok", 1, false, true, 50},
      {"check 1025, slider 1029 100, ok", 1, true, false, 100},
      {"slider 1029 1; cancel", 0, true, false, 1},
      {"uncheck 1025", 0, true, false, 50},           // left open: the user closes it
      {"slider 1029 500; ok", 1, true, false, 100},   // the trackbar keeps to its range
      {"click 1025; click 1025; click 1025; ok", 1, false, false, 50},
      {"ok; uncheck 1025", 1, true, false, 50},       // nothing after the dialog ended
  };
  for (const auto& c : cases) {
    Model m;
    INT_PTR r = run(c.script, m);
    SCOPED_TRACE(c.script);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(m.flag, c.flag);
    EXPECT_EQ(m.other, c.other);
    EXPECT_FLOAT_EQ(m.value, valueAt(c.position));
    // The control states of the last dialog can still be read after it has closed.
    EXPECT_EQ(lastDialog().control(slider)->position, c.position);
    EXPECT_EQ(lastDialog().result, c.result);
  }
}

TEST_F(DialogDriver, InitialisationComesFirstAndPostedMessagesBeforeThePaintNotification) {
  Model m;
  // A value that the slider cannot produce near its start, so the check below proves that a
  // notification overwrote it.
  m.value = 7.0f;
  run("cancel", m);
  ASSERT_GE(m.messages.size(), 3u);
  EXPECT_EQ(m.messages[0], static_cast<UINT>(WM_INITDIALOG));
  // The posted range and position messages go to the trackbar, not to this procedure, so they
  // leave no entry between the two.
  EXPECT_EQ(m.messages[1], static_cast<UINT>(WM_NOTIFY));
  // The posted range and position were in place when the trackbar painted.
  EXPECT_FLOAT_EQ(m.value, 0.9990626f);
  EXPECT_EQ(lastDialog().control(slider)->rangeMin, 1);
  EXPECT_EQ(lastDialog().control(slider)->rangeMax, 100);
  EXPECT_EQ(lastDialog().control(label)->text, L"1.0");
  EXPECT_EQ(lastDialog().title, L"Vistrel Vxp Export");
}

TEST_F(DialogDriver, UnknownControlsAreIgnoredAndTheDialogStillEnds) {
  Model m;
  // No control has the id 4242, and 1025 is a check box, not a trackbar. Both actions must be
  // passed over without touching the box, and the final ok must still arrive.
  EXPECT_EQ(run("check 4242; slider 1025 3; ok", m), 1);
  EXPECT_TRUE(m.flag);
}

TEST_F(DialogDriver, MissingTemplateModuleOrProcedureFails) {
  Model m;
  // One thing is missing in each call: the template, the module, the procedure. All report -1,
  // which differs from the 0 of a cancelled dialog, and the model shows that its procedure was
  // never called.
  EXPECT_EQ(DialogBoxParamW(module(), MAKEINTRESOURCEW(999), nullptr, proc, reinterpret_cast<LPARAM>(&m)), -1);
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(116), nullptr, proc, 0), -1);
  EXPECT_EQ(DialogBoxParamW(module(), MAKEINTRESOURCEW(116), nullptr, nullptr, 0), -1);
  EXPECT_TRUE(m.messages.empty());
}

TEST_F(DialogDriver, ProcedureThatNeverEndsTheDialogFailsInsteadOfHanging) {
  // A lambda without captures converts to the plain function pointer that the call needs. This one
  // handles nothing, so even OK does not end the dialog, and the driver has to give up with -1.
  auto ignoring = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; };
  queueDialogScript({{DialogAction::Kind::Ok}});
  EXPECT_EQ(DialogBoxParamW(module(), MAKEINTRESOURCEW(116), nullptr, ignoring, 0), -1);
}

TEST_F(DialogDriver, WindowsOfAClosedDialogAreGone) {
  // Static so that the lambda below can write to it without a capture, which would stop its
  // conversion to a procedure pointer.
  static HWND seen = nullptr;
  auto remember = [](HWND w, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) seen = w;
    if (message == WM_COMMAND) EndDialog(w, 5);
    return 0;
  };
  queueDialogScript({{DialogAction::Kind::Ok}});
  EXPECT_EQ(DialogBoxParamW(module(), MAKEINTRESOURCEW(116), mainWindow(), remember, 0), 5);
  EXPECT_FALSE(IsWindow(seen));
  // The remembered handle is stale by now; the calls must answer null, 0 or false instead of
  // reaching the closed dialog.
  EXPECT_EQ(GetDlgItem(seen, IDOK), nullptr);
  EXPECT_EQ(SendDlgItemMessageW(seen, slider, TBM_GETPOS, 0, 0), 0);
  EXPECT_FALSE(PostMessageW(seen, WM_CLOSE, 0, 0));
}

TEST(DialogScript, ParsesActionsAndRejectsBadOnes) {
  DialogScript s;
  std::string error;
  // Semicolons and commas both separate actions, blanks around them do not matter, and the
  // trailing separator adds no eighth action. The negative slider value is accepted by the parser;
  // keeping to a range is left to the trackbar.
  ASSERT_TRUE(parseDialogScript("  check 1025 ;uncheck 1028,slider 1029 -3; click 1; ok; cancel; close ;", s, error));
  ASSERT_EQ(s.size(), 7u);
  EXPECT_EQ(s[2].kind, DialogAction::Kind::Slider);
  EXPECT_EQ(s[2].control, 1029);
  EXPECT_EQ(s[2].value, -3);
  // In turn: an unknown verb, a missing id, an id that is no number, a slider without a value, an
  // argument where none belongs, and letters after the digits.
  for (const char* bad : {"press 1", "check", "check x12", "slider 1029", "ok 3", "check 12abc"}) {
    EXPECT_FALSE(parseDialogScript(bad, s, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

class Strings : public ::testing::Test {
protected:
  void SetUp() override { registerModuleResources(module(), &resources); }
  void TearDown() override { unregisterModuleResources(module()); }
};

TEST_F(Strings, LoadStringCopiesAndTruncatesByUtf16Units) {
  wchar_t buffer[256];
  // The result counts the characters copied without the terminating NUL.
  EXPECT_EQ(LoadStringW(module(), 9, buffer, 256), 43);
  EXPECT_STREQ(buffer, L"Vistrel VXP File Exporter for 3D Studio Max");
  EXPECT_EQ(LoadStringW(module(), 103, buffer, 256), 17);
  EXPECT_STREQ(buffer, L"Export Animation ");  // the trailing blank stays
  // Capacity includes the NUL, so 4 leaves room for three characters.
  EXPECT_EQ(LoadStringW(module(), 1, buffer, 4), 3);
  EXPECT_STREQ(buffer, L"VXP");
  // The emoji needs two units: with room for two units and the NUL only it fits alone.
  EXPECT_EQ(LoadStringW(module(), 50, buffer, 3), 1);
  EXPECT_STREQ(buffer, L"\U0001F600");
  // With the NUL set aside one unit is left. Half a character is never written, so the result is
  // empty.
  EXPECT_EQ(LoadStringW(module(), 50, buffer, 2), 0);
  EXPECT_STREQ(buffer, L"");
}

TEST_F(Strings, MissingStringsAndModulesLoadNothing) {
  // Filled beforehand, so the empty string below shows that a failed load clears the buffer
  // instead of leaving old text in it.
  wchar_t buffer[16] = L"untouched";
  EXPECT_EQ(LoadStringW(module(), 77, buffer, 16), 0);
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 16), 0);
  EXPECT_EQ(LoadStringW(module(), 1, nullptr, 16), 0);
}

TEST_F(Strings, CapacityZeroHandsOutTheResourceItself) {
  const wchar_t* text = nullptr;
  // With capacity 0 the buffer argument is taken as the address of a pointer, which receives the
  // resource's own text. The returned length says where it ends, so the comparison below uses 6
  // instead of looking for a NUL.
  EXPECT_EQ(LoadStringW(module(), 1, reinterpret_cast<LPWSTR>(&text), 0), 6);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text, 6), L"VXPExp");
}

TEST(MessageBoxes, AreRecordedWithCaptionAndText) {
  clearMessageBoxes();
  EXPECT_EQ(MessageBoxW(mainWindow(), L"Could not connect", L"Error", MB_ICONERROR), IDOK);
  // The narrow variant lands in the same list, with its text widened.
  MessageBoxA(nullptr, "narrow text", nullptr, MB_OK);
  auto boxes = messageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, L"Error");
  EXPECT_EQ(boxes[0].text, L"Could not connect");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_EQ(boxes[1].text, L"narrow text");
  clearMessageBoxes();
  EXPECT_TRUE(messageBoxes().empty());
}

TEST(DebugChannel, KeepsWideAndNarrowOutputInOrder) {
  clearDebugOutput();
  OutputDebugStringA("We want to see this message");
  OutputDebugStringW(L"VXPExp::installMenu - has VistrelMenuId");
  // A null pointer still adds an entry, an empty one, so the count of calls stays right.
  OutputDebugStringW(nullptr);
  auto lines = debugOutput();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], L"We want to see this message");
  EXPECT_EQ(lines[1], L"VXPExp::installMenu - has VistrelMenuId");
  EXPECT_EQ(lines[2], L"");
}

TEST(Controls, TextAndWindowDataOfUnknownWindowsAreSafe) {
  wchar_t buffer[8] = L"x";
  EXPECT_EQ(GetWindowTextW(nullptr, buffer, 8), 0);
  EXPECT_STREQ(buffer, L"");
  // The call returns the previous value, and 0 when there is no such window.
  EXPECT_EQ(SetWindowLongPtrW(nullptr, GWLP_USERDATA, 5), 0);
  EXPECT_EQ(GetWindowLongPtrW(reinterpret_cast<HWND>(0x42), GWLP_USERDATA), 0);
  EXPECT_EQ(GetParent(mainWindow()), nullptr);
  EXPECT_EQ(GetWindowTextW(mainWindow(), buffer, 8), 7);
  EXPECT_STREQ(buffer, L"3ds Max");
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&init));
}

}  // namespace
