/*
 * Carries messages reliably and in order over class 2 datagrams, in numbered connection slots kept
 * in the selected context. Connecting takes two exchanges: a connect and its acknowledgement open
 * a slot on both sides, then the client's heartbeat moves the server's slot on to nw_Accept. Sent
 * messages collect in an open packet whose buffer is kept until acknowledged, while
 * nw_ReliableWork sends, resends and times out. Received packets wait in buffers until
 * nw_ReceiveReliable reaches their number. Nothing here runs by itself, so the caller must keep
 * polling.
 */
#include "net/networking/reliable.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/ddio/timer.h"
#include "core/mem/mem.h"
#include "net/directplay/directplay.h"
#include "net/networking/netcontext.h"

namespace {

// Sequence numbers wrap: a packet up to this far after receive next is new, up to this far before it an
// old duplicate; anything further is no packet of this connection and is dropped unanswered.
constexpr uint16_t SEQUENCE_WINDOW = 148;
// A stranger's connect holds a server slot this long unless its heartbeat follows.
constexpr float STRANGER_CONNECT_SECONDS = 10.0f;
// Slots one source address may hold while connecting or waiting to be accepted.
constexpr int SLOTS_PER_CONNECTING_ADDRESS = 2;
constexpr float SILENCE_SECONDS = 300.0f;
constexpr float KEEPALIVE_SECONDS = 10.0f;
constexpr float FLUSH_SECONDS = 0.1f;
constexpr float HEARTBEAT_RESEND_SECONDS = 0.75f;
constexpr float CONNECT_RESEND_SECONDS = 2.0f;
constexpr float CONNECT_GIVE_UP_SECONDS = 300.0f;
constexpr uint32_t CONNECT_POLL_MS = 10;
constexpr int ACK_SIZE = NW_RELIABLE_HEADER + 4;

struct Header {
    uint8_t kind;
    uint16_t sequence;
    uint16_t length;
    float time;
};

float Now() {
    return timer_Seconds();
}

void Put16(uint8_t *at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t *at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}
uint32_t Get32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// Little-endian fields at fixed offsets, whatever the host: kind at 0, a zero byte, sequence at 2,
// length at 4 and the float's bits at 6, ten bytes in all. Sequence 0x1234 goes out as 34 12.
void WriteHeader(uint8_t *packet, uint8_t kind, uint16_t sequence, uint16_t length, float time) {
    packet[0] = kind;
    packet[1] = 0;
    Put16(packet + 2, sequence);
    Put16(packet + 4, length);
    uint32_t bits;
    std::memcpy(&bits, &time, 4);
    Put32(packet + 6, bits);
}

// Checks nothing, so the caller must have a full header. Length and time are the sender's claims;
// AcceptData and TakePingSample bound them.
Header ReadHeader(const uint8_t *payload) {
    Header h;
    h.kind = payload[0];
    h.sequence = Get16(payload + 2);
    h.length = Get16(payload + 4);
    uint32_t bits = Get32(payload + 6);
    std::memcpy(&h.time, &bits, 4);
    return h;
}

void SendControl(const NetworkAddress &peer, uint8_t kind, uint16_t sequence, float time) {
    uint8_t packet[NW_RELIABLE_HEADER];
    WriteHeader(packet, kind, sequence, 0, time);
    nw_SendPacket(PACKET_CLASS_RELIABLE, packet, NW_RELIABLE_HEADER, &peer);
}

ReliableConnection &Slot(int number) {
    return Net->connections[number];
}

void FreeBuffers(ReliableConnection &c) {
    for (int i = 0; i < NW_RELIABLE_SLOTS; i++) {
        if (c.sendBuffers[i]) mem_free(c.sendBuffers[i]);
        if (c.receiveBuffers[i]) mem_free(c.receiveBuffers[i]);
        c.sendBuffers[i] = nullptr;
        c.receiveBuffers[i] = nullptr;
    }
}

// The buffers must go first, as clearing the struct would lose their pointers. Clearing also puts
// both sequence counters back to 0.
void Zero(ReliableConnection &c) {
    FreeBuffers(c);
    std::memset(&c, 0, sizeof c);
}

void Open(ReliableConnection &c, const NetworkAddress &peer, float now) {
    Zero(c);
    c.peer = peer;
    c.peerKind = peer.kind;
    c.state = RELIABLE_CONNECTING;
    c.lastHeard = now;
    c.lastFlush = now;
    c.openedAt = now;
    // Zero left 0 here, which is a real slot index; -1 means that no packet is collecting
    // messages.
    c.openSlot = -1;
}

int FirstFreeSlot() {
    for (int i = 1; i < NW_MAX_RELIABLE_CONNECTIONS; i++)
        if (Slot(i).state == RELIABLE_FREE) return i;
    return -1;
}

// Waits a quarter longer than the round trip: a ping of 0.4 s gives 0.5 s. Below 0.2 s the
// interval stays at 0.2, and a ping of 0, not yet measured, or above 3 s falls back to 0.75.
float ResendInterval(float ping) {
    if (ping == 0 || ping > 3.0f) return 0.75f;
    if (ping < 0.2f) return 0.2f;
    return 1.25f * ping;
}

// Puts a send slot on the wire; an open slot stops collecting messages.
void SendSlot(ReliableConnection &c, int slot, float now) {
    if (slot == c.openSlot) {
        c.openSlot = -1;
        c.lastFlush = now;
    }
    uint8_t packet[NW_RELIABLE_HEADER + NW_RELIABLE_DATA];
    int length = c.sendLengths[slot];
    // A resend keeps its sequence, so the receiver can recognise a duplicate, but carries a new
    // time, so the echo measures from this sending.
    WriteHeader(packet, RELIABLE_DATA, c.sendSequences[slot], static_cast<uint16_t>(length), now);
    std::memcpy(packet + NW_RELIABLE_HEADER, c.sendBuffers[slot], static_cast<size_t>(length));
    nw_SendPacket(PACKET_CLASS_RELIABLE, packet, NW_RELIABLE_HEADER + length, &c.peer);
    c.lastSent = now;
    c.sendTimes[slot] = now;
}

// The port is ignored, so changing ports gains an address nothing. With slots pending for ports
// 1000 and 1001, a connect from port 1002 at the same address finds 2 held and gets no answer.
int HeldWhileConnecting(const NetworkAddress &from) {
    int held = 0;
    for (int i = 1; i < NW_MAX_RELIABLE_CONNECTIONS; i++) {
        const ReliableConnection &c = Slot(i);
        if (c.state != RELIABLE_CONNECTING && c.state != RELIABLE_WAITING_ACCEPT) continue;
        if (c.peer.kind == from.kind && std::memcmp(c.peer.address, from.address, 4) == 0) held++;
    }
    return held;
}

// Whether the peer was expected; its expectation is used up.
bool TakeExpected(const NetworkAddress &from, float now) {
    for (ExpectedConnect &e : Net->expected) {
        if (e.until < now || !nw_SameAddress(e.peer, from)) continue;
        e = ExpectedConnect{};
        return true;
    }
    return false;
}

// Stores round trips in a ring and leaves ping at 0 until NW_PING_SAMPLES have come in. From then
// on each sample recomputes it as the mean of the fifth and sixth smallest, so one very late
// answer hardly moves it.
void TakePingSample(ReliableConnection &c, float sample) {
    // An echoed time is the peer's to make up: one that is not a time of ours says nothing of the ping.
    if (!std::isfinite(sample) || sample < 0) return;
    c.pingSamples[c.pingIndex] = sample;
    c.pingCount++;
    if (c.pingCount >= NW_PING_SAMPLES) {
        float sorted[NW_PING_SAMPLES];
        std::memcpy(sorted, c.pingSamples, sizeof sorted);
        std::qsort(sorted, NW_PING_SAMPLES, sizeof(float), nw_ComparePing);
        c.ping = (sorted[4] + sorted[5]) / 2;
    }
    c.pingIndex = static_cast<uint8_t>((c.pingIndex + 1) % NW_PING_SAMPLES);
}

// Ends the resending of a packet by freeing its buffer, since nw_ReliableWork skips slots without
// one. A repeated acknowledgement finds nothing to free, and neither does a number above 65535, as
// sequences have 16 bits.
void Acknowledged(ReliableConnection &c, uint32_t number) {
    for (int i = 0; i < NW_RELIABLE_SLOTS; i++) {
        if (!c.sendBuffers[i] || c.sendSequences[i] != number) continue;
        mem_free(c.sendBuffers[i]);
        c.sendBuffers[i] = nullptr;
        c.sendLengths[i] = 0;
        // An acknowledgement of a number not yet sent must not leave the open slot without its buffer.
        if (c.openSlot == i) c.openSlot = -1;
    }
}

void AcceptData(ReliableConnection &c, const Header &h, const uint8_t *payload, int length) {
    uint16_t r = c.receiveNext, s = h.sequence;
    // Unsigned 16-bit subtraction keeps the distances right across the wrap. With receive next
    // 65530, sequence 4 is 10 ahead and is stored; sequence 65527 gives ahead 65533 and behind 3,
    // so it is just acknowledged again.
    uint16_t ahead = static_cast<uint16_t>(s - r), behind = static_cast<uint16_t>(r - s);
    if (ahead <= SEQUENCE_WINDOW) {
        bool held = false;
        for (int i = 0; i < NW_RELIABLE_SLOTS && !held; i++)
            held = c.receiveBuffers[i] && c.receiveSequences[i] == s;
        if (!held) {
            int slot = -1;
            for (int i = 0; i < NW_RELIABLE_SLOTS && slot < 0; i++)
                if (!c.receiveBuffers[i]) slot = i;
            // Not stored, so not acknowledged: the peer sends it again.
            if (slot < 0) return;
            // The claimed length is cut to the bytes that arrived and then to the buffer, so the
            // copy stays inside both.
            int size = h.length;
            if (size > length - NW_RELIABLE_HEADER) size = length - NW_RELIABLE_HEADER;
            if (size > NW_RELIABLE_DATA) size = NW_RELIABLE_DATA;
            auto *buffer = static_cast<uint8_t *>(mem_malloc(NW_RELIABLE_DATA));
            if (!buffer) return;
            std::memcpy(buffer, payload + NW_RELIABLE_HEADER, static_cast<size_t>(size));
            c.receiveBuffers[slot] = buffer;
            c.receiveLengths[slot] = static_cast<int16_t>(size);
            c.receiveSequences[slot] = s;
        }
    } else if (behind > SEQUENCE_WINDOW) {
        return;
    }
    // Duplicates are answered too: the first acknowledgement may have been lost, and the peer
    // resends until one arrives.
    nw_SendAck(&c.peer, s, c.peerKind, h.time);
}

void SendHeartbeat(ReliableConnection &c, float now) {
    SendControl(c.peer, RELIABLE_HEARTBEAT, RELIABLE_HEARTBEAT_SEQUENCE, 0);
    Net->heartbeatSentAt = now;
    c.lastSent = now;
}

} // namespace

