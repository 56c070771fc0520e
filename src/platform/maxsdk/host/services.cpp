// Notifications, the scene-event manager, the plug-in protocol helpers and the
// host interface's own services (progress, dialogs, folders).
#include "gup.h"
#include "maxapi.h"
#include "notify.h"
#include "plugapi.h"

#include <bitmap.h>
#include <inode.h>
#include <maxscript.h>
#include <scene.h>
#ifndef _WIN32
#include <win32_ui.h>
#endif

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include <windows.h>

// ---- notifications ----------------------------------------------------------------

namespace {

// All three fields together identify a registration, so one procedure may serve several codes or
// parameters, and each combination is removed separately.
struct Registration {
  NOTIFYPROC proc;
  void* param;
  int code;
  bool operator==(const Registration& o) const { return proc == o.proc && param == o.param && code == o.code; }
};

std::vector<Registration>& registrations() {
  // Created on first use, so a registration made during static initialisation of another source
  // file finds a ready list.
  static std::vector<Registration> list;
  return list;
}

}  // namespace

int RegisterNotification(NOTIFYPROC proc, void* param, int code) {
  if (!proc) return 0;
  Registration r{proc, param, code};
  auto& list = registrations();
  // A duplicate is not stored but still reports success; only a null procedure gives 0.
  if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
  return 1;
}

int UnRegisterNotification(NOTIFYPROC proc, void* param, int code) {
  auto& list = registrations();
  // The parameter has to match as well as the procedure and the code, otherwise nothing is removed
  // and the result is 0.
  auto it = std::find(list.begin(), list.end(), Registration{proc, param, code});
  if (it == list.end()) return 0;
  list.erase(it);
  return 1;
}

int BroadcastNotification(int code) { return BroadcastNotification(code, nullptr); }

// Returns how many procedures were called. One registered during the broadcast is not in the copy
// and first hears the next broadcast.
int BroadcastNotification(int code, void* callParam) {
  // A procedure may register or unregister others while it runs: work on a copy and
  // skip those that are gone by the time their turn comes.
  std::vector<Registration> snapshot = registrations();
  int delivered = 0;
  for (const Registration& r : snapshot) {
    if (r.code != code) continue;
    auto& list = registrations();
    if (std::find(list.begin(), list.end(), r) == list.end()) continue;
    // Built anew for each procedure, so a change one of them makes to the structure does not reach
    // the next.
    NotifyInfo info{code, callParam};
    r.proc(r.param, &info);
    ++delivered;
  }
  return delivered;
}

// ---- scene events -----------------------------------------------------------------

ISceneEventManager::CallbackKey ISceneEventManager::RegisterCallback(INodeEventCallback* callback, BOOL polling,
                                                                     DWORD delayMilliseconds, BOOL checkUndo) {
  // A null callback is answered with 0 and uses up no key.
  if (!callback) return 0;
  CallbackKey key = next_++;
  // Polling, delay and undo settings are only stored; Send delivers at once without consulting
  // them.
  callbacks_[key] = {callback, polling, delayMilliseconds, checkUndo};
  return key;
}

// An unknown key, or one already removed, has no effect.
void ISceneEventManager::UnRegisterCallback(CallbackKey key) { callbacks_.erase(key); }

INodeEventCallback* ISceneEventManager::GetCallbackByKey(CallbackKey key) const {
  auto it = callbacks_.find(key);
  return it == callbacks_.end() ? nullptr : it->second.callback;
}

