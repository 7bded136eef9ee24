/*
 * Decides what follows when two objects touch or an object strikes a wall: damage, sounds, noises
 * for the AI, visual effects, events and the bounce. collide_ObjectPair raises the game and script
 * events first, then picks a handler by the two types, and the contact handlers lead on to
 * collide_Bounce, which exchanges an impulse and passes on fire. collide_HitWall sorts by type as
 * well, but there the flags of the struck texture choose the outcome. Pair handlers take their
 * objects in a fixed order and turn the normal when the pair arrived the other way round.
 */
#include "objects/collide.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "audio/sndlib/soundmanager.h"
#include "audio/soundtable.h"
#include "core/ddio/input.h"
#include "core/errors/error.h"
#include "core/feedback/ffeffects.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "view/hud.h"
#include "core/math/vecmat.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "objects/simcalls.h"
#include "mission/levelgoal.h"
#include "scriptapi.h"
#include "net/gamedll.h"
#include "objects/damage.h"
#include "objects/fireball.h"
#include "objects/marker.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "robots/ai.h"
#include "robots/launch.h"
#include "robots/weapon.h"
#include "robots/weaponflight.h"
#include "view/scorch.h"
#include "world/fvi.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"

uint8_t CollisionKindTable[COLLIDE_TYPES][COLLIDE_TYPES];
uint8_t WallCollisionKinds[COLLIDE_TYPES];

namespace {
// Angle16 units per radian, as the spin conversions use it.
constexpr double ANGLE16_PER_RADIAN = 10430.219194165456;
constexpr double RADIAN_PER_ANGLE16 = 0.00009587526219577326;

// Rounding can push a matrix entry slightly past 1, and asin of such a value is not a number.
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
    // The stored components are rates about the object's own r, u and f axes, in Angle16 units.
    // They are summed along those axes first and converted to radians afterwards.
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
    // The direction of the vector is the axis and its length the change of rate in radians per
    // second. A zero vector gives rate 0, for which collide_AxisToSpin returns no spin, whatever
    // the axis holds.
    Vector3 axis = *delta;
    float length = vec_Normalize(&axis);
    Vector3 spin;
    collide_AxisToSpin(&axis, length, &spin);
    return Vector3{vec_Dot(&spin, &obj->orient.r), vec_Dot(&spin, &obj->orient.u),
                   vec_Dot(&spin, &obj->orient.f)};
}

float Inertia(float mass, float size) {
    // A solid sphere, 2/5 of mass times size squared: mass 10 and size 2 give 16. The floor keeps
    // the later 1 / inertia finite when mass or size is 0.
    return std::max(0.4f * mass * size * size, 1e-7f);
}

float Mass(const Object *obj) {
    // A mass of 0 or less counts as a tiny positive one, so that dividing by it stays finite.
    return obj->phys.mass > 0 ? obj->phys.mass : 1e-8f;
}

// The texture of the model face a cast struck, -1 when the record names no face of the object's model.
int ModelFaceTexture(const Object *obj, const CastResult *hit) {
    if (!(obj->flags & OF_POLYGON_MODEL)) return -1;
    int model = obj->rend.pm.model_num;
    if (model < 0 || model >= MAX_POLY_MODELS || !PolyModels[model].used) return -1;
    const PolyModel &pm = PolyModels[model];
    // Each index is checked against its own table before use: submodel, face, then the face's
    // texture slot. That slot picks from the model's own texture list and is not itself a global
    // texture number.
    int sub = hit->hit_subobject, face = hit->hit_face[0];
    if (!pm.submodel || sub < 0 || sub >= pm.subobject_count) return -1;
    const PolySubobject &so = pm.submodel[sub];
    if (!so.faces || face < 0 || face >= so.num_faces) return -1;
    int slot = so.faces[face].texnum;
    return slot >= 0 && slot < pm.n_textures && slot < MAX_MODEL_TEXTURES ? pm.textures[slot] : -1;
}
} // namespace

void collide_InitKindTable() {
    trace_Record("collide_InitKindTable");
    // Clearing first makes an unlisted pair 0 and lets the function run again. The order of writes
    // matters: the room row and column come first, listed pairs may overwrite them, and the
    // powerup pair is cleared last.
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
    // Both orders of a pair are listed because they can differ: row 4, column 5 holds 3 while row
    // 5, column 4 holds 2. An entry added for one order does not cover the other.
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

// collide_AnglesFromMatrix inverts this layout: it reads b from f.x = -sin b, a from f.y = sin a
// cos b and c from u.x = sin c cos b. A sign or place changed here must change there too.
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
        // asin answers within a quarter turn either way, so larger a or c do not come back as they
        // went in. That suits the turn of 0.0001 radian that collide_AxisToSpin passes.
        a = std::asin(Clamp1(At(m, 2, 1) / cb));
        c = std::asin(Clamp1(At(m, 1, 0) / cb));
    }
    *angles = {a, b, c};
}

void collide_SpinToAxis(const Vector3 *spin, Vector3 *axis, float *rate) {
    double g = std::sqrt(double(spin->x) * spin->x + double(spin->y) * spin->y + double(spin->z) * spin->z);
    *axis = {0, 1, 0};
    *rate = 0;
    // No spin, one too small to divide by, or one that is not finite leaves the default: the y
    // axis with rate 0.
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

// The inverse of collide_SpinToAxis, and the axis must have unit length. It builds the matrix of a
// 0.0001 radian turn about the axis, reads its three angles and scales them up by 10000 times the
// rate. A rate of 1 about z reads back 0.0001 and gives a z spin of about 10430.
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

// Bounces a spinning body off something immovable. The speed at the contact point is the body's
// velocity plus spin cross lever arm, so the impulse along the normal changes both the velocity
// and the spin.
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
    // The divisor is how easily the contact point gives way along the normal: 1 / m for sliding
    // plus a term for turning. When the lever arm lies along the normal the turning term is 0, and
    // mass 2, restitution 0.5 and vn = -10 give j = 30, a change of 15 that turns -10 into +5.
    float j = -(e + 1) * vn / (1.0f / m + vec_Dot(normal, &lever));
    // Leaves the object untouched, since a non-number written into velocity or spin would carry on
    // into later frames.
    if (!std::isfinite(j)) return;
    vec_ScaleAdd(&obj->phys.velocity, &obj->phys.velocity, normal, j / m);
    Vector3 impulse, delta;
    vec_Scale(&impulse, normal, j);
    vec_Cross(&delta, &r, &impulse);
    vec_Scale(&delta, &delta, 1.0f / inertia);
    Vector3 spin = LocalSpinFromImpulse(obj, &delta);
    vec_Add(&obj->phys.angular_velocity, &obj->phys.angular_velocity, &spin);
}

