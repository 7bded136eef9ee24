// The fonts of the sample data set, drawn from the font writer's built-in patterns.
#pragma once

#include <cstdint>
#include <vector>

namespace h3content {

std::vector<uint8_t> content_BriefingFont();    // "briefing.fnt"
std::vector<uint8_t> content_BigBriefingFont(); // "bbriefing.fnt"
std::vector<uint8_t> content_MenuFont();        // "newmenu.fnt"
std::vector<uint8_t> content_SmallUiFont();     // "smallui.fnt"
std::vector<uint8_t> content_LargeUiFont();     // "largeui.fnt"
std::vector<uint8_t> content_LowHudFont();      // "lohud.fnt"
std::vector<uint8_t> content_HighHudFont();     // "hihud.fnt"

} // namespace h3content
