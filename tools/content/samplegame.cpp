/*
 * Brings the engine up far enough to run a mission: tables first, then the mission and the world
 * systems, then the players. A failed table step returns at once and leaves the earlier steps
 * done.
 */
#include "content/samplegame.h"

#include "frontend/pilot.h"
#include "gamedata/manage/manage.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/trigger.h"

namespace h3content {

bool content_StartSampleGame(std::string *error) {
    bitmap_InitLibrary();
    if (!manage_Init()) {
        // The caller may pass null when it does not want the reason.
        if (error) *error = "the tables do not start";
        return false;
    }
    objinfo_InitTable();
    if (!manage_LoadTables(false)) {
        if (error) *error = "the tables do not load";
        return false;
    }
    mission_Setup();
    lightmap_Init();
    room_Init();
    lightmapinfo_Init();
    specialface_Init();
    trigger_Init();
    object_InitSystem();
    for (int p = 0; p < MAX_PLAYERS; p++)
        player_ClearRecord(p);
    LocalPlayer = 0;
    // The pilot's choice and player 0's ship index must name the same ship; the index is looked up
    // by name, so this follows the table load.
    CurrentPilot.ChooseShip("Zivo-VU");
    Players[0].ship = ship_IndexByName("Zivo-VU");
    talvor_StartUp();
    return true;
}

} // namespace h3content
