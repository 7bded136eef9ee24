/*
 * Holds the table of weapon records, keeps the built-in weapons at their fixed indices, and
 * chooses the local player's current primary and secondary. Records are moved between places by
 * copying, after which weapon_ReplaceIndex must redirect whatever still names the old index.
 * Selection comes from a key, from stepping through an order list, or from a pickup or an empty
 * weapon; these paths end in weapon_SetPrimary or weapon_SetSecondary, which release the trigger,
 * change the slot and update the HUD. The key toggle mask and the two order lists are shared by
 * these paths and describe the local player only.
 */
#include "robots/weapon.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/clock.h"
#include "core/localization.h"
#include "core/mem/slottable.h"
#include "core/trace.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/trigger.h"
#include "view/hud.h"

WeaponDef Weapons[MAX_WEAPONS];
int Num_weapons = 0;

// The position of a name is the fixed index of that weapon, so the order must not change.
// StaticIndexOf compares without regard to case.
const char *const StaticWeaponNames[MAX_STATIC_WEAPONS] = {
    "Laser",  "Vauss",   "Microwave", "Plasma",        "Fusion",  "Super Laser",   "Mass Driver",
    "Napalm", "EMD Gun", "Omega",     "Concussion",    "Homing",  "Impact Mortar", "Smart",
    "Mega",   "Frag",    "Guided",    "Napalm Rocket", "Cyclone", "Black Shark",   "Yellow Flare",
};

// One entry shorter than StaticWeaponNames: the last static weapon has no string here and must not
// be looked up.
const int WeaponNameStrings[MAX_STATIC_WEAPONS - 1] = {177, 178, 179, 180, 181, 182, 183, 184, 185, 186,
                                                       187, 188, 189, 190, 191, 192, 193, 194, 195, 196};

int MissileView = 0;
// One bit for each key, set when the upper slot of its pair was chosen last. Choosing slot 7 sets
// bit 2, so a later press of key 2 from another weapon tries 7 before 2.
uint16_t WeaponKeyToggleMask = 0;

