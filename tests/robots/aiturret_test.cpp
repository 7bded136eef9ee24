// Robot turrets and what network clients and demos mirror: the turret arc and its sound, received
// animation states and turret angles, and the fire flags a server sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "aiworld.h"
#include "core/errors/error.h"
#include "objects/objinit.h"
#include "robots/aianim.h"
#include "robots/aifire.h"
#include "robots/aiframe.h"
#include "robots/aigoal.h"
#include "robots/battery.h"
#include "net/multi.h"
#include "net/netrecords.h"

class AiTurrets : public AiWorld {
  protected:
    Object *robot = nullptr;
    void SetUp() override {
        AiWorld::SetUp();
        Object_info[robotDef].flags |= 0x2; // flies
        robot = Robot(2);
        ASSERT_NE(robot, nullptr);
        AiRecord &r = *robot->ai;
        r.awareness = 50;
        r.target = Ship().handle;
        r.last_seen_time = r.last_heard_time = GameClock;
        weapon_BatteryState(robot, 0)->flags |= BSF_ENABLED;
    }
    void TearDown() override {
        Multi->recorder = nullptr;
        NetPlayers[1] = NetPlayer{};
        GameModeFlags = 0;
        NetIsClient = false;
        NetPlayers[LocalPlayer].packetsPerSecond = 0;
        DemoState = DEMO_NONE;
        AiWorld::TearDown();
    }
    PolySubobject &Turret() { return PolyModels[robotModel].submodel[1]; }
    float &Angle() { return weapon_BatteryState(robot, 0)->turret_values[0]; }
    static Vector3 Scaled(const Vector3 &v, float k) { return {v.x * k, v.y * k, v.z * k}; }
    // The robot's target seen just now at an offset from the robot.
    void AimAt(Vector3 offset) {
        AiRecord &r = *robot->ai;
        vec_Add(&r.last_target_pos, &robot->pos, &offset);
        r.last_seen_time = r.last_heard_time = GameClock;
    }
};

TEST_F(AiTurrets, ATurretWithAnArcNeverStandsInItsGap) {
    Turret().fov = 0.25f;
    Turret().rate = 1.0f; // a twentieth of a turn a frame
    Angle() = 0.2f;
    bool onBound = false;
    for (int frame = 0; frame < 60; frame++) {
        AimAt(Scaled(robot->orient.f, -50)); // straight behind: half a turn away
        ai_AimAndFire(robot);
        float a = Angle();
        ASSERT_TRUE(a <= 0.25f || a >= 0.75f) << a << " in frame " << frame;
        onBound |= a == 0.25f || a == 0.75f;
        GameClock += FrameDuration;
    }
    EXPECT_TRUE(onBound);
}

TEST_F(AiTurrets, TheTurretSoundPlaysAtMostEveryEightTenths) {
    Turret().fov = 0.5f;
    Turret().rate = 0.5f;
    robot->ai->sounds[4] = fireSound;
    robot->ai->sound_times[4] = 0;
    std::vector<float> plays;
    for (int frame = 0; frame < 80; frame++) {
        // The target swaps sides every frame, so the turret changes direction every frame.
        AimAt(Scaled(robot->orient.r, frame % 2 ? 50.0f : -50.0f));
        int before = GameSoundOnFake::Count(fireSound);
        ai_AimAndFire(robot);
        for (int i = before; i < GameSoundOnFake::Count(fireSound); i++)
            plays.push_back(GameClock);
        GameClock += FrameDuration;
    }
    ASSERT_GE(plays.size(), 4u);
    EXPECT_LE(plays.size(), 5u);
    for (size_t i = 1; i < plays.size(); i++)
        EXPECT_GE(plays[i] - plays[i - 1], 0.8f - 1e-4f);
}

