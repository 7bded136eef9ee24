/*
 * Turns a type, an id and a place into a live object in the Objects table. object_New takes a
 * slot, object_InitRecord clears and fills the record, and object_InitByType hands it to the
 * set-up for its type, which reads the matching definition table. Robots and ships need
 * object_SetModel before object_ChangeControl, because the second sizes turret and battery arrays
 * from the model. A set-up that returns 0 makes object_New undo everything. Some set-ups also
 * write to shared tables, such as sizes measured at page-in. The last four functions pack and take
 * in the animation and turret states exchanged by slot.
 */
#include "objects/objinit.h"

#include "objects/simcalls.h"
#include "core/gamestate.h"

#include <cmath>
#include <cstring>

#include "core/errors/error.h"
#include "core/clock.h"
#include "core/mem/bytecursor.h"
#include "core/mem/mem.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "objects/fireball.h"
#include "objects/marker.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/ai.h"
#include "robots/battery.h"
#include "robots/weapon.h"
#include "world/door.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {
constexpr int MAX_MARKER_MESSAGES = 64;
// A door without this bit keeps the shields its record came with; its hit points are not read.
constexpr uint8_t DOOR_DESTROYABLE = 0x1;
// Robots spin no slower than this, whatever their definition says.
constexpr float MIN_GENERIC_ANGULAR_DRAG = 60.0f;

// What creation reads of a model. A number outside the table, or a battery count past the limit, names
// nothing.
const PolyModel *Model(int model) {
    return polymodel_Get(model);
}
// A non-zero result implies both a model and a battery array, so callers may index poly_wb below
// it without testing the model again. A count past the limit is not cut down to the limit: the
// model then counts as having no batteries.
int ModelBatteries(int model) {
    const PolyModel *pm = Model(model);
    return pm && pm->poly_wb && pm->num_wbs > 0 && pm->num_wbs <= MAX_WBS_PER_OBJ ? pm->num_wbs : 0;
}
int ModelAttachPoints(int model) {
    const PolyModel *pm = Model(model);
    return pm && pm->attach_point_count > 0 ? pm->attach_point_count : 0;
}
// A model number that names a model in use, else -1.
int ModelOrNone(int model) {
    return Model(model) ? model : -1;
}
// Used for detail and dying models: with no type and no size pointer, their radius never reaches
// the object's size.
void PageIn(int model) {
    if (ModelOrNone(model) >= 0) polymodel_PageIn(model, -1, nullptr);
}
// Pages the model in for an object type; its radius for the type when the page-in measures it, else the
// size already known.
float PageInSize(int model, int type, float known) {
    // Starting from the known size means a missing model hands the caller's own value back. The
    // robot, ship and weapon set-ups store the result in their definition, so it is the known size
    // for the next object.
    float size = known;
    if (ModelOrNone(model) >= 0) polymodel_PageIn(model, type, &size);
    return size;
}

// No constructor runs, so T must be a type for which all-zero bytes are a valid start. The result
// is null when the allocation fails.
template <typename T> T *AllocZeroed(int count) {
    int bytes = count * static_cast<int>(sizeof(T));
    T *block = static_cast<T *>(mem_malloc(bytes));
    if (block) std::memset(static_cast<void *>(block), 0, bytes);
    return block;
}

void NoLightmaps(Object *obj) {
    obj->has_lightmaps = 0;
}

// Battery states of the given count: an array of another size goes, a missing one is made.
void EnsureBatteryStates(Object *obj, int count) {
    // The size is compared in bytes: 21 batteries need 21 * 108 = 2268. An array that already fits
    // is kept with its contents, which is why callers reset the states afterwards. A count of 0
    // leaves the object with no array.
    if (obj->battery_state && mem_size(obj->battery_state) != count * BATTERY_STATE_BYTES) {
        mem_free(obj->battery_state);
        obj->battery_state = nullptr;
    }
    if (!obj->battery_state && count > 0)
        obj->battery_state = AllocZeroed<uint8_t>(count * BATTERY_STATE_BYTES);
}

// The flags replace the old ones rather than adding to them, since the record is new. If none
// could be allocated the object goes without.
void NewEffect(Object *obj, uint32_t flags) {
    object_AllocEffectInfo(obj);
    if (obj->effect) obj->effect->flags = flags;
}

