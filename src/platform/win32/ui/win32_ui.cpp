#include "win32_ui.h"

#include "../win32_internal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace standin::ui {
namespace {

// One node for both dialogs and controls; isDialog decides whether messages go to proc or to
// controlMessage. The parent and children pointers don't own anything: State::windows does.
struct Window {
  Window* parent = nullptr;
  int id = 0;
  bool isDialog = false;
  ControlKind kind = ControlKind::Static;
  std::wstring text;
  // userData and msgResult are the two slots reached through SetWindowLongPtrW, msgResult on
  // dialogs only.
  LONG_PTR userData = 0;
  LONG_PTR msgResult = 0;
  UINT check = BST_UNCHECKED;
  int rangeMin = 0;
  int rangeMax = 100;
  int position = 0;
  DLGPROC proc = nullptr;
  // Set by EndDialog while the window still exists. The loops that drive a dialog test it after
  // each delivery, since a handler may end the dialog at that point.
  bool ended = false;
  INT_PTR result = 0;
  std::vector<Window*> children;
};

struct Posted {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A dialog procedure runs with the mutex held and calls back into the API on the same thread, so
// the mutex has to be recursive.
struct State {
  std::recursive_mutex mutex;
  // Owns each window, keyed by its own address, which is also the value of its HWND.
  std::map<Window*, std::unique_ptr<Window>> windows;
  std::map<HINSTANCE, const ModuleResources*> registered;
  std::deque<DialogScript> scripts;
  std::deque<Posted> posted;
  // Overwritten whenever a modal dialog closes, so after nested dialogs it describes the outer
  // one, which closes last.
  DialogRecord last;
  std::function<void(const std::string&)> trace;
  std::vector<MessageBoxRecord> boxes;
  int boxAnswer = IDOK;
  std::vector<std::wstring> debug;
  bool debugEcho = false;
  Window* main = nullptr;
};

// A function-local static is built on first use, so code that runs during static initialisation
// elsewhere can already register resources or queue scripts.
State& state() {
  static State s;
  return s;
}

HWND handleOf(Window* w) { return reinterpret_cast<HWND>(w); }

// The handle is only compared with the map's keys and not dereferenced, so a null or destroyed
// window's handle gives nullptr instead of a read of freed memory.
Window* find(HWND h) {
  auto& s = state();
  auto it = s.windows.find(reinterpret_cast<Window*>(h));
  return it == s.windows.end() ? nullptr : it->second.get();
}

// The raw pointer is taken before ownership moves into the map; it stays valid until destroy
// erases the entry. A new window starts as a Static control with range 0 to 100, and the caller
// fills in the rest.
Window* create(Window* parent) {
  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->parent = parent;
  state().windows.emplace(w, std::move(owned));
  if (parent) parent->children.push_back(w);
  return w;
}

// Frees the children first, then the window. It leaves the parent's child list alone, so that the
// loop over that list in the recursion isn't disturbed; a caller destroying a window whose parent
// lives on must remove it from that list itself.
void destroy(Window* w) {
  for (Window* c : w->children) destroy(c);
  w->children.clear();
  auto& s = state();
  // Drops messages still queued for this window, so that none outlives the window it names.
  std::erase_if(s.posted, [w](const Posted& p) { return p.window == handleOf(w); });
  s.windows.erase(w);
}

// Looks at direct children only and returns the first match if ids repeat. A null dialog is
// accepted, which lets callers pass the result of find straight in.
Window* child(Window* dialog, int id) {
  if (!dialog) return nullptr;
  for (Window* c : dialog->children)
    if (c->id == id) return c;
  return nullptr;
}

// The callback runs with the state mutex held, on the thread that is running the dialog.
void trace(const std::string& line) {
  auto& s = state();
  if (s.trace) s.trace(line);
}

// An explicit registration wins over the module's exported function. A null instance can be
// resolved only by registration, because it has no module to ask for the export.
const ModuleResources* resourcesOf(HINSTANCE instance) {
  auto& s = state();
  auto it = s.registered.find(instance);
  if (it != s.registered.end()) return it->second;
  if (!instance) return nullptr;
  auto fn = reinterpret_cast<ResourcesExport>(reinterpret_cast<void*>(GetProcAddress(instance, resourcesExportName)));
  return fn ? fn() : nullptr;
}

// Capacity counts the terminator: "hello" with capacity 4 stores "hel" plus the null and returns
// 3. With no buffer or no room it writes nothing and returns 0.
std::size_t copyText(const std::wstring& text, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = L'\0';
  return n;
}

// Messages a control answers itself, as the system's window classes do.
LRESULT controlMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
  // Text messages come before the checks on kind, so they work for any window that isn't a dialog,
  // the main window included.
  switch (message) {
    case WM_SETTEXT:
      w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      return TRUE;
    case WM_GETTEXT:
      return static_cast<LRESULT>(copyText(w->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam)));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
  }
  if (w->kind == ControlKind::CheckBox || w->kind == ControlKind::PushButton ||
      w->kind == ControlKind::DefaultPushButton) {
    if (message == BM_GETCHECK) return w->check;
    if (message == BM_SETCHECK) {
      // Keeps the two low bits, so a stored state lies between 0 and 3; a wParam of 5 is stored as
      // 1.
      w->check = static_cast<UINT>(wParam) & 3u;
      return 0;
    }
  }
  if (w->kind == ControlKind::Trackbar) {
    // std::clamp is undefined when its low bound exceeds its high one. The max guards against that
    // while the ends are set one at a time: raising the minimum to 150 with the maximum still 100
    // puts the position at 150.
    auto clampPos = [w] { w->position = std::clamp(w->position, w->rangeMin, std::max(w->rangeMin, w->rangeMax)); };
    switch (message) {
      case TBM_GETPOS: return w->position;
      case TBM_GETRANGEMIN: return w->rangeMin;
      case TBM_GETRANGEMAX: return w->rangeMax;
      case TBM_SETPOS:
        w->position = static_cast<int>(lParam);
        clampPos();
        return 0;
      case TBM_SETRANGE:
        // Each half of lParam is a signed 16-bit number; going through short turns 0xFFF6 into -10
        // instead of 65526.
        w->rangeMin = static_cast<short>(LOWORD(lParam));
        w->rangeMax = static_cast<short>(HIWORD(lParam));
        clampPos();
        return 0;
      case TBM_SETRANGEMIN:
        w->rangeMin = static_cast<int>(lParam);
        clampPos();
        return 0;
      case TBM_SETRANGEMAX:
        w->rangeMax = static_cast<int>(lParam);
        clampPos();
        return 0;
    }
  }
  return 0;
}

