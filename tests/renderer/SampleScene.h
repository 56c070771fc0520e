/*
 * Builds a square height grid as an indexed triangle mesh and sends it, with a few parameters and
 * a transform, through the front end to whichever factory the caller passes.
 */
#pragma once
// A small scene with a packed mesh, written through the front end into any output.

#include <cstdint>
#include <string>
#include <vector>

#include "LightFactory.h"
#include "orvSceneapi_oo.h"

inline void writeSampleScene(orv::LightFactory& factory, uint32_t side = 40) {
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
    for (uint32_t y = 0; y <= side; ++y)
        for (uint32_t x = 0; x <= side; ++x) vertices.insert(vertices.end(), {float(x), float(y), 0.25f * float(x ^ y)});
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            // Row y + 1 starts side + 1 vertices later. With side 40 the first cell has a = 0 and
            // c = 41, giving triangles 0, 1, 42 and 0, 42, 41.
            const uint32_t a = y * (side + 1) + x, c = a + side + 1;
            triangles.insert(triangles.end(), {a, a + 1, c + 1, a, c + 1, c});
        }
    orv::orvSceneapi_oo frontEnd(&factory);
    orvScene_api* api = frontEnd.api();
    // With no writer nothing is sent; callers look at the factory for the reason.
    if (!api) return;
    frontEnd.beginGroup("scene");
    api->beginObject("grid", true);
    frontEnd.newObjectId();
    api->beginGeometry("triangles");
    frontEnd.setFloat3s("vertices", vertices);
    frontEnd.setInts("triangles", triangles);
    frontEnd.setString("label", std::string("a \"quoted\" name"));
    frontEnd.setDouble("scale", 2.5);
    api->endGeometry();
    api->endObject();
    const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    frontEnd.transform(m);
    frontEnd.endGroup();
}
