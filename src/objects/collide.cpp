#include "objects/collide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/vecmat.h"
#include "core/trace.h"
#include "objects/object.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "world/fvi.h"
#include "world/room.h"

uint8_t CollisionKindTable[COLLIDE_TYPES][COLLIDE_TYPES];
uint8_t WallCollisionKinds[COLLIDE_TYPES];

namespace {
// Angle16 units per radian, as the spin conversions use it.
constexpr double ANGLE16_PER_RADIAN = 10430.219194165456;
constexpr double RADIAN_PER_ANGLE16 = 0.00009587526219577326;

float Clamp1(float x) {
    return x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x;
}

// m[row][col] over the three rows of a matrix.
float At(const Matrix3 *m, int row, int col) {
    const Vector3 &v = row == 0 ? m->r : row == 1 ? m->u : m->f;
    return col == 0 ? v.x : col == 1 ? v.y : v.z;
}

// The object's spin as a world-axes angular velocity in radians per second.
Vector3 WorldSpin(const Object *obj) {
    const Vector3 &w = obj->phys.angular_velocity;
    Vector3 spin{};
    vec_ScaleAdd(&spin, &spin, &obj->orient.r, w.x);
    vec_ScaleAdd(&spin, &spin, &obj->orient.u, w.y);
    vec_ScaleAdd(&spin, &spin, &obj->orient.f, w.z);
    Vector3 axis;
    float rate;
    collide_SpinToAxis(&spin, &axis, &rate);
    Vector3 omega{};
    if (rate != 0) vec_Scale(&omega, &axis, rate);
    return omega;
}

// Turns a world-axes angular impulse into Angle16 spin in the object's own axes.
Vector3 LocalSpinFromImpulse(const Object *obj, const Vector3 *delta) {
    Vector3 axis = *delta;
    float length = vec_Normalize(&axis);
    Vector3 spin;
    collide_AxisToSpin(&axis, length, &spin);
    return Vector3{vec_Dot(&spin, &obj->orient.r), vec_Dot(&spin, &obj->orient.u),
                   vec_Dot(&spin, &obj->orient.f)};
}

float Inertia(float mass, float size) {
    return std::max(0.4f * mass * size * size, 1e-7f);
}

float Mass(const Object *obj) {
    return obj->phys.mass > 0 ? obj->phys.mass : 1e-8f;
}
} // namespace

void collide_InitKindTable() {
    trace_Record("collide_InitKindTable");
    std::memset(CollisionKindTable, 0, sizeof CollisionKindTable);
    std::memset(WallCollisionKinds, 0, sizeof WallCollisionKinds);
    for (int type : {2, 4, 5, 7, 11, 16, 17, 18})
        WallCollisionKinds[type] = 2;
    for (int i = 0; i < COLLIDE_TYPES; i++) {
        CollisionKindTable[OBJ_ROOM][i] = 9;
        CollisionKindTable[i][OBJ_ROOM] = 9;
    }
    struct Entry {
        uint8_t row, col, kind;
    };
    static constexpr Entry entries[] = {
        {0, 2, 3},  {0, 4, 3},   {0, 5, 3},   {0, 7, 1},   {1, 4, 2},   {2, 0, 2},  {2, 2, 1},   {2, 4, 3},
        {2, 5, 3},  {2, 11, 2},  {2, 16, 2},  {2, 17, 2},  {4, 0, 2},   {4, 1, 3},  {4, 2, 2},   {4, 4, 1},
        {4, 5, 3},  {4, 7, 1},   {4, 11, 2},  {4, 15, 1},  {4, 16, 2},  {4, 17, 2}, {5, 0, 2},   {5, 2, 2},
        {5, 4, 2},  {5, 5, 1},   {5, 11, 2},  {5, 16, 2},  {5, 17, 2},  {7, 0, 1},  {7, 4, 1},   {11, 2, 3},
        {11, 4, 3}, {11, 5, 3},  {11, 11, 1}, {11, 16, 2}, {11, 17, 2}, {15, 4, 1}, {16, 2, 3},  {16, 4, 3},
        {16, 5, 3}, {16, 11, 3}, {16, 17, 2}, {17, 2, 3},  {17, 4, 3},  {17, 5, 3}, {17, 11, 3}, {17, 16, 3},
    };
    for (const Entry &e : entries)
        CollisionKindTable[e.row][e.col] = e.kind;
    CollisionKindTable[OBJ_POWERUP][OBJ_POWERUP] = 0;
}

void collide_MatrixFromAngles(Matrix3 *m, float a, float b, float c) {
    float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
          sc = std::sin(c);
    m->r = {cb * cc, sa * sb * cc - sc * ca, sb * cc * ca + sa * sc};
    m->u = {sc * cb, sa * sb * sc + cc * ca, ca * sb * sc - sa * cc};
    m->f = {-sb, sa * cb, ca * cb};
}

