/* A script module for the tests: it logs every call the game makes into it and, on the events a
 * scenario names, calls the game back through its function table. */
#include <stdlib.h>
#include <string.h>

#include "probe.h"

#define EXPORT __attribute__((visibility("default")))
#define MAX_LOG 4096
#define MAX_STEPS 256

/* Entries below LogCount are valid. The array is reused from index 0 when a new scenario is
   loaded. */
static ProbeCall Log[MAX_LOG];
static int LogCount;
static ProbeStep Steps[MAX_STEPS];
static int StepCount;
static void **Table;
/* Static because GetCOScriptList hands the game pointers to both arrays. One step adds at most one
   entry, so MAX_STEPS entries are enough. */
static H3ObjectHandle CustomHandles[MAX_STEPS];
static int CustomIds[MAX_STEPS];

/* Appends one entry to the log. Once MAX_LOG entries are in, later calls are dropped, so a full
   log keeps the earliest ones. Data longer than the entry's 32 bytes is cut: a 40-character name
   keeps its first 32 characters and loses its terminator, so a reader must not count on finding
   one. */
static void Note(int entry, int id, int event, const void *data, size_t length) {
    if (LogCount >= MAX_LOG) return;
    ProbeCall *call = &Log[LogCount++];
    /* The slot may still hold an entry of an earlier scenario; clearing it leaves zeros behind
       data shorter than the field. */
    memset(call, 0, sizeof *call);
    call->entry = entry;
    call->id = id;
    call->event = event;
    if (data) memcpy(call->data, data, length < sizeof call->data ? length : sizeof call->data);
}

/* Starts a new scenario: the log is emptied and the steps replaced. A null list leaves the module
   with no steps, and a list longer than MAX_STEPS is cut to its first 256. The steps are copied,
   but their p pointers still lead to the caller's memory, which must last as long as the scenario
   does. */
EXPORT void probe_Scenario(const ProbeStep *steps, int count) {
    LogCount = 0;
    StepCount = 0;
    for (int i = 0; steps && i < count && i < MAX_STEPS; i++)
        Steps[StepCount++] = steps[i];
}

/* Gives the live array, not a copy: calls logged later add entries behind the count returned here,
   and the next probe_Scenario lets them be overwritten. */
EXPORT const ProbeCall *probe_Log(int *count) {
    *count = LogCount;
    return Log;
}

EXPORT uint32_t H3ScriptInterfaceVersion(void) {
#ifdef PROBE_WRONG_VERSION
    /* One above the header's version, so this build reports a version that differs from the one it
       was compiled against. */
    return H3_SCRIPT_INTERFACE_VERSION + 1;
#else
    return H3_SCRIPT_INTERFACE_VERSION;
#endif
}

EXPORT uint8_t InitializeDLL(ScriptInitBlock *block) {
    /* The name is logged with its terminator. A null name passes length 0 and leaves the entry's
       data zeroed. */
    Note(PROBE_INIT, block->module_index, (int)block->stamp, block->name,
         block->name ? strlen(block->name) + 1 : 0);
    /* Kept even in the build that answers 0 below. */
    Table = block->functions;
#ifdef PROBE_KEEP
    block->keep = 1;
#endif
#ifdef PROBE_INIT_FALSE
    return 0;
#else
    return 1;
#endif
}

EXPORT void ShutdownDLL(void) {
    Note(PROBE_SHUTDOWN, 0, 0, NULL, 0);
}

EXPORT int GetGOScriptID(const char *name, uint8_t isDoor) {
    /* Stays -1 when no step names this object. The loop runs on after a match, so of several steps
       with the same name the last one decides. */
    int id = -1;
    for (int i = 0; i < StepCount; i++)
        if (Steps[i].when == PROBE_ON_GOID && Steps[i].p && strcmp((const char *)Steps[i].p, name) == 0)
            id = Steps[i].c;
    /* Logged after the search, so the entry's id is the answer given. */
    Note(PROBE_GOID, id, isDoor, name, strlen(name) + 1);
    return id;
}

/* A refusal asked for by the scenario is logged with event 0, other calls with event 1. */
EXPORT void *CreateInstance(int id) {
    for (int i = 0; i < StepCount; i++)
        if (Steps[i].when == PROBE_ON_NO_INSTANCE && Steps[i].c == id) {
            Note(PROBE_CREATE, id, 0, NULL, 0);
            return NULL;
        }
    int *instance = malloc(sizeof *instance);
    /* The instance carries its own id, which DestroyInstance reads back for the log. */
    if (instance) *instance = id;
    Note(PROBE_CREATE, id, 1, NULL, 0);
    return instance;
}

