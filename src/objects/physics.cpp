#include "objects/physics.h"

#include "core/trace.h"
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/feedback/ffeffects.h"
#include "core/feedback/ivibe.h"
#include "core/gameframe.h"
#include "core/gameshell.h"
#include "core/mem/mem.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "net/multi.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/player.h"
#include "world/room.h"
#include "world/terrain.h"

float LevelGravity = DEFAULT_LEVEL_GRAVITY;
float CeilingHeight = DEFAULT_CEILING_HEIGHT;
bool CeilingEnabled = false;
bool PowerupsIgnoreWind = false;

void physics_ResetLevelValues() {
    LevelGravity = DEFAULT_LEVEL_GRAVITY;
    CeilingHeight = DEFAULT_CEILING_HEIGHT;
    CeilingEnabled = false;
    PowerupsIgnoreWind = false;
}

// TODO: movement, collisions and levelling come with objects and physics.
uint8_t TerrainLeveling = 2;
uint8_t RoomLeveling = 2;

namespace {
// Levelling: the reference pitches of the lower and upper half circle, and the thresholds.
constexpr int LEVEL_PITCH_LOW = 16834;
constexpr int LEVEL_PITCH_HIGH = 49152;
constexpr int LEVEL_SPAN = 16384;
constexpr int LEVEL_NORMAL = 11000;
constexpr int LEVEL_STRONG = 13750;
constexpr int BANK_TOLERANCE = 10;
constexpr float RECENT_SECONDS = 1.5f;
constexpr int PITCH_DEAD_ZONE = 750;
constexpr float MAX_TURN_BANK = 32000.0f;
constexpr float PUSH_FEEDBACK_SCALE = 0.0004f;

// A rate times a time as an angle: truncated, taken modulo a turn.
Angle16 ToAngle(double v) {
    if (!std::isfinite(v)) return 0;
    v = std::fmod(std::trunc(v), 65536.0);
    return static_cast<Angle16>(static_cast<int32_t>(v) & 0xFFFF);
}

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// orient turned about its own axes by the angles.
void Turn(Matrix3 *orient, Angle16 p, Angle16 h, Angle16 b) {
    Matrix3 rotation, turned;
    mat_FromAngles(&rotation, p, h, b);
    mat_Multiply(&turned, orient, &rotation);
    *orient = turned;
}

int PitchDistance(int p) {
    return p < 32768 ? std::abs(p - LEVEL_PITCH_LOW) : std::abs(p - LEVEL_PITCH_HIGH);
}

// The tolerance around level: a banking ship's own bank, folded into half a turn.
int BankTolerance(const Object *obj, int16_t bank) {
    if (!(obj->phys.flags & PHYS_BANKS) || bank == 0) return BANK_TOLERANCE;
    int b = static_cast<uint16_t>(bank);
    return b > 32768 ? 65535 - b : b;
}

bool RecentlyFired(const Object *obj) {
    if (!obj->battery_state || mem_size(obj->battery_state) < PLAYER_BATTERIES * BATTERY_STATE_BYTES)
        return false;
    for (int i = 0; i < PLAYER_BATTERIES; i++) {
        float last;
        std::memcpy(&last, obj->battery_state + i * BATTERY_STATE_BYTES, sizeof last);
        if (last + RECENT_SECONDS > GameClock) return true;
    }
    return false;
}

void LevelPlayerShip(const Object *obj, const Matrix3 *orient, Vector3 *torque, int16_t bank, int threshold,
                     bool strong) {
    bool fired = RecentlyFired(obj);
    AngleSet a;
    mat_ToAngles(&a, orient);
    const PlayerRecord *player = obj->id < MAX_PLAYERS ? &Players[obj->id] : nullptr;
    bool idle = player && player->last_thrust_time + RECENT_SECONDS < GameClock;
    if (strong && !fired && idle) {
        int p = a.p;
        if (p > PITCH_DEAD_ZONE && p < 65536 - PITCH_DEAD_ZONE - 1 && std::abs(p - 32768) > PITCH_DEAD_ZONE) {
            int u = orient->u.y < 0 ? (p + 16384) % 65536 : p;
            float f = std::min(1.05f - std::fabs(orient->u.y), 1.0f);
            float c = f * obj->phys.max_torque;
            if (u < LEVEL_PITCH_LOW || (u >= 32768 && u < LEVEL_PITCH_HIGH))
                torque->x -= c;
            else
                torque->x += c;
            return;
        }
    }
    if (std::fabs(torque->z) >= 100) return;
    int dp = PitchDistance(a.p);
    if (dp <= threshold) return;
    int tolerance = BankTolerance(obj, bank);
    int b = a.b;
    if (!(tolerance < b && b < 65535 - tolerance)) return;
    float k = static_cast<float>(dp - threshold) / static_cast<float>(LEVEL_SPAN - threshold);
    float g;
    if (b < 32768)
        g = b <= 0x7000 ? 1.04f - std::abs(LEVEL_PITCH_LOW - b) / 16384.0f : 0.31746578f;
    else
        g = b < 0x9000 ? 0.28999996f : 1.04f - std::abs(LEVEL_PITCH_HIGH - b) / 16384.0f;
    float c = g * g * k;
    if (fired) c *= 0.25f;
    torque->z += (b < 32768 ? -2.0f : 2.0f) * c * obj->phys.max_torque;
}

void LevelOther(const Object *obj, Matrix3 *orient, const Vector3 *torque, const Vector3 *w, int16_t bank,
                float t) {
    if (std::fabs(torque->z) >= 100 || std::fabs(w->z) >= 1500) return;
    AngleSet a;
    mat_ToAngles(&a, orient);
    int tolerance = BankTolerance(obj, bank);
    int b = a.b;
    if (!(tolerance < b && b < 65535 - tolerance)) return;
    float fp = PitchDistance(a.p) / 16384.0f;
    int db = b < 32768 ? std::abs(LEVEL_PITCH_LOW - b) : std::abs(LEVEL_PITCH_HIGH - b);
    float rate = std::max(30000.0f * fp * (1.0f - db / 16384.0f), 5000.0f * fp);
    float step = rate * t;
    if (b < 32768)
        b -= static_cast<int>(std::min(step, static_cast<float>(b)));
    else
        b += static_cast<int>(std::min(step, static_cast<float>(65535 - b)));
    mat_FromAngles(orient, a.p, a.h, static_cast<Angle16>(b));
}

bool NetworkGame() {
    return (GameModeFlags & GM_MULTI) != 0;
}

// The model of an object drawn from one, posed for its present animation; null without one.
PolyModel *PosedModel(const Object *obj) {
    if (!(obj->flags & OF_POLYGON_MODEL) || !polymodel_Get(obj->rend.pm.model_num)) return nullptr;
    PolyModel *model = polymodel_Access(obj->rend.pm.model_num);
    if (!model || !model->submodel || model->subobject_count <= 0) return nullptr;
    float values[MAX_SUBOBJECTS] = {};
    polymodel_ObjectKeyValues(obj, values);
    polymodel_PoseSubobjects(model, values, 0xFFFFFFFF);
    return model;
}

// From a sub-object's frame up to the model's: the vectors turned by each pose, the offsets added to the
// point. A chain that loops or leaves the model ends.
void OutOfSubobjects(const PolyModel *model, int s, Vector3 *point, Vector3 *a, Vector3 *b) {
    for (int steps = 0; s >= 0 && s < model->subobject_count && steps < MAX_SUBOBJECTS; steps++) {
        const PolySubobject &sub = model->submodel[s];
        Matrix3 r;
        mat_FromAngles(&r, sub.angs.p, sub.angs.h, sub.angs.b);
        vec_RotateTransposed(point, point, &r);
        if (a) vec_RotateTransposed(a, a, &r);
        if (b) vec_RotateTransposed(b, b, &r);
        vec_Add(point, point, &sub.offset);
        vec_Add(point, point, &sub.mod_pos);
        s = sub.parent;
    }
}
} // namespace

