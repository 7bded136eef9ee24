/*
 * Carries the use of inventory entries between a client and its server. A client's request names
 * an entry by a match id, or by the server's object number when the entry is a carried object; the
 * server turns that into its own keys, then selects and uses the entry on the sender's ship. If
 * the use succeeds, it sends a notice and the clients take the entry from their copy of that
 * player's inventory. Table indices and object handles belong to one machine, so both messages are
 * translated on the way out and again on the way in.
 */
#include "net/inventoryuse.h"

#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/inventory.h"

namespace {

constexpr uint8_t MP_INVENTORY_USE_REQUEST = 59, MP_INVENTORY_USED = 60;
// Whole messages: after the header come 2 bytes of field and 4 of id, and the used notice adds 1
// byte for the slot. The receivers drop a message of another length.
constexpr int REQUEST_LENGTH = 9, USED_LENGTH = 10;
constexpr int KIND_WEAPON = 5;

// The match id of an entry's definition: the weapon table's for weapon entries, the generic table's (which
// every object kind shares) for the rest.
uint32_t EntryId(int keyType, int keyId) {
    // Both senders take a result of 0 as "no such definition" and send nothing.
    return static_cast<uint32_t>(
        MultiGetMatchChecksum(keyType == KIND_WEAPON ? KIND_WEAPON : OBJ_POWERUP, keyId));
}

// An entry named on the wire, as this machine keys it: the inventory and the key; false when this
// machine has no such definition or object.
struct Entry {
    Inventory *inventory = nullptr;
    int keyType = 0, keyId = 0;
};
// An id of -1 marks a carried object, and field is then the server's number for it; otherwise
// field is the entry's kind and id its match id.
bool FromWire(int slot, int field, int32_t id, bool serverIndex, Entry *out) {
    PlayerRecord &player = Players[slot];
    if (id == -1) {
        const Object *obj = nullptr;
        // The server finds the object under its own number. A client has to go through
        // ServerObjectMap, where 0xFFFF means it has no counterpart for that number.
        if (serverIndex) {
            if (field <= ObjectHighest && field < MAX_OBJECTS && Objects[field].type != OBJ_NONE)
                obj = &Objects[field];
        } else if (field < MULTI_OBJECT_MAP && ServerObjectMap[field] != 0xFFFF &&
                   ServerObjectMap[field] < MAX_OBJECTS && Objects[ServerObjectMap[field]].type != OBJ_NONE) {
            obj = &Objects[ServerObjectMap[field]];
        }
        if (!obj) return false;
        *out = {player.inventory, static_cast<int>(obj->handle), -1};
    } else if (field == KIND_WEAPON) {
        // Weapon entries are kept in the player's countermeasures inventory, the other kinds in
        // the general one.
        int weapon = multi_FindWeaponById(id);
        if (weapon < 0) return false;
        *out = {player.countermeasures, KIND_WEAPON, weapon};
    } else {
        int definition = multi_FindGenericById(id);
        if (definition < 0) return false;
        *out = {player.inventory, field, definition};
    }
    // A slot without the inventory counts as a failure, so callers may use the pointer once this
    // returns true.
    return out->inventory != nullptr;
}

} // namespace

void multi_SendInventoryUseRequest(int keyType, int keyId) {
    if (!NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    int field = keyType;
    // Goes out as 0xFFFFFFFF, which the receiver's cast to int32_t turns back into the -1 that
    // marks a carried object.
    uint32_t id = static_cast<uint32_t>(-1);
    if (keyId == -1) {
        const Object *obj = object_FromHandle(static_cast<ObjectHandle>(keyType));
        if (!obj) return;
        int local = object_Slot(obj);
        if (local >= MULTI_OBJECT_MAP || LocalObjectMap[local] == 0xFFFF) return;
        // The local slot means nothing to the server, so its own number for the object travels
        // instead.
        field = LocalObjectMap[local];
    } else {
        id = EntryId(keyType, keyId);
        if (id == 0) return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_INVENTORY_USE_REQUEST, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(field));
    w.Int(id);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToServer(message, w.count);
}

void multi_DoInventoryUseRequest(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    if (!message || length != REQUEST_LENGTH || sender < 0 || sender >= MAX_NET_PLAYERS) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int field = r.Short();
    int32_t id = static_cast<int32_t>(r.Int());
    Entry e;
    // The message carries no slot: the entry is looked up in the inventory of the player who sent
    // the request.
    if (r.failed || !FromWire(sender, field, id, true, &e)) return;
    int index = Players[sender].object_index;
    if (index < 0 || index >= MAX_OBJECTS || Objects[index].type == OBJ_NONE) return;
    // UseSelected works on the current selection, so the entry has to be selected first. The
    // clients hear of it only when the use reports success; otherwise their copies stay as they
    // are.
    if (!e.inventory->TrySelect(e.keyType, e.keyId)) return;
    if (e.inventory->UseSelected(&Objects[index])) multi_SendInventoryUsed(sender, e.keyType, e.keyId);
}

void multi_SendInventoryUsed(int slot, int keyType, int keyId) {
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
    int field = keyType;
    uint32_t id = static_cast<uint32_t>(-1);
    if (keyId == -1) {
        const Object *obj = object_FromHandle(static_cast<ObjectHandle>(keyType));
        if (!obj) return;
        // The server's own slot number goes out untranslated; each client maps it in FromWire.
        field = object_Slot(obj);
    } else {
        id = EntryId(keyType, keyId);
        if (id == 0) return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_INVENTORY_USED, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(field));
    w.Int(id);
    w.Byte(static_cast<uint8_t>(slot));
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_NONE, true);
}

void multi_DoInventoryUsed(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    if (!message || length != USED_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int field = r.Short();
    int32_t id = static_cast<int32_t>(r.Int());
    int slot = r.Byte();
    Entry e;
    if (r.failed || slot >= MAX_NET_PLAYERS || !FromWire(slot, field, id, false, &e)) return;
    e.inventory->RemoveEntry(e.keyType, e.keyId);
}
