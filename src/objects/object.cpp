#include "objects/object.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "audio/soundtable.h"
#include "core/errors/exithandlers.h"
#include "core/gameframe.h"
#include "core/gameshell.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/model/polymodel.h"
#include "mission/levelgoal.h"
#include "mission/objscript.h"
#include "mission/talvor.h"
#include "net/gamedll.h"
#include "net/multi.h"
#include "objects/collide.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "robots/weapon.h"
#include "world/room.h"
#include "world/terrain.h"

Object Objects[MAX_OBJECTS];
int ObjectHighest = -1;
Object *PlayerObject = nullptr;
Object *ViewerObject = nullptr;
int16_t LargeObjectList[MAX_BIG_OBJECTS];
int LargeObjectCount = 0;
PositionHistory ObjectHistory;

namespace {
// Entries from UsedCount up hold the free slots; the next allocation takes the one at UsedCount.
int16_t FreeSlots[MAX_OBJECTS];
int UsedCount = 0;

constexpr int32_t CELL_BIT = static_cast<int32_t>(0x80000000u);
// Events the object table raises.
constexpr int GOAL_EVENT_ENTER_ROOM = 1;
constexpr int GOAL_VALUE_ENTER_ROOM = 512;
constexpr int EVT_GAMEOBJ_PLAYER_CHANGE_ROOM = 1283;
constexpr int EVT_GAMEOBJ_CHANGE_ROOM = 1300;
// Reclaiming starts at this many used slots and marks objects dead until this many remain.
constexpr int RECLAIM_THRESHOLD = 1498;
constexpr int RECLAIM_TARGET = 1490;
// A client may not remove server objects while its join state lies in this range.
constexpr int JOIN_STATE_REMOVAL_GUARD = 10;
constexpr int JOIN_STATE_LEAVING = 14;

bool IsCell(int32_t room) {
    return room != -1 && (room & CELL_BIT) != 0;
}

bool NetworkServer() {
    return (GameModeFlags & GM_MULTI) && !NetIsClient;
}

bool Finite(const Vector3 &v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The head of the list a room or cell keeps; null for a place that has none.
bool ListHead(int32_t room, int32_t **roomHead, int16_t **cellHead) {
    *roomHead = nullptr;
    *cellHead = nullptr;
    if (room == -1) return false;
    if (IsCell(room)) {
        int cell = room & 0x7FFFFFFF;
        if (cell >= TERRAIN_CELLS) return false;
        *cellHead = &TerrainCells[cell].objects;
        return true;
    }
    if (room < 0 || room > highest_room || room >= MAX_ROOMS || !Rooms[room].used) return false;
    *roomHead = &Rooms[room].first_object;
    return true;
}

bool ValidPlace(int32_t room) {
    int32_t *r;
    int16_t *c;
    return ListHead(room, &r, &c);
}

void FreeOwned(void *&block) {
    mem_FreeTracked(block);
    block = nullptr;
}
template <typename T> void FreeOwned(T *&block) {
    mem_FreeTracked(block);
    block = nullptr;
}

// Lowers ObjectHighest past the free slots at the top.
void LowerHighest() {
    while (ObjectHighest >= 0 && Objects[ObjectHighest].type == OBJ_NONE)
        ObjectHighest--;
}
} // namespace

// TODO: movement, lifetime and attached objects come with the per-frame object pass.
void object_RunFrameAll() {
    trace_Record("object_RunFrameAll");
}

void object_InitSystem() {
    trace_Record("object_InitSystem");
    collide_InitKindTable();
    object_InitTable();
    for (Room &room : Rooms) {
        room.first_object = -1;
        room.first_effect = -1;
    }
    viseffect_SetupPool();
    exit_Register(object_RemoveAllAtExit);
}

void object_InitTable() {
    for (int i = 0; i < MAX_OBJECTS; i++) {
        Objects[i].type = OBJ_NONE;
        Objects[i].handle = i;
        Objects[i].room = -1;
    }
    object_RebuildFreeList();
    object_ClearBigList();
    object_ResetHistory();
}

void object_RebuildFreeList() {
    int top = MAX_OBJECTS;
    ObjectHighest = -1;
    for (int i = MAX_OBJECTS - 1; i >= 0; i--) {
        if (Objects[i].type == OBJ_NONE)
            FreeSlots[--top] = static_cast<int16_t>(i);
        else if (ObjectHighest < 0)
            ObjectHighest = i;
    }
    UsedCount = top;
}

int object_AllocSlot() {
    if (UsedCount >= RECLAIM_THRESHOLD) object_ReclaimSlots(RECLAIM_TARGET);
    if (UsedCount >= MAX_OBJECTS) return -1;
    int slot = FreeSlots[UsedCount++];
    if (slot > ObjectHighest) ObjectHighest = slot;
    return slot;
}

void object_FreeSlot(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS || UsedCount <= 0) return;
    object_ReleaseHistory(&Objects[slot]);
    FreeSlots[--UsedCount] = static_cast<int16_t>(slot);
    if (slot == ObjectHighest) LowerHighest();
}