// Central dispatch for sent, posted and scripted messages. It runs synchronously and may re-enter
// itself, as a dialog procedure can send messages or open another dialog before returning. An
// unknown handle gives 0.
LRESULT deliver(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* w = find(h);
  if (!w) return 0;
  if (!w->isDialog) return controlMessage(w, message, wParam, lParam);
  INT_PTR handled = w->proc ? w->proc(h, message, wParam, lParam) : 0;
  // The dialog manager turns an unhandled close into Cancel.
  if (message == WM_CLOSE && !handled && find(h) && !w->ended) {
    // The command is sent even if the dialog has no Cancel control; lParam is then null and wParam
    // is still 2, the Cancel id with BN_CLICKED in the high word.
    Window* cancel = child(w, IDCANCEL);
    deliver(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel ? handleOf(cancel) : nullptr));
  }
  return handled;
}

// Delivers in posting order, including messages a handler posts meanwhile, and stops once the
// dialog has ended. The queue is shared, so messages for other windows are delivered here too.
void pumpPosted(Window* dialog) {
  auto& s = state();
  while (!s.posted.empty() && !dialog->ended) {
    // Copied and removed before delivery, because the handler may post more or run a nested dialog
    // that drains the same queue.
    Posted p = s.posted.front();
    s.posted.pop_front();
    deliver(p.window, p.message, p.wParam, p.lParam);
  }
}

