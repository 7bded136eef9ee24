/*
 * Turns a grid of height bytes into what the outdoor world derives from it: world heights,
 * triangle normals, a min/max height tree, block errors, sunlight colours and four lightmaps.
 * terrain_Init allocates the tables the rest work on. terrain_BuildHeightTree sets y from the
 * bytes, terrain_ComputeNormals reads y, and terrain_LightFromSun reads the normals and ends by
 * writing the lightmaps, so that order matters. Blasts edit vertices in place and refresh the
 * parts they touch. On a dedicated server the block errors, render tables and lightmaps stay
 * unallocated, so their users test for that.
 */
#include "world/terrain.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/gamestate.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "objects/weather.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/lightmap.h"
#include "world/lighting.h"

TerrainCell TerrainCells[TERRAIN_CELLS];
TerrainTile TerrainTiles[TERRAIN_TILES];
TerrainSky Sky;
TerrainNormalPair *TerrainNormals = nullptr;
uint8_t lightLayers[TERRAIN_CELLS];
uint8_t terrainOcclusion[TERRAIN_OCCLUSION_BYTES];
int heightChecksum = 0;
int occlusionChecksum = 0;
uint8_t *minHeight[TERRAIN_TREE_LEVELS];
uint8_t *maxHeight[TERRAIN_TREE_LEVELS];
// Starting at LIGHTMAP_NONE lets the first terrain_Init call terrain_FreeAtExit without releasing
// a lightmap that was never created.
uint16_t TerrainLightmaps[4] = {LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE, LIGHTMAP_NONE};
float *blockError[3];
int16_t *TerrainRenderFrame = nullptr;
ViewPoint *TerrainRenderPoints = nullptr;
uint8_t levelHasVertex[4][16];
ForcedDetail ForcedDetails[MAX_FORCED_DETAIL];
int ForcedDetailCount = 0;

