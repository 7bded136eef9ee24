/*
 * Answers mode queries from plain fields and records each switch and presented frame, so both can
 * be read back without a window.
 */
#include "graphics/video/memdisplay.h"

#include <cstring>

bool MemoryDisplay::ModeAt(int index, VideoMode *mode) {
    if (index < 0 || index >= ModeCount()) return false;
    *mode = Modes[static_cast<size_t>(index)];
    return true;
}

bool MemoryDisplay::SwitchMode(void *, const VideoMode *mode) {
    Current = mode ? *mode : DesktopMode;
    Switches++;
    return true;
}

void MemoryDisplay::Present(void *, const uint16_t *pixels, int width, int height, int pitch) {
    ScreenWidth = width;
    ScreenHeight = height;
    Screen.assign(static_cast<size_t>(width) * height, 0);
    // Copying row by row drops the padding: 638 pixels at a pitch of 1280 bytes copy 1276 bytes a
    // row.
    for (int y = 0; y < height; y++)
        std::memcpy(&Screen[static_cast<size_t>(y) * width],
                    reinterpret_cast<const uint8_t *>(pixels) + y * pitch, static_cast<size_t>(width) * 2);
    Presents++;
}