namespace {
constexpr SlotTable<WeaponDef> WeaponSlots(Weapons, MAX_WEAPONS, MAX_STATIC_WEAPONS, &Num_weapons);

// The two extra places are the start and end sentinels, so entry n sits at index n + 1.
constexpr int ORDER_SIZE = WEAPON_ORDER_ENTRIES + 2;
// Later places rank higher: weapon_ChooseAfterChange walks the list from its end.
const uint16_t DefaultPrimaryOrder[ORDER_SIZE] = {WEAPON_ORDER_START, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                  WEAPON_ORDER_END};
// The manual bit on slot 16 keeps it out of automatic choice and of stepping through the list; its
// key still selects it.
const uint16_t DefaultSecondaryOrder[ORDER_SIZE] = {
    WEAPON_ORDER_START, 10, 11, 12, 13, 14, 15, 16 | WEAPON_ORDER_MANUAL, 17, 18, 19, WEAPON_ORDER_END};
// The working lists start equal to the defaults. The defaults stay untouched so that
// weapon_ResetOrderLists can copy them back.
uint16_t PrimaryOrder[ORDER_SIZE] = {WEAPON_ORDER_START, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, WEAPON_ORDER_END};
uint16_t SecondaryOrder[ORDER_SIZE] = {
    WEAPON_ORDER_START, 10, 11, 12, 13, 14, 15, 16 | WEAPON_ORDER_MANUAL, 17, 18, 19, WEAPON_ORDER_END};

uint16_t *OrderOf(int kind) {
    return kind ? SecondaryOrder : PrimaryOrder;
}

int StaticIndexOf(const char *name) {
    for (int j = 0; j < MAX_STATIC_WEAPONS; j++)
        if (strcasecmp(StaticWeaponNames[j], name) == 0) return j;
    return -1;
}

// A plain byte copy that carries the used mark along and leaves the source in place; the caller
// has to release the source afterwards.
void CopyRecord(int to, int from) {
    std::memcpy(&Weapons[to], &Weapons[from], sizeof(WeaponDef));
}

// Marks a free record used and counts it.
void TakeRecord(int index) {
    Weapons[index].used = 1;
    Num_weapons++;
}

// batteries must point to a full array of MAX_WBS_PER_OBJ entries. Every gun of each battery is
// checked, whether or not a firing mask uses it.
void ReplaceInBatteries(BatteryDef *batteries, int oldIndex, int newIndex) {
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
        for (uint16_t &gun : batteries[b].gp_weapon_index)
            if (gun == oldIndex) gun = static_cast<uint16_t>(newIndex);
}

// Selection ---------------------------------------------------------------------------------------------

PlayerRecord &Local() {
    return Players[LocalPlayer];
}

// The range test comes before the shift, so a negative or oversized slot is simply not owned.
bool Owned(const PlayerRecord &p, int slot) {
    return slot >= 0 && slot < MAX_WBS_PER_OBJ && (p.weapon_flags & (1u << slot));
}

const BatteryDef *ShipBattery(const PlayerRecord &p, int slot) {
    if (p.ship < 0 || p.ship >= MAX_SHIPS || slot < 0 || slot >= MAX_WBS_PER_OBJ) return nullptr;
    return &Ships[p.ship].static_wb[slot];
}

void PlayFixedSound(const char *name) {
    int sound = sound_LookupSound(name);
    if (sound >= 0) GameSound.Start2d(sound, 0.5f, 0.0f);
}

void Noise(float value, float extra) {
    if (!PlayerObject) return;
    AiNoiseRecord noise{1, 60.0f, value, extra};
    ai_DeliverEvent(PlayerObject, AIE_NOISE, &noise);
}

// Leaves the current weapon and the toggle mask as they were; the player only gets the message,
// the beep and a faint noise event.
void Refuse() {
    hud_AddMessage("%s", loc_StringById(240));
    PlayFixedSound("You don't have it BEEP");
    Noise(0.1f, 0.5f);
}

bool LocalIsPlayer() {
    return PlayerObject && PlayerObject->type == OBJ_PLAYER;
}

// Two slots share a key, five apart: primary 2 and 7 give key 2, secondary 13 and 18 both give key
// 8.
int KeyOf(int kind, int slot) {
    return kind ? (slot - 10) % 5 + 5 : slot % 5;
}

void MakeCurrent(int kind, int slot) {
    if (kind)
        weapon_SetSecondary(slot, KeyOf(1, slot));
    else
        weapon_SetPrimary(slot, KeyOf(0, slot));
}

// A usable candidate of the secondary pair: owned with ammunition left.
bool SecondaryCandidate(const PlayerRecord &p, int slot) {
    return Owned(p, slot) && p.ammo[slot] > 0;
}

} // namespace

// Zeroing comes first, as it would wipe the defaults set after it. The result is a battery with a
// single firing step that uses gun 0 only, and its guns name weapon 0 until they are set. A null
// array is handed back unchanged.
BatteryDef *weapon_DefaultBatteryDefs(BatteryDef *batteries) {
    if (!batteries) return batteries;
    for (int i = 0; i < MAX_WBS_PER_OBJ; i++) {
        BatteryDef &b = batteries[i];
        std::memset(&b, 0, sizeof b);
        b.num_masks = 1;
        b.gp_fire_masks[0] = 0x01;
        for (float &wait : b.gp_fire_wait)
            wait = 1.0f;
        b.aiming_3d_dot = 0.9f;
        b.aiming_3d_dist = 1000.0f;
        b.page_value = 0.9f;
    }
    return batteries;
}

// Handles start at -1 because 0 is a real index: a zeroed spawn_handle would name the first
// weapon. Callers take a negative result to mean that no place was free.
int weapon_TakeFreeSlot() {
    return WeaponSlots.Allocate([](WeaponDef &w) {
        std::memset(&w, 0, sizeof w);
        w.alpha = 1.0f;
        w.spawn_handle = w.alternate_spawn_handle = w.robot_spawn_handle = -1;
        w.particle_handle = w.icon_texture = w.scorch_handle = -1;
        w.explode_size = w.explode_time = w.particle_size = 1.0f;
        w.lightning_values[0] = w.lightning_values[1] = 1.0f;
        w.used = 1;
    });
}

void weapon_ReleaseSlot(int index) {
    WeaponSlots.Free(index);
}

