/*
 * Drives the renderer's public calls on top of two devices. Direct3DTest installs a
 * RecordingD3dDevice, which keeps a text log of calls and can be told to refuse a step, so its
 * cases check which calls were made, how often and with what numbers. LinuxDeviceTest swaps that
 * device for the platform's own and reads finished pixels back from a memory display. In both,
 * textures come from the bitmap and lightmap tables, and frame counts and displayed pixels are
 * read after renderer_Flip. Settings, arguments, system answers and the sleep hook are global, so
 * the fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bitmapfixture.h"
#include "core/app/settingsstore.h"
#include "core/args.h"
#include "game/gameframe.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/direct3d.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "platform/direct3d.h"
#include "platform/settings.h"
#include "platform/sysinfo.h"

namespace {

// Counts the reads of the device name.
class CountingStore : public GameSettingsStore {
  public:
    int reads = 0;
    // Counts and then passes the read on to the base class, so the answers are the same as without
    // the counter.
    bool ReadBytes(const char *name, void *buffer, int *size) override {
        if (std::strcmp(name, "RenderingDeviceName") == 0) reads++;
        return GameSettingsStore::ReadBytes(name, buffer, size);
    }
};

// At file scope because game_SleepMs is a plain function pointer: the lambda put there can capture
// nothing, so it cannot reach the fixture. Emptied in SetUp.
std::vector<int> Sleeps;

class Direct3DTest : public BitmapTest {
  protected:
    // Lives inside the fixture, so TearDown has to take it out of the platform layer before it is
    // destroyed. Failures maps a step to how often it is refused: 1 refuses the first call, -1
    // keeps refusing.
    RecordingD3dDevice Dev;
    CountingStore *Store = nullptr;
    void (*SavedSleep)(int) = nullptr;

    void SetUp() override {
        BitmapTest::SetUp();
        settings_UseMemoryStore();
        Store = new CountingStore;
        args_Reset();
        sys_ResetAnswers();
        renderer_Reset();
        d3d_SetDevice(&Dev);
        Sleeps.clear();
        SavedSleep = game_SleepMs;
        game_SleepMs = [](int ms) { Sleeps.push_back(ms); };
    }
    // The renderer is reset while Dev is still installed, so that what it holds is given back to
    // the device it came from. The bitmap table goes last, since the renderer works on its
    // records.
    void TearDown() override {
        renderer_Reset();
        d3d_SetDevice(nullptr);
        game_SleepMs = SavedSleep;
        delete Store;
        settings_UseMemoryStore();
        args_Reset();
        sys_ResetAnswers();
        BitmapTest::TearDown();
    }

    // The result tells three outcomes apart: 1 means started at the size asked for, -1 means
    // running but fallen back to 640 by 480, and 0 means it did not start.
    int Start(int width = 640, int height = 480, int bits = 16) {
        RendererSettings s{1, 1, 1.5f, static_cast<uint8_t>(bits), width, height, 0};
        return renderer_Init(DRIVER_DIRECT3D, nullptr, &s);
    }
    bool Logged(const std::string &line) const {
        return std::find(Dev.Log.begin(), Dev.Log.end(), line) != Dev.Log.end();
    }
    // The log lines from the first one starting with the prefix on.
    std::vector<std::string> LinesStarting(const std::string &prefix) const {
        std::vector<std::string> out;
        for (const std::string &l : Dev.Log)
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }
    // Devices 10 and 20 have 0 in their last field and do not qualify, so the three drivers offer
    // 11, 21 and 31. The first driver is the primary one, reported as -1 rather than by an
    // identifier.
    void ThreeDrivers() {
        Dev.Drivers = {{true, 0, "Alpha Card"}, {false, 7, "Beta Card"}, {false, 9, "Gamma Card"}};
        // A software device before each hardware one is passed over.
        Dev.DevicesOf = {{{10, false, 0}, {11, true, 1}}, {{20, true, 0}, {21, true, 1}}, {{31, true, 4}}};
    }
};

// The screen position is filled in directly and marked with VP_SCREEN_DONE. Colour and alpha are
// 1, so a test changes just the ones it is about.
ViewPoint Point(float x, float y, float u, float v, float z = 1) {
    ViewPoint p{};
    p.sx = x;
    p.sy = y;
    p.u = u;
    p.v = v;
    p.z = z;
    p.r = p.g = p.b = p.a = 1;
    p.flags = VP_SCREEN_DONE;
    return p;
}

// Corners run from the top left to the top right, bottom right and bottom left, with the texture
// stretched once over the quad. The same coordinates serve the second texture through lu and lv.
void DrawQuad(int handle, float x1, float y1, float x2, float y2, int kind = TEXKIND_BITMAP, float z = 1) {
    ViewPoint pts[4] = {Point(x1, y1, 0, 0, z), Point(x2, y1, 1, 0, z), Point(x2, y2, 1, 1, z),
                        Point(x1, y2, 0, 1, z)};
    for (ViewPoint &p : pts) {
        p.lu = p.u;
        p.lv = p.v;
    }
    ViewPoint *list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
    renderer_DrawPolygon(handle, list, 4, kind);
}

BitmapHandle Filled(int w, int h, uint16_t texel) {
    BitmapHandle b = bitmap_Create(w, h, 0);
    std::fill_n(bitmap_Pixels(b), w * h, texel);
    return b;
}

// Choosing the device and starting
// ---------------------------------------------------------------------------

TEST_F(Direct3DTest, DeviceChoice) {
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(Store->reads, 0);
    renderer_Close();

    ThreeDrivers();
    int driver = 0, device = 0;
    // Names match without regard to case. "Delta Card" fits no driver and falls back to index 0,
    // the primary one.
    const struct {
        const char *name;
        int index, driver, device;
    } cases[] = {{"gamma card", 2, 9, 31}, {"Beta Card", 1, 7, 21}, {"Delta Card", 0, -1, 11}};
    for (const auto &c : cases) {
        Store->WriteText("RenderingDeviceName", c.name, static_cast<int>(std::strlen(c.name)) + 1);
        EXPECT_EQ(direct3d_FindDevices(&driver, &device), c.index) << c.name;
        EXPECT_EQ(driver, c.driver) << c.name;
        EXPECT_EQ(device, c.device) << c.name;
    }
    EXPECT_GT(Store->reads, 0);
    // The store still holds "Delta Card", which gave index 0 a moment ago, so the change to 2 is
    // the argument's doing.
    args_Gather("-useseconddevice");
    EXPECT_EQ(direct3d_FindDevices(&driver, &device), 2);
    // The primary display driver is created without an identifier.
    EXPECT_TRUE(Logged("CreateDirectDraw -1"));
    EXPECT_TRUE(Logged("CreateDirectDraw 9"));

    // No driver has a usable device now: 10 is refused as before, the second list is empty, and 31
    // has 0 in its last field. The search gives -1 and Start turns that into a failure with a
    // message.
    Dev.DevicesOf = {{{10, false, 0}}, {}, {{31, true, 0}}};
    EXPECT_EQ(direct3d_FindDevices(&driver, &device), -1);
    EXPECT_EQ(Start(), 0);
    EXPECT_STREQ(renderer_LastError(), "No Direct3D devices found!!!");
}

TEST_F(Direct3DTest, DirectXVersionCheck) {
    SysDirectXKey key;
    key.version = "4.05.00.0155";
    sys_SetDirectXKey(key);
    EXPECT_EQ(Start(), 0);
    EXPECT_STREQ(renderer_LastError(), "DirectX 6 is not properly installed.");
    // The version is checked before the device is touched, so the log holds nothing.
    EXPECT_TRUE(Dev.Log.empty());
    key.version = "4.06.02.0436";
    sys_SetDirectXKey(key);
    EXPECT_EQ(Start(), 1);
    renderer_Close();
    // Without a version string the number in installedVersion is judged instead, and 5 is too low.
    // With no key at all the check fails as well.
    key.hasVersion = false;
    key.installedVersion = 5;
    sys_SetDirectXKey(key);
    EXPECT_EQ(Start(), 0);
    key.present = false;
    sys_SetDirectXKey(key);
    EXPECT_FALSE(direct3d_CheckDirectXVersion());
}

TEST_F(Direct3DTest, DisplayModeFallsBack) {
    // 24 bits are turned into 16 without counting as a fallback, so the result is 1 and the size
    // is kept.
    ASSERT_EQ(Start(800, 600, 24), 1);
    EXPECT_TRUE(Logged("SetDisplayMode 800 600 16"));
    EXPECT_EQ(D3DSettings.bitDepth, 16);
    renderer_Close();
    EXPECT_TRUE(Logged("RestoreDisplayMode"));

    // Modes are coded as width * 10000 + height, here 10240768. Refusing that one leaves 640 by
    // 480 at 16 bits to fall back to.
    Dev.RefusedModes = {1024 * 10000 + 768};
    EXPECT_EQ(Start(1024, 768, 32), -1);
    EXPECT_EQ(D3DSettings.width, 640);
    EXPECT_EQ(D3DSettings.height, 480);
    EXPECT_EQ(D3DSettings.bitDepth, 16);
    RendererState s{};
    renderer_GetState(&s);
    EXPECT_EQ(s.screen_width, 640);
    EXPECT_EQ(s.screen_height, 480);
    EXPECT_EQ(s.initialized, 1);
    EXPECT_EQ(Dev.ModeWidth, 640);
}

TEST_F(Direct3DTest, RefusedDeviceFallsBackOnce) {
    // One refusal is survived by trying again in the fallback mode, hence two CreateDevice calls.
    // When the refusals go on, Start gives up with 0 and the state stays uninitialized.
    Dev.Failures["CreateDevice"] = 1;
    EXPECT_EQ(Start(800, 600, 32), -1);
    EXPECT_EQ(D3DSettings.width, 640);
    EXPECT_EQ(Dev.CountOf("CreateDevice"), 2);
    renderer_Close();
    Dev.Failures["CreateDevice"] = -1;
    EXPECT_EQ(Start(), 0);
    EXPECT_STREQ(renderer_LastError(), "Create D3D Device3 failed.");
    RendererState s{};
    renderer_GetState(&s);
    EXPECT_EQ(s.initialized, 0);
}

TEST_F(Direct3DTest, StartUpFailuresCloseAndSayWhy) {
    // Each row names a step of start-up and the exact text it must leave in renderer_LastError.
    // The texts are compared letter by letter, so they are written here just as the renderer gives
    // them.
    const struct {
        const char *step;
        const char *text;
    } cases[] = {
        {"QueryDirectDraw4", "DirectDrawCreate2 failed."},
        {"SetCooperativeLevel", "SetCoopLevel EXCULUSIVE failed."},
        {"SetDisplayMode", "SetDisplayMode failed."},
        {"CreateSurface", "CreateSurface (front) failed."},
        {"GetAttached", "CreateSurface (back) failed."},
        {"EnumerateDepthFormats", "Couldn't find a zbuffer format!"},
        {"AttachDepth", "Attach ZBuffer failed."},
        {"CreateViewport", "CreateViewport failed."},
        {"AddViewport", "AddViewport failed."},
        {"SetViewport", "SetViewport failed."},
        {"SetCurrentViewport", "SetCurrentViewport failed."},
        {"EnumerateTextureFormats", "No valid texture formats available!"},
    };
    for (const auto &c : cases) {
        // Cleared each round so that one step alone fails and the release found in the log belongs
        // to this start.
        Dev.Failures.clear();
        Dev.Log.clear();
        Dev.Failures[c.step] = -1;
        EXPECT_EQ(Start(), 0) << c.step;
        EXPECT_STREQ(renderer_LastError(), c.text) << c.step;
        EXPECT_TRUE(Logged("ReleaseDirectDraw")) << c.step;
        EXPECT_TRUE(Dev.Surfaces.empty()) << c.step;
    }
    Dev.Failures.clear();
    Dev.TextureFormats = {d3d_Format1555()};
    EXPECT_EQ(Start(), 0);
    EXPECT_STREQ(renderer_LastError(), "Couldn't find a valid 4444 pixel format!");
    Dev.TextureFormats = {d3d_Format4444()};
    EXPECT_EQ(Start(), 0);
    EXPECT_STREQ(renderer_LastError(),
                 "Couldn't find a valid 1555 pixel format!  Card doesn't support 1555 format!");
}

TEST_F(Direct3DTest, SettingsAppliedInPlaceOrByRestarting) {
    ASSERT_EQ(Start(), 1);
    // Starting from the live settings makes gamma the one difference, which is applied by a new
    // ramp with no mode change. A new size cannot be applied that way and brings a SetDisplayMode.
    RendererSettings s = D3DSettings;
    s.gamma = 2.0f;
    Dev.Log.clear();
    EXPECT_EQ(renderer_ApplySettings(&s), 1);
    EXPECT_EQ(Dev.CountOf("SetDisplayMode"), 0);
    // (128 / 255) ^ (1 / 2) of 65535.
    EXPECT_EQ(Dev.GammaRamp[128], 46431);
    EXPECT_EQ(Dev.GammaRamp[255], 65535);
    s.width = 800;
    s.height = 600;
    EXPECT_EQ(renderer_ApplySettings(&s), 1);
    EXPECT_TRUE(Logged("SetDisplayMode 800 600 16"));
    RendererState st{};
    renderer_GetState(&st);
    EXPECT_EQ(st.screen_width, 800);
}

TEST_F(Direct3DTest, BumpMappingWantsItsEnvironmentMap) {
    // The card is given the bump operation and its texture format, so the false below comes from
    // the missing argument and not from the card.
    Dev.Caps.textureOpCaps |= D3DTEXOPCAPS_BUMPENVMAP;
    Dev.TextureFormats.push_back(d3d_FormatBumpDuDv());
    ASSERT_EQ(Start(), 1);
    EXPECT_FALSE(renderer_CanBumpMap());
    renderer_Close();
    // Asked for, with no "Environment.kgf" to load: start-up fails.
    args_Gather("-bumped");
    EXPECT_EQ(Start(), 0);
    EXPECT_TRUE(Dev.Surfaces.empty());
}

TEST_F(Direct3DTest, CaptureAndScreenCopy) {
    Dev.PrimaryFormat = d3d_Format565();
    ASSERT_EQ(Start(), 1);
    D3DPrimary->Pixels()[0] = 0xFFFF;
    D3DPrimary->Pixels()[1] = 0x0841; // 1, 2, 1 in 5-6-5
    BitmapHandle shot = bitmap_Create(640, 480, 0);
    renderer_CaptureScreen(shot);
    EXPECT_EQ(bitmap_Pixels(shot)[0], 0xFFFF);
    // This comes to 0x8421, 1 in each channel: 11 & 0xF8 is 8, shifted to bit 10 for red and bit 5
    // for green, and 11 >> 3 is 1 for blue. The 2 in six-bit green equals 1 in five bits.
    EXPECT_EQ(bitmap_Pixels(shot)[1], 0x8000 | (11 & 0xF8) << 7 | (11 & 0xF8) << 2 | 11 >> 3);
    // A bitmap of another size is left as it was.
    BitmapHandle small = Filled(64, 64, 0x1234);
    renderer_CaptureScreen(small);
    EXPECT_EQ(bitmap_Pixels(small)[0], 0x1234);

    // The movie copy: 5-6-5 conversion, cut to the back buffer.
    renderer_PrepareScreenCopy(true);
    BitmapHandle frame = Filled(64, 64, 0xFFFF);
    // A 64 by 64 picture at 600, 450 sticks out by 24 columns and 34 rows, which must be cut off
    // rather than written past the buffer.
    renderer_CopyBitmapToScreen(frame, 600, 450);
    // White turns into 0xFFDF because five-bit green has no value for the sixth bit, which is left
    // 0.
    EXPECT_EQ(D3DBackBuffer->Pixels()[450 * 640 + 639], 0xFFDF);
    EXPECT_EQ(D3DBackBuffer->Pixels()[449 * 640 + 639], 0);
    renderer_CopyBitmapToScreen(frame, -10, -10);
    EXPECT_EQ(D3DBackBuffer->Pixels()[0], 0xFFDF);
    renderer_PrepareScreenCopy(false);
}

TEST_F(Direct3DTest, LostFlipsRetryEveryHalfSecond) {
    ASSERT_EQ(Start(), 1);
    // Three lost flips and the one that works make four calls. Each loss costs a restore and a 500
    // ms wait, which the sleep hook records without waiting.
    Dev.LostFlips = 3;
    Dev.Log.clear();
    renderer_Flip();
    EXPECT_EQ(Dev.CountOf("Flip"), 4);
    EXPECT_EQ(Sleeps, (std::vector<int>{500, 500, 500}));
    EXPECT_EQ(Dev.CountOf("Restore"), 3);
    EXPECT_FALSE(D3DPrimary->Lost);
}

TEST_F(Direct3DTest, FrameClearsAndCounts) {
    ASSERT_EQ(Start(), 1);
    renderer_SetSolidColor(0x00FF0000);
    renderer_BeginFrame(0, 0, 640, 480, 3);
    EXPECT_TRUE(Logged("Clear 0 0 640 480 3 FF0000"));
    BitmapHandle b = Filled(32, 32, 0xFFFF);
    DrawQuad(b, 10, 10, 20, 20);
    renderer_EndFrame();
    renderer_Flip();
    RendererFrameStats stats{};
    renderer_FrameStats(&stats);
    EXPECT_EQ(stats.polygons, 1);
    EXPECT_EQ(stats.vertices, 4);
    EXPECT_EQ(stats.uploads, 1);
    // The flags are renumbered on the way: the renderer's 2 arrives as 1, Direct3D's flag for the
    // colour target. The 3 above looks the same on both sides and would not show it.
    renderer_BeginFrame(0, 0, 640, 480, 2);
    EXPECT_TRUE(Logged("Clear 0 0 640 480 1 FF0000"));
}

// Texture surfaces
// -----------------------------------------------------------------------------------------------

TEST_F(Direct3DTest, SurfaceFormats) {
    BitmapHandle plain = Filled(64, 64, 0xFFFF);
    Bitmaps[plain].flags |= BITMAP_COMPRESSIBLE;
    BitmapHandle alpha = Filled(64, 64, 0xFFFF);
    Bitmaps[alpha].format = PIXFMT_4444;
    Bitmaps[alpha].flags |= BITMAP_COMPRESSIBLE;
    // Preloading makes the surface, which lands at the end of Dev.Surfaces, and its format is
    // copied before the release lets it go. With no new surface the default format comes back. The
    // release also makes the next call for the same bitmap create a surface again.
    auto formatOf = [&](BitmapHandle b) {
        size_t before = Dev.Surfaces.size();
        renderer_PreloadTexture(b, TEXKIND_BITMAP);
        D3dPixelFormat f =
            Dev.Surfaces.size() > before ? Dev.Surfaces[before]->Desc().format : D3dPixelFormat{};
        renderer_ReleaseTexture(b, TEXKIND_BITMAP);
        return f;
    };
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(formatOf(plain).flags & D3DPF_FOURCC, 0u);
    EXPECT_EQ(formatOf(plain).alpha, 0x8000u);
    renderer_Close();

    Dev.TextureFormats.push_back(d3d_FormatDxt1());
    ASSERT_EQ(Start(), 1);
    // With DXT1 on offer the compressible 1555 bitmap uses it, while the 4444 one keeps its four
    // alpha bits although it is marked compressible too.
    EXPECT_EQ(formatOf(plain).fourCC, D3D_FOURCC_DXT1);
    EXPECT_EQ(formatOf(alpha).alpha, 0xF000u);
    renderer_Close();

    args_Gather("-nocompress");
    ASSERT_EQ(Start(), 1);
    EXPECT_EQ(formatOf(plain).alpha, 0x8000u);
    // No surface for sizes the upload surfaces do not have.
    BitmapHandle odd = Filled(48, 48, 0xFFFF), tall = Filled(32, 64, 0xFFFF);
    EXPECT_EQ(direct3d_BindTexture(odd, TEXKIND_BITMAP, 0), 0);
    EXPECT_EQ(direct3d_BindTexture(tall, TEXKIND_BITMAP, 0), 0);
    EXPECT_EQ(direct3d_BindTexture(4999, TEXKIND_BITMAP, 0), 0);
    // Not square either, yet this size is accepted, so squareness alone is not the rule.
    EXPECT_EQ(direct3d_BindTexture(Filled(8, 4, 0xFFFF), TEXKIND_BITMAP, 0), 1);
}

TEST_F(Direct3DTest, MipChainGoesThroughEachUploadSurface) {
    Dev.Caps.filterCaps = D3DFILTERCAPS_MIPLINEAR;
    ASSERT_EQ(Start(), 1);
    BitmapHandle b = bitmap_Create(64, 64, bitmap_MipBytes(64, 64));
    bitmap_BuildMips(b);
    Dev.Log.clear();
    ASSERT_EQ(direct3d_BindTexture(b, TEXKIND_BITMAP, 0), 1);
    // The levels 64, 32, 16, 8 and 4 each go through the upload surface of their own size. The
    // texture itself is created once, and its four smaller levels are reached by GetAttached.
    std::vector<std::string> locks = LinesStarting("Lock");
    EXPECT_EQ(locks, (std::vector<std::string>{"Lock 64: 0 0 64 64", "Lock 32: 0 0 32 32",
                                               "Lock 16: 0 0 16 16", "Lock 8: 0 0 8 8", "Lock 4: 0 0 4 4"}));
    EXPECT_EQ(Dev.CountOf("GetAttached"), 4);
    EXPECT_EQ(LinesStarting("CreateSurface").size(), 1u);
    EXPECT_FALSE(Bitmaps[b].flags & BITMAP_DIRTY);
}

TEST_F(Direct3DTest, LightmapRefreshCopiesOnlyChangedRows) {
    ASSERT_EQ(Start(), 1);
    LightmapHandle lm = lightmap_Create(64, 64);
    ASSERT_GE(lm, 0);
    // The first bind uploads the whole lightmap, so the second one has just the marked rows left
    // to copy.
    ASSERT_EQ(direct3d_BindTexture(lm, TEXKIND_LIGHTMAP, 0), 1);
    Lightmaps[lm].flags |= LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT;
    Lightmaps[lm].rect_top = 10;
    Lightmaps[lm].rect_bottom = 20;
    Dev.Log.clear();
    ASSERT_EQ(direct3d_BindTexture(lm, TEXKIND_LIGHTMAP, 0), 1);
    EXPECT_EQ(LinesStarting("Lock"), (std::vector<std::string>{"Lock 64: 0 10 64 20"}));
    EXPECT_EQ(LinesStarting("Blt"), (std::vector<std::string>{"Blt 64: 0 10 64 20"}));
    EXPECT_FALSE(Lightmaps[lm].flags & (LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT));
    // Already on the stage: not set again.
    EXPECT_EQ(Dev.CountOf("SetTexture"), 0);
}

TEST_F(Direct3DTest, StageKeysAndFlush) {
    ASSERT_EQ(Start(), 1);
    // Bitmaps and lightmaps number their records separately, so the kind is folded into the key as
    // an offset of 100000 or 200000; otherwise bitmap 7 and lightmap 7 would look like the same
    // texture on a stage.
    EXPECT_EQ(direct3d_TextureKey(7, TEXKIND_LIGHTMAP), 100007);
    EXPECT_EQ(direct3d_TextureKey(7, TEXKIND_BITMAP), 7);
    EXPECT_EQ(direct3d_TextureKey(7, TEXKIND_BUMPMAP), 200007);
    BitmapHandle b = Filled(32, 32, 0xFFFF);
    LightmapHandle lm;
    // Makes lightmaps until one has the bitmap's number, giving up if the table runs out.
    do
        lm = lightmap_Create(32, 32);
    while (lm != LIGHTMAP_NONE && lm < b);
    ASSERT_EQ(b, lm) << "a bitmap and a lightmap of one number";
    Dev.Log.clear();
    ASSERT_EQ(direct3d_BindTexture(b, TEXKIND_BITMAP, 0), 1);
    EXPECT_EQ(direct3d_StageKey(0), b);
    ASSERT_EQ(direct3d_BindTexture(lm, TEXKIND_LIGHTMAP, 0), 1);
    EXPECT_EQ(direct3d_StageKey(0), lm + 100000);
    ASSERT_EQ(direct3d_BindTexture(lm, TEXKIND_LIGHTMAP, 0), 1);
    EXPECT_EQ(Dev.CountOf("SetTexture"), 2);

    // A flush forgets both the surfaces and what the stages hold, so the next bind creates and
    // sets again.
    renderer_FlushTextures();
    EXPECT_EQ(Bitmaps[b].hw_slot, -1);
    Dev.Log.clear();
    ASSERT_EQ(direct3d_BindTexture(b, TEXKIND_BITMAP, 0), 1);
    EXPECT_EQ(LinesStarting("CreateSurface").size(), 1u);
    EXPECT_EQ(Dev.CountOf("SetTexture"), 1);
    Dev.Failures["CreateSurface"] = -1;
    EXPECT_EQ(direct3d_BindTexture(b, TEXKIND_LIGHTMAP, 1), 0);
}

// Render states and drawing
// ---------------------------------------------------------------------------------------

TEST_F(Direct3DTest, VertexColourAlphaAndFog) {
    Dev.Caps.rasterCaps = D3DRASTERCAPS_FOGVERTEX;
    ASSERT_EQ(Start(), 1);
    BitmapHandle b = Filled(32, 32, 0xFFFF);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetSolidColor(0x00336699);
    DrawQuad(b, 10, 10, 20, 20);
    ASSERT_EQ(Dev.LastVertices.size(), 4u);
    EXPECT_EQ(Dev.LastVertices[0].diffuse, 0xFF336699u);

    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetBlendMode(BLEND_CONST_VERTEX);
    renderer_SetConstantAlpha(128);
    renderer_SetAlphaScale(0.5f);
    renderer_EnableFog(true);
    renderer_SetFogRange(10, 110);
    // Depth 60 is halfway between 10 and 110, so the fog factor is 0.5 * 255, cut to 127; 255
    // means no fog. Alpha multiplies its three sources, 128 * 0.5 * 0.5 = 32. With LIGHT_INTENSITY
    // the red value serves all three channels, so 0.5 gives 0x7F in each although g and b are 1.
    ViewPoint p = Point(5, 5, 0, 0, 60);
    p.r = 0.5f;
    p.a = 0.5f;
    D3dVertex v;
    direct3d_BuildVertex(&p, true, &v);
    EXPECT_EQ(v.specular >> 24, 127u);
    EXPECT_EQ(v.diffuse, 32u << 24 | 0x7F7F7Fu);
    EXPECT_FLOAT_EQ(v.rhw, 1.0f / 60);
    p.z = 5;
    direct3d_BuildVertex(&p, true, &v);
    EXPECT_EQ(v.specular >> 24, 255u);
    p.z = 200;
    direct3d_BuildVertex(&p, true, &v);
    EXPECT_EQ(v.specular >> 24, 0u);
}

TEST_F(Direct3DTest, SecondPassMultipliesTheLightmap) {
    ASSERT_EQ(Start(), 1);
    BitmapHandle b = Filled(32, 32, 0xFFFF);
    LightmapHandle lm = lightmap_Create(16, 16);
    std::fill_n(Lightmaps[lm].pixels, 16 * 16, Rgb1555(16, 16, 16));
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetOverlayMode(OVERLAY_MULTIPLY);
    renderer_SetSecondTexture(lm);
    Dev.Log.clear();
    DrawQuad(b, 10, 10, 20, 20);
    EXPECT_EQ(Dev.CountOf("DrawPrimitive"), 2);
    // The second draw was made with destination × source colour, then the mode came back.
    auto draws = std::find(Dev.Log.rbegin(), Dev.Log.rend(), "DrawPrimitive 6 1 4");
    ASSERT_NE(draws, Dev.Log.rend());
    EXPECT_TRUE(
        Logged("SetRenderState " + std::to_string(D3DRS_SRCBLEND) + " " + std::to_string(D3DBLEND_ZERO)));
    RendererState s{};
    renderer_GetState(&s);
    // The second pass sets its own blend factors, and both the recorded mode and the device's
    // state must be back at the caller's afterwards.
    EXPECT_EQ(s.blend_mode, BLEND_CONST_TEX);
    EXPECT_EQ(Dev.RenderStates[D3DRS_DESTBLEND], D3DBLEND_INVSRCALPHA);
    RendererFrameStats stats{};
    renderer_Flip();
    renderer_FrameStats(&stats);
    // Each pass is counted, so one quad makes 2 polygons.
    EXPECT_EQ(stats.polygons, 2);
}

TEST_F(Direct3DTest, LinesAndCachedStates) {
    ASSERT_EQ(Start(), 1);
    renderer_BeginFrame(0, 0, 640, 480, 0);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_DrawLine2D(-5, 10, 2000, 10);
    ASSERT_EQ(Dev.LastVertices.size(), 2u);
    EXPECT_EQ(Dev.LastVertices[0].x, 0);
    EXPECT_EQ(Dev.LastVertices[1].x, 639);
    EXPECT_EQ(Dev.LastVertices[0].y, 10);
    RendererState s{};
    renderer_GetState(&s);
    // Drawing a line leaves untextured constant blending behind, so a caller has to set its modes
    // again before the next polygon.
    EXPECT_EQ(s.texture_mode, 0);
    EXPECT_EQ(s.blend_mode, BLEND_CONST);

    // Three rounds of the same settings must reach the device once each. Switching between affine
    // and perspective sends no new colour operation, so that count stays at 1 as well.
    Dev.Log.clear();
    for (int i = 0; i < 3; i++) {
        renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
        renderer_SetTextureMode(TEXMODE_AFFINE);
        renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
        renderer_SetTextureWrap(WRAP_CLAMP);
        renderer_EnableDepthTest(false);
        renderer_SetShadeMode(SHADE_SOLID_COLOR);
    }
    EXPECT_EQ(Dev.CountOf("SetRenderState " + std::to_string(D3DRS_SRCBLEND)), 1);
    EXPECT_EQ(Dev.CountOf("SetRenderState " + std::to_string(D3DRS_ZENABLE)), 1);
    EXPECT_EQ(Dev.CountOf("SetRenderState " + std::to_string(D3DRS_SHADEMODE)), 1);
    EXPECT_EQ(Dev.CountOf("SetStageState 0 " + std::to_string(D3DTSS_COLOROP)), 1);
    EXPECT_EQ(Dev.CountOf("SetStageState 0 " + std::to_string(D3DTSS_ADDRESSU)), 1);
}

// The Linux device, headless: pixels read back from the memory display.
class LinuxDeviceTest : public Direct3DTest {
  protected:
    MemoryDisplay Screen;
    void SetUp() override {
        Direct3DTest::SetUp();
        // Takes the recording device out again, so the renderer uses the platform's own. The
        // display is set before video_Init so that start-up finds it.
        d3d_SetDevice(nullptr);
        video_SetDisplay(&Screen);
        ASSERT_TRUE(video_Init(nullptr, "GDI"));
    }
    // Runs from the top down: the renderer is reset first, then video is closed, then Screen is
    // taken out before it is destroyed.
    void TearDown() override {
        renderer_Reset();
        video_Close();
        video_SetDisplay(nullptr);
        Direct3DTest::TearDown();
    }
};

TEST_F(LinuxDeviceTest, TexturedBlendedAndLightmappedQuads) {
    ASSERT_EQ(Start(), 1);
    renderer_SetSolidColor(0x00000000);
    renderer_BeginFrame(0, 0, 640, 480, 3);
    BitmapHandle red = Filled(32, 32, Rgb1555(31, 0, 0));
    // Opaque: even a texel with alpha 0 is drawn.
    BitmapHandle clear = Filled(32, 32, Rgb1555(0, 31, 0) & 0x7FFF);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetBlendMode(BLEND_OPAQUE);
    DrawQuad(red, 10, 10, 50, 50);
    DrawQuad(clear, 100, 10, 140, 50);
    // Half of white over the red.
    BitmapHandle white = Filled(32, 32, 0xFFFF);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(128);
    // Overlaps the red quad from 30 to 50, so 40, 40 shows white over red and 60, 60 white over
    // the black background.
    DrawQuad(white, 30, 30, 70, 70);
    // A white texture multiplied by a half-grey lightmap.
    LightmapHandle lm = lightmap_Create(16, 16);
    std::fill_n(Lightmaps[lm].pixels, 16 * 16, Rgb1555(16, 16, 16));
    renderer_SetBlendMode(BLEND_OPAQUE);
    renderer_SetOverlayMode(OVERLAY_MULTIPLY);
    renderer_SetSecondTexture(lm);
    DrawQuad(white, 200, 10, 240, 50);
    renderer_SetOverlayMode(OVERLAY_NONE);
    // A slanted edge: the walk steps along it.
    ViewPoint tri[3] = {Point(300, 100, 0, 0), Point(400, 200, 1, 0), Point(300, 200, 0, 1)};
    ViewPoint *list[3] = {&tri[0], &tri[1], &tri[2]};
    renderer_DrawPolygon(red, list, 3, TEXKIND_BITMAP);
    renderer_EndFrame();
    renderer_Flip();

    ASSERT_EQ(Screen.Presents, 1);
    auto rgb = [&](int x, int y) { return Screen.Pixel(x, y) & 0x7FFF; };
    EXPECT_EQ(rgb(5, 5), 0);
    EXPECT_EQ(rgb(15, 15), 0x7C00);
    EXPECT_EQ(rgb(120, 30), 0x03E0);
    // Red and white half and half; white alone over black.
    uint16_t mixed = rgb(40, 40);
    // Red is 31 in both layers and stays full; green comes from the white alone, 31 * 128 / 255,
    // about 16.
    EXPECT_EQ(mixed >> 10, 31);
    EXPECT_NEAR((mixed >> 5) & 31, 16, 1);
    uint16_t alone = rgb(60, 60);
    EXPECT_NEAR(alone >> 10, 16, 1);
    uint16_t lit = rgb(220, 30);
    EXPECT_NEAR(lit >> 10, 16, 1);
    EXPECT_NEAR(lit & 31, 16, 1);
    // The slanted edge is at x = 300 + (y - 100): 350 in row 150, which puts 340 inside and 360
    // outside, and 398 in row 198.
    EXPECT_EQ(rgb(340, 150), 0x7C00);
    EXPECT_EQ(rgb(360, 150), 0);
    EXPECT_EQ(rgb(395, 198), 0x7C00);
}

// Nearer pixels hide farther ones at every distance, opaque or blended, whatever order they come in.
TEST_F(LinuxDeviceTest, TheDepthTestHidesWhatIsFarther) {
    ASSERT_EQ(Start(), 1);
    renderer_SetSolidColor(0x00000000);
    renderer_BeginFrame(0, 0, 640, 480, 3);
    // Testing and writing are separate switches: without the write the first quad would leave no
    // depth for the second to be compared with.
    renderer_EnableDepthTest(true);
    renderer_SetDepthWrite(true);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetShadeMode(SHADE_NONE);
    BitmapHandle red = Filled(32, 32, Rgb1555(31, 0, 0)), green = Filled(32, 32, Rgb1555(0, 31, 0));
    // Pairs near the eye and far from it, since a depth buffer separates far distances more
    // coarsely. The blend applies to the far quad drawn second.
    struct Case {
        float near_z, far_z;
        int blend;
    } cases[] = {{1.2f, 1.8f, BLEND_OPAQUE},
                 {30, 130, BLEND_OPAQUE},
                 {30, 130, BLEND_CONST_TEX},
                 {500, 2000, BLEND_OPAQUE}};
    int x = 0;
    for (const Case &c : cases) {
        // Each case has its own 50-pixel column: above, the near red quad is drawn first; below,
        // the far green one. Both must end up red.
        renderer_SetBlendMode(BLEND_OPAQUE);
        DrawQuad(red, x, 0, x + 40, 40, TEXKIND_BITMAP, c.near_z);
        renderer_SetBlendMode(c.blend);
        renderer_SetConstantAlpha(128);
        DrawQuad(green, x, 0, x + 40, 40, TEXKIND_BITMAP, c.far_z);
        // And the other way round: the nearer drawn last covers.
        renderer_SetBlendMode(BLEND_OPAQUE);
        DrawQuad(green, x, 50, x + 40, 90, TEXKIND_BITMAP, c.far_z);
        DrawQuad(red, x, 50, x + 40, 90, TEXKIND_BITMAP, c.near_z);
        x += 50;
    }
    renderer_EndFrame();
    renderer_Flip();
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(i);
        int at = static_cast<int>(i) * 50 + 20;
        EXPECT_EQ(Screen.Pixel(at, 20) & 0x7FFF, 0x7C00) << "the farther quad drawn after is hidden";
        EXPECT_EQ(Screen.Pixel(at, 70) & 0x7FFF, 0x7C00) << "the nearer quad drawn after covers";
    }
}

// Polygons that share an edge cover each pixel once: a layer added over a wall of quads shows no seams.
TEST_F(LinuxDeviceTest, QuadsSharingAnEdgeDrawItsPixelsOnce) {
    ASSERT_EQ(Start(), 1);
    renderer_SetSolidColor(0x00000000);
    renderer_BeginFrame(0, 0, 640, 480, 3);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    // At full alpha each layer adds its whole 8, so a pixel drawn twice would read 16 and a gap 0.
    renderer_SetConstantAlpha(255);
    BitmapHandle dim = Filled(32, 32, Rgb1555(8, 8, 8));
    // Side by side and one above the other, edges at x = 40 and y = 40.
    DrawQuad(dim, 10, 10, 40, 40);
    DrawQuad(dim, 40, 10, 70, 40);
    DrawQuad(dim, 10, 40, 40, 70);
    renderer_EndFrame();
    renderer_Flip();
    auto blue = [&](int x, int y) { return Screen.Pixel(x, y) & 31; };
    // Row 20 crosses the edge between the quads side by side, column 20 the one between the upper
    // and lower quads.
    for (int x = 10; x < 70; x++)
        EXPECT_EQ(blue(x, 20), 8) << x;
    for (int y = 10; y < 70; y++)
        EXPECT_EQ(blue(20, y), 8) << y;
}

// The highlights' layer takes its colour from the vertices and its alpha from the texture; an untextured
// layer drawn after it, as a fog room's fog is, takes neither from that texture.
TEST_F(LinuxDeviceTest, AnUntexturedLayerAfterTheHighlightsIsNotMaskedByTheirTexture) {
    ASSERT_EQ(Start(), 1);
    renderer_SetSolidColor(0x00000000);
    renderer_BeginFrame(0, 0, 640, 480, 3);
    // A 4-4-4-4 texture that shines nowhere.
    BitmapHandle dull = Filled(32, 32, 0x0FFF);
    // In 4444 the value 0x0FFF is white with alpha 0, so as a mask it lets nothing through.
    Bitmaps[dull].format = PIXFMT_4444;
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetBlendMode(BLEND_ADD_TEXMASK);
    DrawQuad(dull, 10, 10, 50, 50);
    // The fog's layer: untextured, in one colour, opaque by its vertices' alpha.
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetBlendMode(BLEND_VERTEX);
    renderer_SetConstantAlpha(255);
    renderer_SetSolidColor(0x0000FF);
    // The same handle is passed although no texture is wanted, so a leftover mask would leave this
    // quad invisible and 30, 30 black.
    DrawQuad(dull, 10, 10, 50, 50);
    renderer_EndFrame();
    renderer_Flip();
    EXPECT_EQ(Screen.Pixel(5, 5) & 0x7FFF, 0);
    EXPECT_EQ(Screen.Pixel(30, 30) & 0x7FFF, 0x001F);
}

} // namespace