void object_ReclaimSlots(int target) {
    if (ObjectHighest + 1 < target) return;
    int free = MAX_OBJECTS - 1 - ObjectHighest;
    static int16_t candidates[MAX_OBJECTS];
    int count = 0;
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        if (obj.type == OBJ_NONE || (obj.flags & OF_DEAD)) {
            free++;
            continue;
        }
        if (obj.type == OBJ_FIREBALL || obj.type == OBJ_WEAPON || obj.type == OBJ_DEBRIS ||
            obj.type == OBJ_FRAGMENT)
            candidates[count++] = static_cast<int16_t>(i);
    }
    int wanted = MAX_OBJECTS - free - target;
    int toMark = wanted < count ? wanted : count;
    // Debris goes first, then weapons; fireballs and fragments are counted but kept.
    for (uint8_t kind : {OBJ_DEBRIS, OBJ_WEAPON}) {
        for (int c = 0; c < count && toMark > 0; c++) {
            Object &obj = Objects[candidates[c]];
            if (obj.type != kind || (obj.flags & OF_DEAD)) continue;
            obj.flags |= OF_DEAD;
            toMark--;
        }
    }
}

bool object_SetSlotHandle(int slot, ObjectHandle handle) {
    if (slot < 0 || slot >= MAX_OBJECTS || handle == 0 || handle == OBJECT_HANDLE_NONE) return false;
    Objects[slot].handle = handle;
    return true;
}

bool object_LinkToRoom(int slot, int room) {
    if (slot < 0 || slot >= MAX_OBJECTS) return false;
    int32_t *roomHead;
    int16_t *cellHead;
    if (!ListHead(room, &roomHead, &cellHead)) return false;
    Object &obj = Objects[slot];
    // An object is in one list at a time.
    if (obj.room != -1 || (obj.flags & OF_IN_BIG_LIST)) object_UnlinkFromRoom(slot);
    if (roomHead && obj.size >= BIG_OBJECT_SIZE) object_AddToBigList(slot);
    obj.room = room;
    int head = roomHead ? *roomHead : *cellHead;
    obj.next_in_room = static_cast<int16_t>(head);
    obj.prev_in_room = -1;
    if (head >= 0 && head < MAX_OBJECTS) Objects[head].prev_in_room = static_cast<int16_t>(slot);
    if (roomHead)
        *roomHead = slot;
    else
        *cellHead = static_cast<int16_t>(slot);
    return true;
}

void object_UnlinkFromRoom(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    Object &obj = Objects[slot];
    if (obj.flags & OF_IN_BIG_LIST) object_RemoveFromBigList(slot);
    if (obj.room == -1) return;
    int32_t *roomHead;
    int16_t *cellHead;
    if (ListHead(obj.room, &roomHead, &cellHead)) {
        if (obj.prev_in_room == -1) {
            if (roomHead)
                *roomHead = obj.next_in_room;
            else
                *cellHead = obj.next_in_room;
        } else if (obj.prev_in_room >= 0 && obj.prev_in_room < MAX_OBJECTS) {
            Objects[obj.prev_in_room].next_in_room = obj.next_in_room;
        }
        if (obj.next_in_room >= 0 && obj.next_in_room < MAX_OBJECTS)
            Objects[obj.next_in_room].prev_in_room = obj.prev_in_room;
    }
    obj.next_in_room = obj.prev_in_room = -1;
    obj.room = -1;
}

