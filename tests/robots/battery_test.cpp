/*
 * Fires batteries from the player's ship and from a robot and checks what a discharge leaves
 * behind: shots, battery state, player fields, sounds, noise events and visual effects. Most tests
 * edit the definition that Battery(slot) returns or the state that State(slot) returns, call Fire
 * and then count with Shots; the robot tests use static_wb[0] of the robot's definition and call
 * the weapon functions directly. Definitions, states and the clock are shared globals, so a change
 * made early in a test still holds for its later checks, and shot counts add up unless a
 * difference is taken.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/errors/error.h"
#include "gamedata/model/polyanim.h"
#include "robots/launch.h"
#include "view/smallview.h"
#include "weaponworld.h"

namespace {

class Batteries : public WeaponWorld {
  protected:
    // One test turns the process into a network client. Both globals go back before the base class
    // tears down, so neither that teardown nor the next test runs in client mode.
    void TearDown() override {
        GameModeFlags = 0;
        NetIsClient = false;
        WeaponWorld::TearDown();
    }
    // Fires the ship's battery for slot as the trigger would.
    void Fire(int slot, float scale = 1.0f) {
        // Goes straight to the discharge without asking weapon_BatteryCanShoot, so two calls at
        // the same GameClock both fire. A test about waiting times has to ask the check itself.
        weapon_DischargeBattery(&Ship(), &Battery(slot), 0, slot, scale);
    }
};

// Pins the layout twice: first the offsets of the struct in memory, then the bytes that
// weapon_WriteBatteryState puts out. Moving a field breaks the first half, changing only the
// writer breaks the second.
TEST_F(Batteries, StateLayoutIsTheStoredOne) {
    EXPECT_EQ(offsetof(BatteryState, last_fire_time), 0u);
    EXPECT_EQ(offsetof(BatteryState, firing_step), 4u);
    // Eight floats of 4 bytes fill 8 to 39, which is why turret_spin starts at 40 and turret_dirs
    // at 72.
    EXPECT_EQ(offsetof(BatteryState, turret_values), 8u);
    EXPECT_EQ(offsetof(BatteryState, turret_spin), 40u);
    EXPECT_EQ(offsetof(BatteryState, turret_dirs), 72u);
    EXPECT_EQ(offsetof(BatteryState, anim_step), 80u);
    EXPECT_EQ(offsetof(BatteryState, anim_time), 84u);
    EXPECT_EQ(offsetof(BatteryState, values), 88u);
    EXPECT_EQ(offsetof(BatteryState, flags), 100u);
    BatteryState s{};
    s.last_fire_time = 1.5f;
    s.firing_step = 3;
    s.turret_values[7] = 0.25f;
    s.turret_spin[0] = 2.0f;
    s.turret_dirs[1] = 2;
    s.anim_step = 5;
    s.anim_time = 4.0f;
    s.values[2] = -1.0f;
    s.flags = 0x1D;
    // Not zero on purpose: a writer that copied the whole struct would carry this value over and
    // fail the check on byte 104.
    s.reserved[0] = 0xEE;
    uint8_t bytes[BATTERY_STATE_SIZE];
    weapon_WriteBatteryState(&s, bytes);
    auto f = [&](int at) {
        float v;
        std::memcpy(&v, bytes + at, 4);
        return v;
    };
    EXPECT_FLOAT_EQ(f(0), 1.5f);
    EXPECT_EQ(bytes[4], 3);
    // Element 7 of turret_values lies 7 × 4 = 28 bytes into the array. In the same way byte 73 is
    // turret_dirs[1] and byte 96 is values[2], at 88 + 8.
    EXPECT_FLOAT_EQ(f(8 + 28), 0.25f);
    EXPECT_FLOAT_EQ(f(40), 2.0f);
    EXPECT_EQ(bytes[73], 2);
    EXPECT_EQ(bytes[80], 5);
    EXPECT_FLOAT_EQ(f(84), 4.0f);
    EXPECT_FLOAT_EQ(f(96), -1.0f);
    EXPECT_EQ(bytes[100], 0x1D);
    EXPECT_EQ(bytes[104], 0) << "reserved bytes are written as zero";
    BatteryState back;
    weapon_ReadBatteryState(bytes, &back);
    EXPECT_EQ(back.firing_step, 3);
    EXPECT_FLOAT_EQ(back.turret_values[7], 0.25f);
}

// The reader puts each bad field back to 0 by itself and still delivers a state, rather than
// refusing the whole record.
TEST_F(Batteries, DamagedStoredStatesAreMadeHarmless) {
    uint8_t bytes[BATTERY_STATE_SIZE];
    // Four bytes of 0xFF make a float with NaN bits, so every float in the record starts out as
    // NaN.
    std::memset(bytes, 0xFF, sizeof bytes);
    // The first step out of range, as the eight steps are numbered 0 to 7. Byte 80 is anim_step,
    // and byte 75 is turret_dirs[3], at 72 + 3.
    bytes[4] = 8;
    bytes[80] = 200;
    bytes[75] = 3;
    BatteryState s;
    weapon_ReadBatteryState(bytes, &s);
    EXPECT_EQ(s.firing_step, 0);
    EXPECT_EQ(s.anim_step, 0);
    EXPECT_EQ(s.turret_dirs[3], 0);
    EXPECT_EQ(s.last_fire_time, 0.0f) << "NaN bits";
    EXPECT_EQ(s.anim_time, 0.0f);
}

// The ship has one state for each of its 21 slots, 0 to 20. After a reset the last shot lies at
// -1, not 0, and the flags are exactly the two named here.
TEST_F(Batteries, ResetStates) {
    State(4).firing_step = 2;
    weapon_ResetBatteryStates(&Ship());
    EXPECT_EQ(weapon_BatteryStateCount(&Ship()), 21);
    EXPECT_FLOAT_EQ(State(4).last_fire_time, -1.0f);
    EXPECT_EQ(State(4).firing_step, 0);
    EXPECT_EQ(State(4).flags, BSF_ENABLED | BSF_RESET);
}

TEST_F(Batteries, DischargeFiresTheStepAndAdvancesTheCycle) {
    BatteryDef &b = Battery(0);
    b.num_masks = 2;
    // Bit n of a mask fires gun n. 0x05 has bits 0 and 2, so the first step gives two shots; 0x02
    // has bit 1 alone, so the second gives one and the total becomes 3.
    b.gp_fire_masks[0] = 0x05;
    b.gp_fire_masks[1] = 0x02;
    Fire(0);
    EXPECT_EQ(Shots(), 2);
    EXPECT_EQ(State(0).firing_step, 1);
    EXPECT_FLOAT_EQ(State(0).last_fire_time, GameClock);
    EXPECT_FLOAT_EQ(Players[0].last_fire_time, GameClock);
    // The sound sits at the average of the shots, and robots hear it as far as it carries; each of the two
    // shots makes a noise of its own as well.
    ASSERT_NE(GameSoundOnFake::Last(), nullptr);
    const HeardSound snd = *GameSoundOnFake::Last();
    EXPECT_EQ(snd.object, -1) << "at a place";
    EXPECT_FALSE(snd.two_d);
    EXPECT_EQ(snd.sound, fireSound);
    EXPECT_EQ(snd.priority, 4);
    Vector3 gun0, gun2;
    weapon_GunPointWorld(&gun0, nullptr, &Ship(), 0);
    weapon_GunPointWorld(&gun2, nullptr, &Ship(), 2);
    // Guns 0 and 2 fired, so the sound's place is the midpoint between their two gun points.
    EXPECT_NEAR(snd.pos.x, (gun0.x + gun2.x) / 2, 1e-4);
    ASSERT_EQ(EventCount(AIE_NOISE), 3);
    EXPECT_FLOAT_EQ(Events().back().noise.radius, 250.0f);
    Fire(0);
    EXPECT_EQ(Shots(), 3);
    EXPECT_EQ(State(0).firing_step, 0) << "wraps at the step count";
}

// The fire sound takes the owner's orientation; the viewer's own shots keep the place they were fired from,
// anyone else's may be placed again as the listener moves.
TEST_F(Batteries, TheFireSoundFacesItsOwnerAndTheViewersStaysPut) {
    // A quarter turn that makes r.z -1 and f.x 1. Both are 0 in an unturned matrix, so a sound
    // that ignored the owner's orientation would fail.
    Ship().orient = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    for (bool viewer : {false, true}) {
        SCOPED_TRACE(viewer ? "the viewer's ship" : "another's");
        Object *listening = ViewerObject;
        // The ship is the viewer only while it fires; the old viewer is put back before the
        // checks, so the next pass starts from the same setting.
        if (viewer) ViewerObject = &Ship();
        State(0).last_fire_time = -10;
        Fire(0);
        ViewerObject = listening;
        const HeardSound *snd = GameSoundOnFake::Last();
        ASSERT_NE(snd, nullptr);
        EXPECT_EQ(snd->sound, fireSound);
        EXPECT_EQ(snd->flags & SIF_FIXED, viewer ? static_cast<uint32_t>(SIF_FIXED) : 0u);
        EXPECT_EQ(snd->orient.r.z, -1.0f);
        EXPECT_EQ(snd->orient.f.x, 1.0f);
        // Emptied so that Last in the second pass cannot return the first pass's sound.
        GameSoundOnFake::Clear();
    }
}

TEST_F(Batteries, QuadFireUsesItsMaskAndWaitsLonger) {
    BatteryDef &b = Battery(0);
    // Four bits, guns 0 to 3, used in place of the step's own mask while the state has BSF_QUAD;
    // hence four shots below.
    b.gp_quad_fire_mask = 0x0F;
    State(0).flags |= BSF_QUAD;
    State(0).last_fire_time = GameClock;
    GameClock += 0.3f; // past 0.25, short of 0.25 × 1.25
    EXPECT_FALSE(weapon_BatteryCanShoot(&Ship(), &b, 0));
    // Now 0.32 s after the last shot, past the 0.3125 s that quad fire has to wait.
    GameClock += 0.02f;
    EXPECT_TRUE(weapon_BatteryCanShoot(&Ship(), &b, 0));
    Fire(0);
    EXPECT_EQ(Shots(), 4);
}

// With a single step the only valid pick is 0. Repeated draws give a pick past the last step a
// chance to show, and the fixed seed makes a failure repeat.
TEST_F(Batteries, RandomStepWithOneStepStaysAtZero) {
    Battery(0).flags = WBF_RANDOM_STEP;
    rnd_Seed(7);
    for (int i = 0; i < 20; i++) {
        Fire(0);
        EXPECT_EQ(State(0).firing_step, 0);
    }
}

TEST_F(Batteries, DamageScaleAndRecoil) {
    Weapons[LASER].recoil_force = 4.0f;
    // Starts from rest, so the velocity read afterwards is the recoil alone.
    Ship().phys.velocity = {0, 0, 0};
    Battery(0).gp_fire_masks[0] = 0x03;
    Fire(0, 2.5f);
    int shots = 0;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_WEAPON) {
            EXPECT_FLOAT_EQ(weapon_DamageScale(&Objects[i]), 2.5f);
            shots++;
        }
    // Also makes sure that the loop above did check the scale on some shots.
    EXPECT_EQ(shots, 2);
    // Two guns fired at a damage scale of 2.5, yet the push is 4 / mass: neither the number of
    // shots nor the scale multiplies it. It points along -z, against the line of fire.
    EXPECT_FLOAT_EQ(Ship().phys.velocity.z, -4.0f / Ship().phys.mass) << "one push per discharge";
    // The push is the physics' push: a ship locked in place is not moved by it.
    Ship().phys.velocity = {0, 0, 0};
    uint32_t flags = Ship().phys.flags;
    Ship().phys.flags |= 0x00800000u; // one of the lock bits
    Fire(0);
    EXPECT_EQ(Ship().phys.velocity.z, 0.0f);
    Ship().phys.flags = flags;
}

// Only one missile can be guided at a time. Firing the next takes PHYS_GUIDED from the old one but
// leaves PHYS_HOMING, so the old one goes on homing while guided_weapon points to the new.
TEST_F(Batteries, GuidedHandOverKeepsTheOldMissileHoming) {
    Battery(16).flags = WBF_GUIDED;
    for (uint16_t &g : Battery(16).gp_weapon_index)
        g = HOMING;
    Fire(16);
    Object *first = Players[0].guided_weapon;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->phys.flags & (PHYS_GUIDED | PHYS_HOMING), PHYS_GUIDED | PHYS_HOMING);
    EXPECT_EQ(smallview_GetObject(0), first->handle) << "the missile view follows it";
    Fire(16);
    EXPECT_NE(Players[0].guided_weapon, first);
    EXPECT_EQ(first->phys.flags & (PHYS_GUIDED | PHYS_HOMING), PHYS_HOMING);
    // The missile view is kept outside the battery and the missile, so it is reset here rather
    // than left for the next test.
    smallview_ResetAll();
}

// The second discharge does two things: it marks the waiting bomb dead and puts its own shot into
// remote_weapon. The bomb is only flagged and no frame runs in between, so its pointer can still
// be read.
TEST_F(Batteries, RemoteWeaponWaitsAndTheNextDetonatesIt) {
    Battery(12).flags = WBF_REMOTE;
    Fire(12);
    Object *bomb = Players[0].remote_weapon;
    ASSERT_NE(bomb, nullptr);
    Fire(12);
    EXPECT_TRUE(bomb->flags & OF_DEAD);
    EXPECT_NE(Players[0].remote_weapon, bomb);
}

TEST_F(Batteries, GuideBotEchoesSomeBatteries) {
    int bot = MakeRobot(1);
    ASSERT_GE(bot, 0);
    // The discharge gets no robot as an argument; the bot is set up through this global handle and
    // its echo flag.
    GuideBotHandles[0] = Objects[bot].handle;
    ai_SetFlags(&Objects[bot], AIF_GUIDEBOT_ECHO);
    struct Case {
        int slot;
        int shots;
    } cases[] = {{7, 1}, {9, 1}, {3, 2}, {12, 1}};
    // The count includes the ship's own shot: 1 means no echo and 2 means that the bot fired as
    // well. Of these slots only 3 is echoed.
    for (const Case &c : cases) {
        int before = Shots();
        Fire(c.slot);
        EXPECT_EQ(Shots() - before, c.shots) << "slot " << c.slot;
    }
    // The echo comes from the bot's gun point 0.
    int last = -1;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_WEAPON && Objects[i].parent_handle == Objects[bot].handle) last = i;
    ASSERT_GE(last, 0);
    EXPECT_EQ(weapon_ShotGunPoint(&Objects[last]), 0);
}

// The discharge itself stores the speed the robot uses to lead its target, so it is read straight
// after each one. MASS_DRIVER comes after HOMING, which shows that the 120 is overwritten with 0
// and not kept.
TEST_F(Batteries, RobotsLearnTheNextShotsSpeed) {
    int bot = MakeRobot();
    ASSERT_GE(bot, 0);
    Object &r = Objects[bot];
    BatteryDef &b = Object_info[robotDef].static_wb[0];
    struct Case {
        int weapon;
        float speed;
    } cases[] = {{LASER, 100.0f}, {HOMING, 120.0f}, {MASS_DRIVER, 0.0f}};
    Weapons[MASS_DRIVER].phys.flags = 0;
    for (const Case &c : cases) {
        b.gp_weapon_index[0] = static_cast<uint16_t>(c.weapon);
        weapon_DischargeBatteryPlain(&r, &b, 0);
        EXPECT_FLOAT_EQ(ai_LeadWeaponSpeed(&r), c.speed) << c.weapon;
    }
}

TEST_F(Batteries, PermissableClientLeavesTheCycleToTheServer) {
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    Netgame->flags = NF_PERMISSABLE;
    // Two steps, so that an advance would show as firing_step 1; with one step the cycle would be
    // back at 0 either way.
    Battery(0).num_masks = 2;
    State(0).last_fire_time = 3.0f;
    Fire(0);
    EXPECT_EQ(State(0).firing_step, 0);
    EXPECT_FLOAT_EQ(State(0).last_fire_time, 3.0f);
    auto records = [] {
        int n = 0;
        // MultiSendCount may run past the end of the log, so the loop stops at the log's size too.
        for (int i = 0; i < MultiSendCount && i < MULTI_SEND_LOG; i++)
            n += std::strcmp(MultiSendLog[i].what, "StoreFireRecord") == 0;
        return n;
    };
    EXPECT_EQ(records(), 0) << "no fire record";
    // The client still makes its shot at once, flagged OF_LAG_STEP; just the record and the cycle
    // are left out.
    int flagged = 0;
    for (int i = 0; i <= ObjectHighest; i++)
        flagged += Objects[i].type == OBJ_WEAPON && (Objects[i].flags & OF_LAG_STEP);
    EXPECT_EQ(flagged, 1);
    // Without the rule the client keeps a fire record and advances.
    Netgame->flags = 0;
    Fire(0);
    EXPECT_EQ(State(0).firing_step, 1);
    EXPECT_EQ(records(), 1);
}

// The first number is the battery, 0 to 20, and the second the step, 0 to 7. The accepted record
// holds the highest value of both, and the refused ones lie one past a limit.
TEST_F(Batteries, FireRecordsFromPeersAreChecked) {
    EXPECT_TRUE(weapon_FireRecordValid({20, 7, false, 1}));
    EXPECT_FALSE(weapon_FireRecordValid({21, 0, false, 1}));
    EXPECT_FALSE(weapon_FireRecordValid({-1, 0, false, 1}));
    EXPECT_FALSE(weapon_FireRecordValid({0, 8, false, 1}));
}

TEST_F(Batteries, BadBatteriesFireNothing) {
    int bot = MakeRobot();
    ASSERT_GE(bot, 0);
    Object &r = Objects[bot];
    BatteryDef &b = Object_info[robotDef].static_wb[0];
    struct Case {
        // -1 and 21 lie outside the 21 batteries, 1 is a slot that has nothing to fire on this
        // robot, and 0 is the working one that proves the set-up can fire.
        int fire;
        int expect;
    } cases[] = {{-1, 0}, {21, 0}, {1, 0}, {0, 1}};
    for (const Case &c : cases) {
        ai_SetFireBattery(&r, c.fire);
        // Puts the last shot far back, so that the waiting time cannot be the reason for a missing
        // shot.
        weapon_BatteryState(&r, 0)->last_fire_time = -10;
        int before = Shots();
        weapon_ShootCurrentBattery(&r);
        EXPECT_EQ(Shots() - before, c.expect) << c.fire;
    }
    // A gun weapon of 200 or more, or one not in use, fires nothing; a step count above 8 is 8.
    b.gp_weapon_index[0] = 300;
    b.num_masks = 40;
    weapon_DischargeBatteryPlain(&r, &b, 0);
    b.gp_weapon_index[0] = 150;
    weapon_DischargeBatteryPlain(&r, &b, 0);
    // The one shot is from the case with battery 0 above; neither of the two discharges added to
    // it.
    EXPECT_EQ(Shots(), 1);
}

TEST_F(Batteries, FiringAnimation) {
    int bot = MakeRobot();
    ASSERT_GE(bot, 0);
    Object &r = Objects[bot];
    BatteryDef &b = Object_info[robotDef].static_wb[0];
    BatteryState &s = *weapon_BatteryState(&r, 0);
    // Fire point at the start: fires at once.
    b.anim_start_frame[0] = 2;
    b.anim_fire_frame[0] = 2;
    b.anim_end_frame[0] = 6;
    b.anim_time[0] = 1;
    // Start and fire frame are both 2, so the shot falls in this call, before any step is taken.
    weapon_StartBatteryAnim(&r, &b, 0);
    EXPECT_EQ(Shots(), 1);
    EXPECT_TRUE(s.flags & BSF_ANIMATING);
    EXPECT_FALSE(weapon_BatteryCanShoot(&r, &b, 0));
    FrameDuration = 0.5f;
    weapon_StepBatteryAnim(&r, &b, 0);
    // Frames 2 to 6 in 1 s are 4 frames a second, so half a second moves from 2 to 2 + 0.5 × 4 =
    // 4. The next step reaches 6 and ends the animation.
    EXPECT_FLOAT_EQ(s.anim_time, 4.0f);
    weapon_StepBatteryAnim(&r, &b, 0);
    EXPECT_FALSE(s.flags & BSF_ANIMATING);
    EXPECT_EQ(Shots(), 1);
    // Fire point beyond the end: never.
    b.anim_fire_frame[0] = 7;
    // Four steps of 0.5 s are twice the animation's length, so it has surely run out without
    // reaching frame 7.
    weapon_StartBatteryAnim(&r, &b, 0);
    for (int i = 0; i < 4; i++)
        weapon_StepBatteryAnim(&r, &b, 0);
    EXPECT_EQ(Shots(), 1);
    // Duration 0: the whole animation in one frame, firing once.
    b.anim_fire_frame[0] = 5;
    b.anim_time[0] = 0;
    weapon_StartBatteryAnim(&r, &b, 0);
    weapon_StepBatteryAnim(&r, &b, 0);
    EXPECT_EQ(Shots(), 2);
    EXPECT_FALSE(s.flags & BSF_ANIMATING);
    // A step after the end must do nothing, or the shot would be fired again.
    weapon_StepBatteryAnim(&r, &b, 0);
    EXPECT_EQ(Shots(), 2);
}

// The gun sits on subobject 3, so its place depends on the joints above it. weapon_GunPointWorld
// is compared with a second route: all key values of the pose worked out first, then the gun's
// point carried through them.
TEST_F(Batteries, DeepGunMatchesTheWholePose) {
    int bot = MakeRobot();
    ASSERT_GE(bot, 0);
    Object &r = Objects[bot];
    PolyModel *pm = polymodel_Access(robotModel);
    ASSERT_GT(pm->frame_count, 0);
    // Animation, turret and the object's own rotation are all moved away from rest, so leaving out
    // one of them should show in the comparison.
    r.rend.pm.anim_frame = 0.6f * pm->frame_count;
    weapon_BatteryState(&r, 0)->turret_values[0] = 0.2f;
    Matrix3 m;
    mat_FromAngles(&m, 3000, 9000, 1200);
    object_SetMatrix(&r, &m);
    Vector3 pos, normal;
    ASSERT_TRUE(weapon_GunPointWorld(&pos, &normal, &r, 0));
    float values[MAX_SUBOBJECTS] = {};
    polymodel_ObjectKeyValues(&r, values);
    // wantDir goes in as the gun's direction in the model and comes back turned into the world.
    Vector3 want, wantDir = pm->gun_slots[0].norm;
    ASSERT_TRUE(polymodel_SubobjPointToWorldKeyed(&want, pm, &r.pos, &r.orient, 3, values,
                                                  &pm->gun_slots[0].pnt, &wantDir));
    EXPECT_NEAR(pos.x, want.x, 1e-4);
    EXPECT_NEAR(pos.y, want.y, 1e-4);
    EXPECT_NEAR(pos.z, want.z, 1e-4);
    EXPECT_NEAR(normal.x, wantDir.x, 1e-5);
    EXPECT_NEAR(normal.z, wantDir.z, 1e-5);
    Vector3 rest;
    polymodel_SubobjPointToWorld(&rest, pm, &r.pos, &r.orient, 3, &pm->gun_slots[0].pnt, nullptr);
    // Guards the comparison itself: if the pose left the gun where it is at rest, the checks above
    // would pass without testing anything.
    EXPECT_GT(vec_Distance(&rest, &pos), 0.05f) << "the pose moved the gun";

    // No such gun, or no model: the object's own position and forward.
    EXPECT_FALSE(weapon_GunPointWorld(&pos, &normal, &r, 1));
    EXPECT_EQ(pos.x, r.pos.x);
    EXPECT_EQ(normal.z, r.orient.f.z);
    r.flags &= ~OF_POLYGON_MODEL;
    EXPECT_FALSE(weapon_GunPointWorld(&pos, nullptr, &r, 0));
    r.flags |= OF_POLYGON_MODEL;
}

TEST_F(Batteries, SprayStream) {
    BatteryDef &b = Battery(0);
    b.flags = WBF_SPRAY;
    // The gun is 46 units from the wall ahead: a 2 s, 100 units/s particle lives 0.46 s.
    weapon_BatteryGunEffects(&Ship(), &b, 0);
    ASSERT_EQ(viseffect_Count(), 1 + 8) << "2 × 100 × 0.05 = 10 in-between particles, at most 8";
    EXPECT_EQ(VisEffects[0].id, VIS_CLIP_PARTICLE);
    EXPECT_NEAR(VisEffects[0].lifetime, 0.46f, 1e-4);
    // 0.23 is half of the 0.46 s lifetime, and the first in-between particle has half of that
    // left, 0.115 s.
    EXPECT_NEAR(VisEffects[1].life_left, 0.5f * 0.23f, 1e-5);
    EXPECT_NEAR(VisEffects[1].creation_time, VisEffects[0].creation_time - 0.05f / 8 * 0.23f, 1e-5);
    // The eighth lies a whole frame's flight ahead: 100 units/s × 0.05 s = 5 units.
    EXPECT_NEAR(VisEffects[8].pos.z, VisEffects[0].pos.z + 100 * 0.05f, 1e-4);
    // The viewer's own stream needs no in-between particles.
    viseffect_RemoveAll();
    ViewerObject = &Ship();
    weapon_BatteryGunEffects(&Ship(), &b, 0);
    EXPECT_EQ(viseffect_Count(), 1);
    ViewerObject = nullptr;
    // Slow frames: fewer; a full table: the rest of the frame is skipped.
    viseffect_RemoveAll();
    FrameDuration = 0.012f;
    weapon_BatteryGunEffects(&Ship(), &b, 0);
    // 2 × 100 × 0.012 = 2.4, cut to 2 in-between particles.
    EXPECT_EQ(viseffect_Count(), 1 + 2);
    viseffect_RemoveAll();
    // Takes entries until none is left, so that the stream below finds the table full.
    while (viseffect_AllocIndex() >= 0) {
    }
    b.gp_fire_masks[0] = 0x03;
    weapon_BatteryGunEffects(&Ship(), &b, 0);
    EXPECT_EQ(viseffect_Count(), MAX_VIS_EFFECTS);
    for (int i = 0; i < MAX_VIS_EFFECTS; i++)
        VisEffects[i].in_use = 1;
    // A room the view has not drawn lately gets no stream.
    viseffect_RemoveAll();
    // Six seconds without being drawn is long enough to count as not lately.
    Rooms[1].last_render_time = GameClock - 6;
    weapon_BatteryGunEffects(&Ship(), &b, 0);
    EXPECT_EQ(viseffect_Count(), 0);
}

// Damaged states and battery records, as files and peers may give them: discharges and animation steps
// after each must stay inside the tables.
TEST_F(Batteries, SeededCorruption) {
    int bot = MakeRobot();
    ASSERT_GE(bot, 0);
    Object &r = Objects[bot];
    BatteryDef &b = Object_info[robotDef].static_wb[0];
    rnd_Seed(1234);
    // The low byte of the seeded generator, so that a failing round comes up again on the next
    // run.
    auto any = [] { return static_cast<uint8_t>(rnd_Next() & 0xFF); };
    for (int round = 0; round < 300; round++) {
        uint8_t bytes[BATTERY_STATE_SIZE];
        for (uint8_t &x : bytes)
            x = any();
        // The states pass through the reader, which repairs them. The battery record below is
        // overwritten raw, so the functions that use it have to keep within bounds by themselves.
        weapon_ReadBatteryState(bytes, weapon_BatteryState(&r, 0));
        weapon_ReadBatteryState(bytes, &State(round % 21));
        uint8_t *raw = reinterpret_cast<uint8_t *>(&b);
        // The record is not restored between rounds, so the damage piles up: each round puts up to
        // 24 more bytes of noise on top of the last.
        for (int k = 0; k < 24; k++)
            raw[any() % sizeof b] = any();
        // Four random bytes taken as a float can be huge, negative, infinite or NaN, and are used
        // as an animation time.
        float f;
        std::memcpy(&f, bytes + 20, 4);
        b.anim_time[any() % 8] = f;
        weapon_DischargeBatteryPlain(&r, &b, 0);
        weapon_StartBatteryAnim(&r, &b, 0);
        weapon_StepBatteryAnim(&r, &b, 0);
        weapon_BatteryGunEffects(&r, &b, 0);
        // The same damaged record goes to the ship. The remainder by 21 takes the slots in turn,
        // so 300 rounds reach each of them at least 14 times.
        Ships[ship].static_wb[round % 21] = b;
        Fire(round % 21, 1.0f);
        weapon_BatteryCanShoot(&Ship(), &b, round % 21);
        EXPECT_LT(weapon_BatteryState(&r, 0)->firing_step, 8);
        // Keep the table from filling.
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_WEAPON) object_Remove(i);
    }
}

} // namespace
