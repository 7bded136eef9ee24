/* The script module interface: every record and function that crosses between the game and a script
 * module. A module includes this header alone and is built against nothing else of the game.
 *
 * All records are little-endian with the byte layouts pinned below; pointers are 64-bit. A module
 * exports H3ScriptInterfaceVersion() returning H3_SCRIPT_INTERFACE_VERSION; the game refuses a module
 * that answers another value. Any change to this header raises the version. */
#ifndef H3_SCRIPTAPI_H
#define H3_SCRIPTAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
/* A short local name for the compile-time layout checks. It is undefined again at the end of the
   header, so it does not leak into the module's own code. */
#define H3_STATIC_ASSERT static_assert
#else
#define H3_STATIC_ASSERT _Static_assert
#endif

/* Used twice: the module returns it from its version entry point, and the game writes it into the
   stamp of the init block. */
#define H3_SCRIPT_INTERFACE_VERSION 0x48330001

/* Entry points a module exports (plain names; the game also accepts "_Name@bytes"). */
#define H3_ENTRY_INITIALIZE "InitializeDLL"
/* These strings are the names the entry points are looked up by, and the function types at the end
   of the header give their signatures. The header declares no such functions, so a C++ module must
   define its own as extern "C"; a mangled name would not match. */
#define H3_ENTRY_SHUTDOWN "ShutdownDLL"
#define H3_ENTRY_GO_SCRIPT_ID "GetGOScriptID"
#define H3_ENTRY_CREATE_INSTANCE "CreateInstance"
#define H3_ENTRY_DESTROY_INSTANCE "DestroyInstance"
#define H3_ENTRY_CALL_EVENT "CallInstanceEvent"
#define H3_ENTRY_TRIGGER_SCRIPT_ID "GetTriggerScriptID"
#define H3_ENTRY_CO_SCRIPT_LIST "GetCOScriptList"
#define H3_ENTRY_SAVE_RESTORE "SaveRestoreState"
#define H3_ENTRY_VERSION "H3ScriptInterfaceVersion"

/* A plain 32-bit integer, so the compiler does not object when a room number, timer handle or list
   index is passed in its place. The value -1 stands for no object, as in the receiver of a level
   event. */
typedef int32_t H3ObjectHandle;
/* Incomplete on purpose: a module passes the pointer to the file slots of the function table and
   cannot use it with the C library's own file calls. */
typedef struct H3File H3File; /* an open file of the game's file layer */

typedef struct H3Vector {
    float x, y, z;
} H3Vector;
/* Three vectors in a row with no padding, so it is laid out like nine consecutive floats. */
typedef struct H3Matrix {
    H3Vector rvec, uvec, fvec; /* rows right, up, forward */
} H3Matrix;
H3_STATIC_ASSERT(sizeof(H3Vector) == 12, "vector");
H3_STATIC_ASSERT(sizeof(H3Matrix) == 36, "matrix");

/* ---- Events ------------------------------------------------------------------------------------- */
enum {
    /* In these notes the number is a byte offset into the event record and the letter its type: f
       float, i 32-bit integer, b byte. "4 f game time" is therefore u.interval.game_time. The
       values cross the module boundary as plain integers, so they are written out and must not be
       renumbered. */
    EVT_INTERVAL = 256,       /* 0 f frame time, 4 f game time */
    EVT_AI_FRAME = 257,       /* none */
    /* Writable means that a handler changes u.damage.damage in the record it was given; the return
       value has no room for a new amount. */
    EVT_DAMAGED = 258,        /* 0 f damage (writable), 4 i attacker, 8 i hitter, 12 i damage type */
    EVT_COLLIDE = 259,        /* 0 i the other object or the activator */
    EVT_CREATED = 260,        /* none */
    EVT_DESTROYED = 261,      /* objects: 0 b 1 removed as dead; the level: its end */
    EVT_TIMER = 262,          /* 0 i script timer id, 4 f game time */
    EVT_USE = 263,            /* 0 i user; answer 1 uses the item up */
    EVT_AI_NOTIFY = 272,      /* the AI view of the record */
    EVT_AI_INIT = 273,        /* none */
    EVT_CHANGE_SEGMENT = 277, /* 0 i new room */
    /* The file is read and written in sequence, and the table offers a tell but no seek. A handler
       must therefore read back under 280 the same widths in the same order as it wrote them under
       279. */
    EVT_SAVESTATE = 279,      /* pointer: the open file */
    EVT_RESTORESTATE = 280,   /* pointer: the open file */
    /* The block id arrives in u.timer.id, and the address to use from then on is in pointer. */
    EVT_MEMRESTORE = 281,     /* 0 i block id, pointer: the block's data */
    EVT_TIMERCANCEL = 282,    /* 0 i timer handle, 4 b 1 the watched object is gone */
    /* From here to 291 the record is read through u.ai, as for 272, so one handler can serve the
       general event and its refinements. */
    EVT_AIN_OBJKILLED = 283,  /* refinements of 272 ... */
    EVT_AIN_SEEPLAYER = 284,
    EVT_AIN_WHITOBJECT = 285,
    EVT_AIN_GOALCOMPLETE = 286,
    EVT_AIN_GOALFAIL = 287,
    EVT_AIN_MELEE_HIT = 288,
    EVT_AIN_MELEE_ATTACK_FRAME = 289,
    EVT_AIN_MOVIE_START = 290,
    EVT_AIN_MOVIE_END = 291,
    /* Check for -1 before using the new object as a handle. */
    EVT_MATCEN_CREATE = 292,       /* 0 i new object or -1, 4 i matter centre */
    EVT_DOOR_ACTIVATE = 293,       /* none */
    EVT_DOOR_CLOSE = 294,          /* none */
    EVT_CHILD_DIED = 295,          /* 0 i the removed object */
    /* The goal index is read through u.object.other, although that member has a handle's type. */
    EVT_LEVEL_GOAL_COMPLETE = 296, /* 0 i goal */
    EVT_ALL_LEVEL_GOALS_COMPLETE = 297,
    EVT_LEVEL_GOAL_ITEM_COMPLETE = 298, /* 0 i goal */
    EVT_PLAYER_MOVIE_START = 299,
    EVT_PLAYER_MOVIE_END = 300,
    EVT_PLAYER_RESPAWN = 301, /* 0 i player object */
    EVT_PLAYER_DIES = 302     /* 0 i player object */
};