void object_ChangeRoom(int slot, int room) {
    object_UnlinkFromRoom(slot);
    object_LinkToRoom(slot, room);
}

void object_ClearBigList() {
    LargeObjectCount = 0;
}

void object_AddToBigList(int slot) {
    if (LargeObjectCount >= MAX_BIG_OBJECTS) return;
    LargeObjectList[LargeObjectCount++] = static_cast<int16_t>(slot);
    Objects[slot].flags |= OF_IN_BIG_LIST;
}

void object_RemoveFromBigList(int slot) {
    Objects[slot].flags &= ~OF_IN_BIG_LIST;
    for (int i = 0; i < LargeObjectCount; i++) {
        if (LargeObjectList[i] != slot) continue;
        std::memmove(&LargeObjectList[i], &LargeObjectList[i + 1],
                     (LargeObjectCount - i - 1) * sizeof(int16_t));
        LargeObjectCount--;
        return;
    }
}

void object_SetMatrix(Object *obj, const Matrix3 *orient) {
    trace_Record("object_SetMatrix");
    if (orient != &obj->orient) obj->orient = *orient;
    bool offsets = (obj->flags & OF_POLYGON_MODEL) && obj->type != OBJ_WEAPON && obj->type != OBJ_POWERUP &&
                   obj->type != OBJ_DEBRIS && obj->type != OBJ_ROOM;
    const PolyModel *model = offsets ? polymodel_Get(obj->rend.pm.model_num) : nullptr;
    if (!model) {
        obj->rest_sphere_offset = obj->anim_sphere_offset = Vector3{0, 0, 0};
        return;
    }
    // The offsets are in the model's frame; the transposed orientation takes them into world axes.
    vec_RotateTransposed(&obj->rest_sphere_offset, &model->rest_offset, &obj->orient);
    vec_RotateTransposed(&obj->anim_sphere_offset, &model->anim_offset, &obj->orient);
}

void object_UpdateBounds(Object *obj) {
    if (obj->type == OBJ_ROOM) {
        int r = obj->id;
        if (r >= 0 && r < MAX_ROOMS) {
            obj->box_min = Rooms[r].box_min;
            obj->box_max = Rooms[r].box_max;
        }
        return;
    }
    Vector3 centre = obj->pos;
    float extent = obj->size;
    bool modelBox = (obj->flags & OF_POLYGON_MODEL) && obj->type != OBJ_PLAYER && obj->type != OBJ_WEAPON &&
                    obj->type != OBJ_POWERUP && obj->type != OBJ_DEBRIS;
    if (const PolyModel *model = modelBox ? polymodel_Get(obj->rend.pm.model_num) : nullptr) {
        vec_Add(&centre, &obj->pos, &obj->anim_sphere_offset);
        extent = model->anim_radius;
    }
    obj->box_min = Vector3{centre.x - extent, centre.y - extent, centre.z - extent};
    obj->box_max = Vector3{centre.x + extent, centre.y + extent, centre.z + extent};
}