namespace {

using Handler = void (INodeEventCallback::*)(NodeKeyTab&);
using Event = ISceneEventManager::Event;

// One row ties an event to its text name and its callback method, so Send, EventByName and
// EventName agree.
struct EventEntry {
  Event event;
  const char* name;
  Handler handler;
};

// An event without a row is dropped by Send and named "?" by EventName. The text follows the
// callback method, not the enumerator: RenderProperties is listed as "RenderPropertiesChanged".
const EventEntry eventTable[] = {
    {Event::Added, "Added", &INodeEventCallback::Added},
    {Event::Deleted, "Deleted", &INodeEventCallback::Deleted},
    {Event::LinkChanged, "LinkChanged", &INodeEventCallback::LinkChanged},
    {Event::LayerChanged, "LayerChanged", &INodeEventCallback::LayerChanged},
    {Event::GroupChanged, "GroupChanged", &INodeEventCallback::GroupChanged},
    {Event::HierarchyOther, "HierarchyOtherEvent", &INodeEventCallback::HierarchyOtherEvent},
    {Event::ModelStructured, "ModelStructured", &INodeEventCallback::ModelStructured},
    {Event::GeometryChanged, "GeometryChanged", &INodeEventCallback::GeometryChanged},
    {Event::TopologyChanged, "TopologyChanged", &INodeEventCallback::TopologyChanged},
    {Event::MappingChanged, "MappingChanged", &INodeEventCallback::MappingChanged},
    {Event::ExtentionChannelChanged, "ExtentionChannelChanged", &INodeEventCallback::ExtentionChannelChanged},
    {Event::ModelOther, "ModelOtherEvent", &INodeEventCallback::ModelOtherEvent},
    {Event::MaterialStructured, "MaterialStructured", &INodeEventCallback::MaterialStructured},
    {Event::MaterialOther, "MaterialOtherEvent", &INodeEventCallback::MaterialOtherEvent},
    {Event::ControllerStructured, "ControllerStructured", &INodeEventCallback::ControllerStructured},
    {Event::ControllerOther, "ControllerOtherEvent", &INodeEventCallback::ControllerOtherEvent},
    {Event::NameChanged, "NameChanged", &INodeEventCallback::NameChanged},
    {Event::WireColorChanged, "WireColorChanged", &INodeEventCallback::WireColorChanged},
    {Event::RenderProperties, "RenderPropertiesChanged", &INodeEventCallback::RenderPropertiesChanged},
    {Event::DisplayProperties, "DisplayPropertiesChanged", &INodeEventCallback::DisplayPropertiesChanged},
    {Event::UserProperties, "UserPropertiesChanged", &INodeEventCallback::UserPropertiesChanged},
    {Event::PropertiesOther, "PropertiesOtherEvent", &INodeEventCallback::PropertiesOtherEvent},
    {Event::SubobjectSelection, "SubobjectSelectionChanged", &INodeEventCallback::SubobjectSelectionChanged},
    {Event::Selection, "SelectionChanged", &INodeEventCallback::SelectionChanged},
    {Event::HideChanged, "HideChanged", &INodeEventCallback::HideChanged},
    {Event::FreezeChanged, "FreezeChanged", &INodeEventCallback::FreezeChanged},
    {Event::DisplayOther, "DisplayOtherEvent", &INodeEventCallback::DisplayOtherEvent},
};

}  // namespace

void ISceneEventManager::Send(Event event, const std::vector<NodeEventNamespace::NodeKey>& nodes) {
  const EventEntry* entry = nullptr;
  for (const auto& e : eventTable)
    if (e.event == event) entry = &e;
  // Callbacks are not bothered with an event that concerns no nodes.
  if (!entry || nodes.empty()) return;
  // A handler may register or unregister callbacks, which could invalidate an iterator over the
  // map. Working from copied keys avoids that; keys removed meanwhile are skipped below, and new
  // callbacks wait for the next event.
  std::vector<CallbackKey> keys;
  for (const auto& [key, reg] : callbacks_) keys.push_back(key);
  for (CallbackKey key : keys) {
    INodeEventCallback* cb = GetCallbackByKey(key);
    if (!cb) continue;
    // Each callback gets its own table, so changes made by one are not seen by the next.
    NodeKeyTab tab;
    tab.Append(static_cast<int>(nodes.size()), nodes.data());
    // Begin and end enclose every single event. The pointer is used again after the handler, so a
    // callback may unregister itself there but must not destroy itself.
    cb->CallbackBegin();
    (cb->*(entry->handler))(tab);
    cb->CallbackEnd();
  }
}

// The name must match exactly, including case; on failure the caller's event keeps its value.
bool ISceneEventManager::EventByName(const std::string& name, Event& event) {
  for (const auto& e : eventTable)
    if (name == e.name) {
      event = e.event;
      return true;
    }
  return false;
}

