// The world of the movement benchmarks: a maze of 400 rooms from the level writer's generator, and every
// free slot of the object table filled with a robot moving by physics at a point of a random room.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "world/fvi.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"
#include "writers/levelwriter.h"
#include "worldsetup.h"

namespace mazeworld {

constexpr float FRAME = 1.0f / 60.0f;

inline std::vector<int> &Movers() {
    static std::vector<int> slots;
    return slots;
}

// Loads the world once per program; false when the maze was refused.
inline bool Load() {
    static bool loaded = false;
    if (loaded) return true;
    mem_StartHeap();
    bench_StartWorldTables();
    fvi_ClearVisited();
    loaded = bench_ReadLevel(h3writers::level_Write(h3writers::level_Maze(400, 400)), "mazeworld");
    if (!loaded) return false;
    fvi_PrepareLevel();
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(0, 1);
    for (;;) {
        int slot = object_AllocSlot();
        if (slot < 0) break;
        int room = static_cast<int>(rng() % static_cast<uint32_t>(highest_room + 1));
        if (!Rooms[room].used) {
            object_FreeSlot(slot);
            continue;
        }
        const Room &r = Rooms[room];
        const float m = 4;
        Vector3 pos{r.box_min.x + m + (r.box_max.x - r.box_min.x - 2 * m) * unit(rng),
                    r.box_min.y + m + (r.box_max.y - r.box_min.y - 2 * m) * unit(rng),
                    r.box_min.z + m + (r.box_max.z - r.box_min.z - 2 * m) * unit(rng)};
        Object &obj = Objects[slot];
        object_InitRecord(&obj, OBJ_ROBOT, 0, obj.handle + OBJECT_HANDLE_STEP, &pos, 0, OBJECT_HANDLE_NONE);
        obj.size = 1;
        obj.movement_type = MT_PHYSICS;
        obj.control_type = CT_NONE;
        obj.phys = PhysicsInfo{};
        obj.phys.mass = 1;
        obj.phys.drag = 0.01f;
        object_LinkToRoom(slot, room);
        object_UpdateBounds(&obj);
        Movers().push_back(slot);
    }
    FrameDuration = FRAME;
    GameClock = 100;
    return true;
}

// Each mover's velocity for this frame: a unit a frame in a seeded direction; turned back every frame,
// nothing reaches a wall.
inline void SetVelocities(float speed) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int slot : Movers()) {
        Vector3 v{unit(rng), unit(rng) * 0.2f, unit(rng)};
        vec_Normalize(&v);
        vec_Scale(&Objects[slot].phys.velocity, &v, speed);
        Objects[slot].phys.angular_velocity = Vector3{0, speed > 0 ? 100.0f : 0.0f, 0};
    }
}

inline void TurnBack() {
    for (int slot : Movers())
        vec_Scale(&Objects[slot].phys.velocity, &Objects[slot].phys.velocity, -1.0f);
}

} // namespace mazeworld
