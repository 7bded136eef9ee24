// Fire and water textures: the generator, the fields, bolts, particles, ripples and the eye.
#include "tablefixture.h"
#include <set>

#include "core/ddio/timer.h"
#include "game/gameframe.h"
#include "core/math/fixangle.h"
#include "gamedata/procedural.h"
#include "view/render.h"

namespace {

// Time moves only when a test adds to this, so what the updates compute from the clock is the same
// on every run.
int64_t NowMs = 0;
const TimerSource FakeClock = {
    [](int64_t *) { return false; },
    [] { return int64_t(0); },
    [] { return static_cast<uint32_t>(NowMs); },
    [] { return uint32_t(1); },
};

// Every test starts from the same state: seeded generator, clock at zero, frame 0 and freshly
// built tables. The pinned results depend on all of it. NowMs is cleared before the timer starts,
// because the timer takes its starting point from the fake clock.
class Procedurals : public TableFiles {
  protected:
    void SetUp() override {
        TableFiles::SetUp();
        angle_InitTables();
        rnd_Seed(1234);
        NowMs = 0;
        timer_Reset();
        timer_SetSource(&FakeClock);
        timer_Start(true);
        FrameCount = 0;
        RenderDetail.procedurals = 1;
        proc_Init();
    }
    void TearDown() override {
        // The fake clock is removed before the reset, and the base class goes last, undoing SetUp
        // in reverse, so later tests do not run on a stopped clock.
        timer_SetSource(nullptr);
        timer_Reset();
        TableFiles::TearDown();
    }

