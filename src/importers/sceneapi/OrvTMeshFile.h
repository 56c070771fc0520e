#pragma once
// The mesh library file (.orvT): a 64-byte header with a bounding box, then tagged
// blocks (frame table, shared triangle list, positions and normals of every frame,
// texture coordinates). Messages go to standard error; nothing here ends the process.

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Extension of every mesh library file.
inline const std::string meshFileExtension = ".orvT";

// One frame table entry, 40 bytes, laid out in memory as in the file.
struct OrvTFrameRecord {
    uint32_t frame;
    float timeSeconds;
    uint32_t firstTriangle;
    uint32_t triangleCount;
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t firstNormal;
    uint32_t normalCount;
    uint32_t firstUV;
    uint32_t uvCount;
};
static_assert(sizeof(OrvTFrameRecord) == 40, "frame table entries are 40 bytes in the file");

// A run of floats: in memory, or put aside in a spool file at an offset, so that frames
// need not all stay in memory until the file is written.
struct FloatPiece {
    template <typename Range>
        requires std::convertible_to<const Range&, std::span<const float>>
    FloatPiece(const Range& data) : memory(data) {}
    FloatPiece(const float* data, size_t count) : memory(data, count) {}
    FloatPiece(FILE* file, uint64_t offset, size_t count) : spool(file), spoolOffset(offset), spoolCount(count) {}

    size_t size() const { return spool ? spoolCount : memory.size(); }
    size_t size_bytes() const { return size() * sizeof(float); }
    // Hands the floats over in order, in runs of whole multiples of unit floats (but the
    // last); false when the spool cannot be read back.
    bool read(size_t unit, const std::function<bool(const float*, size_t)>& take) const;

    std::span<const float> memory;
    FILE* spool = nullptr;
    uint64_t spoolOffset = 0;
    size_t spoolCount = 0;
};

// Float data that may lie in several pieces (one per frame), so frames go out from
// their own lists without being gathered first.
using FloatPieces = std::vector<FloatPiece>;

// The mesh that writeOrvTMesh writes. Counts are entries (V positions take 3V floats);
// an empty array is absent. Arrays are borrowed unless the record made them itself
// (flatten), and every array must hold at least what its count says.
struct OrvTMeshRecord {
    OrvTMeshRecord() = default;
    OrvTMeshRecord(const OrvTMeshRecord&) = delete;
    OrvTMeshRecord& operator=(const OrvTMeshRecord&) = delete;

    uint32_t triangleCount = 0;
    uint32_t vertexCount = 0;
    uint32_t normalCount = 0;
    uint32_t uvCount = 0;
    std::span<const uint32_t> triangleIndices;
    std::span<const uint32_t> normalIndices;
    std::span<const uint32_t> uvIndices;
    FloatPieces positions;
    FloatPieces normals;
    std::span<const float> uvs;
    std::span<const float> vertexValues;
    std::span<const float> flatCorners;  // 8 floats per entry: position, normal, u, v
    std::span<const OrvTFrameRecord> frameTable;
    uint32_t frameCount = 0;

    // The flat layout: one entry per vertex, or per triangle corner when the mesh has
    // corner index lists (then the triangle list becomes 0 .. 3T-1).
    std::span<const float> flatten();

private:
    std::vector<float> ownedFlat_;
    std::vector<uint32_t> ownedTriangles_;
};

// Writes the header and the blocks; options bit 0 asks for the flat layout. True when
// the whole file content was written. path is for messages only.
bool writeOrvTMesh(OrvTMeshRecord& record, FILE* file, const char* path, uint32_t options);

// One block: tag, payload size, payload. A payload of 0 bytes counts as a failure.
bool writeOrvTTag(const void* data, uint32_t tag, uint32_t size, FILE* file);
