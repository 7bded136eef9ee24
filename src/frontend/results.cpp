/*
 * Shows the page that follows a level and reports whether the player wants to go on. results_Show
 * picks the texts and sounds, switches to the menu screen mode and installs FrameCallback, runs
 * frames until time or input ends the page, then puts the old mode and callback back. In single
 * player results_BuildStats must fill Results first, since results_Draw cuts and restores those
 * same label buffers on each frame. A network game draws through a game module event instead and
 * has time limits.
 */
#include "frontend/results.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/app/appshell.h"
#include "core/ddio/input.h"
#include "core/ddio/joystick.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/pilotprofile.h"
#include "frontend/newui/newuicore.h"
#include "frontend/ui/uisystem.h"
#include "core/gamestate.h"
#include "core/clock.h"
#include "core/gamecalls.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "mission/levelgoal.h"
#include "mission/savegame.h"
#include "net/gamedll.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/loadlevel.h"

ResultsPage Results;

namespace {

newuiChunkedImage Background;
bool BackgroundLoaded = false;

constexpr float FrameGap = 0.033f;
constexpr uint32_t LabelColor = 0xCEFEF1, ValueColor = 0xCFF869;
constexpr int FixedSoundNetworkResults = 25;

bool Network() {
    return (GameModeFlags & GM_MULTI) != 0;
}

void Copy(char *to, const char *from) {
    std::snprintf(to, RESULTS_TEXT, "%s", from ? from : "");
}

// One frame of the page. results_Draw only queues its text, so grtext_DrawAll has to come after it
// and before the frame ends. The background is tested because a single player page goes on without
// its picture.
void FrameCallback() {
    Game.beginFrame(0, 0, ScreenWidth, ScreenHeight, true, true);
    GameSound.FrameStart(0);
    if (BackgroundLoaded) newui_DrawChunkedImage(&Background, 0, 0, 1.0f);
    if (Network())
        gamedll_CallEvent(1558, &GameModuleEventData);
    else
        results_Draw();
    grtext_DrawAll();
    GameSound.FrameFinish();
    Game.endFrame();
}

void Frame() {
    if (GameApp) GameApp->PumpMessages();
    newui_StepFrame();
    renderer_Flip();
}

// Frames for the time given, at most one each frame gap when paced; a player who closed the window or
// ended the program is not kept waiting.
void FramesFor(float seconds, bool paced) {
    // Starting one gap in the past lets the first pass draw at once instead of sleeping.
    float begin = timer_Seconds(), last = begin - FrameGap;
    while (timer_Seconds() - begin < seconds && !AppQuitRequested) {
        if (paced && timer_Seconds() - last < FrameGap) {
            if (GameApp) GameApp->PumpMessages();
            timer_SleepMs(10);
            continue;
        }
        last = timer_Seconds();
        Frame();
    }
}

int CenteredX(const char *text) {
    int x = ScreenWidth / 2 - grtext_TextWidth(text) / 2;
    return x < 0 ? 0 : x;
}

} // namespace

