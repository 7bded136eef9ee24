// The query responder's answers, heartbeats and limits, on a playing server's records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/gamestate.h"
#include "net/gamespy.h"
#include "net/playerlife.h"
#include "netroles.h"
#include "objects/player.h"
#include "platform/sockets.h"
#include "restore.h"
#include "mutation.h"
#include "testdir.h"

namespace {

using namespace nettest;
namespace fs = std::filesystem;

// Puts query texts to the status responder and checks the answers, the heartbeats to configured
// masters and the limits on how much is sent. Most tests catch outgoing packets through the
// GspySend hook and move a fake clock by hand; the ones over real UDP clear the hook and pump
// gspy_DoFrame themselves. Settings come from a scratch base directory and the gathered arguments,
// so a test must write its gamespy.cfg before gspy_Init. Packets, the clock and the player records
// are shared globals that the fixture sets up and clears.
struct Sent {
    std::string text;
    uint32_t address;
    uint16_t port;
};
std::vector<Sent> Packets;

// The source Ask uses for its queries, so they count against one source's limit.
const GspySender Browser = {plat_SockInetAddr("10.0.0.7"), 6500};

class GameSpy : public ::testing::Test {
  protected:
    void SetUp() override {
        Packets.clear();
        // Stands in for the socket; a test that wants real datagrams sets it back to null before
        // gspy_Init.
        GspySend = [](const char *data, int length, uint32_t address, uint16_t port) {
            // Every packet goes with its terminating zero.
            EXPECT_EQ(data[length - 1], 0);
            // Stored without the terminating zero, so length checks on the text add one byte for
            // it.
            Packets.push_back({std::string(data, static_cast<size_t>(length - 1)), address, port});
        };
        timer_SetSource(&FakeClock::Source);
        FakeClock::Now = 1000000000;
        server = StartMachine();
        BecomePlayingServer(server, 0);
        server.Select();
        ClearScores();
        dir = TestDirectory("h3gamespy");
        fs::create_directories(dir);
        // BaseDirectory is a global buffer, so its text is copied aside before the scratch
        // directory replaces it.
        std::snprintf(SavedBase, sizeof SavedBase, "%s", BaseDirectory);
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", dir.c_str());
        args_Reset();
        // Port 0 lets the system choose a free port; the tests learn it from gspy_QueryPort.
        args_Gather("-gamespyport 0");
    }
    void TearDown() override {
        // Shut down while the hook, the clock and the server's context are still in place, before
        // anything the responder may use is taken away.
        gspy_Shutdown();
        GspySend = nullptr;
        args_Reset();
        ClearScores();
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", SavedBase);
        nw_SelectContext(nullptr);
        server = Machine{};
        timer_SetSource(nullptr);
        fs::remove_all(dir);
    }
    // Only what the answers read: the records hold more (their inventories) than a test may wipe.
    static void ClearScores() {
        for (PlayerRecord &p : Players) {
            std::memset(p.callsign, 0, sizeof p.callsign);
            p.net_kills = p.net_deaths = 0;
            // The two counters the answers read, cleared apart from net_kills and net_deaths,
            // which are different fields.
            p.net_counters[QUERY_KILLS] = p.net_counters[QUERY_DEATHS] = 0;
            p.team = 0;
        }
    }
    // A connected player in the slot, with the kills and deaths the query counts; the online service's own
    // statistics are something else.
    static void Player(int slot, const char *callsign, int kills, int deaths, int team, float ping) {
        NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[slot].ping = ping;
        std::snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "%s", callsign);
        Players[slot].net_counters[QUERY_KILLS] = kills;
        Players[slot].net_counters[QUERY_DEATHS] = deaths;
        // Decoys: with 3 kills this field holds 73, so an answer that read the wrong statistic
        // would show it.
        Players[slot].net_kills = 70 + kills;
        Players[slot].net_deaths = 90 + deaths;
        Players[slot].team = static_cast<uint8_t>(team);
    }
    // The next query comes a second later, so no source limit applies.
    static std::vector<std::string> Ask(const char *query) {
        // Must come before the query: without it the third call in a row would hit the limit of
        // two answers a second and return nothing.
        FakeClock::Advance(1.0);
        Packets.clear();
        gspy_HandleQuery(query, Browser);
        std::vector<std::string> out;
        for (const Sent &p : Packets)
            out.push_back(p.text);
        return out;
    }
    Machine server;
    fs::path dir;
    char SavedBase[sizeof BaseDirectory];
};

