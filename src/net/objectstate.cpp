/*
 * Carries what the server does to existing objects over to the clients' copies of them: hits,
 * deaths, animation, moving model parts, sounds, battery shots and firing flags. Senders name an
 * object by the server's own slot number; receivers turn that into a local object through
 * ServerObjectMap and check the values they read before changing it. Animation and model states
 * are queued per client and have separate build functions, sounds and battery shots go through the
 * per-client packet buffer and are flushed at once, and damage and deaths use the reliable send.
 * Model states in both directions pass through one static array, so two of them must not be in
 * progress together.
 */
#include "net/objectstate.h"

#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "mission/demofile.h"
#include "net/clientupdates.h"
#include "net/multi.h"
#include "net/netrecords.h"
#include "net/networking/networking.h"
#include "objects/damage.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "robots/ai.h"

namespace {

constexpr uint8_t MP_OBJECT_DAMAGE = 47, MP_OBJECT_DEATH = 48, MP_OBJECT_ANIM_STATE = 51,
                  MP_OBJECT_SOUND = 54, MP_BATTERY_FIRE = 56, MP_OBJECT_MODEL_STATE = 58,
                  MP_OBJECT_FIRE_FLAGS = 89;
// The 21 bytes are the object index 2, game time 4, current frame 2, start and end frame 1 each,
// two floats of 4, one single byte and the next animation 2. A field added to the builder must be
// added here too, or the receiver drops the message.
constexpr int ANIM_STATE_LENGTH = MULTI_HEADER_SIZE + 21;
// Written in place of a match id when there is no weapon; the damage receiver turns it back into
// WEAPON_NONE.
constexpr uint32_t NO_WEAPON_ID = 0xFFFFFFFFu;

// The values of one model state, shared by every message as the model frame record's array.
float ModelValues[MULTI_MODEL_VALUES];

// Falls back to slot 0 while LocalPlayer is out of range, so Playing then leaves out slot 0.
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}

// The twin of a server index that is not a free slot; null without one.
Object *Twin(int server) {
    if (server < 0 || server >= MULTI_OBJECT_MAP) return nullptr;
    int local = ServerObjectMap[server];
    if (local >= MAX_OBJECTS || Objects[local].type == OBJ_NONE) return nullptr;
    return &Objects[local];
}
// Narrows Twin to objects flagged OF_SERVER_OBJECT, so a message handled through it cannot change
// an object that lacks the flag, even when the index maps to one.
Object *ServerMade(int server) {
    Object *obj = Twin(server);
    return obj && (obj->flags & OF_SERVER_OBJECT) ? obj : nullptr;
}

// Leaves out this machine's own slot as well as clients that are still joining. It does not check
// the range of slot, so callers must keep it within MAX_NET_PLAYERS.
bool Playing(int slot) {
    return slot != Local() && (NetPlayers[slot].flags & NPF_CONNECTED) &&
           NetPlayers[slot].joinState == JOIN_STATE_PLAYING;
}

// Sounds go at once: into every playing client's buffer, which is then sent.
void SendNow(const uint8_t *message, int length) {
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (!Playing(i)) continue;
        // The message lands behind whatever already waits in the buffer, and the flush sends both
        // together, so earlier updates leave ahead of the sound.
        multi_AppendToPacketBuffer(i, message, length);
        multi_FlushPacketBuffer(i);
    }
}

// Puts the object on the given list of each playing client. On a client, or for an index outside
// the table, it silently does nothing, whereas the builders and senders here make a client leave
// the game.
void Queue(int list, int objectNumber) {
    if (NetIsClient || objectNumber < 0 || objectNumber >= MAX_OBJECTS) return;
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
        if (!Playing(i)) continue;
        multi_QueueUpdate(i, list, &Objects[objectNumber]);
    }
}

// Returns true after leaving the game, so that a caller can stop in the same test. The server gets
// false and carries on.
bool RefuseOnClient(const char *text) {
    if (!NetIsClient) return false;
    multi_ErrorAndLeave(text);
    return true;
}

int WeaponIdOf(int weapon) {
    if (weapon < 0 || weapon >= MULTI_WEAPON_IDS) return static_cast<int>(NO_WEAPON_ID);
    int id = MultiGetMatchChecksum(OBJ_WEAPON, weapon);
    // A match id of 0 is sent as no weapon, because the receiver drops the whole hit when it
    // cannot find the id it was given.
    return id != 0 ? id : static_cast<int>(NO_WEAPON_ID);
}

} // namespace

// The packet buffer of each client.

void multi_FlushPacketBuffer(int slot) {
    if (slot < 0 || slot >= MAX_NET_PLAYERS) return;
    // A reference, so the reset below empties the client's buffer itself. The reset does not
    // depend on the outcome of the send: these messages are not kept for another try.
    int &count = Multi->sendCounts[slot];
    if (count > 0) multi_SendDatagram(slot, Multi->sendBuffers[slot], count);
    count = 0;
}

