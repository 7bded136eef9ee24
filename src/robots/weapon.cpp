#include "robots/weapon.h"

#include <cstring>

#include "core/mem/mem.h"
#include "core/mem/slottable.h"
#include "core/trace.h"
#include "objects/object.h"

WeaponDef Weapons[MAX_WEAPONS];
int Num_weapons = 0;

namespace {
constexpr SlotTable<WeaponDef> WeaponSlots(Weapons, MAX_WEAPONS, MAX_STATIC_WEAPONS, &Num_weapons);
} // namespace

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

int MissileView = 0;

// TODO: weapon selection comes with robots, weapons and items.
void weapon_SelectByKey(int) {
    trace_Record("weapon_SelectByKey");
}
void weapon_SelectNextInOrder(int kind) {
    trace_Record(kind ? "weapon_SelectNextInOrder(1)" : "weapon_SelectNextInOrder(0)");
}

// TODO: the reordering of the fixed weapons comes with weapons.
void weapon_FixStaticIndices() {
    trace_Record("weapon_FixStaticIndices");
}

// TODO: the battery states' fields come with weapons; until then a fresh state is all zero.
void weapon_ResetBatteryStates(Object *obj) {
    trace_Record("weapon_ResetBatteryStates");
    if (obj->battery_state) std::memset(obj->battery_state, 0, mem_size(obj->battery_state));
}
