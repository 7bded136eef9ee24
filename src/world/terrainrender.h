// The terrain view of a frame: its window, the collected patches and the counts the benchmarks read.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "world/terrain.h"

constexpr int TERRAIN_MAX_PATCHES = 8000;

struct TerrainViewState {
    Vector3 viewer;
    Matrix3 matrix;
    float x1, y1, x2, y2;
    float farDistance;
    float lodScale;
    float k;
    bool smallWindow;
    bool fromInside;
};

// A patch of 8, 4, 2 or 1 cells (level 0 to 3) and the vertices it keeps on each edge: near-z, far-x,
// far-z, near-x, each bit an offset from the edge's starting corner.
struct TerrainPatch {
    uint16_t cell;
    uint8_t level;
    uint8_t edgeCount[4];
    uint16_t edgeMask[4];
    int key;
};

extern TerrainViewState TerrainView;
extern TerrainPatch TerrainPatches[TERRAIN_MAX_PATCHES];
extern int TerrainPatchListCounts[4];
// The level of the patch over each cell on a patch's outer ring this frame.
extern uint8_t cellLevel[TERRAIN_CELLS];
extern int TerrainVertexTransforms;
// Game time of the last terrain drawing; -1 before the first.
extern float TerrainLastDrawTime;

// 0x01 left of x1, 0x02 right of x2, 0x04 below y2, 0x08 above y1.
uint8_t terrain_WindowCodes(float sx, float sy);
constexpr int MAX_OUTSIDE_ROOMS = 400;
struct TerrainDrawEntry {
    int index;
    float depth;
    int kind;
};
// The rooms on the terrain seen this frame, near to far; drawn from the last.
extern TerrainDrawEntry TerrainOutsideRooms[MAX_OUTSIDE_ROOMS];
extern int TerrainOutsideRoomCount;

struct Object;
bool terrain_RoomBoxVisible(int room, const Vector3 *position, float *depth);
bool terrain_ObjectOutsideWindow(const Object *obj);
void terrain_DrawOutsideRooms();
void terrain_DrawObjectsOver();