EXPORT void DestroyInstance(int id, void *instance) {
    /* Logs the id the game passes beside the one stored at creation, so a test can see whether the
       two agree; -1 stands for a null instance. The read has to come before the free. */
    Note(PROBE_DESTROY, id, instance ? *(int *)instance : -1, NULL, 0);
    free(instance);
}

/* Copies the bits rather than converting the value, since a conversion would turn 0.5 into 0. For
   example, 1.0f comes back as 0x3F800000, and a test recovers the float by copying the other way. */
static int FloatBits(float f) {
    int i;
    memcpy(&i, &f, sizeof i);
    return i;
}

/* Slot 28: the type arguments by goal type, with C's promotions. */
static int PushGoal(void *fn, const ProbeArgs *a) {
    fn_AIPushGoal push = (fn_AIPushGoal)fn;
    /* The first five ints and the first float are common to all goal types. The type's own
       arguments start at i[5], f[1] and p[0]. */
    int h = a->i[0], type = a->i[1], level = a->i[2], notify = a->i[3], flags = a->i[4];
    float priority = a->f[0];
    switch (type) {
    case 0x2:
        /* A float in a variable argument list travels as a double; the cast spells that out. */
        return push(h, type, level, priority, notify, flags, a->i[5], (double)a->f[1]);
    case 0x8:
    case 0x100:
        /* The longest list: it uses all ten ints of the block, with the float standing between
           i[7] and i[8]. */
        return push(h, type, level, priority, notify, flags, a->i[5], a->i[6], a->i[7], (double)a->f[1],
                    a->i[8], a->i[9]);
    case 0x20:
        return push(h, type, level, priority, notify, flags);
    case 0x400:
    case 0x100000:
        return push(h, type, level, priority, notify, flags, a->p[0], a->i[5]);
    case 0x1000:
        return push(h, type, level, priority, notify, flags, a->p[0]);
    case 0x4000:
        return push(h, type, level, priority, notify, flags, a->i[5], a->i[6], a->i[7], a->i[8]);
    case 0x40000:
        return push(h, type, level, priority, notify, flags, a->i[5], a->i[6]);
    default:
        /* Types without a case of their own pass one int. */
        return push(h, type, level, priority, notify, flags, a->i[5]);
    }
}

/* A cinematic's callback inside the module: logged as slot 94 with 1000 + the stage. */
static void ProbeCinematic(int stage) {
    /* The slot's own result is logged under the same entry and slot number. The offset keeps a
       stage from reading as a small result: stage 2 appears as 1002. */
    Note(PROBE_SLOT, SLOT_CINEMATIC_BEGIN, 1000 + stage, NULL, 0);
}

/* Calls the slot with the parameter types it expects, taking them from the argument block. The
   result comes back as an int for the log, and functions whose result is not used give 0. */
