#include "robots/ai.h"

#include "core/trace.h"
#include "objects/object.h"

int AiFrameRobotCount = 0;
int GuideBotHandles[MAX_PLAYERS] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

// TODO: goals, events and routes come with robots, weapons and items.
void ai_NotifyAllFrame() { trace_Record("ai_NotifyAllFrame"); }
void ai_DeliverEvent(Object *, int, void *) { trace_Record("ai_DeliverEvent"); }
void ai_ClearFrameCounts() { AiFrameRobotCount = 0; }
