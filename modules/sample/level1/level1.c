/* The script module of the first sample level: the level script, and the script of the trigger on the
 * vault's far wall, which ends the level when the player reaches it. */
#include <stdlib.h>
#include <string.h>

#include "scriptapi.h"

#define EXPORT __attribute__((visibility("default")))

enum { SCRIPT_LEVEL = 0, SCRIPT_EXIT_TRIGGER = 1 };
/* The vault, behind the door that takes a key. */
#define VAULT_ROOM 6

static void **Table;
static H3ObjectHandle NoHandles[1];
static int NoIds[1];

EXPORT uint32_t H3ScriptInterfaceVersion(void) {
    return H3_SCRIPT_INTERFACE_VERSION;
}

EXPORT uint8_t InitializeDLL(ScriptInitBlock *block) {
    Table = block->functions;
    return 1;
}

EXPORT void ShutdownDLL(void) {
    Table = NULL;
}

EXPORT int GetGOScriptID(const char *name, uint8_t isDoor) {
    (void)name;
    (void)isDoor;
    return -1;
}

EXPORT void *CreateInstance(int id) {
    if (id != SCRIPT_LEVEL && id != SCRIPT_EXIT_TRIGGER) return NULL;
    int *instance = malloc(sizeof *instance);
    if (instance) *instance = id;
    return instance;
}

EXPORT void DestroyInstance(int id, void *instance) {
    (void)id;
    free(instance);
}

static void EndLevel(void) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.state = 1; /* done, not restarted */
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(152, &record);
}

EXPORT int16_t CallInstanceEvent(int id, void *instance, int event, ScriptEventData *data) {
    (void)instance;
    (void)data;
    if (id == SCRIPT_EXIT_TRIGGER && event == EVT_COLLIDE && Table) EndLevel();
    return H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
}

/* The vault's trigger is the level's exit. */
EXPORT int GetTriggerScriptID(int room, int face) {
    (void)face;
    return room == VAULT_ROOM ? SCRIPT_EXIT_TRIGGER : -1;
}

EXPORT int GetCOScriptList(H3ObjectHandle **handles, int **ids) {
    *handles = NoHandles;
    *ids = NoIds;
    return 0;
}

EXPORT int SaveRestoreState(H3File *file, uint8_t saving) {
    (void)file;
    (void)saving;
    return 0;
}
