#include "net/gamedll.h"

#include "core/trace.h"

GameModuleEvent GameModuleEventData{};
GameModuleEventEntry GameModuleEvents = nullptr;

// TODO: loading the module comes with multiplayer and networking.
void gamedll_CallEvent(int event, GameModuleEvent *record) {
    trace_Record("gamedll_CallEvent");
    if (GameModuleEvents) GameModuleEvents(event, record);
}
bool gamedll_Load(const char *, int) {
    trace_Record("gamedll_Load");
    return true;
}
void gamedll_Unload() {
    trace_Record("gamedll_Unload");
}