const char* ISceneEventManager::EventName(Event event) {
  for (const auto& e : eventTable)
    if (e.event == event) return e.name;
  return "?";
}

ISceneEventManager* GetISceneEventManager() {
  // Kept for the whole process: registered callbacks live until the host ends.
  static ISceneEventManager* manager = new ISceneEventManager;
  return manager;
}

namespace NodeEventNamespace {

INode* GetNodeByKey(NodeKey key) {
  Animatable* anim = Animatable::GetAnimByHandle(key);
  // A handle can belong to something other than a node, so the superclass is checked before the
  // cast. Unknown handles and other objects give null.
  return anim && anim->SuperClassID() == BASENODE_CLASS_ID ? static_cast<INode*>(anim) : nullptr;
}

// Null maps to key 0 without asking for a handle.
NodeKey GetKeyByNode(INode* node) { return node ? Animatable::GetHandleByAnim(node) : 0; }

}  // namespace NodeEventNamespace

// ---- plug-in protocol -------------------------------------------------------------

ULONG standin::versionWordOf(int hostYear) {
  switch (hostYear) {
    // The release goes in the high 16 bits and the API number in bits 8 to 15: 27000 * 65536 + 66
    // * 256 = 1769488896.
    case 2025: return MAX_VERSION_WORD(27000, 66, 0);
    case 2024: return MAX_VERSION_WORD(26000, 64, 0);
    case 2023: return MAX_VERSION_WORD(25000, 62, 0);
    case 2022: return MAX_VERSION_WORD(24000, 60, 0);
  }
  return 0;
}

HINSTANCE GUP::MaxInst() { return nullptr; }
HWND GUP::MaxWnd() { return GetCOREInterface()->GetMAXHWnd(); }
const MCHAR* GUP::MaxDllDir() { return L""; }
Interface* GUP::Max() { return GetCOREInterface(); }
BitmapManager* GUP::Bmi() { return TheManager; }
BOOL GUP::ExecuteStringScript(const MCHAR* text) {
  return ExecuteMAXScriptScript(text, MAXScript::ScriptSource::NotSpecified);
}

// ---- host interface: services -----------------------------------------------------

namespace {
// Kept outside HostControl so that requestCancel needs just one atomic store and never has to
// construct the control object.
std::atomic<bool> cancelFlag{false};
}

standin::HostControl& standin::HostControl::get() {
  // Never destroyed, so code that runs during process shutdown can still reach it.
  static HostControl* control = new HostControl;
  return *control;
}

void standin::HostControl::queueSaveAsAnswer(std::optional<std::wstring> path) { saveAsAnswers_.push_back(std::move(path)); }
void standin::HostControl::clearSaveAsAnswers() { saveAsAnswers_.clear(); }
void standin::HostControl::requestCancel() { cancelFlag = true; }
void standin::HostControl::reset() {
  saveAsAnswers_.clear();
  saveAsRequests_.clear();
  cancelAfter_ = 0;
  updatesInProgress_ = 0;
  progressActive_ = false;
  progressEvents_.clear();
  // The flag is not a member, so it has to be cleared separately.
  cancelFlag = false;
}

