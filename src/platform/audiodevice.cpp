/*
 * Plays sound buffers through one of three kinds of device: a fake that records what it is told, a
 * software mixer behind SDL, or OpenAL sources. audiodev_Open chooses by kind, and callers then
 * work through the virtual methods of the device and its buffers. Under SDL a callback thread
 * reads the buffers' own memory, so playback state changes under the device's guard. OpenAL works
 * from its own copy of the samples, which makes Unlock the moment they are handed over. Buffers
 * point back at their device and must be deleted before it.
 */
#include "platform/audiodevice.h"

#include <SDL.h>
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <AL/efx-presets.h>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace {

// Output rate of the SDL and OpenAL devices, and the base against which a buffer's own frequency
// is measured.
constexpr int RATE = 22050;
// 512 frames at 22050 Hz are about 23 ms, the step in which the SDL play cursors move.
constexpr int CALLBACK_FRAMES = 512;

// Turns hundredths of a decibel into a linear factor: -600 gives 10^(-0.3), about 0.5. At -10000
// and below the result is true silence, and nothing above 0 amplifies.
float Gain(int32_t volume) {
    if (volume <= -10000) return 0.0f;
    if (volume >= 0) return 1.0f;
    return std::pow(10.0f, static_cast<float>(volume) / 2000.0f);
}

// The two channel gains of a device volume and pan: the far channel loses the pan's hundredths of a decibel.
void ChannelGains(int32_t volume, int32_t pan, float *left, float *right) {
    // A pan of 600 leaves the right at g and takes the left to about half of it; -600 does the
    // reverse. A pan of 0 gives both channels the full g.
    float g = Gain(volume);
    *left = pan > 0 ? g * Gain(-pan) : g;
    *right = pan < 0 ? g * Gain(pan) : g;
}

// Both switches are read when a device is opened; a device already open keeps its kind.
bool UseFake = false;
bool UseLoopback = false;
// Not owned: the caller closes the fake, whose destructor clears this pointer.
FakeAudioDevice *LastFake = nullptr;

} // namespace

// Copied into each fake as it is opened, so a change reaches only the fakes opened afterwards.
uint32_t FakeAudioCaps = AENV_REVERB | AENV_LOWPASS;

// Buffers ----------------------------------------------------------------------------------------------

AudioBuffer::AudioBuffer(AudioDevice *device, uint32_t bytes, int bits, int channels, uint32_t flags)
    : data(bytes, bits == 8 ? 0x80 : 0), device_(device), size_(bytes), bits_(bits), channels_(channels),
      flags_(flags) {}

AudioBuffer::~AudioBuffer() = default;

// Hands out the ring as up to two pieces. In a buffer of 100 bytes, offset 80 with 50 bytes gives
// 20 bytes at 80 and 30 bytes at 0. The guard is released on return, not at Unlock, so whoever
// refills a playing ring has to stay clear of the play cursor.
bool AudioBuffer::Lock(uint32_t offset, uint32_t bytes, void **part1, uint32_t *bytes1, void **part2,
                       uint32_t *bytes2) {
    *part1 = *part2 = nullptr;
    *bytes1 = *bytes2 = 0;
    // The test for an empty buffer has to precede the modulo below, which would otherwise divide
    // by zero.
    if (size_ == 0 || bytes > size_) return false;
    offset %= size_;
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    locks++;
    *part1 = data.data() + offset;
    *bytes1 = std::min(bytes, size_ - offset);
    if (*bytes1 < bytes) {
        *part2 = data.data();
        *bytes2 = bytes - *bytes1;
    }
    return true;
}

// Lock gave out pointers into data itself, so the samples are already in place; a device that
// keeps a copy of its own overrides this.
void AudioBuffer::Unlock(void *, uint32_t, void *, uint32_t) {}

bool AudioBuffer::Play(bool loop) {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    playing = true;
    looping = loop;
    return true;
}

void AudioBuffer::Stop() {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    playing = false;
}

bool AudioBuffer::IsPlaying() {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    return playing;
}

bool AudioBuffer::GetCursors(uint32_t *play, uint32_t *write) {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    *play = play_cursor;
    *write = write_cursor;
    return true;
}

// Positions past the end wrap. The resampling remainder is cleared too, so that playback starts on
// a whole frame.
void AudioBuffer::SetPosition(uint32_t byte) {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    play_cursor = write_cursor = size_ ? byte % size_ : 0;
    resample_fraction = 0;
}

void AudioBuffer::SetVolume(int32_t v) {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    volume = v;
}

void AudioBuffer::SetPan(int32_t p) {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    pan = p;
}

void AudioBuffer::SetFrequency(uint32_t hz) {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    frequency = hz;
}

void AudioBuffer::Set3d(const Audio3dParams &p) {
    std::lock_guard<std::recursive_mutex> hold(device_->guard);
    params = p;
}

void AudioBuffer::SetObstruction(int32_t level) {
    obstruction = level;
}

void AudioBuffer::SetDirectFilter(float gain, float gainHF) {
    filter_gain = gain;
    filter_gain_hf = gainHF;
}

// Devices ----------------------------------------------------------------------------------------------

AudioDevice::~AudioDevice() = default;

// By default a device has no primary buffer, and callers must be ready for null.
AudioBuffer *AudioDevice::CreatePrimary(uint32_t) {
    return nullptr;
}

AudioBuffer *AudioDevice::CreateBuffer(uint32_t bytes, int bits, int channels, uint32_t flags) {
    return new AudioBuffer(this, bytes, bits, channels, flags);
}

