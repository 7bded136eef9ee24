// The join-step messages and their receivers on both ends: the join request and its answer, the client's
// address, the step requests and the list ends.
#include "net/joinmsgs.h"

#include <cstdio>
#include <cstring>

#include "core/ddio/timer.h"
#include "mission/levelgoal.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "net/server.h"
#include "audio/audiotaunts.h"
#include "frontend/pilot.h"
#include "objects/objectflags.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/aievent.h"
#include "robots/guidebot.h"
#include "robots/inventory.h"

namespace {

// A source address may ask this many times a second; further asks go unanswered.
constexpr int ASKS_PER_SECOND = 5;
// The table is used as a ring: with 32 addresses in it, a 33rd takes the place of the first.
constexpr int ASKERS = 32;

// One address that asked lately: when its current one-second window began and how many asks fell
// into it.
struct Asker {
    NetworkAddress address;
    float since;
    int count;
};
Asker Askers[ASKERS];
int NextAsker = 0;

// Counts an ask and tells whether it may be answered. Join requests and lobby info requests share
// the table, so one address has five answers a second for both together.
bool MayAnswer(const NetworkAddress *from) {
    if (!from) return false;
    float now = timer_Seconds();
    for (Asker &a : Askers) {
        if (!nw_SameAddress(a.address, *from)) continue;
        // A clock that runs behind the stored time has been restarted; without the second test the
        // window would stay open until the clock caught up.
        if (now - a.since >= 1.0f || now < a.since) {
            a.since = now;
            a.count = 0;
        }
        // The ask is counted before the comparison, so the fifth in a window is answered and the
        // sixth is not.
        return ++a.count <= ASKS_PER_SECOND;
    }
    Asker &a = Askers[NextAsker++ % ASKERS];
    a = {*from, now, 1};
    return true;
}

// Gives slot 0 when no valid local player is set, so the result can index the player arrays
// without a check.
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

// Sends to a bare address and needs no connection, so it serves machines that hold no slot yet.
// The body is copied without a length check: header and body together must fit MULTI_SEND_BUFFER.
void SendSmall(uint8_t type, const uint8_t *body, int length, const NetworkAddress *to) {
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(type, buffer, count);
    if (length > 0) std::memcpy(buffer + count, body, static_cast<size_t>(length));
    count += length;
    multi_EndMessage(count, buffer, at);
    nw_Send(to, buffer, count);
}

// The same message over the reliable connection. It goes to the server, so it is for clients, and
// the same limit on the body holds.
void SendReliableSmall(uint8_t type, const uint8_t *body, int length) {
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(type, buffer, count);
    if (length > 0) std::memcpy(buffer + count, body, static_cast<size_t>(length));
    count += length;
    multi_EndMessage(count, buffer, at);
    multi_SendReliableToServer(buffer, count);
}

// The slot a step message names, when it is the sender's own and in use; -1 otherwise.
int OwnSlot(const uint8_t *message, int length, int sender) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    // A client speaks for its own slot alone, so a message naming another one is dropped and
    // cannot move that player's join.
    if (r.failed || slot != sender || slot < 0 || slot >= MAX_NET_PLAYERS) return -1;
    if (!(NetPlayers[slot].flags & NPF_CONNECTED)) return -1;
    return slot;
}

// The local join state is kept in two places, and setting both here keeps them equal.
void SetLocalState(int state) {
    LocalJoinState = state;
    NetPlayers[Local()].joinState = static_cast<uint8_t>(state);
}

// An address as it travels: the 16 bytes of the record, its two numbers little-endian.
void WriteAddress(MultiWriter &w, const NetworkAddress &a) {
    // ReadAddress takes the fields in this order and width; changing one side alone would shift
    // everything that follows the address in a message.
    w.Bytes(a.address, sizeof a.address);
    w.Short(a.port);
    w.Bytes(a.network, sizeof a.network);
    w.Int(a.kind);
}
NetworkAddress ReadAddress(MultiReader &r) {
    NetworkAddress a{};
    r.Bytes(a.address, sizeof a.address);
    a.port = r.Short();
    r.Bytes(a.network, sizeof a.network);
    a.kind = r.Int();
    return a;
}

