// The movie glue: full-screen movies (the intro, mission and end movies) take over the screen and the
// sound card, frame movies (moving backgrounds) give one frame at a time as a bitmap. Frames reach the
// screen through the renderer on every back end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/movie/mvelib.h"
#include "graphics/bitmap/bitmain.h"

struct MovieClip {
    MveReader *reader = nullptr; // none when the file could not be opened
    void *file = nullptr;
    ChunkedBitmap *chunked = nullptr;
    bool has_chunked = false;
    bool loop = false;
    MveSurface *surface = nullptr; // the frame decoded last, none before the first
};

// Called after every full-screen frame with the frame's screen position and the frame counter.
using MovieIdleHook = void (*)(int left, int top, int frame);

// Game-side calls; on a dedicated server they do nothing.
bool movies_Setup();
void movies_SetViewRect(int left, int top, int width, int height, int driver);
bool movies_PlayFullScreen(const char *name);
MovieClip *movies_OpenForFrames(const char *name, bool loop);
bool movies_ShowNextFrame(MovieClip *clip, int left, int top, bool advance);
void movies_CloseFrames(MovieClip *clip);

// The glue.
int movie_SetupDevices(const char *moviesDirectory, const char *soundDevice);
void movie_SetRenderRect(int left, int top, int width, int height, int driver);
void movie_SetIdleHook(MovieIdleHook hook);
// 0, -1 no file, -3 no screen or sound, -4 refused by the library, -5 stopped with an error, -6 Escape.
int movie_PlayFile(const char *name, void *app);
// The library's memory and read callbacks: the program's heap, and reads that fail when short.
void *movie_AllocHook(size_t size);
void movie_FreeHook(void *block);
bool movie_ReadHook(void *file, void *destination, uint32_t count);
bool movie_InitDirectDraw(void *app, bool fullScreen, int bits);
void movie_ReleaseDirectDraw();
bool movie_InitDirectSound(void *app);
void movie_ReleaseDirectSound();
void movie_ShowFrame(MveSurface *surface, int pitch, int height, int regionLeft, int regionTop,
                     int regionWidth, int regionHeight, int screenLeft, int screenTop, bool trueColour);
void movie_PaletteHook(const uint8_t *palette, int first, int count);
void movie_ConvertPalette(const uint8_t *palette, int first, int count, bool rgb565);
MveReader *movie_OpenClip(const char *name, void **file, void *app, bool loop);
BitmapHandle movie_FrameToBitmap(MveSurface *surface, int left, int top, int widthBytes, int height);

// What the tests read: the screen the movie draws on (640 × 480 RGB 565), the 16-bit palette table, the
// frames shown by the last full-screen movie and its last result.
const MveSurface *movie_Primary();
const uint16_t *movie_PaletteTable();
int movie_FrameCounter();
int movie_LastResult();
BitmapHandle movie_FrameBitmap();
// The sound device the next movie gets (tests); null: the audio-device layer's.
void movie_UseSoundDevice(MveSoundDevice *device);
// Back to a fresh process (tests).
void movie_Reset();