void AudioDevice::SetListener(const AudioListener &l) {
    listener = l;
}

void AudioDevice::SetRolloff(float factor) {
    rolloff = factor;
}

bool AudioDevice::SetEnvironment(int) {
    return false;
}

// The request is remembered even though false reports that nothing was applied.
bool AudioDevice::SetReverb(const AudioReverb &r) {
    reverb = r;
    return false;
}

// The fake ---------------------------------------------------------------------------------------------

namespace {
// Takes itself off the device's list when deleted, so the list names just the buffers still alive.
class FakeBuffer final : public AudioBuffer {
  public:
    FakeBuffer(FakeAudioDevice *device, uint32_t bytes, int bits, int channels, uint32_t flags)
        : AudioBuffer(device, bytes, bits, channels, flags), fake_(device) {}
    ~FakeBuffer() override {
        auto &list = fake_->buffers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

  private:
    FakeAudioDevice *fake_;
};
} // namespace

FakeAudioDevice::~FakeAudioDevice() {
    // A fake opened later may have taken the place already; only the current one clears it.
    if (LastFake == this) LastFake = nullptr;
}

AudioBuffer *FakeAudioDevice::CreatePrimary(uint32_t bytes) {
    if (kind_ != 0) return nullptr;
    // Made through CreateBuffer, so a primary is listed and uses up a planned failure like other
    // buffers.
    return CreateBuffer(bytes, 16, 2, ABUF_PRIMARY);
}

AudioBuffer *FakeAudioDevice::CreateBuffer(uint32_t bytes, int bits, int channels, uint32_t flags) {
    // Counts down planned failures: set to 2, the next two creations return null and the third
    // succeeds.
    if (failCreates > 0) {
        failCreates--;
        return nullptr;
    }
    auto *b = new FakeBuffer(this, bytes, bits, channels, flags);
    buffers.push_back(b);
    return b;
}

bool FakeAudioDevice::SetEnvironment(int preset) {
    if (!(caps & AENV_REVERB)) return false;
    environment = preset;
    return true;
}

void audiodev_UseFake(bool on) {
    UseFake = on;
}

bool audiodev_FakeInUse() {
    return UseFake;
}

FakeAudioDevice *audiodev_Fake() {
    return LastFake;
}

// SDL: kinds 0 to 2 ------------------------------------------------------------------------------------

namespace {

// SDL's ALSA back end reaches ALSA's library, which writes its own complaints to stderr (on a machine
// without a sound card, a dozen lines at every start). What a player can act on comes back through SDL's
// failure instead, so the library's own voice is turned off before SDL loads it. Nothing is loaded when
// another driver is chosen.
void SayNothing(const char *, int, const char *, int, const char *, ...) {}

// Has to run before SDL starts its audio subsystem. The work is tried once per process: the flag
// is set first, so a missing library is not looked for again.
void QuietAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    const char *driver = SDL_getenv("SDL_AUDIODRIVER");
    if (driver && driver[0] && strcasecmp(driver, "alsa") != 0) return;
    void *alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(SayNothing);
    // The library stays loaded: SDL uses this same copy, and the handler must outlive every call.
}

// Mixes in software on SDL's callback thread. Kind 0 copies out a primary ring that the caller has
// mixed; the other kinds mix the live buffers themselves, kind 2 into unsigned 8-bit samples and
// the rest into signed 16-bit.
class SdlDevice final : public AudioDevice {
  public:
    explicit SdlDevice(int kind) : AudioDevice(kind) {}
    ~SdlDevice() override {
        // Closing the device ends the callback, which must not run once the members below it are
        // gone. Each step is undone only if Open got that far.
        if (id_) SDL_CloseAudioDevice(id_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open(const char *name) {
        QuietAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        initialised_ = true;
        // Null asks SDL for its default device, which is also what a name that matches nothing
        // ends up with.
        const char *chosen = nullptr;
        if (name && name[0]) {
            int n = SDL_GetNumAudioDevices(0);
            for (int i = 0; i < n; i++) {
                const char *each = SDL_GetAudioDeviceName(i, 0);
                if (each && strcasecmp(each, name) == 0) chosen = each;
            }
        }
        SDL_AudioSpec want{};
        want.freq = RATE;
        want.format = kind_ == 2 ? AUDIO_U8 : AUDIO_S16SYS;
        want.channels = 2;
        want.samples = CALLBACK_FRAMES;
        want.callback = &SdlDevice::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The 0 allows SDL no departure from the requested format; it converts if the hardware
        // differs, so Fill can count on this rate, sample type and two channels.
        id_ = SDL_OpenAudioDevice(chosen, 0, &want, &have, 0);
        if (!id_) return false;
        // Sized while the device is still paused, as SDL opens it; the callback starts with the
        // next call.
        accumulator_.resize(2 * CALLBACK_FRAMES);
        SDL_PauseAudioDevice(id_, 0);
        return true;
    }

    AudioBuffer *CreatePrimary(uint32_t bytes) override {
        // One primary at a time: a second request gets null until the first buffer is deleted.
        if (kind_ != 0 || primary_) return nullptr;
        primary_ = new SdlBuffer(this, bytes, 16, 2, ABUF_PRIMARY);
        return primary_;
    }

    AudioBuffer *CreateBuffer(uint32_t bytes, int bits, int channels, uint32_t flags) override {
        auto *b = new SdlBuffer(this, bytes, bits, channels, flags);
        // The callback walks this list, and growing it may move its storage.
        std::lock_guard<std::recursive_mutex> hold(guard);
        live_.push_back(b);
        return b;
    }

  private:
    class SdlBuffer final : public AudioBuffer {
      public:
        SdlBuffer(SdlDevice *device, uint32_t bytes, int bits, int channels, uint32_t flags)
            : AudioBuffer(device, bytes, bits, channels, flags), sdl_(device) {}
        ~SdlBuffer() override {
            // Waits for a running mix to finish and unlists the buffer before the base class frees
            // its samples.
            std::lock_guard<std::recursive_mutex> hold(sdl_->guard);
            if (sdl_->primary_ == this) sdl_->primary_ = nullptr;
            auto &list = sdl_->live_;
            list.erase(std::remove(list.begin(), list.end(), this), list.end());
        }
        // For a playing primary the write cursor runs 2048 bytes ahead (512 frames of 4 bytes),
        // wrapped at the end: with play at 7000 in a ring of 8192, write is 9048 - 8192 = 856.
        // Other buffers report both cursors at the same place.
        bool GetCursors(uint32_t *play, uint32_t *write) override {
            std::lock_guard<std::recursive_mutex> hold(device_->guard);
            *play = play_cursor;
            // The device takes one callback's worth from the play cursor next: writing starts behind it.
            *write = playing && (flags_ & ABUF_PRIMARY) ? (play_cursor + CALLBACK_FRAMES * 4) % size_
                                                        : play_cursor;
            return true;
        }

      private:
        SdlDevice *sdl_;
    };

    static void Callback(void *user, Uint8 *stream, int len) {
        static_cast<SdlDevice *>(user)->Fill(stream, len);
    }

    void Fill(Uint8 *stream, int len) {
        // Held for the whole fill, so a call from the game that needs the guard can wait as long
        // as one mix takes.
        std::lock_guard<std::recursive_mutex> hold(guard);
        if (kind_ == 0) {
            DrainPrimary(stream, len);
            return;
        }
        // A stereo frame is 2 bytes in 8-bit output and 4 in 16-bit output.
        int frames = kind_ == 2 ? len / 2 : len / 4;
        if (static_cast<int>(accumulator_.size()) < 2 * frames) accumulator_.resize(2 * frames);
        // Every buffer adds to the sums, so they must start from silence.
        std::fill(accumulator_.begin(), accumulator_.begin() + 2 * frames, 0.0f);
        for (AudioBuffer *b : live_)
            MixBuffer(b, frames);
        for (int i = 0; i < 2 * frames; i++) {
            // Sums are kept in 16-bit scale, and several loud buffers can pass its ends; clamping
            // flattens the peaks where a bare cast would wrap them round. For 8-bit output 32767
            // becomes 127 + 128 = 255, and -32767 becomes -128 + 128 = 0.
            float v = std::clamp(accumulator_[i], -32767.0f, 32767.0f);
            if (kind_ == 2)
                stream[i] = static_cast<Uint8>((static_cast<int>(v) >> 8) + 128);
            else
                reinterpret_cast<int16_t *>(stream)[i] = static_cast<int16_t>(v);
        }
    }

    // Copies the ring's bytes as they are, which works because a primary is made in the output's
    // own format, 16-bit stereo. It runs round without regard to the looping flag, and without a
    // playing primary the output is zeros, silence in this format.
    void DrainPrimary(Uint8 *stream, int len) {
        AudioBuffer *p = primary_;
        if (!p || !p->playing || p->Size() == 0) {
            std::memset(stream, 0, len);
            return;
        }
        uint32_t size = p->Size();
        uint32_t at = p->play_cursor % size;
        for (int done = 0; done < len;) {
            // Each piece ends at the ring's end or the output's end, whichever comes first; a ring
            // shorter than the request is repeated.
            uint32_t n = std::min<uint32_t>(len - done, size - at);
            std::memcpy(stream + done, p->data.data() + at, n);
            done += n;
            at = (at + n) % size;
        }
        p->play_cursor = p->write_cursor = at;
    }

    // Adds one buffer to the sums and moves its cursor on. The position and the resampling
    // remainder are kept in the buffer between callbacks, so successive blocks join without a
    // jump.
    void MixBuffer(AudioBuffer *b, int frames) {
        if (!b->playing || (b->Flags() & ABUF_PRIMARY)) return;
        uint32_t frameBytes = b->Bits() / 8 * b->Channels();
        // A partial frame at the end is left out, so that reading a frame below size cannot run
        // past the data.
        uint32_t size = b->Size() - b->Size() % frameBytes;
        if (size == 0) return;
        float gl, gr;
        ChannelGains(b->volume, b->pan, &gl, &gr);
        // The caller may set the cursor to any byte; rounding down keeps the left and right
        // samples from being swapped or split.
        uint32_t pos = b->play_cursor - b->play_cursor % frameBytes;
        const uint8_t *d = b->data.data();
        // Brings both sample sizes to 16-bit scale: an 8-bit 200 becomes (200 - 128) * 256 =
        // 18432. The 16-bit value is copied out because the byte pointer promises no alignment.
        auto value = [&](uint32_t at) -> float {
            if (b->Bits() == 8) return (static_cast<int>(d[at]) - 128) * 256.0f;
            int16_t s;
            std::memcpy(&s, d + at, 2);
            return s;
        };
        // A buffer at another rate than the output steps through its frames by the ratio, between two
        // frames taken in proportion; at the output's rate every frame is taken whole, once.
        const float step = b->frequency > 0 ? static_cast<float>(b->frequency) / RATE : 1.0f;
        // At 11025 Hz the step is 0.5, so output alternates between a frame and the midpoint to
        // the next; at 44100 Hz it is 2 and every second frame is used.
        float fraction = b->resample_fraction;
        // Distance in bytes from a frame's left sample to its right one.
        const uint32_t right = static_cast<uint32_t>(b->Bits() / 8);
        for (int i = 0; i < frames; i++) {
            // A one-shot that runs out leaves its cursor at the end, so it needs SetPosition
            // before it can be heard again.
            if (pos >= size) {
                if (!b->looping) {
                    b->playing = false;
                    pos = size;
                    fraction = 0;
                    break;
                }
                // The remainder, not zero: a step of several frames can land beyond the first one.
                pos %= size;
            }
            float l = value(pos);
            float r = b->Channels() == 2 ? value(pos + right) : l;
            if (fraction > 0) {
                // The last frame blends into the first when looping, and otherwise into itself, so
                // nothing is read beyond the end.
                uint32_t next = pos + frameBytes < size ? pos + frameBytes : b->looping ? 0 : pos;
                float nl = value(next), nr = b->Channels() == 2 ? value(next + right) : nl;
                l += (nl - l) * fraction;
                r += (nr - r) * fraction;
            }
            accumulator_[2 * i] += l * gl;
            accumulator_[2 * i + 1] += r * gr;
            fraction += step;
            // Only whole frames move the position; the rest stays for the blend. With a step of
            // 1.5 the remainder goes 0, 0.5, 0 while the position advances by 1, then by 2 frames.
            uint32_t whole = static_cast<uint32_t>(fraction);
            fraction -= static_cast<float>(whole);
            pos += whole * frameBytes;
        }
        // The last step may have passed the end; wrapping here keeps the reported cursor a valid
        // offset.
        if (b->looping && pos >= size) pos %= size;
        b->resample_fraction = fraction;
        b->play_cursor = b->write_cursor = pos;
    }

    // Zero while no device is open.
    SDL_AudioDeviceID id_ = 0;
    bool initialised_ = false;
    // Null until CreatePrimary; the caller owns the buffer, whose destructor clears this.
    AudioBuffer *primary_ = nullptr;
    // Buffers to mix, not owned; changed and walked under the guard.
    std::vector<AudioBuffer *> live_;
    // Left and right sums in turn, two floats per frame.
    std::vector<float> accumulator_;
};

} // namespace

// OpenAL: kinds 3 and 6 ------------------------------------------------------------------------------

namespace {

// The 26 environments, generic to psychotic, in the order of their numbers.
const EFXEAXREVERBPROPERTIES Presets[26] = {
    EFX_REVERB_PRESET_GENERIC,    EFX_REVERB_PRESET_PADDEDCELL,    EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,   EFX_REVERB_PRESET_LIVINGROOM,    EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM, EFX_REVERB_PRESET_CONCERTHALL,   EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,      EFX_REVERB_PRESET_HANGAR,        EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,    EFX_REVERB_PRESET_STONECORRIDOR, EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,     EFX_REVERB_PRESET_CITY,          EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,     EFX_REVERB_PRESET_PLAIN,         EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,  EFX_REVERB_PRESET_UNDERWATER,    EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,      EFX_REVERB_PRESET_PSYCHOTIC,
};

// OpenAL is right-handed: the game's z runs the other way.
void SourceVec(ALuint source, ALenum what, const AudioVec &v) {
    alSource3f(source, what, v.x, v.y, -v.z);
}

class AlDevice;
// The loopback device opened last, from which audiodev_RenderLoopback draws; null when there is
// none.
AlDevice *OpenLoopback = nullptr;

// Owns one OpenAL device and its context, plus the reverberation effect, its slot and a low-pass
// filter shared by the sources. Open makes the context current, and the al calls of this class and
// its buffers act on whichever context is current.
class AlDevice final : public AudioDevice {
  public:
    explicit AlDevice(int kind) : AudioDevice(kind) {}
    ~AlDevice() override {
        if (context_) {
            // Effect names belong to a context, so this one is made current to delete them. It is
            // then released before being destroyed, and the device, which must outlive its
            // contexts, is closed last.
            alcMakeContextCurrent(context_);
            if (filter_) alDeleteFilters(1, &filter_);
            if (slot_) alDeleteAuxiliaryEffectSlots(1, &slot_);
            if (effect_) alDeleteEffects(1, &effect_);
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context_);
        }
        if (device_) alcCloseDevice(device_);
        if (OpenLoopback == this) OpenLoopback = nullptr;
    }

