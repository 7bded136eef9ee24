/*
 * Keeps a fixed table of HUD items and draws them over the game view, along with messages,
 * controls help and the weapon reticle. Items come from a HUD file, a saved game or another
 * caller, and the bits of an item's stat word decide when it shows. hud_SetMode turns the view
 * mode and the pilot's settings into HudStatMask; hud_Render then sets the window and hands that
 * mask to hud_RenderStats, which draws the items sharing a bit with it. Positions are given in a
 * 640 by 480 layout that Px and Py scale to the current window, so SetWindow has to run before
 * anything is drawn.
 */
#include "view/hud.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/gamestate.h"
#include "frontend/pilot.h"
#include "net/netrecords.h"
#include "core/cfile/cfile.h"
#include "core/controls/controller.h"
#include "core/controls/controls.h"
#include "core/errors/error.h"
#include "core/gamecalls.h"
#include "core/localization.h"
#include "core/trace.h"
#include "frontend/ctlconfig.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "objects/simcalls.h"
#include "net/gamedll.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/battery.h"
#include "robots/inventory.h"
#include "robots/weapon.h"
#include "view/cockpit.h"
#include "view/smallview.h"

bool HudMessageTyping = false;
char HudTypedMessage[80] = "";
bool HudHidden = false;
bool HudHasBackgroundItems = false;
bool HudControlsHelp = false;
// Zero makes hud_Render leave out the reticle.
uint8_t ReticleOption = 1;
// The points line under the score. It shows while time_left is above zero, and hud_DrawCounterItem
// counts it down.
ScoreNoticeState ScoreNotice = {0, 0};

char HudFileName[HUD_NAME_LENGTH] = "hud.inf";
char HudReticlePrefix[HUD_NAME_LENGTH] = "ret";
int16_t HudReticleOffsetX = 0, HudReticleOffsetY = 0;
// The groups allowed to show now. hud_SetStatMask writes it together with the items' graphical
// bits, so the two should not be changed apart.
uint16_t HudStatMask = 0;
// True when the view is at most 0.8 of the screen's width. HUDF_SCREEN items and messages then
// leave the view pass and are drawn by hud_RenderItems across the whole screen.
bool HudFullScreen = false;
// Pixels per layout unit: a window of 1280 by 960 gives 2 and 2.
float HudScaleX = 1.0f, HudScaleY = 1.0f;
HudImages HudBitmaps;