// A port another program holds: a server that cannot take it says which option moves it, a player's
// program (which leaves the port to a server on the same machine) says nothing.
TEST_F(GameSpy, APortAlreadyHeldIsReportedByAServerAlone) {
    Restore<bool> dedicated(DedicatedServer);
    int holder = plat_SockOpenUdp();
    ASSERT_NE(holder, PLAT_NO_SOCKET);
    // Address 0 and port 0: any interface and a port of the system's choosing, read back below and
    // then asked for by the responder.
    ASSERT_EQ(plat_SockBind(holder, 0, 0), PlatSockResult::Ok);
    uint32_t address = 0;
    uint16_t held = 0;
    ASSERT_TRUE(plat_SockLocalAddress(holder, &address, &held));
    // Drops the fixture's port 0, so the held port is the only one given.
    args_Reset();
    args_Gather(("-gamespyport " + std::to_string(held)).c_str());
    // The holder stays open across both passes, so the bind fails each time and only the kind of
    // program differs.
    for (bool server : {true, false}) {
        DedicatedServer = server;
        testing::internal::CaptureStderr();
        bool opened = gspy_Init();
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened) << server;
        EXPECT_EQ(gspy_QueryPort(), 0) << server;
        if (server) {
            EXPECT_NE(said.find("The status query port " + std::to_string(held) + " cannot be bound"),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find("-gamespyport N gives it a port of its own"), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
    plat_SockClose(holder);
}

TEST_F(GameSpy, QueriesAreAnsweredByTheirKeywordsWithTheQueryIdOnEveryPacket) {
    ASSERT_TRUE(gspy_Init());
    // The flag is what makes the limit count; timeLimit alone is not reported, as the check after
    // the table shows.
    Netgame->flags = H3_NETGAME_TIME_LIMIT;
    Netgame->timeLimit = 20;
    Player(0, "Host", 3, 1, 0, 0.05f);
    // Any case, anywhere in the query.
    std::vector<std::string> basic = Ask("\\BASIC\\");
    ASSERT_EQ(basic.size(), 1u);
    EXPECT_EQ(basic[0].rfind("\\gamename\\halvorn3\\gamever\\Retail ", 0), 0u) << basic[0];
    EXPECT_NE(basic[0].find("\\location\\0\\final\\\\queryid\\"), std::string::npos) << basic[0];
    // The query id ends with the packet's number, and this answer fits in one packet.
    EXPECT_EQ(basic[0].substr(basic[0].size() - 2), ".1");

    struct Case {
        const char *query;
        const char *holds;
    } cases[] = {
        {"\\rules\\", "\\timelimit\\20\\fraglimit\\0\\"},
        {"\\info\\", "\\hostname\\Test game\\hostport\\"},
        {"\\info\\",
         "\\mapname\\sample.mn3\\gametype\\anarchy\\numplayers\\1\\maxplayers\\8\\gamemode\\openplaying"},
        {"\\players\\", "\\player_0\\Host\\frags_0\\3\\deaths_0\\1\\team_0\\0\\ping_0\\50"},
        {"\\echo\\abc", "\\echo\\abc\\final\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> got = Ask(c.query);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].find(c.holds), std::string::npos) << got[0];
    }
    // timeLimit still holds 20 here, yet the answer must say 0.
    Netgame->flags = 0;
    EXPECT_NE(Ask("\\rules\\")[0].find("\\timelimit\\0\\"), std::string::npos) << "no limit set";

    // Nothing known to answer, or nobody to list: no packet at all.
    EXPECT_TRUE(Ask("\\hello\\").empty());
    // Disconnects the only player, which leaves the list empty.
    NetPlayers[0].flags = 0;
    EXPECT_TRUE(Ask("\\players\\").empty());
}

TEST_F(GameSpy, StatusSplitsIntoNumberedPacketsThatNeverPassTheLimit) {
    ASSERT_TRUE(gspy_Init());
    // A full table with long callsigns makes the answer too big for one packet.
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
        Player(slot, ("Pilot of slot #" + std::to_string(slot)).c_str(), slot, 2, slot % 2, 0.1f);
    std::vector<std::string> status = Ask("\\status\\");
    ASSERT_GE(status.size(), 2u);
    std::string id;
    for (size_t i = 0; i < status.size(); i++) {
        SCOPED_TRACE(i);
        // The added byte is the terminating zero, so text and zero together may just fill a
        // packet.
        EXPECT_LT(status[i].size() + 1, size_t(GSPY_PACKET_BYTES) + 1);
        size_t at = status[i].find("\\final\\\\queryid\\");
        ASSERT_NE(at, std::string::npos);
        // The marker is 16 characters long, which leaves the query id and the packet number, such
        // as 12.3 for the third packet of query 12.
        std::string tail = status[i].substr(at + 16);
        EXPECT_EQ(tail.substr(tail.find('.') + 1), std::to_string(i + 1));
        if (i == 0) id = tail.substr(0, tail.find('.'));
        EXPECT_EQ(tail.substr(0, tail.find('.')), id) << "one query id for the whole answer";
    }
    // Every packet keeps its closing keys when joined, so an entry broken across two packets would
    // not be found below.
    std::string all;
    for (const std::string &p : status)
        all += p;
    EXPECT_NE(all.find("\\player_31\\Pilot of slot #31"), std::string::npos);
    EXPECT_NE(all.find("\\randpowerup\\"), std::string::npos) << "the rules come before the players";
}

TEST_F(GameSpy, StrangersCannotTurnTheServerIntoAnAmplifier) {
    ASSERT_TRUE(gspy_Init());
    Player(0, "Host", 0, 0, 0, 0);
    // A huge echo is cut to one packet's room.
    std::string query = "\\status\\echo\\" + std::string(1380, 'e');
    std::vector<std::string> got = Ask(query.c_str());
    ASSERT_FALSE(got.empty());
    EXPECT_LE(got.size(), size_t(GSPY_MAX_PACKETS));
    for (const std::string &p : got)
        EXPECT_LT(p.size(), size_t(GSPY_PACKET_BYTES));
    // Two answers a second to one source; a third waits for the second to pass.
    FakeClock::Advance(1.0);
    Packets.clear();
    for (int i = 0; i < 3; i++)
        gspy_HandleQuery("\\basic\\", Browser);
    EXPECT_EQ(Packets.size(), 2u);
    // The clock has not moved: the first source is spent, but the limit is kept for each address,
    // so this one still gets its answer.
    gspy_HandleQuery("\\basic\\", {plat_SockInetAddr("10.0.0.8"), 6500});
    EXPECT_EQ(Packets.size(), 3u) << "another source is answered";
    // Just over a second, so the first source's earlier answers no longer count. Packets is not
    // cleared here, so the total goes from 3 to 4.
    FakeClock::Advance(1.01);
    gspy_HandleQuery("\\basic\\", Browser);
    EXPECT_EQ(Packets.size(), 4u);
    // A callsign cannot add keys of its own.
    std::snprintf(Players[0].callsign, sizeof Players[0].callsign, "a\\final\\b");
    EXPECT_NE(Ask("\\players\\")[0].find("\\player_0\\a/final/b\\"), std::string::npos);
}

TEST_F(GameSpy, ChallengesAreAnsweredOnlyWithAConfiguredKey) {
    char token[64];
    // The keyword matches in any case, and the token runs up to the next backslash.
    EXPECT_TRUE(gspy_FindSecureChallenge("\\basic\\SECURE\\XYZQWE\\", token, sizeof token));
    EXPECT_STREQ(token, "XYZQWE");
    // A keyword with no value after it is no challenge.
    EXPECT_FALSE(gspy_FindSecureChallenge("\\basic\\secure", token, sizeof token));
    // The keyword must start right after a backslash; the end of a longer word does not count.
    EXPECT_FALSE(gspy_FindSecureChallenge("\\insecure\\x", token, sizeof token));
    // Eight characters and the terminating zero.
    char a[9], b[9], c[9];
    gspy_ValidationString("XYZQWE", "k3y9Zq", a);
    gspy_ValidationString("XYZQWE", "k3y9Zq", b);
    // One letter of the token differs, which must change the result, while the two equal calls
    // must agree.
    gspy_ValidationString("XYZQWF", "k3y9Zq", c);
    EXPECT_EQ(std::strlen(a), 8u);
    EXPECT_STREQ(a, b);
    EXPECT_STRNE(a, c);
    // Without "GameSpyKey" in the settings no validation goes out.
    ASSERT_TRUE(gspy_Init());
    Player(0, "Host", 0, 0, 0, 0);
    std::vector<std::string> got = Ask("\\basic\\secure\\XYZQWE");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].find("\\validate\\"), std::string::npos);
}

TEST_F(GameSpy, HeartbeatsGoOnlyToConfiguredMastersWhileAServerRuns) {
    ASSERT_TRUE(gspy_Init());
    // Even a forced heartbeat has nowhere to go without masters.
    gspy_ForceHeartbeat();
    gspy_DoFrame();
    EXPECT_TRUE(Packets.empty()) << "no gamespy.cfg, no masters";
    // Closed before the file is written, so the next gspy_Init starts afresh and reads it.
    gspy_Shutdown();

    // Location numbers and master addresses take turns, and the last number read is the one kept.
    // The second master names no port and so gets GSPY_MASTER_PORT.
    std::ofstream(dir / "gamespy.cfg") << "7\n127.0.0.1:28000\n9\n127.0.0.2\n";
    ASSERT_TRUE(gspy_Init());
    EXPECT_EQ(GspyLocation, 9);
    gspy_DoFrame();
    EXPECT_TRUE(Packets.empty()) << "disabled until a server starts";
    gspy_ForceHeartbeat();
    gspy_DoFrame();
    // One packet for each master, in the file's order.
    ASSERT_EQ(Packets.size(), 2u);
    std::string beat = "\\heartbeat\\" + std::to_string(gspy_QueryPort()) + "\\gamename\\halvorn3";
    EXPECT_EQ(Packets[0].text, beat);
    EXPECT_EQ(Packets[0].port, 28000);
    EXPECT_EQ(Packets[1].port, GSPY_MASTER_PORT);
    EXPECT_EQ(Packets[1].address, plat_SockInetAddr("127.0.0.2"));
    // The next one 300 s later.
    FakeClock::Advance(299.0);
    gspy_DoFrame();
    EXPECT_EQ(Packets.size(), 2u);
    FakeClock::Advance(2.0);
    gspy_DoFrame();
    EXPECT_EQ(Packets.size(), 4u);
    gspy_Disable();
    // Longer than the 300-second interval, so only gspy_Disable can be what keeps the heartbeat
    // back.
    FakeClock::Advance(400.0);
    gspy_DoFrame();
    EXPECT_EQ(Packets.size(), 4u);
}

TEST_F(GameSpy, AQueryOverRealUdpIsAnsweredOnItsOwnPort) {
    GspySend = nullptr;
    ASSERT_TRUE(gspy_Init());
    ASSERT_NE(gspy_QueryPort(), 0);
    Player(0, "Host", 0, 0, 0, 0);
    // No masters are configured, so no heartbeat goes out; the call takes the responder out of the
    // disabled state that gspy_Init leaves it in.
    gspy_ForceHeartbeat();
    int browser = plat_SockOpenUdp();
    ASSERT_NE(browser, PLAT_NO_SOCKET);
    ASSERT_EQ(plat_SockBind(browser, plat_SockInetAddr("127.0.0.1"), 0), PlatSockResult::Ok);
    PlatSockResult result;
    const char query[] = "\\basic\\";
    // sizeof counts the terminating zero, so it travels with the query.
    ASSERT_EQ(plat_SockSendTo(browser, query, sizeof query, plat_SockInetAddr("127.0.0.1"), gspy_QueryPort(),
                              &result),
              int(sizeof query));
    // Zeroed and one byte larger than the most that is received, so the answer is terminated
    // whatever its length.
    char answer[GSPY_PACKET_BYTES + 1] = {};
    int length = -1;
    // The responder runs only when gspy_DoFrame is called, so frames and short waits take turns;
    // at 10000 microseconds each, 200 tries give up after about two seconds.
    for (int tries = 0; tries < 200 && length < 0; tries++) {
        gspy_DoFrame();
        if (plat_SockWaitReadable(browser, 10000)) {
            uint32_t from = 0;
            uint16_t port = 0;
            length = plat_SockReceiveFrom(browser, answer, GSPY_PACKET_BYTES, &from, &port, &result);
        }
    }
    plat_SockClose(browser);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(answer).rfind("\\gamename\\halvorn3", 0), 0u) << answer;
}

