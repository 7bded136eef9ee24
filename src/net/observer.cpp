/*
 * Moves ships into and out of observing, swaps in a ship the server imposes and strips players to
 * the starting loadout. A client that wants to observe only sends a request; the server checks it
 * against the slot's ship object, picks the start, announces the outcome and applies it, and
 * clients apply the announcement through the same function. Objects travel under the server's
 * numbers, translated by LocalObjectMap on the way out and by ServerObjectMap on the way in. A
 * loadout reset runs on the server first and then on the client it names, so both copies of the
 * player agree.
 */
#include "net/observer.h"

#include <cstring>

#include "core/localization.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/battery.h"
#include "robots/inventory.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hudmessage.h"

namespace {

constexpr uint8_t MP_OBSERVER_REQUEST = 64, MP_OBSERVER_CHANGE = 65, MP_SHIP_CHANGE = 118,
                  MP_INVENTORY_ITEM_BY_NAME = 122;
// Lengths include the 3-byte header. A request is slot, mode and switch, 3 + 3 = 6; a change adds
// a two-byte start, 3 + 5 = 8; mode 1 adds four more for the object's number, giving 10 and 12.
constexpr int OBSERVER_REQUEST_LENGTH = 6, OBSERVER_CHANGE_LENGTH = 8, OBSERVED_OBJECT_SIZE = 4,
              ITEM_BY_NAME_LENGTH = 4;
constexpr int OBSERVE_OBJECT_MODE = 1;
constexpr float OBSERVER_MIN_SHIELDS = 50.0f;
constexpr int STRING_OBSERVER_SHIELDS = 581;
// The weapons a reset player keeps: the laser, the concussion missile and the flare.
constexpr uint32_t STARTING_WEAPONS = 0x100401;
constexpr int QUAD_BATTERIES[2] = {0, 5};

// Gives slot 0 when LocalPlayer is out of range, so the result can index the player tables without
// another check.
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}
bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}
// The slot's ship object whatever it is now (player ship, observer or ghost), when it carries the slot's id.
Object *OwnShip(int slot) {
    if (!ValidSlot(slot)) return nullptr;
    int index = Players[slot].object_index;
    if (index < 0 || index >= MAX_OBJECTS || Objects[index].type == OBJ_NONE) return nullptr;
    // An index that by now belongs to an object with another id gives null instead of somebody
    // else's object.
    return Objects[index].id == slot ? &Objects[index] : nullptr;
}
// The number is unsigned, so the 0xFFFFFFFF a request carries for an unknown object fails the
// range tests. Should ObjectHighest be -1, the cast makes it the largest number, and then the
// MAX_OBJECTS test alone keeps the index inside the array.
bool ObjectInUse(uint32_t index) {
    return index <= static_cast<uint32_t>(ObjectHighest) && index < MAX_OBJECTS &&
           Objects[index].type != OBJ_NONE;
}

// The object is in the server's numbering. A request has no start of its own; it stays 0 until the
// server fills it in.
struct ObserverBody {
    int slot, mode;
    bool on;
    int start;
    uint32_t object; // with the object mode only
};

// localObject must already be this machine's own index, because b.object may be the server's
// number and is not used here. A slot without a matching ship object is left alone.
void ApplyObserverChange(const ObserverBody &b, int localObject) {
    if (!OwnShip(b.slot)) return;
    if (b.on) {
        player_Observe(b.slot, b.mode, b.mode == OBSERVE_OBJECT_MODE ? localObject : -1);
    } else {
        player_StopObserving(b.slot);
        // The start counts only on this way out; on entering it is sent as 0 and not read.
        player_MoveToStart(b.slot, b.start);
    }
}

// Server: the request is checked against the ship's kind, then announced and applied.
void ApplyObserverRequest(ObserverBody b) {
    Object *ship = OwnShip(b.slot);
    if (!ship) return;
    // Entering needs a player ship and leaving needs an observer. A repeated request, or one from
    // a ghost, ends here with nothing sent.
    if (b.on ? ship->type != OBJ_PLAYER : ship->type != OBJ_OBSERVER) return;
    bool withObject = b.mode == OBSERVE_OBJECT_MODE;
    if (withObject && !ObjectInUse(b.object)) return;
    // Only the server picks the start and the number travels in the message, so each machine puts
    // the ship in the same place.
    b.start = b.on ? 0 : player_PickStart(b.slot);
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBSERVER_CHANGE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(b.slot));
    w.Byte(static_cast<uint8_t>(b.mode));
    w.Byte(b.on ? 1 : 0);
    w.Short(static_cast<uint16_t>(b.start));
    if (withObject) w.Int(b.object);
    multi_EndMessage(w.count, message, lengthAt);
    // -1 is no player's slot, so the client that asked is not left out; it changed nothing when it
    // sent the request and depends on this message.
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_PLAYERS);
    ApplyObserverChange(b, withObject ? static_cast<int>(b.object) : -1);
}

