#include "objects/collide.h"

#include "core/trace.h"
#include "objects/object.h"
#include "robots/launch.h"
#include "robots/weapon.h"

uint8_t CollisionKindTable[COLLIDE_TYPES][COLLIDE_TYPES];
uint8_t WallCollisionKinds[COLLIDE_TYPES];

// TODO: the tables' values and the object-object collisions come with collisions; until then the tables
// stay as their users fill them.
void collide_InitKinds() {
    trace_Record("collide_InitKinds");
}

void collide_ObjectPair(Object *a, Object *b, const Vector3 *, const Vector3 *) {
    trace_Record("collide_ObjectPair");
    if (!a || !b) return;
    Object *weapon = a->type == OBJ_WEAPON ? a : b->type == OBJ_WEAPON ? b : nullptr;
    Object *other = weapon == a ? b : a;
    if (!weapon || weapon->id >= MAX_WEAPONS) return;
    const WeaponDef &w = Weapons[weapon->id];
    float damage = other->type == OBJ_PLAYER ? w.player_damage : w.generic_damage;
    other->shields -= damage * weapon_DamageScale(weapon);
}

void collide_HitWall(Object *obj, int, int, const Vector3 *, const Vector3 *) {
    trace_Record("collide_HitWall");
    if (obj && obj->type == OBJ_WEAPON) obj->flags |= OF_DEAD;
}

#include <cmath>

#include "core/math/vecmat.h"
#include "world/room.h"

// TODO: the interpolation over the face's triangle comes with wall collisions; until then the corner
// nearest the point gives its coordinates.
bool collide_HitPointTexCoords(float *u, float *v, const Vector3 *point, int room, int face) {
    *u = *v = 0;
    if (room < 0 || room >= MAX_ROOMS || !Rooms[room].used || face < 0 || face >= Rooms[room].face_count)
        return false;
    const Room &r = Rooms[room];
    const RoomFace &f = r.faces[face];
    float best = INFINITY;
    for (int i = 0; i < f.vertex_count; i++) {
        int vi = f.vertex_indices[i];
        if (vi < 0 || vi >= r.vertex_count) continue;
        float d = vec_Distance(&r.verts[vi], point);
        if (d < best) {
            best = d;
            *u = f.uvs[i].u;
            *v = f.uvs[i].v;
        }
    }
    return best < INFINITY;
}
