// Game-file pages: a file name for a name.
#pragma once

#include "core/cfile/cfile.h"
#include "gamedata/manage/gamefile.h"

using GameFilePage = GameFileInfo;

// Reads game-file pages and stores them in the Gamefiles table, either in a new entry or in one
// given by index.
bool gamefilepage_Read(CFILE *file, GameFilePage &page);
int gamefilepage_AllocAssign(GameFilePage &page, CFILE *file);
bool gamefilepage_Assign(GameFilePage &page, int index, CFILE *file);
void gamefilepage_HandleMain(CFILE *file, bool overwrite);
void gamefilepage_HandleLocal(CFILE *file);
