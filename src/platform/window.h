// Stands in for the Win32 window, message box and clipboard functions the game uses. Backed by SDL2.
#pragma once

#include <cstdint>

// True when a display can show windows (an X11 or Wayland session, and SDL not forced to a headless
// video driver).
bool plat_HasDisplay();
// An OK message box; without a display the caption and text go to stderr. While it waits, SIGINT and
// SIGTERM end the program at once, and the box's own process with it.
void plat_MessageBox(const char *caption, const char *text);
// The box itself, for tests: true when it was shown (and closed); false sends the text to stderr. Null
// gives SDL's box back.
using PlatMessageBoxBackend = bool (*)(const char *caption, const char *text);
void plat_SetMessageBoxBackend(PlatMessageBoxBackend backend);

// Every SDL event the message pump takes from the queue is offered to these handlers in the order
// they were added (the input layer adds its own). A handler returns true when it consumed the event.
union SDL_Event;
using PlatEventHandler = bool (*)(const SDL_Event *event);
bool plat_AddEventHandler(PlatEventHandler handler);
void plat_RemoveEventHandler(PlatEventHandler handler);
// Offers one event to the handlers; true when one consumed it.
bool plat_DispatchEvent(const SDL_Event *event);

// The video system (SDL video): started once for the window, stopped with it. False when no video
// driver can start (no display): the program then runs without a window.
bool plat_VideoStart();
void plat_VideoStop();
// The primary screen's size; false without video.
bool plat_DesktopSize(int *width, int *height);

// A window without a frame at the given place and size (OpenGL-capable when the driver offers it), or
// null. Topmost keeps it above other windows.
void *plat_CreateWindow(const char *title, int x, int y, int width, int height, bool topmost);
void plat_DestroyWindow(void *window);
enum PlatShow : int { PLAT_SHOW_NORMAL, PLAT_SHOW_MAXIMIZED, PLAT_SHOW_MINIMIZED };
void plat_ShowWindow(void *window, int how);
// The window has the keyboard focus.
bool plat_IsForeground(void *window);
void plat_SetForeground(void *window);

// The window-level meaning of a taken event.
enum PlatMessage : uint32_t {
    PLATMSG_NONE = 0,    // nothing for the window (keys, mouse motion ...: the handlers' business)
    PLATMSG_ACTIVATEAPP, // wParam 1 when the application gains the focus, 0 when it loses it
    PLATMSG_CLOSE,       // the window manager or the session asks the program to close
    PLATMSG_MOUSEWHEEL,  // wParam: the wheel movement as a 16-bit value, 120 per notch
};
struct PlatWindowMessage {
    void *window; // null when the event names no window
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
// Takes one event from the queue, offers it to the event handlers and translates it. False when the
// queue is empty.
bool plat_TakeMessage(PlatWindowMessage *message);
// Waits until an event is queued or the time has passed (without taking the event).
void plat_WaitMessage(int milliseconds);