int weapon_IndexOfName(const char *name) {
    return WeaponSlots.FindByName(name);
}

// Yields 0 whenever there is no usable image. A weapon without a clip returns its image handle
// directly and ignores frameOffset.
int weapon_CurrentImage(int index, int frameOffset) {
    if (!WeaponSlots.InUse(index)) return 0;
    const WeaponDef &w = Weapons[index];
    if (!(w.flags & WF_IMAGE_VCLIP)) return w.fire_image_handle;
    int clip = w.fire_image_handle;
    if (clip < 0 || clip >= MAX_VCLIPS || !GameVClips[clip].used) return 0;
    // Frames are loaded before the clip's count and frame list are read below.
    vclip_LoadFrames(clip);
    const VClip &c = GameVClips[clip];
    if (c.num_frames <= 0 || !c.frames) return 0;
    long frame = frameOffset;
    if (c.frame_time > 0) {
        double ticks = std::floor(static_cast<double>(GameClock) / c.frame_time);
        // The remainder is taken before the cast, so a very large tick count cannot overflow the
        // integer. With 4 frames of 0.5 seconds at clock 2.5, tick 5 gives frame 1, and an offset
        // of 2 makes it 3.
        if (std::isfinite(ticks)) frame += static_cast<long>(std::fmod(ticks, c.num_frames));
    }
    frame %= c.num_frames;
    // The remainder of a negative number is negative in C++: an offset of -1 at tick 0 becomes the
    // last frame.
    if (frame < 0) frame += c.num_frames;
    return c.frames[frame];
}

// The source is found by the record's name, not by its address. Returns -1 if nothing was moved, 0
// if the record is at target with nothing displaced, otherwise the new place of the record that
// stood there. References are left alone; the caller redirects them with weapon_ReplaceIndex.
int weapon_MoveToSlot(const WeaponDef *record, int target) {
    if (!record || target < 0 || target >= MAX_WEAPONS) return -1;
    int b = weapon_IndexOfName(record->name);
    if (b < 0) return -1;
    if (b == target) return 0;
    if (Weapons[target].used) {
        int freeIndex = weapon_TakeFreeSlot();
        if (freeIndex < 0) return -1;
        // The old occupant must be saved before target is overwritten.
        CopyRecord(freeIndex, target);
        CopyRecord(target, b);
        weapon_ReleaseSlot(b);
        return freeIndex;
    }
    // The place is filled directly, without asking the slot table for a free one, so it has to be
    // marked and counted by hand.
    TakeRecord(target);
    CopyRecord(target, b);
    weapon_ReleaseSlot(b);
    return 0;
}

// Returns the old index when the table is full, which tells the caller that nothing moved and no
// reference needs changing.
int weapon_MoveToFreeSlot(int index) {
    int freeIndex = weapon_TakeFreeSlot();
    if (freeIndex < 0) return index;
    CopyRecord(freeIndex, index);
    weapon_ReleaseSlot(index);
    return freeIndex;
}

// The first pass puts right the static places: a built-in weapon goes to its own index, any other
// record is moved out. Say place 0 holds Vauss and place 1 Laser: Laser is displaced to a free
// place, perhaps 40, and Vauss goes to 1. The second pass then finds Laser at 40 and brings it to
// 0.
void weapon_FixStaticIndices() {
    trace_Record("weapon_FixStaticIndices");
    for (int i = 0; i < MAX_STATIC_WEAPONS; i++) {
        if (!Weapons[i].used) continue;
        int j = StaticIndexOf(Weapons[i].name);
        if (j == i) continue;
        if (j >= 0) {
            int a = weapon_MoveToSlot(&Weapons[i], j);
            // A displaced record that found no free place leaves both where they are.
            if (a < 0) continue;
            // The displaced record's references go first. In the other order, those just changed
            // from i to j would be swept on to a with the rest.
            if (a != 0) weapon_ReplaceIndex(j, a);
            weapon_ReplaceIndex(i, j);
        } else {
            int moved = weapon_MoveToFreeSlot(i);
            if (moved != i) weapon_ReplaceIndex(i, moved);
        }
    }
    // Built-in weapons found above the static range, including those displaced by the first pass,
    // are brought down to their index. Records with other names stay where they are.
    for (int i = MAX_STATIC_WEAPONS; i < MAX_WEAPONS; i++) {
        if (!Weapons[i].used) continue;
        int j = StaticIndexOf(Weapons[i].name);
        if (j < 0) continue;
        int a = weapon_MoveToSlot(&Weapons[i], j);
        if (a < 0) continue;
        if (a != 0) weapon_ReplaceIndex(j, a);
        weapon_ReplaceIndex(i, j);
    }
}

