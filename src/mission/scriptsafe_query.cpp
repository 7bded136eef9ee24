// The read side of the script-safe access: one game value per code, answered into the record.
#include <cstdio>
#include <cstring>

#include "core/gamestate.h"
#include "frontend/pilot.h"
#include "mission/scriptsafe.h"
#include "mission/scriptsafe_checks.h"
#include "objects/object_lighting.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/ship.h"
#include "robots/inventory.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "view/hud.h"
#include "world/doorway.h"
#include "world/roomflags.h"
#include "world/trigger.h"

using namespace scriptsafe;

namespace {

void Put3(float out[3], const Vector3 &v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
// Query 39 answers with this when the handle finds no object, so the caller still gets a usable
// rotation instead of three zero rows.
void Identity(H3Matrix &m) {
    m = H3Matrix{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}
// Gate for the reads of obj->phys in ObjectQuery: an object moved in another way gets the neutral
// answer there. The pointer is followed at once, so the caller must have ruled out null.
bool MovesByPhysics(const Object *obj) {
    return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
}

// The room and portal numbers come from the caller and may be wrong. When the lookup gives null,
// the answer fields are still written, as 0, so a failed query does not leave an old value in the
// record. A code without a case leaves the record as it was.
void RoomQuery(int code, ScriptSafeRecord &r) {
    switch (code) {
    case 4: {
        Room *room = RoomWithPortal(r.room, r.portal);
        r.state = room && (room->portals[r.portal].flags & PORTALF_DRAWN) ? 1 : 0;
        break;
    }
    case 5: {
        Room *room = RoomAt(r.room);
        r.state = room && (room->flags & ROOMF_FOG) ? 1 : 0;
        break;
    }
    case 8: {
        Room *room = RoomAt(r.room);
        r.amount = room ? room->damage : 0;
        r.index = room ? room->damage_type : 0;
        break;
    }
    case 12: {
        Room *room = RoomAt(r.room);
        r.state = 0;
        // Follows the room's linked list of object indexes. A missing room starts at -1, so the
        // body does not run and state stays 0. The counter n stops the walk after MAX_OBJECTS
        // steps, which ends it even if the links form a ring.
        for (int i = room ? room->first_object : -1, n = 0; i >= 0 && i < MAX_OBJECTS && n < MAX_OBJECTS;
             i = Objects[i].next_in_room, n++)
            if (Objects[i].type == OBJ_PLAYER) r.state = 1;
        break;
    }
    case 14: {
        Room *room = RoomWithPortal(r.room, r.portal);
        r.state = room && (room->portals[r.portal].flags & PORTALF_BLOCKED) ? 1 : 0;
        break;
    }
    default:
        break;
    }
}

// Queries 21 and 24-28: a player's scalar, 0 for others.
float PlayerScalar(const Object *obj, int code) {
    // Must come before the Players lookup, because obj->id is a player number only for a player
    // object; for other objects it means something else.
    if (!IsPlayerObject(obj)) return 0;
    const PlayerRecord &p = Players[obj->id];
    switch (code) {
    case 21:
        return p.energy;
    case 24:
        return p.thrust_scale;
    case 25:
        return p.fire_delay_scale;
    case 26:
        return p.weapon_scale;
    case 27:
        return p.damage_scale;
    // Reached for code 28, the one code the caller passes that has no case of its own.
    default:
        return p.damage_scale_b;
    }
}

void ObjectQuery(int code, ScriptSafeRecord &r) {
    Object *obj = object_FromHandle(r.object);
    // True only when obj is not null, which is why the cases below may read obj->phys after
    // testing phys alone.
    bool phys = obj && MovesByPhysics(obj);
    switch (code) {
    case 20:
        // -1 separates a missing object from one whose shields have dropped to 0.
        r.shields = obj ? obj->shields : -1.0f;
        break;
    case 21:
        r.energy = PlayerScalar(obj, code);
        break;
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
        r.value = PlayerScalar(obj, code);
        break;
    case 30:
        r.type = obj ? obj->type : -1;
        break;
    case 31:
        r.id = obj ? obj->id : -1;
        break;
    case 38:
        r.position = obj ? H3Vector{obj->pos.x, obj->pos.y, obj->pos.z} : H3Vector{0, 0, 0};
        break;
    case 39:
        // The raw copy relies on the engine matrix and the record's matrix holding their rows and
        // floats in the same order and size. A change to either type has to keep that.
        if (obj)
            std::memcpy(&r.orientation, &obj->orient, sizeof r.orientation);
        else
            Identity(r.orientation);
        break;
    case 40:
        r.room = obj ? obj->room : -1;
        break;
    case 41:
        Put3(r.velocity, phys ? obj->phys.velocity : Vector3{});
        break;
    case 42:
        Put3(r.rot_velocity, phys ? obj->phys.angular_velocity : Vector3{});
        break;
    case 43:
        Put3(r.thrust, phys ? obj->phys.thrust : Vector3{});
        break;
    case 44:
        Put3(r.rot_thrust, phys ? obj->phys.torque : Vector3{});
        break;
    case 45:
        r.flags = obj ? obj->flags : 0;
        break;
    case 46:
        r.size = obj ? obj->size : 0;
        break;
    case 47:
        r.control_type = obj ? obj->control_type : 0;
        break;
    case 48:
        r.movement_type = obj ? obj->movement_type : 0;
        break;
    case 49:
        r.creation_time = obj ? obj->creation_time : 0;
        break;
    case 51:
        r.physics_flags = phys ? obj->phys.flags : 0;
        break;
    case 52:
        // Replaces the handle in place. If the object is unknown or has no root parent, r.object
        // keeps the handle the caller passed in.
        if (obj)
            if (Object *root = object_GetRootParent(obj)) r.object = root->handle;
        break;
    case 53:
        r.rot_drag = phys ? obj->phys.angular_drag : 1.0f;
        break;
    case 54:
        r.state = 0;
        r.duration = 0;
        // Two different sources for one answer. A player is invulnerable by a flag with a time
        // attached; another object counts as invulnerable when OF_DESTROYABLE is missing, and its
        // duration stays 0. An unknown handle leaves both at 0.
        if (IsPlayerObject(obj)) {
            const PlayerRecord &p = Players[obj->id];
            r.state = (p.flags & PF_INVULNERABLE) ? 1 : 0;
            r.duration = r.state ? p.invulnerable_time : 0;
        } else if (obj) {
            r.state = (obj->flags & OF_DESTROYABLE) ? 0 : 1;
        }
        break;
    case 55:
        // The effect block is optional, so it is tested before its flags. The next line may follow
        // obj->effect without a test of its own because state 1 proves that the pointer is set.
        r.state = obj && obj->effect && (obj->effect->flags & EF_CLOAKED) ? 1 : 0;
        r.duration = r.state ? obj->effect->cloak_time : 0;
        break;
    case 56: {
        // Presence is checked first, so ShipOf is not asked about an empty slot. Here r.object is
        // purely an output; the handle that came in plays no part.
        Object *ship = PlayerPresent(r.slot) ? ShipOf(r.slot) : nullptr;
        r.object = ship ? ship->handle : -1;
        break;
    }
    case 57:
        r.mask = IsPlayerObject(obj) ? static_cast<uint32_t>(Players[obj->id].control_mask) : 0;
        break;
    case 59: {
        const LightInfo *light = obj ? object_GetLightInfo(obj) : nullptr;
        r.light_distance = light ? light->light_distance : 0;
        break;
    }
    case 63: {
        Object *ship = PlayerPresent(r.slot) ? ShipOf(r.slot) : nullptr;
        r.state = ship && ship->control_type == CT_AI ? 1 : 0;
        break;
    }
    case 64:
        // Builds the combined answer from the three single queries. They share r.object as input
        // and none of them changes it, so each looks up the same object.
        ObjectQuery(40, r);
        ObjectQuery(38, r);
        ObjectQuery(39, r);
        break;
    case 65: {
        int n = 0;
        // ObjectHighest is itself a valid index, hence the <=; the second test keeps the scan
        // inside the array. The cost grows with the number of slots in use, as there is no index
        // by type and id.
        for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
            if (Objects[i].type == r.type && Objects[i].id == r.id) n++;
        r.count = n;
        break;
    }
    case 69: {
        // The type test has to come before the id is used, since ids of other object types do not
        // index Weapons. An object that is no weapon answers 0, the same as a weapon with bit 0x8
        // set.
        bool weapon = obj && obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS;
        r.state = weapon && !(Weapons[obj->id].flags & 0x8) ? 1 : 0;
        break;
    }
    case 70: {
        bool weapon = obj && obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS;
        // The table damage is multiplied by this one shot's own scale: 10 in the table with a
        // scale of 1.5 answers 15.
        r.amount = weapon ? Weapons[obj->id].generic_damage * weapon_DamageScale(obj) : 0;
        break;
    }
    case 71: {
        // Only these four types use their id as an index into Object_info here. The answer is the
        // hit points from that table entry, not the object's present shields, which query 20
        // gives. -1 means that the object has no such entry.
        bool generic = obj &&
                       (obj->type == OBJ_ROBOT || obj->type == OBJ_POWERUP || obj->type == OBJ_CLUTTER ||
                        obj->type == OBJ_BUILDING) &&
                       obj->id < MAX_OBJECT_IDS;
        r.shields = generic ? static_cast<float>(Object_info[obj->id].hit_points) : -1.0f;
        break;
    }
    case 72:
        r.state = IsPlayerObject(obj) && HudControlsHelp ? 1 : 0;
        break;
    default:
        break;
    }
}

// Chooses between a player's two lists and gives null for an object that is not a player. On null,
// codes 201, 202, 204, 205, 211, 212, 214 and 215 leave their answer field as the caller set it,
// so a caller should preset it; 207 sets it to 0 first.
Inventory *ListOf(const Object *obj, bool charges) {
    if (!IsPlayerObject(obj)) return nullptr;
    return charges ? Players[obj->id].countermeasures : Players[obj->id].inventory;
}

void InventoryQuery(int code, ScriptSafeRecord &r) {
    Object *obj = object_FromHandle(r.object);
    switch (code) {
    case 201:
    case 212:
        // 212 is 201 with the type fixed to weapon, and that type in turn selects the
        // countermeasure list on the next line. A 201 that names OBJ_WEAPON therefore searches the
        // same list.
        if (code == 212) r.type = OBJ_WEAPON;
        if (Inventory *inv = ListOf(obj, r.type == OBJ_WEAPON)) r.state = inv->HasEntry(r.type, r.id) ? 1 : 0;
        break;
    case 202:
        if (Inventory *inv = ListOf(obj, false)) r.count = inv->AmountOf(r.type, r.id);
        break;
    case 204:
    case 214:
        if (Inventory *inv = ListOf(obj, code == 214)) r.size = static_cast<float>(inv->EntryCount());
        break;
    case 205:
    case 215: {
        Inventory *inv = ListOf(obj, code == 215);
        if (!inv) break;
        int n = inv->EntryCount();
        // Index n is let through on purpose. With three entries, 0 to 3 are accepted and 3 answers
        // the first entry again, while 4 gives count 0 and type 255, the mark for no entry.
        if (r.index < 0 || r.index > n) {
            r.count = 0;
            r.type = 255;
            r.id = 0;
            break;
        }
        // The list is circular: one past the last entry is the first again.
        int oldType = 0, oldId = 0;
        // An entry can be read here only by moving the list's own selection, which is also the
        // player's. The old key is saved before SelectIndex and put back at the end; leaving this
        // out would change what the player has selected. With nothing selected beforehand there is
        // no key to restore.
        bool selected = inv->Selected() != nullptr;
        inv->SelectedKey(&oldType, &oldId);
        inv->SelectIndex(r.index);
        r.count = inv->SelectedAmount();
        int type = 0, id = 0;
        inv->SelectedKey(&type, &id);
        r.type = type;
        r.id = id;
        if (selected) inv->SelectEntry(oldType, oldId);
        break;
    }
    case 207: {
        r.state = 0;
        Inventory *inv = ListOf(obj, false);
        Object *item = object_FromHandle(r.other);
        // A carried object is stored under its own handle as the key with id -1, in place of the
        // usual type and id pair.
        if (inv && item) r.state = inv->HasEntry(item->handle, -1) ? 1 : 0;
        break;
    }
    case 211:
        if (Inventory *inv = ListOf(obj, true)) {
            // The name is filled in by the caller and may use the whole array, so it is ended by
            // force before a function reads it as a string.
            r.name[sizeof r.name - 1] = 0;
            int weapon = weapon_IndexOfName(r.name);
            r.count = weapon < 0 ? 0 : inv->AmountOf(OBJ_WEAPON, weapon);
        }
        break;
    case 250: {
        r.state = 0;
        // The index is checked before it is used as a shift count and as an index into the ammo
        // array. For a slot the player does not own, state is 0 and count is left alone.
        if (!IsPlayerObject(obj) || r.index < 0 || r.index >= MAX_WBS_PER_OBJ) break;
        const PlayerRecord &p = Players[obj->id];
        if (!(p.weapon_flags & (1u << r.index))) break;
        r.state = 1;
        // Slots from NUM_PRIMARY_SLOTS upward count ammunition without a further look. A lower
        // slot does so only if the ship's battery in that slot uses ammo; otherwise count is -1,
        // so an owned weapon without ammo use differs from one that has run out. An invalid ship
        // number also gives -1 for a lower slot.
        bool ammo = r.index >= NUM_PRIMARY_SLOTS ||
                    (p.ship >= 0 && p.ship < MAX_SHIPS && Ships[p.ship].static_wb[r.index].ammo_usage != 0);
        r.count = ammo ? p.ammo[r.index] : -1;
        break;
    }
    default:
        break;
    }
}

} // namespace

// The record is both question and answer: the caller fills in the handle, slot or index, and the
// result is written beside or over it. Codes are split by range among the three helpers, and those
// between 73 and 199 are answered here. A code in range but without a case changes nothing.
void scriptsafe_Query(int code, ScriptSafeRecord *record) {
    if (!record || code < 4 || code > 250) return;
    ScriptSafeRecord &r = *record;
    if (code <= 14) {
        RoomQuery(code, r);
        return;
    }
    if (code <= 72) {
        ObjectQuery(code, r);
        return;
    }
    if (code >= 200) {
        InventoryQuery(code, r);
        return;
    }
    Object *obj = object_FromHandle(r.object);
    switch (code) {
    case 151:
        r.index = DefaultPlacement;
        break;
    case 157:
        r.name[sizeof r.name - 1] = 0;
        r.state = player_IsShipAllowed(-1, r.name) ? 1 : 0;
        break;
    case 159:
        // The pilot's chosen name belongs to the local player alone, so another ship gets the
        // plain default. Testing obj first keeps an unknown handle from matching when there is no
        // local ship either, as both would be null.
        if (obj && obj == ShipOf(LocalPlayer))
            CurrentPilot.GuideBotName(r.name, sizeof r.name);
        else
            std::snprintf(r.name, sizeof r.name, "GB");
        break;
    case 170:
        r.state = doorway_IsLockedByHandle(r.object) ? 1 : 0;
        break;
    case 172:
        r.value = doorway_PositionOf(r.object);
        break;
    case 174:
        r.state = doorway_KeysAllow(r.object, r.other) ? 1 : 0;
        break;
    case 190:
        // The number is compared with the count before the trigger is looked up.
        r.state = r.trigger < trigger_count && trigger_IsEnabled(r.trigger) ? 1 : 0;
        break;
    default:
        break;
    }
}
