#include "net/gamedll.h"

#include <cstdio>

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

char GameModuleRequirements[GAMEDLL_REQUIREMENTS] = {};
bool GameModuleHasRequirements = true;
int GameModuleMinTeams = 1, GameModuleMaxTeams = 1;
bool gamedll_GetRequirementList(char *out, int size) {
    trace_Record("gamedll_GetRequirementList");
    if (!GameModuleHasRequirements || !out || size <= 0) return false;
    std::snprintf(out, static_cast<size_t>(size), "%s", GameModuleRequirements);
    return true;
}
void gamedll_GetTeamLimits(int *minimum, int *maximum) {
    if (minimum) *minimum = GameModuleMinTeams;
    if (maximum) *maximum = GameModuleMaxTeams;
}
