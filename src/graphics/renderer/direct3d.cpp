/*
 * Brings the Direct3D back end up, runs its frames and takes it down again. direct3d_Init picks a
 * device, builds the flip chain and depth buffer, creates the device and viewport, then reads the
 * capabilities into the D3D* globals. When a step fails it unwinds through direct3d_Close, which
 * goes by flags and surface pointers recording how far set-up got. A frame runs from
 * direct3d_BeginFrame through direct3d_EndFrame to direct3d_Flip, which also publishes the frame's
 * counters. The screen copy and capture functions work on locked surfaces and convert between the
 * bitmaps' 16-bit pixels and the display's format.
 */
#include "graphics/renderer/direct3d.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/app/appshell.h"
#include "core/app/settingsstore.h"
#include "core/args.h"
#include "core/gamestate.h"
#include "graphics/bitmap/bitmain.h"
#include "platform/direct3d.h"
#include "platform/settings.h"

RendererState D3DState{};
// direct3d_Reset assigns these same values again, so a changed default has to be changed there
// too.
RendererSettings D3DSettings = {0, 1, 1.5f, 0, 0, 0, 0};
RendererFrameStats D3DFrameCounters{};
bool D3DMultitexture = false;
bool D3DSeparateTextureMemories = false;
bool D3DWBuffer = false;
bool D3DFogCapable = false;
bool D3DMipCapable = false;
bool D3DGammaCapable = false;
bool D3DBumpMapping = false;
bool D3DCompression = false;
bool D3DHalfTexel = true;
bool RendererLinearDepth = false;
D3dDevice *D3DDevice = nullptr;
D3dSurface *D3DPrimary = nullptr;
D3dSurface *D3DBackBuffer = nullptr;
D3dSurface *D3DZBuffer = nullptr;

namespace {

// One hardware device that direct3d_FindDevices accepted. The name is the driver's description, so
// two devices of one driver carry the same name.
struct DeviceEntry {
    int driver; // -1: the primary display driver
    int device;
    char name[1024];
};

DeviceEntry DeviceList[D3D_MAX_DRIVERS];
int DeviceCount = 0;

AppShell *App = nullptr;
RendererFrameStats LastFrame{};
// These flags tell direct3d_Close what there is to undo; each goes up right after its step of
// direct3d_Init succeeds.
bool HaveDirectDraw = false;
bool HaveDirect3D = false;
bool HaveViewport = false;
bool InScene = false;
bool Locked = false;
bool ScreenCopy = false;
// Display pixel for each 15-bit bitmap colour, 32768 entries. Empty means that copying is switched
// off.
std::vector<uint16_t> ScreenCopyTable;

void *WindowOf(AppShell *app) {
    if (!app) return nullptr;
    WindowInfo info{};
    return app->QueryWindowInfo(&info)->window;
}

// Closes first and stores the text afterwards, so that nothing done while closing can replace the
// message. The 0 is direct3d_Init's failure result, which lets callers return this call directly.
int Fail(const char *text, bool close) {
    if (close) direct3d_Close();
    renderer_SetLastError(text);
    return 0;
}

// The number after the first dot of a version text ("4.06.02.0436" gives 6).
int VersionAfterDot(const char *text) {
    const char *dot = std::strchr(text, '.');
    // atoi stops at the second dot and reads "06" as decimal 6. A text without a dot gives 0,
    // which the version check refuses.
    return dot ? std::atoi(dot + 1) : 0;
}

// Needs a created device. The flags are cleared first because a mode change can run this again on
// a device with other abilities.
void ReadCapsAndOptions() {
    D3DSeparateTextureMemories = D3DBumpMapping = D3DMultitexture = D3DWBuffer = false;
    D3DFogCapable = D3DMipCapable = D3DGammaCapable = false;
    D3DHalfTexel = true;
    D3dCaps caps = D3DDevice->GetCaps();
    D3DSeparateTextureMemories = caps.deviceCaps & D3DDEVCAPS_SEPARATE_TEXTURE_MEMORIES;
    // Bump mapping takes both the device's support and the command-line switch.
    D3DBumpMapping = (caps.textureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) && args_Find("-bumped");
    // Two textures at once are of use here only if the device can also multiply them; without
    // modulate, multitexturing stays off.
    if (caps.simultaneousTextures > 1) {
        if (caps.textureOpCaps & D3DTEXOPCAPS_MODULATE) {
            D3DMultitexture = true;
            RendererMultitexture = true;
        } else {
            RendererMultitexture = false;
            D3DSeparateTextureMemories = false;
        }
    }
    // Comes after the capability tests so that the switch overrides whatever the device reported.
    if (args_Find("-NoMultitexture"))
        D3DMultitexture = RendererMultitexture = D3DSeparateTextureMemories = false;
    D3DWBuffer = caps.rasterCaps & D3DRASTERCAPS_WBUFFER;
    RendererLinearDepth = D3DWBuffer;
    D3DFogCapable = (caps.rasterCaps & D3DRASTERCAPS_FOGVERTEX) && !args_Find("-NoOutdoorFog");
    D3DMipCapable = caps.filterCaps & D3DFILTERCAPS_MIPLINEAR;
    D3DGammaCapable = D3DDevice->HasGammaControl();
    if (args_Find("-subpixelcorrect")) D3DHalfTexel = false;
}

// The mode to retry with, after the requested one is refused or no device can be created in it. It
// overwrites D3DSettings, so later code sees the mode really in use.
void FallBackMode() {
    D3DSettings.width = 640;
    D3DSettings.height = 480;
    D3DSettings.bitDepth = 16;
}

} // namespace

