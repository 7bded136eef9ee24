/*
 * Plays a movie stream from chunks that hold opcode records. mvelib_BeginMovie checks the file
 * header and loads the first chunk, and each mvelib_StepMovie then runs records until one shows a
 * frame or gives a non-zero result, which ends the movie. Timer, sound, palette and decoding
 * records work on one global state, Lib, and the hooks and the draw object have to be set before a
 * movie begins. The frame reader runs the same chunk and decoding code on a private copy of that
 * state, swapped into Lib for the length of each call, so a reader and a playing movie keep
 * separate buffers and surfaces. Neither path can run at the same time as another call that uses
 * Lib.
 */
#include "audio/movie/mvelib.h"

#include <algorithm>
#include <cstring>

#include "audio/movie/mvedecode.h"
#include "core/ddio/timer.h"
#include "core/mem/mem.h"

// Returns null for a size outside 1 to 4096 or when memory runs out, with nothing left allocated.
// Any depth other than 8 takes two bytes a pixel; only 15 and 16 set colour masks here, and
// CreateVideo replaces those with the screen's.
MveSurface *mvesurf_Create(int width, int height, int bits) {
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return nullptr;
    const int bpp = bits == 8 ? 1 : 2;
    auto *s = static_cast<MveSurface *>(mem_malloc(sizeof(MveSurface)));
    if (!s) return nullptr;
    *s = MveSurface{};
    s->pitch = width * bpp;
    s->pixels = static_cast<uint8_t *>(mem_malloc(static_cast<size_t>(s->pitch) * height));
    if (!s->pixels) {
        mem_free(s);
        return nullptr;
    }
    // Decoding may copy blocks from a surface that no frame has filled yet, so the pixels start as
    // zeros.
    std::memset(s->pixels, 0, static_cast<size_t>(s->pitch) * height);
    s->width = width;
    s->height = height;
    s->bits = bits;
    if (bits == 16) {
        s->red_mask = 0xF800;
        s->green_mask = 0x07E0;
        s->blue_mask = 0x001F;
    } else if (bits == 15) {
        s->red_mask = 0x7C00;
        s->green_mask = 0x03E0;
        s->blue_mask = 0x001F;
    }
    return s;
}

void mvesurf_Free(MveSurface *surface) {
    if (!surface) return;
    mem_free(surface->pixels);
    mem_free(surface);
}

namespace {

constexpr uint16_t kDelta[128] = {
    0,     1,     2,     3,     4,     5,     6,     7,     8,     9,     10,    11,    12,    13,    14,
    15,    16,    17,    18,    19,    20,    21,    22,    23,    24,    25,    26,    27,    28,    29,
    30,    31,    32,    33,    34,    35,    36,    37,    38,    39,    40,    41,    42,    43,    47,
    51,    56,    61,    66,    72,    79,    86,    94,    102,   112,   122,   133,   145,   158,   173,
    189,   206,   225,   245,   267,   292,   318,   348,   379,   414,   452,   493,   538,   587,   640,
    699,   763,   832,   908,   991,   1081,  1180,  1288,  1405,  1534,  1673,  1826,  1993,  2175,  2373,
    2590,  2826,  3084,  3365,  3672,  4008,  4373,  4772,  5208,  5683,  6202,  6767,  7385,  8059,  8794,
    9597,  10472, 11428, 12471, 13609, 14851, 16206, 17685, 19298, 21060, 22981, 25078, 27367, 29864, 32589,
    35563, 38808, 42350, 46214, 50431, 55033, 60055, 65535};
// Entries 120 to 127 are the negative values -29973 .. -1 as 16-bit words.

constexpr int RING = 60;
constexpr uint32_t MAX_SOUND_BUFFER = 1u << 20;
// One second, in the microseconds of the frame clock.
constexpr int64_t MAX_PERIOD = 1000000;
constexpr int HEADER_BYTES = 26;
// The frame reader plays into in-game screens and has no screen layout to fit: its frames are held to the
// size of the movie screen.
constexpr int64_t READER_MAX_WIDTH = 640, READER_MAX_HEIGHT = 480;
constexpr char MAGIC[20] = {'T', 'o', 'v', 'r', 'a', 'm', 'u', 'n', 'd',  ' ',
                            'M', 'V', 'E', ' ', 'F', 'i', 'l', 'e', 0x1A, 0};

// The palette callback before one is given: the VGA ports are not ours, so it does nothing.
void VgaPalette(const uint8_t *, int, int) {}

// Everything the player knows sits in one struct so that Swap can exchange it by plain assignment.
// The pointers are raw and a copy does not duplicate what they own, so only one of the copies may
// release it.
struct Library {
    MveAllocHook allocate = nullptr;
    MveFreeHook release = nullptr;
    MveReadHook read = nullptr;
    MveShowHook show = nullptr;
    MvePaletteHook palette_hook = VgaPalette;
    void *draw_object = nullptr;
    MveSurface *screen = nullptr;
    MveSoundDevice *sound_device = nullptr;
    int mode = 0;
    int volume = 0, pan = 0;

    uint8_t *buffer = nullptr;
    size_t buffer_size = 0;
    bool buffer_owned = false;
    void *file = nullptr;
    // Length of the chunk still to be read, known ahead because every read also brings in the
    // following chunk's header.
    uint32_t next_length = 0;
    size_t chunk_length = 0, chunk_pos = 0;
    bool begun = false;

