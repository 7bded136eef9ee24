#include "core/gameshell.h"

#include "core/modeloop.h"
#include "core/trace.h"

uint32_t GameModeFlags = 0;
int ScreenMode = SM_NULL;
int ScreenWidth = 640, ScreenHeight = 480;
int ViewX = 0, ViewY = 0, ViewWidth = 640, ViewHeight = 480;

void game_Play() {
    // TODO: the game shell runs the sequencer until the game ends; until then a game ends at once.
    trace_Record("game_Play");
    app_SetMode(APPMODE_QUIT);
}

void game_SetScreenMode(int mode) {
    trace_Record("game_SetScreenMode");
    ScreenMode = mode;
}

void game_SetViewSize(int width, int height) {
    if (width > ScreenWidth)
        width = ScreenWidth;
    if (height > ScreenHeight)
        height = ScreenHeight;
    ViewWidth = width;
    ViewHeight = height;
    ViewX = (ScreenWidth - width) / 2;
    ViewY = (ScreenHeight - height) / 2;
}

// TODO: the frame stack and the renderer's clip window come with the screen modes and drawing frames.
void game_BeginFrame(int, int, int, int, bool, bool) { trace_Record("game_BeginFrame"); }
void game_BeginViewFrame(bool) { trace_Record("game_BeginViewFrame"); }
void game_EndFrame() { trace_Record("game_EndFrame"); }

// TODO: capturing the screen into a numbered TGA comes with the screenshots.
void game_SaveScreenshot() { trace_Record("game_SaveScreenshot"); }
