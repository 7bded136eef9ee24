// Hotspot maps: where on the TelCom's full-screen picture the hot spots and the monitor windows lie. A 32-bit
// TGA whose alpha channel paints them is turned by the builder into a ".HSM" file, read at every visit.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

// The span table has one entry per screen row and spans start at the screen width, so no picture may be
// larger.
constexpr int HOTSPOT_MAX_WIDTH = 640;
constexpr int HOTSPOT_MAX_HEIGHT = 480;
constexpr int HOTSPOT_MAX_SPOTS = 128;
constexpr int HOTSPOT_MAX_WINDOWS = 126;

struct HotspotScanline {
    int32_t start_x; // both inclusive; an empty row is {640, 0}
    int32_t end_x;
};

struct Hotspot {
    int32_t first_row;
    int32_t rows;
    HotspotScanline *scanlines; // one per row from the first
};

struct HotspotMap {
    uint8_t count;
    Hotspot *hotspots;
};

enum HotspotCorner : int { HSC_TOP_LEFT, HSC_TOP_RIGHT, HSC_BOTTOM_LEFT, HSC_BOTTOM_RIGHT };

struct HotspotWindow {
    int32_t x, y;                 // the window's first pixel in reading order
    int32_t width, height;        // largest distances of any window pixel from it
    int32_t left_min, left_max;   // x range of the left corner pixels
    int32_t right_min, right_max; // x range of the right corner pixels
    int32_t top_first, top_last;  // rows of the top corner region; -1, 0 when none
    int32_t bottom_first, bottom_last;
    uint8_t left_phase, top_phase; // while building
    uint8_t *masks[4];             // 1 where the source alpha marks a corner; building and reading only
    BitmapHandle corners[4];       // the corner pictures the reader makes
};

struct HotspotWindowList {
    int count;
    HotspotWindow *windows;
};

bool hotspot_BuildMapFile(const char *picturePath);
// False, with the hot spots and windows left empty, when the file is missing or any of its counts, rows,
// spans, window fields or masks does not fit the remaining bytes, the screen or the source bitmap.
bool hotspot_ReadMapFile(BitmapHandle source, const char *path, HotspotMap *hotspots,
                         HotspotWindowList *windows);
// The colour pixels, or -1; alpha receives a heap array of width × height values (free with delete[]).
BitmapHandle hotspot_ReadTga(const char *path, uint8_t **alpha, int *width, int *height);
uint16_t hotspot_ConvertPixel(uint32_t argb, uint8_t *alpha);
int hotspot_BuildHotspots(const uint8_t *alpha, int width, int height, HotspotMap *hotspots);
void hotspot_BuildWindows(const uint8_t *alpha, int width, int height, HotspotWindowList *windows);
bool hotspot_WriteMapFile(const char *path, const HotspotMap *hotspots, const HotspotWindowList *windows);
bool hotspot_WriteTextDump(const char *path, const HotspotMap *hotspots);
void hotspot_CopyMasked(BitmapHandle destination, BitmapHandle source, const uint8_t *mask, int x1, int y1,
                        int x2, int y2);
void hotspot_FreeHotspots(HotspotMap *hotspots);
// Frees the masks and the corner pictures, then the list.
void hotspot_FreeWindows(HotspotWindowList *windows);
