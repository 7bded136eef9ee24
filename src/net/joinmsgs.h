// The messages of a client's join steps that carry requests, answers and addresses, both ends.
#pragma once

#include <cstdint>

#include "h3net.h"

// JoinResponse answers.
constexpr int JOIN_ACCEPTED = 0;
constexpr int JOIN_NOT_SERVER = 1;
constexpr int JOIN_REFUSED = 2;
constexpr int JOIN_NO_START = 3;
constexpr int JOIN_FULL = 4;

// The version tag online-service join messages carry, the same in every client and server of this version.
constexpr uint32_t MULTI_ONLINE_VERSION_TAG = 0x4833'0109;
// The team a PlayerInfo gives a player that has none, and the highest team it stores.
constexpr uint8_t MULTI_NO_TEAM = 255;
constexpr uint8_t MULTI_MAX_TEAM = 4;
// The online-service id: at most 11 characters.
constexpr int MULTI_ONLINE_ID = 12;
// The ships a player is given when the one asked for is not allowed, in order.
extern const char *const MultiDefaultShips[3];

// The LobbyInfo body the waiting menu receives.
constexpr int MULTI_LOBBY_INFO = 641;

// The answer the server gives a join request from the address now.
int multi_JoinAnswer(const NetworkAddress *from);
// Forgets which addresses asked lately (tests).
void multi_ResetJoinAnswers();

void multi_DoJoinRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoJoinResponse(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_SendClientAddress(uint32_t serial);
void multi_DoClientAddress(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// RequestPlayers, RequestObjectList, RequestJoinObjects, RequestWorldStates: the client sends its slot; the
// server moves the slot's join state on.
void multi_SendStepRequest(uint8_t type);
void multi_DoStepRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoPlayerListEnd(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoWorldStatesEnd(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_SendPlayerEntered();
void multi_SendMyPlayerInfo();
void multi_DoMyPlayerInfo(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_SendServerLoading();
void multi_SendLobbyInfoRequest(const NetworkAddress *to);
void multi_DoLobbyInfoRequest(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoLobbyInfo(const uint8_t *message, int length, int sender, const NetworkAddress *from);
// The menu's buffer of MULTI_LOBBY_INFO bytes and its ready flag; null for none.
void multi_SetLobbyBuffer(char *buffer, bool *ready);
// Whether the lobby list leaves out slot 0 (a dedicated server).
void multi_SetLobbySkipsServer(bool (*skip)());
bool multi_LobbySkipsServer();

// The server tells a joining client (to) of one player (slot), the client itself included, and ends the
// list with the number of players it described.
void multi_SendPlayerInfo(int to, int slot);
void multi_DoPlayerInfo(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_SendPlayerListEnd(int slot);
// The server announces an entered player to every other client at the object lists or beyond, and takes
// the announcement itself.
void multi_SendNewPlayer(int slot);
void multi_DoNewPlayer(const uint8_t *message, int length, int sender, const NetworkAddress *from);
void multi_DoPlayerEntered(const uint8_t *message, int length, int sender, const NetworkAddress *from);
