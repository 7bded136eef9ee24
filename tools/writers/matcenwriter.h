// Writes matter-centre records (versions 1 to 3) as a level file's "MTCN" chunk and a saved game's
// matter-centre section hold them, and the body of a level's "LIFE" chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math/vecmat.h"

namespace h3writers {

struct MatcenSpawnDesc {
    int32_t point = -1;
    Vector3 pos{0, 0, 0}, normal{0, 0, 0};
};

struct MatcenProductDesc {
    std::string name; // empty for none
    float time = 1.0f;
    int32_t weight = 100;
    int32_t limit = 3;
    int32_t made = 0;
};

struct MatcenDesc {
    std::string name;
    int8_t slots = 0, mode = 0, placement = 2, effect = 0;
    int16_t effect_texture = 0; // a file texture number; versions 2 and 3
    int32_t spawn_count = 0;
    int32_t anchor = -1;
    Vector3 creation_point{0, 0, 0};
    int32_t creation_room = -1;
    std::vector<MatcenSpawnDesc> spawns; // written as given (the S count)
    int32_t production_limit = 0;
    std::vector<MatcenProductDesc> products; // the P count
    int16_t alive_limit = -1;
    std::vector<int32_t> alive; // written when the alive limit is above 0
    float warm_up = 1.5f, cool_down = 1.0f;
    std::vector<std::string> sounds; // the N count
    float volume = 1.0f;
    int8_t state = 0;
    float time_in_state = 0;
    uint32_t flags = 0;
    int32_t made = 0, last_slot = -1;
    float spare = 0;
    int32_t chosen = -1;
    float next_production = 0, next_check = 0;
    int8_t was_active = 0;
    int32_t last_product = -1;
    int32_t running_sound = -1; // version 3
    // Written in place of the strings' own lengths when set, so damaged records can be made.
    int32_t name_length = NO_LENGTH;
    static constexpr int32_t NO_LENGTH = 0x10000;
};

// One record of the given version (1..3), its counts taken from the vectors.
std::vector<uint8_t> matcen_Record(const MatcenDesc &m, int version = 3);
// The "MTCN" body: an int32 count, then the records.
std::vector<uint8_t> matcen_Chunk(const std::vector<MatcenDesc> &matcens, int version = 3);

struct LifeSlotDesc {
    std::string name;
    int8_t first = 0, second = 0, minimum = 0, maximum = 0, drawn = 0;
    float time = 0;
    std::vector<int32_t> values;
};

// The "LIFE" body: the version, then six slots (missing ones written empty).
std::vector<uint8_t> life_Chunk(const std::vector<LifeSlotDesc> &slots, int32_t version = 1);

} // namespace h3writers