namespace {

// The slot number is the item's identity: hud_AddItem returns it and hud_GetItem looks it up, so
// items are not moved to close gaps.
HudItem Items[MAX_HUD_ITEMS];
int Mode = HUD_FULLSCREEN;
// The view size from before the letterbox. Zero means none is kept, and RestoreViewSize then uses
// the current size.
int SavedViewWidth = 0, SavedViewHeight = 0;
// The shown rate is sampled when the countdown falls below zero, about every 0.25 s, and holds
// still in between.
float FpsCountdown = 0, FpsValue = 0;

// The window the HUD draws in (pixels of the screen) and the text scale of the in-view pass.
int WinX = 0, WinY = 0, WinW = 640, WinH = 480;
float TextScale = 1.0f;

// Player flags the HUD reads.
constexpr uint32_t PF_ZOOM_SIGHT = 0x40000, PF_ZOOMED = 0x80000;
// The rear view shows the world without the HUD.
constexpr uint32_t PF_NO_HUD = 0x100000;

// Colours are packed as red, green, blue from the high byte down: the file's "0,255,0" becomes 0 *
// 65536 + 255 * 256 + 0 = 0x00FF00.
constexpr uint32_t HUD_GREEN = 0x00FF00;

// The mask group an item type belongs to. hud_InitItem adds it to the item's stat word, so a HUD
// file names just the type. A type not listed adds nothing, and its item then depends on the stat
// bits in its description.
uint16_t TypeStat(int type) {
    switch (type) {
    case HUD_ITEM_PRIMARY:
        return STAT_PRIMARY;
    case HUD_ITEM_SECONDARY:
        return STAT_SECONDARY;
    case HUD_ITEM_SHIELDS:
        return STAT_SHIELDS;
    case HUD_ITEM_ENERGY:
        return STAT_ENERGY;
    case HUD_ITEM_AFTERBURNER:
        return STAT_AFTERBURNER;
    case HUD_ITEM_INVENTORY:
        return STAT_INVENTORY;
    case HUD_ITEM_SHIP_STATUS:
        return STAT_SHIP;
    case HUD_ITEM_WARNINGS:
        return STAT_WARNINGS;
    case HUD_ITEM_AUX9:
    case HUD_ITEM_AUX10:
        return STAT_AUX;
    case HUD_ITEM_COUNTERMEASURE:
        return STAT_COUNTERMEASURE;
    case HUD_ITEM_SCORE:
        return STAT_SCORE;
    case HUD_ITEM_TEXT:
    case HUD_ITEM_AUX21:
    case HUD_ITEM_TIMER:
    case HUD_ITEM_CUSTOM_TEXT:
        return STAT_CUSTOM;
    default:
        return 0;
    }
}

// These two types own a heap buffer in text. hud_FreeItem deletes by this test, so a new type that
// allocates text has to be added here or its buffer leaks.
bool OwnsText(const HudItem &item) {
    return item.type == HUD_ITEM_TEXT || item.type == HUD_ITEM_CUSTOM_TEXT;
}

// The caller owns the copy and must release it with delete[]. The terminating zero is copied too,
// so an empty text still takes one byte.
char *CopyText(const char *text) {
    size_t n = std::strlen(text);
    char *copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}

PlayerRecord &Local() {
    return Players[LocalPlayer];
}

// Can be null, so users of the result test it before reading from it.
Object *Ship() {
    return player_Ship(LocalPlayer);
}

// Whole numbers that fit a field: a value outside it does not parse.
bool ParseLong(const char *text, long lo, long hi, long *out) {
    char *end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would make a good number fail. end == text means that no digits were found.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (end == text || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// "a,b" (or "a,b,c") of whole numbers in [lo, hi]; false, nothing stored, when any does not fit.
bool ParseInts(const char *text, int count, long lo, long hi, long *out) {
    const char *p = text;
    for (int i = 0; i < count; i++) {
        while (*p == ' ' || *p == '\t')
            p++;
        char *end = nullptr;
        errno = 0;
        long v = std::strtol(p, &end, 10);
        if (end == p || errno || v < lo || v > hi) return false;
        // Stored as each number passes, so after a false return out may already hold the earlier
        // ones. Callers read it on true alone.
        out[i] = v;
        p = end;
        while (*p == ' ' || *p == '\t')
            p++;
        // A comma must follow each number but the last. "10, 20" passes for a count of 2, since
        // blanks around the numbers are skipped; "10 20" fails at the missing comma.
        if (i + 1 < count) {
            if (*p != ',') return false;
            p++;
        }
    }
    return true;
}

// Both numbers are checked before either is stored, so a bad second one leaves the old pair whole.
// strtof accepts "inf" and "nan", which would spoil every size computed from the scale, hence the
// isfinite tests.
bool ParseFloats(const char *text, float *a, float *b) {
    char *end = nullptr;
    float x = std::strtof(text, &end);
    if (end == text || !std::isfinite(x)) return false;
    const char *p = end;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p != ',') return false;
    p++;
    float y = std::strtof(p, &end);
    if (end == p || !std::isfinite(y)) return false;
    *a = x;
    *b = y;
    return true;
}

// A bare name part: no directory, no way out of one.
bool BareName(const char *text) {
    size_t n = std::strlen(text);
    // The name must leave room for its terminating zero in HudReticlePrefix, which has
    // HUD_NAME_LENGTH bytes.
    if (n == 0 || n >= HUD_NAME_LENGTH) return false;
    return !std::strchr(text, '/') && !std::strchr(text, '\\') && !std::strstr(text, "..");
}

// Defaults for the next item of a HUD file. It runs after the header and again after each
// "create", so that no value carries over from one item to the next.
void StartDescription(HudItem *d, bool *textPosGiven) {
    hud_ClearItem(d);
    d->alpha = 192;
    d->color = HUD_GREEN;
    d->textcolor = HUD_GREEN;
    *textPosGiven = false;
}

// Cuts a piece of a line: leading and trailing characters at or below the blank and double quotes go.
void Trimmed(char *dest, const char *src, size_t srcLength, size_t size) {
    char piece[128];
    // The piece is copied out and terminated because text_TrimCopy is given no length for its
    // source. The file reader's lines are at most 127 characters, so nothing is cut here for them.
    size_t n = srcLength < sizeof piece - 1 ? srcLength : sizeof piece - 1;
    std::memcpy(piece, src, n);
    piece[n] = 0;
    text_TrimCopy(dest, piece, size);
}

// The stat word alone decides. Zeroing it gives up the slot even from inside a drawer, which
// hud_DrawTimerItem relies on.
bool IsFree(const HudItem &item) {
    return item.stat == 0;
}

// Sizes below 1 are raised to 1, which keeps both scales above zero; several text positions are
// divided by HudScaleY.
void SetWindow(int x, int y, int w, int h) {
    WinX = x;
    WinY = y;
    WinW = w > 0 ? w : 1;
    WinH = h > 0 ? h : 1;
    HudScaleX = static_cast<float>(WinW) / 640.0f;
    HudScaleY = static_cast<float>(WinH) / 480.0f;
}

// Layout units to pixels, cut toward zero: 86 units in a window 1024 wide give 86 * 1.6 = 137.6,
// so 137. The window's origin is not added.
int Px(float hudX) {
    return static_cast<int>(hudX * HudScaleX);
}
int Py(float hudY) {
    return static_cast<int>(hudY * HudScaleY);
}

// A scale the HUD file leaves out stays zero, and zero selects the drawer's default. Drawers pass
// their x scale as the fallback for y, so one value keeps the picture's proportions.
float ScaleOr(float scale, float fallback) {
    return scale != 0 ? scale : fallback;
}

// A missing image measures zero, so layout sums can use the result without testing the handle
// first.
float Width(BitmapHandle b) {
    return b >= 0 ? static_cast<float>(bitmap_Width(b)) : 0.0f;
}
float Height(BitmapHandle b) {
    return b >= 0 ? static_cast<float>(bitmap_Height(b)) : 0.0f;
}

// Fractions are dropped here in layout units, before hud_DrawBitmap scales to pixels.
void DrawImage(BitmapHandle b, float x, float y, float w, float h, int alpha, int saturation) {
    if (b < 0) return;
    hud_DrawBitmap(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w), static_cast<int>(h), 0, 0,
                   1, 1, b, alpha, saturation);
}

// Drawn at a fifth of the image's size. Saturation 1 gives it two additive passes, whatever the
// item's own saturation is.
void WarnDot(const HudItem *item, float x, float y) {
    BitmapHandle dot = HudBitmaps.dot;
    if (dot < 0) return;
    DrawImage(dot, x, y, Width(dot) * 0.2f, Height(dot) * 0.2f, item->alpha, 1);
}

// Item drawers ---------------------------------------------------------------------------------------------

void DrawShields(HudItem *item) {
    Object *ship = Ship();
    // With no ship the shields read as zero, so the item still draws, with its warning on.
    float shields = ship ? ship->shields : 0;
    float fraction = std::fmin(shields / 100.0f, 1.0f);
    bool warn = fraction <= 0.2f;
    int value = static_cast<int>(shields);
    // The graphical bit is tested first and wins when both bits are set. Without either, the item
    // becomes a labelled line at tx, ty in the text colour. The energy and afterburner drawers
    // choose in the same way.
    if (item->stat & STAT_GRAPHICAL) {
        float scale = ScaleOr(item->grscalex, 0.625f);
        hud_PrintF(0, item->color, item->alpha, item->saturation, item->x + 86, item->y + 14, "%03d", value);
        if (warn) WarnDot(item, item->x + 110, item->y + 8);
        // Fewer shields pick a later ring image: 100 gives ceil(-0.5) = 0, 60 gives ceil(1.5) = 2
        // and 20 gives ceil(3.5) = 4. Below a tenth, as at 5, the result is ceil(4.25) = 5 and no
        // ring is drawn.
        int ring = static_cast<int>(std::ceil((0.9f - fraction) * 5.0f));
        if (ring < 0) ring = 0;
        if (ring < 5) {
            BitmapHandle b = HudBitmaps.shield_rings[ring];
            float sy = ScaleOr(item->grscaley, scale);
            DrawImage(b, item->x + 21, item->y + 57, Width(b) * scale, Height(b) * sy, item->alpha,
                      item->saturation);
        }
    } else if (item->stat & STAT_SPECIAL) {
        hud_PrintF(0, item->color, item->alpha, item->saturation, item->x, item->y, "%03d", value);
        if (warn) WarnDot(item, item->x + 30, item->y - 10);
    } else {
        // This form has no dot. A warning adds one saturation step instead, which draws the line
        // once more, additively.
        hud_PrintF(0, item->textcolor, item->alpha, item->saturation + (warn ? 1 : 0), item->tx, item->ty,
                   "%s: %03d", loc_StringById(550), value);
    }
}

void DrawEnergy(HudItem *item) {
    float energy = Local().energy;
    // Just the fraction is held to 0..1. With 150 energy the bars are full while the number still
    // reads 150.
    float fraction = std::fmin(energy / 100.0f, 1.0f);
    if (fraction < 0) fraction = 0;
    bool warn = fraction <= 0.2f;
    int value = static_cast<int>(energy);
    if (item->stat & STAT_GRAPHICAL) {
        float scale = ScaleOr(item->grscalex, 0.5f), sy = ScaleOr(item->grscaley, scale);
        hud_PrintF(0, item->color, item->alpha, item->saturation, item->x + 15, item->y + 14, "%03d", value);
        if (warn) WarnDot(item, item->x + 6, item->y + 8);
        BitmapHandle b = HudBitmaps.energy;
        if (b >= 0) {
            float w = Width(b) * scale, h = Height(b) * sy;
            // The lit part is rounded to whole units and sits at the bottom; v is the texture row
            // where it starts. With h = 64 and 25 energy, lit = 16, top = 48 and v = 0.75.
            float lit = std::floor(h * fraction + 0.5f), top = h - lit;
            float v = h > 0 ? top / h : 0;
            // posA fixes the left edge of the left bar and posB the right edge of the right bar,
            // so a change of scale grows both of them inward.
            float lx = item->x + item->xa, ly = item->y + item->ya;
            float rx = item->x + item->xb - w, ry = item->y + item->yb;
            int quarter = item->alpha / 4;
            // The used-up top is drawn at a quarter of the alpha. The right bar is the same image
            // with u running from 1 to 0, a mirror of the left one.
            if (top > 0) {
                hud_DrawBitmap(int(lx), int(ly), int(w), int(top), 0, 0, 1, v, b, quarter, 0);
                hud_DrawBitmap(int(rx), int(ry), int(w), int(top), 1, 0, 0, v, b, quarter, 0);
            }
            if (lit > 0) {
                hud_DrawBitmap(int(lx), int(ly + top), int(w), int(lit), 0, v, 1, 1, b, item->alpha,
                               item->saturation);
                hud_DrawBitmap(int(rx), int(ry + top), int(w), int(lit), 1, v, 0, 1, b, item->alpha,
                               item->saturation);
            }
        }
    } else if (item->stat & STAT_SPECIAL) {
        hud_PrintF(0, item->color, item->alpha, item->saturation, item->x, item->y, "%03d", value);
        if (warn) WarnDot(item, item->x - 10, item->y - 10);
    } else {
        hud_PrintF(0, item->textcolor, item->alpha, item->saturation + (warn ? 1 : 0), item->tx, item->ty,
                   "%s: %03d", loc_StringById(551), value);
    }
}

void DrawAfterburner(HudItem *item) {
    // A charge of 5 is full, so 2.5 shows as 50%. Unlike energy, the number is taken from the
    // clamped fraction and stays within 0 to 100.
    float fraction = Local().afterburner_charge / 5.0f;
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    int percent = static_cast<int>(fraction * 100.0f);
    if (item->stat & STAT_GRAPHICAL) {
        float scale = ScaleOr(item->grscalex, 0.5f), sy = ScaleOr(item->grscaley, scale);
        BitmapHandle b = HudBitmaps.afterburner;
        if (b >= 0) {
            float w = Width(b) * scale, h = Height(b) * sy;
            // The bar fills from the left, and u is the texture column where the lit part ends.
            // With w = 80 and half a charge, lit = 40 and u = 0.5; the other 40 units are drawn at
            // a quarter of the alpha.
            float lit = std::floor(fraction * w + 0.5f);
            float u = w > 0 ? lit / w : 0;
            float x = item->x + item->xa, y = item->y + item->ya;
            if (lit > 0)
                hud_DrawBitmap(int(x), int(y), int(lit), int(h), 0, 0, u, 1, b, item->alpha,
                               item->saturation);
            if (w - lit > 0)
                hud_DrawBitmap(int(x + lit), int(y), int(w - lit), int(h), u, 0, 1, 1, b, item->alpha / 4, 0);
        }
        hud_PrintF(0, item->color, item->alpha, item->saturation, item->x + 24, item->y, "%d%%", percent);
    } else if (item->stat & STAT_SPECIAL) {
        hud_PrintF(0, item->color, item->alpha, item->saturation, item->x, item->y, "%d%%", percent);
    } else {
        hud_PrintF(0, item->textcolor, item->alpha, item->saturation + (fraction <= 0.3f ? 1 : 0), item->tx,
                   item->ty, "%s: %d%%", loc_StringById(552), percent);
    }
}

// Null for a slot or ship number out of range, which callers have to test. The result points into
// the ship table and is not the caller's to free.
const BatteryDef *SlotBattery(int slot) {
    const PlayerRecord &p = Local();
    if (slot < 0 || slot >= MAX_WBS_PER_OBJ || p.ship < 0 || p.ship >= MAX_SHIPS) return nullptr;
    return &Ships[p.ship].static_wb[slot];
}

bool UsesAmmo(int slot) {
    const BatteryDef *bd = SlotBattery(slot);
    return bd && bd->ammo_usage > 0;
}

// Gives -1 when the slot has no weapon or the weapon has no icon; the callers skip a negative
// handle.
BitmapHandle WeaponIcon(int slot) {
    const WeaponDef *w = weapon_PlayerBatteryWeapon(LocalPlayer, slot);
    if (!w || w->icon_texture < 0) return -1;
    return gametexture_CurrentBitmap(w->icon_texture, 0, false);
}

// A slot out of range counts as empty, so HasWhatItUses also fails for it if its battery needs
// ammunition.
int Ammo(int slot) {
    return slot >= 0 && slot < PLAYER_WEAPON_SLOTS ? Local().ammo[slot] : 0;
}

void DrawPrimary(HudItem *item) {
    const PlayerRecord &p = Local();
    int slot = p.primary;
    // Weapon names follow one another from string 177 in slot order. Secondary slots are numbered
    // in the same run, so DrawSecondary uses the same sum.
    const char *name = loc_StringById(177 + slot);
    char amount[32] = "";
    bool shown = UsesAmmo(slot);
    if (shown) {
        int a = Ammo(slot);
        // This bit means the amount is counted in tenths: 125 prints as "12.5". Without it the
        // same amount prints as "125".
        if (p.ship >= 0 && p.ship < MAX_SHIPS && (Ships[p.ship].fire_flags[slot] & 0x8))
            std::snprintf(amount, sizeof amount, "%d.%d", a / 10, a % 10);
        else
            std::snprintf(amount, sizeof amount, "%d", a);
    }
    // With the special bit and not the graphical one, the two weapon drawers draw nothing.
    if (item->stat & STAT_GRAPHICAL) {
        float sx = ScaleOr(item->grscalex, 0.75f), sy = ScaleOr(item->grscaley, sx);
        // The common icon image sets the column's width, not the weapon's own icon. Each weapon
        // icon is stretched to that width, so the text does not shift when the weapon changes.
        float a = Width(HudBitmaps.icon) * sx;
        // The icon column ends at x + 100 and the name ends 4 units before it. With no amount to
        // go underneath, the name is set 6 units lower.
        hud_PrintF(0, item->color, item->alpha, item->saturation,
                   int(item->x + 100 - a - (hud_TextWidth(name) + 4)), shown ? item->y : item->y + 6, "%s",
                   name);
        // Room is kept for five digits, so the amount starts at the same place however long it is.
        if (shown)
            hud_PrintF(0, item->color, item->alpha, item->saturation,
                       int(item->x + 100 - a - (hud_TextWidth("00000") + 2)), item->y + 13, "%s", amount);
        BitmapHandle icon = WeaponIcon(slot);
        if (icon >= 0)
            DrawImage(icon, item->x + 100 - a, item->y, a, Height(icon) * sy, item->alpha, item->saturation);
    } else if (!(item->stat & STAT_SPECIAL)) {
        if (shown)
            hud_PrintF(0, item->textcolor, item->alpha, item->saturation, item->tx, item->ty, "%s %s", name,
                       amount);
        else
            hud_PrintF(0, item->textcolor, item->alpha, item->saturation, item->tx, item->ty, "%s", name);
    }
}

// The mirror of DrawPrimary: the icon stands at x and the text to its right. The graphical form
// shows the count for batteries that use ammunition; the text form shows it regardless.
void DrawSecondary(HudItem *item) {
    int slot = Local().secondary;
    const char *name = loc_StringById(177 + slot);
    int count = Ammo(slot);
    if (item->stat & STAT_GRAPHICAL) {
        float sx = ScaleOr(item->grscalex, 0.75f), sy = ScaleOr(item->grscaley, sx);
        float w = Width(HudBitmaps.icon) * sx;
        hud_PrintF(0, item->color, item->alpha, item->saturation, int(item->x + w + 2), item->y, "%s", name);
        if (UsesAmmo(slot))
            hud_PrintF(0, item->color, item->alpha, item->saturation, int(item->x + w + 16), item->y + 13,
                       "%d", count);
        BitmapHandle icon = WeaponIcon(slot);
        if (icon >= 0) DrawImage(icon, item->x, item->y, w, Height(icon) * sy, item->alpha, item->saturation);
    } else if (!(item->stat & STAT_SPECIAL)) {
        hud_PrintF(0, item->textcolor, item->alpha, item->saturation, item->tx, item->ty, "%s %d", name,
                   count);
    }
}

void DrawInventory(HudItem *item) {
    Inventory *inv = Local().inventory;
    if (!inv) return;
    InventoryListEntry entries[10];
    int selected = -1;
    int n = inv->ListEntries(entries, 10, &selected);
    // ListEntries may report more than the array holds, so the count is cut before it is used as
    // an index limit.
    if (n > 10) n = 10;
    if (n <= 0) return;
    int y = item->y + 16;
    // The selected entry goes on top beside the arrow, and y moves to just below its text. With no
    // selection the list starts at the default, 16 units down.
    if (selected >= 0 && selected < n) {
        BitmapHandle arrow = HudBitmaps.arrow;
        float aw = Width(arrow) * 0.2f;
        DrawImage(arrow, item->x, item->y + 2, aw, Height(arrow) * 0.2f, item->alpha, item->saturation);
        char line[96];
        const InventoryListEntry &e = entries[selected];
        if (e.count >= 2)
            std::snprintf(line, sizeof line, "%s (%d)", e.name ? e.name : "", e.count);
        else
            std::snprintf(line, sizeof line, "%s", e.name ? e.name : "");
        hud_DrawText(0, item->color, item->alpha, item->saturation, int(item->x + aw + 2), item->y, line);
        y = item->y + hud_TextHeight(line) + 6;
    }
    for (int i = 0; i < n; i++) {
        // The selected entry is already drawn above. Usable ones are passed over too, so the list
        // below holds the carried things that are not marked usable.
        if (i == selected || entries[i].usable) continue;
        const InventoryListEntry &e = entries[i];
        char line[96];
        if (e.count >= 2)
            std::snprintf(line, sizeof line, "%s (%d)", e.name ? e.name : "", e.count);
        else
            std::snprintf(line, sizeof line, "%s", e.name ? e.name : "");
        hud_DrawText(0, item->color, item->alpha, item->saturation,
                     int(item->x + Width(HudBitmaps.arrow) * 0.2f + 2), y, line);
        y += hud_TextHeight(line);
    }
}

// The cloak's fade while less than 3 s remain.
int CloakAlpha(const Object *ship) {
    // Zero also stands for "not cloaked", so callers need the cloak flag as well to tell the two
    // apart.
    if (!ship || !ship->effect || !(ship->effect->flags & EF_CLOAKED)) return 0;
    float left = ship->effect->cloak_time;
    if (left >= 3.0f) return 0;
    // One swing per second between 1 and 255: with 2.25 s left the sine is 1 and the alpha 1, with
    // 2.75 s left the sine is -1 and the alpha 255.
    float frac = left - std::floor(left);
    return static_cast<int>(128.0f - std::sin(frac * 6.2831853f) * 127.0f);
}

void DrawShipStatus(HudItem *item) {
    Object *ship = Ship();
    bool cloaked = ship && ship->effect && (ship->effect->flags & EF_CLOAKED);
    bool invulnerable = (Local().flags & PF_INVULNERABLE) != 0;
    int c = CloakAlpha(ship);
    if (item->stat & STAT_GRAPHICAL) {
        float sx = ScaleOr(item->grscalex, 0.33f), sy = ScaleOr(item->grscaley, sx);
        BitmapHandle b = HudBitmaps.ship;
        float w = Width(b) * sx, h = Height(b) * sy;
        // While cloaked the ship's image takes the fade, so it is hidden until the last 3 s and
        // then pulses. The label below uses 255 - c and is strongest when the image is weakest.
        DrawImage(b, item->x, item->y + 68, w, h, cloaked ? c : item->alpha, item->saturation);
        if (cloaked)
            hud_DrawText(0, item->color, 255 - c, item->saturation, item->x + 8, item->y + 9,
                         loc_StringById(121));
        if (invulnerable) {
            // Once a second the image grows from its own size to double while its alpha climbs
            // from 0. At clock 12.5, f = 0.5 gives 1.5 times the size and alpha 127. Placing it by
            // cx and cy keeps the growth centred on the ship.
            float f = GameClock - std::floor(GameClock);
            BitmapHandle inv = HudBitmaps.invulnerable;
            float iw = Width(inv) * sx * (1 + f), ih = Height(inv) * sy * (1 + f);
            float cx = item->x + w / 2, cy = item->y + 68 + h / 2;
            DrawImage(inv, cx - iw / 2, cy - ih / 2, iw, ih, static_cast<int>(255 * f), item->saturation);
            hud_DrawText(0, item->color, item->alpha, item->saturation, item->x + 10, item->y - 1,
                         loc_StringById(120));
        }
    } else if (!(item->stat & STAT_SPECIAL)) {
        if (invulnerable)
            hud_DrawText(0, item->textcolor, 255 - c, item->saturation, item->tx, item->ty,
                         loc_StringById(553));
        // Set 12 units lower, since both states can hold at once.
        if (cloaked)
            hud_DrawText(0, item->textcolor, 255 - c, item->saturation, item->tx, item->ty + 12,
                         loc_StringById(554));
    }
}

void DrawWarnings(HudItem *item) {
    // The stamp must equal the current clock, so the warning lasts just as long as
    // lock_warning_time is renewed with the clock.
    bool lock = Local().lock_warning_time == GameClock;
    Object *ship = Ship();
    bool gravity = ship && (ship->phys.flags & PHYS_GRAVITY);
    if (item->stat & STAT_GRAPHICAL) {
        float sx = ScaleOr(item->grscalex, 0.5f), sy = ScaleOr(item->grscaley, sx);
        // At clock zero a stamp never set, itself zero, would match; the picture is held back for
        // that case.
        if (lock && GameClock > 0) {
            // Both halves take the left image's width and the right image's height, so they meet
            // at x + 8 + w without a gap. The gravity pair is built the same way.
            float w = Width(HudBitmaps.lock_left) * sx, h = Height(HudBitmaps.lock_right) * sy;
            DrawImage(HudBitmaps.lock_left, item->x + 8, item->y + 2, w, h, item->alpha, item->saturation);
            DrawImage(HudBitmaps.lock_right, item->x + 8 + w, item->y + 2, w, h, item->alpha,
                      item->saturation);
        }
        if (gravity) {
            float w = Width(HudBitmaps.antigrav_left) * sx, h = Height(HudBitmaps.antigrav_right) * sy;
            DrawImage(HudBitmaps.antigrav_left, item->x + 8, item->y + 64, w, h, item->alpha,
                      item->saturation);
            DrawImage(HudBitmaps.antigrav_right, item->x + 8 + w, item->y + 64, w, h, item->alpha,
                      item->saturation);
        }
    } else {
        if (lock)
            hud_DrawText(0, item->textcolor, item->alpha, item->saturation, item->tx, item->ty,
                         loc_StringById(313));
        if (gravity)
            hud_DrawText(0, item->textcolor, item->alpha, item->saturation, item->tx, item->ty + 12,
                         loc_StringById(312));
    }
}

// Draws nothing without a countermeasure inventory or a selection. Both forms print the same line
// in the item's main colour and differ just in the position used.
void DrawCountermeasure(HudItem *item) {
    Inventory *inv = Local().countermeasures;
    if (!inv) return;
    const char *name = inv->SelectedName();
    if (!name) return;
    int type = 0, id = 0;
    inv->SelectedKey(&type, &id);
    int count = inv->AmountOf(type, id);
    if (item->stat & (STAT_GRAPHICAL | STAT_SPECIAL))
        hud_PrintF(0, item->color, item->alpha, item->saturation, item->x, item->y, "%s %d", name, count);
    else
        hud_PrintF(0, item->color, item->alpha, item->saturation, item->tx, item->ty, "%s %d", name, count);
}

// The reticle --------------------------------------------------------------------------------------------

struct ReticlePart {
    // Endings put after the prefix: "ret" and "_pr0a.kgf" make "ret_pr0a.kgf". A null ending has
    // no image, and DrawReticlePart skips it.
    const char *lit, *unlit;
    char align;
};
// A row's index is its part number. The two gun tables below and the fixed parts 16 and 17 in
// hud_DrawReticle count on this order, so rows cannot be moved alone.
const ReticlePart ReticleParts[RETICLE_PARTS] = {
    {"_pr0a.kgf", "_pr0b.kgf", 'c'},  {"_pr13a.kgf", "_pr1b.kgf", 'l'}, {"_pr24a.kgf", "_pr2b.kgf", 'r'},
    {"_pr13a.kgf", "_pr3b.kgf", 'l'}, {"_pr24a.kgf", "_pr4b.kgf", 'r'}, {"_pr5a.kgf", "_pr5b.kgf", 'c'},
    {nullptr, nullptr, 'l'},          {nullptr, nullptr, 'l'},          {"_se0a.kgf", "_se0b.kgf", 'c'},
    {"_se1a.kgf", "_se1b.kgf", 'l'},  {"_se2a.kgf", "_se2b.kgf", 'r'},  {"_se3a.kgf", "_se3b.kgf", 'l'},
    {"_se4a.kgf", "_se4b.kgf", 'r'},  {nullptr, nullptr, 'l'},          {nullptr, nullptr, 'l'},
    {nullptr, nullptr, 'l'},          {"_lguna.kgf", nullptr, 'l'},     {"_rguna.kgf", nullptr, 'r'},
};
// The second index is 0 for the lit image and 1 for the unlit one.
BitmapHandle ReticleImages[RETICLE_PARTS][2] = {};

// The prefix the held reticle images were read under; empty when none are held.
char ReticleLoadedPrefix[HUD_NAME_LENGTH] = "";

// True when the images the current prefix names are all held, and still alive, from an earlier reading.
bool ReticleHeld() {
    // An empty loaded prefix means nothing is held, even if the current prefix were empty as well.
    if (!ReticleLoadedPrefix[0] || std::strcmp(ReticleLoadedPrefix, HudReticlePrefix) != 0) return false;
    for (int i = 0; i < RETICLE_PARTS; i++)
        for (int k = 0; k < 2; k++) {
            const char *name = k == 0 ? ReticleParts[i].lit : ReticleParts[i].unlit;
            // Rows without a name are passed over; counted as missing, they would keep the reticle
            // from ever passing as held.
            if (name && (ReticleImages[i][k] <= 0 || bitmap_RefCount(ReticleImages[i][k]) <= 0)) return false;
        }
    return true;
}
// From gun number to part number, -1 for no part. Primary entry 8 is where MoveSlotSixCentre puts
// that slot's first gun, so it shows part 5 in place of part 0.
const int PrimaryGunPart[9] = {0, 2, 1, 4, 3, -1, -1, -1, 5};
const int SecondaryGunPart[9] = {8, 10, 9, 12, 11, -1, -1, -1, -1};
// Bit g set means gun g has a part on the reticle, lit or not.
uint32_t PrimaryMask = 0, SecondaryMask = 0;
// The primary slot and quad state the masks were last worked out for; hud_DrawReticle compares
// them to decide on a new computation.
int MaskSlot = -1;
bool MaskQuad = false;

// -1 is no weapon slot, so the next hud_DrawReticle finds a difference and computes the masks.
void ResetReticleMasks() {
    PrimaryMask = SecondaryMask = 0;
    MaskSlot = -1;
    MaskQuad = false;
}

// This is the null test for the reticle code as well: ShipGuns reads the ship without one, so it
// must be called after this.
bool ShipCanCarry(const Object *ship) {
    return ship && (ship->type == OBJ_PLAYER || ship->type == OBJ_GHOST || ship->type == OBJ_OBSERVER);
}

int ShipGuns(const Object *ship) {
    const PolyModel *pm = polymodel_Get(ship->rend.pm.model_num);
    int n = pm ? pm->n_guns : 0;
    // Nine is the length of the gun tables. The limit keeps the mask bits, and with them the table
    // indices, at 8 or below.
    return n < 9 ? n : 9;
}

bool Quad(Object *ship, int slot) {
    const BatteryState *s = weapon_BatteryState(ship, slot);
    return s && (s->flags & BSF_QUAD);
}

// The guns of one firing mask, plus those of the quad mask while quad is on, cut to the guns the
// model has. Fire mask 0001 and quad mask 0110 (binary) give 0111 with quad; with two guns, 0011.
uint32_t GunsOf(uint32_t fireMask, uint32_t quadMask, bool quad, int guns) {
    uint32_t bits = 0;
    for (int j = 0; j < guns; j++)
        if ((fireMask & (1u << j)) || (quad && (quadMask & (1u << j)))) bits |= 1u << j;
    return bits;
}

// For slot 6 bit 0 moves to bit 8: mask 0x007 becomes 0x106. The shown mask and the lit mask both
// need this step, or the lit bit would not line up with the part drawn.
uint32_t MoveSlotSixCentre(uint32_t mask, int slot) {
    if (slot == 6 && (mask & 1)) mask = (mask & ~1u) | (1u << 8);
    return mask;
}

bool HasWhatItUses(int slot, const BatteryDef *bd) {
    // A battery that uses ammunition is judged by that alone, and one round is enough. Its energy
    // cost is looked at when it uses none.
    if (bd->ammo_usage > 0) return Ammo(slot) > 0;
    return bd->energy_usage <= 0 || Local().energy >= bd->energy_usage;
}

// The guns of the battery's present firing step, or none when it cannot shoot or lacks what it
// uses. hud_DrawReticle draws the shown guns outside this mask with their unlit image.
uint32_t LitGuns(Object *ship, int slot, bool primary) {
    const BatteryDef *bd = SlotBattery(slot);
    if (!bd || !weapon_BatteryCanShoot(ship, bd, slot) || !HasWhatItUses(slot, bd)) return 0;
    const BatteryState *s = weapon_BatteryState(ship, slot);
    int step = s ? s->firing_step : 0;
    // The step indexes gp_fire_masks, so one outside the array falls back to the first mask.
    if (step < 0 || step >= MAX_WB_FIRING_MASKS) step = 0;
    bool quad = primary && Quad(ship, slot);
    uint32_t bits = GunsOf(bd->gp_fire_masks[step], bd->gp_quad_fire_mask, quad, ShipGuns(ship));
    return primary ? MoveSlotSixCentre(bits, slot) : bits;
}

void DrawReticlePart(int part, bool lit) {
    if (part < 0) return;
    BitmapHandle b = ReticleImages[part][lit ? 0 : 1];
    if (b < 0) return;
    int ox = HudReticleOffsetX, oy = HudReticleOffsetY;
    // Images are 32 units square about the point 320, 246. 'c' centres on it (304 to 336), 'l'
    // ends at x = 320 and 'r' starts there, so a left and a right part join at the middle.
    int x = ox + 320, y = oy + 246;
    switch (ReticleParts[part].align) {
    case 'c':
        x = ox + 304, y = oy + 230;
        break;
    case 'l':
        x = ox + 288, y = oy + 230;
        break;
    case 'r':
        x = ox + 320, y = oy + 230;
        break;
    default:
        break;
    }
    hud_DrawBitmap(x, y, 32, 32, 0, 0, 1, 1, b, 192, 0);
}

// Controls help ------------------------------------------------------------------------------------------

struct HelpGroup {
    // The control-mask bit that allows this row. label is a string number, while keys and device
    // are control function numbers for BindingName, with -1 for no second key.
    uint32_t bit;
    int label;
    int keys[2];
    uint32_t secondWhen; // the second key shows only when this bit is set too (0: always)
    int device;
};
// The list is drawn in this order. The 0x0040 row adds function 9 just while 0x0080 is allowed
// too; the 0x0400 row adds function 12 without a further condition.
const HelpGroup HelpGroups[] = {
    {0x0001, 875, {33, -1}, 0, 1},       {0x0002, 876, {34, -1}, 0, 2},
    {0x0004, 877, {29, -1}, 0, 8},       {0x0008, 878, {30, -1}, 0, 7},
    {0x0010, 879, {27, -1}, 0, 4},       {0x0020, 880, {28, -1}, 0, 5},
    {0x0040, 881, {39, 9}, 0x0080, 11},  {0x0080, 882, {40, 9}, 0x0040, 10},
    {0x0100, 883, {37, 15}, 0x0200, 17}, {0x0200, 884, {38, 15}, 0x0100, 16},
    {0x0400, 885, {41, 12}, 0, 14},      {0x0800, 886, {42, 12}, 0x0400, 13},
    {0x1000, 887, {18, -1}, 0, 19},      {0x2000, 888, {21, -1}, 0, 22},
    {0x4000, 889, {32, -1}, 0, 31},
};

// The name of the input bound to a control function, copied out (the controller composes names in one
// buffer): its first bound column; empty when the function is on neither binding page or unbound.
void BindingName(int function, char (&name)[32]) {
    name[0] = 0;
    if (!Controller ||
        (ctlconfig_FunctionSlot(function, true) < 0 && ctlconfig_FunctionSlot(function, false) < 0))
        return;
    int kinds[2] = {0, 0};
    PackedBinding binding = CTL_NO_BINDING;
    uint8_t flags[2] = {0, 0};
    Controller->GetBinding(function, kinds, &binding, flags);
    for (int column = 0; column < 2 && !name[0]; column++) {
        // Bits 0-7 and 8-15 hold the values of columns 0 and 1, bits 16-23 and 24-31 their
        // controllers. A binding of 0x00020010 gives controller 2 and value 0x10 for column 0.
        int controller = static_cast<int>(binding >> (16 + 8 * column)) & 0xFF;
        int value = static_cast<int>(binding >> (8 * column)) & 0xFF;
        const char *text = ctlconfig_BindingText(kinds[column], controller, value);
        if (text) std::snprintf(name, sizeof name, "%s", text);
    }
}

} // namespace

