// The level's life record: six slots naming object definitions with a count range and a list of values,
// read from the level file and drawn at level start. Nothing else in the game reads it.
#pragma once

#include <cstdint>

struct CFILE;

constexpr int LIFE_SLOTS = 6;
constexpr int LIFE_MAX_VALUES = 130;
constexpr int LIFE_MAX_NAME = 256;

struct LifeSlot {
    int32_t definition;
    int8_t first;
    int8_t maximum;
    int8_t minimum;
    int8_t second;
    uint8_t value_count;
    int32_t values[LIFE_MAX_VALUES];
    int8_t drawn;
    float time;
};

struct LifeRecord {
    LifeSlot slots[LIFE_SLOTS];
};

extern LifeRecord LevelLife;

// Every slot without a definition and zero everywhere else; at start-up, before a level is read and at
// level end.
void life_Reset();
// The "LIFE" chunk, of at most bytes bytes. False for a damaged chunk (a name longer than 256 bytes, a value
// count above 130, or bytes missing), which refuses the level.
bool life_ReadChunk(CFILE *file, int bytes);
// At level start: each slot's count drawn from its range, its values dropped, its time the game time.
void life_DrawCounts();
// The per-frame hook; it has nothing to do.
void life_Frame(LifeRecord *record);
