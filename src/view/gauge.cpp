/*
 * Draws the cockpit's gauges onto the monitor faces of the cockpit model. gauge_Init turns a mask
 * of gauge kinds into slots and ties each to a monitor sub-object, so the model must be loaded
 * first. gauge_RenderAll brings each slot's corners into view space when needed, runs the routine
 * for its kind, and draws the queued text last. Those routines cut or grow the corner quad and
 * pass it through gauge_DrawMonitorRegion to DrawQuad. gauge_DrawMonitorView relies on the world
 * corners that an earlier gauge_RenderAll stored.
 */
#include "view/gauge.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/clock.h"
#include "core/gamestate.h"
#include "core/localization.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "robots/weapon.h"
#include "view/cockpit.h"
#include "view/hud.h"

// Entry 0 is the primary weapon's monitor, entry 1 the secondary's. While an entry is true
// DrawWeapon leaves that monitor alone, so something else can be shown on it.
bool GaugeMonitorBusy[2] = {false, false};

namespace {

GaugeSlot Slots[MAX_GAUGES];
// Kept beside the view-space corners in the slots, because gauge_DrawMonitorView has to transform
// the same points again under another view.
Vector3 WorldCorners[MAX_GAUGES][4];
int SlotCount = 0;
int Mask = 0;
// Taken from the argument of the latest gauge_RenderAll. While true, the corners are worked out
// anew, and the weapon text and the monitor view are left out.
bool Recomputing = false;

constexpr uint32_t WEAPON_TEXT = 0x00B400;
constexpr float MONITOR_ZOOM = 0.56f;

// The monitor sub-object of a kind; its first face must have four corners.
int MonitorOf(PolyModel *pm, uint32_t property) {
    int m = cockpit_FindSubmodelWithFlag(property);
    if (m < 0 || !pm || m >= pm->subobject_count) return -1;
    const PolySubobject &s = pm->submodel[m];
    if (s.num_faces < 1 || !s.faces || s.faces[0].nverts != 4) return -1;
    return m;
}

// A slot is added even when the model has no usable monitor for it; its monitor is then -1 and
// gauge_RenderAll draws nothing for it.
void AddSlot(int kind, uint32_t property, int side = 0) {
    if (SlotCount >= MAX_GAUGES) return;
    GaugeSlot &g = Slots[SlotCount++];
    g = GaugeSlot{};
    g.model = cockpit_GetModel();
    g.kind = kind;
    g.side = side;
    g.enabled = 1;
    g.changed = 1;
    g.monitor = MonitorOf(g.model, property);
    g.start = 0;
    if (g.monitor >= 0) {
        // The corner to start from is the first one on the left half of the texture, so pictures
        // begin there however the face lists its vertices. With u values 1, 1, 0, 0 the start is 2
        // and the corners are read as 2, 3, 0, 1.
        const PolyFace &f = g.model->submodel[g.monitor].faces[0];
        for (int k = 0; k < 4; k++)
            if (f.u && f.u[k] < 0.5f) {
                g.start = k;
                break;
            }
    }
}

// The side tells the two energy slots apart; it is 0 for the other kinds.
GaugeSlot *SlotOfKind(int kind, int side = 0) {
    for (int i = 0; i < SlotCount; i++)
        if (Slots[i].kind == kind && Slots[i].side == side) return &Slots[i];
    return nullptr;
}

// Corners are kept from draw to draw, and a slot is worked out unasked only on its first draw. A
// caller whose monitors have moved in the view must pass recompute or force, or the gauges stay at
// their old places.
void UpdateCorners(int index, const Vector3 *pos, const Matrix3 *orient, const float *values, bool force) {
    GaugeSlot &g = Slots[index];
    if (!(force || Recomputing || g.changed)) return;
    const PolySubobject &s = g.model->submodel[g.monitor];
    const PolyFace &f = s.faces[0];
    for (int k = 0; k < 4; k++) {
        int v = f.vertnums[(g.start + k) % 4];
        // A bad vertex number falls back on vertex 0 instead of reading outside the array.
        if (v < 0 || v >= s.nverts) v = 0;
        Vector3 world{};
        polymodel_SubobjPointToWorldKeyed(&world, g.model, pos, orient, g.monitor, values, &s.verts[v],
                                          nullptr);
        WorldCorners[index][k] = world;
        xform_TransformPoint(&g.corners[k], &world);
    }
}

// Only the view-space position is blended; everything else is copied from a.
ViewPoint Lerp(const ViewPoint &a, const ViewPoint &b, float t) {
    ViewPoint p = a;
    p.x = a.x + (b.x - a.x) * t;
    p.y = a.y + (b.y - a.y) * t;
    p.z = a.z + (b.z - a.z) * t;
    return p;
}

// Corners and texture coordinates run in the same order round the quad. When alphas is given, each
// corner has its own alpha and vertex blending replaces the additive or plain mode.
void DrawQuad(ViewPoint q[4], const float uv[4][2], BitmapHandle bitmap, int alpha, bool additive,
              const float *alphas) {
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    // The picture lies in the plane of the monitor's own face, where a depth test could not tell
    // the two apart.
    renderer_EnableDepthTest(false);
    renderer_SetConstantAlpha(alpha);
    if (alphas)
        renderer_SetBlendMode(BLEND_VERTEX);
    else
        renderer_SetBlendMode(additive ? BLEND_ADD_CONST_TEX : BLEND_CONST_TEX);
    ViewPoint pts[4];
    ViewPoint *list[4];
    // Starting from no bits and from all eight, the loop gathers the planes that some corner is
    // beyond and those that all four are beyond.
    ClipCodePair codes{0, 0xFF};
    for (int k = 0; k < 4; k++) {
        // Working on copies leaves the slot's corners untouched, so they can be used for the next
        // picture.
        pts[k] = q[k];
        pts[k].flags = VP_TEXCOORD | VP_INTENSITY | (alphas ? VP_COLOR : 0);
        pts[k].u = uv[k][0];
        pts[k].v = uv[k][1];
        pts[k].r = pts[k].g = pts[k].b = 1.0f;
        pts[k].a = alphas ? alphas[k] : 1.0f;
        codes.or_codes |= pts[k].codes;
        codes.and_codes &= pts[k].codes;
        list[k] = &pts[k];
    }
    // A bit shared by all four corners means the whole quad is outside one edge of the view.
    if (codes.and_codes) return;
    // The monitors' corners may come round either way on the screen; they are drawn in the turn the 2D
    // pictures take, which every back end draws. The turn is read in view space, where a monitor partly off
    // the screen has it as well: the volume its corners span with the eye is the opposite of the on-screen
    // turn (screen y runs down).
    float volume = 0;
    for (int k = 1; k < 3; k++) {
        const ViewPoint &a = pts[0], &b = pts[k], &c = pts[k + 1];
        volume +=
            a.x * (b.y * c.z - b.z * c.y) + a.y * (b.z * c.x - b.x * c.z) + a.z * (b.x * c.y - b.y * c.x);
    }
    // Swapping the second and fourth corners reverses the turn. Each point carries its texture
    // coordinates with it, so the picture is not mirrored.
    if (volume > 0) std::swap(list[1], list[3]);
    xform_RenderPolygon(4, list, bitmap, TEXKIND_BITMAP, &codes);
}

// Rounding down keeps the result from 0 to 1 for negative values too: -0.25 gives 0.75.
float Fraction(float v) {
    return v - std::floor(v);
}

BitmapHandle WeaponIcon(int slot) {
    const WeaponDef *w = weapon_PlayerBatteryWeapon(LocalPlayer, slot);
    if (!w || w->icon_texture < 0) return 0;
    return gametexture_CurrentBitmap(w->icon_texture, 0, false);
}

// The text is queued twice, plain and then additive, which makes it brighter. The style goes back
// to 0 so that later text is not affected.
void WeaponText(int x, int y, const char *text) {
    grtext_QueueColor(static_cast<int>(WEAPON_TEXT));
    grtext_QueueStyle(0);
    grtext_QueueString(x, y, text);
    grtext_QueueStyle(GRTEXT_STYLE_ADDITIVE);
    grtext_QueueString(x, y, text);
    grtext_QueueStyle(0);
}

void DrawWeapon(int index, bool primary) {
    GaugeSlot &g = Slots[index];
    if (GaugeMonitorBusy[primary ? 0 : 1]) return;
    const PlayerRecord &p = Players[LocalPlayer];
    int slot = primary ? p.primary : p.secondary;
    gauge_DrawMonitorImage(index, WeaponIcon(slot), 127, false);
    // The icon is already drawn at this point; only the text is skipped. The slot number must be
    // below 20 before it picks strings and ammunition.
    if (Recomputing || slot < 0 || slot >= 20) return;
    // A copy is projected, and the text is then laid out from it in screen pixels with the HUD's
    // scale.
    ViewPoint c0 = g.corners[0];
    xform_PointToScreen(&c0);
    float xs = HudScaleX, ys = HudScaleY;
    float sx = c0.sx, sy = c0.sy;
    // Each weapon has two neighbouring strings: slot 3 uses 204 and 205.
    const char *line1 = loc_StringById(198 + 2 * slot);
    const char *line2 = loc_StringById(199 + 2 * slot);
    float lineY = sy + 10 * ys;
    WeaponText(static_cast<int>(sx + (primary ? 30 : 5) * xs), static_cast<int>(lineY), line1);
    if (line2 && line2[0]) {
        WeaponText(static_cast<int>(sx + (primary ? 35 : 10) * xs), static_cast<int>(sy + 20 * ys), line2);
        // A second name line pushes the ammunition count down: at scale 1 it stands 30 pixels
        // below the corner after one line and 40 after two.
        lineY += 10 * ys;
    }
    const BatteryDef *bd = p.ship >= 0 && p.ship < MAX_SHIPS ? &Ships[p.ship].static_wb[slot] : nullptr;
    int amount = p.ammo[slot];
    char text[32];
    if (primary) {
        // A primary weapon that uses no ammunition shows no count, while a secondary always shows
        // one.
        if (!bd || bd->ammo_usage <= 0) return;
        // With this flag the amount is counted in tenths, so 125 is shown as 12.5.
        if (Ships[p.ship].fire_flags[slot] & 0x8)
            std::snprintf(text, sizeof text, "%d.%d", amount / 10, amount % 10);
        else
            std::snprintf(text, sizeof text, "%d", amount);
        WeaponText(static_cast<int>(sx + 40 * xs), static_cast<int>(lineY + 20 * ys), text);
    } else {
        std::snprintf(text, sizeof text, "%d", amount);
        WeaponText(static_cast<int>(sx + 15 * xs), static_cast<int>(lineY + 20 * ys), text);
    }
}

void DrawShields(int index) {
    const Object *ship = player_Ship(LocalPlayer);
    float f = std::fmin((ship ? ship->shields : 0) / 100.0f, 1.0f);
    // Weaker shields give a higher ring number. At 60 shields, 0.3 times 5 is 1.5, which rounds up
    // to ring 2; above 90 the result is held at 0. Below about 10 it reaches 5 and no ring is
    // drawn.
    int ring = static_cast<int>(std::ceil((0.9f - f) * 5.0f));
    if (ring >= 5) return;
    if (ring < 0) ring = 0;
    gauge_DrawMonitorImage(index, HudBitmaps.shield_rings[ring], 255, false);
}

// Splits the monitor across: the spent part above the line is drawn faint, the rest below it at
// full strength. Energy of 75 puts the line a quarter of the way down.
void DrawEnergy(int index) {
    GaugeSlot &g = Slots[index];
    float f = std::fmin(Players[LocalPlayer].energy / 100.0f, 1.0f);
    if (f < 0) f = 0;
    float cut = 1.0f - f;
    ViewPoint a = Lerp(g.corners[0], g.corners[3], cut), b = Lerp(g.corners[1], g.corners[2], cut);
    ViewPoint upper[4] = {g.corners[0], g.corners[1], b, a};
    ViewPoint lower[4] = {a, b, g.corners[2], g.corners[3]};
    // The second energy gauge mirrors the picture by swapping its left and right edges.
    float u0 = g.side ? 1.0f : 0.0f, u1 = g.side ? 0.0f : 1.0f;
    // The texture is cut at the same share as the quad, so the two parts join into one undistorted
    // picture. A part with no height is skipped.
    if (cut > 0) gauge_DrawMonitorRegion(upper, HudBitmaps.energy, u0, 0, u1, cut, 64, false);
    if (f > 0) gauge_DrawMonitorRegion(lower, HudBitmaps.energy, u0, cut, u1, 1, 255, false);
}

// Works like the energy gauge but splits from left to right, with 5 as the full charge: a charge
// of 2 lights the left 0.4 of the picture.
void DrawAfterburner(int index) {
    GaugeSlot &g = Slots[index];
    float f = Players[LocalPlayer].afterburner_charge / 5.0f;
    if (f < 0) f = 0;
    if (f > 1) f = 1;
    ViewPoint top = Lerp(g.corners[0], g.corners[1], f), bottom = Lerp(g.corners[3], g.corners[2], f);
    ViewPoint left[4] = {g.corners[0], top, bottom, g.corners[3]};
    ViewPoint right[4] = {top, g.corners[1], g.corners[2], bottom};
    if (f > 0) gauge_DrawMonitorRegion(left, HudBitmaps.afterburner, 0, 0, f, 1, 255, false);
    if (f < 1) gauge_DrawMonitorRegion(right, HudBitmaps.afterburner, f, 0, 1, 1, 64, false);
}

void DrawShip(int index) {
    GaugeSlot &g = Slots[index];
    const Object *ship = player_Ship(LocalPlayer);
    int alpha = 255;
    if (ship && ship->effect && (ship->effect->flags & EF_CLOAKED)) {
        float left = ship->effect->cloak_time;
        // With 3 or more of the cloak left the ship picture is invisible. Below that it pulses
        // between alpha 1 and 255, once for each unit of time, as a sign that the cloak is running
        // out.
        alpha = left >= 3.0f ? 0 : static_cast<int>(128.0f - std::sin(Fraction(left) * 6.2831853f) * 127.0f);
    }
    gauge_DrawMonitorImage(index, HudBitmaps.ship, alpha, false);
    // The additive second pass brightens the picture laid down by the first.
    gauge_DrawMonitorImage(index, HudBitmaps.ship, alpha, true);
    if (!(Players[LocalPlayer].flags & PF_INVULNERABLE)) return;
    // The invulnerable picture grows and fades with the fraction of the clock, then starts again.
    // At 0.5 each corner is 0.03 further out on both axes and the alpha is 191.
    float f = Fraction(GameClock), d = f * 0.06f;
    ViewPoint grown[4];
    float cx = 0, cy = 0;
    for (const ViewPoint &c : g.corners)
        cx += c.x / 4, cy += c.y / 4;
    for (int k = 0; k < 4; k++) {
        grown[k] = g.corners[k];
        grown[k].x += grown[k].x < cx ? -d : d;
        grown[k].y += grown[k].y < cy ? -d : d;
        // A corner that has moved may have crossed an edge of the view, so the codes copied with
        // it no longer hold.
        xform_ComputeClipCodes(&grown[k]);
    }
    int a = static_cast<int>((1.0f - 0.5f * f) * 255.0f);
    gauge_DrawMonitorRegion(grown, HudBitmaps.invulnerable, 0, 0, 1, 1, a, false);
    gauge_DrawMonitorRegion(grown, HudBitmaps.invulnerable, 0, 0, 1, 1, a, true);
}

} // namespace

