/*
 * Holds the shell's window state and drives the idle callback, which PumpMessages calls once and
 * WaitSeconds calls over and over; no real window is created yet.
 */
#include "core/misc/appshell.h"

#include <cstdio>

#include "core/ddio/timer.h"
#include "platform/sysinfo.h"

GameAppShell *GameApp = nullptr;
int16_t WheelDelta = 0;

Win32AppShell::Win32AppShell(const char *title, uint32_t flags, void *instance) : Flags(flags), Instance(instance) {
    std::snprintf(Title, sizeof Title, "%s", title);
}

Win32AppShell::~Win32AppShell() = default;

int Win32AppShell::CreateMainWindow() { return 0; }

WindowInfo *Win32AppShell::QueryWindowInfo(WindowInfo *info) {
    *info = WindowInfo{Flags, nullptr, Instance, X, Y, Width, Height};
    return info;
}

int Win32AppShell::PumpMessages() {
    if (Idle)
        Idle(Active);
    return 0;
}

// Polls the clock instead of sleeping, so the idle callback keeps running: 0.5 seconds sets the
// end 500 milliseconds ahead.
int Win32AppShell::WaitSeconds(float seconds) {
    int64_t end = timer_Milliseconds64() + int64_t(seconds * 1000);
    while (timer_Milliseconds64() < end)
        if (Idle)
            Idle(Active);
    return 3;
}

void Win32AppShell::SetIdleCallback(IdleCallback callback) { Idle = callback; }

GameAppShell::GameAppShell(const char *title, uint32_t flags, void *instance)
    : Win32AppShell(title, flags, instance) {}

GameAppShell::~GameAppShell() {
    sys_CloseNamedMutex(MutexHandle);
    MutexHandle = -1;
    ShuttingDown = true;
}

// Clearing GameApp lets a second call pass without effect, since deleting null does nothing.
void app_DeleteShellAtExit() {
    delete GameApp;
    GameApp = nullptr;
}
