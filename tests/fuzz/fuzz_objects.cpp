// The scene objects on any data: meshes with bad indices, curves, deformable meshes
// and their mesh library files, written through the front end.
#include <BezierCurves.h>
#include <DeformableTriangleAnimation.h>
#include <LightFactory.h>
#include <LightGeometry.h>
#include <orvScene_api_file.h>
#include <orvSceneapi_oo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzInput.h"

namespace {

// Lets the front end run its whole writing path while the output is discarded. open() hands out
// the same writer every time, and close() leaves it usable for the next object.
class NullFactory : public orv::LightFactory {
public:
    NullFactory() : file_(std::fopen("/dev/null", "wb")), writer_(file_, true) {
        if (!file_) std::abort();
    }
    ~NullFactory() override { std::fclose(file_); }
    orvScene_api* open() override { return &writer_; }
    void writeHeader(orv::orvSceneapi_oo&) override {}
    void close() override {}

private:
    // Declared before writer_ because members are initialised in this order and the writer is
    // built from the file.
    FILE* file_;
    orvScene_api_file writer_;
};

// The folder is made once per process, on first use, and shared by all runs; mkdtemp replaces the
// X characters in place.
const std::string& meshFolder() {
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-objects-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return path;
}

// Small counts keep a run quick; indices may point anywhere.
std::shared_ptr<orv::TriangleObject> mesh(fuzzing::Input& in, const std::string& name) {
    // There are at most 11 vertices, but triangle indices reach 15 and the last one is any 32-bit
    // value, so many meshes point outside their own data.
    auto m = std::make_shared<orv::TriangleObject>(name);
    for (int i = in.byte() % 12; i > 0; --i) m->addVertex(in.f32(), in.f32(), in.f32());
    for (int i = in.byte() % 12; i > 0; --i) m->addTriangle(in.byte() % 16u, in.byte() % 16u, in.u32());
    // Four bits choose the optional arrays independently, so normals may come without indices and
    // indices without normals. A value of 5, for example, adds normals and UVs but neither index
    // list.
    const uint8_t extras = in.byte();
    if (extras & 1)
        for (int i = in.byte() % 12; i > 0; --i) m->addNormal(in.f32(), in.f32(), in.f32());
    if (extras & 2)
        for (int i = in.byte() % 12; i > 0; --i) m->normalIndices().push_back(in.byte() % 16u);
    if (extras & 4)
        for (int i = in.byte() % 12; i > 0; --i) m->addUV(in.f32(), in.f32());
    if (extras & 8)
        for (int i = in.byte() % 12; i > 0; --i) m->uvIndices().push_back(in.byte() % 16u);
    return m;
}

// Names that become file names stay plain, so every file stays in the fuzzer's folder.
std::string plain(std::string s) {
    // Every byte maps to a letter from a to z, so separators and dots cannot survive: "../x"
    // becomes "uuvq". An empty name stays empty.
    for (char& c : s) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input in(data, size);
    NullFactory factory;
    orv::orvSceneapi_oo frontEnd(&factory);
    // Ends for any input, because text() takes at least its length byte each time. Once the bytes
    // run out, every read gives zero, so the counted loops of the last object simply stop.
    while (!in.empty()) {
        const std::string name = in.text(16);
        switch (in.byte() % 3) {
            case 0: mesh(in, name)->write(frontEnd); break;
            case 1: {
                orv::BezierCurves curves(name);
                for (int i = in.byte() % 16; i > 0; --i) curves.addPoint(in.f32(), in.f32(), in.f32());
                // A curve may start at point 19 although at most 15 points exist; radii and
                // colours are also counted separately, so the array sizes rarely agree.
                for (int i = in.byte() % 6; i > 0; --i) curves.addCurve(in.byte() % 20u);
                for (int i = in.byte() % 16; i > 0; --i) curves.addRadius(in.f32());
                for (int i = in.byte() % 16; i > 0; --i) curves.addColor(in.f32(), in.f32(), in.f32());
                curves.setRadius(in.f32());
                curves.setOrder(static_cast<int32_t>(in.u32()));
                curves.write(frontEnd);
                break;
            }
            case 2: {
                // Both names pass through plain() because they take part in file names, unlike the
                // names of the other objects.
                orv::DeformableTriangleAnimation anim(plain(name), in.f32(), in.f32(), meshFolder(), plain(in.text(8)));
                for (int i = in.byte() % 4; i > 0; --i) {
                    anim.addFrame(DeformableFrame{mesh(in, name), in.u32()});
                    anim.addTimestamp(in.f32());
                }
                // One bit decides whether the mesh file is written, so the animation is also
                // written to the scene without that call.
                if (in.byte() & 1) anim.writeMeshFile();
                anim.write(frontEnd);
                break;
            }
        }
    }
    // The folder outlives the run, so its contents are removed to keep one input's files from
    // affecting the next or filling the disk. Errors are ignored.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(meshFolder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    return 0;
}
