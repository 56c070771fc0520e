/*
 * Writes a renderer module into the scene as a load block: the module's name opens it,
 * writeOptions fills it with the current settings, and endLoad closes it. Settings must therefore
 * be changed before write is called.
 */
#include "DefaultRTModule.h"

#include <utility>

#include "orvSceneapi_oo.h"

namespace orv {

LightModule::LightModule(std::string moduleName) : moduleName_(std::move(moduleName)) {}

LightModule::~LightModule() {}

DefaultRTModule::DefaultRTModule() : LightModule("orvrtopt.so") {}

DefaultRTModule::~DefaultRTModule() {}

void DefaultRTModule::define(orvSceneapi_oo&) {}

// Matches the empty define: there is no separate definition to refer back to, so the block is
// written in full.
bool DefaultRTModule::isDefined() const { return false; }

void DefaultRTModule::write(orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    api->beginLoad(moduleName().c_str());
    writeOptions(frontEnd);
    api->endLoad();
}

// Virtual, so a derived module can change the settings while write keeps the load block around
// them.
void DefaultRTModule::writeOptions(orvSceneapi_oo& frontEnd) {
    frontEnd.setBool("import_mode", importMode_);
    frontEnd.setBool("import_merge_groups", mergeGroups_);
    frontEnd.setBool("import_merge_objects", mergeObjects_);
    frontEnd.setInt("import_up_vector", static_cast<int32_t>(upVector_));
    frontEnd.setFloat("meter_scale", meterScale_);
    frontEnd.setBool("import_keep_original", keepOriginal_);
    frontEnd.setBool("import_center_geometry", centerGeometry_);
    frontEnd.setBool("import_snap_to_ground", snapToGround_);
    frontEnd.setBool("import_adjust_camera", adjustCamera_);
    frontEnd.setBool("import_adjust_environment", adjustEnvironment_);
    if (!useCamera_.empty()) frontEnd.setString("import_use_camera", useCamera_);
    frontEnd.setBool("ext", ext_);
}

}  // namespace orv
