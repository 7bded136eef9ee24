#include "audio/soundtable.h"

#include <cstring>
#include <strings.h>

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

void sound_ClearTables() {
    // TODO: the sample-file table is emptied here too once the sound library keeps one.
    std::memset(Sounds, 0, sizeof Sounds);
    Num_sounds = 0;
}

int sound_TakeSoundSlot() {
    for (int i = 1; i < MAX_SOUNDS; i++) {
        SoundDef &s = Sounds[i];
        if (s.used) continue;
        std::memset(&s, 0, sizeof s);
        s.used = 1;
        s.flags = SPF_OBJ_UPDATE;
        s.max_distance = 256.0f;
        s.min_distance = 10.0f;
        s.inner_cone_angle = s.outer_cone_angle = 360;
        s.outer_cone_volume = 1.0f;
        s.import_volume = 1.0f;
        Num_sounds++;
        return i;
    }
    return -1;
}

void sound_ReleaseSoundSlot(int index) {
    if (index < 0 || index >= MAX_SOUNDS || !Sounds[index].used) return;
    Sounds[index].used = 0;
    Sounds[index].name[0] = 0;
    Sounds[index].flags = 0;
    Num_sounds--;
}

int sound_LookupSound(const char *name) {
    for (int i = 0; i < MAX_SOUNDS; i++)
        if (Sounds[i].used && strcasecmp(Sounds[i].name, name) == 0) return i;
    return -1;
}
