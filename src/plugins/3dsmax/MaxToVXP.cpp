#include "MaxToVXP.h"

#include <cstdint>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <new>

#include "DefaultRTModule.h"
#include "FrameRenderScript.h"
#include "HairScripts.h"
#include "LightFileFactory.h"
#include "MaterialBuilder.h"
#include "RepeatLinkFactory.h"
#include "TextConversion.h"
#include "VertexVariantTable.h"
#include "orvSceneapi_oo.h"

namespace {

constexpr const wchar_t* kNoRendererText = L"Could not connect to a existing Vistrel instance or launch a new.";
constexpr const wchar_t* kNotReceivedText = L"The renderer did not receive the whole scene.";

void runHostScript(const MCHAR* script) {
  // The result is dropped, so a script that fails does not stop the pass.
  ExecuteMAXScriptScript(script, MAXScript::ScriptSource::NonEmbedded, FALSE, nullptr, TRUE);
}

// The text the renderer shows for the connected client: host version and process id.
std::string clientText() {
  char version[32] = {};
  // A host year of 2022 and a MAX_RELEASE of 24000 give 2022.24.0.0.
  std::snprintf(version, sizeof version, "%d.%d.0.0", VXP_HOST_YEAR, MAX_RELEASE / 1000);
  char text[256] = {};
  // The process id appears in hexadecimal: 4660 is shown as 0x1234.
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
  // A copy would run the delete script a second time.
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
  // this-> is needed here: the plain name means the constructor's parameter, which was moved from
  // above and is now empty.
  lightConverter = std::make_unique<LightConverter>(this->options, ip);
}

// Members are released in reverse order: the light context first, the front end
// before the factory that owns the writer under it.
MaxToVXP::~MaxToVXP() = default;

bool MaxToVXP::exportScene(std::string path, bool updateOnly, bool toFile, bool perFrame) {
  perFrameExport = perFrame;
  this->updateOnly = updateOnly;
  countNodeTotal();
  textureBakeFailures.clear();
  forgetBakedFileStems();

  bool whole;
  if (!toFile)
    whole = livePass(path);
  else if (!perFrame)
    whole = filePass(path, true) == PassResult::written;
  else
    whole = frameFiles(path);
  reportBakeFailures();
  return whole;
}

// Starts from zero on each call, so it can be repeated: exportScene calls it once and convertScene
// again in each pass. With layers on, the nodes of each layer are added up instead of walking down
// from the root.
void MaxToVXP::countNodeTotal() {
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
}

// C:\out\Walk.VXP gives the base C:\out\Walk, and a name with another ending stays whole. The
// result is false when no file name remains, as for out/.vxp, which leaves out/.
bool frameBaseName(const std::string& path, std::string& base) {
  base = path;
  // Only the extension goes: whole ASCII characters, so no UTF-8 sequence is cut.
  if (base.size() >= 4) {
    std::string tail = base.substr(base.size() - 4);
    // std::tolower is undefined for negative values, and UTF-8 bytes above 127 are negative where
    // char is signed, hence the cast.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (tail == ".vxp") base.resize(base.size() - 4);
  }
  return !base.empty() && base.back() != '\\' && base.back() != '/';
}

// Both ends of the range count: 0 to 16000 at 160 ticks per frame gives 101. A remainder shorter
// than a frame adds nothing, so 0 to 250 gives 2. A reversed range or a step that is not positive
// gives 0. The difference is taken in 64 bits so that distant ends cannot overflow.
std::int64_t frameCount(TimeValue animStart, TimeValue animEnd, int ticksPerFrame) {
  const std::int64_t span = static_cast<std::int64_t>(animEnd) - animStart;
  return span >= 0 && ticksPerFrame > 0 ? span / ticksPerFrame + 1 : 0;
}

bool MaxToVXP::frameFiles(const std::string& path) {
  std::string base;
  if (!frameBaseName(path, base)) {
    showError("could not export to \"" + path + "\": the name names a folder, not a file");
    return false;
  }
  const std::int64_t frames = frameCount(animStart, animEnd, ticksPerFrame);
  // Files are numbered from 0, so 101 frames end at index 100. A count of 0 is held at 0, since 0
  // - 1 would wrap to a huge unsigned index.
  const auto lastIndex = [](std::int64_t count) { return static_cast<std::uint32_t>(count > 0 ? count - 1 : 0); };
  std::string cause;
  // The script goes first, with the full frame count, so a folder that cannot be written to ends
  // the run before any frame is converted.
  if (!Orv::writeFrameRenderScript(base, lastIndex(frames), &cause)) {
    showError("could not write \"" + base + ".py\": " + cause);
    return false;
  }

  // The frames hold no animation of their own; the user's switches come back however
  // the run ends.
  const bool cameraAnimations = options->exportCameraAnimations;
  const bool transformAnimations = options->exportTransformAnimations;
  const ScopeGuard restore([this, cameraAnimations, transformAnimations] {
    options->exportCameraAnimations = cameraAnimations;
    options->exportTransformAnimations = transformAnimations;
  });
  options->exportCameraAnimations = false;
  options->exportTransformAnimations = false;

  passTotal = frames;
  std::int64_t written = 0;
  bool whole = true;
  // Counted wide: a range that ends near the largest host time must not overflow.
  for (std::int64_t frameTime = animStart; frames > 0 && frameTime <= animEnd; frameTime += ticksPerFrame) {
    const TimeValue t = static_cast<TimeValue>(frameTime);
    if (ip->GetCancel()) {
      whole = false;
      break;
    }
    ip->SetTime(t, TRUE);
    lightConverter = std::make_unique<LightConverter>(options, ip);
    currentTime = t;
    char number[24];
    // The number counts written files, not host time: 12 becomes 0012. Four digits are a minimum,
    // so 10000 is written in full.
    std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(written));
    // A frame cut short or not written ends the run; earlier frames stay complete.
    if (filePass(base + number + ".vxp", t == animStart) != PassResult::written) {
      whole = false;
      break;
    }
    ++written;
    passesDone = written;
  }
  // A run that stopped early gets its script rewritten: with 100 frames planned and 40 written,
  // the last index drops from 99 to 39.
  if (written < frames) {
    // The script names only the frames that exist.
    if (!Orv::writeFrameRenderScript(base, lastIndex(written), &cause))
      showError("could not write \"" + base + ".py\": " + cause);
  }
  return whole;
}