/* The answer of CallInstanceEvent. */
#define H3_EVENT_CONTINUE 0x100 /* let the object's next script see the event */
/* A separate bit from H3_EVENT_CONTINUE, so the two can be combined. For EVT_USE, 0x101 uses the
   item up and still lets the next script see the event, while 0x001 uses it up and ends there. */
#define H3_EVENT_ANSWER 0x01

/* The record an event carries. Offsets 0-19 are the event's own fields; 20 is the receiver's handle
 * (-1 for the level), written by the game; 24 is the one pointer any event carries: the file of 279
 * and 280, the block of 281, the guide-robot command data of AI code 16. */
typedef struct ScriptEventData {
    /* The record does not say which event it belongs to. The event number comes as a separate
       argument, and the handler must pick the union member from it; reading another member gives
       the same bytes a different meaning. */
    union {
        struct {
            float frame_time; /* 256 */
            float game_time;
        } interval;
        struct {
            float damage; /* 258 */
            H3ObjectHandle attacker;
            H3ObjectHandle hitter;
            int32_t damage_type;
        } damage;
        struct {
            H3ObjectHandle other; /* 259, 263, 295, 301, 302; the goal index of 296, 298 */
        } object;
        struct {
            /* One byte only. Reading it as a 32-bit integer would take in three further bytes that
               this event does not define. */
            uint8_t dead; /* 261 */
        } destroyed;
        struct {
            /* The id the script chose when it asked for the timer, not the timer's handle. For
               event 281 it is the memory block's id, and game_time has no meaning there. */
            int32_t id; /* 262, 281 */
            float game_time;
        } timer;
        struct {
            /* Here it is the handle, the kind of value slots 53 and 60 take. A script that knows
               its timers by id has to keep the handle as well to recognise a cancelled one. */
            int32_t handle; /* 282 */
            uint8_t reason;
        } cancel;
        struct {
            int32_t new_room; /* 277 */
        } room;
        struct {
            H3ObjectHandle created; /* 292 */
            int32_t matcen;
        } matcen;
        struct {
            /* The five members fill all 20 bytes of the union. What attack holds depends on this
               code, so test the code before reading it. */
            int32_t code; /* 272 and 283-291: the AI event */
            H3ObjectHandle other;
            int32_t goal_slot;
            int32_t goal_id;
            int32_t attack; /* codes 23, 24: attack index; 29: gun point */
        } ai;
        /* A raw view for reaching a field by the offsets listed with the event numbers. */
        uint8_t bytes[20];
    } u;
    /* Holds -1 for a level event, so test it before passing it to a slot that expects an object. */
    H3ObjectHandle me;
    void *pointer;
} ScriptEventData;
/* 20 bytes of event fields, 4 of receiver and 8 of pointer. The pointer falls on offset 24 without
   padding, which is why the union must stay at 20. */
H3_STATIC_ASSERT(sizeof(ScriptEventData) == 32, "event data");
H3_STATIC_ASSERT(offsetof(ScriptEventData, me) == 20, "event receiver");
H3_STATIC_ASSERT(offsetof(ScriptEventData, pointer) == 24, "event pointer");

/* ---- Timers and memory -------------------------------------------------------------------------- */
#define TIMER_REQ_REPEAT 0x01
/* These are bits for the flags of a timer request and are joined with OR: a repeating timer that
   watches an object has 0x01 | 0x08 = 0x09. */
#define TIMER_REQ_TRIGGER 0x02
#define TIMER_REQ_LEVEL 0x04
#define TIMER_REQ_WATCH 0x08

/* The two 16-bit members share the first word, and five 4-byte members follow, which gives 24
   bytes. The request is passed through a const pointer, so the answer comes as the return value of
   slot 54. */
typedef struct ScriptTimerRequest {
    uint16_t flags;
    uint16_t pad;
    int32_t id;
    int32_t repeat_count; /* -1 forever */
    /* A handle and a trigger index are both plain integers and cannot be told apart by value, so
       the flags have to agree with what is stored here. */
    int32_t owner;        /* object handle or face trigger index */
    /* When this object goes away the timer is cancelled, and event 282 reports it with a reason of
       1. */
    H3ObjectHandle watched;
    float interval;
} ScriptTimerRequest;
H3_STATIC_ASSERT(sizeof(ScriptTimerRequest) == 24, "timer request");
H3_STATIC_ASSERT(offsetof(ScriptTimerRequest, interval) == 20, "timer interval");

/* Unlike the timer flags these are alternatives, not bits, and exactly one goes into owner_kind. */
#define MEM_OWNER_OBJECT 0
#define MEM_OWNER_TRIGGER 1
#define MEM_OWNER_LEVEL 2