bool nw_InitReliable() {
    nw_RegisterHandler(nw_HandleReliablePacket, PACKET_CLASS_RELIABLE);
    return true;
}

// Echoes the time of the packet being answered, so the peer takes the round trip from its own
// clock and the two clocks need not agree. The unnamed third argument has no effect.
void nw_SendAck(const NetworkAddress *peer, uint16_t acknowledged, uint32_t, float echoedTime) {
    if (!peer) return;
    uint8_t packet[ACK_SIZE];
    WriteHeader(packet, RELIABLE_ACK, 0, 4, echoedTime);
    Put32(packet + NW_RELIABLE_HEADER, acknowledged);
    nw_SendPacket(PACKET_CLASS_RELIABLE, packet, ACK_SIZE, peer);
}

void nw_ReliableWork() {
    float now = Now();
    for (int number = 1; number < NW_MAX_RELIABLE_CONNECTIONS; number++) {
        ReliableConnection &c = Slot(number);
        if (c.state == RELIABLE_CONNECTING) {
            // Without an own connection this context acts as a server, and a stranger that stays
            // unconfirmed is freed after 10 s. On a client the slot is marked broken after 300 s
            // but keeps its place.
            if (Net->ownConnection < 0) {
                if (now - c.openedAt > STRANGER_CONNECT_SECONDS) Zero(c);
            } else if (now - Net->ownOpenedAt > SILENCE_SECONDS) {
                c.state = RELIABLE_BROKEN;
            }
        }
        if (c.state != RELIABLE_CONNECTED) continue;

        float interval = ResendInterval(c.ping);
        // With a ping of 0.3 s, the open slot waits until 0.1 s after the last flush unless a
        // message was urgent, while a slot already sent goes again after 0.375 s. A measured ping
        // under 0.1 s sends the open slot at once.
        for (int i = 0; i < NW_RELIABLE_SLOTS; i++) {
            if (!c.sendBuffers[i]) continue;
            // The open slot goes by the flush rules only, so the messages of one frame share it.
            bool send = i == c.openSlot ? now - c.lastFlush > FLUSH_SECONDS ||
                                              (c.ping > 0 && c.ping < FLUSH_SECONDS) || c.urgent
                                        : now - c.sendTimes[i] >= interval;
            if (send) SendSlot(c, i, now);
        }
        c.urgent = 0;

        if (c.state == RELIABLE_CONNECTED && now - c.lastSent > KEEPALIVE_SECONDS) {
            // Keeps an idle connection from reaching the peer's 300 s silence limit.
            SendControl(c.peer, RELIABLE_KEEPALIVE, 0, now);
            c.lastSent = now;
        }
        if (c.state == RELIABLE_CONNECTED && now - c.lastHeard > SILENCE_SECONDS) c.state = RELIABLE_BROKEN;
    }
}

