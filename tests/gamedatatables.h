// The game-data tables a table-file load fills, started empty, for the tests and benchmarks that load
// tables. What the tables held is released by the caller first (its own exit handlers or frees).
#pragma once

#include <cstring>

#include "audio/soundtable.h"
#include "gamedata/gametexture.h"
#include "gamedata/manage/gamefile.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/megacell.h"
#include "robots/weapon.h"
#include "world/door.h"

inline void StartGameDataTables() {
    gametexture_Init();
    vclip_Init();
    for (WeaponDef &w : Weapons)
        w = WeaponDef{};
    Num_weapons = 0;
    objinfo_InitTable();
    ship_InitTable();
    sound_ClearTables();
    door_ClearAll();
    gamefile_Init();
    std::memset(Megacells, 0, sizeof Megacells);
    Num_megacells = 0;
    polymodel_ClearAll();
}