// Takes the version from the "Version" text, or from the number in "InstalledVersion" if that text
// cannot be read. A missing key counts as not installed.
bool direct3d_CheckDirectXVersion() {
    SettingsKey key = settings_OpenKey(SETTINGS_MACHINE_ROOT, "Software\\Microsoft\\DirectX");
    if (key == SETTINGS_NO_KEY) return false;
    char text[32] = {};
    uint32_t size = sizeof text;
    SettingsValueType type = SETTINGS_NONE;
    int version = 0;
    if (settings_QueryValue(key, "Version", &type, text, &size)) {
        // The stored text may fill the buffer or lack its terminator; without this the search for
        // the dot could run past the end.
        text[sizeof text - 1] = 0;
        version = VersionAfterDot(text);
    } else {
        uint32_t number = 0;
        size = sizeof number;
        if (settings_QueryValue(key, "InstalledVersion", &type, &number, &size))
            version = static_cast<int>(number);
    }
    settings_CloseKey(key);
    return version >= 6;
}

// Fills DeviceList and returns the index of the chosen entry, or -1. It creates and releases a
// DirectDraw object for every driver it looks at, so direct3d_Init calls it only while holding
// none: before the first attempt, and again after closing.
int direct3d_FindDevices(int *driver, int *device) {
    D3dDevice *d = d3d_Device();
    DeviceCount = 0;
    std::vector<D3dDriverInfo> drivers;
    if (!d->EnumerateDrivers(&drivers)) return -1;
    // The lists hold six each: further drivers and devices are not looked at.
    if (drivers.size() > D3D_MAX_DRIVERS) drivers.resize(D3D_MAX_DRIVERS);
    for (const D3dDriverInfo &info : drivers) {
        int id = info.primary ? -1 : info.id;
        std::vector<D3dDeviceInfo> devices;
        // Each step needs the one before it, and the && chain stops at the first failure.
        bool ok = d->CreateDirectDraw(id) && d->QueryDirect3D() && d->EnumerateDevices(&devices);
        if (ok)
            for (const D3dDeviceInfo &dev : devices) {
                // Devices without a hardware description, such as software rasterizers, are passed
                // over, as is everything once the list is full.
                if (!dev.hasHardwareDesc || dev.hardwareFlags == 0 || DeviceCount == D3D_MAX_DRIVERS)
                    continue;
                DeviceEntry &e = DeviceList[DeviceCount++];
                e.driver = id;
                e.device = dev.id;
                std::snprintf(e.name, sizeof e.name, "%s", info.description.c_str());
            }
        d->ReleaseDirectDraw();
        // One failing driver discards the whole list, including devices already found on earlier
        // drivers.
        if (!ok) {
            DeviceCount = 0;
            return -1;
        }
    }
    if (DeviceCount == 0) return -1;
    int chosen = 0;
    if (DeviceCount > 1) {
        char name[256] = {};
        // One less than the buffer, leaving room for the terminator written at the returned size.
        int size = 255;
        if (GameSettings && GameSettings->ReadBytes(D3D_DEVICE_NAME_VALUE, name, &size)) {
            name[std::clamp(size, 0, 255)] = 0;
            // The first entry with the saved name wins, ignoring case. If none matches, the choice
            // stays at entry 0.
            for (int i = 0; i < DeviceCount; i++)
                if (strcasecmp(DeviceList[i].name, name) == 0) {
                    chosen = i;
                    break;
                }
        }
        // Overrides the saved name and takes the last entry, which is the second only when there
        // are exactly two.
        if (args_Find("-useseconddevice")) chosen = DeviceCount - 1;
    }
    *driver = DeviceList[chosen].driver;
    *device = DeviceList[chosen].device;
    return chosen;
}

