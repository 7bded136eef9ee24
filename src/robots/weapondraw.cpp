/*
 * Draws a weapon object by the flags of its WeaponDef: a beam, a bitmap or clip frame, or a lit
 * model, with a tracer line and a ring added on top where the flags ask for them. Drawing a beam
 * also changes it. Its path is rebuilt from the owner's gun to the target stored in the shot, and
 * its remaining life is then set to 0, so the target must be chosen before the beam is drawn.
 * Renderer modes are set before use and mostly left as they are; depth writing and depth testing
 * are switched back on.
 */
#include "robots/weapondraw.h"

#include <cmath>
#include <initializer_list>

#include "core/errors/error.h"
#include "core/clock.h"
#include "core/math/fixangle.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polyeffect.h"
#include "gamedata/vclip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/battery.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "robots/weaponflight.h"
#include "world/fvi.h"

int BeamFrameCounter = 0;

namespace {
constexpr int RING_POINTS = 20;
// A twentieth of the 65536-unit turn, rounded down from 3276.8. Twenty steps reach 65520, so the
// closing gap is 16 units wider than the others, and the glow ring closes by wrapping its index
// instead of its angle.
constexpr int RING_STEP = 3276;
// Equal to the reach used when the beam's hits are worked out; if the two differ, an untargeted
// beam is drawn shorter or longer than it strikes.
constexpr float BEAM_REACH = 50.0f;
constexpr float BEAM_WIGGLE = 0.4f;
constexpr float BEAM_RADIUS = 0.3f;
constexpr int BEAM_SIDES = 5;
constexpr int BEAM_ALPHA = 51;

// Null when the id lies past the weapon table, so callers must test the result before reading
// flags.
const WeaponDef *Def(const Object *w) {
    return w->id < MAX_WEAPONS ? &Weapons[w->id] : nullptr;
}

float Clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

void Transform(ViewPoint *p, const Vector3 &world) {
    xform_TransformPoint(p, &world);
}

// Height for one unit of width: an image 64 wide and 32 high gives 0.5. A width of 0 gives a
// square instead of a division by zero.
float ImageAspect(int bitmap) {
    int w = bitmap_Width(bitmap), h = bitmap_Height(bitmap);
    return w > 0 ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
}
} // namespace

void weapon_RenderShot(Object *w) {
    const WeaponDef *d = Def(w);
    if (!d) return;
    // Hides the body alone; the tracer line and the growth ring below are still drawn for an
    // invisible shot.
    if (!(d->flags & WF_INVISIBLE)) {
        if (d->flags & WF_BEAM) {
            weapon_RenderBeam(w);
        } else if (d->flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP)) {
            Angle16 angle = 0;
            if (d->flags & WF_FIXED_ANGLE) {
                // The slot number gives a lasting angle that differs between neighbouring shots:
                // slot 70 gives 70000 % 65536 = 4464.
                angle = static_cast<Angle16>((object_Slot(w) * 1000) % 65536);
            } else {
                float period = d->phys.angular_velocity.z / 65536.0f;
                // A period of 0 would divide by zero in the next step, so such a shot stays at
                // angle 0.
                if (period != 0 && std::isfinite(period)) {
                    float t = GameClock;
                    // The clock's remainder after whole periods, in units of 65536. With a period
                    // of 2 at 5.25 s the remainder is 1.25, giving 81920, which wraps to 16384.
                    // The step through int32_t matters, as converting an out-of-range float
                    // straight to 16 bits is undefined.
                    angle = static_cast<Angle16>(
                        static_cast<int32_t>((t - period * std::floor(t / period)) * 65536.0f));
                }
            }
            int bitmap = weapon_CurrentImage(w->id, 0);
            renderer_SetBlendMode((d->flags & WF_ADDITIVE) ? BLEND_ADD_CONST_TEX : BLEND_CONST_TEX);
            renderer_SetConstantAlpha(static_cast<int>(Clamp01(d->alpha) * 255));
            renderer_SetShadeMode(SHADE_NONE);
            float width = w->size, height = w->size * ImageAspect(bitmap);
            if (d->flags & WF_PLANAR) {
                // Normalized on a copy, because the shot's own velocity must keep its length.
                Vector3 along = w->phys.velocity;
                vec_FastNormalize(&along);
                xform_DrawPlanarBitmap(&w->pos, &along, angle, width, height, bitmap);
            } else {
                xform_DrawBitmapRotated(&w->pos, angle, width, height, bitmap, -1);
            }
        } else {
            ModelDrawEffect effect{};
            if (!DetailWeaponCoronas) {
                effect.flags = 0x4000;
                polymodel_SetDrawEffect(&effect);
            }
            polymodel_DrawUniformLit(&w->pos, &w->orient, d->fire_image_handle, nullptr, 0, 1, 1, 1,
                                     0xFFFFFFFF, !DetailWeaponCoronas, true);
        }
    }
    if (d->flags & WF_TRACER) weapon_RenderTracerLine(w);
    if (d->flags & WF_GROWS) weapon_RenderGrowthExtras(w);
}

