// vxphost_r<year>: the stand-in host of one host version. See docs/vxphost.md.
#include "plugin_host.h"
#include "scene_ops.h"

#include <scene.h>
#ifdef _WIN32
#include <recorded_ui.h>
#else
#include <win32_ui.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

#ifndef VXP_SAMPLE_SCENE
// The build can define another path. This default is relative, so it is found only from a working
// directory that contains the samples folder.
#define VXP_SAMPLE_SCENE "samples/sample-scene.json"
#endif

namespace {

// What run() returns as the exit code. A failed step takes precedence over message boxes, which
// are reported only when everything else went well.
enum ExitCode { Ok = 0, Failure = 1, Usage = 2, Refused = 3, MessageBoxShown = 4 };

// kind is the option without its two dashes, such as "cancel-after"; value stays empty for steps
// that take none.
struct Step {
  std::string kind;
  std::string value;
};

struct Options {
  std::string plugin;
  std::string scene = VXP_SAMPLE_SCENE;
  std::string configDir;
  std::vector<std::string> photometricDirs;
  std::vector<std::string> bitmapDirs;
  bool quietProgress = false;
  bool showDebug = false;
  std::vector<Step> steps;
};

// Names the same steps as parse() and runStep(), or sceneStep() behind it, so a new step has to be
// added in each place.
const char* usageText =
    "usage: vxphost [--host-year 2022|2023|2024|2025] [options] PLUGIN [steps]\n"
    "options:\n"
    "  --scene FILE            scene file to load (default: the bundled sample scene)\n"
    "  --config-dir DIR        the host's plug-in configuration folder\n"
    "  --photometric-dir DIR   a search folder for photometric files (repeatable)\n"
    "  --bitmap-dir DIR        a search folder for bitmaps (repeatable)\n"
    "  --quiet-progress        do not show the progress bar\n"
    "  --debug                 copy the plug-in's debugger output to standard error\n"
    "steps, run in order:\n"
    "  --run TITLE             run the plug-in menu item with this title\n"
    "  --save-as PATH          answer of the next save-as dialog\n"
    "  --save-as-cancel        the next save-as dialog is cancelled\n"
    "  --dialog SCRIPT         user actions in the next dialog, e.g. \"uncheck 1025; slider 1029 80; ok\"\n"
    "  --cancel-after N        the user presses cancel at the N-th progress step (0: never)\n"
    "  --move NODE=X,Y,Z       move a node to a position (reported as a controller event)\n"
    "  --edit NODE             move the first vertex of a node's mesh (reported as a geometry event)\n"
    "  --delete NODE           delete a node (reported as a deleted event after the step)\n"
    "  --event EVENT=NODE      report a node event, e.g. GeometryChanged=Box001\n"
    "  --time FRAME            set the current time to a frame\n"
    "  --rebuild-menus         the host rebuilds its menus\n"
    "  --print-menu            print the plug-in menus again\n";

// False with an empty error means that help was asked for; false with a text is a usage error.
// Options and steps may be mixed freely, and only the steps keep their order.
bool parse(int argc, char** argv, Options& o, std::string& error) {
  static const char* stepsWithValue[] = {"--run", "--save-as", "--dialog", "--cancel-after", "--move",
                                         "--edit", "--delete", "--event", "--time"};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument whatever it looks like, even one that starts with a dash, and
    // advances i past it. As the last argument, "--run" gives "--run needs a value".
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    bool isStep = false;
    for (const char* s : stepsWithValue)
      if (a == s) isStep = true;
    if (isStep) {
      Step st{a.substr(2), {}};
      if (!value(st.value)) return false;
      o.steps.push_back(st);
    } else if (a == "--save-as-cancel" || a == "--rebuild-menus" || a == "--print-menu") {
      o.steps.push_back({a.substr(2), {}});
    } else if (a == "--scene") {
      if (!value(o.scene)) return false;
    } else if (a == "--config-dir") {
      if (!value(o.configDir)) return false;
    } else if (a == "--photometric-dir") {
      // emplace_back returns the new empty entry, which value() fills in place. If the value is
      // missing, the entry stays empty, but parsing fails and the options are not used.
      if (!value(o.photometricDirs.emplace_back())) return false;
    } else if (a == "--bitmap-dir") {
      if (!value(o.bitmapDirs.emplace_back())) return false;
    } else if (a == "--host-year") {
      // The launcher picks the program of the year; each program is one host only.
      std::string year;
      if (!value(year)) return false;
      // The launcher passes its arguments on unchanged, so this option arrives here too and has to
      // be accepted when it names this host.
      if (year != std::to_string(VXP_HOST_YEAR)) {
        error = "this program is the host " + std::to_string(VXP_HOST_YEAR) + ", not " + year;
        return false;
      }
    } else if (a == "--quiet-progress") {
      o.quietProgress = true;
    } else if (a == "--debug") {
      o.showDebug = true;
    } else if (a == "--help" || a == "-h") {
      error.clear();
      return false;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (o.plugin.empty()) {
      // The first argument without a dash is the plug-in, wherever it stands; a second one is an
      // error.
      o.plugin = a;
    } else {
      error = "unexpected argument " + a;
      return false;
    }
  }
  if (o.plugin.empty()) {
    error = "no plug-in library given";
    return false;
  }
  return true;
}

std::wstring widen(const std::string& s) { return MSTR::FromUTF8(s.c_str()).str(); }
std::string narrow(const std::wstring& s) { return standin::toUtf8(s); }

// The user's cancel: Ctrl-C during an action sets the host's cancel flag.
void onInterrupt(int) { standin::HostControl::requestCancel(); }

// Shows progress on standard error, so that standard output holds only the host's own report and
// the dialog trace. A terminal gets one line that is redrawn, anything else gets separate lines.
class ProgressBar {
public:
  explicit ProgressBar(bool quiet) : quiet_(quiet), tty_(isatty(STDERR_FILENO) != 0) {}
  void operator()(const standin::HostControl::ProgressEvent& e) {
    using K = standin::HostControl::ProgressEvent::Kind;
    if (quiet_) return;
    if (e.kind == K::Start) {
      title_ = narrow(e.title);
      // No percentage equals -1, so the first update is printed even when it is 0.
      last_ = -1;
      std::fprintf(stderr, "progress: %s\n", title_.c_str());
    } else if (e.kind == K::Update) {
      int pct = e.percent < 0 ? 0 : e.percent;
      if (tty_) {
        // Twenty cells of 5% each: 47% fills 9. Above 100 the bar stays full at 20 cells, while
        // the number beside it shows the real value.
        int filled = (pct > 100 ? 100 : pct) / 5;
        // The carriage return goes back to the start of the line. The title is padded and cut to
        // 30 bytes, so a shorter title covers the rest of a longer one.
        std::fprintf(stderr, "\r[%-20s] %3d%% %-30.30s", std::string(static_cast<std::size_t>(filled), '#').c_str(), pct,
                     narrow(e.title).c_str());
      } else if (pct != last_) {
        // Without a terminal a line appears only when the percentage changes; a new title at the
        // same percentage is not printed.
        std::fprintf(stderr, "progress: %d%% %s\n", pct, narrow(e.title).c_str());
      }
      last_ = pct;
    } else {
      // The bar line has no line end of its own, so the next message would otherwise be written
      // onto it.
      if (tty_) std::fprintf(stderr, "\n");
      std::fprintf(stderr, "progress: done%s\n", GetCOREInterface()->GetCancel() ? " (cancelled)" : "");
    }
    std::fflush(stderr);
  }

private:
  bool quiet_;
  bool tty_;
  std::string title_;
  int last_ = -1;
};

// Fails with a distinct message for a title that is not in the menus, an item without a registered
// action, and an action table without an active callback. The action runs only when all three are
// in order.
bool runAction(vxphost::PluginHost& host, const std::string& title, std::string& error) {
  auto entries = host.pluginMenus();
  const vxphost::MenuEntry* item = host.findItem(entries, widen(title));
  if (!item) {
    error = "no menu item \"" + title + "\"";
    return false;
  }
  if (!item->action) {
    error = "menu item \"" + title + "\" names no registered action";
    return false;
  }
  std::printf("== %s\n", narrow(item->title).c_str());
  // Flushed before the plug-in runs, so that the heading comes ahead of whatever the action writes
  // to standard error when both go to the same place.
  std::fflush(stdout);
  if (!item->action->GetTable()->GetCallback()) {
    error = "the action table of \"" + title + "\" is not active";
    return false;
  }
  // The action's own result is not looked at: the step counts as done once the action has been
  // called.
  item->action->ExecuteAction();
  std::fflush(stdout);
  return true;
}

// The save-as, dialog and cancel-after steps only prepare what the user will do, so they must come
// before the run step that needs them.
bool runStep(vxphost::PluginHost& host, const Step& s, std::string& error) {
  auto& control = standin::HostControl::get();
  if (s.kind == "run") return runAction(host, s.value, error);
  if (s.kind == "save-as") {
    control.queueSaveAsAnswer(widen(s.value));
    return true;
  }
  if (s.kind == "save-as-cancel") {
    // An empty optional stands for a cancelled dialog; it takes its place in the same queue as the
    // paths.
    control.queueSaveAsAnswer(std::nullopt);
    return true;
  }
  if (s.kind == "dialog") {
#ifdef _WIN32
    // Windows' dialogs wait for a real user.
    error = "--dialog needs the dialogs of the Win32 stand-in; on Windows the user answers";
    return false;
#else
    standin::ui::DialogScript script;
    // The script is parsed completely before it is queued, so a faulty one leaves nothing behind
    // for the next dialog.
    if (!standin::ui::parseDialogScript(s.value, script, error)) return false;
    standin::ui::queueDialogScript(std::move(script));
    return true;
#endif
  }
  if (s.kind == "cancel-after") {
    int n = 0;
    // 0 is allowed and means never; "-1" and "abc" are refused.
    if (!vxphost::parseInt(s.value, n) || n < 0) {
      error = "--cancel-after needs a count, not \"" + s.value + "\"";
      return false;
    }
    control.setCancelAfterUpdates(n);
    return true;
  }
  if (s.kind == "rebuild-menus") {
    host.rebuildMenus();
    return true;
  }
  if (s.kind == "print-menu") {
    std::printf("%s", host.menuText().c_str());
    return true;
  }
  // The remaining kinds, move, edit, delete, event and time, act on the scene. An unknown kind
  // would also end up here.
  return vxphost::sceneStep(s.kind, s.value, error);
}

int run(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse(argc, argv, o, error)) {
    if (!error.empty()) std::fprintf(stderr, "vxphost: %s\n", error.c_str());
    std::fprintf(stderr, "%s", usageText);
    // Help counts as success with exit code 0, although the usage text goes to standard error in
    // both cases.
    return error.empty() ? Ok : Usage;
  }

