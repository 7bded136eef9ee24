/*
 * Runs one display at a time from file-level state: a subsystem picked by name, a frame buffer in
 * memory and the display setting in use. video_Init selects the subsystem, video_SetMode allocates
 * the buffer, and callers then write through video_LockScreen and show the result with video_Flip,
 * which hands the buffer to the installed VideoDisplay. video_SetMode fails until video_Init has
 * run, and the buffer lives only until the next video_SetMode, video_Init or video_Close. "DX"
 * gets no buffer, while "GDIX" falls back to the same kind as "GDI".
 */
#include "graphics/video/video.h"

#include <cstring>

#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/trace.h"
#include "platform/video.h"

namespace {

class PlatformDisplay : public VideoDisplay {
  public:
    int ModeCount() override { return plat_DisplayModeCount(); }
    bool ModeAt(int index, VideoMode *mode) override {
        PlatDisplayMode m;
        if (!plat_DisplayModeAt(index, &m)) return false;
        *mode = VideoMode{m.width, m.height, m.bits};
        return true;
    }
    VideoMode Desktop() override {
        PlatDisplayMode m = plat_DesktopMode();
        return VideoMode{m.width, m.height, m.bits};
    }
    bool SwitchMode(void *window, const VideoMode *mode) override {
        if (!mode) return plat_SetWindowDisplayMode(window, nullptr);
        PlatDisplayMode m{mode->width, mode->height, mode->bits};
        return plat_SetWindowDisplayMode(window, &m);
    }
    void Present(void *window, const uint16_t *pixels, int width, int height, int pitch) override {
        plat_PresentPixels(window, pixels, width, height, pitch);
    }
    void Release() override { plat_ReleasePresenter(); }
};

PlatformDisplay PlatformScreen;
VideoDisplay *Display = &PlatformScreen;

constexpr const char *SubsystemNames[] = {"GDIF", "GDI", "GDIX", "DX"};
constexpr int MaxDirectDrawModes = 96;

bool FirstInit = true;
bool Started = false;
int Subsystem = VIDEO_GDIX;
AppShell *App = nullptr;
void *Window = nullptr;

// The GDI side: display settings, the frame buffer.
int SettingCount = 0;
int DesktopSetting = -1;
int SettingInUse = -1;
uint16_t *DibPixels = nullptr;
int DibRowBytes = 0;
int DibWidth = 0, DibHeight = 0;
int GdiWidth = 0, GdiHeight = 0, GdiBits = 0;

// The DirectDraw side. DirectDraw never starts here, so no mode is ever listed and no surface made; the
// mode search is kept so that "GDIX" asks it as the game expects.
VideoMode DirectDrawModes[MaxDirectDrawModes];
int DirectDrawModeCount = 0;
int DirectDrawModeInUse = -1;

// There is no DirectDraw on this platform: creating it answers this error, as on a machine without it.
constexpr int DirectDrawAbsent = 1;
int DirectDrawCreate() {
    return DirectDrawAbsent;
}

// The desktop is matched exactly on size and depth. Without a match both indexes become -1, so the
// first mode that "GDIF" picks counts as a change and video_Close switches back from it.
bool InitGdi() {
    SettingCount = Display->ModeCount();
    VideoMode desktop = Display->Desktop();
    int found = -1;
    for (int i = 0; i < SettingCount; i++) {
        VideoMode m;
        if (Display->ModeAt(i, &m) && m.bits == desktop.bits && m.width == desktop.width &&
            m.height == desktop.height)
            found = i;
    }
    DesktopSetting = SettingInUse = found;
    return true;
}

bool InitDirectDraw() {
    int error = DirectDrawCreate();
    // DirectDrawCreate answers 1, so starting "DX" reports a fatal error with code 1.
    if (error != 0) err_Fatal("Failure to initialize DirectDraw driver. (%d)", error & 0xFFFF);
    DirectDrawModes[0] = VideoMode{0, 0, 0};
    DirectDrawModeCount = 1;
    return true;
}

void FreeDib() {
    if (DibPixels) mem_free(DibPixels);
    DibPixels = nullptr;
    DibRowBytes = DibWidth = DibHeight = 0;
}

void ReleasePrimary() {}

// Overwrites DibPixels without freeing it, so callers run FreeDib first. With changeMode, the
// first listed setting of the exact depth that is at least as large in both directions wins, by
// list order and not by closest size: with 1024x768 listed before 800x600, a request for 640x480
// takes 1024x768.
bool SetGdiMode(int width, int height, int bits, bool createBuffer, bool changeMode) {
    if (changeMode) {
        int chosen = -1;
        VideoMode m{};
        for (int i = 0; i < SettingCount && chosen < 0; i++)
            if (Display->ModeAt(i, &m) && m.bits == bits && m.width >= width && m.height >= height)
                chosen = i;
        if (chosen < 0) err_Fatal("Unable to set Win32 device display mode (%dx%dx%d).", width, height, bits);
        // m still holds the chosen mode here, because the loop stops at the first match.
        if (chosen != SettingInUse) {
            Display->SwitchMode(Window, &m);
            SettingInUse = chosen;
        }
    }
    GdiWidth = width;
    GdiHeight = height;
    GdiBits = bits;
    if (createBuffer && width > 0 && height > 0) {
        // Rows are padded to a multiple of 4 pixels. The buffer is 16-bit 1-5-5-5 whatever the depth asked.
        int rowPixels = (width + 3) & ~3;
        // A width of 638 rounds up to 640 pixels, so a row takes 1280 bytes. DibWidth keeps the
        // 638, which is why drawing code must step rows by the pitch.
        DibRowBytes = rowPixels * 2;
        size_t bytes = static_cast<size_t>(DibRowBytes) * height;
        DibPixels = static_cast<uint16_t *>(mem_malloc(bytes));
        std::memset(DibPixels, 0, bytes);
        DibWidth = width;
        DibHeight = height;
    }
    return true;
}

bool SetDirectDrawMode(int width, int height, int bits, bool primary) {
    int chosen = -1;
    for (int i = 0; i < DirectDrawModeCount && chosen < 0; i++) {
        const VideoMode &m = DirectDrawModes[i];
        if (m.bits == bits && m.width >= width && m.height >= height) chosen = i;
    }
    // The list is empty unless InitDirectDraw filled it, so "GDIX" normally leaves here with false
    // and DirectDrawModeInUse unchanged.
    if (chosen < 0) return false;
    DirectDrawModeInUse = chosen;
    // No primary surface can be made without DirectDraw.
    return !primary;
}

} // namespace

