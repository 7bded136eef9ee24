/*
 * Checks the emitter table through its calls and its global array: adding from a description,
 * freeing by handle, running frames and passing records through bytes, with a last test for
 * fragment objects. The table, the clock and the rooms are shared globals, so the fixture sets
 * them up afresh for a test. A test usually takes a valid description, alters a field, adds it,
 * runs frames and then reads the slot or the effect count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "graphics/3d/xform.h"
#include "graphics/renderer/recorder.h"
#include "mutation.h"
#include "objects/spewer.h"
#include "objects/viseffect.h"
#include "objworld.h"

namespace {

class SpewerTable : public ObjectWorld {
  protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        spewer_ResetAll();
        GameClock = 10;
        FrameDuration = 1.0f / 30;
        // A room not drawn lately gets no visual effects, so the rooms count as drawn at the
        // current time; otherwise the emission counts below could stay at 0.
        for (int r = 0; r < ROOM_COUNT; r++)
            Rooms[r].last_render_time = GameClock;
    }
    void TearDown() override {
        spewer_ResetAll();
        GameClock = 0;
        FrameDuration = 0;
        ObjectWorld::TearDown();
    }
    // A fixed spewer in room 1 sending kind 3 upwards.
    static Spewer Fixed(float interval = 0.1f, float total = 0) {
        Spewer d{};
        d.position = RoomCentre(1);
        d.direction = {0, 1, 0};
        d.room = 1;
        d.effect_id = 3;
        d.interval = interval;
        d.total_time = total;
        d.lifetime = 1;
        d.size = 2;
        d.speed = 10;
        return d;
    }
    // The clock moves after the spewers run, so on return GameClock is one frame past the time
    // they saw.
    static void Frame() {
        spewer_RunFrame();
        GameClock += FrameDuration;
        for (int r = 0; r < ROOM_COUNT; r++)
            Rooms[r].last_render_time = GameClock;
    }
};

TEST_F(SpewerTable, AddChecksItsDescription) {
    Spewer d = Fixed();
    d.effect_id = 52;
    EXPECT_EQ(spewer_Add(&d), -1) << "kind out of range";
    d = Fixed();
    d.room = 5;
    EXPECT_EQ(spewer_Add(&d), -1) << "a room not in use";
    // The top bit marks a terrain cell and the rest is its number, so TERRAIN_CELLS is the first
    // number past the end.
    d.room = static_cast<int>(0x80000000u | TERRAIN_CELLS);
    EXPECT_EQ(spewer_Add(&d), -1) << "off the grid";
    d = Fixed();
    d.speed = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(spewer_Add(&d), -1) << "not a number";

    d = Fixed();
    d.on_object = 1;
    d.object_handle = 12345;
    EXPECT_EQ(spewer_Add(&d), -1) << "no such object";
    int robot = Place(OBJ_ROBOT, 1);
    object_SetModel(&Objects[robot], hullModel, -1); // the hull has no gun points
    // The handle is now good, so the gun point alone can cause the refusal.
    d.object_handle = Objects[robot].handle;
    d.gun_point = 0;
    EXPECT_EQ(spewer_Add(&d), -1) << "no such gun point";
    EXPECT_EQ(spewer_counter, 0) << "nothing was made";

    // Clamped values, then a full table.
    d = Fixed(0, -3);
    d.size = 0.2f;
    d.drag = -1;
    // Finite values out of range are corrected, not refused: interval 0 becomes 0.001, size 0.2
    // becomes 1, and drag -1 and total time -3 become 0. The handle is the counter byte times
    // 65536 plus the slot.
    int h = spewer_Add(&d);
    ASSERT_EQ(h, 1 * 65536 + 0);
    EXPECT_FLOAT_EQ(Spewers[0].interval, 0.001f);
    EXPECT_FLOAT_EQ(Spewers[0].size, 1.0f);
    EXPECT_FLOAT_EQ(Spewers[0].drag, 0);
    EXPECT_FLOAT_EQ(Spewers[0].total_time, 0);
    for (int i = 1; i < MAX_SPEWERS; i++)
        ASSERT_GE(spewer_Add(&d), 0);
    EXPECT_EQ(spewer_Add(&d), -1);
    EXPECT_EQ(spewer_counter, MAX_SPEWERS);
}

TEST_F(SpewerTable, HandlesRepeatEveryTwoHundredAndFiftySixSpewers) {
    Spewer d = Fixed();
    int first = spewer_Add(&d);
    spewer_Free(first, false);
    EXPECT_FALSE(Spewers[0].in_use);
    EXPECT_EQ(Spewers[0].effect_id, 7) << "a free record's kind";
    // The first spewer had counter 1. These 255 take 2 to 255 and then 0, so the next one gets 1
    // again in the same slot and its handle equals the old one.
    for (int i = 0; i < 255; i++)
        spewer_Free(spewer_Add(&d), false);
    int again = spewer_Add(&d);
    EXPECT_EQ(again, first) << "the counter byte wrapped";
    spewer_Free(first, false);
    EXPECT_FALSE(Spewers[0].in_use) << "the stale handle frees the new spewer";

    int h = spewer_Add(&d);
    // The handle h carries counter 2 and this one 3, for the same slot. With false the counter
    // must match; with true, as further down, the slot is freed whatever the counter, though a
    // negative handle is still refused.
    spewer_Free(h + 65536, false);
    EXPECT_TRUE(Spewers[0].in_use) << "another counter byte";
    spewer_Free(-65536, true);
    EXPECT_TRUE(Spewers[0].in_use) << "a negative handle names no slot";
    spewer_Free(h + 65536, true);
    EXPECT_FALSE(Spewers[0].in_use);
}

TEST_F(SpewerTable, AtMostFiveEmissionsAFrame) {
    Spewer d = Fixed(0.001f);
    spewer_Add(&d);
    for (int f = 1; f <= 3; f++) {
        Frame();
        // A frame of 1/30 s holds 33 intervals of 0.001 s, yet 5 are emitted and the countdown
        // starts afresh. Frame does not age the effects, so their count adds up.
        EXPECT_EQ(viseffect_Count(), 5 * f);
        EXPECT_FLOAT_EQ(Spewers[0].countdown, 0.001f) << "the backlog is dropped";
    }
    spewer_ResetAll();
    d = Fixed(0.02f);
    spewer_Add(&d);
    Frame();
    // The reset removed the spewer but left its 15 effects. The countdown goes 0.02 - 0.0333 +
    // 0.02 = 0.0067 with one emission, then 0.0067 - 0.0333 takes two more intervals to rise above
    // 0: 15 + 1 + 2 = 18.
    EXPECT_EQ(viseffect_Count(), 16);
    Frame();
    EXPECT_EQ(viseffect_Count(), 18) << "a countdown carried over";
    const VisEffect &e = VisEffects[0];
    EXPECT_EQ(e.room, 1);
    EXPECT_FLOAT_EQ(e.velocity.y, 10);
}

TEST_F(SpewerTable, EndsWithItsTimeOrItsObject) {
    Spewer d = Fixed(0.5f, 2.0f);
    spewer_Add(&d);
    float start = GameClock;
    while (Spewers[0].in_use && GameClock < start + 5)
        Frame();
    // Freed in the frame that began at least 2 s after creation.
    EXPECT_GE(GameClock - FrameDuration - start, 2.0f - 1e-4f);
    EXPECT_LT(GameClock - FrameDuration - start, 2.0f + FrameDuration);

    h3writers::KofModel gun;
    gun.version = 2300; // gun points name their sub-objects
    gun.subobjects.resize(2);
    KofAddBox(gun.subobjects[0], {-1, -1, -1}, {1, 1, 1}, -1);
    gun.subobjects[1].parent = 0;
    gun.subobjects[1].props = "$fov=90, 1, 1"; // a turret
    gun.subobjects[1].rotKeys = {{0, {0, 1, 0}, 0}, {0, {0, 1, 0}, 0}};
    KofAddBox(gun.subobjects[1], {-1, -1, -1}, {1, 1, 1}, -1);
    // Gun 0 sits on the body and gun 1 on the turret, so index 2 names no gun.
    gun.guns = {{0, {0, 0, 2}, {0, 0, 1}}, {1, {0, 1, 0}, {0, 1, 0}}};
    int model = LoadModel(gun, "gun.kof");
    ASSERT_GE(model, 0);
    int robot = Place(OBJ_ROBOT, 1);
    object_SetModel(&Objects[robot], model, -1);
    EXPECT_FALSE(spewer_GunPointOnMovingPart(&Objects[robot], 0));
    EXPECT_TRUE(spewer_GunPointOnMovingPart(&Objects[robot], 1));
    EXPECT_FALSE(spewer_GunPointOnMovingPart(&Objects[robot], 2));
    d = Fixed(0.5f);
    d.on_object = 1;
    d.object_handle = Objects[robot].handle;
    d.gun_point = 0;
    int h = spewer_Add(&d);
    ASSERT_GE(h, 0);
    Frame();
    EXPECT_TRUE(Spewers[h & 0xFF].in_use);
    object_Remove(robot);
    Frame();
    EXPECT_FALSE(Spewers[h & 0xFF].in_use) << "freed the frame after its object went";
}

TEST_F(SpewerTable, RecordsRoundTripAndBadBytesAreRefused) {
    Spewer d = Fixed(0.25f, 3);
    d.random_flags = 0x12;
    int h = spewer_Add(&d);
    uint8_t bytes[SPEWER_RECORD_BYTES];
    spewer_WriteRecord(&Spewers[0], bytes);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[44], h & 0xFF);
    EXPECT_EQ(bytes[46], 1) << "the counter byte";
    Spewer back{};
    ASSERT_TRUE(spewer_ReadRecord(bytes, sizeof bytes, 0, &back));
    EXPECT_EQ(std::memcmp(&back, &Spewers[0], sizeof back), 0);
    EXPECT_FALSE(spewer_ReadRecord(bytes, sizeof bytes, 3, &back)) << "another slot's handle";
    EXPECT_FALSE(spewer_ReadRecord(bytes, sizeof bytes - 1, 0, &back));

    // Seeded damage: whatever is accepted is a record the frame can run.
    std::mt19937 rng(41);
    MutationSample sample{std::vector<uint8_t>(bytes, bytes + sizeof bytes), {4, 28, 32, 44, 56, 76}};
    int accepted = 0;
    for (int i = 0; i < 4000; i++) {
        std::vector<uint8_t> damaged = mutation_Apply(sample, mutation_Pick(rng), rng);
        Spewer s{};
        if (!spewer_ReadRecord(damaged.data(), damaged.size(), 0, &s)) continue;
        accepted++;
        EXPECT_TRUE(s.effect_id >= 0 && s.effect_id < SPEWER_EFFECT_KINDS);
        EXPECT_GE(s.interval, 0.001f);
        EXPECT_TRUE(std::isfinite(s.countdown));
        // Writing into the slot goes round spewer_Add and its clamps, so the reader's own checks
        // must make the record fit to run.
        Spewers[0] = s;
        Frame();
        spewer_ResetAll();
    }
    // Without this a reader that refused everything would pass.
    EXPECT_GT(accepted, 0);
}

class Fragments : public SpewerTable {};

TEST_F(Fragments, FadeToNothingAndVanish) {
    RecordingBackend rec;
    renderer_Reset();
    // The renderer is given the address of a local, so it is reset before the test returns.
    renderer_SetBackend(DRIVER_OPENGL, &rec);
    RendererSettings rs{0, 0, 1, 16, 640, 480, 0};
    renderer_Init(DRIVER_OPENGL, nullptr, &rs);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    Vector3 eye{150, 50, 0};
    Matrix3 m{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    xform_BeginView(&eye, &m, 1.0f);

    int slot = Place(OBJ_FRAGMENT, 1);
    Object &frag = Objects[slot];
    frag.id = static_cast<uint16_t>(hullModel);
    frag.lifetime = 2;
    frag.life_left = 1;
    frag.ctl.fragment.frag_state = 0;
    frag.ctl.fragment.frag_face = 0;
    for (int i = 0; i < 4; i++)
        frag.ctl.fragment.frag_points[i] = Vector3{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, 0};
    auto alpha = [&] {
        // Cleared first so that the alpha found belongs to this draw; -1 means none was set.
        rec.Clear();
        fragment_Draw(&frag);
        const RecordedCall *c = rec.Last("SetConstantAlpha");
        return c ? static_cast<int>(c->args[0]) : -1;
    };
    // 1 of 2 s left gives 0.5 * 255 = 127.5, cut to 127.
    EXPECT_EQ(alpha(), 127) << "half its life left";
    EXPECT_FALSE(rec.Polygons().empty());
    frag.life_left = 0;
    EXPECT_EQ(alpha(), 0);
    frag.ctl.fragment.frag_face = 999;
    rec.Clear();
    fragment_Draw(&frag);
    EXPECT_TRUE(rec.Polygons().empty()) << "a face the model does not have";
    renderer_Reset();

    // Out of life, a fragment is gone within a few frames.
    for (int i = 0; i < 64 && !(frag.flags & OF_DEAD); i++)
        fragment_Control(&frag);
    // The loop gives up after 64 calls, so the flag tells whether it ended by death.
    EXPECT_TRUE(frag.flags & OF_DEAD);
}

} // namespace
