// The scene objects on any data: meshes with bad indices, curves, deformable meshes
// and their mesh library files, written through the front end; every mesh library
// file written is read back.
#include <BezierCurves.h>
#include <DeformableTriangleAnimation.h>
#include <OrvTMeshFile.h>
#include <LightFactory.h>
#include <LightGeometry.h>
#include <orvScene_api_file.h>
#include <orvSceneapi_oo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/TempFolder.h"
#include "FuzzInput.h"

namespace {

// Turns the input into a run of scene objects (triangle meshes, curves or deformable meshes) and
// writes each through one front end whose output goes to the null device. The objects of one input
// share the factory and the front end, so whatever state one write leaves behind meets the next. A
// deformable mesh may also write its mesh library file, which is then parsed again from its bytes
// alone. A disagreement there aborts the process, which is how the fuzzer learns of it. Runs share
// one folder for these files, and it is emptied after each.
class NullFactory : public orv::LightFactory {
public:
    NullFactory() : file_(std::fopen("/dev/null", "wb")), writer_(file_, true) {
        if (!file_) std::abort();
    }
    ~NullFactory() override { std::fclose(file_); }
    // Hands out the same writer on every call; the factory keeps ownership.
    orvScene_api* open() override { return &writer_; }
    void writeHeader(orv::orvSceneapi_oo&) override {}
    void close() override {}

private:
    // Declared before writer_ because members are initialised in this order and writer_ takes the
    // open stream.
    FILE* file_;
    orvScene_api_file writer_;
};

const testsupport::TempFolder& meshFolder() {
    static const testsupport::TempFolder folder("fuzz-objects");
    return folder;
}

// Copied rather than cast because the offset need not be aligned; the caller makes sure that four
// bytes remain at it.
uint32_t word(const std::string& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void layoutFault(const std::string& path, const char* what) {
    std::fprintf(stderr, "mesh library file %s: %s\n", path.c_str(), what);
    std::abort();
}

// Reads a mesh library file back as the renderer would: the header, then blocks in
// their order whose sizes agree with each other and with the content size, frame
// table entries inside the arrays, up to the file's end.
void checkMeshFile(const std::string& path) {
    // A file that can't be opened leaves this empty and is reported as a bad header.
    std::string bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
    }
    // The length test comes first, so the word reads in the header stay inside the buffer.
    if (bytes.size() < 64 || bytes.compare(0, 4, "orvT") != 0 || word(bytes, 4) != 3) layoutFault(path, "bad header");
    const bool table = word(bytes, 8) == 1;
    // With a frame table the word at 12 is 64, the offset just past the header; without one it is
    // 0.
    if (word(bytes, 8) > 1 || word(bytes, 12) != (table ? 64u : 0u)) layoutFault(path, "bad frame table words");
    // Searches from byte 48: a hit below 64 is a non-zero padding byte, while no hit gives npos,
    // which is larger and passes.
    if (bytes.find_first_not_of('\0', 48) < 64) layoutFault(path, "header padding is not zero");
    std::map<uint32_t, uint32_t> sizes;
    std::vector<uint32_t> order;
    size_t at = 64;
    while (at < bytes.size()) {
        if (bytes.size() - at < 8) layoutFault(path, "block head cut short");
        const uint32_t tag = word(bytes, at), size = word(bytes, at + 4);
        // The size is compared with what remains instead of being added to the offset; the check
        // above keeps this subtraction from wrapping.
        if (tag < 1 || tag > 9 || size == 0 || size > bytes.size() - at - 8) layoutFault(path, "bad block head");
        // Tags must rise, except that a leading 9 may be followed by a lower one, as in 9, 1, 2.
        if (!order.empty() && tag <= order.back() && !(order.back() == 9 && order.size() == 1))
            layoutFault(path, "blocks out of order");
        order.push_back(tag);
        sizes[tag] = size;
        at += 8 + size;
    }
    if (table != (!order.empty() && order.front() == 9)) layoutFault(path, "frame table block and header disagree");
    const bool flat = sizes.count(8) != 0;
    // Beside block 8 only block 1 and the frame table may stand; without block 8, blocks 1 and 2
    // are both required.
    if (!sizes.count(1) || (flat ? sizes.size() != 2u + table : !sizes.count(2))) layoutFault(path, "missing blocks");
    // Bytes per entry, indexed by tag; slot 0 is unused. A block 5 of 20 bytes fails, since 20 % 8
    // is 4.
    const uint32_t unit[10] = {0, 12, 12, 12, 12, 8, 12, 12, 32, 40};
    for (const auto& [tag, size] : sizes)
        if (size % unit[tag]) layoutFault(path, "a block's size is no whole number of entries");
    // Entries of blocks 1, 4 and 6 are all 12 bytes, so equal byte sizes mean equal triangle
    // counts.
    for (uint32_t perTriangle : {4u, 6u})
        if (sizes.count(perTriangle) && sizes[perTriangle] != sizes[1]) layoutFault(path, "corner lists differ in length");
    if (sizes.count(7) && sizes[7] != sizes[2]) layoutFault(path, "per-vertex triples and positions differ in count");
    if (flat) return;
    // Counts the header and the payloads but not the 8-byte block heads: payloads of 12 and 36
    // give 112 in a file of 128 bytes.
    uint64_t content = 64;
    for (const auto& [tag, size] : sizes) content += size;
    uint64_t stored;
    std::memcpy(&stored, bytes.data() + 40, 8);
    if (stored != content) layoutFault(path, "content size disagrees with the blocks");
    // Each block's payload, by tag.
    std::map<uint32_t, size_t> payload;
    // Needs no bounds checks, because the first walk has already proved every block head and size.
    for (size_t p = 64; p < bytes.size(); p += 8 + word(bytes, p + 4)) payload[word(bytes, p)] = p + 8;
    const uint32_t vertices = sizes[2] / 12, normals = sizes.count(3) ? sizes[3] / 12 : 0,
                   uvs = sizes.count(5) ? sizes[5] / 8 : 0, triangles = sizes[1] / 12;
    // Corner indices are the caller's, written as given, as in the text format.
    if (!table) return;
    for (uint32_t f = 0; f < sizes[9] / 40; ++f) {
        OrvTFrameRecord r;
        std::memcpy(&r, bytes.data() + payload[9] + 40 * f, sizeof r);
        // Sums are taken in 64 bits: a first index of 0xFFFFFFFF plus a count of 2 would wrap to 1
        // in 32 bits and pass.
        if (uint64_t{r.firstTriangle} + r.triangleCount > triangles || uint64_t{r.firstVertex} + r.vertexCount > vertices ||
            uint64_t{r.firstNormal} + r.normalCount > normals || uint64_t{r.firstUV} + r.uvCount > uvs)
            layoutFault(path, "a frame beyond its arrays");
    }
}

// Small counts keep a run quick; indices may point anywhere.
std::shared_ptr<orv::TriangleObject> mesh(fuzzing::Input& in, const std::string& name) {
    auto m = std::make_shared<orv::TriangleObject>(name);
    for (int i = in.byte() % 12; i > 0; --i) m->addVertex(in.f32(), in.f32(), in.f32());
    // Indices run to 15 while there are at most 11 vertices, so some point past the end.
    for (int i = in.byte() % 12; i > 0; --i) m->addTriangle(in.byte() % 16u, in.byte() % 16u, in.u32());
    const uint8_t extras = in.byte();
    // Each bit adds one optional list on its own, so index lists also occur without the normals or
    // UVs they refer to.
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
    // The unsigned cast keeps the remainder from going negative: byte 233 gives 25, hence 'z'.
    // Dots and separators become letters too.
    for (char& c : s) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input in(data, size);
    NullFactory factory;
    orv::orvSceneapi_oo frontEnd(&factory);
    while (!in.empty()) {
        const std::string name = in.text(16);
        switch (in.byte() % 3) {
            case 0: mesh(in, name)->write(frontEnd); break;
            case 1: {
                orv::BezierCurves curves(name);
                for (int i = in.byte() % 16; i > 0; --i) curves.addPoint(in.f32(), in.f32(), in.f32());
                for (int i = in.byte() % 6; i > 0; --i) curves.addCurve(in.byte() % 20u);
                for (int i = in.byte() % 16; i > 0; --i) curves.addRadius(in.f32());
                for (int i = in.byte() % 16; i > 0; --i) curves.addColor(in.f32(), in.f32(), in.f32());
                curves.setRadius(in.f32());
                // Takes all 32 bits, so negative and huge orders occur as well.
                curves.setOrder(static_cast<int32_t>(in.u32()));
                curves.write(frontEnd);
                break;
            }
            case 2: {
                orv::DeformableTriangleAnimation anim(plain(name), in.f32(), in.f32(), meshFolder().path().string(),
                                                 plain(in.text(8)));
                for (int i = in.byte() % 4; i > 0; --i) {
                    anim.addFrame(DeformableFrame{mesh(in, name), in.u32()});
                    anim.addTimestamp(in.f32());
                }
                // Decided by the input, so that write() is met both with and without a preceding
                // writeMeshFile().
                if (in.byte() & 1) {
                    anim.writeMeshFile();
                    if (anim.libraryMode()) checkMeshFile(anim.libraryPath());
                }
                anim.write(frontEnd);
                break;
            }
        }
    }
    meshFolder().clear();
    return 0;
}
