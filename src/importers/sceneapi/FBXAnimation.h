#pragma once
// Keyed transform animation: key times in milliseconds, one 4x4 matrix per key.

#include <cstdint>
#include <string>
#include <vector>

#include "LightNode.h"

namespace orv {

class Animation : public LightNode {
public:
    ~Animation() override;
};

class FBXAnimation : public Animation {
public:
    FBXAnimation(std::string name, float startTime, float duration, bool interpolate);
    // One animation block.
    void write(orvSceneapi_oo& frontEnd) override;
    void define(orvSceneapi_oo& frontEnd) override;
    bool isDefined() const override;
    ~FBXAnimation() override;

    // The matrix is copied as given, 16 values in the caller's order.
    void addKey(uint32_t timeMs, const double matrix[16]);

private:
    std::string name_;
    std::string folder_;
    float startTime_;
    float duration_;
    std::vector<uint32_t> timestamps_;
    std::vector<double> matrices_;  // 16 values per key
    bool interpolate_;
    bool firstForm_ = false;
};

}  // namespace orv