// Strips the player to the starting loadout.
void ResetLoadout(int slot) {
    PlayerRecord &player = Players[slot];
    // Without a ship object only the battery flags and the quad item are skipped; ammunition,
    // weapons and energy below are still reset.
    if (Object *ship = OwnShip(slot)) {
        bool quad = false;
        for (int battery : QUAD_BATTERIES)
            if (BatteryState *s = weapon_BatteryState(ship, battery)) quad |= (s->flags & BSF_QUAD) != 0;
        // Both batteries are looked at before either is cleared, so a flag on battery 5 alone
        // still clears both and takes the QuadLaser entry out once.
        if (quad) {
            for (int battery : QUAD_BATTERIES)
                if (BatteryState *s = weapon_BatteryState(ship, battery)) s->flags &= ~BSF_QUAD;
            int quadLaser = objinfo_IndexByName("QuadLaser");
            if (quadLaser >= 0 && player.inventory) player.inventory->RemoveEntry(OBJ_POWERUP, quadLaser);
        }
    }
    for (int16_t &ammo : player.ammo)
        ammo = 0;
    // The mask sets bits 0, 10 and 20; the two triggers below start with 0 and 10, which are both
    // in it.
    player.weapon_flags = STARTING_WEAPONS;
    player.weapon[0] = TriggerState{0, 0, -1};
    player.weapon[1] = TriggerState{10, 0, -1};
    player.energy = 0;
    if (player.countermeasures)
        player.countermeasures->RemoveByMode(InventoryObjectFlags::Clear, InventoryRemoval::Reset);
}

// Resets the server's copy first, then tells the one client whose slot it is. The server's own
// player needs no message.
void SendItemByName(int slot) {
    ResetLoadout(slot);
    if (slot == Local()) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_INVENTORY_ITEM_BY_NAME, message, count);
    message[count++] = static_cast<uint8_t>(slot);
    multi_EndMessage(count, message, lengthAt);
    multi_SendReliableToPlayer(slot, message, count);
}

} // namespace

// Observers.

void multi_RequestObserverMode(int mode, bool on, int objectIndex) {
    int me = Local();
    Object *ship = OwnShip(me);
    if (!ship) return;
    // Only entering is tested, so leaving works at any strength: 49.9 shields give the message and
    // stop, exactly 50 pass. The test comes before the network check, so the message also shows
    // outside a network game.
    if (on && ship->shields < OBSERVER_MIN_SHIELDS) {
        hud_AddMessage("%s", loc_StringById(STRING_OBSERVER_SHIELDS));
        return;
    }
    if (!multi_InGame()) return;
    uint32_t object = 0;
    if (mode == OBSERVE_OBJECT_MODE) {
        // The server knows the object by its own number.
        object = 0xFFFFFFFFu;
        if (objectIndex >= 0 && objectIndex < MAX_OBJECTS) {
            // The server's own indexes and a player's ship go out as they are; a client translates
            // anything else. Where the map holds 0xFFFF, object stays 0xFFFFFFFF, and the server
            // ignores the request because no such object is in use.
            if (!NetIsClient || Objects[objectIndex].type == OBJ_PLAYER)
                object = static_cast<uint32_t>(objectIndex);
            else if (objectIndex < MULTI_OBJECT_MAP && LocalObjectMap[objectIndex] != 0xFFFF)
                object = LocalObjectMap[objectIndex];
        }
    }
    // The server skips the wire and takes the same path as a received request, with start 0 to be
    // filled in there.
    if (!NetIsClient) {
        ApplyObserverRequest(ObserverBody{me, mode, on, 0, object});
        return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBSERVER_REQUEST, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(me));
    w.Byte(static_cast<uint8_t>(mode));
    w.Byte(on ? 1 : 0);
    if (mode == OBSERVE_OBJECT_MODE) w.Int(object);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToServer(message, w.count);
}

