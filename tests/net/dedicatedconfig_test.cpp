// The dedicated server's configuration file and console lines against its table of server variables:
// where each row may be set from, the clamps and effects, the notices, and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "content/missions.h"
#include "content/strings.h"
#include "core/app/appshell.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/console/dbgcon.h"
#include "core/localization.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "game/appstart.h"
#include "game/init.h"
#include "game/modeloop.h"
#include "mission/mission.h"
#include "mutation.h"
#include "net/dedicated.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "net/remoteconsole.h"
#include "netfixture.h"
#include "objects/object.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "platform/sockets.h"
#include "testdir.h"
#include "writers/kgfwriter.h"
#include "restore.h"

namespace {

// One call of the HUD hook as the tests see it. The target is a player's slot, or -1 when the text
// goes to everyone.
struct HudSent {
    uint32_t color;
    std::string text;
    int target;
};
// These three logs are globals because the hooks that fill them capture nothing and so cannot
// reach the fixture. They outlive a test, so SetUp and TearDown both empty them.
std::vector<HudSent> HudLog;
std::vector<std::string> Stages;
std::vector<std::pair<int, std::string>> ModuleEvents;

class Dedicated : public ::testing::Test {
  protected:
    std::string dir;
    // Index in Object_info of the one powerup the tests register. The powerup case looks here for
    // the effect of its line.
    int shield = -1;

