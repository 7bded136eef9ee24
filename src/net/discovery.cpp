/*
 * Asks the network for running games, answers such queries on a server, and keeps the answers in
 * GameList. A request function passes its address to Query, which sends it, and ReadAnswers then
 * hands the waiting datagrams to multi_ProcessDatagram; an answer ends in multi_DoGameInfo, which
 * adds or refreshes an entry. On the serving side both query receivers meet in Answer, where
 * Sources limits how often one address is served. An IPv4 request with address 0 only reads, so a
 * caller can collect late answers without asking again.
 */
#include "net/discovery.h"

#include <cstring>

#include "core/ddio/timer.h"
#include "mission/mission.h"
#include "core/gamestate.h"
#include "net/dedicated.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "objects/player.h"

GameListEntry GameList[GAME_LIST_SIZE];
int GameListCount = 0;
int GameListChanged = 0;

namespace {

uint32_t NextSerial = 1;

// The answers each recent source was given in the current second of its own.
struct Source {
    NetworkAddress address;
    // Start of the one-second window that the answers are counted in.
    float since;
    int answers;
    bool used;
};
constexpr int SOURCES = 64;
Source Sources[SOURCES];

// Whether this source may have another answer now; counts it when it may.
bool MayAnswer(const NetworkAddress &from) {
    float now = timer_Seconds();
    Source *slot = nullptr, *oldest = &Sources[0];
    for (Source &s : Sources) {
        if (s.used && nw_SameAddress(s.address, from)) {
            slot = &s;
            break;
        }
        if (!s.used) {
            // The first free place is only remembered while the search goes on, because the source
            // itself may sit in a later one.
            if (!slot) slot = &s;
        } else if (oldest->used && s.since < oldest->since) {
            oldest = &s;
        }
    }
    // A flood of new sources only takes over the places of the ones heard longest ago.
    if (!slot) slot = oldest;
    // A new window starts for a new source, after a full second, or when the timer has gone back,
    // which would otherwise keep the old window open. With five answers given from 10.0 on, a
    // query at 10.9 is refused and one at 11.0 counts from 0 again.
    if (!slot->used || !nw_SameAddress(slot->address, from) || now - slot->since >= 1.0f ||
        now < slot->since) {
        *slot = Source{from, now, 0, true};
    }
    if (slot->answers >= DISCOVERY_ANSWERS_PER_SECOND) return false;
    slot->answers++;
    return true;
}

bool RunningServer() {
    // LocalPlayer may lie outside the table; slot 0 then stands in, so that the index below stays
    // in range.
    int local = LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
    return multi_IsServer() && (NetPlayers[local].flags & NPF_CONNECTED) &&
           LocalJoinState == JOIN_STATE_PLAYING;
}

// multi_DoGameInfo skips this block as 16 bytes, so the fields written here and that number must
// change together.
void WriteAddress(MultiWriter &w, const NetworkAddress &a) {
    w.Bytes(a.address, sizeof a.address);
    w.Short(a.port);
    w.Bytes(a.network, sizeof a.network);
    w.Int(a.kind);
}

void Answer(const uint8_t *message, int length, const NetworkAddress *from, bool findGames) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    // The asker's own clock reading. It goes back unchanged, so the asker gets the round trip
    // without the two clocks agreeing.
    float asked = r.Float();
    uint32_t version = r.Int();
    // MayAnswer stands last because it counts: a malformed query, or one that reaches a machine
    // with no running game, uses up none of the source's answers.
    if (r.failed || version != NET_PROTOCOL_VERSION || !from || !RunningServer() || !MayAnswer(*from)) return;
    int players = 0;
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (!(NetPlayers[i].flags & NPF_CONNECTED)) continue;
        if (DedicatedServer && i == SERVER_PLAYER_SLOT) continue;
        if (findGames && !Players[i].callsign[0]) continue;
        players++;
    }
    // A dedicated server holds a player slot but does not play, so it is left out of both numbers:
    // with maxPlayers 9 and three players connected, the answer says 3 of 8.
    int maxPlayers = Netgame->maxPlayers - (DedicatedServer ? 1 : 0);
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_GAME_INFO, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    NetworkAddress mine{};
    nw_GetMyAddress(&mine);
    WriteAddress(w, mine);
    w.Text(Netgame->gameName);
    w.Text(Netgame->missionFile);
    w.Text(Netgame->missionTitle);
    w.Text(Netgame->moduleName);
    w.Short(static_cast<uint16_t>(Current_mission.cur_level));
    w.Short(static_cast<uint16_t>(players));
    w.Short(static_cast<uint16_t>(maxPlayers));
    w.Float(asked);
    w.Int(Netgame->flags);
    w.Byte(DedicatedServer ? 1 : 0);
    w.Byte(Netgame->difficulty);
    // Texts that do not fit the buffer leave the query without an answer rather than with a cut
    // one.
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    nw_Send(from, buffer, w.count);
}

