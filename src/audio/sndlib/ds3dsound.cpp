/*
 * Plays sounds through a fixed table of slots, on top of a software mixer, plain or 3D device
 * buffers, or A3D sources, depending on the kind picked in Open. A start call loads the sample,
 * takes a free slot or drops a less important sound, and returns a handle; later calls turn that
 * handle back into a slot through SlotOf, which rejects stale ones. Slots are shared with the
 * mixer and stream threads, so the methods that touch them hold ds3d_BufferLock, and these nest
 * because the methods call each other. Open has to succeed before sounds can start, and Close
 * stops the sounds and threads before it frees the buffers and the device they use.
 */
#include "audio/sndlib/lowlevel.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/soundtable.h"
#include "core/ddio/timer.h"
#include "core/errors/error.h"
#include "core/mem/mem.h"
#include "platform/audiodevice.h"

// The instance now in use: Open sets it before it starts a thread, and Close resets it to null.
Ds3dSound *ll_sound_ptr = nullptr;
SoundLibraryLock ds3d_BufferLock;

namespace {
char CardName[256] = "";
// The Doppler value is remembered for all kinds, apart from the switch below, so turning Doppler
// off and on again brings the same value back.
SoundDopplerRecord Doppler = {0, 0};
bool DopplerOn = false;
bool GeometryPresent = false;

// With the 4-byte frames and the 22050 rate set in Open, this is 4096 frames, or about 186 ms of
// sound.
constexpr uint32_t PRIMARY_BYTES = 16384;
const char ERROR_PREFIX[] = "Internal Sound Error: ";

using Guard = std::lock_guard<SoundLibraryLock>;

// True for the kinds whose slots own a device buffer or an A3D source. For the others a slot is
// bookkeeping only, and halting it just clears its status.
bool DeviceKind(uint8_t kind) {
    return kind != MIXER_SOFTWARE && kind != MIXER_NONE && kind != MIXER_CLOSED;
}
bool ThreeDKind(uint8_t kind) {
    return kind == MIXER_DS3D || kind == MIXER_A3D || kind == MIXER_EAX;
}

// Checks both steps of the lookup, sound to file and file to data, and gives null if either index
// is out of range or its entry is unused. Callers can pass the -1 that streams carry as their
// sound.
const SampleFile *SampleOf(int sound) {
    if (sound < 0 || sound >= MAX_SOUNDS || !Sounds[sound].used) return nullptr;
    int file = Sounds[sound].sample_index;
    if (file < 0 || file >= MAX_SOUND_FILES || !SoundFiles[file].used) return nullptr;
    return &SoundFiles[file];
}

// The distance, volume and pan of a source for a 2D kind; false at or beyond the sound's maximum distance.
bool Place2d(const Ds3dSound *ll, int sound, const SoundPosition *pos, float *volume, float *pan) {
    const float *o = ll->listener_orient;
    // A missing position leaves this vector zero, so the source counts as being at the listener
    // and keeps its full volume.
    Vector3 dir{0, 0, 0};
    if (pos && pos->position)
        dir = {pos->position->x - ll->listener_position[0], pos->position->y - ll->listener_position[1],
               pos->position->z - ll->listener_position[2]};
    float dist = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // Dividing by a tiny distance would give a wild direction. The listener's forward axis is used
    // instead, and being at right angles to the right axis it gives a pan of 0.
    if (dist < 0.1f)
        dir = {o[6], o[7], o[8]};
    else
        dir = {dir.x / dist, dir.y / dist, dir.z / dist};
    const SoundDef &s = Sounds[sound];
    if (dist >= s.max_distance) return false;
    // Linear fade between the two distances: with minimum 10 and maximum 110, a source at 60 is
    // scaled by 1 - 50/100 = 0.5. The divisor cannot be zero, because the distance is above the
    // minimum and below the maximum here.
    if (dist > s.min_distance) *volume *= 1.0f - (dist - s.min_distance) / (s.max_distance - s.min_distance);
    *pan = std::clamp(dir.x * o[0] + dir.y * o[1] + dir.z * o[2], -1.0f, 1.0f);
    *volume = std::clamp(*volume, 0.0f, 1.0f);
    return true;
}

// Maps priorities 0 to 5 onto a 0 to 1 scale; a priority outside that range gets the middle value
// 0.5 instead of reading past the table.
float A3dPriority(int priority) {
    static const float map[6] = {0.1f, 0.3f, 0.6f, 0.85f, 1.0f, 1.0f};
    return priority >= 0 && priority <= 5 ? map[priority] : 0.5f;
}

AudioVec Vec(const Vector3 *v) {
    return v ? AudioVec{v->x, v->y, v->z} : AudioVec{0, 0, 0};
}
} // namespace

// The lock -------------------------------------------------------------------------------------------

void SoundLibraryLock::lock() {
    // The owner and depth are written only once the mutex is held. One thread may lock repeatedly,
    // and the depth counts how often.
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
    depth_++;
}

void SoundLibraryLock::unlock() {
    // The owner is cleared while the mutex is still held; done afterwards, it could wipe out the
    // id of the thread that locked next.
    if (--depth_ == 0) owner_.store(std::thread::id{});
    mutex_.unlock();
}

// Lets go of all the holds of the calling thread and returns their number for Retake. A thread
// that does not own the lock gets 0 and changes nothing.
int SoundLibraryLock::ReleaseAll() {
    if (owner_.load() != std::this_thread::get_id()) return 0;
    // Copied first because unlock lowers depth_ on each pass, which would end the loop halfway.
    int depth = depth_;
    for (int i = 0; i < depth; i++)
        unlock();
    return depth;
}

void SoundLibraryLock::Retake(int depth) {
    for (int i = 0; i < depth; i++)
        lock();
}