// Only the pointer is kept, so the display must outlive its use. Install it before video_Init: the
// setting count and indexes found there belong to the display of that moment.
void video_SetDisplay(VideoDisplay *display) {
    Display = display ? display : &PlatformScreen;
}

bool video_Init(AppShell *app, const char *subsystem) {
    trace_Record("video_Init");
    if (FirstInit) {
        DirectDrawModeInUse = -1;
        // Registered once however often video_Init runs; later calls close the previous run
        // instead.
        exit_Register(video_Close);
        FirstInit = false;
    } else {
        // Must run before Subsystem and Window change, since video_Close undoes the old
        // subsystem's work through them.
        video_Close();
    }
    App = app;
    Started = true;
    int found = -1;
    for (int i = 0; i < 4; i++)
        if (std::strcmp(subsystem, SubsystemNames[i]) == 0) found = i;
    if (found < 0) err_Fatal("Subsystem %s not found during startup.", subsystem);
    Subsystem = found;

    WindowInfo info{};
    Window = app ? app->QueryWindowInfo(&info)->window : nullptr;
    switch (Subsystem) {
    case VIDEO_GDIF:
    case VIDEO_GDI:
        return InitGdi();
    case VIDEO_GDIX:
        return true;
    default:
        return InitDirectDraw();
    }
}