// The player's ship object, when the record names a player ship, a ghost or an observer.
Object *ShipOf(int slot) {
    int index = Players[slot].object_index;
    if (index < 0 || index >= MAX_OBJECTS) return nullptr;
    Object *obj = &Objects[index];
    if (obj->type != OBJ_PLAYER && obj->type != OBJ_GHOST && obj->type != OBJ_OBSERVER) return nullptr;
    return obj;
}

// A ship name this machine doesn't know becomes ship 0, so callers get a usable index.
int ShipByName(const char *name) {
    int ship = ship_IndexByName(name);
    return ship < 0 ? 0 : ship;
}

const char *ShipName(int ship) {
    return ship >= 0 && ship < MAX_SHIPS ? Ships[ship].name : Ships[0].name;
}

// A record's callsign as a terminated text of at most 19 characters.
void CopyCallsign(char *out, const char *callsign) {
    std::snprintf(out, sizeof Players[0].callsign, "%s", callsign);
}

// A text field of the player record (callsign, online id) from the wire: cut to the field.
void StoreText(char *field, int size, const char *text) {
    std::snprintf(field, static_cast<size_t>(size), "%s", text);
}

// The whole new life of a player the server describes.
void ResetPlayer(int slot) {
    // This clears the player's flags too, so a caller that has flags from the server must store
    // them after the reset.
    player_ResetState(slot);
    player_ClearCounters(slot);
    player_StopSounds(slot);
    player_ResetShip(slot, 0);
    player_ResetWeapons(slot);
}

// The guide-bot travels as an inventory entry until it is released.
void GiveGuideBotEntry(int slot) {
    Inventory *inventory = Players[slot].inventory;
    if (!inventory || inventory->HasEntry(OBJ_ROBOT, 0)) return;
    Object *bot = object_FromHandle(GuideBotHandles[slot]);
    // A bot object of another type than OBJ_ROBOT has not been released yet. The HasEntry test
    // above keeps a player from getting a second entry.
    if (bot && bot->type != OBJ_ROBOT) inventory->AddEntry(OBJ_ROBOT, 0);
}

// The fields both player descriptions carry, read before anything is stored so that a message is taken
// whole or not at all.
struct Described {
    // Kept as read. The receivers compare it with MAX_NET_PLAYERS before they index anything with
    // it.
    int slot;
    char callsign[sizeof Players[0].callsign];
    char ship[36];
    uint32_t playerFlags;
    uint32_t weapons;
    uint32_t netFlags;
    float shields;
    int16_t object;
    uint8_t team;
    // A player info holds this only when it describes the receiving machine's own player; a
    // new-player message holds it for every player.
    int16_t start;
    // Like weapons, shields and team, this comes only with a player info. A new-player message
    // leaves all four at zero.
    bool observer;
    NetworkAddress address;
    uint8_t pps;
    uint16_t picture;
    float rating;
    char onlineId[MULTI_ONLINE_ID];
};

} // namespace

// The order counts: when a player's ship is not allowed, the first allowed name here is given.
const char *const MultiDefaultShips[3] = {"Zivo-VU", "Darerev", "Rizuve-ZAV"};

// Forgets who asked, so each address starts again with a full allowance.
void multi_ResetJoinAnswers() {
    std::memset(Askers, 0, sizeof Askers);
    NextAsker = 0;
}

// Weighs a join without reserving anything. The order decides which reason the joiner sees: the
// game type's refusal comes before a full game, and a full game before a missing start. The game
// type is asked only when there is a free slot from 1 up.
int multi_JoinAnswer(const NetworkAddress *from) {
    if (NetIsClient) return JOIN_NOT_SERVER;
    int slot = multi_FindFreeSlot();
    // The game type is asked about the slot the player would get, before anything else is weighed.
    if (slot >= 1 && gamedll_AskJoin(from, slot)) return JOIN_REFUSED;
    // Every slot taken or kept for online players who left, with the count still under the maximum: as
    // full for the joiner, and the game goes on for those who play it.
    if (multi_CountPlayers() >= Netgame->maxPlayers || slot < 1) return JOIN_FULL;
    if (Players[slot].start_index == -1) return JOIN_NO_START;
    return JOIN_ACCEPTED;
}

