/*
 * Carries player deaths, new lives, damage and shield changes between one server and its clients.
 * The server decides: it announces a death or a renewal and then applies it through the same
 * helpers the clients use on receipt. Clients ask for a new life, or report damage and converted
 * energy, and the server acts once the sender matches the slot named. Shield changes gather per
 * slot in Multi, where a negative amount is a gain. Ghosting and unghosting switch a slot's ship
 * object between absent and flying. Receivers insist on an exact message length, so builders and
 * readers must change together.
 */
#include "net/playerlife.h"

#include <cmath>

#include "audio/sndlib/soundmanager.h"
#include "core/trace.h"
#include "mission/demofile.h"
#include "net/multi.h"
#include "net/multidll.h"
#include "net/netflags.h"
#include "net/netrecords.h"
#include "objects/damage.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "robots/ai.h"

namespace {

constexpr uint8_t MP_PLAYER_DEAD = 23, MP_PLAYER_DAMAGE = 26, MP_END_PLAYER_DEATH = 28, MP_RENEW_PLAYER = 29,
                  MP_SHIELD_CHANGE = 50, MP_DAMAGE_TAKEN = 82, MP_ENERGY_TO_SHIELDS = 83,
                  MP_PLAYER_DAMAGE_REPORT = 93;
// Whole message lengths, the 3-byte header included: a death is 3 + slot 1 + kind 1 = 5, a damage
// report 3 + 1 + 2 + 1 + 1 + 4 = 12. SHIELD_CHANGE_LENGTH also serves damage taken and energy
// conversion, which share its layout. A field added to a sender must be counted here too, or the
// receivers drop the message.
constexpr int PLAYER_DEAD_LENGTH = 5, END_PLAYER_DEATH_LENGTH = 4, RENEW_PLAYER_LENGTH = 7,
              PLAYER_DAMAGE_LENGTH = 10, DAMAGE_REPORT_LENGTH = 12, SHIELD_CHANGE_LENGTH = 9;
// A gain received by a client is capped at 200 shields, while the converter stops at 100. Twenty
// energy pay for one second, which gives 10 shields, so one shield costs two energy.
constexpr float MAX_SHIELDS = 200.0f, CONVERTER_SHIELD_LIMIT = 100.0f, CONVERTER_ENERGY_PER_SECOND = 20.0f;
constexpr float RENEW_FLASH_SCALE = 5.0f, RENEW_FLASH_SECONDS = 1.0f, RENEW_INVULNERABLE_SECONDS = 2.0f;
constexpr int GUIDEBOT_ENTRY_TYPE = 2, GUIDEBOT_ENTRY_ID = 0;

// Falls back to slot 0 when LocalPlayer is out of range, so the result can index the per-slot
// arrays without a further test.
int Local() {
    return LocalPlayer >= 0 && LocalPlayer < MAX_NET_PLAYERS ? LocalPlayer : 0;
}
bool ValidSlot(int slot) {
    return slot >= 0 && slot < MAX_NET_PLAYERS;
}
// The slot's ship while it flies as a player ship.
Object *FlyingShip(int slot) {
    if (!ValidSlot(slot)) return nullptr;
    Object *ship = player_Ship(slot);
    // A ghost or an observer gives null as well, and callers then leave the ship alone.
    return ship && ship->type == OBJ_PLAYER ? ship : nullptr;
}
// The slot's ship object whatever it is now, when it carries the slot's id.
Object *OwnShip(int slot) {
    if (!ValidSlot(slot)) return nullptr;
    int index = Players[slot].object_index;
    if (index < 0 || index >= MAX_OBJECTS || Objects[index].type == OBJ_NONE) return nullptr;
    // An object number can outlive the ship it named. Asking for the slot's id keeps a renewal
    // from touching an object that now belongs to something else.
    return Objects[index].id == slot ? &Objects[index] : nullptr;
}
// A client's message counts only when the slot it names is the one it came from, so no client can
// renew or damage another player's ship.
bool Trusted(int slot, int sender) {
    return slot == sender;
}
// Amounts a client reports about itself: damage it took, energy it converted. Never a gain by the back door.
bool ReportedAmount(float amount) {
    // Zero passes. NaN and infinity are refused because either one, once added to the shields,
    // would spoil every later sum.
    return std::isfinite(amount) && amount >= 0;
}
// An index outside the weapon range travels as WEAPON_NONE. Cast straight to a byte, -1 would
// arrive as 255.
int WeaponOnWire(int weapon) {
    return weapon >= 0 && weapon < WEAPON_NONE ? weapon : WEAPON_NONE;
}

// A message of the slot, a kind byte and a float: ShieldChange, DamageTaken and EnergyToShields.
int KindAmount(uint8_t type, int slot, int kind, float amount, uint8_t *message) {
    // The length is written last: multi_StartMessage gives its place, and multi_EndMessage fills
    // it in once the size is known. The caller's buffer must hold MULTI_SEND_BUFFER bytes, the
    // size the writer is told.
    int count = 0;
    int lengthAt = multi_StartMessage(type, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(slot));
    w.Byte(static_cast<uint8_t>(kind));
    w.Float(amount);
    multi_EndMessage(w.count, message, lengthAt);
    return w.count;
}
struct KindAmountBody {
    int slot, kind;
    float amount;
};
// Checks length, slot and finiteness but leaves the sign alone, because a server's shield change
// is negative for a gain. Handlers of client messages must add Trusted and ReportedAmount
// themselves. The output may be partly filled when the result is false, so it must not be used
// then.
bool ReadKindAmount(const uint8_t *message, int length, KindAmountBody *out) {
    if (!message || length != SHIELD_CHANGE_LENGTH) return false;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    out->slot = r.Byte();
    out->kind = r.Byte();
    out->amount = r.Float();
    return !r.failed && ValidSlot(out->slot) && std::isfinite(out->amount);
}

// Shared by SendPlayerDead on the server and multi_DoPlayerDead on clients, so a death takes the
// same steps on both sides.
void ApplyPlayerDead(int slot, int kind) {
    Object *ship = FlyingShip(slot);
    if (!ship) return;
    PlayerRecord &player = Players[slot];
    player.shield_flash = player.energy_flash = 0;
    player_Die(ship, false, kind);
    if (ship->effect && ship->effect->burn_sound >= 0) GameSound.EndSound(ship->effect->burn_sound);
}

// The killing player of a death: the slot of the player ship that last damaged the victim, else -1.
int KillerSlot(int victim) {
    // The record holds an object number, which becomes a slot through the object's id. Ghosts and
    // observers count too, so a player whose ship has changed kind since the shot keeps the kill.
    // A robot gives -1.
    int index = Players[victim].killer_object;
    if (index < 0 || index >= MAX_OBJECTS) return -1;
    const Object &k = Objects[index];
    if (k.type != OBJ_PLAYER && k.type != OBJ_GHOST && k.type != OBJ_OBSERVER) return -1;
    return ValidSlot(k.id) ? k.id : -1;
}

// Keeps two tallies that differ on suicides. In an online game, slot 3 killing itself adds to
// net_suicides and QUERY_DEATHS but not to net_deaths. A robot killing slot 3 adds to net_deaths
// and QUERY_DEATHS and credits nobody.
void KeepScore(int victim) {
    int killer = KillerSlot(victim);
    bool other = killer >= 0 && killer != victim;
    if (Multi->onlineService) {
        if (killer == victim) {
            Players[victim].net_suicides++;
        } else {
            // A death no player caused still counts against the victim.
            if (other) Players[killer].net_kills++;
            Players[victim].net_deaths++;
        }
    }
    if (other) Players[killer].net_counters[QUERY_KILLS]++;
    Players[victim].net_counters[QUERY_DEATHS]++;
    // Suicides are passed on too, with killer equal to victim; deaths without a killing player are
    // not.
    if (killer >= 0) multidll_ScoreKill(killer, victim);
}

// The order matters: the ship is revived, then moved, and only then flashes, since the flash takes
// its place from the ship and would otherwise appear where it died.
void ApplyRenew(int slot, int start, bool guideBot) {
    if (!OwnShip(slot)) return;
    player_Revive(slot);
    player_MoveToStart(slot, start);
    // Looked up again after the revival and the move, so the flash is skipped if the slot no
    // longer has its ship.
    Object *ship = OwnShip(slot);
    if (ship) multi_SpawnFlash(ship, ship->size * RENEW_FLASH_SCALE, RENEW_FLASH_SECONDS);
    player_InvulnerableOn(slot, RENEW_INVULNERABLE_SECONDS, false);
    Inventory *inventory = Players[slot].inventory;
    // The server's answer is followed here; the inventory test just keeps a second entry from
    // being added.
    if (guideBot && inventory && !inventory->HasEntry(GUIDEBOT_ENTRY_TYPE, GUIDEBOT_ENTRY_ID))
        inventory->AddEntry(GUIDEBOT_ENTRY_TYPE, GUIDEBOT_ENTRY_ID);
}

// Due when the game allows it, the player carries none, and the slot's handle leads to no robot in
// the level. The server works this out and sends the answer, so clients need not know the handles.
bool GuideBotDue(int slot) {
    if (!(Netgame->flags & NF_ALLOW_GUIDEBOT)) return false;
    const Inventory *inventory = Players[slot].inventory;
    if (inventory && inventory->HasEntry(GUIDEBOT_ENTRY_TYPE, GUIDEBOT_ENTRY_ID)) return false;
    const Object *bot = object_FromHandle(GuideBotHandles[slot]);
    return !(bot && bot->type == OBJ_ROBOT);
}

// A request for a player who is neither dying nor dead does nothing, so a late one cannot move a
// living ship to a start.
void ApplyEndPlayerDeath(int slot) {
    if (Players[slot].flags & (PF_DYING | PF_DEAD)) SendRenewPlayer(slot);
}

// A ghost's id check: the ship must be its slot's own; a mismatch in a network game ends this machine's game.
bool GhostCheck(const Object *ship, int slot) {
    // The tie is tested both ways: the object carries the slot's id, and the slot's object_index
    // leads back to that object.
    if (ValidSlot(slot) && ship && ship->id == slot && Players[slot].object_index == object_Slot(ship))
        return true;
    if (multi_InGame()) multi_ErrorAndLeave();
    return false;
}

} // namespace

