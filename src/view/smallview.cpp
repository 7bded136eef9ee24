/*
 * Runs the small camera views laid over the main one, in the cockpit's monitors or in squares
 * along the bottom. smallview_Create fills a slot, setting aside a permanent view that a temporary
 * one covers, and smallview_Close brings that view back. smallview_DrawAll is meant to run once a
 * frame: it looks up the object of each open view by handle, draws through DrawOne and counts down
 * the timed views. A view whose object is gone shows static for a moment and then closes through
 * the same timer.
 */
#include "view/smallview.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/gamecalls.h"
#include "core/gamestate.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/3d/xform.h"
#include "graphics/grtext/grfont.h"
#include "graphics/grtext/grtext.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/battery.h"
#include "view/cockpit.h"
#include "view/gauge.h"
#include "view/hud.h"
#include "view/render.h"
#include "world/fvi.h"
#include "world/roomflags.h"

bool SmallViewGuided = false;

namespace {

// An object of -1 is what marks a slot as closed, in Views and in Saved alike.
constexpr SmallView CLOSED_VIEW{-1, 0, 0, 0.726f, -1, {}};
SmallView Views[NUM_SMALL_VIEWS] = {CLOSED_VIEW, CLOSED_VIEW, CLOSED_VIEW};
SmallView Saved[NUM_SMALL_VIEWS] = {CLOSED_VIEW, CLOSED_VIEW, CLOSED_VIEW};
// The handle of the guided weapon being shown, kept so that smallview_Close can tell when that
// view ends; -1 when there is none.
int GuidedHandle = -1;
int StaticTexture = -2; // -2 not looked up yet

constexpr float STATIC_TIME = 0.25f;
constexpr float DEFAULT_ZOOM = 0.726f;
constexpr float TERRAIN_CEILING = 350.0f;
constexpr uint32_t PF_NO_HUD = 0x100000;

void Clear(SmallView &v) {
    v = CLOSED_VIEW;
}

bool Valid(int view) {
    return view >= 0 && view < NUM_SMALL_VIEWS;
}

// Gun points exist only on polygon models; a gun number at or past the model's count is refused,
// and smallview_Create then uses the object's own eye.
bool HasGun(Object *obj, int gun) {
    if (gun < 0 || !(obj->flags & OF_POLYGON_MODEL)) return false;
    const PolyModel *pm = polymodel_Get(obj->rend.pm.model_num);
    return pm && gun < pm->n_guns;
}

// Views 0 and 2 hold monitors 0 and 1 of the gauges; view 1 marks neither.
void MarkMonitor(int view, bool busy) {
    if (view == 0) GaugeMonitorBusy[0] = busy;
    if (view == 2) GaugeMonitorBusy[1] = busy;
}

// The eye of a view: a gun point, or the object itself.
void Eye(const SmallView &v, Object *obj, Vector3 *pos, Matrix3 *orient, int *room) {
    *pos = obj->pos;
    *orient = obj->orient;
    *room = obj->room;
    if (v.gun_point < 0) return;
    Vector3 dir;
    if (!weapon_GunPointWorld(pos, &dir, obj, v.gun_point)) return;
    mat_FromVectors(orient, &dir, nullptr, nullptr);
    // A gun point may lie in another room than its object's centre, so a ray from the centre to
    // the gun finds the room the view must be drawn from.
    CastQuery q = fvi_Query(&obj->pos, pos, obj->room, 0, static_cast<int>(obj - Objects), nullptr, 0);
    CastResult r{};
    fvi_Cast(&q, &r);
    *room = r.end_room;
}

void DrawStatic(const SmallView &v, int w, int h) {
    // The result is kept even when the lookup fails, so the name is not searched for again until
    // smallview_ResetAll.
    if (StaticTexture == -2) StaticTexture = gametexture_LookupByName("Static");
    if (StaticTexture < 0) return;
    const TextureInfo &t = GameTextures[StaticTexture];
    BitmapHandle b = -1;
    if (t.flags & TF_ANIMATED) {
        if (t.image < 0 || t.image >= MAX_VCLIPS) return;
        vclip_LoadFrames(t.image);
        const VClip &clip = GameVClips[t.image];
        if (clip.num_frames <= 0 || !clip.frames) return;
        // The time left runs down from 0.25, so elapsed time × 4 is the share of the clip played:
        // with 8 frames and 0.125 left, 0.125 × 8 × 4 gives frame 4.
        int frame = static_cast<int>((STATIC_TIME - v.time) * clip.num_frames * 4);
        // At zero time left the sum gives num_frames, one past the end. A static view opened with
        // more than 0.25 seconds gives a negative number and holds the first frame.
        if (frame >= clip.num_frames) frame = clip.num_frames - 1;
        if (frame < 0) frame = 0;
        b = clip.frames[frame];
    } else {
        b = gametexture_CurrentBitmap(StaticTexture, 0, false);
    }
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(255);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_EnableDepthTest(false);
    renderer_DrawBitmapRect(0, 0, w, h, b, 0, 0, 1, 1, 1.0f, -1, nullptr);
}

void Outline(uint32_t color, int w, int h) {
    renderer_SetSolidColor(color);
    renderer_DrawLine2D(0, 0, w - 1, 0);
    renderer_DrawLine2D(w - 1, 0, w - 1, h - 1);
    renderer_DrawLine2D(w - 1, h - 1, 0, h - 1);
    renderer_DrawLine2D(0, h - 1, 0, 0);
}

// obj may be null only when SVF_STATIC is set, which smallview_DrawAll sees to; the static branch
// does not touch it.
void DrawOne(SmallView &v, Object *obj, int left, int top, int right, int bottom, int border) {
    int w = right - left, h = bottom - top;
    // An empty rectangle leaves before beginFrame, so beginFrame and endFrame stay paired.
    if (w <= 0 || h <= 0) return;
    Game.beginFrame(left, top, right, bottom, false, true);
    if (v.flags & SVF_STATIC) {
        DrawStatic(v, w, h);
    } else {
        Vector3 pos;
        Matrix3 orient;
        int room;
        Eye(v, obj, &pos, &orient, &room);
        Object *saved = ViewerObject;
        // The view's object is the viewer only while its world is drawn; smallview_DrawAll
        // compares later views with the real viewer, so it must be put back.
        ViewerObject = obj;
        // The back-face stamps belong to the view drawn last.
        render_ResetRoomFrameStamps();
        Game.renderWorldView(obj, &pos, room, &orient, v.zoom, (v.flags & SVF_REAR_VIEW) != 0);
        ViewerObject = saved;
    }
    // A negative border means none, as for views shown in a cockpit monitor.
    if (border >= 0) Outline(static_cast<uint32_t>(border), w, h);
    float share = ScreenWidth > 0 ? static_cast<float>(ViewWidth) / static_cast<float>(ScreenWidth) : 1.0f;
    if (v.label[0]) {
        grtext_ClearQueue();
        grtext_QueueFont(HUD_FONT);
        // The label shrinks in steps with the view's share of the screen width: 0.7 gives scale
        // 0.8, and 0.6 or less gives 0.6.
        grtext_QueueScale(share > 0.8f ? 1.0f : share > 0.6f ? 0.8f : 0.6f);
        grtext_QueueColor(0x00FF00);
        grtext_QueueAlpha(255);
        grtext_QueueString((w - grtext_TextWidth(v.label)) / 2, 2, v.label);
        grtext_DrawAll();
    }
    if (v.flags & SVF_CROSSHAIR) {
        renderer_SetSolidColor(0x00FF00);
        renderer_DrawLine2D(w / 2 - w / 50, h / 2, w / 2 + w / 50, h / 2);
        renderer_DrawLine2D(w / 2, h / 2 - h / 50, w / 2, h / 2 + h / 50);
    }
    Game.endFrame();
}

} // namespace

