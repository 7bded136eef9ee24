// The powerup give by item name, its replication as message 95, and the guide-bot message prefix.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/telcom/automap.h"
#include "core/gamestate.h"
#include "frontend/pilot.h"
#include "mission/demofile.h"
#include "mission/scriptsafe.h"
#include "mission/scriptsafe_checks.h"
#include "objects/object_lighting.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/inventory.h"
#include "robots/weapon.h"
#include "view/hudmessage.h"
#include "world/roomflags.h"

using namespace scriptsafe;

namespace {

// Gives a powerup to a ship by the powerup's item name. The name is offered to four groups in a
// fixed order (special items, weapons and ammunition, countermeasures, inventory items), and the
// first that knows it decides whether it is picked up or kept. Known items go out as a message
// holding two object slots; the receiver turns those into its own handles and runs the same give,
// so each machine updates its own player state. Only a machine that is not a network client
// removes the powerup. The guide-bot text rewriting at the end shares nothing with this.
constexpr int SOUND_PICKUP = 11;
constexpr int NONE = -1;
constexpr float FULL_SHIELDS = 200.0f;
constexpr float FULL_ENERGY = 200.0f;
// Rooms carrying this bit stay unrevealed when the full map is picked up.
constexpr uint32_t ROOMF_NOT_ON_MAP = 0x10000000;

// The weapon number indexes the ammo array and is also the bit in weapon_flags. The got text is
// for a first pickup; added and full are for a duplicate that brings ammunition, and NONE there
// shows nothing.
struct PrimaryItem {
    const char *name;
    int weapon, got, added, full;
};
constexpr PrimaryItem Primaries[] = {
    {"Vauss", 1, 585, 626, 627},          {"Napalm", 7, 587, 630, 631},
    {"EMDlauncher", 8, 589, NONE, NONE},  {"Microwave", 2, 591, NONE, NONE},
    {"MassDriver", 6, 593, 628, 629},     {"SuperLaser", 5, 595, NONE, NONE},
    {"Plasmacannon", 3, 597, NONE, NONE}, {"Fusioncannon", 4, 599, NONE, NONE},
    {"Omegacannon", 9, 601, NONE, NONE},
};
// The 4Pack rows name the same weapon as their single rows and differ only in the several text.
// How many rounds are given comes from the powerup's count, not from this table.
struct SecondaryItem {
    const char *name;
    int weapon, one, several, full;
};
constexpr SecondaryItem Secondaries[] = {
    {"Frag", 15, 602, NONE, 603},         {"ImpactMortar", 12, 604, NONE, 605},
    {"NapalmRocket", 17, 606, NONE, 607}, {"Cyclone", 18, 608, NONE, 609},
    {"BlackShark", 19, 610, NONE, 611},   {"Concussion", 10, 612, NONE, 613},
    {"Homing", 11, 614, NONE, 615},       {"Smart", 13, 616, NONE, 617},
    {"Mega", 14, 618, NONE, 619},         {"Guided", 16, 620, NONE, 621},
    {"4PackHoming", 11, 614, 622, 615},   {"4PackConc", 10, 612, 623, 613},
    {"4PackFrag", 15, 602, 624, 603},     {"4PackGuided", 16, 620, 625, 621},
};
// The strings repeat the added and full texts of the same weapon's row in Primaries, so a clip and
// a duplicate weapon report alike.
struct AmmoItem {
    const char *name;
    int weapon, added, full;
};
constexpr AmmoItem Ammunition[] = {
    {"Vauss clip", 1, 626, 627}, {"MassDriverAmmo", 6, 628, 629}, {"NapalmTank", 7, 630, 631}};
// The name is matched against the powerup, while weapon is looked up to find what the inventory
// stores. A pickup adds at most perPickup charges and never takes the ship above carried.
struct Countermeasure {
    const char *name, *weapon;
    int perPickup, carried, one, several, none, full;
};
constexpr Countermeasure Countermeasures[] = {
    {"Chaff", "Chaff", 4, 12, 644, 645, 646, 647},
    {"Betty4Pack", "Betty", 4, 12, 648, 649, 646, 650},
    {"Seeker3Pack", "SeekerMine", 3, 12, 651, 652, 646, 653},
    {"ProxMinePowerup", "ProxMine", 4, 12, 713, 714, 646, 715},
    {"GunboyPowerup", "GunBoy", 1, 4, 654, 655, 646, 656},
};
// Scales both shield and energy pickups of 12 units: 27 at difficulty 0, 12 at 2, 6 at 4.
constexpr float ShieldFactors[NUM_DIFFICULTIES] = {2.25f, 1.5f, 1.0f, 0.75f, 0.5f};
// Scales the 10 energy units a duplicate primary is turned into: 25 at difficulty 0, 5 at 4.
constexpr float DuplicateFactors[NUM_DIFFICULTIES] = {2.5f, 1.75f, 1.0f, 0.75f, 0.5f};

// What a group made of the item: not its item, or picked up or not.
enum Outcome { UNKNOWN, KEPT, PICKED };

// Built once per give and passed to each group. The player field is the ship's id, already checked
// to be below MAX_PLAYERS, so the groups index Players with it unchecked.
struct Give {
    Object *powerup;
    Object *ship;
    int player;
    bool local;
    int count; // the powerup's count
};

bool Same(const char *a, const char *b) {
    return strcasecmp(a, b) == 0;
}

// A string-table text shown to the local player; its only conversions are up to two integers, so a text
// carrying other conversions is shown as it stands rather than read as a format.
void Tell(const Give &g, int string, int a = 0, int b = 0) {
    // Gives to other players' ships run here too, so without this test their messages would appear
    // on this screen.
    if (!g.local || string == NONE) return;
    const char *text = loc_StringById(string);
    char out[256];
    int n = 0, used = 0;
    // Stopping 12 bytes early leaves room for the longest integer, 11 characters with its sign,
    // and the terminator. Longer texts are cut.
    for (const char *c = text; *c && n < static_cast<int>(sizeof out) - 12; c++) {
        // The first %d takes a and the second b; a third is copied literally.
        if (c[0] == '%' && c[1] == 'd' && used < 2) {
            n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%d", used++ == 0 ? a : b);
            c++;
        } else if (c[0] == '%' && c[1] == '%') {
            out[n++] = '%';
            c++;
        } else {
            out[n++] = *c;
        }
    }
    out[n] = 0;
    hud_AddPlayerMessage("%s", out);
}

// A ship number out of range yields 0, which makes AddAmmo add nothing.
int MaxAmmo(int player, int w) {
    const PlayerRecord &p = Players[player];
    return p.ship >= 0 && p.ship < MAX_SHIPS ? Ships[p.ship].max_ammo[w] : 0;
}
// Returns what was really added, which callers use for messages and the pickup decision. With a
// maximum of 20 and 18 carried, asking for 4 adds and returns 2; a full slot or a count of zero or
// less returns 0 and changes nothing.
int AddAmmo(int player, int w, int n) {
    int room = MaxAmmo(player, w) - Players[player].ammo[w];
    int add = n < room ? n : room;
    if (add <= 0) return 0;
    Players[player].ammo[w] = static_cast<int16_t>(Players[player].ammo[w] + add);
    return add;
}
const BatteryDef *ShipBattery(int player, int w) {
    const PlayerRecord &p = Players[player];
    return p.ship >= 0 && p.ship < MAX_SHIPS ? &Ships[p.ship].static_wb[w] : nullptr;
}
bool Owns(int player, int w) {
    return (Players[player].weapon_flags & (1u << w)) != 0;
}
// The added messages count in tenths for a slot whose ammunition is shown so.
void TellAdded(const Give &g, int string, int w, int amount) {
    const PlayerRecord &p = Players[g.player];
    // With the bit set, 125 is passed as 12 and 5 for a text with two numbers; otherwise both
    // arguments are the plain amount.
    bool tenths = p.ship >= 0 && p.ship < MAX_SHIPS && (Ships[p.ship].fire_flags[w] & 0x08);
    if (tenths)
        Tell(g, string, amount / 10, amount % 10);
    else
        Tell(g, string, amount, amount);
}
void WeaponPickupMessage(const Give &g, int w) {
    // The order matters: weapon_ChooseAfterChange is called only for the local player, and the
    // weapon's name is shown only when it returns zero.
    if (!g.local || weapon_ChooseAfterChange(w >= NUM_PRIMARY_SLOTS, w)) return;
    hud_AddPlayerMessage("%s", loc_StringById(WEAPON_NAME_STRINGS + w));
}

Outcome Special(const char *name, const Give &g) {
    PlayerRecord &p = Players[g.player];
    float factor = ShieldFactors[Difficulty()];
    if (Same(name, "Shield")) {
        if (g.ship->shields >= FULL_SHIELDS) {
            Tell(g, 635);
            return KEPT;
        }
        // The sum may pass the limit and is cut back: 190 at difficulty 0 becomes 217, then 200.
        // The message reports the resulting total, not the gain.
        g.ship->shields += 12 * factor;
        if (g.ship->shields > FULL_SHIELDS) g.ship->shields = FULL_SHIELDS;
        Tell(g, 636, static_cast<int>(g.ship->shields));
        return PICKED;
    }
    if (Same(name, "Energy")) {
        float add = 12 * factor;
        // Clipped before adding, so energy at or above the limit gives zero or less and is left
        // untouched.
        if (add > FULL_ENERGY - p.energy) add = FULL_ENERGY - p.energy;
        bool added = add > 0;
        if (added) p.energy += add;
        Tell(g, added ? 637 : 43);
        // In a network game a full ship still uses up the powerup; in single player it stays for
        // later.
        return added || NetworkGame() ? PICKED : KEPT;
    }
    if (Same(name, "QuadLaser")) {
        // Slot 0 alone decides whether the ship already has the quad upgrade, though the flag is
        // set on slots 0 and 5.
        BatteryState *laser = weapon_BatteryState(g.ship, 0);
        if (laser && (laser->flags & BSF_QUAD)) {
            Tell(g, 639);
            return KEPT;
        }
        Tell(g, 638);
        for (int w : {0, 5})
            if (BatteryState *s = weapon_BatteryState(g.ship, w)) s->flags |= BSF_QUAD;
        // Looked up on the first quad pickup and kept for the rest of the run.
        static int quadItem = objinfo_IndexByName("QuadLaser");
        if (quadItem >= 0 && p.inventory)
            p.inventory->AddEntry(OBJ_POWERUP, quadItem, -1, -1, -1, 6, nullptr);
        return PICKED;
    }
    if (Same(name, "FullMap")) {
        // Only the local player's map is revealed, but the item counts as picked up for whichever
        // player took it.
        if (g.local) {
            Tell(g, 661);
            for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++)
                if (Rooms[r].used && !(Rooms[r].flags & ROOMF_NOT_ON_MAP)) automap_MarkRevealed(r);
        }
        return PICKED;
    }
    if (Same(name, "ThiefAutoMap")) {
        Tell(g, 810);
        player_GiveSpecial(g.ship->handle, PSPECIAL_FULL_MAP);
        return PICKED;
    }
    if (Same(name, "HeadlightPowerup")) {
        if (player_HasSpecial(g.ship->handle, PSPECIAL_HEADLIGHT)) {
            Tell(g, 812);
            return KEPT;
        }
        Tell(g, 811);
        player_GiveSpecial(g.ship->handle, PSPECIAL_HEADLIGHT);
        return PICKED;
    }
    if (Same(name, "Invulnerability")) {
        if (p.flags & PF_INVULNERABLE) {
            Tell(g, 641);
            return KEPT;
        }
        player_InvulnerableOn(g.player, 30.0f, true);
        return PICKED;
    }
    if (Same(name, "Cloak")) {
        // The cloak state lives in the ship's effect data, so a ship without it cannot take the
        // item. A cloak still fading in already counts as cloaked.
        if (!g.ship->effect) return KEPT;
        if (g.ship->effect->flags & (EF_CLOAKED | EF_CLOAK_FADING_IN)) {
            Tell(g, 643);
            return KEPT;
        }
        object_CloakOn(g.ship, 30.0f, 1.0f, false);
        return PICKED;
    }
    return UNKNOWN;
}

