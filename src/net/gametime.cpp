/*
 * Keeps three things in step between server and clients: the game clock, the pings and the packet
 * rate. Clock and ping messages carry the sender's own timer value, which the other side echoes,
 * so a round trip is measured on one clock and no list of open requests is needed. For the rate,
 * the server reports the position bytes it sent, the client compares them with what arrived, and a
 * changed rate goes back to the server, which clamps it.
 */
#include "net/gametime.h"

#include <cmath>

#include "core/clock.h"
#include "core/ddio/timer.h"
#include "core/trace.h"
#include "net/multi.h"
#include "net/networking/networking.h"
#include "objects/player.h"

bool MultiGameTimeSynced = false;

namespace {

constexpr uint8_t MP_GAME_TIME_REQUEST = 43, MP_GAME_TIME = 44, MP_CONNECTION_SPEED_REQUEST = 61,
                  MP_CONNECTION_SPEED = 62, MP_PING = 79, MP_PONG = 80, MP_PING_TABLE = 81;
constexpr int MIN_PACKETS_PER_SECOND = 2;
// A loss above the first asks for fewer packets, one below the second for more.
constexpr float HIGH_LOSS = 15.0f, LOW_LOSS = 5.0f;
constexpr float SLOW_PING = 3.0f;
// Thresholds of Multi->speedCounter. From 0 and with a ping below SLOW_PING, three reports above
// HIGH_LOSS reach the first and two below LOW_LOSS the second, so the rate rises more readily than
// it falls.
constexpr int FEWER_AT = 3, MORE_AT = -2;

// Falls back to slot 0, so the result can index NetPlayers even when LocalPlayer is out of range.
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}

// Times and pings from the wire: a NaN or an infinity would poison every sum they reach.
bool Finite(float value) {
    return std::isfinite(value);
}

// One short message under construction: the constructor starts it, w adds the fields, and End
// closes it and returns the length to send. End must follow the last field, because it passes on
// the final count.
struct Outgoing {
    uint8_t bytes[16];
    int at = 0;
    MultiWriter w{};
    explicit Outgoing(uint8_t type) {
        int count = 0;
        at = multi_StartMessage(type, bytes, count);
        w = multi_Writer(bytes, sizeof bytes, count);
    }
    int End() {
        multi_EndMessage(w.count, bytes, at);
        return w.count;
    }
};

} // namespace

void GetServerGameTime() {
    if (!NetIsClient) {
        multi_ErrorAndLeave("Server in GetServerGameTime!");
        return;
    }
    // Stays false until multi_DoGameTime accepts an answer; this function does not repeat the
    // request.
    MultiGameTimeSynced = false;
    Outgoing m(MP_GAME_TIME_REQUEST);
    m.w.Float(timer_Seconds());
    int n = m.End();
    nw_Send(&Netgame->serverAddress, m.bytes, n);
}

void multi_DoGameTimeRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from) {
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    float echoed = r.Float();
    if (r.failed) return;
    // The address the request came from is preferred; the slot's address serves only when there is
    // none and the slot is valid.
    const NetworkAddress *to = from ? from : ValidSlot(sender) ? &NetPlayers[sender].address : nullptr;
    if (!to) return;
    Outgoing m(MP_GAME_TIME);
    m.w.Float(echoed);
    m.w.Float(GameClock);
    int n = m.End();
    nw_Send(to, m.bytes, n);
}

void multi_DoGameTime(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    float echoed = r.Float();
    float serverTime = r.Float();
    if (r.failed || !Finite(echoed) || !Finite(serverTime)) return;
    float roundTrip = timer_Seconds() - echoed;
    // An echo of a time this machine has not reached yet is no answer to its request.
    if (roundTrip < 0) return;
    // Takes the way back as half the round trip: sent at 100.0, answered at 100.2 with a server
    // time of 50.0, the clock becomes 50.1.
    GameClock = serverTime + roundTrip / 2;
    MultiGameTimeSynced = true;
}

// The send time travels in the message and returns in the pong, so lastPingSent is not needed to
// work out the ping.
void multi_SendPing(int slot) {
    if (!ValidSlot(slot) || slot == Local()) return;
    float now = timer_Seconds();
    NetPlayers[slot].lastPingSent = now;
    Outgoing m(MP_PING);
    m.w.Byte(static_cast<uint8_t>(Local()));
    m.w.Float(now);
    int n = m.End();
    nw_Send(&NetPlayers[slot].address, m.bytes, n);
}

void multi_DoPing(const uint8_t *message, int length, int, const NetworkAddress *from) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    float sent = r.Float();
    if (r.failed || !ValidSlot(slot)) return;
    const NetworkAddress *to = from ? from : &NetPlayers[slot].address;
    Outgoing m(MP_PONG);
    // The answer names this machine's slot, not the pinger's, so that multi_DoPong knows whose
    // ping it measured.
    m.w.Byte(static_cast<uint8_t>(Local()));
    m.w.Float(sent);
    int n = m.End();
    nw_Send(to, m.bytes, n);
}

