// Collision kinds, the collisions of objects with each other and with walls, and the spin bounces.
#pragma once

#include <cstdint>

constexpr int COLLIDE_TYPES = 26;

// Row: the moving object's type; column: the type of the object it may touch. The value is how the cast
// tests the pair (0 not at all).
extern uint8_t CollisionKindTable[COLLIDE_TYPES][COLLIDE_TYPES];
// Per type, for casts without a moving object: non-zero when objects of that type are hit.
extern uint8_t WallCollisionKinds[COLLIDE_TYPES];

struct Object;
struct Vector3;
struct Matrix3;
struct CastResult;

// Start-up: which kinds of objects collide with which, and how.
void collide_InitKindTable();

// The moving object touched other at hitPoint. normal is the caller's vector: a one-sided bounce may
// leave it negated. faceHit is the cast's record when a model face was struck, else null.
void collide_ObjectPair(Object *obj, Object *other, const Vector3 *hitPoint, Vector3 *normal,
                        const CastResult *faceHit = nullptr);
// The rigid-body answer of two objects; the last argument is accepted and ignored.
void collide_Bounce(Object *a, Object *b, const Vector3 *hitPoint, Vector3 *normal, int ignored = 0);
void collide_PlayerWithPlayer(Object *a, Object *b, const Vector3 *hitPoint, Vector3 *normal, bool reverse);
void collide_PlayerWithObject(Object *obj, Object *player, const Vector3 *hitPoint, Vector3 *normal,
                              bool reverse, const CastResult *faceHit);
void collide_WeaponWithObject(Object *obj, Object *weapon, const Vector3 *hitPoint, Vector3 *normal,
                              bool reverse, const CastResult *faceHit);
void collide_WeaponWithPlayer(Object *player, Object *weapon, const Vector3 *hitPoint, Vector3 *normal,
                              bool reverse, const CastResult *faceHit);
// Fixes a weapon onto the sub-object of object that the cast struck.
void collide_StickWeapon(Object *weapon, Object *obj, const CastResult *faceHit);
void collide_NotifyGoalTouch(Object *obj, Object *other);
void collide_MarkerMessage(Object *player, Object *marker);

// Spin in Angle16 units per second against a unit axis and a rate in radians per second.
void collide_MatrixFromAngles(Matrix3 *m, float a, float b, float c);
void collide_AnglesFromMatrix(Vector3 *angles, const Matrix3 *m);
void collide_SpinToAxis(const Vector3 *spin, Vector3 *axis, float *rate);
void collide_AxisToSpin(const Vector3 *axis, float rate, Vector3 *spin);

// An object struck a wall, a terrain triangle or the like. place is a room or a terrain cell (top bit set);
// face is ignored for terrain. False: the object goes on as if nothing was hit (a weapon through glass it
// broke).
bool collide_HitWall(Object *obj, float hitSpeed, int place, int face, const Vector3 *hitPoint,
                     const Vector3 *normal, float hitCosine);
// hitSpeed (the speed truncated) is not read.
bool collide_WeaponHitWall(Object *weapon, int hitSpeed, int place, int face, const Vector3 *hitPoint,
                           const Vector3 *normal, float hitCosine);
void collide_PlayerHitWall(Object *player, float hitSpeed, int place, int face, const Vector3 *hitPoint,
                           const Vector3 *normal, float hitCosine);
// Robots, clutter and buildings.
void collide_GenericHitWall(Object *obj, float hitSpeed, int place, int face);
// Smoke, splashes and rock chips of a weapon hit on a texture.
void collide_FaceHitEffects(Object *weapon, int texture);
// Ends a weapon in water, lava or fire; the last argument is ignored.
void collide_FaceHitSpecial(Object *weapon, int texture, const Vector3 *normal, float ignored = 0);
// Impulse bounce with spin off a fixed surface.
void collide_WallBounceWithSpin(Object *obj, const Vector3 *hitPoint, const Vector3 *normal);

// The texture coordinates of a point on a room face; false for a room or face that does not exist (u and
// v are then 0).
bool collide_HitPointTexCoords(float *u, float *v, const Vector3 *point, int room, int face);