// Conversions ----------------------------------------------------------------------------------------

int32_t ds3d_VolumeToDecibels(float volume) {
    // The result is in hundredths of a decibel, so 0.5 gives about -602. The logarithm has no
    // finite value at 0, so volumes up to 0.01 go straight to the silent end, -10000.
    if (volume <= 0.01f) return -10000;
    return static_cast<int32_t>(2000.0f * std::log10(volume));
}

int32_t ds3d_PanToDevice(float pan) {
    return std::clamp(static_cast<int32_t>(pan * 1000.0f), -1000, 1000);
}

// The side the pan leans to keeps the full volume and the other is lowered. Volume 0.8 with pan
// 0.5 gives left 0.4 and right 0.8; with pan -0.25 it gives left 0.8 and right 0.6. StartStream
// does the reverse calculation.
void ds3d_ChannelVolumes(float volume, float pan, float *left, float *right) {
    volume = std::clamp(volume, 0.0f, 1.0f);
    pan = std::clamp(pan, -1.0f, 1.0f);
    *left = *right = volume;
    if (pan >= 0)
        *left = volume - pan * volume;
    else
        *right = volume * (pan + 1.0f);
}

// The base -------------------------------------------------------------------------------------------

LowLevelSound::LowLevelSound() {
    std::strcpy(error_text, ERROR_PREFIX);
}

LowLevelSound::~LowLevelSound() = default;

int LowLevelSound::DescribeError() {
    std::strcpy(error_text, ERROR_PREFIX);
    error_code = SOUND_ERR_NONE;
    return 0;
}

SoundGeometry *LowLevelSound::GeometryInterface() {
    return geometry;
}

bool LowLevelSound::SupportsOcclusion() {
    return false;
}

void LowLevelSound::SetSoundOcclusion(int, float) {}

// Adds one line to error_text. The line is cut at 127 characters, and if it does not fit in the
// room left it is dropped whole, so the text stays terminated.
void LowLevelSound::AppendError(const char *format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    size_t used = std::strlen(error_text);
    if (used + 1 + std::strlen(line) >= sizeof error_text) return;
    error_text[used] = '\n';
    std::strcpy(error_text + used + 1, line);
}

// Ds3dSound ------------------------------------------------------------------------------------------

Ds3dSound::Ds3dSound() = default;

Ds3dSound::~Ds3dSound() {
    if (opened) Close();
}

// A recorded error of the three listed codes is fatal. Otherwise the base resets the text and
// code, and the current kind is appended. CloseFrame calls this, so an error recorded during a
// frame is reported at its end.
int Ds3dSound::DescribeError() {
    switch (error_code.load()) {
    case SOUND_ERR_ALIGNMENT:
        err_Fatal("%s\nMixer alignment check failed.", error_text);
    case SOUND_ERR_NO_DATA:
        err_Fatal("%s\nSample had no data.", error_text);
    case SOUND_ERR_GENERIC:
        err_Fatal("%s\nGeneric error.", error_text);
    default:
        break;
    }
    LowLevelSound::DescribeError();
    AppendError("mix:%d\n", kind);
    return 0;
}

// Only stores the name, cut to the buffer's size; it takes effect at the next Open that uses it.
void Ds3dSound::ChooseDevice(const char *name) {
    std::snprintf(CardName, sizeof CardName, "%s", name ? name : "");
}

// The low byte of a handle is the slot index and the rest is the play count. Slot 3 on play 5 has
// handle 3 + 256 * 5 = 1283, and once play 9 reuses the slot its handle is 2307, so 1283 no longer
// matches. A slot with status 0 is not found either.
LowLevelSlot *Ds3dSound::SlotOf(int handle) {
    if (handle < 0 || !slots || (handle & 0xFF) >= slot_count) return nullptr;
    LowLevelSlot *s = &slots[handle & 0xFF];
    return s->handle == handle && s->status ? s : nullptr;
}

bool Ds3dSound::NeverLocked(int) {
    return false;
}

