#include "Callback.h"

#include "MaxToVXP.h"
#include "Options.h"
#include "VXPExp.h"

#include <commctrl.h>

#include <exception>

namespace {

DWORD exportProgressProc(void*) { return 0; }

}  // namespace

Callback::Callback(Interface* ip, std::shared_ptr<Orv::Options> options) : ip(ip), options(std::move(options)) {}

Callback::~Callback() = default;

BOOL Callback::ExecuteAction(int id) {
  bool updateOnly = false, toFile = false, perFrame = false;
  switch (id) {
    case settingsActionId:
      options->showDialog();
      return TRUE;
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

  MSTR fileName, initialDir;
  if (toFile) {
    FilterList filters;
    filters.Append(L"Vistrel Vxp(*.vxp)");
    filters.Append(L"*.vxp");
    Interface8* ip8 = GetCOREInterface8();
    if (!ip8->DoMaxSaveAsDialog(ip->GetMAXHWnd(), L"Vxp Export", fileName, initialDir, filters)) return TRUE;
  }

  bool delivered = false;
  {
    MaxToVXP converter(ip, ip->GetRootNode(), options, changedNodes);
    ip->ProgressStart(L"Export VXP File.", TRUE, exportProgressProc, nullptr);
    try {
      // The scene library opens the path as UTF-8, whatever the system's code page.
      delivered = converter.exportScene(fileName.ToUTF8().data(), updateOnly, toFile, perFrame);
    } catch (const std::exception& e) {
      // A file that cannot be written ends the export, never the host.
      MessageBoxW(ip->GetMAXHWnd(), MSTR(e.what()).data(), L"Error", MB_OK | MB_ICONERROR);
    }
    ip->ProgressEnd();
  }
  // The changes are sent only once a live scene has arrived whole; files never carry
  // them to the renderer, so the next "Update" still does.
  if (!toFile && delivered) changedNodes.clear();
  return TRUE;
}

void Callback::recordChangedNodes(NodeKeyTab& nodes) {
  for (int i = 0; i < nodes.Count(); ++i) {
    Animatable* anim = Animatable::GetAnimByHandle(nodes[i]);
    if (anim && anim->SuperClassID() == BASENODE_CLASS_ID) changedNodes.insert(static_cast<INode*>(anim));
  }
}
