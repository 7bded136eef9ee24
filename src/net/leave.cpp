/*
 * Takes a machine out of a network game and ends its levels, with NetIsClient choosing between the
 * server's and the client's part. multi_LeaveGame is the full departure, and a client also enters
 * it when the server quits or disconnects it. Another player's quit or removal clears just that
 * slot through RemoveSlot. At a level's end the server tells its clients, drops those still
 * joining and returns the playing ones to the connecting state. LocalJoinState and the local
 * NetPlayers entry hold the same state and are set together. Notices have to be sent before the
 * connections they use are closed.
 */
#include "net/leave.h"

#include "core/ddio/timer.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/newui/newuicore.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "mission/mission.h"
#include "net/customfiles.h"
#include "net/dedicated.h"
#include "net/gamedll.h"
#include "net/gamespy.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/multiframe.h"
#include "net/networking/networking.h"
#include "net/networking/reliable.h"
#include "net/server.h"
#include "net/worldstate.h"
#include "objects/object.h"
#include "objects/player.h"
#include "view/hudmessage.h"

namespace {

constexpr uint8_t MP_SERVER_QUIT = 14, MP_PLAYER_QUIT = 15, MP_END_LEVEL = 38, MP_DISCONNECT = 100;
constexpr int STRING_SERVER_ENDS = 146;
constexpr int STRING_PLAYER_QUIT = 147;
constexpr int STRING_SERVER_ENDED = 148;
constexpr int STRING_PLAYER_REMOVED = 149;
constexpr int STRING_DISCONNECT_TITLE = 577;
constexpr int STRING_DISCONNECT_TEXT = 578;
constexpr int STRING_LEVEL_ENDED = 579;
constexpr int EVENT_PLAYER_LEFT = 1285;
constexpr int EVENT_LEVEL_END = 1557;
constexpr int EVENT_LEAVING = 1573;
constexpr int DLL_GAME_LEFT = 4;
// Ten rounds with a pause of 100 ms make each PumpNetwork call block for at least about a second.
constexpr int PUMP_ROUNDS = 10;
constexpr int PUMP_PAUSE_MS = 100;

// The running level ends at the end of this frame, and any screen open over it closes.
void RequestLevelEnd() {
    if (LevelRunning) UiCloseRequest = true;
}

// A leave that calls back into a leave (an error while the network side closes) does nothing more.
bool Leaving = false;

// Falls back to slot 0 when LocalPlayer is out of range, so the result can index NetPlayers and
// Players without another test.
int LocalSlot() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

void SetLocalState(int state) {
    LocalJoinState = state;
    NetPlayers[LocalSlot()].joinState = static_cast<uint8_t>(state);
}

// Lets queued reliable messages leave before their connections close.
void PumpNetwork() {
    for (int i = 0; i < PUMP_ROUNDS; i++) {
        nw_DoNetworkWork();
        timer_SleepMs(PUMP_PAUSE_MS);
    }
}

// Null when the player has no valid object index or the object's slot is empty, so callers must
// test the result.
Object *ShipOf(int slot) {
    int index = Players[slot].object_index;
    return index >= 0 && index < MAX_OBJECTS && Objects[index].type != OBJ_NONE ? &Objects[index] : nullptr;
}

// The finished line is passed through "%s" so that a percent sign in a callsign is not taken for a
// format.
void ShowLeft(int text, int slot) {
    char line[160];
    hud_AddMessage("%s",
                   loc_Format(line, sizeof line, text, static_cast<const char *>(Players[slot].callsign)));
}

// The slot's player is gone from this machine: a playing one leaves its ship behind as a ghost.
void RemoveSlot(int slot, int text) {
    NetPlayer &p = NetPlayers[slot];
    // A slot still joining gets no message and no ghost; it just loses its connected flag and
    // serial. The reliable connection is not closed here: on the server multi_DoPlayerQuit does
    // that after its relay.
    if (p.joinState == JOIN_STATE_PLAYING) {
        ShowLeft(text, slot);
        if (Object *ship = ShipOf(slot)) multi_GhostPlayerObject(ship);
        Players[slot].flags = 0;
    }
    p.flags &= ~NPF_CONNECTED;
    p.joinSerial = 0;
}

// Returns -1 both for a message that is too short and for a slot outside the player table.
int ReadSlot(const uint8_t *message, int length) {
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    return r.failed || slot >= MAX_NET_PLAYERS ? -1 : slot;
}

// Sends a message that is only a header. With MultiReliableSink set it goes out even for a slot
// without a connection; otherwise such a slot is skipped.
void SendEmpty(uint8_t type, int slot) {
    uint8_t message[MULTI_HEADER_SIZE];
    int count = 0;
    int at = multi_StartMessage(type, message, count);
    multi_EndMessage(count, message, at);
    if (MultiReliableSink)
        multi_SendReliableToPlayer(slot, message, count);
    else if (NetPlayers[slot].connection > 0)
        nw_SendReliable(NetPlayers[slot].connection, message, count, true);
}

} // namespace