bool Ds3dSound::Open(uint8_t wanted, void *app, int slotCount) {
    // An open instance ignores the wanted kind; ChangeMixer therefore closes first.
    if (opened) return true;
    Guard hold(ds3d_BufferLock);
    error_code = SOUND_ERR_NONE;
    window = app;
    ll_sound_ptr = this;
    last_frame_ms = -1;
    in_frame = pending_changes = false;
    ds3d_Mixer.primary = nullptr;
    ds3d_Mixer.size = ds3d_Mixer.block_frames = ds3d_Mixer.block_bytes = 0;
    ds3d_Mixer.write_pos = -1;
    ds3d_Mixer.last_play = 0;
    play_count = 0;
    family = SOUND_FAMILY_DSOUND;
    kind = MIXER_NONE;
    // The index has to fit in the low byte of a handle, hence the limit of 256. With a count
    // outside the range slots stays null and Open fails.
    if (slotCount > 0 && slotCount <= 256) {
        slots = new LowLevelSlot[slotCount];
        slot_count = static_cast<uint16_t>(slotCount);
    }
    bool ok = slots != nullptr;
    if (ok && wanted == MIXER_A3D) {
        if (a3d_Open(window)) {
            family = SOUND_FAMILY_A3D;
            kind = MIXER_A3D;
            // Once A3D itself has opened, a failing listener makes Open fail; the fallback to DS3D
            // is only for A3D not opening at all.
            ok = a3d_CreateListener();
            if (ok) {
                a3d_SetDistanceModelScale(0.5f);
                a3d_SetUnitsPerMeter(1.0f);
            }
        } else {
            // Without A3D the 3D buffers stand in, as a failed kind 0 turns into 2.
            wanted = MIXER_DS3D;
        }
    }
    if (ok && family == SOUND_FAMILY_DSOUND) {
        if (wanted == MIXER_EAX) {
            ok = eax_Open(CardName, &device) && eax_Probe();
            if (ok) {
                kind = MIXER_EAX;
                device->SetRolloff(0.5f);
            }
        } else if (wanted <= MIXER_DS3D) {
            device = audiodev_Open(wanted, CardName);
            if (wanted == MIXER_SOFTWARE && device) {
                ds3d_Mixer.primary = device->CreatePrimary(PRIMARY_BYTES);
                primary_rate = primary_rate2 = 22050;
                m_primary_alignment = 4;
                primary_bits = 16;
                if (ds3d_Mixer.primary) {
                    // Sized to the primary buffer before the mixer thread starts. Close empties
                    // it, so the next Open sizes it afresh.
                    if (ds3d_Accumulator.empty()) ds3d_Accumulator.assign(ds3d_Mixer.primary->Size(), 0);
                    kind = MIXER_SOFTWARE;
                }
                // If the primary buffer or the mixer thread cannot be had, both the buffer and the
                // device are given up and the device is opened again as MIXER_DS_8, so the kind in
                // use may differ from the one asked for.
                if (!ds3d_Mixer.primary || !StartMixerThread()) {
                    delete ds3d_Mixer.primary;
                    ds3d_Mixer.primary = nullptr;
                    audiodev_Close(device);
                    wanted = MIXER_DS_8;
                    device = audiodev_Open(wanted, CardName);
                }
            }
            ok = device != nullptr;
            if (ok) {
                kind = wanted;
                if (ThreeDKind(kind)) device->SetRolloff(0.5f);
            }
        } else {
            ok = wanted == MIXER_NONE;
        }
    }
    // Only the device kinds of the DirectSound family use the stream thread; the software mixer
    // and A3D run without it.
    if (ok && DeviceKind(kind) && family == SOUND_FAMILY_DSOUND) ok = StartStreamThread();
    // Undoes whatever was opened. The family and the wanted kind are tested as well as kind,
    // because an EAX open that failed never got as far as setting kind.
    if (!ok) {
        if (family == SOUND_FAMILY_A3D)
            a3d_Close();
        else if (kind == MIXER_EAX || wanted == MIXER_EAX)
            eax_Close();
        else
            audiodev_Close(device);
        device = nullptr;
        delete[] slots;
        slots = nullptr;
        slot_count = 0;
        opened = false;
        kind = MIXER_NONE;
        return false;
    }
    opened = true;
    Doppler = {0, 0};
    DopplerOn = GeometryPresent = false;
    SoundAcousticsRecord acoustics{0, 0, false};
    uint32_t caps = AcousticsState(&acoustics);
    // Flag value 3 makes ConfigureGeometry act on both the Doppler and the geometry switch, each
    // turned on only if the kind reports it.
    SoundGeometryConfig config{3, (caps & 1) != 0, (caps & 2) != 0};
    ConfigureGeometry(&config);
    if (caps & 1) {
        SoundDopplerRecord d{1, 0.5f};
        SetDopplerFactor(&d);
    }
    return true;
}

void Ds3dSound::Close() {
    Guard hold(ds3d_BufferLock);
    // Geometry exists only for A3D and goes before a3d_Close shuts that library down.
    delete geometry;
    geometry = nullptr;
    if (!slots) {
        kind = MIXER_CLOSED;
        opened = false;
        return;
    }
    // This pass asks for stops without waiting. The pass below uses mode 2 on the slots that still
    // stream or loop, so their rings are finished before they are freed.
    SilenceEverything();
    if (DeviceKind(kind)) {
        for (int i = 0; i < slot_count; i++)
            if (slots[i].status && (slots[i].ring || (slots[i].status & SSF_LOOPING)))
                HaltBuffer(slots[i].handle, 2);
        for (int i = 0; i < slot_count; i++)
            if (slots[i].ring) ds3d_FreeStreamState(&slots[i]);
        // Must come after the waits above, which rely on the stream thread to bring the rings to
        // an end.
        if (family == SOUND_FAMILY_DSOUND) StopStreamThread();
        if (family == SOUND_FAMILY_A3D) a3d_Flush();
    }
    if (kind == MIXER_SOFTWARE) {
        ds3d_Mixer.stop = true;
        // Waiting with the lock held could block a mixer thread that needs it to reach its stop
        // test. The caller may hold the lock more than once, so all holds are released and the
        // same number taken back, which keeps the guards' unlocks balanced.
        int depth = ds3d_BufferLock.ReleaseAll();
        while (ds3d_Mixer.running)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The running flag can drop just before the thread function returns; only the join makes
        // certain that it has left the primary buffer, which is deleted next.
        if (ds3d_Mixer.thread.joinable()) ds3d_Mixer.thread.join();
        ds3d_BufferLock.Retake(depth);
        if (ds3d_Mixer.primary) ds3d_Mixer.primary->Stop();
        delete ds3d_Mixer.primary;
        ds3d_Mixer.primary = nullptr;
    }
    for (int i = 0; i < slot_count; i++)
        ds3d_ReleaseBuffer(&slots[i]);
    if (family == SOUND_FAMILY_A3D)
        a3d_Close();
    else if (kind == MIXER_EAX)
        eax_Close();
    else
        audiodev_Close(device);
    device = nullptr;
    delete[] slots;
    slots = nullptr;
    slot_count = 0;
    ll_sound_ptr = nullptr;
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<int32_t>().swap(ds3d_Accumulator);
    kind = MIXER_CLOSED;
    opened = false;
}

