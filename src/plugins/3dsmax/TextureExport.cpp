// Texture maps become image files for the renderer: bitmap textures by their own
// file, every other map baked once per file name into the resource folder.
#include "MaterialBuilder.h"
#include "MaxToVXP.h"

#include "FileReplacement.h"
#include "InstallLocator.h"
#include "SmartMaterial.h"
#include "TextConversion.h"

#include <cwctype>
#include <map>
#include <memory>
#include <stdexcept>

std::set<WStr> writtenTextureNames;
std::vector<TextureBakeFailure> textureBakeFailures;

namespace {

// The baked file stems handed out in this export run, by material, and the stems
// taken (folded to lower case, as Windows compares file names).
struct BakedFileStems {
  std::map<AnimHandle, std::wstring> byMaterial;
  std::set<std::wstring> taken;
};
BakedFileStems bakedFileStems;

// The material that baked each file: a file another material baked is baked again.
std::map<WStr, AnimHandle> textureBakers;

}  // namespace

void forgetBakedFileStems() { bakedFileStems = BakedFileStems(); }

namespace {

constexpr Class_ID kBitmapTexture(0x240, 0);
constexpr int kBakeSize = 1024;
constexpr int kMinRendererVersion = 6;
constexpr int kMaxRendererVersion = 99;

const wchar_t* slotWord(TextureSlot kind) {
  switch (kind) {
    case TextureSlot::diffuse: return L"diffuse";
    case TextureSlot::bump: return L"bump";
    case TextureSlot::specular: return L"specular";
    case TextureSlot::opacity: return L"opacity";
  }
  return L"";
}

int channelEntry(TextureSlot kind) {
  switch (kind) {
    case TextureSlot::diffuse: return MaterialBuilder::channelDiffuse;
    case TextureSlot::bump: return MaterialBuilder::channelBump;
    case TextureSlot::specular: return MaterialBuilder::channelSpecular;
    case TextureSlot::opacity: return MaterialBuilder::channelOpacity;
  }
  return MaterialBuilder::channelDiffuse;
}

void setTexture(orv::SmartMaterial& material, TextureSlot kind, std::string path) {
  switch (kind) {
    case TextureSlot::diffuse: material.setDiffuseTexture(std::move(path)); break;
    case TextureSlot::bump: material.setBumpTexture(std::move(path)); break;
    case TextureSlot::specular: material.setSpecularTexture(std::move(path)); break;
    case TextureSlot::opacity: material.setOpacityTexture(std::move(path)); break;
  }
}

// A material name as one file name inside the texture folder: separators, drive
// colons and the other characters Windows refuses in file names become '_', so a
// host name cannot lead the baked file out of the folder.
std::wstring fileNamePart(const MSTR& name) {
  std::wstring part = name.data();
  for (wchar_t& c : part)
    if (c < 0x20 || c == L'/' || c == L'\\' || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' ||
        c == L'>' || c == L'|')
      c = L'_';
  return part;
}

std::wstring folded(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// The material's baked file stem: its name, made safe. A second material of the run
// whose name gives the same stem (equal, equal once made safe, or equal but for case)
// gets the first free "_2", "_3", ... after it, in the order the export meets them,
// so the same scene gets the same names in every session.
std::wstring bakedFileStem(Mtl* material) {
  const AnimHandle handle = Animatable::GetHandleByAnim(material);
  const auto known = bakedFileStems.byMaterial.find(handle);
  if (known != bakedFileStems.byMaterial.end()) return known->second;
  const std::wstring safe = fileNamePart(material ? material->GetName() : MSTR());
  std::wstring stem = safe;
  for (int n = 2; bakedFileStems.taken.count(folded(stem)) != 0; ++n) stem = safe + L"_" + std::to_wstring(n);
  bakedFileStems.taken.insert(folded(stem));
  bakedFileStems.byMaterial.emplace(handle, stem);
  return stem;
}

}  // namespace

WStr textureFolder() { return WStr(installLocator().resourceFolder(kMinRendererVersion, kMaxRendererVersion) + L"/textures/"); }

namespace {

bool bakeFailed(const WStr& file, std::string reason) {
  const std::wstring name = file.data();
  for (const TextureBakeFailure& failure : textureBakeFailures)
    if (failure.file == name) return false;
  textureBakeFailures.push_back({name, std::move(reason)});
  return false;
}

}  // namespace

bool bakeTexmapToFile(MaterialBuilder&, Texmap* map, WStr file) {
  if (!map) return false;
  // The set alone would trust a file that was deleted since.
  if (writtenTextureNames.count(file) != 0 && fileExists(file.data())) return true;

  // The texture folder of an installation may not exist yet; without an installation
  // there is no folder of ours to bake into.
  const std::wstring resources = installLocator().resourceFolder(kMinRendererVersion, kMaxRendererVersion);
  if (resources.empty()) return bakeFailed(file, "no renderer installation with a resource folder was found");
  const std::wstring folder = resources + L"/textures";
  CreateDirectoryW(folder.c_str(), nullptr);
  if (!isDirectory(folder)) return bakeFailed(file, "the texture folder is not a folder that can be made");

  // Rendered beside the file and put in its place only when written whole: a failed
  // bake keeps the texture that an earlier scene names.
  std::unique_ptr<orv::FileReplacement> replacement;
  try {
    replacement = std::make_unique<orv::FileReplacement>(file.data());
  } catch (const std::runtime_error& error) {
    return bakeFailed(file, error.what());
  }
  replacement->releaseStream();
  BitmapInfo info;
  info.SetName(replacement->name().c_str());
  info.SetType(BMM_TRUE_32);
  info.SetWidth(kBakeSize);
  info.SetHeight(kBakeSize);
  Bitmap* bm = TheManager->Create(&info);
  if (!bm) return bakeFailed(file, "no bitmap could be made for it");
  map->RenderBitmap(0, bm, 1.0f, FALSE);
  const bool written = bm->OpenOutput(&info) == BMMRES_SUCCESS &&
                       bm->Write(&info, static_cast<DWORD>(BMM_SINGLEFRAME)) == BMMRES_SUCCESS;
  const bool closed = bm->Close(&info, 0) == BMMRES_SUCCESS;
  bm->DeleteThis();
  if (!written || !closed || !fileExists(replacement->name()))
    return bakeFailed(file, "the image file could not be written");
  try {
    replacement->commit();
  } catch (const std::runtime_error& error) {
    return bakeFailed(file, error.what());
  }
  writtenTextureNames.insert(file);
  return true;
}

void MaterialBuilder::exportTexture(Mtl* material, const Mesh& mesh, Texmap* map, TextureSlot kind) {
  if (!map) return;
  const int channel = map->GetMapChannel();
  if (!mesh.mapSupport(channel)) return;
  const int entry = channelEntry(kind);
  mapChannel[entry] = channel;

  if (map->ClassID() == kBitmapTexture) {
    map->GetUVTransform(uvTransform);
    BitmapTex* bitmapTex = dynamic_cast<BitmapTex*>(map);
    Bitmap* bitmap = bitmapTex ? bitmapTex->GetBitmap(time) : nullptr;
    if (!bitmap) return;
    BitmapInfo info(bitmapTex->GetMapName());
    if (BitmapStorage* storage = bitmap->Storage()) {
      info.CopyImageInfo(&storage->bi);
      const MaxSDK::Util::Path resolved = info.GetPathEx().GetResolvedAbsolutePath();
      // The scene holds the whole path in UTF-8, never its low bytes.
      setTexture(*smartMaterial, kind, orv::wideToUtf8(resolved.GetCStr()));
    }
    return;
  }

  const WStr file(std::wstring(textureFolder().data()) + bakedFileStem(material) + L"_" + slotWord(kind) + L".png");
  // Names go by order within a run: another run may have baked this file for another
  // material.
  const AnimHandle baker = Animatable::GetHandleByAnim(material);
  if (textureBakers.count(file) != 0 && textureBakers[file] != baker) writtenTextureNames.erase(file);
  // A map whose file is missing is left out: the material keeps its colour, and the
  // scene names no file that was not written.
  if (!bakeTexmapToFile(*this, map, file)) return;
  textureBakers[file] = baker;
  setTexture(*smartMaterial, kind, orv::wideToUtf8(file.data()));
  mapChannel[entry] = map->GetMapChannel();
}