namespace {
constexpr int EVT_GAMECOLLIDE = 1282;
constexpr int EVT_GAMEWALLCOLLIDE = 1299;
constexpr int GOAL_EVENT_OBJECT = 2;
// The goal board listens for touches and hits by these values.
constexpr int GOAL_VALUE_TOUCHED = 0x1000;
constexpr int GOAL_VALUE_HIT = 0x800;

constexpr int SOUND_GLASS = 5;
constexpr int SOUND_POWERUP_PICKUP = 11;
constexpr int SOUND_HIT_WALL = 15;
constexpr int SOUND_FORCEFIELD = 17;
constexpr int SOUND_HIT_FIRE = 29;
constexpr int SOUND_VOLATILE_HISS = 46;
constexpr int SOUND_WEAPON_LAVA = 47;
constexpr int SOUND_WEAPON_WATER = 48;

// Weapon sound slots.
constexpr int WSND_IMPACT = 1;
constexpr int WSND_HIT = 3;
constexpr int WSND_BOUNCE = 4;

// Weapon record flags read here.
constexpr uint32_t WF_PASSES_FORCEFIELDS = 0x8;
constexpr uint32_t WF_PER_SECOND = 0x10;

constexpr int FIREBALL_SMOKE = 7;
constexpr int FIREBALL_ROCK_A = 42, FIREBALL_ROCK_B = 43;
constexpr int FIREBALL_BREAK_A = 45, FIREBALL_BREAK_B = 46;

bool Multiplayer() {
    return (GameModeFlags & GM_MULTI) != 0;
}
bool ServerSide() {
    return !Multiplayer() || !NetIsClient;
}

float MaxDistance(int sound) {
    return sound >= 0 && sound < MAX_SOUNDS ? Sounds[sound].max_distance : 0;
}

// The record lives on this stack frame, so a receiver must copy what it wants to keep.
void Noise(Object *obj, bool spreads, float range, float a, float b) {
    AiNoiseRecord noise{};
    noise.spread = spreads ? 1 : 0;
    noise.radius = range;
    noise.value = a;
    noise.extra = b;
    ai_DeliverEvent(obj, AIE_NOISE, &noise);
}

void PlayOn(Object *obj, int sound, int priority, float volume) {
    GameSound.Start3dOnObjectWithPriority(sound, priority, obj->handle, volume, 0, 0);
}

void PlayAt(int sound, const Vector3 *point, int room, int priority, float volume) {
    SoundPosition at{point, nullptr, nullptr, room};
    GameSound.Start3dAtPosition(sound, priority, &at, volume, 0, 0);
}

// A value of -1 means the level sets no sound of its own. The wall handlers test the same value to
// decide whether a forcefield also hurts.
int ForcefieldSound() {
    return level_wall_hit_sound != -1 ? level_wall_hit_sound : SOUND_FORCEFIELD;
}
int GlassSound() {
    return level_glass_break_sound != -1 ? level_glass_break_sound : SOUND_GLASS;
}

// An id beyond the table gives null. Callers then work with flags, damage and sounds of 0, so the
// contact still runs through its bounce and events.
const WeaponDef *DefOf(const Object *weapon) {
    return weapon->id < MAX_WEAPONS ? &Weapons[weapon->id] : nullptr;
}
int WeaponSound(const WeaponDef *w, int slot) {
    return w ? w->sounds[slot] : 0;
}

// Texture flags of a texture number from a face or a tile: out of the table reads as a plain surface.
uint32_t TextureFlags(int texture) {
    return texture >= 0 && texture < MAX_TEXTURES ? GameTextures[texture].flags : 0;
}

// The texture struck at a place: a room face's, or the terrain tile's; -1 when the place names nothing.
int StruckTexture(int place, int face) {
    // A place is either a terrain cell or a room number, and the face counts only for a room. Both
    // numbers are checked here, so callers may pass on what the collision reported.
    if (room_IsCell(place)) {
        int cell = room_CellOf(place);
        if (cell >= TERRAIN_CELLS) return -1;
        int tile = TerrainCells[cell].tile;
        return tile >= 0 && tile < TERRAIN_TILES ? TerrainTiles[tile].texture : -1;
    }
    if (place < 0 || place >= MAX_ROOMS || !Rooms[place].used) return -1;
    const Room &r = Rooms[place];
    return face >= 0 && face < r.face_count ? r.faces[face].texture : -1;
}

bool ValidRoomFace(int place, int face) {
    return !room_IsCell(place) && place >= 0 && place < MAX_ROOMS && Rooms[place].used && face >= 0 &&
           face < Rooms[place].face_count;
}

bool IsAi(const Object *obj) {
    return obj->control_type == CT_AI || obj->control_type == CT_DYING_AI;
}
bool IsGuideBot(const Object *obj) {
    return obj->type == OBJ_ROBOT && (obj->id == 0 || obj->id == 2);
}
bool Moves(const Object *obj) {
    return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
}
bool Locked(const Object *obj) {
    return (obj->phys.flags & PHYS_LOCKED_MASK) != 0;
}
bool PlayerDyingOrDead(const Object *obj) {
    return obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS &&
           (Players[obj->id].flags & (PF_DYING | PF_DEAD));
}

// Rises in a straight line between speeds 40 and 120, as 0.0125 is 1 / 80: speed 80 gives 0.5.
float Loudness(float speed) {
    if (speed <= 40) return 0;
    if (speed < 120) return (speed - 40) * 0.0125f;
    return 1.0f;
}

void Negate(Vector3 *v) {
    v->x = -v->x;
    v->y = -v->y;
    v->z = -v->z;
}

// Self-damage of the local ship: applied where damage is decided, else reported to the server.
void SelfDamage(Object *player, int kind, float amount) {
    if (ServerSide())
        damage_HitPlayer(player, player, kind, amount, false, WEAPON_NONE, true);
    else {
        // Amounts add up while the kind keeps just the latest: 7 of kind 6 followed by 5 of kind 1
        // adds 12 and leaves kind 1.
        ClientSelfDamage += amount;
        ClientSelfDamageType = kind;
    }
}

void StartBurning(Object *obj, const Object *from) {
    // Both effect pointers must be set, which collide_Bounce checks. The new fire lasts a third of
    // the old one's time, held between 1 and 10: 9 becomes 3, and 45 becomes 10 rather than 15.
    // The burner is the object that passed the fire on, not whoever lit it first.
    EffectInfo &e = *obj->effect;
    const EffectInfo &f = *from->effect;
    e.flags |= EF_BURNING;
    e.burn_time = std::clamp(f.burn_time / 3, 1.0f, 10.0f);
    e.burn_damage = f.burn_damage;
    e.burn_last = 0;
    e.burner = from->handle;
    // A sound that is already held is not started twice, and a failed start leaves 0 so that a
    // later fire can try again.
    if (e.burn_sound == 0) {
        int h = GameSound.Start3dOnObjectWithPriority(SOUND_HIT_FIRE, 4, obj->handle, 1.0f, 0, 0);
        e.burn_sound = h > 0 ? h : 0;
    }
}

// Objects of type 2 and 4 may be moved by a bounce unless at rest and pinned.
bool Movable(const Object *obj) {
    if (obj->movement_type == MT_WALKING) return true;
    if (obj->movement_type != MT_PHYSICS) return false;
    // Resting means a velocity of exactly 0 on all three axes. A pinned object with the slightest
    // motion still counts as movable.
    const Vector3 &v = obj->phys.velocity;
    bool resting = v.x == 0 && v.y == 0 && v.z == 0;
    return !(resting && Locked(obj) && (obj->phys.flags & PHYS_POINT_MOVER));
}

// The order of the tests matters: a weapon against anything but a player keeps its full speed,
// while a weapon against a player falls through to 0.1.
float Restitution(const Object *a, const Object *b) {
    bool ap = a->type == OBJ_PLAYER, bp = b->type == OBJ_PLAYER;
    if (ap && bp) return 0.015f;
    if ((a->type == OBJ_WEAPON || b->type == OBJ_WEAPON) && !ap && !bp) return 1.0f;
    if ((a->type == OBJ_CLUTTER && bp) || (ap && b->type == OBJ_CLUTTER)) return 0.5f;
    return 0.1f;
}

// Handles a contact in which the other side does not give way, so only m changes. Flipping the
// normal flips the dot products too, so the resulting velocity is the same for either sign.
void SingleMoverBounce(Object *m, Vector3 *normal) {
    if (!Moves(m)) {
        m->phys.velocity = {0, 0, 0};
        return;
    }
    if (m->phys.flags & PHYS_PASSES_OBJECTS) return;
    PhysicsInfo &p = m->phys;
    float oldSpeed = m->type == OBJ_PLAYER ? vec_Magnitude(&p.velocity) : 0;
    if (m->flags & OF_DEAD) return;
    float vn = vec_Dot(&p.velocity, normal);
    if (!(p.flags & PHYS_BOUNCES)) {
        float tn = vec_Dot(&p.thrust, normal);
        // Taking off slightly more than the whole normal part leaves a small speed away from the
        // surface: -10 becomes +0.01. Thrust is treated likewise, so that the engine does not
        // press the object back in.
        vec_ScaleAdd(&p.thrust, &p.thrust, normal, -tn * 1.001f);
        vec_ScaleAdd(&p.velocity, &p.velocity, normal, -vn * 1.001f);
        if (m->type == OBJ_PLAYER) {
            // A ship gets back half the speed it lost to the surface. Hitting at 45 degrees with
            // speed 10 leaves about 7.07 along the wall, which is scaled up to about 8.54.
            float now = vec_Magnitude(&p.velocity);
            if (now > 0) vec_Scale(&p.velocity, &p.velocity, ((now + oldSpeed) / 2) / now);
        }
    } else {
        // The count is tested before it is lowered, so a count of 1 allows this bounce and the
        // next contact ends the object. A dying object blows up with its stored death flags
        // instead of just being marked dead.
        if (p.bounces_left == 0) {
            if (m->flags & OF_DYING)
                fireball_BlowUp(m, 50.0f, m->ctl.dying.death_flags);
            else
                m->flags |= OF_DEAD;
        }
        vec_ScaleAdd(&p.velocity, &p.velocity, normal, -2 * vn);
        p.bounces_left--;
        if (p.restitution != 1.0f) vec_Scale(&p.velocity, &p.velocity, p.restitution);
    }
    if (m->type == OBJ_WEAPON && (p.flags & (PHYS_BOUNCES | PHYS_GRAVITY | PHYS_FACES_VELOCITY))) {
        Vector3 up = m->orient.u;
        // At zero speed there is no direction to face, so the old orientation stays.
        if (vec_Magnitude(&p.velocity) > 0) mat_FromVectors(&m->orient, &p.velocity, &up, nullptr);
    }
}
} // namespace