// Redirects references only and moves no record. It covers weapon objects in the level, the
// batteries of object types and ships, and the spawn handles of other weapons; a new field that
// stores a weapon index has to be added here.
void weapon_ReplaceIndex(int oldIndex, int newIndex) {
    if (oldIndex == newIndex) return;
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        if (Objects[i].type == OBJ_WEAPON && Objects[i].id == oldIndex)
            Objects[i].id = static_cast<uint16_t>(newIndex);
    for (ObjectTypeInfo &info : Object_info)
        if (info.type != OBJ_TYPE_FREE && info.static_wb)
            ReplaceInBatteries(info.static_wb, oldIndex, newIndex);
    for (ShipInfo &ship : Ships)
        ReplaceInBatteries(ship.static_wb, oldIndex, newIndex);
    for (WeaponDef &w : Weapons) {
        if (!w.used) continue;
        if (w.spawn_handle == oldIndex) w.spawn_handle = static_cast<int16_t>(newIndex);
        if (w.alternate_spawn_handle == oldIndex) w.alternate_spawn_handle = static_cast<int16_t>(newIndex);
    }
}

// Selection ---------------------------------------------------------------------------------------------

void weapon_SetKeyToggleMask(uint16_t mask) {
    WeaponKeyToggleMask = mask;
}

// Ownership is not checked, so callers pair this with Owned. With a usage of 3 and 2 rounds left,
// a primary is usable and a secondary is not. A battery that uses ammunition is not tested for
// energy.
bool weapon_SlotUsable(int player, int slot) {
    if (player < 0 || player >= MAX_PLAYERS) return false;
    const PlayerRecord &p = Players[player];
    const BatteryDef *bd = ShipBattery(p, slot);
    if (!bd) return false;
    if (bd->ammo_usage != 0) {
        float ammo = slot < MAX_WBS_PER_OBJ ? p.ammo[slot] : 0;
        return slot >= NUM_PRIMARY_SLOTS ? ammo >= bd->ammo_usage : ammo > 0;
    }
    return p.energy >= bd->energy_usage;
}

void weapon_SelectByKey(int key) {
    trace_Record("weapon_SelectByKey");
    if (!LocalIsPlayer() || key < 0 || key > 9) return;
    if (key < 5)
        weapon_SelectPrimaryByKey(key);
    else
        weapon_SelectSecondaryByKey(key);
}

// If the key's pair is already in use, the press switches to the other slot: 2 goes to 7 and 7
// back to 2. Only ownership counts here, so an empty primary can still be chosen by hand.
void weapon_SelectPrimaryByKey(int key) {
    const PlayerRecord &p = Local();
    int c = p.weapon[0].slot;
    if (c >= 0 && c < NUM_PRIMARY_SLOTS && c % 5 == key) {
        int other = (c + 5) % 10;
        if (Owned(p, other))
            weapon_SetPrimary(other, key);
        else
            Refuse();
        return;
    }
    int low = key, high = key + 5;
    // From another weapon, the slot of the pair used last is tried first, then its partner.
    int first = (WeaponKeyToggleMask & (1u << key)) ? high : low;
    int second = first == high ? low : high;
    if (Owned(p, first))
        weapon_SetPrimary(first, key);
    else if (Owned(p, second))
        weapon_SetPrimary(second, key);
    else
        Refuse();
}

