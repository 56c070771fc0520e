#pragma once
// Materials: each writes a small shader graph and then a material block that names the
// outermost node as its surface shader.

#include <cstdint>
#include <string>

#include "LightNode.h"

namespace orv {

// Below 0 gives 0, above 1 gives 1; anything else (a NaN too) passes unchanged.
float clamp01(float value);

class Material : public LightNode {
public:
    explicit Material(std::string name);
    // Inline: the whole graph and a material block; once defined, a reference by name.
    void write(orvSceneapi_oo& frontEnd) override;
    void define(orvSceneapi_oo& frontEnd) override;
    bool isDefined() const override;
    ~Material() override;
    // Writes the shader graph and the material block in its inline or definition form.
    virtual void writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) = 0;

    const std::string& getName() const { return name_; }

protected:
    // The common end of every graph: the material block naming the surface node.
    static void writeMaterialBlock(orvSceneapi_oo& frontEnd, const std::string& name, bool instance,
                                   uint32_t surfaceId);

private:
    bool defined_ = false;
    std::string name_;
};

// A plain diffuse colour.
class Diffuse : public Material {
public:
    explicit Diffuse(std::string name);
    ~Diffuse() override;
    void setColor(float r, float g, float b);
    void writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) override;

private:
    float color_[3] = {0.75f, 0.5f, 0.5f};
    bool useVertexColor_ = false;
};

// A diffuse shader fed by a colour randomiser, for hair and curves.
class CurveMaterial : public Material {
public:
    explicit CurveMaterial(std::string name);
    ~CurveMaterial() override;
    void setHue(float hue);
    void setValue(float value);
    void setUseVertexColor(bool use);
    void writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) override;

private:
    float color_[3] = {0.75f, 0.5f, 0.5f};
    bool useVertexColor_ = false;
    float value_ = 0.1f;
    float hue_ = 0.1f;
};

// An emissive mesh-light material.
class AreaLightMaterial : public Material {
public:
    explicit AreaLightMaterial(std::string name);
    ~AreaLightMaterial() override;
    // Stored as given: emitted colours may exceed 1.
    void setColor(float r, float g, float b);
    // The power is then given in lumen.
    void setPower(float power);
    void writeShader(orvSceneapi_oo& frontEnd, const std::string& name, bool instance) override;

private:
    float color_[3] = {1.0f, 1.0f, 1.0f};
    float power_ = 100.0f;
    bool lumen_ = false;
};

}  // namespace orv
