/*
 * Gives the host one class descriptor, which creates the plug-in object and builds its action
 * table, along with the string lookup that names both. Constructing a VXPExp publishes it in
 * currentInstance, and destroying it withdraws the pointer if it is still the current one. Texts
 * and table are loaded through moduleHandle, so the entry point must have set that handle before
 * the host asks for them.
 */
#include "VXPExp.h"

#include "PluginModule.h"
#include "resource.h"

#include <commctrl.h>

#include <iterator>

VXPExpClassDesc vxpExpClassDesc;
VXPExp* currentInstance = nullptr;
bool controlsInitialized = false;

const char* const installMenuTrace =
    "We want to see this message <======================= *************************************************";

namespace {

wchar_t resourceStringBuffer[256];

// Command id, description, short name, category (none).
ActionDescription actionDescriptions[] = {
    {renderActionId, IDS_RENDER, IDS_RENDER, 0},
    {updateActionId, IDS_UPDATE, IDS_UPDATE, 0},
    {exportActionId, IDS_EXPORT, IDS_EXPORT, 0},
    {exportAnimationActionId, IDS_EXPORT_ANIMATION, IDS_EXPORT_ANIMATION, 0},
    {settingsActionId, IDS_SETTINGS, IDS_SETTINGS, 0},
};

}  // namespace

const MCHAR* loadResourceString(UINT id) {
  if (!moduleHandle) return nullptr;
  // LoadStringW returns the number of characters copied, so a missing or empty string gives null;
  // text beyond 255 characters is cut to leave room for the terminator.
  return LoadStringW(moduleHandle, id, resourceStringBuffer, 256) > 0 ? resourceStringBuffer : nullptr;
}

void* VXPExpClassDesc::Create(BOOL) { return createInstance(); }

const MCHAR* VXPExpClassDesc::ClassName() { return loadResourceString(IDS_CLASS_NAME); }

const MCHAR* VXPExpClassDesc::Category() { return loadResourceString(IDS_CATEGORY); }

ActionTable* VXPExpClassDesc::GetActionTable(int) {
  // The index is ignored and the context is registered only while building, so repeated calls
  // neither make a second table nor register the context again.
  if (cachedActionTable) return cachedActionTable;
  MSTR name(loadResourceString(IDS_VISTREL));
  auto* table = new ActionTable(actionTableId, actionContextId, name, nullptr,
                                static_cast<int>(std::size(actionDescriptions)), actionDescriptions, moduleHandle);
  GetCOREInterface()->GetActionManager()->RegisterActionContext(actionContextId, name.data());
  cachedActionTable = table;
  return table;
}

ActionTable* getActionTable() { return vxpExpClassDesc.GetActionTable(0); }

VXPExp* createInstance() { return new VXPExp; }

VXPExp::VXPExp() { currentInstance = this; }

VXPExp::~VXPExp() {
  // A newer object may have taken the pointer: after creating A and then B, destroying A leaves B
  // current.
  if (currentInstance == this) currentInstance = nullptr;
}

// The host keeps using the object after Stop on some roads; it is never freed here.
void VXPExp::DeleteThis() {}