void hud_DrawControlsHelp() {
    uint32_t allowed = static_cast<uint32_t>(Local().control_mask);
    // -1 has every bit set: no control is withheld, and the list is left out.
    if (!HudControlsHelp || Local().control_mask == -1) return;
    hud_DrawText(0, HUD_GREEN, 192, 0, 15, 130, loc_StringById(874));
    int y = 144;
    for (const HelpGroup &g : HelpGroups) {
        if (!(allowed & g.bit)) continue;
        char names[3][32];
        BindingName(g.device, names[0]);
        BindingName(g.keys[0], names[1]);
        names[2][0] = 0;
        if (g.keys[1] >= 0 && (g.secondWhen == 0 || (allowed & g.secondWhen)))
            BindingName(g.keys[1], names[2]);
        // A row with nothing bound is skipped before y advances, so it leaves no gap.
        if (!names[0][0] && !names[1][0] && !names[2][0]) continue;
        char line[200];
        int n = std::snprintf(line, sizeof line, "%s : ", loc_StringById(g.label));
        bool any = false;
        for (const char *name : names) {
            // snprintf returns the length it wanted, not what it wrote, so n can pass the end of
            // the buffer. The test stops the next append from starting out there and making the
            // remaining size wrap.
            if (!*name || n < 0 || n >= static_cast<int>(sizeof line)) continue;
            n +=
                std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s%s", any ? " / " : "", name);
            any = true;
        }
        hud_DrawText(0, HUD_GREEN, 192, 0, 30, y, line);
        y += 14;
    }
}

