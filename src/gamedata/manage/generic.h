// Generic object pages: robots, powerups, clutter and buildings, and the way other pages turn an object
// name into a definition index.
#pragma once

#include "core/cfile/cfile.h"
#include "gamedata/manage/manage.h"
#include "objects/objinfo.h"

constexpr int GENERIC_DESCRIPTION_LEN = 1024;

struct GenericPage {
    GenericPage() = default;
    GenericPage(const GenericPage &) = delete;
    GenericPage &operator=(const GenericPage &) = delete;
    ~GenericPage();

    ObjectTypeInfo info; // its three part pointers stay null; the parts are below
    AiSettings ai;
    BatteryDef batteries[MAX_WBS_PER_OBJ];
    AnimState anim[NUM_MOVEMENT_CLASSES][NUM_ANIMS_PER_CLASS];
    char *description = nullptr; // from the heap, handed to the definition when assigned
    int version = 0;
    char model_names[3][PAGENAME_LEN]; // model, medium-detail, low-detail
    char sound_names[MAX_OBJ_SOUNDS][PAGENAME_LEN];
    char contents_names[2][PAGENAME_LEN];
    char ai_sound_names[AI_SOUNDS][PAGENAME_LEN];
    char gun_names[MAX_WBS_PER_OBJ][MAX_WB_GUNPOINTS][PAGENAME_LEN];
    char fire_sound_names[MAX_WBS_PER_OBJ][MAX_WB_FIRING_MASKS][PAGENAME_LEN];
    char anim_sound_names[NUM_MOVEMENT_CLASSES][NUM_ANIMS_PER_CLASS][PAGENAME_LEN];
};

void generic_SetPageDefaults(GenericPage &page);
// False when a battery holds more firing steps than it has room for, or the death types a negative count.
bool generic_ReadPage(CFILE *file, GenericPage &page);
// The ammunition of a powerup page older than version 25, by the powerup's name.
int generic_OldAmmoCount(const GenericPage &page);
bool generic_LoadFromTable(const char *name, GenericPage &page, int offset);
// The index of the object definition of that name, loading its page from the table being read (from
// file's position, or the start) when it is not loaded yet; -1 when no page holds it.
int generic_FindOrLoad(const char *name, CFILE *file);
int generic_AllocAssign(GenericPage &page, CFILE *file);
// False when a model cannot be loaded; the names after it stay unresolved.
bool generic_AssignPage(GenericPage &page, int index, CFILE *file);
void generic_HandleMain(CFILE *file, bool overwrite);
void generic_HandleLocal(CFILE *file);
