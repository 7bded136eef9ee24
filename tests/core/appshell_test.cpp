/*
 * Drives a GameAppShell with window, wheel, key and quit events pushed into SDL's queue and checks
 * how its message pump answers them. The fixture builds a new shell and window for each test and
 * puts the shared globals into a known state. A test pushes an event, drains the pump, then
 * compares the globals, or the stage names that Record gathers in Trace while trace_Sink points at
 * it. The sink, the timer source and the event handler outlive a test unless removed, so TearDown
 * takes them out before it deletes the shell.
 */
#include <gtest/gtest.h>

#include "testrenderer.h"

#include <SDL.h>
#include <string>
#include <vector>

#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/errors/exithandlers.h"
#include "game/gameframe.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "game/appstart.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "frontend/ui/uisystem.h"
#include "graphics/video/video.h"
#include "platform/window.h"

namespace {

// Stage names in the order they were reported. It grows only while trace_Sink is Record, so steps
// taken before a test sets the sink leave no entry.
std::vector<std::string> Trace;
void Record(const char *stage) {
    Trace.push_back(stage);
}

std::vector<SDL_Event> Offered;
// Keeps a copy, since the event belongs to the caller. It returns false, and the wheel and quit
// checks made with it installed show that the shell still acts on those events.
bool RecordEvent(const SDL_Event *e) {
    Offered.push_back(*e);
    return false;
}

class AppShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        UseRecordingRenderer();
        shell = new GameAppShell("Halvorn 3", APPFLAG_FULLSCREEN, nullptr);
        GameApp = shell;
        ASSERT_TRUE(shell->Registered) << SDL_GetError();
        ASSERT_EQ(shell->CreateMainWindow(), 1) << SDL_GetError();
        // A new window can queue events of its own. They are pumped in and dropped, or the first
        // Drain would handle them together with the test's.
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // Whatever an earlier test left of the controls and the display is gone before the sequences are
        // traced.
        controls_Destroy();
        exit_Reset();
        video_Reset();
        DedicatedServer = false;
        Trace.clear();
        Offered.clear();
        // With this flag down a focus change would only flip Active, so the sequence tests need it
        // set.
        StartupFinished = true;
        AppQuitRequested = false;
        app_SetMode(APPMODE_MAIN_MENU);
        GameModeFlags = 0;
        GamePaused = false;
        ControlsActive = false;
    }
    void TearDown() override {
        // A quit asked for here would turn every later mode change into a quit.
        AppQuitRequested = false;
        app_SetMode(APPMODE_MAIN_MENU);
        trace_Sink = nullptr;
        // Takes SleepingClock out again, or later tests would run on a clock that stands still
        // between sleeps.
        timer_SetSource(nullptr);
        timer_Reset();
        controls_Destroy();
        video_Reset();
        exit_Reset();
        ddio_StopInput();
        plat_RemoveEventHandler(RecordEvent);
        StartupFinished = false;
        // Cleared before the delete, so the global does not point at a freed shell.
        GameApp = nullptr;
        delete shell;
    }

  public:
    // Public because IdleUntilThird, a free function, calls it through Current. The event carries
    // the id of the shell's own window.
    void PushWindowEvent(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        e.window.windowID = SDL_GetWindowID(static_cast<SDL_Window *>(shell->Window));
        SDL_PushEvent(&e);
    }

  protected:
    // Takes every queued message, one pump step each.
    void Drain() {
        // Only the result 1 continues the loop, so a test can drain while the window is inactive;
        // PumpMessages would stay in its loop until the window is active again.
        while (app_ShellMessagePump(shell) == 1) {
        }
    }
    GameAppShell *shell = nullptr;
};

TEST_F(AppShellTest, WindowOpensAtTheScreenSize) {
    WindowInfo info;
    shell->QueryWindowInfo(&info);
    EXPECT_NE(info.window, nullptr);
    EXPECT_EQ(info.flags, APPFLAG_FULLSCREEN);
    int w = 0, h = 0;
    // The shell was made with APPFLAG_FULLSCREEN, so the expected size is read from the desktop
    // rather than fixed here.
    ASSERT_TRUE(plat_DesktopSize(&w, &h));
    EXPECT_EQ(info.width, w);
    EXPECT_EQ(info.height, h);
    EXPECT_EQ(info.x, 0);
    EXPECT_TRUE(shell->IsNT);
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    EXPECT_FALSE(app_RunJoystickControlPanel());
}

int IdleCalls = 0;
void CountIdle(uint8_t) {
    IdleCalls++;
}

