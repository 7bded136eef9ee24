// The older UI library: the mouse cursor.
#pragma once

// Show or hide the cursor; each returns whether it was already so.
bool ui_CursorOn();
bool ui_CursorOff();
bool ui_CursorShown();
