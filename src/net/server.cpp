#include "net/server.h"

#include <cstring>

#include "core/ddio/timer.h"
#include "net/joinobjects.h"
#include "net/multi.h"
#include "net/worldstate.h"
#include "objects/object.h"

namespace {

void SendSmall(int slot, uint8_t type) {
    uint8_t message[MULTI_HEADER_SIZE];
    int count = 0;
    int lengthAt = multi_StartMessage(type, message, count);
    multi_EndMessage(count, message, lengthAt);
    multi_SendReliableToPlayer(slot, message, count);
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}

} // namespace

bool multi_IsNetworkObject(const Object *obj) {
    if (!obj) return false;
    if (obj->type != OBJ_ROBOT && obj->type != OBJ_CLUTTER && obj->type != OBJ_BUILDING) return false;
    if (!(obj->flags & OF_DIE_WITH_NOTICE) || (obj->flags & OF_DEAD)) return false;
    return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
}

void multi_SendObjectList(int slot) {
    if (!ValidSlot(slot)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    // The destroyed buildings in as many messages as they need; an empty list still goes once.
    int from = 0;
    do {
        int length = multi_BuildObjectList(message, &from);
        multi_SendReliableToPlayer(slot, message, length);
    } while (from < MAX_OBJECTS);
}

void multi_SendObjectListEnd(int slot) {
    if (ValidSlot(slot)) SendSmall(slot, MP_OBJECT_LIST_END);
}

void multi_SendJoinObjects(int slot) {
    if (!ValidSlot(slot)) return;
    Multi->lastSpeedRequest[slot] = timer_Seconds();
    for (int &count : Multi->updateCounts[slot])
        count = 0;

    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0, lengthAt = 0, entries = 0, countAt = 0;
    auto begin = [&] {
        count = 0;
        entries = 0;
        lengthAt = multi_StartMessage(MP_JOIN_OBJECTS, message, count);
        countAt = count++;
    };
    auto send = [&] {
        message[countAt] = static_cast<uint8_t>(entries);
        multi_EndMessage(count, message, lengthAt);
        multi_SendReliableToPlayer(slot, message, count);
        begin();
    };
    begin();
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        const Object &obj = Objects[i];
        int type = obj.type == OBJ_DORMANT ? obj.saved_type : obj.type;
        if (obj.type == OBJ_NONE || !multi_IsJoinableType(type)) continue;
        if (multi_IsNetworkObject(&obj)) {
            int *lists = Multi->updateCounts[slot];
            if (lists[0] < NET_UPDATE_LIST_SIZE)
                Multi->updateLists[slot][0][lists[0]++] = static_cast<uint16_t>(i);
            if (obj.rend.pm.turret_count > 0 && lists[1] < NET_UPDATE_LIST_SIZE)
                Multi->updateLists[slot][1][lists[1]++] = static_cast<uint16_t>(i);
        }
        uint8_t entry[MULTI_JOIN_ENTRY_MAX];
        int length = multi_BuildJoinObject(&obj, entry, sizeof entry);
        if (length <= 0) continue;
        // An entry that would pass the limit starts the next message.
        if (entries == MULTI_JOIN_ENTRIES || count + length >= MULTI_JOIN_MESSAGE_LIMIT) send();
        std::memcpy(message + count, entry, static_cast<size_t>(length));
        count += length;
        entries++;
    }
    if (entries > 0) send();
    multi_SendJoinObjectFlags(slot);
}

void multi_SendJoinObjectFlags(int slot) {
    if (!ValidSlot(slot)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int from = 0;
    do {
        int length = multi_BuildJoinObjectFlags(message, &from);
        multi_SendReliableToPlayer(slot, message, length);
    } while (from < MAX_OBJECTS);
}

void multi_SendJoinObjectsEnd(int slot) {
    if (ValidSlot(slot)) SendSmall(slot, MP_JOIN_OBJECTS_END);
}

void multi_SendWorldStatesEnd(int slot) {
    if (ValidSlot(slot)) SendSmall(slot, MP_WORLD_STATES_END);
}