// Takes the answer to a connect while nw_ConnectReliable waits. It claims a slot and sends the
// first heartbeat, which the server needs before it offers its slot to nw_Accept; this side stays
// RELIABLE_CONNECTING until the heartbeat is acknowledged.
void nw_HandleConnectAck(const uint8_t *payload, int length, const NetworkAddress *from) {
    if (!payload || !from || length < ACK_SIZE || length > NW_RELIABLE_HEADER + NW_RELIABLE_DATA) return;
    Header h = ReadHeader(payload);
    if (h.kind != RELIABLE_ACK || Get32(payload + NW_RELIABLE_HEADER) != RELIABLE_CONNECT_SEQUENCE) return;
    // Only the server asked answers the connect.
    if (!nw_SameAddress(*from, Net->connectServer)) return;
    int number = FirstFreeSlot();
    if (number < 0) {
        Net->connectAttempt = CONNECT_FAILED;
        return;
    }
    float now = Now();
    ReliableConnection &c = Slot(number);
    Open(c, *from, now);
    Net->ownConnection = number;
    Net->ownOpenedAt = now;
    SendHeartbeat(c, now);
    Net->connectAttempt = CONNECT_DONE;
}

void nw_HandleReliablePacket(const uint8_t *payload, int length, const NetworkAddress *from) {
    if (!payload || !from || length < NW_RELIABLE_HEADER || length > NW_RELIABLE_HEADER + NW_RELIABLE_DATA)
        return;
    // While a connect is pending, packets are looked at as possible answers to it and handled no
    // further, so data arriving now goes unacknowledged and is left for its sender to repeat.
    if (Net->connectAttempt == CONNECT_WAITING) {
        nw_HandleConnectAck(payload, length, from);
        return;
    }
    Header h = ReadHeader(payload);
    float now = Now();

    int own = Net->ownConnection;
    if (own > 0 && own < NW_MAX_RELIABLE_CONNECTIONS && Slot(own).state == RELIABLE_CONNECTING &&
        now - Net->heartbeatSentAt > HEARTBEAT_RESEND_SECONDS)
        SendHeartbeat(Slot(own), now);

    if (h.kind == RELIABLE_CONNECT) {
        bool answered = false;
        for (int i = 1; i < NW_MAX_RELIABLE_CONNECTIONS; i++) {
            ReliableConnection &c = Slot(i);
            // A repeated connect from a peer whose slot is connecting or connected may mean the
            // first answer was lost, so it is answered again without opening a second slot.
            if ((c.state == RELIABLE_CONNECTED || c.state == RELIABLE_CONNECTING) &&
                nw_SameAddress(c.peer, *from)) {
                nw_SendAck(from, h.sequence, from->kind, h.time);
                answered = true;
            }
        }
        if (!answered && HeldWhileConnecting(*from) < SLOTS_PER_CONNECTING_ADDRESS) {
            int number = FirstFreeSlot();
            // The free slot is tested first, so a peer's expectation is not used up when there is
            // no room. A refused peer gets no answer.
            if (number > 0 && Net->expectedOnly && !TakeExpected(*from, now)) {
                Net->refusedConnects++;
                number = -1;
            }
            if (number > 0) {
                Open(Slot(number), *from, now);
                nw_SendAck(from, h.sequence, from->kind, h.time);
            }
        }
    }

    int number = -1;
    for (int i = 1; i < NW_MAX_RELIABLE_CONNECTIONS && number < 0; i++)
        if (Slot(i).state != RELIABLE_FREE && nw_SameAddress(Slot(i).peer, *from)) number = i;
    if (number < 0) return;
    ReliableConnection &c = Slot(number);
    // Whatever its kind, a packet from the peer counts as a sign of life; senders without a slot
    // were dropped just above.
    c.lastHeard = now;

    bool isData = h.kind == RELIABLE_DATA || h.kind == RELIABLE_DATA_OTHER;
    bool ackValid = h.kind == RELIABLE_ACK && length >= ACK_SIZE;
    if (c.state != RELIABLE_CONNECTED) {
        bool client = Net->ownConnection >= 0;
        if (c.state == RELIABLE_CONNECTING && client && h.kind == RELIABLE_ACK) {
            if (ackValid && Get32(payload + NW_RELIABLE_HEADER) == RELIABLE_HEARTBEAT_SEQUENCE)
                c.state = RELIABLE_CONNECTED;
            return;
        }
        if (c.state == RELIABLE_CONNECTING && !client) {
            if (h.kind == RELIABLE_HEARTBEAT) {
                c.state = RELIABLE_WAITING_ACCEPT;
                nw_SendAck(from, RELIABLE_HEARTBEAT_SEQUENCE, c.peerKind, h.time);
            }
            return;
        }
        // Data shows that the server has accepted, so it stands in for a lost heartbeat
        // acknowledgement. On a server, data for a slot still waiting for nw_Accept is dropped
        // unacknowledged, and the client sends it again.
        if (!client || !isData) return;
        c.state = RELIABLE_CONNECTED;
    }

    if (h.kind == RELIABLE_ACK) {
        if (!ackValid) return;
        // The echoed time is from this side's clock: a packet sent at 100.0 and answered at 100.3
        // gives a sample of 0.3 s.
        TakePingSample(c, now - h.time);
        Acknowledged(c, Get32(payload + NW_RELIABLE_HEADER));
    } else if (isData) {
        AcceptData(c, h, payload, length);
    }
}

