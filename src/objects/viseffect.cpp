/*
 * Keeps a fixed pool of visual effects (billboards, sparks, lines, beams, rings, trails) and
 * makes, moves, lights, draws, saves and restores them. viseffect_SetupPool must run first; until
 * then no index is valid and nothing can be made. A stack hands out free slots, VisEffectHighest
 * bounds the scans, and effects inside a room also hang on that room's linked list. Each step ages
 * an effect, moves it, follows its object and casts its light; most endings are only queued, and
 * viseffect_RemoveQueued frees them once the step is over. Drawing picks a routine by the effect's
 * id, and several routines reuse the velocity and end fields as settings.
 */
#include "objects/viseffect.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/gamestate.h"
#include "core/cfile/cfile.h"
#include "core/errors/error.h"
#include "core/errors/exithandlers.h"
#include "core/math/fixangle.h"
#include "core/mem/bytecursor.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "gamedata/vclip.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "robots/battery.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/terrainrender.h"

VisEffect *VisEffects = nullptr;
int VisEffectHighest = 0;
int VisEffectsInUse = 0;
int SnowflakeCount = 0;
int VisEffectLightCount = 0;

namespace {
// Effects are made only where somebody looked this recently.
constexpr float RECENTLY_SEEN = 5.0f;
// Upper limit that Frac puts on a life fraction, so an effect at or past its end still asks for a
// frame inside its clip and not for fraction 1.
constexpr float ALMOST_ONE = 0.99999f;

// Zero while there is no pool, which makes ValidIndex refuse any index.
uint16_t PoolSize = 0;
// Entries from position VisEffectsInUse upward are the free slots; those below it are stale. With
// 3 in use, the next slot handed out is FreeStack[3], and a release writes its slot back at the
// lowered position.
int16_t *FreeStack = nullptr;
// Slots waiting for viseffect_RemoveQueued. VF_DEAD on the effect marks that it is already in
// here, so it is not entered twice.
uint16_t *RemovalQueue = nullptr;
int QueuedCount = 0;

// Checks the range only. A valid index can still be a free slot, so callers that need a live
// effect test in_use as well.
bool ValidIndex(int index) {
    return VisEffects && index >= 0 && index < PoolSize;
}

bool UsedRoom(int room) {
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
}

bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}

// Limits the top end only; callers make sure the age is not negative before dividing.
float Frac(float value) {
    return value >= 1.0f ? ALMOST_ONE : value;
}

// Each 5-bit channel is multiplied by 8, so full strength is 248 and not 255: 0x7FFF becomes
// 0xF8F8F8. The masks drop bit 15, which is not part of the colour.
uint32_t ColorOf555(uint16_t c) {
    uint32_t r = ((c >> 10) & 31) * 8, g = ((c >> 5) & 31) * 8, b = (c & 31) * 8;
    return r << 16 | g << 8 | b;
}

// Same channels as ColorOf555 but as floats, so 31 gives 248 / 255, about 0.97. Alpha is left for
// the caller.
void SetColor555(ViewPoint *p, uint16_t c) {
    p->r = ((c >> 10) & 31) * 8 / 255.0f;
    p->g = ((c >> 5) & 31) * 8 / 255.0f;
    p->b = (c & 31) * 8 / 255.0f;
}

