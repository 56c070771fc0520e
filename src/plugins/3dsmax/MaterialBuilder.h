// One host material converted into the renderer's smart material, with the texture
// coordinates (map channel, UV transform) its textures need.
#pragma once

#include "max.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace orv {
class SmartMaterial;
}

// The kinds of texture a material reader hands to the texture export.
enum class TextureSlot : int { diffuse = 0, bump = 1, specular = 2, opacity = 3 };

class MaterialBuilder {
public:
  // Entries of mapChannel, in their own order.
  enum MapChannelEntry { channelDiffuse = 0, channelOpacity = 1, channelBump = 2, channelSpecular = 3 };

  MaterialBuilder(Mtl* material, TimeValue t);

  Matrix3 uvTransform;
  Mtl* hostMaterial;  // not owned; null for a slot without material
  int32_t mapChannel[4] = {-1, -1, -1, -1};
  std::shared_ptr<orv::SmartMaterial> smartMaterial;
  std::string nameText;  // at most 255 characters
  TimeValue time;

  // Class dispatch and conversion of a host material (not null).
  void convertMaterial(const Mesh& mesh, Mtl* material);
  // The default material of a slot without a host material: the node's wire colour.
  void makeDefaultMaterial(INode* node, int slot);

  void readStandardMaterial(const Mesh& mesh, Mtl* material);
  void readGenericMaterial(const Mesh& mesh, Mtl* material);
  void readParamBlockMaterial(const Mesh& mesh, Mtl* material);

  // Records the map's channel and gives the material a texture path: a bitmap
  // texture's own file, any other map baked into the texture folder.
  void exportTexture(Mtl* material, const Mesh& mesh, Texmap* map, TextureSlot kind);
};

// Full paths of every texture baked while the plug-in library is loaded.
extern std::set<WStr> writtenTextureNames;

// A texture that could not be baked: its file and the reason.
struct TextureBakeFailure {
  std::wstring file;
  std::string reason;
};
// The bakes that failed since the export run began; each file once. The run tells
// the user when it ends.
extern std::vector<TextureBakeFailure> textureBakeFailures;

// Renders map into file at 1024 x 1024 unless that file was baked before and is still
// there. False when the file could not be written; the failure is then recorded in
// textureBakeFailures.
bool bakeTexmapToFile(MaterialBuilder& builder, Texmap* map, WStr file);

// Starts the baked file names afresh, as each export run does: the materials of a run
// are named in the order the run meets them.
void forgetBakedFileStems();

// The renderer's resource folder followed by "/textures/"; "/textures/" without installation.
WStr textureFolder();
