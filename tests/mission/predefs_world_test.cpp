// The world slots called from the probe: casts, spawning, killing, burning, animation, players, batteries and
// level goals, and a table of bad values that must change nothing.
#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "game/gameshell.h"
#include "mission/levelgoal.h"
#include "mission/talvor_predefs.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/objectflags.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "slotprobe.h"
#include "soundfake.h"
#include "world/fvi.h"
#include "restore.h"

namespace {

// Adds to the base fixture a live AI robot with 40 hit points in room 1, an empty send log and an
// empty set of level goals. These tests touch network, sound and player globals, so TearDown puts
// several of those back even for a test that stopped early at an ASSERT.
class ScriptWorldSlotTest : public ScriptAccessTest {
  protected:
    int def = -1;
    Object *robot = nullptr;
    ObjectHandle h = -1;
    void SetUp() override {
        ScriptAccessTest::SetUp();
        def = WalkerDefinition(turretModel);
        ASSERT_GE(def, 0);
        Object_info[def].hit_points = 40;
        Vector3 at = RoomCentre(1);
        int slot = object_New(OBJ_ROBOT, def, 1, &at, nullptr, OBJECT_HANDLE_NONE);
        ASSERT_GE(slot, 0);
        robot = &Objects[slot];
        h = robot->handle;
        multi_ClearSendLog();
        LevelGoals.ClearAll();
    }
    void TearDown() override {
        LevelGoals.ClearAll();
        for (int &g : GuideBotHandles)
            g = -1;
        // The recorder may point at a local of the test body, which is already gone here.
        Multi->recorder = nullptr;
        for (int slot : {0, 1})
            NetPlayers[slot] = NetPlayer{};
        GameModeFlags = 0;
        NetIsClient = false;
        sound.Stop();
        ScriptAccessTest::TearDown();
    }
    GameSoundOnFake sound;
    // Counts the slots up to and including ObjectHighest whose type is not OBJ_NONE. Tests compare
    // the count before and after a batch to see how many objects it made.
    static int InUse() {
        int n = 0;
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type != OBJ_NONE;
        return n;
    }
};

TEST_F(ScriptWorldSlotTest, SlotsPastTheFilledOnesAreNull) {
    // The table is fixed at H3_FUNCTION_SLOTS entries; from H3_FILLED_SLOTS on they must be null.
    // The second loop samples slots that must be filled, so a sampled entry that was left out is
    // noticed here and not when a script calls it.
    for (int slot = H3_FILLED_SLOTS; slot < H3_FUNCTION_SLOTS; slot++)
        EXPECT_EQ(ScriptFunctionTable[slot], nullptr) << slot;
    for (int slot : {SLOT_CAST_RAY, SLOT_GIVE_POWERUP, SLOT_ACCESS_MATCEN, SLOT_LOOKUP_MATCEN_RAW,
                     SLOT_AI_PUSH_GOAL, SLOT_SPAWN_OBJECT, SLOT_ACCESS_BATTERY, SLOT_ACCESS_PLAYER,
                     SLOT_ACCESS_LEVEL_GOAL, SLOT_INFLICT_DAMAGE, SLOT_SKILL_LEVEL})
        EXPECT_NE(ScriptFunctionTable[slot], nullptr) << slot;
}

TEST_F(ScriptWorldSlotTest, CastsAnswerTheHitWithTheExtraFieldsAndTheIgnoreList) {
    // Rooms are 100 units wide along x here. From 150, the first ray runs through room 0 towards
    // -50 and stops at the wall at x = 0, a distance of 150; the second ends at 250 in room 2.
    float from[3] = {150, 50, 50}, wall[3] = {-50, 50, 50}, past[3] = {250, 50, 50};
    ScriptCastResult hit{}, object{}, ignored{};
    int crate = Place(OBJ_CLUTTER, 2, 5.0f, 0);
    // Puts the crate at x = 220, between the start and the end of the second ray. The bounds are
    // refreshed after the move and before the cast.
    Objects[crate].pos = Vector3{220, 50, 50};
    object_UpdateBounds(&Objects[crate]);
    std::vector<SlotCall> calls = {
        {SLOT_CAST_RAY, Args({-1, 1, 0}, {0}, {from, wall, &hit})},
        {SLOT_CAST_RAY, Args({h, 1, CQ_OBJECTS}, {0}, {from, past, &object})},
    };
    EXPECT_EQ(Run(calls), (std::vector<int>{HIT_WALL, HIT_OBJECT}));
    EXPECT_EQ(hit.end_room, 0);
    EXPECT_EQ(hit.hit_point.x, 0.0f);
    EXPECT_EQ(hit.hit_face, 0) << "the -x face";
    EXPECT_EQ(hit.hit_face_room, 0);
    EXPECT_EQ(hit.hit_normal.x, 1.0f);
    EXPECT_EQ(hit.hit_count, 1);
    EXPECT_FLOAT_EQ(hit.hit_distance, 150.0f);
    EXPECT_EQ(object.hit_object, Objects[crate].handle);

    // The ignore list passes over the crate; its stale entries are left out.
    H3ObjectHandle list[3] = {Objects[crate].handle, h + static_cast<int>(OBJECT_HANDLE_STEP), -1};
    ignored.hit_object = 1234;
    std::vector<SlotCall> again = {{SLOT_CAST_RAY, Args({h, 1, CQ_OBJECTS}, {0}, {from, past, &ignored})}};
    Run({Access(SLOT_ACCESS_OBJECT, h, 0, 28, list)});
    EXPECT_EQ(Run(again), (std::vector<int>{HIT_NONE}));
    EXPECT_EQ(ignored.hit_object, 1234) << "written only for object hits";
    EXPECT_EQ(ignored.hit_point.x, 250.0f) << ignored.end_room;

    // The list keeps at most 99 handles: the crate as the 99th is passed over, as the 100th it is hit, and
    // a list of 150 without its end is cut there.
    const H3ObjectHandle stale = h + static_cast<int>(OBJECT_HANDLE_STEP);
    struct Case {
        int crateAt, length;
        int kind;
    } cases[] = {{98, 99, HIT_NONE}, {99, 100, HIT_OBJECT}, {149, 150, HIT_OBJECT}};
    for (const Case &c : cases) {
        // The filler is a stale handle, so the crate is the one entry that can change the cast.
        std::vector<H3ObjectHandle> many(c.length, stale);
        many[c.crateAt] = Objects[crate].handle;
        if (c.length < 150) many.push_back(-1);
        Run({Access(SLOT_ACCESS_OBJECT, h, 0, 28, many.data())});
        EXPECT_EQ(Run(again), (std::vector<int>{c.kind})) << "crate at " << c.crateAt;
    }
    Run({Access(SLOT_ACCESS_OBJECT, h, 0, 28, nullptr)});
}

TEST_F(ScriptWorldSlotTest, SpawningChecksItsRoomAndBindsTheScripts) {
    int ambient = sound_TakeSoundSlot();
    std::snprintf(Sounds[ambient].name, sizeof Sounds[ambient].name, "Hum");
    Object_info[robotDef].ambient_sound = ambient;
    sound.Start(robot);
    float at[3] = {150, 50, 50}, ground[3] = {40, 10, 40}, v[3] = {1, 2, 3}, nan[3] = {NAN, 0, 0};
    // The first five calls have to fail, on an unused room, a definition number out of range, a
    // NaN position, a missing position and another bad definition number. The last two make one
    // object outdoors and one in room 1, so the count grows by two.
    int before = InUse();
    std::vector<SlotCall> calls = {
        {SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, robotDef, 5, -1}, {}, {at, nullptr, nullptr})},
        {SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, 0xFFFF, 1, -1}, {}, {at, nullptr, nullptr})},
        {SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, robotDef, 1, -1}, {}, {nan, nullptr, nullptr})},
        {SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, robotDef, 1, -1}, {}, {nullptr, nullptr, nullptr})},
        {SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, 60000, 1, -1}, {}, {at, nullptr, nullptr})},
        {SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, robotDef, Cell(2, 2), -1}, {}, {ground, nullptr, nullptr})},
        {SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, robotDef, 1, -1}, {}, {at, nullptr, v})},
    };
    std::vector<int> r = Run(calls);
    EXPECT_EQ(std::vector<int>(r.begin(), r.begin() + 5), (std::vector<int>(5, -1)));
    // An ASSERT, because r[5] is masked to a slot index below and -1 would give a slot that does
    // not belong to the call.
    ASSERT_NE(r[5], -1) << "a terrain cell creates the object";
    Object *spawned = object_FromHandle(r[6]);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(InUse(), before + 2);
    EXPECT_TRUE(Objects[r[5] & OBJECT_HANDLE_SLOT_MASK].room & 0x80000000) << "outdoors";
    EXPECT_EQ(spawned->phys.velocity.z, 3.0f);
    bool asked = false;
    // Searches the calls the probe logged for a request with the definition's name, "Sentry"; more
    // than one may be there, so a single match is enough.
    for (const ProbeCall &c : Calls(PROBE_GOID))
        asked |= std::strcmp(reinterpret_cast<const char *>(c.data), "Sentry") == 0;
    EXPECT_TRUE(asked) << "its scripts are bound: the module is asked for the definition's script";
    bool hum = false;
    for (const HeardSound &heard : GameSoundOnFake::Heard())
        hum |= heard.sound == ambient && heard.object == r[6] && heard.priority == 0;
    EXPECT_TRUE(hum) << "the definition's ambient sound starts on it";
}

