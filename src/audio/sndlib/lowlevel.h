// The low-level sound library: playing slots over the buffers of a sound device, with the software mixer,
// the ring service thread, the EAX environments and the A3D back end with its listener geometry.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/sndlib/soundrecords.h"
#include "core/math/vecmat.h"

class AudioBuffer;
class AudioDevice;
class SoundGeometry;
struct A3dSource;

// The settings value "SoundMixer".
enum SoundMixerKind : uint8_t {
    MIXER_SOFTWARE = 0,
    MIXER_DS_16 = 1,
    MIXER_DS_8 = 2,
    MIXER_DS3D = 3,
    MIXER_A3D = 4,
    MIXER_NONE = 5,
    MIXER_EAX = 6,
    MIXER_CLOSED = 255
};

enum : int { SOUND_FAMILY_A3D = 1, SOUND_FAMILY_DSOUND = 2 };

// Error codes the background threads leave for the next frame's end.
enum : int32_t {
    SOUND_ERR_NONE = 0,
    SOUND_ERR_GENERIC = -1,
    SOUND_ERR_NO_DATA = -2,
    SOUND_ERR_ALIGNMENT = -3
};

// Slot status bits.
enum : uint8_t {
    SSF_PLAYING = 0x01,
    SSF_LOOPING = 0x02,
    SSF_PAUSED = 0x04,
    SSF_STREAM = 0x08,
    SSF_SEGMENTED = 0x40,
    SSF_A3D_STREAM = 0x80
};

// Stream formats of a play record.
enum : uint16_t { SIF_8BIT_MONO = 64, SIF_16BIT_MONO = 128, SIF_8BIT_STEREO = 256, SIF_16BIT_STEREO = 512 };

// The ring of a looping sample or stream played through a device buffer in two halves.
struct StreamBufferState {
    uint8_t spare = 0;
    uint8_t active = 0;
    std::atomic<uint8_t> stop_requested{0};
    int8_t ended = 0; // a ring: 1 once the data ran out; a segmented loop: -1 intro, 0 loop, 1 tail
    int32_t remaining = 0;
    const uint8_t *read = nullptr;
    uint8_t event = 0;
    uint32_t half_size = 0;
    uint32_t last_half = 0;
    int32_t sample_position = 0; // bytes into a looping sample
    uint8_t phase = 0;
    std::atomic<uint8_t> finished{0};
    uint8_t is16 = 0;
    uint8_t fill = 0;
};

struct LowLevelSlot {
    SoundPlayInfo *play_info = nullptr;
    int sound_index = -1;
    int handle = -1;
    StreamBufferState *ring = nullptr;
    AudioBuffer *buffer = nullptr;
    A3dSource *source = nullptr;
    int16_t buffer_kind = 0;
    int16_t play_type = 0; // 1 two-dimensional, 2 three-dimensional
    const void *sample_data = nullptr;
    int32_t sample_bytes = 0;
    uint8_t stereo = 0;
    uint8_t bits = 0;
    uint8_t status = 0;
    // A soft end was asked for (the sample plays out without its loop); tests tell it from a sound still
    // playing on, which the device cannot.
    uint8_t end_requested = 0;
    float volume = 0;
};

struct SoundDopplerRecord {
    uint32_t flags;
    float value;
};
struct SoundGeometryConfig {
    uint32_t flags;
    bool doppler_on;
    bool geometry_on;
};
struct SoundAcousticsRecord {
    uint32_t flags;
    uint32_t caps;
    bool doppler_on;
};

class LowLevelSound {
  public:
    LowLevelSound();
    virtual ~LowLevelSound();
    LowLevelSound(const LowLevelSound &) = delete;
    LowLevelSound &operator=(const LowLevelSound &) = delete;