    int screen_width = 0, screen_height = 0, screen_pitch = 0;
    bool high_colour = false, layout_given = false;

    bool clock_running = false;
    // Both in microseconds. The offset is what turns the program's timer into a clock that reads 0
    // at the frame deadline.
    int64_t period = 0, offset = 0;

    MveSoundBuffer *sound = nullptr;
    uint32_t sound_size = 0;
    bool stereo = false, bits16 = false, compressed = false;
    // Where the next sound block goes in the circular buffer, and the byte length of the latest
    // block for the chosen track.
    uint32_t write_pos = 0, last_length = 0;
    // Start positions of sound blocks already written, in order. FrameSync takes one for each
    // frame; equal indices mean empty, and one slot stays free, so at most 59 wait.
    uint32_t ring[RING] = {};
    int ring_read = 0, ring_write = 0;
    // Set by FrameSync when a frame is behind time, and by ShowFrame when it then skipped the
    // picture.
    bool late = false, dropped = false;
    int track_mask = 1;

    MveSurface *current = nullptr, *previous = nullptr;
    bool true_colour = false;
    int fields = 1;
    uint16_t low[256] = {}, high[256] = {};

    const uint8_t *map15 = nullptr, *map14 = nullptr;
    size_t map15_length = 0, map14_length = 0;
    bool map14_pending = false;
    MveRegion region{0, 0, 0, 0};
    // A negative position centres the picture in that direction.
    int left = -1, top = -1;

    uint8_t palette[768] = {};
    int shown = 0, dropped_count = 0;
};

Library Lib;

struct MveReaderState {
    Library state;
    uint8_t palette[768];
    int first, count;
};

uint16_t U16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t *p) {
    // The top byte is widened to unsigned before the shift, because shifting a value of 128 or
    // more by 24 would overflow a signed int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void *Allocate(size_t size) {
    return Lib.allocate ? Lib.allocate(size) : mem_malloc(size);
}
void Release(void *block) {
    if (!block) return;
    if (Lib.release)
        Lib.release(block);
    else
        mem_free(block);
}

// The frame clock: c = 1000 × milliseconds + D, in microseconds, rising towards the deadline at 0.
int64_t Clock() {
    return 1000 * timer_Milliseconds64() + Lib.offset;
}
// Makes the clock read the given value now; RestartClock(-40000) puts the deadline 40 ms ahead.
void RestartClock(int64_t at) {
    Lib.offset = at - 1000 * timer_Milliseconds64();
    Lib.clock_running = true;
}
// Sleeps on the program's clock until c >= x; a clock that does not move ends the wait.
int64_t WaitUntil(int64_t x) {
    int64_t c = Clock();
    while (c < x) {
        // Rounded up, so 1500 microseconds sleep 2 ms. Rounding down would turn the last part of a
        // millisecond into a sleep of 0, and the unmoved clock would end the wait early. Long
        // waits go in steps of at most 2 seconds.
        const int64_t ms = (x - c + 999) / 1000;
        timer_SleepMs(static_cast<uint32_t>(std::min<int64_t>(ms, 2000)));
        const int64_t after = Clock();
        if (after == c) break;
        c = after;
    }
    return c;
}

// The old contents are not kept, so nothing may still be needed from the buffer when this is
// called. The 100 spare bytes save a new allocation when the next chunk is only slightly longer.
// On failure the buffer is null and its size 0.
bool GrowBuffer(size_t size) {
    if (Lib.buffer && Lib.buffer_size >= size) return true;
    Release(Lib.buffer_owned ? Lib.buffer : nullptr);
    Lib.buffer = static_cast<uint8_t *>(Allocate(size + 100));
    Lib.buffer_size = Lib.buffer ? size + 100 : 0;
    Lib.buffer_owned = Lib.buffer != nullptr;
    return Lib.buffer != nullptr;
}

// Reads the chunk whose header was read last together with the header of the one after it.
bool NextChunk() {
    // The chunk itself plus the 4-byte header behind it, so that header must be present even after
    // the last chunk.
    const size_t want = Lib.next_length + 4;
    // The maps point into the buffer, which the read replaces.
    Lib.map14 = Lib.map15 = nullptr;
    Lib.map14_length = Lib.map15_length = 0;
    if (!GrowBuffer(want) || !Lib.read || !Lib.read(Lib.file, Lib.buffer, static_cast<uint32_t>(want)))
        return false;
    Lib.chunk_length = Lib.next_length;
    Lib.chunk_pos = 0;
    Lib.next_length = U16(Lib.buffer + Lib.chunk_length);
    return true;
}

bool ReadHeader() {
    uint8_t header[HEADER_BYTES];
    if (!Lib.read || !Lib.read(Lib.file, header, sizeof header)) return false;
    if (std::memcmp(header, MAGIC, sizeof MAGIC) != 0 || U16(header + 20) != HEADER_BYTES) return false;
    const uint16_t version = U16(header + 22);
    // The last header word must equal 0x1234 plus the inverted version, in 16 bits: version 0x0100
    // inverts to 0xFEFF, and the sum wraps to 0x1133.
    return U16(header + 24) == static_cast<uint16_t>(0x1234 + static_cast<uint16_t>(~version));
}

// The header of the first chunk, which the header does not carry: a file that ends after the header is a
// good header with nothing to play.
bool ReadFirstChunkHeader() {
    uint8_t chunk[4];
    if (!Lib.read(Lib.file, chunk, sizeof chunk)) return false;
    Lib.next_length = U16(chunk);
    return true;
}

