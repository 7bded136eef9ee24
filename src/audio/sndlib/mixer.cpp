/*
 * Sound slots reach the output in two ways. Software slots are summed into a 32-bit accumulator,
 * clamped to 16 bits and written into a looping primary buffer, which the mixer pass keeps filled
 * a fixed distance ahead of the play cursor. Slots with their own buffer play from a ring of two
 * halves, and the half just left by the cursor is refilled from a sample or a stream callback. Two
 * threads drive this work and share the slots with the callers under ds3d_BufferLock. A ring is
 * primed before it is marked active, and it is marked finished before its state is freed.
 */
#include "audio/sndlib/lowlevel.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/soundtable.h"
#include "platform/audiodevice.h"

SoftwareMixer ds3d_Mixer;
// Interleaved left and right sums, two values per frame. Its size sets the largest number of
// frames one ds3d_MixSamples call can mix.
std::vector<int32_t> ds3d_Accumulator;
// The stop flag is the request and the running flag is the answer: the stream thread clears the
// second as its last act, and waiting code polls it.
std::atomic<bool> ds3d_StreamStop{false};
std::atomic<bool> ds3d_StreamRunning{false};
// Gives each new ring its phase. It may wrap at 256 without harm, because only the low two bits
// are compared with the pass number.
uint8_t ds3d_RingCounter = 0;
// 0 lets a stream pass begin, 1 holds passes back while the thread is being started, and 2 marks a
// pass in progress.
std::atomic<uint16_t> ds3d_PassGate{0};

