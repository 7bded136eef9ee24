/*
 * Drives the mission code through real files: a test writes a description or an archive into the
 * missions folder of a temporary directory, calls the parser or a query by file name, and compares
 * the result with the global Current_mission or a MissionSummary. Because the parser, the loading
 * screen, the level goals and the command line keep their state in globals, the fixture sets that
 * state up before a test and takes it down after, and a test that adds search directories clears
 * them itself. A derived fixture puts a recording back end under the renderer, so that loading
 * frames can be compared as text. The last tests cover what must not leak from one mission or
 * level into the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "content/art.h"
#include "content/missions.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "game/gamesequence.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "core/localization.h"
#include "gamedata/manage/manage.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/recorder.h"
#include "core/mem/mem.h"
#include "game/modeloop.h"
#include "mission/levelgoal.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "view/hud.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "testdir.h"
#include "world/loadlevel.h"
#include "writers/missionwriter.h"
#include "writers/strwriter.h"
#include "recording.h"

namespace fs = std::filesystem;
using h3writers::MsnLine;

namespace {

// Shared ground for the tests: a directory of their own, the tables the parser looks things up in,
// and helpers that turn keyword lines into files on disk.
class Missions : public ::testing::Test {
  protected:
    fs::path dir;

    // BaseDirectory is filled in before mission_Setup, so the mission code works under the
    // temporary directory. Only dir itself is created here; the missions folder below it has to
    // exist by the end of SetUp, because the stream in Put creates no folders.
    void SetUp() override {
        mem_StartHeap();
        args_Reset();
        GameModeFlags = 0;
        dir = TestDirectory("h3msn");
        fs::create_directories(dir);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.string().c_str());
        mission_Setup();
        ship_InitTable();
        bitmap_InitLibrary();
    }
    // The mission is cleared and the bitmaps closed before the files are deleted, since a mounted
    // archive lies inside dir and some platforms refuse to delete an open file. BaseDirectory is
    // emptied so that nothing later points into the removed folder.
    void TearDown() override {
        mission_Clear();
        bitmap_CloseLibrary();
        manage_UnloadAddonTables();
        BaseDirectory[0] = 0;
        fs::remove_all(dir);
    }

    // Copies by length rather than up to a terminator, so zero bytes inside the text survive. The
    // random descriptions depend on that.
    static std::vector<uint8_t> Bytes(const std::string &text) {
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    // Binary mode keeps line ends exactly as built; text mode would turn "\n" into "\r\n" on
    // Windows. A file of the same name is replaced.
    void Put(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream f(dir / "missions" / name, std::ios::binary);
        f.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A loose description in the missions directory, parsed.
    bool Parse(const std::vector<MsnLine> &lines) {
        // The name is the same for each call, so a later Parse in one test overwrites the file of
        // the earlier one and parses it as a new mission.
        Put("t.msn", h3writers::msn_Build(lines));
        return mission_ParseMsn("t.msn");
    }
    // The archive's file name and the name of the description inside it are separate, so two
    // archives can hold descriptions of the same name. The function returns void because
    // ASSERT_TRUE needs that; on failure it leaves this helper but not the calling test.
    void PutArchive(const std::string &archive, const std::string &msnName,
                    const std::vector<MsnLine> &lines) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(h3writers::mn3_Build(msnName, h3writers::msn_Build(lines), {}, out));
        Put(archive, out);
    }
};

// The smallest two-level mission. NAME comes first on purpose of its users: the campaign test
// renames a copy by writing to element 0.
std::vector<MsnLine> TwoLevels() {
    return {{"NAME", "Two"},   {"NUMLEVELS", "2"}, {"LEVEL", "1"},
            {"MINE", "a.h3l"}, {"LEVEL", "2"},     {"MINE", "b.h3l"}};
}

TEST_F(Missions, KeywordsOutOfPlaceOrBadValuesFailOnTheirLine) {
    struct Case {
        const char *name;
        std::vector<MsnLine> lines;
        int text, line;
    };
    // Numbers out of range give 785: 256 is one more than a byte holds, and "abc" counts as level
    // zero. Keywords in the wrong place give 782 or 783, depending on the side of the first LEVEL
    // they belong to. Unknown keywords and refused file names share 786.
    const Case cases[] = {
        {"level before the count", {{"LEVEL", "1"}, {"NUMLEVELS", "1"}}, 785, 1},
        {"no levels", {{"NUMLEVELS", "0"}}, 785, 1},
        {"count overflows", {{"NUMLEVELS", "99999999999"}}, 785, 1},
        {"count beyond a byte", {{"NUMLEVELS", "256"}}, 785, 1},
        {"level after the last", {{"NUMLEVELS", "2"}, {"LEVEL", "2"}, {"LEVEL", "1"}}, 784, 3},
        {"level zero", {{"NUMLEVELS", "2"}, {"LEVEL", "abc"}}, 785, 2},
        {"level beyond the count", {{"NUMLEVELS", "2"}, {"LEVEL", "3"}}, 785, 2},
        {"negative level", {{"NUMLEVELS", "2"}, {"LEVEL", "-1"}}, 785, 2},
        {"trainer in a level", {{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"TRAINER", ""}}, 782, 3},
        {"email in a level", {{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"EMAIL", "x@y"}}, 783, 3},
        {"count in a level", {{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"NUMLEVELS", "1"}}, 783, 3},
        {"mine before a level", {{"NUMLEVELS", "1"}, {"MINE", "a.h3l"}}, 783, 2},
        {"unknown keyword", {{"NAME", "x"}, {"COLOUR", "red"}}, 786, 2},
        {"blank line outside a description", {{"NAME", "x"}, {"", ""}}, 786, 2},
        {"branch beyond the count", {{"NUMLEVELS", "2"}, {"LEVEL", "1"}, {"BRANCH", "3"}}, 785, 3},
        {"branch zero", {{"NUMLEVELS", "2"}, {"LEVEL", "1"}, {"BRANCH", "0"}}, 785, 3},
        {"secret beyond the count", {{"NUMLEVELS", "2"}, {"LEVEL", "1"}, {"SECRET", "9"}}, 785, 3},
        // File names stay where they are looked up.
        {"mine up a folder", {{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"MINE", "../x.h3l"}}, 786, 3},
        {"absolute mine", {{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"MINE", "/etc/passwd"}}, 786, 3},
        {"backslashed mine", {{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"MINE", "a\\..\\b"}}, 786, 3},
        {"drive in a movie", {{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"INTROMOVIE", "C:\\x"}}, 786, 3},
        {"mission archive up a folder", {{"HOG", "../extra.hog"}}, 786, 1},
        {"empty mine", {{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"MINE", ""}}, 786, 3},
    };
    // Expectations rather than assertions, so that one wrong case does not hide those after it;
    // the case name in the message tells them apart.
    for (const Case &c : cases) {
        EXPECT_FALSE(Parse(c.lines)) << c.name;
        EXPECT_EQ(MissionParseError.text, c.text) << c.name;
        EXPECT_EQ(MissionParseError.line, c.line) << c.name;
        EXPECT_EQ(Current_mission.levels, nullptr) << c.name;
        EXPECT_EQ(Current_mission.num_levels, 0) << c.name;
        EXPECT_EQ(Current_mission.filename, nullptr) << c.name;
    }
}

// One description with keywords of both the mission part and the level part, checked field by
// field. Leading, trailing and doubled spaces in the name have to come through unchanged.
TEST_F(Missions, DescriptionFillsTheMissionAndItsLevels) {
    std::vector<MsnLine> lines = {
        {"name", "  Deep  Run  ", true},
        {"AUTHOR", "Someone"},
        {"MULTI", "No"},
        {"SINGLE", "yes"},
        {"TRAINER", ""},
        {"EMAIL", "a@b"},
        {"URL", "one"},
        {"URL", "two"},
        {"HOG", "extra1.hog"},
        {"NUMLEVELS", "3"},
        {"LEVEL", "1"},
        {"MINE", "a.h3l"},
        {"INTROMOVIE", "in.mve"},
        {"ENDMOVIE", "out.mve"},
        {"BRIEFING", "a.br"},
        {"SCORE", "a.omf"},
        {"PROGRESS", "a.kgf"},
        {"HOG", "a.hog"},
        {"SECRET", "3"},
        {"LEVEL", "2"},
        {"MINE", "b.h3l"},
        {"BRANCH", "1"},
        {"ENDMISSION", ""},
        {"LEVEL", "3"},
        {"MINE", "c.h3l"},
    };
    ASSERT_TRUE(Parse(lines));
    // A reference to the global, not a copy: after the next Parse it would show the new mission.
    const MissionState &m = Current_mission;
    EXPECT_STREQ(m.name, "  Deep  Run  ");
    EXPECT_STREQ(m.author, "Someone");
    EXPECT_EQ(m.multi_allowed, 0);
    EXPECT_EQ(m.single_allowed, 1);
    EXPECT_EQ(m.training, 1);
    EXPECT_STREQ(m.email, "a@b");
    EXPECT_STREQ(m.urls[0], "one");
    EXPECT_STREQ(m.urls[1], "two");
    EXPECT_STREQ(m.extra_hog, "extra1.hog");
    EXPECT_STREQ(m.filename, "t.msn");
    EXPECT_EQ(m.cur_level, 1);
    EXPECT_EQ(m.flags, 0u);
    // An assertion, because the lines below index the level table and would read past it if the
    // count were smaller.
    ASSERT_EQ(m.num_levels, 3);
    const MissionLevel &a = m.levels[0];
    // Compared whole, so a flag too many fails as well. MINE and PROGRESS fill their strings
    // without setting a flag, which is why neither appears here.
    EXPECT_EQ(a.flags, LVLFLAG_INTRO_MOVIE | LVLFLAG_END_MOVIE | LVLFLAG_BRIEFING | LVLFLAG_SCORE |
                           LVLFLAG_HOG | LVLFLAG_SECRET);
    EXPECT_STREQ(a.filename, "a.h3l");
    EXPECT_STREQ(a.intro_movie, "in.mve");
    EXPECT_STREQ(a.end_movie, "out.mve");
    EXPECT_STREQ(a.briefing, "a.br");
    EXPECT_STREQ(a.score, "a.omf");
    EXPECT_STREQ(a.progress, "a.kgf");
    EXPECT_STREQ(a.hog, "a.hog");
    EXPECT_EQ(a.secret_level, 3);
    // BRANCH and ENDMISSION may stand in one level, and both flags are kept.
    EXPECT_EQ(m.levels[1].flags, LVLFLAG_BRANCH | LVLFLAG_FINAL);
    EXPECT_EQ(m.levels[1].branch_level, 1);
    EXPECT_EQ(m.levels[2].flags, 0u);
    EXPECT_STREQ(m.levels[2].filename, "c.h3l");

    // A file without NUMLEVELS has no levels; "-intro" on the command line overrides INTRODEFAULT.
    ASSERT_TRUE(Parse({{"NAME", "x"}}));
    EXPECT_EQ(Current_mission.num_levels, 0);
    // The arguments have to be in place before Parse, which consults them while reading
    // INTRODEFAULT. With "-intro" given, the level gets no intro flag.
    args_Gather("h3 -intro my.mve");
    ASSERT_TRUE(Parse({{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"INTRODEFAULT", "d.mve"}}));
    EXPECT_EQ(Current_mission.levels[0].flags, 0u);
    // Without the reset the argument would still be present and the same description would again
    // leave the flag unset.
    args_Reset();
    ASSERT_TRUE(Parse({{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"INTRODEFAULT", "d.mve"}}));
    EXPECT_EQ(Current_mission.levels[0].flags, LVLFLAG_INTRO_MOVIE);
}

// A blank line is meaningful only inside a description, where it becomes a line break. Elsewhere
// it is an unknown keyword, as the case with error 786 shows.
TEST_F(Missions, DescriptionLinesJoinAndBreakOnBlankLines) {
    ASSERT_TRUE(Parse({{"DESCRIPTION", "x"}, {"DESCRIPTION", "y"}}));
    EXPECT_STREQ(Current_mission.desc, "xy");
    ASSERT_TRUE(Parse({{"DESCRIPTION", "x"}, {"", ""}, {"DESCRIPTION", "y"}}));
    EXPECT_STREQ(Current_mission.desc, "x\ny");
    // What does not fit in 127 characters is dropped.
    std::vector<MsnLine> many(6, MsnLine{"DESCRIPTION", std::string(40, 'd')});
    ASSERT_TRUE(Parse(many));
    EXPECT_EQ(std::strlen(Current_mission.desc), 127u);
}

// SHIP lines replace one another instead of adding up, and an unknown ship neither fails the parse
// nor undoes the choice before it. So of the three lines the second one counts, and the mask has
// just the bit of that ship's index.
TEST_F(Missions, LastShipLineDecides) {
    int first = ship_Alloc(), second = ship_Alloc();
    std::snprintf(Ships[first].name, sizeof Ships[first].name, "Zivo-VU");
    std::snprintf(Ships[second].name, sizeof Ships[second].name, "Darerev");
    ASSERT_TRUE(Parse({{"SHIP", "Zivo-VU", true}, {"SHIP", "Darerev", true}, {"SHIP", "No Such Ship"}}));
    for (const PlayerRecord &p : Players)
        EXPECT_EQ(p.allowed_ships, 1u << second);
}

// Also pins down the archive handle: 0 stands for none, and mission_Clear brings it back to 0.
TEST_F(Missions, ArchivesAreFoundInTheMissionsDirectoryOnly) {
    PutArchive("own.mn3", "own.msn", TwoLevels());
    ASSERT_TRUE(mission_ParseMsn("own.mn3"));
    EXPECT_NE(Current_mission.archive, 0);
    EXPECT_EQ(Current_mission.num_levels, 2);
    mission_Clear();
    EXPECT_EQ(Current_mission.archive, 0);

    // Copies outside the missions directory are never opened.
    std::vector<uint8_t> out;
    ASSERT_TRUE(h3writers::mn3_Build("x.msn", h3writers::msn_Build(TwoLevels()), {}, out));
    // Real, well-formed files are placed one folder above, so that a refusal comes from the name
    // and not from a missing file.
    std::ofstream(dir / "x.mn3", std::ios::binary)
        .write(reinterpret_cast<const char *>(out.data()), out.size());
    std::ofstream(dir / "x.msn") << "NAME outside\r\n";
    const std::string absolute = (dir / "x.mn3").string();
    // The names climb a folder, are absolute, or use backslashes and a drive letter; the last two
    // are an empty name and a plain one that does not exist. The pointer to the absolute path
    // stays valid because its string is a named variable that outlives the loop.
    for (const char *name :
         {"../x.mn3", absolute.c_str(), "..\\x.mn3", "C:\\x.mn3", "../x.msn", "", "nope.mn3"}) {
        EXPECT_FALSE(mission_ParseMsn(name)) << name;
        EXPECT_EQ(Current_mission.archive, 0) << name;
        // The summary reader takes a file name too, so it has to refuse the same names as the
        // parser.
        MissionSummary s;
        EXPECT_FALSE(mission_ReadSummary(name, &s)) << name;
    }
    // Naming the path with "-mission" on the command line does not lift the restriction.
    args_Gather((std::string("h3 -mission ") + absolute).c_str());
    EXPECT_FALSE(mission_ParseMsn(absolute.c_str()));
}

// Both archives contain an "h3.msn", so the description has to be read from the archive that was
// asked for. Asking for the first one's name while the second is mounted must not return "Part
// two". "H3.MN3" also finds the lower-case file, even where the file system tells case apart.
TEST_F(Missions, SecondCampaignArchiveHoldsTheFirstsDescriptionName) {
    std::vector<MsnLine> first = TwoLevels(), second = TwoLevels();
    first[0].value = "Part one";
    second[0].value = "Part two";
    PutArchive("h3.mn3", "h3.msn", first);
    PutArchive("h3_2.mn3", "h3.msn", second);
    ASSERT_TRUE(mission_ParseMsn("h3_2.mn3"));
    EXPECT_STREQ(Current_mission.name, "Part two");
    EXPECT_STREQ(mission_DisplayName("H3.MN3"), "Part one");
    EXPECT_STREQ(mission_DisplayName("h3_2.mn3"), "Part two");
}

// The halves meet between levels 4 and 5: with level 5 set the switch goes to h3_2.mn3, with level
// 4 set it goes back to h3.mn3.
TEST_F(Missions, CampaignSwitchesArchivesBetweenItsHalves) {
    std::vector<MsnLine> lines = {{"NUMLEVELS", "8"}};
    for (int i = 1; i <= 8; i++) {
        lines.push_back({"LEVEL", std::to_string(i)});
        lines.push_back({"MINE", "level" + std::to_string(i) + ".h3l"});
    }
    // Both archives list the same eight levels, so either level number is valid in either half,
    // and only the file name and the handle show which one is mounted.
    PutArchive("h3.mn3", "h3.msn", lines);
    PutArchive("h3_2.mn3", "h3.msn", lines);
    ASSERT_TRUE(mission_ParseMsn("h3.mn3"));
    int firstArchive = Current_mission.archive;
    gameseq_SetLevel(5);
    EXPECT_TRUE(gameseq_SwitchCampaign());
    EXPECT_STREQ(Current_mission.filename, "h3_2.mn3");
    EXPECT_NE(Current_mission.archive, 0);
    EXPECT_NE(Current_mission.archive, firstArchive);
    int secondArchive = Current_mission.archive;
    gameseq_SetLevel(4);
    EXPECT_TRUE(gameseq_SwitchCampaign());
    EXPECT_STREQ(Current_mission.filename, "h3.mn3");
    EXPECT_NE(Current_mission.archive, secondArchive);
    EXPECT_NE(Current_mission.archive, 0);
}

// The queries behind mission lists work from a file name and must give the same answers for a
// loose description and for one inside an archive.
TEST_F(Missions, SummaryAndKeywordsAnswerTheLists) {
    h3writers::MsnMission m;
    m.name = "Flags";
    m.author = "Me";
    m.description = {"one", "two"};
    m.keywords = "GOALS4,CTF";
    m.noMulti = false;
    m.trainer = true;
    m.levels.resize(3);
    for (auto &l : m.levels)
        l.mine = "a.h3l";
    Put("flags.msn", h3writers::msn_Build(h3writers::msn_Lines(m)));
    PutArchive("flags.mn3", "flags.msn", h3writers::msn_Lines(m));
    for (const char *file : {"flags.msn", "flags.mn3"}) {
        MissionSummary s;
        ASSERT_TRUE(mission_ReadSummary(file, &s)) << file;
        EXPECT_STREQ(s.name, "Flags");
        EXPECT_STREQ(s.author, "Me");
        EXPECT_STREQ(s.desc, "one\ntwo");
        EXPECT_STREQ(s.keywords, "GOALS4,CTF");
        EXPECT_EQ(s.num_levels, 3);
        EXPECT_EQ(s.training, 1);
        EXPECT_EQ(s.multi_allowed, 1);
        EXPECT_TRUE(mission_AllowsMultiplayer(file));
    }
    // The result is -1 when the mission does not meet the needs, otherwise a number of teams. The
    // mission offers "GOALS4,CTF": MINGOALS4 is met exactly, MINGOALS5 is not, and HOARD is
    // missing. GOALPERTEAM limits the answer to the 4 goals; without it the answer is 32. Case
    // does not matter, as "ctf" shows.
    struct Case {
        const char *needs;
        int expect;
    };
    const Case cases[] = {
        {"CTF,MINGOALS2,GOALPERTEAM", 4},
        {"MINGOALS5", -1},
        {"", 32},
        {"ctf", 32},
        {"CTF,HOARD", -1},
        {"MINGOALS4", 32},
        {"GOALPERTEAM", 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mission_TestKeywords("flags.mn3", c.needs), c.expect) << c.needs;
    // A file that cannot be opened gives the refusing answer of each query, and an empty string
    // rather than null for the name.
    EXPECT_EQ(mission_TestKeywords("missing.mn3", ""), -1);
    EXPECT_FALSE(mission_AllowsMultiplayer("missing.mn3"));
    EXPECT_STREQ(mission_DisplayName("missing.mn3"), "");
    // The summary does not disturb the current mission.
    EXPECT_EQ(Current_mission.archive, 0);
}

// Three hundred random descriptions, made of noise and of real keywords with bad, missing or small
// values. The fixed seed makes a failing round come back on the next run.
TEST_F(Missions, DamagedDescriptionsNeverLeaveALevelTable) {
    rnd_Seed(57);
    // The draws below use 12 as the length of this list, so the two have to change together.
    const char *words[] = {"NAME",        "LEVEL", "NUMLEVELS", "MINE",       "BRANCH",   "SECRET",
                           "DESCRIPTION", "",      "HOG",       "ENDMISSION", "KEYWORDS", "TRAINER"};
    for (int round = 0; round < 300; round++) {
        std::string text;
        int count = rnd_Next() % 20;
        for (int i = 0; i < count; i++) {
            switch (rnd_Next() % 4) {
            case 0: // random bytes
                for (int j = rnd_Next() % 300; j > 0; j--)
                    text += char(rnd_Next() % 256);
                break;
            case 1: // a huge number
                text += std::string(words[rnd_Next() % 12]) + " 9999999999999999999999";
                break;
            case 2: // a missing value
                text += words[rnd_Next() % 12];
                break;
            // Small numbers, some in range and some not, let a round get past NUMLEVELS and LEVEL
            // and reach the keywords inside a level.
            default:
                text += std::string(words[rnd_Next() % 12]) + " " + std::to_string(rnd_Next() % 5 - 1);
                break;
            }
            // Both kinds of line end, mixed within one file.
            text += rnd_Next() % 2 ? "\n" : "\r\n";
        }
        Put("r.msn", Bytes(text));
        // Either outcome is acceptable for random input; what matters is that a failure leaves no
        // table and no count.
        if (!mission_ParseMsn("r.msn")) {
            EXPECT_EQ(Current_mission.levels, nullptr);
            EXPECT_EQ(Current_mission.num_levels, 0);
        }
        // The summary has to succeed even for text the parser rejects, and its description has to
        // end inside its buffer.
        MissionSummary s;
        ASSERT_TRUE(mission_ReadSummary("r.msn", &s));
        EXPECT_LT(std::strlen(s.desc), sizeof s.desc);
        // The answer is not checked: the call just has to cope with the text.
        mission_TestKeywords("r.msn", "A,B,MINGOALS3,GOALPERTEAM");
    }
}

// Follows the loading screen from before it opens until it closes, with values a careless caller
// might pass. Bar 0 belongs to the level stage and bar 1 to the data stage that comes after it.
TEST_F(Missions, LoadingScreenKeepsItsBarsAndStageLines) {
    ASSERT_TRUE(Parse({{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"MINE", "a.h3l"}}));
    // Nothing happens before the screen is open.
    mission_LoadingScreen(LOADSCREEN_LEVEL, 0.5f, nullptr);
    EXPECT_EQ(mission_LoadingBar(0), 0.0f);
    // The picture is found by name through the search directories, so both the file and the
    // directory must be there before the screen opens.
    Put("a.kgf", h3content::content_TunnelLoad());
    cfile_AddSearchDir(MissionsDirectory, nullptr);
    // The level owns this string, so the old one is released before a fresh copy takes its place;
    // delete[] accepts null.
    delete[] Current_mission.levels[0].progress;
    Current_mission.levels[0].progress = mission_DupString("a.kgf");
    mission_LoadingScreen(LOADSCREEN_OPEN, 0, nullptr);
    EXPECT_EQ(Current_mission.loading_active, 1);
    EXPECT_EQ(Current_mission.loading_picture, 1);
    // A fraction above 1 is cut to a full bar.
    mission_LoadingScreen(LOADSCREEN_LEVEL, 7.0f, "ROOMS");
    EXPECT_EQ(mission_LoadingBar(0), 1.0f);
    EXPECT_EQ(mission_LoadingBar(1), 0.0f);
    // A NaN counts as an empty bar, and being in the data stage means the level bar is full.
    mission_LoadingScreen(LOADSCREEN_DATA, std::nanf(""), "none");
    EXPECT_EQ(mission_LoadingBar(0), 1.0f);
    EXPECT_EQ(mission_LoadingBar(1), 0.0f);
    // The stage changes with each call, so the list keeps being offered lines. It must stop at
    // MAX_STAGE_LINES, and the index just past the end must give null.
    for (int i = 0; i < 20; i++)
        mission_LoadingScreen(LOADSCREEN_LEVEL, 0.25f, i % 2 ? "TERR" : "OBJS");
    EXPECT_EQ(Current_mission.stage_lines, MAX_STAGE_LINES);
    EXPECT_STREQ(mission_StageLine(MAX_STAGE_LINES - 1), loc_StringById(574));
    EXPECT_EQ(mission_StageLine(MAX_STAGE_LINES), nullptr);
    mission_LoadingScreen(LOADSCREEN_DONE, 0, nullptr);
    EXPECT_EQ(mission_LoadingBar(1), 1.0f);
    mission_LoadingScreen(LOADSCREEN_CLOSE, 0, nullptr);
    EXPECT_EQ(Current_mission.loading_active, 0);
    // Search directories are global, and TearDown has no call of its own to drop them.
    cfile_ClearSearchDirs();
}

// The loading screen drawn into the recording back end: every call of its frames, by kind, with and
// without a picture.
class LoadingScreenPictures : public Missions {
  protected:
    // A member, so that it still exists when TearDown resets the renderer that draws into it.
    RecordingBackend Rec;
    void SetUp() override {
        Missions::SetUp();
        ASSERT_TRUE(UseRecorder(Rec));
        // The pixel positions in the expected frames hold for this screen size.
        ScreenWidth = 640;
        ScreenHeight = 480;
        GraphicsReady = true;
        // Already in menu mode: the picture's switch to it starts no real renderer.
        ScreenMode = SM_MENU;
        std::snprintf(level_name, sizeof level_name, "Outpost");
        // Drops whatever was recorded during setup, so the first Log starts with the test's own
        // drawing.
        Rec.Clear();
    }
    // The renderer and its globals are put back first, so the base class does not clean up with
    // the recorder still in use.
    void TearDown() override {
        GraphicsReady = false;
        ScreenMode = SM_NULL;
        level_name[0] = 0;
        renderer_Reset();
        Missions::TearDown();
    }
    // The frame's drawing since the last look, a line each (the state calls between are the renderer's own
    // business); a run of polygons (the picture's chunks) is one line with its count.
    std::string Log() {
        std::string out;
        int polygons = 0;
        // Writes out a pending run of polygons. It runs before a line is added and once after the
        // loop, so 16 polygons followed by a rectangle give "DrawPolygon x16" and then the
        // rectangle, and a run at the very end is not lost.
        auto flush = [&] {
            if (polygons) out += "DrawPolygon x" + std::to_string(polygons) + "\n";
            polygons = 0;
        };
        for (const RecordedCall &c : Rec.Calls) {
            char line[96];
            if (c.op == "DrawPolygon") {
                polygons++;
                continue;
            }
            if (c.op == "FillRectangle") {
                std::snprintf(line, sizeof line, "FillRectangle %06x %g %g %g %g\n",
                              static_cast<unsigned>(c.args[0]), c.args[1], c.args[2], c.args[3], c.args[4]);
            } else if (c.op == "BeginFrame" || c.op == "ClearToColor" || c.op == "Flip") {
                std::snprintf(line, sizeof line, "%s\n", c.op.c_str());
            } else {
                // Skipped without a flush, so a state call between two polygons does not split
                // their run.
                continue;
            }
            flush();
            out += line;
        }
        flush();
        // Looking empties the record: a second Log with no drawing in between returns an empty
        // string.
        Rec.Clear();
        return out;
    }
};

// Plays the same four frames twice, first without a picture and then with the default one, stored
// here as tunnelload.kgf.
TEST_F(LoadingScreenPictures, EachKindDrawsItsFrame) {
    ASSERT_TRUE(Parse({{"NUMLEVELS", "1"}, {"LEVEL", "1"}, {"MINE", "a.h3l"}}));
    Put("tunnelload.kgf", h3content::content_TunnelLoad());
    cfile_AddSearchDir(MissionsDirectory, nullptr);
    for (bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "with a picture" : "without");
        if (!picture) GameModeFlags = GM_MULTI; // the level names none and a network game takes no default
        mission_LoadingScreen(LOADSCREEN_OPEN, 0, nullptr);
        EXPECT_EQ(Current_mission.loading_picture, picture ? 1 : 0);
        // The picture is chosen when the screen opens, so the network flag is needed just for that
        // call.
        GameModeFlags = 0;
        std::string open = Log();
        EXPECT_EQ(open.find("Flip"), std::string::npos) << "opening draws nothing";
        // Bars at x 16, 260 wide and 21 high, at y 375 and 440: grey behind them without a picture, red
        // as far as their values go.
        const std::string bars = picture ? "" : "FillRectangle c0c0c0 16 375 276 396\n";
        const std::string grey2 = picture ? "" : "FillRectangle c0c0c0 16 440 276 461\n";
        const std::string start = picture ? "BeginFrame\nDrawPolygon x16\n" : "BeginFrame\nClearToColor\n";
        // Bar widths follow from 260 pixels: 0.5 gives 130, so red runs from 16 to 146, and 0.25
        // gives 65, ending at 81. The data stage draws the first bar full, and the done stage
        // fills both whatever the fraction. Kind 7 comes after them to show that bars are worked
        // out from the call and not carried over.
        struct Step {
            int kind;
            float fraction;
            const char *stage;
            std::string frame;
        } steps[] = {
            {LOADSCREEN_LEVEL, 0.5f, "ROOM",
             start + bars + "FillRectangle a60707 16 375 146 396\n" + grey2 + "Flip\n"},
            {LOADSCREEN_DATA, 0.25f, nullptr,
             start + bars + "FillRectangle a60707 16 375 276 396\n" + grey2 +
                 "FillRectangle a60707 16 440 81 461\nFlip\n"},
            {LOADSCREEN_DONE, 0, nullptr,
             start + bars + "FillRectangle a60707 16 375 276 396\n" + grey2 +
                 "FillRectangle a60707 16 440 276 461\nFlip\n"},
            {7, 0.5f, nullptr, start + bars + grey2 + "Flip\n"}, // any other kind: both bars empty
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.kind);
            mission_LoadingScreen(step.kind, step.fraction, step.stage);
            EXPECT_EQ(Log(), step.frame);
        }
        // One step of the four names a stage, and the null ones add no line.
        EXPECT_EQ(Current_mission.stage_lines, picture ? 1 : 0) << "the rooms' stage line, with a picture";
        mission_LoadingScreen(LOADSCREEN_CLOSE, 0, nullptr);
        EXPECT_EQ(Log(), "") << "closing draws nothing";
        EXPECT_EQ(Current_mission.loading_picture, 0);
        mission_LoadingScreen(LOADSCREEN_LEVEL, 0.5f, nullptr);
        EXPECT_EQ(Log(), "") << "nothing while closed";
    }
    cfile_ClearSearchDirs();
}

// With 1 the frame is flipped at once; with 0 it is left for the caller to show. A null text is
// accepted. Log leaves text calls out, so the wording is not checked here.
TEST_F(LoadingScreenPictures, TheInfoScreenClearsAndShowsAtOnceOnlyWhenAsked) {
    mission_InfoScreen("Title", "text", 1);
    EXPECT_EQ(Log(), "BeginFrame\nClearToColor\nFlip\n");
    mission_InfoScreen("Title", nullptr, 0);
    EXPECT_EQ(Log(), "BeginFrame\nClearToColor\n");
}

// The table holds three strings per goal in the order title, short text, description, so goal i
// starts at string 3 * i. Goal 1 finds strings 3 and 4 but no 5, and goal 2 would start at 6. A
// missing string leaves the goal's earlier text, which is why recognisable defaults are set first.
TEST_F(Missions, TheLevelsStringTableNamesItsGoals) {
    LevelGoals.ClearAll();
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(LevelGoals.AddGoal(true), i);
        LevelGoals.Goal(i)->AssignTitle("untitled");
        LevelGoals.Goal(i)->SetBriefText("plain");
    }
    // Five strings: goal 1 lacks its description, goal 2 gets nothing.
    Put("t.str", h3writers::str_Build(h3writers::str_English(
                     {"Find the key", "Key", "It is in the vault.", "Open the door", "Door"})));
    cfile_AddSearchDir(MissionsDirectory, nullptr);
    // The table is found from the level's name, with the extension changed to .str.
    mission_ApplyLevelText("t.h3l");
    cfile_ClearSearchDirs();
    char text[128];
    struct Want {
        const char *title, *shortText, *brief;
    } want[] = {{"Find the key", "Key", "It is in the vault."},
                {"Open the door", "Door", "plain"},
                {"untitled", "", "plain"}};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        LevelGoals.Goal(i)->CopyTitle(text, sizeof text);
        EXPECT_STREQ(text, want[i].title);
        LevelGoals.Goal(i)->CopyShortText(text, sizeof text);
        EXPECT_STREQ(text, want[i].shortText);
        LevelGoals.Goal(i)->CopyBriefText(text, sizeof text);
        EXPECT_STREQ(text, want[i].brief);
    }
    // No table: nothing changes.
    mission_ApplyLevelText("none.h3l");
    LevelGoals.Goal(0)->CopyTitle(text, sizeof text);
    EXPECT_STREQ(text, "Find the key");
    // The goals are global and would otherwise still be there for the next test.
    LevelGoals.ClearAll();
}

// Shared blocks are found by a number and a name. Parsing again, even the same description, has to
// empty the pool: the lookup gives -1 and the old handle can no longer be locked.
TEST_F(Missions, ASecondMissionFindsNoSharedPoolOfTheFirst) {
    ASSERT_TRUE(Parse(TwoLevels()));
    int block = talvor_SharedCreateBlock(16, 7, "Allies");
    ASSERT_GE(block, 0);
    ASSERT_EQ(talvor_SharedBlockHandle(7, "Allies"), block);
    ASSERT_TRUE(Parse(TwoLevels()));
    EXPECT_EQ(talvor_SharedBlockHandle(7, "Allies"), -1);
    EXPECT_EQ(talvor_SharedLockBlock(block), nullptr);
    // Numbering starts again, as in a fresh run.
    EXPECT_EQ(talvor_SharedCreateBlock(16, 7, "Allies"), block);
    // Clearing without loading another mission empties the pool too.
    mission_Clear();
    EXPECT_EQ(talvor_SharedBlockHandle(7, "Allies"), -1);
}

// The flag has to be dropped before the level file is opened, or a failed start would leave it
// set.
TEST_F(Missions, ALevelStartEndsTheControlsHelpOfTheLast) {
    ASSERT_TRUE(Parse(TwoLevels()));
    HudControlsHelp = true;
    // The level file is missing: the start fails, and still the help is gone.
    EXPECT_FALSE(mission_StartLevelN(1));
    EXPECT_FALSE(HudControlsHelp);
}

// Loads a complete generated mission, to check that the description and the files packed beside it
// fit together.
TEST_F(Missions, SampleMissionChainsItsLevels) {
    Put("sample.mn3", h3content::content_SampleMission());
    ASSERT_TRUE(mission_ParseMsn("sample.mn3"));
    EXPECT_STREQ(Current_mission.name, "Sample Run");
    ASSERT_EQ(Current_mission.num_levels, 2);
    EXPECT_STREQ(Current_mission.levels[0].filename, "level1.h3l");
    EXPECT_STREQ(Current_mission.levels[0].progress, "tunnelload.kgf");
    EXPECT_STREQ(Current_mission.levels[1].filename, "level2.h3l");
    // Masked, since the level may carry further flags that do not matter here.
    EXPECT_EQ(Current_mission.levels[1].flags & LVLFLAG_FINAL, LVLFLAG_FINAL);
    for (int i = 0; i < 2; i++)
        EXPECT_STREQ(Current_mission.levels[i].score, "sample.kmf");
    // The level files, goal texts and music are read from the mounted archive.
    EXPECT_EQ(cfile_Exists("sample.kmf"), 2);
    EXPECT_EQ(cfile_Exists("mine1.ksf"), 2);
    EXPECT_EQ(cfile_Exists("level1.h3l"), 2);
    EXPECT_EQ(cfile_Exists("level1.str"), 2);
    EXPECT_EQ(cfile_Exists("sample.gam"), 2);
    EXPECT_EQ(Num_addon_tables, 1);
    // Clearing unmounts the archive, and its files can no longer be found.
    mission_Clear();
    EXPECT_EQ(cfile_Exists("level1.h3l"), 0);
}

} // namespace