// A matrix whose cos b is 0 leaves a and c undetermined: both are taken as 0 rather than a division by 0.
void collide_AnglesFromMatrix(Vector3 *angles, const Matrix3 *m) {
    float b = std::asin(Clamp1(-At(m, 2, 0)));
    float cb = std::cos(b);
    float a = 0, c = 0;
    if (cb != 0 && std::isfinite(cb)) {
        a = std::asin(Clamp1(At(m, 2, 1) / cb));
        c = std::asin(Clamp1(At(m, 1, 0) / cb));
    }
    *angles = {a, b, c};
}

void collide_SpinToAxis(const Vector3 *spin, Vector3 *axis, float *rate) {
    double g = std::sqrt(double(spin->x) * spin->x + double(spin->y) * spin->y + double(spin->z) * spin->z);
    *axis = {0, 1, 0};
    *rate = 0;
    if (g == 0 || float(g * 10000) == 0 || !std::isfinite(g)) return;
    float k = static_cast<float>(1.0 / (g * 10000));
    Matrix3 m;
    collide_MatrixFromAngles(&m, spin->x * k, spin->y * k, spin->z * k);
    Vector3 d{At(&m, 2, 1) - At(&m, 1, 2), At(&m, 0, 2) - At(&m, 2, 0), At(&m, 1, 0) - At(&m, 0, 1)};
    if (d.x == 0 && d.y == 0 && d.z == 0) return;
    vec_Normalize(&d);
    *axis = d;
    *rate = static_cast<float>(g * RADIAN_PER_ANGLE16);
}

void collide_AxisToSpin(const Vector3 *axis, float rate, Vector3 *spin) {
    *spin = {0, 0, 0};
    if (rate == 0) return;
    const float s = std::sin(0.0001f), c = std::cos(0.0001f), t = 1 - c;
    float x = axis->x, y = axis->y, z = axis->z;
    Matrix3 m;
    m.r = {x * x * t + c, x * y * t - z * s, x * z * t + y * s};
    m.u = {x * y * t + z * s, y * y * t + c, y * z * t - x * s};
    m.f = {x * z * t - y * s, y * z * t + x * s, z * z * t + c};
    Vector3 angles;
    collide_AnglesFromMatrix(&angles, &m);
    double k = double(rate) * 10000 * ANGLE16_PER_RADIAN;
    *spin = {float(angles.x * k), float(angles.y * k), float(angles.z * k)};
}

void collide_WallBounceWithSpin(Object *obj, const Vector3 *hitPoint, const Vector3 *normal) {
    if (!obj || !physics_CanBePushed(obj)) return;
    Vector3 r;
    vec_Sub(&r, hitPoint, &obj->pos);
    Vector3 omega = WorldSpin(obj);
    Vector3 u, turn;
    vec_Cross(&turn, &omega, &r);
    vec_Add(&u, &obj->phys.velocity, &turn);
    float m = Mass(obj);
    float e = obj->phys.restitution;
    float vn = vec_Dot(normal, &u);
    float inertia = Inertia(m, obj->size);
    Vector3 rn, lever;
    vec_Cross(&rn, &r, normal);
    vec_Scale(&rn, &rn, 1.0f / inertia);
    vec_Cross(&lever, &rn, &r);
    float j = -(e + 1) * vn / (1.0f / m + vec_Dot(normal, &lever));
    if (!std::isfinite(j)) return;
    vec_ScaleAdd(&obj->phys.velocity, &obj->phys.velocity, normal, j / m);
    Vector3 impulse, delta;
    vec_Scale(&impulse, normal, j);
    vec_Cross(&delta, &r, &impulse);
    vec_Scale(&delta, &delta, 1.0f / inertia);
    Vector3 spin = LocalSpinFromImpulse(obj, &delta);
    vec_Add(&obj->phys.angular_velocity, &obj->phys.angular_velocity, &spin);
}

// TODO: the goal notices, the module and script events, the dispatch table and the pair handlers follow;
// until then a weapon damages what it meets by its damage times its damage scale.
void collide_ObjectPair(Object *obj, Object *other, const Vector3 *, Vector3 *, const CastResult *) {
    trace_Record("collide_ObjectPair");
    if (!obj || !other) return;
    Object *weapon = obj->type == OBJ_WEAPON ? obj : other->type == OBJ_WEAPON ? other : nullptr;
    Object *target = weapon == obj ? other : obj;
    if (!weapon || weapon->id >= MAX_WEAPONS) return;
    const WeaponDef &w = Weapons[weapon->id];
    float damage = target->type == OBJ_PLAYER ? w.player_damage : w.generic_damage;
    target->shields -= damage * weapon_DamageScale(weapon);
}

// TODO: the wall handlers by type follow; until then a weapon is flagged dead.
bool collide_HitWall(Object *obj, float, int, int, const Vector3 *, const Vector3 *, float) {
    trace_Record("collide_HitWall");
    if (obj && obj->type == OBJ_WEAPON) obj->flags |= OF_DEAD;
    return true;
}

// TODO: the interpolation over the face's triangle follows; until then the corner nearest the point gives
// its coordinates.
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