// Returns the index of a slot free for use, or -1. A free slot wins; otherwise the sound with the
// lowest priority times volume is dropped, provided it does not beat the newcomer. The caller has
// to hold the lock across this call and the filling of the slot, or another thread could take it.
int Ds3dSound::TakeSlot(float volume, int priority) {
    Guard hold(ds3d_BufferLock);
    if (kind != MIXER_SOFTWARE)
        for (int i = 0; i < slot_count; i++)
            ds3d_UpdateSlotStatus(&slots[i], false);
    // On device kinds a slot with status 0 may still have a ring attached, so it is not free until
    // that is gone.
    for (int i = 0; i < slot_count; i++)
        if (slots[i].status == 0 && (!DeviceKind(kind) || !slots[i].ring)) return i;
    // The score for comparison: priority 3 at volume 0.5 gives 3.0. Against sounds scoring 2.0,
    // 1.0 and 3.0 the one with 1.0 goes; if the lowest is 3.0, the first equal one goes; if all
    // score more, the newcomer is refused.
    float newcomer = priority * volume * 2.0f;
    int lowest = -1, equal = -1;
    for (int i = 0; i < slot_count; i++) {
        const LowLevelSlot &s = slots[i];
        // Loops and streams are never dropped to make room.
        if (s.status & (SSF_LOOPING | SSF_STREAM)) continue;
        float value = (s.play_info ? s.play_info->priority : 0) * s.volume * 2.0f;
        if (value < newcomer &&
            (lowest < 0 || value < (slots[lowest].play_info ? slots[lowest].play_info->priority : 0) *
                                       slots[lowest].volume * 2.0f))
            lowest = i;
        if (value == newcomer && equal < 0) equal = i;
    }
    int drop = lowest >= 0 ? lowest : equal;
    if (drop < 0) return -1;
    HaltBuffer(slots[drop].handle, 2);
    // Mode 2 may release the lock while it waits, so the slot is checked again before it is handed
    // out.
    return slots[drop].status == 0 && !slots[drop].ring ? drop : -1;
}

bool Ds3dSound::CreateSlotBuffer(LowLevelSlot *slot, uint32_t bytes, bool streaming) {
    slot->buffer_kind = kind;
    if (family == SOUND_FAMILY_A3D) {
        slot->source = a3d_NewSource(bytes, slot->bits, slot->stereo, streaming, 22050, slot->play_type == 2);
        return slot->source != nullptr;
    }
    uint32_t flags =
        (slot->play_type == 2 ? uint32_t{ABUF_3D} : 0u) | (streaming ? uint32_t{ABUF_STREAM} : 0u);
    slot->buffer = device->CreateBuffer(bytes, slot->bits, slot->stereo ? 2 : 1, flags);
    if (slot->buffer && kind == MIXER_EAX) eax_QueryBufferProps(slot->buffer);
    return slot->buffer != nullptr;
}

// Copies the whole sample into the slot's own buffer, which is why a one-shot keeps playing when
// the sample table changes.
bool Ds3dSound::LoadSlotBuffer(LowLevelSlot *slot) {
    if (slot->source) return a3d_LoadSource(slot->source, slot->sample_data, slot->sample_bytes);
    void *p1, *p2;
    uint32_t n1, n2;
    if (!slot->buffer || !slot->buffer->Lock(0, slot->sample_bytes, &p1, &n1, &p2, &n2)) return false;
    std::memcpy(p1, slot->sample_data, n1);
    // A lock may come back in two parts when the range wraps round the buffer's end; the second
    // continues where the first n1 bytes stopped.
    if (p2) std::memcpy(p2, static_cast<const uint8_t *>(slot->sample_data) + n1, n2);
    slot->buffer->Unlock(p1, n1, p2, n2);
    return true;
}

void Ds3dSound::SetPlayPosition(LowLevelSlot *slot) {
    if (!slot->play_info) return;
    // The play record counts frames and the device counts bytes: position 1000 in 16-bit stereo is
    // byte 4000. Negative positions start at 0.
    uint32_t bytes = static_cast<uint32_t>(std::max(slot->play_info->position, 0)) * (slot->stereo ? 2 : 1) *
                     (slot->bits / 8);
    if (slot->source)
        a3d_SetWavePosition(slot->source, bytes);
    else if (slot->buffer)
        slot->buffer->SetPosition(bytes);
}

void Ds3dSound::GetPlayPosition(LowLevelSlot *slot) {
    if (!slot->play_info) return;
    // The lower limit of 1 prevents a division by zero for a slot whose width is below 8 bits.
    int32_t frameBytes = (slot->stereo ? 2 : 1) * std::max<int>(slot->bits / 8, 1);
    // A ring's buffer is refilled over and over, so its device position says nothing about the
    // place in the sample; the ring's own byte count is used. Streams have sound index -1 and
    // leave the record alone.
    if (slot->ring) {
        if (slot->sound_index >= 0) slot->play_info->position = slot->ring->sample_position / frameBytes;
        return;
    }
    int32_t bytes = ds3d_BufferPosition(slot);
    if (bytes >= 0) slot->play_info->position = bytes / frameBytes;
}

bool Ds3dSound::PlaySlotBuffer(LowLevelSlot *slot, float volume, float pan, const SoundPosition *pos,
                               bool looping) {
    NoteChange();
    // Volume and place are set before playback starts, so the sound does not begin at a level left
    // from earlier. Both calls look the slot up by its handle, so its status must already be
    // nonzero.
    if (slot->play_type == 2)
        Move3dBuffer(slot->handle, pos, volume, 1.0f);
    else
        SetPanVolume(slot->handle, volume, pan, 22050);
    if (!slot->ring) SetPlayPosition(slot);
    if (slot->source) {
        a3d_SetPriority(slot->source, A3dPriority(slot->play_info ? slot->play_info->priority : 0));
        a3d_PlaySource(slot->source, looping);
        return true;
    }
    return slot->buffer && slot->buffer->Play(looping);
}