// Works as for the primaries, but a candidate also needs ammunition. With key 7 and slot 12
// current, (12 + 5) % 10 + 10 gives 17, and from 17 the same sum leads back to 12.
void weapon_SelectSecondaryByKey(int key) {
    const PlayerRecord &p = Local();
    int c = p.weapon[1].slot;
    if (c >= NUM_PRIMARY_SLOTS && c < FLARE_SLOT && c % 5 == key % 5) {
        int other = (c + 5) % 10 + 10;
        if (SecondaryCandidate(p, other))
            weapon_SetSecondary(other, key);
        else
            Refuse();
        return;
    }
    int low = key % 5 + 10, high = low + 5;
    int first = (WeaponKeyToggleMask & (1u << key)) ? high : low;
    int second = first == high ? low : high;
    if (SecondaryCandidate(p, first))
        weapon_SetSecondary(first, key);
    else if (SecondaryCandidate(p, second))
        weapon_SetSecondary(second, key);
    else
        Refuse();
}

// The toggle bit is updated even if the slot is already current, so the key remembers this half of
// its pair.
void weapon_SetPrimary(int slot, int key) {
    if (slot < 0 || slot >= NUM_PRIMARY_SLOTS || key < 0 || key > 9) return;
    if (slot >= 5)
        WeaponKeyToggleMask |= static_cast<uint16_t>(1u << key);
    else
        WeaponKeyToggleMask &= static_cast<uint16_t>(~(1u << key));
    PlayerRecord &p = Local();
    if (p.weapon[0].slot == slot) return;
    // Has to run before the slot changes: weapon_ReleaseTrigger reads the slot to decide whether a
    // zoom must be undone, and it ends the old weapon's sound.
    if (PlayerObject) weapon_ReleaseTrigger(PlayerObject, 0);
    p.weapon[0].slot = slot;
    char selected[200];
    hud_AddMessage("%s",
                   loc_Format(selected, sizeof selected, 242, loc_StringById(WEAPON_NAME_STRINGS + slot)));
    PlayFixedSound("Change primary weapon");
    Noise(0.2f, 0.5f);
    // The new battery counts as having fired just now.
    if (BatteryState *s = PlayerObject ? weapon_BatteryState(PlayerObject, slot) : nullptr)
        s->last_fire_time = GameClock;
    hud_UpdateReticleWeapons();
}

// Unlike the primary, the trigger is released before the test for an unchanged slot, so choosing
// the current secondary again still ends a held trigger.
void weapon_SetSecondary(int slot, int key) {
    if (slot < NUM_PRIMARY_SLOTS || slot >= FLARE_SLOT || key < 0 || key > 9) return;
    if (slot >= 15)
        WeaponKeyToggleMask |= static_cast<uint16_t>(1u << key);
    else
        WeaponKeyToggleMask &= static_cast<uint16_t>(~(1u << key));
    PlayerRecord &p = Local();
    if (PlayerObject) weapon_ReleaseTrigger(PlayerObject, 1);
    if (p.weapon[1].slot == slot) return;
    p.weapon[1].slot = slot;
    char selected[200];
    hud_AddMessage("%s",
                   loc_Format(selected, sizeof selected, 242, loc_StringById(WEAPON_NAME_STRINGS + slot)));
    PlayFixedSound("Change secondary weapon");
    Noise(0.1f, 0.3f);
    if (PlayerObject) weapon_ReleaseTrigger(PlayerObject, 1);
    if (BatteryState *s = PlayerObject ? weapon_BatteryState(PlayerObject, slot) : nullptr)
        s->last_fire_time = GameClock;
    hud_UpdateReticleWeapons();
}

namespace {
// n counts from 0 past the start sentinel. The entry is returned as stored, with its manual bit if
// it has one; -1 means there is none.
int OrderEntry(int kind, int n) {
    if (n < 0) return -1;
    const uint16_t *list = OrderOf(kind);
    // Past the end sentinel, or in a list that has none before its size, there is no entry.
    for (int i = 1; i < ORDER_SIZE; i++) {
        if (list[i] == WEAPON_ORDER_END) return -1;
        if (i - 1 == n) return list[i];
    }
    return -1;
}

// Rejects the change and leaves the list untouched if the place is out of range, the value does
// not fit 16 bits, or the slot belongs to the other kind. The manual bit may be set and is stored
// with the slot.
bool SetOrderEntry(int kind, int n, int value) {
    if (n < 0 || n >= WEAPON_ORDER_ENTRIES) return false;
    int slot = value & ~WEAPON_ORDER_MANUAL;
    if ((value & ~0xFFFF) != 0 || (value & 0x7FFF) != slot) return false;
    bool fits = kind ? slot >= NUM_PRIMARY_SLOTS && slot < FLARE_SLOT : slot >= 0 && slot < NUM_PRIMARY_SLOTS;
    if (!fits) return false;
    OrderOf(kind)[n + 1] = static_cast<uint16_t>(value);
    return true;
}

// Positions 1..10 of the list hold entries; the walks below never look past the twelve places.
bool IsEntry(uint16_t e) {
    return e != WEAPON_ORDER_START && e != WEAPON_ORDER_END;
}
int SlotOf(uint16_t e) {
    return e & ~WEAPON_ORDER_MANUAL;
}
} // namespace