static int CallWithArgs(void *fn, int slot, const ProbeArgs *a) {
    const int *i = a->i;
    const float *f = a->f;
    void *const *p = a->p;
    switch (slot) {
    case SLOT_PRELOAD_SOUND:
        ((fn_Name)fn)((const char *)p[0]);
        return 0;
    case SLOT_GUN_POINT_PLACE:
    case SLOT_GROUND_POINT_PLACE:
        ((fn_PointPlace)fn)(i[0], i[1], (H3Vector *)p[0], (H3Vector *)p[1]);
        return 0;
    case SLOT_ATTACHED_PARENT:
        return ((fn_HandleToHandle)fn)(i[0]);
    case SLOT_JOIN_BY_POINTS:
        return ((fn_JoinByPoints)fn)(i[0], i[1], i[2], i[3], (uint8_t)i[4]);
    case SLOT_JOIN_BY_RADIUS:
        return ((fn_JoinByRadius)fn)(i[0], i[1], i[2], f[0]);
    case SLOT_DETACH_FROM_PARENT:
    case SLOT_DETACH_ALL:
        ((fn_Handle)fn)(i[0]);
        return 0;
    case SLOT_DETACH_CHILD:
    case SLOT_AI_APPLY_BEHAVIOUR:
    case SLOT_AI_DROP_GOAL:
        ((fn_HandleInt)fn)(i[0], i[1]);
        return 0;
    case SLOT_CAST_RAY:
        /* Each kind is counted by itself: the third int, i[2], follows f[0] here because only two
           ints came before it. */
        return ((fn_CastRay)fn)(i[0], (const H3Vector *)p[0], (const H3Vector *)p[1], i[1], f[0], i[2],
                                (ScriptCastResult *)p[2]);
    case SLOT_AI_GO_ALONG_PATH:
        return ((fn_AIGoAlongPath)fn)(i[0], i[1], i[2], i[3], i[4]);
    case SLOT_AI_SET_ENABLED:
        return ((fn_AISetEnabled)fn)(i[0], (uint8_t)i[1]);
    case SLOT_AI_FACE_DIRECTION:
        return ((fn_AIFaceDirection)fn)(i[0], (const H3Vector *)p[0], (const H3Vector *)p[1]);
    case SLOT_AI_QUERY:
        ((fn_AIQueryStub)fn)((H3Vector *)p[0], i[0], i[1], f[0], (int *)p[1]);
        return 0;
    case SLOT_AI_ADD_GOAL_CONDITION:
        return ((fn_AIAddGoalCondition)fn)(i[0], i[1], i[2], i[3], i[4], p[0]);
    case SLOT_AI_PUSH_GOAL:
        return PushGoal(fn, a);
    case SLOT_ACCESS_AI:
        ((fn_AccessAi)fn)(i[0], (uint8_t)i[1], i[2], p[0]);
        return 0;
    case SLOT_AI_NEAREST:
        return ((fn_AINearest)fn)(i[0], i[1], i[2], (uint8_t)i[3], i[4]);
    case SLOT_RANDOM_POINT:
        ((fn_RandomPointIn)fn)((H3Vector *)p[0], i[0]);
        return 0;
    case SLOT_AI_NEAREST_ROOM:
    case SLOT_AI_CURRENT_GOAL:
        return ((fn_HandleToInt)fn)(i[0]);
    case SLOT_PATH_DISTANCE:
        /* The distance is logged as its bits, so the int result loses no precision. */
        return FloatBits(((fn_PathDistance)fn)(i[0], i[1]));
    case SLOT_AI_GOAL_FLAGS:
        return ((fn_AIGoalFlags)fn)(i[0], i[1], i[2], (uint8_t)i[3]);
    case SLOT_AI_GOAL_VALUE:
        ((fn_AIGoalSetValue)fn)(i[0], i[1], f[0]);
        return 0;
    case SLOT_GIVE_POWERUP:
        return ((fn_GivePowerup)fn)((ScriptSafeRecord *)p[0]);
    case SLOT_SPAWN_OBJECT:
        return ((fn_SpawnObject)fn)(i[0], i[1], i[2], (const H3Vector *)p[0], (const H3Matrix *)p[1], i[3],
                                    (const H3Vector *)p[2]);
    case SLOT_ACCESS_BATTERY:
        ((fn_AccessBattery)fn)(i[0], i[1], (uint8_t)i[2], i[3], p[0], i[4]);
        return 0;
    case SLOT_ACCESS_MATCEN:
        ((fn_AccessMatcen)fn)(i[0], (uint8_t)i[1], i[2], p[0], i[3]);
        return 0;
    case SLOT_MATCEN_RESTART:
        ((fn_Int)fn)(i[0]);
        return 0;
    case SLOT_MATCEN_COPY:
        ((fn_IntInt)fn)(i[0], i[1]);
        return 0;
    case SLOT_MATCEN_CREATE:
    case SLOT_LOOKUP_MATCEN:
    case SLOT_LOOKUP_MATCEN_RAW:
    case SLOT_LOOKUP_SOUND:
    case SLOT_LOOKUP_SOUND_2:
    case SLOT_LOOKUP_GOAL:
        return ((fn_NameToInt)fn)((const char *)p[0]);
    case SLOT_ACCESS_PLAYER:
        ((fn_AccessObject)fn)(i[0], (uint8_t)i[1], i[2], p[0], i[3]);
        return 0;
    case SLOT_PLAY_OBJECT_ANIM:
        ((fn_PlayObjectAnim)fn)(i[0], f[0], f[1], f[2], (uint8_t)i[1], (int16_t)i[2], (uint8_t)i[3]);
        return 0;
    case SLOT_HUD_TEXT_TO_PLAYER:
        ((fn_HudTextToPlayer)fn)(i[0], (const char *)p[0]);
        return 0;
    case SLOT_GHOST_OBJECT:
        ((fn_GhostObject)fn)(i[0], (uint8_t)i[1]);
        return 0;
    case SLOT_SET_BURNING:
        ((fn_SetBurning)fn)(i[0], f[0], f[1]);
        return 0;
    case SLOT_PLAY_2D_TO_PLAYER:
        return ((fn_Play2dToPlayer)fn)(i[0], i[1], f[0]);
    case SLOT_PLAY_3D_ON_OBJECT:
        return ((fn_Play3dOnObject)fn)(i[0], i[1]);
    case SLOT_AI_IS_FRIEND:
    case SLOT_AI_IS_ENEMY:
    case SLOT_CAN_REACH_OBJECT:
        return ((fn_HandlePair)fn)(i[0], i[1]);
    case SLOT_ACCESS_AI_GOAL:
        ((fn_AccessAiGoal)fn)(i[0], i[1], (uint8_t)i[2], i[3], p[0], i[4]);
        return 0;
    case SLOT_GATHER_NEARBY:
        return ((fn_GatherNearby)fn)((const H3Vector *)p[0], i[0], f[0], (H3ObjectHandle *)p[1], i[1], i[2],
                                     i[3], i[4], i[5]);
    case SLOT_CINEMATIC_BEGIN: /* i[0] set: the request takes the module's own callback */
        /* Written into the test's own request, which still holds this callback after the call.
           With i[0] at 0 the request goes out with the callback the test gave it. */
        if (p[0] && i[0]) ((CinematicRequest *)p[0])->callback = ProbeCinematic;
        return ((fn_CinematicBegin)fn)((CinematicRequest *)p[0], (const char *)p[1]);
    case SLOT_CINEMATIC_END:
        ((fn_CinematicEnd)fn)();
        return 0;
    case SLOT_SPAWN_VISUAL_EFFECT:
        return ((fn_SpawnVisualEffect)fn)(i[0], (const H3Vector *)p[0], i[1], i[2], f[0]);
    case SLOT_ALLOW_SHIP:
        ((fn_AllowShip)fn)((const char *)p[0], (uint8_t)i[0]);
        return 0;
    case SLOT_IS_SHIP_ALLOWED:
        return ((fn_IsShipAllowed)fn)((const char *)p[0]);
    case SLOT_CINEMATIC_CANNED:
        ((fn_CinematicCanned)fn)((CannedCinematic *)p[0]);
        return 0;
    case SLOT_ACCESS_LEVEL_GOAL:
        ((fn_AccessLevelGoal)fn)((uint8_t)i[0], i[1], p[0], i[2], i[3]);
        return 0;
    case SLOT_INFLICT_DAMAGE:
        ((fn_InflictDamage)fn)(i[0], i[1], i[2], i[3], f[0], f[1]);
        return 0;
    case SLOT_CAN_REACH_ROOM:
        return ((fn_CanReachRoom)fn)(i[0], i[1]);
    case SLOT_SKILL_LEVEL:
        return ((fn_Byte)fn)();
    default:
        /* Differs from CallSlot's -12345, so the log tells a slot without a case here from an
           empty table entry. */
        return -12346;
    }
}