// Blocks the caller for up to 300 s, polling about every 10 ms and repeating the connect when more
// than 2 s have passed. On failure the output stays -1. On success the heartbeat may still be
// unacknowledged, and nw_SendReliable returns -1 until the slot is connected.
void nw_ConnectReliable(int *connection, const NetworkAddress *server) {
    if (!connection) return;
    *connection = -1;
    if (Net->directPlayMode || !server) return;
    if (server->kind == H3_NET_KIND_IPX ? !Net->ipxOpen : server->kind != H3_NET_KIND_IP || !Net->udpOpen)
        return;

    // The server and the waiting state are set before the first poll, because nw_HandleConnectAck
    // checks the sender against this address.
    Net->connectServer = *server;
    Net->connectAttempt = CONNECT_WAITING;
    float start = Now(), lastSent = start;
    SendControl(*server, RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0);
    for (;;) {
        nw_ReceivePackets();
        if (Net->connectAttempt == CONNECT_DONE) {
            *connection = Net->ownConnection;
            return;
        }
        // No slot was free for the answer: waiting longer cannot help.
        if (Net->connectAttempt == CONNECT_FAILED) return;
        float now = Now();
        if (now - start >= CONNECT_GIVE_UP_SECONDS) {
            Net->connectAttempt = CONNECT_FAILED;
            return;
        }
        if (now - lastSent > CONNECT_RESEND_SECONDS) {
            SendControl(*server, RELIABLE_CONNECT, RELIABLE_CONNECT_SEQUENCE, 0);
            lastSent = now;
        }
        timer_SleepMs(CONNECT_POLL_MS);
    }
}