  auto& control = standin::HostControl::get();
  std::string config = o.configDir;
  if (config.empty()) {
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    config = (local && *local ? narrow(local) : std::string(".")) + "\\vxphost\\plugcfg";
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset. The folder is then .config under HOME, or under
    // the current directory when HOME is unset.
    config = xdg && *xdg ? std::string(xdg) + "/vxphost/plugcfg" : std::string(home ? home : ".") + "/.config/vxphost/plugcfg";
#endif
  }
  vxphost::makeFolders(config);
  // Host folders live with the scene; loading a scene file keeps them.
  standin::Scene* start = standin::Scene::current();
  start->setPluginConfigFolder(widen(config));
  for (const auto& d : o.photometricDirs) start->addSearchFolder(MaxSDK::AssetManagement::kPhotometricAsset, widen(d));
  for (const auto& d : o.bitmapDirs) start->addSearchFolder(MaxSDK::AssetManagement::kBitmapAsset, widen(d));

  ProgressBar bar(o.quietProgress);
  // The sink refers to bar, so bar must exist as long as progress can be reported. It is declared
  // before host and therefore outlives it.
  control.setProgressSink([&bar](const standin::HostControl::ProgressEvent& e) { bar(e); });
#ifdef _WIN32
  // Message boxes are printed and closed on this thread, which runs the plug-in, as
  // the stand-in's are; the plug-in's own dialogs wait for the user.
  standin::ui::UiRecorder recorder(standin::ui::UiRecorder::Dialogs::MessageBoxes);
#else
  standin::ui::setDialogTrace([](const std::string& line) { std::printf("%s\n", line.c_str()); });
#endif
  standin::ui::setDebugEcho(o.showDebug);
  std::signal(SIGINT, onInterrupt);