// A trackbar tells its parent when it paints.
void paint(Window* dialog) {
  // Walks a copy: a nested dialog opened by the handler is added to this child list and removed
  // again, which would invalidate iterators into the original.
  for (Window* c : std::vector<Window*>(dialog->children)) {
    if (dialog->ended) return;
    if (c->kind != ControlKind::Trackbar) continue;
    NMHDR hdr{handleOf(c), static_cast<UINT_PTR>(c->id), NM_CUSTOMDRAW};
    deliver(handleOf(dialog), WM_NOTIFY, static_cast<WPARAM>(c->id), reinterpret_cast<LPARAM>(&hdr));
  }
}

void click(Window* dialog, int id) {
  Window* c = child(dialog, id);
  // The box flips before the command goes out, so a handler that calls IsDlgButtonChecked sees the
  // new state. Any state other than checked becomes checked.
  if (c && c->kind == ControlKind::CheckBox) c->check = c->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  deliver(handleOf(dialog), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(c ? handleOf(c) : nullptr));
}

const char* kindWord(DialogAction::Kind k) {
  switch (k) {
    case DialogAction::Kind::Check: return "check";
    case DialogAction::Kind::Uncheck: return "uncheck";
    case DialogAction::Kind::Click: return "click";
    case DialogAction::Kind::Slider: return "slider";
    case DialogAction::Kind::Ok: return "ok";
    case DialogAction::Kind::Cancel: return "cancel";
    case DialogAction::Kind::Close: return "close";
  }
  return "?";
}

// Returns false when the action names a control the dialog does not have.
bool perform(Window* dialog, const DialogAction& a) {
  using K = DialogAction::Kind;
  Window* c = child(dialog, a.control);
  switch (a.kind) {
    // Ok and Cancel need no matching control: click then sends the command with a null control
    // handle.
    case K::Ok: click(dialog, IDOK); return true;
    case K::Cancel: click(dialog, IDCANCEL); return true;
    case K::Close: deliver(handleOf(dialog), WM_CLOSE, 0, 0); return true;
    case K::Click:
      if (!c) return false;
      click(dialog, a.control);
      return true;
    case K::Check:
    case K::Uncheck: {
      if (!c || c->kind != ControlKind::CheckBox) return false;
      UINT wanted = a.kind == K::Check ? BST_CHECKED : BST_UNCHECKED;
      // Acts only on a change, so "check" on a box already checked sends no WM_COMMAND.
      if (c->check != wanted) click(dialog, a.control);
      return true;
    }
    case K::Slider: {
      if (!c || c->kind != ControlKind::Trackbar) return false;
      // Out-of-range values go to the nearest end: 140 on a 0 to 100 trackbar becomes 100. The
      // position is stored before the notification so that TBM_GETPOS in the handler agrees with
      // it.
      c->position = std::clamp(a.value, c->rangeMin, std::max(c->rangeMin, c->rangeMax));
      HWND hc = handleOf(c);
      // The position travels in the high word and the code in the low one: position 80 gives
      // 0x00500004. The end-of-track message follows only if this one didn't end the dialog.
      deliver(handleOf(dialog), WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, c->position), reinterpret_cast<LPARAM>(hc));
      if (!dialog->ended)
        deliver(handleOf(dialog), WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(hc));
      if (!dialog->ended) paint(dialog);
      return true;
    }
  }
  return false;
}

// Copies the state of the controls by value, since the windows are destroyed right afterwards. It
// must run before destroy.
void record(Window* dialog, int resourceId, const std::wstring& title) {
  DialogRecord r;
  r.resourceId = resourceId;
  r.title = title;
  r.result = dialog->result;
  for (Window* c : dialog->children)
    r.controls.push_back({c->id, c->kind, c->text, c->check, c->rangeMin, c->rangeMax, c->position});
  state().last = std::move(r);
}

}  // namespace