// A text of the answer, cut to its field; a length of 0 is an empty text.
bool ReadText(MultiReader &r, char *out, int size) {
    if (!r.failed && r.count < r.length && r.buffer[r.count] == 0) {
        r.count++;
        out[0] = 0;
        return true;
    }
    return r.Text(out, size, true);
}

void Query(uint8_t type, const NetworkAddress *to) {
    // The answers are taken only from where the query went, or from anywhere after a broadcast.
    multi_SetAskedAddress(to);
    uint8_t buffer[MULTI_HEADER_SIZE + 8];
    int count = 0;
    int at = multi_StartMessage(type, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Float(timer_Seconds());
    w.Int(NET_PROTOCOL_VERSION);
    multi_EndMessage(w.count, buffer, at);
    nw_Send(to, buffer, w.count);
}

int ReadAnswers() {
    static uint8_t buffer[MULTI_RECEIVE_BUFFER];
    NetworkAddress from{};
    // The buffer is shared by all calls, so each datagram must be dealt with before the next is
    // received.
    for (int n; (n = nw_Receive(buffer, &from)) > 0;)
        multi_ProcessDatagram(buffer, n, &from);
    return GameListCount;
}

int RequestIp(uint8_t type, uint32_t address, uint16_t port) {
    if (address != 0) {
        NetworkAddress to{};
        // The address is already in network byte order and is copied byte for byte; the port is
        // passed on as given.
        std::memcpy(to.address, &address, 4);
        to.port = port;
        to.kind = H3_NET_KIND_IP;
        Query(type, &to);
    }
    return ReadAnswers();
}

} // namespace

int multi_RequestGameList(uint32_t address, uint16_t port) {
    return RequestIp(MP_FIND_GAMES, address, port);
}

int multi_RequestGameInfo(uint32_t address, uint16_t port) {
    return RequestIp(MP_GAME_INFO_REQUEST, address, port);
}

int multi_RequestGameListIpx(const NetworkAddress *address) {
    if (address && address->kind != H3_NET_KIND_IPX) return 0;
    if (address) Query(MP_FIND_GAMES, address);
    return ReadAnswers();
}

void multi_PruneGameList() {
    float now = timer_Seconds();
    bool removed = false;
    for (int i = 0; i < GameListCount;) {
        if (now - GameList[i].lastHeard > GAME_LIST_STALE) {
            // The index stays put after a removal, since the entry moved in from the end has not
            // been checked. With three entries and the first one stale, the third moves to index 0
            // and is looked at next.
            GameList[i] = GameList[--GameListCount];
            removed = true;
        } else {
            i++;
        }
    }
    if (removed) GameListChanged = 1;
}

void multi_ResetGameList() {
    std::memset(GameList, 0, sizeof GameList);
    GameListCount = 0;
    GameListChanged = 0;
    NextSerial = 1;
    std::memset(Sources, 0, sizeof Sources);
}

void multi_DoFindGames(const uint8_t *message, int length, int, const NetworkAddress *from) {
    // The two query receivers test the same flag in opposite ways, so a server answers one kind of
    // query and stays silent to the other.
    if (!Multi->onlineService) Answer(message, length, from, true);
}

void multi_DoGameInfoRequest(const uint8_t *message, int length, int, const NetworkAddress *from) {
    if (Multi->onlineService) Answer(message, length, from, false);
}

void multi_DoGameInfo(const uint8_t *message, int length, int, const NetworkAddress *from) {
    if (!from || GameListCount >= GAME_LIST_SIZE) return;
    GameListEntry e{};
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    // The server's own idea of its address is not used: the entry is keyed by where the answer came from.
    r.Skip(16);
    ReadText(r, e.gameName, sizeof e.gameName);
    ReadText(r, e.missionFile, sizeof e.missionFile);
    ReadText(r, e.missionTitle, sizeof e.missionTitle);
    ReadText(r, e.scriptName, sizeof e.scriptName);
    e.level = r.Short();
    e.players = r.Short();
    e.maxPlayers = r.Short();
    float asked = r.Float();
    e.flags = r.Int();
    e.dedicated = r.Byte() ? 1 : 0;
    e.difficulty = r.Byte();
    // Everything was read into a local entry, so a message that fails leaves the list untouched.
    if (r.failed) return;
    float now = timer_Seconds();
    for (int i = 0; i < GameListCount; i++) {
        GameListEntry &known = GameList[i];
        if (!nw_SameAddress(known.address, *from)) continue;
        // Only the values that change during a game are refreshed; names, flags and serial stay as
        // first heard.
        known.ping = now - asked;
        known.lastHeard = now;
        known.level = e.level;
        known.players = e.players;
        GameListChanged = 1;
        return;
    }
    e.address = *from;
    e.ping = now - asked;
    e.lastHeard = now;
    // The serial goes with the entry when pruning moves it to another index.
    e.serial = NextSerial++;
    GameList[GameListCount++] = e;
    GameListChanged = 1;
}