std::string fileFailureText(const std::string& fileName, const std::string& cause) {
  const std::string quoted = "\"" + fileName + "\"";
  if (cause.find(quoted) != std::string::npos) return cause;
  return "could not write " + quoted + ": " + cause;
}

MaxToVXP::PassResult MaxToVXP::filePass(const std::string& fileName, bool adjust) {
  PassResult result = PassResult::written;
  orv::LightFileFactory* file = nullptr;
  // Written in place (a folder that takes no new file): an unfinished scene has
  // destroyed the earlier file, and the user must know.
  const auto overwritten = [&] {
    return file && file->overwritesEarlier() ? "\nThe earlier file \"" + fileName + "\" was overwritten and is incomplete."
                                             : std::string();
  };
  try {
    auto fileFactory = std::make_unique<orv::LightFileFactory>(fileName, true);
    file = fileFactory.get();
    factory = std::move(fileFactory);
    writer = std::make_unique<orv::orvSceneapi_oo>(factory.get());
    convertScene(adjust, adjust, 0);
    writer.reset();
    // A cancelled scene is cut short: released unclosed, it leaves the earlier file.
    if (ip->GetCancel()) {
      result = PassResult::cancelled;
      if (file->overwritesEarlier()) showError("The export to \"" + fileName + "\" was cancelled." + overwritten());
    } else {
      factory->close();
    }
  } catch (const std::bad_alloc&) {
    result = PassResult::failed;
    showError(fileFailureText(fileName, "out of memory") + overwritten());
  } catch (const std::exception& error) {
    // The factory's own texts name the file; others (a resource the system could not
    // give, a limit of the library) get its name.
    result = PassResult::failed;
    showError(fileFailureText(fileName, error.what()) + overwritten());
  }
  writer.reset();
  factory.reset();
  return result;
}

