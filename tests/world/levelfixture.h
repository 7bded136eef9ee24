// Levels written with the level writer and read back, over the world tables of WorldTest.
#pragma once

#include <cstdio>
#include <string>

#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/life.h"
#include "robots/matcen.h"
#include "objects/physics.h"
#include "world/door.h"
#include "world/loadlevel.h"
#include "world/namedpath.h"
#include "world/trigger.h"
#include "worldfixture.h"
#include "writers/levelwriter.h"

class LevelTest : public WorldTest {
  protected:
    void SetUp() override {
        WorldTest::SetUp();
        for (int i = 1; i <= 3; i++) {
            GameTextures[i].used = 1;
            std::snprintf(GameTextures[i].name, sizeof GameTextures[i].name, "Maze wall %d", i - 1);
        }
        door_ClearAll();
        int d = door_AllocSlot();
        std::snprintf(Doors[d].name, sizeof Doors[d].name, "Sliding door");
        objinfo_InitTable();
        // The player's objects of a level are ships: one ship to fly.
        ship_InitTable();
        ship_Alloc();
        for (TerrainCell &c : TerrainCells)
            c = TerrainCell{};
        heightChecksum = 0;
        terrain_Init();
        trigger_Init();
        namedpath_ResetAll();
        ViewerObject = nullptr;
        LevelGravity = -32.2f;
        CeilingHeight = 350.0f;
        pagesBefore = PagesInUse();
    }
    void TearDown() override {
        matcen_DeleteTable();
        life_Reset();
        room_FreeAllRooms();
        // What the objects of a level, read or refused, hold is given back before the table is emptied.
        object_RemoveAllAtExit();
        object_InitTable();
        namedpath_ResetAll();
        terrain_FreeAtExit();
        WorldTest::TearDown();
    }

    int pagesBefore = 0;

    static int PagesInUse() {
        int n = 0;
        for (int h = 0; h < MAX_LIGHTMAPS; h++)
            if (lightmap_Pixels(static_cast<LightmapHandle>(h))) n++;
        return n;
    }

    std::string Put(const std::vector<uint8_t> &bytes, const char *name = "t.h3l") {
        CFILE *f = Open(bytes, name);
        if (f) cfile_CloseFile(f);
        return (dir / name).string();
    }
    int Read(const h3writers::LevelDesc &desc) {
        return loadlevel_ReadLevelFile(Put(h3writers::level_Write(desc)).c_str());
    }

    // After a refused level: nothing of it is held.
    void ExpectEmpty() {
        EXPECT_EQ(highest_room, -1);
        EXPECT_EQ(ObjectHighest, -1);
        EXPECT_EQ(matcen_count, 0);
        EXPECT_EQ(trigger_count, 0);
        EXPECT_EQ(named_path_count, 0);
        EXPECT_EQ(lightmap_info_used, 0);
        EXPECT_EQ(special_face_used, 0);
        EXPECT_EQ(PagesInUse(), pagesBefore);
        EXPECT_FALSE(GraphsLoaded);
        EXPECT_EQ(bsp_LiveNodes(), 0);
    }

    // Two rooms side by side joined through a portal, textured, with a player.
    static h3writers::LevelDesc TwoRooms(int version = 132) {
        h3writers::LevelDesc d = h3writers::level_Maze(7, 2);
        d.version = version;
        return d;
    }
};
