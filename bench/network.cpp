// The reliable layer against the bare sockets under it: a round trip of one message, a stream of
// messages one way, and the periodic pass every socket pump runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/args.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"

namespace {

NetworkAddress Loopback(uint8_t last, uint16_t port) {
    NetworkAddress a{};
    a.address[0] = 127;
    a.address[3] = last;
    a.port = port;
    a.kind = H3_NET_KIND_IP;
    return a;
}

struct Machine {
    NetContextPtr context;
    NetworkAddress address{};
    void Select() const { nw_SelectContext(context.get()); }
};

// A machine with its sockets on port 0 of 127.0.0.1 (real UDP, or the switch), its port read back.
Machine Start(DatagramFactory factory) {
    Machine m;
    m.context = nw_NewContext();
    m.Select();
    nw_SetDatagramFactory(factory);
    args_Reset();
    args_Gather("-useip 127.0.0.1");
    nw_Init(-1);
    nw_OpenSockets(0);
    args_Reset();
    NetworkAddress mine{};
    nw_GetMyAddress(&mine);
    m.address = Loopback(1, mine.port);
    return m;
}

// Real time, whose waits run the server's side instead of sleeping: one process holds both machines.
Machine *Server = nullptr;
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
const TimerSource BenchClock = {
    [](int64_t *perSecond) {
        *perSecond = 1000000000;
        return true;
    },
    SteadyNs,
    [] { return static_cast<uint32_t>(SteadyNs() / 1000000); },
    [] { return uint32_t(1); },
    [](uint32_t) {
        if (!Server) return;
        NetContext *previous = nw_SelectContext(Server->context.get());
        nw_ReceivePackets();
        nw_SelectContext(previous);
    },
};

struct Pair {
    Machine server, client;
    int s = -1, c = -1;
};

// A server and a client on real UDP, connected and accepted.
bool Connect(Pair &p) {
    mem_StartHeap();
    timer_SetSource(&BenchClock);
    timer_Reset();
    timer_Start(false);
    p.server = Start(nullptr);
    p.client = Start(nullptr);
    Server = &p.server;
    p.client.Select();
    nw_ConnectReliable(&p.c, &p.server.address);
    Server = nullptr;
    if (p.c < 0) return false;
    p.server.Select();
    NetworkAddress who{};
    for (int i = 0; i < 100000 && p.s < 0; i++)
        p.s = nw_Accept(&who);
    p.client.Select();
    for (int i = 0; i < 1000 && nw_ReliableConnection(p.c)->state != RELIABLE_CONNECTED; i++)
        nw_ReceivePackets();
    return p.s > 0;
}

void Finish(Pair &p) {
    p.client.context.reset();
    p.server.context.reset();
    nw_SelectContext(nullptr);
    timer_SetSource(nullptr);
    timer_Reset();
}

// Sends one 100-byte message from the client and waits for the server's answer of the same size; both
// machines' frames run meanwhile.
bool ReliableRoundTrip(Pair &p, uint8_t *message, uint8_t *buffer) {
    p.client.Select();
    if (nw_SendReliable(p.c, message, 100, false) != 100) return false;
    bool answered = false;
    for (int spin = 0; spin < 1000000; spin++) {
        p.server.Select();
        int n = nw_ReceiveReliable(p.s, buffer);
        if (n > 0 && !answered) {
            nw_SendReliable(p.s, buffer, n, false);
            answered = true;
        }
        nw_DoNetworkWork();
        p.client.Select();
        if (nw_ReceiveReliable(p.c, buffer) > 0) return true;
    }
    return false;
}

void BM_ReliableRoundTrip(benchmark::State &state) {
    Pair p;
    if (!Connect(p)) {
        state.SkipWithError("no connection");
        Finish(p);
        return;
    }
    uint8_t message[100] = {1}, buffer[NW_RELIABLE_DATA];
    // The open slot goes out at once only while the ping is measured and short: warm it up first.
    for (int i = 0; i < 20; i++)
        ReliableRoundTrip(p, message, buffer);
    for (auto _ : state)
        if (!ReliableRoundTrip(p, message, buffer)) state.SkipWithError("lost");
    p.client.Select();
    state.counters["ping_us"] = nw_ReliableConnection(p.c)->ping * 1e6;
    Finish(p);
}
BENCHMARK(BM_ReliableRoundTrip)->UseRealTime();

// The same ping-pong as bare datagrams of a class of its own on the same sockets.
bool Answered = false;
void BM_RawUdpRoundTrip(benchmark::State &state) {
    Pair p;
    if (!Connect(p)) {
        state.SkipWithError("no connection");
        Finish(p);
        return;
    }
    static NetworkAddress client;
    client = p.client.address;
    p.server.Select();
    nw_RegisterHandler([](const uint8_t *payload, int length,
                          const NetworkAddress *) { nw_SendPacket(9, payload, length, &client); },
                       9);
    p.client.Select();
    nw_RegisterHandler([](const uint8_t *, int, const NetworkAddress *) { Answered = true; }, 9);
    uint8_t message[100] = {1};
    for (auto _ : state) {
        Answered = false;
        p.client.Select();
        nw_SendPacket(9, message, 100, &p.server.address);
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
    for (int i = 0; i < 20; i++)
        ReliableRoundTrip(p, message, buffer);
    int64_t received = 0;
    for (auto _ : state) {
        p.client.Select();
        if (nw_SendReliable(p.c, message, 100, false) != 100) {
            state.SkipWithError("send table full");
            break;
        }
        p.server.Select();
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
std::unique_ptr<DatagramBackend> SwitchSockets(uint32_t kind) {
    return kind == H3_NET_KIND_IP ? memswitch_NewEndpoint(kind) : nullptr;
}

void BM_ReliableWorkIdle(benchmark::State &state) {
    mem_StartHeap();
    timer_SetSource(&FrozenClock);
    timer_Reset();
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
        uint8_t packet[11] = {PACKET_CLASS_RELIABLE, RELIABLE_CONNECT, 0, 322 & 0xFF, 322 >> 8};
        peers.back()->SendTo(packet, 11, server.address);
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