void multi_AppendToPacketBuffer(int slot, const uint8_t *message, int length) {
    // A message as long as the buffer could not fit even after a flush, so it is dropped here
    // rather than copied past the end.
    if (slot < 0 || slot >= MAX_NET_PLAYERS || !message || length <= 0 || length >= NET_SEND_BUFFER) return;
    // The fill never reaches the buffer's size: what would make it do so goes in the next datagram.
    if (Multi->sendCounts[slot] + length >= NET_SEND_BUFFER) multi_FlushPacketBuffer(slot);
    std::memcpy(Multi->sendBuffers[slot] + Multi->sendCounts[slot], message, static_cast<size_t>(length));
    Multi->sendCounts[slot] += length;
}

// The update lists.

void multi_QueueObjectAnimUpdate(int objectNumber) {
    Queue(NET_LIST_ANIM, objectNumber);
}
void multi_QueueObjectModelUpdate(int objectNumber) {
    Queue(NET_LIST_MODEL, objectNumber);
}

// Repacks the byte block from object_GetAnimState into a shorter message. The order of the writes
// is the wire format, and multi_DoObjectAnimState must read in the same order and put the values
// back at the same offsets.
int multi_BuildObjectAnimState(int objectIndex, uint8_t *buffer) {
    if (RefuseOnClient("Client in BuildObjectAnimState!") || !buffer) return 0;
    uint8_t state[ANIM_STATE_BYTES];
    if (objectIndex < 0 || objectIndex >= MAX_OBJECTS || !object_GetAnimState(objectIndex, state)) return 0;
    // Joins two bytes of the state, low byte first. With state[4] = 0x80 and state[5] = 0x02 the
    // result is 0x0280 = 640, which is frame 2.5 in units of 1/256.
    auto u16 = [&](int at) { return static_cast<uint16_t>(state[at] | (state[at + 1] << 8)); };
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_ANIM_STATE, buffer, count);
    MultiWriter w = multi_Writer(buffer, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(objectIndex));
    w.Bytes(state, 4); // game time
    w.Short(u16(4));   // current frame × 256
    w.Byte(state[6]);  // start and end frames travel as their low bytes
    w.Byte(state[8]);
    w.Bytes(state + 12, 4); // animation time
    w.Bytes(state + 16, 4); // the second animation value
    w.Byte(state[22]);
    w.Short(u16(20)); // the robot's next animation
    if (w.failed) return 0;
    multi_EndMessage(w.count, buffer, lengthAt);
    return w.count;
}

void multi_DoObjectAnimState(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != ANIM_STATE_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    // Starts as zeros because the message does not fill every byte. The high bytes of the start
    // and end frames stay 0, so frame numbers up to 255 arrive unchanged.
    uint8_t state[ANIM_STATE_BYTES] = {};
    r.Bytes(state, 4);
    uint16_t frame = r.Short();
    state[4] = static_cast<uint8_t>(frame);
    state[5] = static_cast<uint8_t>(frame >> 8);
    state[6] = r.Byte();
    state[8] = r.Byte();
    r.Bytes(state + 12, 4);
    r.Bytes(state + 16, 4);
    state[22] = r.Byte();
    uint16_t next = r.Short();
    state[20] = static_cast<uint8_t>(next);
    state[21] = static_cast<uint8_t>(next >> 8);
    // The floats are copied out only to be tested: one infinite or NaN time refuses the whole
    // state before the object is touched. What is handed on is the byte block, not these copies.
    float time, animTime, second;
    std::memcpy(&time, state, 4);
    std::memcpy(&animTime, state + 12, 4);
    std::memcpy(&second, state + 16, 4);
    if (r.failed || !std::isfinite(time) || !std::isfinite(animTime) || !std::isfinite(second)) return;
    Object *obj = Twin(server);
    if (obj) object_SetAnimState(object_Slot(obj), state);
}