void collide_NotifyGoalTouch(Object *obj, Object *other) {
    if (!(obj->flags & (OF_GOAL_TOUCH | OF_GOAL_HIT))) return;
    // With both flags set a player's touch is reported as a hit, not as a touch. A weapon counts
    // just for the hit flag, and then only if its chain of parents ends at a player.
    bool hit = (obj->flags & OF_GOAL_HIT) != 0;
    if (other->type == OBJ_PLAYER) {
        LevelGoals.ReportEvent(GOAL_EVENT_OBJECT, hit ? GOAL_VALUE_HIT : GOAL_VALUE_TOUCHED, obj->handle);
    } else if (hit && other->type == OBJ_WEAPON) {
        Object *root = object_GetRootParent(other);
        if (root && root->type == OBJ_PLAYER)
            LevelGoals.ReportEvent(GOAL_EVENT_OBJECT, GOAL_VALUE_HIT, obj->handle);
    }
}

// Runs goal reports, then the multiplayer module's events, then script events, and the physical
// response last. The normal may come back turned, because handlers flip the caller's vector in
// place.
void collide_ObjectPair(Object *obj, Object *other, const Vector3 *hitPoint, Vector3 *normal,
                        const CastResult *faceHit) {
    trace_Record("collide_ObjectPair");
    if (!obj || !other || obj->type == OBJ_NONE || other->type == OBJ_NONE) return;
    collide_NotifyGoalTouch(obj, other);
    collide_NotifyGoalTouch(other, obj);

    bool tooSoon = false;
    if (Multiplayer()) {
        auto takesPart = [](const Object *o) {
            switch (o->type) {
            case OBJ_ROBOT:
            case OBJ_WEAPON:
            case OBJ_POWERUP:
            case OBJ_CLUTTER:
            case OBJ_BUILDING:
            case OBJ_DOOR:
                return true;
            case OBJ_PLAYER:
                return !PlayerDyingOrDead(o);
            default:
                return false;
            }
        };
        bool a = takesPart(obj), b = takesPart(other);
        // The same toucher within one second of the last accepted touch does not count again. A
        // refused touch does not renew the time, so staying in contact gives a new event about
        // once a second.
        auto touchedAgain = [&](Object *powerup, Object *toucher) {
            if (powerup->type != OBJ_POWERUP || !powerup->effect) return false;
            return powerup->effect->touch_object == object_Slot(toucher) &&
                   GameClock - powerup->effect->touch_time < 1.0f;
        };
        // Withholding one side is enough to drop both module events, and tooSoon drops the script
        // events below as well.
        if (touchedAgain(obj, other)) a = false, tooSoon = true;
        if (touchedAgain(other, obj)) b = false, tooSoon = true;
        if (a && b) {
            GameModuleEventData.hit_point = *hitPoint;
            GameModuleEventData.hit_normal = *normal;
            GameModuleEventData.me_handle = obj->handle;
            GameModuleEventData.it_handle = other->handle;
            // Each side gets its own event with the handles swapped. Both use one shared record,
            // so the point and normal set above serve for the two calls, including any change the
            // first call makes to them.
            gamedll_CallEvent(EVT_GAMECOLLIDE, &GameModuleEventData);
            GameModuleEventData.me_handle = other->handle;
            GameModuleEventData.it_handle = obj->handle;
            gamedll_CallEvent(EVT_GAMECOLLIDE, &GameModuleEventData);
            // Remembered on whichever side is the powerup, for the repeat test above.
            for (auto [p, o] : {std::pair{obj, other}, std::pair{other, obj}})
                if (p->type == OBJ_POWERUP && p->effect) {
                    p->effect->touch_object = object_Slot(o);
                    p->effect->touch_time = GameClock;
                }
        }
    }
    if (!PlayerDyingOrDead(obj) && !PlayerDyingOrDead(other) && !tooSoon) {
        ScriptEventData data{};
        data.u.object.other = other->handle;
        SimScript.raiseObjectEvent(obj->handle, EVT_COLLIDE, &data);
        ScriptEventData back{};
        back.u.object.other = obj->handle;
        SimScript.raiseObjectEvent(other->handle, EVT_COLLIDE, &back);
        // A script may have freed either.
        if (obj->type == OBJ_NONE || other->type == OBJ_NONE) return;
    }

    // Read after the events, because a script may have changed what these objects are.
    int a = obj->type, b = other->type;
    // The handlers below take this kind of object first and the player or weapon second. When the
    // pair comes the other way round, the arguments are swapped and reverse is passed as true, so
    // that the normal is turned to match.
    auto wallLike = [](int t) {
        return t == OBJ_ROBOT || t == OBJ_CLUTTER || t == OBJ_BUILDING || t == OBJ_DOOR || t == OBJ_ROOM;
    };
    if ((wallLike(a) && b == OBJ_PLAYER) || (a == OBJ_ROOM && b == OBJ_VIEWER))
        collide_PlayerWithObject(obj, other, hitPoint, normal, false, faceHit);
    else if ((a == OBJ_PLAYER && wallLike(b)) || (a == OBJ_VIEWER && b == OBJ_ROOM))
        collide_PlayerWithObject(other, obj, hitPoint, normal, true, faceHit);
    else if (wallLike(a) && b == OBJ_WEAPON)
        collide_WeaponWithObject(obj, other, hitPoint, normal, false, faceHit);
    else if (a == OBJ_WEAPON && wallLike(b))
        collide_WeaponWithObject(other, obj, hitPoint, normal, true, faceHit);
    else if (a == OBJ_PLAYER && b == OBJ_PLAYER)
        collide_PlayerWithPlayer(obj, other, hitPoint, normal, false);
    else if (a == OBJ_PLAYER && b == OBJ_WEAPON)
        collide_WeaponWithPlayer(obj, other, hitPoint, normal, false, faceHit);
    else if (a == OBJ_WEAPON && b == OBJ_PLAYER)
        collide_WeaponWithPlayer(other, obj, hitPoint, normal, true, faceHit);
    else if (a == OBJ_PLAYER && b == OBJ_MARKER)
        collide_MarkerMessage(obj, other);
    else if (a == OBJ_MARKER && b == OBJ_PLAYER)
        collide_MarkerMessage(other, obj);
    else if ((a == OBJ_PLAYER || a == OBJ_WEAPON) && b == OBJ_POWERUP) {
    } else if (a == OBJ_POWERUP && (b == OBJ_PLAYER || b == OBJ_WEAPON)) {
    } else
        collide_Bounce(obj, other, hitPoint, normal);

    // Powerups get no bounce from players or weapons. One that is dead by this point is treated as
    // picked up, and the player makes the noise.
    Object *player = a == OBJ_PLAYER ? obj : b == OBJ_PLAYER ? other : nullptr;
    Object *powerup = a == OBJ_POWERUP ? obj : b == OBJ_POWERUP ? other : nullptr;
    if (player && powerup && (powerup->flags & OF_DEAD))
        Noise(player, true, MaxDistance(SOUND_POWERUP_PICKUP), 0.05f, 1.0f);
}

