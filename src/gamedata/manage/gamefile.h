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
