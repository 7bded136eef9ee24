// The sound table: every named sound of the game, filled from the sound pages.
#pragma once

#include <cstdint>

constexpr int MAX_SOUNDS = 1000;
// Fixed sounds the program plays by number sit at 0..48 after the table file is read.
constexpr int NUM_STATIC_SOUNDS = 49;

enum : int32_t { SPF_LOOPED = 0x01, SPF_OBJ_UPDATE = 0x80 };

struct SoundDef {
    char name[35];
    uint8_t used;
    int32_t sample_index; // -1 when loading failed
    int32_t loop_start;
    int32_t loop_end;
    int32_t flags;
    float max_distance;
    float min_distance;
    int32_t inner_cone_angle;
    int32_t outer_cone_angle;
    float outer_cone_volume;
    float import_volume;
};

extern SoundDef Sounds[MAX_SOUNDS];
extern int Num_sounds;
// The names of the fixed sounds, by fixed index.
extern const char *const StaticSoundNames[NUM_STATIC_SOUNDS];

// Empties the sound table and the sample-file table.
void sound_ClearTables();
// Every field of a sound no page has filled yet: zero, but for its flags, distances, cones and volume.
void sound_SetDefaults(SoundDef &sound);
// The first record from index 1 not in use, taken with its defaults; -1 when none is free.
int sound_TakeSoundSlot();
void sound_ReleaseSoundSlot(int index);
// The first used record whose name equals name without regard to case; -1 when none.
int sound_LookupSound(const char *name);
// After the table file is read: each fixed sound into its fixed place.
void sound_PlaceFixedSounds();

// Sample files --------------------------------------------------------------------------------------
constexpr int MAX_SOUND_FILES = 1000;

// A decoded sample: 22,050 Hz mono, held as 8-bit or 16-bit data (at most one of the two), padded to a
// count of the form 4k + 1.
struct SampleFile {
    char name[36];
    uint8_t used;
    float import_volume;
    int32_t use_count;        // device buffers made from it
    uint8_t *sample_8bit;     // unsigned, 128 silence; heap block or null
    int16_t *sample_16bit;    // heap block or null
    int32_t np_sample_length; // padded count
    int32_t sample_length;    // count as read
};
extern SampleFile SoundFiles[MAX_SOUND_FILES];

// Reads a WAV file into a record: true on success; found tells whether the file exists.
bool sound_ReadWaveFile(const char *fileName, float volume, int index, bool keep16, bool load, bool *found);
// Frees both data buffers of a record and clears the pointers.
void sound_DropWaveData(int index);
// The loaded sample file of that name, else a new slot loaded from the file with the import volume;
// -1 when the name is empty, no slot is free or the file cannot be found.
int sound_GetOrLoadFile(const char *fileName, float importVolume, int flag);
void sound_ReleaseFileSlot(int index);
// The name of a loaded sample file, or null for a free slot.
const char *sound_FileName(int index);