// Hands out one waiting connection per call, lowest slot first, and marks it connected, from which
// point its data is taken. Returns -1 when none waits.
int nw_Accept(NetworkAddress *address) {
    if (Net->directPlayMode) {
        int32_t id = dp_TakeNewPlayer();
        if (id == -1) return -1;
        if (address) {
            *address = NetworkAddress{};
            std::memcpy(address->address, &id, 4);
            address->kind = H3_NET_KIND_DIRECTPLAY;
        }
        return id;
    }
    nw_ReceivePackets();
    for (int i = 1; i < NW_MAX_RELIABLE_CONNECTIONS; i++) {
        ReliableConnection &c = Slot(i);
        if (c.state != RELIABLE_WAITING_ACCEPT) continue;
        c.state = RELIABLE_CONNECTED;
        if (address) *address = c.peer;
        return i;
    }
    return -1;
}

// Queues the message and returns its length; nw_ReliableWork puts it on the wire. -1 means a bad
// argument or a connection not established, 0 no slot or no memory. DirectPlay mode returns 1 or 0
// instead and takes the connection number as a player id.
int nw_SendReliable(int connection, const uint8_t *message, int length, bool urgent) {
    if (Net->log && message && length > 0)
        nw_Trace("nw_SendReliable packet of type %d at %f seconds.\n", message[0],
                 static_cast<double>(timer_Seconds()));
    if (Net->directPlayMode) {
        NetworkAddress to{};
        std::memcpy(to.address, &connection, 4);
        to.kind = H3_NET_KIND_DIRECTPLAY;
        return dp_Send(&to, message, length, true) ? 1 : 0;
    }
    // Polling first lets waiting acknowledgements free send slots before one is needed.
    nw_ReceivePackets();
    if (connection < 0 || connection >= NW_MAX_RELIABLE_CONNECTIONS) return -1;
    ReliableConnection &c = Slot(connection);
    if (c.state != RELIABLE_CONNECTED) return -1;
    if (!message || length < 1 || length > NW_RELIABLE_DATA) return -1;
    if (urgent) c.urgent = 1;
    float now = Now();

    // Messages that fit are appended with no boundary between them, so the receiver gets them back
    // as one block and must tell them apart itself.
    if (c.openSlot >= 0) {
        int open = c.openSlot;
        if (c.sendLengths[open] + length <= NW_RELIABLE_DATA) {
            std::memcpy(c.sendBuffers[open] + c.sendLengths[open], message, static_cast<size_t>(length));
            c.sendLengths[open] = static_cast<int16_t>(c.sendLengths[open] + length);
            return length;
        }
        SendSlot(c, open, now);
    }

    int slot = -1;
    for (int i = 0; i < NW_RELIABLE_SLOTS && slot < 0; i++)
        if (!c.sendBuffers[i]) slot = i;
    // Every slot holds unacknowledged data, so the peer is too far behind and the connection is
    // given up.
    if (slot < 0) {
        c.state = RELIABLE_BROKEN;
        return 0;
    }
    auto *buffer = static_cast<uint8_t *>(mem_malloc(NW_RELIABLE_DATA));
    if (!buffer) return 0;
    std::memcpy(buffer, message, static_cast<size_t>(length));
    c.sendBuffers[slot] = buffer;
    c.sendLengths[slot] = static_cast<int16_t>(length);
    c.sendSequences[slot] = c.sendNext++;
    // lastFlush is not restarted here: after a quiet spell of more than 0.1 s the first message
    // goes out at the next work pass.
    c.openSlot = slot;
    return length;
}

