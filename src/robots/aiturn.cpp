/*
 * Turns objects by a limited amount per frame and decides what a robot should turn toward.
 * ai_OrientForGoal reads the flags of one goal slot and takes the first facing that applies, or
 * falls back on the target and then the velocity. A turn made here ends in one of two workers:
 * ai_TurnTowardDirection swings the forward vector toward a direction, and ai_RotateToward moves
 * the whole frame, roll included, toward a matrix. Both allow rate times FrameDuration angle units
 * and store the result with object_SetMatrix, so a long turn needs a call in each frame.
 */
#include "robots/aiturn.h"

#include <cmath>

#include "core/clock.h"
#include "objects/object.h"
#include "robots/ai.h"
#include "robots/airoute.h"
#include "world/namedpath.h"

namespace {

constexpr float ANGLE_UNITS_PER_RADIAN = 65536.0f / 6.28318531f;

Vector3 Rotated(const Vector3 &v, const Vector3 &axis, float cosine, float sine) {
    // Rodrigues' formula about a unit axis.
    Vector3 cross;
    vec_Cross(&cross, &axis, &v);
    float along = vec_Dot(&axis, &v) * (1.0f - cosine);
    return {v.x * cosine + cross.x * sine + axis.x * along, v.y * cosine + cross.y * sine + axis.y * along,
            v.z * cosine + cross.z * sine + axis.z * along};
}

Vector3 WithoutComponent(const Vector3 &v, const Vector3 &along) {
    float d = vec_Dot(&v, &along);
    return {v.x - along.x * d, v.y - along.y * d, v.z - along.z * d};
}

bool FliesOrWalks(const Object *o) {
    return o->movement_type == MT_PHYSICS || o->movement_type == MT_WALKING;
}

// Needs robot->ai, which the callers have checked. A point within 0.1 of the robot gives no steady
// direction and leaves the orientation alone; the negated test also catches a NaN distance.
void TurnToPoint(Object *robot, const Vector3 &point) {
    Vector3 dir;
    vec_Sub(&dir, &point, &robot->pos);
    if (!(vec_Magnitude(&dir) > 0.1f)) return;
    vec_Normalize(&dir);
    ai_TurnTowardDirection(robot, &dir, robot->ai->max_turn_rate);
}

// A signed angle's size and direction.
float SignedAngle(Angle16 a) {
    // Angles past half a turn become negative: 49152 gives -16384, a quarter turn the other way,
    // while exactly 32768 stays positive.
    return a > 32768 ? -static_cast<float>(65536 - a) : static_cast<float>(a);
}
Angle16 FromSigned(float a) {
    return static_cast<Angle16>(static_cast<int32_t>(std::lround(a)) & 0xFFFF);
}

// Blends the orientations stored in the two path nodes around the robot, weighted by how far it
// has come between them, and turns toward the blend.
void NamedPathOrientation(Object *robot, const AiGoal &goal) {
    AiRecord &r = *robot->ai;
    const AiRouteState &route = r.route;
    if (route.segment_count == 0 || route.cur_segment >= route.segment_count ||
        route.dynamic[route.cur_segment])
        return;
    int seg = route.cur_segment;
    int index = route.source[seg];
    if (index >= MAX_NAMED_PATHS || !NamedPaths[index].used || !NamedPaths[index].nodes) return;
    const NamedPath &path = NamedPaths[index];
    // The segment may run through its nodes in either direction, so its ends are sorted first and
    // the upper one is cut to the nodes that exist.
    int lo = route.first_node[seg] < route.last_node[seg] ? route.first_node[seg] : route.last_node[seg];
    int hi = route.first_node[seg] < route.last_node[seg] ? route.last_node[seg] : route.first_node[seg];
    if (hi >= path.node_count) hi = path.node_count - 1;
    int cur = route.cur_node;
    if (cur < lo || cur > hi) return;
    bool backwards = (goal.flags & GF_ROUTE_BACKWARDS) != 0;
    // The robot's own axes are the default: at the first node of the travel, or still behind the
    // node it left, it keeps the way it faces.
    Vector3 fwd = robot->orient.f, up = robot->orient.u;
    bool atStart = backwards ? airoute_AtLastNode(&route) : airoute_AtFirstNode(&route);
    int other = backwards ? cur + 1 : cur - 1;
    if (!atStart && other >= lo && other <= hi) {
        const PathNode &p = path.nodes[cur], &q = path.nodes[other];
        Vector3 span, rel;
        vec_Sub(&span, &p.position, &q.position);
        float length = vec_Magnitude(&span);
        // Two nodes at one place give no direction: the robot keeps its orientation.
        if (length == 0) return;
        vec_Sub(&rel, &robot->pos, &q.position);
        // t is the distance travelled from the node left behind toward the current one. With nodes
        // 40 apart and t at 10, f is 0.25: a quarter of the current node's axes and three quarters
        // of the other's.
        float t = vec_Dot(&rel, &span) / length;
        if (t > length) return;
        if (t > 0) {
            float f = t / length;
            fwd = {p.forward.x * f + q.forward.x * (1 - f), p.forward.y * f + q.forward.y * (1 - f),
                   p.forward.z * f + q.forward.z * (1 - f)};
            up = {p.up.x * f + q.up.x * (1 - f), p.up.y * f + q.up.y * (1 - f),
                  p.up.z * f + q.up.z * (1 - f)};
        }
    }
    if (vec_Magnitude(&fwd) == 0) return;
    vec_Normalize(&fwd);
    Matrix3 wanted;
    mat_FromVectors(&wanted, &fwd, vec_Magnitude(&up) > 0 ? &up : nullptr, nullptr);
    ai_RotateToward(robot, r.max_turn_rate, &wanted);
}

} // namespace