// Fills the rows and restarts the typing clock. With no penalty kills, shields land on row 8,
// deaths on 11, the goals heading on 14 and goals on 16 to 19. A penalty row moves all of these
// down by two, which leaves room for two goals.
void results_BuildStats() {
    ResultsPage &r = Results;
    r.paintSound = r.paintInIndex >= 0 ? GameSound.Start2d(r.paintInIndex, 1.0f, 0.0f) : -1;
    // Clearing the rows also resets held and played, so no cut character or sound mark from an
    // earlier page survives. Rows left empty serve as gaps.
    std::memset(r.lines, 0, sizeof r.lines);
    r.start = timer_Seconds();
    r.revealed = 0;

    const PlayerRecord &p = Players[LocalPlayer];
    const Object *ship =
        p.object_index >= 0 && p.object_index < MAX_OBJECTS ? &Objects[p.object_index] : nullptr;
    auto line = [&](int i, int label, const char *format, auto... values) {
        if (i < 0 || i >= RESULTS_LINES) return;
        Copy(r.lines[i].label, loc_StringById(label));
        if (format) std::snprintf(r.lines[i].value, RESULTS_TEXT, format, values...);
    };
    // The pilot's own choice, whatever a network game played at.
    int difficulty = std::clamp(CurrentPilot.DifficultyLevel(), 0, 4);
    // The clamp above keeps this string number within 22 to 26.
    line(0, 21, "%s", loc_StringById(22 + difficulty));
    line(2, 766, "%d", p.score);
    float seconds = GameClock;
    // Minutes and zero-padded seconds: 125.7 seconds gives 2:05.
    line(4, 253, "%d:%.2d", static_cast<int>(seconds / 60), static_cast<int>(seconds) % 60);
    line(6, 251, "%d", p.kills);
    int at = 8;
    if (p.penalty_kills != 0) {
        line(at, 806, "%d", p.penalty_kills);
        at += 2;
    }
    line(at, 249, "%.0f", ship ? static_cast<double>(ship->shields) : 0.0);
    line(at + 1, 250, "%.0f", static_cast<double>(p.energy));
    line(at + 3, 7, "%d", p.deaths);
    line(at + 4, 254, "%d", SavegameRestoreCount);

    int next = at + 6;
    bool heading = false;
    for (int g = 0; g < LevelGoals.EntryCount(); g++) {
        GoalEntry *goal = LevelGoals.Goal(g);
        uint32_t flags = goal ? goal->StateFlags(1, 0) : 0;
        if ((flags & (LGF_ENABLED | LGF_TELCOM_SHOWN)) != (LGF_ENABLED | LGF_TELCOM_SHOWN)) continue;
        if (!heading) {
            line(at + 6, 241, nullptr);
            next = at + 8;
            heading = true;
        }
        if (next >= RESULTS_LINES) break;
        char title[65];
        goal->CopyTitle(title, sizeof title);
        std::snprintf(r.lines[next].label, RESULTS_TEXT, "   %s:", title);
        Copy(r.lines[next].value, loc_StringById(flags & LGF_COMPLETED ? 57 : 58));
        next++;
    }
}

void results_Draw() {
    ResultsPage &r = Results;
    float age = timer_Seconds() - r.start;
    // Undoes the last frame's cuts before measuring. Without this, strlen would see the shortened
    // label and the text could never grow.
    for (ResultsLine &l : r.lines)
        if (l.held) {
            l.label[l.shown] = l.held;
            l.held = 0;
        }
    // Typing runs at 31.25 characters a second, and each row starts two characters behind the one
    // above. After one second revealed is 31, so row 0 may show 31 characters, row 10 may show 11
    // and row 19 none yet.
    r.revealed = static_cast<int>(age * 1.25f * 25.0f);
    bool cut = false;
    for (int i = 0; i < RESULTS_LINES; i++) {
        ResultsLine &l = r.lines[i];
        int may = r.revealed - 2 * i;
        if (may < 0) may = 0;
        int length = static_cast<int>(std::strlen(l.label));
        l.shown = length;
        if (length > may) {
            // The label is cut in its own buffer; held keeps the overwritten character, and shown
            // its position, for the next frame to put back.
            l.shown = may;
            l.held = l.label[may];
            l.label[may] = 0;
            cut = true;
        }
    }
    if (!cut && r.paintSound != -1) {
        GameSound.CutSound(r.paintSound);
        r.paintSound = -1;
    }

    grtext_QueueStyle(GRTEXT_STYLE_SHADOW);
    grtext_QueueAlpha(255);
    grtext_QueueFont(BBRIEFING_FONT);
    const char *header = loc_StringById(255);
    grtext_QueueColor(static_cast<int>(LabelColor));
    grtext_QueueString(CenteredX(header), 30, header);
    grtext_QueueColor(static_cast<int>(ValueColor));
    grtext_QueueString(CenteredX(r.subtitle), 55, r.subtitle);
    grtext_QueueString(CenteredX(r.title), 80, r.title);

    grtext_QueueFont(BRIEFING_FONT);
    int withValues = 0;
    for (int i = 0; i < RESULTS_LINES; i++) {
        ResultsLine &l = r.lines[i];
        int y = 125 + 14 * i;
        grtext_QueueColor(static_cast<int>(LabelColor));
        grtext_QueueAlpha(255);
        grtext_QueueString(50, y, l.label);
        // The next character to be typed is drawn faintly right after the cut label, which gives
        // the typing a soft leading edge.
        if (l.held && l.shown > 0) {
            char ch[2] = {l.held, 0};
            grtext_QueueAlpha(64);
            grtext_QueueString(50 + grtext_TextWidth(l.label), y, ch);
            grtext_QueueAlpha(255);
        }
        if (l.value[0]) withValues++;
        // Values follow the labels: the first appears 2.2 seconds in and each further one 0.2
        // seconds later. Rows without a value don't raise the count and are marked played without
        // a sound.
        if (age > 2.0f + 0.2f * withValues) {
            if (!l.played) {
                l.played = 1;
                if (l.value[0] && r.chunkIndex >= 0) GameSound.Start2d(r.chunkIndex, 1.0f, 0.0f);
            }
            grtext_QueueColor(static_cast<int>(ValueColor));
            grtext_QueueString(450, y, l.value);
        }
    }
    const char *footer = loc_StringById(803);
    grtext_QueueColor(static_cast<int>(ValueColor));
    grtext_QueueString(CenteredX(footer), static_cast<int>(ScreenHeight - 16.8f), footer);
}