// Rounds down and then limits to 0..255, so 229.5 becomes 229 and a fade that has run past its end
// gives 0.
int ConstAlpha(float a) {
    int v = static_cast<int>(std::floor(a));
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Must pass before GameTextures is indexed: custom_handle is a signed value that SavedRecordValid
// does not check when a record is restored.
bool ValidTexture(int t) {
    return t >= 0 && t < MAX_TEXTURES && GameTextures[t].used;
}

// A texture's picture: a frame of its clip when animated, else what it shows now.
BitmapHandle TextureFrame(int t, float frac) {
    if (!ValidTexture(t)) return 0;
    if (GameTextures[t].flags & TF_ANIMATED) return vclip_FrameAt(GameTextures[t].image, frac);
    return gametexture_CurrentBitmap(t, 0, false);
}

// The row's bitmap field is a clip number or a bitmap handle, depending on fireball_RowIsClip. An
// id outside the table gives handle 0.
BitmapHandle RowImage(int id, float frac) {
    if (id < 0 || id >= NUM_FIREBALLS) return 0;
    if (fireball_RowIsClip(id)) return vclip_FrameAt(Fireballs[id].bitmap, frac);
    return Fireballs[id].bitmap;
}

// Height over width, used to turn a drawn width into a height: a 64 by 32 picture gives 0.5.
// Without usable dimensions it is 1, which also avoids dividing by zero.
float Aspect(BitmapHandle b) {
    int w = bitmap_Width(b), h = bitmap_Height(b);
    return w > 0 && h > 0 ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
}

// A followed object that is gone: freed, replaced, dead, or a dying or dead player.
Object *Followed(int32_t handle) {
    Object *obj = object_FromHandle(handle);
    if (!obj || (obj->flags & OF_DEAD)) return nullptr;
    if (obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS && (Players[obj->id].flags & (PF_DYING | PF_DEAD)))
        return nullptr;
    return obj;
}

// Null unless the model has at least one subobject, so callers may index submodel and take a
// remainder by subobject_count.
PolyModel *ModelOf(const Object *obj) {
    if (!(obj->flags & OF_POLYGON_MODEL)) return nullptr;
    PolyModel *pm = polymodel_Access(obj->rend.pm.model_num);
    return pm && pm->submodel && pm->subobject_count > 0 ? pm : nullptr;
}

bool SubobjPoint(const PolyModel *pm, int sub, int point) {
    return sub >= 0 && sub < pm->subobject_count && point >= 0 && point < pm->submodel[sub].nverts;
}

// Places every vertex-following effect of the object from this index on, in one pose of its model.
void PlaceOnModel(int first, Object *obj) {
    // Written before the model is looked at, so an object without a usable model is not tried
    // again by its other effects. FollowObject places effects only while this is -1.
    obj->attach_effect_cache = static_cast<int16_t>(first);
    PolyModel *pm = ModelOf(obj);
    if (!pm) return;
    // The pose is worked out once here and shared by all the effects placed in the loop below.
    std::vector<float> values(static_cast<size_t>(pm->subobject_count) + 1, 0.0f);
    polymodel_ObjectKeyValues(obj, values.data());
    polymodel_ApplyRotationKeys(pm, values.data());
    polymodel_ApplyPositionKeys(pm, values.data());
    int slot = object_Slot(obj);
    // viseffect_MoveAll goes through the slots in rising order, so the effect that finds the cache
    // at -1 is the first on this object and lower slots need no look.
    for (int i = first; i <= VisEffectHighest; i++) {
        VisEffect &v = VisEffects[i];
        // Textured beams are left out because FollowObject sets both their ends itself. Only the
        // slot part of the handle is compared here; the full handle is checked in each effect's
        // own step.
        if (!v.in_use || !(v.flags & VF_ATTACHED) || v.id == VIS_TEXTURED_BEAM ||
            (v.attach_handle & OBJECT_HANDLE_SLOT_MASK) != slot)
            continue;
        if (SubobjPoint(pm, v.attach_subobj, v.attach_point))
            polymodel_SubobjPointToWorldKeyed(&v.pos, pm, &obj->pos, &obj->orient, v.attach_subobj,
                                              values.data(),
                                              &pm->submodel[v.attach_subobj].verts[v.attach_point], nullptr);
        // 0xFFFF means there is no second vertex; the end then keeps its value.
        if (v.attach_point2 != 0xFFFF && SubobjPoint(pm, v.attach_subobj, v.attach_point2))
            polymodel_SubobjPointToWorldKeyed(&v.end, pm, &obj->pos, &obj->orient, v.attach_subobj,
                                              values.data(),
                                              &pm->submodel[v.attach_subobj].verts[v.attach_point2], nullptr);
    }
}

// The attached step; false when the effect must not light or follow the viewer this frame.
bool FollowObject(int index) {
    VisEffect &v = VisEffects[index];
    Object *obj = Followed(v.attach_handle);
    if (!obj) {
        viseffect_QueueRemoval(index);
        return true;
    }
    // An oriented beam joins the positions of two objects and needs no model; it goes as soon as
    // either of them is gone.
    if (v.id == VIS_TEXTURED_BEAM && (v.flags & VF_ORIENTED)) {
        Object *second = Followed(v.attach_handle2);
        if (!second) {
            viseffect_QueueRemoval(index);
            return false;
        }
        v.pos = obj->pos;
        v.end = second->pos;
        // Lowers the viewer's own end by 0.1 along its up axis. An end exactly at the eye would
        // have a zero view vector in BeamQuad and so no sideways direction.
        if (obj == ViewerObject) vec_ScaleAdd(&v.pos, &v.pos, &obj->orient.u, -0.1f);
        if (second == ViewerObject) vec_ScaleAdd(&v.end, &v.end, &second->orient.u, -0.1f);
    } else if (v.id == VIS_TEXTURED_BEAM) {
        // The two attach points are gun numbers of the model the beam was made for, so a change of
        // model ends the beam instead of reading other guns.
        if (obj->rend.pm.model_num != static_cast<int16_t>(v.attach_model)) {
            viseffect_QueueRemoval(index);
        } else {
            weapon_GunPointWorld(&v.pos, nullptr, obj, v.attach_point);
            weapon_GunPointWorld(&v.end, nullptr, obj, v.attach_point2);
        }
    } else if (obj->attach_effect_cache == -1) {
        PlaceOnModel(index, obj);
    }
    // Keeps the effect on the list of the room its object is in now.
    if (obj->room != v.room) viseffect_Relink(index, obj->room);
    return true;
}

// Passes a light to the terrain or room lighting that swells and dies over the effect's life. It
// needs the light bit in light_color and a running lifetime, and a queued effect casts none.
void CastLight(const VisEffect &v) {
    if (!RenderDetail.dynamicLighting || !(v.light_color & VIS_CASTS_LIGHT) || !(v.flags & VF_LIFETIME) ||
        (v.flags & VF_DEAD) || !(v.lifetime > 0))
        return;
    float f = (v.lifetime - v.life_left) / v.lifetime;
    // Strength climbs to 1 at half life and falls back to 0. With a lifetime of 2 and 1.5 left, f
    // is 0.25 and i is 0.5, so the radius below is 1.5 times the size.
    float i = f <= 0.5f ? 2 * f : 1 - 2 * (f - 0.5f);
    if (!(i > 0.05f)) return;
    float radius = i * v.size * 3;
    float r = ((v.light_color >> 10) & 31) * 8 / 255.0f;
    float g = ((v.light_color >> 5) & 31) * 8 / 255.0f;
    float b = (v.light_color & 31) * 8 / 255.0f;
    if (room_IsCell(v.room)) {
        int cell = room_CellOf(v.room);
        if (cell >= TERRAIN_CELLS) return;
        VisEffectLightCount++;
        lighting_LightTerrainCells(&v.pos, cell, radius, r, g, b, nullptr, 0);
    } else if (UsedRoom(v.room)) {
        VisEffectLightCount++;
        lighting_LightRoomFaces(&v.pos, v.room, radius, r, g, b, nullptr, 0);
    }
}

// Gate for new effects: at clock 100 a room last drawn at 96 passes and one last drawn at 94 does
// not. The terrain has one draw time for all its cells, while each room has its own.
bool PlaceSeen(int room) {
    if (room == -1) return false;
    if (room_IsCell(room)) {
        if (room_CellOf(room) >= TERRAIN_CELLS) return false;
        return !(GameClock - TerrainLastDrawTime > RECENTLY_SEEN);
    }
    if (!UsedRoom(room)) return false;
    return !(GameClock - Rooms[room].last_render_time > RECENTLY_SEEN);
}

// Three draws for a spray's direction, spread up more than down.
Vector3 SprayDirection() {
    int a = rnd_Next(), b = rnd_Next(), c = rnd_Next();
    // With draws that are not negative, x and z run from -50 to 49 and y from 0 to 99, so no
    // particle starts out downward.
    Vector3 d{static_cast<float>(a % 100 - 50), static_cast<float>(b % 100),
              static_cast<float>(c % 100 - 50)};
    vec_FastNormalize(&d);
    return d;
}

// Makes one falling particle for the sprays. It passes through walls, which saves a cast per
// particle per frame. Null when viseffect_New refuses, and the callers then skip that particle.
// They still have to set velocity, and change size and life after the defaults.
VisEffect *SprayOne(int id, const Vector3 *pos, int room, float mass, float drag) {
    int e = viseffect_New(1, id, room, pos);
    if (e < 0) return nullptr;
    VisEffect &v = VisEffects[e];
    v.movement = VMT_PHYSICS;
    v.phys_flags |= PHYS_GRAVITY | PHYS_NO_COLLISIONS;
    v.flags |= VF_LIFETIME;
    v.mass = mass;
    v.drag = drag;
    return &v;
}

// Drawing ------------------------------------------------------------------------------------------------

ViewPoint ViewPointAt(const Vector3 &world) {
    ViewPoint p{};
    xform_TransformPoint(&p, &world);
    return p;
}

void SetUV(ViewPoint *p, float u, float v) {
    p->u = u;
    p->v = v;
    p->flags |= VP_TEXCOORD;
}

// The quad of a beam between two points, half width w, offset sideways in view x and y. False when it is
// wholly off one side of the view.
bool BeamQuad(const Vector3 &a, const Vector3 &b, float w, ViewPoint corners[4]) {
    ViewPoint p1 = ViewPointAt(a), p2 = ViewPointAt(b);
    Vector3 scale;
    xform_MatrixScaleFactors(&scale);
    // A zero scale factor is replaced by 1 so that the divisions stay finite.
    float sx = scale.x != 0 ? scale.x : 1, sy = scale.y != 0 ? scale.y : 1;
    Vector3 d{(p2.x - p1.x) / sx, (p2.y - p1.y) / sy, p2.z - p1.z};
    vec_Normalize(&d);
    Vector3 e{p1.x, p1.y, p1.z};
    vec_Normalize(&e);
    Vector3 side;
    // The side is at right angles both to the beam and to the line from the eye to its first end,
    // which turns the flat quad towards the viewer.
    vec_Cross(&side, &d, &e);
    vec_Normalize(&side);
    side.x /= sx;
    side.y /= sy;
    // The signs walk round the quad: two corners at the first end, then two at the second in the
    // opposite order. Callers give their texture coordinates in this same order.
    const ViewPoint *ends[4] = {&p1, &p1, &p2, &p2};
    const float signs[4] = {-1, 1, 1, -1};
    ClipCodes andCodes = 0xFF;
    for (int i = 0; i < 4; i++) {
        ViewPoint &c = corners[i];
        c = ViewPoint{};
        c.x = ends[i]->x + side.x * w * signs[i];
        c.y = ends[i]->y + side.y * w * signs[i];
        c.z = ends[i]->z;
        // A bit survives the AND only if all four corners lie outside the same side of the view,
        // so a beam that merely crosses an edge is still drawn.
        andCodes &= xform_ComputeClipCodes(&c);
    }
    return andCodes == 0;
}

void DrawQuad(ViewPoint corners[4], BitmapHandle bitmap) {
    ViewPoint *list[4] = {&corners[0], &corners[1], &corners[2], &corners[3]};
    xform_RenderPolygon(4, list, bitmap, TEXKIND_BITMAP, nullptr);
}

// Draws the effects that are a single picture. Size, picture, blend mode and alpha are each chosen
// from the id, the fireball row and the fraction of life gone, and the size limits come after all
// the growth and shrinking.
void DrawBillboard(int index) {
    VisEffect &v = VisEffects[index];
    // viseffect_DrawOne calls this only for ids below NUM_FIREBALLS, so the row is there; the
    // branches further down that read it unchecked rely on that.
    const FireballInfo *row = v.id < NUM_FIREBALLS ? &Fireballs[v.id] : nullptr;
    float age = GameClock - v.creation_time;
    // A creation time ahead of the clock counts as age 0, so the fraction below cannot be
    // negative.
    if (age < 0) age = 0;
    float s = v.size;
    int id = v.id;
    if (KatmaiPresent && (id == 0 || id == 2 || id == 3 || id == 4)) s *= 1.8f;
    int angle;
    // The slot number goes into the angle so that effects of the same kind made together do not
    // all show the same way up. Large products are meant to wrap in the cast to Angle16.
    if (v.flags & VF_ATTACHED)
        angle = 0;
    else if (id == VIS_SUN_FLARE)
        angle = (FrameCount + 10 * index) * 500;
    else if (id == VIS_ROCKLET1 || id == VIS_ROCKLET2)
        angle = 5000 * index + 860 * FrameCount;
    else
        angle = 5000 * index;
    // Attached effects replay their picture once a second (age 3.25 gives 0.25); the others play
    // it once over their lifetime.
    float frac = (v.flags & VF_ATTACHED) ? age - std::floor(age) : (v.lifetime > 0 ? age / v.lifetime : 0);
    frac = Frac(frac);
    // Grows from half size to full size: at half life the size is 0.75 of the full one.
    if (v.flags & VF_RAMP) s = v.size * (0.5f + 0.5f * frac);
    bool smoke = row && row->type == 1;
    BitmapHandle bitmap;
    bool textured = id == VIS_TEXTURE_PUFF || id == VIS_TEXTURE_EXPLOSION || id == VIS_WEAPON_PARTICLE;
    if (textured) {
        bitmap = TextureFrame(v.custom_handle, frac);
    } else if (id == VIS_CLIP_PARTICLE) {
        bitmap = vclip_FrameAt(v.custom_handle, frac);
    } else if (row && row->type == 4) {
        // These rows shrink evenly to nothing and keep one still picture.
        s *= 1 - frac;
        bitmap = row->bitmap;
    } else if (id == VIS_FLASH || id == VIS_SUN_FLARE || id == VIS_ROCKLET1 || id == VIS_ROCKLET2) {
        bitmap = row->bitmap;
    } else {
        bitmap = RowImage(id, frac);
    }
    if (smoke && frac > 0.3f) {
        // 1.4285715 is 1 / 0.7, so k runs from 1 at fraction 0.3 to 3.3 at the end; at 0.65 it is
        // 1 + 0.5 * 2.3 = 2.15. Smoke swells by k, or shrinks by it with VF_REVERSE.
        float k = 1 + (frac - 0.3f) * 1.4285715f * 2.3f;
        s = (v.flags & VF_REVERSE) ? s / k : s * k;
    }
    uint32_t texFlags = textured && ValidTexture(v.custom_handle) ? GameTextures[v.custom_handle].flags : 0;
    uint8_t blend;
    if (id == VIS_BLACK_SMOKE)
        blend = BLEND_MULTIPLY;
    else if (textured)
        blend = (texFlags & TF_CAST_SEE_THROUGH) ? BLEND_ADD_CONST_TEX : BLEND_CONST_TEX;
    else if ((smoke && id != VIS_MUZZLE_FLASH) || id == VIS_ROCKLET1 || id == VIS_ROCKLET2)
        blend = BLEND_CONST_TEX;
    else
        blend = BLEND_ADD_CONST_TEX;
    // Full strength for the first half of life, then a straight fade to 0; at fraction 0.75 it is
    // 0.5.
    float m = frac > 0.5f ? 1 - 2 * (frac - 0.5f) : 1;
    if (s > 80) s = 80;
    if (id != 4 && id != 49 && s > 40) s = 40;
    int alpha;
    if (textured)
        alpha =
            ConstAlpha(m * (ValidTexture(v.custom_handle) ? GameTextures[v.custom_handle].alpha : 1) * 255);
    else if (smoke)
        alpha = ConstAlpha(m * 76.5f);
    else if (id == VIS_FLASH)
        alpha = 128;
    else if (id == VIS_ROCKLET1 || id == VIS_ROCKLET2)
        alpha = 255;
    else if (v.flags & VF_ATTACHED)
        alpha = 229;
    else
        alpha = ConstAlpha(m * 229.5f);
    renderer_SetBlendMode(blend);
    renderer_SetConstantAlpha(alpha);
    renderer_SetOverlayMode(OVERLAY_NONE);
    if (!(v.flags & VF_NO_DEPTH_BIAS)) renderer_SetDepthBias(-s);
    renderer_SetDepthWrite(false);
    renderer_SetTextureWrap(WRAP_CLAMP);
    renderer_SetShadeMode(SHADE_NONE);
    bool tinted = id == VIS_ROCKLET1 || id == VIS_ROCKLET2 || id == VIS_TINTED_SPARK;
    Angle16 a = static_cast<Angle16>(angle);
    float h = s * Aspect(bitmap);
    // For an oriented effect v.end is the direction the picture faces, not a second point. Tinted
    // kinds stay turned to the viewer, as only the call below passes a colour.
    if ((v.flags & VF_ORIENTED) && !tinted)
        xform_DrawPlanarBitmap(&v.pos, &v.end, a, s, h, bitmap);
    else
        xform_DrawBitmapRotated(&v.pos, a, s, h, bitmap,
                                tinted ? static_cast<int>(ColorOf555(v.light_color)) : -1);
    // Bias, depth writing and wrapping go back to their usual values because other draws count on
    // them. Blend mode and alpha are left, since the drawing routines here set their own.
    renderer_SetDepthBias(0);
    renderer_SetDepthWrite(true);
    renderer_SetTextureWrap(WRAP_REPEAT);
}

void DrawSpark(const VisEffect &v) {
    float age = GameClock - v.creation_time;
    float frac = Frac(v.lifetime > 0 ? (age < 0 ? 0 : age) / v.lifetime : 0);
    renderer_SetBlendMode(BLEND_ADD_VERTEX);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetOverlayMode(OVERLAY_NONE);
    Vector3 tail;
    if (v.flags & VF_FIXED_END) {
        tail = v.end;
    } else {
        Vector3 back{-v.velocity.x, -v.velocity.y, -v.velocity.z};
        vec_FastNormalize(&back);
        vec_ScaleAdd(&tail, &v.pos, &back, v.size);
    }
    ViewPoint head = ViewPointAt(v.pos), end = ViewPointAt(tail);
    SetColor555(&head, v.light_color);
    SetColor555(&end, v.light_color);
    head.a = (v.flags & VF_FIXED_END) ? 0.3f : 1 - frac;
    end.a = 0;
    head.flags |= VP_COLOR;
    end.flags |= VP_COLOR;
    xform_DrawVertexColorLine(&head, &end);
}

// A ring of 20 quads from radius R / 2 (transparent) to R (alpha given) in the plane of right and up.
void DrawRing(const Vector3 &centre, const Vector3 &right, const Vector3 &up, float R, int baseAngle,
              float outerAlpha, float u0, BitmapHandle bitmap) {
    ViewPoint outer[20], inner[20];
    for (int k = 0; k < 20; k++) {
        // 20 steps of 3276 make 65520, just short of the 65536 of a full turn. The remainder in
        // the loop below joins the last quad to the first, so no gap is left.
        Angle16 a = static_cast<Angle16>(baseAngle + 3276 * k);
        float c = angle_Cos(a), s = angle_Sin(a);
        Vector3 dir{right.x * c + up.x * s, right.y * c + up.y * s, right.z * c + up.z * s};
        Vector3 p;
        vec_ScaleAdd(&p, &centre, &dir, R);
        outer[k] = ViewPointAt(p);
        outer[k].a = outerAlpha;
        vec_ScaleAdd(&p, &centre, &dir, R / 2);
        inner[k] = ViewPointAt(p);
        inner[k].a = 0;
        outer[k].flags |= VP_COLOR;
        inner[k].flags |= VP_COLOR;
        outer[k].r = outer[k].g = outer[k].b = inner[k].r = inner[k].g = inner[k].b = 1;
    }
    for (int k = 0; k < 20; k++) {
        int j = (k + 1) % 20;
        // Outer edge first, then back along the inner edge, which keeps the quad from crossing
        // itself. u grows by 1 across each quad, so the picture repeats 20 times round the ring.
        ViewPoint q[4] = {outer[k], outer[j], inner[j], inner[k]};
        SetUV(&q[0], u0, 0);
        SetUV(&q[1], u0 + 1, 0);
        SetUV(&q[2], u0 + 1, 1);
        SetUV(&q[3], u0, 1);
        DrawQuad(q, bitmap);
    }
}

void DrawBlastRing(const VisEffect &v) {
    if (!(v.lifetime > 0)) return;
    // With size 40, lifetime 2 and 1.5 left, f is 0.25: the ring reaches radius 10, its inner edge
    // is at 5 and its outer alpha is 0.75. VF_REVERSE runs this backwards, from full size down to
    // nothing.
    float f = (v.lifetime - v.life_left) / v.lifetime;
    if (v.flags & VF_REVERSE) f = 1 - f;
    float R = f * v.size;
    Vector3 n;
    if (v.flags & VF_ORIENTED) {
        n = v.end;
    } else {
        Vector3 eye;
        xform_ViewPosition(&eye);
        vec_Sub(&n, &eye, &v.pos);
        vec_FastNormalize(&n);
    }
    // Without a usable normal, for instance a zero end vector or the eye right at the centre,
    // there is no plane to draw in.
    if (vec_FastMagnitude(&n) < 0.5f) return;
    Matrix3 m;
    mat_FromVectors(&m, &n, nullptr, nullptr);
    // life_left can already be below zero when this is drawn, and 1 - f must not turn negative as
    // an alpha.
    if (f > 1) f = 1;
    renderer_SetBlendMode(BLEND_ADD_TEX_VERTEX);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetDepthBias(-1.0f);
    renderer_SetDepthWrite(false);
    // f is also the texture offset, so the picture slides round the ring as it grows.
    DrawRing(v.pos, m.r, m.u, R, 0, 1 - f, f, v.custom_handle);
    renderer_SetDepthWrite(true);
    renderer_SetDepthBias(0);
}

void DrawRain(const VisEffect &v) {
    float age = GameClock - v.creation_time;
    float frac = Frac(v.lifetime > 0 ? (age < 0 ? 0 : age) / v.lifetime : 0);
    BitmapHandle bitmap = RowImage(v.id, frac);
    // Fades in over the first tenth of life, holds until half and then fades out: fraction 0.05
    // gives 0.5, and so does 0.75.
    float l = frac > 0.5f ? 1 - 2 * (frac - 0.5f) : (frac < 0.1f ? 10 * frac : 1);
    float s = (1 - frac / 2) * v.size;
    renderer_SetConstantAlpha(ConstAlpha(l * 102));
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureWrap(WRAP_CLAMP);
    renderer_SetShadeMode(SHADE_NONE);
    if (v.id == VIS_RAIN_DROP) {
        if (!ViewerObject) return;
        renderer_EnableDepthTest(false);
        renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
        renderer_SetConstantAlpha(ConstAlpha(l * 102));
        const Object *viewer = ViewerObject;
        Vector3 p = viewer->pos;
        // A drop's pos is an offset along the viewer's right, up and forward axes, not a world
        // point, so drops move and turn with the viewer. Without a viewer there is nothing to
        // place them by.
        vec_ScaleAdd(&p, &p, &viewer->orient.r, v.pos.x);
        vec_ScaleAdd(&p, &p, &viewer->orient.u, v.pos.y);
        vec_ScaleAdd(&p, &p, &viewer->orient.f, v.pos.z);
        xform_DrawBitmapRotated(&p, 0, s, s * Aspect(bitmap), bitmap, -1);
        renderer_EnableDepthTest(true);
    } else {
        renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
        // A puddle is half as strong as a drop: this replaces the alpha set above. Its v.end is
        // the direction the flat picture faces.
        renderer_SetConstantAlpha(ConstAlpha(l * 51));
        renderer_SetDepthWrite(false);
        xform_DrawPlanarBitmap(&v.pos, &v.end, 0, s, s * Aspect(bitmap), bitmap);
        renderer_SetDepthWrite(true);
    }
    renderer_SetTextureWrap(WRAP_REPEAT);
}

void DrawSnow(const VisEffect &v) {
    float age = GameClock - v.creation_time;
    float frac = Frac(v.lifetime > 0 ? (age < 0 ? 0 : age) / v.lifetime : 0);
    BitmapHandle bitmap = RowImage(v.id, frac);
    // 153 is 60 percent of 255, and a flake fades evenly from there over its whole life.
    renderer_SetConstantAlpha(ConstAlpha((1 - frac) * 153));
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    xform_DrawBillboard(&v.pos, v.size, v.size * Aspect(bitmap), bitmap,
                        static_cast<int>(ColorOf555(v.light_color)));
}

// n points make n - 1 separate lines; fewer than two points draw nothing.
void LineSegments(const Vector3 *points, int n, float alpha, uint32_t color) {
    for (int i = 0; i + 1 < n; i++) {
        ViewPoint a = ViewPointAt(points[i]), b = ViewPointAt(points[i + 1]);
        for (ViewPoint *p : {&a, &b}) {
            p->r = ((color >> 16) & 255) / 255.0f;
            p->g = ((color >> 8) & 255) / 255.0f;
            p->b = (color & 255) / 255.0f;
            p->a = alpha;
            p->flags |= VP_COLOR;
        }
        xform_DrawVertexColorLine(&a, &b);
    }
}

// For lines, velocity is not a speed: y is the number of points per unit of length and x is handed
// on to the jagged point maker. The colour comes from light_color except for VIS_JAGGED_LINE,
// which has a fixed one.
void DrawLine(const VisEffect &v) {
    float d = vec_FastDistance(&v.end, &v.pos);
    if (d < 1) return;
    float alpha;
    if (v.flags & VF_RAMP) {
        alpha = v.lifetime > 0 ? v.life_left / v.lifetime : 0;
    } else {
        alpha = 0.7f;
        if ((v.flags & VF_NO_DEPTH_BIAS) && d > 30) {
            // Lines longer than 30 grow fainter with their length and vanish above 180: at length
            // 105 the factor is 0.5 and the alpha 0.35.
            float a = 1 - (d - 30) / 150;
            if (a < 0) return;
            alpha = 0.7f * a;
        }
    }
    // Length 20 at 0.5 points per unit gives 10 points. The test below is written to turn away a
    // count that is not a number as well, before it is cast to int.
    float count = std::floor(d * v.velocity.y);
    if (!(count >= 2)) return;
    // 50 is the size of the points array below; the two must change together.
    int n = count > 50 ? 50 : static_cast<int>(count);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetBlendMode(BLEND_ADD_VERTEX);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetDepthWrite(false);
    uint32_t color = v.id == VIS_JAGGED_LINE ? 0x0A3CC8u : ColorOf555(v.light_color);
    Vector3 points[50];
    fireball_JaggedLinePoints(&v.pos, &v.end, points, n, v.velocity.x, false);
    LineSegments(points, n, alpha, color);
    renderer_SetDepthWrite(true);
}

// Winds a line round the axis from v.end to v.pos. Here velocity.x is the number of steps per unit
// of length and velocity.y the radius of the coil.
void DrawHelix(int index) {
    const VisEffect &v = VisEffects[index];
    Vector3 dir;
    vec_Sub(&dir, &v.pos, &v.end);
    float L = vec_FastMagnitude(&dir);
    if (L < 0.1f || !(v.velocity.x > 0)) return;
    float segs = std::floor(L * v.velocity.x);
    // Limits the work on a long helix; the step length stays the same, so one that reaches the
    // limit stops short of v.pos.
    int count = segs > 2000 ? 2000 : static_cast<int>(segs);
    Vector3 step;
    // Each step is 1 / velocity.x long: over length 10 at 4 steps per unit, 40 steps of 0.25 reach
    // the other end.
    vec_Scale(&step, &dir, 1.0f / (L * v.velocity.x));
    Matrix3 m;
    mat_FromVectors(&m, &step, &v.velocity, nullptr);
    float r = v.velocity.y;
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetBlendMode(BLEND_ADD_VERTEX);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetDepthWrite(false);
    float alpha = v.lifetime > 0 ? v.life_left / v.lifetime : 0;
    // The frame count makes the coil spin and the slot number keeps two helixes out of step. At
    // 4000 per step a turn takes a little over 16 steps.
    int angle = FrameCount * 2000 + index * 5000;
    Vector3 spine = v.end, prev = v.end;
    for (int i = 0; i < count; i++) {
        vec_Add(&spine, &spine, &step);
        Angle16 a = static_cast<Angle16>(angle);
        Vector3 p = spine;
        vec_ScaleAdd(&p, &p, &m.u, r * angle_Sin(a));
        vec_ScaleAdd(&p, &p, &m.r, r * angle_Cos(a));
        Vector3 seg[2] = {prev, p};
        LineSegments(seg, 2, alpha, 0x0A3CC8u);
        prev = p;
        angle += 4000;
    }
    renderer_SetDepthWrite(true);
}

// Here velocity holds settings: x is the number of passes, y the seconds one scroll of the texture
// takes, and z the number of repeats along the beam.
void DrawTexturedBeam(const VisEffect &v) {
    float length = vec_FastDistance(&v.pos, &v.end);
    if (length < 1) return;
    ViewPoint c[4];
    if (!BeamQuad(v.pos, v.end, v.width, c)) return;
    BitmapHandle bitmap =
        ValidTexture(v.custom_handle) ? gametexture_CurrentBitmap(v.custom_handle, 0, false) : 0;
    float a = (v.flags & VF_RAMP) && v.lifetime > 0 ? v.life_left / v.lifetime : 0.7f;
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetTextureWrap(WRAP_REPEAT);
    renderer_SetSolidColor(ColorOf555(v.light_color));
    renderer_SetConstantAlpha(ConstAlpha(a * 255));
    renderer_SetDepthWrite(false);
    // With texture_flag the repeats follow the shape, so the picture is not stretched on a long
    // beam: length 40, width 4 and z 0.5 give 5 repeats. Otherwise z is the repeat count itself.
    float V = v.texture_flag && v.width > 0 ? v.velocity.z * (length / v.width) : v.velocity.z;
    // At clock 7.5 with a period of 2 the rest is 1.5 and the shift 0.75. A period of 0 means no
    // scrolling and must not reach the division.
    float shift = v.velocity.y != 0 ? std::fmod(GameClock, v.velocity.y) / v.velocity.y : 0;
    SetUV(&c[0], 0, shift);
    SetUV(&c[1], 1, shift);
    SetUV(&c[2], 1, V + shift);
    SetUV(&c[3], 0, V + shift);
    // The passes add up on screen, so more of them make a brighter beam; at most 8 are drawn.
    for (int i = 0; i < v.velocity.x && i < 8; i++) {
        // Each pass gets new copies, because the renderer takes pointers to the points and the
        // next pass needs the corners as they were.
        ViewPoint q[4] = {c[0], c[1], c[2], c[3]};
        DrawQuad(q, bitmap);
    }
    renderer_SetDepthWrite(true);
}

void DrawTextureStrip(const VisEffect &v) {
    ViewPoint c[4];
    if (!BeamQuad(v.pos, v.end, v.width, c)) return;
    float age = GameClock - v.creation_time;
    float frac = Frac(v.lifetime > 0 ? (age < 0 ? 0 : age) / v.lifetime : 0);
    float d = (v.flags & VF_RAMP) && v.lifetime > 0 ? v.life_left / v.lifetime : 1;
    BitmapHandle bitmap;
    float du = 0, dv = 0;
    // texture_flag decides what custom_handle means: a game texture number, which can be animated,
    // see-through and sliding, or a plain bitmap handle.
    if (v.texture_flag) {
        int t = v.custom_handle;
        bitmap = TextureFrame(t, frac);
        const TextureInfo *tex = ValidTexture(t) ? &GameTextures[t] : nullptr;
        renderer_SetBlendMode(tex && (tex->flags & TF_CAST_SEE_THROUGH) ? BLEND_ADD_CONST_TEX
                                                                        : BLEND_CONST_TEX);
        renderer_SetConstantAlpha(ConstAlpha(d * (tex ? tex->alpha : 1) * 255));
        // slide_u and slide_v are the seconds one full slide takes; 0 means the texture stands
        // still.
        if (tex && tex->slide_u != 0) du = std::fmod(GameClock, tex->slide_u) / tex->slide_u;
        if (tex && tex->slide_v != 0) dv = std::fmod(GameClock, tex->slide_v) / tex->slide_v;
    } else {
        bitmap = v.custom_handle;
        renderer_SetBlendMode(BLEND_CONST_TEX);
        renderer_SetConstantAlpha(ConstAlpha(d * 255));
    }
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetDepthWrite(false);
    // A sliding picture runs past coordinate 1 and needs repeating; a still one is clamped so its
    // opposite edges do not bleed into each other.
    renderer_SetTextureWrap(du == 0 && dv == 0 ? WRAP_CLAMP : WRAP_REPEAT);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    SetUV(&c[0], du, dv);
    SetUV(&c[1], 1 + du, dv);
    SetUV(&c[2], 1 + du, 1 + dv);
    SetUV(&c[3], du, 1 + dv);
    DrawQuad(c, bitmap);
    renderer_SetDepthWrite(true);
    renderer_SetTextureWrap(WRAP_REPEAT);
}

void DrawFadingBeam(const VisEffect &v) {
    if (!(v.lifetime > 0)) return;
    float d = v.life_left / v.lifetime;
    float w = d * v.width;
    // The beam opens over the first fifth of its life, then narrows as it dies. With d at 0.9 the
    // factor is 0.5, so the width is 0.45 of the full one; at 0.8 the factor reaches 1.
    if (d > 0.8f) w *= 1 - 5 * (d - 0.8f);
    ViewPoint c[4];
    if (!BeamQuad(v.pos, v.end, w, c)) return;
    float age = GameClock - v.creation_time;
    float frac = Frac((age < 0 ? 0 : age) / v.lifetime);
    int t = v.custom_handle;
    BitmapHandle bitmap = TextureFrame(t, frac);
    bool add = ValidTexture(t) && (GameTextures[t].flags & TF_CAST_SEE_THROUGH);
    renderer_SetBlendMode(add ? BLEND_ADD_TEX_VERTEX : BLEND_TEX_VERTEX);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetDepthWrite(false);
    renderer_SetSolidColor(ColorOf555(v.light_color));
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; i++) {
        SetUV(&c[i], uv[i][0], uv[i][1]);
        c[i].a = 0.7f * d;
        c[i].r = c[i].g = c[i].b = 1;
        c[i].flags |= VP_COLOR;
    }
    DrawQuad(c, bitmap);
    renderer_SetDepthWrite(true);
}