// Returns the packet numbered receiveNext and nothing out of turn: if 5 is missing, 6 and 7 stay
// buffered and the result is 0. The buffer needs NW_RELIABLE_DATA bytes, since one packet may hold
// several messages.
int nw_ReceiveReliable(int connection, uint8_t *buffer) {
    if (Net->directPlayMode) {
        dp_Receive();
        int length = 0;
        if (buffer && nw_TakePacketFrom(buffer, &length, static_cast<uint32_t>(connection))) return length;
        return 0;
    }
    if (connection < 0 || connection >= NW_MAX_RELIABLE_CONNECTIONS) return -1;
    nw_ReceivePackets();
    ReliableConnection &c = Slot(connection);
    if (!buffer || (c.state != RELIABLE_CONNECTED && c.state != RELIABLE_CONNECTING)) return 0;
    for (int i = 0; i < NW_RELIABLE_SLOTS; i++) {
        if (!c.receiveBuffers[i] || c.receiveSequences[i] != c.receiveNext) continue;
        int length = c.receiveLengths[i];
        std::memcpy(buffer, c.receiveBuffers[i], static_cast<size_t>(length));
        mem_free(c.receiveBuffers[i]);
        c.receiveBuffers[i] = nullptr;
        c.receiveLengths[i] = 0;
        c.receiveNext++;
        return length;
    }
    return 0;
}

