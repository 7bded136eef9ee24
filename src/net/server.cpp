/*
 * Runs the server's side of a client's stay in the game, from the empty player table to the
 * cleared slot. multi_StartServer must come first: it resets the NetPlayers and Multi entries,
 * kept by slot number, that the other functions read and change. multi_AcceptNewConnections then
 * gives a waiting connection a slot or closes it, and the multi_Send functions answer that slot's
 * requests with reliable messages. multi_CheckPlayerTimeouts watches connected slots and hands a
 * lost or silent one to multi_DropPlayer, which tells the game type, cleans up the ship and
 * informs the other clients.
 */
#include "net/server.h"

#include "net/clientupdates.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "audio/audiotaunts.h"
#include "core/args.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "core/localization.h"
#include "frontend/newui/newuiwindow.h"
#include "frontend/pilot.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "net/clientjoin.h"
#include "net/customfiles.h"
#include "net/multiframe.h"
#include "mission/mission.h"
#include "net/customfiles.h"
#include "net/dedicated.h"
#include "net/directplay/directplay.h"
#include "net/gamedll.h"
#include "net/multidll.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "view/hudmessage.h"
#include "net/gamespy.h"
#include "net/joinobjects.h"
#include "net/multi.h"
#include "net/worldstate.h"
#include "objects/object.h"

namespace {

// Sends a message that is nothing but its header. The buffer has no byte beyond MULTI_HEADER_SIZE,
// so a type with fields of its own cannot go this way.
void SendSmall(int slot, uint8_t type) {
    uint8_t message[MULTI_HEADER_SIZE];
    int count = 0;
    int lengthAt = multi_StartMessage(type, message, count);
    multi_EndMessage(count, message, lengthAt);
    multi_SendReliableToPlayer(slot, message, count);
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}

} // namespace

// The type must be the object's present one: a dormant robot has the type OBJ_DORMANT and so fails
// here, although multi_SendJoinObjects still describes it by its saved type.
bool multi_IsNetworkObject(const Object *obj) {
    if (!obj) return false;
    if (obj->type != OBJ_ROBOT && obj->type != OBJ_CLUTTER && obj->type != OBJ_BUILDING) return false;
    if (!(obj->flags & OF_DIE_WITH_NOTICE) || (obj->flags & OF_DEAD)) return false;
    return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
}

void multi_SendObjectList(int slot) {
    if (!ValidSlot(slot)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    // The destroyed buildings in as many messages as they need; an empty list still goes once.
    int from = 0;
    // multi_BuildObjectList moves from on to where the next message has to begin. The loop ends
    // only when from reaches MAX_OBJECTS, so the builder must advance it on each call.
    do {
        int length = multi_BuildObjectList(message, &from);
        multi_SendReliableToPlayer(slot, message, length);
    } while (from < MAX_OBJECTS);
}

void multi_SendObjectListEnd(int slot) {
    if (ValidSlot(slot)) SendSmall(slot, MP_OBJECT_LIST_END);
}

void multi_SendJoinObjects(int slot) {
    if (!ValidSlot(slot)) return;
    Multi->lastSpeedRequest[slot] = timer_Seconds();
    // Has to come before the loop below, which fills these same lists again; what an earlier
    // request queued for the slot is dropped.
    multi_ClearUpdateLists(slot);

    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0, lengthAt = 0, entries = 0, countAt = 0;
    // Starts an empty message and reserves one byte for the number of entries, which is not known
    // until the message is full.
    auto begin = [&] {
        count = 0;
        entries = 0;
        lengthAt = multi_StartMessage(MP_JOIN_OBJECTS, message, count);
        countAt = count++;
    };
    // Fills in the reserved byte, sends, and at once begins the next message, so the loop can go
    // on adding entries without caring where one message ends.
    auto send = [&] {
        message[countAt] = static_cast<uint8_t>(entries);
        multi_EndMessage(count, message, lengthAt);
        multi_SendReliableToPlayer(slot, message, count);
        begin();
    };
    begin();
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        // A dormant object is judged by the type it had before it went dormant; otherwise the
        // client would never hear of it.
        int type = obj.type == OBJ_DORMANT ? obj.saved_type : obj.type;
        if (obj.type == OBJ_NONE || !multi_IsJoinableType(type)) continue;
        if (multi_IsNetworkObject(&obj)) {
            // Queued before the entry is built, so an object whose entry comes out empty still
            // gets its animation update.
            multi_QueueUpdate(slot, NET_LIST_ANIM, &obj);
            if (obj.rend.pm.turret_count > 0) multi_QueueUpdate(slot, NET_LIST_MODEL, &obj);
        }
        uint8_t entry[MULTI_JOIN_ENTRY_MAX];
        int length = multi_BuildJoinObject(&obj, entry, sizeof entry);
        if (length <= 0) continue;
        // An entry that would pass the limit starts the next message.
        if (entries == MULTI_JOIN_ENTRIES || count + length >= MULTI_JOIN_MESSAGE_LIMIT) send();
        std::memcpy(message + count, entry, static_cast<size_t>(length));
        count += length;
        entries++;
    }
    // Sends the last, partly filled message. With no joinable object at all no such message goes
    // out, but the flags still follow.
    if (entries > 0) send();
    multi_SendJoinObjectFlags(slot);
}

