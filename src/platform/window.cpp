#include "platform/window.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"

bool plat_HasDisplay() {
    const char *driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (!std::strcmp(driver, "dummy") || !std::strcmp(driver, "offscreen"))) return false;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

namespace {
PlatMessageBoxBackend BoxBackend = nullptr;
} // namespace

void plat_SetMessageBoxBackend(PlatMessageBoxBackend backend) {
    BoxBackend = backend;
}

void plat_MessageBox(const char *caption, const char *text) {
    // SDL's box may run in a process of its own, and its wait for that process would outlast a signal
    // that SDL's own handlers took: the box is shown with the program's handlers in place.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool shown = false;
    plat_BoxWaiting(true);
    if (BoxBackend)
        shown = BoxBackend(caption, text);
    else if (plat_HasDisplay())
        shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) == 0;
    plat_BoxWaiting(false);
    if (shown) return;
    std::fprintf(stderr, "%s\n%s\n", caption, text);
    std::fflush(stderr);
}

namespace {
constexpr int MaxEventHandlers = 16;
PlatEventHandler EventHandlers[MaxEventHandlers];
int NumEventHandlers = 0;
} // namespace

bool plat_AddEventHandler(PlatEventHandler handler) {
    for (int i = 0; i < NumEventHandlers; i++)
        if (EventHandlers[i] == handler) return true;
    if (NumEventHandlers >= MaxEventHandlers) return false;
    EventHandlers[NumEventHandlers++] = handler;
    return true;
}

void plat_RemoveEventHandler(PlatEventHandler handler) {
    for (int i = 0; i < NumEventHandlers; i++)
        if (EventHandlers[i] == handler) {
            for (int j = i + 1; j < NumEventHandlers; j++)
                EventHandlers[j - 1] = EventHandlers[j];
            NumEventHandlers--;
            return;
        }
}

bool plat_DispatchEvent(const SDL_Event *event) {
    for (int i = 0; i < NumEventHandlers; i++)
        if (EventHandlers[i](event)) return true;
    return false;
}

namespace {
bool VideoStarted = false;
// An event taken by a wait, handed out by the next take (waiting without taking leaves SDL's poll
// bookkeeping behind, which makes the next poll come back empty once).
SDL_Event Held;
bool HasHeld = false;
} // namespace

bool plat_VideoStart() {
    if (VideoStarted) return true;
    // SIGINT and SIGTERM are the program's own (platform/signals.h): SDL would turn them into a quit
    // event that nothing reads while a box or a load holds the main thread.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // A game holds the screen saver and the monitor's power saving off while it runs.
    SDL_DisableScreenSaver();
    VideoStarted = true;
    return true;
}

void plat_VideoStop() {
    if (!VideoStarted) return;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    VideoStarted = false;
    HasHeld = false;
}

bool plat_DesktopSize(int *width, int *height) {
    SDL_DisplayMode mode;
    if (!VideoStarted || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

void *plat_CreateWindow(const char *title, int x, int y, int width, int height, bool topmost) {
    if (!VideoStarted) return nullptr;
    Uint32 flags = SDL_WINDOW_BORDERLESS | (topmost ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
    // The OpenGL renderer draws into this window; a driver without OpenGL still gets a window.
    SDL_Window *w = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_OPENGL);
    if (!w) w = SDL_CreateWindow(title, x, y, width, height, flags);
    return w;
}

void plat_DestroyWindow(void *window) {
    if (window) SDL_DestroyWindow(static_cast<SDL_Window *>(window));
}

void plat_ShowWindow(void *window, int how) {
    SDL_Window *w = static_cast<SDL_Window *>(window);
    if (!w) return;
    switch (how) {
    case PLAT_SHOW_MAXIMIZED:
        SDL_RestoreWindow(w);
        SDL_MaximizeWindow(w);
        break;
    case PLAT_SHOW_MINIMIZED:
        SDL_MinimizeWindow(w);
        break;
    default:
        SDL_ShowWindow(w);
        break;
    }
}

bool plat_IsForeground(void *window) {
    return window && (SDL_GetWindowFlags(static_cast<SDL_Window *>(window)) & SDL_WINDOW_INPUT_FOCUS);
}

void plat_SetForeground(void *window) {
    if (window) SDL_RaiseWindow(static_cast<SDL_Window *>(window));
}

bool plat_TakeMessage(PlatWindowMessage *message) {
    SDL_Event e;
    if (HasHeld) {
        e = Held;
        HasHeld = false;
    } else if (!SDL_PollEvent(&e)) {
        return false;
    }
    plat_DispatchEvent(&e);
    *message = PlatWindowMessage{nullptr, PLATMSG_NONE, 0, 0};
    switch (e.type) {
    case SDL_QUIT:
        message->message = PLATMSG_CLOSE;
        break;
    case SDL_WINDOWEVENT:
        message->window = SDL_GetWindowFromID(e.window.windowID);
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            message->message = PLATMSG_ACTIVATEAPP;
            message->wParam = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            message->message = PLATMSG_CLOSE;
        }
        break;
    case SDL_MOUSEWHEEL: {
        message->window = SDL_GetWindowFromID(e.wheel.windowID);
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        message->message = PLATMSG_MOUSEWHEEL;
        message->wParam = uint16_t(int16_t(notches * 120));
        break;
    }
    default:
        break;
    }
    return true;
}

void plat_WaitMessage(int milliseconds) {
    if (milliseconds <= 0 || HasHeld) return;
    if (VideoStarted || SDL_WasInit(SDL_INIT_EVENTS))
        HasHeld = SDL_WaitEventTimeout(&Held, milliseconds) == 1;
    else
        SDL_Delay(Uint32(milliseconds));
}