typedef struct ScriptMemRequest {
    int32_t owner_kind;
    int32_t owner;
    /* Ids that differ only above bit 15 collide: 0x10005 is kept as 5. Stay within 16 bits so that
       the id reported by event 281 matches the one asked for. */
    int32_t id; /* the lower 16 bits are kept */
    int32_t size;
} ScriptMemRequest;
H3_STATIC_ASSERT(sizeof(ScriptMemRequest) == 16, "memory request");

/* ---- The argument record of the script-safe perform and query ------------------------------------ */
typedef struct ScriptSafeKeep {
    /* Selects which of the two members below names the object: id for 0, handle for 1. */
    uint8_t kind; /* 0 by object id, 1 by object handle */
    uint8_t reserved[3];
    int32_t id;
    H3ObjectHandle handle;
} ScriptSafeKeep;
H3_STATIC_ASSERT(sizeof(ScriptSafeKeep) == 12, "keep entry");

/* One record serves all the perform and query codes, and the code decides which members count. The
   functions return void, so a query can answer only by writing into this record. The number in a
   reserved member's name is its byte offset; several of these gaps are wider than alignment needs,
   so they cannot be dropped. */
typedef struct ScriptSafeRecord {
    int32_t room;
    int16_t face;
    int16_t texture;
    int16_t portal;
    uint8_t reserved10[2];
    float fog_color[3];
    float fog_depth;
    float wind[3];
    uint8_t pulse_time;
    uint8_t pulse_offset;
    uint8_t reserved42[2];
    H3ObjectHandle object;
    H3ObjectHandle other;
    float shields;
    float energy;
    uint8_t reserved60[8];
    int32_t type;
    int32_t id;
    int32_t item_type;
    int32_t item_id;
    uint8_t reserved84[8];
    float amount;
    uint8_t damage_type;
    uint8_t reserved97[3];
    H3ObjectHandle killer;
    float ammo;
    uint8_t with_effect;
    uint8_t reserved109[3];
    float velocity[3];
    float rot_velocity[3];
    float rot_drag;
    float thrust[3];
    float rot_thrust[3];
    uint8_t control_type;
    uint8_t movement_type;
    uint8_t reserved166[2];
    float creation_time;
    uint32_t physics_flags;
    H3Vector position;
    H3Matrix orientation;
    uint8_t reserved224[4];
    uint8_t spew_weapon;
    uint8_t spew_random;
    uint8_t reserved230;
    /* Signed, so it can hold -1, and limited to 127. The second gun point further down is a float
       instead. */
    int8_t gun_point;
    uint8_t spew_kind;
    uint8_t spew_physics;
    uint8_t reserved234[2];
    float spew_drag;
    float spew_mass;
    uint8_t reserved244[4];
    int32_t chance;
    uint8_t trigger;
    uint8_t reserved253[3];
    int32_t sound_handle;
    float volume;
    int32_t index;
    float value;
    float time;
    uint8_t state;
    int8_t slot;
    /* Holds 254 characters and the terminator, one fewer than message2. Text cut to fit message2
       can overrun this array by a byte and spoil the start of name. */
    char message[255];
    char name[35];
    uint32_t color;
    float time2;
    float duration;
    float size;
    float speed;
    int32_t count;
    uint32_t flags;
    uint8_t reserved596[4];
    /* Points to an array belonging to the caller, with count giving its length. The two must
       agree, since nothing in the entries marks the end of the list. */
    ScriptSafeKeep *list; /* action 74: count entries */
    uint32_t mask;
    uint8_t set;
    uint8_t reserved613[3];
    float light_distance;
    /* Since light_color[1] has two meanings, a code that draws a bolt cannot carry a light colour
       in the same record. */
    float light_color[3]; /* the green component doubles as a bolt's first gun point */
    uint8_t reserved632[4];
    float gun_point2;
    /* Twenty bytes that the compiler would not add by itself: end_point needs only 4-byte
       alignment and would otherwise start at 640 instead of 660. */
    uint8_t reserved640[20];
    H3Vector end_point;
    char message2[256];
} ScriptSafeRecord;
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, object) == 44, "safe object");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, velocity) == 112, "safe velocity");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, position) == 176, "safe position");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, gun_point) == 231, "safe gun point");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, trigger) == 252, "safe trigger");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, message) == 278, "safe message");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, name) == 533, "safe name");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, color) == 568, "safe colour");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, flags) == 592, "safe flags");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, list) == 600, "safe list");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, mask) == 608, "safe mask");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, light_distance) == 616, "safe light");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, gun_point2) == 636, "safe second gun point");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, end_point) == 660, "safe end point");
H3_STATIC_ASSERT(offsetof(ScriptSafeRecord, message2) == 672, "safe second message");
/* 672 + 256 = 928, a multiple of 8, so the list pointer stays aligned in an array of these records
   and no tail padding is added. */
H3_STATIC_ASSERT(sizeof(ScriptSafeRecord) == 928, "script-safe record");

/* ---- Cinematics ---------------------------------------------------------------------------------- */
typedef void (*CinematicCallback)(int stage); /* 1 started, 2 ended, 3 every drawn frame */

/* The orientation is a pointer to a matrix the caller keeps, whereas a canned cinematic holds its
   matrix inline. The five windows at the end are pairs of floats, 8 bytes apiece, from offset 56
   to 96. */
