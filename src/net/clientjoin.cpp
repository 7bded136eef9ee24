// A client's join: the request for a place, the reliable connection and the server's acceptance, then
// the ship request while the level is prepared. The waits run on the timer's clock and pump the network.
#include "net/clientjoin.h"

#include <cstring>

#include "core/args.h"
#include "core/trace.h"
#include "core/ddio/timer.h"
#include "core/localization.h"
#include "frontend/config.h"
#include "frontend/pilot.h"
#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "net/directplay/directplay.h"
#include "mission/mission.h"
#include "net/joinmsgs.h"
#include "net/multi.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "platform/random.h"

namespace {

constexpr uint32_t POLL_MS = 10;
constexpr float JOIN_WAIT_SECONDS = 2.0f;
// Five requests with two seconds of waiting after each: a silent server costs about ten seconds.
constexpr int JOIN_REQUESTS = 5;
constexpr float ACCEPT_WAIT_SECONDS = 10.0f;
constexpr float SHIP_WINDOW_SECONDS = 60.0f;
// Loading notices from the server restart the 60 second window, and this limit ends the wait
// however many arrive.
constexpr float SHIP_OVERALL_SECONDS = 300.0f;
constexpr float SHIP_RESEND_SECONDS = 5.0f;

// Shared by the waits in this namespace and below. A datagram must be handled before the next
// receive overwrites it.
uint8_t Buffer[MULTI_RECEIVE_BUFFER];

int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

void Show(int text) {
    mission_InfoScreen(nullptr, loc_StringById(text), 1);
}

// Turns an answer code into the id of the text to show. The default also covers -1, the value left
// when no answer came.
int AnswerText(int code) {
    switch (code) {
    case JOIN_ACCEPTED:
        return 156;
    case JOIN_NOT_SERVER:
        return 157;
    case JOIN_REFUSED:
        return 158;
    case JOIN_NO_START:
        return 159;
    case JOIN_FULL:
        return 160;
    default:
        return 153;
    }
}

// The pilot's ship, or ship 0 when the table does not know it.
int PilotShip() {
    char name[64];
    CurrentPilot.ShipName(name, sizeof name);
    int ship = ship_IndexByName(name);
    return ship < 0 ? 0 : ship;
}

// The local state is kept twice, in LocalJoinState and in the local player's record, and both are
// set here together.
void SetLocalState(int state) {
    LocalJoinState = state;
    NetPlayers[Local()].joinState = static_cast<uint8_t>(state);
}

// Every unreliable datagram to the dispatcher, for the seconds given, while keep() holds.
template <typename Keep> void ReadDatagrams(float seconds, Keep keep) {
    float start = timer_Seconds();
    while (keep() && timer_Seconds() - start < seconds) {
        NetworkAddress from{};
        // Empties the queue before sleeping. keep() is not asked in between, so datagrams queued
        // behind the awaited answer are dispatched too.
        for (int n; (n = nw_Receive(Buffer, &from)) > 0;)
            multi_ProcessDatagram(Buffer, n, &from);
        // Asked again so that an answer just handled ends the wait without one more sleep.
        if (!keep()) break;
        timer_SleepMs(POLL_MS);
    }
}

} // namespace

