/*
 * Runs the network side of a multiplayer game once per frame, as client or as server, and closes
 * the game down. multi_DoFrame sends the frame events to the modules and then takes one of the two
 * paths. A client walks LocalJoinState through the join, one request at a time, and sends its
 * position only once it is playing. The server answers the request states of each client's
 * joinState with the matching list, and sends regular updates to those already playing. Timers and
 * pending amounts live across frames, so multi_ResetFrame has to clear them between games.
 */
#include "net/multiframe.h"

#include <cstring>

#include "core/clock.h"
#include "core/ddio/timer.h"
#include "core/localization.h"
#include "core/trace.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "mission/mission.h"
#include "net/clientupdates.h"
#include "net/customfiles.h"
#include "net/chat.h"
#include "net/dedicated.h"
#include "net/gamedll.h"
#include "net/gametime.h"
#include "net/joinmsgs.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "net/playerlife.h"
#include "net/positions.h"
#include "net/server.h"
#include "net/worldstate.h"
#include "objects/object.h"
#include "objects/player.h"
#include "view/debuggraph.h"
#include "world/loadlevel.h"

// Damage and energy wait here until a position send is due; SendPosition then reports and clears
// them.
MultiPendingAmount MultiPendingDamage{};
MultiPendingAmount MultiPendingEnergy{};

