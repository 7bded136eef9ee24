// Typed cheat codes.
#pragma once

// The render statistics display, switched by one of the codes.
extern bool RenderStatsShown;

void cheat_FeedKey(int key);