// The request's content is not read; the source address alone decides. An address over its
// allowance gets no answer at all, not a refusal.
void multi_DoJoinRequest(const uint8_t *, int, int, const NetworkAddress *from) {
    if (!from || !MayAnswer(from)) return;
    int answer = multi_JoinAnswer(from);
    // The reliable connection that follows comes from the same socket, so from this address and port.
    if (answer == JOIN_ACCEPTED) nw_ExpectConnect(from, SERVER_CONNECT_AFTER_JOIN);
    uint8_t code = static_cast<uint8_t>(answer);
    SendSmall(MP_JOIN_RESPONSE, &code, 1, from);
}

// Only stores the code. A message too short to hold one leaves the earlier value in place.
void multi_DoJoinResponse(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int code = r.Byte();
    if (!r.failed) Multi->joinResponse = code;
}

void multi_SendClientAddress(uint32_t serial) {
    // Low byte first: a serial of 0x01020304 travels as 04 03 02 01.
    uint8_t body[4] = {static_cast<uint8_t>(serial), static_cast<uint8_t>(serial >> 8),
                       static_cast<uint8_t>(serial >> 16), static_cast<uint8_t>(serial >> 24)};
    // Goes out as a plain datagram and not over the reliable connection, because the server takes
    // the address from where the message came from.
    SendSmall(MP_CLIENT_ADDRESS, body, 4, &Multi->joinServer);
}

// Ties a datagram address to a joined slot. The serial in the message picks the slot, and the
// address stored is the source as the server sees it, not one the client claims.
void multi_DoClientAddress(const uint8_t *message, int length, int, const NetworkAddress *from) {
    if (NetIsClient || !from) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    uint32_t serial = r.Int();
    if (r.failed) return;
    // Starts at 1, as slot 0 is the server's own.
    for (int slot = 1; slot < MAX_NET_PLAYERS; slot++) {
        NetPlayer &p = NetPlayers[slot];
        if (!(p.flags & NPF_CONNECTED) || p.joinSerial != serial) continue;
        // Once, early in the join, and only from the machine that holds the slot's connection.
        if (Multi->addressTaken[slot] || p.joinState > JOIN_STATE_SHIP_ACCEPTED) return;
        const ReliableConnection *c = nw_ReliableConnection(p.connection);
        // Only the four address bytes are compared. The port is left out, so a datagram from
        // another port of the same machine still passes.
        if (!c || c->state == RELIABLE_FREE || std::memcmp(c->peer.address, from->address, 4) != 0) return;
        p.address = *from;
        // Marks the slot as done, so a repeated message can't change the address later.
        Multi->addressTaken[slot] = true;
        return;
    }
}

// Records how far the client's join has come. Nothing is sent from here; the new state is the only
// result.
void multi_DoStepRequest(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) return;
    int slot = OwnSlot(message, length, sender);
    if (slot < 0) return;
    // The type byte tells the four requests apart, since they share one body: the slot. OwnSlot
    // has already read past the header, so the byte is there.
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

// Client side of multi_DoStepRequest: the type is one of the MP_REQUEST_ values handled there, and
// the body is the slot that OwnSlot checks.
void multi_SendStepRequest(uint8_t type) {
    uint8_t slot = static_cast<uint8_t>(Local());
    SendReliableSmall(type, &slot, 1);
}

void multi_DoPlayerListEnd(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int described = r.Byte();
    // The client moves on only if it knows as many players as the server described. With 4
    // described and 3 known here, the state stays where it was and the join does not advance.
    if (!r.failed && described == multi_CountPlayers()) SetLocalState(JOIN_STATE_OBJECTS_REQUESTED);
}

// Ends the client's side of the join. The ship is put at its start before the server is told,
// because that last message makes the server announce the player to the others.
void multi_DoWorldStatesEnd(const uint8_t *, int, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    SetLocalState(JOIN_STATE_PLAYING);
    // Both position counters start from zero as play begins; the server does the same for this
    // slot in multi_DoNewPlayer.
    NetPlayers[Local()].positionBytesSent = 0;
    NetPlayers[Local()].positionBytesReceived = 0;
    // The world states may have moved the ship; it enters at the start the server gave it.
    if (Players[Local()].start_index != -1) player_MoveToStart(Local(), Players[Local()].start_index);
    multi_SendPlayerEntered();
}

// The server answers this in multi_DoPlayerEntered, which brings the player into the game.
void multi_SendPlayerEntered() {
    uint8_t slot = static_cast<uint8_t>(Local());
    SendReliableSmall(MP_PLAYER_ENTERED, &slot, 1);
}

