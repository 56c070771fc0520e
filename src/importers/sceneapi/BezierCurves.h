#pragma once
// A named set of curves (hair strands or shape splines) sharing one control-point list.

#include <cstdint>
#include <string>
#include <vector>

#include "LightGeometry.h"

namespace orv {

class BezierCurves : public LightGeometry {
public:
    // Starts without material, unlike a triangle mesh.
    explicit BezierCurves(std::string name);
    ~BezierCurves() override;

    void write(orvSceneapi_oo& frontEnd) override;
    // A curve set has no definition form.
    void define(orvSceneapi_oo& frontEnd) override;
    uint64_t byteSize() const override;

    void addPoint(float x, float y, float z) { points_.insert(points_.end(), {x, y, z}); }
    void addCurve(uint32_t pointCount) { curvePointCounts_.push_back(pointCount); }
    void addRadius(float r) { pointRadii_.push_back(r); }
    void addColor(float r, float g, float b) { pointColors_.insert(pointColors_.end(), {r, g, b}); }
    void setRadius(float radius) { radius_ = radius; }
    // Written only when above 0.
    void setOrder(int32_t order) { order_ = order; }

private:
    int32_t order_ = -1;
    float radius_ = 1.0f;
    bool fitToCubic_ = false;
    std::vector<float> points_;
    std::vector<float> pointRadii_;
    std::vector<uint32_t> curvePointCounts_;
    std::vector<float> pointColors_;
};

}  // namespace orv