void weapon_RenderTracerLine(Object *w) {
    const WeaponDef *d = Def(w);
    Object *parent = object_FromHandle(w->parent_handle);
    if (!d || !parent) return;
    // Share of the lifetime already used, which fades the line: age 1 of 4 gives 0.25 and a near
    // alpha of 0.75 * 0.3 = 0.225. A lifetime of 0 counts as almost used up.
    float a = w->lifetime > 0 ? (GameClock - w->creation_time) / w->lifetime : 0.99999f;
    if (a > 0.99999f) a = 0.99999f;
    Vector3 far;
    // The line is as long as the distance to the owner but runs straight back along the shot's own
    // axis, so it meets the owner only if the shot flew straight from there.
    vec_ScaleAdd(&far, &w->pos, &w->orient.f, -vec_Distance(&w->pos, &parent->pos));
    ViewPoint p0{}, p1{};
    Transform(&p0, w->pos);
    Transform(&p1, far);
    for (ViewPoint *p : {&p0, &p1}) {
        p->r = d->light.red_light1;
        p->g = d->light.green_light1;
        p->b = d->light.blue_light1;
        p->flags |= VP_COLOR;
    }
    p0.a = (1 - a) * 0.3f;
    p1.a = 0;
    // Without a texture and with per-vertex blending, the line fades from the shot to nothing at
    // the far end.
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetBlendMode(BLEND_VERTEX);
    xform_DrawVertexColorLine(&p0, &p1);
}

void weapon_RenderGrowthExtras(Object *w) {
    const WeaponDef *d = Def(w);
    if (!d) return;
    if (d->flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP))
        weapon_RenderSpriteRing(w);
    else
        weapon_RenderGlowRing(w);
}

void weapon_RenderSpriteRing(Object *w) {
    const WeaponDef *d = Def(w);
    if (!d) return;
    float a = w->lifetime > 0 ? (w->lifetime - w->life_left) / w->lifetime : 0.999f;
    // Kept below 1 so that the clip index stays on the last frame: 10 frames at 0.999 give 9,
    // while 1.0 would give 10 and wrap to frame 0.
    if (a > 0.999f) a = 0.999f;
    if (a < 0) a = 0;
    int bitmap = weapon_CurrentImage(w->id, 0);
    // The clip runs once over the shot's life here, in place of the clock-driven frame fetched
    // above, which stays as the fallback for an empty clip.
    if ((d->flags & WF_IMAGE_VCLIP) && d->fire_image_handle >= 0 && d->fire_image_handle < MAX_VCLIPS) {
        const VClip &c = GameVClips[d->fire_image_handle];
        if (c.num_frames > 0 && c.frames)
            bitmap = c.frames[static_cast<int>(c.num_frames * a) % c.num_frames];
    }
    renderer_SetBlendMode(BLEND_CONST_TEX);
    renderer_SetConstantAlpha(static_cast<int>((1 - a) * 255));
    float width = w->size / 4, height = width * ImageAspect(bitmap);
    // Places 20 images on a circle of radius size in the shot's right/up plane, each turned by its
    // own angle. The ring widens as the shot's size grows.
    for (int k = 0; k < RING_POINTS; k++) {
        Angle16 angle = static_cast<Angle16>(k * RING_STEP);
        Vector3 at = w->pos;
        vec_ScaleAdd(&at, &at, &w->orient.r, angle_Cos(angle) * w->size);
        vec_ScaleAdd(&at, &at, &w->orient.u, angle_Sin(angle) * w->size);
        xform_DrawBitmapRotated(&at, angle, width, height, bitmap, -1);
    }
}

