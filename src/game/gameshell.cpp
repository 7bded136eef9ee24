/*
 * Runs one game from module loading to clean-up and keeps the renderer, the screen size and the
 * view in step with the screen mode. game_Play prepares a game, hands control to the sequencer and
 * then tears everything down, whichever way the preparation went. game_SetScreenMode starts,
 * resizes or closes the renderer, after which the global screen size follows what the renderer
 * reports. Drawing uses a small stack of frame rectangles: beginning a frame normally pushes one,
 * and ending it pops that one and begins the one below again.
 */
#include "view/render.h"
#include "game/gameshell.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/movie/movie.h"
#include "game/appstart.h"
#include "core/args.h"
#include "core/controls/controls.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "core/localization.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/ui/uisystem.h"
#include "gamedata/manage/manage.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "graphics/video/video.h"
#include "mission/mission.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "view/hud.h"

namespace {
// Keeps the interface's frame callback while game_LoadGameModule shows its failure message, so
// that it can be put back afterwards.
UiFrameCallback SavedFrameCallback = nullptr;

// 0 no renderer; otherwise what renderer_Init answered (1, or -1 when it fell back to 640 x 480).
int RendererRunning = 0;
// The size the renderer reported when RunRenderer last ran, 0 when it is closed.
// ReconfigureRenderer compares a requested size with it to skip needless changes.
int RunningWidth = 0, RunningHeight = 0;
// The field of view RenderZoom was last computed from; below 0 none yet.
float FovSeen = -1.0f;

// What BeginFrame needs to open a frame a second time, after a frame nested in it has ended.
struct FrameRecord {
    int left, top, right, bottom;
    bool clear;
};
constexpr int MAX_FRAMES = 8;
FrameRecord Frames[MAX_FRAMES];
int FrameDepth = 0;

bool SoftwareDriver() {
    return RendererDriver == DRIVER_SOFTWARE16;
}

// An answer of -1 passes here as a successful start; the next call of ReconfigureRenderer deals
// with it.
void StartRenderer(int width, int height, int depth) {
    GameRendererSettings.width = width;
    GameRendererSettings.height = height;
    GameRendererSettings.bitDepth = static_cast<uint8_t>(depth);
    RendererRunning = renderer_Init(PreferredRenderer, GameApp, &GameRendererSettings);
    if (RendererRunning == 0) err_Fatal("%s", renderer_LastError());
}

void ReconfigureRenderer(int width, int height, int depth) {
    if (int i = args_Find("-ForceStateLimited"); i && args_Value(i + 1)[0])
        RendererStateLimited = std::atoi(args_Value(i + 1)) != 0;
    // After a fallback start the settings and the chosen resolution are brought down to 640 x 480.
    // Setting RendererRunning to 1 makes this happen once, so a later mode change can ask for a
    // larger size again.
    if (RendererRunning == -1) {
        depth = 16;
        GameRendererSettings.bitDepth = 16;
        ResolutionIndex = 1;
        width = 640;
        height = 480;
        RendererRunning = 1;
    }
    // Only a new size gets past this point: a changed bit depth alone does not reach the renderer.
    if (width == RunningWidth && height == RunningHeight) return;
    GameRendererSettings.width = width;
    GameRendererSettings.height = height;
    GameRendererSettings.bitDepth = static_cast<uint8_t>(depth);
    // When the renderer refuses the new settings, the recorded ones go back to 640 x 480 at 16
    // bits. RunRenderer then asks the renderer for the size it really has.
    if (renderer_ApplySettings(&GameRendererSettings) == -1) {
        GameRendererSettings.bitDepth = 16;
        ResolutionIndex = 1;
        GameRendererSettings.width = 640;
        GameRendererSettings.height = 480;
    }
}

// Brings the renderer and the display mode to the mode's size and takes the size it runs at.
void RunRenderer(int mode) {
    int width = 640, height = 480, depth = 16;
    if (mode == SM_GAME) {
        int index = ResolutionIndex >= 0 && ResolutionIndex <= RESOLUTION_CUSTOM ? ResolutionIndex : 1;
        width = ScreenResolutions[index].width;
        height = ScreenResolutions[index].height;
        depth = GameRendererSettings.bitDepth;
    }
    if (RendererRunning == 0)
        StartRenderer(width, height, depth);
    else
        ReconfigureRenderer(width, height, depth);

    LowTextureMemory = renderer_LowTextureMemory() && !args_Find("-hividmem");
    RendererState state{};
    renderer_GetState(&state);
    RunningWidth = state.screen_width;
    RunningHeight = state.screen_height;

    if (!RendererHardware)
        video_SetMode(RunningWidth, RunningHeight, 16, true);
    else if (PreferredRenderer == DRIVER_OPENGL)
        video_SetMode(RunningWidth, RunningHeight, 16, false);

    // The screen size must be stored before game_SetViewSize runs, which clamps the view to it and
    // centres the view by it.
    ScreenWidth = RunningWidth;
    ScreenHeight = RunningHeight;
    game_SelectFontSize(ScreenWidth);
    game_SetViewSize(RunningWidth, RunningHeight);
    ui_SetScreenSize(RunningWidth, RunningHeight);
}

void CloseRenderer() {
    if (!RendererRunning) return;
    renderer_Close();
    RendererRunning = 0;
    RunningWidth = RunningHeight = 0;
}

void BeginFrame(int left, int top, int right, int bottom, bool clear, bool push) {
    // The tangent is computed again only when the field of view has changed. A field of view of 90
    // gives tan(0.785), about 0.9992 rather than exactly 1, because of the shortened pi.
    if (RenderFov != FovSeen) {
        FovSeen = RenderFov;
        // The factor is 3.14 / 180, kept so zoom values match the game's.
        RenderZoom = std::tan(RenderFov * 0.5 * 0.017444444444444446);
    }
    bool software = SoftwareDriver();
    // The software renderer draws straight into the screen's memory, so the screen is locked for
    // the length of the frame and its address and pitch are handed over anew each time.
    // game_EndFrame unlocks it.
    if (software) {
        int width = 0, height = 0, bits = 0;
        video_GetModeInfo(&width, &height, &bits);
        uint16_t *pixels = nullptr;
        int pitch = 0;
        video_LockScreen(&pixels, &pitch);
        renderer_SetSoftwareFrameBuffer(static_cast<float>(video_ScreenAspect()), width, height, pitch,
                                        pixels);
    }
    if (push) game_PushFrame(left, top, right, bottom, clear);
    renderer_BeginFrame(left, top, right, bottom, RENDER_CLEAR_DEPTH);
    if (software && clear) renderer_FillRectangle(0, left, top, right, bottom);
    // Text clips in the frame's own coordinates: a frame from x 100 to 740 gets a window from 0 to
    // 640.
    grtext_SetClipWindow(0, 0, right - left, bottom - top, 4);
}
} // namespace

