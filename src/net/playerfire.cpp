/*
 * Repeats players' shots on other machines, along with battery switches, guided and remote weapons
 * and item shots. In one scheme the firing machine stores its shot in the slot's record in
 * Multi->fire, PlayerFire is built from it, and receivers discharge the same battery. In the other
 * a client only reports its fire state; the server checks ownership and ammunition, sends out the
 * pose of its own copy of the ship and fires, and clients fire from that pose. Both set the
 * battery's firing step and quad flag before discharging, so the shot follows the sender's state.
 * Item shots and battery switches are likewise passed on by the server after its own checks.
 */
#include "net/playerfire.h"

#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "mission/demofile.h"
#include "net/multi.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "net/positions.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/battery.h"
#include "robots/launch.h"
#include "robots/weaponflight.h"

namespace {

constexpr uint8_t MP_PLAYER_FIRE = 11, MP_BATTERY_FLAG = 49, MP_ITEM_FIRE = 52, MP_DETONATE_REMOTE = 91,
                  MP_FIRE_STATE = 98, MP_FIRE_STATE_RELAY = 99, MP_RELEASE_CONTROLLED_WEAPON = 121;
// Lengths include the 3-byte header. The relay is the longest: slot and three state bytes (4),
// position (12), three angles (6), room (2) and terrain byte (1) make 25, and 3 more give 28.
constexpr int PLAYER_FIRE_LENGTH = 8, FIRE_STATE_LENGTH = 7, FIRE_STATE_RELAY_LENGTH = 28,
              BATTERY_FLAG_LENGTH = 7, RELEASE_LENGTH = 4, DETONATE_LENGTH = 4, ITEM_FIRE_LENGTH = 9;
constexpr uint8_t RELEASE_GUIDED = 0x80;
// The top bit of a room number. The relay sends only the low 16 bits of the room, so this bit
// travels as a byte of its own.
constexpr uint32_t ROOM_TERRAIN = 0x80000000u;
constexpr uint8_t FIRE_FLAG_BATTERY_ON = 0x02;
constexpr int ITEM_GUN_POINT = 5;

// An out-of-range LocalPlayer gives slot 0, so the result can index the player tables directly.
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}

// The slot's ship while it flies as a player ship (not a ghost or an observer).
Object *FlyingShip(int slot) {
    if (!ValidSlot(slot)) return nullptr;
    Object *ship = player_Ship(slot);
    return ship && ship->type == OBJ_PLAYER ? ship : nullptr;
}

// The slot must be valid already, as Players is read before anything is checked. A ship number
// outside the table gives null, which callers treat as nothing to fire.
const ShipInfo *ShipOf(int slot) {
    int s = Players[slot].ship;
    return s >= 0 && s < MAX_SHIPS ? &Ships[s] : nullptr;
}

// Needs a valid slot and a battery below 32 for the shift; callers have already held the battery
// to FIRE_MAX_BATTERY.
bool Owns(int slot, int battery) {
    return (Players[slot].weapon_flags & (1u << battery)) != 0;
}

// A player speaks only for its own slot; a client also hears the server for the others.
bool Trusted(int slot, int sender) {
    return multi_SpeaksFor(slot, sender);
}

// Fills in the message length once the body is written; a writer that ran out of room leaves it
// untouched.
void Finish(MultiWriter &w, uint8_t *buffer, int lengthAt) {
    if (!w.failed) multi_EndMessage(w.count, buffer, lengthAt);
}

void PlayFireSound(Object *ship, int slot, int battery) {
    const ShipInfo *info = ShipOf(slot);
    if (!info) return;
    int sound = info->firing_sound[battery];
    // A negative sound number means the battery has no firing sound.
    if (sound >= 0) GameSound.Start3dOnObject(sound, ship->handle, 1.0f, 0, 0);
}

