/*
 * Plays movies on top of the mvelib decoder in two ways. A full-screen movie is opened, stepped
 * and shut inside one call: the library hands each frame to a show hook, which draws it on a
 * memory surface, converts that to a 16-bit bitmap and flips it onto the screen. A frame movie
 * stays open as a clip whose caller asks for one bitmap at a time. Both work through the single
 * state G, so they share one frame bitmap and one palette table. Setup has to run first, because
 * until then the game-side calls refuse to open or show a movie.
 */
#include "audio/movie/movie.h"

#include <cstdio>
#include <cstring>

#include "audio/movie/subtitles.h"
#include "audio/sndlib/soundmanager.h"
#include "core/app/appshell.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/ddio/timer.h"
#include "core/ddio/winfile.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "platform/audiodevice.h"
#include "graphics/renderer/renderer.h"

namespace {

constexpr int MOVIE_WIDTH = 640, MOVIE_HEIGHT = 480;
constexpr int NAME_BYTES = 64;
constexpr int KEY_ESCAPE = 1;

struct Glue {
    bool available = false;
    int view_left = 0, view_top = 0, view_width = MOVIE_WIDTH, view_height = MOVIE_HEIGHT, driver = 0;
    bool draw_made = false;
    MveSurface *primary = nullptr;
    // Remembered from movie_InitDirectDraw so that the release knows whether a screen copy was
    // prepared and has to be undone.
    bool full_screen = false;
    bool rgb565 = true;
    bool sound_made = false;
    char movies_directory[DDIO_MAX_PATH] = "";
    char sound_device[256] = "";
    uint16_t palette16[256] = {};
    // A handle of -1 means none. The same bitmap is refilled for every frame, so a handle handed
    // out earlier shows the newest picture, not the one it was returned for.
    BitmapHandle frame_bitmap = -1;
    uint16_t *convert565 = nullptr;
    int frame_counter = 0;
    int16_t clear_count = 0;
    bool loop = false;
    MovieIdleHook idle = nullptr;
    int last_result = 0;
    // Borrowed from the caller of movie_UseSoundDevice; the release drops the library's use of it
    // but does not delete it.
    MveSoundDevice *test_sound = nullptr;
};
Glue G;

void EmptyIdle(int, int, int) {}

} // namespace

void *movie_AllocHook(size_t size) {
    return mem_malloc(size);
}
void movie_FreeHook(void *block) {
    mem_free(block);
}
// A short read is the library's failure, not the file layer's error: a cut movie ends, the program goes on.
bool movie_ReadHook(void *file, void *destination, uint32_t count) {
    auto *f = static_cast<CFILE *>(file);
    const int position = cfile_Position(f), length = cfile_Length(f);
    // The room left is worked out before reading, so a refused request leaves the file position
    // alone: with 10 bytes left, a request for 12 fails without a read.
    if (position < 0 || length < position || static_cast<uint32_t>(length - position) < count) return false;
    return cfile_ReadBlock(destination, static_cast<int>(count), f) == static_cast<int>(count);
}