    // The order matters: the string table is written to the scratch directory, the directory is
    // made searchable, and only then is the table loaded. The expected notices are later built
    // from that same table.
    void SetUp() override {
        mem_StartHeap();
        dir = MakeScratchDir("dedicated");
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(h3writers::SaveBytes(dir + "/h3.str", h3content::content_MainStringTable()));
        cfile_ClearSearchDirs();
        ASSERT_TRUE(cfile_AddSearchDir(dir.c_str(), nullptr));
        loc_FreeMainTable();
        loc_SelectLanguage(LANG_ENGLISH);
        ASSERT_GT(loc_LoadMainTable(), 0);
        objinfo_InitTable();
        shield = objinfo_Alloc(OBJ_POWERUP, false, false, false);
        std::strcpy(Object_info[shield].name, "Shield Orb");
        // Allowed at first, so that DisallowPowerup has something to change.
        Object_info[shield].multi_allowed = 1;
        Reset();
        HudLog.clear();
        Stages.clear();
        ModuleEvents.clear();
        DedicatedHudSend = [](uint32_t color, const char *text, int target) {
            HudLog.push_back({color, text, target});
        };
        // Records the names of the stages reached. The tests use it to see that multi_EndLevel or
        // multi_LeaveGame was entered.
        trace_Sink = [](const char *stage) { Stages.emplace_back(stage); };
        GameModuleEvents = [](int event, GameModuleEvent *record) {
            // The record or its text may be null, and a std::string cannot be made from a null
            // pointer, so an empty text is stored instead.
            ModuleEvents.emplace_back(event, record && record->text ? record->text : "");
        };
        DedicatedServer = true;
        dbgcon_OnCreate(nullptr);
    }
    // The hooks are taken out before the logs are emptied. The HUD hook gets its real sender back
    // rather than null, and the scratch directory is deleted only after it has left the search
    // path.
    void TearDown() override {
        DedicatedServer = false;
        GameModuleEvents = nullptr;
        GameModuleEventData = GameModuleEvent{};
        trace_Sink = nullptr;
        DedicatedHudSend = multi_SendHudMessage;
        Reset();
        Players[SERVER_PLAYER_SLOT].callsign[0] = 0;
        objinfo_InitTable();
        loc_FreeMainTable();
        cfile_ClearSearchDirs();
        std::filesystem::remove_all(dir);
        HudLog.clear();
        Stages.clear();
        ModuleEvents.clear();
    }
    // Brings the settings the cases look at to a known start. The table-driven tests call it
    // before every case, so no case sees what an earlier one set.
    static void Reset() {
        multi_ClearContext(Multi);
        multi_SelectRecords();
        args_Reset();
        LocalJoinState = JOIN_STATE_PLAYING;
        MultiNextLevel = -1;
        // A zero in the first character makes each of these four texts empty.
        DedicatedMotd[0] = OnlineLoginName[0] = OnlinePassword[0] = DedicatedConsolePassword[0] = 0;
        std::strcpy(OnlineLobbyName, "global");
        DedicatedAllowRemoteConsole = 0;
        DedicatedRemoteConsolePort = 2092;
        // Starts below the smallest value the NumTeams row gives, so the clamp from 1 to 2 shows
        // as a change.
        DedicatedTeamCount = 1;
        DedicatedStartLevel = 1;
        ServerQuitMinutes = 0;
        ServerStartTime = 0;
        AppQuitRequested = false;
        app_SetMode(APPMODE_NEW_GAME);
        std::strcpy(Players[SERVER_PLAYER_SLOT].callsign, "Server");
    }
    // Everything on the console, its rows one after another.
    static std::string Screen() {
        std::string all;
        for (int row = 0; row < DBGCON_ROWS; row++)
            all += std::string(dbgcon_Row(row)) + "\n";
        return all;
    }
    static bool Shows(const std::string &text) {
        // A notice may wrap at the console's width: look for it with the rows joined.
        std::string joined;
        for (int row = 0; row < DBGCON_ROWS; row++) {
            std::string r = dbgcon_Row(row);
            // Trailing blanks are cut first, so only a row with text up to its last column counts
            // as full.
            while (!r.empty() && r.back() == ' ')
                r.pop_back();
            // A full row is taken to run on into the next and gets no line end. A shorter row gets
            // one, so a text cannot match across two separate notices.
            joined += r.size() == DBGCON_COLUMNS ? r : r + "\n";
        }
        return joined.find(text) != std::string::npos;
    }
    // Text id with its argument, as the console shows it.
    static std::string Notice(int id, const char *argument = nullptr) {
        char line[512];
        if (!argument) return loc_StringById(id);
        // The return type is std::string, so the text is copied out before the local buffer goes
        // away.
        return loc_Format(line, sizeof line, id, argument);
    }
    // The default header is the first line the server asks for. A caller passes another to have
    // the file refused, or an empty one when the body brings its own.
    std::string Config(const std::string &body, const char *header = "[server config file]\n") const {
        std::string path = dir + "/server.cfg";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << header << body;
        return path;
    }
    // Goes through the command line as a real start does. The arguments are emptied first, or
    // those of an earlier start would still be there.
    static bool Init(const std::string &path) {
        args_Reset();
        args_Gather(("-dedicated " + path).c_str());
        return dedicated_Init();
    }
};

// Each case writes a file, starts the server with it and looks at the settings left behind. The
// start itself is meant to fail, but only after the settings have been taken.
TEST_F(Dedicated, TheConfigurationFile) {
    struct Case {
        const char *name;
        std::string body;
        std::function<void()> check;
    };
    // Bound once, before the loop resets anything, so the checks rely on Netgame staying at the
    // same record through every Reset.
    NetGame &g = *Netgame;
    const Case cases[] = {
        {"a time limit of 0 stores 0 and clears its flag", "TimeLimit 5\nTimeLimit 0\nKillGoal=3\n",
         [&] {
             // The later line wins: 5 sets the limit and its flag, then 0 takes both back.
             // KillGoal=3 also shows that an equals sign separates as a blank does.
             EXPECT_EQ(g.timeLimit, 0);
             EXPECT_EQ(g.flags & NF_TIMER, 0u);
             EXPECT_EQ(g.killGoal, 3);
             EXPECT_NE(g.flags & NF_KILLGOAL, 0u);
         }},
        {"the clamps",
         "MaxPlayers 40\nPPS 1\nNumTeams 1\nSetDifficulty 9\nRemoteConsolePort 0\nRespawnTime -5\n",
         [&] {
             // Each value is moved to the nearest end of its range: 40 players become 32,
             // difficulty 9 becomes 4, port 0 becomes 1 and a respawn time of -5 becomes 0.
             EXPECT_EQ(g.maxPlayers, 32);
             EXPECT_EQ(g.pps, 2);
             EXPECT_EQ(DedicatedTeamCount, 2);
             EXPECT_EQ(g.difficulty, 4);
             EXPECT_EQ(DedicatedRemoteConsolePort, 1);
             EXPECT_EQ(g.respawnTime, 0);
         }},
        {"rows without a range are not clamped", "BrightPlayers 7\nSetLevel 99\n",
         [&] {
             // A value other than 0 sets the flag, so 7 works as 1 would.
             EXPECT_NE(g.flags & NF_BRIGHT_PLAYERS, 0u);
             EXPECT_EQ(DedicatedStartLevel, 99);
         }},
        {"console rows are refused with 752", "Quit 1\nSay hello\nEndLevel\n",
         [&] {
             EXPECT_TRUE(Shows(Notice(752, "Quit"))) << Screen();
             EXPECT_TRUE(Shows(Notice(752, "Say"))) << Screen();
             // The mode shows that the refused Quit did nothing, and the empty log shows the same
             // for Say.
             EXPECT_EQ(app_Mode(), APPMODE_NEW_GAME);
             EXPECT_TRUE(HudLog.empty());
         }},
        {"each setting is shown, the passwords hidden",
         "GameName \"Friday night\"\nConsolePassword hunter2\nQMOPassword swordfish\nQMOUsername pilot\n",
         [&] {
             // The quotes are stripped and the blank inside is kept. The passwords are stored in
             // full and hidden only on the console: the seven characters of hunter2 appear as
             // eight stars.
             EXPECT_STREQ(g.gameName, "Friday night");
             EXPECT_STREQ(DedicatedConsolePassword, "hunter2");
             EXPECT_STREQ(OnlinePassword, "swordfish");
             EXPECT_TRUE(Shows("GameName is now Friday night")) << Screen();
             EXPECT_TRUE(Shows("QMOUsername is now pilot")) << Screen();
             EXPECT_TRUE(Shows("ConsolePassword is now ********")) << Screen();
             EXPECT_EQ(Screen().find("hunter2"), std::string::npos);
             EXPECT_EQ(Screen().find("swordfish"), std::string::npos);
         }},
        {"peer-to-peer and the permissable server exclude each other", "Permissable 1\nPeer2Peer 1\n",
         [&] {
             // Permissable comes first in the file and is cleared by the later Peer2Peer, so the
             // last of the two lines decides.
             EXPECT_NE(g.flags & NF_PEER_PEER, 0u);
             EXPECT_EQ(g.flags & NF_PERMISSABLE, 0u);
         }},
        {"and the other way", "Peer2Peer 1\nPermissable 1\nAllowMouselook 1\nRandomizeRespawn 0\n",
         [&] { EXPECT_EQ(g.flags, NF_PERMISSABLE | NF_ALLOW_MLOOK); }},
        {"texts are cut to their rows",
         "GameName " + std::string(40, 'g') +
             "\nMissionName m.mn3\nScriptname ctf\nMOTD Welcome to the arena\n"
             "QMOHostingLobby lobby2\n",
         [&] {
             // Of the 40 letters 31 are kept; the rest of the name is dropped without the line
             // being refused.
             EXPECT_EQ(std::string(g.gameName), std::string(31, 'g'));
             EXPECT_STREQ(g.missionFile, "m.mn3");
             EXPECT_STREQ(g.moduleName, "ctf");
             EXPECT_STREQ(DedicatedMotd, "Welcome to the arena");
             EXPECT_STREQ(OnlineLobbyName, "lobby2");
         }},
        {"unknown keywords and comments are skipped", "Colour red\n@PPS 3\nPPS 12\n",
         [&] { EXPECT_EQ(g.pps, 12); }},
        {"powerups", "DisallowPowerup Shield Orb\n",
         [&] {
             EXPECT_EQ(Object_info[shield].multi_allowed, 0);
             EXPECT_TRUE(Shows(Notice(516, "Shield Orb"))) << Screen();
         }},
        {"a settings file that is not there", "MultiSettingsFile nothere.mps\n",
         [&] { EXPECT_TRUE(Shows(Notice(515, "nothere.mps"))) << Screen(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings go back first and the console starts afresh after them, so a notice found
        // later belongs to this case.
        Reset();
        dbgcon_OnCreate(nullptr);
        HudLog.clear();
        // A module that cannot load ends the start after the file is read.
        EXPECT_FALSE(Init(Config(c.body + "ConnectionName No such module\n")));
        // This notice comes from the last line of the file, so it proves that reading got past
        // every line of the case before the start failed.
        EXPECT_TRUE(Shows(Notice(507, "No such module"))) << Screen();
        c.check();
    }
}

// The data set's server configuration hosts Anarchy on the network mission over Direct TCP~IP.
TEST_F(Dedicated, TheSampleConfiguration) {
    std::string path = dir + "/server.cfg";
    ASSERT_TRUE(h3writers::SaveBytes(path, h3content::content_ServerConfig()));
    // SetUp has already emptied the arguments, so this is the whole command line.
    args_Gather(("-dedicated " + path).c_str());
    // Not this test's to load: the connection module.
    dedicated_Init();
    EXPECT_STREQ(Netgame->missionFile, "netarena.mn3");
    EXPECT_STREQ(Netgame->moduleName, "Anarchy");
    EXPECT_STREQ(Netgame->connectionName, "Direct TCP~IP");
    EXPECT_STREQ(Netgame->gameName, "Vault Arena");
    EXPECT_EQ(Netgame->killGoal, 20);
    EXPECT_NE(Netgame->flags & NF_KILLGOAL, 0u);
    EXPECT_NE(DedicatedMotd[0], 0);
    // Looks for the wording of a refusal, so a row in the sample that the file may not set would
    // show here.
    EXPECT_FALSE(Shows("cannot be set")) << Screen();
}

// The console is not started afresh between these starts. Each refusal is told by its own notice:
// 513 for a wrong first line, 512 for the switch without a file and 511 for no switch.
TEST_F(Dedicated, FilesAndCommandLinesThatAreRefused) {
    Reset();
    EXPECT_FALSE(Init(Config("PPS 12\n", "[client config file]\n")));
    EXPECT_TRUE(Shows(Notice(513))) << Screen();
    EXPECT_EQ(Netgame->pps, 10); // the default, the file not read
    EXPECT_FALSE(Init(dir + "/missing.cfg"));
    args_Reset();
    args_Gather("-dedicated");
    EXPECT_FALSE(dedicated_Init());
    EXPECT_TRUE(Shows(Notice(512))) << Screen();
    args_Reset();
    EXPECT_FALSE(dedicated_Init());
    EXPECT_TRUE(Shows(Notice(511))) << Screen();
    // The result is 2 because the switch is the second word on the line.
    args_Gather("-nointro -dedicated x.cfg");
    EXPECT_EQ(dedicated_CheckCommandLine(), 2);
}

TEST_F(Dedicated, ConsoleLines) {
    struct Case {
        const char *name;
        std::string line;
        // What dedicated_DoCommand returns. A known row counts as understood even when it is
        // refused, while an unknown name or a blank line does not.
        bool understood;
        std::function<void()> check;
    };
    NetGame &g = *Netgame;
    const Case cases[] = {
        {"a file-only row is refused with 753", "TimeLimit 10", true,
         [&] {
             EXPECT_EQ(g.timeLimit, 0);
             EXPECT_TRUE(Shows(Notice(753, "TimeLimit"))) << Screen();
         }},
        {"an unknown name", "bogus 3", false, [&] { EXPECT_TRUE(Shows(Notice(519, "bogus"))) << Screen(); }},
        {"an empty line", "   ", false, [&] { EXPECT_FALSE(Shows("bogus")); }},
        {"say to player 2", "Say 2: hello there", true,
         [&] {
             // Keeps HudLog[0] from being read when nothing was sent. A failed assertion leaves
             // only this lambda, so the loop goes on with the next case.
             ASSERT_EQ(HudLog.size(), 1u);
             EXPECT_EQ(HudLog[0].target, 2);
             EXPECT_EQ(HudLog[0].color, 0x80FFu);
             EXPECT_NE(HudLog[0].text.find("Server"), std::string::npos) << HudLog[0].text;
             EXPECT_NE(HudLog[0].text.find("hello there"), std::string::npos) << HudLog[0].text;
             // The address in front of the colon is taken off together with the blank after it, so
             // the players see neither.
             EXPECT_EQ(HudLog[0].text.find("2:"), std::string::npos) << HudLog[0].text;
             EXPECT_EQ(HudLog[0].text.find("  hello"), std::string::npos) << HudLog[0].text;
         }},
        {"say to a player by name", "Say Blake: hi", true,
         [&] {
             ASSERT_EQ(HudLog.size(), 1u);
             // Slot 4 carries the callsign "blake" and the line says "Blake", so names match
             // whatever their case.
             EXPECT_EQ(HudLog[0].target, 4);
             EXPECT_EQ(HudLog[0].text, "Server says: hi");
         }},
        {"say to everyone", "say hello all", true,
         [&] {
             ASSERT_EQ(HudLog.size(), 1u);
             // Without a colon there is no addressee, and -1 sends to everyone. The lower-case
             // "say" also finds its row.
             EXPECT_EQ(HudLog[0].target, -1);
             EXPECT_NE(HudLog[0].text.find("hello all"), std::string::npos);
         }},
        {"a long say is cut to what a message carries", "Say " + std::string(250, 'w'), true,
         [&] {
             ASSERT_EQ(HudLog.size(), 1u);
             // The 250 letters and the words put before them are more than fits, so the whole
             // text, not just what was typed, is cut to 254.
             EXPECT_EQ(HudLog[0].text.size(), 254u);
         }},
        {"a module command, the dollar and all", "$scores now", true,
         [&] {
             ASSERT_EQ(ModuleEvents.size(), 1u);
             EXPECT_EQ(ModuleEvents[0].first, EVT_CLIENT_COMMAND);
             // The module gets the line as typed, so it has to deal with the dollar itself.
             EXPECT_EQ(ModuleEvents[0].second, "$scores now");
         }},
        {"the level ends", "EndLevel", true,
         [&] { EXPECT_NE(std::find(Stages.begin(), Stages.end(), "multi_EndLevel"), Stages.end()); }},
        {"quit", "quit", true,
         [&] {
             EXPECT_EQ(app_Mode(), APPMODE_QUIT);
             EXPECT_NE(std::find(Stages.begin(), Stages.end(), "multi_LeaveGame"), Stages.end());
         }},
        {"the starting level before the game runs", "SetLevel: 3", true,
         [&] {
             // Reset leaves the server's slot without its connected and server flags, so the level
             // is kept for the start and no change of level is asked for.
             EXPECT_EQ(DedicatedStartLevel, 3);
             EXPECT_EQ(MultiNextLevel, -1);
         }},
        {"a row for both", "ConsolePassword = \"open sesame\"", true,
         [&] {
             EXPECT_STREQ(DedicatedConsolePassword, "open sesame");
             // The notice of the new setting hides the password here just as it does when it comes
             // from the file.
             EXPECT_FALSE(Shows("sesame")) << Screen();
         }},
        {"a command that does nothing", "StartRtLog", true, [&] { EXPECT_EQ(app_Mode(), APPMODE_NEW_GAME); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        dbgcon_OnCreate(nullptr);
        HudLog.clear();
        Stages.clear();
        ModuleEvents.clear();
        // Entered again for each case because Reset has cleared the network records.
        NetPlayers[4] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        std::strcpy(Players[4].callsign, "blake");
        EXPECT_EQ(dedicated_DoCommand(c.line.c_str()), c.understood);
        // Reset rewrites only the server's callsign, so this one is cleared by hand.
        Players[4].callsign[0] = 0;
        // The last command is kept exactly as typed, blanks included, even when it was refused or
        // not understood.
        EXPECT_EQ(std::string(dedicated_LastCommand()), c.line);
        c.check();
    }
}

// The counterpart of the SetLevel case above: with the game running, the row picks the next level
// and ends the current one, and the starting level stays at 1.
TEST_F(Dedicated, SetLevelWhileTheServerPlays) {
    NetPlayers[SERVER_PLAYER_SLOT].flags = NPF_CONNECTED | NPF_SERVER;
    // Puts the mission's level count back when the test ends, even if it ends early.
    Restore keepLevels(Current_mission.num_levels);
    Current_mission.num_levels = 3;
    // The mission has 3 levels, so 5 is understood but changes nothing. The 2 below is in range
    // and is taken.
    EXPECT_TRUE(dedicated_DoCommand("SetLevel 5"));
    EXPECT_EQ(MultiNextLevel, -1);
    EXPECT_TRUE(dedicated_DoCommand("SetLevel 2"));
    EXPECT_EQ(MultiNextLevel, 2);
    EXPECT_NE(std::find(Stages.begin(), Stages.end(), "multi_EndLevel"), Stages.end());
    EXPECT_EQ(DedicatedStartLevel, 1);
}

// The name ends at the first blank, equals sign or colon, and all such separators before the value
// are skipped. Later ones stay: "Say 2: hi" gives "Say" and "2: hi". A line of separators alone
// gives two empty texts.
TEST_F(Dedicated, SplittingALine) {
    struct Case {
        const char *line, *name, *value;
    };
    const Case cases[] = {
        {"PPS 10", "PPS", "10"},
        {"  GameName = \"Big game\"  ", "GameName", "Big game"},
        {"Say 2: hi", "Say", "2: hi"},
        {"Quit", "Quit", ""},
        {"a:b", "a", "b"},
        {"\t=:  ", "", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Filled beforehand, so an empty result shows that both texts were written even for an
        // empty line.
        char name[255] = "x", value[255] = "x";
        dedicated_SplitLine(c.line, name, sizeof name, value, sizeof value);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(value, c.value);
    }
    // Four bytes hold three characters and the terminator, so LongName and LongValue are both cut
    // to "Lon".
    char name[4], value[4];
    dedicated_SplitLine("LongName LongValue", name, sizeof name, value, sizeof value);
    EXPECT_STREQ(name, "Lon");
    EXPECT_STREQ(value, "Lon");
}

// The count of whole minutes must exceed the limit of 10. At 659 seconds it is still 10 and the
// server stays; at 660.5 it is 11 and the server quits.
TEST_F(Dedicated, TheTimeOutQuitsOnceItsWholeMinutesHavePassed) {
    // The source is replaced before the timer is reset and started, so the start time below is
    // read from the fake clock.
    timer_SetSource(&nettest::FakeClock::Source);
    timer_Reset();
    nettest::FakeClock::Now = 0;
    timer_Start(false);
    ServerQuitMinutes = 10;
    ServerStartTime = timer_Seconds();
    nettest::FakeClock::Advance(10 * 60 + 59);
    dedicated_DoFrame();
    EXPECT_EQ(app_Mode(), APPMODE_NEW_GAME);
    nettest::FakeClock::Advance(1.5);
    dedicated_DoFrame();
    EXPECT_EQ(app_Mode(), APPMODE_QUIT);
    // The checks above are expectations, which do not leave the test, so the real clock is put
    // back even when one fails.
    timer_SetSource(nullptr);
    timer_Reset();
}

// Damaged configuration files are read or refused; the record's texts stay terminated in their fields.
TEST_F(Dedicated, DamagedConfigurationFiles) {
    const std::string good = "[server config file]\nGameName Friday night\nMissionName sample.mn3\n"
                             "Scriptname Anarchy\nPPS 12\nMaxPlayers 16\nTimeLimit 20\nKillGoal 10\n"
                             "MOTD Welcome, pilots; play fair\nConsolePassword \"s3cret\"\nSetLevel 2\n"
                             "DisallowPowerup Shield Orb\nConnectionName No such module\n";
    // The fields are the offsets just after each blank or line end, where keywords and values
    // begin.
    MutationSample sample{std::vector<uint8_t>(good.begin(), good.end()), {}};
    for (size_t i = 0; i < good.size(); i++)
        if (good[i] == ' ' || good[i] == '\n') sample.fields.push_back(i + 1);
    // The fixed seed makes all 200 rounds the same on every run.
    std::mt19937 rng(90139);
    for (int round = 0; round < 200; round++) {
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        Reset();
        // The damaged bytes carry their own first line, so none is added. The start fails either
        // way: on a spoilt header, or later at the connection module.
        EXPECT_FALSE(Init(Config(std::string(bytes.begin(), bytes.end()), "")));
        NetGame &g = *Netgame;
        // strnlen returns the size of the field when it finds no terminator, so a smaller result
        // proves there is one.
        EXPECT_LT(strnlen(g.gameName, sizeof g.gameName), sizeof g.gameName);
        EXPECT_LT(strnlen(g.missionFile, sizeof g.missionFile), sizeof g.missionFile);
        EXPECT_LT(strnlen(g.connectionName, sizeof g.connectionName), sizeof g.connectionName);
        EXPECT_LT(strnlen(DedicatedMotd, sizeof DedicatedMotd), sizeof DedicatedMotd);
        // Damage can turn the digits into any number, or get the file refused and leave the
        // default. The range must hold in both cases.
        EXPECT_GE(g.maxPlayers, 2);
        EXPECT_LE(g.maxPlayers, 32);
        EXPECT_LE(g.difficulty, 4);
    }
}

// A TCP client of the remote console on 127.0.0.1, and the server's frames that serve it.
class RemoteConsoleTest : public Dedicated {
  protected:
    // The base comes first because its Reset turns remote consoles off and empties the password.
    // Port 0 lets the system pick a free port, which Connect then asks for.
    void SetUp() override {
        Dedicated::SetUp();
        DedicatedAllowRemoteConsole = 1;
        std::strcpy(DedicatedConsolePassword, "sesame");
        ASSERT_TRUE(dedicated_OpenRemoteConsole(0));
        ASSERT_NE(dedicated_RemoteConsolePort(), 0);
    }
    // The clients and the server's consoles are closed while the base fixture still stands.
    void TearDown() override {
        for (int sock : clients)
            plat_SockClose(sock);
        dedicated_ShutRemoteConsoles();
        DedicatedRemoteConsoleAddress[0] = 0;
        Dedicated::TearDown();
    }
    // A few server frames, each after a short wait for the network.
    static void Frames(int n = 5) {
        for (int i = 0; i < n; i++) {
            // There is no socket to watch, so this call only lets time pass. Accepting comes
            // before reading, so a new console can be read in the same frame.
            plat_SockWaitReadable(PLAT_NO_SOCKET, 2000);
            dedicated_AcceptRemoteConsole();
            dedicated_ReadRemoteConsoles();
        }
    }
    // From another address of this machine (127.x.y.z) when one is given.
    int Connect(const char *from = nullptr) {
        int sock = plat_SockOpenTcp();
        EXPECT_NE(sock, PLAT_NO_SOCKET);
        if (from) {
            // Bound before connecting, because the server counts failed log-ins by the address a
            // connection comes from.
            EXPECT_EQ(plat_SockBind(sock, plat_SockInetAddr(from), 0), PlatSockResult::Ok);
        }
        plat_SockConnect(sock, plat_SockInetAddr("127.0.0.1"), dedicated_RemoteConsolePort());
        // The test plays both ends in one thread. The system completes the connection by itself,
        // and the frames below let the server accept it.
        plat_SockWaitWritable(sock, 500000);
        // Remembered so that TearDown can close it. Tests that close a socket themselves take it
        // out again.
        clients.push_back(sock);
        Frames();
        return sock;
    }
    static void Type(int sock, const std::string &text) {
        PlatSockResult result;
        plat_SockSend(sock, text.data(), static_cast<int>(text.size()), &result);
        // Gives the server time to read and answer before the test looks at the result.
        Frames();
    }
    // What the server sent since the last read; *closed when the server ended the connection.
    static std::string Received(int sock, bool *closed = nullptr) {
        std::string all;
        if (closed) *closed = false;
        for (int tries = 0; tries < 50; tries++) {
            // Frames in between: what the server answers may take a frame or two.
            Frames(1);
            // Waits longer while nothing has come and less once something has; a wait that ends in
            // silence ends the reading.
            if (!plat_SockWaitReadable(sock, all.empty() ? 300000 : 150000)) break;
            char buffer[512];
            PlatSockResult result;
            int n = plat_SockReceive(sock, buffer, sizeof buffer, &result);
            // 0 bytes is an orderly end by the server, and an error other than WouldBlock is a
            // broken connection. Both count as closed, while WouldBlock only means that nothing is
            // there yet.
            if (n == 0 || (n < 0 && result != PlatSockResult::WouldBlock)) {
                if (closed) *closed = true;
                break;
            }
            if (n < 0) break;
            all.append(buffer, static_cast<size_t>(n));
        }
        return all;
    }
    static int Listed() {
        int n = 0;
        for (RemoteConsole *c = RemoteConsoles; c; c = c->next)
            n++;
        return n;
    }
    std::vector<int> clients;
};

TEST_F(RemoteConsoleTest, AConsoleLogsInTypesLinesSeesThePrintingAndQuits) {
    int wrong = Connect();
    // The server sends the terminating zero along with the text, so the expected string needs one
    // added.
    EXPECT_EQ(Received(wrong), std::string(loc_StringById(520)) + '\0');
    // This holds the right password with a word in front, so it shows that the whole line has to
    // match.
    Type(wrong, "open sesame\r\n");
    bool closed = false;
    Received(wrong, &closed);
    EXPECT_TRUE(closed) << "a wrong password closes the connection";
    EXPECT_EQ(Listed(), 0);
    EXPECT_TRUE(Shows(Notice(525, "127.0.0.1"))) << Screen();

    int sock = Connect();
    EXPECT_EQ(Received(sock), std::string(loc_StringById(520)) + '\0') << "the next one is asked again";
    Type(sock, "sesame\n");
    // The echoed line end, the confirmation, then the server's notice of the log-in.
    EXPECT_EQ(Received(sock).rfind(std::string("\r\n\r\n") + '\0', 0), 0u);
    ASSERT_EQ(Listed(), 1);
    EXPECT_TRUE(RemoteConsoles->loggedIn);
    // What the server prints reaches the console, with its line ends as a terminal wants them.
    dedicated_PrintF("Level %d loaded\n", 2);
    // The single line feed is sent as a carriage return and a line feed.
    EXPECT_EQ(Received(sock), std::string("Level 2 loaded\r\n") + '\0');
    // A carriage return alone ends the line, as the line feed does elsewhere in this test.
    Type(sock, "Say hello\r");
    ASSERT_FALSE(HudLog.empty());
    EXPECT_NE(HudLog.back().text.find("hello"), std::string::npos);
    // Takes the echo and notices off the socket, so they do not mix with later output.
    Received(sock);
    Type(sock, "$scores\n");
    ASSERT_FALSE(ModuleEvents.empty());
    EXPECT_EQ(ModuleEvents.back().second, "$scores");
    Received(sock);
    // A long line keeps its first 255 characters, and control bytes never reach the line.
    Type(sock, std::string(300, 'a') + "\x01\x1b" + "\n");
    // The unknown name in the notice is the 255 letters that were kept. Only the first 60
    // characters are compared, so how the rest of the long notice is shown does not matter.
    EXPECT_TRUE(Shows(Notice(519, std::string(255, 'a').c_str()).substr(0, 60))) << Screen();
    EXPECT_TRUE(RemoteConsoles && RemoteConsoles->loggedIn);
    Received(sock);
    Type(sock, "Quit\n");
    EXPECT_EQ(app_Mode(), APPMODE_QUIT);
}

TEST_F(RemoteConsoleTest, WhoIsTurnedAway) {
    // Consoles not allowed: even this machine is refused.
    DedicatedAllowRemoteConsole = 0;
    bool closed = false;
    Received(Connect(), &closed);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Shows(Notice(521, "127.0.0.1"))) << Screen();
    EXPECT_EQ(Listed(), 0);
    DedicatedAllowRemoteConsole = 1;

    // No password set: nobody logs in.
    DedicatedConsolePassword[0] = 0;
    int sock = Connect();
    // The first empty line equals the empty password, so a plain comparison would let it in. It
    // must be refused all the same.
    Type(sock, "\n\nanything\n");
    Received(sock, &closed);
    EXPECT_TRUE(closed);
    std::strcpy(DedicatedConsolePassword, "sesame");

    // Three wrong passwords within the minute shut the address out, even with the right one.
    for (int i = 0; i < 2; i++) {
        // The log-in refused above was the first failure from this address, so these two make
        // three.
        int guess = Connect();
        Type(guess, "guess\n");
    }
    // This client types nothing and is closed all the same, so it is the address that is refused
    // and not a password.
    int late = Connect();
    Received(late, &closed);
    EXPECT_TRUE(closed) << "refused at the door";
    EXPECT_EQ(Listed(), 0);

    // At most eight at once.
    dedicated_ShutRemoteConsoles();
    ASSERT_TRUE(dedicated_OpenRemoteConsole(0));
    for (int i = 0; i < REMOTE_CONSOLES_MAX; i++)
        Connect();
    EXPECT_EQ(Listed(), REMOTE_CONSOLES_MAX);
    int ninth = Connect();
    Received(ninth, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Listed(), REMOTE_CONSOLES_MAX);
}

// Seeded console byte streams: NUL and other control bytes, bare CRs, 10 KB lines, log-ins cut short by a
// closed connection. The server reads or drops each; never more than eight consoles, and once every
// client has gone no console is left.
TEST_F(RemoteConsoleTest, DamagedByteStreamsAreReadOrDropped) {
    // The zero byte is built by count because the literal "\0" would become an empty string. The
    // pieces are joined at random, so the password may stand alone on a line or run into its
    // neighbours.
    const std::string pieces[] = {
        std::string(1, '\0'), "\r",        "\n",     "sesame",   "sesa",      std::string(10240, 'L'),
        "\x01\x7f\x1b[2J",    "Say x",     "\b\b\b", "logout\n", "$scores\n", "\t",
        "sesame\r",           "PPS 5\r\n",
    };
    std::mt19937 rng(1139);
    int loggedIn = 0;
    for (int round = 0; round < 48; round++) {
        // Wrong passwords shut this address out for a minute: every few rounds the consoles start afresh.
        if (round % 4 == 0) {
            for (int sock : clients)
                plat_SockClose(sock);
            // The sockets are closed already, so they must not stay for TearDown to close again.
            clients.clear();
            dedicated_ShutRemoteConsoles();
            ASSERT_TRUE(dedicated_OpenRemoteConsole(0));
        }
        int sock = Connect();
        // One to three bursts of one to five pieces. The count is drawn once, at the start of the
        // loop, so the draws do not depend on how often the condition is tested.
        for (int burst = 0, n = 1 + static_cast<int>(rng() % 3); burst < n; burst++) {
            std::string stream;
            for (int k = 0, m = 1 + static_cast<int>(rng() % 5); k < m; k++)
                stream += pieces[rng() % std::size(pieces)];
            Type(sock, stream);
        }
        EXPECT_LE(Listed(), REMOTE_CONSOLES_MAX);
        for (RemoteConsole *c = RemoteConsoles; c; c = c->next)
            loggedIn += c->loggedIn;
        // Half the connections go away at once, a log-in perhaps half typed.
        if (rng() % 2) {
            plat_SockClose(sock);
            // Connect has just added this socket at the end, so the last entry is the right one to
            // remove.
            clients.pop_back();
        } else {
            Received(sock);
        }
    }
    for (int sock : clients)
        plat_SockClose(sock);
    clients.clear();
    // The server learns that a client has gone only by running frames, so it gets up to a hundred
    // of them.
    for (int i = 0; i < 20 && Listed() > 0; i++)
        Frames(5);
    EXPECT_EQ(Listed(), 0) << "a console whose client went is closed";
    EXPECT_GT(loggedIn, 0) << "some streams held the password on a line of its own";
}

// The console's time from a clock the test drives.
class RemoteConsoleClock : public RemoteConsoleTest {
  protected:
    // The fake clock is in place before the console opens, so no time comes from the real one. It
    // starts at one second, which keeps a real time apart from a 0.
    void SetUp() override {
        nettest::FakeClock::Now = 0;
        timer_SetSource(&nettest::FakeClock::Source);
        timer_Reset();
        timer_Start(false);
        nettest::FakeClock::Advance(1.0);
        RemoteConsoleTest::SetUp();
    }
    // The reverse order: the consoles are shut while the fake clock still runs.
    void TearDown() override {
        RemoteConsoleTest::TearDown();
        timer_SetSource(nullptr);
        timer_Reset();
    }
    // A connection from the address that types a wrong password; true when the server closed it.
    bool FailFrom(const char *address) {
        int sock = Connect(address);
        Type(sock, "guess\n");
        bool closed = false;
        // An address that is already shut out gives true as well, since the server closes that
        // connection too.
        Received(sock, &closed);
        return closed;
    }
};

TEST_F(RemoteConsoleClock, ConsolesThatDoNotLogInWithinThirtySecondsAreClosed) {
    for (int i = 0; i < REMOTE_CONSOLES_MAX; i++)
        Connect();
    ASSERT_EQ(Listed(), REMOTE_CONSOLES_MAX);
    bool closed = false;
    // Comes from another address, so it is the number of consoles that turns it away and not a
    // failure record.
    Received(Connect("127.0.0.2"), &closed);
    EXPECT_TRUE(closed) << "all eight taken";
    // Frames do not move the fake clock, so all eight connected at the same moment. At 29.5
    // seconds they must still be there, and the half second below brings them to exactly 30.
    nettest::FakeClock::Advance(REMOTE_CONSOLE_LOGIN_SECONDS - 0.5);
    Frames(1);
    EXPECT_EQ(Listed(), REMOTE_CONSOLES_MAX);
    nettest::FakeClock::Advance(0.5);
    Frames(1);
    EXPECT_EQ(Listed(), 0);
    for (int i = 0; i < REMOTE_CONSOLES_MAX; i++) {
        Received(clients[static_cast<size_t>(i)], &closed);
        EXPECT_TRUE(closed) << i;
    }
    EXPECT_TRUE(Shows("127.0.0.1 did not log in within 30 seconds")) << Screen();
    // Their silence counted as wrong passwords: the address is shut out; the operator elsewhere logs in and
    // stays in however long the session lasts.
    Received(Connect(), &closed);
    EXPECT_TRUE(closed);
    int operatorConsole = Connect("127.0.0.2");
    Type(operatorConsole, "sesame\n");
    ASSERT_EQ(Listed(), 1);
    EXPECT_TRUE(RemoteConsoles->loggedIn);
    // Ten times the log-in limit passes without a typed line, so the limit ends with the log-in.
    nettest::FakeClock::Advance(10 * REMOTE_CONSOLE_LOGIN_SECONDS);
    Frames(1);
    EXPECT_EQ(Listed(), 1);
}

TEST_F(RemoteConsoleClock, AShutOutAddressStaysShutOutWhileOthersFail) {
    // Sixteen others filled the old table; more than the records there are, now.
    for (int others : {16, REMOTE_CONSOLE_FAILURE_RECORDS + 6}) {
        SCOPED_TRACE(others);
        // Forgets the failures of the previous pass, so the second count of addresses starts from
        // empty records.
        dedicated_ShutRemoteConsoles();
        ASSERT_TRUE(dedicated_OpenRemoteConsole(0));
        for (int i = 0; i < REMOTE_CONSOLE_FAILURES; i++)
            EXPECT_TRUE(FailFrom("127.0.0.1"));
        // One wrong password from each of many other addresses, one after another, the ban still running.
        for (int i = 0; i < others; i++) {
            char address[32];
            std::snprintf(address, sizeof address, "127.0.%d.%d", 1 + i / 200, 2 + i % 200);
            EXPECT_TRUE(FailFrom(address)) << address;
            nettest::FakeClock::Advance(0.1);
        }
        // If the others took as long as the ban lasts, the first address would be let in rightly
        // and the check below would prove nothing.
        ASSERT_LT(0.1 * others, REMOTE_CONSOLE_BAN_SECONDS);
        int sock = Connect();
        bool closed = false;
        // The password prompt is missing from what was sent, which tells a refusal at the door
        // from a failed log-in.
        EXPECT_EQ(Received(sock, &closed).find(loc_StringById(520)), std::string::npos);
        EXPECT_TRUE(closed) << "the first address is still refused at the door";
        EXPECT_EQ(Listed(), 0);
        // Once its minute is over, it is let in again.
        nettest::FakeClock::Advance(REMOTE_CONSOLE_BAN_SECONDS);
        sock = Connect();
        Type(sock, "sesame\n");
        ASSERT_EQ(Listed(), 1);
        EXPECT_TRUE(RemoteConsoles->loggedIn);
        // Each attempt left its socket open in the list, so they are closed before the next pass
        // opens more.
        for (int client : clients)
            plat_SockClose(client);
        clients.clear();
    }
}

// Control bytes are dropped from a command line, so dropping them before the comparison would turn
// the spoilt entries below into the password. They must fail instead.
TEST_F(RemoteConsoleTest, ThePasswordIsComparedOnTheBytesTyped) {
    const struct {
        // A std::string, because one entry has a zero byte in the middle. The literal with \x01 is
        // split because a hex escape would take the "a" of "ame" as another digit.
        std::string typed;
        bool in;
    } cases[] = {
        {"sesame\n", true},
        {"ses\x01"
         "ame\n",
         false},
        {std::string("ses") + '\0' + "ame\n", false},
        {"\x1bsesame\n", false},
        {"sesamex\bx\b\n", true}, // the backspaces edit the line
        {"SESAME\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        int sock = Connect();
        Type(sock, c.typed);
        bool closed = false;
        Received(sock, &closed);
        // The prompt arrives in every case, so whether the connection stays open is what shows the
        // outcome.
        EXPECT_EQ(!closed, c.in);
        EXPECT_EQ(Listed(), c.in ? 1 : 0);
        plat_SockClose(sock);
        clients.pop_back();
        // Lets the server notice that the client has gone before its consoles are shut.
        Frames(2);
        // Wrong passwords would shut the address out: each case starts afresh.
        dedicated_ShutRemoteConsoles();
        ASSERT_TRUE(dedicated_OpenRemoteConsole(0));
    }
}

} // namespace