// Returns 1 when the requested mode is running, -1 when it had to fall back to 640x480 at 16 bits,
// and 0 on failure. Null settings keep the current D3DSettings.
int direct3d_Init(AppShell *app, const RendererSettings *settings) {
    int result = 1;
    if (!direct3d_CheckDirectXVersion()) return Fail("DirectX 6 is not properly installed.", false);
    App = app;
    if (settings) D3DSettings = *settings;
    D3DDevice = d3d_Device();
    int driver = 0, device = 0;
    if (direct3d_FindDevices(&driver, &device) < 0) return Fail("No Direct3D devices found!!!", false);
    void *window = WindowOf(app);

    // At most two rounds: if the device cannot be created, everything is closed and built once
    // more in the fallback mode.
    for (int attempt = 0;; attempt++) {
        if (!D3DDevice->CreateDirectDraw(driver)) return Fail("DirectDrawCreate failed.", true);
        HaveDirectDraw = true;
        if (!D3DDevice->QueryDirectDraw4()) return Fail("DirectDrawCreate2 failed.", true);
        if (!D3DDevice->SetCooperativeLevel(window, true))
            return Fail("SetCoopLevel EXCULUSIVE failed.", true);
        // Only 16 and 32 bits are asked for; a setting of 24, say, becomes 16.
        if (D3DSettings.bitDepth != 16 && D3DSettings.bitDepth != 32) D3DSettings.bitDepth = 16;
        if (!D3DDevice->SetDisplayMode(D3DSettings.width, D3DSettings.height, D3DSettings.bitDepth)) {
            FallBackMode();
            result = -1;
            if (!D3DDevice->SetDisplayMode(D3DSettings.width, D3DSettings.height, D3DSettings.bitDepth))
                return Fail("SetDisplayMode failed.", true);
        }
        D3dSurfaceDesc front;
        front.caps = D3DCAPS_PRIMARY | D3DCAPS_FLIP | D3DCAPS_COMPLEX | D3DCAPS_3DDEVICE;
        front.width = D3DSettings.width;
        front.height = D3DSettings.height;
        front.backBuffers = 1;
        D3DPrimary = D3DDevice->CreateSurface(front);
        if (!D3DPrimary) return Fail("CreateSurface (front) failed.", true);
        D3DBackBuffer = D3DPrimary->GetAttached(D3DCAPS_BACKBUFFER);
        if (!D3DBackBuffer) return Fail("CreateSurface (back) failed.", true);

        if (!D3DDevice->QueryDirect3D()) return Fail("QueryInterface D3D failed.", true);
        HaveDirect3D = true;
        std::vector<D3dPixelFormat> depths, all;
        if (D3DDevice->EnumerateDepthFormats(&all))
            for (const D3dPixelFormat &f : all)
                if ((f.flags & D3DPF_ZBUFFER) && depths.size() < 16) depths.push_back(f);
        if (depths.empty()) return Fail("Couldn't find a zbuffer format!", true);
        D3dSurfaceDesc z;
        z.caps = D3DCAPS_ZBUFFER | D3DCAPS_VIDEOMEMORY;
        z.width = D3DSettings.width;
        z.height = D3DSettings.height;
        // The first format listed is the default, and it also stands when -z32bit finds no 32-bit
        // one.
        z.format = depths[0];
        if (args_Find("-z32bit"))
            for (const D3dPixelFormat &f : depths)
                if (f.bits == 32) {
                    z.format = f;
                    break;
                }
        D3DZBuffer = D3DDevice->CreateSurface(z);
        if (!D3DZBuffer) return Fail("Creating zbuffer failed.", true);
        // The depth buffer must hang on the back buffer before CreateDevice, since the device
        // takes its depth buffer from the render target it is created on.
        if (D3DBackBuffer->AttachDepth(D3DZBuffer) != D3D_OK) return Fail("Attach ZBuffer failed.", true);

        if (D3DDevice->CreateDevice(device, D3DBackBuffer)) break;
        renderer_SetLastError("Create D3D Device3 failed.");
        direct3d_Close();
        if (attempt > 0) return 0;
        FallBackMode();
        result = -1;
        // The close has already been done above, hence false.
        if (direct3d_FindDevices(&driver, &device) < 0) return Fail("No Direct3D devices found!!!", false);
    }

    if (!D3DDevice->CreateViewport()) return Fail("CreateViewport failed.", true);
    HaveViewport = true;
    if (!D3DDevice->AddViewport()) return Fail("AddViewport failed.", true);
    float w = static_cast<float>(D3DSettings.width), h = static_cast<float>(D3DSettings.height);
    // The volume is 2 wide and 2h/w high, centred on zero, so a unit covers equally many pixels
    // both ways. At 640x480 it starts at -1 and -0.75 and measures 2 by 1.5: 320 pixels to the
    // unit on either axis.
    D3dViewportDesc vp{
        0, 0, D3DSettings.width, D3DSettings.height, -1.0f, -(h / w), 2.0f, 2.0f * h / w, 0.0f, 5000.0f};
    if (!D3DDevice->SetViewport(vp)) return Fail("SetViewport failed.", true);
    if (!D3DDevice->SetCurrentViewport()) return Fail("SetCurrentViewport failed.", true);

    ReadCapsAndOptions();
    if (!direct3d_AllocTextureTables()) {
        direct3d_Close();
        return 0;
    }
    D3DState.initialized = 1;
    direct3d_ResetRenderStates();
    return result;
}