namespace {

std::thread StreamThread;
constexpr uint32_t RING_BYTES = 4096;

// A program that ends without closing the library still has its threads stopped before their handles go.
struct ThreadReaper {
    // Destroying a std::thread that is still joinable ends the program through std::terminate.
    // Reaper is defined after both thread objects, so it is destroyed before them and can join
    // them here.
    ~ThreadReaper() {
        ds3d_Mixer.stop = true;
        ds3d_StreamStop = true;
        if (ds3d_Mixer.thread.joinable()) ds3d_Mixer.thread.join();
        if (StreamThread.joinable()) StreamThread.join();
    }
} Reaper;

using Guard = std::lock_guard<SoundLibraryLock>;

void Nap() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Goes from sound to sample file and gives null if either index is out of range or either entry is
// unused, so callers need one test for a sound whose file has gone.
const SampleFile *SampleOf(int sound) {
    if (sound < 0 || sound >= MAX_SOUNDS || !Sounds[sound].used) return nullptr;
    int file = Sounds[sound].sample_index;
    if (file < 0 || file >= MAX_SOUND_FILES || !SoundFiles[file].used) return nullptr;
    return &SoundFiles[file];
}

// A source of sample values for the mixer: mono or stereo, 8-bit unsigned or 16-bit signed.
struct MixSource {
    const uint8_t *bytes8 = nullptr;
    const int16_t *bytes16 = nullptr;
    bool stereo = false;
    int32_t count = 0; // frames
};

// One channel's value at a frame; ch 1 is the right channel of stereo data.
inline int32_t ValueAt(const MixSource &s, int32_t frame, int ch) {
    // Stereo data is interleaved: frame 3 of channel 1 is element 7. Mono data ignores the
    // channel.
    int32_t i = s.stereo ? 2 * frame + ch : frame;
    // Unsigned 8-bit data is centred on 128 and is brought to the 16-bit range: 0 becomes -32768,
    // 128 becomes 0 and 255 becomes 32512.
    return s.bytes16 ? s.bytes16[i] : (static_cast<int32_t>(s.bytes8[i]) - 128) * 256;
}

// The value heard at a frame with the muffling: slight means the mean of the neighbours at odd frames,
// strong a straight line between every fourth frame. Neighbours past the end repeat the last frame.
inline int32_t Muffled(const MixSource &s, int32_t p, int muffle, int ch) {
    if (muffle == 0) return ValueAt(s, p, ch);
    int32_t last = s.count - 1;
    if (muffle == 1) {
        if ((p & 1) == 0) return ValueAt(s, p, ch);
        return (ValueAt(s, p - 1, ch) + ValueAt(s, std::min(p + 1, last), ch)) >> 1;
    }
    // Clearing the low two bits finds the start of the group of four. With a = 0 at frame 4 and b
    // = 400 at frame 8, frames 5, 6 and 7 give 100, 200 and 300.
    int32_t base = p & ~3;
    int32_t a = ValueAt(s, base, ch), b = ValueAt(s, std::min(base + 4, last), ch);
    switch (p & 3) {
    case 0:
        return a;
    case 1:
        return (3 * a + b) >> 2;
    case 2:
        return (a + b) >> 1;
    default:
        return (a + 3 * b) >> 2;
    }
}

// Adds n frames to what other slots left in acc, with gains in 1/1024 units. There is no range
// check here: the caller must keep pos + n within the source's count and advance acc itself. Mono
// data goes to both sides, while stereo data takes gl on the left and gr on the right.
void MixFrames(const MixSource &s, int32_t pos, int32_t n, int muffle, int32_t gl, int32_t gr, int32_t *acc) {
    if (s.stereo) {
        for (int32_t i = 0; i < n; i++) {
            acc[2 * i] += Muffled(s, pos + i, muffle, 0) * gl;
            acc[2 * i + 1] += Muffled(s, pos + i, muffle, 1) * gr;
        }
        return;
    }
    // Unmuffled mono reads the array directly, which gives the same values as Muffled without a
    // call for each frame.
    if (muffle == 0 && s.bytes16) {
        const int16_t *d = s.bytes16 + pos;
        for (int32_t i = 0; i < n; i++) {
            acc[2 * i] += d[i] * gl;
            acc[2 * i + 1] += d[i] * gr;
        }
        return;
    }
    if (muffle == 0) {
        const uint8_t *d = s.bytes8 + pos;
        for (int32_t i = 0; i < n; i++) {
            int32_t v = (static_cast<int32_t>(d[i]) - 128) * 256;
            acc[2 * i] += v * gl;
            acc[2 * i + 1] += v * gr;
        }
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        int32_t v = Muffled(s, pos + i, muffle, 0);
        acc[2 * i] += v * gl;
        acc[2 * i + 1] += v * gr;
    }
}

// Turns the stream's size in bytes into frames: 4096 bytes of 16-bit stereo are 1024 frames. A
// partial frame at the end is dropped by the division. On false the count is 0, which MixSlot
// takes as the sign to ask for a refill.
bool StreamSource(const SoundPlayInfo *info, MixSource *s) {
    *s = MixSource{};
    if (!info->data || info->size <= 0) return false;
    switch (info->stream_format) {
    case SIF_8BIT_MONO:
        s->bytes8 = static_cast<const uint8_t *>(info->data);
        s->count = info->size;
        break;
    case SIF_16BIT_MONO:
        s->bytes16 = static_cast<const int16_t *>(info->data);
        s->count = info->size / 2;
        break;
    case SIF_8BIT_STEREO:
        s->bytes8 = static_cast<const uint8_t *>(info->data);
        s->stereo = true;
        s->count = info->size / 2;
        break;
    case SIF_16BIT_STEREO:
        s->bytes16 = static_cast<const int16_t *>(info->data);
        s->stereo = true;
        s->count = info->size / 4;
        break;
    default:
        return false;
    }
    return s->count > 0;
}

// Loop points come from table files: the end is cut to the last sample, the start to the end.
void CutLoop(int32_t count, int32_t *start, int32_t *end) {
    *end = std::clamp(*end, 0, std::max(count - 1, 0));
    *start = std::clamp(*start, 0, *end);
}

// Mixes one slot's frames into the accumulator; false when the slot has no data.
void MixSlot(Ds3dSound *ll, LowLevelSlot *slot, int32_t frames) {
    SoundPlayInfo *info = slot->play_info;
    if (!info) return;
    MixSource src;
    int32_t loopStart = 0, loopEnd = 0;
    bool stream = slot->status & SSF_STREAM;
    if (stream) {
        // A stream chunk is treated as a loop over its whole length, so both share the code below;
        // the difference is that its end brings a refill instead of a jump back.
        if (StreamSource(info, &src)) loopEnd = src.count - 1;
    } else {
        const SampleFile *f = SampleOf(slot->sound_index);
        // The sample data went away under a playing slot. The slot is cleared, and the error code
        // makes ds3d_MixSamples leave its destination unwritten.
        if (!f || (!f->sample_8bit && !f->sample_16bit)) {
            ll->error_code = SOUND_ERR_NO_DATA;
            ll->AppendError("ASSERT(sample_16bit || sample_8bit)\nNo data found for sound file: %s",
                            f ? f->name : "");
            slot->status = 0;
            return;
        }
        src.bytes8 = f->sample_8bit;
        // If a file has both forms the 8-bit one is used, because ValueAt prefers bytes16 whenever
        // it is set.
        src.bytes16 = f->sample_8bit ? nullptr : f->sample_16bit;
        src.count = f->np_sample_length;
        loopStart = Sounds[slot->sound_index].loop_start;
        loopEnd = Sounds[slot->sound_index].loop_end;
        CutLoop(src.count, &loopStart, &loopEnd);
    }
    // Gains are fixed point with 1024 for full volume. A full-scale sample is then about 33.5
    // million, so 64 such voices still fit in a 32-bit sum.
    int32_t gl = static_cast<int32_t>(info->left_volume * 1024.0f);
    int32_t gr = static_cast<int32_t>(info->right_volume * 1024.0f);
    int32_t *acc = ds3d_Accumulator.data();
    int32_t pos = std::max(info->position, 0);
    int32_t left = frames;
    // Each stream refill or loop wrap makes progress; the bound stops a callback that hands out nothing.
    for (int turns = 0; left > 0 && turns < 4 * frames + 8; turns++) {
        // The current chunk is used up. The callback is asked for the next one unless data is
        // already null, which marks the end of the stream.
        if (stream && src.count == 0) {
            if (info->refill && info->data) {
                info->data = info->refill(info->user_data, info->param, &info->size);
                pos = 0;
                if (StreamSource(info, &src)) {
                    loopEnd = src.count - 1;
                    continue;
                }
            }
            slot->status &= ~SSF_STREAM;
            break;
        }
        // A loop of no length turns into a sound that plays through once. This must come before
        // the wrap below, which divides by the loop length.
        if ((slot->status & SSF_LOOPING) && !stream && loopStart == loopEnd) slot->status = SSF_PLAYING;
        if (stream || (slot->status & SSF_LOOPING)) {
            // A position past the end of a stream chunk becomes the count, so n below is 0 and the
            // turn goes straight on to the refill.
            if (pos > loopEnd) {
                if (stream)
                    pos = src.count;
                else
                    pos = loopStart + (pos - loopStart) % (loopEnd - loopStart);
            }
            // loopEnd is the last frame played, hence the 1: from position 90 to an end of 99
            // there are 10 frames.
            int32_t n = loopEnd - pos + 1;
            if (left < n) {
                MixFrames(src, pos, left, info->muffle, gl, gr, acc);
                pos += left;
                left = 0;
                break;
            }
            if (n > 0) MixFrames(src, pos, n, info->muffle, gl, gr, acc);
            acc += 2 * n;
            left -= n;
            if (stream && left == 0) {
                // Ran out just as the block filled: the next block starts with the refill, not this data
                // again.
                pos = src.count;
            } else if (stream) {
                src.count = 0; // the data ran out: the refill comes at the next turn
                pos = 0;
            } else {
                pos = loopStart;
            }
            continue;
        }
        // Plays once to the end of the sample. A loop whose looping bit was cleared also comes
        // here and carries on from its position through the rest of the data.
        int32_t n = std::min(src.count - pos, left);
        if (n <= 0) break;
        // A slot silent on both sides skips the mixing, but its position still moves on, so it is
        // in the right place when the volume comes back.
        if (gl > 0 || gr > 0) MixFrames(src, pos, n, info->muffle, gl, gr, acc);
        acc += 2 * n;
        pos += n;
        left -= n;
    }
    info->position = pos;
    // Sounds that play once are halted when their data is used up. Loops and streams are left out,
    // since their position may stand at the end between blocks.
    if (slot->status && !(slot->status & (SSF_LOOPING | SSF_STREAM)) && pos >= src.count)
        ll->HaltBuffer(slot->handle, 1);
}

} // namespace