void weapon_RenderGlowRing(Object *w) {
    const WeaponDef *d = Def(w);
    if (!d) return;
    // A lifetime of 0 counts as fully used, which makes the ring transparent.
    float a = w->lifetime > 0 ? (w->lifetime - w->life_left) / w->lifetime : 1.0f;
    a = Clamp01(a);
    ViewPoint inner[RING_POINTS], outer[RING_POINTS];
    for (int k = 0; k < RING_POINTS; k++) {
        Angle16 angle = static_cast<Angle16>(k * RING_STEP);
        for (int ring = 0; ring < 2; ring++) {
            // The band lies between 80% and 100% of the size; its alpha falls from 0.3 inside to
            // 0.1 outside, scaled by the remaining life.
            float radius = ring ? w->size : w->size * 0.8f;
            Vector3 at = w->pos;
            vec_ScaleAdd(&at, &at, &w->orient.r, angle_Cos(angle) * radius);
            vec_ScaleAdd(&at, &at, &w->orient.u, angle_Sin(angle) * radius);
            ViewPoint &p = ring ? outer[k] : inner[k];
            p = ViewPoint{};
            Transform(&p, at);
            p.r = d->light.red_light1;
            p.g = d->light.green_light1;
            p.b = d->light.blue_light1;
            p.a = (1 - a) * (ring ? 0.1f : 0.3f);
            p.flags |= VP_COLOR;
        }
    }
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetBlendMode(BLEND_ADD_VERTEX);
    // Draws every second quad, 10 of 20, and lets the slot's parity choose which, so shots in
    // neighbouring slots show opposite gaps.
    int parity = object_Slot(w) % 2;
    for (int k = 0; k < RING_POINTS; k++) {
        if (k % 2 != parity) continue;
        int n = (k + 1) % RING_POINTS;
        // The corners run around the quad's edge; swapping the two outer ones would make it cross
        // itself.
        ViewPoint *quad[4] = {&inner[k], &inner[n], &outer[n], &outer[k]};
        xform_RenderPolygon(4, quad, 0, 0, nullptr);
    }
}

