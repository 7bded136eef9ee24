#include "net/multi.h"

#include "core/appstart.h"
#include "core/trace.h"
#include "net/dedicated.h"

// TODO: the message protocol comes with multiplayer and networking.
uint32_t NetGameFlags = 0;
bool NetIsClient = false;
int LocalJoinState = JOIN_STATE_PLAYING;

void multi_DoFrame() {
    trace_Record("multi_DoFrame");
    // TODO: the exchange with the other players comes with multiplayer.
    if (DedicatedServer) dedicated_DoFrame();
}
// TODO: the multiplayer powerup list and its respawn queue come with multiplayer.
void multi_RequestPowerupRespawn(int, int, float) {
    trace_Record("multi_RequestPowerupRespawn");
}
void multi_SendEndPlayerDeath() {
    trace_Record("multi_SendEndPlayerDeath");
}

NetPlayer NetPlayers[MAX_NET_PLAYERS];
int MultiNextLevel = -1;
bool MultiMenuReturnRequest = false;

void multi_StartLevel(int) {
    trace_Record("multi_StartLevel");
}
bool multi_ConnectToServer() {
    trace_Record("multi_ConnectToServer");
    return true;
}
void multi_SendEndLevel(int, int) {
    trace_Record("multi_SendEndLevel");
}
void multi_LeaveGame() {
    trace_Record("multi_LeaveGame");
}
void multi_DrainPackets() {
    trace_Record("multi_DrainPackets");
}

void multi_SendAudioTaunt(int taunt) {
    static const char *const names[4] = {"multi_SendAudioTaunt(0)", "multi_SendAudioTaunt(1)",
                                         "multi_SendAudioTaunt(2)", "multi_SendAudioTaunt(3)"};
    if (taunt >= 0 && taunt < 4) trace_Record(names[taunt]);
}