void multi_SendJoinObjectFlags(int slot) {
    if (!ValidSlot(slot)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int from = 0;
    do {
        int length = multi_BuildJoinObjectFlags(message, &from);
        multi_SendReliableToPlayer(slot, message, length);
    } while (from < MAX_OBJECTS);
}

void multi_SendJoinObjectsEnd(int slot) {
    if (ValidSlot(slot)) SendSmall(slot, MP_JOIN_OBJECTS_END);
}

void multi_SendWorldStatesEnd(int slot) {
    if (ValidSlot(slot)) SendSmall(slot, MP_WORLD_STATES_END);
}

// Starting, accepting, timing out and dropping ---------------------------------------------------------

namespace {
constexpr int STRING_CONNECTION_LOST = 890;
constexpr int STRING_PLAYER_LEFT = 247;
constexpr float DEFAULT_TAUNT_DELAY = 5.0f;
constexpr int EVENT_PLAYER_DROPPED = 1285;
constexpr int STRING_MISSION_UNSUITED = 807;
constexpr int STRING_TEAMS_PROMPT = 751;
constexpr int STRING_TEAMS_DEFAULTED = 754;
constexpr int STRING_TEAMS_INVALID = 559;
constexpr int REQUIREMENTS_LENGTH = 300;
} // namespace

// Copies first and cuts the extension afterwards, in any letter case: "ctf.H3M" gives "ctf". A
// name cut short by size keeps what is left of its extension: with size 6 the copy is "ctf.h" and
// stays so. A null name gives an empty string.
void multi_ModuleBaseName(const char *moduleName, char *out, int size) {
    if (!out || size <= 0) return;
    std::snprintf(out, static_cast<size_t>(size), "%s", moduleName ? moduleName : "");
    size_t n = std::strlen(out);
    if (n >= 4 && strcasecmp(out + n - 4, ".h3m") == 0) out[n - 4] = 0;
}

// Resets all slots, sets up the server's own player in slot 0, selects the game module and only
// then creates the session. The first parameter has no effect.
void multi_StartServer(bool, const char *moduleName, int teams) {
    float now = timer_Seconds();
    multi_ResetFrame();
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        Multi->sendCounts[i] = 0;
        Multi->fire[i] = NetFireRecord{};
        Multi->lastSpeedRequest[i] = now;
        Multi->lastVisiblePlayers[i] = 0;
        Multi->visibleMask[i] = 0xFFFFFFFFu;
        Multi->shieldChangeAmount[i] = 0;
        Multi->shieldChangeKind[i] = 0;
        multi_ClearUpdateLists(i);
        for (float &t : Multi->positionTimers[i])
            t = 0;
        // Replaces the whole record, so no flag, connection or file name of an earlier game
        // survives. What is set for the server's own slot must therefore come after this loop.
        NetPlayers[i] = multi_PlayerRecord(0, JOIN_STATE_NONE);
        player_SetCustomTexture(i, nullptr);
    }
    // The server's own player has slot 0, which is why multi_AcceptNewConnections takes no slot
    // below 1 for a client.
    LocalPlayer = 0;
    NetPlayer &local = NetPlayers[0];
    local.flags = NPF_CONNECTED | NPF_SERVER;
    // The server's own logo and taunts: its files are already here, so nothing is fetched for its slot.
    local.customFileProgress = CUSTOM_FILES_LOCAL;
    // Stays -1 unless the pilot has a picture to report; the cast below then turns it into 65535.
    int16_t picture = -1;
    CurrentPilot.MediaFiles(local.customFiles[0], local.customFiles[1], local.customFiles[2], &picture,
                            local.customFiles[3], local.customFiles[4]);
    local.pictureId = static_cast<uint16_t>(picture);
    if (local.customFiles[0][0]) player_SetCustomTexture(0, local.customFiles[0]);
    CurrentPilot.PilotName(Players[0].callsign, sizeof Players[0].callsign);
    char module[sizeof Netgame->moduleName];
    multi_ModuleBaseName(moduleName, module, sizeof module);
    NetIsClient = false;
    Netgame->role = 1;
    Netgame->protocolVersion = NET_PROTOCOL_VERSION;
    GameModeFlags = GM_NETWORK;
    LocalJoinState = JOIN_STATE_NONE;
    NetPlayers[0].joinState = JOIN_STATE_NONE;
    // Zero stands for "not given". A missing value, a text atof cannot read and a plain 0 all lead
    // to DEFAULT_TAUNT_DELAY, 5 seconds.
    float delay = 0;
    if (int at = args_Find("-audiotauntdelay"); at > 0) {
        const char *value = args_Value(at + 1);
        while (value && (*value == ' ' || *value == '\t'))
            value++;
        delay = value ? static_cast<float>(std::atof(value)) : 0.0f;
    }
    taunts_SetMinInterval(delay != 0 ? delay : DEFAULT_TAUNT_DELAY);
    char ship[64] = {};
    CurrentPilot.ShipName(ship, sizeof ship);
    int index = ship_IndexByName(ship);
    Players[0].ship = index < 0 ? 0 : index;
    Game.selectGameModule(module, teams);
    std::snprintf(Netgame->moduleName, sizeof Netgame->moduleName, "%s", module);
    multi_DrainPackets();
    dp_CreateSession(Netgame->gameName);
    gspy_ForceHeartbeat();
    // Only a peer whose join request was accepted may open a connection, so that strangers' handshakes
    // take none of the connections the players need.
    nw_RequireExpectedConnects(true);
    rnd_Seed(static_cast<int>(now));
    Multi->nextJoinSerial = static_cast<uint32_t>(rnd_Next()) * static_cast<uint32_t>(rnd_Next());
}

