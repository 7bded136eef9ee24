// The sample HUD: its "hud.inf", the HUD's images and the reticle's, drawn in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writers/hudwriter.h"

namespace h3content {

// The items of the full HUD: shields, energy, afterburner, both weapons, inventory, ship status, warnings
// and countermeasures, each with what its graphical and its plain form need.
h3writers::HudFileDesc content_HudDesc();
std::vector<uint8_t> content_HudFile();

// The seven HUD images by file name ("hudarrow.kgf" ...), and the reticle's parts ("ret_pr0a.kgf" ...).
struct NamedImage {
    std::string name;
    std::vector<uint8_t> (*build)();
};
const std::vector<NamedImage> &content_HudImages();

} // namespace h3content