Outcome Weapon(const char *name, const Give &g) {
    Outcome result = UNKNOWN;
    // Merges the results of matching rows: one success makes the item picked up, and a later
    // failure cannot undo it. With no matching row the result stays UNKNOWN and the next group is
    // tried.
    auto picked = [&result](bool yes) {
        if (yes)
            result = PICKED;
        else if (result == UNKNOWN)
            result = KEPT;
    };
    PlayerRecord &p = Players[g.player];
    for (const PrimaryItem &row : Primaries) {
        if (!Same(name, row.name)) continue;
        int w = row.weapon;
        if (!Owns(g.player, w)) {
            Tell(g, row.got);
            weapon_GivePlayerWeapon(g.player, w, g.count);
            // A duplicate primary is left in place in a network game, with no ammunition or energy
            // taken from it.
            picked(true);
        } else if (NetworkGame()) {
            Tell(g, 773);
            picked(false);
        } else if (g.count > 0) {
            // Read before adding, because the weapon choice below is made only when the slot had
            // been empty.
            int before = p.ammo[w];
            const BatteryDef *bd = ShipBattery(g.player, w);
            // A weapon whose ammo_usage is zero takes no rounds, so its duplicate is kept even
            // though its count is positive.
            int added = bd && bd->ammo_usage != 0 ? AddAmmo(g.player, w, g.count) : 0;
            if (added > 0) {
                TellAdded(g, row.added, w, added);
                if (before == 0) WeaponPickupMessage(g, w);
            } else {
                Tell(g, row.full);
            }
            picked(added > 0);
        } else {
            // A duplicate without a count is turned into energy: 195 at difficulty 0 becomes 220,
            // then 200. At full energy it is kept, without a message.
            bool low = p.energy < FULL_ENERGY;
            if (low) {
                p.energy += 10 * DuplicateFactors[Difficulty()];
                if (p.energy > FULL_ENERGY) p.energy = FULL_ENERGY;
            }
            picked(low);
        }
    }
    for (const SecondaryItem &row : Secondaries) {
        if (!Same(name, row.name)) continue;
        int w = row.weapon;
        bool had = Owns(g.player, w);
        // The rounds are added here, so the weapon is given below with a count of 0; passing the
        // count again would risk adding them twice.
        int added = AddAmmo(g.player, w, g.count);
        // In a network game the item is used up even when no round fits, unlike in single player.
        picked(NetworkGame() || added > 0);
        if (added > 1)
            Tell(g, row.several, added);
        else
            Tell(g, added == 1 ? row.one : row.full);
        const BatteryDef *bd = ShipBattery(g.player, w);
        if (!had)
            weapon_GivePlayerWeapon(g.player, w, 0);
        else if (g.local && bd && bd->ammo_usage > 1.0f && p.ammo[w] == static_cast<int>(bd->ammo_usage))
            weapon_GivePlayerWeapon(g.player, w, 0);
    }
    // Ammunition is accepted for a weapon the player does not own yet; ownership matters only for
    // the weapon choice at the end.
    for (const AmmoItem &row : Ammunition) {
        if (!Same(name, row.name)) continue;
        int w = row.weapon;
        int before = p.ammo[w];
        int added = AddAmmo(g.player, w, g.count);
        picked(NetworkGame() || added > 0);
        if (added > 0)
            TellAdded(g, row.added, w, added);
        else
            Tell(g, row.full);
        if (added > 0 && Owns(g.player, w) && before == 0) WeaponPickupMessage(g, w);
    }
    return result;
}