void smallview_Rect(int view, bool bigger, int *left, int *top, int *right, int *bottom) {
    // The view's width is split into three equal columns with a square centred in each. At
    // 640×480, s is 120 and f is 213, so view 1 is centred at (319, 400) and spans 259 to 379
    // across and 340 to 460 down. A bigger view is 150 wide about the same centre.
    int s = ViewHeight / 4;
    int f = s + (ViewWidth - 3 * s) / 3;
    int cx = ViewX + view * f + f / 2;
    int cy = ViewY + ViewHeight - ViewHeight / 24 - s / 2;
    int size = bigger ? s + s / 4 : s;
    *left = cx - size / 2;
    *top = cy - size / 2;
    *right = *left + size;
    *bottom = *top + size;
}

int smallview_Create(int view, int objHandle, int flags, float time, float zoom, int gunPoint,
                     const char *label) {
    trace_Record("smallview_Create");
    if (!Valid(view)) view = 0;
    Object *obj = object_FromHandle(objHandle);
    // A dead handle returns before anything is changed, so the view already in the slot stays.
    if (!obj) return -1;
    SmallView &v = Views[view];
    // Only a permanent view is set aside. A temporary view replacing another temporary one leaves
    // the saved view alone, so it can still come back.
    if ((flags & SVF_TEMPORARY) && v.object != -1 && !(v.flags & SVF_TEMPORARY)) Saved[view] = v;
    v.object = objHandle;
    // The timed flag follows from time alone, whatever the caller passed: a time of 0 keeps the
    // view until it is closed.
    v.flags = flags & ~SVF_TIMED;
    if (time != 0) v.flags |= SVF_TIMED;
    v.time = time;
    // Scripts open views: what they give is kept within what a view can show.
    v.zoom = std::isfinite(zoom) && zoom > 0 ? zoom : DEFAULT_ZOOM;
    v.gun_point = HasGun(obj, gunPoint) ? gunPoint : -1;
    std::snprintf(v.label, sizeof v.label, "%s", label ? label : "");
    MarkMonitor(view, true);
    cockpit_RequestGaugeRedraw();
    if (Players[LocalPlayer].guided_weapon == obj) {
        SmallViewGuided = true;
        GuidedHandle = objHandle;
    }
    return view;
}

