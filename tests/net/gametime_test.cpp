// The three measurements of a running network game on the in-memory switch: a joining client's game time
// from the server's, the pings the server takes and tells everybody, and the client's choice of how many
// position packets a second it asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/clock.h"
#include "net/gametime.h"
#include "net/multi.h"
#include "netfixture.h"
#include "objects/player.h"

namespace {

using nettest::FakeClock;
using nettest::Machine;

constexpr uint8_t GAME_TIME = 44, SPEED_REQUEST = 61, SPEED = 62, PING_TABLE = 81;

std::vector<std::vector<uint8_t>> &Reliable() {
    static std::vector<std::vector<uint8_t>> sent;
    return sent;
}

std::vector<uint8_t> Message(uint8_t type, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> m(body.size() + MULTI_HEADER_SIZE);
    m[0] = type;
    std::copy(body.begin(), body.end(), m.begin() + MULTI_HEADER_SIZE);
    m[1] = static_cast<uint8_t>(m.size());
    m[2] = static_cast<uint8_t>(m.size() >> 8);
    return m;
}
void PutFloat(std::vector<uint8_t> &body, float f) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    body.insert(body.end(), b, b + 4);
}
void PutInt(std::vector<uint8_t> &body, uint32_t v) {
    for (int i = 0; i < 4; i++)
        body.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
float FloatAt(const uint8_t *p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// A server in slot 0 and a client in slot 1, each knowing the other; a stranger's endpoint stands for a
// third player (slot 2), to hear what the server sends to everybody.
class GameTime : public nettest::NetTest {
  protected:
    Machine *server = nullptr, *client = nullptr;
    std::unique_ptr<nettest::RawPeer> third;

    void SetUp() override {
        NetTest::SetUp();
        server = &Add();
        client = &Add();
        third = std::make_unique<nettest::RawPeer>(nettest::IpAddress(127, 0, 0, 1, 7102));
        server->Select();
        NetIsClient = false;
        LocalPlayer = 0;
        LocalJoinState = JOIN_STATE_PLAYING;
        Netgame->pps = 10;
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[1].address = client->address;
        NetPlayers[2] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[2].address = third->address;
        client->Select();
        NetIsClient = true;
        LocalPlayer = 1;
        LocalJoinState = JOIN_STATE_PLAYING;
        Netgame->pps = 10;
        NetPlayers[0] = multi_PlayerRecord(NPF_CONNECTED | NPF_SERVER, JOIN_STATE_PLAYING);
        NetPlayers[0].address = server->address;
        NetPlayers[1] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        multi_SetServerAddress(&server->address);
        nw_SelectContext(nullptr);
        Reliable().clear();
        MultiReliableSink = [](int, const uint8_t *bytes, int length) {
            Reliable().emplace_back(bytes, bytes + length);
        };
    }
    void TearDown() override {
        MultiReliableSink = nullptr;
        MultiLeaveStandIn = nullptr;
        MultiGameTimeSynced = false;
        GameClock = 0;
        third.reset();
        NetTest::TearDown();
    }
    // What the stranger heard, as messages.
    std::vector<std::vector<uint8_t>> Heard() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &d : third->TakeAll())
            if (d.size() > 1 && d[0] == PACKET_CLASS_GAME) out.emplace_back(d.begin() + 1, d.end());
        return out;
    }
};