// A master on this machine, named in "gamespy.cfg", hears the heartbeat over real UDP; a burst of status
// queries from one source draws no more packets than the limits allow.
TEST_F(GameSpy, AScriptedMasterHearsTheHeartbeatAndABurstDrawsNoMoreThanTheLimit) {
    GspySend = nullptr;
    const uint32_t loopback = plat_SockInetAddr("127.0.0.1");
    int master = plat_SockOpenUdp(), browser = plat_SockOpenUdp();
    ASSERT_NE(master, PLAT_NO_SOCKET);
    ASSERT_NE(browser, PLAT_NO_SOCKET);
    ASSERT_EQ(plat_SockBind(master, loopback, 0), PlatSockResult::Ok);
    ASSERT_EQ(plat_SockBind(browser, loopback, 0), PlatSockResult::Ok);
    uint32_t bound = 0;
    uint16_t masterPort = 0;
    // The system chose the master's port, so it must be known before gamespy.cfg can be written.
    ASSERT_TRUE(plat_SockLocalAddress(master, &bound, &masterPort));
    std::ofstream(dir / "gamespy.cfg") << "3\n127.0.0.1:" << masterPort << "\n";
    ASSERT_TRUE(gspy_Init());
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
        Player(slot, ("Pilot " + std::to_string(slot)).c_str(), slot, 0, 0, 0.02f);
    // What a socket has received within a short wait for each datagram.
    auto drain = [](int sock, int waitMicroseconds) {
        std::vector<std::string> got;
        char buffer[GSPY_PACKET_BYTES + 1];
        while (plat_SockWaitReadable(sock, waitMicroseconds)) {
            uint32_t from = 0;
            uint16_t port = 0;
            PlatSockResult result;
            int length = plat_SockReceiveFrom(sock, buffer, GSPY_PACKET_BYTES, &from, &port, &result);
            if (length <= 0) break;
            got.emplace_back(buffer, static_cast<size_t>(length));
        }
        return got;
    };

    gspy_ForceHeartbeat();
    gspy_DoFrame();
    std::vector<std::string> beats = drain(master, 500000);
    ASSERT_EQ(beats.size(), 1u);
    // Over the real socket the terminating zero is part of the datagram, so it is expected here,
    // unlike in the hooked tests.
    EXPECT_EQ(beats[0], "\\heartbeat\\" + std::to_string(gspy_QueryPort()) + "\\gamename\\halvorn3" + '\0');

    const char query[] = "\\status\\";
    PlatSockResult result;
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(plat_SockSendTo(browser, query, sizeof query, loopback, gspy_QueryPort(), &result),
                  int(sizeof query));
    // Within one second of the clock: every query read, at most two answered, each in at most four packets.
    std::vector<std::string> answers;
    // The fake clock stands still through these frames, so however long they really take they fall
    // in one second for the limits.
    for (int frame = 0; frame < 20; frame++) {
        gspy_DoFrame();
        for (const std::string &p : drain(browser, 20000))
            answers.push_back(p);
    }
    ASSERT_FALSE(answers.empty());
    EXPECT_LE(answers.size(), size_t(GSPY_ANSWERS_PER_SECOND * GSPY_MAX_PACKETS));
    for (const std::string &p : answers)
        EXPECT_LE(p.size(), size_t(GSPY_PACKET_BYTES));
    // Still the same moment on the fake clock, far short of the 300 seconds between heartbeats.
    EXPECT_TRUE(drain(master, 0).empty()) << "no second heartbeat before its time";
    plat_SockClose(master);
    plat_SockClose(browser);
}

