// What the picture tests share: an application shell that hands a back end the test's window, and pictures
// as 0x00RRGGBB pixels with a hash that pins them.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app/appshell.h"
#include "keeploaded.h"
#include "platform/window.h"

class TestWindowShell : public AppShell {
  public:
    TestWindowShell(int width, int height) : Width(width), Height(height) {}
    void *Window = nullptr;
    int Width, Height;
    int CreateMainWindow() override { return 1; }
    WindowInfo *QueryWindowInfo(WindowInfo *info) override {
        *info = WindowInfo{0, Window, nullptr, 0, 0, Width, Height};
        return info;
    }
    int PumpMessages() override { return 0; }
    int WaitSeconds(float) override { return 0; }
    void SetIdleCallback(IdleCallback) override {}
};

// A window with an OpenGL context on SDL's off-screen driver, for the OpenGL pictures; the video system
// and the driver choice are put back as they were when it goes. Ready() is false where no context can be
// had (the test skips). A renderer started on its shell is closed before the window goes.
class OffscreenGlWindow {
  public:
    OffscreenGlWindow(const char *title, int width, int height) : shell(width, height) {
        const char *driver = std::getenv("SDL_VIDEODRIVER");
        hadDriver = driver != nullptr;
        if (driver) savedDriver = driver;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        plat_VideoStop();
        if (plat_VideoStart()) shell.Window = plat_CreateWindow(title, 0, 0, width, height, false);
        // Mesa unloads its driver each time the last context goes, and what it keeps would be reported
        // against a library no longer there: a probe context loads it, and it stays.
        if (Ready()) {
            auto *w = static_cast<SDL_Window *>(shell.Window);
            if (SDL_GLContext probe = SDL_GL_CreateContext(w)) {
                KeepLoadedLibraries();
                SDL_GL_MakeCurrent(w, nullptr);
                SDL_GL_DeleteContext(probe);
            }
        }
    }
    ~OffscreenGlWindow() {
        if (shell.Window) plat_DestroyWindow(shell.Window);
        plat_VideoStop();
        if (hadDriver)
            setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }
    OffscreenGlWindow(const OffscreenGlWindow &) = delete;
    OffscreenGlWindow &operator=(const OffscreenGlWindow &) = delete;
    bool Ready() const {
        return shell.Window &&
               (SDL_GetWindowFlags(static_cast<SDL_Window *>(shell.Window)) & SDL_WINDOW_OPENGL);
    }
    TestWindowShell shell;

  private:
    bool hadDriver = false;
    std::string savedDriver;
};

// Pixels as 0x00RRGGBB; 0 is the background.
using Picture = std::vector<uint32_t>;

inline uint32_t From1555(uint16_t p) {
    auto widen = [](int v) { return static_cast<uint32_t>(v << 3 | v >> 2); };
    return widen(p >> 10 & 31) << 16 | widen(p >> 5 & 31) << 8 | widen(p & 31);
}

// The model pictures' tolerance between two back ends' pictures of one scene: at most 3 % of the pixels
// covered in one picture only, at least 97 % of the pixels both cover within 8 levels a channel, and more
// than leastBoth pixels covered by both.
inline void ExpectWithinModelTolerance(const Picture &a, const Picture &b, size_t leastBoth) {
    ASSERT_EQ(a.size(), b.size());
    size_t coverDiffers = 0, both = 0, close = 0;
    for (size_t i = 0; i < a.size(); i++) {
        bool inA = a[i] != 0, inB = b[i] != 0;
        coverDiffers += inA != inB;
        if (!(inA && inB)) continue;
        both++;
        bool near = true;
        for (int k = 0; k < 3; k++) {
            int d = static_cast<int>(a[i] >> (8 * k) & 0xFF) - static_cast<int>(b[i] >> (8 * k) & 0xFF);
            near = near && d <= 8 && d >= -8;
        }
        close += near;
    }
    EXPECT_GT(both, leastBoth);
    EXPECT_LE(coverDiffers, a.size() * 3 / 100);
    EXPECT_GE(close, both * 97 / 100);
}

inline uint64_t PictureHash(const Picture &p) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t v : p)
        for (int k = 0; k < 3; k++)
            h = (h ^ (v >> (8 * k) & 0xFF)) * 0x100000001b3ull;
    return h;
}
