// Fireballs: the built-in table of explosion, smoke, spark and flare images, fireball objects, glow discs
// and jagged lines; object deaths with their explosions, debris and fragments; area blasts, blast rings and
// the lightning-bolt fireball.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "graphics/bitmap/bitmain.h"

constexpr int NUM_FIREBALLS = 52;

// A row of the table; the row number is the kind of a visual effect and the id of a fireball object.
struct FireballInfo {
    char name[35];
    // 0 explosion, 1 smoke, 2 other, 4 spark.
    uint8_t type;
    // 1 = 128, 2 = 64, 3 = 32 texels square.
    uint8_t size_class;
    float lifetime;
    float size;
    // The row's bitmap (kgf) or clip (kaf) once loaded; 0 before.
    int16_t bitmap;
};

extern FireballInfo Fireballs[NUM_FIREBALLS];

// Fireball ids with a role of their own.
enum : int {
    FB_BLAST_RING = 9,
    FB_TEXTURE_PUFF = 10,
    FB_TEXTURE_EXPLOSION = 11,
    FB_RING_FLASH = 12,
    FB_SMOKE_COLUMN = 13,
    FB_THRUST_BALL = 17,
    FB_BLUE_RING = 22,
    FB_LIGHTNING_A = 26,
    FB_LIGHTNING_B = 27,
    FB_LIGHTNING_BOLT = 30,
    FB_BLACK_SHARK = 49,
    FB_GREY_SPARK = 50,
};

// Loads every row's image; a missing one is fatal. Row 50 becomes a grey copy of its image.
void InitFireballs();
// Whether the row's image is an animation (its bitmap field a clip).
bool fireball_RowIsClip(int id);

// The image of model glows and thruster trails; the error bitmap when it is missing.
BitmapHandle fireball_GlowImage();
// One of the two sky-lightning images, by parity.
BitmapHandle fireball_LightningBitmap(int which);

struct Object;
// A fireball of the row at the position: a visual effect (its index) or an object (its slot); -1 when
// neither could be made.
int fireball_Spawn(const Vector3 *pos, int id, int room, bool asObject);
// Explosion kinds: 4 above 15 units, else a random medium one (2, 0, 3); small 6 or 1; building 5 or 0.
int fireball_ExplosionForSize(float size);
int fireball_RandomMediumExplosion();
int fireball_RandomSmallExplosion();
int fireball_RandomBuildingExplosion();

// Fireball objects: the frame's control and their drawing.
void fireball_Control(Object *obj);
void fireball_Render(Object *obj);
void fireball_DrawSmokeColumn(Object *obj);
// A disc in the view plane from the inner ring (ring scale × radius) out to the rim, one colour; slot 0, 1,
// 2 are 32, 16 and 8 points, each slot's circle cached for the view it was built for.
void fireball_DrawGlowDisc(const Vector3 *position, float red, float green, float blue, float innerAlpha,
                           float rimAlpha, float radius, float ringScale, bool additive, int slot);
// The disc with ring scale 0, without depth writes.
void fireball_DrawGlow(const Vector3 *position, float red, float green, float blue, float centreAlpha,
                       float rimAlpha, float radius, bool additive, int slot);
// n points from start to end, the inner ones jittered sideways by up to the amplitude (on the right axis
// alone when oneAxis); the last segment is twice the others.
void fireball_JaggedLinePoints(const Vector3 *start, const Vector3 *end, Vector3 *points, int n,
                               float amplitude, bool oneAxis);
// Timed-event callback: a full-screen tint of four floats (red, green, blue, alpha).
void fireball_FlashEventCallback(int index, void *data);

// Deaths -------------------------------------------------------------------------------------------------

// The end of an object's death: ring, blast, sound, contents, explosions, debris, fragments, and then the
// object removed, faded out or left as debris, as the death flags say.
void fireball_BlowUp(Object *obj, float debrisSpeed, uint32_t deathFlags);
// Control of a dying object: sparks, flames and smoke until its delay runs out.
void fireball_DyingControl(Object *obj);
// An explosion effect sized to the object; its index or -1.
int fireball_CreateSizedExplosion(Object *obj, float scale);
void fireball_SecondaryExplosions(Object *obj, float scale);
// The data of a delayed secondary explosion. The room is an int: a terrain cell number does not fit a float.
struct FireballExplosionEvent {
    Vector3 point;
    int32_t kind;
    int32_t room;
    float size;
    float rise_speed;
};
void fireball_ExplosionEventCallback(int index, void *data);
// A debris object of one sub-object of the object's model, thrown along the direction; null when none.
Object *fireball_MakeDebris(Object *obj, int subobject, const Vector3 *direction, float speed,
                            uint32_t deathFlags);
Object *fireball_ThrowDebris(Object *obj, int subobject, float speed, uint32_t deathFlags);
void fireball_BreakIntoDebris(Object *obj, float speed, uint32_t deathFlags);
void fireball_DebrisControl(Object *obj);
void fireball_BreakIntoFragments(Object *obj, float debrisSpeed, float fragmentTime);
void fireball_ReleaseContents(Object *obj);
void fireball_SpawnDeadModel(Object *obj);
// The sound handle or -1.
int fireball_PlayExplosionSound(Object *obj);
// Arcs between random vertices of the model that follow it for a second; nothing for an object without a
// model or sub-objects.
void fireball_EmitModelSparks(Object *obj, int count);

// Blasts and rings ---------------------------------------------------------------------------------------

// Applies the source's blast at once, or leaves a growing blast object when it lasts.
void fireball_StartBlast(Object *source, int attackerHandle);
// Damages and pushes what the blast reaches; players take the damage times the factor.
void fireball_ApplyBlast(Object *source, int attackerHandle, float playerDamageFactor);
// A blast ring fireball (and sometimes a second one) with a white flash when the viewer sees it; the ring's
// slot or -1.
int fireball_AddBlastRing(const Vector3 *pos, int id, float lifetime, float radius, int room,
                          bool forceSecond);
void fireball_OrientRing(const Vector3 *pos, int id, float lifetime, float radius, int room, int ring,
                         bool keepFlat);
int fireball_RingAtObject(Object *obj);
// The place and size a delayed death ring needs.
struct FireballRingEvent {
    Vector3 pos;
    int room;
    float size;
};
void fireball_RingEventCallback(int index, void *data);
void fireball_DrawRingObject(Object *obj);
// The lightning-bolt fireball: bolts, a pull on what is near and a blast at its end.
int fireball_CreateLightningObject(const Vector3 *pos, int room, float radius, float lifetime,
                                   int parentHandle);
void fireball_LightningObjectFrame(Object *obj);
