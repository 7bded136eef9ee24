#include "robots/ai.h"

#include "core/trace.h"
#include "objects/object.h"

int AiFrameRobotCount = 0;
int GuideBotHandles[MAX_PLAYERS] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

// TODO: goals, events and routes come with robots, weapons and items.
void ai_NotifyAllFrame() {
    trace_Record("ai_NotifyAllFrame");
}
int AiLastEvent = 0;
AiCommand AiLastCommand{};

void ai_DeliverEvent(Object *, int event, void *record) {
    trace_Record("ai_DeliverEvent");
    AiLastEvent = event;
    if (event == AIE_GUIDEBOT_COMMAND && record) AiLastCommand = *static_cast<AiCommand *>(record);
}
void ai_ClearFrameCounts() {
    AiFrameRobotCount = 0;
}
void ai_SetUpLevelRobots() {
    trace_Record("ai_SetUpLevelRobots");
}

// TODO: the AI record's fields come with robot AI.
void ai_SetupRecord(Object *, const AiSettings *) {
    trace_Record("ai_SetupRecord");
}
int ai_CurrentAnimState(const Object *obj) {
    return obj->ai ? 0 : -1;
}
