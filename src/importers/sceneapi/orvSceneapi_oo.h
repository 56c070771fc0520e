#pragma once
// The scene front end: binds an output factory to its writer, writes the start of the
// scene, hands out object and shader-node ids and turns typed values into parameters.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvScene_api.h"

namespace orv {

class LightFactory;
class LightNode;

// Library version and build stamp carried by every scene's banner.
inline constexpr const char* kSceneApiVersion = "13.1.0.46";
inline constexpr const char* kSceneApiBuildStamp = "Fri Aug 18 14:39:53 2023";
inline constexpr uint32_t kSceneFormatVersion = 9;

class orvSceneapi_oo {
public:
    explicit orvSceneapi_oo(LightFactory* factory);
    virtual ~orvSceneapi_oo();

    virtual int attach(orvScene_api* writer);
    virtual int32_t newObjectId();
    virtual void add(LightNode& node);
    virtual void progress(const std::string& text, float fraction);
    virtual void beginGroup(const std::string& name);
    virtual void endGroup();
    virtual uint32_t beginShader(const std::string& type);
    virtual void endShader();
    // Text values go through the std::string form; this one always throws.
    [[deprecated("use the std::string form")]] virtual void setString(const std::string& name, const char* value);
    virtual void setString(const std::string& name, const std::string& value);
    virtual void setColor(const std::string& name, const float rgb[3]);
    virtual void setVector(const std::string& name, const double xyz[3]);
    virtual void setDouble(const std::string& name, double value);
    virtual void setFloat(const std::string& name, float value);
    virtual void setInt(const std::string& name, int32_t value);
    virtual void setBool(const std::string& name, bool value);
    virtual void setMatrices(const std::string& name, const std::vector<double>& matrices);
    virtual void setInts(const std::string& name, const std::vector<uint32_t>& values);
    virtual void setFloats(const std::string& name, const std::vector<float>& values);
    virtual void setDoubles(const std::string& name, const std::vector<double>& values);
    virtual void setFloat3s(const std::string& name, const std::vector<float>& xyz);
    virtual void transform(const double m[16]);
    virtual void transform(const double m[16], bool replace);
    virtual void setFlags(uint32_t flags);
    virtual orvScene_api* api();

    // Pointer-and-count forms of the list setters, so large arrays go out straight
    // from the caller's memory whatever container holds them. A list of more elements
    // than a 32-bit count holds is refused with an error statement, never cut short.
    void setInts(const std::string& name, const uint32_t* values, size_t count);
    void setFloats(const std::string& name, const float* values, size_t count);
    void setDoubles(const std::string& name, const double* values, size_t count);
    void setFloat3s(const std::string& name, const float* xyz, size_t floatCount);
    void setMatrices(const std::string& name, const double* matrices, size_t matrixCount);

    void open();
    // Writes an error statement into the scene.
    void error(std::string text);

private:
    void setArray(const std::string& name, uint32_t type, const void* data, size_t count);

    orvScene_api* writer_ = nullptr;
    LightFactory* factory_;
    uint32_t shaderIds_ = 0;
    uint32_t objectIds_ = 0;
};

}  // namespace orv