void object_MoveTo(Object *obj, const Vector3 *pos, int room, const Matrix3 *orient, int) {
    if (!Finite(*pos)) return;
    if (orient && (!Finite(orient->r) || !Finite(orient->u) || !Finite(orient->f))) return;
    int slot = object_Slot(obj);
    int oldRoom = obj->room;
    if (room != oldRoom && !ValidPlace(room)) return;
    Vector3 oldPos = obj->pos;
    obj->pos = *pos;
    object_UpdateBounds(obj);
    if (orient) object_SetMatrix(obj, orient);
    obj->flags &= ~OF_LEVEL_FLAG;
    if (room == oldRoom) return;

    ScriptEventData data{};
    data.u.room.new_room = room;
    talvor_RaiseObjectEvent(obj->handle, EVT_CHANGE_SEGMENT, &data);
    if (obj->type == OBJ_PLAYER && !IsCell(room) && (Rooms[room].flags & ROOMF_GOAL))
        LevelGoals.ReportEvent(GOAL_EVENT_ENTER_ROOM, GOAL_VALUE_ENTER_ROOM, room);
    object_ChangeRoom(slot, room);
    if (NetworkServer()) {
        GameModuleEvent record = GameModuleEventData;
        record.me_handle = record.it_handle = obj->handle;
        record.old_room = oldRoom;
        record.new_room = room;
        gamedll_CallEvent(obj->type == OBJ_PLAYER ? EVT_GAMEOBJ_PLAYER_CHANGE_ROOM : EVT_GAMEOBJ_CHANGE_ROOM,
                          &record);
    }
    if (EffectInfo *effect = obj->effect; effect && (effect->flags & EF_ROOM_BLEND_ON)) {
        if (IsCell(oldRoom) || IsCell(room)) {
            effect->flags &= ~EF_ROOM_BLEND;
        } else if (!(effect->flags & EF_ROOM_BLEND)) {
            effect->flags |= EF_ROOM_BLEND;
            effect->blend = 1.0f;
            effect->blend_room = oldRoom;
            effect->blend_pos = oldPos;
        }
    }
}

void object_Remove(int slot) {
    trace_Record("object_Remove");
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    Object *obj = &Objects[slot];
    if (obj->type == OBJ_NONE) return;
    object_WakeDormant(slot);
    if ((GameModeFlags & GM_MULTI) && NetIsClient && LocalJoinState > JOIN_STATE_REMOVAL_GUARD &&
        LocalJoinState != JOIN_STATE_LEAVING && (obj->flags & OF_SERVER_OBJECT) &&
        !(obj->flags & OF_CLIENT_MAY_REMOVE))
        return;
    if (obj->flags & OF_POLYGON_MODEL) {
        FreeOwned(obj->rend.pm.turret_prev);
        FreeOwned(obj->rend.pm.turret_target);
        obj->rend.pm.turret_count = 0;
    }
    // Every camera that names the object forgets it.
    if (obj == ViewerObject) ViewerObject = PlayerObject;
    if (obj->handle == DeathCameraHandle) DeathCameraHandle = OBJECT_HANDLE_NONE;
    if (ChaseCamera == slot) ChaseCamera = -1;
    if (obj->type == OBJ_WEAPON && obj->ctl.weapon.parent_type == OBJ_PLAYER) {
        Object *shooter = object_FromHandle(obj->parent_handle);
        if (shooter && shooter->id < MAX_PLAYERS) {
            PlayerRecord &player = Players[shooter->id];
            if (player.guided_weapon == obj) player.guided_weapon = nullptr;
            if (player.remote_weapon == obj) player.remote_weapon = nullptr;
        }
    }
    object_UnlinkFromRoom(slot);
    if (NetworkServer() && obj->type == OBJ_POWERUP && obj->id < MAX_OBJECT_IDS &&
        Object_info[obj->id].respawn_scalar > 0)
        multi_RequestPowerupRespawn(slot, obj->id, Object_info[obj->id].respawn_scalar);
    objscript_Unbind(obj, false);

    FreeOwned(obj->custom_script);
    FreeOwned(obj->custom_module);
    obj->type = OBJ_NONE;
    obj->room = -1;
    if (obj->has_lightmaps) {
        for (void *&faces : obj->lm_faces)
            FreeOwned(faces);
        obj->lm_subobj_count = 0;
        obj->has_lightmaps = 0;
    }
    FreeOwned(obj->effect);
    if (obj->ai) {
        // TODO: the AI record's path is released with robot AI.
        FreeOwned(obj->ai);
    }
    FreeOwned(obj->battery_state);
    FreeOwned(obj->attach_children);
    FreeOwned(obj->name);
    FreeOwned(obj->light);
    object_FreeSlot(slot);
}