TEST_F(GameTime, ClientTakesTheServersTimeAndHalfTheRoundTrip) {
    client->Select();
    LocalJoinState = JOIN_STATE_WAIT_GAME_TIME;
    NetPlayers[1].joinState = JOIN_STATE_WAIT_GAME_TIME;
    GetServerGameTime();
    EXPECT_FALSE(MultiGameTimeSynced);
    FakeClock::Advance(0.3);
    server->Select();
    NetPlayers[1].joinState = JOIN_STATE_INFO_SENT;
    GameClock = 500.0f;
    multi_ReceiveAll();
    FakeClock::Advance(0.1);
    client->Select();
    GameClock = 0;
    multi_ReceiveAll();
    EXPECT_TRUE(MultiGameTimeSynced);
    EXPECT_NEAR(GameClock, 500.2f, 1e-3f);

    // Answers that cannot be the echo of a request are not taken.
    float now = timer_Seconds();
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        float echoed, serverTime;
        int cut;
    } cases[] = {
        {"echo from the future", now + 1, 10, 0},
        {"echo NaN", nan, 10, 0},
        {"server time infinite", now, inf, 0},
        {"cut short", now, 10, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MultiGameTimeSynced = false;
        GameClock = 7;
        std::vector<uint8_t> body;
        PutFloat(body, c.echoed);
        PutFloat(body, c.serverTime);
        body.resize(body.size() - c.cut);
        std::vector<uint8_t> m = Message(GAME_TIME, body);
        multi_DoGameTime(m.data(), static_cast<int>(m.size()), 0, nullptr);
        EXPECT_FALSE(MultiGameTimeSynced);
        EXPECT_EQ(GameClock, 7);
    }
    // The server has no server to ask.
    server->Select();
    static int leaves;
    leaves = 0;
    MultiLeaveStandIn = [] { leaves++; };
    GetServerGameTime();
    EXPECT_EQ(leaves, 1);
    nw_SelectContext(nullptr);
}

// The server's ping of a client is what the client's answer took; outside peer-to-peer games everybody is
// told. In a peer-to-peer game each client measures its own pings, so the server keeps it to itself.
TEST_F(GameTime, PongSetsThePingAndOnlyAServerOutsidePeerToPeerSendsTheTable) {
    for (bool peers : {false, true}) {
        SCOPED_TRACE(peers);
        server->Select();
        Netgame->flags = peers ? NF_PEER_PEER : 0;
        NetPlayers[1].ping = 0;
        third->TakeAll();
        multi_SendPing(1);
        EXPECT_FLOAT_EQ(NetPlayers[1].lastPingSent, timer_Seconds());
        client->Select();
        Netgame->flags = peers ? NF_PEER_PEER : 0;
        multi_ReceiveAll();
        FakeClock::Advance(0.25);
        server->Select();
        multi_ReceiveAll();
        EXPECT_NEAR(NetPlayers[1].ping, 0.25f, 1e-3f);
        std::vector<std::vector<uint8_t>> heard = Heard();
        if (peers) {
            EXPECT_TRUE(heard.empty());
        } else {
            ASSERT_EQ(heard.size(), 1u);
            ASSERT_EQ(heard[0].size(), 8u);
            EXPECT_EQ(heard[0][0], PING_TABLE);
            EXPECT_EQ(heard[0][3], 1);
            EXPECT_NEAR(FloatAt(&heard[0][4]), 0.25f, 1e-3f);
            // The table's reader stores it.
            client->Select();
            NetPlayers[1].ping = 0;
            multi_DoPingTable(heard[0].data(), 8, 0, nullptr);
            EXPECT_NEAR(NetPlayers[1].ping, 0.25f, 1e-3f);
        }
    }
    // A Pong carrying another slot than its sender's, or an impossible time, changes nothing.
    server->Select();
    Netgame->flags = 0;
    NetPlayers[1].ping = NetPlayers[2].ping = 0.5f;
    float now = timer_Seconds();
    struct Case {
        int slot, sender;
        float sent;
    } cases[] = {
        {2, 1, now - 0.1f}, {1, 1, now + 1}, {1, 1, std::numeric_limits<float>::quiet_NaN()}, {40, 1, now}};
    for (const Case &c : cases) {
        std::vector<uint8_t> body{static_cast<uint8_t>(c.slot)};
        PutFloat(body, c.sent);
        std::vector<uint8_t> m = Message(80, body);
        multi_DoPong(m.data(), static_cast<int>(m.size()), c.sender, nullptr);
    }
    EXPECT_FLOAT_EQ(NetPlayers[1].ping, 0.5f);
    EXPECT_FLOAT_EQ(NetPlayers[2].ping, 0.5f);
    EXPECT_TRUE(Heard().empty());
    nw_SelectContext(nullptr);
}