void smallview_Close(int view) {
    trace_Record("smallview_Close");
    if (!Valid(view)) return;
    SmallView &v = Views[view];
    // A closed view has nothing to take off the screen.
    if (v.object == -1 && Saved[view].object == -1) return;
    // Done before the slot is cleared, while its handle can still be compared.
    if (v.object != -1 && v.object == GuidedHandle) {
        SmallViewGuided = false;
        GuidedHandle = -1;
    }
    Clear(v);
    // The saved view takes the slot back with the time it had left, since only views in Views are
    // counted down. The monitor stays busy and is freed only when nothing returns.
    if (Saved[view].object != -1) {
        v = Saved[view];
        Clear(Saved[view]);
    } else {
        RedrawFrames = 4;
        MarkMonitor(view, false);
    }
    cockpit_RequestGaugeRedraw();
}

void smallview_CloseIfTemporary(int view) {
    if (Valid(view) && (Views[view].flags & SVF_TEMPORARY)) smallview_Close(view);
}

void smallview_ResetAll() {
    trace_Record("smallview_ResetAll");
    for (int i = 0; i < NUM_SMALL_VIEWS; i++) {
        Clear(Views[i]);
        Clear(Saved[i]);
    }
    GaugeMonitorBusy[0] = GaugeMonitorBusy[1] = false;
    SmallViewGuided = false;
    GuidedHandle = -1;
    // Makes the next static view look its texture up again.
    StaticTexture = -2;
}

int smallview_GetObject(int view) {
    return Valid(view) ? Views[view].object : OBJECT_HANDLE_NONE;
}

