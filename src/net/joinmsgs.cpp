// The join-step messages and their receivers on both ends: the join request and its answer, the client's
// address, the step requests and the list ends.
#include "net/joinmsgs.h"

#include <cstdio>
#include <cstring>

#include "core/ddio/timer.h"
#include "net/multi.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "frontend/pilot.h"
#include "objects/player.h"
#include "objects/ship.h"

namespace {

// A source address may ask this many times a second; further asks go unanswered.
constexpr int ASKS_PER_SECOND = 5;
constexpr int ASKERS = 32;

struct Asker {
    NetworkAddress address;
    float since;
    int count;
};
Asker Askers[ASKERS];
int NextAsker = 0;

bool MayAnswer(const NetworkAddress *from) {
    if (!from) return false;
    float now = timer_Seconds();
    for (Asker &a : Askers) {
        if (!nw_SameAddress(a.address, *from)) continue;
        if (now - a.since >= 1.0f || now < a.since) {
            a.since = now;
            a.count = 0;
        }
        return ++a.count <= ASKS_PER_SECOND;
    }
    Asker &a = Askers[NextAsker++ % ASKERS];
    a = {*from, now, 1};
    return true;
}

int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

void SendSmall(uint8_t type, const uint8_t *body, int length, const NetworkAddress *to) {
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(type, buffer, count);
    if (length > 0) std::memcpy(buffer + count, body, static_cast<size_t>(length));
    count += length;
    multi_EndMessage(count, buffer, at);
    nw_Send(to, buffer, count);
}

void SendReliableSmall(uint8_t type, const uint8_t *body, int length) {
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(type, buffer, count);
    if (length > 0) std::memcpy(buffer + count, body, static_cast<size_t>(length));
    count += length;
    multi_EndMessage(count, buffer, at);
    int connection = NetPlayers[Local()].connection;
    if (connection > 0) nw_SendReliable(connection, buffer, count, false);
}

// The slot a step message names, when it is the sender's own and in use; -1 otherwise.
int OwnSlot(const uint8_t *message, int length, int sender) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    if (r.failed || slot != sender || slot < 0 || slot >= MAX_NET_PLAYERS) return -1;
    if (!(NetPlayers[slot].flags & NPF_CONNECTED)) return -1;
    return slot;
}

void SetLocalState(int state) {
    LocalJoinState = state;
    NetPlayers[Local()].joinState = static_cast<uint8_t>(state);
}

} // namespace

void multi_ResetJoinAnswers() {
    std::memset(Askers, 0, sizeof Askers);
    NextAsker = 0;
}

int multi_JoinAnswer() {
    if (NetIsClient) return JOIN_NOT_SERVER;
    if (multi_CountPlayers() >= Netgame->maxPlayers) return JOIN_FULL;
    int slot = multi_FindFreeSlot();
    if (slot < 1) return JOIN_NO_SLOT;
    if (Players[slot].start_index == -1) return JOIN_NO_START;
    return JOIN_ACCEPTED;
}

void multi_DoJoinRequest(const uint8_t *, int, int, const NetworkAddress *from) {
    if (!from || !MayAnswer(from)) return;
    int answer = multi_JoinAnswer();
    if (answer == JOIN_NO_SLOT) {
        multi_ErrorAndLeave("FindFreeSlot returned -1!");
        return;
    }
    uint8_t code = static_cast<uint8_t>(answer);
    SendSmall(MP_JOIN_RESPONSE, &code, 1, from);
}

void multi_DoJoinResponse(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int code = r.Byte();
    if (!r.failed) Multi->joinResponse = code;
}

void multi_SendClientAddress(uint32_t serial) {
    uint8_t body[4] = {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8),
                       static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 24)};
    SendSmall(MP_CLIENT_ADDRESS, body, 4, &Multi->joinServer);
}

void multi_DoClientAddress(const uint8_t *message, int length, int, const NetworkAddress *from) {
    if (NetIsClient || !from) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    uint32_t serial = r.Int();
    if (r.failed) return;
    for (int slot = 1; slot < MAX_NET_PLAYERS; slot++) {
        NetPlayer &p = NetPlayers[slot];
        if (!(p.flags & NPF_CONNECTED) || p.joinSerial != serial) continue;
        // Once, early in the join, and only from the machine that holds the slot's connection.
        if (Multi->addressTaken[slot] || p.joinState > JOIN_STATE_SHIP_ACCEPTED) return;
        const ReliableConnection *c = nw_ReliableConnection(p.connection);
        if (!c || c->state == RELIABLE_FREE || std::memcmp(c->peer.address, from->address, 4) != 0) return;
        p.address = *from;
        Multi->addressTaken[slot] = true;
        return;
    }
}

void multi_DoStepRequest(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) return;
    int slot = OwnSlot(message, length, sender);
    if (slot < 0) return;
    switch (message[0]) {
    case MP_REQUEST_PLAYERS:
        NetPlayers[slot].joinState = JOIN_STATE_PLAYERS_REQUESTED;
        break;
    case MP_REQUEST_OBJECT_LIST:
        NetPlayers[slot].joinState = JOIN_STATE_OBJECTS_REQUESTED;
        break;
    case MP_REQUEST_JOIN_OBJECTS:
        NetPlayers[slot].joinState = JOIN_STATE_LEVEL_OBJECTS_REQUESTED;
        break;
    case MP_REQUEST_WORLD_STATES:
        NetPlayers[slot].joinState = JOIN_STATE_WORLD_REQUESTED;
        break;
    default:
        break;
    }
}

void multi_SendStepRequest(uint8_t type) {
    uint8_t slot = static_cast<uint8_t>(Local());
    SendReliableSmall(type, &slot, 1);
}