// A robot a script makes on a server hums on the clients too, at the full level the server plays it at.
TEST_F(ScriptWorldSlotTest, ASpawnedRobotsSoundGoesToTheClientsAtFullLevel) {
    int ambient = sound_TakeSoundSlot();
    std::snprintf(Sounds[ambient].name, sizeof Sounds[ambient].name, "Hum");
    Object_info[robotDef].ambient_sound = ambient;
    GameModeFlags = GM_NETWORK;
    NetIsClient = false;
    // A network game that is not a client makes this side the server, in player slot 0. Slot 1 is
    // a client that is already playing, the one the message is expected for.
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    MultiRecorder sent;
    Multi->recorder = &sent;
    float at[3] = {150, 50, 50};
    std::vector<SlotCall> calls = {
        {SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, robotDef, 1, -1}, {}, {at, nullptr, nullptr})}};
    std::vector<int> r = Run(calls);
    // Detached before the ASSERTs, since one that fails returns at once and destroys sent while it
    // is still set.
    Multi->recorder = nullptr;
    ASSERT_NE(r[0], -1);
    const auto sounds = sent.Messages(1, 54);
    ASSERT_EQ(sounds.size(), 1u);
    ASSERT_EQ(sounds[0].size(), 8u);
    // The sound number is stored low byte first: bytes 2C 01 would read as 0x2C | 0x01 << 8 = 300.
    EXPECT_EQ(sounds[0][5] | sounds[0][6] << 8, ambient);
    EXPECT_EQ(sounds[0][7], 1) << "the level byte";
}

