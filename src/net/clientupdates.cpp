/*
 * Decides what each client can see and sends it player positions, shots and object updates
 * accordingly, and also handles the powerups' positions and respawns. Objects are queued per
 * client and list, and multi_SendObjectUpdates empties the queues: what is in sight is sent, what
 * is not is flagged. multi_CollectFlaggedObjects then tells the client to hide the flagged objects
 * and queues them again, so they return once they come into view. The state for this lives in
 * Multi and in the objects' net_masks. multi_UpdateFireRooms has to run before
 * multi_SendPlayerUpdates, which reads the rooms it stores.
 */
#include "net/clientupdates.h"

#include <cmath>

#include "core/clock.h"
#include "core/errors/error.h"
#include "core/gamestate.h"
#include "mission/objscript.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "net/objectstate.h"
#include "net/positions.h"
#include "net/server.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/room.h"
#include "world/roomflags.h"
#include "world/terrain.h"

// The first MultiPendingRespawnCount entries are in use. They are in no fixed order, because a
// removal moves the last one into the gap.
MultiPendingRespawn MultiPendingRespawns[MULTI_PENDING_RESPAWNS];
int MultiPendingRespawnCount = 0;

namespace {

constexpr uint8_t MP_POWERUP_POSITIONS = 42, MP_HIDDEN_OBJECTS = 108;
constexpr int HIDDEN_PER_MESSAGE = 100;
constexpr float FIRE_RAY_LENGTH = 50000.0f, FIRE_RAY_RADIUS = 0.05f;
constexpr uint32_t ROOM_TERRAIN = 0x80000000u;
// The per-object masks: an update withheld from the client, and the client told to hide the object.
constexpr int MASK_MISSED = 0, MASK_HIDDEN = 1;

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}
int Local() {
    return ValidSlot(LocalPlayer) ? LocalPlayer : 0;
}
// Null when the player has no object or its entry is free. The type is not checked further, so a
// caller that needs a player's ship must test for OBJ_PLAYER.
Object *ShipOf(int slot) {
    int index = Players[slot].object_index;
    return index >= 0 && index < MAX_OBJECTS && Objects[index].type != OBJ_NONE ? &Objects[index] : nullptr;
}
bool Playing(int slot) {
    return (NetPlayers[slot].flags & NPF_CONNECTED) && NetPlayers[slot].joinState == JOIN_STATE_PLAYING;
}

// The rooms a client sees from: its ship's, its guided weapon's and those of its small views' objects.
struct Viewpoints {
    // Room for the ship, the guided weapon and three small views.
    int32_t rooms[5];
    int count = 0;
};
Viewpoints ViewpointsOf(int slot) {
    Viewpoints v;
    if (const Object *ship = ShipOf(slot)) v.rooms[v.count++] = ship->room;
    // The pointer may outlive its weapon, so it counts only while it points into Objects and the
    // entry there is still a weapon.
    if (const Object *guided = Players[slot].guided_weapon;
        guided && guided >= Objects && guided < Objects + MAX_OBJECTS && guided->type == OBJ_WEAPON)
        v.rooms[v.count++] = guided->room;
    for (int k = 0; k < 3; k++) {
        // A reference, so that the -1 written below clears the view in Multi itself. Working out
        // the viewpoints can therefore change shared state.
        int16_t &index = Multi->viewObjects[slot][k];
        if (index < 0) continue;
        // What no longer exists, has died or (in the second and third views) is a shot is forgotten.
        const Object *obj = index < MAX_OBJECTS ? &Objects[index] : nullptr;
        if (!obj || obj->type == OBJ_NONE || (obj->flags & OF_DEAD) || (k > 0 && obj->type == OBJ_WEAPON)) {
            index = -1;
            continue;
        }
        v.rooms[v.count++] = obj->room;
    }
    return v;
}
bool SeenFrom(const Viewpoints &v, int32_t room) {
    // One viewpoint that sees the room is enough; with no viewpoints nothing is visible.
    for (int i = 0; i < v.count; i++)
        if (boa_RoomVisibleFrom(v.rooms[i], room)) return true;
    return false;
}

uint32_t Bit(int slot) {
    return 1u << slot;
}
// The word that holds an object's queued mark, 32 objects to a word: object 70 is in word 2 at bit
// 6.
uint32_t &Queued(int slot, int list, int object) {
    return Multi->updateQueued[slot][list][object >> 5];
}

int Build(int list, int object, uint8_t *buffer) {
    switch (list) {
    case NET_LIST_POSITION:
        return multi_BuildObjectPosition(object, buffer);
    case NET_LIST_ANIM:
        return multi_BuildObjectAnimState(object, buffer);
    case NET_LIST_MODEL:
        return multi_BuildObjectModelState(object, buffer);
    default:
        // A length of 0 tells multi_SendObjectUpdates that there is nothing to append.
        return 0;
    }
}

} // namespace

