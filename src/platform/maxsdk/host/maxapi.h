// The host interface: scene queries, time, progress display, the save-as dialog,
// folders, and the host's managers.
#pragma once

#include "actiontable.h"
#include "cuimenus.h"
#include "host_sdk.h"
#include "imenus.h"
#include "ISceneEventManager.h"
#include "layers.h"
#include "maxpath.h"
#include "units.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class INode;
class ViewExp;
// The Windows thread-procedure shape, as the progress bar takes it.
typedef DWORD (*LPTHREAD_START_ROUTINE)(void*);

// Folder ids of GetDir.
constexpr int APP_PLUGCFG_DIR = 9;

// Pairs of (description, pattern) shown by file dialogs.
class FilterList {
public:
  void Append(const MCHAR* text) { items_.push_back(text ? text : L""); }
  int Count() const { return static_cast<int>(items_.size()); }
  const MCHAR* operator[](int i) const { return items_[static_cast<std::size_t>(i)].data(); }

private:
  std::vector<MSTR> items_;
};

class Interface {
public:
  virtual ~Interface() = default;

  virtual HWND GetMAXHWnd();
  virtual INode* GetRootNode();
  virtual INode* GetINodeByName(const MCHAR* name);
  virtual TimeValue GetTime();
  virtual void SetTime(TimeValue t, BOOL redraw = TRUE);
  virtual Interval GetAnimRange();
  virtual void SetAnimRange(Interval range);
  // The viewport the user works in; bounding-box queries take it.
  virtual ViewExp& GetActiveViewExp();
  // The size of the rendered image in pixels, from the current scene.
  virtual int GetRendWidth();
  virtual int GetRendHeight();

  // The progress display: fn is called once with arg when given.
  virtual BOOL ProgressStart(const MCHAR* title, BOOL dispBar, LPTHREAD_START_ROUTINE fn, void* arg);
  virtual void ProgressUpdate(int pct, BOOL showPct = TRUE, const MCHAR* title = nullptr);
  virtual void ProgressEnd();
  virtual BOOL GetCancel();
  virtual void SetCancel(BOOL cancel);

  // Folders come from the current scene (plug-in configuration folder, search folders).
#if VXP_HOST_YEAR >= 2025
  virtual const MSTR& GetDir(int which);
  virtual int GetAssetDirCount(MaxSDK::AssetManagement::AssetType type);
  virtual const MSTR& GetAssetDir(int i, MaxSDK::AssetManagement::AssetType type);
#else
  virtual const MCHAR* GetDir(int which);
  virtual int GetAssetDirCount(MaxSDK::AssetManagement::AssetType type);
  virtual const MCHAR* GetAssetDir(int i, MaxSDK::AssetManagement::AssetType type);
#endif

  virtual IActionManager* GetActionManager();
#if VXP_HOST_YEAR >= 2025
  virtual MaxSDK::CUI::ICuiMenuManager* GetICuiMenuManager();
#else
  virtual IMenuManager* GetMenuManager();
#endif
};

class Interface7 : public Interface {};

class Interface8 : public Interface7 {
public:
  // The host's save-as file dialog: true with filename set, false when cancelled.
  virtual bool DoMaxSaveAsDialog(HWND parent, const MSTR& title, MSTR& filename, MSTR& initialDir,
                                 FilterList& extensionList);
};

class Interface9 : public Interface8 {};
class Interface10 : public Interface9 {};
class Interface11 : public Interface10 {};
class Interface12 : public Interface11 {};
class Interface13 : public Interface12 {};
class Interface14 : public Interface13 {};
class Interface15 : public Interface14 {};
class Interface16 : public Interface15 {};
class Interface17 : public Interface16 {};

Interface* GetCOREInterface();
Interface7* GetCOREInterface7();
Interface8* GetCOREInterface8();
Interface17* GetCOREInterface17();

// Host function: centres a window over another (nothing to do without a screen).
void CenterWindow(HWND window, HWND parent);

namespace standin {

// What the host program and tests set and observe of the host services.
struct SaveAsRequest {
  MSTR title;
  MSTR filename;
  MSTR initialDir;
  std::vector<MSTR> filters;
};

class HostControl {
public:
  static HostControl& get();

  // Answers of the save-as dialog, one per dialog; none queued means the user cancels.
  void queueSaveAsAnswer(std::optional<std::wstring> path);
  void clearSaveAsAnswers();
  const std::vector<SaveAsRequest>& saveAsRequests() const { return saveAsRequests_; }

  // GetCancel answers true from the given progress update on (counted from 1 in
  // each progress display); 0 turns this off.
  void setCancelAfterUpdates(int updates) { cancelAfter_ = updates; }
  // Sets the cancel flag as the user's cancel button does; safe from a signal handler.
  static void requestCancel();

  struct ProgressEvent {
    enum class Kind { Start, Update, End } kind;
    int percent;
    std::wstring title;
  };
  void setProgressSink(std::function<void(const ProgressEvent&)> sink) { progressSink_ = std::move(sink); }
  const std::vector<ProgressEvent>& progressEvents() const { return progressEvents_; }
  bool progressActive() const { return progressActive_; }

  // Returns the host to its starting state (tests).
  void reset();

private:
  friend class ::Interface;
  friend class ::Interface8;
  std::vector<std::optional<std::wstring>> saveAsAnswers_;
  std::vector<SaveAsRequest> saveAsRequests_;
  int cancelAfter_ = 0;
  int updatesInProgress_ = 0;
  bool progressActive_ = false;
  std::function<void(const ProgressEvent&)> progressSink_;
  std::vector<ProgressEvent> progressEvents_;
};

}  // namespace standin
