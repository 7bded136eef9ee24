// Matter centres: the product choice, activation, the cycle with its alive and production limits, the push
// and burn of players in the creation point, the creation point itself, and the record with its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "aiworld.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "robots/matcen.h"
#include "writers/matcenwriter.h"

using h3writers::MatcenDesc;
using h3writers::MatcenProductDesc;
using h3writers::MatcenSpawnDesc;

namespace {

constexpr int ROOM = 2;
constexpr int FLOOR = 4;   // the room's y = 0 face
constexpr int CEILING = 5; // its y = 100 face

// The tests run on the AiWorld level with one matter centre, mostly in room 2. They step the clock
// themselves, so a state changes only when Frames or RunUntil is called or a test calls the centre
// directly. TearDown empties the global table and the network state before the base class takes
// the world down.
class MatterCentres : public AiWorld {
  protected:
    void SetUp() override {
        AiWorld::SetUp();
        matcen_StaticInit();
        // The size sets how far the creation point stands from a face: 3 and 1 more, so y = 4
        // above the floor.
        Object_info[robotDef].size = 3.0f;
        PlayerObject = &Objects[player];
        GameClock = 100.0f;
        // Seen just now, whatever the clock says: effects are made there.
        for (int r = 0; r < ROOM_COUNT; r++)
            Rooms[r].last_render_time = 1e9f;
    }
    void TearDown() override {
        matcen_DeleteTable();
        // The recorder is a local of the server test. A failed ASSERT leaves that test early with
        // the pointer still set, so it is cleared here as well.
        Multi->recorder = nullptr;
        for (int slot : {0, 1})
            NetPlayers[slot] = NetPlayer{};
        GameModeFlags = 0;
        NetIsClient = false;
        Object_info[robotDef].sounds[0] = 0;
        AiWorld::TearDown();
    }

