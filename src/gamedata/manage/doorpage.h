// Door pages: the kinds of doors a level can place.
#pragma once

#include "core/cfile/cfile.h"
#include "gamedata/manage/manage.h"
#include "world/door.h"

struct DoorPage {
    DoorInfo door;
    char model_name[PAGENAME_LEN];
    char open_sound_name[PAGENAME_LEN];
    char close_sound_name[PAGENAME_LEN];
};

bool doorpage_Read(CFILE *file, DoorPage &page);
bool doorpage_LoadFromTable(const char *name, DoorPage &page, int offset);
int doorpage_AllocAssign(DoorPage &page, CFILE *file);
// The sounds are resolved whether or not the model loads; false when it does not.
bool doorpage_Assign(DoorPage &page, int index, CFILE *file);
void doorpage_HandleMain(CFILE *file, bool overwrite);
void doorpage_HandleLocal(CFILE *file);
