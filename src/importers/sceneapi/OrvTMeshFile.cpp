/*
 * Writes one triangle mesh as a binary file of a 64-byte header followed by tagged blocks.
 * writeOrvTMesh checks the record's counts against its arrays, measures the bounding box, writes
 * the header and then emits either the separate indexed arrays or one list of 8-float entries that
 * flatten builds. Float data lying in pieces reaches each of these steps through FloatPiece::read,
 * which hides whether a piece is in memory or in a spool file. Since flatten rewrites the record's
 * counts and lists, whatever is written after it must take them from the record again. Writing is
 * sequential, so a failure after the header leaves a partial file behind.
 */
#include "OrvTMeshFile.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

enum : uint32_t {
    kTagTriangles = 1,
    kTagPositions = 2,
    kTagNormals = 3,
    kTagNormalIndices = 4,
    kTagUVs = 5,
    kTagUVIndices = 6,
    kTagVertexValues = 7,
    kTagFlat = 8,
    kTagFrameTable = 9,
};

// The fields fill bytes 0 to 47: magic, three words, the box and the content size. The rest stays
// zero up to this size.
constexpr size_t kHeaderSize = 64;
constexpr uint32_t kFormatVersion = 3;

size_t totalFloats(const FloatPieces& pieces) {
    size_t n = 0;
    for (const auto& piece : pieces) n += piece.size();
    return n;
}

// The pieces copied into one list, for random access; spooled pieces that cannot be read
// back leave zeros.
void gather(const FloatPieces& pieces, std::vector<float>& out) {
    // Clearing first makes the result depend on the pieces alone, whatever the caller's vector
    // held.
    out.clear();
    out.reserve(totalFloats(pieces));
    for (const auto& piece : pieces) {
        // Runs appended before a failure are kept, and the resize pads the piece to its full
        // length, so later pieces keep their positions. A piece of 100000 floats that fails in its
        // second run keeps 65536 floats and gets 34464 zeros.
        const size_t before = out.size();
        if (!piece.read(1, [&out](const float* p, size_t n) {
                out.insert(out.end(), p, p + n);
                return true;
            }))
            out.resize(before + piece.size(), 0.0f);
    }
}

// The brackets around the tag tell the failing step apart in the messages: [ ] for the tag itself,
// ( ) for the size, { } for the payload.
bool writeHead(uint32_t tag, uint32_t size, FILE* file) {
    if (std::fwrite(&tag, 4, 1, file) != 1) {
        std::fprintf(stderr, "Failed writing tag data [%d]\n", static_cast<int>(tag));
        return false;
    }
    if (std::fwrite(&size, 4, 1, file) != 1) {
        std::fprintf(stderr, "Failed writing tag data (%d)\n", static_cast<int>(tag));
        return false;
    }
    return true;
}

// Returns false in every case, so that callers can report and fail in one statement.
bool payloadFailed(uint32_t tag) {
    std::fprintf(stderr, "Failed writing tag data {%d}\n", static_cast<int>(tag));
    return false;
}

// A block whose payload lies in pieces, written piece by piece.
bool writeOrvTTagPieces(const FloatPieces& pieces, uint32_t tag, uint32_t size, FILE* file) {
    if (!writeHead(tag, size, file)) return false;
    // The head is already in the file at this point, so an empty block fails with its 8 bytes
    // written.
    if (size == 0) return payloadFailed(tag);
    // Counts down the bytes still owed to the block. Pieces may hold more than size, and the
    // excess is read but not written: with size 24 and two pieces of 4 floats, 16 bytes come from
    // the first and 8 from the second. Pieces that run out early leave a rest, which makes the
    // block fail.
    size_t left = size;
    for (const auto& piece : pieces) {
        const bool whole = piece.read(1, [&](const float* p, size_t n) {
            const size_t bytes = std::min(left, n * sizeof(float));
            if (bytes > 0 && std::fwrite(p, 1, bytes, file) != bytes) return false;
            left -= bytes;
            return true;
        });
        if (!whole) return payloadFailed(tag);
    }
    return left == 0 ? true : payloadFailed(tag);
}

