/*
 * Holds the door definitions in one slot table over the array and its count; clearing writes the
 * records directly, so it resets the count itself.
 */
#include "world/door.h"

#include <cstring>

#include "core/mem/slottable.h"

DoorInfo Doors[MAX_DOORS];
int door_count = 0;

namespace {
constexpr SlotTable<DoorInfo> DoorSlots(Doors, MAX_DOORS, 0, &door_count);
} // namespace

void door_ClearAll() {
    for (DoorInfo &d : Doors) {
        std::memset(&d, 0, sizeof d);
        // Zero counts as a real model index, so -1 stands for none.
        d.model = -1;
    }
    door_count = 0;
}

int door_AllocSlot() {
    return DoorSlots.Allocate([](DoorInfo &d) {
        d.used = 1;
        d.flags = 0;
        d.hit_points = 0;
    });
}

void door_FreeSlot(int index) {
    DoorSlots.Free(index);
}

int door_LookupByName(const char *name) {
    return DoorSlots.FindByName(name);
}

int door_ModelOf(int index) {
    return Doors[index].model;
}