int32_t multi_ShipChecksum(int ship) {
    if (ship < 0 || ship >= MAX_SHIPS) return 0;
    const ShipInfo &s = Ships[ship];
    const PhysicsInfo &p = s.phys_info;
    // Only values as the ship table gave them: the size is left out, since it becomes the model's radius
    // once the ship is paged in, which the server has done when it answers and the client only later.
    const float values[13] = {p.wall_death_cosine,  s.armor_scalar,  p.mass,       p.drag,
                              p.angular_drag,       p.max_thrust,    p.max_torque, p.max_bank_rate,
                              p.bank_per_turn_rate, p.bob_amplitude, p.bob_rate,   p.restitution,
                              s.next_value};
    const float scale[13] = {10, 10, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
    // Both ends truncate after every step, so the same data gives the same sum everywhere.
    double total = static_cast<int32_t>(values[0] * scale[0]);
    for (int i = 1; i < 13; i++) {
        double next = total + static_cast<double>(values[i]) * scale[i];
        // Written as a negation so that NaN is caught as well as a sum out of range. Either
        // restarts the sum at 0, since converting such a value to int32_t is undefined.
        if (!(next > -2147483648.0 && next < 2147483647.0)) next = 0;
        total = static_cast<int32_t>(next);
    }
    return static_cast<int32_t>(total);
}

bool multi_SendJoinRequest(const NetworkAddress *server) {
    if (!server) return false;
    // -1 stands for no answer yet and is what the wait below watches. It must be set before the
    // first request goes out, or an answer from an earlier try would count.
    Multi->joinResponse = -1;
    multi_SetAskedAddress(server);
    for (int attempt = 0; attempt < JOIN_REQUESTS; attempt++) {
        // The request has no body, so the buffer is exactly one header long.
        uint8_t message[MULTI_HEADER_SIZE];
        int count = 0;
        int at = multi_StartMessage(MP_JOIN_REQUEST, message, count);
        multi_EndMessage(count, message, at);
        nw_Send(server, message, count);
        // Returns early once the response changes; otherwise the next attempt sends the request
        // again.
        ReadDatagrams(JOIN_WAIT_SECONDS, [] { return Multi->joinResponse == -1; });
        // An acceptance that comes only after the last request is taken as silence.
        if (Multi->joinResponse != -1)
            return attempt < JOIN_REQUESTS - 1 && Multi->joinResponse == JOIN_ACCEPTED;
    }
    // The response is still -1 here, and multi_TryToJoin picks its text from that.
    return false;
}

// Reads the reliable connection until multi_DoJoinAccepted has set NPF_CONNECTED on the local
// record or ten seconds have passed. It returns nothing, so the caller must look at that flag.
void multi_WaitForJoinAccepted() {
    float start = timer_Seconds();
    int connection = NetPlayers[Local()].connection;
    NetworkAddress server = Multi->joinServer;
    while (timer_Seconds() - start < ACCEPT_WAIT_SECONDS && !(NetPlayers[Local()].flags & NPF_CONNECTED)) {
        for (int n; (n = nw_ReceiveReliable(connection, Buffer)) > 0;) {
            multi_ProcessDatagram(Buffer, n, &server);
            // Leaves at once, so reliable messages behind the acceptance stay queued for the next
            // reader.
            if (NetPlayers[Local()].flags & NPF_CONNECTED) return;
            // Taken again after each message, so the next read uses the record as the handler left
            // it.
            connection = NetPlayers[Local()].connection;
        }
        timer_SleepMs(POLL_MS);
    }
}

// Takes the client from the address of a server to a slot in its game, through DirectPlay or
// through a request and a reliable connection. Returns true only when the acceptance has marked
// the local record as connected.
bool multi_TryToJoin(const NetworkAddress *server) {
    if (!server) return false;
    Show(582);
    NetPlayers[0].address = *server;
    // Custom files and transfer progress of an earlier game are cleared in all slots before the
    // pilot's own are filled in.
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        NetPlayer &p = NetPlayers[slot];
        p.transferKind = 0;
        std::memset(p.customFiles, 0, sizeof p.customFiles);
        p.customFileProgress = 0;
        player_SetCustomTexture(slot, nullptr);
    }
    // The pilot's logo and taunts go with the local slot; the logo is the local ship's texture.
    NetPlayer &local = NetPlayers[Local()];
    int16_t picture = 0;
    // These names sit in the local record, which multi_DoJoinAccepted later copies to the slot the
    // server assigns.
    CurrentPilot.MediaFiles(local.customFiles[0], local.customFiles[1], local.customFiles[2], &picture,
                            local.customFiles[3], local.customFiles[4]);
    if (local.customFiles[0][0]) player_SetCustomTexture(Local(), local.customFiles[0]);
    Multi->joinServer = *server;
    bool directPlay = nw_DirectPlayMode();
    if (directPlay) {
        // DirectPlay names the server by its player id 1 and carries the reliable messages itself.
        NetworkAddress host{};
        host.kind = H3_NET_KIND_DIRECTPLAY;
        host.address[0] = 1;
        multi_SetServerAddress(&host);
        // multi_WaitForJoinAccepted passes joinServer on as the source of what it reads, so it has
        // to hold the DirectPlay address from here on.
        Multi->joinServer = host;
        multi_SetAskedAddress(&host);
        if (!dp_JoinSession(MultiDirectPlaySession)) return false;
        NetPlayers[Local()].connection = 1;
    } else {
        if (!multi_SendJoinRequest(server)) {
            Show(AnswerText(Multi->joinResponse));
            timer_SleepMs(2000);
            return false;
        }
        // Starts at -1, so a connect call that leaves it untouched counts as a failure below.
        int connection = -1;
        nw_ConnectReliable(&connection, server);
        if (connection <= 0) return false;
        // Must be stored before the wait, which takes the connection to read from out of this
        // record.
        NetPlayers[Local()].connection = connection;
        multi_SetServerAddress(server);
    }
    multi_WaitForJoinAccepted();
    if (NetPlayers[Local()].flags & NPF_CONNECTED) return true;
    // The acceptance did not come in time. The connection opened above is closed, and -1 keeps
    // multi_ConnectToServer from waiting on it.
    if (!directPlay) {
        nw_CloseReliable(NetPlayers[Local()].connection);
        NetPlayers[Local()].connection = -1;
    }
    return false;
}

