// The level the saved-game and demo tests play: the maze writer's row of rooms, unlit and with plain faces,
// the player's ship (handle 0) at the centre of room 0 and a "Sentry" robot (handle 1) at the centre of
// room 1.
#pragma once

#include "objects/object.h"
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