namespace {
// Does not lower the sample's use count; a caller that has raised it lowers it first.
void FreeSlot(LowLevelSlot *slot) {
    ds3d_ReleaseBuffer(slot);
    delete slot->ring;
    slot->ring = nullptr;
    slot->status = 0;
}

void UseSample(int sound, int change) {
    const SampleFile *f = SampleOf(sound);
    if (!f) return;
    SampleFile &file = SoundFiles[Sounds[sound].sample_index];
    // Stops at 0, so an extra release cannot make the count negative.
    file.use_count = std::max(file.use_count + change, 0);
}

// A one-shot plays the loaded sample whole, in whichever width it was loaded.
void PointAtSample(LowLevelSlot *slot, const SampleFile *f) {
    slot->stereo = 0;
    slot->bits = f->sample_8bit ? 8 : 16;
    slot->sample_data = f->sample_8bit ? static_cast<const void *>(f->sample_8bit) : f->sample_16bit;
    slot->sample_bytes = f->np_sample_length * (slot->bits / 8);
}
} // namespace

LowLevelSlot *Ds3dSound::ClaimSlot(SoundPlayInfo *info, int sound, float volume, int playType) {
    // Loading comes before TakeSlot so that a sample that cannot be read does not cost another
    // sound its slot.
    if (!EnsureSampleLoaded(sound)) return nullptr;
    int i = TakeSlot(volume, info->priority);
    if (i < 0) return nullptr;
    LowLevelSlot *slot = &slots[i];
    play_count++;
    slot->handle = i + 256 * play_count;
    slot->play_info = info;
    slot->sound_index = sound;
    slot->play_type = playType;
    // The slot still counts as free, and SlotOf does not find it, until the caller sets a status;
    // the lock must therefore stay held until then.
    slot->status = 0;
    slot->end_requested = 0;
    slot->volume = volume;
    return slot;
}

int Ds3dSound::Start2dBuffer(SoundPlayInfo *info, int sound, float volume, float pan, bool looping) {
    Guard hold(ds3d_BufferLock);
    if (!opened || kind == MIXER_NONE || !info) return -1;
    ds3d_ChannelVolumes(volume, pan, &info->left_volume, &info->right_volume);
    LowLevelSlot *slot = ClaimSlot(info, sound, volume, 1);
    if (!slot) return -1;
    // No buffer is made for the software mixer: the left and right volumes written above and this
    // status are all that is set up here.
    if (kind == MIXER_SOFTWARE) {
        slot->status = looping ? SSF_LOOPING : SSF_PLAYING;
        return slot->handle;
    }
    if (looping) {
        if (!StartRingLoop(slot, 1, volume, pan, nullptr)) {
            FreeSlot(slot);
            return -1;
        }
        return slot->handle;
    }
    PointAtSample(slot, SampleOf(sound));
    if (!CreateSlotBuffer(slot, slot->sample_bytes, false)) {
        FreeSlot(slot);
        return -1;
    }
    UseSample(sound, 1);
    if (!LoadSlotBuffer(slot)) {
        UseSample(sound, -1);
        FreeSlot(slot);
        return -1;
    }
    // Set before PlaySlotBuffer, whose volume call would otherwise not find the handle and do
    // nothing.
    slot->status = SSF_PLAYING;
    if (!PlaySlotBuffer(slot, volume, pan, nullptr, false)) {
        UseSample(sound, -1);
        FreeSlot(slot);
        return -1;
    }
    return slot->handle;
}

int Ds3dSound::Start3dBuffer(SoundPlayInfo *info, int sound, const SoundPosition *pos, float volume,
                             bool looping, float) {
    Guard hold(ds3d_BufferLock);
    // The range check has to come before Place2d, which indexes Sounds without one of its own.
    if (!opened || !info || sound < 0 || sound >= MAX_SOUNDS || !Sounds[sound].used) return -1;
    // Kinds without 3D get a volume and pan worked out from the listener's current place. A source
    // at or beyond its maximum distance takes no slot and returns -1.
    if (!ThreeDKind(kind)) {
        float pan = 0;
        if (!Place2d(this, sound, pos, &volume, &pan)) return -1;
        return Start2dBuffer(info, sound, volume, pan, looping);
    }
    ds3d_ChannelVolumes(volume, 0, &info->left_volume, &info->right_volume);
    LowLevelSlot *slot = ClaimSlot(info, sound, volume, 2);
    if (!slot) return -1;
    if (looping) {
        if (!StartRingLoop(slot, 2, volume, 0, pos)) {
            FreeSlot(slot);
            return -1;
        }
        return slot->handle;
    }
    PointAtSample(slot, SampleOf(sound));
    if (!CreateSlotBuffer(slot, slot->sample_bytes, false)) {
        FreeSlot(slot);
        return -1;
    }
    UseSample(sound, 1);
    slot->status = SSF_PLAYING;
    if (!LoadSlotBuffer(slot) || !PlaySlotBuffer(slot, volume, 0, pos, false)) {
        UseSample(sound, -1);
        FreeSlot(slot);
        return -1;
    }
    return slot->handle;
}