namespace {

// half is in pixels and does not scale with the window; the centre is the middle of the current
// window.
void DrawOverlayCross(int half, uint32_t color) {
    int cx = WinW / 2, cy = WinH / 2;
    renderer_SetSolidColor(color);
    renderer_DrawLine2D(cx - half, cy, cx + half, cy);
    renderer_DrawLine2D(cx, cy - half, cx, cy + half);
}

// An item's own drawer goes before the one chosen by type. Timers and the counter are set up with
// theirs this way.
void DrawItemOf(HudItem *item) {
    if (item->render)
        item->render(item);
    else
        hud_DrawItem(item);
}

} // namespace

// Items ----------------------------------------------------------------------------------------------------

void hud_ClearItem(HudItem *item) {
    // Any text pointer is dropped without being deleted, so a slot that owns text must go through
    // hud_FreeItem first, as hud_Init does.
    std::memset(static_cast<void *>(item), 0, sizeof *item);
    item->render = nullptr;
    item->text = nullptr;
    hud_ResetRects(item->rects);
}

// Null for a number out of range. A free slot is still returned, so the caller has to look at its
// stat word.
HudItem *hud_GetItem(int slot) {
    return slot >= 0 && slot < MAX_HUD_ITEMS ? &Items[slot] : nullptr;
}

