// The sound front end.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

class LowLevelSound;

// TODO: the sound system (samples, streams, 3D sources) comes with audio.
class SoundManager {
  public:
    // Starts the sound library with the mixer and quality of the configuration; false without sound
    // ("-nosound", a dedicated server, or no device). The kind and quality in use are read back.
    // The stream players are attached to the library it opens.
    // TODO: the instances come with the front end.
    bool StartUp(void *app, int mixer, int quality, int flags);
    int Start3dAtPosition(int sound, const Vector3 *pos, int room, int priority, float volume);
    int Start3dOnObjectWithPriority(int sound, int objectHandle, int priority, float volume);
    // A sound without position at a priority; the handle or -1.
    // TODO: these three come with audio; until then the requests are noted.
    int Start2dWithPriority(int sound, int priority, float volume, float pan, int rate);
    // Stops every sound playing on the object, and sets their volume.
    void EndObjectSounds(int objectHandle);
    void SetObjectSoundsVolume(int objectHandle, float volume);
    // A sound on an object, its first `offset` seconds skipped; the handle or -1.
    int Start3dOnObject(int sound, int objectHandle, float volume, int priority, float offset);
    // Stops a playing sound at once.
    void CutSound(int handle);
    // Whether the sound of the handle still plays.
    // TODO: comes with the sound instances; until then no handle plays.
    bool IsHandlePlaying(int handle) const;
    // Ends a looping sound after its current pass.
    // TODO: comes with audio; until then it is traced.
    void EndSound(int handle);
    // The last sound started on an object and the seconds it skipped (the sound library's record).
    int last_object_sound = -1;
    float last_object_offset = 0;
    bool EnsureSoundLoaded(int sound);
    // Stops everything and closes the sound library; with the flag, frees every loaded sample file.
    void ShutDown(bool freeSamples);
    void PauseAll(int how);
    void ResumeAll();
    void SilenceAll();
    // Bracket the sound work of each frame.
    // The frame's start serves the streams.
    // TODO: the instances, the listener and the environment come with the front end; until then the frame
    // opens and closes the sound library's frame and serves the streams.
    void FrameStart(int how);
    void FrameFinish();
    // The sound library while it runs, else null.
    LowLevelSound *LowLevel() const { return initialised ? lowLevel : nullptr; }
    // Starts a sound without position; the handle, or -1 when the sound library is not running.
    int Start2d(int sound, float volume, float pan, int rate = 22050);
    void Adjust2dSound(int handle, float volume, float pan);
    // The volume last given to a playing 2D sound, -1 for an unknown handle.
    float Volume2d(int handle) const;

    // 0..1.
    void SetOverallVolume(float volume);
    float GetOverallVolume() const;
    // At most 40 sounds at once.
    void SetSoundLimit(int limit);
    int GetSoundLimit() const;

  private:
    LowLevelSound *lowLevel = nullptr;
    bool initialised = false;
    static constexpr int MAX_2D = 64;
    float volumes2d[MAX_2D] = {};
    int started2d = 0;
    float overallVolume = 1.0f;
    int soundLimit = 30;
};

extern SoundManager GameSound;

// What the sound front end was asked to play, newest last, for the tests.
// TODO: goes when the sound system plays sounds.
struct SoundPlayRecord {
    const char *what;
    int sound;
    int object;
    int priority;
    float volume;
    Vector3 pos;
};
constexpr int SOUND_PLAY_LOG = 64;
extern SoundPlayRecord SoundPlayLog[SOUND_PLAY_LOG];
extern int SoundPlayCount;
void sound_ClearPlayLog();

// The sound settings: the mixer kind (0..6), the sample quality (0 8-bit, 1 16-bit) and the sound device
// (empty for the default one).
extern uint8_t SoundMixer;
extern uint8_t SoundQuality;
extern char SoundcardName[256];