typedef struct CinematicRequest {
    uint32_t flags;
    H3ObjectHandle target;
    int32_t end_effect;
    int32_t start_fade;
    int32_t path;
    H3Vector position;
    H3Matrix *orientation;
    int32_t room;
    float duration;
    /* Points into the module's own code, so the module has to stay loaded while the cinematic can
       still call it. Stage 3 comes with every drawn frame, so that branch should be cheap. */
    CinematicCallback callback;
    float text_window[2];
    float look_window[2];
    float lock_window[2];
    float view_window[2];
    float skip_window[2];
} CinematicRequest;
H3_STATIC_ASSERT(offsetof(CinematicRequest, orientation) == 32, "cinematic orientation");
H3_STATIC_ASSERT(offsetof(CinematicRequest, callback) == 48, "cinematic callback");
H3_STATIC_ASSERT(sizeof(CinematicRequest) == 96, "cinematic request");

typedef struct CannedCinematic {
    int32_t kind; /* 1 intro, 2 fly-out, 3 fly-out from a spot, 4 jump, 5 white-out */
    int32_t camera_path;
    int32_t ship_path;
    /* Fills offsets 12 to 15, so that the 8-byte text pointer starts at 16. */
    uint32_t reserved12;
    const char *text;
    H3ObjectHandle ship;
    int32_t room;
    float duration;
    H3ObjectHandle spot;
    H3Vector position;
    H3Matrix orientation;
} CannedCinematic;
H3_STATIC_ASSERT(offsetof(CannedCinematic, text) == 16, "canned text");
H3_STATIC_ASSERT(sizeof(CannedCinematic) == 88, "canned cinematic");

/* ---- Records of single slots -------------------------------------------------------------------- */
/* Slot 20's answer. extra holds the hit normal (3 floats), the hit face, the face's room, the hit
 * distance (float) and the number of hits; the rest is 0. */
typedef struct ScriptCastResult {
    /* Decides how to read the rest, so look at it first. The part that the comment above calls
       extra starts at hit_normal: 36 bytes from offset 24 to the end of the record. */
    int32_t hit_kind;
    int32_t end_room;
    H3Vector hit_point;
    /* For other kinds of hit this is not a handle to act on, so compare hit_kind with 2 and 7
       before using it. */
    H3ObjectHandle hit_object; /* kinds 2 and 7 only */
    H3Vector hit_normal;
    int32_t hit_face;
    int32_t hit_face_room;
    float hit_distance;
    int32_t hit_count;
    int32_t reserved[2];
} ScriptCastResult;
H3_STATIC_ASSERT(offsetof(ScriptCastResult, hit_normal) == 24, "cast normal");
H3_STATIC_ASSERT(sizeof(ScriptCastResult) == 60, "cast record");

/* Slot 122's node record. */
#define PATH_SEL_POSITION 0x01
/* The five low bits stand for the five members of ScriptPathNode and can be joined: position and
   room together are 0x03. The selectors from 0x10000 up ask for counts and a name, which have no
   member there, so what the record pointer must point to depends on the selector. */
#define PATH_SEL_ROOM 0x02
#define PATH_SEL_FLAGS 0x04
#define PATH_SEL_FORWARD 0x08
#define PATH_SEL_UP 0x10
#define PATH_SEL_NODE_COUNT 0x10000
#define PATH_SEL_NAME 0x20000
#define PATH_SEL_PATH_COUNT 0x40000
/* Only forward and up are stored, 44 bytes in all. A caller that wants a full matrix can form the
   right row from their cross product, or use slot 109, which takes an H3Matrix. */
typedef struct ScriptPathNode {
    H3Vector position;
    int32_t room;
    int32_t flags;
    H3Vector forward;
    H3Vector up;
} ScriptPathNode;
H3_STATIC_ASSERT(sizeof(ScriptPathNode) == 44, "path node record");

/* Text bounds of strings the game hands back. */
#define H3_MARKER_TEXT 40
/* The bounds differ by kind of text, so size a buffer with the constant that belongs to the call;
   one made for an object's name is 3 bytes too small for a guide-robot name. */
#define H3_OBJECT_NAME 32
#define H3_GUIDEBOT_NAME 35
#define H3_MATCEN_NAME 32
#define H3_GOAL_TEXT 256

/* ---- The function table ------------------------------------------------------------------------- */
#define H3_FUNCTION_SLOTS 256
/* One more than the highest slot number, 122. The remaining 133 entries of the table are null, and
   because the table keeps its 256 entries, filling another one does not move the members behind it
   in the init block. */
#define H3_FILLED_SLOTS 123

/* The table stores untyped pointers, and a module casts an entry to one of these types before
   calling it. The numbers at the right are the slots a type fits; a call through the wrong type is
   undefined behaviour that the compiler cannot catch. Game time, for example, is
   ((fn_Float)functions[SLOT_GAME_TIME])(). */
typedef void (*fn_Empty)(void);                                                      /* 0, 79 */
typedef void (*fn_ScriptSafe)(int code, ScriptSafeRecord *record);                   /* 1, 2 */
typedef uint8_t (*fn_SendObjectEvent)(H3ObjectHandle, int event, ScriptEventData *); /* 3 */
typedef uint8_t (*fn_SendTriggerEvent)(int trigger, int event, ScriptEventData *);   /* 4 */
typedef void (*fn_Name)(const char *name);                                           /* 5 */
typedef int (*fn_NameToInt)(const char *name);     /* 6, 7, 21, 65, 66, 82, 96-99, 102, 103, ... */
typedef float (*fn_HandleToFloat)(H3ObjectHandle); /* 8 */
/* The position and direction come back through the two pointers, since the function itself returns
   nothing. */
