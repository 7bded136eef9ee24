// Stands in for the GDI and display-settings calls of the display library: the list of display modes,
// the desktop's mode, switching a window to a mode, and copying a 16-bit 1-5-5-5 picture into a window.
// Backed by SDL2: the picture is widened to 8-8-8-8 into a streaming texture of the window's SDL renderer,
// which turns it into whatever the screen holds. Without SDL video there are no modes and the desktop reads
// as zeros.
#pragma once

#include <cstdint>

struct PlatDisplayMode {
    int width, height, bits;
};

// Every mode of the first display at its own depth and, since the streaming texture converts, once more
// at 16 bits when its own depth is another.
int plat_DisplayModeCount();
bool plat_DisplayModeAt(int index, PlatDisplayMode *mode);
PlatDisplayMode plat_DesktopMode();
// Full screen in the mode; a null mode puts the window back on the desktop. The window is an SDL window.
bool plat_SetWindowDisplayMode(void *window, const PlatDisplayMode *mode);
// Copies the picture (pitch in bytes) to the window's top left corner, one pixel for one, and shows it.
bool plat_PresentPixels(void *window, const uint16_t *pixels, int width, int height, int pitch);
// Reads back, as 0x00RRGGBB, what presenting puts into the window's top left width x height pixels.
bool plat_ReadPresentedPixels(void *window, uint32_t *out, int width, int height);
// Forgets the window's renderer and texture.
void plat_ReleasePresenter();
// Widens 1-5-5-5 pixels to 0xFFRRGGBB ones (pitches in bytes), byte for byte as SDL's own conversion does,
// for the streaming texture presenting fills.
void plat_WidenPixels(const uint16_t *src, int srcPitch, uint32_t *dst, int dstPitch, int width, int height);
