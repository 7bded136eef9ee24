// The movement record shared by objects and the ship, object and weapon definitions, the record of an
// object fixed to a parent's sub-object, the level values the movement code reads, and the ship's
// auto-levelling.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

// Physics flags (PhysicsInfo::flags).
enum : uint32_t {
    PHYS_BANKS = 0x1,
    PHYS_SELF_LEVELS = 0x2,
    PHYS_BOUNCES = 0x4,
    PHYS_BOBS = 0x8,
    PHYS_STICKS = 0x10,
    PHYS_PASSES_OBJECTS = 0x20,
    PHYS_THRUST_DRIVEN = 0x40,
    PHYS_GRAVITY = 0x80,
    PHYS_IGNORES_OWN_BLASTS = 0x100,
    PHYS_FACES_VELOCITY = 0x200,
    PHYS_INHERITS_VELOCITY = 0x400,
    PHYS_FIXED_VELOCITY = 0x800,
    PHYS_FIXED_SPIN = 0x1000,
    PHYS_SKIPS_PARENT = 0x2000,
    PHYS_HITS_SIBLINGS = 0x4000,
    PHYS_REVERSE_GRAVITY = 0x8000,
    PHYS_NO_COLLISIONS = 0x10000,
    PHYS_PASSES_ROBOTS = 0x20000,
    PHYS_POINT_MOVER = 0x40000,
    PHYS_HOMING = 0x80000,
    PHYS_GUIDED = 0x100000,
    PHYS_IGNORES_BLASTS = 0x200000,
    PHYS_TO_TARGET = 0x400000,
    // Six lock bits, only ever tested together: any one of them locks the object.
    PHYS_LOCKED_MASK = 0x1F800000,
    PHYS_SMALL_HIT_PAD = 0x20000000,
    PHYS_PASSES_OWN_KIND = 0x40000000,
    PHYS_HITS_ONLY_MOVERS = 0x80000000,
};

struct PhysicsInfo {
    Vector3 velocity;
    Vector3 thrust;
    // Turn rates and turning force about the object's own right, up and forward axes, in Angle16 units.
    Vector3 angular_velocity;
    Vector3 torque;
    // The bank that turning has added, read as a signed Angle16.
    int16_t bank_angle;
    float bob_damping;
    // Wall bounces left with PHYS_BOUNCES; -1 unlimited.
    int32_t bounces_left;
    float restitution;
    float mass;
    float drag;
    float angular_drag;
    float max_thrust;
    float max_torque;
    float max_bank_rate;
    float bank_per_turn_rate;
    float bob_amplitude;
    float bob_rate;
    Vector3 target_position;
    // A free object's wall-death cosine; once stuck to a portal face, the room of that face.
    union {
        float wall_death_cosine;
        int32_t anchor_room;
    };
    int32_t anchor_portal;
    uint32_t flags;
};

// An object fixed to a sub-object of its parent's model; directions and position in that sub-object's frame.
struct SubobjectMount {
    int32_t parent_handle;
    int32_t subobject;
    Vector3 forward;
    Vector3 up;
    Vector3 position;
};

// Gravity along world y; the force is LevelGravity × mass.
constexpr float DEFAULT_LEVEL_GRAVITY = -32.2f;
constexpr float DEFAULT_CEILING_HEIGHT = 350.0f;
extern float LevelGravity;
// The outdoor ceiling, tested by casts while CeilingEnabled is set.
extern float CeilingHeight;
extern bool CeilingEnabled;
// While set, powerups feel no room wind.
extern bool PowerupsIgnoreWind;
// Back to the values a level has before its file says otherwise.
void physics_ResetLevelValues();

struct Object;

// One pass of straight motion through t seconds under force, drag and (on pass 0) the room's wind, by the
// exact solution of the drag equation. velocity receives the new velocity (and is the velocity read only
// with PHYS_FIXED_VELOCITY); the force comes back as it was given. Numbers that are not finite count as
// none, and a step that would leave no finite end stays where it is, still.
void physics_LinearStep(const Object *obj, const Vector3 *pos, Vector3 *force, Vector3 *velocity,
                        Vector3 *displacement, Vector3 *end, float t, int pass);
// Turns an object through t seconds: drag on the torque, levelling, banking. The orientation, torque,
// angular velocity and bank are the caller's copies. False, and nothing changed, for t of 0 or less.
bool physics_RotationStep(Object *obj, float t, Matrix3 *orient, Vector3 *torque, Vector3 *angularVelocity,
                          int16_t *bankAngle);
// Moves the bank toward the one the heading rate asks for, by at most the frame's bank rate.
void physics_BankStep(const Object *obj, const Vector3 *angularVelocity, int16_t *bankAngle);
// Puts an object fixed to a sub-object of its parent where the parent's pose carries it; a mount whose
// parent or sub-object is gone dies.
void physics_PlaceOnParentSubobject(Object *obj);
// The world position and normal of one of the model's ground points at the object's pose. False when the
// object has no usable model (its position and forward vector are given) or the index is out of range
// (point 0 is used).
bool physics_ModelPointNormal(Vector3 *pos, Vector3 *normal, Object *obj, int point);
// A point's height above the plane through the object's position normal to its up vector, and the point
// dropped onto that plane.
void physics_PointPlaneDistance(const Object *obj, const Vector3 *point, Vector3 *projected, float *height);
// Whether a walker of that size may cross the terrain from one cell to another: every cell along the way,
// and a strip as wide as the walker around it, slopes no more than the threshold allows (the y of both
// triangle normals at least threshold). True at once from a room.
bool physics_TerrainLineClear(const Object *obj, const Vector3 *pos, int startPlace, const Vector3 *end,
                              int endPlace, float size, float threshold);
// Moves an object with physics movement through FrameDuration seconds: bob, gravity, wind, thrust under
// drag, rotation, then up to 9 (a player) or 5 passes of cast and response against walls, the outdoor
// ceiling and objects. Multiplayer replay sets FrameDuration before each call.
void physics_Simulate(Object *obj);
// Moves a walking object through FrameDuration seconds along the floor, its feet fitted after every step.
void physics_Walk(Object *obj);
// Fits the object's ground points to the floor for the object standing at position with orientation; both
// are adjusted (the position by the feet's mean offset, the orientation to the floor, keeping the heading).
// False when a foot found no floor or a surface met is too steep; the adjusted values are still written.
bool physics_GroundContact(Object *obj, Vector3 *position, Matrix3 *orient);
// A ray from start to end for the walker's feet, from startRoom (-1: the object's room). A wall that gives
// no footing counts as no hit and leaves hitPoint alone. endRoom and normal may be null.
int physics_WalkCast(Object *obj, const Vector3 *start, const Vector3 *end, Vector3 *hitPoint, int startRoom,
                     int *endRoom, Vector3 *normal);
// Adds force / mass to the velocity of an object that may be pushed; the local ship also feels it.
void physics_Push(Object *obj, const Vector3 *force);
bool physics_CanBePushed(const Object *obj);

// How strongly the player's ship levels itself outdoors and indoors: 0 off, 1, 2.
extern uint8_t TerrainLeveling;
extern uint8_t RoomLeveling;
