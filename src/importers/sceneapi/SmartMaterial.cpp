/*
 * Turns a material's colors and texture paths into a chain of shader nodes for the renderer.
 * writeShader picks a diffuse or plastic base, wraps it in bump and opacity nodes where those
 * textures are set, and hands the last id to writeMaterialBlock. Each helper returns the id of its
 * outermost node, which the next step refers to. Nodes are written one after another and not
 * nested, so whatever a node links to must be finished before that node begins.
 */
#include "SmartMaterial.h"

#include <utility>

#include "orvSceneapi_oo.h"

namespace orv {

namespace {

// Texture-coordinate projection of every texture node.
constexpr int32_t kUvProjection = 4;
// writeShader never inverts the opacity texture.
constexpr int32_t kNoOpacityConversion = 5;

}  // namespace

SmartMaterial::SmartMaterial(std::string name) : Material(std::move(name)) {}

SmartMaterial::~SmartMaterial() {}

// Components are clamped on entry, so the writers below can pass the stored color on unchanged.
void SmartMaterial::setDiffuse(float r, float g, float b) {
    diffuse_[0] = clamp01(r);
    diffuse_[1] = clamp01(g);
    diffuse_[2] = clamp01(b);
}

void SmartMaterial::setSpecular(float r, float g, float b) {
    specular_[0] = clamp01(r);
    specular_[1] = clamp01(g);
    specular_[2] = clamp01(b);
    // Remembers the call and not the value, so even a black specular color selects the plastic
    // shader.
    specularSet_ = true;
}

// Unlike the colors, the height is stored as given, without clamping.
void SmartMaterial::setBumpHeight(float height) { bumpHeight_ = height; }

void SmartMaterial::setDiffuseTexture(std::string path) { diffuseTexture_ = std::move(path); }

void SmartMaterial::setSpecularTexture(std::string path) { specularTexture_ = std::move(path); }

void SmartMaterial::setBumpTexture(std::string path) { bumpTexture_ = std::move(path); }

void SmartMaterial::setOpacityTexture(std::string path) { opacityTexture_ = std::move(path); }

void SmartMaterial::writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) {
    uint32_t id;
    // Any sign of specular use selects plastic: the force flag, a specular color or a specular
    // texture. Otherwise the specular members are ignored and the diffuse shader is written.
    if (forcePlastic_ || specularSet_ || !specularTexture_.empty())
        id = writePlastic(frontEnd, diffuse_, specular_, diffuseTexture_, specularTexture_, roughness_, diffuseU_,
                          diffuseV_, specularU_, specularV_);
    else
        id = writeDiffuse(frontEnd, diffuse_, diffuseTexture_, diffuseBlend_, diffuseU_, diffuseV_);
    // Each wrapper takes the current id and returns its own, so the order fixes the nesting. With
    // both textures set, the base goes into the bump node and that into the composite, and the
    // material block refers to the composite.
    if (!bumpTexture_.empty()) id = writeBumpWrapper(frontEnd, id, bumpTexture_, bumpHeight_, bumpU_, bumpV_);
    if (!opacityTexture_.empty())
        id = writeOpacityWrapper(frontEnd, id, opacityTexture_, opacityU_, opacityV_, opacityMode_,
                                 kNoOpacityConversion);
    writeMaterialBlock(frontEnd, name, instance, id);
}

// Callers must run this before they begin their own shader, because it opens and closes a node of
// its own. The returned id is what they then link as the color input.
uint32_t SmartMaterial::writeColorTexture(orvSceneapi_oo& frontEnd, std::string texture, const float color[3],
                                          bool blend, float uScale, float vScale) {
    const uint32_t t = frontEnd.beginShader("texture2_rgb");
    frontEnd.setInt("uv_projection", kUvProjection);
    frontEnd.setString("texture", texture);
    frontEnd.setFloat("uv_scale_u", uScale);
    frontEnd.setFloat("uv_scale_v", vScale);
    frontEnd.setBool("blend_color", blend);
    frontEnd.api()->setParameter("default_color", ORV_COLOR, color);
    frontEnd.endShader();
    return t;
}

uint32_t SmartMaterial::writeDiffuse(orvSceneapi_oo& frontEnd, const float color[3], std::string texture,
                                     bool blend, float uScale, float vScale) {
    const bool textured = !texture.empty();
    // The 0 is only a placeholder; it is never linked, because linking repeats the same test.
    uint32_t t = 0;
    if (textured) t = writeColorTexture(frontEnd, texture, color, blend, uScale, vScale);
    const uint32_t d = frontEnd.beginShader("orv_diffuse");
    orvScene_api* api = frontEnd.api();
    if (textured) api->linkParameter("diffuse", static_cast<int>(t));
    // The plain color is set with or without a texture. With one, the same color is also the
    // texture node's default color.
    api->setParameter("diffuse", ORV_COLOR, color);
    frontEnd.endShader();
    return d;
}

