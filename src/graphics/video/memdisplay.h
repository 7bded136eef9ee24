// A display that lives in memory: a given list of display modes and desktop, the mode switches it was
// asked for, and a copy of the last picture shown. Tests install it with video_SetDisplay.
#pragma once

#include <cstddef>
#include <vector>

#include "graphics/video/video.h"

class MemoryDisplay : public VideoDisplay {
  public:
    std::vector<VideoMode> Modes;
    VideoMode DesktopMode{640, 480, 16};
    // The mode switched to last; the desktop's after a switch back.
    VideoMode Current{0, 0, 0};
    int Switches = 0;
    // The last picture shown, rows packed.
    std::vector<uint16_t> Screen;
    int ScreenWidth = 0, ScreenHeight = 0;
    int Presents = 0;

    int ModeCount() override { return static_cast<int>(Modes.size()); }
    bool ModeAt(int index, VideoMode *mode) override;
    VideoMode Desktop() override { return DesktopMode; }
    bool SwitchMode(void *window, const VideoMode *mode) override;
    void Present(void *window, const uint16_t *pixels, int width, int height, int pitch) override;
    uint16_t Pixel(int x, int y) const { return Screen[static_cast<size_t>(y) * ScreenWidth + x]; }
};
