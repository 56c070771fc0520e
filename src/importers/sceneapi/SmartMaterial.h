#pragma once
// The material of every host mesh material: a diffuse or plastic base fed by colour
// textures, optionally wrapped by a bump map and an opacity composite.

#include <cstdint>
#include <string>

#include "Material.h"

namespace orv {

class SmartMaterial : public Material {
public:
    explicit SmartMaterial(std::string name);
    ~SmartMaterial() override;

    void setDiffuse(float r, float g, float b);
    // Any specular colour, black too, selects the plastic base.
    void setSpecular(float r, float g, float b);
    void setBumpHeight(float height);
    // An empty path removes the texture.
    void setDiffuseTexture(std::string path);
    void setSpecularTexture(std::string path);
    void setBumpTexture(std::string path);
    void setOpacityTexture(std::string path);

    void writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) override;

protected:
    // Each builder writes one group of nodes and returns the id the next group links to.
    uint32_t writeColorTexture(orvSceneapi_oo& frontEnd, std::string texture, const float color[3], bool blend,
                               float uScale, float vScale);
    uint32_t writeDiffuse(orvSceneapi_oo& frontEnd, const float color[3], std::string texture, bool blend,
                          float uScale, float vScale);
    uint32_t writePlastic(orvSceneapi_oo& frontEnd, const float diffuse[3], const float specular[3],
                          std::string diffuseTexture, std::string specularTexture, float roughness, float diffuseU,
                          float diffuseV, float specularU, float specularV);
    uint32_t writeBumpWrapper(orvSceneapi_oo& frontEnd, uint32_t inner, std::string texture, float height,
                              float uScale, float vScale);
    // A conversion mode below 5 inverts the texture's value through two extra nodes.
    uint32_t writeOpacityWrapper(orvSceneapi_oo& frontEnd, uint32_t inner, std::string texture, float uScale,
                                 float vScale, uint32_t opacityMode, int32_t conversionMode);

private:
    float diffuse_[3] = {0.75f, 0.5f, 0.5f};
    float specular_[3] = {0.0f, 0.0f, 0.0f};
    bool specularSet_ = false;
    bool forcePlastic_ = false;
    bool diffuseBlend_ = false;
    std::string diffuseTexture_;
    std::string specularTexture_;
    std::string bumpTexture_;
    std::string opacityTexture_;
    float diffuseU_ = 1.0f, diffuseV_ = 1.0f;
    float specularU_ = 1.0f, specularV_ = 1.0f;
    float bumpU_ = 1.0f, bumpV_ = 1.0f;
    float opacityU_ = 1.0f, opacityV_ = 1.0f;
    float bumpHeight_ = 0.1f;
    float roughness_ = 0.0f;
    uint32_t opacityMode_ = 2;
};

}  // namespace orv
