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
// "netlevel.h3l": the mine of level 1 for network games: eight player starts over the entry hall and the
// reactor hall, the red team's in the one and the blue team's in the other, which are the teams' bases; its
// doors, glass, sentries and powerups as they are.
// The mine lies moved by NetLevelOffset, so that every place in it has x and z from 0 up.
inline constexpr Vector3 NetLevelOffset{192, 0, 128};
h3writers::LevelDesc content_NetLevelDesc();
std::vector<uint8_t> content_NetLevel();

} // namespace h3content
