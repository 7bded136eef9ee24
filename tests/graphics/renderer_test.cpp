/*
 * Tests the renderer's front end with recording back ends in the drivers' places, checking which
 * calls get through, with what arguments, and which values the front end keeps for itself. A test
 * picks a driver with Start, calls renderer functions, and reads the recorder that Of(driver)
 * returns. Start leaves the recorders empty, so counts taken afterwards cover only what followed
 * it. One table of operations is run against each driver in turn, while the remaining tests look
 * at start-up and shutdown, options, frame counters, and the bitmap drawing built on top of the
 * basic calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/errors/exithandlers.h"
#include "graphics/3d/viewpoint.h"
#include "platform/gliderecorder.h"
#include "renderfixture.h"

namespace {

using RendererTest = RendererFixture;

// One bit for each back end, so that a table entry can name any set of them. The two software
// drivers share a single bit.
enum : unsigned { S = 1, O = 2, D = 4, G = 8, HW = O | D | G, ALL = S | HW };

// One operation of the front end: the name the recorder logs it under, the back ends that offer
// it, and a call that triggers it.
struct RouteCase {
    const char *op;
    unsigned routes;
    std::function<void()> call;
    std::vector<double> args; // what the back end must receive; empty: not checked
};

// These objects live at namespace scope so that the lambdas in the table can use them without
// capturing anything. Their values reappear as expected arguments: the settings' 800 and 600 for
// ApplySettings, the lock's 1 for LockFrameBuffer.
ViewPoint RoutePoint{};
ViewPoint *RoutePoints[1] = {&RoutePoint};
FrameBufferLock RouteLock{1, nullptr, 0};
RendererSettings RouteSettings{0, 0, 1.0f, 16, 800, 600, 0};

// Built once, on first use. Arguments are recorded as doubles, so enums and booleans show up as
// plain numbers: true as 1, BLEND_ADD_TEX as 33. Fractions such as 1.5 and 0.25 are exact in
// binary, so they survive the trip from float and can be compared for equality. To read an entry:
// SetMipmapping has S | D | G, so with the OpenGL driver it must record nothing.
const std::vector<RouteCase> &Routes() {
    static const std::vector<RouteCase> cases = {
        {"Close", HW, [] { renderer_Close(); }, {}},
        {"ApplySettings", HW, [] { renderer_ApplySettings(&RouteSettings); }, {800, 600}},
        {"GetState",
         ALL,
         [] {
             RendererState s{};
             renderer_GetState(&s);
         },
         {}},
        {"EndFrame", D, [] { renderer_EndFrame(); }, {}},
        {"Flip", HW, [] { renderer_Flip(); }, {}},
        {"FrameStats",
         HW,
         [] {
             RendererFrameStats s;
             renderer_FrameStats(&s);
         },
         {}},
        {"ResetFrameCounters", ALL, [] { renderer_ResetFrameCounters(); }, {}},
        {"SetSoftwareFrameBuffer",
         S,
         [] { renderer_SetSoftwareFrameBuffer(1.5f, 320, 200, 640, nullptr); },
         {1.5, 320, 200, 640}},
        {"GetViewportSize",
         ALL,
         [] {
             int w, h;
             renderer_GetViewportSize(&w, &h);
         },
         {}},
        {"AspectRatio", ALL, [] { renderer_AspectRatio(); }, {}},
        {"SetTextureMode", ALL, [] { renderer_SetTextureMode(TEXMODE_PERSPECTIVE); }, {2}},
        {"SetShadeMode", ALL, [] { renderer_SetShadeMode(SHADE_VERTEX); }, {1}},
        {"SetLightColorMode", ALL, [] { renderer_SetLightColorMode(LIGHT_RGB); }, {1}},
        {"SetBlendMode", ALL, [] { renderer_SetBlendMode(BLEND_ADD_TEX); }, {33}},
        {"SetConstantAlpha", HW, [] { renderer_SetConstantAlpha(77); }, {77}},
        {"SetAlphaScale", HW, [] { renderer_SetAlphaScale(0.5f); }, {0.5}},
        {"GetAlphaScale", HW, [] { renderer_GetAlphaScale(); }, {}},
        {"SetSolidColor", ALL, [] { renderer_SetSolidColor(0x123456); }, {0x123456}},
        {"SetTextureWrap", HW, [] { renderer_SetTextureWrap(WRAP_CLAMP_U); }, {2}},
        {"SetTextureFilter", HW, [] { renderer_SetTextureFilter(true); }, {1}},
        {"SetMipmapping", S | D | G, [] { renderer_SetMipmapping(true); }, {1}},
        {"EnableDepthTest", HW, [] { renderer_EnableDepthTest(true); }, {1}},
        {"SetDepthWrite", HW, [] { renderer_SetDepthWrite(false); }, {0}},
        {"SetDepthRange", HW, [] { renderer_SetDepthRange(0.25f, 0.75f); }, {0.25, 0.75}},
        {"EnableFog", ALL, [] { renderer_EnableFog(true); }, {1}},
        {"SetFogRange", ALL, [] { renderer_SetFogRange(5, 50); }, {5, 50}},
        {"SetFogColor", HW, [] { renderer_SetFogColor(0xABCDEF); }, {0xABCDEF}},
        {"DrawPolygon", ALL, [] { renderer_DrawPolygon(12, RoutePoints, 1, TEXKIND_LIGHTMAP); }, {12, 1, 1}},
        {"DrawLine2D", ALL, [] { renderer_DrawLine2D(1, 2, 3, 4); }, {1, 2, 3, 4}},
        {"DrawLine3D", HW, [] { renderer_DrawLine3D(&RoutePoint, &RoutePoint); }, {}},
        {"FillRectangle", ALL, [] { renderer_FillRectangle(7, 1, 2, 3, 4); }, {7, 1, 2, 3, 4}},
        {"PutPixel", S | O | G, [] { renderer_PutPixel(7, 5, 6); }, {7, 5, 6}},
        {"ReadPixel", S | O, [] { renderer_ReadPixel(5, 6); }, {5, 6}},
        {"FillCircle", S, [] { renderer_FillCircle(7, 5, 6, 9); }, {7, 5, 6, 9}},
        {"DrawCircle", S, [] { renderer_DrawCircle(5, 6, 9); }, {5, 6, 9}},
        {"ClearToColor", HW, [] { renderer_ClearToColor(0x00FF00); }, {0x00FF00}},
        {"ClearDepth", HW, [] { renderer_ClearDepth(); }, {}},
        {"FlushTextures", O | D, [] { renderer_FlushTextures(); }, {}},
        {"PreloadTexture", D, [] { renderer_PreloadTexture(9, TEXKIND_LIGHTMAP); }, {9, 1}},
        {"ReleaseTexture", D, [] { renderer_ReleaseTexture(9, TEXKIND_BUMPMAP); }, {9, 2}},
        {"LowTextureMemory", G, [] { renderer_LowTextureMemory(); }, {}},
        {"CanBumpMap", D, [] { renderer_CanBumpMap(); }, {}},
        {"CaptureScreen", HW, [] { renderer_CaptureScreen(3); }, {3}},
        {"CopyBitmapToScreen", HW, [] { renderer_CopyBitmapToScreen(3, 1, 2); }, {3, 1, 2}},
        {"PrepareScreenCopy", O | D, [] { renderer_PrepareScreenCopy(true); }, {1}},
        {"LockFrameBuffer", S | D | G, [] { renderer_LockFrameBuffer(&RouteLock); }, {1}},
        {"UnlockFrameBuffer", S | D | G, [] { renderer_UnlockFrameBuffer(&RouteLock); }, {}},
        {"GetDirectDraw",
         D,
         [] {
             void *p, *b;
             renderer_GetDirectDraw(&p, &b);
         },
         {}},
    };
    return cases;
}

// Maps a driver number to its bit. An unknown driver gets 0, which matches no entry's set, so
// nothing is expected to be routed for it.
unsigned RouteOf(int driver) {
    switch (driver) {
    case DRIVER_SOFTWARE0:
    case DRIVER_SOFTWARE16:
        return S;
    case DRIVER_OPENGL:
        return O;
    case DRIVER_DIRECT3D:
        return D;
    case DRIVER_GLIDE:
        return G;
    default:
        return 0;
    }
}

// Each operation reaches the current driver's back end exactly once, with its arguments unchanged, when
// that driver offers it, and no back end otherwise; with driver 5 nothing reaches any back end.
TEST_F(RendererTest, EveryOperationReachesOnlyTheCurrentBackEndOnce) {
    // Runs one past the last real driver: 5 stands for no valid back end.
    for (int driver = 0; driver <= 5; driver++) {
        for (const RouteCase &c : Routes()) {
            // Starting anew for each case empties the recorders, so the total below counts this
            // one call and nothing from the case before.
            Start(driver);
            c.call();
            bool routed = (RouteOf(driver) & c.routes) != 0;
            // Five drivers, but four recorders, since both software drivers use the same one.
            for (int slot = 0; slot < 4; slot++) {
                // The range check has to come first: it keeps Of from being asked for driver 5.
                bool current = driver <= 4 && &Rec[slot] == &Of(driver);
                int expected = routed && current ? 1 : 0;
                int total = static_cast<int>(Rec[slot].Calls.size());
                EXPECT_EQ(Rec[slot].Count(c.op), expected)
                    << c.op << " driver " << driver << " slot " << slot;
                // Comparing the total as well as the named count catches an operation that sends
                // extra calls along with its own.
                EXPECT_EQ(total, expected) << c.op << " driver " << driver << " slot " << slot;
                if (expected && !c.args.empty()) {
                    EXPECT_EQ(Rec[slot].Last(c.op)->args, c.args) << c.op << " driver " << driver;
                }
            }
        }
    }
}

TEST_F(RendererTest, SoftwareFrameTakesTheWindowWithoutClearFlags) {
    Start(DRIVER_SOFTWARE16);
    renderer_BeginFrame(10, 20, 110, 220, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
    // The software back end gets the same window but 0 in place of the clear flags; Direct3D below
    // gets both flags, 3.
    EXPECT_EQ(Of(DRIVER_SOFTWARE16).Last("BeginFrame")->args, (std::vector<double>{10, 20, 110, 220, 0}));
    Start(DRIVER_DIRECT3D);
    renderer_BeginFrame(10, 20, 110, 220, RENDER_CLEAR_DEPTH | RENDER_CLEAR_COLOR);
    EXPECT_EQ(Of(DRIVER_DIRECT3D).Last("BeginFrame")->args, (std::vector<double>{10, 20, 110, 220, 3}));
    int w = 0, h = 0;
    // The size comes from the window given to BeginFrame: 110 - 10 = 100 wide and 220 - 20 = 200
    // high.
    renderer_GetViewportSize(&w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 200);
}

TEST_F(RendererTest, DriverOutsideTheTableFailsAndAnswersDefaults) {
    EXPECT_EQ(renderer_Init(5, nullptr, nullptr), 0);
    // The start fails, yet the driver number is stored, so the calls that follow really run with
    // driver 5 and have to fall back on their defaults.
    EXPECT_EQ(RendererDriver, 5);
    EXPECT_STREQ(renderer_LastError(),
                 "No renderer set.  Make sure you have run the game from the launcher.");
    EXPECT_EQ(renderer_AspectRatio(), -1.0f);
    EXPECT_EQ(renderer_GetAlphaScale(), 1.0f);
    EXPECT_EQ(renderer_ReadPixel(1, 1), 0);
    // A drawing function made up of several basic calls must stay silent too, not just the single
    // operations.
    renderer_DrawBitmapRect(0, 0, 10, 10, 0, 0, 0, 1, 1, 1, -1, nullptr);
    for (auto &r : Rec)
        EXPECT_TRUE(r.Calls.empty());
}

TEST_F(RendererTest, FreshFrontEndIsSoftwareWithZeroStatsAndTheGenericError) {
    renderer_Reset();
    EXPECT_EQ(RendererDriver, DRIVER_SOFTWARE16);
    EXPECT_STREQ(renderer_LastError(), "Generic renderer error");
    // Filled with non-zero values first, so that the zeros below prove the call writes to the
    // record even under a software driver.
    RendererFrameStats s{1, 2, 3};
    renderer_FrameStats(&s);
    EXPECT_EQ(s.polygons, 0);
    EXPECT_EQ(s.vertices, 0);
    EXPECT_EQ(s.uploads, 0);
}

// The built-in hardware back ends are absent: they fail to start and leave the error text alone.
TEST_F(RendererTest, AbsentHardwareBackEndFailsToStart) {
    renderer_Reset();
    // A Glide board whose library lacks an entry point.
    GlideRecorder board;
    board.MissingNames = {"grSstWinOpen"};
    plat_GlideSetDevice(&board);
    RendererSettings s{0, 0, 1, 16, 640, 480, 0};
    EXPECT_EQ(renderer_Init(DRIVER_GLIDE, nullptr, &s), 0);
    // The board is a local object, so the device pointer is cleared before it goes away.
    plat_GlideSetDevice(nullptr);
    EXPECT_STREQ(renderer_LastError(), "Failed to load glide dll!\n");
    // The start gave up over the missing entry point before making a single call to the board.
    EXPECT_TRUE(board.Calls.empty());
    // A failed hardware start does not block a later one: software starts and takes its screen
    // size from the same settings.
    EXPECT_EQ(renderer_Init(DRIVER_SOFTWARE16, nullptr, &s), 1);
    RendererState st{};
    renderer_GetState(&st);
    EXPECT_EQ(st.screen_width, 640);
    EXPECT_EQ(st.screen_height, 480);
}

TEST_F(RendererTest, FlipPublishesTheFrameCountersAndCloseHidesThem) {
    Start(DRIVER_OPENGL);
    ViewPoint p[3]{};
    ViewPoint *list[3] = {&p[0], &p[1], &p[2]};
    renderer_DrawPolygon(0, list, 3, TEXKIND_BITMAP);
    // Two polygons with 3 + 2 = 5 vertices. The counters add up over the frame, and the stats
    // still read 0 until Flip publishes them.
    renderer_DrawPolygon(0, list, 2, TEXKIND_BITMAP);
    RendererFrameStats s;
    renderer_FrameStats(&s);
    EXPECT_EQ(s.polygons, 0);
    renderer_Flip();
    renderer_FrameStats(&s);
    EXPECT_EQ(s.polygons, 2);
    EXPECT_EQ(s.vertices, 5);
    // Nothing was drawn since the last flip, so this one publishes zero: each flip also starts the
    // count afresh.
    renderer_Flip();
    renderer_FrameStats(&s);
    EXPECT_EQ(s.polygons, 0);

    renderer_DrawPolygon(0, list, 3, TEXKIND_BITMAP);
    renderer_Flip();
    renderer_Close();
    // The flip had published one polygon, but once the back end is closed the stats read 0 again.
    renderer_FrameStats(&s);
    EXPECT_EQ(s.polygons, 0);
}

TEST_F(RendererTest, DriverSetsTheGlobalFlags) {
    struct Case {
        int driver;
        bool hardware, stateLimited;
    };
    // Driver number, then the two flags expected. Glide is the odd one out: it is hardware but not
    // state-limited.
    for (Case c : {Case{0, false, false}, Case{1, false, false}, Case{2, true, true}, Case{3, true, true},
                   Case{4, true, false}}) {
        // Only the Glide recorder is told to turn multitexture on, so the flag has to be off again
        // for a driver started without it.
        Of(c.driver).InitSetsMultitexture = c.driver == DRIVER_GLIDE;
        // Set against the expected result, so that the start itself has to clear it.
        RendererNoLightmaps = true;
        Start(c.driver);
        EXPECT_EQ(RendererHardware, c.hardware) << c.driver;
        EXPECT_EQ(RendererStateLimited, c.stateLimited) << c.driver;
        EXPECT_FALSE(RendererNoLightmaps) << c.driver;
        // Only the back end's start-up sets the multitexture flag.
        EXPECT_EQ(RendererMultitexture, c.driver == DRIVER_GLIDE) << c.driver;
    }
}

TEST_F(RendererTest, LightmapOptionsAfterStartAndSettings) {
    struct Case {
        const char *line;
        bool noLightmaps, multitexture;
    };
    // Each case gives the command line, then the two flags expected. -nolightmaps also switches
    // multitexture off, and it wins over -forcelightmaps whichever comes first. -nomultitexture
    // leaves the lightmaps alone.
    for (Case c :
         {Case{"", false, true}, Case{"-nolightmaps", true, false}, Case{"-FORCELIGHTMAPS", false, true},
          Case{"-nolightmaps -forcelightmaps", true, false},
          Case{"-forcelightmaps -nolightmaps", true, false}, Case{"-nomultitexture", false, false}}) {
        // Drops the options of the previous case, which would otherwise add up.
        args_Reset();
        args_Gather(c.line);
        // The back end turns multitexture on at start, so a false result can only come from the
        // options being read after it.
        Of(DRIVER_OPENGL).InitSetsMultitexture = true;
        Start(DRIVER_OPENGL);
        EXPECT_EQ(RendererNoLightmaps, c.noLightmaps) << c.line;
        EXPECT_EQ(RendererMultitexture, c.multitexture) << c.line;

        // Applying settings reads them again.
        RendererNoLightmaps = false;
        // The lightmap flag was just set to false by hand, so where true is expected it must come
        // from the command line being read again.
        renderer_ApplySettings(&RouteSettings);
        EXPECT_EQ(RendererNoLightmaps, c.noLightmaps) << c.line;
        EXPECT_EQ(RendererMultitexture, c.multitexture) << c.line;
    }
}

TEST_F(RendererTest, FailedStartReadsNoOptionsAndKeepsTheBackEndsText) {
    args_Gather("-nolightmaps");
    Of(DRIVER_DIRECT3D).InitResult = 0;
    EXPECT_EQ(Start(DRIVER_DIRECT3D), 0);
    // With a result of 0 the start has failed, and the option given above leaves no trace.
    EXPECT_FALSE(RendererNoLightmaps);
    // Any result but 0 counts as started, even a negative one: it is handed back unchanged and the
    // options are read.
    Of(DRIVER_DIRECT3D).InitResult = -1;
    EXPECT_EQ(Start(DRIVER_DIRECT3D), -1);
    EXPECT_TRUE(RendererNoLightmaps);
}

TEST_F(RendererTest, LastErrorKeepsAtMost255Characters) {
    std::string text(300, 'x');
    // Index 254 is the 255th character, the last that fits; index 255 is the first to be cut.
    // Marking them differently shows exactly where the cut falls.
    text[254] = 'a';
    text[255] = 'b';
    renderer_SetLastError(text.c_str());
    std::string kept = renderer_LastError();
    EXPECT_EQ(kept.size(), 255u);
    EXPECT_EQ(kept.back(), 'a');
    // A shorter text replaces the long one completely, with no tail of it left behind.
    renderer_SetLastError("short");
    EXPECT_STREQ(renderer_LastError(), "short");
}

TEST_F(RendererTest, AlphaScaleIsClampedBeforeForwarding) {
    Start(DRIVER_GLIDE);
    // Pairs of the value given and the value that must arrive, with limits at 0 and 1. The getter
    // returns the limited value too, not the one the caller passed.
    for (auto [given, sent] : {std::pair{-0.5f, 0.0f}, {2.0f, 1.0f}, {0.25f, 0.25f}}) {
        renderer_SetAlphaScale(given);
        EXPECT_EQ(Of(DRIVER_GLIDE).Last("SetAlphaScale")->args[0], sent) << given;
        EXPECT_EQ(renderer_GetAlphaScale(), sent);
    }
}

TEST_F(RendererTest, FrontEndValuesAndTheDirect3DBumpRequest) {
    Start(DRIVER_OPENGL);
    renderer_SetDepthBias(-0.5f);
    renderer_SetSecondTexture(42);
    renderer_SetOverlayMode(OVERLAY_ADD);
    renderer_SetBumpMap(true, 7);
    EXPECT_EQ(RendererDepthBias, -0.5f);
    EXPECT_EQ(RendererSecondTexture, 42);
    EXPECT_EQ(RendererOverlayMode, OVERLAY_ADD);
    // OpenGL ignores the bump request; only Direct3D takes it. The other values are stored under
    // any driver.
    EXPECT_FALSE(RendererBumpMapOn);
    Start(DRIVER_DIRECT3D);
    renderer_SetBumpMap(true, 7);
    EXPECT_TRUE(RendererBumpMapOn);
    EXPECT_EQ(RendererBumpMap, 7);
    // A restart keeps the front end's values.
    EXPECT_EQ(RendererSecondTexture, 42);
    // These settings live in globals of the front end and are not forwarded, so the recorders stay
    // empty.
    for (auto &r : Rec)
        EXPECT_TRUE(r.Calls.empty());
}

TEST_F(RendererTest, DirectDrawOnlyFromAStartedDirect3D) {
    int object = 0;
    // Both pointers start out non-null, so that finding null afterwards proves the call cleared
    // them.
    void *primary = &object, *back = &object;
    Start(DRIVER_OPENGL);
    EXPECT_EQ(renderer_GetDirectDraw(&primary, &back), nullptr);
    EXPECT_EQ(primary, nullptr);
    EXPECT_EQ(back, nullptr);

    Of(DRIVER_DIRECT3D).DirectDrawResult = &object;
    Start(DRIVER_DIRECT3D);
    EXPECT_EQ(renderer_GetDirectDraw(&primary, &back), &object);
    // The recorder would still hand out the object; after Close the front end no longer asks it.
    renderer_Close();
    EXPECT_EQ(renderer_GetDirectDraw(&primary, &back), nullptr);
}

TEST_F(RendererTest, CloseRunsAtExitOnceAndInitAgainAfterClose) {
    Start(DRIVER_GLIDE);
    // A second start without a Close in between must not lead to a second Close at exit.
    Start(DRIVER_GLIDE);
    exit_RunHandlers();
    EXPECT_EQ(Of(DRIVER_GLIDE).Count("Close"), 1);
    // The exit handler has already closed the back end, so this call does nothing.
    renderer_Close();
    EXPECT_EQ(Of(DRIVER_GLIDE).Count("Close"), 1);
    EXPECT_EQ(Start(DRIVER_GLIDE), 1);
    renderer_Close();
    // The count is 1 and not 2 because Start emptied the recorder: this is the Close that belongs
    // to the new start.
    EXPECT_EQ(Of(DRIVER_GLIDE).Count("Close"), 1);
}

// The points of the one polygon drawn.
std::vector<ViewPoint> OnlyPolygon(const RecordingBackend &r) {
    // A wrong count is reported but does not stop the test. With nothing drawn an empty list comes
    // back, which keeps polys[0] from being read.
    auto polys = r.Polygons();
    EXPECT_EQ(polys.size(), 1u);
    return polys.empty() ? std::vector<ViewPoint>{} : polys[0]->points;
}

TEST_F(RendererTest, BitmapRectangleIsAQuadOfScreenPoints) {
    Start(DRIVER_OPENGL);
    float alphas[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    // The arguments are the rectangle's two corners, the texture, the u and v of both corners, the
    // depth, the colour and one alpha for each corner.
    renderer_DrawBitmapRect(10, 20, 50, 70, 5, 0.1f, 0.2f, 0.9f, 0.8f, 3.5f, 0xFF8000, alphas);
    RecordingBackend &r = Of(DRIVER_OPENGL);
    EXPECT_EQ(r.Last("SetTextureMode")->args[0], TEXMODE_AFFINE);
    EXPECT_EQ(r.Last("DrawPolygon")->args, (std::vector<double>{5, 4, TEXKIND_BITMAP}));
    auto pts = OnlyPolygon(r);
    ASSERT_EQ(pts.size(), 4u);
    // The corners run from the first one along the top edge and then back along the bottom: (10,
    // 20), (50, 20), (50, 70), (10, 70).
    const float xs[4] = {10, 50, 50, 10}, ys[4] = {20, 20, 70, 70};
    const float us[4] = {0.1f, 0.9f, 0.9f, 0.1f}, vs[4] = {0.2f, 0.2f, 0.8f, 0.8f};
    for (int i = 0; i < 4; i++) {
        // The points are given directly in screen coordinates, and the flag marks them as already
        // projected.
        EXPECT_EQ(pts[i].flags, VP_SCREEN_DONE);
        EXPECT_EQ(pts[i].sx, xs[i]);
        EXPECT_EQ(pts[i].sy, ys[i]);
        EXPECT_EQ(pts[i].u, us[i]);
        EXPECT_EQ(pts[i].v, vs[i]);
        EXPECT_EQ(pts[i].z, 3.5f);
        EXPECT_FLOAT_EQ(pts[i].r, 1.0f);
        // The colour 0xFF8000 splits into bytes 255, 128 and 0, each divided by 255.
        EXPECT_FLOAT_EQ(pts[i].g, 128 / 255.0f);
        EXPECT_FLOAT_EQ(pts[i].b, 0.0f);
        EXPECT_EQ(pts[i].a, alphas[i]);
    }

    r.Clear();
    // Without alphas the pointer may be null, and the colour -1 has all its bits set, which gives
    // white.
    renderer_DrawBitmapRect(0, 0, 8, 8, 5, 0, 0, 1, 1, 1, -1, nullptr);
    EXPECT_EQ(OnlyPolygon(r)[0].r, 1.0f);
}

TEST_F(RendererTest, BitmapAtDrawsMipZeroSizeWithFilteringOffForIt) {
    BitmapHandle b = bitmap_Create(32, 16, 0);
    Start(DRIVER_DIRECT3D);
    renderer_DrawBitmapAt(b, 100, 50);
    RecordingBackend &r = Of(DRIVER_DIRECT3D);
    EXPECT_EQ(r.Last("SetBlendMode")->args[0], BLEND_CONST_TEX);
    EXPECT_EQ(r.Last("SetConstantAlpha")->args[0], 255);
    EXPECT_EQ(r.Last("SetShadeMode")->args[0], SHADE_NONE);
    EXPECT_EQ(r.Last("SetLightColorMode")->args[0], LIGHT_INTENSITY);
    // Filtering goes off before the bitmap and on again as the very last call, so that the pixels
    // are copied sharply and later drawing is not affected.
    ASSERT_EQ(r.Count("SetTextureFilter"), 2);
    EXPECT_EQ(r.Calls.back().op, "SetTextureFilter");
    EXPECT_EQ(r.Calls.back().args[0], 1);
    auto pts = OnlyPolygon(r);
    EXPECT_EQ(pts[0].sx, 100);
    EXPECT_EQ(pts[0].sy, 50);
    // The opposite corner is the position plus the bitmap's own size: 100 + 32 = 132 and 50 + 16 =
    // 66.
    EXPECT_EQ(pts[2].sx, 132);
    EXPECT_EQ(pts[2].sy, 66);
}

TEST_F(RendererTest, BitmapUVKeepsTheCallersTextureMode) {
    Start(DRIVER_GLIDE);
    renderer_DrawBitmapUV(4, 1, 2, 11, 22, 0.25f, 0.5f, 0.125f, 0.25f);
    RecordingBackend &r = Of(DRIVER_GLIDE);
    EXPECT_EQ(r.Count("SetTextureMode"), 0);
    auto pts = OnlyPolygon(r);
    // The last four arguments are a start and an extent, not two corners: u runs from 0.25 to 0.25
    // + 0.125 = 0.375, v from 0.5 to 0.5 + 0.25 = 0.75.
    EXPECT_EQ(pts[2].u, 0.375f);
    EXPECT_EQ(pts[2].v, 0.75f);
    EXPECT_EQ(pts[3].sx, 1);
    EXPECT_EQ(pts[3].sy, 22);
    EXPECT_EQ(pts[1].z, 1.0f);
}

// Gives each test a 640 x 480 picture cut into chunks of 128 x 128. That takes 640 / 128 = 5
// columns and 480 / 128 = 3.75, so 4 rows: 20 chunks in all.
class ChunkedTest : public RendererFixture {
  protected:
    ChunkedBitmap Picture{};
    void SetUp() override {
        RendererFixture::SetUp();
        BitmapHandle whole = bitmap_Create(640, 480, 0);
        ASSERT_EQ(bitmap_MakeChunked(whole, &Picture), 1);
        // The picture is drawn from its chunks alone, so the whole bitmap is not needed any more.
        bitmap_Release(whole);
    }
    void TearDown() override {
        // The chunks go back before the base fixture takes down what they were made with.
        bitmap_FreeChunked(&Picture);
        RendererFixture::TearDown();
    }
};

TEST_F(ChunkedTest, ChunksAtTheirOwnSizeWithTheDepthTestOff) {
    Start(DRIVER_OPENGL);
    renderer_DrawChunked(&Picture, 7, 9, 255);
    RecordingBackend &r = Of(DRIVER_OPENGL);
    auto polys = r.Polygons();
    ASSERT_EQ(polys.size(), 20u);
    // Chunks are numbered row by row, five to a row, so chunk 6 is row 1, column 1: one chunk
    // right and one down from the picture's corner at (7, 9).
    EXPECT_EQ(polys[6]->args[0], Picture.chunks[6]);
    EXPECT_EQ(polys[6]->points[0].sx, 7 + 128);
    EXPECT_EQ(polys[6]->points[0].sy, 9 + 128);
    // The depth test must be switched off before the first chunk and on again after the last, and
    // these two calls enclose all the others.
    EXPECT_EQ(r.Calls.front().op, "EnableDepthTest");
    EXPECT_EQ(r.Calls.front().args[0], 0);
    EXPECT_EQ(r.Calls.back().op, "EnableDepthTest");
    EXPECT_EQ(r.Calls.back().args[0], 1);
}

// 640 x 480 in 128 x 128 chunks, scaled to 800 x 600 on an 800 x 600 screen: 160 x 160 chunks, and the
// last row cut to 120 pixels at vb 0.75.
TEST_F(ChunkedTest, ScaledChunksAreCutAtTheViewport) {
    Start(DRIVER_DIRECT3D, 800, 600);
    renderer_DrawChunkedScaled(&Picture, 0, 0, 800, 600, 128);
    RecordingBackend &r = Of(DRIVER_DIRECT3D);
    EXPECT_EQ(r.Last("SetConstantAlpha")->args[0], 128);
    EXPECT_EQ(r.Last("SetBlendMode")->args[0], BLEND_CONST_TEX);
    EXPECT_EQ(r.Last("SetTextureWrap")->args[0], WRAP_REPEAT);
    EXPECT_EQ(r.Calls.back().op, "EnableDepthTest");
    auto polys = r.Polygons();
    ASSERT_EQ(polys.size(), 20u);
    for (int i = 0; i < 20; i++) {
        const auto &p = polys[i]->points;
        int row = i / 5, col = i % 5;
        EXPECT_EQ(p[0].sx, col * 160) << i;
        EXPECT_EQ(p[0].sy, row * 160) << i;
        EXPECT_EQ(p[2].sx, col * 160 + 160) << i;
        // Uncut, the last row would reach 3 × 160 + 160 = 640. It stops at the screen's 600, and v
        // shrinks by the same share, 120 / 160 = 0.75, so the picture is cropped and not squeezed.
        EXPECT_EQ(p[2].sy, row == 3 ? 600 : row * 160 + 160) << i;
        EXPECT_EQ(p[2].u, 1.0f) << i;
        EXPECT_EQ(p[2].v, row == 3 ? 0.75f : 1.0f) << i;
    }
}

TEST_F(RendererTest, BlitCopiesOpaquePixelsThroughTheLock) {
    uint16_t screen[4 * 6] = {};
    uint16_t source[3 * 5];
    // Each pixel holds its own index, and the odd ones also have the top bit set, which marks them
    // as opaque.
    for (int i = 0; i < 15; i++)
        source[i] = static_cast<uint16_t>((i % 2 ? 0x8000 : 0) | i);
    Start(DRIVER_SOFTWARE16);
    // The screen is 5 pixels wide, but its rows are 6 pixels (12 bytes) apart. The sixth column is
    // padding and must come out untouched.
    renderer_SetSoftwareFrameBuffer(1, 5, 4, 6 * 2, screen);
    // Rows of 5 pixels (10 bytes); 2 x 2 from (1, 1) to (3, 2).
    renderer_BlitToFrameBuffer(1, 1, 2, 2, 3, 2, source, 10);
    EXPECT_EQ(Of(DRIVER_SOFTWARE16).Count("LockFrameBuffer"), 1);
    EXPECT_EQ(Of(DRIVER_SOFTWARE16).Count("UnlockFrameBuffer"), 1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            uint16_t want = 0;
            // The target covers x 3 to 4 and y 2 to 3. Screen (3, 2) reads source index 1 × 5 + 1
            // = 6, which is even and so leaves 0; screen (4, 2) reads index 7 and receives 0x8007.
            if (y >= 2 && x >= 3 && x < 5) {
                uint16_t s = source[(y - 2 + 1) * 5 + (x - 3 + 1)];
                want = (s & 0x8000) ? s : 0;
            }
            EXPECT_EQ(screen[y * 6 + x], want) << x << "," << y;
        }

    // OpenGL has no frame-buffer lock: nothing is copied.
    Start(DRIVER_OPENGL);
    renderer_BlitToFrameBuffer(0, 0, 2, 2, 0, 0, source, 10);
    EXPECT_TRUE(Of(DRIVER_OPENGL).Calls.empty());
}

} // namespace