// An open tube of 16 flat sides between v.pos and v.end, without end caps. The same offset is used
// at both ends, so the sides run parallel to the axis that m was built from.
void Tube(const VisEffect &v, const Matrix3 &m, float r, float L, BitmapHandle bitmap) {
    ViewPoint a[16], b[16];
    for (int i = 0; i < 16; i++) {
        // 16 steps of 4096 make exactly one full turn of 65536.
        Angle16 t = static_cast<Angle16>(i * 4096);
        float s = angle_Sin(t), c = angle_Cos(t);
        Vector3 off{m.u.x * r * s - m.r.x * r * c, m.u.y * r * s - m.r.y * r * c,
                    m.u.z * r * s - m.r.z * r * c};
        Vector3 p;
        vec_Add(&p, &v.pos, &off);
        a[i] = ViewPointAt(p);
        vec_Add(&p, &v.end, &off);
        b[i] = ViewPointAt(p);
    }
    for (int i = 0; i < 16; i++) {
        int j = (i + 1) % 16;
        ViewPoint q[4] = {a[i], a[j], b[j], b[i]};
        // The texture repeats once every 2 units of length, however long the tube is.
        SetUV(&q[0], 0, L / 2);
        SetUV(&q[1], 1, L / 2);
        SetUV(&q[2], 1, 0);
        SetUV(&q[3], 0, 0);
        DrawQuad(q, bitmap);
    }
}

