/*
 * Routes DirectPlay traffic through an installed driver and reports failure for what has no
 * counterpart here. dp_Send hands messages to the driver, while each dp_Receive takes at most one
 * and sorts it by sender: player messages go to the game's packet queue, and announcements of new
 * players into DpNewPlayers, from which dp_TakeNewPlayer removes them. Without a driver, sending
 * fails and receiving does nothing.
 */
#include "net/directplay/directplay.h"

#include <cstring>

#include "net/networking/networking.h"

namespace {

bool Initialised = false;
bool LobbySettingsRead = false;
int ConnectionCount = 0;

// Assembled byte by byte, so it works at any alignment and gives the same value whatever the
// machine's byte order.
uint32_t Get32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

void ClearNewPlayers() {
    for (int32_t &id : DpNewPlayers)
        id = -1;
}

} // namespace

const DirectPlayDriver *DpObject = nullptr;
uint32_t DpLocalPlayerId = 0;
int32_t DpNewPlayers[DP_MAX_NEW_PLAYERS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int DpSessionCount = 0;
DpSession DpSessions[DP_MAX_SESSIONS] = {};
int DpModemCount = 0;
char DpModemNames[DP_MAX_MODEMS][DP_NAME_SIZE] = {};

void dp_SetDriver(const DirectPlayDriver *driver) {
    DpObject = driver;
    Initialised = driver != nullptr;
}

// The session and modem arrays keep their old contents; the zero counts mark them as empty.
void dp_Reset() {
    DpObject = nullptr;
    Initialised = false;
    LobbySettingsRead = false;
    ConnectionCount = 0;
    DpLocalPlayerId = 0;
    DpSessionCount = 0;
    DpModemCount = 0;
    ClearNewPlayers();
}

bool dp_Initialised() {
    return Initialised && DpObject;
}

bool dp_ReadLobbySettings() {
    // No lobby ever starts this program.
    LobbySettingsRead = false;
    return false;
}

bool dp_CheckLobbyLaunch() {
    return false;
}

bool dp_Init(const char *, const void *, int) {
    ClearNewPlayers();
    // No DirectPlay object can be made, so there are no connections to enumerate or initialise.
    return false;
}

bool dp_InitializeConnection(const char *) {
    return false;
}

void dp_Close() {
    // The object goes; the initialised flag stays, so later calls find no object and do nothing.
    if (Initialised) DpObject = nullptr;
}

bool dp_CreateSession(const char *) {
    return false;
}

int32_t dp_EnumSessions() {
    if (!dp_Initialised()) return DPERR_EXCEPTION;
    DpSessionCount = 0;
    return DPERR_NOCONNECTION;
}

bool dp_JoinSession(const void *) {
    return false;
}

bool dp_Send(const NetworkAddress *to, const uint8_t *data, int size, bool guaranteed) {
    if (!dp_Initialised() || !to || size < 0 || (size > 0 && !data)) return false;
    uint32_t id;
    // The player's id is the first four bytes of the address, copied just as dp_Receive stores it,
    // so a reply to a received address reaches its sender.
    std::memcpy(&id, to->address, 4);
    return DpObject->send(DpLocalPlayerId, id, data, size, guaranteed);
}

void dp_Receive() {
    if (!dp_Initialised()) return;
    // Static to keep 32000 bytes off the stack; the function must therefore not run twice at once.
    static uint8_t buffer[DP_RECEIVE_BUFFER];
    uint32_t from = 0;
    int length = 0;
    if (!DpObject->receive(&from, buffer, DP_RECEIVE_BUFFER, &length)) return;
    if (length < 0 || length > DP_RECEIVE_BUFFER) return;
    if (from != 0) {
        // Messages of 512 bytes or more are dropped whole, not cut.
        if (length >= DP_MAX_QUEUED_MESSAGE) return;
        NetworkAddress sender{};
        std::memcpy(sender.address, &from, 4);
        sender.kind = H3_NET_KIND_DIRECTPLAY;
        nw_QueuePacket(buffer, length, &sender);
        return;
    }
    // The type and the id take four bytes each, so anything shorter cannot be an announcement.
    if (length < 8 || Get32(buffer) != DPSYS_CREATEPLAYERORGROUP) return;
    int32_t id = static_cast<int32_t>(Get32(buffer + 4));
    // Takes the first free entry. With all ten in use the announcement is lost.
    for (int32_t &entry : DpNewPlayers)
        if (entry == -1) {
            entry = id;
            return;
        }
}

void dp_DestroyPlayer(uint32_t id) {
    // A driver may leave this function out, unlike send and receive, which are called without a
    // check.
    if (dp_Initialised() && DpObject->destroyPlayer) DpObject->destroyPlayer(id);
}

void dp_FreeBuffers() {
    ConnectionCount = 0;
    LobbySettingsRead = false;
}

bool dp_GetModemNames(char *, int *) {
    // There are no modems.
    DpModemCount = 0;
    return false;
}

int32_t dp_TakeNewPlayer() {
    for (int32_t &entry : DpNewPlayers)
        if (entry != -1) {
            int32_t id = entry;
            entry = -1;
            return id;
        }
    return -1;
}
