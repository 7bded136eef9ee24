// Outdoor terrain: a height field of 256 × 256 cells, 16 units on a side, with its texture tiles, sky,
// sunlight layers and block visibility; positions to cells and back, and the ground under a point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/math/fixangle.h"
#include "core/math/vecmat.h"
#include "world/roomflags.h"

constexpr int TERRAIN_WIDTH = 256;
constexpr int TERRAIN_DEPTH = 256;
constexpr int TERRAIN_CELLS = TERRAIN_WIDTH * TERRAIN_DEPTH;
constexpr float TERRAIN_CELL_SIZE = 16.0f;
constexpr int TERRAIN_TILES_PER_SIDE = 32;
constexpr int TERRAIN_TILES = TERRAIN_TILES_PER_SIDE * TERRAIN_TILES_PER_SIDE;
// The float nearest 350 / 255: a height byte to world units.
constexpr float TERRAIN_HEIGHT_SCALE = 1.372549f;
constexpr int TERRAIN_TREE_LEVELS = 7;
constexpr int TERRAIN_OCCLUSION_BYTES = 8192;
constexpr int MAX_SATELLITES = 5;
constexpr int MAX_STARS = 600;
constexpr int SKY_DOME_COLUMNS = 16;
constexpr int SKY_DOME_RINGS = 6;

enum : uint8_t {
    TCF_LIGHT_CHANGED = 0x01,
    TCF_HIDDEN = 0x10,
    TCF_REGION_MASK = 0xE0,
};
constexpr int TCF_REGION_SHIFT = 5;

enum : int {
    TSF_STARS = 0x01,
    TSF_SATELLITES = 0x02,
    TSF_FOG = 0x04,
    TSF_ROTATE_STARS = 0x08,
    TSF_ROTATE_SKY = 0x10
};

// The agent library takes the cell array whole and indexes it with this layout.
struct TerrainCell {
    float y;
    float renderY;
    uint8_t l;
    uint8_t r, g, b;
    int16_t objects;
    int16_t tile;
    uint8_t flags;
    uint8_t lightmapQuadrant;
    uint8_t heightByte;
};
static_assert(sizeof(TerrainCell) == 20);
static_assert(offsetof(TerrainCell, renderY) == 4 && offsetof(TerrainCell, l) == 8 &&
              offsetof(TerrainCell, r) == 9 && offsetof(TerrainCell, b) == 11 &&
              offsetof(TerrainCell, objects) == 12 && offsetof(TerrainCell, tile) == 14 &&
              offsetof(TerrainCell, flags) == 16 && offsetof(TerrainCell, lightmapQuadrant) == 17 &&
              offsetof(TerrainCell, heightByte) == 18);

struct TerrainTile {
    uint8_t flags;
    int16_t texture;
};

struct TerrainSky {
    int textured;
    Vector3 domePoints[SKY_DOME_COLUMNS * SKY_DOME_RINGS];
    float domeU[SKY_DOME_COLUMNS * (SKY_DOME_RINGS - 1)];
    float domeV[SKY_DOME_COLUMNS * (SKY_DOME_RINGS - 1)];
    int16_t texture;
    float radius;
    float rotateRate;
    uint32_t skyColor, horizonColor, fogColor;
    float satelliteRed[MAX_SATELLITES], satelliteGreen[MAX_SATELLITES], satelliteBlue[MAX_SATELLITES];
    Vector3 starPositions[MAX_STARS];
    Vector3 satellitePositions[MAX_SATELLITES];
    uint8_t satelliteFlags[MAX_SATELLITES];
    float satelliteSizes[MAX_SATELLITES];
    uint8_t satelliteCount;
    int16_t satelliteTextures[MAX_SATELLITES];
    Vector3 lightDirection;
    Angle16 lightAngle;
    float lightDamage;
    float fogScale;
    uint32_t starColors[MAX_STARS];
    int flags;
};