void DrawMassTrail(const VisEffect &v) {
    // -2 means not looked up yet. The name is searched once and the result kept, even a failed
    // one, which ValidTexture then turns away.
    static int trailTexture = -2;
    if (trailTexture == -2) trailTexture = gametexture_LookupByName("MassTrail");
    Vector3 dir;
    vec_Sub(&dir, &v.end, &v.pos);
    // A trail of no length has no direction to build the matrix from.
    if (vec_Normalize(&dir) <= 0) return;
    Matrix3 m;
    mat_FromVectors(&m, &dir, nullptr, nullptr);
    // With width 8 the outer tube has radius 2, or 6 for the wide kind; the inner core drawn first
    // has a quarter of that.
    float b = v.width * 0.25f * (v.id == VIS_WIDE_MASS_TRAIL ? 3 : 1);
    float L = vec_FastDistance(&v.pos, &v.end);
    float a = v.lifetime > 0 ? v.life_left / v.lifetime * 0.5f : 0;
    renderer_SetConstantAlpha(ConstAlpha(a * 255));
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetShadeMode(SHADE_SOLID_COLOR);
    renderer_SetDepthWrite(false);
    BitmapHandle tube =
        ValidTexture(v.custom_handle) ? gametexture_CurrentBitmap(v.custom_handle, 0, false) : 0;
    renderer_SetSolidColor(v.id == VIS_WIDE_MASS_TRAIL ? 0xFFAAAAu : 0xC8C8FFu);
    Tube(v, m, b * 0.25f, L, tube);
    renderer_SetSolidColor(ColorOf555(v.light_color));
    Tube(v, m, b, L, tube);
    if (v.id == VIS_MASS_TRAIL && ValidTexture(trailTexture)) {
        BitmapHandle bitmap = gametexture_CurrentBitmap(trailTexture, 0, false);
        // One flat picture for every 3 units: a trail of 60 gives 20, and the loop draws numbers 1
        // to 19. Above 400 the count is held and the spacing stretched to L / 400, so they still
        // cover the trail.
        int c = static_cast<int>(std::floor(L * 0.33333334f));
        float spacing = 3.0f;
        if (c > 400) {
            c = 400;
            spacing = L * 0.0025f;
        }
        renderer_SetShadeMode(SHADE_NONE);
        renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
        // Over each second this runs through 262144, exactly four full turns, so the pulsing does
        // not jump when the clock's fraction starts again at 0.
        int p = static_cast<int>(std::floor((GameClock - std::floor(GameClock)) * -262144.0f));
        for (int i = 1; i < c; i++) {
            Vector3 centre;
            vec_ScaleAdd(&centre, &v.pos, &dir, i * spacing);
            // Sizes swing between 0.7 and 1.3, and the 9000 per picture makes the swelling travel
            // along the trail.
            float z = 1 + 0.3f * angle_Sin(static_cast<Angle16>(p + 9000 * i));
            xform_DrawPlanarBitmap(&centre, &dir, static_cast<Angle16>(2000 * i), z, z * Aspect(bitmap),
                                   bitmap);
        }
    }
    renderer_SetDepthWrite(true);
}