const ControlState* DialogRecord::control(int id) const {
  for (const auto& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Only the pointer is kept, so the tables must outlive the registration. Registering the same
// instance again replaces the earlier entry.
void registerModuleResources(HINSTANCE instance, const ModuleResources* resources) {
  std::lock_guard lock(state().mutex);
  state().registered[instance] = resources;
}

void unregisterModuleResources(HINSTANCE instance) {
  std::lock_guard lock(state().mutex);
  state().registered.erase(instance);
}

bool parseDialogScript(const std::string& text, DialogScript& script, std::string& error) {
  using K = DialogAction::Kind;
  script.clear();
  std::string normal = text;
  std::replace(normal.begin(), normal.end(), ',', ';');
  std::istringstream all(normal);
  std::string item;
  while (std::getline(all, item, ';')) {
    std::istringstream words(item);
    std::string word;
    if (!(words >> word)) continue;
    static const std::map<std::string, std::pair<K, int>> kinds = {
        {"check", {K::Check, 1}},   {"uncheck", {K::Uncheck, 1}}, {"click", {K::Click, 1}},
        {"slider", {K::Slider, 2}}, {"ok", {K::Ok, 0}},           {"cancel", {K::Cancel, 0}},
        {"close", {K::Close, 0}}};
    auto it = kinds.find(word);
    if (it == kinds.end()) {
      error = "unknown dialog action \"" + word + "\"";
      return false;
    }
    DialogAction a{it->second.first};
    long numbers[2] = {0, 0};
    for (int i = 0; i < it->second.second; ++i) {
      std::string n;
      char* end = nullptr;
      errno = 0;
      // Ids and positions are ints: a number beyond them is an error, not a wrapped value.
      if (!(words >> n) || (numbers[i] = std::strtol(n.c_str(), &end, 10), *end != '\0') || n.empty() ||
          errno == ERANGE || numbers[i] < INT_MIN || numbers[i] > INT_MAX) {
        error = "dialog action \"" + item + "\" needs " + (it->second.second == 2 ? "a control id and a position" : "a control id");
        return false;
      }
    }
    std::string extra;
    if (words >> extra) {
      error = "dialog action \"" + item + "\" has too many words";
      return false;
    }
    a.control = static_cast<int>(numbers[0]);
    a.value = static_cast<int>(numbers[1]);
    script.push_back(a);
  }
  return true;
}

void queueDialogScript(DialogScript script) {
  std::lock_guard lock(state().mutex);
  state().scripts.push_back(std::move(script));
}

void clearDialogScripts() {
  std::lock_guard lock(state().mutex);
  state().scripts.clear();
}

std::size_t queuedDialogScripts() {
  std::lock_guard lock(state().mutex);
  return state().scripts.size();
}

// Refers to the shared record itself, which the next dialog to close overwrites; copy it to
// compare two dialogs.
const DialogRecord& lastDialog() { return state().last; }

void setDialogTrace(std::function<void(const std::string&)> t) {
  std::lock_guard lock(state().mutex);
  state().trace = std::move(t);
}

std::vector<MessageBoxRecord> messageBoxes() {
  std::lock_guard lock(state().mutex);
  return state().boxes;
}

void clearMessageBoxes() {
  std::lock_guard lock(state().mutex);
  state().boxes.clear();
}

// The answer holds for all later message boxes until it is set again; clearMessageBoxes doesn't
// reset it.
void setMessageBoxAnswer(int answer) {
  std::lock_guard lock(state().mutex);
  state().boxAnswer = answer;
}

std::vector<std::wstring> debugOutput() {
  std::lock_guard lock(state().mutex);
  return state().debug;
}

void clearDebugOutput() {
  std::lock_guard lock(state().mutex);
  state().debug.clear();
}

void setDebugEcho(bool echo) {
  std::lock_guard lock(state().mutex);
  state().debugEcho = echo;
}

// Created on first request and kept, so later calls return the same handle. It isn't a dialog, so
// it answers just the text messages.
HWND mainWindow() {
  std::lock_guard lock(state().mutex);
  auto& s = state();
  if (!s.main) {
    s.main = create(nullptr);
    s.main->text = L"3ds Max";
  }
  return handleOf(s.main);
}

std::string narrow(const std::wstring& text) { return win32standin::toUtf8(text); }

}  // namespace standin::ui

using namespace standin::ui;

extern "C" {

// Runs the whole dialog before returning and holds the mutex throughout, so calls from other
// threads that need the lock wait until it closes. Returns -1 if there is no procedure, no
// resources, a template given by name or an unknown id; these checks precede the script queue, so
// a failed open uses up no script.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM initParam) {
  std::unique_lock lock(state().mutex);
  auto& s = state();
  const ModuleResources* res = resourcesOf(instance);
  if (!proc || !res || !IS_INTRESOURCE(templateName)) return -1;
  int resourceId = static_cast<int>(reinterpret_cast<ULONG_PTR>(templateName));
  const DialogResource* tmpl = nullptr;
  for (std::size_t i = 0; i < res->dialogCount; ++i)
    if (res->dialogs[i].id == resourceId) tmpl = &res->dialogs[i];
  if (!tmpl) return -1;

  DialogScript script;
  if (!s.scripts.empty()) {
    // Taken off the queue before any message is sent, so a dialog opened from a handler gets the
    // following script and not this one.
    script = std::move(s.scripts.front());
    s.scripts.pop_front();
  }
  Window* dialog = create(find(parent));
  dialog->isDialog = true;
  dialog->proc = proc;
  dialog->text = tmpl->title ? tmpl->title : L"";
  dialog->id = resourceId;
  for (std::size_t i = 0; i < tmpl->controlCount; ++i) {
    Window* c = create(dialog);
    c->id = tmpl->controls[i].id;
    c->kind = tmpl->controls[i].kind;
    c->text = tmpl->controls[i].text ? tmpl->controls[i].text : L"";
  }
  HWND h = handleOf(dialog);
  trace("dialog \"" + narrow(dialog->text) + "\" opens");

  // The first control that isn't a label or group box is passed as wParam of WM_INITDIALOG.
  Window* focus = nullptr;
  for (Window* c : dialog->children)
    if (c->kind != ControlKind::Static && c->kind != ControlKind::GroupBox) {
      focus = c;
      break;
    }
  deliver(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus ? handleOf(focus) : nullptr), initParam);
  // Messages posted during initialisation are handled before the first paint and before the first
  // scripted action; the queue is drained again after each action.
  if (!dialog->ended) pumpPosted(dialog);
  if (!dialog->ended) paint(dialog);
  for (const DialogAction& a : script) {
    if (dialog->ended) break;
    std::ostringstream line;
    line << "dialog action: " << kindWord(a.kind);
    if (a.kind == DialogAction::Kind::Check || a.kind == DialogAction::Kind::Uncheck || a.kind == DialogAction::Kind::Click)
      line << ' ' << a.control;
    if (a.kind == DialogAction::Kind::Slider) line << ' ' << a.control << ' ' << a.value;
    if (!perform(dialog, a)) line << " (no such control, ignored)";
    // Traced after perform so that the line can say the action was ignored; lines from a nested
    // dialog opened by the action therefore come earlier.
    trace(line.str());
    if (!dialog->ended) pumpPosted(dialog);
  }
  // A script that leaves the dialog open ends as the user closing it.
  if (!dialog->ended) {
    trace("dialog action: close (end of script)");
    deliver(h, WM_CLOSE, 0, 0);
    if (!dialog->ended) pumpPosted(dialog);
  }
  // Reached when the procedure handles WM_CLOSE itself without calling EndDialog. Forcing the end
  // here keeps the call from waiting forever for a user who doesn't exist.
  if (!dialog->ended) {
    dialog->ended = true;
    dialog->result = -1;
    trace("dialog did not end; DialogBoxParamW fails");
  }
  // Sent while the windows still exist, so the procedure can read its controls and user data for
  // clean-up. Changes it makes to them now still appear in the record.
  deliver(h, WM_DESTROY, 0, 0);
  record(dialog, resourceId, dialog->text);
  trace("dialog \"" + narrow(dialog->text) + "\" returns " + std::to_string(static_cast<long long>(dialog->result)));
  // Saved because destroy frees the dialog. The parent's list must lose its pointer first, or it
  // would keep one to freed memory.
  INT_PTR result = dialog->result;
  if (dialog->parent) std::erase(dialog->parent->children, dialog);
  destroy(dialog);
  return result;
}

