/*
 * Runs one frame of the game and holds what the frame depends on: the clock, pausing, the drawing
 * order, the view size, the small views and the level-wide sounds. game_RunFrame advances the
 * world, feeds music and network, draws, sleeps out the frame cap and then measures the frame. The
 * resulting FrameDuration drives the next frame's simulation and fades. While the clock is paused,
 * LastFrameTime holds an elapsed time instead of a time stamp, so code that reads it must respect
 * ClockPauseCount. The pause menu uses game_RunFrame as its callback, so frames keep coming while
 * it is open.
 */
#include "game/gameframe.h"

#include <cstdio>

#include "audio/ambient.h"
#include "audio/sndlib/soundmanager.h"
#include "audio/voice.h"
#include "game/appstart.h"
#include "core/controls/controls.h"
#include "core/ddio/timer.h"
#include "objects/gameevent.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "core/feedback/ivibe.h"
#include "core/localization.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "game/modeloop.h"
#include "core/trace.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "frontend/ui/uisystem.h"
#include "graphics/3d/xform.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "mission/cheat.h"
#include "mission/demofile.h"
#include "mission/gamecinematics.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "net/gamespy.h"
#include "net/multi.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/weather.h"
#include "robots/ai.h"
#include "robots/life.h"
#include "robots/matcen.h"
#include "view/cockpit.h"
#include "view/debuggraph.h"
#include "view/hud.h"
#include "view/objrender.h"
#include "view/postrender.h"
#include "view/render.h"
#include "view/smallview.h"
#include "world/doorway.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {
constexpr int PAUSED_FRAME_SLEEP_MS = 3;
// Both HUD passes use this fixed zoom, so a change of RenderZoom in the main view does not move or
// scale the HUD.
constexpr float HUD_ZOOM = 0.56f;
constexpr float GLOW_PERIOD = 1.0f / 30.0f;
// Converts the player's y into the 0 to 255 scale of the sound height ranges; a y of about 350
// reaches the top.
constexpr float LEVEL_SOUND_HEIGHT_SCALE = 0.7285714f;

constexpr int TXT_JOINING = 96;
constexpr int TXT_GUIDEBOT_VIEW = 769;
constexpr int TXT_MARKER_VIEW = 770;
constexpr int TXT_REAR_VIEW = 771;

// Kept apart from the graph handles so that a failed registration, which leaves a negative handle,
// is not tried again in each frame.
bool FramerateGraphTried = false, CastGraphTried = false;
int FramerateGraph = -1, CastGraph = -1;

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}
bool AppActive() {
    return GameApp && GameApp->Active;
}
} // namespace

