#include "MaxToVXP.h"

#include <cstdint>

#include <windows.h>

#include <cstdio>
#include <exception>

#include "DefaultRTModule.h"
#include "FrameRenderScript.h"
#include "HairScripts.h"
#include "LightFileFactory.h"
#include "RepeatLinkFactory.h"
#include "TextConversion.h"
#include "orvSceneapi_oo.h"

namespace {

constexpr const wchar_t* kNoRendererText = L"Could not connect to a existing Vistrel instance or launch a new.";

void runHostScript(const MCHAR* script) {
  ExecuteMAXScriptScript(script, MAXScript::ScriptSource::NonEmbedded, FALSE, nullptr, TRUE);
}

// The text the renderer shows for the connected client: host version and process id.
std::string clientText() {
  char version[32] = {};
  std::snprintf(version, sizeof version, "%d.%d.0.0", VXP_HOST_YEAR, MAX_RELEASE / 1000);
  char text[256] = {};
  std::snprintf(text, sizeof text, "3ds Max %s, %#x", version, static_cast<unsigned>(GetCurrentProcessId()));
  return text;
}

// The strand shapes made for a pass leave the host scene however the pass ends.
class HairShapesCleanUp {
public:
  explicit HairShapesCleanUp(bool active) : active_(active) {}
  ~HairShapesCleanUp() {
    if (active_) runHostScript(hairAndFurDeleteScript);
  }
  HairShapesCleanUp(const HairShapesCleanUp&) = delete;
  HairShapesCleanUp& operator=(const HairShapesCleanUp&) = delete;

private:
  bool active_;
};

}  // namespace

LightConverter::LightConverter(std::shared_ptr<Orv::Options> options, Interface* ip)
    : options(std::move(options)), ip(ip) {}

MaxToVXP::MaxToVXP(Interface* ip, INode* rootNode, std::shared_ptr<Orv::Options> options,
                   std::set<INode*> changedNodes)
    : ip(ip), rootNode(rootNode), options(std::move(options)), changedNodes(std::move(changedNodes)) {
  currentTime = ip->GetTime();
  const Interval range = ip->GetAnimRange();
  animStart = range.Start();
  animEnd = range.End();
  ticksPerFrame = GetTicksPerFrame();
  lightConverter = std::make_unique<LightConverter>(this->options, ip);
}

// Members are released in reverse order: the light context first, the front end
// before the factory that owns the writer under it.
MaxToVXP::~MaxToVXP() = default;

bool MaxToVXP::exportScene(std::string path, bool updateOnly, bool toFile, bool perFrame) {
  perFrameExport = perFrame;
  this->updateOnly = updateOnly;
  nodeTotal = 0;
  if (options->exportLayers) {
    if (IFPLayerManager* layers = layerManager()) {
      for (int i = 0; i < layers->getCount(); ++i) {
        Tab<INode*> nodes;
        if (ILayerProperties* layer = layers->getLayer(i)) layer->Nodes(nodes);
        nodeTotal += nodes.Count();
      }
    }
  } else {
    countNodes(rootNode);
  }

  if (!toFile) {
    livePass(path);
    return true;
  }
  if (!perFrame) {
    filePass(path, true);
    return true;
  }

  const std::string base = path.size() < 4 ? path : path.substr(0, path.size() - 4);
  Orv::writeFrameRenderScript(base, static_cast<std::uint32_t>((animEnd - animStart) / ticksPerFrame));
  options->exportCameraAnimations = false;
  options->exportTransformAnimations = false;
  unsigned frame = 0;
  // Counted wide: a range that ends near the largest host time must not overflow.
  for (std::int64_t frameTime = animStart; ticksPerFrame > 0 && frameTime <= animEnd; frameTime += ticksPerFrame) {
    const TimeValue t = static_cast<TimeValue>(frameTime);
    if (ip->GetCancel()) break;
    ip->SetTime(t, TRUE);
    lightConverter = std::make_unique<LightConverter>(options, ip);
    currentTime = t;
    char number[16];
    std::snprintf(number, sizeof number, "%04u", frame++);
    // A frame that cannot be written ends the export; earlier frames stay complete.
    if (!filePass(base + number + ".vxp", t == animStart)) break;
  }
  return true;
}

// One file pass; a file that cannot be opened or written whole is reported to the user
// here, so no error reaches the host.
bool MaxToVXP::filePass(const std::string& fileName, bool adjust) {
  bool written = true;
  try {
    factory = std::make_unique<orv::LightFileFactory>(fileName);
    writer = std::make_unique<orv::orvSceneapi_oo>(factory.get());
    convertScene(adjust, adjust, 0);
    writer.reset();
    factory->close();
  } catch (const std::exception& error) {
    written = false;
    MessageBoxW(ip->GetMAXHWnd(), orv::utf8ToWide(error.what()).c_str(), L"Error", MB_ICONERROR);
  }
  writer.reset();
  factory.reset();
  return written;
}

void MaxToVXP::livePass(const std::string& path) {
  // Every failure here ends in the one message box; none reaches the host.
  try {
    auto link = std::make_unique<orv::RepeatLinkFactory>();
    link->setSceneName(path);
    link->setUseAnyInstance(true);
    factory = std::move(link);
    writer = std::make_unique<orv::orvSceneapi_oo>(factory.get());
    if (orvScene_api* api = writer->api()) {
      api->attribute("process identifier", clientText().c_str());
      convertScene(!updateOnly, true, updateOnly ? 0x8000u : 0x8400u);
    } else {
      MessageBoxW(ip->GetMAXHWnd(), kNoRendererText, L"Error", MB_ICONERROR);
    }
  } catch (...) {
    MessageBoxW(ip->GetMAXHWnd(), kNoRendererText, L"Error", MB_ICONERROR);
  }
  writer.reset();
  factory.reset();
}

void MaxToVXP::convertScene(bool adjustCamera, bool adjustEnvironment, std::uint32_t flags) {
  if (options->exportHairAndFur) runHostScript(hairAndFurConvertScript);
  const HairShapesCleanUp cleanUp(options->exportHairAndFur);

  orv::DefaultRTModule settings;
  settings.setImportMode(true);
  settings.setMergeGroups(false);
  settings.setMergeObjects(true);
  settings.setAdjustEnvironment(adjustEnvironment);
  settings.setAdjustCamera(adjustCamera);
  settings.setCenterGeometry(false);
  settings.setKeepOriginal(true);
  settings.setUpVector(2);
  settings.setMeterScale(systemUnitsPerMeter());
  settings.setExt(false);
  writer->add(settings);

  writer->beginGroup("object");
  writer->api()->flags(options->exportLayers ? flags | 1u : flags);
  if (options->exportCameras) convertCameras(rootNode);
  if (options->exportLayers)
    convertLayers();
  else
    convertHierarchy(rootNode, false);
  writer->endGroup();
}

float systemUnitsPerMeter() {
  int type = 0;
  float scale = 1.0f;
  GetSystemUnitInfo(&type, &scale);
  switch (type) {
    case 0: return 39.37008f;
    case 1: return 3.28084f;
    case 2: return 1.0f / 1609.344f;
    case 3: return 1000.0f;
    case 4: return 100.0f;
    case 5: return 1.0f;
    case 6: return 0.001f;
    default: return 1.0f;
  }
}
