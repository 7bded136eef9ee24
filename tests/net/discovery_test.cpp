// Finding games: the server's answers to the two queries, the asking machine's game list with its
// refreshes, limit and pruning, the rate at which one source is answered, and damaged answers.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/appstart.h"
#include "game/gameshell.h"
#include "mission/mission.h"
#include "mutation.h"
#include "net/discovery.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "netfixture.h"
#include "objects/player.h"

using namespace nettest;

namespace {

// Sets up a server with a game in progress and a client that looks for it. What is written after a
// machine's Select, such as NetIsClient or Netgame, belongs to that machine, so the order of
// Select calls decides whose state a line changes. Outside the helpers no context is selected, and
// a test must select a machine before it uses the network.
class Discovery : public NetTest {
  protected:
    Machine *server = nullptr, *client = nullptr;
    int savedLevel = 0;

    void SetUp() override {
        NetTest::SetUp();
        multi_ResetGameList();
        savedLevel = Current_mission.cur_level;
        Current_mission.cur_level = 1;
        GameModeFlags = GM_NETWORK;
        server = &Add();
        client = &Add();
        server->Select();
        NetIsClient = false;
        LocalPlayer = 0;
        LocalJoinState = JOIN_STATE_PLAYING;
        // The three slots cover the cases that the player counts depend on: the server's own slot
        // 0, a named player in slot 3, and slot 5, connected but without a name.
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        NetPlayers[3] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[5] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_CONNECTING);
        std::strcpy(Players[0].callsign, "host");
        std::strcpy(Players[3].callsign, "blake");
        Players[5].callsign[0] = 0; // still joining: no name yet
        std::strcpy(Netgame->gameName, "Friday game");
        std::strcpy(Netgame->missionFile, "netarena.mn3");
        std::strcpy(Netgame->missionTitle, "Vault Arena");
        std::strcpy(Netgame->moduleName, "Anarchy");
        Netgame->maxPlayers = 8;
        Netgame->flags = NF_PEER_PEER | NF_KILLGOAL;
        Netgame->difficulty = 3;
        client->Select();
        NetIsClient = true;
        LocalPlayer = 1;
        nw_SelectContext(nullptr);
    }
    void TearDown() override {
        // Multi refers to the selected machine's context, so each machine has to be selected
        // before its context is cleared. The player names, flags and level reset further down
        // would otherwise carry over into the next test.
        for (Machine *m : {server, client}) {
            m->Select();
            multi_ClearContext(Multi);
            multi_SelectRecords();
        }
        nw_SelectContext(nullptr);
        for (int i : {0, 3, 5})
            Players[i].callsign[0] = 0;
        DedicatedServer = false;
        GameModeFlags = 0;
        NetIsClient = false;
        LocalPlayer = 0;
        Current_mission.cur_level = savedLevel;
        multi_ResetGameList();
        NetTest::TearDown();
    }
    // The client asks the server, the server reads, the client reads the answers; the list's count.
    int Ask(bool online = false, int times = 1) {
        // Runs one full exchange in a single thread: the queries wait until the server reads, and
        // the answers wait until the client reads. The list is not reset here, so the count
        // includes entries from earlier calls.
        client->Select();
        uint32_t ip;
        std::memcpy(&ip, server->address.address, 4);
        for (int i = 0; i < times; i++) {
            if (online)
                multi_RequestGameInfo(ip, server->address.port);
            else
                multi_RequestGameList(ip, server->address.port);
        }
        server->Select();
        multi_ReceiveAll();
        client->Select();
        // Address 0 sends no query; the call only reads the waiting answers and returns the size
        // of the list.
        int count = multi_RequestGameList(0, 0);
        nw_SelectContext(nullptr);
        return count;
    }
    // How many answers a raw source gets to n queries.
    int Answers(RawPeer &peer, int n, uint8_t type = MP_FIND_GAMES) {
        for (int i = 0; i < n; i++)
            peer.Send(PACKET_CLASS_GAME, Query(type, 9), server->address);
        // The server reads only after the last query has been sent, so the whole batch meets the
        // answer limit together.
        server->Select();
        multi_ReceiveAll();
        nw_SelectContext(nullptr);
        // Each datagram taken back counts as one answer.
        return static_cast<int>(peer.TakeAll().size());
    }
    static std::vector<uint8_t> Query(uint8_t type, uint32_t version) {
        // Builds a query of three header bytes, a float at byte 3 and the version at byte 7,
        // eleven bytes in all. The version is a parameter because the server answers 9 and ignores
        // 8.
        std::vector<uint8_t> m(MULTI_HEADER_SIZE + 8);
        int count = 0;
        int at = multi_StartMessage(type, m.data(), count);
        float t = 1;
        std::memcpy(&m[3], &t, 4);
        std::memcpy(&m[7], &version, 4);
        multi_EndMessage(static_cast<int>(m.size()), m.data(), at);
        return m;
    }
    void SetServer(std::function<void()> change) {
        // Runs the change with the server selected, as Multi, Netgame and the join state would
        // otherwise be those of another machine or of none.
        server->Select();
        change();
        nw_SelectContext(nullptr);
    }
};