// Old slots are dropped first, so it can be called again with another mask. Slots are numbered in
// the order of the mask's bits, which need not be the order they are drawn in.
void gauge_Init(int mask) {
    gauge_Free();
    Mask = mask;
    for (int bit = 0; bit < 16; bit++) {
        // The masked value is either zero or one single flag, so bits without a gauge fall through
        // to the default and take no slot.
        switch (mask & (1 << bit)) {
        case GGF_SHIELDS:
            AddSlot(GGF_SHIELDS, SOF_MONITOR6);
            break;
        case GGF_ENERGY:
            AddSlot(GGF_ENERGY, SOF_MONITOR4, 0);
            AddSlot(GGF_ENERGY, SOF_MONITOR5, 1);
            break;
        case GGF_PRIMARY:
            AddSlot(GGF_PRIMARY, SOF_MONITOR1);
            break;
        case GGF_SECONDARY:
            AddSlot(GGF_SECONDARY, SOF_MONITOR3);
            break;
        case GGF_SHIP:
            AddSlot(GGF_SHIP, SOF_MONITOR2);
            break;
        case GGF_AFTERBURNER:
            AddSlot(GGF_AFTERBURNER, SOF_MONITOR7);
            break;
        default:
            break;
        }
    }
}

void gauge_Free() {
    for (GaugeSlot &g : Slots)
        g = GaugeSlot{};
    SlotCount = 0;
    Mask = 0;
}

