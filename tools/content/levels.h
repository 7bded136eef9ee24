// The sample levels.
#pragma once

#include <cstdint>
#include <vector>

#include "writers/levelwriter.h"

namespace h3content {

// "level1.h3l": a lit mine of halls and corridors joined by portals, with two sliding doors (the vault's
// needs either of two keys), a trigger on a portal and a one-shot one on a wall, a patrol path and two
// player starts, and navigation nodes in every room.
h3writers::LevelDesc content_Level1Desc();
std::vector<uint8_t> content_Level1();
// "level2.h3l": rolling terrain with a crater hole, a bunker seen from outside and the hall behind it.
// Both levels' bytes carry the route tables and face boxes their rebuild makes (read back once through the
// game's level reader, which leaves the world tables empty).
h3writers::LevelDesc content_Level2Desc();
std::vector<uint8_t> content_Level2();

} // namespace h3content