bool smallview_ShowsObject(int objHandle) {
    // Closed views hold -1, so without the first test a handle of -1 would match them. Views
    // waiting in Saved do not count as showing.
    for (const SmallView &v : Views)
        if (v.object != -1 && v.object == objHandle) return true;
    return false;
}

const SmallView *smallview_Get(int view) {
    return Valid(view) ? &Views[view] : nullptr;
}
const SmallView *smallview_Saved(int view) {
    return Valid(view) ? &Saved[view] : nullptr;
}

void smallview_DrawAll() {
    trace_Record("smallview_DrawAll");
    // Returns before the countdown too, so timed views stand still during letterbox.
    if (hud_GetMode() == HUD_LETTERBOX) return;
    bool anyOpen = false;
    for (const SmallView &v : Views)
        anyOpen |= v.object != -1;
    if (!anyOpen) return;
    Vector3 savedPos;
    Matrix3 savedMatrix;
    // The small views replace the view transform; the main view's is kept here and set again at
    // the end.
    xform_ViewPosition(&savedPos);
    xform_CopyViewMatrix(&savedMatrix);
    uint8_t savedLighting = RenderDetail.dynamicLighting;
    // Dynamic lighting is off for the small views only; the saved setting returns after the loop.
    RenderDetail.dynamicLighting = 0;
    bool open = cockpit_GetState() == COCKPIT_OPEN && cockpit_IsLoaded();
    bool moving = cockpit_GetState() == COCKPIT_MOVING;
    for (int i = 0; i < NUM_SMALL_VIEWS; i++) {
        SmallView &v = Views[i];
        if (v.object == -1) continue;
        Object *obj = object_FromHandle(v.object);
        bool gone =
            !obj || obj->type == OBJ_DORMANT || (room_IsCell(obj->room) && obj->pos.y >= TERRAIN_CEILING);
        // The SVF_STATIC test makes this happen once. Without it the time would be set back to
        // 0.25 each frame and the view would never close.
        if (gone && !(v.flags & SVF_STATIC)) {
            v.time = STATIC_TIME;
            v.gun_point = -1;
            v.flags |= SVF_STATIC | SVF_TIMED;
        }
        // While the cockpit moves nothing is drawn, but the countdown below still runs.
        if (!moving) {
            int left, top, right, bottom, border = -1;
            bool drawn = true;
            if (open) {
                drawn = gauge_DrawMonitorView(i == 0 ? 0 : 1, &left, &top, &right, &bottom);
                // The monitor's rectangle is relative to the main view, so the view's origin is
                // added.
                left += ViewX, right += ViewX, top += ViewY, bottom += ViewY;
            } else {
                smallview_Rect(i, (v.flags & SVF_BIGGER) != 0, &left, &top, &right, &bottom);
                border = (v.flags & SVF_TEMPORARY) ? 0xFF0000 : 0x0000FF;
            }
            // The flag is cleared in the stored view, so the rear view does not return when the
            // player's PF_NO_HUD goes away.
            if (obj && obj == ViewerObject && (v.flags & SVF_REAR_VIEW) && obj->type == OBJ_PLAYER &&
                (Players[obj->id].flags & PF_NO_HUD))
                v.flags &= ~SVF_REAR_VIEW;
            if (drawn) DrawOne(v, obj, left, top, right, bottom, border);
        }
        if (v.flags & SVF_TIMED) {
            // Counted after drawing, so even a very short view is drawn once if it has somewhere
            // to show. At 0.1 seconds a frame, 0.25 falls to 0.15, 0.05 and -0.05, and the view
            // closes on the third frame. A saved view that returns here is first drawn on the next
            // frame.
            v.time -= FrameDuration;
            if (v.time < 0) smallview_Close(i);
        }
    }
    RenderDetail.dynamicLighting = savedLighting;
    xform_BeginView(&savedPos, &savedMatrix, RenderZoom);
}