namespace {

// The operator hears of connections refused or dropped, at most a line a second however many there are.
float LastNotice = -1;
// Notices kept back since the last printed line. They are reported along with the next line that
// is printed, not by a timer.
int HeldNotices = 0;
// Declared apart from its body because GCC does not take the attribute on a definition; with it
// the compiler checks the arguments against the format.
void Notice(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Notice(const char *format, ...) {
    float now = timer_Seconds();
    // A negative LastNotice means nothing was printed yet, and a clock that has gone back lets the
    // notice through. Notices at 10.0, 10.2, 10.5 and 11.1 seconds print the first, hold two, and
    // print the last with "and 2 more".
    if (LastNotice >= 0 && now >= LastNotice && now - LastNotice < 1.0f) {
        HeldNotices++;
        return;
    }
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (HeldNotices > 0)
        dedicated_PrintF("%s (and %d more refused or dropped)\n", line, HeldNotices);
    else
        dedicated_PrintF("%s\n", line);
    LastNotice = now;
    HeldNotices = 0;
}

// The same machine, whatever its port.
bool SameHost(const NetworkAddress &a, const NetworkAddress &b) {
    // Both byte arrays are compared at their full size, so bytes that a kind of address leaves
    // unused must be equal too.
    return a.kind == b.kind && std::memcmp(a.address, b.address, sizeof a.address) == 0 &&
           std::memcmp(a.network, b.network, sizeof a.network) == 0;
}

// Counts every connected slot from this host that is not in JOIN_STATE_PLAYING, so a player on the
// way out counts as well as one coming in.
int JoiningFrom(const NetworkAddress &who) {
    int n = 0;
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        const NetPlayer &p = NetPlayers[i];
        if (i != LocalPlayer && (p.flags & NPF_CONNECTED) && p.joinState != JOIN_STATE_PLAYING &&
            SameHost(p.address, who))
            n++;
    }
    return n;
}

} // namespace