// Overwrites the slot without releasing what it held and without checking the number; hud_AddItem
// does both beforehand. The description stays the caller's and may be reused at once.
void hud_InitItem(int slot, const HudItem *d) {
    HudItem &it = Items[slot];
    it.x = d->x;
    it.y = d->y;
    it.xa = d->xa;
    it.ya = d->ya;
    it.xb = d->xb;
    it.yb = d->yb;
    it.tx = d->tx;
    it.ty = d->ty;
    it.grscalex = d->grscalex;
    it.grscaley = d->grscaley;
    it.type = d->type;
    // The type's group joins the description's own bits: a shields item marked "special" ends up
    // with STAT_SHIELDS and STAT_SPECIAL.
    it.stat = static_cast<uint16_t>(TypeStat(d->type) | d->stat);
    it.flags = d->flags;
    it.alpha = d->alpha;
    it.saturation = d->saturation;
    it.color = d->color;
    it.textcolor = d->textcolor;
    it.render = d->render;
    it.id = static_cast<uint8_t>(slot);
    it.buffer_size = d->buffer_size;
    it.text = nullptr;
    if (d->type == HUD_ITEM_TEXT) {
        // The item gets its own copy, so the description's text may be short-lived.
        it.text = CopyText(d->text ? d->text : "");
    } else if (d->type == HUD_ITEM_CUSTOM_TEXT) {
        // A custom text starts empty and zeroed, to be filled by hud_SetCustomText. At least one
        // byte is allocated, for the terminating zero.
        int size = d->buffer_size > 0 ? d->buffer_size : 1;
        it.buffer_size = size;
        it.text = new char[static_cast<size_t>(size)]();
    } else if (d->type == HUD_ITEM_TIMER) {
        it.timer_handle = d->timer_handle;
    }
    hud_ResetRects(it.rects);
}

// Takes the lowest free slot and returns its number, or -1 when the table is full, in which case
// nothing is stored.
int hud_AddItem(const HudItem *d) {
    for (int i = 0; i < MAX_HUD_ITEMS; i++) {
        if (!IsFree(Items[i])) continue;
        // A slot freed by its stat word alone (an expired timer) may still hold its text.
        hud_FreeItem(i);
        hud_InitItem(i, d);
        // hud_FreeItem does not lower this flag again; hud_Init does.
        if (Items[i].flags & HUDF_SCREEN) HudHasBackgroundItems = true;
        return i;
    }
    return -1;
}

// A second call on the same slot does no harm, since text is null by then. Ownership is judged by
// the type, so an item's type must not change while it holds text.
void hud_FreeItem(int slot) {
    if (slot < 0 || slot >= MAX_HUD_ITEMS) return;
    HudItem &it = Items[slot];
    if (OwnsText(it)) delete[] it.text;
    it.text = nullptr;
    it.stat = 0;
    it.flags = 0;
    it.id = HUD_SLOT_FREE;
}

// Items marked persistent or script outlive a change of HUD file; the rest are dropped, the
// default counter among them, which hud_ReadConfigFile adds again.
void hud_FreeConfigItems() {
    for (int i = 0; i < MAX_HUD_ITEMS; i++)
        if (!IsFree(Items[i]) && !(Items[i].flags & (HUDF_PERSISTENT | HUDF_SCRIPT))) hud_FreeItem(i);
}

// Goes by the script flag and not by the item's type.
void hud_FreeTextItems() {
    for (int i = 0; i < MAX_HUD_ITEMS; i++)
        if (!IsFree(Items[i]) && (Items[i].flags & HUDF_SCRIPT)) hud_FreeItem(i);
}

void hud_AddDefaultCounterItem() {
    HudItem d;
    hud_ClearItem(&d);
    d.type = HUD_ITEM_SCORE;
    // The right edge of the layout: the counter's drawer ends its text at x instead of starting
    // there.
    d.x = 640;
    d.y = 5;
    d.color = HUD_GREEN;
    d.stat = STAT_SCORE;
    d.render = hud_DrawCounterItem;
    hud_AddItem(&d);
}

// Replaces the configured items with those of a HUD file. The counter is added before the file is
// opened, so a missing file still leaves the score; the reticle then stays as it was. Keys change
// one description until "create" turns it into an item, and a description with no "create" after
// it is dropped.
void hud_ReadConfigFile(const char *name, HudKeywordHandler handler, void *data) {
    hud_FreeConfigItems();
    hud_AddDefaultCounterItem();
    CFILE *f = cfile_OpenFile(name, "rt");
    if (!f) return;
    char line[128];
    HudItem d;
    bool textPos = false;
    hud_ClearItem(&d);
    try {
        cfile_ReadLine(line, sizeof line, f);
        char first[128];
        text_TrimCopy(first, line, sizeof first);
        // Without this header no keys are read, but the reticle check further down still runs.
        if (strcasecmp(first, "[hud file]") == 0) {
            StartDescription(&d, &textPos);
            while (!cfile_AtEnd(f)) {
                cfile_ReadLine(line, sizeof line, f);
                if (!line[0]) continue;
                // The key ends at the first blank, tab or '=', and that one character is skipped.
                // "pos=10,20" gives cut = 3, key "pos" and value "10,20".
                size_t cut = std::strcspn(line, " \t=");
                char key[32], value[96];
                Trimmed(key, line, cut, sizeof key);
                const char *rest = line[cut] ? line + cut + 1 : line + cut;
                Trimmed(value, rest, std::strlen(rest), sizeof value);
                // Skipped here, as such a key would otherwise go to the handler or end the
                // reading.
                if (key[0] == '@') continue;
                long v[3];
                if (!strcasecmp(key, "type")) {
                    // A value that does not parse or fit leaves the field alone and reading goes
                    // on. The other keys with values do the same.
                    if (ParseLong(value, 0, 255, v)) d.type = static_cast<uint8_t>(v[0]);
                } else if (!strcasecmp(key, "pos")) {
                    if (ParseInts(value, 2, INT16_MIN, INT16_MAX, v))
                        d.x = int16_t(v[0]), d.y = int16_t(v[1]);
                } else if (!strcasecmp(key, "posA")) {
                    if (ParseInts(value, 2, INT16_MIN, INT16_MAX, v))
                        d.xa = int16_t(v[0]), d.ya = int16_t(v[1]);
                } else if (!strcasecmp(key, "posB")) {
                    if (ParseInts(value, 2, INT16_MIN, INT16_MAX, v))
                        d.xb = int16_t(v[0]), d.yb = int16_t(v[1]);
                } else if (!strcasecmp(key, "textpos")) {
                    if (ParseInts(value, 2, INT16_MIN, INT16_MAX, v)) {
                        d.tx = int16_t(v[0]), d.ty = int16_t(v[1]);
                        textPos = true;
                    }
                } else if (!strcasecmp(key, "grscale")) {
                    ParseFloats(value, &d.grscalex, &d.grscaley);
                } else if (!strcasecmp(key, "alpha")) {
                    if (ParseLong(value, 0, 255, v)) d.alpha = static_cast<uint8_t>(v[0]);
                } else if (!strcasecmp(key, "sat")) {
                    if (ParseLong(value, 0, 255, v)) d.saturation = static_cast<uint8_t>(v[0]);
                } else if (!strcasecmp(key, "rgb")) {
                    if (ParseInts(value, 3, 0, 255, v)) d.color = uint32_t(v[0] * 65536 + v[1] * 256 + v[2]);
                } else if (!strcasecmp(key, "textrgb")) {
                    if (ParseInts(value, 3, 0, 255, v))
                        d.textcolor = uint32_t(v[0] * 65536 + v[1] * 256 + v[2]);
                } else if (!strcasecmp(key, "special")) {
                    d.stat |= STAT_SPECIAL;
                } else if (!strcasecmp(key, "create")) {
                    // Without a "textpos" the text goes where the item is. This is settled at
                    // "create" because "pos" may come at any point before it.
                    if (!textPos) d.tx = d.x, d.ty = d.y;
                    d.render = hud_DrawItem;
                    hud_AddItem(&d);
                    StartDescription(&d, &textPos);
                } else if (!strcasecmp(key, "reticleprefix")) {
                    if (BareName(value))
                        std::snprintf(HudReticlePrefix, sizeof HudReticlePrefix, "%s", value);
                } else if (!strcasecmp(key, "reticleoffset")) {
                    if (ParseInts(value, 2, INT16_MIN, INT16_MAX, v))
                        HudReticleOffsetX = int16_t(v[0]), HudReticleOffsetY = int16_t(v[1]);
                } else if (!handler || !handler(key, value, data)) {
                    // A key that neither this reader nor the handler takes ends the reading; items
                    // created up to here stay.
                    break;
                }
            }
        }
    } catch (cfile_error *) {
        // A file that cannot be read to its end keeps what was read before.
    }
    // Rereading a HUD file is common (every level start); its reticle is read from the archive only when
    // the prefix names other images than those held, or one of them could not be had before.
    if (!ReticleHeld()) {
        // The old images must be released first, since hud_LoadReticle overwrites the handles
        // without doing so.
        hud_FreeReticle();
        hud_LoadReticle(0);
    }
    // Reached after a cfile_error too, because the catch above lets control run on to here.
    cfile_CloseFile(f);
}

void hud_SetStatMask(uint16_t mask, uint16_t graphical) {
    // Groups to be drawn as pictures are also switched on, so a caller need not repeat them in
    // mask.
    HudStatMask = static_cast<uint16_t>(mask | graphical);
    for (HudItem &it : Items) {
        // The bit is cleared before it is set, so a group no longer graphical goes back to text.
        // This touches just the items present now; ones added later need another call. A free
        // slot's zero word matches no group and stays free.
        it.stat &= static_cast<uint16_t>(~STAT_GRAPHICAL);
        if (it.stat & graphical) it.stat |= STAT_GRAPHICAL;
    }
}

// The lowest such slot wins, so hud_SetCustomText writes to one item even if several exist.
int hud_FindCustomTextItem() {
    for (int i = 0; i < MAX_HUD_ITEMS; i++)
        if (!IsFree(Items[i]) && Items[i].type == HUD_ITEM_CUSTOM_TEXT) return i;
    return -1;
}

void hud_SetCustomText(const char *text) {
    int slot = hud_FindCustomTextItem();
    if (slot < 0 || !text) return;
    HudItem &it = Items[slot];
    if (!it.text || it.buffer_size <= 0) return;
    // Longer text is cut to buffer_size - 1 characters.
    std::snprintf(it.text, static_cast<size_t>(it.buffer_size), "%s", text);
}

