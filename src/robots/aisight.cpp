/*
 * Decides whom a robot fights, whom it sides with and whether it sees its target. Side codes feed
 * the hostility and alliance tests, which filter the candidates for target choice and for the two
 * shared neighbour lists. ai_ChooseTarget runs on a timer and sets the target through
 * ai_ChangeTarget; ai_LookForTarget tests whatever target is set against view cone, range and a
 * ray, and keeps the result in the robot's AiRecord. The two nearest searches at the end rank by
 * route cost and overwrite the shared room-route buffer as they go.
 */
#include "robots/aisight.h"

#include <cmath>
#include <initializer_list>

#include "core/errors/error.h"
#include "core/clock.h"
#include "gamedata/model/polymodel.h"
#include "core/gamestate.h"
#include "net/netrecords.h"
#include "objects/objinfo.h"
#include "objects/object.h"
#include "objects/player.h"
#include "robots/ai.h"
#include "robots/aifire.h"
#include "robots/airoute.h"
#include "robots/battery.h"
#include "robots/launch.h"
#include "world/boa.h"
#include "world/fvi.h"
#include "world/room.h"

// Both lists describe one robot only: ai_TrackNeighbours empties and refills them on every call,
// so read them before it runs for another robot.
AiNeighbourList AiFriends;
AiNeighbourList AiEnemies;

namespace {

constexpr uint32_t OBJ_FLAG_DYING_TEST = 0x4;
constexpr uint32_t EFFECT_CLOAKED = 0x1;
constexpr uint32_t EFFECT_BURNING = 0x8;
constexpr uint32_t SIGHT_CAST_FLAGS = 0x104009;
constexpr uint32_t SIGHT_CAST_AGGRESSIVE = 0x100;
constexpr uint32_t CHOICE_CAST_FLAGS = 0x6001;
constexpr float TARGET_RANGE = 500.0f;
constexpr int MAX_CANDIDATES = 50;
constexpr int MAX_NEIGHBOURS = 10;
// Arrays handed to IgnoreList need one entry more than this, for the closing -1.
constexpr int MAX_IGNORED = 99;

float Random01() {
    return static_cast<float>(rnd_Next()) / 32767.0f;
}
bool IsPlayerShip(const Object *o) {
    return o && o->type == OBJ_PLAYER;
}
bool IsAi(const Object *o) {
    return o && o->control_type == CT_AI && o->ai;
}
// Gives 0 for anything but a player ship with a valid id, so callers can test the bits of any
// object without checking its type first.
uint32_t PlayerFlags(const Object *o) {
    return IsPlayerShip(o) && o->id < MAX_PLAYERS ? Players[o->id].flags : 0u;
}
// Team 255 or an invalid player number shares the code of team 0, 0x10001; team 2 gives 0x10003.
int PlayerTeamSide(int player) {
    int team = player >= 0 && player < MAX_PLAYERS ? Players[player].team : 255;
    return team == 255 ? 0x10001 : 0x10001 + team;
}
bool Armed(const Object *o) {
    if (!(o->flags & OF_POLYGON_MODEL)) return false;
    const PolyModel *pm = polymodel_Get(o->rend.pm.model_num);
    return pm && pm->num_wbs > 0;
}
// An AI object that neither moves nor carries a weapon counts for nobody.
bool InertAi(const Object *o) {
    return IsAi(o) && o->movement_type == MT_NONE && !Armed(o);
}
// The second test keeps two objects that both carry OBJECT_HANDLE_NONE from counting as parent and
// child.
bool ParentOf(const Object *a, const Object *b) {
    return b->parent_handle == a->handle && a->handle != OBJECT_HANDLE_NONE;
}
bool NeverCollide(const Object *a, const Object *b) {
    return weapon_IgnoresCollision(object_Slot(a), object_Slot(b)) || ParentOf(a, b) || ParentOf(b, a);
}
// The shared first test of hostility and alliance; the player's dead flag is left to the caller.
bool Candidates(const Object *obj, const Object *other) {
    if (!obj || !other || obj->type == OBJ_NONE || other->type == OBJ_NONE) return false;
    if (!IsPlayerShip(other) && !other->ai) return false;
    if (!IsPlayerShip(obj) && !obj->ai) return false;
    if (obj->type == OBJ_GHOST || obj->type == OBJ_POWERUP || (obj->flags & OBJ_FLAG_DYING_TEST))
        return false;
    return true;
}
// Netgame is read only in a multiplayer game, because the first test ends the expression
// otherwise. Single player always counts as separate.
bool SeparateTeams() {
    return !multi_InGame() || NetTeamCount > 1 || (Netgame->flags & NF_PLAYER_SIDES);
}

// The robot and everything attached to it, for casts that must not stop on the robot itself.
int IgnoreList(const Object *robot, int32_t *list) {
    int n = 0;
    list[n++] = object_Slot(robot);
    // The list is its own work queue: children appended here are visited later in the same loop,
    // so attachments of attachments are found too. Stopping at MAX_IGNORED leaves room for the
    // terminator.
    for (int i = 0; i < n && n < MAX_IGNORED; i++) {
        const Object &o = Objects[list[i]];
        if (!o.attach_children || !(o.flags & OF_POLYGON_MODEL)) continue;
        const PolyModel *pm = polymodel_Get(o.rend.pm.model_num);
        int points = pm && pm->attach_slots ? pm->attach_point_count : 0;
        for (int p = 0; p < points && n < MAX_IGNORED; p++) {
            const Object *c = object_FromHandle(o.attach_children[p]);
            if (!c) continue;
            int slot = object_Slot(c);
            // An object already listed is not added again, so attachments that refer back to each
            // other cannot fill the list.
            bool seen = false;
            for (int k = 0; k < n; k++)
                seen |= list[k] == slot;
            if (!seen) list[n++] = slot;
        }
    }
    list[n] = -1;
    return n;
}

int CastTo(const Object *robot, const Vector3 *to, uint32_t flags, CastResult *hit) {
    int32_t ignore[MAX_IGNORED + 1];
    IgnoreList(robot, ignore);
    // No moving object: the robot is only passed over, so what the ray meets does not depend on how the
    // robot's kind collides with it.
    CastQuery q = fvi_Query(&robot->pos, to, robot->room, 0.0f, -1, ignore, flags);
    *hit = CastResult{};
    return fvi_Cast(&q, hit);
}

bool IsHitObject(int kind) {
    return kind == HIT_OBJECT || kind == HIT_MODEL_FACE;
}

} // namespace

