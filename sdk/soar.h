/* The agent library interface: what crosses between the game and the outside agent library ("Soar.dll"
 * beside the program), which steers objects of control type 14. A library includes this header alone.
 * Pointers are 64-bit, records little-endian, the layouts pinned below.
 *
 * A library exports, with plain C names:
 *   int SoarInit(void *cells, int cellSize, void *rooms, int roomSize, void *objects, int objectSize,
 *                const SoarCallbackTable *callbacks);          at each level start
 *   int SoarTick(float frameTime);                             once per frame
 *   int SoarEnd(void);                                         at level end
 * Their results are ignored.
 *
 * Only the terrain-cell table has a fixed layout (SoarTerrainCell). The room and object tables are the
 * game's own records and may change from one build to the next: read rooms and objects through the
 * callbacks only. Callbacks answer only inside the library's own three calls, on the thread that made
 * them; anywhere else they refuse (false) and do nothing. */
#ifndef H3_SOAR_H
#define H3_SOAR_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
#define H3_SOAR_STATIC_ASSERT static_assert
extern "C" {
#else
#define H3_SOAR_STATIC_ASSERT _Static_assert
#endif

#define H3_SOAR_ENTRY_INIT "SoarInit"
#define H3_SOAR_ENTRY_TICK "SoarTick"
#define H3_SOAR_ENTRY_END "SoarEnd"

typedef struct SoarVector {
    float x, y, z;
} SoarVector;
/* Rows right, up, forward. */
typedef struct SoarMatrix {
    SoarVector right, up, forward;
} SoarMatrix;
H3_SOAR_STATIC_ASSERT(sizeof(SoarVector) == 12 && sizeof(SoarMatrix) == 36, "vectors and matrices");

/* One cell of the terrain-cell table (20 bytes). */
typedef struct SoarTerrainCell {
    float y;
    float render_y;
    uint8_t light;
    uint8_t red, green, blue;
    int16_t first_object; /* -1 none */
    int16_t tile;
    uint8_t flags; /* bits 5-7 the terrain region */
    uint8_t lightmap_quadrant;
    uint8_t height_byte;
    uint8_t reserved;
} SoarTerrainCell;
H3_SOAR_STATIC_ASSERT(sizeof(SoarTerrainCell) == 20, "the terrain cell is 20 bytes");
H3_SOAR_STATIC_ASSERT(offsetof(SoarTerrainCell, render_y) == 4 && offsetof(SoarTerrainCell, light) == 8 &&
                          offsetof(SoarTerrainCell, first_object) == 12 &&
                          offsetof(SoarTerrainCell, tile) == 14 && offsetof(SoarTerrainCell, flags) == 16 &&
                          offsetof(SoarTerrainCell, height_byte) == 18,
                      "the terrain cell's fields stand at their offsets");

/* What a library hands to slot 13 for one object (60 bytes). Non-finite commands count as 0; at most
 * SOAR_MAX_FLARES flares are launched in one call. */
typedef struct SoarControlRecord {
    float rotate_right;   /* rotation about the object's right axis */
    float rotate_up;      /* about its up axis */
    float rotate_forward; /* about its forward axis */
    float move_up;        /* movement along its up axis */
    float move_right;     /* along its right axis */
    float move_forward;   /* along its forward axis */
    uint8_t unused[8];
    int32_t primary_first; /* not used by this game's trigger */
    int8_t primary_fire;   /* nonzero: pressed this frame */
    uint8_t primary_pad[3];
    float primary_held; /* seconds held this frame */
    int32_t secondary_first;
    int8_t secondary_fire;
    uint8_t secondary_pad[3];
    float secondary_held;
    int32_t flares;
} SoarControlRecord;
H3_SOAR_STATIC_ASSERT(sizeof(SoarControlRecord) == 60, "the control record is 60 bytes");
H3_SOAR_STATIC_ASSERT(offsetof(SoarControlRecord, move_forward) == 20 &&
                          offsetof(SoarControlRecord, primary_first) == 32 &&
                          offsetof(SoarControlRecord, primary_fire) == 36 &&
                          offsetof(SoarControlRecord, primary_held) == 40 &&
                          offsetof(SoarControlRecord, secondary_first) == 44 &&
                          offsetof(SoarControlRecord, secondary_fire) == 48 &&
                          offsetof(SoarControlRecord, secondary_held) == 52 &&
                          offsetof(SoarControlRecord, flares) == 56,
                      "the control record's fields stand at their offsets");
#define SOAR_MAX_FLARES 8
#define SOAR_CONTROL_TYPE 14
/* A room number with this bit names a terrain cell (below 65,536). */
#define SOAR_TERRAIN_CELL_BIT 0x80000000u

/* The 27 callbacks, in slot order. Each returns true when it wrote its answer. Objects are object
 * indices (a free slot answers only slot 9); rooms are room numbers. */
typedef struct SoarCallbackTable {
    bool (*GetHighestObjectIndex)(int *out);                               /* 0 */
    bool (*GetObjectSize)(int object, float *out);                         /* 1 */
    bool (*GetObjectMass)(int object, float *out);                         /* 2 */
    bool (*GetObjectShields)(int object, float *out);                      /* 3 */
    bool (*GetObjectPosition)(int object, SoarVector *out);                /* 4 */
    bool (*GetObjectOrient)(int object, SoarMatrix *out);                  /* 5 */
    bool (*GetObjectVelocity)(int object, SoarVector *out);                /* 6 */
    bool (*GetObjectRotVel)(int object, SoarVector *out);                  /* 7 */
    bool (*GetObjectRoom)(int object, int *out);                           /* 8 */
    bool (*GetObjectType)(int object, int *out);                           /* 9 */
    bool (*GetObjectId)(int object, int *out);                             /* 10 */
    bool (*NextObjectInRoom)(int object, int *out);                        /* 11 */
    bool (*NextObjectInRoomToo)(int object, int *out);                     /* 12, the same as 11 */
    bool (*ApplyControls)(int object, const SoarControlRecord *controls);  /* 13 */
    bool (*FirstObjectInRoom)(int room, int *out);                         /* 14 */
    bool (*PauseGame)(void);                                               /* 15 */
    bool (*ResumeGame)(void);                                              /* 16 */
    bool (*GetObjectBounds)(int object, SoarVector *min, SoarVector *max); /* 17 */
    bool (*SelectWeaponKey)(int key);                                      /* 18 */
    bool (*GetPrimary)(int *out);                                          /* 19 */
    bool (*GetSecondary)(int *out);                                        /* 20 */
    bool (*GetOwnedWeapons)(int *out);                                     /* 21 */
    bool (*GetRoomPortalCount)(int room, int *out);                        /* 22 */
    bool (*GetPortalRoom)(int room, int portal, int *out);                 /* 23 */
    bool (*GetObjectFlagBit10)(int object, uint8_t *out);                  /* 24 */
    bool (*DoorUnlocked)(int object, int *out);                            /* 25 */
    bool (*DoorState)(int object, int *out);                               /* 26 */
} SoarCallbackTable;
H3_SOAR_STATIC_ASSERT(sizeof(SoarCallbackTable) == 27 * sizeof(void *), "27 slots");
H3_SOAR_STATIC_ASSERT(offsetof(SoarCallbackTable, ApplyControls) == 13 * sizeof(void *) &&
                          offsetof(SoarCallbackTable, DoorState) == 26 * sizeof(void *),
                      "the slots stand in order");

typedef int (*SoarInitFn)(void *cells, int cellSize, void *rooms, int roomSize, void *objects, int objectSize,
                          const SoarCallbackTable *callbacks);
typedef int (*SoarTickFn)(float frameTime);
typedef int (*SoarEndFn)(void);

#ifdef __cplusplus
}
#endif
#endif
