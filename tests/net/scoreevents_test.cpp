// Score events: what a connection module that reports scores is told, through its own entry, of kills,
// players coming and going, the player list and the frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "h3netmodule.h"
#include "mission/talvor.h"
#include "net/multidll.h"
#include "objects/player.h"
#include "platform/modules.h"
#include "testdir.h"

namespace {

namespace fs = std::filesystem;

// One logged call into the module's score entry. The module writes a line per event, holding the
// number, a separator and the data, and Events() reads those lines back into this form for the
// tests to compare.
struct Event {
    int event;
    std::string data; // the record in hexadecimal, or the text
};

// The tests' build of the Direct TCP~IP module, as the connection module beside the program: with
// "H3_SCORE_LOG" set it switches reporting on and logs every event it gets. The module players get has no
// score entry.
constexpr const char *ScoringModule = H3_NETMODULE_TEST_DIR "/directip_score.so";

// The code under test works on globals (the player table, the mode flags, the directories, the
// command line), so each test begins with a known set: a network game, no options, every callsign
// empty and nothing yet sent.
class ScoreEvents : public ::testing::Test {
  protected:
    std::string root, log;
    uint32_t savedModes = 0;
    void SetUp() override {
        mem_StartHeap();
        root = MakeScratchDir("h3score");
        ASSERT_FALSE(root.empty());
        for (const char *sub : {"/online", "/tmp", "/data"})
            fs::create_directory(root + sub);
        plat_SetProgramDirectory(root.c_str());
        std::snprintf(TempDirectory, sizeof TempDirectory, "%s/tmp", root.c_str());
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s/data", root.c_str());
        log = root + "/scores";
        // Set before a test calls Load(), since the tests expect reporting to be on as soon as
        // loading returns.
        setenv("H3_SCORE_LOG", log.c_str(), 1);
        savedModes = GameModeFlags;
        GameModeFlags = GM_NETWORK;
        // The server and game id events go once per program run. Without this reset, a test's
        // result would depend on which tests ran before it in the same process.
        multidll_ResetScoreEvents();
        args_Reset();
        ClearPlayers();
    }
    void TearDown() override {
        // The module is unloaded while its directory and the heap still exist; both are taken away
        // at the end.
        multidll_Unload();
        talvor_DeleteUnpackedDlls(false);
        unsetenv("H3_SCORE_LOG");
        plat_SetProgramDirectory(nullptr);
        TempDirectory[0] = 0;
        BaseDirectory[0] = 0;
        GameModeFlags = savedModes;
        multidll_ResetScoreEvents();
        args_Reset();
        ClearPlayers();
        fs::remove_all(root);
        mem_DestroyHeap();
    }
    // An empty callsign marks a slot as unused for the player list, so a name left behind would
    // add a row to a later test's record.
    static void ClearPlayers() {
        for (PlayerRecord &p : Players) {
            std::memset(p.callsign, 0, sizeof p.callsign);
            p.kills = p.deaths = 0;
        }
    }
    static void Player(int slot, const char *callsign, int kills, int deaths) {
        std::snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "%s", callsign);
        Players[slot].kills = static_cast<int16_t>(kills);
        Players[slot].deaths = static_cast<int16_t>(deaths);
    }
    // Copies the library under the name the loader is asked for. Overwriting lets one test swap
    // modules between loads, as the last test does after each unload.
    bool Load(const char *library = ScoringModule) {
        fs::copy_file(library, root + "/online/Direct TCP~IP.h3c", fs::copy_options::overwrite_existing);
        return multidll_Load("Direct TCP~IP");
    }
    // What the module logged since the last call.
    std::vector<Event> Events() {
        std::vector<Event> out;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            Event e{};
            // Extraction stops at the separator, get() takes that one character, and the rest of
            // the line is kept with its spaces, so "A callsign of 19 ch" survives whole. With
            // nothing after the number, the data stays empty.
            words >> e.event;
            words.get();
            std::getline(words, e.data);
            out.push_back(e);
        }
        in.close();
        // Deleting the log makes the next call return later events only. When nothing was logged
        // there is no file, and the result is an empty list.
        fs::remove(log);
        return out;
    }
};

