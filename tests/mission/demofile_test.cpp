/*
 * Tests recording and playing back demo files against a real one-level mission. Recording tests
 * drive the demo_Put functions and then read the file's bytes. Playback tests either replay such a
 * recording or build a stream record by record with h3writers and start it through Play. One call
 * of demo_PlayOneFrame takes the stream up to the next frame mark, so events written before a mark
 * show after the call that reaches it. Both sides share globals such as DemoState, GameRequest,
 * GameClock and HudMessages, which the fixture resets around each test. A recording must be
 * stopped before its file is read or played.
 */
#include "heapcount.h"
#include "mission/demofile.h"

#include "demoworld.h"
#include "objects/viseffect.h"
#include "robots/launch.h"

using namespace demoworld;

namespace {

// TEST_F names a suite after its fixture class, so this empty class gives the tests here their own
// suite while the set-up stays in DemoWorld.
class Demos : public DemoWorld {};

TEST_F(Demos, TheTypedNameGetsItsEndingAndMustBeBare) {
    // A null name marks a typed name that must be refused. An ending in any letter case is kept as
    // typed, so "x.Dem" stays, while "dem" alone has no dot before it and becomes "dem.dem". Both
    // kinds of slash and ".." are refused, which keeps the file inside the demo directory.
    const struct {
        const char *typed, *name;
    } cases[] = {{"run", "run.dem"}, {"ab", "ab.dem"},   {"a", "a.dem"},     {"Run.DEM", "Run.DEM"},
                 {"x.Dem", "x.Dem"}, {"dem", "dem.dem"}, {"../up", nullptr}, {"a/b", nullptr},
                 {"a\\b", nullptr},  {"..", nullptr}};
    for (const auto &c : cases) {
        char name[64];
        bool ok = demo_MakeName(c.typed, name, sizeof name);
        EXPECT_EQ(ok, c.name != nullptr) << c.typed;
        if (ok && c.name) {
            EXPECT_STREQ(name, c.name) << c.typed;
        }
    }
    // The name is asked for in a text box; Esc there records nothing.
    Stage.Script.clear();
    // The answer has to be scripted before the call that opens the box. The function fills gadget
    // -5, the edit field, and Enter then accepts it. Taken as a path, "../escape" would end up as
    // escape.dem one level above the demo directory, which is where the last check of this test
    // looks.
    DialogStage::AnswerNoticeAfter(KEY_ENTER, [](newuiNoticeWindow *) {
        static_cast<UIEdit *>(DialogStage::Gadget(-5))->AssignText("../escape");
    });
    demo_BeginRecord();
    EXPECT_EQ(DemoState, DEMO_NONE);
    DialogStage::AnswerNotice(KEY_ESC);
    demo_BeginRecord();
    EXPECT_EQ(DemoState, DEMO_NONE);
    DialogStage::AnswerNoticeAfter(KEY_ENTER, [](newuiNoticeWindow *) {
        static_cast<UIEdit *>(DialogStage::Gadget(-5))->AssignText("typed");
    });
    demo_BeginRecord();
    EXPECT_EQ(DemoState, DEMO_RECORDING);
    EXPECT_TRUE(fs::exists(dir / "demo" / "typed.dem"));
    // A recording is running now, so the same function stops it. No box opens for that, and so no
    // answer is scripted for this call.
    demo_BeginRecord();
    EXPECT_EQ(DemoState, DEMO_NONE);
    EXPECT_STREQ(HudMessages.text[HudMessages.count - 1], loc_StringById(406));
    EXPECT_FALSE(fs::exists(dir / "escape.dem"));
}

TEST_F(Demos, TogglingTwiceWritesTheHeaderEveryFrameAndCloses) {
    Object *robot = Robot();
    ASSERT_NE(robot, nullptr);
    // Starting by name skips the text box. This call already writes the header, one frame mark and
    // the snapshot, so the stream is not empty when the loop below begins.
    demo_RecordAs("run");
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    // The writer builds the same header for the same level, and its length tells where the
    // recorded stream starts. Taking it right after the start matters, since the header follows
    // the level as it stands.
    size_t header = Header().bytes.size();
    // The order is that of a game frame: what moved since the last mark is written, then the mark,
    // and only then does the frame do its work. The robot moves after the mark of turn 0, so its
    // move is first written in turn 1. With the mark from the start, three turns leave four marks
    // in the file.
    for (int frame = 0; frame < 3; frame++) {
        demo_PutMovedObjects();
        demo_PutFrameMark();
        if (frame == 0) {
            Vector3 to = robot->pos;
            to.x += 1;
            object_MoveTo(robot, &to, robot->room, &robot->orient);
        }
        GameClock += FrameDuration;
    }
    demo_BeginRecord();
    EXPECT_EQ(DemoState, DEMO_NONE);
    EXPECT_STREQ(HudMessages.text[HudMessages.count - 1], loc_StringById(404));

    std::vector<uint8_t> all = ReadBytes(DemoPath());
    ASSERT_GT(all.size(), header);
    // The 18 bytes are the magic with its zero (6), the bytes 2 and 0, and "demos.mn3" with its
    // closing zero (10). The literal's own terminator supplies that last byte, so a name that ran
    // on would fail.
    EXPECT_EQ(std::memcmp(all.data(), "H3DM1\0\2\0demos.mn3", 18), 0);
    std::vector<uint8_t> s = Stream(header);
    // The first frame mark, then the snapshot at once (no turrets are marked: only the player values).
    ASSERT_GE(s.size(), 9u + 1);
    EXPECT_EQ(s[0], DEMO_FRAME);
    EXPECT_EQ(s[9], DEMO_PLAYER_VALUES);
    // The mark takes 9 bytes and the player values 67: the code, then 2, 2, 42, 12 and 8. The next
    // record therefore starts at 76. From there a mark and two rounds of 55 and 9 bytes bring the
    // stream to 213.
    size_t at = 9 + 1 + 2 + 2 + 42 + 12 + 8;
    // Frame 1: nothing moved yet, only its mark. Frame 2: the robot moved (55 bytes), then its mark.
    ASSERT_EQ(s.size(), at + 9 + 55 + 9 + 55 + 9);
    EXPECT_EQ(s[at], DEMO_FRAME);
    EXPECT_EQ(s[at + 9], DEMO_OBJ_MOVE);
    // The slot is stored in two bytes, low byte first, straight after the record's code.
    EXPECT_EQ(s[at + 10] | s[at + 11] << 8, Slot(robot));
    EXPECT_EQ(s[at + 64], DEMO_FRAME);
}

TEST_F(Demos, EventsCarryTheirPayloadsByteForByte) {
    Object *robot = Robot();
    demo_RecordAs("run");
    size_t header = Header().bytes.size();
    // The first frame mark and the snapshot's player values.
    size_t start = 9 + 67;
    // The recorder is given handles but writes slots. This form, with a gun point on the child and
    // a flag, becomes record 13; the next call, with -1 and a distance, becomes record 14, where a
    // float takes the place of those two.
    demo_PutAttach(PlayerObject->handle, 2, robot->handle, 1, false, 1);
    demo_PutAttach(PlayerObject->handle, 3, robot->handle, -1, true, 0.5f);
    // With -1 as its third argument this call leaves no bytes: the expected stream goes from
    // record 14 straight on to record 18.
    demo_PutGunFire(Slot(PlayerObject), weapon, -1, 0);
    // Zeros and 255 in the middle show that the bytes are copied by count and not as text. The two
    // length bytes in the record come from the size passed in, 8, stored as 8 and 0.
    std::vector<uint8_t> message = {94, 7, 0, 1, 2, 0, 255, 3};
    demo_PutSafePerform(message.data(), static_cast<int>(message.size()));
    message[0] = 95;
    demo_PutSafePowerup(message.data(), static_cast<int>(message.size()));
    // 254 characters with format codes at the end. The text must be stored whole and unformatted,
    // followed by one zero byte.
    std::string longText(250, 'w');
    longText += "%s%d";
    demo_PutHudText(longText.c_str(), 0, 1);
    demo_BeginRecord();

    std::vector<uint8_t> s = Stream(header);
    s.erase(s.begin(), s.begin() + static_cast<long>(start));
    // Numbers are low byte first, so 0.5f appears as 0, 0, 0, 0x3F. Each slot is written here as
    // one byte and a zero, which holds only while the ship and the robot sit in slots below 256.
    std::vector<uint8_t> expect = {
        13, static_cast<uint8_t>(Slot(PlayerObject)), 0, 2, static_cast<uint8_t>(Slot(robot)), 0, 1, 1};
    expect.insert(expect.end(), {14, static_cast<uint8_t>(Slot(PlayerObject)), 0, 3,
                                 static_cast<uint8_t>(Slot(robot)), 0, 0, 0, 0, 0x3F});
    expect.insert(expect.end(), {18, 8, 0, 94, 7, 0, 1, 2, 0, 255, 3});
    expect.insert(expect.end(), {19, 8, 0, 95, 7, 0, 1, 2, 0, 255, 3});
    expect.insert(expect.end(), {4, 0, 0, 0, 0, 1});
    expect.insert(expect.end(), longText.begin(), longText.end());
    expect.push_back(0);
    EXPECT_EQ(s, expect);
}

// 300 frames with moving objects, a shot, a robot made and one dying, an attachment, HUD texts, a script
// action, a powerup and a cinematic; playback gives the same places and message lines frame for frame.
TEST_F(Demos, PlaybackRepeatsTheRecordingFrameForFrame) {
    Object *robot = Robot();
    ASSERT_NE(robot, nullptr);
    int robotSlot = Slot(robot);
    demo_RecordAs("run");
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    // What the level looked like at the end of one recorded frame. The values are copies, since
    // the objects and message lines go on changing. The made field is the recorded slot of the new
    // robot, or -1 before there is one.
    struct Frame {
        Pose ship, robot;
        HudMessageLines hud;
        int made = -1;
    };
    std::vector<Frame> frames;
    int made = -1, shot = -1;
    Vector3 start = PlayerObject->pos;
    for (int k = 0; k < 300; k++) {
        // Moves and mark go out before the frame's work, so the state saved at the bottom of turn
        // k reaches the file ahead of the mark of turn k + 1. The comparison below depends on this
        // shift.
        demo_PutMovedObjects();
        demo_PutFrameMark();
        // The frame's own work.
        Vector3 to = start;
        to.x += std::sin(k * 0.05f);
        to.y += std::cos(k * 0.07f) * 0.5f;
        float a = static_cast<float>(k) * 0.01f;
        Matrix3 turn = {{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}};
        object_MoveTo(PlayerObject, &to, 0, &turn);
        // The robot changes from room 1 to room 2 at k = 100, so a change of room is replayed too.
        // It is left alone from k = 150, and the type test keeps the loop from moving whatever
        // else might hold the slot.
        if (k < 150 && Objects[robotSlot].type == OBJ_ROBOT) {
            Vector3 r = Centre(k < 100 ? 1 : 2);
            r.z += static_cast<float>(k % 10) * 0.1f;
            object_MoveTo(&Objects[robotSlot], &r, k < 100 ? 1 : 2, nullptr);
        }
        if (k == 10) {
            shot = weapon_ShootFromGunPoint(PlayerObject, weapon, -1, false, false);
            ASSERT_GE(shot, 0);
        }
        if (k == 20) {
            Vector3 at = Centre(2);
            made = object_New(OBJ_ROBOT, sentry, 2, &at, nullptr, OBJECT_HANDLE_NONE);
            ASSERT_GE(made, 0);
        }
        // The new robot starts moving one frame after it was made and rises 0.01 a frame, which
        // gives y a different value in each frame: 0.01 at k = 21, 1.0 at k = 120.
        if (made >= 0 && k > 20) {
            Vector3 at = Centre(2);
            at.y += static_cast<float>(k - 20) * 0.01f;
            object_MoveTo(&Objects[made], &at, 2, nullptr);
        }
        if (k == 30) demo_PutAttach(PlayerObject->handle, 0, Objects[made].handle, -1, true, 0.25f);
        if (k == 31) demo_PutDetach(Objects[made].handle);
        if (k == 40) hud_AddMessage("Shields at %d%%", 40);
        if (k == 41) hud_ShowTextItem(0x00FF00, -1, -1, 2.0f, 0, -1, "Reactor %s", "online");
        if (k == 42) hud_AddGameMessage("Level goal complete");
        if (k == 50) {
            uint8_t action[] = {94, 10, 0, 152, 1, 2, 3, 4, 5, 6};
            demo_PutSafePerform(action, sizeof action);
            uint8_t powerup[] = {95, 6, 0, 9, 8, 7};
            demo_PutSafePowerup(powerup, sizeof powerup);
            uint8_t cine[] = {1, 2, 3};
            demo_PutCinematic(cine, sizeof cine);
        }
        // The death starts ten frames after the last robot pose that is compared, so its effect on
        // the body cannot upset the exact comparison.
        if (k == 160) damage_StartObjectDeath(&Objects[robotSlot], PlayerObject, 100, 0, 0.5f);
        Frame f;
        f.ship = {PlayerObject->pos, PlayerObject->orient, PlayerObject->room};
        f.robot = {Objects[robotSlot].pos, Objects[robotSlot].orient, Objects[robotSlot].room};
        f.hud = HudMessages;
        f.made = made;
        frames.push_back(f);
        GameClock += FrameDuration;
    }
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    demo_BeginRecord();
    ASSERT_EQ(DemoState, DEMO_NONE);

    args_Gather("halvorn3 -fastdemo");
    hud_ResetMessages();
    // The stages counted at the end must come from playback alone, so those noted while recording
    // are dropped here.
    Stages.clear();
    ASSERT_TRUE(demo_BeginPlay(DemoPath().string().c_str()));
    // Message lines left over from starting the playback would put the line counts off, as these
    // are compared exactly with the recorded ones.
    hud_ResetMessages();
    ASSERT_EQ(DemoState, DEMO_PLAYBACK);
    int remade = -1;
    // The file has 301 marks, one from demo_RecordAs and 300 from the loop. Call 0 reaches the
    // first and call 1 the mark of k = 0, which was written before any work. Call j therefore
    // shows frames[j - 2]. The last, j = 300, shows frames[298], since no mark follows the work of
    // k = 299.
    for (int j = 0; j < 301; j++) {
        demo_PlayOneFrame();
        if (j < 2) continue;
        const Frame &f = frames[static_cast<size_t>(j - 2)];
        ASSERT_TRUE(SamePose(f.ship, *PlayerObject)) << "frame " << j;
        if (j - 2 < 150) {
            // Playback may put an object in another slot than the recording had, so recorded slots
            // go through DemoObjectMap. 0xFFFF there means that the slot has no object.
            ASSERT_TRUE(SamePose(f.robot, Objects[DemoObjectMap[robotSlot]])) << "frame " << j;
        }
        ASSERT_EQ(f.hud.count, HudMessages.count) << "frame " << j;
        for (int line = 0; line < f.hud.count; line++)
            ASSERT_STREQ(f.hud.text[line], HudMessages.text[line]) << "frame " << j;
        if (f.made >= 0 && j - 2 > 20) {
            remade = DemoObjectMap[f.made];
            ASSERT_NE(remade, 0xFFFF);
            EXPECT_EQ(Objects[remade].pos.y, Objects[f.made].pos.y);
        }
    }
    EXPECT_NE(remade, -1);
    EXPECT_EQ(Count("scriptsafe_ReceivePerform"), 1);
    EXPECT_EQ(Count("scriptsafe_ReceivePowerup"), 1);
    EXPECT_EQ(Count("gamecine_ReplayFromDemo"), 1);
    EXPECT_TRUE(Objects[robotSlot].flags & (OF_DYING | OF_DEAD));
    ASSERT_GE(shot, 0);
    ASSERT_NE(DemoObjectMap[shot], 0xFFFF);
    EXPECT_EQ(Objects[DemoObjectMap[shot]].type, OBJ_WEAPON);
    EXPECT_EQ(Objects[DemoObjectMap[shot]].id, weapon);
    // The next frame finds the end of the file.
    demo_PlayOneFrame();
    EXPECT_EQ(DemoState, DEMO_NONE);
    EXPECT_EQ(GameRequest, GAMEREQ_DEMO_END);
}

TEST_F(Demos, APlayedBackShotShowsItsMuzzleFlashAndTheMassDriversTracer) {
    // The tracer goes with this weapon name and the flash with the flag. Both are set before
    // recording, and since playback runs in the same process with the same weapon table, it sees
    // them too.
    std::snprintf(Weapons[weapon].name, sizeof Weapons[weapon].name, "Mass Driver");
    Weapons[weapon].flags |= WF_MUZZLE_FLASH;
    demo_RecordAs("run");
    ASSERT_EQ(DemoState, DEMO_RECORDING);
    demo_PutMovedObjects();
    demo_PutFrameMark();
    // The shot is fired between two marks, so its record belongs to the third of the three frames
    // in the file.
    ASSERT_GE(weapon_ShootFromGunPoint(PlayerObject, weapon, -1, false, false), 0);
    GameClock += FrameDuration;
    demo_PutMovedObjects();
    demo_PutFrameMark();
    demo_BeginRecord();
    ASSERT_EQ(DemoState, DEMO_NONE);

    args_Gather("halvorn3 -fastdemo");
    ASSERT_TRUE(demo_BeginPlay(DemoPath().string().c_str()));
    // Effects from the live shot or from starting the playback would be counted as well, so the
    // list is emptied first.
    viseffect_RemoveAll();
    // Effects are made only where the view was lately.
    Rooms[PlayerObject->room].last_render_time = 1e9f;
    // VisEffectHighest is itself a valid index, so the loop includes it. Free entries can keep an
    // old id, which is why in_use is tested too.
    auto count = [](int id) {
        int n = 0;
        for (int i = 0; i <= VisEffectHighest; i++)
            n += VisEffects[i].in_use && VisEffects[i].id == id;
        return n;
    };
    // The three marks need three calls; a fourth finds the end and stops the playback, and the
    // effects are counted after that.
    for (int j = 0; j < 4 && DemoState == DEMO_PLAYBACK; j++)
        demo_PlayOneFrame();
    EXPECT_EQ(count(VIS_FLASH), 1);
    EXPECT_EQ(count(VIS_MUZZLE_FLASH), 1);
    EXPECT_EQ(count(VIS_MASS_TRAIL), 1);
}

// The magic must match to its end: "H3DEMX" begins with a good one and is still refused. A refusal
// shows string 408 and leaves DemoState at none, while a file that cannot be found shows string
// 407.
TEST_F(Demos, OnlyTheTwoMagicsPlay) {
    static std::string shown;
    const struct {
        const char *magic;
        bool plays;
    } cases[] = {{"H3DEM", true}, {"H3DM1", true}, {"H3DM2", false}, {"", false}, {"H3DEMX", false}};
    for (const auto &c : cases) {
        shown.clear();
        // A case that plays never opens the notice, so its scripted answer would be left for the
        // next case. Clearing the script and the text keeps the cases apart.
        Stage.Script.clear();
        DialogStage::AnswerNotice(KEY_ENTER, &shown);
        DemoStream s = Header(c.magic);
        h3writers::demo_FrameMark(s, 10.0f, 0.0f);
        EXPECT_EQ(Play(s), c.plays) << c.magic;
        EXPECT_EQ(DemoState, c.plays ? DEMO_PLAYBACK : DEMO_NONE) << c.magic;
        EXPECT_EQ(shown, c.plays ? "" : loc_StringById(408)) << c.magic;
        if (DemoState != DEMO_NONE) demo_Stop(false);
    }
    shown.clear();
    Stage.Script.clear();
    DialogStage::AnswerNotice(KEY_ENTER, &shown);
    EXPECT_FALSE(demo_BeginPlay(DemoPath("missing.dem").string().c_str()));
    EXPECT_EQ(shown, loc_StringById(407));
}

// The second frame waits for its recorded time on the clock, sleeping, unless "-fastdemo" or the time
// test is on; a damaged time never holds a frame more than a second.
TEST_F(Demos, FramesKeepTheRecordedPace) {
    const struct {
        const char *options;
        bool timeTest;
        float second;
        uint32_t waitedMs;
    } cases[] = {{"halvorn3", false, 10.25f, 250},
                 {"halvorn3 -fastdemo", false, 10.25f, 0},
                 {"halvorn3", true, 10.25f, 0},
                 {"halvorn3", false, 1e30f, 1000},
                 {"halvorn3", false, -5.0f, 0}};
    for (const auto &c : cases) {
        // Options and the time test flag outlast a case, so both are set afresh; otherwise
        // "-fastdemo" would also hold for the later cases that expect a wait.
        args_Reset();
        args_Gather(c.options);
        TimeTestActive = c.timeTest;
        // The header's time is 10: the first mark's time is what the second frame waits for.
        DemoStream s = Header();
        h3writers::demo_FrameMark(s, c.second, -1.0f);
        h3writers::demo_FrameMark(s, c.second + 0.1f, 0.03f);
        h3writers::demo_FrameMark(s, c.second + 0.2f, 0.03f);
        ASSERT_TRUE(Play(s)) << c.options;
        // Values far from the recorded ones show that the first frame takes its clock from the
        // header, 10, and its duration as 0.
        GameClock = 99;
        FrameDuration = 0.5f;
        demo_PlayOneFrame();
        EXPECT_FLOAT_EQ(GameClock, 10.0f);
        EXPECT_FLOAT_EQ(FrameDuration, 0.0f);
        // Ticks grows only by the milliseconds slept, so the difference is the exact wait asked
        // for. For 10.25 against the header's 10 that is 250; 1e30 stops at 1000, and -5 lies in
        // the past and waits 0.
        uint32_t before = Ticks;
        demo_PlayOneFrame();
        EXPECT_NEAR(static_cast<double>(Ticks - before), c.waitedMs, 2.0) << c.options << " " << c.second;
        EXPECT_NEAR(DemoFrameTimeCorrection * 1000.0, c.waitedMs, 2.0) << c.options;
        // A negative frame time counts as none.
        EXPECT_FLOAT_EQ(FrameDuration, 0.0f);
        // A mark's values take effect in the frame after it, so the 0.03 of the second mark is
        // first seen in the third call.
        demo_PlayOneFrame();
        EXPECT_FLOAT_EQ(FrameDuration, 0.03f);
        demo_Stop(false);
    }
}

TEST_F(Demos, TheEndOfTheFileEndsPlaybackAndAReplayLoops) {
    args_Gather("halvorn3 -fastdemo -makemovie");
    DemoStream s = Header();
    h3writers::demo_FrameMark(s, 10.0f, 0.0f);
    h3writers::demo_FrameMark(s, 10.1f, 0.1f);
    ASSERT_TRUE(Play(s, "end.dem"));
    std::string path = DemoFileName;
    Stages.clear();
    // The two marks take one call each and leave the playback running; only the third call, with
    // nothing left to read, ends it.
    demo_PlayOneFrame();
    demo_PlayOneFrame();
    EXPECT_EQ(DemoState, DEMO_PLAYBACK);
    EXPECT_EQ(GameRequest, GAMEREQ_NONE);
    demo_PlayOneFrame();
    EXPECT_EQ(DemoState, DEMO_NONE);
    EXPECT_EQ(GameRequest, GAMEREQ_DEMO_END);
    // Every frame after the first saved a picture.
    EXPECT_EQ(Count("game_SaveScreenshot"), 2);

    // The end dialog's replay starts the same demo again, and so does every end after it.
    GameRequest = GAMEREQ_NONE;
    Stage.Script.clear();
    DialogStage::Idle();
    DialogStage::ClickGadget(200);
    demo_EndDialog();
    EXPECT_TRUE(DemoReplay);
    EXPECT_EQ(GameRequest, GAMEREQ_LEAVE);
    EXPECT_EQ(std::string(DemoFileName), path);
    for (int round = 0; round < 2; round++) {
        GameRequest = GAMEREQ_NONE;
        // The argument is the global name buffer itself, so demo_BeginPlay has to work when its
        // input and DemoFileName are the same memory. The name must also survive the end of each
        // round, or the next one would have nothing to open.
        ASSERT_TRUE(demo_BeginPlay(DemoFileName));
        for (int i = 0; i < 3; i++)
            demo_PlayOneFrame();
        EXPECT_EQ(GameRequest, GAMEREQ_LEAVE);
        EXPECT_EQ(std::string(DemoFileName), path);
    }
    // Done leaves for the main menu.
    DemoReplay = false;
    GameRequest = GAMEREQ_NONE;
    // Any mode but the main menu will do here, so that the check below sees a real change.
    app_SetMode(APPMODE_NEW_GAME);
    Stage.Script.clear();
    DialogStage::Idle();
    DialogStage::Key(KEY_ESC);
    DialogStage::Idle();
    DialogStage::ClickGadget(UIID_OK);
    demo_EndDialog();
    EXPECT_EQ(app_Mode(), APPMODE_MAIN_MENU);
    EXPECT_FALSE(DemoReplay);
}

// Events that name objects the playback does not have are read whole, so the stream stays in step.
TEST_F(Demos, EventsAboutMissingObjectsKeepTheStreamInStep) {
    args_Gather("halvorn3 -fastdemo");
    Object *robot = Robot();
    int robotSlot = Slot(robot);
    robot->flags |= OF_POLYGON_MODEL;
    Matrix3 id = PlayerObject->orient;
    Vector3 at = Centre(1);
    DemoStream s = Header();
    h3writers::demo_FrameMark(s, 10.0f, 0.0f);
    // A creation in a room that does not exist fails but still takes its recorded slot.
    h3writers::demo_NewObject(s, OBJ_ROBOT, 3, 999, at, -1, &id, 40);
    // Slot 40 has no object after the failed creation, so this move must be read and dropped. The
    // text after it contains "%n" and has to be shown as it is, never used as a format.
    h3writers::demo_ObjMove(s, 40, 1, at, id);
    h3writers::demo_HudText(s, 0, false, "100% sure: %s%d%n");
    h3writers::demo_ObjAnimation(s, 10.0f, robotSlot, 10.0f, 512, 200, 250, 1.5f, 0, 0x4, -1);
    h3writers::demo_FrameMark(s, 10.1f, 0.1f);
    // A death with killer 0xFFFF starts with no killer; a removed slot maps to nothing until a creation
    // names it again.
    h3writers::demo_ObjDeath(s, robotSlot, 0xFFFF, 100, 0, 0.5f, 77);
    h3writers::demo_ObjRemoved(s, robotSlot);
    Vector3 away = at;
    away.x += 1;
    // The slot was removed just before, so this move must not reach the robot that used to hold
    // it. The x of away, one unit beside the room's centre, is what the check looks for.
    h3writers::demo_ObjMove(s, robotSlot, 1, away, id);
    h3writers::demo_FrameMark(s, 10.2f, 0.1f);
    h3writers::demo_NewObject(s, OBJ_ROBOT, 3, 1, at, -1, nullptr, robotSlot);
    // Slot 70 names no object either. Its three values must still be read, or the text "after"
    // would be taken from the wrong place.
    h3writers::demo_Turrets(s, 10.2f, 70, 9.5f, {1, 2, 3});
    h3writers::demo_HudText(s, 0, true, "after");
    h3writers::demo_FrameMark(s, 10.3f, 0.1f);
    ASSERT_TRUE(Play(s));
    demo_PlayOneFrame();
    // Kept to show that the failed creation leaves no extra object at the top of the table.
    int before = ObjectHighest;
    demo_PlayOneFrame();
    EXPECT_EQ(DemoObjectMap[40], 0xFFFF);
    EXPECT_LE(ObjectHighest, before);
    EXPECT_STREQ(HudMessages.text[HudMessages.count - 1], "100% sure: %s%d%n");
    EXPECT_EQ(robot->rend.pm.net_anim[6], 200);
    EXPECT_EQ(robot->rend.pm.net_anim[8], 250);

    demo_PlayOneFrame();
    EXPECT_EQ(DemoObjectMap[robotSlot], 0xFFFF);
    EXPECT_EQ(ServerObjectMap[robotSlot], 0xFFFF);
    EXPECT_TRUE(robot->flags & OF_DYING);
    EXPECT_TRUE(robot->flags & OF_DEAD);
    EXPECT_NE(robot->pos.x, away.x);

    demo_PlayOneFrame();
    int remade = DemoObjectMap[robotSlot];
    ASSERT_NE(remade, 0xFFFF);
    EXPECT_EQ(Objects[remade].type, OBJ_ROBOT);
    EXPECT_TRUE(Objects[remade].flags & OF_SERVER_OBJECT);
    EXPECT_STREQ(HudMessages.text[HudMessages.count - 1], "after");
    EXPECT_EQ(DemoState, DEMO_PLAYBACK);
}

// Cut at every event, cut at random, an unknown code and seeded damage over header and stream: every
// playback ends with request 13 or is refused, and nothing is read or written out of bounds.
TEST_F(Demos, DamagedDemosEndPlayback) {
    args_Gather("halvorn3 -fastdemo");
    Object *robot = Robot();
    Matrix3 id = PlayerObject->orient;
    Vector3 at = Centre(1);
    DemoStream s = Header();
    h3writers::demo_FrameMark(s, 10.0f, 0.0f);
    h3writers::DemoPlayerValues values;
    h3writers::demo_PlayerValues(s, values);
    // Ordinary records are mixed with extreme ones: a payload of 1600 bytes, 300 turret values,
    // nine orbit points, an empty text, and slots such as 1499, 1600, 2000 and 65535. Whatever
    // cannot be used still has to be read in full.
    for (int f = 0; f < 4; f++) {
        h3writers::demo_ObjMove(s, Slot(PlayerObject), 0, PlayerObject->pos, id, 0);
        h3writers::demo_ObjMove(s, Slot(robot), 1, at, id);
        h3writers::demo_FrameMark(s, 10.1f + f * 0.1f, 0.1f);
        h3writers::demo_HudText(s, 0xFF0000, false, "red");
        h3writers::demo_TimedHudText(s, 0xFFFFFF, -1, -1, 2, 0, -1, "timed");
        h3writers::demo_TimedHudText(s, 0xFFFFFF, -1, -1, 2, 0, -1, "long", 1600);
        h3writers::demo_TimedHudText(s, 0xFFFFFF, -1, -1, 2, 0, -1, "", 0);
        h3writers::demo_Payload(s, DEMO_SAFE_PERFORM, std::vector<uint8_t>(1600, 7));
        h3writers::demo_Payload(s, DEMO_CINEMATIC, {1, 2, 3});
        h3writers::demo_Sound3d(s, Slot(robot), 3, 0.5f);
        h3writers::demo_Sound2d(s, 4, 0.5f);
        h3writers::demo_Turrets(s, 10, Slot(robot), 10, std::vector<float>(300, 1.0f));
        h3writers::demo_OrbitPattern(s, 0, 1.0f, std::vector<Vector3>(9, Vector3{1, 2, 3}));
        h3writers::demo_OrbitPattern(s, 40, 1.0f, {Vector3{1, 2, 3}});
        h3writers::demo_Observer(s, 0, 12, 0, 0);
        h3writers::demo_ObjTimer(s, Slot(robot), true, 5);
        h3writers::demo_FireFlags(s, 1499, 3);
        h3writers::demo_AttachRadius(s, 1600, 0, 65535, 1);
        h3writers::demo_Detach(s, 2000);
        h3writers::demo_WeaponHit(s, DEMO_HIT_OBJECT, Slot(robot), 1400, at, at, false);
        h3writers::demo_PlayerKilled(s, 1700, true);
        h3writers::demo_GunFire(s, 10, Slot(PlayerObject), 12345, at, at, 1499, 0);
    }
    size_t header = s.ends.front();
    // Plays to the end in at most a few more frames than the stream has, else it is stuck.
    auto playsOut = [&](const std::vector<uint8_t> &bytes, const char *what, size_t cut) {
        WriteBytes(DemoPath("cut.dem"), bytes);
        GameRequest = GAMEREQ_NONE;
        // A refused header gives back what it took, as does a playback that ended.
        if (!demo_BeginPlay(DemoPath("cut.dem").string().c_str())) return;
        // The whole stream has five marks and so ends by the sixth call. The limit of 40 turns a
        // playback that never ends into a failed check.
        for (int i = 0; i < 40 && DemoState == DEMO_PLAYBACK; i++)
            demo_PlayOneFrame();
        EXPECT_EQ(DemoState, DEMO_NONE) << what << " " << cut;
        EXPECT_EQ(GameRequest, GAMEREQ_DEMO_END) << what << " " << cut;
    };
    // A look for leaks scans the whole heap, so it is taken once a group of cases, not once a case.
    playsOut(s.bytes, "whole", 0);
    for (size_t end : s.ends) {
        if (end == header) continue;
        // One byte short cuts into the record, the exact end stops between two records, and one
        // byte more leaves just the code of the next. The header stays whole in all of these, so
        // it is the stream reader that is tested.
        for (size_t cut : {end - 1, end, end + 1})
            if (cut <= s.bytes.size())
                playsOut(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + static_cast<long>(cut)),
                         "cut", cut);
    }
    EXPECT_TRUE(heap_NothingLeaked()) << "the demos cut at each record";
    rnd_Seed(1234);
    for (int i = 0; i < 30; i++) {
        size_t cut = header + static_cast<size_t>(rnd_Next()) % (s.bytes.size() - header);
        playsOut(std::vector<uint8_t>(s.bytes.begin(), s.bytes.begin() + static_cast<long>(cut)), "random",
                 cut);
    }
    EXPECT_TRUE(heap_NothingLeaked()) << "the demos cut anywhere";
    for (int code : {0, 27, 255}) {
        // ends[0] belongs to the header, so ends[3] is the third end after it. The strange code
        // goes exactly between two records, where the reader expects a code, with good data
        // following.
        std::vector<uint8_t> bytes(s.bytes.begin(), s.bytes.begin() + static_cast<long>(s.ends[3]));
        bytes.push_back(static_cast<uint8_t>(code));
        bytes.insert(bytes.end(), s.bytes.begin() + static_cast<long>(s.ends[3]), s.bytes.end());
        playsOut(bytes, "code", static_cast<size_t>(code));
    }
    // Seeded damage: a few bytes anywhere take huge, negative or random values.
    for (int round = 0; round < 120; round++) {
        std::vector<uint8_t> bytes = s.bytes;
        // Seeding by round makes each round repeatable alone: the number in a failure message is
        // enough to build the same bytes again.
        rnd_Seed(round + 1);
        int hits = 1 + rnd_Next() % 4;
        for (int h = 0; h < hits; h++) {
            size_t at = static_cast<size_t>(rnd_Next() * 32768 + rnd_Next()) % bytes.size();
            static const uint8_t values[] = {0xFF, 0x7F, 0x80, 0x00, 0x01};
            // About half the hits take one of the five edge values, which make lengths and slots
            // huge, negative or zero; the rest take a random byte.
            bytes[at] = rnd_Next() % 2 ? values[rnd_Next() % 5] : static_cast<uint8_t>(rnd_Next());
        }
        WriteBytes(DemoPath("bad.dem"), bytes);
        GameRequest = GAMEREQ_NONE;
        // Damage in the header may get the file refused, which is a good outcome. Once a file has
        // started, it must end within 60 calls.
        if (!demo_BeginPlay(DemoPath("bad.dem").string().c_str())) continue;
        for (int i = 0; i < 60 && DemoState == DEMO_PLAYBACK; i++)
            demo_PlayOneFrame();
        EXPECT_EQ(DemoState, DEMO_NONE) << "round " << round;
    }
    EXPECT_TRUE(heap_NothingLeaked()) << "the damaged demos";
}

} // namespace