// Deaths and new lives.

void SendPlayerDead(int player, int deathKind) {
    // Clients are told first, then the death is applied here, then the score is kept. KeepScore
    // runs even if ApplyPlayerDead finds no flying ship, so this must be called once per death.
    trace_Record("SendPlayerDead");
    if (NetIsClient) {
        multi_ErrorAndLeave("Client in SendPlayerDead!");
        return;
    }
    if (!ValidSlot(player)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_PLAYER_DEAD, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(player));
    w.Byte(static_cast<uint8_t>(deathKind));
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_PLAYERS, true);
    ApplyPlayerDead(player, deathKind);
    KeepScore(player);
}

// Applies the death without touching the scores, which SendPlayerDead keeps on the server.
void multi_DoPlayerDead(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != PLAYER_DEAD_LENGTH) return;
    int slot = message[MULTI_HEADER_SIZE];
    if (!ValidSlot(slot)) return;
    ApplyPlayerDead(slot, message[MULTI_HEADER_SIZE + 1]);
}

// The server acts on its own player's wish at once. A client only asks, and its new life comes
// with the server's renewal message.
void multi_SendEndPlayerDeath() {
    trace_Record("multi_SendEndPlayerDeath");
    if (!multi_InGame()) return;
    int me = Local();
    if (!NetIsClient) {
        ApplyEndPlayerDeath(me);
        return;
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_END_PLAYER_DEATH, message, count);
    message[count++] = static_cast<uint8_t>(me);
    multi_EndMessage(count, message, lengthAt);
    multi_SendReliableToServer(message, count);
}