TEST_F(Discovery, ARunningServerAnswersAndTheListKeepsTheAnswer) {
    ASSERT_EQ(Ask(), 1);
    const GameListEntry &e = GameList[0];
    EXPECT_TRUE(nw_SameAddress(e.address, server->address));
    EXPECT_STREQ(e.gameName, "Friday game");
    EXPECT_STREQ(e.missionFile, "netarena.mn3");
    EXPECT_STREQ(e.missionTitle, "Vault Arena");
    EXPECT_STREQ(e.scriptName, "Anarchy");
    EXPECT_EQ(e.level, 1);
    // FindGames counts only the slots whose player has a name.
    EXPECT_EQ(e.players, 2);
    EXPECT_EQ(e.maxPlayers, 8);
    EXPECT_EQ(e.flags, NF_PEER_PEER | NF_KILLGOAL);
    EXPECT_EQ(e.dedicated, 0);
    EXPECT_EQ(e.difficulty, 3);
    EXPECT_EQ(e.serial, 1u);
    EXPECT_EQ(GameListChanged, 1);
    // Zero is allowed, since the test does not advance the fake clock between query and answer.
    EXPECT_GE(e.ping, 0);

    // A second answer refreshes the level and players, and keeps the name and the serial.
    GameListChanged = 0;
    FakeClock::Advance(2);
    // Each change has its own expected fate: the level goes from 1 to 2, naming slot 5 raises the
    // players from 2 to 3, and the new game name must not reach the list.
    SetServer([] {
        Current_mission.cur_level = 2;
        std::strcpy(Netgame->gameName, "Renamed");
        std::strcpy(Players[5].callsign, "late");
    });
    ASSERT_EQ(Ask(), 1);
    EXPECT_EQ(GameList[0].level, 2);
    EXPECT_EQ(GameList[0].players, 3);
    EXPECT_STREQ(GameList[0].gameName, "Friday game");
    EXPECT_EQ(GameList[0].serial, 1u);
    // The flag was cleared before the second query, so the refresh alone must have set it again.
    EXPECT_EQ(GameListChanged, 1);
}