    bool Open(const char *name) {
        const char *chosen = nullptr;
        if (!UseLoopback && name && name[0]) {
            bool all = alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT");
            // The list is a run of strings, each ended by a zero, with an empty string after the
            // last. Without a match, chosen stays null and OpenAL opens its default device.
            const char *list = alcGetString(nullptr, all ? ALC_ALL_DEVICES_SPECIFIER : ALC_DEVICE_SPECIFIER);
            for (const char *each = list; each && *each; each += std::strlen(each) + 1)
                if (strcasecmp(each, name) == 0) chosen = each;
        }
        // Pairs of name and value, ended by a zero. The loopback case is the longest and fills 11
        // of the 16 places.
        ALCint attrs[16];
        int n = 0;
        if (UseLoopback) {
            device_ = alcLoopbackOpenDeviceSOFT(nullptr);
            if (!device_) return false;
            attrs[n++] = ALC_FORMAT_CHANNELS_SOFT;
            attrs[n++] = ALC_STEREO_SOFT;
            // Float output is neither dithered nor limited: what is rendered is what the sources make.
            attrs[n++] = ALC_FORMAT_TYPE_SOFT;
            attrs[n++] = ALC_FLOAT_SOFT;
            attrs[n++] = ALC_OUTPUT_LIMITER_SOFT;
            attrs[n++] = ALC_FALSE;
            // Head-related filtering would shape the rendered samples as well, so it is turned off
            // with the limiter.
            attrs[n++] = ALC_HRTF_SOFT;
            attrs[n++] = ALC_FALSE;
        } else {
            device_ = alcOpenDevice(chosen);
            if (!device_) return false;
        }
        attrs[n++] = ALC_FREQUENCY;
        attrs[n++] = RATE;
        attrs[n++] = 0;
        context_ = alcCreateContext(device_, attrs);
        // What was opened so far is left to the destructor, which audiodev_Open runs after a
        // failure.
        if (!context_ || !alcMakeContextCurrent(context_)) return false;
        // Gain is min / (min + rolloff * (distance - min)), with distance held between the
        // source's minimum and maximum. With a rolloff of 1 and a minimum of 10, a source at 40
        // plays at a quarter; beyond the maximum it gets no quieter.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        // OpenAL keeps an error until it is read; clearing it here lets the checks in MakeEffects
        // judge their own calls.
        alGetError();
        // Other kinds, and systems without EFX, keep caps_ at 0, and the environment and filter
        // methods then decline.
        if (kind_ == 6 && alcIsExtensionPresent(device_, "ALC_EXT_EFX")) MakeEffects();
        if (UseLoopback) OpenLoopback = this;
        return true;
    }

