// The movie glue: full-screen movies through the renderer with their subtitles, frame movies, the names,
// Escape, and a dedicated server's movies that do nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/movie/movie.h"
#include "audio/movie/subtitles.h"
#include "audio/sndlib/soundmanager.h"
#include "platform/audiodevice.h"
#include "core/app/appshell.h"
#include "core/args.h"
#include "core/cfile/cfile.h"
#include "core/ddio/input.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "game/appstart.h"
#include "game/gameshell.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/recorder.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "moviefixture.h"
#include "restore.h"
#include "testdir.h"

using namespace movietest;
using h3writers::MveBlockCoder;
using h3writers::MveRect;
using h3writers::MveWriter;

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void WriteText(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A movie of frames of one colour each: 16-bit words or palette indices, 32 × 16 pixels.
std::vector<uint8_t> ColourMovie(bool wide, const std::vector<uint16_t> &colours) {
    MveWriter w;
    w.CreateTimer(50000, 1);
    w.VideoBuffers(4, 2, 1, wide, 2);
    if (!wide) {
        std::vector<uint8_t> pal(768);
        for (int i = 0; i < 256; i++)
            pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<uint8_t>(i / 4);
        w.Palette(0, pal);
    }
    w.EndChunk();
    MveBlockCoder coder(32, 16, wide);
    for (size_t f = 0; f < colours.size(); f++) {
        const auto coded = coder.Code(std::vector<uint16_t>(32 * 16, colours[f]), true, 0);
        w.DecodingMap15(coded.map);
        w.Frame(17, MveRect{0, 0, 4, 2}, 1, coded.data);
        w.FrameSync();
        w.ShowFrame(0, !wide && f == 0 ? 256 : 0);
        w.EndChunk();
    }
    w.EndOfStream();
    return w.Build();
}

class MovieGlue : public ::testing::Test {
  protected:
    RecordingBackend gl;
    MemoryDisplay display;
    std::filesystem::path root = TestDirectory("moviegl");

    void SetUp() override {
        mem_StartHeap();
        exit_Reset();
        args_Reset();
        renderer_Reset();
        renderer_SetBackend(DRIVER_OPENGL, &gl);
        video_SetDisplay(&display);
        video_Init(nullptr, "GDI");
        bitmap_InitLibrary();
        game_ResetShell();
        DedicatedServer = false;
        PreferredRenderer = DRIVER_OPENGL;
        GameRendererSettings = {1, 1, 1.5f, 16, 640, 480, 1};
        ResolutionIndex = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        NowMs = 1000;
        timer_Reset();
        timer_SetSource(&Clock);
        timer_Start(false);
        mvelib_Reset();
        movie_Reset();
        ddio_KeyQueue = KeyQueue{};
        std::snprintf(BaseDirectory, sizeof BaseDirectory, "%s", root.c_str());
        fs::create_directories(root / "movies");
        ASSERT_TRUE(movies_Setup());
        movies_SetViewRect(0, 0, 640, 480, DRIVER_OPENGL);
    }
    void TearDown() override {
        ddio_KeyQueue = KeyQueue{};
        movie_Reset();
        mvelib_Reset();
        game_ResetShell();
        video_Close();
        video_SetDisplay(nullptr);
        bitmap_CloseLibrary();
        renderer_Reset();
        timer_SetSource(nullptr);
        timer_Reset();
        exit_RunHandlers();
        exit_Reset();
        args_Reset();
        BaseDirectory[0] = 0;
        DedicatedServer = false;
        std::filesystem::remove_all(root);
    }
    std::string Movie(const char *name, const std::vector<uint8_t> &bytes) {
        const fs::path p = root / "movies" / name;
        WriteFile(p, bytes);
        return p.string();
    }
    // The pixel of the primary at (x, y).
    static uint16_t Primary(int x, int y) {
        const MveSurface *s = movie_Primary();
        uint16_t v;
        std::memcpy(&v, s->pixels + y * s->pitch + 2 * x, 2);
        return v;
    }
};

} // namespace

// "intro" plays "intro.mve" as a 16-bit movie: every frame reaches the screen through the renderer, centred.
TEST_F(MovieGlue, AFullScreenMoviePlaysThroughTheRendererInEveryFrame) {
    const std::string path = Movie("intro.mve", ColourMovie(true, {0x7C00, 0x03E0, 0x001F}));
    const std::string bare = path.substr(0, path.size() - 4);
    EXPECT_TRUE(movies_PlayFullScreen(bare.c_str()));
    EXPECT_EQ(movie_LastResult(), 0);
    EXPECT_EQ(movie_FrameCounter(), 3);
    EXPECT_EQ(gl.Count("CopyBitmapToScreen"), 3);
    EXPECT_GE(gl.Count("Flip"), 3);
    // The last frame, blue, in the middle of the screen: 32 × 16 at (304, 232).
    EXPECT_EQ(Primary(304 + 5, 232 + 5), 0x001F);
    EXPECT_EQ(Primary(303, 232), 0);
    // The screen mode came back.
    EXPECT_EQ(game_ScreenMode(), SM_NULL);
    EXPECT_FALSE(movies_PlayFullScreen((root / "movies" / "missing").c_str()));
    EXPECT_EQ(movie_LastResult(), -1);
}

