// Ship pages: the ships the player can fly.
#pragma once

#include "core/cfile/cfile.h"
#include "gamedata/manage/manage.h"
#include "objects/ship.h"

struct ShipPage {
    ShipInfo ship;
    char model_name[PAGENAME_LEN];
    char dying_model_name[PAGENAME_LEN];
    char gun_weapon_names[MAX_WBS_PER_OBJ][MAX_WB_GUNPOINTS][PAGENAME_LEN];
    char fire_sound_names[MAX_WBS_PER_OBJ][MAX_WB_FIRING_MASKS][PAGENAME_LEN];
    char med_model_name[PAGENAME_LEN];
    char lo_model_name[PAGENAME_LEN];
    char firing_sound_names[MAX_WBS_PER_OBJ][PAGENAME_LEN];
    char fire_flags_sound_names[MAX_WBS_PER_OBJ][PAGENAME_LEN];
    char spew_powerup_names[MAX_WBS_PER_OBJ][PAGENAME_LEN];
};

// False when a battery holds more firing steps than it has room for.
bool shippage_Read(CFILE *file, ShipPage &page);
bool shippage_LoadFromTable(const char *name, ShipPage &page, int offset);
int shippage_AllocAssign(ShipPage &page, CFILE *file);
// False when a model cannot be loaded; the names after it are not resolved then.
bool shippage_Assign(ShipPage &page, int index, CFILE *file);
void shippage_HandleMain(CFILE *file, bool overwrite);
void shippage_HandleLocal(CFILE *file);
