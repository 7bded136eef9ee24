// Game textures at draw time: clip frames by game time, procedural updates when due, low-memory
// reduction, lookups by bitmap name and bump maps.
#include "tablefixture.h"

#include "core/args.h"
#include "core/ddio/timer.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "gamedata/procedural.h"
#include "graphics/bitmap/bumpmap.h"
#include "view/render.h"

namespace {

// Milliseconds as FakeClock reports them. A test moves time on by adding to this, so a wait of ten
// seconds costs nothing.
int64_t NowMs = 0;
// NowMs is a namespace variable, so the lambdas capture nothing and convert to plain function
// pointers. Time stands still between two calls unless a test changes NowMs.
const TimerSource FakeClock = {
    [](int64_t *) { return false; },
    [] { return int64_t(0); },
    [] { return static_cast<uint32_t>(NowMs); },
    [] { return uint32_t(1); },
};

class TextureDraw : public TableFiles {
  protected:
    // These globals outlive a test, so each one is put back here before the next test runs. NowMs
    // is set ahead of timer_Start, which starts the timer with the fake source already in place.
    void SetUp() override {
        TableFiles::SetUp();
        NowMs = 5000;
        timer_Reset();
        timer_SetSource(&FakeClock);
        timer_Start(true);
        GameClock = 0;
        FrameCount = 1;
        RenderDetail.procedurals = 1;
        mem_LowMemory = mem_SuperLowMemory = false;
        LowTextureMemory = false;
        args_Reset();
    }
    void TearDown() override {
        mem_LowMemory = mem_SuperLowMemory = false;
        args_Reset();
        timer_SetSource(nullptr);
        timer_Reset();
        TableFiles::TearDown();
    }