// Two digits make a byte and an odd last digit is ignored: "07ff3" gives 7 and 255.
std::vector<uint8_t> Unhex(const std::string &hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
// Reads up to the first zero byte without regard to the vector's end, so callers check the
// record's size first.
std::string TextAt(const std::vector<uint8_t> &bytes, size_t at) {
    return std::string(reinterpret_cast<const char *>(bytes.data() + at));
}
// Low byte first, then the cast restores the sign: FD FF becomes 0xFFFD, which is -3.
int Int16At(const std::vector<uint8_t> &bytes, size_t at) {
    return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
}

TEST_F(ScoreEvents, KillsArrivalsAndDeparturesCarryTheCallsigns) {
    ASSERT_TRUE(Load());
    ASSERT_TRUE(ScoreReporting) << "the module switched reporting on";
    Player(2, "Vesk", 0, 0);
    // Nineteen characters and the terminator fill the 20 bytes of a callsign exactly, the longest
    // name the record can hold uncut.
    Player(5, "A callsign of 19 ch", 0, 0);
    multidll_ScoreKill(2, 5);
    multidll_ScoreKill(5, 5);
    multidll_ScorePlayerJoined(2);
    multidll_ScorePlayerLeft(5);
    // Slots no player can hold are not reported.
    multidll_ScoreKill(-1, 5);
    multidll_ScoreKill(2, MAX_PLAYERS);
    multidll_ScorePlayerJoined(MAX_PLAYERS);
    std::vector<Event> got = Events();
    // Four valid calls came first; the three with a slot of -1 or MAX_PLAYERS must add nothing.
    ASSERT_EQ(got.size(), 4u);
    std::vector<uint8_t> kill = Unhex(got[0].data);
    EXPECT_EQ(got[0].event, H3_SCORE_KILL);
    ASSERT_EQ(kill.size(), 40u);
    EXPECT_EQ(TextAt(kill, 0), "Vesk");
    EXPECT_EQ(TextAt(kill, 20), "A callsign of 19 ch");
    std::vector<uint8_t> suicide = Unhex(got[1].data);
    ASSERT_EQ(suicide.size(), 40u);
    EXPECT_EQ(TextAt(suicide, 0), TextAt(suicide, 20)) << "a suicide names the player twice";
    EXPECT_EQ(got[2].event, H3_SCORE_JOINED);
    EXPECT_EQ(got[2].data, "Vesk");
    EXPECT_EQ(got[3].event, H3_SCORE_LEFT);
    EXPECT_EQ(got[3].data, "A callsign of 19 ch");
}

TEST_F(ScoreEvents, ThePlayerListHoldsTheNamedSlotsInOrderWithTheirCounts) {
    ASSERT_TRUE(Load());
    Player(0, "Host", 7, 1);
    Player(4, "Fourth", 2, 9);
    // A negative count and one above 255 show that both bytes and the sign get through.
    Player(9, "Ninth", -3, 300);
    multidll_ScorePlayerList();
    std::vector<Event> got = Events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, H3_SCORE_PLAYER_LIST);
    std::vector<uint8_t> list = Unhex(got[0].data);
    // The layout is a 4-byte count, 32 callsigns of 20 bytes (4 to 643), 32 deaths of 2 bytes (644
    // to 707) and 32 kills of 2 bytes (708 to 771).
    ASSERT_EQ(list.size(), 772u);
    EXPECT_EQ(list[0] | list[1] << 8 | list[2] << 16 | list[3] << 24, 3);
    // Rows are packed, not indexed by slot: slot 4 becomes row 1, so its callsign is at 4 + 20 =
    // 24, its deaths at 644 + 2 and its kills at 708 + 2.
    const struct {
        size_t callsignAt, deathsAt, killsAt;
        const char *callsign;
        int deaths, kills;
    } rows[] = {
        {4, 644, 708, "Host", 1, 7},
        {24, 646, 710, "Fourth", 9, 2},
        {44, 648, 712, "Ninth", 300, -3},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.callsign);
        EXPECT_EQ(TextAt(list, r.callsignAt), r.callsign);
        EXPECT_EQ(Int16At(list, r.deathsAt), r.deaths);
        EXPECT_EQ(Int16At(list, r.killsAt), r.kills);
    }
    // Three callsigns end at 4 + 3 * 20 = 64, and the deaths begin at 644.
    for (size_t at = 64; at < 644; at++)
        ASSERT_EQ(list[at], 0) << "nothing past the third callsign, at " << at;
    EXPECT_EQ(Int16At(list, 650), 0);
    EXPECT_EQ(Int16At(list, 714), 0);
}

