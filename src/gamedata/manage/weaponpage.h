// Weapon pages: every weapon the game fires, and the way other pages turn a weapon name into an index.
#pragma once

#include "core/cfile/cfile.h"
#include "gamedata/manage/manage.h"
#include "robots/weapon.h"

constexpr int WEAPON_SOUND_SLOTS = 7;

struct WeaponPage {
    WeaponDef weapon;
    char image_name[PAGENAME_LEN];
    char flight_image_name[PAGENAME_LEN];
    char explosion_name[PAGENAME_LEN];
    char smoke_name[PAGENAME_LEN];
    char scorch_name[PAGENAME_LEN];
    char icon_name[PAGENAME_LEN];
    char child_name[PAGENAME_LEN];
    char alternate_child_name[PAGENAME_LEN];
    char particle_name[PAGENAME_LEN];
    char impact_object_name[PAGENAME_LEN];
    char sound_names[WEAPON_SOUND_SLOTS][PAGENAME_LEN];
};

void weaponpage_SetDefaults(WeaponPage &page);
bool weaponpage_Read(CFILE *file, WeaponPage &page);
bool weaponpage_LoadFromTable(const char *name, WeaponPage &page, int offset);
// The index of the weapon of that name, loading its page from the table being read (from file's
// position, or the start) when it is not loaded yet; -1 when no page holds it.
int weaponpage_FindOrLoad(const char *name, CFILE *file);
int weaponpage_AllocAssign(WeaponPage &page, CFILE *file);
// False when the image or the flight image cannot be loaded; the names after it stay unresolved.
bool weaponpage_Assign(WeaponPage &page, int index, CFILE *file);
void weaponpage_HandleMain(CFILE *file, bool overwrite);
void weaponpage_HandleLocal(CFILE *file);
