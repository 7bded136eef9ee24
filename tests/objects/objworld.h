// A small world for the object tests, built in code: a row of box rooms joined by portals, a flat
// terrain and a few models with shape. Every table it touches is set up fresh and emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include "core/cfile/cfile.h"
#include "core/errors/exithandlers.h"
#include "core/math/fixangle.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "net/multi.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "world/boa.h"
#include "world/room.h"
#include "boxroom.h"
#include "testdir.h"
#include "world/terrain.h"
#include "writers/kofwriter.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class ObjectWorld : public ::testing::Test {
  protected:
    static constexpr int ROOM_COUNT = 4;
    static constexpr float ROOM_SIZE = 100.0f;
    // Room 3 is a goal room; room 5 stays unused, above the highest.
    static constexpr int GOAL_ROOM = 3;

    // Models: a robot hull whose spheres sit off centre, and a turret with batteries.
    int hullModel = -1;
    int turretModel = -1;
    std::string modelDir;

    // The radius the model has for an object of that type.
    static float SizeFor(int model, int type) {
        float size = 0;
        polymodel_PageIn(model, type, &size);
        return size;
    }
    int LoadModel(const h3writers::KofModel &model, const char *name) {
        std::vector<uint8_t> bytes = h3writers::WriteKof(model);
        std::ofstream((std::filesystem::path(modelDir) / name), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return polymodel_LoadByName(name, 0);
    }

    static std::vector<std::string> &Traced() {
        static std::vector<std::string> trace;
        return trace;
    }
    static int TraceCount(const std::string &stage) {
        int n = 0;
        for (const std::string &s : Traced())
            n += s == stage;
        return n;
    }

    void SetUp() override {
        mem_StartHeap();
        angle_InitTables();
        room_Init();
        // Box rooms along x, each 100 units on a side, each joined to its neighbours by one portal.
        for (int r = 0; r < ROOM_COUNT; r++)
            MakeBoxRoom(r, ROOM_COUNT, ROOM_SIZE);
        Rooms[GOAL_ROOM].flags |= ROOMF_GOAL;
        // Casts walk the rooms by their face groups.
        boa_RebuildRoomBoxes(1);
        // No routes between these rooms but those a test makes: a level loaded before leaves its own.
        std::memset(&RouteTable, 0, sizeof RouteTable);
        // The terrain takes its lightmaps from the bitmap library's lightmap table: the library starts first.
        bitmap_InitLibrary();
        terrain_Init();
        terrain_ResetForLevel(); // every cell's object list empty
        for (TerrainCell &cell : TerrainCells)
            cell.y = cell.renderY = cell.heightByte = 0;

        // Two small models written as kof files and read back: a hull whose box sits off its origin, with
        // two attach points, and a turret mount whose two batteries turn three turrets.
        modelDir = MakeScratchDir("h3objects");
        ASSERT_FALSE(modelDir.empty());
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(modelDir.c_str(), nullptr));
        gametexture_Init();
        polymodel_ClearAll();
        h3writers::KofModel hull;
        hull.subobjects.resize(3);
        KofAddBox(hull.subobjects[0], {-4, -2, -3}, {4, 6, 9}, -1);
        for (int i = 1; i < 3; i++) {
            hull.subobjects[i].parent = 0;
            hull.subobjects[i].offset = Vector3{i == 1 ? -5.0f : 5.0f, 0, 0};
            KofAddBox(hull.subobjects[i], {-1, -1, -1}, {1, 1, 1}, -1);
        }
        hull.attaches = {{1, {-1, 0, 0}, {-1, 0, 0}}, {2, {1, 0, 0}, {1, 0, 0}}};
        hullModel = LoadModel(hull, "hull.kof");
        h3writers::KofModel mount;
        mount.subobjects.resize(3);
        KofAddBox(mount.subobjects[0], {-2, -1, -2}, {2, 1, 2}, -1);
        for (int i = 1; i < 3; i++) {
            mount.subobjects[i].parent = 0;
            mount.subobjects[i].offset = Vector3{0, 1.5f, i == 1 ? -1.0f : 1.0f};
            KofAddBox(mount.subobjects[i], {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, -1);
        }
        mount.batteries = {{{}, {1, 2}}, {{}, {2}}};
        turretModel = LoadModel(mount, "turret.kof");
        ASSERT_GE(hullModel, 0);
        ASSERT_GE(turretModel, 0);

        object_InitSystem();
        // A player ship takes its armour from the ship table: no definition an earlier test left counts.
        ship_InitTable();
        PlayerObject = ViewerObject = nullptr;
        DeathCameraHandle = -1;
        ChaseCamera = -1;
        GameModeFlags = 0;
        NetIsClient = false;
        Traced().clear();
        trace_Sink = [](const char *stage) { Traced().push_back(stage); };
    }

    void TearDown() override {
        trace_Sink = nullptr;
        object_RemoveAllAtExit();
        terrain_FreeAtExit();
        exit_Reset();
        for (PlayerRecord &p : Players)
            p.guided_weapon = p.remote_weapon = nullptr;
        PlayerObject = ViewerObject = nullptr;
        DeathCameraHandle = -1;
        ChaseCamera = -1;
        GameModeFlags = 0;
        NetIsClient = false;
        polymodel_FreeAllAtExit();
        gametexture_FreeAllAtExit();
        bitmap_CloseLibrary();
        cfile_ClearSearchDirs();
        if (!modelDir.empty()) std::filesystem::remove_all(modelDir);
        room_FreeAllRooms();
        room_Init();
        terrain_FreeAtExit();
        exit_Reset();
    }

    static Vector3 RoomCentre(int room) { return Vector3{room * ROOM_SIZE + 50, 50, 50}; }
    static int Cell(int column, int row) {
        return static_cast<int>(0x80000000u | (row * TERRAIN_WIDTH + column));
    }

    // Takes a slot and fills it the way creation does, linked into a room or cell; -1 when the table is full.
    static int Place(int type, int room, float size = 1.0f, int id = 0) {
        int slot = object_AllocSlot();
        if (slot < 0) return -1;
        Object &obj = Objects[slot];
        Vector3 pos = room >= 0 ? RoomCentre(room) : Vector3{8, 0, 8};
        object_InitRecord(&obj, type, id, obj.handle + OBJECT_HANDLE_STEP, &pos, 0, OBJECT_HANDLE_NONE);
        obj.size = size;
        object_LinkToRoom(slot, room);
        object_UpdateBounds(&obj);
        object_AttachHistory(&obj);
        return slot;
    }

    // The slots in a room's or cell's list, head first.
    static std::vector<int> ListOf(int room) {
        std::vector<int> slots;
        int head = room & 0x80000000 ? TerrainCells[room & 0x7FFFFFFF].objects : Rooms[room].first_object;
        for (int i = head; i != -1 && slots.size() <= MAX_OBJECTS; i = Objects[i].next_in_room)
            slots.push_back(i);
        return slots;
    }

    static bool InBigList(int slot) {
        for (int i = 0; i < LargeObjectCount; i++)
            if (LargeObjectList[i] == slot) return true;
        return false;
    }
};
