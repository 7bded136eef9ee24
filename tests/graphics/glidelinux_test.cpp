// The Glide back end on the Linux board, headless: pictures go through the display library to a memory
// display and are read back from it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bitmapfixture.h"
#include "core/args.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/glide.h"
#include "graphics/video/memdisplay.h"
#include "platform/glidelinux.h"

namespace {

class GlideBoard : public BitmapTest {
  protected:
    MemoryDisplay Screen;

    void SetUp() override {
        BitmapTest::SetUp();
        args_Reset();
        renderer_Reset();
        plat_GlideSetDevice(nullptr);
        video_SetDisplay(&Screen);
        ASSERT_TRUE(video_Init(nullptr, "GDI"));
        RendererSettings s{0, 0, 1.0f, 16, 640, 480, 0};
        ASSERT_EQ(renderer_Init(DRIVER_GLIDE, nullptr, &s), 1);
        // Frames are cleared to the flat colour.
        renderer_SetSolidColor(0);
        renderer_BeginFrame(0, 0, 640, 480, RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    }
    void TearDown() override {
        renderer_Close();
        renderer_Reset();
        video_Close();
        video_SetDisplay(nullptr);
        args_Reset();
        BitmapTest::TearDown();
    }

    static GlideLinuxDevice &Board() { return *static_cast<GlideLinuxDevice *>(plat_GlideLinuxDevice()); }

    // Shows the frame and reads a pixel of the picture as 1-5-5-5 without the opaque bit.
    void Show() {
        renderer_Flip();
        ASSERT_EQ(Screen.ScreenWidth, 640);
    }
    uint16_t At(int x, int y) const { return Screen.Pixel(x, y) & 0x7FFF; }

    // A quad over the screen rectangle with u, v from 0 to 1 and lightmap u, v from 0 to `light`.
    static void DrawQuad(int handle, float x0, float y0, float x1, float y1, float light = 1) {
        ViewPoint p[4] = {};
        float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        ViewPoint *list[4];
        for (int i = 0; i < 4; i++) {
            p[i].sx = xs[i];
            p[i].sy = ys[i];
            p[i].z = 100;
            p[i].u = us[i];
            p[i].v = vs[i];
            p[i].lu = us[i] * light;
            p[i].lv = vs[i] * light;
            p[i].r = p[i].g = p[i].b = p[i].a = 1;
            list[i] = &p[i];
        }
        renderer_DrawPolygon(handle, list, 4, TEXKIND_BITMAP);
    }
};

// A texel that names its column and row.
uint16_t Named(int x, int y) {
    return static_cast<uint16_t>(0x8000 | (x & 31) << 10 | (y & 31) << 5 | ((x + y) & 31));
}

TEST_F(GlideBoard, TexturedAndLightmappedQuadsSurviveASplit) {
    BitmapHandle tex = bitmap_Create(32, 32, 0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            bitmap_Pixels(tex)[y * 32 + x] = Named(x, y);
    BitmapHandle white = bitmap_Create(32, 32, 0);
    for (int i = 0; i < 32 * 32; i++)
        bitmap_Pixels(white)[i] = 0xFFFF;
    // Light 8 on the left half, 24 on the right, in every channel.
    LightmapHandle light = lightmap_Create(32, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            int l = x < 16 ? 8 : 24;
            lightmap_Pixels(light)[y * 32 + x] = static_cast<uint16_t>(0x8000 | l << 10 | l << 5 | l);
        }

    auto draw = [&] {
        renderer_BeginFrame(0, 0, 640, 480, RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
        renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
        renderer_SetOverlayMode(OVERLAY_NONE);
        DrawQuad(tex, 100, 100, 164, 164);
        renderer_SetSecondTexture(light);
        renderer_SetOverlayMode(OVERLAY_MULTIPLY);
        // On the second unit a lightmap sits in the corner of a 128 x 128 slot.
        DrawQuad(white, 300, 100, 364, 164, 0.25f);
        renderer_SetOverlayMode(OVERLAY_NONE);
    };
    auto check = [&](const char *when) {
        // Each texel covers two by two pixels.
        for (int j = 0; j < 32; j += 5)
            for (int i = 0; i < 32; i += 3)
                ASSERT_EQ(At(100 + 2 * i + 1, 100 + 2 * j + 1), Named(i, j) & 0x7FFF)
                    << when << " " << i << " " << j;
        for (int i : {1, 10, 20, 30}) {
            int l = i < 16 ? 8 : 24;
            uint16_t p = At(300 + 2 * i + 1, 121);
            for (int shift : {0, 5, 10})
                ASSERT_NEAR((p >> shift) & 31, l, 1) << when << " " << i;
        }
        EXPECT_EQ(At(99, 120), 0) << when;
        EXPECT_EQ(At(366, 120), 0) << when;
    };

    draw();
    Show();
    check("first frame");
    ASSERT_EQ(Bitmaps[tex].hw_slot, 0);
    ASSERT_EQ(Bitmaps[white].hw_slot, 1);

    // Evictions among the 32s take the last 64 slot apart: the class's slots move up by four.
    GlideClasses[0][3].evictions = 6;
    renderer_Flip();
    ASSERT_EQ(GlideClasses[0][3].count, 500);
    EXPECT_EQ(Bitmaps[tex].hw_slot, 4);
    EXPECT_EQ(Bitmaps[white].hw_slot, 5);
    draw();
    Show();
    check("after the split");
    RendererFrameStats stats{};
    renderer_FrameStats(&stats);
    EXPECT_EQ(stats.uploads, 0);
    EXPECT_EQ(stats.polygons, 2);

    // Texels come from where the slot says: pointed at the white bitmap's memory, the quad shows white.
    GlideSlots[0][3][4].address = GlideSlots[0][3][5].address;
    draw();
    Show();
    EXPECT_EQ(At(101, 101), 0x7FFF);
}

TEST_F(GlideBoard, BlendingDepthAndTwoDimensionalDrawing) {
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetSolidColor(0x00FF00);
    DrawQuad(0, 10, 10, 60, 60);
    // Constant alpha 128 over green: half red, half green.
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(128);
    renderer_SetSolidColor(0xFF0000);
    DrawQuad(0, 30, 30, 80, 80);
    // Farther away than what is there: hidden by the depth test.
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetSolidColor(0x0000FF);
    ViewPoint p[3] = {};
    float xs[3] = {10, 60, 10}, ys[3] = {10, 10, 60};
    ViewPoint *list[3];
    for (int i = 0; i < 3; i++) {
        p[i].sx = xs[i];
        p[i].sy = ys[i];
        p[i].z = 2000;
        list[i] = &p[i];
    }
    renderer_DrawPolygon(0, list, 3, TEXKIND_BITMAP);
    // A slanted edge steps along its slope.
    float sx[3] = {300, 400, 300}, sy[3] = {100, 200, 200};
    for (int i = 0; i < 3; i++) {
        p[i].sx = sx[i];
        p[i].sy = sy[i];
        p[i].z = 100;
    }
    renderer_DrawPolygon(0, list, 3, TEXKIND_BITMAP);

    renderer_SetSolidColor(0xFFFFFF);
    renderer_DrawLine2D(110, 5, 103, 5);
    renderer_FillRectangle(0x0000FF, 200, 200, 210, 205);
    Show();

    EXPECT_EQ(At(15, 15), 31 << 5);
    uint16_t mix = At(40, 40);
    EXPECT_NEAR(mix >> 10, 16, 1);
    EXPECT_NEAR((mix >> 5) & 31, 15, 1);
    EXPECT_NEAR(At(70, 70) >> 10, 16, 1);
    EXPECT_EQ(At(70, 70) & 0x3FF, 0);
    EXPECT_EQ(At(340, 150), 31);
    EXPECT_EQ(At(360, 150), 0);
    EXPECT_EQ(At(395, 198), 31);
    for (int x = 103; x <= 110; x++)
        EXPECT_EQ(At(x, 5), 0x7FFF) << x;
    EXPECT_EQ(At(102, 5), 0);
    EXPECT_EQ(At(111, 5), 0);
    EXPECT_EQ(At(200, 200), 31);
    EXPECT_EQ(At(209, 204), 31);
    EXPECT_EQ(At(210, 204), 0);
}

TEST_F(GlideBoard, ARestartedBoardForgetsTheStatesLeftOnIt) {
    // What another user of the board may leave behind it: writes masked off, a test nothing passes.
    Board().ColorMask(false, false);
    Board().DepthMask(false);
    Board().AlphaTestFunction(GLIDE_CMP_GREATER);
    Board().AlphaTestReferenceValue(255);
    renderer_Close();
    renderer_Reset();
    RendererSettings s{0, 0, 1.0f, 16, 640, 480, 0};
    ASSERT_EQ(renderer_Init(DRIVER_GLIDE, nullptr, &s), 1);
    renderer_SetSolidColor(0);
    renderer_BeginFrame(0, 0, 640, 480, RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetSolidColor(0x00FF00);
    DrawQuad(0, 10, 10, 60, 60);
    EXPECT_NE(Board().Depth()[20 * 640 + 20], 0xFFFF);
    Show();
    EXPECT_EQ(At(20, 20), 31 << 5);
}

TEST_F(GlideBoard, TransparentTexelsAndFourBitAlpha) {
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetSolidColor(0x0000FF);
    DrawQuad(0, 0, 0, 200, 100);
    // Left half clear texels, right half red: the alpha test keeps the clear ones out.
    BitmapHandle half = bitmap_Create(32, 32, 0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            bitmap_Pixels(half)[y * 32 + x] = x < 16 ? 0x7C00 : 0xFC00;
    // 4-4-4-4 white at alpha 8 of 15 over the blue.
    BitmapHandle glass = bitmap_Create(32, 32, 0);
    Bitmaps[glass].format = PIXFMT_4444;
    for (int i = 0; i < 32 * 32; i++)
        bitmap_Pixels(glass)[i] = 0x8FFF;
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(255);
    DrawQuad(half, 10, 10, 74, 74);
    DrawQuad(glass, 100, 10, 164, 74);
    Show();
    EXPECT_EQ(At(20, 20), 31);
    EXPECT_EQ(At(60, 20), 31 << 10);
    uint16_t mix = At(120, 20);
    EXPECT_NEAR(mix >> 10, 16, 1);
    EXPECT_NEAR(mix & 31, 31, 1);
}

TEST_F(GlideBoard, FrameBufferCopiesAndCapture) {
    BitmapHandle b = bitmap_Create(8, 8, 0);
    for (int i = 0; i < 64; i++)
        bitmap_Pixels(b)[i] = Rgb1555(3, 17, 29) & 0x7FFF;
    renderer_CopyBitmapToScreen(b, 636, 476);
    Show();
    EXPECT_EQ(At(639, 479), Rgb1555(3, 17, 29) & 0x7FFF);
    EXPECT_EQ(At(635, 479), 0);

    BitmapHandle shot = bitmap_Create(640, 480, 0);
    renderer_CaptureScreen(shot);
    EXPECT_EQ(bitmap_Pixels(shot)[479 * 640 + 638], Rgb1555(3, 17, 29));
    EXPECT_EQ(bitmap_Pixels(shot)[0], 0x8000);
}

} // namespace
