#include "net/gamedll.h"

#include "core/trace.h"

GameModuleEvent GameModuleEventData{};
GameModuleEventEntry GameModuleEvents = nullptr;

// TODO: loading the module comes with multiplayer and networking.
void gamedll_CallEvent(int event, GameModuleEvent *record) {
    trace_Record("gamedll_CallEvent");
    if (GameModuleEvents)
        GameModuleEvents(event, record);
}