// Player ships and the robots they own share codes from 0x10001 up, counted by team or by player
// id depending on the game. A robot on SIDE_PLAYERS takes the code of its parent when that is a
// player or a player's ghost: parent id 3 without teams gives 0x10004. With no such parent it
// keeps the plain SIDE_PLAYERS, which the tests below treat as friendly to every player code.
uint32_t ai_SideCode(const Object *obj) {
    if (!obj) return SIDE_NEUTRAL;
    if (IsPlayerShip(obj)) {
        if (NetTeamCount > 1 || (multi_InGame() && !(Netgame->flags & NF_PLAYER_SIDES)))
            return static_cast<uint32_t>(PlayerTeamSide(obj->id));
        return 0x10001u + obj->id;
    }
    uint32_t flags = obj->ai ? obj->ai->flags : 0u;
    if (flags & AIF_PEACEFUL) return SIDE_OWN_GROUP;
    uint32_t side = flags & AIF_SIDE_MASK;
    if (side == SIDE_PLAYERS) {
        const Object *parent = object_FromHandle(obj->parent_handle);
        if (parent && (parent->type == OBJ_PLAYER || parent->type == OBJ_GHOST) && parent->id < MAX_PLAYERS)
            return NetTeamCount < 2 ? 0x10001u + parent->id
                                    : static_cast<uint32_t>(PlayerTeamSide(parent->id));
    }
    return side;
}

