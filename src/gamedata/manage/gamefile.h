// The table of named game files: a file name for a name.
#pragma once

#include <cstdint>

constexpr int MAX_GAMEFILES = 1500;

struct GameFileInfo {
    char name[35];
    char file_name[35];
    uint8_t used;
};

extern GameFileInfo Gamefiles[MAX_GAMEFILES];
extern int Num_gamefiles;

// Every entry free.
void gamefile_Init();
// The first free entry, cleared and taken; -1 when all are used.
int gamefile_Alloc();
// The first used entry whose name equals name without regard to case; -1 when none.
int gamefile_Find(const char *name);
