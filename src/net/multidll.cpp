#include "net/multidll.h"

#include "core/trace.h"

// TODO: connection modules come with multiplayer.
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