// Can be called from any stage of direct3d_Init, because the flags and null pointers skip what was
// never made. Things go in reverse order of creation, with DirectDraw last. App is kept, so
// direct3d_ApplySettings can initialise again with it.
void direct3d_Close() {
    D3dDevice *d = D3DDevice ? D3DDevice : d3d_Device();
    if (HaveViewport) d->ReleaseViewport();
    HaveViewport = false;
    d->ReleaseDevice();
    if (D3DZBuffer) D3DZBuffer->Release();
    D3DZBuffer = nullptr;
    // The back buffer goes with the flip chain.
    D3DBackBuffer = nullptr;
    if (D3DPrimary) D3DPrimary->Release();
    D3DPrimary = nullptr;
    // Textures have to go while the DirectDraw object still exists.
    if (HaveDirect3D) {
        d->EvictManagedTextures();
        direct3d_ReleaseAllTextures();
    }
    HaveDirect3D = false;
    if (HaveDirectDraw) {
        // Restoring the mode requires the exclusive level, so it comes before that level is given
        // up.
        d->RestoreDisplayMode();
        d->SetCooperativeLevel(WindowOf(App), false);
        d->ReleaseDirectDraw();
    }
    HaveDirectDraw = false;
    Locked = false;
    InScene = false;
    D3DState.initialized = 0;
}