void multi_DoJoinAccepted(const uint8_t *message, int length, int, const NetworkAddress *) {
    // An acceptance that arrives once the client is connected is ignored, so the player is not
    // moved to a slot twice.
    if (!NetIsClient || (NetPlayers[Local()].flags & NPF_CONNECTED)) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    uint16_t version = r.Short();
    // The version comes first in the message; when it differs, nothing else is read and the wait
    // runs out.
    if (r.failed || version != NET_PROTOCOL_VERSION) return;
    char mission[sizeof Netgame->missionFile], game[sizeof Netgame->gameName],
        module[sizeof Netgame->moduleName];
    r.Text(mission, sizeof mission);
    r.Text(game, sizeof game);
    r.Text(module, sizeof module);
    int slot = r.Byte();
    int pps = r.Byte();
    uint32_t serial = r.Int();
    uint32_t flags = r.Int();
    // Everything has been read into locals up to here, so a short message leaves the game's
    // settings unchanged. Slot 0 is refused because a client's slot starts at 1.
    if (r.failed || slot < 1 || slot >= MAX_NET_PLAYERS) return;

    std::memcpy(Netgame->missionFile, mission, sizeof mission);
    mission_ParseMsn(Netgame->missionFile);
    std::memcpy(Netgame->gameName, game, sizeof game);
    std::memcpy(Netgame->moduleName, module, sizeof module);
    Game.selectGameModule(Netgame->moduleName, -1);
    int old = Local();
    char callsign[sizeof Players[0].callsign];
    std::memcpy(callsign, Players[old].callsign, sizeof callsign);
    // Copied before the old slot is blanked. Moving from slot 0 to 3, the record with its
    // connection and custom files lands in 3 and slot 0 becomes an empty record.
    NetPlayer record = NetPlayers[old];
    if (slot != old) NetPlayers[old] = multi_PlayerRecord(0, JOIN_STATE_NONE);
    NetPlayers[slot] = record;
    std::memcpy(Players[slot].callsign, callsign, sizeof callsign);
    // From here on Local() answers with the new slot, which is why the old one was kept in a
    // variable.
    LocalPlayer = slot;
    NetPlayers[slot].flags = NPF_CONNECTED;
    Netgame->pps = static_cast<uint8_t>(pps);
    Netgame->flags = flags;
    // Added after the server's flags have been copied, as that assignment would wipe it out.
    if (args_Find("-usesmoothing")) Netgame->flags |= NF_USE_SMOOTHING;
    multi_SendClientAddress(serial);
}

void multi_SendJoinAccepted(int slot, int connection, const NetworkAddress *peer) {
    if (NetIsClient || slot < 1 || slot >= MAX_NET_PLAYERS || !peer) return;
    NetPlayer &p = NetPlayers[slot];
    // Replaces the whole record, so nothing of the slot's previous player remains. This has to
    // come before the message, which is addressed by slot.
    p = multi_PlayerRecord(NPF_CONNECTED, JOIN_STATE_CONNECTING);
    p.connection = connection;
    // The reliable layer shares the game's socket, so the peer's address is already the one its
    // datagrams come from.
    p.address = *peer;
    p.lastHeard = timer_Seconds();
    Players[slot].flags = 0;
    // No rating until the online service gives one: none goes out for the newcomer before that.
    Players[slot].net_rank = -1.0f;
    Multi->addressTaken[slot] = false;
    // A serial nobody can guess: it is what proves the client's address to the server.
    uint32_t serial = 0;
    // Without random bytes, a counter is multiplied modulo 2^32. The factor is odd, so different
    // counts give different serials: 1 gives 2654435761 and 2 gives 1013904226.
    if (!plat_RandomBytes(&serial, sizeof serial)) serial = Multi->nextJoinSerial++ * 2654435761u;
    p.joinSerial = serial;

    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_JOIN_ACCEPTED, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    // The order of the fields from here on must match the reads in multi_DoJoinAccepted.
    w.Short(Netgame->protocolVersion);
    w.Text(Netgame->missionFile);
    w.Text(Netgame->gameName);
    w.Text(Netgame->moduleName);
    w.Byte(static_cast<uint8_t>(slot));
    w.Byte(Netgame->pps);
    w.Int(serial);
    w.Int(Netgame->flags);
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    multi_SendReliableToPlayer(slot, buffer, w.count);
}

void multi_SendShipRequest() {
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_SHIP_REQUEST, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Byte(static_cast<uint8_t>(Local()));
    // The ship travels by name, so the server finds it by its own table whatever index it has
    // there.
    w.Text(Ships[PilotShip()].name);
    if (w.failed) return;
    multi_EndMessage(w.count, buffer, at);
    multi_SendReliableToServer(buffer, w.count);
}