    virtual int DescribeError();
    virtual void ChooseDevice(const char *name) = 0;
    virtual bool Open(uint8_t kind, void *app, int slotCount) = 0;
    virtual void Close() = 0;
    virtual bool NeverLocked(int slot) = 0;
    virtual bool NeverLocked2(int slot) = 0;
    virtual bool ChangeQuality(uint8_t quality) = 0;
    virtual uint8_t QualityLevel() = 0;
    virtual bool ChangeMixer(uint8_t kind) = 0;
    virtual uint8_t MixerKind() = 0;
    virtual int Start2dBuffer(SoundPlayInfo *info, int sound, float volume, float pan, bool looping) = 0;
    virtual int StartStream(SoundPlayInfo *info) = 0;
    virtual void PlaceListener(const SoundPosition *pos) = 0;
    virtual int Start3dBuffer(SoundPlayInfo *info, int sound, const SoundPosition *pos, float volume,
                              bool looping, float reserved) = 0;
    virtual void Move3dBuffer(int handle, const SoundPosition *pos, float volume, float reserved) = 0;
    virtual void SetPanVolume(int handle, float volume, float pan, int frequency) = 0;
    virtual void SilenceEverything() = 0;
    virtual bool IsBufferPlaying(int handle) = 0;
    virtual int FindInstanceOf(int sound) = 0;
    virtual void HaltBuffer(int handle, int mode) = 0;
    virtual void PauseEverything() = 0;
    virtual void ResumeEverything() = 0;
    virtual void PauseOne(int handle) = 0;
    virtual void ResumeOne(int handle) = 0;
    virtual bool EnsureSampleLoaded(int sound) = 0;
    virtual void OpenFrame() = 0;
    virtual void CloseFrame() = 0;
    virtual bool SetRoomAcoustics(float volume, float damping, float decay) = 0;
    virtual void SetDopplerFactor(const SoundDopplerRecord *record) = 0;
    virtual void DopplerFactor(SoundDopplerRecord *record) = 0;
    virtual void ConfigureGeometry(const SoundGeometryConfig *config) = 0;
    virtual uint32_t AcousticsState(SoundAcousticsRecord *record) = 0;
    virtual SoundGeometry *GeometryInterface();
    virtual bool SupportsOcclusion();
    virtual void SetSoundOcclusion(int handle, float occlusion);

    // Appends a line to the error text (cut to 127 characters; nothing once the text would pass 512).
    void AppendError(const char *format, ...) __attribute__((format(printf, 2, 3)));

    SoundGeometry *geometry = nullptr;
    std::atomic<int32_t> error_code{SOUND_ERR_NONE};
    char error_text[512] = {};
};

class Ds3dSound final : public LowLevelSound {
  public:
    Ds3dSound();
    ~Ds3dSound() override;

    int DescribeError() override;
    void ChooseDevice(const char *name) override;
    bool Open(uint8_t kind, void *app, int slotCount) override;
    void Close() override;
    bool NeverLocked(int slot) override;
    bool NeverLocked2(int slot) override { return NeverLocked(slot); }
    bool ChangeQuality(uint8_t quality) override;
    uint8_t QualityLevel() override { return quality; }
    bool ChangeMixer(uint8_t kind) override;
    uint8_t MixerKind() override { return kind; }
    int Start2dBuffer(SoundPlayInfo *info, int sound, float volume, float pan, bool looping) override;
    int StartStream(SoundPlayInfo *info) override;
    void PlaceListener(const SoundPosition *pos) override;
    int Start3dBuffer(SoundPlayInfo *info, int sound, const SoundPosition *pos, float volume, bool looping,
                      float reserved) override;
    void Move3dBuffer(int handle, const SoundPosition *pos, float volume, float reserved) override;
    void SetPanVolume(int handle, float volume, float pan, int frequency) override;
    void SilenceEverything() override;
    bool IsBufferPlaying(int handle) override;
    int FindInstanceOf(int sound) override;
    void HaltBuffer(int handle, int mode) override;
    void PauseEverything() override;
    void ResumeEverything() override;
    void PauseOne(int handle) override;
    void ResumeOne(int handle) override;
    bool EnsureSampleLoaded(int sound) override;
    void OpenFrame() override;
    void CloseFrame() override;
    bool SetRoomAcoustics(float volume, float damping, float decay) override;
    void SetDopplerFactor(const SoundDopplerRecord *record) override;
    void DopplerFactor(SoundDopplerRecord *record) override;
    void ConfigureGeometry(const SoundGeometryConfig *config) override;
    uint32_t AcousticsState(SoundAcousticsRecord *record) override;
    bool SupportsOcclusion() override;
    void SetSoundOcclusion(int handle, float occlusion) override;

