/*
 * Tests how pilot profiles are saved and loaded, using files in the scratch directory. Some files
 * come from the engine's own writer and are read back or compared byte for byte with those of a
 * separate test writer. Others are made by the test writer in old, new, cut or inconsistent forms,
 * or damaged at random, to see what the reader accepts. Weapon orders, game options and the key
 * ramp live in the game as well as in the pilot: a write collects them from the game and a read
 * puts them back. Tests therefore reset the game wherever leftover values could hide a fault.
 */
#include <cmath>
#include <functional>
#include <random>

#include "objects/player.h"
#include "pilotfixture.h"

using h3writers::PilotFileDesc;

namespace {

// Adds nothing to the base fixture but gives these tests a suite name of their own.
class PilotFile : public PilotFixture {};

// Every field away from its default, so a field the writer or reader loses shows.
void FillEveryField(PilotProfile &p) {
    p.ChangeFileName("full.plt");
    p.RenamePilot("Gunnar");
    p.ChooseShip("Darerev");
    int16_t picture = 300;
    // The five file names all differ, so two that change places on the way through the file are
    // noticed as well as one that is lost.
    p.ChangeMedia("logo.ogf", "t1.h3o", "t2.h3o", &picture, "t3.h3o", "t4.h3o");
    p.ChangeDifficulty(3);
    p.ChangeProfanityFilter(false);
    p.ChangeAudioTaunts(true);
    // Bit 0x40 is clear in 0x0F0F. The reader moves that bit from the second mask to the first, so
    // a mask that had it set would not come back unchanged.
    int mode = 0, mask1 = 0x1234, mask2 = 0x0F0F, width = 800, height = 600;
    p.ChangeHudSettings(&mode, &mask1, &mask2, &width, &height);
    p.leftRearView = true;
    p.rightRearView = false;
    // The records differ from each other, with levels 2, 3 and 4 and just the middle one finished,
    // so records in the wrong order or read at a wrong offset show up.
    for (int i = 0; i < 3; i++) {
        PilotMissionRecord m;
        m.highest_level = uint8_t(i + 2);
        m.finished = i == 1;
        std::snprintf(m.name, sizeof m.name, "Mission %d", i);
        m.play_count = 10 + i;
        m.second_counter = 20 + i;
        m.ship_mask = 0x100u + unsigned(i);
        p.AppendMission(m);
    }
    for (int i = 0; i < PILOT_MACRO_COUNT; i++)
        std::snprintf(p.macros[i], PILOT_MACRO_LENGTH, "macro %d", i);
    p.ChangeGuideBotName("Spot");
    for (int i = 0; i < PILOT_CONTROL_BINDINGS; i++) {
        PilotControlRecord &b = p.bindings[i];
        // The ids come from the game's own control table, entry by entry, so the pilot holds real
        // control functions in table order.
        b.id = ControlFunctionDefs[i].id;
        b.source_kinds[0] = 1 + i % 3;
        b.source_kinds[1] = 2;
        b.binding = 0x01020000u + unsigned(i);
        b.flags[0] = uint8_t(i & 1);
        b.flags[1] = 1;
    }
    p.mouseSensitivity[0] = 0.5f;
    p.mouseSensitivity[1] = 1.5f;
    for (int i = 0; i < 6; i++)
        p.joystickSensitivity[i] = 0.25f * float(i + 1);
    p.controlFlags = 2;
    p.mouseLook = true;
    // Weapon orders, game options and the key ramp are taken from the game when the pilot is written.
    weapon_SetPrimaryOrderEntry(0, 3);
    weapon_SetPrimaryOrderEntry(3, 0);
    weapon_SetSecondaryOrderEntry(0, 0x8000 | 11);
    // The opposite of what ResetGame sets, as is the ramp below (0.6 against 0.35), so a value
    // restored from the file can be told from a reset one.
    GameOptions[0] = false;
    GameOptions[1] = true;
    KeyRampTime = 0.6f;
}

// Compares two pilots through their accessors and public fields. Nearly all checks are EXPECTs, so
// one run reports each field that differs. The file name is not compared.
void ExpectSame(const PilotProfile &a, const PilotProfile &b) {
    EXPECT_EQ(PilotFixture::Name(a), PilotFixture::Name(b));
    char sa[40], sb[40];
    a.ShipName(sa, sizeof sa);
    b.ShipName(sb, sizeof sb);
    EXPECT_STREQ(sa, sb);
    char ma[6][40], mb[6][40];
    int16_t pa, pb;
    // No buffer sizes are passed, so each buffer must be large enough for a stored name. The
    // picture id sits fourth, between the third and fourth names.
    a.MediaFiles(ma[0], ma[1], ma[2], &pa, ma[3], ma[4]);
    b.MediaFiles(mb[0], mb[1], mb[2], &pb, mb[3], mb[4]);
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(ma[i], mb[i]) << "media " << i;
    EXPECT_EQ(pa, pb);
    EXPECT_EQ(a.DifficultyLevel(), b.DifficultyLevel());
    EXPECT_EQ(a.ProfanityFilter(), b.ProfanityFilter());
    EXPECT_EQ(a.AudioTaunts(), b.AudioTaunts());
    int ha[5], hb[5];
    a.HudSettings(&ha[0], &ha[1], &ha[2], &ha[3], &ha[4]);
    b.HudSettings(&hb[0], &hb[1], &hb[2], &hb[3], &hb[4]);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(ha[i], hb[i]) << "hud " << i;
    EXPECT_EQ(a.leftRearView, b.leftRearView);
    EXPECT_EQ(a.rightRearView, b.rightRearView);
    // An ASSERT, because the loop below uses one count to index the missions of both pilots.
    ASSERT_EQ(a.MissionCount(), b.MissionCount());
    for (int i = 0; i < a.MissionCount(); i++) {
        PilotMissionRecord x, y;
        a.MissionAt(i, &x);
        b.MissionAt(i, &y);
        EXPECT_EQ(x.highest_level, y.highest_level);
        EXPECT_EQ(x.finished, y.finished);
        EXPECT_STREQ(x.name, y.name);
        EXPECT_EQ(x.play_count, y.play_count);
        EXPECT_EQ(x.second_counter, y.second_counter);
        EXPECT_EQ(x.ship_mask, y.ship_mask);
    }
    for (int i = 0; i < PILOT_MACRO_COUNT; i++)
        EXPECT_STREQ(a.macros[i], b.macros[i]);
    for (int i = 0; i < 2 * PILOT_WEAPON_ORDERS; i++)
        EXPECT_EQ(a.weaponOrders[i], b.weaponOrders[i]) << "order " << i;
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(a.gameOptions[i], b.gameOptions[i]) << "option " << i;
    a.GuideBotName(sa, sizeof sa);
    b.GuideBotName(sb, sizeof sb);
    EXPECT_STREQ(sa, sb);
    for (int i = 0; i < PILOT_CONTROL_BINDINGS; i++) {
        const PilotControlRecord &x = a.bindings[i], &y = b.bindings[i];
        EXPECT_TRUE(x.id == y.id && x.source_kinds[0] == y.source_kinds[0] &&
                    x.source_kinds[1] == y.source_kinds[1] && x.binding == y.binding &&
                    x.flags[0] == y.flags[0] && x.flags[1] == y.flags[1])
            << "control " << i;
    }
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(a.mouseSensitivity[i], b.mouseSensitivity[i]);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(a.joystickSensitivity[i], b.joystickSensitivity[i]);
    // Exact comparison of floats is right here: a value that is stored and loaded again without
    // arithmetic keeps its bits.
    EXPECT_EQ(a.keyRamp, b.keyRamp);
    EXPECT_EQ(a.controlFlags, b.controlFlags);
    EXPECT_EQ(a.mouseLook, b.mouseLook);
}

} // namespace

