// Streamed audio.
#include "audio/streamaudio/streamplayer.h"

#include <cstring>

#include "audio/streamaudio/audiodec.h"
#include "core/cfile/cfile.h"
#include "core/mem/mem.h"

// A player's slot is its index in this table, or -1 outside it. BeginPlayback enters a player and
// Halt takes it out; the table holds pointers only and never deletes a player.
StreamPlayer *active_streams[MAX_ACTIVE_STREAMS];
StreamPlayer oneshot_stream;

namespace {

LowLevelSound *SoundLib = nullptr;
float OneShotVolume = 1.0f;
float OverallVolume = 1.0f;
// A file takes a new id once it is open. Its ring blocks carry the id as their generation, which
// tells them from blocks sized for another file.
int32_t NextStreamId = 0;

// Bytes of one frame of each sample format.
int FrameBytes(uint8_t format) {
    switch (format) {
    case KSF_8BIT_MONO:
        return 1;
    case KSF_16BIT_MONO:
    case KSF_8BIT_STEREO:
        return 2;
    case KSF_16BIT_STEREO:
        return 4;
    default:
        return 0;
    }
}

uint16_t PlayFormat(uint8_t format) {
    switch (format) {
    case KSF_8BIT_MONO:
        return SIF_8BIT_MONO;
    case KSF_16BIT_MONO:
        return SIF_16BIT_MONO;
    case KSF_8BIT_STEREO:
        return SIF_8BIT_STEREO;
    case KSF_16BIT_STEREO:
        return SIF_16BIT_STEREO;
    default:
        return 0;
    }
}

// The lock for the length of a scope.
struct Held {
    // The mutex is recursive, so a method that holds it may call another that takes it again, as
    // Refill does with Rewind.
    StreamLock &lock;
    explicit Held(StreamLock &l) : lock(l) { lock.Acquire(); }
    ~Held() { lock.Release(); }
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
};

} // namespace

// Create and Destroy only keep a mark. The mutex lives as long as the object, so State can lock it
// with no file open.
bool StreamLock::Create() {
    if (exists_) return false;
    exists_ = true;
    return true;
}

void StreamLock::Destroy() {
    exists_ = false;
}

StreamPlayer::~StreamPlayer() {
    CloseFile();
    lock.Destroy();
    file.Close();
}

void StreamPlayer::ResetRing() {
    for (StreamBuffer &b : ring) {
        mem_free(b.buffer);
        b = StreamBuffer{};
    }
}

// The voice is halted before the ring is freed, because the library was given pointers into these
// blocks. With start_count back at zero, the next BeginPlayback skips its rewind and plays what
// Prime has decoded from the start.
void StreamPlayer::CloseFile() {
    if (file.file) {
        Halt(false);
        file.Close();
        {
            Held held(lock);
            ResetRing();
        }
        lock.Destroy();
        stream_id = -1;
        audiodec_Close(decoder);
        decoder = nullptr;
    }
    start_count = 0;
    primed_buffers = 0;
    state = STREAM_CLOSED;
}

// On success the player is STREAM_READY with its first buffers already decoded. The loop count is
// put back to one play, so a caller that wants more sets it after this call.
bool StreamPlayer::OpenFile(const char *fileName, int32_t openFlags) {
    if (State() != STREAM_CLOSED) CloseFile();
    if (file.file || !fileName || !fileName[0] || !SoundLib) return false;
    state = STREAM_CLOSED;
    flags = openFlags;
    slot = -1;
    volume = 1.0f;
    switch_flag = false;
    start_pending = false;
    looped_at_start = false;
    stop_requested = false;
    primed_buffers = 0;
    stream_id = -1;
    if (!file.OpenRead(fileName, false)) return false;
    // The id must be set before Prime, which tags the blocks it allocates with it.
    stream_id = NextStreamId++;
    ResetRing();
    // A file that does not prime is closed here: left attached it would refuse every later open.
    if (!Prime(0, STREAM_RING)) {
        file.Close();
        ResetRing();
        audiodec_Close(decoder);
        decoder = nullptr;
        stream_id = -1;
        return false;
    }
    lock.Create();
    SetLoops(1);
    state = STREAM_READY;
    return true;
}

