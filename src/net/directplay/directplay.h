// The DirectPlay transport, as a stand-in: this system has no DirectPlay and no lobby, so the program is
// never lobby-launched, no DirectPlay object can be made and there are no modems. The network library and
// the reliable layer still route through here in DirectPlay mode; a driver (the tests' recording fake)
// can take the place of the DirectPlay object so that those paths run.
#pragma once

#include <cstdint>

#include "h3net.h"

// Results of the DirectPlay calls the callers tell apart (values of our own).
constexpr int32_t DP_OK = 0;
constexpr int32_t DPERR_EXCEPTION = -1;
constexpr int32_t DPERR_NOCONNECTION = -2;
constexpr int32_t DPERR_CONNECTING = -3;

constexpr int DP_MAX_CONNECTIONS = 10;
constexpr int DP_MAX_SESSIONS = 32;
constexpr int DP_MAX_MODEMS = 15;
constexpr int DP_MAX_NEW_PLAYERS = 10;
constexpr int DP_NAME_SIZE = 200;
constexpr int DP_RECEIVE_BUFFER = 32000;
// Player messages this long or longer do not fit the game packet queue.
constexpr int DP_MAX_QUEUED_MESSAGE = 512;
// The system message that announces a new player.
constexpr uint32_t DPSYS_CREATEPLAYERORGROUP = 3;

// What stands in for the DirectPlay object. A system message comes from id 0; its body is the 32-bit
// little-endian message type, then (for a new player) the player's 32-bit id.
struct DirectPlayDriver {
    bool (*send)(uint32_t from, uint32_t to, const uint8_t *data, int size, bool guaranteed);
    // Takes one waiting message into buffer (size bytes, a longer one is cut): false when none.
    bool (*receive)(uint32_t *from, uint8_t *buffer, int size, int *length);
    void (*destroyPlayer)(uint32_t id);
};
// Installs a driver as the DirectPlay object, DirectPlay initialised; null removes it (tests).
void dp_SetDriver(const DirectPlayDriver *driver);
// Back to the state of a fresh process (tests).
void dp_Reset();

// The DirectPlay object: the driver while there is one, null once closed.
extern const DirectPlayDriver *DpObject;
// The local DirectPlay player, the sender of every message.
extern uint32_t DpLocalPlayerId;
// Players announced by DirectPlay and not yet accepted; -1 free.
extern int32_t DpNewPlayers[DP_MAX_NEW_PLAYERS];
// The enumerated sessions: each one's description as DirectPlay gives it, and its name.
struct DpSession {
    uint8_t description[80];
    char name[DP_NAME_SIZE];
};
extern int DpSessionCount;
extern DpSession DpSessions[DP_MAX_SESSIONS];
extern int DpModemCount;
extern char DpModemNames[DP_MAX_MODEMS][DP_NAME_SIZE];

bool dp_ReadLobbySettings();
bool dp_CheckLobbyLaunch();
bool dp_Init(const char *connectionName, const void *addressElements, int elementCount);
bool dp_InitializeConnection(const char *connectionName);
void dp_Close();
bool dp_CreateSession(const char *sessionName);
int32_t dp_EnumSessions();
bool dp_JoinSession(const void *session);
bool dp_Send(const NetworkAddress *to, const uint8_t *data, int size, bool guaranteed);
void dp_Receive();
void dp_DestroyPlayer(uint32_t id);
void dp_FreeBuffers();
bool dp_GetModemNames(char *buffer, int *size);
bool dp_Initialised();
// Takes the first announced player off the new-player list: its id, or -1.
int32_t dp_TakeNewPlayer();
