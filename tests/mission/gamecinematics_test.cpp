/*
 * Runs scripted and canned cinematics in a small level and checks what they do to the viewer, the
 * controls, the ship, the overlay and the script events. The fixture places a ship, lays two named
 * paths and writes the font and emblem files to disk; a test then starts a request, moves
 * GameClock by hand and calls the tick or the overlay drawing. Results are read from the game's
 * globals, from the renderer calls kept by the recorder and from the script world's log and
 * traces. Much of this state is global, so TearDown has to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "content/art.h"
#include "content/fonts.h"
#include "core/ddio/keyboard.h"
#include "core/controls/controls.h"
#include "game/gameframe.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "core/mem/mem.h"
#include "core/cfile/cfile.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "mission/demofile.h"
#include "mission/gamecinematics.h"
#include "mission/mission.h"
#include "mutation.h"
#include "objects/objectflags.h"
#include "objects/player.h"
#include "recording.h"
#include "robots/ai.h"
#include "scriptworld.h"
#include "view/hud.h"
#include "view/hudmessage.h"
#include "world/namedpath.h"

namespace {

// Flags and shapes of requests the tests build.
constexpr uint32_t NO_LETTERBOX = 0x1, FIXED = 0x2, WIPE = 0x4, FADE = 0x8, CENTRE = 0x20, TOP = 0x10;
// These bits go into CinematicRequest::flags. Their values are written out here, so a bit
// renumbered in the game must be renumbered here as well.
constexpr uint32_t END_WITHOUT_TARGET = 0x100, SKIP_MOVES_TARGET = 0x200, KEEP_CAMERA = 0x400,
                   WITHOUT_SHIP = 0x800, TRANSITION_FIRST = 0x1000;

class Cinematics : public ScriptWorld {
  protected:
    int ship = -1;
    // Both node arrays are handed to NamedPaths by address, so they are members rather than locals
    // of SetUp, and TearDown empties the two entries before the fixture goes away.
    PathNode nodes[3];
    PathNode shortNodes[2];
    RecordingBackend rec;
    // The clip window found by SetUp, four edges and a fifth value, kept so that TearDown can set
    // it again.
    int clip[5] = {};
    // The screen and view a letterboxed cinematic changes: a smaller view than the screen puts the HUD's
    // gauges elsewhere for the tests that follow.
    int screen[6] = {};

    void SetUp() override {
        ScriptWorld::SetUp();
        ASSERT_TRUE(UseRecorder(rec));
        // The six values are copied before the lines below overwrite them; TearDown restores them
        // by the same index order, so a value added here needs its partner there.
        const int kept[6] = {ScreenWidth, ScreenHeight, ViewX, ViewY, ViewWidth, ViewHeight};
        std::copy(std::begin(kept), std::end(kept), screen);
        ScreenWidth = 640;
        ScreenHeight = 480;
        game_SetViewSize(640, 480);
        ScreenMode = SM_GAME;
        DemoState = DEMO_NONE;
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        LocalPlayer = 0;
        ship = Place(OBJ_PLAYER, 0, 4.0f);
        // The flag is set so that a test can see a cinematic take it away while it runs and give
        // it back at the end.
        Objects[ship].flags |= OF_DESTROYABLE;
        Objects[ship].shields = 100;
        Players[0].object_index = ship;
        // The ship starts as the viewer. Tests tell whether the camera has taken over, or has
        // given the view back, by comparing ViewerObject with this address.
        PlayerObject = ViewerObject = &Objects[ship];
        // Path 0 runs through rooms 0, 1 and 2 (200 units); path 1 is two nodes 20 apart.
        for (int i = 0; i < 3; i++)
            nodes[i] = {RoomCentre(i), i, 0, {1, 0, 0}, {0, 1, 0}};
        shortNodes[0] = {RoomCentre(0), 0, 0, {1, 0, 0}, {0, 1, 0}};
        shortNodes[1] = shortNodes[0];
        shortNodes[1].position.x += 20;
        NamedPaths[0] = NamedPath{nodes, 3, "flyby", 0, 1};
        NamedPaths[1] = NamedPath{shortNodes, 2, "hop", 0, 1};
        std::string font = root + "/bbriefing.fnt";
        FILE *f = std::fopen(font.c_str(), "wb");
        std::vector<uint8_t> bytes = h3content::content_BigBriefingFont();
        // A failed ASSERT leaves SetUp at once, so a font file that is missing or short stops the
        // test here instead of showing up later as captions that are not drawn.
        ASSERT_TRUE(f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
        std::fclose(f);
        BBRIEFING_FONT = grfont_OpenFont(font.c_str());
        ASSERT_GE(BBRIEFING_FONT, 0);
        hud_ClearMessageLogs();
        grtext_GetClipWindow(&clip[0], &clip[1], &clip[2], &clip[3], &clip[4]);
        grtext_SetClipWindow(0, 0, 640, 480, 0);
        // The jump transition's emblem, where the game finds its images.
        std::string shield = root + "/shieldbitmap.kgf";
        FILE *image = std::fopen(shield.c_str(), "wb");
        std::vector<uint8_t> emblem = h3content::content_ShieldBitmap();
        ASSERT_TRUE(image && std::fwrite(emblem.data(), 1, emblem.size(), image) == emblem.size());
        std::fclose(image);
        ASSERT_TRUE(cfile_AddSearchDir(root.c_str(), nullptr));
        // The caption test counts on this start: it computes its times as 10 + p * 10 for a
        // request of ten seconds launched at clock 10. Changing the value means changing that
        // test.
        GameClock = 10.0f;
        gamecine_Setup();
        gamecine_ResetForLevel();
    }
    void TearDown() override {
        // The cinematic module is shut down first, while the font, the paths and the recorder that
        // SetUp gave it still exist; those are taken away further down.
        gamecine_Shutdown();
        grtext_SetClipWindow(clip[0], clip[1], clip[2], clip[3], clip[4]);
        CinematicRunning = false;
        NamedPaths[0] = NamedPaths[1] = NamedPath{};
        grfont_Unload(BBRIEFING_FONT);
        BBRIEFING_FONT = -1;
        hud_ClearMessageLogs();
        hud_SetMode(HUD_FULLSCREEN);
        for (int p = 0; p < MAX_PLAYERS; p++)
            player_ClearRecord(p);
        ScreenMode = SM_NULL;
        DemoState = DEMO_NONE;
        SeqState = 0;
        renderer_Reset();
        ScreenWidth = screen[0];
        ScreenHeight = screen[1];
        ViewX = screen[2];
        ViewY = screen[3];
        ViewWidth = screen[4];
        ViewHeight = screen[5];
        ScriptWorld::TearDown();
    }

    // A path request of the given length in seconds, every window 0..1 and no callback.
    static CinematicRequest PathRequest(float duration, uint32_t flags = 0) {
        CinematicRequest r{};
        r.flags = flags;
        r.target = -1;
        r.path = 0;
        r.duration = duration;
        // The list holds pointers to the window arrays inside r, so the loop fills the request
        // itself and not copies.
        for (float *w : {r.text_window, r.look_window, r.lock_window, r.view_window, r.skip_window}) {
            w[0] = 0;
            w[1] = 1;
        }
        return r;
    }
    // A camera made the way a script's request makes one.
    int NewCamera() {
        int slot = object_New(OBJ_CAMERA, 0, Objects[ship].room, &Objects[ship].pos, nullptr, -1);
        return slot >= 0 ? Objects[slot].handle : -1;
    }
    // Takes an absolute clock value, not a step. Tests keep the launch time in t0 and pass t0 plus
    // seconds, and a value below the current clock moves time back.
    void Frame(float to) {
        GameClock = to;
        gamecine_Tick();
    }
    // Objects flagged OF_DEAD still sit in the array after a cinematic has ended, so they are
    // skipped. The first live camera is returned, which names the right one as long as a test
    // keeps a single camera alive.
    Object *CameraObject() {
        for (Object &o : Objects)
            if (o.type == OBJ_CAMERA && !(o.flags & OF_DEAD)) return &o;
        return nullptr;
    }
    int Traces(const char *stage) const { return TraceCount(stage); }
    // The probe's log as it stands, without copying it.
    struct LogView {
        const ProbeCall *first;
        int count;
        const ProbeCall *begin() const { return first; }
        const ProbeCall *end() const { return first + count; }
    };
    std::vector<int> LevelEvents() const {
        std::vector<int> out;
        for (const ProbeCall &c : Log())
            if (c.entry == PROBE_EVENT) out.push_back(c.event);
        return out;
    }
    LogView Log() const {
        int count = 0;
        const ProbeCall *calls = log(&count);
        return {calls, count};
    }

    // The overlay's draws as text: each full-screen or boxed image with its blend and constant alpha.
    std::vector<std::string> Overlay(float at) {
        rec.Clear();
        GameClock = at;
        gamecine_DrawOverlay();
        std::vector<std::string> out;
        // The recorder keeps state changes and draws as separate calls, so the latest blend and
        // alpha are carried along and attached to each polygon. A -1 in the text means that
        // nothing had set the value in this draw.
        int blend = -1, alpha = -1;
        for (const RecordedCall &c : rec.Calls) {
            if (c.op == "SetBlendMode") blend = static_cast<int>(c.args[0]);
            if (c.op == "SetConstantAlpha") alpha = static_cast<int>(c.args[0]);
            if (c.op != "DrawPolygon" || c.points.size() != 4) continue;
            // Points 0 and 2 are opposite corners, which is enough to describe an upright
            // rectangle.
            float x0 = c.points[0].sx, y0 = c.points[0].sy, x1 = c.points[2].sx, y1 = c.points[2].sy;
            char line[160];
            std::snprintf(line, sizeof line, "blend %d alpha %d (%.0f,%.0f)-(%.0f,%.0f)", blend, alpha, x0,
                          y0, x1, y1);
            out.push_back(line);
        }
        return out;
    }
};

TEST_F(Cinematics, WindowsAreClampedOrderedAndADurationOfZeroEndsAtTheNextFrame) {
    CinematicRequest r = PathRequest(0);
    ASSERT_EQ(gamecine_Launch(&r, "x", NewCamera()), 1);
    Object *camera = CameraObject();
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(camera->ai, nullptr);
    // A duration of zero gives no speed to work out from the path's length, and the camera gets 75
    // instead. The ten-second request below shows the derived case.
    EXPECT_FLOAT_EQ(camera->ai->max_velocity, 75.0f);
    EXPECT_EQ(ViewerObject, camera) << "the view window starts at once";
    EXPECT_FALSE(Objects[ship].flags & OF_DESTROYABLE);
    GameClock += 0.05f;
    gamecine_Tick();
    EXPECT_FALSE(CinematicRunning);
    EXPECT_EQ(ViewerObject, &Objects[ship]);
    EXPECT_TRUE(Objects[ship].flags & OF_DESTROYABLE);
    // The pointer is still good here: the camera is an entry of the Objects array, marked dead and
    // not freed.
    EXPECT_TRUE(camera->flags & OF_DEAD);

    // A lock window given as (0.8, 0.2) of 10 s locks the controls from 2 s to 8 s, suspending them once
    // and resuming them once when it is over; windows beyond 0..1 and not-a-number count as their edges.
    r = PathRequest(10);
    r.lock_window[0] = 0.8f;
    r.lock_window[1] = 0.2f;
    // Not-a-number counts as 0 and 7.0 as 1, so the view window spans all ten seconds and the
    // camera is expected to be the viewer at each sampled time, inside the lock window or out of
    // it.
    r.view_window[0] = std::nanf("");
    r.view_window[1] = 7.0f;
    float t0 = GameClock;
    ASSERT_EQ(gamecine_Launch(&r, "x", NewCamera()), 1);
    EXPECT_NEAR(CameraObject()->ai->max_velocity, 20.0f, 1e-4) << "200 units in 10 s";
    // Both counts are taken after the launch and before the first frame, so the differences
    // checked below cover exactly the passage through the lock window.
    int suspended = Traces("controls_Suspend"), resumed = Traces("controls_Resume");
    std::vector<int> masks;
    for (float at : {1.0f, 3.0f, 5.0f, 7.9f, 8.5f, 9.5f}) {
        Frame(t0 + at);
        masks.push_back(Players[0].control_mask);
        EXPECT_EQ(ViewerObject, CameraObject()) << at;
    }
    // One mask per sampled time: 1 s lies before the window, 3, 5 and 7.9 s lie inside it, 8.5 and
    // 9.5 s after it. A mask of -1 has every bit set and leaves the controls free; 0 blocks them
    // all.
    EXPECT_EQ(masks, (std::vector<int>{-1, 0, 0, 0, -1, -1}));
    EXPECT_EQ(Traces("controls_Suspend") - suspended, 1);
    EXPECT_EQ(Traces("controls_Resume") - resumed, 1);
    Frame(t0 + 10.5f);
    EXPECT_FALSE(CinematicRunning);
}

TEST_F(Cinematics, TheCameraIsTheViewerOnlyInsideTheViewWindowAndKeptWithFlag400) {
    CinematicRequest r = PathRequest(10, KEEP_CAMERA);
    // Of ten seconds, 0.3 to 0.6 is the stretch from 3 s to 6 s, so the frames at 4 s and 7 s fall
    // inside and after it.
    r.view_window[0] = 0.3f;
    r.view_window[1] = 0.6f;
    float t0 = GameClock;
    ASSERT_EQ(gamecine_Launch(&r, "x", NewCamera()), 1);
    Object *camera = CameraObject();
    EXPECT_EQ(ViewerObject, &Objects[ship]);
    Frame(t0 + 4);
    EXPECT_EQ(ViewerObject, camera);
    Frame(t0 + 7);
    EXPECT_EQ(ViewerObject, &Objects[ship]);
    // The clock goes back into the window to make the camera the viewer again. Without this step
    // the ship would be the viewer when gamecine_End runs, and the flag would have nothing to
    // keep.
    Frame(t0 + 5);
    gamecine_End();
    EXPECT_EQ(ViewerObject, camera) << "the camera stays the viewer";
    EXPECT_FALSE(camera->flags & OF_DEAD) << "and survives";
}

TEST_F(Cinematics, LosingTheTargetOrTheShipEndsItUnlessAsked) {
    int robot = Robot();
    CinematicRequest r = PathRequest(10, END_WITHOUT_TARGET);
    r.target = Objects[robot].handle;
    ASSERT_EQ(gamecine_Launch(&r, "x", NewCamera()), 1);
    Frame(GameClock + 1);
    EXPECT_TRUE(CinematicRunning);
    object_Remove(robot);
    Frame(GameClock + 1);
    EXPECT_FALSE(CinematicRunning) << "the target is gone";

    // The same loss of the ship is tried with and without the flag. Each pass clears PF_DYING
    // again, or the next launch would begin with a dying player; in the first pass gamecine_End
    // then finds nothing running.
    for (uint32_t flags : {0u, WITHOUT_SHIP}) {
        r = PathRequest(10, flags);
        ASSERT_EQ(gamecine_Launch(&r, "x", NewCamera()), 1);
        Players[0].flags |= PF_DYING;
        Frame(GameClock + 1);
        EXPECT_EQ(CinematicRunning, flags == WITHOUT_SHIP) << flags;
        Players[0].flags &= ~PF_DYING;
        gamecine_End();
    }
}

TEST_F(Cinematics, AKeySkipsOnlyInsideTheSkipWindowAndCanSendTheTargetToItsPathsEnd) {
    int robot = Robot();
    object_ChangeControl(&Objects[robot], CT_AI);
    // The robot gets a route of one segment taken from named path 0. The end of that path is node
    // 2, in the centre of room 2, which is where the skip is expected to put the robot.
    AiRouteState &route = Objects[robot].ai->route;
    route.segment_count = 1;
    route.source[0] = 0;
    route.dynamic[0] = 0;
    CinematicRequest r = PathRequest(10, SKIP_MOVES_TARGET);
    r.target = Objects[robot].handle;
    // The window's end stays 1, so skipping is open from 5 s to 10 s. The key is held down from
    // before the first frame, so the frame at 2 s shows it ignored and the frame at 6 s shows the
    // same press accepted.
    r.skip_window[0] = 0.5f;
    float t0 = GameClock;
    ASSERT_EQ(gamecine_Launch(&r, "x", NewCamera()), 1);
    ddio_KeyTimings[57].down = true;
    Frame(t0 + 2);
    EXPECT_TRUE(CinematicRunning) << "before the skip window";
    Frame(t0 + 6);
    EXPECT_FALSE(CinematicRunning);
    // The key state is global, so a key left down would skip the cinematics of later tests.
    ddio_KbdResetKey(57);
    EXPECT_FLOAT_EQ(Objects[robot].pos.x, nodes[2].position.x);
    EXPECT_EQ(Objects[robot].room, 2);
}

TEST_F(Cinematics, CaptionLinesAreLoggedUnlessBlankAndStyleFourAwayFromTheBarFades) {
    CinematicRequest r = PathRequest(10, WIPE | CENTRE);
    ASSERT_EQ(gamecine_Launch(&r, "One|  \t|Three", NewCamera()), 1);
    // The bar character splits the caption into three lines. The middle one holds just spaces and
    // a tab, so two lines reach the log.
    ASSERT_EQ(GameMessageLog.Count(), 2);
    // Compares the last three characters, so anything the log puts in front of the caption text
    // does not matter.
    EXPECT_STREQ(GameMessageLog.GetLine(0) + std::strlen(GameMessageLog.GetLine(0)) - 3, "One");
    EXPECT_NE(std::strstr(GameMessageLog.GetLine(1), "Three"), nullptr);
    // Centred, the wipe has no bar to run over: the caption fades in and out, and no box is drawn.
    std::vector<int> alphas;
    for (float p : {0.2f, 0.5f, 0.8f}) {
        rec.Clear();
        GameClock = 10.0f + p * 10.0f;
        gamecine_DrawOverlay();
        alphas.push_back(
            rec.Last("SetConstantAlpha") ? static_cast<int>(rec.Last("SetConstantAlpha")->args[0]) : -1);
        int boxes = 0;
        // The wipe's box is the part drawn with vertex blending, so a draw that never sets that
        // mode has no box.
        for (const RecordedCall &c : rec.Calls)
            if (c.op == "SetBlendMode" && static_cast<int>(c.args[0]) == BLEND_VERTEX) boxes++;
        EXPECT_EQ(boxes, 0);
    }
    EXPECT_EQ(alphas, (std::vector<int>{154, 255, 146}));
}

TEST_F(Cinematics, TheWipeBoxRunsOverTheBarOfItsPlacement) {
    for (uint32_t place : {0u, TOP}) {
        CinematicRequest r = PathRequest(10, WIPE | place);
        ASSERT_EQ(gamecine_Launch(&r, "Wide caption", NewCamera()), 1);
        rec.Clear();
        GameClock += 0.9f; // p 0.09: half wiped
        gamecine_DrawOverlay();
        const RecordedCall *box = nullptr;
        bool vertex = false;
        for (const RecordedCall &c : rec.Calls) {
            // The flag follows the current blend mode, so caption letters drawn in another mode
            // are passed over and box ends up as the last polygon drawn with vertex blending.
            if (c.op == "SetBlendMode") vertex = static_cast<int>(c.args[0]) == BLEND_VERTEX;
            if (vertex && c.op == "DrawPolygon") box = &c;
        }
        ASSERT_NE(box, nullptr) << place;
        ASSERT_EQ(box->points.size(), 4u);
        float top = box->points[0].sy, bottom = box->points[2].sy;
        // The letterbox leaves a bar above and one below the view. With TOP the box must fill the
        // upper one, from 0 to ViewY; otherwise the lower one, from ViewY + ViewHeight to 480.
        if (place == TOP) {
            EXPECT_FLOAT_EQ(top, 0);
            EXPECT_FLOAT_EQ(bottom, static_cast<float>(ViewY));
        } else {
            EXPECT_FLOAT_EQ(top, static_cast<float>(ViewY + ViewHeight));
            EXPECT_FLOAT_EQ(bottom, 480);
        }
        EXPECT_FLOAT_EQ(box->points[0].a, 0.0f) << "clear on the left";
        EXPECT_FLOAT_EQ(box->points[1].a, 1.0f) << "solid on the right";
        gamecine_End();
        GameClock += 5;
    }
}

TEST_F(Cinematics, FadesAndTransitionsDrawTheirImagesAtTheirAlphas) {
    // The start fade from black and from white over two seconds.
    for (int fade : {2, 4}) {
        CinematicRequest r = PathRequest(10);
        r.start_fade = fade;
        r.text_window[0] = r.text_window[1] = 1; // no caption
        float t0 = GameClock;
        ASSERT_EQ(gamecine_Launch(&r, "", NewCamera()), 1);
        std::vector<std::string> drawn;
        for (float at : {0.0f, 1.0f, 2.0f}) {
            std::vector<std::string> o = Overlay(t0 + at);
            drawn.insert(drawn.end(), o.begin(), o.end());
        }
        // The alpha falls evenly over the two seconds: 255 at the start, 127 after one second
        // because 127.5 is cut to a whole number, and 0 at the end, where the image is still
        // drawn.
        EXPECT_EQ(drawn, (std::vector<std::string>{"blend 1 alpha 255 (0,0)-(640,480)",
                                                   "blend 1 alpha 127 (0,0)-(640,480)",
                                                   "blend 1 alpha 0 (0,0)-(640,480)"}))
            << fade;
        gamecine_End();
        GameClock += 20;
    }
    // Transitions 1-4 at f 0.25 and 0.9 of their time.
    struct Case {
        int effect;
        // The draws expected at the two sampled times, in order. Effect 2 fades out, for example:
        // 255 * 0.75 = 191.25 gives 191 and 255 * 0.1 = 25.5 gives 25. Effect 1 shows a box that
        // shrinks around the middle of the screen.
        std::vector<std::string> drawn;
    } cases[] = {
        {1, {"blend 2 alpha 255 (200,120)-(440,360)", "blend 2 alpha 255 (272,192)-(367,287)"}},
        {2, {"blend 1 alpha 191 (0,0)-(640,480)", "blend 1 alpha 25 (0,0)-(640,480)"}},
        {3, {"blend 1 alpha 127 (0,0)-(640,480)", "blend 1 alpha 50 (0,0)-(640,480)"}},
        {4, {"blend 1 alpha 79 (0,0)-(640,480)", "blend 1 alpha 255 (0,0)-(640,480)"}},
    };
    for (const Case &c : cases) {
        CinematicRequest r = PathRequest(4);
        r.end_effect = c.effect;
        r.text_window[0] = r.text_window[1] = 1;
        float t0 = GameClock;
        ASSERT_EQ(gamecine_Launch(&r, "", NewCamera()), 1);
        if (c.effect == 2) gamecine_End(); // it closes an ended cinematic: from now for a second
        // Effects 1 and 3 start at the first frame past half a second before the end.
        float start = c.effect == 2 ? t0 : (c.effect == 4 ? t0 : t0 + 3.5f + 1.0f / 64);
        // Effect 4 is spread over the whole four seconds; the others last one second. For effects
        // 1 and 3 the start is 3.5 s, half a second before the end, plus 1/64 s to be clearly past
        // that mark.
        float length = c.effect == 4 ? 4.0f : 1.0f;
        // A tick has to see the clock at the starting time before anything is drawn. Effect 2
        // needs none, because gamecine_End has already begun it.
        if (c.effect != 2) Frame(c.effect == 4 ? start + 0.01f : start);
        std::vector<std::string> drawn;
        // For effects 1 and 3 the second sample lies about 4.42 s after the launch, beyond the
        // request's four seconds, so their transition is checked past the nominal end.
        for (float f : {0.25f, 0.9f}) {
            if (c.effect != 2 && c.effect != 4 && CinematicRunning) GameClock = start + f * length;
            std::vector<std::string> o = Overlay(start + f * length);
            drawn.insert(drawn.end(), o.begin(), o.end());
        }
        EXPECT_EQ(drawn, c.drawn) << c.effect;
        gamecine_End();
        GameClock += 20;
    }
}

TEST_F(Cinematics, Flag1000DrawsTheTransitionBeforeTheCaption) {
    for (uint32_t flags : {0u, TRANSITION_FIRST}) {
        CinematicRequest r = PathRequest(4, flags | NO_LETTERBOX);
        r.end_effect = 4;
        float t0 = GameClock;
        ASSERT_EQ(gamecine_Launch(&r, "Words", NewCamera()), 1);
        Frame(t0 + 1);
        rec.Clear();
        gamecine_DrawOverlay();
        int fullScreen = -1, firstText = -1, i = 0;
        for (const RecordedCall &c : rec.Calls) {
            if (c.op == "DrawPolygon" && c.points.size() == 4) {
                // Without a letterbox the transition covers exactly 640 by 480, which tells it
                // apart from the caption's smaller quads. The first index of each kind is enough
                // to compare their order.
                bool screen = c.points[0].sx == 0 && c.points[2].sx == 640 && c.points[2].sy == 480;
                if (screen && fullScreen < 0) fullScreen = i;
                if (!screen && firstText < 0) firstText = i;
            }
            i++;
        }
        // Both must have been drawn; an index left at -1 would make the comparison below pass or
        // fail by accident.
        ASSERT_GE(fullScreen, 0);
        ASSERT_GE(firstText, 0);
        EXPECT_EQ(fullScreen < firstText, flags == TRANSITION_FIRST);
        gamecine_End();
        GameClock += 20;
    }
}

TEST_F(Cinematics, InANetworkGameNothingRunsAndTheTargetHearsOfStartAndEndNextFrame) {
    // The level module has to be open before the request is made, since it is the one whose log
    // shows the two events.
    ASSERT_GE(talvor_OpenLevelScriptDll("levels\\ScriptProbe.dll"), 0);
    GameModeFlags = GM_NETWORK;
    CinematicRequest r = PathRequest(5);
    r.target = Objects[ship].handle;
    EXPECT_EQ(gamecine_Begin(&r, "x"), 0);
    EXPECT_FALSE(CinematicRunning);
    // The request is refused at once, yet its events wait for the next tick, so the log is still
    // empty here.
    EXPECT_TRUE(LevelEvents().empty());
    gamecine_Tick();
    EXPECT_EQ(LevelEvents(), (std::vector<int>{EVT_PLAYER_MOVIE_START, EVT_PLAYER_MOVIE_END}));
    gamecine_Tick();
    EXPECT_EQ(LevelEvents().size(), 2u) << "told once";
    // TearDown of this fixture does not touch GameModeFlags, so the test clears it itself.
    GameModeFlags = 0;
}

TEST_F(Cinematics, AModulesCinematicEndsWithItsCallbackBeforeTheModuleGoes) {
    CinematicRequest r = PathRequest(30);
    // The probe makes the call itself when the interval event arrives, using these arguments. They
    // are passed by address along with the request, so both must outlive the event.
    ProbeArgs args{};
    args.i[0] = 1;
    args.p[0] = &r;
    args.p[1] = const_cast<char *>("probe");
    // The level's module: its cinematic ends before the level's end event and the module's shutdown.
    Scenario({{EVT_INTERVAL, -1, SLOT_CINEMATIC_BEGIN, 0, 0, PROBE_ARGS, 0, &args}});
    ASSERT_GE(talvor_OpenLevelScriptDll("levels\\ScriptProbe.dll"), 0);
    talvor_RaiseLevelEvent(EVT_INTERVAL, nullptr);
    ASSERT_TRUE(CinematicRunning);
    MissionLevel level{};
    // The global points at a local variable just for the closing call and is cleared right after
    // it, before the variable can go out of scope.
    Current_mission.level = &level;
    mission_CloseLevelDll();
    Current_mission.level = nullptr;
    EXPECT_FALSE(CinematicRunning);
    std::vector<std::string> order;
    for (const ProbeCall &c : Log()) {
        // Callbacks are logged under the slot that began the cinematic, with 1000 added to their
        // code, so an event of 1001 becomes "callback 1". The limit leaves out the begin call
        // itself.
        if (c.entry == PROBE_SLOT && c.id == SLOT_CINEMATIC_BEGIN && c.event > 1000)
            order.push_back("callback " + std::to_string(c.event - 1000));
        if (c.entry == PROBE_EVENT && c.event == EVT_DESTROYED) order.push_back("level end");
        if (c.entry == PROBE_SHUTDOWN) order.push_back("shutdown");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"callback 1", "callback 2", "level end", "shutdown"}));

    // An object's module: removing its object drops the module, and the cinematic ends first.
    Scenario({GoId("Sentry", 3), {EVT_INTERVAL, -1, SLOT_CINEMATIC_BEGIN, 0, 0, PROBE_ARGS, 0, &args}});
    int robot = Robot();
    ASSERT_TRUE(talvor_AttachObjectScript(&Objects[robot]));
    talvor_RaiseObjectEvent(Objects[robot].handle, EVT_INTERVAL, nullptr);
    ASSERT_TRUE(CinematicRunning);
    talvor_DetachObjectScript(&Objects[robot]);
    EXPECT_FALSE(CinematicRunning);
    order.clear();
    for (const ProbeCall &c : Log()) {
        if (c.entry == PROBE_SLOT && c.id == SLOT_CINEMATIC_BEGIN && c.event > 1000)
            order.push_back("callback " + std::to_string(c.event - 1000));
        if (c.entry == PROBE_SHUTDOWN) order.push_back("shutdown");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"callback 1", "callback 2", "shutdown"}));
    GameClock += 1;
    gamecine_DrawOverlay(); // nothing reaches the module now
}

TEST_F(Cinematics, CannedSequencesPlaceFlyReviveAndEndTheLevel) {
    // Kind 1 on a path of two nodes 20 apart: the ship is placed facing node 1 but does not fly; it can be
    // skipped after a quarter of its time.
    CannedCinematic c{};
    c.kind = 1;
    c.camera_path = 0;
    c.ship_path = 1;
    c.duration = 8;
    float t0 = GameClock;
    gamecine_BeginCanned(&c);
    ASSERT_TRUE(CinematicRunning);
    EXPECT_FLOAT_EQ(Objects[ship].pos.x, shortNodes[0].position.x);
    // Node 1 lies 20 units along x from node 0, so a ship that faces it has a forward vector close
    // to (1, 0, 0).
    EXPECT_GT(Objects[ship].orient.f.x, 0.99f);
    EXPECT_EQ(Objects[ship].control_type, CT_AI);
    EXPECT_EQ(ai_ActiveGoal(&Objects[ship]), -1) << "no path goal for a short hop";
    ddio_KeyTimings[57].down = true;
    Frame(t0 + 1.9f);
    EXPECT_TRUE(CinematicRunning) << "not before a quarter";
    // A quarter of eight seconds is 2 s. The key has been down since the start, so 1.9 s and 2.1 s
    // test the limit from both sides.
    Frame(t0 + 2.1f);
    EXPECT_FALSE(CinematicRunning);
    ddio_KbdResetKey(57);
    EXPECT_NE(Objects[ship].control_type, CT_AI) << "the flight is given back";

    // Kind 2 while the player is dead: revived with one shield point, invulnerable, flown out; no skip; the
    // level ends with it.
    Players[0].flags |= PF_DEAD;
    Objects[ship].shields = 0;
    // The record is reused: camera path 0 and the eight seconds stay, while the ship now takes the
    // path of 200 units, long enough to be given a goal to fly.
    c.kind = 2;
    c.ship_path = 0;
    t0 = GameClock;
    gamecine_BeginCanned(&c);
    ASSERT_TRUE(CinematicRunning);
    EXPECT_FALSE(Players[0].flags & (PF_DEAD | PF_DYING));
    EXPECT_FLOAT_EQ(Objects[ship].shields, 1.0f);
    EXPECT_TRUE(Players[0].flags & PF_INVULNERABLE);
    EXPECT_GE(ai_ActiveGoal(&Objects[ship]), 0) << "it flies the path";
    ddio_KeyTimings[57].down = true;
    Frame(t0 + 7.9f);
    ddio_KbdResetKey(57);
    EXPECT_TRUE(CinematicRunning) << "a fly-out cannot be skipped";
    Frame(t0 + 8.1f);
    EXPECT_FALSE(CinematicRunning);
    EXPECT_EQ(SeqState, SEQ_LEVEL_DONE);

    // In a network game nothing runs, and the level-ending kinds end the level at once.
    GameModeFlags = GM_NETWORK;
    for (int kind = 1; kind <= 5; kind++) {
        // The fly-out above left SEQ_LEVEL_DONE here, so the state is cleared before each kind is
        // tried.
        SeqState = 0;
        int ends = Traces("multi_EndLevel");
        c.kind = kind;
        c.ship = Objects[ship].handle;
        c.spot = Objects[ship].handle;
        c.room = 0;
        gamecine_BeginCanned(&c);
        EXPECT_FALSE(CinematicRunning) << kind;
        // The difference from the count taken before the call is 1 for kinds 2, 3 and 5 and 0 for
        // kinds 1 and 4.
        EXPECT_EQ(Traces("multi_EndLevel") - ends, kind == 2 || kind == 3 || kind == 5 ? 1 : 0) << kind;
    }
    GameModeFlags = 0;
}

TEST_F(Cinematics, DemoPayloadsRoundTripAndDamagedOnesNeverOverrun) {
    // The last row is the forward vector, so a camera given this matrix has orient.f.x of 1, while
    // one without an orientation is expected to show 0.
    H3Matrix turned{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    CinematicRequest scripted = PathRequest(6, FIXED | FADE);
    scripted.position = {50, 50, 50};
    scripted.room = 0;
    scripted.text_window[0] = 0.1f;
    scripted.skip_window[1] = 0.7f;
    CannedCinematic canned{};
    canned.kind = 4;
    canned.ship = Objects[ship].handle;
    canned.room = 1;
    canned.position = {150, 50, 50};
    canned.orientation = turned;
    canned.duration = 1;
    int camera = NewCamera();
    int cameraSlot = object_Slot(object_FromHandle(camera));
    uint8_t bytes[2200];
    struct Case {
        bool canned;
        const char *caption;
        bool oriented;
    } cases[] = {
        {false, "Hello|there", false}, {false, "", true}, {true, "Jump", false}, {true, nullptr, false}};
    for (const Case &k : cases) {
        // The orientation is an optional pointer. Leaving it null and setting it gives two forms
        // of the scripted payload, and both must replay.
        scripted.orientation = k.oriented ? &turned : nullptr;
        canned.text = k.caption;
        const void *record = k.canned ? static_cast<const void *>(&canned) : &scripted;
        int n = gamecine_WriteDemoPayload(bytes, sizeof bytes, k.canned, k.caption, record, cameraSlot);
        ASSERT_GT(n, 0);
        uint8_t again[2200];
        std::vector<uint8_t> copy(bytes, bytes + n);
        gamecine_ReplayFromDemo(copy.data(), n);
        ASSERT_TRUE(CinematicRunning) << k.canned << k.oriented;
        Object *cam = object_FromHandle(camera);
        if (!k.canned) {
            EXPECT_FLOAT_EQ(cam->pos.x, 50);
            EXPECT_FLOAT_EQ(cam->orient.f.x, k.oriented ? 1.0f : 0.0f);
        } else {
            EXPECT_FLOAT_EQ(cam->pos.x, Objects[ship].pos.x) << "a jump's camera stands where the ship was";
        }
        // What is replayed writes the same payload again (callbacks aside, which are never stored).
        int m = gamecine_WriteDemoPayload(again, sizeof again, k.canned, k.caption, record, cameraSlot);
        EXPECT_EQ(std::vector<uint8_t>(again, again + m), copy);
        CinematicRunning = false; // keep the camera for the next case
        gamecine_ResetForLevel();
    }
    EXPECT_EQ(gamecine_WriteDemoPayload(bytes, 10, false, "x", &scripted, 0), 0) << "too small a buffer";

    // Every truncation and seeded damage: each payload starts a cinematic or nothing, never reading past
    // its bytes (ASan watches the heap copy).
    int n = gamecine_WriteDemoPayload(bytes, sizeof bytes, false, "Hello|there", &scripted, cameraSlot);
    // The counts and lengths worth blowing up: flags, path, room, the orientation byte, duration.
    MutationSample sample{std::vector<uint8_t>(bytes, bytes + n), {1, 17, 33, 37, 38}};
    // The seed is fixed, so a failing round damages the payload in the same way on each run.
    std::mt19937 rng(58);
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> damaged(bytes, bytes + n);
        // Rounds below n cut the payload to 0, 1, 2 and so on up to n - 1 bytes; the remaining
        // rounds change its contents instead.
        if (round < n)
            damaged.resize(static_cast<size_t>(round));
        else
            damaged = mutation_Damage(sample, rng);
        // A shortened vector keeps its old storage, where a read past the end would go unnoticed.
        // The fresh copy is allocated for the shortened size, so such a read leaves the block.
        std::vector<uint8_t> heap(damaged.begin(), damaged.end());
        gamecine_ReplayFromDemo(heap.empty() ? nullptr : heap.data(), static_cast<int>(heap.size()));
        CinematicRunning = false;
        gamecine_ResetForLevel();
        // A damaged payload may have started something that removed the camera, so a new one is
        // made for the rounds that follow.
        if (!object_FromHandle(camera))
            camera = NewCamera(), cameraSlot = object_Slot(object_FromHandle(camera));
    }
}

} // namespace
