// Ambient sound patterns: sets of sounds of which one plays now and then while the viewer is in a room
// that names the pattern (drips, hums, distant machinery), read from "ambient.dat".
#pragma once

#include <cstdint>

constexpr int MAX_AMBIENT_PATTERNS = 100;

struct AmbientElement {
    int32_t sound; // -1 when the name is not in the sound table
    float min_volume, max_volume;
    int32_t percent;
};

struct AmbientPattern {
    char name[35];
    float min_delay, max_delay;
    int32_t element_count;
    AmbientElement *elements; // heap block, null without elements
    float time_left;
};

extern AmbientPattern AmbientPatterns[MAX_AMBIENT_PATTERNS];
extern int Num_ambient_patterns;

// Reads the patterns at start-up and drops those without a name.
void ambient_Setup();
// Reads "ambient.dat" in place of the patterns there were; a file that fails a check leaves none.
void ambient_ReadPatternFile();
void ambient_FreePatterns();
// The index of the ambient sound pattern of that name, -1 when none.
int ambient_LookupPattern(const char *name);
// Level start: every pattern gets a random first delay.
void ambient_PrepareLevel();
// Runs the pattern of the viewer's room.
void ambient_Frame();
void ambient_RunPattern(int pattern);
float ambient_RandomUnit();