/* Makes the call a step describes and returns its result as an int. The caller has already checked
   that the slot lies within the table. A missing table or an empty slot gives -12345 instead of a
   call through null. */
static int CallSlot(const ProbeStep *step, ScriptEventData *data) {
    void *fn = Table ? Table[step->slot] : NULL;
    if (!fn) return -12345;
    union {
        float f;
        int i;
    } bits;
    /* The marker shares c with ordinary arguments, so a plain step with a pointer in p must not
       carry this value in c. */
    if (step->c == PROBE_ARGS && step->p) return CallWithArgs(fn, step->slot, (const ProbeArgs *)step->p);
    switch (step->slot) {
    case SLOT_PERFORM:
    case SLOT_QUERY:
        ((fn_ScriptSafe)fn)(step->a, (ScriptSafeRecord *)step->p);
        return 0;
    case SLOT_SEND_OBJECT_EVENT:
        /* An a of 0 stands for the object the current event came to. */
        return ((fn_SendObjectEvent)fn)(step->a ? step->a : data->me, step->b, (ScriptEventData *)step->p);
    case SLOT_SEND_TRIGGER_EVENT:
        return ((fn_SendTriggerEvent)fn)(step->a, step->b, (ScriptEventData *)step->p);
    case SLOT_KILL_TIMER:
        ((fn_Handle)fn)(step->a);
        return 0;
    case SLOT_ADD_TIMER:
        return ((fn_AddTimer)fn)((const ScriptTimerRequest *)step->p);
    case SLOT_GAME_TIME:
    case SLOT_FRAME_TIME:
        /* The union keeps the float's bits, as FloatBits does. */
        bits.f = ((fn_Float)fn)();
        return bits.i;
    case SLOT_IS_TIMER_LIVE:
        return ((fn_IsTimerLive)fn)(step->a);
    /* The file comes from the event record, so this step and the read below belong on an event
       whose record carries one. */
    case SLOT_WRITE_INT32:
        ((fn_WriteInt)fn)(step->a, (H3File *)data->pointer);
        return 0;
    case SLOT_READ_INT32:
        return ((fn_ReadInt32)fn)((H3File *)data->pointer);
    case SLOT_NEW_MEM_BLOCK: {
        uint8_t *block = ((fn_NewMemBlock)fn)((const ScriptMemRequest *)step->p);
        /* Fills the whole block with the byte b, which touches all the memory asked for and leaves
           a pattern a test can look for. */
        if (block) memset(block, step->b, (size_t)((const ScriptMemRequest *)step->p)->size);
        /* Reports success as 1 or 0, since the address itself would differ from run to run. */
        return block != NULL;
    }
    case SLOT_SHARED_CREATE:
        return ((fn_SharedCreateBlock)fn)(step->a, step->b, (const char *)step->p);
    case SLOT_SHARED_HANDLE:
        return ((fn_SharedBlockHandle)fn)(step->a, (const char *)step->p);
    case SLOT_CLASSIFY_ROOM:
    case SLOT_GET_MISSION_BIT:
        return ((fn_IntToByte)fn)(step->a);
    case SLOT_SET_MISSION_BIT:
        ((fn_SetMissionBit)fn)(step->a, (uint8_t)step->b);
        return 0;
    case SLOT_TRIGGER_ROOM:
    case SLOT_TRIGGER_FACE:
        return ((fn_TriggerToInt)fn)(step->a);
    case SLOT_LOOKUP_TRIGGER:
    case SLOT_LOOKUP_ROOM:
    case SLOT_LOOKUP_PATH:
    case SLOT_LOOKUP_OBJECT_TYPE:
        return ((fn_NameToInt)fn)((const char *)step->p);
    case SLOT_OPEN_DATA_FILE: {
        H3File *file = ((fn_OpenDataFile)fn)((const char *)step->p, step->b ? "wb" : "rb");
        /* Closed at once: the step reports only whether the file opened. */
        if (file) ((fn_CloseDataFile)Table[SLOT_CLOSE_DATA_FILE])(file);
        return file != NULL;
    }
    /* With a, b, c and p taken, the last int travels in f. A float holds whole numbers exactly up
       to 16777216, so larger values may be rounded. The object and path slots below use f the same
       way. */
    case SLOT_ACCESS_ROOM:
        ((fn_AccessRoom)fn)(step->a, (uint8_t)step->b, step->c, step->p, (int)step->f);
        return 0;
    case SLOT_ACCESS_OBJECT:
        ((fn_AccessObject)fn)(step->a ? step->a : data->me, (uint8_t)step->b, step->c, step->p, (int)step->f);
        return 0;
    case SLOT_ACCESS_PATH:
        ((fn_AccessPath)fn)(step->a, (int)step->f, (uint8_t)step->b, step->c, step->p);
        return 0;
    case SLOT_ATTACH_POINT_COUNT:
        return ((fn_HandleToInt)fn)(step->a);
    case SLOT_ATTACHED_CHILD:
        return ((fn_ChildAt)fn)(step->a, (int8_t)step->b);
    case SLOT_TEST_EFFECT_FLAGS:
        return ((fn_TestEffectFlags)fn)(step->a, (uint32_t)step->b);
    case SLOT_LIST_OBJECTS: /* at most 4, any parent */
        return ((fn_ListObjectsOfType)fn)(step->a, step->b, step->c, (uint8_t)step->f, -1, 4,
                                          (H3ObjectHandle *)step->p);
    case SLOT_KILL_TIMER_BY_ID:
        ((fn_Int)fn)(step->a);
        return 0;
    default:
        /* Slots past the filled ones: hooks a test puts there, called with two ints. */
        ((void (*)(int, int))fn)(step->a, step->b);
        return 0;
    }
}

