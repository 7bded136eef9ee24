#include "gamedata/manage/gamefile.h"

#include <cstring>

GameFileInfo Gamefiles[MAX_GAMEFILES];
int Num_gamefiles = 0;

void gamefile_Init() {
    std::memset(Gamefiles, 0, sizeof Gamefiles);
    Num_gamefiles = 0;
}