// The software mixer ---------------------------------------------------------------------------------

void ds3d_MixSamples(int16_t *dest, uint32_t bytes) {
    Ds3dSound *ll = ll_sound_ptr;
    // After an error nothing more is mixed and the destination keeps what it had.
    if (!ll || ll->error_code != SOUND_ERR_NONE) return;
    Guard hold(ds3d_BufferLock);
    int32_t frames = static_cast<int32_t>(bytes / 4);
    // The request is cut to what the accumulator can hold.
    frames = std::min<int32_t>(frames, static_cast<int32_t>(ds3d_Accumulator.size() / 2));
    if (frames <= 0) return;
    std::fill(ds3d_Accumulator.begin(), ds3d_Accumulator.begin() + 2 * frames, 0);
    for (int i = 0; i < ll->slot_count; i++) {
        LowLevelSlot *slot = &ll->slots[i];
        if (slot->status == 0 || (slot->status & SSF_PAUSED)) continue;
        MixSlot(ll, slot, frames);
    }
    // MixSlot may have raised an error during the loop, so the code is tested again before
    // anything is written.
    if (ll->error_code != SOUND_ERR_NONE) return;
    const int32_t *acc = ds3d_Accumulator.data();
    // Takes the gain scale out again, then clamps. Two voices at 30000 with full gain sum to
    // 61440000, which divides to 60000 and is written as 32767.
    for (int32_t i = 0; i < 2 * frames; i++)
        dest[i] = static_cast<int16_t>(std::clamp(acc[i] / 1024, -32767, 32767));
}

// Mixes length bytes at a byte offset in the primary buffer and moves the write position past
// them. The lock is held here and taken again in ds3d_MixSamples, so it has to allow nested use by
// one thread.
void ds3d_MixBlock(uint32_t start, uint32_t length) {
    Ds3dSound *ll = ll_sound_ptr;
    AudioBuffer *primary = ds3d_Mixer.primary;
    if (!ll || !primary) return;
    Guard hold(ds3d_BufferLock);
    // A length that splits a frame is refused. The error set here also makes later ds3d_MixSamples
    // calls return early.
    if (length % ll->m_primary_alignment) {
        ll->error_code = SOUND_ERR_ALIGNMENT;
        ll->AppendError("ASSERT((len %% ll_sound_ptr->m_primary_alignment) == 0)\nLen:%d PrA:%d",
                        static_cast<int>(length), static_cast<int>(ll->m_primary_alignment));
        return;
    }
    uint32_t size = ds3d_Mixer.size ? ds3d_Mixer.size : primary->Size();
    start %= size;
    void *p1, *p2;
    uint32_t n1, n2;
    // A range that runs over the buffer's end comes back as two pieces, with p2 null when there is
    // one. If the lock fails, the write position stays, so the next pass tries the same place
    // again.
    if (!primary->Lock(start, length, &p1, &n1, &p2, &n2)) return;
    ds3d_MixSamples(static_cast<int16_t *>(p1), n1);
    if (p2) ds3d_MixSamples(static_cast<int16_t *>(p2), n2);
    primary->Unlock(p1, n1, p2, n2);
    // Wraps with the buffer: start 6000 and length 3000 in 8000 bytes leave the write position at
    // 1000.
    ds3d_Mixer.write_pos = static_cast<int32_t>((start + length) % size);
}

// Tops up the primary buffer so that block_bytes are mixed ahead of the play cursor. It compares
// the cursor with its place at the last pass to tell whether it or the write position has wrapped.
void ds3d_MixerPass() {
    SoftwareMixer &m = ds3d_Mixer;
    AudioBuffer *primary = m.primary;
    Ds3dSound *ll = ll_sound_ptr;
    if (!primary || !ll) return;
    if (!primary->IsPlaying()) primary->Play(true);
    uint32_t c, w;
    primary->GetCursors(&c, &w);
    // Equal cursors are taken to mean that the buffer is not running. It is started again, and the
    // write position is dropped so that it is taken afresh from the device.
    if (c == w) {
        m.write_pos = -1;
        primary->Play(true);
        primary->GetCursors(&c, &w);
        if (c == w) return;
    }
    if (m.write_pos < 0) m.write_pos = static_cast<int32_t>(w);
    // Signed 64-bit copies let the differences below go negative, which unsigned cursors could not
    // show.
    int64_t W = m.write_pos, P = m.last_play, C = c, B = m.block_bytes, S = m.size;
    int64_t amount;
    // The write position lies further along the buffer than the last play cursor, so the distance
    // ahead is W - C. With B = 7000, W = 9000 and C = 4000, 5000 bytes are ready and 2000 are
    // mixed.
    if (P < W) {
        if (P <= C && C < W)
            amount = B - (W - C);
        else
            return; // the play cursor overtook the mix: wait until it is behind the write position again
    } else {
        // The write position had wrapped and the play cursor had not. If the cursor has since
        // wrapped too, the distance is W - C again. Otherwise the buffer size is added: S = 16000,
        // W = 1000 and C = 14000 give 3000 bytes ahead.
        if (C < W)
            amount = B - (W - C);
        else if (C >= P)
            amount = B - (W + S - C);
        else
            return;
    }
    if (amount > 0) {
        // ds3d_MixBlock refuses a length that is not a whole number of frames, so the amount is
        // rounded down: 2058 becomes 2056 at an alignment of 4.
        amount -= amount % ll->m_primary_alignment;
        if (amount >= S) amount = S / 2;
        if (amount > 0) ds3d_MixBlock(static_cast<uint32_t>(W), static_cast<uint32_t>(amount));
    }
    m.last_play = c;
}

