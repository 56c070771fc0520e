#include "Callback.h"

#include "MaxToVXP.h"
#include "Options.h"
#include "VXPExp.h"

#include <commctrl.h>

#include <exception>
#include <new>
#include <string>

#include "TextConversion.h"

namespace {

DWORD exportProgressProc(void*) { return 0; }

}  // namespace

Callback::Callback(Interface* ip, std::shared_ptr<Orv::Options> options) : ip(ip), options(std::move(options)) {}

Callback::~Callback() = default;

BOOL Callback::ExecuteAction(int id) {
  // The host calls the action: no failure may reach it.
  std::string path;
  try {
    runAction(id, path);
  } catch (const std::bad_alloc&) {
    showFailure(path.empty() ? std::string("out of memory") : fileFailureText(path, "out of memory"));
  } catch (const std::exception& e) {
    showFailure(path.empty() ? std::string(e.what()) : fileFailureText(path, e.what()));
  }
  return TRUE;
}

void Callback::runAction(int id, std::string& path) {
  bool updateOnly = false, toFile = false, perFrame = false;
  switch (id) {
    case settingsActionId:
      options->showDialog();
      return;
    case updateActionId:
      updateOnly = true;
      break;
    case exportActionId:
      toFile = true;
      break;
    case exportAnimationActionId:
      toFile = perFrame = true;
      break;
    default:  // "Render", and any id the table does not know
      break;
  }

  if (toFile) {
    MSTR fileName, initialDir;
    FilterList filters;
    filters.Append(L"Vistrel Vxp(*.vxp)");
    filters.Append(L"*.vxp");
    Interface8* ip8 = GetCOREInterface8();
    if (!ip8->DoMaxSaveAsDialog(ip->GetMAXHWnd(), L"Vxp Export", fileName, initialDir, filters)) return;
    // The scene library opens the path as UTF-8, whatever the system's code page.
    path = fileName.ToUTF8().data();
  }

  MaxToVXP converter(ip, ip->GetRootNode(), options, changedNodes);
  ip->ProgressStart(L"Export VXP File.", TRUE, exportProgressProc, nullptr);
  // Closed however the export ends.
  struct ProgressDisplay {
    Interface* ip;
    ~ProgressDisplay() { ip->ProgressEnd(); }
  } progress{ip};
  const bool delivered = converter.exportScene(path, updateOnly, toFile, perFrame);
  // The changes are sent only once a live scene has arrived whole; files never carry
  // them to the renderer, so the next "Update" still does.
  if (!toFile && delivered) changedNodes.clear();
}

void Callback::showFailure(const std::string& text) const {
  try {
    MessageBoxW(ip->GetMAXHWnd(), orv::utf8ToWide(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
  } catch (...) {
    // Without memory even for the message, the host at least goes on.
  }
}

void Callback::recordChangedNodes(NodeKeyTab& nodes) {
  for (int i = 0; i < nodes.Count(); ++i) {
    Animatable* anim = Animatable::GetAnimByHandle(nodes[i]);
    if (anim && anim->SuperClassID() == BASENODE_CLASS_ID) changedNodes.insert(static_cast<INode*>(anim));
  }
}
