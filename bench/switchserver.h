// A server on the in-memory switch with its clients connected over the reliable layer, for the network
// benchmarks: the context it runs in, and the clients' endpoints.
#pragma once

#include <memory>
#include <vector>

#include "net/multi.h"
#include "net/netrecords.h"
#include "net/networking/datagram.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "net/server.h"

namespace switchserver {

// A reliable-layer packet as it travels: the class byte, the kind and the sequence.
inline std::vector<uint8_t> Reliable(uint8_t kind, uint16_t sequence) {
    std::vector<uint8_t> p(11);
    p[0] = PACKET_CLASS_RELIABLE;
    p[1] = kind;
    p[3] = static_cast<uint8_t>(sequence);
    p[4] = static_cast<uint8_t>(sequence >> 8);
    return p;
}

// Opens the selected context's sockets on a fresh switch and starts a playing server there; its address.
inline NetworkAddress StartServer() {
    nw_SetDatagramFactory([](uint32_t kind) -> std::unique_ptr<DatagramBackend> {
        return kind == H3_NET_KIND_IP ? memswitch_NewEndpoint(kind) : nullptr;
    });
    nw_Init(-1);
    nw_OpenSockets(0);
    NetworkAddress me{};
    nw_GetMyAddress(&me);
    me.address[0] = 127;
    me.address[1] = me.address[2] = 0;
    me.address[3] = 1;
    multi_StartServer(false, "anarchy", 1);
    LocalJoinState = JOIN_STATE_PLAYING;
    NetPlayers[0].joinState = JOIN_STATE_PLAYING;
    return me;
}

// Every other slot a playing client at that packet rate, connected to the server at `me`.
inline std::vector<std::unique_ptr<DatagramBackend>> ConnectClients(const NetworkAddress &me,
                                                                    int packetsPerSecond) {
    std::vector<std::unique_ptr<DatagramBackend>> peers;
    for (int slot = 1; slot < MAX_NET_PLAYERS; slot++) {
        NetworkAddress at{};
        at.kind = H3_NET_KIND_IP;
        at.address[0] = 127;
        at.address[3] = 1;
        at.port = static_cast<uint16_t>(9000 + slot);
        peers.push_back(memswitch_NewEndpoint(H3_NET_KIND_IP));
        peers.back()->Bind(at);
        // As after its accepted join request: a running server connects only the peers it expects.
        nw_ExpectConnect(&at, 30);
        std::vector<uint8_t> connect = Reliable(RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE);
        peers.back()->SendTo(connect.data(), static_cast<int>(connect.size()), me);
        nw_ReceivePackets();
        std::vector<uint8_t> beat = Reliable(RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE);
        peers.back()->SendTo(beat.data(), static_cast<int>(beat.size()), me);
        NetworkAddress who{};
        int connection = nw_Accept(&who);
        NetPlayers[slot] = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_PLAYING);
        NetPlayers[slot].connection = connection;
        NetPlayers[slot].address = at;
        NetPlayers[slot].packetsPerSecond = static_cast<uint8_t>(packetsPerSecond);
    }
    return peers;
}

} // namespace switchserver
