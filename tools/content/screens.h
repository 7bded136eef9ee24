// The full-screen pictures and the text of the screens around the game: the results screen's backgrounds
// and the credits.
#pragma once

#include <cstdint>
#include <vector>

#include "content/content.h"

namespace h3content {

// 640 × 480 pictures drawn in code.
std::vector<uint8_t> content_MainMenuBackground();   // "mainmenu.kgf"
std::vector<uint8_t> content_ResultsBackground();    // "multimain.kgf"
std::vector<uint8_t> content_NetResultsBackground(); // "mplvlr.kgf"
std::vector<uint8_t> content_CreditsBackground();    // "CreditsBackground.tga"
// "GameCredits.txt": every kind of line the credits screen reads.
std::vector<uint8_t> content_GameCredits();

std::vector<Item> content_ScreenItems();

} // namespace h3content