bool multi_ObjectVisibleToClient(const Object *obj, int slot) {
    if (!obj || !ValidSlot(slot)) return false;
    return SeenFrom(ViewpointsOf(slot), obj->room);
}

void multi_SendPlayerUpdates(int slot) {
    if (!ValidSlot(slot)) return;
    const int server = Local();
    const Viewpoints view = ViewpointsOf(slot);
    // Seconds between updates: 20 packets per second give 0.05, and a rate of 0 gives half a
    // second.
    const float interval =
        NetPlayers[slot].packetsPerSecond > 0 ? 1.0f / NetPlayers[slot].packetsPerSecond : 0.5f;
    uint32_t &mask = Multi->visibleMask[slot];
    for (int j = 0; j < MAX_NET_PLAYERS; j++) {
        // In a peer-to-peer game the server sends just its own player.
        if ((Netgame->flags & NF_PEER_PEER) && j != server) continue;
        if (j == server && DedicatedServer) continue;
        const Object *ship = ShipOf(j);
        if (!ship || ship->type != OBJ_PLAYER) continue;
        // Row j, column slot: player j's updates to this client.
        float &timer = Multi->positionTimers[j][slot];
        // The server's own row is neither advanced nor reset in this function.
        if (j != server) timer += FrameDuration;
        if (j == slot) continue;
        if (!Playing(j)) {
            // A player who is not playing is struck from both masks, this client's and its own.
            Multi->visibleMask[j] &= ~Bit(slot);
            mask &= ~Bit(j);
            continue;
        }
        const NetFireRecord &fire = Multi->fire[j];
        bool fired = fire.kind != 0;
        // A shot is sent without waiting for the interval; otherwise nothing happens until the
        // timer has passed it.
        if (!(timer > interval) && !fired) continue;
        if (j != server) timer = 0;
        // A secondary weapon is heard everywhere; a primary shot wherever it lands in sight.
        bool visible = SeenFrom(view, ship->room) ||
                       (fired && ((fire.data[0] & 0x7F) >= 10 || SeenFrom(view, Multi->fireRooms[j])));
        if (!visible) {
            mask &= ~Bit(j);
            continue;
        }
        mask |= Bit(j);
        uint8_t datagram[MULTI_SEND_BUFFER];
        int count = 0;
        multi_BuildPlayerPosition(j, datagram, count);
        // Counted before fire and guided weapon are appended, so the figure covers position bytes
        // only.
        NetPlayers[slot].positionBytesSent += count;
        // Fire of kind 1 rides in the same datagram as the position, while kind 2 goes out below
        // as a reliable message of its own.
        if (fire.kind == 1) multi_BuildPlayerFire(j, datagram, count);
        multi_BuildGuidedWeaponPosition(j, datagram, count);
        if (count > 0) multi_SendDatagram(slot, datagram, count);
        if (fire.kind == 2) {
            uint8_t shot[MULTI_SEND_BUFFER];
            int n = 0;
            multi_BuildPlayerFire(j, shot, n);
            if (n > 0) multi_SendReliableToPlayer(slot, shot, n, true);
        }
    }
}

// Casts a ray from each firing ship along its nose and stores the room where it ends.
// multi_SendPlayerUpdates uses that room to show a shot to clients who see where it lands but not
// the ship.
void multi_UpdateFireRooms() {
    for (int slot = 0; slot < MAX_NET_PLAYERS; slot++) {
        if (!Playing(slot) || Multi->fire[slot].kind == 0) continue;
        const Object *ship = ShipOf(slot);
        if (!ship) continue;
        Vector3 end{ship->pos.x + ship->orient.f.x * FIRE_RAY_LENGTH,
                    ship->pos.y + ship->orient.f.y * FIRE_RAY_LENGTH,
                    ship->pos.z + ship->orient.f.z * FIRE_RAY_LENGTH};
        CastQuery q = fvi_Query(&ship->pos, &end, ship->room, FIRE_RAY_RADIUS, object_Slot(ship), nullptr, 0);
        CastResult result{};
        // The ship's own room and position are filled in as starting values for the result.
        result.end_room = ship->room;
        result.hit_point = ship->pos;
        fvi_Cast(&q, &result);
        int32_t room = result.end_room;
        // A terrain room is kept as it is. An indoor number outside the table becomes one past the
        // last room, so 41 when highest_room is 40, and a room marked as outside is replaced by
        // the terrain cell at the hit point.
        if (!(static_cast<uint32_t>(room) & ROOM_TERRAIN)) {
            if (room > highest_room || room < 0)
                room = highest_room + 1;
            else if (Rooms[room].flags & ROOMF_OUTSIDE)
                room = terrain_CellRoomAt(&result.hit_point);
        }
        Multi->fireRooms[slot] = room;
    }
}