namespace {

constexpr int STRING_JOIN_FAILED = 151;
constexpr int STRING_CONNECTION_LOST = 890;
constexpr int EVENT_FRAME = 1572;
constexpr float AMMO_REPORT_INTERVAL = 2.0f;
constexpr float PING_INTERVAL = 3.0f;
constexpr float SPEED_REQUEST_INTERVAL = 5.0f;
constexpr float VISIBILITY_INTERVAL = 0.5f;
constexpr uint32_t PF_SENT_THIS_FRAME = 0x200000;
constexpr int DLL_LEVEL_STARTED = 2;
constexpr int DLL_SERVER_FRAME = 3;

// When the player info was sent; the time-out of the wait for game time counts from here, and a
// repeated request does not move it.
float PlayerInfoTime = 0;
float LastGameTimeRequest = 0;
// The client's ping graph, made once for the run: -2 until made, -1 when it could not be.
int PingGraph = -2;
float LastPingSample = 0;
constexpr float PING_SAMPLE_INTERVAL = 0.3f;

void SamplePing() {
    if (PingGraph == -2) PingGraph = debuggraph_AddFloatGraph(0, 10000, "Ping", 1);
    if (PingGraph < 0) return;
    // The game clock can start over. With a last sample at 120 and the clock back at 0, the
    // difference would stay below the interval for some 120 seconds; pulling the sample time back
    // limits the wait to 0.3.
    if (LastPingSample > GameClock) LastPingSample = GameClock;
    if (GameClock - LastPingSample < PING_SAMPLE_INTERVAL) return;
    LastPingSample = GameClock;
    int me = LocalPlayer;
    if (me >= 0 && me < MAX_NET_PLAYERS && (NetPlayers[me].flags & NPF_CONNECTED) &&
        LocalJoinState == JOIN_STATE_PLAYING)
        debuggraph_UpdateFloat(PingGraph, NetPlayers[me].ping * 1000.0f);
}

// Falls back to slot 0 when LocalPlayer is out of range, so the result can index the player arrays
// without another check.
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

// The state is kept twice, as the client's own variable and in the local player's record; changing
// both here keeps them equal.
void SetState(int state) {
    LocalJoinState = state;
    NetPlayers[Local()].joinState = static_cast<uint8_t>(state);
}

bool Observing(int slot) {
    int ship = Players[slot].object_index;
    return ship >= 0 && ship < MAX_OBJECTS && Objects[ship].type == OBJ_OBSERVER;
}

// Ends a join or a game that failed. The game is left first; then the message stays up while the
// thread sleeps for two seconds, so no frame runs in that time.
void GiveUp(int text) {
    multi_LeaveGame();
    mission_InfoScreen(nullptr, loc_StringById(text), 1);
    timer_SleepMs(2000);
}

// The local player's position (with fire and guided weapon) when it is due.
void SendPosition() {
    int me = Local();
    NetFireRecord &fire = Multi->fire[me];
    // A rate of 10 packets per second gives 0.1 seconds between sends; a rate of zero or less
    // would break the division and gives 0.5 instead.
    float interval = NetPlayers[me].packetsPerSecond > 0 ? 1.0f / NetPlayers[me].packetsPerSecond : 0.5f;
    // A shot does not wait for the interval. On an early return the damage and converter amounts
    // stay where they are and are picked up by the next send.
    if (fire.kind == 0 && NetPlayers[me].positionTime <= interval) return;
    // What the ship's own collisions and its converter left since the last send.
    if (ClientSelfDamage != 0) {
        MultiPendingDamage.amount += ClientSelfDamage;
        // Amounts add up but only the latest kind is kept, so the merged damage is reported under
        // one kind.
        MultiPendingDamage.kind = ClientSelfDamageType;
        ClientSelfDamage = 0;
    }
    if (ClientConverterTime != 0) {
        MultiPendingEnergy.amount += ClientConverterTime;
        ClientConverterTime = 0;
    }
    if (MultiPendingDamage.amount != 0) {
        multi_SendDamageTaken(MultiPendingDamage.kind, MultiPendingDamage.amount);
        MultiPendingDamage = {};
    }
    if (MultiPendingEnergy.amount != 0) {
        multi_SendEnergyToShields(0, MultiPendingEnergy.amount);
        MultiPendingEnergy = {};
    }
    uint8_t datagram[MULTI_SEND_BUFFER];
    int count = 0;
    multi_BuildPlayerPosition(me, datagram, count);
    // Kind 1 travels inside the position datagram and is lost if that is lost; kind 2 is sent on
    // its own below.
    if (fire.kind == 1) multi_BuildPlayerFire(me, datagram, count);
    if (Players[me].guided_weapon) multi_BuildGuidedWeaponPosition(me, datagram, count);
    // In a peer-to-peer game the client sends its position to each connected player and does the
    // pinging itself; ServerFrame leaves its pings out in that mode.
    if (Netgame->flags & NF_PEER_PEER) {
        float now = timer_Seconds();
        for (int i = 0; i < MAX_NET_PLAYERS; i++) {
            if (i == me || !(NetPlayers[i].flags & NPF_CONNECTED)) continue;
            if (now - NetPlayers[i].lastPingSent > PING_INTERVAL) multi_SendPing(i);
            multi_SendDatagram(i, datagram, count);
        }
    } else {
        multi_SendDatagram(MULTI_TO_SERVER, datagram, count);
    }
    if (fire.kind == 2) {
        uint8_t shot[MULTI_SEND_BUFFER];
        int n = 0;
        multi_BuildPlayerFire(me, shot, n);
        // The reliable send is used only when multi_RecordSent did not take the packet and there
        // is a connection to send on.
        if (!multi_RecordSent(MULTI_TO_SERVER, true, shot, n) && NetPlayers[me].connection > 0)
            nw_SendReliable(NetPlayers[me].connection, shot, n, true);
    }
    // Must be cleared after the send, or the test at the top would let the same shot go out again
    // on the next frame.
    fire.kind = 0;
    NetPlayers[me].positionTime = 0;
    Players[me].flags &= ~PF_SENT_THIS_FRAME;
}

void ClientFrame() {
    int me = Local();
    // Counted in every state, so by the time the join ends the first position is normally due at
    // once.
    NetPlayers[me].positionTime += FrameDuration;
    // Receiving comes before everything else, since the messages may change the join state or ask
    // for the exit that is tested next.
    multi_ReceiveAll();
    if (Netgame->flags & NF_EXIT_NOW) {
        Netgame->flags &= ~NF_EXIT_NOW;
        multi_LeaveGame();
        Game.setAppMode(APPMODE_MAIN_MENU);
        return;
    }
    SamplePing();
    float now = timer_Seconds();
    // Each case takes one step and returns, so at most one request goes out per frame. The states
    // ending in REQUESTED send and move on to a waiting state, which the arriving list-end message
    // ends.
    switch (LocalJoinState) {
    case JOIN_STATE_SHIP_ACCEPTED:
        multi_SendMyPlayerInfo();
        SetState(JOIN_STATE_INFO_SENT);
        PlayerInfoTime = now;
        return;
    case JOIN_STATE_INFO_SENT:
        GetServerGameTime();
        LastGameTimeRequest = now;
        SetState(JOIN_STATE_WAIT_GAME_TIME);
        return;
    case JOIN_STATE_WAIT_GAME_TIME:
        // A reply wins over a time-out that falls in the same frame.
        if (MultiGameTimeSynced) {
            SetState(JOIN_STATE_PLAYERS_REQUESTED);
        } else if (now - PlayerInfoTime > CLIENT_GAME_TIME_TIMEOUT) {
            GiveUp(STRING_JOIN_FAILED);
        } else if (now - LastGameTimeRequest > CLIENT_GAME_TIME_RESEND) {
            // Stepping back one state makes the next frame send the request again and restart the
            // resend timer, while PlayerInfoTime keeps running towards the time-out.
            SetState(JOIN_STATE_INFO_SENT);
        }
        return;
    case JOIN_STATE_PLAYERS_REQUESTED:
        multi_SendStepRequest(MP_REQUEST_PLAYERS);
        SetState(JOIN_STATE_PLAYERS);
        return;
    case JOIN_STATE_OBJECTS_REQUESTED:
        multi_SendStepRequest(MP_REQUEST_OBJECT_LIST);
        SetState(JOIN_STATE_OBJECTS);
        return;
    case JOIN_STATE_LEVEL_OBJECTS_REQUESTED:
        multi_SendStepRequest(MP_REQUEST_JOIN_OBJECTS);
        SetState(JOIN_STATE_LEVEL_OBJECTS);
        return;
    case JOIN_STATE_WORLD_REQUESTED:
        multi_SendStepRequest(MP_REQUEST_WORLD_STATES);
        SetState(JOIN_STATE_WORLD);
        NetPlayers[me].customFileProgress = 0;
        return;
    case JOIN_STATE_PLAYING:
        break;
    default:
        // The receivers of the list-end messages move the join on.
        return;
    }
    multi_ClientCustomFileStep();
    Multi->ammoReportTimer += FrameDuration;
    if (Multi->ammoReportTimer > AMMO_REPORT_INTERVAL) {
        Multi->ammoReportTimer = 0;
        multi_SendAmmoReport();
    }
    SendPosition();
    if (multi_CheckServerTimeout()) GiveUp(STRING_JOIN_FAILED);
}

// Takes the place of the join for the server's own player. It runs once per game, because it moves
// the state from none to playing and ServerFrame calls it only for none.
void FirstServerFrame() {
    multi_DrainPackets();
    Netgame->levelChecksum = level_file_checksum;
    SetState(JOIN_STATE_PLAYING);
    int me = Local();
    Players[me].join_time = static_cast<int32_t>(timer_Seconds());
    int start = player_PickStart(me);
    Players[me].start_index = start;
    // The module hears of the level start only after the local player has been put at a start.
    player_MoveToStart(me, start);
    multidll_Call(DLL_LEVEL_STARTED);
    if (Multi->onlineService) {
        NetPlayers[me].flags |= NPF_ONLINE;
        // One byte longer than the field and zeroed, so the copy is terminated even when the call
        // sign fills all its bytes.
        char callsign[sizeof Players[me].callsign + 1] = {};
        std::memcpy(callsign, Players[me].callsign, sizeof Players[me].callsign);
        multidll_NoteOnlinePlayer(me, OnlineIdentity, callsign);
        // Cleared so that the loop in ServerFrame sends this player's rating again in the new
        // game.
        NetPlayers[me].flags &= ~NPF_RATING_SENT;
    }
    if (DedicatedServer) player_Observe(me, 1, -1);
    for (uint32_t &mask : Multi->visibleMask)
        mask = 0xFFFFFFFFu;
}

void ServerFrame() {
    // Tested before receiving, unlike on the client, so an exit asked for by a packet in this
    // frame takes effect on the next one.
    if (Netgame->flags & NF_EXIT_NOW) {
        Netgame->flags &= ~NF_EXIT_NOW;
        multi_LeaveGame();
        Game.setAppMode(APPMODE_MAIN_MENU);
        return;
    }
    if (LocalJoinState == JOIN_STATE_NONE) FirstServerFrame();
    if (Multi->onlineService) multidll_Call(DLL_SERVER_FRAME);
    multi_AcceptNewConnections();
    multi_CheckPlayerTimeouts();
    multi_RespawnPowerups();
    multi_SendPowerupPositions();
    multi_ReceiveAll();
    multi_UpdateFireRooms();
    float now = timer_Seconds();
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        NetPlayer &p = NetPlayers[i];
        // Stands before the local slot is skipped, so the server's own rating goes out too. A rank
        // of -1 holds the rating back until another value arrives, and the flag then limits it to
        // one send.
        if (Multi->onlineService && (p.flags & NPF_CONNECTED) && Players[i].net_rank != -1.0f &&
            !(p.flags & NPF_RATING_SENT)) {
            multi_SendPlayerRating(i);
            p.flags |= NPF_RATING_SENT;
        }
        if (i == Local() || !(p.flags & NPF_CONNECTED)) continue;
        // The four join steps work alike: send the whole list, leave the request state so it is
        // not sent again next frame, then send the end message that lets the client ask for the
        // next list.
        if (p.joinState == JOIN_STATE_PLAYERS_REQUESTED) {
            for (int about = 0; about < MAX_NET_PLAYERS; about++)
                if (NetPlayers[about].flags & NPF_CONNECTED) multi_SendPlayerInfo(i, about);
            p.joinState = JOIN_STATE_PLAYERS;
            multi_SendPlayerListEnd(i);
        }
        if (p.joinState == JOIN_STATE_OBJECTS_REQUESTED) {
            multi_SendObjectList(i);
            p.joinState = JOIN_STATE_OBJECTS;
            multi_SendObjectListEnd(i);
        }
        if (p.joinState == JOIN_STATE_LEVEL_OBJECTS_REQUESTED) {
            multi_SendJoinObjects(i);
            p.joinState = JOIN_STATE_LEVEL_OBJECTS;
            multi_SendJoinObjectsEnd(i);
        }
        if (p.joinState == JOIN_STATE_WORLD_REQUESTED) {
            multi_SendWorldStates(i);
            p.joinState = JOIN_STATE_WORLD;
            multi_SendWorldStatesEnd(i);
        }
        // Everything below is for clients that have finished joining; the others get only the
        // lists above.
        if (p.joinState != JOIN_STATE_PLAYING) continue;
        if (!(Netgame->flags & NF_PEER_PEER) && now - p.lastPingSent > PING_INTERVAL) multi_SendPing(i);
        multi_ServerCustomFileStep(i);
        if (now - Multi->lastSpeedRequest[i] > SPEED_REQUEST_INTERVAL) {
            multi_SendConnectionSpeedRequest(i);
            Multi->lastSpeedRequest[i] = now;
        }
        if (now - Multi->lastVisiblePlayers[i] > VISIBILITY_INTERVAL) {
            Multi->lastVisiblePlayers[i] = now;
            multi_SendVisiblePlayers(i);
        }
        multi_CollectMovingObjects(i);
        Multi->positionTimers[Local()][i] += FrameDuration;
        multi_SendPlayerUpdates(i);
        float interval = p.packetsPerSecond > 0 ? 1.0f / p.packetsPerSecond : 0.5f;
        // Object updates and shield changes follow the client's own packet rate, while
        // multi_SendPlayerUpdates above is called on every frame.
        if (Multi->positionTimers[Local()][i] > interval) {
            multi_SendObjectUpdates(i);
            multi_GatherShieldChange(i);
            if (Multi->shieldChangeAmount[i] != 0) {
                // A change for a dying, dead or observing player is not sent. It is cleared below
                // all the same, so it cannot reach the player after a respawn.
                if (!(Players[i].flags & (PF_DYING | PF_DEAD)) && !Observing(i))
                    multi_SendShieldChange(i, Multi->shieldChangeKind[i], Multi->shieldChangeAmount[i]);
                Multi->shieldChangeAmount[i] = 0;
                Multi->shieldChangeKind[i] = 0;
            }
            Multi->positionTimers[Local()][i] = 0;
        }
    }
    // Cleared only after the loop, so every client's turn sees the same shots.
    for (NetFireRecord &fire : Multi->fire)
        fire.kind = 0;
    if (DedicatedServer) dedicated_DoFrame();
}

} // namespace