bool physics_RotationStep(Object *obj, float t, Matrix3 *orient, Vector3 *torque, Vector3 *w, int16_t *bank) {
    if (!(t > 0) || !std::isfinite(t)) return false;
    // Rates and forces that are not numbers count as none.
    for (float *v : {&w->x, &w->y, &w->z, &torque->x, &torque->y, &torque->z})
        *v = Finite(*v);
    const PhysicsInfo &phys = obj->phys;
    bool levels;
    int threshold = LEVEL_NORMAL;
    bool strong = false;
    if (obj == PlayerObject && obj->control_type != CT_AI) {
        bool outdoors = obj->room != -1 && (obj->room & 0x80000000);
        int mode = outdoors ? TerrainLeveling : RoomLeveling;
        levels = mode >= 1;
        strong = mode >= 2;
        threshold = strong ? LEVEL_STRONG : LEVEL_NORMAL;
    } else {
        levels = (phys.flags & PHYS_SELF_LEVELS) != 0;
    }

    if (phys.flags & PHYS_FIXED_SPIN) {
        Turn(orient, ToAngle(double(t) * w->x), ToAngle(double(t) * w->y), ToAngle(double(t) * w->z));
        mat_Orthogonalize(orient);
        return true;
    }
    if (*bank != 0) Turn(orient, 0, 0, static_cast<Angle16>(-*bank));
    if (levels) {
        if (obj->type == OBJ_PLAYER)
            LevelPlayerShip(obj, orient, torque, *bank, threshold, strong);
        else
            LevelOther(obj, orient, torque, w, *bank, t);
    }
    float drag = std::isfinite(phys.angular_drag) ? phys.angular_drag : 0.0f;
    float mass = std::isfinite(phys.mass) && phys.mass > 0 ? phys.mass : 0.0f;
    if (drag > 0) {
        if (!(phys.flags & PHYS_THRUST_DRIVEN)) *torque = Vector3{0, 0, 0};
        if (mass == 0) {
            vec_ScaleAdd(w, w, torque, t);
        } else {
            double q = std::exp(-(double(drag) / mass) * t);
            for (int i = 0; i < 3; i++) {
                float *wi = i == 0 ? &w->x : i == 1 ? &w->y : &w->z;
                float ti = i == 0 ? torque->x : i == 1 ? torque->y : torque->z;
                double terminal = double(ti) / drag;
                *wi = static_cast<float>(terminal + (*wi - terminal) * q);
            }
        }
    }
    Turn(orient, ToAngle(double(t) * w->x), ToAngle(double(t) * w->y), ToAngle(double(t) * w->z));
    if (phys.flags & PHYS_BANKS) physics_BankStep(obj, w, bank);
    if (*bank != 0) Turn(orient, 0, 0, static_cast<Angle16>(*bank));
    mat_Orthogonalize(orient);
    return true;
}