// A clock whose time passes only by the sleeps the program asks of it.
uint32_t ClockMs = 0;
int Sleeps = 0;
// The last entry, the sleep, adds its argument to ClockMs, which the third entry returns as the
// time.
const TimerSource SleepingClock = {[](int64_t *) { return false; }, [] { return int64_t(0); },
                                   [] { return ClockMs; }, [] { return 1u; },
                                   [](uint32_t ms) {
                                       ClockMs += ms;
                                       Sleeps++;
                                   }};

TEST_F(AppShellTest, WaitSecondsWaitsWithoutSpinning) {
    ClockMs = 1000;
    Sleeps = 0;
    timer_Reset();
    timer_SetSource(&SleepingClock);
    IdleCalls = 0;
    shell->SetIdleCallback(CountIdle);
    // Read after the source is set, so both readings come from SleepingClock and their difference
    // is the sum of the sleeps.
    int64_t t0 = timer_Milliseconds64();
    EXPECT_EQ(shell->WaitSeconds(0.5f), 3);
    int64_t elapsed = timer_Milliseconds64() - t0;
    // The sleeps must add up to at least the 0.5 s asked for; the last one may run past the end.
    EXPECT_GE(elapsed, 500);
    EXPECT_GT(IdleCalls, 0);
    // Sleeping between idle steps: a spinning wait would call it without end on a clock that only sleeps
    // move.
    EXPECT_GT(Sleeps, 0);
    // One idle call per 1 ms sleep would come to about 500, so the bound leaves room for short
    // sleeps.
    EXPECT_LT(IdleCalls, 1000);
}

int InactiveCalls = 0;
// Set before IdleUntilThird is installed, as the callback has no argument that could carry the
// test.
AppShellTest *Current = nullptr;
// Calls made while the window is active are not counted. The third inactive one queues the focus
// gain that lets PumpMessages return.
void IdleUntilThird(uint8_t active) {
    if (active) return;
    if (++InactiveCalls == 3) Current->PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
}

TEST_F(AppShellTest, PumpKeepsGoingWhileInactive) {
    StartupFinished = false; // only the flag changes, no devices
    InactiveCalls = 0;
    Current = this;
    shell->SetIdleCallback(IdleUntilThird);
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    // The pump takes the focus loss and then keeps calling the idle callback instead of returning,
    // until the gain queued by the third call makes the shell active.
    EXPECT_EQ(shell->PumpMessages(), 0);
    EXPECT_EQ(InactiveCalls, 3);
    EXPECT_TRUE(shell->Active);
}

TEST_F(AppShellTest, FocusLossAndGainRunTheSequencesInOrder) {
    ControlsActive = true;
    // Called before the sink is set, so it adds no stage to Trace.
    ui_CursorOn();
    trace_Sink = Record;
    // Assigned directly, so no game_SetScreenMode is traced. The loss turns it to SM_NULL and the
    // gain has to bring it back.
    ScreenMode = SM_MENU;
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Drain();
    EXPECT_FALSE(shell->Active);
    EXPECT_TRUE(shell->Deactivated);
    // The order matters: the controls are saved to the pilot before they are destroyed, and the
    // screen mode is dropped before the display closes. A missing, extra or moved stage fails the
    // comparison.
    std::vector<std::string> deactivate = {
        "ffb_Suspend",          "music_Hold",       "SoundManager::PauseAll",
        "controls_SaveToPilot", "controls_Destroy", "game_SetScreenMode",
        "video_Close"};
    EXPECT_EQ(Trace, deactivate);
    EXPECT_EQ(ScreenMode, SM_NULL);
    // No stage in the list stands for the input stopping, so its flag is checked apart.
    EXPECT_FALSE(InputStarted);

    // A second loss while deactivated does nothing more.
    Trace.clear();
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Drain();
    EXPECT_TRUE(Trace.empty());

    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    Drain();
    EXPECT_TRUE(shell->Active);
    EXPECT_FALSE(shell->Deactivated);
    // The input's start flushes the keys (the keyboard starting) before the display starts.
    std::vector<std::string> activate = {"ddio_FlushKeys",
                                         "video_Init",
                                         "ddio_FlushKeys",
                                         "game_SetScreenMode",
                                         "ui_CursorOn", // the menu mode's
                                         "ui_CursorOn",
                                         "controls_Create",
                                         "ddio_FlushKeys",   // the new controller flushes
                                         "controls_Suspend", // and starts suspended
                                         "controls_LoadFromPilot",
                                         "SoundManager::ResumeAll",
                                         "music_Continue",
                                         "controls_Resume",
                                         "ddio_FlushKeys", // the controller's flush
                                         "ddio_FlushKeys", // and the controls' own
                                         "ffb_Resume"};
    // Sound and music come back in the reverse of the order they stopped in, and ffb_Resume ends
    // the gain as ffb_Suspend began the loss.
    EXPECT_EQ(Trace, activate);
    EXPECT_EQ(ScreenMode, SM_MENU);
    EXPECT_TRUE(InputStarted);
    EXPECT_EQ(ddio_Mouse.mode, 2);
}