// Writes the custom text and timer items, ended by a zero stat word. No record can start with
// zero, because free slots are skipped. The order and widths of the fields must stay in step with
// hud_LoadItems.
void hud_SaveItems(CFILE *f) {
    for (const HudItem &it : Items) {
        if (IsFree(it) || (it.type != HUD_ITEM_CUSTOM_TEXT && it.type != HUD_ITEM_TIMER)) continue;
        cfile_WriteInt16(f, static_cast<int16_t>(it.stat));
        cfile_WriteInt8(f, it.type);
        cfile_WriteInt16(f, it.x);
        cfile_WriteInt16(f, it.y);
        cfile_WriteInt32(f, static_cast<int32_t>(it.color));
        cfile_WriteInt16(f, static_cast<int16_t>(it.flags));
        cfile_WriteInt8(f, it.alpha);
        if (it.type == HUD_ITEM_CUSTOM_TEXT) {
            cfile_WriteInt16(f, static_cast<int16_t>(it.buffer_size));
            cfile_WriteLine(f, it.text ? it.text : "");
        } else {
            cfile_WriteInt32(f, static_cast<int32_t>(it.timer_handle));
        }
    }
    cfile_WriteInt16(f, 0);
}

// Reads what hud_SaveItems wrote, up to the zero stat word. An unknown type or a size of 0 or less
// gives false; items added before that stay in the table.
bool hud_LoadItems(CFILE *f) {
    // Declared outside the try block so that the catch can free it when a read throws halfway.
    char *buffer = nullptr;
    try {
        for (;;) {
            int16_t stat = cfile_ReadInt16(f);
            if (stat == 0) return true;
            HudItem d;
            hud_ClearItem(&d);
            d.stat = static_cast<uint16_t>(stat);
            d.type = static_cast<uint8_t>(cfile_ReadInt8(f));
            d.x = cfile_ReadInt16(f);
            d.y = cfile_ReadInt16(f);
            d.color = static_cast<uint32_t>(cfile_ReadInt32(f));
            d.flags = static_cast<uint16_t>(cfile_ReadInt16(f));
            d.alpha = static_cast<uint8_t>(cfile_ReadInt8(f));
            if (d.type == HUD_ITEM_CUSTOM_TEXT) {
                int16_t size = cfile_ReadInt16(f);
                if (size <= 0) return false;
                buffer = new char[static_cast<size_t>(size)];
                cfile_ReadLine(buffer, size, f);
                d.buffer_size = size;
                if (hud_AddItem(&d) >= 0) hud_SetCustomText(buffer);
                delete[] buffer;
                buffer = nullptr;
            } else if (d.type == HUD_ITEM_TIMER) {
                d.timer_handle = cfile_ReadInt32(f);
                // Drawers are not saved, so the timer's is put back here; hud_DrawItem has no case
                // for timers and would draw nothing.
                d.render = hud_DrawTimerItem;
                hud_AddItem(&d);
            } else {
                return false;
            }
        }
    } catch (...) {
        delete[] buffer;
        // Just the buffer is cleaned up here; the error itself is left to the caller.
        throw;
    }
}

void hud_Init() {
    trace_Record("hud_Init");
    for (int i = 0; i < MAX_HUD_ITEMS; i++) {
        // Freed before it is cleared, because clearing forgets the text pointer.
        hud_FreeItem(i);
        hud_ClearItem(&Items[i]);
        Items[i].id = HUD_SLOT_FREE;
    }
    std::snprintf(HudFileName, sizeof HudFileName, "%s", "hud.inf");
    std::snprintf(HudReticlePrefix, sizeof HudReticlePrefix, "%s", "ret");
    // Walks HudImages as an array of handles from its first member, so the struct must begin with
    // arrow and hold nothing but handles.
    BitmapHandle *all = &HudBitmaps.arrow;
    for (size_t i = 0; i < sizeof HudBitmaps / sizeof(BitmapHandle); i++)
        all[i] = -1;
    // Handles are reset here without being released, so images still held have to go through
    // hud_FreeBitmaps beforehand.
    for (auto &part : ReticleImages)
        part[0] = part[1] = -1;
    ReticleLoadedPrefix[0] = 0;
    HudReticleOffsetX = HudReticleOffsetY = 0;
    HudHasBackgroundItems = false;
    HudControlsHelp = false;
    ScoreNotice = ScoreNoticeState{0, 0};
    FpsCountdown = FpsValue = 0;
    ResetReticleMasks();
    SavedViewWidth = SavedViewHeight = 0;
    // The level start takes the pilot's mode.
    Mode = HUD_FULLSCREEN;
    TextScale = 1.0f;
    HudFullScreen = false;
    SetWindow(0, 0, 640, 480);
    hud_ClearMessageLogs();
    hud_ResetMessages();
}

// Closes the log windows and drops messages and items. Images are left alone; hud_FreeBitmaps
// releases those.
void hud_Shutdown() {
    trace_Record("hud_Shutdown");
    hud_CloseGameLogWindow();
    hud_CloseHudLogWindow();
    hud_ClearMessageLogs();
    hud_ResetMessages();
    for (int i = 0; i < MAX_HUD_ITEMS; i++)
        if (!IsFree(Items[i]) || Items[i].text) hud_FreeItem(i);
}

// Modes and images ---------------------------------------------------------------------------------------

int hud_GetMode() {
    return Mode;
}

namespace {
// The saved size is used once and then cleared. With none saved, the current size is simply set
// again.
void RestoreViewSize() {
    int w = SavedViewWidth ? SavedViewWidth : ViewWidth;
    int h = SavedViewHeight ? SavedViewHeight : ViewHeight;
    Game.setViewSize(w, h);
    SavedViewWidth = SavedViewHeight = 0;
}

void PilotMasks(uint16_t *mask, uint16_t *graphical) {
    int m1 = 0, m2 = 0;
    CurrentPilot.HudSettings(nullptr, &m1, &m2, nullptr, nullptr);
    *mask = static_cast<uint16_t>(m1);
    *graphical = static_cast<uint16_t>(m2);
}
} // namespace

void hud_SetMode(int mode) {
    // On a dedicated server or outside the game screen the number is noted and nothing else
    // happens: no view, mask, file or profile is touched.
    if (DedicatedServer || Game.screenMode() != SM_GAME) {
        Mode = mode;
        return;
    }
    int old = Mode;
    RedrawFrames = 4;
    if (old == HUD_COCKPIT && cockpit_IsLoaded()) {
        // Letterbox and restore need the cockpit gone at once, while other modes let it close
        // gradually.
        if (mode == HUD_LETTERBOX || mode == HUD_RESTORE)
            cockpit_CloseNow();
        else if (mode != HUD_COCKPIT)
            cockpit_StartClosing();
    }
    uint16_t mask, graphical;
    switch (mode) {
    case HUD_COCKPIT:
        // With no cockpit loaded the request turns into full screen: mode is changed and control
        // falls into the next case, so what is noted at the end is the mode really in use.
        if (!cockpit_IsLoaded()) {
            hud_AddMessage("%s", loc_StringById(546));
            mode = HUD_FULLSCREEN;
            [[fallthrough]];
        } else {
            // From these modes the cockpit is simply there; from full screen it starts its opening
            // move.
            if (old == HUD_LETTERBOX || old == HUD_COCKPIT || old == HUD_RESTORE)
                cockpit_OpenNow();
            else
                cockpit_StartOpening();
            RestoreViewSize();
            PilotMasks(&mask, &graphical);
            // The FPS and warnings bits are kept as they stand and the cockpit's own groups added.
            // Warnings are the one group that may be graphical here.
            hud_SetStatMask(
                static_cast<uint16_t>((HudStatMask & (STAT_FPS | STAT_WARNINGS)) | STAT_COCKPIT_GROUPS),
                static_cast<uint16_t>(graphical & STAT_WARNINGS));
            break;
        }
    case HUD_FULLSCREEN:
        // Read before the mask is set, since hud_SetStatMask marks the graphical bit on the items
        // it finds in the table.
        hud_ReadConfigFile(HudFileName, nullptr, nullptr);
        RestoreViewSize();
        PilotMasks(&mask, &graphical);
        hud_SetStatMask(static_cast<uint16_t>((HudStatMask & STAT_FPS) | mask | STAT_SCORE), graphical);
        break;
    case HUD_LETTERBOX: {
        // Kept for RestoreViewSize. The view becomes two thirds of the screen's height, centred:
        // at 480 high, h = 320 and ViewY = 80.
        SavedViewWidth = ViewWidth;
        SavedViewHeight = ViewHeight;
        int h = ScreenHeight - ScreenHeight / 3;
        Game.setViewSize(ScreenWidth, h);
        ViewX = 0;
        ViewY = (ScreenHeight - h) / 2;
        hud_SetStatMask(static_cast<uint16_t>((HudStatMask & STAT_FPS) | STAT_MESSAGES), 0);
        break;
    }
    case HUD_RESTORE:
        RestoreViewSize();
        hud_SetStatMask(static_cast<uint16_t>((HudStatMask & STAT_FPS) | STAT_MESSAGES), 0);
        break;
    default:
        break;
    }
    // Just a switch between cockpit and full screen goes into the pilot's profile; letterbox and
    // restore are passing states. A cockpit request that fell back to full screen from full screen
    // changes nothing and is not written.
    if ((old == HUD_FULLSCREEN && mode == HUD_COCKPIT) || (old == HUD_COCKPIT && mode == HUD_FULLSCREEN)) {
        CurrentPilot.ChangeHudSettings(&mode, nullptr, nullptr, nullptr, nullptr);
        pilot_WriteProfile(&CurrentPilot, false);
    }
    Mode = mode;
}

// In letterbox and restore mode this does nothing.
void hud_ToggleCockpit() {
    trace_Record("hud_ToggleCockpit");
    if (Mode == HUD_COCKPIT)
        hud_SetMode(HUD_FULLSCREEN);
    else if (Mode == HUD_FULLSCREEN)
        hud_SetMode(HUD_COCKPIT);
}

