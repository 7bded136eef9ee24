/*
 * Keeps the table of object definitions, in which an entry's index is the id that objects, spew
 * lists and weapons refer to. A slot is free exactly when its type is OBJ_TYPE_FREE, and a used
 * one may own up to four heap blocks. objinfo_InitTable must run first, because a zeroed entry has
 * type 0 and would count as used. Allocating and freeing keep Num_object_ids in step, and moving
 * an entry to another index calls for objinfo_RemapId so that references follow it.
 */
#include "objects/objinfo.h"

#include <cstring>

#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/mem/slottable.h"
#include "objects/object.h"
#include "robots/weapon.h"

ObjectTypeInfo Object_info[MAX_OBJECT_IDS];
int Num_object_ids[OBJ_TYPE_FREE];

namespace {
void FreeBlocks(ObjectTypeInfo &info) {
    if (info.description) mem_free(info.description);
    if (info.anim) mem_free(info.anim);
    if (info.ai_info) mem_free(info.ai_info);
    if (info.static_wb) mem_free(info.static_wb);
    // Cleared so that a later call on the same entry can't free the blocks twice.
    info.description = nullptr;
    info.anim = nullptr;
    info.ai_info = nullptr;
    info.static_wb = nullptr;
}

// Leaves the block pointers alone, so blocks still owned must be freed or handed over as well.
void MarkFree(ObjectTypeInfo &info) {
    info.type = OBJ_TYPE_FREE;
    info.name[0] = 0;
    info.module_name[0] = 0;
    info.script_name[0] = 0;
    info.multi_allowed = 1;
    info.net_handling = 0;
    info.destroyed_model = -1;
}

// The counts are kept per type, so the table keeps none of its own.
constexpr SlotTable<ObjectTypeInfo> ObjectSlots(Object_info, MAX_OBJECT_IDS, NUM_STATIC_OBJECT_IDS, nullptr,
                                                [](const ObjectTypeInfo &info) {
                                                    return info.type != OBJ_TYPE_FREE;
                                                });
} // namespace

void objinfo_InitTable() {
    for (ObjectTypeInfo &info : Object_info) {
        std::memset(&info, 0, sizeof info);
        MarkFree(info);
    }
    std::memset(Num_object_ids, 0, sizeof Num_object_ids);
    exit_Register(objinfo_FreeAllAtExit);
}

// The three switches decide which blocks the entry owns; those not asked for stay null from the
// clearing. Gives -1 for a type outside the counted range.
int objinfo_Alloc(int type, bool withAnimation, bool withBatteries, bool withAI) {
    if (type < 0 || type >= OBJ_TYPE_FREE) return -1;
    return ObjectSlots.Allocate([&](ObjectTypeInfo &info) {
        std::memset(&info, 0, sizeof info);
        if (withAI) {
            info.ai_info = static_cast<AiSettings *>(mem_malloc(sizeof(AiSettings)));
            std::memset(info.ai_info, 0, sizeof(AiSettings));
        }
        if (withBatteries) {
            info.static_wb = static_cast<BatteryDef *>(mem_malloc(sizeof(BatteryDef) * MAX_WBS_PER_OBJ));
            weapon_DefaultBatteryDefs(info.static_wb);
        }
        if (withAnimation) {
            // One block laid out as rows, so it is indexed by movement class and then by
            // animation.
            info.anim = static_cast<AnimState(*)[NUM_ANIMS_PER_CLASS]>(
                mem_malloc(sizeof(AnimState) * NUM_MOVEMENT_CLASSES * NUM_ANIMS_PER_CLASS));
            std::memset(info.anim, 0, sizeof(AnimState) * NUM_MOVEMENT_CLASSES * NUM_ANIMS_PER_CLASS);
            for (int c = 0; c < NUM_MOVEMENT_CLASSES; c++)
                for (AnimState &a : info.anim[c])
                    a.spc = 1.0f;
        }
        info.type = type;
        info.size = 4.0f;
        PhysicsInfo &p = info.phys_info;
        p.mass = 1.0f;
        p.drag = 0.1f;
        p.angular_drag = 0.01f;
        p.flags = PHYS_BOUNCES;
        p.bounces_left = -1;
        p.restitution = 1.0f;
        p.wall_death_cosine = -1.0f;
        info.med_render_handle = info.lo_render_handle = -1;
        // For types 2 and 11 the distances become 750 and 1200 in place of 75 and 120.
        float scale = (type == 2 || type == 11) ? 10.0f : 1.0f;
        info.med_lod_distance = 75.0f * scale;
        info.lo_lod_distance = 120.0f * scale;
        info.respawn_scalar = 1.0f;
        info.flags = OIF_ALLOCATED;
        info.dspew[0] = info.dspew[1] = -1;
        info.dspew_number[0] = info.dspew_number[1] = 0;
        info.ammo_count = 0;
        info.multi_allowed = 1;
        info.net_handling = 0;
        info.destroyed_model = -1;
        Num_object_ids[type]++;
    });
}