// Sets the render type directly instead of through object_SetModel, so a fresh fireball lacks
// OF_POLYGON_MODEL and ModelObject passes it over.
int InitFireball(Object *obj) {
    if (obj->id >= NUM_FIREBALLS) return 0;
    obj->shields = 0;
    obj->control_type = CT_FIREBALL;
    obj->movement_type = MT_NONE;
    obj->phys.bounces_left = -1;
    obj->render_type = RT_FIREBALL;
    obj->flags |= OF_USES_LIFETIME;
    obj->size = Fireballs[obj->id].size;
    obj->life_left = Fireballs[obj->id].lifetime;
    obj->lighting_type = LT_NONE;
    NoLightmaps(obj);
    return 1;
}

// Serves the four types that share Object_info. The definition finally chosen decides both id and
// type, so the object can come out different from what was asked for.
int InitGeneric(Object *obj) {
    // Drawn before anything can refuse: every machine must draw the same numbers.
    float r = static_cast<float>(rnd_Next()) / 32767.0f;
    if (obj->id >= MAX_OBJECT_IDS) return 0;
    int id = obj->id;
    // A free definition is replaced by the first one of the requested type: if the search gives 7,
    // the object becomes number 7. With none of that type, entry 0 is tried, and it must still
    // pass the type test below.
    if (Object_info[id].type == OBJ_TYPE_FREE) {
        id = objinfo_FindFirstOfType(obj->type);
        if (id < 0) id = 0;
    }
    ObjectTypeInfo &d = Object_info[id];
    // A free definition, or one of a kind that is not made this way, would turn the object into no object.
    if (d.type != OBJ_ROBOT && d.type != OBJ_POWERUP && d.type != OBJ_CLUTTER && d.type != OBJ_BUILDING)
        return 0;
    // Written only once the definition is accepted. The definition's type wins over the requested
    // one: clutter asked for with a robot's id becomes a robot.
    obj->id = static_cast<uint16_t>(id);
    obj->type = static_cast<uint8_t>(d.type);

    obj->shields = static_cast<float>(d.hit_points);
    obj->impact_size = d.impact_size;
    obj->impact_time = d.impact_time;
    // One damage figure serves players and other objects alike, and the force is 50 times it: a
    // damage of 4 gives a force of 200.
    obj->impact_player_damage = obj->impact_generic_damage = d.damage;
    obj->impact_force = d.damage * 50.0f;
    if (d.flags & OIF_DESTROYABLE) obj->flags |= OF_DESTROYABLE;
    if (d.flags & OIF_CANNOT_DIE) obj->flags |= OF_CANNOT_DIE;
    if (d.flags & OIF_HITS_CEILING) obj->flags |= OF_HITS_CEILING;
    if (d.flags & OIF_MOVES_BY_PHYSICS) {
        obj->movement_type = MT_PHYSICS;
        // The object gets its own copy, so the angular drag and flag changes further down leave
        // the definition as it was.
        obj->phys = d.phys_info;
    } else {
        obj->movement_type = MT_NONE;
    }

    int model = ModelOrNone(d.render_handle);
    // Must precede object_ChangeControl, which reads the model number and OF_POLYGON_MODEL to
    // count turrets and batteries.
    object_SetModel(obj, model, -1);
    d.size = PageInSize(model, obj->type, d.size);
    obj->size = d.size;
    PageIn(d.med_render_handle);
    PageIn(d.lo_render_handle);

    if (d.anim) {
        // Picks a starting frame between the two ends of the first state of the first class. With
        // from 0, to 40 and r = 0.25 the frame is 10.
        const AnimState &first = d.anim[0][0];
        obj->rend.pm.anim_frame = (1.0f - r) * first.from + r * first.to;
    } else {
        obj->rend.pm.anim_frame = 0;
    }

    // Both the AI block and the flag are needed. Otherwise the control is CT_NONE, which the
    // powerup step below tests for.
    if (d.ai_info && (d.flags & OIF_USES_AI)) {
        object_ChangeControl(obj, CT_AI);
        ai_SetUpRobot(obj, d.ai_info->ai_class, d.ai_info->ai_type, d.ai_info->movement_type);
    } else {
        object_ChangeControl(obj, CT_NONE);
    }
    // Asks the object, not the definition, so the control left after ai_SetUpRobot counts.
    // object_ChangeControl only fills in a missing battery array; this step also replaces one of
    // the wrong size.
    if (obj->control_type == CT_AI) {
        EnsureBatteryStates(obj, ModelBatteries(model));
        weapon_ResetBatteryStates(obj);
    }
    obj->lighting_type = d.lighting_info.lighting_render_type;
    NoLightmaps(obj);
    NewEffect(obj, obj->type == OBJ_POWERUP ? 0u : uint32_t(EF_ROOM_BLEND_ON));
    // Raises only the object's copy: a definition with 20 gives an object with 60 and still says
    // 20 itself.
    if (obj->movement_type == MT_PHYSICS && obj->phys.angular_drag < MIN_GENERIC_ANGULAR_DRAG)
        obj->phys.angular_drag = MIN_GENERIC_ANGULAR_DRAG;
    // A powerup under AI control keeps that control and gets no ammo count here.
    if (obj->type == OBJ_POWERUP && obj->control_type == CT_NONE) {
        obj->control_type = CT_POWERUP;
        obj->ctl.powerup.count = d.ammo_count;
    }
    // Comes after the copy of phys_info, so a bob flag set in the definition is dropped as well.
    obj->phys.flags &= ~PHYS_BOBS;
    return 1;
}