// A null name is stored as an empty one, with which game_LoadGameModule succeeds without loading
// anything.
void game_SelectGameModule(const char *name, int param) {
    std::snprintf(GameModuleName, sizeof GameModuleName, "%s", name ? name : "");
    GameModuleParam = param;
}

bool game_LoadGameModule() {
    if (!GameModuleName[0]) return true;
    if (gamedll_Load(GameModuleName, GameModuleParam)) return true;
    // A dedicated server reports the failure by the return value alone; the message box below is
    // for a player at the screen.
    if (DedicatedServer) return false;
    SavedFrameCallback = newui_GetFrameCallback();
    newui_SetFrameCallback(render_ClearScreenCallback);
    mission_InfoScreen(loc_StringById(527), nullptr, 1);
    newui_ShowMessage(loc_StringById(134), loc_StringById(528), MSGBOX_OK);
    newui_SetFrameCallback(SavedFrameCallback);
    return false;
}

void game_UnloadGameModule() {
    gamedll_Unload();
}

bool game_PrepareStart() {
    hud_Init();
    if (!game_LoadGameModule()) return false;
    FrameDuration = 0.1f;
    FrameFromIdle = false;
    if (Controller) Controller->EnableDevices(CurrentPilot.controlFlags & 1, CurrentPilot.controlFlags & 2);
    return true;
}

// The clean-up at the end also runs when the preparation failed, so it has to cope with a game
// that never started.
void game_Play() {
    trace_Record("game_Play");
    if (game_PrepareStart()) {
        gameseq_Run();
    } else {
        app_SetMode(APPMODE_MAIN_MENU);
        // A network game that cannot start is dropped: the mode returns to normal and the players
        // no longer count as connected.
        if (GameModeFlags & GM_MULTI) {
            game_SetModeFlags(GM_NORMAL);
            for (NetPlayer &p : multi_AllPlayers())
                p.flags &= ~NPF_CONNECTED;
        }
    }
    manage_UnloadAddonTables();
    mission_Clear();
    game_UnloadGameModule();
    hud_Shutdown();
    ui_CloseAllPanels();
    controls_Suspend();
}

// Replaces the whole set of flags. To add one, pass the present flags with it, as
// init_DedicatedConfig does.
void game_SetModeFlags(uint32_t flags) {
    GameModeFlags = flags;
}