namespace {
void MixerThread() {
    audiodev_RaiseThreadPriority();
    while (!ds3d_Mixer.stop) {
        ds3d_MixerPass();
        Nap();
    }
    ds3d_Mixer.running = false;
}

void StreamThreadMain() {
    audiodev_RaiseThreadPriority();
    uint8_t pass = 0;
    while (!ds3d_StreamStop) {
        // Set anew at each turn, because a failed exchange overwrites it with the gate's value and
        // the next attempt would then expect that instead of 0.
        uint16_t open = 0;
        if (ds3d_PassGate.compare_exchange_strong(open, 2)) {
            // The pass number wraps at 256, a multiple of 4, so the turn of four that the rings
            // follow is not disturbed.
            ds3d_StreamPass(pass++);
            ds3d_PassGate = 0;
        }
        Nap();
    }
    ds3d_StreamRunning = false;
}
} // namespace

// Fills in the sizes, mixes the whole buffer once so that there is sound before the first pass,
// and then starts the thread.
bool Ds3dSound::StartMixerThread() {
    SoftwareMixer &m = ds3d_Mixer;
    m.size = m.primary->Size();
    // A block is 40 ms: at a rate of 22050 that is 882 frames, or 3528 bytes with 4-byte frames.
    m.block_frames = static_cast<uint32_t>(primary_rate * 0.04);
    m.block_bytes = m.block_frames * m_primary_alignment;
    m.write_pos = -1;
    ds3d_MixBlock(0, m.size);
    m.stop = false;
    // Without threads this still succeeds, and ds3d_MixerPass then runs when something else calls
    // it.
    if (!device->Threaded()) return true;
    // Set before the thread exists. Set afterwards, it could overwrite the false that a quickly
    // ended thread had already stored.
    m.running = true;
    try {
        m.thread = std::thread(MixerThread);
    } catch (...) {
        m.running = false;
        return false;
    }
    return true;
}

bool Ds3dSound::StartStreamThread() {
    ds3d_RingCounter = 0;
    ds3d_StreamStop = false;
    ds3d_StreamRunning = false;
    // Holds the new thread back from its first pass until the start is complete and the gate is
    // set to 0.
    ds3d_PassGate = 1;
    if (device && !device->Threaded()) {
        ds3d_PassGate = 0;
        return true;
    }
    ds3d_StreamRunning = true;
    try {
        // Assigning to a std::thread that is still joinable ends the program, so an earlier thread
        // must have been joined by StopStreamThread first.
        StreamThread = std::thread(StreamThreadMain);
    } catch (...) {
        ds3d_StreamRunning = false;
        return false;
    }
    ds3d_PassGate = 0;
    return true;
}

void Ds3dSound::StopStreamThread() {
    // The thread needs this lock to finish its pass, so waiting while holding it would hang. The
    // full nesting depth is given up and taken back at the end.
    int depth = ds3d_BufferLock.ReleaseAll();
    if (ds3d_StreamRunning) {
        ds3d_StreamStop = true;
        while (ds3d_StreamRunning)
            Nap();
    }
    if (StreamThread.joinable()) StreamThread.join();
    ds3d_BufferLock.Retake(depth);
}

// Slot buffers -----------------------------------------------------------------------------------------

int32_t ds3d_BufferPosition(LowLevelSlot *slot) {
    // Gives the play position as a byte offset, or -1 for a software slot, a slot without a buffer
    // or a failed query. ds3d_StreamPass leaves a ring alone when it gets a negative value.
    if (slot->buffer_kind == MIXER_A3D) return a3d_GetWavePosition(slot->source);
    if (slot->buffer_kind == MIXER_SOFTWARE || !slot->buffer) return -1;
    uint32_t play, write;
    if (!slot->buffer->GetCursors(&play, &write)) return -1;
    return static_cast<int32_t>(play);
}

// Stops the sound before freeing what it plays from. The pointers are set to null, so a second
// call does nothing.
void ds3d_ReleaseBuffer(LowLevelSlot *slot) {
    if (slot->source) {
        a3d_StopSource(slot->source);
        a3d_ReleaseSource(slot->source);
        slot->source = nullptr;
    }
    if (slot->buffer) {
        slot->buffer->Stop();
        delete slot->buffer;
        slot->buffer = nullptr;
    }
}

void ds3d_StopBuffer(LowLevelSlot *slot) {
    if (slot->source) a3d_StopSource(slot->source);
    if (slot->buffer) slot->buffer->Stop();
}

bool ds3d_LockBuffer(LowLevelSlot *slot, uint32_t offset, uint32_t bytes, void **p1, uint32_t *n1, void **p2,
                     uint32_t *n2) {
    // An A3D source is taken first and the plain buffer second. ds3d_UnlockBuffer chooses in the
    // same order, so a lock and its unlock reach the same object.
    if (slot->source) return a3d_LockSource(slot->source, offset, bytes, p1, n1, p2, n2);
    return slot->buffer && slot->buffer->Lock(offset, bytes, p1, n1, p2, n2);
}