// Exchanges an impulse between two movable bodies. If either side cannot be moved, it hands the
// contact to SingleMoverBounce and returns, without force feedback or the spread of fire.
void collide_Bounce(Object *a, Object *b, const Vector3 *hitPoint, Vector3 *normal, int) {
    bool movableA = Movable(a), movableB = Movable(b);
    Object *single = nullptr;
    if (!movableA) {
        Negate(normal);
        single = b;
    }
    // Tested second, so when neither side is movable it is a that gets handled.
    if (!movableB) single = a;
    if (single) {
        SingleMoverBounce(single, normal);
        if (!Moves(a)) Negate(normal);
        return;
    }

    Vector3 rA, rB;
    vec_Sub(&rA, hitPoint, &a->pos);
    vec_Sub(&rB, hitPoint, &b->pos);
    Vector3 wA = WorldSpin(a), wB = WorldSpin(b), turnA, turnB, uA, uB, rel;
    vec_Cross(&turnA, &wA, &rA);
    vec_Cross(&turnB, &wB, &rB);
    vec_Add(&uA, &a->phys.velocity, &turnA);
    vec_Add(&uB, &b->phys.velocity, &turnB);
    vec_Sub(&rel, &uA, &uB);
    // The closing speed at the contact point, spin included, measured along the normal.
    float s = vec_Dot(normal, &rel);
    float mA = Mass(a), mB = Mass(b);
    float iA = Inertia(mA, a->size), iB = Inertia(mB, b->size);
    float e = Restitution(a, b);
    auto leverTerm = [&](const Vector3 &r, float inertia) {
        Vector3 rn, l;
        vec_Cross(&rn, &r, normal);
        vec_Scale(&rn, &rn, 1.0f / inertia);
        vec_Cross(&l, &rn, &r);
        return vec_Dot(normal, &l);
    };
    // Two unspun bodies of mass 1 meeting head-on with s = -10 and restitution 0.1 give j = 11 / 2
    // = 5.5. One gains 5.5 along the normal and the other loses 5.5, so they part at speed 1, a
    // tenth of the closing speed.
    float j = -(e + 1) * s / (1 / mA + 1 / mB + leverTerm(rA, iA) + leverTerm(rB, iB));
    if (!std::isfinite(j)) return;
    // Asked once, so that the velocity and spin changes agree on which bodies take the impulse.
    bool pushA = physics_CanBePushed(a), pushB = physics_CanBePushed(b);
    if (pushA) vec_ScaleAdd(&a->phys.velocity, &a->phys.velocity, normal, j / mA);
    if (pushB) vec_ScaleAdd(&b->phys.velocity, &b->phys.velocity, normal, -j / mB);
    Vector3 impulse;
    vec_Scale(&impulse, normal, j);
    auto spin = [&](Object *o, const Vector3 &r, float inertia) {
        Vector3 delta;
        vec_Cross(&delta, &r, &impulse);
        vec_Scale(&delta, &delta, 1.0f / inertia);
        Vector3 local = LocalSpinFromImpulse(o, &delta);
        // A ship takes 12 percent of the turn, so that bumps do not throw the player's aim about.
        vec_ScaleAdd(&o->phys.angular_velocity, &o->phys.angular_velocity, &local,
                     o->type == OBJ_PLAYER ? 0.12f : 1.0f);
    };
    if (pushA) spin(a, rA, iA);
    if (pushB) spin(b, rB, iB);

    // Needs the player as the first argument, which is how collide_WeaponWithPlayer calls.
    if (ffb_IsEnabled() && a == PlayerObject && b->type == OBJ_WEAPON) {
        Vector3 force;
        vec_Scale(&force, normal, -s);
        ffb_OnObjectCollision(a, b, &force);
    }
    if (a->effect && b->effect) {
        // Fire passes across when exactly one side burns. If both burn, neither timer is started
        // again.
        bool burnA = a->effect->flags & EF_BURNING, burnB = b->effect->flags & EF_BURNING;
        if (burnA && !burnB)
            StartBurning(b, a);
        else if (burnB && !burnA)
            StartBurning(a, b);
    }
}

void collide_PlayerWithPlayer(Object *a, Object *b, const Vector3 *hitPoint, Vector3 *normal, bool reverse) {
    if (reverse) Negate(normal);
    Vector3 rel;
    vec_Sub(&rel, &a->phys.velocity, &b->phys.velocity);
    // Loudness follows the speed between the two ships, so ships flying side by side touch in
    // silence however fast they go.
    float loud = Loudness(vec_Magnitude(&rel));
    if (loud > 0.01f) PlayAt(SOUND_HIT_WALL, hitPoint, a->room, 4, loud);
    collide_Bounce(a, b, hitPoint, normal);
}

