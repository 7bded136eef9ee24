#include "core/app/appshell.h"

#include <algorithm>
#include <sched.h>

#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/console/dbgcon.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/hooks.h"
#include "platform/signals.h"
#include "platform/sysinfo.h"
#include "platform/terminal.h"
#include "platform/window.h"

GameAppShell *GameApp = nullptr;
int16_t WheelDelta = 0;
bool AppQuitRequested = false;

namespace {
// How long an inactive pump, or a wait with nothing to do, sleeps before it looks again.
constexpr int IdleWaitMs = 10;

struct WindowPair {
    void *window;
    Win32AppShell *app;
};
WindowPair WindowTable[4];
bool FirstConstruction = true;

bool ConsoleMode(const Win32AppShell *app) {
    return app->Flags & APPFLAG_CONSOLE;
}

WindowPair *FindPair(void *window) {
    for (WindowPair &p : WindowTable)
        if (p.app && p.window == window) return &p;
    return nullptr;
}

void WaitForMessage(const Win32AppShell *app, int milliseconds) {
    // On a clock of the tests' own the wait is the clock's: its time passes and nothing really waits.
    if (!timer_IsMachineClock())
        timer_SleepMs(uint32_t(milliseconds > 0 ? milliseconds : 0));
    else if (ConsoleMode(app))
        dbgcon_WaitTerminal(milliseconds);
    else
        plat_WaitMessage(milliseconds);
}

} // namespace

Win32AppShell::Win32AppShell(const char *title, uint32_t flags, void *instance)
    : Instance(instance), Flags(flags) {
    Active = true;
    if (FirstConstruction)
        for (WindowPair &p : WindowTable)
            p = {nullptr, nullptr};

    // The console needs no display: a dedicated server never starts SDL video.
    bool console = flags & APPFLAG_CONSOLE;
    Registered = console || plat_VideoStart();
    if (!Registered) {
        FirstConstruction = false;
        return;
    }
    if (console) {
        X = Y = 0;
        Width = 640;
        Height = 480;
    } else {
        X = Y = 0;
        if (!plat_DesktopSize(&Width, &Height)) {
            Width = 640;
            Height = 480;
        }
    }
    text_FormatBounded(Title, sizeof Title, "%s", title);

    int major, minor, build;
    int os = os_GetVersion(&major, &minor, &build, nullptr, 0);
    if (FirstConstruction && os == 0) {
        plat_MessageBox("Kestrom Error", "This application will only run under Win32 systems.");
        exit_Program(1);
    }
    FirstConstruction = false;
    IsNT = os == 2;
    Window = nullptr;
    Idle = nullptr;
    MouseManMode = false;
}

Win32AppShell::~Win32AppShell() {
    if (!Registered) return;
    if (ConsoleMode(this)) {
        app_ShellWndProc(nullptr, APPMSG_DESTROY, 0, 0);
        term_Close();
        return;
    }
    if (Window) {
        app_ShellWndProc(Window, APPMSG_DESTROY, 0, 0);
        plat_DestroyWindow(Window);
        Window = nullptr;
    }
    plat_VideoStop();
}

int Win32AppShell::CreateMainWindow() {
    if (!Registered) return 0;
    if (ConsoleMode(this)) {
        // The terminal is the console's window: it has no handle of its own.
        term_Open(exit_Register);
        app_ShellWndProc(nullptr, APPMSG_CREATE, 0, reinterpret_cast<intptr_t>(this));
        dbgcon_OnCreate(this);
        return 1;
    }
    bool topmost = (Flags & APPFLAG_TOPMOST) && !(Flags & APPFLAG_CONSOLE);
    void *w = plat_CreateWindow(Title, X, Y, Width, Height, topmost);
    if (!w) return 0;
    Window = w;
    app_ShellWndProc(w, APPMSG_CREATE, 0, reinterpret_cast<intptr_t>(this));
    plat_ShowWindow(w, PLAT_SHOW_NORMAL);
    return 1;
}

WindowInfo *Win32AppShell::QueryWindowInfo(WindowInfo *info) {
    *info = WindowInfo{Flags, Window, Instance, X, Y, Width, Height};
    return info;
}

int Win32AppShell::PumpMessages() {
    dbgcon_ShowPrompt();
    WheelDelta = 0;
    int r;
    // An inactive window waits here for its return, except once the person asked to quit: a window
    // closed from outside loses the focus first and never gets it back.
    do
        r = app_ShellMessagePump(this);
    while ((r == 1 || r == 2) && !AppQuitRequested);
    return 0;
}