// Before initialisation this only stores the settings. A new size or depth rebuilds everything and
// returns direct3d_Init's result, so 0 and -1 are possible; gamma and mipmapping are changed in
// place.
int direct3d_ApplySettings(const RendererSettings *settings) {
    // Kept for the comparisons below, as D3DSettings is overwritten at once.
    RendererSettings previous = D3DSettings;
    D3DSettings = *settings;
    if (!D3DState.initialized) return 1;
    if (settings->width != D3DState.screen_width || settings->height != D3DState.screen_height ||
        settings->bitDepth != previous.bitDepth) {
        direct3d_Close();
        return direct3d_Init(App, settings);
    }
    if (settings->gamma != previous.gamma) direct3d_SetGamma(settings->gamma);
    if (settings->mipping != previous.mipping) direct3d_SetMipmapping(settings->mipping);
    return 1;
}

// The value is stored even if the device has no gamma control.
void direct3d_SetGamma(float gamma) {
    D3DSettings.gamma = gamma;
    if (!D3DGammaCapable || !D3DDevice) return;
    uint16_t ramp[256];
    for (int i = 0; i < 256; i++) {
        // Gamma 1 gives a straight line and larger values lift the middle: at gamma 2, entry 64
        // becomes 32831 instead of 16448.
        double v = std::pow(i / 255.0, 1.0 / gamma) * 65535.0;
        ramp[i] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
    }
    D3DDevice->SetGammaRamp(ramp);
}

// The clip rectangle is stored even when no scene can begin, so direct3d_GetViewportSize has it
// regardless. Bit 0 of flags clears depth and bit 1 clears colour, both only inside the rectangle;
// 3 clears both and 0 neither.
void direct3d_BeginFrame(int x1, int y1, int x2, int y2, int flags) {
    D3DState.clip_left = x1;
    D3DState.clip_top = y1;
    D3DState.clip_right = x2;
    D3DState.clip_bottom = y2;
    if (!D3DState.initialized || !D3DDevice->BeginScene()) return;
    InScene = true;
    uint32_t clear = 0;
    if (flags & 1)
        clear = D3DCLEAR_ZBUFFER | ((flags & 2) ? uint32_t{D3DCLEAR_TARGET} : 0u);
    else if (flags & 2)
        clear = D3DCLEAR_TARGET;
    if (clear) D3DDevice->Clear(D3dRect{x1, y1, x2, y2}, clear, D3DState.flat_color, 1.0f);
}

void direct3d_EndFrame() {
    if (D3DState.initialized && D3DDevice->EndScene()) InScene = false;
}

// Blocks until the flip no longer reports a lost surface, restoring lost surfaces and waiting half
// a second between tries. Any other error ends the loop as success does.
void direct3d_Flip() {
    if (!D3DState.initialized) return;
    for (;;) {
        for (D3dSurface *s : {D3DPrimary, D3DBackBuffer, D3DZBuffer})
            if (s && s->IsLost() == D3D_SURFACE_LOST) s->Restore();
        if (D3DPrimary->Flip(D3DSettings.vsync != 0) != D3D_SURFACE_LOST) break;
        game_SleepMs(500);
    }
    // Published before being zeroed, so direct3d_FrameStats reports the last flipped frame and not
    // the one being drawn.
    LastFrame = D3DFrameCounters;
    D3DFrameCounters = RendererFrameStats{};
}

