/*
 * Runs whole game frames, single render calls and the view-size, small-view and level-sound
 * functions on the Frame fixture, then compares the globals they leave and the names collected in
 * Trace. A test sets globals such as GamePaused, GameModeFlags or WorkMs, calls the function and
 * reads Trace, either whole or cut with Between. Time comes from Now, which tests move directly or
 * through WorkMs, and sleeps show up in the trace as text such as "sleep 6". Trace and the globals
 * carry over between calls within a test, so a test clears what its next step compares.
 */
#include "framefixture.h"

#include <filesystem>
#include <fstream>

#include "content/levels.h"
#include "objects/ship.h"
#include "graphics/bitmap/lightmap.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/lightmapinfo.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/specialface.h"

#include "audio/sndlib/soundmanager.h"
#include "core/args.h"
#include "soundfake.h"
#include "graphics/3d/xform.h"

namespace frametest {
namespace {

using Stages = std::vector<std::string>;

// The stages of the main view, shared by the running and the paused frame's expectations: a pause
// changes what surrounds the view, not the view itself.
const Stages RenderedMainView = {
    "game_BeginViewFrame",     "xform_BeginView",        "postrender_Reset",
    "render_DrawMineFromRoom", "postrender_Draw",        "room_AdvanceTimedChanges",
    "matcen_UpdateAllEffects", "gameevent_RunDueRender", "game_EndFrame",
};

// Joins the lists in the order given, so an expected trace can be built from literal parts around
// RenderedMainView.
Stages Cat(std::initializer_list<Stages> parts) {
    Stages all;
    for (const Stages &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(Frame, RunningFrameStagesInOrder) {
    WorkMs = 10;
    game_RunFrame();
    // The trace is compared as a whole, so an extra, dropped or moved stage fails the test, even
    // where the final state would be the same.
    Stages expect = Cat({
        {"renderer_ResetFrameCounters", "ivibe_Frame(1)", "SoundManager::FrameStart", "voice_Frame",
         "game_ProcessKeys", "game_CheckRespawnInput", "ai_NotifyAllFrame", "object_RunFrameAll",
         // The ship's frame event.
         "talvor_RaiseObjectEvent", "matcen_RunAllFrames", "GoalBoard::Tick",
         // A level without goals has none left: the level hears so on its first frame.
         "GoalBoard::Event297", "talvor_RaiseLevelEvent", "doorway_AdvanceAll", "player_RunFrameAll",
         // The local ship's idle engine sound starts.
         "SoundManager::Start3dOnObject", "ivibe_Frame(0)", "weather_RunFrame", "ambient_Frame",
         "game_UpdateLevelSounds", "talvor_RaiseLevelEvent", "talvor_TickTimers", "gamecine_Tick",
         "ivibe_Frame(0)", "music_Tick", "multi_DoFrame", "gspy_DoFrame", "ivibe_Frame(0)",
         "game_RenderFrame", "render_BeginGlowFrame", "damage_ApplyShake"},
        RenderedMainView,
        {"smallview_DrawAll",
         "game_BeginViewFrame",
         "xform_BeginView",
         "hud_Render",
         "game_EndFrame",
         "game_BeginFrame",
         "xform_BeginView",
         "hud_RenderItems",
         "game_EndFrame",
         "gamecine_DrawOverlay",
         "debuggraph_Render",
         "newui_PaintFrame",
         "renderer_Flip",
         "damage_UndoShake",
         "lighting_UndoDynamicLight",
         "render_FadeGlows",
         "gameevent_RunDue",
         "spewer_RunFrame",
         "sleep 6",
         "debuggraph_UpdateFloat",
         "game_MeasureFrame",
         "SoundManager::FrameFinish",
         "terrain_RestoreCellDetail",
         "debuggraph_UpdateInt"},
    });
    EXPECT_EQ(Trace, expect);
    // The 10 ms frame slept 6 ms under the 16 ms cap and was measured after the sleep.
    EXPECT_FLOAT_EQ(FrameDuration, 0.016f);
    // The clock starts at 0 and gains exactly the measured duration. LastFrameTime is in
    // milliseconds: 1000 at the start, plus 10 of work and 6 of sleep, gives 1016.
    EXPECT_FLOAT_EQ(GameClock, 0.016f);
    EXPECT_EQ(LastFrameTime, 1016);
}

TEST_F(Frame, PausedFrameSleepsDrawsAndServesTheNetworkButKeepsTheClock) {
    GameClock = 4.0f;
    GamePaused = true;
    // An event of kind 0 fires from gameevent_RunDue, a stage the paused frame leaves out, so it
    // must still be waiting at the end.
    gameevent_Create(
        0, 1, 0, nullptr, 0, [](int, void *) { Trace.push_back("fired"); }, -1);
    // These 50 ms would show up in GameClock if the paused frame were measured.
    Now += 50;
    game_RunFrame();
    // The "sleep 3" is not the frame cap's remainder, because 50 ms have already gone by and the
    // cap is 16. The simulation stages, the shake, gameevent_RunDue and game_MeasureFrame are
    // absent, while music, network and drawing stay.
    Stages expect = Cat({
        {"renderer_ResetFrameCounters", "ivibe_Frame(1)", "SoundManager::FrameStart", "voice_Frame",
         "ivibe_Frame(0)", "sleep 3", "ivibe_Frame(0)", "music_Tick", "multi_DoFrame", "gspy_DoFrame",
         "ivibe_Frame(0)", "game_RenderFrame", "render_BeginGlowFrame"},
        RenderedMainView,
        {"smallview_DrawAll", "game_BeginViewFrame", "xform_BeginView", "hud_Render", "game_EndFrame",
         "game_BeginFrame", "xform_BeginView", "hud_RenderItems", "game_EndFrame", "gamecine_DrawOverlay",
         "debuggraph_Render", "newui_PaintFrame", "renderer_Flip", "lighting_UndoDynamicLight",
         "render_FadeGlows", "SoundManager::FrameFinish", "terrain_RestoreCellDetail",
         "debuggraph_UpdateInt"},
    });
    EXPECT_EQ(Trace, expect);
    EXPECT_FLOAT_EQ(GameClock, 4.0f);
    EXPECT_EQ(NumGameEvents, 1);
}

TEST_F(Frame, ADemoSingleStepRunsTheSimulationOnceWhilePaused) {
    DemoState = DEMO_PLAYBACK;
    // The step flag is set on top of both pause flags, so the simulation can run in this frame
    // only because of the step.
    GamePaused = DemoPaused = DemoSingleStep = true;
    game_RunFrame();
    EXPECT_TRUE(Traced("demo_PlayOneFrame"));
    EXPECT_TRUE(Traced("object_RunFrameAll"));
    // The frame uses up the step by clearing the flag. Without that the demo would run on although
    // it is paused.
    EXPECT_FALSE(DemoSingleStep);
    // The demo keys are read again after the music, so they work while paused.
    EXPECT_EQ(Between("music_Tick", "multi_DoFrame"), (Stages{"music_Tick", "game_ProcessKeys"}));
    Trace.clear();
    // With the step spent this is an ordinary paused frame: no demo data is played and no object
    // moves.
    game_RunFrame();
    EXPECT_FALSE(Traced("object_RunFrameAll"));
    EXPECT_FALSE(Traced("demo_PlayOneFrame"));
}

TEST_F(Frame, DemoRecordingAndIdleFrames) {
    DemoState = DEMO_RECORDING;
    game_RunFrame();
    // Between returns the stages from the first name up to, but not including, the second. The
    // moved objects and then the frame mark are recorded before the keys are read.
    EXPECT_EQ(Between("voice_Frame", "game_ProcessKeys"),
              (Stages{"voice_Frame", "demo_PutMovedObjects", "demo_PutFrameMark"}));

    // From the idle step: nothing recorded and nothing drawn; the window is inactive, so no keys either.
    Trace.clear();
    // FrameCount goes up in game_RenderFrame, so an idle frame, which is not drawn, must leave it
    // as it was.
    int frames = FrameCount;
    GameApp->Active = false;
    FrameFromIdle = true;
    game_RunFrame();
    EXPECT_FALSE(Traced("demo_PutMovedObjects"));
    EXPECT_FALSE(Traced("game_ProcessKeys"));
    EXPECT_FALSE(Traced("game_RenderFrame"));
    // Objects and the network still run in an idle frame; just the drawing, recording and keys are
    // left out.
    EXPECT_TRUE(Traced("object_RunFrameAll"));
    EXPECT_TRUE(Traced("multi_DoFrame"));
    EXPECT_EQ(FrameCount, frames);
}

TEST_F(Frame, PendingRequestsClearTheScreenAndHoldTheFlip) {
    for (bool menu : {false, true}) {
        Trace.clear();
        // One condition is set per round: first a pending request without the menu, then the menu
        // without a request. Either one alone must hold the flip.
        GameRequest = menu ? GAMEREQ_NONE : GAMEREQ_OPTIONS;
        PauseMenuActive = menu;
        game_RunFrame();
        EXPECT_EQ(RedrawFrames, 3) << menu; // set to 4, one spent on this frame
        // The clear has its own begin and end pair ahead of the main view, and it happens because
        // RedrawFrames is above zero.
        EXPECT_EQ(Between("game_BeginFrame", "game_BeginViewFrame"),
                  (Stages{"game_BeginFrame", "renderer_ClearToColor", "game_EndFrame"}))
            << menu;
        // The frame draws its picture but neither paints the user interface nor flips, so the
        // picture is not presented from here.
        EXPECT_FALSE(Traced("newui_PaintFrame")) << menu;
        EXPECT_FALSE(Traced("renderer_Flip")) << menu;
    }
}

TEST_F(Frame, RenderFrameCountsFramesAndSkipsTheViewWhileJoining) {
    // Sets the time test's counters back to zero, so the single render below must bring
    // TimeTestFrames to exactly 1.
    app_ResetTimeTest();
    int frames = FrameCount;
    game_RenderFrame();
    EXPECT_EQ(FrameCount, frames + 1);
    EXPECT_EQ(TimeTestFrames, 1);
    EXPECT_EQ(FramesThisSecond, 1);

    Trace.clear();
    // A network game in this join state shows the mission information screen in place of the main
    // view, the small views and the HUD.
    GameModeFlags = GM_NETWORK;
    LocalJoinState = 5;
    // A count above zero asks for the clear, which is why the trace holds a begin, clear and end
    // group although no view is drawn.
    RedrawFrames = 2;
    game_RenderFrame();
    EXPECT_EQ(Trace, (Stages{"game_RenderFrame", "render_BeginGlowFrame", "mission_InfoScreen",
                             "damage_ApplyShake", "game_BeginFrame", "renderer_ClearToColor", "game_EndFrame",
                             "damage_UndoShake", "lighting_UndoDynamicLight", "render_FadeGlows"}));
    // A frame without a view still counts as a frame, so the total is now two above the start.
    EXPECT_EQ(FrameCount, frames + 2);

    Trace.clear();
    // A dedicated server returns before anything is drawn or counted: the trace holds the
    // function's own name and FrameCount stays at two above the start.
    DedicatedServer = true;
    game_RenderFrame();
    EXPECT_EQ(Trace, Stages{"game_RenderFrame"});
    EXPECT_EQ(FrameCount, frames + 2);
}

TEST_F(Frame, RenderFrameOptionalParts) {
    // Three independent options in one frame: background HUD items, a hidden HUD and the render
    // statistics.
    HudHasBackgroundItems = true;
    HudHidden = true;
    RenderStatsShown = true;
    game_RenderFrame();
    // The background items are drawn in their own frame before the main view begins, so the view
    // comes on top of them.
    EXPECT_EQ(Between("damage_ApplyShake", "game_BeginViewFrame"),
              (Stages{"damage_ApplyShake", "game_BeginFrame", "hud_RenderBackgroundItems", "game_EndFrame"}));
    EXPECT_FALSE(Traced("hud_Render"));
    // The statistics are three lines of text in a frame of their own, after the debug graphs and
    // before the user interface is painted.
    EXPECT_EQ(Between("debuggraph_Render", "newui_PaintFrame"),
              (Stages{"debuggraph_Render", "game_BeginFrame", "hud_DrawFormattedText",
                      "hud_DrawFormattedText", "hud_DrawFormattedText", "game_EndFrame"}));
}

TEST_F(Frame, MainViewFollowsTheGuidedWeaponOrLooksBack) {
    // The ship and the weapon get different positions, so the x coordinate alone tells whose view
    // was drawn: 1 for the ship, 9 for the weapon.
    Objects[0].pos = Vector3{1, 2, 3};
    Objects[0].orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    MakeObject(7, OBJ_WEAPON);
    Objects[7].pos = Vector3{9, 9, 9};
    Objects[7].room = 4;
    Players[0].guided_weapon = &Objects[7];

    game_RenderMainView();
    EXPECT_FLOAT_EQ(XformViewPosition.x, 9);
    EXPECT_EQ(ViewerObject, &Objects[0]); // the weapon is the viewer only while the view is drawn

    // Two conditions, each tried without the other: a running cinematic, then the guided view
    // switched off. Either must bring the view back to the ship although the weapon is still
    // guided.
    for (bool blocked : {true, false}) {
        CinematicRunning = blocked;
        GuidedViewOff = !blocked;
        game_RenderMainView();
        EXPECT_FLOAT_EQ(XformViewPosition.x, 1) << blocked;
    }

    Players[0].guided_weapon = nullptr;
    // Looking back is a half turn about the up axis: right and forward change sign and up stays,
    // so the identity becomes right.x = -1, up.y = 1, forward.z = -1.
    Players[0].flags = PF_REAR_VIEW;
    game_RenderMainView();
    EXPECT_FLOAT_EQ(XformViewMatrix.r.x, -1);
    EXPECT_FLOAT_EQ(XformViewMatrix.u.y, 1);
    EXPECT_FLOAT_EQ(XformViewMatrix.f.z, -1);
    EXPECT_FLOAT_EQ(Objects[0].orient.r.x, 1); // the viewer's own orientation is untouched

    // Another viewer than the player's ship never looks back; over the terrain the terrain is drawn.
    MakeObject(8, OBJ_CAMERA);
    // The player's rear-view flag is still set here. The camera's matrix must come through
    // unturned, because the flag counts only when the viewer is the player's own ship.
    Objects[8].orient = Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Room -1 puts the camera over the terrain, so terrain_DrawVisible takes the place of
    // render_DrawMineFromRoom.
    Objects[8].room = -1;
    ViewerObject = &Objects[8];
    Trace.clear();
    game_RenderMainView();
    EXPECT_FLOAT_EQ(XformViewMatrix.r.x, 1);
    EXPECT_TRUE(Traced("terrain_DrawVisible"));
    EXPECT_FALSE(Traced("render_DrawMineFromRoom"));
}

// Timed events fire at their phase's place in the frame: the render phase's while the main view is drawn,
// the frame's after drawing and before the frame cap.
TEST_F(Frame, TimedEventsFireAtTheirPhasesPlaceInTheFrame) {
    // For each kind of event, the stage that fires it and the next stage in the trace.
    const struct {
        int kind;
        const char *from, *to;
    } cases[] = {{GEK_RENDER, "gameevent_RunDueRender", "game_EndFrame"},
                 {0, "gameevent_RunDue", "spewer_RunFrame"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        // Clears the previous round's events, so that "fired" can come just from the event created
        // below.
        gameevent_ClearAll();
        Trace.clear();
        gameevent_Create(
            c.kind, 1, 0, nullptr, 0, [](int, void *) { Trace.push_back("fired"); }, -1);
        game_RunFrame();
        // The callback's entry must directly follow its phase's stage, with nothing else before
        // the next one.
        EXPECT_EQ(Between(c.from, c.to), (Stages{c.from, "fired"}));
    }
}

TEST_F(Frame, FrameCapSleepsOnlyTheRemainder) {
    struct Case {
        int capMs, workMs;
        const char *sleep; // null: no sleep
        float duration;
    };
    // The duration is the larger of the cap and the work, and at least 1 ms. A cap of 33 with 1 ms
    // of work sleeps 32 and measures 0.033; a cap of 16 with 40 ms of work does not sleep and
    // measures 0.040.
    const Case cases[] = {
        {16, 10, "sleep 6", 0.016f}, {16, 16, nullptr, 0.016f},
        {16, 40, nullptr, 0.040f},   {33, 1, "sleep 32", 0.033f}, // "-framecap 33"
        {0, 0, nullptr, 0.001f}, // no time passed: the smallest measurable frame, never 0
    };
    for (const Case &c : cases) {
        FrameCapMs = c.capMs;
        WorkMs = c.workMs;
        Trace.clear();
        game_RunFrame();
        // The list is empty when no sleep call was made at all, so a "sleep 0" in the row where
        // cap and work are both 16 would fail.
        Stages sleeps;
        // With position 0, rfind looks just at the start of the string, which makes it a prefix
        // test.
        for (const std::string &s : Trace)
            if (s.rfind("sleep", 0) == 0) sleeps.push_back(s);
        EXPECT_EQ(sleeps, c.sleep ? Stages{c.sleep} : Stages{}) << c.capMs << " " << c.workMs;
        EXPECT_FLOAT_EQ(FrameDuration, c.duration) << c.capMs << " " << c.workMs;
    }
}

TEST_F(Frame, AClockThatReadsEarlierKeepsTheDurationAndNeverSleepsPastTheCap) {
    FrameDuration = 0.02f;
    // The elapsed time is now -500 ms. Taken as it is, it would give a sleep of 16 + 500 = 516 ms
    // and a negative duration; instead the sleep stops at the cap of 16.
    Now -= 500;
    game_RunFrame();
    EXPECT_TRUE(Traced("sleep 16"));
    // No usable duration can be measured, so the last one stays. LastFrameTime still takes the
    // earlier clock value, so the next frame measures normally.
    EXPECT_FLOAT_EQ(FrameDuration, 0.02f);
    EXPECT_EQ(LastFrameTime, Now);
}

TEST_F(Frame, PausedClockTimeIsLeftOutOfTheFrame) {
    // Pauses nest: after two of them the clock runs again only at the second resume.
    // game_ResumeClock returns the number of pauses still open, hence 1 and then 0.
    game_PauseClock();
    game_PauseClock();
    Now += 5000;
    EXPECT_EQ(game_ResumeClock(), 1);
    game_MeasureFrame(); // not measured while still paused
    // Still the duration from before the pause: measuring while one pause is open does nothing.
    EXPECT_FLOAT_EQ(FrameDuration, 0.1f);
    EXPECT_EQ(game_ResumeClock(), 0);
    EXPECT_EQ(game_ResumeClock(), 0); // an unbalanced resume changes nothing
    // The 5000 ms spent paused must not appear in the next frame, which measures its own 20 ms of
    // work.
    WorkMs = 20;
    game_RunFrame();
    EXPECT_FLOAT_EQ(FrameDuration, 0.020f);
    EXPECT_FLOAT_EQ(GameClock, 0.020f);
}

TEST_F(Frame, SuspendedTimeStopsTheGameClock) {
    game_SuspendTime();
    EXPECT_TRUE(GamePaused);
    // Music is held before the sounds are paused. game_ResumeTime undoes the two in the opposite
    // order, as the second trace below shows.
    EXPECT_EQ(Trace, (Stages{"music_Hold", "SoundManager::PauseAll"}));
    // Ten frames let 5 seconds go by on Now, none of which may reach GameClock.
    for (int i = 0; i < 10; i++) {
        Now += 500;
        game_RunFrame();
    }
    EXPECT_FLOAT_EQ(GameClock, 0);
    Trace.clear();
    game_ResumeTime();
    EXPECT_FALSE(GamePaused);
    EXPECT_EQ(Trace, (Stages{"SoundManager::ResumeAll", "music_Continue"}));
    // The first frame after the resume measures just its own 25 ms, not the 5 seconds before it.
    WorkMs = 25;
    game_RunFrame();
    EXPECT_FLOAT_EQ(FrameDuration, 0.025f);
}

TEST_F(Frame, FrameRate) {
    EXPECT_FLOAT_EQ(game_FrameRate(), 10.0f); // no frame measured yet
    // A zero duration would mean dividing by zero. The function puts 0.1 s in its place and also
    // writes it back to FrameDuration, so later readers see 0.1 too.
    FrameDuration = 0;
    EXPECT_FLOAT_EQ(game_FrameRate(), 10.0f);
    EXPECT_FLOAT_EQ(FrameDuration, 0.1f);
    // Frames of 100 ms are longer than the cap, so nothing is added by a sleep and the rate is 1 /
    // 0.1 = 10.
    WorkMs = 100;
    game_RunFrame();
    game_RunFrame();
    EXPECT_FLOAT_EQ(game_FrameRate(), 10.0f);
}

TEST_F(Frame, MeasuredFramesFeedTheDemoStatisticsAndTheTimeTest) {
    // The minimum starts far above the frames below, so the first one replaces it; the maximum and
    // the sum start at 0.
    DemoFrameTimeMin = 500.0f;
    DemoFrameTimeMax = DemoFrameTimeSum = 0;
    DemoFrameTimeCount = 0;
    // The correction comes off each frame before the statistics: 20, 50 and 30 ms become 15, 45
    // and 25, so the minimum is 0.015, the maximum 0.045 and the sum 0.085.
    DemoFrameTimeCorrection = 0.005f;
    TimeTestActive = true;
    app_ResetTimeTest();
    for (int ms : {20, 50, 30}) {
        WorkMs = ms;
        game_RunFrame();
    }
    // The correction is a global, so it is set back before the checks, which may end the test.
    DemoFrameTimeCorrection = 0;
    EXPECT_FLOAT_EQ(DemoFrameTimeMin, 0.015f);
    EXPECT_FLOAT_EQ(DemoFrameTimeMax, 0.045f);
    EXPECT_NEAR(DemoFrameTimeSum, 0.085f, 1e-6);
    EXPECT_EQ(DemoFrameTimeCount, 3);
    EXPECT_EQ(TimeTestFrames, 3);
    // The time test adds up the uncorrected durations: 20 + 50 + 30 ms is 0.1 s.
    EXPECT_NEAR(TimeTestSeconds, 0.1f, 1e-6);
    // The time test reads no keys.
    EXPECT_FALSE(Traced("cheat_FeedKey"));
}

TEST_F(Frame, PauseMenuSuspendsTimeInSinglePlayerOnly) {
    for (bool multi : {false, true}) {
        // A network game goes on behind the menu: the flag stays false and no clock pause is
        // opened. In single player exactly one pause is opened, and leaving must close it again.
        GameModeFlags = multi ? GM_NETWORK : GM_NORMAL;
        // A close request left from earlier must be cleared on entry, or it would still be pending
        // when the menu starts.
        UiCloseRequest = true;
        game_EnterPause();
        EXPECT_TRUE(PauseMenuActive);
        EXPECT_FALSE(UiCloseRequest);
        // While the menu is up, the user interface runs game frames through this callback, so it
        // must be taken away again on leaving.
        EXPECT_EQ(newui_GetFrameCallback(), &game_RunFrame);
        EXPECT_EQ(GamePaused, !multi);
        EXPECT_EQ(ClockPauseCount, multi ? 0 : 1);
        game_LeavePause();
        EXPECT_FALSE(PauseMenuActive);
        EXPECT_FALSE(GamePaused);
        EXPECT_EQ(ClockPauseCount, 0);
        EXPECT_EQ(newui_GetFrameCallback(), nullptr);
        EXPECT_EQ(RedrawFrames, 4);
    }
}

TEST_F(Frame, MusicHearsOfTheLevelStartDeathAndRobots) {
    // Sets up the conditions the music is told about. 300 robots are more than the record reports,
    // so the count must stop at 255.
    SeqStatePrevious = SEQ_START_LEVEL;
    Players[0].flags = PF_DYING;
    AiFrameRobotCount = 300;
    MusicFrameState.shieldsLost = 1;
    WorkMs = 30;
    game_RunFrame();
    // Read back as it went to the music this frame (the shields flag was cleared at the frame's start).
    EXPECT_EQ(MusicFrameState.levelStarted, 1);
    EXPECT_EQ(MusicFrameState.playerDead, 1);
    EXPECT_EQ(MusicFrameState.robotCount, 255);
    EXPECT_EQ(MusicFrameState.shieldsLost, 0);
    // The music is served before game_MeasureFrame, so it gets the previous duration of 0.1 s and
    // not this frame's 30 ms.
    EXPECT_FLOAT_EQ(MusicFrameState.frameTime, 0.1f);
    EXPECT_EQ(AiFrameRobotCount, 0); // cleared by the rendered frame

    SeqStatePrevious = SEQ_PLAYING;
    // Dead counts the same as dying for the music. Calling game_MusicFrame directly refills the
    // record without another frame, so frameTime is now the 0.030 s measured above.
    Players[0].flags = PF_DEAD;
    game_MusicFrame();
    EXPECT_EQ(MusicFrameState.levelStarted, 0);
    EXPECT_EQ(MusicFrameState.playerDead, 1);
    EXPECT_FLOAT_EQ(MusicFrameState.frameTime, 0.030f);
}

// View size ----------------------------------------------------------------------------------------------

TEST_F(Frame, ViewSizeStepsStayCentredAndEven) {
    struct Case {
        int screenW, screenH, stepW, stepH;
    };
    // A step is a sixteenth of the screen, rounded down to an even number: 640 / 16 = 40 and 480 /
    // 16 = 30, but 720 / 16 = 45 becomes 44 and 540 / 16 = 33 becomes 32. Even steps let the view
    // move by whole pixels on both sides.
    for (Case c : {Case{640, 480, 40, 30}, Case{720, 540, 44, 32}}) {
        ScreenWidth = c.screenW;
        ScreenHeight = c.screenH;
        game_SetViewSize(c.screenW, c.screenH);
        // game_SetViewSize may have asked for a redraw or left entries, so both are cleared to see
        // what one step does.
        RedrawFrames = 0;
        Trace.clear();
        game_ShrinkView();
        EXPECT_EQ(ViewWidth, c.screenW - c.stepW) << c.screenW;
        EXPECT_EQ(ViewHeight, c.screenH - c.stepH) << c.screenW;
        EXPECT_EQ(ViewX, c.stepW / 2);
        EXPECT_EQ(ViewY, c.stepH / 2);
        EXPECT_EQ(RedrawFrames, 4);
        EXPECT_EQ(Trace, Stages{"cockpit_RequestGaugeRedraw"});
        int w = 0, h = 0;
        // The new size is also stored with the pilot. The first three outputs are not wanted here,
        // so null is passed for them.
        CurrentPilot.HudSettings(nullptr, nullptr, nullptr, &w, &h);
        EXPECT_EQ(w, ViewWidth);
        EXPECT_EQ(h, ViewHeight);
        // Growing uses the same step as shrinking, so one of each leads back to the full screen.
        game_GrowView();
        EXPECT_EQ(ViewWidth, c.screenW);
        EXPECT_EQ(ViewHeight, c.screenH);
    }
}

TEST_F(Frame, ViewSizeLimitsAreTheScreenAndTenTwentySeconds) {
    // 640 × 480: the smallest view is 290 × 218.
    for (int i = 0; i < 20; i++)
        game_ShrinkView();
    // The limit is 10/22 of the screen, rounded down: 640 * 10 / 22 = 290 and 480 * 10 / 22 = 218.
    // Eight steps of 40 reach 320 and the ninth is cut off at 290. The view stays centred: (640 -
    // 290) / 2 = 175 and (480 - 218) / 2 = 131.
    EXPECT_EQ(ViewWidth, 290);
    EXPECT_EQ(ViewHeight, 218);
    EXPECT_EQ(ViewX, 175);
    EXPECT_EQ(ViewY, 131);
    // At the limit a further step changes nothing, so it must not ask for a redraw either.
    RedrawFrames = 0;
    Trace.clear();
    game_ShrinkView();
    EXPECT_EQ(RedrawFrames, 0);
    EXPECT_TRUE(Trace.empty());

    game_GrowView();
    // Growing starts from the clamped size, 290 + 40 = 330 and 218 + 30 = 248, so the sizes no
    // longer lie on the steps counted down from 640. The last step up is cut off at the screen.
    EXPECT_EQ(ViewWidth, 330);
    EXPECT_EQ(ViewHeight, 248);
    for (int i = 0; i < 20; i++)
        game_GrowView();
    EXPECT_EQ(ViewWidth, 640);
    EXPECT_EQ(ViewHeight, 480);
    EXPECT_EQ(ViewX, 0);

    // In letterbox mode the view size is fixed, so the shrink is ignored.
    hud_SetMode(HUD_LETTERBOX);
    game_ShrinkView();
    EXPECT_EQ(ViewWidth, 640);
}

// Small views ------------------------------------------------------------------------------------------

class SmallViews : public Frame {
  protected:
    // Goes one step on in the slot's cycle and checks the stored mode together with the object the
    // view really shows, since the two are kept in different places and could drift apart.
    void Cycle(int slot, int expectMode, int expectShown) {
        game_CycleSmallView(slot);
        EXPECT_EQ(SmallViewModes[slot], expectMode);
        EXPECT_EQ(smallview_GetObject(slot), expectShown);
    }
    // Puts a marker with this id into object slot "slot" and returns its handle, the value
    // smallview_GetObject gives for a view on it. The id decides whose marker it is.
    int Marker(int slot, int id) {
        MakeObject(slot, OBJ_MARKER, id);
        return Objects[slot].handle;
    }
};

TEST_F(SmallViews, CycleRearGuidebotMarkersThenClosed) {
    int guidebot = Objects[MakeObject(9, OBJ_ROBOT)].handle;
    GuideBotHandles[0] = guidebot;
    int m0 = Marker(20, 0), m1 = Marker(21, 1);
    Marker(22, 5); // a marker of player 2 (ids 4 and 5): not ours
    Players[0].marker_count = 2;

    // The full cycle is rear, guide-bot, the player's markers in turn, closed, and rear again. The
    // rear view is attached to the player's own ship.
    Cycle(0, SVM_REAR, Objects[0].handle);
    // Slot 0 keeps the pilot's left setting up to date: true while it shows the rear view, false
    // as soon as it moves on.
    EXPECT_TRUE(CurrentPilot.leftRearView);
    Cycle(0, SVM_GUIDEBOT, guidebot);
    EXPECT_FALSE(CurrentPilot.leftRearView);
    Cycle(0, SVM_MARKER + 0, m0);
    Cycle(0, SVM_MARKER + 1, m1);
    Cycle(0, SVM_CLOSED, OBJECT_HANDLE_NONE);
    Cycle(0, SVM_REAR, Objects[0].handle);

    // Slot 2 is the pilot's right view; without a guide-bot the rear view goes on to the first marker.
    GuideBotHandles[0] = -1;
    Cycle(2, SVM_REAR, Objects[0].handle);
    EXPECT_TRUE(CurrentPilot.rightRearView);
    Cycle(2, SVM_MARKER + 0, m0);
    EXPECT_FALSE(CurrentPilot.rightRearView);
}

TEST_F(SmallViews, MarkersNeedADroppedMarkerAndStayWithinTheLimit) {
    // The guide-bot counts only when it is a robot; without dropped markers the view closes.
    GuideBotHandles[0] = Objects[MakeObject(9, 7 /* a powerup */)].handle;
    // A marker object exists, but the player's marker_count is what makes the cycle offer one, so
    // the view closes after the rear view.
    Marker(20, 0);
    Cycle(0, SVM_REAR, Objects[0].handle);
    Cycle(0, SVM_CLOSED, OBJECT_HANDLE_NONE);

    // Multiplayer: two markers per player, numbered from 2 × the player's number.
    GameModeFlags = GM_NETWORK;
    LocalPlayer = 1;
    // Three dropped markers, but the multiplayer limit is two. Player 1 owns ids 2 and 3, shown as
    // SVM_MARKER + 0 and + 1; id 4 belongs to player 2 and must not appear as a third.
    Players[1].marker_count = 3;
    int m0 = Marker(30, 2), m1 = Marker(31, 3);
    Marker(32, 4);
    Cycle(1, SVM_REAR, Objects[0].handle);
    Cycle(1, SVM_MARKER + 0, m0);
    Cycle(1, SVM_MARKER + 1, m1);
    Cycle(1, SVM_CLOSED, OBJECT_HANDLE_NONE);

    // A slot that was closed behind the cycle's back counts as closed; modes past the guide-bot do nothing.
    SmallViewModes[1] = SVM_MARKER + 3;
    Cycle(1, SVM_REAR, Objects[0].handle);
    // A mode the cycle does not handle is left as it is, and no view is created or closed.
    SmallViewModes[1] = 11;
    Trace.clear();
    game_CycleSmallView(1);
    EXPECT_EQ(SmallViewModes[1], 11);
    EXPECT_TRUE(Trace.empty());
}

TEST_F(SmallViews, ResetAndPilotViews) {
    SmallViewModes[0] = SVM_REAR;
    SmallViewModes[1] = SVM_MARKER;
    SmallViewModes[2] = SVM_GUIDEBOT;
    // With false, a rear view survives and is opened on the ship again, while marker and guide-bot
    // views are closed. With true, the rear view goes too.
    game_ResetSmallViews(false);
    EXPECT_EQ(SmallViewModes[0], SVM_REAR);
    EXPECT_EQ(smallview_GetObject(0), Objects[0].handle);
    EXPECT_EQ(SmallViewModes[1], SVM_CLOSED);
    EXPECT_EQ(SmallViewModes[2], SVM_CLOSED);
    game_ResetSmallViews(true);
    EXPECT_EQ(SmallViewModes[0], SVM_CLOSED);

    // Only the right setting is on, so slot 2 opens and slot 0 stays closed.
    CurrentPilot.rightRearView = true;
    game_OpenPilotSmallViews();
    EXPECT_EQ(SmallViewModes[0], SVM_CLOSED);
    EXPECT_EQ(SmallViewModes[2], SVM_REAR);
    Trace.clear();
    game_OpenPilotSmallViews(); // already showing it
    EXPECT_TRUE(Trace.empty());
}

// Level-wide sounds --------------------------------------------------------------------------------------

class WideSounds : public Frame {
  protected:
    // The sound tables must be filled before the front end starts. Eight slots are taken, and the
    // tests below use sound numbers from 3 to 8.
    void SetUp() override {
        Frame::SetUp();
        // A command line that names a dedicated server or no sound would keep the front end from starting.
        args_Reset();
        sound_ClearTables();
        for (int i = 1; i <= 8; i++)
            sound_TakeSoundSlot();
        sound.Start();
    }
    // Undoes SetUp in reverse: the sound system stops before the tables its sounds come from are
    // cleared, and the base fixture goes last.
    void TearDown() override {
        sound.Stop();
        sound_ClearTables();
        Frame::TearDown();
    }
    // A y coordinate whose height is h.
    static float AtHeight(int h) { return (h + 0.5f) / 0.7285714f; }
    // Takes an index into LevelSounds, not a sound number, and reads the volume the playing
    // instance has in the sound system.
    float Volume(int entry) { return GameSoundOnFake::SlotVolume(LevelSoundHandles[entry]); }
    GameSoundOnFake sound;
};

TEST_F(WideSounds, VolumeFollowsTheHeightWithinEachRange) {
    // The fields are the sound, the lowest and highest height, and the volumes at those two
    // heights.
    LevelSounds[0] = LevelSound{3, 10, 20, 0.2f, 0.6f};
    LevelSounds[1] = LevelSound{4, 15, 15, 0.3f, 0.9f}; // a range of one height
    LevelSounds[3] = LevelSound{5, 250, 255, 0.1f, 0.7f};
    // With the flag set at the start the fade begins at full, so the volumes below are not scaled.
    // Entry 2 has no sound and gets the handle -1.
    Objects[0].flags = OF_LEVEL_SOUNDS_AUDIBLE;
    game_StartLevelSounds();
    EXPECT_FLOAT_EQ(LevelSoundFade, 1.0f);
    EXPECT_EQ(LevelSoundHandles[2], -1);

    struct Case {
        float y;
        float v0, v1, v3;
    };
    // The volume runs in a straight line over the range and is 0 outside it. Height 15 in 10 to 20
    // gives 0.2 + 0.5 * 0.4 = 0.4, and 251 in 250 to 255 gives 0.1 + 0.2 * 0.6 = 0.22. A range of
    // one height has no slope and takes the low volume, 0.3.
    const Case cases[] = {
        {AtHeight(15), 0.4f, 0.3f, 0}, {AtHeight(10), 0.2f, 0, 0}, {AtHeight(20), 0.6f, 0, 0},
        {AtHeight(9), 0, 0, 0},        {AtHeight(21), 0, 0, 0},    {-50.0f, 0, 0, 0},
        {AtHeight(251), 0, 0, 0.22f},  {10000.0f, 0, 0, 0.7f}, // heights stop at 255
    };
    for (const Case &c : cases) {
        Objects[0].pos.y = c.y;
        game_UpdateLevelSounds();
        EXPECT_NEAR(Volume(0), c.v0, 1e-5) << c.y;
        EXPECT_NEAR(Volume(1), c.v1, 1e-5) << c.y;
        EXPECT_NEAR(Volume(3), c.v3, 1e-5) << c.y;
    }
}

TEST_F(WideSounds, FadeInAndOut) {
    // Both volumes are equal, so the height does not matter and the volume heard is 0.5 times the
    // fade.
    LevelSounds[0] = LevelSound{3, 0, 100, 0.5f, 0.5f};
    Objects[0].pos.y = AtHeight(50);
    FrameDuration = 0.25f;
    game_StartLevelSounds(); // not audible: the fade starts at one frame's worth
    EXPECT_FLOAT_EQ(LevelSoundFade, 0);
    EXPECT_FLOAT_EQ(Volume(0), 0);

    Objects[0].flags = OF_LEVEL_SOUNDS_AUDIBLE;
    // An update moves the fade by FrameDuration, 0.25 here, so a full fade takes one second. The
    // fifth update shows that it stops at 1.
    for (float expect : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
        game_UpdateLevelSounds();
        EXPECT_FLOAT_EQ(LevelSoundFade, expect);
        EXPECT_FLOAT_EQ(Volume(0), 0.5f * expect);
    }
    Objects[0].flags = 0;
    // Four updates of 0.25 take the fade from 1 back to 0.
    for (int i = 0; i < 4; i++)
        game_UpdateLevelSounds();
    EXPECT_FLOAT_EQ(LevelSoundFade, 0);
    EXPECT_FLOAT_EQ(Volume(0), 0);
    // Silent: the sounds are left alone.
    GameSound.Adjust2dSound(LevelSoundHandles[0], 0.9f, 0);
    // The volume set by hand is still there afterwards, which shows that an update at fade 0
    // writes no volume.
    game_UpdateLevelSounds();
    EXPECT_FLOAT_EQ(Volume(0), 0.9f);
}

// A quality change mid-level converts the samples under the looping level sounds, which play on from where
// they were, on the software mixer and on a device's rings.
TEST_F(WideSounds, LoopsPlayOnThroughAQualityChange) {
    for (int kind : {MIXER_SOFTWARE, MIXER_DS3D}) {
        SCOPED_TRACE(kind);
        // Starts the sound system again on the mixer under test, in place of the one SetUp
        // started.
        sound.Start(nullptr, kind);
        ASSERT_EQ(GameSound.GetMixerKind(), kind);
        Sounds[3].flags |= SPF_LOOPED;
        Sounds[3].loop_start = 0;
        Sounds[3].loop_end = 22048;
        const SampleFile &file = SoundFiles[Sounds[3].sample_index];
        ASSERT_NE(file.sample_16bit, nullptr);
        // The quality change frees the 16-bit samples, so they are copied first, to compare the
        // converted data with later.
        std::vector<int16_t> tone(file.sample_16bit, file.sample_16bit + file.np_sample_length);
        LevelSounds[0] = LevelSound{3, 0, 255, 0.5f, 0.5f};
        Objects[0].flags = OF_LEVEL_SOUNDS_AUDIBLE;
        game_StartLevelSounds();
        // Follows the level sound from its front-end handle to the low-level handle and on to the
        // slot, whose position and buffer are checked below.
        auto *ll = static_cast<Ds3dSound *>(GameSound.LowLevel());
        const int llHandle = GameSound.InstanceOf(LevelSoundHandles[0])->ll_handle;
        LowLevelSlot *slot = ll->SlotOf(llHandle);
        ASSERT_NE(slot, nullptr);
        // Room for 500 stereo frames: two 16-bit values per frame, so the mixer is asked for 500 *
        // 4 bytes.
        std::vector<int16_t> mixed(2 * 500);
        int32_t before = 0;
        if (kind == MIXER_SOFTWARE) {
            ds3d_MixSamples(mixed.data(), 500 * 4);
            before = slot->play_info->position;
        } else {
            // The ring counts bytes, and a 16-bit sample has two, so half of it is the position in
            // samples.
            before = slot->ring->sample_position / 2;
        }
        // The sound must have moved on from its start, or going on could not be told from starting
        // over.
        ASSERT_GT(before, 0);

        // Quality 0 replaces the 16-bit samples with 8-bit ones while the loop is playing.
        GameSound.SetMixQuality(0);
        EXPECT_EQ(GameSound.GetMixQuality(), 0);
        EXPECT_EQ(file.sample_16bit, nullptr);
        ASSERT_NE(file.sample_8bit, nullptr);
        // One empty sound frame lets the front end go through its per-frame work on the converted
        // sample.
        GameSound.FrameStart(1);
        GameSound.FrameFinish();
        game_UpdateLevelSounds();
        ASSERT_EQ(ll->SlotOf(llHandle), slot) << "the level sound still plays in its slot";
        EXPECT_NEAR(Volume(0), 0.5f, 1e-5);
        EXPECT_FALSE(slot->status & SSF_PAUSED);
        if (kind == MIXER_SOFTWARE) {
            ds3d_MixSamples(mixed.data(), 500 * 4);
            // The position counts samples, not bytes, so mixing 500 more frames moves it on by 500
            // whatever the sample width.
            EXPECT_EQ(slot->play_info->position, before + 500);
            // The loudest value mixed shows that the loop is really heard and has not just
            // advanced in silence.
            int loud = 0;
            for (int16_t v : mixed)
                loud = std::max(loud, std::abs(static_cast<int>(v)));
            EXPECT_GT(loud, 1000);
        } else {
            ASSERT_NE(slot->buffer, nullptr);
            EXPECT_TRUE(slot->buffer->playing);
            // The buffer now holds 8-bit unsigned data. A sample s turns into (s + 32767) >> 8, so
            // 0 becomes 127 and 32767 becomes 255, and the first byte belongs to sample "before",
            // not to the start of the tone.
            EXPECT_EQ(slot->buffer->Bits(), 8);
            // The ring starts again at the place it had reached, on the new data.
            for (int i = 0; i < 2048; i++)
                ASSERT_EQ(slot->buffer->data[static_cast<size_t>(i)],
                          static_cast<uint8_t>((tone[static_cast<size_t>(before + i)] + 32767) >> 8))
                    << i;
        }
        // The samples are 8-bit now, so the tables are rebuilt for the next mixer, which again
        // expects 16-bit data at its start.
        sound.Stop();
        sound_ClearTables();
        for (int i = 1; i <= 8; i++)
            sound_TakeSoundSlot();
    }
}

TEST_F(WideSounds, ClearEmptiesEveryEntry) {
    // One entry is filled so that there is something to clear; the loop then checks the whole
    // table.
    LevelSounds[4] = LevelSound{8, 1, 2, 3, 4};
    game_ClearLevelSounds();
    for (const LevelSound &s : LevelSounds) {
        EXPECT_EQ(s.sound, -1);
        EXPECT_EQ(s.high_height, 0);
        EXPECT_EQ(s.high_volume, 0);
    }
}

// The mine's first door, opened once, moves only as the frames run: open after its open time, closed
// again after its wait and close times.
TEST_F(Frame, SampleMineDoorMovesWithTheFrames) {
    // The level loader fills these tables, so they are set up before the file is read.
    lightmap_Init();
    room_Init();
    lightmapinfo_Init();
    specialface_Init();
    door_ClearAll();
    int d = door_AllocSlot();
    std::snprintf(Doors[d].name, sizeof Doors[d].name, "Sliding door");
    Doors[d].open_time = 1.0f;
    Doors[d].close_time = 1.0f;
    Doors[d].wait_time = 3.0f;
    Doors[d].open_sound = Doors[d].close_sound = Doors[d].model = -1;
    // Counts the doors in motion. It starts at 0 so that the last check can show the door was
    // taken off the count after closing.
    moving_door_count = 0;
    // The level's players fly the one ship there is.
    ship_InitTable();
    ship_Alloc();
    // The process id in the name keeps test runs going on at the same time from using one
    // another's file.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("h3mine" + std::to_string(getpid()) + ".h3l");
    std::vector<uint8_t> bytes = h3content::content_Level1();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(loadlevel_ReadLevelFile(path.string().c_str()), 1);
    std::filesystem::remove(path);
    ASSERT_EQ(Objects[0].type, OBJ_PLAYER);
    // The loader has filled the object table anew, so the player and viewer pointers and the
    // player's object index are set to the loaded ship.
    PlayerObject = ViewerObject = &Objects[0];
    Players[0].object_index = 0;
    Object *door = doorway_DoorObjectOfRoom(2);
    ASSERT_NE(door, nullptr);
    doorway_StartOpening(door->handle);
    const Doorway &dw = *Rooms[2].doorway;
    // Runs frames until the game clock reaches the given second. The guard ends the loop after
    // 10000 frames, so a clock that stands still fails the checks instead of hanging the test.
    auto runUntil = [&](float seconds) {
        for (int guard = 0; GameClock < seconds && guard < 10000; guard++)
            game_RunFrame();
    };
    // Half of the one-second opening time, so the door must be partly open.
    runUntil(0.5f);
    EXPECT_GT(dw.position, 0.0f);
    EXPECT_LT(dw.position, 1.0f);
    runUntil(1.1f);
    EXPECT_EQ(dw.position, 1.0f);
    EXPECT_EQ(dw.state, DOORWAY_WAITING);
    // Opening, waiting and closing take 1 + 3 + 1 seconds; the extra 0.1 s covers the frame in
    // which the door stops.
    runUntil(1.0f + 3.0f + 1.0f + 0.1f);
    EXPECT_EQ(dw.position, 0.0f);
    EXPECT_EQ(dw.state, DOORWAY_STOPPED);
    EXPECT_EQ(moving_door_count, 0);
    // Frees the rooms and objects and empties the tables, so later tests do not find this level in
    // them.
    room_FreeAllRooms();
    object_RemoveAllAtExit();
    object_InitTable();
    door_ClearAll();
    ship_InitTable();
}

} // namespace
} // namespace frametest
