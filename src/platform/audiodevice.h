// Our layer in place of DirectSound, DirectSound 3D and the EAX property sets: a device that makes
// buffers (a ring the software mixer writes ahead of the play cursor, secondary buffers, 3D buffers),
// a listener, a reverberation environment and a per-buffer obstruction.
//
// Back ends: SDL2 audio for the mixer kinds 0 to 2 (22,050 Hz stereo; kind 0 drains the ring the
// mixer writes, kinds 1 and 2 mix the secondary buffers themselves); OpenAL Soft for kinds 3 and 6
// (kind 6 with EFX reverb and low-pass filters); a fake whose cursors the tests move.
//
// Volumes are hundredths of a decibel (0 full, -10,000 silent); a pan is the hundredths of a decibel
// the far channel loses (positive: the left is quieter). Positions are in the game's left-handed frame.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

enum : uint32_t {
    ABUF_3D = 0x01,     // placed in the world: position, distances, velocity
    ABUF_STREAM = 0x02, // a ring refilled while it plays
    ABUF_PRIMARY = 0x04 // kind 0: the ring the device itself drains
};

// The capability bits of a device's environment support.
enum : uint32_t { AENV_REVERB = 0x01, AENV_LOWPASS = 0x10 };

struct AudioVec {
    float x, y, z;
};

struct Audio3dParams {
    float min_distance = 1.0f;
    float max_distance = 1000.0f;
    AudioVec position{0, 0, 0};
    AudioVec velocity{0, 0, 0};
    AudioVec cone{0, 0, 1};
};

// A room's reverberation: its level and brightness (0 to 1), how long it rings (seconds) and how much
// shorter its high frequencies ring.
struct AudioReverb {
    float gain = 0.32f;
    float gain_hf = 0.89f;
    float decay = 1.49f;
    float decay_hf_ratio = 0.83f;
};

struct AudioListener {
    AudioVec position{0, 0, 0};
    AudioVec velocity{0, 0, 0};
    AudioVec forward{0, 0, 1};
    AudioVec up{0, 1, 0};
};

class AudioDevice;

// One buffer of a device. The base keeps everything in memory: the fake and the SDL back end mix from
// it; the OpenAL back end hands what is unlocked on to its sources.
class AudioBuffer {
  public:
    AudioBuffer(AudioDevice *device, uint32_t bytes, int bits, int channels, uint32_t flags);
    virtual ~AudioBuffer();
    AudioBuffer(const AudioBuffer &) = delete;
    AudioBuffer &operator=(const AudioBuffer &) = delete;

    uint32_t Size() const { return size_; }
    int Bits() const { return bits_; }
    int Channels() const { return channels_; }
    uint32_t Flags() const { return flags_; }

    // Lends the region of bytes from offset (two parts when it wraps past the end); Unlock hands it back.
    virtual bool Lock(uint32_t offset, uint32_t bytes, void **part1, uint32_t *bytes1, void **part2,
                      uint32_t *bytes2);
    virtual void Unlock(void *part1, uint32_t bytes1, void *part2, uint32_t bytes2);
    virtual bool Play(bool looping);
    virtual void Stop();
    virtual bool IsPlaying();
    // The play cursor and the first byte safe to write; equal when the buffer does not run.
    virtual bool GetCursors(uint32_t *play, uint32_t *write);
    virtual void SetPosition(uint32_t byte);
    virtual void SetVolume(int32_t volume);
    virtual void SetPan(int32_t pan);
    virtual void SetFrequency(uint32_t hz);
    virtual void Set3d(const Audio3dParams &params);
    virtual void SetObstruction(int32_t level);
    // What reaches the listener directly: a gain and a gain of the high frequencies (1, 1: unfiltered).
    virtual void SetDirectFilter(float gain, float gainHF);