void physics_BankStep(const Object *obj, const Vector3 *w, int16_t *bank) {
    float want = -(Finite(w->y) * Finite(obj->phys.bank_per_turn_rate));
    want = std::clamp(want, -MAX_TURN_BANK, MAX_TURN_BANK);
    uint16_t target = static_cast<uint16_t>(static_cast<int32_t>(want <= -1 ? want + 65535.0f : want));
    if (static_cast<uint16_t>(*bank) == target) return;
    float rate = Finite(FrameDuration) * Finite(obj->phys.max_bank_rate);
    int maxStep = static_cast<int>(std::clamp(rate, 0.0f, 65535.0f));
    int current = static_cast<uint16_t>(*bank);
    if (current > 32000) current -= 65535;
    int diff = static_cast<int>(want - static_cast<float>(current));
    if (std::abs(diff) > maxStep)
        *bank = static_cast<int16_t>(static_cast<uint16_t>(*bank) + (diff > 0 ? maxStep : -maxStep));
    else
        *bank = static_cast<int16_t>(target);
}

void physics_PlaceOnParentSubobject(Object *obj) {
    Object *parent = object_FromHandle(obj->mount.parent_handle);
    if (!parent || parent->type == OBJ_GHOST || parent->type == OBJ_DORMANT) {
        obj->flags |= OF_DEAD;
        return;
    }
    PolyModel *model = PosedModel(parent);
    int s = obj->mount.subobject;
    if (!model || s < 0 || s >= model->subobject_count) {
        obj->flags |= OF_DEAD;
        return;
    }
    Vector3 f = obj->mount.forward, u = obj->mount.up, p = obj->mount.position;
    OutOfSubobjects(model, s, &p, &f, &u);
    vec_RotateTransposed(&f, &f, &parent->orient);
    vec_RotateTransposed(&u, &u, &parent->orient);
    vec_RotateTransposed(&p, &p, &parent->orient);
    vec_Add(&p, &p, &parent->pos);
    Matrix3 orient;
    mat_FromVectors(&orient, &f, &u, nullptr);
    object_MoveTo(obj, &p, parent->room, &orient);
}