TEST_F(PilotFile, EveryFieldSurvivesAWriteAndARead) {
    PilotProfile written;
    FillEveryField(written);
    // The write also changes the pilot: it copies the game's orders, options and key ramp into it,
    // clears the changed flag and sets the file version. This is why the pilot can be compared
    // with the one read back.
    ASSERT_EQ(pilot_WriteProfile(&written, false), PILOT_OK);
    EXPECT_FALSE(written.Changed());
    EXPECT_EQ(written.FileVersion(), 43);
    EXPECT_EQ(written.weaponOrders[0], 3) << "the orders are taken from the game";
    EXPECT_EQ(written.keyRamp, 0.6f);

    // The game's state is not what the file holds, so the read must put it back.
    ResetGame();
    PilotProfile read;
    ASSERT_EQ(Read(read, "full.plt"), PILOT_OK);
    EXPECT_EQ(read.FileVersion(), 43);
    ExpectSame(written, read);
    // Read was called with applyControls false, yet the orders, options and key ramp still reach
    // the game. They do not depend on that argument.
    EXPECT_EQ(weapon_PrimaryOrderEntry(0), 3);
    // 0x8000 | 11 is 0x800B, or 32779. The top bit would turn it negative in a signed 16-bit
    // value, so this also checks that the entry stays unsigned.
    EXPECT_EQ(weapon_SecondaryOrderEntry(0), 0x8000 | 11);
    EXPECT_FALSE(GameOptions[0]);
    EXPECT_TRUE(GameOptions[1]);
    EXPECT_EQ(KeyRampTime, 0.6f);
}

