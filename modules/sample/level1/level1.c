/* The script module of the first sample level: the level script greets the player with a caption and a
 * radio transmission, and once the goal of reaching the vault's far wall is complete it moves the music on
 * to the region past the exit and ends the level with a three-second white-out and a caption. The doors
 * open to a ship that bumps them holding their keys; the vault's key lies in the store. */
#include <stdlib.h>
#include <string.h>

#include "levelscript.h"

enum { SCRIPT_LEVEL = 0, SCRIPT_EXIT_TRIGGER = 1, SCRIPT_POWERUP = 2, SCRIPT_DOOR = 3, SCRIPT_KEY = 4 };
/* The vault, behind the door that takes a key. */
#define VAULT_ROOM 6
/* The sentry of the mist hall, by its level handle, and the route it flies back and forth. */
#define MIST_SENTRY 9
#define MIST_PATROL "Mist patrol"
#define ROUTE_REVERSES 0x400000
/* The vault key's bit among the eight a player can hold, counted from 1. */
#define VAULT_KEY 1
/* A door that refuses a ship says so at most this often, in seconds: a ship pushing at it touches it
 * every frame. */
#define REFUSAL_INTERVAL 3.0f

/* The level's powerups, by their definitions' names. */
static const char *const Powerups[] = {"Vauss", "4PackConc", "Shield"};

EXPORT int GetGOScriptID(const char *name, uint8_t isDoor) {
    if (isDoor) return SCRIPT_DOOR;
    if (!name) return -1;
    if (strcmp(name, "Vault key") == 0) return SCRIPT_KEY;
    for (size_t i = 0; i < sizeof Powerups / sizeof Powerups[0]; i++)
        if (strcmp(name, Powerups[i]) == 0) return SCRIPT_POWERUP;
    return -1;
}

/* Every instance knows its script; a door's also when it last refused a ship. */
typedef struct DoorScript {
    int id;
    float refused_at;
} DoorScript;

EXPORT void *CreateInstance(int id) {
    if (id < SCRIPT_LEVEL || id > SCRIPT_KEY) return NULL;
    DoorScript *instance = malloc(sizeof *instance);
    if (instance) {
        instance->id = id;
        instance->refused_at = -REFUSAL_INTERVAL;
    }
    return instance;
}

/* A radio transmission greets the player too, streamed from the archive. */
static void Transmission(void) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.state = 0; /* every player */
    record.volume = 1.0f;
    strcpy(record.name, "radio.ksf");
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(112, &record);
}

/* The music moves past the exit at its next switch point. */
static void MusicRegion(int region) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.state = 0; /* every player */
    record.index = region;
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(156, &record);
}

/* The mist's sentry flies its patrol from end to end and back, until something else takes its mind. */
static void StartPatrol(void) {
    if (!Table[SLOT_LOOKUP_PATH] || !Table[SLOT_AI_GO_ALONG_PATH]) return;
    int path = ((fn_NameToInt)Table[SLOT_LOOKUP_PATH])(MIST_PATROL);
    if (path < 0) return;
    ((fn_AIGoAlongPath)Table[SLOT_AI_GO_ALONG_PATH])(MIST_SENTRY, path, -1, ROUTE_REVERSES, 3);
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

static float GameTime(void) {
    return Table[SLOT_GAME_TIME] ? ((fn_Float)Table[SLOT_GAME_TIME])() : 0.0f;
}

/* A door bumped by a ship opens when the ship holds its keys; a player it refuses is told why. */
static void Bump(DoorScript *door, const ScriptEventData *data) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.object = data->me;
    record.other = data->u.object.other;
    ((fn_ScriptSafe)Table[SLOT_QUERY])(174, &record);
    if (record.state) {
        memset(&record, 0, sizeof record);
        record.object = data->me;
        ((fn_ScriptSafe)Table[SLOT_PERFORM])(171, &record);
        return;
    }
    float now = GameTime();
    if (now - door->refused_at < REFUSAL_INTERVAL || !Table[SLOT_HUD_TEXT_TO_PLAYER]) return;
    door->refused_at = now;
    ((fn_HudTextToPlayer)Table[SLOT_HUD_TEXT_TO_PLAYER])(data->u.object.other, "This door needs a key.");
}

/* The vault key goes to the player who touches it, into the inventory, with a word on the HUD. */
static void TakeKey(const ScriptEventData *data) {
    ScriptSafeRecord record;
    memset(&record, 0, sizeof record);
    record.object = data->me;
    record.other = data->u.object.other;
    record.index = VAULT_KEY;
    strcpy(record.message, "Vault key");
    ((fn_ScriptSafe)Table[SLOT_PERFORM])(62, &record);
    if (Table[SLOT_HUD_TEXT_TO_PLAYER])
        ((fn_HudTextToPlayer)Table[SLOT_HUD_TEXT_TO_PLAYER])(data->u.object.other,
                                                             "You have the vault key. It opens the vault.");
}

EXPORT int16_t CallInstanceEvent(int id, void *instance, int event, ScriptEventData *data) {
    if (id == SCRIPT_POWERUP && event == EVT_COLLIDE && data && Table && Table[SLOT_GIVE_POWERUP])
        PickUp(data);
    if (id == SCRIPT_DOOR && event == EVT_COLLIDE && data && instance && Table) Bump(instance, data);
    if (id == SCRIPT_KEY && event == EVT_COLLIDE && data && Table) TakeKey(data);
    if (id != SCRIPT_LEVEL || !Table) return H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
    if (event == EVT_CREATED) {
        Welcome("Welcome to the Vault Mine.", "Welcome to the Vault Mine. Find the exit beyond the vault.");
        Transmission();
        StartPatrol();
    }
    if (event == EVT_LEVEL_GOAL_COMPLETE) MusicRegion(1);
    if (event == EVT_LEVEL_GOAL_COMPLETE) GoalComplete("The vault is breached.|Well flown, pilot.");
    return H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
}

/* The vault's trigger is the level's exit. */
EXPORT int GetTriggerScriptID(int room, int face) {
    (void)face;
    return room == VAULT_ROOM ? SCRIPT_EXIT_TRIGGER : -1;
}
