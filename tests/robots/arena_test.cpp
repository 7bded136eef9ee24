// The sample level's sentries fight the player at his start: they notice him, come for him, turn their
// turrets on him and hit him, and two runs with one seed go alike frame for frame.
#include "gamedata/tablefixture.h"

#include <cmath>
#include <vector>

#include "content/content.h"
#include "content/levels.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "mission/demofile.h"
#include "net/multi.h"
#include "core/math/fixangle.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "robots/matcen.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "world/boa.h"
#include "world/doorway.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/terrain.h"

namespace {

// What a frame of the fight leaves behind, to compare two runs.
struct FrameState {
    uint64_t hash = 0;
    bool operator==(const FrameState &o) const { return hash == o.hash; }
};

class Arena : public TableFiles {
  protected:
    void SetUp() override {
        TableFiles::SetUp();
        for (const h3content::Item &item : h3content::content_Manifest()) {
            if (item.place != h3content::Place::H3Hog) continue;
            ASSERT_TRUE(h3writers::table_Write((dir / item.name).string(), item.build()));
        }
        objinfo_InitTable();
        ASSERT_TRUE(manage_LoadTables(false));
        angle_InitTables();
        lightmap_Init();
        room_Init();
        lightmapinfo_Init();
        specialface_Init();
        lighting_Init();
        terrain_Init();
        object_InitSystem();
        fvi_ClearVisited();
        GameModeFlags = 0;
        NetIsClient = false;
        DemoState = DEMO_NONE;
        GameDifficulty = 2;
    }
    void TearDown() override {
        ai_ClearFrameCounts();
        // The sample level's matter centres: a later test's start of the table would drop them.
        matcen_DeleteTable();
        room_FreeAllRooms();
        object_RemoveAllAtExit();
        object_InitTable();
        terrain_FreeAtExit();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        PlayerObject = ViewerObject = nullptr;
        GameClock = 0;
        FrameDuration = 0;
        TableFiles::TearDown();
    }

    // Reads the sample level and starts it as the game does: route tables, robots, the player's ship, and
    // the door to the reactor hall open.
    void StartLevel(uint32_t seed) {
        std::vector<uint8_t> bytes = h3content::content_Level1();
        std::filesystem::path path = dir / "level1.h3l";
        ASSERT_TRUE(h3writers::table_Write(path.string(), bytes));
        ASSERT_EQ(loadlevel_ReadLevelFile(path.string().c_str()), 1);
        rnd_Seed(seed);
        GameClock = 0;
        FrameDuration = 1.0f / 60;
        boa_RecomputeIfChanged();
        boa_RebuildRoomBoxes(1);
        ai_SetUpLevelRobots();
        ASSERT_EQ(Objects[0].type, OBJ_PLAYER);
        LocalPlayer = 0;
        Players[0].ship = ship_IndexByName("Zivo-VU");
        Players[0].object_index = 0;
        PlayerObject = ViewerObject = &Objects[0];
        player_ResetShip(0, 0);
        Objects[0].control_type = CT_NONE; // the pilot keeps still
        // The door to the reactor hall stands open, its panels out of the way.
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_DOOR && Objects[i].room == 2) {
                doorway_MoveTo(Objects[i].handle, 1.0f);
                for (int f = 0; f < 300; f++)
                    doorway_AdvanceAll();
                object_Remove(i);
            }
    }

    std::vector<int> Sentries() const {
        std::vector<int> out;
        int sentry = objinfo_IndexByName("Sentry");
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_ROBOT && Objects[i].id == sentry) out.push_back(i);
        return out;
    }

    // One game frame as the frame loop runs it, the view's list of drawn robots filled by hand.
    void Frame() {
        ai_ClearFrameCounts();
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type != OBJ_NONE && Objects[i].control_type == CT_AI) ai_AddActiveRobot(i);
        ai_NotifyAllFrame();
        object_RunFrameAll();
        doorway_AdvanceAll();
        GameClock += FrameDuration;
    }

    static uint64_t Mix(uint64_t h, const void *p, size_t n) {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        for (size_t i = 0; i < n; i++)
            h = (h ^ b[i]) * 1099511628211ull;
        return h;
    }
    static FrameState Snapshot() {
        uint64_t h = 1469598103934665603ull;
        for (int i = 0; i <= ObjectHighest; i++) {
            const Object &o = Objects[i];
            if (o.type == OBJ_NONE) continue;
            h = Mix(h, &o.type, sizeof o.type);
            h = Mix(h, &o.pos, sizeof o.pos);
            h = Mix(h, &o.orient, sizeof o.orient);
            h = Mix(h, &o.shields, sizeof o.shields);
        }
        return {h};
    }
};

TEST_F(Arena, SentriesComeForThePlayerAndHitHim) {
    StartLevel(45);
    std::vector<int> sentries = Sentries();
    // One keeps the reactor hall and one guards the vault from the store; a third patrols the mist beyond
    // the pillar hall.
    ASSERT_EQ(sentries.size(), 3u);
    Object &ship = Objects[0];
    const Vector3 start = ship.pos;
    float shields = ship.shields;
    std::vector<float> firstDistance, firstTurret;
    for (int s : sentries) {
        firstDistance.push_back(vec_Distance(&Objects[s].pos, &start));
        firstTurret.push_back(weapon_BatteryState(&Objects[s], 0)->turret_values[0]);
    }
    bool noticed = false, closer = false, turned = false;
    int frames = 0;
    for (; frames < 20 * 60 && ship.shields >= shields; frames++) {
        Frame();
        for (size_t k = 0; k < sentries.size(); k++) {
            const Object &o = Objects[sentries[k]];
            if (o.type != OBJ_ROBOT) continue;
            noticed |= o.ai->target == ship.handle && o.ai->awareness > 15;
            closer |= vec_Distance(&o.pos, &start) < firstDistance[k] - 20;
            turned |= weapon_BatteryState(&Objects[sentries[k]], 0)->turret_values[0] != firstTurret[k];
        }
    }
    EXPECT_TRUE(noticed);
    EXPECT_TRUE(closer);
    EXPECT_TRUE(turned);
    EXPECT_LT(ship.shields, shields) << "hit within 20 s";
    EXPECT_LT(frames, 20 * 60);
}

TEST_F(Arena, TwoRunsWithOneSeedMatchFrameForFrame) {
    std::vector<FrameState> runs[2];
    for (std::vector<FrameState> &run : runs) {
        StartLevel(7);
        for (int f = 0; f < 10 * 60; f++) {
            Frame();
            run.push_back(Snapshot());
        }
        room_FreeAllRooms();
        object_RemoveAllAtExit();
        object_InitTable();
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t f = 0; f < runs[0].size(); f++)
        ASSERT_TRUE(runs[0][f] == runs[1][f]) << "frame " << f;
}

} // namespace