namespace {

// A name as the player takes it, with ".mve" appended unless it holds an extension of its own. Callers
// pass full paths: the 63-character limit of a movie's name holds for the file's own name, so that a deep
// data directory still plays its movies. False when it does not fit.
bool CopyName(char *out, size_t size, const char *name, bool allowMv8) {
    if (!name) return false;
    const bool hasExt = std::strstr(name, ".mve") || (allowMv8 && std::strstr(name, ".mv8"));
    const char *base = name;
    for (const char *p = name; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    const size_t extra = hasExt ? 0 : 4;
    // Both limits leave room for the closing zero. A bare file name may have 59 characters, since
    // 59 + 4 for the extension gives 63; with 60 it is refused.
    if (std::strlen(base) + extra >= NAME_BYTES || std::strlen(name) + extra >= size) return false;
    const size_t n = std::strlen(name);
    std::memcpy(out, name, n);
    std::memcpy(out + n, ".mve", extra);
    out[n + extra] = 0;
    return true;
}

void ClearPrimary() {
    if (G.primary)
        std::memset(G.primary->pixels, 0, static_cast<size_t>(G.primary->pitch) * G.primary->height);
}

// Puts the primary on the screen through the renderer, lets the idle hook draw over it, and flips.
void Present(int left, int top) {
    // The pitch serves as the width in bytes, which fits only while the rows have no padding; a
    // wider pitch makes the conversion return -1. The hook and the flip below still run then,
    // without a picture.
    const BitmapHandle bitmap = movie_FrameToBitmap(G.primary, 0, 0, G.primary->pitch, G.primary->height);
    Game.beginFrame(0, 0, ScreenWidth, ScreenHeight, false, true);
    if (bitmap >= 0) {
        renderer_CopyBitmapToScreen(bitmap, G.view_left, G.view_top);
        // The software renderer draws into the display buffer itself: the frame goes there.
        if (RendererDriver == DRIVER_SOFTWARE0 || RendererDriver == DRIVER_SOFTWARE16)
            renderer_BlitToFrameBuffer(0, 0, bitmap_Width(bitmap), bitmap_Height(bitmap), G.view_left,
                                       G.view_top, bitmap_Pixels(bitmap), bitmap_RowBytes(bitmap));
    }
    if (G.idle) G.idle(left, top, G.frame_counter);
    Game.endFrame();
    renderer_Flip();
}

// Makes the shared bitmap match the wanted size, replacing it only when the size changes, and
// builds the 565 conversion table once on first use. False when either is missing, and then the
// caller must not touch the pixels.
bool EnsureFrameBitmap(int width, int height) {
    if (G.frame_bitmap >= 0 &&
        (bitmap_Width(G.frame_bitmap) != width || bitmap_Height(G.frame_bitmap) != height)) {
        bitmap_Release(G.frame_bitmap);
        G.frame_bitmap = -1;
    }
    if (G.frame_bitmap < 0) G.frame_bitmap = bitmap_Create(width, height, 0);
    if (!G.convert565) {
        G.convert565 = static_cast<uint16_t *>(mem_malloc(65536 * sizeof(uint16_t)));
        if (!G.convert565) return false;
        for (unsigned p = 0; p < 65536; p++) {
            const unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            // Green loses its lowest bit and the top bit is set in every entry: pure green 0x07E0
            // has g = 63, which becomes 31 << 5, so the entry is 0x83E0.
            G.convert565[p] = static_cast<uint16_t>(0x8000 | r << 10 | (g >> 1) << 5 | b);
        }
    }
    return G.frame_bitmap >= 0;
}

// The library's sound buffer over one of the audio-device layer's.
class LayerBuffer final : public MveSoundBuffer {
  public:
    // Takes over the buffer, which is deleted together with this wrapper.
    explicit LayerBuffer(AudioBuffer *buffer) : buffer_(buffer) {}
    ~LayerBuffer() override { delete buffer_; }
    uint32_t Size() override { return buffer_->Size(); }
    bool Lock(uint32_t offset, uint32_t bytes, uint8_t **part1, uint32_t *bytes1, uint8_t **part2,
              uint32_t *bytes2) override {
        void *a = nullptr, *b = nullptr;
        if (!buffer_->Lock(offset, bytes, &a, bytes1, &b, bytes2)) return false;
        *part1 = static_cast<uint8_t *>(a);
        *part2 = static_cast<uint8_t *>(b);
        // The layer wants both parts back when unlocking while the library's Unlock passes
        // nothing, so they are kept here. There is one slot, so a second Lock before the Unlock
        // would lose the first.
        locked_ = {a, *bytes1, b, *bytes2};
        return true;
    }
    void Unlock() override { buffer_->Unlock(locked_.a, locked_.na, locked_.b, locked_.nb); }
    bool Status(bool *playing, uint32_t *playCursor) override {
        uint32_t write;
        *playing = buffer_->IsPlaying();
        return buffer_->GetCursors(playCursor, &write);
    }
    bool SetPosition(uint32_t byte) override {
        buffer_->SetPosition(byte);
        return true;
    }
    bool PlayLooping() override { return buffer_->Play(true); }
    bool Stop() override {
        buffer_->Stop();
        return true;
    }

  private:
    AudioBuffer *buffer_;
    struct {
        void *a;
        uint32_t na;
        void *b;
        uint32_t nb;
    } locked_{};
};

// Owns the device it wraps and closes it on destruction. Each buffer it creates is a separate
// object that belongs to whoever asked for it.
class LayerDevice final : public MveSoundDevice {
  public:
    explicit LayerDevice(AudioDevice *device) : device_(device) {}
    ~LayerDevice() override { audiodev_Close(device_); }
    MveSoundBuffer *CreateBuffer(uint32_t bytes, int channels, int bits, int rate) override {
        // The layer takes bits before channels, the reverse of the library's order.
        AudioBuffer *b = device_->CreateBuffer(bytes, bits, channels, 0);
        if (!b) return nullptr;
        b->SetFrequency(static_cast<uint32_t>(rate));
        return new LayerBuffer(b);
    }

  private:
    AudioDevice *device_;
};

// Set only when a device of the audio layer was opened; it stays null while a device given through
// movie_UseSoundDevice is in use, which is why the release can delete it without a test.
LayerDevice *MovieSound = nullptr;

} // namespace

// Reports success on a dedicated server too, but leaves movies unavailable there, so a true result
// does not mean that a movie can be played.
bool movies_Setup() {
    trace_Record("movies_Setup");
    if (DedicatedServer) {
        G.available = false;
        return true;
    }
    char dir[DDIO_MAX_PATH];
    if (ddio_JoinPath(dir, BaseDirectory, "movies", nullptr) != 0) dir[0] = 0;
    movie_SetupDevices(dir, SoundcardName);
    movie_SetIdleHook(EmptyIdle);
    G.available = true;
    return true;
}

void movies_SetViewRect(int left, int top, int width, int height, int driver) {
    movie_SetRenderRect(left, top, width, height, driver);
}

// Borrows the screen and the sound card for the length of one movie and gives them back whatever
// the result. The name is checked before anything is switched, so a refused name disturbs neither.
// A movie cut short by Escape counts as false, because only result 0 is a success.
bool movies_PlayFullScreen(const char *name) {
    trace_Record("movies_PlayFullScreen");
    if (!G.available) return false;
    const int mode = Game.screenMode();
    char copy[DDIO_MAX_PATH];
    if (!CopyName(copy, sizeof copy, name, true)) return false;
    // The movie takes the sound card: the game's sound stops, its samples stay loaded.
    const bool soundRunning = GameSound.LowLevel() != nullptr;
    if (soundRunning) GameSound.ShutDown(false);
    Game.setScreenMode(SM_CINEMATIC, false);
    subtitle_LoadForMovie(copy);
    // The subtitles are drawn when the player asked for them.
    if (SubtitleCount > 0) movie_SetIdleHook(subtitle_Draw);
    const int result = movie_PlayFile(copy, GameApp);
    // The hook goes back to the empty one before the subtitles are closed, so that no frame can
    // call subtitle_Draw after their data is gone.
    movie_SetIdleHook(EmptyIdle);
    subtitle_Close();
    Game.setScreenMode(mode, false);
    // Started again only if it was running before; a game that was silent stays silent.
    if (soundRunning) GameSound.StartUp(GameApp, SoundMixer, SoundQuality, 0);
    return result == 0;
}

int movie_SetupDevices(const char *moviesDirectory, const char *soundDevice) {
    std::snprintf(G.movies_directory, sizeof G.movies_directory, "%s",
                  moviesDirectory ? moviesDirectory : "");
    std::snprintf(G.sound_device, sizeof G.sound_device, "%s", soundDevice ? soundDevice : "");
    return 0;
}

// Each coordinate is cut to 16 bits, so values have to stay within -32768 to 32767 to survive
// unchanged.
void movie_SetRenderRect(int left, int top, int width, int height, int driver) {
    G.view_left = static_cast<int16_t>(left);
    G.view_top = static_cast<int16_t>(top);
    G.view_width = static_cast<int16_t>(width);
    G.view_height = static_cast<int16_t>(height);
    G.driver = driver;
}

void movie_SetIdleHook(MovieIdleHook hook) {
    G.idle = hook;
}

// Opens the file, then the screen, then the sound, and each early return undoes what was opened
// before it. After that there is one way out, so the library, the devices and the file are
// released whether the movie ended, failed or was cut.
int movie_PlayFile(const char *name, void *app) {
    G.loop = false;
    CFILE *file = cfile_OpenFile(name, "rb");
    if (!file) return G.last_result = -1;
    // An 8-bit movie is not given the primary as its screen surface; its pixels are palette
    // indices that movie_ShowFrame translates.
    const int bits = std::strstr(name, ".mv8") ? 8 : 16;
    if (!movie_InitDirectDraw(app, true, bits)) {
        cfile_CloseFile(file);
        return G.last_result = -3;
    }
    if (!movie_InitDirectSound(app)) {
        movie_ReleaseDirectDraw();
        cfile_CloseFile(file);
        return G.last_result = -3;
    }
    mvelib_SetModeValue(0);
    mvelib_SetShowHook(movie_ShowFrame);
    mvelib_SetMemoryHooks(movie_AllocHook, movie_FreeHook);
    mvelib_SetReadHook(movie_ReadHook);
    mvelib_SetScreenLayout(MOVIE_WIDTH, MOVIE_HEIGHT, MOVIE_HEIGHT, 0, 0, 0, 0, 0, bits == 16);
    // Makes the first frame shown black out the primary. Later frames are drawn over it without
    // clearing, so what lies outside a small frame stays black.
    G.clear_count = 2;
    G.frame_counter = 0;
    int code = 0;
    if (mvelib_BeginMovie(file, -1, -1, 0) != 0) {
        code = -4;
    } else {
        int step;
        // A step of 0 means go on, -1 the regular end, and any other value an error.
        while ((step = mvelib_StepMovie()) == 0) {
            if (GameApp) GameApp->PumpMessages();
            // A quit asked for from outside cuts the movie short as Escape does.
            if (ddio_NextQueuedKey() == KEY_ESCAPE || AppQuitRequested) {
                code = -6;
                break;
            }
            G.frame_counter++;
        }
        // After Escape the last step is still 0, which is not -1; testing the code first keeps -6
        // from turning into -5.
        if (code == 0 && step != -1) code = -5;
    }
    // The library is finished while the file, the surface and the sound device it was given still
    // exist; they go only afterwards.
    mvelib_FinishMovie();
    mvelib_ReleaseAll();
    movie_ReleaseDirectSound();
    movie_ReleaseDirectDraw();
    cfile_CloseFile(file);
    return G.last_result = code;
}

// Prepares the surface side for either kind of movie. A full-screen movie gets the primary,
// created on first use and blacked each time; a frame movie needs none and asks the renderer to
// prepare a screen copy instead, which movie_ReleaseDirectDraw takes back.
bool movie_InitDirectDraw(void *, bool fullScreen, int bits) {
    // Our own memory surface stands in for the primary; the renderer shows it.
    G.full_screen = fullScreen;
    if (fullScreen) {
        if (!G.primary) G.primary = mvesurf_Create(MOVIE_WIDTH, MOVIE_HEIGHT, 16);
        if (!G.primary) return false;
        ClearPrimary();
        // The palette table has to be built in the primary's own pixel form, since movie_ShowFrame
        // writes its entries there unchanged.
        G.rgb565 = G.primary->green_mask == 0x7E0;
    }
    G.draw_made = true;
    mvelib_SetDrawObject(&G);
    // Every movie gets the palette hook, so a paletted movie shows whatever its name.
    mvelib_UseDrawDevice(movie_PaletteHook);
    if (bits == 16 && G.primary) mvelib_SetScreenSurface(G.primary);
    if (!fullScreen) renderer_PrepareScreenCopy(true);
    return true;
}

// Drops the frame bitmap and the conversion table, which EnsureFrameBitmap makes again when the
// next frame needs them. Bitmap handles received before this call are no longer usable.
void movie_ReleaseDirectDraw() {
    mem_free(G.convert565);
    G.convert565 = nullptr;
    if (G.frame_bitmap >= 0) bitmap_Release(G.frame_bitmap);
    G.frame_bitmap = -1;
    if (!G.full_screen) renderer_PrepareScreenCopy(false);
    // The primary stays for the next movie (and for the tests to read); the reset frees it.
    mvelib_SetScreenSurface(nullptr);
    mvelib_SetDrawObject(nullptr);
    G.draw_made = false;
}

// On failure nothing has been set up, so the caller has only its own earlier steps to undo.
bool movie_InitDirectSound(void *) {
    if (G.test_sound) {
        mvelib_UseSoundDevice(G.test_sound);
    } else {
        // The device the player chose in the options, else the default one; the secondary buffers are
        // mixed by the layer itself (mixer kind 1).
        AudioDevice *device = audiodev_Open(1, G.sound_device);
        if (!device) return false;
        MovieSound = new LayerDevice(device);
        mvelib_UseSoundDevice(MovieSound);
    }
    G.sound_made = true;
    return true;
}

void movie_ReleaseDirectSound() {
    // The library lets go of the device before it is deleted, so it never holds a pointer to a
    // dead one.
    mvelib_UseSoundDevice(nullptr);
    delete MovieSound;
    MovieSound = nullptr;
    G.sound_made = false;
}

// Copies a decoded frame onto the primary pixel by pixel and presents it. The pitch argument is
// the row's width in bytes, not the step between rows, which comes from the surface itself.
void movie_ShowFrame(MveSurface *surface, int pitch, int height, int, int, int, int, int screenLeft,
                     int screenTop, bool) {
    trace_Record("movie_ShowFrame");
    if (!G.primary || !surface) return;
    while (G.clear_count > 0) {
        ClearPrimary();
        G.clear_count--;
    }
    // For 16-bit frames the left position and the width both arrive in bytes and are halved to
    // pixels: a left of 80 becomes column 40. The top is in rows and stays as it is.
    const bool wide = surface->bits != 8;
    const int left = wide ? screenLeft / 2 : screenLeft;
    const int width = wide ? pitch / 2 : pitch;
    // The whole frame surface goes to the screen position, cut to the screen.
    for (int y = 0; y < height && y < surface->height; y++) {
        const int dy = screenTop + y;
        if (dy < 0 || dy >= G.primary->height) continue;
        uint16_t *dst =
            reinterpret_cast<uint16_t *>(G.primary->pixels + static_cast<size_t>(dy) * G.primary->pitch);
        const uint8_t *src = surface->pixels + static_cast<size_t>(y) * surface->pitch;
        for (int x = 0; x < width && x < surface->width; x++) {
            const int dx = left + x;
            if (dx < 0 || dx >= G.primary->width) continue;
            if (wide) {
                uint16_t v;
                std::memcpy(&v, src + 2 * x, 2);
                dst[dx] = v;
            } else {
                dst[dx] = G.palette16[src[x]];
            }
        }
    }
    Present(screenLeft, screenTop);
}

void movie_PaletteHook(const uint8_t *palette, int first, int count) {
    movie_ConvertPalette(palette, first, count, G.rgb565);
}

// Turns palette entries with 6 bits per colour into 16-bit pixels. Red 63, green 32, blue 0 gives
// 0xFC00 in 565 and 0x7E00 in 555, where green loses a bit as well.
void movie_ConvertPalette(const uint8_t *palette, int first, int count, bool rgb565) {
    for (int i = 0; i < count; i++) {
        const int e = first + i;
        // Entries are read at their own index, so the palette pointer stands for entry 0, not for
        // the first changed one. The first index outside 0 to 255 ends the whole run.
        if (e < 0 || e >= 256) break;
        const unsigned r = palette[3 * e] & 63, g = palette[3 * e + 1] & 63, b = palette[3 * e + 2] & 63;
        G.palette16[e] = static_cast<uint16_t>(rgb565 ? (r >> 1) << 11 | g << 5 | b >> 1
                                                      : (r >> 1) << 10 | (g >> 1) << 5 | b >> 1);
    }
}

// Converts a rectangle of a surface into the shared frame bitmap, in 555 form with the top bit
// set. The width is in bytes but the left edge in pixels. It returns -1 for a rectangle outside
// the surface or a 16-bit layout other than 565 or 555.
BitmapHandle movie_FrameToBitmap(MveSurface *surface, int left, int top, int widthBytes, int height) {
    if (!surface) return -1;
    const bool wide = surface->bits != 8;
    if (wide && surface->green_mask != 0x7E0 && surface->green_mask != 0x3E0) return -1;
    const int width = wide ? widthBytes / 2 : widthBytes;
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || left + width > surface->width ||
        top + height > surface->height)
        return -1;
    if (!EnsureFrameBitmap(width, height)) return -1;
    uint16_t *out = bitmap_Pixels(G.frame_bitmap);
    const int outPitch = bitmap_RowBytes(G.frame_bitmap) / 2;
    const bool is565 = surface->green_mask == 0x7E0;
    for (int y = 0; y < height; y++) {
        const uint8_t *row = surface->pixels + static_cast<size_t>(top + y) * surface->pitch;
        uint16_t *o = out + static_cast<size_t>(y) * outPitch;
        for (int x = 0; x < width; x++) {
            // The two outermost columns on each side come out black whatever the surface holds
            // there.
            if (x < 2 || x >= width - 2) {
                o[x] = 0x8000;
                continue;
            }
            if (!wide) {
                // The top bit is added to the palette entry as it stands, so the table needs to be
                // in 555 form, which is how NextClipFrame builds it.
                o[x] = static_cast<uint16_t>(0x8000 | G.palette16[row[left + x]]);
            } else {
                uint16_t v;
                std::memcpy(&v, row + 2 * (left + x), 2);
                o[x] = is565 ? G.convert565[v] : static_cast<uint16_t>(v | 0x8000);
            }
        }
    }
    return G.frame_bitmap;
}