// Saved records -------------------------------------------------------------------------------------------

void PutV(ByteWriter &w, const Vector3 &v) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}
Vector3 GetV(ByteReader &r) {
    Vector3 v;
    v.x = r.F32();
    v.y = r.F32();
    v.z = r.F32();
    return v;
}

// Whether a restored record may go into the pool as it stands.
bool SavedRecordValid(const VisEffect &v) {
    // An id past the known kinds would find no table row or drawing routine.
    if (v.id >= VIS_KIND_COUNT) return false;
    if (v.room != -1) {
        if (room_IsCell(v.room)) {
            if (room_CellOf(v.room) >= TERRAIN_CELLS) return false;
        } else if (!UsedRoom(v.room)) {
            return false;
        }
    }
    if (!(v.flags & VF_ATTACHED)) return true;
    Object *obj = object_FromHandle(v.attach_handle);
    // An object that is gone lets the effect go in its first step.
    if (!obj) return true;
    // An oriented beam uses only the two objects' positions, so it needs no model. Any other beam
    // holds gun numbers, which must exist on the model the object has now.
    if (v.id == VIS_TEXTURED_BEAM) {
        if (v.flags & VF_ORIENTED) return true;
        PolyModel *pm = ModelOf(obj);
        return pm && v.attach_point < pm->n_guns && v.attach_point2 < pm->n_guns;
    }
    PolyModel *pm = ModelOf(obj);
    if (!pm || !SubobjPoint(pm, v.attach_subobj, v.attach_point)) return false;
    // The second vertex may be absent, marked by 0xFFFF, but if given it must exist on the same
    // subobject as the first.
    return v.attach_point2 == 0xFFFF || SubobjPoint(pm, v.attach_subobj, v.attach_point2);
}

} // namespace

// The pool ------------------------------------------------------------------------------------------------

