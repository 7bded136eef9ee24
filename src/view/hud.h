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
// Queues a timed text item (x -1 centres it); at most 3 wait.
// TODO: comes with the HUD; until then the last item is kept in HudLastTextItem.
void hud_ShowTextItem(uint32_t color, int x, int y, float duration, int flags, int sound, const char *text);
extern char HudLastTextItem[200];
void hud_ToggleGameMessageWindow();
void hud_ToggleMessageLogWindow();
void hud_Render();
void hud_RenderItems();
void hud_RenderBackgroundItems();
void hud_DrawFormattedText(int x, int y, uint32_t color, int alpha, int flags, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
// Clears the HUD items and message state before a game; frees them after it.
void hud_Init();
void hud_Shutdown();
// The HUD images (the HUD mode comes from the pilot), and their release.
void hud_LoadBitmaps();
void hud_FreeBitmaps();
void hud_ResetMessages();
void hud_ClearMessageLogs();
// Which reticle parts are lit, from the player ship's weapons.
void hud_UpdateReticleWeapons();
// Formats at most 400 bytes into the HUD message list.
void hud_AddMessage(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The text the last message added.
extern char HudLastMessage[400];

// The points of the last score and the seconds it stays on the HUD.
struct ScoreNoticeState {
    int points;
    float time_left;
};
extern ScoreNoticeState ScoreNotice;
