// The level the saved-game and demo tests play: the maze writer's row of rooms, unlit and with plain faces,
// the player's ship (handle 0) at the centre of room 0 and a "Sentry" robot (handle 1) at the centre of
// room 1; and the tables it is played with.
#pragma once

#include <cstdio>

#include "frontend/pilot.h"
#include "gamedata/tablefixture.h"
#include "graphics/bitmap/lightmap.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/spewer.h"
#include "robots/airoute.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/trigger.h"
#include "writers/levelwriter.h"

inline h3writers::LevelDesc SentryLevel(int rooms) {
    h3writers::LevelDesc d = h3writers::level_Maze(7, rooms);
    d.lightmap_pages.clear();
    d.lightmap_records.clear();
    for (auto &r : d.rooms)
        for (auto &f : r.faces)
            f.flags = 0;
    d.generic_names = {"Sentry"};
    auto centre = [&](int room) {
        Vector3 c{0, 0, 0};
        for (const Vector3 &v : d.rooms[room].verts)
            c.x += v.x, c.y += v.y, c.z += v.z;
        float n = static_cast<float>(d.rooms[room].verts.size());
        return Vector3{c.x / n, c.y / n, c.z / n};
    };
    h3writers::LevelObject player;
    player.type = OBJ_PLAYER;
    player.room = 0;
    player.pos = centre(0);
    h3writers::LevelObject robot;
    robot.type = OBJ_ROBOT;
    robot.room = 1;
    robot.pos = centre(1);
    robot.handle = 1;
    d.objects = {player, robot};
    return d;
}

// The tables the sentry level is played with: the mission set up in BaseDirectory, the world tables and
// the game-data tables empty but for a "Sentry" robot of 80 hit points and a "Zivo-VU" ship without a
// model, which player 0 flies.
struct SentryTables {
    int sentry; // the robot's definition
    int ship;
};
inline SentryTables StartSentryTables() {
    mission_Setup();
    lightmap_Init();
    room_Init();
    lightmapinfo_Init();
    specialface_Init();
    trigger_Init();
    ClearGameDataTables();
    SentryTables t;
    t.sentry = objinfo_Alloc(OBJ_ROBOT, false, false, true);
    std::snprintf(Object_info[t.sentry].name, sizeof Object_info[t.sentry].name, "Sentry");
    Object_info[t.sentry].hit_points = 80;
    ship_InitTable();
    t.ship = ship_Alloc();
    std::snprintf(Ships[t.ship].name, sizeof Ships[t.ship].name, "Zivo-VU");
    Ships[t.ship].model_handle = Ships[t.ship].dying_model_handle = -1;
    object_InitSystem();
    for (int p = 0; p < MAX_PLAYERS; p++)
        player_ClearRecord(p);
    LocalPlayer = 0;
    Players[0].ship = t.ship;
    CurrentPilot.ChooseShip("Zivo-VU");
    talvor_StartUp();
    LevelGoals.ClearAll();
    spewer_ResetAll();
    airoute_ResetPool();
    return t;
}
