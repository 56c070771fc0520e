// One scene object of each kind, for the sample scene.
#include <memory>
#include <string>

#include "BezierCurves.h"
#include "DeformableTriangleAnimation.h"
#include "FBXAnimation.h"
#include "LightCamera.h"
#include "LightGeometry.h"
#include "Material.h"
#include "SmartMaterial.h"
#include "orvSceneapi_oo.h"

// Writes the whole sample in one pass. The cameras go out before the group opens and the four
// objects go inside it, so a new object belongs between beginGroup and endGroup.
void writeSampleObjects(orv::orvSceneapi_oo& frontEnd);

namespace {

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void writeCameras(orv::orvSceneapi_oo& frontEnd) {
    orv::LightCamera camera("front");
    // Elements 12 to 14 carry the offset, so this is the identity moved to (0, 1, 5). The
    // animation keys below use the same slots.
    const double back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 5, 1};
    camera.setTransform(back);
    camera.setFov(45.0f);
    camera.setClipping(0.1f, 100.0f);
    frontEnd.add(camera);

    orv::LightViewset orbit("orbit", "sky.hdr", 40);
    auto animation = std::make_shared<orv::FBXAnimation>("3ds_animation", 0.0f, 0.066f, true);
    for (uint32_t frame = 0; frame < 3; ++frame) {
        // Each key starts again from the identity and then gets its own offset: frame 2 is stored
        // at time 66 with the offset (2, 0, 5).
        double key[16];
        std::copy(kIdentity, kIdentity + 16, key);
        key[12] = frame;
        key[14] = 5;
        animation->addKey(frame * 33, key);
    }
    orbit.setAnimation(animation);
    frontEnd.add(orbit);
}

// A textured, bumped quad with per-vertex normals and texture coordinates.
void writeMesh(orv::orvSceneapi_oo& frontEnd) {
    orv::TriangleObject quad("textured quad");
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        // Position, normal and texture coordinate are added together for each corner, so the three
        // lists stay in step by vertex index.
        quad.addVertex(c[0], c[1], 0);
        quad.addNormal(0, 0, 1);
        quad.addUV(c[0], c[1]);
    }
    // The two triangles share the diagonal from corner 0 to corner 2. Both run counterclockwise
    // seen from +z, which agrees with the normal (0, 0, 1) of the corners.
    quad.addTriangle(0, 1, 2);
    quad.addTriangle(0, 2, 3);
    auto material = std::make_shared<orv::SmartMaterial>("brick");
    material->setSpecular(0.2f, 0.2f, 0.2f);
    material->setDiffuseTexture("brick.png");
    material->setBumpTexture("brick_bump.png");
    material->setOpacityTexture("brick_alpha.png");
    quad.setMaterial(material);
    frontEnd.add(quad);
}

void writeAreaLight(orv::orvSceneapi_oo& frontEnd) {
    orv::TriangleObject panel("area light");
    panel.addVertex(-1, 3, -1);
    panel.addVertex(1, 3, -1);
    panel.addVertex(1, 3, 1);
    panel.addVertex(-1, 3, 1);
    // Both halves wind the same way and so face the same side: for the first, (2, 0, 2) x (2, 0,
    // 0) gives (0, 4, 0).
    panel.addTriangle(0, 2, 1);
    panel.addTriangle(0, 3, 2);
    auto material = std::make_shared<orv::AreaLightMaterial>("panel light");
    material->setPower(1200.0f);
    panel.setMaterial(material);
    frontEnd.add(panel);
}

void writeCurves(orv::orvSceneapi_oo& frontEnd) {
    orv::BezierCurves strands("strands");
    auto material = std::make_shared<orv::CurveMaterial>("curve");
    material->setUseVertexColor(true);
    strands.setMaterial(material);
    for (int strand = 0; strand < 2; ++strand) {
        // The point count passed to addCurve has to match the points, radii and colours added per
        // strand. The radii taper from 0.02 at y = 0 to 0.008 at y = 0.9.
        for (int i = 0; i < 4; ++i) strands.addPoint(static_cast<float>(strand), 0.3f * i, 0);
        strands.addCurve(4);
        for (int i = 0; i < 4; ++i) strands.addRadius(0.02f - 0.004f * i);
        for (int i = 0; i < 4; ++i) strands.addColor(0.4f, 0.25f, 0.1f);
    }
    strands.setRadius(0.01f);
    // Order 4 is a cubic, which takes four control points, so each strand is exactly one segment.
    strands.setOrder(4);
    frontEnd.add(strands);
}

// A triangle that bends over three frames, written inline: the sample writes no
// mesh library file.
void writeDeformable(orv::orvSceneapi_oo& frontEnd) {
    orv::DeformableTriangleAnimation bend("bend", 0.0f, 0.066f, "Animations", "sample");
    for (uint32_t frame = 0; frame < 3; ++frame) {
        // A separate mesh per frame keeps the three shapes apart. The triangle index stays the
        // same and just the third vertex moves, with z at 0, 0.25 and 0.5.
        auto mesh = std::make_shared<orv::TriangleObject>("temp");
        mesh->addVertex(0, 0, 0);
        mesh->addVertex(1, 0, 0);
        mesh->addVertex(0, 1, 0.25f * frame);
        mesh->addTriangle(0, 1, 2);
        bend.addFrame({mesh, frame});
        bend.addTimestamp(33.0f * frame);
    }
    bend.setMaterial(std::make_shared<orv::Diffuse>("bend material"));
    frontEnd.add(bend);
}

}  // namespace

void writeSampleObjects(orv::orvSceneapi_oo& frontEnd) {
    writeCameras(frontEnd);
    frontEnd.beginGroup("objects");
    writeMesh(frontEnd);
    writeAreaLight(frontEnd);
    writeCurves(frontEnd);
    writeDeformable(frontEnd);
    frontEnd.endGroup();
}
