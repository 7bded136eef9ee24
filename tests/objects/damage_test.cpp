/*
 * Exercises damage to objects and players: how a hit is scaled, refused or recorded, how a death
 * is chosen and started, and the side effects, from view shake and broken glass to fire and
 * slowing. One fixture builds on a world of rooms, puts the global game state at known values and
 * lets the tests place robots and ships there. The code under test works on global tables and a
 * shared random generator, so a test calls it directly and then reads the changed globals. Where
 * an outcome depends on chance, the tests repeat it many times or fix the seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/errors/error.h"
#include "core/feedback/ivibe.h"
#include "objects/gameevent.h"
#include "robots/ai.h"
#include "mission/demofile.h"
#include "mission/talvor.h"
#include "objects/damage.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "objworld.h"

namespace {

class Damage : public ObjectWorld {
  protected:
    // Indices into Object_info, valid from SetUp to TearDown. The two robot definitions are
    // allocated alike and differ only in the flag against difficulty scaling, so a different loss
    // between them comes from that flag.
    int plain = -1, exempt = -1;

    // The base world comes first, then the tables, because objinfo_Alloc takes its slots from the
    // table that objinfo_InitTable prepares. The rest overwrites globals that an earlier test may
    // have changed.
    void SetUp() override {
        ObjectWorld::SetUp();
        objinfo_InitTable();
        ship_InitTable();
        gameevent_ClearAll();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        plain = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        exempt = objinfo_Alloc(OBJ_ROBOT, false, false, false);
        Object_info[exempt].flags |= OIF_NOT_SCALED_BY_DIFFICULTY;
        GameDifficulty = 2;
        DemoState = DEMO_NONE;
        Netgame->flags = 0;
        LocalPlayer = 0;
        // A clock other than zero shows up a due time to which the clock was not added, since
        // EventsWithId subtracts it again.
        GameClock = 5;
        // The shake test counts on a tenth of a second: a decay of 40 a second then takes off 4
        // per call.
        FrameDuration = 0.1f;
        // Pending damage adds up over hits, so a remainder from another test would spoil the
        // totals compared here.
        for (PendingPlayerDamage &d : PendingDamage)
            d = {};
        VestRecord = VestFrameRecord{};
    }
    void TearDown() override {
        gameevent_ClearAll();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        GameDifficulty = 2;
        Netgame->flags = 0;
        ViewShakeAmount = 0;
        BrokenGlassCount = 0;
        VestRecord = VestFrameRecord{};
        ObjectWorld::TearDown();
        objinfo_FreeAllAtExit();
        exit_Reset();
    }
    // The object's id is its index in Object_info, which is how a robot gets the plain or the
    // exempt definition. It starts destroyable with 100 shields, so the losses in the tests read
    // as percentages.
    Object &Robot(int definition) {
        Object &obj = Objects[Place(OBJ_ROBOT, 1, 2.0f)];
        obj.id = static_cast<uint16_t>(definition);
        obj.flags |= OF_DESTROYABLE;
        obj.shields = 100;
        return obj;
    }
    // Links both ways: the object's id holds the player number and the player's record holds the
    // object's slot. PlayerObject follows only for the local player, so LocalPlayer must be set
    // before the call.
    Object &Ship(int p, int room = 1) {
        Object &obj = Objects[Place(OBJ_PLAYER, room, 4.0f)];
        obj.id = static_cast<uint16_t>(p);
        obj.flags |= OF_DESTROYABLE;
        obj.shields = 100;
        Players[p].object_index = static_cast<int16_t>(object_Slot(&obj));
        if (p == LocalPlayer) PlayerObject = &obj;
        return obj;
    }
    // Walks the slots in table order and skips the free ones. Due times are appended as seconds
    // from now, so an event due at 5.1 with the clock at 5 gives 0.1; the caller's vector is not
    // cleared first.
    static int EventsWithId(int id, std::vector<float> *due = nullptr) {
        int n = 0;
        for (const GameEvent &e : GameEvents)
            if (e.used && e.id == id) {
                n++;
                if (due) due->push_back(e.due_time - GameClock);
            }
        return n;
    }
};

// A hit of 150 on 100 shields would leave -50, but the shields stop at 0 and the robot turns
// immune instead of dying. From then on a hit is refused, which the false result shows.
TEST_F(Damage, AnObjectThatCannotDieBecomesImmune) {
    Object &robot = Robot(plain);
    robot.flags |= OF_CANNOT_DIE;
    EXPECT_TRUE(damage_HitObject(&robot, nullptr, DT_SCRIPT, 150, false, WEAPON_NONE));
    EXPECT_FLOAT_EQ(robot.shields, 0);
    EXPECT_TRUE(robot.flags & OF_IMMUNE);
    EXPECT_FALSE(robot.flags & OF_DYING);
    EXPECT_FALSE(damage_HitObject(&robot, nullptr, DT_SCRIPT, 5, false, WEAPON_NONE));
    EXPECT_FLOAT_EQ(robot.shields, 0);
}

TEST_F(Damage, DifficultyScalesAllButScriptsAndExemptDefinitions) {
    GameDifficulty = 0;
    struct Case {
        // A negative definition selects the plain robot, any other the exempt one.
        int definition, type;
        float left;
    } cases[] = {
        {-1, DT_MELEE_OBJECT, 100 - 27.5f},
        {-1, DT_BLAST_OBJECT, 100 - 27.5f},
        {-1, DT_SCRIPT, 90},
        {0, DT_MELEE_OBJECT, 90},
        {0, DT_SCRIPT, 90},
    };
    // A fresh robot for each case keeps the losses from adding up. At difficulty 0 the factor is
    // 2.75, so a hit of 10 takes 27.5 where scaling applies and 10 where it does not.
    for (const Case &c : cases) {
        Object &robot = Robot(c.definition < 0 ? plain : exempt);
        damage_HitObject(&robot, nullptr, c.type, 10, false, WEAPON_NONE);
        EXPECT_FLOAT_EQ(robot.shields, c.left) << c.definition << " " << c.type;
    }
    EXPECT_FLOAT_EQ(damage_DifficultyFactor(4), 0.6f);
    Object &robot = Robot(plain);
    // NaN compares false with everything, so a plain range test could let it through, and one
    // subtraction would turn the shields into NaN for good.
    EXPECT_FALSE(damage_HitObject(&robot, nullptr, DT_SCRIPT, NAN, true, WEAPON_NONE));
    EXPECT_FALSE(damage_HitObject(&robot, nullptr, DT_SCRIPT, 5, true, 199)) << "a weapon no table holds";
    EXPECT_FLOAT_EQ(robot.shields, 100);
}

// The hits run in sequence on one ship, so each expected value builds on the last: 100, then 95,
// then 75.
TEST_F(Damage, TeamRulesOnTheServer) {
    GameModeFlags = GM_NETWORK;
    NetIsClient = false;
    Object &mine = Ship(0), &mate = Ship(1);
    Players[0].team = Players[1].team = 1;
    EXPECT_FALSE(damage_HitPlayer(&mine, &mate, DT_WALL, 10, false, WEAPON_NONE, false));
    EXPECT_FLOAT_EQ(mine.shields, 100) << "no friendly fire";
    // The scale belongs to whoever deals the hit: 10 times 0.5 takes 5. Hitting oneself is allowed
    // although the teams are equal and friendly fire is off.
    Players[0].damage_scale = 0.5f;
    EXPECT_TRUE(damage_HitPlayer(&mine, &mine, DT_WALL, 10, false, WEAPON_NONE, false));
    EXPECT_FLOAT_EQ(mine.shields, 95) << "one's own hit, by one's own scale";
    Netgame->flags = NF_FRIENDLY_FIRE;
    // Now the mate's scale counts, not the victim's 0.5: 10 times 2 takes 20, from 95 to 75.
    Players[1].damage_scale = 2;
    EXPECT_TRUE(damage_HitPlayer(&mine, &mate, DT_WALL, 10, false, WEAPON_NONE, false));
    EXPECT_FLOAT_EQ(mine.shields, 75);
    // The two numbers differ, yet the hit is still refused, because out-of-range teams count as
    // the same side.
    Players[1].team = 200;
    Players[0].team = 201;
    Netgame->flags = 0;
    EXPECT_FALSE(damage_HitPlayer(&mine, &mate, DT_WALL, 10, false, WEAPON_NONE, false))
        << "teams outside 0..3 read as none alike";
    // Only the two accepted hits were added up; the refused ones left no trace.
    EXPECT_FLOAT_EQ(PendingDamage[0].amount, 5 + 20);
}

TEST_F(Damage, AnInvulnerablePlayerFeelsTheHitButLosesNothing) {
    Object &ship = Ship(0);
    Object &shot = Objects[Place(OBJ_WEAPON, 1)];
    Vector3 at = ship.pos;
    // The shot lies 10 units along +x from the ship, so the recorded direction must be the unit
    // vector towards it, with x at 1.
    at.x += 10;
    object_MoveTo(&shot, &at, 1, &shot.orient);
    Players[0].flags = PF_INVULNERABLE;
    // The result tells whether shields were lost, not whether the hit was noticed: the flash and
    // the direction are set even though it is false.
    EXPECT_FALSE(damage_HitPlayer(&ship, &shot, DT_WALL, 40, false, WEAPON_NONE, true));
    EXPECT_FLOAT_EQ(ship.shields, 100);
    EXPECT_FLOAT_EQ(Players[0].hit_flash, 1.0f);
    EXPECT_NEAR(Players[0].last_hit_dir.x, 1.0f, 1e-4);
    Players[0].flags = 0;
    EXPECT_TRUE(damage_HitPlayer(&ship, &shot, DT_WALL, 40, false, WEAPON_NONE, true));
    EXPECT_FLOAT_EQ(ship.shields, 60);
    EXPECT_EQ(EventsWithId(2), 1) << "the red flash";
    EXPECT_FLOAT_EQ(Players[0].shield_flash, 40);
    // 60 less 100 goes below zero, which starts the death. The next hit is refused because the
    // player is already dying.
    EXPECT_TRUE(damage_HitPlayer(&ship, nullptr, DT_WALL, 100, false, WEAPON_NONE, true));
    EXPECT_TRUE(Players[0].flags & PF_DYING) << "below zero the player dies";
    EXPECT_FALSE(damage_HitPlayer(&ship, nullptr, DT_WALL, 10, false, WEAPON_NONE, true));
    // A robot is no player, so damage_HitPlayer turns it away whatever its shields.
    Object &robot = Robot(plain);
    EXPECT_FALSE(damage_HitPlayer(&robot, nullptr, DT_WALL, 10, false, WEAPON_NONE, true));
}

// The vest feels the local pilot's hits and death, and nothing of another player's.
TEST_F(Damage, TheVestFeelsTheLocalPilotsDeath) {
    // The other player dies first, while the record is still empty, so any leak into it would show
    // as a flag.
    Object &other = Ship(1);
    EXPECT_TRUE(damage_HitPlayer(&other, nullptr, DT_WALL, 150, false, WEAPON_NONE, true));
    EXPECT_TRUE(Players[1].flags & PF_DYING);
    EXPECT_EQ(VestRecord.flags, 0);
    Object &ship = Ship(0);
    EXPECT_TRUE(damage_HitPlayer(&ship, nullptr, DT_WALL, 30, false, WEAPON_NONE, true));
    EXPECT_EQ(VestRecord.flags, VEST_DAMAGE);
    EXPECT_FLOAT_EQ(VestRecord.damage, 30);
    // Damage adds up within the record, 30 and 120 making 150, and the killed flag joins the
    // damage flag without replacing it.
    EXPECT_TRUE(damage_HitPlayer(&ship, nullptr, DT_WALL, 120, false, WEAPON_NONE, true));
    EXPECT_TRUE(Players[0].flags & PF_DYING);
    EXPECT_EQ(VestRecord.flags, VEST_DAMAGE | VEST_KILLED) << "a death, not a new life";
    EXPECT_FLOAT_EQ(VestRecord.damage, 150);
}

TEST_F(Damage, DeathsChosenAndStarted) {
    // Zero chances fall to the random death: a slow one is a dying robot with the random death's flags, a
    // quick one blows up at once. Both occur over the seeds.
    int slow = 0, quick = 0;
    // Fixed seeds make the run repeatable, and 40 of them give both kinds of death a chance to
    // occur. The robot is removed in each round, so the object table does not fill up.
    for (int seed = 0; seed < 40; seed++) {
        Object &robot = Robot(plain);
        rnd_Seed(seed);
        damage_HitObject(&robot, nullptr, DT_SCRIPT, 500, false, WEAPON_NONE);
        EXPECT_TRUE(robot.flags & OF_DYING) << seed;
        if (robot.control_type == CT_DYING) {
            slow++;
            EXPECT_EQ(robot.ctl.dying.death_flags & DF_RANDOM_DEATH, DF_RANDOM_DEATH) << seed;
        } else {
            quick++;
            EXPECT_TRUE(robot.flags & OF_DEAD) << seed;
        }
        object_Remove(object_Slot(&robot));
    }
    EXPECT_GT(slow, 0);
    EXPECT_GT(quick, 0);

    // An entry with a full chance is always taken, its delay between its bounds.
    Object_info[plain].death_probabilities[2] = 100;
    // Flags first, then the lower and upper bound of the delay in seconds.
    Object_info[plain].death_types[2] = {DF_SMOKES, 1.0f, 2.0f};
    for (int i = 0; i < 10; i++) {
        Object &r = Robot(plain);
        damage_ChooseDeath(&r, nullptr, 10);
        ASSERT_EQ(r.control_type, CT_DYING);
        EXPECT_EQ(r.ctl.dying.death_flags, uint32_t(DF_SMOKES));
        EXPECT_GE(r.ctl.dying.death_delay, 1.0f);
        EXPECT_LE(r.ctl.dying.death_delay, 2.0f);
        // No killer was passed, and -1 records that no player gets the kill.
        EXPECT_EQ(r.ctl.dying.killer_player, -1);
        object_Remove(object_Slot(&r));
    }

    // Delay 0 with rings: up to two more, a tenth of a second apart.
    std::vector<int> counts(3);
    for (int seed = 0; seed < 40; seed++) {
        gameevent_ClearAll();
        rnd_Seed(seed);
        Object &r = Robot(plain);
        damage_StartObjectDeath(&r, nullptr, 10, DF_RING, 0);
        EXPECT_TRUE(r.flags & OF_DEAD);
        std::vector<float> due;
        int n = EventsWithId(0, &due);
        // Has to be an assertion that stops the test: n indexes counts, which has room for 0, 1
        // and 2 only.
        ASSERT_LE(n, 2);
        counts[n]++;
        for (int i = 0; i < n; i++)
            EXPECT_NEAR(due[i], 0.1f * i + 0.1f, 1e-4);
        object_Remove(object_Slot(&r));
    }
    // The product is above zero only if none of the three counts is zero.
    EXPECT_GT(counts[0] * counts[1] * counts[2], 0) << "0, 1 and 2 all occur";

    // A second request for a dying object is ignored.
    Object &again = Robot(plain);
    damage_StartObjectDeath(&again, nullptr, 1, DF_SMOKES, 2);
    damage_StartObjectDeath(&again, nullptr, 1, DF_RING, 9);
    EXPECT_FLOAT_EQ(again.ctl.dying.death_delay, 2);
}

TEST_F(Damage, ASeededDeathRepeatsItsDraws) {
    // The number drawn after the death shows where the generator stands, so equal values mean that
    // both runs made the same number of draws from the same seed.
    auto run = [&](int seed, Vector3 *spin, int *next) {
        Object &r = Robot(plain);
        r.movement_type = MT_PHYSICS;
        damage_StartObjectDeathSeeded(&r, nullptr, 10, DF_FALLS | DF_FLUNG, 2.5f, seed);
        *spin = r.phys.angular_velocity;
        *next = rnd_Next();
        object_Remove(object_Slot(&r));
    };
    Vector3 a, b, c;
    int na, nb, nc;
    run(777, &a, &na);
    // Moves the generator elsewhere between the runs, so the second can match only if the death
    // sets its own seed.
    rnd_Seed(1);
    run(777, &b, &nb);
    run(778, &c, &nc);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(na, nb);
    EXPECT_NE(a.y, c.y);
    Object &r = Robot(plain);
    damage_StartObjectDeathSeeded(&r, nullptr, 10, DF_FALLS, NAN, 1);
    damage_StartObjectDeathSeeded(&r, nullptr, 10, DF_FALLS, -1, 1);
    EXPECT_FALSE(r.flags & OF_DYING) << "a peer's delay that is no time";
}

TEST_F(Damage, TheShakeIsCappedAndDecays) {
    Object &ship = Ship(0);
    Matrix3 before = ship.orient;
    // 500 is cut to 120, and one frame of 0.1 s takes off 4, which leaves 116.
    damage_SetShake(500);
    damage_ApplyShake();
    EXPECT_FLOAT_EQ(ViewShakeAmount, 120 - 4) << "capped at 120, 40 a second off";
    // Apply turns the ship's own orientation, so Undo must follow each Apply to bring back the
    // exact matrix; otherwise the shake would pile up in the real heading.
    damage_UndoShake();
    EXPECT_EQ(ship.orient.f.x, before.f.x);
    EXPECT_EQ(ship.orient.u.y, before.u.y);
    // 1 less 4 would be -3; the amount stops at 0.
    damage_SetShake(1);
    damage_ApplyShake();
    damage_UndoShake();
    EXPECT_FLOAT_EQ(ViewShakeAmount, 0);
    damage_AddShake(NAN);
    damage_ApplyShake();
    damage_UndoShake();
    EXPECT_FLOAT_EQ(ViewShakeAmount, 0);
}

TEST_F(Damage, GlassBreaksOnceIntoSmallPieces) {
    // Room 1's +x face is a drawn portal into room 2: a 100 × 100 pane.
    Room &r = Rooms[1];
    int face = 1, portal = r.faces[face].portal;
    ASSERT_GE(portal, 0);
    r.portals[portal].flags |= PORTALF_DRAWN;
    // Pairs the portal with portal 0 of the neighbouring room, where the same pane has its other
    // side.
    r.portals[portal].connected_portal = 0;
    Rooms[2].portals[0].flags |= PORTALF_DRAWN;
    int before = ObjectHighest;
    damage_ShatterGlass(1, face, nullptr, nullptr);
    EXPECT_FALSE(r.portals[portal].flags & PORTALF_DRAWN);
    EXPECT_FALSE(Rooms[2].portals[0].flags & PORTALF_DRAWN) << "gone on both sides";
    // Each shard takes half of what is left of an edge until the rest is at most 3 long: along a
    // 100-long edge the outer edges are 50, 25, 12.5, 6.25, 3.125, 1.5625 and the last 1.5625.
    std::vector<float> edges;
    // New shards are looked for above the old highest slot, so the world must have no free slots
    // below it.
    for (int i = before + 1; i <= ObjectHighest; i++) {
        if (Objects[i].type != OBJ_SHARD) continue;
        const ShardRender &s = Objects[i].rend.shard;
        edges.push_back(vec_Distance(&s.points[0], &s.points[1]));
    }
    // Four edges of the pane with seven shards each.
    ASSERT_EQ(edges.size(), 28u);
    const float expected[7] = {50, 25, 12.5f, 6.25f, 3.125f, 1.5625f, 1.5625f};
    for (size_t k = 0; k < edges.size(); k++)
        EXPECT_NEAR(edges[k], expected[k % 7], 1e-3) << k;
    int after = ObjectHighest;
    damage_ShatterGlass(1, face, nullptr, nullptr);
    EXPECT_EQ(ObjectHighest, after) << "a pane breaks once";

    // With the table full the fan still ends.
    Room &next = Rooms[2];
    int p2 = next.faces[1].portal;
    next.portals[p2].flags |= PORTALF_DRAWN;
    // Takes the remaining slots so that no shard can be created. The pane must still count as
    // broken, and the loop that cuts the shards must not wait for one to succeed.
    while (object_AllocSlot() >= 0) {
    }
    damage_ShatterGlass(2, 1, nullptr, nullptr);
    EXPECT_FALSE(next.portals[p2].flags & PORTALF_DRAWN);
    // A negative room and a face beyond the room's last must be ignored; the test passes by
    // getting through both calls.
    damage_ShatterGlass(-3, 0, nullptr, nullptr);
    damage_ShatterGlass(2, 99, nullptr, nullptr);
}

TEST_F(Damage, WeaponSideEffects) {
    int w = weapon_TakeFreeSlot();
    ASSERT_GE(w, 0);
    Weapons[w].flags = WF_HIT_EFFECT | WF_NAPALM | WF_SLOWS;
    Weapons[w].generic_damage = 3;
    Object &robot = Robot(plain);
    // Burning and slowing are kept in the effect record, so the robot needs one before the hits;
    // the bare robot below has none.
    object_AllocEffectInfo(&robot);
    // Five hits push the fire and the slowing past their limits, so the values below are the
    // limits and not the sum of the hits.
    for (int i = 0; i < 5; i++)
        damage_HitObject(&robot, nullptr, DT_SCRIPT, 1, false, w);
    EXPECT_TRUE(robot.effect->flags & EF_HIT_EFFECT);
    EXPECT_TRUE(robot.effect->flags & EF_BURNING);
    EXPECT_FLOAT_EQ(robot.effect->burn_time, 10.0f) << "at most 10 s of fire";
    EXPECT_FLOAT_EQ(robot.effect->burn_damage, 3.0f) << "burns by its damage to other objects";
    EXPECT_FLOAT_EQ(robot.effect->speed_factor, 0.3f) << "slowed, not below 0.3";
    Object &bare = Robot(plain);
    EXPECT_TRUE(damage_HitObject(&bare, nullptr, DT_SCRIPT, 1, false, w)) << "no effect record: nothing more";
    // The fixture does not reset the weapon table, so the slot is handed back here.
    weapon_ReleaseSlot(w);
}

} // namespace
