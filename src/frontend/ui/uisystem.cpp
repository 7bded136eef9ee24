/*
 * Runs the UI's frame on one shared state, which also holds the list of open panels from bottom to
 * top. ui_Startup must come first, since ui_RunFrame does nothing until then. An input frame picks
 * the top panel, polls the key once and gives the panel at least one pass, with more for further
 * mouse events, then waits out the minimum frame length and measures the time. Painting follows in
 * list order, with the cursor last so that it lies over the panels.
 */
#include "frontend/ui/uisystem.h"

#include <cmath>

#include "core/ddio/input.h"
#include "core/ddio/mouse.h"
#include "core/ddio/timer.h"
#include "core/trace.h"
#include "frontend/ui/uires.h"
#include "frontend/ui/uiwindow.h"
#include "graphics/renderer/renderer.h"

UISystemState UI;
bool UIScreenshotRequest = false;

namespace {

// Input frames are at least this long.
constexpr float FrameSeconds = 0.05f;

} // namespace

void ui_Startup(void *context, FontHandle font, int width, int height) {
    trace_Record("ui_Startup");
    if (UI.started) ui_Shutdown();
    ui_ResetInput();
    UI.cursor = -1;
    UI.context = context;
    UI.cursorShown = false;
    UI.bottom = UI.top = nullptr;
    UI.inputPanel = nullptr;
    UI.chosen = nullptr;
    UI.result = -1;
    UI.activeEdit = nullptr;
    UI.defaultFont = font;
    ui_SetScreenSize(width, height);
    UI.started = true;
}

void ui_ResetInput() {
    UI.mouseX = UI.mouseY = UI.prevMouseX = UI.prevMouseY = 0;
    UI.mouseButtons = 0;
    UI.mouseState = UI.prevMouseState = UI_MOUSE_NONE;
    UI.frameHandled = false;
    UI.key = UI.prevKey = 0;
    UI.keyState = UI.prevKeyState = UI_KEY_NONE;
    UI.keyPending = false;
    UI.frameTime = 0;
    UI.repeatKey = UI.repeatCount = 0;
    UI.repeatTime = 0;
    // Timing starts from now, so the first frame doesn't count the time before the reset; flushing
    // drops keys typed before it.
    UI.lastFrameTime = timer_Seconds();
    ddio_FlushKeys();
}

void ui_Shutdown() {
    trace_Record("ui_Shutdown");
    if (UI.cursor > 0) bitmap_Release(UI.cursor);
    UI.cursor = -1;
    ui_CloseAllPanels();
    UI.started = false;
}

void ui_SetScreenSize(int width, int height) {
    UI.screenWidth = width;
    UI.screenHeight = height;
    UI.scaleX = static_cast<float>(width) / 640.0f;
    UI.scaleY = static_cast<float>(height) / 480.0f;
    ddio_RecenterMouse();
    ddio_SetMouseArea(width, height);
    UI.lastFrameTime = timer_Seconds();
}

void ui_SetCursorBitmap(const char *name) {
    trace_Record("ui_SetCursorBitmap");
    if (UI.cursor > 0) bitmap_Release(UI.cursor);
    UI.cursor = bitmap_LoadFile(name, false, 0);
}

bool ui_CursorOn() {
    trace_Record("ui_CursorOn");
    bool was = UI.cursorShown;
    UI.cursorShown = true;
    return was;
}

// Answers whether the cursor was already off, the reverse of what ui_CursorOn answers; in both,
// true means that the call changed nothing.
bool ui_CursorOff() {
    trace_Record("ui_CursorOff");
    bool was = !UI.cursorShown;
    UI.cursorShown = false;
    return was;
}

bool ui_CursorShown() {
    return UI.cursorShown;
}

// The open-panel list -----------------------------------------------------------------------------------
void ui_PushPanel(UIPanel *panel) {
    // The list owns the node but not the panel. A panel pushed twice gets two nodes, and
    // ui_RemovePanel takes out only the lower one.
    auto *node = new UIPanelNode{panel, UI.top, nullptr};
    if (UI.top)
        UI.top->next = node;
    else
        UI.bottom = node;
    UI.top = node;
}

void ui_RemovePanel(UIPanel *panel) {
    for (UIPanelNode *n = UI.bottom; n; n = n->next) {
        if (n->panel != panel) continue;
        if (n->prev)
            n->prev->next = n->next;
        else
            UI.bottom = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            UI.top = n->prev;
        // Input must not reach a panel that has left the list; ui_ProcessInput tests this pointer
        // before every pass.
        if (UI.inputPanel == panel) UI.inputPanel = nullptr;
        delete n;
        return;
    }
}

void ui_CloseAllPanels() {
    trace_Record("ui_CloseAllPanels");
    while (UI.top)
        ui_RemovePanel(UI.top->panel);
    UI.inputPanel = nullptr;
}

int ui_OpenPanelCount() {
    int n = 0;
    for (UIPanelNode *p = UI.bottom; p; p = p->next)
        n++;
    return n;
}

UIPanel *ui_OpenPanel(int i) {
    for (UIPanelNode *p = UI.bottom; p; p = p->next, i--)
        if (i == 0) return p->panel;
    return nullptr;
}

void ui_PickTopPanel() {
    UI.inputPanel = UI.top ? UI.top->panel : nullptr;
}

FontHandle ui_DefaultFont() {
    return UI.defaultFont;
}

float ui_FrameTime() {
    return UI.frameTime;
}

