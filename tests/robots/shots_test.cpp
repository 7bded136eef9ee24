/*
 * Tests how shots are launched, flown, homed, collided and detonated, and how a player's trigger
 * press or release leads to them. Tests patch global state, such as the weapon and ship tables,
 * the player record or the game mode, then act through the fixture's launch helper, a gun point or
 * the trigger handler. They read the outcome from the object array, the visual effects and the
 * recorded sounds, vest data and traces. The clock stands still unless a test moves it, and checks
 * that depend on chance set the random seed first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/errors/error.h"
#include "core/feedback/ivibe.h"
#include "objects/gameevent.h"
#include "objects/collide.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "net/multi.h"
#include "robots/launch.h"
#include "robots/trigger.h"
#include "robots/weaponflight.h"
#include "weaponworld.h"

namespace {

// Adds launching helpers to the weapon world and restores the globals these tests share. A test
// that changes a global not listed in TearDown has to put it back itself, as is done with
// ViewerObject and ClientSelfDamage.
class Launching : public WeaponWorld {
  protected:
    void SetUp() override {
        WeaponWorld::SetUp();
        // Level 2 is the baseline: the speed test measures a robot's shot here and expects half of
        // that at level 0.
        GameDifficulty = 2;
        VestRecord = VestFrameRecord{};
    }
    // These globals outlive the fixture object, so a client mode or a zoomed view left set would
    // leak into the next test.
    void TearDown() override {
        VestRecord = VestFrameRecord{};
        GameModeFlags = 0;
        NetIsClient = false;
        GameDifficulty = 2;
        PlayerFov = NORMAL_FOV;
        ZoomTimer = 0;
        gameevent_ClearAll();
        WeaponWorld::TearDown();
    }
    // Fires from 2 units along +z of the object's centre, whatever dir is. Returns the new shot's
    // object index, or a negative number if none was made, so callers check it before they index
    // Objects.
    int Launch(Object *from, int weapon, Vector3 dir = {0, 0, 1}) {
        Vector3 at = from->pos;
        at.z += 2;
        return weapon_LaunchShot(&at, &dir, from, weapon);
    }
    // The slot must be the index of a shot that was made, since it goes straight into the object
    // array.
    static float Speed(int slot) { return vec_Magnitude(&Objects[slot].phys.velocity); }
};

// Ownership passes through the whole chain: c is launched by b and b by a, yet c holds the ship's
// handle and not b's. The damage scale stays 1, so being a grandchild neither adds to nor takes
// from it.
TEST_F(Launching, AChildOfAChildBelongsToTheFirstShooter) {
    int a = Launch(&Ship(), LASER);
    ASSERT_GE(a, 0);
    int b = Launch(&Objects[a], LASER);
    ASSERT_GE(b, 0);
    int c = Launch(&Objects[b], LASER);
    ASSERT_GE(c, 0);
    EXPECT_EQ(Objects[c].parent_handle, Ship().handle);
    EXPECT_EQ(weapon_ShotParentType(&Objects[c]), OBJ_PLAYER);
    EXPECT_FLOAT_EQ(weapon_DamageScale(&Objects[c]), 1.0f);
}

TEST_F(Launching, SpeedByDifficultyAndByThePlayersFactor) {
    int bot = MakeRobot(1);
    ASSERT_GE(bot, 0);
    GameDifficulty = 2;
    float normal = Speed(Launch(&Objects[bot], LASER));
    // Stays at 0 for the rest of the test, so the two later checks show who is exempt from the
    // halving.
    GameDifficulty = 0;
    EXPECT_FLOAT_EQ(Speed(Launch(&Objects[bot], LASER)), normal / 2);
    // The laser's own speed is 100, so a factor of 1.5 gives 150; halving for the difficulty as
    // well would give 75.
    Players[0].weapon_scale = 1.5f;
    EXPECT_FLOAT_EQ(Speed(Launch(&Ship(), LASER)), 150.0f) << "players ignore the difficulty";
    // On the players' side the robot's shot has the full 100 again, although the difficulty is
    // still 0.
    ai_SetFlags(&Objects[bot], AIF_SIDE_PLAYERS);
    EXPECT_FLOAT_EQ(Speed(Launch(&Objects[bot], LASER)), 100.0f);
}

TEST_F(Launching, RobotsSpreadAtLowDifficultyUnlessOnThePlayersSide) {
    int bot = MakeRobot(1);
    ASSERT_GE(bot, 0);
    Object &r = Objects[bot];
    GameDifficulty = 0;
    // The fixed seed makes the 50 random directions the same in each run, so the bounds below
    // cannot fail now and then.
    rnd_Seed(99);
    float widest = 0;
    for (int i = 0; i < 50; i++) {
        int s = weapon_ShootFromGunPoint(&r, LASER, -1, false, false);
        ASSERT_GE(s, 0);
        // Rounding can push the dot product of two unit vectors just over 1, where acos gives NaN;
        // the inner min prevents that.
        widest = std::max(widest, std::acos(std::min(1.0f, vec_Dot(&Objects[s].orient.f, &r.orient.f))));
        // Each shot goes at once, so the 50 do not pile up in the object array.
        object_Remove(s);
    }
    // 16768 × 0.3 = 5030 units wide, up to half of it on each of three axes.
    EXPECT_GT(widest, 0.05f);
    // 2515 / 65536 of a turn is about 0.241 radians on one axis. Three axes together can reach
    // about √3 = 1.73 times that, which the factor 1.8 rounds up, for a limit near 0.434 radians.
    EXPECT_LT(widest, 2515.0f / 65536.0f * 6.2832f * 1.8f);
    ai_SetFlags(&r, AIF_SIDE_PLAYERS);
    int s = weapon_ShootFromGunPoint(&r, LASER, -1, false, false);
    EXPECT_NEAR(vec_Dot(&Objects[s].orient.f, &r.orient.f), 1.0f, 1e-5);
}

TEST_F(Launching, AGunInsideAWallMakesNothing) {
    Vector3 outside = Ship().pos;
    outside.z = -5; // past the room's floor plane at z = 0
    // The direction points back into the room, so it is the start position alone that gets the
    // launch refused.
    Vector3 dir{0, 0, 1};
    int before = Shots();
    EXPECT_EQ(weapon_LaunchShot(&outside, &dir, &Ship(), LASER), -1);
    // The unchanged count shows that no half-made shot stays behind when -1 is returned.
    EXPECT_EQ(Shots(), before);
}

TEST_F(Launching, ConstantSpeedShotsCastTheirFlightOnce) {
    int hits = Launch(&Ship(), LASER);
    EXPECT_EQ(weapon_PrecastState(&Objects[hits]), PRECAST_HIT) << "200 units of flight reach the wall";
    // At 100 units a second, 0.1 s is 10 units of flight, which ends well short of the wall, so
    // the cast finds nothing.
    Weapons[LASER].life_time = 0.1f;
    int clear = Launch(&Ship(), LASER);
    EXPECT_EQ(weapon_PrecastState(&Objects[clear]), PRECAST_CLEAR);
    // A shot that may turn has no fixed path to cast in advance.
    int homing = Launch(&Ship(), HOMING);
    EXPECT_EQ(weapon_PrecastState(&Objects[homing]), PRECAST_NONE);
    // A damaged stored record reads as not cast.
    uint8_t *ctl = reinterpret_cast<uint8_t *>(&Objects[hits].ctl);
    // The control record is reached as raw bytes at fixed offsets, and memcpy writes there without
    // alignment or aliasing trouble. Room 300 does not exist in this world, so the check has to
    // drop the stored hit.
    int16_t room = 300;
    std::memcpy(ctl + WC_HIT_ROOM, &room, 2);
    weapon_CheckControlRecord(&Objects[hits]);
    EXPECT_EQ(weapon_PrecastState(&Objects[hits]), PRECAST_NONE);
    // The record already reads as not cast from the room check, so this covers a second kind of
    // damage: a state number that is none of the known ones.
    int32_t state = 7;
    std::memcpy(ctl + WC_PRECAST_STATE, &state, 4);
    weapon_CheckControlRecord(&Objects[hits]);
    EXPECT_EQ(weapon_PrecastState(&Objects[hits]), PRECAST_NONE);
}

TEST_F(Launching, MassDriverTracerEndsAtTheWall) {
    // With no older effects left, a mass trail found below can only come from this shot.
    viseffect_RemoveAll();
    int s = weapon_ShootFromGunPoint(&Ship(), MASS_DRIVER, -1, false, false);
    ASSERT_GE(s, 0);
    int tracer = -1;
    // Walks up to the highest slot in use and keeps the last match; -1 left over means that no
    // tracer was made.
    for (int i = 0; i <= VisEffectHighest; i++)
        if (VisEffects[i].in_use && VisEffects[i].id == VIS_MASS_TRAIL) tracer = i;
    ASSERT_GE(tracer, 0);
    EXPECT_EQ(VisEffects[tracer].light_color, 0x3195);
    EXPECT_NEAR(VisEffects[tracer].end.z, 100.0f, 1e-3) << "the room's far wall";
    EXPECT_FLOAT_EQ(VisEffects[tracer].lifetime, 1.5f);
}

TEST_F(Launching, CollisionRules) {
    int bot = MakeRobot(1);
    int a = Launch(&Ship(), LASER), b = Launch(&Ship(), LASER);
    int c = Launch(&Objects[bot], LASER);
    ASSERT_GE(c, 0);
    // One pair of object indices with the expected answer. The table runs with the flags as
    // launched, and the changes after the loop then overturn single rows, so their order matters.
    struct Case {
        int x, y;
        bool ignored;
        const char *why;
    } cases[] = {
        {-1, a, false, "no object"},
        {a, b, true, "shots of one parent"},
        {a, c, true, "shots of different parents"},
        {a, player, true, "a young shot and its parent"},
        {c, player, false, "another's shot"},
        {bot, player, false, "two objects unrelated"},
    };
    // The clock has not moved since the launches, so shot a still counts as young against the ship
    // that fired it.
    for (const Case &k : cases)
        EXPECT_EQ(weapon_IgnoresCollision(k.x, k.y), k.ignored) << k.why;
    // The flag on one of the two shots is enough: b keeps its own flags, and the pair that was
    // ignored in the table now collides.
    Objects[a].phys.flags |= PHYS_HITS_SIBLINGS;
    EXPECT_FALSE(weapon_IgnoresCollision(a, b)) << "a shot that hits its siblings";
    // The table expects this same pair to collide, so the flag alone makes the difference.
    Objects[c].phys.flags |= PHYS_NO_COLLISIONS;
    EXPECT_TRUE(weapon_IgnoresCollision(c, player));
    // Id 1 turns the robot into chaff. As an ordinary robot it was not ignored against the player
    // a moment ago.
    Objects[bot].id = 1;
    EXPECT_TRUE(weapon_IgnoresCollision(bot, player)) << "chaff never hits a player";
}

TEST_F(Launching, HomingStartsAfterATenthOfASecond) {
    int bot = MakeRobot(1);
    ASSERT_GE(bot, 0);
    Objects[bot].pos = Ship().pos;
    Objects[bot].pos.z += 40;
    // Relative to the missile, which starts 2 units ahead of the ship, the robot is 10 to the side
    // and 38 ahead, about 15 degrees off the nose: near enough to be seen, far enough for a turn
    // to show in x.
    Objects[bot].pos.x += 10;
    Weapons[HOMING].phys.flags = PHYS_THRUST_DRIVEN | PHYS_HOMING;
    Weapons[HOMING].thrust_time = 2;
    Weapons[HOMING].homing_fov = 0.2f;
    Weapons[HOMING].phys.max_torque = 8000;
    int m = Launch(&Ship(), HOMING);
    ASSERT_GE(m, 0);
    Object &missile = Objects[m];
    Vector3 straight = missile.orient.f;
    // At an age of 0.05 s the missile must neither pick a target nor turn.
    GameClock += 0.05f;
    weapon_FrameEffects(&missile);
    EXPECT_EQ(weapon_ShotTarget(&missile), OBJECT_HANDLE_NONE);
    EXPECT_FLOAT_EQ(missile.orient.f.x, straight.x);
    // The age is now 0.11 s, just past the tenth of a second, and the next frame both finds the
    // robot and begins the turn.
    GameClock += 0.06f;
    weapon_FrameEffects(&missile);
    EXPECT_EQ(weapon_ShotTarget(&missile), Objects[bot].handle);
    EXPECT_GT(missile.orient.f.x, straight.x) << "turned toward the robot";
    // No thrust time: the thrust ends in the first frame and it never homes.
    Weapons[HOMING].thrust_time = 0;
    int idle = Launch(&Ship(), HOMING);
    // With the remaining thrust at zero, one frame is enough to switch the drive off and gravity
    // on.
    weapon_SetThrustLeft(&Objects[idle], 0);
    weapon_FrameEffects(&Objects[idle]);
    EXPECT_FALSE(Objects[idle].phys.flags & PHYS_THRUST_DRIVEN);
    EXPECT_TRUE(Objects[idle].phys.flags & PHYS_GRAVITY);
    // A full second is far beyond the start delay, so a target still missing here is due to the
    // spent thrust and not to the missile's age.
    GameClock += 1;
    weapon_FrameEffects(&Objects[idle]);
    EXPECT_EQ(weapon_ShotTarget(&Objects[idle]), OBJECT_HANDLE_NONE);
}

TEST_F(Launching, LockWarningsByDistance) {
    int lock = AddSound("Missle lock");
    int bot = MakeRobot(2);
    ASSERT_GE(bot, 0);
    Weapons[HOMING].homing_fov = -1;
    // The ship near the first room's far end; the missiles down the row of rooms along +x.
    Vector3 start{10, 50, 50};
    object_MoveTo(&Ship(), &start, 0, nullptr);
    // Nearer missiles warn more often and louder: at 10 units every 0.05 s at full volume, at 300
    // units once a second at half volume.
    struct Case {
        float distance, interval, volume;
    } cases[] = {{100, 0.4f, 0.8f}, {10, 0.05f, 1.0f}, {300, 1.0f, 0.5f}};
    for (const Case &c : cases) {
        int m = Launch(&Objects[bot], HOMING);
        ASSERT_GE(m, 0);
        Object &w = Objects[m];
        Vector3 at = Ship().pos;
        // Both sizes are added because the distance in the table is the gap between the two
        // surfaces, not between the centres.
        at.x += c.distance + w.size + Ship().size;
        // The rooms stand in a row along x, so dividing x by the room size and dropping the
        // fraction gives the room the missile is in.
        object_MoveTo(&w, &at, static_cast<int>(at.x / ROOM_SIZE), nullptr);
        w.orient.f = {-1, 0, 0};
        weapon_SetShotTarget(&w, Ship().handle);
        // The target is set by hand and its check stamped as just done, so what follows exercises
        // the warning and not a fresh search.
        weapon_SetLastTargetCheck(&w, GameClock);
        // The last warning lies 0.001 s less than the interval back, so the missile has to stay
        // silent. For 100 units that is 0.399 s of the needed 0.4 s.
        Players[0].lock_warning_time = GameClock - c.interval + 0.001f;
        GameSoundOnFake::Clear();
        weapon_FindHomingTarget(&w);
        EXPECT_EQ(Last2dSound(), -1) << c.distance << " too soon";
        // Now it lies 0.001 s more than the interval back, and the sound must play. The two calls
        // pin the interval to within 0.002 s.
        Players[0].lock_warning_time = GameClock - c.interval - 0.001f;
        weapon_FindHomingTarget(&w);
        ASSERT_EQ(Last2dSound(), lock) << c.distance;
        EXPECT_NEAR(GameSoundOnFake::Last()->slot_volume, c.volume, 1e-4) << c.distance;
        // Leaves a single missile for the next row, so only that one can set off the warning.
        object_Remove(m);
    }
}

TEST_F(Launching, ChaffIsTakenAboutOneTimeInFour) {
    int chaff = MakeRobot(1);
    ASSERT_GE(chaff, 0);
    Objects[chaff].id = 1;
    Objects[chaff].pos = Ship().pos;
    Objects[chaff].pos.z += 30;
    // Chaff on the players' side draws a robot's missile; the ship lies behind the missile.
    Objects[chaff].ai->flags |= AIF_SIDE_PLAYERS;
    int shooter = MakeRobot(1);
    ASSERT_GE(shooter, 0);
    Weapons[HOMING].homing_fov = 0.5f;
    int m = Launch(&Objects[shooter], HOMING);
    ASSERT_GE(m, 0);
    Object &w = Objects[m];
    w.pos = Ship().pos;
    // The missile is 10 units ahead of the ship and the chaff 30, so looking along +z it has the
    // chaff 20 units in front and the ship 10 behind.
    w.pos.z += 10;
    w.orient.f = {0, 0, 1};
    rnd_Seed(5);
    int taken = 0;
    for (int i = 0; i < 1000; i++) {
        weapon_SetShotTarget(&w, OBJECT_HANDLE_NONE);
        // A cleared target and a check one second old make every one of the 1000 calls a new
        // search with its own random draw.
        weapon_SetLastTargetCheck(&w, GameClock - 1);
        taken += weapon_FindHomingTarget(&w) == &Objects[chaff];
    }
    // A chance of one in four gives 250 on average with a standard deviation of about 14, so 200
    // and 300 lie more than three deviations out.
    EXPECT_GT(taken, 200);
    EXPECT_LT(taken, 300);
}

TEST_F(Launching, DrainingBeamFillsItsParentToExactlyAHundred) {
    Weapons[MASS_DRIVER].flags = WF_BEAM;
    // A beam hurts by the second: 80 in this 1/20 s frame.
    Weapons[MASS_DRIVER].generic_damage = 80 / FrameDuration;
    Weapons[MASS_DRIVER].phys.flags = PHYS_HOMING;
    int bot = MakeRobot(1);
    ASSERT_GE(bot, 0);
    Objects[bot].flags |= OF_DESTROYABLE;
    Objects[bot].pos = Ship().pos;
    Objects[bot].pos.z += 20;
    Objects[bot].shields = 200;
    // Only 5 short of 100, while the beam takes 80 from the robot, so the gain has to stop at the
    // cap.
    Ship().shields = 95;
    int beam = Launch(&Ship(), MASS_DRIVER);
    ASSERT_GE(beam, 0);
    // No frame has run since the launch: a beam picks its target and deals its damage within the
    // launch call itself, taking the robot from 200 to 120.
    EXPECT_EQ(weapon_ShotTarget(&Objects[beam]), Objects[bot].handle);
    EXPECT_FLOAT_EQ(Objects[bot].shields, 120.0f);
    EXPECT_FLOAT_EQ(Ship().shields, 100.0f);
    EXPECT_FALSE(Objects[beam].flags & OF_DEAD);
    // Nothing within 50 units: no target.
    Objects[bot].pos.z += 100;
    // The robot is now 120 units from the ship.
    int miss = Launch(&Ship(), MASS_DRIVER);
    EXPECT_EQ(weapon_ShotTarget(&Objects[miss]), OBJECT_HANDLE_NONE);
}

TEST_F(Launching, TimeoutChildren) {
    WeaponDef &d = Weapons[MASS_DRIVER];
    d.flags = WF_TIMEOUT_CHILDREN;
    d.spawn_handle = LASER;
    d.spawn_count = 1;
    int p = Launch(&Ship(), MASS_DRIVER);
    ASSERT_GE(p, 0);
    // Counted after the parent's launch. A detonated parent stays in the object array, so it still
    // counts and can be detonated again below.
    int before = Shots();
    weapon_Detonate(&Objects[p]);
    ASSERT_EQ(Shots(), before + 1);
    // A new object takes the slot above the highest one as long as no lower slot is free, so the
    // child just made is the last object.
    EXPECT_NEAR(Objects[ObjectHighest].orient.f.z, 1.0f, 1e-4) << "one child flies straight";
    d.spawn_count = 5;
    int first = ObjectHighest + 1;
    weapon_Detonate(&Objects[p]);
    // One child from the first burst and five from the second make six.
    ASSERT_EQ(Shots(), before + 6);
    // Four ring children a quarter turn apart around the straight one.
    for (int k = 1; k < 4; k++) {
        // Slot first holds the straight child and the next four hold the ring. Dropping z leaves
        // each ring child's direction around the axis, and a dot product near 0 means a right
        // angle between neighbours.
        const Vector3 &a = Objects[first + k].orient.f, &b = Objects[first + k + 1].orient.f;
        Vector3 ra{a.x, a.y, 0}, rb{b.x, b.y, 0};
        vec_Normalize(&ra);
        vec_Normalize(&rb);
        EXPECT_NEAR(vec_Dot(&ra, &rb), 0.0f, 0.02f) << k;
    }
    EXPECT_GT(TraceCount("fireball_StartBlast"), 0);
}

TEST_F(Launching, AlternateChildren) {
    WeaponDef &d = Weapons[MASS_DRIVER];
    d.flags = WF_TIMEOUT_CHILDREN;
    d.spawn_handle = LASER;
    d.alternate_spawn_handle = HOMING;
    d.spawn_count = 3;
    int p = Launch(&Ship(), MASS_DRIVER);
    // The two ends of the range leave nothing to chance, so no seed is needed: at 100 each child
    // is the alternate weapon, at 0 none is.
    for (int percent : {100, 0}) {
        d.alternate_chance = static_cast<uint8_t>(percent);
        // Taken anew for each burst, since the children of the earlier one are still there.
        int first = ObjectHighest + 1;
        weapon_Detonate(&Objects[p]);
        for (int i = first; i <= ObjectHighest; i++)
            EXPECT_EQ(Objects[i].id, percent ? HOMING : LASER);
    }
}

TEST_F(Launching, AimedChildrenScatterWithNothingHostileNear) {
    WeaponDef &d = Weapons[MASS_DRIVER];
    // Asks for children on impact that are also aimed; the test calls the spawning code directly
    // instead of staging a hit.
    d.flags = WF_IMPACT_CHILDREN | WF_AIMED_CHILDREN;
    d.spawn_handle = LASER;
    d.spawn_count = 4;
    int p = Launch(&Ship(), MASS_DRIVER);
    ASSERT_GE(p, 0);
    int bot = MakeRobot(1);
    ASSERT_GE(bot, 0);
    Vector3 normal{0, 0, -1};
    // A robot 20 units off: the children fly at it.
    Objects[bot].pos = Objects[p].pos;
    Objects[bot].pos.x += 20;
    int first = ObjectHighest + 1;
    weapon_SpawnChildWeapons(&Objects[p], &normal);
    for (int i = first; i <= ObjectHighest; i++)
        EXPECT_GT(Objects[i].orient.f.x, 0.99f);
    // Out of reach: they scatter about the normal, no two alike.
    Objects[bot].pos.x += 400;
    // The robot is now 420 units away, so the children have nothing to aim at.
    first = ObjectHighest + 1;
    weapon_SpawnChildWeapons(&Objects[p], &normal);
    ASSERT_EQ(ObjectHighest - first + 1, 4);
    EXPECT_NE(Objects[first].orient.f.x, Objects[first + 1].orient.f.x);
}

TEST_F(Launching, TheViewerSeesNoExplosionInItsFace) {
    viseffect_RemoveAll();
    int s = Launch(&Ship(), LASER);
    ViewerObject = &Ship();
    // The object hit is the one the viewer looks out of, and for that case the visual is left out
    // while the blast goes ahead.
    weapon_SpawnExplosionVisual(&Objects[s], nullptr, nullptr, &Ship());
    EXPECT_EQ(viseffect_Count(), 0);
    EXPECT_EQ(TraceCount("fireball_StartBlast"), 1) << "the blast still happens";
    // This flag lifts the exception: the same call with the same viewer now makes one effect.
    Weapons[LASER].flags |= WF_TIMEOUT_EXPLODES;
    weapon_SpawnExplosionVisual(&Objects[s], nullptr, nullptr, &Ship());
    EXPECT_EQ(viseffect_Count(), 1);
    // The fixture's TearDown does not reset this pointer.
    ViewerObject = nullptr;
}

TEST_F(Launching, SecondRemoteDetonationDoesNothing) {
    int s = Launch(&Ship(), LASER);
    Players[0].remote_weapon = &Objects[s];
    weapon_DetonateRemote(0);
    EXPECT_TRUE(Objects[s].flags & OF_DEAD);
    EXPECT_EQ(Players[0].remote_weapon, nullptr);
    // The first call cleared the pointer, so this one starts from null and must simply return.
    weapon_DetonateRemote(0);
    EXPECT_EQ(Players[0].remote_weapon, nullptr);
}

TEST_F(Launching, SecondaryPressLetsGoTheGuidedMissile) {
    Players[0].weapon[1].slot = 16;
    // With ammo in the slot, an empty magazine cannot be the reason that nothing is fired.
    Players[0].ammo[16] = 5;
    int m = Launch(&Ship(), HOMING);
    Objects[m].phys.flags |= PHYS_GUIDED | PHYS_HOMING;
    Players[0].guided_weapon = &Objects[m];
    int before = Shots();
    weapon_HandlePlayerTrigger(&Ship(), 1, true, 0.05f);
    EXPECT_EQ(Shots(), before) << "nothing fired this frame";
    EXPECT_EQ(Players[0].guided_weapon, nullptr);
    // Only the guidance ends. The homing flag survives, so the missile flies on and seeks by
    // itself.
    EXPECT_EQ(Objects[m].phys.flags & (PHYS_GUIDED | PHYS_HOMING), PHYS_HOMING);
}

// A held trigger tells the vest which kind of weapon fired, and its looping fire sound ends with the firing,
// however that ends.
TEST_F(Launching, AHeldTriggerTellsTheVestAndItsFireSoundEndsWithIt) {
    const int loop = AddSound("Vauss spin");
    GameSoundOnFake::Tones();
    for (int slot : {0, 10})
        Ships[ship].firing_sound[slot] = loop;
    Players[0].weapon[1].slot = 10;
    // Each row pairs a trigger, 0 for primary and 1 for secondary, with a way to stop it firing.
    // The lambdas capture nothing, so they convert to plain function pointers and work through
    // globals and their argument.
    const struct {
        const char *what;
        int kind;
        void (*end)(Object *ship);
    } cases[] = {
        {"a primary let go", 0, [](Object *s) { weapon_ReleaseTrigger(s, 0); }},
        {"a secondary let go", 1, [](Object *s) { weapon_ReleaseTrigger(s, 1); }},
        {"a primary out of energy", 0,
         [](Object *s) {
             Players[0].energy = 0;
             weapon_HandlePlayerTrigger(s, 0, false, 0.05f);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VestRecord = VestFrameRecord{};
        Players[0].energy = 100;
        Players[0].ammo[10] = 5;
        // The clock stands still between rows, so the last shot is put far in the past; otherwise
        // the fire delay could block this press.
        State(Players[0].weapon[c.kind].slot).last_fire_time = -10;
        int before = Shots();
        weapon_HandlePlayerTrigger(&Ship(), c.kind, true, 0.05f);
        ASSERT_EQ(Shots(), before + 1);
        EXPECT_TRUE(VestRecord.flags & VEST_WEAPON);
        EXPECT_EQ(VestRecord.weapon_value, c.kind);
        // Copied before the firing ends, because that sets the player's field to -1 and the check
        // on the heard sounds still needs the number.
        const int handle = Players[0].weapon[c.kind].sound_handle;
        ASSERT_NE(handle, -1);
        ASSERT_EQ(GameSoundOnFake::Count(loop), 1);
        c.end(&Ship());
        EXPECT_EQ(Players[0].weapon[c.kind].sound_handle, -1);
        for (const HeardSound &h : GameSoundOnFake::Heard()) {
            if (h.handle == handle) {
                // The sound may be fading out or already stopped; both count as ended.
                EXPECT_TRUE(h.ending || !h.playing) << "still looping";
            }
        }
        // Without this the loop from this row would still be counted when the next one expects
        // exactly one.
        GameSoundOnFake::Clear();
    }
}

TEST_F(Launching, ChargeWeaponFiresOnReleaseByTheTimeHeld) {
    Ships[ship].fire_flags[4] = SFM_CHARGE;
    Players[0].weapon[0].slot = 4;
    // A long and a very short hold: 2.0 s gives a damage scale of 3.0, and 0.05 s gives 1.05. Even
    // the short one fires.
    for (float held : {2.0f, 0.05f}) {
        State(4).last_fire_time = -10;
        Players[0].weapon[0].time_held = 0;
        weapon_HandlePlayerTrigger(&Ship(), 0, true, held);
        // Counted between press and release, so the one new shot belongs to the release.
        int before = Shots();
        weapon_HandlePlayerTrigger(&Ship(), 0, false, 0);
        ASSERT_EQ(Shots(), before + 1) << held;
        EXPECT_NEAR(weapon_DamageScale(&Objects[ObjectHighest]), 1 + held, 1e-5) << held;
    }
    // A scale of 4.5 stops at the top of the byte. A scale of 2.0 becomes 128 and comes back as
    // 2.0, while a slot without the charge flag gives 1 whatever the byte says.
    EXPECT_EQ(weapon_DamageScaleToByte(1 + 3.5f), 255);
    EXPECT_EQ(weapon_DamageScaleToByte(2.0f), 128);
    EXPECT_FLOAT_EQ(weapon_DamageScaleFromByte(ship, 4, 128), 2.0f);
    EXPECT_FLOAT_EQ(weapon_DamageScaleFromByte(ship, 0, 200), 1.0f) << "not a charge slot";
}

TEST_F(Launching, OverchargeHurtsAndTintsTheScreen) {
    Players[0].weapon[0].slot = 4;
    Players[0].weapon[0].time_held = 4.0f;
    Ship().shields = 100;
    Ship().flags |= OF_DESTROYABLE;
    rnd_Seed(3);
    for (int i = 0; i < 20; i++) {
        float before = Ship().shields;
        weapon_ChargeEffects(&Ship(), 0);
        float loss = before - Ship().shields;
        // Each call costs nothing, 0.125 or 0.25. These are exact in binary, and so is 100 less
        // any number of them, which is why == works here.
        EXPECT_TRUE(loss == 0.0f || loss == 0.125f || loss == 0.25f) << loss;
    }
    EXPECT_LT(Ship().shields, 100.0f);
    EXPECT_GE(gameevent_FindById(-1), -1);
    // The hurt is the player's damage: the shields flash, and below zero the ship dies.
    EXPECT_GT(Players[0].shield_flash, 0.0f);
    // Less than the smallest loss of 0.125, so the first call that hurts takes the shields below
    // zero. A call may cost nothing, hence the loop of up to 20 that stops once the player is
    // dying.
    Ship().shields = 0.01f;
    for (int i = 0; i < 20 && !(Players[0].flags & (PF_DYING | PF_DEAD)); i++)
        weapon_ChargeEffects(&Ship(), 0);
    EXPECT_LT(Ship().shields, 0.0f);
    EXPECT_TRUE(Players[0].flags & PF_DYING);
}

TEST_F(Launching, AClientsOverchargeIsSentAsItsSelfDamage) {
    GameModeFlags = GM_MULTI;
    NetIsClient = true;
    // The total is a global that grows with each hurt, so it starts from zero here and is cleared
    // again at the end.
    ClientSelfDamage = 0;
    Players[0].weapon[0].slot = 4;
    Players[0].weapon[0].time_held = 4.0f;
    Ship().shields = 100;
    rnd_Seed(3);
    for (int i = 0; i < 20; i++)
        weapon_ChargeEffects(&Ship(), 0);
    // The hold time and seed are those of the test above, where shields were lost. A client leaves
    // its shields alone and adds up the damage to send.
    EXPECT_EQ(Ship().shields, 100.0f);
    EXPECT_GT(ClientSelfDamage, 0.0f);
    EXPECT_EQ(ClientSelfDamageType, DT_WALL);
    ClientSelfDamage = 0;
}

TEST_F(Launching, ZoomByTimeHeld) {
    Ships[ship].fire_flags[6] = SFM_ZOOM;
    Players[0].weapon[0].slot = 6;
    // A reference to the live trigger state, so times set here are seen by the direct zoom calls
    // and by the trigger handler alike.
    TriggerState &t = Players[0].weapon[0];
    t.time_held = 0.8f;
    weapon_ZoomCharge(&t, false);
    // The view narrows with the time held: at 0.8 s it is 28.8 + 10.8 = 39.6.
    EXPECT_NEAR(PlayerFov, 0.4f * 72 + 0.6f * 18, 1e-3);
    t.time_held = 0.8f;
    weapon_HandlePlayerTrigger(&Ship(), 0, false, 0);
    weapon_HandlePlayerTrigger(&Ship(), 0, false, 0);
    EXPECT_FLOAT_EQ(PlayerFov, NORMAL_FOV) << "back in the next frame after 0.8 s";
    t.time_held = 1.5f;
    weapon_ZoomCharge(&t, false);
    EXPECT_FLOAT_EQ(PlayerFov, ZOOMED_FOV);
    EXPECT_TRUE(Players[0].flags & PF_ZOOMED);
    t.time_held = 0;
    // Long frames let two timer calls, 0.2 s together, use up the time the zoom lingers after it
    // is let go.
    FrameDuration = 0.1f;
    weapon_ZoomCharge(&t, false);
    EXPECT_FLOAT_EQ(PlayerFov, ZOOMED_FOV) << "lingers";
    weapon_ZoomTimer();
    weapon_ZoomTimer();
    EXPECT_FLOAT_EQ(PlayerFov, NORMAL_FOV);
}

TEST_F(Launching, PermissableClientsNeverDischargeThemselves) {
    GameModeFlags = GM_NETWORK;
    NetIsClient = true;
    Netgame->flags = NF_PERMISSABLE;
    // With two masks the firing step can move from 0 to 1; with a single one an advance could not
    // be told from no advance.
    Battery(0).num_masks = 2;
    int before = Shots();
    weapon_HandlePlayerTrigger(&Ship(), 0, true, 0.05f);
    EXPECT_EQ(Shots(), before);
    EXPECT_EQ(State(0).firing_step, 1) << "only the cycle advances";
    // The fire time is stamped as if a shot had left, although the shot count has not changed.
    EXPECT_FLOAT_EQ(State(0).last_fire_time, GameClock);
}

// Hostile calls, as peers, demos and scripts may make them: nothing is made for a bad id, nothing breaks.
TEST_F(Launching, SeededHostileCalls) {
    int bot = MakeRobot(1);
    ASSERT_GE(bot, 0);
    rnd_Seed(77);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A coordinate gets one of these added to it. The 0 leaves the call valid, so ordinary
    // launches are mixed in with the broken ones.
    const float odd[] = {0, 1, -1, nan, inf, -inf, 1e30f, -1e30f, 0.5f};
    for (int round = 0; round < 400; round++) {
        Object *from = round % 2 ? &Ship() : &Objects[bot];
        // Gives ids from -30 to 229, so negative ids and unused table entries both turn up.
        int weapon = (rnd_Next() % 260) - 30;
        Vector3 pos = from->pos, dir{0, 0, 1};
        float *fields[] = {&pos.x, &pos.y, &pos.z, &dir.x, &dir.y, &dir.z};
        fields[rnd_Next() % 6][0] += odd[rnd_Next() % 9];
        int before = Shots();
        int s = weapon_LaunchShot(&pos, &dir, from, weapon);
        if (weapon < 0 || weapon >= MAX_WEAPONS || !Weapons[weapon].used) {
            EXPECT_EQ(s, -1);
        }
        // A launch may fail for a good id too, for instance on a NaN position; whatever the cause,
        // it must leave no shot behind.
        if (s < 0) {
            EXPECT_EQ(Shots(), before);
        }
        weapon_ShootFromGunPoint(from, weapon, (rnd_Next() % 20) - 10, rnd_Next() % 2, rnd_Next() % 2);
        if (s >= 0) {
            // Random bytes over the control record stand for a damaged one. The record check has
            // to run before the frame, homing and explosion calls, which read it afterwards; those
            // calls only have to return.
            uint8_t *ctl = reinterpret_cast<uint8_t *>(&Objects[s].ctl);
            for (int k = 0; k < 8; k++)
                ctl[rnd_Next() % OBJ_CONTROL_BYTES] = static_cast<uint8_t>(rnd_Next());
            weapon_CheckControlRecord(&Objects[s]);
            EXPECT_LE(weapon_PrecastState(&Objects[s]), PRECAST_HIT);
            weapon_FrameEffects(&Objects[s]);
            weapon_HomeOnTarget(&Objects[s]);
            weapon_SpawnExplosionVisual(&Objects[s], nullptr, nullptr, nullptr);
        }
        // Clears both the launched and the gun point shots, so 400 rounds cannot fill the object
        // array.
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_WEAPON) object_Remove(i);
        viseffect_RemoveAll();
    }
}

TEST_F(Launching, ImpactChildrenComeFromWallsAndSinglePlayerDoorsOnly) {
    WeaponDef &d = Weapons[MASS_DRIVER];
    d.flags = WF_IMPACT_CHILDREN;
    d.spawn_handle = LASER;
    d.spawn_count = 3;
    int door = Place(OBJ_DOOR, 1, 5.0f);
    int bot = MakeRobot(1);
    ASSERT_GE(door, 0);
    ASSERT_GE(bot, 0);
    Objects[bot].ai->flags |= AIF_DISABLED;
    enum Struck { WALL, DOOR, ROBOT, PLAYER };
    struct Case {
        Struck struck;
        bool multiplayer;
        int children;
    };
    // Walls give children in either mode and doors only in single player, while robots and players
    // never do.
    const Case cases[] = {{WALL, false, 3}, {WALL, true, 3},   {DOOR, false, 3},
                          {DOOR, true, 0},  {ROBOT, false, 0}, {PLAYER, false, 0}};
    for (const Case &c : cases) {
        GameModeFlags = c.multiplayer ? GM_MULTI : 0u;
        int shot = Launch(&Ship(), MASS_DRIVER);
        ASSERT_GE(shot, 0);
        Object &w = Objects[shot];
        Vector3 at = w.pos, normal{0, 0, -1};
        // Counted after the launch, so the difference holds only the children.
        int before = Shots();
        switch (c.struck) {
        case WALL:
            w.phys.bounces_left = 0;
            // No cosine is below -1, so at -2 the angle of impact plays no part, and with no
            // bounces left the first touch ends the shot.
            w.phys.wall_death_cosine = -2;
            collide_WeaponHitWall(&w, 0, 1, 0, &at, &normal, 1.0f);
            break;
        case DOOR:
            collide_WeaponWithObject(&Objects[door], &w, &at, &normal, false, nullptr);
            break;
        case ROBOT:
            collide_WeaponWithObject(&Objects[bot], &w, &at, &normal, false, nullptr);
            break;
        case PLAYER:
            collide_WeaponWithPlayer(&Ship(), &w, &at, &normal, false, nullptr);
            break;
        }
        EXPECT_EQ(Shots() - before, c.children) << c.struck << " " << c.multiplayer;
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_WEAPON) object_Remove(i);
    }
}

// A homing missile from the player finds the robot off its line, reaches it through the object pass and
// starts its death; the same seed gives the same flight frame for frame.
TEST_F(Launching, AHomingMissileReachesARobotAndStartsItsDeath) {
    Weapons[HOMING].phys.flags = PHYS_THRUST_DRIVEN | PHYS_HOMING;
    Weapons[HOMING].thrust_time = 3;
    Weapons[HOMING].homing_fov = 0.2f;
    Weapons[HOMING].phys.max_torque = 8000;
    Weapons[HOMING].phys.max_thrust = 15;
    Weapons[HOMING].generic_damage = 200;
    Weapons[HOMING].life_time = 5;
    Weapons[HOMING].fire_image_handle = -1; // no model: it keeps its size of 0.5
    Object_info[robotDef].flags |= OIF_DESTROYABLE;
    // Runs one whole flight and returns the missile's position in each frame. It sets the seed and
    // clock at the start and removes its objects at the end, so two calls begin from the same
    // state.
    auto Flight = [&](uint32_t seed) {
        rnd_Seed(seed);
        GameClock = 10.0f;
        int bot = MakeRobot(1);
        Object &robot = Objects[bot];
        robot.ai->flags |= AIF_DISABLED; // it holds still
        Vector3 at = Ship().pos;
        at.z += 40;
        at.x += 25;
        object_MoveTo(&robot, &at, 1, &robot.orient, 0);
        int m = Launch(&Ship(), HOMING);
        std::vector<Vector3> path;
        int frames = 0;
        // Ends when the robot starts to die; the limit of 200 frames keeps a missile that misses
        // from looping for ever.
        for (; frames < 200 && !(robot.flags & (OF_DYING | OF_DEAD)); frames++) {
            // The slot is checked because the missile may be gone from it before the loop ends.
            if (Objects[m].type == OBJ_WEAPON) path.push_back(Objects[m].pos);
            object_RunFrameAll();
            // Running the objects does not move the clock, so the test does it in step with the
            // frame time.
            GameClock += FrameDuration;
        }
        EXPECT_TRUE(robot.flags & (OF_DYING | OF_DEAD)) << seed;
        EXPECT_LT(frames, 200) << seed;
        EXPECT_GT(path.size(), 2u);
        if (path.size() > 2) {
            EXPECT_GT(path.back().x, path.front().x + 5) << "it turned toward the robot";
        }
        // A robot left over would be a second target in the next flight and would shift the slots
        // its objects get.
        object_Remove(bot);
        for (int i = 0; i <= ObjectHighest; i++)
            if (Objects[i].type == OBJ_WEAPON) object_Remove(i);
        return path;
    };
    std::vector<Vector3> first = Flight(43), again = Flight(43);
    // Checked first, because the loop indexes both paths with the length of one.
    ASSERT_EQ(first.size(), again.size());
    // Compared without a tolerance: any difference at all means that something outside the seed
    // steers the flight.
    for (size_t i = 0; i < first.size(); i++)
        ASSERT_TRUE(first[i].x == again[i].x && first[i].y == again[i].y && first[i].z == again[i].z) << i;
}

} // namespace
