/*
 * Draws one object at a time in steps that share global state. render_DrawObject first lights the
 * object, which fills ObjectLighting, then tests and clears its visibility flag, notes AI objects
 * in ActiveRobots and branches on the render type. Polygon models go through DrawModel to
 * render_DrawModelObject, which gathers the visual effects, picks a detail level and reads
 * ObjectLighting to choose the draw call. Lighting therefore has to be set before a model is
 * drawn, and it stays in force until the next setter runs.
 */
#include "view/objrender.h"

#include <algorithm>
#include <cmath>

#include "core/errors/error.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "net/multi.h"
#include "robots/weapondraw.h"
#include "world/terrain.h"
#include "objects/marker.h"
#include "view/decoration.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polyeffect.h"
#include "objects/fireball.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "objects/ship.h"
#include "objects/spewer.h"
#include "view/render.h"
#include "world/room.h"

// Mode 0 is one colour for the whole model, 1 is light from a direction, 2 is the object's own
// lightmaps. A setter writes just the fields its mode needs, so the others keep values from an
// earlier object.
ModelLighting ObjectLighting{0, {0, -1, 0}, 1, 1, 1, 1};
// Slots in Objects of the AI-controlled objects drawn since the last render_ClearActiveRobots.
// Only the first ActiveRobotCount entries are valid, since clearing resets the count and leaves
// the old slots in place.
int16_t ActiveRobots[MAX_ACTIVE_ROBOTS];
int ActiveRobotCount = 0;
// Colours are 0xRRGGBB. With fewer than two teams the player's slot picks the entry; in team games
// the team number does, so the first four entries double as team colours.
uint32_t PlayerColors[PLAYER_COLOR_COUNT] = {
    0xFF0000, 0x0020FF, 0x00FF00, 0xFFFF00, 0x204060, 0xFF00FF, 0xFF8000, 0x808000,
    0x008000, 0x002080, 0x008080, 0x800080, 0x800000, 0x8080FF, 0xFF80FF, 0xFF8080,
    0x804000, 0x8000FF, 0x00FF80, 0xFF4000, 0x80FF00, 0xFF0080, 0x404080, 0x804040,
    0xFFC080, 0xFFFF80, 0x808040, 0x408040, 0x800040, 0xFFC000, 0xFFFFFF, 0x808080};

