// Collision kinds and the collisions of objects with each other.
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

// Start-up: which kinds of objects collide with which, and how.
void collide_InitKinds();
// Two objects meet at a point.
// TODO: the collision-kind table and every pair's handler come with collisions; until then a weapon
// damages what it meets by its damage times its damage scale.
void collide_ObjectPair(Object *a, Object *b, const Vector3 *point, const Vector3 *normal);
// An object meets a wall face.
// TODO: comes with collisions; until then a weapon is flagged dead.
void collide_HitWall(Object *obj, int room, int face, const Vector3 *point, const Vector3 *normal);

struct Vector3;
// The texture coordinates of a point on a room face; false for a face that cannot give them.
bool collide_HitPointTexCoords(float *u, float *v, const Vector3 *point, int room, int face);
