/*
 * Gathers animation keys as two parallel lists, times and matrices, and writes them out together
 * as one animation block. addKey extends both lists in step, and nothing reaches the front end
 * before write, which sets each parameter between beginAnimation and endAnimation.
 */
#include "FBXAnimation.h"

#include <utility>

#include "orvSceneapi_oo.h"

namespace orv {

Animation::~Animation() {}

FBXAnimation::FBXAnimation(std::string name, float startTime, float duration, bool interpolate)
    : name_(std::move(name)), startTime_(startTime), duration_(duration), interpolate_(interpolate) {}

FBXAnimation::~FBXAnimation() {}

void FBXAnimation::define(orvSceneapi_oo&) {}

bool FBXAnimation::isDefined() const { return false; }

void FBXAnimation::addKey(uint32_t timeMs, const double matrix[16]) {
    timestamps_.push_back(timeMs);
    matrices_.insert(matrices_.end(), matrix, matrix + 16);
}

void FBXAnimation::write(orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    api->beginAnimation(firstForm_ ? "fbx_animation" : "fbx_animation_2", name_.c_str());
    frontEnd.setFloat("start_time", startTime_);
    frontEnd.setFloat("duration", duration_);
    const size_t matrixCount = matrices_.size() / 16;
    // One key adds one time and 16 matrix values, so 3 keys give 3 timestamps and 48 / 16 = 3
    // matrices.
    if (timestamps_.size() != matrixCount)
        frontEnd.error("Number of timestamps(" + std::to_string(timestamps_.size()) +
                       ") does not match number of matrices(" + std::to_string(matrixCount) + ")");
    frontEnd.setInts("timestamps", timestamps_.data(), timestamps_.size());
    frontEnd.setMatrices("matrices", matrices_.data(), matrixCount);
    frontEnd.setBool("interpolate", interpolate_);
    frontEnd.setString("folder", folder_);
    api->endAnimation();
}

}  // namespace orv
