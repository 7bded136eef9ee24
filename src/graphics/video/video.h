// The display library: the display mode and a 16-bit 1-5-5-5 frame buffer that the software renderer
// and the movies draw into, shown in the application window. Four subsystems are chosen by name: "GDIF"
// (a frame buffer, display mode changed), "GDI" (a frame buffer, the desktop's mode kept), "GDIX" (the
// name the game uses) and "DX" (DirectDraw, which this platform does not have).
#pragma once

#include <cstdint>

class AppShell;

enum VideoSubsystem : int { VIDEO_GDIF = 0, VIDEO_GDI = 1, VIDEO_GDIX = 2, VIDEO_DX = 3 };

struct VideoMode {
    int width, height, bits;
};

// Where the display library gets its display settings and shows its frame buffer: the platform's
// screen, or a memory-only one in tests.
class VideoDisplay {
  public:
    virtual ~VideoDisplay() = default;
    virtual int ModeCount() = 0;
    virtual bool ModeAt(int index, VideoMode *mode) = 0;
    // The desktop's size and depth.
    virtual VideoMode Desktop() = 0;
    // Switches the window to the mode; null goes back to the desktop's.
    virtual bool SwitchMode(void *window, const VideoMode *mode) = 0;
    // Copies the frame buffer (pitch in bytes) to the window.
    virtual void Present(void *window, const uint16_t *pixels, int width, int height, int pitch) = 0;
    // Drops what presenting holds for the window.
    virtual void Release() {}
};

// Null puts the platform's display back (tests).
void video_SetDisplay(VideoDisplay *display);

bool video_Init(AppShell *app, const char *subsystem);
void video_Close();
// Closed, and the next video_Init is taken as the first again (tests, after exit_Reset).
void video_Reset();
bool video_SetMode(int width, int height, int bits, bool createBuffer);
void video_GetModeInfo(int *width, int *height, int *bits);
void video_LockScreen(uint16_t **pixels, int *pitch);
void video_UnlockScreen();
void video_Flip();
double video_ScreenAspect();