    // The slot carrying the handle, or null when the handle is stale, negative or out of range.
    LowLevelSlot *SlotOf(int handle);
    // The first free slot, or the one dropped for a newcomer of that volume and priority; -1 when none.
    int TakeSlot(float volume, int priority);
    // The sample loaded and a slot taken for it, stamped with a new handle and the play's kind (1 2D, 2 3D);
    // none when either fails.
    LowLevelSlot *ClaimSlot(SoundPlayInfo *info, int sound, float volume, int playType);
    bool StartMixerThread();
    bool StartStreamThread();
    void StopStreamThread();
    bool StartRingLoop(LowLevelSlot *slot, int playType, float volume, float pan, const SoundPosition *pos);
    bool StartStreamBuffer(LowLevelSlot *slot, float volume, float pan);
    // A looping sample's ring made again over its sample's present data (after a quality change), from
    // the place it had reached; false when there are no data or no buffer.
    bool RemakeRingLoop(LowLevelSlot *slot);
    bool CreateSlotBuffer(LowLevelSlot *slot, uint32_t bytes, bool streaming);
    bool LoadSlotBuffer(LowLevelSlot *slot);
    bool PlaySlotBuffer(LowLevelSlot *slot, float volume, float pan, const SoundPosition *pos, bool looping);
    void SetPlayPosition(LowLevelSlot *slot);
    // A device buffer changed outside a frame: the next A3D frame flushes it first.
    void NoteChange() {
        if (!in_frame) pending_changes = true;
    }
    void GetPlayPosition(LowLevelSlot *slot);

    AudioDevice *device = nullptr;
    void *window = nullptr;
    float listener_orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float listener_position[3] = {};
    float listener_velocity[3] = {};
    uint16_t play_count = 0;
    bool opened = false;
    uint32_t primary_rate = 22050;
    uint32_t m_primary_alignment = 4;
    uint32_t primary_rate2 = 22050;
    uint32_t primary_bits = 16;
    uint8_t quality = 1;
    int64_t last_frame_ms = -1;
    bool in_frame = false;
    bool pending_changes = false;
    uint8_t kind = MIXER_CLOSED;
    LowLevelSlot *slots = nullptr;
    uint16_t slot_count = 0;
    int family = 0;
};

extern Ds3dSound *ll_sound_ptr;

// The library's buffer lock: re-entrant, and a wait can hand all its depths over and take them back.
class SoundLibraryLock {
  public:
    void lock();
    void unlock();
    // Lets go of every depth the calling thread holds; the count to give back to Retake.
    int ReleaseAll();
    void Retake(int depth);

  private:
    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
};
extern SoundLibraryLock ds3d_BufferLock;

// Conversions.
int32_t ds3d_VolumeToDecibels(float volume);
int32_t ds3d_PanToDevice(float pan);
void ds3d_ChannelVolumes(float volume, float pan, float *left, float *right);

// The software mixer (kind 0).
struct SoftwareMixer {
    AudioBuffer *primary = nullptr;
    uint32_t size = 0;
    uint32_t block_frames = 0;
    uint32_t block_bytes = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    int32_t write_pos = -1;
    uint32_t last_play = 0;
};
extern SoftwareMixer ds3d_Mixer;
extern std::vector<int32_t> ds3d_Accumulator;
// Mixes every slot into bytes of 16-bit stereo frames.
void ds3d_MixSamples(int16_t *dest, uint32_t bytes);
void ds3d_MixBlock(uint32_t start, uint32_t length);
// One pass of the mixer thread: the cursors read and the block ahead of the play cursor mixed.
void ds3d_MixerPass();

// The ring service thread (kinds 1, 2, 3 and 6).
extern std::atomic<bool> ds3d_StreamStop;
extern std::atomic<bool> ds3d_StreamRunning;
extern uint8_t ds3d_RingCounter;
extern std::atomic<uint16_t> ds3d_PassGate;
// One pass of the stream thread over every ring; pass is the pass count.
void ds3d_StreamPass(uint8_t pass);