void collide_PlayerWithObject(Object *obj, Object *player, const Vector3 *hitPoint, Vector3 *normal,
                              bool reverse, const CastResult *faceHit) {
    if (reverse) Negate(normal);
    // The velocity field of an object without physics or walking movement is ignored, so it counts
    // as standing still.
    Vector3 vO = Moves(obj) ? obj->phys.velocity : Vector3{0, 0, 0}, rel;
    vec_Sub(&rel, &vO, &player->phys.velocity);
    float loud = Loudness(vec_Magnitude(&rel));
    if (obj->type == OBJ_BUILDING && faceHit && (TextureFlags(ModelFaceTexture(obj, faceHit)) & TF_FIRE)) {
        if (ServerSide()) damage_StartNapalmBurn(player, nullptr, weapon_IndexOfName("NapalmBlob"));
        // Silences the knock and skips the contact damage for a burning surface, unless the object
        // is locked.
        loud = 0;
    }
    bool pinned = Locked(obj) && (obj->phys.flags & PHYS_POINT_MOVER);
    // A locked object comes in here even at loudness 0, since the pinned case below has damage of
    // its own.
    if (loud > 0.01f || Locked(obj)) {
        PlayAt(SOUND_HIT_WALL, hitPoint, player->room, 4, loud);
        Noise(player, true, loud * MaxDistance(SOUND_HIT_WALL), 0.1f, 0.5f);
        if (((loud > 0.25f && Moves(obj)) || pinned) && !IsGuideBot(obj)) {
            // Damage is spread over the time in contact: loudness 0.5 for a 0.04 s frame gives
            // 0.1. At 1 shield or less a flat 2 is dealt instead, more than remains.
            float amount = obj->shields > 1 ? FrameDuration * loud * 5 : 2.0f;
            damage_HitObject(obj, player, 6, amount, false, WEAPON_NONE);
            // Raised after the object's amount was worked out, so just the player's share grows: a
            // ship against a pinned object takes 2 per second however slowly it touches.
            if (loud < 1 && pinned) loud = 1.0f;
            damage_HitPlayer(player, player, 5, 2 * FrameDuration * loud, false, WEAPON_NONE, true);
        }
    }
    if (IsAi(obj)) ai_DeliverEvent(obj, AIE_BUMPED, player);
    collide_Bounce(obj, player, hitPoint, normal);
}

void collide_WeaponWithObject(Object *obj, Object *weapon, const Vector3 *hitPoint, Vector3 *normal,
                              bool reverse, const CastResult *faceHit) {
    const WeaponDef *w = DefOf(weapon);
    uint32_t wflags = w ? w->flags : 0;
    // Read before the hit is worked through, so the choice at the end rests on the weapon as it
    // arrived.
    bool sticky = weapon->phys.flags & PHYS_STICKS;
    bool perSecond = wflags & WF_PER_SECOND;
    // A building's struck face is treated like a wall texture. This can mark the weapon dead, and
    // then no damage, bounce or event to the AI follows.
    if (obj->type == OBJ_BUILDING && faceHit) {
        int texture = ModelFaceTexture(obj, faceHit);
        collide_FaceHitEffects(weapon, texture);
        collide_FaceHitSpecial(weapon, texture, &faceHit->hit_wall_normal[0]);
        if (weapon->flags & OF_DEAD) return;
    }
    // The first matching flag wins: a napalm weapon that also deals damage per second is kind 3,
    // not 1.
    int kind = (wflags & WF_NAPALM) ? 3 : (wflags & WF_PASSES_FORCEFIELDS) ? 4 : perSecond ? 1 : 5;
    if (reverse) Negate(normal);
    // Each hit shortens the wait of a dying object by 2.5 percent, so ten hits leave about 78
    // percent of it.
    if (obj->flags & OF_DYING) obj->ctl.dying.death_delay *= 0.975f;
    int impact = WeaponSound(w, WSND_IMPACT);
    if (impact != 0) {
        PlayOn(weapon, impact, 3, 1.0f);
        float a = 0.9f, b = 0.5f;
        if (IsAi(obj))
            a = 1.0f, b = 0.1f;
        else if (obj->type == OBJ_DOOR)
            a = 0.5f, b = 1.0f;
        Noise(weapon, false, MaxDistance(impact), a, b);
    }
    weapon_SpawnExplosionVisual(weapon, normal, hitPoint, nullptr);
    if (w) {
        if (obj->type == OBJ_DOOR && !Multiplayer() && (wflags & WF_IMPACT_CHILDREN) && w->spawn_count &&
            w->spawn_handle >= 0)
            weapon_SpawnChildWeapons(weapon, normal);
        if ((wflags & WF_SPAWNS_ROBOT) && (wflags & WF_SURVIVES_RESPAWN) && w->robot_spawn_handle >= 0)
            weapon_SpawnImpactRobot(weapon);
    }
    if (Object *parent = object_FromHandle(weapon->parent_handle); parent && IsAi(parent))
        ai_DeliverEvent(parent, AIE_HIT_BY_OWN_SHOT, obj);
    if (IsAi(obj)) ai_DeliverEvent(obj, AIE_HIT_BY_WEAPON, weapon);
    // A weapon that deals damage per second touches again on later frames, so its share is scaled
    // by frame time: 30 at 0.02 s gives 0.6 before the weapon's own scale.
    float damage =
        (w ? w->generic_damage : 0) * (perSecond ? FrameDuration : 1.0f) * weapon_DamageScale(weapon);
    bool applied = damage_HitObject(obj, weapon, kind, damage, false, weapon->id);
    if (applied) {
        int hit = WeaponSound(w, WSND_HIT);
        if (hit != 0) PlayOn(weapon, hit, 4, 1.0f);
        // Such a weapon neither bounces nor dies on contact, whether or not the damage was
        // applied.
        if (perSecond) return;
        int sparks = 3 + rnd_Next() % 6;
        viseffect_SpraySparks(sparks, &weapon->pos, weapon->room, -1, 1.0f);
    } else if (perSecond) {
        return;
    }
    collide_Bounce(obj, weapon, hitPoint, normal);
    // The bounce has to come first. Once mounted, the weapon no longer counts as moving, and a
    // bounce would take it for the immovable side.
    if (sticky && faceHit) {
        collide_StickWeapon(weapon, obj, faceHit);
        return;
    }
    // A weapon that passes through objects survives the contact, except against a lightmapped one,
    // which stops it.
    if (!(weapon->phys.flags & PHYS_PASSES_OBJECTS) || obj->lighting_type == LT_LIGHTMAPS)
        weapon->flags |= OF_DEAD;
}