void viseffect_SetupPool() {
    trace_Record("viseffect_SetupPool");
    if (VisEffects && PoolSize == MAX_VIS_EFFECTS) return;
    VisEffects = static_cast<VisEffect *>(mem_malloc(sizeof(VisEffect) * MAX_VIS_EFFECTS));
    FreeStack = static_cast<int16_t *>(mem_malloc(sizeof(int16_t) * MAX_VIS_EFFECTS));
    RemovalQueue = static_cast<uint16_t *>(mem_malloc(sizeof(uint16_t) * MAX_VIS_EFFECTS));
    PoolSize = MAX_VIS_EFFECTS;
    for (int i = 0; i < MAX_VIS_EFFECTS; i++) {
        VisEffects[i] = VisEffect{};
        VisEffects[i].room = -1;
        VisEffects[i].next = VisEffects[i].prev = -1;
        // Filled in rising order, so the first effects get the lowest slots and the scans up to
        // VisEffectHighest stay short.
        FreeStack[i] = static_cast<int16_t>(i);
    }
    VisEffectsInUse = 0;
    VisEffectHighest = 0;
    QueuedCount = 0;
    exit_Register(viseffect_FreeAtExit);
}

// Besides freeing the arrays it zeroes the pointers and the size, so a later call into the pool
// finds no valid index and a second run frees nothing.
void viseffect_FreeAtExit() {
    if (VisEffects) mem_free(VisEffects);
    if (FreeStack) mem_free(FreeStack);
    if (RemovalQueue) mem_free(RemovalQueue);
    VisEffects = nullptr;
    FreeStack = nullptr;
    RemovalQueue = nullptr;
    PoolSize = 0;
    VisEffectsInUse = VisEffectHighest = QueuedCount = 0;
}

// Only reserves the slot: in_use is not set here. The caller must fill in the record and set
// in_use before the next scan, as viseffect_New and viseffect_RestoreRecord do. -1 when the pool
// is full or not set up.
int viseffect_AllocIndex() {
    if (!VisEffects || VisEffectsInUse >= PoolSize) return -1;
    int index = FreeStack[VisEffectsInUse++];
    if (index > VisEffectHighest) VisEffectHighest = index;
    return index;
}

// Call it once for each reserved slot; a second release would put the slot on the stack twice and
// two effects would share it. It cannot check in_use for this, as viseffect_Remove has already
// cleared it.
void viseffect_ReleaseIndex(int index) {
    if (!ValidIndex(index) || VisEffectsInUse <= 0) return;
    FreeStack[--VisEffectsInUse] = static_cast<int16_t>(index);
    VisEffects[index].in_use = 0;
    // Drops the scan limit to the next live slot: with 3 and 7 in use, releasing 7 brings it to 3.
    // It stops at 0 even when slot 0 is free, so scans must still test in_use.
    if (index == VisEffectHighest)
        while (VisEffectHighest > 0 && !VisEffects[VisEffectHighest].in_use)
            VisEffectHighest--;
}

// Fills size, life and light from the fireball row of the id, which must be set before. Kinds
// beyond the table keep a life of 0 and end in their first step unless the caller gives them a
// lifetime.
void viseffect_SetDefaults(VisEffect *v) {
    v->flags |= VF_LIFETIME;
    if (v->id >= NUM_FIREBALLS) return;
    const FireballInfo &row = Fireballs[v->id];
    v->size = row.size;
    v->life_left = v->lifetime = row.lifetime;
    // As a 5-5-5 colour 0xFEC2 is red 31, green 22, blue 2, an orange glow.
    if (row.type == 0 && v->id != 11 && v->id != 25) v->light_color = 0xFEC2;
}

// The first argument is not used. Returns the new slot, or -1 on a dedicated server in a network
// game, for an unknown kind or no position, for a place not seen lately, or with a full pool.
// Callers must expect -1 as a normal result.
int viseffect_New(int, int id, int room, const Vector3 *pos) {
    if (NetworkGame() && DedicatedServer) return -1;
    if (id < 0 || id >= VIS_KIND_COUNT || !pos) return -1;
    if (!PlaceSeen(room)) return -1;
    int index = viseffect_AllocIndex();
    if (index < 0) return -1;
    VisEffect &v = VisEffects[index];
    v = VisEffect{};
    v.id = static_cast<uint8_t>(id);
    v.in_use = 1;
    v.pos = *pos;
    v.room = room;
    v.attach_point2 = 0xFFFF;
    v.next = v.prev = -1;
    v.creation_time = GameClock;
    viseffect_SetDefaults(&v);
    v.room = -1;
    viseffect_LinkToRoom(index, room);
    return index;
}

// Puts the effect at the head of the room's list. It must not be on a list already, or its old
// neighbours would keep pointing at it; viseffect_Relink handles that. Terrain cells have no list,
// so there only the number is stored, and a room that is not in use becomes -1.
void viseffect_LinkToRoom(int index, int room) {
    if (!ValidIndex(index)) return;
    VisEffect &v = VisEffects[index];
    v.room = room;
    if (room < 0 || !UsedRoom(room)) {
        if (!room_IsCell(room)) v.room = -1;
        return;
    }
    Room &r = Rooms[room];
    v.prev = -1;
    v.next = r.first_effect;
    if (ValidIndex(r.first_effect)) VisEffects[r.first_effect].prev = static_cast<int16_t>(index);
    r.first_effect = static_cast<int16_t>(index);
}

void viseffect_Unlink(int index) {
    if (!ValidIndex(index)) return;
    VisEffect &v = VisEffects[index];
    if (v.room < 0) return;
    if (UsedRoom(v.room)) {
        Room &r = Rooms[v.room];
        // With no earlier neighbour the effect should be the head; the head is moved on only if it
        // really is this one, so another effect's list is not cut off.
        if (ValidIndex(v.prev))
            VisEffects[v.prev].next = v.next;
        else if (r.first_effect == index)
            r.first_effect = v.next;
        if (ValidIndex(v.next)) VisEffects[v.next].prev = v.prev;
    }
    v.next = v.prev = -1;
    v.room = -1;
}

void viseffect_Relink(int index, int room) {
    viseffect_Unlink(index);
    viseffect_LinkToRoom(index, room);
}

// Puts off the removal so that slots and room lists stay as they are while others are being
// stepped. Until the queue is emptied the effect is still in use, but VF_DEAD stops its physics
// and light and keeps it from being queued again.
void viseffect_QueueRemoval(int index) {
    if (!ValidIndex(index)) return;
    VisEffect &v = VisEffects[index];
    if (!v.in_use || (v.flags & VF_DEAD) || QueuedCount >= PoolSize) return;
    v.flags |= VF_DEAD;
    RemovalQueue[QueuedCount++] = static_cast<uint16_t>(index);
}

// Entries whose effect has gone in the meantime are skipped by viseffect_Remove.
void viseffect_RemoveQueued() {
    for (int i = 0; i < QueuedCount; i++)
        viseffect_Remove(RemovalQueue[i]);
    QueuedCount = 0;
}

void viseffect_Remove(int index) {
    if (!ValidIndex(index) || !VisEffects[index].in_use) return;
    // The list is mended first, while the room and neighbour links are still there. in_use must be
    // 0 before the release, which lowers the scan limit past free slots.
    viseffect_Unlink(index);
    VisEffects[index].in_use = 0;
    VisEffects[index].room = -1;
    viseffect_ReleaseIndex(index);
}

void viseffect_RemoveAll() {
    trace_Record("viseffect_RemoveAll");
    if (!VisEffects) return;
    for (int i = 0; i < PoolSize; i++)
        if (VisEffects[i].in_use) viseffect_Remove(i);
    // An empty pool hands its indices out in order again, as at start-up.
    if (VisEffectsInUse == 0)
        for (int i = 0; i < PoolSize; i++)
            FreeStack[i] = static_cast<int16_t>(i);
    // Waiting entries name effects that are gone now; left in, they would remove whatever takes
    // those slots next.
    QueuedCount = 0;
    SnowflakeCount = 0;
}

int viseffect_Count() {
    return VisEffectsInUse;
}

// The frame's step --------------------------------------------------------------------------------------

void viseffect_MoveAll() {
    if (!VisEffects) return;
    // The limit is read again on each pass because a step can remove the topmost effect and lower
    // it.
    for (int i = 0; i <= VisEffectHighest; i++)
        if (VisEffects[i].in_use) viseffect_Move(i);
}

void viseffect_Move(int index) {
    if (!ValidIndex(index) || !VisEffects[index].in_use) return;
    VisEffect &v = VisEffects[index];
    // Ageing comes first, so an effect that runs out in this frame is queued below and casts no
    // light any more.
    if (v.flags & VF_LIFETIME) v.life_left -= FrameDuration;
    if (v.movement == VMT_PHYSICS) {
        physics_MoveEffect(index);
        // A collision removes the effect at once instead of queueing it, and the slot must then
        // not be touched.
        if (!v.in_use) return;
    }
    if ((v.flags & VF_LIFETIME) && v.life_left < 0) viseffect_QueueRemoval(index);
    if (v.id == VIS_SNOWFLAKE) {
        // Adds one per live snowflake on each pass, so it is a count of flakes only when it starts
        // the pass at 0.
        SnowflakeCount++;
        // Snow drifts at a steady velocity on its own here and ends when it comes below height 1.
        vec_ScaleAdd(&v.pos, &v.pos, &v.velocity, FrameDuration);
        if (v.pos.y < 1.0f) viseffect_QueueRemoval(index);
    }
    if (v.flags & VF_ATTACHED) {
        if (!FollowObject(index)) return;
    }
    CastLight(v);
    if ((v.flags & VF_FOLLOWS_VIEWER) && ViewerObject && ViewerObject->room != v.room)
        viseffect_Relink(index, ViewerObject->room);
}

