// Writes HUD files ("hud.inf") and ships' cockpit info files: a "[hud file]" line, the file-wide keys, then
// one block of keys per item ended by "create".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace h3writers {

struct HudPoint {
    int x = 0, y = 0;
};

struct HudItemDesc {
    int type = 0;
    std::optional<HudPoint> pos, posA, posB, textpos;
    std::optional<std::pair<float, float>> grscale;
    std::optional<int> alpha, sat;
    std::optional<uint32_t> rgb, textrgb;
    bool special = false;
    // Lines written as they stand before "create" (comments, damaged keys).
    std::vector<std::string> extra;
    // False leaves the block without its "create".
    bool create = true;
};

struct HudFileDesc {
    std::string header = "[hud file]";
    std::string reticlePrefix; // empty: no "reticleprefix"
    std::optional<HudPoint> reticleOffset;
    // The cockpit info keys: "ckptmodel", "shieldimg0".."shieldimg4", "shipimg", "afterburnimg",
    // "energyimg", "invpulseimg", "fullhudinf"; empty ones are left out.
    std::string cockpitModel;
    std::string shieldImages[5];
    std::string shipImage, afterburnImage, energyImage, invulnerableImage, fullHudFile;
    // Lines written as they stand after the file-wide keys.
    std::vector<std::string> extra;
    std::vector<HudItemDesc> items;
};

// The file's text, lines ended by CR LF as the game's editors wrote them.
std::vector<uint8_t> hud_Write(const HudFileDesc &file);

} // namespace h3writers