namespace {

bool HandlerRegistered = false;
// Blocks along one side of the grid at each level: 256 cells divided by blocks of 8, 4 and 2
// cells.
constexpr int BlockErrorSides[3] = {32, 64, 128};
// Satellite texture of a level that names none.
constexpr int16_t DEFAULT_SATELLITE_TEXTURE = 111;
constexpr int16_t DEFAULT_TILE_TEXTURE = 4;

// The heights the tree and errors were built from: only the same bytes skip a rebuild, since two
// different terrains can share a checksum.
uint8_t BuiltHeights[TERRAIN_CELLS];
// While false, terrain_BuildHeightTree rebuilds whatever the checksum says.
bool BuiltHeightsValid = false;

float Y(int column, int row) {
    return TerrainCells[row * TERRAIN_WIDTH + column].y;
}

int ErrorIndex(int level, int column, int row) {
    return row * BlockErrorSides[level] + column;
}

Vector3 Vertex(int column, int row) {
    return Vector3{column * TERRAIN_CELL_SIZE, TerrainCells[row * TERRAIN_WIDTH + column].y,
                   row * TERRAIN_CELL_SIZE};
}

// Column and row of a position, false off the grid. A position that is not a number is off the grid.
bool GridOf(const Vector3 *pos, int *column, int *row) {
    float fx = pos->x * 0.0625f, fz = pos->z * 0.0625f;
    // Written as a negated range test so that NaN, which fails every comparison, is rejected, and
    // so that huge values never reach the integer casts. The casts truncate toward zero: x = -8
    // gives -0.5 and lands in column 0, while x = -16 gives -1 and is refused.
    if (!(fx > -1.0f && fx < 256.0f && fz > -1.0f && fz < 256.0f)) return false;
    *column = static_cast<int>(fx);
    *row = static_cast<int>(fz);
    return *column >= 0 && *column < TERRAIN_WIDTH && *row >= 0 && *row < TERRAIN_DEPTH;
}

// Splits the cell along the diagonal from (column, row) to (column + 1, row + 1). Both arguments
// must be below 255, because the far corners are read as well.
void CellNormals(int column, int row) {
    Vector3 a = Vertex(column, row), b = Vertex(column, row + 1), c = Vertex(column + 1, row + 1),
            d = Vertex(column + 1, row);
    TerrainNormalPair &n = TerrainNormals[row * TERRAIN_WIDTH + column];
    vec_UnitPlaneNormal(&n.first, &a, &b, &c);
    vec_UnitPlaneNormal(&n.second, &a, &c, &d);
}

// Packs a colour as 1-5-5-5 with the top bit set, dropping the low three bits of each channel. Red
// 255, green 128, blue 0 becomes 0x8000 + 0x7C00 + 0x200 = 0xFE00.
uint16_t Texel(const TerrainCell &c) {
    return static_cast<uint16_t>(0x8000 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
}

void WriteQuadrantTexels(int quadrant, uint16_t handle, int stride) {
    uint16_t *texels = lightmap_Pixels(handle);
    if (!texels) return;
    int row0 = (quadrant / 2) * 128, column0 = (quadrant % 2) * 128;
    // Rows are written bottom up: the quadrant's first terrain row goes to texel row 127. The
    // stride is the lightmap's width in texels, which may differ from 128.
    for (int r = 0; r < 128; r++)
        for (int c = 0; c < 128; c++)
            texels[(127 - r) * stride + c] = Texel(TerrainCells[(row0 + r) * TERRAIN_WIDTH + column0 + c]);
}

void CopyColour(int to_row, int to_column, int from_row, int from_column) {
    TerrainCell &to = TerrainCells[to_row * TERRAIN_WIDTH + to_column];
    const TerrainCell &from = TerrainCells[from_row * TERRAIN_WIDTH + from_column];
    to.r = from.r;
    to.g = from.g;
    to.b = from.b;
}

} // namespace

int terrain_CellAt(const Vector3 *pos) {
    int column, row;
    if (!GridOf(pos, &column, &row)) return -1;
    return row * TERRAIN_WIDTH + column;
}

RoomNumber terrain_CellRoomAt(const Vector3 *pos) {
    // Cell 5 becomes 0x80000005, and -1 passes through as the place for none.
    return room_CellPlace(terrain_CellAt(pos));
}

// Puts the point in the middle of the cell and on the ground. Cell 257 is column 1, row 1, so x
// and z are both 24. The height lookup uses only x and z, so the zero in y is a placeholder until
// the result replaces it.
void terrain_CellCenter(Vector3 *out, int cell) {
    out->x = (cell % TERRAIN_WIDTH) * TERRAIN_CELL_SIZE + 8.0f;
    out->z = (cell / TERRAIN_WIDTH) * TERRAIN_CELL_SIZE + 8.0f;
    out->y = 0;
    out->y = terrain_GroundHeightAt(out, nullptr);
}

float terrain_GroundHeightAt(const Vector3 *pos, Vector3 *normal) {
    int column, row;
    if (!TerrainNormals || !GridOf(pos, &column, &row)) return 0;
    float dx = pos->x - column * TERRAIN_CELL_SIZE, dz = pos->z - row * TERRAIN_CELL_SIZE;
    int cell = row * TERRAIN_WIDTH + column;
    // The diagonal itself, where dx equals dz, belongs to the first triangle.
    const Vector3 &n = dx > dz ? TerrainNormals[cell].second : TerrainNormals[cell].first;
    if (normal) *normal = n;
    // Both triangles contain the cell's own vertex, so the plane through it with normal n gives
    // the height at offset (dx, dz). terrain_ComputeNormals must have run before this, since
    // terrain_Init leaves the normals zeroed and n.y is the divisor.
    return TerrainCells[cell].y - (n.x * dx + n.z * dz) / n.y;
}

int terrain_HeightChecksum() {
    // The index terms always add 2,147,450,880, so swapping two heights leaves the sum unchanged.
    // Height bytes that total more than 32,767 push it past the int range, so the sum is kept
    // unsigned and the returned int turns negative.
    uint32_t sum = 0;
    for (int i = 0; i < TERRAIN_CELLS; i++)
        sum += TerrainCells[i].heightByte + static_cast<uint32_t>(i);
    return static_cast<int>(sum);
}

void terrain_ComputeNormals() {
    if (!TerrainNormals) return;
    for (int i = 0; i < TERRAIN_CELLS; i++)
        TerrainNormals[i] = TerrainNormalPair{{0, 1, 0}, {0, 1, 0}};
    // Cells in the last row and column have no far corners, so they keep the straight-up normal
    // set above and count as flat.
    for (int row = 0; row < TERRAIN_DEPTH - 1; row++)
        for (int column = 0; column < TERRAIN_WIDTH - 1; column++)
            CellNormals(column, row);
}

// Runs at exit and also at the start of each terrain_Init. Every pointer is set to null and every
// handle to LIGHTMAP_NONE, so a second run releases nothing twice.
void terrain_FreeAtExit() {
    mem_free(TerrainNormals);
    TerrainNormals = nullptr;
    for (int k = 0; k < TERRAIN_TREE_LEVELS; k++) {
        mem_free(minHeight[k]);
        mem_free(maxHeight[k]);
        minHeight[k] = maxHeight[k] = nullptr;
    }
    mem_free(TerrainRenderFrame);
    mem_free(TerrainRenderPoints);
    TerrainRenderFrame = nullptr;
    TerrainRenderPoints = nullptr;
    for (float *&e : blockError) {
        mem_free(e);
        e = nullptr;
    }
    for (uint16_t &lm : TerrainLightmaps) {
        if (lm != LIGHTMAP_NONE) lightmap_Release(lm);
        lm = LIGHTMAP_NONE;
    }
}

void terrain_Init() {
    trace_Record("terrain_Init");
    terrain_FreeAtExit();
    // The tables below start empty: whatever heights come next must build them.
    BuiltHeightsValid = false;
    ForcedDetailCount = 0;
    Sky.textured = 0;
    if (!DedicatedServer) {
        TerrainRenderFrame = static_cast<int16_t *>(mem_malloc(sizeof(int16_t) * TERRAIN_CELLS));
        TerrainRenderPoints = static_cast<ViewPoint *>(mem_malloc(sizeof(ViewPoint) * TERRAIN_CELLS));
        if (TerrainRenderFrame) std::memset(TerrainRenderFrame, 0, sizeof(int16_t) * TERRAIN_CELLS);
        for (int i = 0; i < 3; i++) {
            size_t n = static_cast<size_t>(BlockErrorSides[i]) * BlockErrorSides[i];
            blockError[i] = static_cast<float *>(mem_malloc(sizeof(float) * n));
            if (blockError[i]) std::memset(blockError[i], 0, sizeof(float) * n);
        }
    }
    TerrainNormals = static_cast<TerrainNormalPair *>(mem_malloc(sizeof(TerrainNormalPair) * TERRAIN_CELLS));
    if (TerrainNormals) std::memset(TerrainNormals, 0, sizeof(TerrainNormalPair) * TERRAIN_CELLS);
    for (int k = 0; k < TERRAIN_TREE_LEVELS; k++) {
        // Level k has 2^k blocks per side and one byte per block: level 0 is a single block for
        // the whole grid, level 6 has 4096 blocks of 4 × 4 cells.
        size_t n = size_t{1} << (2 * k);
        minHeight[k] = static_cast<uint8_t *>(mem_malloc(n));
        maxHeight[k] = static_cast<uint8_t *>(mem_malloc(n));
        if (minHeight[k]) std::memset(minHeight[k], 0, n);
        if (maxHeight[k]) std::memset(maxHeight[k], 0, n);
    }
    Sky.lightAngle = 0;
    Sky.satelliteCount = 1;
    Sky.lightDamage = 0;
    terrain_BuildSky(2500.0f, TSF_STARS | TSF_SATELLITES, true);
    Sky.lightDirection.x = angle_Cos(Sky.lightAngle);
    Sky.lightDirection.z = angle_Sin(Sky.lightAngle);
    // A dedicated server keeps no lightmaps.
    if (!DedicatedServer)
        for (uint16_t &lm : TerrainLightmaps) {
            lm = lightmap_Create(128, 128);
            if (lm != LIGHTMAP_NONE) Lightmaps[lm].flags |= LIGHTMAP_TERRAIN;
        }
    // Level i draws every vertex whose offset is a multiple of 2^(3 - i): level 0 keeps offsets 0
    // and 8, level 1 keeps 0, 4, 8 and 12, and level 3 keeps all sixteen.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 16; j++)
            levelHasVertex[i][j] = j % (1 << (3 - i)) == 0 ? 1 : 0;
    Sky.texture = 0;
    // The result is kept, so the handler is registered once over repeated calls, and a failed
    // registration is tried again at the next one.
    if (!HandlerRegistered) HandlerRegistered = exit_Register(terrain_FreeAtExit);
}

// A missing cloud texture falls back to texture 0. After terrain_Init clears Sky.textured the next
// call picks 0x080020; the call leaves the field at 1, so another straight after it picks
// 0x0000FF.
void terrain_SetDefaultSky() {
    int cloudy = gametexture_LookupByName("CloudySky");
    Sky.texture = static_cast<int16_t>(cloudy < 0 ? 0 : cloudy);
    // Read before it is set below: the default colour follows the previous level's sky.
    Sky.skyColor = Sky.textured ? 0x0000FF : 0x080020;
    Sky.fogColor = 0x040010;
    Sky.horizonColor = 0x802020;
    Sky.textured = 1;
    Sky.rotateRate = 0;
}

void terrain_ResetForLevel() {
    int rainbow = gametexture_LookupByName("RainbowTexture");
    // Sets all eight layer bits of each cell, so the whole terrain starts out sunlit at every
    // height.
    std::memset(lightLayers, 255, sizeof lightLayers);
    for (int i = 0; i < TERRAIN_CELLS; i++) {
        TerrainCell &c = TerrainCells[i];
        int row = i / TERRAIN_WIDTH, column = i % TERRAIN_WIDTH;
        c.objects = -1;
        c.flags = 0;
        // Quadrants count 0 and 1 along the low rows, then 2 and 3. Row 200, column 30 gives
        // quadrant 2 and tile 25 × 32 + 3 = 803.
        c.lightmapQuadrant = static_cast<uint8_t>((row / 128) * 2 + column / 128);
        c.tile = static_cast<int16_t>((row / 8) * TERRAIN_TILES_PER_SIDE + column / 8);
    }
    for (TerrainTile &t : TerrainTiles) {
        t.texture = static_cast<int16_t>(rainbow < 0 ? DEFAULT_TILE_TEXTURE : rainbow);
        t.flags = 0x10;
    }
    // Must come before terrain_LightFromSun, which shades each cell by its first normal. It works
    // from the y values as they stand, for nothing in this function sets heights.
    terrain_ComputeNormals();
    for (int s = 0; s < MAX_SATELLITES; s++) {
        Sky.satelliteTextures[s] = DEFAULT_SATELLITE_TEXTURE;
        Sky.satelliteFlags[s] = 0;
    }
    terrain_LightFromSun();
    Sky.lightDamage = 0;
    // The renderer's per-cell points carry their own frame stamps, so a new level finds none current.
    Sky.fogScale = 0.85f;
    terrain_SetDefaultSky();
    weather_Reset();
}

void terrain_BuildHeightTree() {
    // World heights are refreshed on every call, ahead of the early return, and
    // terrain_BuildBlockErrors below reads them. Normals are not touched here, so changed heights
    // need terrain_ComputeNormals afterwards.
    for (TerrainCell &c : TerrainCells)
        c.y = c.heightByte * TERRAIN_HEIGHT_SCALE;
    int sum = terrain_HeightChecksum();
    // The checksum is a cheap first test; the bytes are compared only when it matches.
    bool same = BuiltHeightsValid && sum == heightChecksum;
    for (int i = 0; same && i < TERRAIN_CELLS; i++)
        same = BuiltHeights[i] == TerrainCells[i].heightByte;
    if (same) return;
    heightChecksum = sum;
    for (int i = 0; i < TERRAIN_CELLS; i++)
        BuiltHeights[i] = TerrainCells[i].heightByte;
    BuiltHeightsValid = true;
    if (!DedicatedServer) terrain_BuildBlockErrors();
    for (int k = 0; k < TERRAIN_TREE_LEVELS; k++) {
        if (!minHeight[k] || !maxHeight[k]) continue;
        int side = 1 << k, span = TERRAIN_WIDTH / side;
        for (int p = 0; p < side; p++)
            for (int q = 0; q < side; q++) {
                int lo = 999, hi = 0;
                // A block's range takes in the vertices on its far edge too, because its last
                // cells reach them. At level 6 block 0 covers rows 0 to 4, and block 63 is cut to
                // 252 to 255.
                int row_end = p * span + span > 255 ? 255 : p * span + span;
                int column_end = q * span + span > 255 ? 255 : q * span + span;
                for (int row = p * span; row <= row_end; row++)
                    for (int column = q * span; column <= column_end; column++) {
                        int h = TerrainCells[row * TERRAIN_WIDTH + column].heightByte;
                        if (h < lo) lo = h;
                        if (h > hi) hi = h;
                    }
                minHeight[k][p * side + q] = static_cast<uint8_t>(lo > 255 ? 255 : lo);
                maxHeight[k][p * side + q] = static_cast<uint8_t>(hi);
            }
    }
}

int terrain_MaxIndex(const float *values, int count) {
    int best = -999;
    float top = -99999.0f;
    for (int i = 0; i < count; i++)
        if (values[i] > top) {
            top = values[i];
            best = i;
        }
    return best;
}

// Measures how far the ground strays from a flat drawing of the block, taking the worst of this
// block and, down to depth 2, its four quarters. Depth must match size (8 cells at 0, 4 at 1, 2 at
// 2), since the recursion stops by depth alone.
float terrain_BlockError(int x0, int z0, int x1, int z1, int depth) {
    // The grid has no vertex 256, so the far corners of the last blocks are pulled back to 255.
    // The midpoints still come from the unclipped corners: x from 248 to 256 gives 252.
    int x1c = x1 < 255 ? x1 : 255, z1c = z1 < 255 ? z1 : 255;
    int xm = x0 + (x1 - x0) / 2, zm = z0 + (z1 - z0) / 2;
    float a = Y(x0, z0), b = Y(x0, z1c), c = Y(x1c, z1c), d = Y(x1c, z0), m = Y(xm, zm);
    // Compares the centre with the middle of both diagonals, and each edge's midpoint with the
    // average of its two ends. With all corners at 10 and the centre at 13, the first two entries
    // are 3.
    float dev[6] = {
        std::fabs(m - (a + (c - a) / 2)),          std::fabs(m - (b + (d - b) / 2)),
        std::fabs(Y(x0, zm) - (a + (b - a) / 2)),  std::fabs(Y(xm, z1c) - (b + (c - b) / 2)),
        std::fabs(Y(x1c, zm) - (c + (d - c) / 2)), std::fabs(Y(xm, z0) - (a + (d - a) / 2)),
    };
    int top = terrain_MaxIndex(dev, 6);
    float e = top < 0 ? 0.0f : dev[top];
    if (depth >= 2) {
        int hidden = 0;
        for (int z = z0; z < z1; z++)
            for (int x = x0; x < x1; x++)
                if (TerrainCells[z * TERRAIN_WIDTH + x].flags & TCF_HIDDEN) hidden++;
        // A block at this depth has 2 × 2 cells, so four hidden cells means nothing is left to
        // draw. One to three hidden cells ask for full detail, whatever the deviation.
        if (hidden == 4) return TERRAIN_ERROR_NO_CELLS;
        return hidden ? TERRAIN_ERROR_FULL_DETAIL : e;
    }
    float q[4] = {
        terrain_BlockError(x0, zm, xm, z1, depth + 1), terrain_BlockError(xm, zm, x1, z1, depth + 1),
        terrain_BlockError(xm, z0, x1, zm, depth + 1), terrain_BlockError(x0, z0, xm, zm, depth + 1)};
    if (q[0] == TERRAIN_ERROR_NO_CELLS && q[1] == TERRAIN_ERROR_NO_CELLS && q[2] == TERRAIN_ERROR_NO_CELLS &&
        q[3] == TERRAIN_ERROR_NO_CELLS)
        return TERRAIN_ERROR_NO_CELLS;
    float worst = e;
    for (float v : q) {
        // Reached only when some quarter still has cells. A wholly hidden quarter then counts as
        // full detail, keeping the no-cells value for blocks hidden throughout: quarters of
        // 900000, 3, 1 and 2 give 800000.
        if (v == TERRAIN_ERROR_NO_CELLS) v = TERRAIN_ERROR_FULL_DETAIL;
        if (v > worst) worst = v;
    }
    return worst;
}

void terrain_BuildBlockErrors() {
    for (int level = 0; level < 3; level++) {
        if (!blockError[level]) continue;
        // Sides and sizes multiply to 256 at each level, so the blocks tile the grid exactly.
        // Passing the level as the depth makes the recursion end at 2-cell blocks from any start.
        int side = BlockErrorSides[level], size = 8 >> level;
        for (int row = 0; row < side; row++)
            for (int column = 0; column < side; column++)
                blockError[level][ErrorIndex(level, column, row)] = terrain_BlockError(
                    column * size, row * size, column * size + size, row * size + size, level);
    }
}

void terrain_UpdateBlockErrors(int bx, int bz) {
    if (bx < 0 || bz < 0 || bx >= 32 || bz >= 32) return;
    for (int level = 0; level < 3; level++) {
        if (!blockError[level]) continue;
        // One 8-cell block holds 1, 4 and 16 entries at the three levels, 21 in all. Block bx = 3
        // covers columns 12 to 15 at level 2.
        int per = 1 << level, size = 8 >> level;
        for (int r = 0; r < per; r++)
            for (int c = 0; c < per; c++) {
                int column = bx * per + c, row = bz * per + r;
                blockError[level][ErrorIndex(level, column, row)] = terrain_BlockError(
                    column * size, row * size, column * size + size, row * size + size, level);
            }
    }
}

// Moves one vertex and updates its height, the min/max tree and the adjoining normals. Block
// errors and lightmaps are left to the caller, as terrain_BlastDarken does, so that a run of edits
// pays for them once.
void terrain_DeformVertex(int column, int row, int delta) {
    if (column < 0 || row < 0 || column > 255 || row > 255) return;
    TerrainCell &v = TerrainCells[row * TERRAIN_WIDTH + column];
    int h = v.heightByte + delta;
    // Clamped as an int before narrowing: 3 lowered by 5 stays at 0 instead of wrapping to 254.
    h = h < 0 ? 0 : h > 255 ? 255 : h;
    v.heightByte = static_cast<uint8_t>(h);
    v.y = h * TERRAIN_HEIGHT_SCALE;
    // The heights no longer match those the tree was built from.
    BuiltHeightsValid = false;
    for (int k = 0; k < TERRAIN_TREE_LEVELS; k++) {
        if (!minHeight[k] || !maxHeight[k]) continue;
        int side = 1 << k, span = TERRAIN_WIDTH / side;
        // The vertex is also a corner of the cells one row and one column back, which may lie in
        // other blocks: at span 64, column 64 belongs to the blocks of columns 63 and 64.
        for (int r = row > 0 ? row - 1 : 0; r <= row; r++)
            for (int c = column > 0 ? column - 1 : 0; c <= column; c++) {
                int block = (r / span) * side + c / span;
                // Ranges only widen here. Lowering the vertex that held a block's maximum leaves
                // that maximum in place, so the range still encloses every height, perhaps
                // loosely, until the tree is rebuilt.
                if (h > maxHeight[k][block]) maxHeight[k][block] = static_cast<uint8_t>(h);
                if (h < minHeight[k][block]) minHeight[k][block] = static_cast<uint8_t>(h);
            }
    }
    if (!TerrainNormals) return;
    for (int r = row > 0 ? row - 1 : 0; r <= row; r++)
        for (int c = column > 0 ? column - 1 : 0; c <= column; c++)
            if (c < 255 && r < 255) CellNormals(c, r);
}

void terrain_BlastDarken(const Vector3 *position, int amount, float radius) {
    float cx = position->x / 16, cz = position->z / 16, rc = radius / 16;
    auto clamp = [](float f) {
        int i = static_cast<int>(f);
        return i < 0 ? 0 : i > 255 ? 255 : i;
    };
    // Only NaN differs from itself. It must be stopped here, because converting it to int in the
    // clamp is undefined.
    if (!(cx == cx) || !(cz == cz) || !(rc == rc)) return;
    int c0 = clamp(cx - rc), c1 = clamp(cx + rc), r0 = clamp(cz - rc), r1 = clamp(cz + rc);
    Vector3 flat{position->x, 0, position->z}, corner{c0 * 16.0f, 0, r0 * 16.0f};
    // The reach is the distance from the centre to the low corner of the clamped square, in world
    // units, and not the radius itself.
    float reach = vec_FastDistance(&flat, &corner);
    // A crater of no reach darkens nothing; without this the weight divides by zero.
    if (!(reach > 0) || !TerrainNormals) return;
    bool quadrant[4] = {};
    for (int row = r0; row <= r1; row++)
        for (int column = c0; column <= c1; column++) {
            int cell = row * TERRAIN_WIDTH + column;
            const TerrainNormalPair &n = TerrainNormals[cell];
            // Leaves cells alone when either triangle is steeper than 60 degrees. The scan runs
            // upward by row and column, and a deformed vertex changes only normals of cells
            // already visited or the current one, so this test sees the slopes from before the
            // blast.
            if (n.first.y < 0.5f || n.second.y < 0.5f) continue;
            Vector3 at{column * 16.0f, 0, row * 16.0f};
            float d = vec_FastDistance(&flat, &at);
            // The drop fades linearly with distance: an amount of 20 at half the reach gives -10,
            // which lowers the height byte by 10 and each colour channel by 20.
            int w = -static_cast<int>((1 - d / reach) * amount);
            // Cells beyond the reach (the square's far corners) would otherwise be raised and brightened.
            if (w > 0) w = 0;
            terrain_DeformVertex(column, row, w);
            TerrainCell &c = TerrainCells[cell];
            for (uint8_t *p : {&c.r, &c.g, &c.b}) {
                int v = *p + 2 * w;
                *p = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
            quadrant[c.lightmapQuadrant & 3] = true;
        }
    // Every 8 × 8 block the square touches, so no stale error is left inside a large crater.
    for (int bz = r0 / 8; bz <= r1 / 8; bz++)
        for (int bx = c0 / 8; bx <= c1 / 8; bx++)
            terrain_UpdateBlockErrors(bx, bz);
    // Waits until all cells are recoloured, so each touched quadrant is written once.
    for (int q = 0; q < 4; q++)
        if (quadrant[q]) terrain_RebuildLightmapQuadrant(q);
}

// Sets x and z only; y keeps its value. The stored vector need not have unit length, as
// terrain_LightFromSun normalises its own copy.
void terrain_SetLightDirection() {
    Sky.lightDirection.x = angle_Cos(Sky.lightAngle);
    Sky.lightDirection.z = angle_Sin(Sky.lightAngle);
}

int terrain_LayerLit(int cell, int layer) {
    // Anything outside the grid or the eight layers counts as lit, so terrain_LightAtPoint can ask
    // for neighbours and for the layer above the top one without checking.
    if (cell < 0 || cell >= TERRAIN_CELLS || layer > 7 || layer < 0) return 1;
    return (lightLayers[cell] >> layer) & 1;
}

float terrain_LightAtPoint(const Vector3 *position, int cell) {
    // Layers lie 43 units apart in y. A y of 64.5 gives t of about 1.5, so layers 1 and 2 weigh
    // half each; a negative y uses layer 0 alone.
    float t = position->y * 0.023255814f;
    int layer = static_cast<int>(t);
    float e = t - layer;
    if (e < 0 || t < 0) {
        layer = 0;
        e = 0;
    }
    float fx = position->x / 16 - static_cast<int>(position->x / 16);
    float fz = position->z / 16 - static_cast<int>(position->z / 16);
    // A negative fraction means x or z is below zero, where the blend weights would leave 0..1, so
    // a middle value is returned.
    if (fx < 0 || fz < 0) return 0.5f;
    // Blends the lit bits of the cell and its neighbours in the next column (+1), the next row
    // (+256) and both (+257), by position within the cell.
    auto at = [&](int k) {
        return fx * ((1 - fz) * terrain_LayerLit(cell + 1, k) + fz * terrain_LayerLit(cell + 257, k)) +
               (1 - fx) * ((1 - fz) * terrain_LayerLit(cell, k) + fz * terrain_LayerLit(cell + 256, k));
    };
    return at(layer) * (1 - e) + at(layer + 1) * e;
}

// Raises the error of the blocks around a cell at all three levels and saves the old values for
// terrain_RestoreCellDetail. Cell 2573 is column 13, row 10, which gives the indices 33, 131 and
// 646.
void terrain_ForceCellDetail(int cell) {
    // Calls past the list's room in one frame are ignored.
    if (DedicatedServer || cell < 0 || cell >= TERRAIN_CELLS || ForcedDetailCount >= MAX_FORCED_DETAIL)
        return;
    ForcedDetail &f = ForcedDetails[ForcedDetailCount];
    f.cell = cell;
    int column = cell % TERRAIN_WIDTH, row = cell / TERRAIN_WIDTH;
    for (int level = 0; level < 3; level++) {
        int size = 8 >> level;
        f.index[level] = ErrorIndex(level, column / size, row / size);
        f.saved[level] = blockError[level] ? blockError[level][f.index[level]] : 0;
        if (blockError[level]) blockError[level][f.index[level]] = TERRAIN_ERROR_FULL_DETAIL;
    }
    ForcedDetailCount++;
}

void terrain_RestoreCellDetail() {
    trace_Record("terrain_RestoreCellDetail");
    // Goes backward because two forced cells can share a block. The second then saved the forced
    // value, and the first entry, holding the real error, must be written last.
    for (int i = ForcedDetailCount - 1; i >= 0; i--)
        for (int level = 0; level < 3; level++)
            if (blockError[level])
                blockError[level][ForcedDetails[i].index[level]] = ForcedDetails[i].saved[level];
    ForcedDetailCount = 0;
}

void terrain_RebuildLightmapQuadrant(int quadrant) {
    if (quadrant < 0 || quadrant > 3) return;
    uint16_t lm = TerrainLightmaps[quadrant];
    if (lm == LIGHTMAP_NONE) return;
    Lightmaps[lm].flags |= LIGHTMAP_DIRTY;
    WriteQuadrantTexels(quadrant, lm, lightmap_Width(lm));
}

void terrain_RebuildLightmaps() {
    // The seams between the four lightmaps are made to match under wrapped filtering.
    for (int i = 0; i < 128; i++) {
        // A lightmap that wraps blends its last column with its own first. Giving column 0 the
        // colour of column 128 makes quadrant 0 meet quadrant 1 there, and the other copies do the
        // same for each inner edge. The outer border cells lose their own colours.
        CopyColour(i, 0, i, 128);
        CopyColour(0, i, 128, i);
    }
    for (int i = 0; i < 128; i++) {
        CopyColour(i, 255, i, 127);
        CopyColour(0, 128 + i, 128, 128 + i);
    }
    for (int i = 0; i < 128; i++) {
        CopyColour(128 + i, 0, 128 + i, 128);
        CopyColour(255, i, 127, i);
    }
    for (int i = 0; i < 128; i++) {
        CopyColour(128 + i, 255, 128 + i, 127);
        CopyColour(255, 128 + i, 127, 128 + i);
    }
    // Comes after the copies, so the cell colours change even where no lightmaps exist.
    if (TerrainLightmaps[0] == LIGHTMAP_NONE) return;
    int stride = lightmap_Width(TerrainLightmaps[0]);
    for (int q = 0; q < 4; q++) {
        uint16_t lm = TerrainLightmaps[q];
        if (lm == LIGHTMAP_NONE) continue;
        WriteQuadrantTexels(q, lm, stride);
        Lightmaps[lm].flags =
            static_cast<uint8_t>((Lightmaps[lm].flags | LIGHTMAP_DIRTY) & ~LIGHTMAP_DIRTY_RECT);
    }
}

void terrain_LightFromSun() {
    terrain_SetLightDirection();
    Vector3 l = Sky.lightDirection;
    vec_Normalize(&l);
    for (int i = 0; i < TERRAIN_CELLS; i++) {
        const Vector3 &n = TerrainNormals ? TerrainNormals[i].first : Vector3{0, 1, 0};
        // Maps the dot product from 1..-1 to 0..1, with lightDirection taken as the way the light
        // travels. Ground facing straight into it gets 1, ground edge-on 0.5, and ground facing
        // away 0.
        float v = (1 - (l.x * n.x + l.y * n.y + l.z * n.z)) * 0.5f;
        uint8_t b = lighting_FloatToByte(v);
        TerrainCell &c = TerrainCells[i];
        // Replaces any earlier tint or blast darkening with plain grey.
        c.l = c.r = c.g = c.b = b;
    }
    terrain_RebuildLightmaps();
}
