// Stands in for Aureal A3D 2.0 with what the A3D back end asks of it beyond plain sources: a listener, the
// occluding and reflecting polygons of the display list played last, the reflection delay time, and a
// frame flush that makes each placed source heard through the polygons between it and the listener.
//
// Our own device: it plays through the OpenAL device of the audio layer (the reverberating kind, so EFX
// is there), each source one of that device's buffers. A polygon between a source and the listener
// filters the source with its material's transmission (a gain and a high-frequency gain); the room's
// reverberation takes the mean reflection of the polygons and the delay time given. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audiodevice.h"

// One polygon of a display list, with its material: transmission gain and high-frequency gain, then
// reflection gain and high-frequency gain (each 0 to 1).
struct A3dPolygon {
    int count = 0; // 3 or 4
    AudioVec v[4] = {};
    float material[4] = {};
};

class A3dDevice {
  public:
    A3dDevice() = default;
    ~A3dDevice();
    A3dDevice(const A3dDevice &) = delete;
    A3dDevice &operator=(const A3dDevice &) = delete;

    // The device on the named OpenAL device ("" the default); false when it cannot be opened.
    bool Open(const char *deviceName);
    // Whether walls can muffle (a low-pass filter per source) and reflect (reverberation).
    bool CanOcclude() const;
    bool CanReflect() const;

    // A buffer for one source: placed in the world or played as it is, filled at once or refilled.
    AudioBuffer *NewVoice(uint32_t bytes, int bits, int channels, bool threeD, bool streaming);
    void ReleaseVoice(AudioBuffer *voice);

    void SetListener(const AudioListener &listener);
    // The polygons now in force (those of the list played last); none when cleared.
    void SetGeometry(const std::vector<A3dPolygon> &polygons);
    void ClearGeometry() { SetGeometry({}); }
    void SetReflectionDelay(float seconds);
    // Applies what changed since the last flush: the occlusion of every placed source.
    void Flush();

    // What a voice is heard through now: the product of the transmissions of the polygons crossed.
    void Occlusion(const AudioBuffer *voice, float *gain, float *gainHF) const;
    const std::vector<A3dPolygon> &Geometry() const { return polygons_; }

  private:
    void ApplyReverb();

    AudioDevice *device_ = nullptr;
    std::vector<AudioBuffer *> voices_;
    std::vector<A3dPolygon> polygons_;
    float delay_ = 1.0f;
};

// The A3D device of the running program, opened for mixer kind 4; null when OpenAL cannot be opened, and
// while the audio layer makes fakes (the tests then give the A3D layer a recording device of their own).
A3dDevice *a3ddev_Open(const char *deviceName);
void a3ddev_Close(A3dDevice *device);
