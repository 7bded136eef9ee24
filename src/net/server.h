// The server's half of a network game: starting it, accepting and timing out clients, dropping them, and
// the lists with which it answers a joining client's requests.
#pragma once

struct Object;

// Seconds of silence after which the server drops a client: one still loading or leaving, one playing.
constexpr float SERVER_JOIN_TIMEOUT = 150.0f;
constexpr float SERVER_PLAY_TIMEOUT = 10.0f;
// Guards against connections that never mean to play, far above what a real join takes: an accepted join
// request lets its address and port connect for this long; a new connection must ask for its ship this
// soon (a client does so at once, before it loads the level), or it is dropped whatever else it sends; one
// address holds at most this many slots that are not yet playing, so that a host cannot take the game's
// places and players sharing an address with others still join.
constexpr float SERVER_CONNECT_AFTER_JOIN = 30.0f;
constexpr float SERVER_NEWCOMER_DEADLINE = 60.0f;
constexpr int SERVER_JOINING_PER_ADDRESS = 4;

void multi_StartServer(bool ignored, const char *moduleName, int teams);
// The number of teams to play the mission with, -1 when it does not suit the game type or the user
// cancels.
int multi_LoadNetgameMission(const char *missionFile, const char *moduleName, int wantedTeams);
// The module name without a ".h3m" extension into out (size bytes).
void multi_ModuleBaseName(const char *moduleName, char *out, int size);

void multi_AcceptNewConnections();
void multi_CheckPlayerTimeouts();
void multi_DropPlayer(int slot);
void multi_SendPlayerRemoved(int slot);
void multi_RemovePlayerMarkers(int slot);

void multi_SendObjectList(int slot);
void multi_SendObjectListEnd(int slot);
void multi_SendJoinObjects(int slot);
void multi_SendJoinObjectFlags(int slot);
void multi_SendJoinObjectsEnd(int slot);
void multi_SendWorldStatesEnd(int slot);

// A robot, clutter or building known to the clients, alive, that moves by physics or walking.
bool multi_IsNetworkObject(const Object *obj);