// Works on a normalised copy, so the length of the direction does not matter; null, zero and
// non-finite input leave the object as it is.
void ai_TurnTowardDirection(Object *obj, const Vector3 *direction, float rate) {
    if (!obj || !direction) return;
    Vector3 u = *direction;
    if (!std::isfinite(u.x) || !std::isfinite(u.y) || !std::isfinite(u.z)) return;
    if (vec_Normalize(&u) == 0) return;
    const Matrix3 before = obj->orient;
    float cosine = vec_Dot(&before.f, &u);
    // Close enough counts as done: within about 1 degree, or about 5 degrees for objects larger
    // than 32.
    if (cosine >= (obj->size > 32.0f ? 0.9962f : 0.99985f)) return;
    if (obj->type != OBJ_WEAPON && obj->ai) obj->ai->flags |= AIF_TURNED;
    if (cosine > 1) cosine = 1;
    if (cosine < -1) cosine = -1;
    float angle = std::acos(cosine) * ANGLE_UNITS_PER_RADIAN;
    if (static_cast<int>(angle) == 0) return;
    float step = rate * FrameDuration;
    // The whole frame turns about the axis between the forward vector and the direction.
    Vector3 axis;
    vec_Cross(&axis, &before.f, &u);
    // Straight behind there is no plane of turning: the object's own frame gives one.
    if (vec_Magnitude(&axis) < 1e-6f || step == 32767.0f || step == 32768.0f) axis = before.u;
    vec_Normalize(&axis);
    float radians = (angle > step ? step : angle) / ANGLE_UNITS_PER_RADIAN;
    float c = std::cos(radians), s = std::sin(radians);
    Matrix3 m;
    m.f = Rotated(before.f, axis, c, s);
    m.u = Rotated(before.u, axis, c, s);
    m.r = Rotated(before.r, axis, c, s);
    // When the turn fits into this frame, forward takes the direction exactly and drops the
    // rounding of the rotation.
    if (!(angle > step)) m.f = u;
    if (obj->movement_type == MT_WALKING) {
        // Walkers stay upright: only their heading turns.
        m.u = before.u;
        // If up lies along forward or right, removing its component would leave no vector to
        // normalise, so the old orientation stays.
        float uf = vec_Dot(&m.u, &m.f), ur = vec_Dot(&m.u, &m.r);
        if (uf > -1 && uf < 1 && ur > -1 && ur < 1) {
            m.f = WithoutComponent(m.f, m.u);
            m.r = WithoutComponent(m.r, m.u);
            if (vec_Normalize(&m.f) == 0 || vec_Normalize(&m.r) == 0) m = before;
        } else {
            m = before;
        }
    }
    Matrix3 out;
    mat_FromVectors(&out, &m.f, &m.u, nullptr);
    object_SetMatrix(obj, &out);
}

