/* The script module of the second sample level: the level script greets the player on the crater fields,
 * and once the goal of reaching the bunker's radio mast is complete it ends the level, and with it the
 * mission, after a three-second white-out and a caption. */
#include <stdlib.h>
#include <string.h>

#include "scriptapi.h"

#define EXPORT __attribute__((visibility("default")))

enum { SCRIPT_LEVEL = 0 };
/* The white-out between the goal and the level's end, in seconds. */
#define EXIT_DELAY 3.0f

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
    if (id != SCRIPT_LEVEL) return NULL;
    int *instance = malloc(sizeof *instance);
    if (instance) *instance = id;
    return instance;
}

EXPORT void DestroyInstance(int id, void *instance) {
    (void)id;
    free(instance);
}

static void Welcome(void) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.state = 0; /* every player */
    record.color = 0x00C0FF80;
    strcpy(record.message, "The Outpost.");
    strcpy(record.message2, "The Outpost. Fly to the radio mast by the bunker.");
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(155, &record);
}

static void EndLevel(void) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.state = 1; /* done, not restarted */
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(152, &record);
}

static void WhiteOut(void) {
    CannedCinematic canned;
    memset(&canned, 0, sizeof canned);
    canned.kind = 5;
    canned.camera_path = -1;
    canned.ship_path = -1;
    canned.duration = EXIT_DELAY;
    canned.text = "The outpost is reached.|The mission is flown.";
    ((fn_CinematicCanned)Table[SLOT_CINEMATIC_CANNED])(&canned);
}

EXPORT int16_t CallInstanceEvent(int id, void *instance, int event, ScriptEventData *data) {
    (void)instance;
    (void)data;
    if (id != SCRIPT_LEVEL || !Table) return H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
    if (event == EVT_CREATED) Welcome();
    if (event == EVT_LEVEL_GOAL_COMPLETE) {
        if (Table[SLOT_CINEMATIC_CANNED])
            WhiteOut();
        else
            EndLevel();
    }
    return H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
}

EXPORT int GetTriggerScriptID(int room, int face) {
    (void)room;
    (void)face;
    return -1;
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
