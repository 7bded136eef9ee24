// The sound front end: the game's one sound system. Game modules start sounds by index and get a handle;
// the front end keeps far more sound instances than the device can play and decides every frame which
// are heard, from where and how loud, reaching the listener along the route through the rooms' portals.
#pragma once

#include <cstdint>

#include "audio/sndlib/soundrecords.h"
#include "core/math/vecmat.h"

class LowLevelSound;

constexpr int MAX_SOUND_INSTANCES = 3000;
// A handle is the instance slot plus this times the play counter.
constexpr int SOUND_HANDLE_SLOT_SPAN = 4096;

// Instance flags; the caller's own bits are kept unchanged beside them.
enum : uint32_t {
    SIF_PLAYING_2D = 0x01,
    SIF_PLACED_3D = 0x02,
    SIF_OBJECT = 0x04,
    SIF_VIRTUAL = 0x08,
    SIF_FIXED = 0x10, // the caller's: keeps its start position, never re-placed
    SIF_LOOPING = 0x20
};

struct SoundInstance {
    uint32_t flags = 0; // 0: free
    int32_t ll_handle = -1;
    int32_t sound = 0;
    int32_t handle = -1;
    SoundPlayInfo play;
    uint8_t spare[4] = {};
    float volume = 0;
    // The followed object's handle, or the room of a fixed position.
    int32_t link = -1;
    Vector3 pos{};
    Matrix3 orient{};
};

// One row of the room environments: what the low level's reverberation is given.
struct SoundEnvironment {
    float volume, decay, damping;
};
constexpr int NUM_SOUND_ENVIRONMENTS = 26;
constexpr int SOUND_ENV_OUTDOORS = 17;
extern const SoundEnvironment SoundEnvironments[NUM_SOUND_ENVIRONMENTS];

class SoundManager {
  public:
    // Non-zero when sound runs; never with "-nosound" or on a dedicated server. Restarts a running one,
    // freeing the samples with the flag. The quality and mixer kind in use are read back into the settings.
    bool StartUp(void *app, int mixer, int quality, int freeSamples);
    // Stops everything and closes the sound library; with the flag, frees every loaded sample file.
    void ShutDown(bool freeSamples);
    bool IsReady() const { return initialised; }

    // At most 40; a running library restarts with it.
    void SetSoundLimit(int limit);
    int GetSoundLimit() const;
    // 0..1. At 0 the library closes and its samples are freed; leaving 0 opens it again.
    void SetOverallVolume(float volume);
    float GetOverallVolume() const;
    int SetMixQuality(int quality);
    int GetMixQuality() const;
    int GetMixerKind() const;

    // Every start answers a handle, or -1 for no sound.
    int Start2d(int sound, float volume, float pan, int reserved = 0);
    // 2D sounds always play at priority 2; the priority and the reserved value are not used.
    int Start2dWithPriority(int sound, int priority, float volume, float pan, int reserved);
    // offset: seconds of the sample to skip.
    int Start3dOnObject(int sound, int object, float volume, int flags, float offset);
    int Start3dOnObjectWithPriority(int sound, int priority, int object, float volume, int flags,
                                    float offset);
    int Start3dAtPosition(int sound, int priority, const SoundPosition *pos, float volume, int flags,
                          float offset);

    // Lets a sound finish its current pass; CutSound stops it at once.
    void EndSound(int handle);
    void CutSound(int handle);
    // mode 0 lets the sound finish, 1 stops it and frees the instance.
    void EndSlot(int instance, int mode);
    void EndObjectSounds(int objectHandle);
    void SetObjectSoundsVolume(int objectHandle, float volume);
    // The handle, or -1 when it names no instance.
    int Adjust2dSound(int handle, float volume, float pan);
    bool IsHandlePlaying(int handle) const;
    bool EnsureSoundLoaded(int sound);

    // Pausing keeps new 3D sounds virtual and refuses 2D ones until ResumeAll.
    void PauseAll(int flag);
    void ResumeAll();
    void SilenceAll();

    // Bracket the sound work of each frame; out of a level only finished sounds are cleared.
    void FrameStart(int inGame);
    void FrameFinish();

    // Where an instance's sound seems to come from for the listener, and how loud; false when inaudible.
    bool LocateSource(int instance, Vector3 *apparent, Vector3 *velocity, float *volume);
    bool Place3dSound(int instance);

    // The sound library while it runs, else null.
    LowLevelSound *LowLevel() const { return initialised ? lowLevel : nullptr; }
    // The instance a handle names, null when it names none.
    const SoundInstance *InstanceOf(int handle) const;
    const SoundInstance &Instance(int slot) const { return instances[slot]; }
    int CurrentEnvironment() const { return environment; }
    // Steps taken along routes by the last frame start.
    int RouteSteps() const { return routeSteps; }

  private:
    int FirstFreeInstance() const;
    int NewHandle(int slot);
    int StartOnObject(int sound, int priority, int object, float volume, int flags, float offset);
    int Start3dCommon(int sound, const SoundPosition *pos, int object, int priority, float volume, int flags,
                      float offset);
    // A fresh play record for a start: priority, start position in samples, full rate, no muffling.
    void ClearPlayRecord(SoundInstance &in, int priority, int32_t position);
    void FreeInstance(int slot);
    void ClearInstances();
    void CutOthersOf(int sound);

    LowLevelSound *lowLevel = nullptr;
    void *appObject = nullptr;
    bool initialised = false;
    SoundInstance instances[MAX_SOUND_INSTANCES];
    float overallVolume = 1.0f;
    uint32_t playCounter = 0;
    uint8_t paused = 0;
    uint8_t environment = 0;
    int soundLimit = 40;
    int routeSteps = 0;
};

extern SoundManager GameSound;

// The sound settings: the mixer kind (0..6), the sample quality (0 8-bit, 1 16-bit) and the sound device
// (empty for the default one).
extern uint8_t SoundMixer;
extern uint8_t SoundQuality;
extern char SoundcardName[256];