void ReleaseSound() {
    delete Lib.sound;
    Lib.sound = nullptr;
    Lib.sound_size = 0;
}

void ReleaseSurfaces() {
    mvesurf_Free(Lib.current);
    mvesurf_Free(Lib.previous);
    Lib.current = Lib.previous = nullptr;
}

// Gives the last frame its time on screen before the sound stops. The surfaces and the chunk
// buffer stay until mvelib_ReleaseAll or a later movie replaces them. Calling it with no movie
// begun does nothing.
void Finish() {
    if (!Lib.begun) return;
    if (Lib.clock_running) WaitUntil(0);
    Lib.clock_running = false;
    if (Lib.sound) Lib.sound->Stop();
    ReleaseSound();
    Lib.begun = false;
}

// In a circular range [x, y) of the sound buffer.
bool InRange(uint32_t v, uint32_t x, uint32_t y) {
    if (x <= y) return v >= x && v < y;
    return v >= x || v < y;
}
// The remainder of a negative number is negative in C++, hence the second step: -200 in a buffer
// of 1000 becomes 800. The sound size must not be 0.
uint32_t Wrap(int64_t v) {
    const int64_t s = Lib.sound_size;
    return static_cast<uint32_t>(((v % s) + s) % s);
}

int CreateTimer(const uint8_t *d, size_t n) {
    if (n < 6) return -2;
    const int64_t rate = U32(d), sub = U16(d + 4);
    // The product plus half the second factor: 8341 and 8 give 66728 + 4 = 66732 microseconds,
    // about 15 frames a second. The 64-bit type holds a 32-bit by 16-bit product without overflow.
    const int64_t period = rate * sub + sub / 2;
    if (period > MAX_PERIOD) return -3;
    // A repeated record with the same period leaves the running clock alone, so the frame rhythm
    // is not disturbed.
    if (Lib.clock_running && Lib.period == period) return 0;
    if (Lib.clock_running) {
        WaitUntil(0);
        Lib.offset -= Lib.period;
    }
    Lib.period = period;
    RestartClock(-period);
    return 0;
}

int CreateSound(const uint8_t *d, size_t n, int version) {
    if (n < (version >= 1 ? 10u : 8u)) return -2;
    const uint16_t flags = U16(d + 2);
    const int rate = U16(d + 4);
    const uint32_t minimum = version >= 1 ? U32(d + 6) : U16(d + 6);
    // One and a half times the stated minimum, rounded down to 4 bytes so that whole 16-bit stereo
    // samples fit: 22050 gives 33075, then 33072.
    const uint64_t size = (static_cast<uint64_t>(minimum) + minimum / 2) & ~3ull;
    if (size > MAX_SOUND_BUFFER) return -4;
    // The frame on screen gets its full time before the old sound is cut off.
    if (Lib.clock_running) WaitUntil(0);
    if (Lib.sound) Lib.sound->Stop();
    ReleaseSound();
    Lib.write_pos = 0;
    Lib.ring_read = Lib.ring_write = 0;
    Lib.stereo = flags & 1;
    Lib.bits16 = flags & 2;
    Lib.compressed = version >= 1 && (flags & 4);
    // With no device, or with a size or rate of 0, the movie goes on silently: later sound records
    // find no buffer and are skipped.
    if (!Lib.sound_device || size == 0 || rate == 0) return 0;
    Lib.sound = Lib.sound_device->CreateBuffer(static_cast<uint32_t>(size), Lib.stereo ? 2 : 1,
                                               Lib.bits16 ? 16 : 8, rate);
    if (!Lib.sound) return -4;
    Lib.sound_size = Lib.sound->Size();
    // The buffer's own size is the divisor in all the wrap arithmetic, so a buffer of size 0 is
    // dropped here.
    if (Lib.sound_size == 0) ReleaseSound();
    return 0;
}

// Holds the movie back until it is time for the next frame, then lines the sound up with it. It
// judges lateness from the clock before the sound can restart it.
int FrameSync() {
    int64_t e = 0;
    const int64_t T = Lib.period, q = (T + 3) / 4;
    if (Lib.clock_running) {
        // The wait ends a quarter period after the deadline, and e is the time beyond that point.
        // Moving the offset by one period, instead of restarting the clock, keeps small delays
        // from adding up.
        e = WaitUntil(q) - q;
        Lib.offset -= T;
    }
    // Late means more than half a period over. After a dropped frame the next one never counts as
    // late, so two pictures in a row are not dropped.
    Lib.late = e > T / 2 && !Lib.dropped;
    Lib.dropped = false;
    if (!Lib.sound_device || !Lib.sound) return 0;
    const uint32_t S = Lib.sound_size;
    const uint32_t a = Lib.ring[Lib.ring_read];
    bool playing;
    uint32_t p;
    if (!Lib.sound->Status(&playing, &p)) return 0;
    // Waits for the play cursor to leave the frame before this one; bounded, as a stopped cursor never does.
    int reads = 1;
    // The range from the play cursor to write_pos is what has yet to be played. With a = 3000,
    // last_length = 1000 and write_pos = 4000, a cursor at 1500 still has the earlier block's
    // start, 2000, ahead of it and waits; at 2001 the loop ends.
    while (playing && InRange(Wrap(static_cast<int64_t>(a) - Lib.last_length), p, Lib.write_pos) &&
           reads < 1000) {
        timer_SleepMs(1);
        if (!Lib.sound->Status(&playing, &p)) return 0;
        reads++;
    }
    // Having waited for the sound, the picture takes its timing from it and the old clock value is
    // given up.
    if (reads > 1) RestartClock(-(T + q));
    // The sound is stopped but this frame's block is still unplayed, so playing starts exactly
    // there and the clock starts with it.
    if (!playing && InRange(a, p, Lib.write_pos)) {
        if (!Lib.sound->SetPosition(a) || !Lib.sound->PlayLooping()) return 0;
        RestartClock(-T);
    } else if (playing) {
        const uint32_t u = Wrap(static_cast<int64_t>(Lib.write_pos) - p);
        // Bytes behind the cursor that still count as near it. Taking S - u - 1 as the limit keeps
        // the range from p - h to write_pos shorter than the buffer, so it cannot close on itself.
        // With S = 9000, p = 1000 and write_pos = 4000, u is 3000 and h is 4500, and the range
        // runs from 5500 round to 4000.
        const uint32_t h = std::min(S - u - 1, S / 2);
        // The position just after this frame's block must lie in that range; otherwise the looping
        // buffer is stopped before it repeats old sound. A later frame starts it again at its own
        // block.
        if (!InRange(Wrap(static_cast<int64_t>(a) + Lib.last_length), Wrap(static_cast<int64_t>(p) - h),
                     Lib.write_pos))
            Lib.sound->Stop();
    }
    if (Lib.ring_read != Lib.ring_write) Lib.ring_read = (Lib.ring_read + 1) % RING;
    return 0;
}