// When set, it replaces the whole of multi_LeaveGame: none of the state below is touched.
void (*MultiLeaveStandIn)() = nullptr;

void multi_LeaveGame() {
    trace_Record("multi_LeaveGame");
    if (MultiLeaveStandIn) {
        MultiLeaveStandIn();
        return;
    }
    if (Leaving) return;
    Leaving = true;
    int me = LocalSlot();
    GameModuleEventData.me_handle = GameModuleEventData.it_handle = OBJECT_HANDLE_NONE;
    // The game module hears of the leave first, while the player, the level and the connections
    // are still in place.
    gamedll_CallEvent(EVENT_LEAVING, &GameModuleEventData);
    const Object *ship = ShipOf(me);
    if ((Players[me].flags & (PF_DYING | PF_DEAD)) || (ship && ship->type == OBJ_OBSERVER)) player_Revive(me);
    RequestLevelEnd();
    // Must come before multi_CloseNetGame, as the notice travels over the connections of the
    // running game.
    multi_SendQuit();
    multidll_Call(DLL_GAME_LEFT);
    // Noted before the network side closes, so the test below does not depend on what closing does
    // to NetIsClient.
    bool server = !NetIsClient;
    multi_CloseNetGame();
    Game.setAppMode(APPMODE_MAIN_MENU);
    if (server) gspy_Disable();
    multidll_ScorePlayerList();
    NetPlayers[me].flags &= ~NPF_CONNECTED;
    Leaving = false;
}

void multi_SendQuit() {
    uint8_t message[8];
    int count = 0;
    if (!NetIsClient) {
        int at = multi_StartMessage(MP_SERVER_QUIT, message, count);
        multi_EndMessage(count, message, at);
        multi_SendReliableToOthers(-1, message, count, JOIN_STATE_OBJECTS_REQUESTED, true);
        if (DedicatedServer)
            dedicated_PrintF("%s\n", loc_StringById(STRING_SERVER_ENDS));
        else
            mission_InfoScreen(nullptr, loc_StringById(STRING_SERVER_ENDS), 1);
        return;
    }
    int at = multi_StartMessage(MP_PLAYER_QUIT, message, count);
    // The client names its own slot because the server relays the same layout to the others, and
    // multi_DoPlayerQuit reads both.
    message[count++] = static_cast<uint8_t>(LocalSlot());
    multi_EndMessage(count, message, at);
    multi_SendReliableToServer(message, count);
}

// Runs on both ends: the server gets the quit from the player itself, the other clients get the
// server's relay. The sender is therefore compared with the slot on the server only.
void multi_DoPlayerQuit(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    int slot = ReadSlot(message, length);
    if (slot < 0 || slot == LocalSlot()) return;
    bool server = !NetIsClient;
    // A client quits only for itself.
    if (server && slot != sender) return;
    NetPlayer &p = NetPlayers[slot];
    // Taken before RemoveSlot clears NPF_CONNECTED; afterwards the test would fail for everyone
    // and no items would be dropped.
    bool wasPlaying = (p.flags & NPF_CONNECTED) && p.joinState == JOIN_STATE_PLAYING;
    if (p.flags & NPF_CONNECTED) RemoveSlot(slot, STRING_PLAYER_QUIT);
    multi_EndFileTransfer(slot);
    if (server) {
        multi_RecreateGuideBot(slot);
        multi_RemovePlayerMarkers(slot);
        Object *ship = ShipOf(slot);
        // The ship can be missing, for instance when the player quit while joining. The event is
        // still sent, with no object named.
        GameModuleEventData.me_handle = GameModuleEventData.it_handle =
            ship ? static_cast<int>(ship->handle) : OBJECT_HANDLE_NONE;
        gamedll_CallEvent(EVENT_PLAYER_LEFT, &GameModuleEventData);
        if (wasPlaying && ship) player_DropItems(ship, true, true);
        uint8_t relay[8];
        int count = 0;
        int at = multi_StartMessage(MP_PLAYER_QUIT, relay, count);
        relay[count++] = static_cast<uint8_t>(slot);
        multi_EndMessage(count, relay, at);
        multi_SendReliableToOthers(slot, relay, count, JOIN_STATE_OBJECTS_REQUESTED, true);
        // The slot's connection closes only here, and -1 then marks the slot as having none, so
        // later sends and closes pass it by.
        if (p.connection > 0) nw_CloseReliable(p.connection);
        p.connection = -1;
        if (Multi->onlineService || multidll_OnlineService()) p.flags |= NPF_ONLINE_LEFT;
    }
    multidll_ScorePlayerLeft(slot);
}

