// What a ship leaves behind when it explodes or its player turns observer: shield and energy, the weapons
// and ammunition, the inventory's items, some countermeasures and the wreck of a carried guide-bot.
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "core/errors/error.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "objects/objinfo.h"
#include "objects/objinit.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/battery.h"

namespace {
// Game option: dropped goods never run out.
constexpr int ENTRY_KEEP = 0x40;
// Inventory entry flag: in a network game the entry's dropped units get kind 2, which
// player_ScatterObject turns into a 20-second life.
constexpr int ENTRY_SHORT_LIFE = 0x80;
constexpr int GUIDEBOT_TYPE = OBJ_ROBOT;

// Each row pairs a single missile's definition name with its four-pack's. player_MapDropDefinition
// searches the first column without regard to case and looks the second up by name.
const char *const DropPackNames[4][2] = {
    {"Concussion", "4packConc"}, {"Frag", "4packFrag"}, {"Guided", "4packGuided"}, {"Homing", "4packHoming"}};

bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}
bool NetServer() {
    return NetworkGame() && !NetIsClient;
}
// Prefers the player's own ship and otherwise takes what ship_NextUsed finds. Callers must still
// allow for a negative result, as SlotPowerup does.
int ShipOf(const PlayerRecord &player) {
    int s = player.ship;
    if (s >= 0 && s < MAX_SHIPS && Ships[s].used) return s;
    return ship_NextUsed(s);
}
// The powerup definition the ship drops for a weapon slot; -1 none.
int SlotPowerup(int ship, int slot) {
    if (ship < 0 || slot < 0 || slot >= MAX_WBS_PER_OBJ) return -1;
    int def = Ships[ship].spew_powerup[slot];
    return def >= 0 && def < MAX_OBJECT_IDS && Object_info[def].type == OBJ_POWERUP ? def : -1;
}
// Takes the result of player_SpawnDrop directly, so a refused drop (-1) is ignored here instead of
// indexing Objects.
void SetCount(int slot, int count) {
    if (slot >= 0 && Objects[slot].type == OBJ_POWERUP) Objects[slot].ctl.powerup.count = count;
}
// Kind 0 leaves the lifetime alone and 2 asks for the short one. Outside network games the entry's
// flag has no effect.
int UnitKind(int flags) {
    return NetworkGame() && (flags & ENTRY_SHORT_LIFE) ? 2 : 0;
}

// Copies an inventory's entries: units are removed while they are dropped.
struct EntryCopy {
    int type, id, count, flags;
};
// n serves as both the index asked for and the number copied, so the loop ends at the first index
// Entry refuses or when out is full.
int CopyEntries(const Inventory &inv, EntryCopy *out, int max) {
    int n = 0;
    while (n < max && inv.Entry(n, &out[n].type, &out[n].id, &out[n].count, &out[n].flags))
        n++;
    return n;
}

// Walks a copy because RemoveEntry changes the inventory during the loop. Each unit is dropped and
// removed separately, so an entry with count 3 makes three objects.
void DropInventory(Object *ship, Inventory &inv, bool everything) {
    EntryCopy entries[Inventory::MAX_ENTRIES];
    int n = CopyEntries(inv, entries, Inventory::MAX_ENTRIES);
    for (int e = 0; e < n; e++) {
        const EntryCopy &entry = entries[e];
        for (int unit = 0; unit < entry.count; unit++) {
            // Kept entries stay in the inventory too, since both the drop and the removal are
            // skipped. Passing everything overrides the flag.
            if (!everything && (entry.flags & ENTRY_KEEP)) continue;
            if (entry.id == -1) {
                // A carried object: the type field holds its handle.
                inv.RemoveEntry(entry.type, entry.id);
                // The entry has already been removed, so a handle that no longer resolves still
                // leaves the inventory clean of it. A live object is woken and announced before it
                // is moved.
                if (Object *obj = object_FromHandle(entry.type)) {
                    object_WakeDormant(object_Slot(obj));
                    if (NetworkGame()) SimNet.sendObjectDormant(obj, false);
                    player_ScatterObject(obj, UnitKind(entry.flags), ship->room, &ship->pos);
                }
                continue;
            }
            // The unit leaves the inventory whether or not an object results. A carried guide-bot,
            // for example, returns -1 here but has left a wreck.
            player_SpawnDrop(ship, entry.type, entry.id, UnitKind(entry.flags));
            inv.RemoveEntry(entry.type, entry.id);
        }
    }
}

