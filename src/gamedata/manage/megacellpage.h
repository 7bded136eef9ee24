// Megacell pages: grids of textures laid over faces as one picture.
#pragma once

#include "core/cfile/cfile.h"
#include "gamedata/manage/manage.h"
#include "robots/megacell.h"

constexpr int MEGACELL_CELLS = MAX_MEGACELL_WIDTH * MAX_MEGACELL_HEIGHT;

struct MegacellPage {
    MegacellInfo cell;
    char texture_names[MEGACELL_CELLS][PAGENAME_LEN];
};

bool megacellpage_Read(CFILE *file, MegacellPage &page);
int megacellpage_AllocAssign(MegacellPage &page, CFILE *file);
bool megacellpage_Assign(MegacellPage &page, int index, CFILE *file);
// Every page makes a new megacell, duplicates included.
void megacellpage_HandleMain(CFILE *file, bool overwrite);
// Replaces a megacell of the same name in place; nothing is registered with an addon table.
void megacellpage_HandleLocal(CFILE *file);
