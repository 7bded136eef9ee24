/*
 * Tests for screen mode switching, view sizing, the frame stack and screenshots, run in one
 * process against recording back ends and an in-memory display. A test sets globals such as
 * ScreenWidth or PreferredRenderer, calls the game_ functions, then reads the globals back
 * together with the calls the back end recorded. The globals outlive a test, so the fixture gives
 * them known values before each one. Fatal errors arrive as C++ exceptions, which lets a test
 * check the text and carry on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "view/render.h"
#include "core/ddio/winfile.h"
#include "game/appstart.h"
#include "core/args.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/ui/uisystem.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/recorder.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "mission/demofile.h"
#include "view/hud.h"

namespace {

namespace fs = std::filesystem;

// Thrown by the fatal hook that SetUp installs, so a fatal error unwinds to the test's catch block
// with its message.
struct FatalThrown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The software back end starts without settings; like the built-in one it runs at 640 x 480.
class SoftwareRecorder : public RecordingBackend {
  public:
    // The size goes in after the base class has had its turn with the state, so these two values
    // are the ones the caller sees.
    void GetState(RendererState *state) override {
        RecordingBackend::GetState(state);
        state->screen_width = 640;
        state->screen_height = 480;
    }
};

class Shell : public ::testing::Test {
  protected:
    // Registered by address in SetUp, so they have to live as long as the fixture; TearDown resets
    // the renderer before they are destroyed.
    RecordingBackend gl, d3d;
    SoftwareRecorder soft;
    MemoryDisplay display;

    // DisplayModeDependsOnTheRenderer also calls this directly, on top of gtest's own call, so it
    // has to work twice in a row with no TearDown between.
    void SetUp() override {
        mem_StartHeap();
        exit_Reset();
        args_Reset();
        renderer_Reset();
        renderer_SetBackend(DRIVER_SOFTWARE16, &soft);
        renderer_SetBackend(DRIVER_OPENGL, &gl);
        renderer_SetBackend(DRIVER_DIRECT3D, &d3d);
        video_SetDisplay(&display);
        video_Init(nullptr, "GDI");
        err_SetFatalHook([](const char *message) { throw FatalThrown(message); });
        game_ResetShell();
        DedicatedServer = false;
        PreferredRenderer = DRIVER_OPENGL;
        GameRendererSettings = {1, 1, 1.5f, 16, 640, 480, 1};
        // Index 1 is 640 x 480 in the resolution table. The tests below also use 0 for 512 x 384,
        // 2 for 800 x 600 and 4 for 1024 x 768.
        ResolutionIndex = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        // Needs ScreenWidth and ScreenHeight set first, because the view is clamped to the screen
        // and centred in it.
        game_SetViewSize(640, 480);
        CurrentPilot = PilotProfile{};
        newui_SetFrameCallback(nullptr);
        ui_CursorOff();
        RenderFov = 72.0f;
    }
    void TearDown() override {
        // Frames a test left open would stay on the stack for the next test.
        game_ResetShell();
        DedicatedServer = false;
        // Closed while the display is still registered; the pointer to it is dropped right after,
        // as the object goes away with the fixture.
        video_Close();
        video_SetDisplay(nullptr);
        renderer_Reset();
        err_SetFatalHook(nullptr);
        err_Reset();
        exit_RunHandlers();
        exit_Reset();
        args_Reset();
    }
    void Args(const char *line) { args_Gather(line); }
};

TEST_F(Shell, ScreenModesStartReconfigureAndCloseTheRenderer) {
    game_SetScreenMode(SM_MENU);
    EXPECT_EQ(game_ScreenMode(), SM_MENU);
    ASSERT_EQ(gl.Count("Init"), 1);
    EXPECT_EQ(gl.Last("Init")->args, (std::vector<double>{640, 480}));
    EXPECT_EQ(ScreenWidth, 640);
    EXPECT_EQ(newui_GetFrameCallback(), &render_ClearScreenCallback);
    EXPECT_TRUE(ui_CursorShown());

    // The game mode takes its size from the resolution table and its view from the pilot.
    ResolutionIndex = 2;
    int hudWidth = 640, hudHeight = 480;
    CurrentPilot.ChangeHudSettings(nullptr, nullptr, nullptr, &hudWidth, &hudHeight);
    game_SetScreenMode(SM_GAME);
    // Init stays at one while ApplySettings goes to one: from the menu to the game the running
    // renderer is reconfigured, not started again.
    EXPECT_EQ(gl.Count("Init"), 1);
    ASSERT_EQ(gl.Count("ApplySettings"), 1);
    EXPECT_EQ(gl.Last("ApplySettings")->args, (std::vector<double>{800, 600}));
    EXPECT_EQ(ScreenWidth, 800);
    EXPECT_EQ(ScreenHeight, 600);
    // The pilot's 640 x 480 view on the 800 x 600 screen leaves (800 - 640) / 2 = 80 at the side
    // and (600 - 480) / 2 = 60 above.
    EXPECT_EQ(ViewX, 80);
    EXPECT_EQ(ViewY, 60);
    EXPECT_EQ(ViewWidth, 640);
    EXPECT_EQ(newui_GetFrameCallback(), nullptr);
    EXPECT_FALSE(ui_CursorShown());

    // The same mode again does nothing; forced, the view becomes the whole screen and the pilot keeps it.
    gl.Clear();
    game_SetScreenMode(SM_GAME);
    EXPECT_TRUE(gl.Calls.empty());
    game_SetScreenMode(SM_GAME, true);
    EXPECT_EQ(gl.Count("GetState"), 1);
    EXPECT_EQ(gl.Count("ApplySettings"), 0); // already at that size
    EXPECT_EQ(ViewX, 0);
    EXPECT_EQ(ViewWidth, 800);
    // HudSettings writes the stored size through the pointers, so 800 x 600 here means the forced
    // switch replaced the pilot's 640 x 480.
    CurrentPilot.HudSettings(nullptr, nullptr, nullptr, &hudWidth, &hudHeight);
    EXPECT_EQ(hudWidth, 800);
    EXPECT_EQ(hudHeight, 600);

    // Movies run it at 640 x 480; no screen closes it.
    game_SetScreenMode(SM_CINEMATIC);
    EXPECT_EQ(gl.Count("Close"), 0);
    EXPECT_EQ(ScreenWidth, 640);
    game_SetScreenMode(SM_NULL);
    EXPECT_EQ(gl.Count("Close"), 1);
    game_SetScreenMode(SM_MENU);
    // The counts were cleared above, so this single Init is the new start after SM_NULL closed the
    // renderer.
    EXPECT_EQ(gl.Count("Init"), 1);
}

TEST_F(Shell, DisplayModeDependsOnTheRenderer) {
    struct Case {
        int driver;
        // modeSet: setting the menu mode switches the display mode. buffer: the display then hands
        // out pixels when locked. The software driver gets both, OpenGL only the switch, Direct3D
        // neither.
        bool modeSet, buffer;
    } cases[] = {
        {DRIVER_SOFTWARE16, true, true},
        {DRIVER_OPENGL, true, false},
        {DRIVER_DIRECT3D, false, false},
    };
    display.Modes = {{640, 480, 16}, {800, 600, 16}};
    // The desktop differs from the menu's 640 x 480, so reaching that size takes a real mode
    // switch that can be counted.
    display.DesktopMode = {800, 600, 16};
    for (const Case &c : cases) {
        SetUp();
        video_Init(nullptr, "GDIF"); // the subsystem that switches the display mode
        PreferredRenderer = c.driver;
        // One display object serves all three cases and its count runs on, so each case looks at
        // the difference from its own start.
        int switches = display.Switches;
        game_SetScreenMode(SM_MENU);
        EXPECT_EQ(display.Switches - switches, c.modeSet ? 1 : 0) << c.driver;
        if (c.modeSet) {
            EXPECT_EQ(display.Current.width, 640) << c.driver;
        }
        uint16_t *pixels = nullptr;
        int pitch = 0;
        video_LockScreen(&pixels, &pitch);
        EXPECT_EQ(pixels != nullptr, c.buffer) << c.driver;
        TearDown();
    }
}

TEST_F(Shell, FallBackModeRunsAt640x480) {
    // A result of -1 starts the renderer in its fall back mode, whereas 0, used in the next test,
    // means that it did not start. In fall back mode the request for index 4 at 32 bits is put
    // back to index 1 at 16 bits without any ApplySettings call.
    gl.InitResult = -1;
    GameRendererSettings.bitDepth = 32;
    game_SetScreenMode(SM_MENU);
    ResolutionIndex = 4;
    game_SetScreenMode(SM_GAME);
    EXPECT_EQ(ResolutionIndex, 1);
    EXPECT_EQ(GameRendererSettings.bitDepth, 16);
    EXPECT_EQ(gl.Count("ApplySettings"), 0);
    EXPECT_EQ(ScreenWidth, 640);

    // Now running normally, a size the renderer cannot take falls back again.
    ResolutionIndex = 4;
    GameRendererSettings.bitDepth = 32;
    // Forced, because the mode is SM_GAME already and an unforced call would do nothing.
    game_SetScreenMode(SM_GAME, true);
    // The wanted 1024 x 768 is tried once; the settings then return to 640 x 480 at 16 bits with
    // no second ApplySettings call.
    ASSERT_EQ(gl.Count("ApplySettings"), 1);
    EXPECT_EQ(gl.Last("ApplySettings")->args, (std::vector<double>{1024, 768}));
    EXPECT_EQ(ResolutionIndex, 1);
    EXPECT_EQ(GameRendererSettings.bitDepth, 16);
    EXPECT_EQ(GameRendererSettings.width, 640);
    EXPECT_EQ(GameRendererSettings.height, 480);
}

TEST_F(Shell, ARendererThatCannotStartIsFatalWithItsOwnText) {
    PreferredRenderer = DRIVER_SOFTWARE16;
    soft.InitResult = 0;
    renderer_SetLastError("Display lost");
    try {
        game_SetScreenMode(SM_MENU);
        FAIL() << "no fatal error";
    } catch (const FatalThrown &e) {
        EXPECT_STREQ(e.what(), "Error: Display lost");
    }
    // A failed start leaves the mode as it was, so SM_MENU is not reported for a screen that never
    // came up.
    EXPECT_EQ(game_ScreenMode(), SM_NULL);
}

// The request for a menu screen is dropped before it reaches a back end: the mode stays SM_NULL
// and nothing is recorded.
TEST_F(Shell, DedicatedServerHasNoScreen) {
    DedicatedServer = true;
    game_SetScreenMode(SM_MENU);
    EXPECT_EQ(game_ScreenMode(), SM_NULL);
    EXPECT_TRUE(gl.Calls.empty());
}

TEST_F(Shell, CommandLineOverridesOfTheRunningRenderer) {
    RecordingBackend glide;
    glide.LowTextureMemoryResult = true;
    renderer_SetBackend(DRIVER_GLIDE, &glide);
    PreferredRenderer = DRIVER_GLIDE;
    game_SetScreenMode(SM_MENU);
    EXPECT_TRUE(LowTextureMemory);
    EXPECT_FALSE(RendererStateLimited);

    // The options are gathered after the renderer has started and still count, since the switch to
    // SM_GAME applies them again: -hividmem overrules the low texture memory the back end reports.
    Args("game -hividmem -ForceStateLimited 1");
    game_SetScreenMode(SM_GAME);
    EXPECT_FALSE(LowTextureMemory);
    EXPECT_TRUE(RendererStateLimited);
}

TEST_F(Shell, ViewSizeIsClampedAndCentred) {
    ScreenWidth = 800;
    ScreenHeight = 600;
    game_SetViewSize(640, 480);
    EXPECT_EQ(ViewX, 80);
    EXPECT_EQ(ViewY, 60);
    // Larger than the screen both ways, so it is cut to 800 x 600 and the centring offset becomes
    // 0.
    game_SetViewSize(2000, 1000);
    EXPECT_EQ(ViewX, 0);
    EXPECT_EQ(ViewY, 0);
    EXPECT_EQ(ViewWidth, 800);
    EXPECT_EQ(ViewHeight, 600);
}

// With the software renderer every frame hands over the display's buffer and fills a cleared frame
// black; ending a nested frame begins the enclosing one again, with its own clear flag.
TEST_F(Shell, NestedSoftwareFramesResumeTheEnclosingFrame) {
    PreferredRenderer = DRIVER_SOFTWARE16;
    game_SetScreenMode(SM_MENU);
    // Centred on 640 x 480 this view runs from 160, 120 to 480, 360, the edges expected below.
    game_SetViewSize(320, 240);
    soft.Clear();

    game_BeginViewFrame(true);
    game_BeginFrame(10, 20, 110, 70, false, true);
    game_EndFrame();
    // One buffer for the outer frame, one for the nested frame and one more when game_EndFrame
    // resumes the outer frame.
    EXPECT_EQ(soft.Count("SetSoftwareFrameBuffer"), 3);
    EXPECT_EQ(soft.Last("SetSoftwareFrameBuffer")->args[1], 640);
    // 640 pixels of two bytes each make 1280.
    EXPECT_EQ(soft.Last("SetSoftwareFrameBuffer")->args[3], 1280);
    std::vector<std::vector<double>> begun, filled;
    for (const RecordedCall &c : soft.Calls) {
        if (c.op == "BeginFrame") begun.push_back(c.args);
        if (c.op == "FillRectangle") filled.push_back(c.args);
    }
    EXPECT_EQ(begun, (std::vector<std::vector<double>>{
                         {160, 120, 480, 360, 0}, // the software back end takes the window only
                         {10, 20, 110, 70, 0},
                         {160, 120, 480, 360, 0},
                     }));
    // The outer frame is filled when it begins and again when it resumes. The nested frame passed
    // false as its clear flag and gets no fill. The leading 0 is the black colour.
    EXPECT_EQ(filled, (std::vector<std::vector<double>>{{0, 160, 120, 480, 360}, {0, 160, 120, 480, 360}}));

    int l, t, r, b;
    bool clear;
    // Looking at the top frame does not remove it: the game_EndFrame below still finds the outer
    // frame to end.
    ASSERT_TRUE(game_TopFrame(&l, &t, &r, &b, &clear));
    EXPECT_EQ(r, 480);
    EXPECT_TRUE(clear);
    soft.Clear();
    game_EndFrame();
    EXPECT_FALSE(game_TopFrame(&l, &t, &r, &b, &clear));
    // No enclosing frame is left, so ending the last one begins nothing.
    EXPECT_EQ(soft.Count("BeginFrame"), 0);
}

// The hardware back end clears for itself: the clear flag reaches it as RENDER_CLEAR_DEPTH, the
// last argument of BeginFrame, so no buffer is handed over and no rectangle is drawn.
TEST_F(Shell, HardwareFramesNeitherLockNorFill) {
    game_SetScreenMode(SM_MENU);
    gl.Clear();
    game_BeginFrame(0, 0, 640, 480, true, true);
    game_EndFrame();
    EXPECT_EQ(gl.Count("SetSoftwareFrameBuffer"), 0);
    EXPECT_EQ(gl.Count("FillRectangle"), 0);
    ASSERT_EQ(gl.Count("BeginFrame"), 1);
    EXPECT_EQ(gl.Last("BeginFrame")->args.back(), RENDER_CLEAR_DEPTH);
}

TEST_F(Shell, FrameStackLimitsAndEmptyPop) {
    game_SetViewSize(320, 240);
    int l = 0, t = 0, r = 0, b = 0;
    bool clear = false;
    EXPECT_FALSE(game_TopFrame(&l, &t, &r, &b, &clear));
    // An empty stack is no error when popped: the result is the current view, 320 x 240 centred on
    // 640 x 480, with the clear flag set. game_TopFrame above reports the same state by returning
    // false.
    game_PopFrame(&l, &t, &r, &b, &clear);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{160, 120, 480, 360}));
    EXPECT_TRUE(clear);

    // Eight frames fill the stack and the left edge 7 marks the last one; the ninth push is fatal.
    for (int i = 0; i < 8; i++)
        game_PushFrame(i, 0, 10, 10, false);
    ASSERT_TRUE(game_TopFrame(&l, &t, &r, &b, &clear));
    EXPECT_EQ(l, 7);
    EXPECT_FALSE(clear);
    try {
        game_PushFrame(8, 0, 10, 10, false);
        FAIL() << "no fatal error";
    } catch (const FatalThrown &e) {
        EXPECT_STREQ(e.what(), "Error: Out of memory\n");
    }
}

TEST_F(Shell, FieldOfViewChangesSetTheZoom) {
    game_SetScreenMode(SM_MENU);
    game_BeginViewFrame(false);
    game_EndFrame();
    // The 72 degrees come from SetUp, and the zoom is the tangent of half of them: tan(36 * 3.14 /
    // 180) is about 0.726.
    EXPECT_NEAR(RenderZoom, 0.726, 0.0005);
    // A zoom set elsewhere stays while the field of view is unchanged.
    RenderZoom = 2.0f;
    game_BeginViewFrame(false);
    game_EndFrame();
    EXPECT_EQ(RenderZoom, 2.0f);
    RenderFov = 90.0f;
    game_BeginViewFrame(false);
    game_EndFrame();
    // The 3.14 matters: it gives about 0.9992, while a full-precision pi would give 1 and miss the
    // tolerance of 1e-5.
    EXPECT_NEAR(RenderZoom, std::tan(45 * 3.14 / 180), 1e-5);
}

// Adds to Shell a scratch base directory, the bitmap library and a running menu screen, which
// gives a 640 x 480 picture to capture.
class Screenshot : public Shell {
  protected:
    fs::path dir;
    void SetUp() override {
        Shell::SetUp();
        bitmap_InitLibrary();
        // The process id keeps test programs running side by side apart; whatever an earlier
        // process with the same id left is removed first.
        dir = fs::temp_directory_path() / ("h3shot" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        DemoState = DEMO_NONE;
        HudLastMessage[0] = 0;
        game_SetScreenMode(SM_MENU);
    }
    void TearDown() override {
        fs::remove_all(dir);
        BaseDirectory[0] = 0;
        // A demo left playing would keep every later recording from starting.
        DemoState = DEMO_NONE;
        Shell::TearDown();
    }
    // Makes an empty file with the number padded to three digits, so 1 gives Screenshot001.tga.
    void Touch(int n) {
        char name[32];
        std::snprintf(name, sizeof name, "Screenshot%.3d.tga", n);
        std::FILE *f = std::fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Width and height from the TGA header, or -1s.
    std::pair<int, int> TgaSize(const char *name) {
        std::FILE *f = std::fopen((dir / name).c_str(), "rb");
        if (!f) return {-1, -1};
        unsigned char h[18] = {};
        size_t got = std::fread(h, 1, sizeof h, f);
        std::fclose(f);
        // An empty file from Touch ends here, so a real size under a touched name means that the
        // file was overwritten.
        if (got != sizeof h) return {-1, -1};
        // Both sizes are stored low byte first: 640 is 0x80, 0x02, and 0x80 | 0x02 << 8 gives 640
        // again.
        return {h[12] | h[13] << 8, h[14] | h[15] << 8};
    }
};

TEST_F(Screenshot, TakesTheFirstFreeNumber) {
    Touch(1);
    Touch(2);
    game_SaveScreenshot();
    EXPECT_EQ(TgaSize("Screenshot003.tga"), (std::pair<int, int>{640, 480}));
    EXPECT_EQ(gl.Count("CaptureScreen"), 1);
    // The message names the file as the system does, separators and all.
    EXPECT_NE(std::string(HudLastMessage).find((dir / "Screenshot003.tga").string()), std::string::npos)
        << HudLastMessage;
    // A pause of the clock left without its resume would show here.
    EXPECT_EQ(ClockPauseCount, 0);

    // Now 1 and 3 are taken, so the search has to stop at the gap rather than go on to 4.
    fs::remove(dir / "Screenshot002.tga");
    game_SaveScreenshot();
    EXPECT_EQ(TgaSize("Screenshot002.tga"), (std::pair<int, int>{640, 480}));
}

TEST_F(Screenshot, AllNumbersTakenOverwritesTheLast) {
    for (int n = 1; n <= 999; n++)
        Touch(n);
    ResolutionIndex = 0;
    game_SetScreenMode(SM_GAME);
    game_SaveScreenshot();
    EXPECT_EQ(TgaSize("Screenshot999.tga"), (std::pair<int, int>{512, 384}));
}

TEST_F(Screenshot, DemoPlaybackShowsNoMessageAndAFailedBitmapWritesNothing) {
    DemoState = DEMO_PLAYBACK;
    game_SaveScreenshot();
    EXPECT_EQ(TgaSize("Screenshot001.tga").first, 640);
    EXPECT_EQ(HudLastMessage[0], 0);

    // With the library closed no bitmap can be made. The HUD is told even during demo playback, no
    // file appears, and CaptureScreen stays at the one call from the first screenshot.
    bitmap_CloseLibrary();
    game_SaveScreenshot();
    EXPECT_FALSE(fs::exists(dir / "Screenshot002.tga"));
    EXPECT_NE(HudLastMessage[0], 0);
    EXPECT_EQ(gl.Count("CaptureScreen"), 1);
}

TEST_F(Screenshot, NoNameFitsBesideAVeryLongBaseDirectory) {
    // The parts add up to DDIO_MAX_PATH - 11 characters, too many to add the 17 of a name like
    // Screenshot001.tga within DDIO_MAX_PATH.
    std::string longBase = dir.string() + "/" + std::string(DDIO_MAX_PATH - 12 - dir.string().size(), 'd');
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", longBase.c_str());
    game_SaveScreenshot();
    EXPECT_NE(HudLastMessage[0], 0);
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