void multi_AcceptNewConnections() {
    // Asked before nw_Accept, since the return below would otherwise keep refusals from the
    // operator whenever nobody is waiting.
    if (int refused = nw_TakeRefusedConnects(); refused > 0)
        Notice("Refused %d connection%s from addresses with no accepted join request", refused,
               refused == 1 ? "" : "s");
    NetworkAddress who{};
    int connection = nw_Accept(&who);
    if (connection <= 0) return;
    char text[NW_ADDRESS_TEXT_SIZE];
    nw_AddressToText(&who, text);
    // Connections count against the game's maximum from the moment they hold a slot; a full game takes
    // one only to close it, and the client's join then times out.
    const char *refusal = nullptr;
    int slot = multi_FindFreeSlot();
    // The first reason that holds decides, so the game type is asked only about a usable slot.
    // With SERVER_JOINING_PER_ADDRESS at 4, a host with four slots still joining is refused a
    // fifth; DirectPlay peers are not held to this.
    if (multi_CountPlayers() >= Netgame->maxPlayers || slot < 1)
        refusal = "the game is full";
    else if (who.kind != H3_NET_KIND_DIRECTPLAY && JoiningFrom(who) >= SERVER_JOINING_PER_ADDRESS)
        refusal = "its address has too many players joining";
    // The game type is asked here too, about the slot the player gets.
    else if (gamedll_AskJoin(&who, slot))
        refusal = "the game type refuses it";
    if (refusal) {
        Notice("Refused the connection from %s: %s", text, refusal);
        nw_CloseReliable(connection);
        return;
    }
    multi_SendJoinAccepted(slot, connection, &who);
    // Starts the deadline that multi_CheckPlayerTimeouts enforces, which also clears the mark once
    // the client's join state is past JOIN_STATE_CONNECTING.
    Multi->newcomer[slot] = true;
    Multi->acceptedAt[slot] = timer_Seconds();
}

void multi_CheckPlayerTimeouts() {
    float now = timer_Seconds();
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        NetPlayer &p = NetPlayers[i];
        // The server's own slot is connected but has no network connection, so the test below
        // would drop it.
        if (i == LocalPlayer || !(p.flags & NPF_CONNECTED)) continue;
        if (p.connection <= 0 || !nw_ConnectionAlive(p.connection)) {
            hud_AddMessage("%s (%s)", loc_StringById(STRING_CONNECTION_LOST), Players[i].callsign);
            multi_DropPlayer(i);
            continue;
        }
        // A new connection that does not go on to ask for its ship holds its slot only so long.
        if (p.joinState > JOIN_STATE_CONNECTING) Multi->newcomer[i] = false;
        // Measured from the moment of acceptance and not from lastHeard, so traffic does not
        // extend it: a connection taken at 100 seconds and still a newcomer is dropped at the
        // first check after 160.
        if (Multi->newcomer[i] && now - Multi->acceptedAt[i] > SERVER_NEWCOMER_DEADLINE) {
            char text[NW_ADDRESS_TEXT_SIZE];
            nw_AddressToText(&p.address, text);
            Notice("Dropped the connection from %s: it did not join within %.0f seconds", text,
                   static_cast<double>(SERVER_NEWCOMER_DEADLINE));
            multi_DropPlayer(i);
            continue;
        }
        // The comparison relies on the order of the join states, so a new state must be placed
        // with care. After 20 seconds of silence a playing client is dropped, while one still
        // loading has up to 150.
        bool joining = p.joinState <= JOIN_STATE_SHIP_ACCEPTED || p.joinState == JOIN_STATE_LEAVING;
        float limit = joining ? SERVER_JOIN_TIMEOUT : SERVER_PLAY_TIMEOUT;
        if (now - p.lastHeard > limit) multi_DropPlayer(i);
    }
}

// The event is raised before anything is taken down, so the game module still finds the player's
// record, ship and connection. It also comes before the connected test, so a call for an empty
// slot raises it too.
void multi_DropPlayer(int slot) {
    if (!ValidSlot(slot)) return;
    int ship = Players[slot].object_index;
    int handle = ship >= 0 && ship < MAX_OBJECTS ? Objects[ship].handle : OBJECT_HANDLE_NONE;
    GameModuleEventData.me_handle = GameModuleEventData.it_handle = handle;
    gamedll_CallEvent(EVENT_PLAYER_DROPPED, &GameModuleEventData);
    NetPlayer &p = NetPlayers[slot];
    if (!(p.flags & NPF_CONNECTED)) return;
    multi_EndFileTransfer(slot);
    if (p.connection > 0) nw_CloseReliable(p.connection);
    p.connection = -1;
    // Only a playing client has a ship to deal with. Its items are dropped first, while the object
    // is still a player's ship, and then it is turned into a ghost.
    if (p.joinState == JOIN_STATE_PLAYING && ship >= 0 && ship < MAX_OBJECTS &&
        Objects[ship].type != OBJ_NONE) {
        player_DropItems(&Objects[ship], true, true);
        multi_GhostPlayerObject(&Objects[ship]);
        char text[160];
        hud_AddMessage("%s", loc_Format(text, sizeof text, STRING_PLAYER_LEFT, Players[slot].callsign));
    }
    // Cleared before multi_SendPlayerRemoved, which may add NPF_ONLINE_LEFT to these flags; a
    // plain reset after that call would lose it.
    p.flags &= ~NPF_CONNECTED;
    p.joinSerial = 0;
    Multi->newcomer[slot] = false;
    multi_RecreateGuideBot(slot);
    multi_RemovePlayerMarkers(slot);
    multi_SendPlayerRemoved(slot);
    Players[slot].flags = 0;
}

