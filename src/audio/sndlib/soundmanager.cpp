#include "audio/sndlib/soundmanager.h"

#include "audio/sndlib/lowlevel.h"
#include "audio/soundtable.h"
#include "audio/streamaudio/streamplayer.h"
#include "core/args.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"

SoundManager GameSound;
uint8_t SoundMixer = 0;
uint8_t SoundQuality = 0;
char SoundcardName[256] = "";

void SoundManager::SetOverallVolume(float volume) {
    overallVolume = volume;
}
float SoundManager::GetOverallVolume() const {
    return overallVolume;
}
void SoundManager::SetSoundLimit(int limit) {
    soundLimit = limit < 40 ? limit : 40;
}
int SoundManager::GetSoundLimit() const {
    return soundLimit;
}

void SoundManager::ShutDown(bool freeSamples) {
    trace_Record("SoundManager::ShutDown");
    stream_CloseAll();
    if (initialised) lowLevel->Close();
    initialised = false;
    delete lowLevel;
    lowLevel = nullptr;
    if (freeSamples)
        for (int i = 0; i < MAX_SOUND_FILES; i++)
            sound_DropWaveData(i);
}
void SoundManager::PauseAll(int) {
    trace_Record("SoundManager::PauseAll");
}
void SoundManager::ResumeAll() {
    trace_Record("SoundManager::ResumeAll");
}
void SoundManager::SilenceAll() {
    trace_Record("SoundManager::SilenceAll");
    if (initialised) lowLevel->SilenceEverything();
}
void SoundManager::FrameStart(int) {
    trace_Record("SoundManager::FrameStart");
    if (initialised) lowLevel->OpenFrame();
    stream_ServiceAll();
}
void SoundManager::FrameFinish() {
    trace_Record("SoundManager::FrameFinish");
    if (initialised) lowLevel->CloseFrame();
}

SoundPlayRecord SoundPlayLog[SOUND_PLAY_LOG];
int SoundPlayCount = 0;
void sound_ClearPlayLog() {
    SoundPlayCount = 0;
}
namespace {
void LogPlay(const char *what, int sound, int object, int priority, float volume, const Vector3 *pos) {
    SoundPlayLog[SoundPlayCount % SOUND_PLAY_LOG] = {what,     sound,  object,
                                                     priority, volume, pos ? *pos : Vector3{0, 0, 0}};
    SoundPlayCount++;
}
} // namespace

int SoundManager::Start2d(int sound, float volume, float, int) {
    trace_Record("SoundManager::Start2d");
    LogPlay("2d", sound, -1, 2, volume, nullptr);
    int handle = started2d++ % MAX_2D;
    volumes2d[handle] = volume;
    return handle;
}

void SoundManager::Adjust2dSound(int handle, float volume, float) {
    if (handle >= 0 && handle < MAX_2D) volumes2d[handle] = volume;
}

float SoundManager::Volume2d(int handle) const {
    return handle >= 0 && handle < MAX_2D ? volumes2d[handle] : -1.0f;
}
namespace {
// The library's threads are joined before the program ends, whichever way it ends.
void sound_ExitCleanup() {
    GameSound.ShutDown(true);
}
} // namespace

bool SoundManager::StartUp(void *app, int mixer, int quality, int flags) {
    trace_Record("SoundManager::StartUp");
    if (args_Find("-nosound") || args_Find("-dedicated")) return false;
    if (initialised) ShutDown(flags != 0);
    if (!lowLevel) lowLevel = new Ds3dSound;
    lowLevel->ChooseDevice(SoundcardName);
    if (!lowLevel->Open(static_cast<uint8_t>(mixer), app, soundLimit)) return false;
    initialised = true;
    stream_AttachSoundLib(lowLevel);
    static bool registered = false;
    if (!registered) registered = exit_Register(sound_ExitCleanup);
    lowLevel->ChangeQuality(static_cast<uint8_t>(quality));
    SoundQuality = lowLevel->QualityLevel();
    SoundMixer = lowLevel->MixerKind();
    return true;
}
int SoundManager::Start3dAtPosition(int sound, const Vector3 *pos, int, int priority, float volume) {
    trace_Record("SoundManager::Start3dAtPosition");
    LogPlay("3dAt", sound, -1, priority, volume, pos);
    return -1;
}
int SoundManager::Start3dOnObjectWithPriority(int sound, int objectHandle, int priority, float volume) {
    trace_Record("SoundManager::Start3dOnObjectWithPriority");
    LogPlay("3dOn", sound, objectHandle, priority, volume, nullptr);
    return -1;
}
int SoundManager::Start2dWithPriority(int sound, int priority, float volume, float, int) {
    LogPlay("2dPriority", sound, -1, priority, volume, nullptr);
    return -1;
}
void SoundManager::EndObjectSounds(int objectHandle) {
    LogPlay("EndObject", -1, objectHandle, 0, 0, nullptr);
}
void SoundManager::SetObjectSoundsVolume(int objectHandle, float volume) {
    LogPlay("ObjectVolume", -1, objectHandle, 0, volume, nullptr);
}
// TODO: 3D sources come with audio; the start is noted so the callers' choices can be seen.
int SoundManager::Start3dOnObject(int sound, int, float, int, float offset) {
    trace_Record("SoundManager::Start3dOnObject");
    last_object_sound = sound;
    last_object_offset = offset;
    return sound < 0 ? -1 : 1;
}
void SoundManager::CutSound(int) {
    trace_Record("SoundManager::CutSound");
}
bool SoundManager::IsHandlePlaying(int) const {
    return false;
}
void SoundManager::EndSound(int) {
    trace_Record("SoundManager::EndSound");
}
bool SoundManager::EnsureSoundLoaded(int sound) {
    return initialised && lowLevel->EnsureSampleLoaded(sound);
}
