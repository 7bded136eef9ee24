#include "frontend/newui.h"

#include "core/gameshell.h"
#include "core/trace.h"
#include "graphics/renderer/renderer.h"

// TODO: the dialog toolkit comes with the front end.
bool UiCloseRequest = false;

namespace {
UiFrameCallback FrameCallback = nullptr;
}

UiFrameCallback newui_GetFrameCallback() {
    return FrameCallback;
}
void newui_SetFrameCallback(UiFrameCallback callback) {
    FrameCallback = callback;
}
void newui_ClearScreenFrame() {
    game_BeginFrame(0, 0, ScreenWidth, ScreenHeight, true, true);
    renderer_ClearToColor(0);
    game_EndFrame();
}
void newui_PaintFrame() {
    trace_Record("newui_PaintFrame");
}

uint8_t UiBackgroundAlpha = 0xC0;

void newui_LoadArt() {
    trace_Record("newui_LoadArt");
}
bool newui_ShowMessage(const char *, const char *, int) {
    trace_Record("newui_ShowMessage");
    return true;
}
int newui_AskChoice(const char *, int count, const char *const *, const int *buttonIds) {
    trace_Record("newui_AskChoice");
    return count > 0 ? buttonIds[0] : UIID_CANCEL;
}
void newui_PopupNote(bool, const char *) {
    trace_Record("newui_PopupNote");
}
