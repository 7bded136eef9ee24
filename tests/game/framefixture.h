// A frame fixture: an injected clock source and sleep, a recorded trace, an active application window,
// a single-player level with the local player's ship in slot 0, and every piece of state a frame reads put
// back to its start.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mission/levelgoal.h"
#include "game/appstart.h"
#include "core/controls/controls.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "objects/gameevent.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "mission/cheat.h"
#include "mission/demofile.h"
#include "mission/gamecinematics.h"
#include "net/multi.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "view/render.h"
#include "view/smallview.h"

namespace frametest {

inline std::vector<std::string> Trace;
inline int64_t Now = 0;
// Milliseconds that the objects' frame takes.
inline int WorkMs = 0;

class Frame : public ::testing::Test {
  protected:
    int SavedAppMode = APPMODE_MAIN_MENU;
    void SetUp() override {
        mem_StartHeap();
        // No frame an earlier test began is still open.
        game_ResetShell();
        Trace.clear();
        Now = 1000;
        WorkMs = 0;
        trace_Sink = [](const char *s) {
            Trace.emplace_back(s);
            if (std::string(s) == "object_RunFrameAll") Now += WorkMs;
        };
        timer_Reset();
        timer_SetSource(&FakeClock);
        game_SleepMs = [](int ms) {
            Trace.push_back("sleep " + std::to_string(ms));
            Now += ms;
        };
        delete GameApp;
        GameApp = new GameAppShell("test", 0, nullptr);
        GameApp->Active = true;

        DedicatedServer = false;
        TimeTestActive = false;
        // A level without goals tells its first frame so once: an earlier test's frame must not have.
        LevelGoals.ClearAll();
        FrameCapMs = 16;
        GameModeFlags = GM_NORMAL;
        Netgame->flags = 0;
        NetIsClient = false;
        LocalJoinState = JOIN_STATE_PLAYING;
        GameRequest = GAMEREQ_NONE;
        SeqState = SeqStatePrevious = SEQ_PLAYING;
        GamePaused = PauseMenuActive = FrameFromIdle = false;
        RedrawFrames = 0;
        GameClock = 0;
        FrameDuration = 0.1f;
        DemoState = DEMO_NONE;
        DemoPaused = DemoSingleStep = DemoReplay = DemoRestart = false;
        DemoFileName[0] = 0;
        CinematicRunning = false;
        HudMessageTyping = HudHidden = HudHasBackgroundItems = false;
        hud_SetMode(HUD_FULLSCREEN);
        RenderStatsShown = false;
        GuidedViewOff = false;
        UiCloseRequest = false;
        newui_SetFrameCallback(nullptr);
        // A level runs in the new-game mode: the dialogs drawn over it run no menu sound of their own.
        SavedAppMode = app_SetMode(APPMODE_NEW_GAME);
        CurrentPilot = PilotProfile{};
        ScreenWidth = 640;
        ScreenHeight = 480;
        game_SetViewSize(640, 480);

        for (Object &o : Objects)
            ForgetObject(o);
        ObjectHighest = -1;
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        std::fill(std::begin(GuideBotHandles), std::end(GuideBotHandles), -1);
        LocalPlayer = 0;
        PlayerDeadTime = 0;
        PlayerObject = ViewerObject = &Objects[MakeObject(0, OBJ_PLAYER, 0)];
        Players[0].object_index = 0;
        Objects[0].room = 5;

        for (int slot = 0; slot < NUM_SMALL_VIEWS; slot++)
            smallview_Close(slot);
        game_ResetSmallViews(true);
        // Closing a view an earlier test left open asks for whole-screen redraws: none is pending here.
        RedrawFrames = 0;
        game_ClearLevelSounds();
        gameevent_ClearAll();
        KeyboardStarted = true; // a running game's keys come from a started keyboard
        ddio_FlushKeys();
        game_ResetClock();
        // The message windows bound to their logs and closed, whatever an earlier test left.
        hud_ClearMessageLogs();
        hud_CloseGameLogWindow();
        hud_CloseHudLogWindow();
        Trace.clear();
    }

    void TearDown() override {
        app_SetMode(SavedAppMode);
        KeyboardStarted = false;
        trace_Sink = nullptr;
        timer_SetSource(nullptr);
        timer_Reset();
        game_SleepMs = DefaultSleep;
        delete GameApp;
        GameApp = nullptr;
        Controller = nullptr;
        gameevent_ClearAll();
        GameModeFlags = 0;
        DedicatedServer = false;
        LocalJoinState = JOIN_STATE_PLAYING;
        GamePaused = false;
        DemoState = DEMO_NONE;
        DemoPaused = DemoSingleStep = DemoReplay = DemoRestart = false;
        app_ResetTimeTest();
        TimeTestActive = false;
        for (Object &o : Objects)
            ForgetObject(o);
        ObjectHighest = -1;
        PlayerObject = ViewerObject = nullptr;
        Players[0].flags = 0;
    }

    // An empty slot, with what an earlier case's object owned (a revived ship's batteries and effect)
    // given back.
    static void ForgetObject(Object &o) {
        object_FreeOwned(&o);
        o = Object{};
    }

    // Puts an object of the type in the slot and returns the slot.
    static int MakeObject(int slot, uint8_t type, uint16_t id = 0) {
        Object &o = Objects[slot];
        ForgetObject(o);
        o.type = type;
        o.id = id;
        o.handle = slot + 2048;
        if (slot > ObjectHighest) ObjectHighest = slot;
        return slot;
    }

    static bool Traced(const std::string &stage) {
        return std::find(Trace.begin(), Trace.end(), stage) != Trace.end();
    }

    // The trace from the first occurrence of a stage up to (not including) the first occurrence of another.
    static std::vector<std::string> Between(const std::string &from, const std::string &to) {
        auto a = std::find(Trace.begin(), Trace.end(), from);
        auto b = std::find(a, Trace.end(), to);
        return std::vector<std::string>(a, b);
    }

    // A machine without a high-resolution counter whose tick count is Now.
    static inline const TimerSource FakeClock = {
        [](int64_t *) { return false; },
        [] { return int64_t(0); },
        [] { return static_cast<uint32_t>(Now); },
        [] { return uint32_t(1); },
    };
    static inline void (*const DefaultSleep)(int) = game_SleepMs;
};

} // namespace frametest