// Reads no table, so any id is accepted and the constants here are the whole definition. Size
// keeps the zero of a fresh record.
int InitShard(Object *obj) {
    obj->movement_type = MT_PHYSICS;
    obj->control_type = CT_NONE;
    obj->life_left = 10.0f;
    obj->flags |= OF_USES_LIFETIME;
    obj->phys.flags = PHYS_BOUNCES | PHYS_GRAVITY;
    obj->phys.mass = 1.0f;
    obj->phys.drag = 0.0001f;
    obj->phys.restitution = 0.3f;
    obj->phys.bounces_left = 0;
    obj->render_type = RT_SHARD;
    return 1;
}

int InitPlayer(Object *obj) {
    if (obj->id >= MAX_PLAYERS) return 0;
    PlayerRecord &player = Players[obj->id];
    int ship = player.ship;
    // A ship number out of range or not in use falls back to the first used ship. The choice is
    // stored in the player record, so that the record and the object agree.
    if (ship < 0 || ship >= MAX_SHIPS || !Ships[ship].used) ship = ship_NextUsed(0);
    // With no ship at all there is nothing to fly.
    if (ship < 0) return 0;
    player.ship = ship;
    ShipInfo &s = Ships[ship];

    obj->shields = 100.0f;
    int model = ModelOrNone(s.model_handle);
    object_SetModel(obj, model, ModelOrNone(s.dying_model_handle));
    obj->lighting_type = LT_VERTEX;
    NoLightmaps(obj);
    s.size = PageInSize(model, OBJ_PLAYER, s.size);
    PageIn(s.dying_model_handle);
    PageIn(s.med_render_handle);
    PageIn(s.lo_render_handle);
    obj->size = s.size;

    // Has to come before the branch, which replaces the copied flags for other players' ships, and
    // before bounces_left is overridden for both kinds.
    obj->phys = s.phys_info;
    if (obj->id == LocalPlayer) {
        object_ChangeControl(obj, CT_FLYING);
        obj->movement_type = MT_PHYSICS;
        // The local player's object is reached through this pointer, so it is set again whenever
        // the set-up runs for that player.
        PlayerObject = obj;
    } else {
        // Another player's ship moves only as its messages say.
        object_ChangeControl(obj, CT_NONE);
        obj->movement_type = MT_NONE;
        obj->phys.flags = PHYS_FIXED_VELOCITY;
    }
    obj->phys.bounces_left = -1;
    // Ships have a fixed number of battery states whatever their model holds, and remote ships get
    // them too.
    EnsureBatteryStates(obj, PLAYER_BATTERIES);
    weapon_ResetBatteryStates(obj);
    // Teams alternate by player number: 0, 2 and 4 go to team 0, and 1, 3 and 5 to team 1.
    player.team = obj->id % 2;
    NewEffect(obj, EF_ROOM_BLEND_ON);
    return 1;
}