void multi_DoServerQuit(const uint8_t *, int, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    mission_InfoScreen(nullptr, loc_StringById(STRING_SERVER_ENDED), 1);
    for (int i = 0; i < MAX_NET_PLAYERS; i++)
        multi_EndFileTransfer(i);
    // On a client this also sends the server a quit, since multi_LeaveGame does the same for every
    // cause.
    multi_LeaveGame();
    timer_SleepMs(2000);
}

void multi_DoPlayerRemoved(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    int slot = ReadSlot(message, length);
    // The server never names the machine it tells: that would be a Disconnect.
    if (slot < 0 || slot == LocalSlot()) return;
    if (NetPlayers[slot].flags & NPF_CONNECTED) {
        multi_EndFileTransfer(slot);
        RemoveSlot(slot, STRING_PLAYER_REMOVED);
    }
    // Runs even if the slot was already disconnected, unlike the message and the ghost above.
    multidll_ScorePlayerLeft(slot);
}

void multi_SendDisconnect() {
    if (NetIsClient) return;
    // Remembers who was sent the notice. The network runs between the two loops and may change a
    // slot's state, yet the second loop must close exactly the slots that were told.
    bool dropped[MAX_NET_PLAYERS] = {};
    bool any = false;
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        const NetPlayer &p = NetPlayers[i];
        // Leaves out the server's own slot, unused slots and clients that have reached their level
        // objects.
        if (i == LocalSlot() || !(p.flags & NPF_CONNECTED) || p.joinState >= JOIN_STATE_LEVEL_OBJECTS)
            continue;
        SendEmpty(MP_DISCONNECT, i);
        dropped[i] = any = true;
    }
    // With nobody to drop, the wait in PumpNetwork is saved.
    if (!any) return;
    PumpNetwork();
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (!dropped[i]) continue;
        NetPlayer &p = NetPlayers[i];
        if (p.connection > 0) nw_CloseReliable(p.connection);
        p.connection = -1;
        p.flags &= ~NPF_CONNECTED;
        p.joinSerial = 0;
    }
}

void multi_DoDisconnect(const uint8_t *, int, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    mission_InfoScreen(loc_StringById(STRING_DISCONNECT_TITLE), loc_StringById(STRING_DISCONNECT_TEXT), 1);
    timer_SleepMs(3000);
    multi_LeaveGame();
    Game.setAppMode(APPMODE_MAIN_MENU);
}

// Ends the level on the server alone and sends nothing; clients learn of it through
// multi_SendEndLevel. A client that gets here leaves the game with an error.
void multi_EndLevel() {
    trace_Record("multi_EndLevel");
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    SeqState = SEQ_LEVEL_DONE;
    dedicated_PrintF("%s\n", loc_StringById(STRING_LEVEL_ENDED));
    RequestLevelEnd();
}

void multi_SendEndLevel(int kind, int nextLevel) {
    trace_Record("multi_SendEndLevel");
    if (NetIsClient) return;
    // Every kind other than LEVEL_END_DONE is sent as 0, which both ends treat as a restart of the
    // level.
    bool completed = kind == LEVEL_END_DONE;
    uint8_t message[8];
    int count = 0;
    int at = multi_StartMessage(MP_END_LEVEL, message, count);
    message[count++] = completed ? 1 : 0;
    message[count++] = static_cast<uint8_t>(nextLevel);
    multi_EndMessage(count, message, at);
    multi_SendReliableToOthers(-1, message, count, JOIN_STATE_LEVEL_OBJECTS, true);
    // Uses the same join state as the send above for its limit, so clients too early for the end
    // message are disconnected instead.
    multi_SendDisconnect();
    SetLocalState(JOIN_STATE_LEAVING);
    SeqState = completed ? SEQ_LEVEL_DONE : SEQ_LEVEL_RESTART;
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        NetPlayer &p = NetPlayers[i];
        // Only playing clients go back to connecting; the others keep the join state they had.
        if (i != LocalSlot() && (p.flags & NPF_CONNECTED) && p.joinState == JOIN_STATE_PLAYING)
            p.joinState = JOIN_STATE_CONNECTING;
    }
    PumpNetwork();
}

void multi_DoEndLevel(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    bool completed = r.Byte() != 0;
    int next = r.Byte();
    // Both bytes are read before this test, so a message cut short changes nothing.
    if (r.failed) return;
    // -1 stands for no given level. In a mission of 5 levels, 5 is kept, while 0 and 6 both become
    // -1.
    MultiNextLevel = next == 0 || next > Current_mission.num_levels ? -1 : next;
    RequestLevelEnd();
    SeqState = completed ? SEQ_LEVEL_DONE : SEQ_LEVEL_RESTART;
    SetLocalState(JOIN_STATE_LEAVING);
    GameModuleEventData.me_handle = GameModuleEventData.it_handle = OBJECT_HANDLE_NONE;
    gamedll_CallEvent(EVENT_LEVEL_END, &GameModuleEventData);
    multidll_Call(DLL_GAME_LEFT);
    multidll_ScorePlayerList();
}