    AudioBuffer *CreateBuffer(uint32_t bytes, int bits, int channels, uint32_t flags) override;

    // Position, velocity and both orientation vectors all have z negated, as SourceVec does for
    // sources; a sign missed in one place would set sounds on the wrong side.
    void SetListener(const AudioListener &l) override {
        listener = l;
        alListener3f(AL_POSITION, l.position.x, l.position.y, -l.position.z);
        alListener3f(AL_VELOCITY, l.velocity.x, l.velocity.y, -l.velocity.z);
        ALfloat orientation[6] = {l.forward.x, l.forward.y, -l.forward.z, l.up.x, l.up.y, -l.up.z};
        alListenerfv(AL_ORIENTATION, orientation);
    }

    uint32_t EnvironmentCaps() override { return caps_; }

    bool SetEnvironment(int preset) override {
        // The range check guards the table below: 0 to 25 are valid. The current environment is
        // recorded only once OpenAL has accepted the preset.
        if (!(caps_ & AENV_REVERB) || preset < 0 || preset >= 26) return false;
        if (!Apply(Presets[preset])) return false;
        environment = preset;
        return true;
    }

    // The generic room, with the level, brightness and ringing asked for.
    bool SetReverb(const AudioReverb &r) override {
        reverb = r;
        if (!(caps_ & AENV_REVERB)) return false;
        // Works on a copy, so the generic preset stays as it was for SetEnvironment.
        EFXEAXREVERBPROPERTIES p = Presets[0];
        // OpenAL rejects a value outside a parameter's range and raises an error, which would make
        // Apply report failure; the clamps hold each to what the effect accepts.
        p.flGain = std::clamp(r.gain, 0.0f, 1.0f);
        p.flGainHF = std::clamp(r.gain_hf, 0.0f, 1.0f);
        p.flDecayTime = std::clamp(r.decay, 0.1f, 20.0f);
        p.flDecayHFRatio = std::clamp(r.decay_hf_ratio, 0.1f, 2.0f);
        return Apply(p);
    }