// Browsers on many addresses of this machine, each asking three times a second over real UDP: whether
// 40 or 200 of them, all together get the global budget of answers a second and no more.
TEST_F(GameSpy, RotatingSourcesGetNoMoreThanTheGlobalBudget) {
    GspySend = nullptr;
    ASSERT_TRUE(gspy_Init());
    ASSERT_NE(gspy_QueryPort(), 0);
    Player(0, "Host", 0, 0, 0, 0);
    gspy_ForceHeartbeat();
    const uint32_t loopback = plat_SockInetAddr("127.0.0.1");
    for (int sources : {40, 200}) {
        SCOPED_TRACE(sources);
        std::vector<int> browsers;
        for (int i = 0; i < sources; i++) {
            int sock = plat_SockOpenUdp();
            ASSERT_NE(sock, PLAT_NO_SOCKET);
            char address[32];
            // On Linux the whole 127 network is this machine. The third number is 40 or 200, so
            // the second pass uses addresses the first did not, and no source starts with answers
            // already counted against it.
            std::snprintf(address, sizeof address, "127.1.%d.%d", sources % 250, 1 + i);
            ASSERT_EQ(plat_SockBind(sock, plat_SockInetAddr(address), 0), PlatSockResult::Ok);
            // The counting loop below reads each socket until nothing is left and would hang on a
            // blocking one.
            plat_SockSetNonBlocking(sock);
            browsers.push_back(sock);
        }
        // Answers received by all of them since the last count.
        auto answers = [&] {
            int count = 0;
            char buffer[GSPY_PACKET_BYTES + 1];
            for (int sock : browsers) {
                uint32_t from = 0;
                uint16_t port = 0;
                PlatSockResult result;
                while (plat_SockReceiveFrom(sock, buffer, GSPY_PACKET_BYTES, &from, &port, &result) > 0)
                    count++;
            }
            return count;
        };
        for (int second = 0; second < 3; second++) {
            // Each pass gets a new second and with it a new budget, which must come out the same
            // each time.
            FakeClock::Advance(1.0);
            const char query[] = "\\basic\\";
            PlatSockResult result;
            // 40 browsers send 120 queries in a second and 200 send 600. The global budget decides
            // the result, not the limit for a single source.
            for (int round = 0; round < 3; round++) {
                for (int sock : browsers)
                    ASSERT_EQ(plat_SockSendTo(sock, query, sizeof query, loopback, gspy_QueryPort(), &result),
                              int(sizeof query));
                // Frames read them before the socket's buffer fills.
                for (int frame = 0; frame < 4; frame++)
                    gspy_DoFrame();
            }
            int got = 0;
            // Goes on after the budget should be spent, so answers beyond it would be counted too.
            // Waiting on no socket is just a short pause for the datagrams to arrive.
            for (int frame = 0; frame < 50; frame++) {
                gspy_DoFrame();
                plat_SockWaitReadable(PLAT_NO_SOCKET, 1000);
                got += answers();
            }
            // Equal, not merely at most: the limit must also hand out the whole budget.
            EXPECT_EQ(got, GSPY_ANSWERS_BUDGET) << "second " << second;
        }
        for (int sock : browsers)
            plat_SockClose(sock);
    }
}

