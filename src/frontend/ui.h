// The older UI library: the mouse cursor.
#pragma once

// Show or hide the cursor; each returns whether it was already so.
bool ui_CursorOn();
bool ui_CursorOff();
bool ui_CursorShown();
void ui_Startup(void *app, int font, int width, int height);
// The UI's scale against 640 x 480.
void ui_SetScreenSize(int width, int height);
void ui_SetCursorBitmap(const char *name);
// Frees the cursor picture and closes every open panel.
void ui_Shutdown();
void ui_CloseAllPanels();