void nw_CloseReliable(int connection) {
    if (dp_Initialised()) {
        dp_DestroyPlayer(static_cast<uint32_t>(connection));
        return;
    }
    if (connection < 0 || connection >= NW_MAX_RELIABLE_CONNECTIONS) return;
    ReliableConnection &c = Slot(connection);
    FreeBuffers(c);
    if (Net->ownConnection == connection) Net->ownConnection = -1;
    // Sent before the slot is cleared, because Zero wipes the peer's address.
    if (c.state != RELIABLE_FREE) SendControl(c.peer, RELIABLE_DISCONNECT, RELIABLE_CONNECT_SEQUENCE, 0);
    Zero(c);
}

bool nw_ConnectionAlive(int connection) {
    if (Net->directPlayMode) return true;
    if (connection < 0 || connection >= NW_MAX_RELIABLE_CONNECTIONS) return false;
    int16_t state = Slot(connection).state;
    return state == RELIABLE_CONNECTED || state == RELIABLE_WAITING_ACCEPT || state == RELIABLE_CONNECTING;
}

void nw_DoNetworkWork() {
    if (Net->directPlayMode) return;
    nw_ReceivePackets();
    nw_ReliableWork();
}

// Ascending order for qsort. The floats are compared rather than subtracted, as a difference such
// as 0.3 cut to int would be 0.
int nw_ComparePing(const void *a, const void *b) {
    float x = *static_cast<const float *>(a), y = *static_cast<const float *>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

ReliableConnection *nw_ReliableConnection(int connection) {
    if (connection < 0 || connection >= NW_MAX_RELIABLE_CONNECTIONS) return nullptr;
    return &Slot(connection);
}

int nw_OwnConnection() {
    return Net->ownConnection;
}

int nw_ConnectAttempt() {
    return Net->connectAttempt;
}

void nw_RequireExpectedConnects(bool on) {
    Net->expectedOnly = on;
}

void nw_ExpectConnect(const NetworkAddress *peer, float seconds) {
    if (!peer) return;
    float now = Now();
    // The peer's own entry, else the one that lapses first: a free or lapsed one when there is any.
    ExpectedConnect *entry = nullptr;
    for (ExpectedConnect &e : Net->expected)
        if (!entry && e.until >= now && nw_SameAddress(e.peer, *peer)) entry = &e;
    if (!entry) {
        // Cleared entries have until 0, so they are chosen before live ones. With all in use, the
        // one nearest its end is overwritten.
        entry = &Net->expected[0];
        for (ExpectedConnect &e : Net->expected)
            if (e.until < entry->until) entry = &e;
    }
    *entry = ExpectedConnect{*peer, now + seconds};
}

int nw_TakeRefusedConnects() {
    int refused = Net->refusedConnects;
    Net->refusedConnects = 0;
    return refused;
}

// Frees the connections of the selected context without telling the peers, unlike
// nw_CloseReliable. The packet handler stays registered.
void nw_ResetReliable() {
    for (ReliableConnection &c : Net->connections)
        Zero(c);
    Net->expectedOnly = false;
    for (ExpectedConnect &e : Net->expected)
        e = ExpectedConnect{};
    Net->refusedConnects = 0;
    Net->ownConnection = -1;
    Net->connectAttempt = CONNECT_NONE;
    Net->ownOpenedAt = Net->heartbeatSentAt = 0;
}