// Drops at most three kinds and at most two units of each: an entry of 5 gives two objects and
// keeps 3, an entry of 1 gives one.
void DropCountermeasures(Object *ship, Inventory &inv) {
    EntryCopy entries[Inventory::MAX_ENTRIES];
    int n = CopyEntries(inv, entries, Inventory::MAX_ENTRIES);
    int dropped = 0;
    for (int e = 0; e < n && dropped < 3; e++) {
        // With two or more kinds, each is passed over on an even draw, so chance may leave none
        // dropped. A single kind is never passed over, and a skipped kind does not count towards
        // the three.
        if (n >= 2 && rnd_Next() % 2 == 0) continue;
        const EntryCopy &entry = entries[e];
        int units = entry.count < 2 ? entry.count : 2;
        for (int u = 0; u < units; u++) {
            player_SpawnDrop(ship, entry.type, entry.id, UnitKind(entry.flags));
            inv.RemoveEntry(entry.type, entry.id);
        }
        dropped++;
    }
}
} // namespace

// Gives the pack that stands in for a single missile, or -1 when the definition is out of range or
// has no row, which tells player_DropItems to drop singles.
int player_MapDropDefinition(int definition) {
    if (definition < 0 || definition >= MAX_OBJECT_IDS) return -1;
    for (const auto &row : DropPackNames)
        if (strcasecmp(Object_info[definition].name, row[0]) == 0) return objinfo_IndexByName(row[1]);
    return -1;
}

// Moves an object to the given place, gives it a random push and, in a network game, a lifetime by
// kind: 0 none, 1 three minutes, 2 twenty seconds.
void player_ScatterObject(Object *obj, int kind, int room, const Vector3 *pos) {
    if (!obj) return;
    object_MoveTo(obj, pos, room, nullptr);
    Vector3 &v = obj->phys.velocity;
    // A draw of 0 gives -20 and a draw of 32767 gives +20. The draws go to x, z and then y, so
    // reordering these lines hands the same random sequence to different axes.
    v.x = (rnd_Next() / 32767.0f - 0.5f) * 40;
    v.z = (rnd_Next() / 32767.0f - 0.5f) * 40;
    v.y = (rnd_Next() / 32767.0f - 0.5f) * 40;
    if (!NetworkGame()) return;
    // With this option on, kinds 1 and 2 are treated as 0 and the drops do not expire through this
    // function.
    if (Netgame->flags & NF_DROPS_STAY) kind = 0;
    // Only the server sets lifetimes; a client goes straight on to the demo record.
    if (NetServer()) {
        if (kind == 2) {
            obj->life_left = 20.0f;
            obj->flags |= OF_USES_LIFETIME;
        } else if (kind == 1) {
            obj->life_left = 180.0f;
            obj->flags |= OF_USES_LIFETIME;
        }
    }
    SimDemo.putObjTimer(obj);
}

// Returns the new object's slot, or -1 when nothing was created. A guide-bot also returns -1,
// because its wreck is not handed back to the caller.
int player_SpawnDrop(Object *ship, int type, int id, int kind) {
    if (!ship || id < 0) return -1;
    // A network game refuses powerups not allowed in multiplayer. The range test comes first
    // because id indexes Object_info.
    if (type == OBJ_POWERUP && NetworkGame() && (id >= MAX_OBJECT_IDS || Object_info[id].multi_allowed == 0))
        return -1;
    if (type == GUIDEBOT_TYPE && id == 0) {
        player_CreateShipDebris(ship);
        return -1;
    }
    int slot = object_New(type, id, ship->room, &ship->pos, nullptr, ship->handle);
    if (slot < 0) return -1;
    Object *obj = &Objects[slot];
    player_ScatterObject(obj, kind, ship->room, &ship->pos);
    // Sent after the scatter, once position, velocity and lifetime are set. The script is bound
    // last, to the finished object.
    if (NetServer()) SimNet.sendObject(obj, false, false);
    SimScript.bind(obj, true);
    return slot;
}

