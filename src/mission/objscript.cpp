/*
 * Ties objects to their scripts: an object is bound before its first event is raised, and its
 * destroyed event goes out before its scripts are detached.
 */
#include "mission/objscript.h"

#include "core/trace.h"
#include "mission/mission.h"
#include "mission/talvor.h"
#include "objects/object.h"

void objscript_Bind(Object *obj, bool sendEvents) {
    // When the attach call returns false the object receives no events, even with sendEvents set.
    if (!obj || !talvor_AttachObjectScript(obj) || !sendEvents) return;
    if (obj->control_type == CT_AI) talvor_RaiseObjectEvent(obj->handle, EVT_AI_INIT, nullptr);
    talvor_RaiseObjectEvent(obj->handle, EVT_CREATED, nullptr);
}

void objscript_Unbind(Object *obj, bool onlyFreeing) {
    if (!obj) return;
    if (!onlyFreeing) {
        ScriptEventData data{};
        data.u.destroyed.dead = 0;
        talvor_RaiseObjectEvent(obj->handle, EVT_DESTROYED, &data);
    }
    talvor_DetachObjectScript(obj);
}

void objscript_BindAll() {
    // ObjectHighest is an index, hence the <=.
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        if (Objects[i].type != OBJ_NONE && !Objects[i].scripts) objscript_Bind(&Objects[i], true);
}

void objscript_UnbindAll() {
    trace_Record("objscript_UnbindAll");
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++)
        if (Objects[i].type != OBJ_NONE) objscript_Unbind(&Objects[i], true);
    // Closed last, once no object is bound any more.
    mission_CloseLevelDll();
}