void ds3d_UpdateSlotStatus(LowLevelSlot *slot, bool frameStart);
void ds3d_RequestStreamStop(LowLevelSlot *slot);
void ds3d_WaitStreamFinished(LowLevelSlot *slot);
void ds3d_FreeStreamState(LowLevelSlot *slot);
void ds3d_FillRingFromSample(LowLevelSlot *slot, uint8_t *dest, uint32_t count);
void ds3d_FillRingFromStream(LowLevelSlot *slot, uint8_t *dest, uint32_t count);
void ds3d_RefillRingHalf(LowLevelSlot *slot, uint32_t half);
void ds3d_RefillStreamHalf(LowLevelSlot *slot, uint32_t half);
void ds3d_PrimeRingLoop(LowLevelSlot *slot);
void ds3d_PrimeStreamRing(LowLevelSlot *slot);
void ds3d_ServiceA3dStream(LowLevelSlot *slot);
void ds3d_NextLoopSegment(LowLevelSlot *slot);
bool ds3d_LoadSegment(LowLevelSlot *slot, int segment);
// The segment bounds of a looping sample, in samples.
void ds3d_LoopBounds(int sound, int32_t *start, int32_t *end, int32_t *count);

// Operations on a slot's device buffer, by its buffer kind.
int32_t ds3d_BufferPosition(LowLevelSlot *slot);
void ds3d_ReleaseBuffer(LowLevelSlot *slot);
void ds3d_StopBuffer(LowLevelSlot *slot);
bool ds3d_LockBuffer(LowLevelSlot *slot, uint32_t offset, uint32_t bytes, void **p1, uint32_t *n1, void **p2,
                     uint32_t *n2);
void ds3d_UnlockBuffer(LowLevelSlot *slot, void *p1, uint32_t n1, void *p2, uint32_t n2);

// EAX (kind 6) ---------------------------------------------------------------------------------------
// The 26 environments (volume, decay time, damping) in their published order.
struct EaxPreset {
    float volume, decay, damping;
};
extern const EaxPreset EaxPresets[26];
bool eax_Open(const char *deviceName, AudioDevice **device);
bool eax_Probe();
bool eax_SetEnvironment(float volume, float damping, float decay);
void eax_SetEnvironmentIndex(int number);
bool eax_QueryBufferProps(AudioBuffer *buffer);
void eax_SetOcclusion(AudioBuffer *buffer, float occlusion);
uint32_t eax_Caps();
int eax_Environment();
void eax_Close();

// A3D (kind 4) ---------------------------------------------------------------------------------------
struct A3dSettings {
    float gain = 1.0f;
    bool occlusions = true;
    bool reflections = true;
    int reflect_interval = 1;
    float reflect_time = 1.0f;
    float reflect_scale = 0.95f;
    float reflect_gain = 1.0f;
};
extern A3dSettings A3dConfig;
int a3d_MatchInfKeyword(const char *keyword);
// The defaults, then "a3d.inf" when there is one.
void a3d_LoadSettings();

// A source of the A3D stand-in: its wave data and what it was told.
struct A3dSource {
    std::vector<uint8_t> data;
    int bits = 16;
    bool stereo = false;
    bool streaming = false;
    bool three_d = false;
    bool playing = false;
    bool looping = false;
    uint32_t wave_position = 0; // bytes
    float priority = 0, gain = 1, left = 1, right = 1, min_distance = 0, max_distance = 0;
    Vector3 position{}, velocity{}, forward{}, up{};
    // The region lent by the last lock, handed on at its unlock.
    uint32_t lock_offset = 0, lock_bytes = 0;
    // What plays it on the A3D device of our own; none behind a record the tests install.
    AudioBuffer *voice = nullptr;
};
struct A3dMaterial {
    float values[4];
};
struct A3dPrimitive {
    int vertex_count; // 3 or 4
    uint32_t tag;
    Vector3 v[4];
    A3dMaterial *material;
};
// The stand-in for A3D 2.0: without it a3d_Open answers false. It keeps the sources and records the
// listener, the frame and the geometry sent.
struct A3dStandIn {
    bool occlusions = true;
    bool reflections = true;
    std::vector<A3dSource *> sources;
    std::vector<A3dPrimitive> primitives;
    std::vector<A3dMaterial *> materials;
    int lists_made = 0;
    int lists_played = 0;
    int flushes = 0;
    int frame_clears = 0;
    uint32_t render_mode = 0x40;
    float reflect_delay_time = 0;
    float doppler_scale = 0;
    bool geometry = false;
    Vector3 listener_position{}, listener_velocity{}, listener_forward{}, listener_up{};
};
void a3d_InstallStandIn(A3dStandIn *standIn);
// Moves a source's wave position on by bytes, as playing would: a one-shot stops at its end.
void a3d_AdvanceSource(A3dSource *source, uint32_t bytes);

