// The reliable delivery layer: ordered, acknowledged message streams between a server and each of its
// clients, carried in datagrams of packet class 2. Messages queued close together share a packet; every
// packet is resent until acknowledged; the round trip is measured from the acknowledgements; idle
// connections get keep-alives and silent ones break.
#pragma once

#include <cstdint>

#include "h3net.h"

constexpr int NW_MAX_RELIABLE_CONNECTIONS = 40;
constexpr int NW_RELIABLE_SLOTS = 150;
constexpr int NW_RELIABLE_DATA = 600;
constexpr int NW_RELIABLE_HEADER = 10;
constexpr int NW_PING_SAMPLES = 10;

enum ReliablePacketKind : uint8_t {
    RELIABLE_ACK = 1,
    RELIABLE_DATA = 2,
    RELIABLE_DATA_OTHER = 3,
    RELIABLE_CONNECT = 4,
    RELIABLE_DISCONNECT = 5,
    RELIABLE_KEEPALIVE = 6,
    RELIABLE_HEARTBEAT = 7,
};
// The sequence numbers of the connect request and the connect heartbeat, acknowledged as such.
constexpr uint16_t RELIABLE_CONNECT_SEQUENCE = 322;
constexpr uint16_t RELIABLE_HEARTBEAT_SEQUENCE = 65213;

enum ReliableState : int16_t {
    RELIABLE_FREE = 0,
    RELIABLE_CONNECTED = 1,
    RELIABLE_BROKEN = 2,
    RELIABLE_WAITING_ACCEPT = 4,
    RELIABLE_CONNECTING = 5,
};

// The client's connect: 0 none, 1 waiting for the server's answer, 2 connected, 3 failed.
enum ConnectAttemptState { CONNECT_NONE = 0, CONNECT_WAITING = 1, CONNECT_DONE = 2, CONNECT_FAILED = 3 };

struct ReliableConnection {
    float sendTimes[NW_RELIABLE_SLOTS];
    int16_t sendLengths[NW_RELIABLE_SLOTS];
    int16_t receiveLengths[NW_RELIABLE_SLOTS];
    float lastHeard;
    float lastSent;
    float pingSamples[NW_PING_SAMPLES];
    uint32_t pingCount;
    float ping;
    float lastFlush;
    int32_t openSlot;
    int16_t state;
    uint16_t receiveNext;
    uint16_t sendNext;
    uint16_t receiveSequences[NW_RELIABLE_SLOTS];
    uint8_t pingIndex;
    NetworkAddress peer;
    uint32_t peerKind;
    uint8_t *receiveBuffers[NW_RELIABLE_SLOTS];
    uint8_t *sendBuffers[NW_RELIABLE_SLOTS];
    uint16_t sendSequences[NW_RELIABLE_SLOTS];
    uint8_t urgent;
    // When a stranger's connect request took the slot: a server frees it unless the heartbeat follows soon.
    float openedAt;
};

// A peer a server expects to connect, until the time.
struct ExpectedConnect {
    NetworkAddress peer;
    float until;
};
// Peers expected at once: a free or lapsed entry is taken first, else the one that lapses soonest.
constexpr int NW_EXPECTED_CONNECTS = 64;

bool nw_InitReliable();
// Client: opens a connection to the server, waiting (on the timer's clock) until it is made or given
// up; *connection becomes its number or -1.
void nw_ConnectReliable(int *connection, const NetworkAddress *server);
// Server: the next connection waiting to be accepted (its peer into *address), or -1.
int nw_Accept(NetworkAddress *address);
// Queues one message of at most 600 bytes: its length; 0 when no send slot is free (the connection is
// then broken); -1 for a connection that is not connected or a length out of range.
int nw_SendReliable(int connection, const uint8_t *message, int length, bool urgent);
// The next in-order packet of messages into buffer (at least 600 bytes): its length, 0 when it has not
// arrived, -1 for a number out of range.
int nw_ReceiveReliable(int connection, uint8_t *buffer);
void nw_CloseReliable(int connection);
bool nw_ConnectionAlive(int connection);
// For long waits outside the frame loop: pumps the sockets and runs the periodic pass once more.
void nw_DoNetworkWork();
// The periodic pass: resends, flushes, keep-alives and time-outs.
void nw_ReliableWork();
void nw_HandleReliablePacket(const uint8_t *payload, int length, const NetworkAddress *from);
void nw_HandleConnectAck(const uint8_t *payload, int length, const NetworkAddress *from);
void nw_SendAck(const NetworkAddress *peer, uint16_t acknowledged, uint32_t peerKind, float echoedTime);
int nw_ComparePing(const void *a, const void *b);

// Server: with on, a connect request takes a connection slot only when it comes from a peer expected
// (nw_ExpectConnect) and not yet connected; every other is dropped unanswered. Off (the start) takes any.
void nw_RequireExpectedConnects(bool on);
// Server: the peer (address and port) may connect for the next seconds; the first connection from it uses
// the expectation up.
void nw_ExpectConnect(const NetworkAddress *peer, float seconds);
// The connect requests turned away for coming unexpected since the last call.
int nw_TakeRefusedConnects();

// A connection of the selected machine (its state, ping, buffers); null for a number out of range.
ReliableConnection *nw_ReliableConnection(int connection);
// The client's own connection (-1 none) and its connect state.
int nw_OwnConnection();
int nw_ConnectAttempt();
// Frees every buffer of every connection and empties the table, without telling the peers.
void nw_ResetReliable();
