/*
 * Collects the frames of a deforming mesh and puts them into the scene either as one object per
 * frame or as a reference to a single mesh library file. addFrame compares each mesh with the
 * first frame's and moves matching later frames into a temporary spool file. writeMeshFile, called
 * once the frames are in and before write, tries to gather them in a library file; on success it
 * drops the frames and sets libraryMode_, which write follows. frames_ and spooled_ run in
 * parallel, so one position indexes both.
 */
#include "DeformableTriangleAnimation.h"

#include <windows.h>

#include <cstdio>
#include <string_view>
#include <utility>

#include "InstallLocator.h"
#include "Material.h"
#include "OrvTMeshFile.h"
#include "TextConversion.h"
#include "orvSceneapi_oo.h"

namespace orv {

namespace {

// Renderer versions whose resource folder holds the mesh library files.
constexpr int kMinRendererVersion = 5;
constexpr int kMaxRendererVersion = 20;

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Characters that cannot stand in a file name become "_"; the result is UTF-8, as every
// path the scene holds, also when the text holds the low bytes of a narrowed host name.
std::string sanitized(std::string text) {
    // The replaced characters are all ASCII, so the bytes of a multi-byte UTF-8 character are
    // never touched. "a/b:c" becomes "a_b_c", which also keeps a name from adding folder levels.
    for (char& c : text)
        if (std::string_view("\\/:?\"<>|").find(c) != std::string_view::npos) c = '_';
    return utf8OrLatin1(text);
}

// Creates dir and its missing parents; what already exists is left as it is.
void createDirectories(const std::string& dir) {
    // Makes a folder at each separator, skipping a leading one, doubled ones and the one after a
    // drive colon. For "C:/a/b" the loop creates "C:/a" and the call after it "C:/a/b".
    for (size_t i = 1; i < dir.size(); ++i)
        if ((dir[i] == '/' || dir[i] == '\\') && dir[i - 1] != ':' && dir[i - 1] != '/' && dir[i - 1] != '\\')
            CreateDirectoryW(utf8ToWide(dir.substr(0, i)).c_str(), nullptr);
    CreateDirectoryW(utf8ToWide(dir).c_str(), nullptr);
}

bool canOpenForReading(const std::string& path) {
    FILE* f = _wfopen(utf8ToWide(path).c_str(), L"rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

// Adds a separator only where one is missing and turns backslashes round: C:\res gives
// "C:/res/Animations", and an empty folder gives the relative "Animations".
std::string animationFolderIn(const std::wstring& resourceFolder) {
    std::wstring folder = resourceFolder;
    if (!folder.empty() && !isSeparator(folder.back())) folder += L'/';
    folder += L"Animations";
    for (wchar_t& c : folder)
        if (c == L'\\') c = L'/';
    // The whole path in UTF-8, whatever the system's code page could hold.
    return wideToUtf8(folder);
}

DeformableTriangleAnimation::DeformableTriangleAnimation(std::string name, float startTime, float duration,
                                                         std::string folder, std::string subFolder)
    : LightGeometry(std::move(name)),
      startTime_(startTime),
      duration_(duration),
      folder_(std::move(folder)),
      subFolder_(std::move(subFolder)) {
    // The installed renderer is looked up only when the caller names no folder.
    if (folder_.empty())
        folder_ = animationFolderIn(InstallLocator().resourceFolder(kMinRendererVersion, kMaxRendererVersion));
    if (subFolder_.empty()) subFolder_ = getName();
}

DeformableTriangleAnimation::~DeformableTriangleAnimation() { closeSpool(); }

// Closing also removes the temporary file, so offsets held in spooled_ mean nothing afterwards.
// The reset pointer makes a second call harmless, as when the destructor runs after a successful
// writeMeshFile.
void DeformableTriangleAnimation::closeSpool() {
    if (spool_) std::fclose(spool_);
    spool_ = nullptr;
    spoolEnd_ = 0;
}

size_t DeformableTriangleAnimation::spooledFrameCount() const {
    size_t n = 0;
    for (const SpooledFrame& place : spooled_) n += place.spooled ? 1 : 0;
    return n;
}

// Appends the positions and then the normals as raw floats. Only a true result fills place and
// lets the caller release the mesh. A failure is remembered in spoolFailed_, so later frames are
// not tried.
bool DeformableTriangleAnimation::spool(TriangleObject& mesh, SpooledFrame& place) {
    if (spoolFailed_) return false;
    if (!spool_) spool_ = std::tmpfile();
    if (!spool_) {
        spoolFailed_ = true;  // no temporary file: every frame stays in memory
        return false;
    }
    const std::vector<float>& vertices = mesh.vertices();
    const std::vector<float>& normals = mesh.normals();
    // Only what reached the file leaves memory: a short write keeps this frame and the
    // ones after it where they are.
    const bool written = _fseeki64(spool_, static_cast<int64_t>(spoolEnd_), SEEK_SET) == 0 &&
                         std::fwrite(vertices.data(), sizeof(float), vertices.size(), spool_) == vertices.size() &&
                         std::fwrite(normals.data(), sizeof(float), normals.size(), spool_) == normals.size() &&
                         std::fflush(spool_) == 0;
    if (!written) {
        spoolFailed_ = true;
        return false;
    }
    // The end moves only after a complete write, so a failed one leaves the earlier ranges valid.
    // A frame of 4 vertices and 4 normals takes 24 floats: it starts at 0 and the next one at byte
    // 96.
    place = {true, spoolEnd_, vertices.size(), normals.size()};
    spoolEnd_ += (vertices.size() + normals.size()) * sizeof(float);
    return true;
}

// Returns the stored mesh itself for a frame in memory, which is null if it was added without one.
// A spooled frame is rebuilt as a new mesh: a copy of the first frame, which is never spooled,
// with its own positions and normals put in. Null there means that reading failed.
std::shared_ptr<TriangleObject> DeformableTriangleAnimation::frameMesh(size_t position) const {
    if (!spooled_[position].spooled) return frames_[position].mesh;
    const SpooledFrame& place = spooled_[position];
    auto mesh = std::make_shared<TriangleObject>(*frames_.front().mesh);
    std::vector<float> data;
    const bool read = FloatPiece(spool_, place.offset, place.vertexFloats + place.normalFloats)
                          .read(1, [&data](const float* p, size_t n) {
                              data.insert(data.end(), p, p + n);
                              return true;
                          });
    if (!read) return nullptr;
    // The data holds positions first, so vertexFloats is the point where the normals begin.
    mesh->vertices().assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(place.vertexFloats));
    mesh->normals().assign(data.begin() + static_cast<std::ptrdiff_t>(place.vertexFloats), data.end());
    return mesh;
}

void DeformableTriangleAnimation::define(orvSceneapi_oo&) {}

// Counts 4 bytes per timestamp and 24 per frame, not the mesh data: 10 of each give 280.
uint64_t DeformableTriangleAnimation::byteSize() const {
    return 4 * (static_cast<uint64_t>(timestamps_.size()) + 6 * static_cast<uint64_t>(frames_.size()));
}

// Once sameTopology_ is false no later frame sets it back, so a single differing frame rules out
// the library file for the whole animation.
void DeformableTriangleAnimation::addFrame(DeformableFrame frame) {
    // A frame without a mesh cannot share the triangle list: it keeps the frames inline.
    // While the topology holds, every frame so far has the first frame's triangles.
    if (!frame.mesh)
        sameTopology_ = false;
    else if (sameTopology_ && !frames_.empty())
        sameTopology_ = frames_.front().mesh->triangles() == frame.mesh->triangles();
    // Frames that may still go into a mesh library file wait in the spool, so a long
    // animation does not hold all its frames in memory.
    SpooledFrame place;
    // The spool call comes last because it writes to disk; the cheaper tests must pass first. The
    // first frame is kept out, since it supplies the triangles and texture coordinates for the
    // others.
    if (sameTopology_ && !frames_.empty() && frame.mesh->sameButPositionsAndNormals(*frames_.front().mesh) &&
        spool(*frame.mesh, place))
        frame.mesh.reset();
    // Both lists grow together, also for frames that were not spooled; otherwise positions would
    // no longer match.
    frames_.push_back(std::move(frame));
    spooled_.push_back(place);
}

void DeformableTriangleAnimation::addTimestamp(float milliseconds) { timestamps_.push_back(milliseconds); }

void DeformableTriangleAnimation::write(orvSceneapi_oo& frontEnd) {
    if (libraryMode_)
        writeLibraryReference(frontEnd);
    else
        writeFrames(frontEnd);
}

// The animation block with the timestamps comes first, then one object per frame within the same
// group.
void DeformableTriangleAnimation::writeFrames(orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    const std::string name = getName();
    frontEnd.beginGroup(name);
    frontEnd.setFlags(groupFlags_);
    api->beginAnimation("deformable", (name + "_deformable").c_str());
    api->setParameter("start_time", ORV_FLOAT, &startTime_);
    api->setParameter("duration", ORV_FLOAT, &duration_);
    api->setParameter("duration_org", ORV_FLOAT, &duration_);
    frontEnd.setFloats("timestamps", timestamps_.data(), timestamps_.size());
    api->endAnimation();
    for (size_t i = 0; i < frames_.size(); ++i) {
        // A spooled frame lives only for this pass of the loop, so they are not all brought back
        // into memory at once.
        const std::shared_ptr<TriangleObject> mesh = frameMesh(i);
        // A frame added without a mesh is skipped silently; only a failed read is reported.
        if (!mesh) {
            if (spooled_[i].spooled)
                std::fprintf(stderr, "Failed reading back frame %u of \"%s\"\n", frames_[i].frame, name.c_str());
            continue;
        }
        mesh->setName("orv_deform_" + std::to_string(frames_[i].frame));
        mesh->setMaterial(getMaterial());
        mesh->write(frontEnd);
    }
    frontEnd.endGroup();
}

void DeformableTriangleAnimation::writeLibraryReference(orvSceneapi_oo& frontEnd) {
    orvScene_api* api = frontEnd.api();
    const std::string name = getName();
    frontEnd.beginGroup(name);
    frontEnd.setFlags(groupFlags_);
    api->beginObject(name.c_str(), true);
    // Taken while the object is open and passed on as target_object_id below, which ties the
    // animation to this object.
    const int32_t id = frontEnd.newObjectId();
    api->beginGeometry("triangles");
    api->setParameter("file", ORV_STRING, libraryPath_.c_str());
    api->endGeometry();
    if (const std::shared_ptr<Material> material = getMaterial()) material->write(frontEnd);
    api->endObject();
    api->beginAnimation("deformable_orvtlib", (name + "_deformable").c_str());
    api->setParameter("start_time", ORV_FLOAT, &startTime_);
    api->setParameter("duration", ORV_FLOAT, &duration_);
    api->setParameter("duration_org", ORV_FLOAT, &duration_);
    api->setParameter("target_object_id", ORV_INT, &id);
    api->endAnimation();
    frontEnd.endGroup();
}

// The material's name is part of the file name, so the material has to be set before
// writeMeshFile. "Flag" with material "Cloth" gives "Flag_Cloth", then "Flag_Cloth_1" if that is
// taken.
void DeformableTriangleAnimation::chooseMeshFilePath() {
    std::string name = getName();
    if (const std::shared_ptr<Material> material = getMaterial()) name += "_" + material->getName();
    const std::string dir = folder_ + "/" + sanitized(subFolder_);
    createDirectories(dir);
    const std::string base = dir + "/" + sanitized(name);
    libraryPath_ = base + meshFileExtension;
    // Never overwrite an earlier export: count up to the first free name.
    for (unsigned n = 1; canOpenForReading(libraryPath_); ++n) libraryPath_ = base + "_" + std::to_string(n) + meshFileExtension;
}

// Converts milliseconds to seconds, 40 to 0.04; a frame without a timestamp gets 0.
float DeformableTriangleAnimation::frameTime(size_t position) const {
    // Frames and timestamps are added in pairs, so a frame's time sits at its position;
    // its number counts sampling steps, which an animation may start late or skip.
    return position < timestamps_.size() ? static_cast<float>(timestamps_[position] / 1000.0) : 0.0f;
}

// Returning early or failing leaves the frames in place, so write puts them inline.
void DeformableTriangleAnimation::writeMeshFile() {
    if (!sameTopology_) return;
    if (frames_.empty()) {
        std::fprintf(stderr, "Cannot write orvT triangle mesh without frames\n");
        return;
    }
    chooseMeshFilePath();
    TriangleObject& reference = *frames_.front().mesh;
    OrvTMeshRecord record;
    record.triangleCount = static_cast<uint32_t>(reference.triangles().size() / 3);
    record.uvCount = static_cast<uint32_t>(reference.uvs().size() / 2);
    record.triangleIndices = reference.triangles();
    record.normalIndices = reference.normalIndices();
    record.uvIndices = reference.uvIndices();
    record.uvs = reference.uvs();

    // Every frame's positions and normals stay in its own lists; the record points at them.
    std::vector<OrvTFrameRecord> frameTable;
    frameTable.reserve(frames_.size());
    uint64_t vertices = 0, normals = 0;
    for (size_t i = 0; i < frames_.size(); ++i) {
        const SpooledFrame& place = spooled_[i];
        // A spooled frame has no mesh any more, so its sizes come from its place in the spool.
        const size_t vertexFloats = place.spooled ? place.vertexFloats : frames_[i].mesh->vertices().size();
        const size_t normalFloats = place.spooled ? place.normalFloats : frames_[i].mesh->normals().size();
        const uint32_t vertexCount = static_cast<uint32_t>(vertexFloats / 3);
        const uint32_t normalCount = static_cast<uint32_t>(normalFloats / 3);
        // Each frame stores where its vertices and normals start in the joined lists: two frames
        // of 100 vertices start at 0 and 100. Triangles and texture coordinates start at 0 for
        // each, as the frames share them.
        frameTable.push_back({frames_[i].frame, frameTime(i), 0, record.triangleCount, static_cast<uint32_t>(vertices),
                              vertexCount, static_cast<uint32_t>(normals), normalCount, 0, record.uvCount});
        if (place.spooled) {
            if (vertexCount) record.positions.emplace_back(spool_, place.offset, 3ull * vertexCount);
            // The offset is in bytes: the normals follow this frame's positions, 4 bytes per
            // float.
            if (normalCount) record.normals.emplace_back(spool_, place.offset + 4 * vertexFloats, 3ull * normalCount);
        } else {
            TriangleObject& mesh = *frames_[i].mesh;
            if (vertexCount) record.positions.emplace_back(mesh.vertices().data(), 3ull * vertexCount);
            if (normalCount) record.normals.emplace_back(mesh.normals().data(), 3ull * normalCount);
        }
        // The sums are 64-bit so that the check against UINT32_MAX below sees the true totals; it
        // rejects a mesh before its narrowed counts reach a file.
        vertices += vertexCount;
        normals += normalCount;
    }
    record.vertexCount = static_cast<uint32_t>(vertices);
    record.normalCount = static_cast<uint32_t>(normals);
    record.frameTable = frameTable;
    record.frameCount = static_cast<uint32_t>(frameTable.size());

    bool whole = false;
    if (record.positions.empty() || vertices == 0) {
        std::fprintf(stderr, "Cannot write orvT triangle mesh without vertices\n");
    } else if (record.triangleIndices.empty() || record.triangleCount == 0) {
        std::fprintf(stderr, "Cannot write orvT triangle mesh without triangles\n");
    } else if (vertices > UINT32_MAX || normals > UINT32_MAX) {
        std::fprintf(stderr, "Cannot write orvT triangle mesh \"%s\": too many vertices\n", libraryPath_.c_str());
    } else if (FILE* file = _wfopen(utf8ToWide(libraryPath_).c_str(), L"wb+"); !file) {
        std::fprintf(stderr, "Failed opening \"%s\" for writing!\n", libraryPath_.c_str());
    } else {
        // The record still points into the spool and the frame meshes, so neither may be released
        // before this returns.
        whole = writeOrvTMesh(record, file, libraryPath_.c_str(), 0);
        // Buffered data may fail to reach the disk only at closing, so this result counts as part
        // of the write.
        if (std::fclose(file) != 0) {
            std::fprintf(stderr, "Failed writing \"%s\"\n", libraryPath_.c_str());
            whole = false;
        }
        if (!whole) DeleteFileW(utf8ToWide(libraryPath_).c_str());
    }
    if (!whole) {
        // The scene never refers to a file that is missing or cut short.
        std::fprintf(stderr, "Writing the frames of \"%s\" into the scene instead\n", getName().c_str());
        libraryPath_.clear();
        return;
    }
    // The frames are released only now that the file is complete; from here write emits the
    // reference to it.
    frames_.clear();
    spooled_.clear();
    closeSpool();
    libraryMode_ = true;
}

}  // namespace orv
