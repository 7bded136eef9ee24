/*
 * Holds the ship definitions in a fixed array and hands out its slots through a shared slot table,
 * which is given the array, its length and the count Num_ships. Callers refer to a ship by its
 * index, and a record counts as a ship while its used field is set.
 */
#include "objects/ship.h"

#include <cstring>

#include "core/mem/slottable.h"

ShipInfo Ships[MAX_SHIPS];
int Num_ships = 0;

namespace {
constexpr SlotTable<ShipInfo> ShipSlots(Ships, MAX_SHIPS, 0, &Num_ships);
} // namespace

void ship_InitTable() {
    std::memset(Ships, 0, sizeof Ships);
    Num_ships = 0;
}

int ship_Alloc() {
    return ShipSlots.Allocate([](ShipInfo &s) {
        std::memset(&s, 0, sizeof s);
        s.used = 1;
        s.size = 4.0f;
        s.model_handle = s.dying_model_handle = s.med_render_handle = s.lo_render_handle = -1;
        s.med_lod_distance = 75.0f;
        s.lo_lod_distance = 120.0f;
        s.armor_scalar = 1.0f;
        s.next_value = 0;
        s.flags = 0;
        s.phys_info.wall_death_cosine = -1.0f;
        weapon_DefaultBatteryDefs(s.static_wb);
        for (int32_t &sound : s.fire_flags_sound)
            sound = -1;
    });
}

void ship_Free(int index) {
    ShipSlots.Free(index);
}

int ship_NextUsed(int index) {
    // With ships 1 and 4 used, 1 leads to 4 and 4 wraps to 1.
    if (index < 0 || index >= MAX_SHIPS) index = -1;
    for (int i = index + 1; i < MAX_SHIPS; i++)
        if (Ships[i].used) return i;
    for (int i = 0; i < index; i++)
        if (Ships[i].used) return i;
    return (index >= 0 && Ships[index].used) ? index : -1;
}

int ship_IndexByName(const char *name) {
    return ShipSlots.FindByName(name);
}