/* Logs the event first, then runs the matching steps in scenario order. A slot's result is logged
   once its call has returned, so calls the game makes into the module meanwhile appear before it. */
EXPORT int16_t CallInstanceEvent(int id, void *instance, int event, ScriptEventData *data) {
    (void)instance;
    Note(PROBE_EVENT, id, event, data, sizeof *data);
    /* Returned when no step answers. A later PROBE_DO_ANSWER replaces an earlier one, and the
       steps after it still run. */
    int answer = H3_EVENT_CONTINUE | H3_EVENT_ANSWER;
    for (int i = 0; i < StepCount; i++) {
        /* A copy, so the step stays as it was matched even if the call it makes leads to another
           scenario being loaded. */
        const ProbeStep step = Steps[i];
        if (step.when != event || (step.id != -1 && step.id != id)) continue;
        if (step.slot == PROBE_DO_ANSWER) {
            answer = step.a;
        } else if (step.slot == PROBE_DO_SET_FLOAT) {
            /* The float must lie wholly inside the record, or the step does nothing. The sign is
               tested before the cast: -4 as a size_t plus 4 would wrap to 0 and pass. */
            if (data && step.a >= 0 && (size_t)step.a + sizeof step.f <= sizeof *data)
                memcpy((char *)data + step.a, &step.f, sizeof step.f);
        } else if (step.slot >= 0 && step.slot < H3_FUNCTION_SLOTS) {
            /* Slot numbers outside the table reach neither the call nor the log. */
            int result = CallSlot(&step, data);
            Note(PROBE_SLOT, step.slot, result, NULL, 0);
        }
    }
    return (int16_t)answer;
}

