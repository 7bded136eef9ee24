// The dialog toolkit: UI frames and message boxes.
#pragma once

using UiFrameCallback = void (*)();

// While set, every frame of a UI window returns the quit result.
extern bool UiCloseRequest;

UiFrameCallback newui_GetFrameCallback();
void newui_SetFrameCallback(UiFrameCallback callback);
// One UI frame without input.
void newui_PaintFrame();
