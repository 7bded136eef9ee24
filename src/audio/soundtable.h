// The sound table: every named sound of the game, filled from the sound pages.
#pragma once

#include <cstdint>

constexpr int MAX_SOUNDS = 1000;
// Fixed sounds the program plays by number sit at 0..48 after the table file is read.
constexpr int NUM_STATIC_SOUNDS = 49;

// Sound flags: looping; placed where the object it is started on is (with object update); one instance
// at a time; a start cuts the others; one instance per object.
enum : int32_t {
    SPF_LOOPED = 0x01,
    SPF_FOLLOW = 0x04,
    SPF_ONE_AT_A_TIME = 0x10,
    SPF_CUT_OTHERS = 0x20,
    SPF_OBJ_UPDATE = 0x80,
    SPF_ONE_PER_OBJECT = 0x100
};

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
extern int Num_sound_files;

// A cleared record, now in use; -1 when all are used.
int sound_TakeFileSlot();
// The first record in use of that name without regard to case; -1 when none.
int sound_LookupFile(const char *name);
// The file's base name (no directory, no extension) cut to 30 characters, with ".wav"; out holds 35.
void sound_WavNameFor(const char *fileName, char *out);
// Rewrites every stored reference to sound from as to: weapons, object definitions (their animation
// states and batteries), ships, doors and textures.
void sound_RenumberSound(int from, int to);

// Reads a PCM mono 22,050 Hz WAV file of 8 or 16 bits into a record, at half amplitude times the volume,
// as 16-bit data with keep16 else as 8-bit; without load only looks for it. found tells whether the file
// could be opened.
bool sound_ReadWaveFile(const char *fileName, float volume, int index, bool keep16, bool load, bool *found);
// Frees both data buffers of a record and clears the pointers.
void sound_DropWaveData(int index);
// The record of the file's sample name, else a new one read from the file (only looked for without
// loadNow); -1 when the name is not a ".wav" name, no record is free or the file cannot be read.
int sound_GetOrLoadFile(const char *fileName, float importVolume, int flag);
void sound_ReleaseFileSlot(int index);
// The name of a loaded sample file, or null for a free slot.
const char *sound_FileName(int index);