// Simulation, drawing and timing have separate conditions: a pause stops the first and the last,
// while music, network and drawing carry on. In a multiplayer game the pause menu leaves
// GamePaused alone, so the world keeps running behind it.
void game_RunFrame() {
    renderer_ResetFrameCounters();
    CastCount = 0;
    RoomCastCount = 0;

    ivibe_Frame(true);
    // Emptied before the world runs, so nothing from the last frame leaks into the record that
    // game_MusicFrame completes and passes on.
    MusicFrameState = MusicMoodRecord{};

    // Setting the count again in each such frame keeps the full-screen clear going while a menu or
    // request is up, and for the frames that follow it.
    if (GameRequest != GAMEREQ_NONE || PauseMenuActive) RedrawFrames = 4;

    GameSound.FrameStart(1);
    voice_Frame();

    // A single step takes the full simulation branch although the game is still paused.
    if (GamePaused && !DemoSingleStep) {
        ivibe_Frame(false);
        game_SleepMs(PAUSED_FRAME_SLEEP_MS);
        ivibe_Frame(false);
    } else {
        // Recording happens before the world advances, so the demo receives the positions left by
        // the previous frame, closed by the frame mark. Idle frames are not recorded.
        if (!FrameFromIdle && DemoState == DEMO_RECORDING) {
            demo_PutMovedObjects();
            demo_PutFrameMark();
        }
        if (DemoState == DEMO_PLAYBACK) demo_PlayOneFrame();
        if (AppActive()) {
            game_ProcessKeys();
            game_CheckRespawnInput();
        }

        ai_NotifyAllFrame();
        life_Frame(&LevelLife);
        object_RunFrameAll();
        matcen_RunAllFrames();
        LevelGoals.Tick();
        doorway_AdvanceAll();
        player_RunFrameAll();
        ivibe_Frame(false);

        weather_RunFrame();
        ambient_Frame();
        game_UpdateLevelSounds();

        // Scripts get their interval event after objects, doors, goals and players have advanced.
        // Both times come from the previous measurement, because GameClock moves on at the end of
        // the frame.
        ScriptEventData interval{};
        interval.u.interval.frame_time = FrameDuration;
        interval.u.interval.game_time = GameClock;
        talvor_RaiseLevelEvent(EVT_INTERVAL, &interval);
        talvor_TickTimers();
        gamecine_Tick();
        ivibe_Frame(false);
    }

    game_MusicFrame();

    // The demo keys must work while the demo is paused.
    if (DemoState == DEMO_PLAYBACK && DemoPaused && AppActive()) {
        // Cleared before the keys are read: a step that key handling asks for here then lasts
        // until the next call, where the branch above carries it out.
        DemoSingleStep = false;
        game_ProcessKeys();
    }

    multi_DoFrame();
    gspy_DoFrame();
    ivibe_Frame(false);

    if (AppActive() && !FrameFromIdle) game_RenderFrame();

    // Tested afresh, because a pause may have begun since the top of the frame. LastFrameTime
    // would then hold an elapsed time, and the sleep computed from it would be meaningless.
    if (!GamePaused) {
        gameevent_RunDue();

        // Sleep out the rest of the frame cap rather than spinning. A clock that reads earlier than the last
        // frame counts as no time passed, so the sleep never exceeds the cap.
        int64_t elapsed = timer_Milliseconds64() - LastFrameTime;
        if (elapsed < 0) elapsed = 0;
        // With a cap of 16 ms and 5 ms used, this sleeps 11 ms. A cap of 0 never sleeps.
        if (elapsed < FrameCapMs) game_SleepMs(static_cast<int>(FrameCapMs - elapsed));

        if (!FramerateGraphTried) {
            FramerateGraph = debuggraph_AddFloatGraph(0, 260.0f, "Framerate", DGF_FRAME_GRAPH);
            FramerateGraphTried = true;
        }
        // Plots the previous frame's duration, since the new one is measured below. The test for a
        // positive value guards the division.
        if (FramerateGraph >= 0 && FrameDuration > 0)
            debuggraph_UpdateFloat(FramerateGraph, 1.0f / FrameDuration);

        // Comes after the sleep, so the measured duration includes it and GameClock keeps pace
        // with real time.
        game_MeasureFrame();
        GameClock += FrameDuration;
    }

    GameSound.FrameFinish();
    terrain_RestoreCellDetail();

    if (!CastGraphTried) {
        CastGraph = debuggraph_AddIntGraph(0, 1000, "FVI Calls", DGF_FRAME_GRAPH);
        CastGraphTried = true;
    }
    if (CastGraph >= 0) debuggraph_UpdateInt(CastGraph, CastCount);
}

// The clock -------------------------------------------------------------------------------------------------

void game_MeasureFrame() {
    trace_Record("game_MeasureFrame");
    // During a pause LastFrameTime is not a time stamp, and overwriting it would lose the part of
    // the frame that game_PauseClock saved.
    if (ClockPauseCount > 0) return;
    int64_t now = timer_Milliseconds64();
    if (now >= LastFrameTime) {
        // A frame shorter than the clock's resolution counts as the smallest measurable one: a zero duration
        // would make later code divide by zero.
        int64_t ms = now - LastFrameTime;
        if (ms < 1) ms = 1;
        FrameDuration = static_cast<float>(ms) * 0.001f;
    }
    // Also done when the clock has gone backwards: that frame keeps the previous duration, and
    // measuring goes on from the new time.
    LastFrameTime = now;

    // Gathers the smallest, largest and summed frame times; the sum divided by the count gives the
    // mean.
    float t = FrameDuration - DemoFrameTimeCorrection;
    if (t < DemoFrameTimeMin) DemoFrameTimeMin = t;
    if (t > DemoFrameTimeMax) DemoFrameTimeMax = t;
    DemoFrameTimeSum += t;
    DemoFrameTimeCount++;

    if (TimeTestActive) app_TimeTestFrameMeasured(FrameDuration);
}

// Pauses nest, and the outermost one swaps the time stamp for the time already spent in the frame.
// With LastFrameTime 10000 and a pause at 10007, it stores 7. A resume at 50000 turns that into
// 49993, so a measurement at 50003 gives 10 ms and the pause itself never counts.
void game_PauseClock() {
    if (ClockPauseCount == 0) {
        int64_t elapsed = timer_Milliseconds64() - LastFrameTime;
        LastFrameTime = elapsed < 0 ? 0 : elapsed;
    }
    ClockPauseCount++;
}