// Splits the conversion of a 5-5-5 colour word into one table for each byte. Every output bit
// comes from a single input bit, so low[w & 255] | high[w >> 8] equals the conversion of the whole
// word, even though green lies across both bytes; the top bit is ignored.
void BuildColourTables(const MveSurface *s) {
    auto convert = [s](unsigned word) {
        const unsigned parts[3] = {(word >> 10) & 31, (word >> 5) & 31, word & 31};
        const uint16_t masks[3] = {s->red_mask, s->green_mask, s->blue_mask};
        unsigned out = 0;
        for (int i = 0; i < 3; i++) {
            if (!masks[i]) continue;
            const int shift = __builtin_ctz(masks[i]), width = __builtin_popcount(masks[i]);
            // Fits 5 bits to the mask's width: with a 6-bit green mask 0x07E0, full green 31
            // becomes 62 and lands as 0x07C0.
            const unsigned v = width >= 5 ? parts[i] << (width - 5) : parts[i] >> (5 - width);
            out |= (v << shift) & masks[i];
        }
        return static_cast<uint16_t>(out);
    };
    for (unsigned b = 0; b < 256; b++) {
        Lib.low[b] = convert(b);
        Lib.high[b] = convert((b & 0x7F) << 8);
    }
}

// Opcode 5: checked against the screen before anything is made. The sizes are 16-bit fields of the file, so
// their products are taken in 64 bits: a height times a count may pass 2^31.
int CreateVideo(const uint8_t *d, size_t n, int version, bool reader) {
    if (n < 4) return -2;
    const int w = U16(d), h = U16(d + 2);
    const int count = version >= 1 ? (n >= 6 ? U16(d + 4) : -1) : 1;
    const bool tc = version >= 2 ? (n >= 8 ? U16(d + 6) != 0 : true) : false;
    if (count < 0 || (version >= 2 && n < 8)) return -2;
    if (w == 0 || h == 0 || count == 0) return -5;
    const int64_t width = 8 * static_cast<int64_t>(w);
    const int64_t height = 8 * static_cast<int64_t>(h) * count;
    if (reader) {
        if (count != 1 || tc || width > READER_MAX_WIDTH || height > READER_MAX_HEIGHT) return -5;
    } else {
        if (tc && (!Lib.screen || (Lib.screen->bits != 15 && Lib.screen->bits != 16))) return -5;
        const int64_t left = std::max(Lib.left, 0), top = std::max(Lib.top, 0);
        // In 8 bits only whole groups of 16 pixels have to fit: a width of 328 is checked as 320.
        // A centred position, being negative, is checked as 0.
        const int64_t pixels = tc ? width : width & ~int64_t{15};
        if (left + pixels > Lib.screen_width || top + height > Lib.screen_height) return -6;
        if (tc && !Lib.high_colour) return -6;
    }
    ReleaseSurfaces();
    const int bits = tc ? Lib.screen->bits : 8;
    Lib.current = mvesurf_Create(static_cast<int>(width), static_cast<int>(height), bits);
    Lib.previous = mvesurf_Create(static_cast<int>(width), static_cast<int>(height), bits);
    if (!Lib.current || !Lib.previous) {
        ReleaseSurfaces();
        return -5;
    }
    if (tc) {
        // The decoded pixels are already in the screen's format, so the surfaces must carry its
        // masks.
        Lib.current->red_mask = Lib.previous->red_mask = Lib.screen->red_mask;
        Lib.current->green_mask = Lib.previous->green_mask = Lib.screen->green_mask;
        Lib.current->blue_mask = Lib.previous->blue_mask = Lib.screen->blue_mask;
        BuildColourTables(Lib.screen);
    }
    Lib.true_colour = tc;
    Lib.fields = count;
    return 0;
}

