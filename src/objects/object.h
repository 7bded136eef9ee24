// The object table: 1,500 slots addressed by index or by handle, the rooms' and terrain cells' object
// lists, the list of large objects and the position history.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "objects/objectflags.h"
#include "objects/physics.h"

constexpr int MAX_OBJECTS = 1500;

// A handle: the slot in the low 11 bits, a reuse counter above (each new object in a slot adds 2,048).
// 0 and -1 name no object.
using ObjectHandle = int32_t;
constexpr ObjectHandle OBJECT_HANDLE_NONE = -1;
constexpr int OBJECT_HANDLE_SLOT_MASK = 0x7FF;
constexpr uint32_t OBJECT_HANDLE_STEP = 2048;

// Object types (Object::type); 255 marks a free slot.
enum : uint8_t {
    OBJ_FIREBALL = 1,
    OBJ_ROBOT = 2,
    OBJ_SHARD = 3,
    OBJ_PLAYER = 4,
    OBJ_WEAPON = 5,
    // The plain object of size 5 with no control, movement or drawing.
    OBJ_VIEWER = 6,
    OBJ_POWERUP = 7,
    OBJ_DEBRIS = 8,
    OBJ_CAMERA = 9,
    OBJ_BLAST = 10,
    OBJ_CLUTTER = 11,
    OBJ_GHOST = 12,
    OBJ_MARKER = 15,
    OBJ_BUILDING = 16,
    OBJ_DOOR = 17,
    OBJ_ROOM = 18,
    OBJ_TRANSIENT = 19,
    OBJ_FRAGMENT = 20,
    OBJ_DORMANT = 21,
    OBJ_OBSERVER = 22,
    OBJ_SOUNDSOURCE = 24,
    OBJ_PLACEMENT = 25,
    OBJ_NONE = 255,
};

// Control types (Object::control_type).
enum : uint8_t {
    CT_NONE = 0,
    CT_AI = 1,
    CT_FIREBALL = 2,
    CT_FLYING = 4,
    CT_WEAPON = 9,
    CT_DEBRIS = 12,
    CT_POWERUP = 13,
    CT_SOAR = 14,
    CT_FRAGMENT = 16,
    CT_SOUNDSOURCE = 17,
    CT_DYING = 18,
    CT_DYING_AI = 19,
};

// Movement types (Object::movement_type).
enum : uint8_t { MT_NONE = 0, MT_PHYSICS = 1, MT_WALKING = 2, MT_BLAST = 4, MT_MOUNTED = 5 };

// Render types (Object::render_type).
enum : uint8_t {
    RT_NONE = 0,
    RT_POLYOBJ = 1,
    RT_FIREBALL = 2,
    RT_WEAPON = 3,
    RT_FRAGMENT = 6,
    RT_ROOM = 7,
    RT_EDITOR_SPHERE = 8,
    RT_SHARD = 9,
};

// Lighting types (Object::lighting_type).
enum : uint8_t { LT_NONE = 0, LT_VERTEX = 1, LT_LIGHTMAPS = 2 };

// Attach types (Object::attach_type).
enum : uint8_t { AT_RADIUS = 0, AT_POINT = 1 };

// Sizes of the raw blocks in which saved games and peers carry the unions and the effect record.
constexpr int OBJ_MOVEMENT_BYTES = 188;
constexpr int OBJ_CONTROL_BYTES = 96;
constexpr int OBJ_RENDER_BYTES = 84;
constexpr int EFFECT_INFO_BYTES = 164;

// Objects of at least this radius in a room go into LargeObjectList.
constexpr float BIG_OBJECT_SIZE = 16.0f;
constexpr int MAX_BIG_OBJECTS = 350;
constexpr int MAX_HISTORY_SLOTS = 750;
constexpr int HISTORY_POSITIONS = 3;
// The position history takes a snapshot this often.
constexpr float HISTORY_INTERVAL = 1.0f / 60.0f;

