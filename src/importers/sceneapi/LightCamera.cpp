/*
 * Holds a camera's settings and writes them as an environment shader followed by a camera block
 * that refers to it. The setters just store values; write decides which of them apply, by
 * projection, clipping range and whether an animation is attached. LightViewset differs in its
 * environment: it takes the texture and radius from its constructor and also sets a flags
 * parameter.
 */
#include "LightCamera.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "orvSceneapi_oo.h"

namespace orv {

LightCamera::LightCamera(std::string name) : name_(std::move(name)) {}

LightCamera::~LightCamera() {}

void LightCamera::define(orvSceneapi_oo&) {}

bool LightCamera::isDefined() const { return false; }

void LightCamera::setPosition(float x, float y, float z) {
    position_[0] = x;
    position_[1] = y;
    position_[2] = z;
}

void LightCamera::setDirection(float x, float y, float z) {
    direction_[0] = x;
    direction_[1] = y;
    direction_[2] = z;
}

void LightCamera::setUp(float x, float y, float z) {
    up_[0] = x;
    up_[1] = y;
    up_[2] = z;
}

void LightCamera::setFov(float degrees) {
    // Selecting the single angle also leaves orthographic mode, so whichever of setFov and
    // setOrthographic is called last decides the projection.
    fov_ = degrees;
    fovMode_ = 0;
    projection_ = 0;
}

void LightCamera::setOrthographic(const float window[4]) {
    std::copy(window, window + 4, window_);
    projection_ = 1;
}

void LightCamera::setClipping(float nearDistance, float farDistance) {
    near_ = nearDistance;
    far_ = farDistance;
}

void LightCamera::setTransform(const double m[16]) {
    std::copy(m, m + 16, transform_);
    hasTransform_ = true;
}

void LightCamera::setAnimation(std::shared_ptr<LightNode> animation) {
    // Earlier children are dropped first, so a second call replaces the animation instead of
    // adding one.
    children_.clear();
    // No animation: the camera is placed by its static transform again.
    if (animation) children_.push_back(std::move(animation));
}

uint32_t LightCamera::writeEnvironment(orvSceneapi_oo& frontEnd) {
    const uint32_t id = frontEnd.beginShader("orv_envmap");
    frontEnd.setString("texture", std::string("startup.hdr"));
    frontEnd.setInt("format", 3);
    frontEnd.setFloat("radius", 25.0f);
    frontEnd.endShader();
    return id;
}

void LightCamera::write(orvSceneapi_oo& frontEnd) {
    // The shader is written before the camera block opens, because the block needs its id for the
    // reflection map.
    const int32_t environment = static_cast<int32_t>(writeEnvironment(frontEnd));
    orvScene_api* api = frontEnd.api();
    api->beginCamera(name_.c_str());
    // Text values go through std::string: the const char* setter only throws.
    if (projection_ == 1) {
        frontEnd.setString("projection", std::string("orthographic"));
        api->setParameter("window", ORV_FLOAT4B, window_);
    } else {
        frontEnd.setString("projection", std::string("perspective"));
        if (fovMode_ == 0)
            frontEnd.setFloat("fov", fov_);
        else if (fovMode_ == 1)
            api->setParameter("fov4", ORV_FLOAT4B, fov4_);
    }
    api->setParameter("reflection map", ORV_SHADER_ID, &environment);
    frontEnd.setVector("position", position_);
    frontEnd.setVector("direction", direction_);
    if (hasLookAt_) frontEnd.setVector("look_at", lookAt_);
    frontEnd.setVector("up", up_);
    // Clipping is left out unless both distances are positive and far lies beyond near: 0.1 and
    // 1000 are written, 0 and 1000 are not.
    if (near_ > 0 && far_ > 0 && far_ > near_) {
        const float clipping[2] = {near_, far_};
        api->setParameter("clipping", ORV_FLOAT2, clipping);
    }
    for (const std::shared_ptr<LightNode>& child : children_)
        if (child) frontEnd.add(*child);
    // An attached animation takes the place of the static transform. The stored matrix is kept, so
    // removing the animation brings it back.
    if (children_.empty() && hasTransform_) frontEnd.transform(transform_);
    api->endCamera();
}

LightViewset::LightViewset(std::string name, std::string environmentTexture, uint32_t radius)
    : LightCamera(std::move(name)), environmentTexture_(std::move(environmentTexture)), radius_(radius) {}

LightViewset::~LightViewset() {}

uint32_t LightViewset::writeEnvironment(orvSceneapi_oo& frontEnd) {
    const uint32_t id = frontEnd.beginShader("orv_envmap");
    frontEnd.setString("texture", environmentTexture_);
    frontEnd.setDouble("ground_size", 50.0);
    frontEnd.setBool("direct_visibility", true);
    const float faded[3] = {0.1f, 0.1f, 0.1f};
    frontEnd.setColor("faded_color", faded);
    frontEnd.setInt("background_mode", 1);
    // The parameter is a signed integer: a radius beyond its range is capped, not wrapped negative.
    frontEnd.setInt("radius", static_cast<int32_t>(std::min<uint32_t>(radius_, INT32_MAX)));
    frontEnd.endShader();
    const int32_t flags = 16;
    // Set after endShader and before write opens the camera, so the parameter belongs to neither
    // block.
    frontEnd.api()->setParameter("flags", ORV_INT, &flags);
    return id;
}

}  // namespace orv
