// A textured cube drawn through the 3D library and the front end on driver 1 into the display library's
// frame buffer, shown on a memory display.
#include <gtest/gtest.h>

#include "bitmapfixture.h"
#include "core/args.h"
#include "core/math/fixangle.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "graphics/video/memdisplay.h"

namespace {

class SoftwareCubeTest : public BitmapTest {
  protected:
    MemoryDisplay Screen;

    void SetUp() override {
        BitmapTest::SetUp();
        angle_InitTables();
        args_Reset();
        renderer_Reset();
        xform_SetAspectOverride(0);
        xform_SetFanSplit(false);
        video_SetDisplay(&Screen);
    }
    void TearDown() override {
        while (xform_InstanceDepth() > 0)
            xform_LeaveInstance();
        // Screen is a member and dies with the fixture, so the display library is closed while
        // Screen still serves it and only then loses the pointer.
        video_Close();
        video_SetDisplay(nullptr);
        renderer_Reset();
        BitmapTest::TearDown();
    }
};

// Stone blocks with dark mortar.
uint16_t Block(int x, int y) {
    // Courses are 32 rows high and joints two texels wide. An odd course is shifted by 32, so its
    // upright joints fall at x 32 and 96 instead of 0 and 64.
    bool mortar = (y & 31) < 2 || ((x + ((y >> 5) & 1) * 32) & 63) < 2;
    // The shade runs from 18 to 23 and so fits five bits: at (10, 5) it is 18 + 16 % 6 = 22,
    // giving red 22, green 18 and blue 8.
    int shade = 18 + ((x * 7 + y * 13) >> 3) % 6;
    return mortar ? 0x8000 | 4 << 10 | 4 << 5 | 4
                  : static_cast<uint16_t>(0x8000 | shade << 10 | (shade - 4) << 5 | 8);
}

TEST_F(SoftwareCubeTest, TexturedCubeIsPinned) {
    ASSERT_TRUE(video_Init(nullptr, "GDI"));
    ASSERT_TRUE(video_SetMode(640, 480, 16, true));
    ASSERT_EQ(renderer_Init(DRIVER_SOFTWARE16, nullptr, nullptr), 1);
    uint16_t *pixels = nullptr;
    int pitch = 0;
    video_LockScreen(&pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    renderer_SetSoftwareFrameBuffer(1.0f, 640, 480, pitch, pixels);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    // Each channel keeps its top five bits, 4, 6 and 8, which makes 0x10C8 with bit 15 clear.
    // Every stone texel has that bit set, which is how the check at the centre tells the two
    // apart.
    renderer_FillRectangle(0x203040, 0, 0, 640, 480);

    BitmapHandle stone = bitmap_Create(128, 128, 0);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            bitmap_Pixels(stone)[y * 128 + x] = Block(x, y);

    Matrix3 identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vector3 eye{0, 0, 0};
    xform_BeginView(&eye, &identity, 1.0f);
    Vector3 centre{0, 0, 5};
    AngleSet turn{0x1400, 0x2200, 0x0600};
    xform_EnterInstanceAngles(&centre, &turn);

    const Vector3 corner[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                               {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    // Each face lists its corners in the same turning sense: the cross product of its first two
    // edges points out of the cube. The facing test below depends on it, so a reversed face would
    // be judged the wrong way round.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 4, 7, 3},
                             {1, 2, 6, 5}, {3, 7, 6, 2}, {0, 1, 5, 4}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    for (const auto &face : faces) {
        ViewPoint pts[4];
        ViewPoint *list[4];
        for (int i = 0; i < 4; i++) {
            xform_TransformPoint(&pts[i], &corner[face[i]]);
            pts[i].u = uv[i][0];
            pts[i].v = uv[i][1];
            pts[i].flags |= VP_TEXCOORD;
            list[i] = &pts[i];
        }
        xform_RenderPolygonIfFacing(4, list, stone, nullptr, nullptr);
    }
    xform_LeaveInstance();
    renderer_Flip();

    ASSERT_EQ(Screen.Presents, 1);
    ASSERT_EQ(Screen.ScreenWidth, 640);
    // The background at the corners, stone at the centre.
    EXPECT_EQ(Screen.Pixel(0, 0), 0x10C8);
    EXPECT_EQ(Screen.Pixel(639, 479), 0x10C8);
    EXPECT_TRUE(Screen.Pixel(320, 240) & 0x8000);
    // FNV-1a over the low byte, then the high byte, of every pixel, so the result does not depend
    // on the machine's byte order.
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint16_t p : Screen.Screen) {
        h = (h ^ (p & 0xFF)) * 0x100000001b3ull;
        h = (h ^ (p >> 8)) * 0x100000001b3ull;
    }
    EXPECT_EQ(h, 0x6c2e060d4165fd93ull);
}

} // namespace