// The steps of the trace that hold or continue the music and the sounds.
std::vector<std::string> MusicAndSound() {
    std::vector<std::string> out;
    // A find result of 0 means the name begins with the prefix. The order of Trace is kept, so the
    // result compares directly with a case's list.
    for (const std::string &s : Trace)
        if (s.find("music") == 0 || s.find("SoundManager") == 0) out.push_back(s);
    return out;
}

// In a single-player game the window's loss stops game time unless the game is paused already, and
// its return restarts it; a multiplayer game runs on.
TEST_F(AppShellTest, GameTimeAcrossActivation) {
    // paused is the state before the loss and again after the return; pausedWhileAway is the state
    // between. In the second case the game is paused already, so only the music is held, and the
    // return must not unpause it.
    struct Case {
        uint32_t modeFlags;
        bool paused;
        bool pausedWhileAway;
        std::vector<std::string> lost, regained;
    } cases[] = {
        {0,
         false,
         true,
         {"music_Hold", "SoundManager::PauseAll"},
         {"SoundManager::ResumeAll", "music_Continue"}},
        {0, true, true, {"music_Hold"}, {"music_Continue"}},
        {GM_NETWORK, false, false, {}, {}},
    };
    for (const Case &c : cases) {
        app_SetMode(APPMODE_NEW_GAME);
        GameModeFlags = c.modeFlags;
        GamePaused = c.paused;
        Trace.clear();
        trace_Sink = Record;
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        Drain();
        EXPECT_EQ(GamePaused, c.pausedWhileAway) << c.modeFlags << c.paused;
        EXPECT_EQ(MusicAndSound(), c.lost) << c.modeFlags << c.paused;
        // Emptied between the two events, so that regained is compared with the steps of the
        // return alone.
        Trace.clear();
        PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
        Drain();
        EXPECT_EQ(MusicAndSound(), c.regained) << c.modeFlags << c.paused;
        EXPECT_EQ(GamePaused, c.paused) << c.modeFlags << c.paused;
        trace_Sink = nullptr;
    }
}

TEST_F(AppShellTest, BeforeStartupFinishedOnlyTheFlagChanges) {
    // SetUp marks startup as finished; taking the flag down gives the early state, in which a
    // focus loss runs none of the stages.
    StartupFinished = false;
    trace_Sink = Record;
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Drain();
    EXPECT_FALSE(shell->Active);
    EXPECT_TRUE(Trace.empty());
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    Drain();
    EXPECT_TRUE(shell->Active);
}

TEST_F(AppShellTest, WheelCloseAndEventsOfferedToHandlers) {
    ASSERT_TRUE(plat_AddEventHandler(RecordEvent));
    // One wheel step counts 120 and a flipped direction turns the sign: y = -2 gives -240, and y =
    // 1 flipped gives -120.
    struct Case {
        int y;
        uint32_t direction;
        int16_t expect;
    } cases[] = {{1, SDL_MOUSEWHEEL_NORMAL, 120},
                 {-2, SDL_MOUSEWHEEL_NORMAL, -240},
                 {1, SDL_MOUSEWHEEL_FLIPPED, -120}};
    for (const Case &c : cases) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = c.y;
        e.wheel.direction = c.direction;
        SDL_PushEvent(&e);
        Drain();
        EXPECT_EQ(WheelDelta, c.expect) << c.y;
    }
    // Every pumped event reaches the handlers, keys included.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&key);
    Drain();
    // Three wheel events and the key make four, so no other event may have reached the handler.
    ASSERT_EQ(Offered.size(), 4u);
    EXPECT_EQ(Offered[3].type, SDL_KEYDOWN);
    // The wheel value is kept until the next pump starts.
    shell->WaitSeconds(0);
    EXPECT_EQ(WheelDelta, 0);

    // The quit goes last, since it leaves AppQuitRequested set and the mode at APPMODE_QUIT until
    // TearDown.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    Drain();
    EXPECT_TRUE(AppQuitRequested);
    EXPECT_EQ(app_Mode(), APPMODE_QUIT);
}

} // namespace