void Ds3dSound::Move3dBuffer(int handle, const SoundPosition *pos, float volume, float) {
    Guard hold(ds3d_BufferLock);
    LowLevelSlot *slot = SlotOf(handle);
    if (!slot) return;
    int sound = slot->sound_index;
    bool known = sound >= 0 && sound < MAX_SOUNDS;
    if (!ThreeDKind(kind)) {
        float pan = 0;
        // Unlike at the start, a source that moves out of range keeps its slot and is only
        // silenced, so it can be heard again when it comes back.
        if (!known || !Place2d(this, sound, pos, &volume, &pan)) volume = 0;
        SetPanVolume(handle, volume, pan, 22050);
        return;
    }
    float maxDistance = known ? Sounds[sound].max_distance : 1000.0f;
    slot->volume = volume;
    NoteChange();
    if (slot->source) {
        a3d_SetGain(slot->source, std::min(volume, 1.0f));
        a3d_SetMinMaxDistance(slot->source, 30.0f, maxDistance);
        if (pos && pos->orient) a3d_SetOrientation(slot->source, &pos->orient->f, &pos->orient->u);
        if (pos && pos->position) a3d_SetPosition(slot->source, pos->position);
        if (pos && pos->velocity) a3d_SetVelocity(slot->source, pos->velocity);
        return;
    }
    if (!slot->buffer) return;
    Audio3dParams p;
    p.min_distance = kind == MIXER_EAX ? 30.0f : (known ? Sounds[sound].min_distance : 30.0f);
    p.max_distance = maxDistance;
    if (pos && pos->orient) p.cone = Vec(&pos->orient->f);
    if (pos) {
        p.position = Vec(pos->position);
        p.velocity = Vec(pos->velocity);
    }
    // Volume and 3D settings are held back between Defer and Commit so that they take effect
    // together.
    device->Defer();
    slot->buffer->SetVolume(ds3d_VolumeToDecibels(volume));
    slot->buffer->Set3d(p);
    device->Commit();
}

void Ds3dSound::SetPanVolume(int handle, float volume, float pan, int frequency) {
    Guard hold(ds3d_BufferLock);
    LowLevelSlot *slot = SlotOf(handle);
    if (!slot) return;
    if (slot->play_info)
        ds3d_ChannelVolumes(volume, pan, &slot->play_info->left_volume, &slot->play_info->right_volume);
    slot->volume = volume;
    NoteChange();
    if (slot->source) {
        a3d_SetGain(slot->source, volume);
        // The gain already carries the volume, so these are pure balance factors: pan 0.25 gives
        // 0.75 left and 1 right, pan -0.25 gives 1 left and 0.75 right.
        a3d_SetPanValues(slot->source, pan > 0 ? 1.0f - pan : 1.0f, pan >= 0 ? 1.0f : pan + 1.0f);
    } else if (slot->buffer) {
        slot->buffer->SetVolume(ds3d_VolumeToDecibels(volume));
        slot->buffer->SetPan(ds3d_PanToDevice(pan));
        slot->buffer->SetFrequency(static_cast<uint32_t>(frequency));
    }
}

int Ds3dSound::StartStream(SoundPlayInfo *info) {
    Guard hold(ds3d_BufferLock);
    if (!opened || kind == MIXER_NONE || !info) return -1;
    float l = info->left_volume, r = info->right_volume;
    float louder = std::max(l, r);
    int i = TakeSlot(louder, info->priority);
    if (i < 0) return -1;
    LowLevelSlot *slot = &slots[i];
    play_count++;
    slot->handle = i + 256 * play_count;
    slot->play_info = info;
    // A stream has no entry in the sound table; -1 keeps it out of the sample lookups and use
    // counts.
    slot->sound_index = -1;
    slot->play_type = 1;
    slot->volume = louder;
    if (kind == MIXER_SOFTWARE) {
        slot->status = SSF_STREAM;
        return slot->handle;
    }
    // Recovers the pan from the two channel volumes: left 0.8 and right 0.6 give 0.6 / 0.8 - 1 =
    // -0.25. If both are 0, the pan stays 0 and nothing is divided.
    float pan = 0;
    if (l > r)
        pan = r / l - 1.0f;
    else if (r > 0)
        pan = 1.0f - l / r;
    if (!StartStreamBuffer(slot, louder, pan)) {
        FreeSlot(slot);
        return -1;
    }
    return slot->handle;
}

// Parts missing from pos keep their earlier values, and the device receives the full listener each
// time. The orientation is stored as right, up, forward, the order Place2d reads. It is kept for
// all kinds, since those without 3D need it for their own pan and volume.
void Ds3dSound::PlaceListener(const SoundPosition *pos) {
    if (!pos) return;
    Guard hold(ds3d_BufferLock);
    if (pos->orient) {
        const Matrix3 &m = *pos->orient;
        const float o[9] = {m.r.x, m.r.y, m.r.z, m.u.x, m.u.y, m.u.z, m.f.x, m.f.y, m.f.z};
        std::memcpy(listener_orient, o, sizeof o);
    }
    if (pos->position) {
        listener_position[0] = pos->position->x;
        listener_position[1] = pos->position->y;
        listener_position[2] = pos->position->z;
    }
    if (pos->velocity) {
        listener_velocity[0] = pos->velocity->x;
        listener_velocity[1] = pos->velocity->y;
        listener_velocity[2] = pos->velocity->z;
    }
    const float *o = listener_orient;
    Vector3 forward{o[6], o[7], o[8]}, up{o[3], o[4], o[5]};
    Vector3 position{listener_position[0], listener_position[1], listener_position[2]};
    Vector3 velocity{listener_velocity[0], listener_velocity[1], listener_velocity[2]};
    NoteChange();
    if (kind == MIXER_A3D) {
        a3d_SetListenerOrientation(&forward, &up);
        a3d_SetListenerPosition(&position);
        a3d_SetListenerVelocity(&velocity);
    } else if ((kind == MIXER_DS3D || kind == MIXER_EAX) && device) {
        AudioListener l{Vec(&position), Vec(&velocity), Vec(&forward), Vec(&up)};
        device->Defer();
        device->SetListener(l);
        device->Commit();
    }
}

