// Lighting: the start-up tables and the dynamic lights of a frame. A moving light (a shot, a flare, an
// explosion) is written into the lightmap texels of the faces and the light bytes of the terrain cells it
// reaches and into the light values of the objects near it; everything it changed is remembered and put
// back once the frame has been shown.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "world/roomflags.h"

struct Object;
struct PolyModel;

constexpr int LIGHT_POW_TABLE_SIZE = 4096;
constexpr int MAX_LIGHT_UNDO_RECORDS = 2000;
constexpr int MAX_CHANGED_LIGHTMAPS = 2000;
constexpr int MAX_TERRAIN_LIGHT_UNDO = 1500;
constexpr int MAX_LIT_OBJECTS = 500;
// An object's frame and one frame per sub-object level below it.
constexpr int LIGHT_SPACE_DEPTH = 29;

struct LightUndoRecord {
    int16_t *texels;
    uint8_t in_use;
};

struct TerrainLightSave {
    uint16_t cell;
    uint8_t r, g, b;
};

struct LitObject {
    int32_t slot;
    int32_t handle;
};

// Entry k = k / 255: light values to bytes.
extern float IntensityRamp[256];
// Entry i = (i / 4095)^6 and (i / 4095)^4, read at trunc(4095 × x) for x in 0..1. The fourth power is
// the specular curve that turns a model highlight's strength into an alpha.
extern float LightPow6Table[LIGHT_POW_TABLE_SIZE];
extern float LightPow4Table[LIGHT_POW_TABLE_SIZE];
// The fourteenth power, for the tightest highlights of room faces.
extern float LightPow14Table[LIGHT_POW_TABLE_SIZE];
// One bit per lightmap-info record lit by the light being applied; all clear between lights.
extern uint8_t LitRecordBits[8192];
extern uint8_t *LightUndoBuffer;
extern int LightUndoBufferSize;
extern LightUndoRecord *LightUndoRecords;
// Bytes of the undo buffer and undo records handed out this frame.
extern int light_undo_used;
extern int light_undo_count;
// Lightmap-info records whose texels a light changed this frame, and those whose borders are refilled.
extern uint16_t ChangedLightmaps[MAX_CHANGED_LIGHTMAPS];
extern int changed_lightmap_count;
extern uint16_t PaddedLightmaps[MAX_CHANGED_LIGHTMAPS];
extern int padded_lightmap_count;
// Terrain cells changed this frame with their light bytes before the first change.
extern TerrainLightSave TerrainLightUndo[MAX_TERRAIN_LIGHT_UNDO];
extern int terrain_light_undo_count;
// Objects whose light values a light touched this frame.
extern LitObject LitObjects[MAX_LIT_OBJECTS];
extern int lit_object_count;

// A light value 0..1 as a byte: the count of ramp entries k / 255 not above it, 255 for 1.0 and
// above it within range, 0 outside 0..1.
uint8_t lighting_FloatToByte(float value);

// Program start: the tables above, the undo buffer and its records; frees them at exit.
void lighting_Init();

// One light: position, radius in world units, colour (a negative component darkens), and for a spot light
// a unit direction with the cosine of its cone (direction null: every way). The objects in reach are lit
// first. Nothing happens on a dedicated server.
void lighting_LightRoomFaces(const Vector3 *position, int room, float radius, float red, float green,
                             float blue, const Vector3 *direction, float cone);
// cell: the terrain cell index, without the top bit.
void lighting_LightTerrainCells(const Vector3 *position, int cell, float radius, float red, float green,
                                float blue, const Vector3 *direction, float cone);
// The faces of one outside room whose boxes reach the light's cube (the room objects pass lights on).
void lighting_LightOutsideRoomFaces(const Vector3 *position, int room, float radius, float red, float green,
                                    float blue, const Vector3 *direction, float cone);

// Objects near the light: room objects pass it to their rooms, lightmapped models light their faces and
// the others take light values. place is a room or a cell with the top bit set.
void lighting_LightObjectsInRange(const Vector3 *position, RoomNumber place, float radius, float red,
                                  float green, float blue, const Vector3 *direction, float cone);
// The summed colour and the strongest light of one object.
void lighting_LightObject(const Vector3 *position, Object *object, float radius, float red, float green,
                          float blue, const Vector3 *direction, float cone);
// The lightmaps of one sub-object and those below it; the light comes from the light-space state.
void lighting_LightSubobject(Object *object, PolyModel *model, int subobject, float radius, float red,
                             float green, float blue, float cone);
// The light-space stack: a push carries the light into the frame at origin with the given orientation.
// False, with nothing changed, when the stack is full.
bool lighting_PushLightSpace(const Vector3 *origin, const Matrix3 *orientation);
void lighting_PopLightSpace();

// A record holding width × height saved texels, or -1 when the records or the buffer are used up.
int lighting_AllocUndoRecord(int width, int height);
// Refills the texels around the record's rectangle from its edges, never outside the page.
void lighting_PadLightmapBorder(int lightmap_info);
void lighting_PadChangedLightmaps();
// Restores what the frame's dynamic lights changed, after the picture is shown.
void lighting_UndoDynamicLight();
