// The older UI library's system: start-up, the screen size, the frame's key and mouse input, the list of
// open windows (bottom first, top last), the per-frame step and the mouse cursor. Main thread only.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grfont.h"

class UIPanel;
class UIControl;
class UIEdit;

// Mouse states of an input pass.
enum : int { UI_MOUSE_NONE = 0, UI_MOUSE_DOWN = 1, UI_MOUSE_RELEASED = 2, UI_MOUSE_CLICKED = 3 };
// Key states of an input frame.
enum : int { UI_KEY_NONE = 0, UI_KEY_HELD = 1, UI_KEY_RELEASED = 2, UI_KEY_TAPPED = 3 };

// One node of the open-panel list.
struct UIPanelNode {
    UIPanel *panel;
    UIPanelNode *prev, *next;
};

struct UISystemState {
    bool started = false;
    void *context = nullptr;
    int screenWidth = 640, screenHeight = 480;
    float scaleX = 1, scaleY = 1;
    int mouseX = 0, mouseY = 0, prevMouseX = 0, prevMouseY = 0;
    int mouseButtons = 0;
    int mouseState = UI_MOUSE_NONE, prevMouseState = UI_MOUSE_NONE;
    bool frameHandled = false;
    int key = 0, keyState = UI_KEY_NONE, prevKey = 0, prevKeyState = UI_KEY_NONE;
    bool keyPending = false;
    float frameTime = 0, lastFrameTime = 0;
    bool cursorShown = false;
    BitmapHandle cursor = -1;
    FontHandle defaultFont = 0;
    UIPanelNode *bottom = nullptr, *top = nullptr;
    UIPanel *inputPanel = nullptr;
    UIControl *chosen = nullptr;
    int result = -1;
    UIEdit *activeEdit = nullptr;
    // The gadget-level key repeat, one for the whole UI.
    int repeatKey = 0, repeatCount = 0;
    float repeatTime = 0;
};
extern UISystemState UI;
// Set by a Print Screen key in this frame's input.
extern bool UIScreenshotRequest;

// Shuts a running system down first.
void ui_Startup(void *context, FontHandle font, int width, int height);
void ui_ResetInput();
// Releases the cursor picture and withdraws every open panel. Runs at exit.
void ui_Shutdown();
void ui_SetScreenSize(int width, int height);
void ui_SetCursorBitmap(const char *name);
// Show or hide the cursor; each returns whether it was already so.
bool ui_CursorOn();
bool ui_CursorOff();
bool ui_CursorShown();
// Removes the top panel until none is left; the panels stay built.
void ui_CloseAllPanels();

// One UI frame: with input, the top window's passes and the pacing wait, then every open window and the
// cursor drawn. The chosen gadget's id, -1 when none (or not started).
int ui_RunFrame(bool processInput);

// The parts of a frame.
void ui_PollKey();
bool ui_PollMouse(bool events);
void ui_PickTopPanel();
int ui_ProcessInput();
void ui_PaintPanels();
void ui_PaintCursor();

// The open-panel list.
void ui_PushPanel(UIPanel *panel);
// Removes the first node that points to the panel.
void ui_RemovePanel(UIPanel *panel);
int ui_OpenPanelCount();
// The i-th open panel from the bottom, null past the end.
UIPanel *ui_OpenPanel(int i);

FontHandle ui_DefaultFont();
// Seconds between the last two input frames.
float ui_FrameTime();