bool multi_QueueUpdate(int slot, int list, const Object *obj) {
    if (!ValidSlot(slot) || list < 0 || list >= NET_UPDATE_LISTS || !obj) return false;
    int index = object_Slot(obj);
    if (index < 0 || index >= MAX_OBJECTS) return false;
    uint32_t &word = Queued(slot, list, index);
    uint32_t bit = 1u << (index & 31);
    int &count = Multi->updateCounts[slot][list];
    // Returns false both for an object already in the list and for a full list, so an object
    // stands in a list at most once.
    if ((word & bit) || count >= NET_UPDATE_LIST_SIZE) return false;
    word |= bit;
    // The handle is stored instead of the index, so that an object gone before sending can be
    // noticed.
    Multi->updateLists[slot][list][count++] = obj->handle;
    return true;
}

// Counts and marks must be cleared together: a mark left behind would make multi_QueueUpdate
// refuse that object from then on.
void multi_ClearUpdateLists(int slot) {
    if (!ValidSlot(slot)) return;
    for (int list = 0; list < NET_UPDATE_LISTS; list++) {
        Multi->updateCounts[slot][list] = 0;
        for (uint32_t &word : Multi->updateQueued[slot][list])
            word = 0;
    }
}

void multi_CollectMovingObjects(int slot) {
    if (!ValidSlot(slot)) return;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        // An object that came to rest this frame is sent once more, so that clients see it stop where it
        // stopped instead of drifting on at the speed of its last update.
        if (obj.type == OBJ_NONE || !(obj.flags & (OF_MOVED | OF_AT_REST)) || !multi_IsNetworkObject(&obj))
            continue;
        multi_QueueUpdate(slot, NET_LIST_POSITION, &obj);
        // Once the list is full further requests would be refused, so the scan ends.
        if (Multi->updateCounts[slot][NET_LIST_POSITION] >= NET_UPDATE_LIST_SIZE) break;
    }
}

void multi_FlagObjectForClient(int slot, Object *obj) {
    if (obj && ValidSlot(slot)) obj->net_masks[MASK_MISSED] |= Bit(slot);
}

void multi_SendObjectUpdates(int slot) {
    if (!ValidSlot(slot)) return;
    const Viewpoints view = ViewpointsOf(slot);
    for (int list = 0; list < NET_UPDATE_LISTS; list++) {
        const int count = Multi->updateCounts[slot][list];
        for (int i = 0; i < count; i++) {
            Object *obj = object_FromHandle(Multi->updateLists[slot][list][i]);
            // The handle no longer leads to an object, so the update is dropped.
            if (!obj) continue;
            if (SeenFrom(view, obj->room)) {
                uint8_t message[MULTI_SEND_BUFFER];
                int length = Build(list, object_Slot(obj), message);
                if (length > 0) multi_AppendToPacketBuffer(slot, message, length);
                // The client is being shown the object again, so the next time it drops out of
                // sight a new hide message is due.
                obj->net_masks[MASK_HIDDEN] &= ~Bit(slot);
            } else {
                multi_FlagObjectForClient(slot, obj);
            }
        }
    }
    // The lists must be empty before multi_CollectFlaggedObjects fills them for the next pass;
    // clearing them after it would lose those entries.
    multi_ClearUpdateLists(slot);
    multi_FlushPacketBuffer(slot);
    multi_CollectFlaggedObjects(slot);
}

void multi_CollectFlaggedObjects(int slot) {
    if (!ValidSlot(slot)) return;
    static uint16_t hide[MAX_OBJECTS];
    int n = 0;
    const uint32_t bit = Bit(slot);
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object &obj = Objects[i];
        if (obj.type == OBJ_NONE || !(obj.net_masks[MASK_MISSED] & bit)) continue;
        if (multi_IsNetworkObject(&obj)) {
            // The index is sent only when the object goes out of sight, not again on each pass
            // while it stays hidden.
            if (!(obj.net_masks[MASK_HIDDEN] & bit)) {
                hide[n++] = static_cast<uint16_t>(i);
                obj.net_masks[MASK_HIDDEN] |= bit;
            }
            // Queued in all lists, so that position, animation and model are brought up to date
            // together when the object is seen again. If it is still out of sight at the next
            // pass, it is flagged anew.
            for (int list = 0; list < NET_UPDATE_LISTS; list++)
                multi_QueueUpdate(slot, list, &obj);
        }
        obj.net_masks[MASK_MISSED] &= ~bit;
    }
    multi_SendHiddenObjects(slot, hide, n);
}

