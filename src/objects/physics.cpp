/*
 * Moves objects through one frame. physics_Simulate drives free bodies and physics_Walk those that
 * stand on the ground; both work in passes that predict a move, sweep it with fvi_Cast, go to the
 * point reached, respond to what was struck and spend the time left on another pass, up to a fixed
 * limit. The rotation, bank and linear steps do the prediction, while the response helpers change
 * the velocity and the force shared in Step. Further functions push objects, place mounted ones
 * and test terrain. Movement data is a union, so code that may follow a change to MT_MOUNTED must
 * not touch the physics fields.
 */
#include "objects/physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/feedback/ffeffects.h"
#include "core/feedback/ivibe.h"
#include "core/clock.h"
#include "core/gamestate.h"
#include "core/mem/mem.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polymodel.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "objects/attach.h"
#include "objects/collide.h"
#include "objects/fireball.h"
#include "objects/objinfo.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "robots/launch.h"
#include "world/fvi.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/terrain.h"

// GravityForce adds this along +y times the mass, so a negative value pulls down.
float LevelGravity = DEFAULT_LEVEL_GRAVITY;
float CeilingHeight = DEFAULT_CEILING_HEIGHT;
bool CeilingEnabled = false;
// Read by physics_LinearStep, which then leaves room wind out for powerups.
bool PowerupsIgnoreWind = false;

// These globals outlive a level, so without the reset a new one would start with the values of the
// last.
void physics_ResetLevelValues() {
    LevelGravity = DEFAULT_LEVEL_GRAVITY;
    CeilingHeight = DEFAULT_CEILING_HEIGHT;
    CeilingEnabled = false;
    PowerupsIgnoreWind = false;
}

// How the player's ship levels itself outdoors and in rooms: 0 not at all, 1 gently, 2 strongly.
uint8_t TerrainLeveling = 2;
uint8_t RoomLeveling = 2;