int InitWeapon(Object *obj) {
    if (obj->id >= MAX_WEAPONS) return 0;
    WeaponDef &w = Weapons[obj->id];
    obj->shields = 0;
    object_ChangeControl(obj, CT_WEAPON);
    obj->ctl.weapon.data[1] = 0xFFFFFFFF;
    obj->ctl.weapon.data[3] = 0;
    obj->movement_type = MT_PHYSICS;

    PhysicsInfo &p = obj->phys;
    // Cleared first, so a physics field not copied below is zero instead of left over from earlier
    // use.
    p = PhysicsInfo{};
    p.mass = w.phys.mass;
    p.drag = w.phys.drag;
    p.angular_drag = w.phys.angular_drag;
    p.flags = w.phys.flags | PHYS_SKIPS_PARENT;
    p.max_torque = w.phys.max_torque;
    p.max_thrust = w.phys.max_thrust;
    p.angular_velocity = w.phys.angular_velocity;
    p.bob_amplitude = w.phys.bob_amplitude;
    p.bob_rate = w.phys.bob_rate;
    p.bounces_left = w.phys.bounces_left;
    p.restitution = w.phys.restitution;
    p.wall_death_cosine = w.phys.wall_death_cosine;

    obj->life_left = obj->lifetime = w.life_time;
    // The thrust time left, at byte 72 of the control record.
    std::memcpy(&obj->ctl.weapon.data[17], &w.thrust_time, sizeof w.thrust_time);
    obj->ctl.weapon.data[18] = 0;
    // Weapons carry separate damages for players and for other objects, where InitGeneric uses one
    // figure for both.
    obj->impact_size = w.impact_values[0];
    obj->impact_time = w.impact_values[1];
    obj->impact_player_damage = w.impact_values[2];
    obj->impact_generic_damage = w.impact_values[3];
    obj->impact_force = w.impact_values[4];
    obj->flags |= OF_USES_LIFETIME;
    obj->render_type = RT_WEAPON;

    // A bitmap needs no work here and a vclip only has its frames loaded; in both cases the size
    // comes straight from the table.
    if (w.flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP)) {
        if (w.flags & WF_IMAGE_VCLIP) vclip_LoadFrames(w.fire_image_handle);
    } else {
        int model = ModelOrNone(w.fire_image_handle);
        // The model fields are set by hand because object_SetModel would change the render type to
        // RT_POLYOBJ. The model flag is still set, so ModelObject has to exclude weapons by type.
        obj->rend.pm.model_num = static_cast<int16_t>(model);
        obj->rend.pm.dying_model_num = -1;
        w.size = PageInSize(model, OBJ_WEAPON, w.size);
        obj->rend.pm.subobj_flags = 0xFFFFFFFF;
        obj->flags |= OF_POLYGON_MODEL;
    }
    // With WF_SECOND_SIZE the alternate size is used, and the radius measured above affects only
    // the definition.
    obj->size = (w.flags & WF_SECOND_SIZE) ? w.alternate_size : w.size;
    obj->lighting_type = LT_NONE;
    NoLightmaps(obj);
    return 1;
}

// Gives a still object that is not drawn; no table is read, so no id is refused.
int InitPlain(Object *obj) {
    obj->size = 5.0f;
    obj->shields = 0;
    obj->control_type = CT_NONE;
    obj->movement_type = MT_NONE;
    obj->render_type = RT_NONE;
    NoLightmaps(obj);
    return 1;
}

int InitDebris(Object *obj) {
    obj->movement_type = MT_PHYSICS;
    obj->control_type = CT_DEBRIS;
    obj->life_left = 2.0f;
    obj->flags |= OF_USES_LIFETIME;
    obj->ctl.words[0] = 0;
    // With no model, object_SetModel fills in the render defaults and returns before it deals with
    // attach points.
    object_SetModel(obj, -1, -1);
    obj->lighting_type = LT_VERTEX;
    NoLightmaps(obj);
    NewEffect(obj, EF_ROOM_BLEND_ON);
    return 1;
}