// The record's counts against its arrays, so no block reads past the end of one.
bool arraysHoldTheirCounts(const OrvTMeshRecord& r) {
    // The products are formed in 64 bits, because three times a large 32-bit count would wrap and
    // let a short array pass.
    const uint64_t t3 = 3ull * r.triangleCount;
    // An empty array means an absent one and passes whatever its count says.
    auto covers = [](size_t have, uint64_t need) { return have == 0 || have >= need; };
    // The triangle list alone gets no such exemption and must always hold 3 indices per triangle.
    return r.triangleIndices.size() >= t3 && covers(r.normalIndices.size(), t3) && covers(r.uvIndices.size(), t3) &&
           covers(totalFloats(r.positions), 3ull * r.vertexCount) &&
           covers(totalFloats(r.normals), 3ull * r.normalCount) && covers(r.uvs.size(), 2ull * r.uvCount) &&
           covers(r.vertexValues.size(), 3ull * r.vertexCount) && covers(r.flatCorners.size(), 8ull * r.vertexCount) &&
           r.frameTable.size() >= (r.frameTable.empty() ? 0 : r.frameCount);
}

}  // namespace

// A memory piece is handed over in a single call, and an empty one without any call. A false from
// take stops the reading and becomes the result, so the caller cannot tell its own refusal from a
// spool error.
bool FloatPiece::read(size_t unit, const std::function<bool(const float*, size_t)>& take) const {
    if (!spool) return memory.empty() || take(memory.data(), memory.size());
    // Runs of about 256 KiB, a whole number of units each.
    const size_t run = std::max<size_t>(1, 65536 / unit) * unit;
    std::vector<float> buffer(std::min(run, spoolCount));
    // Several pieces can share one spool, so each read seeks to its own offset, given in bytes,
    // and does not rely on where the stream stands.
    if (spoolCount > 0 && _fseeki64(spool, static_cast<int64_t>(spoolOffset), SEEK_SET) != 0) return false;
    for (size_t done = 0; done < spoolCount;) {
        const size_t n = std::min(run, spoolCount - done);
        if (std::fread(buffer.data(), sizeof(float), n, spool) != n) return false;
        if (!take(buffer.data(), n)) return false;
        done += n;
    }
    return true;
}

// Builds the entries in ownedFlat_ and points flatCorners at them, so a later call returns the
// same list at once. The span stays valid only as long as this record lives and ownedFlat_ is left
// alone.
std::span<const float> OrvTMeshRecord::flatten() {
    if (!flatCorners.empty()) return flatCorners;
    // Corner indices jump freely across frames, which a piece that is read in order cannot serve,
    // so both lists are brought into memory whole.
    std::vector<float> positionData, normalData;
    gather(positions, positionData);
    gather(normals, normalData);
    // An index beyond its array gives zeros instead of a read past the end.
    auto put = [this](std::span<const float> from, uint32_t index, size_t width, uint32_t count) {
        for (size_t c = 0; c < width; ++c)
            ownedFlat_.push_back(index < count && (static_cast<size_t>(index) + 1) * width <= from.size() ? from[index * width + c] : 0.0f);
    };
    const std::span<const float> pos(positionData), nor(normalData);
    ownedFlat_.clear();
    // Without corner lists one index serves position, normal and texture coordinate alike, so
    // there is one entry per vertex and the triangle list remains valid as it is.
    if (normalIndices.empty() && uvIndices.empty()) {
        ownedFlat_.reserve(8ull * vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i) {
            put(pos, i, 3, vertexCount);
            put(nor, i, 3, normalCount);
            put(uvs, i, 2, uvCount);
        }
        flatCorners = ownedFlat_;
        return flatCorners;
    }
    // Corners may pair one vertex with different normals or texture coordinates, so each gets its
    // own entry: 2 triangles give 6 entries, or 48 floats.
    const uint64_t corners = 3ull * triangleCount;
    ownedFlat_.reserve(8 * corners);
    // A corner list shorter than 3T gives no index, and so zeros, for the missing corners.
    auto at = [](std::span<const uint32_t> list, uint64_t c) {
        return c < list.size() ? list[c] : std::numeric_limits<uint32_t>::max();
    };
    // An attribute without its own corner list follows the vertex index of the corner.
    for (uint64_t c = 0; c < corners; ++c) {
        const uint32_t vertex = at(triangleIndices, c);
        put(pos, vertex, 3, vertexCount);
        put(nor, normalIndices.empty() ? vertex : at(normalIndices, c), 3, normalCount);
        put(uvs, uvIndices.empty() ? vertex : at(uvIndices, c), 2, uvCount);
    }
    // Replacing the triangle list has to wait until the loop above has read the old one. Entries
    // were appended in corner order, so corner c now simply refers to entry c.
    ownedTriangles_.resize(corners);
    for (uint64_t c = 0; c < corners; ++c) ownedTriangles_[c] = static_cast<uint32_t>(c);
    vertexCount = static_cast<uint32_t>(corners);
    triangleIndices = ownedTriangles_;
    normalIndices = {};
    uvIndices = {};
    // These arrays are numbered by the old vertices and no longer match vertexCount, which is now
    // 3T, so they are dropped from the record.
    positions.clear();
    normals.clear();
    uvs = {};
    vertexValues = {};
    flatCorners = ownedFlat_;
    return flatCorners;
}