void ds3d_UnlockBuffer(LowLevelSlot *slot, void *p1, uint32_t n1, void *p2, uint32_t n2) {
    if (slot->source)
        a3d_UnlockSource(slot->source);
    else if (slot->buffer)
        slot->buffer->Unlock(p1, n1, p2, n2);
}

// Rings ------------------------------------------------------------------------------------------------

void ds3d_LoopBounds(int sound, int32_t *start, int32_t *end, int32_t *count) {
    // An unusable sound gives a count of 0, and CutLoop then brings both loop points to 0 as well.
    const SampleFile *f = SampleOf(sound);
    *count = f ? f->np_sample_length : 0;
    *start = sound >= 0 && sound < MAX_SOUNDS ? Sounds[sound].loop_start : 0;
    *end = sound >= 0 && sound < MAX_SOUNDS ? Sounds[sound].loop_end : 0;
    CutLoop(*count, start, end);
}

// Copies count bytes from the sample's current position, going round the loop as often as needed.
// The position is kept in the ring in bytes, so a second call for the other piece of a lock
// continues where the first stopped.
void ds3d_FillRingFromSample(LowLevelSlot *slot, uint8_t *dest, uint32_t count) {
    StreamBufferState *ring = slot->ring;
    const uint8_t *base = static_cast<const uint8_t *>(slot->sample_data);
    int32_t start, end, samples;
    ds3d_LoopBounds(slot->sound_index, &start, &end, &samples);
    int32_t bps = ring->is16 ? 2 : 1;
    // The shorter of the two known lengths sets the limit, so the copy stays inside both.
    int32_t total = std::min(samples * bps, slot->sample_bytes);
    int32_t loopStart = start * bps, loopEnd = end * bps;
    // A loop of no length would wrap without end: it plays through once instead.
    if ((slot->status & SSF_LOOPING) && loopEnd <= loopStart)
        slot->status = static_cast<uint8_t>((slot->status & ~SSF_LOOPING) | SSF_PLAYING);
    int32_t pos = std::clamp(ring->sample_position, 0, total);
    int32_t left = static_cast<int32_t>(count);
    // With a loop from 100 to 300, a position of 250 and 500 bytes to fill, this copies 50, 200
    // and 200 bytes, and the code below adds the last 50, leaving the position at 150. A position
    // already past the loop end skips this and plays out the tail.
    while ((slot->status & SSF_LOOPING) && base && pos <= loopEnd && pos + left >= loopEnd) {
        int32_t n = loopEnd - pos;
        std::memcpy(dest, base + pos, n);
        dest += n;
        left -= n;
        pos = loopStart;
    }
    int32_t n = base ? std::clamp(total - pos, 0, left) : 0;
    if (n > 0) std::memcpy(dest, base + pos, n);
    pos += n;
    left -= n;
    ring->sample_position = pos;
    ring->read = base ? base + pos : nullptr;
    ring->remaining = total - pos;
    // The data ended inside this piece: the rest is filled with silence and the ring is marked.
    // Taking the maximum keeps a later stage, 2, from being set back to 1.
    if (left > 0) {
        std::memset(dest + n, ring->fill, left);
        ring->ended = std::max<int8_t>(ring->ended, 1);
    }
}

// Copies from the current chunk and calls the stream's refill whenever it is empty. To fill 2048
// bytes with 500 left and refills of 1000, it copies 500, 1000 and 548, and the remaining 452 wait
// in the ring for the next half.
void ds3d_FillRingFromStream(LowLevelSlot *slot, uint8_t *dest, uint32_t count) {
    StreamBufferState *ring = slot->ring;
    SoundPlayInfo *info = slot->play_info;
    uint32_t done = 0;
    // The limit on turns ends the loop when the callback keeps returning chunks with no bytes in
    // them.
    for (int turns = 0; done < count && turns < 64; turns++) {
        uint32_t n = ring->read ? std::min<uint32_t>(count - done, std::max(ring->remaining, 0)) : 0;
        if (n) std::memcpy(dest + done, ring->read, n);
        done += n;
        ring->read = ring->read ? ring->read + n : nullptr;
        ring->remaining -= static_cast<int32_t>(n);
        if (done >= count) break;
        if (!info || !info->refill || !info->data) break;
        const void *next = info->refill(info->user_data, info->param, &info->size);
        // A null chunk is stored too, so later fills stop at the test above and do not call the
        // callback again after the stream's end.
        info->data = next;
        ring->read = static_cast<const uint8_t *>(next);
        ring->remaining = next ? std::max(info->size, 0) : 0;
        if (!next) break;
    }
    if (done < count) {
        std::memset(dest + done, ring->fill, count - done);
        ring->ended = std::max<int8_t>(ring->ended, 1);
    }
}

