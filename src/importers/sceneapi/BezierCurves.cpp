/*
 * Writes a set of curves into the scene as one object holding an "orv_curves" geometry block,
 * followed by its material if it has one. Shared settings and the point and count lists go out on
 * each write, while per-point radii and colours appear only when some were added.
 */
#include "BezierCurves.h"

#include <memory>
#include <utility>

#include "Material.h"
#include "orvSceneapi_oo.h"

namespace orv {

BezierCurves::BezierCurves(std::string name) : LightGeometry(std::move(name)) {}

BezierCurves::~BezierCurves() {}

void BezierCurves::define(orvSceneapi_oo&) {}

void BezierCurves::write(orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    api->beginObject(getName().c_str(), true);
    api->beginGeometry("orv_curves");
    frontEnd.setFloat("radius", radius_);
    if (order_ > 0) frontEnd.setInt("order", order_);
    frontEnd.setBool("fitToCubic", fitToCubic_);
    frontEnd.setFloat3s("p", points_.data(), points_.size());
    frontEnd.setInts("nvertices", curvePointCounts_.data(), curvePointCounts_.size());
    if (!pointRadii_.empty()) frontEnd.setFloats("pr", pointRadii_.data(), pointRadii_.size());
    if (!pointColors_.empty())
        frontEnd.setFloat3s("pcol", pointColors_.data(), pointColors_.size());
    api->endGeometry();
    if (const std::shared_ptr<Material> material = getMaterial()) material->write(frontEnd);
    api->endObject();
}

uint64_t BezierCurves::byteSize() const {
    // The four lists hold 4-byte elements, so one curve of 4 points without radii or colours
    // counts 4 * (12 + 1) = 52 bytes.
    return 4 * static_cast<uint64_t>(points_.size() + pointRadii_.size() + curvePointCounts_.size() +
                                     pointColors_.size());
}

}  // namespace orv