typedef void (*fn_PointPlace)(H3ObjectHandle, int point, H3Vector *pos, H3Vector *dir); /* 9, 106 */
/* The access functions share a pattern: op says what to do, code picks the property, and value
   points to data whose type depends on that code. A pointer to the wrong type compiles without
   complaint and can overwrite memory next to the variable. */
typedef void (*fn_AccessRoom)(int room, uint8_t op, int code, void *value, int index);  /* 10 */
typedef uint8_t (*fn_IntToByte)(int value);                                             /* 11, 68 */
typedef H3ObjectHandle (*fn_HandleToHandle)(H3ObjectHandle);                            /* 12 */
typedef int (*fn_HandleToInt)(H3ObjectHandle);                                          /* 13, 33, 87 */
/* The point is a signed byte here but an int in slot 18, so an index above 127 would be narrowed
   on the way into this call. */
typedef H3ObjectHandle (*fn_ChildAt)(H3ObjectHandle, int8_t point);                     /* 14 */
typedef uint8_t (*fn_JoinByPoints)(H3ObjectHandle parent, int parentPoint, H3ObjectHandle child,
                                   int childPoint, uint8_t aligned); /* 15 */
typedef uint8_t (*fn_JoinByRadius)(H3ObjectHandle parent, int parentPoint, H3ObjectHandle child,
                                   float ratio);         /* 16 */
/* Slot 53 shares this type although its argument is a timer handle; both are 32-bit integers, so
   only the choice of slot tells them apart. */
typedef void (*fn_Handle)(H3ObjectHandle);               /* 17, 19, 53 (timer handle) */
typedef void (*fn_HandleInt)(H3ObjectHandle, int value); /* 18, 25 */
typedef int (*fn_CastRay)(H3ObjectHandle mover, const H3Vector *start, const H3Vector *end, int room,
                          float radius, int flags, ScriptCastResult *result);                       /* 20 */
typedef int (*fn_AIGoAlongPath)(H3ObjectHandle, int path, int notifyId, int flags, int level);      /* 22 */
typedef int (*fn_AISetEnabled)(H3ObjectHandle, uint8_t on);                                         /* 23 */
typedef uint8_t (*fn_AIFaceDirection)(H3ObjectHandle, const H3Vector *forward, const H3Vector *up); /* 24 */
typedef void (*fn_AIQueryStub)(H3Vector *pos, H3ObjectHandle, H3ObjectHandle other, float distance,
                               int *room); /* 26 */
typedef int (*fn_AIAddGoalCondition)(H3ObjectHandle, int slot, int kind, int first, int second,
                                     void *value); /* 27 */
/* Slot 28. The type arguments follow the fixed ones with C's promotions: bytes and 16-bit values
 * arrive as int, floats as double, pointers as pointers. */
typedef int (*fn_AIPushGoal)(H3ObjectHandle, int type, int level, float priority, int notifyId, int flags,
                             ...);
/* Takes a goal's slot number, not the notify id that was given when the goal was pushed. */
typedef void (*fn_AIDropGoal)(H3ObjectHandle, int slot);                        /* 29 */
typedef void (*fn_AccessAi)(H3ObjectHandle, uint8_t op, int code, void *value); /* 30 */
typedef H3ObjectHandle (*fn_AINearest)(H3ObjectHandle, int type, int id, uint8_t skipOwnRoom,
                                       H3ObjectHandle parent);                          /* 31 */
typedef void (*fn_RandomPointIn)(H3Vector *pos, int room);                              /* 32 */
typedef float (*fn_PathDistance)(H3ObjectHandle, H3ObjectHandle other);                 /* 34 */
typedef int32_t (*fn_AIGoalFlags)(H3ObjectHandle, int slot, int32_t bits, uint8_t set); /* 35 */
typedef void (*fn_AIGoalSetValue)(H3ObjectHandle, int slot, float value);               /* 36 */
/* Reading bytes, reading text and writing bytes have one signature, so the slot alone decides the
   direction. Mixing up 37 and 44 compiles, and then overwrites the buffer that was meant to be
   saved. */
typedef int (*fn_FileBytes)(void *buffer, int count, H3File *);                         /* 37, 43, 44 */
/* The typed reads return just the value and have no way to report a failure in it. Ask slot 78
   whether the file has ended when the length is not known beforehand. */
typedef int32_t (*fn_ReadInt32)(H3File *);                                              /* 38 */
typedef int16_t (*fn_ReadInt16)(H3File *);                                              /* 39 */
typedef uint8_t (*fn_ReadInt8)(H3File *);                                               /* 40 */
typedef float (*fn_ReadFloat)(H3File *);                                                /* 41 */
typedef double (*fn_ReadDouble)(H3File *);                                              /* 42 */
typedef void (*fn_WriteText)(const char *text, H3File *);                               /* 45 */
/* One type for three widths. The argument is an int, but slot 47 writes 16 bits and slot 48 writes
   8, so 300 does not survive slot 48. Read back with the slot of the same width, 38, 39 or 40. */
typedef void (*fn_WriteInt)(int value, H3File *);                                       /* 46, 47, 48 */
typedef void (*fn_WriteFloat)(float value, H3File *);                                   /* 49 */
typedef void (*fn_WriteDouble)(double value, H3File *);                                 /* 50 */
typedef void *(*fn_NewMemBlock)(const ScriptMemRequest *);                              /* 51 */
/* Takes the address that slot 51 returned, not the block's id. */
typedef void (*fn_FreeMemBlock)(void *data);                                            /* 52 */
/* Keep the returned handle: slot 53 needs it to stop the timer and slot 60 to ask whether it is
   still running. */