// Shared by cameras and placement objects. Like InitPlain it gives a still, undrawn object, but
// with a size of 0.5 instead of 5.
int InitCamera(Object *obj) {
    obj->size = 0.5f;
    obj->shields = 0;
    obj->control_type = CT_NONE;
    obj->movement_type = MT_NONE;
    NoLightmaps(obj);
    obj->render_type = RT_NONE;
    return 1;
}

int InitMarker(Object *obj) {
    if (obj->id >= MAX_MARKER_MESSAGES) return 0;
    obj->shields = 100.0f;
    obj->control_type = CT_NONE;
    obj->movement_type = MT_NONE;
    int model = ModelOrNone(marker_model);
    object_SetModel(obj, model, -1);
    // The 2.0 is the size of a marker whose model is missing or was not measured by this page-in.
    obj->size = PageInSize(model, OBJ_MARKER, 2.0f);
    NoLightmaps(obj);
    obj->lighting_type = LT_NONE;
    return 1;
}

int InitDoor(Object *obj) {
    // An id inside the table is not enough: the entry must be in use, or the door would be built
    // from an empty definition.
    if (obj->id >= MAX_DOORS || !Doors[obj->id].used) return 0;
    const DoorInfo &door = Doors[obj->id];
    obj->movement_type = MT_NONE;
    obj->control_type = CT_NONE;
    int model = ModelOrNone(door.model);
    object_SetModel(obj, model, -1);
    // A model sized before keeps its sizes; the door then takes the radius the model already has.
    const PolyModel *pm = Model(model);
    obj->size = PageInSize(model, OBJ_DOOR, pm ? pm->anim_radius : 0.0f);
    obj->lighting_type = LT_LIGHTMAPS;
    if (door.flags & DOOR_DESTROYABLE) {
        obj->flags |= OF_DESTROYABLE;
        obj->shields = door.hit_points;
    }
    NoLightmaps(obj);
    return 1;
}

int InitRoomObject(Object *obj) {
    // The id is a room number. The first test keeps it inside the array, the second within the
    // rooms the level has, and the third rules out gaps between them.
    if (obj->id >= MAX_ROOMS || obj->id > highest_room || !Rooms[obj->id].used) return 0;
    obj->movement_type = MT_NONE;
    obj->control_type = CT_NONE;
    obj->render_type = RT_ROOM;
    obj->lighting_type = LT_NONE;
    NoLightmaps(obj);
    obj->flags |= OF_POLYGON_MODEL;
    return 1;
}

// Differs from InitCamera only in its control type.
int InitSoundEmitter(Object *obj) {
    obj->size = 0.5f;
    obj->shields = 0;
    obj->control_type = CT_SOUNDSOURCE;
    obj->movement_type = MT_NONE;
    NoLightmaps(obj);
    obj->render_type = RT_NONE;
    return 1;
}

// A float as an int16, truncated toward zero; values past the range keep its ends.
int16_t Truncated(float f) {
    // The comparison is negated so that NaN, which fails every ordering test, lands here too; f !=
    // f then singles it out and gives 0. Clamping comes before the cast because converting an
    // out-of-range float is undefined. So -3.9 becomes -3 and 40000 becomes 32767.
    if (!(f > -32768.0f)) return f != f ? 0 : -32768;
    if (f > 32767.0f) return 32767;
    return static_cast<int16_t>(f);
}

// What a refused set-up took, given back; the record is free again.
void Discard(Object *obj) {
    // Must come before the clearing, which wipes the pointers to what the record owns.
    object_FreeOwned(obj);
    std::memset(static_cast<void *>(obj), 0, sizeof *obj);
    obj->type = OBJ_NONE;
    // Zero is a valid room number, so the mark for no room has to be written after the clearing.
    obj->room = -1;
}

// The objects that exchange animation and turret states: model objects in use, weapons aside.
Object *ModelObject(int slot) {
    // A slot outside the table gives null, which the four state functions turn into false.
    if (slot < 0 || slot >= MAX_OBJECTS) return nullptr;
    Object *obj = &Objects[slot];
    if (obj->type == OBJ_NONE || obj->type == OBJ_WEAPON || !(obj->flags & OF_POLYGON_MODEL)) return nullptr;
    return obj;
}
} // namespace