void collide_WeaponWithPlayer(Object *player, Object *weapon, const Vector3 *hitPoint, Vector3 *normal,
                              bool reverse, const CastResult *faceHit) {
    const WeaponDef *w = DefOf(weapon);
    uint32_t wflags = w ? w->flags : 0;
    bool perSecond = wflags & WF_PER_SECOND;
    if (reverse) Negate(normal);
    if (Object *parent = object_FromHandle(weapon->parent_handle); parent && IsAi(parent))
        ai_DeliverEvent(parent, AIE_HIT_BY_OWN_SHOT, player);
    // Unlike a hit on another object, the struck player is handed to the explosion visual as its
    // last argument.
    weapon_SpawnExplosionVisual(weapon, normal, hitPoint, player);
    if (w && (wflags & WF_SPAWNS_ROBOT) && (wflags & WF_SURVIVES_RESPAWN) && w->robot_spawn_handle >= 0)
        weapon_SpawnImpactRobot(weapon);
    float damage =
        (w ? w->player_damage : 0) * (perSecond ? FrameDuration : 1.0f) * weapon_DamageScale(weapon);
    if (damage_HitPlayer(player, weapon, perSecond ? 1 : 2, damage, false, weapon->id, true)) {
        int hit = WeaponSound(w, WSND_HIT);
        if (hit != 0) PlayOn(weapon, hit, 2, 1.0f);
    }
    // Leaves before the bounce and the death mark, so a weapon that deals damage per second can go
    // on touching the ship.
    if (perSecond) return;
    collide_Bounce(player, weapon, hitPoint, normal);
    if ((weapon->phys.flags & PHYS_STICKS) && faceHit) {
        collide_StickWeapon(weapon, player, faceHit);
        return;
    }
    if (!(weapon->phys.flags & PHYS_PASSES_OBJECTS)) weapon->flags |= OF_DEAD;
}

// Fixes the weapon to the struck submodel with the forward, up and position values the cast left
// in hit_model_data, in that order. The handle, not a pointer, names the parent, and faceHit must
// not be null; both callers test it.
void collide_StickWeapon(Object *weapon, Object *obj, const CastResult *faceHit) {
    SubobjectMount m{};
    m.parent_handle = obj->handle;
    m.subobject = faceHit->hit_subobject;
    m.forward = faceHit->hit_model_data[0];
    m.up = faceHit->hit_model_data[1];
    m.position = faceHit->hit_model_data[2];
    weapon->mount = m;
    weapon->movement_type = MT_MOUNTED;
}

void collide_MarkerMessage(Object *player, Object *marker) {
    if (player != PlayerObject || marker->id >= MAX_MARKER_MESSAGES) return;
    char text[100];
    // The precision bounds how much of the stored message is read, so it need not end in a zero.
    // The text is then passed on as an argument of "%s", so a percent sign typed by a player is
    // not taken as a format.
    std::snprintf(text, sizeof text, "Marker: %.*s", MARKER_MESSAGE_LENGTH, MarkerMessages[marker->id]);
    hud_AddMessage("%s", text);
}

// The result is false in one case, when collide_WeaponHitWall lets a shot through breakable glass.
// Shards and types without a handler return before the multiplayer event.
bool collide_HitWall(Object *obj, float hitSpeed, int place, int face, const Vector3 *hitPoint,
                     const Vector3 *normal, float hitCosine) {
    trace_Record("collide_HitWall");
    bool result = true;
    switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
        collide_GenericHitWall(obj, hitSpeed, place, face);
        break;
    case OBJ_SHARD:
        PlayOn(obj, GlassSound(), 2, 0.1f);
        return true;
    case OBJ_PLAYER:
        collide_PlayerHitWall(obj, hitSpeed, place, face, hitPoint, normal, hitCosine);
        break;
    case OBJ_WEAPON: {
        // Converting a float beyond the range of int is undefined in C++, so the speed is held
        // within 2.0e9 and a value that is not finite becomes 0.
        float speed = std::isfinite(hitSpeed) ? std::clamp(hitSpeed, -2.0e9f, 2.0e9f) : 0;
        result =
            collide_WeaponHitWall(obj, static_cast<int>(speed), place, face, hitPoint, normal, hitCosine);
        break;
    }
    case OBJ_NONE:
        err_Fatal("A object of type NONE hit a wall!\n");
    default:
        return true;
    }
    if (Multiplayer()) {
        GameModuleEventData.me_handle = obj->handle;
        // No second object takes part, so the handle is -1 and the place and face tell what was
        // struck.
        GameModuleEventData.it_handle = -1;
        GameModuleEventData.hit_point = *hitPoint;
        GameModuleEventData.hit_normal = *normal;
        GameModuleEventData.hit_speed = hitSpeed;
        GameModuleEventData.hit_cosine = hitCosine;
        GameModuleEventData.hit_place = place;
        GameModuleEventData.hit_face = face;
        gamedll_CallEvent(EVT_GAMEWALLCOLLIDE, &GameModuleEventData);
    }
    return result;
}

bool collide_WeaponHitWall(Object *weapon, int, int place, int face, const Vector3 *hitPoint,
                           const Vector3 *normal, float hitCosine) {
    const WeaponDef *w = DefOf(weapon);
    uint32_t wflags = w ? w->flags : 0;
    if (w && std::strcmp(w->name, "Yellow flare") == 0 && PlayerObject &&
        weapon->parent_handle == PlayerObject->handle && ddio_KeyDown[0x29]) {
        if (room_IsCell(place))
            hud_AddMessage("Terrain cell %d", room_CellOf(place));
        else
            hud_AddMessage("Room %d face %d", place, face);
    }
    int texture = StruckTexture(place, face);
    uint32_t tflags = TextureFlags(texture);
    // A forcefield ends the handling here: the shot lives on, with no trigger, scorch mark or
    // impact. Weapons with the pass flag skip this and are treated as at a plain wall.
    if ((tflags & TF_FORCEFIELD) && !(wflags & WF_PASSES_FORCEFIELDS)) {
        Noise(weapon, false, MaxDistance(ForcefieldSound()), 0.9f, 0.1f);
        PlayOn(weapon, ForcefieldSound(), 3, 1.0f);
        return true;
    }
    if (ValidRoomFace(place, face)) {
        Room &r = Rooms[place];
        RoomFace &f = r.faces[face];
        trigger_ObjectTouchedFace(place, face, weapon, true);
        // The destroyed mark set below makes this happen once for each face, however many shots
        // follow.
        if ((tflags & TF_DESTROYABLE) && !(f.flags & FACEF_DESTROYED)) {
            int fb =
                fireball_Spawn(hitPoint, rnd_Next() % 2 ? FIREBALL_BREAK_B : FIREBALL_BREAK_A, place, false);
            if (fb >= 0 && fb < MAX_VIS_EFFECTS) {
                Vector3 points[MAX_VERTS_PER_FACE], centre;
                int n = 0;
                // Bad vertex indices are left out, and with fewer than three good corners the area
                // stays 0.
                for (int i = 0; i < f.vertex_count && n < MAX_VERTS_PER_FACE; i++)
                    if (f.vertex_indices[i] >= 0 && f.vertex_indices[i] < r.vertex_count)
                        points[n++] = r.verts[f.vertex_indices[i]];
                float area = n >= 3 ? vec_PolygonCentroid(&centre, points, n) : 0;
                // Half the side of a square with the face's area: area 16 gives size 2.
                VisEffects[fb].size = std::sqrt(std::max(area, 0.0f)) * 0.5f;
            }
            viseffect_SpraySparks(20, hitPoint, place, -1, 1.0f);
            PlayOn(weapon, GlassSound(), 3, 1.0f);
            f.flags |= FACEF_DESTROYED;
        }
        // Glass is broken where damage is decided, but the false result, which lets the shot fly
        // on, is returned on clients too.
        if (f.portal != -1 && (tflags & TF_BREAKABLE) && (wflags & WF_PASSES_FORCEFIELDS)) {
            if (ServerSide()) damage_ShatterGlass(place, face, hitPoint, &weapon->phys.velocity);
            Noise(weapon, false, MaxDistance(GlassSound()), 0.9f, 1.0f);
            return false;
        }
    }
    // Liquid and burning surfaces keep no scorch mark.
    if (w && w->scorch_handle != -1 && !(tflags & (TF_WATER | TF_VOLATILE | TF_FIRE)))
        scorch_Add(place, face, hitPoint, w->scorch_handle, w->scorch_size);
    if (room_IsCell(place) && w && w->terrain_damage_depth > 0 && w->terrain_damage_size != 0)
        terrain_BlastDarken(&weapon->pos, w->terrain_damage_depth, w->terrain_damage_size);
    collide_FaceHitEffects(weapon, texture);
    collide_FaceHitSpecial(weapon, texture, normal, hitCosine);
    // collide_FaceHitSpecial has already ended the shot on liquid or fire, so a second explosion
    // is avoided.
    if (weapon->flags & OF_DEAD) return true;
    // The shot ends here if it has no bounces left, does not stick, and strikes with a cosine
    // above its own limit. Otherwise it lives on and just the bounce sound follows.
    if (weapon->phys.bounces_left <= 0 && !(weapon->phys.flags & PHYS_STICKS) &&
        hitCosine > weapon->phys.wall_death_cosine) {
        int impact = WeaponSound(w, WSND_IMPACT);
        if (impact != 0) {
            PlayOn(weapon, impact, 2, 1.0f);
            Noise(weapon, false, MaxDistance(impact), 0.9f, 0.1f);
        }
        if (w && (wflags & WF_IMPACT_CHILDREN) && w->spawn_count && w->spawn_handle >= 0)
            weapon_SpawnChildWeapons(weapon, normal);
        if (w && (wflags & WF_SPAWNS_ROBOT) && (wflags & WF_SURVIVES_RESPAWN) && w->robot_spawn_handle >= 0)
            weapon_SpawnImpactRobot(weapon);
        weapon_SpawnExplosionVisual(weapon, normal, hitPoint, nullptr);
        weapon->flags |= OF_DEAD;
        return true;
    }
    int bounce = WeaponSound(w, WSND_BOUNCE);
    if (bounce != 0) {
        PlayOn(weapon, bounce, 3, 1.0f);
        if (bounce >= 0) Noise(weapon, false, MaxDistance(bounce), 0.2f, 0.6f);
    }
    return true;
}