// Returns how many pauses are still open. A call without a matching pause changes nothing and also
// returns 0.
int game_ResumeClock() {
    if (ClockPauseCount == 0) return 0;
    if (--ClockPauseCount == 0) LastFrameTime = timer_Milliseconds64() - LastFrameTime;
    return ClockPauseCount;
}

// Drops all open pauses along with the elapsed time, so a resume that arrives later for one of
// them has no effect.
void game_ResetClock() {
    LastFrameTime = timer_Milliseconds64();
    ClockPauseCount = 0;
}

// The clock pause is counted but GamePaused is a plain flag, so a single game_ResumeTime clears
// the flag even if the clock is still held by another pause.
void game_SuspendTime() {
    GamePaused = true;
    music_Hold();
    GameSound.PauseAll(0);
    game_PauseClock();
}

void game_ResumeTime() {
    game_ResumeClock();
    GamePaused = false;
    GameSound.ResumeAll();
    music_Continue();
}

// A zero duration is replaced in the global itself, giving 10 frames per second, and other users
// of FrameDuration see 0.1 until the next measurement.
float game_FrameRate() {
    if (FrameDuration == 0) FrameDuration = 0.1f;
    return 1.0f / FrameDuration;
}

// The pause menu --------------------------------------------------------------------------------------------

void game_EnterPause() {
    newui_SetFrameCallback(game_RunFrame);
    controls_Suspend();
    PauseMenuActive = true;
    UiCloseRequest = false;
    // Other players cannot be stopped, so time runs on in a multiplayer game. game_LeavePause
    // repeats this test, so the mode has to be the same at both ends or the clock pauses no longer
    // balance.
    if (!Multiplayer()) game_SuspendTime();
    ui_CursorOn();
}

void game_LeavePause() {
    ui_CursorOff();
    if (!Multiplayer()) game_ResumeTime();
    PauseMenuActive = false;
    controls_Resume();
    newui_SetFrameCallback(nullptr);
    // Has the whole screen cleared for the next four drawn frames, which removes what the menu
    // left outside the game view.
    RedrawFrames = 4;
}

// Drawing ---------------------------------------------------------------------------------------------------

void game_RenderFrame() {
    trace_Record("game_RenderFrame");
    if (DedicatedServer) return;

    ai_ClearFrameCounts();
    GlowTimer += FrameDuration;
    render_BeginGlowFrame();
    render_ClearActiveRobots();

    bool joining = Multiplayer() && LocalJoinState < JOIN_STATE_PLAYING;
    if (joining) mission_InfoScreen(loc_StringById(TXT_JOINING), nullptr, 0);

    // The shake is applied for drawing and taken back further down under the same condition.
    // GamePaused must not change in between, or the offset would stay in the world or be removed
    // twice.
    if (!GamePaused) damage_ApplyShake();
    renderer_EnableDepthTest(true);
    renderer_SetDepthWrite(true);

    // Clears the entire screen, not just the view window, since a reduced view leaves borders that
    // nothing else paints over.
    if (RedrawFrames > 0) {
        game_BeginFrame(0, 0, ScreenWidth, ScreenHeight, true, true);
        renderer_ClearToColor(0);
        game_EndFrame();
        RedrawFrames--;
    }

    if (!joining) {
        if (HudHasBackgroundItems) {
            game_BeginFrame(0, 0, ScreenWidth, ScreenHeight, false, true);
            hud_RenderBackgroundItems();
            game_EndFrame();
        }

        game_RenderMainView();
        smallview_DrawAll();
        if (!HudHidden) game_RenderHud();
        gamecine_DrawOverlay();
        debuggraph_Render();

        if (RenderStatsShown) {
            game_BeginFrame(ViewX, ViewY, ViewX + ViewWidth, ViewY + ViewHeight, false, true);
            grtext_QueueFont(HUD_FONT);
            int lineHeight = grtext_TextHeight("X");
            RendererFrameStats stats;
            renderer_FrameStats(&stats);
            // The three lines stand one pixel further apart than the text height: with a height of
            // 10 they start at 240, 251 and 262.
            hud_DrawFormattedText(0xFF2828, 255, 0, 15, 240, "Polys=%d", stats.polygons);
            hud_DrawFormattedText(0xFF2828, 255, 0, 15, 241 + lineHeight, "Verts=%d", stats.vertices);
            hud_DrawFormattedText(0xFF2828, 255, 0, 15, 242 + 2 * lineHeight, "Uploads=%d", stats.uploads);
            game_EndFrame();
        }

        // With a menu open or a request pending, the frame is drawn but not flipped here.
        if (GameRequest == GAMEREQ_NONE && !PauseMenuActive) {
            newui_PaintFrame();
            renderer_Flip();
        }
    }

    if (!GamePaused) damage_UndoShake();
    lighting_UndoDynamicLight();

    FrameCount++;
    app_TimeTestFrameRendered();
    render_FadeGlows();
    // The timer stays at or above the period for all drawing calls of this frame and is reset at
    // the end. The excess is dropped: two frames of 0.02 s reach 0.04 and go back to 0.
    if (GlowTimer >= GLOW_PERIOD) GlowTimer = 0;
}