// Only one lock is held at a time. A second request, or a failed one, gives null pixels, which the
// caller must test. The pitch is in bytes.
void direct3d_LockFrameBuffer(FrameBufferLock *lock) {
    if (Locked || !D3DBackBuffer) {
        lock->pixels = nullptr;
        return;
    }
    uint16_t *pixels = nullptr;
    int pitch = 0;
    if (D3DBackBuffer->Lock(nullptr, &pixels, &pitch) != D3D_OK) {
        lock->pixels = nullptr;
        lock->pitch = 0;
        return;
    }
    lock->pixels = pixels;
    lock->pitch = pitch;
    Locked = true;
}

void direct3d_UnlockFrameBuffer(FrameBufferLock *lock) {
    if (Locked && D3DBackBuffer) D3DBackBuffer->Unlock();
    Locked = false;
    lock->pixels = nullptr;
}

// Builds the table direct3d_CopyBitmapToScreen needs. It fits the primary surface's format at the
// time of the call; with no primary surface, every entry stays 0.
void direct3d_PrepareScreenCopy(bool on) {
    if (!on) {
        ScreenCopy = false;
        ScreenCopyTable.clear();
        // clear() alone would keep the memory.
        ScreenCopyTable.shrink_to_fit();
        return;
    }
    ScreenCopy = true;
    ScreenCopyTable.assign(32768, 0);
    if (!D3DPrimary) return;
    bool fiveFiveFive = D3DPrimary->Desc().format.green == 0x03E0;
    for (int i = 0; i < 32768; i++) {
        int r = (i >> 10) & 31, g = (i >> 5) & 31, b = i & 31;
        // In 5-6-5 the five green bits go to the top of the six-bit field and its lowest bit stays
        // 0: white, 0x7FFF, becomes 0xFFDF.
        ScreenCopyTable[i] = static_cast<uint16_t>(fiveFiveFive ? i : (r << 11 | g << 6 | b));
    }
}

void direct3d_CopyBitmapToScreen(BitmapHandle bitmap, int x, int y) {
    if (ScreenCopyTable.empty()) return;
    FrameBufferLock lock{1, nullptr, 0};
    direct3d_LockFrameBuffer(&lock);
    if (!lock.pixels) return;
    const uint16_t *src = bitmap_Pixels(bitmap);
    int w = bitmap_Width(bitmap), h = bitmap_Height(bitmap);
    // Cut to the back buffer: a picture placed past its edges writes only what lies inside.
    int bw = D3DBackBuffer->Width(), bh = D3DBackBuffer->Height();
    if (src && w > 0 && h > 0)
        for (int row = std::max(0, -y); row < h && y + row < bh; row++) {
            uint16_t *dst = reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(lock.pixels) +
                                                         static_cast<ptrdiff_t>(y + row) * lock.pitch);
            // The mask drops the top bit, which keeps the index inside the table and means that
            // transparent pixels are copied like the rest.
            for (int col = std::max(0, -x); col < w && x + col < bw; col++)
                dst[x + col] = ScreenCopyTable[src[static_cast<ptrdiff_t>(row) * w + col] & 0x7FFF];
        }
    direct3d_UnlockFrameBuffer(&lock);
}

