#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <dlfcn.h>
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

namespace {
void DestroyQuietly(SDL_Window *w);
SDL_Window *GameWindowToWatch();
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
    if (SDL_Window *gone = GameWindowToWatch()) DestroyQuietly(gone);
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

namespace {
// A window that another program destroys (a window manager's close, a kill of the window) leaves the
// display answering every later request on it with an error, which Xlib's own handler turns into an
// exit with status 1. Its destroy notice, or else the first such error, is taken as the close button
// instead: the game ends as it does for that, and the errors its last frames still cause on the gone
// window are let pass.
using XErrorHandlerFn = int (*)(Display *, XErrorEvent *);
using XSetErrorHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);
XErrorHandlerFn EarlierXHandler = nullptr;
XSetErrorHandlerFn SetXHandler = nullptr;
using XSyncFn = int (*)(Display *, int);
XSyncFn SyncX = nullptr;
Display *GameXDisplay = nullptr;
SDL_Window *GameSdlWindow = nullptr;
unsigned long GameXWindow = 0;
bool GameXWindowGone = false;

int OnXError(Display *display, XErrorEvent *error) {
    bool ours = error->resourceid == GameXWindow &&
                (error->error_code == BadWindow || error->error_code == BadDrawable);
    if (GameXWindowGone) return 0;
    if (ours) {
        GameXWindowGone = true;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        return 0;
    }
    return EarlierXHandler ? EarlierXHandler(display, error) : 0;
}

// Drawing into a window that is gone reads its size from the display, which no longer knows it: the
// drawing context is let go of, so that the last frames draw nothing.
void LetGoOfGoneWindow() {
    if (SDL_GL_GetCurrentContext()) SDL_GL_MakeCurrent(SDL_GL_GetCurrentWindow(), nullptr);
}

void WatchForOutsideClose(SDL_Window *w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // SDL has Xlib loaded already; the program does not link it.
    void *xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    auto setHandler = reinterpret_cast<XSetErrorHandlerFn>(dlsym(xlib, "XSetErrorHandler"));
    SyncX = reinterpret_cast<XSyncFn>(dlsym(xlib, "XSync"));
    dlclose(xlib);
    if (!setHandler) return;
    SetXHandler = setHandler;
    GameXDisplay = info.info.x11.display;
    GameSdlWindow = w;
    GameXWindow = info.info.x11.window;
    GameXWindowGone = false;
    // The window's own end comes as a system event: the destroy notice that SDL does not turn into one
    // of its own.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XErrorHandlerFn earlier = setHandler(OnXError);
    if (earlier != OnXError) EarlierXHandler = earlier;
}
} // namespace

void *plat_CreateWindow(const char *title, int x, int y, int width, int height, bool topmost) {
    if (!VideoStarted) return nullptr;
    Uint32 flags = SDL_WINDOW_BORDERLESS | (topmost ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
    // The OpenGL renderer draws into this window; a driver without OpenGL still gets a window.
    SDL_Window *w = SDL_CreateWindow(title, x, y, width, height, flags | SDL_WINDOW_OPENGL);
    if (!w) w = SDL_CreateWindow(title, x, y, width, height, flags);
    if (w) WatchForOutsideClose(w);
    return w;
}

namespace {
// SDL's own requests on a window that is gone are answered with errors too; they pass as well, whoever
// set a handler of their own meanwhile.
void KeepGoneWindowErrorsQuiet() {
    if (!GameXWindowGone || !SetXHandler) return;
    XErrorHandlerFn earlier = SetXHandler(OnXError);
    if (earlier != OnXError) EarlierXHandler = earlier;
}

// The game's window when another program destroyed it; null otherwise.
SDL_Window *GameWindowToWatch() {
    return GameXWindowGone ? GameSdlWindow : nullptr;
}

// The answers to the window's own destruction arrive while the quiet handler still stands: SDL puts the
// display's first handler back before it closes the display.
void DestroyQuietly(SDL_Window *w) {
    KeepGoneWindowErrorsQuiet();
    SDL_DestroyWindow(w);
    if (w == GameSdlWindow) {
        if (GameXWindowGone && SyncX && GameXDisplay) SyncX(GameXDisplay, 0);
        GameSdlWindow = nullptr;
        GameXDisplay = nullptr;
        GameXWindow = 0;
    }
}
} // namespace

void plat_DestroyWindow(void *window) {
    if (window) DestroyQuietly(static_cast<SDL_Window *>(window));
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
        if (GameXWindowGone) LetGoOfGoneWindow();
        message->message = PLATMSG_CLOSE;
        break;
    case SDL_SYSWMEVENT:
        if (e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11 &&
            e.syswm.msg->msg.x11.event.type == DestroyNotify &&
            e.syswm.msg->msg.x11.event.xdestroywindow.window == GameXWindow && GameXWindow != 0) {
            GameXWindowGone = true;
            LetGoOfGoneWindow();
            message->message = PLATMSG_CLOSE;
        }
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
