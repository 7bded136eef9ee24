/*
 * Keeps a fixed table of face triggers and turns contact between objects and room faces into
 * script events. A contact is matched to a record by room and face, filtered by the record's flags
 * and activator mask, and then raised as a collide event under the record's table index. One-shot
 * records are retired afterwards, and level goals are told if the record asks for it.
 * trigger_count alone decides which records are live.
 */
#include "world/trigger.h"

#include <cstring>

#include "core/errors/exithandlers.h"
#include "core/clock.h"
#include "core/trace.h"
#include "mission/levelgoal.h"
#include "objects/simcalls.h"
#include "scriptapi.h"
#include "objects/object.h"
#include "world/room.h"

FaceTrigger Triggers[MAX_TRIGGERS];
int trigger_count = 0;

namespace {

constexpr int GOAL_EVENT_TRIGGER = 3;
constexpr int GOAL_VALUE_TRIGGER = 0x100;

// Gives the activator bit to test against a trigger's mask. A weapon counts for whoever stands at
// the root of its parents, and buildings count as robots. 0 matches no mask, so other objects set
// nothing off.
int16_t ActivatorOf(Object *object) {
    switch (object->type) {
    case OBJ_PLAYER:
        return TA_PLAYER;
    case OBJ_ROBOT:
    case OBJ_BUILDING:
        return TA_ROBOT;
    case OBJ_CLUTTER:
        return TA_CLUTTER;
    case OBJ_WEAPON: {
        Object *root = object_GetRootParent(object);
        if (root->type == OBJ_PLAYER) return TA_PLAYER_WEAPON;
        if (root->type == OBJ_ROBOT || root->type == OBJ_BUILDING) return TA_ROBOT_WEAPON;
        return 0;
    }
    default:
        return 0;
    }
}

bool InTable(int index) {
    return index >= 0 && index < trigger_count && index < MAX_TRIGGERS;
}

} // namespace

void trigger_Init() {
    trace_Record("trigger_Init");
    static bool registered = false;
    for (FaceTrigger &t : Triggers) {
        std::memset(&t, 0, sizeof t);
        t.room = -1;
        t.face = -1;
        t.script_id = -1;
    }
    trigger_count = 0;
    // The result is kept across calls, so the exit handler is not registered again once that has
    // succeeded.
    if (!registered) registered = exit_Register(trigger_FreeAtExit);
}

// The records keep their old contents; a count of 0 is enough to hide them from the searches and
// index checks.
void trigger_FreeAtExit() {
    trigger_count = 0;
}

FaceTrigger *trigger_FindByFace(int room, int face) {
    for (int i = 0; i < trigger_count && i < MAX_TRIGGERS; i++)
        if (Triggers[i].room == room && Triggers[i].face == face) return &Triggers[i];
    return nullptr;
}

void trigger_ObjectTouchedFace(int room, int face, Object *object, bool touched) {
    if (!object || room < 0 || room > highest_room || room_IsCell(room) || !Rooms[room].used) return;
    if (face < 0 || face >= Rooms[room].face_count) return;
    RoomFace &f = Rooms[room].faces[face];
    if (!(f.flags & FACEF_TRIGGER)) return;
    FaceTrigger *t = trigger_FindByFace(room, face);
    // Disabled can be undone through trigger_SetEnabled; dead cannot.
    if (!t || (t->flags & (TF_DISABLED | TF_DEAD))) return;
    // Portal triggers fire on crossing only.
    if (f.portal != -1 && touched) return;
    if (!(ActivatorOf(object) & t->activators)) return;
    int index = static_cast<int>(t - Triggers);
    ScriptEventData data{};
    data.u.object.other = object->handle;
    SimScript.raiseTriggerEvent(index, EVT_COLLIDE, &data);
    // The event is raised before the record is marked dead. A face without a portal is also marked
    // destroyed, while a portal face keeps its flags.
    if (t->flags & TF_ONESHOT) {
        t->flags |= TF_DEAD;
        if (f.portal == -1) f.flags |= FACEF_DESTROYED;
    }
    if (t->flags & TF_TELL_GOALS) LevelGoals.ReportEvent(GOAL_EVENT_TRIGGER, GOAL_VALUE_TRIGGER, index);
}

void trigger_SetEnabled(int index, bool enabled) {
    if (!InTable(index)) return;
    if (enabled)
        Triggers[index].flags = static_cast<int16_t>(Triggers[index].flags & ~TF_DISABLED);
    else
        Triggers[index].flags |= TF_DISABLED;
}

bool trigger_IsEnabled(int index) {
    return InTable(index) && !(Triggers[index].flags & TF_DISABLED);
}