// The answer is directional: it tells whether obj treats other as an enemy. A SIDE_HOSTILE_ALL
// robot is hostile to a SIDE_OWN_GROUP one, while the reverse holds only if one of the two has the
// other as its target.
bool ai_IsHostileTo(const Object *obj, const Object *other) {
    if (!Candidates(obj, other) || (PlayerFlags(obj) & PF_DEAD)) return false;
    uint32_t a = ai_SideCode(obj), b = ai_SideCode(other);
    bool otherAi = IsAi(other);
    if (otherAi) {
        // Being targeted outweighs sides, parentage and the inert test, so this must come before
        // them.
        if (other->ai->target == obj->handle) return true;
        if (InertAi(other)) return false;
    }
    if (a != SIDE_HOSTILE_ALL && b == SIDE_OWN_GROUP && !(otherAi && other->ai->target == obj->handle))
        return false;
    if (NeverCollide(obj, other)) return false;
    if (a != SIDE_NEUTRAL) {
        if (a == SIDE_HOSTILE_ALL) return true;
        // A robot of this side starts no fights of its own; only its current target is an enemy.
        if (a == SIDE_OWN_GROUP) return obj->ai && obj->ai->target == other->handle;
        if (b == SIDE_NEUTRAL || b == SIDE_HOSTILE_ALL) return true;
        if (b == SIDE_PLAYERS) return false;
        // Two specific codes are left here. 0x10001 against 0x10002 is hostile in single player or
        // with several teams, but not in a multiplayer game that has one team and no
        // NF_PLAYER_SIDES.
        return a != SIDE_PLAYERS && a != b && SeparateTeams();
    }
    return b != SIDE_NEUTRAL;
}

// Not the negation of ai_IsHostileTo: both can be false, as for an inert robot that targets
// nobody. Objects that ignore collisions with each other, or are parent and child, count as allies
// whatever their sides, unless other targets obj or obj is hostile to all.
bool ai_IsAlliedWith(const Object *obj, const Object *other) {
    if (!Candidates(obj, other)) return false;
    if (InertAi(other)) return false;
    if (PlayerFlags(obj) & PF_DEAD) return false;
    uint32_t a = ai_SideCode(obj), b = ai_SideCode(other);
    if ((IsAi(other) && other->ai->target == obj->handle) || a == SIDE_HOSTILE_ALL) return false;
    if (NeverCollide(obj, other)) return true;
    if (a != SIDE_NEUTRAL) {
        if (a == SIDE_OWN_GROUP) return b == SIDE_OWN_GROUP;
        return !(b != SIDE_PLAYERS && a != SIDE_PLAYERS && a != b);
    }
    return b == SIDE_NEUTRAL;
}

// Scores from 0 to 3, where callers treat 0 as invisible. Uncloaked objects always reach 3. A
// cloaked one starts at 0 and gives itself away by its afterburner, its headlight or by burning:
// afterburner and fire together make 2.75, and all three make 3.75, cut to 3.
float ai_TargetPerceptibility(const Object *robot, const Object *obj) {
    if (!obj) return 0;
    uint32_t effect = obj->effect ? obj->effect->flags : 0u;
    float score;
    if (!(effect & EFFECT_CLOAKED)) {
        score = 3.0f;
    } else {
        score = 0;
        uint32_t pf = PlayerFlags(obj);
        if (IsPlayerShip(obj) && (pf & PF_AFTERBURNING)) score += 1.0f;
        if (IsPlayerShip(obj) && (pf & PF_HEADLIGHT) && robot) {
            Vector3 toRobot;
            vec_Sub(&toRobot, &robot->pos, &obj->pos);
            vec_Normalize(&toRobot);
            // The headlight counts only when it points at the robot, within about 15 degrees of
            // the ship's forward axis. A null robot skips this test.
            if (vec_Dot(&toRobot, &obj->orient.f) >= 0.965f) score += 1.0f;
        }
    }
    if (effect & EFFECT_BURNING) score += 1.75f;
    return score < 0 ? 0 : score > 3.0f ? 3.0f : score;
}