// True when the server is gone, either because the connection is dead or because nothing was heard
// for too long. A player not marked connected has nothing to lose and gets false.
bool multi_CheckServerTimeout() {
    int me = Local();
    if (!(NetPlayers[me].flags & NPF_CONNECTED)) return false;
    int connection = NetPlayers[me].connection;
    if (connection <= 0 || !nw_ConnectionAlive(connection)) {
        mission_InfoScreen(nullptr, loc_StringById(STRING_CONNECTION_LOST), 1);
        // Holds the message for a second before returning; only the dead-connection case shows a
        // message here, the silent one leaves it to the caller.
        timer_SleepMs(1000);
        return true;
    }
    return timer_Seconds() - Netgame->serverLastHeard > CLIENT_SERVER_TIMEOUT;
}

void multi_DoFrame() {
    trace_Record("multi_DoFrame");
    if (!(GameModeFlags & GM_MULTI)) return;
    multidll_ScoreFrame();
    // The event data is one shared struct, so handles left by an earlier event are cleared before
    // the game module sees it.
    GameModuleEventData.me_handle = GameModuleEventData.it_handle = OBJECT_HANDLE_NONE;
    gamedll_CallEvent(EVENT_FRAME, &GameModuleEventData);
    if (NetIsClient)
        ClientFrame();
    else
        ServerFrame();
}