TEST_F(PilotFile, TheEngineWritesWhatTheWriterBuilds) {
    // Two sides built apart from one description of the format: the same bytes, field for field.
    PilotProfile p;
    p.ChangeFileName("same.plt");
    p.RenamePilot("Ada");
    PilotMissionRecord m;
    // Members not set here must start at zero, because the description below gives 0 for finished
    // and for both counters.
    m.highest_level = 4;
    std::snprintf(m.name, sizeof m.name, "Pyro");
    m.ship_mask = 7;
    p.AppendMission(m);
    for (int i = 0; i < PILOT_MACRO_COUNT; i++)
        p.macros[i][0] = 0;
    for (int i = 0; i < PILOT_CONTROL_BINDINGS; i++)
        p.bindings[i] =
            PilotControlRecord{ControlFunctionDefs[i].id, {1, 2}, 0x00000100u + unsigned(i), {0, 1}};
    ScreenWidth = 640;
    ScreenHeight = 480;
    int width = 640, height = 480;
    p.ChangeHudSettings(nullptr, nullptr, nullptr, &width, &height);
    ASSERT_EQ(pilot_WriteProfile(&p, false), PILOT_OK);

    PilotFileDesc d;
    d.name = "Ada";
    // 0x3FBE is 0x3FFE without bit 0x40, and that bit stands in mask 1 instead. It is the same
    // pair the reader makes from a file whose second mask is 0x3FFE.
    d.mask2 = 0x3FBE;
    d.mask1 = 0x40;
    d.missions = {{4, 0, "Pyro", 0, 0, 7}};
    // Copied from the pilot, so the comparison does not depend on what the defaults of these two
    // settings are.
    d.filter = p.ProfanityFilter();
    d.audioTaunts = p.AudioTaunts();
    for (int i = 0; i < PILOT_CONTROL_BINDINGS; i++)
        d.controls.push_back({ControlFunctionDefs[i].id, {1, 2}, 0x00000100u + unsigned(i), {0, 1}});
    // Comparing the vectors covers the length too, so a missing or extra byte at the end fails as
    // well.
    EXPECT_EQ(Bytes("same.plt"), h3writers::pilot_Build(d));
}

TEST_F(PilotFile, WritingFollowsTheChangedFlagAndTheExistsCheck) {
    PilotProfile p;
    EXPECT_EQ(pilot_WriteProfile(&p, false), PILOT_NO_FILE_NAME);
    p.ChangeFileName("w.plt");
    ASSERT_EQ(pilot_WriteProfile(&p, false), PILOT_OK);
    {
        // The added bytes show whether the file is written again, since a new write would drop
        // them. The inner block closes the stream so that they are on disk before the file is
        // read.
        std::ofstream mark(Path("w.plt"), std::ios::binary | std::ios::app);
        mark << "MARK";
    }
    const std::vector<uint8_t> marked = Bytes("w.plt");
    // The earlier write cleared the changed flag, so this returns PILOT_OK without touching the
    // file.
    EXPECT_EQ(p.WriteFile(false), PILOT_OK);
    EXPECT_EQ(Bytes("w.plt"), marked) << "an unchanged pilot leaves its file";
    // With the flag set, a write is due, and the argument true now asks for the exists check: the
    // file is there, so the call is refused and the marked bytes stay.
    p.SetChanged();
    EXPECT_EQ(p.WriteFile(true), PILOT_EXISTS);
    EXPECT_EQ(Bytes("w.plt"), marked);
    EXPECT_EQ(pilot_WriteProfile(&p, false), PILOT_OK);
    EXPECT_NE(Bytes("w.plt"), marked) << "pilot_WriteProfile always writes";

    // A pilot without a name is written as "No Name"; a long name as its first 19 characters.
    PilotProfile nameless;
    ASSERT_EQ(Read(nameless, "w.plt"), PILOT_OK);
    EXPECT_EQ(Name(nameless), "No Name");
    // 25 letters, A to Y, of which A to S remain: the name buffer has 20 bytes and one is needed
    // for the terminator.
    p.RenamePilot("ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(Name(p), "ABCDEFGHIJKLMNOPQRS");
    ASSERT_EQ(pilot_WriteProfile(&p, false), PILOT_OK);
    std::vector<uint8_t> bytes = Bytes("w.plt");
    // The name follows the 4-byte version word, so it takes bytes 4 to 23: 19 letters and a zero.
    EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 24), std::string("ABCDEFGHIJKLMNOPQRS") + '\0');
}

