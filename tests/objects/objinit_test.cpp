/*
 * Creates objects through object_New and checks the fields that creation fills in, then exercises
 * the helpers that change a model or control type and those that pack or accept animation and
 * turret states. The fixture writes small definitions for a robot, powerup, clutter, ship, weapon
 * and door into the global tables, and Make places an object of a given type and id in a room.
 * Creation also writes back into those tables, for instance a measured model radius, so the order
 * of creations within a test can change a later result. The last tests feed in states as a network
 * peer might send them, including damaged ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/errors/error.h"
#include "objects/fireball.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/ship.h"
#include "objworld.h"
#include "robots/weapon.h"
#include "world/door.h"

namespace {

// The models' radii about their origins: the turret mount's farthest corner is (2, 1, 2), the hull's
// (4, 6, 9); 0.01 is added to every measure.
constexpr float MOUNT_RADIUS = 3.01f;
// For the hull 16 + 36 + 81 = 133, whose root is 11.532562; for the mount 4 + 1 + 4 = 9, whose
// root is 3. Moving a corner of either test model means recomputing these.
constexpr float HULL_RADIUS = 11.542562f;

class ObjectCreation : public ObjectWorld {
  protected:
    // Ids that SetUp gets from the allocators. Tests use these instead of fixed numbers, since the
    // slot an allocator picks is its own affair.
    int robotDef = -1, powerupDef = -1, clutterDef = -1;
    int ship = -1;

    // The tables are emptied before anything is allocated in them, so leftovers from another test
    // cannot be picked up as a fallback definition or ship.
    void SetUp() override {
        ObjectWorld::SetUp();
        objinfo_InitTable();
        ship_InitTable();
        door_ClearAll();
        for (WeaponDef &w : Weapons)
            w = WeaponDef{};
        robotDef = objinfo_Alloc(OBJ_ROBOT, true, false, true);
        ObjectTypeInfo &robot = Object_info[robotDef];
        std::strcpy(robot.name, "Sentry");
        robot.flags |= 0x1 | 0x2 | 0x4; // AI, physics, destroyable
        robot.render_handle = turretModel;
        robot.hit_points = 60;
        robot.damage = 10;
        robot.impact_size = 8;
        // Deliberately tiny, and paired with PHYS_BOBS below: creation is expected to raise the
        // drag and drop the flag, so the object must differ from its definition in both.
        robot.phys_info.angular_drag = 0.01f;
        robot.phys_info.flags |= PHYS_BOBS;
        robot.lighting_info.lighting_render_type = LT_VERTEX;
        robot.anim[0][0].from = 10;
        robot.anim[0][0].to = 20;
        powerupDef = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        Object_info[powerupDef].ammo_count = 12;
        Object_info[powerupDef].render_handle = hullModel;
        clutterDef = objinfo_Alloc(OBJ_CLUTTER, false, false, false);
        // These two bits should reach the object as OF_CANNOT_DIE and OF_HITS_CEILING. The AI and
        // physics bits are left out, so clutter gets neither control nor movement.
        Object_info[clutterDef].flags |= 0x100 | 0x200;

        ship = ship_Alloc();
        ShipInfo &s = Ships[ship];
        s.model_handle = hullModel;
        s.phys_info.mass = 3.5f;
        s.phys_info.flags = PHYS_THRUST_DRIVEN | PHYS_BANKS;
        for (PlayerRecord &p : Players)
            p.ship = ship;
        LocalPlayer = 0;

        Weapons[4].used = 1;
        Weapons[4].life_time = 3;
        // Differs from both the model's radius and the alternate size, so a test can tell which of
        // the three an object was given.
        Weapons[4].size = 0.5f;
        Weapons[4].alternate_size = 2;
        Weapons[4].phys.mass = 0.1f;
        Weapons[4].phys.flags = PHYS_GRAVITY;
        // Not zero on purpose: a created weapon must start with no speed of its own.
        Weapons[4].phys.velocity = {0, 0, 300};
        Weapons[4].impact_values[4] = 99;
        Weapons[4].fire_image_handle = static_cast<int16_t>(hullModel);

        // The tests use door id 0 and Doors[0] directly, so this has to be the first slot of the
        // table cleared above.
        int door = door_AllocSlot();
        Doors[door].model = hullModel;
        // This bit makes the created door destroyable, and only then do its 40 hit points become
        // shields.
        Doors[door].flags = 0x1;
        Doors[door].hit_points = 40;
        marker_model = turretModel;
        GameClock = 12.5f;
    }
    // The world and its objects go first, while the definitions and models they were made from are
    // still in place.
    void TearDown() override {
        ObjectWorld::TearDown();
        objinfo_FreeAllAtExit();
        ship_InitTable();
        door_ClearAll();
        for (WeaponDef &w : Weapons)
            w = WeaponDef{};
        for (PlayerRecord &p : Players)
            p.ship = 0;
        marker_model = -1;
        GameClock = 0;
    }

    // Returns the slot, or -1 when creation is refused. The object sits at the centre of the room,
    // so its position is valid and a refusal comes from the type, the id or a missing definition.
    int Make(int type, int id, int room = 1) {
        Vector3 pos = RoomCentre(room);
        return object_New(type, id, room, &pos, nullptr, OBJECT_HANDLE_NONE);
    }
};

TEST_F(ObjectCreation, EachTypeTakesItsKinds) {
    // The last three columns are size, shields and life. The rows run in order in one world, so
    // the door must stay ahead of the weapon: both use the hull model, and the first to measure it
    // settles what the second gets.
    struct Case {
        const char *what;
        int type, id;
        uint8_t control, movement, render, lighting;
        uint32_t flags;
        float size, shields, life;
    } cases[] = {
        {"fireball", OBJ_FIREBALL, 7, CT_FIREBALL, MT_NONE, RT_FIREBALL, LT_NONE, OF_USES_LIFETIME, 0.7f, 0,
         0.7f},
        {"shard", OBJ_SHARD, 0, CT_NONE, MT_PHYSICS, RT_SHARD, LT_NONE, OF_USES_LIFETIME, 0, 0, 10},
        {"plain", OBJ_VIEWER, 0, CT_NONE, MT_NONE, RT_NONE, LT_NONE, 0, 5, 0, 0},
        {"debris", OBJ_DEBRIS, 0, CT_DEBRIS, MT_PHYSICS, RT_POLYOBJ, LT_VERTEX,
         OF_USES_LIFETIME | OF_POLYGON_MODEL, 0, 0, 2},
        {"camera", OBJ_CAMERA, 0, CT_NONE, MT_NONE, RT_NONE, LT_NONE, 0, 0.5f, 0, 0},
        {"placement", OBJ_PLACEMENT, 0, CT_NONE, MT_NONE, RT_NONE, LT_NONE, 0, 0.5f, 0, 0},
        {"emitter", OBJ_SOUNDSOURCE, 0, CT_SOUNDSOURCE, MT_NONE, RT_NONE, LT_NONE, 0, 0.5f, 0, 0},
        {"marker", OBJ_MARKER, 3, CT_NONE, MT_NONE, RT_POLYOBJ, LT_NONE, OF_POLYGON_MODEL, MOUNT_RADIUS, 100,
         0},
        {"door", OBJ_DOOR, 0, CT_NONE, MT_NONE, RT_POLYOBJ, LT_LIGHTMAPS, OF_POLYGON_MODEL | OF_DESTROYABLE,
         HULL_RADIUS, 40, 0},
        {"room object", OBJ_ROOM, 2, CT_NONE, MT_NONE, RT_ROOM, LT_NONE, OF_POLYGON_MODEL, 0, 0, 0},
        // The door sized the hull already: a sized model measures nothing more, and the weapon keeps its
        // size.
        {"weapon", OBJ_WEAPON, 4, CT_WEAPON, MT_PHYSICS, RT_WEAPON, LT_NONE,
         OF_USES_LIFETIME | OF_POLYGON_MODEL, 0.5f, 0, 3},
        {"blast", OBJ_BLAST, 0, CT_NONE, MT_NONE, RT_NONE, LT_NONE, 0, 0, 0, 0},
        {"fragment", OBJ_FRAGMENT, 5, CT_NONE, MT_NONE, RT_NONE, LT_NONE, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int slot = Make(c.type, c.id);
        ASSERT_GE(slot, 0);
        const Object &o = Objects[slot];
        EXPECT_EQ(o.type, c.type);
        EXPECT_EQ(o.control_type, c.control);
        EXPECT_EQ(o.movement_type, c.movement);
        EXPECT_EQ(o.render_type, c.render);
        EXPECT_EQ(o.lighting_type, c.lighting);
        // Compared as a whole, so an extra flag fails as well as a missing one.
        EXPECT_EQ(o.flags, c.flags);
        EXPECT_NEAR(o.size, c.size, 1e-4);
        EXPECT_FLOAT_EQ(o.shields, c.shields);
        EXPECT_FLOAT_EQ(o.life_left, c.life);
        EXPECT_FLOAT_EQ(o.creation_time, 12.5f);
        // Holds for the door too: its lighting type asks for lightmaps, but creation alone does
        // not provide them.
        EXPECT_EQ(o.has_lightmaps, 0);
    }
}

TEST_F(ObjectCreation, ShardsDebrisAndWeaponsCarryTheirPhysics) {
    const Object &shard = Objects[Make(OBJ_SHARD, 0)];
    EXPECT_EQ(shard.phys.flags, 0x84u);
    EXPECT_FLOAT_EQ(shard.phys.mass, 1.0f);
    EXPECT_FLOAT_EQ(shard.phys.drag, 0.0001f);
    EXPECT_FLOAT_EQ(shard.phys.restitution, 0.3f);
    EXPECT_EQ(shard.phys.bounces_left, 0);

    const Object &debris = Objects[Make(OBJ_DEBRIS, 0)];
    ASSERT_NE(debris.effect, nullptr);
    EXPECT_EQ(debris.effect->flags, EF_ROOM_BLEND_ON);
    EXPECT_EQ(debris.rend.pm.model_num, -1);

    // Here nothing has measured the hull yet, unlike in the table of types, so this weapon does.
    // The 0.5 in its definition is overwritten with the radius, and the object takes that.
    const Object &weapon = Objects[Make(OBJ_WEAPON, 4)];
    // The definition gives only gravity; creation adds the flag that makes the shot skip its
    // parent.
    EXPECT_EQ(weapon.phys.flags, PHYS_GRAVITY | PHYS_SKIPS_PARENT);
    EXPECT_FLOAT_EQ(weapon.phys.velocity.z, 0) << "the launcher sets the speed";
    EXPECT_FLOAT_EQ(weapon.lifetime, 3);
    EXPECT_FLOAT_EQ(weapon.impact_force, 99);
    EXPECT_EQ(weapon.ctl.weapon.data[1], 0xFFFFFFFFu) << "the third word of the control data";
    EXPECT_NEAR(Weapons[4].size, HULL_RADIUS, 1e-4) << "the model's radius goes into the weapon";
    EXPECT_NEAR(weapon.size, HULL_RADIUS, 1e-4);

    // The second-size flag selects alternate_size, 2, over the radius just stored in the
    // definition.
    Weapons[4].flags = WF_SECOND_SIZE | WF_IMAGE_BITMAP;
    const Object &big = Objects[Make(OBJ_WEAPON, 4)];
    EXPECT_FLOAT_EQ(big.size, 2);
    EXPECT_FALSE(big.flags & OF_POLYGON_MODEL) << "drawn from a bitmap";

    const Object &emitter = Objects[Make(OBJ_SOUNDSOURCE, 0)];
    EXPECT_EQ(emitter.ctl.sound.sound_index, 0);
    // With the bit gone the door keeps its 40 hit points in the table, yet the object gets no
    // shields.
    Doors[0].flags = 0;
    const Object &door = Objects[Make(OBJ_DOOR, 0)];
    EXPECT_FALSE(door.flags & OF_DESTROYABLE);
    EXPECT_FLOAT_EQ(door.shields, 0);
}

TEST_F(ObjectCreation, AGenericObjectFollowsItsDefinition) {
    int slot = Make(OBJ_ROBOT, robotDef);
    ASSERT_GE(slot, 0);
    const Object &o = Objects[slot];
    EXPECT_EQ(o.control_type, CT_AI);
    ASSERT_NE(o.ai, nullptr);
    EXPECT_EQ(o.movement_type, MT_PHYSICS);
    EXPECT_FLOAT_EQ(o.phys.angular_drag, 60.0f) << "0.01 is raised";
    EXPECT_FALSE(o.phys.flags & PHYS_BOBS);
    EXPECT_TRUE(o.flags & OF_DESTROYABLE);
    EXPECT_FLOAT_EQ(o.shields, 60);
    EXPECT_FLOAT_EQ(o.impact_force, 500);
    EXPECT_FLOAT_EQ(o.impact_player_damage, 10);
    EXPECT_NEAR(o.size, MOUNT_RADIUS, 1e-4) << "the model's radius, through the definition";
    // Stored in the definition as well as the object, so robots made later from it find the size
    // already there.
    EXPECT_NEAR(Object_info[robotDef].size, MOUNT_RADIUS, 1e-4);
    EXPECT_EQ(o.lighting_type, LT_VERTEX);
    // Only the range is checked: the starting frame may be any from 10 to 20, the limits of the
    // definition's first animation.
    EXPECT_GE(o.rend.pm.anim_frame, 10);
    EXPECT_LE(o.rend.pm.anim_frame, 20);
    // Three turrets on two batteries: battery 0 carries two and battery 1 one. Targets are counted
    // by turret and states by battery, which is why the two sizes differ.
    EXPECT_EQ(o.rend.pm.turret_count, 3);
    ASSERT_NE(o.rend.pm.turret_target, nullptr);
    ASSERT_NE(o.battery_state, nullptr);
    EXPECT_EQ(mem_size(o.battery_state), 2 * BATTERY_STATE_BYTES) << "one state per battery of the model";
    ASSERT_NE(o.effect, nullptr);
    EXPECT_EQ(o.effect->flags, EF_ROOM_BLEND_ON);

    const Object &clutter = Objects[Make(OBJ_CLUTTER, clutterDef)];
    EXPECT_EQ(clutter.flags & (OF_CANNOT_DIE | OF_HITS_CEILING), OF_CANNOT_DIE | OF_HITS_CEILING);
    EXPECT_EQ(clutter.movement_type, MT_NONE);
    EXPECT_EQ(clutter.control_type, CT_NONE);
}

TEST_F(ObjectCreation, APowerupGetsItsCountAndNoRoomBlend) {
    const Object &o = Objects[Make(OBJ_POWERUP, powerupDef)];
    EXPECT_EQ(o.control_type, CT_POWERUP);
    EXPECT_EQ(o.ctl.powerup.count, 12);
    ASSERT_NE(o.effect, nullptr);
    EXPECT_FALSE(o.effect->flags & EF_ROOM_BLEND_ON);
    // Twice 11.542562 is 23.085124.
    EXPECT_NEAR(o.size, 2 * HULL_RADIUS, 1e-4) << "a powerup is twice its model";
}

TEST_F(ObjectCreation, AFreeDefinitionTakesTheFirstOfTheType) {
    int slot = Make(OBJ_ROBOT, 700);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Objects[slot].id, robotDef);

    // No building is defined: definition 0 is taken, and the object becomes what it defines.
    Object_info[0].type = OBJ_CLUTTER;
    // The entry was typed by hand instead of through objinfo_Alloc, so the count per type has to
    // be raised by hand to agree with it.
    Num_object_ids[OBJ_CLUTTER]++;
    slot = Make(OBJ_BUILDING, 701);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Objects[slot].id, 0);
    EXPECT_EQ(Objects[slot].type, OBJ_CLUTTER);
    // The object's type follows a definition of another kind too.
    slot = Make(OBJ_BUILDING, clutterDef);
    // The type asked for was a building, but the definition wins; callers must read the type back
    // from the object instead of relying on what they passed.
    EXPECT_EQ(Objects[slot].type, OBJ_CLUTTER);
}

TEST_F(ObjectCreation, ShipsOfTheLocalAndOtherPlayers) {
    int mine = Make(OBJ_PLAYER, 0);
    ASSERT_GE(mine, 0);
    EXPECT_EQ(PlayerObject, &Objects[mine]);
    EXPECT_EQ(Objects[mine].control_type, CT_FLYING);
    EXPECT_EQ(Objects[mine].movement_type, MT_PHYSICS);
    // The local ship takes its physics from the ship record, while another player's ship gets no
    // movement or control and only the fixed-velocity flag.
    EXPECT_EQ(Objects[mine].phys.flags, PHYS_THRUST_DRIVEN | PHYS_BANKS);
    EXPECT_EQ(Objects[mine].phys.bounces_left, -1);
    EXPECT_FLOAT_EQ(Objects[mine].shields, 100);
    ASSERT_NE(Objects[mine].battery_state, nullptr);
    EXPECT_EQ(mem_size(Objects[mine].battery_state), 21 * BATTERY_STATE_BYTES);
    EXPECT_NEAR(Objects[mine].size, HULL_RADIUS, 1e-4);

    int theirs = Make(OBJ_PLAYER, 3);
    // Making someone else's ship must not move the local player's pointer.
    EXPECT_EQ(PlayerObject, &Objects[mine]);
    EXPECT_EQ(Objects[theirs].movement_type, MT_NONE);
    EXPECT_EQ(Objects[theirs].control_type, CT_NONE);
    EXPECT_EQ(Objects[theirs].phys.flags, PHYS_FIXED_VELOCITY);
    EXPECT_EQ(Players[3].team, 1);

    // A ship record no longer in use gives way to the next in use after ship 0.
    int other = ship_Alloc();
    // Freed only after the second record is allocated; otherwise the allocator could hand back the
    // same index and the replacement would not show.
    ship_Free(ship);
    Players[5].ship = ship;
    ASSERT_GE(Make(OBJ_PLAYER, 5), 0);
    // The substitute is written into the player record too, so the player and the new object agree
    // on the ship.
    EXPECT_EQ(Players[5].ship, other);
    // With no ship at all, no ship object.
    ship_Free(other);
    EXPECT_EQ(Make(OBJ_PLAYER, 6), -1);
}

TEST_F(ObjectCreation, IdsOutsideTheirTablesAreRefusedWithoutATrace) {
    int before = ObjectHighest;
    rnd_Seed(77);
    struct Case {
        const char *what;
        int type, id, room;
    } cases[] = {
        {"definition 810", OBJ_ROBOT, 810, 1},
        {"weapon 200", OBJ_WEAPON, 200, 1},
        {"fireball 52", OBJ_FIREBALL, 52, 1},
        {"unused door", OBJ_DOOR, 1, 1},
        {"door past the table", OBJ_DOOR, 60, 1},
        {"marker 64", OBJ_MARKER, 64, 1},
        {"player 32", OBJ_PLAYER, 32, 1},
        {"unused room", OBJ_ROOM, 5, 1},
        {"model 1000", OBJ_FRAGMENT, 1000, 1},
        {"ghost", OBJ_GHOST, 0, 1},
        {"observer", OBJ_OBSERVER, 0, 1},
        {"dormant", OBJ_DORMANT, 0, 1},
        {"type 13", 13, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Make(c.type, c.id, c.room), -1);
        // A refusal must come before a slot is claimed. Slot 0 is the one to watch: it is free
        // here, so a creation that backed out late could leave a type or a handle in it.
        EXPECT_EQ(ObjectHighest, before);
        EXPECT_EQ(Objects[0].type, OBJ_NONE);
        EXPECT_EQ(Objects[0].handle, 0);
    }
    // A refused definition id still drew its number.
    rnd_Seed(77);
    // The first number after the seed is thrown away because the refused creation uses it up. The
    // draw after Make must then equal the second number, which keeps the random sequence the same
    // whether or not the id was good.
    rnd_Next();
    int expect = rnd_Next();
    rnd_Seed(77);
    Make(OBJ_ROBOT, 810);
    EXPECT_EQ(rnd_Next(), expect);
    // A camera with id 0 is normally accepted, so this refusal comes from the place: no room, and
    // a position out of bounds.
    Vector3 off{4100, 0, 10};
    EXPECT_EQ(object_New(OBJ_CAMERA, 0, -1, &off, nullptr, OBJECT_HANDLE_NONE), -1);
    EXPECT_EQ(ObjectHighest, before);
}

TEST_F(ObjectCreation, ModelsAndControlsChangeThroughTheirHelpers) {
    int slot = Make(OBJ_CAMERA, 0);
    Object &o = Objects[slot];
    object_SetModel(&o, hullModel, -1);
    EXPECT_EQ(o.render_type, RT_POLYOBJ);
    EXPECT_EQ(o.rend.pm.texture_override, -1);
    EXPECT_EQ(o.rend.pm.subobj_flags, 0xFFFFFFFFu);
    ASSERT_NE(o.attach_children, nullptr);
    // -1 marks an attach point with nothing on it.
    EXPECT_EQ(o.attach_children[1], -1) << "one entry per attach point";
    object_SetModel(&o, turretModel, -1);
    // Changing the model must drop the old array, since its length belongs to the old model's
    // attach points.
    EXPECT_EQ(o.attach_children, nullptr) << "the turret has no attach points";
    object_ChangeControl(&o, CT_AI);
    EXPECT_EQ(o.rend.pm.turret_count, 3);
    ASSERT_NE(o.battery_state, nullptr);
    // Kept to compare addresses: leaving AI control does not free the battery states, and
    // returning to it must reuse the block instead of allocating over it.
    uint8_t *states = o.battery_state;
    object_ChangeControl(&o, CT_NONE);
    object_ChangeControl(&o, CT_AI);
    EXPECT_EQ(o.battery_state, states) << "kept while it exists";
    object_AllocEffectInfo(&o);
    object_AllocEffectInfo(&o); // the first is freed; the sanitizer run sees a leak otherwise
    EXPECT_EQ(o.effect->flags, 0u);
}

TEST_F(ObjectCreation, AnimationStatesInTheirBytes) {
    int robot = Make(OBJ_ROBOT, robotDef);
    Object &r = Objects[robot];
    r.rend.pm.anim_frame = 15.75f;
    // The fractions show how the ends are packed: 10.9 becomes 10 and -20.5 becomes -20, cut
    // toward zero, where rounding down would give -21.
    r.rend.pm.anim_start = 10.9f;
    r.rend.pm.anim_end = -20.5f;
    r.rend.pm.anim_time = 2.0f;
    r.rend.pm.anim_extra = 0xA1B2C3D4;
    r.rend.pm.anim_flags = AIF_LOOPING;
    uint8_t bytes[ANIM_STATE_BYTES];
    ASSERT_TRUE(object_GetAnimState(robot, bytes));
    // Little-endian. The frame is fixed point with 8 fraction bits, 4032 being 0x0FC0, and -20 is
    // 0xFFEC in 16 bits. Bytes 10 and 11 are padding that puts the float at offset 12, and byte 22
    // holds flags. Both ends of a connection rely on this layout, so a changed offset breaks the
    // exchange.
    const uint8_t looping[ANIM_STATE_BYTES] = {0x00, 0x00, 0x48, 0x41,             // 12.5
                                               0xC0, 0x0F,                         // 15.75 × 256 = 4032
                                               0x0A, 0x00,                         // 10
                                               0xEC, 0xFF,                         // -20
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x40, // 2.0
                                               0xD4, 0xC3, 0xB2, 0xA1, 0x00, 0x00, // the AI's state 0
                                               0x14, 0x00};
    EXPECT_EQ(std::memcmp(bytes, looping, sizeof bytes), 0);

    int door = Make(OBJ_DOOR, 0);
    ASSERT_TRUE(object_GetAnimState(door, bytes));
    // 0xFFFF stands for no AI state, which keeps it apart from the robot's real state 0; the flag
    // byte is 0 since the door neither loops nor has AI.
    EXPECT_EQ(bytes[20], 0xFF);
    EXPECT_EQ(bytes[21], 0xFF) << "no AI record";
    EXPECT_EQ(bytes[22], 0);
    // Objects not drawn as a polygon model have no state to give, and MAX_OBJECTS is the first
    // slot past the end of the table.
    EXPECT_FALSE(object_GetAnimState(Make(OBJ_WEAPON, 4), bytes));
    EXPECT_FALSE(object_GetAnimState(Make(OBJ_CAMERA, 0), bytes));
    EXPECT_FALSE(object_GetAnimState(MAX_OBJECTS, bytes));

    ASSERT_TRUE(object_SetAnimState(door, looping));
    // The bytes are stored as they came, with one more flag to mark them as received.
    EXPECT_EQ(Objects[door].rend.pm.net_anim[22], ASF_LOOPING | ASF_AI_STATE | ASF_RECEIVED);
    EXPECT_EQ(Objects[door].rend.pm.net_anim[16], 0xD4);
    uint8_t bad[ANIM_STATE_BYTES];
    std::memcpy(bad, looping, sizeof bad);
    for (float time :
         {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::memcpy(bad, &time, 4);
        // Altered so that a copy made before the time check would show: byte 16 would then read 0
        // instead of 0xD4.
        bad[16] = 0;
        EXPECT_FALSE(object_SetAnimState(door, bad));
        EXPECT_EQ(Objects[door].rend.pm.net_anim[16], 0xD4) << "a refused state changes nothing";
    }
}

TEST_F(ObjectCreation, TurretStatesCopyWhatBothSidesHave) {
    int robot = Make(OBJ_ROBOT, robotDef);
    Object &r = Objects[robot];
    // Battery 1's only turret: its state's third word.
    float aim = 0.25f;
    // The second battery's state starts BATTERY_STATE_BYTES in, and its third word lies 8 bytes
    // further. Copied bytewise because the states are a plain byte array.
    std::memcpy(r.battery_state + BATTERY_STATE_BYTES + 8, &aim, 4);
    float values[3] = {};
    TurretState state{0, 0, values};
    ASSERT_TRUE(object_GetModelFrameState(robot, &state));
    EXPECT_FLOAT_EQ(state.time, 12.5f);
    EXPECT_EQ(state.count, 3);
    // Turrets are numbered straight through the batteries, so after battery 0's two this one has
    // index 2.
    EXPECT_FLOAT_EQ(values[2], 0.25f);

    // Five values for a model with three turrets: the first three are considered, the other two
    // ignored. The second is not a number and must leave the 9 set below in place.
    float received[5] = {1, std::numeric_limits<float>::quiet_NaN(), 3, 4, 5};
    r.rend.pm.turret_target[1] = 9;
    TurretState in{20.0f, 5, received};
    ASSERT_TRUE(object_SetModelFrameState(robot, &in));
    EXPECT_FLOAT_EQ(r.rend.pm.turret_target[0], 1);
    EXPECT_FLOAT_EQ(r.rend.pm.turret_target[1], 9) << "a value that is no number keeps the old target";
    EXPECT_FLOAT_EQ(r.rend.pm.turret_target[2], 3);
    EXPECT_EQ(r.rend.pm.turret_new, 1);
    EXPECT_FLOAT_EQ(r.rend.pm.turret_time, 20.0f);
    EXPECT_FALSE(object_SetModelFrameState(Make(OBJ_DOOR, 0), &in)) << "no turrets";
}

TEST_F(ObjectCreation, DamagedPeerRecordsNeverOverrun) {
    int robot = Make(OBJ_ROBOT, robotDef);
    int door = Make(OBJ_DOOR, 0);
    // A fixed seed, so a failing round can be repeated.
    rnd_Seed(4321);
    for (int round = 0; round < 3000; round++) {
        uint8_t bytes[ANIM_STATE_BYTES];
        for (uint8_t &b : bytes)
            b = static_cast<uint8_t>(rnd_Next());
        // Byte 3 is the top byte of the time; 0x41 there makes a float from 8 to just under 32,
        // which passes the time check and lets the rest of the record be read.
        if (rnd_Next() & 1) bytes[3] = 0x41; // often a time that is read
        // About a third of the rounds take a slot from -5 up to at most MAX_OBJECTS + 4, so both
        // ends of the table are overstepped; the others alternate at random between an object with
        // turrets and one without.
        int slot =
            rnd_Next() % 3 == 0 ? rnd_Next() % (MAX_OBJECTS + 10) - 5 : (rnd_Next() & 1 ? robot : door);
        object_SetAnimState(slot, bytes);
        // The count is a byte and so at most 255; whatever count is drawn, the array given with it
        // is long enough.
        float values[256];
        for (float &v : values) {
            // Raw bits rather than converted numbers, so that infinities and values that are no
            // number can turn up among the targets.
            uint32_t bits = static_cast<uint32_t>(rnd_Next()) << 17 ^ static_cast<uint32_t>(rnd_Next());
            std::memcpy(&v, &bits, 4);
        }
        TurretState in{static_cast<float>(rnd_Next()), static_cast<uint8_t>(rnd_Next()), values};
        object_SetModelFrameState(slot, &in);
    }
    // Whatever arrived, the targets must still be finite, so infinity has to be turned away as
    // well as a value that is no number.
    for (int t = 0; t < 3; t++)
        EXPECT_TRUE(std::isfinite(Objects[robot].rend.pm.turret_target[t]));
}

} // namespace