void ai_EyeDirection(const Object *robot, Vector3 *out) {
    uint32_t flags = robot->ai ? robot->ai->flags : 0u;
    if ((flags & AIF_LOOK_GUN) && Armed(robot)) {
        const PolyModel *pm = polymodel_Get(robot->rend.pm.model_num);
        const ObjectTypeInfo *d = ai_Definition(robot);
        int aim = d && d->static_wb ? d->static_wb[0].aiming_gp_index : 0;
        const ModelBattery &b = pm->poly_wb[0];
        if (b.num_gps > 0 && pm->gun_slots) {
            // An aiming index beyond the battery's guns falls back to its first gun. If no gun
            // position can be worked out, the body axis chosen at the end is used instead.
            int gun = b.gp_index[aim < b.num_gps && aim < MAX_BATTERY_GUNS ? aim : 0];
            Vector3 pos, normal;
            if (weapon_GunPointWorld(&pos, &normal, const_cast<Object *>(robot), gun)) {
                *out = normal;
                return;
            }
        }
    }
    *out = (flags & AIF_LOOK_UP) ? robot->orient.u : robot->orient.f;
}

// Returns true only when the robot ends up with a live target, so clearing with -1 also returns
// false.
bool ai_ChangeTarget(Object *robot, int handle) {
    if (!robot || !robot->ai) return false;
    AiRecord &r = *robot->ai;
    r.target = handle;
    if (handle == -1) {
        r.last_target_pos = robot->pos;
        return false;
    }
    if (!object_FromHandle(handle)) {
        int lost = handle;
        // The event goes out while the dead handle is still in r.target. The field is cleared
        // afterwards, which overrides any target set during delivery.
        ai_DeliverEvent(robot, AIE_TARGET_LOST, &lost);
        r.target = -1;
        return false;
    }
    return true;
}

// Tests run from cheap to costly, with the ray last. Direction and distance in the record are
// refreshed before the view and range tests, so they are current even when those tests fail.
void ai_LookForTarget(Object *robot) {
    if (!IsAi(robot)) return;
    AiRecord &r = *robot->ai;
    Object *target = object_FromHandle(r.target);
    if (!target) {
        r.state_bits &= ~AISB_SEES_TARGET;
        r.last_target_pos = robot->pos;
        return;
    }
    auto lose = [&r] { r.state_bits &= ~AISB_SEES_TARGET; };
    if (!boa_RoomVisibleFrom(robot->room, target->room)) return lose();
    Vector3 predicted;
    ai_PredictTargetPosition(robot, target, &predicted, r.lead_weapon_speed);
    float distance = vec_UnitDelta(&r.target_direction, &predicted, &robot->pos);
    // Distance is measured between surfaces: centres 60 apart with sizes 10 and 5 give 45, and
    // overlapping objects give 0.
    distance -= robot->size + target->size;
    r.target_distance = distance < 0 ? 0 : distance;
    Vector3 eye;
    ai_EyeDirection(robot, &eye);
    // fov is a cosine, so a smaller value means a wider view.
    if (vec_Dot(&eye, &r.target_direction) < r.fov) return lose();
    float t = ai_DifficultyScale(DIFF_SIGHT_RANGE);
    bool sameRoom = target->room == robot->room;
    float d = r.target_distance;
    // Sharing a room lifts every range limit. Otherwise, with a scale of 1, a target within 500
    // passes, one from 500 to 800 needs awareness above AWARE_BARELY, and one beyond 800 is lost.
    if (!(d <= 800.0f * t || sameRoom)) return lose();
    if (r.awareness == 0 && !sameRoom && d > 500.0f * t) return lose();
    if (!(d <= 500.0f * t || r.awareness > AWARE_BARELY || sameRoom)) return lose();
    if ((PlayerFlags(target) & (PF_DYING | PF_DEAD)) || target->type == OBJ_GHOST ||
        ai_TargetPerceptibility(robot, target) <= 0)
        return lose();
    // No ray is cast within 0.35 seconds of the last sighting, nor before the next look is due.
    if (GameClock - r.last_seen_time > 0.35f && GameClock >= r.next_look_time) {
        uint32_t flags = SIGHT_CAST_FLAGS | (r.aggression > 0.7f ? SIGHT_CAST_AGGRESSIVE : 0u);
        CastResult hit;
        int kind = CastTo(robot, &target->pos, flags, &hit);
        // The view is clear if the ray meets nothing or if the first thing it meets is the target
        // itself.
        if (kind == HIT_NONE || (IsHitObject(kind) && hit.hit_object[0] == object_Slot(target))) {
            r.state_bits |= AISB_SEES_TARGET;
            ai_DeliverEvent(robot, AIE_SAW_TARGET, target);
        }
        // Looks repeat after 0.135 to 0.165 seconds while the target is seen or was seen in the
        // last 7 seconds, otherwise after 1.8 to 2.2. The random part spreads the casts of many
        // robots over different frames.
        if ((r.state_bits & AISB_SEES_TARGET) || GameClock - r.last_seen_time < 7.0f)
            r.next_look_time = GameClock + 0.135f + 0.03f * Random01();
        else
            r.next_look_time = GameClock + 1.8f + 0.4f * Random01();
    }
    // The bit may date from an earlier call, so the seen direction and distance keep following the
    // target between casts.
    if (r.state_bits & AISB_SEES_TARGET) {
        r.seen_direction = r.target_direction;
        r.seen_distance = r.target_distance;
    }
}