uint32_t SmartMaterial::writePlastic(orvSceneapi_oo& frontEnd, const float diffuse[3], const float specular[3],
                                     std::string diffuseTexture, std::string specularTexture, float roughness,
                                     float diffuseU, float diffuseV, float specularU, float specularV) {
    // Both texture nodes are complete before the plastic node begins. An id left at 0 belongs to
    // an empty path, and the matching link below is skipped.
    uint32_t dt = 0, st = 0;
    if (!diffuseTexture.empty())
        dt = writeColorTexture(frontEnd, diffuseTexture, diffuse, false, diffuseU, diffuseV);
    if (!specularTexture.empty())
        st = writeColorTexture(frontEnd, specularTexture, specular, false, specularU, specularV);
    const uint32_t p = frontEnd.beginShader("orv_plastic_simple");
    orvScene_api* api = frontEnd.api();
    if (!diffuseTexture.empty()) api->linkParameter("diffuse", static_cast<int>(dt));
    if (!specularTexture.empty()) api->linkParameter("specular", static_cast<int>(st));
    // Both colors and the roughness are set in every case, also next to linked textures.
    api->setParameter("diffuse", ORV_COLOR, diffuse);
    api->setParameter("specular", ORV_COLOR, specular);
    api->setParameter("roughness", ORV_FLOAT, &roughness);
    frontEnd.endShader();
    return p;
}

// Writes two nodes: the bump texture with its height, then a bump map node that joins this texture
// with the wrapped shader. The caller has to go on with the returned id, as the inner one has no
// bump.
uint32_t SmartMaterial::writeBumpWrapper(orvSceneapi_oo& frontEnd, uint32_t inner, std::string texture,
                                         float height, float uScale, float vScale) {
    const uint32_t t = frontEnd.beginShader("texture2_rgb");
    frontEnd.setString("texture", texture);
    frontEnd.setInt("uv_projection", kUvProjection);
    frontEnd.setFloat("bump_height", height);
    frontEnd.setFloat("uv_scale_u", uScale);
    frontEnd.setFloat("uv_scale_v", vScale);
    frontEnd.setInt("bump_mode", 0);
    frontEnd.endShader();
    const uint32_t b = frontEnd.beginShader("orv_bumpmap");
    orvScene_api* api = frontEnd.api();
    // setParameter takes the address of a value, so the ids are first copied into signed locals.
    const int32_t bumpmap = static_cast<int32_t>(t), shader = static_cast<int32_t>(inner);
    api->setParameter("bumpmap", ORV_SHADER_ID, &bumpmap);
    api->setParameter("shader", ORV_SHADER_ID, &shader);
    frontEnd.endShader();
    return b;
}

// Layers an opacity node over the inner shader. The texture feeds the diffuse input of an advanced
// material that uses the map's alpha, and a composite then joins this material with the inner one.
uint32_t SmartMaterial::writeOpacityWrapper(orvSceneapi_oo& frontEnd, uint32_t inner, std::string texture,
                                            float uScale, float vScale, uint32_t opacityMode,
                                            int32_t conversionMode) {
    orvScene_api* api = frontEnd.api();
    const uint32_t t = frontEnd.beginShader("texture2_rgba");
    frontEnd.setInt("uv_projection", kUvProjection);
    frontEnd.setString("texture", texture);
    frontEnd.setFloat("uv_scale_u", uScale);
    frontEnd.setFloat("uv_scale_v", vScale);
    frontEnd.endShader();
    // Holds whichever node finally feeds the advanced material: the texture itself, or the end of
    // the conversion chain.
    uint32_t source = t;
    // Modes below 5 insert two more nodes. The first turns the texture into a float with the
    // output range reversed, so 0 to 1 becomes 1 to 0, and the second turns that float back into a
    // color with alpha. writeShader passes 5 and so links the texture directly.
    if (conversionMode < 5) {
        const uint32_t c = frontEnd.beginShader("convert_rgba_to_float");
        api->linkParameter("input", static_cast<int>(t));
        frontEnd.setInt("mode", conversionMode);
        frontEnd.setFloat("input_from", 0.0f);
        frontEnd.setFloat("input_to", 1.0f);
        frontEnd.setFloat("output_from", 1.0f);
        frontEnd.setFloat("output_to", 0.0f);
        frontEnd.endShader();
        const uint32_t e = frontEnd.beginShader("edgeshader_float_rgba");
        api->linkParameter("input", static_cast<int>(c));
        frontEnd.endShader();
        source = e;
    }
    const uint32_t a = frontEnd.beginShader("orv_advanced");
    api->linkParameter("diffuse", static_cast<int>(source));
    frontEnd.setFloat("alpha", 1.0f);
    frontEnd.setInt("opacity_mode", static_cast<int32_t>(opacityMode));
    frontEnd.setBool("use_diffuse_map_alpha", true);
    frontEnd.endShader();
    const uint32_t k = frontEnd.beginShader("orv_composite");
    api->beginArray("shaders");
    // The array lists the opacity layer first and the wrapped shader second, beneath it. Swapping
    // the two elements would change which one lies on top.
    const int32_t advanced = static_cast<int32_t>(a), beneath = static_cast<int32_t>(inner);
    api->arrayElement(ORV_INT, &advanced);
    api->arrayElement(ORV_INT, &beneath);
    api->endArray();
    frontEnd.setBool("opacity_map", true);
    frontEnd.endShader();
    return k;
}

}  // namespace orv
