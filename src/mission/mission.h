// The current mission: its levels, the level sequence and the mission archives.
#pragma once

#include <cstdint>

constexpr int MAX_MISSION_LEVELS = 30;

// Level flags.
enum : uint32_t {
    LVLFLAG_INTRO_MOVIE = 0x01,
    LVLFLAG_END_MOVIE = 0x02,
    LVLFLAG_SHIP_SELECT = 0x04,
    LVLFLAG_SECRET_BRANCH = 0x10,
    LVLFLAG_BRANCH = 0x40,
    LVLFLAG_FINAL = 0x200,
};

// Mission flags: a secret-level branch is open.
constexpr uint32_t MSNFLAG_SECRET_OPEN = 0x80000000u;

struct LevelInfo {
    uint32_t flags;
    char intro_movie[64];
    char end_movie[64];
    char filename[64];
    char music_theme[64];
    uint8_t branch_level;
    uint8_t secret_level;
};

// TODO: the mission reader, the mission keywords and the level table come with missions.
struct MissionInfo {
    char filename[260]; // empty: no mission
    int cur_level;
    LevelInfo *level; // the current level's record
    int num_levels;
    uint32_t flags;
    LevelInfo levels[MAX_MISSION_LEVELS];
    bool level_script_loaded;
    // The training mission's first run: the quit request asks whether to keep it.
    bool training_first_run;
};

extern MissionInfo Current_mission;

void mission_Setup();
void mission_Clear();
void mission_InfoScreen(const char *title, const char *text, int flag);
void mission_LoadingScreen(int stage, float fraction, int flag);
bool mission_StartLevelN(int level);
// The level's script module, named like the level file: opened at the level start (the level receives
// 260, then every object is bound and announced), closed after the level has received 261.
void mission_OpenLevelDll();
void mission_CloseLevelDll();
void mission_ApplyLevelText(const char *levelFile);
bool mission_ChooseShip();
bool mission_MountArchive(const char *file);
void mission_UnmountArchive();
void mission_RunMovie(const char *movie);
void mission_WrapToFirstLevel();