void multi_CloseNetGame() {
    if (!(GameModeFlags & GM_NETWORK)) return;
    timer_SleepMs(1000);
    // Taken before LocalPlayer is set to 0 further down, since the old slot is still needed for
    // the connection and the ship.
    int me = Local();
    if (!NetIsClient) {
        for (int i = 0; i < MAX_NET_PLAYERS; i++)
            if (i != me && (NetPlayers[i].flags & NPF_CONNECTED)) multi_DropPlayer(i);
        // 100 rounds of 10 ms keep the network running for about a second after the drops, before
        // the remaining packets are drained.
        for (int k = 0; k < 100; k++) {
            nw_DoNetworkWork();
            timer_SleepMs(10);
        }
        NetPlayers[me].flags &= ~NPF_CONNECTED;
        multi_DrainPackets();
    } else if (NetPlayers[me].flags & NPF_CONNECTED) {
        multi_DrainPackets();
        if (NetPlayers[me].connection > 0) nw_CloseReliable(NetPlayers[me].connection);
        // Marks the connection as closed; the tests for a value above zero then keep it from being
        // used again.
        NetPlayers[me].connection = -1;
        NetPlayers[me].flags &= ~NPF_CONNECTED;
    }
    // From here on multi_DoFrame returns at once.
    GameModeFlags &= ~GM_MULTI;
    if (me != 0) {
        int ship = Players[me].object_index;
        // The local player is about to become slot 0, so the ship of the old slot must no longer
        // be controlled.
        if (ship >= 0 && ship < MAX_OBJECTS) Objects[ship].control_type = CT_NONE;
    }
    LocalPlayer = 0;
    int ship = Players[0].object_index;
    // Both pointers move together to the ship of slot 0. If that slot has no valid object they
    // keep their old values.
    if (ship >= 0 && ship < MAX_OBJECTS) PlayerObject = ViewerObject = &Objects[ship];
}

// PingGraph is left out on purpose of the list below, since the graph is made once for the whole
// run.
void multi_ResetFrame() {
    PlayerInfoTime = LastGameTimeRequest = 0;
    Multi->ammoReportTimer = 0;
    LastPingSample = 0;
    MultiPendingDamage = MultiPendingEnergy = {};
    // Without this a new join would take the last game's sync for its own and skip the wait for
    // the server's time.
    MultiGameTimeSynced = false;
}