// Seeded query texts, long, with a NUL inside, or with no keyword at all: each is answered within the
// packet limits or ignored, and one without a keyword draws nothing.
TEST_F(GameSpy, DamagedQueriesAreAnsweredWithinTheLimitsOrIgnored) {
    ASSERT_TRUE(gspy_Init());
    // A full table gives the longest player lists, and the backslash in each callsign makes the
    // responder clean the names while it splits packets.
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++)
        Player(slot, ("Pilot\\" + std::to_string(slot)).c_str(), slot, 1, 0, 0.1f);
    const std::string seeds[] = {
        "\\status\\",
        "\\basic\\\\info\\\\rules\\\\players\\",
        "\\echo\\" + std::string(1300, 'x'),
        "\\secure\\ABCDEF\\status\\echo\\",
        std::string(1399, '\\'),
    };
    // A fixed seed, so a failing round number leads to the same query on the next run.
    std::mt19937 rng(1140);
    int answered = 0;
    for (int round = 0; round < 600; round++) {
        std::string text;
        // Rounds 3, 7, 11 and so on, 150 of the 600, are built without keywords; the others damage
        // one of the seeds.
        bool keywordFree = round % 4 == 3;
        if (keywordFree) {
            // Digits, blanks and backslashes spell no keyword.
            static const char alphabet[] = "0123456789 \\_";
            for (size_t n = rng() % 1400; n > 0; n--)
                text += alphabet[rng() % (sizeof alphabet - 1)];
        } else {
            const std::string &seed = seeds[rng() % std::size(seeds)];
            MutationSample s{{seed.begin(), seed.end()}, {}};
            std::vector<uint8_t> bytes = mutation_Damage(s, rng);
            text.assign(bytes.begin(), bytes.end());
            // The query is passed as a C string, so a NUL put here cuts off whatever follows it.
            if (rng() % 3 == 0) text.insert(rng() % (text.size() + 1), 1, '\0');
            if (rng() % 3 == 0) text += std::string(rng() % 1400, static_cast<char>(rng()));
        }
        // Leaves room for the terminating zero within the packet size.
        if (text.size() > GSPY_PACKET_BYTES - 1) text.resize(GSPY_PACKET_BYTES - 1);
        // Each round gets its own second; otherwise the source limit would silence most of them
        // and the packet checks would have nothing to look at.
        FakeClock::Advance(1.0);
        Packets.clear();
        gspy_HandleQuery(text.c_str(), Browser);
        EXPECT_LE(Packets.size(), size_t(GSPY_MAX_PACKETS)) << round;
        for (const Sent &p : Packets)
            EXPECT_LE(p.text.size() + 1, size_t(GSPY_PACKET_BYTES)) << round;
        if (keywordFree) {
            EXPECT_TRUE(Packets.empty()) << text;
        }
        // Adds one for a round that drew at least one packet.
        answered += !Packets.empty();
    }
    // Guards against a hollow pass: a responder that ignored everything would meet the limits
    // above, so more than 100 of the 450 damaged queries must draw an answer.
    EXPECT_GT(answered, 100) << "damaged queries still name keywords";
}

} // namespace
