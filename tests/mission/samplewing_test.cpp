// The sample mine's wing south of the pillar hall, loaded as the game loads it: the level script sends the
// mist's sentry along its patrol, and the shield orb lying in the mist is picked up by the ship that
// touches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "game/gameframe.h"
#include "game/init.h"
#include "objects/collide.h"
#include "objects/objectflags.h"
#include "robots/ai.h"
#include "robots/aievent.h"
#include "robots/aigoal.h"
#include "samplemission.h"

namespace fs = std::filesystem;

namespace {

class SampleWing : public SampleMissionTest {
  protected:
    void SetUp() override {
        SampleMissionTest::SetUp();
        // The level's script module is copied out of the mission archive into the temporary directory.
        fs::create_directories(dir / "tmp");
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s", (dir / "tmp").c_str());
    }
    void TearDown() override {
        SampleMissionTest::TearDown();
        TempDirectory[0] = 0;
    }
    void Start() {
        ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
        gameseq_NewGame();
        gameseq_SetLevel(1);
        ASSERT_TRUE(gameseq_LoadLevel());
        ASSERT_NE(PlayerObject, nullptr);
        ASSERT_STREQ(Rooms[MistHall].name, "Mist hall");
    }
    static constexpr int MistHall = 10;
    static Object *InMist(int type, const char *name) {
        for (int i = 0; i <= ObjectHighest; i++) {
            Object &o = Objects[i];
            if (o.type == type && o.room == MistHall && std::string(Object_info[o.id].name) == name)
                return &o;
        }
        return nullptr;
    }
};

TEST_F(SampleWing, TheSentryFliesItsPatrolFromEndToEndAndBack) {
    Start();
    Object *sentry = InMist(OBJ_ROBOT, "Sentry");
    ASSERT_NE(sentry, nullptr);
    ASSERT_NE(sentry->ai, nullptr);
    bool patrol = false;
    for (const AiGoal &g : sentry->ai->goals)
        patrol |= g.in_use && g.type == GOAL_NAMED_PATH;
    EXPECT_TRUE(patrol) << "the level script's goal";
    // The patrol runs along x from -80 to -20; the pilot waits in the entry hall, out of its sight.
    PlayerObject->control_type = CT_NONE;
    FrameDuration = 1.0f / 30;
    ObjectHandle handle = sentry->handle;
    float west = sentry->pos.x, east = sentry->pos.x;
    bool backAgain = false;
    for (int frame = 0; frame < 30 * 40 && !backAgain; frame++) {
        ai_ClearFrameCounts();
        ai_AddActiveRobot(object_Slot(sentry));
        ai_NotifyAllFrame();
        object_RunFrameAll();
        GameClock += FrameDuration;
        ASSERT_EQ(object_FromHandle(handle), sentry);
        west = std::min(west, sentry->pos.x);
        east = std::max(east, sentry->pos.x);
        backAgain = west < -70 && east > -30 && sentry->pos.x < -50 && sentry->pos.x > west + 10;
    }
    EXPECT_LT(west, -70) << "the west end";
    EXPECT_GT(east, -30) << "the east end";
    EXPECT_TRUE(backAgain) << "and back again within 40 s";
    EXPECT_EQ(sentry->room, MistHall);
}

TEST_F(SampleWing, TheShieldOrbIsPickedUp) {
    Start();
    Object *orb = InMist(OBJ_POWERUP, "Shield");
    ASSERT_NE(orb, nullptr);
    ASSERT_NE(orb->scripts, nullptr) << "the level script takes the orb";
    PlayerObject->shields = 50;
    Vector3 normal{0, 0, 1};
    collide_ObjectPair(PlayerObject, orb, &orb->pos, &normal, nullptr);
    EXPECT_GT(PlayerObject->shields, 50) << "the orb restores shields";
    EXPECT_TRUE(orb->flags & OF_DEAD) << "picked up";
}

} // namespace