int weapon_PrimaryOrderEntry(int n) {
    return OrderEntry(0, n);
}
int weapon_SecondaryOrderEntry(int n) {
    return OrderEntry(1, n);
}
bool weapon_SetPrimaryOrderEntry(int n, int value) {
    return SetOrderEntry(0, n, value);
}
bool weapon_SetSecondaryOrderEntry(int n, int value) {
    return SetOrderEntry(1, n, value);
}
void weapon_ResetOrderLists() {
    std::memcpy(PrimaryOrder, DefaultPrimaryOrder, sizeof PrimaryOrder);
    std::memcpy(SecondaryOrder, DefaultSecondaryOrder, sizeof SecondaryOrder);
}

// Steps forward from the current weapon and wraps at the end: in the default list, slot 9 at place
// 10 is followed by slot 0 at place 1. A current slot missing from the list counts as place 1.
// Returns the slot now current, which is the old one if no other was owned and usable.
int weapon_SelectNextInOrder(int kind) {
    trace_Record(kind ? "weapon_SelectNextInOrder(1)" : "weapon_SelectNextInOrder(0)");
    kind = kind ? 1 : 0;
    const uint16_t *list = OrderOf(kind);
    PlayerRecord &p = Local();
    int current = p.weapon[kind].slot;
    int start = 1;
    for (int i = 1; i < ORDER_SIZE - 1; i++)
        if (IsEntry(list[i]) && SlotOf(list[i]) == current) {
            start = i;
            break;
        }
    int pos = start;
    for (int steps = 0; steps < ORDER_SIZE; steps++) {
        pos++;
        if (pos >= ORDER_SIZE - 1) pos = 1;
        if (pos == start) break;
        uint16_t e = list[pos];
        // Past this test the entry has no manual bit, so e can serve directly as a slot number.
        if (!IsEntry(e) || (e & WEAPON_ORDER_MANUAL)) continue;
        if (Owned(p, e) && weapon_SlotUsable(LocalPlayer, e)) {
            MakeCurrent(kind, e);
            return e;
        }
    }
    return current;
}

// A negative slot means the current weapon ran out: the highest ranked owned and usable one is
// taken, and the result is false even after a switch. Otherwise slot was just gained, and true
// means that a weapon was made current.
bool weapon_ChooseAfterChange(int kind, int slot) {
    kind = kind ? 1 : 0;
    const uint16_t *list = OrderOf(kind);
    PlayerRecord &p = Local();
    const int last = ORDER_SIZE - 2;
    if (slot < 0) {
        for (int pos = last; pos >= 1; pos--) {
            uint16_t e = list[pos];
            if (!IsEntry(e) || (e & WEAPON_ORDER_MANUAL)) continue;
            if (Owned(p, e) && weapon_SlotUsable(LocalPlayer, e)) {
                MakeCurrent(kind, e);
                break;
            }
        }
        return false;
    }
    int current = p.weapon[kind].slot;
    int currentPos = 0, newPos = 0;
    for (int pos = last; pos >= 1; pos--) {
        if (!IsEntry(list[pos])) continue;
        // A manual weapon keeps its rank while it is current, since SlotOf removes the bit. A
        // current slot missing from the list stays at 0, below every entry.
        if (!currentPos && SlotOf(list[pos]) == current) currentPos = pos;
        if (!newPos && SlotOf(list[pos]) == slot) newPos = pos;
    }
    // A slot missing from the list is never chosen by itself.
    if (!newPos || (list[newPos] & WEAPON_ORDER_MANUAL)) return false;
    // With the default list and slot 3 current, gaining slot 6 goes on to switch, while gaining
    // slot 1 changes nothing as long as 3 is usable.
    if (currentPos >= newPos && weapon_SlotUsable(LocalPlayer, current)) return false;
    // Starts at the gained weapon and falls back to lower ranks if it cannot be taken. A secondary
    // needs ammunition for a shot; a primary only has to be owned.
    for (int pos = newPos; pos >= 1; pos--) {
        uint16_t e = list[pos];
        if (!IsEntry(e) || (e & WEAPON_ORDER_MANUAL) || !Owned(p, e)) continue;
        if (kind) {
            const BatteryDef *bd = ShipBattery(p, e);
            if (bd && bd->ammo_usage != 0 && p.ammo[e] < bd->ammo_usage) continue;
        }
        MakeCurrent(kind, e);
        return true;
    }
    return false;
}

