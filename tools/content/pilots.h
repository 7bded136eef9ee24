// The pilot content: the face picture library and a control preset.
#pragma once

#include <cstdint>
#include <vector>

namespace h3content {

// "PPics.Hog": three faces filed under "Blake", one each under a few other first names.
std::vector<uint8_t> content_PilotPictures();
// "Classic.pld": a control preset holding the game-control table's default bindings.
std::vector<uint8_t> content_ControlPreset();

} // namespace h3content
