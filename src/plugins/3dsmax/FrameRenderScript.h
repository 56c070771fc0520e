// The Python script that a per-frame export writes beside its frame files; run in
// the renderer, it imports frames 1 to the last and renders one image of each.
#pragma once

#include <cstdint>
#include <string>

namespace Orv {

// Writes base + ".py" (base: the export path without its extension, 8-bit text
// as the file factory takes it). The frame files are base + four-digit index +
// ".vxp". Never throws; false when the script could not be written whole, with the
// reason in cause when one is given.
bool writeFrameRenderScript(std::string base, std::uint32_t lastFrame, std::string* cause = nullptr);

}  // namespace Orv