typedef int (*fn_AddTimer)(const ScriptTimerRequest *);                                 /* 54 */
typedef uint8_t (*fn_GivePowerup)(ScriptSafeRecord *);                                  /* 55 */
typedef H3ObjectHandle (*fn_SpawnObject)(int type, int id, int room, const H3Vector *pos,
                                         const H3Matrix *orient, H3ObjectHandle parent,
                                         const H3Vector *velocity); /* 56 */
typedef float (*fn_Float)(void);                                    /* 57, 58 */
typedef void (*fn_AccessBattery)(H3ObjectHandle, int battery, uint8_t op, int code, void *value,
                                 int index);                                                   /* 59 */
typedef uint8_t (*fn_IsTimerLive)(int handle);                                                 /* 60 */
typedef void (*fn_AccessObject)(H3ObjectHandle, uint8_t op, int code, void *value, int index); /* 61, 69 */
typedef void (*fn_AccessMatcen)(int matcen, uint8_t op, int code, void *value, int index);     /* 62 */
typedef void (*fn_Int)(int value);                                                             /* 63, 105 */
typedef void (*fn_IntInt)(int a, int b);                                                       /* 64 */
typedef void (*fn_SetMissionBit)(int number, uint8_t set);                                     /* 67 */
typedef void (*fn_PlayObjectAnim)(H3ObjectHandle, float start, float end, float cycle, uint8_t flags,
                                  int16_t sound, uint8_t endByte);                /* 70 */
typedef void (*fn_HudTextToPlayer)(H3ObjectHandle, const char *text);             /* 71 */
typedef void (*fn_GhostObject)(H3ObjectHandle, uint8_t dormant);                  /* 72 */
typedef void (*fn_SetBurning)(H3ObjectHandle, float time, float damagePerSecond); /* 73 */
typedef uint8_t (*fn_TestEffectFlags)(H3ObjectHandle, uint32_t mask);             /* 74 */
/* A file opened here is the module's to close with slot 76. The file that comes with events 279
   and 280 is already open and belongs to the game. */
typedef H3File *(*fn_OpenDataFile)(const char *name, const char *mode);           /* 75 */
typedef void (*fn_CloseDataFile)(H3File *);                                       /* 76 */
typedef int (*fn_DataFileTell)(H3File *);                                         /* 77 */
typedef uint8_t (*fn_DataFileEnded)(H3File *);                                    /* 78 */
typedef int (*fn_Play2dToPlayer)(H3ObjectHandle, int sound, float volume);        /* 80 */
typedef int (*fn_Play3dOnObject)(H3ObjectHandle, int sound);                      /* 81 */
typedef uint8_t (*fn_HandlePair)(H3ObjectHandle, H3ObjectHandle other);           /* 83, 84, 119 */
typedef void (*fn_AccessAiGoal)(H3ObjectHandle, int slot, uint8_t op, int code, void *value,
                                int index); /* 85 */
/* The array must have room for max handles, as its length is not passed in any other way. */
typedef int (*fn_GatherNearby)(const H3Vector *pos, int room, float radius, H3ObjectHandle *handles, int max,
                               int a, int b, int c, int d);                                     /* 86 */
/* Shared blocks are addressed by handle. Create one here, or find an existing one by id and pool
   through slot 92, then lock the handle to get an address and unlock it when done. */
typedef int (*fn_SharedCreateBlock)(int size, int id, const char *pool);                        /* 88 */
typedef void *(*fn_SharedLockBlock)(int handle);                                                /* 89 */
typedef void (*fn_SharedHandle)(int handle);                                                    /* 90, 91 */
typedef int (*fn_SharedBlockHandle)(int id, const char *pool);                                  /* 92 */
typedef int (*fn_SharedBlockInfo)(int handle, int *size, int *id, int *refs, uint8_t *discard); /* 93 */
typedef uint8_t (*fn_CinematicBegin)(CinematicRequest *, const char *caption);                  /* 94 */
typedef void (*fn_CinematicEnd)(void);                                                          /* 95 */
typedef int (*fn_TriggerToInt)(int trigger);                                                    /* 100, 101 */
typedef int (*fn_SpawnVisualEffect)(int count, const H3Vector *pos, int room, int effect,
                                    float value);                                                   /* 104 */
typedef void (*fn_AllowShip)(const char *ship, uint8_t allowed);                                    /* 107 */
typedef uint8_t (*fn_IsShipAllowed)(const char *ship);                                              /* 108 */
typedef uint8_t (*fn_PathNodeInfo)(int path, int node, H3Vector *pos, int *room, H3Matrix *orient); /* 109 */
typedef void (*fn_CinematicCanned)(CannedCinematic *);                                              /* 110 */
typedef void (*fn_AccessLevelGoal)(uint8_t op, int code, void *value, int goal, int item);          /* 115 */
/* Here max comes before the array, the reverse of slot 86, so arguments cannot be copied from one
   call to the other. */
typedef int (*fn_ListObjectsOfType)(H3ObjectHandle, int type, int id, uint8_t skipOwnRoom,
                                    H3ObjectHandle parent, int max, H3ObjectHandle *handles); /* 116 */
typedef void (*fn_InflictDamage)(H3ObjectHandle target, H3ObjectHandle killer, int damageType, int deathKind,
                                 float delayMin, float delayMax);                          /* 117 */
