// The server's per-client updates: where the other players are, how the server's objects move and animate,
// where loose powerups come to rest and which objects a client cannot see, each client sent only what it
// can see from its viewpoints; and the powerups that come back after being taken.
#pragma once

#include <cstdint>

struct Object;

// Positions of the other players (with their fire and guided weapons) to one client, each as often as the
// client's packet rate allows and only while the client can see the player or the player's shot.
void multi_SendPlayerUpdates(int slot);
// Whether the object's room can be seen from the room of the client's ship, its guided weapon or an
// object of its small views.
bool multi_ObjectVisibleToClient(const Object *obj, int slot);
// Puts the object on one of the client's lists unless it is there already or the list holds 700; false
// when it was not added.
bool multi_QueueUpdate(int slot, int list, const Object *obj);
// Empties the client's four lists.
void multi_ClearUpdateLists(int slot);
// The moving server objects go on the client's position list.
void multi_CollectMovingObjects(int slot);
// Drains the client's four lists into its send buffer, what it sees, and flags what it does not.
void multi_SendObjectUpdates(int slot);
// Hides from the client the objects flagged for it and lists them to be tried again.
void multi_CollectFlaggedObjects(int slot);
void multi_FlagObjectForClient(int slot, Object *obj);
// HiddenObjects messages of at most 100 indices each.
void multi_SendHiddenObjects(int slot, const uint16_t *indices, int count);
// The room each pending shot of a playing slot reaches.
void multi_UpdateFireRooms();
// Every powerup that came to rest this frame, to every client.
void multi_SendPowerupPositions();
// Puts back the powerups whose time has come, at a free place of their kind (or any free place when
// the game randomises them).
void multi_RespawnPowerups();

// Powerups waiting to come back: the definition and the game time it is due.
constexpr int MULTI_PENDING_RESPAWNS = 300;
struct MultiPendingRespawn {
    int16_t definition;
    float due;
};
extern MultiPendingRespawn MultiPendingRespawns[MULTI_PENDING_RESPAWNS];
extern int MultiPendingRespawnCount;