// Tells the connected clients, apart from the server's own slot and the one that left, that the
// slot is free. With an online service the departure is also noted in the record, where it stays
// after the connection is gone.
void multi_SendPlayerRemoved(int slot) {
    if (!ValidSlot(slot)) return;
    if (multidll_OnlineService()) NetPlayers[slot].flags |= NPF_ONLINE_LEFT;
    uint8_t message[8];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_PLAYER_REMOVED, message, count);
    message[count++] = static_cast<uint8_t>(slot);
    multi_EndMessage(count, message, lengthAt);
    for (int i = 0; i < MAX_NET_PLAYERS; i++)
        if (i != LocalPlayer && i != slot && (NetPlayers[i].flags & NPF_CONNECTED))
            multi_SendReliableToPlayer(i, message, count);
}

// A slot owns two marker numbers, 2 * slot and 2 * slot + 1: slot 3 owns 6 and 7. The objects are
// only flagged here, so the list does not change under the loop.
void multi_RemovePlayerMarkers(int slot) {
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        if (Objects[i].type == OBJ_MARKER && (Objects[i].id == 2 * slot || Objects[i].id == 2 * slot + 1))
            Objects[i].flags |= OF_DEAD | OF_NOTIFY_DELETE;
}

// The mission is tested against the game type's requirements, which yields the number of teams it
// supports or -1. That number caps the game type's own range, and the answer is picked from what
// is left: by wantedTeams on a dedicated server, by asking the user otherwise.
int multi_LoadNetgameMission(const char *missionFile, const char *moduleName, int wantedTeams) {
    char needs[REQUIREMENTS_LENGTH + 1] = {};
    if (gamedll_GetRequirementList(moduleName, needs, sizeof needs) < 0) return -1;
    int teams = mission_TestKeywords(missionFile, needs);
    const char *module = moduleName ? moduleName : "";
    if (teams == -1) {
        if (DedicatedServer)
            dedicated_PrintF("%s\n", loc_StringById(STRING_MISSION_UNSUITED));
        else
            newui_ShowMessage(module, loc_StringById(STRING_MISSION_UNSUITED), MSGBOX_OK);
        return -1;
    }
    int minimum = 1, maximum = 1;
    gamedll_GetTeamLimits(moduleName, &minimum, &maximum);
    if (minimum > teams) return -1;
    // For a game type of 2 to 4 teams and a mission for 3, the range becomes 2 to 3. A dedicated
    // server that wanted 4 then says so and plays with 2.
    if (maximum > teams) maximum = teams;
    if (minimum == maximum) return minimum;
    if (DedicatedServer) {
        if (wantedTeams >= minimum && wantedTeams <= maximum) return wantedTeams;
        char text[160];
        dedicated_PrintF("%s\n", loc_Format(text, sizeof text, STRING_TEAMS_DEFAULTED, minimum));
        return minimum;
    }
    char prompt[128];
    std::snprintf(prompt, sizeof prompt, "%s %s (%d - %d)", loc_StringById(STRING_TEAMS_PROMPT), module,
                  minimum, maximum);
    // Asks until the answer is valid or the user cancels; the box opens with the minimum filled in
    // each time.
    for (;;) {
        char answer[5];
        std::snprintf(answer, sizeof answer, "%d", minimum);
        if (!newui_AskText(prompt, answer, sizeof answer - 1, true)) return -1;
        // strtol leaves end at the start when there are no digits, and at the first odd character
        // otherwise, so an empty answer and "3x" are both turned down.
        char *end = nullptr;
        long n = std::strtol(answer, &end, 10);
        if (end != answer && *end == 0 && n >= minimum && n <= maximum) return static_cast<int>(n);
        newui_ShowMessage(module, loc_StringById(STRING_TEAMS_INVALID), MSGBOX_OK);
    }
}