int object_New(int type, int id, int room, const Vector3 *pos, const Matrix3 *orient, ObjectHandle parent) {
    if (room < 0) {
        // The place is settled before a slot is taken, so an object off the grid can be refused
        // with nothing to undo.
        room = terrain_CellRoomAt(pos);
        if (room == -1) return -1;
    }
    int slot = object_AllocSlot();
    if (slot < 0) return -1;
    Object *obj = &Objects[slot];
    ObjectHandle previous = obj->handle;
    // Each object made in a slot gets a handle one step past the slot's last, so a handle kept
    // from the previous occupant no longer matches. The sum is unsigned so that wrapping round is
    // well defined.
    ObjectHandle handle = static_cast<ObjectHandle>(static_cast<uint32_t>(previous) + OBJECT_HANDLE_STEP);
    // The record must be set up before it is linked, because object_InitRecord resets the room and
    // the list links.
    if (!object_InitRecord(obj, type, id, handle, pos, GameClock, parent) || !object_LinkToRoom(slot, room)) {
        // No trace: what the set-up took is given back, and the slot keeps the handle it had.
        Discard(obj);
        // Discard has zeroed the handle. It is restored so that the next object in this slot steps
        // on from the right value.
        obj->handle = previous;
        object_FreeSlot(slot);
        return -1;
    }
    Matrix3 identity;
    mat_SetIdentity(&identity);
    object_SetMatrix(obj, orient ? orient : &identity);
    object_UpdateBounds(obj);
    // Reached only when the object exists, so refused ones leave nothing in the demo. For an
    // outdoor object room is by now the cell found above, while orient may still be null.
    if (DemoState == DEMO_RECORDING)
        SimDemo.putNewObject(type, id, room, pos, orient, static_cast<int>(parent), slot);
    object_AttachHistory(obj);
    return slot;
}

int object_InitRecord(Object *obj, int type, int id, ObjectHandle handle, const Vector3 *pos,
                      float creationTime, ObjectHandle parent) {
    // Pointers in the old contents are overwritten, not freed, so the record handed in must own
    // nothing.
    std::memset(static_cast<void *>(obj), 0, sizeof *obj);
    obj->type = static_cast<uint8_t>(type);
    obj->handle = handle;
    obj->id = static_cast<uint16_t>(id);
    obj->pos = obj->last_pos = *pos;
    obj->room = -1;
    obj->creation_time = creationTime;
    obj->parent_handle = parent;
    mat_SetIdentity(&obj->orient);
    // Zero is a real slot number, so the ends of the room list are marked with -1.
    obj->next_in_room = obj->prev_in_room = -1;
    obj->saved_type = OBJ_NONE;
    obj->carried_bytes[0] = 255;
    // Runs last because the set-ups read type and id, and may replace both along with other values
    // given above.
    return object_InitByType(obj);
}

int object_InitByType(Object *obj) {
    // Ids come from level files, saved games and peers: each set-up checks its own against its table.
    switch (obj->type) {
    case OBJ_FIREBALL:
        return InitFireball(obj);
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
        return InitGeneric(obj);
    case OBJ_SHARD:
        return InitShard(obj);
    case OBJ_PLAYER:
        return InitPlayer(obj);
    case OBJ_WEAPON:
        return InitWeapon(obj);
    case OBJ_VIEWER:
        return InitPlain(obj);
    case OBJ_DEBRIS:
        return InitDebris(obj);
    case OBJ_CAMERA:
    case OBJ_PLACEMENT:
        return InitCamera(obj);
    // A blast needs nothing beyond what object_InitRecord filled in.
    case OBJ_BLAST:
        return 1;
    case OBJ_FRAGMENT:
        // A fragment's id is a model number, so it is checked against the size of the model table.
        return obj->id < MAX_POLY_MODELS ? 1 : 0;
    case OBJ_MARKER:
        return InitMarker(obj);
    case OBJ_DOOR:
        return InitDoor(obj);
    case OBJ_ROOM:
        return InitRoomObject(obj);
    case OBJ_SOUNDSOURCE:
        return InitSoundEmitter(obj);
    // The 0 makes object_New give the slot back and return -1.
    default:
        return 0;
    }
}