// Meant to be called again and again while loading; it holds itself back to one message per
// interval.
void multi_SendServerLoading() {
    static bool started = false;
    static float last = 0;
    float now = timer_Seconds();
    // A clock started again (a new run of the test clock) starts the interval again.
    if (!started || now < last) {
        started = true;
        last = now;
        return;
    }
    // On a server that starts at second 100, a call at 104 sends nothing and one at 105 sends; a
    // client would wait until 110.
    float interval = NetIsClient ? 10.0f : 5.0f;
    if (now - last < interval) return;
    last = now;
    // The message is a bare header, so the buffer needs no room for a body.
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
    // Noted before the request leaves, so the address is already in place when an answer comes in.
    multi_SetAskedAddress(to);
    SendSmall(MP_LOBBY_INFO_REQUEST, nullptr, 0, to);
}

// Answers with the callsigns of the connected players, each ended by a zero byte, and an empty
// name after the last. Players "Ann" and "Bo" give Ann, 0, Bo, 0, 0.
void multi_DoLobbyInfoRequest(const uint8_t *, int, int, const NetworkAddress *from) {
    if (NetIsClient || !from || !MayAnswer(from)) return;
    uint8_t buffer[644] = {};
    int count = 0;
    int at = multi_StartMessage(MP_LOBBY_INFO, buffer, count);
    // The writer gets one byte less than the buffer holds, so the last byte keeps the zero it was
    // given at the start.
    MultiWriter w = multi_Writer(buffer, sizeof buffer - 1, count);
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        // A player without a callsign is left out, since an empty name would end the list early
        // for the reader.
        if (!(NetPlayers[slot].flags & NPF_CONNECTED) || !Players[slot].callsign[0]) continue;
        if (slot == 0 && multi_LobbySkipsServer()) continue;
        char name[20];
        std::snprintf(name, sizeof name, "%s", Players[slot].callsign);
        w.Bytes(name, static_cast<int>(std::strlen(name)) + 1);
    }
    w.Byte(0);
    // If the names don't fit, no answer goes out, rather than a list cut in the middle.
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    nw_Send(from, buffer, w.count);
}

namespace {
// Borrowed from whoever sets them, so they must stay valid until replaced. While either of these
// two is null, lobby answers are dropped.
char *LobbyBuffer = nullptr;
bool *LobbyReady = nullptr;
bool (*SkipServerSlot)() = nullptr;
} // namespace

// The buffer must hold MULTI_LOBBY_INFO bytes, because each answer clears that many before it
// copies the names. Passing null for either argument stops the taking of answers.
void multi_SetLobbyBuffer(char *buffer, bool *ready) {
    LobbyBuffer = buffer;
    LobbyReady = ready;
}

void multi_SetLobbySkipsServer(bool (*skip)()) {
    SkipServerSlot = skip;
}

// With no callback set the answer is false, and the server's own slot is listed like the rest.
bool multi_LobbySkipsServer() {
    return SkipServerSlot && SkipServerSlot();
}

void multi_DoLobbyInfo(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!LobbyBuffer || !LobbyReady) return;
    int body = length - MULTI_HEADER_SIZE;
    if (body < 0) return;
    // A longer answer is cut to the buffer, and a shorter one leaves zeros after it from the
    // memset.
    if (body > MULTI_LOBBY_INFO) body = MULTI_LOBBY_INFO;
    std::memset(LobbyBuffer, 0, MULTI_LOBBY_INFO);
    std::memcpy(LobbyBuffer, message + MULTI_HEADER_SIZE, static_cast<size_t>(body));
    // Ends the text even when the answer filled the whole buffer. The ready flag is raised after
    // this, so whoever sees it finds the names complete.
    LobbyBuffer[MULTI_LOBBY_INFO - 1] = 0;
    *LobbyReady = true;
}

