// The fireball and effect image table.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "graphics/bitmap/bitmain.h"

constexpr int NUM_FIREBALLS = 52;

// A row of the built-in table of explosion, smoke and spark images; the row is a fireball object's id.
struct FireballInfo {
    char name[35];
    // 0 explosion, 1 smoke, 2 other, 4 spark.
    uint8_t type;
    // 1 = 128, 2 = 64, 3 = 32 texels square.
    uint8_t size_class;
    float lifetime;
    float size;
    // The row's bitmap or clip once loaded; 0 before.
    int16_t bitmap;
};

extern FireballInfo Fireballs[NUM_FIREBALLS];

// TODO: loading the images comes with fireballs.
void InitFireballs();

// The image of model glows and thruster trails, "thrustball.kgf"; the error bitmap when it is missing.
BitmapHandle fireball_GlowImage();

struct Object;
struct Vector3;
// A fireball effect of the row id at pos; the effect index or -1.
// TODO: fireball objects, blasts and lightning come with fireballs; these make the effect and keep what
// they were given.
int fireball_Spawn(const Vector3 *pos, int id, int room, int parent);
// Fireball 6 or 1 at random.
int fireball_RandomSmallExplosion();
// The area damage of the weapon's impact values.
void fireball_StartBlast(Object *weapon, int parentHandle);
void fireball_CreateLightningObject(const Vector3 *pos, int room, float a, float b, int parentHandle);
// A debris object thrown off the object's sub-object along the direction; null when none could be made.
// TODO: the debris of deaths comes with deaths and debris; until then the piece is a plain debris object
// with the parent's model, only that sub-object drawn, moving at the speed along the direction.
Object *fireball_MakeDebris(Object *obj, int subobject, const Vector3 *direction, float speed,
                            uint32_t deathFlags);
// A blast ring effect; the effect index or -1.
// TODO: blast rings come with blasts; until then the ring is counted and made as a plain effect.
int fireball_AddBlastRing(const Vector3 *pos, int id, float lifetime, float radius, int room,
                          bool forceSecond);
// The area damage of the object's impact values around it.
// TODO: area blasts come with blasts; until then the call is counted.
void fireball_ApplyBlast(Object *obj, int parentHandle, float scale);
extern int FireballRingCount;
// What the blast and the lightning were last given, for the tests.
extern int FireballBlastCount;
extern int FireballLightningCount;
// A disc in the view plane: alpha from the inner ring (ring scale × radius) out to the rim, in one colour.
// Slot 0, 1, 2: 32, 16 or 8 points.
void fireball_DrawGlowDisc(const Vector3 *position, float red, float green, float blue, float innerAlpha,
                           float rimAlpha, float radius, float ringScale, bool additive, int slot);
// The disc with ring scale 0, without depth writes.
void fireball_DrawGlow(const Vector3 *position, float red, float green, float blue, float centreAlpha,
                       float rimAlpha, float radius, bool additive, int slot);
// One of the two lightning images, by parity.
BitmapHandle fireball_LightningBitmap(int which);

// The place and size a delayed death ring needs.
struct FireballRingEvent {
    Vector3 pos;
    int room;
    float size;
};

// Timed-event callbacks: a delayed death ring; a full-screen flash of four floats (red, green, blue,
// strength).
void fireball_RingEventCallback(int index, void *data);
void fireball_FlashEventCallback(int index, void *data);
// The end of an object's death: explosion, debris, fragments.
void fireball_BlowUp(Object *obj, float size, uint32_t deathFlags);
void fireball_CreateSizedExplosion(Object *obj, float scale);
void fireball_PlayExplosionSound(Object *obj);

// Explosion kinds: a big one above 15 units, else a random medium one; a random building one.
int fireball_ExplosionForSize(float size);
int fireball_RandomMediumExplosion();
int fireball_RandomBuildingExplosion();
// n points from start to end, the inner ones jittered sideways by up to the amplitude (on the right
// axis alone when oneAxis); the last segment is twice the others.
void fireball_JaggedLinePoints(const Vector3 *start, const Vector3 *end, Vector3 *points, int n,
                               float amplitude, bool oneAxis);

// Control of fireballs (type 2), debris (12) and dying objects (18, 19) each frame.
// TODO: come with fireballs, deaths and debris; until then the calls are traced.
void fireball_Control(Object *obj);
void fireball_DebrisControl(Object *obj);
void fireball_DyingControl(Object *obj);
// One burst of sparks from the object's model.
// TODO: comes with deaths and debris; until then the call is traced.
void fireball_EmitModelSparks(Object *obj);