void object_SetModel(Object *obj, int model, int dyingModel) {
    ModelRender &m = obj->rend.pm;
    // Without the flag the turret pointers are not taken as valid. The old arrays are released
    // here because both pointers are cleared below.
    if (obj->flags & OF_POLYGON_MODEL) {
        mem_free(m.turret_prev);
        mem_free(m.turret_target);
    }
    obj->render_type = RT_POLYOBJ;
    obj->flags |= OF_POLYGON_MODEL;
    m.model_num = static_cast<int16_t>(model);
    m.dying_model_num = static_cast<int16_t>(dyingModel);
    m.anim_frame = 0;
    m.texture_override = -1;
    m.subobj_flags = 0xFFFFFFFF;
    // Turrets start absent; object_ChangeControl makes their arrays together with a new AI record.
    m.turret_count = 0;
    m.turret_prev = m.turret_target = nullptr;
    // With no model, attach_children stays as it was.
    if (model == -1) return;
    mem_free(obj->attach_children);
    obj->attach_children = nullptr;
    int points = ModelAttachPoints(model);
    if (points > 0) {
        obj->attach_children = static_cast<int32_t *>(mem_malloc(points * sizeof(int32_t)));
        // Each attach point gets one handle, marked as having no child: three points take 12
        // bytes.
        for (int i = 0; i < points; i++)
            obj->attach_children[i] = OBJECT_HANDLE_NONE;
    }
}

// Only adds what is missing. Changing away from AI control frees nothing, and the AI record,
// turret arrays and battery states already there are kept.
void object_ChangeControl(Object *obj, int control) {
    bool model = (obj->flags & OF_POLYGON_MODEL) != 0;
    int modelNum = model ? obj->rend.pm.model_num : -1;
    if (control == CT_AI && !obj->ai) {
        obj->ai = AllocZeroed<AiRecord>(1);
        if (model) {
            ModelRender &m = obj->rend.pm;
            int turrets = object_ModelTurretCount(modelNum);
            // turret_count is a single byte: 300 turrets would wrap to 44, so the count stops at
            // 255 and the arrays are sized to match.
            if (turrets > 255) turrets = 255;
            m.turret_count = static_cast<uint8_t>(turrets);
            if (turrets > 0 && !m.turret_target) {
                m.turret_time = 0;
                m.turret_target = AllocZeroed<float>(turrets);
                m.turret_prev = AllocZeroed<float>(turrets);
                m.turret_new = 0;
            }
        }
    }
    obj->control_type = static_cast<uint8_t>(control);
    // Players get battery states under any control, so a remote ship with CT_NONE has them too.
    // The size of an existing array is not looked at; EnsureBatteryStates does that.
    if ((control == CT_AI || obj->type == OBJ_PLAYER) && !obj->battery_state) {
        int count = obj->type == OBJ_PLAYER ? PLAYER_BATTERIES : ModelBatteries(modelNum);
        if (count > 0) obj->battery_state = AllocZeroed<uint8_t>(count * BATTERY_STATE_BYTES);
    }
}

void object_AllocEffectInfo(Object *obj) {
    // The old record is released, so pointers to it must not be kept across this call.
    mem_free(obj->effect);
    obj->effect = AllocZeroed<EffectInfo>(1);
}

int object_ModelTurretCount(int model) {
    const PolyModel *pm = Model(model);
    int count = 0;
    // pm is read only inside the loop, and ModelBatteries returns 0 when there is no model, so a
    // null pm is never followed.
    for (int b = 0; b < ModelBatteries(model); b++)
        count += pm->poly_wb[b].num_turrets;
    return count;
}