// The 14-byte record header holds the region in blocks at bytes 4 to 11 and the swap flag at byte
// 12. The maps must come from earlier records of the same chunk, as NextChunk clears them.
int DecodeFrame(int opcode, int version, const uint8_t *d, size_t n) {
    if (n < 14) return -8;
    if (!Lib.current || !Lib.previous) return -12;
    const MveRegion region{U16(d + 4), U16(d + 6), U16(d + 8), U16(d + 10)};
    // Done before decoding, so that the frame decoded last becomes the one to copy from. The swap
    // stays in force even if decoding fails.
    if (U16(d + 12) & 1) std::swap(Lib.current, Lib.previous);
    Lib.region = region;
    const uint8_t *data = d + 14;
    const size_t bytes = n - 14;
    bool ok;
    if (opcode == 17) {
        if (version < 3 || (Lib.true_colour && Lib.mode != 0) || Lib.fields != 1 || !Lib.map15) return -8;
        ok = Lib.true_colour
                 ? mvedec_Frame16(Lib.current, Lib.previous, region, Lib.map15, Lib.map15_length, data, bytes,
                                  Lib.low, Lib.high)
                 : mvedec_Frame8(Lib.current, Lib.previous, region, Lib.map15, Lib.map15_length, data, bytes);
    } else if (opcode == 6) {
        ok = mvedec_FrameOld(Lib.current, Lib.previous, region, Lib.fields, data, bytes);
    } else {
        if (!Lib.map14 || !Lib.map15) return -8;
        ok = mvedec_FrameBoth(Lib.current, Lib.previous, region, Lib.fields, Lib.map14, Lib.map14_length,
                              Lib.map15, Lib.map15_length, data, bytes);
        // The bit map is used up, so the next ShowFrame may show the picture again.
        Lib.map14_pending = false;
    }
    return ok ? 0 : -8;
}

void ShowBuffer() {
    if (!Lib.show || !Lib.current) return;
    const int p = Lib.current->pitch;
    int left = Lib.left, top = Lib.top;
    if (left < 0) {
        // Width in bytes used for centring, a multiple of 16 plus 12. A pitch of 320 gives 304 +
        // 12 = 316; on a 640-pixel screen left is 162, which the rounding to 4 below makes 160.
        const int g = ((p - 12) & ~15) + 12;
        const int w = Lib.true_colour ? g / 2 : g;
        left = (Lib.screen_width - w) / 2;
    }
    if (top < 0) top = (Lib.screen_height - Lib.current->height) / 2;
    // From here on left is in bytes, as are the horizontal source values passed to the hook; the
    // vertical ones are in lines.
    if (Lib.true_colour) left *= 2;
    left &= ~3;
    const int bpp = Lib.true_colour ? 2 : 1;
    Lib.show(Lib.current, p, Lib.current->height, Lib.region.left * 8 * bpp, Lib.region.top * 8,
             Lib.region.width * 8 * bpp, Lib.region.height * 8, left, top, Lib.true_colour);
}

int ShowFrame(const uint8_t *d, size_t n, int version) {
    if (n < (version >= 1 ? 6u : 4u)) return -2;
    const int first = U16(d), count = U16(d + 2);
    if (count > 0 && first + count > 256) return -8;
    Lib.shown++;
    static const uint8_t black[768] = {};
    const bool paletted = !Lib.true_colour;
    bool after = false;
    if (paletted) {
        if (count == 0)
            Lib.palette_hook(Lib.palette, first, 0);
        else if (Lib.high_colour || Lib.map14_pending)
            Lib.palette_hook(Lib.palette, first, count);
        else {
            // The entries about to change go black first, then the picture is shown, then the real
            // colours are set, so the new picture does not appear in the old colours.
            Lib.palette_hook(black, first, count);
            after = true;
        }
    }
    if (!Lib.map14_pending) {
        // A frame that changes the palette is shown even when late; only one without a change may
        // be skipped.
        if (Lib.late && count == 0) {
            Lib.dropped_count++;
            Lib.dropped = true;
        } else {
            ShowBuffer();
        }
    }
    if (after) Lib.palette_hook(Lib.palette, first, count);
    return 0;
}