// The client's description of itself. The fields must stay in the order in which
// multi_DoMyPlayerInfo reads them.
void multi_SendMyPlayerInfo() {
    int slot = Local();
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_MY_PLAYER_INFO, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Byte(static_cast<uint8_t>(slot));
    char callsign[sizeof Players[0].callsign];
    CopyCallsign(callsign, Players[slot].callsign);
    w.Text(callsign);
    char ship[64];
    CurrentPilot.ShipName(ship, sizeof ship);
    // The pilot's ship goes through this machine's table, so an unknown name is sent as that of
    // ship 0.
    w.Text(ShipName(ShipByName(ship)));
    // These two fields are present only in online games. Both ends must agree on onlineService, or
    // every later field is read from the wrong place.
    if (Multi->onlineService) {
        w.Int(MULTI_ONLINE_VERSION_TAG);
        char id[MULTI_ONLINE_ID];
        StoreText(id, sizeof id, reinterpret_cast<const char *>(Players[slot].net_info));
        w.Text(id);
    }
    w.Int(0); // reserved
    int pps = nw_GetConnectionSpeed();
    // Under this flag the client asks for at least 8 packets a second: a speed of 5 goes out as 8.
    // The server still applies its own limits to the number.
    if ((Netgame->flags & NF_PERMISSABLE) && pps < 8) pps = 8;
    w.Byte(static_cast<uint8_t>(pps));
    // MediaFiles fills in all the names at once; of what it returns, only the picture number is
    // sent.
    char media[5][PILOT_MEDIA_LENGTH + 1];
    int16_t picture = -1;
    CurrentPilot.MediaFiles(media[0], media[1], media[2], &picture, media[3], media[4]);
    w.Short(static_cast<uint16_t>(picture));
    char guideBot[32];
    CurrentPilot.GuideBotName(guideBot, sizeof guideBot);
    w.Text(guideBot);
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    multi_SendReliableToServer(buffer, w.count);
}

// Takes in a joining client's description. Everything is read into locals first, so a message that
// is cut short changes nothing in the player's record.
void multi_DoMyPlayerInfo(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    char callsign[sizeof Players[0].callsign];
    char ship[36];
    char guideBot[32] = {};
    char onlineId[MULTI_ONLINE_ID] = {};
    uint32_t tag = 0;
    r.Text(callsign, sizeof callsign, true);
    r.Text(ship, sizeof ship);
    if (Multi->onlineService) {
        tag = r.Int();
        r.Text(onlineId, sizeof onlineId);
    }
    // Steps over the reserved number the sender writes as 0.
    r.Skip(4);
    int pps = r.Byte();
    uint16_t picture = r.Short();
    r.Text(guideBot, sizeof guideBot);
    // Slot 0 is refused too: the server's own player is not described by message.
    if (r.failed || slot != sender || slot < 1 || slot >= MAX_NET_PLAYERS) return;
    if (!(NetPlayers[slot].flags & NPF_CONNECTED)) return;
    PlayerRecord &player = Players[slot];
    std::memcpy(player.callsign, callsign, sizeof callsign);

    int index = ShipByName(ship);
    if (!player_IsShipAllowed(slot, ShipName(index))) {
        // The first default stays the choice if none of the three is allowed, so the player ends
        // up with some ship in any case.
        const char *given = MultiDefaultShips[0];
        for (const char *candidate : MultiDefaultShips)
            if (player_IsShipAllowed(slot, candidate)) {
                given = candidate;
                break;
            }
        index = ShipByName(given);
        // The client still believes in the ship it asked for, so it has to be told of the one it
        // got.
        multi_SendShipChange(slot, given);
    }
    player_SetShipModel(slot, index);
    player.join_time = static_cast<int32_t>(timer_Seconds());

    if (Multi->onlineService) {
        player.net_kills = player.net_deaths = player.net_suicides = 0;
        player.net_counters[0] = player.net_counters[1] = 0;
        // With a different tag the slot loses its connected flag, and OwnSlot then turns down the
        // later step messages from it.
        if (tag != MULTI_ONLINE_VERSION_TAG) NetPlayers[slot].flags &= ~NPF_CONNECTED;
        NetPlayers[slot].flags |= NPF_ONLINE;
        StoreText(reinterpret_cast<char *>(player.net_info), sizeof player.net_info, onlineId);
        multidll_NoteOnlinePlayer(slot, onlineId, callsign);
    }
    player.kills = 0;
    player.deaths = 0;

    // Keeps the rate between 2 and the game's own. In a game of 12, a wish for 20 becomes 12 and a
    // wish for 1 becomes 2. The game's limit is applied last, so it wins if it is below 2.
    if (pps < 2) pps = 2;
    if (pps > Netgame->pps) pps = Netgame->pps;
    NetPlayers[slot].packetsPerSecond = static_cast<uint8_t>(pps);
    NetPlayers[slot].pictureId = picture;
    if (Netgame->flags & NF_ALLOW_GUIDEBOT) {
        // A slot without a guide-bot object gives null here, and the name from the message is then
        // dropped.
        if (Object *bot = object_FromHandle(GuideBotHandles[slot])) {
            GuideBotCommand command{GUIDEBOT_EXECUTE, 44, guideBot};
            ai_DeliverEvent(bot, AIE_GUIDEBOT_COMMAND, &command);
        }
    }
    // Set last, when the record already holds all that the message brought.
    NetPlayers[slot].joinState = JOIN_STATE_INFO_SENT;
}