// Builds the whole beam anew from the owner's gun point: find the end, cut it at a wall, bend the
// line, then wrap a five-sided tube and glow discs around it. Without an owner, or with a dying
// one, nothing is drawn.
void weapon_RenderBeam(Object *beam) {
    const WeaponDef *d = Def(beam);
    Object *parent = object_FromHandle(beam->parent_handle);
    if (!d || !parent) return;
    if (parent->type == OBJ_PLAYER && parent->id < MAX_PLAYERS &&
        (Players[parent->id].flags & (PF_DYING | PF_DEAD)))
        return;
    if (parent->type != OBJ_PLAYER && (parent->flags & OF_DYING)) return;
    Vector3 start;
    weapon_GunPointWorld(&start, nullptr, parent, weapon_ShotGunPoint(beam));
    Vector3 end;
    Object *target = object_FromHandle(weapon_ShotTarget(beam));
    if (target) {
        end = target->pos;
        if (target == PlayerObject) {
            Vector3 toStart;
            float d0 = vec_UnitDelta(&toStart, &start, &target->pos);
            if (d0 < 0.5f) {
                beam->life_left = 0;
                return;
            }
            // For the local player's own ship the beam stops one unit short of the centre, on the
            // gun's side. The check above has already dropped beams too short for that.
            vec_ScaleAdd(&end, &target->pos, &toStart, 1.0f);
        }
    } else {
        vec_ScaleAdd(&end, &start, &beam->orient.f, BEAM_REACH);
    }
    CastQuery q = fvi_Query(&start, &end, beam->room, 0.0f, -1, nullptr, 0);
    CastResult hit;
    int kind = fvi_Cast(&q, &hit);
    // Walls and terrain shorten the beam; other hits leave its end alone.
    if (kind == HIT_WALL || kind == HIT_TERRAIN) end = hit.hit_point;
    Vector3 span;
    vec_Sub(&span, &end, &start);
    // A span this short gives no dependable direction for the frame built below.
    if (vec_FastMagnitude(&span) < 0.5f) {
        beam->life_left = 0;
        return;
    }
    const int segments = DetailWeaponCoronas ? 20 : 10;
    Vector3 axis = span;
    vec_FastNormalize(&axis);
    Matrix3 frame;
    mat_FromVectors(&frame, &axis, nullptr, nullptr);
    // Room for 20 segments and their closing point; raising the segment count needs a larger
    // array.
    Vector3 points[21];
    for (int i = 0; i <= segments; i++) {
        vec_ScaleAdd(&points[i], &start, &span, static_cast<float>(i) / segments);
        if (i > 0 && i < segments) {
            // Inner joints are pushed 0.4 off the axis, each 8000 units further round than the one
            // before and 5000 more per frame. In frame 2, joint 3 stands at 10000 + 16000 = 26000.
            // The end joints stay on gun and target.
            Angle16 a = static_cast<Angle16>(BeamFrameCounter * 5000 + (i - 1) * 8000);
            vec_ScaleAdd(&points[i], &points[i], &frame.r, angle_Cos(a) * BEAM_WIGGLE);
            vec_ScaleAdd(&points[i], &points[i], &frame.u, angle_Sin(a) * BEAM_WIGGLE);
        }
    }
    int bitmap = weapon_CurrentImage(beam->id, 0);
    // Scrolls the texture along the beam three times a second: at 0.25 s, 75 % 100 gives 0.75.
    float v0 = (static_cast<int>(std::floor(GameClock * 300)) % 100) * 0.01f;
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetConstantAlpha(BEAM_ALPHA);
    // The tube's sides overlap and add up; with depth writing on, the first side drawn could hide
    // those behind it.
    renderer_SetDepthWrite(false);
    for (int i = 0; i < segments; i++) {
        for (int s = 0; s < BEAM_SIDES; s++) {
            ViewPoint vp[4] = {};
            ViewPoint *list[4];
            for (int c = 0; c < 4; c++) {
                // Corners 1 and 2 belong to the next joint, corners 2 and 3 to the next side,
                // which gives an uncrossed quad.
                int seg = i + (c == 1 || c == 2 ? 1 : 0);
                int side = s + (c >= 2 ? 1 : 0);
                // Side 5 gives 65536, which wraps to angle 0 and closes the tube, while its
                // texture coordinate still reaches 1.
                Angle16 a = static_cast<Angle16>(side * 65536 / BEAM_SIDES);
                // The radius drops to 0 at the last joint, so the beam ends in a point.
                float r = seg == segments ? 0.0f : BEAM_RADIUS;
                Vector3 at = points[seg];
                vec_ScaleAdd(&at, &at, &frame.r, angle_Cos(a) * r);
                vec_ScaleAdd(&at, &at, &frame.u, angle_Sin(a) * r);
                Transform(&vp[c], at);
                vp[c].u = static_cast<float>(side) / BEAM_SIDES;
                vp[c].v = v0 + static_cast<float>(seg) / segments;
                vp[c].flags |= VP_TEXCOORD;
                list[c] = &vp[c];
            }
            xform_RenderPolygon(4, list, bitmap, 0, nullptr);
        }
    }
    float glow = 0.6f;
    // Seen from outside, the glow weakens as the beam turns across the view: full when parallel to
    // it, none at a right angle. The viewer's own beam keeps 0.6.
    if (parent != ViewerObject && ViewerObject) glow *= std::fabs(vec_Dot(&axis, &ViewerObject->orient.f));
    for (int i = 0; i <= segments; i++)
        // The glow disc is additive: its colour carries the alpha.
        polymodel_DrawGlow(&points[i], 0.2f * glow, 0.5f * glow, 1.0f * glow, nullptr, 1.2f);
    renderer_SetDepthWrite(true);
    // A beam lasts for one drawing; this ends it.
    beam->life_left = 0;
}

void weapon_DrawScreenTint(float red, float green, float blue, float alpha) {
    auto byte = [](float v) {
        int b = static_cast<int>(v * 255.0f);
        return b < 0 ? 0 : b > 255 ? 255 : b;
    };
    uint32_t color = static_cast<uint32_t>(byte(red) << 16 | byte(green) << 8 | byte(blue));
    int width = 0, height = 0;
    renderer_GetViewportSize(&width, &height);
    renderer_EnableDepthTest(false);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(byte(alpha));
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetSolidColor(color);
    ViewPoint corners[4] = {};
    const float xs[4] = {0, float(width), float(width), 0}, ys[4] = {0, 0, float(height), float(height)};
    ViewPoint *list[4];
    for (int i = 0; i < 4; i++) {
        // Corners are given directly in viewport pixels, so they skip the world transform the
        // other drawing here goes through.
        corners[i].sx = xs[i];
        corners[i].sy = ys[i];
        corners[i].z = 1.0f;
        corners[i].flags = VP_SCREEN_DONE;
        list[i] = &corners[i];
    }
    renderer_DrawPolygon(0, list, 4, 0);
    // Switched on whatever its state was before, so a caller that had it off must switch it off
    // again.
    renderer_EnableDepthTest(true);
}
