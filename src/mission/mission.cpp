#include "mission/mission.h"

#include <cstdio>
#include <cstring>

#include "core/ddio/winfile.h"
#include "core/trace.h"
#include "mission/objscript.h"
#include "mission/talvor.h"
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
namespace {
const LevelInfo *CurrentLevel() {
    if (Current_mission.level) return Current_mission.level;
    int n = Current_mission.cur_level;
    if (n < 1 || n > Current_mission.num_levels || n > MAX_MISSION_LEVELS) return nullptr;
    return &Current_mission.levels[n - 1];
}
} // namespace

// TODO: the mission's restore flag comes with missions.
void mission_OpenLevelDll() {
    trace_Record("mission_OpenLevelDll");
    const LevelInfo *level = CurrentLevel();
    if (level && level->filename[0]) {
        char base[DDIO_MAX_PATH], name[DDIO_MAX_PATH + 8];
        ddio_SplitFullPath(level->filename, nullptr, base, nullptr);
        std::snprintf(name, sizeof name, "%s.dll", base);
        Current_mission.level_script_loaded = talvor_OpenLevelScriptDll(name) >= 0;
        if (!talvor_IsRestoring()) talvor_RaiseLevelEvent(EVT_CREATED, nullptr);
    }
    objscript_BindAll();
}

void mission_CloseLevelDll() {
    trace_Record("mission_CloseLevelDll");
    if (CurrentLevel()) talvor_RaiseLevelEvent(EVT_DESTROYED, nullptr);
    talvor_CloseLevelModule();
    Current_mission.level_script_loaded = false;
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