void multi_DoObserverRequest(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    // A request makes sense only on the server, so a client that receives one leaves the game,
    // while a malformed request on the server is merely dropped.
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    if (!message || length < OBSERVER_REQUEST_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    ObserverBody b{};
    b.slot = r.Byte();
    b.mode = r.Byte();
    b.on = r.Byte() != 0;
    int expected = OBSERVER_REQUEST_LENGTH + (b.mode == OBSERVE_OBJECT_MODE ? OBSERVED_OBJECT_SIZE : 0);
    if (b.mode == OBSERVE_OBJECT_MODE) b.object = r.Int();
    // The length must be exactly 6 or 10 to match the mode, and a player may ask only for its own
    // slot.
    if (r.failed || length != expected || !ValidSlot(b.slot) || b.slot != sender) return;
    ApplyObserverRequest(b);
}

void multi_DoObserverChange(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length < OBSERVER_CHANGE_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    ObserverBody b{};
    b.slot = r.Byte();
    b.mode = r.Byte();
    b.on = r.Byte() != 0;
    // The start travels as an unsigned short and gets its sign back here, so 0xFFFF becomes -1.
    b.start = static_cast<int16_t>(r.Short());
    int expected = OBSERVER_CHANGE_LENGTH + (b.mode == OBSERVE_OBJECT_MODE ? OBSERVED_OBJECT_SIZE : 0);
    if (b.mode == OBSERVE_OBJECT_MODE) b.object = r.Int();
    if (r.failed || length != expected || !ValidSlot(b.slot)) return;
    int local = -1;
    if (b.mode == OBSERVE_OBJECT_MODE) {
        uint16_t mapped = b.object < MULTI_OBJECT_MAP ? ServerObjectMap[b.object] : 0xFFFF;
        // An object missing here means this client's objects no longer match the server's, so it
        // leaves the game instead of watching the wrong thing.
        if (mapped == 0xFFFF || mapped >= MAX_OBJECTS || Objects[mapped].type == OBJ_NONE) {
            multi_ErrorAndLeave();
            return;
        }
        local = mapped;
    }
    ApplyObserverChange(b, local);
}

// The ship the server imposes.

void multi_SendShipChange(int slot, const char *ship) {
    multi_LogSend("ShipChange", slot, 0, 0, 0, 0);
    if (NetIsClient || !ValidSlot(slot) || !ship) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_SHIP_CHANGE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    // The name is cut to one less than its table field, leaving room for the zero byte written
    // next; the receiver drops a name without one.
    w.Bytes(ship, static_cast<int>(strnlen(ship, sizeof(ShipInfo::name) - 1)));
    w.Byte(0);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToPlayer(slot, message, w.count, true);
}

void multi_DoShipChange(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length <= MULTI_HEADER_SIZE) return;
    const char *name = reinterpret_cast<const char *>(message + MULTI_HEADER_SIZE);
    int size = length - MULTI_HEADER_SIZE;
    // The terminator must lie inside the message, since the name is used as a C string from here
    // on.
    if (!std::memchr(name, 0, static_cast<size_t>(size))) return;
    int ship = ship_IndexByName(name);
    // A name this machine does not know falls back to ship 0, so the player still gets a ship.
    if (ship < 0) ship = 0;
    player_SetShipModel(Local(), ship);
    // The old cockpit and HUD bitmaps are released before the new ones load, and the mode is set
    // again last, when the graphics are in place.
    cockpit_Free();
    hud_FreeBitmaps();
    hud_LoadBitmaps();
    cockpit_Load(ship);
    int mode = hud_GetMode();
    if (mode == HUD_COCKPIT || mode == HUD_FULLSCREEN) hud_SetMode(mode);
}

// The loadout reset.

void multi_SendWeaponsReset(int player) {
    multi_LogSend("WeaponsReset", player, 0, 0, 0, 0);
    multi_SendInventoryItemByName(player);
}

void multi_SendInventoryItemByName(int slot) {
    // Outside a network game nothing is sent, and a negative slot means the local player instead
    // of everyone.
    if (!multi_InGame()) {
        int own = slot < 0 ? Local() : slot;
        if (ValidSlot(own)) ResetLoadout(own);
        return;
    }
    // Only the server may reset loadouts in a network game; a client that gets here leaves it.
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    if (slot >= 0) {
        if (ValidSlot(slot)) SendItemByName(slot);
        return;
    }
    // Every player in the game; those still joining get the starting loadout with their new life.
    for (int i = 0; i < MAX_NET_PLAYERS; i++)
        if ((NetPlayers[i].flags & NPF_CONNECTED) && NetPlayers[i].joinState == JOIN_STATE_PLAYING)
            SendItemByName(i);
}

void multi_DoInventoryItemByName(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != ITEM_BY_NAME_LENGTH) return;
    int slot = message[MULTI_HEADER_SIZE];
    // The reset is applied only to this machine's own player.
    if (slot != Local()) return;
    ResetLoadout(slot);
}