bool results_Show(bool completed) {
    trace_Record("results_Show");
    Results.completed = completed;
    if (DedicatedServer) return true;

    Copy(Results.title, loc_StringById(completed ? 767 : 768));
    Copy(Results.subtitle, level_name);
    Results.paintInIndex = sound_LookupSound("PPR paint in");
    Results.chunkIndex = sound_LookupSound("PPR chunk");
    Results.paintSound = -1;
    Results.start = timer_Seconds();
    int oldMode = Game.screenMode();
    Game.setScreenMode(SM_MENU, false);
    UiFrameCallback oldCallback = newui_GetFrameCallback();
    newui_SetFrameCallback(FrameCallback);
    ui_CursorOff();
    ddio_FlushKeys();
    ddio_FlushMouse();

    bool network = Network();
    bool server = network && multi_IsServer();
    bool result = true;
    if (network) {
        if (!BackgroundLoaded) {
            if (!newui_LoadChunkedImage("mplvlr.kgf", &Background))
                err_Fatal("Unable to load %s.", "mplvlr.kgf");
            BackgroundLoaded = true;
        }
        GameSound.Start2d(FixedSoundNetworkResults, 0.5f, 0.0f);
        // The server leaves after its 10 seconds. A client shows the page for 15 and then enters
        // the wait below for up to 10 more.
        FramesFor(server ? 10.0f : 15.0f, false);
        // One queued key is looked at for the screenshot and the flush drops the rest, so keys
        // queued during the fixed time cannot end the wait below.
        if (ddio_NextQueuedKey() == KEY_PRINTSCREEN) Game.saveScreenshot();
        ddio_FlushKeys();
    } else {
        if (!BackgroundLoaded) BackgroundLoaded = newui_LoadChunkedImage("multimain.kgf", &Background);
        results_BuildStats();
        FramesFor(2.0f, true);
    }

    if (!server) {
        trace_Record("results_WaitForPlayer");
        float begin = timer_Seconds(), last = begin - FrameGap;
        for (;;) {
            // The window closed or the program was asked to end: nobody is left to press a key.
            if (AppQuitRequested) break;
            if (timer_Seconds() - last < FrameGap) {
                if (GameApp) GameApp->PumpMessages();
                timer_SleepMs(10);
                continue;
            }
            last = timer_Seconds();
            // The time limit holds for network clients alone; a single player page waits until
            // there is input or the program is asked to end.
            if (network && timer_Seconds() - begin > 10.0f) break;
            // The buttons are read before the frame's own read of the mouse takes them.
            if (ddio_ReadMouse(nullptr, nullptr, nullptr, nullptr) != 0) break;
            JoystickState stick{};
            ddio_ReadJoystick(0, &stick);
            if (stick.buttons) break;
            int key = ddio_NextQueuedKey();
            if (key == KEY_ENTER || key == KEY_SPACEBAR) break;
            // Esc is the one way to return false. The other keys, the buttons, the timeout and a
            // quit request leave result true.
            if (key == KEY_ESC) {
                result = false;
                break;
            }
            if (key == KEY_PRINTSCREEN) Game.saveScreenshot();
            Frame();
        }
    }

    // FrameCallback is still installed here, so clearing BackgroundLoaded along with the image
    // keeps a later frame from drawing a freed picture.
    if (BackgroundLoaded) newui_FreeChunkedImage(&Background);
    BackgroundLoaded = false;
    if (Results.paintSound != -1) GameSound.CutSound(Results.paintSound);
    Results.paintSound = -1;
    ui_CursorOn();
    Game.setScreenMode(oldMode, false);
    newui_SetFrameCallback(oldCallback);
    return result;
}