// Frame movies ------------------------------------------------------------------------------------------

MveReader *movie_OpenClip(const char *name, void **file, void *app, bool loop) {
    // The handle is stored even when it is null, so that the clip knows whether there is a file to
    // close.
    CFILE *f = cfile_OpenFile(name, "rb");
    *file = f;
    if (!f) return nullptr;
    movie_InitDirectDraw(app, false, 8);
    mvelib_SetModeValue(0);
    mvelib_SetMemoryHooks(movie_AllocHook, movie_FreeHook);
    mvelib_SetReadHook(movie_ReadHook);
    G.loop = loop;
    return mvelib_FramesBegin(movie_ReadHook, f, nullptr);
}

// A clip comes back even when its file cannot be opened; it then has no reader, shows nothing, and
// still has to go through movies_CloseFrames. Null means that movies are unavailable or the name
// does not fit.
MovieClip *movies_OpenForFrames(const char *name, bool loop) {
    if (!G.available) return nullptr;
    char copy[DDIO_MAX_PATH];
    if (!CopyName(copy, sizeof copy, name, false)) return nullptr;
    movies_SetViewRect(0, 0, ScreenWidth, ScreenHeight, G.driver);
    auto *clip = new MovieClip;
    clip->loop = loop;
    clip->reader = movie_OpenClip(copy, &clip->file, GameApp, loop);
    return clip;
}