bool StreamPlayer::OpenDecoder() {
    int channels = 0, rate = 0;
    uint32_t samples = 0;
    decoder = audiodec_Open(stream_DecoderRead, this, &channels, &rate, &samples);
    if (!decoder) return false;
    if (channels == 0 || channels > 2) return false;
    // Every block takes at least its header and its column kinds: a count that needs more blocks than the
    // data holds (one partial block allowed) would only decode silence.
    int levels = 0, rows = 0;
    audiodec_Shape(decoder, &levels, &rows);
    // With 7 levels and 8 rows a block has 128 columns, holds 1024 samples and takes at least 20 +
    // 640 = 660 bits. Data of 66000 bits then allows 100 blocks and the partial one, so a count
    // above 103424 samples is refused.
    const int64_t columns = int64_t{1} << levels;
    const int64_t blockBits = 20 + 5 * columns;
    const int64_t dataBits = (static_cast<int64_t>(file.data_length) - AUDIODEC_HEADER_SIZE) * 8;
    const int64_t blocks = (static_cast<int64_t>(samples) + columns * rows - 1) / (columns * rows);
    if (blocks > (dataBits > 0 ? dataBits / blockBits : 0) + 1) return false;
    const int b = FrameBytes(file.format);
    // The sample count covers all channels: 88200 samples in 16-bit stereo are 44100 frames of 4
    // bytes, 176400 bytes. The sum is made in 64 bits because the total has to fit the 32-bit
    // counters.
    const int64_t total = int64_t{b} * (samples / static_cast<uint32_t>(channels));
    if (total > INT32_MAX) return false;
    decoded_total = static_cast<int32_t>(total);
    return true;
}

bool StreamPlayer::Prime(int startIndex, int count) {
    compressed_left = static_cast<int32_t>(file.data_length);
    decoding = false;
    audiodec_Close(decoder);
    decoder = nullptr;
    if (file.compression != KSF_COMPRESSED) return false;
    const int b = FrameBytes(file.format);
    if (b == 0 || !OpenDecoder()) return false;
    const int32_t T = decoded_total;
    // The sound is cut into d buffers of equal capacity, one for each full 44100 frames, or for
    // each 22050 when that gives fewer than two. With 4-byte frames, 1000000 bytes give d = 5 and
    // a capacity of 200000; 300000 bytes give 1 at first, then 3 and a capacity of 100000.
    int32_t d = T / (44100 * b);
    if (d == 0 || d == 1) {
        if (T <= 0) return false;
        d = T / (22050 * b);
        if (d < 1) d = 1;
    }
    decoded_left = T;
    fill_index = static_cast<uint8_t>(startIndex & 3);
    play_index = 0;
    capacity = T / d;
    // Rounding up to a multiple of 4 keeps whole frames in a buffer: 100002 becomes 100004.
    if (b >= 2 && capacity % 4 != 0) capacity += 4 - capacity % 4;
    decoding = true;
    switch_flag = false;
    // The count matters only as zero or not. Zero sets up the sizes and decodes nothing; any other
    // value fills buffers until the data ends or the next one is already filled.
    if (count == 0) return true;
    if (!(ring[fill_index].flags & SBF_FILLED)) {
        while (decoding) {
            EnsureBlock(fill_index);
            StreamBuffer &buf = ring[fill_index];
            buf.size = DecodeSome(fill_index, capacity);
            buf.flags = SBF_FILLED;
            buf.generation = stream_id;
            decoded_left -= buf.size;
            if (decoded_left <= capacity / 4) EndOfData(fill_index);
            primed_buffers++;
            fill_index = static_cast<uint8_t>((fill_index + 1) % STREAM_RING);
            if (ring[fill_index].flags & SBF_FILLED) break;
        }
    }
    // The loop leaves fill_index one past the last filled buffer. Stepping back makes it name that
    // buffer, as Refill and BeginPlayback expect: after a full ring from 0 it goes from 0 to 3.
    fill_index = static_cast<uint8_t>((fill_index + STREAM_RING - 1) % STREAM_RING);
    return true;
}

void StreamPlayer::EnsureBlock(int index) {
    StreamBuffer &b = ring[index];
    // Capacity differs from file to file, so a block is reused only within the stream it was
    // allocated for.
    if (b.buffer && b.generation == stream_id) return;
    mem_free(b.buffer);
    // Room for the 4-byte end marker even when the whole sound is shorter.
    b.buffer = static_cast<uint8_t *>(mem_malloc(capacity < 4 ? 4 : capacity));
    b.generation = stream_id;
}

// The buffer ends the data: the rest (at most a quarter of a buffer) is never decoded.
void StreamPlayer::EndOfData(int index) {
    StreamBuffer &b = ring[index];
    // NextBuffer takes a size of zero as the end of the stream, even on a buffer marked to loop.
    // Four zero bytes keep an empty last buffer playable.
    if (b.size == 0) {
        std::memset(b.buffer, 0, 4);
        b.size = 4;
    }
    b.flags |= SBF_LAST;
    decoding = false;
    switch_flag = true;
}

