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

// A window of the older library. TODO: display, input and gadgets come with the front end; for now a
// window keeps the keys bound to results.
constexpr int UI_MAX_HOTKEYS = 48;

class UIPanel {
  public:
    virtual ~UIPanel() = default;
    // Binds a key code to a result; false when the window already has 48.
    bool AddHotkey(int key, int id);
    // The result bound to the key, -1 when none.
    int HotkeyResult(int key) const;
    int HotkeyCount() const { return HotkeysUsed; }
    int HotkeyKey(int i) const { return Hotkeys[i].key; }
    int HotkeyId(int i) const { return Hotkeys[i].id; }

  protected:
    struct Hotkey {
        int key, id;
    };
    Hotkey Hotkeys[UI_MAX_HOTKEYS] = {};
    int HotkeysUsed = 0;
};