// Called once per candidate with the running best, which it replaces only when every test passes.
// With AIF_TARGET_BY_VIEW the candidate nearest the eye's axis wins, otherwise the closest one;
// the ray comes last so that it is spent only on a candidate that would win.
void ai_ConsiderTarget(Object *robot, Object *candidate, AiTargetChoice *best, float *bestCosine,
                       float *bestDistance) {
    if (!candidate || candidate == robot || !ai_IsHostileTo(robot, candidate)) return;
    if (!boa_RoomVisibleFrom(robot->room, candidate->room)) return;
    if (ai_TargetPerceptibility(robot, candidate) <= 0) return;
    if (PlayerFlags(candidate) & (PF_DYING | PF_DEAD)) return;
    float distance = vec_Distance(&robot->pos, &candidate->pos);
    if (!(distance <= TARGET_RANGE)) return;
    float cosine = 0;
    if (robot->ai->flags & AIF_TARGET_BY_VIEW) {
        Vector3 eye, to;
        ai_EyeDirection(robot, &eye);
        vec_UnitDelta(&to, &candidate->pos, &robot->pos);
        cosine = vec_Dot(&eye, &to);
        if (!(cosine > *bestCosine)) return;
    } else if (!(distance < *bestDistance)) {
        return;
    }
    CastResult hit;
    if (CastTo(robot, &candidate->pos, CHOICE_CAST_FLAGS, &hit) != HIT_NONE) return;
    best->best = candidate;
    *bestCosine = cosine;
    *bestDistance = distance;
}