void physics_MoveEffect(int index) {
    if (!ValidIndex(index)) return;
    VisEffect &v = VisEffects[index];
    if (!v.in_use || (v.flags & VF_DEAD) || !(FrameDuration > 0)) return;
    // An effect at rest that gravity does not pull skips both the move and the cast.
    if (std::fabs(v.velocity.x) < 1e-6f && std::fabs(v.velocity.y) < 1e-6f &&
        std::fabs(v.velocity.z) < 1e-6f && !(v.phys_flags & PHYS_GRAVITY))
        return;
    const Vector3 start = v.pos;
    const float t = FrameDuration;
    float sign = (v.phys_flags & PHYS_GRAVITY) ? 1.0f : (v.phys_flags & PHYS_REVERSE_GRAVITY) ? -1.0f : 0.0f;
    if (v.phys_flags & PHYS_FIXED_VELOCITY) {
        // Three ways to move: at fixed velocity, freely under gravity when mass or drag is not
        // above 0, or with drag.
        vec_ScaleAdd(&v.pos, &v.pos, &v.velocity, t);
    } else if (v.mass <= 0 || v.drag <= 0) {
        float g = sign * LevelGravity * t;
        vec_ScaleAdd(&v.pos, &v.pos, &v.velocity, t);
        // Position uses the old velocity plus half the gain, which is exact for steady
        // acceleration: at -30 over 0.1 seconds, speed changes by -3 and height by a further
        // -0.15.
        v.pos.y += g * 0.5f * t;
        v.velocity.y += g;
    } else {
        // Solves motion with drag exactly, so the path does not depend on the frame rate. Velocity
        // closes in on force / drag at the rate drag / mass; spray sparks with drag 0.1 and mass
        // 100 lose about 0.1 percent of the difference per second. Doubles keep the tiny 1 - q
        // accurate.
        double q = std::exp(-(static_cast<double>(v.drag) / v.mass) * t);
        double F[3] = {0, sign * LevelGravity * v.mass, 0};
        float *p[3] = {&v.pos.x, &v.pos.y, &v.pos.z};
        float *vel[3] = {&v.velocity.x, &v.velocity.y, &v.velocity.z};
        for (int i = 0; i < 3; i++) {
            double terminal = F[i] / v.drag;
            double v0 = *vel[i];
            *p[i] = static_cast<float>(*p[i] + terminal * t + (v.mass / v.drag) * (v0 - terminal) * (1 - q));
            *vel[i] = static_cast<float>(terminal + (v0 - terminal) * q);
        }
    }
    if (v.phys_flags & PHYS_NO_COLLISIONS) return;
    // Casts a line of no thickness along the path just travelled to learn which room it ends in.
    CastQuery query =
        fvi_Query(&start, &v.pos, v.room, 0.0f, -1, nullptr, CQ_ONLY_DOORS | CQ_PORTALS_ONLY | CQ_OBJECTS);
    CastResult hit{};
    hit.end_room = -1;
    int kind = fvi_Cast(&query, &hit);
    // Clear flight moves the effect to the list of the room it ended in. Anything hit, or no known
    // end room, removes it at once, so callers must test in_use afterwards.
    if (kind == HIT_NONE && hit.end_room != -1) {
        if (hit.end_room != v.room) viseffect_Relink(index, hit.end_room);
    } else {
        viseffect_Remove(index);
    }
}

// Sprays and emissions -------------------------------------------------------------------------------------

int viseffect_Spew(int type, Object *parent, int id, int room, const Vector3 *pos, float lifetime,
                   const Vector3 *velocity, uint32_t physFlags, float size, float drag, float mass,
                   bool asWeapon) {
    // As a weapon it launches a real napalm object and returns an object slot; otherwise it
    // returns an effect index. The two number different arrays, so the caller has to remember
    // which it asked for.
    if (asWeapon) {
        static int napalm = -2;
        if (napalm == -2) napalm = weapon_IndexOfName("Napalm");
        // viseffect_New makes this test for effects; a shot does not go through it, so it is made
        // here.
        if (!PlaceSeen(room)) return -1;
        int slot = weapon_LaunchShot(pos, velocity, parent, napalm);
        if (slot < 0) return slot;
        Object &w = Objects[slot];
        // The launch has set the weapon's own values; life, motion and size are replaced by the
        // spewer's, while a zero size, mass, drag or flags value keeps the weapon's.
        w.life_left = w.lifetime = lifetime;
        w.movement_type = MT_PHYSICS;
        if (mass > 0 && drag > 0) {
            w.phys.mass = mass;
            w.phys.drag = drag;
        }
        if (size > 0) w.size = size;
        w.phys.velocity = *velocity;
        if (physFlags) w.phys.flags = physFlags;
        weapon_SetLightOn(&w, false);
        return slot;
    }
    int e = viseffect_New(type, id, room, pos);
    if (e < 0) return -1;
    VisEffect &v = VisEffects[e];
    v.life_left = v.lifetime = lifetime;
    v.movement = VMT_PHYSICS;
    v.mass = mass;
    v.drag = drag;
    if (size > 0) v.size = size;
    v.velocity = *velocity;
    if (physFlags) v.phys_flags = physFlags;
    // Effects over the terrain skip the collision cast, whatever flags were asked for.
    if (room_IsCell(room)) v.phys_flags |= PHYS_NO_COLLISIONS;
    v.flags |= VF_NO_DEPTH_BIAS;
    // The defaults may have turned the light bit on; a steady stream of emissions would otherwise
    // cast a light each.
    v.light_color &= static_cast<uint16_t>(~VIS_CASTS_LIGHT);
    return e;
}

void viseffect_SprayHitSparks(int count, const Vector3 *pos, int room, uint16_t color, float speedFactor) {
    if (KatmaiPresent) count *= 2;
    for (int i = 0; i < count; i++) {
        VisEffect *v = SprayOne(VIS_HIT_SPARK, pos, room, 500, 0.001f);
        if (!v) continue;
        Vector3 d = SprayDirection();
        // Speeds are 20 to 29 times the factor, sizes 0.7 to 1.06 and lives 1 to 2.35 seconds.
        vec_Scale(&v->velocity, &d, (rnd_Next() % 10 + 20) * speedFactor);
        v->size = (rnd_Next() % 10) * 0.04f + 0.7f;
        v->life_left = v->lifetime = (rnd_Next() % 10) * 0.15f + 1;
        if (color) {
            v->light_color = color;
        } else {
            int b = rnd_Next() % 50, g = rnd_Next() % 50 + 150, r = rnd_Next() % 50 + 200;
            // A colour of 0 asks for a random warm one, so black cannot be requested. The 0..255
            // channels lose their low 3 bits: red 240, green 160 and blue 16 pack as 30, 20 and 2,
            // giving 0x7A82.
            v->light_color = static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        }
    }
}

void viseffect_SpraySparks(int count, const Vector3 *pos, int room, int id, float speedFactor) {
    if (KatmaiPresent) count *= 2;
    for (int i = 0; i < count; i++) {
        // A negative id mixes cool and hot sparks at even odds, drawn anew for each spark.
        int kind = id >= 0 ? id : (rnd_Next() % 2 == 0 ? VIS_COOL_SPARK : VIS_HOT_SPARK);
        VisEffect *v = SprayOne(kind, pos, room, 100, 0.1f);
        if (!v) continue;
        Vector3 d = SprayDirection();
        vec_Scale(&v->velocity, &d, (rnd_Next() % 10 + 10) * speedFactor);
        v->size = (rnd_Next() % 10) * 0.01f + 0.2f;
        v->life_left = v->lifetime = (rnd_Next() % 10) * 0.15f + 1;
    }
}

void viseffect_SprayWeaponParticles(int count, const Vector3 *pos, int room, int texture, float size,
                                    float lifetime) {
    for (int i = 0; i < count; i++) {
        VisEffect *v = SprayOne(VIS_WEAPON_PARTICLE, pos, room, 100, 0.1f);
        if (!v) continue;
        Vector3 d = SprayDirection();
        vec_Scale(&v->velocity, &d, static_cast<float>(rnd_Next() % 10 + 10));
        // The draw gives -5 to 5, so size, and separately life, varies from half to one and a half
        // times the given value.
        v->size = size * (1 + 0.1f * (rnd_Next() % 11 - 5));
        v->life_left = v->lifetime = lifetime * (1 + 0.1f * (rnd_Next() % 11 - 5));
        v->custom_handle = static_cast<int16_t>(texture);
    }
}