TEST_F(ScriptWorldSlotTest, KillingSparesTheGuideRobotsAndMissingTargets) {
    Object *guide = nullptr;
    ObjectTypeInfo &g = Object_info[0];
    // A byte copy gives definition 0 the same pointers as the robot's definition. The four below
    // are cleared so that the two do not share storage that belongs to one of them.
    std::memcpy(static_cast<void *>(&g), &Object_info[def], sizeof g);
    g.description = nullptr;
    g.ai_info = nullptr;
    g.anim = nullptr;
    g.static_wb = nullptr;
    Vector3 at = RoomCentre(2);
    int gs = object_New(OBJ_ROBOT, 0, 2, &at, nullptr, OBJECT_HANDLE_NONE);
    ASSERT_GE(gs, 0);
    guide = &Objects[gs];
    std::vector<SlotCall> calls = {
        {SLOT_INFLICT_DAMAGE, Args({guide->handle, -1, 0, -1}, {0, 0})},
        {SLOT_INFLICT_DAMAGE, Args({h + static_cast<int>(OBJECT_HANDLE_STEP), -1, 0, -1}, {0, 0})},
        {SLOT_INFLICT_DAMAGE, Args({h, -1, 0, 0}, {NAN, 1})},
        {SLOT_INFLICT_DAMAGE, Args({h, -1, 0, 0}, {2, 4})},
    };
    Run(calls);
    // The object made from definition 0, one of the two guide robots, must keep both flags clear
    // although the rest of its definition was copied from def.
    EXPECT_FALSE(guide->flags & (OF_DYING | OF_DEAD));
    EXPECT_TRUE(robot->flags & (OF_DYING | OF_DEAD)) << "the robot dies after its delay";
    // The definitions are global: zeroing 0 and marking it free gives later tests an unused entry
    // again.
    std::memset(static_cast<void *>(&g), 0, sizeof g);
    g.type = OBJ_TYPE_FREE;
}