// A guided weapon temporarily takes the place of ViewerObject, unless a cinematic runs or its view
// is switched off. The rear view applies just to the player's own object, never to the weapon.
void game_RenderMainView() {
    game_BeginViewFrame(false);

    Object *saved = ViewerObject;
    Object *guided = Players[LocalPlayer].guided_weapon;
    bool rear = false;
    if (!CinematicRunning && guided && !GuidedViewOff)
        ViewerObject = guided;
    else
        rear = ViewerObject && ViewerObject == PlayerObject && (Players[LocalPlayer].flags & PF_REAR_VIEW);

    // Without a viewer no world is drawn, but the timed room changes, matcen effects and render
    // events below still run.
    if (Object *viewer = ViewerObject) {
        RenderingMainView = true;
        game_RenderWorldView(viewer, &viewer->pos, viewer->room, &viewer->orient, RenderZoom, rear);
        RenderingMainView = false;
    }

    room_AdvanceTimedChanges();
    matcen_UpdateAllEffects();
    gameevent_RunDueRender();
    // Has to happen before the HUD is drawn, because game_RenderHud takes its viewpoint from
    // ViewerObject.
    ViewerObject = saved;
    game_EndFrame();
}

void game_RenderWorldView(Object *viewer, const Vector3 *eye, int room, const Matrix3 *orient, float zoom,
                          bool rearView) {
    // Works on a copy because the caller passes the object's own orientation. Reversing right and
    // forward while keeping up is a half turn about the up axis; reversing forward alone would
    // mirror the picture.
    Matrix3 m = *orient;
    if (rearView) {
        m.r = Vector3{-m.r.x, -m.r.y, -m.r.z};
        m.f = Vector3{-m.f.x, -m.f.y, -m.f.z};
    }
    xform_BeginView(eye, &m, zoom);
    RenderRoomCount = 0;
    renderer_EnableDepthTest(true);
    renderer_SetDepthWrite(true);
    // The list is emptied before the world is drawn and played back by postrender_Draw at the end,
    // on top of the finished scene.
    postrender_Reset();
    render_ResetFogList();
    // A negative room number means the eye is outside, over the terrain; otherwise drawing starts
    // from the room that holds it.
    if (room < 0)
        terrain_DrawVisible(false, -1, -1, -1, -1);
    else
        render_DrawMineFromRoom(room, viewer && viewer->type != OBJ_ROBOT, false);
    postrender_Draw(room);
}

// Draws in two passes, first inside the view window and then across the full screen. The view
// transform is set up again after the second frame begins, as the two frames cover different
// areas.
void game_RenderHud() {
    Object *viewer = ViewerObject;
    game_BeginViewFrame(false);
    if (viewer) xform_BeginView(&viewer->pos, &viewer->orient, HUD_ZOOM);
    hud_Render();
    game_EndFrame();

    game_BeginFrame(0, 0, ScreenWidth, ScreenHeight, false, true);
    if (viewer) xform_BeginView(&viewer->pos, &viewer->orient, HUD_ZOOM);
    hud_RenderItems();
    game_EndFrame();
}

void game_MusicFrame() {
    MusicFrameState.levelStarted = SeqStatePrevious == SEQ_START_LEVEL;
    MusicFrameState.playerDead = (Players[LocalPlayer].flags & (PF_DYING | PF_DEAD)) != 0;
    // Saturates instead of wrapping: 300 robots are reported as 255, where a bare cast would give
    // 44.
    MusicFrameState.robotCount = static_cast<uint8_t>(AiFrameRobotCount > 255 ? 255 : AiFrameRobotCount);
    MusicFrameState.frameTime = FrameDuration;
    music_Tick(&MusicFrameState);
}