// Puts the record's firing-mask index and quad bit on the ship's battery.
void SetBattery(Object *ship, int battery, uint8_t weaponByte, uint8_t mask) {
    BatteryState *s = weapon_BatteryState(ship, battery);
    if (!s) return;
    // Callers set the step and quad bit before Discharge, so the shot is made with the sender's
    // state and not with whatever this machine's copy of the battery had reached.
    s->firing_step = mask;
    if (weaponByte & FIRE_QUAD_BIT)
        s->flags |= BSF_QUAD;
    else
        s->flags &= ~BSF_QUAD;
}

void Discharge(Object *ship, int slot, int battery, uint8_t charge) {
    const ShipInfo *info = ShipOf(slot);
    if (!info) return;
    // The charge byte is a damage scale in 64ths: 64 gives 1.0, 128 gives 2.0, and the largest
    // byte, 255, just under 4.
    weapon_DischargeBattery(ship, &info->static_wb[battery], 0, battery, charge / 64.0f);
}

// The three bytes a FireState or FireStateRelay carries, checked and stored in the slot's record.
struct FireStateBody {
    int slot;
    uint8_t weaponByte, mask, charge;
    int battery;
};
bool ReadFireState(MultiReader &r, FireStateBody *out) {
    out->slot = r.Byte();
    out->weaponByte = r.Byte();
    out->mask = r.Byte();
    out->charge = r.Byte();
    // The top bit is the quad mark and the rest the battery, so 0x85 is battery 5 firing quad. The
    // limit tested below is what lets later code index ammunition and ship batteries without
    // another check.
    out->battery = out->weaponByte & 0x7F;
    return !r.failed && ValidSlot(out->slot) && out->battery <= FIRE_MAX_BATTERY;
}
// Leaves the record's kind and its fourth byte alone; those belong to the PlayerFire scheme.
void StoreState(const FireStateBody &b) {
    NetFireRecord &record = Multi->fire[b.slot];
    record.data[0] = b.weaponByte;
    record.data[1] = b.mask;
    record.data[2] = b.charge;
}

void ApplyFireState(const FireStateBody &b, int sender) {
    if (!Trusted(b.slot, sender)) return;
    // Must come before the relay, because multi_SendFireStateRelay reads the shot back from the
    // record. A shot refused below has still updated the record.
    StoreState(b);
    if (!Owns(b.slot, b.battery) || !multi_HasAmmoToFire(b.slot, b.battery)) return;
    if (!FlyingShip(b.slot)) return;
    // This both sends the shot to the clients and fires it on the server.
    multi_SendFireStateRelay(b.slot);
    multi_UseAmmoForFire(b.slot, b.battery);
}

// Fires the slot's battery from where the server's ship stood, and puts the ship back.
void ApplyFireStateRelay(const FireStateBody &b, const Vector3 &pos, const Matrix3 &orient, int room) {
    Object *ship = FlyingShip(b.slot);
    if (!ship) return;
    StoreState(b);
    BatteryState *s = weapon_BatteryState(ship, b.battery);
    if (!s) return;
    // These are copies, not references: on the server pos and orient refer to the ship's own
    // fields, and moving the ship would otherwise lose the place to return to.
    const Vector3 keptPos = ship->pos;
    const Matrix3 keptOrient = ship->orient;
    const int keptRoom = ship->room;
    const uint8_t keptStep = s->firing_step;
    const uint32_t keptFlags = s->flags;
    SetBattery(ship, b.battery, b.weaponByte, b.mask);
    // The shot starts from the pose the server saw, not from where this machine has drawn the ship
    // by now.
    object_MoveTo(ship, &pos, room, &orient);
    Discharge(ship, b.slot, b.battery, b.charge);
    // The shots may have moved the ship's battery block.
    if ((s = weapon_BatteryState(ship, b.battery))) {
        // The ship's own step and flags come back, so a shot replayed with an older state does not
        // disturb the firing sequence here.
        s->firing_step = keptStep;
        s->flags = keptFlags;
    }
    object_MoveTo(ship, &keptPos, keptRoom, &keptOrient);
    PlayFireSound(ship, b.slot, b.battery);
}