void multi_DoPong(const uint8_t *message, int length, int sender, const NetworkAddress *from) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    float sent = r.Float();
    if (r.failed || !ValidSlot(slot) || slot == Local() || !Finite(sent)) return;
    // The server measures a client only by the client's own answer; a peer only by the peer's.
    if (!NetIsClient && slot != sender) return;
    if (NetIsClient && from && !nw_SameAddress(*from, NetPlayers[slot].address)) return;
    float ping = timer_Seconds() - sent;
    if (ping < 0) return;
    NetPlayers[slot].ping = ping;
    // Only a server outside peer-to-peer games passes the measured ping on to the others.
    if (NetIsClient || (Netgame->flags & NF_PEER_PEER)) return;
    Outgoing m(MP_PING_TABLE);
    m.w.Byte(static_cast<uint8_t>(slot));
    m.w.Float(ping);
    int n = m.End();
    multi_SendToOthers(-1, m.bytes, n, 0);
}

void multi_DoPingTable(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    float ping = r.Float();
    if (r.failed || !ValidSlot(slot) || !Finite(ping) || ping < 0) return;
    // The slot may be this client's own, whose ping multi_DoPong refuses to set;
    // multi_DoConnectionSpeedRequest reads it from there.
    NetPlayers[slot].ping = ping;
}

void multi_SendConnectionSpeedRequest(int slot) {
    if (NetIsClient || !ValidSlot(slot) || slot == Local()) return;
    NetPlayer &p = NetPlayers[slot];
    Outgoing m(MP_CONNECTION_SPEED_REQUEST);
    m.w.Int(static_cast<uint32_t>(p.positionBytesSent));
    int n = m.End();
    // Cleared after the count is in the message, so the next report covers only what is sent from
    // now on.
    p.positionBytesSent = 0;
    p.positionBytesReceived = 0;
    multi_SendReliableToPlayer(slot, m.bytes, n);
}

void multi_DoConnectionSpeedRequest(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int64_t sent = r.Int();
    if (r.failed) return;
    NetPlayer &me = NetPlayers[Local()];
    int64_t received = me.positionBytesReceived > 0 ? me.positionBytesReceived : 0;
    int &counter = Multi->speedCounter;
    // More received than sent counts as no loss. Past this test sent is above zero, so the
    // division below is defined: 1000 sent and 900 received give 100 * 100 / 1000 = 10.
    if (sent - received <= 0) {
        me.packetLoss = 0;
        counter--;
    } else {
        // (1 - r / s) x 100 truncated, worked in whole numbers so that 10 % reads as 10.
        me.packetLoss = static_cast<float>((sent - received) * 100 / sent);
        // A loss from 5 to 15 leaves the counter alone. A report against the current trend first
        // brings it back to 0, so one stray report does not change the rate.
        if (me.packetLoss > HIGH_LOSS)
            counter = counter < 0 ? 0 : counter + 1;
        else if (me.packetLoss < LOW_LOSS)
            counter = counter > 0 ? 0 : counter - 1;
        if (me.ping >= SLOW_PING) counter -= 2;
    }
    if (counter >= FEWER_AT && me.packetsPerSecond > MIN_PACKETS_PER_SECOND) {
        me.packetsPerSecond--;
        multi_SendConnectionSpeed(me.packetsPerSecond);
        counter = 0;
    } else if (counter <= MORE_AT) {
        // The rate may grow up to the smaller of this machine's connection speed and the game's
        // pps. At that limit nothing is sent and the counter is kept.
        int limit = nw_GetConnectionSpeed();
        if (Netgame->pps < limit) limit = Netgame->pps;
        if (me.packetsPerSecond < limit) {
            me.packetsPerSecond++;
            multi_SendConnectionSpeed(me.packetsPerSecond);
            counter = 0;
        }
    }
    // Starts the client's next counting period, to match the counter the server cleared when it
    // sent the report.
    me.positionBytesReceived = 0;
}

void multi_SendConnectionSpeed(int packetsPerSecond) {
    if (!NetIsClient) return;
    Outgoing m(MP_CONNECTION_SPEED);
    m.w.Byte(static_cast<uint8_t>(packetsPerSecond));
    int n = m.End();
    multi_SendReliableToServer(m.bytes, n);
}

void multi_DoConnectionSpeed(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient || !ValidSlot(sender) || sender == Local()) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int pps = r.Byte();
    if (r.failed || !(NetPlayers[sender].flags & NPF_CONNECTED)) return;
    if (pps < MIN_PACKETS_PER_SECOND) pps = MIN_PACKETS_PER_SECOND;
    // The upper bound is applied last, so it wins should the game's pps lie below
    // MIN_PACKETS_PER_SECOND.
    if (pps > Netgame->pps) pps = Netgame->pps;
    NetPlayers[sender].packetsPerSecond = static_cast<uint8_t>(pps);
}