    static int Texture(uint32_t flags, const std::vector<ProcElement> &elements) {
        int t = gametexture_AllocSlot();
        GameTextures[t].flags = TF_PROCEDURAL | flags;
        gametexture_CreateProcedural(t);
        // The element array has to be allocated to the right size before the copy below writes
        // into it.
        gametexture_AllocProcElements(t, static_cast<int>(elements.size()));
        for (size_t i = 0; i < elements.size(); i++)
            GameTextures[t].procedural->elements[i] = elements[i];
        return t;
    }
    // A water texture's own picture: stripes of colour.
    static int WaterTexture(const std::vector<ProcElement> &elements) {
        // The row goes into the top five-bit channel and the column into the middle one, both
        // modulo 32. Neighbouring texels therefore differ, and any shift the water makes in the
        // picture shows in the result.
        int t = Texture(TF_WATER_PROCEDURAL, elements);
        int bm = bitmap_Create(128, 128, 0);
        for (int i = 0; i < 128 * 128; i++)
            bitmap_Pixels(bm)[i] =
                static_cast<uint16_t>(0x8000 | ((i / 128) % 32) << 10 | ((i % 128) % 32) << 5 | 9);
        GameTextures[t].image = bm;
        return t;
    }
    static ProceduralTexture &Proc(int t) { return *GameTextures[t].procedural; }
    // This is the 32-bit FNV-1a hash, fed the low byte of each pixel and then the high one, so the
    // value does not depend on the machine's byte order.
    static uint32_t Hash(const uint16_t *p, int n) {
        uint32_t h = 2166136261u;
        for (int i = 0; i < n; i++) {
            h = (h ^ (p[i] & 0xFF)) * 16777619u;
            h = (h ^ (p[i] >> 8)) * 16777619u;
        }
        return h;
    }
};

TEST_F(Procedurals, GeneratorAndTables) {
    // These are the first draws of the familiar linear congruential rand started from 1: (1 ×
    // 214013 + 2531011) >> 16 = 41. Nothing in SetUp may draw from this generator, or every pinned
    // result here would shift.
    EXPECT_EQ(proc_Rand(), 41);
    EXPECT_EQ(proc_Rand(), 18467);
    EXPECT_EQ(proc_Rand(), 6334);
    EXPECT_EQ(ProcDefaultPalette[0], 0x8000);
    EXPECT_EQ(ProcDefaultPalette[127], 0x8000 | 16 << 5 | 31);
    EXPECT_EQ(ProcDefaultPalette[255], 0xFFFF);
    // Level 32 of the water light is (nearly) the colour itself, 0 black, 63 white.
    uint16_t colour = 0x7FFF & (0x8000 | 20 << 10 | 12 << 5 | 7);
    // A lit colour is the sum of two lookups, one by the high byte and one by the low. The test
    // colour is 0x5187, so the bytes are 0x51 and 0x87, and the middle channel is split between
    // them.
    auto lit = [colour](int level) {
        return ProcWaterLightHigh[level][colour >> 8] + ProcWaterLightLow[level][colour & 0xFF];
    };
    EXPECT_EQ(lit(0), 0x8000);
    EXPECT_EQ(lit(63), 0xFFFF);
    EXPECT_EQ(lit(32) & 0x7C00, 20 << 10);
    EXPECT_EQ(ProcEyeBitmap, -1); // no "FreakyEye.kgf" here
}

TEST_F(Procedurals, FireFadesByItsHeat) {
    for (int heat : {200, 255}) {
        SCOPED_TRACE(heat);
        int t = Texture(0, {{3, 0, 0, 0, 0, 0, 0, 0, 0}});
        Proc(t).heat = static_cast<uint8_t>(heat);
        // The first update sets up the fields. Only after it can the test fill one with an even
        // 100, where every texel has equal neighbours and the loss comes from the heat alone: down
        // to 93 at heat 200 and 99 at 255.
        proc_UpdateTexture(t);
        auto *a = static_cast<uint8_t *>(Proc(t).field_a);
        std::fill(a, a + 128 * 128, 100);
        proc_UpdateTexture(t);
        // The pointer is fetched again because the two fields trade places in an update; the old
        // one may now name the previous field.
        a = static_cast<uint8_t *>(Proc(t).field_a);
        EXPECT_EQ(a[4000], heat == 200 ? 93 : 99);
        EXPECT_EQ(bitmap_Pixels(Proc(t).bitmap)[77], Proc(t).palette[heat == 200 ? 93 : 99]);
    }
}

TEST_F(Procedurals, BoltsDrawSegmentsOfEightTexels) {
    std::vector<uint8_t> field(128 * 128, 0);
    ProcElement e{};
    // From 10 to 17 is a length of 7, below one segment of 8. The later call from 10 to 26 has 16
    // and gives two segments.
    proc_DrawBolt(field.data(), 10, 10, 17, 10, 254, e);
    EXPECT_EQ(std::count(field.begin(), field.end(), 254), 0) << "shorter than 8: nothing";
    proc_DrawBolt(field.data(), 10, 10, 26, 10, 254, e);
    // The first segment ends jittered (two rows up with the generator's first draws), the second at the
    // end point, which itself is not written.
    auto at = [&field](int x, int y) { return field[y * 128 + x]; };
    EXPECT_EQ(at(10, 10), 254);
    int row8 = 0;
    for (int x = 0; x < 128; x++)
        row8 += at(x, 8) == 254;
    EXPECT_GT(row8, 0);
    EXPECT_EQ(at(25, 10), 254);
    EXPECT_EQ(at(26, 10), 0);
    // Lines wrap at the field's edges and a zero-length line writes nothing.
    std::vector<uint8_t> wrap(128 * 128, 0);
    // Column 129 wraps to 129 - 128 = 1 on the same row.
    proc_DrawLine(wrap.data(), 126, 5, 130, 5, 7);
    EXPECT_EQ(wrap[5 * 128 + 127], 7);
    EXPECT_EQ(wrap[5 * 128 + 1], 7);
    proc_DrawLine(wrap.data(), 40, 40, 40, 40, 9);
    EXPECT_EQ(wrap[40 * 128 + 40], 0);
}

TEST_F(Procedurals, AFullPoolSpawnsNothingWhileParticlesMoveOn) {
    int t = Texture(0, {{5, 0, 0, 0, 0, 64, 64, 0, 0}});
    int mover = proc_AllocParticle();
    ProcParticle &q = ProcParticles[mover];
    // Positions and speeds are 16.16 fixed point: 65536 is one texel per update, so x goes from 20
    // to 21 while life drops from 50 to 49. The two -1 values mean that it is linked to nothing
    // yet.
    q = ProcParticle{6, 65536, 0, 50, 0, 254, 20 << 16, 30 << 16, -1, -1};
    proc_LinkParticle(&Proc(t), mover);
    // This takes every remaining particle without linking any, so the element finds an empty pool
    // and has to give up quietly.
    while (proc_AllocParticle() != -1) {
    }
    EXPECT_EQ(Num_proc_particles, MAX_PROC_PARTICLES);
    proc_UpdateTexture(t);
    EXPECT_EQ(Proc(t).first_particle, mover);
    EXPECT_EQ(q.next, -1);
    EXPECT_EQ(q.x, 21 << 16);
    EXPECT_EQ(q.life, 49);

    // Freed, the pool takes the sparks again; they die with their life.
    for (int i = 0; i < MAX_PROC_PARTICLES; i++)
        if (i != mover) proc_FreeParticle(i);
    proc_UpdateTexture(t);
    EXPECT_GT(Num_proc_particles, 1);
    // Changing the type stops new sparks. Sixty updates then outlast the mover's remaining life,
    // and each particle must be unlinked and returned to the pool as it dies.
    Proc(t).elements[0].type = 3;
    for (int n = 0; n < 60; n++)
        proc_UpdateTexture(t);
    EXPECT_EQ(Num_proc_particles, 0);
    EXPECT_EQ(Proc(t).first_particle, -1);
}

TEST_F(Procedurals, WaterOnlyOn128TexelsAndTheThicknessSwing) {
    // Water runs only on 128 × 128 textures. At 64 the update returns without even allocating
    // fields, hence PROC_BUFFER_NONE.
    int small = Texture(TF_WATER_PROCEDURAL | TF_TEXTURE_64, {{1, 0, 50, 0, 5, 64, 64, 0, 0}});
    proc_UpdateTexture(small);
    EXPECT_EQ(Proc(small).buffer_kind, PROC_BUFFER_NONE);

    const std::vector<ProcElement> rain = {{1, 3, 60, 0, 6, 40, 40, 0, 0}, {2, 0, 90, 0, 10, 80, 70, 0, 0}};
    int steady = WaterTexture(rain), same = WaterTexture(rain), swinging = WaterTexture(rain);
    Proc(same).osc_time = Proc(swinging).osc_time = 2.0f;
    // Swinging between two equal values must change nothing, so this texture has to match the
    // steady one exactly. The third swings towards 1 and must differ.
    Proc(same).osc_value = Proc(same).thickness;
    Proc(swinging).osc_value = 1;
    // Twenty steps of 150 ms cover 3 seconds, longer than the swing time of 2.
    for (int n = 0; n < 20; n++, NowMs += 150, FrameCount++)
        for (int t : {steady, same, swinging})
            proc_UpdateTexture(t);
    auto field = [](int t) {
        auto *a = static_cast<int16_t *>(Proc(t).field_a);
        return std::vector<int16_t>(a, a + 128 * 128);
    };
    EXPECT_EQ(field(same), field(steady));
    EXPECT_NE(field(swinging), field(steady));
}

TEST_F(Procedurals, TheEyeIsStampedOncePerRequest) {
    ProcEyeBitmap = bitmap_Create(32, 32, 0);
    // The picture of 32 texels is centred in the field of 128, from (128 - 32) / 2 = 48. Opaque
    // texels set the height to 200; the others leave the water as it was, which the checks at
    // columns 51 and 68 tell apart.
    for (int i = 0; i < 32 * 32; i++)
        bitmap_Pixels(ProcEyeBitmap)[i] = (i % 32) < 16 ? 0x8000 : 0; // the left half opaque
    int t = WaterTexture({});
    Proc(t).eye_request = true;
    proc_UpdateTexture(t);
    EXPECT_FALSE(Proc(t).eye_request);
    // The stamped field is the one before the propagation.
    auto *before = static_cast<int16_t *>(Proc(t).field_b);
    EXPECT_EQ(before[(48 + 5) * 128 + 48 + 3], 200);
    EXPECT_EQ(before[(48 + 5) * 128 + 48 + 20], 0);
    EXPECT_EQ(before[47 * 128 + 50], 0);
    int centre = static_cast<int16_t *>(Proc(t).field_a)[60 * 128 + 55];
    proc_UpdateTexture(t);
    // The propagated field of the first update becomes field_b in the second. The texel at column
    // 55, row 60 lies in the opaque half, so a second stamp would have overwritten it.
    EXPECT_EQ(static_cast<int16_t *>(Proc(t).field_b)[60 * 128 + 55], centre);
    bitmap_Release(ProcEyeBitmap);
    // The eye bitmap is global, and -1 means there is none; a released handle left here would be
    // used by the next request.
    ProcEyeBitmap = -1;
}

// The whole of both updates, pinned: any change of a rule, a draw or its order shows here.
TEST_F(Procedurals, HundredUpdatesMatchTheirPinnedPictures) {
    // The first number is the element's type: 1 to 11 without 3, so that one texture runs many of
    // the fire rules together.
    int fire = Texture(0, {{1, 0, 2, 0, 0, 20, 100, 100, 20},
                           {2, 2, 1, 0, 200, 64, 64, 0, 0},
                           {4, 0, 100, 0, 0, 30, 120, 0, 0},
                           {5, 3, 50, 0, 0, 90, 100, 0, 0},
                           {6, 0, 128, 0, 20, 64, 40, 0, 0},
                           {7, 0, 10, 0, 0, 100, 60, 0, 0},
                           {8, 0, 0, 0, 0, 10, 10, 0, 0},
                           {9, 0, 0, 0, 0, 110, 5, 0, 0},
                           {10, 4, 0, 0, 0, 20, 90, 0, 0},
                           {11, 0, 0, 0, 0, 108, 90, 0, 0}});
    int water = WaterTexture({{1, 5, 40, 0, 4, 30, 30, 0, 0},
                              {2, 7, 80, 0, 9, 90, 40, 0, 0},
                              {3, 0, 20, 0, 15, 64, 64, 0, 0},
                              {4, 11, 30, 0, 0, 100, 100, 0, 0}});
    int lit = WaterTexture({{3, 0, 25, 0, 20, 64, 64, 0, 0}});
    // The two water textures take different lighting settings, so each hash covers its own way of
    // drawing the picture.
    Proc(water).light = 0;
    Proc(lit).light = 2;
    // The order of the three textures is part of the pinned result: proc_Rand has one shared
    // state, so updating them in another order would hand each of them different draws.
    for (int n = 0; n < 100; n++, FrameCount++, NowMs += 33)
        for (int t : {fire, water, lit})
            proc_UpdateTexture(t);
    // Not a flat picture: many values of the palette, the water's image moved about.
    for (int t : {fire, water, lit}) {
        // A hash alone would also pin an empty picture. More than 50 distinct colours shows that
        // there is something in it worth pinning.
        std::set<uint16_t> distinct(bitmap_Pixels(Proc(t).bitmap), bitmap_Pixels(Proc(t).bitmap) + 128 * 128);
        EXPECT_GT(distinct.size(), 50u);
    }
    EXPECT_EQ(Hash(bitmap_Pixels(Proc(fire).bitmap), 128 * 128), 333487216u);
    EXPECT_EQ(Hash(bitmap_Pixels(Proc(water).bitmap), 128 * 128), 2172939321u);
    EXPECT_EQ(Hash(bitmap_Pixels(Proc(lit).bitmap), 128 * 128), 1384645329u);
}

} // namespace