namespace {
// half is the byte offset of the half, 0 or half_size, not its number. If the lock fails, nothing
// is copied and the data position stays where it was.
void RefillHalf(LowLevelSlot *slot, uint32_t half, bool stream) {
    void *p1, *p2;
    uint32_t n1, n2;
    if (!ds3d_LockBuffer(slot, half, slot->ring->half_size, &p1, &n1, &p2, &n2)) return;
    auto fill = stream ? ds3d_FillRingFromStream : ds3d_FillRingFromSample;
    fill(slot, static_cast<uint8_t *>(p1), n1);
    if (p2) fill(slot, static_cast<uint8_t *>(p2), n2);
    ds3d_UnlockBuffer(slot, p1, n1, p2, n2);
}

void PrimeBoth(LowLevelSlot *slot, bool stream) {
    // The first half must be filled first, since both fills draw from the same running data
    // position.
    RefillHalf(slot, 0, stream);
    RefillHalf(slot, slot->ring->half_size, stream);
}

// The thread's end of a ring: it stops playing and the main thread may free it.
void StopRing(LowLevelSlot *slot) {
    StreamBufferState *ring = slot->ring;
    // The ring counts in bytes and play_info in samples: 4096 bytes at 16 bits become 2048.
    if (slot->play_info && slot->sound_index >= 0 && slot->bits)
        slot->play_info->position = ring->sample_position / (slot->bits / 8);
    ds3d_StopBuffer(slot);
    // The buffer is stopped before finished is set, because ds3d_UpdateSlotStatus frees the ring
    // once it sees that flag.
    ring->active = 0;
    ring->finished = 1;
    // Takes back the use counted in StartRingLoop. Ring streams have a sound index of -1, so
    // SampleOf gives null and no count changes.
    if (const SampleFile *f = SampleOf(slot->sound_index)) {
        SampleFile &file = SoundFiles[Sounds[slot->sound_index].sample_index];
        file.use_count = std::max(f->use_count - 1, 0);
    }
}

// A half boundary passed: the half just played is refilled. Once the data ran out, the padded half still
// plays out before the ring stops, so the end of the data is heard.
bool TurnHalf(LowLevelSlot *slot, uint32_t now) {
    StreamBufferState *ring = slot->ring;
    if (now == ring->last_half) return false;
    uint32_t played = ring->last_half;
    ring->last_half = now;
    // Say the data runs out while the first half is filled, which sets ended to 1. When the cursor
    // enters that half, ended becomes 2 and the other half gets silence. When the cursor leaves
    // it, the ring stops, with the padded half fully played.
    if (ring->ended >= 2) return true;
    if (ring->ended == 1) ring->ended = 2;
    RefillHalf(slot, played, (slot->status & SSF_STREAM) != 0);
    return false;
}
} // namespace

void ds3d_RefillRingHalf(LowLevelSlot *slot, uint32_t half) {
    RefillHalf(slot, half, false);
}

void ds3d_RefillStreamHalf(LowLevelSlot *slot, uint32_t half) {
    RefillHalf(slot, half, true);
}

// Resets the ring to the start of its sample and fills both halves. The slot's sample data and
// is16 must be set beforehand, and the fields here come before PrimeBoth because the fills read
// and change them.
void ds3d_PrimeRingLoop(LowLevelSlot *slot) {
    StreamBufferState *ring = slot->ring;
    // Consecutive rings get consecutive phases, so four of them are refilled in four different
    // passes.
    ring->phase = ds3d_RingCounter++;
    ring->half_size = RING_BYTES / 2;
    ring->read = static_cast<const uint8_t *>(slot->sample_data);
    ring->remaining = slot->sample_bytes;
    ring->sample_position = 0;
    ring->fill = ring->is16 ? 0 : 0x80;
    ring->ended = 0;
    ring->finished = 0;
    ring->last_half = 0;
    PrimeBoth(slot, false);
    if (slot->buffer) slot->buffer->SetPosition(0);
}

void ds3d_PrimeStreamRing(LowLevelSlot *slot) {
    StreamBufferState *ring = slot->ring;
    ring->phase = ds3d_RingCounter++;
    // Relies on ring_size having been rounded by StartStreamBuffer, so that a half holds whole
    // frames.
    ring->half_size = static_cast<uint32_t>(slot->play_info->ring_size) / 2;
    ring->read = static_cast<const uint8_t *>(slot->play_info->data);
    ring->remaining = slot->play_info->data ? slot->play_info->size : 0;
    ring->fill = ring->is16 ? 0 : 0x80;
    ring->ended = 0;
    ring->finished = 0;
    ring->event = 0;
    ring->last_half = 0;
    PrimeBoth(slot, true);
}

// Plays a looping sample in one of two ways: A3D gets it as separate intro, loop and tail
// segments, and the other family gets a ring that the stream pass keeps filled.
bool Ds3dSound::StartRingLoop(LowLevelSlot *slot, int playType, float volume, float pan,
                              const SoundPosition *pos) {
    const SampleFile *f = SampleOf(slot->sound_index);
    if (!f || (!f->sample_8bit && !f->sample_16bit)) return false;
    slot->play_type = static_cast<int16_t>(playType);
    slot->stereo = 0;
    slot->ring = new StreamBufferState;
    slot->ring->is16 = f->sample_8bit ? 0 : 1;
    slot->bits = f->sample_8bit ? 8 : 16;
    slot->sample_data = f->sample_8bit ? static_cast<const void *>(f->sample_8bit) : f->sample_16bit;
    slot->sample_bytes = f->np_sample_length * (slot->bits / 8);
    if (family == SOUND_FAMILY_A3D) {
        slot->status = SSF_SEGMENTED | SSF_LOOPING;
        // For segments, ended holds the number of the last one started. From -2 the search in
        // ds3d_NextLoopSegment begins at -1, the intro.
        slot->ring->ended = -2;
        slot->volume = volume;
        ds3d_NextLoopSegment(slot);
        if (!slot->source) return false;
        if (playType == 2)
            Move3dBuffer(slot->handle, pos, volume, 1.0f);
        else
            SetPanVolume(slot->handle, volume, pan, 22050);
        return true;
    }
    // Set before the priming, because the fill goes round the loop only when the looping bit is
    // there.
    slot->status = SSF_LOOPING;
    if (!CreateSlotBuffer(slot, RING_BYTES, true)) return false;
    // Counts the sample file as in use while the ring plays; StopRing takes this back.
    SoundFiles[Sounds[slot->sound_index].sample_index].use_count++;
    ds3d_PrimeRingLoop(slot);
    PlaySlotBuffer(slot, volume, pan, pos, true);
    // Set last, since ds3d_StreamPass skips a ring that is not active and so does not touch one
    // still being set up.
    slot->ring->active = 1;
    return true;
}