bool object_GetAnimState(int slot, uint8_t out[ANIM_STATE_BYTES]) {
    const Object *obj = ModelObject(slot);
    if (!obj) return false;
    const ModelRender &m = obj->rend.pm;
    // The fields leave gaps at bytes 10, 11 and 23; clearing first sends them as zero.
    std::memset(out, 0, ANIM_STATE_BYTES);
    ByteWriter w{out, ANIM_STATE_BYTES};
    w.At(0).F32(GameClock);
    // The frame travels in 256ths: 12.5 is sent as 3200. Frames from 128 up all go out as 32767.
    // The cast to unsigned keeps the bits, so a negative value survives if read back as signed.
    w.At(4).U16(static_cast<uint16_t>(Truncated(m.anim_frame * 256.0f)));
    w.At(6).U16(static_cast<uint16_t>(Truncated(m.anim_start)));
    w.At(8).U16(static_cast<uint16_t>(Truncated(m.anim_end)));
    w.At(12).F32(m.anim_time);
    w.At(16).U32(m.anim_extra);
    int aiState = ai_CurrentAnimState(obj);
    // Without an AI record the state goes out as -1, bytes FF FF, and ASF_AI_STATE stays clear
    // below.
    w.At(20).U16(static_cast<uint16_t>(obj->ai ? aiState : -1));
    uint8_t flags = 0;
    if (m.anim_flags & AIF_LOOPING) flags |= ASF_LOOPING;
    if (obj->ai) flags |= ASF_AI_STATE;
    w.At(22).U8(flags);
    return true;
}

bool object_SetAnimState(int slot, const uint8_t in[ANIM_STATE_BYTES]) {
    Object *obj = ModelObject(slot);
    if (!obj) return false;
    // The time is the first field, and it is checked before anything is stored, so a refused
    // record leaves the earlier state intact.
    float time = ByteReader{in, ANIM_STATE_BYTES}.F32();
    if (!std::isfinite(time) || time < 0) return false;
    uint8_t *net = obj->rend.pm.net_anim;
    for (int i = 0; i < ANIM_STATE_BYTES; i++)
        net[i] = in[i];
    // Both marks are local and override what the sender put there: 0x12 becomes 0x11. Clearing
    // ASF_APPLIED makes the state count as new even if an earlier one was already used.
    net[22] = static_cast<uint8_t>((net[22] | ASF_RECEIVED) & ~ASF_APPLIED);
    return true;
}

bool object_GetModelFrameState(int slot, TurretState *out) {
    const Object *obj = ModelObject(slot);
    if (!obj || obj->rend.pm.turret_count == 0) return false;
    out->time = GameClock;
    out->count = obj->rend.pm.turret_count;
    int model = obj->rend.pm.model_num;
    int batteries = ModelBatteries(model);
    // n runs on across batteries: with 2 and 3 turrets, the first fills values 0 and 1 and the
    // second values 2 to 4.
    int n = 0;
    for (int b = 0; b < batteries && n < out->count; b++) {
        // The array must reach the end of this battery's state: battery 1 needs 216 bytes.
        bool held = obj->battery_state && mem_size(obj->battery_state) >= (b + 1) * BATTERY_STATE_BYTES;
        // No state reads as zeroes: a cursor over nothing fails every read.
        ByteReader state{held ? obj->battery_state + b * BATTERY_STATE_BYTES : nullptr,
                         held ? BATTERY_STATE_BYTES : 0};
        // The table is indexed directly because this loop runs only when ModelBatteries has found
        // the model. Turret t sits at byte 8 + 4t, so t = 24, at byte 104, is the last that fits
        // in the 108.
        int turrets = PolyModels[model].poly_wb[b].num_turrets;
        // A battery's turret values start at its state's third word; those past the state read as zero.
        for (int t = 0; t < turrets && n < out->count; t++, n++)
            out->values[n] = state.At(8 + 4 * t).F32();
    }
    // turret_count can exceed what the model's batteries supply, and the caller is promised count
    // values, so the rest are zeroed.
    for (; n < out->count; n++)
        out->values[n] = 0;
    return true;
}

bool object_SetModelFrameState(int slot, const TurretState *in) {
    Object *obj = ModelObject(slot);
    if (!obj || obj->rend.pm.turret_count == 0 || !obj->rend.pm.turret_target) return false;
    ModelRender &m = obj->rend.pm;
    m.turret_time = in->time;
    // The smaller count wins: with 3 values received for 2 turrets the third is ignored, and with
    // 1 received the second turret keeps its target.
    int count = in->count < m.turret_count ? in->count : m.turret_count;
    for (int i = 0; i < count; i++)
        if (std::isfinite(in->values[i])) m.turret_target[i] = in->values[i];
    // Marks the targets as fresh, even when some values were skipped; object_ChangeControl starts
    // it at 0.
    m.turret_new = 1;
    return true;
}