namespace {
// The next frame of the clip into the frame bitmap; -1 when there is none.
BitmapHandle NextClipFrame(MovieClip *clip, bool advance) {
    if (!clip->reader) return -1;
    // The second attempt exists only for the frame after a rewind. A looping clip that yields
    // nothing even from its start therefore ends with -1 instead of rewinding forever.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (advance || !clip->surface) {
            int width = 0, height = 0;
            const int r = mvelib_FramesNext(clip->reader, &clip->surface, &width, &height);
            if (r != 0) {
                clip->surface = nullptr;
                if (r == -1 && clip->loop && clip->file && attempt == 0) {
                    // Over again from the start.
                    mvelib_FramesEnd(clip->reader);
                    // The new reader starts from wherever the file stands, so the rewind has to
                    // come between ending the old reader and beginning the new one.
                    cfile_Seek(static_cast<CFILE *>(clip->file), 0, 0);
                    clip->reader = mvelib_FramesBegin(movie_ReadHook, clip->file, nullptr);
                    if (!clip->reader) return -1;
                    advance = true;
                    continue;
                }
                return -1;
            }
            const uint8_t *palette;
            int first, count;
            mvelib_FramesInfo(clip->reader, &palette, &first, &count);
            movie_ConvertPalette(palette, first, count, false);
        }
        return movie_FrameToBitmap(clip->surface, 0, 0, clip->surface->pitch, clip->surface->height);
    }
    return -1;
}
} // namespace