int Win32AppShell::WaitSeconds(float seconds) {
    WheelDelta = 0;
    int64_t t0 = timer_Milliseconds64();
    int64_t end = t0 + int64_t(seconds * 1000);
    sched_yield();
    int r = app_ShellMessagePump(this);
    for (int64_t now = timer_Milliseconds64(); now < end; now = timer_Milliseconds64()) {
        // An empty queue while active would spin: sleep until a message comes or the time is up.
        if (r == 3) WaitForMessage(this, int(std::min<int64_t>(end - now, IdleWaitMs)));
        r = app_ShellMessagePump(this);
    }
    while (r == 1 || r == 2)
        r = app_ShellMessagePump(this);
    return r;
}

void Win32AppShell::SetIdleCallback(IdleCallback callback) {
    Idle = callback;
}

long Win32AppShell::HandleMessage(void *, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == PLATMSG_ACTIVATEAPP) Active = wParam != 0;
    // X11 cannot refuse a close: it is the user's quit, and the game leaves its loops as after Quit.
    if (message == PLATMSG_CLOSE) {
        AppQuitRequested = true;
        if (Hooks.quit) Hooks.quit();
    }
    return 0;
}

GameAppShell::GameAppShell(const char *title, uint32_t flags, void *instance)
    : Win32AppShell(title, flags, instance) {}

GameAppShell::~GameAppShell() {
    sys_CloseNamedMutex(MutexHandle);
    MutexHandle = -1;
    ShuttingDown = true;
}

long GameAppShell::HandleMessage(void *window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (!ShuttingDown && message == PLATMSG_ACTIVATEAPP) {
        if (wParam) {
            Active = true;
            if (Deactivated) {
                plat_ShowWindow(Window, PLAT_SHOW_MAXIMIZED);
                if (Hooks.activate) Hooks.activate();
                Deactivated = false;
            }
        } else {
            Active = false;
            if (!Deactivated) {
                if (Hooks.deactivate) Hooks.deactivate();
                Deactivated = true;
                plat_ShowWindow(Window, PLAT_SHOW_MINIMIZED);
            }
        }
    }
    return Win32AppShell::HandleMessage(window, message, wParam, lParam);
}

int app_ShellMessagePump(Win32AppShell *app) {
    // Ctrl+C or the system's request to end is the user's quit, as a closed window is.
    // Handed to the shell itself: it may come before the window exists.
    if (plat_TakeQuitSignal()) {
        app->HandleMessage(app->Window, PLATMSG_CLOSE, 0, 0);
        return 1;
    }
    if (ConsoleMode(app) && dbgcon_PumpTerminal()) return 1;
    // SDL events come without video too (joysticks, and SDL's own quit on an interrupt): taken either way.
    PlatWindowMessage m;
    if (plat_TakeMessage(&m)) {
        if (m.message != PLATMSG_NONE)
            app_ShellWndProc(m.window ? m.window : app->Window, m.message, m.wParam, m.lParam);
        return 1;
    }
    if (app->Idle) app->Idle(app->Active);
    if (!app->Active) {
        WaitForMessage(app, IdleWaitMs);
        return 2;
    }
    if (!ConsoleMode(app) && app->Window && !plat_IsForeground(app->Window)) plat_SetForeground(app->Window);
    return 3;
}

long app_ShellWndProc(void *window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowPair *pair = FindPair(window);
    switch (message) {
    case APPMSG_CREATE:
        for (WindowPair &p : WindowTable)
            if (!p.app) {
                p = {window, reinterpret_cast<Win32AppShell *>(lParam)};
                break;
            }
        return 0;
    case APPMSG_DESTROY:
        if (pair) *pair = {nullptr, nullptr};
        return 0;
    case PLATMSG_MOUSEWHEEL:
        WheelDelta = int16_t(uint16_t(wParam));
        break;
    default:
        break;
    }
    return pair ? pair->app->HandleMessage(window, message, wParam, lParam) : 0;
}

bool app_RunJoystickControlPanel() {
    return false;
}

void app_DeleteShellAtExit() {
    delete GameApp;
    GameApp = nullptr;
}

int os_GetVersion(int *major, int *minor, int *build, char *servicePack, int servicePackSize) {
    const SysOsVersion &v = sys_OsVersion();
    if (!v.queryOk) return 0;
    *major = v.major;
    *minor = v.minor;
    if (servicePack && servicePackSize > 0)
        text_FormatBounded(servicePack, servicePackSize, "%s", v.servicePack.c_str());
    switch (v.platform) {
    case 1:
        *build = static_cast<int>(v.build & 0xFFFF);
        return 1;
    case 2:
        *build = static_cast<int>(v.build);
        return 2;
    default:
        return 0;
    }
}