// Only marks the dialog as ended; DialogBoxParamW destroys it after the current handler returns,
// so the handler can go on using its handles. If called twice, the first result stands.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  std::lock_guard lock(state().mutex);
  Window* w = find(dialog);
  if (!w || !w->isDialog) return FALSE;
  if (!w->ended) {
    w->ended = true;
    w->result = result;
  }
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(state().mutex);
  Window* c = child(find(dialog), id);
  return c ? handleOf(c) : nullptr;
}

// For a dialog this gives its resource id; 0 means an unknown window or an id that is itself 0.
int WINAPI GetDlgCtrlID(HWND window) {
  std::lock_guard lock(state().mutex);
  Window* w = find(window);
  return w ? w->id : 0;
}

LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(state().mutex);
  return deliver(window, message, wParam, lParam);
}

// Only queues; delivery waits for a running dialog to pump. Refuses handles that name no window.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(state().mutex);
  if (!find(window)) return FALSE;
  state().posted.push_back({window, message, wParam, lParam});
  return TRUE;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(state().mutex);
  Window* c = child(find(dialog), id);
  return c ? deliver(handleOf(c), message, wParam, lParam) : 0;
}

// TRUE means that the control exists; a kind without a check state ignores the message.
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
  std::lock_guard lock(state().mutex);
  Window* c = child(find(dialog), id);
  if (!c) return FALSE;
  deliver(handleOf(c), BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
  std::lock_guard lock(state().mutex);
  Window* c = child(find(dialog), id);
  return c ? static_cast<UINT>(deliver(handleOf(c), BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  std::lock_guard lock(state().mutex);
  Window* c = child(find(dialog), id);
  if (!c) return FALSE;
  c->text = text ? text : L"";
  return TRUE;
}

UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int capacity) {
  std::lock_guard lock(state().mutex);
  Window* c = child(find(dialog), id);
  if (!c) {
    // Leaves an empty string behind on failure, so a caller that ignores the result doesn't read
    // an uninitialised buffer.
    if (buffer && capacity > 0) buffer[0] = L'\0';
    return 0;
  }
  return static_cast<UINT>(copyText(c->text, buffer, capacity));
}

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
  std::lock_guard lock(state().mutex);
  Window* w = find(window);
  if (!w) return FALSE;
  w->text = text ? text : L"";
  return TRUE;
}