void DoEndPlayerDeath(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient) {
        multi_ErrorAndLeave("Client in DoEndPlayerDeath!");
        return;
    }
    if (!message || length != END_PLAYER_DEATH_LENGTH) return;
    int slot = message[MULTI_HEADER_SIZE];
    if (!ValidSlot(slot) || !Trusted(slot, sender)) return;
    ApplyEndPlayerDeath(slot);
}

void SendRenewPlayer(int slot) {
    if (NetIsClient) {
        multi_ErrorAndLeave("Client in SendRenewPlayer!");
        return;
    }
    if (!ValidSlot(slot)) return;
    // Both choices are made once, on the server, and before ApplyRenew, which may add the very
    // inventory entry GuideBotDue looks for. Clients receive the results; picking for themselves,
    // they could place the ship elsewhere.
    int start = player_PickStart(slot);
    bool guideBot = GuideBotDue(slot);
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_RENEW_PLAYER, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(slot));
    w.Short(static_cast<uint16_t>(start));
    w.Byte(guideBot ? 1 : 0);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_PLAYERS);
    ApplyRenew(slot, start, guideBot);
}

void multi_DoRenewPlayer(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != RENEW_PLAYER_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    // The cast restores the sign: a start of -1 travels as 0xFFFF and reads back as -1, not 65535.
    int start = static_cast<int16_t>(r.Short());
    bool guideBot = r.Byte() != 0;
    if (r.failed || !ValidSlot(slot)) return;
    ApplyRenew(slot, start, guideBot);
}