void SendReleaseBody(int slot, uint8_t flag) {
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_RELEASE_CONTROLLED_WEAPON, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    // Slot and kind share one byte: slot 3 releasing a guided weapon gives 0x83, which the
    // receiver splits with 0x7F and 0x80.
    w.Byte(static_cast<uint8_t>(slot | flag));
    Finish(w, message, lengthAt);
    if (NetIsClient)
        multi_SendReliableToServer(message, w.count, true);
    else
        multi_SendReliableToOthers(slot, message, w.count, JOIN_STATE_PLAYING, true);
}

// objectIndex is the server's number on either side. A client translates it; the server uses it
// directly and also checks who asks. The message itself comes along so that the server can pass it
// on.
void ApplyItemFire(int objectIndex, uint32_t id, int sender, const uint8_t *message, int length) {
    Object *obj = nullptr;
    if (NetIsClient) {
        if (objectIndex >= MULTI_OBJECT_MAP) return;
        int local = ServerObjectMap[objectIndex];
        // The server has already fired from this object, so a client that lacks it is out of step
        // and leaves the game.
        if (local == 0xFFFF || local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) {
            multi_ErrorAndLeave();
            return;
        }
        obj = &Objects[local];
    } else {
        if (objectIndex > ObjectHighest || objectIndex >= MAX_OBJECTS ||
            Objects[objectIndex].type == OBJ_NONE)
            return;
        obj = &Objects[objectIndex];
        // A client fires only what its own ship carries.
        if (!ValidSlot(sender)) return;
        int own = Players[sender].object_index;
        Object *root = object_GetRootParent(obj);
        // The item's topmost parent must be the sender's own ship. The server's own call passes
        // its local slot as sender and meets the same test.
        if (own < 0 || own >= MAX_OBJECTS || root != &Objects[own]) return;
    }
    // The weapon arrives as an id and is looked up in this machine's table; an unknown one is
    // dropped.
    int weapon = multi_FindWeaponById(static_cast<int>(id));
    if (weapon < 0) return;
    int shot = weapon_ShootFromGunPoint(obj, weapon, ITEM_GUN_POINT, false, false);
    // Sent on only once the shot was really made. The bytes go out unchanged, since the object
    // number in them is already the server's, and the client that asked gets them too, as it fires
    // only on this message.
    if (shot >= 0 && !NetIsClient) multi_SendReliableToOthers(-1, message, length, JOIN_STATE_PLAYERS);
}

} // namespace

// The record.

void multi_StoreFireRecord(int player, int battery, int step, bool flag, float damageScale) {
    multi_LogSend("StoreFireRecord", player, battery, step, flag, damageScale);
    // Batteries above FIRE_MAX_BATTERY are not recorded, and the slot's previous record stays as
    // it was.
    if (!ValidSlot(player) || battery < 0 || battery > FIRE_MAX_BATTERY) return;
    uint8_t weaponByte = static_cast<uint8_t>(battery);
    int index = Players[player].object_index;
    if (index >= 0 && index < MAX_OBJECTS) {
        const BatteryState *s = weapon_BatteryState(&Objects[index], battery);
        if (s && (s->flags & BSF_QUAD)) weaponByte |= FIRE_QUAD_BIT;
    }
    NetFireRecord &record = Multi->fire[player];
    // A shot that outlives the player's death (mines and the like) must not be lost: it goes reliably.
    record.kind = flag ? 2 : 1;
    // The four bytes are the weapon byte, the step, the damage scale and the reliable mark, in the
    // order multi_BuildPlayerFire sends them and multi_DoPlayerFire reads them.
    record.data[0] = weaponByte;
    record.data[1] = static_cast<uint8_t>(step);
    record.data[2] = weapon_DamageScaleToByte(damageScale);
    record.data[3] = flag ? 1 : 0;
}

void multi_BuildPlayerFire(int slot, uint8_t *buffer, int &count) {
    if (!ValidSlot(slot) || !buffer || count < 0 || count + PLAYER_FIRE_LENGTH > MULTI_SEND_BUFFER) return;
    // Appends to a buffer that may already hold messages. The work runs on a copy of the position
    // and count moves only at the end, so a failure leaves the caller's length as it was.
    int at = count;
    int lengthAt = multi_StartMessage(MP_PLAYER_FIRE, buffer, at);
    MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, at);
    w.Byte(static_cast<uint8_t>(slot));
    w.Bytes(Multi->fire[slot].data, 4);
    if (w.failed) return;
    // The message's length is counted from where it began: with 40 bytes already there, the writer
    // ends at 48 and the length is 8.
    multi_EndMessage(w.count - count, buffer, lengthAt);
    count = w.count;
}

