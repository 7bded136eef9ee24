// Megacells: grids of textures laid over faces as one picture.
#pragma once

#include <cstdint>

constexpr int MAX_MEGACELLS = 100;
constexpr int MAX_MEGACELL_WIDTH = 8;
constexpr int MAX_MEGACELL_HEIGHT = 8;

struct MegacellInfo {
    char name[35];
    uint8_t width, height;                                             // in cells
    int16_t texture_handles[MAX_MEGACELL_WIDTH * MAX_MEGACELL_HEIGHT]; // 0 for an empty cell
    uint8_t used;
};

extern MegacellInfo Megacells[MAX_MEGACELLS];
extern int Num_megacells;

// The first record not in use, zeroed and taken, 8 × 8 cells; -1 when all are used.
int megacell_TakeFreeSlot();
void megacell_ReleaseSlot(int index);
// The first used record whose name equals name without regard to case; -1 when none.
int megacell_IndexOfName(const char *name);
