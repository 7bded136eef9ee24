// The dialog toolkit: UI frames and message boxes.
#pragma once

#include <cstdint>

using UiFrameCallback = void (*)();

// While set, every frame of a UI window returns the quit result.
extern bool UiCloseRequest;

UiFrameCallback newui_GetFrameCallback();
void newui_SetFrameCallback(UiFrameCallback callback);
// The default frame callback: clears the whole screen to black.
void newui_ClearScreenFrame();
// One UI frame without input.
void newui_PaintFrame();

// UI result values and message-box kinds.
enum : int { UIID_OK = 238, UIID_CANCEL = 239 };
enum : int { MSGBOX_OK = 1, MSGBOX_OKCANCEL = 2, MSGBOX_YESNO = 3 };

// Alpha of the background drawn behind dialogs.
extern uint8_t UiBackgroundAlpha;

void newui_LoadArt();
// True for OK or Yes.
bool newui_ShowMessage(const char *title, const char *text, int kind);
// A box with a text and up to four buttons; the chosen button's id.
int newui_AskChoice(const char *text, int count, const char *const *buttonTexts, const int *buttonIds);
// Opens or closes a small framed note window with a text.
void newui_PopupNote(bool open, const char *text);
