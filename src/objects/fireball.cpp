#include "objects/fireball.h"

#include "core/errors/error.h"
#include "core/trace.h"
#include "objects/viseffect.h"
#include "objects/objinit.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "robots/weapon.h"
#include "robots/weapondraw.h"
#include "robots/weaponflight.h"

FireballInfo Fireballs[NUM_FIREBALLS] = {
    // name, type, size class, lifetime, size, bitmap
    {"ExplosionAA.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"ExplosionBB.kaf", 0, 2, 0.9f, 2.0f, 0},
    {"explosionCC.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"explosionDD.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"ExplosionE.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"ExplosionFF.kaf", 0, 2, 1.0f, 1.0f, 0},
    {"explosionG.kaf", 0, 2, 1.0f, 2.0f, 0},
    {"smokepuff.kaf", 1, 2, 0.7f, 0.7f, 0},
    {"black_smoke.kaf", 1, 2, 0.7f, 1.0f, 0},
    {"BlastRingOrange.kgf", 2, 2, 1.0f, 1.0f, 0},
    {"smokepuff.kaf", 1, 2, 0.4f, 0.7f, 0},
    {"smokepuff.kaf", 0, 2, 0.7f, 3.0f, 0},
    {"explosionblast2.kgf", 0, 1, 0.7f, 0.7f, 0},
    {"black_smoke.kaf", 1, 2, 0.7f, 1.0f, 0},
    {"warp.kaf", 2, 1, 1.0f, 1.0f, 0},
    {"Hotspark.kgf", 4, 2, 1.0f, 1.0f, 0},
    {"Coolspark.kgf", 4, 2, 1.0f, 1.0f, 0},
    {"thrustball.kgf", 2, 2, 1.0f, 1.0f, 0},
    {"NOIMAGE", 2, 2, 0.7f, 3.0f, 0},
    {"NOIMAGE", 2, 2, 0.7f, 3.0f, 0},
    {"muzzleflash.kgf", 2, 2, 0.7f, 3.0f, 0},
    {"shiphit.kgf", 2, 1, 0.7f, 3.0f, 0},
    {"BlastRingBlue.kgf", 2, 2, 0.7f, 3.0f, 0},
    {"NOIMAGE", 2, 2, 0.7f, 3.0f, 0},
    {"explosion.kaf", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 0, 2, 1.0f, 2.0f, 0},
    {"LightningOriginA.kgf", 0, 2, 1.0f, 2.0f, 0},
    {"LightningOriginB.kgf", 0, 2, 1.0f, 2.0f, 0},
    {"Raindrop.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"Puddle.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"InvulnerabilityHit.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"StarFlare6.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"HeadlightFlare.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"StarFlare.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"SunFlare.kgf", 2, 1, 1.0f, 2.0f, 0},
    {"Whiteball.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"NapalmFire.kaf", 2, 3, 1.0f, 2.0f, 0},
    {"Rocklette1.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"Rocklette2.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"Whiteball.kgf", 2, 3, 1.0f, 2.0f, 0},
    {"lg.kaf", 2, 2, 1.0f, 2.0f, 0},
    {"lg.kaf", 2, 2, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
    {"ExplosionBlkShrk.kaf", 0, 2, 0.9f, 3.0f, 0},
    {"Coolspark.kgf", 4, 2, 1.0f, 1.0f, 0},
    {"NOIMAGE", 2, 3, 1.0f, 2.0f, 0},
};

void InitFireballs() {
    trace_Record("InitFireballs");
}

// TODO: the fireball table comes with objects and physics; until then the glow image is loaded on its
// first use.
BitmapHandle fireball_GlowImage() {
    BitmapHandle image = bitmap_FindByName("thrustball.kgf");
    if (image <= 0) image = bitmap_LoadFile("thrustball.kgf", false, 0);
    return image < 0 ? 0 : image;
}

int FireballBlastCount = 0;
int FireballLightningCount = 0;

int fireball_Spawn(const Vector3 *pos, int id, int room, int) {
    if (id < 0 || id >= NUM_FIREBALLS) return -1;
    int e = viseffect_New(id, Fireballs[id].bitmap, room, pos);
    if (e >= 0) {
        VisEffect &v = VisEffects[e];
        v.lifetime = v.lifeleft = Fireballs[id].lifetime;
        v.size = Fireballs[id].size;
        v.flags |= VF_USES_LIFETIME;
    }
    return e;
}
int fireball_RandomSmallExplosion() {
    return rnd_Next() % 2 ? 6 : 1;
}
int FireballRingCount = 0;
Object *fireball_MakeDebris(Object *obj, int subobject, const Vector3 *direction, float speed, uint32_t) {
    trace_Record("fireball_MakeDebris");
    if (!obj || obj->render_type != RT_POLYOBJ || subobject < 0 || subobject >= 32) return nullptr;
    int slot = object_New(OBJ_DEBRIS, 0, obj->room, &obj->pos, &obj->orient, obj->handle);
    if (slot < 0) return nullptr;
    Object &debris = Objects[slot];
    object_SetModel(&debris, obj->rend.pm.model_num, -1);
    debris.rend.pm.subobj_flags = 1u << subobject;
    debris.size = obj->size * 0.5f;
    vec_Scale(&debris.phys.velocity, direction, speed);
    return &debris;
}
int fireball_AddBlastRing(const Vector3 *pos, int id, float lifetime, float radius, int room, bool) {
    trace_Record("fireball_AddBlastRing");
    FireballRingCount++;
    int e = fireball_Spawn(pos, id, room, 0);
    if (e >= 0) {
        VisEffects[e].lifetime = VisEffects[e].lifeleft = lifetime;
        VisEffects[e].size = radius;
    }
    return e;
}
void fireball_ApplyBlast(Object *, int, float) {
    trace_Record("fireball_ApplyBlast");
    FireballBlastCount++;
}
void fireball_StartBlast(Object *, int) {
    trace_Record("fireball_StartBlast");
    FireballBlastCount++;
}
void fireball_CreateLightningObject(const Vector3 *, int, float, float, int) {
    trace_Record("fireball_CreateLightningObject");
    FireballLightningCount++;
}

// TODO: the three cached unit circles come with fireballs; until then the circle is built per call.
void fireball_DrawGlowDisc(const Vector3 *position, float red, float green, float blue, float innerAlpha,
                           float rimAlpha, float radius, float ringScale, bool additive, int slot) {
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetSolidColor(static_cast<uint32_t>(static_cast<int>(red * 255) << 16 |
                                                 static_cast<int>(green * 255) << 8 |
                                                 static_cast<int>(blue * 255)));
    renderer_SetBlendMode(additive ? BLEND_ADD_VERTEX : BLEND_VERTEX);
    const int points = slot == 1 ? 16 : slot == 2 ? 8 : 32;
    Vector3 scale;
    xform_MatrixScaleFactors(&scale);
    ViewPoint centre;
    xform_TransformPoint(&centre, position);
    ViewPoint rim[32], inner[32];
    for (int i = 0; i < points; i++) {
        Angle16 a = static_cast<Angle16>(i * (65536 / points));
        float cx = angle_Cos(a) * scale.x, cy = angle_Sin(a) * scale.y;
        for (int ring = 0; ring < 2; ring++) {
            ViewPoint &p = ring ? inner[i] : rim[i];
            float k = ring ? radius * ringScale : radius;
            p = ViewPoint{};
            p.x = centre.x + cx * k;
            p.y = centre.y + cy * k;
            p.z = centre.z;
            xform_ComputeClipCodes(&p);
            p.r = red, p.g = green, p.b = blue, p.a = ring ? innerAlpha : rimAlpha;
            p.flags = VP_COLOR;
        }
    }
    for (int i = 0; i < points; i++) {
        int j = (i + 1) % points;
        ViewPoint *quad[4] = {&rim[i], &rim[j], &inner[j], &inner[i]};
        xform_RenderPolygon(4, quad, -1, TEXKIND_BITMAP, nullptr);
    }
}

void fireball_DrawGlow(const Vector3 *position, float red, float green, float blue, float centreAlpha,
                       float rimAlpha, float radius, bool additive, int slot) {
    renderer_SetDepthWrite(false);
    fireball_DrawGlowDisc(position, red, green, blue, centreAlpha, rimAlpha, radius, 0, additive, slot);
    renderer_SetDepthWrite(true);
}

// TODO: the table's own lightning rows come with fireballs; until then both are the glow image.
BitmapHandle fireball_LightningBitmap(int) {
    return fireball_GlowImage();
}

// TODO: deaths, rings and explosions come with fireballs; until then a death ends with the object gone.
void fireball_RingEventCallback(int, void *) {
    trace_Record("fireball_RingEventCallback");
}
void fireball_FlashEventCallback(int, void *data) {
    trace_Record("fireball_FlashEventCallback");
    if (!data) return;
    const float *tint = static_cast<const float *>(data);
    weapon_DrawScreenTint(tint[0], tint[1], tint[2], tint[3]);
}
void fireball_BlowUp(Object *obj, float, uint32_t) {
    trace_Record("fireball_BlowUp");
    obj->flags |= OF_DEAD;
}
void fireball_CreateSizedExplosion(Object *, float) {
    trace_Record("fireball_CreateSizedExplosion");
}
void fireball_PlayExplosionSound(Object *) {
    trace_Record("fireball_PlayExplosionSound");
}

int fireball_ExplosionForSize(float size) {
    return size > 15.0f ? 4 : fireball_RandomMediumExplosion();
}
int fireball_RandomMediumExplosion() {
    static const int kinds[3] = {2, 0, 3};
    return kinds[rnd_Next() % 3];
}
int fireball_RandomBuildingExplosion() {
    return rnd_Next() % 2 ? 0 : 5;
}

void fireball_JaggedLinePoints(const Vector3 *start, const Vector3 *end, Vector3 *points, int n,
                               float amplitude, bool oneAxis) {
    if (n < 1) return;
    Vector3 d;
    vec_Sub(&d, end, start);
    float length = vec_FastMagnitude(&d);
    points[0] = *start;
    points[n - 1] = *end;
    if (n - 1 <= 1 || !(length > 0)) return;
    float step = length / n;
    Vector3 dir;
    vec_Scale(&dir, &d, 1.0f / length);
    Matrix3 axes;
    mat_FromVectors(&axes, &dir, nullptr, nullptr);
    for (int k = 1; k <= n - 2; k++) {
        Vector3 p;
        vec_ScaleAdd(&p, start, &dir, step * k);
        vec_ScaleAdd(&p, &p, &axes.r, (rnd_Next() % 200 - 100) * 0.01f * amplitude);
        if (!oneAxis) vec_ScaleAdd(&p, &p, &axes.u, (rnd_Next() % 200 - 100) * 0.01f * amplitude);
        points[k] = p;
    }
}

void fireball_Control(Object *) {
    trace_Record("fireball_Control");
}
void fireball_DebrisControl(Object *) {
    trace_Record("fireball_DebrisControl");
}
void fireball_DyingControl(Object *) {
    trace_Record("fireball_DyingControl");
}
void fireball_EmitModelSparks(Object *) {
    trace_Record("fireball_EmitModelSparks");
}