void objinfo_Free(int index) {
    ObjectSlots.Free(index, [](ObjectTypeInfo &info) {
        // Must come before MarkFree, which overwrites the type with a value one past the end of
        // the counts.
        Num_object_ids[info.type]--;
        FreeBlocks(info);
        info.page_byte = 0;
        MarkFree(info);
    });
}

void objinfo_FreeAllAtExit() {
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
        objinfo_Free(i);
}

int objinfo_FindFirstOfType(int type) {
    for (int i = 0; i < MAX_OBJECT_IDS; i++)
        if (Object_info[i].type == type) return i;
    return -1;
}

int objinfo_IndexByName(const char *name) {
    return ObjectSlots.FindByName(name);
}

// The type is read from the target entry, so that entry must be filled in before this is called.
// Objects of other types are left alone, since the same id number can mean something else for
// them.
void objinfo_RemapId(int from, int to) {
    if (to < 0 || to >= MAX_OBJECT_IDS) return;
    int type = Object_info[to].type;
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == type && Objects[i].id == from) Objects[i].id = static_cast<uint16_t>(to);
    for (ObjectTypeInfo &info : Object_info) {
        if (info.type == OBJ_TYPE_FREE) continue;
        for (int16_t &content : info.dspew)
            if (content == from) content = static_cast<int16_t>(to);
    }
    // The robots weapons release go with their definitions.
    for (WeaponDef &w : Weapons)
        if (w.used && w.robot_spawn_handle == from) w.robot_spawn_handle = static_cast<int16_t>(to);
}

void objinfo_PlaceFixedEntries() {
    static const char *const names[NUM_STATIC_OBJECT_IDS] = {"GuideBot", "ChaffChunk", "GuideBotRed"};
    for (int i = 0; i < NUM_STATIC_OBJECT_IDS; i++) {
        // Looked up afresh for each name, because an earlier round may have moved this entry out
        // of its place.
        int found = objinfo_IndexByName(names[i]);
        if (found < 0) err_Fatal("Cannot find object <%s>", names[i]);
        if (found == i) continue;
        ObjectTypeInfo &fixed = Object_info[i];
        if (fixed.type != OBJ_TYPE_FREE) {
            // What holds the fixed place moves whole, blocks and all, to a place of its own.
            int moved = objinfo_Alloc(fixed.type, false, false, false);
            if (moved < 0) err_Fatal("Cannot find object <%s>", fixed.name);
            Object_info[moved] = fixed;
            // Undoes the count objinfo_Alloc added: the entry has moved, and there is no new one.
            Num_object_ids[fixed.type]--;
            // References to the displaced entry must leave i before those to found arrive there.
            // If 2 moves to 57 and 40 then moves to 2, both stay distinct; in the reverse order
            // both would end at 57.
            objinfo_RemapId(i, moved);
        }
        fixed = Object_info[found];
        ObjectTypeInfo &old = Object_info[found];
        // The blocks now belong to the fixed entry, so the old pointers are dropped without
        // freeing. objinfo_Free would release blocks still in use and lower the count.
        old.description = nullptr;
        old.anim = nullptr;
        old.ai_info = nullptr;
        old.static_wb = nullptr;
        old.page_byte = 0;
        MarkFree(old);
        objinfo_RemapId(found, i);
    }
}
