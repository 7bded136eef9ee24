// The movie player library: reads the chunks and opcode records of ".mve" and ".mv8" files, keeps the
// frame clock, streams the sound track into a sound buffer, keeps the palette and the two frame surfaces,
// decodes frames into them and hands each finished frame to the show hook. The frame reader decodes
// paletted movies one frame at a time for in-game screens.
//
// Movies come with downloaded missions, so every length, offset and vector read from a file is checked
// before it is used; a record that does not fit ends the movie with its error code.
#pragma once

#include <cstddef>
#include <cstdint>

// A surface of our own in place of a DirectDraw surface: pixels in memory, rows `pitch` bytes apart.
struct MveSurface {
    uint8_t *pixels = nullptr;
    int pitch = 0;  // bytes per row
    int width = 0;  // pixels
    int height = 0; // rows
    int bits = 8;   // 8 paletted, 15 or 16 RGB
    uint16_t red_mask = 0, green_mask = 0, blue_mask = 0;
};

// A surface of width × height at the depth: 565 masks for 16 bits, 555 for 15. Null when out of memory.
MveSurface *mvesurf_Create(int width, int height, int bits);
void mvesurf_Free(MveSurface *surface);

// A sound buffer the library streams the track into: a ring of bytes with a play cursor that runs on
// while it plays. Stands in for a DirectSound secondary buffer.
class MveSoundBuffer {
  public:
    virtual ~MveSoundBuffer() = default;
    virtual uint32_t Size() = 0;
    // Lends bytes from offset, in two parts when they wrap past the end; false on failure.
    virtual bool Lock(uint32_t offset, uint32_t bytes, uint8_t **part1, uint32_t *bytes1, uint8_t **part2,
                      uint32_t *bytes2) = 0;
    virtual void Unlock() = 0;
    virtual bool Status(bool *playing, uint32_t *playCursor) = 0;
    virtual bool SetPosition(uint32_t byte) = 0;
    virtual bool PlayLooping() = 0;
    virtual bool Stop() = 0;
};

// Makes the library's sound buffers. Stands in for the DirectSound object.
class MveSoundDevice {
  public:
    virtual ~MveSoundDevice() = default;
    // Null when the buffer cannot be made.
    virtual MveSoundBuffer *CreateBuffer(uint32_t bytes, int channels, int bits, int rate) = 0;
};

// The hooks the library calls.
using MveAllocHook = void *(*)(size_t size);
using MveFreeHook = void (*)(void *block);
using MveReadHook = bool (*)(void *file, void *destination, uint32_t count);
// The frame surface, its width in bytes (pitch) and rows, the frame region (left and width in bytes, top
// and height in rows), the screen position (left in bytes, top in rows) and whether the frame is RGB.
using MveShowHook = void (*)(MveSurface *surface, int pitch, int height, int regionLeft, int regionTop,
                             int regionWidth, int regionHeight, int screenLeft, int screenTop,
                             bool trueColour);
// 256 × 3 bytes of 6-bit components, the first entry and the count of the range that changed.
using MvePaletteHook = void (*)(const uint8_t *palette, int first, int count);
// A record the frame reader does not handle itself: opcode, version, data and length; non-zero ends the call.
using MveRecordHook = int (*)(int opcode, int version, const uint8_t *data, int length);

void mvelib_SetMemoryHooks(MveAllocHook allocate, MveFreeHook free);
void mvelib_SetReadHook(MveReadHook read);
void mvelib_SetShowHook(MveShowHook show);
void mvelib_UseDrawDevice(MvePaletteHook palette);
void mvelib_SetDrawObject(void *drawObject);
void mvelib_SetScreenSurface(MveSurface *screen);
void mvelib_UseSoundDevice(MveSoundDevice *device);
void mvelib_SetModeValue(int mode);
// The further layout values are kept but not used: frames always go to the show hook.
void mvelib_SetScreenLayout(int width, int height, int pitch, int a, int b, int c, int d, int e,
                            bool highColour);
// The sound buffer's volume and pan, applied to every buffer made.
void mvelib_SetVolume(int volume);
void mvelib_SetPan(int pan);

// 0, -11 without a draw object, -8 for a wrong header, -2 when the first chunk cannot be read.
int mvelib_BeginMovie(void *file, int left, int top, int track);
// 0 after a frame was shown, -1 at the end, or an error (the movie is then finished).
int mvelib_StepMovie();
void mvelib_FinishMovie();
void mvelib_ReleaseAll();

// The frame reader.
struct MveReader;
MveReader *mvelib_FramesBegin(MveReadHook read, void *file, MveRecordHook callback);
int mvelib_FramesNext(MveReader *reader, MveSurface **surface, int *width, int *height);
void mvelib_FramesInfo(MveReader *reader, const uint8_t **palette, int *first, int *count);
void mvelib_FramesEnd(MveReader *reader);

// What the tests read of the library.
struct MveStats {
    int frames_shown;
    int frames_dropped;
    int64_t clock; // the frame clock's value now (microseconds, deadline at 0)
    bool clock_running;
    int64_t period; // T
    MveSoundBuffer *sound;
    uint32_t write_position;
    int ring_read, ring_write;
    const uint8_t *palette;
};
MveStats mvelib_Stats();
// The delta table of compressed sound.
int16_t mvelib_AudioDelta(int byte);
// Back to a fresh process's library state (tests).
void mvelib_Reset();
