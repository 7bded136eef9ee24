/* The script module of the second sample level: the level script greets the player on the crater fields,
 * and once the goal of reaching the bunker's radio mast is complete it ends the level, and with it the
 * mission, after a three-second white-out and a caption. */
#include <stdlib.h>

#include "levelscript.h"

enum { SCRIPT_LEVEL = 0 };

EXPORT int GetGOScriptID(const char *name, uint8_t isDoor) {
    (void)name;
    (void)isDoor;
    return -1;
}

EXPORT void *CreateInstance(int id) {
    if (id != SCRIPT_LEVEL) return NULL;
    int *instance = malloc(sizeof *instance);
    if (instance) *instance = id;
    return instance;
}

EXPORT int16_t CallInstanceEvent(int id, void *instance, int event, ScriptEventData *data) {
    (void)instance;
    (void)data;
    if (id != SCRIPT_LEVEL || !Table) return H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
    if (event == EVT_CREATED) Welcome("The Outpost.", "The Outpost. Fly to the radio mast by the bunker.");
    if (event == EVT_LEVEL_GOAL_COMPLETE) GoalComplete("The outpost is reached.|The mission is flown.");
    return H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
}

EXPORT int GetTriggerScriptID(int room, int face) {
    (void)room;
    (void)face;
    return -1;
}
