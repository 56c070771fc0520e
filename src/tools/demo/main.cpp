// Writes a small sample scene through the scene library: vxpsample <file.vxp | ->
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "DefaultRTModule.h"
#include "LightFileFactory.h"
#include "orvSceneapi_oo.h"

#if VXP_HAVE_SAMPLE_OBJECTS
void writeSampleObjects(orv::orvSceneapi_oo& frontEnd);
#endif

namespace {

// A unit quad as two triangles, vertices and indices as packed arrays.
void writeQuad(orv::orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    const std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    // Both triangles share the diagonal from vertex 0 to vertex 2 and run counter-clockwise seen
    // from +Z, so they face the same way.
    const std::vector<uint32_t> triangles = {0, 1, 2, 0, 2, 3};
    api->beginObject("quad", true);
    frontEnd.newObjectId();
    frontEnd.setFlags(0);
    api->beginGeometry("triangles");
    frontEnd.setFloat3s("vertices", vertices);
    frontEnd.setInts("triangles", triangles);
    api->endGeometry();
    api->beginMaterial("quad material", true);
    // The id is kept because the material refers to the shader by it after the definition has
    // ended.
    const uint32_t shader = frontEnd.beginShader("orv_diffuse");
    const float red[3] = {0.8f, 0.1f, 0.1f};
    frontEnd.setColor("color", red);
    frontEnd.endShader();
    api->useShaderId(0, static_cast<int>(shader));
    api->endMaterial();
    api->endObject();
}

void writeSampleScene(orv::orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    api->attribute("process identifier", "vxpsample");
    orv::DefaultRTModule importSettings;
    frontEnd.add(importSettings);
    frontEnd.beginGroup("object");
    // Row by row, with the translation in the last four values: 0, 0, 2 moves the quad 2 units
    // along z.
    const double lift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 1};
    frontEnd.beginGroup("quad group");
    frontEnd.transform(lift);
    writeQuad(frontEnd);
    frontEnd.endGroup();

    // An anonymous shader captured and placed as a surface.
    api->beginMaterial("ies light", true);
    api->beginShaderDefinition(nullptr, "orv_ies_light");
    frontEnd.setString("file", std::string("light.ies"));
    api->endShader();
    // The text is read after endShader, once the definition is complete; this material passes text
    // where the quad's passes an id.
    api->useShaderText(0, api->currentBuffer());
    api->endMaterial();

    // Sixteen values make one key, here the identity, matching the single entry in times; another
    // key needs sixteen more values and one more time.
    const std::vector<double> key = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    api->beginAnimation("transform", "lift");
    frontEnd.setMatrices("keys", key);
    frontEnd.setDoubles("times", std::vector<double>{0.0});
    api->endAnimation();

#if VXP_HAVE_SAMPLE_OBJECTS
    writeSampleObjects(frontEnd);
#endif
    // Closes the outer "object" group, which also encloses the light material and the animation.
    frontEnd.endGroup();
}

}  // namespace

// Returns 2 for wrong usage, 1 when writing throws and 0 on success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vxpsample <file.vxp | ->\n");
        return 2;
    }
    try {
        // An earlier file stays until the new one is written whole.
        auto factory = std::make_unique<orv::LightFileFactory>(argv[1], true);
        {
            // The front end holds a plain pointer to the factory, so this inner scope destroys it
            // before the factory is closed.
            orv::orvSceneapi_oo frontEnd(factory.get());
            writeSampleScene(frontEnd);
        }
        // Called inside the try block, so an exception from closing is reported and gives exit
        // code 1 too.
        factory->close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vxpsample: %s\n", e.what());
        return 1;
    }
    // With "-" there is no file name to report.
    if (std::string(argv[1]) != "-") std::fprintf(stderr, "sample scene written to %s\n", argv[1]);
    return 0;
}
