// Connections that never mean to play, against a server in a process of its own on 127.0.0.1: 400
// reliable handshakes from other loopback addresses and ports, none after an accepted join request, keep
// coming while a real client joins from 127.0.0.1. The server keeps its real player count, and the client
// plays within 10 s.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gameprocess.h"
#include "net/networking/datagram.h"
#include "robots/life.h"
#include "robots/matcen.h"

namespace {

using gameprocess::Note;
using gameprocess::Processes;
using Clock = std::chrono::steady_clock;

enum Phase : int32_t {
    READY =
        1, // the server: ints[0] its port; the client: ints[0] its slot, floats[0] the seconds its join took
    COUNT, // the server: ints[0] players, ints[1] connections alive
    ROUND, // the ghosts: ints[0] the rounds made, each ghost's handshake tried once a round
    QUIT,
};

constexpr int GHOSTS = 400;
constexpr int GHOST_HOSTS = 200; // 127.0.0.2 to 127.0.0.201, two ports each

int ConnectionsAlive() {
    int n = 0;
    for (int c = 1; c < NW_MAX_RELIABLE_CONNECTIONS; c++)
        n += nw_ConnectionAlive(c);
    return n;
}

// The handshake of the reliable layer as a client makes it from every ghost socket in turn, each about once
// a second, and now and then a little game traffic, until the seconds pass. The ghosts take their turns
// spread over the second: what is tried here is whether handshakes take places, not whether a burst
// overflows the server's socket.
void Haunt(std::vector<std::unique_ptr<DatagramBackend>> &ghosts, const NetworkAddress &server,
           double seconds) {
    std::vector<uint8_t> connect = nettest::ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
                         heartbeat =
                             nettest::ReliablePacket(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0, 0);
    connect.insert(connect.begin(), PACKET_CLASS_RELIABLE);
    heartbeat.insert(heartbeat.begin(), PACKET_CLASS_RELIABLE);
    // A server-loading message, which any slot's owner may send.
    const uint8_t game[] = {PACKET_CLASS_GAME, MP_SERVER_LOADING, 3, 0};
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    uint8_t buffer[NW_MAX_DATAGRAM];
    NetworkAddress from;
    for (int round = 0; Clock::now() < end; round++) {
        for (auto &ghost : ghosts) {
            ghost->SendTo(connect.data(), static_cast<int>(connect.size()), server);
            ghost->SendTo(heartbeat.data(), static_cast<int>(heartbeat.size()), server);
            if (round % 5 == 0) ghost->SendTo(game, sizeof game, server);
            while (ghost->Receive(buffer, sizeof buffer, &from) >= 0) {
            }
            std::this_thread::sleep_for(std::chrono::microseconds(2500));
        }
    }
}

class GhostPlayers : public gameprocess::NetProcessTest {
  protected:
    [[noreturn]] static void Server(int out, int in) {
        nettest::Machine machine;
        gameprocess::Script();
        uint16_t port = gameprocess::HostNetLevel(machine, "Haunted", 8);
        if (!port) _exit(10);
        matcen_DeleteTable();
        life_Reset();
        if (!gameprocess::Put(out, Note{READY, {port}, {}})) _exit(11);
        for (;;) {
            Note phase;
            if (!gameprocess::Frames(120, [&] { return gameprocess::Peek(in, &phase); })) _exit(12);
            if (phase.kind == QUIT) _exit(0);
            Note count{COUNT, {multi_CountPlayers(), ConnectionsAlive()}, {}};
            if (!gameprocess::Put(out, count)) _exit(13);
        }
    }
    [[noreturn]] static void Client(int out, int in, uint16_t port) {
        nettest::Machine machine;
        gameprocess::Script();
        Clock::time_point start = Clock::now();
        // Which step failed: 30 no answer to the join request, 31 + the answer a refusal, 29 later.
        if (!gameprocess::JoinNetLevel(machine, port, 30))
            _exit(Multi->joinResponse == -1 ? 30 : Multi->joinResponse == 0 ? 29 : 31 + Multi->joinResponse);
        float took = std::chrono::duration<float>(Clock::now() - start).count();
        if (!gameprocess::Put(out, Note{READY, {LocalPlayer}, {took}})) _exit(40);
        Note quit;
        gameprocess::Frames(120, [&] { return gameprocess::Peek(in, &quit); });
        _exit(0);
    }
    [[noreturn]] static void Ghosts(int out, int in, uint16_t port) {
        std::vector<std::unique_ptr<DatagramBackend>> ghosts;
        for (int i = 0; i < GHOSTS; i++) {
            auto socket = nw_NewUdpBackend();
            uint8_t host = static_cast<uint8_t>(2 + i % GHOST_HOSTS);
            if (!socket || !socket->Bind(nettest::IpAddress(127, 0, 0, host, 0))) _exit(50);
            socket->SetOptions(0);
            ghosts.push_back(std::move(socket));
        }
        if (!gameprocess::Put(out, Note{READY, {GHOSTS}, {}})) _exit(51);
        NetworkAddress server = nettest::IpAddress(127, 0, 0, 1, port);
        Note quit;
        for (int32_t rounds = 1; !gameprocess::Peek(in, &quit); rounds++) {
            Haunt(ghosts, server, 1);
            if (!gameprocess::Put(out, Note{ROUND, {rounds}, {}})) _exit(52);
        }
        _exit(0);
    }
};

TEST_F(GhostPlayers, HandshakesWithoutAnAcceptedJoinRequestTakeNoPlaceAndARealClientStillJoins) {
    Processes p;
    int server = p.Start([](int out, int in) { Server(out, in); });
    Note n;
    ASSERT_TRUE(p.Receive(server, &n, 90) && n.kind == READY) << "the server hosts the level:" << p.Codes();
    uint16_t port = static_cast<uint16_t>(n.ints[0]);
    int ghosts = p.Start([port](int out, int in) { Ghosts(out, in, port); });
    ASSERT_TRUE(p.Receive(ghosts, &n, 30) && n.kind == READY) << "the ghosts' sockets:" << p.Codes();

    auto count = [&](int *players, int *connections) {
        Note c;
        if (!p.Send(server, Note{COUNT, {}, {}}) || !p.Receive(server, &c, 30) || c.kind != COUNT)
            return false;
        *players = c.ints[0];
        *connections = c.ints[1];
        return true;
    };
    // Waits until the ghosts have made `more` rounds beyond the last they reported.
    int32_t round = 0;
    auto rounds = [&](int more) {
        Note r;
        while (p.Receive(ghosts, &r, 0))
            if (r.kind == ROUND) round = r.ints[0];
        for (int32_t until = round + more; round < until;) {
            if (!p.Receive(ghosts, &r, 30) || r.kind != ROUND) return false;
            round = r.ints[0];
        }
        return true;
    };
    // The ghosts have been at it for a few rounds: the server holds only itself.
    ASSERT_TRUE(rounds(3)) << p.Codes();
    int players = 0, connections = 0;
    ASSERT_TRUE(count(&players, &connections)) << p.Codes();
    EXPECT_EQ(players, 1);
    EXPECT_EQ(connections, 0);

    int client = p.Start([port](int out, int in) { Client(out, in, port); });
    ASSERT_TRUE(p.Receive(client, &n, 60) && n.kind == READY) << "the client joins:" << p.Codes();
    EXPECT_EQ(n.ints[0], 1) << "the client's slot";
    EXPECT_LT(n.floats[0], 10.0f) << "seconds the join took";

    // The ghosts go on beside the player.
    ASSERT_TRUE(rounds(2)) << p.Codes();
    ASSERT_TRUE(count(&players, &connections)) << p.Codes();
    EXPECT_EQ(players, 2);
    EXPECT_EQ(connections, 1);

    for (int child : {client, ghosts, server})
        p.Send(child, Note{QUIT, {}, {}});
    for (int child : {client, ghosts, server})
        EXPECT_EQ(p.Ended(child, 30), 0) << child;
}

} // namespace