namespace {
// Levelling: the reference pitches of the lower and upper half circle, and the thresholds.
constexpr int LEVEL_PITCH_LOW = 16834;
constexpr int LEVEL_PITCH_HIGH = 49152;
constexpr int LEVEL_SPAN = 16384;
// Compared with PitchDistance, which is large near level flight and zero near straight up or down.
// A pitch of 62000 is 12848 from the upper reference and passes this threshold; 60000 is 10848
// from it and does not.
constexpr int LEVEL_NORMAL = 11000;
constexpr int LEVEL_STRONG = 13750;
constexpr int BANK_TOLERANCE = 10;
constexpr float RECENT_SECONDS = 1.5f;
// Angles run 65536 to the turn, so this is about four degrees.
constexpr int PITCH_DEAD_ZONE = 750;
constexpr float MAX_TURN_BANK = 32000.0f;
constexpr double PUSH_FEEDBACK_SCALE = 0.0004;

// A rate times a time as an angle: truncated, taken modulo a turn.
Angle16 ToAngle(double v) {
    if (!std::isfinite(v)) return 0;
    // fmod keeps the sign and the mask below folds it: 70000 becomes 4464, and -100 becomes 65436.
    // The reduction also brings the value into the range of the integer cast.
    v = std::fmod(std::trunc(v), 65536.0);
    return static_cast<Angle16>(static_cast<int32_t>(v) & 0xFFFF);
}

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

// orient turned about its own axes by the angles.
void Turn(Matrix3 *orient, Angle16 p, Angle16 h, Angle16 b) {
    // The product goes to a temporary because orient is also an input of the multiplication.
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
    // A ship that leans into its turn is left alone within its own bank angle, so levelling does
    // not fight the lean. A bank of -1000 is 64536 unsigned and folds to 999.
    if (!(obj->phys.flags & PHYS_BANKS) || bank == 0) return BANK_TOLERANCE;
    int b = static_cast<uint16_t>(bank);
    return b > 32768 ? 65535 - b : b;
}

bool RecentlyFired(const Object *obj) {
    // The battery state is a raw block, so its size is checked before any record in it is read.
    if (!obj->battery_state || mem_size(obj->battery_state) < PLAYER_BATTERIES * BATTERY_STATE_BYTES)
        return false;
    for (int i = 0; i < PLAYER_BATTERIES; i++) {
        float last;
        // The time is the leading float of each battery's record. It is copied out because the
        // byte block promises no alignment.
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
    // The object's id doubles as the player number. An id past the table gives no player, hence
    // not idle and no pitch levelling.
    const PlayerRecord *player = obj->id < MAX_PLAYERS ? &Players[obj->id] : nullptr;
    // physics_Simulate stamps last_thrust_time whenever a player has thrust or torque, so this
    // means a second and a half without either.
    bool idle = player && player->last_thrust_time + RECENT_SECONDS < GameClock;
    if (strong && !fired && idle) {
        int p = a.p;
        // Pitch is left alone close to level and close to half a turn; there the code falls
        // through to the bank levelling below.
        if (p > PITCH_DEAD_ZONE && p < 65536 - PITCH_DEAD_ZONE - 1 && std::abs(p - 32768) > PITCH_DEAD_ZONE) {
            // Upside down, the direction back to level is reversed. Adding a quarter turn flips
            // the choice: a pitch of 5000 takes the minus branch upright, but becomes 21384 and
            // takes the plus branch when inverted.
            int u = orient->u.y < 0 ? (p + 16384) % 65536 : p;
            // The pull weakens as the ship comes level: full when its up axis lies flat, 0.05 when
            // it points straight up.
            float f = std::min(1.05f - std::fabs(orient->u.y), 1.0f);
            float c = f * obj->phys.max_torque;
            if (u < LEVEL_PITCH_LOW || (u >= 32768 && u < LEVEL_PITCH_HIGH))
                torque->x -= c;
            else
                torque->x += c;
            // Pitch is brought in first; the bank waits for a later step.
            return;
        }
    }
    // A roll torque this strong is not worked against.
    if (std::fabs(torque->z) >= 100) return;
    int dp = PitchDistance(a.p);
    // Near straight up or down the bank angle means little, so nothing is done there.
    if (dp <= threshold) return;
    int tolerance = BankTolerance(obj, bank);
    int b = a.b;
    if (!(tolerance < b && b < 65535 - tolerance)) return;
    // Grows from 0 at the threshold to 1 at level pitch: with a threshold of 11000 and dp of 13692
    // it is 2692 / 5384, or one half.
    float k = static_cast<float>(dp - threshold) / static_cast<float>(LEVEL_SPAN - threshold);
    float g;
    // Strongest near a quarter turn of bank and weaker towards level. Near upside down the formula
    // would fade to nothing, so from 0x7000 on the value it has there, about 0.317, is held.
    if (b < 32768)
        g = b <= 0x7000 ? 1.04f - std::abs(LEVEL_PITCH_LOW - b) / 16384.0f : 0.31746578f;
    else
        g = b < 0x9000 ? 0.28999996f : 1.04f - std::abs(LEVEL_PITCH_HIGH - b) / 16384.0f;
    float c = g * g * k;
    // Levelling drops to a quarter for a while after a shot.
    if (fired) c *= 0.25f;
    // The sign turns the ship the short way round: below half a turn the bank has to shrink, above
    // it has to grow towards the full turn.
    torque->z += (b < 32768 ? -2.0f : 2.0f) * c * obj->phys.max_torque;
}

void LevelOther(const Object *obj, Matrix3 *orient, const Vector3 *torque, const Vector3 *w, int16_t bank,
                float t) {
    // Unlike the player's version this one changes the orientation directly and leaves the torque
    // alone, so it keeps out of the way while the object is being rolled or already spins fast.
    if (std::fabs(torque->z) >= 100 || std::fabs(w->z) >= 1500) return;
    AngleSet a;
    mat_ToAngles(&a, orient);
    int tolerance = BankTolerance(obj, bank);
    int b = a.b;
    if (!(tolerance < b && b < 65535 - tolerance)) return;
    float fp = PitchDistance(a.p) / 16384.0f;
    int db = b < 32768 ? std::abs(LEVEL_PITCH_LOW - b) : std::abs(LEVEL_PITCH_HIGH - b);
    // Up to 30000 angle units a second near a quarter turn of bank, and never under 5000, both
    // scaled down as the nose leaves level. At the lower rate with fp of 1, a tenth of a second
    // turns it by 500.
    float rate = std::max(30000.0f * fp * (1.0f - db / 16384.0f), 5000.0f * fp);
    float step = rate * t;
    // The step is cut to what is left, so it ends at level and does not swing past.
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
    // The pose is kept in the model itself, which objects with the same model number share. Use
    // the result before another object is posed.
    polymodel_PoseSubobjects(model, values, 0xFFFFFFFF);
    return model;
}

} // namespace

// Works on the caller's orientation, torque, spin and bank and only reads the object's own fields,
// so the caller decides what to keep. Returns false, with nothing changed, for a time that is
// zero, negative or not finite.
bool physics_RotationStep(Object *obj, float t, Matrix3 *orient, Vector3 *torque, Vector3 *w, int16_t *bank) {
    if (!(t > 0) || !std::isfinite(t)) return false;
    // Rates and forces that are not numbers count as none.
    for (float *v : {&w->x, &w->y, &w->z, &torque->x, &torque->y, &torque->z})
        *v = Finite(*v);
    const PhysicsInfo &phys = obj->phys;
    bool levels;
    int threshold = LEVEL_NORMAL;
    bool strong = false;
    // The local ship follows the two levelling settings; everything else goes by its own flag.
    if (obj == PlayerObject && obj->control_type != CT_AI) {
        bool outdoors = obj->room != -1 && (obj->room & 0x80000000);
        int mode = outdoors ? TerrainLeveling : RoomLeveling;
        levels = mode >= 1;
        strong = mode >= 2;
        threshold = strong ? LEVEL_STRONG : LEVEL_NORMAL;
    } else {
        levels = (phys.flags & PHYS_SELF_LEVELS) != 0;
    }

    // A fixed spin takes no part in torque, drag, levelling or banking.
    if (phys.flags & PHYS_FIXED_SPIN) {
        Turn(orient, ToAngle(double(t) * w->x), ToAngle(double(t) * w->y), ToAngle(double(t) * w->z));
        mat_Orthogonalize(orient);
        return true;
    }
    // The bank is a lean laid over the real orientation. It is taken off here and put back near
    // the end; without that it would add up step after step.
    if (*bank != 0) Turn(orient, 0, 0, static_cast<Angle16>(-*bank));
    // Must come before the spin is worked out, because the player's levelling acts by changing the
    // torque.
    if (levels) {
        if (obj->type == OBJ_PLAYER)
            LevelPlayerShip(obj, orient, torque, *bank, threshold, strong);
        else
            LevelOther(obj, orient, torque, w, *bank, t);
    }
    float drag = std::isfinite(phys.angular_drag) ? phys.angular_drag : 0.0f;
    float mass = std::isfinite(phys.mass) && phys.mass > 0 ? phys.mass : 0.0f;
    if (drag > 0) {
        // Only thrust-driven bodies turn by torque. This clears the caller's value, not a copy.
        if (!(phys.flags & PHYS_THRUST_DRIVEN)) *torque = Vector3{0, 0, 0};
        if (mass == 0) {
            vec_ScaleAdd(w, w, torque, t);
        } else {
            // Exact solution for a constant torque against drag, so long and short steps agree.
            // With drag 2, mass 1 and torque 10 the spin heads for 5, and from rest it reaches
            // 3.16 after half a second.
            double q = std::exp(-(double(drag) / mass) * t);
            for (int i = 0; i < 3; i++) {
                float *wi = i == 0 ? &w->x : i == 1 ? &w->y : &w->z;
                float ti = i == 0 ? torque->x : i == 1 ? torque->y : torque->z;
                double terminal = double(ti) / drag;
                *wi = static_cast<float>(terminal + (*wi - terminal) * q);
            }
        }
    }
    // The whole step turns at the rate reached at its end.
    Turn(orient, ToAngle(double(t) * w->x), ToAngle(double(t) * w->y), ToAngle(double(t) * w->z));
    // Uses the new spin, and comes before the lean is put back so that the new bank is the one
    // shown.
    if (phys.flags & PHYS_BANKS) physics_BankStep(obj, w, bank);
    if (*bank != 0) Turn(orient, 0, 0, static_cast<Angle16>(*bank));
    // Repeated multiplication lets rounding skew the axes; this makes them square again.
    mat_Orthogonalize(orient);
    return true;
}

void physics_BankStep(const Object *obj, const Vector3 *w, int16_t *bank) {
    // The lean is opposite to the yaw rate and in proportion to it.
    float want = -(Finite(w->y) * Finite(obj->phys.bank_per_turn_rate));
    want = std::clamp(want, -MAX_TURN_BANK, MAX_TURN_BANK);
    // Negative banks are stored plus 65535, so -100 becomes 65435. The unfolding of the current
    // bank below uses the same 65535, and the two must match.
    uint16_t target = static_cast<uint16_t>(static_cast<int32_t>(want <= -1 ? want + 65535.0f : want));
    if (static_cast<uint16_t>(*bank) == target) return;
    // The limit comes from the whole frame's time, not from the time given to
    // physics_RotationStep. A rate of 10000 in a frame of 0.05 seconds allows 500 per call.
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
    // A mounted object cannot outlast its parent: when that is gone, a ghost or dormant, the
    // object is marked dead.
    if (!parent || parent->type == OBJ_GHOST || parent->type == OBJ_DORMANT) {
        obj->flags |= OF_DEAD;
        return;
    }
    // Posed for the parent's present animation, so the object follows a moving part and not the
    // model's rest position.
    PolyModel *model = PosedModel(parent);
    int s = obj->mount.subobject;
    if (!model || s < 0 || s >= model->subobject_count) {
        obj->flags |= OF_DEAD;
        return;
    }
    Vector3 f = obj->mount.forward, u = obj->mount.up, p = obj->mount.position;
    // From sub-object to model space; the next lines turn the result by the parent's orientation
    // and then add its position. The position has to be rotated before it is shifted.
    polymodel_SubobjectToModel(model, s, &p, &f, &u);
    vec_RotateTransposed(&f, &f, &parent->orient);
    vec_RotateTransposed(&u, &u, &parent->orient);
    vec_RotateTransposed(&p, &p, &parent->orient);
    vec_Add(&p, &p, &parent->pos);
    Matrix3 orient;
    mat_FromVectors(&orient, &f, &u, nullptr);
    // The object takes the parent's room without a search, even where it reaches into the next
    // one.
    object_MoveTo(obj, &p, parent->room, &orient);
}

// Gives a usable answer even when it returns false: without ground points the object's own
// position and forward axis, for a number out of range the data of point 0.
bool physics_ModelPointNormal(Vector3 *pos, Vector3 *normal, Object *obj, int point) {
    bool modelled = obj->render_type == RT_POLYOBJ || obj->type == OBJ_PLAYER;
    const PolyModel *known = modelled ? polymodel_Get(obj->rend.pm.model_num) : nullptr;
    // The count is looked at before posing, so models without ground points skip that work.
    PolyModel *model = known && known->n_ground > 0 ? PosedModel(obj) : nullptr;
    if (!model || model->n_ground <= 0 || !model->ground_slots) {
        if (pos) *pos = obj->pos;
        if (normal) *normal = obj->orient.f;
        return false;
    }
    bool inRange = point >= 0 && point < model->n_ground;
    const ModelGroundPoint &g = model->ground_slots[inRange ? point : 0];
    Vector3 p = g.pnt, n = g.norm;
    polymodel_SubobjectToModel(model, g.parent, &p, &n, nullptr);
    // Turned to world axes first; only the position is then shifted, since a normal has no place.
    vec_RotateTransposed(&p, &p, &obj->orient);
    vec_RotateTransposed(&n, &n, &obj->orient);
    vec_Add(&p, &p, &obj->pos);
    if (pos) *pos = p;
    if (normal) *normal = n;
    return inRange;
}

void physics_Push(Object *obj, const Vector3 *force) {
    PhysicsInfo &phys = obj->phys;
    // Written as a negated comparison so that a mass that is not a number is refused too. Below it
    // the mass is a divisor.
    if (!(phys.mass > 0) || (obj->movement_type != MT_PHYSICS && obj->movement_type != MT_WALKING) ||
        (phys.flags & PHYS_LOCKED_MASK))
        return;
    bool localShip = obj->type == OBJ_PLAYER && obj->id == LocalPlayer;
    if (NetworkGame()) {
        // In a network game a machine leaves other players' ships alone, and a client also leaves
        // alone everything but its own ship and powerups.
        if (obj->type == OBJ_PLAYER && !localShip) return;
        if (obj->type != OBJ_PLAYER && obj->type != OBJ_POWERUP && NetIsClient) return;
    }
    if (localShip) {
        float magnitude = vec_Magnitude(force);
        if (magnitude != 0) {
            // In double: a push of 1000 is a strength of 0.4 exactly as a float, not one unit of gain under
            // it.
            float strength =
                static_cast<float>(std::clamp(double(magnitude) * PUSH_FEEDBACK_SCALE, 0.0, 1.0));
            Vector3 direction;
            // Put into the ship's own axes and reversed, so the effect points to where the push
            // came from.
            vec_Rotate(&direction, force, &obj->orient);
            vec_Scale(&direction, &direction, -1.0f);
            ffb_PlayDirectional(0, &strength, &direction);
        }
        ivibe_AddForce(force);
    }
    // The force acts as an impulse with no time in it: 100 on a mass of 4 adds 25 to the speed,
    // however long the frame.
    vec_ScaleAdd(&phys.velocity, &phys.velocity, force, 1.0f / phys.mass);
}

// Close to the conditions of physics_Push but not the same: clients may also push weapons, and
// objects that pass through others are refused.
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

// Predicts the move and leaves the object alone; the results go to displacement, end and velocity.
// A time that is not positive counts as zero, so the end is then the start.
void physics_LinearStep(const Object *obj, const Vector3 *pos, Vector3 *force, Vector3 *velocity,
                        Vector3 *displacement, Vector3 *end, float t, int pass) {
    const PhysicsInfo &phys = obj->phys;
    double time = std::isfinite(t) && t > 0 ? t : 0.0;
    auto finite = [](const Vector3 &v) { return Vector3{Finite(v.x), Finite(v.y), Finite(v.z)}; };
    Vector3 start = *pos;
    // With a fixed velocity the caller's value is used as it is; force, drag and wind do not act.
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
    // Wind acts in rooms only and on pass 0 only, so an object that hits several things in a frame
    // is not blown along once for each.
    if (inRoom && pass == 0 && drag > 0 && !(phys.flags & PHYS_LOCKED_MASK) &&
        !(obj->type == OBJ_POWERUP && PowerupsIgnoreWind)) {
        const Vector3 &wind = Rooms[obj->room].wind;
        // The force holds the drag as a factor, which cancels when it is divided by drag below:
        // wind alone drives an object towards 16 times the wind vector.
        if (wind.x != 0 || wind.y != 0 || wind.z != 0)
            vec_ScaleAdd(&f, &f, &wind, static_cast<float>(drag * 16));
        f = finite(f);
    }
    // Here the start velocity comes from the object. What the caller passed in velocity is only
    // overwritten.
    Vector3 v0 = finite(phys.velocity);
    // Double precision, because a small step added to a large coordinate would lose digits in a
    // float.
    double p[3] = {start.x, start.y, start.z}, v[3] = {v0.x, v0.y, v0.z}, F[3] = {f.x, f.y, f.z};
    double e[3], nv[3];
    for (int i = 0; i < 3; i++) {
        if (mass == 0 || drag == 0) {
            // The force acts directly as an acceleration.
            e[i] = p[i] + v[i] * time + F[i] * 0.5 * time * time;
            nv[i] = v[i] + F[i] * time;
        } else {
            // Exact motion under a constant force with drag. From rest with mass 2, drag 1 and
            // force 30, two seconds give q of 0.368, a speed of 18.96 towards the terminal 30, and
            // a distance of 60 - 37.9 = 22.1.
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
    // A result too large for a float leaves the object where it was with no speed, so infinities
    // do not reach the cast.
    if (!ok) {
        endPoint = start;
        newVelocity = Vector3{0, 0, 0};
    }
    *end = endPoint;
    // Taken from the rounded end point, so it agrees with what the caller gets in end.
    vec_Sub(displacement, &endPoint, &start);
    *velocity = newVelocity;
}

// Measures against the plane through the object's centre across its up axis. The height is
// positive above it, and a point 5 above is projected by moving it 5 down. Either output may be
// null.
void physics_PointPlaneDistance(const Object *obj, const Vector3 *point, Vector3 *projected, float *height) {
    Vector3 offset;
    vec_Sub(&offset, point, &obj->pos);
    float h = vec_Dot(&obj->orient.u, &offset);
    if (height) *height = h;
    if (projected) vec_ScaleAdd(projected, point, &obj->orient.u, -h);
}

namespace {
bool CellWalkable(int column, int row, float threshold) {
    // Without terrain normals every cell counts as walkable.
    if (!TerrainNormals) return true;
    const TerrainNormalPair &n = TerrainNormals[row * TERRAIN_WIDTH + column];
    // Both normals of the cell must be upright enough; a threshold of 0.6 allows a slope of about
    // 53 degrees.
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
    // Only outdoor walks are tested; a start inside a room is clear at once.
    if (startPlace != -1 && !(startPlace & 0x80000000)) return true;
    int a = CellOf(startPlace, pos), b = CellOf(endPlace, end);
    if (a < 0 || b < 0) return false;
    int xa = a % TERRAIN_WIDTH, za = a / TERRAIN_WIDTH, xb = b % TERRAIN_WIDTH, zb = b / TERRAIN_WIDTH;
    // Half the width of the strip in cells: a size of 32 gives 2 + 1 = 3 on each side. The clamp
    // keeps the conversion to int in range.
    float widthF = std::isfinite(size) ? std::clamp(size * 0.0625f + 1.0f, 0.0f, 256.0f) : 256.0f;
    int w = static_cast<int>(widthF);
    if (!CellWalkable(xa, za, threshold)) return false;
    // A move within one cell needs only that cell, without the strip around it.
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
        // With 5 steps along and 2 across the error runs 2, 4, 6, so the third step moves sideways
        // and leaves 1; then 3 and 5, so the fifth moves again and the line ends on the target
        // cell.
        error += std::abs(dMinor);
        if (error >= steps) {
            minor += sMinor;
            error -= steps;
        }
        // Both axes are bounded by the width, so the grid is taken to be square.
        if (major < 0 || major >= TERRAIN_WIDTH || minor < 0 || minor >= TERRAIN_WIDTH) return false;
        bool edgeTested = false;
        for (int k = -w; k <= w; k++) {
            int across = minor + k;
            // Cells past the low edge are replaced by the edge cell, which is tested once for all
            // of them. Past the high edge the strip simply ends.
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

// The physics step --------------------------------------------------------------------------------------

namespace {
// The list has one more slot than this, for the -1 that ends it.
constexpr int MAX_IGNORED = 100;
constexpr int PLAYER_PASSES = 9;
constexpr int OTHER_PASSES = 5;
// Lets an AI object that stands still run a single step; physics_Simulate and physics_Walk clear
// it once they have acted on it.
constexpr uint32_t AI_SIMULATE_ONCE = 0x200000;
// Texture flags the wall responses read.
constexpr uint32_t TEXTURE_SPECIAL = 0x1 | 0x20000000;
constexpr uint32_t TEXTURE_BOUNCY = 0x20;
constexpr uint32_t TEXTURE_DEADLY_STICK = 0x20000001;
// Definition flag: the cast sees through what is see-through.
constexpr uint32_t OIF_CAST_SEE_THROUGH = 0x400;
constexpr float DEFAULT_BOUNCE_FACTOR = 2.0f;
constexpr float RUNAWAY_SPEED = 100000.0f;
constexpr float RUNAWAY_RESCALE = 10000.0f;
constexpr float TWO_PI = 6.283185308f;

bool InCell(int place) {
    // -1 also has the top bit set, so it has to be ruled out separately.
    return place != -1 && (place & 0x80000000);
}
bool InRoom(int place) {
    return place >= 0 && place <= highest_room && place < MAX_ROOMS && Rooms[place].used;
}
bool Moving(const Vector3 &v) {
    return v.x != 0 || v.y != 0 || v.z != 0;
}
bool Still(const Vector3 &v) {
    // Allows a tiny remainder, whereas Moving tests for exact zero. A component that is not a
    // number fails the comparison.
    return std::fabs(v.x) <= 1e-6f && std::fabs(v.y) <= 1e-6f && std::fabs(v.z) <= 1e-6f;
}
void MakeFinite(Vector3 *v) {
    v->x = Finite(v->x);
    v->y = Finite(v->y);
    v->z = Finite(v->z);
}
float Magnitude(const Vector3 &v) {
    return vec_Magnitude(&v);
}
// v scaled to a length; a zero vector stays zero.
void SetLength(Vector3 *v, float length) {
    float m = vec_Magnitude(v);
    if (m > 0 && std::isfinite(m)) vec_Scale(v, v, length / m);
}
float Positive(float v) {
    return std::isfinite(v) && v > 0 ? v : 0.0f;
}
bool HasAi(const Object *obj) {
    return obj->ai != nullptr;
}
// Fields of the movement union other than the mount's and the blast's.
bool HasPhysics(const Object *obj) {
    return obj->movement_type != MT_MOUNTED && obj->movement_type != MT_BLAST;
}

Vector3 GravityForce(const Object *obj) {
    float g = Finite(LevelGravity) * Positive(obj->phys.mass);
    // The force already holds the mass. Normal gravity wins when both flags are set.
    if (obj->phys.flags & PHYS_GRAVITY) return Vector3{0, g, 0};
    if (obj->phys.flags & PHYS_REVERSE_GRAVITY) return Vector3{0, -g, 0};
    return Vector3{0, 0, 0};
}

// A game time times a rate as a fraction of a turn.
Angle16 BobAngle(double clock, double rate) {
    double v = clock * rate * 65535.0;
    if (!std::isfinite(v)) return 0;
    // A turn is 65535 here: a clock of 2.5 and a rate of 0.5 make 1.25 turns, or 81918, which
    // folds to 16383, a quarter turn.
    return static_cast<Angle16>(static_cast<int64_t>(std::fmod(std::trunc(v), 65535.0)) & 0xFFFF);
}

uint32_t IgnoresObjects(const Object *obj, uint32_t flags) {
    return (obj->flags & OF_IGNORES_OBJECTS) ? flags & ~uint32_t(CQ_OBJECTS) : flags;
}

// The vertical bob: true when it moved the object.
bool Bob(Object *obj) {
    PhysicsInfo &phys = obj->phys;
    float dt = FrameDuration;
    // Thrust fades the bob out over two seconds and rest brings it back as slowly. The scale below
    // stops at a tenth, so it never goes quite still.
    phys.bob_damping += Magnitude(phys.thrust) >= 0.1f ? 0.5f * dt : -0.5f * dt;
    phys.bob_damping = std::clamp(Finite(phys.bob_damping), 0.0f, 1.0f);
    float scale = std::max(1.0f - phys.bob_damping, 0.1f);
    float s1 = angle_Sin(BobAngle(GameClock, phys.bob_rate));
    float s0 = angle_Sin(BobAngle(double(GameClock) - dt, phys.bob_rate));
    Vector3 end;
    // Moves by the difference between this frame's sine and the last one's, so the object swings
    // about its course with no resting height stored anywhere.
    vec_ScaleAdd(&end, &obj->pos, &obj->orient.u, (s1 - s0) * Finite(phys.bob_amplitude) * scale);
    // This cast starts the frame's trigger list. When it moved the object, the first pass of
    // physics_Simulate adds to that list and does not begin a new one.
    uint32_t flags = CQ_CEILING | CQ_NEW_TRIGGER_LIST | CQ_RECORD_TRIGGERS | CQ_IGNORE_POWERUPS | CQ_OBJECTS;
    if (obj->type == OBJ_WEAPON) flags |= CQ_TRANSPARENT_TEXELS;
    CastQuery q = fvi_Query(&obj->pos, &end, obj->room, obj->size, object_Slot(obj), nullptr,
                            IgnoresObjects(obj, flags));
    CastResult r{};
    r.hit_point = obj->pos;
    r.end_room = obj->room;
    // A bob that would touch anything is dropped for this frame.
    if (fvi_Cast(&q, &r) != HIT_NONE) return false;
    object_MoveTo(obj, &r.hit_point, r.end_room, nullptr, 0);
    return true;
}

uint32_t PassCastFlags(const Object *obj, bool newTriggerList) {
    uint32_t flags = CQ_OBJECTS | CQ_RECORD_TRIGGERS;
    if (newTriggerList) flags |= CQ_NEW_TRIGGER_LIST;
    uint8_t type = obj->type;
    if (type == OBJ_WEAPON) flags |= CQ_TRANSPARENT_TEXELS;
    const Object *guided =
        LocalPlayer >= 0 && LocalPlayer < MAX_PLAYERS ? Players[LocalPlayer].guided_weapon : nullptr;
    if (type == OBJ_POWERUP || (type == OBJ_PLAYER && obj->control_type != CT_AI) || type == OBJ_OBSERVER ||
        obj == guided || (obj->flags & OF_HITS_CEILING))
        flags |= CQ_CEILING;
    // The wall impact of such a weapon is already known and StoredImpact supplies it, so the cast
    // has only portals to follow.
    if (type == OBJ_WEAPON && weapon_PrecastState(obj) != PRECAST_NONE) flags |= CQ_PORTALS_ONLY;
    flags = IgnoresObjects(obj, flags);
    if ((type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING) &&
        obj->id < MAX_OBJECT_IDS && (Object_info[obj->id].flags & OIF_CAST_SEE_THROUGH))
        flags |= CQ_SEE_THROUGH;
    // physics_Simulate adds two wall normals together for a player in a corner, which needs more
    // than one hit reported.
    if (type == OBJ_PLAYER) flags |= CQ_MULTIPLE_HITS;
    return flags;
}

template <typename T> T ControlField(const Object *obj, int offset) {
    T value;
    // Weapon fields are reached by byte offset in the control data; copying avoids reading the
    // union through the wrong type.
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(&obj->ctl) + offset, sizeof value);
    return value;
}
template <typename T> void SetControlField(Object *obj, int offset, T value) {
    std::memcpy(reinterpret_cast<uint8_t *>(&obj->ctl) + offset, &value, sizeof value);
}

// A weapon whose wall impact was worked out at launch takes it when this move passes the stored point.
void StoredImpact(Object *obj, const Vector3 &start, int *hit, CastResult *r) {
    if (obj->type != OBJ_WEAPON || weapon_PrecastState(obj) != PRECAST_HIT) return;
    Vector3 stored = ControlField<Vector3>(obj, WC_HIT_POINT);
    const Vector3 &reached = *hit == HIT_NONE ? r->hit_point : r->hit_face_point[0];
    Vector3 a, b;
    vec_Sub(&a, &stored, &start);
    vec_Sub(&b, &stored, &reached);
    // Positive means the stored point is still ahead: from 0 with the point at 10, reaching 8
    // gives 10 * 2, while reaching 12 gives 10 * -2 and the impact is taken. Something struck
    // before the point therefore keeps its own hit.
    if (vec_Dot(&a, &b) > 0) return;
    int room = ControlField<int16_t>(obj, WC_HIT_ROOM);
    *hit = HIT_WALL;
    r->hit_type[0] = HIT_WALL;
    r->num_hits = 1;
    r->hit_point = stored;
    r->hit_face_point[0] = stored;
    r->hit_wall_normal[0] = ControlField<Vector3>(obj, WC_HIT_NORMAL);
    r->end_room = room;
    r->hit_room[0] = room;
    r->hit_face[0] = ControlField<int32_t>(obj, WC_HIT_FACE);
    r->hit_object[0] = -1;
    // The stored impact is used once. After this PassCastFlags lets the weapon's casts meet walls
    // in the normal way.
    SetControlField<int32_t>(obj, WC_PRECAST_STATE, PRECAST_NONE);
}

// The texture a wall hit struck: a room face's, or the tile's of a terrain cell; -1 none.
int StruckTexture(int place, int face) {
    if (InCell(place)) {
        int cell = place & 0x7FFFFFFF;
        if (cell >= TERRAIN_CELLS) return -1;
        // The mask keeps the tile number inside the table and relies on the table size being a
        // power of two.
        return TerrainTiles[TerrainCells[cell].tile & (TERRAIN_TILES - 1)].texture;
    }
    if (!InRoom(place) || face < 0 || face >= Rooms[place].face_count) return -1;
    return Rooms[place].faces[face].texture;
}
uint32_t TextureFlags(int texture) {
    return texture >= 0 && texture < MAX_TEXTURES ? GameTextures[texture].flags : 0;
}
float BounceFactor(int texture) {
    for (const BounceTexture &b : bounce_textures)
        if (texture >= 0 && b.texture == texture) return b.bounce;
    // Textures that are not listed get the default factor.
    return DEFAULT_BOUNCE_FACTOR;
}

// A weapon that bounced, or one that falls or faces its way, turns to face its velocity.
void FaceVelocity(Object *obj, bool bounced) {
    // Without speed there is no direction to face, so the orientation stays.
    if (obj->type != OBJ_WEAPON || !Moving(obj->phys.velocity)) return;
    if (!bounced && !(obj->phys.flags & (PHYS_GRAVITY | PHYS_FACES_VELOCITY))) return;
    // The up axis is copied because it lies inside the matrix about to be overwritten.
    Vector3 forward = obj->phys.velocity, up = obj->orient.u;
    mat_FromVectors(&obj->orient, &forward, &up, nullptr);
}

void ClampRunaway(Vector3 *v) {
    // One component at the limit is enough, but the whole vector is scaled, so the direction
    // stays: 120000 along x becomes 10000 along x.
    if (std::fabs(v->x) >= RUNAWAY_SPEED || std::fabs(v->y) >= RUNAWAY_SPEED ||
        std::fabs(v->z) >= RUNAWAY_SPEED)
        SetLength(v, RUNAWAY_RESCALE);
}

// The frame of one physics step, shared by its passes.
struct Step {
    Object *obj;
    // Where a player who leaves the world is put back, and what last_pos becomes when the frame
    // ends.
    Vector3 frameStart;
    int frameRoom;
    // The force for the coming pass. Responses take out the part that presses into a surface, and
    // ObjectResponse lends it to the collision code.
    Vector3 force;
    int32_t ignore[MAX_IGNORED + 1];
    int ignored = 0;
    // Passes charged so far. It can drop to -1 for a moment when a pass is given back.
    int count = 0;
    // A landed clutter object's gravity, suspended until the end of the frame.
    bool landed = false;
};

// Pass goes on with the time left, End finishes the frame through EndFrame, and Leave returns
// without touching the physics fields because the object is now mounted.
enum class Next { Pass, End, Leave };

// Puts the hit object on the ignore list; false when the list is full.
bool PassOver(Step &s, int slot) {
    if (s.ignored >= MAX_IGNORED) return false;
    s.ignore[s.ignored++] = slot;
    return true;
}

// Reports the hit to collide_HitWall, then sticks, bounces or slides, depending on the texture,
// the object's flags and its remaining bounces. Returns End when the object died or stuck.
Next WallResponse(Step &s, const CastResult &r, const Vector3 &n, const Vector3 &passStart, float timeUsed,
                  bool noTimeUsed) {
    Object *obj = s.obj;
    PhysicsInfo &phys = obj->phys;
    int texture = StruckTexture(r.hit_room[0], r.hit_face[0]);
    uint32_t tf = TextureFlags(texture);
    bool special = (tf & TEXTURE_SPECIAL) != 0, bouncy = (tf & TEXTURE_BOUNCY) != 0;
    bool player = obj->type == OBJ_PLAYER, clutter = obj->type == OBJ_CLUTTER;
    // Speed before the response; a sliding player gets half of the loss back from it.
    float noted = player ? Magnitude(phys.velocity) : 0.0f;

    Vector3 moved;
    // The hit speed is the distance covered against the normal over the time used: 6 straight down
    // onto a floor in half a second is 12.
    vec_Sub(&moved, &obj->pos, &passStart);
    // A pass that used no time hits at no speed.
    float hitSpeed = timeUsed > 0 ? -vec_Dot(&n, &moved) / timeUsed : 0.0f;
    if (!std::isfinite(hitSpeed)) hitSpeed = 0;
    float cosine = 1.0f;
    if (phys.wall_death_cosine > 0) {
        Vector3 back;
        vec_Scale(&back, &moved, -1.0f);
        if (vec_Magnitude(&back) > 0) {
            vec_Normalize(&back);
            // 1 for a head-on hit and near 0 for a grazing one. It stays 1 when the object has no
            // death cosine or did not move.
            cosine = vec_Dot(&n, &back);
        }
    }
    bool respond =
        collide_HitWall(obj, hitSpeed, r.hit_room[0], r.hit_face[0], &r.hit_face_point[0], &n, cosine);
    if (obj->flags & OF_DEAD) return Next::End;
    // The collision code may decline a response; the pass then goes on with the velocity as it
    // stands.
    if (!respond) return Next::Pass;
    // A weapon that can bounce here no longer skips its parent.
    if (obj->type == OBJ_WEAPON && ((phys.flags & PHYS_BOUNCES) || bouncy)) phys.flags &= ~PHYS_SKIPS_PARENT;

    float vn = vec_Dot(&n, &phys.velocity);
    // A bouncy or special texture makes anything bounce. Otherwise the object needs its bounce
    // flag, and one that sticks must still have bounces left.
    bool bounce = bouncy || special ||
                  (!(phys.bounces_left <= 0 && (phys.flags & PHYS_STICKS)) && (phys.flags & PHYS_BOUNCES));
    bool stick = !bouncy && !special && phys.bounces_left <= 0 && (phys.flags & PHYS_STICKS);
    if (stick) {
        obj->movement_type = MT_NONE;
        if (tf & TEXTURE_DEADLY_STICK) obj->flags |= OF_DEAD;
        int room = r.hit_room[0], face = r.hit_face[0];
        // A face that is a portal has its room and portal number kept. OF_STUCK marks those fields
        // as in use, and the saved movement record relies on it too.
        if (InRoom(room) && face >= 0 && face < Rooms[room].face_count &&
            Rooms[room].faces[face].portal >= 0) {
            phys.anchor_room = room;
            phys.anchor_portal = Rooms[room].faces[face].portal;
            obj->flags |= OF_STUCK;
        }
        phys.velocity = Vector3{0, 0, 0};
        obj->last_pos = s.frameStart;
        return Next::End;
    }

    bool slide = !bounce, bounced = false, stopped = false;
    float slideNormal = vn;
    if (bounce) {
        // Taking away twice the normal part mirrors the velocity: with vn of -10, b is -20 and the
        // object leaves at 10.
        float b = 2 * vn;
        bounced = true;
        if (bouncy) {
            // A bouncy texture throws players harder: with a factor of 2 that same hit sends them
            // off at 30.
            if (player) b *= BounceFactor(texture);
        } else if ((phys.flags & PHYS_BOUNCES) && phys.bounces_left != -1) {
            // A count of -1 means no limit and is skipped above. At 0 the object has used its last
            // bounce: a dying one blows up and others are marked dead, players excepted.
            if (phys.bounces_left == 0 && !player) {
                if (obj->flags & OF_DYING)
                    fireball_BlowUp(obj, 50.0f, obj->ctl.words[0]);
                else
                    obj->flags |= OF_DEAD;
            }
            phys.bounces_left -= 1;
        }
        // Clutter that comes down slowly on a floor sloped less than about 66 degrees settles and
        // does not bounce on.
        if (clutter && n.y > 0.4f && vn > -2.0f) {
            if (phys.flags & PHYS_GRAVITY) {
                // Only until the frame ends: EndFrame divides the drag by 300 again and puts the
                // flags back. Clearing gravity also keeps a second contact in the frame from
                // multiplying the drag twice.
                phys.drag *= 300;
                phys.flags &= ~(PHYS_GRAVITY | PHYS_BOUNCES);
                s.landed = true;
            }
            // Slow enough to stop outright; faster clutter goes on to slide.
            if (Magnitude(phys.velocity) < 1.8f) {
                phys.velocity = phys.angular_velocity = Vector3{0, 0, 0};
                stopped = true;
            } else {
                slide = true;
                slideNormal = b;
            }
        } else if (bouncy || (special && player)) {
            vec_ScaleAdd(&phys.velocity, &phys.velocity, &n, -b);
        } else {
            collide_WallBounceWithSpin(obj, &r.hit_face_point[0], &n);
        }
    }
    if (slide && !stopped) {
        float f = clutter ? 1.0001f : 1.001f;
        // Slightly more than the normal part is removed, so a push of -10 into the wall ends as
        // 0.01 away from it and the next pass does not start by pressing into the same surface.
        vec_ScaleAdd(&s.force, &s.force, &n, -vec_Dot(&n, &s.force) * f);
        vec_ScaleAdd(&phys.velocity, &phys.velocity, &n, -slideNormal * f);
        bool pushesOff = obj->type == OBJ_ROBOT || player || (obj->type == OBJ_BUILDING && HasAi(obj));
        // A pass that used no time would repeat itself from the same spot; one unit of speed along
        // the normal breaks it free.
        if (pushesOff && noTimeUsed) vec_Add(&phys.velocity, &phys.velocity, &n);
        // Sliding costs a player only half the lost speed: 100 before and 60 after gives 80.
        if (player) SetLength(&phys.velocity, (Magnitude(phys.velocity) + noted) * 0.5f);
        if (clutter && !(phys.flags & PHYS_LOCKED_MASK) && Moving(phys.velocity) && obj->size > 0) {
            Vector3 axis;
            vec_Cross(&axis, &phys.velocity, &n);
            if (vec_Magnitude(&axis) > 0) {
                vec_Normalize(&axis);
                Vector3 own;
                vec_Rotate(&own, &axis, &obj->orient);
                // Rolling without slipping: one turn for each circumference travelled, so a speed
                // of 2 pi times the size gives 65535 angle units a second.
                vec_Scale(&phys.angular_velocity, &own,
                          -(Magnitude(phys.velocity) * 65535.0f / (obj->size * TWO_PI)));
            }
        }
    }
    ClampRunaway(&phys.velocity);
    // Last, so that a weapon faces the velocity it really leaves with.
    FaceVelocity(obj, bounced);
    return Next::Pass;
}

Next CeilingResponse(Step &s) {
    Object *obj = s.obj;
    PhysicsInfo &phys = obj->phys;
    // The ceiling is a flat plane facing down and has no face or texture to ask about.
    const Vector3 n{0, -1, 0};
    float noted = obj->type == OBJ_PLAYER ? Magnitude(phys.velocity) : 0.0f;
    float vn = vec_Dot(&n, &phys.velocity);
    if (phys.flags & PHYS_BOUNCES) {
        vec_ScaleAdd(&phys.velocity, &phys.velocity, &n, -2 * vn);
        // The restitution scales the whole velocity, sideways part included: at 0.5, rising at 10
        // turns into falling at 5.
        if (phys.restitution != 1.0f) vec_Scale(&phys.velocity, &phys.velocity, Finite(phys.restitution));
    } else {
        vec_ScaleAdd(&s.force, &s.force, &n, -vec_Dot(&n, &s.force) * 1.001f);
        vec_ScaleAdd(&phys.velocity, &phys.velocity, &n, -vn * 1.001f);
        if (obj->type == OBJ_PLAYER) SetLength(&phys.velocity, (Magnitude(phys.velocity) + noted) * 0.5f);
    }
    FaceVelocity(obj, false);
    return Next::Pass;
}

bool PassesObjects(const Object *obj) {
    // Mounted and blast objects keep other data where the flags are, so those types must be ruled
    // out first.
    return HasPhysics(obj) && (obj->phys.flags & PHYS_PASSES_OBJECTS);
}

// Lets collide_ObjectPair settle the hit, then decides whether the frame goes on and whether later
// casts should overlook the other object.
Next ObjectResponse(Step &s, CastResult &r, Vector3 n, bool noTimeUsed) {
    Object *obj = s.obj;
    int slot = r.hit_object[0];
    if (slot < 0 || slot >= MAX_OBJECTS || Objects[slot].type == OBJ_NONE) return Next::End;
    Object *other = &Objects[slot];
    Vector3 own = obj->phys.thrust;
    // The collision code reads and changes the force through the thrust field, so the real thrust
    // is set aside and put back after the call.
    obj->phys.thrust = s.force;
    collide_ObjectPair(obj, other, &r.hit_face_point[0], &n, &r);
    // The hit has fixed the object to the other, so the physics fields are now mount data.
    // Restoring the thrust here would damage it.
    if (obj->movement_type == MT_MOUNTED) return Next::Leave;
    s.force = obj->phys.thrust;
    obj->phys.thrust = own;
    MakeFinite(&s.force);

    bool powerups = obj->type == OBJ_POWERUP || other->type == OBJ_POWERUP;
    bool pusher = obj->type == OBJ_CLUTTER || obj->type == OBJ_ROBOT || obj->type == OBJ_PLAYER ||
                  (obj->type == OBJ_BUILDING && HasAi(obj));
    bool fixedOther =
        other->movement_type == MT_NONE ||
        (HasPhysics(other) && !Moving(other->phys.velocity) && (other->phys.flags & PHYS_LOCKED_MASK));
    // Same way out as at a wall, for something that cannot give way: one unit of speed along the
    // normal.
    if (!powerups && pusher && noTimeUsed && fixedOther)
        vec_Add(&obj->phys.velocity, &obj->phys.velocity, &n);
    if (obj->flags & OF_DEAD) return Next::End;

    bool passing = PassesObjects(obj) || PassesObjects(other);
    bool trifle = obj->type == OBJ_POWERUP || obj->type == OBJ_MARKER || other->type == OBJ_POWERUP ||
                  other->type == OBJ_MARKER;
    if (passing || trifle) {
        // An object that may be passed goes on the ignore list and the pass is given back, so a
        // row of powerups does not use up the limit. When the list is full the pass is charged,
        // which keeps the loop finite.
        if (PassOver(s, slot)) s.count = std::max(s.count - 1, -1);
        if (passing) {
            // The weapon keeps the handle of what it went through in its control data.
            if (obj->type == OBJ_WEAPON && PassesObjects(obj))
                SetControlField(obj, WC_IGNORED_OBJECT, other->handle);
            if (other->type == OBJ_WEAPON && PassesObjects(other))
                SetControlField(other, WC_IGNORED_OBJECT, obj->handle);
        }
    }
    return Next::Pass;
}

void EndFrame(Step &s) {
    Object *obj = s.obj;
    // Undoes the settling of clutter from WallResponse: 0.00333 is one over 300. It is skipped if
    // the object no longer has physics data.
    if (s.landed && HasPhysics(obj)) {
        obj->phys.flags |= PHYS_GRAVITY | PHYS_BOUNCES;
        obj->phys.drag *= 0.0033333334f;
    }
    attach_UpdateChildren(obj);
    // The passes set last_pos to their own starts; after the frame it has to be where the frame
    // began.
    obj->last_pos = s.frameStart;
}

// How a pass's time splits after its cast: what the distance actually moved took (used) and what is
// left for the next pass. A wall hit that moved the object back against its step puts it back at the
// pass's start and uses no time.
struct PassTime {
    float next = 0, used = 0;
    bool backwards = false;
};
PassTime SplitPassTime(Object *obj, int hit, const Vector3 &start, int startRoom, const Vector3 &step,
                       float timeLeft) {
    PassTime t;
    t.used = timeLeft;
    // A clear path takes all the time and leaves none, which ends the loop of the caller.
    if (hit == HIT_NONE) return t;
    Vector3 moved;
    vec_Sub(&moved, &obj->pos, &start);
    float moveLength = vec_Magnitude(&moved), stepLength = vec_Magnitude(&step);
    if (hit == HIT_WALL && moveLength != 0) {
        Vector3 dir = moved;
        vec_Normalize(&dir);
        // The small tolerance keeps rounding from counting as a backward move.
        t.backwards = vec_Dot(&dir, &step) < -1e-6f;
    }
    if (t.backwards) {
        object_MoveTo(obj, &start, startRoom, nullptr, 0);
        t.next = timeLeft;
        t.used = 0;
    } else if (stepLength > 0 && std::isfinite(stepLength)) {
        // A zero-length step leaves nothing for a next pass: it takes the time left.
        t.next = std::clamp((stepLength - moveLength) / stepLength * timeLeft, 0.0f, timeLeft);
        // A step of 10 stopped after 4 with 0.1 seconds left uses 0.04 and leaves 0.06.
        t.used = timeLeft - t.next;
    }
    return t;
}
} // namespace

// Runs one frame for a body that is not walking. Objects that are dead, attached, dormant or at
// rest return early; the others go through up to nine passes as a player or five as anything else.
void physics_Simulate(Object *obj) {
    // Cleared before any early return, so triggers of the object handled before are not left in
    // the list.
    CastTriggerCount = 0;
    PhysicsInfo &phys = obj->phys;
    Step s;
    s.obj = obj;
    s.frameStart = obj->pos;
    s.frameRoom = obj->room;
    int limit = obj->type == OBJ_PLAYER ? PLAYER_PASSES : OTHER_PASSES;

    // A powerup high outdoors falls to below the ceiling and floats there.
    if (obj->type == OBJ_POWERUP && InCell(obj->room) && obj->pos.y > CeilingHeight - obj->size - 30) {
        phys.flags |= PHYS_GRAVITY;
        obj->flags |= OF_OUTDOOR_GRAVITY;
    } else if (obj->flags & OF_OUTDOOR_GRAVITY) {
        phys.flags &= ~PHYS_GRAVITY;
    }
    if ((obj->flags & (OF_DEAD | OF_ATTACHED)) || !(FrameDuration > 0) || !std::isfinite(FrameDuration) ||
        obj->type == OBJ_DORMANT)
        return;
    // The rest test first: a still object costs this and nothing more. Numbers that are not finite are
    // never still, so they reach the clean-up below.
    obj->flags &= ~OF_AT_REST;
    if (Still(phys.velocity) && Still(phys.thrust) && Still(phys.angular_velocity) && Still(phys.torque) &&
        !(phys.flags & (PHYS_GRAVITY | PHYS_BOBS)) && !(InRoom(obj->room) && Moving(Rooms[obj->room].wind)) &&
        !(HasAi(obj) && (ai_Flags(obj) & AI_SIMULATE_ONCE))) {
        // OF_AT_REST lasts for one frame: it is set on the first still frame after a movement and
        // cleared on the next.
        if (obj->flags & OF_MOVED) {
            obj->flags &= ~OF_MOVED;
            obj->flags |= OF_AT_REST;
        }
        return;
    }
    for (Vector3 *v : {&phys.velocity, &phys.thrust, &phys.angular_velocity, &phys.torque})
        MakeFinite(v);
    // The time LevelPlayerShip compares with to tell an idle pilot.
    if (obj->type == OBJ_PLAYER && (Moving(phys.thrust) || Moving(phys.torque)) && obj->id < MAX_PLAYERS)
        Players[obj->id].last_thrust_time = GameClock;

    bool bobbed = (phys.flags & PHYS_BOBS) && DemoState != DEMO_PLAYBACK && Bob(obj);
    s.force = GravityForce(obj);
    if (HasAi(obj)) ai_SetFlags(obj, ai_Flags(obj) & ~AI_SIMULATE_ONCE);
    obj->flags |= OF_MOVED;
    // Thrust counts only against drag, since without it the speed would grow with no limit.
    if (Positive(phys.drag) > 0 && (phys.flags & PHYS_THRUST_DRIVEN))
        vec_Add(&s.force, &s.force, &phys.thrust);

    float timeLeft = FrameDuration;
    bool rotated = false, firstCast = true;
    // Each pass works on copies of velocity, spin and bank and writes them back after its cast.
    // The object's own velocity must stay as it was until then, because physics_LinearStep starts
    // from it.
    for (;;) {
        Vector3 passStart = obj->pos;
        int passRoom = obj->room;
        Vector3 startVelocity = phys.velocity;
        Vector3 w = phys.angular_velocity;
        int16_t bank = phys.bank_angle;
        Vector3 v = phys.velocity;
        // Later passes start with fresh gravity, or with none for a bouncing object. Others keep
        // the force as the last response left it, without the part pressing into the surface.
        if (s.count > 0) {
            if (phys.flags & (PHYS_GRAVITY | PHYS_REVERSE_GRAVITY))
                s.force = GravityForce(obj);
            else if (phys.flags & PHYS_BOUNCES)
                s.force = Vector3{0, 0, 0};
        }
        bool turned = false;
        // The turn for the whole frame is done on the first pass. Clutter turns on each pass with
        // the time left, because contacts change its spin.
        if (!rotated || obj->type == OBJ_CLUTTER) {
            Matrix3 orient = obj->orient;
            if (physics_RotationStep(obj, timeLeft, &orient, &phys.torque, &w, &bank)) {
                object_SetMatrix(obj, &orient);
                turned = true;
            }
            rotated = true;
        }
        // Comes after the turn, so the engine pushes along the new direction.
        if (obj->type == OBJ_WEAPON && (phys.flags & PHYS_THRUST_DRIVEN) && (phys.flags & PHYS_HOMING))
            vec_Scale(&phys.thrust, &obj->orient.f, Finite(phys.max_thrust));

        Vector3 d, e;
        physics_LinearStep(obj, &obj->pos, &s.force, &v, &d, &e, timeLeft, s.count);

        if (phys.flags & PHYS_TO_TARGET) {
            Vector3 a, b;
            vec_Sub(&a, &passStart, &phys.target_position);
            vec_Sub(&b, &e, &phys.target_position);
            // The target lies between start and end when the two offsets point opposite ways. The
            // object then stops where the pass began; it is not put on the target itself.
            if (vec_Dot(&a, &b) <= 0 || vec_Distance(&obj->pos, &phys.target_position) < 1.0f) {
                phys.velocity = Vector3{0, 0, 0};
                phys.flags &= ~PHYS_TO_TARGET;
                break;
            }
        }
        // Moves straight to the end and stays in its room: nothing is cast, so no portal is
        // crossed and no trigger recorded.
        if (phys.flags & PHYS_NO_COLLISIONS) {
            phys.angular_velocity = w;
            phys.bank_angle = bank;
            phys.velocity = v;
            object_MoveTo(obj, &e, obj->room, nullptr, 0);
            object_UpdateBounds(obj);
            break;
        }

        // The cast sees the average velocity of the step.
        s.ignore[s.ignored] = -1;
        // The cast finds the average velocity in the object, so the true one is set aside and
        // restored straight after.
        Vector3 own = phys.velocity;
        vec_Sub(&phys.velocity, &e, &passStart);
        vec_Scale(&phys.velocity, &phys.velocity, 1.0f / timeLeft);
        CastQuery q = fvi_Query(&obj->pos, &e, obj->room, obj->size, object_Slot(obj), s.ignore,
                                PassCastFlags(obj, firstCast && !bobbed));
        CastResult r{};
        r.hit_point = obj->pos;
        r.end_room = obj->room;
        r.hit_object[0] = -1;
        int hit = fvi_Cast(&q, &r);
        phys.velocity = own;
        firstCast = false;
        StoredImpact(obj, passStart, &hit, &r);
        Vector3 n{0, 0, 0};
        if (hit != HIT_NONE) {
            n = r.hit_wall_normal[0];
            // In a corner the two wall normals are added, which turns the player away from both
            // walls at once.
            if (obj->type == OBJ_PLAYER && r.num_hits == 2) vec_Add(&n, &n, &r.hit_wall_normal[1]);
            if (vec_Magnitude(&n) > 0) vec_Normalize(&n);
        }
        phys.velocity = v;
        if (turned) {
            phys.angular_velocity = w;
            phys.bank_angle = bank;
        }

        // An outdoor end point may still lie beyond the grid. A player is put back to the frame's
        // start for this or for leaving the world; anything else that leaves the world is marked
        // dead.
        bool offGrid = InCell(r.end_room) && terrain_CellAt(&r.hit_point) == -1;
        if (obj->type == OBJ_PLAYER && (hit == HIT_OUTSIDE_WORLD || offGrid)) {
            object_MoveTo(obj, &s.frameStart, s.frameRoom, nullptr, 0);
            obj->last_pos = s.frameStart;
            return;
        }
        if (hit == HIT_OUTSIDE_WORLD) {
            obj->flags |= OF_DEAD;
            obj->last_pos = s.frameStart;
            return;
        }
        // Until the frame ends this holds the pass's start, for the collision code called below.
        obj->last_pos = obj->pos;
        object_MoveTo(obj, &r.hit_point, r.end_room, nullptr, 0);

        PassTime t = SplitPassTime(obj, hit, passStart, passRoom, d, timeLeft);
        float nextTime = t.next, used = t.used;
        if (hit != HIT_NONE) {
            if (t.backwards) phys.velocity = startVelocity;
            // After a solid hit the velocity becomes the one really achieved, distance over time
            // used. With almost no time used that division would blow up, so the start velocity
            // stands in.
            if (hit == HIT_WALL || hit == HIT_OBJECT || hit == HIT_TERRAIN || hit == HIT_MODEL_FACE) {
                if (used <= 0.0001f) {
                    phys.velocity = startVelocity;
                } else {
                    vec_Sub(&phys.velocity, &r.hit_point, &passStart);
                    vec_Scale(&phys.velocity, &phys.velocity, 1.0f / used);
                }
            } else {
                Vector3 blend;
                // Other hits mix by time: with 0.04 of 0.1 seconds used, 60 percent of the start
                // velocity and 40 percent of the end velocity.
                vec_Scale(&blend, &startVelocity, nextTime / timeLeft);
                vec_ScaleAdd(&phys.velocity, &blend, &phys.velocity, used / timeLeft);
            }
            MakeFinite(&phys.velocity);
        }

        // An exact comparison is enough, since SplitPassTime hands the same value back when
        // nothing was used.
        bool noTimeUsed = nextTime == timeLeft;
        Next next = Next::End;
        switch (hit) {
        case HIT_WALL:
        case HIT_TERRAIN:
            next = WallResponse(s, r, n, passStart, used, noTimeUsed);
            break;
        case HIT_NONE:
            FaceVelocity(obj, false);
            break;
        case HIT_CEILING:
            next = CeilingResponse(s);
            break;
        case HIT_OBJECT:
        case HIT_MODEL_FACE:
            next = ObjectResponse(s, r, n, noTimeUsed);
            break;
        default:
            break;
        }
        if (next == Next::Leave) {
            // Fixed to the other's sub-object: the movement record is the mount now.
            attach_UpdateChildren(obj);
            obj->last_pos = s.frameStart;
            return;
        }
        s.count++;
        timeLeft = nextTime;
        if (next != Next::Pass || (obj->flags & OF_DEAD) || !(timeLeft > 0) || s.count >= limit) break;
    }
    // A player who needed every pass is wedged in; stopping keeps the leftover speed from starting
    // the same struggle next frame.
    if (s.count >= limit && obj->type == OBJ_PLAYER && HasPhysics(obj)) phys.velocity = Vector3{0, 0, 0};
    EndFrame(s);
}

// Walking -----------------------------------------------------------------------------------------------

namespace {
constexpr uint32_t WALK_RAY_FLAGS =
    CQ_IGNORE_NON_SOLID | CQ_ONLY_LIGHTMAPPED | CQ_IGNORE_MOVING | CQ_IGNORE_POWERUPS | CQ_OBJECTS;
// Faces a foot does not stand on.
constexpr uint32_t TEXTURE_NO_FOOTING = 0x20000021;
// A cosine: each axis may turn by just under 45 degrees.
constexpr float TURN_LIMIT = 0.7101f;
// Also a cosine, about 62 degrees between a surface's normal and the walker's up axis.
constexpr float STEEPEST_FOOTING = 0.4717f;
constexpr float WALKABLE_SLOPE = 0.6f;

bool CloseOrientation(const Matrix3 &a, const Matrix3 &b) {
    return vec_Dot(&a.u, &b.u) > TURN_LIMIT && vec_Dot(&a.f, &b.f) > TURN_LIMIT &&
           vec_Dot(&a.r, &b.r) > TURN_LIMIT;
}
int GroundPointCount(const Object *obj) {
    if (obj->render_type != RT_POLYOBJ && obj->type != OBJ_PLAYER) return 0;
    const PolyModel *model = polymodel_Get(obj->rend.pm.model_num);
    return model ? model->n_ground : 0;
}
bool FiveFooted(const Object *obj) {
    return GroundPointCount(obj) == 5;
}
} // namespace

// One thin ray for the feet. A start room of -1 means the object's own, and the outputs may be
// null. A surface with no footing is reported as no hit and then leaves hitPoint unwritten, though
// the room and normal are set.
int physics_WalkCast(Object *obj, const Vector3 *start, const Vector3 *end, Vector3 *hitPoint, int startRoom,
                     int *endRoom, Vector3 *normal) {
    uint32_t flags = WALK_RAY_FLAGS | (endRoom ? 0u : uint32_t(CQ_NO_END_ROOM));
    CastQuery q = fvi_Query(start, end, startRoom == -1 ? obj->room : startRoom, 0.0f, object_Slot(obj),
                            nullptr, flags);
    CastResult r{};
    r.hit_point = *start;
    r.end_room = q.start_room;
    int hit = fvi_Cast(&q, &r);
    if (endRoom) *endRoom = r.end_room;
    if (normal) *normal = r.hit_wall_normal[0];
    if (hit == HIT_WALL && (TextureFlags(StruckTexture(r.hit_room[0], r.hit_face[0])) & TEXTURE_NO_FOOTING))
        return HIT_NONE;
    if (hitPoint) *hitPoint = r.hit_point;
    return hit;
}

// Fits a trial position and orientation to the ground and leaves the object itself as it was. A
// false result means a foot found no floor or too steep a one; position and orient may have been
// changed by then, so pass copies.
bool physics_GroundContact(Object *obj, Vector3 *position, Matrix3 *orient) {
    int points = FiveFooted(obj) ? 3 : 1;
    Vector3 ground[3];
    {
        // The model's points are worked out from the object's own position and orientation, so the
        // trial values are lent to it and taken back right after.
        Vector3 pos = obj->pos;
        Matrix3 o = obj->orient;
        obj->pos = *position;
        obj->orient = *orient;
        for (int i = 0; i < points; i++)
            physics_ModelPointNormal(&ground[i], nullptr, obj, i);
        obj->pos = pos;
        obj->orient = o;
    }
    const Vector3 &up = obj->orient.u;
    if (points == 1) {
        Vector3 below = obj->pos, floor;
        // With one foot the ray starts at the object's present place and goes straight down three
        // sizes in the world, not along its own up axis.
        below.y -= 3 * obj->size;
        if (physics_WalkCast(obj, &obj->pos, &below, &floor, -1, nullptr, nullptr) == HIT_NONE) return false;
        // A foot at 12 over a floor at 10 lowers the trial position by 2.
        position->y += floor.y - ground[0].y;
        AngleSet a;
        mat_ToAngles(&a, orient);
        // Only the heading is kept, so a walker of this kind stays upright on a slope.
        mat_FromAngles(orient, 0, a.h, 0);
        return true;
    }
    bool ok = true;
    Vector3 feet[3], offsets{0, 0, 0};
    int found = 0;
    int rooms[3];
    for (int i = 0; i < 3; i++) {
        Vector3 projected, reached;
        physics_PointPlaneDistance(obj, &ground[i], &projected, nullptr);
        Vector3 n;
        // First a ray outwards from the centre to above each foot, at body height, so that a wall
        // in between is found. It also gives the room in which the downward ray must start.
        int hit = physics_WalkCast(obj, &obj->pos, &projected, &reached, -1, &rooms[i], &n);
        if (hit != HIT_NONE) {
            if (vec_Dot(&n, &up) < STEEPEST_FOOTING) return false;
            projected = reached;
        }
        feet[i] = projected;
    }
    for (int i = 0; i < 3; i++) {
        Vector3 low;
        vec_ScaleAdd(&low, &feet[i], &up, -1.5f * obj->size);
        Vector3 foot, n;
        int hit = physics_WalkCast(obj, &feet[i], &low, &foot, rooms[i], nullptr, &n);
        if (hit == HIT_NONE) {
            ok = false;
            // The plane below still needs three points, so a foot over nothing takes the lowest
            // point searched. The result is false in any case.
            feet[i] = low;
            continue;
        }
        if (vec_Dot(&n, &up) < STEEPEST_FOOTING) return false;
        Vector3 offset;
        vec_Sub(&offset, &foot, &ground[i]);
        // The body is moved by the average of what its feet need: -2, -2 and 1 give -1. Feet
        // without a floor are not counted.
        vec_Add(&offsets, &offsets, &offset);
        feet[i] = foot;
        found++;
    }
    if (found > 0) vec_Scale(&offsets, &offsets, 1.0f / found);
    Vector3 floorNormal;
    // No plane comes from three points in a line, and the orientation then stays as given.
    if (vec_UnitPlaneNormal(&floorNormal, &feet[0], &feet[1], &feet[2]) > 0) {
        // The floor's normal on the walker's upper side, whatever the order of its feet.
        if (vec_Dot(&floorNormal, &up) < 0) vec_Scale(&floorNormal, &floorNormal, -1.0f);
        Vector3 forward;
        // The forward axis is laid into the floor's plane, so the walker tilts with the ground but
        // keeps its heading.
        vec_ScaleAdd(&forward, &orient->f, &floorNormal, -vec_Dot(&floorNormal, &orient->f));
        if (vec_Magnitude(&forward) > 0) {
            vec_Normalize(&forward);
            mat_FromVectors(orient, &forward, &floorNormal, nullptr);
        }
    }
    vec_Add(position, position, &offsets);
    return ok;
}

// Runs one frame for a walker: its velocity is kept in the plane it stands on, and every place it
// goes to is first fitted to the ground. Where no fit is found it stops.
void physics_Walk(Object *obj) {
    CastTriggerCount = 0;
    PhysicsInfo &phys = obj->phys;
    int limit = obj->type == OBJ_PLAYER ? PLAYER_PASSES : OTHER_PASSES;
    Vector3 frameStart = obj->pos;
    int frameRoom = obj->room;
    if ((obj->flags & (OF_DEAD | OF_ATTACHED)) || !(FrameDuration > 0) || !std::isfinite(FrameDuration) ||
        obj->type == OBJ_DORMANT)
        return;
    for (Vector3 *v : {&phys.velocity, &phys.thrust, &phys.angular_velocity, &phys.torque})
        MakeFinite(v);
    // The velocity at the start of the frame, blended in after each cast for the time not used.
    Vector3 frameVelocity = phys.velocity;

    obj->flags &= ~OF_AT_REST;
    bool once = HasAi(obj) && (ai_Flags(obj) & AI_SIMULATE_ONCE);
    bool still = Still(phys.velocity) && Still(phys.thrust) && Still(phys.angular_velocity) &&
                 Still(phys.torque) && !(phys.flags & PHYS_GRAVITY);
    if (still && !(InRoom(obj->room) && Moving(Rooms[obj->room].wind)) && !(phys.flags & PHYS_BOBS) &&
        !once) {
        if (obj->flags & OF_MOVED) {
            obj->flags &= ~OF_MOVED;
            obj->flags |= OF_AT_REST;
        }
        return;
    }
    if (once) {
        // Stand the feet where the walker is; a fit that would turn it too far takes the AI's orientation.
        if (FiveFooted(obj)) {
            Vector3 p = obj->pos;
            Matrix3 o = obj->orient;
            // The fit works on copies, so a failed one leaves the walker where it stood.
            if (physics_GroundContact(obj, &p, &o) && CloseOrientation(o, obj->orient)) {
                object_MoveTo(obj, &p, obj->room, &o, 0);
            } else {
                Matrix3 kept = ai_KeptOrientation(obj);
                object_SetMatrix(obj, &kept);
            }
        }
        ai_SetFlags(obj, ai_Flags(obj) & ~AI_SIMULATE_ONCE);
    }
    obj->flags |= OF_MOVED;
    Vector3 thrust =
        Positive(phys.drag) > 0 && (phys.flags & PHYS_THRUST_DRIVEN) ? phys.thrust : Vector3{0, 0, 0};

    int32_t ignore[MAX_IGNORED + 1];
    int ignored = 0, count = 0;
    float timeLeft = FrameDuration;
    bool player = obj->type == OBJ_PLAYER;
    auto stop = [&] { phys.velocity = Vector3{0, 0, 0}; };
    while (!(obj->flags & OF_DEAD) && timeLeft > 0 && count < limit) {
        // A walker's orientation comes from the ground under it, not from a spin.
        phys.angular_velocity = Vector3{0, 0, 0};
        // Removes the part along its own up axis, so it neither lifts off nor presses into the
        // floor.
        vec_ScaleAdd(&phys.velocity, &phys.velocity, &obj->orient.u,
                     -vec_Dot(&obj->orient.u, &phys.velocity));
        if (count > 0) thrust = Vector3{0, 0, 0};
        // Walking keeps the whole frame's distance on every pass.
        Vector3 d, e;
        vec_Scale(&d, &phys.velocity, FrameDuration);
        vec_Add(&e, &obj->pos, &d);
        // Outdoors the end may lie in another cell, so that is looked up; indoors the present room
        // is taken.
        int endPlace = InCell(obj->room) ? terrain_CellRoomAt(&e) : obj->room;
        if (!physics_TerrainLineClear(obj, &obj->pos, obj->room, &e, endPlace, obj->size, WALKABLE_SLOPE)) {
            stop();
            break;
        }
        Matrix3 fitted = obj->orient;
        // This also moves e onto the ground, so the cast below heads for a point where the walker
        // can stand. A tilt of about 45 degrees or more in one step counts as no way through.
        if (!physics_GroundContact(obj, &e, &fitted) || !CloseOrientation(fitted, obj->orient)) {
            stop();
            break;
        }
        object_SetMatrix(obj, &fitted);

        // The full size is used only outdoors. In rooms the sphere is narrower: a size of 10
        // becomes 2 with five ground points and 4.5 otherwise.
        float radius = (phys.flags & PHYS_POINT_MOVER) ? 0.0f
                       : InCell(obj->room)             ? obj->size
                       : FiveFooted(obj)               ? obj->size * 0.2f
                                                       : obj->size * 0.45f;
        ignore[ignored] = -1;
        // Terrain is left out because the cell test and the ground fit above have already dealt
        // with it.
        uint32_t flags = CQ_NO_TERRAIN | CQ_IGNORE_NON_SOLID | CQ_IGNORE_POWERUPS | CQ_OBJECTS;
        CastQuery q =
            fvi_Query(&obj->pos, &e, obj->room, radius, object_Slot(obj), ignore, IgnoresObjects(obj, flags));
        CastResult r{};
        r.hit_point = obj->pos;
        r.end_room = obj->room;
        r.hit_object[0] = -1;
        int hit = fvi_Cast(&q, &r);
        Vector3 n = r.hit_wall_normal[0];
        if (hit != HIT_NONE && vec_Magnitude(&n) > 0) vec_Normalize(&n);

        Vector3 before = obj->pos;
        Vector3 stand = r.hit_point;
        Matrix3 standing = obj->orient;
        // The cast may have stopped short of e, so the feet are fitted again at the point really
        // reached before the walker is moved there.
        if (!physics_GroundContact(obj, &stand, &standing)) {
            stop();
            break;
        }
        object_MoveTo(obj, &stand, r.end_room, &standing, 0);
        Vector3 step;
        vec_Sub(&step, &e, &before);
        if (std::fabs(step.x) < 1e-7f && std::fabs(step.y) < 1e-7f && std::fabs(step.z) < 1e-7f) break;

        bool offGrid = InCell(r.end_room) && terrain_CellAt(&r.hit_point) == -1;
        if (player && (hit == HIT_OUTSIDE_WORLD || offGrid)) {
            object_MoveTo(obj, &frameStart, frameRoom, nullptr, 0);
            obj->last_pos = frameStart;
            break;
        }
        if (hit == HIT_OUTSIDE_WORLD) {
            obj->flags |= OF_DEAD;
            break;
        }

        // Progress is measured from the frame's start, not the pass's, and a backward hit puts the
        // walker back there.
        PassTime t = SplitPassTime(obj, hit, frameStart, frameRoom, step, timeLeft);
        float nextTime = t.next, used = t.used;
        if (timeLeft > 0) {
            Vector3 blend;
            vec_Scale(&blend, &frameVelocity, nextTime / timeLeft);
            vec_ScaleAdd(&phys.velocity, &blend, &phys.velocity, used / timeLeft);
            MakeFinite(&phys.velocity);
        }
        bool noTimeUsed = nextTime == timeLeft;
        timeLeft = nextTime;

        if (hit == HIT_WALL || hit == HIT_TERRAIN) {
            float noted = Magnitude(phys.velocity);
            Vector3 moved;
            vec_Sub(&moved, &obj->pos, &frameStart);
            float hitSpeed = used > 0 ? -vec_Dot(&n, &moved) / used : 0.0f;
            if (!std::isfinite(hitSpeed)) hitSpeed = 0;
            float cosine = 1.0f;
            if (phys.wall_death_cosine > 0 && vec_Magnitude(&moved) > 0) {
                Vector3 back;
                vec_Scale(&back, &moved, -1.0f);
                vec_Normalize(&back);
                cosine = vec_Dot(&n, &back);
            }
            // Unlike in WallResponse the returned value is not used: unless the hit killed it, the
            // walker goes on to respond.
            collide_HitWall(obj, hitSpeed, r.hit_room[0], r.hit_face[0], &r.hit_face_point[0], &n, cosine);
            if (obj->flags & OF_DEAD) break;
            if (obj->type == OBJ_WEAPON && (phys.flags & PHYS_BOUNCES)) phys.flags &= ~PHYS_SKIPS_PARENT;
            float vn = vec_Dot(&n, &phys.velocity);
            if (phys.bounces_left <= 0 && (phys.flags & PHYS_STICKS)) {
                obj->movement_type = MT_NONE;
                phys.velocity = Vector3{0, 0, 0};
                obj->last_pos = frameStart;
                break;
            }
            bool bounced = false;
            if (phys.flags & PHYS_BOUNCES) {
                vec_ScaleAdd(&phys.velocity, &phys.velocity, &n, -2 * vn);
                if (phys.restitution != 1.0f)
                    vec_Scale(&phys.velocity, &phys.velocity, Finite(phys.restitution));
                bounced = true;
            } else {
                // Slides as WallResponse does, a little more than the normal part being removed so
                // that the walker ends up moving slightly off the wall.
                vec_ScaleAdd(&thrust, &thrust, &n, -vec_Dot(&n, &thrust) * 1.001f);
                vec_ScaleAdd(&phys.velocity, &phys.velocity, &n, -vn * 1.001f);
                if (noTimeUsed) vec_Add(&phys.velocity, &phys.velocity, &n);
                // Any walker, not just a player, gets back half the speed lost to the slide.
                SetLength(&phys.velocity, (Magnitude(phys.velocity) + noted) * 0.5f);
            }
            ClampRunaway(&phys.velocity);
            FaceVelocity(obj, bounced);
        } else if (hit == HIT_OBJECT || hit == HIT_MODEL_FACE) {
            int slot = r.hit_object[0];
            if (slot < 0 || slot >= MAX_OBJECTS || Objects[slot].type == OBJ_NONE) break;
            Object *other = &Objects[slot];
            // The same loan of the thrust field as in ObjectResponse, and the same reason to
            // return before restoring it when the object has become mounted.
            Vector3 own = phys.thrust;
            phys.thrust = thrust;
            collide_ObjectPair(obj, other, &r.hit_face_point[0], &n, &r);
            if (obj->movement_type == MT_MOUNTED) {
                attach_UpdateChildren(obj);
                obj->last_pos = frameStart;
                return;
            }
            thrust = phys.thrust;
            phys.thrust = own;
            if (noTimeUsed && other->movement_type == MT_NONE) vec_Add(&phys.velocity, &phys.velocity, &n);
            if (obj->flags & OF_DEAD) break;
            bool passing = PassesObjects(obj) || PassesObjects(other);
            bool trifle = obj->type == OBJ_POWERUP || obj->type == OBJ_MARKER || other->type == OBJ_POWERUP ||
                          other->type == OBJ_MARKER;
            if (passing || trifle) {
                bool added = ignored < MAX_IGNORED;
                if (added) ignore[ignored++] = slot;
                // Only powerups and markers give the pass back; an object passed through by flag
                // is ignored from now on but still costs one.
                if (added && !passing) count = std::max(count - 1, -1);
            }
        } else {
            // No hit means the walk is complete, so the loop ends even though time may be left.
            break;
        }
        count++;
    }
    // Every way out of the loop except mounting comes through here, so children follow the final
    // position.
    attach_UpdateChildren(obj);
    obj->last_pos = frameStart;
}