// Only a record too short for its header is an error. Any other trouble with the sound drops the
// block and returns 0, so the picture goes on.
int SoundData(int opcode, const uint8_t *d, size_t n) {
    if (n < 6) return -2;
    const int mask = U16(d + 2);
    const uint32_t length = U16(d + 4);
    if (!(mask & Lib.track_mask)) return 0;
    Lib.last_length = length;
    if (!Lib.sound || (Lib.ring_write + 1) % RING == Lib.ring_read) return 0;
    // A block has to be shorter than the whole buffer, or write_pos would come round to where it
    // started and a full buffer would look empty.
    if (length == 0 || length >= Lib.sound_size) return 0;
    const uint8_t *src = d + 6;
    const size_t have = n - 6;
    const int channels = Lib.stereo ? 2 : 1;
    // The bytes decoded first, then written across the wrap.
    uint8_t *decoded = nullptr;
    const uint8_t *bytes = src;
    if (opcode == 8) {
        if (Lib.compressed) {
            // The length counts decoded bytes and must hold whole 16-bit samples for each channel.
            // The input has one full sample per channel, then one byte for each further sample: 8
            // decoded stereo bytes are 4 samples and need 4 + 2 = 6 input bytes.
            if (length % (2 * channels) || length < static_cast<uint32_t>(2 * channels)) return 0;
            const size_t samples = length / 2;
            if (have < 2 * channels + (samples - channels)) return 0;
            decoded = static_cast<uint8_t *>(mem_malloc(length));
            if (!decoded) return 0;
            int16_t last[2];
            for (int c = 0; c < channels; c++) {
                last[c] = static_cast<int16_t>(U16(src + 2 * c));
                decoded[2 * c] = src[2 * c];
                decoded[2 * c + 1] = src[2 * c + 1];
            }
            const uint8_t *in = src + 2 * channels;
            for (size_t i = channels; i < samples; i++) {
                const int c = static_cast<int>(i % channels);
                // The sum is meant to wrap at 16 bits, which is how the largest table steps work:
                // -20000 plus -29973 becomes 15563, the same as adding 35563. Each channel keeps
                // its own running value.
                last[c] = static_cast<int16_t>(last[c] + mvelib_AudioDelta(*in++));
                decoded[2 * i] = static_cast<uint8_t>(last[c]);
                decoded[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(last[c]) >> 8);
            }
            bytes = decoded;
        } else if (have < length) {
            return 0;
        }
    }
    uint8_t *p1, *p2;
    uint32_t b1, b2;
    if (!Lib.sound->Lock(Lib.write_pos, length, &p1, &b1, &p2, &b2) || b1 + b2 != length) {
        mem_free(decoded);
        return 0;
    }
    if (opcode == 9) {
        // Opcode 9 carries no samples, only a length of silence: 0 for signed 16-bit sound, the
        // midpoint 0x80 for unsigned 8-bit.
        std::memset(p1, Lib.bits16 ? 0 : 0x80, b1);
        if (b2) std::memset(p2, Lib.bits16 ? 0 : 0x80, b2);
    } else {
        std::memcpy(p1, bytes, b1);
        if (b2) std::memcpy(p2, bytes + b1, b2);
    }
    Lib.sound->Unlock();
    mem_free(decoded);
    // The block's start is noted only once its bytes are in the buffer, and before write_pos moves
    // past it.
    Lib.ring[Lib.ring_write] = Lib.write_pos;
    Lib.ring_write = (Lib.ring_write + 1) % RING;
    Lib.write_pos = (Lib.write_pos + length) % Lib.sound_size;
    return 0;
}

// Fills rows by cols palette entries: red or green rises with the row from 0 to 63, blue with the
// column from 0 to 39. With 3 columns the middle one gets 63 / 2 = 31, then 31 * 5 / 8 = 19. A
// single row or column gives 0 and avoids a division by zero, and filling stops at entry 256.
void GradientRamp(uint8_t *pal, int first, int rows, int cols, bool green) {
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            const int entry = first + i * cols + j;
            if (entry >= 256) return;
            const int ramp = rows > 1 ? 63 * i / (rows - 1) : 0;
            pal[3 * entry] = static_cast<uint8_t>(green ? 0 : ramp);
            pal[3 * entry + 1] = static_cast<uint8_t>(green ? ramp : 0);
            pal[3 * entry + 2] = static_cast<uint8_t>(cols > 1 ? (63 * j / (cols - 1)) * 5 / 8 : 0);
        }
}

// Only stores the colours; opcode 7 says which entries take effect and when. The target is a
// parameter because the frame reader keeps a palette of its own.
int SetPalette(uint8_t *pal, const uint8_t *d, size_t n) {
    if (n < 4) return -2;
    const size_t first = U16(d), count = U16(d + 2);
    if (first + count > 256 || 4 + 3 * count > n) return -2;
    std::memcpy(pal + 3 * first, d + 4, 3 * count);
    return 0;
}

// Each of the 32 flag bytes covers 8 entries, and each set bit is followed by three colour bytes:
// flags 0x05 in group 2 change entries 16 and 18. Entries read before the data runs out stay
// changed.
int CompressedPalette(const uint8_t *d, size_t n) {
    size_t at = 0;
    for (int group = 0; group < 32; group++) {
        if (at >= n) return -2;
        const uint8_t flags = d[at++];
        for (int bit = 0; bit < 8; bit++) {
            if (!(flags & (1 << bit))) continue;
            if (at + 3 > n) return -2;
            std::memcpy(Lib.palette + 3 * (group * 8 + bit), d + at, 3);
            at += 3;
        }
    }
    return 0;
}

// The next record of the chunk: its opcode, version, data and length; -2 when it does not fit.
int NextRecord(int *opcode, int *version, const uint8_t **data, size_t *length) {
    if (Lib.chunk_pos + 4 > Lib.chunk_length) return -2;
    const uint8_t *r = Lib.buffer + Lib.chunk_pos;
    const size_t n = U16(r);
    if (Lib.chunk_pos + 4 + n > Lib.chunk_length) return -2;
    *opcode = r[2];
    *version = r[3];
    *data = r + 4;
    *length = n;
    // The data pointer handed out leads into the chunk buffer and holds only until NextChunk reads
    // over it.
    Lib.chunk_pos += 4 + n;
    return 0;
}

