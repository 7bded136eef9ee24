#include "net/multidll.h"

#include "core/trace.h"

#include <cstdio>

int MultiModuleGoAhead = 0;

namespace {
char LastRequested[64] = {};
} // namespace

// TODO: connection modules come with multiplayer.
bool multidll_Load(const char *name) {
    trace_Record("multidll_Load");
    std::snprintf(LastRequested, sizeof LastRequested, "%s", name ? name : "");
    return false;
}
const char *multidll_LastRequested() {
    return LastRequested;
}
void multidll_Unload() {
    trace_Record("multidll_Unload");
}
void multidll_Call(int) {
    trace_Record("multidll_Call");
}
void multidll_ScorePlayerJoined(int) {
    trace_Record("multidll_ScorePlayerJoined");
}
bool multidll_OnlineService() {
    return false;
}