TEST_F(ScriptWorldSlotTest, TheGuideRobotTakesTheDefinitionOfItsPlayersShipBeforeSleeping) {
    // Definitions 0 and 2 are the two guide robots; the black ship's is drawn with the hull.
    for (int d : {0, 2}) {
        ObjectTypeInfo &g = Object_info[d];
        std::memset(static_cast<void *>(&g), 0, sizeof g);
        g.type = OBJ_ROBOT;
        g.render_handle = d == 2 ? hullModel : turretModel;
    }
    // Names the robot as player 0's guide, which ties it to Ships[0] through Players[0].ship.
    GuideBotHandles[0] = h;
    Players[0].ship = 0;
    // Puts Ships[0] back when the test ends, as its name is changed twice below.
    Restore keepShip(Ships[0]);
    std::snprintf(Ships[0].name, sizeof Ships[0].name, "Black Rera");
    std::vector<SlotCall> calls = {{SLOT_GHOST_OBJECT, Args({h, 1})}};
    Run(calls);
    EXPECT_EQ(robot->id, 2);
    EXPECT_EQ(robot->rend.pm.model_num, hullModel);
    // Clearing the name makes it differ from the black ship's. The same call on the already
    // sleeping robot must choose the definition again, from 2 back to 0.
    Ships[0].name[0] = 0;
    Run(calls);
    EXPECT_EQ(robot->id, 0) << "any other ship's guide robot";
    EXPECT_EQ(robot->rend.pm.model_num, turretModel);
    // Gives the robot its own definition back before 0 and 2 are freed, so the teardown does not
    // meet an object whose id names a free entry.
    robot->id = static_cast<uint16_t>(def);
    for (int d : {0, 2}) {
        std::memset(static_cast<void *>(&Object_info[d]), 0, sizeof(ObjectTypeInfo));
        Object_info[d].type = OBJ_TYPE_FREE;
    }
}

TEST_F(ScriptWorldSlotTest, BurningAnimationAndAnimationStates) {
    ASSERT_NE(robot->effect, nullptr);
    // The NaN must be refused and the time of 3 accepted. One handle is given, and the burner ends
    // up as the robot itself.
    std::vector<SlotCall> calls = {
        {SLOT_SET_BURNING, Args({h}, {NAN, 5})},
        {SLOT_SET_BURNING, Args({h}, {3, 5})},
    };
    Run(calls);
    EXPECT_TRUE(robot->effect->flags & EF_BURNING);
    EXPECT_EQ(robot->effect->burn_time, 3.0f);
    EXPECT_EQ(robot->effect->burner, h);
    std::vector<SlotCall> out = {{SLOT_SET_BURNING, Args({h}, {0, 0})}};
    Run(out);
    EXPECT_FALSE(robot->effect->flags & EF_BURNING);
    EXPECT_EQ(robot->effect->burn_sound, 0);

    // The good call comes first, so a NaN or 1e9 that got through would replace its start frame.
    // Fractions are dropped, 3.7 to 3 and 9.2 to 9, and the flags become 0x01 | 0x02 = 0x03.
    std::vector<SlotCall> anim = {
        {SLOT_PLAY_OBJECT_ANIM, Args({h, 0x01, 7, 2}, {3.7f, 9.2f, 1.5f})},
        {SLOT_PLAY_OBJECT_ANIM, Args({h, 0x01, 7, 2}, {NAN, 9.2f, 1.5f})},
        {SLOT_PLAY_OBJECT_ANIM, Args({h, 0x01, 7, 2}, {1e9f, 9.2f, 1.5f})},
    };
    Run(anim);
    EXPECT_EQ(robot->rend.pm.anim_start, 3.0f) << "frames kept as whole numbers";
    EXPECT_EQ(robot->rend.pm.anim_end, 9.0f);
    EXPECT_EQ(robot->rend.pm.anim_flags, 0x03u) << "the custom bit with the given flags";
    EXPECT_EQ(robot->ai->next_anim_state, 29);

    // Slot 61 codes 21-23: a state of the robot's current class; states from 24 and other objects refused.
    float start = 12.6f, got = -1, far = -1, time = 2.5f;
    int crate = Place(OBJ_CLUTTER, 1, 1.0f, 0);
    float clutter = -1;
    Run({Access(SLOT_ACCESS_OBJECT, h, 0, 21, &start, 5), Access(SLOT_ACCESS_OBJECT, h, 1, 21, &got, 5),
         Access(SLOT_ACCESS_OBJECT, h, 0, 23, &time, 5), Access(SLOT_ACCESS_OBJECT, h, 1, 22, &far, 24),
         Access(SLOT_ACCESS_OBJECT, Objects[crate].handle, 1, 21, &clutter, 0)});
    EXPECT_EQ(got, 12.0f);
    // The state belongs to the definition and class, not to the robot, so other robots of this
    // definition would see the new time as well.
    EXPECT_EQ(Object_info[def].anim[robot->ai->anim_class][5].spc, 2.5f);
    EXPECT_EQ(far, -1.0f);
    EXPECT_EQ(clutter, -1.0f);
}