void collide_FaceHitEffects(Object *weapon, int texture) {
    uint32_t tflags = TextureFlags(texture);
    if (tflags & (TF_VOLATILE | TF_WATER | TF_FIRE)) {
        // Water gives a puff on each hit, the other two on about one hit in four. A texture with
        // both water and another of these flags counts as water.
        if (!(tflags & TF_WATER) && rnd_Next() % 4 != 0) return;
        int fx = viseffect_New(1, FIREBALL_SMOKE, weapon->room, &weapon->pos);
        if (fx >= 0) {
            VisEffect &v = VisEffects[fx];
            v.life_left = v.lifetime = 0.9f;
            v.movement = VMT_PHYSICS;
            v.size = 3.0f;
            v.velocity = {0, 10, 0};
        }
        return;
    }
    if (!(tflags & TF_ROCK_CHIPS) || rnd_Next() % 4 != 0) return;
    uint16_t color = 0;
    int bm = gametexture_CurrentBitmap(texture, 0, false);
    if (bm > 0) {
        int w = bitmap_Width(bm), h = bitmap_Height(bm);
        const uint16_t *px = bitmap_Pixels(bm);
        // Chips take the colour of the bitmap's middle texel: for 64 by 64 that is index 32 * 64 +
        // 32 = 2080. Without pixels the colour stays 0.
        if (px && w > 0 && h > 0) color = px[(h / 2) * w + w / 2];
    }
    // One to three chips. A slot that cannot be had skips that chip and the loop goes on.
    int chips = 1 + rnd_Next() % 3;
    for (int i = 0; i < chips; i++) {
        int id = rnd_Next() % 2 ? FIREBALL_ROCK_B : FIREBALL_ROCK_A;
        int fx = viseffect_New(1, id, weapon->room, &weapon->pos);
        if (fx < 0) continue;
        VisEffect &v = VisEffects[fx];
        v.movement = VMT_PHYSICS;
        // Chips fall but collide with nothing, so they cost no casts and cannot come back into
        // this code.
        v.phys_flags |= PHYS_GRAVITY | PHYS_NO_COLLISIONS;
        v.mass = 100;
        v.drag = 0.1f;
        Vector3 d;
        int r1 = rnd_Next(), r2 = rnd_Next(), r3 = rnd_Next();
        if (rnd_Next() % 3 != 0)
            d = {float(r1 % 300 - 50), float(30 - r2 % 200), float(r3 % 300 - 50)};
        else
            d = {float(r1 % 100 - 50), float(30 - r2 % 200), float(r3 % 100 - 50)};
        vec_FastNormalize(&d);
        // Speeds run from 4 to 23. The sizes below vary from 0.25 to 0.75 and the lifetimes from
        // 0.5 to 1.5 seconds.
        vec_Scale(&v.velocity, &d, float(4 + rnd_Next() % 20));
        v.flags |= VF_LIFETIME;
        v.size = 0.5f + (rnd_Next() % 11 - 5) * 0.05f;
        v.light_color = color;
        v.life_left = v.lifetime = 1.0f + (rnd_Next() % 11 - 5) * 0.1f;
    }
}

// Ends a shot that strikes liquid or fire. Water swallows it with a quieter noise and no
// explosion, and wins when other flags are set too. Callers test OF_DEAD afterwards to stop their
// own handling.
void collide_FaceHitSpecial(Object *weapon, int texture, const Vector3 *normal, float) {
    uint32_t tflags = TextureFlags(texture);
    if (!(tflags & (TF_VOLATILE | TF_FIRE | TF_WATER))) return;
    bool water = tflags & TF_WATER;
    int sound = water ? SOUND_WEAPON_WATER : SOUND_WEAPON_LAVA;
    PlayOn(weapon, sound, 2, 1.0f);
    Noise(weapon, false, MaxDistance(sound), water ? 0.2f : 0.1f, water ? 0.3f : 0.5f);
    if (!water) weapon_SpawnExplosionVisual(weapon, normal, nullptr, nullptr);
    weapon->flags |= OF_DEAD;
}