TEST_F(ScoreEvents, TheScoreServerAndGameIdGoOnceInTheProgramsLifeBeforeTheFirstFrame) {
    args_Gather("-scoreserver scores.example:4000 -gameid 77aa");
    ASSERT_TRUE(Load());
    multidll_ScoreFrame();
    multidll_ScoreFrame();
    std::vector<Event> got = Events();
    // The first frame call yields server, game id and frame; the second yields a frame alone.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].event, H3_SCORE_SERVER);
    EXPECT_EQ(got[0].data, "scores.example:4000");
    EXPECT_EQ(got[1].event, H3_SCORE_GAME_ID);
    EXPECT_EQ(got[1].data, "77aa");
    EXPECT_EQ(got[2].event, H3_SCORE_FRAME);
    EXPECT_EQ(got[2].data, "") << "the frame carries nothing";
    EXPECT_EQ(got[3].event, H3_SCORE_FRAME);
    // A later game, another module load: frames only.
    multidll_Unload();
    ASSERT_TRUE(Load());
    multidll_ScoreFrame();
    got = Events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, H3_SCORE_FRAME);

    // Without the options only frames ever go.
    multidll_ResetScoreEvents();
    // The reset above allows the once-only events again, so their absence here comes from the
    // missing options and not from having been sent already.
    args_Reset();
    multidll_ScoreFrame();
    got = Events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].event, H3_SCORE_FRAME);
}

TEST_F(ScoreEvents, NothingIsSentOutsideANetworkGameOrWithoutTheEntryOrReporting) {
    Player(0, "Host", 1, 1);
    auto everything = [] {
        multidll_ScoreKill(0, 0);
        multidll_ScorePlayerJoined(0);
        multidll_ScorePlayerLeft(0);
        multidll_ScorePlayerList();
        multidll_ScoreFrame();
    };
    // The cases separate two conditions, reporting and a bound entry. A module that has the entry
    // but leaves reporting off ends up unbound as well.
    const struct {
        const char *why;
        uint32_t modes;
        bool log; // the module switches reporting on
        const char *module;
        bool forceOn; // reporting switched on after loading, behind the loader's back
        bool bound;   // the entry is bound: a direct send reaches it
    } cases[] = {
        {"a single-player game", GM_NORMAL, true, ScoringModule, false, true},
        {"reporting left off", GM_NETWORK, false, ScoringModule, false, false},
        {"no score entry", GM_NETWORK, true, H3_DIRECTIP_MODULE, false, false},
        {"no score entry, switched on later", GM_NETWORK, true, H3_DIRECTIP_MODULE, true, false},
        {"no module", GM_NETWORK, true, nullptr, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        multidll_ResetScoreEvents();
        GameModeFlags = c.modes;
        if (c.log)
            setenv("H3_SCORE_LOG", log.c_str(), 1);
        else
            unsetenv("H3_SCORE_LOG");
        if (c.module) {
            ASSERT_TRUE(Load(c.module));
        }
        // With the flag forced on, the reporting check no longer holds the builders back, so the
        // missing entry alone must stop them.
        if (c.forceOn) ScoreReporting = true;
        everything();
        if (!c.forceOn) {
            EXPECT_EQ(ScoreReporting, c.bound) << "the loader keeps reporting on only with the entry";
        }
        // The direct send returns the event's number when it reaches the entry and 0 otherwise. It
        // ignores the game mode, which is why the single-player case still logs one event.
        EXPECT_EQ(multidll_SendScoreEvent(H3_SCORE_FRAME, nullptr), c.bound ? H3_SCORE_FRAME : 0);
        multidll_Unload();
        ScoreReporting = false;
        setenv("H3_SCORE_LOG", log.c_str(), 1);
        std::vector<Event> got = Events();
        // The direct send goes whenever the entry is bound; the builders sent nothing.
        EXPECT_EQ(got.size(), c.bound ? 1u : 0u);
    }
}

} // namespace