TEST_F(ScriptWorldSlotTest, PlayersAnswerOnlyForShipsAndTheirIndices) {
    // The object's id, 3, is the player number, so the handle leads to Players[3].
    int ship = Place(OBJ_PLAYER, 1, 1.0f, 3);
    ObjectHandle p = Objects[ship].handle;
    Players[3].energy = 80;
    Players[3].ammo[4] = -2; // 0xFFFE read zero-extended
    float energy = 0, newEnergy = 55;
    uint32_t ammo = 0, badAmmo = 7;
    uint8_t special = 9;
    int32_t everyone = -1, robotEnergy = 7;
    // The write by code 1 is checked in the player record and not read back through the slot.
    // Index 10 for the ammunition and index 3 for code 12 are out of range, and the robot is no
    // player, so their buffers keep 7, 9 and 7.
    std::vector<SlotCall> calls = {
        {SLOT_ACCESS_PLAYER, Args({p, 1, 0, 0}, {}, {&energy})},
        {SLOT_ACCESS_PLAYER, Args({p, 0, 1, 0}, {}, {&newEnergy})},
        {SLOT_ACCESS_PLAYER, Args({p, 1, 8, 4}, {}, {&ammo})},
        {SLOT_ACCESS_PLAYER, Args({p, 1, 8, 10}, {}, {&badAmmo})},
        {SLOT_ACCESS_PLAYER, Args({p, 1, 12, 3}, {}, {&special})},
        {SLOT_ACCESS_PLAYER, Args({h, 1, 0, 0}, {}, {&robotEnergy})},
        {SLOT_ACCESS_PLAYER, Args({0, 0, 15, 0}, {}, {&everyone})},
    };
    Run(calls);
    EXPECT_EQ(energy, 80.0f);
    EXPECT_EQ(Players[3].thrust_scale, 55.0f);
    EXPECT_EQ(ammo, 0xFFFEu);
    EXPECT_EQ(badAmmo, 7u);
    EXPECT_EQ(special, 9);
    EXPECT_EQ(robotEnergy, 7);
    int resets = 0;
    // The count can run past the log's capacity, so the loop is bounded by both.
    for (int i = 0; i < MultiSendCount && i < MULTI_SEND_LOG; i++)
        resets += std::strcmp(MultiSendLog[i].what, "WeaponsReset") == 0;
    EXPECT_GE(resets, 1) << "the value -1 resets every player without a ship named";
}

TEST_F(ScriptWorldSlotTest, ModelObjectsJoinByTheirAttachPointsAndPart) {
    // A second definition is needed because the fixture's robot has a model that cannot be joined
    // by points.
    int hull = WalkerDefinition(hullModel);
    ASSERT_GE(hull, 0);
    Vector3 a = RoomCentre(2), b = RoomCentre(3);
    ObjectHandle parent = Objects[object_New(OBJ_ROBOT, hull, 2, &a, nullptr, -1)].handle;
    ObjectHandle child = Objects[object_New(OBJ_ROBOT, hull, 3, &b, nullptr, -1)].handle;
    std::vector<SlotCall> calls = {
        {SLOT_JOIN_BY_POINTS, Args({parent, 5, child, 0, 1})}, // a point the parent lacks
        {SLOT_JOIN_BY_POINTS, Args({parent, 1, child, 0, 1})},
        {SLOT_JOIN_BY_POINTS, Args({parent, 0, h, 0, 1})}, // the turret mount has no attach points
    };
    // The join at parent point 1 and child point 0 is the one that succeeds. It is then checked
    // from both ends, and detaching point 1 of the parent must clear the child's parent too.
    EXPECT_EQ(Run(calls), (std::vector<int>{0, 1, 0}));
    std::vector<SlotCall> ask = {{SLOT_ATTACHED_PARENT, Args({child})}};
    EXPECT_EQ(Run(ask), (std::vector<int>{parent}));
    EXPECT_EQ(Run({Slot(SLOT_ATTACHED_CHILD, parent, 1)}), (std::vector<int>{child}));
    std::vector<SlotCall> part = {{SLOT_DETACH_CHILD, Args({parent, 1})}};
    Run(part);
    EXPECT_EQ(Run(ask), (std::vector<int>{-1}));
}