// View size -------------------------------------------------------------------------------------------------

namespace {
void ResizeView(int width, int height) {
    game_SetViewSize(width, height);
    // Runs after game_SetViewSize, so the pilot record receives the size now in force.
    CurrentPilot.ChangeHudSettings(nullptr, nullptr, nullptr, &ViewWidth, &ViewHeight);
    RedrawFrames = 4;
    cockpit_RequestGaugeRedraw();
}

int EvenStep(int size) {
    // One sixteenth of the size, rounded down to an even number: 640 gives 40, and 600 gives 37,
    // which becomes 36.
    return (size / 16) & ~1;
}
} // namespace

void game_GrowView() {
    if (hud_GetMode() == HUD_LETTERBOX) return;
    int w = ViewWidth + EvenStep(ScreenWidth), h = ViewHeight + EvenStep(ScreenHeight);
    if (w > ScreenWidth) w = ScreenWidth;
    if (h > ScreenHeight) h = ScreenHeight;
    // At the limit nothing changes, so no redraw is triggered and the pilot record is left alone.
    if (w != ViewWidth || h != ViewHeight) ResizeView(w, h);
}

void game_ShrinkView() {
    if (hud_GetMode() == HUD_LETTERBOX) return;
    // Multiplies before dividing, since 10 / 22 in integers would be 0. A 640 by 480 screen can
    // shrink to 290 by 218.
    int minW = ScreenWidth * 10 / 22, minH = ScreenHeight * 10 / 22;
    int w = ViewWidth - EvenStep(ScreenWidth), h = ViewHeight - EvenStep(ScreenHeight);
    if (w < minW) w = minW;
    if (h < minH) h = minH;
    if (w != ViewWidth || h != ViewHeight) ResizeView(w, h);
}

// Small views -----------------------------------------------------------------------------------------------

namespace {
int ViewerHandle() {
    return ViewerObject ? ViewerObject->handle : OBJECT_HANDLE_NONE;
}

// Remembers the rear view for the two outer slots; slot 1 has no field in the pilot record and is
// ignored.
void SetPilotRearView(int slot, bool on) {
    if (slot == 0)
        CurrentPilot.leftRearView = on;
    else if (slot == 2)
        CurrentPilot.rightRearView = on;
}

void OpenRearView(int slot) {
    smallview_Create(slot, ViewerHandle(), SVF_REAR_VIEW, 0, DEFAULT_RENDER_ZOOM, -1,
                     loc_StringById(TXT_REAR_VIEW));
    SmallViewModes[slot] = SVM_REAR;
}

Object *FindMarker(int markerId) {
    // ObjectHighest is an index in use, not a count, hence the inclusive comparison.
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        if (Objects[i].type == OBJ_MARKER && Objects[i].id == markerId) return &Objects[i];
    return nullptr;
}

// Shows the marker after the one a slot in the given mode shows, or closes the slot.
void ShowNextMarker(int slot, int mode) {
    SetPilotRearView(slot, false);
    // m is the index of the marker to show next. Markers are stored as SVM_MARKER + m, so mode - 1
    // steps to the following one only while the enum keeps its values in that order. The guide-bot
    // view leads to marker 0.
    int m = mode == SVM_GUIDEBOT ? 0 : mode - 1;
    const PlayerRecord &player = Players[LocalPlayer];
    int markerLimit = Multiplayer() ? 2 : 8;
    if (player.marker_count > 0 && m < markerLimit) {
        // Marker ids are given out in pairs per player: the second marker of player 3 is 1 + 2 * 3
        // = 7. If this marker doesn't exist, the slot closes without a search for later ones.
        if (Object *marker = FindMarker(m + 2 * LocalPlayer)) {
            char label[20];
            loc_Format(label, sizeof label, TXT_MARKER_VIEW, m + 1);
            smallview_Create(slot, marker->handle, 0, 0, DEFAULT_RENDER_ZOOM, -1, label);
            SmallViewModes[slot] = SVM_MARKER + m;
            return;
        }
    }
    smallview_Close(slot);
    SmallViewModes[slot] = SVM_CLOSED;
}
} // namespace

