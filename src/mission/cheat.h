// Typed cheat codes.
#pragma once

#include <cstdint>

// The render statistics display, switched by one of the codes.
extern bool RenderStatsShown;
// While 1 the hardware renderers draw the error bitmap in place of every bitmap; switched by one of the
// codes.
extern uint8_t TexturesOffFlag;

void cheat_FeedKey(int key);

// A cheat code was used this game: scores are no longer kept.
extern bool CheatUsed;