// Runs records until opcode 7 succeeds, the only way to return 0. Opcode 0 gives -1 for the end of
// the movie, and other non-zero values are errors. Unknown opcodes are skipped.
int Step() {
    for (;;) {
        int op, version;
        const uint8_t *d;
        size_t n;
        if (int bad = NextRecord(&op, &version, &d, &n)) return bad;
        int result = 0;
        switch (op) {
        case 0:
            return -1;
        case 1:
            // The new chunk starts at position 0, so the loop simply carries on with its first
            // record.
            if (!NextChunk()) return -2;
            break;
        case 2:
            result = CreateTimer(d, n);
            break;
        case 3:
            result = CreateSound(d, n, version);
            break;
        case 4:
            result = FrameSync();
            break;
        case 5:
            result = CreateVideo(d, n, version, false);
            break;
        case 6:
        case 16:
        case 17:
            result = DecodeFrame(op, version, d, n);
            break;
        case 7:
            result = ShowFrame(d, n, version);
            if (result == 0) return 0;
            break;
        case 8:
        case 9:
            result = SoundData(op, d, n);
            break;
        case 10:
            if (n < 6) return -2;
            if (!Lib.layout_given && U16(d + 4) != 0) return -7;
            break;
        case 11:
            if (n < 6) return -2;
            GradientRamp(Lib.palette, d[0], d[1], d[2], false);
            GradientRamp(Lib.palette, d[3], d[4], d[5], true);
            break;
        case 12:
            result = SetPalette(Lib.palette, d, n);
            break;
        case 13:
            result = CompressedPalette(d, n);
            break;
        case 14:
            Lib.map14 = d;
            Lib.map14_length = n;
            Lib.map14_pending = true;
            break;
        case 15:
            Lib.map15 = d;
            Lib.map15_length = n;
            break;
        default:
            break;
        }
        if (result) return result;
    }
}

} // namespace

// Bytes 0 to 127 index the table, and higher ones are the same steps negated from the far end: 255
// gives -1 and 200 gives -kDelta[56] = -133. 128 needs its own case because 256 - 128 lies outside
// the table.
int16_t mvelib_AudioDelta(int byte) {
    byte &= 255;
    if (byte < 128) return static_cast<int16_t>(kDelta[byte]);
    if (byte == 128) return 1;
    return static_cast<int16_t>(-static_cast<int16_t>(kDelta[256 - byte]));
}

// Memory is released through the hook in place at that time, so change the hooks only while no
// chunk buffer is held, for instance after mvelib_ReleaseAll.
void mvelib_SetMemoryHooks(MveAllocHook allocate, MveFreeHook free) {
    Lib.allocate = allocate;
    Lib.release = free;
}
void mvelib_SetReadHook(MveReadHook read) {
    Lib.read = read;
}
void mvelib_SetShowHook(MveShowHook show) {
    Lib.show = show;
}
void mvelib_UseDrawDevice(MvePaletteHook palette) {
    // The hook is called without a test for null, so clearing it puts the empty default back.
    Lib.palette_hook = palette ? palette : VgaPalette;
}
void mvelib_SetDrawObject(void *drawObject) {
    Lib.draw_object = drawObject;
}
void mvelib_SetScreenSurface(MveSurface *screen) {
    Lib.screen = screen;
}
void mvelib_UseSoundDevice(MveSoundDevice *device) {
    Lib.sound_device = device;
}
void mvelib_SetModeValue(int mode) {
    Lib.mode = mode;
}
// Needed before a movie's opcode 5 record: until then the screen counts as 0 by 0 and CreateVideo
// refuses any picture with -6.
void mvelib_SetScreenLayout(int width, int height, int pitch, int, int, int, int, int, bool highColour) {
    Lib.screen_width = width;
    Lib.screen_height = height;
    Lib.screen_pitch = pitch;
    Lib.high_colour = highColour;
    Lib.layout_given = true;
}
void mvelib_SetVolume(int volume) {
    Lib.volume = volume;
}
void mvelib_SetPan(int pan) {
    Lib.pan = pan;
}

// Ends a movie still running before anything of the new one is read. The file must stay readable
// while the movie plays, as later chunks come from it one at a time.
int mvelib_BeginMovie(void *file, int left, int top, int track) {
    if (!Lib.draw_object) return -11;
    Finish();
    Lib.file = file;
    if (!ReadHeader()) return -8;
    if (!ReadFirstChunkHeader() || !NextChunk()) return -2;
    Lib.left = left;
    Lib.top = top;
    // A track outside 0 to 15 gives an empty mask, so every sound record is skipped.
    Lib.track_mask = track >= 0 && track < 16 ? 1 << track : 0;
    Lib.clock_running = false;
    Lib.period = 0;
    Lib.write_pos = Lib.last_length = 0;
    Lib.ring_read = Lib.ring_write = 0;
    Lib.late = Lib.dropped = false;
    Lib.map14_pending = false;
    Lib.shown = Lib.dropped_count = 0;
    Lib.begun = true;
    return 0;
}

int mvelib_StepMovie() {
    if (!Lib.begun) return -10;
    const int result = Step();
    // The end of the movie and errors are handled alike; after either, further steps return -10
    // until a new movie begins.
    if (result != 0) Finish();
    return result;
}

void mvelib_FinishMovie() {
    Finish();
}

void mvelib_ReleaseAll() {
    Finish();
    if (Lib.buffer_owned) Release(Lib.buffer);
    Lib.buffer = nullptr;
    Lib.buffer_size = 0;
    Lib.buffer_owned = false;
    Lib.map14 = Lib.map15 = nullptr;
    ReleaseSurfaces();
}

struct MveReader {
    Library state;
    uint8_t palette[768];
    int first, count;
};

