// The HUD: its modes, items, messages and the message editor.
#pragma once

#include <cstdint>

enum HudMode : int { HUD_FULLSCREEN = 0, HUD_LETTERBOX = 1, HUD_COCKPIT = 2, HUD_RESTORE = 3 };

// Keys go to the message editor while this is set.
extern bool HudMessageTyping;
// The text in the message editor.
extern char HudTypedMessage[80];
// The HUD draws nothing while hidden.
extern bool HudHidden;
// The HUD has items with bitmap parts that are drawn before the 3D view.
extern bool HudHasBackgroundItems;

int hud_GetMode();
void hud_SetMode(int mode);
void hud_ToggleCockpit();
void hud_MessageInputKey(int key);
void hud_StartMessageInput();
void hud_StartTeamMessageInput();
void hud_StartMarkerMessageInput();
void hud_SendTypedMessage();
void hud_ClearTextItems();
void hud_ToggleGameMessageWindow();
void hud_ToggleMessageLogWindow();
void hud_Render();
void hud_RenderItems();
void hud_RenderBackgroundItems();
void hud_DrawFormattedText(int x, int y, uint32_t color, int alpha, int flags, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