// Converts what is on display into opaque 1555 pixels, brightened by 1.4. Each channel is first
// widened to eight bits, whatever the source format.
void direct3d_CaptureScreen(BitmapHandle bitmap) {
    if (!D3DPrimary) return;
    const D3dPixelFormat format = D3DPrimary->Desc().format;
    int w = D3DPrimary->Width(), h = D3DPrimary->Height();
    uint16_t *out = bitmap_Pixels(bitmap);
    // Only a bitmap of the screen's size is written.
    if (!out || bitmap_Width(bitmap) != w || bitmap_Height(bitmap) != h) return;
    uint16_t *pixels = nullptr;
    int pitch = 0;
    if (D3DPrimary->Lock(nullptr, &pixels, &pitch) != D3D_OK) return;
    bool sixteen = format.bits == 15 || format.bits == 16;
    bool fiveFiveFive = format.green == 0x03E0;
    for (int y = 0; y < h; y++) {
        const uint8_t *row = reinterpret_cast<const uint8_t *>(pixels) + static_cast<ptrdiff_t>(y) * pitch;
        for (int x = 0; x < w; x++) {
            int r, g, b;
            if (sixteen) {
                uint16_t p;
                // memcpy reads the pixel from the byte row without alignment or aliasing trouble.
                std::memcpy(&p, row + 2 * x, 2);
                if (fiveFiveFive) {
                    r = (p >> 7) & 0xF8;
                    g = (p >> 2) & 0xF8;
                    b = (p & 0x1F) << 3;
                } else {
                    r = (p >> 8) & 0xF8;
                    g = (p >> 3) & 0xFC;
                    b = (p & 0x1F) << 3;
                }
            } else {
                uint32_t p;
                std::memcpy(&p, row + 4 * x, 4);
                r = (p >> 16) & 0xFF;
                g = (p >> 8) & 0xFF;
                b = p & 0xFF;
            }
            // The cap keeps bright channels from spilling into their neighbours when packed: 200
            // would become 280 and is held at 255, while 96 becomes 134.
            r = std::min(static_cast<int>(r * 1.4), 255);
            g = std::min(static_cast<int>(g * 1.4), 255);
            b = std::min(static_cast<int>(b * 1.4), 255);
            // The top five bits of each channel are kept: red 134 is masked to 128 and shifted to
            // 0x4000, which is 16 in the red field.
            out[static_cast<ptrdiff_t>(y) * w + x] =
                static_cast<uint16_t>(0x8000 | (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3);
        }
    }
    D3DPrimary->Unlock();
}

void *direct3d_GetDirectDraw(void **primary, void **back) {
    *primary = D3DPrimary;
    *back = D3DBackBuffer;
    // The device is handed out only once initialised, while both surface pointers are written in
    // any case.
    return D3DState.initialized ? D3DDevice : nullptr;
}

void direct3d_FrameStats(RendererFrameStats *stats) {
    *stats = LastFrame;
}

void direct3d_GetState(RendererState *state) {
    *state = D3DState;
}

void direct3d_GetViewportSize(int *width, int *height) {
    *width = D3DState.clip_right - D3DState.clip_left;
    *height = D3DState.clip_bottom - D3DState.clip_top;
}

// The screen's shape relative to 4:3: 640x480 gives 1, 1280x720 gives about 1.33. Without a screen
// height the answer is 1, which avoids dividing by zero.
float direct3d_AspectRatio() {
    if (D3DState.screen_height <= 0) return 1.0f;
    return 3.0f * D3DState.screen_width / (4.0f * D3DState.screen_height);
}

bool direct3d_CanBumpMap() {
    return D3DBumpMapping;
}

// Puts the module back to its starting state. Closing comes first because direct3d_Close still
// needs D3DDevice and App, which are cleared further down.
void direct3d_Reset() {
    if (D3DState.initialized) direct3d_Close();
    direct3d_PrepareScreenCopy(false);
    D3DState = RendererState{};
    D3DSettings = RendererSettings{0, 1, 1.5f, 0, 0, 0, 0};
    D3DFrameCounters = LastFrame = RendererFrameStats{};
    D3DMultitexture = D3DSeparateTextureMemories = D3DWBuffer = D3DFogCapable = false;
    D3DMipCapable = D3DGammaCapable = D3DBumpMapping = D3DCompression = false;
    D3DHalfTexel = true;
    RendererLinearDepth = false;
    D3DDevice = nullptr;
    App = nullptr;
    DeviceCount = 0;
    D3DEnvironmentMap = -1;
    direct3d_ForgetStates();
}