void object_RemoveAllAtExit() {
    trace_Record("object_RemoveAllAtExit");
    for (int i = 0; i <= ObjectHighest; i++) {
        Object &obj = Objects[i];
        if (obj.type == OBJ_NONE) continue;
        obj.flags |= OF_CLIENT_MAY_REMOVE;
        obj.flags &= ~OF_INVENTORY_ITEM;
        object_Remove(i);
    }
    viseffect_FreeAll();
}

void object_RemoveTransient() {
    for (int i = 0; i <= ObjectHighest; i++) {
        const Object &obj = Objects[i];
        bool transient = false;
        switch (obj.type) {
        case OBJ_FIREBALL:
        case OBJ_SHARD:
        case OBJ_DEBRIS:
        case OBJ_BLAST:
        case OBJ_TRANSIENT:
        case OBJ_FRAGMENT:
            transient = true;
            break;
        case OBJ_WEAPON:
            transient = obj.id >= MAX_WEAPONS || !(Weapons[obj.id].flags & WF_SURVIVES_RESPAWN);
            break;
        default:
            transient = obj.type != OBJ_NONE && (obj.flags & OF_DYING);
        }
        if (transient) object_Remove(i);
    }
}

Object *object_GetRootParent(Object *obj) {
    Object *current = obj;
    for (int steps = 0; steps < MAX_OBJECTS; steps++) {
        Object *parent = object_FromHandle(current->parent_handle);
        if (!parent || parent == obj) break;
        current = parent;
    }
    return current;
}

void object_MakeDormant(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    Object &obj = Objects[slot];
    if (obj.type == OBJ_PLAYER || obj.type == OBJ_GHOST || obj.type == OBJ_DORMANT || obj.type == OBJ_NONE)
        return;
    obj.saved_type = obj.type;
    obj.type = OBJ_DORMANT;
}

void object_WakeDormant(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    Object &obj = Objects[slot];
    if (obj.type != OBJ_DORMANT) return;
    obj.type = obj.saved_type;
    obj.saved_type = OBJ_NONE;
}

void object_ResetHistory() {
    PositionHistory &h = ObjectHistory;
    for (int i = 0; i < MAX_HISTORY_SLOTS; i++)
        h.free_stack[i] = static_cast<int16_t>(MAX_HISTORY_SLOTS - 1 - i);
    h.free_count = MAX_HISTORY_SLOTS;
    for (int16_t &s : h.slot_of)
        s = -1;
    h.snapshot = 0;
    h.times[0] = 0.0f;
    h.times[1] = -0.1f;
    h.times[2] = -0.2f;
    h.last_time = 0;
}

void object_AttachHistory(Object *obj) {
    PositionHistory &h = ObjectHistory;
    int slot = object_Slot(obj);
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    object_ReleaseHistory(obj);
    bool wants = obj->type == OBJ_ROBOT || obj->type == OBJ_WEAPON || obj->type == OBJ_DEBRIS;
    if (!wants || h.free_count == 0) return;
    int16_t entry = h.free_stack[--h.free_count];
    h.slot_of[slot] = entry;
    for (Vector3 &p : h.positions[entry])
        p = obj->pos;
}

void object_ReleaseHistory(Object *obj) {
    PositionHistory &h = ObjectHistory;
    int slot = object_Slot(obj);
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    int16_t entry = h.slot_of[slot];
    if (entry < 0) return;
    h.free_stack[h.free_count++] = entry;
    h.slot_of[slot] = -1;
}

void object_RebuildHistory() {
    object_ResetHistory();
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type != OBJ_NONE) object_AttachHistory(&Objects[i]);
}

void object_RemapAfterTableLoad() {
    objinfo_PlaceFixedEntries();
    weapon_FixStaticIndices();
    sound_PlaceFixedSounds();
    polymodel_RefreshTextureLists();
}

// TODO: the fade and its notices come with object lighting.
void object_CloakOff(Object *obj) {
    trace_Record("object_CloakOff");
    if (obj->effect) obj->effect->flags &= ~(EF_CLOAKED | EF_CLOAK_FADING_IN | EF_CLOAK_FADING_OUT);
}