// Without advance the frame decoded last is drawn again, except that a clip with no frame yet
// decodes its first. False means nothing was drawn.
bool movies_ShowNextFrame(MovieClip *clip, int left, int top, bool advance) {
    if (!G.available || !clip) return false;
    const BitmapHandle bitmap = NextClipFrame(clip, advance);
    if (bitmap < 0) return false;
    // A position of -1 centres the frame in the view: a 320 wide frame in a 640 wide view starting
    // at 0 lands at (640 - 320) / 2 = 160.
    if (left == -1) left = G.view_left + (G.view_width - bitmap_Width(bitmap)) / 2;
    if (top == -1) top = G.view_top + (G.view_height - bitmap_Height(bitmap)) / 2;
    renderer_CopyBitmapToScreen(bitmap, left, top);
    return true;
}

void movies_CloseFrames(MovieClip *clip) {
    if (!clip) return;
    // The reader takes its data from the file, so it ends before the file is closed.
    if (clip->reader) mvelib_FramesEnd(clip->reader);
    if (clip->file) cfile_CloseFile(static_cast<CFILE *>(clip->file));
    // A clip whose file never opened did not set up the draw side, so there is nothing to release
    // for it.
    if (clip->reader || clip->file) movie_ReleaseDirectDraw();
    if (clip->has_chunked && clip->chunked) {
        bitmap_FreeChunked(clip->chunked);
        delete clip->chunked;
    }
    delete clip;
}

const MveSurface *movie_Primary() {
    return G.primary;
}
const uint16_t *movie_PaletteTable() {
    return G.palette16;
}
int movie_FrameCounter() {
    return G.frame_counter;
}
int movie_LastResult() {
    return G.last_result;
}
BitmapHandle movie_FrameBitmap() {
    return G.frame_bitmap;
}
void movie_UseSoundDevice(MveSoundDevice *device) {
    G.test_sound = device;
}

// The library is detached from the primary before the surface is freed, and clearing G last drops
// the stale pointer. Movies are unavailable afterwards until movies_Setup runs again.
void movie_Reset() {
    movie_ReleaseDirectSound();
    movie_ReleaseDirectDraw();
    mvesurf_Free(G.primary);
    subtitle_Free();
    G = Glue{};
}