// Ownership and ammunition are set before the choice at the end, which tests both. Returns 0 only
// for a bad player or slot; a full store still gives 1.
int weapon_GivePlayerWeapon(int player, int slot, int ammo) {
    if (player < 0 || player >= MAX_PLAYERS || slot < 0 || slot >= MAX_WBS_PER_OBJ) return 0;
    PlayerRecord &p = Players[player];
    p.weapon_flags |= 1u << slot;
    const BatteryDef *bd = ShipBattery(p, slot);
    if (slot >= NUM_PRIMARY_SLOTS || (bd && bd->ammo_usage != 0)) {
        long max = p.ship >= 0 && p.ship < MAX_SHIPS ? Ships[p.ship].max_ammo[slot] : 0;
        // Summed in a wider type, then cut to the ship's limit and to what the 16-bit field holds:
        // 40 rounds plus 30 with a limit of 50 leaves 50. A negative amount adds nothing, and
        // without a valid ship the limit is 0.
        long total = static_cast<long>(p.ammo[slot]) + (ammo > 0 ? ammo : 0);
        if (total > max) total = max > 0 ? max : 0;
        if (total > 0x7FFF) total = 0x7FFF;
        p.ammo[slot] = static_cast<int16_t>(total);
    }
    if (player == LocalPlayer && slot < FLARE_SLOT) weapon_ChooseAfterChange(slot >= NUM_PRIMARY_SLOTS, slot);
    return 1;
}

// Finds the weapon of the lowest numbered gun in the current firing step: a mask of 0x06 skips gun
// 0 and gives the weapon of gun 1. Null if the ship, its model or the weapon record is not
// available.
const WeaponDef *weapon_PlayerBatteryWeapon(int player, int slot) {
    if (player < 0 || player >= MAX_PLAYERS) return nullptr;
    const PlayerRecord &p = Players[player];
    const BatteryDef *bd = ShipBattery(p, slot);
    if (!bd) return nullptr;
    // ShipBattery returned a battery, so p.ship is already known to be in range.
    const PolyModel *pm = polymodel_Get(Ships[p.ship].model_handle);
    if (!pm || pm->num_wbs <= 0 || !pm->poly_wb || pm->poly_wb[0].num_gps == 0) return nullptr;
    int step = 0;
    if (p.object_index >= 0 && p.object_index < MAX_OBJECTS)
        if (const BatteryState *s = weapon_BatteryState(&Objects[p.object_index], slot))
            step = s->firing_step;
    if (step >= MAX_WB_FIRING_MASKS) step = 0;
    int mask = bd->gp_fire_masks[step];
    int guns = pm->poly_wb[0].num_gps < MAX_WB_GUNPOINTS ? pm->poly_wb[0].num_gps : MAX_WB_GUNPOINTS;
    for (int g = 0; g < guns; g++) {
        if (!(mask & (1 << g))) continue;
        int w = bd->gp_weapon_index[g];
        return WeaponSlots.InUse(w) ? &Weapons[w] : nullptr;
    }
    return nullptr;
}

// A bad or unused index does no damage; otherwise the target decides which of the record's two
// damage values applies.
float weapon_NapalmDamage(int weapon, bool toPlayer) {
    if (weapon < 0 || weapon >= MAX_WEAPONS || !Weapons[weapon].used) return 0;
    return toPlayer ? Weapons[weapon].player_damage : Weapons[weapon].generic_damage;
}
