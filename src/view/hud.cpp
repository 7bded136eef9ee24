#include "view/hud.h"

#include <cstdarg>
#include <cstdio>

#include "core/trace.h"

// TODO: the HUD proper (items, messages, the editor, the cockpit switch) comes with the game view.
bool HudMessageTyping = false;
char HudTypedMessage[80] = "";
bool HudHidden = false;
bool HudHasBackgroundItems = false;

namespace {
int Mode = HUD_FULLSCREEN;
}

int hud_GetMode() {
    return Mode;
}
void hud_SetMode(int mode) {
    Mode = mode;
}
void hud_ToggleCockpit() {
    trace_Record("hud_ToggleCockpit");
}
void hud_MessageInputKey(int) {
    trace_Record("hud_MessageInputKey");
}
void hud_StartMessageInput() {
    trace_Record("hud_StartMessageInput");
}
void hud_StartTeamMessageInput() {
    trace_Record("hud_StartTeamMessageInput");
}
void hud_StartMarkerMessageInput() {
    trace_Record("hud_StartMarkerMessageInput");
}
void hud_SendTypedMessage() {
    trace_Record("hud_SendTypedMessage");
}
void hud_ClearTextItems() {
    trace_Record("hud_ClearTextItems");
}
char HudLastTextItem[200] = {};
void hud_ShowTextItem(uint32_t, int, int, float, int, int, const char *text) {
    trace_Record("hud_ShowTextItem");
    std::snprintf(HudLastTextItem, sizeof HudLastTextItem, "%s", text ? text : "");
}
void hud_ToggleGameMessageWindow() {
    trace_Record("hud_ToggleGameMessageWindow");
}
void hud_ToggleMessageLogWindow() {
    trace_Record("hud_ToggleMessageLogWindow");
}
void hud_Render() {
    trace_Record("hud_Render");
}
void hud_RenderItems() {
    trace_Record("hud_RenderItems");
}
void hud_RenderBackgroundItems() {
    trace_Record("hud_RenderBackgroundItems");
}
void hud_DrawFormattedText(int, int, uint32_t, int, int, const char *, ...) {
    trace_Record("hud_DrawFormattedText");
}
void hud_Init() {
    trace_Record("hud_Init");
}
void hud_Shutdown() {
    trace_Record("hud_Shutdown");
}
void hud_LoadBitmaps() {
    trace_Record("hud_LoadBitmaps");
}
void hud_FreeBitmaps() {
    trace_Record("hud_FreeBitmaps");
}
void hud_ResetMessages() {
    trace_Record("hud_ResetMessages");
}
void hud_ClearMessageLogs() {
    trace_Record("hud_ClearMessageLogs");
}
void hud_UpdateReticleWeapons() {
    trace_Record("hud_UpdateReticleWeapons");
}
ScoreNoticeState ScoreNotice = {0, 0};
char HudLastMessage[400] = "";
void hud_AddMessage(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(HudLastMessage, sizeof HudLastMessage, format, args);
    va_end(args);
    trace_Record("hud_AddMessage");
}
