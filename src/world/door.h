// The door definitions: the kinds of doors a level can place, filled from the door pages.
#pragma once

#include <cstdint>

constexpr int MAX_DOORS = 60;

struct DoorInfo {
    char name[35];
    uint8_t used;
    uint8_t flags; // 0x01 destroyable, 0x02 see-through
    int16_t hit_points;
    float open_time;
    float close_time;
    float wait_time;
    int32_t model;
    int32_t open_sound;
    int32_t close_sound;
    char script_name[32];
};

extern DoorInfo Doors[MAX_DOORS];
extern int door_count;

// Every record zeroed with no model; the count 0.
void door_ClearAll();
// The first record not in use, taken; -1 when all are used.
int door_AllocSlot();
void door_FreeSlot(int index);
// The first used record whose name equals name without regard to case; -1 when none.
int door_LookupByName(const char *name);
int door_ModelOf(int index);
