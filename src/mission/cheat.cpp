#include "mission/cheat.h"

#include "core/trace.h"

bool CheatUsed = false;

// TODO: the stored codes and their effects come with missions and scripting.
bool RenderStatsShown = false;
uint8_t TexturesOffFlag = 0;

void cheat_FeedKey(int) {
    trace_Record("cheat_FeedKey");
}
