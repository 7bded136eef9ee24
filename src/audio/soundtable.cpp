#include "audio/soundtable.h"

#include "core/trace.h"

#include <cstring>
#include <strings.h>

#include "core/cfile/cfile.h"
#include "core/mem/mem.h"
#include "core/mem/slottable.h"

SoundDef Sounds[MAX_SOUNDS];
int Num_sounds = 0;

const char *const StaticSoundNames[NUM_STATIC_SOUNDS] = {
    "Default",
    "Refuel",
    "DefaultRobotExplode1",
    "DefaultRobotExplode2",
    "DefaultBuildingExplode",
    "BreakingGlass",
    "Tear01",
    "Tear02",
    "Afterburner",
    "Drop unknown ",
    "Missle lock",
    "Powerup pickup",
    "You don't have it BEEP",
    "Change primary weapon",
    "Change secondary weapon",
    "HitWall",
    "AftrBrnrTail",
    "Forcefield bounce",
    "Headlight1",
    "Cheater!",
    "Energy Converter",
    "CockpitSequenceTest1",
    "Metallic Door Hit",
    "Wall Fade ???",
    "Raindrop",
    "Lightning",
    "HitEnergy",
    "HitMatter",
    "HitConcussion",
    "HitFire",
    "Menu Slider Click",
    "Hostage pickup",
    "Briefstartup1",
    "BriefStatic",
    "Briefmonitoroff1",
    "Briefingrunning",
    "Briefbulb1",
    "Briefingtype",
    "ShpIdle",
    "ShpForwardThrust",
    "ShpForwardThrRelease",
    "GoalComplete",
    "DebrisExplosion",
    "GameMessageNotify",
    "Change countermeasure weapon",
    "Change inventory item",
    "VolatileHiss",
    "WeaponHitLava",
    "WeaponHitWater",
};

SampleFile SoundFiles[MAX_SOUND_FILES];

namespace {
constexpr SlotTable<SoundDef> SoundSlots(Sounds, MAX_SOUNDS, 1, &Num_sounds);
} // namespace

void sound_ClearTables() {
    for (int i = 0; i < MAX_SOUND_FILES; i++)
        sound_DropWaveData(i);
    std::memset(SoundFiles, 0, sizeof SoundFiles);
    std::memset(Sounds, 0, sizeof Sounds);
    Num_sounds = 0;
}

void sound_SetDefaults(SoundDef &s) {
    std::memset(&s, 0, sizeof s);
    s.flags = SPF_OBJ_UPDATE;
    s.max_distance = 256.0f;
    s.min_distance = 10.0f;
    s.inner_cone_angle = s.outer_cone_angle = 360;
    s.outer_cone_volume = 1.0f;
    s.import_volume = 1.0f;
}

int sound_TakeSoundSlot() {
    return SoundSlots.Allocate([](SoundDef &s) {
        sound_SetDefaults(s);
        s.used = 1;
    });
}

void sound_ReleaseSoundSlot(int index) {
    SoundSlots.Free(index, [](SoundDef &s) {
        s.used = 0;
        s.name[0] = 0;
        s.flags = 0;
    });
}

int sound_LookupSound(const char *name) {
    return SoundSlots.FindByName(name);
}

int sound_GetOrLoadFile(const char *fileName, float importVolume, int) {
    if (!fileName || !fileName[0]) return -1;
    int free = -1;
    for (int i = 0; i < MAX_SOUND_FILES; i++) {
        if (SoundFiles[i].used && strcasecmp(SoundFiles[i].name, fileName) == 0) return i;
        if (!SoundFiles[i].used && free < 0) free = i;
    }
    if (free < 0 || std::strlen(fileName) >= sizeof SoundFiles[0].name || !cfile_Exists(fileName)) return -1;
    SampleFile &f = SoundFiles[free];
    std::strcpy(f.name, fileName);
    f.import_volume = importVolume;
    f.used = true;
    return free;
}

void sound_ReleaseFileSlot(int index) {
    if (index < 0 || index >= MAX_SOUND_FILES) return;
    sound_DropWaveData(index);
    SoundFiles[index] = SampleFile{};
}

void sound_DropWaveData(int index) {
    if (index < 0 || index >= MAX_SOUND_FILES) return;
    SampleFile &f = SoundFiles[index];
    mem_free(f.sample_8bit);
    mem_free(f.sample_16bit);
    f.sample_8bit = nullptr;
    f.sample_16bit = nullptr;
}

// TODO: the WAV reader (RIFF chunks, PCM mono 22,050 Hz, scaled by the volume) comes with the sound tables;
// until then the file is only looked for and no data are read.
bool sound_ReadWaveFile(const char *fileName, float, int index, bool, bool load, bool *found) {
    if (index < 0 || index >= MAX_SOUND_FILES) return false;
    sound_DropWaveData(index);
    SoundFiles[index].np_sample_length = SoundFiles[index].sample_length = 0;
    bool exists = fileName && cfile_Exists(fileName);
    if (found) *found = exists;
    return exists && !load;
}

const char *sound_FileName(int index) {
    if (index < 0 || index >= MAX_SOUND_FILES || !SoundFiles[index].used) return nullptr;
    return SoundFiles[index].name;
}

// TODO: moving the fixed sounds to their places comes with the sound tables.
void sound_PlaceFixedSounds() {
    trace_Record("sound_PlaceFixedSounds");
}
