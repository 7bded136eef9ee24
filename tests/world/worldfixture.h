// The world tables set up as at program start, and small rooms built in code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/appstart.h"
#include "core/cfile/cfile.h"
#include "core/errors/exithandlers.h"
#include "core/math/fixangle.h"
#include "game/gameframe.h"
#include "core/mem/mem.h"
#include "gamedata/gametexture.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/object.h"
#include "testdir.h"
#include "world/bsp.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"

class WorldTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        angle_InitTables();
        mem_StartHeap();
        exit_Reset();
        DedicatedServer = false;
        GameClock = 0;
        std::memset(GameTextures, 0, sizeof GameTextures);
        lightmap_Init();
        room_Init();
        lightmapinfo_Init();
        specialface_Init();
        object_InitSystem();
    }
    void TearDown() override {
        // Objects a test made are given back here, so that the next test's fresh table loses none.
        object_RemoveAllAtExit();
        room_FreeAllRooms();
        bsp_FreeAtLevelEnd();
        bnode_FreeRegionGraphs();
        exit_Reset();
        DedicatedServer = false;
        lightmap_CloseAll();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // A closed box of six quads, faces pointing inwards, with texture t on every face.
    static void MakeBox(int index, Vector3 lo, Vector3 hi, int texture = 0) {
        Room &r = Rooms[index];
        room_SetupRoom(&r, 8, 6, 0);
        for (int i = 0; i < 8; i++)
            r.verts[i] = Vector3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        static const int16_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                            {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (int f = 0; f < 6; f++) {
            room_SetupFace(&r.faces[f], 4);
            for (int k = 0; k < 4; k++)
                r.faces[f].vertex_indices[k] = quads[f][k];
            r.faces[f].texture = static_cast<int16_t>(texture);
            room_ComputeFaceNormal(&r, f);
        }
        r.box_min = lo;
        r.box_max = hi;
        if (index > highest_room) highest_room = index;
    }

    // The bytes as an open file of the test's own directory.
    CFILE *Open(const std::vector<uint8_t> &bytes, const char *name = "t.bin") {
        if (dir.empty()) {
            dir = TestDirectory("h3world");
            std::filesystem::create_directories(dir);
        }
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return cfile_OpenFile(path.c_str(), "rb");
    }
};
