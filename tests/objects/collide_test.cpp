/*
 * Checks what happens when objects touch each other or a wall. The first tests call the kind
 * table, the spin conversions and the wall bounce directly. The rest use a fixture that stages a
 * collision in a small world, runs it through the pair or wall handler, and reads the outcome from
 * flags, shields, velocities, the list of heard sounds and the trace of calls. Much of that state
 * is global, so the fixture resets it before and after each test. The sound system starts after
 * the world is built and stops before the world is taken down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/sndlib/soundmanager.h"
#include "core/math/vecmat.h"
#include "mission/levelgoal.h"
#include "net/gamedll.h"
#include "objects/collide.h"
#include "objects/fireball.h"
#include "objects/marker.h"
#include "objects/ship.h"
#include "objects/viseffect.h"
#include "game/appstart.h"
#include "objworld.h"
#include "soundfake.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "world/loadlevel.h"

namespace {

TEST(CollideKinds, TableHoldsTheListedPairs) {
    // Filled with a pattern first, so an entry that the set-up leaves unwritten shows as 0x55
    // bytes and does not pass for a 0.
    std::memset(CollisionKindTable, 0x55, sizeof CollisionKindTable);
    collide_InitKindTable();
    struct Case {
        // The order of the pair matters: where one order gives 2, the swapped one gives 3, as for
        // weapon and robot. Kind 1 reads the same both ways for player and marker.
        int row, col, kind;
    };
    const Case cases[] = {
        {OBJ_POWERUP, OBJ_POWERUP, 0},
        {OBJ_ROOM, OBJ_ROOM, 9},
        {OBJ_ROOM, 0, 9},
        {OBJ_ROOM, 25, 9},
        {0, OBJ_ROOM, 9},
        {OBJ_GHOST, OBJ_ROOM, 9},
        {OBJ_GHOST, OBJ_PLAYER, 0},
        {OBJ_WEAPON, OBJ_ROBOT, 2},
        {OBJ_ROBOT, OBJ_WEAPON, 3},
        {OBJ_PLAYER, OBJ_ROBOT, 2},
        {OBJ_ROBOT, OBJ_PLAYER, 3},
        {OBJ_PLAYER, OBJ_PLAYER, 1},
        {OBJ_DOOR, OBJ_BUILDING, 3},
        {OBJ_BUILDING, OBJ_DOOR, 2},
        {OBJ_PLAYER, OBJ_MARKER, 1},
        {OBJ_MARKER, OBJ_PLAYER, 1},
        {OBJ_WEAPON, OBJ_POWERUP, 0},
        {OBJ_POWERUP, OBJ_PLAYER, 1},
        {OBJ_FIREBALL, OBJ_PLAYER, 2},
        {OBJ_PLAYER, OBJ_FIREBALL, 3},
        {OBJ_CLUTTER, OBJ_CLUTTER, 1},
        {OBJ_SHARD, OBJ_PLAYER, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CollisionKindTable[c.row][c.col], c.kind) << c.row << " against " << c.col;
    int nonZero = 0;
    for (int i = 0; i < COLLIDE_TYPES; i++)
        nonZero += WallCollisionKinds[i] != 0;
    // Eight entries are set and the eight types below must each hold 2, so together the two checks
    // prove that all others are 0.
    EXPECT_EQ(nonZero, 8);
    for (int type : {2, 4, 5, 7, 11, 16, 17, 18})
        EXPECT_EQ(WallCollisionKinds[type], 2) << type;
}

TEST(CollideSpin, AxisAndSpinConvertBackAndForth) {
    for (Vector3 spin : {Vector3{0, 4000, 0}, Vector3{1000, -2000, 3000}, Vector3{-65536, 0, 0}}) {
        Vector3 axis, back;
        float rate;
        collide_SpinToAxis(&spin, &axis, &rate);
        // A spin of 4000 about y gives the axis (0, 1, 0) and a rate of 4000 / 10430.219, about
        // 0.3835.
        EXPECT_NEAR(rate, vec_Magnitude(&spin) / 10430.219194165456, 1e-4);
        EXPECT_NEAR(vec_Magnitude(&axis), 1.0f, 1e-5);
        collide_AxisToSpin(&axis, rate, &back);
        // The tolerance is one percent of the component plus 2, so 4000 may be off by 42 and a
        // component of 0 still has some room for rounding.
        EXPECT_NEAR(back.x, spin.x, std::fabs(spin.x) * 0.01f + 2);
        EXPECT_NEAR(back.y, spin.y, std::fabs(spin.y) * 0.01f + 2);
        EXPECT_NEAR(back.z, spin.z, std::fabs(spin.z) * 0.01f + 2);
    }
    // Without spin there is no direction to normalise: the y axis is handed back with rate 0. The
    // outputs start at other values, so a call that writes nothing would fail.
    Vector3 zero{}, axis, spin{1, 1, 1};
    float rate = 5;
    collide_SpinToAxis(&zero, &axis, &rate);
    EXPECT_EQ(rate, 0);
    EXPECT_EQ(axis.y, 1);
    collide_AxisToSpin(&axis, 0, &spin);
    EXPECT_EQ(spin.x, 0);
    EXPECT_EQ(spin.z, 0);
}

TEST(CollideSpin, AnglesOfAMatrixWithoutCosineAreFinite) {
    // b of a quarter turn: cos b is 0 and a, c cannot be told apart.
    Matrix3 m;
    collide_MatrixFromAngles(&m, 0.3f, static_cast<float>(M_PI / 2), 0.2f);
    // M_PI / 2 as a float only comes near a quarter turn, so this entry is set to exactly -1 and
    // not left to rounding.
    m.f.x = -1;
    Vector3 angles;
    collide_AnglesFromMatrix(&angles, &m);
    EXPECT_TRUE(std::isfinite(angles.x) && std::isfinite(angles.y) && std::isfinite(angles.z));
    collide_MatrixFromAngles(&m, 0.3f, -0.4f, 0.2f);
    collide_AnglesFromMatrix(&angles, &m);
    EXPECT_NEAR(angles.x, 0.3f, 1e-5);
    EXPECT_NEAR(angles.y, -0.4f, 1e-5);
    EXPECT_NEAR(angles.z, 0.2f, 1e-5);
}

using WallBounce = ObjectWorld;

TEST_F(WallBounce, HeadOnHitReflectsByRestitutionAndOffCentreHitSpins) {
    Object &obj = Objects[Place(OBJ_CLUTTER, 1, 2.0f)];
    obj.movement_type = MT_PHYSICS;
    obj.phys.mass = 2;
    obj.phys.restitution = 0.5f;
    obj.phys.velocity = {0, -10, 0};
    Vector3 normal{0, 1, 0}, below = obj.pos;
    // The hit point lies 2 below the centre, straight along the normal, so the push has no lever
    // arm and causes no turn. The speed of 10 comes back as 10 x 0.5 = 5.
    below.y -= 2;
    collide_WallBounceWithSpin(&obj, &below, &normal);
    EXPECT_NEAR(obj.phys.velocity.y, 5.0f, 1e-4);
    EXPECT_NEAR(vec_Magnitude(&obj.phys.angular_velocity), 0, 1e-3);

    // Struck off its centre, the same fall turns it about the axis across the motion.
    obj.phys.velocity = {0, -10, 0};
    Vector3 edge = below;
    edge.x += 1.5f;
    // The 3.2 used below equals 0.4 x mass 2 x size 2 squared, the inertia of a solid ball. The
    // impulse is then about 12.47, which takes 6.23 off the fall and leaves the object still
    // sinking at about 3.77.
    collide_WallBounceWithSpin(&obj, &edge, &normal);
    // j = 1.5 x 10 / (1/2 + 1.5^2 / 3.2): part of the impulse goes into the turn.
    EXPECT_NEAR(obj.phys.velocity.y, -10 + 15 / (0.5f + 2.25f / 3.2f) / 2, 1e-3);
    // The push is along y and the lever along x, so the turn is about z.
    EXPECT_GT(std::fabs(obj.phys.angular_velocity.z), 100);
    EXPECT_NEAR(obj.phys.angular_velocity.x, 0, 1);
}

} // namespace

namespace {

class Collisions : public ObjectWorld {
  protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        // Damage per second is multiplied by this frame time, so tests of lasting contact depend
        // on it.
        FrameDuration = 0.05f;
        GameClock = 10.0f;
        LocalPlayer = 0;
        // With -1 the level has no sounds of its own and the built-in numbers are heard, such as
        // 17 for a forcefield.
        level_wall_hit_sound = level_glass_break_sound = -1;
        GameModuleEvents = nullptr;
        // Damage reads the whole record and the ship table: both fresh.
        ship_InitTable();
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        // Rooms just drawn, so effects are made; sparks not doubled.
        for (int r = 0; r < ROOM_COUNT; r++)
            Rooms[r].last_render_time = GameClock;
        KatmaiPresent = false;
        // The tests use definitions 1 and 2; clearing the first four keeps flags set by one test
        // out of the next.
        for (int i = 0; i < 4; i++)
            Weapons[i] = WeaponDef{};
        // The listener sits in room 1 until a test makes its ship.
        listener = Object{};
        listener.room = 1;
        listener.pos = RoomCentre(1);
        listener.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        sound_ClearTables();
        sound.Start(&listener);
    }
    GameSoundOnFake sound;
    Object listener;
    void TearDown() override {
        // The sound goes first, as it was started with a pointer to the listener and belongs to
        // the world torn down below.
        sound.Stop();
        sound_ClearTables();
        FrameDuration = 0;
        GameClock = 0;
        GameModuleEvents = nullptr;
        level_wall_hit_sound = level_glass_break_sound = -1;
        for (int i = 0; i < 4; i++)
            Weapons[i] = WeaponDef{};
        ObjectWorld::TearDown();
    }
    // Gives the object a zeroed effect record, allocated on the first call. A second call wipes
    // what was set, so further fields must be written through obj.effect.
    static EffectInfo *Effect(Object &obj) {
        if (!obj.effect)
            obj.effect = static_cast<EffectInfo *>(mem_AllocTracked(sizeof(EffectInfo), __FILE__, __LINE__));
        std::memset(obj.effect, 0, sizeof(EffectInfo));
        return obj.effect;
    }
    // Places a destroyable object with 100 shields, so damage reads directly as what is missing
    // from 100. The reference points into the object table and is good only while the slot is in
    // use.
    static Object &Mover(int type, int room, Vector3 velocity, float mass = 1) {
        Object &obj = Objects[Place(type, room)];
        obj.movement_type = MT_PHYSICS;
        obj.phys.velocity = velocity;
        obj.phys.mass = mass;
        obj.flags |= OF_DESTROYABLE;
        obj.shields = 100;
        return obj;
    }
    Object &Ship(int room = 1, Vector3 velocity = {}) {
        Object &ship = Mover(OBJ_PLAYER, room, velocity);
        ship.id = 0;
        // The link goes both ways: the object's id names the player and the player's record names
        // the slot. Code that starts from either end finds the other.
        Players[0].object_index = object_Slot(&ship);
        PlayerObject = ViewerObject = &ship;
        return ship;
    }
    // Also fills in weapon definition def, so two shots with the same number share its settings.
    // Keep def within 0 to 3, the range the fixture clears. Flags are left alone, so a test may
    // set them before or after.
    static Object &Shot(int room, int def, Vector3 velocity = {0, 0, 10}) {
        Object &w = Mover(OBJ_WEAPON, room, velocity);
        w.id = static_cast<uint16_t>(def);
        Weapons[def].used = 1;
        Weapons[def].generic_damage = 10;
        Weapons[def].player_damage = 10;
        Weapons[def].scorch_handle = -1;
        weapon_SetDamageScale(&w, 1.0f);
        return w;
    }
    // A texture with the flags on face 4 (the floor) of the room.
    static int FloorTexture(int room, uint32_t flags) {
        // Each call takes a new texture slot and points the face at it. The flags of the face
        // itself, such as the destroyed one, are not reset.
        int t = gametexture_AllocSlot();
        GameTextures[t].flags = flags;
        Rooms[room].faces[4].texture = static_cast<int16_t>(t);
        return t;
    }
    static int SoundsOf(int sound) {
        int n = 0;
        for (const HeardSound &h : GameSoundOnFake::Heard())
            n += h.sound == sound;
        return n;
    }
    // Gives the volume of the first match, or -1 when the sound was not heard, which lets a table
    // of cases list silence as an expected value.
    static float VolumeOf(int sound) {
        for (const HeardSound &h : GameSoundOnFake::Heard())
            if (h.sound == sound) return h.slot_volume;
        return -1;
    }
    // Hits the floor at the spot straight below the object, with the normal pointing up. The speed
    // is passed on as given and is not taken from the object's velocity.
    static bool WallHit(Object &obj, float speed, float cosine = 1.0f, int room = 1) {
        Vector3 point = obj.pos, up{0, 1, 0};
        point.y = 0;
        return collide_HitWall(&obj, speed, room, 4, &point, &up, cosine);
    }
};

TEST_F(Collisions, APowerupIsTouchedNotBouncedOff) {
    for (int toucher : {OBJ_PLAYER, OBJ_WEAPON}) {
        SCOPED_TRACE(toucher);
        Object &a = toucher == OBJ_PLAYER ? Ship() : Shot(1, 1);
        Object &p = Mover(OBJ_POWERUP, 1, {0, 0, 0});
        Vector3 v = a.phys.velocity, normal{0, 0, -1};
        // Cleared once both objects exist, so events raised while they were being made are not
        // counted.
        Traced().clear();
        collide_ObjectPair(&a, &p, &p.pos, &normal);
        EXPECT_EQ(TraceCount("talvor_RaiseObjectEvent"), 2) << "event 259 on both";
        EXPECT_EQ(a.phys.velocity.z, v.z);
        EXPECT_EQ(a.flags & OF_DEAD, 0u);
        object_Remove(object_Slot(&a));
        object_Remove(object_Slot(&p));
    }
}

TEST_F(Collisions, PlayersCollidingSoundByClosingSpeed) {
    struct Case {
        float speed, volume;
    };
    // The second player is at rest, so the first one's speed is the closing speed. The values fit
    // a volume that rises from 40 to 120: 80 is halfway and gives 0.5.
    for (Case c : {Case{40, -1}, Case{80, 0.5f}, Case{120, 1.0f}}) {
        GameSoundOnFake::Clear();
        Object &a = Ship(1, {0, 0, c.speed});
        Object &b = Mover(OBJ_PLAYER, 1, {0, 0, 0});
        b.id = 1;
        Vector3 normal{0, 0, -1};
        collide_ObjectPair(&a, &b, &b.pos, &normal);
        EXPECT_FLOAT_EQ(VolumeOf(15), c.volume) << c.speed;
        object_Remove(object_Slot(&a));
        object_Remove(object_Slot(&b));
    }
}

// Stands outside the test because the event handler captures nothing and can reach it only by
// name. It outlives the test, which therefore clears it first.
std::vector<int> ModuleEvents;
TEST_F(Collisions, MultiplayerTouchNoticesSkipRepeatsAndTheDying) {
    GameModeFlags = GM_NETWORK;
    ModuleEvents.clear();
    GameModuleEvents = [](int event, GameModuleEvent *) { ModuleEvents.push_back(event); };
    Object &ship = Ship();
    Object &p = Mover(OBJ_POWERUP, 1, {0, 0, 0});
    // Replaces the zero that Effect leaves, so the first touch is not taken for a repeat.
    Effect(p)->touch_object = -1;
    Vector3 normal{0, 1, 0};
    Traced().clear();
    collide_ObjectPair(&ship, &p, &p.pos, &normal);
    EXPECT_EQ(ModuleEvents, (std::vector<int>{1282, 1282}));
    EXPECT_EQ(TraceCount("talvor_RaiseObjectEvent"), 2);
    GameClock += 0.5f;
    collide_ObjectPair(&ship, &p, &p.pos, &normal);
    EXPECT_EQ(ModuleEvents.size(), 2u) << "touched again within a second";
    EXPECT_EQ(TraceCount("talvor_RaiseObjectEvent"), 2);
    // This is 1.1 s after the first touch but only 0.6 s after the skipped one. As it is reported
    // again, a skipped touch does not restart the second of waiting.
    GameClock += 0.6f;
    collide_ObjectPair(&ship, &p, &p.pos, &normal);
    EXPECT_EQ(ModuleEvents.size(), 4u);

    // Two seconds rule out the repeat check, so the silence that follows can only come from the
    // dying flag.
    GameClock += 2;
    Players[0].flags |= PF_DYING;
    Traced().clear();
    collide_ObjectPair(&ship, &p, &p.pos, &normal);
    EXPECT_EQ(ModuleEvents.size(), 4u);
    EXPECT_EQ(TraceCount("talvor_RaiseObjectEvent"), 0);
}

TEST_F(Collisions, APinnedRobotLeavesOnlyThePlayerMoving) {
    Object &robot = Mover(OBJ_ROBOT, 1, {0, 0, 0}, 50);
    robot.phys.flags = PHYS_POINT_MOVER | 0x800000;
    Object &ship = Ship(1, {0, 0, 20});
    Vector3 normal{0, 0, -1};
    // The robot is the first argument of the pair handler: the one-sided bounce takes the normal reversed.
    collide_ObjectPair(&ship, &robot, &robot.pos, &normal);
    // The robot must not take up any speed, while the ship is thrown back: -(0.02 + 20) / 2 =
    // -10.01.
    EXPECT_EQ(robot.phys.velocity.z, 0);
    EXPECT_EQ(robot.phys.velocity.x, 0);
    // The ship loses its speed into the robot and keeps the mean of its old and new speed.
    EXPECT_NEAR(ship.phys.velocity.z, -(20 * 0.001f + 20) / 2, 1e-3);
}

TEST_F(Collisions, ASingleBouncerCountsItsBounces) {
    Object &wall = Objects[Place(OBJ_CLUTTER, 1)];
    wall.movement_type = MT_NONE;
    // -1 means bounces without limit, 0 that none are left.
    for (int bounces : {-1, 0}) {
        for (bool dying : {false, true}) {
            Object &c = Mover(OBJ_CLUTTER, 1, {0, 0, 10});
            c.phys.flags = PHYS_BOUNCES;
            c.phys.bounces_left = bounces;
            c.phys.restitution = 1.0f;
            if (dying) c.flags |= OF_DYING;
            Vector3 normal{0, 0, -1};
            Traced().clear();
            // Stops as soon as the object is dead or blown up, so an ended object is not bounced
            // again. Three rounds show that one without a limit outlasts repeated hits.
            for (int i = 0; i < 3 && !(c.flags & OF_DEAD) && !TraceCount("fireball_BlowUp"); i++)
                collide_Bounce(&c, &wall, &wall.pos, &normal);
            if (bounces == -1) {
                EXPECT_EQ(c.flags & OF_DEAD, 0u);
                EXPECT_EQ(TraceCount("fireball_BlowUp"), 0);
            } else if (dying) {
                EXPECT_EQ(TraceCount("fireball_BlowUp"), 1);
            } else {
                EXPECT_TRUE(c.flags & OF_DEAD);
            }
            object_Remove(object_Slot(&c));
        }
    }
}

TEST_F(Collisions, WeaponsOnObjects) {
    // A weapon that passes objects stops on one lit by lightmaps; a per-second weapon neither bounces nor
    // dies.
    Object &robot = Mover(OBJ_ROBOT, 1, {0, 0, 0}, 10);
    Object &pass = Shot(1, 1);
    pass.phys.flags |= PHYS_PASSES_OBJECTS;
    Vector3 normal{0, 0, -1};
    collide_ObjectPair(&pass, &robot, &robot.pos, &normal);
    EXPECT_EQ(pass.flags & OF_DEAD, 0u);
    // The weapon flies on but still does its 10 damage. The second hit below takes another 10,
    // which is where the 80 further down comes from.
    EXPECT_FLOAT_EQ(robot.shields, 90);
    robot.lighting_type = LT_LIGHTMAPS;
    collide_ObjectPair(&pass, &robot, &robot.pos, &normal);
    EXPECT_TRUE(pass.flags & OF_DEAD);

    Object &beam = Shot(1, 2);
    Weapons[2].flags = 0x10;
    for (int i = 0; i < 3; i++) {
        // Set anew for each hit because the call gets a pointer to it and may turn it round.
        normal = {0, 0, -1};
        collide_ObjectPair(&beam, &robot, &robot.pos, &normal);
    }
    EXPECT_EQ(beam.flags & OF_DEAD, 0u);
    EXPECT_FLOAT_EQ(beam.phys.velocity.z, 10);
    // Three contacts of 0.05 s at 10 a second cost 1.5, which leaves 78.5.
    EXPECT_NEAR(robot.shields, 80 - 3 * 10 * FrameDuration, 1e-4) << "damage per second of contact";
}

TEST_F(Collisions, TwoBodiesKeepTheirMomentum) {
    Object &a = Mover(OBJ_CLUTTER, 1, {0, 0, 12}, 3);
    Object &b = Mover(OBJ_ROBOT, 1, {1, 0, -4}, 7);
    a.size = 2;
    b.size = 3;
    // Sizes 2 and 3 with centres 5 apart along z put the surfaces in touch. The hit point, 2 ahead
    // of A, is on A's centre line but 1 to the side of B's, so only B should start to turn.
    b.pos.z = a.pos.z + 5;
    b.pos.x += 1;
    Vector3 hit = a.pos, normal{0, 0, -1};
    hit.z += 2;
    // The factors 3 and 7 are the masses given above and must be changed with them. Before the hit
    // the sum along z is 3 x 12 - 7 x 4 = 8.
    auto momentum = [&] {
        Vector3 p;
        vec_Scale(&p, &a.phys.velocity, 3);
        vec_ScaleAdd(&p, &p, &b.phys.velocity, 7);
        return p;
    };
    Vector3 before = momentum();
    collide_ObjectPair(&a, &b, &hit, &normal);
    Vector3 after = momentum();
    EXPECT_NEAR(after.x, before.x, 1e-3);
    EXPECT_NEAR(after.z, before.z, 1e-3);
    EXPECT_LT(a.phys.velocity.z, 12) << "they pushed each other";
    EXPECT_EQ(vec_Magnitude(&a.phys.angular_velocity), 0) << "struck along its centre line";
    EXPECT_NE(vec_Magnitude(&b.phys.angular_velocity), 0) << "struck off its centre";
}

TEST_F(Collisions, BurningSpreadsToTheOther) {
    Object &a = Mover(OBJ_CLUTTER, 1, {0, 0, 5});
    Object &b = Mover(OBJ_CLUTTER, 1, {0, 0, 0});
    Effect(a)->flags = EF_BURNING;
    // Written through the pointer, since another call to Effect would wipe the burning flag just
    // set.
    a.effect->burn_time = 60;
    a.effect->burn_damage = 4;
    // Gives B an empty effect record, so the fire found on it afterwards can only have come from
    // A.
    Effect(b);
    Vector3 normal{0, 0, -1};
    collide_ObjectPair(&a, &b, &b.pos, &normal);
    EXPECT_TRUE(b.effect->flags & EF_BURNING);
    // A third of 60 would be 20, so the limit of 10 applies.
    EXPECT_FLOAT_EQ(b.effect->burn_time, 10) << "a third, at most 10 s";
    EXPECT_EQ(b.effect->burner, a.handle);
}

TEST_F(Collisions, PlayerOnForcefieldsAndPlainWalls) {
    Object &ship = Ship();
    FloorTexture(1, TF_FORCEFIELD);
    WallHit(ship, 30);
    EXPECT_FLOAT_EQ(ship.shields, 95);
    EXPECT_EQ(SoundsOf(17), 1);
    level_wall_hit_sound = 33;
    WallHit(ship, 30);
    EXPECT_FLOAT_EQ(ship.shields, 95) << "a level with its own forcefield sound spares the ship";
    EXPECT_EQ(SoundsOf(33), 1);

    FloorTexture(1, 0);
    struct Case {
        float speed, shields;
    };
    // The two speeds sit on either side of the threshold: 65 does no harm and 66 costs half a
    // shield point.
    for (Case c : {Case{65, 100}, Case{66, 99.5f}}) {
        ship.shields = 100;
        // Moves the clock on so that this hit stands apart from the previous one, as hits close
        // together are treated as one for the sound.
        GameClock += 1;
        WallHit(ship, c.speed);
        EXPECT_FLOAT_EQ(ship.shields, c.shields) << c.speed;
    }
    ship.shields = 4;
    GameClock += 1;
    WallHit(ship, 100);
    EXPECT_FLOAT_EQ(ship.shields, 4) << "under 5 shields the scrape does not hurt";

    // Two hits 0.05 s apart make one sound, and 0.15 s apart they make two, so the pause between
    // scrapes lies between these gaps.
    for (float gap : {0.05f, 0.15f}) {
        GameSoundOnFake::Clear();
        GameClock += 1;
        WallHit(ship, 50);
        GameClock += gap;
        WallHit(ship, 50);
        EXPECT_EQ(SoundsOf(15), gap < 0.1f ? 1 : 2) << gap;
    }
}

TEST_F(Collisions, OnlyNonRobotsTakeWallImpactDamage) {
    FloorTexture(1, 0);
    for (int type : {OBJ_ROBOT, OBJ_CLUTTER, OBJ_BUILDING}) {
        Object &obj = Mover(type, 1, {0, -80, 0}, 5);
        // The robot meets the wall at the same speed and mass as the others, so its untouched
        // shields come from what it is and not from a softer hit.
        obj.control_type = type == OBJ_ROBOT ? CT_AI : CT_NONE;
        WallHit(obj, 80);
        EXPECT_FLOAT_EQ(obj.shields, type == OBJ_ROBOT ? 100 : 99.5f) << type;
    }
}

TEST_F(Collisions, WeaponsOnGlassForcefieldsAndDestroyableFaces) {
    // Glass: the portal face of room 1 towards room 2.
    Rooms[1].portals[1].flags |= PORTALF_DRAWN;
    int glass = gametexture_AllocSlot();
    GameTextures[glass].flags = TF_BREAKABLE;
    Rooms[1].faces[1].texture = static_cast<int16_t>(glass);
    Object &breaker = Shot(1, 1);
    Weapons[1].flags = 0x8;
    // The point lies in the plane x = 200 between the rooms, with the normal facing back into room
    // 1.
    Vector3 point{200, 50, 50}, normal{-1, 0, 0};
    Traced().clear();
    EXPECT_FALSE(collide_HitWall(&breaker, 10, 1, 1, &point, &normal, 1.0f)) << "flies on through";
    EXPECT_FALSE(Rooms[1].portals[1].flags & PORTALF_DRAWN) << "the glass is gone";
    EXPECT_EQ(breaker.flags & OF_DEAD, 0u);

    FloorTexture(1, TF_FORCEFIELD);
    Object &plain = Shot(1, 2);
    EXPECT_TRUE(WallHit(plain, 10));
    EXPECT_EQ(plain.flags & OF_DEAD, 0u) << "bounces off the forcefield";
    EXPECT_EQ(SoundsOf(17), 1);

    FloorTexture(1, TF_DESTROYABLE);
    auto sparks = [] {
        int n = 0;
        for (int i = 0; i <= VisEffectHighest; i++)
            n += VisEffects[i].in_use &&
                 (VisEffects[i].id == VIS_HOT_SPARK || VisEffects[i].id == VIS_COOL_SPARK);
        return n;
    };
    // The earlier hits may have left sparks behind, so the test counts the increase from here.
    int before = sparks();
    Object &first = Shot(1, 2);
    WallHit(first, 10);
    EXPECT_TRUE(Rooms[1].faces[4].flags & FACEF_DESTROYED);
    EXPECT_EQ(sparks() - before, 20);
    // A fresh shot at a face already marked destroyed: the mark, not the state of the weapon, has
    // to prevent a second shower.
    Object &second = Shot(1, 2);
    WallHit(second, 10);
    EXPECT_EQ(sparks() - before, 20) << "broken once";
}

TEST_F(Collisions, AWeaponOutOfBouncesDiesOnlyOnASteepHit) {
    FloorTexture(1, 0);
    Object &w = Shot(1, 1);
    w.phys.bounces_left = 0;
    w.phys.wall_death_cosine = 0.5f;
    // With no bounces left the cosine decides: 0.4 is under the weapon's limit of 0.5 and spares
    // it, 0.6 is over and ends it.
    WallHit(w, 10, 0.4f);
    EXPECT_EQ(w.flags & OF_DEAD, 0u);
    WallHit(w, 10, 0.6f);
    EXPECT_TRUE(w.flags & OF_DEAD);
    Object &sticky = Shot(1, 1);
    sticky.phys.bounces_left = 0;
    sticky.phys.flags |= PHYS_STICKS;
    WallHit(sticky, 10, 1.0f);
    EXPECT_EQ(sticky.flags & OF_DEAD, 0u) << "a sticky weapon is left to stick";
}

TEST_F(Collisions, WaterEndsAWeaponQuietlyLavaWithAnExplosion) {
    struct Case {
        uint32_t flags;
        int sound, blasts;
    };
    for (Case c : {Case{TF_WATER, 48, 0}, Case{TF_VOLATILE, 47, 1}, Case{TF_FIRE, 47, 1}}) {
        FloorTexture(1, c.flags);
        // Counted from here because the trace keeps growing over the three cases.
        int blasts = TraceCount("fireball_StartBlast");
        GameSoundOnFake::Clear();
        Object &w = Shot(1, 1);
        WallHit(w, 10);
        EXPECT_TRUE(w.flags & OF_DEAD) << c.flags;
        EXPECT_EQ(SoundsOf(c.sound), 1) << c.flags;
        EXPECT_EQ(TraceCount("fireball_StartBlast") - blasts, c.blasts) << c.flags;
    }
}

TEST_F(Collisions, ATextureNumberOutsideTheTableIsAPlainSurface) {
    // The number still fits the face's 16-bit field, so it reaches the handler unchanged.
    Rooms[1].faces[4].texture = 30000;
    Object &w = Shot(1, 1);
    EXPECT_TRUE(WallHit(w, 10));
    EXPECT_TRUE(w.flags & OF_DEAD) << "a plain hit";
}

TEST_F(Collisions, ANoneObjectHittingAWallIsFatal) {
    Object obj;
    obj.type = OBJ_NONE;
    Vector3 p{}, n{0, 1, 0};
    // gtest runs the call in a child process, so the exit ends that process and not the test
    // program.
    EXPECT_EXIT(collide_HitWall(&obj, 1, 1, 4, &p, &n, 1), ::testing::ExitedWithCode(1),
                "A object of type NONE hit a wall!");
}

TEST_F(Collisions, HitPointTextureCoordinates) {
    // The floor of room 1 with u along x and v along z, 0..1 over the face.
    RoomFace &f = Rooms[1].faces[4];
    Room &r = Rooms[1];
    // Room 1 spans x from 100 to 200 and z from 0 to 100, so the point (125, 0, 60) must give u =
    // 25 / 100 = 0.25 and v = 60 / 100 = 0.6.
    for (int i = 0; i < f.vertex_count; i++) {
        const Vector3 &p = r.verts[f.vertex_indices[i]];
        f.uvs[i].u = (p.x - 100) / 100;
        f.uvs[i].v = p.z / 100;
    }
    float u, v;
    Vector3 point{125, 0, 60};
    ASSERT_TRUE(collide_HitPointTexCoords(&u, &v, &point, 1, 4));
    EXPECT_NEAR(u, 0.25f, 1e-4);
    EXPECT_NEAR(v, 0.6f, 1e-4);

    // A triangle folded onto a line gives the first corner's coordinates, not a non-number.
    r.verts[f.vertex_indices[2]] = r.verts[f.vertex_indices[0]];
    ASSERT_TRUE(collide_HitPointTexCoords(&u, &v, &point, 1, 4));
    EXPECT_FLOAT_EQ(u, f.uvs[0].u);
    EXPECT_FLOAT_EQ(v, f.uvs[0].v);
    // A face or room number that does not exist gives false.
    EXPECT_FALSE(collide_HitPointTexCoords(&u, &v, &point, 1, 99));
    EXPECT_FALSE(collide_HitPointTexCoords(&u, &v, &point, 7, 0));
}

TEST_F(Collisions, MarkerMessagesAreBounded) {
    Object &ship = Ship();
    Object &marker = Mover(OBJ_MARKER, 1, {});
    marker.id = 3;
    // Fills the whole message and leaves no end mark in it, so the reader has to stop at the
    // length of the array.
    std::memset(MarkerMessages[3], 'x', MARKER_MESSAGE_LENGTH);
    Vector3 normal{0, 1, 0};
    collide_ObjectPair(&ship, &marker, &marker.pos, &normal);
    EXPECT_EQ(std::string(HudLastMessage), "Marker: " + std::string(MARKER_MESSAGE_LENGTH, 'x'));
    // Emptied so that any text written for marker 64 would show.
    HudLastMessage[0] = 0;
    marker.id = 64;
    collide_ObjectPair(&ship, &marker, &marker.pos, &normal);
    EXPECT_STREQ(HudLastMessage, "");
    // The messages are global, so this one is cleared for the tests that follow.
    std::memset(MarkerMessages[3], 0, MARKER_MESSAGE_LENGTH);
}

} // namespace

namespace {

using GoalNotices = Collisions;

// The goal board listens for 0x1000 (touched) and 0x800 (hit).
TEST_F(GoalNotices, TouchAndHitReachTheBoardByTheValuesItListensFor) {
    Object &ship = Ship();
    Object &robot = Mover(OBJ_ROBOT, 1, {}, 5);
    robot.parent_handle = OBJECT_HANDLE_NONE;
    Object &own = Shot(1, 1);
    own.parent_handle = ship.handle;
    Object &foreign = Shot(1, 2);
    foreign.parent_handle = robot.handle;
    Object &goal = Mover(OBJ_CLUTTER, 1, {}, 5);
    // A touch counts from the ship itself but not from its shot. A hit counts from the ship or a
    // shot whose parent is the ship, and not from the robot's shot.
    struct Case {
        uint32_t flags;
        Object *other;
        int value;
    };
    for (Case c :
         {Case{OF_GOAL_TOUCH, &ship, 0x1000}, Case{OF_GOAL_HIT, &ship, 0x800}, Case{OF_GOAL_HIT, &own, 0x800},
          Case{OF_GOAL_HIT, &foreign, 0}, Case{OF_GOAL_TOUCH, &own, 0}, Case{0, &ship, 0}}) {
        // Swaps just the two goal bits and keeps the object's other flags, so the cases differ in
        // nothing else.
        goal.flags = (goal.flags & ~(OF_GOAL_TOUCH | OF_GOAL_HIT)) | c.flags;
        // Reset so that a notice from the previous case cannot pass for one from this case.
        LevelGoals.last_kind = LevelGoals.last_value = 0;
        collide_NotifyGoalTouch(&goal, c.other);
        EXPECT_EQ(LevelGoals.last_value, c.value) << c.flags << " by type " << int(c.other->type);
        if (c.value) {
            EXPECT_EQ(LevelGoals.last_kind, 2);
        }
    }
}

} // namespace
