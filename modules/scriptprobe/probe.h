/* What the script probe shares with the tests that drive it: the log of its calls and the steps of a
 * scenario. */
#ifndef H3_SCRIPTPROBE_H
#define H3_SCRIPTPROBE_H

#include "scriptapi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Log entries. */
enum {
    PROBE_INIT = 1,
    PROBE_SHUTDOWN,
    PROBE_GOID,
    PROBE_CREATE,
    PROBE_DESTROY,
    PROBE_EVENT,
    PROBE_TRIGGER_ID,
    PROBE_CO_LIST,
    PROBE_SAVE_RESTORE,
    PROBE_SLOT /* id: the slot, event: the result (as int, floats as their bits) */
};

typedef struct ProbeCall {
    int32_t entry;
    int32_t id;
    int32_t event;
    int32_t reserved;
    uint8_t data[32]; /* the event record; the first bytes of other arguments */
} ProbeCall;

/* Scenario steps. A step with `when` of an event acts when that event reaches a script with id `id`
 * (-1 any): slot >= 0 calls that table slot, PROBE_DO_ANSWER answers a. Steps with the other `when`
 * values configure the module. */
enum {
    PROBE_ON_TRIGGER = 1,     /* GetTriggerScriptID(a room, b face) gives c */
    PROBE_ON_CUSTOM = 2,      /* the custom-object list holds handle a with script c */
    PROBE_ON_GOID = 3,        /* GetGOScriptID(p name) gives c */
    PROBE_ON_NO_INSTANCE = 4, /* CreateInstance(c) gives null */
    PROBE_ON_SAVE = 5,        /* SaveRestoreState writes a bytes when saving, reads b when restoring */
    PROBE_DO_ANSWER = -1,
    PROBE_DO_SET_FLOAT = -2 /* writes f into the event record at byte a */
};

typedef struct ProbeStep {
    int32_t when;
    int32_t id;
    int32_t slot;
    int32_t a, b, c;
    float f;
    void *p;
} ProbeStep;

/* The arguments of the slots called with an argument block (PROBE_ARGS in `c`, the block in `p`): ints,
 * floats and pointers in the order of the slot's parameters of each kind. */
#define PROBE_ARGS 0x7A11
typedef struct ProbeArgs {
    int32_t i[10];
    float f[4];
    void *p[4];
} ProbeArgs;

typedef void (*ProbeScenarioFn)(const ProbeStep *steps, int count);
typedef const ProbeCall *(*ProbeLogFn)(int *count);

#ifdef __cplusplus
}
#endif
#endif