// Setting FirstInit makes the next video_Init register the exit handler again, which is needed
// once the handler list has been emptied.
void video_Reset() {
    video_Close();
    FirstInit = true;
}

void video_Close() {
    trace_Record("video_Close");
    // Lets a second close do nothing: the exit handler may run after the program has closed the
    // display itself.
    if (!Started) return;
    switch (Subsystem) {
    case VIDEO_GDIF:
    case VIDEO_GDI:
        FreeDib();
        Display->Release();
        if (SettingInUse != DesktopSetting) {
            Display->SwitchMode(Window, nullptr);
            SettingInUse = DesktopSetting;
        }
        break;
    case VIDEO_GDIX:
        // The frame buffer "GDIX" builds when there is no DirectDraw mode.
        FreeDib();
        Display->Release();
        break;
    default:
        ReleasePrimary();
        DirectDrawModeCount = 0;
        DirectDrawModeInUse = -1;
        break;
    }
    Started = false;
}

bool video_SetMode(int width, int height, int bits, bool createBuffer) {
    if (!Started) return false;
    switch (Subsystem) {
    case VIDEO_GDIF:
        FreeDib();
        return SetGdiMode(width, height, bits, createBuffer, true);
    case VIDEO_GDI:
        FreeDib();
        return SetGdiMode(width, height, bits, createBuffer, false);
    case VIDEO_GDIX:
        FreeDib();
        ReleasePrimary();
        if (SetDirectDrawMode(width, height, bits, false)) {
            const VideoMode &m = DirectDrawModes[DirectDrawModeInUse];
            return SetGdiMode(m.width, m.height, bits, createBuffer, false);
        }
        // Without a DirectDraw mode the frame buffer is made at the size asked, in the desktop's mode.
        return SetGdiMode(width, height, bits, createBuffer, false);
    default:
        ReleasePrimary();
        return SetDirectDrawMode(width, height, bits, createBuffer);
    }
}

// For the frame-buffer subsystems this reports the size asked for, not the possibly larger display
// setting behind it; "DX" with no mode gives three zeros.
void video_GetModeInfo(int *width, int *height, int *bits) {
    bool directDraw = Subsystem == VIDEO_GDIX || Subsystem == VIDEO_DX;
    if (directDraw && DirectDrawModeInUse >= 0) {
        const VideoMode &m = DirectDrawModes[DirectDrawModeInUse];
        *width = m.width;
        *height = m.height;
        *bits = m.bits;
    } else if (Subsystem != VIDEO_DX) {
        *width = GdiWidth;
        *height = GdiHeight;
        *bits = GdiBits;
    } else {
        *width = *height = *bits = 0;
    }
}

// Hands out the buffer itself, not a copy; without one the pointer is null and the pitch 0.
void video_LockScreen(uint16_t **pixels, int *pitch) {
    if (Subsystem == VIDEO_DX) {
        // No back surface without DirectDraw.
        *pixels = nullptr;
        *pitch = 0;
        return;
    }
    *pixels = DibPixels;
    *pitch = DibRowBytes;
}

void video_UnlockScreen() {}

void video_Flip() {
    // Nothing is shown when no buffer was made, as after video_SetMode with createBuffer false.
    if (Subsystem != VIDEO_DX && DibPixels)
        Display->Present(Window, DibPixels, DibWidth, DibHeight, DibRowBytes);
}

double video_ScreenAspect() {
    VideoMode desktop = Display->Desktop();
    if (desktop.height <= 0) return 1.0;
    // Compares the desktop's shape with 4:3: 640x480 gives 1920 / 1920 = 1.0, and 1920x1080 gives
    // 5760 / 4320, about 1.33.
    return 3.0 * desktop.width / (4.0 * desktop.height);
}