TEST_F(ScriptWorldSlotTest, TheGatesFlightRoutineStopsOnlyTheLocalPlayer) {
    int ship = Place(OBJ_PLAYER, 1, 1.0f, 0);
    Players[0].object_index = static_cast<int16_t>(ship);
    LocalPlayer = 0;
    Objects[ship].movement_type = MT_PHYSICS;
    // A velocity that has to survive the numbers 32 and -1, which are no player slots, and the
    // call made while another player is local; the last call alone may bring it to 0.
    Objects[ship].phys.velocity = Vector3{5, 0, 0};
    predef_PlayerFlightControl(32, 1);
    predef_PlayerFlightControl(-1, 1);
    EXPECT_EQ(Objects[ship].phys.velocity.x, 5.0f);
    LocalPlayer = 1;
    predef_PlayerFlightControl(0, 1);
    EXPECT_EQ(Objects[ship].phys.velocity.x, 5.0f) << "another machine's player";
    LocalPlayer = 0;
    predef_PlayerFlightControl(0, 1);
    EXPECT_EQ(Objects[ship].phys.velocity.x, 0.0f);
    Players[0].object_index = -1;
}

TEST_F(ScriptWorldSlotTest, BatteriesCountTheModelsBatteriesAndGuns) {
    uint8_t count = 0, guns = 0, steps = 3;
    float wait = 0.75f, readWait = 0;
    uint8_t past = 9;
    // Taken before the calls, because a step of 8 that was clamped to 7 would change this entry
    // without another sign.
    float lastWait = Object_info[def].static_wb[0].gp_fire_wait[7];
    // The robot's model has two batteries, 0 and 1, so 2 is the first one refused. Steps run from
    // 0 to 7. The wait goes to step 2 and is read back from there after step 8 was refused.
    std::vector<SlotCall> calls = {
        {SLOT_ACCESS_BATTERY, Args({h, 0, 1, 14, 0}, {}, {&count})},
        {SLOT_ACCESS_BATTERY, Args({h, 1, 1, 3, 0}, {}, {&guns})},
        {SLOT_ACCESS_BATTERY, Args({h, 2, 1, 3, 0}, {}, {&past})},
        {SLOT_ACCESS_BATTERY, Args({h, 0, 0, 6, 0}, {}, {&steps})},
        {SLOT_ACCESS_BATTERY, Args({h, 0, 0, 9, 8}, {}, {&wait})},
        {SLOT_ACCESS_BATTERY, Args({h, 0, 0, 9, 2}, {}, {&wait})},
        {SLOT_ACCESS_BATTERY, Args({h, 0, 1, 9, 2}, {}, {&readWait})},
    };
    Run(calls);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(guns, 0) << "the model lists no guns for it";
    EXPECT_EQ(past, 9) << "a battery index equal to the count";
    EXPECT_EQ(Object_info[def].static_wb[0].num_masks, 3) << "the definition every such robot shares";
    EXPECT_EQ(readWait, 0.75f);
    EXPECT_EQ(Object_info[def].static_wb[0].gp_fire_wait[7], lastWait)
        << "step 8 is refused, 7 is left alone";

    // A player flies eight guns whatever its model holds.
    int ship = Place(OBJ_PLAYER, 1, 1.0f, 0);
    Objects[ship].flags |= OF_POLYGON_MODEL;
    Objects[ship].rend.pm.model_num = static_cast<int16_t>(turretModel);
    uint8_t playerGuns = 0;
    std::vector<SlotCall> player = {
        {SLOT_ACCESS_BATTERY, Args({Objects[ship].handle, 1, 1, 3, 0}, {}, {&playerGuns})}};
    Run(player);
    EXPECT_EQ(playerGuns, 8);
}