void multi_DoPlayerListEnd(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int described = r.Byte();
    if (!r.failed && described == multi_CountPlayers()) SetLocalState(JOIN_STATE_OBJECTS_REQUESTED);
}

void multi_DoWorldStatesEnd(const uint8_t *, int, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    SetLocalState(JOIN_STATE_PLAYING);
    NetPlayers[Local()].positionBytesSent = 0;
    NetPlayers[Local()].positionBytesReceived = 0;
    multi_SendPlayerEntered();
}

void multi_SendPlayerEntered() {
    uint8_t slot = static_cast<uint8_t>(Local());
    SendReliableSmall(MP_PLAYER_ENTERED, &slot, 1);
}

void multi_SendServerLoading() {
    static bool started = false;
    static float last = 0;
    float now = timer_Seconds();
    if (!started) {
        started = true;
        last = now;
        return;
    }
    float interval = NetIsClient ? 10.0f : 5.0f;
    if (now - last < interval) return;
    last = now;
    uint8_t buffer[MULTI_HEADER_SIZE];
    int count = 0;
    int at = multi_StartMessage(MP_SERVER_LOADING, buffer, count);
    multi_EndMessage(count, buffer, at);
    if (NetIsClient)
        nw_Send(&Netgame->serverAddress, buffer, count);
    else
        multi_SendToOthers(-1, buffer, count, -1);
}

void multi_SendLobbyInfoRequest(const NetworkAddress *to) {
    if (!to) return;
    multi_SetAskedAddress(to);
    SendSmall(MP_LOBBY_INFO_REQUEST, nullptr, 0, to);
}

void multi_DoLobbyInfoRequest(const uint8_t *, int, int, const NetworkAddress *from) {
    if (NetIsClient || !from || !MayAnswer(from)) return;
    uint8_t buffer[644] = {};
    int count = 0;
    int at = multi_StartMessage(MP_LOBBY_INFO, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer - 1, count);
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        if (!(NetPlayers[slot].flags & NPF_CONNECTED) || !Players[slot].callsign[0]) continue;
        if (slot == 0 && multi_LobbySkipsServer()) continue;
        char name[20];
        std::snprintf(name, sizeof name, "%s", Players[slot].callsign);
        w.Bytes(name, static_cast<int>(std::strlen(name)) + 1);
    }
    w.Byte(0);
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    nw_Send(from, buffer, w.count);
}

namespace {
char *LobbyBuffer = nullptr;
bool *LobbyReady = nullptr;
bool (*SkipServerSlot)() = nullptr;
} // namespace

void multi_SetLobbyBuffer(char *buffer, bool *ready) {
    LobbyBuffer = buffer;
    LobbyReady = ready;
}

void multi_SetLobbySkipsServer(bool (*skip)()) {
    SkipServerSlot = skip;
}

bool multi_LobbySkipsServer() {
    return SkipServerSlot && SkipServerSlot();
}

void multi_DoLobbyInfo(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!LobbyBuffer || !LobbyReady) return;
    int body = length - MULTI_HEADER_SIZE;
    if (body < 0) return;
    if (body > MULTI_LOBBY_INFO) body = MULTI_LOBBY_INFO;
    std::memset(LobbyBuffer, 0, MULTI_LOBBY_INFO);
    std::memcpy(LobbyBuffer, message + MULTI_HEADER_SIZE, static_cast<size_t>(body));
    LobbyBuffer[MULTI_LOBBY_INFO - 1] = 0;
    *LobbyReady = true;
}

void multi_SendMyPlayerInfo() {
    int slot = Local();
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_MY_PLAYER_INFO, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Byte(static_cast<uint8_t>(slot));
    char callsign[sizeof Players[0].callsign];
    std::snprintf(callsign, sizeof callsign, "%s", Players[slot].callsign);
    w.Text(callsign);
    char ship[64];
    CurrentPilot.ShipName(ship, sizeof ship);
    int index = ship_IndexByName(ship);
    w.Text(Ships[index < 0 ? 0 : index].name);
    w.Int(0); // reserved
    int pps = nw_GetConnectionSpeed();
    if ((Netgame->flags & NF_PERMISSABLE) && pps < 8) pps = 8;
    w.Byte(static_cast<uint8_t>(pps));
    w.Short(NetPlayers[slot].pictureId);
    char guideBot[32];
    CurrentPilot.GuideBotName(guideBot, sizeof guideBot);
    w.Text(guideBot);
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    int connection = NetPlayers[slot].connection;
    if (connection > 0) nw_SendReliable(connection, buffer, w.count, false);
}

void multi_DoMyPlayerInfo(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    char callsign[sizeof Players[0].callsign];
    char ship[36];
    char guideBot[32];
    r.Text(callsign, sizeof callsign, true);
    r.Text(ship, sizeof ship);
    r.Skip(4);
    int pps = r.Byte();
    uint16_t picture = r.Short();
    r.Text(guideBot, sizeof guideBot);
    if (r.failed || slot != sender || slot < 1 || slot >= MAX_NET_PLAYERS) return;
    if (!(NetPlayers[slot].flags & NPF_CONNECTED)) return;
    std::memcpy(Players[slot].callsign, callsign, sizeof callsign);
    int index = ship_IndexByName(ship);
    // TODO: the ships a slot may fly, and the ShipChange that tells the client, come with the server side.
    player_SetShipModel(slot, index < 0 ? 0 : index);
    if (pps < 2) pps = 2;
    if (pps > Netgame->pps) pps = Netgame->pps;
    NetPlayers[slot].packetsPerSecond = static_cast<uint8_t>(pps);
    NetPlayers[slot].pictureId = picture;
    // TODO: the guide-bot's name reaches the guide-bot with the server side's guide-bot commands.
    NetPlayers[slot].joinState = JOIN_STATE_INFO_SENT;
}
