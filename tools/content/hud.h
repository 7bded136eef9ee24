// The sample HUD: its "hud.inf", the HUD's images and the reticle's, drawn in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writers/hudwriter.h"
#include "writers/kofwriter.h"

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

// The sample ship's cockpit: its model ("cockpit.kof": a dashboard with seven monitors, a viewer and a
// glass layer, rising into place over 2 s), its info file ("pyrogl.cki"), and its images with the gauges'
// pictures (the shield rings, the ship, energy and afterburner bars, the invulnerability pulse).
h3writers::KofModel content_CockpitModelDesc();
std::vector<uint8_t> content_CockpitModel();
h3writers::HudFileDesc content_CockpitInfoDesc();
std::vector<uint8_t> content_CockpitInfo();
const std::vector<NamedImage> &content_CockpitImages();
// The static noise of a lost small view, as the kaf clip of the texture "Static"; a scorch mark.
std::vector<uint8_t> content_StaticClip();
std::vector<uint8_t> content_ScorchMark();

} // namespace h3content