// Returns the bytes written, 0 without a file or a block. The decoder pulls its input through
// stream_DecoderRead, which lowers compressed_left itself; the direct read below has to do so
// here.
int StreamPlayer::DecodeSome(int index, int bytes) {
    if (!file.file) return 0;
    uint8_t *to = ring[index].buffer;
    if (!to) return 0;
    if (decoder) return audiodec_Read(decoder, to, bytes);
    const int n = bytes < compressed_left ? bytes : compressed_left;
    const int got = file.ReadBlock(to, n);
    compressed_left -= got;
    return got;
}

void StreamPlayer::Refill() {
    Held held(lock);
    // At most one buffer is decoded per call. The one at play_index is never overwritten, since
    // the library may still be reading it, so at most three are filled ahead of it.
    const int next = (fill_index + 1) % STREAM_RING;
    if ((ring[next].flags & SBF_FILLED) || next == play_index || !decoding) return;
    fill_index = static_cast<uint8_t>(next);
    EnsureBlock(next);
    StreamBuffer &b = ring[next];
    b.size = DecodeSome(next, capacity);
    b.flags = SBF_FILLED;
    b.generation = stream_id;
    decoded_left -= b.size;
    if (decoded_left > capacity / 4) return;
    EndOfData(next);
    // SetLoops(3) leaves 2 here: two rewinds, three plays. SetLoops(0) leaves -1, which is never
    // counted down. Rewind turns decoding back on after EndOfData switched it off; with no loops
    // left it stays off and later calls return at once.
    if (loops_remaining == -1) {
        b.flags |= SBF_LOOP;
        Rewind();
    } else if (loops_remaining > 0) {
        b.flags |= SBF_LOOP;
        Rewind();
        loops_remaining--;
    }
    switch_flag = true;
}

const void *StreamPlayer::NextBuffer(int32_t *size) {
    Held held(lock);
    *size = 0;
    // In these states nothing more is to be played, so the buffer just finished is released and
    // the library gets none.
    if (state == STREAM_ENDING || state == STREAM_READY) {
        ring[play_index].flags = 0;
        ring[play_index].size = 0;
        return nullptr;
    }
    const int next = (play_index + 1) % STREAM_RING;
    // Not filled in time: the stream stops rather than play stale data.
    if (!(ring[next].flags & SBF_FILLED)) {
        state = STREAM_READY;
        return nullptr;
    }
    ring[play_index].flags = 0;
    ring[play_index].size = 0;
    play_index = static_cast<uint8_t>(next);
    const StreamBuffer &b = ring[next];
    if (b.flags & SBF_LAST) {
        // The state changes when the last buffer is handed out, not when it has been heard;
        // stream_ServiceAll waits for the voice to finish. A deferred Halt takes effect here too,
        // so a looping sound plays to the end of its current pass.
        if (!(b.flags & SBF_LOOP) || stop_requested) state = STREAM_ENDING;
    }
    if (b.size == 0) {
        state = STREAM_ENDING;
        return nullptr;
    }
    *size = b.size;
    return b.buffer;
}

bool StreamPlayer::BeginPlayback(bool deferred) {
    const int16_t now = State();
    if (now == STREAM_CLOSED) return false;
    const uint16_t format = PlayFormat(file.format);
    if (!format) return false;
    // Halting gives up the table slot, so a restarted player registers again below. The call fails
    // when the table is full.
    if (now != STREAM_READY) Halt(false);
    if (slot < 0 && !stream_Register(this)) return false;
    {
        Held held(lock);
        stop_requested = false;
        if (start_count > 0) Rewind();
        start_count++;
        // Prime ignores the loop count, so a sound short enough to fit the ring has already ended
        // its decoding. Its last buffer, at fill_index, is marked to loop and the file rewound, or
        // Refill would find nothing to do.
        if (loops_remaining != 0) {
            bool whole = false;
            for (const StreamBuffer &b : ring)
                if ((b.flags & SBF_FILLED) && (b.flags & SBF_LAST)) whole = true;
            if (whole && loops_remaining == -1) {
                ring[fill_index].flags |= SBF_LOOP;
                Rewind();
            } else if (whole && loops_remaining > 0) {
                ring[fill_index].flags |= SBF_LOOP;
                Rewind();
                loops_remaining--;
            }
            if (whole) {
                looped_at_start = true;
                switch_flag = true;
            }
        }
        play_info = SoundPlayInfo{};
        play_info.refill = stream_BufferRequest;
        // The first buffer goes to the library in this record, so the first NextBuffer call moves
        // on to the one after it.
        play_info.data = ring[play_index].buffer;
        play_info.size = ring[play_index].size;
        play_info.param = static_cast<uint32_t>(slot);
        play_info.ring_size = capacity;
        play_info.user_data = this;
        play_info.muffle = 0;
        play_info.priority = 5;
        play_info.stream_format = format;
        play_info.position = 0;
        play_info.reserved = 1.0f;
        play_info.left_volume = volume;
        play_info.right_volume = volume;
        start_pending = deferred;
    }
    if (!deferred && SoundLib) {
        // Started outside the player's lock: the library may ask for the next buffer at once.
        const int handle = SoundLib->StartStream(&play_info);
        if (handle >= 0) {
            Held held(lock);
            sound_handle = handle;
            // A lone primed buffer that does not loop is also the last, so the stream begins as
            // ending and is never refilled.
            state = primed_buffers == 1 && !looped_at_start ? STREAM_ENDING : STREAM_PLAYING;
        }
    }
    return true;
}

