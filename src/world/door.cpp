#include "world/door.h"

#include <cstring>
#include <strings.h>

DoorInfo Doors[MAX_DOORS];
int door_count = 0;

void door_ClearAll() {
    for (DoorInfo &d : Doors) {
        std::memset(&d, 0, sizeof d);
        d.model = -1;
    }
    door_count = 0;
}

int door_AllocSlot() {
    for (int i = 0; i < MAX_DOORS; i++) {
        if (!Doors[i].used) {
            Doors[i].used = 1;
            Doors[i].flags = 0;
            Doors[i].hit_points = 0;
            door_count++;
            return i;
        }
    }
    return -1;
}

void door_FreeSlot(int index) {
    if (index < 0 || index >= MAX_DOORS || !Doors[index].used) return;
    Doors[index].used = 0;
    Doors[index].name[0] = 0;
    door_count--;
}

int door_LookupByName(const char *name) {
    for (int i = 0; i < MAX_DOORS; i++)
        if (Doors[i].used && strcasecmp(Doors[i].name, name) == 0) return i;
    return -1;
}

int door_ModelOf(int index) {
    return Doors[index].model;
}
