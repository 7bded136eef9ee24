#include "robots/guidebot.h"

#include "core/trace.h"

// TODO: the command menu and its network message come with robots, weapons and items.
void guidebot_SendCommand(const AiCommand *) {
    trace_Record("guidebot_SendCommand");
}
void guidebot_ShowCommandMenu() {
    trace_Record("guidebot_ShowCommandMenu");
}