int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int capacity) {
  std::lock_guard lock(state().mutex);
  Window* w = find(window);
  if (!w) {
    if (buffer && capacity > 0) buffer[0] = L'\0';
    return 0;
  }
  return static_cast<int>(copyText(w->text, buffer, capacity));
}

// Returns the previous value. A return of 0 can mean a missing window, an unsupported index or
// simply an old value of 0.
LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  std::lock_guard lock(state().mutex);
  Window* w = find(window);
  if (!w) return 0;
  LONG_PTR* slot = index == GWLP_USERDATA ? &w->userData : (index == DWLP_MSGRESULT && w->isDialog ? &w->msgResult : nullptr);
  if (!slot) return 0;
  LONG_PTR old = *slot;
  *slot = value;
  return old;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index) {
  std::lock_guard lock(state().mutex);
  Window* w = find(window);
  if (!w) return 0;
  if (index == GWLP_USERDATA) return w->userData;
  if (index == DWLP_MSGRESULT && w->isDialog) return w->msgResult;
  return 0;
}

HWND WINAPI SetFocus(HWND window) {
  static HWND focused = nullptr;
  std::lock_guard lock(state().mutex);
  // The remembered window may have been destroyed since, so its handle is looked up before it is
  // returned.
  HWND old = find(focused) ? focused : nullptr;
  if (find(window)) focused = window;
  return old;
}