// Describes one player to one client. When the two are the same, it also settles that player's
// team and start, so this call changes the server's record and doesn't only send it.
void multi_SendPlayerInfo(int to, int slot) {
    if (NetIsClient || to < 0 || to >= MAX_NET_PLAYERS || slot < 0 || slot >= MAX_NET_PLAYERS) return;
    PlayerRecord &player = Players[slot];
    // The client the record describes learns its team from the game type and the start picked for it, and
    // this machine keeps both in the player's record.
    uint8_t team = player.team;
    if (slot == to) {
        int asked = gamedll_AskTeam(slot);
        // An answer outside 0 to MULTI_MAX_TEAM means no team. That value is sent, but the team
        // already in the record is kept.
        team = asked >= 0 && asked <= MULTI_MAX_TEAM ? static_cast<uint8_t>(asked) : MULTI_NO_TEAM;
        if (team != MULTI_NO_TEAM) player.team = team;
        // Without teams the start is simply the slot's number: slot 3 starts at start 3. With
        // teams, the team is stored first and the start is picked afterwards.
        player.start_index = team == MULTI_NO_TEAM ? slot : player_PickStart(slot);
    }
    const NetPlayer &net = NetPlayers[slot];
    Object *ship = ShipOf(slot);
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_PLAYER_INFO, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Byte(static_cast<uint8_t>(slot));
    char callsign[sizeof player.callsign];
    CopyCallsign(callsign, player.callsign);
    w.Text(callsign);
    w.Text(ShipName(player.ship));
    w.Int(player.flags);
    w.Int(player.weapon_flags);
    w.Int(net.flags);
    // A player without a ship object is described with 0 shields; the receiver then compares the
    // object number that follows.
    w.Float(ship ? ship->shields : 0.0f);
    w.Short(static_cast<uint16_t>(player.object_index));
    w.Byte(team);
    // Only the client the record describes learns where it starts.
    if (slot == to) w.Short(static_cast<uint16_t>(player.start_index));
    w.Byte(ship && ship->type == OBJ_OBSERVER);
    WriteAddress(w, net.address);
    w.Byte(net.packetsPerSecond);
    w.Short(net.pictureId);
    w.Float(player.net_rank);
    if (Multi->onlineService) {
        char id[MULTI_ONLINE_ID];
        StoreText(id, sizeof id, reinterpret_cast<const char *>(player.net_info));
        w.Text(id);
    }
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    multi_SendReliableToPlayer(to, buffer, w.count);
}