TEST_F(AiTurrets, ClientsTakeTheReceivedStateOnce) {
    GameModeFlags |= GM_MULTI;
    NetIsClient = true;
    Object_info[robotDef].anim[0][13].anim_sound = fireSound;
    uint8_t rec[ANIM_STATE_BYTES] = {};
    float now = GameClock, duration = 2.0f;
    std::memcpy(rec, &now, 4);
    int16_t frame = 5 * 256, start = 2, end = 20, state = 13;
    std::memcpy(rec + 4, &frame, 2);
    std::memcpy(rec + 6, &start, 2);
    std::memcpy(rec + 8, &end, 2);
    std::memcpy(rec + 12, &duration, 4);
    std::memcpy(rec + 20, &state, 2);
    rec[22] = ASF_AI_STATE | ASF_LOOPING;
    ASSERT_TRUE(object_SetAnimState(object_Slot(robot), rec));
    ModelRender &pm = robot->rend.pm;
    pm.anim_flags = 0x2;
    GameSoundOnFake::Clear();
    ai_AnimateAndTime(robot, 0);
    EXPECT_EQ(pm.anim_frame, 5.0f);
    EXPECT_EQ(pm.anim_start, 2.0f);
    EXPECT_EQ(pm.anim_end, 20.0f);
    EXPECT_EQ(pm.anim_time, 2.0f);
    EXPECT_EQ(pm.anim_flags, 0x1u) << "loops, and a client never notifies";
    EXPECT_EQ(robot->ai->anim_state, 13);
    EXPECT_EQ(robot->ai->state_sound, fireSound);
    EXPECT_EQ(pm.net_anim[22] & (ASF_RECEIVED | ASF_APPLIED), ASF_APPLIED);
    // Applied once: the animation then runs on by itself.
    ai_AnimateAndTime(robot, 0.5f);
    EXPECT_NEAR(pm.anim_frame, 5.0f + 18 / 2.0f * 0.5f, 1e-4f);
}

TEST_F(AiTurrets, ReceivedTurretAnglesBlendOverOneUpdate) {
    GameModeFlags |= GM_MULTI;
    NetIsClient = true;
    struct Case {
        int rate;
        bool demo;
        float from, to, halfway;
    };
    // Rate 10: one update lasts 0.1 s, two frames of 0.05 s.
    const Case cases[] = {{10, false, 0.1f, 0.3f, 0.2f},
                          {10, false, 0.1f, 0.9f, 0.0f},
                          {10, false, 0.9f, 0.1f, 0.0f},
                          {0, false, 0.1f, 0.3f, 0.3f},
                          {10, true, 0.1f, 0.3f, 0.3f}};
    for (const Case &c : cases) {
        NetPlayers[LocalPlayer].packetsPerSecond = static_cast<uint8_t>(c.rate);
        DemoState = c.demo ? DEMO_PLAYBACK : DEMO_NONE;
        Angle() = c.from;
        float value = c.to;
        TurretState in{GameClock, 1, &value};
        ASSERT_TRUE(object_SetModelFrameState(object_Slot(robot), &in));
        ai_AnimateAndTime(robot, FrameDuration);
        GameClock += FrameDuration;
        ai_AnimateAndTime(robot, FrameDuration);
        float a = Angle();
        EXPECT_NEAR(std::fmin(std::fabs(a - c.halfway), 1 - std::fabs(a - c.halfway)), 0.0f, 1e-4f)
            << c.rate << " " << c.demo << " " << c.from << "->" << c.to;
        GameClock += 2 * FrameDuration;
        ai_AnimateAndTime(robot, FrameDuration);
        EXPECT_FLOAT_EQ(Angle(), c.to);
        EXPECT_EQ(robot->rend.pm.turret_new, 0);
    }
}

TEST_F(AiTurrets, AServerSendsFireFlagsOnlyWhenTheyChange) {
    GameModeFlags |= GM_MULTI;
    robot->ai->flags &= ~(AIF_FIRE | AIF_CHOOSES_TARGETS);
    // A playing client hears the flags.
    MultiRecorder recorder;
    Multi->recorder = &recorder;
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    auto Sent = [&] { return static_cast<int>(recorder.Messages(1, 89).size()); };
    // The firing flags of the last ObjectFireFlags.
    auto LastFlags = [&] {
        std::vector<uint8_t> m = recorder.Messages(1, 89).back();
        return m[5] | m[6] << 8 | m[7] << 16 | m[8] << 24;
    };
    // Nothing changed, nothing sent.
    ai_UpdateRobot(robot);
    EXPECT_EQ(Sent(), 0);
    // A firing state raises the flags between the animation and their clearing: never sent.
    Object_info[robotDef].static_wb[0].flags |= 0x1;
    Object_info[robotDef].static_wb[0].gp_fire_masks[0] = 0x1;
    robot->ai->anim_state = 27;
    robot->ai->fire_battery = 0;
    ai_UpdateRobot(robot);
    EXPECT_EQ(Sent(), 0);
    robot->ai->anim_state = 0;
    // A script answering a goal event sets the flags after their clearing: they go out in that frame...
    static Object *scripted;
    scripted = robot;
    ai_ScriptDispatch = [](int, ScriptEventData *d) -> uint8_t {
        if (d->u.ai.code == AIE_GOAL_COMPLETE) scripted->weapon_fire_flags = 0x1;
        return 1;
    };
    int32_t ship[1] = {Ship().handle};
    ASSERT_EQ(ai_PlaceGoal(robot, GOAL_GET_TO_OBJECT, ship, 1, 1.0f, 0, -1, 0), 1);
    robot->ai->goals[1].close_range = 1000;
    ai_UpdateRobot(robot);
    ASSERT_EQ(Sent(), 1);
    EXPECT_EQ(LastFlags(), 0x1);
    // ... and their clearing in the next.
    ai_UpdateRobot(robot);
    ASSERT_EQ(Sent(), 2);
    EXPECT_EQ(LastFlags(), 0);
    // A client fires its current battery for a received flag 0x2 and keeps the flag.
    NetIsClient = true;
    GameClock += 5.0f; // past the battery's wait after the last frame's shot
    robot->weapon_fire_flags = 0x2;
    int shots = Shots();
    ai_UpdateRobot(robot);
    EXPECT_GT(Shots(), shots);
    EXPECT_EQ(robot->weapon_fire_flags, 0x2);
}