// Gives a ring a new buffer that matches the sample file's present data, which may have changed
// between 8 and 16 bits, and goes on from the same place in the sound.
bool Ds3dSound::RemakeRingLoop(LowLevelSlot *slot) {
    const SampleFile *f = SampleOf(slot->sound_index);
    StreamBufferState *ring = slot->ring;
    if (!f || (!f->sample_8bit && !f->sample_16bit) || !ring || !slot->buffer) return false;
    // The position is kept in samples over the change: byte 3000 of 8-bit data is sample 3000 and
    // becomes byte 6000 at 16 bits.
    const int32_t frames = ring->sample_position / std::max(slot->bits / 8, 1);
    AudioBuffer *old = slot->buffer;
    const uint8_t oldBits = slot->bits;
    slot->buffer = nullptr;
    slot->bits = f->sample_8bit ? 8 : 16;
    if (!CreateSlotBuffer(slot, RING_BYTES, true)) {
        // The old buffer was not touched yet, so putting back the pointer and the bits leaves the
        // ring as it was.
        slot->buffer = old;
        slot->bits = oldBits;
        return false;
    }
    // The new buffer plays as the old one was told to.
    slot->buffer->SetVolume(old->volume);
    slot->buffer->SetPan(old->pan);
    slot->buffer->SetFrequency(old->frequency);
    if (old->Flags() & ABUF_3D) slot->buffer->Set3d(old->params);
    slot->buffer->SetObstruction(old->obstruction);
    old->Stop();
    delete old;
    ring->is16 = f->sample_8bit ? 0 : 1;
    slot->sample_data = f->sample_8bit ? static_cast<const void *>(f->sample_8bit) : f->sample_16bit;
    slot->sample_bytes = f->np_sample_length * (slot->bits / 8);
    // Must be set before PrimeBoth, whose fills continue from this position.
    ring->sample_position = frames * (slot->bits / 8);
    ring->fill = ring->is16 ? 0 : 0x80;
    ring->ended = 0;
    ring->last_half = 0;
    PrimeBoth(slot, false);
    slot->buffer->SetPosition(0);
    return true;
}

bool Ds3dSound::StartStreamBuffer(LowLevelSlot *slot, float volume, float pan) {
    SoundPlayInfo *info = slot->play_info;
    int frameBytes;
    switch (info->stream_format) {
    case SIF_8BIT_MONO:
        slot->bits = 8, slot->stereo = 0, frameBytes = 1;
        break;
    case SIF_16BIT_MONO:
        slot->bits = 16, slot->stereo = 0, frameBytes = 2;
        break;
    case SIF_8BIT_STEREO:
        slot->bits = 8, slot->stereo = 1, frameBytes = 2;
        break;
    case SIF_16BIT_STEREO:
        slot->bits = 16, slot->stereo = 1, frameBytes = 4;
        break;
    default:
        return false;
    }
    // Each half must hold whole frames.
    int32_t ring = info->ring_size - info->ring_size % (2 * frameBytes);
    // A ring of 10002 bytes with 4-byte frames is cut to 10000, which gives halves of 1250 frames.
    // A size below two frames becomes 0 and is refused.
    if (ring <= 0) return false;
    // Written back because ds3d_PrimeStreamRing takes its half size from here.
    info->ring_size = ring;
    slot->ring = new StreamBufferState;
    slot->ring->is16 = slot->bits == 16;
    // No table entry belongs to a stream, and -1 makes SampleOf return null for it.
    slot->sound_index = -1;
    slot->status = family == SOUND_FAMILY_A3D ? SSF_A3D_STREAM | SSF_STREAM : SSF_STREAM;
    if (!CreateSlotBuffer(slot, static_cast<uint32_t>(ring), true)) {
        delete slot->ring;
        slot->ring = nullptr;
        return false;
    }
    ds3d_PrimeStreamRing(slot);
    PlaySlotBuffer(slot, volume, pan, nullptr, true);
    slot->ring->active = 1;
    return true;
}

// Only leaves a request; the next stream pass acts on it. Follow it with ds3d_WaitStreamFinished
// before freeing the ring.
void ds3d_RequestStreamStop(LowLevelSlot *slot) {
    if (slot->ring) slot->ring->stop_requested = 1;
}

void ds3d_WaitStreamFinished(LowLevelSlot *slot) {
    StreamBufferState *ring = slot->ring;
    if (!ring) return;
    if (!ds3d_StreamRunning) {
        // No thread serves the rings (a device the tests drive): the ring is stopped here, as it would be
        // there.
        if (!ring->finished) StopRing(slot);
        return;
    }
    // The stream pass takes this lock, so it must be free for the ring to reach its finish.
    int depth = ds3d_BufferLock.ReleaseAll();
    // Others can take the lock during the wait and free the ring, so the slot's pointer is
    // compared before the ring is read.
    while (slot->ring == ring && !ring->finished && ds3d_StreamRunning)
        Nap();
    ds3d_BufferLock.Retake(depth);
    // The thread ended without finishing this ring, so it is stopped here.
    if (slot->ring == ring && !ring->finished) StopRing(slot);
}

// Frees the buffer, then the ring, and a status of 0 makes the mixer and the stream pass skip the
// slot. The ring must be finished or not in use by the stream pass.
void ds3d_FreeStreamState(LowLevelSlot *slot) {
    ds3d_ReleaseBuffer(slot);
    delete slot->ring;
    slot->ring = nullptr;
    slot->status = 0;
}