void StreamPlayer::Halt(bool deferred, bool) {
    if (!SoundLib) return;
    start_pending = false;
    switch (State()) {
    case STREAM_CLOSED:
        return;
    case STREAM_READY:
        stream_Unregister(this);
        sound_handle = -1;
        return;
    default:
        break;
    }
    // A deferred stop only leaves a request for NextBuffer; the voice, the slot and the state stay
    // as they are.
    if (deferred) {
        Held held(lock);
        stop_requested = true;
        return;
    }
    // The library is called without the player's lock. Its buffer thread may hold the library's
    // lock while waiting for this one in NextBuffer, and the opposite order here could deadlock.
    if (sound_handle >= 0) SoundLib->HaltBuffer(sound_handle, 1);
    {
        Held held(lock);
        state = STREAM_READY;
        switch_flag = true;
        decoding = true;
    }
    stream_Unregister(this);
    sound_handle = -1;
}

void StreamPlayer::Rewind() {
    Held held(lock);
    file.SeekData();
    // The count is restored before the decoder is reopened, because stream_DecoderRead gives out
    // no more than compressed_left. The decoder is opened anew to start from the beginning; its
    // sample count is already in decoded_total.
    compressed_left = static_cast<int32_t>(file.data_length);
    decoding = true;
    decoded_left = decoded_total;
    if (decoder) {
        audiodec_Close(decoder);
        decoder = nullptr;
        int channels, rate;
        uint32_t samples;
        decoder = audiodec_Open(stream_DecoderRead, this, &channels, &rate, &samples);
    }
}

void StreamPlayer::Pause() {
    {
        Held held(lock);
        // Only a playing stream pauses; one in its last buffer plays on to the end.
        if (state != STREAM_PLAYING) return;
        state = STREAM_PAUSED;
    }
    if (SoundLib && sound_handle >= 0) SoundLib->PauseOne(sound_handle);
}

void StreamPlayer::Resume() {
    if (State() != STREAM_PAUSED) return;
    if (SoundLib && sound_handle >= 0) SoundLib->ResumeOne(sound_handle);
    Held held(lock);
    state = STREAM_PLAYING;
}

void StreamPlayer::SetVolume(float v) {
    // Without a voice the value is just kept, and BeginPlayback copies it into the play record.
    // That is why stream_PlayOneShot sets it before starting.
    volume = v;
    if (SoundLib && sound_handle >= 0)
        SoundLib->SetPanVolume(sound_handle, v, 0.0f, static_cast<int>(22050 * play_info.reserved));
}

bool StreamPlayer::ConsumeMarker() {
    const bool was = switch_flag;
    switch_flag = false;
    return was;
}

bool StreamPlayer::IsIdle() const {
    // A fill index of 3 is what Prime leaves after filling the whole ring from 0.
    return State() == STREAM_READY && (!decoding || fill_index == 3);
}

int16_t StreamPlayer::State() const {
    lock.Acquire();
    const int16_t now = state;
    lock.Release();
    return now;
}

// The module ------------------------------------------------------------------------------------------------

int stream_DecoderRead(void *player, void *destination, int count) {
    auto *p = static_cast<StreamPlayer *>(player);
    // The cap keeps the decoder within the file's sound data; once that is used up it reads 0
    // bytes.
    const int n = count < p->compressed_left ? count : p->compressed_left;
    if (n <= 0) return 0;
    const int got = p->file.ReadBlock(destination, n);
    p->compressed_left -= got;
    return got;
}

const void *stream_BufferRequest(void *player, uint32_t, int32_t *size) {
    return static_cast<StreamPlayer *>(player)->NextBuffer(size);
}