// Bit i stands for slot i and not for a gauge kind, and the energy gauges take two slots.
void gauge_EnableMask(int bits) {
    for (int i = 0; i < MAX_GAUGES; i++)
        if (bits & (1 << i)) Slots[i].enabled = 1;
}

void gauge_DisableMask(int bits) {
    for (int i = 0; i < MAX_GAUGES; i++)
        if (bits & (1 << i)) Slots[i].enabled = 0;
}

const GaugeSlot *gauge_Slot(int index) {
    return index >= 0 && index < SlotCount ? &Slots[index] : nullptr;
}
int gauge_Count() {
    return SlotCount;
}
int gauge_Mask() {
    return Mask;
}

// The first texture pair belongs to corner 0 and the second to corner 2, so a u0 above u1 mirrors
// the picture. A negative bitmap draws nothing.
void gauge_DrawMonitorRegion(ViewPoint corners[4], BitmapHandle bitmap, float u0, float v0, float u1,
                             float v1, int alpha, bool additive) {
    if (bitmap < 0) return;
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    DrawQuad(corners, uv, bitmap, alpha, additive, nullptr);
}

void gauge_DrawMonitorImage(int slot, BitmapHandle bitmap, int alpha, bool additive) {
    if (slot < 0 || slot >= SlotCount) return;
    gauge_DrawMonitorRegion(Slots[slot].corners, bitmap, 0, 0, 1, 1, alpha, additive);
}