// Expresses the wanted frame as three angles relative to the object's own, shortens them by one
// common factor and applies the small rotation to the current orientation. Null input returns
// false.
bool ai_RotateToward(Object *obj, float rate, const Matrix3 *wanted) {
    if (!obj || !wanted) return false;
    const Matrix3 &c = obj->orient;
    const Vector3 *cr[3] = {&c.r, &c.u, &c.f};
    const Vector3 *wr[3] = {&wanted->r, &wanted->u, &wanted->f};
    // The wanted rows in the object's own frame.
    Matrix3 rel;
    Vector3 *rr[3] = {&rel.r, &rel.u, &rel.f};
    for (int i = 0; i < 3; i++)
        *rr[i] = {vec_Dot(wr[i], cr[0]), vec_Dot(wr[i], cr[1]), vec_Dot(wr[i], cr[2])};
    AngleSet angles;
    mat_ToAngles(&angles, &rel);
    // Signed angles make the turn go the short way: 65000 counts as -536.
    float p = SignedAngle(angles.p), h = SignedAngle(angles.h), b = SignedAngle(angles.b);
    float length = std::sqrt(p * p + h * h + b * b);
    float step = rate * FrameDuration;
    Matrix3 out;
    // With a step of 0 or more, a length of 0 counts as reached, which keeps the division below
    // from zero. Angles of 3000, 4000 and 0 have length 5000; a step of 1000 gives k = 0.2 and
    // turns of 600, 800 and 0.
    bool reached = !(length > step);
    if (!reached) {
        float k = step / length;
        Matrix3 small;
        mat_FromAngles(&small, FromSigned(p * k), FromSigned(h * k), FromSigned(b * k));
        const Vector3 *sr[3] = {&small.r, &small.u, &small.f};
        Vector3 *orow[3] = {&out.r, &out.u, &out.f};
        for (int i = 0; i < 3; i++)
            *orow[i] = {sr[i]->x * c.r.x + sr[i]->y * c.u.x + sr[i]->z * c.f.x,
                        sr[i]->x * c.r.y + sr[i]->y * c.u.y + sr[i]->z * c.f.y,
                        sr[i]->x * c.r.z + sr[i]->y * c.u.z + sr[i]->z * c.f.z};
        mat_Orthogonalize(&out);
    } else {
        out = *wanted;
    }
    object_SetMatrix(obj, &out);
    return reached;
}

void ai_FaceVelocity(Object *robot) {
    if (!robot || !robot->ai) return;
    Vector3 v = robot->phys.velocity;
    if (!(vec_Magnitude(&v) > 0.1f)) return;
    vec_Normalize(&v);
    ai_TurnTowardDirection(robot, &v, robot->ai->max_turn_rate);
}

void ai_FaceTargetOrVelocity(Object *robot) {
    if (!robot || !robot->ai || !FliesOrWalks(robot)) return;
    const AiRecord &r = *robot->ai;
    // The robot turns to the remembered position of its target, not to where the target is now,
    // and does so just when it is aware enough or aggressive enough.
    if (!(r.flags & AIF_GOAL_OBJECT_AXES) && (r.awareness > AWARE_BARELY || r.aggression >= 0.4f) &&
        object_FromHandle(r.target)) {
        TurnToPoint(robot, r.last_target_pos);
        return;
    }
    ai_FaceVelocity(robot);
}

void ai_OrientForGoal(Object *robot, int slot) {
    if (!robot || !robot->ai || !FliesOrWalks(robot)) return;
    AiRecord &r = *robot->ai;
    if (slot < 0 || slot >= AI_MAX_GOALS || !r.goals[slot].in_use ||
        !(r.goals[slot].flags & GF_ORIENT_MASK)) {
        ai_FaceTargetOrVelocity(robot);
        return;
    }
    const AiGoal &g = r.goals[slot];
    uint32_t f = g.flags;
    if (f & GF_NO_TURN) return;
    if (f & GF_FACE_TARGET) {
        if (object_FromHandle(r.target))
            TurnToPoint(robot, r.last_target_pos);
        else
            ai_FaceVelocity(robot);
        return;
    }
    // When the goal object is also the robot's target, the remembered position is used here too;
    // other objects are faced where they are now.
    if ((g.type & GOAL_OBJECT_CLASS) && (f & GF_FACE_GOAL_OBJECT)) {
        int handle = (f & GF_FOLLOWS_TARGET) ? r.target : g.target;
        Object *o = object_FromHandle(handle);
        if (!o)
            ai_FaceVelocity(robot);
        else if (handle == r.target)
            TurnToPoint(robot, r.last_target_pos);
        else
            TurnToPoint(robot, o->pos);
        return;
    }
    if (f & GF_FACE_VELOCITY) {
        ai_FaceVelocity(robot);
        return;
    }
    if (f & GF_ASK_SCRIPT_ORIENT) {
        AiGoalEventData data{slot, 0};
        ai_DeliverEvent(robot, AIE_ORIENT_QUERY, &data);
        return;
    }
    if (f & GF_PATH_ORIENT) {
        NamedPathOrientation(robot, g);
        return;
    }
    // Uses the goal's up vector as well, so roll is matched; GF_TURN_TO_VECTOR below steers just
    // the forward direction.
    if (f & GF_ROTATE_TO_FRAME) {
        Vector3 fwd = g.forward, up = g.up;
        if (vec_Normalize(&fwd) == 0) return;
        Matrix3 wanted;
        mat_FromVectors(&wanted, &fwd, vec_Magnitude(&up) > 0 ? &up : nullptr, nullptr);
        ai_RotateToward(robot, r.max_turn_rate, &wanted);
        return;
    }
    if (f & GF_TURN_TO_VECTOR) {
        Vector3 dir = g.forward;
        if (vec_Normalize(&dir) == 0) return;
        ai_TurnTowardDirection(robot, &dir, r.max_turn_rate);
        return;
    }
    ai_FaceTargetOrVelocity(robot);
}
