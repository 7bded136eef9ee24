/*
 * Turns a robot's goals and surroundings into a velocity and a facing for one frame. ai_Move is
 * the entry: it zeroes the record's steer vector, lets dodges, keep-away goals, friends and walls
 * add weighted pushes to it, adds the current goal's direction times its priority, and passes the
 * normalized sum to ai_AccelerateToward. A speed factor is gathered alongside and is only ever
 * raised, so the most urgent contributor sets the pace. Steering helpers either hand back a
 * direction to blend or write the velocity themselves and report that through velocitySet.
 * Flocking robots and attach goals at close range bypass the blend.
 */
#include "robots/aimove.h"

#include <cmath>
#include <cstring>

#include "audio/sndlib/soundmanager.h"
#include "core/errors/error.h"
#include "core/clock.h"
#include "gamedata/model/polymodel.h"
#include "objects/simcalls.h"
#include "core/gamestate.h"
#include "objects/attach.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "robots/ai.h"
#include "robots/aianim.h"
#include "robots/aifire.h"
#include "robots/airoute.h"
#include "robots/launch.h"
#include "world/boa.h"
#include "gamedata/gametexture.h"
#include "graphics/bitmap/bitmain.h"
#include "world/fvi.h"
#include "world/fvicontact.h"
#include "world/roomflags.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// The divisor puts 1.0 itself within the range when rnd_Next returns 32767, so callers that
// truncate a scaled result can reach their upper bound.
float Random01() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}
bool FliesOrWalks(const Object *o) {
    return o->movement_type == MT_PHYSICS || o->movement_type == MT_WALKING;
}
Vector3 Scaled(const Vector3 &v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
void AddTo(Vector3 *sum, const Vector3 &v) {
    sum->x += v.x;
    sum->y += v.y;
    sum->z += v.z;
}
bool IsZero(const Vector3 &v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// The late orientation: only for robots that aim and have lately both seen and heard their target.
void LateOrientation(Object *robot) {
    const AiRecord &r = *robot->ai;
    if (!(r.max_turn_rate > 0) || !(r.flags & AIF_FIRE)) return;
    // Slot -1 means that no goal supplies the facing. Both times have to be under five seconds
    // old; one fresh sense is not enough.
    if (GameClock - r.last_seen_time < 5.0f && GameClock - r.last_heard_time < 5.0f)
        ai_OrientForGoal(robot, -1);
}

// True when room 0 is in use and none of its portals names room 0 as the connected room. A room 0
// without portals passes as well.
bool RoomZeroLeadsNowhere() {
    if (!Rooms[0].used) return false;
    for (int p = 0; p < Rooms[0].portal_count; p++)
        if (Rooms[0].portals[p].connected_room == 0) return false;
    return true;
}

void PlayFleeSound(Object *robot) {
    AiRecord &r = *robot->ai;
    int sound = r.sounds[2];
    if (sound <= 0 || !(GameClock - r.sound_times[2] > 5.0f)) return;
    if (rnd_Next() % 4 == 0) {
        GameSound.Start3dOnObjectWithPriority(sound, 2, robot->handle, 1.0f, 0, 0);
        if (multi_IsServer()) SimNet.sendObjectSound(sound, object_Slot(robot), 2);
        if (DemoState == DEMO_RECORDING) SimDemo.put3dSound(sound, object_Slot(robot), 2, 0.5f);
    }
    // Stamped whether or not the dice let the sound play, so the one-in-four chance is taken once
    // in five seconds instead of on each frame of the retreat.
    r.sound_times[2] = GameClock;
}

// The strafing direction of a robot fighting at its circle distance, changing every second.
Vector3 StrafeDirection(const Object *robot, const Object *goalObject) {
    const AiRecord &r = *robot->ai;
    // The object slot shifts the phase, so robots in neighbouring slots do not switch together.
    // Slot 13 at clock 20.5 gives floor(33.5) = 33, and 33 % 8 = 1, which means right.
    int k = static_cast<int>(std::floor(object_Slot(robot) + GameClock)) % 8;
    // The remainder keeps the sign of the dividend, so a negative sum has to be lifted back into
    // 0..7.
    if (k < 0) k += 8;
    const Matrix3 *axes = &robot->orient;
    if (r.flags & AIF_GOAL_OBJECT_AXES) {
        // With the goal object's axes asked for but no object alive, the robot falls back on its
        // own right vector and does not alternate.
        if (!goalObject) return robot->orient.r;
        axes = &goalObject->orient;
    }
    bool walker = robot->movement_type == MT_WALKING;
    // Directions hold for two steps of k. Flyers go right, left, up, down; walkers cannot use the
    // vertical pair, so 4 and 5 repeat left and 6 and 7 repeat right, which makes four seconds a
    // side.
    if (k < 2) return axes->r;
    if (k < 4) return Scaled(axes->r, -1);
    if (k < 6) return walker ? Scaled(axes->r, -1) : axes->u;
    return walker ? axes->r : Scaled(axes->u, -1);
}

// Walkers strafing at circle distance keep apart from the robots of their own kind.
Vector3 KeepApartFromOwnKind(const Object *robot, const Vector3 &strafe) {
    int16_t list[6];
    int n = fvi_ObjectsNearPoint(&robot->pos, robot->room, 30.0f, list, 6, false, false, true, false);
    Vector3 sum{0, 0, 0};
    float nearest = 30.0f;
    for (int i = 0; i < n; i++) {
        const Object *o = &Objects[list[i]];
        if (o == robot || o->type != robot->type || o->id != robot->id) continue;
        Vector3 away;
        vec_Sub(&away, &robot->pos, &o->pos);
        float e = vec_Magnitude(&away);
        if (!(e > 0) || e > 30.0f) continue;
        // Dividing by e makes the offset a unit vector, and the bracket fades it from 1 at no
        // distance to 0 at 30. A neighbour 10 away adds a push of about 0.67.
        AddTo(&sum, Scaled(away, (1.0f - e / 30.0f) / e));
        if (e < nearest) nearest = e;
    }
    // No neighbour of the same type and id, or pushes that cancel out exactly, leaves the strafe
    // as it was.
    if (IsZero(sum) || !(nearest < 30.0f)) return strafe;
    vec_Normalize(&sum);
    // The nearest neighbour alone decides the mix: at 10 units two thirds of the result is
    // separation and one third strafe; at 27 units only a tenth is separation.
    float w = 1.0f - nearest / 30.0f;
    Vector3 dir = Scaled(sum, w);
    AddTo(&dir, Scaled(strafe, 1.0f - w));
    if (vec_Normalize(&dir) == 0) return strafe;
    return dir;
}

// The attach mode's bits that note physics flags set or cleared for the approach.
constexpr uint8_t ATTACH_NOTED_SELF_LEVELS = 0x4, ATTACH_NOTED_PASSES = 0x8, ATTACH_NOTED_POINT = 0x10;

// Ends an attach goal and undoes just those physics changes that AttachStep noted in the low byte
// of path_current. A flag the robot already had before the approach has no note and so survives.
void EndAttach(Object *robot, int slot, bool attached) {
    AiGoal &g = robot->ai->goals[slot];
    uint8_t mode = static_cast<uint8_t>(g.path_current);
    if (mode & ATTACH_NOTED_PASSES) robot->phys.flags &= ~PHYS_PASSES_ROBOTS;
    if (mode & ATTACH_NOTED_POINT) robot->phys.flags &= ~PHYS_POINT_MOVER;
    if (mode & ATTACH_NOTED_SELF_LEVELS) robot->phys.flags |= PHYS_SELF_LEVELS;
    mode &= ~(ATTACH_NOTED_SELF_LEVELS | ATTACH_NOTED_PASSES | ATTACH_NOTED_POINT);
    g.path_current = static_cast<uint16_t>((g.path_current & 0xFF00) | mode);
    // Both flags come off before the retirement, so ai_RetireGoal handles this goal as neither
    // permanent nor repeating.
    g.flags &= ~(GF_PERMANENT | GF_REPEAT);
    ai_RetireGoal(robot, slot, attached ? AIE_GOAL_COMPLETE : AIE_GOAL_FAILED);
}

// Steers at slow-down to the point; true on arrival.
bool ApproachPoint(Object *robot, const Vector3 *point) {
    Vector3 direction{0, 0, 0};
    bool velocitySet = false;
    bool arrived = ai_SteerToPoint(robot, point, 1.0f, true, &direction, &velocitySet);
    // ai_SteerToPoint may only have found a direction, and then the acceleration is still to be
    // applied. When it has set a braking velocity, accelerating as well would spoil the slow-down.
    if (!velocitySet) ai_AccelerateToward(robot, &direction, 1.0f);
    return arrived;
}

// One frame of an attach goal whose object is within close range: approach the attach pose, then join.
void AttachStep(Object *robot, int slot) {
    // Runs again on each frame until both position and turn are reached, so its progress lives in
    // the goal: the mode byte carries the noted flags from one frame to the next. Every way out
    // other than "not there yet" goes through EndAttach.
    AiRecord &r = *robot->ai;
    AiGoal &g = r.goals[slot];
    Object *o = object_FromHandle(g.target);
    Object *carried = nullptr;
    // A hand-over passes on the robot's first attached child. Without a polygon model that has
    // attach points, or with a stale child handle, carried stays null and the goal fails below.
    if (g.type == GOAL_HAND_OVER && robot->attach_children && (robot->flags & OF_POLYGON_MODEL)) {
        const PolyModel *pm = polymodel_Get(robot->rend.pm.model_num);
        if (pm && pm->attach_point_count > 0) carried = object_FromHandle(robot->attach_children[0]);
    }
    uint8_t mode = static_cast<uint8_t>(g.path_current);
    if (!o || o == robot || (g.type == GOAL_HAND_OVER && !carried) || !(mode & 0x3)) {
        EndAttach(robot, slot, false);
        return;
    }
    int a = g.move_bytes[0], b = g.move_bytes[1];
    // The note is made only when the flag was clear. On later frames the flag is already set and
    // the earlier note is kept, so EndAttach still knows that this goal set it.
    if (!(robot->phys.flags & PHYS_PASSES_ROBOTS)) {
        robot->phys.flags |= PHYS_PASSES_ROBOTS;
        mode |= ATTACH_NOTED_PASSES;
    }
    if (!(robot->phys.flags & PHYS_POINT_MOVER)) {
        robot->phys.flags |= PHYS_POINT_MOVER;
        mode |= ATTACH_NOTED_POINT;
    }
    if ((mode & 0x1) && (robot->phys.flags & PHYS_SELF_LEVELS)) {
        robot->phys.flags &= ~PHYS_SELF_LEVELS;
        mode |= ATTACH_NOTED_SELF_LEVELS;
    }
    // Stored before anything below can call EndAttach, which reads the notes from the goal and not
    // from this local. The high byte is kept untouched.
    g.path_current = static_cast<uint16_t>((g.path_current & 0xFF00) | mode);
    Vector3 pos;
    Matrix3 orient;
    // Mode bit 0x1 joins two attach points in a matched pose. If no pose can be computed, control
    // falls through to the radius method, which needs bit 0x2.
    if ((mode & 0x1) &&
        attach_AlignChild(o, b, robot, a, false, false, &pos, &orient, g.type == GOAL_HAND_OVER)) {
        bool there = ApproachPoint(robot, &pos);
        // Both calls run before the test, so the robot moves and turns in the same frame. Joined
        // into one condition, the turn would be skipped until the position was reached.
        bool turned = ai_RotateToward(robot, r.max_turn_rate, &orient);
        if (!there || !turned) return;
        bool joined;
        if (g.type == GOAL_HAND_OVER) {
            // The carried object has to leave the robot before it can be joined to the receiver.
            attach_Detach(carried);
            joined = attach_ByPoints(o, b, carried, a, 1);
        } else if (g.flags & GF_ATTACH_TO_OBJECT) {
            joined = attach_ByPoints(o, b, robot, a, 1);
        } else {
            // The argument pairs are swapped against the branch above: here the object is joined
            // to the robot, there the robot to the object.
            joined = attach_ByPoints(robot, a, o, b, 1);
        }
        EndAttach(robot, slot, joined);
        return;
    }
    // The radius ratio is a float whose bits are split over two path fields, low half first. For
    // 0.5, with bits 0x3F000000, path_first holds 0 and path_last 0x3F00. Copying the bytes
    // restores the value where a numeric cast would convert the integer.
    uint32_t bits = static_cast<uint32_t>(g.path_first) | static_cast<uint32_t>(g.path_last) << 16;
    float ratio;
    std::memcpy(&ratio, &bits, sizeof ratio);
    if ((mode & 0x2) && attach_ParentPositionForRadius(robot, a, o, ratio, &pos)) {
        if (!ApproachPoint(robot, &pos)) return;
        EndAttach(robot, slot, attach_ByRadius(robot, a, o, ratio));
        return;
    }
    EndAttach(robot, slot, false);
}

} // namespace

// The two speed flags form one four-way choice: both together select a third factor of their own,
// and neither gives 1. Since the factor is only raised, calling this for several goals in a row
// leaves the fastest.
void ai_SpeedFactorForFlags(const Object *robot, uint32_t flags, float *factor) {
    const AiRecord &r = *robot->ai;
    float v;
    switch (flags & (GF_DODGE_SPEED | GF_FLEE_SPEED)) {
    case GF_DODGE_SPEED:
        v = r.dodge_speed_factor;
        break;
    case GF_FLEE_SPEED:
        v = r.flee_speed_factor;
        break;
    case GF_DODGE_SPEED | GF_FLEE_SPEED:
        v = r.goal_speed_factor_3;
        break;
    default:
        v = 1.0f;
        break;
    }
    if (v > *factor) *factor = v;
}

// Moves the velocity toward direction times top speed times factor, by no more than the allowed
// change for this frame. The direction should have unit length, because its length scales the
// wanted speed.
void ai_AccelerateToward(Object *robot, const Vector3 *direction, float factor) {
    const AiRecord &r = *robot->ai;
    Vector3 wanted = Scaled(*direction, r.max_velocity * factor);
    Vector3 delta;
    vec_Sub(&delta, &wanted, &robot->phys.velocity);
    float change = vec_Magnitude(&delta);
    // A factor above 1 raises the allowed change along with the speed; one below 1 lowers the
    // speed only.
    float most = r.max_delta_velocity * (factor > 1 ? factor : 1.0f) * FrameDuration;
    // A rate of change of 0 sets no limit.
    if (!(r.max_delta_velocity > 0) || !(change > most)) {
        robot->phys.velocity = wanted;
        return;
    }
    // Takes the share of the difference that fits. With a limit of 50 per second, a frame of 0.02
    // and a change of 4, the limit is 1, so a quarter of the difference is applied.
    vec_ScaleAdd(&robot->phys.velocity, &robot->phys.velocity, &delta, most / change);
}

// Has two kinds of result. With velocitySet true the velocity is final for this frame; with it
// false only the direction was found and the caller must accelerate. The return value is true only
// on arrival, which is tested only with slowDown and means within 0.2 units.
bool ai_SteerToPoint(Object *robot, const Vector3 *point, float factor, bool slowDown, Vector3 *direction,
                     bool *velocitySet) {
    const AiRecord &r = *robot->ai;
    float g = factor > 1 ? factor : 1.0f, v = r.max_velocity, a = r.max_delta_velocity;
    Vector3 to;
    vec_Sub(&to, point, &robot->pos);
    float distance = vec_Magnitude(&to);
    *velocitySet = false;
    if (slowDown) {
        if (distance <= 0.2f) {
            robot->phys.velocity = Vector3{0, 0, 0};
            *velocitySet = true;
            return true;
        }
        // Without a rate of change there is no stopping distance: the robot drives to the point at full speed
        // and lands on it in the frame it would pass it.
        float stopping = a > 0 ? (factor * v) * (factor * v) / (a * g) : 0.0f;
        if (!(a > 0) && FrameDuration > 0 && distance <= factor * v * FrameDuration) {
            // The distance is above 0.2 at this point, so the division is defined.
            Vector3 unit = Scaled(to, 1.0f / distance);
            robot->phys.velocity = Scaled(unit, distance / FrameDuration);
            *velocitySet = true;
            if (direction) *direction = unit;
            return false;
        }
        // Inside the stopping distance the speed falls in proportion to the distance. With speed
        // 20, rate 40 and factor 1 the stopping distance is 400 / 40 = 10, so at 5 units the robot
        // does 10. The small constant added below keeps it moving where the proportional speed
        // would fade toward zero.
        if (distance < stopping) {
            float speed = factor * v * distance / stopping;
            Vector3 unit = Scaled(to, 1.0f / distance);
            // A step that would carry the robot past the point is cut to the remaining distance,
            // with a slight excess.
            if (FrameDuration > 0 && distance <= speed * FrameDuration)
                robot->phys.velocity = Scaled(unit, distance / FrameDuration + 0.09f);
            else
                robot->phys.velocity = Scaled(unit, speed + 0.1f);
            *velocitySet = true;
            if (direction) *direction = unit;
            return false;
        }
    }
    if (distance > 0) {
        if (direction) *direction = Scaled(to, 1.0f / distance);
        return false;
    }
    // Reached only when the robot stands exactly on the point and no slow-down was asked for. It
    // brakes by the rate of change; ai_Move uses this to bring an idle robot to rest by passing
    // the robot's own position.
    float speed = vec_Magnitude(&robot->phys.velocity);
    float shrink = a * g * FrameDuration;
    if (speed <= shrink || speed == 0)
        robot->phys.velocity = Vector3{0, 0, 0};
    else
        robot->phys.velocity = Scaled(robot->phys.velocity, (speed - shrink) / speed);
    *velocitySet = true;
    return false;
}

// Brings the robot to the far side of the object as seen along the axis, or to the near side with
// reverse. The axis must have unit length, since dot products with it serve as distances.
bool ai_SteerBehindObject(Object *robot, const Vector3 *axis, Object *obj, float distance, float factor,
                          bool reverse, Vector3 *direction, bool *velocitySet) {
    Vector3 x = reverse ? Scaled(*axis, -1) : *axis;
    // Distance is counted between surfaces, so both radii are added to get the distance between
    // centres.
    float k = distance + robot->size + obj->size;
    Vector3 rel;
    vec_Sub(&rel, &robot->pos, &obj->pos);
    Vector3 point;
    bool done = false;
    float along = vec_Dot(&rel, &x);
    // A robot on the side the axis points to first heads for a point beside the object, since the
    // straight way would lead through it. Once it is level or past, it heads for the final point.
    if (along > 0) {
        Vector3 side = rel;
        vec_ScaleAdd(&side, &rel, &x, -along);
        if (vec_Normalize(&side) == 0) side = obj->orient.r;
        vec_ScaleAdd(&point, &obj->pos, &side, k);
    } else {
        vec_ScaleAdd(&point, &obj->pos, &x, -k);
        // Near enough is within the robot's own radius. The sideways leg never reports done.
        done = vec_Distance(&robot->pos, &point) <= robot->size;
    }
    ai_SteerToPoint(robot, &point, factor, false, direction, velocitySet);
    return done;
}

// The direction comes out with unit length even when robot and point coincide, since the robot's
// forward vector then stands in. The velocity is left to the caller.
void ai_SteerAwayFrom(Object *robot, const Vector3 *point, Vector3 *direction, bool *velocitySet) {
    vec_Sub(direction, &robot->pos, point);
    if (vec_Normalize(direction) == 0) *direction = robot->orient.f;
    *velocitySet = false;
}

namespace {
// Adds a place unless it is listed already. A full list drops further places silently, so callers
// get at most capacity entries.
void ListOnce(int *out, int *n, int capacity, int place) {
    if (*n >= capacity) return;
    for (int i = 0; i < *n; i++)
        if (out[i] == place) return;
    out[(*n)++] = place;
}
// The terrain region of the cell under a point, as a place after the rooms; -1 off the grid.
int RegionPlaceAt(const Vector3 *point) {
    int cell = terrain_CellAt(point);
    if (cell < 0 || cell >= TERRAIN_CELLS) return -1;
    // Three flag bits give regions 0 to 7, numbered straight after the rooms. With a highest room
    // of 40, region 2 becomes place 43.
    return highest_room + 1 + ((TerrainCells[cell].flags >> 5) & 7);
}
} // namespace

// Accepts a terrain cell, a region place or an ordinary room. Terrain yields the rooms its region
// links to; a room yields its neighbours, with terrain regions given as places above highest_room.
// Callers must therefore compare a result with highest_room before indexing Rooms. Invalid input
// gives 0.
int ai_AdjacentRooms(int room, int *out, int capacity) {
    int n = 0;
    if (!out || capacity <= 0) return 0;
    int region = -1;
    if (room_IsCell(room)) {
        int cell = room_CellOf(room);
        if (cell < 0 || cell >= TERRAIN_CELLS) return 0;
        region = (TerrainCells[cell].flags >> 5) & 7;
    } else if (room > highest_room && room <= highest_room + MAX_TERRAIN_REGIONS) {
        // Reverses the numbering of RegionPlaceAt: with a highest room of 40, place 43 is region
        // 2.
        region = room - highest_room - 1;
    }
    if (region >= 0) {
        if (!TerrainNormals) return 0; // no terrain in this level
        int links = RouteTable.region_link_count[region];
        if (links > MAX_PATH_PORTALS) links = MAX_PATH_PORTALS;
        for (int i = 0; i < links; i++) {
            int next = RouteTable.region_links[region][i].room;
            if (next >= 0 && next <= highest_room && next < MAX_ROOMS) ListOnce(out, &n, capacity, next);
        }
        return n;
    }
    if (room < 0 || room > highest_room || room >= MAX_ROOMS || !Rooms[room].used) return 0;
    const Room &r = Rooms[room];
    for (int p = 0; p < r.portal_count && n < capacity; p++) {
        int next = r.portals[p].connected_room;
        if (next < 0 || next > highest_room || next >= MAX_ROOMS) continue;
        // An outside room is not reported itself. The region under the portal's centre takes its
        // place, and a portal centre off the grid is left out.
        if (Rooms[next].flags & ROOMF_OUTSIDE) {
            int place = RegionPlaceAt(&r.portals[p].centre);
            if (place >= 0) ListOnce(out, &n, capacity, place);
            continue;
        }
        ListOnce(out, &n, capacity, next);
    }
    return n;
}

int ai_PickWanderRoom(Object *robot, AiGoal *goal, const void *, int avoidRoom, int fewestHops, int mostHops,
                      bool buildRoute, bool allowOwnRoom) {
    // One buffer serves all calls, so a nested call would overwrite the candidates of the outer
    // one.
    static int candidates[MAX_ROOMS];
    int n = 0;
    int own = robot->room;
    // Candidates must share the group bits of the robot's room. A robot whose room number lies
    // outside the room table counts as group 0.
    uint32_t group = own >= 0 && own < MAX_ROOMS ? Rooms[own].flags & ROOMF_GROUP_MASK : 0u;
    for (int i = 0; i <= highest_room && i < MAX_ROOMS; i++)
        if (Rooms[i].used && !(Rooms[i].flags & ROOMF_OUTSIDE) &&
            (Rooms[i].flags & ROOMF_GROUP_MASK) == group)
            candidates[n++] = i;
    bool hopMode = fewestHops >= 0 && mostHops >= 0;
    // A negative bound turns hop mode off. The cast truncates, so bounds of 2 and 5 give 2, 3 or
    // 4, and 5 only for a draw of exactly 1.
    int hops = hopMode ? static_cast<int>(fewestHops + Random01() * (mostHops - fewestHops)) : 0;
    int result = -1;
    for (int tries = 0; tries < 16 && n > 0 && result < 0; tries++) {
        int room = candidates[rnd_Next() % n];
        bool ok = room != avoidRoom && (allowOwnRoom || room != own);
        // Building the route is also the test that the room can be reached. The goal must point
        // into this robot's own goals array, because its slot is found by pointer subtraction.
        if (ok && buildRoute && goal) {
            Vector3 centre = Rooms[room].centre;
            int slot = static_cast<int>(goal - robot->ai->goals);
            ok = airoute_BuildRoute(robot, robot->ai, goal, slot, own, &robot->pos, room, &centre,
                                    robot->handle, -1);
        }
        if (ok) {
            result = room;
            // In hop mode the robot goes only so many rooms of the way.
            if (hopMode) {
                int at = own;
                // Walks the route and returns the room it stops in. Two hops on the way 4, 7, 9,
                // 12 give room 9; a short or broken route ends the walk early.
                for (int step = 0; step < hops && at != room && step < MAX_ROUTE_STEPS; step++) {
                    int next = boa_NextRoomOnRoute(at, room);
                    if (next == boa_NoRoute() || next < 0 || next == at) break;
                    at = next;
                }
                result = at;
            }
        } else if (n == 1) {
            // With a single candidate another draw would give the same room again.
            break;
        }
    }
    if (result < 0) {
        // The fallback takes a random neighbouring room that a portal leads to, and the robot's
        // own room if there is none. It builds no route and does not look at avoidRoom.
        int joined[100];
        int count = ai_AdjacentRooms(own, joined, 100);
        int passable = 0;
        for (int i = 0; i < count; i++)
            if (joined[i] <= highest_room && boa_PortalLeadingTo(own, joined[i], true, false) >= 0)
                joined[passable++] = joined[i];
        result = passable > 0 ? joined[rnd_Next() % passable] : own;
    }
    // A terrain region stands for a random cell of the terrain.
    if (result > highest_room) result = room_CellPlace(rnd_Next());
    return result;
}

// Treats the object as flying on in a straight line and pushes the robot away from the nearest
// point of that line. A motionless object, one that has already passed, or one that will miss by
// more than h returns false and leaves sum alone.
bool ai_DodgeObject(Vector3 *sum, Object *robot, const Object *obj) {
    AiRecord &r = *robot->ai;
    Vector3 u = obj->phys.velocity;
    if (vec_Normalize(&u) == 0) return false;
    bool guide = ai_IsGuideBot(robot);
    // The miss distance that counts as a threat. Sizes 2 and 0.5 give 4.5, which the minimum lifts
    // to 5; a guide robot reacts from 10 further out.
    float h = 2 * robot->size + obj->size;
    if (h < 5) h = 5;
    if (guide) h += 10;
    Vector3 rel;
    vec_Sub(&rel, &robot->pos, &obj->pos);
    float along = vec_Dot(&u, &rel);
    if (!(along > 0)) return false;
    Vector3 foot, off;
    vec_ScaleAdd(&foot, &obj->pos, &u, along);
    vec_Sub(&off, &robot->pos, &foot);
    float a = vec_Magnitude(&off);
    if (a > h) return false;
    // On a line straight through the robot's centre there is no side to prefer, so it goes to its
    // right.
    Vector3 dir = a > 0 ? Scaled(off, 1.0f / a) : robot->orient.r;
    // The closer the miss, the harder the push. With h at 5, a miss by 1 gives 8, while a miss by
    // 4.5 gives 1 and is lifted to 2.5.
    float e = (h - a) / h * 10.0f;
    if (e < 2.5f) e = 2.5f;
    if (guide) e *= 20.0f;
    Vector3 push = Scaled(dir, e);
    if (!IsZero(push)) {
        // While an earlier push still runs only a stronger one may replace it, so a minor threat
        // cannot weaken an escape under way. After it has run out, the new push is taken as it is.
        if (!(GameClock > r.dodge_until)) {
            if (vec_Magnitude(&push) > vec_Magnitude(&r.dodge_vector)) r.dodge_vector = push;
        } else {
            r.dodge_vector = push;
        }
    }
    // The push lasts at least one second and up to 3 times fear longer, so ai_Move can go on
    // applying it after the object is gone.
    r.dodge_until = GameClock + 1.0f + 3.0f * r.fear * Random01();
    AddTo(sum, push);
    return true;
}

// Keeps the goal only as long as its object is still a threat. An object that no longer threatens
// completes the goal, a handle that no longer resolves fails it, and both return false.
bool ai_KeepDodging(Object *robot, int slot) {
    AiRecord &r = *robot->ai;
    Object *o = object_FromHandle(r.goals[slot].target);
    if (o) {
        if (ai_DodgeObject(&r.steer, robot, o)) return true;
        ai_RetireGoal(robot, slot, AIE_GOAL_COMPLETE);
    } else {
        ai_RetireGoal(robot, slot, AIE_GOAL_FAILED);
    }
    return false;
}

namespace {

// Faces a robot may pass or see through give it no push.
bool FaceRepels(const Room &room, const RoomFace &face) {
    if (face.flags & (FACEF_NOT_DRAWN | FACEF_PASS_THROUGH)) return false;
    if (face.portal >= 0) {
        if (face.portal >= room.portal_count) return false;
        // A portal face gives a push only if it is drawn and cannot be flown through.
        uint32_t pf = room.portals[face.portal].flags;
        if (!(pf & PORTALF_DRAWN) || (pf & PORTALF_FLY_THROUGH)) return false;
    }
    int t = face.texture;
    // A face without a valid texture counts as solid.
    if (t < 0 || t >= MAX_TEXTURES) return true;
    if (GameTextures[t].flags & TF_CAST_PASSES) return false;
    int bm = gametexture_CurrentBitmap(t, 0, false);
    return !(bm > 0 && bm < MAX_BITMAPS && (Bitmaps[bm].flags & BITMAP_HAS_CLEAR_PIXELS));
}

bool TextureIsDangerous(int t) {
    return t >= 0 && t < MAX_TEXTURES && (GameTextures[t].flags & 0x20000021u);
}

// The foot of c on the face's plane lies inside the face.
bool FootInsideFace(const Room &room, const RoomFace &face, const Vector3 &foot) {
    const Vector3 *verts[MAX_VERTS_PER_FACE];
    int n = face.vertex_count < MAX_VERTS_PER_FACE ? face.vertex_count : MAX_VERTS_PER_FACE;
    if (n < 3 || !face.vertex_indices) return false;
    for (int i = 0; i < n; i++) {
        int v = face.vertex_indices[i];
        if (v < 0 || v >= room.vertex_count) return false;
        verts[i] = &room.verts[v];
    }
    // An empty edge mask means that the point is not outside any edge.
    return fvi_PointInFaceEdgeMask(&foot, &face.normal, n, verts) == 0;
}

} // namespace

// Adds one push away from the walls or ground near the robot and returns whether anything was in
// range. The directions of all surfaces are summed and normalized, then the nearest surface alone
// sets the strength.
bool ai_AvoidWalls(Object *robot, Vector3 *sum) {
    float r = robot->size;
    Vector3 c = robot->pos;
    if (robot->flags & OF_POLYGON_MODEL)
        if (const PolyModel *pm = polymodel_Get(robot->rend.pm.model_num)) {
            r = pm->anim_radius;
            vec_Add(&c, &robot->pos, &robot->anim_sphere_offset);
        }
    bool guide = ai_IsGuideBot(robot);
    float R = guide ? 10.0f : r < 7 ? r + 2.2f : r + 1.0f;
    // A robot at rest gets no push, and neither does one whose scan radius is unusable.
    if (IsZero(robot->phys.velocity) || !(R > 0) || !std::isfinite(R)) return false;
    // Starts beyond the scan radius, so the test after the scan can tell that nothing was found.
    float nearest = R + 1;
    Vector3 push{0, 0, 0};
    bool danger = false;
    if (!room_IsCell(robot->room)) {
        static FaceRoomPair found[200];
        int n = fvi_RoomsInSphere(robot->room, &c, R, found, 200);
        for (int i = 0; i < n; i++) {
            const Room &room = Rooms[found[i].room];
            const RoomFace &face = room.faces[found[i].face];
            if (!FaceRepels(room, face) || face.vertex_count < 1 || !face.vertex_indices) continue;
            int v0 = face.vertex_indices[0];
            if (v0 < 0 || v0 >= room.vertex_count) continue;
            Vector3 rel;
            vec_Sub(&rel, &c, &room.verts[v0]);
            float d = vec_Dot(&rel, &face.normal);
            // Keeps only faces whose front side is toward the robot and whose plane is within the
            // scan radius.
            if (!(d >= 0) || !(d < R)) continue;
            Vector3 foot;
            vec_ScaleAdd(&foot, &c, &face.normal, -d);
            if (!FootInsideFace(room, face, foot)) continue;
            float span = R - r / 2;
            // The weight is 1 at half the model radius and 0 at the scan radius. With r at 4, R is
            // 6.2 and the span 4.2, so a wall at distance 4 weighs 1 - 2 / 4.2, about 0.52.
            float w = span > 0 ? 1.0f - (d - r / 2) / span : 1.0f;
            w = w < 0 ? 0 : w > 1 ? 1 : w;
            AddTo(&push, Scaled(face.normal, w));
            if (TextureIsDangerous(face.texture) &&
                (face.portal < 0 || (room.portals[face.portal].flags & PORTALF_DRAWN)))
                danger = true;
            if (d < nearest) nearest = d;
        }
    } else if (TerrainNormals) {
        int32_t cells[100];
        int n = fvi_CellsInSphere(room_CellOf(robot->room), &c, R, cells, 100);
        for (int i = 0; i < n; i++) {
            int cell = cells[i];
            Vector3 normal;
            // A cell carries two normals, and their normalized sum serves as its average slope.
            // Ground the robot is already moving away from is skipped.
            vec_Add(&normal, &TerrainNormals[cell].first, &TerrainNormals[cell].second);
            if (vec_Normalize(&normal) == 0 || vec_Dot(&normal, &robot->phys.velocity) > 0) continue;
            Vector3 ground;
            terrain_CellCenter(&ground, cell);
            float dx = c.x - ground.x, dz = c.z - ground.z;
            float d = std::sqrt(dx * dx + dz * dz);
            if (!(d <= R)) continue;
            AddTo(&push, Scaled(normal, 1.0f - d / R));
            int tile = TerrainCells[cell].tile & (TERRAIN_TILES - 1);
            if (TextureIsDangerous(TerrainTiles[tile].texture)) danger = true;
            if (d < nearest) nearest = d;
        }
    }
    if (!(nearest <= R)) return false;
    vec_Normalize(&push);
    float k = danger ? 6.39f : 0.9f;
    // A model radius reaching the scan radius gives the full push.
    float closeness = R > r ? 1.0f - (nearest - r) / (R - r) : 1.0f;
    // Full strength is reached when the surface touches the model radius, and closer than that it
    // is capped. With r at 4, R at 6.2 and the nearest wall at 5.1, closeness is 0.5, which gives
    // 0.45, or about 3.2 beside a dangerous texture.
    float strength = closeness * k < k ? closeness * k : k;
    AddTo(sum, Scaled(push, strength));
    // For one second in seven a guide robot close to a wall gets the whole sum times ten,
    // including pushes that were added before this call.
    if (guide && nearest < 8 && static_cast<long>(std::floor(GameClock)) % 7 == 0) *sum = Scaled(*sum, 10.0f);
    return true;
}

// Works with the velocity relative to the object, so one moving along with the robot does not
// count as approaching. When it returns true, the result has unit length; it returns false only
// for a robot that neither flies nor walks.
bool ai_AvoidObjectDirection(Vector3 *out, const Object *robot, const Object *obj, float distance) {
    if (!FliesOrWalks(robot)) return false;
    Vector3 w = robot->phys.velocity;
    if (FliesOrWalks(obj)) vec_Sub(&w, &w, &obj->phys.velocity);
    Vector3 to;
    vec_Sub(&to, &obj->pos, &robot->pos);
    Vector3 dir = Scaled(to, -1);
    // Below this relative speed there is no course to judge by, and the plain direction away from
    // the object is used.
    if (std::fabs(w.x) >= 0.1f || std::fabs(w.y) >= 0.1f || std::fabs(w.z) >= 0.1f) {
        vec_Normalize(&w);
        float b = vec_Dot(&to, &w);
        if (b > 0) {
            Vector3 across;
            // This is the offset from the robot's course to the object at their closest approach.
            // Stepping against it from the object's centre leads to the side on which the robot is
            // passing already.
            vec_ScaleAdd(&across, &to, &w, -b);
            Vector3 point;
            vec_ScaleAdd(&point, &obj->pos, &across, -distance);
            vec_Sub(&dir, &point, &robot->pos);
        }
    }
    if (vec_Normalize(&dir) == 0) dir = robot->orient.f;
    *out = dir;
    return true;
}

// The negative weight turns the direction into a push away. It is full up to 9 units and fades to
// nothing at 12: at 10.5 the weight is -0.5 and the added vector has half its full length.
void ai_FlockSeparation(const Object *, float distance, const Vector3 *direction, Vector3 *sum) {
    if (distance > 12) return;
    float weight = distance < 9 ? -1.0f : -(1.0f - (distance - 9.0f) / 3.0f);
    AddTo(sum, Scaled(*direction, 2.0f * weight));
}

// Follows a neighbour's heading most strongly at 16 units, with nothing left at 10 or 22. At 13
// the forward vector is added with weight 1.5.
void ai_FlockAlignment(const Object *, float distance, const Object *other, Vector3 *sum) {
    float off = std::fabs(distance - 16.0f);
    if (off > 6) return;
    AddTo(sum, Scaled(other->orient.f, 3.0f * (1.0f - off / 6.0f)));
}

// Pulls toward where the neighbour is expected to be, most strongly at 90 units and fading to zero
// at -20 and 200. At 35 the pull is 2 * (1 - 55 / 110) = 1.
void ai_FlockCohesion(Object *robot, Object *other, float distance, Vector3 *sum) {
    if (distance < -20 || distance > 200) return;
    float b = 1.0f - std::fabs(90.0f - distance) / 110.0f;
    Vector3 at;
    ai_PredictTargetPosition(robot, other, &at, robot->ai->max_velocity);
    Vector3 to;
    vec_Sub(&to, &at, &robot->pos);
    if (vec_Normalize(&to) == 0) return;
    AddTo(sum, Scaled(to, 2.0f * b));
}

void ai_Move(Object *robot) {
    if (!robot || !robot->ai) return;
    AiRecord &r = *robot->ai;
    // 1. The guide robots dodge only while they do not echo.
    if (ai_IsGuideBot(robot)) {
        // Set anew on each call, so for guide robots the echo flag overrides whatever else has
        // been done to the dodge flag.
        if (r.flags & AIF_GUIDEBOT_ECHO)
            r.flags &= ~AIF_DODGE;
        else
            r.flags |= AIF_DODGE;
    }
    // 2.
    r.steer = Vector3{0, 0, 0};
    // Starting at 0 instead of 1 lets a goal's factor below 1 take effect when nothing else raises
    // it.
    float factor = 0;
    // 3. Flocking flyers.
    if (r.behaviour == 7) {
        Vector3 sum{0, 0, 0};
        // The distances and directions are taken as seen from this robot, so the list has to be
        // filled for it before this call.
        for (int i = 0; i < AiFriends.count; i++) {
            const AiNeighbour &n = AiFriends.entries[i];
            if (n.object < 0 || n.object >= MAX_OBJECTS) continue;
            Object *other = &Objects[n.object];
            ai_FlockSeparation(robot, n.distance, &n.direction, &sum);
            ai_FlockAlignment(robot, n.distance, other, &sum);
            ai_FlockCohesion(robot, other, n.distance, &sum);
        }
        if (IsZero(sum)) sum = robot->orient.f;
        if (room_IsCell(robot->room) && (r.flags & AIF_KEEP_HEIGHT)) {
            // Over terrain the vertical part is halved first. Below the height band climbing is
            // then multiplied by 4 and sinking halved again: 1 becomes 2, and -1 becomes -0.25.
            // Above the band it is the other way round.
            sum.y *= 0.5f;
            float h = robot->pos.y - terrain_GroundHeightAt(&robot->pos, nullptr) - robot->size;
            if (h < r.min_height)
                sum.y *= sum.y > 0 ? 4.0f : 0.5f;
            else if (h > r.max_height)
                sum.y *= sum.y > 0 ? 0.5f : 4.0f;
            float floor = r.lift * r.min_height;
            // Adds lift that grows toward the ground. With lift 0.5 and a minimum height of 20 the
            // floor is 10, so at height 4 the sum gains 0.6 * 0.5 = 0.3.
            if (floor > 0 && h < floor) sum.y += (1.0f - h / floor) * r.lift;
        }
        if (vec_Normalize(&sum) == 0) sum = robot->orient.f;
        ai_AccelerateToward(robot, &sum, 1.0f);
        ai_TurnTowardDirection(robot, &sum, r.max_turn_rate);
        return;
    }
    // 4. Asleep.
    if (!(r.flags & AIF_ALWAYS_THINKS) && GameClock - r.last_seen_time > 7.0f &&
        GameClock - r.last_heard_time > 7.0f && r.awareness == 0) {
        // Cleared on each frame of sleep, so the robot neither drifts nor spins on from an earlier
        // movement.
        robot->phys.velocity = Vector3{0, 0, 0};
        robot->phys.angular_velocity = Vector3{0, 0, 0};
        return;
    }
    // 5. Robots that only orient.
    bool onlyOrient = !FliesOrWalks(robot);
    // A robot that could move still only orients when it is barely aware or less and has no living
    // target or sits in a room 0 that passes RoomZeroLeadsNowhere.
    if (!onlyOrient && r.awareness < AWARE_BARELY && !(r.flags & AIF_ALWAYS_THINKS) &&
        (!object_FromHandle(r.target) || (robot->room == 0 && RoomZeroLeadsNowhere())))
        onlyOrient = true;
    if (onlyOrient) {
        LateOrientation(robot);
        return;
    }
    // 6. Concurrent goals.
    bool dodging = false, added = false, concurrent = false;
    for (int s = 4; s < AI_MAX_GOALS; s++) {
        AiGoal &g = r.goals[s];
        if (!g.in_use || !ai_GoalEnabled(robot, s)) continue;
        // Set for any enabled goal in these slots, even one that adds no push. Step 11 uses it to
        // hold back the late orientation.
        concurrent = true;
        if (g.type == GOAL_DODGE) {
            uint32_t flags = g.flags;
            if (ai_KeepDodging(robot, s)) {
                dodging = true;
                ai_SpeedFactorForFlags(robot, flags, &factor);
            }
        } else if (g.type == GOAL_FOLLOW_TARGET) {
            // In a concurrent slot this goal type contributes an attack attempt and a speed
            // factor, but no direction.
            ai_TryMeleeAttack(robot);
            ai_SpeedFactorForFlags(robot, g.flags, &factor);
        } else if (g.type == GOAL_KEEP_AWAY) {
            Object *o = object_FromHandle((g.flags & GF_FOLLOWS_TARGET) ? r.target : g.target);
            float reach = g.close_range;
            if (o && o != robot && !weapon_IgnoresCollision(object_Slot(robot), object_Slot(o)) &&
                reach > 0) {
                float d = vec_Distance(&robot->pos, &o->pos) - robot->size - o->size;
                if (d < 0) d = 0;
                Vector3 away;
                if (d <= reach && ai_AvoidObjectDirection(&away, robot, o, reach)) {
                    // The push grows as the gap between the surfaces closes. With a range of 20, a
                    // gap of 5 and priority 2 it is 0.75 * 2 = 1.5.
                    AddTo(&r.steer, Scaled(away, (reach - d) / reach * g.priority));
                    added = true;
                    ai_SpeedFactorForFlags(robot, g.flags, &factor);
                }
            }
        }
    }
    // 7. Keep clear of friends.
    if ((r.flags & AIF_AVOID_FRIENDS) && r.avoid_friend_distance > 0) {
        int16_t list[10];
        int n = fvi_ObjectsNearPoint(&robot->pos, robot->room, r.avoid_friend_distance + robot->size, list,
                                     10, false, false, true, false);
        for (int i = 0; i < n; i++) {
            Object *o = &Objects[list[i]];
            if (o == robot || o->type == OBJ_POWERUP ||
                weapon_IgnoresCollision(object_Slot(robot), list[i]) || !ai_IsAlliedWith(robot, o))
                continue;
            float d = vec_Distance(&robot->pos, &o->pos) - robot->size - o->size;
            if (d < 0) d = 0;
            if (d > r.avoid_friend_distance) continue;
            Vector3 away;
            if (!ai_AvoidObjectDirection(&away, robot, o, r.avoid_friend_distance)) continue;
            float w = 1.0f - d / r.avoid_friend_distance;
            // The minimum keeps the push above zero for a friend at the very edge of the range.
            // Without it a lone contributor could leave the sum empty, and the heading would then
            // be picked at random.
            AddTo(&r.steer, Scaled(away, w > 0.01f ? w : 0.01f));
            added = true;
            if (factor < 1) factor = 1;
        }
    }
    // 8. Walls.
    if ((r.flags & AIF_AVOID_WALLS) && ai_AvoidWalls(robot, &r.steer)) {
        added = true;
        if (factor < 1) factor = 1;
    }
    // 9. The current goal.
    int slot = ai_ActiveGoal(robot);
    Vector3 direction{0, 0, 0};
    bool haveDirection = false, velocitySet = false;
    // Read after the concurrent goals, since a dodge there may have renewed both the push and its
    // end time.
    bool pushRunning = !(GameClock > r.dodge_until) && !IsZero(r.dodge_vector);
    if (slot < 0) {
        // Steering to its own position puts the robot at distance 0, which selects the braking
        // part of ai_SteerToPoint and sets velocitySet.
        if (!dodging && !added && !pushRunning)
            ai_SteerToPoint(robot, &robot->pos, 1.0f, false, nullptr, &velocitySet);
    } else {
        AiGoal &g = r.goals[slot];
        ai_SpeedFactorForFlags(robot, g.flags, &factor);
        Object *o = object_FromHandle((g.flags & GF_FOLLOWS_TARGET) ? r.target : g.target);
        switch (g.type) {
        case GOAL_ATTACH:
        case GOAL_HAND_OVER:
            if (g.status & AISB_CLOSE_RANGE) {
                AttachStep(robot, slot);
                // AttachStep sets the velocity itself. Returning here drops the pushes gathered so
                // far, which would keep the robot away from the object it has to reach.
                return;
            }
            [[fallthrough]];
        case GOAL_NAMED_PATH:
        case GOAL_GET_TO_OBJECT:
        case GOAL_WANDER:
        case 0x100000: {
            // A route has precedence over the straight way, except that flag 0x80 lets the goal
            // leave it once its target is in sight.
            if (r.route.segment_count > 0 && (!(g.status & AISB_SEES_TARGET) || !(g.flags & 0x80))) {
                bool arrived = false;
                haveDirection = airoute_FollowRoute(robot, &direction, &arrived);
            } else if (g.type == 0x100000 || g.type == GOAL_WANDER) {
                // A close range of practically 0 asks for the exact point, so the robot brakes and
                // its arrival completes the goal here. With any other range it keeps its speed and
                // this branch does not complete the goal.
                bool slow = std::fabs(g.close_range) < 0.001f;
                bool arrived = ai_SteerToPoint(robot, &g.target_pos, factor, slow, &direction, &velocitySet);
                haveDirection = !velocitySet;
                if (slow && arrived) ai_RetireGoal(robot, slot, AIE_GOAL_COMPLETE);
            } else if ((g.type & GOAL_OBJECT_CLASS) && o) {
                ai_SteerToPoint(robot, &o->pos, factor, false, &direction, &velocitySet);
                haveDirection = !velocitySet;
            }
            break;
        }
        case GOAL_GET_TO_ROOM:
            if (g.status & AISB_CLOSE_RANGE) break;
            if (g.target != robot->room) {
                g.target = robot->room;
                g.target_pos = robot->pos;
            }
            ai_SteerToPoint(robot, &g.target_pos, factor, false, &direction, &velocitySet);
            haveDirection = !velocitySet;
            break;
        case GOAL_PLAIN_VALUE: {
            AiGoalEventData query{slot, 0};
            ai_DeliverEvent(robot, AIE_STEER_QUERY, &query);
            // The handler answers through r.steer, so it is read back only after the event. The
            // whole part of the length is a speed request: a length of 2.7 raises the factor to 2,
            // one of 0.8 leaves it alone.
            direction = r.steer;
            float length = vec_Magnitude(&direction);
            if (length > 0) {
                direction = Scaled(direction, 1.0f / length);
                haveDirection = true;
                if (std::floor(length) > factor) factor = std::floor(length);
            }
            break;
        }
        case 0x40000: {
            if (!o) {
                ai_RetireGoal(robot, slot, AIE_GOAL_FAILED);
                break;
            }
            int sel = g.placer_byte;
            // Bit 0 reverses the axis and the next two bits choose it: 0 and 1 forward, 2 and 3
            // right, 4 and 5 up. Any other value keeps only its reverse bit, so 7 acts as 1.
            if (sel != 0 && sel != 1 && sel != 2 && sel != 3 && sel != 4 && sel != 5) sel &= 1;
            const Vector3 *axis = (sel & 6) == 2   ? &o->orient.r
                                  : (sel & 6) == 4 ? &o->orient.u
                                                   : &o->orient.f;
            if (ai_SteerBehindObject(robot, axis, o, g.close_range, 1.0f, sel & 1, &direction, &velocitySet))
                ai_RetireGoal(robot, slot, AIE_GOAL_COMPLETE);
            haveDirection = !velocitySet;
            break;
        }
        case GOAL_FACE_OBJECT: {
            // Three bands around the close range. With 40, the robot backs off below 28,
            // approaches while the close-range status is not set, and strafes in between.
            if (r.seen_distance < 0.7f * g.close_range) {
                ai_SteerAwayFrom(robot, &r.last_target_pos, &direction, &velocitySet);
                haveDirection = true;
                PlayFleeSound(robot);
            } else if (!(g.status & AISB_CLOSE_RANGE)) {
                ai_SteerToPoint(robot, &r.last_target_pos, factor, false, &direction, &velocitySet);
                haveDirection = !velocitySet;
            } else {
                direction = StrafeDirection(robot, o);
                if (robot->movement_type == MT_WALKING) direction = KeepApartFromOwnKind(robot, direction);
                haveDirection = true;
            }
            break;
        }
        default:
            ai_SteerToPoint(robot, &r.last_target_pos, factor, true, &direction, &velocitySet);
            haveDirection = !velocitySet;
            break;
        }
    }
    // 10. A running dodge push.
    bool pushed = false;
    // A dodge made in this frame has already put its push into steer; adding the stored one too
    // would count it twice.
    if (!dodging && pushRunning) {
        AddTo(&r.steer, r.dodge_vector);
        if (factor < r.dodge_speed_factor) factor = r.dodge_speed_factor;
        pushed = true;
    }
    // 11.
    if (!dodging && !added && !pushed && (velocitySet || !haveDirection)) {
        if (slot >= 0) {
            if (r.max_turn_rate > 0) ai_OrientForGoal(robot, slot);
        } else if (!concurrent && !(r.flags & AIF_AVOID_FRIENDS)) {
            LateOrientation(robot);
        }
        return;
    }
    // 12, 13.
    if (haveDirection && !velocitySet) {
        float priority = slot >= 0 ? r.goals[slot].priority : 1.0f;
        // The priority weighs the goal against the pushes: at 1 it slightly outweighs an ordinary
        // wall push of at most 0.9.
        AddTo(&r.steer, Scaled(direction, priority));
    }
    Vector3 heading = r.steer;
    // Pushes that cancel out exactly give no heading, and a random one gets the robot out of the
    // deadlock. Normalizing a copy leaves r.steer with its full length.
    if (vec_Normalize(&heading) == 0) vec_Random(&heading);
    ai_AccelerateToward(robot, &heading, factor);
    // 14.
    if (r.max_turn_rate > 0) ai_OrientForGoal(robot, slot);
}
