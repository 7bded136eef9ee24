#include "mission/mission.h"

#include <cstring>

#include "core/trace.h"
#include "world/loadlevel.h"

MissionInfo Current_mission;

void mission_Setup() {
    trace_Record("mission_Setup");
    std::memset(&Current_mission, 0, sizeof Current_mission);
}
void mission_Clear() {
    trace_Record("mission_Clear");
}
void mission_InfoScreen(const char *, const char *, int) {
    trace_Record("mission_InfoScreen");
}
void mission_LoadingScreen(int, float, int) {
    trace_Record("mission_LoadingScreen");
}
// TODO: the level's script module, its music and the route-table check come with missions.
bool mission_StartLevelN(int level) {
    trace_Record("mission_StartLevelN");
    if (level < 1 || level > Current_mission.num_levels) return false;
    return loadlevel_ReadLevelFile(Current_mission.levels[level - 1].filename) != 0;
}
void mission_OpenLevelDll() {
    trace_Record("mission_OpenLevelDll");
    Current_mission.level_script_loaded = true;
}
void mission_ApplyLevelText(const char *) {
    trace_Record("mission_ApplyLevelText");
}
bool mission_ChooseShip() {
    trace_Record("mission_ChooseShip");
    return true;
}
bool mission_MountArchive(const char *) {
    trace_Record("mission_MountArchive");
    return true;
}
void mission_UnmountArchive() {
    trace_Record("mission_UnmountArchive");
}
void mission_RunMovie(const char *) {
    trace_Record("mission_RunMovie");
}
void mission_WrapToFirstLevel() {
    trace_Record("mission_WrapToFirstLevel");
    Current_mission.cur_level = 1;
}