// Called for a burning object: sometimes leaves black smoke half its size behind it, and sometimes
// puts small explosions on random vertices of its model.
void viseffect_ObjectFlames(Object *obj) {
    if (!obj || (obj->flags & OF_DEAD)) return;
    Vector3 dir = obj->phys.velocity;
    vec_Normalize(&dir);
    Vector3 behind;
    vec_ScaleAdd(&behind, &obj->pos, &dir, -obj->size / 2);
    bool smoke = false;
    // A moving object over the terrain gets two draws at one in three, so it smokes 5 times in 9;
    // any other gets one draw.
    if (obj->movement_type == MT_PHYSICS && room_IsCell(obj->room)) smoke = rnd_Next() % 3 == 0;
    if (!smoke) smoke = rnd_Next() % 3 == 0;
    if (smoke) fireball_Spawn(&behind, VIS_BLACK_SMOKE, obj->room, false);
    // Scales the explosions with the object, between 1 and 4 times: size 14 gives 2.
    float m = obj->size / 7;
    if (m < 1) m = 1;
    if (m > 4) m = 4;
    if (rnd_Next() % 3 == 0 || !(obj->flags & OF_POLYGON_MODEL)) return;
    PolyModel *pm = ModelOf(obj);
    // One try for each 15 units of size, plus one: size 40 gives 3. A subobject that is skipped
    // uses up its try.
    int times = static_cast<int>(std::floor(obj->size * 0.06666667f + 1));
    for (int i = 0; i < times; i++) {
        if (!pm) return;
        int sub = rnd_Next() % pm->subobject_count;
        if (polymodel_SubobjSkipped(pm, sub)) continue;
        const PolySubobject &so = pm->submodel[sub];
        if (so.nverts <= 0 || !so.verts) return;
        Vector3 at;
        polymodel_SubobjPointToWorld(&at, pm, &obj->pos, &obj->orient, sub, &so.verts[rnd_Next() % so.nverts],
                                     nullptr);
        int e = viseffect_New(1, fireball_RandomSmallExplosion(), obj->room, &at);
        // A refusal depends on the room or the pool, which are the same for the remaining tries,
        // so it stops here.
        if (e < 0) return;
        VisEffect &v = VisEffects[e];
        v.size += (rnd_Next() % 20) * 0.05f;
        v.size *= m;
        // Half of them move on with the object, taking its mass and drag too; the others stay
        // where they appeared.
        if (rnd_Next() % 2 == 1 && obj->movement_type == MT_PHYSICS) {
            v.movement = VMT_PHYSICS;
            v.velocity = obj->phys.velocity;
            v.mass = obj->phys.mass;
            v.drag = obj->phys.drag;
        }
    }
}

// Drawing -------------------------------------------------------------------------------------------------

void viseffect_DrawOne(int index) {
    if (!ValidIndex(index) || !VisEffects[index].in_use) return;
    const VisEffect &v = VisEffects[index];
    switch (v.id) {
    case VIS_BLAST_RING:
        DrawBlastRing(v);
        break;
    case VIS_HIT_SPARK:
        DrawSpark(v);
        break;
    case VIS_RAIN_DROP:
    case VIS_PUDDLE:
        DrawRain(v);
        break;
    case VIS_JAGGED_LINE:
    case VIS_COLORED_LINE:
        DrawLine(v);
        break;
    case VIS_HELIX:
        DrawHelix(index);
        break;
    case VIS_TEXTURE_STRIP:
        DrawTextureStrip(v);
        break;
    case VIS_SNOWFLAKE:
        DrawSnow(v);
        break;
    case VIS_TEXTURED_BEAM:
        DrawTexturedBeam(v);
        break;
    case VIS_FADING_BEAM:
        DrawFadingBeam(v);
        break;
    case VIS_MASS_TRAIL:
    case VIS_WIDE_MASS_TRAIL:
        DrawMassTrail(v);
        break;
    default:
        if (v.id < NUM_FIREBALLS) DrawBillboard(index);
        break;
    }
}

// Saved games ---------------------------------------------------------------------------------------------

void viseffect_EncodeRecord(const VisEffect *v, uint8_t *out) {
    ByteWriter w{out, VIS_EFFECT_RECORD_BYTES};
    PutV(w, v->pos);
    PutV(w, v->end);
    PutV(w, v->velocity);
    w.F32(v->mass);
    w.F32(v->drag);
    w.F32(v->size);
    w.F32(v->life_left);
    w.F32(v->lifetime);
    w.F32(v->creation_time);
    w.I32(v->room);
    w.U32(v->phys_flags);
    w.I16(v->custom_handle);
    w.U16(v->light_color);
    w.U16(v->flags);
    w.I16(v->next);
    w.I16(v->prev);
    w.U16(0);
    w.I32(v->attach_handle);
    w.I32(v->attach_handle2);
    w.U16(v->attach_model);
    w.U16(v->attach_point);
    w.U16(v->attach_point2);
    w.U8(v->attach_subobj);
    w.U8(0);
    w.U8(v->width);
    w.U8(0);
    w.U8(v->texture_flag);
    w.U8(v->movement);
    w.U8(v->in_use);
    w.U8(v->id);
    w.U16(0);
}

void viseffect_DecodeRecord(const uint8_t *in, VisEffect *v) {
    ByteReader r{in, VIS_EFFECT_RECORD_BYTES};
    v->pos = GetV(r);
    v->end = GetV(r);
    v->velocity = GetV(r);
    v->mass = r.F32();
    v->drag = r.F32();
    v->size = r.F32();
    v->life_left = r.F32();
    v->lifetime = r.F32();
    v->creation_time = r.F32();
    v->room = r.I32();
    v->phys_flags = r.U32();
    v->custom_handle = r.I16();
    v->light_color = r.U16();
    v->flags = r.U16();
    v->next = r.I16();
    v->prev = r.I16();
    // Fillers are read and dropped so that the next field starts at its place; the last two bytes
    // of the record are simply not read.
    r.U16();
    v->attach_handle = r.I32();
    v->attach_handle2 = r.I32();
    v->attach_model = r.U16();
    v->attach_point = r.U16();
    v->attach_point2 = r.U16();
    v->attach_subobj = r.U8();
    r.U8();
    v->width = r.U8();
    r.U8();
    v->texture_flag = r.U8();
    v->movement = r.U8();
    v->in_use = r.U8();
    v->id = r.U8();
}

// Writes the number of live effects and then their records. Both loops use the same in_use test,
// because the reader trusts the count to find the end. Without a pool a count of 0 is still
// written.
void viseffect_WriteSaved(CFILE *file) {
    int count = 0;
    if (VisEffects)
        for (int i = 0; i <= VisEffectHighest; i++)
            count += VisEffects[i].in_use != 0;
    cfile_WriteInt32(file, count);
    if (!VisEffects) return;
    uint8_t record[VIS_EFFECT_RECORD_BYTES];
    for (int i = 0; i <= VisEffectHighest; i++) {
        if (!VisEffects[i].in_use) continue;
        viseffect_EncodeRecord(&VisEffects[i], record);
        cfile_WriteBlock(record, VIS_EFFECT_RECORD_BYTES, file);
    }
}

// Puts one saved record into a new slot and returns it, or -1 without a pool or a free slot, or -2
// for a record that does not fit the current level. It does not ask whether the place was seen
// lately, as viseffect_New would.
int viseffect_RestoreRecord(const uint8_t *record) {
    if (!VisEffects) return -1;
    VisEffect v{};
    viseffect_DecodeRecord(record, &v);
    if (!SavedRecordValid(v)) return -2;
    int e = viseffect_AllocIndex();
    if (e < 0) return -1;
    bool queued = (v.flags & VF_DEAD) != 0;
    // viseffect_QueueRemoval refuses an effect that already has this flag, so it must be off
    // before the effect is queued again below.
    v.flags &= static_cast<uint16_t>(~VF_DEAD);
    v.in_use = 1;
    int room = v.room;
    // The saved links name slots of the old pool, so they are dropped and the room list is built
    // anew.
    v.next = v.prev = -1;
    v.room = -1;
    VisEffects[e] = v;
    viseffect_LinkToRoom(e, room);
    // One that was on its way out goes through the queue again, or it would never leave.
    if (queued) viseffect_QueueRemoval(e);
    return e;
}

bool viseffect_ReadSaved(CFILE *file, int blockBytes) {
    if (!VisEffects || !file || blockBytes < 4) return false;
    uint8_t head[4];
    if (cfile_ReadBlock(head, 4, file) != 4) return false;
    int32_t count = ByteReader{head, 4}.I32();
    // The count must fit both the pool and the bytes that follow the 4-byte head: 5 effects need a
    // block of at least 524 bytes.
    if (count < 0 || count > MAX_VIS_EFFECTS || count > (blockBytes - 4) / VIS_EFFECT_RECORD_BYTES)
        return false;
    std::vector<int> made;
    uint8_t record[VIS_EFFECT_RECORD_BYTES];
    for (int i = 0; i < count; i++) {
        int e = cfile_ReadBlock(record, VIS_EFFECT_RECORD_BYTES, file) == VIS_EFFECT_RECORD_BYTES
                    ? viseffect_RestoreRecord(record)
                    : -2;
        if (e < 0) {
            // All or nothing: a short read, a bad record or a full pool takes back the effects
            // made so far, and those that were in the pool before stay.
            for (int m : made)
                viseffect_Remove(m);
            return false;
        }
        made.push_back(e);
    }
    return true;
}