    // What the device was told, for the fake's tests and the SDL mixing (read under the device's guard).
    std::vector<uint8_t> data;
    uint32_t play_cursor = 0;
    uint32_t write_cursor = 0;
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 22050;
    // The SDL mixer's place between two frames of a buffer played at another rate than the output's.
    float resample_fraction = 0;
    int32_t obstruction = 0;
    float filter_gain = 1.0f, filter_gain_hf = 1.0f;
    Audio3dParams params;
    int locks = 0;

  protected:
    AudioDevice *device_;
    uint32_t size_;
    int bits_;
    int channels_;
    uint32_t flags_;
};

class AudioDevice {
  public:
    explicit AudioDevice(int kind) : kind_(kind) {}
    virtual ~AudioDevice();
    AudioDevice(const AudioDevice &) = delete;
    AudioDevice &operator=(const AudioDevice &) = delete;

    int Kind() const { return kind_; }
    // A ring of bytes (16-bit stereo) the device plays from; null when it has none (kinds other than 0).
    virtual AudioBuffer *CreatePrimary(uint32_t bytes);
    // Null when the device cannot make it.
    virtual AudioBuffer *CreateBuffer(uint32_t bytes, int bits, int channels, uint32_t flags);
    virtual void SetListener(const AudioListener &listener);
    virtual void SetRolloff(float factor);
    virtual uint32_t EnvironmentCaps() { return 0; }
    // One of the 26 presets, generic (0) to psychotic (25); false when the device has no reverb.
    virtual bool SetEnvironment(int preset);
    // A reverberation of its own; false when the device has none.
    virtual bool SetReverb(const AudioReverb &reverb);
    // Changes to sources made between Defer and Commit take effect together.
    virtual void Defer() {}
    virtual void Commit() {}
    // Whether the library runs its service threads on this device (the fake's tests drive them).
    virtual bool Threaded() const { return true; }

    // Guards what the device's own thread reads of its buffers.
    std::recursive_mutex guard;
    AudioListener listener;
    float rolloff = 1.0f;
    int environment = -1;
    AudioReverb reverb;

  protected:
    int kind_;
};

// The device for a mixer kind (0 to 2: SDL; 3 and 6: OpenAL, 6 with reverb), on the named device
// ("" the default); null when it cannot be opened.
AudioDevice *audiodev_Open(int kind, const char *deviceName);
void audiodev_Close(AudioDevice *device);
// Asks for real-time priority for the calling thread; false when refused.
bool audiodev_RaiseThreadPriority();

// The fake -------------------------------------------------------------------------------------------
// While on, audiodev_Open makes fakes that never play by themselves: the tests move the cursors.
void audiodev_UseFake(bool on);
bool audiodev_FakeInUse();
class FakeAudioDevice final : public AudioDevice {
  public:
    explicit FakeAudioDevice(int kind) : AudioDevice(kind) {}
    ~FakeAudioDevice() override;
    AudioBuffer *CreatePrimary(uint32_t bytes) override;
    AudioBuffer *CreateBuffer(uint32_t bytes, int bits, int channels, uint32_t flags) override;
    uint32_t EnvironmentCaps() override { return caps; }
    bool SetEnvironment(int preset) override;
    bool Threaded() const override { return false; }

    // Every buffer made and not yet released, oldest first.
    std::vector<AudioBuffer *> buffers;
    uint32_t caps = AENV_REVERB | AENV_LOWPASS;
    int failCreates = 0; // so many buffer creations fail
};
// The fake opened last, null when none is open.
FakeAudioDevice *audiodev_Fake();
// What the fake is made with at its next opening.
extern uint32_t FakeAudioCaps;

// OpenAL rendering for tests: while on, the OpenAL kinds open a loopback device (22,050 Hz, 16-bit
// stereo, no HRTF) that plays only when rendered.
void audiodev_UseLoopback(bool on);
// Renders frames of the open loopback device into out (interleaved left, right); false when none is open.
bool audiodev_RenderLoopback(int16_t *out, int frames);
