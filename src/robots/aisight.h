// Sides, perception and sight: who is whose enemy or friend, where a robot looks, when it sees its target,
// which target it chooses and which neighbours it keeps track of.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;

// Side codes.
enum : uint32_t {
    SIDE_NEUTRAL = 0,
    SIDE_PLAYERS = 0x10000,
    // The players' side of player or team n is SIDE_PLAYERS + 1 + n.
    SIDE_HOSTILE_ALL = 0x20000,
    SIDE_OWN_GROUP = 0x30000,
};

uint32_t ai_SideCode(const Object *obj);
bool ai_IsHostileTo(const Object *obj, const Object *other);
bool ai_IsAlliedWith(const Object *obj, const Object *other);
// 0..3; 0 cannot be perceived.
float ai_TargetPerceptibility(const Object *robot, const Object *obj);
void ai_EyeDirection(const Object *robot, Vector3 *out);
bool ai_ChangeTarget(Object *robot, int handle);
void ai_LookForTarget(Object *robot);
void ai_ChooseTarget(Object *robot);

struct AiTargetChoice {
    Object *best = nullptr;
};
void ai_ConsiderTarget(Object *robot, Object *candidate, AiTargetChoice *best, float *bestCosine,
                       float *bestDistance);

// The neighbour lists, rebuilt for one robot at a time.
constexpr float AI_NO_NEIGHBOUR = 9999999.0f;
struct AiNeighbour {
    int object = -1;
    float distance = AI_NO_NEIGHBOUR;
    Vector3 direction{};
};
struct AiNeighbourList {
    int count = 0;
    AiNeighbour entries[2];
};
extern AiNeighbourList AiFriends;
extern AiNeighbourList AiEnemies;
void ai_TrackNeighbours(Object *robot);

// Searches for scripts.
Object *ai_NearestObjectOfKind(Object *robot, int type, int id, bool skipOwnRoom, int parent);
int ai_NearestRoomWithFlags(Object *robot, uint32_t mask);
bool ai_AlwaysFalse(int a, int b, int c, int d);
