// The HUD: the 32 item slots and the files that fill them, the HUD modes and stat mask, the HUD images,
// the three drawing passes with the item drawers and primitives, and the reticle.
#pragma once

#include <cstdint>

#include "graphics/bitmap/bitmain.h"

struct CFILE;

enum HudMode : int { HUD_FULLSCREEN = 0, HUD_LETTERBOX = 1, HUD_COCKPIT = 2, HUD_RESTORE = 3 };

// Groups of HUD items: an item is drawn when its stat word shares a bit with the stat mask.
enum HudStat : uint16_t {
    STAT_FPS = 0x0001,
    STAT_SHIELDS = 0x0002,
    STAT_ENERGY = 0x0004,
    STAT_PRIMARY = 0x0008,
    STAT_SECONDARY = 0x0010,
    STAT_MESSAGES = 0x0020,
    STAT_INVENTORY = 0x0040,
    STAT_SHIP = 0x0080,
    STAT_AFTERBURNER = 0x0100,
    STAT_WARNINGS = 0x0200,
    STAT_AUX = 0x0400,
    STAT_SCORE = 0x0800,
    STAT_CUSTOM = 0x1000,
    STAT_COUNTERMEASURE = 0x2000,
    // Item attributes: the compact layout, and the graphical form.
    STAT_SPECIAL = 0x4000,
    STAT_GRAPHICAL = 0x8000,
};

// What cockpit mode shows beside the cockpit's own items.
constexpr uint16_t STAT_COCKPIT_GROUPS = 0x3D66;

enum : uint16_t { HUDF_PERSISTENT = 0x1, HUDF_SCREEN = 0x2, HUDF_SCRIPT = 0x4 };

enum HudItemType : uint8_t {
    HUD_ITEM_PRIMARY = 1,
    HUD_ITEM_SECONDARY = 2,
    HUD_ITEM_SHIELDS = 3,
    HUD_ITEM_ENERGY = 4,
    HUD_ITEM_AFTERBURNER = 5,
    HUD_ITEM_INVENTORY = 6,
    HUD_ITEM_SHIP_STATUS = 7,
    HUD_ITEM_WARNINGS = 8,
    HUD_ITEM_AUX9 = 9,
    HUD_ITEM_AUX10 = 10,
    HUD_ITEM_COUNTERMEASURE = 11,
    HUD_ITEM_SCORE = 12,
    HUD_ITEM_TEXT = 20,
    HUD_ITEM_AUX21 = 21,
    HUD_ITEM_TIMER = 22,
    HUD_ITEM_CUSTOM_TEXT = 23,
};

constexpr int MAX_HUD_ITEMS = 32;
constexpr uint8_t HUD_SLOT_FREE = 255;

struct HudRect {
    int16_t left = -1, top = -1, right = -1, bottom = -1;
};

struct HudItem;
using HudDrawRoutine = void (*)(HudItem *item);

struct HudItem {
    int16_t x, y;
    int16_t xa, ya;
    int16_t xb, yb;
    int16_t tx, ty;
    float grscalex, grscaley;
    uint8_t id;
    uint8_t type;
    uint16_t stat;
    uint16_t flags;
    uint8_t alpha;
    uint8_t saturation;
    uint32_t color;
    uint32_t textcolor;
    HudDrawRoutine render;
    int32_t buffer_size;
    // Type 20: an owned copy of the text; 23: an owned buffer of buffer_size bytes; 22: the timer handle.
    union {
        char *text;
        intptr_t timer_handle;
    };
    // The screen rectangles it covered in the last three frames, oldest first.
    HudRect rects[3];
};

// Keys the HUD reader does not know go to the caller's handler; false stops the reading.
using HudKeywordHandler = bool (*)(const char *key, const char *value, void *data);

// The HUD file, reticle prefix and offset, the stat mask.
constexpr int HUD_NAME_LENGTH = 36;
extern char HudFileName[HUD_NAME_LENGTH];
extern char HudReticlePrefix[HUD_NAME_LENGTH];
extern int16_t HudReticleOffsetX, HudReticleOffsetY;
extern uint16_t HudStatMask;
// The 3D view is at most 0.8 of the screen width: screen items and messages go over the whole screen.
extern bool HudFullScreen;
// 1 while the reticle is drawn.
extern uint8_t ReticleOption;

// The HUD images; -1 none.
struct HudImages {
    BitmapHandle arrow, lock_left, lock_right, icon, dot, antigrav_left, antigrav_right;
    // Filled and released by the cockpit.
    BitmapHandle shield_rings[5], ship, energy, afterburner, invulnerable;
};
extern HudImages HudBitmaps;