bool MaxToVXP::livePass(const std::string& path) {
  // Every failure here ends in one message box; none reaches the host.
  bool delivered = false;
  bool connected = false;
  try {
    auto link = std::make_unique<orv::RepeatLinkFactory>();
    link->setSceneName(path);
    link->setUseAnyInstance(true);
    // Keeps the link's own type within reach after ownership moves to factory, because disconnect
    // is called through it below. The pointer is valid until factory is reset.
    orv::RepeatLinkFactory* live = link.get();
    factory = std::move(link);
    writer = std::make_unique<orv::orvSceneapi_oo>(factory.get());
    if (orvScene_api* api = writer->api()) {
      connected = true;
      api->attribute("process identifier", clientText().c_str());
      // An update leaves the camera unadjusted and sends the flags without 0x400; the environment
      // is adjusted in both cases.
      convertScene(!updateOnly, true, updateOnly ? 0x8000u : 0x8400u);
      writer.reset();
      // The cancel state is read before disconnect, which runs in either case so that the link is
      // closed. A cancelled pass counts as not delivered, even when the renderer confirms it, and
      // shows no message.
      const bool cancelled = ip->GetCancel();
      // Only the renderer's confirmation tells that the scene arrived whole.
      const bool stored = live->disconnect();
      if (!cancelled && !stored) MessageBoxW(ip->GetMAXHWnd(), kNotReceivedText, L"Error", MB_ICONERROR);
      delivered = stored && !cancelled;
    } else {
      MessageBoxW(ip->GetMAXHWnd(), kNoRendererText, L"Error", MB_ICONERROR);
    }
  } catch (...) {
    // connected tells the two failures apart: an exception before the api was there means that no
    // renderer was reached, a later one that the scene is incomplete.
    MessageBoxW(ip->GetMAXHWnd(), connected ? kNotReceivedText : kNoRendererText, L"Error", MB_ICONERROR);
  }
  writer.reset();
  factory.reset();
  return delivered;
}

void MaxToVXP::showError(const std::string& text) const {
  MessageBoxW(ip->GetMAXHWnd(), orv::utf8ToWide(text).c_str(), L"Error", MB_ICONERROR);
}

void MaxToVXP::reportBakeFailures() {
  // Once per run, however many frames met the same textures.
  if (textureBakeFailures.empty()) return;
  std::wstring text = textureBakeFailures.size() == 1 ? L"A texture could not be baked; its map was left out:"
                                                      : L"Textures could not be baked; their maps were left out:";
  for (const TextureBakeFailure& failure : textureBakeFailures)
    text += L"\n\"" + failure.file + L"\": " + orv::utf8ToWide(failure.reason);
  // The list is emptied before the box opens, so these failures are not reported a second time.
  textureBakeFailures.clear();
  MessageBoxW(ip->GetMAXHWnd(), text.c_str(), L"Error", MB_ICONERROR);
}

// The order matters. The hair script runs first, so that its shapes are counted and converted like
// other nodes, and the settings are written before the object group opens. The clean-up guard
// lives until the function ends and so deletes the shapes after the last node has been converted.
void MaxToVXP::convertScene(bool adjustCamera, bool adjustEnvironment, std::uint32_t flags) {
  if (options->exportHairAndFur) runHostScript(hairAndFurConvertScript);
  const HairShapesCleanUp cleanUp(options->exportHairAndFur);
  // Counted with the strand shapes the script made, so the pass ends at 100 %.
  countNodeTotal();
  passFirstNode = nodesDone;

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
  // Layers are marked in the lowest bit: 0x8400 becomes 0x8401.
  writer->api()->flags(options->exportLayers ? flags | 1u : flags);
  // Cameras are collected from the root even when the rest of the scene goes out by layers.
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
    // The host's unit types run inches, feet, miles, millimetres, centimetres, metres, kilometres.
    // Each factor is the number of such units in one metre, so 250 centimetres divided by 100 are
    // 2.5 metres.
    case 0: return 39.37008f;
    case 1: return 3.28084f;
    case 2: return 1.0f / 1609.344f;
    case 3: return 1000.0f;
    case 4: return 100.0f;
    case 5: return 1.0f;
    case 6: return 0.001f;
    // A type outside the list is treated as metres.
    default: return 1.0f;
  }
}