void collide_PlayerHitWall(Object *player, float hitSpeed, int place, int face, const Vector3 *,
                           const Vector3 *, float) {
    // Each wall hit takes a tenth off the time a dying ship has left.
    if (player->flags & OF_DYING) player->ctl.dying.death_delay *= 0.9f;
    if (ValidRoomFace(place, face)) trigger_ObjectTouchedFace(place, face, player, true);
    uint32_t tflags = TextureFlags(StruckTexture(place, face));
    bool local = player == PlayerObject;
    if ((tflags & TF_FIRE) && ServerSide())
        damage_StartNapalmBurn(player, nullptr, weapon_IndexOfName("NapalmBlob"));
    // Just the machine that flies this ship counts the damage, so that one contact is not charged
    // by several machines.
    if ((tflags & TF_VOLATILE) && local) SelfDamage(player, 6, 7.0f);
    if (tflags & TF_FORCEFIELD) {
        // The damage applies just while the level keeps the default sound. A level with its own
        // wall sound has forcefields that play it without hurting.
        if (local && level_wall_hit_sound == -1) SelfDamage(player, 1, 5.0f);
        PlayOn(player, ForcefieldSound(), 3, 1.0f);
    }
    PlayerRecord *record = player->id < MAX_PLAYERS ? &Players[player->id] : nullptr;
    if (tflags & (TF_FIRE | TF_VOLATILE | TF_FORCEFIELD)) {
        // Special surfaces make their own noise and skip the ordinary knock, so they leave
        // last_wall_hit_time alone.
        Noise(player, true, MaxDistance(ForcefieldSound()), 0.9f, 0.6f);
    } else if (hitSpeed > 40 && record && GameClock - record->last_wall_hit_time > 0.1f) {
        float loud = hitSpeed < 120 ? (hitSpeed - 40) * 0.0125f : 1.0f;
        // With fewer than 5 shields a knock costs nothing, so bumping into walls cannot finish off
        // a ship.
        if (hitSpeed > 65 && local && player->shields >= 5) SelfDamage(player, 5, 0.5f);
        PlayOn(player, SOUND_HIT_WALL, 2, loud);
        if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(SOUND_HIT_WALL, object_Slot(player), 2, loud);
        Noise(player, true, loud * MaxDistance(SOUND_HIT_WALL), 0.1f, 0.5f);
        // Scraping along a wall reports contact frame after frame; this time limits the knock and
        // its damage to one in 0.1 s.
        record->last_wall_hit_time = GameClock;
    }
    // A dying ship's view ends at its first wall contact, whatever the speed.
    if (record && (record->flags & PF_DYING)) player_EndDeathView(player->id);
    if (local && ffb_IsEnabled()) ffb_OnWallCollision(player, hitSpeed, place, face, nullptr);
}

void collide_GenericHitWall(Object *obj, float hitSpeed, int place, int face) {
    if (ValidRoomFace(place, face)) trigger_ObjectTouchedFace(place, face, obj, true);
    uint32_t tflags = TextureFlags(StruckTexture(place, face));
    // The guide bot is spared the effects of surfaces, and clients leave them to the server.
    if (!IsGuideBot(obj) && ServerSide()) {
        if (tflags & TF_FIRE) damage_StartNapalmBurn(obj, nullptr, weapon_IndexOfName("NapalmBlob"));
        if (tflags & TF_VOLATILE) {
            damage_HitObject(obj, obj, 8, 7.0f, false, WEAPON_NONE);
            PlayOn(obj, SOUND_VOLATILE_HISS, 4, 1.0f);
        }
        if (tflags & TF_FORCEFIELD) {
            if (level_wall_hit_sound == -1) {
                PlayOn(obj, SOUND_FORCEFIELD, 1, 1.0f);
                damage_HitObject(obj, obj, 5, 5.0f, false, WEAPON_NONE);
            } else {
                PlayOn(obj, level_wall_hit_sound, 1, 1.0f);
            }
        }
    }
    // Worked out from the flags rather than from what was done above, so a client also leaves out
    // the knock on these surfaces.
    bool applied = !IsGuideBot(obj) && (tflags & (TF_FIRE | TF_VOLATILE | TF_FORCEFIELD));
    if (IsAi(obj) || applied) return;
    if (hitSpeed > 40) {
        float loud = hitSpeed < 120 ? (hitSpeed - 40) * 0.0125f : 1.0f;
        // A knock above speed 65 costs the object a flat 0.5, while the sound alone starts at 40.
        if (hitSpeed > 65 && ServerSide()) damage_HitObject(obj, obj, 6, 0.5f, false, WEAPON_NONE);
        PlayOn(obj, SOUND_HIT_WALL, 1, loud);
        if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(SOUND_HIT_WALL, object_Slot(obj), 1, loud);
    }
}

// The point's place on the plane of the face's first triangle gives its coordinates. A face that cannot give
// them (under three corners, a degenerate triangle) gives its first corner's, never a non-number.
bool collide_HitPointTexCoords(float *u, float *v, const Vector3 *point, int room, int face) {
    *u = *v = 0;
    // False means there are no coordinates to read, and both outputs are 0. From the first corner
    // on, each way out returns true.
    if (!ValidRoomFace(room, face)) return false;
    const Room &r = Rooms[room];
    const RoomFace &f = r.faces[face];
    if (f.vertex_count < 1 || !f.uvs) return false;
    *u = f.uvs[0].u;
    *v = f.uvs[0].v;
    if (f.vertex_count < 3) return true;
    for (int i = 0; i < 3; i++)
        if (f.vertex_indices[i] < 0 || f.vertex_indices[i] >= r.vertex_count) return true;
    // Works in the two axes picked for the face's normal, so the sums below are flat ones.
    int ax, bx;
    room_FaceProjectionAxes(&f.normal, &ax, &bx);
    auto c = [](const Vector3 &p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    const Vector3 &p0 = r.verts[f.vertex_indices[0]], &p1 = r.verts[f.vertex_indices[1]],
                  &p2 = r.verts[f.vertex_indices[2]];
    float P1a = c(p1, ax), P1b = c(p1, bx), Ha = c(*point, ax), Hb = c(*point, bx);
    float d0a = c(p0, ax) - P1a, d0b = c(p0, bx) - P1b, d2a = c(p2, ax) - P1a, d2b = c(p2, bx) - P1b;
    float denom = d0b * d2a - d0a * d2b;
    if (denom == 0 || !std::isfinite(denom)) return true;
    // The point is P1 + s d0 + t d2; t comes from the cross product with d0. (Its numerator taken with the
    // opposite sign mirrors the coordinates across the first edge.)
    float t = (d0b * (Ha - P1a) - d0a * (Hb - P1b)) / denom;
    float s;
    // Whole-number lengths choose the axis to divide by, so the divisor is at least 1 in size. A
    // first edge shorter than 1 on both axes keeps the first corner's coordinates.
    int ia = static_cast<int>(std::clamp(std::fabs(d0a), 0.0f, 2.0e9f));
    int ib = static_cast<int>(std::clamp(std::fabs(d0b), 0.0f, 2.0e9f));
    if (ia < ib)
        s = (Hb - t * d2b - P1b) / d0b;
    else if (ia == 0)
        return true;
    else
        s = (Ha - t * d2a - P1a) / d0a;
    // The same weights are applied to the corners' coordinates, starting from corner 1: s leads
    // towards corner 0 and t towards corner 2.
    float nu = f.uvs[1].u + s * (f.uvs[0].u - f.uvs[1].u) + t * (f.uvs[2].u - f.uvs[1].u);
    float nv = f.uvs[1].v + s * (f.uvs[0].v - f.uvs[1].v) + t * (f.uvs[2].v - f.uvs[1].v);
    if (std::isfinite(nu) && std::isfinite(nv)) {
        *u = nu;
        *v = nv;
    }
    return true;
}
