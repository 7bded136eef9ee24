/* The script module of the first sample level: the level script greets the player, and once the goal of
 * reaching the vault's far wall is complete it ends the level three seconds later. */
#include <stdlib.h>
#include <string.h>

#include "scriptapi.h"

#define EXPORT __attribute__((visibility("default")))

enum { SCRIPT_LEVEL = 0, SCRIPT_EXIT_TRIGGER = 1, SCRIPT_POWERUP = 2 };
/* The vault, behind the door that takes a key. */
#define VAULT_ROOM 6
/* The level script's timer between the goal and the level's end. */
#define EXIT_TIMER_ID 1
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

/* The level's powerups, by their definitions' names. */
static const char *const Powerups[] = {"Vauss", "4PackConc"};

EXPORT int GetGOScriptID(const char *name, uint8_t isDoor) {
    if (isDoor || !name) return -1;
    for (size_t i = 0; i < sizeof Powerups / sizeof Powerups[0]; i++)
        if (strcmp(name, Powerups[i]) == 0) return SCRIPT_POWERUP;
    return -1;
}

EXPORT void *CreateInstance(int id) {
    if (id != SCRIPT_LEVEL && id != SCRIPT_EXIT_TRIGGER && id != SCRIPT_POWERUP) return NULL;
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

static void Welcome(void) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.state = 0; /* every player */
    record.color = 0x00C0FF80;
    strcpy(record.message, "Welcome to the Vault Mine.");
    strcpy(record.message2, "Welcome to the Vault Mine. Find the exit beyond the vault.");
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(155, &record);
}

static void StartExitTimer(void) {
    ScriptTimerRequest request;
    memset(&request, 0, sizeof request);
    request.flags = TIMER_REQ_LEVEL;
    request.id = EXIT_TIMER_ID;
    request.repeat_count = 1;
    request.owner = -1;
    request.watched = -1;
    request.interval = EXIT_DELAY;
    ((fn_AddTimer)Table[SLOT_ADD_TIMER])(&request);
}

/* A ship that touches a powerup picks it up, when the powerup give knows it. */
static void PickUp(const ScriptEventData *data) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.object = data->me;
    record.other = data->u.object.other;
    record.with_effect = 1;
    ((fn_GivePowerup)Table[SLOT_GIVE_POWERUP])(&record);
}

EXPORT int16_t CallInstanceEvent(int id, void *instance, int event, ScriptEventData *data) {
    (void)instance;
    if (id == SCRIPT_POWERUP && event == EVT_COLLIDE && data && Table && Table[SLOT_GIVE_POWERUP])
        PickUp(data);
    if (id != SCRIPT_LEVEL || !Table) return H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
    if (event == EVT_CREATED) Welcome();
    if (event == EVT_LEVEL_GOAL_COMPLETE) StartExitTimer();
    if (event == EVT_TIMER && data && data->u.timer.id == EXIT_TIMER_ID) EndLevel();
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