    // One colour fills the whole base level, so a single pixel tells whether a later step kept the
    // picture.
    static int Solid(int size, uint16_t colour, const char *name) {
        int bm = bitmap_Create(size, size, 0);
        for (int i = 0; i < size * size; i++)
            bitmap_Pixels(bm)[i] = colour;
        std::snprintf(Bitmaps[bm].name, sizeof Bitmaps[bm].name, "%s", name);
        return bm;
    }
    // A texture of a loaded clip of `frames` frames.
    static int Animated(int frames, uint32_t flags) {
        // The clip is filled by hand, with no file behind it; clearing VCF_NOT_LOADED marks its
        // frames as present. Each frame is a bitmap of its own, named anim0, anim1 and so on,
        // which the lookup by name relies on.
        int clip = vclip_AllocSlot();
        std::strcpy(GameVClips[clip].name, "anim.kaf");
        for (int f = 0; f < frames; f++)
            GameVClips[clip].frames[f] =
                static_cast<int16_t>(Solid(8, 0x8000, ("anim" + std::to_string(f)).c_str()));
        GameVClips[clip].num_frames = static_cast<int16_t>(frames);
        GameVClips[clip].flags &= ~VCF_NOT_LOADED;
        int t = gametexture_AllocSlot();
        GameTextures[t].flags = TF_ANIMATED | flags;
        GameTextures[t].image = clip;
        return t;
    }
    static int FrameOf(int texture, int offset = 0) {
        // Turns the bitmap handle back into a frame number by searching the texture's clip; -1
        // means the handle is none of its frames.
        int bm = gametexture_CurrentBitmap(texture, offset, false);
        const VClip &c = GameVClips[GameTextures[texture].image];
        for (int f = 0; f < c.num_frames; f++)
            if (c.frames[f] == bm) return f;
        return -1;
    }
};

TEST_F(TextureDraw, ClipFramesFollowTheGameTime) {
    int pingPong = Animated(4, TF_PING_PONG), loop = Animated(4, 0);
    std::string pp, lp;
    for (int step = 0; step < 8; step++) {
        // Quarter-second steps match one frame of four in a one-second cycle, and the extra 0.01
        // keeps the clock off the exact frame boundaries. Over two seconds the loop runs twice,
        // while ping-pong runs up and back, showing each end frame twice in a row.
        GameClock = 0.25f * step + 0.01f;
        pp += std::to_string(FrameOf(pingPong));
        lp += std::to_string(FrameOf(loop));
    }
    EXPECT_EQ(pp, "01233210");
    EXPECT_EQ(lp, "01230123");
    GameClock = 0;
    // The offset is added to the frame number and wraps both ways: at time 0, -1 gives frame 3 of
    // 4.
    EXPECT_EQ(FrameOf(loop, 1), 1);
    EXPECT_EQ(FrameOf(loop, -1), 3);
    // A cycle time of 0 must not end in a division by zero; the offset alone still picks the
    // frame.
    GameTextures[loop].anim_time = 0;
    EXPECT_EQ(FrameOf(loop, 2), 2);

    int plain = gametexture_AllocSlot();
    GameTextures[plain].image = Solid(8, 0x8000, "plain");
    EXPECT_EQ(gametexture_CurrentBitmap(plain, 0, false), GameTextures[plain].image);
    gametexture_FreeSlot(plain);
    // A freed slot yields bitmap 0 instead of the image it held.
    EXPECT_EQ(gametexture_CurrentBitmap(plain, 0, false), 0);
}

TEST_F(TextureDraw, ProceduralsUpdateOncePerFrameAndWaitWithTheDetailOff) {
    int t = gametexture_AllocSlot();
    GameTextures[t].flags = TF_PROCEDURAL;
    int bm = gametexture_CurrentBitmap(t, 0, false);
    ASSERT_NE(GameTextures[t].procedural, nullptr);
    ProceduralTexture *p = GameTextures[t].procedural;
    EXPECT_EQ(bm, p->bitmap);
    EXPECT_EQ(p->last_update_frame, 1);
    EXPECT_NE(Bitmaps[bm].flags & BITMAP_DIRTY, 0);
    // Cleared by hand, so that a second update in frame 1 would show by setting the flag again.
    Bitmaps[bm].flags &= ~BITMAP_DIRTY;
    gametexture_CurrentBitmap(t, 0, false);
    EXPECT_EQ(Bitmaps[bm].flags & BITMAP_DIRTY, 0) << "a second call in the same frame";

    // The evaluation time spaces the updates in wall-clock time.
    p->eval_time = 0.5f;
    // The new frame number alone would allow an update, so only the time can hold it back: 0.1 s
    // after the last one is less than 0.5 s, while 0.6 s is enough.
    FrameCount = 2;
    NowMs += 100;
    gametexture_CurrentBitmap(t, 0, false);
    EXPECT_EQ(p->last_update_frame, 1);
    NowMs += 500;
    gametexture_CurrentBitmap(t, 0, false);
    EXPECT_EQ(p->last_update_frame, 2);

    // With the detail setting off the next waits ten seconds, unless forced.
    p->eval_time = 0;
    RenderDetail.procedurals = 0;
    FrameCount = 3;
    // Two seconds after the update at 5600 ms is too soon. The forced call then updates at 7600
    // ms, and the ten seconds count from there: 9 s is still too early, 10.1 s is not.
    NowMs += 2000;
    gametexture_CurrentBitmap(t, 0, false);
    EXPECT_EQ(p->last_update_frame, 2);
    gametexture_CurrentBitmap(t, 0, true);
    EXPECT_EQ(p->last_update_frame, 3);
    FrameCount = 4;
    NowMs += 9000;
    gametexture_CurrentBitmap(t, 0, false);
    EXPECT_EQ(p->last_update_frame, 3);
    NowMs += 1100;
    gametexture_CurrentBitmap(t, 0, false);
    EXPECT_EQ(p->last_update_frame, 4);
}

TEST_F(TextureDraw, LowMemoryHalvesTexturesAndDedicatedServersGoTo32) {
    struct Case {
        bool low, dedicated, lowTextures;
        uint32_t flags;
        int size;
    };
    // The bitmap is 128 texels wide in each case, so the results for TF_TEXTURE_64, TF_TEXTURE_32
    // and TF_TEXTURE_256 come from the flag and not from the real width: the first goes to 32, the
    // other two stay as they are.
    const Case cases[] = {
        {false, false, false, 0, 128},
        {true, false, false, 0, 64},
        {false, false, true, 0, 64},
        {true, true, false, 0, 32},
        {true, false, false, TF_TEXTURE_64, 32},
        {true, false, false, TF_TEXTURE_32, 128},
        {true, false, false, TF_TEXTURE_256, 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << c.dedicated << c.lowTextures << " " << c.flags);
        gametexture_Init(); // the 32-texel decision is made once per run
        // Drops the "-dedicated" of an earlier case, which would otherwise count for the cases
        // after it.
        args_Reset();
        if (c.dedicated) args_Gather("-dedicated");
        mem_LowMemory = c.low;
        LowTextureMemory = c.lowTextures;
        int t = gametexture_AllocSlot();
        GameTextures[t].flags = c.flags;
        GameTextures[t].image = Solid(128, 0x801F, "wall.kgf");
        gametexture_PageIn(t);
        // The handle is read from the texture again, not kept from Solid, so the checks hold
        // whether the reduction swaps the bitmap or shrinks it in place.
        EXPECT_EQ(bitmap_Width(GameTextures[t].image), c.size);
        EXPECT_STREQ(Bitmaps[GameTextures[t].image].name, "wall.kgf");
        EXPECT_EQ(bitmap_GetPixel(GameTextures[t].image, 0, 0), 0x801F);
        gametexture_ReduceBitmap(t, 0);
        EXPECT_EQ(bitmap_Width(GameTextures[t].image), c.size) << "reduce 0 leaves it";
        bitmap_Release(GameTextures[t].image);
        LowTextureMemory = false;
    }
}

TEST_F(TextureDraw, LookupByBitmapNameSearchesClipFramesToo) {
    int plain = gametexture_AllocSlot();
    GameTextures[plain].image = Solid(8, 0x8000, "rock.kgf");
    int anim = Animated(3, 0);
    // Case does not matter in the comparison. For a clip frame the result is the texture that
    // plays the clip, not the clip's own index.
    EXPECT_EQ(gametexture_LookupByBitmapName("ROCK.kgf"), plain);
    EXPECT_EQ(gametexture_LookupByBitmapName("anim2"), anim);
    EXPECT_EQ(gametexture_LookupByBitmapName("nothing"), -1);
}

TEST_F(TextureDraw, BumpMapsHoldTheSlopesOfTheBrightness) {
    int t = gametexture_AllocSlot();
    // The smallest picture that has an inner texel, a last column, a last row and a corner.
    int bm = bitmap_Create(2, 2, 0);
    uint16_t *px = bitmap_Pixels(bm);
    // White, black / pure red, pure green.
    px[0] = 0xFFFF;
    px[1] = 0x8000;
    px[2] = 0xFC00;
    px[3] = 0x83E0;
    GameTextures[t].image = bm;
    gametexture_BuildBumpmap(t);
    ASSERT_NE(GameTextures[t].bumpmap, -1);
    const uint16_t *b = bumpmap_Pixels(static_cast<BumpmapHandle>(GameTextures[t].bumpmap));
    // Heights as signed bytes: white 248 → -8, black 0, red trunc(0.29 · 248) = 71, green trunc(0.6 · 248) =
    // 148 → -108.
    auto texel = [](int du, int dv) {
        // The slope to the right goes in the low byte and the slope downwards in the high byte.
        // Casting to uint8_t first keeps a negative slope's sign bits out of the other half: -8
        // and -79 give 0xB1F8.
        return static_cast<uint16_t>(static_cast<uint8_t>(du) | static_cast<uint8_t>(dv) << 8);
    };
    // Each slope is the texel's own height minus that of its right or lower neighbour. Texels in
    // the last column or row have no such neighbour and get 0 there.
    EXPECT_EQ(b[0], texel(-8 - 0, -8 - 71));
    EXPECT_EQ(b[1], texel(0, 0 - -108));
    // 71 + 108 = 179 does not fit a signed byte and is stored as 0xB3; the slope wraps and is not
    // clamped.
    EXPECT_EQ(b[2], texel(71 - -108, 0));
    EXPECT_EQ(b[3], texel(0, 0));
    gametexture_FreeBumpmap(t);
    EXPECT_EQ(GameTextures[t].bumpmap, -1);
}

} // namespace
