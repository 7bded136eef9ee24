#include "objects/fireball.h"

#include "core/errors/error.h"
#include "core/trace.h"
#include "objects/viseffect.h"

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
void fireball_StartBlast(Object *, int) {
    trace_Record("fireball_StartBlast");
    FireballBlastCount++;
}
void fireball_CreateLightningObject(const Vector3 *, int, float, float, int) {
    trace_Record("fireball_CreateLightningObject");
    FireballLightningCount++;
}