// Control data, by control type.
struct WeaponControl {
    // Type of the shot's shooter (4: a player).
    int16_t parent_type;
    // The weapon code's words, from the second 32-bit word of the block on.
    uint32_t data[23];
};
struct DyingControl {
    uint32_t death_flags;
    float death_delay;
    int32_t killer_player;
    float last_arc_time, last_flame_time, last_smoke_time;
};
struct PowerupControl {
    int32_t count;
};
struct SoundEmitterControl {
    int32_t sound_index;
    float volume;
};
struct FragmentControl {
    uint8_t frag_state;
    int16_t frag_face;
    Vector3 frag_points[4];
    Vector3 frag_offset;
};
struct DebrisControl {
    uint32_t death_flags;
    float debris_smoke_time;
};
struct FireballControl {
    float value;
    int32_t image;
};
union ControlData {
    WeaponControl weapon;
    DyingControl dying;
    PowerupControl powerup;
    SoundEmitterControl sound;
    FragmentControl fragment;
    DebrisControl debris;
    FireballControl fireball;
    // The block as 32-bit words, for control types whose data no record names.
    uint32_t words[OBJ_CONTROL_BYTES / 4];
};

// Render data, by render type.
struct ModelRender {
    int16_t model_num;
    int16_t dying_model_num;
    float anim_start, anim_frame, anim_end;
    // Seconds for one pass from anim_start to anim_end.
    float anim_time;
    uint32_t anim_flags;
    uint32_t anim_extra;
    // The animation state received from the network, as it came.
    uint8_t net_anim[24];
    float turret_time;
    float unused;
    uint8_t turret_count;
    float *turret_prev;
    float *turret_target;
    uint8_t turret_new;
    // Bit per sub-object: drawn.
    uint32_t subobj_flags;
    int32_t texture_override;
};
struct ShardRender {
    Vector3 points[3];
    float u[3], v[3];
    Vector3 normal;
    int16_t texture;
};
union RenderData {
    ModelRender pm;
    ShardRender shard;
};

// Loop animation flag (ModelRender::anim_flags).
constexpr uint32_t AIF_LOOPING = 0x1;
// A destroyed building: its definition's destroyed model is drawn in place of its own.
constexpr uint32_t AIF_DESTROYED = 0x2;

struct EffectInfo {
    uint32_t flags;
    uint32_t script_value;
    float hit_value;
    float cloak_time;
    float hit_time;
    float cloak_fade_left;
    float cloak_fade_time;
    float burn_time;
    float burn_damage;
    float burn_last;
    int32_t burner;
    float blend;
    Vector3 blend_pos;
    int32_t blend_room;
    float touch_time;
    int32_t touch_object;
    Vector3 light_pos;
    float light_strength;
    float light_color[3];
    uint8_t light_listed;
    float light_sum[3];
    float wobble_time;
    uint8_t wobble_amount;
    float speed_factor;
    int32_t burn_sound;
    float spark_interval;
    float spark_next;
    float spark_time;
};

struct LightInfo;
struct AiRecord;
struct ObjectScriptLinks;