void hud_LoadBitmaps() {
    trace_Record("hud_LoadBitmaps");
    static const char *names[7] = {"hudarrow.kgf", "hudlockl.kgf",     "hudlockr.kgf",    "hudicon.kgf",
                                   "huddot.kgf",   "hudantigravl.kgf", "hudantigravr.kgf"};
    // The names fill the first seven handles of HudImages in order, so the list and the struct's
    // members have to change together. hud_FreeBitmaps counts on the same seven.
    BitmapHandle *seven = &HudBitmaps.arrow;
    for (int i = 0; i < 7; i++)
        seven[i] = bitmap_LoadFile(names[i], false, 0);
    // No image is read for these here; at -1 the drawers leave the picture out and still print
    // their numbers or labels.
    for (BitmapHandle &b : HudBitmaps.shield_rings)
        b = -1;
    HudBitmaps.ship = HudBitmaps.energy = HudBitmaps.afterburner = HudBitmaps.invulnerable = -1;
    int mode = 0;
    CurrentPilot.HudSettings(&mode, nullptr, nullptr, nullptr, nullptr);
    // Sets the number alone. The view, masks, items and cockpit do not follow until hud_SetMode
    // runs.
    Mode = mode & 0xFF;
}

void hud_FreeBitmaps() {
    trace_Record("hud_FreeBitmaps");
    hud_FreeReticle();
    BitmapHandle *seven = &HudBitmaps.arrow;
    for (int i = 0; i < 7; i++) {
        // Each handle is set to -1 once released, so a second call releases nothing twice.
        if (seven[i] > 0) bitmap_Release(seven[i]);
        seven[i] = -1;
    }
}

// Drawing ------------------------------------------------------------------------------------------------

void hud_Window(int *x, int *y, int *width, int *height) {
    *x = WinX;
    *y = WinY;
    *width = WinW;
    *height = WinH;
}

void hud_DrawBitmap(int x, int y, int width, int height, float u0, float v0, float u1, float v1,
                    BitmapHandle bitmap, int alpha, int saturation) {
    if (bitmap < 0) return;
    // The whole render state is set for each picture, so the drawers need not know what was drawn
    // before. The depth test stays off until hud_Render turns it on again at its end.
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_EnableDepthTest(false);
    renderer_SetConstantAlpha(alpha);
    renderer_SetBlendMode(saturation > 0 ? BLEND_ADD_CONST_TEX : BLEND_CONST_TEX);
    // Both corners are scaled, not the size, so pictures sharing an edge in layout units share it
    // in pixels too. At scale 1.6, x = 3 and width 5 give 4 and 12.
    int x1 = Px(float(x)), y1 = Py(float(y)), x2 = Px(float(x + width)), y2 = Py(float(y + height));
    // saturation is the number of extra passes: 0 draws once, blended; 2 draws three times, each
    // pass adding light.
    for (int pass = 0; pass <= saturation; pass++)
        renderer_DrawBitmapRect(x1, y1, x2, y2, bitmap, u0, v0, u1, v1, 1.0f, -1, nullptr);
}

void hud_DrawText(int flags, uint32_t color, int alpha, int saturation, int x, int y, const char *text) {
    grtext_QueueColor(static_cast<int>(color));
    grtext_QueueAlpha(alpha);
    grtext_QueueStyle(saturation > 0 ? GRTEXT_STYLE_ADDITIVE : 0);
    // Bit 1 of flags centres the text in the window, and x is then ignored.
    int px = (flags & 1) ? (WinW - grtext_TextWidth(text)) / 2 : Px(float(x));
    int py = Py(float(y));
    for (int pass = 0; pass <= saturation; pass++)
        grtext_QueueString(px, py, text);
    // The style stays in force for text queued later, so the additive one is taken back.
    if (saturation > 0) grtext_QueueStyle(0);
}

void hud_DrawFormattedText(uint32_t color, int alpha, int saturation, int x, int y, const char *format, ...) {
    trace_Record("hud_DrawFormattedText");
    char text[128];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    hud_DrawText(0, color, alpha, saturation, x, y, text);
}

// Formats into 128 bytes, which bounds the length of any line printed through here.
void hud_PrintF(int flags, uint32_t color, int alpha, int saturation, int x, int y, const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format, args);
    va_end(args);
    hud_DrawText(flags, color, alpha, saturation, x, y, text);
}

void hud_DrawFrameBox(int x, int y, int w, int h, int color, int alpha, BitmapHandle bitmap, int count) {
    if (bitmap < 0 || w <= 0 || h <= 0) return;
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_EnableDepthTest(false);
    renderer_SetConstantAlpha(alpha);
    renderer_SetBlendMode(count > 0 ? BLEND_ADD_CONST_TEX : BLEND_CONST_TEX);
    // Corners are scaled as in hud_DrawBitmap, and the whole image is stretched over the box.
    int x1 = Px(float(x)), y1 = Py(float(y)), x2 = Px(float(x + w)), y2 = Py(float(y + h));
    // A module's count is its own: the passes stay few.
    int passes = count < 0 ? 0 : count > 8 ? 8 : count;
    for (int pass = 0; pass <= passes; pass++)
        renderer_DrawBitmapRect(x1, y1, x2, y2, bitmap, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, color, nullptr);
}

void hud_DrawTextBox(int flags, int font, uint32_t color, int count, int x, int y, const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    text_VFormatBounded(text, sizeof text, format ? format : "", args);
    va_end(args);
    // The font is left in force for the text queued after this.
    grtext_QueueFont(font);
    hud_DrawText(flags, color, 255, count < 0 ? 0 : count > 8 ? 8 : count, x, y, text);
}

// Measured at scale 1 and then converted. At TextScale 1 pixels become layout units, so 200 pixels
// on a screen 1280 wide give 100. Otherwise the pixel width is multiplied by TextScale, and the
// queued scale is put back for the text to follow.
int hud_TextWidth(const char *text) {
    grtext_QueueScale(1.0f);
    int w = grtext_TextWidth(text);
    if (TextScale != 1.0f) {
        grtext_QueueScale(TextScale);
        return static_cast<int>(static_cast<float>(w) * TextScale);
    }
    return ScreenWidth > 0 ? w * 640 / ScreenWidth : w;
}

int hud_TextHeight(const char *text) {
    return grtext_TextHeight(text);
}

void hud_ResetRects(HudRect rects[3]) {
    for (int i = 0; i < 3; i++)
        rects[i] = HudRect{};
}

// Goes into the newest of three places. hud_ClearRects fills all three and moves them down one, so
// a rectangle is painted over in three successive calls and then drops out.
void hud_SetRect(HudRect rects[3], int left, int top, int right, int bottom) {
    rects[2] = HudRect{int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)};
}