void ai_ChooseTarget(Object *robot) {
    if (!IsAi(robot)) return;
    AiRecord &r = *robot->ai;
    if (GameClock < r.next_target_time) return;
    // The next choice is due in 2 to 4.5 seconds for an aware robot and in 4 to 9 for others.
    r.next_target_time = r.awareness >= AWARE_BARELY ? GameClock + 2.0f + 2.5f * Random01()
                                                     : GameClock + 4.0f + 5.0f * Random01();
    uint32_t side = ai_SideCode(robot);
    Object *chosen = nullptr;
    if (side == SIDE_OWN_GROUP || (r.flags & AIF_PEACEFUL)) {
        chosen = nullptr;
    } else if ((side & AIF_SIDE_MASK) == SIDE_PLAYERS || side == SIDE_HOSTILE_ALL) {
        int16_t list[MAX_CANDIDATES];
        int n = fvi_ObjectsNearPoint(&robot->pos, robot->room, TARGET_RANGE, list, MAX_CANDIDATES, false,
                                     true, true, false);
        AiTargetChoice best;
        // Both start values are worse than any real candidate, so the first one that qualifies is
        // taken in either mode.
        float cosine = -2.0f, distance = 1e30f;
        for (int i = 0; i < n; i++)
            ai_ConsiderTarget(robot, &Objects[list[i]], &best, &cosine, &distance);
        chosen = best.best;
    } else if (multi_InGame()) {
        AiTargetChoice best;
        float cosine = -2.0f, distance = 1e30f;
        for (int p = 0; p < MAX_PLAYERS; p++) {
            if (!(NetPlayers[p].flags & NPF_CONNECTED) || NetPlayers[p].joinState < JOIN_STATE_PLAYING)
                continue;
            int index = Players[p].object_index;
            if (index < 0 || index >= MAX_OBJECTS || Objects[index].type == OBJ_NONE) continue;
            ai_ConsiderTarget(robot, &Objects[index], &best, &cosine, &distance);
        }
        chosen = best.best;
    } else {
        Object *current = object_FromHandle(r.target);
        Object *guide = object_FromHandle(GuideBotHandles[0]);
        bool decided = false;
        if (IsAi(current) && current->type == OBJ_ROBOT && ai_SideCode(current) == SIDE_NEUTRAL) {
            // Keeps a neutral robot as target with a chance of about 1.2 times aggression: 0.5
            // gives 60 %, and from 0.8333 up it is always kept. Otherwise the choice falls back to
            // the player's ship.
            if (static_cast<float>(rnd_Next()) * 0.8333f <= r.aggression * 32767.0f) {
                chosen = current;
                decided = true;
            }
        } else if (current) {
            // Any other live target is kept, except a guide that is not a ghost. That one is
            // dropped here so the ship can take over again once it is no longer a ghost.
            if (!(current == guide && guide->type != OBJ_GHOST)) {
                chosen = current;
                decided = true;
            }
        } else if (r.target != -1) {
            int lost = r.target;
            ai_DeliverEvent(robot, AIE_TARGET_LOST, &lost);
            r.target = -1;
        }
        if (!decided) {
            Object *ship = PlayerObject && PlayerObject->type != OBJ_NONE ? PlayerObject : nullptr;
            if (ship && ship->type == OBJ_GHOST)
                chosen = guide && guide->type != OBJ_GHOST ? guide : nullptr;
            else
                chosen = ship;
        }
    }
    ai_ChangeTarget(robot, chosen ? chosen->handle : -1);
}

void ai_TrackNeighbours(Object *robot) {
    // Emptied before any early return, so a robot that tracks nothing does not inherit the
    // previous robot's neighbours.
    AiFriends.count = AiEnemies.count = 0;
    for (AiNeighbourList *list : {&AiFriends, &AiEnemies})
        for (AiNeighbour &e : list->entries)
            e = AiNeighbour{};
    if (!IsAi(robot)) return;
    AiRecord &r = *robot->ai;
    float radius;
    // This behaviour fixes the radius and skips the flag test, but the flags still decide what is
    // listed below: with neither set, both lists stay empty.
    if (r.behaviour == 7) {
        radius = 100.0f;
    } else {
        if (!(r.flags & (AIF_TRACK_FRIENDS | AIF_TRACK_ENEMIES))) return;
        radius = ai_NeighbourRadius(robot);
        if (!(radius > 0)) return;
    }
    int16_t list[MAX_NEIGHBOURS];
    int n = fvi_ObjectsNearPoint(&robot->pos, robot->room, radius + r.avoid_friend_distance, list,
                                 MAX_NEIGHBOURS, false, false, true, false);
    Vector3 eye;
    ai_EyeDirection(robot, &eye);
    for (int i = 0; i < n; i++) {
        Object *o = &Objects[list[i]];
        if (o == robot || o->type == OBJ_POWERUP || NeverCollide(robot, o)) continue;
        AiNeighbourList *into = nullptr;
        if (r.flags & AIF_TRACK_ENEMIES) {
            if (ai_IsHostileTo(robot, o)) into = &AiEnemies;
        }
        // Hostility is tested first, so an object never lands in both lists.
        if (!into && (r.flags & AIF_TRACK_FRIENDS) && ai_IsAlliedWith(robot, o)) into = &AiFriends;
        if (!into) continue;
        Vector3 dir;
        float centre = vec_UnitDelta(&dir, &o->pos, &robot->pos);
        if (vec_Dot(&eye, &dir) < r.fov) continue;
        float distance = centre - robot->size - o->size;
        if (distance < 0) distance = 0;
        AiNeighbour entry{list[i], distance, dir};
        // Keeps the two nearest in order: distances 40, 20, 30 leave 20 and 30. This relies on a
        // reset entry holding a distance larger than any real one.
        if (distance < into->entries[0].distance) {
            into->entries[1] = into->entries[0];
            into->entries[0] = entry;
        } else if (distance < into->entries[1].distance) {
            into->entries[1] = entry;
        } else {
            continue;
        }
        if (into->count < 2) into->count++;
    }
}

