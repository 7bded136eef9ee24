// The saved-game reader: reloads the saved mission and level, maps the stored table indices to the
// running game's by name, and overwrites the fresh level section by section. The demo player reads the
// name-table, room, trigger, object, player, effect and spewer sections of a demo header through it.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

struct CFILE;
struct Object;
struct VisEffect;

// Results of loadstate_ReadFile.
enum : int {
    LOADSTATE_OK = 0,
    LOADSTATE_NO_FILE = 1,
    // A size or count that does not fit its table or what is left of the file (also a short file).
    LOADSTATE_BAD_SIZE = 2,
    LOADSTATE_NO_LEVEL = 3,
    LOADSTATE_NO_MISSION = 4,
    // A handle or an index that does not belong where it stands; also a script section or HUD items that
    // cannot be read.
    LOADSTATE_BAD_INDEX = 5,
    // The level is not the one the game was saved in (its rooms or triggers differ).
    LOADSTATE_LEVEL_CHANGED = 6,
};

// The tables that turn stored indices into the running game's; made for one read.
struct LoadRemap {
    int16_t generic[810];
    int16_t models[1000];
    int16_t doors[60];
    int16_t ships[10];
    int16_t weapons[200];
    int16_t textures[2800];
    int16_t bitmaps[5000];
};

int loadstate_ReadFile(const char *path);
// Reads the count file beside path, raises it by one, keeps it as the running restore count and writes it
// back.
void loadstate_GetCountFile(const char *path);
// The 32-byte description (at most 31 characters) and, when picture is not null, the picture (-1 none).
// False when the file cannot be opened or holds no description (the description is then string 333).
bool loadstate_PeekDescription(const char *path, char *description, BitmapHandle *picture);
BitmapHandle loadstate_GetPicture(CFILE *file);

// The sections, each 0 or a result code; a short read raises the file layer's error.
int loadstate_GetNameTables(CFILE *file, LoadRemap *remap);
int loadstate_RestartMissionLevel(const char *mission, int level);
int loadstate_GetRooms(CFILE *file, const LoadRemap *remap);
int loadstate_GetTriggers(CFILE *file);
int loadstate_GetObjects(CFILE *file, int version, const LoadRemap *remap);
int loadstate_GetPlayer(CFILE *file);
int loadstate_GetMatcens(CFILE *file);
int loadstate_GetEffects(CFILE *file);
int loadstate_GetSpewers(CFILE *file);
int loadstate_GetObjAiBlock(CFILE *file, Object *obj);
int loadstate_GetObjExtraBlock(CFILE *file, Object *obj);
int loadstate_GetObjBatteries(CFILE *file, Object *obj, int most);
// A 108-byte record of the older effect layout into the current 104 bytes.
void loadstate_ConvertOldEffect(const uint8_t in[108], uint8_t out[104]);
