// The TelCom's art drawn in code: the console with its two monitors, power button and lamp, the picture
// whose alpha marks them, the hotspot map built from it, the main menu's pieces, the monitors' glare and
// power bar, and the sample mission's briefing for level 1.
#pragma once

#include <cstdint>
#include <vector>

#include "content/content.h"

namespace h3content {

// Every TelCom file of the data set.
std::vector<Item> content_TelComItems();
// The briefing of level 1 and the files it names, for the mission archive.
std::vector<uint8_t> content_Level1Briefing();
// The briefing of level 2: one screen, after which the ship for the crater fields is chosen.
std::vector<uint8_t> content_Level2Briefing();
// The briefing of pilot training: one screen with the keys of a first flight.
std::vector<uint8_t> content_TrainingBriefing();
struct NamedFile {
    const char *name;
    std::vector<uint8_t> (*build)();
};
const std::vector<NamedFile> &content_BriefingArt();
// The alpha map of the console picture: 255 nothing, 128/129 the windows, 254 their rounded corners, 1 the
// power button, 2 the lamp.
std::vector<uint8_t> content_TelComAlpha();

} // namespace h3content