bool a3d_Open(void *window);
bool a3d_CreateListener();
void a3d_SetDistanceModelScale(float scale);
void a3d_SetUnitsPerMeter(float units);
void a3d_SetDopplerScale(float scale);
void a3d_Close();
A3dSource *a3d_NewSource(uint32_t bytes, int bits, bool stereo, bool streaming, int rate, bool threeD);
void a3d_ReleaseSource(A3dSource *source);
bool a3d_LoadSource(A3dSource *source, const void *data, uint32_t bytes);
bool a3d_LockSource(A3dSource *source, uint32_t offset, uint32_t bytes, void **p1, uint32_t *n1, void **p2,
                    uint32_t *n2);
void a3d_UnlockSource(A3dSource *source);
void a3d_PlaySource(A3dSource *source, bool looping);
void a3d_StopSource(A3dSource *source);
bool a3d_SourceStatus(A3dSource *source);
int32_t a3d_GetWavePosition(A3dSource *source);
void a3d_SetWavePosition(A3dSource *source, uint32_t bytes);
void a3d_SetPriority(A3dSource *source, float priority);
void a3d_SetGain(A3dSource *source, float gain);
float a3d_GetGain(A3dSource *source);
void a3d_SetPosition(A3dSource *source, const Vector3 *position);
void a3d_SetVelocity(A3dSource *source, const Vector3 *velocity);
void a3d_SetOrientation(A3dSource *source, const Vector3 *forward, const Vector3 *up);
void a3d_SetMinMaxDistance(A3dSource *source, float minimum, float maximum);
void a3d_SetPanValues(A3dSource *source, float left, float right);
// What a source was last told; zeros for none.
void a3d_GetPosition(A3dSource *source, Vector3 *position);
void a3d_GetVelocity(A3dSource *source, Vector3 *velocity);
void a3d_GetOrientation(A3dSource *source, Vector3 *forward, Vector3 *up);
void a3d_GetPanValues(A3dSource *source, float *left, float *right);
void a3d_SetListenerPosition(const Vector3 *position);
void a3d_SetListenerOrientation(const Vector3 *forward, const Vector3 *up);
void a3d_SetListenerVelocity(const Vector3 *velocity);
void a3d_Flush();
void a3d_FlushFrame();
void a3d_ClearFrame();
bool a3d_SetReverbTime(float volume, float damping, float decay);
bool a3d_InitGeometry();
void a3d_ReleaseGeometry();
void a3d_NewList();
void a3d_ListBegin();
void a3d_ListEnd();
void a3d_PlayList();
void a3d_BindMaterial(A3dMaterial *material);
void a3d_Triangle(uint32_t tag, const Vector3 *v0, const Vector3 *v1, const Vector3 *v2);
void a3d_Quad(uint32_t tag, const Vector3 *v0, const Vector3 *v1, const Vector3 *v2, const Vector3 *v3);
A3dMaterial *a3d_NewMaterial(const float values[4]);
void a3d_ReleaseMaterial(A3dMaterial *material);

// Listener geometry (A3D only) ----------------------------------------------------------------------
class SoundGeometry {
  public:
    SoundGeometry() = default;
    ~SoundGeometry();
    SoundGeometry(const SoundGeometry &) = delete;
    SoundGeometry &operator=(const SoundGeometry &) = delete;

    bool Init(LowLevelSound *owner);
    void Shutdown();
    void StartList(int list);
    void EndList(int list);
    void PlayList(int list);
    void Clear();
    void AddTriangle(uint32_t tag, const Vector3 *const *v);
    void AddQuad(uint32_t tag, const Vector3 *const *v);
    void AddPolygon(int count, const Vector3 *const *v, uint32_t tag, int material);
    void SetMaterial(int slot, const float values[4]);
    void DropMaterial(int slot);

  private:
    bool Active() const;
    LowLevelSound *owner_ = nullptr;
    uint8_t ownerKind_ = MIXER_NONE;
    bool ready_ = false;
    A3dMaterial *materials_[8] = {};
};

bool sound_GeometryFrame();
void sound_GeometryFrameEnd();
void sound_SendListenerGeometry(const SoundPosition *listener);
void sound_SendRoomGeometry(int room, int list);
void sound_ResetGeometryCache();