// Keys go to the message editor while this is set.
extern bool HudMessageTyping;
// The text in the message editor.
extern char HudTypedMessage[80];
// The HUD draws nothing while hidden.
extern bool HudHidden;
// The HUD has screen items that are cleared before the 3D view.
extern bool HudHasBackgroundItems;

// Items --------------------------------------------------------------------------------------------------
void hud_Init();
void hud_Shutdown();
HudItem *hud_GetItem(int slot);
// A description with every field cleared and no slot.
void hud_ClearItem(HudItem *item);
// The slot the description went into, -1 when all 32 are used.
int hud_AddItem(const HudItem *description);
void hud_InitItem(int slot, const HudItem *description);
void hud_FreeItem(int slot);
void hud_FreeConfigItems();
void hud_FreeTextItems();
void hud_AddDefaultCounterItem();
// Reads a HUD file; keys it does not know go to the handler (none stops the reading at them).
void hud_ReadConfigFile(const char *name, HudKeywordHandler handler, void *data);
void hud_SetStatMask(uint16_t mask, uint16_t graphical);
int hud_FindCustomTextItem();
void hud_SetCustomText(const char *text);
// The script items as the saved-game block; false on a record of a kind that cannot be saved. A short
// read raises the file layer's error, the items it read so far freed.
void hud_SaveItems(CFILE *file);
bool hud_LoadItems(CFILE *file);

// Modes and images ---------------------------------------------------------------------------------------
int hud_GetMode();
void hud_SetMode(int mode);
void hud_ToggleCockpit();
void hud_LoadBitmaps();
void hud_FreeBitmaps();

// Drawing ------------------------------------------------------------------------------------------------
void hud_Render();
void hud_RenderItems();
void hud_RenderBackgroundItems();
void hud_RenderStats(uint16_t mask);
void hud_DrawItem(HudItem *item);
void hud_DrawCounterItem(HudItem *item);
void hud_DrawTimerItem(HudItem *item);
// HUD units of the window being drawn (the 3D view, or the screen during the full-screen pass).
extern float HudScaleX, HudScaleY;
// The window of the pass being drawn, in screen pixels.
void hud_Window(int *x, int *y, int *width, int *height);
void hud_DrawBitmap(int x, int y, int width, int height, float u0, float v0, float u1, float v1,
                    BitmapHandle bitmap, int alpha, int saturation);
void hud_DrawText(int flags, uint32_t color, int alpha, int saturation, int x, int y, const char *text);
void hud_DrawFormattedText(uint32_t color, int alpha, int saturation, int x, int y, const char *format, ...)
    __attribute__((format(printf, 6, 7)));
void hud_PrintF(int flags, uint32_t color, int alpha, int saturation, int x, int y, const char *format, ...)
    __attribute__((format(printf, 7, 8)));
// A game type's box and text in HUD units, drawn count + 1 times (brighter with each pass): the whole
// bitmap tinted by color (-1 none); the text formatted into 128 characters in the font, centred when
// flags bit 0 is set.
void hud_DrawFrameBox(int x, int y, int w, int h, int color, int alpha, BitmapHandle bitmap, int count);
void hud_DrawTextBox(int flags, int font, uint32_t color, int count, int x, int y, const char *format, ...)
    __attribute__((format(printf, 7, 8)));
int hud_TextWidth(const char *text);
int hud_TextHeight(const char *text);
void hud_ClearRects(HudRect rects[3], uint32_t color);
void hud_ResetRects(HudRect rects[3]);
// The newest of the three rectangles becomes r.
void hud_SetRect(HudRect rects[3], int left, int top, int right, int bottom);

// The reticle --------------------------------------------------------------------------------------------
constexpr int RETICLE_PARTS = 18;
void hud_LoadReticle(int mode);
void hud_FreeReticle();
void hud_UpdateReticleWeapons();
void hud_DrawReticle();
// While a script asks for it, the allowed control groups with the inputs bound to them.
void hud_DrawControlsHelp();
// The lit and unlit images of a part (tests); the masks of guns shown.
BitmapHandle hud_ReticleImage(int part, bool lit);
uint32_t hud_ReticlePrimaryMask();
uint32_t hud_ReticleSecondaryMask();

// The controls-help lines are shown while this is set (scripts set it, the level start clears it).
extern bool HudControlsHelp;

// The points of the last score and the seconds it stays on the HUD.
struct ScoreNoticeState {
    int points;
    float time_left;
};
extern ScoreNoticeState ScoreNotice;

#include "view/hudmessage.h"