Outcome Charge(const char *name, const Give &g) {
    for (const Countermeasure &row : Countermeasures) {
        if (!Same(name, row.name)) continue;
        int weapon = weapon_IndexOfName(row.weapon);
        Inventory *inv = Players[g.player].countermeasures;
        // The name is known here, so the answer is KEPT rather than UNKNOWN, which ends the search
        // and still sends the message.
        if (weapon < 0 || !inv) return KEPT;
        // With 10 Chaff carried, 12 - 10 leaves 2, below the 4 per pickup, so 2 are wanted; with 3
        // carried, 9 is cut to 4.
        int want = row.carried - inv->AmountOf(OBJ_WEAPON, weapon);
        if (want > row.perPickup) want = row.perPickup;
        if (want <= 0) {
            Tell(g, row.full);
            return KEPT;
        }
        int added = 0;
        // The inventory may refuse a charge, so successes are counted. With none added the item
        // stays and the none text is shown.
        while (added < want && inv->AddWeaponCharge(weapon, g.powerup->type, g.powerup->id, nullptr))
            added++;
        if (added > 1)
            Tell(g, row.several, added);
        else
            Tell(g, added == 1 ? row.one : row.none);
        return added > 0 ? PICKED : KEPT;
    }
    return UNKNOWN;
}