bool physics_ModelPointNormal(Vector3 *pos, Vector3 *normal, Object *obj, int point) {
    bool modelled = obj->render_type == RT_POLYOBJ || obj->type == OBJ_PLAYER;
    const PolyModel *known = modelled ? polymodel_Get(obj->rend.pm.model_num) : nullptr;
    PolyModel *model = known && known->n_ground > 0 ? PosedModel(obj) : nullptr;
    if (!model || model->n_ground <= 0 || !model->ground_slots) {
        if (pos) *pos = obj->pos;
        if (normal) *normal = obj->orient.f;
        return false;
    }
    bool inRange = point >= 0 && point < model->n_ground;
    const ModelGroundPoint &g = model->ground_slots[inRange ? point : 0];
    Vector3 p = g.pnt, n = g.norm;
    OutOfSubobjects(model, g.parent, &p, &n, nullptr);
    vec_RotateTransposed(&p, &p, &obj->orient);
    vec_RotateTransposed(&n, &n, &obj->orient);
    vec_Add(&p, &p, &obj->pos);
    if (pos) *pos = p;
    if (normal) *normal = n;
    return inRange;
}

void physics_Push(Object *obj, const Vector3 *force) {
    PhysicsInfo &phys = obj->phys;
    if (!(phys.mass > 0) || (obj->movement_type != MT_PHYSICS && obj->movement_type != MT_WALKING) ||
        (phys.flags & PHYS_LOCKED_MASK))
        return;
    bool localShip = obj->type == OBJ_PLAYER && obj->id == LocalPlayer;
    if (NetworkGame()) {
        if (obj->type == OBJ_PLAYER && !localShip) return;
        if (obj->type != OBJ_PLAYER && obj->type != OBJ_POWERUP && NetIsClient) return;
    }
    if (localShip) {
        float magnitude = vec_Magnitude(force);
        if (magnitude != 0) {
            float strength = std::clamp(magnitude * PUSH_FEEDBACK_SCALE, 0.0f, 1.0f);
            Vector3 direction;
            vec_Rotate(&direction, force, &obj->orient);
            vec_Scale(&direction, &direction, -1.0f);
            ffb_PlayDirectional(0, &strength, &direction);
        }
        ivibe_AddForce(force);
    }
    vec_ScaleAdd(&phys.velocity, &phys.velocity, force, 1.0f / phys.mass);
}

bool physics_CanBePushed(const Object *obj) {
    if (NetworkGame()) {
        if (obj->type == OBJ_PLAYER && obj != PlayerObject) return false;
        if (NetIsClient && obj->type != OBJ_PLAYER && obj->type != OBJ_WEAPON && obj->type != OBJ_POWERUP)
            return false;
    }
    const PhysicsInfo &phys = obj->phys;
    if (!(phys.mass > 0) || (obj->movement_type != MT_PHYSICS && obj->movement_type != MT_WALKING))
        return false;
    return !(phys.flags & (PHYS_PASSES_OBJECTS | PHYS_LOCKED_MASK));
}

void physics_LinearStep(const Object *obj, const Vector3 *pos, Vector3 *force, Vector3 *velocity,
                        Vector3 *displacement, Vector3 *end, float t, int pass) {
    const PhysicsInfo &phys = obj->phys;
    double time = std::isfinite(t) && t > 0 ? t : 0.0;
    auto finite = [](const Vector3 &v) { return Vector3{Finite(v.x), Finite(v.y), Finite(v.z)}; };
    Vector3 start = *pos;
    if (phys.flags & PHYS_FIXED_VELOCITY) {
        Vector3 v = finite(*velocity);
        *velocity = v;
        vec_Scale(displacement, &v, static_cast<float>(time));
        vec_Add(end, &start, displacement);
        return;
    }
    double mass = std::isfinite(phys.mass) && phys.mass > 0 ? phys.mass : 0.0;
    double drag = std::isfinite(phys.drag) && phys.drag > 0 ? phys.drag : 0.0;
    Vector3 f = finite(*force);
    bool inRoom = obj->room >= 0 && obj->room <= highest_room && obj->room < MAX_ROOMS;
    if (inRoom && pass == 0 && drag > 0 && !(phys.flags & PHYS_LOCKED_MASK) &&
        !(obj->type == OBJ_POWERUP && PowerupsIgnoreWind)) {
        const Vector3 &wind = Rooms[obj->room].wind;
        if (wind.x != 0 || wind.y != 0 || wind.z != 0)
            vec_ScaleAdd(&f, &f, &wind, static_cast<float>(drag * 16));
        f = finite(f);
    }
    Vector3 v0 = finite(phys.velocity);
    double p[3] = {start.x, start.y, start.z}, v[3] = {v0.x, v0.y, v0.z}, F[3] = {f.x, f.y, f.z};
    double e[3], nv[3];
    for (int i = 0; i < 3; i++) {
        if (mass == 0 || drag == 0) {
            // The force acts directly as an acceleration.
            e[i] = p[i] + v[i] * time + F[i] * 0.5 * time * time;
            nv[i] = v[i] + F[i] * time;
        } else {
            double q = std::exp(-(drag / mass) * time);
            double terminal = F[i] / drag;
            nv[i] = terminal + (v[i] - terminal) * q;
            e[i] = p[i] + terminal * time + (mass / drag) * (v[i] - terminal) * (1 - q);
        }
    }
    Vector3 endPoint{static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2])};
    Vector3 newVelocity{static_cast<float>(nv[0]), static_cast<float>(nv[1]), static_cast<float>(nv[2])};
    bool ok = std::isfinite(endPoint.x) && std::isfinite(endPoint.y) && std::isfinite(endPoint.z) &&
              std::isfinite(newVelocity.x) && std::isfinite(newVelocity.y) && std::isfinite(newVelocity.z);
    if (!ok) {
        endPoint = start;
        newVelocity = Vector3{0, 0, 0};
    }
    *end = endPoint;
    vec_Sub(displacement, &endPoint, &start);
    *velocity = newVelocity;
}

