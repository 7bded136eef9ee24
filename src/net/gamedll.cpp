#include "net/gamedll.h"

#include "core/trace.h"

GameModuleEvent GameModuleEventData{};

// TODO: loading the module and calling it come with multiplayer and networking.
void gamedll_CallEvent(int, GameModuleEvent *) { trace_Record("gamedll_CallEvent"); }
