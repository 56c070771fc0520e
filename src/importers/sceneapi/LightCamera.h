#pragma once
// Cameras: a named view with its own environment shader, written before the camera
// block and named as the camera's reflection map.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LightNode.h"

namespace orv {

class LightCamera : public LightNode {
public:
    explicit LightCamera(std::string name);
    // Writes the environment shader, then the camera block.
    void write(orvSceneapi_oo& frontEnd) override;
    // Cameras have no definition form.
    void define(orvSceneapi_oo& frontEnd) override;
    bool isDefined() const override;
    ~LightCamera() override;
    // Returns the id of the shader node it wrote.
    virtual uint32_t writeEnvironment(orvSceneapi_oo& frontEnd);

    void setPosition(float x, float y, float z);
    void setDirection(float x, float y, float z);
    void setUp(float x, float y, float z);
    // Degrees; selects the single-angle field of view and the perspective projection.
    void setFov(float degrees);
    // The orthographic projection of the given view window: left, right, bottom and top
    // edge in the camera's plane, in scene units.
    void setOrthographic(const float window[4]);
    // Written only for 0 < near < far.
    void setClipping(float nearDistance, float farDistance);
    void setTransform(const double m[16]);
    // Replaces any earlier animation: a camera holds at most one; null means none.
    void setAnimation(std::shared_ptr<LightNode> animation);

private:
    std::string name_;
    double position_[3] = {0, 0, 0};
    double direction_[3] = {0, 0, -1};
    double lookAt_[3] = {0, 0, -1};
    double up_[3] = {0, 1, 0};
    float fov_ = 60.0f;
    float fov4_[4] = {0, 0, 0, 0};
    float window_[4] = {0, 0, 0, 0};
    float near_ = -1.0f;
    float far_ = -1.0f;
    std::vector<std::shared_ptr<LightNode>> children_;
    bool hasTransform_ = false;
    bool hasLookAt_ = false;
    double transform_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t projection_ = 0;
    uint32_t fovMode_ = 0;
};

// A camera whose environment is a given image on a dome of the given radius.
class LightViewset : public LightCamera {
public:
    LightViewset(std::string name, std::string environmentTexture, uint32_t radius);
    ~LightViewset() override;
    uint32_t writeEnvironment(orvSceneapi_oo& frontEnd) override;

private:
    std::string environmentTexture_;
    uint32_t radius_;
};

}  // namespace orv