void hud_ClearRects(HudRect rects[3], uint32_t color) {
    for (int i = 0; i < 3; i++)
        if (rects[i].left >= 0 && rects[i].top >= 0)
            renderer_FillRectangle(color, rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
    rects[0] = rects[1];
    rects[1] = rects[2];
    rects[2] = HudRect{};
}

void hud_DrawItem(HudItem *item) {
    // Set afresh so that an item does not inherit the alpha or additive style of the one before
    // it.
    grtext_QueueAlpha(192);
    grtext_QueueStyle(0);
    switch (item->type) {
    case HUD_ITEM_SHIELDS:
        DrawShields(item);
        break;
    case HUD_ITEM_ENERGY:
        DrawEnergy(item);
        break;
    case HUD_ITEM_AFTERBURNER:
        DrawAfterburner(item);
        break;
    case HUD_ITEM_PRIMARY:
        DrawPrimary(item);
        break;
    case HUD_ITEM_SECONDARY:
        DrawSecondary(item);
        break;
    case HUD_ITEM_INVENTORY:
        DrawInventory(item);
        break;
    case HUD_ITEM_SHIP_STATUS:
        DrawShipStatus(item);
        break;
    case HUD_ITEM_WARNINGS:
        DrawWarnings(item);
        break;
    case HUD_ITEM_COUNTERMEASURE:
        DrawCountermeasure(item);
        break;
    case HUD_ITEM_SCORE:
        hud_DrawCounterItem(item);
        break;
    case HUD_ITEM_TEXT:
        if (item->text)
            hud_DrawText(0, item->color, item->alpha, item->saturation, item->x, item->y, item->text);
        break;
    case HUD_ITEM_CUSTOM_TEXT:
        // The item's own position is not used: the text starts 2 layout units from the left at
        // half the view's height.
        if (item->text) {
            grtext_QueueColor(static_cast<int>(item->color));
            grtext_QueueString(Px(2), ViewHeight / 2, item->text);
        }
        break;
    default:
        break;
    }
}

void hud_DrawCounterItem(HudItem *item) {
    // In a multiplayer game the score shows just when this game flag is set; single player always
    // shows it.
    if (Multiplayer() && !(Netgame->flags & 0x4)) return;
    char text[64];
    std::snprintf(text, sizeof text, "%s: %d ", loc_StringById(766), Local().score);
    int right = Px(item->x - (ScreenWidth - ViewWidth) * HudScaleX);
    grtext_QueueColor(static_cast<int>(item->color));
    grtext_QueueAlpha(192);
    // The text's own width is taken off, so its end stays in place and longer scores grow to the
    // left.
    grtext_QueueString(right - grtext_TextWidth(text), Py(item->y), text);
    if (ScoreNotice.time_left > 0) {
        std::snprintf(text, sizeof text, "%d   ", ScoreNotice.points);
        // Full strength until half a second remains, then a fade: 0.5 s gives 192, 0.25 s gives
        // 96.
        int alpha = static_cast<int>(ScoreNotice.time_left * 384.0f);
        grtext_QueueAlpha(alpha < 192 ? alpha : 192);
        grtext_QueueString(right - grtext_TextWidth(text), Py(item->y) + grfont_LineHeight(HUD_FONT), text);
        // The notice runs down here alone in this code, so it waits while the counter is not being
        // drawn.
        ScoreNotice.time_left -= FrameDuration;
    }
}

void hud_DrawTimerItem(HudItem *item) {
    float left = SimScript.timerRemaining(static_cast<int>(item->timer_handle));
    if (left < 0) {
        // A negative remainder means the timer is over. Zeroing the word frees the slot without
        // disturbing the loop that called this drawer.
        item->stat = 0;
        return;
    }
    // Rounded up, so the count reaches zero when the time does: 61.2 s becomes 62 and prints
    // "T-1:02".
    int s = static_cast<int>(std::ceil(left));
    int minutes = s / 60;
    int fontHeight = grfont_LineHeight(HUD_FONT);
    // Four text lines down. The height is in pixels, so it is divided by the scale that hud_PrintF
    // will multiply in again.
    hud_PrintF(1, item->color, 192, 0, 0, int(4 * fontHeight / HudScaleY), "T-%d:%02d", minutes,
               s - 60 * minutes);
}

void hud_RenderStats(uint16_t mask) {
    grtext_ClearQueue();
    grtext_QueueFont(HUD_FONT);
    grtext_QueueScale(TextScale);
    FpsCountdown -= FrameDuration;
    // A loop, because a slow frame can span several quarters: a countdown of 0.25 less a frame of
    // 0.75 is -0.5 and takes two steps.
    while (FpsCountdown < 0) {
        FpsCountdown += 0.25f;
        FpsValue = Game.frameRate();
    }
    if (mask & STAT_FPS) hud_PrintF(0, HUD_GREEN, 192, 0, 10, 10, "FPS: %.1f", static_cast<double>(FpsValue));
    for (HudItem &it : Items) {
        if (IsFree(it) || !(it.stat & mask)) continue;
        // hud_RenderItems draws these across the whole screen in that state; drawing them here too
        // would show them twice.
        if ((it.flags & HUDF_SCREEN) && HudFullScreen) continue;
        DrawItemOf(&it);
    }
    if (DemoState == DEMO_RECORDING)
        hud_DrawText(1, 0x0000FF, 192, 0, 0, 300, loc_StringById(400));
    else if (DemoState == DEMO_PLAYBACK && !DemoMakingMovie)
        hud_DrawText(1, 0x0000FF, 192, 0, 0, 300, loc_StringById(DemoAlternateState ? 413 : 401));
    hud_DrawControlsHelp();
    if ((mask & STAT_MESSAGES) && !HudFullScreen) hud_UpdateMessages();
    // Up to here text was just queued, so it goes out after the pictures of the items.
    grtext_DrawAll();
}

void hud_Render() {
    trace_Record("hud_Render");
    renderer_SetOverlayMode(OVERLAY_NONE);
    // On a screen 640 wide, a view of 500 sets this and one of 600 does not.
    HudFullScreen = ViewWidth <= ScreenWidth * 0.8f;
    SetWindow(ViewX, ViewY, ViewWidth, ViewHeight);
    float share = ScreenWidth > 0 ? static_cast<float>(ViewWidth) / static_cast<float>(ScreenWidth) : 1.0f;
    // Text shrinks in steps with the view: 500 of 640 is a share of 0.78 and gives 0.8, while 320
    // gives 0.5 and so 0.6.
    TextScale = share > 0.8f ? 1.0f : share > 0.6f ? 0.8f : 0.6f;
    const PlayerRecord &p = Local();
    Object *guided = p.guided_weapon;
    // Guiding a weapon in the main view replaces the whole HUD with a label and a cross. If a
    // small view shows the weapon, the main view keeps its normal HUD.
    if (guided && !smallview_ShowsObject(guided->handle)) {
        if (!CinematicRunning) {
            grtext_ClearQueue();
            grtext_QueueFont(HUD_FONT);
            // 50 pixels above the middle, turned into layout units because hud_DrawText scales y
            // again.
            hud_DrawText(1, 0xFF0000, 192, 0, 0, int((WinH / 2 - 50) / HudScaleY), loc_StringById(547));
            grtext_DrawAll();
            DrawOverlayCross(6, HUD_GREEN);
        }
    } else if (p.flags & PF_ZOOMED) {
        if (!CinematicRunning) {
            grtext_ClearQueue();
            grtext_QueueFont(HUD_FONT);
            int y = int((WinH / 2 - 50) / HudScaleY);
            hud_DrawText(1, 0xFF0000, 192, 0, 0, y, loc_StringById(548));
            char zoom[64];
            loc_Format(zoom, sizeof zoom, 549, static_cast<double>(p.zoom_distance));
            hud_DrawText(1, 0xFF0000, 192, 0, 0, y + int(grfont_LineHeight(HUD_FONT) / HudScaleY), zoom);
            grtext_DrawAll();
            DrawOverlayCross(8, (p.flags & PF_ZOOM_SIGHT) ? 0xFF0000 : HUD_GREEN);
        }
    } else if (!(p.flags & PF_NO_HUD)) {
        // These two modes get the items, the cockpit and the reticle, in that order. The other
        // modes get the items alone, and not even those during a cinematic.
        if (Mode == HUD_FULLSCREEN || Mode == HUD_COCKPIT) {
            hud_RenderStats(HudStatMask);
            cockpit_Draw();
            if (ReticleOption) hud_DrawReticle();
        } else if (!CinematicRunning) {
            hud_RenderStats(HudStatMask);
        }
    }
    if (Multiplayer()) gamedll_CallEvent(EVT_HUD_DRAWN, &GameModuleEventData);
    // The drawers leave the depth test off, so it is put back for whatever is drawn next.
    renderer_EnableDepthTest(true);
}

void hud_RenderItems() {
    trace_Record("hud_RenderItems");
    if (HudFullScreen) {
        int sx = WinX, sy = WinY, sw = WinW, sh = WinH;
        // The scales must fit the whole screen for these items. The view's window is put back
        // afterwards, so later drawing keeps its positions.
        SetWindow(0, 0, ScreenWidth, ScreenHeight);
        grtext_ClearQueue();
        grtext_QueueFont(HUD_FONT);
        for (HudItem &it : Items)
            if (!IsFree(it) && (it.flags & HUDF_SCREEN) && (it.stat & HudStatMask)) DrawItemOf(&it);
        if (HudStatMask & STAT_MESSAGES) hud_UpdateMessages();
        grtext_DrawAll();
        SetWindow(sx, sy, sw, sh);
    }
    // The log windows are moved and drawn whatever the size of the view.
    GameMessageWindow.ScrollStep();
    GameMessageWindow.Draw();
    HudLogWindow.ScrollStep();
    HudLogWindow.Draw();
}

void hud_RenderBackgroundItems() {
    trace_Record("hud_RenderBackgroundItems");
    if (!HudFullScreen) return;
    // The same test as in hud_RenderItems, so that what is drawn there is also what gets painted
    // over here. The two have to be changed together.
    for (HudItem &it : Items)
        if (!IsFree(it) && (it.flags & HUDF_SCREEN) && (it.stat & HudStatMask)) hud_ClearRects(it.rects, 0);
    if (HudStatMask & STAT_MESSAGES) hud_ClearMessageRects();
}

// The reticle --------------------------------------------------------------------------------------------

namespace {
void ComputeReticleMasks();
}

// A negative mode reads nothing and leaves the loaded prefix empty. Old handles are overwritten,
// so hud_FreeReticle has to come first when images are held.
void hud_LoadReticle(int mode) {
    for (int i = 0; i < RETICLE_PARTS; i++) {
        for (int k = 0; k < 2; k++) {
            const char *name = k == 0 ? ReticleParts[i].lit : ReticleParts[i].unlit;
            ReticleImages[i][k] = -1;
            if (mode < 0 || !name) continue;
            char path[80];
            std::snprintf(path, sizeof path, "%s%s", HudReticlePrefix, name);
            BitmapHandle b = bitmap_LoadFile(path, false, 0);
            // Results of 0 or less are all kept as -1, so the drawing code needs just one test for
            // a missing image.
            ReticleImages[i][k] = b > 0 ? b : -1;
        }
    }
    std::snprintf(ReticleLoadedPrefix, sizeof ReticleLoadedPrefix, "%s", mode < 0 ? "" : HudReticlePrefix);
}

void hud_FreeReticle() {
    for (auto &part : ReticleImages)
        for (BitmapHandle &b : part) {
            if (b > 0) bitmap_Release(b);
            b = -1;
        }
    // Emptied so that ReticleHeld fails and the next HUD file reads the images again.
    ReticleLoadedPrefix[0] = 0;
}

// -1 for a part out of range, the same answer as for a part without an image.
BitmapHandle hud_ReticleImage(int part, bool lit) {
    return part >= 0 && part < RETICLE_PARTS ? ReticleImages[part][lit ? 0 : 1] : -1;
}
uint32_t hud_ReticlePrimaryMask() {
    return PrimaryMask;
}
uint32_t hud_ReticleSecondaryMask() {
    return SecondaryMask;
}

// Needed after a change of secondary weapon: hud_DrawReticle by itself notices just a new primary
// slot or quad state.
void hud_UpdateReticleWeapons() {
    trace_Record("hud_UpdateReticleWeapons");
    ComputeReticleMasks();
}

namespace {
void ComputeReticleMasks() {
    Object *ship = Ship();
    // Leaves early with the old masks intact when the player's object is not one that carries
    // weapons.
    if (!ShipCanCarry(ship)) return;
    const PlayerRecord &p = Local();
    int guns = ShipGuns(ship);
    PrimaryMask = SecondaryMask = 0;
    if (const BatteryDef *bd = SlotBattery(p.primary)) {
        bool quad = Quad(ship, p.primary);
        // The masks of the firing steps are joined, so the reticle shows each gun the battery uses
        // in turn: steps 01 and 10 (binary) give 11. LitGuns then picks out the present step.
        for (int m = 0; m < bd->num_masks && m < MAX_WB_FIRING_MASKS; m++)
            PrimaryMask |= GunsOf(bd->gp_fire_masks[m], bd->gp_quad_fire_mask, quad, guns);
        PrimaryMask = MoveSlotSixCentre(PrimaryMask, p.primary);
    }
    if (const BatteryDef *bd = SlotBattery(p.secondary))
        for (int m = 0; m < bd->num_masks && m < MAX_WB_FIRING_MASKS; m++)
            SecondaryMask |= GunsOf(bd->gp_fire_masks[m], 0, false, guns);
}
} // namespace

void hud_DrawReticle() {
    Object *ship = Ship();
    if (!ShipCanCarry(ship)) return;
    const PlayerRecord &p = Local();
    bool quad = Quad(ship, p.primary);
    // The masks are kept between frames and worked out again just when the slot or the quad state
    // differs.
    if (quad != MaskQuad || p.primary != MaskSlot) ComputeReticleMasks();
    MaskQuad = quad;
    MaskSlot = p.primary;
    // Worked out on each call, unlike the masks above, because ammunition, energy and the firing
    // step change while the weapon stays the same.
    uint32_t litPrimary = LitGuns(ship, p.primary, true);
    uint32_t litSecondary = LitGuns(ship, p.secondary, false);
    for (int g = 0; g < 9; g++)
        if (PrimaryMask & (1u << g)) DrawReticlePart(PrimaryGunPart[g], (litPrimary & (1u << g)) != 0);
    for (int g = 0; g < 9; g++)
        if (SecondaryMask & (1u << g)) DrawReticlePart(SecondaryGunPart[g], (litSecondary & (1u << g)) != 0);
    int ox = HudReticleOffsetX, oy = HudReticleOffsetY;
    // Parts 16 and 17 belong to no gun mask. They appear whenever their images were loaded, to the
    // left and right of the centre.
    if (ReticleImages[16][0] >= 0)
        hud_DrawBitmap(ox + 288, oy + 230, 32, 32, 0, 0, 1, 1, ReticleImages[16][0], 192, 0);
    if (ReticleImages[17][0] >= 0)
        hud_DrawBitmap(ox + 320, oy + 230, 32, 32, 0, 0, 1, 1, ReticleImages[17][0], 192, 0);
}