TEST_F(Discovery, WhoIsAnswered) {
    // The function makes a single change to a server that would answer FindGames; the last field
    // is the number of datagrams expected back.
    struct Case {
        const char *name;
        std::function<void()> server;
        bool onlineQuery;
        uint32_t version;
        int answers;
    };
    const Case cases[] = {
        {"FindGames of version 8", [] {}, false, 8, 0},
        {"FindGames of version 9", [] {}, false, 9, 1},
        {"FindGames at a server of the online service", [] { Multi->onlineService = true; }, false, 9, 0},
        {"GameInfoRequest at a server of the online service", [] { Multi->onlineService = true; }, true, 9,
         1},
        {"GameInfoRequest at a server outside it", [] {}, true, 9, 0},
        {"a server not yet playing its level", [] { LocalJoinState = JOIN_STATE_WORLD; }, false, 9, 0},
        {"a client", [] { NetIsClient = true; }, false, 9, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the defaults back before the case makes its change. Without this, onlineService set
        // by one case would still be on in the next.
        SetServer([&] {
            Multi->onlineService = false;
            LocalJoinState = JOIN_STATE_PLAYING;
            NetIsClient = false;
            c.server();
        });
        RawPeer peer(IpAddress(127, 0, 0, 9, 5000));
        peer.Send(PACKET_CLASS_GAME, Query(c.onlineQuery ? MP_GAME_INFO_REQUEST : MP_FIND_GAMES, c.version),
                  server->address);
        server->Select();
        multi_ReceiveAll();
        nw_SelectContext(nullptr);
        EXPECT_EQ(static_cast<int>(peer.TakeAll().size()), c.answers);
        // The cases share one source address, so a second passes between them to keep the answer
        // limit out of the results.
        FakeClock::Advance(1);
    }
}

TEST_F(Discovery, ADedicatedServerLeavesItselfOut) {
    DedicatedServer = true;
    ASSERT_EQ(Ask(), 1);
    EXPECT_EQ(GameList[0].players, 1); // slot 3; slot 5 has no name yet, slot 0 is the server's own
    // The server's own slot is taken off the limit too: 8 places become 7.
    EXPECT_EQ(GameList[0].maxPlayers, 7);
    EXPECT_EQ(GameList[0].dedicated, 1);
    // The online query counts every slot in use, named or not.
    multi_ResetGameList();
    // A server of the online service answers only the online query, so the flag and Ask(true) go
    // together.
    SetServer([] { Multi->onlineService = true; });
    ASSERT_EQ(Ask(true), 1);
    // Slots 3 and 5 are counted, although 5 has no name, and slot 0 is still left out.
    EXPECT_EQ(GameList[0].players, 2);
}

// One source is answered at most five times a second, each answer one datagram; others are not held up.
TEST_F(Discovery, OneSourceIsAnsweredFiveTimesASecond) {
    RawPeer flood(IpAddress(127, 0, 0, 7, 4000)), other(IpAddress(127, 0, 0, 8, 4000));
    // Of eight queries five are answered, and three more at the same moment get nothing. The other
    // address gets both its answers meanwhile, and one second later the first source is served
    // again.
    EXPECT_EQ(Answers(flood, 8), DISCOVERY_ANSWERS_PER_SECOND);
    EXPECT_EQ(Answers(flood, 3), 0);
    EXPECT_EQ(Answers(other, 2), 2);
    FakeClock::Advance(1.0);
    EXPECT_EQ(Answers(flood, 3), 3);
    // Many sources at once: each is still held to its own five.
    std::vector<std::unique_ptr<RawPeer>> many;
    for (int i = 0; i < 80; i++)
        many.push_back(std::make_unique<RawPeer>(IpAddress(127, 0, 1, uint8_t(i), 4000)));
    for (auto &p : many)
        EXPECT_EQ(Answers(*p, 6), DISCOVERY_ANSWERS_PER_SECOND);
}

TEST_F(Discovery, AFullListTakesNoAnswerUntilPruned) {
    ASSERT_EQ(Ask(), 1);
    // Fills the list with copies of the real entry, each given its own port so that it stands for
    // a different server.
    for (int i = 1; i < GAME_LIST_SIZE; i++) {
        GameList[i] = GameList[0];
        GameList[i].address.port = static_cast<uint16_t>(40000 + i);
    }
    GameListCount = GAME_LIST_SIZE;
    // A level the server never sends: if 77 is still there after the next answer, the entry was
    // not refreshed.
    GameList[0].level = 77;
    FakeClock::Advance(5);
    SetServer([] { Current_mission.cur_level = 2; });
    EXPECT_EQ(Ask(), GAME_LIST_SIZE);
    EXPECT_EQ(GameList[0].level, 77); // even the known server's answer is ignored
    // Pruning frees a place: the stale entries go, the fresh answer comes in.
    for (int i = 1; i < GAME_LIST_SIZE; i++)
        GameList[i].lastHeard = timer_Seconds() - 60;
    client->Select();
    // The copies were last heard 60 seconds ago, beyond the limit of 40, and go. Entry 0 was heard
    // 5 seconds ago and stays, so one entry is left.
    multi_PruneGameList();
    nw_SelectContext(nullptr);
    EXPECT_EQ(GameListCount, 1);
    FakeClock::Advance(1);
    EXPECT_EQ(Ask(), 1);
    // With room in the list the same server's answer refreshes entry 0, and 77 gives way to level
    // 2.
    EXPECT_EQ(GameList[0].level, 2);
}

TEST_F(Discovery, PruningMovesTheLastEntryIntoTheGap) {
    float now = timer_Seconds();
    // The serials identify the entries after the move. Entry 0 is 40.5 seconds old and goes, and
    // serial 3 takes its place at index 0, so pruning does not keep the order of the list.
    GameListCount = 3;
    GameList[0].serial = 1;
    GameList[0].lastHeard = now - 40.5f;
    GameList[1].serial = 2;
    GameList[1].lastHeard = now - 40.0f; // exactly 40 seconds: stays
    GameList[2].serial = 3;
    GameList[2].lastHeard = now;
    multi_PruneGameList();
    ASSERT_EQ(GameListCount, 2);
    EXPECT_EQ(GameList[0].serial, 3u);
    EXPECT_EQ(GameList[1].serial, 2u);
    EXPECT_EQ(GameListChanged, 1);
    // A second pass finds nothing to remove and must leave the flag alone; it reports changes, not
    // calls.
    GameListChanged = 0;
    multi_PruneGameList();
    EXPECT_EQ(GameListChanged, 0);
}

// Answers are taken from the address asked; after a broadcast, from any server.
TEST_F(Discovery, AnswersComeFromWhereTheQueryWent) {
    // The stranger differs from the address asked in both cases, and its port 6000 is not the 7000
    // asked for. After a broadcast it is listed all the same.
    RawPeer stranger(IpAddress(127, 0, 0, 9, 6000));
    struct Case {
        const char *name;
        uint32_t asked;
        int listed;
    };
    const Case cases[] = {
        {"asked another address", 0x0100007F, 0},
        {"asked the broadcast address", 0xFFFFFFFF, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        multi_ResetGameList();
        client->Select();
        multi_RequestGameList(c.asked, 7000);
        nw_SelectContext(nullptr);
        // The stranger answers as a server would.
        server->Select();
        Netgame->flags = 0;
        nw_SelectContext(nullptr);
        // The stranger gets a well-formed answer by asking the real server, and then passes it on
        // to the client as its own.
        stranger.Send(PACKET_CLASS_GAME, Query(MP_FIND_GAMES, 9), server->address);
        server->Select();
        multi_ReceiveAll();
        nw_SelectContext(nullptr);
        std::vector<std::vector<uint8_t>> answers = stranger.TakeAll();
        ASSERT_EQ(answers.size(), 1u);
        // Drops the leading class byte, because Send is given the class separately and would
        // otherwise put it in twice.
        std::vector<uint8_t> answer(answers[0].begin() + 1, answers[0].end());
        stranger.Send(PACKET_CLASS_GAME, answer, client->address);
        client->Select();
        EXPECT_EQ(multi_RequestGameList(0, 0), c.listed);
        nw_SelectContext(nullptr);
        FakeClock::Advance(1);
    }
}

TEST_F(Discovery, RequestsThatSendNothing) {
    // Listens at the address and port that the calls below could send to, so a stray query would
    // be caught at the end.
    RawPeer listener(IpAddress(127, 0, 0, 1, 2092));
    // An answer waits at the client: asking no address still reads it.
    client->Select();
    uint32_t ip;
    std::memcpy(&ip, server->address.address, 4);
    // This query is a real one; it leaves the server's answer waiting at the client for the calls
    // that follow.
    multi_RequestGameList(ip, server->address.port);
    server->Select();
    multi_ReceiveAll();
    client->Select();
    NetworkAddress ipAddress = listener.address;
    EXPECT_EQ(multi_RequestGameListIpx(&ipAddress), 0);
    EXPECT_EQ(GameListCount, 0); // the IPX request with an IP address read nothing
    // The same answer is still waiting after the refused IPX request, and this call lists it
    // although it asks no address.
    EXPECT_EQ(multi_RequestGameList(0, 2092), 1);
    nw_SelectContext(nullptr);
    EXPECT_TRUE(listener.TakeAll().empty());
}

// Answers from a stranger: texts longer than their fields are cut, a zero length is an empty text, and
// damaged answers are read or refused without harm.
TEST_F(Discovery, ForgedAndDamagedAnswers) {
    // Builds a game information message: header, 16 zero bytes, the texts, then 16 numbered bytes.
    // Each text follows a length byte that counts its closing zero, so "s" is sent as 2, 's', 0.
    auto answer = [](const std::vector<std::string> &texts, std::vector<uint8_t> lengths = {}) {
        std::vector<uint8_t> m(MULTI_HEADER_SIZE + 16);
        m[0] = MP_GAME_INFO;
        for (size_t i = 0; i < texts.size(); i++) {
            m.push_back(lengths.size() > i ? lengths[i] : static_cast<uint8_t>(texts[i].size() + 1));
            m.insert(m.end(), texts[i].begin(), texts[i].end());
            if (!texts[i].empty() || lengths.empty()) m.push_back(0);
        }
        // The values 1 to 16 show where the reader stands after the texts: the level is read from
        // the first two, low byte first, as 0x0201.
        for (int i = 0; i < 16; i++)
            m.push_back(static_cast<uint8_t>(i + 1));
        // The total size can be filled in only now that the texts are in place; the low byte goes
        // first.
        m[1] = static_cast<uint8_t>(m.size());
        m[2] = static_cast<uint8_t>(m.size() >> 8);
        return m;
    };
    client->Select();
    NetworkAddress from = IpAddress(10, 0, 0, 1, 2092);
    // The first three texts are longer than their fields, which hold 32, 32 and 50 bytes including
    // the closing zero. They are cut to 31, 31 and 49 characters.
    std::vector<uint8_t> m = answer({std::string(60, 'n'), std::string(40, 'm'), std::string(70, 't'), "s"});
    multi_DoGameInfo(m.data(), static_cast<int>(m.size()), -1, &from);
    ASSERT_EQ(GameListCount, 1);
    EXPECT_EQ(std::string(GameList[0].gameName), std::string(31, 'n'));
    EXPECT_EQ(std::string(GameList[0].missionFile), std::string(31, 'm'));
    EXPECT_EQ(std::string(GameList[0].missionTitle), std::string(49, 't'));
    EXPECT_STREQ(GameList[0].scriptName, "s");
    // The level comes out right only if the reader moved on by the lengths sent, 61 for the first
    // text, and not by the 31 characters it kept.
    EXPECT_EQ(GameList[0].level, 0x0201);
    // A zero length is an empty text.
    from.port++;
    std::vector<uint8_t> empty = {MP_GAME_INFO, 0, 0};
    // Leaves 39 bytes, zero apart from the type and size: header 3, fixed part 16, four zero
    // lengths, and 16 at the end. The port was raised first, so this answer becomes a second
    // entry.
    empty.resize(MULTI_HEADER_SIZE + 16 + 4 + 16, 0);
    empty[1] = static_cast<uint8_t>(empty.size());
    multi_DoGameInfo(empty.data(), static_cast<int>(empty.size()), -1, &from);
    ASSERT_EQ(GameListCount, 2);
    EXPECT_STREQ(GameList[1].gameName, "");

    // The offsets point at the size and at the length bytes of the first two texts: 19 is 3 + 16,
    // and 32 is 19 + 1 + 12 for "Friday game" with its zero. A change to that text or to the
    // layout moves them.
    MutationSample sample{answer({"Friday game", "netarena.mn3", "Vault Arena", "Anarchy"}), {1, 19, 32}};
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 rng(90120);
    for (int round = 0; round < 2000; round++) {
        // The list starts empty in each round and both calls name the same sender, so the damaged
        // bytes may produce one entry at most.
        multi_ResetGameList();
        std::vector<uint8_t> bytes = mutation_Damage(sample, rng);
        multi_DoGameInfo(bytes.data(), static_cast<int>(bytes.size()), -1, &from);
        multi_ProcessDatagram(bytes.data(), static_cast<int>(bytes.size()), &from);
        ASSERT_LE(GameListCount, 1);
        for (int i = 0; i < GameListCount; i++) {
            // A result below the field's size means that a closing zero lies inside the field;
            // strnlen itself stops at the limit when there is none.
            EXPECT_LT(strnlen(GameList[i].gameName, 32), 32u);
            EXPECT_LT(strnlen(GameList[i].missionFile, 32), 32u);
            EXPECT_LT(strnlen(GameList[i].missionTitle, 50), 50u);
            EXPECT_LT(strnlen(GameList[i].scriptName, 32), 32u);
        }
    }
    nw_SelectContext(nullptr);
}

} // namespace