// Takes the server's description of a player, its own or another's. The two cases differ: another
// player is built up from nothing, while the own player keeps its state and takes over little more
// than team, start and network data.
void multi_DoPlayerInfo(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    Described d{};
    d.slot = r.Byte();
    r.Text(d.callsign, sizeof d.callsign, true);
    r.Text(d.ship, sizeof d.ship);
    d.playerFlags = r.Int();
    d.weapons = r.Int();
    d.netFlags = r.Int();
    d.shields = r.Float();
    d.object = static_cast<int16_t>(r.Short());
    d.team = r.Byte();
    // Must be known before the next field, because the start is in the message only for the own
    // player. A wrong guess would misread all the fields after it.
    bool own = d.slot == Local();
    if (own) d.start = static_cast<int16_t>(r.Short());
    d.observer = r.Byte() != 0;
    d.address = ReadAddress(r);
    d.pps = r.Byte();
    d.picture = r.Short();
    d.rating = r.Float();
    if (Multi->onlineService) r.Text(d.onlineId, sizeof d.onlineId);
    if (r.failed || d.slot >= MAX_NET_PLAYERS) return;
    int slot = d.slot;
    PlayerRecord &player = Players[slot];
    NetPlayer &net = NetPlayers[slot];
    // A description of another ship than the one this machine gave the player: the two worlds differ.
    if (d.object != player.object_index || !ShipOf(slot)) {
        multi_ErrorAndLeave();
        return;
    }

    if (!own) ResetPlayer(slot);
    std::memcpy(player.callsign, d.callsign, sizeof d.callsign);
    player_SetShipModel(slot, ShipByName(d.ship));
    if (!own) {
        player.flags = d.playerFlags;
        player.weapon_flags = d.weapons;
    }
    net.flags = d.netFlags;
    // A "no team" value in the own player's description leaves the team as it was.
    if (!own || d.team <= MULTI_MAX_TEAM) player.team = d.team;
    if (own) {
        player.start_index = d.start;
        player_MoveToStart(slot, d.start);
    }
    // The server's slot gets the address this client already uses to reach the server, not the one
    // the server holds for itself.
    net.address = slot == SERVER_PLAYER_SLOT ? Netgame->serverAddress : d.address;
    net.packetsPerSecond = d.pps;
    net.pictureId = d.picture;
    player.net_rank = d.rating;
    if (Multi->onlineService)
        StoreText(reinterpret_cast<char *>(player.net_info), sizeof player.net_info, d.onlineId);

    Object *ship = ShipOf(slot);
    ship->id = static_cast<uint16_t>(slot);
    // Comes before the flags are looked at: every described player first gets a live ship, and a
    // dead one is turned back into a ghost below.
    multi_UnghostPlayerObject(slot);
    if (!own) {
        net.joinState = JOIN_STATE_PLAYING;
        net.flags |= NPF_CONNECTED;
        ship->shields = d.shields;
        // Tested before PF_DYING, so a player with both flags is treated as dead and no death is
        // started for it.
        if (d.playerFlags & PF_DEAD) {
            multi_GhostPlayerObject(ship);
        } else if (d.playerFlags & PF_DYING) {
            // The death starts here as it did on the server; the flags say it has begun already.
            player.flags &= ~(PF_DYING | PF_DEAD);
            player_Die(ship, false, -1);
            player.flags |= d.playerFlags & (PF_DYING | PF_DEAD);
        }
    }
    ship->flags |= OF_SERVER_OBJECT;
    // Done last, so that the observer type and the missing rendering outlast the unghosting above.
    if (d.observer) {
        ship->type = OBJ_OBSERVER;
        ship->render_type = RT_NONE;
    }
}

// Closes the list of descriptions with the server's player count, which multi_DoPlayerListEnd
// compares with the client's own.
void multi_SendPlayerListEnd(int slot) {
    if (NetIsClient) return;
    uint8_t described = static_cast<uint8_t>(multi_CountPlayers());
    uint8_t buffer[MULTI_HEADER_SIZE + 1];
    int count = 0;
    int at = multi_StartMessage(MP_PLAYER_LIST_END, buffer, count);
    buffer[count++] = described;
    multi_EndMessage(count, buffer, at);
    multi_SendReliableToPlayer(slot, buffer, count);
}

// Announces a player who has finished joining. The server sends the message and then runs it
// through its own receiver, so both sides bring the player in by the same code. A player whose
// fields don't fit the buffer is neither announced nor brought in.
void multi_SendNewPlayer(int slot) {
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
    const PlayerRecord &player = Players[slot];
    const NetPlayer &net = NetPlayers[slot];
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_NEW_PLAYER, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Byte(static_cast<uint8_t>(slot));
    char callsign[sizeof player.callsign];
    CopyCallsign(callsign, player.callsign);
    w.Text(callsign);
    w.Text(ShipName(player.ship));
    w.Int(player.flags);
    w.Int(net.flags);
    w.Short(static_cast<uint16_t>(player.object_index));
    WriteAddress(w, net.address);
    w.Byte(net.packetsPerSecond);
    w.Short(net.pictureId);
    w.Short(static_cast<uint16_t>(player.start_index));
    w.Float(player.net_rank);
    if (Multi->onlineService) {
        char id[MULTI_ONLINE_ID];
        StoreText(id, sizeof id, reinterpret_cast<const char *>(player.net_info));
        w.Text(id);
    }
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    multi_SendReliableToOthers(slot, buffer, w.count, JOIN_STATE_OBJECTS_REQUESTED, true);
    multi_DoNewPlayer(buffer, w.count, SERVER_PLAYER_SLOT, nullptr);
}