#ifdef _WIN32
// A hidden top-level window stands for the host's main window, owner of the
// plug-ins' dialogs and message boxes.
HWND Interface::GetMAXHWnd() {
  // Created on the first call and not shown, since WS_VISIBLE is absent. STATIC is a system class
  // and needs no registration. The window belongs to the thread that calls first.
  static HWND window = CreateWindowExW(0, L"STATIC", L"3ds Max", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                       640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  return window;
}
#else
HWND Interface::GetMAXHWnd() { return standin::ui::mainWindow(); }
#endif

BOOL Interface::ProgressStart(const MCHAR* title, BOOL, LPTHREAD_START_ROUTINE fn, void* arg) {
  auto& c = standin::HostControl::get();
  c.progressActive_ = true;
  // Restarting the count makes the cancel threshold apply to each display separately, and clearing
  // the flag keeps an earlier cancel from stopping new work.
  c.updatesInProgress_ = 0;
  cancelFlag = false;
  standin::HostControl::ProgressEvent e{standin::HostControl::ProgressEvent::Kind::Start, 0, title ? title : L""};
  c.progressEvents_.push_back(e);
  if (c.progressSink_) c.progressSink_(e);
  // Runs on the caller's thread before this call returns, so its updates follow the start event.
  // Its result is not used.
  if (fn) fn(arg);
  return TRUE;
}

void Interface::ProgressUpdate(int pct, BOOL, const MCHAR* title) {
  auto& c = standin::HostControl::get();
  // Updates outside a display are neither counted nor recorded.
  if (!c.progressActive_) return;
  ++c.updatesInProgress_;
  // With a threshold of 3, updates 1 and 2 leave the flag alone and update 3 sets it. Later
  // updates set it again, even after SetCancel(FALSE). This happens before the sink runs, so the
  // sink already sees the cancel.
  if (c.cancelAfter_ > 0 && c.updatesInProgress_ >= c.cancelAfter_) cancelFlag = true;
  standin::HostControl::ProgressEvent e{standin::HostControl::ProgressEvent::Kind::Update, pct, title ? title : L""};
  c.progressEvents_.push_back(e);
  if (c.progressSink_) c.progressSink_(e);
}

void Interface::ProgressEnd() {
  auto& c = standin::HostControl::get();
  // A second end, or one without a start, leaves no event.
  if (!c.progressActive_) return;
  // Cleared before the sink is called, so the sink sees the display as finished. The cancel flag
  // stays as it is, and callers can still read it after the end.
  c.progressActive_ = false;
  // The end event carries 100 percent even when the work was cancelled.
  standin::HostControl::ProgressEvent e{standin::HostControl::ProgressEvent::Kind::End, 100, L""};
  c.progressEvents_.push_back(e);
  if (c.progressSink_) c.progressSink_(e);
}

BOOL Interface::GetCancel() { return cancelFlag ? TRUE : FALSE; }
void Interface::SetCancel(BOOL cancel) { cancelFlag = cancel != FALSE; }

namespace {

// Texts handed out by GetDir and GetAssetDir stay valid until asked again.
std::map<int, MSTR> dirTexts;
std::map<int, std::vector<MSTR>> assetDirTexts;

const MSTR& dirText(int which) {
  // Map entries do not move, so the returned reference stays usable when other folder ids are
  // added; the next request for the same id overwrites its text. Ids other than APP_PLUGCFG_DIR
  // give an empty text.
  MSTR& text = dirTexts[which];
  text = which == APP_PLUGCFG_DIR ? MSTR(standin::Scene::current()->pluginConfigFolder()) : MSTR();
  return text;
}

const MSTR* assetDirText(int i, int type) {
  const auto& folders = standin::Scene::current()->searchFolders(type);
  // Checked against the current scene's list, which may have changed since the caller asked for
  // the count.
  if (i < 0 || i >= static_cast<int>(folders.size())) return nullptr;
  auto& texts = assetDirTexts[type];
  // Rewrites all texts of this type, so asking for folder 1 also ends the validity of the text
  // returned for folder 0. Other asset types have their own lists.
  texts.assign(folders.begin(), folders.end());
  return &texts[static_cast<std::size_t>(i)];
}

}  // namespace

int Interface::GetAssetDirCount(MaxSDK::AssetManagement::AssetType type) {
  return static_cast<int>(standin::Scene::current()->searchFolders(type).size());
}

#if VXP_HOST_YEAR >= 2025
const MSTR& Interface::GetDir(int which) { return dirText(which); }

const MSTR& Interface::GetAssetDir(int i, MaxSDK::AssetManagement::AssetType type) {
  // The function returns a reference, so the empty answer needs an object that outlives the call.
  static const MSTR empty;
  const MSTR* text = assetDirText(i, type);
  return text ? *text : empty;
}
#else
const MCHAR* Interface::GetDir(int which) { return dirText(which).data(); }

const MCHAR* Interface::GetAssetDir(int i, MaxSDK::AssetManagement::AssetType type) {
  const MSTR* text = assetDirText(i, type);
  // An index out of range gives null here, whereas the 2025 form gives an empty text; callers
  // built for both need to handle each.
  return text ? text->data() : nullptr;
}
#endif

IActionManager* Interface::GetActionManager() {
  // One manager for the process, shared by all interface pointers and created at the first
  // request.
  static IActionManager* manager = new IActionManager;
  return manager;
}

#if VXP_HOST_YEAR >= 2025
MaxSDK::CUI::ICuiMenuManager* Interface::GetICuiMenuManager() {
  static MaxSDK::CUI::ICuiMenuManager* manager = new MaxSDK::CUI::ICuiMenuManager;
  return manager;
}
#else
IMenuManager* Interface::GetMenuManager() {
  static IMenuManager* manager = new IMenuManager;
  return manager;
}
#endif

bool Interface8::DoMaxSaveAsDialog(HWND, const MSTR& title, MSTR& filename, MSTR& initialDir, FilterList& filters) {
  auto& c = standin::HostControl::get();
  // Recorded with the values as the caller passed them and before any answer is looked up, so
  // cancelled dialogs appear in the list too.
  standin::SaveAsRequest request{title, filename, initialDir, {}};
  for (int i = 0; i < filters.Count(); ++i) request.filters.emplace_back(filters[i]);
  c.saveAsRequests_.push_back(std::move(request));
  if (c.saveAsAnswers_.empty()) return false;
  // Answers are used in the order they were queued. An empty optional is a queued cancel and is
  // used up like a path.
  std::optional<std::wstring> answer = std::move(c.saveAsAnswers_.front());
  c.saveAsAnswers_.erase(c.saveAsAnswers_.begin());
  if (!answer) return false;
  // The caller's filename changes only on success; initialDir is left as passed.
  filename = MSTR(*answer);
  return true;
}

namespace {
// The one host interface; kept for the whole process.
Interface17& core() {
  // All GetCOREInterface variants return this same object through different base types, so state
  // reached through one is seen through the others.
  static Interface17* ip = new Interface17;
  return *ip;
}
}  // namespace

Interface* GetCOREInterface() { return &core(); }
Interface7* GetCOREInterface7() { return &core(); }
Interface8* GetCOREInterface8() { return &core(); }
Interface17* GetCOREInterface17() { return &core(); }

#ifdef _WIN32
// Centres the window over its parent (over the screen without one).
void CenterWindow(HWND window, HWND parent) {
  RECT own{}, over{};
  // A window whose rectangle can't be read stays where it is.
  if (!GetWindowRect(window, &own)) return;
  // The work area of the primary monitor, which excludes the taskbar, also stands in when the
  // parent's rectangle can't be read.
  if (!parent || !GetWindowRect(parent, &over)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  const int width = own.right - own.left, height = own.bottom - own.top;
  // For a parent from x = 100 to 900 and a window 300 wide, the left edge is 100 + (800 - 300) / 2
  // = 350. A window larger than its parent sticks out equally on both sides. The flags make the
  // zero size ignored and keep stacking order and focus.
  SetWindowPos(window, nullptr, over.left + (over.right - over.left - width) / 2,
               over.top + (over.bottom - over.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
#else
void CenterWindow(HWND, HWND) {}
#endif

// ---- host interface: the scene ----------------------------------------------------

INode* Interface::GetRootNode() { return standin::Scene::current()->root(); }
// A null name gives null without a search.
INode* Interface::GetINodeByName(const MCHAR* name) { return name ? standin::Scene::current()->findNode(name) : nullptr; }
TimeValue Interface::GetTime() { return standin::Scene::current()->currentTime(); }
// The redraw argument has no effect here.
void Interface::SetTime(TimeValue t, BOOL) { standin::Scene::current()->setCurrentTime(t); }
ViewExp& Interface::GetActiveViewExp() {
  // The same viewport object is returned on every call and does not depend on the current scene.
  static ViewExp viewport;
  return viewport;
}
int Interface::GetRendWidth() { return standin::Scene::current()->renderWidth(); }
int Interface::GetRendHeight() { return standin::Scene::current()->renderHeight(); }
Interval Interface::GetAnimRange() { return standin::Scene::current()->animRange(); }
void Interface::SetAnimRange(Interval range) { standin::Scene::current()->setAnimRange(range.Start(), range.End()); }