struct Object {
    uint8_t type = OBJ_NONE;
    // The real type of a dormant object; 255 otherwise.
    uint8_t saved_type = OBJ_NONE;
    uint16_t id = 0;
    uint32_t flags = 0;
    char *name = nullptr;
    ObjectHandle handle = OBJECT_HANDLE_NONE;
    int16_t next_in_room = -1;
    int16_t prev_in_room = -1;
    uint8_t control_type = CT_NONE;
    uint8_t movement_type = MT_NONE;
    uint8_t render_type = RT_NONE;
    uint8_t lighting_type = LT_NONE;
    // The room or terrain cell (top bit set) the object is linked into; -1 while unlinked.
    int32_t room = -1;
    Vector3 pos{};
    Matrix3 orient{};
    Vector3 last_pos{};
    int16_t last_drawn_frame = 0;
    Vector3 rest_sphere_offset{};
    Vector3 anim_sphere_offset{};
    float size = 0;
    float shields = 0;
    uint8_t carried_bytes[3] = {255, 0, 0};
    float creation_time = 0;
    float life_left = 0;
    float lifetime = 0;
    ObjectHandle parent_handle = OBJECT_HANDLE_NONE;
    ObjectHandle attach_root = OBJECT_HANDLE_NONE;
    ObjectHandle attach_parent = OBJECT_HANDLE_NONE;
    // One entry per attach point of the model: the child's handle, -1 none.
    int32_t *attach_children = nullptr;
    uint8_t weapon_fire_flags = 0;
    uint8_t attach_type = AT_RADIUS;
    int16_t attach_effect_cache = -1;
    // The child's own attach point (point attachment) or its distance from the parent's (radius).
    union {
        int16_t attach_point;
        float attach_dist;
    };
    // The movement record: the mount for an object fixed to a parent's sub-object, the slots already hit for
    // a blast, physics for every other movement type.
    union {
        PhysicsInfo phys{};
        SubobjectMount mount;
        uint8_t blast_hits[OBJ_MOVEMENT_BYTES];
    };
    Vector3 box_min{};
    Vector3 box_max{};
    // The weapon-battery states (BatteryState), 108 bytes each.
    uint8_t *battery_state = nullptr;
    float impact_size = 0;
    float impact_time = 0;
    float impact_player_damage = 0;
    float impact_generic_damage = 0;
    float impact_force = 0;
    uint32_t net_masks[3] = {};
    uint8_t lm_subobj_count = 0;
    uint16_t lm_face_count[30] = {};
    void *lm_faces[30] = {};
    uint8_t has_lightmaps = 0;
    ControlData ctl{};
    // The AI record of an AI-controlled object.
    AiRecord *ai = nullptr;
    RenderData rend{};
    EffectInfo *effect = nullptr;
    // An own light record; null uses the definition's or the weapon's.
    LightInfo *light = nullptr;
    int16_t saved_word = 0;
    ObjectScriptLinks *scripts = nullptr;
    char *custom_script = nullptr;
    char *custom_module = nullptr;
    // The level start plays an emitter's sound on the object instead of at its position.
    bool sound_attached = false;
    // What scripts changed that a joining player must be sent: 0x1 render type, 0x2 light distance, 0x4 light
    // colour, 0x8 physics flags.
    uint8_t change_flags = 0;
};

extern Object Objects[MAX_OBJECTS];
// Highest slot in use, -1 when none.
extern int ObjectHighest;
// The local player's ship and the object the view is drawn from.
extern Object *PlayerObject;
// The local player's flight controls as this frame applied them.
struct PlayerControls;
extern PlayerControls LocalPlayerControls;
extern Object *ViewerObject;
// Slots of the objects of at least BIG_OBJECT_SIZE linked into rooms; casts test them without walking rooms.
extern int16_t LargeObjectList[MAX_BIG_OBJECTS];
extern int LargeObjectCount;

// The position history: three recent positions of robots, weapons and debris for drawing motion copies.
struct PositionHistory {
    Vector3 positions[MAX_HISTORY_SLOTS][HISTORY_POSITIONS];
    // The history slot of each object slot, -1 none.
    int16_t slot_of[MAX_OBJECTS];
    int16_t free_stack[MAX_HISTORY_SLOTS];
    int free_count;
    // The entry the next snapshot fills, cycling 2, 1, 0.
    int snapshot;
    float times[HISTORY_POSITIONS];
    float last_time;
};
extern PositionHistory ObjectHistory;

// The object a handle names, or null for -1, 0, a free slot or a stale handle. Inline: every inner loop
// resolves handles.
inline Object *object_FromHandle(ObjectHandle handle) {
    if (handle == OBJECT_HANDLE_NONE || handle == 0) return nullptr;
    int slot = handle & OBJECT_HANDLE_SLOT_MASK;
    if (slot >= MAX_OBJECTS) return nullptr;
    Object *obj = &Objects[slot];
    if (obj->type == OBJ_NONE || obj->handle != handle) return nullptr;
    return obj;
}
// The slot of an object in the table.
inline int object_Slot(const Object *obj) {
    return static_cast<int>(obj - Objects);
}