// Runs on clients and, called from multi_SendNewPlayer, on the server too, so it has no test for
// the client role.
void multi_DoNewPlayer(const uint8_t *message, int length, int, const NetworkAddress *) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    Described d{};
    d.slot = r.Byte();
    r.Text(d.callsign, sizeof d.callsign, true);
    r.Text(d.ship, sizeof d.ship);
    d.playerFlags = r.Int();
    d.netFlags = r.Int();
    d.object = static_cast<int16_t>(r.Short());
    d.address = ReadAddress(r);
    d.pps = r.Byte();
    d.picture = r.Short();
    d.start = static_cast<int16_t>(r.Short());
    d.rating = r.Float();
    if (Multi->onlineService) r.Text(d.onlineId, sizeof d.onlineId);
    if (r.failed || d.slot >= MAX_NET_PLAYERS) return;
    int slot = d.slot;
    PlayerRecord &player = Players[slot];
    NetPlayer &net = NetPlayers[slot];
    Object *ship = ShipOf(slot);
    // The ship must be the same object on both ends and already carry the slot as its id.
    // Otherwise the two worlds don't match and this machine leaves the game.
    if (d.object != player.object_index || !ship || ship->id != slot) {
        multi_ErrorAndLeave();
        return;
    }
    std::memcpy(player.callsign, d.callsign, sizeof d.callsign);
    // Called once the callsign is stored, so the new name is in the record by then.
    multidll_ScorePlayerJoined(slot);
    int shipIndex = ShipByName(d.ship);
    player.flags = d.playerFlags;
    net.flags = d.netFlags;
    net.address = d.address;
    net.packetsPerSecond = d.pps;
    net.pictureId = d.picture;
    player.start_index = d.start;
    player.net_rank = d.rating;
    if (Multi->onlineService) {
        StoreText(reinterpret_cast<char *>(player.net_info), sizeof player.net_info, d.onlineId);
        // The slot may have served someone before, so the mark that a rating was sent is cleared
        // for the new player.
        net.flags &= ~NPF_RATING_SENT;
    }
    // The server sends this only to clients past the player list, so another slot is a player from now on
    // whether or not the receiver plays yet.
    if (slot != Local()) net.flags |= NPF_CONNECTED;
    ResetPlayer(slot);
    // A new life clears the player's flags; the player enters with those the server gave.
    player.flags = d.playerFlags;
    // Model and start are set after ResetPlayer, so the reset can't undo them.
    player_SetShipModel(slot, shipIndex);
    player_MoveToStart(slot, d.start);
    multi_UnghostPlayerObject(slot);
    ship->flags |= OF_SERVER_OBJECT;
    multi_SpawnFlash(ship, ship->size * 5.0f, 1.0f);
    net.positionBytesSent = 0;
    net.positionBytesReceived = 0;
    // From here on the slot counts as playing on this machine; on the server this ends the states
    // set by the step requests.
    net.joinState = JOIN_STATE_PLAYING;
}

// The server's last step of a join. The player is announced first, because that also resets its
// state here; the taunt delay, level goals, guide-bot entry and game event come after and build on
// the fresh player.
void multi_DoPlayerEntered(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) return;
    int slot = OwnSlot(message, length, sender);
    if (slot < 0) return;
    multi_SendNewPlayer(slot);
    multi_SendTauntDelay(taunts_MinInterval(), slot);
    LevelGoals.SendAllToPlayer(slot);
    if (Netgame->flags & NF_ALLOW_GUIDEBOT) GiveGuideBotEntry(slot);
    Object *ship = ShipOf(slot);
    // Without a ship object the event carries -1 for both handles.
    int handle = ship ? static_cast<int>(ship->handle) : -1;
    GameModuleEventData.me_handle = handle;
    GameModuleEventData.it_handle = handle;
    gamedll_CallEvent(1284, &GameModuleEventData);
    // All bits set but the slot's own: slot 3 gives 0xFFFFFFF7. The loop clears that bit in both
    // masks of every object up to ObjectHighest, which is itself included, and leaves the bits of
    // the other players alone.
    uint32_t keep = ~(1u << slot);
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Objects[i].net_masks[0] &= keep;
        Objects[i].net_masks[1] &= keep;
    }
}
