// Streamed audio: a player decodes a ksf file a buffer at a time into a ring of four and hands them to the
// sound library's streaming voice, whose buffer thread asks for the next whenever it has played one. The
// main thread refills emptied buffers once a frame. At most four streams play at once.
#pragma once

#include <cstdint>
#include <mutex>

#include "audio/sndlib/lowlevel.h"
#include "audio/streamaudio/ksffile.h"

struct AudioDecoder;

// The player's lock round its ring, taken after the library's lock, never before it.
class StreamLock {
  public:
    // False when one exists already.
    bool Create();
    void Destroy();
    void Acquire() { mutex_.lock(); }
    void Release() { mutex_.unlock(); }
    bool Exists() const { return exists_; }

  private:
    std::recursive_mutex mutex_;
    bool exists_ = false;
};

// Ring buffer flags.
enum : uint32_t { SBF_FILLED = 0x1, SBF_LAST = 0x2, SBF_LOOP = 0x4 };

struct StreamBuffer {
    uint8_t *buffer = nullptr;
    int32_t size = 0;
    uint32_t flags = 0;
    int32_t generation = -1; // the stream id the block was allocated for
};

enum : int16_t {
    STREAM_READY = 0,
    STREAM_PLAYING = 1,
    STREAM_PAUSED = 2,
    STREAM_ENDING = 4,
    STREAM_CLOSED = 255
};
// Player flags: close the file once playback has ended.
constexpr int32_t STREAM_CLOSE_WHEN_DONE = 0x1;
constexpr int STREAM_RING = 4;
constexpr int MAX_ACTIVE_STREAMS = 4;

class StreamPlayer {
  public:
    StreamPlayer() = default;
    ~StreamPlayer();
    StreamPlayer(const StreamPlayer &) = delete;
    StreamPlayer &operator=(const StreamPlayer &) = delete;

    bool OpenFile(const char *fileName, int32_t openFlags);
    void CloseFile();
    bool Prime(int startIndex, int count);
    bool BeginPlayback(bool deferred);
    void Halt(bool deferred, bool ignored = false);
    void Rewind();
    void Pause();
    void Resume();
    void SetVolume(float v);
    // 1 plays once, 0 loops forever.
    void SetLoops(int n) { loops_remaining = static_cast<int16_t>(n - 1); }
    int Loops() const { return loops_remaining + 1; }
    bool ConsumeMarker();
    bool IsDecoding() const { return decoding; }
    bool IsIdle() const;
    // The state as the buffer thread leaves it.
    int16_t State() const;
    int DecodeSome(int index, int bytes);
    // Main thread, once a frame while playing.
    void Refill();
    // The sound library's buffer thread: the next buffer to play, none with size 0.
    const void *NextBuffer(int32_t *size);

    KsfFile file;
    AudioDecoder *decoder = nullptr;
    StreamBuffer ring[STREAM_RING];
    int32_t capacity = 0;
    uint8_t play_index = 0;
    uint8_t fill_index = 0;
    uint8_t start_count = 0;
    bool decoding = false;
    bool switch_flag = false;
    uint16_t primed_buffers = 0;
    SoundPlayInfo play_info;
    float volume = 1.0f;
    int16_t state = STREAM_CLOSED;
    int32_t sound_handle = -1;
    int32_t flags = 0;
    int16_t slot = -1;
    int16_t loops_remaining = 0;
    int32_t compressed_left = 0;
    int32_t decoded_left = 0;
    int32_t decoded_total = 0;
    int32_t stream_id = -1;
    bool stop_requested = false;
    bool start_pending = false;
    bool looped_at_start = false;
    // Taken by const readers of what the buffer thread changes.
    mutable StreamLock lock;

  private:
    void EnsureBlock(int index);
    void EndOfData(int index);
    void ResetRing();
    bool OpenDecoder();
};

// The module: the table of playing streams, the one-shot player and the volumes.
extern StreamPlayer *active_streams[MAX_ACTIVE_STREAMS];
extern StreamPlayer oneshot_stream;

void stream_AttachSoundLib(LowLevelSound *lowlevel);
LowLevelSound *stream_SoundLib();
void stream_CloseAll();
bool stream_Register(StreamPlayer *player);
void stream_Unregister(StreamPlayer *player);
// The per-frame service: refills, ends finished streams, takes deferred starts.
void stream_ServiceAll();
void stream_PauseAll();
void stream_ResumeAll();
void stream_ApplyVolume(float volume);
// Plays a file once on the one-shot player; its slot in the table (0..3), or -1 when it cannot play.
int stream_PlayOneShot(const char *file, float volume);
void stream_StopHandle(int slot);
int stream_SoundHandleOf(int slot);
// Whether the stream in that table entry is still to be heard: started, waiting for its deferred start,
// paused, or playing out its last buffer.
bool stream_IsPlaying(int slot);
// The decoder's reader and the play record's refill.
int stream_DecoderRead(void *player, void *destination, int count);
const void *stream_BufferRequest(void *player, uint32_t param, int32_t *size);