// Damaged received records and turret angles, from peers or demos, with AI frames after each.
TEST_F(AiTurrets, DamagedReceivedRecordsKeepTheRobotFinite) {
    rnd_Seed(45);
    ModelRender &pm = robot->rend.pm;
    for (int round = 0; round < 300; round++) {
        GameModeFlags = round % 3 == 0 ? 0u : uint32_t(GM_MULTI);
        NetIsClient = round % 3 == 1;
        DemoState = round % 3 == 2 ? DEMO_PLAYBACK : DEMO_NONE;
        NetPlayers[LocalPlayer].packetsPerSecond =
            static_cast<uint8_t>(rnd_Next() % 4 == 0 ? 0 : rnd_Next() % 30 - 5);
        for (uint8_t &b : pm.net_anim)
            b = static_cast<uint8_t>(rnd_Next());
        uint32_t bits = static_cast<uint32_t>(rnd_Next()) << 17 ^ rnd_Next();
        float value;
        std::memcpy(&value, &bits, 4);
        TurretState in{GameClock, static_cast<uint8_t>(rnd_Next() % 2), &value};
        object_SetModelFrameState(object_Slot(robot), &in);
        pm.turret_new = static_cast<uint8_t>(rnd_Next());
        robot->ai->anim_state = static_cast<uint8_t>(rnd_Next() % 40);
        robot->ai->next_anim_state = static_cast<uint8_t>(rnd_Next() % 40);
        for (int f = 0; f < 3; f++) {
            ai_UpdateRobot(robot);
            GameClock += FrameDuration;
        }
        ASSERT_TRUE(std::isfinite(pm.anim_frame) && std::isfinite(pm.anim_start) &&
                    std::isfinite(pm.anim_end))
            << round;
        ASSERT_TRUE(std::isfinite(Angle())) << round;
        ASSERT_TRUE(std::isfinite(robot->orient.f.x) && std::isfinite(robot->phys.velocity.x)) << round;
    }
}

TEST_F(AiTurrets, ABlockedLineOfFireWaitsOneToTwoSeconds) {
    // The turret stands still: the gun's own normal decides the aim.
    Turret().fov = 0;
    Object &ship = Ship();
    AiRecord &r = *robot->ai;
    r.aggression = 0;
    r.flags |= AIF_FIRE;
    Object_info[robotDef].static_wb[0].gp_fire_masks[0] = 0x1;
    // The ship straight ahead of the gun, 40 units off.
    Vector3 at = robot->pos;
    vec_ScaleAdd(&at, &at, &robot->orient.f, 40);
    object_MoveTo(&ship, &at, 2, &ship.orient, 0);
    Object *between = Robot(2);
    ASSERT_NE(between, nullptr);
    between->ai->flags |= AIF_DISABLED;
    Vector3 mid = robot->pos;
    vec_ScaleAdd(&mid, &mid, &robot->orient.f, 20);
    object_MoveTo(between, &mid, 2, &between->orient, 0);
    r.target = ship.handle;
    r.last_target_pos = ship.pos;
    r.last_seen_time = r.last_heard_time = GameClock;
    r.state_bits |= AISB_FIRE_REQUEST;
    int shots = Shots();
    ai_AimAndFire(robot);
    EXPECT_EQ(Shots(), shots) << "a robot stands in the way";
    EXPECT_FALSE(r.state_bits & AISB_FIRE_REQUEST);
    float wait = weapon_BatteryState(robot, 0)->last_fire_time - GameClock;
    EXPECT_GE(wait, 1.0f);
    EXPECT_LE(wait, 2.0f);
    // With the way clear, and the wait over, it fires.
    object_Remove(object_Slot(between));
    GameClock += 3.0f;
    r.last_seen_time = r.last_heard_time = GameClock;
    ai_AimAndFire(robot);
    EXPECT_GT(Shots(), shots);
}
