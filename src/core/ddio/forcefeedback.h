// The force-feedback device layer: the table of DirectInput-style joystick devices (also read by the
// joysticks), their acquisition, force-feedback commands, auto-centring and gain, and up to 30 effects
// created from the game's descriptions or from an effect-library project, changed and started.
#pragma once

#include <cstdint>

#include "platform/input.h"

constexpr int FF_MAX_DEVICES = 16;
constexpr int FF_ALL_DEVICES = 16; // 19 means the same
constexpr int FF_MAX_EFFECTS = 30;

enum ForceEffectType : int32_t {
    FORCE_CONSTANT,
    FORCE_RAMP,
    FORCE_CUSTOM,
    FORCE_SQUARE,
    FORCE_SINE,
    FORCE_TRIANGLE,
    FORCE_SAWTOOTH_UP,
    FORCE_SAWTOOTH_DOWN,
    FORCE_SPRING,
    FORCE_DAMPER,
    FORCE_INERTIA,
    FORCE_FRICTION,
};

struct ForceEffectDesc {
    uint32_t flags; // bit 0: the envelope fields are used
    int32_t type;   // ForceEffectType
    uint8_t typeParams[24];
    uint32_t duration;     // microseconds
    uint32_t gain;         // 0..10000
    uint32_t samplePeriod; // microseconds, 0 = device default
    uint32_t axisCount;
    int32_t triggerButton; // -1 for none
    uint32_t triggerRepeatInterval;
    int32_t direction; // hundredths of a degree
    uint32_t attackLevel, attackTime, fadeLevel, fadeTime;
};

struct ForceEnvelope {
    uint32_t attackLevel, attackTime, fadeLevel, fadeTime;
};

void *ddio_FfWindow();
InputDevice *ddio_FfDevice(int index);
int ddio_FfDeviceCount();
bool ddio_FfIsWheel(int index);
uint32_t ddio_FfMask();
int ddio_FfEffectCount();

void ddio_FfInit();
void ddio_FfShutdown();
int ddio_FfEnumerate();
uint32_t ddio_FfPrepare();
bool ddio_FfQueryDevice(int index);
bool ddio_FfSetCooperation(int index, uint32_t level);
int ddio_FfAcquire(int index);
int ddio_FfUnacquire(int index);
bool ddio_FfResultOk(int32_t result);
void ddio_ForceQuery(bool *available, bool *enabled);

void ddio_FfSetAutoCenter(int index, bool on);
bool ddio_FfGetAutoCenter(int index);
bool ddio_ForceAutoCenter(int index);
void ddio_FfSetGain(int index, float gain);
void ddio_FfPause(int index);
void ddio_FfContinue(int index);

int ddio_FfCreateEffect(int device, const ForceEffectDesc &desc);
int ddio_FfCreateNamedEffect(void *project, const char *name);
void ddio_FfPlayEffect(int effect);
void ddio_FfModifyEffect(int effect, const int32_t *direction, const uint32_t *duration, const uint32_t *gain,
                         const uint32_t *samplePeriod, const void *typeParams, const ForceEnvelope *envelope);
void ddio_FfClearEffects();
void ddio_FfLoadLibrary();
void ddio_FfUnloadLibrary();
void *ddio_FfLoadProject(const char *path, int device);
void ddio_FfReleaseProject(void *project);