bool multi_HasAmmoToFire(int slot, int battery) {
    if (!ValidSlot(slot) || battery < 0 || battery > FIRE_MAX_BATTERY) return false;
    const ShipInfo *info = ShipOf(slot);
    if (!info) return false;
    // Ammunition matters only to a battery that uses it. Any positive count will do, even one
    // smaller than the usage: with usage 2 and one round left the shot is allowed, and
    // multi_UseAmmoForFire then stops at 0.
    return !(info->static_wb[battery].ammo_usage > 0 && Players[slot].ammo[battery] <= 0);
}

void multi_UseAmmoForFire(int slot, int battery) {
    if (!ValidSlot(slot) || battery < 0 || battery > FIRE_MAX_BATTERY) return;
    const ShipInfo *info = ShipOf(slot);
    if (!info) return;
    // Worked out as a float so that it can go below zero before it is cut off: 1 round less a
    // usage of 2 gives -1, stored as 0.
    float left = static_cast<float>(Players[slot].ammo[battery]) - info->static_wb[battery].ammo_usage;
    Players[slot].ammo[battery] = static_cast<int16_t>(left > 0 ? left : 0);
}

void multi_DoPlayerFire(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || length != PLAYER_FIRE_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    uint8_t data[4];
    r.Bytes(data, 4);
    int battery = data[0] & 0x7F;
    if (r.failed || !ValidSlot(slot) || battery > FIRE_MAX_BATTERY) return;
    // This machine fired its own shots already.
    if (slot == Local() || !Trusted(slot, sender)) return;
    Object *ship = FlyingShip(slot);
    if (!ship) return;
    NetFireRecord &record = Multi->fire[slot];
    std::memcpy(record.data, data, 4);
    SetBattery(ship, battery, data[0], data[1]);
    // A client repeats what it is told, while the server allows the shot only if the player has
    // the weapon and ammunition for it.
    bool allowed = NetIsClient || (multi_HasAmmoToFire(slot, battery) && Owns(slot, battery));
    if (allowed) {
        Discharge(ship, slot, battery, data[2]);
        multi_UseAmmoForFire(slot, battery);
    }
    PlayFireSound(ship, slot, battery);
    if (NetIsClient || !allowed) return;
    // Peers send their plain shots to each other; only the reliable ones come through the server.
    if ((Netgame->flags & NF_PEER_PEER) && data[3] == 0) return;
    // Uses the coding of multi_StoreFireRecord, 2 for a shot that must arrive and 1 for a plain
    // one. A refused shot returned above and leaves kind as it was.
    record.kind = data[3] ? 2 : 1;
}

// The server-fired scheme.

void multi_SendFireState(int slot, int step, uint8_t damageScale) {
    multi_LogSend("FireState", slot, step, damageScale, 0, 0);
    // Here slot is the battery, not the player; the player is the local one.
    if (slot < 0 || slot > FIRE_MAX_BATTERY) return;
    int me = Local();
    uint8_t weaponByte = static_cast<uint8_t>(slot);
    if (Object *ship = FlyingShip(me)) {
        const BatteryState *s = weapon_BatteryState(ship, slot);
        if (s && (s->flags & BSF_QUAD)) weaponByte |= FIRE_QUAD_BIT;
    }
    // The server's own shot needs no message and goes through the same checks as a client's.
    if (!NetIsClient) {
        FireStateBody b{me, weaponByte, static_cast<uint8_t>(step), damageScale, slot};
        ApplyFireState(b, me);
        return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_FIRE_STATE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(me));
    w.Byte(weaponByte);
    w.Byte(static_cast<uint8_t>(step));
    w.Byte(damageScale);
    Finish(w, message, lengthAt);
    // A client does not fire here; its shot appears when the server's relay comes back. The state
    // goes as a datagram, not by the reliable path.
    multi_SendDatagram(MULTI_TO_SERVER, message, w.count);
}