namespace {
// Robots drawn while a game is being played (mode 1) or in mode 4 are listed for the AI.
int TopLevelMode() {
    return Game.appMode();
}
// The game's settings ask for every ship fully lit.
bool BrightPlayers() {
    // Netgame is read without a null test; both callers get here only after finding GM_MULTI set.
    return (Netgame->flags & NF_BRIGHT_PLAYERS) != 0;
}

float Clamp01(float v) {
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

bool ModelFromKof(int model) {
    return model >= 0 && model < MAX_POLY_MODELS && PolyModels[model].used;
}
} // namespace

// These are the same types that the switch in render_DrawObject handles, where any other value
// ends in err_Fatal. A new render type has to be added in both places.
bool render_TypeDrawn(int rt) {
    return rt == RT_NONE || rt == RT_POLYOBJ || rt == RT_FIREBALL || rt == RT_WEAPON || rt == RT_FRAGMENT ||
           rt == RT_EDITOR_SPHERE || rt == RT_SHARD;
}

void render_ClearActiveRobots() {
    ActiveRobotCount = 0;
}

void render_SetUniformLighting(float r, float g, float b) {
    ObjectLighting.mode = 0;
    ObjectLighting.r = r;
    ObjectLighting.g = g;
    ObjectLighting.b = b;
}
void render_SetPointLighting(const Vector3 *direction, float r, float g, float b, float specular) {
    ObjectLighting.mode = 1;
    ObjectLighting.direction = *direction;
    ObjectLighting.r = r;
    ObjectLighting.g = g;
    ObjectLighting.b = b;
    ObjectLighting.specular = specular;
}
void render_SetLightmapLighting() {
    ObjectLighting.mode = 2;
}
void render_SetLightDirection(const Vector3 *direction) {
    ObjectLighting.direction = *direction;
}

// Blends the eight grid samples around pos, then scales by RenderRoomPulse. Samples lie 10 units
// apart from box_min, so a point 25 units along x has coordinate 2.5 and lies halfway between
// samples 2 and 3. A room without a grid gives plain white, without the pulse.
void render_SampleRoomLight(const Vector3 *pos, const Room *room, float *r, float *g, float *b) {
    *r = *g = *b = 1;
    int w = room->volume_width, h = room->volume_height, d = room->volume_depth;
    // A grid with a count of zero is no grid.
    if (!room->volume_light || w <= 0 || h <= 0 || d <= 0) return;
    float c[3] = {(pos->x - room->box_min.x) * 0.1f, (pos->y - room->box_min.y) * 0.1f,
                  (pos->z - room->box_min.z) * 0.1f};
    int n[3] = {w, h, d};
    int lo[3], hi[3];
    float f[3];
    for (int k = 0; k < 3; k++) {
        // A point outside the box takes the light at its border. Non-finite coordinates become 0
        // first, because converting them to int would be undefined.
        float v = std::isfinite(c[k]) ? std::clamp(c[k], 0.0f, static_cast<float>(n[k] - 1)) : 0;
        lo[k] = static_cast<int>(v);
        // At the last sample hi equals lo, which keeps the index inside the grid; a grid one
        // sample thick works the same way with both at 0.
        hi[k] = std::min(lo[k] + 1, n[k] - 1);
        f[k] = v - lo[k];
    }
    float sum[3] = {0, 0, 0};
    // Bits 0, 1 and 2 of corner select the low or high sample on x, y and z. The eight weights add
    // up to 1: with fractions 0.5, 0 and 0, corners 0 and 1 count half each and the rest nothing.
    for (int corner = 0; corner < 8; corner++) {
        int x = corner & 1 ? hi[0] : lo[0], y = corner & 2 ? hi[1] : lo[1], z = corner & 4 ? hi[2] : lo[2];
        float wgt =
            (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
        // x runs fastest in the grid, then y, then z.
        uint8_t cell = room->volume_light[x + w * (y + h * z)];
        // A cell packs three bits of red, three of green and two of blue, each scaled to 0..1. The
        // byte 0x93 gives red 4/7, green 4/7 and blue 1.
        sum[0] += wgt * ((cell >> 5) & 7) / 7.0f;
        sum[1] += wgt * ((cell >> 2) & 7) / 7.0f;
        sum[2] += wgt * (cell & 3) / 3.0f;
    }
    *r = sum[0] * RenderRoomPulse;
    *g = sum[1] * RenderRoomPulse;
    *b = sum[2] * RenderRoomPulse;
}

// Unlike the outdoor version this does not set OF_VISIBLE, so an indoor object must already carry
// the flag when render_DrawObject reaches its test. Objects without a usable polygon model get
// full white.
bool render_LightIndoorObject(Object *obj) {
    int model = obj->render_type == RT_POLYOBJ ? obj->rend.pm.model_num : -1;
    if (obj->lighting_type == LT_NONE || !ModelFromKof(model)) {
        render_SetUniformLighting(1, 1, 1);
        return true;
    }
    if (obj->lighting_type == LT_VERTEX || RendererNoLightmaps) {
        float c[3] = {1, 1, 1};
        Vector3 down{0, -1, 0};
        EffectInfo *e = obj->effect;
        bool indoor =
            obj->room >= 0 && obj->room <= highest_room && !(Rooms[obj->room].flags & ROOMF_OUTSIDE);
        // Without EF_ROOM_BLEND_ON the colour stays white and the room's light grid is not
        // consulted.
        if (e && (e->flags & EF_ROOM_BLEND_ON) && indoor) {
            const Vector3 &at = RenderMirrorPass ? obj->last_pos : obj->pos;
            render_SampleRoomLight(&at, &Rooms[obj->room], &c[0], &c[1], &c[2]);
            // Mixes in the light of a second room, so the colour can change gradually between the
            // two. A blend of 0.25 takes three quarters from the object's own room and one quarter
            // from blend_room.
            if ((e->flags & EF_ROOM_BLEND) && e->blend_room >= 0 && e->blend_room <= highest_room &&
                Rooms[e->blend_room].used) {
                float o[3];
                render_SampleRoomLight(&e->blend_pos, &Rooms[e->blend_room], &o[0], &o[1], &o[2]);
                for (int k = 0; k < 3; k++)
                    c[k] = (1 - e->blend) * c[k] + e->blend * o[k];
            }
            for (int k = 0; k < 3; k++)
                c[k] = std::min(1.0f, c[k] + e->light_sum[k]);
        }
        // Robots keep at least a tenth of full light in each channel, so they do not go black in a
        // dark room.
        if (obj->type == OBJ_ROBOT)
            for (float &v : c)
                v = std::max(v, 0.1f);
        if (obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS) {
            if (GameModeFlags & GM_MULTI) {
                if (BrightPlayers()) {
                    c[0] = c[1] = c[2] = 1;
                } else {
                    // A moving ship is lit more brightly, up to double at speed 20. At speed 10
                    // the factor is 1.5, which turns 0.4 into 0.6; the result is capped at 1.
                    float speed = vec_Magnitude(&obj->phys.velocity);
                    for (float &v : c)
                        v = std::min(1.0f, v * (1 + std::min(speed * 0.05f, 1.0f)));
                }
            }
            // Comes after the speed rule so that a headlight gives full white whatever was worked
            // out before.
            if (Players[obj->id].flags & PF_HEADLIGHT) c[0] = c[1] = c[2] = 1;
        }
        render_SetPointLighting(&down, c[0], c[1], c[2], 1);
        return true;
    }
    if (obj->has_lightmaps)
        render_SetLightmapLighting();
    else
        render_SetUniformLighting(1, 1, 1);
    return true;
}

// Sets OF_VISIBLE itself, so an outdoor object passes the visibility test in render_DrawObject
// without having been marked earlier.
bool render_LightOutdoorObject(Object *obj) {
    obj->flags |= OF_VISIBLE;
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    if (obj->render_type != RT_POLYOBJ) {
        render_SetUniformLighting(1, 1, 1);
        return true;
    }
    float l = 1;
    float c[3] = {1, 1, 1};
    // Powerups skip the terrain light and keep full brightness, even in shadow.
    if (obj->type != OBJ_POWERUP) {
        l = terrain_LightAtPoint(&obj->pos, room_CellOf(obj->room));
        EffectInfo *e = obj->effect;
        if (e && (e->flags & EF_ROOM_BLEND_ON)) {
            // The light floor for robots and the full white for headlights or bright players apply
            // only in this branch. Objects without EF_ROOM_BLEND_ON take the bare terrain light.
            for (int k = 0; k < 3; k++)
                c[k] = std::min(l + e->light_sum[k], 1.0f);
            if (obj->type == OBJ_ROBOT)
                for (float &v : c)
                    v = std::max(v, 0.1f);
            if (obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS &&
                ((Players[obj->id].flags & PF_HEADLIGHT) || ((GameModeFlags & GM_MULTI) && BrightPlayers())))
                c[0] = c[1] = c[2] = 1;
        } else {
            c[0] = c[1] = c[2] = l;
        }
    }
    Vector3 down{0, -1, 0};
    // The terrain light l is also passed as the specular strength, so satellite highlights in
    // render_DrawModelObject dim in shaded places. RendererNoLightmaps forces this mode whatever
    // the object's lighting type is.
    if ((obj->lighting_type == LT_VERTEX && ModelFromKof(obj->rend.pm.model_num)) || RendererNoLightmaps)
        render_SetPointLighting(&down, c[0], c[1], c[2], l);
    else if (obj->lighting_type == LT_LIGHTMAPS && obj->has_lightmaps)
        render_SetLightmapLighting();
    else
        render_SetUniformLighting(c[0], c[1], c[2]);
    return true;
}

// Finds the position at parameter at on a path of points p with rising parameters t. With t of 0,
// 0.1 and 0.3, a value of 0.15 falls in the second segment, a quarter of the way along. An empty
// path gives the origin.
void render_PathPoint(const Vector3 *p, const float *t, int count, float at, Vector3 *out) {
    if (count <= 0) {
        *out = Vector3{0, 0, 0};
        return;
    }
    if (count == 1) {
        *out = p[0];
        return;
    }
    // If no segment contains at, the last one is used and extended in a straight line, so a value
    // past the end gives a point beyond the last one.
    int i = count - 2;
    for (int k = 0; k < count - 1; k++)
        if (t[k] <= at && at <= t[k + 1]) {
            i = k;
            break;
        }
    float span = t[i + 1] - t[i];
    // A segment of equal parameters gives its start.
    if (span == 0 || !std::isfinite(span)) {
        *out = p[i];
        return;
    }
    Vector3 d{p[i + 1].x - p[i].x, p[i + 1].y - p[i].y, p[i + 1].z - p[i].z};
    float len = vec_Magnitude(&d);
    float s = (at - t[i]) / span;
    if (len > 0) {
        *out = Vector3{p[i].x + d.x * s, p[i].y + d.y * s, p[i].z + d.z * s};
    } else {
        *out = p[i];
    }
}

namespace {
// Key values are computed only for a used model that has a frame set or a frame range to play.
// Otherwise null is passed on in place of the values.
void DrawModel(Object *obj) {
    float values[MAX_SUBOBJECTS];
    int model = obj->rend.pm.model_num;
    const PolyModel *pm = model >= 0 && model < MAX_POLY_MODELS ? &PolyModels[model] : nullptr;
    bool animated = obj->rend.pm.anim_frame != 0 || (pm && pm->frame_min != pm->frame_max);
    if (animated && pm && pm->used) {
        polymodel_ObjectKeyValues(obj, values);
        render_DrawModelObject(obj, values);
    } else {
        render_DrawModelObject(obj, nullptr);
    }
}

void MotionTrail(Object *obj) {
    if (!MotionBlurOn || obj->size <= 0) return;
    // The history is indexed by object slot, so an object outside the Objects array has no trail.
    int slot = &Objects[0] <= obj && obj < &Objects[MAX_OBJECTS] ? ObjectHistory.slot_of[obj - Objects] : -1;
    if (slot < 0 || slot >= MAX_HISTORY_SLOTS) return;
    float speed = vec_Magnitude(&obj->phys.velocity);
    float nf = (speed * 0.05f) / (obj->size * 0.2f);
    if (!std::isfinite(nf) || nf < 1) return;
    int n = std::min(12, static_cast<int>(nf));
    // Room for the present position and three history entries. The loop below and the count of 4
    // given to render_PathPoint fit only while HISTORY_POSITIONS is 3.
    Vector3 pts[4];
    float ts[4];
    pts[0] = obj->pos;
    ts[0] = 0;
    for (int k = 0; k < HISTORY_POSITIONS; k++) {
        // The history is a ring read from snapshot onwards. ts holds ages, starting with 0 for the
        // present, and render_PathPoint can find a segment only where they rise.
        int e = (ObjectHistory.snapshot + k) % HISTORY_POSITIONS;
        pts[k + 1] = ObjectHistory.positions[slot][e];
        ts[k + 1] = GameClock - ObjectHistory.times[e];
    }
    // DrawModel takes the position from the object, so pos is moved for each copy. Both it and the
    // alpha scale must be put back before returning.
    Vector3 saved = obj->pos;
    float alpha = renderer_GetAlphaScale();
    float step = 0.05f / (n + 1);
    for (int k = 1; k <= n; k++) {
        render_PathPoint(pts, ts, 4, k * step, &obj->pos);
        renderer_SetAlphaScale(1 - static_cast<float>(k) / (n + 1));
        DrawModel(obj);
    }
    obj->pos = saved;
    renderer_SetAlphaScale(alpha);
}
} // namespace

void render_DrawObject(Object *obj) {
    if (obj->type == OBJ_NONE || obj->type == OBJ_DORMANT) return;
    // An attached object disappears with its root. It is also skipped when the root is not
    // rendered and is a player or something that moves; a powerup root with RT_NONE does not hide
    // its attachments.
    if (obj->flags & OF_ATTACHED) {
        Object *root = object_FromHandle(obj->attach_root);
        if (!root) return;
        if (root->render_type == RT_NONE && root->type != OBJ_POWERUP &&
            (root->type == OBJ_PLAYER || root->movement_type != MT_NONE))
            return;
    }
    // Must precede the visibility test, because the outdoor function sets the flag tested there.
    if (room_IsCell(obj->room))
        render_LightOutdoorObject(obj);
    else
        render_LightIndoorObject(obj);
    if (!(obj->flags & OF_VISIBLE)) return;
    obj->flags |= OF_DRAWN;
    // The flag lasts for one draw and has to be set again before the next. A mirror pass leaves it
    // set, so the object can still be drawn in another pass.
    if (!RenderMirrorPass) obj->flags &= ~OF_VISIBLE;
    // Only 16 bits of the frame number are kept, so comparisons need FrameCount cut down the same
    // way.
    obj->last_drawn_frame = static_cast<int16_t>(FrameCount);
    int mode = TopLevelMode();
    // Once the list is full, further objects are still drawn but not listed.
    if (obj->control_type == CT_AI && (mode == 1 || mode == 4) && ActiveRobotCount < MAX_ACTIVE_ROBOTS)
        ActiveRobots[ActiveRobotCount++] = static_cast<int16_t>(obj - Objects);
    switch (obj->render_type) {
    case RT_NONE:
    case RT_EDITOR_SPHERE:
        break;
    case RT_POLYOBJ:
        DrawModel(obj);
        if (obj->type == OBJ_ROBOT || obj->type == OBJ_DEBRIS) MotionTrail(obj);
        render_DecorateObject(obj);
        break;
    case RT_FIREBALL:
        fireball_Render(obj);
        break;
    case RT_WEAPON:
        weapon_RenderShot(obj);
        break;
    case RT_FRAGMENT:
        fragment_Draw(obj);
        break;
    case RT_SHARD:
        render_DrawGlassShard(obj);
        break;
    default:
        err_Fatal("Unknown render_type <%d>", obj->render_type);
    }
    if (RenderObjectOutlineMode) render_DrawObjectOutline(obj);
}

void render_DrawObject(int slot) {
    if (slot >= 0 && slot < MAX_OBJECTS) render_DrawObject(&Objects[slot]);
}

// Draws one triangle given in the object's own space. The instance entered here must be left on
// every path, including when the triangle is clipped away.
void render_DrawGlassShard(Object *obj) {
    const ShardRender &s = obj->rend.shard;
    xform_EnterInstance(&obj->pos, &obj->orient);
    ViewPoint pts[3];
    ViewPoint *list[3];
    // or_codes collects the clip bits set for any corner, and_codes those shared by all three. A
    // shared bit means the whole triangle lies outside one clip plane, and it is not drawn.
    ClipCodePair codes{0, 0xFF};
    for (int i = 0; i < 3; i++) {
        pts[i].codes = xform_TransformPoint(&pts[i], &s.points[i]);
        pts[i].u = s.u[i];
        pts[i].v = s.v[i];
        pts[i].r = pts[i].g = pts[i].b = 1;
        pts[i].a = 1;
        pts[i].flags |= VP_TEXCOORD | VP_INTENSITY;
        codes.or_codes |= pts[i].codes;
        codes.and_codes &= pts[i].codes;
        list[i] = &pts[i];
    }
    Vector3 eye;
    xform_ViewPosition(&eye);
    // Swapping two corners reverses the winding, so a shard seen from behind is drawn facing the
    // viewer. Texture coordinates move with their corners.
    if (!xform_FacesViewer(&s.points[0], &s.normal)) std::swap(list[1], list[2]);
    if (!codes.and_codes) {
        int t = s.texture >= 0 && s.texture < MAX_TEXTURES ? s.texture : 0;
        renderer_SetBlendMode(BLEND_CONST);
        // Glass never becomes fully transparent: a texture alpha of 0 still gives 51, and 1 gives
        // 255.
        renderer_SetConstantAlpha(static_cast<int>(Clamp01(GameTextures[t].alpha * 0.8f + 0.2f) * 255));
        renderer_SetShadeMode(SHADE_VERTEX);
        renderer_SetLightColorMode(LIGHT_INTENSITY);
        renderer_SetOverlayMode(OVERLAY_NONE);
        renderer_SetTextureMode(TEXMODE_AFFINE);
        xform_RenderPolygon(3, list, gametexture_CurrentBitmap(t, 0, false), TEXKIND_BITMAP, &codes);
    }
    xform_LeaveInstance();
}

// Picks the detail level by view depth. The detail setting scales both limits: with limits of 50
// and 100 and complexity 0, the medium model starts at about 30 and the low one at about 60.
// Lightmapped objects keep their full model at any depth.
int render_ObjectModel(const Object *obj) {
    int model = obj->rend.pm.model_num;
    if (obj->type == OBJ_MARKER) model = marker_model;
    if (obj->lighting_type == LT_NONE || obj->lighting_type == LT_VERTEX) {
        bool player = obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS;
        float f = RenderDetail.objectComplexity == 0   ? 0.6f
                  : RenderDetail.objectComplexity == 2 ? 1.2f
                                                       : 1.0f;
        float z = xform_PointDepth(&obj->pos);
        int med = -1, lo = -1;
        float d1 = 0, d2 = 0;
        bool lod = false;
        if ((obj->type == OBJ_POWERUP || obj->type == OBJ_ROBOT || obj->type == OBJ_CLUTTER) &&
            obj->id < MAX_OBJECT_IDS) {
            const ObjectTypeInfo &info = Object_info[obj->id];
            med = info.med_render_handle;
            lo = info.lo_render_handle;
            d1 = info.med_lod_distance;
            d2 = info.lo_lod_distance;
            lod = true;
        } else if (player && !(Players[obj->id].flags & (PF_DYING | PF_DEAD))) {
            int ship = Players[obj->id].ship;
            if (ship >= 0 && ship < MAX_SHIPS) {
                med = Ships[ship].med_render_handle;
                lo = Ships[ship].lo_render_handle;
                d1 = Ships[ship].med_lod_distance;
                d2 = Ships[ship].lo_lod_distance;
                lod = true;
            }
        }
        if (lod && !(f * d1 > z)) {
            // A missing level falls back to the next more detailed one, down to the object's own
            // model.
            if (f * d2 > z)
                model = med >= 0 ? med : model;
            else
                model = lo >= 0 ? lo : med >= 0 ? med : model;
        }
        // Such a building uses its low model at any distance.
        if (obj->type == OBJ_BUILDING && (obj->flags & OF_NO_DAMAGE) && obj->id < MAX_OBJECT_IDS &&
            Object_info[obj->id].lo_render_handle >= 0)
            model = Object_info[obj->id].lo_render_handle;
    }
    return model;
}

// Effects are gathered in fx in a fixed order, and a later block overwrites values such as jitter
// and alpha from an earlier one while the flags add up. pos is a copy, so shaking the picture does
// not move the object.
void render_DrawModelObject(Object *obj, const float *values) {
    ModelDrawEffect fx{};
    bool effects = false;
    Vector3 pos = obj->pos;
    EffectInfo *e = obj->effect;
    bool player = obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS;
    if (RendererHardware) {
        if (e) {
            // Alpha runs between 0.08 and 1 during a fade. With 2 seconds in total and 0.5 left,
            // EF_CLOAK_FADING_IN gives 0.75 * 0.92 + 0.08 = 0.77. A total of zero skips the fade
            // and its division.
            float total = e->cloak_fade_time;
            float elapsed = total - e->cloak_fade_left;
            if ((e->flags & EF_CLOAK_FADING_IN) && total > 0) {
                fx.flags |= MDE_ALPHA;
                fx.alpha = elapsed / total * 0.92f + 0.08f;
            } else if ((e->flags & EF_CLOAK_FADING_OUT) && total > 0) {
                fx.flags |= MDE_ALPHA;
                fx.alpha = (1 - elapsed / total) * 0.92f + 0.08f;
            } else if (e->flags & EF_CLOAKED) {
                fx.flags |= MDE_ALPHA | MDE_JITTER;
                fx.alpha = 0.13f;
                fx.jitter = 0.1f;
            }
        }
        if (player) {
            const PlayerRecord &p = Players[obj->id];
            fx.flags |= MDE_THRUSTER;
            float main = p.thrust_level * 3 + p.afterburner_level;
            // The flame's flicker comes from the view's own numbers.
            main += ((render_Rand() % 100) - 50) * 0.02f * 0.2f;
            if (KatmaiPresent) main *= 1.5f;
            fx.thruster_length = main;
            fx.thruster_size = p.afterburner_level + p.thrust_level * 0.5f;
            if (GameModeFlags & GM_MULTI) {
                if (::TeamCount < 2) {
                    fx.flags |= MDE_TEAM_COLOR;
                    fx.team_color = PlayerColors[obj->id % PLAYER_COLOR_COUNT];
                } else {
                    // A team outside the four, the unset 255 among them, takes the first colour.
                    int team = p.team < 4 ? p.team : 0;
                    uint32_t c = PlayerColors[team];
                    fx.flags |= MDE_TEAM_COLOR | MDE_GLOW_COLOR;
                    fx.team_color = c;
                    fx.glow_color[0] = ((c >> 16) & 0xFF) / 255.0f;
                    fx.glow_color[1] = ((c >> 8) & 0xFF) / 255.0f;
                    fx.glow_color[2] = (c & 0xFF) / 255.0f;
                }
                int ct = p.custom_texture;
                if (multi_ModuleFlag(MODULE_FLAG_PLAYER_TEXTURES) && ct >= 0 && ct < MAX_TEXTURES &&
                    GameTextures[ct].used && GameTextures[ct].image > 0) {
                    fx.flags |= MDE_CUSTOM_TEXTURE;
                    fx.custom_texture = ct;
                }
            }
        }
        if (e && (e->flags & EF_HIT_EFFECT)) {
            float scale = render_WobbleScale(e);
            fx.flags |= MDE_JITTER | MDE_COLOR_SCALE;
            fx.jitter = render_WobbleAmount(e) * scale;
            fx.color_scale[0] = 1.0f;
            // Green and blue fall together while red stays: a hit object flashes red.
            fx.color_scale[1] = fx.color_scale[2] = 1 - std::min(scale, 1.0f) * 0.5f;
        }
        // A hit on the viewer's own object shakes each model drawn through here, not just that
        // object. At scale 1 and amount 0.1, k is 0.002 and the offset reaches about 1 unit on
        // each axis.
        const EffectInfo *ve = ViewerObject ? ViewerObject->effect : nullptr;
        if (ve && (ve->flags & EF_HIT_EFFECT)) {
            float scale = render_WobbleScale(ve), amount = render_WobbleAmount(ve);
            fx.flags |= MDE_JITTER;
            fx.jitter = scale * amount;
            float k = 0.002f * std::min(scale, 1.0f) * amount * 10;
            pos.x += ((render_Rand() % 1000) - 500) * k;
            pos.y += ((render_Rand() % 1000) - 500) * k;
            pos.z += ((render_Rand() % 1000) - 500) * k;
        }
        // An expiring powerup fades and trembles over its last 5 seconds: with 4 left alpha is 0.8
        // and jitter 0.04. Alpha is 1 at the 5 second mark, so the fade starts without a jump.
        if (obj->type == OBJ_POWERUP && (obj->flags & OF_USES_LIFETIME) && obj->life_left < 5) {
            fx.flags |= MDE_ALPHA | MDE_JITTER;
            fx.alpha = obj->life_left * 0.2f;
            fx.jitter = (1 - fx.alpha) * 0.2f;
        }
        int room = obj->room;
        if (!room_IsCell(room) && room >= 0 && room <= highest_room && (Rooms[room].flags & ROOMF_FOG) &&
            render_FogMode() != -1) {
            fx.flags |= MDE_FOG;
            render_FogSetup(&fx.fog_normal, &fx.fog_values[0], &fx.fog_values[1], &fx.fog_point,
                            &fx.viewer_in_fog);
            fx.fog_color[0] = Rooms[room].fog_r;
            fx.fog_color[1] = Rooms[room].fog_g;
            fx.fog_color[2] = Rooms[room].fog_b;
            fx.fog_depth = Rooms[room].fog_depth;
        }
        uint32_t specular = obj->type == OBJ_POWERUP ? MDE_SPECULAR : MDE_SPECULAR_SHINY;
        if (e && (e->flags & EF_LIT)) {
            fx.flags |= specular;
            fx.spec_point = e->light_pos;
            for (int k = 0; k < 3; k++)
                fx.spec_color[k] = static_cast<float>(e->light_color[k]);
            fx.spec_intensity = 1.0f;
        } else if (e && room_IsCell(room) && obj->lighting_type == LT_VERTEX &&
                   RenderDetail.specularMapping && Sky.satelliteCount > 0 &&
                   !(obj->id < MAX_OBJECT_IDS && obj->type != OBJ_PLAYER && obj->type != OBJ_WEAPON &&
                     (Object_info[obj->id].lighting_info.flags & 0x40))) {
            fx.flags |= specular;
            fx.spec_point = Sky.satellitePositions[0];
            fx.spec_color[0] = fx.spec_color[1] = fx.spec_color[2] = 1;
            fx.spec_intensity = ObjectLighting.specular;
        }
        if ((obj->type == OBJ_ROBOT || obj->type == OBJ_PLAYER) && LevelCanBumpMap && renderer_CanBumpMap()) {
            fx.flags |= MDE_BUMP;
            fx.bump_point = Vector3{obj->pos.x, obj->pos.y + 100, obj->pos.z};
            fx.bump_value = 1.0f;
        }
        effects = fx.flags != 0;
    }
    int model = render_ObjectModel(obj);
    if (effects) polymodel_SetDrawEffect(&fx);
    if (!ModelFromKof(model)) return;
    // Only robots and players can have submodels hidden through subobj_flags; for other types the
    // field is ignored and everything is drawn.
    uint32_t mask = obj->rend.pm.subobj_flags;
    bool masked = (obj->type == OBJ_ROBOT || obj->type == OBJ_PLAYER) && mask != 0xFFFFFFFFu;
    if (!masked) mask = 0xFFFFFFFFu;
    // Lightmap mode also ends up here when RendererNoLightmaps is set, using the direction and
    // colour left in ObjectLighting.
    if (ObjectLighting.mode == 1 || (ObjectLighting.mode != 0 && RendererNoLightmaps))
        polymodel_DrawDirectionalLit(&pos, &obj->orient, model, values, 0, &ObjectLighting.direction,
                                     ObjectLighting.r, ObjectLighting.g, ObjectLighting.b, mask, effects,
                                     !masked);
    else if (ObjectLighting.mode == 2)
        polymodel_DrawLightmapped(&pos, &obj->orient, model, values, 0,
                                  reinterpret_cast<ObjectLightmapFace *const *>(obj->lm_faces), mask, effects,
                                  !masked);
    else
        polymodel_DrawUniformLit(&pos, &obj->orient, model, values, 0, ObjectLighting.r, ObjectLighting.g,
                                 ObjectLighting.b, mask, effects, !masked);
}
