// Collision kinds and the collisions of objects with each other.
#pragma once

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