// The client's rate moves one packet a second at a time: up after two requests in a row that lost nothing,
// down after three in a row that lost more than 15 %, never below 2 nor above the smaller of the game's
// rate and the connection's (7 for the default connection).
TEST_F(GameTime, ClientAdaptsItsRateToWhatArrived) {
    struct Step {
        uint32_t sent;
        int received;
        int pps; // after the request
        bool asks;
    };
    struct Case {
        const char *name;
        int start;
        float ping;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing lost", 5, 0, {{1000, 1000, 5, false}, {1000, 1000, 6, true}, {1000, 1000, 6, false}}},
        {"more arrived than was sent", 5, 0, {{100, 300, 5, false}, {0, 0, 6, true}}},
        {"at the limit", 7, 0, {{1000, 1000, 7, false}, {1000, 1000, 7, false}, {1000, 1000, 7, false}}},
        {"20 % lost",
         6,
         0,
         {{1000, 800, 6, false}, {1000, 800, 6, false}, {1000, 800, 5, true}, {1000, 800, 5, false}}},
        {"a good request in between",
         6,
         0,
         {{1000, 800, 6, false}, {1000, 800, 6, false}, {1000, 1000, 6, false}, {1000, 800, 6, false}}},
        {"the floor of 2", 2, 0, {{1000, 500, 2, false}, {1000, 500, 2, false}, {1000, 500, 2, false}}},
        {"10 % lost stays", 5, 0, {{1000, 900, 5, false}, {1000, 900, 5, false}, {1000, 900, 5, false}}},
        {"a slow ping", 5, 3.0f, {{1000, 900, 6, true}}},
    };
    client->Select();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Multi->speedCounter = 0;
        NetPlayers[1].packetsPerSecond = static_cast<uint8_t>(c.start);
        NetPlayers[1].ping = c.ping;
        for (size_t k = 0; k < c.steps.size(); k++) {
            SCOPED_TRACE(k);
            const Step &s = c.steps[k];
            Reliable().clear();
            NetPlayers[1].positionBytesReceived = s.received;
            std::vector<uint8_t> body;
            PutInt(body, s.sent);
            std::vector<uint8_t> m = Message(SPEED_REQUEST, body);
            multi_ProcessMessage(m.data(), static_cast<int>(m.size()), SERVER_PLAYER_SLOT);
            EXPECT_EQ(NetPlayers[1].packetsPerSecond, s.pps);
            EXPECT_EQ(NetPlayers[1].positionBytesReceived, 0);
            if (s.asks) {
                ASSERT_EQ(Reliable().size(), 1u);
                EXPECT_EQ(Reliable()[0], Message(SPEED, {static_cast<uint8_t>(s.pps)}));
            } else {
                EXPECT_TRUE(Reliable().empty());
            }
        }
    }
    EXPECT_FLOAT_EQ(NetPlayers[1].packetLoss, 10.0f);
    nw_SelectContext(nullptr);
}

TEST_F(GameTime, ServerAsksWhatArrivedAndKeepsTheRateWithinItsGame) {
    server->Select();
    NetPlayers[1].positionBytesSent = 4321;
    NetPlayers[1].positionBytesReceived = 99;
    multi_SendConnectionSpeedRequest(1);
    ASSERT_EQ(Reliable().size(), 1u);
    std::vector<uint8_t> body;
    PutInt(body, 4321);
    EXPECT_EQ(Reliable()[0], Message(SPEED_REQUEST, body));
    EXPECT_EQ(NetPlayers[1].positionBytesSent, 0);
    EXPECT_EQ(NetPlayers[1].positionBytesReceived, 0);

    struct Case {
        int asked, sender, kept;
    } cases[] = {{1, 1, 2}, {6, 1, 6}, {200, 1, 10}, {6, 3, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        NetPlayers[1].packetsPerSecond = NetPlayers[3].packetsPerSecond = 0;
        std::vector<uint8_t> m = Message(SPEED, {static_cast<uint8_t>(c.asked)});
        multi_DoConnectionSpeed(m.data(), static_cast<int>(m.size()), c.sender, nullptr);
        EXPECT_EQ(NetPlayers[c.sender].packetsPerSecond, c.kept);
    }
    nw_SelectContext(nullptr);
}

} // namespace
