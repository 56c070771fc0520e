// The plug-in's export of any scene file: the scene loader, the host stand-in and
// every conversion of the export run (welding, normals, materials and baked textures,
// lights, cameras, transforms, deformables and their mesh library files), with every
// option on, once through the node hierarchy and once through the layers.
#include "MaxToVXP.h"
#include "Options.h"

#include <max.h>
#include <scene.h>
#include <scenefile.h>
#include <win32_standin.h>
#include <win32_ui.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "../support/TempFolder.h"

namespace {

// An installation whose resource folder takes the mesh library files, the baked
// textures and the log.
const testsupport::TempFolder& resources() {
    static const testsupport::TempFolder registry("fuzz-export-registry");
    static const testsupport::TempFolder folder("fuzz-export-resources");
    static const bool installed = [] {
        setenv(win32standin::kRegistryDirVariable, registry.path().c_str(), 1);
        FILE* file = std::fopen((registry.path() / "HKEY_CURRENT_USER.reg").c_str(), "wb");
        if (!file) std::abort();
        std::fprintf(file,
                     "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Quenor]\n"
                     "\"VistrelActivePath\"=\"C:\\\\Vistrel 13\"\n\"VistrelVersion\"=dword:0000000d\n\n"
                     "[HKEY_CURRENT_USER\\SOFTWARE\\Quenor\\Vistrel 13]\n\"BinFolder\"=\"%s\"\n"
                     "\"BinName\"=\"/bin/true\"\n\"ResourceFolder\"=\"%s\"\n",
                     folder.path().c_str(), folder.path().c_str());
        std::fclose(file);
        return true;
    }();
    (void)installed;
    return folder;
}

// Larger scenes are valid, only slow: generated meshes and long animations.
bool smallEnough(standin::Scene& scene) {
    const Interval range = scene.animRange();
    if ((static_cast<long long>(range.End()) - range.Start()) / scene.ticksPerFrame() > 30) return false;
    const std::vector<INode*> nodes = scene.allNodes();
    long long items = 0;
    for (INode* node : nodes) {
        if (auto* geometry = dynamic_cast<standin::MeshGeometry*>(node->GetObjectRef()))
            items += geometry->mesh.getNumFaces() + geometry->mesh.getNumVerts();
        if (const standin::HairAndFur* hair = node->hairAndFur()) items += static_cast<long long>(hair->strands.size());
    }
    return nodes.size() <= 100 && items <= 20000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const testsupport::TempFolder work("fuzz-export");
    const testsupport::TempFolder& resourceFolder = resources();
    std::unique_ptr<standin::Scene> scene;
    try {
        scene = standin::scenefile::parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json",
                                          VXP_SAMPLES_FOLDER);
    } catch (const standin::scenefile::SceneFileError&) {
        return 0;
    }
    if (!smallEnough(*scene)) return 0;
    scene->setPluginConfigFolder(work.path().wstring());
    standin::CurrentScene use(*scene);
    for (bool layers : {false, true}) {
        standin::HostControl::get().reset();
        auto options = std::make_shared<Orv::Options>(GetCOREInterface());
        options->exportHairAndFur = options->exportGeneralCurves = options->exportPhotometricLights = true;
        options->exportSkyLights = options->exportBones = options->exportTransformAnimations = true;
        options->exportCameraAnimations = options->exportDeformable = options->exportCameras = true;
        options->exportLayers = layers;
        GetCOREInterface()->ProgressStart(L"Export", TRUE, nullptr, nullptr);
        MaxToVXP(GetCOREInterface(), scene->root(), options, {}).exportScene((work.path() / "scene.vxp").string(),
                                                                               false, true, false);
        GetCOREInterface()->ProgressEnd();
    }
    standin::ui::clearMessageBoxes();
    standin::HostControl::get().reset();
    work.clear();
    resourceFolder.clear();
    return 0;
}
