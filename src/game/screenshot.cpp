/*
 * Saves the current screen as a numbered TGA file in the base directory and tells the player where
 * it went. The picture passes through a temporary bitmap, which is released on each path once it
 * exists. The game clock stands still from the capture until the file has been written and the
 * message handled.
 */
#include "game/screenshot.h"

#include <cstdio>

#include "core/cfile/cfile.h"
#include "core/ddio/winfile.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/localization.h"
#include "core/errors/error.h"
#include "core/trace.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/tga.h"
#include "graphics/renderer/renderer.h"
#include "mission/demofile.h"
#include "view/hud.h"

namespace {

constexpr int LAST_SCREENSHOT = 999;

// The first numbered name in the base directory that cannot be opened; the last one when all can.
// False when no name fits beside the base directory.
bool ChooseScreenshotPath(char *name, size_t nameSize, char *path) {
    // Opening for reading serves as the test for a free number: with 001 and 002 present, 003 is
    // chosen. Once all 999 open, the last name is handed back and used again.
    for (int n = 1; n <= LAST_SCREENSHOT; n++) {
        std::snprintf(name, nameSize, "Screenshot%.3d.tga", n);
        if (ddio_JoinPath(path, BaseDirectory, name, nullptr) != 0) return false;
        CFILE *file = cfile_OpenFile(path, "rb");
        if (!file) return true;
        cfile_CloseFile(file);
    }
    return true;
}

} // namespace

void game_SaveScreenshot() {
    trace_Record("game_SaveScreenshot");
    int width = 640, height = 480;
    if (RendererDriver != DRIVER_SOFTWARE16) {
        RendererState state{};
        renderer_GetState(&state);
        width = state.screen_width;
        height = state.screen_height;
    }
    // Created before the clock is paused, so the failure exit below has nothing to resume.
    BitmapHandle shot = bitmap_Create(width, height, 0);
    if (shot < 0) {
        hud_AddMessage("%s", loc_StringById(92));
        return;
    }
    game_PauseClock();
    renderer_CaptureScreen(shot);

    char name[BITMAP_NAME_LEN];
    char path[DDIO_MAX_PATH];
    if (!ChooseScreenshotPath(name, sizeof name, path)) {
        hud_AddMessage("%s", loc_StringById(92));
        bitmap_Release(shot);
        game_ResumeClock();
        return;
    }
    text_FormatBounded(Bitmaps[shot].name, sizeof Bitmaps[shot].name, "%s", name);
    bitmap_SaveTga(path, shot);

    // No message is added during demo playback, though the file is still saved.
    if (DemoState != DEMO_PLAYBACK) {
        // The path as the person finds it on disk, with the system's separators.
        char shown[DDIO_MAX_PATH * 2];
        if (!ddio_SystemPath(shown, sizeof shown, path)) text_FormatBounded(shown, sizeof shown, "%s", path);
        char message[DDIO_MAX_PATH * 2 + 200];
        loc_Format(message, sizeof message, 93, shown);
        // Passed as an argument, not as the format, because a path may contain percent signs.
        hud_AddMessage("%s", message);
    }
    bitmap_Release(shot);
    game_ResumeClock();
}