void Ds3dSound::SilenceEverything() {
    Guard hold(ds3d_BufferLock);
    for (int i = 0; i < slot_count; i++)
        if (slots[i].status) HaltBuffer(slots[i].handle, 1);
}

bool Ds3dSound::IsBufferPlaying(int handle) {
    Guard hold(ds3d_BufferLock);
    return SlotOf(handle) != nullptr;
}

int Ds3dSound::FindInstanceOf(int sound) {
    Guard hold(ds3d_BufferLock);
    for (int i = 0; i < slot_count; i++)
        if (slots[i].status && slots[i].sound_index == sound) return slots[i].handle;
    return -1;
}

// Mode 0 lets a loop play out to its end, mode 1 stops without waiting for the stream thread, and
// mode 2 waits until a ring is finished and frees it. An unknown or stale handle is ignored.
void Ds3dSound::HaltBuffer(int handle, int mode) {
    Guard hold(ds3d_BufferLock);
    LowLevelSlot *slot = SlotOf(handle);
    if (!slot) return;
    NoteChange();
    if (mode == 0) {
        slot->end_requested = 1;
        slot->status = static_cast<uint8_t>((slot->status & ~SSF_LOOPING) | SSF_PLAYING);
        if ((slot->status & SSF_SEGMENTED) && slot->ring && slot->ring->ended < 1) {
            slot->ring->ended = 0;
            ds3d_NextLoopSegment(slot);
        }
        return;
    }
    if (!DeviceKind(kind)) {
        slot->status = 0;
        return;
    }
    if (slot->ring && family == SOUND_FAMILY_DSOUND) {
        // The caller may free or reuse its play record as soon as this returns, while the stream thread
        // has yet to stop the ring: the position is read back now and the slot forgets the record.
        GetPlayPosition(slot);
        slot->play_info = nullptr;
        ds3d_RequestStreamStop(slot);
        if (mode == 2) {
            ds3d_WaitStreamFinished(slot);
            // The wait let go of the lock: the slot may have been freed and taken meanwhile.
            if (slot->handle == handle && slot->ring) ds3d_FreeStreamState(slot);
        }
        return;
    }
    if (slot->ring) {
        delete slot->ring;
        slot->ring = nullptr;
    }
    // The position has to be read before the buffer is released, since it comes from the buffer.
    GetPlayPosition(slot);
    ds3d_ReleaseBuffer(slot);
    if (slot->sound_index >= 0) UseSample(slot->sound_index, -1);
    slot->status = 0;
}

void Ds3dSound::PauseOne(int handle) {
    Guard hold(ds3d_BufferLock);
    if (DeviceKind(kind))
        for (int i = 0; i < slot_count; i++)
            ds3d_UpdateSlotStatus(&slots[i], false);
    LowLevelSlot *slot = SlotOf(handle);
    if (!slot || (slot->status & SSF_PAUSED)) return;
    NoteChange();
    // Added to the other status bits, which stay as they are, so the slot remains taken and
    // ResumeOne can tell how to restart it.
    slot->status |= SSF_PAUSED;
    ds3d_StopBuffer(slot);
}

void Ds3dSound::ResumeOne(int handle) {
    Guard hold(ds3d_BufferLock);
    LowLevelSlot *slot = SlotOf(handle);
    if (!slot || !(slot->status & SSF_PAUSED)) return;
    NoteChange();
    slot->status &= ~SSF_PAUSED;
    if (slot->source) {
        // A segmented sound restarts as a loop only while its ring's ended is still 0; A3D streams
        // always do.
        bool loop = (slot->status & SSF_A3D_STREAM) ||
                    ((slot->status & SSF_SEGMENTED) && slot->ring && slot->ring->ended == 0);
        a3d_PlaySource(slot->source, loop);
    } else if (slot->buffer) {
        // Ring buffers are refilled as they go round, so they must loop on the device even if the
        // sound itself plays once.
        slot->buffer->Play(slot->ring != nullptr || (slot->status & SSF_LOOPING));
    }
}

void Ds3dSound::PauseEverything() {
    Guard hold(ds3d_BufferLock);
    for (int i = 0; i < slot_count; i++)
        if (slots[i].status) PauseOne(slots[i].handle);
}

void Ds3dSound::ResumeEverything() {
    Guard hold(ds3d_BufferLock);
    for (int i = 0; i < slot_count; i++)
        if (slots[i].status) ResumeOne(slots[i].handle);
}

// Succeeds at once if data of either width are present; otherwise it reads the file in the width
// the current quality calls for. ChangeQuality therefore sets quality before it calls this.
bool Ds3dSound::EnsureSampleLoaded(int sound) {
    if (sound < 0 || sound >= MAX_SOUNDS || !Sounds[sound].used) return false;
    int file = Sounds[sound].sample_index;
    if (file < 0 || file >= MAX_SOUND_FILES) return false;
    SampleFile &f = SoundFiles[file];
    if (f.used && (f.sample_8bit || f.sample_16bit) && f.np_sample_length > 0) return true;
    return sound_ReadWaveFile(f.name, Sounds[sound].import_volume, file, quality == 1, true, nullptr);
}

