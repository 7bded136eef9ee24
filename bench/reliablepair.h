// Two machines of one process joined by the reliable layer on real UDP over 127.0.0.1, for the network
// benchmarks: real time whose waits read the server's packets instead of sleeping, the connect and accept,
// and the round trips that measure the ping.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/args.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"

namespace reliablepair {

inline int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The context whose packets a wait reads meanwhile: one process holds both ends of the connection.
inline NetContext *Answering = nullptr;
// Seconds a benchmark skips, on top of real time (so that a limit per second never holds it back).
inline int64_t SkippedNs = 0;
inline const TimerSource Clock = {
    [](int64_t *perSecond) {
        *perSecond = 1000000000;
        return true;
    },
    [] { return SteadyNs() + SkippedNs; },
    [] { return static_cast<uint32_t>((SteadyNs() + SkippedNs) / 1000000); },
    [] { return uint32_t(1); },
    [](uint32_t) {
        if (!Answering) return;
        NetContext *previous = nw_SelectContext(Answering);
        nw_ReceivePackets();
        nw_SelectContext(previous);
    },
};

struct Machine {
    NetContextPtr context;
    NetworkAddress address{};
    void Select() const { nw_SelectContext(context.get()); }
};

// A machine with its sockets on port 0 of 127.0.0.1 (real UDP, or what the factory makes), its port read
// back; it stays selected.
inline Machine Start(DatagramFactory factory = nullptr) {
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
    m.address = NetworkAddress{};
    m.address.address[0] = 127;
    m.address.address[3] = 1;
    m.address.port = mine.port;
    m.address.kind = H3_NET_KIND_IP;
    return m;
}

// The heap, the clock, and a server and a client on real UDP, the client connected and accepted: the
// server's connection in s, the client's in c, and the client's address as the server saw it in seen.
// False when the connection was not made.
inline bool Connect(Machine &server, Machine &client, int *s, int *c, NetworkAddress *seen = nullptr) {
    mem_StartHeap();
    timer_SetSource(&Clock);
    timer_Reset();
    timer_Start(false);
    *s = *c = -1;
    server = Start();
    client = Start();
    Answering = server.context.get();
    nw_ConnectReliable(c, &server.address);
    Answering = nullptr;
    if (*c < 0) return false;
    server.Select();
    NetworkAddress who{};
    for (int i = 0; i < 100000 && *s < 0; i++)
        *s = nw_Accept(&who);
    if (seen) *seen = who;
    client.Select();
    for (int i = 0; i < 1000 && nw_ReliableConnection(*c)->state != RELIABLE_CONNECTED; i++) {
        nw_ReceivePackets();
        server.Select();
        nw_ReceivePackets();
        client.Select();
    }
    return *s > 0;
}

// Sends one 100-byte message from the client and waits for the server's answer of the same size; both
// machines' frames run meanwhile.
inline bool RoundTrip(const Machine &server, const Machine &client, int s, int c, uint8_t *message,
                      uint8_t *buffer) {
    client.Select();
    if (nw_SendReliable(c, message, 100, false) != 100) return false;
    bool answered = false;
    for (int spin = 0; spin < 1000000; spin++) {
        server.Select();
        int n = nw_ReceiveReliable(s, buffer);
        if (n > 0 && !answered) {
            nw_SendReliable(s, buffer, n, false);
            answered = true;
        }
        nw_DoNetworkWork();
        client.Select();
        if (nw_ReceiveReliable(c, buffer) > 0) return true;
    }
    return false;
}

// The open slot goes out at once only while the ping is measured and short, as in a game under way: a few
// round trips first.
inline void WarmUp(const Machine &server, const Machine &client, int s, int c) {
    uint8_t message[100] = {1}, buffer[NW_RELIABLE_DATA];
    for (int i = 0; i < 20; i++)
        RoundTrip(server, client, s, c, message, buffer);
}

// Both machines gone and the clock back to the machine's own.
inline void Finish(Machine &server, Machine &client) {
    client.context.reset();
    server.context.reset();
    nw_SelectContext(nullptr);
    Answering = nullptr;
    timer_SetSource(nullptr);
    timer_Reset();
}

} // namespace reliablepair
