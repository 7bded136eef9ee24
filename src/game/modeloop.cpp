/*
 * Holds the current mode and acts on it turn after turn, until a quit is requested or the main
 * menu ends the loop; only then is the cleanup run. The modes that play set SeqState before they
 * call game_Play, and the next turn acts on whatever mode app_SetMode left behind. The time-test
 * half counts rendered frames and closes a count roughly once a second. Its totals are written out
 * during the cleanup, if a time test is active.
 */
#include "game/modeloop.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "game/appstart.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/errors/error.h"
#include "core/trace.h"
#include "frontend/credits.h"
#include "frontend/menu.h"
#include "net/multidll.h"
#include "net/networking/reliable.h"
#include "objects/player.h"
#include "platform/signals.h"

char TimeTestDemo[260] = "gg.dem";
int TimeTestFrames = 0;
float TimeTestSeconds = 0;
int FramesThisSecond = 0;
int TimeTestSecond = 0;
int TimeTestMinFps = INT_MAX;
int TimeTestMaxFps = 0;
int16_t TimeTestHistogram[TIME_TEST_SECONDS];

namespace {
int CurrentMode = APPMODE_MAIN_MENU;
int PreviousMode = APPMODE_MAIN_MENU;
float SecondStart = 0;

void LeaveLoop() {
    GameSound.ShutDown(true);
    for (PlayerRecord &p : Players) {
        p.inventory->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
        p.countermeasures->RemoveByMode(InventoryObjectFlags::Leave, InventoryRemoval::All);
    }
    if (TimeTestActive) app_WriteTimeTestReport();
    multidll_Unload();
    game_SetScreenMode(SM_NULL);
}
} // namespace

// Returns the mode it replaced. Setting the same mode twice loses the older one: two calls with
// APPMODE_CREDITS from the menu leave both the current and the previous mode at credits.
int app_SetMode(int mode) {
    int old = CurrentMode;
    // A quit the person asked for (a closed window, Ctrl+C) is never undone by a stage that goes on to
    // the menu or a game afterwards.
    if (AppQuitRequested) mode = APPMODE_QUIT;
    PreviousMode = CurrentMode;
    CurrentMode = mode;
    return old;
}

int app_Mode() {
    return CurrentMode;
}
int app_PreviousMode() {
    return PreviousMode;
}

bool app_ModeStep() {
    // The system's request to end (Ctrl+C, SIGTERM) may come while nothing pumps messages.
    if (plat_TakeQuitSignal()) {
        AppQuitRequested = true;
        app_SetMode(APPMODE_QUIT);
    }
    if (AppQuitRequested) return false;
    // Quit is exempt here, otherwise a dedicated server set to that mode would be sent into
    // another game.
    if (DedicatedServer && CurrentMode != APPMODE_NEW_GAME && CurrentMode != APPMODE_QUIT)
        app_SetMode(APPMODE_NEW_GAME);

    switch (CurrentMode) {
    case APPMODE_NEW_GAME:
        SeqState = SEQ_NEW_GAME;
        game_Play();
        break;
    case APPMODE_RESTORE_GAME:
        SeqState = SEQ_RESTORE_GAME;
        game_Play();
        break;
    case APPMODE_MAIN_MENU:
        // A true result leaves the loop at once, whatever the mode is by then.
        if (menu_RunMain()) return false;
        break;
    case APPMODE_QUIT:
        return false;
    case APPMODE_PLAY_DEMO:
        SeqState = SEQ_PLAY_DEMO;
        game_Play();
        break;
    case APPMODE_TIME_TEST:
        std::memset(TimeTestHistogram, 0, sizeof TimeTestHistogram);
        SeqState = SEQ_TIME_TEST;
        game_Play();
        break;
    case APPMODE_CREDITS:
        credits_Run();
        // Without this the next turn would run the credits again.
        app_SetMode(APPMODE_MAIN_MENU);
        break;
    default:
        // Modes 3 and 4 and anything unknown: nothing to do.
        break;
    }
    return true;
}

void app_ModeLoop() {
    while (app_ModeStep()) {
    }
    LeaveLoop();
}

// While inactive, a multiplayer game still gets whole frames, whereas a single-player game gets
// none from here. Network work is done in both cases.
void app_IdleStep(uint8_t active) {
    if (active) {
        ddio_PollInput();
    } else if (GameModeFlags & GM_MULTI) {
        FrameFromIdle = true;
        game_RunFrame();
        FrameFromIdle = false;
    }
    nw_DoNetworkWork();
}

void app_TimeTestFrameRendered() {
    TimeTestFrames++;
    FramesThisSecond++;
}

void app_TimeTestFrameMeasured(float frameDuration) {
    if (!TimeTestActive) return;
    // Until a frame has been counted the second keeps restarting, so time spent before the first
    // frame does not close a second.
    if (TimeTestFrames == 0) SecondStart = timer_Seconds();
    float now = timer_Seconds();
    if (now - SecondStart > 1.0f) {
        if (TimeTestFrames > 1) {
            // The minimum starts at INT_MAX and the maximum at 0, so the first recorded second
            // sets both: 58 frames make each of them 58.
            if (FramesThisSecond < TimeTestMinFps) TimeTestMinFps = FramesThisSecond;
            if (FramesThisSecond > TimeTestMaxFps) TimeTestMaxFps = FramesThisSecond;
            // Beyond the table's end, seconds still count towards the minimum and maximum but get
            // no entry.
            if (TimeTestSecond < TIME_TEST_SECONDS)
                TimeTestHistogram[TimeTestSecond] = static_cast<int16_t>(FramesThisSecond);
        }
        TimeTestSecond++;
        FramesThisSecond = 0;
        SecondStart = now;
    }
    TimeTestSeconds += frameDuration;
}

void app_TimeTestStartSecond() {
    SecondStart = timer_Seconds();
}

void app_WriteTimeTestReport() {
    char path[DDIO_MAX_PATH];
    if (ddio_JoinPath(path, BaseDirectory[0] ? BaseDirectory : ".", "fps.txt", nullptr) != 0) return;
    CFILE *f = cfile_OpenFile(path, "wt");
    if (!f) return;
    char line[128];
    // No measured time means no frame rate: 0 rather than inf or NaN.
    double average = TimeTestSeconds > 0 ? TimeTestFrames / double(TimeTestSeconds) : 0.0;
    text_FormatBounded(line, sizeof line, "%.2f Halvorn3 v%d.%d", average, ProgramVersion.major,
                       ProgramVersion.minor);
    cfile_WriteLine(f, line);
    text_FormatBounded(line, sizeof line, "%d Min", TimeTestMinFps);
    cfile_WriteLine(f, line);
    text_FormatBounded(line, sizeof line, "%d Max", TimeTestMaxFps);
    cfile_WriteLine(f, line);
    // Entry 0 is left out and the first zero ends the list: entries 40, 60, 61, 0 give "60 Second
    // 1" and "61 Second 2".
    for (int s = 1; s < TIME_TEST_SECONDS && TimeTestHistogram[s] != 0; s++) {
        text_FormatBounded(line, sizeof line, "%d Second %d", TimeTestHistogram[s], s);
        cfile_WriteLine(f, line);
    }
    cfile_CloseFile(f);
}

void app_ResetTimeTest() {
    TimeTestFrames = FramesThisSecond = TimeTestSecond = 0;
    TimeTestSeconds = 0;
    TimeTestMinFps = INT_MAX;
    TimeTestMaxFps = 0;
    std::memset(TimeTestHistogram, 0, sizeof TimeTestHistogram);
}