bool Ds3dSound::ChangeQuality(uint8_t q) {
    Guard hold(ds3d_BufferLock);
    if (q == quality) return true;
    // Playback is halted while the sample data are replaced, and the lock is held until the slots
    // have been pointed at the new data.
    PauseEverything();
    quality = q;
    for (int i = 0; i < MAX_SOUNDS; i++) {
        if (!Sounds[i].used) continue;
        int file = Sounds[i].sample_index;
        if (file < 0 || file >= MAX_SOUND_FILES || !SoundFiles[file].used) continue;
        SampleFile &f = SoundFiles[file];
        if (q == 1 && f.sample_8bit) {
            // The lost precision cannot be rebuilt from 8-bit data, so the file is read again.
            sound_DropWaveData(file);
            EnsureSampleLoaded(i);
        } else if (q == 0 && f.sample_16bit) {
            auto *bytes = static_cast<uint8_t *>(mem_malloc(std::max(f.np_sample_length, 1)));
            for (int s = 0; s < f.np_sample_length; s++)
                bytes[s] = static_cast<uint8_t>((f.sample_16bit[s] + 32767) >> 8);
            mem_free(f.sample_16bit);
            // With this pointer null, a second sound that shares the same file skips the
            // conversion.
            f.sample_16bit = nullptr;
            f.sample_8bit = bytes;
        }
    }
    // The old data are gone. What reads a sample as it plays follows it to its new place and width, from
    // where it was; the software mixer reads the table itself, and a one-shot's buffer holds a copy of its
    // own. A sound whose data could not be had again is stopped.
    for (int i = 0; i < slot_count; i++) {
        LowLevelSlot *slot = &slots[i];
        if (!slot->status || slot->sound_index < 0) continue;
        const SampleFile *f = SampleOf(slot->sound_index);
        const bool data = f && (f->sample_8bit || f->sample_16bit);
        if (kind == MIXER_SOFTWARE) {
            // The table entry has no data left to mix, so the slot is given up.
            if (!data) HaltBuffer(slot->handle, 1);
        } else if (slot->status & SSF_SEGMENTED) {
            if (data)
                PointAtSample(slot, f);
            else
                HaltBuffer(slot->handle, 1);
        } else if (slot->ring && !slot->ring->stop_requested && !slot->ring->finished) {
            if (!data || !RemakeRingLoop(slot)) HaltBuffer(slot->handle, 1);
        }
    }
    ResumeEverything();
    return true;
}

bool Ds3dSound::ChangeMixer(uint8_t k) {
    if (k == kind) return true;
    // Saved before Close, which sets slot_count to 0. Sounds playing at this point are stopped and
    // do not carry over to the new kind.
    int count = slot_count;
    void *app = window;
    Close();
    Open(k, app, count);
    ChangeQuality(quality);
    return true;
}

void Ds3dSound::OpenFrame() {
    Guard hold(ds3d_BufferLock);
    last_frame_ms = timer_Milliseconds64();
    // Changes still pending from before this frame are sent to A3D first; the flag is then cleared
    // for the new frame.
    if (family == SOUND_FAMILY_A3D && pending_changes) a3d_Flush();
    in_frame = true;
    pending_changes = false;
    if (DeviceKind(kind))
        for (int i = 0; i < slot_count; i++)
            ds3d_UpdateSlotStatus(&slots[i], true);
}

void Ds3dSound::CloseFrame() {
    if (family == SOUND_FAMILY_A3D && kind == MIXER_A3D) a3d_FlushFrame();
    DescribeError();
    in_frame = false;
}

bool Ds3dSound::SetRoomAcoustics(float volume, float damping, float decay) {
    if (kind == MIXER_A3D) return a3d_SetReverbTime(volume, damping, decay);
    if (kind == MIXER_EAX) return eax_SetEnvironment(volume, damping, decay);
    return false;
}

// The value is remembered whatever the kind. A3D receives it only while Doppler is switched on,
// and 0 otherwise.
void Ds3dSound::SetDopplerFactor(const SoundDopplerRecord *record) {
    if (!record || !(record->flags & 1)) return;
    Doppler.value = record->value;
    Doppler.flags |= 1;
    if (kind == MIXER_A3D) a3d_SetDopplerScale(DopplerOn ? record->value : 0.0f);
}

void Ds3dSound::DopplerFactor(SoundDopplerRecord *record) {
    if (record && (record->flags & 1)) record->value = Doppler.value;
}

void Ds3dSound::ConfigureGeometry(const SoundGeometryConfig *config) {
    if (!config) return;
    if (config->flags & 1) {
        DopplerOn = config->doppler_on;
        // Sends the remembered value again so that the new switch setting reaches A3D at once.
        SoundDopplerRecord d{1, Doppler.value};
        SetDopplerFactor(&d);
    }
    if (config->flags & 2) {
        // The old geometry goes even when a new one is to be made. If Init fails the pointer is
        // null again, so callers of GeometryInterface never get a half-built object.
        delete geometry;
        geometry = nullptr;
        if (config->geometry_on && kind == MIXER_A3D) {
            geometry = new SoundGeometry;
            if (!geometry->Init(this)) {
                delete geometry;
                geometry = nullptr;
            }
        }
        GeometryPresent = geometry != nullptr;
    }
}

// Bit 1 stands for Doppler and bit 2 for geometry; only A3D reports them. The record may be null
// when just the returned bits are wanted.
uint32_t Ds3dSound::AcousticsState(SoundAcousticsRecord *record) {
    uint32_t caps = kind == MIXER_A3D ? 3 : 0;
    if (record) {
        record->caps = caps;
        if (record->flags & 1) record->doppler_on = DopplerOn;
    }
    return caps;
}

bool Ds3dSound::SupportsOcclusion() {
    return kind == MIXER_EAX && (eax_Caps() & AENV_LOWPASS);
}

void Ds3dSound::SetSoundOcclusion(int handle, float occlusion) {
    if (kind != MIXER_EAX) return;
    Guard hold(ds3d_BufferLock);
    LowLevelSlot *slot = SlotOf(handle);
    if (slot && slot->buffer) eax_SetOcclusion(slot->buffer, occlusion);
}