typedef uint8_t (*fn_CanReachRoom)(H3ObjectHandle, int room);                              /* 118 */
typedef uint8_t (*fn_Byte)(void);                                                          /* 120 */
typedef int (*fn_IntResult)(void);                                                         /* 121 */
typedef void (*fn_AccessPath)(int path, int node, uint8_t op, int selector, void *record); /* 122 */

/* Slot numbers. */
enum {
    /* These are indices into the functions array of the init block. They are fixed by the binary
       interface, so an entry keeps its number even when its function does nothing. */
    SLOT_EMPTY = 0,
    SLOT_PERFORM = 1,
    SLOT_QUERY = 2,
    SLOT_SEND_OBJECT_EVENT = 3,
    SLOT_SEND_TRIGGER_EVENT = 4,
    SLOT_PRELOAD_SOUND = 5,
    SLOT_LOOKUP_OBJECT_TYPE = 6,
    SLOT_LOOKUP_WEAPON = 7,
    SLOT_OBJECT_AGE = 8,
    SLOT_GUN_POINT_PLACE = 9,
    SLOT_ACCESS_ROOM = 10,
    SLOT_CLASSIFY_ROOM = 11,
    SLOT_ATTACHED_PARENT = 12,
    SLOT_ATTACH_POINT_COUNT = 13,
    SLOT_ATTACHED_CHILD = 14,
    SLOT_JOIN_BY_POINTS = 15,
    SLOT_JOIN_BY_RADIUS = 16,
    SLOT_DETACH_FROM_PARENT = 17,
    SLOT_DETACH_CHILD = 18,
    SLOT_DETACH_ALL = 19,
    SLOT_CAST_RAY = 20,
    SLOT_LOOKUP_PATH = 21,
    SLOT_AI_GO_ALONG_PATH = 22,
    SLOT_AI_SET_ENABLED = 23,
    SLOT_AI_FACE_DIRECTION = 24,
    SLOT_AI_APPLY_BEHAVIOUR = 25,
    SLOT_AI_QUERY = 26,
    SLOT_AI_ADD_GOAL_CONDITION = 27,
    SLOT_AI_PUSH_GOAL = 28,
    SLOT_AI_DROP_GOAL = 29,
    SLOT_ACCESS_AI = 30,
    SLOT_AI_NEAREST = 31,
    SLOT_RANDOM_POINT = 32,
    SLOT_AI_NEAREST_ROOM = 33,
    SLOT_PATH_DISTANCE = 34,
    SLOT_AI_GOAL_FLAGS = 35,
    SLOT_AI_GOAL_VALUE = 36,
    SLOT_READ_BYTES = 37,
    SLOT_READ_INT32 = 38,
    SLOT_READ_INT16 = 39,
    SLOT_READ_INT8 = 40,
    SLOT_READ_FLOAT = 41,
    SLOT_READ_DOUBLE = 42,
    SLOT_READ_TEXT = 43,
    SLOT_WRITE_BYTES = 44,
    SLOT_WRITE_TEXT = 45,
    SLOT_WRITE_INT32 = 46,
    SLOT_WRITE_INT16 = 47,
    SLOT_WRITE_INT8 = 48,
    SLOT_WRITE_FLOAT = 49,
    SLOT_WRITE_DOUBLE = 50,
    SLOT_NEW_MEM_BLOCK = 51,
    SLOT_FREE_MEM_BLOCK = 52,
    SLOT_KILL_TIMER = 53,
    SLOT_ADD_TIMER = 54,
    SLOT_GIVE_POWERUP = 55,
    SLOT_SPAWN_OBJECT = 56,
    SLOT_GAME_TIME = 57,
    SLOT_FRAME_TIME = 58,
    SLOT_ACCESS_BATTERY = 59,
    SLOT_IS_TIMER_LIVE = 60,
    SLOT_ACCESS_OBJECT = 61,
    SLOT_ACCESS_MATCEN = 62,
    SLOT_MATCEN_RESTART = 63,
    SLOT_MATCEN_COPY = 64,
    SLOT_MATCEN_CREATE = 65,
    SLOT_LOOKUP_MATCEN = 66,
    SLOT_SET_MISSION_BIT = 67,
    SLOT_GET_MISSION_BIT = 68,
    SLOT_ACCESS_PLAYER = 69,
    SLOT_PLAY_OBJECT_ANIM = 70,
    SLOT_HUD_TEXT_TO_PLAYER = 71,
    SLOT_GHOST_OBJECT = 72,
    SLOT_SET_BURNING = 73,
    SLOT_TEST_EFFECT_FLAGS = 74,
    SLOT_OPEN_DATA_FILE = 75,
    SLOT_CLOSE_DATA_FILE = 76,
    SLOT_DATA_FILE_TELL = 77,
    SLOT_DATA_FILE_ENDED = 78,
    /* Has the same empty signature as slot 0. The entry holds the place, so that the slots from 80
       on keep their numbers. */
    SLOT_EMPTY_79 = 79,
    SLOT_PLAY_2D_TO_PLAYER = 80,
    SLOT_PLAY_3D_ON_OBJECT = 81,
    SLOT_LOOKUP_SOUND = 82,
    SLOT_AI_IS_FRIEND = 83,
    SLOT_AI_IS_ENEMY = 84,
    SLOT_ACCESS_AI_GOAL = 85,
    SLOT_GATHER_NEARBY = 86,
    SLOT_AI_CURRENT_GOAL = 87,
    SLOT_SHARED_CREATE = 88,
    SLOT_SHARED_LOCK = 89,
    SLOT_SHARED_UNLOCK = 90,
    SLOT_SHARED_DISCARD = 91,
    SLOT_SHARED_HANDLE = 92,
    SLOT_SHARED_INFO = 93,
    SLOT_CINEMATIC_BEGIN = 94,
    SLOT_CINEMATIC_END = 95,
    SLOT_LOOKUP_SOUND_2 = 96,
    SLOT_LOOKUP_ROOM = 97,
    SLOT_LOOKUP_TRIGGER = 98,
    SLOT_LOOKUP_OBJECT = 99,
    SLOT_TRIGGER_ROOM = 100,
    SLOT_TRIGGER_FACE = 101,
    SLOT_LOOKUP_DOOR = 102,
    SLOT_LOOKUP_TEXTURE = 103,
    SLOT_SPAWN_VISUAL_EFFECT = 104,
    SLOT_KILL_TIMER_BY_ID = 105,
    SLOT_GROUND_POINT_PLACE = 106,
    SLOT_ALLOW_SHIP = 107,
    SLOT_IS_SHIP_ALLOWED = 108,
    SLOT_PATH_NODE_INFO = 109,
    SLOT_CINEMATIC_CANNED = 110,
    SLOT_LOOKUP_MATCEN_RAW = 111,
    SLOT_LOOKUP_PATH_2 = 112,
    SLOT_LOOKUP_GOAL = 113,
    SLOT_OBJECT_TYPE_CLASS = 114,
    SLOT_ACCESS_LEVEL_GOAL = 115,
    SLOT_LIST_OBJECTS = 116,
    SLOT_INFLICT_DAMAGE = 117,
    SLOT_CAN_REACH_ROOM = 118,
    SLOT_CAN_REACH_OBJECT = 119,
    SLOT_SKILL_LEVEL = 120,
    SLOT_LANGUAGE = 121,
    /* The last filled slot. H3_FILLED_SLOTS has to stay one above it, so the two change together. */
    SLOT_ACCESS_PATH = 122
};

