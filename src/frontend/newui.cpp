#include "frontend/newui.h"

#include "core/trace.h"

// TODO: the dialog toolkit comes with the front end.
bool UiCloseRequest = false;

namespace {
UiFrameCallback FrameCallback = nullptr;
}

UiFrameCallback newui_GetFrameCallback() { return FrameCallback; }
void newui_SetFrameCallback(UiFrameCallback callback) { FrameCallback = callback; }
void newui_PaintFrame() { trace_Record("newui_PaintFrame"); }
