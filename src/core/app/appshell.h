// The application shell: the main window, its message pump with the idle callback, and the activation
// state. The window is an SDL window (platform/window.h); in console mode (a dedicated server) there is
// no window and no SDL video at all: the console (core/console/dbgcon.h) runs on the terminal instead.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct WindowInfo {
    uint32_t flags;
    void *window;
    void *instance;
    int x, y, width, height;
};

using IdleCallback = void (*)(uint8_t active);

enum : uint32_t { APPFLAG_FULLSCREEN = 2, APPFLAG_TOPMOST = 4, APPFLAG_CONSOLE = 8 };

// The messages of the shell's window procedure: those the window layer translates (PLATMSG_*), and the
// creation and destruction of the window.
enum : uint32_t { APPMSG_CREATE = 0x100, APPMSG_DESTROY = 0x101 };

// The wheel movement of the last wheel message (120 per notch, positive away from the user); 0 at the
// start of every PumpMessages and WaitSeconds.
extern int16_t WheelDelta;

// Set when the user asked the program to end by closing its window: the loops leave as after the
// menu's Quit, so the configuration is saved.
extern bool AppQuitRequested;

class AppShell {
  public:
    virtual ~AppShell() = default;
    // Nonzero when the window was created.
    virtual int CreateMainWindow() = 0;
    virtual WindowInfo *QueryWindowInfo(WindowInfo *info) = 0;
    // Returns 0, only when the queue is empty and the application is active; while inactive it keeps
    // pumping, calling the idle callback and waiting a little between turns.
    virtual int PumpMessages() = 0;
    // Pumps for at least the given time, then until the queue is empty and the application active.
    virtual int WaitSeconds(float seconds) = 0;
    virtual void SetIdleCallback(IdleCallback callback) = 0;
};

class Win32AppShell : public AppShell {
  public:
    Win32AppShell(const char *title, uint32_t flags, void *instance);
    ~Win32AppShell() override;
    int CreateMainWindow() override;
    WindowInfo *QueryWindowInfo(WindowInfo *info) override;
    int PumpMessages() override;
    int WaitSeconds(float seconds) override;
    void SetIdleCallback(IdleCallback callback) override;
    virtual long HandleMessage(void *window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    bool Active = true;
    // The window system is there: SDL video started (or, in console mode, the terminal).
    bool Registered = false;
    bool IsNT = false;
    IdleCallback Idle = nullptr;
    char Title[64] = "";
    // The SDL window, or none.
    void *Window = nullptr;
    void *Instance;
    uint32_t Flags;
    int X = 0, Y = 0, Width = 640, Height = 480;
};

class GameAppShell : public Win32AppShell {
  public:
    GameAppShell(const char *title, uint32_t flags, void *instance);
    ~GameAppShell() override;
    long HandleMessage(void *window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    bool Deactivated = false;
    bool ShuttingDown = false;
    int MutexHandle = -1;
};

extern GameAppShell *GameApp;

// One step of the pump: 1 a message was handled; 2 none waiting and inactive; 3 none waiting and active.
int app_ShellMessagePump(Win32AppShell *app);
// The shell's window procedure.
long app_ShellWndProc(void *window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The system's joystick control panel: there is none here, so it cannot be started.
bool app_RunJoystickControlPanel();

// The system's version: 2 for an NT-like system (all here), 1 for the older kind, 0 when it cannot be
// read; the service pack's text is copied when a buffer is given.
int os_GetVersion(int *major, int *minor, int *build, char *servicePack, int servicePackSize);

// Exit handler: destroys GameApp.
void app_DeleteShellAtExit();
