// The argument checks the script-safe actions, queries and their receivers share.
#pragma once

#include "core/gamestate.h"
#include "net/multi.h"
#include "mission/demofile.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/room.h"

namespace scriptsafe {

inline bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}
inline bool IsServer() {
    return NetworkGame() && !NetIsClient;
}
inline bool IsClient() {
    return NetworkGame() && NetIsClient;
}

// A machine that only mirrors the game: a network client, or a demo being played back.
inline bool Mirroring() {
    return IsClient() || DemoState == DEMO_PLAYBACK;
}
// The local handle of a server's object slot: through the server-slot table on a client, where the object
// must be one the server made; the slot itself at demo playback. -1 when unknown.
int scriptsafe_HandleOfServerSlot(int slot);

inline Room *RoomAt(int room) {
    if (room < 0 || room > highest_room || room >= MAX_ROOMS || !Rooms[room].used) return nullptr;
    return &Rooms[room];
}
inline Room *RoomWithFace(int room, int face) {
    Room *r = RoomAt(room);
    return r && face >= 0 && face < r->face_count ? r : nullptr;
}
inline Room *RoomWithPortal(int room, int portal) {
    Room *r = RoomAt(room);
    return r && portal >= 0 && portal < r->portal_count ? r : nullptr;
}

inline bool IsPlayerObject(const Object *obj) {
    return obj && obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS;
}
// The player slot of a ship, or of the player whose ship fired a weapon; -1 for other objects.
inline int PlayerOf(const Object *obj) {
    if (!obj) return -1;
    if (IsPlayerObject(obj)) return obj->id;
    if (obj->type == OBJ_WEAPON) {
        const Object *parent = object_FromHandle(obj->parent_handle);
        if (IsPlayerObject(parent)) return parent->id;
    }
    return -1;
}
// The ship object of a player slot, or null.
inline Object *ShipOf(int slot) {
    if (slot < 0 || slot >= MAX_PLAYERS) return nullptr;
    int index = Players[slot].object_index;
    if (index < 0 || index >= MAX_OBJECTS || Objects[index].type == OBJ_NONE) return nullptr;
    return &Objects[index];
}
// A player in the game: slot 0 in single player, a playing slot in a network game.
inline bool PlayerPresent(int slot) {
    if (slot < 0 || slot >= MAX_PLAYERS || !ShipOf(slot)) return false;
    if (!NetworkGame()) return slot == 0;
    return (NetPlayers[slot].flags & NPF_CONNECTED) && NetPlayers[slot].joinState == JOIN_STATE_PLAYING;
}

// The difficulty 0..4 the item factors are indexed by.
int Difficulty();

} // namespace scriptsafe
