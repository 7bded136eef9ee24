/*
 * Checks the 16-bit software rasterizer by drawing small scenes through the front end and reading
 * the frame buffer back. Modes set on the front end carry over from one draw to the next, so a
 * test sets what it needs first and clears the buffer between pictures it counts. Coverage and
 * texel rules are worked out on countable pictures, whole pictures are then pinned by hash, and
 * the span loops are compared with plain loops written here. The last test feeds random and
 * extreme input and watches the guards around the buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "graphics/rasterizer/swprim.h"
#include "graphics/rasterizer/swscan.h"
#include "swrastfixture.h"

namespace {

TEST(SwrastTables, ReciprocalsConversionAndLight) {
    swrast_Init();
    // Entry n holds 65536 / n cut to an integer, so 3 gives 21845 and 639 gives 102. Entry 0
    // repeats entry 1, which keeps an index of n - 1 finite for a span of one pixel.
    EXPECT_EQ(SwRecip16[0], 65536);
    EXPECT_EQ(SwRecip16[1], 65536);
    EXPECT_EQ(SwRecip16[3], 21845);
    EXPECT_EQ(SwRecip16[639], 102);
    EXPECT_EQ(SwRecipFloat[0], 1.0f);
    // Each four-bit channel moves up one place into five bits, 15 becoming 30, and bit 15 is set
    // whatever the alpha: a texel of 0 turns into opaque black.
    EXPECT_EQ(Sw4444To1555[0xFFFF], 0xFBDE);
    EXPECT_EQ(Sw4444To1555[0x0000], 0x8000);
    // A pixel is lit as the sum of two lookups, one per byte, because green straddles the byte
    // boundary and gets a share from each table.
    auto lit = [](int level, int p) {
        return (SwLightLow[level][p & 0xFF] + SwLightHigh[level][p >> 8]) & 0xFFFF;
    };
    // Full light loses bit 5 and nothing else, and level 0 gives 0 with bit 15 gone too. ASSERT
    // stops at the first bad pixel instead of reporting up to 65536 of them.
    for (int p = 0; p < 65536; p++) {
        ASSERT_EQ(lit(31, p), p & 0xFFDF) << p;
        ASSERT_EQ(lit(0, p), 0) << p;
    }
    EXPECT_EQ(SwLightLow[1][0xFF], 0x01);
    EXPECT_EQ(SwLightHigh[1][0xFF], 0x0820);
    EXPECT_EQ(lit(1, 0xFFFF), 0x0821);
    EXPECT_EQ(lit(15, 0xFFFF), 0x7BAF);
    for (int level = 0; level < SW_LIGHT_LEVELS; level++)
        for (int h = 0; h < 256; h++)
            ASSERT_LT(SwLightHigh[level][h], 0x10000);
}

TEST_F(SwrastTest, SolidColourViewportAndState) {
    // Every channel drops its low three bits and bit 15 stays clear: 0x08 becomes 1, so 0x080808
    // is 1 << 10 | 1 << 5 | 1 = 0x0421.
    renderer_SetSolidColor(0x00FFFFFF);
    EXPECT_EQ(SwState.flatColor, 0x7FFF);
    renderer_SetSolidColor(0x00080808);
    EXPECT_EQ(SwState.flatColor, 0x0421);

    renderer_BeginFrame(10, 20, 330, 220, 3);
    int w = 0, h = 0;
    renderer_GetViewportSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    RendererState s{};
    // Marker values: the software driver fills in the screen size and must leave these three
    // fields as the caller set them.
    s.texture_mode = 77;
    s.fog_end = 3.5f;
    s.clip_left = 9;
    renderer_GetState(&s);
    EXPECT_EQ(s.screen_width, 640);
    EXPECT_EQ(s.screen_height, 480);
    EXPECT_EQ(s.texture_mode, 77);
    EXPECT_EQ(s.fog_end, 3.5f);
    EXPECT_EQ(s.clip_left, 9);
    EXPECT_EQ(renderer_AspectRatio(), 1.0f);

    FrameBufferLock lock{0, nullptr, 0};
    renderer_LockFrameBuffer(&lock);
    EXPECT_EQ(lock.request, 1);
    EXPECT_EQ(lock.pixels, Buffer());
    // Pitch counts pixels while the lock reports bytes, hence the factor of two.
    EXPECT_EQ(lock.pitch, Pitch * 2);
    renderer_UnlockFrameBuffer(&lock);
    EXPECT_EQ(lock.pixels, nullptr);
}

// The polygon entry

TEST_F(SwrastTest, FourFourFourFourIsDrawnWhateverTheShadeMode) {
    BitmapHandle t = Texture(8, 8, [](int, int) { return 0xFFFF; });
    // Only the format changes; the stored 0xFFFF is now read as 4-4-4-4 and comes out as 0xFBDE. A
    // 1-5-5-5 texture in this shade mode would be tinted by the flat colour instead.
    Bitmaps[t].format = PIXFMT_4444;
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    Draw(t, {{2, 2, 0, 0}, {10, 2, 1, 0}, {10, 10, 1, 1}, {2, 10, 0, 1}});
    EXPECT_EQ(Px(2, 2), 0xFBDE);
    EXPECT_EQ(Px(10, 9), 0xFBDE);
    // Columns 2 to 10 are both included, rows 2 to 9 leave out the bottom one: 9 by 8 pixels.
    EXPECT_EQ(CountNot(0), 9 * 8);
}

TEST_F(SwrastTest, ShadeModesAboveOneDrawNothing) {
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetSolidColor(0xFFFFFF);
    for (int mode : {SHADE_VERTEX_ALT, SHADE_SOLID_COLOR}) {
        renderer_SetShadeMode(mode);
        Draw(0, {{2, 2}, {10, 2}, {10, 10}, {2, 10}});
        EXPECT_EQ(CountNot(0), 0) << mode;
    }
    // The control: the same square in a mode that does draw, which shows that the empty pictures
    // above came from the shade mode and not from the points.
    renderer_SetShadeMode(SHADE_VERTEX);
    Draw(0, {{2, 2}, {10, 2}, {10, 10}, {2, 10}});
    EXPECT_EQ(CountNot(0), 9 * 8);
}

// Text: a textured polygon in the flat colour's shade mode is the glyph page tinted by that colour, texel by
// texel, as the hardware back ends draw it; a one-bit font's white texels take the colour itself and its
// clear texels leave the screen as it was.
TEST_F(SwrastTest, TexturesInTheFlatColourAreTintedTexelByTexel) {
    const uint16_t grey = 0x8000 | 16 << 10 | 16 << 5 | 16;
    BitmapHandle t = Texture(8, 8, [grey](int x, int y) -> uint16_t {
        return y >= 6 ? 0 : x < 4 ? 0xFFFF : grey;
    });
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    // The colour is red 31, green 16, blue 0 in five bits. A white texel takes it whole, 0x7E00; a
    // grey one of 16 gives red 16 * 31 / 31 = 16 and green 16 * 16 / 31 = 8.
    renderer_SetSolidColor(0x00F88000);
    Draw(t, {{0, 0, 0, 0}, {8, 0, 1, 0}, {8, 8, 1, 1}, {0, 8, 0, 1}});
    EXPECT_EQ(Px(1, 1), 0x7E00) << std::hex << Px(1, 1);
    EXPECT_EQ(Px(6, 1), 16 << 10 | 8 << 5) << std::hex << Px(6, 1);
    EXPECT_EQ(Px(1, 7), 0) << "a clear texel draws nothing";
}

TEST_F(SwrastTest, FirstSoftwareDriverFillsFlatPolygonsOnly) {
    Start(DRIVER_SOFTWARE0);
    BitmapHandle t = Texture(16, 16, [](int, int) { return 0xFFFF; });
    renderer_SetSolidColor(0x00F80000);
    // None of the four textured modes draws a 1-5-5-5 texture under this driver. A 4-4-4-4 one is
    // drawn, which the mip level test below relies on.
    for (int mode : {1, 2, 3, 4}) {
        renderer_SetTextureMode(mode);
        Draw(t, {{2, 2, 0, 0}, {10, 2, 1, 0}, {10, 10, 1, 1}, {2, 10, 0, 1}});
    }
    EXPECT_EQ(CountNot(0), 0);
    renderer_FillRectangle(0xFFFFFF, 0, 0, 10, 10);
    renderer_PutPixel(0xFFFFFF, 3, 3);
    renderer_DrawLine2D(0, 0, 20, 20);
    renderer_FillCircle(0xFFFFFF, 20, 20, 5);
    renderer_DrawCircle(20, 20, 5);
    EXPECT_EQ(CountNot(0), 0);
    EXPECT_EQ(renderer_ReadPixel(0, 0), 0);

    renderer_SetTextureMode(TEXMODE_NONE);
    Draw(t, {{2, 2}, {10, 2}, {10, 10}, {2, 10}});
    // Still the red set at the top: the white passed to the rectangle, pixel and circle calls in
    // between has not replaced the flat colour.
    EXPECT_EQ(Px(5, 5), 0x7C00);
    EXPECT_EQ(CountNot(0), 9 * 8);
}

// Pass one writes the 128-wide texture's transparent texel; pass two, with the lightmap coordinates and
// the second texture, skips its own transparent texels.
TEST_F(SwrastTest, SecondPassDrawsTheSecondTextureOverTheFirst) {
    BitmapHandle first =
        Texture(128, 128, [](int x, int y) { return x == 8 ? Coded(x, y) & 0x7FFF : Coded(x, y); });
    BitmapHandle second = Texture(64, 64, [](int x, int) { return x >= 32 ? 0xFC1F : 0x0000; });
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetOverlayMode(OVERLAY_SECOND_PASS);
    renderer_SetSecondTexture(second);
    // The first texture advances 256 texels over 32 steps, 8 a pixel, so pixel 1 shows column 8
    // and pixel 15 column 120. The second advances 2 a pixel and reaches its opaque half, column
    // 32, at pixel 16. V is 0 at every point, so all rows look alike.
    Draw(first,
         {{0, 0, 0, 0, 1, 0, 0}, {32, 0, 2, 0, 1, 1, 0}, {32, 4, 2, 0, 1, 1, 0}, {0, 4, 0, 0, 1, 0, 0}});
    EXPECT_EQ(Px(0, 0), Coded(0, 0));
    EXPECT_EQ(Px(1, 0), Coded(8, 0) & 0x7FFF);
    EXPECT_EQ(Px(15, 2), Coded(120, 0));
    for (int x = 16; x < 32; x++)
        EXPECT_EQ(Px(x, 1), 0xFC1F & 0xFFDF) << x;
    // The right end is part of the span. Both textures have wrapped to column 0 here, and as the
    // second is transparent there, the first one's texel stays.
    EXPECT_EQ(Px(32, 0), Coded(0, 0));
    EXPECT_TRUE(SwState.secondPass);
}

TEST_F(SwrastTest, MipLevelByNearestDepthUnderTheFirstDriver) {
    Start(DRIVER_SOFTWARE0);
    BitmapHandle t = Texture(
        64, 64, [](int, int) { return 0; }, true);
    // This driver draws textured polygons only in this format, so without it no level would show
    // on screen.
    Bitmaps[t].format = PIXFMT_4444;
    for (int level = 0; level < bitmap_MipCount(t); level++) {
        int w = bitmap_Width(t, level);
        // Each level is filled with its own number plus one, so the pixel tells which level was
        // read: level 4 stores 0xF005, which converts to 0x800A.
        std::fill_n(bitmap_Pixels(t, level), w * w, static_cast<uint16_t>(0xF000 | (level + 1)));
    }
    renderer_SetTextureMode(TEXMODE_AFFINE);
    const struct {
        float z;
        int level;
    } cases[] = {{64.0f, 0}, {64.5f, 1}, {128.0f, 1}, {180.0f, 2}, {180.5f, 4}, {9.0e7f, 4}, {2.0e9f, 4}};
    for (const auto &c : cases) {
        // The other corners are all deeper than c.z, one of them at 1e10, so an average or a
        // farthest depth would pick another level than the nearest one does.
        Draw(t, {{2, 2, 0, 0, c.z}, {10, 2, 1, 0, c.z * 2}, {10, 10, 1, 1, 1e10f}, {2, 10, 0, 1, c.z + 1}});
        EXPECT_EQ(SwState.mipLevel, c.level) << c.z;
        EXPECT_EQ(Px(5, 5), 0x8000 | (c.level + 1) << 1) << c.z;
    }
    // Mip-mapping off, or the second driver: always the full-size texture.
    renderer_SetMipmapping(false);
    // Depth 500 lies well past the 180.5 that chose level 4, and the last case left mipLevel at 4,
    // so a 0 here shows that the draw set it anew.
    Draw(t, {{2, 2, 0, 0, 500}, {10, 2, 1, 0, 500}, {10, 10, 1, 1, 500}});
    EXPECT_EQ(SwState.mipLevel, 0);
}

// Scan conversion

TEST_F(SwrastTest, EdgeRulesOfTheWalk) {
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetSolidColor(0xFFFFFF);
    // Counter-clockwise: at most the top row's one pixel.
    Draw(0, {{10, 10}, {10, 30}, {40, 20}});
    EXPECT_LE(CountNot(0), 1);
    // The single pixel allowed above can only be in row 10, where both edges start from the same
    // point.
    for (int y = 11; y < H; y++)
        for (int x = 0; x < W; x++)
            ASSERT_EQ(Px(x, y), 0);
    Clear(0);
    // A horizontal sliver.
    Draw(0, {{5, 10}, {30, 10}, {20, 10}});
    EXPECT_EQ(CountNot(0), 0);
    // A flat top: both ends of every span and the top row included, the bottom row not.
    Draw(0, {{10, 10}, {20, 10}, {20, 20}, {10, 20}});
    // Columns 10 to 20 make 11, rows 10 to 19 make 10.
    EXPECT_EQ(CountNot(0), 11 * 10);
    EXPECT_EQ(Px(10, 10), 0x7FFF);
    EXPECT_EQ(Px(20, 19), 0x7FFF);
    EXPECT_EQ(Px(21, 15), 0);
    EXPECT_EQ(Px(15, 20), 0);
    Clear(0);
    // The same square with its points starting elsewhere in the ring.
    Draw(0, {{20, 20}, {10, 20}, {10, 10}, {20, 10}});
    EXPECT_EQ(CountNot(0), 11 * 10);
    Clear(0);
    // Spans starting left of the buffer are dropped whole; spans past the right border are cut.
    Draw(0, {{-4, 0}, {8, 0}, {8, 4}, {-4, 4}});
    // Columns 0 to 8 of this square would be visible, yet nothing is drawn: a negative start drops
    // the span, it is not moved to the border.
    EXPECT_EQ(CountNot(0), 0);
    Draw(0, {{60, 0}, {100, 0}, {100, 4}, {60, 4}});
    EXPECT_EQ(CountNot(0), 4 * 4);
    EXPECT_TRUE(GuardsUntouched());
}

TEST_F(SwrastTest, OnePixelSpanTakesTheLeftEdgesTexel) {
    BitmapHandle t = Texture(128, 128, Coded);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    // Both edges fall in column 5, so there is no width to interpolate over. The left U gives 0.3
    // * 128 = 38.4, column 38; the right one would have given column 115.
    Draw(t, {{5, 0, 0.3f, 0}, {5.5f, 0, 0.9f, 0}, {5.5f, 4, 0.9f, 0}, {5, 4, 0.3f, 0}});
    for (int y = 0; y < 4; y++)
        EXPECT_EQ(Px(5, y), Coded(38, 0)) << y;
    EXPECT_EQ(CountNot(0), 4);
}

TEST_F(SwrastTest, AffineTexturesRepeat) {
    // 128 wide: the packed path, transparent texels written with bit 15 clear.
    BitmapHandle t128 =
        Texture(128, 128, [](int x, int y) { return x == 8 ? Coded(x, y) & 0x7FFF : Coded(x, y); });
    renderer_SetTextureMode(TEXMODE_AFFINE);
    // Eight texels a pixel, so the texture starts again at pixel 16, and the transparent column 8
    // turns up at pixels 1 and 17.
    Draw(t128, {{0, 0, 0, 0}, {32, 0, 2, 0}, {32, 4, 2, 0}, {0, 4, 0, 0}});
    for (int x = 0; x <= 32; x++) {
        uint16_t texel = Coded((8 * x) & 127, 0);
        EXPECT_EQ(Px(x, 0), (8 * x) % 128 == 8 ? texel & 0x7FFF : texel) << x;
    }
    // 64 wide through the general path: transparent texels leave the buffer as it was.
    Clear(0x0421);
    BitmapHandle t64 = Texture(64, 64, [](int x, int y) { return x >= 32 ? Coded(x, y) : 0x7FFF; });
    renderer_SetBlendMode(BLEND_TEX);
    // Four texels a pixel: pixels 0 to 7 read the transparent half, 8 to 15 the opaque one, and
    // the pattern repeats from 16.
    Draw(t64, {{0, 0, 0, 0}, {32, 0, 2, 0}, {32, 4, 2, 0}, {0, 4, 0, 0}});
    for (int x = 0; x <= 32; x++) {
        int column = (4 * x) & 63;
        EXPECT_EQ(Px(x, 3), column >= 32 ? Coded(column, 0) : 0x0421) << x;
    }
}

// Exact every 16th pixel, linear between, the last partial group to the second-to-last pixel's value.
TEST_F(SwrastTest, PerspectiveSubdivisionOf128Spans) {
    BitmapHandle t = Texture(128, 128, Coded);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    // The true column at pixel i of n: U over depth and one over depth are both linear along the
    // span, and their quotient is U. With n = 33 and i = 16 that is 14.4 / 0.625 = 23.04, column
    // 23.
    auto exact = [](int n, int i) {
        float dw = (0.25f - 1.0f) * SwRecipFloat[n - 1], da = 0.9f * 128 * 0.25f * SwRecipFloat[n - 1];
        return static_cast<int>(std::floor((i * da) / (1.0f + i * dw)));
    };
    Draw(t, {{0, 0, 0, 0, 1}, {32, 0, 0.9f, 0, 4}, {32, 1, 0.9f, 0, 4}, {0, 1, 0, 0, 1}});
    for (int i : {0, 16, 32})
        EXPECT_EQ(CodedColumn(Px(i, 0)), exact(33, i)) << i;
    EXPECT_EQ(CodedColumn(Px(32, 0)), 115);
    Clear(0);
    Draw(t, {{0, 0, 0, 0, 1}, {17, 0, 0.9f, 0, 4}, {17, 1, 0.9f, 0, 4}, {0, 1, 0, 0, 1}});
    EXPECT_EQ(CodedColumn(Px(0, 0)), 0);
    EXPECT_EQ(CodedColumn(Px(16, 0)), exact(18, 16));
    // 18 pixels are one group of 16 and two left over. The leftover group aims at the value of
    // pixel 16, where it also starts, so its step is zero and both pixels show the same texel.
    EXPECT_EQ(Px(17, 0), Px(16, 0));
    EXPECT_NE(Px(15, 0), Px(16, 0));
}

TEST_F(SwrastTest, DepthZeroIsTheNearestDepth) {
    BitmapHandle t = Texture(64, 64, Coded);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetBlendMode(BLEND_TEX);
    // One over a depth of 0 would be infinite. It is drawn as if the depth were 1.5e-05, so the
    // second picture must match this one pixel for pixel.
    Draw(t, {{0, 0, 0, 0, 0}, {40, 0, 1, 0, 2}, {40, 40, 1, 1, 2}, {0, 40, 0, 1, 3}});
    uint64_t zero = Hash();
    // Guards against two empty pictures passing as equal; the square covers 41 by 40 pixels.
    EXPECT_GT(CountNot(0), 1000);
    Clear(0);
    Draw(t, {{0, 0, 0, 0, 1.5e-05f}, {40, 0, 1, 0, 2}, {40, 40, 1, 1, 2}, {0, 40, 0, 1, 3}});
    EXPECT_EQ(Hash(), zero);
}

TEST_F(SwrastTest, SilhouetteCoversOpaqueTexelsOnly) {
    BitmapHandle t = Texture(64, 64, [](int x, int y) { return x >= 32 ? Coded(x, y) : 0x7FFF; });
    renderer_SetTextureMode(TEXMODE_AFFINE_ALT);
    Draw(t, {{0, 0, 0, 0}, {32, 0, 0.99f, 0}, {32, 4, 0.99f, 0}, {0, 4, 0, 0}});
    // The step is 0.99 * 64 / 32 = 1.98 texels, so pixel 16 still reads column 31 and pixel 17
    // reads column 33, the first opaque one. Opaque texels are written as one fixed value, not as
    // their own colour.
    for (int x = 0; x <= 32; x++)
        EXPECT_EQ(Px(x, 2), x >= 17 ? 0x7C01 : 0) << x;
    Clear(0);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE_ALT);
    Draw(t, {{0, 0, 0, 0}, {32, 0, 0.99f, 0}, {32, 4, 0.99f, 0}, {0, 4, 0, 0}});
    EXPECT_EQ(Px(0, 0), 0);
    EXPECT_EQ(Px(31, 0), 0x7C01);
}

// Each member once: its texture mode, blend and texture (128 square with transparent checks, 64 square
// likewise, or 4-4-4-4), and the hash its picture is pinned to.
struct MemberCase {
    const char *member;
    int mode;
    uint8_t blend;
    BitmapHandle texture;
    uint64_t hash;
};
class SwrastMembers : public SwrastTest {
  protected:
    // The hashes are taken in the order of the list below, so a new or moved entry needs its hash
    // moved with it. The textures are created in the bitmap table, so this must be called from
    // within a running test.
    static std::vector<MemberCase> MemberCases(const uint64_t (&hashes)[8]) {
        BitmapHandle t128 = Texture(
            128, 128, [](int x, int y) { return ((x ^ y) & 8) ? Coded(x, y) : Coded(x, y) & 0x7FFF; });
        BitmapHandle t64 =
            Texture(64, 64, [](int x, int y) { return ((x ^ y) & 4) ? Coded(x, y) : Coded(x, y) & 0x7FFF; });
        BitmapHandle t4444 =
            Texture(32, 32, [](int x, int y) { return static_cast<uint16_t>(x * 0x0111 + y * 0x1000); });
        Bitmaps[t4444].format = PIXFMT_4444;
        return {
            {"FillFlat", TEXMODE_NONE, BLEND_OPAQUE, 0, hashes[0]},
            {"AffineTex128", TEXMODE_AFFINE, BLEND_OPAQUE, t128, hashes[1]},
            {"AffineTexAny", TEXMODE_AFFINE, BLEND_TEX, t64, hashes[2]},
            {"PerspTex128", TEXMODE_PERSPECTIVE, BLEND_OPAQUE, t128, hashes[3]},
            {"PerspTexAny", TEXMODE_PERSPECTIVE, BLEND_TEX, t64, hashes[4]},
            {"TexMode3", TEXMODE_AFFINE_ALT, BLEND_OPAQUE, t64, hashes[5]},
            {"TexMode4", TEXMODE_PERSPECTIVE_ALT, BLEND_OPAQUE, t128, hashes[6]},
            {"DrawTextured4444", TEXMODE_AFFINE, BLEND_OPAQUE, t4444, hashes[7]},
        };
    }
};

// One picture per member, checked above case by case, pinned whole here.
TEST_F(SwrastMembers, PicturesArePinned) {
    const std::vector<MemberCase> cases = MemberCases(
        {0xb4b680d438e2891dull, 0x5beefdf5779225abull, 0x59d7466fc84431beull, 0x8e48b26c1eb3bc7eull,
         0x555d698518b8b72aull, 0xc8dbe978598e4495ull, 0x5729d7d03399f46dull, 0xcafacc9f135742dcull});
    for (const auto &c : cases) {
        // The same non-zero background for every case, so the hash also changes when a transparent
        // texel is written instead of skipped.
        Clear(0x0421);
        renderer_SetTextureMode(c.mode);
        renderer_SetBlendMode(c.blend);
        // Set for the untextured case; the hashes of the others were taken with it in force too.
        renderer_SetSolidColor(0x00C08040);
        // A tilted quad going away from the eye, and a triangle over it.
        Draw(c.texture, {{3.5f, 6.2f, 0, 0, 1},
                         {58.7f, 1.3f, 1.5f, 0, 3},
                         {61.2f, 50.9f, 1.5f, 1.25f, 4},
                         {8.1f, 62.4f, 0, 1.25f, 1.5f}});
        // All three depths are equal, so this triangle has no perspective to correct, unlike the
        // quad beneath it.
        Draw(c.texture, {{30, 20, 0.2f, 0.1f, 2}, {45, 44, 0.9f, 0.8f, 2}, {12, 40, 0.1f, 0.9f, 2}});
        uint64_t h = Hash();
        EXPECT_EQ(h, c.hash) << c.member;
        EXPECT_TRUE(GuardsUntouched()) << c.member;
    }
}

// Spans of every length up to the full width of a 640-pixel buffer, so runs of 16 fill and part-fill
// every stage of the span loops; pinned whole like the small pictures.
TEST_F(SwrastMembers, WideSpanPicturesArePinned) {
    constexpr int Wide = 640, Tall = 170;
    // A guard row above and below.
    std::vector<uint16_t> screen(static_cast<size_t>(Wide) * (Tall + 2));
    // The rasterizer is told of Tall rows starting at the second one. The first and last rows of
    // the vector lie outside what it may write.
    uint16_t *pixels = screen.data() + Wide;
    renderer_SetSoftwareFrameBuffer(1.0f, Wide, Tall, Wide * 2, pixels);
    renderer_BeginFrame(0, 0, Wide, Tall, 0);
    const std::vector<MemberCase> cases = MemberCases(
        {0x1ccc4ca1c7ba01c4ull, 0xc7e60e8e2a0496dfull, 0x344f9c9572ff0613ull, 0x600e561f5aaa3d90ull,
         0x1a3cbd9048b10174ull, 0x0079a0d311d5f445ull, 0xc9be2e538471a025ull, 0xb256bf31a0a1d1c4ull});
    for (const auto &c : cases) {
        std::fill(screen.begin(), screen.end(), 0x0421);
        renderer_SetTextureMode(c.mode);
        renderer_SetBlendMode(c.blend);
        renderer_SetSolidColor(0x00C08040);
        // A triangle whose rows run from 1 pixel to the whole width, leaning away from the eye, and a quad
        // below it seen nearly edge on.
        Draw(c.texture, {{320, 0, 1.5f, 0, 1}, {639.9f, 150, 3.1f, 2.7f, 6}, {0, 150, -0.3f, 2.2f, 2}});
        Draw(c.texture, {{0, 151, 0, 0, 0.5f},
                         {639.9f, 151, 9.5f, 0.2f, 40},
                         {639.9f, 170, 9.5f, 1.3f, 40},
                         {0, 170, 0, 1, 0.5f}});
        // FNV constants, but each step mixes in a whole 16-bit pixel, and the guard rows are
        // hashed too, so these values depend on the size of the vector as well.
        uint64_t h = 0xcbf29ce484222325ull;
        for (uint16_t p : screen)
            h = (h ^ p) * 0x100000001b3ull;
        EXPECT_EQ(h, c.hash) << c.member;
        EXPECT_TRUE(
            std::all_of(screen.begin(), screen.begin() + Wide, [](uint16_t p) { return p == 0x0421; }));
        EXPECT_TRUE(std::all_of(screen.end() - Wide, screen.end(), [](uint16_t p) { return p == 0x0421; }));
    }
}

// The general loops as the hardware devices use them, with writers called one pixel at a time, and as the
// software members use them, eight pixels at a time: both against the loops written out plainly.
TEST(SwrastLoops, EveryWriterSeesThePlainLoopsTexels) {
    swrast_Init();
    rnd_Seed(77);
    std::vector<uint16_t> texels(64 * 64);
    // The shift lets the second draw reach bit 15, the opaque bit, so the texture can hold both
    // kinds of texel.
    for (uint16_t &t : texels)
        t = static_cast<uint16_t>(rnd_Next() ^ (rnd_Next() << 4));
    // Logs each write as an offset from the start of the span and stores nothing in the buffer. It
    // holds pointers, so copies of the writer add to the same log.
    struct Seen {
        std::vector<std::pair<int, uint16_t>> *log;
        uint16_t *base;
        void operator()(uint16_t *dst, uint16_t texel) const { log->push_back({int(dst - base), texel}); }
    };
    // Per pixel the texel index from U and V, as the plain loops run.
    auto affine = [](const SwTexture &tex, int n, uint32_t U, uint32_t V, uint32_t dU, uint32_t dV,
                     auto emit) {
        // U and V are 16.16 fixed point. The mask repeats the texture and needs sizes that are
        // powers of two; it also wraps negative positions, as -1 & 63 is 63. Unsigned sums may
        // overflow without harm, and the cast back gives the sign for the shift.
        for (int i = 0; i < n; i++, U += dU, V += dV)
            emit(i, ((static_cast<int32_t>(V) >> 16) & (tex.height - 1)) * tex.width +
                        ((static_cast<int32_t>(U) >> 16) & (tex.width - 1)));
    };
    auto perspective = [&](const SwTexture &tex, int n, SwPerspective l, const SwPerspective &r, auto emit) {
        SwPerspective d = swrast_PerspectiveSteps(l, r, n);
        float z = 1.0f / l.w, su = l.a * z, sv = l.b * z;
        int at = 0;
        // The divide is done once per 16 pixels, at the end of the group, and U and V run straight
        // in between: 0.0625 is 1 / 16. The end of one group is the start of the next, so l has to
        // be advanced before z is taken.
        for (int g = 0; g < n / 16; g++, at += 16) {
            l.w += d.w * 16;
            l.a += d.a * 16;
            l.b += d.b * 16;
            z = 1.0f / l.w;
            float eu = l.a * z, ev = l.b * z;
            affine(tex, 16, swrast_Truncate(su * 65536.0f), swrast_Truncate(sv * 65536.0f),
                   swrast_Truncate((eu - su) * 0.0625f * 65536.0f),
                   swrast_Truncate((ev - sv) * 0.0625f * 65536.0f),
                   [&](int i, int index) { emit(at + i, index); });
            su = eu;
            sv = ev;
        }
        // With nothing left over, m below would be 0 and the step a division by zero.
        if (n % 16 == 0) return;
        z = 1.0f / r.w;
        float m = static_cast<float>(n % 16);
        // The remaining pixels run from the last exact point towards r. A span shorter than 16 has
        // no full group, so it is linear from l to r throughout.
        affine(tex, n % 16, swrast_Truncate(su * 65536.0f), swrast_Truncate(sv * 65536.0f),
               swrast_Truncate((r.a * z - su) / m * 65536.0f), swrast_Truncate((r.b * z - sv) / m * 65536.0f),
               [&](int i, int index) { emit(at + i, index); });
    };
    // The second texture reuses the first 256 texels as 32 by 8, which shows up any mix of width
    // and height. The lengths lie on and around multiples of 8 and 16, where the loops change from
    // full blocks to leftovers.
    for (SwTexture tex : {SwTexture{texels.data(), 64, 64}, SwTexture{texels.data(), 32, 8}})
        for (int n :
             {1, 7, 8, 9, 15, 16, 17, 31, 33, 47, 48, 63, 64, 65, 127, 128, 129, 143, 255, 256, 300, 640})
            for (int perspectiveCase = 0; perspectiveCase < 2; perspectiveCase++) {
                uint32_t U = rnd_Next() * 977u, V = rnd_Next() * 1231u;
                // The subtraction is unsigned, so a negative step wraps to a large value, and
                // adding that steps backwards as it should.
                uint32_t dU = static_cast<uint32_t>(rnd_Next() % 300000) - 150000u,
                         dV = static_cast<uint32_t>(rnd_Next() % 90000) - 45000u;
                // r.w lies between 0.125 and 2.105, so dividing by it is always possible.
                SwPerspective l{1.0f, -40.0f, 12.5f}, r{0.125f + (rnd_Next() % 100) / 50.0f, 90.0f, -33.0f};
                auto run = [&](auto &&write, uint16_t *dst) {
                    if (perspectiveCase)
                        swrast_PerspectiveLoop(dst, n, tex, l, r, write);
                    else
                        swrast_TexelLoop(dst, n, tex, U, V, dU, dV, write);
                };
                auto plain = [&](auto emit) {
                    if (perspectiveCase)
                        perspective(tex, n, l, r, emit);
                    else
                        affine(tex, n, U, V, dU, dV, emit);
                };
                // One at a time: every pixel once, left to right, with its texel.
                std::vector<uint16_t> buffer(n);
                std::vector<std::pair<int, uint16_t>> seen, expected;
                run(Seen{&seen, buffer.data()}, buffer.data());
                plain([&](int i, int index) { expected.push_back({i, tex.pixels[index]}); });
                // Comparing the logs checks the order and the number of writes, which a comparison
                // of finished pixels would miss.
                ASSERT_EQ(seen, expected) << n << " " << perspectiveCase;
                // Eight at a time: opaque texels lit, transparent ones leave the pixel as it was.
                std::vector<uint16_t> lit(n), silhouette(n), want(n), wantSilhouette(n);
                // Each pixel starts with its own value, at most 639 * 7 = 4473. That is below both
                // 0x7C01 and the lit texels, which have bit 15 set, so a skipped pixel cannot pass
                // for a written one.
                for (int i = 0; i < n; i++)
                    lit[i] = silhouette[i] = want[i] = wantSilhouette[i] = static_cast<uint16_t>(i * 7);
                SwWriteLitSkipClear litWriter;
                SwWriteSilhouette silhouetteWriter;
                run(litWriter, lit.data());
                run(silhouetteWriter, silhouette.data());
                plain([&](int i, int index) {
                    uint16_t t = tex.pixels[index];
                    if (t & 0x8000) {
                        want[i] = t & 0xFFDF;
                        wantSilhouette[i] = 0x7C01;
                    }
                });
                ASSERT_EQ(lit, want) << n << " " << perspectiveCase;
                ASSERT_EQ(silhouette, wantSilhouette) << n << " " << perspectiveCase;
            }
}

// The 2D primitives

TEST_F(SwrastTest, RectanglesAreCutToTheWindow) {
    {
        std::vector<uint16_t> screen(640 * 480, 0);
        renderer_SetSoftwareFrameBuffer(1.0f, 640, 480, 640 * 2, screen.data());
        renderer_BeginFrame(0, 0, 640, 480, 0);
        // The second pair gives the same corners in reverse and must fill the same 40 by 80 pixels
        // that are left after the cut at 640 and 480.
        for (auto [x1, y1, x2, y2] : {std::array{600, 400, 700, 500}, std::array{700, 500, 600, 400}}) {
            std::fill(screen.begin(), screen.end(), 0);
            renderer_FillRectangle(0xFFFFFF, x1, y1, x2, y2);
            EXPECT_EQ(std::count(screen.begin(), screen.end(), 0x7FFF), 40 * 80);
            EXPECT_EQ(screen[400 * 640 + 600], 0x7FFF);
            EXPECT_EQ(screen[479 * 640 + 639], 0x7FFF);
            EXPECT_EQ(screen[399 * 640 + 639], 0);
        }
        // The vector ends with this block, so the front end is pointed back at the fixture's
        // buffer first; Px and CountNot look there as well.
        renderer_SetSoftwareFrameBuffer(1.0f, W, H, Pitch * 2, Buffer());
        renderer_BeginFrame(0, 0, W, H, 0);
    }
    renderer_FillRectangle(0xFFFFFF, 60, 40, 70, 70);
    EXPECT_EQ(CountNot(0), 4 * 24);
    EXPECT_EQ(Px(60, 40), 0x7FFF);
    EXPECT_EQ(Px(63, 63), 0x7FFF);
    Clear(0);
    renderer_FillRectangle(0xFFFFFF, 70, 70, 60, 40);
    EXPECT_EQ(CountNot(0), 4 * 24);
    Clear(0);
    // The far edges are not filled, so a rectangle without width draws nothing, and 0 to 10 by 0
    // to 5 is exactly 50 pixels.
    renderer_FillRectangle(0xFFFFFF, 10, 10, 10, 20);
    EXPECT_EQ(CountNot(0), 0);
    renderer_FillRectangle(0xFFFFFF, 0, 0, 10, 5);
    EXPECT_EQ(CountNot(0), 50);
    Clear(0);
    // A window that reaches past the buffer still draws only inside it.
    renderer_BeginFrame(-10, -10, 200, 200, 0);
    renderer_FillRectangle(0xFFFFFF, -100, -100, 1000, 1000);
    EXPECT_EQ(CountNot(0), W * H);
    EXPECT_TRUE(GuardsUntouched());
}

TEST_F(SwrastTest, PixelsWrittenAndRead) {
    renderer_BeginFrame(10, 5, 50, 50, 0);
    // Positions count from the window's corner, so this lands on (10 - 5, 5 + 10) = (5, 15). It
    // lies left of the window but inside the buffer, and it is drawn: single pixels are cut to the
    // buffer only.
    renderer_PutPixel(0xFFFFFF, -5, 10);
    EXPECT_EQ(Px(5, 15), 0x7FFF);
    EXPECT_EQ(CountNot(0), 1);
    // These land at x = -1 and at (70, 65), both off the buffer.
    renderer_PutPixel(0xFFFFFF, -11, 0);
    renderer_PutPixel(0xFFFFFF, 60, 60);
    EXPECT_EQ(CountNot(0), 1);
    renderer_BeginFrame(0, 0, W, H, 0);
    Px(1, 1) = 0x7FFF;
    Px(2, 1) = 0x8000;
    // Five bits widen by a shift alone, 31 becoming 0xF8 and not 0xFF. Bit 15 plays no part, so
    // 0x8000 reads as black.
    EXPECT_EQ(renderer_ReadPixel(1, 1), 0x00F8F8F8);
    EXPECT_EQ(renderer_ReadPixel(2, 1), 0);
    EXPECT_EQ(renderer_ReadPixel(-1, 1), 0);
    EXPECT_TRUE(GuardsUntouched());
}

TEST_F(SwrastTest, CirclesOfRadiusOne) {
    renderer_SetSolidColor(0x0000F8);
    renderer_FillCircle(0xFFFFFF, 10, 10, 1);
    EXPECT_EQ(CountNot(0), 5);
    for (auto [x, y] : {std::pair{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}})
        EXPECT_EQ(Px(x, y), 0x7FFF);
    // The fill used the white it was given and left the flat colour alone; the outline below takes
    // its colour from there.
    EXPECT_EQ(SwState.flatColor, 0x001F);
    Clear(0);
    renderer_DrawCircle(10, 10, 1);
    EXPECT_EQ(CountNot(0), 4);
    EXPECT_EQ(Px(10, 10), 0);
    EXPECT_EQ(Px(9, 10), 0x001F);
    EXPECT_EQ(Px(10, 11), 0x001F);
    Clear(0);
    renderer_FillCircle(0xFFFFFF, 10, 10, 0);
    EXPECT_EQ(CountNot(0), 1);
    // A negative radius and one of 40000 are refused, while 1000 is still drawn and covers the
    // whole buffer.
    renderer_FillCircle(0xFFFFFF, 30, 30, -3);
    renderer_FillCircle(0xFFFFFF, 30, 30, 40000);
    EXPECT_EQ(CountNot(0), 1);
    renderer_FillCircle(0xFFFFFF, 32, 32, 1000);
    EXPECT_EQ(CountNot(0), W * H);
    EXPECT_TRUE(GuardsUntouched());
}

TEST_F(SwrastTest, LinesClippedAndPlotted) {
    renderer_SetSolidColor(0xFFFFFF);
    renderer_DrawLine2D(0, 0, 10, 5);
    // The end point is left out: ten pixels from x = 0 to 9, with y the whole part of x / 2. A
    // line whose ends coincide still draws its one pixel.
    const int ys[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
    for (int x = 0; x < 10; x++)
        EXPECT_EQ(Px(x, ys[x]), 0x7FFF) << x;
    EXPECT_EQ(CountNot(0), 10);
    Clear(0);
    renderer_DrawLine2D(5, 5, 5, 5);
    EXPECT_EQ(CountNot(0), 1);
    EXPECT_EQ(Px(5, 5), 0x7FFF);
    Clear(0);
    int x1 = -10, y1 = -10, x2 = 10, y2 = 10;
    ASSERT_TRUE(swrast_ClipLine(&x1, &y1, &x2, &y2));
    // Clipping moves only the end that lies outside. The far end stays at (10, 10) and is left
    // undrawn, which makes ten pixels.
    EXPECT_EQ((std::vector<int>{x1, y1, x2, y2}), (std::vector<int>{0, 0, 10, 10}));
    renderer_DrawLine2D(-10, -10, 10, 10);
    EXPECT_EQ(CountNot(0), 10);
    EXPECT_EQ(Px(9, 9), 0x7FFF);
    EXPECT_EQ(Px(10, 10), 0);
    Clear(0);
    // Off the window, and a line across the whole window both ways.
    renderer_DrawLine2D(-10, 5, -1, 50);
    renderer_DrawLine2D(70, 5, 80, 50);
    EXPECT_EQ(CountNot(0), 0);
    // The cut end does count: the last column is drawn too, so the row is full.
    renderer_DrawLine2D(-500, 32, 500, 32);
    EXPECT_EQ(CountNot(0), W);
    renderer_DrawLine2D(500, -300, -500, 400);
    EXPECT_TRUE(GuardsUntouched());
}

// Bad input

float Wild(int kind) {
    // Kinds 0 to 3 are the bad ones: not a number, infinity, huge values and values just under
    // 16384. The default runs from -48 to 111, so points fall on, beside and across the 64-pixel
    // buffer.
    switch (kind) {
    case 0:
        return std::numeric_limits<float>::quiet_NaN();
    case 1:
        return std::numeric_limits<float>::infinity();
    case 2:
        return (rnd_Next() - 16384) * 1000.0f;
    case 3:
        return 16384.0f - (rnd_Next() & 7);
    default:
        return (rnd_Next() % 160) - 48.0f;
    }
}

TEST_F(SwrastTest, RandomPolygonsAndPrimitivesStayInsideTheBuffer) {
    // A fixed seed makes every run draw the same rounds, so the round number printed on failure
    // leads back to the same input.
    rnd_Seed(1234);
    BitmapHandle textures[] = {
        Texture(128, 128, Coded),
        Texture(64, 64, Coded),
        Texture(48, 32, Coded),
        Texture(128, 64, Coded),
        Texture(16, 128, Coded),
        Texture(64, 64, Coded, true),
        Texture(8, 8, Coded, true),
        4999,
        -1,
    };
    // Three textures become 4-4-4-4, one of them without mip levels. The last two handles in the
    // list were not created here and stand for bad ones.
    Bitmaps[textures[5]].format = PIXFMT_4444;
    Bitmaps[textures[1]].format = PIXFMT_4444;
    Bitmaps[textures[6]].format = PIXFMT_4444;
    for (int round = 0; round < 4000; round++) {
        // Rounds 0, 500, 1000 and so on switch to the first driver, the other hundreds to the
        // second. The buffer and window are set after it in every round.
        if (round % 100 == 0)
            renderer_Init(round % 500 == 0 ? DRIVER_SOFTWARE0 : DRIVER_SOFTWARE16, nullptr, nullptr);
        renderer_SetSoftwareFrameBuffer(1.0f, W, H, Pitch * 2, Buffer());
        renderer_BeginFrame((rnd_Next() % 40) - 20, (rnd_Next() % 40) - 20, rnd_Next() % 200,
                            rnd_Next() % 200, 0);
        renderer_SetTextureMode(rnd_Next() % 6);
        renderer_SetShadeMode(rnd_Next() % 3);
        renderer_SetBlendMode(static_cast<uint8_t>(rnd_Next() % 34));
        renderer_SetOverlayMode(rnd_Next() % 3 == 0 ? OVERLAY_SECOND_PASS : OVERLAY_NONE);
        renderer_SetSecondTexture(textures[rnd_Next() % 9]);
        renderer_SetMipmapping(rnd_Next() & 1);
        // One round in nine passes from 0 to 119 points, which includes too few for a polygon; the
        // rest pass 3 to 8.
        int n = rnd_Next() % 9 == 0 ? rnd_Next() % 120 : 3 + rnd_Next() % 6;
        // At least one point is kept so that list.data() has something to point at when n is 0.
        std::vector<ViewPoint> pts(std::max(n, 1));
        for (ViewPoint &p : pts) {
            p = ViewPoint{};
            int kind = rnd_Next() % 40 == 0 ? rnd_Next() % 4 : 4;
            p.sx = Wild(kind);
            p.sy = Wild(rnd_Next() % 40 == 0 ? rnd_Next() % 4 : 4);
            bool huge = rnd_Next() % 10 == 0;
            p.u = huge ? Wild(rnd_Next() % 3) : (rnd_Next() % 400) / 100.0f - 2;
            p.v = huge ? Wild(rnd_Next() % 3) : (rnd_Next() % 400) / 100.0f - 2;
            p.lu = (rnd_Next() % 400) / 100.0f - 2;
            p.lv = huge ? 1e30f : (rnd_Next() % 400) / 100.0f - 2;
            p.z = rnd_Next() % 20 == 0 ? -1.0f : (rnd_Next() % 4000) / 10.0f;
        }
        std::vector<ViewPoint *> list;
        for (ViewPoint &p : pts)
            list.push_back(&p);
        renderer_DrawPolygon(textures[rnd_Next() % 9], list.data(), n, TEXKIND_BITMAP);

        // Both signs are possible, so rectangles come with swapped corners and circles with
        // negative radii.
        int a = (rnd_Next() % 400) - 200, b = (rnd_Next() % 400) - 200, c = (rnd_Next() % 400) - 200,
            d = (rnd_Next() % 400) - 200;
        switch (rnd_Next() % 6) {
        case 0:
            renderer_FillRectangle(0xFFFFFF, a, b, c, d);
            break;
        case 1:
            renderer_PutPixel(0xFFFFFF, a, b);
            break;
        case 2:
            renderer_FillCircle(0xFFFFFF, a, b, c);
            break;
        case 3:
            renderer_DrawCircle(a, b, c);
            break;
        case 4:
            renderer_DrawLine2D(a * 1000, b, c, d * 1000);
            break;
        default:
            renderer_ReadPixel(a, b);
            break;
        }
        // Checked after each round, so a stray write is pinned to the round that made it.
        ASSERT_TRUE(GuardsUntouched()) << round;
    }
    // Widths and distances between these ends do not fit an int, so the cut to the buffer has to
    // come before, or be done in wider arithmetic than, any subtraction.
    renderer_FillRectangle(0xFFFFFF, std::numeric_limits<int>::min(), std::numeric_limits<int>::min(),
                           std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    renderer_DrawLine2D(std::numeric_limits<int>::min(), 0, std::numeric_limits<int>::max(), 5);
    renderer_FillCircle(0xFFFFFF, std::numeric_limits<int>::max(), 0, 32767);
    EXPECT_TRUE(GuardsUntouched());
}

} // namespace
