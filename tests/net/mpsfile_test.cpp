// Multiplayer settings files: what the writer puts out, what each kind of line does when read, and damaged
// files read without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "core/mem/mem.h"
#include "mutation.h"
#include "net/mpsfile.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "testdir.h"

namespace {

// Gives each test a cleared game record, three powerups and a robot in the object table, three
// allowed ships and a scratch directory. The object table, the ship table and the ship masks are
// globals, so both ends of a test reset them.
class SettingsFile : public ::testing::Test {
  protected:
    std::string dir;
    // Indexes into Object_info, -1 until SetUp has allocated the entries.
    int shield = -1, vauss = -1, homing = -1, robot = -1;

    void SetUp() override {
        mem_StartHeap();
        multi_ClearContext(Multi);
        multi_SelectRecords();
        objinfo_InitTable();
        ship_InitTable();
        shield = Def(OBJ_POWERUP, "Shield Orb");
        // Vauss is defined before Homing, and the writer test expects their ban lines in that
        // order, which is not alphabetical.
        vauss = Def(OBJ_POWERUP, "Vauss");
        robot = Def(OBJ_ROBOT, "Tubbs");
        homing = Def(OBJ_POWERUP, "Homing");
        for (const char *name : {"Pyro-GL", "Phoenix", "Magnum-AHT"}) {
            int s = ship_Alloc();
            ASSERT_GE(s, 0);
            std::strcpy(Ships[s].name, name);
            // Player -1 addresses all players at once; the same value is used below to ban a ship
            // for everyone.
            player_AllowShip(-1, name, true);
        }
        dir = MakeScratchDir("mps");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        player_ResetShipMask(-1, true);
        ship_InitTable();
        objinfo_InitTable();
        multi_ClearContext(Multi);
        multi_SelectRecords();
    }
    // Allocates a table entry and starts it out as allowed, so that a 0 found later can only come
    // from a ban. The name is copied without a length check and has to fit its field.
    static int Def(int type, const char *name) {
        int d = objinfo_Alloc(type, false, false, false);
        std::strcpy(Object_info[d].name, name);
        Object_info[d].multi_allowed = 1;
        return d;
    }
    std::string Path(const char *name = "game.mps") const { return dir + "/" + name; }
    void Write(const std::string &text, const char *name = "game.mps") const {
        // Binary mode keeps CR LF pairs and damaged bytes as they are. The stream is a temporary,
        // closed at the end of the statement, so the file is complete before a reader opens it.
        std::ofstream(Path(name), std::ios::binary) << text;
    }
    std::string Read(const char *name = "game.mps") const {
        std::ifstream f(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    // Looks at player 0 only; a ban for all players needs a check of another slot as well.
    static bool ShipAllowed(const char *name) { return player_IsShipIndexAllowed(0, ship_IndexByName(name)); }
};

TEST_F(SettingsFile, TheWriterPutsEveryKeyInOrderAndReadingRestoresIt) {
    NetGame &g = *Netgame;
    // The double blank is deliberate: the writer keeps it, and the reader makes it one.
    std::strcpy(g.gameName, "Friday  night");
    std::strcpy(g.missionFile, "fury.mn3");
    std::strcpy(g.moduleName, "Anarchy");
    g.pps = 12;
    // Each on/off flag left out here must come out as a FALSE line. NF_KILLGOAL has no such line
    // of its own; it travels with the number, so KILLGOAL 20 has to set it again on reading.
    g.flags = NF_PEER_PEER | NF_SENDROTVEL | NF_BRIGHT_PLAYERS | NF_ALLOW_MLOOK | NF_KILLGOAL;
    g.maxPlayers = 6;
    g.respawnTime = 45;
    g.killGoal = 20;
    g.timeLimit = 0;
    g.difficulty = 3;
    Object_info[vauss].multi_allowed = 0;
    Object_info[homing].multi_allowed = 0;
    Object_info[robot].multi_allowed = 0; // not a powerup: never listed
    player_AllowShip(-1, "Magnum-AHT", false);
    ASSERT_EQ(multiui_WriteSettingsFile(Path().c_str()), 1);
    EXPECT_EQ(Read(), "NAME\tFriday  night\nMISSION\tfury.mn3\nSCRIPT\tAnarchy\nPPS\t12\nPEERPEER\tTRUE\n"
                      "PERMISSABLE\tFALSE\nRANDOMIZERESPAWN\tFALSE\nROTVEL\tTRUE\nUSESMOOTHING\tFALSE\n"
                      "BRIGHTPLAYERS\tTRUE\nMAXPLAYERS\t6\nRESPAWNTIME\t45\nKILLGOAL\t20\nTIMELIMIT\t0\n"
                      "ACCWEAP\tFALSE\nMLOOK\tTRUE\nDIFFICULTY\t3\nOBJBAN\tVauss\nOBJBAN\tHoming\n"
                      "SHIPBAN\tMagnum-AHT\n");

    // A copy, since g refers to the live record that is cleared next.
    NetGame written = g;
    multi_ClearContext(Multi);
    multi_SelectRecords();
    // Three flags that the file must switch off: PERMISSABLE and ACCWEAP are FALSE in it and
    // TIMELIMIT is 0. A reader that only ever set flags would fail the comparison below.
    Netgame->flags = NF_PERMISSABLE | NF_TIMER | NF_USE_ACC_WEAP;
    // Bans are lifted by hand because reading never lifts one; after this, only the file can bring
    // them back.
    Object_info[vauss].multi_allowed = Object_info[homing].multi_allowed = 1;
    player_AllowShip(-1, "Magnum-AHT", true);
    ASSERT_EQ(multiui_ReadSettingsFile(Path().c_str()), 1);
    // Runs of blanks in a name come back as one.
    EXPECT_STREQ(g.gameName, "Friday night");
    EXPECT_STREQ(g.missionFile, written.missionFile);
    EXPECT_STREQ(g.moduleName, written.moduleName);
    EXPECT_EQ(g.pps, written.pps);
    EXPECT_EQ(g.flags, written.flags);
    EXPECT_EQ(g.maxPlayers, written.maxPlayers);
    EXPECT_EQ(g.respawnTime, written.respawnTime);
    EXPECT_EQ(g.killGoal, written.killGoal);
    EXPECT_EQ(g.timeLimit, written.timeLimit);
    EXPECT_EQ(g.difficulty, written.difficulty);
    EXPECT_EQ(Object_info[vauss].multi_allowed, 0);
    EXPECT_EQ(Object_info[homing].multi_allowed, 0);
    EXPECT_EQ(Object_info[shield].multi_allowed, 1);
    EXPECT_FALSE(ShipAllowed("Magnum-AHT"));
    EXPECT_TRUE(ShipAllowed("Phoenix"));
    // The ban holds for every player, not only the first.
    EXPECT_FALSE(player_IsShipIndexAllowed(5, ship_IndexByName("Magnum-AHT")));
}

TEST_F(SettingsFile, EachKindOfLine) {
    // One line or group of lines to read: before sets up the record, text goes into the file, and
    // check looks at the result.
    struct Case {
        const char *name;
        std::string text;
        // Usually sets a value different from the expected one, or the very value that must
        // survive, so that a line without effect cannot be mistaken for one that worked.
        std::function<void()> before;
        std::function<void()> check;
    };
    // Taken once and used after each clear in the loop, so the test depends on the record staying
    // at the same address.
    NetGame &g = *Netgame;
    // Sixty letters against a name field that keeps 31: the expected result is the first 31.
    std::string longName(60, 'n');
    const Case cases[] = {
        {"a kill goal of 0 in small letters clears the goal and its flag", "killgoal\t0\n",
         [&] { g.killGoal = 10, g.flags |= NF_KILLGOAL; },
         [&] {
             EXPECT_EQ(g.killGoal, 0);
             EXPECT_EQ(g.flags & NF_KILLGOAL, 0u);
         }},
        {"a time limit sets its flag", "TimeLimit 15\n", [&] { g.flags &= ~NF_TIMER; },
         [&] {
             EXPECT_EQ(g.timeLimit, 15);
             EXPECT_NE(g.flags & NF_TIMER, 0u);
         }},
        {"difficulty 7 gives 0", "DIFFICULTY\t7\n", [&] { g.difficulty = 3; },
         [&] { EXPECT_EQ(g.difficulty, 0); }},
        {"a negative difficulty gives 0", "DIFFICULTY\t-1\n", [&] { g.difficulty = 3; },
         [&] { EXPECT_EQ(g.difficulty, 0); }},
        {"a name of three words in runs of blanks", "NAME \t Big \t\t  red   game\n", [] {},
         [&] { EXPECT_STREQ(g.gameName, "Big red game"); }},
        {"a name longer than its field is cut", "NAME\t" + longName + "\n", [] {},
         [&] { EXPECT_EQ(std::string(g.gameName), longName.substr(0, 31)); }},
        {"a key without a value changes nothing", "MLOOK\nMLOOK \t \n", [&] { g.flags |= NF_ALLOW_MLOOK; },
         [&] { EXPECT_NE(g.flags & NF_ALLOW_MLOOK, 0u); }},
        {"anything but true is false", "ACCWEAP\tyes\nROTVEL\ttRuE\n", [&] { g.flags = NF_USE_ACC_WEAP; },
         [&] { EXPECT_EQ(g.flags, NF_SENDROTVEL); }},
        {"an empty line ends the reading", "PPS\t7\n\nRESPAWNTIME\t99\n", [&] { g.respawnTime = 30; },
         [&] {
             EXPECT_EQ(g.pps, 7);
             // The line after the empty one would have made this 99; the 30 set before shows that
             // it was not reached.
             EXPECT_EQ(g.respawnTime, 30);
         }},
        {"a number starts the value or it is 0", "RESPAWNTIME\t12abc\nMAXPLAYERS\tmany\n",
         [&] { g.maxPlayers = 8; },
         [&] {
             EXPECT_EQ(g.respawnTime, 12);
             // The value "many" has no leading number. The count ends at 2, not at the 8 set
             // before and not at 0.
             EXPECT_EQ(g.maxPlayers, 2);
         }},
        {"a player count past the slot table is held to it", "MAXPLAYERS\t40\n", [] {},
         [&] { EXPECT_EQ(g.maxPlayers, MAX_NET_PLAYERS); }},
        {"a huge number does not wrap", "TIMELIMIT\t99999999999999\n", [] {},
         [&] { EXPECT_EQ(g.timeLimit, INT32_MAX); }},
        {"a mission or module with a directory is refused",
         "MISSION\t..\\..\\secret.mn3\nSCRIPT\t/tmp/evil\nMISSION\t..\n",
         [&] { std::strcpy(g.missionFile, "fury.mn3"), std::strcpy(g.moduleName, "Anarchy"); },
         [&] {
             // Both the backslash path and the bare ".." are turned down, and a refused line
             // leaves the earlier value in place instead of emptying it.
             EXPECT_STREQ(g.missionFile, "fury.mn3");
             EXPECT_STREQ(g.moduleName, "Anarchy");
         }},
        {"an unknown key and an unknown powerup are skipped", "COLOUR\tred\nOBJBAN\tNo such thing\nPPS\t5\n",
         [] {},
         [&] {
             // PPS stands after both unknown lines, so a 5 here shows that reading went on past
             // them.
             EXPECT_EQ(g.pps, 5);
             EXPECT_EQ(Object_info[shield].multi_allowed, 1);
         }},
        {"a powerup name of two words is found without regard to case", "OBJBAN\tshield   orb\n", [] {},
         [&] { EXPECT_EQ(Object_info[shield].multi_allowed, 0); }},
        {"a line past 198 characters loses the rest, not read as a line of its own",
         "NAME\t" + std::string(200, 'x') + "PPS 3\nMISSION\tlast.mn3\n", [&] { g.pps = 10; },
         [&] {
             // Key, tab and 200 letters put "PPS 3" at offset 205, beyond the 198 characters kept,
             // so the 10 stays. The MISSION line after it is read as usual.
             EXPECT_EQ(g.pps, 10);
             EXPECT_STREQ(g.missionFile, "last.mn3");
         }},
        {"lines with CR LF ends", "PPS\t9\r\nKILLGOAL\t4\r\n", [] {},
         [&] {
             EXPECT_EQ(g.pps, 9);
             EXPECT_EQ(g.killGoal, 4);
         }},
    };
    // The loop clears the game record but not Object_info, so the order of the cases matters: the
    // one that expects the shield allowed has to stand before the one that bans it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        multi_ClearContext(Multi);
        multi_SelectRecords();
        c.before();
        Write(c.text);
        // The answer is 1 for each of these texts, including those with refused or unknown lines;
        // it tells that the file was opened, not that its lines were good.
        ASSERT_EQ(multiui_ReadSettingsFile(Path().c_str()), 1);
        c.check();
    }
}

TEST_F(SettingsFile, ReadingNeverLiftsABan) {
    Write("SHIPBAN\tPhoenix\n", "a.mps");
    Write("NAME\tother\n", "b.mps");
    ASSERT_EQ(multiui_ReadSettingsFile(Path("a.mps").c_str()), 1);
    ASSERT_EQ(multiui_ReadSettingsFile(Path("b.mps").c_str()), 1);
    // The second file says nothing about ships, and the ban from the first still holds. Whoever
    // loads one settings file after another has to lift old bans first.
    EXPECT_FALSE(ShipAllowed("Phoenix"));
    EXPECT_TRUE(ShipAllowed("Pyro-GL"));
}

TEST_F(SettingsFile, FilesThatCannotBeOpened) {
    std::strcpy(Netgame->gameName, "kept");
    EXPECT_EQ(multiui_ReadSettingsFile(Path("missing.mps").c_str()), 0);
    // The writer does not create missing directories; it answers 0.
    EXPECT_EQ(multiui_WriteSettingsFile((dir + "/no/such/dir/x.mps").c_str()), 0);
    EXPECT_STREQ(Netgame->gameName, "kept");
}

// Damaged files are read without harm, and whatever they hold stays within the record's fields.
TEST_F(SettingsFile, DamagedFilesAreReadWithinTheirFields) {
    // A long name, a mission and one ban of each kind, so that the undamaged sample holds these
    // lines too.
    std::strcpy(Netgame->gameName, "Sample game with a long name");
    std::strcpy(Netgame->missionFile, "fury.mn3");
    Object_info[vauss].multi_allowed = 0;
    player_AllowShip(-1, "Phoenix", false);
    ASSERT_EQ(multiui_WriteSettingsFile(Path().c_str()), 1);
    std::string text = Read();
    MutationSample sample{std::vector<uint8_t>(text.begin(), text.end()), {}};
    // A value starts one past its tab: in "NAME\tSample" the tab is at 4 and the value at 5. These
    // offsets go to the mutator as the field starts.
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\t') sample.fields.push_back(i + 1);
    // A fixed seed gives the same 300 damaged files on each run, so a failing round can be
    // repeated.
    std::mt19937 rng(90108);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        Write(std::string(bytes.begin(), bytes.end()), "damaged.mps");
        // Only the game record starts afresh each round; bans set by damaged files stay in the
        // tables for the rest of the test.
        multi_ClearContext(Multi);
        multi_SelectRecords();
        ASSERT_EQ(multiui_ReadSettingsFile(Path("damaged.mps").c_str()), 1);
        // A result below the field's size proves that a terminator lies inside the field. strlen
        // would run on past the end if there were none.
        EXPECT_LT(strnlen(Netgame->gameName, sizeof Netgame->gameName), sizeof Netgame->gameName);
        EXPECT_LT(strnlen(Netgame->missionFile, sizeof Netgame->missionFile), sizeof Netgame->missionFile);
        EXPECT_LT(strnlen(Netgame->moduleName, sizeof Netgame->moduleName), sizeof Netgame->moduleName);
        EXPECT_LE(Netgame->difficulty, 4);
        EXPECT_GE(Netgame->maxPlayers, 0);
        EXPECT_LE(Netgame->maxPlayers, MAX_NET_PLAYERS);
    }
}

} // namespace
