// The reliable layer against the bare sockets under it: a round trip of one message, a stream of
// messages one way, and the periodic pass every socket pump runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "reliablepair.h"

namespace {

using reliablepair::Machine;
using reliablepair::Start;

// The two middle address bytes stay zero from the initializer, so a different last byte is enough
// to give each peer its own loopback address.
NetworkAddress Loopback(uint8_t last, uint16_t port) {
    NetworkAddress a{};
    a.address[0] = 127;
    a.address[3] = last;
    a.port = port;
    a.kind = H3_NET_KIND_IP;
    return a;
}

// Two machines in one process, each with its own context. The number s is used while the server is
// selected and c while the client is; both are -1 until Connect fills them in.
struct Pair {
    Machine server, client;
    int s = -1, c = -1;
};

bool Connect(Pair &p) {
    return reliablepair::Connect(p.server, p.client, &p.s, &p.c);
}
// The benchmarks call this after a failed Connect as well, so it has to cope with a half-made
// pair.
void Finish(Pair &p) {
    reliablepair::Finish(p.server, p.client);
}
bool ReliableRoundTrip(Pair &p, uint8_t *message, uint8_t *buffer) {
    return reliablepair::RoundTrip(p.server, p.client, p.s, p.c, message, buffer);
}

// The connection is made and warmed up before the loop, so only the message and its answer are
// timed.
void BM_ReliableRoundTrip(benchmark::State &state) {
    Pair p;
    if (!Connect(p)) {
        state.SkipWithError("no connection");
        Finish(p);
        return;
    }
    uint8_t message[100] = {1}, buffer[NW_RELIABLE_DATA];
    reliablepair::WarmUp(p.server, p.client, p.s, p.c);
    for (auto _ : state)
        if (!ReliableRoundTrip(p, message, buffer)) state.SkipWithError("lost");
    // The connection number c belongs to the client's context, so that context is selected before
    // the lookup. The ping is scaled by 1e6, so 0.00002 is reported as 20.
    p.client.Select();
    state.counters["ping_us"] = nw_ReliableConnection(p.c)->ping * 1e6;
    Finish(p);
}
BENCHMARK(BM_ReliableRoundTrip)->UseRealTime();

// The same ping-pong as bare datagrams of a class of its own on the same sockets.
bool Answered = false;
// It uses the same machines and message size as the reliable round trip, so the difference between
// the two is the cost of the reliable layer.
void BM_RawUdpRoundTrip(benchmark::State &state) {
    Pair p;
    if (!Connect(p)) {
        state.SkipWithError("no connection");
        Finish(p);
        return;
    }
    // The server's handler has no captures and reads this address when a packet comes in, so it is
    // static. It is assigned on every call because each run makes a new pair.
    static NetworkAddress client;
    client = p.client.address;
    // A handler is registered for the selected machine. The server's sends the payload straight
    // back, and the client's only raises the flag.
    p.server.Select();
    nw_RegisterHandler([](const uint8_t *payload, int length,
                          const NetworkAddress *) { nw_SendPacket(9, payload, length, &client); },
                       9);
    p.client.Select();
    nw_RegisterHandler([](const uint8_t *, int, const NetworkAddress *) { Answered = true; }, 9);
    uint8_t message[100] = {1};
    for (auto _ : state) {
        // Cleared before the send, or the previous answer would end the wait at once.
        Answered = false;
        p.client.Select();
        nw_SendPacket(9, message, 100, &p.server.address);
        // One thread plays both sides, so the server and the client are polled in turn. The limit
        // of a million turns makes a lost datagram end in an error instead of a hang.
        for (int spin = 0; spin < 1000000 && !Answered; spin++) {
            p.server.Select();
            nw_ReceivePackets();
            p.client.Select();
            nw_ReceivePackets();
        }
        if (!Answered) state.SkipWithError("lost");
    }
    Finish(p);
}
BENCHMARK(BM_RawUdpRoundTrip)->UseRealTime();

void BM_ReliableOneWay(benchmark::State &state) {
    Pair p;
    if (!Connect(p)) {
        state.SkipWithError("no connection");
        Finish(p);
        return;
    }
    uint8_t message[100] = {1}, buffer[NW_RELIABLE_DATA];
    reliablepair::WarmUp(p.server, p.client, p.s, p.c);
    int64_t received = 0;
    for (auto _ : state) {
        p.client.Select();
        // A successful send returns the full length, 100 here; another result stops the run.
        if (nw_SendReliable(p.c, message, 100, false) != 100) {
            state.SkipWithError("send table full");
            break;
        }
        p.server.Select();
        // The server takes messages until the length is no longer positive. A message of 100 bytes
        // adds 100 / 100 = 1 to the count.
        for (int n; (n = nw_ReceiveReliable(p.s, buffer)) > 0;)
            received += n / 100;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["received"] = static_cast<double>(received);
    Finish(p);
}
BENCHMARK(BM_ReliableOneWay)->UseRealTime();

// One periodic pass over 39 connected, idle connections (on the switch, the clock standing still).
int64_t FrozenNow = 5000000;
// A million ticks a second makes FrozenNow a count of microseconds: 5000000 is 5 seconds, and the
// third callback gives it as 5000 milliseconds.
const TimerSource FrozenClock = {
    [](int64_t *perSecond) {
        *perSecond = 1000000;
        return true;
    },
    [] { return FrozenNow; },
    [] { return static_cast<uint32_t>(FrozenNow / 1000); },
    [] { return uint32_t(1); },
    nullptr,
};
// Only the IP kind gets an endpoint on the switch; other kinds get null.
std::unique_ptr<DatagramBackend> SwitchSockets(uint32_t kind) {
    return kind == H3_NET_KIND_IP ? memswitch_NewEndpoint(kind) : nullptr;
}

void BM_ReliableWorkIdle(benchmark::State &state) {
    mem_StartHeap();
    timer_SetSource(&FrozenClock);
    timer_Reset();
    // The timer is started with the clock at 0, and the clock is then moved on 5 seconds and left
    // there.
    FrozenNow = 0;
    timer_Start(false);
    FrozenNow = 5000000;
    memswitch_Reset(7);
    Machine server = Start(SwitchSockets);
    std::vector<std::unique_ptr<DatagramBackend>> peers;
    for (int i = 0; i < 39; i++) {
        NetworkAddress at = Loopback(static_cast<uint8_t>(10 + i), 6000);
        peers.push_back(memswitch_NewEndpoint(H3_NET_KIND_IP));
        peers.back()->Bind(at);
        // The 16-bit value is stored low byte first: 322 becomes 66 and 1. The remaining six bytes
        // are zero.
        uint8_t packet[11] = {PACKET_CLASS_RELIABLE, RELIABLE_CONNECT, 0, 322 & 0xFF, 322 >> 8};
        peers.back()->SendTo(packet, 11, server.address);
        // The connect packet must be taken in before the heartbeat, which reuses the same buffer
        // with a new type and value, follows from the same address.
        nw_ReceivePackets();
        packet[1] = RELIABLE_HEARTBEAT;
        packet[3] = 65213 & 0xFF;
        packet[4] = 65213 >> 8;
        peers.back()->SendTo(packet, 11, server.address);
        NetworkAddress who{};
        nw_Accept(&who);
    }
    int connected = 0;
    for (int i = 1; i < NW_MAX_RELIABLE_CONNECTIONS; i++)
        connected += nw_ReliableConnection(i)->state == RELIABLE_CONNECTED;
    state.counters["connected"] = connected;
    // One untimed pass takes any work that is due only the first time, and as the clock stands
    // still, the timed passes all see the same moment.
    nw_ReliableWork();
    for (auto _ : state)
        nw_ReliableWork();
    server.context.reset();
    peers.clear();
    memswitch_Reset(1);
    nw_SelectContext(nullptr);
    timer_SetSource(nullptr);
    timer_Reset();
}
BENCHMARK(BM_ReliableWorkIdle);

} // namespace