void multi_DoFireState(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) {
        multi_ErrorAndLeave();
        return;
    }
    if (!message || length != FIRE_STATE_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    FireStateBody b{};
    if (!ReadFireState(r, &b)) return;
    ApplyFireState(b, sender);
}

void multi_SendFireStateRelay(int slot) {
    if (NetIsClient || !ValidSlot(slot)) return;
    Object *ship = FlyingShip(slot);
    if (!ship) return;
    // The state bytes come from the record, so the shot must have been stored there first.
    const NetFireRecord &record = Multi->fire[slot];
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_FIRE_STATE_RELAY, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(slot));
    w.Bytes(record.data, 3);
    w.Float(ship->pos.x);
    w.Float(ship->pos.y);
    w.Float(ship->pos.z);
    AngleSet a{};
    mat_ToAngles(&a, &ship->orient);
    w.Short(a.p);
    w.Short(a.h);
    w.Short(a.b);
    uint32_t room = static_cast<uint32_t>(ship->room);
    // A terrain room such as 0x80000005 goes out as 0x0005 with the byte 1, and the receiver puts
    // the top bit back.
    w.Short(static_cast<uint16_t>(room & 0xFFFF));
    w.Byte((room & ROOM_TERRAIN) ? 1 : 0);
    if (w.failed) return;
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendToOthers(-1, message, w.count, JOIN_STATE_PLAYING);
    FireStateBody b{slot, record.data[0], record.data[1], record.data[2], record.data[0] & 0x7F};
    // The server fires from its exact orientation, while clients rebuild theirs from the three
    // 16-bit angles.
    if (b.battery <= FIRE_MAX_BATTERY) ApplyFireStateRelay(b, ship->pos, ship->orient, ship->room);
}

void multi_DoFireStateRelay(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != FIRE_STATE_RELAY_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    FireStateBody b{};
    if (!ReadFireState(r, &b)) return;
    Vector3 pos;
    pos.x = r.Float();
    pos.y = r.Float();
    pos.z = r.Float();
    int16_t p = static_cast<int16_t>(r.Short()), h = static_cast<int16_t>(r.Short()),
            bank = static_cast<int16_t>(r.Short());
    uint32_t room = r.Short();
    if (r.Byte()) room |= ROOM_TERRAIN;
    // A position that is infinite or not a number is dropped before it can reach the ship.
    if (r.failed || !std::isfinite(pos.x) || !std::isfinite(pos.y) || !std::isfinite(pos.z)) return;
    Matrix3 orient;
    mat_FromAngles(&orient, static_cast<Angle16>(p), static_cast<Angle16>(h), static_cast<Angle16>(bank));
    ApplyFireStateRelay(b, pos, orient, static_cast<int>(room));
}

void multi_DoBatteryFlag(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || length != BATTERY_FLAG_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    bool on = r.Byte() != 0;
    int battery = r.Byte();
    if (r.failed || !ValidSlot(slot) || battery > FIRE_MAX_BATTERY || !Trusted(slot, sender)) return;
    Object *ship = FlyingShip(slot);
    if (!ship) return;
    if (on) {
        ship->weapon_fire_flags |= FIRE_FLAG_BATTERY_ON;
        // Switching on starts the battery at step 0, so each machine that hears the message begins
        // the sequence at the same point.
        if (BatteryState *s = weapon_BatteryState(ship, battery)) s->firing_step = 0;
        Players[slot].primary = battery;
    } else {
        ship->weapon_fire_flags &= static_cast<uint8_t>(~FIRE_FLAG_BATTERY_ON);
    }
    if (!NetIsClient) multi_SendReliableToOthers(-1, message, length, JOIN_STATE_PLAYING);
    // Recorded after the change, so the demo holds the new flags.
    if (DemoState == DEMO_RECORDING) demo_PutFireFlags(object_Slot(ship), ship->weapon_fire_flags);
}

// Guided and remote weapons.

