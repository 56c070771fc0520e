/*
 * Turns materials into shader nodes followed by a material block that points at the last node. The
 * base class decides between the inline form, the definition and a reference by name, while the
 * subclasses supply the graph through writeShader. Nodes are written innermost first, because a
 * link needs the id that beginShader returned for the node it refers to.
 */
#include "Material.h"

#include <utility>

#include "orvSceneapi_oo.h"

namespace orv {

float clamp01(float value) {
    if (value < 0.0f) return 0.0f;
    if (value > 1.0f) return 1.0f;
    return value;
}

Material::Material(std::string name) : name_(std::move(name)) {}

Material::~Material() {}

void Material::write(orvSceneapi_oo& frontEnd) {
    // The reference finds the definition by name alone, so two materials defined under the same
    // name could not be told apart here.
    if (defined_)
        frontEnd.api()->useMaterial(name_.c_str());
    else
        writeShader(frontEnd, name_, true);
}

void Material::define(orvSceneapi_oo& frontEnd) {
    writeShader(frontEnd, name_, false);
    // Set only after the graph is written, so an exception on the way leaves the material
    // undefined and later writes still send it inline.
    defined_ = true;
}

bool Material::isDefined() const { return defined_; }

void Material::writeMaterialBlock(orvSceneapi_oo& frontEnd, const std::string& name, bool instance,
                                  uint32_t surfaceId) {
    orvScene_api* api = frontEnd.api();
    api->beginMaterial(name.c_str(), instance);
    // The surface node must already have been written, as its id comes from that beginShader call.
    api->useShaderId(0, static_cast<int>(surfaceId));
    frontEnd.setFlags(4096);
    api->endMaterial();
}

Diffuse::Diffuse(std::string name) : Material(std::move(name)) {}

Diffuse::~Diffuse() {}

void Diffuse::setColor(float r, float g, float b) {
    // Each channel is limited on its own, so (1.5, -0.2, 0.5) is stored as (1, 0, 0.5).
    color_[0] = clamp01(r);
    color_[1] = clamp01(g);
    color_[2] = clamp01(b);
}

void Diffuse::writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) {
    uint32_t vertexColor = 0;
    if (useVertexColor_) {
        // This node is finished before the diffuse one begins; its id is kept for the link below
        // and read only under the same flag.
        vertexColor = frontEnd.beginShader("vertex_color");
        const float grey[3] = {0.8f, 0.8f, 0.8f};
        frontEnd.setColor("default_color", grey);
        frontEnd.endShader();
    }
    const uint32_t diffuse = frontEnd.beginShader("orv_diffuse");
    frontEnd.setColor("diffuse", color_);
    if (useVertexColor_) frontEnd.api()->linkParameter("diffuse", static_cast<int>(vertexColor));
    frontEnd.endShader();
    writeMaterialBlock(frontEnd, name, instance, diffuse);
}

CurveMaterial::CurveMaterial(std::string name) : Material(std::move(name)) {}

CurveMaterial::~CurveMaterial() {}

void CurveMaterial::setHue(float hue) { hue_ = hue; }

void CurveMaterial::setValue(float value) { value_ = value; }

void CurveMaterial::setUseVertexColor(bool use) { useVertexColor_ = use; }

void CurveMaterial::writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) {
    orvScene_api* api = frontEnd.api();
    const uint32_t vertexColor = frontEnd.beginShader("vertex_color");
    frontEnd.endShader();
    // The randomiser takes its base colour from the vertex colour node or from the fixed color_,
    // depending on the flag, and varies it by hue_ and value_.
    const uint32_t randomize = frontEnd.beginShader("orv_curve_randomize");
    if (useVertexColor_)
        api->linkParameter("map", static_cast<int>(vertexColor));
    else
        api->setParameter("map", ORV_COLOR, color_);
    frontEnd.setFloat("hue", hue_);
    frontEnd.setFloat("value", value_);
    frontEnd.endShader();
    const uint32_t diffuse = frontEnd.beginShader("orv_diffuse");
    // The diffuse colour is the randomiser's output, so the chain runs from map through randomize
    // to diffuse, and only the diffuse id goes to the material block.
    api->linkParameter("diffuse", static_cast<int>(randomize));
    frontEnd.endShader();
    writeMaterialBlock(frontEnd, name, instance, diffuse);
}

AreaLightMaterial::AreaLightMaterial(std::string name) : Material(std::move(name)) {}

AreaLightMaterial::~AreaLightMaterial() {}

void AreaLightMaterial::setColor(float r, float g, float b) {
    color_[0] = r;
    color_[1] = g;
    color_[2] = b;
}

void AreaLightMaterial::setPower(float power) {
    power_ = power;
    // Nothing switches this back. Even setPower(100), which equals the default, changes what is
    // written, because lumen becomes true.
    lumen_ = true;
}

void AreaLightMaterial::writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) {
    const uint32_t light = frontEnd.beginShader("orv_mesh_light");
    frontEnd.setColor("color", color_);
    frontEnd.setBool("lumen", lumen_);
    frontEnd.setFloat("power", power_);
    frontEnd.endShader();
    // The light node serves directly as the surface, with no diffuse node in between.
    writeMaterialBlock(frontEnd, name, instance, light);
}

}  // namespace orv
