// Stands in for the Win32 clipboard: SDL's, which exists only while its video subsystem is up.
#pragma once

// Puts plain text on the clipboard; false when there is no clipboard to put it on.
bool plat_SetClipboardText(const char *text);