void gauge_DrawMonitorBitmap(ViewPoint corners[4], BitmapHandle bitmap, float fraction,
                             const float alphas[4]) {
    if (bitmap < 0) return;
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The fraction runs from 0 to 1 and becomes the constant alpha: 0.5 gives 127.
    DrawQuad(corners, uv, bitmap, static_cast<int>(fraction * 255.0f), false, alphas);
}

void gauge_RenderAll(const Vector3 *position, const Matrix3 *orientation, const float *values, bool recompute,
                     bool force) {
    Recomputing = recompute;
    // Text left in the queue by others would otherwise be drawn along with the gauges.
    grtext_ClearQueue();
    grtext_QueueFont(HUD_FONT);
    float share = ScreenWidth > 0 ? static_cast<float>(ViewWidth) / static_cast<float>(ScreenWidth) : 1.0f;
    // Text shrinks in steps with the view: a view 480 wide on a 640 screen is a share of 0.75 and
    // gets scale 0.8.
    grtext_QueueScale(share > 0.8f ? 1.0f : share > 0.6f ? 0.8f : 0.6f);
    // Energy is listed twice so that its second turn takes the slot of side 1.
    static const int Order[] = {GGF_PRIMARY, GGF_SECONDARY, GGF_SHIELDS,    GGF_SHIP,
                                GGF_ENERGY,  GGF_ENERGY,    GGF_AFTERBURNER};
    int energySide = 0;
    for (int kind : Order) {
        if (!(Mask & kind)) continue;
        GaugeSlot *g = SlotOfKind(kind, kind == GGF_ENERGY ? energySide++ : 0);
        if (!g) continue;
        int index = static_cast<int>(g - Slots);
        if (g->monitor >= 0) {
            UpdateCorners(index, position, orientation, values, force);
            switch (kind) {
            case GGF_PRIMARY:
                DrawWeapon(index, true);
                break;
            case GGF_SECONDARY:
                DrawWeapon(index, false);
                break;
            case GGF_SHIELDS:
                DrawShields(index);
                break;
            case GGF_SHIP:
                DrawShip(index);
                break;
            case GGF_ENERGY:
                DrawEnergy(index);
                break;
            case GGF_AFTERBURNER:
                DrawAfterburner(index);
                break;
            default:
                break;
            }
        }
        // From now on the stored corners are reused until a caller asks for new ones.
        g->changed = 0;
    }
    // Drawn after all the pictures, so no monitor image covers the text.
    grtext_DrawAll();
}

// Gives the screen rectangle of a weapon monitor as the viewer object sees it. On success the view
// begun here is still in force at return; on failure none was begun.
bool gauge_DrawMonitorView(int monitor, int *x0, int *y0, int *x1, int *y1) {
    if (Recomputing) return false;
    GaugeSlot *g = SlotOfKind(monitor == 0 ? GGF_PRIMARY : GGF_SECONDARY);
    if (!g || g->monitor < 0 || !ViewerObject) return false;
    int index = static_cast<int>(g - Slots);
    xform_BeginView(&ViewerObject->pos, &ViewerObject->orient, MONITOR_ZOOM);
    ViewPoint a, b;
    xform_TransformPoint(&a, &WorldCorners[index][0]);
    // Corners 0 and 2 lie diagonally opposite, which is enough to span the rectangle.
    xform_TransformPoint(&b, &WorldCorners[index][2]);
    xform_PointToScreen(&a);
    xform_PointToScreen(&b);
    *x0 = static_cast<int>(a.sx);
    *y0 = static_cast<int>(a.sy);
    *x1 = static_cast<int>(b.sx) + 2;
    *y1 = static_cast<int>(b.sy) + 2;
    return true;
}
