// Pictures of whole screens: the toolkit harness's scripted input with a real back end in the recorder's
// place (the software rasterizer on a display in memory, or OpenGL on the off-screen window), and the frame
// shown when the script asks taken as a picture. The frame is read just before it is shown, so both back
// ends give the picture the player would see; every frame starts on a black screen.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "../pictures.h"
#include "core/trace.h"
#include "frontend/newui/newuicore.h"
#include "game/gameshell.h"
#include "game/init.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "graphics/video/memdisplay.h"
#include "graphics/video/video.h"
#include "newuifixture.h"

// On the toolkit harness or a fixture built on it.
template <class Harness> class ScreenPicturesOn : public Harness {
  public:
    static constexpr int W = 640, H = 480;
    // The picture taken at the frame after the script's ScriptShot step; how many were taken.
    static inline Picture Shot;
    static inline int Shots = 0;

    // Steps of the script: take the frame about to be shown.
    static void ScriptShot() {
        NewuiHarness::Script.push_back([] { ShotWanted = true; });
    }

    // The back ends; each loads the toolkit's art once it runs. OpenGL answers false where no context can
    // be had (the caller skips).
    void StartSoftware() {
        Display.Modes = {{W, H, 16}};
        Display.DesktopMode = {W, H, 16};
        video_SetDisplay(&Display);
        ASSERT_TRUE(video_Init(nullptr, "GDI"));
        ASSERT_TRUE(video_SetMode(W, H, 16, true));
        renderer_Reset();
        RendererSettings s{};
        s.width = W;
        s.height = H;
        s.bitDepth = 16;
        ASSERT_EQ(renderer_Init(DRIVER_SOFTWARE16, nullptr, &s), 1);
        Software = true;
        Started();
    }
    bool StartOpenGl() {
        Gl = std::make_unique<OffscreenGlWindow>("screen pictures", W, H);
        if (!Gl->Ready()) return false;
        renderer_Reset();
        RendererSettings s{0, 0, 1.0f, 32, W, H, 0};
        EXPECT_EQ(renderer_Init(DRIVER_OPENGL, &Gl->shell, &s), 1) << renderer_LastError();
        Software = false;
        Started();
        return true;
    }
    // Back to the recorder, for a second back end in the same test.
    void StopBackEnd() {
        newui_FreeArt();
        if (Running) renderer_Close();
        Running = false;
        if (Software) {
            video_Close();
            video_SetDisplay(nullptr);
            video_Reset();
        }
        Gl.reset();
        renderer_Reset();
        Software = false;
    }

    // The screen as it stands, as 0x00RRGGBB.
    static Picture ReadScreen() {
        Picture out(static_cast<size_t>(W) * H, 0);
        if (Self->Software) {
            uint16_t *pixels = nullptr;
            int pitch = 0;
            video_LockScreen(&pixels, &pitch);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    out[static_cast<size_t>(y) * W + x] = From1555(pixels[y * (pitch / 2) + x]);
            video_UnlockScreen();
        } else {
            BitmapHandle b = bitmap_Create(W, H, 0);
            if (b < 0) return out;
            renderer_CaptureScreen(b);
            const uint16_t *pixels = bitmap_Pixels(b);
            for (size_t i = 0; i < out.size(); i++)
                out[i] = From1555(pixels[i]);
            bitmap_Release(b);
        }
        // H3_SCREEN_SHOT=prefix keeps each picture as prefixN.ppm, to look at.
        if (const char *prefix = std::getenv("H3_SCREEN_SHOT")) {
            static int kept = 0;
            std::ofstream file(prefix + std::to_string(kept++) + ".ppm", std::ios::binary);
            file << "P6 " << W << " " << H << " 255\n";
            for (uint32_t v : out) {
                char rgb[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
                file.write(rgb, 3);
            }
        }
        return out;
    }

    // The frame callback of the screens that have none of their own: a black screen under the windows.
    static void ClearScreen() {
        if (Self->Software) {
            uint16_t *pixels = nullptr;
            int pitch = 0;
            video_LockScreen(&pixels, &pitch);
            for (int y = 0; y < H; y++)
                std::memset(pixels + y * (pitch / 2), 0, W * 2);
            video_UnlockScreen();
        } else {
            renderer_BeginFrame(0, 0, W, H, RENDER_CLEAR_COLOR | RENDER_CLEAR_DEPTH);
            renderer_ClearToColor(0);
            renderer_EndFrame();
        }
    }

    void SetUp() override {
        this->LoadArt = false;
        Harness::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
        Self = this;
        SavedWidth = ScreenWidth;
        SavedHeight = ScreenHeight;
        ScreenWidth = W;
        ScreenHeight = H;
        Shot.clear();
        Shots = 0;
        ShotWanted = false;
        SavedSink = trace_Sink;
        trace_Sink = [](const char *stage) {
            if (ShotWanted && std::strcmp(stage, "renderer_Flip") == 0) {
                ShotWanted = false;
                Shot = ReadScreen();
                Shots++;
            }
        };
    }
    void TearDown() override {
        trace_Sink = SavedSink;
        StopBackEnd();
        ScreenWidth = SavedWidth;
        ScreenHeight = SavedHeight;
        Shot.clear();
        Self = nullptr;
        Harness::TearDown();
    }

  private:
    void Started() {
        Running = true;
        newui_LoadArt();
        newui_SetFrameCallback(ClearScreen);
    }
    static inline ScreenPicturesOn *Self = nullptr;
    static inline bool ShotWanted = false;
    MemoryDisplay Display;
    std::unique_ptr<OffscreenGlWindow> Gl;
    bool Software = false, Running = false;
    TraceSink SavedSink = nullptr;
    int SavedWidth = 0, SavedHeight = 0;
};

using ScreenPictures = ScreenPicturesOn<NewuiHarness>;