Outcome Other(const char *name, const Give &g) {
    bool afterburner = Same(name, "Afterburner");
    if (!afterburner && !Same(name, "Converter")) return UNKNOWN;
    int id = objinfo_IndexByName(afterburner ? "Afterburner" : "Converter");
    Inventory *inv = Players[g.player].inventory;
    if (id < 0 || !inv) return KEPT;
    // One of each item is the limit; a second is kept, in network games as well.
    if (inv->HasEntry(OBJ_POWERUP, id)) {
        Tell(g, afterburner ? 658 : 660);
        return KEPT;
    }
    inv->AddEntry(OBJ_POWERUP, id, -1, -1, -1, 2, afterburner ? loc_StringById(809) : nullptr);
    Tell(g, afterburner ? 657 : 659);
    return PICKED;
}

// Low byte first, matching the order scriptsafe_SendPowerup writes: bytes 0x34, 0x12 read as
// 0x1234.
int ReadU16(const uint8_t *p) {
    return p[0] | (p[1] << 8);
}

} // namespace

uint8_t scriptsafe_GivePowerup(ScriptSafeRecord *record) {
    if (!record) return 0;
    Object *powerup = object_FromHandle(record->object);
    Object *ship = object_FromHandle(record->other);
    // The id check protects the Object_info lookup below, and the player check protects the
    // Players indexing in the groups.
    if (!powerup || !IsPlayerObject(ship) || powerup->id >= MAX_OBJECT_IDS) return 0;
    // A second touch in the frame of the pickup finds it gone already (a client keeps its copy).
    if ((powerup->flags & OF_DEAD) && !IsClient()) return 0;
    const char *name = Object_info[powerup->id].name;
    Give g{powerup, ship, ship->id, ship->id == LocalPlayer, powerup->ctl.powerup.count};
    Outcome outcome = Special(name, g);
    if (outcome == UNKNOWN) outcome = Weapon(name, g);
    if (outcome == UNKNOWN) outcome = Charge(name, g);
    if (outcome == UNKNOWN) outcome = Other(name, g);
    if (outcome == UNKNOWN) return 0;
    // Sent for a kept item as well, so the receiving side runs the same checks and its player sees
    // the same refusal text. An unknown item has returned before this and is never sent.
    scriptsafe_SendPowerup(record);
    // A client has applied the player's gains by now but leaves its copy of the powerup alone and
    // reports 0.
    if (outcome != PICKED || IsClient()) return 0;
    if (record->with_effect)
        powerup->flags |= OF_DEAD | OF_NOTIFY_DELETE_ALT;
    else
        powerup->flags |= OF_DEAD | OF_NOTIFY_DELETE;
    GameSound.Start3dOnObjectWithPriority(SOUND_PICKUP, 3, powerup->handle, 1.0f, 0, 0);
    return 1;
}

