#pragma once
// Load modules: a renderer module named in the scene with a block of settings. The one
// module here is the renderer's import module, which says how to import what follows.

#include <cstdint>
#include <string>

#include "LightNode.h"

namespace orv {

class LightModule : public LightNode {
public:
    const std::string& moduleName() const { return moduleName_; }

protected:
    explicit LightModule(std::string moduleName);
    ~LightModule() override;

private:
    std::string moduleName_;
};

class DefaultRTModule : public LightModule {
public:
    DefaultRTModule();
    // A load block with the settings.
    void write(orvSceneapi_oo& frontEnd) override;
    void define(orvSceneapi_oo& frontEnd) override;
    bool isDefined() const override;
    ~DefaultRTModule() override;
    virtual void writeOptions(orvSceneapi_oo& frontEnd);

    void setImportMode(bool on) { importMode_ = on; }
    void setMergeGroups(bool on) { mergeGroups_ = on; }
    void setMergeObjects(bool on) { mergeObjects_ = on; }
    void setUpVector(uint32_t axis) { upVector_ = axis; }
    void setMeterScale(float scale) { meterScale_ = scale; }
    void setKeepOriginal(bool on) { keepOriginal_ = on; }
    void setCenterGeometry(bool on) { centerGeometry_ = on; }
    void setAdjustCamera(bool on) { adjustCamera_ = on; }
    void setAdjustEnvironment(bool on) { adjustEnvironment_ = on; }
    void setExt(bool on) { ext_ = on; }

private:
    bool importMode_ = true;
    bool mergeGroups_ = true;
    bool mergeObjects_ = true;
    uint32_t upVector_ = 0;
    float meterScale_ = 1.0f;
    bool keepOriginal_ = false;
    bool centerGeometry_ = true;
    bool snapToGround_ = false;
    bool adjustCamera_ = true;
    bool adjustEnvironment_ = true;
    std::string useCamera_;
    bool ext_ = true;
};

}  // namespace orv
