// The application shell: the main window, its message pump and activation state.
#pragma once

#include <cstdint>

struct WindowInfo {
    uint32_t flags;
    void *window;
    void *instance;
    int x, y, width, height;
};

using IdleCallback = void (*)(uint8_t active);

class AppShell {
  public:
    virtual ~AppShell() = default;
    virtual int CreateMainWindow() = 0;
    virtual WindowInfo *QueryWindowInfo(WindowInfo *info) = 0;
    virtual int PumpMessages() = 0;
    virtual int WaitSeconds(float seconds) = 0;
    virtual void SetIdleCallback(IdleCallback callback) = 0;
};

enum : uint32_t { APPFLAG_TOPMOST = 4, APPFLAG_CONSOLE = 8, APPFLAG_FULLSCREEN = 2 };

// TODO: the SDL2 window, message pump and activation come with the application window.
class Win32AppShell : public AppShell {
  public:
    Win32AppShell(const char *title, uint32_t flags, void *instance);
    ~Win32AppShell() override;
    int CreateMainWindow() override;
    WindowInfo *QueryWindowInfo(WindowInfo *info) override;
    int PumpMessages() override;
    int WaitSeconds(float seconds) override;
    void SetIdleCallback(IdleCallback callback) override;

    bool Active = true;
    IdleCallback Idle = nullptr;
    char Title[64];
    uint32_t Flags;
    void *Instance;
    int X = 0, Y = 0, Width = 640, Height = 480;
};

class GameAppShell : public Win32AppShell {
  public:
    GameAppShell(const char *title, uint32_t flags, void *instance);
    ~GameAppShell() override;

    bool Deactivated = false;
    bool ShuttingDown = false;
    int MutexHandle = -1;
};

extern GameAppShell *GameApp;

// The wheel movement of the last wheel event, read by the mouse.
// TODO: set by the window's message pump (and cleared at each pump) when the application window lands.
extern int16_t WheelDelta;

void app_DeleteShellAtExit();