  o.plugin = vxphost::pluginPath(o.plugin);
  std::printf("vxphost: host %d, plug-in %s\n", VXP_HOST_YEAR, o.plugin.c_str());
  vxphost::PluginHost host;
  // A plug-in that the host refuses gets an exit code of its own, so that scripts can tell it from
  // a library that failed to load for another reason.
  if (!host.load(o.plugin, error)) {
    std::fprintf(stderr, "vxphost: %s\n", error.c_str());
    return host.refused() ? Refused : Failure;
  }
  std::printf("library: %s (version word 0x%08lX%s)\n", host.description().c_str(), host.versionWord(),
              host.canAutoDefer() ? ", can defer loading" : "");
  // The scene is loaded between loading the library and starting the plug-in, so the plug-in finds
  // it in place when it starts.
  if (!vxphost::loadScene(o.scene, error)) {
    std::fprintf(stderr, "vxphost: %s\n", error.c_str());
    return Failure;
  }
  std::printf("scene: %s\n", o.scene.c_str());
  if (!host.start(error)) {
    std::fprintf(stderr, "vxphost: %s\n", error.c_str());
    return Failure;
  }
  std::printf("%s", host.menuText().c_str());
  std::fflush(stdout);

  int status = Ok;
  for (const Step& s : o.steps) {
    bool done = runStep(host, s, error);
    // Delivered after each step, even a failed one, so that the plug-in hears of a change before
    // the next step runs.
    vxphost::deliverSceneEvents();
    if (!done) {
      std::fprintf(stderr, "vxphost: %s\n", error.c_str());
      status = Failure;
      // Later steps may depend on the failed one, so they are skipped, but the plug-in is still
      // stopped in the normal way below.
      break;
    }
  }
  // Stopped before the message boxes are counted, so that one shown during the shutdown counts as
  // well.
  host.stop();
  std::fflush(stdout);
  if (status == Ok && !standin::ui::messageBoxes().empty()) {
    std::fprintf(stderr, "vxphost: %zu message box(es) shown\n", standin::ui::messageBoxes().size());
    status = MessageBoxShown;
  }
  return status;
}

}  // namespace

#ifdef _WIN32
// Windows hands the arguments over as UTF-16; its narrow ones are in the ANSI code
// page, which cannot hold every file name. The host works on UTF-8.
int wmain(int argc, wchar_t** wideArgv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(wideArgv[i]));
  std::vector<char*> argv;
  // A loop of its own, after args is complete: growing the vector can move the strings, and
  // pointers taken earlier would then be invalid. args must live until run() returns.
  for (std::string& a : args) argv.push_back(a.data());
  // Keeps the null entry after the last argument that C programs expect; argc does not count it.
  argv.push_back(nullptr);
  return run(argc, argv.data());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
