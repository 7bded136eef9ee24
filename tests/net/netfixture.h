// Machines on the in-memory switch (or on real UDP over 127.0.0.1), each its own network context, on a
// fake clock that only moves when a test or a wait moves it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/args.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "net/directplay/directplay.h"
#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"

namespace nettest {

// Microseconds on the fake clock. Sleeps move it and let the other machines run meanwhile.
struct FakeClock {
    static inline int64_t Now = 0;
    static inline std::function<void()> DuringSleep;
    static void Advance(double seconds) { Now += static_cast<int64_t>(seconds * 1e6 + 0.5); }
    static inline const TimerSource Source = {
        [](int64_t *perSecond) {
            *perSecond = 1000000;
            return true;
        },
        [] { return Now; },
        [] { return static_cast<uint32_t>(Now / 1000); },
        [] { return uint32_t(1); },
        [](uint32_t ms) {
            Now += int64_t(ms) * 1000;
            if (DuringSleep) DuringSleep();
        },
    };
};

inline NetworkAddress IpAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    NetworkAddress address{};
    address.address[0] = a;
    address.address[1] = b;
    address.address[2] = c;
    address.address[3] = d;
    address.port = port;
    address.kind = H3_NET_KIND_IP;
    return address;
}

// One machine: its context, and the address the others reach it at.
struct Machine {
    NetContextPtr context;
    NetworkAddress address{};

    void Select() const { nw_SelectContext(context.get()); }
};

inline std::unique_ptr<DatagramBackend> SwitchSockets(uint32_t kind) {
    if (kind == H3_NET_KIND_IP) return memswitch_NewEndpoint(kind);
    return nullptr;
}

// A machine with its sockets open on port 0 of the switch (or of the system's UDP), its address read back.
// Leaves no context selected but the program's.
inline Machine StartMachine(bool realUdp = false, const char *commandLine = nullptr) {
    Machine m;
    m.context = nw_NewContext();
    m.Select();
    if (!realUdp) nw_SetDatagramFactory(SwitchSockets);
    args_Reset();
    args_Gather(commandLine ? commandLine : (realUdp ? "-useip 127.0.0.1" : ""));
    nw_Init(-1);
    nw_OpenSockets(0);
    args_Reset();
    NetworkAddress mine{};
    nw_GetMyAddress(&mine);
    m.address = IpAddress(127, 0, 0, 1, mine.port);
    nw_SelectContext(nullptr);
    return m;
}

// A bare endpoint of the switch that speaks the wire directly: a stranger, or a peer built by hand.
struct RawPeer {
    std::unique_ptr<DatagramBackend> socket;
    NetworkAddress address{};

    explicit RawPeer(NetworkAddress at) : socket(memswitch_NewEndpoint(at.kind)), address(at) {
        EXPECT_TRUE(socket->Bind(at));
    }
    void Send(uint8_t packetClass, const std::vector<uint8_t> &payload, const NetworkAddress &to) {
        std::vector<uint8_t> datagram{packetClass};
        datagram.insert(datagram.end(), payload.begin(), payload.end());
        socket->SendTo(datagram.data(), static_cast<int>(datagram.size()), to);
    }
    // Every datagram waiting, class byte first.
    std::vector<std::vector<uint8_t>> TakeAll() {
        std::vector<std::vector<uint8_t>> all;
        uint8_t buffer[NW_MAX_DATAGRAM];
        NetworkAddress from;
        for (int n; (n = socket->Receive(buffer, sizeof buffer, &from)) >= 0;)
            all.emplace_back(buffer, buffer + n);
        return all;
    }
};

// A reliable-layer packet as it travels, after the class byte.
inline std::vector<uint8_t> ReliablePacket(uint8_t kind, uint16_t sequence, uint16_t length, float time,
                                           const std::vector<uint8_t> &data = {}) {
    std::vector<uint8_t> p(10);
    p[0] = kind;
    p[2] = static_cast<uint8_t>(sequence);
    p[3] = static_cast<uint8_t>(sequence >> 8);
    p[4] = static_cast<uint8_t>(length);
    p[5] = static_cast<uint8_t>(length >> 8);
    std::memcpy(&p[6], &time, 4);
    p.insert(p.end(), data.begin(), data.end());
    return p;
}
inline std::vector<uint8_t> AckPacket(uint32_t number, float echoed) {
    std::vector<uint8_t> n(4);
    std::memcpy(n.data(), &number, 4);
    return ReliablePacket(RELIABLE_ACK, 0, 4, echoed, n);
}

// Decoded reliable packet (class 2 datagram).
struct Seen {
    uint8_t kind;
    uint16_t sequence;
    uint16_t length;
    float time;
    uint32_t acknowledged;
    std::vector<uint8_t> data;
};
inline std::vector<Seen> Decode(const std::vector<std::vector<uint8_t>> &datagrams) {
    std::vector<Seen> out;
    for (const auto &d : datagrams) {
        if (d.size() < 11 || d[0] != PACKET_CLASS_RELIABLE) continue;
        Seen s{};
        s.kind = d[1];
        s.sequence = static_cast<uint16_t>(d[3] | (d[4] << 8));
        s.length = static_cast<uint16_t>(d[5] | (d[6] << 8));
        std::memcpy(&s.time, &d[7], 4);
        if (d.size() >= 15) std::memcpy(&s.acknowledged, &d[11], 4);
        s.data.assign(d.begin() + 11, d.end());
        out.push_back(s);
    }
    return out;
}

// The fake clock, a fresh switch and no DirectPlay; and back. For fixtures of their own.
inline void NetStart() {
    mem_StartHeap();
    FakeClock::Now = 0;
    FakeClock::DuringSleep = nullptr;
    timer_SetSource(&FakeClock::Source);
    timer_Reset();
    timer_Start(false);
    // The clock's zero is its first reading; move off it so no time reads as "never".
    FakeClock::Advance(1.0);
    memswitch_Reset(12345);
    dp_Reset();
    args_Reset();
}
inline void NetStop() {
    FakeClock::DuringSleep = nullptr;
    nw_SelectContext(nullptr);
    nw_SetResolver(nullptr);
    memswitch_Reset(1);
    dp_Reset();
    args_Reset();
    timer_SetSource(nullptr);
    timer_Reset();
}

class NetTest : public ::testing::Test {
  protected:
    void SetUp() override { NetStart(); }
    void TearDown() override {
        machines.clear();
        NetStop();
    }
    Machine &Add(bool realUdp = false, const char *commandLine = nullptr) {
        machines.push_back(std::make_unique<Machine>(StartMachine(realUdp, commandLine)));
        return *machines.back();
    }
    // The server side of a raw peer's connect, done by hand: request, heartbeat, accept. The server's
    // connection number. The peer is one the server expects, as after its accepted join request.
    int ConnectRaw(Machine &server, RawPeer &peer) {
        server.Select();
        nw_ExpectConnect(&peer.address, 30);
        peer.Send(PACKET_CLASS_RELIABLE, ReliablePacket(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0, 0),
                  server.address);
        server.Select();
        nw_ReceivePackets();
        peer.Send(PACKET_CLASS_RELIABLE,
                  ReliablePacket(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0, 0), server.address);
        NetworkAddress who{};
        int number = nw_Accept(&who);
        peer.TakeAll();
        return number;
    }
    std::vector<std::unique_ptr<Machine>> machines;
};

} // namespace nettest