// A ".mv8" plays paletted on the 16-bit screen through the palette table, with the two pixels at each
// The software renderer draws into the display buffer itself: the frames are put there.
TEST_F(MovieGlue, OnTheSoftwareRendererFramesGoToTheDisplayBuffer) {
    struct SoftwareRecorder : RecordingBackend {
        void GetState(RendererState *state) override {
            RecordingBackend::GetState(state);
            state->screen_width = 640;
            state->screen_height = 480;
        }
    } soft;
    renderer_SetBackend(DRIVER_SOFTWARE16, &soft);
    PreferredRenderer = DRIVER_SOFTWARE16;
    const std::string path = Movie("soft.mve", ColourMovie(true, {0x7C00, 0x03E0}));
    EXPECT_TRUE(movies_PlayFullScreen(path.c_str()));
    EXPECT_EQ(soft.Count("LockFrameBuffer"), 2);
    EXPECT_EQ(gl.Count("CopyBitmapToScreen"), 0);
    game_SetScreenMode(SM_NULL);
    renderer_Reset();
}

// edge of the bitmap black.
TEST_F(MovieGlue, APalettedMoviePlaysThroughThePaletteTable) {
    const std::string path = Movie("end.mv8", ColourMovie(false, {40, 200}));
    ASSERT_TRUE(movies_PlayFullScreen(path.c_str()));
    // Index 200: grey 50 of 63 as 565.
    const uint16_t grey = static_cast<uint16_t>((50 >> 1) << 11 | 50 << 5 | 50 >> 1);
    EXPECT_EQ(movie_PaletteTable()[200], grey);
    EXPECT_EQ(Primary(304 + 8, 240), grey);
    const BitmapHandle b = movie_FrameToBitmap(const_cast<MveSurface *>(movie_Primary()), 0, 0, 1280, 480);
    ASSERT_GE(b, 0);
    EXPECT_EQ(bitmap_GetPixel(b, 1, 100), 0x8000);
    EXPECT_EQ(bitmap_GetPixel(b, 638, 100), 0x8000);
    EXPECT_EQ(bitmap_GetPixel(b, 312, 240), static_cast<uint16_t>(0x8000 | 25 << 10 | 25 << 5 | 25));
    // The same 8-bit movie under a ".mve" name still gets the palette.
    const std::string other = Movie("end2.mve", ColourMovie(false, {200}));
    ASSERT_TRUE(movies_PlayFullScreen(other.c_str()));
    EXPECT_EQ(Primary(304 + 8, 240), grey);
}

// Escape ends the movie with false; the game's sound, stopped for the movie, runs again after it.
TEST_F(MovieGlue, EscapeEndsTheMovieWithFalseAndTheSoundRunsAgain) {
    audiodev_UseFake(true);
    ASSERT_TRUE(GameSound.StartUp(nullptr, 1, 1, 0));
    const std::string path = Movie("long.mve", ColourMovie(true, std::vector<uint16_t>(20, 0x1234)));
    ddio_KeyEvent(1, true);
    ddio_KeyEvent(1, false);
    static std::vector<std::string> steps;
    steps.clear();
    trace_Sink = [](const char *what) {
        const std::string s(what);
        if (s == "SoundManager::ShutDown" || s == "SoundManager::StartUp" || s == "game_SetScreenMode")
            steps.push_back(s);
    };
    EXPECT_FALSE(movies_PlayFullScreen(path.c_str()));
    trace_Sink = nullptr;
    EXPECT_EQ(movie_LastResult(), -6);
    EXPECT_EQ(movie_FrameCounter(), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"SoundManager::ShutDown", "game_SetScreenMode",
                                               "game_SetScreenMode", "SoundManager::StartUp"}));
    EXPECT_NE(GameSound.LowLevel(), nullptr);
    GameSound.ShutDown(true);
    audiodev_UseFake(false);
}

// A closed window or SIGTERM while a movie plays cuts it short at its first frame, as Escape does.
TEST_F(MovieGlue, AQuitAskedFromOutsideEndsTheMovieAsEscapeDoes) {
    Restore<bool> quit(AppQuitRequested);
    AppQuitRequested = true;
    audiodev_UseFake(true);
    ASSERT_TRUE(GameSound.StartUp(nullptr, 1, 1, 0));
    const std::string path = Movie("long.mve", ColourMovie(true, std::vector<uint16_t>(20, 0x1234)));
    EXPECT_FALSE(movies_PlayFullScreen(path.c_str()));
    EXPECT_EQ(movie_LastResult(), -6);
    EXPECT_EQ(movie_FrameCounter(), 0);
    GameSound.ShutDown(true);
    audiodev_UseFake(false);
}