// Damage.

void multi_SendPlayerDamage(int player, int weapon, int damageType, float amount) {
    trace_Record("multi_SendPlayerDamage");
    // This only tells the clients; the server's own copy of the ship is not changed here.
    if (NetIsClient || !ValidSlot(player) || !std::isfinite(amount)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_PLAYER_DAMAGE, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(player));
    w.Byte(static_cast<uint8_t>(WeaponOnWire(weapon)));
    w.Byte(static_cast<uint8_t>(damageType));
    w.Float(amount);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToOthers(-1, message, w.count, JOIN_STATE_PLAYING, true);
}

// The slot needs no test of its own, since FlyingShip refuses a bad one. The message names no
// damaging object, so the source is passed as null.
void multi_DoPlayerDamage(const uint8_t *message, int length, int, const NetworkAddress *) {
    if (!NetIsClient || !message || length != PLAYER_DAMAGE_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    int weapon = r.Byte();
    int kind = r.Byte();
    float amount = r.Float();
    if (r.failed || !std::isfinite(amount)) return;
    Object *ship = FlyingShip(slot);
    if (ship) damage_HitPlayer(ship, nullptr, kind, amount, true, weapon, true);
}

void multi_SendPlayerDamageReport(int killerHandle, int weapon, int damageType, float amount) {
    trace_Record("multi_SendPlayerDamageReport");
    if (!NetIsClient || !std::isfinite(amount)) return;
    int me = Local();
    // The server knows the damaging object by its own number; the own ship, or none, is -1.
    int index = -1;
    Object *killer = object_FromHandle(killerHandle);
    if (killer && killer != player_Ship(me)) {
        int local = object_Slot(killer);
        // Player ships go by their own object number. Other objects are translated through
        // LocalObjectMap, where 0xFFFF means no server number exists, and the index then stays -1.
        if (killer->type == OBJ_PLAYER)
            index = local;
        else if (local < MULTI_OBJECT_MAP && LocalObjectMap[local] != 0xFFFF)
            index = LocalObjectMap[local];
    }
    uint8_t message[MULTI_SEND_BUFFER];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_PLAYER_DAMAGE_REPORT, message, count);
    MultiWriter w = multi_Writer(message, MULTI_SEND_BUFFER, count);
    w.Byte(static_cast<uint8_t>(me));
    w.Short(static_cast<uint16_t>(index));
    w.Byte(static_cast<uint8_t>(WeaponOnWire(weapon)));
    w.Byte(static_cast<uint8_t>(damageType));
    w.Float(amount);
    multi_EndMessage(w.count, message, lengthAt);
    multi_SendReliableToServer(message, w.count);
}