namespace {
// The frame reader runs on its own copy of the library's state, put in place for each call.
struct Swap {
    MveReader *reader;
    Library saved;
    // The constructor saves Lib and puts the reader's state in place; the destructor stores the
    // changed state back and restores Lib, on every way out of the block. A record callback
    // therefore runs with the reader's state in Lib, and settings it changes go to the reader, not
    // to the movie.
    explicit Swap(MveReader *r) : reader(r), saved(Lib) { Lib = r->state; }
    ~Swap() {
        reader->state = Lib;
        Lib = saved;
    }
};
} // namespace

MveReader *mvelib_FramesBegin(MveReadHook read, void *file, MveRecordHook callback) {
    if (!Lib.draw_object || !Lib.allocate) return nullptr;
    auto *reader = static_cast<MveReader *>(Lib.allocate(sizeof(MveReader)));
    if (!reader) return nullptr;
    // The memory comes raw from the hook, so the object has to be constructed in it before its
    // state can be assigned.
    new (reader) MveReader{};
    Library fresh;
    fresh.allocate = Lib.allocate;
    fresh.release = Lib.release;
    fresh.draw_object = Lib.draw_object;
    fresh.read = read;
    fresh.file = file;
    // The callback rides in the show slot, which the reader never shows through.
    fresh.show = reinterpret_cast<MveShowHook>(reinterpret_cast<void (*)()>(callback));
    reader->state = fresh;
    bool ok;
    {
        Swap in(reader);
        ok = ReadHeader() && ReadFirstChunkHeader() && NextChunk();
        Lib.begun = ok;
    }
    if (!ok) {
        // Called after the block above, when the state with any buffer already allocated is back
        // in the reader; mvelib_FramesEnd makes its own swap to release it.
        mvelib_FramesEnd(reader);
        return nullptr;
    }
    return reader;
}

// Returns 0 with the next finished frame, without waiting for the clock. The surface belongs to
// the reader, and later calls draw over or free it, so use or copy it first.
int mvelib_FramesNext(MveReader *reader, MveSurface **surface, int *width, int *height) {
    if (!reader) return -10;
    Swap in(reader);
    // A function pointer may only be called through its real type, so the cast made in
    // mvelib_FramesBegin is undone here.
    const auto callback = reinterpret_cast<MveRecordHook>(reinterpret_cast<void (*)()>(Lib.show));
    int result = 0;
    for (;;) {
        int op, version;
        const uint8_t *d;
        size_t n;
        if ((result = NextRecord(&op, &version, &d, &n))) break;
        if (op == 0) {
            result = -1;
            break;
        }
        if (op == 1) {
            if (!NextChunk()) result = -2;
        } else if (op == 5) {
            result = CreateVideo(d, n, version, true);
        } else if (op == 12) {
            // Goes to the reader's palette, the one mvelib_FramesInfo hands out, not to the one
            // inside the library state.
            result = SetPalette(reader->palette, d, n);
        } else if (op == 15) {
            Lib.map15 = d;
            Lib.map15_length = n;
        } else if (op == 17) {
            if (!Lib.current || !Lib.previous)
                result = -12;
            else if (Lib.true_colour)
                result = -8;
            else
                result = DecodeFrame(op, version, d, n);
        } else if (op == 7) {
            if (n < (version >= 1 ? 6u : 4u))
                result = -2;
            else if (version >= 1 && U16(d + 4) != 0)
                result = -8;
            else if (!Lib.current)
                result = -12;
            else {
                reader->first = U16(d);
                reader->count = U16(d + 2);
                if (reader->first + reader->count > 256)
                    result = -8;
                else {
                    *surface = Lib.current;
                    *width = Lib.current->width;
                    *height = Lib.current->height;
                    return 0;
                }
            }
        } else if (callback) {
            // Records the reader does not handle itself, such as timer and sound, go to the
            // callback. A non-zero answer ends the call and becomes its result; with no callback
            // they are skipped.
            result = callback(op, version, d, static_cast<int>(n));
        }
        if (result) break;
    }
    // Without a new frame there is no palette range to report.
    reader->first = reader->count = 0;
    return result;
}

void mvelib_FramesInfo(MveReader *reader, const uint8_t **palette, int *first, int *count) {
    if (!reader) return;
    if (palette) *palette = reader->palette;
    if (first) *first = reader->first;
    if (count) *count = reader->count;
}

void mvelib_FramesEnd(MveReader *reader) {
    if (!reader) return;
    // Copied out first, because the hook is stored in the very memory it is about to free.
    MveFreeHook release = reader->state.release;
    {
        Swap in(reader);
        if (Lib.buffer_owned) Release(Lib.buffer);
        // Cleared before the block ends, since the state is then written back into the reader.
        // That write is also why the swap must be over before the reader is destroyed.
        Lib.buffer = nullptr;
        Lib.buffer_owned = false;
        ReleaseSurfaces();
        Lib.begun = false;
    }
    reader->~MveReader();
    if (release)
        release(reader);
    else
        mem_free(reader);
}

MveStats mvelib_Stats() {
    // The clock value means something only while the clock runs; otherwise 0 is reported.
    return MveStats{Lib.shown,         Lib.dropped_count, Lib.clock_running ? Clock() : 0,
                    Lib.clock_running, Lib.period,        Lib.sound,
                    Lib.write_pos,     Lib.ring_read,     Lib.ring_write,
                    Lib.palette};
}

void mvelib_Reset() {
    mvelib_ReleaseAll();
    // Also forgets all hooks, devices and the screen layout, so they have to be set again before
    // the next movie. Releasing comes first, while the memory hook is still known.
    Lib = Library{};
}