TEST_F(ScriptWorldSlotTest, LevelGoalsByCodeWithTextsBoundedAndFlagsAssigned) {
    // One goal with one item: goal g + 1 and item 1 are then the first indices past the end.
    int g = LevelGoals.AddGoal(false);
    ASSERT_GE(g, 0);
    LevelGoals.Goal(g)->AddItem();
    std::string longTitle(400, 't');
    char title[H3_GOAL_TEXT + 8];
    std::memset(title, 'x', sizeof title);
    uint32_t flags = 0x30, assign = 0x21, level = 0x5;
    int32_t count = -1, value = 17, badItem = 99;
    // Here the operation comes first and the code second, with goal and item after them; there is
    // no handle. Op 2 sets bits in the level flags.
    std::vector<SlotCall> calls = {
        {SLOT_ACCESS_LEVEL_GOAL, Args({0, 6, g, 0}, {}, {const_cast<char *>(longTitle.c_str())})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({1, 6, g, 0}, {}, {title})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({2, 0, 0, 0}, {}, {&level})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({0, 12, g, 0}, {}, {&flags})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({0, 12, g, 0}, {}, {&assign})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({1, 5, 0, 0}, {}, {&count})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({0, 15, g, 0}, {}, {&value})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({1, 15, g, 1}, {}, {&badItem})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({1, 15, g + 1, 0}, {}, {&badItem})},
        {SLOT_ACCESS_LEVEL_GOAL, Args({1, 15, g, 0}, {}, {nullptr})},
        {SLOT_LOOKUP_GOAL, Args({}, {}, {const_cast<char *>(longTitle.c_str())})},
    };
    std::vector<int> r = Run(calls);
    EXPECT_LT(std::strlen(title), static_cast<size_t>(H3_GOAL_TEXT)) << "cut and terminated";
    EXPECT_EQ(title[H3_GOAL_TEXT], 'x') << "nothing past the bound";
    EXPECT_EQ(LevelGoals.LevelFlags(1, 0), 0x5u);
    // 0x30 went in first; adding bits would have left 0x31, and assignment leaves 0x21.
    EXPECT_EQ(LevelGoals.Goal(g)->flags, 0x21u) << "assigning clears the bits not given";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(LevelGoals.Goal(g)->items[0].value, 17);
    EXPECT_EQ(badItem, 99);
    EXPECT_EQ(r.back(), -1) << "the title was cut on the way in";
}

