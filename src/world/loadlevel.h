// The level file reader: a header and tagged chunks of rooms, objects, triggers, paths, routes, node
// graphs, lightmaps, terrain and level information, in any version from 13 to 132.
#pragma once

#include <cstdint>

#include "gamedata/gametexture.h"
#include "world/door.h"

constexpr int LEVEL_FILE_VERSION = 132;
constexpr int LEVEL_FILE_OLDEST = 13;
constexpr int MAX_GENERIC_REMAP = 810;

struct BounceTexture {
    int32_t texture;
    float bounce;
};

extern char level_name[100];
extern char level_designer[100];
extern char level_info_line[100];
extern char level_notes[1000];
extern int level_wall_hit_sound;
extern int level_glass_break_sound;
extern BounceTexture bounce_textures[3];
extern int32_t level_file_checksum;
// The version of the level read last.
extern int LevelFileVersion;
// The file's texture numbers to the running program's; -1 names nothing.
extern int16_t LevelTextureMap[MAX_TEXTURES];
extern int16_t LevelGenericMap[MAX_GENERIC_REMAP];
extern int16_t LevelDoorMap[MAX_DOORS];
// Team masks of the player starts.
extern int32_t PlayerStartTeams[32];
// Items the new level will page in.
extern int PageInCount;

// 1 when the level was read; 0 when the file cannot be opened, is not a level of a known version, or is
// damaged (then the level tables are empty again).
int loadlevel_ReadLevelFile(const char *name);
// The level name in the current language, or the name itself.
const char *loadlevel_LocalizedLevelName(const char *name);
void loadlevel_CountPageIns();
// Float to int32 toward zero, defined for every input: NaN gives 0, values beyond int32 its limits.
int32_t loadlevel_Truncate(float value);
struct CFILE;
// The "MTCN" chunk of at most bytes bytes: a count, then that many matter-centre records into the table.
// False for a damaged or refused record, with every matter centre made dropped again.
bool loadlevel_ReadMatcens(CFILE *file, int bytes);
