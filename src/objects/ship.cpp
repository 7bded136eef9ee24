#include "objects/ship.h"

#include <cstring>
#include <strings.h>

ShipInfo Ships[MAX_SHIPS];
int Num_ships = 0;

void ship_InitTable() {
    std::memset(Ships, 0, sizeof Ships);
    Num_ships = 0;
}

int ship_Alloc() {
    for (int i = 0; i < MAX_SHIPS; i++) {
        ShipInfo &s = Ships[i];
        if (s.used) continue;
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
        Num_ships++;
        return i;
    }
    return -1;
}

void ship_Free(int index) {
    if (index < 0 || index >= MAX_SHIPS || !Ships[index].used) return;
    Ships[index].used = 0;
    Ships[index].name[0] = 0;
    Num_ships--;
}

int ship_NextUsed(int index) {
    if (index < 0 || index >= MAX_SHIPS) index = -1;
    for (int i = index + 1; i < MAX_SHIPS; i++)
        if (Ships[i].used) return i;
    for (int i = 0; i < index; i++)
        if (Ships[i].used) return i;
    return (index >= 0 && Ships[index].used) ? index : -1;
}

int ship_IndexByName(const char *name) {
    for (int i = 0; i < MAX_SHIPS; i++)
        if (Ships[i].used && strcasecmp(Ships[i].name, name) == 0) return i;
    return -1;
}