int multi_BuildObjectModelState(int objectIndex, uint8_t *buffer) {
    if (RefuseOnClient("Client in BuildObjectModelState!") || !buffer) return 0;
    if (objectIndex < 0 || objectIndex >= MAX_OBJECTS) return 0;
    const Object &obj = Objects[objectIndex];
    if (obj.type == OBJ_NONE || obj.type == OBJ_WEAPON || !(obj.flags & OF_POLYGON_MODEL)) return 0;
    TurretState frame{0, 0, ModelValues};
    // The value count is compared with the array's size before the state is fetched, because the
    // fetch writes into ModelValues and a larger model would run past its end.
    if (obj.rend.pm.turret_count > MULTI_MODEL_VALUES || !object_GetModelFrameState(objectIndex, &frame) ||
        frame.count == 0)
        return 0;
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_MODEL_STATE, buffer, count);
    // A model with more values than one datagram holds is not sent.
    MultiWriter w = multi_Writer(buffer, NET_SEND_BUFFER - 1, count);
    w.Short(static_cast<uint16_t>(objectIndex));
    w.Float(frame.time);
    w.Short(frame.count);
    for (int i = 0; i < frame.count; i++)
        w.Float(frame.values[i]);
    // The writer's limit is one byte below NET_SEND_BUFFER, which is the longest message
    // multi_AppendToPacketBuffer accepts. A message that did not fit is given up here and reported
    // as length 0.
    if (w.failed) return 0;
    multi_EndMessage(w.count, buffer, lengthAt);
    return w.count;
}

void multi_DoObjectModelState(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    // The server's game time means nothing here, but a message carrying a broken one is refused.
    float time = r.Float();
    int n = r.Short();
    // Each value takes 4 bytes, so with 40 bytes left a count of 10 passes and 11 is refused
    // before the loop starts.
    if (r.failed || !std::isfinite(time) || n > (length - r.count) / 4) return;
    int kept = n < MULTI_MODEL_VALUES ? n : MULTI_MODEL_VALUES;
    // All n values are read and tested, including those past the array's size, but only the first
    // MULTI_MODEL_VALUES are stored. One broken value refuses the message; what was stored by then
    // is scratch and has not reached an object.
    for (int i = 0; i < n; i++) {
        float v = r.Float();
        if (!std::isfinite(v)) return;
        if (i < kept) ModelValues[i] = v;
    }
    Object *obj = ServerMade(server);
    if (r.failed || !obj) return;
    // The count field is a byte, so it is capped instead of being allowed to wrap: 300 kept values
    // are passed on as 255, where a plain cast would give 44.
    TurretState frame{0, static_cast<uint8_t>(kept < 255 ? kept : 255), ModelValues};
    object_SetModelFrameState(object_Slot(obj), &frame);
}

int multi_BuildBatteryUpdate(int, uint8_t *) {
    RefuseOnClient("Client in BuildBatteryUpdate!");
    return 0;
}

// Damage and deaths.

void multi_SendObjectDamage(Object *obj, int killerHandle, float amount, int weapon) {
    if (RefuseOnClient("Client in SendObjectDamage!") || !obj) return;
    Object *by = object_FromHandle(killerHandle);
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_DAMAGE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(object_Slot(obj)));
    // The attacker's slot is sent, not its handle, since receivers map slots. 0xFFFF says that the
    // handle led to no object.
    w.Short(by ? static_cast<uint16_t>(object_Slot(by)) : 0xFFFF);
    w.Float(amount);
    // Weapons travel as their match ids, like every definition.
    w.Int(static_cast<uint32_t>(WeaponIdOf(weapon)));
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_PLAYING);
}

void multi_DoObjectDamage(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    int byServer = r.Short();
    float amount = r.Float();
    uint32_t weaponId = r.Int();
    // A negative amount is refused along with infinite and NaN ones, so a damage message cannot
    // raise an object's shields.
    if (r.failed || !std::isfinite(amount) || amount < 0) return;
    int weapon = WEAPON_NONE;
    if (weaponId != NO_WEAPON_ID) {
        weapon = multi_FindWeaponById(static_cast<int>(weaponId));
        // An id that no local weapon matches drops the hit. This differs from NO_WEAPON_ID, which
        // applies the damage without a weapon.
        if (weapon < 0) return;
    }
    Object *obj = ServerMade(server), *by = ServerMade(byServer);
    if (!obj || !by || (obj->flags & (OF_DYING | OF_DEAD)) || (by->flags & (OF_DYING | OF_DEAD))) return;
    damage_HitObject(obj, by, DT_COLLISION_6, amount, true, weapon);
}

// Unlike damage, which goes out for JOIN_STATE_PLAYING, a death is sent for
// JOIN_STATE_LEVEL_OBJECTS, as are the create and delete messages of objects.
void multi_SendObjectDeath(Object *obj, int killerHandle, float amount, uint32_t flags, float delay,
                           int seed) {
    if (RefuseOnClient("Client in SendObjectDeath!") || !obj) return;
    Object *killer = object_FromHandle(killerHandle);
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_DEATH, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(object_Slot(obj)));
    w.Short(killer ? static_cast<uint16_t>(object_Slot(killer)) : 0xFFFF);
    w.Float(amount);
    w.Int(flags);
    w.Float(delay);
    // Only the low 16 bits travel, so the seed must fit in them for both sides to draw alike:
    // 65537 would arrive as 1.
    w.Short(static_cast<uint16_t>(seed));
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_LEVEL_OBJECTS);
}

