// Drawing the ground: a quadtree walk from the whole grid down to patches of 8, 4, 2 or 1 cells whose
// size follows the projected block error, stitched along their edges so that no cracks show, textured
// by tile and modulated by the four terrain lightmaps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/gamestate.h"
#include "core/clock.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "view/render.h"
#include "world/lighting.h"
#include "world/terrain.h"
#include "world/terrainrender.h"

// terrain_DrawVisible sets the window, the far distance and the inside flag before PrepareView
// adds the viewer, the matrix and the error scale.
TerrainViewState TerrainView;
TerrainPatch TerrainPatches[TERRAIN_MAX_PATCHES];
int TerrainPatchListCounts[4];
// Only the border cells of emitted patches are written, as Tessellate looks just one cell across
// an edge.
uint8_t cellLevel[TERRAIN_CELLS];
int TerrainVertexTransforms = 0;
// Negative until the first draw, then the GameClock of the latest one.
float TerrainLastDrawTime = -1.0f;

namespace {

float Dot(const Vector3 &a, const Vector3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// One list per level, holding cell indices. The largest, 255 * 256 + 255 = 65535, just fits 16
// bits.
uint16_t PatchLists[4][TERRAIN_MAX_PATCHES];
int PatchTotal = 0;
// Starts at the top value, so the first AdvanceStamp wraps and clears the stamp array before any
// point is trusted.
uint16_t FrameStamp = 65535;
// The viewer's shake for the cells being drawn.
float ShakeAmount = 0;
// A vertex in view space is the sum of three parts: the start of its row at height 0, its column
// times StepX, and an offset for its height. This replaces a full matrix product per vertex.
Vector3 RowStart[TERRAIN_DEPTH];
Vector3 StepX;
// Offsets for the 256 height bytes, worked out on first use and valid only for the current view
// matrix.
Vector3 HeightOffset[256];
bool HeightOffsetFilled[256];
float TexU[4][9][9], TexV[4][9][9];
bool TexTablesBuilt = false;

void BuildTexTables() {
    // A tile spans 8 cells, so 9 vertices a side, and the first index is its quarter-turn. Vertex
    // cx 2, rz 6 gets (0.25, 0.25) unrotated, (0.75, 0.25) at turn 1, (0.75, 0.75) at turn 2 and
    // (0.25, 0.75) at turn 3.
    for (int cx = 0; cx <= 8; cx++)
        for (int rz = 0; rz <= 8; rz++) {
            float x = cx / 8.0f, z = rz / 8.0f;
            TexU[0][cx][rz] = x, TexV[0][cx][rz] = 1 - z;
            TexU[1][cx][rz] = z, TexV[1][cx][rz] = x;
            TexU[2][cx][rz] = 1 - x, TexV[2][cx][rz] = z;
            TexU[3][cx][rz] = 1 - z, TexV[3][cx][rz] = 1 - x;
        }
    TexTablesBuilt = true;
}

// Advancing the stamp makes all cached render points stale at once without touching them. Zero is
// the cleared value, so it is never used as a current stamp.
void AdvanceStamp() {
    FrameStamp++;
    if (FrameStamp == 0) {
        // After a wrap no old stamp may pass as current.
        FrameStamp = 1;
        if (TerrainRenderFrame) std::memset(TerrainRenderFrame, 0, sizeof(int16_t) * TERRAIN_CELLS);
    }
}

const Vector3 &OffsetOfByte(int h) {
    if (!HeightOffsetFilled[h]) {
        float y = h * TERRAIN_HEIGHT_SCALE;
        const Matrix3 &m = TerrainView.matrix;
        HeightOffset[h] = Vector3{m.r.y * y, m.u.y * y, m.f.y * y};
        HeightOffsetFilled[h] = true;
    }
    return HeightOffset[h];
}

Vector3 ViewOf(int column, int row, const Vector3 &offset) {
    const Vector3 &s = RowStart[row];
    return Vector3{s.x + column * StepX.x + offset.x, s.y + column * StepX.y + offset.y,
                   s.z + column * StepX.z + offset.z};
}

void PrepareView(const Vector3 *viewer, const Matrix3 *view) {
    TerrainView.viewer = *viewer;
    TerrainView.matrix = *view;
    int height = XformWindowHeight > 0 ? XformWindowHeight : 480;
    float zoom = XformViewZoom > 0 ? XformViewZoom : 0.726f;
    // Turns a height error at a given distance into pixels. With the fallbacks, 480 / (0.726 *
    // 0.68 * 2) is about 486, so an error of 1 unit at distance 486 covers about one pixel.
    TerrainView.lodScale = height / (zoom * 0.68f * 2);
    float pe = RenderDetail.pixelError / TerrainView.lodScale;
    // Kept squared, so that Walk can compare errors without square roots.
    TerrainView.k = pe * pe;
    AdvanceStamp();
    // The offsets depend on the matrix just stored, so those of the previous view must not
    // survive.
    std::memset(HeightOffsetFilled, 0, sizeof HeightOffsetFilled);
    for (int &c : TerrainPatchListCounts)
        c = 0;
    PatchTotal = 0;
    const Matrix3 &m = *view;
    for (int row = 0; row < TERRAIN_DEPTH; row++) {
        Vector3 d{-viewer->x, -viewer->y, row * TERRAIN_CELL_SIZE - viewer->z};
        RowStart[row] = Vector3{Dot(m.r, d), Dot(m.u, d), Dot(m.f, d)};
    }
    StepX = Vector3{16 * m.r.x, 16 * m.u.x, 16 * m.f.x};
}

// Unlike OcclusionOn, this tests the camera position rather than ViewerObject, and refuses views
// from inside. Walk relies on the range check before indexing by the viewer's block.
bool OcclusionUsable() {
    if (occlusionChecksum != heightChecksum + 1 || TerrainView.fromInside) return false;
    float x = TerrainView.viewer.x / 256, z = TerrainView.viewer.z / 256;
    return x >= 0 && x < 16 && z >= 0 && z < 16;
}

void SetRing(int x0, int z0, int size, uint8_t level) {
    // The end is clamped to the grid and made inclusive, so a patch at the far border stays inside
    // the array.
    int x1 = std::min(x0 + size, TERRAIN_WIDTH) - 1, z1 = std::min(z0 + size, TERRAIN_DEPTH) - 1;
    for (int x = x0; x <= x1; x++) {
        cellLevel[z0 * TERRAIN_WIDTH + x] = level;
        cellLevel[z1 * TERRAIN_WIDTH + x] = level;
    }
    for (int z = z0; z <= z1; z++) {
        cellLevel[z * TERRAIN_WIDTH + x0] = level;
        cellLevel[z * TERRAIN_WIDTH + x1] = level;
    }
}

bool Emit(int level, int x0, int z0) {
    // When the list is full the patch is dropped and the distance setting becomes 1280, which
    // terrain_DrawVisible reads on its next call.
    if (PatchTotal >= TERRAIN_MAX_PATCHES) {
        RenderDetail.terrainDistance = 1280;
        return false;
    }
    PatchLists[level][TerrainPatchListCounts[level]++] = static_cast<uint16_t>(z0 * TERRAIN_WIDTH + x0);
    PatchTotal++;
    if (level < 3)
        SetRing(x0, z0, 8 >> level, static_cast<uint8_t>(level));
    else
        cellLevel[z0 * TERRAIN_WIDTH + x0] = 3;
    return true;
}

// Whether the block's eight height-tree points may show; the window test only where asked.
bool BlockInView(int x0, int z0, int x1, int z1, int treeLevel, bool windowTest) {
    // The last vertex is 255, so a block ending at 256 is measured at 255.
    int x1c = std::min(x1, 255), z1c = std::min(z1, 255);
    // The height tree has side by side nodes at this level. At level 4 both side and span are 16,
    // so a block at x 32, z 48 is node 3 * 16 + 2 = 50.
    int side = 1 << treeLevel, span = TERRAIN_WIDTH / side;
    int block = (z0 / span) * side + x0 / span;
    // Without a tree the full byte range is assumed, which can only make the block look larger.
    int lo = minHeight[treeLevel] ? minHeight[treeLevel][block] : 0;
    int hi = maxHeight[treeLevel] ? maxHeight[treeLevel][block] : 255;
    int xs[4] = {x0, x1c, x1c, x0}, zs[4] = {z0, z0, z1c, z1c};
    ClipCodes andCodes = 0xFF;
    uint8_t andWindow = 0xFF;
    bool anyNear = false, front = false, behind = false;
    for (int c = 0; c < 4; c++)
        for (int h : {lo, hi}) {
            ViewPoint p;
            Vector3 v = ViewOf(xs[c], zs[c], OffsetOfByte(h));
            p.x = v.x, p.y = v.y, p.z = v.z, p.flags = 0;
            andCodes &= xform_ComputeClipCodes(&p);
            if (std::fabs(v.z) <= TerrainView.farDistance) anyNear = true;
            if (v.z < 0)
                behind = true;
            else
                front = true;
            if (windowTest) {
                // One corner behind the viewer ends the window test for the whole block, since
                // that corner cannot be projected.
                if (p.codes & OUT_BEHIND) {
                    windowTest = false;
                } else {
                    xform_PointToScreen(&p);
                    andWindow &= terrain_WindowCodes(p.sx, p.sy);
                }
            }
        }
    if (andCodes) return false;
    // A block whose corners are all too far is still kept when they lie on both sides of the
    // viewer: corners at depth -3000 and 3000 may surround the near ground.
    if (!anyNear && !(front && behind)) return false;
    if (windowTest && andWindow) return false;
    return true;
}

// A square of cells, with x1 and z1 exclusive. The level is the depth in the height tree: 0 for
// 256 cells a side, 4 for 16, 6 for 4.
struct Block {
    int16_t x0, z0, x1, z1;
    int8_t level;
};

void Walk() {
    // Each split removes one block and adds four. With seven splits from 256 down to 2 cells, the
    // stack holds at most 1 + 7 * 3 = 22 blocks.
    static Block stack[4 * 8 * 8 + 64];
    int top = 0;
    stack[top++] = Block{0, 0, 256, 256, 0};
    bool occlusion = OcclusionUsable();
    // Meaningful only when occlusion is true, which guarantees that the viewer is on the grid.
    int viewerBlock =
        static_cast<int>(TerrainView.viewer.z / 256) * 16 + static_cast<int>(TerrainView.viewer.x / 256);
    const Vector3 &eye = TerrainView.viewer;
    while (top > 0) {
        Block b = stack[--top];
        int size = b.x1 - b.x0;
        // The table has one bit per block of 16 cells, so it is consulted at exactly this size; a
        // clear bit drops the block with all its children.
        if (size == 16 && occlusion) {
            int block = (b.z0 / 16) * 16 + b.x0 / 16;
            if (!(terrainOcclusion[viewerBlock * 32 + block / 8] & (1 << (block % 8)))) continue;
        }
        bool fine = false;
        if (size <= 8) {
            // Sizes 8, 4 and 2 use error tables 0, 1 and 2, with 32, 64 and 128 blocks a side. A
            // block of 4 at x 20, z 12 reads entry 3 * 64 + 5 = 197.
            int level = size == 8 ? 0 : size == 4 ? 1 : 2;
            int per = 32 << level;
            // A missing table gives error 0, which passes the test below at any distance and so
            // yields patches of 8 cells.
            float e = blockError[level] ? blockError[level][(b.z0 / size) * per + b.x0 / size] : 0;
            if (e == TERRAIN_ERROR_NO_CELLS) continue;
            int cx = std::min(b.x0 + size / 2, 255), cz = std::min(b.z0 + size / 2, 255);
            float dx = eye.x - cx * 16, dz = eye.z - cz * 16,
                  dy = eye.y - TerrainCells[cz * TERRAIN_WIDTH + cx].y;
            float dd = dx * dx + dz * dz + dy * dy, d2 = dx * dx + dz * dz;
            // This is e * lodScale * sqrt(d2) / dd <= pixelError, squared. Seen level at distance
            // 1000, with scale 486 and 2 pixels allowed, errors up to about 4.1 units pass. Seen
            // from straight above d2 is 0, so height errors do not show and the block passes.
            fine = dd * dd * TerrainView.k >= d2 * e * e;
            // Emitted without a view test of its own; the parent block has already passed one.
            if (fine) {
                Emit(level, b.x0, b.z0);
                continue;
            }
            // Too coarse even at 2 cells: the block falls apart into single cells of level 3, each
            // left out if hidden. A full list ends the loop.
            if (size == 2) {
                const int offs[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
                for (const auto &o : offs) {
                    int x = b.x0 + o[0], z = b.z0 + o[1];
                    if (TerrainCells[z * TERRAIN_WIDTH + x].flags & TCF_HIDDEN) continue;
                    if (!Emit(3, x, z)) break;
                }
                continue;
            }
        }
        // Larger blocks rarely fall wholly outside a window, so only these two sizes pay for the
        // projection.
        bool windowTest = TerrainView.smallWindow && (size == 16 || size == 8);
        if (!BlockInView(b.x0, b.z0, b.x1, b.z1, b.level, windowTest)) continue;
        int h = size / 2;
        int8_t next = static_cast<int8_t>(b.level + 1);
        stack[top++] =
            Block{b.x0, b.z0, static_cast<int16_t>(b.x0 + h), static_cast<int16_t>(b.z0 + h), next};
        stack[top++] =
            Block{static_cast<int16_t>(b.x0 + h), b.z0, b.x1, static_cast<int16_t>(b.z0 + h), next};
        stack[top++] =
            Block{b.x0, static_cast<int16_t>(b.z0 + h), static_cast<int16_t>(b.x0 + h), b.z1, next};
        stack[top++] =
            Block{static_cast<int16_t>(b.x0 + h), static_cast<int16_t>(b.z0 + h), b.x1, b.z1, next};
    }
}

// The vertex's render point, transformed at most once a frame.
ViewPoint *VertexPoint(int column, int row) {
    int cell = row * TERRAIN_WIDTH + column;
    ViewPoint *p = &TerrainRenderPoints[cell];
    // A matching stamp returns the point as first placed, even if renderY has changed since.
    // Heights must therefore be settled before the first request for a vertex.
    if (TerrainRenderFrame[cell] == static_cast<int16_t>(FrameStamp)) return p;
    TerrainRenderFrame[cell] = static_cast<int16_t>(FrameStamp);
    const TerrainCell &c = TerrainCells[cell];
    Vector3 v;
    // A vertex moved onto a neighbour's straight edge no longer matches its height byte, so its
    // offset is computed from renderY instead of taken from the table.
    if (c.renderY != c.y) {
        float y = std::clamp(c.renderY, 0.0f, 350.0f);
        const Matrix3 &m = TerrainView.matrix;
        v = ViewOf(column, row, Vector3{m.r.y * y, m.u.y * y, m.f.y * y});
    } else {
        v = ViewOf(column, row, OffsetOfByte(c.heightByte));
    }
    if (ShakeAmount != 0) {
        // A hit on the viewer shakes the ground with the rooms, in view space.
        float e = ((render_Rand() % 1000) - 500) * 0.002f * ShakeAmount;
        // The result is cached, so patches sharing this vertex get the same displacement and the
        // seam stays closed.
        v.x += 19 * e;
        v.y -= 19 * e;
        v.z += 19 * e;
    }
    p->x = v.x, p->y = v.y, p->z = v.z;
    // Plain assignment also drops the screen-done mark left by an earlier frame.
    p->flags = VP_TEXCOORD | VP_TEXCOORD2;
    xform_ComputeClipCodes(p);
    if (!p->codes) xform_PointToScreen(p);
    TerrainVertexTransforms++;
    return p;
}

struct EdgeWalk {
    int sx, sz, dx, dz;   // start vertex and step
    int acrossX, acrossZ; // the first cell across at offset 0, and its step
};

// Gives the patch's extent in cells, n along x and m along z, and returns its first column.
int PatchSizes(const TerrainPatch &p, int *n, int *m) {
    int x0 = p.cell % TERRAIN_WIDTH, z0 = p.cell / TERRAIN_WIDTH;
    *n = *m = 8 >> p.level;
    if (p.level == 3) *n = *m = 1;
    // There is no vertex 256, so patches at the far border shrink by one: a patch of 8 at column
    // 248 gets n = 7 and ends at 255. A single cell at 255 gets size 0, and terrain_DrawCells
    // skips it.
    if (x0 + *n >= TERRAIN_WIDTH) *n -= 1;
    if (z0 + *m >= TERRAIN_DEPTH) *m -= 1;
    return x0;
}

// Edges 0 near-z, 1 far-x, 2 far-z, 3 near-x, each walked from its starting corner.
void EdgeOf(const TerrainPatch &p, int edge, int *sx, int *sz, int *dx, int *dz, int *len) {
    int x0 = p.cell % TERRAIN_WIDTH, z0 = p.cell / TERRAIN_WIDTH, n, m;
    PatchSizes(p, &n, &m);
    // Each edge includes its starting corner and stops short of its end, where another edge
    // starts. Followed in the order 2, 1, 0, 3 they run once around the patch without repeating a
    // vertex.
    switch (edge) {
    case 0:
        *sx = x0 + n, *sz = z0, *dx = -1, *dz = 0, *len = n;
        break;
    case 1:
        *sx = x0 + n, *sz = z0 + m, *dx = 0, *dz = -1, *len = m;
        break;
    case 2:
        *sx = x0, *sz = z0 + m, *dx = 1, *dz = 0, *len = n;
        break;
    default:
        *sx = x0, *sz = z0, *dx = 0, *dz = 1, *len = m;
        break;
    }
}

// Returns the index of the cell beyond the edge at vertex (x, z), or -1 off the near borders. For
// a patch of 8 at (8, 8), edge 0 at x 12 gives 7 * 256 + 12 = 1804. At the far borders the shrunk
// size keeps the index within the grid.
int AcrossCell(int edge, int x, int z, int x0, int z0, int n, int m) {
    switch (edge) {
    case 0:
        return z0 > 0 ? (z0 - 1) * TERRAIN_WIDTH + x : -1;
    case 1:
        return z * TERRAIN_WIDTH + x0 + n;
    case 2:
        return (z0 + m) * TERRAIN_WIDTH + x;
    default:
        return x0 > 0 ? z * TERRAIN_WIDTH + x0 - 1 : -1;
    }
}

// Decides which vertices each edge needs, moves the inner ones onto the straight line between the
// corners, then transforms them. Patches must come coarsest first, with corner heights already
// reset.
void Tessellate(TerrainPatch &p) {
    int x0 = p.cell % TERRAIN_WIDTH, z0 = p.cell / TERRAIN_WIDTH, n, m;
    PatchSizes(p, &n, &m);
    for (int edge = 0; edge < 4; edge++) {
        int sx, sz, dx, dz, len;
        EdgeOf(p, edge, &sx, &sz, &dx, &dz, &len);
        // Bit i stands for the vertex i steps from the edge's starting corner. Bit 0 is always
        // set, so all four corners get transformed.
        uint16_t mask = 1;
        int count = 1;
        bool edgeOfGrid = (edge == 0 && z0 == 0) || (edge == 3 && x0 == 0);
        // A single cell has no inner vertices, and a near border of the grid has no neighbour to
        // match.
        if (p.level < 3 && !edgeOfGrid) {
            float ya = TerrainCells[sz * TERRAIN_WIDTH + sx].renderY;
            float yb = TerrainCells[(sz + dz * len) * TERRAIN_WIDTH + sx + dx * len].renderY;
            for (int i = 1; i < len; i++) {
                int x = sx + dx * i, z = sz + dz * i;
                int across = AcrossCell(edge, x, z, x0, z0, n, m);
                int k = across >= 0 ? cellLevel[across] & 3 : 3;
                // An inner vertex is added only where the neighbour's level has one.
                if (!levelHasVertex[k][i]) continue;
                mask = static_cast<uint16_t>(mask | 1 << i);
                count++;
                // With corner heights 10 and 18 and an edge of 8, the vertex at step 4 is set to
                // 14. The neighbour then uses this same height, which closes the gap.
                TerrainCells[z * TERRAIN_WIDTH + x].renderY = ya + (yb - ya) * i / len;
            }
        }
        p.edgeMask[edge] = mask;
        p.edgeCount[edge] = static_cast<uint8_t>(count);
        for (int i = 0; i < len; i++)
            if (mask & (1 << i)) VertexPoint(sx + dx * i, sz + dz * i);
    }
}

// The eye is the origin of view space, so the normal's product with a corner is negative when the
// triangle faces it. Edge-on triangles count as turned away. No projection is needed, so points
// behind the viewer work too.
bool Faces(const ViewPoint *a, const ViewPoint *b, const ViewPoint *c) {
    Vector3 e1{b->x - a->x, b->y - a->y, b->z - a->z}, e2{c->x - b->x, c->y - b->y, c->z - b->z};
    Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    return n.x * a->x + n.y * a->y + n.z * a->z < 0;
}

// The pointers lead into the shared render points, which are current only once Tessellate has run
// for this patch.
void Corners(const TerrainPatch &p, ViewPoint **nearA, ViewPoint **farA, ViewPoint **farB,
             ViewPoint **nearB) {
    int x0 = p.cell % TERRAIN_WIDTH, z0 = p.cell / TERRAIN_WIDTH, n, m;
    PatchSizes(p, &n, &m);
    *nearA = &TerrainRenderPoints[z0 * TERRAIN_WIDTH + x0];          // (x0, z0)
    *farA = &TerrainRenderPoints[(z0 + m) * TERRAIN_WIDTH + x0];     // (x0, z0 + m)
    *farB = &TerrainRenderPoints[(z0 + m) * TERRAIN_WIDTH + x0 + n]; // (x0 + n, z0 + m)
    *nearB = &TerrainRenderPoints[z0 * TERRAIN_WIDTH + x0 + n];      // (x0 + n, z0)
}

// The drawn point of a vertex: texture coordinates of the patch's tile and lightmap coordinates of its
// quadrant.
void Complete(ViewPoint *out, int column, int row, const TerrainPatch &p, bool software) {
    *out = TerrainRenderPoints[row * TERRAIN_WIDTH + column];
    // The patch's first cell decides the tile and the lightmap for all its vertices.
    const TerrainCell &corner = TerrainCells[p.cell];
    int tile = corner.tile >= 0 && corner.tile < TERRAIN_TILES ? corner.tile : 0;
    const TerrainTile &t = TerrainTiles[tile];
    // The texture starts at the enclosing block of 8 cells, so a small patch shows its own part of
    // the tile: column 13 has origin 8 and table index 5.
    int tx0 = (p.cell % TERRAIN_WIDTH) & ~7, tz0 = (p.cell / TERRAIN_WIDTH) & ~7;
    int cx = std::clamp(column - tx0, 0, 8), rz = std::clamp(row - tz0, 0, 8);
    // The low two bits of the flags are the rotation, the bits from 4 up the repeat count.
    int rot = t.flags & 3, repeat = t.flags >> 4;
    out->u = TexU[rot][cx][rz] * repeat;
    out->v = TexV[rot][cx][rz] * repeat;
    // The quadrant's low bit picks the half along x, the next bit the half along z, 128 cells
    // each. In quadrant 3 the vertex at column 192, row 160 lies at 64, 32 and gets lu 0.5 and lv
    // 0.75.
    int q = corner.lightmapQuadrant & 3;
    int lc = column - (q % 2) * 128, lr = row - (q / 2) * 128;
    out->lu = lc / 128.0f;
    out->lv = (128 - lr) / 128.0f;
    out->flags = static_cast<uint8_t>((out->flags & (VP_SCREEN_DONE)) | VP_TEXCOORD | VP_TEXCOORD2);
    // Software light comes from the vertex's own cell. Hardware vertices stay white because the
    // lightmap brings the light.
    if (software) {
        out->r = IntensityRamp[TerrainCells[row * TERRAIN_WIDTH + column].l];
        out->flags |= VP_INTENSITY;
    } else {
        out->r = out->g = out->b = out->a = 1.0f;
        out->flags |= VP_COLOR;
    }
}

int Gather(const TerrainPatch &p, ViewPoint *pts, bool software) {
    int count = 0;
    // This order joins the edges end to end, so the points form one closed outline. At 8 vertices
    // an edge that is at most 32, within the callers' 40.
    const int order[4] = {2, 1, 0, 3};
    for (int edge : order) {
        int sx, sz, dx, dz, len;
        EdgeOf(p, edge, &sx, &sz, &dx, &dz, &len);
        for (int i = 0; i < len; i++)
            if (p.edgeMask[edge] & (1 << i)) Complete(&pts[count++], sx + dx * i, sz + dz * i, p, software);
    }
    return count;
}

// With asLightmap the caller's points are overwritten, which is harmless only because Gather makes
// fresh copies.
void DrawPoints(ViewPoint *pts, int count, int handle, int kind, bool asLightmap) {
    ViewPoint *list[40];
    for (int i = 0; i < count; i++) {
        if (asLightmap) {
            pts[i].u = pts[i].lu;
            pts[i].v = pts[i].lv;
        }
        list[i] = &pts[i];
    }
    xform_RenderPolygon(count, list, handle, kind, nullptr);
}

void DrawSoftwareTriangle(ViewPoint *a, ViewPoint *b, ViewPoint *c, int bitmap, const TerrainPatch &p) {
    ViewPoint *tri[3] = {a, b, c};
    bool anyNear = false;
    float nearest = 1e30f;
    for (ViewPoint *v : tri) {
        if (v->z <= TerrainView.farDistance) anyNear = true;
        nearest = std::min(nearest, v->z);
    }
    // Wholly past the far distance the triangle is filled with colour 0.
    if (!anyNear) {
        renderer_SetTextureMode(TEXMODE_NONE);
        renderer_SetSolidColor(0);
        xform_RenderPolygon(3, tri, -1, TEXKIND_BITMAP, nullptr);
    } else if (nearest > 9999) {
        renderer_SetTextureMode(TEXMODE_NONE);
        float l = IntensityRamp[TerrainCells[p.cell].l];
        int r = static_cast<int>(l * 160), g = static_cast<int>(l * 160), bl = static_cast<int>(l * 160);
        renderer_SetSolidColor(static_cast<uint32_t>(r << 16 | g << 8 | bl));
        xform_RenderPolygon(3, tri, -1, TEXKIND_BITMAP, nullptr);
    } else {
        // Perspective mapping is kept for triangles that come within 16 units of the viewer.
        renderer_SetTextureMode(nearest < 16 ? TEXMODE_PERSPECTIVE : TEXMODE_AFFINE);
        xform_RenderPolygon(3, tri, bitmap, TEXKIND_BITMAP, nullptr);
    }
}

} // namespace

// Screen y grows downwards. A point in the window or on its border gets 0; when the codes of
// several points share a bit, they all lie beyond the same side.
uint8_t terrain_WindowCodes(float sx, float sy) {
    uint8_t c = 0;
    if (sx < TerrainView.x1) c |= 0x01;
    if (sx > TerrainView.x2) c |= 0x02;
    if (sy > TerrainView.y2) c |= 0x04;
    if (sy < TerrainView.y1) c |= 0x08;
    return c;
}

// Leaves the patches in TerrainPatches and returns their number, or 0 when the render arrays are
// not allocated.
int terrain_CollectVisibleCells(const Vector3 *viewer, const Matrix3 *view) {
    TerrainVertexTransforms = 0;
    PrepareView(viewer, view);
    if (!TerrainRenderFrame || !TerrainRenderPoints) return 0;
    Walk();
    int n = 0;
    // Level 0 comes first, the coarsest-first order that the stitching in terrain_DrawCells
    // depends on.
    for (int level = 0; level < 4; level++)
        for (int i = 0; i < TerrainPatchListCounts[level]; i++) {
            TerrainPatch &p = TerrainPatches[n++];
            p = TerrainPatch{};
            p.cell = PatchLists[level][i];
            p.level = static_cast<uint8_t>(level);
        }
    // A new stamp makes drawing transform its points afresh, after the edge heights are settled.
    AdvanceStamp();
    return n;
}

// With overview set, the tile textures are left out and only the lightmaps are drawn.
void terrain_DrawCells(int count, bool overview) {
    if (count <= 0 || !TerrainRenderPoints) return;
    if (!TexTablesBuilt) BuildTexTables();
    ShakeAmount = render_ViewWobble();
    bool software = RendererDriver == DRIVER_SOFTWARE0 || RendererDriver == DRIVER_SOFTWARE16;
    // Tile and lightmap go down together when the renderer can combine them; otherwise a second
    // pass multiplies the lightmap over the ground.
    bool perPatch = !software && !overview && (!RendererStateLimited || RendererMultitexture);
    renderer_SetTextureWrap(WRAP_REPEAT);
    if (!software) {
        renderer_SetLightColorMode(LIGHT_RGB);
        renderer_SetTextureMode(TEXMODE_AFFINE);
        renderer_SetBlendMode(BLEND_CONST_TEX);
        renderer_SetShadeMode(SHADE_NONE);
    } else {
        renderer_SetLightColorMode(LIGHT_INTENSITY);
        renderer_SetShadeMode(SHADE_VERTEX);
    }
    // The corners first, then the edges, coarsest patches first: a finer patch reuses a shared vertex
    // as the coarser one placed it on its straight edge.
    for (int i = 0; i < count; i++) {
        TerrainPatch &p = TerrainPatches[i];
        int x0 = p.cell % TERRAIN_WIDTH, z0 = p.cell / TERRAIN_WIDTH, n, m;
        PatchSizes(p, &n, &m);
        // Clears what an earlier frame's stitching did to the corners. This must finish for all
        // patches before the first Tessellate, which may move a vertex that is a finer patch's
        // corner.
        for (int c : {z0 * TERRAIN_WIDTH + x0, z0 * TERRAIN_WIDTH + x0 + n, (z0 + m) * TERRAIN_WIDTH + x0,
                      (z0 + m) * TERRAIN_WIDTH + x0 + n})
            TerrainCells[c].renderY = TerrainCells[c].y;
        // The quadrant sits above the texture number, so sorting groups patches by lightmap first
        // and by texture within it.
        p.key = (RendererStateLimited || overview)
                    ? TerrainTiles[TerrainCells[p.cell].tile & (TERRAIN_TILES - 1)].texture +
                          (TerrainCells[p.cell].lightmapQuadrant << 24)
                    : 0;
    }
    for (int i = 0; i < count; i++)
        Tessellate(TerrainPatches[i]);
    static int order[TERRAIN_MAX_PATCHES];
    static float depth[TERRAIN_MAX_PATCHES];
    for (int i = 0; i < count; i++)
        order[i] = i;
    if (software) {
        // The software renderer paints far to near, by the mean depth of the four corners.
        for (int i = 0; i < count; i++) {
            ViewPoint *a, *b, *c, *d;
            Corners(TerrainPatches[i], &a, &b, &c, &d);
            depth[i] = (a->z + b->z + c->z + d->z) * 0.25f;
        }
        std::stable_sort(order, order + count, [](int a, int b) { return depth[a] > depth[b]; });
    } else if (RendererStateLimited || overview) {
        std::stable_sort(order, order + count,
                         [](int a, int b) { return TerrainPatches[a].key < TerrainPatches[b].key; });
    }
    ViewPoint pts[40];
    if (!overview)
        for (int k = 0; k < count; k++) {
            const TerrainPatch &p = TerrainPatches[order[k]];
            int x0 = p.cell % TERRAIN_WIDTH, z0 = p.cell / TERRAIN_WIDTH;
            if (p.level == 3 && (x0 == 255 || z0 == 255)) continue;
            if (TerrainCells[p.cell].flags & TCF_HIDDEN) continue;
            ViewPoint *a, *b, *c, *d;
            Corners(p, &a, &b, &c, &d);
            // The two halves share the diagonal from (x0, z0) to (x0 + n, z0 + m). The patch is
            // skipped only if both turn away.
            bool first = Faces(b, c, a), second = Faces(a, c, d);
            if (!first && !second) continue;
            int tile = TerrainCells[p.cell].tile & (TERRAIN_TILES - 1);
            int bitmap = gametexture_CurrentBitmap(TerrainTiles[tile].texture, 0, false);
            if (perPatch) {
                renderer_SetOverlayMode(OVERLAY_MULTIPLY);
                renderer_SetSecondTexture(TerrainLightmaps[TerrainCells[p.cell].lightmapQuadrant & 3]);
            } else if (!software) {
                renderer_SetOverlayMode(OVERLAY_NONE);
            }
            int n, m;
            PatchSizes(p, &n, &m);
            // These are drawn as two triangles, each with its own facing test; larger hardware
            // patches go out as one polygon including their edge vertices.
            if (software || p.level == 3) {
                ViewPoint t[4];
                Complete(&t[0], x0, z0 + m, p, software);
                Complete(&t[1], x0 + n, z0 + m, p, software);
                Complete(&t[2], x0, z0, p, software);
                Complete(&t[3], x0 + n, z0, p, software);
                if (software) {
                    if (first) DrawSoftwareTriangle(&t[0], &t[1], &t[2], bitmap, p);
                    if (second) DrawSoftwareTriangle(&t[2], &t[1], &t[3], bitmap, p);
                } else {
                    ViewPoint f[3] = {t[0], t[1], t[2]}, s[3] = {t[2], t[1], t[3]};
                    if (first) DrawPoints(f, 3, bitmap, TEXKIND_BITMAP, false);
                    if (second) DrawPoints(s, 3, bitmap, TEXKIND_BITMAP, false);
                }
                continue;
            }
            int np = Gather(p, pts, false);
            DrawPoints(pts, np, bitmap, TEXKIND_BITMAP, false);
        }
    if ((!software && !perPatch) || overview) {
        renderer_SetBlendMode(overview ? BLEND_CONST : BLEND_MULTIPLY);
        renderer_SetConstantAlpha(255);
        renderer_SetShadeMode(SHADE_NONE);
        renderer_SetOverlayMode(OVERLAY_NONE);
        renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
        renderer_SetTextureWrap(WRAP_REPEAT);
        // The second pass repeats the same polygons at the same depth, so it needs a bias, removed
        // again after the loop.
        renderer_SetDepthBias(-0.5f);
        for (int k = 0; k < count; k++) {
            const TerrainPatch &p = TerrainPatches[order[k]];
            int x0 = p.cell % TERRAIN_WIDTH, z0 = p.cell / TERRAIN_WIDTH;
            if (p.level == 3 && (x0 == 255 || z0 == 255)) continue;
            if (TerrainCells[p.cell].flags & TCF_HIDDEN) continue;
            int lm = TerrainLightmaps[TerrainCells[p.cell].lightmapQuadrant & 3];
            int np = Gather(p, pts, false);
            DrawPoints(pts, np, lm, TEXKIND_LIGHTMAP, true);
        }
        renderer_SetDepthBias(0);
    }
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureWrap(WRAP_REPEAT);
}

void terrain_DrawVisible(bool fromInside, float x1, float y1, float x2, float y2) {
    trace_Record("terrain_DrawVisible");
    if (DedicatedServer) return;
    if (!TexTablesBuilt) BuildTexTables();
    int width = 0, height = 0;
    renderer_GetViewportSize(&width, &height);
    if (width <= 0) width = XformWindowWidth;
    if (height <= 0) height = XformWindowHeight;
    // Decided before the clamping below, because a negative x1 means the whole view. In a 640 by
    // 480 viewport a window of 400 by 300 is small: 120000 against half of 307200.
    TerrainView.smallWindow = x1 >= 0 && (x2 - x1) * (y2 - y1) <= 0.5f * width * height;
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 == -1 || x2 > width) x2 = static_cast<float>(width - 1);
    if (y2 == -1 || y2 > height) y2 = static_cast<float>(height - 1);
    TerrainView.x1 = x1, TerrainView.y1 = y1, TerrainView.x2 = x2, TerrainView.y2 = y2;
    TerrainView.fromInside = fromInside;
    // Without a sky texture the window is filled with plain colour first; the added 1 makes the
    // inclusive right and bottom edges part of the fill.
    if (!Sky.textured)
        renderer_FillRectangle(Sky.skyColor, static_cast<int>(x1), static_cast<int>(y1),
                               static_cast<int>(x2) + 1, static_cast<int>(y2) + 1);
    renderer_SetSolidColor(Sky.skyColor);
    Vector3 viewer = XformViewPosition;
    Matrix3 view = XformScaledMatrix;
    float farDistance = xform_ViewDistanceFactor() *
                        (RenderDetail.terrainDistance > 0 ? RenderDetail.terrainDistance : 1120.0f);
    TerrainView.farDistance = farDistance;
    // The far distance is limited for collecting cells, widened for the sky, then limited again
    // for the ground.
    xform_SetFarDistance(farDistance);
    int n = terrain_CollectVisibleCells(&viewer, &view);
    xform_SetFarDistance(60000.0f);
    renderer_EnableFog(false);
    terrain_DrawSky(&viewer, &view);
    renderer_EnableDepthTest(true);
    renderer_SetDepthWrite(true);
    xform_SetFarDistance(farDistance);
    if (Sky.flags & TSF_FOG) {
        renderer_SetDepthRange(0, farDistance);
        renderer_EnableFog(true);
        // Fog starts at a fraction of the far distance and is full at its end: scale 0.5 with
        // distance 1000 starts at 500.
        renderer_SetFogRange(Sky.fogScale * farDistance, farDistance);
        renderer_SetFogColor(Sky.fogColor);
    } else {
        renderer_SetDepthRange(0, 5000);
    }
    // Rooms and objects are still drawn when no ground patch is visible.
    if (n > 0) terrain_DrawCells(n, false);
    terrain_DrawOutsideRooms();
    // With the software renderer too: its terrain draw list paints them far to near over the ground.
    terrain_DrawObjectsOver();
    TerrainLastDrawTime = GameClock;
}