TEST_F(ScriptWorldSlotTest, BadValuesGiveTheirFailureValueAndChangeNothing) {
    std::vector<uint8_t> before(AI_RECORD_BYTES), after(AI_RECORD_BYTES);
    // The whole AI record is compared before and after, so a bad call that changes a stored field
    // is caught without the table naming the field.
    ai_WriteRecord(*robot->ai, before.data());
    int objects = InUse();
    Vector3 pos = robot->pos;
    ObjectHandle stale = h + static_cast<int>(OBJECT_HANDLE_STEP);
    float nan[3] = {NAN, NAN, NAN}, inf[3] = {INFINITY, 0, 0}, v[3] = {1, 2, 3};
    H3ObjectHandle handles[4];
    // Keeps the expected answer next to its call, so a new row cannot shift the two lists against
    // each other. Failure values differ by slot: 0, -1, or 255 for the current goal.
    struct Bad {
        SlotCall call;
        int failure;
    } bad[] = {
        {{SLOT_CAST_RAY, Args({stale, 1, 0}, {0}, {v, v, nullptr})}, 0},
        {{SLOT_CAST_RAY, Args({-1, 1, 0}, {0}, {nan, v, handles})}, 0},
        {{SLOT_CAST_RAY, Args({-1, 9999, 0}, {0}, {v, v, handles})}, 0},
        {{SLOT_CAST_RAY, Args({-1, 1, 0}, {-1}, {v, v, handles})}, 0},
        {{SLOT_AI_PUSH_GOAL, Args({stale, 0x40, 1, -1, 0, 0}, {1})}, -1},
        {{SLOT_AI_PUSH_GOAL, Args({0, 0x40, 1, -1, 0, 0}, {1})}, -1},
        {{SLOT_AI_GO_ALONG_PATH, Args({h, 300, 0, 0, 1})}, -1},
        {{SLOT_AI_GO_ALONG_PATH, Args({h, -5, 0, 0, 1})}, -1},
        {{SLOT_AI_FACE_DIRECTION, Args({h}, {}, {nan, v})}, 0},
        {{SLOT_AI_FACE_DIRECTION, Args({h}, {}, {nullptr, v})}, 0},
        {{SLOT_AI_GOAL_FLAGS, Args({h, 10, 1, 1})}, 0},
        {{SLOT_AI_GOAL_FLAGS, Args({h, -1, 1, 1})}, 0},
        {{SLOT_AI_GOAL_VALUE, Args({h, 0}, {INFINITY})}, 0},
        {{SLOT_AI_ADD_GOAL_CONDITION, Args({h, 11, 1, 0, 0}, {}, {v})}, -1},
        {{SLOT_ACCESS_AI, Args({h, 0, 0}, {}, {nan})}, 0},
        {{SLOT_ACCESS_AI, Args({h, 0, 22}, {}, {inf})}, 0},
        {{SLOT_ACCESS_AI, Args({h, 0, 54}, {}, {v})}, 0},
        {{SLOT_ACCESS_AI, Args({h, 0, -1}, {}, {v})}, 0},
        {{SLOT_ACCESS_AI, Args({h, 0, 0}, {}, {nullptr})}, 0},
        {{SLOT_ACCESS_AI_GOAL, Args({h, 0, 0, 36, 0}, {}, {v})}, 0}, // slot 0 not in use
        {{SLOT_GATHER_NEARBY, Args({1, -1, 0, 0, 1, 0}, {10}, {v, handles})}, 0},
        {{SLOT_GATHER_NEARBY, Args({1, 4, 0, 0, 1, 0}, {NAN}, {v, handles})}, 0},
        {{SLOT_RANDOM_POINT, Args({-1}, {}, {nullptr})}, 0},
        {{SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, robotDef, -1, -1}, {}, {v, nullptr, nullptr})}, -1},
        {{SLOT_SPAWN_OBJECT, Args({OBJ_ROBOT, robotDef, 1, -1}, {}, {v, nullptr, inf})}, -1},
        {{SLOT_SPAWN_OBJECT, Args({-7, 0, 1, -1}, {}, {v, nullptr, nullptr})}, -1},
        {{SLOT_SPAWN_VISUAL_EFFECT, Args({-5, 1, -1}, {1}, {v})}, 0},
        {{SLOT_SPAWN_VISUAL_EFFECT, Args({1 << 30, 1, -1}, {1}, {v})}, 0},
        {{SLOT_SPAWN_VISUAL_EFFECT, Args({4, 1, 9999}, {1}, {v})}, 0},
        {{SLOT_PLAY_2D_TO_PLAYER, Args({h, 3}, {1})}, -1}, // not a player
        {{SLOT_PLAY_3D_ON_OBJECT, Args({stale, 3})}, -1},
        {{SLOT_PLAY_3D_ON_OBJECT, Args({h, -3})}, -1},
        {{SLOT_ACCESS_BATTERY, Args({h, -1, 1, 14, 0}, {}, {v})}, 0},
        {{SLOT_ACCESS_BATTERY, Args({h, 0, 0, 9, 0}, {}, {nan})}, 0},
        {{SLOT_ACCESS_BATTERY, Args({h, 0, 0, 6, 0}, {}, {handles})}, 0}, // a step count above 8
        {{SLOT_ACCESS_PLAYER, Args({h, 0, 0, 0}, {}, {v})}, 0},
        {{SLOT_ACCESS_LEVEL_GOAL, Args({1, 6, -1, 0}, {}, {handles})}, 0},
        {{SLOT_ACCESS_LEVEL_GOAL, Args({9, 0, 0, 0}, {}, {v})}, 0},
        {{SLOT_SET_BURNING, Args({stale}, {5, 5})}, 0},
        {{SLOT_JOIN_BY_POINTS, Args({h, 0, h, 0, 0})}, 0},
        {{SLOT_JOIN_BY_RADIUS, Args({h, 0, stale}, {1})}, 0},
        {{SLOT_CAN_REACH_ROOM, Args({h, -1})}, 0},
        {{SLOT_AI_CURRENT_GOAL, Args({stale})}, 255},
        {{SLOT_AI_NEAREST, Args({stale, OBJ_ROBOT, -1, 0, -1})}, -1},
        {{SLOT_GIVE_POWERUP, Args({}, {}, {nullptr})}, 0},
    };
    // Filled after the table is built, which works because the rows hold the address. The battery
    // row with code 6 offers the first byte as its step count.
    std::memset(handles, 0x7F, sizeof handles); // a step count of 127
    std::vector<SlotCall> calls;
    std::vector<int> failures;
    for (const Bad &b : bad) {
        calls.push_back(b.call);
        failures.push_back(b.failure);
    }
    // The rows run in one batch, so a call that wrongly succeeds can affect the ones after it; the
    // first index that differs is the one to look at.
    EXPECT_EQ(Run(calls), failures);
    ai_WriteRecord(*robot->ai, after.data());
    EXPECT_EQ(before, after);
    EXPECT_EQ(InUse(), objects);
    EXPECT_EQ(robot->pos.x, pos.x);
    EXPECT_NE(Object_info[def].static_wb[0].num_masks, 0x7F);
    EXPECT_TRUE(std::isfinite(Object_info[def].static_wb[0].gp_fire_wait[0]));
    EXPECT_EQ(LevelGoals.EntryCount(), 0);
}

} // namespace