void physics_PointPlaneDistance(const Object *obj, const Vector3 *point, Vector3 *projected, float *height) {
    Vector3 offset;
    vec_Sub(&offset, point, &obj->pos);
    float h = vec_Dot(&obj->orient.u, &offset);
    if (height) *height = h;
    if (projected) vec_ScaleAdd(projected, point, &obj->orient.u, -h);
}

namespace {
bool CellWalkable(int column, int row, float threshold) {
    if (!TerrainNormals) return true;
    const TerrainNormalPair &n = TerrainNormals[row * TERRAIN_WIDTH + column];
    return n.first.y >= threshold && n.second.y >= threshold;
}
// The cell a place names, or the cell under the point when the place is not one; -1 off the grid.
int CellOf(int place, const Vector3 *point) {
    if (place != -1 && (place & 0x80000000) && (place & 0x7FFFFFFF) < TERRAIN_CELLS)
        return place & 0x7FFFFFFF;
    return terrain_CellAt(point);
}
} // namespace

bool physics_TerrainLineClear(const Object *, const Vector3 *pos, int startPlace, const Vector3 *end,
                              int endPlace, float size, float threshold) {
    if (startPlace != -1 && !(startPlace & 0x80000000)) return true;
    int a = CellOf(startPlace, pos), b = CellOf(endPlace, end);
    if (a < 0 || b < 0) return false;
    int xa = a % TERRAIN_WIDTH, za = a / TERRAIN_WIDTH, xb = b % TERRAIN_WIDTH, zb = b / TERRAIN_WIDTH;
    float widthF = std::isfinite(size) ? std::clamp(size * 0.0625f + 1.0f, 0.0f, 256.0f) : 256.0f;
    int w = static_cast<int>(widthF);
    if (!CellWalkable(xa, za, threshold)) return false;
    if (a == b) return true;
    if (!CellWalkable(xb, za, threshold)) return false;
    // Along the longer axis one cell a step, the shorter when the error term reaches the longer difference.
    bool rows = std::abs(zb - za) > std::abs(xb - xa);
    int major = rows ? za : xa, minor = rows ? xa : za;
    int dMajor = rows ? zb - za : xb - xa, dMinor = rows ? xb - xa : zb - za;
    int sMajor = dMajor < 0 ? -1 : 1, sMinor = dMinor < 0 ? -1 : 1;
    int steps = std::abs(dMajor), error = 0;
    for (int step = 0; step < steps; step++) {
        major += sMajor;
        error += std::abs(dMinor);
        if (error >= steps) {
            minor += sMinor;
            error -= steps;
        }
        if (major < 0 || major >= TERRAIN_WIDTH || minor < 0 || minor >= TERRAIN_WIDTH) return false;
        bool edgeTested = false;
        for (int k = -w; k <= w; k++) {
            int across = minor + k;
            if (across < 0) {
                if (edgeTested) continue;
                edgeTested = true;
                across = 0;
            }
            if (across >= TERRAIN_WIDTH) break;
            int column = rows ? across : major, row = rows ? major : across;
            if (!CellWalkable(column, row, threshold)) return false;
        }
    }
    return true;
}

void physics_Simulate(Object *obj) {
    trace_Record("physics_Simulate");
    if (!obj) return;
    Vector3 end;
    vec_ScaleAdd(&end, &obj->pos, &obj->phys.velocity, FrameDuration);
    object_MoveTo(obj, &end, obj->room, &obj->orient);
}

void physics_Walk(Object *obj) {
    trace_Record("physics_Walk");
    physics_Simulate(obj);
}