// Throws a tumbling wreck forward from the ship. It lives a few seconds and is created without the
// ship's handle, unlike the drops of player_SpawnDrop.
void player_CreateShipDebris(Object *ship) {
    if (!ship || ship->id >= MAX_PLAYERS) return;
    int s = ShipOf(Players[ship->id]);
    // The wreck's model comes from definition 2 for this one ship name, and from definition 0 for
    // other ships or when no ship is found.
    int def = s >= 0 && strcasecmp(Ships[s].name, "Black Rera") == 0 ? 2 : 0;
    int model = Object_info[def].render_handle;
    float size = 0;
    if (polymodel_Get(model)) polymodel_PageIn(model, OBJ_DEBRIS, &size);
    int slot = object_New(OBJ_DEBRIS, 0, ship->room, &ship->pos, &ship->orient, OBJECT_HANDLE_NONE);
    if (slot < 0) return;
    Object &wreck = Objects[slot];
    if (polymodel_Get(model)) object_SetModel(&wreck, model, -1);
    wreck.rend.pm.subobj_flags = 0xFFFFFFFFu;
    PhysicsInfo &phys = wreck.phys;
    // The wreck keeps the ship's velocity and gains 30 along the ship's f axis.
    vec_ScaleAdd(&phys.velocity, &ship->phys.velocity, &ship->orient.f, 30);
    phys.torque = Vector3{};
    phys.mass = 40;
    wreck.size = Object_info[0].size;
    phys.drag = 0.001f;
    phys.flags = PHYS_BOUNCES | PHYS_GRAVITY | PHYS_FIXED_SPIN;
    phys.restitution = 0.25f;
    // A draw of 0 gives a spin of 120000, 16383 gives 0 and 32766 gives -120000, so each axis can
    // turn either way.
    phys.angular_velocity.x = (16383 - rnd_Next()) * 120000.0f / 16383;
    phys.angular_velocity.y = (16383 - rnd_Next()) * 120000.0f / 16383;
    phys.angular_velocity.z = (16383 - rnd_Next()) * 120000.0f / 16383;
    phys.bounces_left = 5;
    wreck.movement_type = MT_PHYSICS;
    object_ChangeControl(&wreck, CT_DEBRIS);
    wreck.flags |= OF_USES_LIFETIME;
    // Between 5 and 7.45 seconds in steps of 0.05: a draw of 149 leaves 49, which gives 2.45 + 5.
    wreck.life_left = (rnd_Next() % 50) * 0.05f + 5.0f;
    SimDemo.putObjTimer(&wreck);
}

// Empties the ship in a fixed order: optional shield and energy, weapons, inventory,
// countermeasures. A network client only clears its own lists, while the server or a single-player
// game creates the objects.
void player_DropItems(Object *ship, bool shieldAndEnergy, bool everything) {
    if (!ship || ship->id >= MAX_PLAYERS) return;
    int p = ship->id;
    PlayerRecord &player = Players[p];
    // Done before the observer test, so the quad flag is cleared even on a ship that drops
    // nothing.
    if (p == LocalPlayer || NetServer())
        for (int b = 0; b < MAX_WBS_PER_OBJ; b++)
            if (BatteryState *state = weapon_BatteryState(ship, b)) state->flags &= ~BSF_QUAD;
    if (ship->type == OBJ_OBSERVER) return;
    // The server creates the drops and sends them from player_SpawnDrop, so a client must not
    // spawn its own. It still removes the entries to keep its lists in step.
    if (NetworkGame() && NetIsClient) {
        player.inventory->RemoveByMode(InventoryObjectFlags::Clear,
                                       everything ? InventoryRemoval::All : InventoryRemoval::Reset);
        player.countermeasures->RemoveByMode(InventoryObjectFlags::Clear,
                                             everything ? InventoryRemoval::All : InventoryRemoval::Reset);
        return;
    }
    if (shieldAndEnergy)
        for (const char *name : {"Shield", "Energy"}) {
            int def = objinfo_IndexByName(name);
            if (def >= 0) player_SpawnDrop(ship, OBJ_POWERUP, def, 1);
        }

    int s = ShipOf(player);
    if (!NetworkGame()) {
        // Single player drops each owned primary except slot 0, and the powerup carries the
        // ammunition left in that slot.
        for (int i = 1; i <= 9; i++) {
            int def = SlotPowerup(s, i);
            if (!(player.weapon_flags & (1u << i)) || def < 0) continue;
            SetCount(player_SpawnDrop(ship, OBJ_POWERUP, def, 0), player.ammo[i]);
        }
        for (int i = 10; i <= 19; i++) {
            int def = SlotPowerup(s, i);
            if (!(player.weapon_flags & (1u << i)) || player.ammo[i] == 0 || def < 0) continue;
            // A missile with a pack becomes one object holding the full count, so ammo 7 gives one
            // pack of 7. Without a pack, ammo 7 gives three singles and ammo 2 gives two.
            int pack = player_MapDropDefinition(def);
            if (pack >= 0) {
                SetCount(player_SpawnDrop(ship, OBJ_POWERUP, pack, 0), player.ammo[i]);
                continue;
            }
            int n = player.ammo[i] < 3 ? player.ammo[i] : 3;
            for (int k = 0; k < n; k++)
                player_SpawnDrop(ship, OBJ_POWERUP, def, 0);
        }
    } else {
        // A network game drops only the selected weapons, with the short lifetime: the primary
        // unless it is slot 0, and up to three of the secondary.
        int def = player.primary > 0 ? SlotPowerup(s, player.primary) : -1;
        if (def >= 0) player_SpawnDrop(ship, OBJ_POWERUP, def, 2);
        int secondary = player.secondary;
        def = SlotPowerup(s, secondary);
        if (def >= 0) {
            int n = player.ammo[secondary] < 3 ? player.ammo[secondary] : 3;
            for (int k = 0; k < n; k++)
                player_SpawnDrop(ship, OBJ_POWERUP, def, 2);
        }
    }
    DropInventory(ship, *player.inventory, everything);
    DropCountermeasures(ship, *player.countermeasures);
}