void stream_AttachSoundLib(LowLevelSound *lowlevel) {
    SoundLib = lowlevel;
    for (StreamPlayer *&p : active_streams)
        p = nullptr;
}

LowLevelSound *stream_SoundLib() {
    return SoundLib;
}

void stream_CloseAll() {
    if (!SoundLib) return;
    for (StreamPlayer *&p : active_streams) {
        if (!p) continue;
        // CloseFile can clear this table entry through Halt, and p refers to the entry itself, so
        // the pointer is copied first.
        StreamPlayer *player = p;
        player->CloseFile();
        player->slot = -1;
        p = nullptr;
    }
    // A one-shot opened and not yet started holds its file too.
    oneshot_stream.CloseFile();
    // The library is dropped last: Halt does nothing without it, and the voices would not be
    // stopped.
    SoundLib = nullptr;
}

bool stream_Register(StreamPlayer *player) {
    for (int i = 0; i < MAX_ACTIVE_STREAMS; i++) {
        if (active_streams[i]) continue;
        active_streams[i] = player;
        player->slot = static_cast<int16_t>(i);
        return true;
    }
    return false;
}

void stream_Unregister(StreamPlayer *player) {
    if (player->slot < 0) return;
    // The entry is cleared only if it still holds this player, as the table can be emptied without
    // it.
    if (player->slot < MAX_ACTIVE_STREAMS && active_streams[player->slot] == player)
        active_streams[player->slot] = nullptr;
    player->slot = -1;
}

void stream_ServiceAll() {
    if (!SoundLib) return;
    for (StreamPlayer *p : active_streams) {
        if (!p) continue;
        switch (p->State()) {
        case STREAM_PLAYING:
            p->Refill();
            break;
        case STREAM_ENDING:
            if (!SoundLib->IsBufferPlaying(p->sound_handle)) {
                p->Halt(false);
                if (p->flags & STREAM_CLOSE_WHEN_DONE) p->CloseFile();
                // Halt turns decoding back on, so it is switched off after it.
                p->decoding = false;
            }
            break;
        case STREAM_CLOSED:
            stream_Unregister(p);
            break;
        case STREAM_READY:
        case STREAM_PAUSED:
            // A deferred start is tried once: the request is cleared even when the library gives
            // no handle.
            if (p->start_pending) {
                const int handle = SoundLib->StartStream(&p->play_info);
                if (handle >= 0) {
                    p->sound_handle = handle;
                    p->lock.Acquire();
                    p->state = p->primed_buffers == 1 && !p->looped_at_start ? STREAM_ENDING : STREAM_PLAYING;
                    p->lock.Release();
                }
                p->start_pending = false;
                p->looped_at_start = false;
            }
            break;
        default:
            break;
        }
    }
}

void stream_PauseAll() {
    for (StreamPlayer *p : active_streams)
        if (p) p->Pause();
}

void stream_ResumeAll() {
    for (StreamPlayer *p : active_streams)
        if (p) p->Resume();
}

void stream_ApplyVolume(float volume) {
    OverallVolume = volume;
    oneshot_stream.SetVolume(OneShotVolume * OverallVolume);
}

int stream_PlayOneShot(const char *file, float volume) {
    // There is one one-shot player, so a new sound cuts off the one before it.
    oneshot_stream.CloseFile();
    try {
        if (!oneshot_stream.OpenFile(file, STREAM_CLOSE_WHEN_DONE)) return -1;
        OneShotVolume = volume;
        oneshot_stream.SetVolume(OverallVolume * OneShotVolume);
        if (!oneshot_stream.BeginPlayback(true)) return -1;
    } catch (cfile_error *) {
        return -1;
    }
    return oneshot_stream.slot;
}

void stream_StopHandle(int slot) {
    if (slot >= 0 && slot < MAX_ACTIVE_STREAMS && active_streams[slot]) active_streams[slot]->Halt(false);
    // The one-shot is closed whatever the slot, even for -1, which also releases its file.
    oneshot_stream.CloseFile();
}

int stream_SoundHandleOf(int slot) {
    if (slot < 0 || slot >= MAX_ACTIVE_STREAMS || !active_streams[slot]) return -1;
    return active_streams[slot]->sound_handle;
}

bool stream_IsPlaying(int slot) {
    if (slot < 0 || slot >= MAX_ACTIVE_STREAMS || !active_streams[slot]) return false;
    const StreamPlayer *p = active_streams[slot];
    if (p->start_pending) return true;
    const int16_t state = p->State();
    return state == STREAM_PLAYING || state == STREAM_PAUSED || state == STREAM_ENDING;
}