#ifndef PROBE_NO_ENTRY
/* Left out of builds with PROBE_NO_ENTRY, which then lack this entry point. As with the object
   names, the last matching step decides and -1 means no script. */
EXPORT int GetTriggerScriptID(int room, int face) {
    int id = -1;
    for (int i = 0; i < StepCount; i++)
        if (Steps[i].when == PROBE_ON_TRIGGER && Steps[i].a == room && Steps[i].b == face) id = Steps[i].c;
    /* The room takes the event field, so the face goes into the data as the bytes of an int. */
    Note(PROBE_TRIGGER_ID, id, room, &face, sizeof face);
    return id;
}
#endif

/* Rebuilds both arrays from the scenario at each call. A handle and its script id share an index,
   and entries past the returned count may be left from an earlier list. */
EXPORT int GetCOScriptList(H3ObjectHandle **handles, int **ids) {
    int count = 0;
    for (int i = 0; i < StepCount; i++)
        if (Steps[i].when == PROBE_ON_CUSTOM) {
            CustomHandles[count] = Steps[i].a;
            CustomIds[count] = Steps[i].c;
            count++;
        }
    *handles = CustomHandles;
    *ids = CustomIds;
    Note(PROBE_CO_LIST, count, 0, NULL, 0);
    return count;
}

/* Needs the table from InitializeDLL as soon as a step asks for saving. When saving it returns the
   number of bytes written over all steps; when restoring it returns a sum of the values read. */
EXPORT int SaveRestoreState(H3File *file, uint8_t saving) {
    int written = 0;
    for (int i = 0; i < StepCount; i++) {
        if (Steps[i].when != PROBE_ON_SAVE) continue;
        if (saving) {
            /* The bytes count up from 0 and start again after 255: with a at 300, the last one
               written is 43. Reading back the first four gives 0 + 1 + 2 + 3 = 6. */
            for (int n = 0; n < Steps[i].a; n++)
                ((fn_WriteInt)Table[SLOT_WRITE_INT8])(n & 0xFF, file);
            written += Steps[i].a;
        } else {
            int sum = 0;
            for (int n = 0; n < Steps[i].b; n++)
                sum += ((fn_ReadInt8)Table[SLOT_READ_INT8])(file);
            /* Replaces the value rather than adding to it, so with several steps the last one's
               sum is returned. */
            written = sum; /* logged: what the reads gave */
        }
    }
    Note(PROBE_SAVE_RESTORE, written, saving, NULL, 0);
    return written;
}