// Steps a slot through closed, rear view, guide-bot and the markers, then back to closed.
void game_CycleSmallView(int slot) {
    if (slot < 0 || slot >= NUM_SMALL_VIEWS) return;
    // The recorded mode can outlive the object it showed, so a slot without an object counts as
    // closed.
    int mode = smallview_GetObject(slot) == OBJECT_HANDLE_NONE ? SVM_CLOSED : SmallViewModes[slot];
    // Modes beyond the guide-bot belong to other uses of the slot and are left alone.
    if (mode > SVM_GUIDEBOT) return;
    if (mode == SVM_CLOSED) {
        OpenRearView(slot);
        SetPilotRearView(slot, true);
        return;
    }
    if (mode == SVM_REAR) {
        SetPilotRearView(slot, false);
        Object *guidebot = object_FromHandle(GuideBotHandles[LocalPlayer]);
        // Without a living guide-bot robot the cycle goes straight on to the first marker.
        if (guidebot && guidebot->type == OBJ_ROBOT) {
            smallview_Create(slot, guidebot->handle, 0, 0, DEFAULT_RENDER_ZOOM, -1,
                             loc_StringById(TXT_GUIDEBOT_VIEW));
            SmallViewModes[slot] = SVM_GUIDEBOT;
            return;
        }
    }
    ShowNextMarker(slot, mode);
}

// Unless everything is cleared, rear views are opened again, which ties them to the current
// viewer. For the others just the mode is reset here; smallview_Close is not called.
void game_ResetSmallViews(bool clearAll) {
    for (int slot = 0; slot < NUM_SMALL_VIEWS; slot++) {
        if (!clearAll && SmallViewModes[slot] == SVM_REAR)
            OpenRearView(slot);
        else
            SmallViewModes[slot] = SVM_CLOSED;
    }
}

void game_OpenPilotSmallViews() {
    if (CurrentPilot.leftRearView && SmallViewModes[0] != SVM_REAR) OpenRearView(0);
    if (CurrentPilot.rightRearView && SmallViewModes[2] != SVM_REAR) OpenRearView(2);
}

// Level-wide sounds -----------------------------------------------------------------------------------------

void game_ClearLevelSounds() {
    for (LevelSound &s : LevelSounds)
        s = LevelSound{-1, 0, 0, 0, 0};
}

void game_StartLevelSounds() {
    // When the sounds should be silent, the fade starts at one frame's length, not 0. The update
    // below then brings it down to exactly 0 and still sets every volume; starting at 0 would make
    // it return early and leave the sounds at 0.5.
    LevelSoundFade = PlayerObject && (PlayerObject->flags & OF_LEVEL_SOUNDS_AUDIBLE) ? 1.0f : FrameDuration;
    for (int i = 0; i < MAX_LEVEL_SOUNDS; i++) {
        int sound = LevelSounds[i].sound;
        LevelSoundHandles[i] = sound >= 0 ? GameSound.Start2d(sound, 0.5f, 0) : -1;
    }
    game_UpdateLevelSounds();
}

void game_UpdateLevelSounds() {
    trace_Record("game_UpdateLevelSounds");
    if (!PlayerObject) return;
    if (PlayerObject->flags & OF_LEVEL_SOUNDS_AUDIBLE) {
        // FrameDuration is in seconds, so a full fade in or out takes one second.
        LevelSoundFade += FrameDuration;
        if (LevelSoundFade > 1.0f) LevelSoundFade = 1.0f;
    } else {
        // The frame that reaches 0 still passes through the loop and silences the sounds; after
        // that there is nothing left to adjust.
        if (LevelSoundFade <= 0) return;
        LevelSoundFade -= FrameDuration;
        if (LevelSoundFade < 0) LevelSoundFade = 0;
    }

    int height = static_cast<int>(PlayerObject->pos.y * LEVEL_SOUND_HEIGHT_SCALE);
    if (height > 255) height = 255;
    for (int i = 0; i < MAX_LEVEL_SOUNDS; i++) {
        const LevelSound &s = LevelSounds[i];
        if (s.sound < 0) continue;
        // Outside its height range a sound is set to volume 0 but not stopped, so it can return
        // when the player comes back into range.
        float v = 0;
        if (height >= s.low_height && height <= s.high_height) {
            // A range of one height has no slope: it plays at its lower volume.
            int span = s.high_height - s.low_height;
            float t = span > 0 ? float(height - s.low_height) / float(span) : 0.0f;
            // Interpolates between the two volumes: for heights 100 to 200 and volumes 0.2 to 0.8,
            // a height of 150 gives t = 0.5 and a volume of 0.5, which a half-finished fade
            // reduces to 0.25.
            v = s.low_volume + (s.high_volume - s.low_volume) * t;
        }
        GameSound.Adjust2dSound(LevelSoundHandles[i], LevelSoundFade * v, 0);
    }
}