// Input --------------------------------------------------------------------------------------------------
void ui_PollKey() {
    int code = ddio_NextQueuedKey();
    if (code && (code & 0xFF) == KEY_PRINTSCREEN) UIScreenshotRequest = true;
    if ((code & 0xFF) == KEY_PAUSE) code = KEY_PAUSE;
    UI.prevKey = UI.key;
    UI.prevKeyState = UI.keyState;
    if (code) {
        UI.key = code;
        // A key already up again by the time it is read counts as tapped; one still down is held,
        // and later polls without a new key keep it held until it comes up, then report it
        // released once.
        UI.keyState = ddio_KeyWithModifiersDown(code) ? UI_KEY_HELD : UI_KEY_TAPPED;
        UI.keyPending = true;
    } else if (UI.prevKeyState == UI_KEY_HELD && UI.prevKey) {
        UI.key = UI.prevKey;
        UI.keyState = ddio_KeyWithModifiersDown(UI.prevKey) ? UI_KEY_HELD : UI_KEY_RELEASED;
    } else {
        UI.keyState = UI_KEY_NONE;
        UI.keyPending = false;
    }
}

bool ui_PollMouse(bool events) {
    // The two uses are separate: false takes the position and button snapshot for the frame, true
    // steps through the button events and answers whether the panel should get another pass.
    if (!events) {
        UI.prevMouseX = UI.mouseX;
        UI.prevMouseY = UI.mouseY;
        int x = 0, y = 0;
        UI.mouseButtons = ddio_ReadMouse(&x, &y, nullptr, nullptr);
        UI.mouseX = x;
        UI.mouseY = y;
        return false;
    }
    if (!UI.cursorShown) {
        UI.mouseState = UI_MOUSE_NONE;
        return false;
    }
    int button = 0;
    bool down = false;
    if (ddio_NextMouseButtonEvent(&button, &down)) {
        if (button == 0) {
            UI.mouseState = down ? UI_MOUSE_DOWN : UI_MOUSE_RELEASED;
            UI.frameHandled = true;
            return true;
        }
        UI.mouseState = UI_MOUSE_NONE;
        return false;
    }
    // With no event left, a held left button still counts as down, but once a frame. Without
    // frameHandled it would answer true for as long as the button reads down, and the loop in
    // ui_ProcessInput would not end.
    if (UI.frameHandled) return false;
    UI.frameHandled = true;
    UI.mouseState = (UI.mouseButtons & 1) ? UI_MOUSE_DOWN : UI_MOUSE_NONE;
    return UI.mouseState == UI_MOUSE_DOWN;
}

int ui_ProcessInput() {
    ui_PollMouse(false);
    if (!UI.inputPanel) return -1;
    UI.frameHandled = false;
    ui_PollKey();
    ui_PollMouse(true);
    int result = -1;
    // The first pass runs even without a mouse event, so that a key gets through; of several ids,
    // the last that isn't -1 is returned.
    do {
        // A chosen gadget may withdraw the window; the remaining events then have nobody to go to.
        if (!UI.inputPanel) break;
        int id = UI.inputPanel->ProcessInput();
        if (id != -1) result = id;
    } while (ui_PollMouse(true));
    return result;
}

// The frame -------------------------------------------------------------------------------------------
int ui_RunFrame(bool processInput) {
    if (!UI.started) return -1;
    int result = -1;
    if (processInput) {
        UIScreenshotRequest = false;
        ui_PickTopPanel();
        result = ui_ProcessInput();
        float now = timer_Seconds();
        // Pads a short frame: if 0.03 s have gone, 0.02 s are left and it sleeps about 20 ms.
        // Rounding up keeps a remainder under 1 ms from becoming a sleep of 0.
        float left = FrameSeconds - (now - UI.lastFrameTime);
        if (left > 0) {
            timer_SleepMs(static_cast<uint32_t>(std::ceil(left * 1000.0f)));
            now = timer_Seconds();
        }
        // Measured after the sleep, so it covers the whole frame. Frames without input leave it
        // unchanged, and glowing text goes on using the last value.
        UI.frameTime = now - UI.lastFrameTime;
        UI.lastFrameTime = now;
    }
    ui_PaintPanels();
    ui_PaintCursor();
    return result;
}

void ui_PaintPanels() {
    for (UIPanelNode *n = UI.bottom; n; n = n->next)
        n->panel->Paint();
}

void ui_PaintCursor() {
    ui_BeginPaint(0, 0, UI.screenWidth, UI.screenHeight);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_EnableDepthTest(false);
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(255);
    if (UI.cursorShown && UI.cursor > 0) {
        int w = bitmap_Width(UI.cursor, 0), h = bitmap_Height(UI.cursor, 0);
        if (w > 0 && h > 0) {
            // The bitmap is placed so that its pixel (2, 2) lies at the mouse position.
            int x = UI.mouseX - 2, y = UI.mouseY - 2;
            float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
            int x1 = x, y1 = y, x2 = x + w, y2 = y + h;
            // Each edge is cut by moving the corner and the texture coordinate together, which
            // keeps the scale: with w 16 and x -2, drawing starts at 0 with u0 0.125; with x 630
            // on a 640 wide screen it ends at u1 0.625.
            if (x < 0) {
                u0 = static_cast<float>(-x) / w;
                x1 = 0;
            }
            if (y < 0) {
                v0 = static_cast<float>(-y) / h;
                y1 = 0;
            }
            if (x2 > UI.screenWidth) {
                u1 = static_cast<float>(UI.screenWidth - x) / w;
                x2 = UI.screenWidth;
            }
            if (y2 > UI.screenHeight) {
                v1 = static_cast<float>(UI.screenHeight - y) / h;
                y2 = UI.screenHeight;
            }
            if (x2 > x1 && y2 > y1)
                renderer_DrawBitmapRect(x1, y1, x2, y2, UI.cursor, u0, v0, u1, v1, 1.0f, -1, nullptr);
        }
    }
    ui_EndPaint();
}
