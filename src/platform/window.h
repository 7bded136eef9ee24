// Stands in for the Win32 window, message box and clipboard functions the game uses. Backed by SDL2.
#pragma once

// True when a display can show windows (an X11 or Wayland session, and SDL not forced to a headless
// video driver).
bool plat_HasDisplay();
// An OK message box; without a display the caption and text go to stderr.
void plat_MessageBox(const char *caption, const char *text);
