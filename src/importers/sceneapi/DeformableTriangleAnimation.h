#pragma once
// A mesh whose shape changes from frame to frame: one complete triangle mesh per frame.
// Written inline (one object per frame), or, when every frame shares one triangle list
// and the frames went into a mesh library file, as a reference to that file.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LightGeometry.h"

struct DeformableFrame {
    std::shared_ptr<orv::TriangleObject> mesh;
    uint32_t frame;  // names the frame's object; its time is the timestamp added with it
};

namespace orv {

// The default folder of mesh library files below a resource folder: "Animations"
// joined on, every separator written "/".
std::string animationFolderIn(const std::wstring& resourceFolder);

class DeformableTriangleAnimation : public LightGeometry {
public:
    // An empty folder means the renderer's resource folder's "Animations"; an empty
    // sub-folder means the animation's name.
    DeformableTriangleAnimation(std::string name, float startTime, float duration, std::string folder,
                                std::string subFolder);
    ~DeformableTriangleAnimation() override;

    void write(orvSceneapi_oo& frontEnd) override;
    void define(orvSceneapi_oo& frontEnd) override;
    uint64_t byteSize() const override;

    void addFrame(DeformableFrame frame);
    void addTimestamp(float milliseconds);
    // Stores the frames in a mesh library file; only once the file is written whole
    // does the animation refer to it instead of writing its frames.
    void writeMeshFile();
    void chooseMeshFilePath();

    bool sameTopology() const { return sameTopology_; }
    bool libraryMode() const { return libraryMode_; }
    const std::string& libraryPath() const { return libraryPath_; }
    const std::string& folder() const { return folder_; }
    const std::string& subFolder() const { return subFolder_; }
    size_t frameCount() const { return frames_.size(); }
    // Frames whose positions and normals wait in the spool instead of in memory.
    size_t spooledFrameCount() const;

private:
    void writeFrames(orvSceneapi_oo& frontEnd);
    void writeLibraryReference(orvSceneapi_oo& frontEnd);
    // Seconds of the frame table entry of the frame at this position in the frame list.
    float frameTime(size_t position) const;

    // Where a frame's positions and normals wait in the spool. A frame goes there when it
    // differs from the first frame only in those, so the rest can be taken from the first
    // frame again; the others stay in memory.
    struct SpooledFrame {
        bool spooled = false;
        uint64_t offset = 0;  // bytes: the positions, then the normals
        size_t vertexFloats = 0;
        size_t normalFloats = 0;
    };
    bool spool(TriangleObject& mesh, SpooledFrame& place);
    // The frame's mesh, rebuilt from the first frame and the spool when it was spooled;
    // null when the spool cannot be read back.
    std::shared_ptr<TriangleObject> frameMesh(size_t position) const;
    void closeSpool();

    float startTime_;
    float duration_;
    uint32_t groupFlags_ = 0x01010000;
    std::vector<DeformableFrame> frames_;
    std::vector<SpooledFrame> spooled_;  // one per frame
    FILE* spool_ = nullptr;              // a temporary file, gone once closed
    uint64_t spoolEnd_ = 0;
    bool spoolFailed_ = false;
    std::vector<float> timestamps_;
    std::string folder_;
    std::string subFolder_;
    bool sameTopology_ = true;
    std::string libraryPath_;
    bool libraryMode_ = false;
};

}  // namespace orv
