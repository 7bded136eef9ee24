/*
 * Holds on to the game's function table from InitializeDLL until ShutdownDLL and sends a level's
 * greeting and ending through it. Welcome and GoalComplete index Table without testing it, so they
 * may run between those two calls alone. GoalComplete looks at the canned cinematic's slot to
 * choose between the white-out and a direct end.
 */
#include "levelscript.h"

#include <stdlib.h>
#include <string.h>

void **Table;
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

EXPORT void DestroyInstance(int id, void *instance) {
    (void)id;
    /* The level modules' CreateInstance takes its memory from malloc, so free matches it, and a
       null instance is harmless. */
    free(instance);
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

void Welcome(const char *message, const char *message2) {
    ScriptSafeRecord record;
    /* Fields not set below reach the game as zero. */
    memset(&record, 0, sizeof record);
    record.state = 0; /* every player */
    record.color = 0x00C0FF80;
    strcpy(record.message, message);
    strcpy(record.message2, message2);
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(155, &record);
}

static void EndLevel(void) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.state = 1; /* done, not restarted */
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(152, &record);
}

static void WhiteOut(const char *text) {
    CannedCinematic canned;
    memset(&canned, 0, sizeof canned);
    canned.kind = 5;
    canned.camera_path = -1;
    canned.ship_path = -1;
    canned.duration = EXIT_DELAY;
    canned.text = text;
    ((fn_CinematicCanned)Table[SLOT_CINEMATIC_CANNED])(&canned);
}

void GoalComplete(const char *text) {
    if (Table[SLOT_CINEMATIC_CANNED])
        WhiteOut(text);
    else
        EndLevel();
}