// Both triangles of a cell: the first holds the points whose z offset is at least their x offset.
struct TerrainNormalPair {
    Vector3 first, second;
};

extern TerrainCell TerrainCells[TERRAIN_CELLS];
extern TerrainTile TerrainTiles[TERRAIN_TILES];
extern TerrainSky Sky;
extern TerrainNormalPair *TerrainNormals;
// Bit k set: the point 43 × k above the cell's vertex is in sunlight.
extern uint8_t lightLayers[TERRAIN_CELLS];
extern uint8_t terrainOcclusion[TERRAIN_OCCLUSION_BYTES];
extern int heightChecksum;
extern int occlusionChecksum;
// Level k holds (2^k)² blocks of height-byte ranges.
extern uint8_t *minHeight[TERRAIN_TREE_LEVELS];
extern uint8_t *maxHeight[TERRAIN_TREE_LEVELS];
// Block-error values that are not deviations.
constexpr float TERRAIN_ERROR_NO_CELLS = 900000.0f;
constexpr float TERRAIN_ERROR_FULL_DETAIL = 800000.0f;
constexpr int MAX_FORCED_DETAIL = 100;
struct ForcedDetail {
    int cell;
    int index[3];
    float saved[3];
};
extern ForcedDetail ForcedDetails[MAX_FORCED_DETAIL];
extern int ForcedDetailCount;
// The four 128 × 128 lightmaps, one per quadrant; none on a dedicated server.
extern uint16_t TerrainLightmaps[4];
// Block errors at 8-, 4- and 2-cell blocks, and the per-cell render tables; none on a dedicated server.
extern float *blockError[3];
extern int16_t *TerrainRenderFrame;
struct ViewPoint;
extern ViewPoint *TerrainRenderPoints;
// Entry (i, j): a vertex at offset j of a block is drawn at detail level i.
extern uint8_t levelHasVertex[4][16];

// -1 when the position is off the grid (or not a number).
int terrain_CellAt(const Vector3 *pos);
RoomNumber terrain_CellRoomAt(const Vector3 *pos);
void terrain_CellCenter(Vector3 *out, int cell);
// 0 off the grid, where the normal is left as it was.
float terrain_GroundHeightAt(const Vector3 *pos, Vector3 *normal);
int terrain_HeightChecksum();

void terrain_Init();
void terrain_ResetForLevel();
void terrain_SetDefaultSky();
void terrain_ComputeNormals();
void terrain_FreeAtExit();

// Heights from the height bytes, then the min/max tree and block errors when the heights changed.
void terrain_BuildHeightTree();
void terrain_BuildBlockErrors();
// (bx, bz) in 8 × 8-cell blocks.
void terrain_UpdateBlockErrors(int bx, int bz);
float terrain_BlockError(int x0, int z0, int x1, int z1, int depth);
// The first of the largest values; -999 when none exceeds -99,999.
int terrain_MaxIndex(const float *values, int count);
void terrain_DeformVertex(int column, int row, int delta);
void terrain_BlastDarken(const Vector3 *position, int amount, float radius);
void terrain_RebuildLightmapQuadrant(int quadrant);
void terrain_RebuildLightmaps();
void terrain_SetLightDirection();
void terrain_LightFromSun();
// 0..1: the sunlight at a point over a cell.
float terrain_LightAtPoint(const Vector3 *position, int cell);
int terrain_LayerLit(int cell, int layer);
void terrain_ForceCellDetail(int cell);
void terrain_RestoreCellDetail();

void terrain_BuildSky(float radius, int flags, bool randomise);
void terrain_DrawSky(const Vector3 *viewer, const Matrix3 *view);

// Draws the terrain into a window of the view begun by xform_BeginView; x1 = -1 is the whole viewport.
void terrain_DrawVisible(bool fromInside, float x1, float y1, float x2, float y2);
int terrain_CollectVisibleCells(const Vector3 *viewer, const Matrix3 *view);
void terrain_DrawCells(int count, bool overview);