    // Writes a full set of parameters into the effect and loads it into the slot. Errors are
    // cleared at the start and read once at the end, so one refused parameter makes the whole call
    // return false.
    bool Apply(const EFXEAXREVERBPROPERTIES &p) {
        alGetError();
        if (eaxReverb_) {
            alEffectf(effect_, AL_EAXREVERB_DENSITY, p.flDensity);
            alEffectf(effect_, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
            alEffectf(effect_, AL_EAXREVERB_GAIN, p.flGain);
            alEffectf(effect_, AL_EAXREVERB_GAINHF, p.flGainHF);
            alEffectf(effect_, AL_EAXREVERB_GAINLF, p.flGainLF);
            alEffectf(effect_, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
            alEffectf(effect_, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
            alEffectf(effect_, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
            alEffectf(effect_, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
            alEffectf(effect_, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
            alEffectfv(effect_, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
            alEffectf(effect_, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
            alEffectf(effect_, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
            alEffectfv(effect_, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
            alEffectf(effect_, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
            alEffectf(effect_, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
            alEffectf(effect_, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
            alEffectf(effect_, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
            alEffectf(effect_, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
            alEffectf(effect_, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
            alEffectf(effect_, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
            alEffectf(effect_, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
            alEffecti(effect_, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
        } else {
            // The standard reverberation has no low-frequency, echo, modulation or panning
            // controls, so those parts of the preset are dropped.
            alEffectf(effect_, AL_REVERB_DENSITY, p.flDensity);
            alEffectf(effect_, AL_REVERB_DIFFUSION, p.flDiffusion);
            alEffectf(effect_, AL_REVERB_GAIN, p.flGain);
            alEffectf(effect_, AL_REVERB_GAINHF, p.flGainHF);
            alEffectf(effect_, AL_REVERB_DECAY_TIME, p.flDecayTime);
            alEffectf(effect_, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
            alEffectf(effect_, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
            alEffectf(effect_, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
            alEffectf(effect_, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
            alEffectf(effect_, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
            alEffectf(effect_, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
            alEffectf(effect_, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
            alEffecti(effect_, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
        }
        // A slot copies the effect's settings when the effect is attached. This must therefore
        // follow the parameter calls, and be repeated for each change to be heard.
        alAuxiliaryEffectSloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_));
        return alGetError() == AL_NO_ERROR;
    }

    // Source and listener changes made between Defer and Commit take effect together, so no mix
    // hears half of them.
    void Defer() override { alDeferUpdatesSOFT(); }
    void Commit() override { alProcessUpdatesSOFT(); }

    // Writes 2 * frames samples, left and right in turn, so out must have room for that many. A
    // negative count is taken as zero when the temporary is sized.
    bool Render(int16_t *out, int frames) {
        std::vector<float> mixed(2 * static_cast<size_t>(std::max(frames, 0)));
        alcRenderSamplesSOFT(device_, mixed.data(), frames);
        // Full scale in float is 1.0: 0.5 becomes 16384, and 1.0 would be 32768, one more than
        // fits, hence the clamp before rounding.
        for (size_t i = 0; i < mixed.size(); i++)
            out[i] = static_cast<int16_t>(std::lround(std::clamp(mixed[i] * 32768.0f, -32768.0f, 32767.0f)));
        return true;
    }

    // Zero when there is no reverberation; each buffer checks it before sending to the room.
    ALuint slot_ = 0;
    // Holds no source's setting for long: a buffer writes its values, attaches the filter and
    // leaves it to the next.
    ALuint filter_ = 0;

  private:
    // Reverberation and low-pass are tried separately, so a device may end up with either one,
    // both or neither. A name that could not be made is set back to 0, the value the destructor
    // and the buffers test for.
    void MakeEffects() {
        alGenEffects(1, &effect_);
        if (alGetError() == AL_NO_ERROR) {
            alEffecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
            // The richer effect is preferred; where the driver refuses its type, the standard one
            // is used and Apply takes its other branch.
            eaxReverb_ = alGetError() == AL_NO_ERROR;
            if (!eaxReverb_) alEffecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
            alGenAuxiliaryEffectSlots(1, &slot_);
            if (alGetError() == AL_NO_ERROR)
                caps_ |= AENV_REVERB;
            else
                slot_ = 0;
        } else {
            effect_ = 0;
        }
        alGenFilters(1, &filter_);
        if (alGetError() == AL_NO_ERROR) {
            alFilteri(filter_, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            if (alGetError() == AL_NO_ERROR) caps_ |= AENV_LOWPASS;
        } else {
            filter_ = 0;
        }
    }

    ALCdevice *device_ = nullptr;
    ALCcontext *context_ = nullptr;
    ALuint effect_ = 0;
    bool eaxReverb_ = false;
    uint32_t caps_ = 0;
};

// A source with its data: one static buffer, or for a ring two queued buffers, one per half. A half is
// handed to OpenAL when it is unlocked after its buffer came back from the queue.
class AlBuffer final : public AudioBuffer {
  public:
    // Makes the source and its OpenAL buffers, and sums up in ok_ whether all of it worked;
    // CreateBuffer discards the object if not. The rolloff is read here once, so a later
    // SetRolloff does not reach this buffer.
    AlBuffer(AlDevice *device, uint32_t bytes, int bits, int channels, uint32_t flags)
        : AudioBuffer(device, bytes, bits, channels, flags), al_(device) {
        format_ = bits == 8 ? (channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                            : (channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
        frameBytes_ = bits / 8 * channels;
        half_ = bytes / 2;
        // An error left by an earlier call would otherwise be counted against this buffer.
        alGetError();
        alGenSources(1, &source_);
        alGenBuffers(Stream() ? 2 : 1, names_);
        if (flags & ABUF_3D) {
            alSourcei(source_, AL_SOURCE_RELATIVE, AL_FALSE);
            alSourcef(source_, AL_ROLLOFF_FACTOR, device->rolloff);
        } else {
            // An unplaced sound moves with the listener: it sits one unit straight ahead (forward
            // is -z) and does not fade with distance.
            alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
            alSource3f(source_, AL_POSITION, 0, 0, -1);
        }
        if (device->slot_)
            alSource3i(source_, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(device->slot_), 0,
                       AL_FILTER_NULL);
        ok_ = alGetError() == AL_NO_ERROR;
    }
    ~AlBuffer() override {
        alSourceStop(source_);
        // OpenAL refuses to delete a buffer still attached to a source, so the source lets go of
        // its data before the names are deleted.
        alSourcei(source_, AL_BUFFER, 0);
        alDeleteSources(1, &source_);
        alDeleteBuffers(Stream() ? 2 : 1, names_);
    }
    bool Ok() const { return ok_; }

    void Unlock(void *part1, uint32_t bytes1, void *part2, uint32_t bytes2) override {
        if (!Stream()) {
            // A static sound is handed over whole, whatever part was locked. OpenAL will not
            // refill a buffer while a source holds it, so it is detached first and attached again
            // afterwards.
            alSourcei(source_, AL_BUFFER, 0);
            alBufferData(names_[0], format_, data.data(), static_cast<ALsizei>(size_ - size_ % frameBytes_),
                         RATE);
            alSourcei(source_, AL_BUFFER, static_cast<ALint>(names_[0]));
            return;
        }
        // For a ring, the two pieces that Lock returned decide which halves count as refilled;
        // Pump then queues those that are free.
        MarkDirty(part1, bytes1);
        MarkDirty(part2, bytes2);
        Pump();
    }

    bool Play(bool loop) override {
        playing = true;
        looping = loop;
        if (Stream()) {
            // A looping source would never report its queued buffers as played, and Pump would get
            // none back. The ring goes round through refilling instead.
            alSourcei(source_, AL_LOOPING, AL_FALSE);
            Pump();
        } else {
            alSourcei(source_, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        }
        alSourcePlay(source_);
        return alGetError() == AL_NO_ERROR;
    }

    // As a stopped DirectSound buffer does, a paused source keeps its place (and a ring its queue).
    void Stop() override {
        playing = false;
        alSourcePause(source_);
    }

    bool IsPlaying() override {
        // A ring's source stops by itself when its queue runs dry, though the sound is meant to go
        // on, so the flag answers. A static source that has ended is found through its state.
        if (Stream()) return playing;
        ALint state = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }

    bool GetCursors(uint32_t *play, uint32_t *write) override {
        ALint offset = 0;
        if (Stream()) {
            // Taking back played halves first makes the front of order_ the half now sounding,
            // from whose start the byte offset counts. With halves of 8192, half 1 in front and an
            // offset of 100, the cursor is 8292. The call also keeps the ring going, since halves
            // are queued only in Pump.
            Pump();
            if (!order_.empty()) {
                alGetSourcei(source_, AL_BYTE_OFFSET, &offset);
                // The source may move into the next half between the two calls; the limit keeps
                // the cursor inside the front one.
                last_ = order_.front() * half_ + std::min<uint32_t>(offset, half_ - 1);
            }
            *play = *write = last_;
            return true;
        }
        alGetSourcei(source_, AL_BYTE_OFFSET, &offset);
        *play = *write = static_cast<uint32_t>(std::max(offset, 0));
        return true;
    }

    void SetPosition(uint32_t byte) override {
        if (!Stream()) alSourcei(source_, AL_BYTE_OFFSET, static_cast<ALint>(byte - byte % frameBytes_));
    }

    // Volume alone: pan is made by placing the source, in SetPan.
    void SetVolume(int32_t v) override {
        volume = v;
        alSourcef(source_, AL_GAIN, Gain(v));
    }

    // The samples are handed over at the output's rate; a buffer at another rate plays them faster or
    // slower by the ratio.
    void SetFrequency(uint32_t hz) override {
        frequency = hz;
        alSourcef(source_, AL_PITCH, hz > 0 ? static_cast<float>(hz) / RATE : 1.0f);
    }

    void SetPan(int32_t p) override {
        pan = p;
        // A placed source gets its position from Set3d; the pan is just remembered.
        if (flags_ & ABUF_3D) return;
        // Sets the source on a half circle of radius 1 before the listener, so its distance stays
        // the same: a pan of 600 gives x = 0.6 and z = -0.8. From 1000 on it is fully to one side.
        float x = std::clamp(p / 1000.0f, -1.0f, 1.0f);
        alSource3f(source_, AL_POSITION, x, 0, -std::sqrt(1.0f - x * x));
    }

    // Minimum and maximum distance feed the distance model chosen in AlDevice::Open. A zero cone
    // vector means the source has no direction and sounds alike all round.
    void Set3d(const Audio3dParams &p) override {
        params = p;
        alSourcef(source_, AL_REFERENCE_DISTANCE, p.min_distance);
        alSourcef(source_, AL_MAX_DISTANCE, p.max_distance);
        SourceVec(source_, AL_POSITION, p.position);
        SourceVec(source_, AL_VELOCITY, p.velocity);
        SourceVec(source_, AL_DIRECTION, p.cone);
    }

    void SetObstruction(int32_t level) override {
        obstruction = level;
        if (!al_->filter_ || !(al_->EnvironmentCaps() & AENV_LOWPASS)) return;
        // Zero or more means nothing is in the way and removes the filter. A negative level, in
        // hundredths of a decibel, dulls only the high frequencies: -1000 leaves about 0.32 of
        // them.
        if (level >= 0) {
            alSourcei(source_, AL_DIRECT_FILTER, AL_FILTER_NULL);
            return;
        }
        alFilterf(al_->filter_, AL_LOWPASS_GAIN, 1.0f);
        alFilterf(al_->filter_, AL_LOWPASS_GAINHF, std::clamp(Gain(level), 0.0f, 1.0f));
        // This is the same filter place on the source that SetDirectFilter uses, so whichever is
        // called last is heard.
        alSourcei(source_, AL_DIRECT_FILTER, static_cast<ALint>(al_->filter_));
    }

    void SetDirectFilter(float gain, float gainHF) override {
        filter_gain = gain;
        filter_gain_hf = gainHF;
        if (!al_->filter_ || !(al_->EnvironmentCaps() & AENV_LOWPASS)) return;
        // Nothing is muffled, so both paths are opened again, the one to the listener and the one
        // to the room.
        if (gain >= 1.0f && gainHF >= 1.0f) {
            alSourcei(source_, AL_DIRECT_FILTER, AL_FILTER_NULL);
            if (al_->slot_)
                alSource3i(source_, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(al_->slot_), 0,
                           AL_FILTER_NULL);
            return;
        }
        // The source takes the filter's values as they are now: one filter serves every source.
        alFilterf(al_->filter_, AL_LOWPASS_GAIN, std::clamp(gain, 0.0f, 1.0f));
        alFilterf(al_->filter_, AL_LOWPASS_GAINHF, std::clamp(gainHF, 0.0f, 1.0f));
        alSourcei(source_, AL_DIRECT_FILTER, static_cast<ALint>(al_->filter_));
        // What passes a wall reaches the room's ringing as muffled as it reaches the listener.
        if (al_->slot_)
            alSource3i(source_, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(al_->slot_), 0,
                       static_cast<ALint>(al_->filter_));
    }

  private:
    bool Stream() const { return flags_ & ABUF_STREAM; }

    // Turns a piece from Lock back into offsets and marks each half it touches. With halves of
    // 4096, 2000 bytes at 3000 cover 3000 to 4999 and mark both. One byte is enough to mark a
    // half, so a half should be filled in a single Lock.
    void MarkDirty(void *part, uint32_t bytes) {
        if (!part || !bytes || half_ == 0) return;
        uint32_t from = static_cast<uint32_t>(static_cast<uint8_t *>(part) - data.data());
        uint32_t to = from + bytes - 1;
        for (int h = 0; h < 2; h++)
            if (from < (h + 1) * half_ && to >= h * half_) dirty_[h] = true;
    }

    // Takes back the halves played, queues the refilled ones in ring order, and restarts a ring that ran dry.
    void Pump() {
        ALint processed = 0;
        // Played buffers come off the queue oldest first, the order in which order_ lists them, so
        // each name returned belongs to the half at the front.
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0 && !order_.empty()) {
            ALuint name = 0;
            alSourceUnqueueBuffers(source_, 1, &name);
            int h = order_.front();
            order_.pop_front();
            queued_[h] = false;
            // Play goes on at the start of the other half: after half 0 this is half_, after half
            // 1 it is 0.
            last_ = ((h + 1) % 2) * half_;
        }
        for (int i = 0; i < 2; i++) {
            // The next half due is the one opposite the last queued, or, with nothing queued, the
            // one where last_ points.
            int h = order_.empty() ? static_cast<int>(last_ / std::max<uint32_t>(half_, 1)) % 2
                                   : 1 - order_.back();
            // Stops rather than skips: queuing the other half out of turn would play the ring in
            // the wrong order. A half still in the queue cannot be refilled either, and waits,
            // marked, for a later call.
            if (!dirty_[h] || queued_[h]) break;
            alBufferData(names_[h], format_, data.data() + h * half_,
                         static_cast<ALsizei>(half_ - half_ % frameBytes_), RATE);
            alSourceQueueBuffers(source_, 1, &names_[h]);
            order_.push_back(h);
            queued_[h] = true;
            dirty_[h] = false;
        }
        // OpenAL stops a source whose queue is used up and does not start it again when a buffer
        // is added.
        if (playing && !order_.empty()) {
            ALint state = 0;
            alGetSourcei(source_, AL_SOURCE_STATE, &state);
            if (state != AL_PLAYING) alSourcePlay(source_);
        }
    }

    AlDevice *al_;
    ALuint source_ = 0;
    ALuint names_[2] = {};
    ALenum format_ = AL_FORMAT_MONO16;
    uint32_t frameBytes_ = 2;
    // Size of each of a ring's halves in bytes.
    uint32_t half_ = 0;
    // By half: handed to OpenAL and not yet taken back.
    bool queued_[2] = {};
    // By half: written since it was last handed over.
    bool dirty_[2] = {};
    // The halves in OpenAL's queue, oldest first; it must match that queue, as Pump works out
    // names and positions from it.
    std::deque<int> order_;
    // Ring position last known, reported while the queue is empty; it also picks the half to queue
    // first.
    uint32_t last_ = 0;
    bool ok_ = false;
};

AudioBuffer *AlDevice::CreateBuffer(uint32_t bytes, int bits, int channels, uint32_t flags) {
    auto *b = new AlBuffer(this, bytes, bits, channels, flags);
    // Running out of sources is an ordinary failure here, and the caller sees it as null.
    if (!b->Ok()) {
        delete b;
        return nullptr;
    }
    return b;
}

} // namespace

void audiodev_UseLoopback(bool on) {
    UseLoopback = on;
}

// Needs a device opened while the loopback was switched on; returns false and leaves out untouched
// otherwise.
bool audiodev_RenderLoopback(int16_t *out, int frames) {
    if (!OpenLoopback) return false;
    return OpenLoopback->Render(out, frames);
}

// Opening ----------------------------------------------------------------------------------------------

AudioDevice *audiodev_Open(int kind, const char *deviceName) {
    // The fake takes precedence over the kind and opens for any number, even one refused below.
    if (UseFake) {
        auto *fake = new FakeAudioDevice(kind);
        fake->caps = FakeAudioCaps;
        LastFake = fake;
        return fake;
    }
    if (kind >= 0 && kind <= 2) {
        auto *d = new SdlDevice(kind);
        if (d->Open(deviceName)) return d;
        // The destructor copes with a device that was opened only in part, so a failure at any
        // step is cleaned up here.
        delete d;
        return nullptr;
    }
    // Both are the same class; only kind 6 goes on to make effects.
    if (kind == 3 || kind == 6) {
        auto *d = new AlDevice(kind);
        if (d->Open(deviceName)) return d;
        delete d;
        return nullptr;
    }
    return nullptr;
}

void audiodev_Close(AudioDevice *device) {
    delete device;
}

// Acts on the calling thread alone. Real-time scheduling usually needs a privilege, so false is a
// common answer and leaves the thread's scheduling as it was.
bool audiodev_RaiseThreadPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}