TEST_F(PilotFile, WriterMadeFilesReadAsTheirVersionSays) {
    // One row: a change to the default description, the result the read must return, and a check
    // on the pilot afterwards. The check also runs when the read fails, where it can look at the
    // last message. A message such as "s829:case.plt" is text 829 with the file name filled in.
    struct Case {
        const char *what;
        std::function<void(PilotFileDesc &)> make;
        int result;
        std::function<void(const PilotProfile &)> check;
    };
    const std::vector<Case> cases = {
        {"a 25-character name is cut to 19", [](PilotFileDesc &d) { d.name = "ABCDEFGHIJKLMNOPQRSTUVWXY"; },
         PILOT_OK, [](const PilotProfile &p) { EXPECT_EQ(Name(p), "ABCDEFGHIJKLMNOPQRS"); }},
        {"version 35 has the filter and orders, and lacks the rest",
         [](PilotFileDesc &d) {
             // The description is also given values that version 35 does not store, such as the
             // key ramp 0.9 and the name "Rex". They differ from what is in place before the read,
             // so the checks would notice if one were taken over.
             d.version = 35;
             d.filter = 0;
             d.audioTaunts = 1;
             d.primary = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
             d.options = {1, 1, 0};
             d.rearLeft = 1;
             d.keyRamp = 0.9f;
             d.guideBot = "Rex";
             d.missions = {{2, 1, "M35", 5, 6, 0xFF}};
         },
         PILOT_OK,
         [](const PilotProfile &p) {
             EXPECT_FALSE(p.ProfanityFilter());
             EXPECT_EQ(p.AudioTaunts(), true) << "kept from before the read (taunts on)";
             EXPECT_EQ(p.weaponOrders[0], 9);
             EXPECT_EQ(p.weaponOrders[9], 0);
             // These are the values of ResetGame, true, false and true, not the 1, 1, 0 of the
             // description. The key ramp of 0.35 below comes from there too.
             EXPECT_TRUE(p.gameOptions[0] && !p.gameOptions[1] && p.gameOptions[2]) << "options kept";
             EXPECT_FALSE(p.leftRearView);
             EXPECT_FLOAT_EQ(p.keyRamp, 0.35f);
             char bot[40];
             p.GuideBotName(bot, sizeof bot);
             // The name the loop gives the pilot before each read.
             EXPECT_STREQ(bot, "Old");
             PilotMissionRecord m;
             p.MissionAt(0, &m);
             EXPECT_EQ(m.play_count, 5);
             EXPECT_EQ(m.second_counter, 6);
             // The description says 0xFF, but this version has no ship mask per mission, so the
             // reader fills in the default. The two counters are stored and do come through.
             EXPECT_EQ(m.ship_mask, DefaultShipMask);
             EXPECT_TRUE(m.finished);
         }},
        {"bit 0x40 of HUD mask 2 moves into mask 1", [](PilotFileDesc &d) { d.mask2 = 0x3FFE; }, PILOT_OK,
         [](const PilotProfile &p) {
             // 0x3FFE has bit 0x40 set. After the read the second mask is 0x3FBE and the first has
             // gained 0x40.
             int m1, m2;
             p.HudSettings(nullptr, &m1, &m2, nullptr, nullptr);
             EXPECT_EQ(m1, 0x40);
             EXPECT_EQ(m2, 0x3FFE & ~0x40);
         }},
        {"5 message texts leave 6 to 8 empty",
         [](PilotFileDesc &d) {
             d.texts = {"a", "b", "c", "d", "e"};
         },
         PILOT_OK,
         [](const PilotProfile &p) {
             // The fifth text lands in macros[4]. The other three slots are blanked and do not
             // keep earlier texts.
             EXPECT_STREQ(p.macros[4], "e");
             for (int i = 5; i < 8; i++)
                 EXPECT_STREQ(p.macros[i], "") << i;
         }},
        {"one game-option byte sets option 2, clears 1 and sets 3", [](PilotFileDesc &d) { d.options = {1}; },
         PILOT_OK,
         [](const PilotProfile &p) {
             // The row's title counts options from 1, the array from 0: the single byte 1 goes to
             // gameOptions[1], while gameOptions[0] becomes false and gameOptions[2] true.
             EXPECT_FALSE(p.gameOptions[0]);
             EXPECT_TRUE(p.gameOptions[1]);
             EXPECT_TRUE(p.gameOptions[2]);
         }},
        {"version 18 is read by the legacy reader",
         [](PilotFileDesc &d) {
             // Missions, weapon orders and mouse values are described in the form used for this
             // version. The checks pick values from different parts of the file, up to the last of
             // the eight texts, so a section read with the wrong length would shift those after
             // it.
             d.version = 18;
             d.name = "Legacy";
             d.difficulty = 4;
             d.picture = 77;
             d.oldMissions = {3, 0, 12};
             d.texts = {"one", "two", "three", "four", "five", "six", "seven", "eight"};
             d.primary = {4, 3};
             d.mouse = {2.0f, 3.0f};
         },
         PILOT_OK,
         [](const PilotProfile &p) {
             EXPECT_EQ(Name(p), "Legacy");
             EXPECT_EQ(p.DifficultyLevel(), 4);
             int16_t picture;
             p.MediaFiles(nullptr, nullptr, nullptr, &picture);
             EXPECT_EQ(picture, 77);
             EXPECT_STREQ(p.macros[7], "eight");
             EXPECT_EQ(p.weaponOrders[0], 4);
             EXPECT_EQ(p.mouseSensitivity[1], 3.0f);
             // The legacy reader keeps the name the file was opened under.
             EXPECT_EQ(FileOf(p), "case.plt");
         }},
        {"version 44 is too new", [](PilotFileDesc &d) { d.version = 44; }, PILOT_TOO_NEW,
         [](const PilotProfile &) { EXPECT_STREQ(pilot_LastMessage(), "s829:case.plt"); }},
        {"version 25 is refused", [](PilotFileDesc &d) { d.version = 25; }, PILOT_OTHER_ERROR,
         [](const PilotProfile &) { EXPECT_STREQ(pilot_LastMessage(), "s764:case.plt"); }},
        {"version 10 is refused", [](PilotFileDesc &d) { d.version = 10; }, PILOT_OTHER_ERROR,
         [](const PilotProfile &) { EXPECT_STREQ(pilot_LastMessage(), "s763:case.plt"); }},
        {"a cut version word", [](PilotFileDesc &d) { d.cut = 2; }, PILOT_FILE_ERROR,
         [](const PilotProfile &) { EXPECT_STREQ(pilot_LastMessage(), "s762:case.plt"); }},
        {"a file cut in its controls",
         [](PilotFileDesc &d) {
             // A full set of controls makes the file long enough for the cut to fall inside that
             // section.
             for (int i = 0; i < PILOT_CONTROL_BINDINGS; i++)
                 d.controls.push_back({ControlFunctionDefs[i].id, {1, 1}, 0, {0, 0}});
             d.cut = 300;
         },
         PILOT_FILE_ERROR, [](const PilotProfile &) {}},
        {"more missions than the file can hold", [](PilotFileDesc &d) { d.missionCount = 0x7FFFFFFF; },
         PILOT_FILE_ERROR, [](const PilotProfile &) {}},
        {"negative weapon-order counts read as none",
         [](PilotFileDesc &d) {
             // With the list empty and the count at -5, a reader that trusted the count would loop
             // or index wrongly. It has to take the count as zero, which leaves the first order at
             // 0.
             d.primary.clear();
             d.primaryCount = -5;
         },
         PILOT_OK, [](const PilotProfile &p) { EXPECT_EQ(p.weaponOrders[0], 0); }},
        {"logo and taunt names with a path read as empty",
         [](PilotFileDesc &d) {
             // Both kinds of slash make a name count as a path. Each bad name is emptied by
             // itself: the read still succeeds, and the plain third taunt name is kept.
             d.logo = "../evil.ogf";
             d.taunts[0] = "custom/x.h3o";
             d.taunts[1] = "a\\b.h3o";
             d.taunts[2] = "fine.h3o";
         },
         PILOT_OK,
         [](const PilotProfile &p) {
             char media[4][40];
             p.MediaFiles(media[0], media[1], media[2], nullptr, media[3]);
             EXPECT_STREQ(media[0], "");
             EXPECT_STREQ(media[1], "");
             EXPECT_STREQ(media[2], "");
             EXPECT_STREQ(media[3], "fine.h3o");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A read puts orders, options and the key ramp into the game, so without this a case would
        // start from what the one before it left there.
        ResetGame();
        PilotFileDesc d;
        c.make(d);
        Write("case.plt", d);
        PilotProfile p;
        // Set before the read, so a row can tell a field that the file supplied from one that the
        // reader left as it was.
        p.ChangeAudioTaunts(true);
        p.ChangeGuideBotName("Old");
        EXPECT_EQ(Read(p, "case.plt"), c.result);
        c.check(p);
        if (c.result != PILOT_OK) {
            // A damaged file is never fatal: the pilot is left with defaults and no file name.
            EXPECT_EQ(FileOf(p), "");
            // The failed read clears even what was set beforehand: the robot's name is back to
            // "GB", not "Old".
            EXPECT_EQ(Name(p), "");
            char bot[40];
            p.GuideBotName(bot, sizeof bot);
            EXPECT_STREQ(bot, "GB");
        }
    }
}

TEST_F(PilotFile, AMissingFileLeavesThePilotAsItWas) {
    PilotProfile p;
    p.RenamePilot("Kept");
    // A missing file differs from a damaged one: the pilot keeps its name and also the file name,
    // so it can still be written there later.
    EXPECT_EQ(Read(p, "absent.plt"), PILOT_NO_FILE);
    EXPECT_EQ(Name(p), "Kept");
    EXPECT_EQ(FileOf(p), "absent.plt");
    EXPECT_EQ(p.ReadFile(true), PILOT_NO_FILE);
}

TEST_F(PilotFile, ADedicatedServerReadsTheServerPilotAndWritesNothing) {
    Write("srv.plt", PilotFileDesc{});
    // ResetGame in TearDown switches this off again, so the flag does not reach the next test.
    DedicatedServer = true;
    PilotProfile p;
    EXPECT_EQ(Read(p, "srv.plt"), PILOT_OK);
    EXPECT_EQ(Name(p), "SERVER");
    p.ChangeFileName("new.plt");
    // The write reports success although no file is made, so a caller cannot tell from the result
    // that nothing was saved.
    EXPECT_EQ(pilot_WriteProfile(&p, false), PILOT_OK);
    EXPECT_FALSE(std::filesystem::exists(Path("new.plt")));
}

TEST_F(PilotFile, CorruptedFilesAreReadOrRefused) {
    std::mt19937 random(4711);
    // The three versions take different routes: 18 goes to the legacy reader, 35 lacks later
    // fields, and 43 is the version the engine writes.
    for (int version : {18, 35, 43}) {
        PilotFileDesc d;
        d.version = version;
        // Missions are given in both the newer and the older form, so whichever one the version
        // uses has content to damage.
        d.missions = {{1, 0, "A", 1, 2, 3}, {2, 1, "B", 3, 4, 5}};
        d.oldMissions = {4, 9};
        for (int i = 0; i < 20; i++)
            d.controls.push_back({ControlFunctionDefs[i].id, {1, 0}, 0x0100u, {0, 0}});
        const std::vector<uint8_t> good = h3writers::pilot_Build(d);
        for (int round = 0; round < 300; round++) {
            std::vector<uint8_t> bytes = good;
            // One to eight bytes are overwritten, and the same place may be chosen more than once.
            int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; i++)
                bytes[random() % bytes.size()] = uint8_t(random());
            // About one round in four is also shortened, possibly to an empty file.
            if (random() % 4 == 0) bytes.resize(random() % bytes.size());
            // Keep the version word mostly readable, so the rounds reach the sections.
            if (round % 3 && bytes.size() >= 4) std::memcpy(bytes.data(), &version, 4);
            {
                std::ofstream out(Path("bad.plt"), std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
            }
            // A new pilot each round, so no value from an earlier file can stand in for one this
            // read should have set.
            PilotProfile p;
            int result = Read(p, "bad.plt");
            // Relies on the result codes running from PILOT_OK to PILOT_TOO_NEW. Any of them will
            // do, since damage may leave a file readable.
            ASSERT_TRUE(result >= PILOT_OK && result <= PILOT_TOO_NEW) << version << " round " << round;
            // Holds whether the read succeeded or not: a damaged difficulty must not pass the
            // highest level, 4.
            EXPECT_LE(p.DifficultyLevel(), 4);
            // Random bytes in a stored float can form an infinity or a NaN, which must not get
            // through to the pilot.
            EXPECT_TRUE(std::isfinite(p.keyRamp));
        }
    }
}