TEST_F(MovieGlue, NamesAndADedicatedServer) {
    // A file name of 63 characters with ".mve" plays; one of 64 is refused.
    const std::string fits(59, 'a');
    const std::string dirPart = (root / "movies").string() + "/";
    Movie((fits + ".mve").c_str(), ColourMovie(true, {1}));
    Movie((fits + "b.mve").c_str(), ColourMovie(true, {1}));
    EXPECT_TRUE(movies_PlayFullScreen((dirPart + fits).c_str()));
    EXPECT_FALSE(movies_PlayFullScreen((dirPart + fits + "b").c_str()));
    gl.Clear();
    DedicatedServer = true;
    movie_Reset();
    EXPECT_TRUE(movies_Setup());
    const std::string path = Movie("x.mve", ColourMovie(true, {1}));
    EXPECT_FALSE(movies_PlayFullScreen(path.c_str()));
    EXPECT_EQ(gl.Count("CopyBitmapToScreen"), 0);
    EXPECT_EQ(movies_OpenForFrames(path.c_str(), true), nullptr);
    EXPECT_FALSE(movies_ShowNextFrame(nullptr, 0, 0, true));
}

TEST_F(MovieGlue, SubtitlesLoadWithTheOptionAndAreDrawnOnTheirFrames) {
    struct Case {
        const char *text;
        int count;
    } cases[] = {
        {"10 20 word\n#End\n", 1}, {"10, 20, word\n\n-5 3 two words here\n#end\nignored\n", 2},
        {"10 20 word\n", 0},      // no "#End"
        {"10 word\n#End\n", 0},   // one number
        {"x 20 word\n#End\n", 0}, // no number
    };
    args_Gather("-subtitles");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(root / "movies" / "talk.msb", c.text);
        subtitle_LoadForMovie("talk.mve");
        EXPECT_EQ(SubtitleCount, c.count);
    }
    WriteText(root / "movies" / "talk.msb", cases[1].text);
    subtitle_LoadForMovie("talk.mve");
    ASSERT_EQ(SubtitleCount, 2);
    EXPECT_STREQ(Subtitles[0].text, "word");
    EXPECT_EQ(Subtitles[1].start, -5);
    EXPECT_STREQ(Subtitles[1].text, "two words here");
    EXPECT_EQ(subtitle_ForFrame(15), &Subtitles[0]);
    EXPECT_EQ(subtitle_ForFrame(4), nullptr);
    subtitle_Close();
    EXPECT_EQ(SubtitleCount, 0);

    // Played with the option, the movie draws the entry of its frame counter.
    WriteText(root / "movies" / "talk.msb", "1 1 Hello there\n#End\n");
    const std::string path = Movie("talk.mve", ColourMovie(true, {1, 2, 3}));
    static int texts;
    texts = 0;
    trace_Sink = [](const char *what) { texts += std::string(what) == "grtext_DrawText"; };
    ASSERT_TRUE(movies_PlayFullScreen(path.c_str()));
    trace_Sink = nullptr;
    EXPECT_EQ(SubtitleCount, 0);
    // Only the frame numbered 1 has a subtitle.
    EXPECT_EQ(texts, 1);
    // Without the option nothing is loaded.
    args_Reset();
    subtitle_LoadForMovie("talk.mve");
    EXPECT_EQ(SubtitleCount, 0);
}

TEST_F(MovieGlue, FrameMoviesLoopOrEnd) {
    const std::string path = Movie("bg.mve", ColourMovie(false, {10, 20, 30}));
    // The menus' renderer.
    game_SetScreenMode(SM_MENU);
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop);
        MovieClip *clip = movies_OpenForFrames(path.substr(0, path.size() - 4).c_str(), loop);
        ASSERT_NE(clip, nullptr);
        std::vector<int> seen;
        for (int i = 0; i < 5; i++) {
            gl.Clear();
            const bool shown = movies_ShowNextFrame(clip, -1, -1, true);
            if (!shown) {
                seen.push_back(-1);
                continue;
            }
            // Centred in the view: a 32 × 16 frame at (304, 232).
            ASSERT_NE(gl.Last("CopyBitmapToScreen"), nullptr);
            EXPECT_EQ(gl.Last("CopyBitmapToScreen")->args[1], 304);
            EXPECT_EQ(gl.Last("CopyBitmapToScreen")->args[2], 232);
            seen.push_back(bitmap_GetPixel(movie_FrameBitmap(), 10, 5) & 0x1F);
        }
        // Palette grey i / 4 of 63, as 555 with 5 bits: (i / 4) >> 1.
        const int a = (10 / 4) >> 1, b = (20 / 4) >> 1, c = (30 / 4) >> 1;
        if (loop)
            EXPECT_EQ(seen, (std::vector<int>{a, b, c, a, b}));
        else
            EXPECT_EQ(seen, (std::vector<int>{a, b, c, -1, -1}));
        // Without advancing, the frame held is shown again.
        movies_CloseFrames(clip);
    }
    MovieClip *none = movies_OpenForFrames((root / "movies" / "absent").c_str(), true);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(movies_ShowNextFrame(none, 0, 0, true));
    movies_CloseFrames(none);
}
