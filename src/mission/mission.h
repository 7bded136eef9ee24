// The current mission: its description, its levels, the level sequence and the mission archives.
#pragma once

#include <cstdint>

// NUMLEVELS is held to this: branch and secret targets are stored in a byte.
constexpr int MAX_MISSION_LEVELS = 255;
constexpr int MAX_MISSION_URLS = 5;
constexpr int MAX_STAGE_LINES = 12;

// Level flags.
enum : uint32_t {
    LVLFLAG_INTRO_MOVIE = 0x001,
    LVLFLAG_END_MOVIE = 0x002,
    LVLFLAG_BRIEFING = 0x004,
    LVLFLAG_SECRET = 0x010,
    LVLFLAG_HOG = 0x020,
    LVLFLAG_BRANCH = 0x040,
    LVLFLAG_SCORE = 0x100,
    LVLFLAG_FINAL = 0x200,
};

// Mission flag 32: the current level's secret exit was asked for.
constexpr uint32_t MSNFLAG_SECRET_OPEN = 0x80000000u;

struct MissionLevel {
    uint32_t flags;
    char *intro_movie;
    char *end_movie;
    char *filename; // MINE
    char *briefing;
    char *hog;
    char *score;
    char *progress;
    uint8_t branch_level;
    uint8_t secret_level;
};

struct MissionState {
    int32_t archive;
    uint32_t flags;
    char *filename; // as given to mission_ParseMsn; null: no mission
    char name[32];
    char author[32];
    char desc[128];
    char *extra_hog;
    char email[256];
    char second_text[256];
    uint8_t multi_allowed;
    uint8_t single_allowed;
    uint8_t training;
    int32_t num_levels;
    int32_t cur_level;
    MissionLevel *levels;
    MissionLevel *level; // the current level's record
    uint8_t loading_active;
    uint8_t loading_picture;
    int32_t stage_lines;
    uint8_t skip_movie;
    int32_t voice_archive;
    char path[260];
    char urls[MAX_MISSION_URLS][300];

    // The sequencer's own: the level's script module is open.
    bool level_script_loaded;
    // The training mission's first run: the quit request asks whether to keep it.
    bool training_first_run;
};

struct MissionSummary {
    char name[32];
    char author[32];
    char desc[128];
    uint8_t multi_allowed;
    uint8_t single_allowed;
    uint8_t training;
    int32_t num_levels;
    char keywords[300];
};

extern MissionState Current_mission;
// Set while a level is being restored from a saved game; cleared at the end of the level.
extern bool MissionRestoring;
// The directory the missions live in, made at start-up.
extern char MissionsDirectory[260];

// The last parse failure: its string number and line (0 when the file could not be opened), kept for
// the lists that show why a mission cannot be played.
struct MissionParseFailure {
    int text;
    int line;
};
extern MissionParseFailure MissionParseError;

// Loading-screen kinds.
enum : int {
    LOADSCREEN_OPEN = 1,
    LOADSCREEN_LEVEL = 2,
    LOADSCREEN_DATA = 3,
    LOADSCREEN_DONE = 4,
    LOADSCREEN_CLOSE = 200,
};

void mission_Setup();
void mission_Clear();
void mission_Release();
bool mission_ParseMsn(const char *file);
bool mission_MountArchive(const char *path);
void mission_UnmountArchive();
bool mission_StartLevelN(int level);
void mission_ApplyLevelText(const char *levelFile);
// The level's script module, named like the level file: opened at the level start (the level receives
// 260, then every object is bound and announced), closed after the level has received 261.
void mission_OpenLevelDll();
void mission_CloseLevelDll();
void mission_RunMovie(const char *movie);
bool mission_RunBriefing();
void mission_WrapToFirstLevel();
void mission_InfoScreen(const char *title, const char *text, int flip);
void mission_LoadingScreen(int kind, float fraction, const char *stage);

bool mission_ReadSummary(const char *file, MissionSummary *summary);
bool mission_OpenMsn(const char *file, MissionSummary *summary);
const char *mission_DisplayName(const char *file);
bool mission_AllowsMultiplayer(const char *file);
// The summary's multiplayer field (0 for none).
int mission_MultiplayerValue(const MissionSummary *summary);
int mission_TestKeywords(const char *file, const char *needs);

// A name that stays where it is looked up: not empty, no folder separator, no drive, no "..".
bool mission_IsBareName(const char *name);
// A copy on the heap the mission frees with its records.
char *mission_DupString(const char *text);
// The loading screen's state, for the screen's tests.
const char *mission_StageLine(int index);
float mission_LoadingBar(int bar);
