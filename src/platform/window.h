// Stands in for the Win32 window, message box and clipboard functions the game uses. Backed by SDL2.
#pragma once

// True when a display can show windows (an X11 or Wayland session, and SDL not forced to a headless
// video driver).
bool plat_HasDisplay();
// An OK message box; without a display the caption and text go to stderr.
void plat_MessageBox(const char *caption, const char *text);

// Every SDL event the message pump takes from the queue is offered to these handlers in the order
// they were added (the input layer adds its own). A handler returns true when it consumed the event.
union SDL_Event;
using PlatEventHandler = bool (*)(const SDL_Event *event);
bool plat_AddEventHandler(PlatEventHandler handler);
void plat_RemoveEventHandler(PlatEventHandler handler);
// Offers one event to the handlers; true when one consumed it.
bool plat_DispatchEvent(const SDL_Event *event);
