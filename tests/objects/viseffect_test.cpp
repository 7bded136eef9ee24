/*
 * Checks the pool of short-lived visual effects from creation to drawing. An effect gets an index
 * in a fixed array, is linked into its room's list, is moved and aged by viseffect_MoveAll, and
 * leaves through a removal queue or a direct call. Effects holds the shared globals at known
 * values, SavedEffects adds a round trip through a file, and DrawnEffects puts a recording backend
 * in place of a driver and reads back the calls. The pool, lists and counters are global, so the
 * fixture empties the pool after a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "game/appstart.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "gamedata/model/polyanim.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/recorder.h"
#include "graphics/renderer/renderer.h"
#include "objects/fireball.h"
#include "objects/objinit.h"
#include "objects/physics.h"
#include "objects/viseffect.h"
#include "objworld.h"
#include "view/render.h"
#include "world/terrainrender.h"
#include "recording.h"

// It keeps adding up across passes, so the fixture zeroes it and a test reads the total.
extern int VisEffectLightCount;

namespace {

class Effects : public ObjectWorld {
  protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        GameClock = 100.0f;
        FrameDuration = 0.05f;
        FrameCount = 7;
        for (int r = 0; r < ROOM_COUNT; r++)
            Rooms[r].last_render_time = GameClock;
        TerrainLastDrawTime = GameClock;
        LevelGravity = -32.2f;
        KatmaiPresent = false;
        DedicatedServer = false;
        RenderDetail.dynamicLighting = 1;
        VisEffectLightCount = 0;
        SnowflakeCount = 0;
    }
    void TearDown() override {
        // The effects go before the base tears down the world, since their lists start in its
        // rooms.
        viseffect_RemoveAll();
        KatmaiPresent = false;
        DedicatedServer = false;
        RenderDetail.dynamicLighting = 0;
        GameClock = 0;
        FrameDuration = 0;
        FrameCount = 0;
        ObjectWorld::TearDown();
    }
    static int Make(int id, int room = 1) {
        Vector3 at = RoomCentre(room);
        return viseffect_New(1, id, room, &at);
    }
    // Counts matches instead of stopping at the first, so 1 also shows that the effect is not
    // linked twice. The walk relies on a list that ends in a negative index.
    static int InRoomList(int room, int index) {
        int n = 0;
        for (int e = Rooms[room].first_effect; e >= 0; e = VisEffects[e].next)
            n += e == index;
        return n;
    }
};

TEST_F(Effects, APoolHandsOutEveryIndexOnceAndTheFreedOneNext) {
    std::vector<int> made;
    for (int i = 0; i < MAX_VIS_EFFECTS; i++)
        made.push_back(Make(0));
    EXPECT_EQ(made.back(), MAX_VIS_EFFECTS - 1);
    EXPECT_EQ(Make(0), -1) << "full";
    EXPECT_EQ(viseffect_Count(), MAX_VIS_EFFECTS);
    viseffect_Remove(1234);
    EXPECT_EQ(Make(5), 1234);
    EXPECT_EQ(VisEffects[1234].id, 5);
}

// Lowering the mark when its own record goes skips the free slots below: with 0 and 2 in use,
// freeing 2 takes it to 0, not 1. An empty pool also reads 0, so the count is needed to tell it
// from a pool with index 0 in use.
TEST_F(Effects, TheHighestIndexFallsOnlyWithItsRecord) {
    int a = Make(0), b = Make(0), c = Make(0);
    ASSERT_EQ(c, 2);
    EXPECT_EQ(VisEffectHighest, 2);
    viseffect_Remove(b);
    EXPECT_EQ(VisEffectHighest, 2) << "a record below the top";
    viseffect_Remove(c);
    EXPECT_EQ(VisEffectHighest, a) << "down past the freed one";
    viseffect_Remove(a);
    EXPECT_EQ(VisEffectHighest, 0);
    EXPECT_EQ(viseffect_Count(), 0);
}

TEST_F(Effects, EffectsAreMadeOnlyWhereSomebodyLookedLately) {
    struct Case {
        const char *what;
        int room;
        float age;
        bool made;
    } cases[] = {
        {"a room drawn 5.0 s ago", 1, 5.0f, true},
        {"a room drawn 5.01 s ago", 1, 5.01f, false},
        {"a cell of terrain drawn 5.0 s ago", Cell(3, 4), 5.0f, true},
        {"terrain drawn 6 s ago", Cell(3, 4), 6.0f, false},
        {"a cell off the grid", static_cast<int>(0x80000000u | TERRAIN_CELLS), 0, false},
        {"nowhere", -1, 0, false},
        {"an unused room", 5, 0, false},
    };
    for (const Case &c : cases) {
        // Both draw times are set, so the room number alone decides which one is looked at. At
        // clock 100 an age of 5 gives 95, still inside the limit.
        Rooms[1].last_render_time = GameClock - c.age;
        TerrainLastDrawTime = GameClock - c.age;
        Vector3 at{10, 10, 10};
        int e = viseffect_New(1, 0, c.room, &at);
        EXPECT_EQ(e >= 0, c.made) << c.what;
        if (e >= 0) {
            EXPECT_EQ(VisEffects[e].room, c.room) << c.what;
        }
        viseffect_RemoveAll();
    }
    Rooms[1].last_render_time = GameClock;
    DedicatedServer = true;
    EXPECT_GE(Make(0), 0) << "a dedicated server outside a network game";
    GameModeFlags = GM_NETWORK;
    EXPECT_EQ(Make(0), -1);
    GameModeFlags = 0;
}

TEST_F(Effects, NewEffectsTakeTheirRowAndJoinTheirRoomNewestFirst) {
    int a = Make(3), b = Make(11), c = Make(52);
    // New effects go in at the head, so the list reads c, b, a.
    EXPECT_EQ(Rooms[1].first_effect, c);
    EXPECT_EQ(VisEffects[c].next, b);
    EXPECT_EQ(VisEffects[b].next, a);
    EXPECT_EQ(VisEffects[a].prev, b);
    EXPECT_EQ(VisEffects[a].light_color, 0xFEC2) << "an explosion lights";
    EXPECT_EQ(VisEffects[b].light_color, 0) << "kind 11 does not";
    EXPECT_FLOAT_EQ(VisEffects[a].size, Fireballs[3].size);
    EXPECT_EQ(VisEffects[c].flags, VF_LIFETIME) << "the wide trail has no row";
    EXPECT_EQ(VisEffects[a].attach_point2, 0xFFFF);
    // b sits between c and a, so taking it out has to join those two; removing c further down
    // takes the head instead and must leave a with no prev.
    viseffect_Relink(b, 2);
    EXPECT_EQ(InRoomList(1, b), 0);
    EXPECT_EQ(InRoomList(2, b), 1);
    EXPECT_EQ(VisEffects[c].next, a);
    viseffect_Remove(c);
    EXPECT_EQ(Rooms[1].first_effect, a);
    EXPECT_EQ(VisEffects[a].prev, -1);
}

TEST_F(Effects, LifeRunsOutThroughTheQueue) {
    int e = Make(0);
    // One frame of life: the first pass brings it to 0.05 - 0.05 = 0 and it lives on, the second
    // takes it below 0 and marks it dead.
    VisEffects[e].life_left = FrameDuration;
    viseffect_MoveAll();
    EXPECT_EQ(VisEffects[e].life_left, 0.0f);
    EXPECT_FALSE(VisEffects[e].flags & VF_DEAD) << "exactly 0 survives";
    viseffect_MoveAll();
    EXPECT_TRUE(VisEffects[e].flags & VF_DEAD);
    EXPECT_EQ(InRoomList(1, e), 1) << "still listed until the end of the pass";
    // The pass has already marked it dead. Were the index to reach the free list twice, both calls
    // to Make below would return e.
    viseffect_QueueRemoval(e);
    viseffect_RemoveQueued();
    EXPECT_EQ(viseffect_Count(), 0);
    EXPECT_EQ(Rooms[1].first_effect, -1);
    EXPECT_EQ(Make(0), e) << "queued once, freed once";
    EXPECT_EQ(Make(0), e + 1);
}

TEST_F(Effects, SnowFallsWithoutPhysicsAndIsCounted) {
    int e = Make(VIS_SNOWFLAKE);
    VisEffects[e].pos.y = 1.4f;
    VisEffects[e].velocity = Vector3{0, -10, 0};
    viseffect_MoveAll();
    // 1.4 - 10 * 0.05 = 0.9. Under gravity the step would end about 0.04 lower, which the
    // tolerance would catch.
    EXPECT_NEAR(VisEffects[e].pos.y, 0.9f, 1e-5);
    EXPECT_TRUE(VisEffects[e].flags & VF_DEAD);
    EXPECT_EQ(SnowflakeCount, 1);
}

TEST_F(Effects, MotionFallsUnderGravityAndEndsAtWalls) {
    // Without drag gravity is an acceleration.
    int e = Make(0);
    VisEffect &v = VisEffects[e];
    v.movement = VMT_PHYSICS;
    v.phys_flags = PHYS_GRAVITY;
    viseffect_Move(e);
    // -32.2 * 0.05 = -1.61. The position matches the mean of the old and new velocity, 50 -
    // 0.04025; the new velocity alone would fall twice as far.
    EXPECT_NEAR(v.velocity.y, -32.2f * 0.05f, 1e-4);
    EXPECT_NEAR(v.pos.y, 50 - 0.5f * 32.2f * 0.05f * 0.05f, 1e-4);
    // With drag the exact solution: after t the velocity differs from F/k by (v - F/k) exp(-k t / m).
    v.velocity = Vector3{10, 0, 0};
    v.mass = 2;
    v.drag = 0.5f;
    v.phys_flags = 0;
    viseffect_Move(e);
    // 10 * exp(-0.0125) = 9.87578. A simple step, 10 * (1 - 0.0125) = 9.875, would miss by 0.0008
    // and fail.
    EXPECT_NEAR(v.velocity.x, 10 * std::exp(-0.5f * 0.05f / 2), 1e-4);
    // Through the portal into room 2: relinked.
    v.pos = Vector3{199, 50, 50};
    // A step of 100 * 0.05 = 5 takes x from 199 in room 1 to 204 in room 2.
    v.velocity = Vector3{100, 0, 0};
    v.drag = 0;
    viseffect_Move(e);
    ASSERT_TRUE(v.in_use);
    EXPECT_EQ(v.room, 2);
    EXPECT_EQ(InRoomList(2, e), 1);
    // Without collisions nothing is cast and the effect keeps its room.
    v.pos = Vector3{299, 50, 50};
    v.phys_flags = PHYS_NO_COLLISIONS;
    viseffect_Move(e);
    EXPECT_EQ(v.room, 2);
    EXPECT_NEAR(v.pos.x, 304, 1e-3);
    // At rest without gravity nothing moves and nothing is cast.
    int still = Make(0);
    VisEffects[still].movement = VMT_PHYSICS;
    Vector3 before = VisEffects[still].pos;
    viseffect_Move(still);
    EXPECT_EQ(VisEffects[still].pos.x, before.x);
}

TEST_F(Effects, AttachedEffectsLeaveWithTheirObjects) {
    int a = Place(OBJ_CLUTTER, 1), b = Place(OBJ_CLUTTER, 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // A beam between two objects: the second dies, the beam goes and casts no light that frame.
    int beam = Make(VIS_TEXTURED_BEAM);
    VisEffect &v = VisEffects[beam];
    v.flags |= VF_ATTACHED | VF_ORIENTED;
    // The top bit turns the light on; the lower 15 bits are its colour.
    v.light_color = 0x8000 | 0x7FFF;
    v.attach_handle = Objects[a].handle;
    v.attach_handle2 = Objects[b].handle;
    // Moved after the beam was made, so its end must be read from the object in the pass.
    Objects[b].pos.x += 10;
    viseffect_MoveAll();
    EXPECT_FALSE(v.flags & VF_DEAD);
    EXPECT_FLOAT_EQ(v.end.x, Objects[b].pos.x) << "spans the two";
    EXPECT_EQ(VisEffectLightCount, 1);
    // Marked dead but still in its slot; the object a below is removed outright instead. Both have
    // to end what hangs on them.
    Objects[b].flags |= OF_DEAD;
    viseffect_MoveAll();
    EXPECT_TRUE(v.flags & VF_DEAD);
    EXPECT_EQ(VisEffectLightCount, 1) << "no light from a beam that lost its end";
    // An effect on an object removed outright (its slot free, its handle unchanged) goes the same frame.
    int spark = Make(0);
    VisEffects[spark].flags |= VF_ATTACHED;
    VisEffects[spark].attach_handle = Objects[a].handle;
    object_Remove(a);
    viseffect_MoveAll();
    EXPECT_TRUE(VisEffects[spark].flags & VF_DEAD);
}

TEST_F(Effects, EffectsOnAModelFollowItsVerticesInOnePose) {
    int o = Place(OBJ_CLUTTER, 1);
    object_SetModel(&Objects[o], hullModel, -1);
    // -1 means no effect has posed the model yet. The first attached effect of the pass puts its
    // index here and the others take the pose from it.
    Objects[o].attach_effect_cache = -1;
    PolyModel *pm = polymodel_Access(hullModel);
    ASSERT_NE(pm, nullptr);
    int arcs[3];
    for (int k = 0; k < 3; k++) {
        arcs[k] = Make(VIS_JAGGED_LINE);
        VisEffect &v = VisEffects[arcs[k]];
        v.flags |= VF_ATTACHED;
        v.attach_handle = Objects[o].handle;
        v.attach_subobj = 1;
        v.attach_point = static_cast<uint16_t>(k);
        v.attach_point2 = static_cast<uint16_t>(k + 1);
    }
    // The object moves after the attaching, so positions kept from then would be 7 too low.
    Objects[o].pos.y += 7;
    viseffect_MoveAll();
    EXPECT_EQ(Objects[o].attach_effect_cache, arcs[0]) << "posed once, by the first";
    for (int k = 0; k < 3; k++) {
        Vector3 want;
        polymodel_SubobjPointToWorld(&want, pm, &Objects[o].pos, &Objects[o].orient, 1,
                                     &pm->submodel[1].verts[k], nullptr);
        EXPECT_NEAR(VisEffects[arcs[k]].pos.y, want.y, 1e-4) << k;
        EXPECT_NEAR(VisEffects[arcs[k]].pos.x, want.x, 1e-4) << k;
    }
}

TEST_F(Effects, SpraysFallAndDoubleOnAFastProcessor) {
    rnd_Seed(11);
    Vector3 at = RoomCentre(1);
    viseffect_SprayHitSparks(5, &at, 1, 0, 1.0f);
    EXPECT_EQ(viseffect_Count(), 5);
    for (int i = 0; i < 5; i++) {
        const VisEffect &v = VisEffects[i];
        EXPECT_EQ(v.id, VIS_HIT_SPARK);
        EXPECT_EQ(v.phys_flags & (PHYS_GRAVITY | PHYS_NO_COLLISIONS), PHYS_GRAVITY | PHYS_NO_COLLISIONS);
        EXPECT_GE(v.velocity.y, 0) << "sprays go up and out";
        EXPECT_FALSE(v.light_color & 0x8000);
        // The colour is 5 bits a channel with red on top, so 200 of 255 becomes 200 >> 3 = 25 of
        // 31.
        EXPECT_GE((v.light_color >> 10) & 31, 200 >> 3) << "red enough";
        float speed = vec_Magnitude(&v.velocity);
        EXPECT_GT(speed, 10);
        EXPECT_LT(speed, 40);
    }
    viseffect_RemoveAll();
    KatmaiPresent = true;
    viseffect_SpraySparks(4, &at, 1, -1, 1.0f);
    // 4 asked for, 8 made, since KatmaiPresent doubles a spray of sparks. It stays set for the
    // weapon particles, which still number 3.
    EXPECT_EQ(viseffect_Count(), 8);
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(VisEffects[i].id == VIS_HOT_SPARK || VisEffects[i].id == VIS_COOL_SPARK);
    viseffect_RemoveAll();
    viseffect_SprayWeaponParticles(3, &at, 1, 7, 2.0f, 1.0f);
    EXPECT_EQ(viseffect_Count(), 3) << "weapon particles are not doubled";
    EXPECT_EQ(VisEffects[0].custom_handle, 7);
    EXPECT_GE(VisEffects[0].size, 1.0f);
    EXPECT_LE(VisEffects[0].size, 3.0f);
}

// Saved games -----------------------------------------------------------------------------------------------

class SavedEffects : public Effects {
  protected:
    std::string path;
    void SetUp() override {
        Effects::SetUp();
        path = modelDir + "/effects.sav";
    }
    std::vector<uint8_t> Write() {
        CFILE *f = cfile_OpenFile(path.c_str(), "wb");
        viseffect_WriteSaved(f);
        // Closed before reading back, or bytes still in the buffer could be missing.
        cfile_CloseFile(f);
        return ReadBytes();
    }
    std::vector<uint8_t> ReadBytes() {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    bool Read(const std::vector<uint8_t> &bytes) {
        // The stream is a temporary that dies at the end of this statement, which flushes and
        // closes the file before it is opened again.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        CFILE *f = cfile_OpenFile(path.c_str(), "rb");
        if (!f) return false;
        bool ok = viseffect_ReadSaved(f, static_cast<int>(bytes.size()));
        cfile_CloseFile(f);
        return ok;
    }
};

TEST_F(SavedEffects, RecordsGoOutFieldByFieldAndComeBackLinked) {
    int a = Make(3), b = Make(VIS_TEXTURED_BEAM, 2);
    VisEffects[a].velocity = Vector3{1, 2, 3};
    VisEffects[a].flags |= VF_ORIENTED;
    VisEffects[b].width = 70;
    VisEffects[b].custom_handle = -5;
    VisEffects[b].attach_handle2 = 0x12345678;
    viseffect_Remove(Make(0)); // a hole at the top is not written
    std::vector<uint8_t> bytes = Write();
    // A count of 4 bytes, then 104 bytes a record: 212 in all. The first record starts at 4 and
    // the second at 108.
    ASSERT_EQ(bytes.size(), 4u + 2 * 104);
    EXPECT_EQ(bytes[0], 2);
    // Spot checks of the layout: velocity.y at 28, room at 60, width at 96, id at 101, next at 74.
    float vy;
    std::memcpy(&vy, &bytes[4 + 28], 4);
    EXPECT_EQ(vy, 2.0f);
    EXPECT_EQ(bytes[4 + 60], 1);
    EXPECT_EQ(bytes[4 + 104 + 96], 70);
    EXPECT_EQ(bytes[4 + 101], 3);
    // The low byte of 0x12345678 comes first: the field is little-endian.
    EXPECT_EQ(bytes[4 + 104 + 84], 0x78);
    EXPECT_EQ(bytes[4 + 78], 0);
    viseffect_RemoveAll();
    ASSERT_TRUE(Read(bytes));
    ASSERT_EQ(viseffect_Count(), 2);
    EXPECT_EQ(VisEffects[0].id, 3);
    EXPECT_EQ(VisEffects[0].velocity.z, 3.0f);
    EXPECT_EQ(VisEffects[1].custom_handle, -5);
    EXPECT_EQ(VisEffects[1].attach_handle2, 0x12345678);
    EXPECT_EQ(Rooms[1].first_effect, 0);
    EXPECT_EQ(Rooms[2].first_effect, 1);
    EXPECT_EQ(VisEffects[0].next, -1);
}

TEST_F(SavedEffects, BadBlocksAreRefusedWithNothingLeftBehind) {
    int o = Place(OBJ_CLUTTER, 1);
    object_SetModel(&Objects[o], hullModel, -1);
    Make(0);
    int arc = Make(VIS_JAGGED_LINE);
    VisEffects[arc].flags |= VF_ATTACHED;
    VisEffects[arc].attach_handle = Objects[o].handle;
    const std::vector<uint8_t> good = Write();
    viseffect_RemoveAll();
    // The undamaged block has to load first, so a refusal below comes from the change made to it.
    ASSERT_TRUE(Read(good));
    viseffect_RemoveAll();
    struct Case {
        const char *what;
        int offset; // into the second record; -1 the count
        std::vector<uint8_t> value;
        int cut;
    } cases[] = {
        {"a count above the pool", -1, {0x89, 0x13, 0, 0}, 0},
        {"a count above what the block holds", -1, {3, 0, 0, 0}, 0},
        {"a negative count", -1, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"a kind without a row", 101, {53}, 0},
        {"an unused room", 60, {5, 0, 0, 0}, 0},
        {"a cell off the grid", 60, {0, 0, 1, 0x80}, 0},
        {"a sub-object outside the model", 94, {3}, 0},
        {"a vertex outside the sub-object", 90, {0xF0, 0}, 0},
        {"a block cut short", 0, {}, 10},
    };
    // The byte values are little-endian: 0x89, 0x13 is a count of 5001, and 0, 0, 1, 0x80 is the
    // terrain bit with cell 65536. A count of 3 fits the pool, but the block holds 2 records.
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        // A case with offset 101 changes byte 4 + 104 + 101 = 209, in the attached arc. The first
        // record stays good, so the checks below show that it is not kept when a later one is
        // refused.
        int at = c.offset < 0 ? 0 : 4 + 104 + c.offset;
        for (size_t i = 0; i < c.value.size(); i++)
            bytes[at + i] = c.value[i];
        bytes.resize(bytes.size() - c.cut);
        EXPECT_FALSE(Read(bytes)) << c.what;
        EXPECT_EQ(viseffect_Count(), 0) << c.what;
        EXPECT_EQ(Rooms[1].first_effect, -1) << c.what;
    }
}

TEST_F(SavedEffects, CorruptBlocksNeverBreakThePool) {
    Make(0);
    Make(VIS_SNOWFLAKE, 2);
    int arc = Make(VIS_JAGGED_LINE);
    VisEffects[arc].flags |= VF_ATTACHED | VF_DEAD;
    const std::vector<uint8_t> good = Write();
    viseffect_RemoveAll();
    rnd_Seed(1234);
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> bytes = good;
        int flips = 1 + rnd_Next() % 6;
        for (int i = 0; i < flips; i++)
            bytes[rnd_Next() % bytes.size()] = static_cast<uint8_t>(rnd_Next());
        // About one block in four is cut, to anything from 0 bytes to one short of full.
        if (rnd_Next() % 4 == 0) bytes.resize(rnd_Next() % bytes.size());
        // Either answer is allowed: a changed byte may still make a valid record.
        Read(bytes);
        // Whatever came in is a sound pool: every room list walks to its end through live records.
        for (int r = 0; r < ROOM_COUNT; r++) {
            // The step limit ends the walk if a list runs in a circle. The good block holds 3
            // records and the damage never lengthens it, so no list may be longer than 3.
            int steps = 0;
            for (int e = Rooms[r].first_effect; e >= 0 && steps <= MAX_VIS_EFFECTS;
                 e = VisEffects[e].next, steps++)
                ASSERT_TRUE(VisEffects[e].in_use);
            ASSERT_LE(steps, 3);
        }
        for (int i = 0; i < 3; i++) {
            viseffect_MoveAll();
            viseffect_RemoveQueued();
        }
        viseffect_RemoveAll();
    }
}

// Drawing ---------------------------------------------------------------------------------------------------

class DrawnEffects : public Effects {
  protected:
    RecordingBackend rec;
    void SetUp() override {
        Effects::SetUp();
        // The renderer keeps using this recorder, so TearDown resets the renderer while the member
        // still exists.
        UseRecorder(rec);
        renderer_BeginFrame(0, 0, 640, 480, 0);
        Matrix3 m;
        mat_SetIdentity(&m);
        Vector3 eye = RoomCentre(1);
        // With an identity view the camera looks along z, so 40 back puts the room's centre
        // straight ahead.
        eye.z -= 40;
        xform_BeginView(&eye, &m, 1.0f);
        rec.Clear();
    }
    void TearDown() override {
        renderer_Reset();
        Effects::TearDown();
    }
    // The screen width of the last polygon drawn.
    float LastWidth() {
        auto polys = rec.Polygons();
        if (polys.empty()) return 0;
        float lo = 1e9f, hi = -1e9f;
        for (const ViewPoint &p : polys.back()->points) {
            lo = std::min(lo, p.sx);
            hi = std::max(hi, p.sx);
        }
        return hi - lo;
    }
    double LastArg(const char *op) {
        const RecordedCall *c = rec.Last(op);
        return c ? c->args[0] : -1;
    }
};

TEST_F(DrawnEffects, ABillboardFadesAndGrowsByItsKind) {
    int e = Make(2);
    VisEffects[e].size = 2;
    viseffect_DrawOne(e);
    ASSERT_EQ(rec.Polygons().size(), 1u);
    EXPECT_EQ(LastArg("SetBlendMode"), BLEND_ADD_CONST_TEX);
    EXPECT_EQ(LastArg("SetConstantAlpha"), 229) << "floor(229.5) while young";
    EXPECT_EQ(LastArg("SetTextureWrap"), WRAP_REPEAT) << "put back";
    const RecordedCall *last = rec.Polygons().back();
    EXPECT_FLOAT_EQ(last->points[0].u, 0);
    float plain = LastWidth();
    // On a fast processor kinds 0, 2, 3, 4 are drawn 1.8 times larger.
    KatmaiPresent = true;
    rec.Clear();
    viseffect_DrawOne(e);
    EXPECT_NEAR(LastWidth() / plain, 1.8f, 0.01f);
    KatmaiPresent = false;
    // Three quarters through its life: alpha m = 0.5.
    GameClock += 0.75f * VisEffects[e].lifetime;
    rec.Clear();
    viseffect_DrawOne(e);
    // 0.5 * 229.5 = 114.75, cut to 114. The age comes from the clock, since the test did not
    // change life_left.
    EXPECT_EQ(LastArg("SetConstantAlpha"), 114);
}

TEST_F(DrawnEffects, SmokeGrowsOrShrinksThreePointThreeTimes) {
    for (bool reverse : {false, true}) {
        int e = Make(7);
        VisEffects[e].size = 1;
        if (reverse) VisEffects[e].flags |= VF_REVERSE;
        rec.Clear();
        viseffect_DrawOne(e);
        float young = LastWidth();
        EXPECT_EQ(LastArg("SetConstantAlpha"), 76);
        float born = GameClock;
        GameClock = born + VisEffects[e].lifetime;
        rec.Clear();
        viseffect_DrawOne(e);
        // 0.69999 * 1.4285715 is about 1, so k is about 1 + 2.3 = 3.3. In reverse the effect
        // starts large and ends small, so the ratio is 1 / 3.3, about 0.3.
        float k = 1 + (0.99999f - 0.3f) * 1.4285715f * 2.3f;
        EXPECT_NEAR(LastWidth() / young, reverse ? 1 / k : k, 0.01f) << reverse;
        // Put back so that the second round starts at the same time, with the room still recently
        // drawn.
        GameClock = born;
        viseffect_Remove(e);
    }
}

TEST_F(DrawnEffects, SparksDrawATailAlongTheirMotion) {
    int e = Make(VIS_HIT_SPARK);
    // Red at full, 31, which is widened to 31 << 3 = 248 of 255.
    VisEffects[e].light_color = 0x7C00;
    VisEffects[e].size = 3;
    viseffect_DrawOne(e);
    const RecordedCall *line = rec.Last("DrawLine3D");
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->points.size(), 2u);
    EXPECT_FLOAT_EQ(line->points[0].sx, line->points[1].sx) << "no velocity: a tail of length 0";
    EXPECT_FLOAT_EQ(line->points[0].sy, line->points[1].sy);
    EXPECT_FLOAT_EQ(line->points[0].a, 1);
    EXPECT_FLOAT_EQ(line->points[1].a, 0);
    EXPECT_NEAR(line->points[0].r, 248 / 255.0f, 1e-5);
    EXPECT_EQ(LastArg("SetBlendMode"), BLEND_ADD_VERTEX);
    VisEffects[e].velocity = Vector3{-10, 0, 0};
    rec.Clear();
    viseffect_DrawOne(e);
    line = rec.Last("DrawLine3D");
    EXPECT_GT(line->points[1].sx, line->points[0].sx) << "the tail trails behind";
}

TEST_F(DrawnEffects, ABlastRingIsTwentyQuadsAndNothingEdgeOn) {
    int e = Make(VIS_BLAST_RING);
    VisEffects[e].size = 10;
    VisEffects[e].lifetime = 1;
    // Half of its life left gives the alpha of 0.5 at one edge of the band; the other edge is 0.
    VisEffects[e].life_left = 0.5f;
    VisEffects[e].custom_handle = 0;
    viseffect_DrawOne(e);
    auto polys = rec.Polygons();
    ASSERT_EQ(polys.size(), 20u);
    const RecordedCall *q = polys[0];
    EXPECT_FLOAT_EQ(q->points[0].u, 0.5f);
    EXPECT_FLOAT_EQ(q->points[1].u, 1.5f);
    EXPECT_FLOAT_EQ(q->points[2].v, 1);
    EXPECT_FLOAT_EQ(q->points[0].a, 0.5f);
    EXPECT_FLOAT_EQ(q->points[3].a, 0);
    EXPECT_EQ(LastArg("SetBlendMode"), BLEND_ADD_TEX_VERTEX);
    // Seen from its own centre the ring has no facing.
    Matrix3 m;
    mat_SetIdentity(&m);
    xform_BeginView(&VisEffects[e].pos, &m, 1.0f);
    rec.Clear();
    viseffect_DrawOne(e);
    EXPECT_TRUE(rec.Polygons().empty());
}

TEST_F(DrawnEffects, JaggedLinesNeedLengthAndPoints) {
    struct Case {
        const char *what;
        float length, perUnit;
        size_t segments;
    } cases[] = {
        {"shorter than a unit", 0.9f, 10, 0},
        {"fewer than two points", 1.5f, 1, 0},
        {"two points", 2.0f, 1, 1},
        {"100 units at 3 points a unit: 50 points", 100, 3, 49},
    };
    for (const Case &c : cases) {
        int e = Make(VIS_JAGGED_LINE);
        VisEffect &v = VisEffects[e];
        v.end = v.pos;
        v.end.z += c.length;
        // The fields of velocity are reused here: y is the number of points a unit. 0.9 * 10 would
        // give 9 points, but the length is under 1; 1.5 * 1 gives 1 point, too few for a segment;
        // 2 * 1 gives 2; 100 * 3 = 300 is capped at 50, which joins into 49 segments.
        v.velocity = Vector3{0.5f, c.perUnit, 0};
        rec.Clear();
        viseffect_DrawOne(e);
        EXPECT_EQ(static_cast<size_t>(rec.Count("DrawLine3D")), c.segments) << c.what;
        viseffect_Remove(e);
    }
}

TEST_F(DrawnEffects, ATexturedBeamScrollsAndRepeats) {
    int e = Make(VIS_TEXTURED_BEAM);
    VisEffect &v = VisEffects[e];
    v.end = v.pos;
    v.end.y += 30;
    v.width = 5;
    // For this kind y is the scroll in repeats a second and z the repeats along the beam: at
    // 100.25 s the start is at v 0.25 and the end at 0.25 + 3.
    v.velocity = Vector3{2, 1, 3};
    v.light_color = 0x7FFF;
    GameClock = 100.25f;
    viseffect_DrawOne(e);
    auto polys = rec.Polygons();
    ASSERT_EQ(polys.size(), 2u) << "two additive passes";
    const RecordedCall *q = polys[0];
    EXPECT_NEAR(q->points[0].v, 0.25f, 1e-3) << "a quarter of a second into the scroll";
    EXPECT_NEAR(q->points[2].v, 3.25f, 1e-3);
    EXPECT_FLOAT_EQ(q->points[1].u, 1);
    // 0.7 * 255 = 178.5 is cut to 178. In the colour, 0x7FFF has 31 in each channel, and 31 << 3
    // is 0xF8.
    EXPECT_EQ(LastArg("SetConstantAlpha"), 178) << "0.7 without a ramp";
    EXPECT_EQ(LastArg("SetSolidColor"), 0xF8F8F8);
    // Tiled along its length: 30 / 5 = 6 repeats of 3.
    v.texture_flag = 1;
    rec.Clear();
    viseffect_DrawOne(e);
    // 18 repeats plus the 0.25 already scrolled.
    EXPECT_NEAR(rec.Polygons()[0]->points[2].v, 18.25f, 1e-2);
}

TEST_F(DrawnEffects, AGlowDiscIsBrightestInTheMiddle) {
    Vector3 at = RoomCentre(1);
    fireball_DrawGlow(&at, 0.3f, 0.5f, 1.0f, 0.9f, 0, 4, true, 1);
    auto polys = rec.Polygons();
    ASSERT_EQ(polys.size(), 16u);
    const RecordedCall *q = polys[0];
    EXPECT_FLOAT_EQ(q->points[0].a, 0) << "rim";
    EXPECT_FLOAT_EQ(q->points[2].a, 0.9f) << "centre";
    EXPECT_FLOAT_EQ(q->points[2].sx, q->points[3].sx) << "the inner points meet";
    EXPECT_EQ(LastArg("SetBlendMode"), BLEND_ADD_VERTEX);
    // 0.3 * 255 = 76.5 and 0.5 * 255 = 127.5 are cut to 76 and 127.
    EXPECT_EQ(LastArg("SetSolidColor"), (76 << 16) | (127 << 8) | 255);
    // A new window size rebuilds the cached circle.
    float before = q->points[0].sx - q->points[2].sx;
    // The width was taken before this, since q points into the calls that are dropped here.
    rec.Clear();
    RendererSettings s{};
    s.width = 320;
    s.height = 240;
    s.bitDepth = 16;
    renderer_Init(DRIVER_OPENGL, nullptr, &s);
    renderer_BeginFrame(0, 0, 320, 240, 0);
    Matrix3 m;
    mat_SetIdentity(&m);
    Vector3 eye = RoomCentre(1);
    eye.z -= 40;
    xform_BeginView(&eye, &m, 1.0f);
    fireball_DrawGlow(&at, 0.3f, 0.5f, 1.0f, 0.9f, 0, 4, true, 1);
    q = rec.Polygons()[0];
    // 320 is half of 640, so with the same view the radius on screen halves; a circle kept from
    // the old size would not fit.
    EXPECT_NEAR(q->points[0].sx - q->points[2].sx, before / 2, 0.05f);
}

} // namespace