void multi_DoPlayerDamageReport(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    if (NetIsClient || !message || length != DAMAGE_REPORT_LENGTH) return;
    MultiReader r = multi_Reader(message, length, MULTI_HEADER_SIZE);
    int slot = r.Byte();
    int index = static_cast<int16_t>(r.Short());
    int weapon = r.Byte();
    int kind = r.Byte();
    float amount = r.Float();
    if (r.failed || !ValidSlot(slot) || !Trusted(slot, sender) || !ReportedAmount(amount)) return;
    Object *ship = FlyingShip(slot);
    if (!ship) return;
    // With -1, or a number that names no object in use, the ship itself stands as the source. This
    // matches the sender, which uses -1 for its own ship.
    Object *attacker = ship;
    if (index >= 0 && index <= ObjectHighest && index < MAX_OBJECTS && Objects[index].type != OBJ_NONE)
        attacker = &Objects[index];
    damage_HitPlayer(ship, attacker, kind, amount, true, weapon, true);
}

void multi_SendDamageTaken(int kind, float amount) {
    trace_Record("multi_SendDamageTaken");
    if (!NetIsClient || !std::isfinite(amount)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    // KindAmount fills the buffer while the arguments are evaluated. The other argument is just
    // the buffer's address, so their order makes no difference.
    multi_SendReliableToServer(message, KindAmount(MP_DAMAGE_TAKEN, Local(), kind, amount, message));
}

void multi_DoDamageTaken(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    KindAmountBody b{};
    if (NetIsClient || !ReadKindAmount(message, length, &b)) return;
    if (!Trusted(b.slot, sender) || !ReportedAmount(b.amount)) return;
    Object *ship = FlyingShip(b.slot);
    if (ship) damage_HitPlayer(ship, ship, b.kind, b.amount, false, WEAPON_NONE, true);
}

// Shields.

void multi_GatherShieldChange(int slot) {
    // Amounts add up and the entry is cleared, so no hit counts twice, while the latest kind
    // replaces the earlier one: 5 of kind 1, then 3 of kind 2, gives 8 of kind 2.
    if (!ValidSlot(slot) || PendingDamage[slot].amount == 0) return;
    Multi->shieldChangeAmount[slot] += PendingDamage[slot].amount;
    Multi->shieldChangeKind[slot] = PendingDamage[slot].type;
    PendingDamage[slot] = {};
}

void multi_SendShieldChange(int slot, int kind, float amount) {
    if (NetIsClient || !ValidSlot(slot) || !std::isfinite(amount)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    int n = KindAmount(MP_SHIELD_CHANGE, slot, kind, amount, message);
    multi_SendReliableToOthers(-1, message, n, JOIN_STATE_PLAYING);
}

void multi_DoShieldChange(const uint8_t *message, int length, int, const NetworkAddress *) {
    KindAmountBody b{};
    if (!NetIsClient || !ReadKindAmount(message, length, &b)) return;
    Object *ship = FlyingShip(b.slot);
    if (!ship) return;
    // A negative amount is a gain: -15 on a ship with 190 shields makes 205, cut to 200. Zero or
    // more goes through damage_HitPlayer like other damage.
    if (b.amount < 0) {
        ship->shields -= b.amount;
        if (ship->shields > MAX_SHIELDS) ship->shields = MAX_SHIELDS;
    } else {
        damage_HitPlayer(ship, nullptr, b.kind, b.amount, true, WEAPON_NONE, true);
    }
}

// The amount is seconds, not shields: 1.5 seconds stand for 30 energy and 15 shields.
void multi_SendEnergyToShields(int kind, float amount) {
    trace_Record("multi_SendEnergyToShields");
    if (!NetIsClient || !std::isfinite(amount)) return;
    uint8_t message[MULTI_SEND_BUFFER];
    multi_SendReliableToServer(message, KindAmount(MP_ENERGY_TO_SHIELDS, Local(), kind, amount, message));
}

void multi_DoEnergyToShields(const uint8_t *message, int length, int sender, const NetworkAddress *) {
    KindAmountBody b{};
    if (NetIsClient || !ReadKindAmount(message, length, &b)) return;
    if (!Trusted(b.slot, sender) || b.kind != 0 || !ReportedAmount(b.amount)) return;
    Object *ship = FlyingShip(b.slot);
    if (!ship) return;
    // The client reports seconds of conversion; it cannot have converted more than the energy the
    // server knows it holds.
    float seconds = b.amount;
    float held = Players[b.slot].energy > 0 ? Players[b.slot].energy : 0;
    // With 30 energy held, a report of 2 seconds would need 40, so it is cut to 1.5 seconds, worth
    // 15 shields.
    if (seconds * CONVERTER_ENERGY_PER_SECOND > held) seconds = held / CONVERTER_ENERGY_PER_SECOND;
    float gain = seconds * CONVERTER_SHIELDS_PER_SECOND;
    // At 95 shields a gain of 15 becomes 5. Above 100 the gain turns negative and the next test
    // returns, so converting cannot lower the shields.
    if (ship->shields + gain > CONVERTER_SHIELD_LIMIT) gain = CONVERTER_SHIELD_LIMIT - ship->shields;
    if (!(gain > 0)) return;
    // The server's own record is the judge; the clients hear of it with the frame's shield changes.
    ship->shields += gain;
    // Stored with the sign multi_DoShieldChange expects: a gain of 15 is kept as -15.
    Multi->shieldChangeAmount[b.slot] = -gain;
    Multi->shieldChangeKind[b.slot] = 0;
    PendingDamage[b.slot] = {};
}

// Ghosts.

void multi_GhostPlayerObject(Object *ship) {
    // The object keeps its place and id, which is what lets multi_UnghostPlayerObject find it and
    // bring it back.
    if (!ship) return;
    int slot = ship->id;
    if (!GhostCheck(ship, slot)) return;
    ship->type = OBJ_GHOST;
    ship->movement_type = MT_NONE;
    ship->render_type = RT_NONE;
    ship->phys.flags |= PHYS_NO_COLLISIONS;
    object_ChangeControl(ship, CT_NONE);
    if (DemoState == DEMO_RECORDING) demo_PutObserverMode(slot, 0, -1, -1);
    player_StopSounds(slot);
}

void multi_UnghostPlayerObject(int player) {
    if (!ValidSlot(player)) return;
    int index = Players[player].object_index;
    if (index < 0 || index >= MAX_OBJECTS) return;
    Object *ship = &Objects[index];
    if (!GhostCheck(ship, player)) return;
    ship->type = OBJ_PLAYER;
    ship->render_type = RT_POLYOBJ;
    ship->phys.flags &= ~PHYS_NO_COLLISIONS;
    ship->movement_type = MT_PHYSICS;
    if (DemoState == DEMO_RECORDING) demo_PutObserverMode(player, 0, -1, -1);
    // The local ship gets flying controls and becomes the viewer's object. Another player's ship
    // gets no control here, as its movement comes from the network.
    if (player == LocalPlayer) {
        object_ChangeControl(ship, CT_FLYING);
        PlayerObject = ViewerObject = ship;
    } else {
        object_ChangeControl(ship, CT_NONE);
        // Between updates it flies on at the velocity it had.
        ship->phys.flags = PHYS_FIXED_VELOCITY;
    }
}
