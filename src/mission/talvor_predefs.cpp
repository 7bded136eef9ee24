// The function table handed to script modules.
#include "core/gameframe.h"
#include "mission/scriptsafe.h"
#include "mission/talvor.h"
#include "objects/object.h"
#include "world/trigger.h"

namespace {
void predef_Empty() {}

uint8_t predef_SendObjectEvent(H3ObjectHandle handle, int event, ScriptEventData *data) {
    if (!object_FromHandle(handle)) return 0;
    return talvor_RaiseObjectEvent(handle, event, data);
}

uint8_t predef_SendTriggerEvent(int trigger, int event, ScriptEventData *data) {
    if (trigger < 0 || trigger >= trigger_count || trigger >= MAX_TRIGGERS) return 0;
    return talvor_RaiseTriggerEvent(trigger, event, data);
}

float predef_GameTimeNow() {
    return GameClock;
}
float predef_LastFrameTime() {
    return FrameDuration;
}

template <typename Fn> void *Slot(Fn fn) {
    return reinterpret_cast<void *>(fn);
}
} // namespace

// TODO: the other slots come with the script function table.
void talvor_FillFunctionTable(void **table) {
    for (int i = 0; i < H3_FUNCTION_SLOTS; i++)
        table[i] = nullptr;
    table[SLOT_EMPTY] = Slot(predef_Empty);
    table[SLOT_EMPTY_79] = Slot(predef_Empty);
    table[SLOT_PERFORM] = Slot(static_cast<fn_ScriptSafe>(scriptsafe_Perform));
    table[SLOT_QUERY] = Slot(static_cast<fn_ScriptSafe>(scriptsafe_Query));
    table[SLOT_SEND_OBJECT_EVENT] = Slot(static_cast<fn_SendObjectEvent>(predef_SendObjectEvent));
    table[SLOT_SEND_TRIGGER_EVENT] = Slot(static_cast<fn_SendTriggerEvent>(predef_SendTriggerEvent));
    table[SLOT_KILL_TIMER] = Slot(static_cast<fn_Handle>(talvor_KillTimer));
    table[SLOT_ADD_TIMER] = Slot(static_cast<fn_AddTimer>(talvor_AddTimer));
    table[SLOT_GAME_TIME] = Slot(static_cast<fn_Float>(predef_GameTimeNow));
    table[SLOT_FRAME_TIME] = Slot(static_cast<fn_Float>(predef_LastFrameTime));
    table[SLOT_IS_TIMER_LIVE] = Slot(static_cast<fn_IsTimerLive>(talvor_IsTimerLive));
    table[SLOT_KILL_TIMER_BY_ID] = Slot(static_cast<fn_Int>(talvor_KillTimerById));
}
