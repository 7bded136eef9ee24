/*
 * Runs the reverb environment and per-buffer obstruction for mixer kind 6 on one shared device.
 * Opening stores the device, and the probe then learns which effects it has. Until that has run,
 * Caps is zero and the calls that test it do nothing; closing returns to that state.
 */
#include "audio/sndlib/lowlevel.h"

#include "platform/audiodevice.h"

// The environments as the rooms name them: row 0 is the generic one, rows 1 to 25 those of the room table.
const EaxPreset EaxPresets[26] = {
    {0.5f, 1.493f, 0.5f},      {0.25f, 0.1f, 0.0f},      {0.417f, 0.4f, 0.666f},  {0.653f, 1.499f, 0.166f},
    {0.208f, 0.478f, 0.0f},    {0.5f, 2.309f, 0.888f},   {0.403f, 4.279f, 0.5f},  {0.5f, 3.961f, 0.5f},
    {0.5f, 2.886f, 1.304f},    {0.361f, 7.284f, 0.332f}, {0.5f, 10.0f, 0.3f},     {0.153f, 0.259f, 2.0f},
    {0.361f, 1.493f, 0.0f},    {0.444f, 2.697f, 0.638f}, {0.25f, 1.752f, 0.776f}, {0.111f, 3.145f, 0.472f},
    {0.111f, 2.767f, 0.224f},  {0.194f, 7.841f, 0.472f}, {1.0f, 1.499f, 0.5f},    {0.097f, 2.767f, 0.224f},
    {0.208f, 1.652f, 1.5f},    {0.652f, 2.886f, 0.25f},  {1.0f, 1.499f, 0.0f},    {0.875f, 8.392f, 1.388f},
    {0.139f, 17.234f, 0.666f}, {0.486f, 7.563f, 0.806f},
};

namespace {
// Kind 6 runs on OpenAL's EFX: the reverb slot stands for the listener's environment and each source's
// direct low-pass for its obstruction.
AudioDevice *Device = nullptr;
uint32_t Caps = 0;
int Environment = 0;
float LastVolume = 0, LastDecay = 0, LastDamping = 0;
} // namespace

bool eax_Open(const char *deviceName, AudioDevice **device) {
    Caps = 0;
    Environment = 0;
    Device = audiodev_Open(MIXER_EAX, deviceName);
    *device = Device;
    return Device != nullptr;
}

// The test buffer shows that the device can make 3D buffers before Caps is filled. A device with
// only the low-pass gives false here, yet its bit stays in Caps and occlusion keeps working.
bool eax_Probe() {
    if (!Device) return false;
    AudioBuffer *probe = Device->CreateBuffer(8, 16, 2, ABUF_3D);
    if (!probe) return false;
    delete probe;
    Caps = Device->EnvironmentCaps() & (AENV_REVERB | AENV_LOWPASS);
    // Needs Caps from the line above. Arguments go volume, damping, decay but a preset row is
    // volume, decay, damping, so this matches row 10.
    eax_SetEnvironment(0.5f, 0.3f, 10.0f);
    return (Caps & AENV_REVERB) != 0;
}

bool eax_SetEnvironment(float volume, float damping, float decay) {
    if (!(Caps & AENV_REVERB)) return false;
    LastVolume = volume;
    LastDamping = damping;
    LastDecay = decay;
    int number = 0;
    // The floats are compared exactly: values that match no row leave number at 0, the generic
    // environment.
    for (int i = 0; i < 26; i++) {
        const EaxPreset &p = EaxPresets[i];
        if (p.volume == volume && p.decay == decay && p.damping == damping) {
            number = i;
            break;
        }
    }
    Environment = number;
    return Device && Device->SetEnvironment(number);
}

void eax_SetEnvironmentIndex(int number) {
    if (number < 0 || number >= 26 || !Device) return;
    if (Device->SetEnvironment(number)) Environment = number;
}

bool eax_QueryBufferProps(AudioBuffer *) {
    return true;
}

void eax_SetOcclusion(AudioBuffer *buffer, float occlusion) {
    if (!buffer || !(Caps & AENV_LOWPASS)) return;
    // 0.25 gives -2500 and 1 gives -10000; the range isn't clamped here.
    buffer->SetObstruction(static_cast<int32_t>(occlusion * -10000.0f));
}

uint32_t eax_Caps() {
    return Caps;
}

int eax_Environment() {
    return Environment;
}

void eax_Close() {
    audiodev_Close(Device);
    Device = nullptr;
    Caps = 0;
}