/* ---- Initialisation ----------------------------------------------------------------------------- */
typedef struct ScriptInitBlock {
    /* 256 pointers of 8 bytes put the next member at 2048. Entries above 122 are null and must not
       be called. */
    void *functions[H3_FUNCTION_SLOTS]; /* slots 0-122 filled, the rest null */
    /* Check for null before indexing, and keep the index below string_count. */
    const char *const *strings;         /* the module's string table, or null */
    int32_t string_count;
    int32_t module_index;
    /* The module writes this during the initialize call, which is why that call takes the block
       through a non-const pointer. Seven reserved bytes follow, so that name starts on an 8-byte
       boundary at 2072. */
    uint8_t keep; /* 0 on the call; an object module sets it to stay loaded while no object uses it */
    uint8_t reserved[7];
    const char *name;
    /* Lets the module compare the game's version with the one it was compiled against, the
       counterpart of the game's own check on the module. */
    uint32_t stamp; /* H3_SCRIPT_INTERFACE_VERSION */
    uint32_t reserved2;
} ScriptInitBlock;
H3_STATIC_ASSERT(offsetof(ScriptInitBlock, strings) == 2048, "init strings");
H3_STATIC_ASSERT(offsetof(ScriptInitBlock, string_count) == 2056, "init string count");
H3_STATIC_ASSERT(offsetof(ScriptInitBlock, module_index) == 2060, "init index");
H3_STATIC_ASSERT(offsetof(ScriptInitBlock, keep) == 2064, "init keep flag");
H3_STATIC_ASSERT(offsetof(ScriptInitBlock, name) == 2072, "init name");
H3_STATIC_ASSERT(offsetof(ScriptInitBlock, stamp) == 2080, "init stamp");
H3_STATIC_ASSERT(sizeof(ScriptInitBlock) == 2088, "init block");

/* The entry points' types. */
typedef uint32_t (*ScriptVersionFn)(void);
/* The block reaches the module only as an argument of this call, so it has to take from it here
   the function pointers it will need later. */
typedef uint8_t (*ScriptInitializeFn)(ScriptInitBlock *);
typedef void (*ScriptShutdownFn)(void);
/* Start of an instance's life: a name is turned into a script id, the id goes to CreateInstance,
   and the pointer that returns is handed back with the same id for each event and finally to
   DestroyInstance. The module can therefore choose the instance's type from the id. */
typedef int (*ScriptGOScriptIdFn)(const char *name, uint8_t isDoor);
typedef void *(*ScriptCreateInstanceFn)(int id);
typedef void (*ScriptDestroyInstanceFn)(int id, void *instance);
/* The result must be wider than a byte: H3_EVENT_CONTINUE is 0x100 and would be lost in 8 bits,
   which would end the event at this script. */
typedef int16_t (*ScriptCallEventFn)(int id, void *instance, int event, ScriptEventData *data);
typedef int (*ScriptTriggerScriptIdFn)(int room, int face);
/* Both arguments are pointers to pointers, so the module hands over the addresses of its own
   arrays instead of filling buffers of the caller. The arrays must outlive the call, which rules
   out local ones. */
typedef int (*ScriptCOScriptListFn)(H3ObjectHandle **handles, int **ids);
/* One function serves both directions, with saving telling them apart. Keep the two branches in
   the same field order, or a restored state is read out of step. */
typedef int (*ScriptSaveRestoreFn)(H3File *file, uint8_t saving);

#ifdef __cplusplus
}
#endif
#undef H3_STATIC_ASSERT
#endif