    // A matter centre in room 2 on its floor, making the sentry, woken by scripts.
    Matcen &InRoom(int limit = 3) {
        // Needs an empty table, since the new centre must get index 0. A test that wants a second
        // one calls matcen_DeleteTable first, which ends the use of the earlier reference.
        int i = matcen_NewNamed("Forge");
        EXPECT_EQ(i, 0);
        Matcen &m = *Matcens[i];
        int id = robotDef;
        m.SetPlacementKind(MCP_ROOM);
        m.SetAnchor(ROOM);
        m.SetSpawnPointCount(1);
        m.SetSpawnPoint(0, FLOOR);
        // Null arguments leave the slot's weight, time and limit alone; SettersKeepTheirRanges
        // finds them at 100, 1 second and -1.
        m.SetProduct(0, &id, nullptr, nullptr, nullptr);
        SetSlots(m, 1);
        m.SetProductionLimit(limit);
        return m;
    }
    // The slot count has no setter: a record read sets it.
    void SetSlots(Matcen &m, int slots) {
        // Describes the centre, changes the one field and reads the record back over it. Whatever
        // Describe does not fill, such as the alive limit, the sounds and the state, goes back in
        // with the defaults of MatcenDesc, so call this before setting those.
        MatcenDesc d = Describe(m);
        d.slots = static_cast<int8_t>(slots);
        ASSERT_TRUE(ReadInto(m, h3writers::matcen_Record(d)));
    }
    // Copies what the setters in InRoom have changed, so that the record read in SetSlots does not
    // undo it. The creation room is the constant and not a value asked of the centre.
    MatcenDesc Describe(const Matcen &m) {
        MatcenDesc d;
        d.name = m.Name();
        d.mode = static_cast<int8_t>(m.ActivationMode());
        d.placement = static_cast<int8_t>(m.PlacementKind());
        d.effect = static_cast<int8_t>(m.EffectKind());
        d.effect_texture = static_cast<int16_t>(m.EffectTexture());
        d.spawn_count = m.SpawnPointCount();
        d.anchor = m.Anchor();
        d.creation_room = ROOM;
        for (int i = 0; i < MAX_MATCEN_SPAWNS; i++)
            d.spawns.push_back(MatcenSpawnDesc{m.SpawnPoint(i), {}, {}});
        d.production_limit = m.ProductionLimit();
        for (int s = 0; s < MAX_MATCEN_PRODUCTS; s++) {
            MatcenProductDesc p;
            int id, weight, limit;
            float time;
            m.GetProduct(s, &id, &weight, &time, &limit);
            // Products are stored by name, and an empty name stands for a slot without a product.
            p.name = id >= 0 ? Object_info[id].name : "";
            p.weight = weight;
            p.time = time;
            p.limit = limit;
            d.products.push_back(p);
        }
        d.flags = m.Flags();
        d.chosen = m.ChosenSlot();
        d.warm_up = m.WarmUpTime();
        d.cool_down = m.CoolDownTime();
        return d;
    }
    std::string Path(const char *name) const { return modelDir + "/" + name; }
    // Writes the bytes to a file and lets the centre read them. The budget is the byte count the
    // reader is told it has, the full size if negative. No texture table is passed, so a test of
    // texture numbers must call Read itself, as the version test does.
    bool ReadInto(Matcen &m, const std::vector<uint8_t> &bytes, int budget = -1) {
        std::string path = Path("record.bin");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        CFILE *f = cfile_OpenFile(path.c_str(), "rb");
        if (!f) return false;
        bool ok = m.Read(f, budget < 0 ? static_cast<int>(bytes.size()) : budget, nullptr, 0);
        cfile_CloseFile(f);
        return ok;
    }
    // Returns the bytes that Write puts in the file. The file is closed before it is read back, so
    // that buffered bytes are in it.
    std::vector<uint8_t> Written(const Matcen &m) {
        std::string path = Path("written.bin");
        CFILE *f = cfile_OpenFile(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        m.Write(f);
        cfile_CloseFile(f);
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Frames(int n) {
        for (int i = 0; i < n; i++) {
            // The clock moves first, so the centres run with the time of the new frame.
            GameClock += FrameDuration;
            matcen_RunAllFrames();
        }
    }
    // Runs frames until the matter centre is in the state, at most n.
    bool RunUntil(Matcen &m, int state, int n = 400) {
        // The state is looked at before each frame, so a centre already in it returns at once
        // without running. To wait for the next cycle, first run to a different state, as the
        // cycle test does with idle between two coolings.
        for (int i = 0; i < n; i++) {
            if (m.State() == state) return true;
            Frames(1);
        }
        return m.State() == state;
    }
    int Robots() {
        int n = 0;
        // ObjectHighest is the last index in use and not a count, hence the inclusive bound.
        for (int i = 0; i <= ObjectHighest; i++)
            n += Objects[i].type == OBJ_ROBOT;
        return n;
    }
    // Seeds the generator so that its next draw modulo n is r.
    static void NextDrawIs(int r, int n) {
        // Tries seeds in turn until the first draw fits. The trial has used up that draw, so the
        // same seed is set once more before returning.
        for (int seed = 0; seed < 1000000; seed++) {
            rnd_Seed(seed);
            if (rnd_Next() % n == r) {
                rnd_Seed(seed);
                return;
            }
        }
        FAIL() << "no seed draws " << r;
    }
};

TEST_F(MatterCentres, ProductChoiceByWeight) {
    Matcen &m = InRoom();
    // The weights add up to 150, the modulus given to NextDrawIs below; change the two together.
    const int weights[3] = {100, 0, 50};
    for (int s = 0; s < 3; s++) {
        int id = robotDef;
        m.SetProduct(s, &id, &weights[s], nullptr, nullptr);
    }
    SetSlots(m, 3);
    m.PickNextProduct();
    EXPECT_EQ(m.ChosenSlot(), 0) << "the greatest weight without the draw";
    // The product time is still the default of one second, counted from the moment of the choice.
    EXPECT_FLOAT_EQ(m.NextProductionTime(), GameClock + 1.0f);

    m.ChangeFlags(MCF_RANDOM, true);
    struct Case {
        int draw, slot;
    } cases[] = {{0, 0}, {100, 0}, {101, 2}, {149, 2}};
    for (const Case &c : cases) {
        NextDrawIs(c.draw, 150);
        m.PickNextProduct();
        EXPECT_EQ(m.ChosenSlot(), c.slot) << "draw " << c.draw;
    }
    // A slot that has made its limit is passed over; none left means nothing to produce.
    int none = 0;
    for (int s = 0; s < 3; s++)
        m.SetProduct(s, nullptr, nullptr, nullptr, &none);
    m.PickNextProduct();
    EXPECT_EQ(m.ChosenSlot(), -1);
    EXPECT_TRUE(m.Flags() & MCF_DONE);
}

TEST_F(MatterCentres, ALimitOfZeroProducesNothing) {
    Matcen &m = InRoom(0);
    EXPECT_TRUE(m.Flags() & MCF_DONE) << "at once";
    // Both flags are set by hand, so the centre starts awake although it is done, and the frames
    // have to put it back to sleep.
    m.ChangeFlags(MCF_ACTIVE | MCF_DONE, true);
    Frames(200);
    EXPECT_EQ(m.State(), MCS_IDLE);
    EXPECT_EQ(m.ProductsMade(), 0);
    EXPECT_FALSE(m.Flags() & MCF_ACTIVE) << "a centre with nothing to make goes quiet";
}

// One cycle goes from idle through warming to cooling and back, and the robot appears on the step
// from warming to cooling. The limits are 2 alive and 3 made, so the test can first stop the
// centre by the one and then by the other.
TEST_F(MatterCentres, TheCycleMakesFightingRobotsUpToTheAliveLimit) {
    Matcen &m = InRoom(3);
    ASSERT_TRUE(m.SetAliveLimit(2));
    m.ChangeFlags(MCF_ACTIVE, true);
    // Waking the centre already chooses the product, before any frame has run.
    ASSERT_EQ(m.ChosenSlot(), 0);
    int before = Robots();
    ASSERT_TRUE(RunUntil(m, MCS_WARMING));
    EXPECT_EQ(Robots(), before);
    ASSERT_TRUE(RunUntil(m, MCS_COOLING));
    EXPECT_EQ(Robots(), before + 1);
    Object *made = object_FromHandle(m.LastProduct());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->room, ROOM);
    EXPECT_NE(made->ai, nullptr) << "a thinking robot";
    ASSERT_NE(made->effect, nullptr);
    // The new robot starts out cloaked and fades into view.
    EXPECT_TRUE(made->effect->flags & EF_CLOAK_FADING_OUT);
    EXPECT_EQ(m.MadeInSlot(0), 1);
    EXPECT_EQ(m.AliveCount(), 1);

    // Cooling is still the state here. Without the run to idle, the next RunUntil would return at
    // once and no second robot would be made.
    ASSERT_TRUE(RunUntil(m, MCS_IDLE));
    ASSERT_TRUE(RunUntil(m, MCS_COOLING));
    EXPECT_EQ(m.AliveCount(), 2);
    ASSERT_TRUE(RunUntil(m, MCS_IDLE));
    // Long enough for several cycles, so an unchanged count means that the alive limit holds the
    // centre back.
    Frames(300);
    EXPECT_EQ(m.State(), MCS_IDLE) << "two alive: it waits";
    EXPECT_EQ(m.ProductsMade(), 2);

    // Removing one of the two robots frees a place, and the waiting centre goes on without being
    // woken again.
    object_Remove(object_Slot(object_FromHandle(m.AliveHandle(0))));
    ASSERT_TRUE(RunUntil(m, MCS_COOLING));
    EXPECT_EQ(m.ProductsMade(), 3);
    ASSERT_TRUE(RunUntil(m, MCS_IDLE));
    // One place is free again, so the alive limit no longer stands in the way and only the
    // production limit can explain that no fourth robot comes.
    object_Remove(object_Slot(object_FromHandle(m.AliveHandle(0))));
    Frames(300);
    EXPECT_EQ(m.ProductsMade(), 3) << "the production limit";
    EXPECT_TRUE(m.Flags() & MCF_DONE);
}

// On a server a new robot's sound goes to the clients at full level, as the server plays it itself.
TEST_F(MatterCentres, ARobotMadeOnAServerSoundsAtFullLevelOnItsClients) {
    Object_info[robotDef].sounds[0] = static_cast<int16_t>(fireSound);
    GameModeFlags = GM_NETWORK;
    NetIsClient = false;
    // Record 0 is the server, which is this program, and record 1 a client in play. Sounds are
    // sent only if there is such a client to hear them.
    NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
    NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
    MultiRecorder sent;
    Multi->recorder = &sent;
    Matcen &m = InRoom(1);
    m.ChangeFlags(MCF_ACTIVE, true);
    ASSERT_TRUE(RunUntil(m, MCS_COOLING));
    // Recording stops before the local recorder goes out of scope.
    Multi->recorder = nullptr;
    const auto sounds = sent.Messages(1, 54);
    ASSERT_EQ(sounds.size(), 1u);
    ASSERT_EQ(sounds[0].size(), 8u);
    // Two-byte numbers lie low byte first: bytes 0x34 and 0x12 would give 0x1234. The shift binds
    // tighter than the or, so no brackets are needed.
    EXPECT_EQ(sounds[0][3] | sounds[0][4] << 8, object_Slot(object_FromHandle(m.LastProduct())));
    EXPECT_EQ(sounds[0][5] | sounds[0][6] << 8, fireSound);
    EXPECT_EQ(sounds[0][7], 1) << "the level byte";
}

TEST_F(MatterCentres, APlayerInTheCreationPointIsBurnedAndPushedOut) {
    Matcen &m = InRoom();
    Vector3 at;
    m.GetCreationPoint(&at);
    Object &ship = Objects[player];
    object_MoveTo(&ship, &at, ROOM, nullptr);
    // One unit off the point along x. At the point itself there would be no direction to push in;
    // from here the push has to go towards greater x.
    ship.pos.x += 1.0f;
    ship.shields = 100;
    ship.flags |= OF_DESTROYABLE;
    ship.phys.mass = 2.0f;
    ship.phys.velocity = Vector3{0, 0, 0};
    m.ChangeFlags(MCF_ACTIVE, true);
    ASSERT_TRUE(RunUntil(m, MCS_WARMING));
    // Taken after warming has begun, so that the difference covers exactly the four frames below,
    // at 20 units of shields a second.
    float shields = ship.shields;
    Frames(4);
    EXPECT_NEAR(shields - ship.shields, 4 * 20.0f * FrameDuration, 0.01f);
    EXPECT_GT(ship.phys.velocity.x, 0) << "away from the point";

    // The flag stops the burn together with the push, which is why the shields are what is
    // compared.
    m.ChangeFlags(MCF_NO_PUSH, true);
    shields = ship.shields;
    Frames(2);
    EXPECT_FLOAT_EQ(ship.shields, shields);
}

// Both near modes wake when the player is in the room. They differ once the player has gone: the
// plain one sleeps at its next check, the latched one stays awake. A check that is not yet due
// changes nothing.
TEST_F(MatterCentres, NearModesWakeAndSleepByTheirChecks) {
    struct Case {
        int mode;
        bool awakeAfterLeaving;
    } cases[] = {{MCA_NEAR, false}, {MCA_NEAR_LATCHED, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The table must be empty for InRoom, and the second mode must not start with the first
        // one's flags.
        matcen_DeleteTable();
        // With a limit of 0 running frames would clear the active flag, but this test calls
        // CheckActivation alone and runs none.
        Matcen &m = InRoom(0);
        m.SetActivationMode(c.mode);
        Object &ship = Objects[player];
        Vector3 inside = RoomCentre(ROOM), far = RoomCentre(0);
        object_MoveTo(&ship, &inside, ROOM, nullptr);
        m.CheckActivation();
        EXPECT_TRUE(m.Flags() & MCF_ACTIVE);
        // The time to the next check varies between 3.5 and 4.5 seconds, so the steps of 4.6 below
        // are past it in every case.
        float due = m.NextActivationCheck() - GameClock;
        EXPECT_GE(due, 3.5f);
        EXPECT_LE(due, 4.5f);
        object_MoveTo(&ship, &far, 0, nullptr);
        m.CheckActivation();
        EXPECT_TRUE(m.Flags() & MCF_ACTIVE) << "not due yet";
        GameClock += 4.6f;
        m.CheckActivation();
        EXPECT_EQ((m.Flags() & MCF_ACTIVE) != 0, c.awakeAfterLeaving);
        // A neighbouring room counts as near.
        Vector3 next = RoomCentre(ROOM + 1);
        // For the plain mode this is a new awakening, as it has just gone to sleep; the latched
        // one merely stays awake.
        object_MoveTo(&ship, &next, ROOM + 1, nullptr);
        GameClock += 4.6f;
        m.CheckActivation();
        EXPECT_TRUE(m.Flags() & MCF_ACTIVE);
    }
}

TEST_F(MatterCentres, TheCreationPointStandsOffItsSpawnFacesByThePushDistance) {
    Matcen &m = InRoom();
    Vector3 at;
    m.GetCreationPoint(&at);
    // The floor is at y = 0, so the height is the distance itself: size 3 and 1 more give 4. The
    // other coordinates are those of the face's middle.
    EXPECT_FLOAT_EQ(at.y, 3.0f + 1.0f) << "the product's size and 1";
    EXPECT_FLOAT_EQ(at.x, RoomCentre(ROOM).x);
    EXPECT_EQ(m.CreationRoom(), ROOM);

    // Definition 30 is past the sized ones: 8 units, and no creation effect while warming up.
    ObjectTypeInfo &big = Object_info[30];
    // The raw copy takes the pointers of the robot definition with it. They are set to null at
    // once, so that two definitions do not hold the same memory.
    std::memcpy(static_cast<void *>(&big), &Object_info[robotDef], sizeof big);
    big.ai_info = nullptr;
    big.anim = nullptr;
    big.static_wb = nullptr;
    big.description = nullptr;
    // By the rule for sized products this would give 21, so the 8 found below shows that the size
    // is not used here.
    big.size = 20.0f;
    int id = 30;
    m.SetProduct(0, &id, nullptr, nullptr, nullptr);
    m.GetCreationPoint(&at);
    EXPECT_FLOAT_EQ(at.y, 8.0f);
    m.ChangeFlags(MCF_ACTIVE, true);
    ASSERT_TRUE(RunUntil(m, MCS_WARMING));
    m.UpdateCreationEffect();
    EXPECT_EQ(m.EffectSets(), 0);
    // The entry is emptied again, as the object table outlives this test's use of it. The type is
    // then set by name, so nothing depends on OBJ_NONE being zero.
    std::memset(static_cast<void *>(&big), 0, sizeof big);
    big.type = OBJ_NONE;

    // Two faces facing each other: their mean, already far enough from both.
    m.SetSpawnPointCount(2);
    m.SetSpawnPoint(1, CEILING);
    m.GetCreationPoint(&at);
    EXPECT_FLOAT_EQ(at.y, 50.0f);
}

TEST_F(MatterCentres, TheCreationEffectGrowsWithItsKind) {
    Matcen &m = InRoom();
    m.SetSpawnPointCount(2);
    m.SetSpawnPoint(1, CEILING);
    // Four warm-ups are needed, and neither the slot's own limit nor the centre's limit of 3 may
    // end them early. Here the slot's limit is lifted, in the loop the centre's.
    int unlimited = -1;
    m.SetProduct(0, nullptr, nullptr, nullptr, &unlimited);
    m.ChangeFlags(MCF_ACTIVE, true);
    struct Case {
        int kind, sets;
        uint8_t id;
    } cases[] = {{0, 1, VIS_JAGGED_LINE}, {1, 1, VIS_HELIX}, {2, 2, VIS_TEXTURED_BEAM}, {3, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The kind is changed while the centre is idle, so that the warming reached below is a new
        // one begun with that kind. The effects of the pass before are removed first.
        ASSERT_TRUE(RunUntil(m, MCS_IDLE));
        viseffect_RemoveAll();
        ASSERT_TRUE(m.SetEffectKind(c.kind));
        m.SetProductionLimit(-1);
        ASSERT_TRUE(RunUntil(m, MCS_WARMING));
        m.UpdateCreationEffect();
        EXPECT_EQ(m.EffectSets(), c.sets);
        if (c.sets == 0) continue;
        // The second index is the spawn point, here the ceiling. The last set is looked at, so for
        // kind 2, which has two sets, this is the second of them.
        int e = m.EffectHandle(c.sets - 1, 1);
        ASSERT_GE(e, 0);
        EXPECT_EQ(VisEffects[e].id, c.id);
        Vector3 at;
        m.GetCreationPoint(&at);
        EXPECT_FLOAT_EQ(VisEffects[e].end.y, 100.0f) << "to the ceiling's spawn point";
        if (c.kind == 2) {
            EXPECT_EQ(VisEffects[e].custom_handle, m.EffectTexture());
        }
    }
    // Choosing a kind also sets the two times. Kind 1 was chosen earlier in the loop and gives
    // 0.25, so the 1.5 found here was put back by a later kind.
    EXPECT_FLOAT_EQ(m.WarmUpTime(), 1.5f);
    ASSERT_TRUE(m.SetEffectKind(1));
    EXPECT_FLOAT_EQ(m.WarmUpTime(), 0.25f);
    EXPECT_FLOAT_EQ(m.CoolDownTime(), 0.0f);
}

// The values lie just outside the ranges where there is an end to test, such as 0 and 33 for the
// alive limit. A refused setter returns false and keeps the old value, which the getters further
// down confirm.
TEST_F(MatterCentres, SettersKeepTheirRanges) {
    Matcen &m = InRoom();
    EXPECT_FALSE(m.SetAliveLimit(0));
    EXPECT_FALSE(m.SetAliveLimit(33));
    EXPECT_FALSE(m.SetWarmUpTime(2.5f));
    EXPECT_FALSE(m.SetCoolDownTime(-0.1f));
    EXPECT_FALSE(m.SetEffectKind(4));
    EXPECT_FALSE(m.SetActivationMode(5));
    EXPECT_FALSE(m.SetPlacementKind(3));
    EXPECT_FALSE(m.SetSpawnPointCount(5));
    EXPECT_FALSE(m.SetProductionLimit(-2));
    EXPECT_FALSE(m.SetSoundVolume(-1));
    Vector3 somewhere = RoomCentre(0);
    EXPECT_FALSE(m.SetCreationPoint(&somewhere)) << "only for a script-set point";
    EXPECT_FALSE(m.SetSound(MCSND_SPARE, 7)) << "stored, and false all the same";
    EXPECT_EQ(m.Sound(MCSND_SPARE), 7);
    EXPECT_EQ(m.Sound(3), -1);
    EXPECT_EQ(m.SpawnPoint(4), -1);
    EXPECT_EQ(m.AliveLimit(), -1);
    EXPECT_FLOAT_EQ(m.WarmUpTime(), 1.5f);
    // Ids below -1, negative weights and times keep the old values; the others are taken.
    int id = -2, weight = -1, limit = -1;
    float time = -1;
    m.SetProduct(0, &id, &weight, &time, &limit);
    int gotId, gotWeight, gotLimit;
    float gotTime;
    m.GetProduct(0, &gotId, &gotWeight, &gotTime, &gotLimit);
    EXPECT_EQ(gotId, robotDef);
    EXPECT_EQ(gotWeight, 100);
    EXPECT_FLOAT_EQ(gotTime, 1.0f);
    EXPECT_EQ(gotLimit, -1);
    // A shorter alive limit keeps the first handles.
    ASSERT_TRUE(m.SetAliveLimit(3));
    m.AssignName("A name far longer than thirty-one characters");
    EXPECT_EQ(std::strlen(m.Name()), 31u);
    // The stored name was cut to 31 characters, "A name far longer than thirty-o". A search
    // compares whole names without regard to case, so the longer text finds nothing and the exact
    // 31 characters do.
    EXPECT_EQ(matcen_FindByName("a name far longer than thirty-one"), -1);
    EXPECT_EQ(matcen_FindByName("A NAME FAR LONGER THAN THIRTY-O"), 0);
    // InRoom took entry 0, so these fill the table. Equal names are allowed, and a full table
    // gives -1.
    for (int i = 1; i < MAX_MATCENS; i++)
        ASSERT_EQ(matcen_NewNamed("more"), i);
    EXPECT_EQ(matcen_NewNamed("one too many"), -1);
}

// One description is written in each of the three versions and read back. Nearly all the values
// differ from those of a new centre, so a field that is skipped or read from the wrong place
// shows.
TEST_F(MatterCentres, RecordsOfEveryVersionReadBackFieldByField) {
    MatcenDesc d;
    d.name = "Hall forge";
    d.slots = 2;
    d.mode = MCA_VIEW;
    d.placement = MCP_ROOM;
    d.effect = 2;
    d.effect_texture = 1;
    d.spawn_count = 2;
    d.anchor = ROOM;
    d.creation_point = Vector3{1, 2, 3};
    d.creation_room = ROOM;
    d.spawns = {{FLOOR, {4, 5, 6}, {0, 1, 0}}, {CEILING, {7, 8, 9}, {0, -1, 0}}, {}, {}};
    d.production_limit = 9;
    // The order is name, time, weight, limit and number made. The second product has a name that
    // no definition carries: its id and limit come back as -1, while its number made is kept.
    d.products = {{Object_info[robotDef].name, 2.5f, 40, 5, 1},
                  {"No such thing", 0.5f, 7, -1, 2},
                  {},
                  {},
                  {},
                  {},
                  {},
                  {}};
    d.alive_limit = 4;
    d.alive = {0x0805, 0x0C07};
    d.warm_up = 0.75f;
    d.cool_down = 0.5f;
    d.sounds = {"Laser fire", "", "Change primary weapon"};
    d.volume = 0.6f;
    d.state = MCS_COOLING;
    d.time_in_state = 0.25f;
    d.flags = MCF_ACTIVE | MCF_RANDOM;
    d.made = 3;
    d.last_slot = 1;
    d.spare = 4.5f;
    d.chosen = 0;
    d.next_production = 12.5f;
    d.next_check = 13.5f;
    // Any value but 0 counts as true.
    d.was_active = 5;
    d.last_product = 0x0805;
    d.running_sound = 17;
    // The texture number in the file is an index into this table: 1 becomes 3. Version 1 does not
    // carry the number and gives 0.
    int16_t map[4] = {-1, 3, -1, -1};
    for (int version = 1; version <= 3; version++) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> bytes = h3writers::matcen_Record(d, version);
        std::string path = Path("v.bin");
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        CFILE *f = cfile_OpenFile(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        Matcen m;
        ASSERT_TRUE(m.Read(f, static_cast<int>(bytes.size()), map, 4));
        // Each version must use up its record exactly; bytes left over would mean that a field of
        // that version was missed.
        EXPECT_TRUE(cfile_AtEnd(f));
        cfile_CloseFile(f);
        EXPECT_STREQ(m.Name(), "Hall forge");
        EXPECT_EQ(m.ProductSlotCount(), 2);
        EXPECT_EQ(m.ActivationMode(), MCA_VIEW);
        EXPECT_EQ(m.PlacementKind(), MCP_ROOM);
        EXPECT_EQ(m.EffectKind(), 2);
        EXPECT_EQ(m.EffectTexture(), version >= 2 ? 3 : 0) << "through the file's texture table";
        EXPECT_EQ(m.SpawnPointCount(), 2);
        EXPECT_EQ(m.Anchor(), ROOM);
        EXPECT_EQ(m.SpawnPoint(1), CEILING);
        EXPECT_FLOAT_EQ(m.SpawnPosition(1).y, 8.0f);
        EXPECT_EQ(m.ProductionLimit(), 9);
        int id, weight, limit;
        float time;
        m.GetProduct(0, &id, &weight, &time, &limit);
        EXPECT_EQ(id, robotDef);
        EXPECT_EQ(weight, 40);
        EXPECT_FLOAT_EQ(time, 2.5f);
        EXPECT_EQ(limit, 5);
        m.GetProduct(1, &id, nullptr, nullptr, &limit);
        EXPECT_EQ(id, -1) << "a name that matches nothing";
        EXPECT_EQ(limit, -1);
        EXPECT_EQ(m.AliveLimit(), 4);
        EXPECT_EQ(m.AliveCount(), 2);
        EXPECT_EQ(m.AliveHandle(1), 0x0C07);
        EXPECT_FLOAT_EQ(m.WarmUpTime(), 0.75f);
        EXPECT_FLOAT_EQ(m.CoolDownTime(), 0.5f);
        EXPECT_EQ(m.Sound(0), fireSound);
        EXPECT_EQ(m.Sound(1), -1);
        EXPECT_EQ(m.Sound(2), changePrimary);
        EXPECT_FLOAT_EQ(m.SoundVolume(), 0.6f);
        EXPECT_EQ(m.State(), MCS_COOLING);
        EXPECT_FLOAT_EQ(m.TimeInState(), 0.25f);
        EXPECT_EQ(m.Flags(), MCF_ACTIVE | MCF_RANDOM);
        EXPECT_EQ(m.ProductsMade(), 3);
        EXPECT_EQ(m.LastSlot(), 1);
        EXPECT_FLOAT_EQ(m.SpareValue(), 4.5f);
        EXPECT_EQ(m.ChosenSlot(), 0);
        EXPECT_FLOAT_EQ(m.NextProductionTime(), 12.5f);
        EXPECT_FLOAT_EQ(m.NextActivationCheck(), 13.5f);
        EXPECT_TRUE(m.WasActive());
        EXPECT_EQ(m.LastProduct(), 0x0805);
        EXPECT_EQ(m.MadeInSlot(1), 2);
        EXPECT_EQ(m.RunningSound(), version >= 3 ? 17 : -1);
    }

    // Write, read, write: the same bytes.
    Matcen m;
    ASSERT_TRUE(ReadInto(m, h3writers::matcen_Record(d, 3)));
    // The two written files are compared with each other and not with the first record. "No such
    // thing" is lost on the first read, so the centre cannot write that name back.
    std::vector<uint8_t> first = Written(m);
    Matcen again;
    ASSERT_TRUE(ReadInto(again, first));
    EXPECT_EQ(Written(again), first);
}

TEST_F(MatterCentres, DamagedRecordsAreRefused) {
    MatcenDesc good;
    good.name = "ok";
    good.spawns.resize(4);
    good.products.resize(8);
    good.sounds.resize(3);
    // A limit of 2 leaves room for the case with three handles to go past it.
    good.alive_limit = 2;
    good.alive = {1};
    {
        // The undamaged record must be accepted first; otherwise the refusals below could come
        // from something all the records share.
        Matcen m;
        ASSERT_TRUE(ReadInto(m, h3writers::matcen_Record(good)));
    }
    // Each case spoils one thing in a copy of the good record or gives a version outside 1..3. For
    // the string not ended by its zero, "ok" takes 3 bytes with the zero, so a length of 2 ends on
    // the letter k.
    struct Case {
        const char *what;
        void (*damage)(MatcenDesc &);
        int version;
    } cases[] = {
        {"S above 4", [](MatcenDesc &d) { d.spawns.resize(5); }, 3},
        {"P above 8", [](MatcenDesc &d) { d.products.resize(9); }, 3},
        {"N above 3", [](MatcenDesc &d) { d.sounds.resize(4); }, 3},
        {"negative string length", [](MatcenDesc &d) { d.name_length = -2; }, 3},
        {"string length past 256", [](MatcenDesc &d) { d.name_length = 300; }, 3},
        {"string not ended by its zero", [](MatcenDesc &d) { d.name_length = 2; }, 3},
        {"alive limit 0", [](MatcenDesc &d) { d.alive_limit = 0; }, 3},
        {"alive limit 33", [](MatcenDesc &d) { d.alive_limit = 33; }, 3},
        {"alive count above the limit",
         [](MatcenDesc &d) {
             d.alive = {1, 2, 3};
         },
         3},
        {"slots 9", [](MatcenDesc &d) { d.slots = 9; }, 3},
        {"mode 5", [](MatcenDesc &d) { d.mode = 5; }, 3},
        {"placement 3", [](MatcenDesc &d) { d.placement = 3; }, 3},
        {"effect 4", [](MatcenDesc &d) { d.effect = 4; }, 3},
        {"state 3", [](MatcenDesc &d) { d.state = 3; }, 3},
        {"spawn count 5", [](MatcenDesc &d) { d.spawn_count = 5; }, 3},
        {"chosen 8", [](MatcenDesc &d) { d.chosen = 8; }, 3},
        {"last slot -2", [](MatcenDesc &d) { d.last_slot = -2; }, 3},
        {"a room that is not there", [](MatcenDesc &d) { d.creation_room = 9; }, 3},
        {"a float that is not a number", [](MatcenDesc &d) { d.warm_up = std::nanf(""); }, 3},
        {"version 0", [](MatcenDesc &) {}, 0},
        {"version 4", [](MatcenDesc &) {}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MatcenDesc d = good;
        c.damage(d);
        Matcen m;
        EXPECT_FALSE(ReadInto(m, h3writers::matcen_Record(d, c.version)));
    }
    // Every record cut short.
    std::vector<uint8_t> bytes = h3writers::matcen_Record(good);
    // The file is whole and only the budget is short, in steps of 7 from 0 up to below the full
    // size.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        Matcen m;
        EXPECT_FALSE(ReadInto(m, bytes, static_cast<int>(n))) << n;
    }
    // A file that ends before the bytes it was said to hold.
    {
        Matcen m;
        // The reverse case: the budget is the full size, but the file stops after 40 bytes.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 40);
        EXPECT_FALSE(ReadInto(m, cut, static_cast<int>(bytes.size())));
    }
    // A name longer than its buffer keeps 31 characters.
    MatcenDesc longName = good;
    // 200 letters are within the 256 a string may have in the file, so the record is read and the
    // name cut, not refused.
    longName.name = std::string(200, 'n');
    Matcen m;
    ASSERT_TRUE(ReadInto(m, h3writers::matcen_Record(longName)));
    EXPECT_EQ(std::strlen(m.Name()), 31u);
}

} // namespace