// Passing -1 for id or parent matches any, and OBJ_ROBOT also accepts buildings. Equal costs keep
// the lower slot. Afterwards the room-route buffer holds the last successful search, which need
// not be the route to the returned object.
Object *ai_NearestObjectOfKind(Object *robot, int type, int id, bool skipOwnRoom, int parent) {
    if (!robot) return nullptr;
    Object *best = nullptr;
    float bestCost = 1e30f;
    for (int i = 0; i <= ObjectHighest; i++) {
        Object *o = &Objects[i];
        if (o == robot || o->type == OBJ_NONE) continue;
        if (o->type != type && !(type == OBJ_ROBOT && o->type == OBJ_BUILDING)) continue;
        if (skipOwnRoom && o->room == robot->room) continue;
        if (id != -1 && o->id != id) continue;
        if (parent != -1 && o->parent_handle != parent) continue;
        if (o->render_type == RT_NONE) continue;
        if (o->type == OBJ_ROBOT) {
            if (!IsAi(o) || !Armed(o)) continue;
            const PolyModel *pm = polymodel_Get(o->rend.pm.model_num);
            const ObjectTypeInfo *d = ai_Definition(o);
            // A robot whose only battery has a single, empty fire mask is passed over like an
            // unarmed one. The model needs no null test here because Armed has already found it.
            if (pm->num_wbs == 1 && d && d->static_wb && d->static_wb[0].num_masks == 1 &&
                d->static_wb[0].gp_fire_masks[0] == 0)
                continue;
        }
        float stored = 0;
        // The stored route length is a cheap filter: the full search runs only for rooms it puts
        // below the best cost so far.
        if (!boa_RouteLength(robot->room, o->room, 0, &stored, nullptr) || !(stored < bestCost)) continue;
        float cost = 0;
        if (!airoute_SearchRoomGraph(robot, robot->room, o->room, &cost) || !(cost < bestCost)) continue;
        best = o;
        bestCost = cost;
    }
    return best;
}

// A room qualifies if it has any bit of mask, and the robot's own room is not excluded. Returns -1
// when none can be reached, and leaves the room-route buffer changed just as the object search
// does.
int ai_NearestRoomWithFlags(Object *robot, uint32_t mask) {
    if (!robot) return -1;
    int best = -1;
    float bestCost = 1e30f;
    for (int room = 0; room <= highest_room && room < MAX_ROOMS; room++) {
        if (!Rooms[room].used || !(Rooms[room].flags & mask)) continue;
        float stored = 0;
        if (!boa_RouteLength(robot->room, room, 0, &stored, nullptr) || !(stored < bestCost)) continue;
        float cost = 0;
        if (!airoute_SearchRoomGraph(robot, robot->room, room, &cost) || !(cost < bestCost)) continue;
        best = room;
        bestCost = cost;
    }
    return best;
}

bool ai_AlwaysFalse(int, int, int, int) {
    return false;
}