HWND WINAPI GetParent(HWND window) {
  std::lock_guard lock(state().mutex);
  Window* w = find(window);
  return w && w->parent ? handleOf(w->parent) : nullptr;
}

BOOL WINAPI IsWindow(HWND window) {
  std::lock_guard lock(state().mutex);
  return find(window) ? TRUE : FALSE;
}

void WINAPI InitCommonControls(void) {}

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

// Never blocks: it prints the text, records it and returns the preset answer at once. A missing
// caption becomes "Error".
int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::lock_guard lock(state().mutex);
  MessageBoxRecord r{caption ? caption : L"Error", text ? text : L"", type};
  std::fprintf(stderr, "[message box] %s: %s\n", narrow(r.caption).c_str(), narrow(r.text).c_str());
  std::fflush(stderr);
  state().boxes.push_back(std::move(r));
  return state().boxAnswer;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Narrow text is UTF-8 here.
  std::wstring t = win32standin::fromUtf8(text ? text : ""), c = win32standin::fromUtf8(caption ? caption : "Error");
  return MessageBoxW(owner, t.c_str(), c.c_str(), type);
}

// Windows stores string resources as UTF-16 and measures the buffer in UTF-16
// units; a character outside the basic plane takes two of them.
int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity) {
  std::lock_guard lock(state().mutex);
  const ModuleResources* res = resourcesOf(instance);
  if (!res || !buffer) return 0;
  const wchar_t* text = nullptr;
  for (std::size_t i = 0; i < res->stringCount; ++i)
    if (res->strings[i].id == id) text = res->strings[i].text;
  // An empty string is treated like an unknown id, and this test comes before the zero-capacity
  // case, so no pointer is handed out for it.
  if (!text || !*text) {
    if (capacity > 0) buffer[0] = L'\0';
    return 0;
  }
  if (capacity == 0) {
    // The caller receives a pointer to the resource itself.
    *reinterpret_cast<const wchar_t**>(buffer) = text;
    return static_cast<int>(std::wcslen(text));
  }
  if (capacity < 0) return 0;
  int units = 0;
  int copied = 0;
  for (const wchar_t* p = text; *p; ++p) {
    // The limit is counted in UTF-16 units although one element here can hold a whole character.
    // With capacity 4, "ab" followed by a character above 0xFFFF stops after "ab", since 2 + 2
    // exceeds 3, and returns 2.
    int need = static_cast<std::uint32_t>(*p) > 0xFFFF ? 2 : 1;
    if (units + need > capacity - 1) break;
    buffer[copied++] = *p;
    units += need;
  }
  buffer[copied] = L'\0';
  return copied;
}

// Null text is recorded as an empty entry, so the log has one entry per call.
void WINAPI OutputDebugStringW(LPCWSTR text) {
  std::lock_guard lock(state().mutex);
  std::wstring t = text ? text : L"";
  if (state().debugEcho) std::fprintf(stderr, "[debug] %s\n", narrow(t).c_str());
  state().debug.push_back(std::move(t));
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  OutputDebugStringW(win32standin::fromUtf8(text ? text : "").c_str());
}

}  // extern "C"