void multi_SendHiddenObjects(int slot, const uint16_t *indices, int count) {
    if (!ValidSlot(slot) || !indices) return;
    // Splits the indices into messages of at most 100: 250 go out as 100, 100 and 50, and a count
    // of 0 sends nothing.
    for (int from = 0; from < count; from += HIDDEN_PER_MESSAGE) {
        int n = count - from < HIDDEN_PER_MESSAGE ? count - from : HIDDEN_PER_MESSAGE;
        uint8_t message[MULTI_SEND_BUFFER];
        int at = 0;
        int lengthAt = multi_StartMessage(MP_HIDDEN_OBJECTS, message, at);
        MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, at);
        w.Short(static_cast<uint16_t>(n));
        for (int i = 0; i < n; i++)
            w.Short(indices[from + i]);
        if (w.failed) return;
        multi_EndMessage(w.count, message, lengthAt);
        multi_SendReliableToPlayer(slot, message, w.count);
    }
}

void multi_SendPowerupPositions() {
    if (NetIsClient) return;
    // -2 means not looked up yet, so the name is searched at most once per call and only if a
    // resting powerup is found.
    int invisible = -2;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        if (obj.type != OBJ_POWERUP || (obj.flags & OF_DEAD) || !(obj.flags & OF_AT_REST)) continue;
        if (invisible == -2) invisible = objinfo_IndexByName("InvisiblePowerup");
        if (obj.id == invisible) continue;
        uint8_t message[MULTI_SEND_BUFFER];
        int count = 0;
        int lengthAt = multi_StartMessage(MP_POWERUP_POSITIONS, message, count);
        MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
        w.Short(static_cast<uint16_t>(i));
        w.Float(obj.pos.x);
        w.Float(obj.pos.y);
        w.Float(obj.pos.z);
        uint32_t room = static_cast<uint32_t>(obj.room);
        // The room is sent as its low 16 bits and a terrain byte: 0x80000005 goes out as 5 and 1.
        w.Short(static_cast<uint16_t>(room & 0xFFFF));
        w.Byte((room & ROOM_TERRAIN) ? 1 : 0);
        multi_EndMessage(w.count, message, lengthAt);
        multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_LEVEL_OBJECTS);
    }
}

// Here slot is the index of the powerup's object, not of a player. Its place is freed first, even
// when the pending list is full and no respawn can be noted.
void multi_RequestPowerupRespawn(int slot, int definition, float factor) {
    if (NetIsClient) return;
    for (int i = 0; i < MultiPowerupPlacementCount; i++)
        if (MultiPowerupPlacements[i].object == slot) MultiPowerupPlacements[i].placed = 0;
    if (MultiPendingRespawnCount >= MULTI_PENDING_RESPAWNS) return;
    // With a respawn time of 30, a factor of 0.5 and the clock at 100, the powerup is due at 115.
    MultiPendingRespawns[MultiPendingRespawnCount++] = {
        static_cast<int16_t>(definition), GameClock + static_cast<float>(Netgame->respawnTime) * factor};
}

void multi_RespawnPowerups() {
    if (NetIsClient) return;
    for (int k = 0; k < MultiPendingRespawnCount;) {
        MultiPendingRespawn pending = MultiPendingRespawns[k];
        if (!(pending.due < GameClock)) {
            k++;
            continue;
        }
        int candidates[MULTI_POWERUP_PLACEMENTS];
        int n = 0;
        bool anywhere = (Netgame->flags & NF_RANDOMIZE_RESPAWN) != 0;
        for (int i = 0; i < MultiPowerupPlacementCount; i++) {
            const MultiPowerupPlacement &p = MultiPowerupPlacements[i];
            // A free place normally takes just its own kind of powerup; with NF_RANDOMIZE_RESPAWN
            // each free place qualifies.
            if (!p.placed && (anywhere || p.definition == pending.definition)) candidates[n++] = i;
        }
        // The rest wait for a place to come free.
        if (n == 0) return;
        MultiPowerupPlacement &place = MultiPowerupPlacements[candidates[rnd_Next() % n]];
        place.placed = 1;
        int object =
            object_New(OBJ_POWERUP, pending.definition, place.room, &place.pos, nullptr, OBJECT_HANDLE_NONE);
        if (object >= 0) {
            multi_SendObject(&Objects[object]);
            objscript_Bind(&Objects[object], true);
            // Remembered so that multi_RequestPowerupRespawn can find and free this place when the
            // object is taken.
            place.object = object;
        }
        // The last entry fills the gap and k stays where it is, so the moved entry is examined
        // next.
        MultiPendingRespawns[k] = MultiPendingRespawns[--MultiPendingRespawnCount];
    }
}
