/*
 * Drives the Glide back end through the renderer's calls, and in places through its own functions,
 * against a recorder that stands in for the board. A test sets what the recorder offers or
 * refuses, starts the renderer, often empties the call log, does one step, then compares the
 * logged call names and arguments and the back end's global state. The log is shared by a whole
 * test, so counts and exact call lists hold only from the last clear. The GlideStart tests cover
 * opening, fallback, failure and changed settings; the GlideFrames tests cover clears, counters,
 * texture memory, 2D drawing and frame buffer access.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "glidefixture.h"

namespace {

using GlideStart = GlideTest;
using GlideFrames = GlideTest;

// Gives the position in the whole list, not the distance from `from`. An operation that is not
// found gives ops.size(), so callers test the result against the size, and an ordering check on a
// missing first operation fails too. `from` may equal the size but must not pass it.
size_t IndexOf(const std::vector<std::string> &ops, const std::string &op, size_t from = 0) {
    auto it = std::find(ops.begin() + static_cast<long>(from), ops.end(), op);
    return static_cast<size_t>(it - ops.begin());
}

TEST_F(GlideStart, OpensTheBoardInOrder) {
    RendererSettings s{0, 1, 1.5f, 32, 800, 600, 1};
    ASSERT_EQ(renderer_Init(DRIVER_GLIDE, nullptr, &s), 1);
    EXPECT_STREQ(std::getenv("FX_GLIDE_NO_SPLASH"), "1");
    EXPECT_STREQ(std::getenv("SST_GAMMA"), "1.500000");
    EXPECT_EQ(Args("WinOpen"), (std::vector<double>{0, GLIDE_RES_800x600, 0, 0, 0, 2, 1}));
    RendererState st{};
    renderer_GetState(&st);
    EXPECT_EQ(st.screen_width, 800);
    EXPECT_EQ(st.screen_height, 600);
    EXPECT_TRUE(RendererMultitexture);
    EXPECT_TRUE(RendererHardware);
    EXPECT_FALSE(RendererStateLimited);

    // The steps' order: start, two queries, board, screen, texture memory, units, alpha test, states, clear,
    // solid colour, gamma.
    auto ops = Dev.Ops();
    // The list need not be complete: other calls may stand between two steps. A name listed twice
    // needs two separate calls, because the search resumes behind the previous match.
    std::vector<std::string> order = {
        "GlideInit",         "QueryHardware",     "QueryHardware",      "SelectBoard",         "WinOpen",
        "TexMemQueryAvail",  "DisableAllEffects", "TexMipMapMode",      "TexCombineFunction",  "Hints",
        "AlphaTestFunction", "DitherMode",        "ColorCombine",       "ConstantColorValue",  "AlphaCombine",
        "DepthBufferMode",   "BufferClear",       "ConstantColorValue", "GammaCorrectionValue"};
    size_t at = 0;
    for (const std::string &op : order) {
        size_t next = IndexOf(ops, op, at);
        ASSERT_LT(next, ops.size()) << op << " after step " << at;
        at = next + 1;
    }
    // After the last match `at` is one past it, so equality with the size means the gamma call was
    // the very last one of the start.
    EXPECT_EQ(at, ops.size());
    EXPECT_EQ(Args("TexCombineFunction"), (std::vector<double>{0, GLIDE_TEXCOMBINE_DECAL}));
    EXPECT_EQ(Args("Hints"), (std::vector<double>{0, 0x10}));
    EXPECT_EQ(Args("AlphaTestFunction"), std::vector<double>{GLIDE_CMP_GREATER});
    EXPECT_EQ(Args("BufferClear"), (std::vector<double>{0, 0, 0xFFFF}));
    EXPECT_EQ(Args("ConstantColorValue"), std::vector<double>{0xFFFF80FF});
    EXPECT_EQ(Args("GammaCorrectionValue"), std::vector<double>{1.5});
    EXPECT_EQ(Args("ColorCombine"), (std::vector<double>{GLIDE_FN_LOCAL, 0, GLIDE_LOCAL_CONSTANT, 2, 0}));
    EXPECT_EQ(GlideState.blend_mode, BLEND_CONST_TEX);
    EXPECT_EQ(GlideState.depth_far, 3000);
    EXPECT_EQ(GlideState.mipping, 1);
    ASSERT_NE(GlideUploadBuffer, nullptr);

    // Start-up while running fails and leaves the back end as it was.
    Dev.Clear();
    // Differs from the running settings in every field, so a refused start that still stored its
    // argument would show, for example as a width of 1024 instead of 800.
    RendererSettings other{1, 0, 2.0f, 16, 1024, 768, 0};
    EXPECT_EQ(glide_Init(nullptr, &other), 0);
    EXPECT_STREQ(renderer_LastError(), "ERROR: Trying to init Glide twice!!!\n");
    // The refusal has to come before any call to the board, since even a query would disturb the
    // session that is running.
    EXPECT_TRUE(Dev.Calls.empty());
    EXPECT_EQ(GlideSettings.width, 800);
    EXPECT_EQ(GlideState.initialized, 1);

    renderer_Close();
    // Takes the last three calls. The subtraction is unsigned, so closing must have logged at
    // least three calls since the log was emptied above.
    EXPECT_EQ(Dev.Ops(Dev.Calls.size() - 3),
              (std::vector<std::string>{"BufferClear", "WinClose", "GlideShutdown"}));
    EXPECT_EQ(GlideUploadBuffer, nullptr);
    EXPECT_EQ(GlideLib, nullptr);
}

TEST_F(GlideStart, SizesWithoutACodeAndScreensThatDoNotOpenFallBack) {
    // A result of 1 means the requested size opened, -1 that 640 x 480 opened in its place, and 0
    // that no screen opened.
    struct Case {
        int width, height;
        std::set<int> failing;
        int result;
        std::vector<double> codes; // the screen codes tried
    };
    // 1280 x 1024 has no code, so 640 x 480 is the first and only attempt. 1024 x 768 has one, so
    // when that screen fails two codes are tried, and the result is -1 or 0 depending on whether
    // the second opens.
    const Case cases[] = {
        {512, 384, {}, 1, {GLIDE_RES_512x384}},
        {1600, 1200, {}, 1, {GLIDE_RES_1600x1200}},
        {1280, 1024, {}, -1, {GLIDE_RES_640x480}},
        {1024, 768, {GLIDE_RES_1024x768}, -1, {GLIDE_RES_1024x768, GLIDE_RES_640x480}},
        {1024, 768, {GLIDE_RES_1024x768, GLIDE_RES_640x480}, 0, {GLIDE_RES_1024x768, GLIDE_RES_640x480}},
    };
    for (const Case &c : cases) {
        // A start is refused while the back end runs, so the previous case's session must be
        // closed first.
        renderer_Close();
        Dev.Clear();
        Dev.FailingResolutions = c.failing;
        RendererSettings s{0, 1, 1.0f, 16, c.width, c.height, 0};
        EXPECT_EQ(renderer_Init(DRIVER_GLIDE, nullptr, &s), c.result) << c.width;
        std::vector<double> codes;
        for (const GlideCall *call : Dev.All("WinOpen"))
            codes.push_back(call->args[1]);
        // Comparing the whole list checks the order of the attempts as well as their number: a
        // size that opens at once must not be followed by a second try.
        EXPECT_EQ(codes, c.codes) << c.width;
        if (c.result == -1) {
            EXPECT_EQ(GlideSettings.width, 640);
            EXPECT_EQ(GlideSettings.height, 480);
            EXPECT_EQ(GlideState.screen_width, 640);
            EXPECT_EQ(GlideState.screen_height, 480);
        }
        // With no screen open the library has still been started, so the failure path must end by
        // shutting it down and leave the state marked as not initialised.
        if (c.result == 0) {
            EXPECT_STREQ(renderer_LastError(), "Couldn't open the default SST!\n");
            EXPECT_EQ(Dev.Ops().back(), "GlideShutdown");
            EXPECT_EQ(GlideState.initialized, 0);
        }
    }
}

TEST_F(GlideStart, FailuresNameTheirStep) {
    // `shutdown` tells whether the failure comes after the library was started. A missing entry
    // point fails while loading, so there is nothing to shut down; the query and board failures
    // must undo the start.
    struct Case {
        const char *what;
        void (*configure)(GlideRecorder &);
        const char *error;
        bool shutdown;
    };
    const Case cases[] = {
        {"missing entry point", [](GlideRecorder &d) { d.MissingNames = {"guTexSource"}; },
         "Failed to load glide dll!\n", false},
        {"first query", [](GlideRecorder &d) { d.FailingQueries = {1}; }, "Glide initialization failed!\n",
         true},
        {"no board", [](GlideRecorder &d) { d.Boards = 0; }, "Glide initialization failed!\n", true},
        {"second query", [](GlideRecorder &d) { d.FailingQueries = {2}; },
         "Glide initialization(2) failed!\n", true},
    };
    for (const Case &c : cases) {
        // A new recorder for each case keeps one case's faults and call counts out of the next.
        GlideRecorder dev;
        c.configure(dev);
        plat_GlideSetDevice(&dev);
        RendererSettings s{0, 1, 1.0f, 16, 640, 480, 0};
        EXPECT_EQ(renderer_Init(DRIVER_GLIDE, nullptr, &s), 0) << c.what;
        EXPECT_STREQ(renderer_LastError(), c.error) << c.what;
        EXPECT_EQ(dev.Count("GlideShutdown"), c.shutdown ? 1 : 0) << c.what;
        EXPECT_EQ(dev.Count("WinOpen"), 0) << c.what;
        EXPECT_EQ(GlideLib, nullptr) << c.what;
        EXPECT_EQ(GlideState.initialized, 0) << c.what;
    }
    // The recorders above died with their loop passes, so the device must point at the fixture's
    // own again before anything else uses it.
    plat_GlideSetDevice(&Dev);
}

TEST_F(GlideStart, SettingsChangesLayOutOrRestart) {
    ASSERT_EQ(Start(640, 480, 0, 1.0f), 1);
    BitmapHandle b = Bitmap(64, 64);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    Quad q(0, 0, 10, 10);
    // Drawing is what brings the bitmap into texture memory. Without it the slot would not be set,
    // and the loss of the slot further down would prove nothing.
    renderer_DrawPolygon(b, q.list, 4, TEXKIND_BITMAP);
    ASSERT_GE(Bitmaps[b].hw_slot, 0);
    EXPECT_EQ(GlideClasses[0][1].count, 62);

    // Mip-mapping alone: the memory is laid out again, every texture loses its slot, no restart.
    Dev.Clear();
    RendererSettings s = GlideSettings;
    s.mipping = 1;
    EXPECT_EQ(renderer_ApplySettings(&s), 1);
    EXPECT_EQ(Dev.Count("WinClose"), 0);
    EXPECT_EQ(Dev.Count("TexMemQueryAvail"), 2);
    EXPECT_EQ(Bitmaps[b].hw_slot, -1);
    // A mip chain takes about a third more texels than its top level alone, so fewer slots fit: 46
    // instead of 62.
    EXPECT_EQ(GlideClasses[0][1].count, 46);

    // Bilinear filtering or vertical sync alone: nothing sent.
    Dev.Clear();
    s.bilinear = 0;
    s.vsync = 1;
    EXPECT_EQ(renderer_ApplySettings(&s), 1);
    EXPECT_TRUE(Dev.Calls.empty());

    // Gamma: a restart with the new value in the environment.
    s.gamma = 2.25f;
    // `s` still carries the earlier changes, which are already applied, so gamma is the only
    // difference here. The log was empty before this call, so the one close and one open counted
    // below belong to this restart.
    EXPECT_EQ(renderer_ApplySettings(&s), 1);
    EXPECT_EQ(Dev.Count("WinClose"), 1);
    EXPECT_EQ(Dev.Count("WinOpen"), 1);
    EXPECT_STREQ(std::getenv("SST_GAMMA"), "2.250000");

    // A size without a code restarts at 640 x 480.
    Dev.Clear();
    s.width = 1280;
    s.height = 1024;
    EXPECT_EQ(renderer_ApplySettings(&s), -1);
    EXPECT_EQ(Args("WinOpen")[1], GLIDE_RES_640x480);
}

TEST_F(GlideFrames, ClearsSwapsAndCounts) {
    ASSERT_EQ(Start(), 1);
    struct Case {
        int flags;
        std::vector<std::string> ops;
    };
    // One buffer clear covers both colour and depth, and a write mask shields the part that must
    // stay. Flag 1 masks colour and so clears depth, flag 2 masks depth and so clears colour, and
    // 3 needs no mask. The mask call after the clear turns writing on again.
    const Case cases[] = {
        {0, {"ClipWindow"}},
        {1, {"ClipWindow", "ColorMask", "BufferClear", "ColorMask"}},
        {2, {"ClipWindow", "DepthMask", "BufferClear", "DepthMask"}},
        {3, {"ClipWindow", "BufferClear"}},
    };
    for (const Case &c : cases) {
        Dev.Clear();
        int frame = GlideFrameNumber;
        renderer_BeginFrame(10, 20, 330, 220, c.flags);
        EXPECT_EQ(Dev.Ops(), c.ops) << c.flags;
        // The frame number advances by one even when the flags ask for no clear.
        EXPECT_EQ(GlideFrameNumber, frame + 1);
        // With flags 0 there is no clear in the log, so the pointer is null and the arguments are
        // not checked.
        if (const GlideCall *clear = Dev.Last("BufferClear")) {
            EXPECT_EQ(clear->args, (std::vector<double>{0xFF80FF, 0, 0xFFFF})) << c.flags;
        }
    }
    EXPECT_EQ(Args("ClipWindow"), (std::vector<double>{10, 20, 330, 220}));
    int w, h;
    renderer_GetViewportSize(&w, &h);
    // The frame's arguments are edges, not sizes: 330 - 10 = 320 and 220 - 20 = 200.
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    // The ratio does not follow the viewport's shape, for which 320 / 200 would give 1.6.
    EXPECT_FLOAT_EQ(renderer_AspectRatio(), 1.0f);

    // Uploads are counted on unit 0 only.
    BitmapHandle a = Bitmap(64, 64), b = Bitmap(32, 32);
    // Three lightmaps go to unit 1 against two bitmaps on unit 0, so a total that mixed the units
    // would read 5 instead of 2.
    LightmapHandle l[3] = {Lightmap(16, 16), Lightmap(32, 32), Lightmap(64, 8)};
    for (BitmapHandle t : {a, b})
        EXPECT_EQ(glide_BindTexture(t, TEXKIND_BITMAP, 0), 1);
    for (LightmapHandle t : l)
        EXPECT_EQ(glide_BindTexture(t, TEXKIND_LIGHTMAP, 1), 1);
    Quad q(0, 0, 5, 5);
    renderer_SetTextureMode(TEXMODE_NONE);
    // Drawn with texturing off, so it adds one polygon and four vertices but no upload.
    renderer_DrawPolygon(0, q.list, 4, TEXKIND_BITMAP);
    Dev.Clear();
    renderer_Flip();
    EXPECT_EQ(Dev.Ops(), (std::vector<std::string>{"BufferSwap", "ResetPerfStats"}));
    EXPECT_EQ(Args("BufferSwap"), std::vector<double>{0});
    RendererFrameStats stats{};
    renderer_FrameStats(&stats);
    EXPECT_EQ(stats.uploads, 2);
    EXPECT_EQ(stats.polygons, 1);
    EXPECT_EQ(stats.vertices, 4);
    EXPECT_EQ(GlideClasses[1][0].downloads, 0);
    // The flip publishes the finished frame's counters and starts new ones. Nothing was drawn or
    // bound since the last flip, so this one must publish zeros.
    renderer_Flip();
    renderer_FrameStats(&stats);
    EXPECT_EQ(stats.uploads, 0);
    EXPECT_EQ(stats.polygons, 0);
}

TEST_F(GlideFrames, LowTextureMemoryAtTheLimit) {
    Dev.TexelUnits = 1;
    Dev.FreeMemory[0] = 2098152;
    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(renderer_LowTextureMemory());
    // One byte above the limit is no longer low, so the limit itself counts as low. The free
    // memory is asked for at the time of the call: the new value takes effect without a restart.
    Dev.FreeMemory[0] = 2098153;
    EXPECT_FALSE(renderer_LowTextureMemory());
    EXPECT_FALSE(RendererMultitexture);
    EXPECT_EQ(Dev.Count("Hints"), 0);
    // Two units are summed.
    renderer_Close();
    Dev.TexelUnits = 2;
    Dev.FreeMemory[0] = 2000000;
    // 2000000 + 98152 = 2098152, which is exactly the limit used above.
    Dev.FreeMemory[1] = 98152;
    ASSERT_EQ(Start(), 1);
    EXPECT_TRUE(renderer_LowTextureMemory());
}

TEST_F(GlideFrames, TwoDimensionalDrawing) {
    ASSERT_EQ(Start(), 1);
    // Modes that differ from what the line needs, so that a missing restore after the drawing
    // would show.
    renderer_SetBlendMode(BLEND_ADD_TEX);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    Dev.Clear();
    renderer_DrawLine2D(10, 5, 3, 5);
    const GlideCall *line = Dev.Last("DrawLine");
    ASSERT_NE(line, nullptr);
    // The two ends are shifted differently: the first by a whole pixel, (10, 5) to (11, 6), the
    // second by half a pixel, (3, 5) to (3.5, 5.5). These values are exact in a float, so plain
    // equality works.
    EXPECT_EQ(line->vertices[0].x, 11.0f);
    EXPECT_EQ(line->vertices[0].y, 6.0f);
    EXPECT_EQ(line->vertices[1].x, 3.5f);
    EXPECT_EQ(line->vertices[1].y, 5.5f);
    EXPECT_EQ(line->vertices[0].oow, 99999.99f);
    EXPECT_EQ(line->vertices[1].oow, 1000000.0f);
    EXPECT_EQ(line->vertices[0].a, 255.0f);
    // The line is drawn opaque in the flat colour, and the modes come back; the constant alpha stays 255.
    EXPECT_LT(IndexOf(Dev.Ops(), "AlphaBlendFunction"), IndexOf(Dev.Ops(), "DrawLine"));
    EXPECT_EQ(GlideState.blend_mode, BLEND_ADD_TEX);
    EXPECT_EQ(GlideState.shade_mode, SHADE_VERTEX);
    EXPECT_EQ(GlideState.texture_mode, TEXMODE_PERSPECTIVE);
    EXPECT_EQ(GlideState.constant_alpha, 255);

    // Coordinates beyond the window are pulled in.
    renderer_DrawLine2D(-5, 900, 700, -1);
    line = Dev.Last("DrawLine");
    // Ends past the left or top edge come out at 0.5, and those past the right or bottom at the
    // full 640 or 480.
    EXPECT_EQ(line->vertices[0].x, 0.5f);
    EXPECT_EQ(line->vertices[0].y, 480.0f);
    EXPECT_EQ(line->vertices[1].x, 640.0f);
    EXPECT_EQ(line->vertices[1].y, 0.5f);

    // An origin away from the corner shows whether later 2D coordinates are taken relative to the
    // frame.
    renderer_BeginFrame(100, 50, 400, 300, 0);
    Dev.Clear();
    renderer_FillRectangle(0x123456, 5, 6, 15, 16);
    // The fill is a buffer clear limited by the clip window. Depth is masked so that only colour
    // changes, and the frame's own window must be set again, or later drawing would stay cut to
    // the small rectangle.
    EXPECT_EQ(Dev.Ops(), (std::vector<std::string>{"ClipWindow", "DepthMask", "BufferClear", "DepthMask",
                                                   "ClipWindow"}));
    // The frame's origin is added to the edges: 100 + 5, 50 + 6, 100 + 15, 50 + 16.
    EXPECT_EQ(Dev.All("ClipWindow")[0]->args, (std::vector<double>{105, 56, 115, 66}));
    EXPECT_EQ(Args("ClipWindow"), (std::vector<double>{100, 50, 400, 300}));
    EXPECT_EQ(Args("BufferClear"), (std::vector<double>{0x123456, 0, 0xFFFF}));

    renderer_PutPixel(0x102030, 3, 4);
    // Refers into the recorded call, so it may only be read before the log is cleared again.
    const GlideVertex &v = Dev.Last("DrawPoint")->vertices[0];
    EXPECT_EQ(v.x, 103);
    EXPECT_EQ(v.y, 54);
    EXPECT_EQ(v.r, 0x10);
    EXPECT_EQ(v.b, 0x30);

    Dev.Clear();
    renderer_ClearDepth();
    renderer_ClearToColor(0xABCDEF);
    // Clearing depth masks colour, while clearing to a colour uses no mask and so resets depth as
    // well.
    EXPECT_EQ(Dev.Ops(), (std::vector<std::string>{"ColorMask", "BufferClear", "ColorMask", "BufferClear"}));
    EXPECT_EQ(Args("BufferClear"), (std::vector<double>{0xABCDEF, 0, 0xFFFF}));
}

TEST_F(GlideFrames, FrameBufferLocksCopiesAndCapture) {
    ASSERT_EQ(Start(), 1);
    FrameBufferLock write{1, nullptr, 0}, read{0, nullptr, 0};
    renderer_LockFrameBuffer(&write);
    ASSERT_EQ(write.pixels, Dev.Back.data());
    // The pitch is in bytes: 640 pixels of 16 bits.
    EXPECT_EQ(write.pitch, 1280);
    EXPECT_EQ(Args("LfbLock"),
              (std::vector<double>{GLIDE_LFB_WRITE, GLIDE_BUFFER_BACK, GLIDE_LFBMODE_1555, 0, 0, 20}));
    // One lock at a time.
    renderer_LockFrameBuffer(&read);
    // A refused lock leaves the pointer null, which is how the caller can tell, and nothing is
    // sent to the board.
    EXPECT_EQ(read.pixels, nullptr);
    EXPECT_EQ(Dev.Count("LfbLock"), 1);
    renderer_UnlockFrameBuffer(&write);
    EXPECT_EQ(Args("LfbUnlock"), (std::vector<double>{1, 1}));
    // Unlocking a second time must send nothing, since the lock is no longer held.
    renderer_UnlockFrameBuffer(&write);
    EXPECT_EQ(Dev.Count("LfbUnlock"), 1);
    renderer_LockFrameBuffer(&read);
    // Reading locks the front buffer, the picture on show, while writing above locked the back
    // buffer.
    EXPECT_EQ(read.pixels, Dev.Front.data());
    EXPECT_EQ(Args("LfbLock"), (std::vector<double>{0, 0, 0xFF, 0, 0, 20}));
    renderer_UnlockFrameBuffer(&read);
    EXPECT_EQ(Args("LfbUnlock"), (std::vector<double>{0, 0}));

    // A copy is cut at the screen's edges and sets the opaque bit.
    BitmapHandle b = Bitmap(4, 4, 0x1234);
    // Only the bitmap's upper left 2 x 2 pixels fit here, at columns 638 and 639 of rows 478 and
    // 479. The copy at (-2, -3) keeps its last two columns and its last row, which land on pixels
    // 0 and 1; pixel 2 and the start of the next row stay untouched.
    renderer_CopyBitmapToScreen(b, 638, 478);
    renderer_CopyBitmapToScreen(b, -2, -3);
    // 0x1234 with the top bit set is 0x9234.
    EXPECT_EQ(Dev.Back[479 * 640 + 639], 0x9234);
    EXPECT_EQ(Dev.Back[478 * 640 + 638], 0x9234);
    EXPECT_EQ(Dev.Back[0], 0x9234);
    EXPECT_EQ(Dev.Back[1], 0x9234);
    EXPECT_EQ(Dev.Back[2], 0);
    EXPECT_EQ(Dev.Back[640], 0);

    // Capture at gamma 1.0: 5-bit channels come back unchanged, green loses its lowest bit.
    Dev.Front[0] = 0xFFFF;
    // The front buffer holds 5-6-5 pixels, so green 20 becomes 10 and green 63 becomes 31, while
    // red and blue keep their values.
    Dev.Front[1] = static_cast<uint16_t>(10 << 11 | 20 << 5 | 5);
    Dev.Front[2] = static_cast<uint16_t>(63 << 5);
    BitmapHandle screen = Bitmap(640, 480, 0);
    renderer_CaptureScreen(screen);
    EXPECT_EQ(bitmap_Pixels(screen)[0], 0xFFFF);
    EXPECT_EQ(bitmap_Pixels(screen)[1], Rgb1555(10, 10, 5));
    EXPECT_EQ(bitmap_Pixels(screen)[2], Rgb1555(0, 31, 0));
    // A black pixel still gets the opaque bit.
    EXPECT_EQ(bitmap_Pixels(screen)[3], 0x8000);

    // A bitmap that is not the screen's size, or a lock that fails, leaves the bitmap alone.
    BitmapHandle small = Bitmap(64, 64, 0x1111);
    Dev.Clear();
    renderer_CaptureScreen(small);
    // The size is checked before the lock, so no lock is even tried.
    EXPECT_EQ(Dev.Count("LfbLock"), 0);
    EXPECT_EQ(bitmap_Pixels(small)[0], 0x1111);
    Dev.LfbLockFails = true;
    // This one has the screen's size, so only the failing lock can keep it from being overwritten.
    BitmapHandle other = Bitmap(640, 480, 0x2222);
    renderer_CaptureScreen(other);
    renderer_CopyBitmapToScreen(b, 100, 100);
    EXPECT_EQ(bitmap_Pixels(other)[0], 0x2222);
    // A lock that failed must not be released.
    EXPECT_EQ(Dev.Count("LfbUnlock"), 0);
}

} // namespace