void multi_SendReleaseControlledWeapon(int player, int kind) {
    multi_LogSend("ReleaseControlledWeapon", player, kind, 0, 0, 0);
    if (!multi_InGame() || !ValidSlot(player)) return;
    const NetPlayer &p = NetPlayers[player];
    if (!(p.flags & NPF_CONNECTED) || p.joinState != JOIN_STATE_PLAYING) return;
    // A nonzero kind means the guided weapon, 0 the remote one. With no such weapon out there is
    // nothing to release and nothing is sent.
    if (!(kind ? Players[player].guided_weapon : Players[player].remote_weapon)) return;
    SendReleaseBody(player, kind ? RELEASE_GUIDED : 0);
}

void multi_DoReleaseControlledWeapon(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || length != RELEASE_LENGTH) return;
    uint8_t body = message[MULTI_HEADER_SIZE];
    int slot = body & 0x7F;
    bool guided = (body & RELEASE_GUIDED) != 0;
    if (!ValidSlot(slot) || !Trusted(slot, sender)) return;
    if (NetIsClient && sender != SERVER_PLAYER_SLOT) return;
    // The server passes the release on before acting on it, because the sender tests that the
    // player still has the weapon out.
    if (!NetIsClient) multi_SendReleaseControlledWeapon(slot, guided ? 1 : 0);
    if (guided)
        weapon_LetGoGuided(slot);
    else
        weapon_DetonateRemote(slot);
}

void multi_SendDetonateRemote() {
    multi_LogSend("DetonateRemote", 0, 0, 0, 0, 0);
    if (!multi_InGame()) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_DETONATE_REMOTE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(Local()));
    Finish(w, message, lengthAt);
    // This only sends. The server includes players who are still joining but have reached the
    // objects-requested state, while a client leaves passing it on to the server.
    if (NetIsClient)
        multi_SendReliableToServer(message, w.count);
    else
        multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_OBJECTS_REQUESTED, true);
}

void multi_DoDetonateRemote(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || length != DETONATE_LENGTH) return;
    int slot = message[MULTI_HEADER_SIZE];
    if (!ValidSlot(slot) || !Trusted(slot, sender)) return;
    // A weapon already gone is skipped, so a machine that hears its own message back has nothing
    // to set off twice. The server passes the message on either way.
    if (Players[slot].remote_weapon) weapon_DetonateRemote(slot);
    if (!NetIsClient) multi_SendReliableToOthers(-1, message, length, JOIN_STATE_PLAYING, true);
}

// Shots of inventory items.

void multi_SendItemFire(int objectNumber, int weapon) {
    multi_LogSend("ItemFire", objectNumber, weapon, 0, 0, 0);
    if (objectNumber < 0 || objectNumber >= MAX_OBJECTS) return;
    int index = objectNumber;
    if (NetIsClient && Objects[objectNumber].type != OBJ_PLAYER) {
        // The server knows the object by its own number.
        if (objectNumber >= MULTI_OBJECT_MAP || LocalObjectMap[objectNumber] == 0xFFFF) return;
        index = LocalObjectMap[objectNumber];
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_ITEM_FIRE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(index));
    // The weapon travels as its match checksum, not its table index; ApplyItemFire turns it back
    // into an index.
    w.Int(static_cast<uint32_t>(MultiGetMatchChecksum(5, weapon)));
    Finish(w, message, lengthAt);
    if (w.failed) return;
    // A client fires nothing yet and waits for the server's copy of the message. The server fires
    // at once and sends this same message out if the shot succeeds.
    if (NetIsClient)
        multi_SendReliableToServer(message, w.count);
    else
        ApplyItemFire(index, static_cast<uint32_t>(MultiGetMatchChecksum(5, weapon)), Local(), message,
                      w.count);
}

void multi_DoItemFire(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (!message || length != ITEM_FIRE_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    // Read as an unsigned short, so the index cannot be negative, and ApplyItemFire needs to test
    // only the upper bound.
    int index = r.Short();
    uint32_t id = r.Int();
    if (r.failed) return;
    ApplyItemFire(index, id, sender, message, length);
}