void scriptsafe_SendPowerup(ScriptSafeRecord *record) {
    // Recording is enough on its own, so single-player games and clients also write pickups into
    // their demos.
    if (!record || (DemoState != DEMO_RECORDING && !IsServer())) return;
    uint8_t buffer[16];
    int count = 0;
    int lengthAt = multi_StartMessage(MP_ITEM_PICKUP, buffer, count);
    for (int handle : {record->object, record->other}) {
        // Only the slot part of each handle is sent, in two bytes; the receiver finds its own
        // handle from it.
        int slot = handle & OBJECT_HANDLE_SLOT_MASK;
        buffer[count++] = static_cast<uint8_t>(slot);
        buffer[count++] = static_cast<uint8_t>(slot >> 8);
    }
    multi_EndMessage(count, buffer, lengthAt);
    if (DemoState == DEMO_RECORDING) demo_PutSafePowerup(buffer, count);
    if (IsServer()) multi_SendReliableToOthers(LocalPlayer, buffer, count, 10);
}

void scriptsafe_ReceivePowerup(const uint8_t *message, int length, int sender) {
    trace_Record("scriptsafe_ReceivePowerup");
    bool playback = DemoState == DEMO_PLAYBACK;
    // Playback passes no sender, so the sender is compared only on a live client.
    if (!playback && !(IsClient() && sender == SERVER_PLAYER_SLOT)) return;
    constexpr int MESSAGE_LENGTH = MULTI_HEADER_SIZE + 4;
    // The length is tested before any byte is read, and the length stored in the message must
    // agree with it.
    if (!message || length != MESSAGE_LENGTH || message[0] != MP_ITEM_PICKUP ||
        multi_MessageLength(message, length) != length)
        return;
    int powerup = scriptsafe_HandleOfServerSlot(ReadU16(message + 3));
    int ship = scriptsafe_HandleOfServerSlot(ReadU16(message + 5));
    Object *obj = object_FromHandle(powerup);
    if (!obj || ship == -1) return;
    ScriptSafeRecord record;
    // The with_effect field is not carried by the message, so it is zero here and a removal at
    // playback uses the plain delete notice.
    std::memset(static_cast<void *>(&record), 0, sizeof record);
    record.object = powerup;
    record.other = ship;
    // Applies the gains through the same code the sender ran; the return value is not needed.
    scriptsafe_GivePowerup(&record);
}

bool scriptsafe_GuidebotText(char *dest, const char *source) {
    if (!dest) return false;
    if (!source) source = "";
    constexpr int SIZE = 256;
    // The prefix is 9 characters long and matches in any letter case.
    if (strncasecmp(source, "GUIDEBOT:", 9) != 0) {
        std::snprintf(dest, SIZE, "%s", source);
        return false;
    }
    const char *rest = source + 9;
    while (*rest == ' ')
        rest++;
    // One opening quote is dropped here and one closing quote at the end, so GUIDEBOT: "Follow me"
    // leaves Follow me after the name.
    if (*rest == '"') rest++;
    char name[32];
    CurrentPilot.GuideBotName(name, sizeof name);
    std::snprintf(dest, SIZE, "\x01\xAD\xAD\x01%s:\x01\x01\xAD\x01 %s", name, rest);
    int n = static_cast<int>(std::strlen(dest));
    // Trailing spaces must go first, or a closing quote followed by a space would not be found.
    while (n > 0 && dest[n - 1] == ' ')
        dest[--n] = 0;
    if (n > 0 && dest[n - 1] == '"') dest[--n] = 0;
    return true;
}