void multi_DoShipRequest(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient || sender < 1 || sender >= MAX_NET_PLAYERS) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    char name[36];
    r.Text(name, sizeof name);
    if (r.failed || slot != sender) return;
    int ship = ship_IndexByName(name);
    if (ship < 0) ship = 0;
    // Must come before the reply, whose checksum is computed from the slot's ship.
    player_SetShipModel(slot, ship);
    multi_SendShipReply(slot);
    NetPlayers[slot].joinState = JOIN_STATE_SHIP_ACCEPTED;
}

void multi_SendShipReply(int slot) {
    if (NetIsClient || slot < 0 || slot >= MAX_NET_PLAYERS) return;
    uint8_t buffer[MULTI_SEND_BUFFER];
    int count = 0;
    int at = multi_StartMessage(MP_SHIP_REPLY, buffer, count);
    MultiWriter w = multi_Writer(buffer, sizeof buffer, count);
    w.Byte(Players[slot].start_index == -1 ? JOIN_NO_START : JOIN_ACCEPTED);
    // Level and ship checksum travel as one sum in unsigned arithmetic, where overflow simply
    // wraps. With a level sum of 1000 and a ship sum of 250 the message carries 1250.
    uint32_t sum = static_cast<uint32_t>(Netgame->levelChecksum) +
                   static_cast<uint32_t>(multi_ShipChecksum(Players[slot].ship));
    w.Int(sum);
    w.Byte(static_cast<uint8_t>(Current_mission.cur_level));
    w.Byte(Netgame->difficulty);
    multi_EndMessage(w.count, buffer, at);
    multi_SendReliableToPlayer(slot, buffer, w.count);
}

void multi_DoShipReply(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int answer = r.Byte();
    uint32_t sum = r.Int();
    int level = r.Byte();
    int difficulty = r.Byte();
    if (r.failed) return;
    // Stored as 1 for an acceptance and as the negated code for a refusal, which leaves 0 free to
    // mean that no reply has come.
    Multi->shipResult = answer == 0 ? 1 : -answer;
    // Taking away the client's own ship checksum leaves the level's: 1250 - 250 = 1000. If the two
    // ends hold different ship values, the level checksum comes out different as well.
    Netgame->levelChecksum =
        static_cast<int32_t>(sum - static_cast<uint32_t>(multi_ShipChecksum(PilotShip())));
    Current_mission.cur_level = level;
    // A difficulty above 4 is replaced by 2.
    Netgame->difficulty = static_cast<uint8_t>(difficulty > 4 ? 2 : difficulty);
}

// Asks for the pilot's ship and waits for multi_DoShipReply to set shipResult. On failure it
// leaves the game itself before returning false.
bool multi_ConnectToServer() {
    trace_Record("multi_ConnectToServer");
    Show(154);
    // Cleared before the request goes out, since a result left from an earlier join would end the
    // wait at once.
    Multi->shipResult = 0;
    Multi->serverLoading = false;
    SetLocalState(JOIN_STATE_CONNECTING);
    int connection = NetPlayers[Local()].connection;
    // Nothing can answer without a connection: no point waiting for it.
    if (connection > 0 || nw_DirectPlayMode()) {
        multi_SendShipRequest();
        // Three clocks with one start: window is restarted by loading notices, resend by each
        // repeated request, and overall is left alone.
        float window = timer_Seconds(), resend = window, overall = window;
        while (timer_Seconds() - window < SHIP_WINDOW_SECONDS && Multi->shipResult == 0 &&
               timer_Seconds() - overall < SHIP_OVERALL_SECONDS) {
            if (timer_Seconds() - resend > SHIP_RESEND_SECONDS) {
                resend = timer_Seconds();
                multi_SendShipRequest();
            }
            NetworkAddress server = Netgame->serverAddress;
            for (int n; (n = nw_ReceiveReliable(connection, Buffer)) > 0;)
                multi_ProcessDatagram(Buffer, n, &server);
            NetworkAddress from{};
            // At this stage unreliable datagrams are not dispatched: those other than a loading
            // notice from the server are read and dropped.
            for (int n; (n = nw_Receive(Buffer, &from)) > 0;)
                if (Buffer[0] == MP_SERVER_LOADING && nw_SameAddress(from, server))
                    Multi->serverLoading = true;
            if (Multi->serverLoading) {
                // A notice 50 seconds in moves the end of the window from 60 to 110 seconds.
                window = timer_Seconds();
                Multi->serverLoading = false;
            }
            if (Multi->shipResult != 0) break;
            timer_SleepMs(POLL_MS);
        }
    }
    int result = Multi->shipResult;
    if (result > 0) {
        Multi->shipResult = 0;
        return true;
    }
    // 0 means the wait ran out or there was no connection. Otherwise the sign is turned back, so
    // -JOIN_FULL shows the text for a full game.
    Show(result == 0 ? 155 : AnswerText(-result));
    multi_LeaveGame();
    timer_SleepMs(2000);
    return false;
}