// Start-up: the collision kinds, the table, every room's object and effect list and the effect pool.
void object_InitSystem();
// Every slot free with handle = slot and no room; the lists and the history empty. Owned buffers are not
// freed: the level tables have been emptied before.
void object_InitTable();
// The next free slot, or -1; reclaims dying kinds when the table is nearly full.
int object_AllocSlot();
void object_FreeSlot(int slot);
// Marks debris, then weapons, dead until no more than target slots would stay in use.
void object_ReclaimSlots(int target);
// The free stack, the used count and ObjectHighest again from the type fields.
void object_RebuildFreeList();
// For the level reader's handle chunk: gives a slot the handle its next object builds on. False for a
// slot outside the table or a handle of 0 or -1.
bool object_SetSlotHandle(int slot, ObjectHandle handle);

// Room and terrain-cell lists. Linking refuses a free or unknown room and a cell outside the grid.
bool object_LinkToRoom(int slot, int room);
void object_UnlinkFromRoom(int slot);
void object_ChangeRoom(int slot, int room);
void object_ClearBigList();
void object_AddToBigList(int slot);
void object_RemoveFromBigList(int slot);

// Copies the orientation and turns the model's sphere offsets with it.
void object_SetMatrix(Object *obj, const Matrix3 *orient);
void object_UpdateBounds(Object *obj);
// Moves an object, changing its room when it differs. A position or orientation that is not finite, or a
// room that does not exist, leaves the object where it was. Callers pass 0 as the last value; nothing
// reads it.
void object_MoveTo(Object *obj, const Vector3 *pos, int room, const Matrix3 *orient, int unused = 0);

// Removes one object at once; code inside the object pass marks it OF_DEAD instead.
void object_Remove(int slot);
// Gives back every block the object's record owns (turret tables, lightmaps, effect, AI, batteries,
// children, light, name, custom script) and clears the pointers; the slot itself is left as it is.
void object_FreeOwned(Object *obj);
// Deletes every live object and all visual effects.
void object_RemoveAllAtExit();
// Removes fireballs, shards, debris, blasts, fragments, weapons and dying objects.
void object_RemoveTransient();
// Follows the parent handles to the outermost live parent; the object itself when it has none. Stops
// after MAX_OBJECTS steps, since parent handles from files or peers may form a cycle.
Object *object_GetRootParent(Object *obj);

void object_MakeDormant(int slot);
void object_WakeDormant(int slot);

void object_AttachHistory(Object *obj);
void object_ReleaseHistory(Object *obj);
void object_ResetHistory();
void object_RebuildHistory();

struct PlayerControls;

// The frame of every live object, then the mounted objects, the effects, and the removal of the dead.
void object_RunFrameAll();
void object_RunFrame(Object *obj);
// A weapon whose life ran out detonates; a blast applies its damage.
void object_LifetimeExpired(Object *obj);
void object_AdvanceAnimation(Object *obj);
// The local player's flight: the controls turn, thrust and fire the ship.
void object_PlayerFlightControl(Object *obj);
// The afterburner's boost of the record's forward thrust, and its charge.
void object_UpdateAfterburner(PlayerControls *controls, Object *obj);
// A short press toggles the rear view; held longer, it shows only while held.
void player_RearViewControl(bool pressed, bool held);
// The timers of the object's effect record.
void object_EffectsFrame(Object *obj);
void object_PlayerRoomEffects(Object *obj);
void object_RefuelPlayer(Object *obj);
void object_ShowRoomMessage(int room, Object *obj);
// Clears the one-time message flag on the room and on every room joined to it that has it.
void room_ClearMessageFlag(int room);
// The face triggers the object's last movement crossed.
void object_CheckFaceTriggers(Object *obj);
// Removes the objects marked dead; a dead player ship stays in its slot.
void object_RemoveDead();
// After the table files are read: the fixed object, weapon and sound numbers get their entries.
void object_RemapAfterTableLoad();

// Ends an object's cloak.
void object_CloakOff(Object *obj);
