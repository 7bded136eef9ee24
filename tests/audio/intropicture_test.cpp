// The sample intro on Mesa's OpenGL: a frame read back from the screen is the frame the writer coded, and a
// queued Escape ends the movie.
#include <filesystem>
#include <fstream>

#include "audio/movie/movie.h"
#include "content/movies.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "moviefixture.h"
#include "pictures.h"
#include "testdir.h"
#include "machine.h"

using namespace movietest;

namespace {

namespace fs = std::filesystem;
constexpr int W = 640, H = 480, SHOWN = 10;

Picture Captured;

// The frames the library shows of the movie, as the screen has them: 565 to 1555, the bitmap's two
// columns at each edge black.
Picture ExpectedFrame(const std::vector<uint8_t> &movie, int index) {
    MemFile file{movie};
    MveSurface *screen = mvesurf_Create(W, H, 16);
    Frames.clear();
    mvelib_Reset();
    mvelib_SetReadHook(ReadMem);
    mvelib_SetShowHook(CaptureShow);
    mvelib_SetDrawObject(&file);
    mvelib_SetScreenSurface(screen);
    mvelib_SetScreenLayout(W, H, H, 0, 0, 0, 0, 0, true);
    if (mvelib_BeginMovie(&file, -1, -1, 0) == 0)
        while (static_cast<int>(Frames.size()) <= index && mvelib_StepMovie() == 0) {
        }
    mvelib_Reset();
    mvesurf_Free(screen);
    Picture p(W * H, 0);
    if (static_cast<int>(Frames.size()) <= index) return p;
    const Shown &s = Frames[index];
    for (int y = 0; y < H && y < s.height; y++)
        for (int x = 2; x < W - 2 && x < s.pitch / 2; x++) {
            uint16_t v;
            std::memcpy(&v, s.pixels.data() + y * s.pitch + 2 * x, 2);
            p[y * W + x] = From1555(static_cast<uint16_t>((v >> 11) << 10 | ((v >> 6) & 31) << 5 | (v & 31)));
        }
    return p;
}

class IntroPicture : public MovieLib {};

} // namespace

TEST_F(IntroPicture, AFrameReadBackIsTheCodedFrameAndEscapeEndsTheMovie) {
    const std::vector<uint8_t> movie = h3content::content_IntroMovie();
    ASSERT_FALSE(movie.empty());
    const Picture expected = ExpectedFrame(movie, SHOWN);

    OffscreenGlWindow window("intro", W, H);
    REQUIRE_OPENGL(window.Ready());
    RendererSettings settings{0, 0, 1.0f, 32, W, H, 0};
    ASSERT_EQ(renderer_Init(DRIVER_OPENGL, &window.shell, &settings), 1) << renderer_LastError();
    bitmap_InitLibrary();
    game_ResetShell();
    // The movie screen mode is already the one the renderer runs in.
    ScreenMode = SM_CINEMATIC;
    ScreenWidth = W;
    ScreenHeight = H;
    DedicatedServer = false;
    const fs::path root = TestDirectory("h3intropic");
    fs::create_directories(root / "movies");
    std::ofstream(root / "movies" / "intro.mve", std::ios::binary)
        .write(reinterpret_cast<const char *>(movie.data()), static_cast<std::streamsize>(movie.size()));
    std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", root.c_str());
    movie_Reset();
    ASSERT_TRUE(movies_Setup());
    movies_SetViewRect(0, 0, W, H, DRIVER_OPENGL);
    movie_UseSoundDevice(&device);
    ddio_KeyQueue = KeyQueue{};
    Captured.clear();
    // The frame is read back as it stands on the screen before the flip; then the player presses Escape.
    movie_SetIdleHook([](int, int, int frame) {
        if (frame != SHOWN) return;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const uint32_t v = static_cast<uint32_t>(renderer_ReadPixel(x, y));
                Captured.push_back((v & 0xFF) << 16 | (v & 0xFF00) | ((v >> 16) & 0xFF));
            }
        ddio_KeyEvent(1, true);
        ddio_KeyEvent(1, false);
    });
    EXPECT_FALSE(movies_PlayFullScreen((root / "movies" / "intro").c_str()));
    EXPECT_EQ(movie_LastResult(), -6);
    EXPECT_EQ(movie_FrameCounter(), SHOWN);
    ASSERT_EQ(Captured.size(), expected.size());
    // The title and the stars: the background was coded as the black it is within the coder's bound.
    ExpectWithinModelTolerance(expected, Captured, 15000);

    movie_Reset();
    ddio_KeyQueue = KeyQueue{};
    ScreenMode = SM_NULL;
    game_ResetShell();
    bitmap_CloseLibrary();
    renderer_Close();
    BaseDirectory[0] = 0;
    fs::remove_all(root);
}