void ds3d_StreamPass(uint8_t pass) {
    Ds3dSound *ll = ll_sound_ptr;
    if (!ll) return;
    Guard hold(ds3d_BufferLock);
    for (int i = 0; i < ll->slot_count; i++) {
        LowLevelSlot *slot = &ll->slots[i];
        StreamBufferState *ring = slot->ring;
        if (slot->status == 0 || (slot->status & SSF_SEGMENTED) || !ring || !ring->active) continue;
        // Tested before the pause and the phase, so a paused ring can be stopped too and no ring
        // waits for its turn.
        if (ring->stop_requested) {
            StopRing(slot);
            continue;
        }
        // A ring is looked at in every fourth pass, so with a 10 ms nap between passes its turns
        // are at least 40 ms apart.
        if ((slot->status & SSF_PAUSED) || (pass & 3) != (ring->phase & 3)) continue;
        int32_t pos = ds3d_BufferPosition(slot);
        if (pos < 0) continue;
        // With halves of 2048 bytes, position 2100 lies in the second half and gives 2048, the
        // same byte offset that RefillHalf takes.
        uint32_t now = static_cast<uint32_t>(pos) < ring->half_size ? 0 : ring->half_size;
        if (TurnHalf(slot, now)) StopRing(slot);
    }
}

// Does the half turning for an A3D stream without the phase test, and ends it through HaltBuffer
// where the stream pass would use StopRing.
void ds3d_ServiceA3dStream(LowLevelSlot *slot) {
    StreamBufferState *ring = slot->ring;
    if (!ring || !slot->source) return;
    int32_t pos = a3d_GetWavePosition(slot->source);
    if (pos < 0) return;
    uint32_t now = static_cast<uint32_t>(pos) < ring->half_size ? 0 : ring->half_size;
    if (TurnHalf(slot, now) && ll_sound_ptr) ll_sound_ptr->HaltBuffer(slot->handle, 1);
}

bool ds3d_LoadSegment(LowLevelSlot *slot, int segment) {
    int32_t start, end, count;
    ds3d_LoopBounds(slot->sound_index, &start, &end, &count);
    // Segment -1 runs from 0 to the loop start, 0 over the loop and 1 from the loop end to the end
    // of the data. With a loop from 100 to 900 in 1000 samples they hold 100, 800 and 100.
    int32_t from = segment < 0 ? 0 : segment == 0 ? start : end;
    int32_t to = segment < 0 ? start : segment == 0 ? end : count;
    // An empty segment is refused before the old source is touched.
    if (to <= from) return false;
    int32_t bps = slot->bits / 8;
    // The next segment is heard where the last one was, as loud and as panned.
    A3dSource placed;
    if (slot->source) {
        placed = *slot->source;
        // The copy is kept for its placement and levels; the voice belongs to the source released
        // just below.
        placed.voice = nullptr;
        a3d_StopSource(slot->source);
        a3d_ReleaseSource(slot->source);
        slot->source = nullptr;
    }
    slot->buffer_kind = MIXER_A3D;
    slot->source = a3d_NewSource((to - from) * bps, slot->bits, false, false, 22050, slot->play_type == 2);
    if (!slot->source) return false;
    a3d_SetPriority(slot->source, placed.priority);
    a3d_SetMinMaxDistance(slot->source, placed.min_distance, placed.max_distance);
    a3d_SetOrientation(slot->source, &placed.forward, &placed.up);
    a3d_SetPosition(slot->source, &placed.position);
    a3d_SetVelocity(slot->source, &placed.velocity);
    a3d_SetPanValues(slot->source, placed.left, placed.right);
    a3d_LoadSource(slot->source, static_cast<const uint8_t *>(slot->sample_data) + from * bps,
                   (to - from) * bps);
    a3d_PlaySource(slot->source, segment == 0);
    return true;
}

void ds3d_NextLoopSegment(LowLevelSlot *slot) {
    StreamBufferState *ring = slot->ring;
    if (!ring) return;
    // Segments: -1 intro, 0 loop, 1 tail; once the looping bit is gone the loop is not played again.
    for (int s = std::max<int>(ring->ended + 1, -1); s <= 1; s++) {
        if (s == 0 && !(slot->status & SSF_LOOPING)) continue;
        if (ds3d_LoadSegment(slot, s)) {
            ring->ended = static_cast<int8_t>(s);
            // A new source does not carry the slot's volume, so it is set again for each segment,
            // with 1.0 as the limit.
            a3d_SetGain(slot->source, std::min(slot->volume, 1.0f));
            return;
        }
    }
    if (slot->source) {
        a3d_StopSource(slot->source);
        a3d_ReleaseSource(slot->source);
        slot->source = nullptr;
    }
    // Past the last segment. ds3d_UpdateSlotStatus halts the slot when it sees this value.
    ring->ended = 2;
}

void ds3d_UpdateSlotStatus(LowLevelSlot *slot, bool frameStart) {
    Ds3dSound *ll = ll_sound_ptr;
    if (!ll || slot->status == 0) return;
    StreamBufferState *ring = slot->ring;
    // Comes before the pause test, so a ring that has finished is freed even when its slot is
    // paused.
    if (ring && ll->family == SOUND_FAMILY_DSOUND && ring->finished) {
        ds3d_FreeStreamState(slot);
        return;
    }
    if (slot->status & SSF_PAUSED) return;
    if (slot->status & (SSF_A3D_STREAM | SSF_SEGMENTED)) {
        // Segments and A3D streams are served at the start of a frame and left alone in other
        // calls.
        if (!frameStart) return;
        if (slot->status & SSF_A3D_STREAM) {
            ds3d_ServiceA3dStream(slot);
            return;
        }
        if (ring && ring->ended >= 2) {
            ll->HaltBuffer(slot->handle, 1);
            return;
        }
        // The current segment has played out, so the next one is started. If none is left, ended
        // is now 2 and the slot is halted in the same call.
        if (!a3d_SourceStatus(slot->source)) ds3d_NextLoopSegment(slot);
        if (ring && ring->ended >= 2) ll->HaltBuffer(slot->handle, 1);
        return;
    }
    if (ring && ll->family == SOUND_FAMILY_DSOUND) return; // the stream thread serves and ends it
    bool plays = slot->source ? a3d_SourceStatus(slot->source) : slot->buffer && slot->buffer->IsPlaying();
    if (!plays) ll->HaltBuffer(slot->handle, 1);
}
