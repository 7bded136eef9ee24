/*
 * Keeps a fixed table of named files, searched from the start each time; gamefile_Init empties it,
 * and gamefile_Alloc marks an entry used before its caller has filled in the names.
 */
#include "gamedata/manage/gamefile.h"

#include <cstring>
#include <strings.h>

GameFileInfo Gamefiles[MAX_GAMEFILES];
int Num_gamefiles = 0;

void gamefile_Init() {
    std::memset(Gamefiles, 0, sizeof Gamefiles);
    Num_gamefiles = 0;
}

int gamefile_Alloc() {
    for (int i = 0; i < MAX_GAMEFILES; i++) {
        if (Gamefiles[i].used) continue;
        Gamefiles[i] = GameFileInfo{};
        Gamefiles[i].used = 1;
        Num_gamefiles++;
        return i;
    }
    return -1;
}

int gamefile_Find(const char *name) {
    for (int i = 0; i < MAX_GAMEFILES; i++)
        if (Gamefiles[i].used && strcasecmp(Gamefiles[i].name, name) == 0) return i;
    return -1;
}
