/*
 * Tests the video layer against an in-memory display that records what it is told, then the
 * platform code beneath it against SDL, ending with a frame read back from a real window. The
 * fixture starts the heap, turns fatal errors into exceptions and installs the display; a test
 * then starts a subsystem, sets a mode, and locks, draws, unlocks and flips. The display and the
 * hooks are global, so teardown takes them away again. The window test restarts this same program
 * as a child, which an environment variable sends down the drawing branch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "keeploaded.h"
#include "core/mem/mem.h"
#include "core/app/appshell.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "graphics/video/memdisplay.h"
#include "platform/video.h"

namespace {

// Carries a fatal error's message out of the hook. A type of its own lets FatalOf catch fatal
// errors alone, so that other exceptions still fail the test.
struct FatalThrown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class VideoTest : public ::testing::Test {
  protected:
    // The video layer is handed this member's address, so TearDown must withdraw it before the
    // fixture is destroyed.
    MemoryDisplay Screen;

    void SetUp() override {
        mem_StartHeap();
        err_SetFatalHook([](const char *message) { throw FatalThrown(message); });
        // The order matters to the mode test: a request for 700 x 500 passes over 640 x 480 as too
        // small and stops at 800 x 600 before it reaches 1024 x 768.
        Screen.Modes = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 16}};
        Screen.DesktopMode = {1024, 768, 16};
        video_SetDisplay(&Screen);
    }
    void TearDown() override {
        // Video closes while Screen is still installed, so a mode that has to be put back is put
        // back on it.
        video_Close();
        video_SetDisplay(nullptr);
        err_SetFatalHook(nullptr);
        err_Reset();
        exit_Reset();
    }

    // Runs the call and gives back the fatal message, or an empty string if there was none. A
    // substring check on the result therefore also fails when the call wrongly succeeds.
    static std::string FatalOf(auto &&call) {
        try {
            call();
        } catch (const FatalThrown &e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(VideoTest, SubsystemNamesAreExact) {
    EXPECT_THAT(FatalOf([] { video_Init(nullptr, "gdix"); }),
                testing::HasSubstr("Subsystem gdix not found during startup."));
    // The starts follow each other without a close between them, so each must also cope with a
    // subsystem that is already running.
    for (const char *name : {"GDIF", "GDI", "GDIX"})
        EXPECT_TRUE(video_Init(nullptr, name)) << name;
}

// There is no DirectDraw: "DX" cannot start, as on a machine without it.
TEST_F(VideoTest, DirectDrawIsAbsent) {
    EXPECT_THAT(FatalOf([] { video_Init(nullptr, "DX"); }),
                testing::HasSubstr("Failure to initialize DirectDraw driver. (1)"));
}

TEST_F(VideoTest, FullScreenModeIsTheFirstLargeEnoughOfItsDepth) {
    ASSERT_TRUE(video_Init(nullptr, "GDIF"));
    EXPECT_TRUE(video_SetMode(700, 500, 16, true));
    EXPECT_EQ(Screen.Current.width, 800);
    EXPECT_EQ(Screen.Current.height, 600);
    int w, h, bits;
    // The mode info reports the size that was asked for, not the larger mode the screen was
    // switched to.
    video_GetModeInfo(&w, &h, &bits);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 500);
    EXPECT_EQ(bits, 16);

    // The same setting again is not switched to; the desktop's comes back when a start closes it.
    video_SetMode(800, 600, 16, true);
    // 800 x 600 resolves to the mode already set by the first request, so the count stays at 1.
    EXPECT_EQ(Screen.Switches, 1);
    ASSERT_TRUE(video_Init(nullptr, "GDI"));
    EXPECT_EQ(Screen.Switches, 2);
    EXPECT_EQ(Screen.Current.width, 1024);
    video_Close();
    // GDI never switched the screen, so closing it has nothing to put back.
    EXPECT_EQ(Screen.Switches, 2);

    ASSERT_TRUE(video_Init(nullptr, "GDIF"));
    // The size exists in the list but only at 16 bits; depth must match exactly, and no other
    // depth is taken instead.
    EXPECT_THAT(FatalOf([] { video_SetMode(640, 480, 32, true); }),
                testing::HasSubstr("Unable to set Win32 device display mode (640x480x32)."));
}

TEST_F(VideoTest, WindowedSubsystemsKeepTheDesktopsMode) {
    for (const char *name : {"GDI", "GDIX"}) {
        ASSERT_TRUE(video_Init(nullptr, name));
        EXPECT_TRUE(video_SetMode(640, 480, 16, true)) << name;
        EXPECT_EQ(Screen.Switches, 0) << name;
        int w, h, bits;
        video_GetModeInfo(&w, &h, &bits);
        EXPECT_EQ(w, 640) << name;
        EXPECT_EQ(h, 480) << name;
    }
}

TEST_F(VideoTest, RowsArePaddedToFourPixels) {
    ASSERT_TRUE(video_Init(nullptr, "GDI"));
    // A row is two bytes a pixel, rounded up to a multiple of 8 bytes: 17 pixels need 34 and get
    // 40, 20 fill their 40 exactly, and 1 gets 8.
    for (auto [width, pitch] : {std::pair{17, 40}, {20, 40}, {1, 8}, {640, 1280}}) {
        video_SetMode(width, 3, 16, true);
        uint16_t *pixels = nullptr;
        int got = 0;
        video_LockScreen(&pixels, &got);
        EXPECT_NE(pixels, nullptr) << width;
        EXPECT_EQ(got, pitch) << width;
        // The whole padded buffer is there to write.
        pixels[(pitch / 2) * 3 - 1] = 0x8000;
        video_UnlockScreen();
    }
    // With the last argument false there is no frame buffer to lock.
    video_SetMode(17, 3, 16, false);
    // Both start with values the lock must overwrite, so null and 0 below can only come from the
    // call.
    uint16_t *pixels = reinterpret_cast<uint16_t *>(1);
    int pitch = 5;
    video_LockScreen(&pixels, &pitch);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(pitch, 0);
    video_Flip();
    EXPECT_EQ(Screen.Presents, 0);
}

TEST_F(VideoTest, FlipShowsWhatWasDrawnIntoTheLockedBuffer) {
    ASSERT_TRUE(video_Init(nullptr, "GDIX"));
    ASSERT_TRUE(video_SetMode(5, 2, 16, true));
    uint16_t *pixels;
    int pitch;
    video_LockScreen(&pixels, &pitch);
    // Five pixels take 10 bytes, padded to 16, so a row holds 8 pixels of which 3 are padding. The
    // pitch counts bytes, hence the halving when it indexes 16-bit pixels.
    ASSERT_EQ(pitch, 16);
    // The values run from 0 to 9000, below the top bit, so each pixel differs and a row read at
    // the wrong pitch shows.
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 5; x++)
            pixels[y * pitch / 2 + x] = static_cast<uint16_t>(0x8000 | (y * 5 + x) * 1000);
    video_UnlockScreen();
    video_Flip();
    ASSERT_EQ(Screen.Presents, 1);
    // The width presented is the 5 pixels asked for, without the padding.
    ASSERT_EQ(Screen.ScreenWidth, 5);
    ASSERT_EQ(Screen.ScreenHeight, 2);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(Screen.Pixel(x, y), 0x8000 | (y * 5 + x) * 1000) << x << "," << y;
}

TEST_F(VideoTest, ScreenAspectOfTheDesktop) {
    Screen.DesktopMode = {1280, 1024, 32};
    // 1280 / 1024 is 1.25, and 1.25 divided by 4 / 3 is 0.9375. No subsystem has to be started to
    // ask.
    EXPECT_DOUBLE_EQ(video_ScreenAspect(), 0.9375);
}

// The platform's own mode list offers every mode at 16 bits, since the streaming texture converts.
TEST(PlatformVideo, EveryModeServesAtSixteenBits) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    int n = plat_DisplayModeCount();
    EXPECT_GT(n, 0);
    std::vector<PlatDisplayMode> modes(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        ASSERT_TRUE(plat_DisplayModeAt(i, &modes[static_cast<size_t>(i)]));
    for (const PlatDisplayMode &m : modes) {
        bool at16 = false;
        for (const PlatDisplayMode &o : modes)
            at16 |= o.width == m.width && o.height == m.height && o.bits == 16;
        EXPECT_TRUE(at16) << m.width << "x" << m.height << "x" << m.bits;
    }
    PlatDisplayMode none;
    // Index n is one past the last mode and must be refused.
    EXPECT_FALSE(plat_DisplayModeAt(n, &none));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    EXPECT_EQ(plat_DisplayModeCount(), 0);
}

// Every 1-5-5-5 value, with and without its top bit, at widths that leave every remainder of the wide loop
// and with padded rows: widened to the bytes SDL's own conversion gives, and nothing past a row's end.
TEST(PlatformVideo, WidensPixelsAsSdlConverts) {
    for (int width : {256, 640, 1, 7, 13, 255}) {
        // The height is rounded up so that all 65536 values fit: at width 7 that takes 9363 rows,
        // the last only partly used. Both pitches add three pixels of padding.
        int height = (65536 + width - 1) / width, srcPitch = width * 2 + 6, dstPitch = width * 4 + 12;
        std::vector<uint16_t> src(static_cast<size_t>(srcPitch / 2 * height), 0x7C1F);
        for (int i = 0; i < 65536; i++)
            src[static_cast<size_t>(i / width * (srcPitch / 2) + i % width)] = static_cast<uint16_t>(i);
        // Both outputs start from the same marker and are compared whole, padding included, so a
        // write past a row's end shows as a difference.
        std::vector<uint32_t> sdl(static_cast<size_t>(dstPitch / 4 * height), 0xDEADBEEF), ours = sdl;
        ASSERT_EQ(SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB555, src.data(), srcPitch,
                                    SDL_PIXELFORMAT_ARGB8888, sdl.data(), dstPitch),
                  0)
            << SDL_GetError();
        plat_WidenPixels(src.data(), srcPitch, ours.data(), dstPitch, width, height);
        // The index is kept only at the first mismatch; with none it stays 0, which is still valid
        // for the message below.
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < sdl.size(); i++)
            if (sdl[i] != ours[i] && !wrong++) first = i;
        EXPECT_EQ(wrong, 0u) << "width " << width << ", first at " << first << ": SDL " << std::hex
                             << sdl[first] << ", ours " << ours[first];
    }
}

// An application window that is only an SDL window.
class WindowOnly : public AppShell {
  public:
    // The window is borrowed: whoever created it destroys it, after video has closed.
    explicit WindowOnly(SDL_Window *w) : Window(w) {}
    int CreateMainWindow() override { return 1; }
    WindowInfo *QueryWindowInfo(WindowInfo *info) override {
        *info = WindowInfo{};
        info->window = Window;
        return info;
    }
    int PumpMessages() override { return 0; }
    int WaitSeconds(float) override { return 0; }
    void SetIdleCallback(IdleCallback) override {}
    SDL_Window *Window;
};

// Runs in a child on a real X display: a 16-bit frame buffer drawn, shown in a window, and read back.
void PresentInARealWindow() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    constexpr int W = 37, H = 23;
    SDL_Window *window = SDL_CreateWindow("display test", 0, 0, W, H, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    WindowOnly app(window);
    video_SetDisplay(nullptr);
    ASSERT_TRUE(video_Init(&app, "GDI"));
    ASSERT_TRUE(video_SetMode(W, H, 16, true));
    uint16_t *pixels;
    int pitch;
    video_LockScreen(&pixels, &pitch);
    ASSERT_EQ(pitch, 80);
    // Red runs 0 to 31 across, green 0 to 31 down, and blue changes with every step either way, so
    // shifted, flipped or swapped pixels are noticed.
    auto colour = [](int x, int y) {
        int r = (x * 31) / (W - 1), g = (y * 31) / (H - 1), b = (x + y) % 32;
        return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b);
    };
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            pixels[y * pitch / 2 + x] = colour(x, y);
    video_UnlockScreen();
    video_Flip();

    std::vector<uint32_t> shown(W * H);
    ASSERT_TRUE(plat_ReadPresentedPixels(window, shown.data(), W, H));
    int wrong = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            uint16_t c = colour(x, y);
            uint32_t s = shown[y * W + x];
            // The five high bits of each 8-bit channel are compared, so it does not matter how the
            // widening fills the low three.
            int r = (s >> 19) & 31, g = (s >> 11) & 31, b = (s >> 3) & 31;
            if (r != ((c >> 10) & 31) || g != ((c >> 5) & 31) || b != (c & 31)) wrong++;
        }
    EXPECT_EQ(wrong, 0);
    video_Close();
    SDL_DestroyWindow(window);
    // The libraries are pinned before SDL_Quit, which may unload them.
    KeepLoadedLibraries();
    SDL_Quit();
}

TEST(VideoWindow, PresentsTheFrameBufferInARealWindow) {
    if (std::getenv("H3_VIDEO_WINDOW_CHILD")) {
        // There is no fixture here, so the child starts the heap itself.
        mem_StartHeap();
        PresentInARealWindow();
        exit_Reset();
        return;
    }
    char self[4096];
    // readlink writes no terminator; one byte is held back for the zero stored below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    // The X video system's D-Bus client keeps blocks to the end of the process: this child alone runs with
    // a suppression file that names it.
    std::string child =
        std::string("env SDL_VIDEODRIVER=x11 H3_VIDEO_WINDOW_CHILD=1 "
                    "'LSAN_OPTIONS=suppressions=" H3_LSAN_X11_SUPPRESSIONS ":print_suppressions=0' '") +
        self + "' --gtest_filter=VideoWindow.PresentsTheFrameBufferInARealWindow";
    std::string command;
    if (std::system("command -v xvfb-run >/dev/null 2>&1") == 0)
        command = "xvfb-run -a " + child;
    else if (std::getenv("DISPLAY"))
        command = child;
    else
        GTEST_SKIP() << "neither Xvfb nor a display";
    FILE *out = popen((command + " 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    char buf[512];
    // The output is read to its end before pclose, so the child cannot stall on a full pipe, and
    // it is kept for the failure message.
    while (size_t got = fread(buf, 1, sizeof buf, out))
        text.append(buf, got);
    int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command << "\n" << text;
}

} // namespace