void game_SetScreenMode(int mode, bool force) {
    trace_Record("game_SetScreenMode");
    if (DedicatedServer) return;
    // With force the work is done again for the mode already set, for instance after the chosen
    // resolution has changed.
    if (mode == ScreenMode && !force) return;
    // Movies show through the renderer, at 640 x 480.
    if (mode == SM_NULL)
        CloseRenderer();
    else if (mode == SM_GAME || mode == SM_MENU || mode == SM_CINEMATIC)
        RunRenderer(mode);
    ScreenMode = mode;

    switch (mode) {
    case SM_GAME: {
        ui_CursorOff();
        newui_SetFrameCallback(nullptr);
        int width = ScreenWidth, height = ScreenHeight;
        // The pilot's own view size is used unless the change is forced, in which case the view
        // fills the screen. The clamped result is then written back to the pilot.
        if (!force) CurrentPilot.HudSettings(nullptr, nullptr, nullptr, &width, &height);
        game_SetViewSize(width, height);
        CurrentPilot.ChangeHudSettings(nullptr, nullptr, nullptr, &ViewWidth, &ViewHeight);
        break;
    }
    case SM_MENU:
        newui_SetFrameCallback(render_ClearScreenCallback);
        ui_CursorOn();
        break;
    case SM_CINEMATIC:
        movies_SetViewRect(0, 0, 640, 480, RendererRunning ? RendererDriver : 5);
        break;
    default:
        break;
    }
}

int game_ScreenMode() {
    return ScreenMode;
}

void game_SetViewSize(int width, int height) {
    if (width > ScreenWidth) width = ScreenWidth;
    if (height > ScreenHeight) height = ScreenHeight;
    ViewWidth = width;
    ViewHeight = height;
    // The border is split evenly: a 512 x 384 view on a 640 x 480 screen starts at 64, 48.
    ViewX = (ScreenWidth - width) / 2;
    ViewY = (ScreenHeight - height) / 2;
}

void game_BeginFrame(int left, int top, int right, int bottom, bool clear, bool push) {
    trace_Record("game_BeginFrame");
    BeginFrame(left, top, right, bottom, clear, push);
}

void game_BeginViewFrame(bool clear) {
    trace_Record("game_BeginViewFrame");
    BeginFrame(ViewX, ViewY, ViewX + ViewWidth, ViewY + ViewHeight, clear, true);
}

// The frame's own record is popped first, so that the one then on top is the enclosing frame. That
// one is begun without a push because its record is still there; pushing again would let the stack
// grow with each nested frame.
void game_EndFrame() {
    trace_Record("game_EndFrame");
    renderer_EndFrame();
    // The unlock comes before the enclosing frame is begun, since that locks the screen again.
    if (SoftwareDriver()) video_UnlockScreen();
    int left, top, right, bottom;
    bool clear;
    game_PopFrame(&left, &top, &right, &bottom, &clear);
    if (game_TopFrame(&left, &top, &right, &bottom, &clear))
        BeginFrame(left, top, right, bottom, clear, false);
}

void game_PushFrame(int left, int top, int right, int bottom, bool clear) {
    if (FrameDepth == MAX_FRAMES) err_Fatal("Out of memory\n");
    Frames[FrameDepth++] = {left, top, right, bottom, clear};
}

void game_PopFrame(int *left, int *top, int *right, int *bottom, bool *clear) {
    if (FrameDepth == 0) {
        *left = ViewX;
        *top = ViewY;
        *right = ViewX + ViewWidth;
        *bottom = ViewY + ViewHeight;
        *clear = true;
        return;
    }
    const FrameRecord &f = Frames[--FrameDepth];
    *left = f.left;
    *top = f.top;
    *right = f.right;
    *bottom = f.bottom;
    *clear = f.clear;
}

// With no frame open the outputs are left untouched, so the caller must test the answer before
// using them.
bool game_TopFrame(int *left, int *top, int *right, int *bottom, bool *clear) {
    if (FrameDepth == 0) return false;
    const FrameRecord &f = Frames[FrameDepth - 1];
    *left = f.left;
    *top = f.top;
    *right = f.right;
    *bottom = f.bottom;
    *clear = f.clear;
    return true;
}

// This only resets the variables: the renderer is not closed, which is the work of CloseRenderer.
void game_ResetShell() {
    ScreenMode = SM_NULL;
    RendererRunning = 0;
    RunningWidth = RunningHeight = 0;
    FovSeen = -1.0f;
    FrameDepth = 0;
    LowTextureMemory = false;
}
