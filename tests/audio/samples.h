// Samples made in code for the sound library's tests: a sound record with its sample file, and a library
// opened on the fake device.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/sndlib/lowlevel.h"
#include "audio/soundtable.h"
#include "core/mem/mem.h"
#include "platform/audiodevice.h"

// A sound whose sample file holds the values (16-bit), padded with zeros to a count of the form 4k + 1.
inline int MakeSound(const std::vector<int16_t> &values, int loopStart = 0, int loopEnd = 0,
                     float minDistance = 10, float maxDistance = 256) {
    mem_StartHeap();
    int file = -1;
    for (int i = 0; i < MAX_SOUND_FILES && file < 0; i++)
        if (!SoundFiles[i].used) file = i;
    int sound = sound_TakeSoundSlot();
    if (file < 0 || sound < 0) return -1;
    int count = static_cast<int>(values.size());
    int padded = count + (4 - (count - 1) % 4) % 4;
    if (count == 0) padded = 1;
    SampleFile &f = SoundFiles[file];
    std::snprintf(f.name, sizeof f.name, "tone%d.wav", file);
    f.used = 1;
    f.sample_16bit = static_cast<int16_t *>(mem_malloc(padded * 2));
    std::memset(f.sample_16bit, 0, padded * 2);
    if (count) std::memcpy(f.sample_16bit, values.data(), count * 2);
    f.np_sample_length = padded;
    f.sample_length = count;
    SoundDef &s = Sounds[sound];
    std::snprintf(s.name, sizeof s.name, "tone%d", sound);
    s.sample_index = file;
    s.loop_start = loopStart;
    s.loop_end = loopEnd;
    s.min_distance = minDistance;
    s.max_distance = maxDistance;
    return sound;
}

// A sound of 8-bit data.
inline int MakeSound8(const std::vector<uint8_t> &values, int loopStart = 0, int loopEnd = 0) {
    int sound = MakeSound({}, loopStart, loopEnd);
    if (sound < 0) return -1;
    SampleFile &f = SoundFiles[Sounds[sound].sample_index];
    mem_free(f.sample_16bit);
    f.sample_16bit = nullptr;
    int count = static_cast<int>(values.size());
    int padded = count + (4 - (count - 1) % 4) % 4;
    f.sample_8bit = static_cast<uint8_t *>(mem_malloc(padded));
    std::memset(f.sample_8bit, 0x80, padded);
    std::memcpy(f.sample_8bit, values.data(), count);
    f.np_sample_length = padded;
    f.sample_length = count;
    return sound;
}

// A square wave of the amplitude, never zero, so that its length can be read back from the output.
inline std::vector<int16_t> Tone(int frames, int16_t amplitude, int period = 20) {
    std::vector<int16_t> v(frames);
    for (int i = 0; i < frames; i++)
        v[i] = (i / (period / 2)) % 2 ? static_cast<int16_t>(-amplitude) : amplitude;
    return v;
}

// The library opened on the fake device, the sound tables empty; everything is closed again after the test.
// A test whose play records live on its stack closes the library itself before they go.
class FakeSound : public ::testing::Test {
  protected:
    void SetUp() override {
        mem_StartHeap();
        sound_ClearTables();
        FakeAudioCaps = AENV_REVERB | AENV_LOWPASS;
        audiodev_UseFake(true);
    }
    void TearDown() override {
        ll.Close();
        audiodev_UseFake(false);
        a3d_InstallStandIn(nullptr);
        sound_ClearTables();
    }
    bool Open(int kind, int slots = 8) {
        ll.Close();
        return ll.Open(static_cast<uint8_t>(kind), nullptr, slots);
    }
    LowLevelSlot &SlotOfHandle(int handle) { return ll.slots[handle & 0xFF]; }
    // Mixes frames into a fresh block of 16-bit stereo.
    std::vector<int16_t> Mix(int frames) {
        std::vector<int16_t> out(2 * frames, 0);
        ds3d_MixSamples(out.data(), static_cast<uint32_t>(frames * 4));
        return out;
    }

    Ds3dSound ll;
};