void multi_DoObjectDeath(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    int killerServer = r.Short();
    float amount = r.Float();
    uint32_t flags = r.Int();
    float delay = r.Float();
    int seed = r.Short();
    // The delay must lie between 0 and 60 seconds, and a flag bit outside the low 26 of
    // MULTI_DEATH_FLAGS refuses the whole death instead of being masked away.
    if (r.failed || !std::isfinite(amount) || !std::isfinite(delay) || delay < 0 ||
        delay > MULTI_LONGEST_DEATH_DELAY || (flags & ~MULTI_DEATH_FLAGS))
        return;
    // Uses Twin, not ServerMade, so an object without OF_SERVER_OBJECT can be killed by the server
    // as well.
    Object *obj = Twin(server);
    if (!obj) return;
    Object *killer = nullptr;
    // 0xFFFF means a death without a killer. A killer that is named but has no twin here drops the
    // message.
    if (killerServer != 0xFFFF) {
        killer = Twin(killerServer);
        if (!killer) return;
    }
    obj->flags |= OF_CLIENT_MAY_REMOVE;
    // The server drew its death from the same seed: debris and delays come out the same here.
    damage_StartObjectDeathSeeded(obj, killer, amount, flags, delay, seed);
}

// Sounds.

void multi_SendObjectSound(int sound, int objectNumber, int level) {
    if (RefuseOnClient("Client in SendObjectSound!")) return;
    if (objectNumber < 0 || objectNumber >= MAX_OBJECTS) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_SOUND, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(objectNumber));
    w.Short(static_cast<uint16_t>(sound));
    w.Byte(static_cast<uint8_t>(level));
    multi_EndMessage(w.count, message, lengthAt);
    // Goes through the packet buffer, not the reliable send, so a lost sound is not repeated.
    SendNow(message, w.count);
}

void multi_DoObjectSound(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    int sound = r.Short();
    // The level byte is the priority the server played it with: the client plays it whole.
    r.Byte();
    // The lookup may run on a failed read because Twin checks the index range; the result is used
    // only after r.failed has been tested.
    Object *obj = ServerMade(server);
    if (r.failed || !obj) return;
    GameSound.Start3dOnObject(sound, obj->handle, 1.0f, 0, 0);
}

// Tells clients which sound a battery shot makes and on which object. The message holds nothing
// else about the shot, and the receiver does no more than play the sound.
void multi_SendBatteryFire(int sound, int objectNumber) {
    if (RefuseOnClient("Client in SendBatteryFire!")) return;
    if (objectNumber < 0 || objectNumber >= MAX_OBJECTS) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_BATTERY_FIRE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(objectNumber));
    w.Short(static_cast<uint16_t>(sound));
    multi_EndMessage(w.count, message, lengthAt);
    SendNow(message, w.count);
}

void multi_DoBatteryFire(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    int sound = r.Short();
    Object *obj = ServerMade(server);
    if (r.failed || !obj) return;
    GameSound.Start3dOnObject(sound, obj->handle, 1.0f, 0, 0);
}

// Firing flags: the robot code passes the object's flags byte and the AI's current battery.

void multi_SendObjectFireFlags(Object *obj, int flags, int battery) {
    if (RefuseOnClient("Client in SendObjectFireFlags!") || !obj) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_OBJECT_FIRE_FLAGS, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Short(static_cast<uint16_t>(object_Slot(obj)));
    // All 32 bits are sent, but the receiver keeps the low 8, so a flag above bit 7 has no effect
    // there.
    w.Int(static_cast<uint32_t>(flags));
    w.Byte(static_cast<uint8_t>(battery));
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendToOthers(-1, message, w.count, JOIN_STATE_LEVEL_OBJECTS);
}

void multi_DoObjectFireFlags(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!message) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int server = r.Short();
    uint32_t flags = r.Int();
    // The byte is read as signed, so a battery of -1, sent as 0xFF, comes back as -1 and not 255.
    int battery = static_cast<int8_t>(r.Byte());
    Object *obj = Twin(server);
    // The flags are of use only together with the AI's battery, so an object without an AI is left
    // unchanged.
    if (r.failed || !obj || !obj->ai) return;
    // The AI's battery comes from its own byte: the flags' low byte would fire the wrong battery.
    obj->ai->fire_battery = static_cast<int8_t>(battery);
    obj->weapon_fire_flags = static_cast<uint8_t>(flags);
    // The demo gets the same low byte that was stored in the object, under the local slot number
    // and not the server's.
    if (DemoState == DEMO_RECORDING) demo_PutFireFlags(object_Slot(obj), static_cast<int>(flags & 0xFF));
}