// The size is in bytes, and data must hold at least that many.
bool writeOrvTTag(const void* data, uint32_t tag, uint32_t size, FILE* file) {
    if (!writeHead(tag, size, file)) return false;
    if (size == 0 || std::fwrite(data, 1, size, file) != size) return payloadFailed(tag);
    return true;
}

// Empty meshes, bad counts and unreadable position spools are refused before the first byte goes
// out.
bool writeOrvTMesh(OrvTMeshRecord& record, FILE* file, const char* path, uint32_t options) {
    if ((record.positions.empty() && record.flatCorners.empty()) || record.vertexCount == 0) {
        std::fprintf(stderr, "Cannot write orvT triangle mesh without vertices\n");
        return false;
    }
    if (record.triangleIndices.empty() || record.triangleCount == 0) {
        std::fprintf(stderr, "Cannot write orvT triangle mesh without triangles\n");
        return false;
    }
    // A record that arrives with flat entries is written flat even when the option is off.
    const bool flat = !record.flatCorners.empty() || (options & 1u);
    // Each block's size must fit its 32-bit field; the largest per-vertex block is the
    // positions (12 bytes) in the indexed layout and the 8-float entries (32) in the flat one,
    // which with corner index lists has one entry per corner.
    const bool perCorner = record.flatCorners.empty() && (!record.normalIndices.empty() || !record.uvIndices.empty());
    const uint64_t flatEntries = perCorner ? 3ull * record.triangleCount : record.vertexCount;
    // At 32 bytes per entry the limit is 134217727 flat entries; at 12 bytes per position it is
    // 357913941 vertices.
    const uint64_t largest =
        std::max<uint64_t>({flat ? 32ull * flatEntries : 12ull * record.vertexCount, 12ull * record.triangleCount,
                            12ull * record.normalCount, 8ull * record.uvCount, 40ull * record.frameCount,
                            flat ? 12ull * flatEntries : 0});
    if (!arraysHoldTheirCounts(record) || largest > std::numeric_limits<uint32_t>::max()) {
        std::fprintf(stderr, "Cannot write orvT triangle mesh \"%s\": counts do not fit its arrays\n", path);
        return false;
    }
    const uint64_t T = record.triangleCount, V = record.vertexCount, N = record.normalCount, U = record.uvCount;
    const bool hasFrames = !record.frameTable.empty();
    const bool hasPositions = !record.positions.empty(), hasNormals = !record.normals.empty();
    const bool hasUVs = !record.uvs.empty(), hasValues = !record.vertexValues.empty();

    // Bounding box from the positions, or the first three floats of each flat entry.
    float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
    auto grow = [&](const float* p) {
        for (int c = 0; c < 3; ++c) {
            if (p[c] < lo[c]) lo[c] = p[c];
            if (p[c] > hi[c]) hi[c] = p[c];
        }
    };
    if (hasPositions) {
        uint64_t left = V;
        for (const auto& piece : record.positions) {
            // Unit 3 keeps points whole across runs, and each piece must itself begin at a point.
            // Once V points are counted, further floats are read but no longer widen the box.
            const bool read = piece.read(3, [&](const float* p, size_t n) {
                for (size_t i = 0; i + 3 <= n && left > 0; i += 3, --left) grow(p + i);
                return true;
            });
            if (!read) {
                std::fprintf(stderr, "Failed reading back the frames of \"%s\"\n", path);
                return false;
            }
        }
    } else {
        for (uint64_t i = 0; i < V; ++i) grow(record.flatCorners.data() + 8 * i);
    }

    // Sums payload bytes only, without the 8 bytes of tag and size before each block. With 2
    // frames, 1 triangle, 3 vertices and nothing else it is 64 + 80 + 12 + 36 = 192. Without a
    // frame table it stays 64.
    uint64_t contentSize = kHeaderSize;
    if (hasFrames) {
        contentSize += 40ull * record.frameCount + 12 * T + 12 * V;
        if (hasNormals) contentSize += 12 * N;
        if (hasNormals && !record.normalIndices.empty()) contentSize += 12 * T;
        if (hasUVs) contentSize += 8 * U;
        if (hasUVs && !record.uvIndices.empty()) contentSize += 12 * T;
        if (hasValues) contentSize += 12 * V;
    }
    unsigned char header[kHeaderSize] = {};
    const uint32_t words[3] = {kFormatVersion, hasFrames ? 1u : 0u, hasFrames ? 64u : 0u};
    std::memcpy(header, "orvT", 4);
    std::memcpy(header + 4, words, sizeof words);
    std::memcpy(header + 16, lo, sizeof lo);
    std::memcpy(header + 28, hi, sizeof hi);
    std::memcpy(header + 40, &contentSize, 8);
    if (std::fwrite(header, 1, kHeaderSize, file) != kHeaderSize) {
        std::fprintf(stderr, "Failed writing header to \"%s\"\n", path);
        return false;
    }

    auto u32 = [](uint64_t n) { return static_cast<uint32_t>(n); };
    // The frame table comes directly behind the header in both layouts.
    if (hasFrames && !writeOrvTTag(record.frameTable.data(), kTagFrameTable, u32(40ull * record.frameCount), file))
        return false;
    if (!flat) {
        if (!writeOrvTTag(record.triangleIndices.data(), kTagTriangles, u32(12 * T), file)) return false;
        if (!writeOrvTTagPieces(record.positions, kTagPositions, u32(12 * V), file)) return false;
        if (hasNormals) {
            if (!writeOrvTTagPieces(record.normals, kTagNormals, u32(12 * N), file)) return false;
            // Index lists are written only together with the data they index; without normals
            // their indices are left out too.
            if (!record.normalIndices.empty() &&
                !writeOrvTTag(record.normalIndices.data(), kTagNormalIndices, u32(12 * T), file))
                return false;
        }
        if (hasUVs) {
            if (!writeOrvTTag(record.uvs.data(), kTagUVs, u32(8 * U), file)) return false;
            if (!record.uvIndices.empty() && !writeOrvTTag(record.uvIndices.data(), kTagUVIndices, u32(12 * T), file))
                return false;
        }
        if (hasValues && !writeOrvTTag(record.vertexValues.data(), kTagVertexValues, u32(12 * V), file)) return false;
        return true;
    }
    // This call must precede the blocks below, which take the triangle list and the counts as
    // flatten leaves them, not the T and V read earlier. Vertex values have no block in this
    // layout.
    const std::span<const float> entries = record.flatten();
    if (!writeOrvTTag(record.triangleIndices.data(), kTagTriangles, u32(12ull * record.triangleCount), file))
        return false;
    return writeOrvTTag(entries.data(), kTagFlat, u32(32ull * record.vertexCount), file);
}
