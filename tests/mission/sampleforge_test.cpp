// The sample mission's first level, loaded from the sample data set as the game loads it: the reactor
// hall's matter centre wakes as the player comes near, builds a sentry that fights, and waits while it lives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "content/content.h"
#include "content/missions.h"
#include "game/appstart.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "game/modeloop.h"
#include "core/testrenderer.h"
#include "gamedata/tablefixture.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "gamedata/manage/manage.h"
#include "graphics/bitmap/bitmain.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "net/multi.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/aiframe.h"
#include "robots/life.h"
#include "robots/matcen.h"
#include "testdir.h"
#include "samplemission.h"
#include "graphics/bitmap/lightmap.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/specialface.h"
#include "world/trigger.h"
#include "writers/tablewriter.h"
#include "lookups.h"

namespace fs = std::filesystem;

namespace {

class SampleForge : public SampleMissionTest {};

TEST_F(SampleForge, TheReactorForgeWakesBuildsSentriesThatFightAndWaits) {
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    gameseq_SetLevel(1);
    ASSERT_TRUE(gameseq_LoadLevel());
    ASSERT_NE(PlayerObject, nullptr);
    ASSERT_EQ(matcen_count, 1);
    Matcen &forge = *Matcens[0];
    EXPECT_STREQ(forge.Name(), "Reactor forge");
    EXPECT_EQ(LevelLife.slots[0].definition, FOUND(objinfo_IndexByName("Sentry")));
    GameClock = 1.0f;
    FrameDuration = 0.05f;
    matcen_RestartAll();
    life_DrawCounts();
    EXPECT_GE(LevelLife.slots[0].drawn, 1);
    EXPECT_LE(LevelLife.slots[0].drawn, 3);
    Vector3 at;
    forge.GetCreationPoint(&at);
    EXPECT_EQ(forge.CreationRoom(), 3);
    EXPECT_NEAR(at.y, 25.0f, 0.01f) << "between the floor and the ceiling panel";

    auto frames = [&](float seconds) {
        for (float t = 0; t < seconds; t += FrameDuration) {
            GameClock += FrameDuration;
            Rooms[3].last_render_time = GameClock;
            matcen_RunAllFrames();
            matcen_UpdateAllEffects();
        }
    };
    // From the entry hall it sleeps.
    frames(10);
    EXPECT_FALSE(forge.Flags() & MCF_ACTIVE);
    // In the door room beside the hall it wakes at its next check, and warms up with its lightning.
    Vector3 door{164, 20, 40};
    object_MoveTo(PlayerObject, &door, 2, nullptr);
    bool sawEffect = false;
    for (int i = 0; i < 400 && forge.State() != MCS_COOLING; i++) {
        frames(FrameDuration);
        if (forge.State() == MCS_WARMING && forge.EffectSets() == 2 && forge.EffectHandle(1, 1) >= 0 &&
            VisEffects[forge.EffectHandle(1, 1)].id == VIS_TEXTURED_BEAM)
            sawEffect = true;
    }
    EXPECT_TRUE(forge.Flags() & MCF_ACTIVE);
    EXPECT_TRUE(sawEffect) << "lightning from both panels";
    ASSERT_EQ(forge.State(), MCS_COOLING) << "the product is out";
    Object *sentry = object_FromHandle(forge.LastProduct());
    ASSERT_NE(sentry, nullptr);
    EXPECT_EQ(sentry->type, OBJ_ROBOT);
    EXPECT_EQ(sentry->room, 3);
    ASSERT_NE(sentry->ai, nullptr);

    // It fights: the player in the hall before it becomes its target.
    Vector3 inHall{sentry->pos.x - 30, sentry->pos.y, sentry->pos.z};
    object_MoveTo(PlayerObject, &inHall, 3, nullptr);
    ObjectHandle player = PlayerObject->handle;
    bool targeted = false;
    for (int frame = 0; frame < 400 && !targeted; frame++) {
        // Drawn in the view: the robot is one of the frame's active robots.
        ai_ClearFrameCounts();
        ai_AddActiveRobot(object_Slot(sentry));
        ai_NotifyAllFrame();
        ai_UpdateRobot(sentry);
        GameClock += FrameDuration;
        targeted = sentry->ai->target == player;
    }
    EXPECT_TRUE(targeted);
    // And fires on it as the frame loop runs it: a shot of its own leaves its turret.
    bool fired = false;
    ObjectHandle product = sentry->handle;
    for (int frame = 0; frame < 20 * 20 && !fired; frame++) {
        ai_ClearFrameCounts();
        ai_AddActiveRobot(object_Slot(sentry));
        ai_NotifyAllFrame();
        object_RunFrameAll();
        GameClock += FrameDuration;
        for (const Object &o : Objects)
            fired |= o.type == OBJ_WEAPON && o.parent_handle == product;
    }
    EXPECT_TRUE(fired) << "within 20 s";
    ASSERT_EQ(object_FromHandle(product), sentry);

    // One at a time: with its sentry alive it waits, makes the second once the first is gone, and no more.
    object_MoveTo(PlayerObject, &door, 2, nullptr);
    frames(20);
    EXPECT_EQ(forge.ProductsMade(), 1) << "one alive: it waits";
    EXPECT_EQ(forge.AliveCount(), 1);
    object_Remove(object_Slot(sentry));
    for (int i = 0; i < 2000 && forge.ProductsMade() < 2; i++)
        frames(FrameDuration);
    EXPECT_EQ(forge.ProductsMade(), 2);
    Object *second = object_FromHandle(forge.LastProduct());
    ASSERT_NE(second, nullptr);
    object_Remove(object_Slot(second));
    frames(20);
    EXPECT_EQ(forge.ProductsMade(), 2) << "the production limit";
}

} // namespace
