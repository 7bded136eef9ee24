/*
 * Remembers whether the cursor shows and records the cursor, startup and shutdown calls in the
 * trace; a panel keeps its key bindings in a fixed array, in the order they were added.
 */
#include "frontend/ui.h"

#include "core/trace.h"

// TODO: the cursor picture and panels come with the front end.
namespace {
bool Shown = false;
}

bool ui_CursorOn() {
    trace_Record("ui_CursorOn");
    bool was = Shown;
    Shown = true;
    return was;
}

bool ui_CursorOff() {
    trace_Record("ui_CursorOff");
    bool was = !Shown;
    Shown = false;
    return was;
}

bool ui_CursorShown() {
    return Shown;
}

void ui_Startup(void *, int, int, int) {
    trace_Record("ui_Startup");
}
void ui_SetScreenSize(int, int) {}
void ui_SetCursorBitmap(const char *) {
    trace_Record("ui_SetCursorBitmap");
}
void ui_Shutdown() {
    trace_Record("ui_Shutdown");
}
void ui_CloseAllPanels() {
    trace_Record("ui_CloseAllPanels");
}

bool UIPanel::AddHotkey(int key, int id) {
    if (HotkeysUsed >= UI_MAX_HOTKEYS) return false;
    Hotkeys[HotkeysUsed++] = {key, id};
    return true;
}

// Searches from the oldest binding on, so a key bound twice answers with its first result.
int UIPanel::HotkeyResult(int key) const {
    for (int i = 0; i < HotkeysUsed; i++)
        if (Hotkeys[i].key == key) return Hotkeys[i].id;
    return -1;
}
