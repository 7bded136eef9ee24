/*
 * Adds the light of point and spot sources to lightmap texels, terrain cell colours and object
 * effect records, and later puts the earlier values back. The room and terrain entry points light
 * nearby objects first and then their own surfaces; room faces and model faces both end in
 * LightRecord, which alters the texels. Before a surface is altered for the first time its old
 * colours are saved, and lighting_UndoDynamicLight restores them, empties the lists and pads the
 * borders again. lighting_Init has to run first, because without its buffers no undo record can be
 * had and LightRecord leaves the texels alone. The working state is held in globals, so two lights
 * cannot be applied at the same time.
 */
#include "world/lighting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/gamestate.h"
#include "core/errors/exithandlers.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/lightmap.h"
#include "objects/lightmapface.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "objects/objinfo.h"
#include "world/fvi.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/terrain.h"

float IntensityRamp[256];
float LightPow6Table[LIGHT_POW_TABLE_SIZE];
float LightPow4Table[LIGHT_POW_TABLE_SIZE];
float LightPow14Table[LIGHT_POW_TABLE_SIZE];
// One bit for each record index, 65536 in all; a set bit means the light being applied has already
// reached that record.
uint8_t LitRecordBits[8192];
// One block handed out from the front by lighting_AllocUndoRecord. Records are not released
// singly; the undo takes the whole block back by zeroing light_undo_used and light_undo_count.
uint8_t *LightUndoBuffer = nullptr;
int LightUndoBufferSize = 0;
LightUndoRecord *LightUndoRecords = nullptr;
int light_undo_used = 0;
int light_undo_count = 0;
// Records whose texels have to be restored. An index enters this list and PaddedLightmaps
// together, but the undo empties this one first and still needs the other to redo the borders.
uint16_t ChangedLightmaps[MAX_CHANGED_LIGHTMAPS];
int changed_lightmap_count = 0;
uint16_t PaddedLightmaps[MAX_CHANGED_LIGHTMAPS];
int padded_lightmap_count = 0;
// The colour each changed cell had before its first light; TCF_LIGHT_CHANGED on the cell marks
// that its entry exists.
TerrainLightSave TerrainLightUndo[MAX_TERRAIN_LIGHT_UNDO];
int terrain_light_undo_count = 0;
// Slot and handle of each object lit, so that the undo can tell when a slot has since passed to
// another object.
LitObject LitObjects[MAX_LIT_OBJECTS];
int lit_object_count = 0;

namespace {

// The records whose bits in LitRecordBits the lights being applied have set. A light clears what it set
// before the next begins, so one list serves every caller; each call clears back to its own mark.
// Every set bit names a record holding an undo record this frame, so the list cannot outgrow the records.
uint16_t SetBits[MAX_CHANGED_LIGHTMAPS];
int set_bit_count = 0;

// The light in the coordinate space being worked in, and the frames it was carried out of.
Vector3 LightPos;
Vector3 LightDir;
// Says whether LightDir means anything. Push and pop both consult it, so it must not change
// between a push and its pop.
bool LightDirectional = false;
struct LightSpace {
    Vector3 pos, dir;
};
LightSpace LightSpaceStack[LIGHT_SPACE_DEPTH];
int light_space_depth = 0;

// Working lists of the sphere queries; kept here so that no light allocates.
FaceRoomPair FoundFaces[2000];
// As long as the terrain undo list, so one query cannot return more cells than that list could
// hold when empty.
int32_t FoundCells[MAX_TERRAIN_LIGHT_UNDO];
int16_t FoundObjects[2000];

// Registered as an exit handler and also run by lighting_Init. Clearing the pointers makes a
// second run free nothing, and makes lighting_AllocUndoRecord refuse from then on.
void lighting_Close() {
    if (LightUndoBuffer) mem_free(LightUndoBuffer);
    if (LightUndoRecords) mem_free(LightUndoRecords);
    LightUndoBuffer = nullptr;
    LightUndoRecords = nullptr;
}

struct Colour {
    float r, g, b;
};

bool BitSet(int record) {
    // Record 13 is bit 5 of byte 1: 13 >> 3 is 1 and 13 & 7 is 5.
    return LitRecordBits[record >> 3] & (1 << (record & 7));
}
void SetBit(int record) {
    // With the list full the bit stays clear, since a bit that is not listed would not be found by
    // ClearBitsTo.
    if (set_bit_count >= MAX_CHANGED_LIGHTMAPS) return;
    LitRecordBits[record >> 3] = static_cast<uint8_t>(LitRecordBits[record >> 3] | (1 << (record & 7)));
    SetBits[set_bit_count++] = static_cast<uint16_t>(record);
}
void ClearBitsTo(int mark) {
    // With a mark of 3 and a count of 5, entries 3 and 4 are cleared and those a caller set
    // earlier stay.
    for (int i = mark; i < set_bit_count; i++)
        LitRecordBits[SetBits[i] >> 3] =
            static_cast<uint8_t>(LitRecordBits[SetBits[i] >> 3] & ~(1 << (SetBits[i] & 7)));
    set_bit_count = mark;
}

// Toward zero, for values far beyond any page as well (a float that does not fit an int is undefined).
int Trunc(float v) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends here
    // and does not reach the cast.
    if (!(v > -1e8f)) return -100000000;
    if (v > 1e8f) return 100000000;
    return static_cast<int>(v);
}

// The weight of a spot light at cosine c; false when the point lies outside the cone. A cone of 1 or more
// has no width to scale by: the light points only where the cosine reaches it, at full weight.
bool ConeWeight(float c, float cone, float *weight) {
    if (c < cone) return false;
    // Falls from full weight on the axis to 0 at the cone's edge: with a cone of 0.5, a cosine of
    // 0.75 halves the weight.
    if (cone < 1.0f) *weight *= (c - cone) / (1.0f - cone);
    return true;
}

// A channel of 0..top raised or lowered by s × component, saturating as the light's sign says.
int Channel(int q, float s, float component, int top) {
    if (component >= 0) {
        if (q == top) return q;
        // With q 10, s 0.5, component 0.4 and top 31 the sum is 10 + 6.2, which gives 16.
        return std::min(top, Trunc(static_cast<float>(q) + s * component * static_cast<float>(top)));
    }
    // A negative component darkens: q 10 with s 0.5, component -1 and top 31 comes to -5.5 and is
    // held at 0.
    return std::max(0, Trunc(static_cast<float>(q) + s * component * static_cast<float>(top)));
}

// The page's changed rectangle widened to take in the given one, edges kept within the page.
void MarkChanged(LightmapHandle page, int left, int top, int right, int bottom) {
    LightmapRecord &lm = Lightmaps[page];
    left = std::clamp(left, 0, 255);
    top = std::clamp(top, 0, 255);
    right = std::clamp(right, 0, std::max<int>(lm.width, 1));
    bottom = std::clamp(bottom, 0, std::max<int>(lm.height, 1));
    // Without the flag the stored edges are left over from earlier use, so they are replaced; with
    // it they are live and may only grow. Right and bottom lie one past the last changed texel.
    if (!(lm.flags & LIGHTMAP_DIRTY_RECT)) {
        lm.rect_left = static_cast<uint8_t>(left);
        lm.rect_top = static_cast<uint8_t>(top);
        lm.rect_right = static_cast<uint8_t>(right);
        lm.rect_bottom = static_cast<uint8_t>(bottom);
    } else {
        lm.rect_left = static_cast<uint8_t>(std::min<int>(lm.rect_left, left));
        lm.rect_top = static_cast<uint8_t>(std::min<int>(lm.rect_top, top));
        lm.rect_right = static_cast<uint8_t>(std::max<int>(lm.rect_right, right));
        lm.rect_bottom = static_cast<uint8_t>(std::max<int>(lm.rect_bottom, bottom));
    }
    lm.flags |= LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT;
}

// The record's page texels with its size; null for a record with no page. Read from the page record
// itself: the undo does this for every changed record twice.
uint16_t *PageOf(const LightmapInfo &m, int *pw, int *ph) {
    // The sizes are written only when texels are returned, so a caller must test the result before
    // using them.
    if (m.lightmap >= MAX_LIGHTMAPS) return nullptr;
    const LightmapRecord &lm = Lightmaps[m.lightmap];
    if (lm.ref_count == 0 || !lm.pixels) return nullptr;
    *pw = lm.width;
    *ph = lm.height;
    return lm.pixels;
}

// n texels to a place that does not overlap them, eight at a move with the last move ending at the last
// texel (it may cover texels the move before it did): a record's rows are a few texels long, and a call
// per row, or a texel at a time, costs more than the row.
inline void CopyTexels(void *to, const void *from, int n) {
    auto *t = static_cast<uint8_t *>(to);
    const auto *f = static_cast<const uint8_t *>(from);
    const size_t bytes = static_cast<size_t>(n) * 2;
    if (n >= 8) {
        // Eleven texels are 22 bytes: the loop moves bytes 0 to 15 and the last move bytes 6 to
        // 21. Exactly eight texels skip the loop and take the last move alone.
        for (size_t i = 0; i + 16 < bytes; i += 16)
            std::memcpy(t + i, f + i, 16);
        std::memcpy(t + bytes - 16, f + bytes - 16, 16);
    } else if (n >= 4) {
        // Two moves cover four to seven texels: five are 10 bytes, moved as 0 to 7 and 2 to 9. A
        // count of 0 or less matches no branch and copies nothing.
        std::memcpy(t, f, 8);
        std::memcpy(t + bytes - 8, f + bytes - 8, 8);
    } else if (n >= 2) {
        std::memcpy(t, f, 4);
        std::memcpy(t + bytes - 4, f + bytes - 4, 4);
    } else if (n == 1) {
        std::memcpy(t, f, 2);
    }
}

// Copies the record's whole rectangle between its page and its undo record, row by row; texels off the page
// are neither read nor written.
void CopyRect(const LightmapInfo &m, uint16_t *texels, int pw, int ph, int16_t *saved, bool restore) {
    if (!texels || !saved) return;
    // Clipped to the page, but the saved copy still advances by the full m.width a row, so saving
    // and restoring agree on the layout. A record 10 wide at x 122 of a 128-texel page copies 6
    // texels a row and steps over 10.
    const int w = std::min<int>(m.width, pw - m.x), h = std::min<int>(m.height, ph - m.y);
    if (w <= 0) return;
    uint16_t *row = texels + m.y * pw + m.x;
    for (int j = 0; j < h; j++, row += pw, saved += m.width) {
        if (restore)
            CopyTexels(row, saved, w);
        else
            CopyTexels(saved, row, w);
    }
}

// RULE_DONE also covers a record the light does not touch. RULE_STOP means that no undo record was
// left, so the caller gives up on its remaining faces.
enum RuleResult { RULE_DONE, RULE_STOP };

// One lightmap-info record lit by the light, with the point of the front test and the face's corners in
// the light's coordinate space.
RuleResult LightRecord(int index, const Vector3 &P, float R, const Colour &L, const Vector3 *D, float K,
                       const Vector3 &O, const Vector3 *const *corners, int corner_count) {
    LightmapInfo &m = LightmapInfos[index];
    int pw, ph;
    uint16_t *texels = PageOf(m, &pw, &ph);
    if (!texels || m.width == 0 || m.height == 0) return RULE_DONE;
    Vector3 rel;
    vec_Sub(&rel, &P, &m.upper_left);
    const float d = vec_Dot(&rel, &m.normal);
    // The distance from the light to the record's plane; beyond the radius nothing can be reached.
    // The negated form turns away NaN too.
    if (!(std::fabs(d) <= R)) return RULE_DONE;
    // A spot light must stand on the front side of the face and have at least one corner ahead of
    // it. A light without direction skips both tests and lights the face from either side.
    if (D) {
        Vector3 po;
        vec_Sub(&po, &P, &O);
        if (!(vec_Dot(&po, &m.normal) >= 0)) return RULE_DONE;
        bool ahead = false;
        for (int k = 0; k < corner_count && !ahead; k++) {
            Vector3 cp;
            vec_Sub(&cp, corners[k], &P);
            ahead = vec_Dot(&cp, D) > 0;
        }
        if (!ahead) return RULE_DONE;
    }
    // The reach left over within the plane: a radius of 10 at distance 4 leaves 6. It sizes the
    // rectangle of texels visited below.
    const float r = R - std::fabs(d);
    Vector3 back{-m.normal.x, -m.normal.y, -m.normal.z};
    Matrix3 axes;
    mat_FromVectors(&axes, &back, nullptr, nullptr);
    const Vector3 &X = axes.r, &Y = axes.u;
    Vector3 Q, qrel;
    vec_ScaleAdd(&Q, &P, &m.normal, -std::fabs(d));
    vec_Sub(&qrel, &Q, &m.upper_left);
    // Position of the light over the record, measured from its upper left corner. Y points up
    // while rows count downwards, which is why v is negated wherever it becomes a row.
    const float u = vec_Dot(&qrel, &X), v = vec_Dot(&qrel, &Y);
    const int tx = m.texel_size_x, ty = m.texel_size_y;
    if (tx == 0 || ty == 0) return RULE_DONE;
    const float ftx = static_cast<float>(tx), fty = static_cast<float>(ty);
    // Half the rectangle's size in texels. With texels 4 wide and r 6 this is (2 + 6) / 4 + 1 = 3;
    // for u = 20 the columns then run from 2 up to, but not including, 8.
    const int hx = Trunc((static_cast<float>(tx / 2) + r) / ftx + 1);
    const int hy = Trunc((static_cast<float>(ty / 2) + r) / fty + 1);
    int x0 = Trunc(u / ftx - static_cast<float>(hx)), x1 = Trunc(u / ftx + static_cast<float>(hx) + 0.5f);
    int y0 = Trunc(-v / fty - static_cast<float>(hy)), y1 = Trunc(-v / fty + static_cast<float>(hy) + 0.5f);
    if (x1 < 0 || y1 < 0 || x0 >= m.width || y0 >= m.height) return RULE_DONE;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min<int>(x1, m.width);
    y1 = std::min<int>(y1, m.height);
    // At least one column and one row are visited, even when the rectangle ends exactly on the
    // record's edge and x1 comes out as 0.
    const int w = std::max(x1 - x0, 1), h = std::max(y1 - y0, 1);

    // First change since the last undo. The whole record is saved, not just the rectangle, because
    // a later light may alter other texels and will find this record already made. It must happen
    // before any texel is written; on failure nothing has been altered.
    if (m.undo_record < 0 || m.undo_record >= MAX_LIGHT_UNDO_RECORDS) {
        const int rec = lighting_AllocUndoRecord(m.width, m.height);
        if (rec < 0) return RULE_STOP;
        CopyRect(m, texels, pw, ph, LightUndoRecords[rec].texels, false);
        m.undo_record = static_cast<int16_t>(rec);
        // No bounds test is needed here: both callers compare changed_lightmap_count with
        // MAX_CHANGED_LIGHTMAPS before calling, and the padded list grows in step with it.
        ChangedLightmaps[changed_lightmap_count++] = static_cast<uint16_t>(index);
        PaddedLightmaps[padded_lightmap_count++] = static_cast<uint16_t>(index);
    }
    MarkChanged(m.lightmap, m.x + x0, m.y + y0, m.x + x0 + w, m.y + y0 + h);
    // Several faces may share one record. The bit makes the callers pass over it for the rest of
    // this light, which would otherwise be added once for each face.
    SetBit(index);

    for (int j = y0; j < y0 + h; j++) {
        const int py = m.y + j;
        if (py >= ph) break;
        for (int i = x0; i < x0 + w; i++) {
            const int px = m.x + i;
            if (px >= pw) break;
            uint16_t &texel = texels[py * pw + px];
            // A texel with its top bit clear is left as it is; the ones written below keep the bit
            // set.
            if (!(texel & 0x8000)) continue;
            Vector3 C;
            // The centre of the texel in space: column 3 with texels 4 wide lies 14 along X from
            // the corner.
            vec_ScaleAdd(&C, &m.upper_left, &X, ftx * (static_cast<float>(i) + 0.5f));
            vec_ScaleAdd(&C, &C, &Y, -fty * (static_cast<float>(j) + 0.5f));
            // Falls off in a straight line: with radius 20, a texel 5 away gets 0.75 and one 20
            // away gets nothing.
            float s = 1 - vec_FastDistance(&C, &P) / R;
            if (D) {
                Vector3 n;
                vec_Sub(&n, &C, &P);
                vec_FastNormalize(&n);
                if (!ConeWeight(vec_Dot(&n, D), K, &s)) continue;
            }
            if (!(s > 0)) continue;
            const int red = Channel((texel >> 10) & 31, s, L.r, 31);
            const int green = Channel((texel >> 5) & 31, s, L.g, 31);
            const int blue = Channel(texel & 31, s, L.b, 31);
            texel = static_cast<uint16_t>(0x8000 | red << 10 | green << 5 | blue);
        }
    }
    return RULE_DONE;
}

bool RecordIndexValid(int index) {
    return LightmapInfos && index >= 0 && index < MAX_LIGHTMAP_INFOS;
}

// A light's arguments that can be worked with: a finite position and colour and a radius above 0.
bool LightUsable(const Vector3 *P, float R, float red, float green, float blue, const Vector3 *D) {
    // The negated test refuses a NaN radius along with zero and negative ones. A null direction is
    // valid and means a light that shines all round.
    if (!P || !(R > 0) || !std::isfinite(R)) return false;
    if (!std::isfinite(P->x) || !std::isfinite(P->y) || !std::isfinite(P->z)) return false;
    if (!std::isfinite(red) || !std::isfinite(green) || !std::isfinite(blue)) return false;
    return !D || (std::isfinite(D->x) && std::isfinite(D->y) && std::isfinite(D->z));
}

// A room face lit by the light; false when the light must stop.
bool LightRoomFace(Room &room, int face, const Vector3 &P, float R, const Colour &L, const Vector3 *D,
                   float K) {
    // Tested before LightRecord, which appends to the list without looking at its length.
    if (changed_lightmap_count >= MAX_CHANGED_LIGHTMAPS) return false;
    RoomFace &f = room.faces[face];
    if (!(f.flags & FACEF_LIGHTMAP) || !RecordIndexValid(f.lightmap_info) || BitSet(f.lightmap_info))
        return true;
    const Vector3 *corners[MAX_VERTS_PER_FACE];
    int count = 0;
    for (int k = 0; k < f.vertex_count && k < MAX_VERTS_PER_FACE; k++) {
        const int v = f.vertex_indices[k];
        // A face with a vertex index out of range stays unlit, but the light carries on with the
        // next face.
        if (v < 0 || v >= room.vertex_count) return true;
        corners[count++] = &room.verts[v];
    }
    if (count == 0) return true;
    return LightRecord(f.lightmap_info, P, R, L, D, K, *corners[0], corners, count) == RULE_DONE;
}

bool DrawnLastFrame(const RoomFace &f) {
    // Only the low 8 bits of the frame number are kept on a face: at FrameCount 300 the value
    // looked for is 299 & 255 = 43.
    return f.last_drawn_frame == static_cast<uint8_t>((FrameCount - 1) & 0xFF);
}

bool RoomUsable(int room) {
    return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used && Rooms[room].faces;
}

// The four terrain lightmaps' texels, looked up once for a light or an undo.
struct TerrainPages {
    // Null for a quarter without a page; Write then does nothing for its cells.
    uint16_t *texels[4];
    int width[4], height[4];
    TerrainPages() {
        for (int q = 0; q < 4; q++) {
            const LightmapHandle page = TerrainLightmaps[q];
            texels[q] = page == LIGHTMAP_NONE ? nullptr : lightmap_Pixels(page);
            width[q] = texels[q] ? lightmap_Width(page) : 0;
            height[q] = texels[q] ? lightmap_Height(page) : 0;
        }
    }
    // The cell's texel written from its light bytes; the page's rectangle takes it in when mark is set.
    void Write(int cell, bool mark) const {
        const TerrainCell &c = TerrainCells[cell];
        Write(cell, c.r, c.g, c.b, mark);
    }
    void Write(int cell, uint8_t r, uint8_t g, uint8_t b, bool mark) const {
        // Each page covers 128 by 128 cells, with its rows running the opposite way to the
        // terrain's. Column 130, row 5 falls on page 1 at texel 2, 122.
        const int column = cell % TERRAIN_WIDTH, row = cell / TERRAIN_WIDTH;
        const int q = (row / 128) * 2 + column / 128;
        const int tx = column % 128, ty = 127 - row % 128;
        if (!texels[q] || tx >= width[q] || ty >= height[q]) return;
        // Five bits of each channel survive, so a cell value of 200 is stored as 25. The cell
        // keeps the full byte, and later lights build on that and not on the texel.
        texels[q][ty * width[q] + tx] =
            static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        if (mark) MarkChanged(TerrainLightmaps[q], tx, ty, tx + 1, ty + 1);
    }
};

// The model of a lightmapped object, when it is there to be lit.
PolyModel *LitModel(const Object &obj) {
    PolyModel *pm = polymodel_Get(obj.rend.pm.model_num);
    // A model with more than MAX_SUBOBJECTS subobjects is refused because
    // lighting_LightObjectsInRange has only that many key values to pose it with.
    if (!pm || !pm->submodel || pm->subobject_count <= 0 || pm->subobject_count > MAX_SUBOBJECTS)
        return nullptr;
    return pm;
}

// Types whose id names an object definition: only theirs can ask for no strongest light.
bool NeverRecordsStrongest(const Object &obj) {
    switch (obj.type) {
    case OBJ_ROBOT:
    case OBJ_POWERUP:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
        return obj.id < MAX_OBJECT_IDS && (Object_info[obj.id].lighting_info.flags & 0x40);
    default:
        return false;
    }
}

} // namespace

// Brings the lists, counts and bits to their empty state and allocates the undo storage.
void lighting_Init() {
    std::memset(LitRecordBits, 0, sizeof LitRecordBits);
    // Frees what an earlier call allocated before the pointers are overwritten.
    lighting_Close();
    LightUndoBufferSize = mem_LowMemory ? 500000 : 1000000;
    LightUndoBuffer = static_cast<uint8_t *>(mem_malloc(LightUndoBufferSize));
    LightUndoRecords =
        static_cast<LightUndoRecord *>(mem_malloc(sizeof(LightUndoRecord) * MAX_LIGHT_UNDO_RECORDS));
    for (int i = 0; i < MAX_LIGHT_UNDO_RECORDS; i++) {
        LightUndoRecords[i].texels = nullptr;
        LightUndoRecords[i].in_use = 0;
    }
    light_undo_used = light_undo_count = 0;
    changed_lightmap_count = padded_lightmap_count = 0;
    terrain_light_undo_count = lit_object_count = 0;
    set_bit_count = 0;
    light_space_depth = 0;
    for (int k = 0; k < 256; k++)
        IntensityRamp[k] = k / 255.0f;
    // The step is the single-precision 1/4095; the powers are taken in extended precision.
    const float step = 1.0f / 4095.0f;
    // Entry i holds i / 4095 raised to the power, so a value from 0 to 1 is looked up by scaling
    // it by 4095. Entry 2048, about 0.5, holds roughly 0.063, 0.016 and 0.00006 for the powers 4,
    // 6 and 14.
    for (int i = 0; i < LIGHT_POW_TABLE_SIZE; i++) {
        long double d = static_cast<long double>(i * step);
        long double d2 = d * d;
        LightPow4Table[i] = static_cast<float>(d2 * d2);
        LightPow6Table[i] = static_cast<float>(d2 * d2 * d2);
        LightPow14Table[i] = static_cast<float>(d2 * d2 * d2 * d2 * d2 * d2 * d2);
    }
    exit_Register(lighting_Close);
}

uint8_t lighting_FloatToByte(float value) {
    // Values outside 0 to 1 give 0, those above 1 included, and so does NaN.
    if (!(value >= 0.0f && value <= 1.0f)) return 0;
    // Takes the first step strictly above the value, so it rounds up: 0.5 gives 128, and 0 gives
    // 1. For 1.0 no step is higher and the result is 255.
    for (int k = 0; k < 256; k++)
        if (k / 255.0f > value) return static_cast<uint8_t>(k);
    return 255;
}

// Returns the index of a record with room for width × height texels of two bytes each, or -1 with
// the counters untouched when records or buffer run out. The texels are not filled in; LightRecord
// copies them right after. The index holds until lighting_UndoDynamicLight starts again from 0.
int lighting_AllocUndoRecord(int width, int height) {
    if (!LightUndoBuffer || !LightUndoRecords || width < 0 || height < 0) return -1;
    const int bytes = width * height * 2;
    if (light_undo_count >= MAX_LIGHT_UNDO_RECORDS || light_undo_used + bytes > LightUndoBufferSize)
        return -1;
    LightUndoRecord &r = LightUndoRecords[light_undo_count];
    r.in_use = 1;
    r.texels = reinterpret_cast<int16_t *>(LightUndoBuffer + light_undo_used);
    light_undo_used += bytes;
    return light_undo_count++;
}

void lighting_LightRoomFaces(const Vector3 *position, int room, float radius, float red, float green,
                             float blue, const Vector3 *direction, float cone) {
    if (DedicatedServer || !LightUsable(position, radius, red, green, blue, direction)) return;
    // Comes before the room tests, so the object pass takes place even when the room's own faces
    // cannot be lit.
    lighting_LightObjectsInRange(position, room, radius, red, green, blue, direction, cone);
    if (!RoomUsable(room) || !LightmapInfos) return;
    const int found = fvi_RoomsInSphere(room, position, radius, FoundFaces, 2000);
    const Colour L{red, green, blue};
    // The bits stay set across this light's whole loop and are cleared after it, so that the next
    // light can reach the same records.
    const int mark = set_bit_count;
    for (int i = 0; i < found; i++) {
        Room &r = Rooms[FoundFaces[i].room];
        const int face = FoundFaces[i].face;
        // Faces not drawn in the previous frame are passed over and cost neither texel work nor
        // undo space.
        if (!DrawnLastFrame(r.faces[face])) continue;
        if (!LightRoomFace(r, face, *position, radius, L, direction, cone)) break;
    }
    ClearBitsTo(mark);
}

void lighting_LightOutsideRoomFaces(const Vector3 *position, int room, float radius, float red, float green,
                                    float blue, const Vector3 *direction, float cone) {
    if (!LightUsable(position, radius, red, green, blue, direction) || !RoomUsable(room) || !LightmapInfos)
        return;
    Room &r = Rooms[room];
    const Colour L{red, green, blue};
    const Vector3 &P = *position;
    const int mark = set_bit_count;
    // Goes through all the faces of one room, where lighting_LightRoomFaces asks a sphere query.
    // It serves room objects found by lighting_LightObjectsInRange.
    for (int face = 0; face < r.face_count; face++) {
        const RoomFace &f = r.faces[face];
        // Compares the face's box with the cube around the light. This is only a coarse cut;
        // LightRecord measures the distance to the plane and to each texel.
        if (f.box_max.x < P.x - radius || f.box_min.x > P.x + radius || f.box_max.y < P.y - radius ||
            f.box_min.y > P.y + radius || f.box_max.z < P.z - radius || f.box_min.z > P.z + radius)
            continue;
        if (!DrawnLastFrame(f)) continue;
        if (!LightRoomFace(r, face, P, radius, L, direction, cone)) break;
    }
    ClearBitsTo(mark);
}

void lighting_LightTerrainCells(const Vector3 *position, int cell, float radius, float red, float green,
                                float blue, const Vector3 *direction, float cone) {
    if (DedicatedServer || !LightUsable(position, radius, red, green, blue, direction)) return;
    if (cell < 0 || cell >= TERRAIN_CELLS) return;
    lighting_LightObjectsInRange(position, room_CellPlace(cell), radius, red, green, blue, direction, cone);
    const int found = fvi_CellsInSphere(cell, position, radius, FoundCells, MAX_TERRAIN_LIGHT_UNDO);
    const Vector3 &P = *position;
    const TerrainPages pages;
    for (int i = 0; i < found; i++) {
        // With the undo list full the light ends here, since a further cell would have nowhere to
        // keep its old colour.
        if (terrain_light_undo_count >= MAX_TERRAIN_LIGHT_UNDO) return;
        const int n = FoundCells[i];
        if (n < 0 || n >= TERRAIN_CELLS) continue;
        TerrainCell &c = TerrainCells[n];
        const int column = n % TERRAIN_WIDTH, row = n / TERRAIN_WIDTH;
        // Cells are 16 units wide: column 3 has its centre at x = 56. The height is the cell's
        // own.
        const Vector3 centre{static_cast<float>(column * 16 + 8), c.y, static_cast<float>(row * 16 + 8)};
        Vector3 V;
        vec_Sub(&V, &P, &centre);
        const float dist = vec_FastMagnitude(&V);
        float s = 1 - dist / radius;
        if (direction) {
            // A cell centre exactly at the light has no direction to hold against the cone, and
            // the division below would be by zero.
            if (!(dist > 0)) continue;
            const Vector3 unit{-V.x / dist, -V.y / dist, -V.z / dist};
            if (!ConeWeight(vec_Dot(&unit, direction), cone, &s)) continue;
        }
        if (!(s > 0)) continue;
        // Later lights in the same frame find the flag set and add to the colour without saving
        // it, so the undo returns to the colour from before the first one.
        const bool first = !(c.flags & TCF_LIGHT_CHANGED);
        if (first) {
            TerrainLightUndo[terrain_light_undo_count++] = {static_cast<uint16_t>(n), c.r, c.g, c.b};
            c.flags |= TCF_LIGHT_CHANGED;
        }
        c.r = static_cast<uint8_t>(Channel(c.r, s, red, 255));
        c.g = static_cast<uint8_t>(Channel(c.g, s, green, 255));
        c.b = static_cast<uint8_t>(Channel(c.b, s, blue, 255));
        // The page's rectangle is widened on the first change alone; further lights just rewrite
        // the texel.
        pages.Write(n, first);
    }
}

void lighting_LightObjectsInRange(const Vector3 *position, RoomNumber place, float radius, float red,
                                  float green, float blue, const Vector3 *direction, float cone) {
    if (!LightUsable(position, radius, red, green, blue, direction)) return;
    const int found =
        fvi_ObjectsNearPoint(position, place, radius, FoundObjects, 2000, false, false, true, false);
    const uint16_t last_frame = static_cast<uint16_t>(FrameCount - 1);
    for (int i = 0; i < found; i++) {
        const int slot = FoundObjects[i];
        if (slot < 0 || slot >= MAX_OBJECTS) continue;
        Object &obj = Objects[slot];
        // The id of such an object is a room number. Nothing called from here runs the object
        // query again, so FoundObjects stays intact while the loop goes on.
        if (obj.type == OBJ_ROOM) {
            lighting_LightOutsideRoomFaces(position, obj.id, radius, red, green, blue, direction, cone);
            continue;
        }
        // The viewer's object is let through even if it was not drawn last frame.
        if (static_cast<uint16_t>(obj.last_drawn_frame) != last_frame && &obj != ViewerObject) continue;
        if (obj.has_lightmaps) {
            PolyModel *pm = LitModel(obj);
            if (!pm) continue;
            // The globals are loaded in world space and the push turns them into the object's
            // space. A failed push stores nothing, so the continue needs no pop.
            LightPos = *position;
            LightDirectional = direction != nullptr;
            if (direction) LightDir = *direction;
            if (!lighting_PushLightSpace(&obj.pos, &obj.orient)) continue;
            float values[MAX_SUBOBJECTS] = {};
            polymodel_ObjectKeyValues(&obj, values);
            // The pose has to be set before the loop, because lighting_LightSubobject places each
            // part by its angs and mod_pos.
            polymodel_PoseSubobjects(pm, values, 0xFFFFFFFFu);
            // Starts at the subobjects without a parent; lighting_LightSubobject reaches the
            // others through their children, each in its parent's space.
            for (int s = 0; s < pm->subobject_count; s++)
                if (pm->submodel[s].parent == -1)
                    lighting_LightSubobject(&obj, pm, s, radius, red, green, blue, cone);
            lighting_PopLightSpace();
        } else if ((obj.effect && (obj.effect->flags & EF_ROOM_BLEND_ON)) || obj.lighting_type == LT_VERTEX ||
                   obj.type == OBJ_POWERUP) {
            lighting_LightObject(position, &obj, radius, red, green, blue, direction, cone);
        }
    }
}

void lighting_LightObject(const Vector3 *position, Object *object, float radius, float red, float green,
                          float blue, const Vector3 *direction, float cone) {
    // The object must lie inside the Objects array, since its slot is worked out below from its
    // address.
    if (!object || object < Objects || object >= Objects + MAX_OBJECTS || !object->effect ||
        !LightUsable(position, radius, red, green, blue, direction))
        return;
    EffectInfo &e = *object->effect;
    Vector3 delta;
    vec_Sub(&delta, position, &object->pos);
    const float dist = vec_FastMagnitude(&delta);
    // 1 at the light and 0 from the radius outwards; the min keeps it from going negative.
    float w = 1 - std::min(dist / radius, 1.0f);
    if (direction) {
        Vector3 U;
        vec_Sub(&U, &object->pos, position);
        // Where vec_FastNormalize returns 1 or less the cone is not applied, and w stays as the
        // distance alone gives it.
        if (vec_FastNormalize(&U) > 1 && !ConeWeight(vec_Dot(&U, direction), cone, &w)) return;
    }
    if (!e.light_listed) {
        // A full list lights no further object, so the undo always finds every object it has to reset.
        if (lit_object_count >= MAX_LIT_OBJECTS) return;
        LitObjects[lit_object_count++] = {static_cast<int32_t>(object - Objects), object->handle};
        // Below any ordinary radius - dist, so that the first light can take the place of
        // strongest.
        e.light_strength = -100000;
        e.light_listed = 1;
    }
    // The strongest light is the one the object lies deepest inside: radius 30 at distance 10
    // scores 20 and beats radius 50 at distance 45, which scores 5. Colour and cone play no part
    // in the score.
    if (radius - dist > e.light_strength && RenderDetail.specularMapping && !NeverRecordsStrongest(*object)) {
        e.flags |= EF_LIT;
        e.light_strength = radius - dist;
        e.light_pos = *position;
        e.light_color[0] = red;
        e.light_color[1] = green;
        e.light_color[2] = blue;
    }
    if (e.flags & EF_ROOM_BLEND_ON) {
        // The sum gathers all the lights of the frame, each weighted by w and capped at 1, whether
        // or not it is the strongest.
        e.light_sum[0] = std::min(1.0f, w * red + e.light_sum[0]);
        e.light_sum[1] = std::min(1.0f, w * green + e.light_sum[1]);
        e.light_sum[2] = std::min(1.0f, w * blue + e.light_sum[2]);
    }
}

// Carries the light into a child space by subtracting the origin and then rotating; a direction is
// only rotated. Each call that returns true needs one lighting_PopLightSpace; false means that the
// stack was full and nothing changed.
bool lighting_PushLightSpace(const Vector3 *origin, const Matrix3 *orientation) {
    if (light_space_depth >= LIGHT_SPACE_DEPTH) return false;
    LightSpaceStack[light_space_depth++] = {LightPos, LightDir};
    Vector3 V;
    vec_Sub(&V, &LightPos, origin);
    vec_Rotate(&LightPos, &V, orientation);
    if (LightDirectional) {
        // Copied first so that vec_Rotate does not read from the vector it is writing.
        const Vector3 d = LightDir;
        vec_Rotate(&LightDir, &d, orientation);
    }
    return true;
}

void lighting_PopLightSpace() {
    if (light_space_depth <= 0) return;
    const LightSpace &s = LightSpaceStack[--light_space_depth];
    LightPos = s.pos;
    if (LightDirectional) LightDir = s.dir;
}

void lighting_LightSubobject(Object *object, PolyModel *model, int subobject, float radius, float red,
                             float green, float blue, float cone) {
    if (!object || !model || !model->submodel || subobject < 0 || subobject >= model->subobject_count ||
        subobject >= MAX_SUBOBJECTS)
        return;
    // Returning here also leaves out everything below the skipped subobject.
    if (polymodel_SubobjSkipped(model, subobject)) return;
    PolySubobject &sub = model->submodel[subobject];
    // The position in the parent's space, which is the space LightPos is in at this point.
    Vector3 origin;
    vec_Add(&origin, &sub.offset, &sub.mod_pos);
    Matrix3 turn;
    mat_FromAngles(&turn, sub.angs.p, sub.angs.h, sub.angs.b);
    // Sub-objects nested past the stack's depth are left unlit, with those below them.
    if (!lighting_PushLightSpace(&origin, &turn)) return;
    const Vector3 P = LightPos;
    const Vector3 D = LightDir;
    const Vector3 *dir = LightDirectional ? &D : nullptr;
    const Colour L{red, green, blue};
    const int mark = set_bit_count;
    bool stopped = false;
    const auto *faces = static_cast<const ObjectLightmapFace *>(object->lm_faces[subobject]);
    // The lightmap faces run parallel to the subobject's own, so the shorter count limits both;
    // without any lightmap faces the loop is empty.
    const int count = std::min<int>(sub.num_faces, faces ? object->lm_face_count[subobject] : 0);
    for (int j = 0; j < count && LightmapInfos; j++) {
        if (sub.face_min && sub.face_max) {
            const Vector3 &lo = sub.face_min[j], &hi = sub.face_max[j];
            if (hi.x < P.x - radius || lo.x > P.x + radius || hi.y < P.y - radius || lo.y > P.y + radius ||
                hi.z < P.z - radius || lo.z > P.z + radius)
                continue;
        }
        if (changed_lightmap_count >= MAX_CHANGED_LIGHTMAPS) {
            stopped = true;
            break;
        }
        const ObjectLightmapFace &lf = faces[j];
        const int index = lf.lmi_handle;
        if (!RecordIndexValid(index) || BitSet(index)) continue;
        const PolyFace &pf = sub.faces[j];
        const Vector3 *corners[MAX_VERTS_PER_FACE];
        int n = 0;
        // A vertex number out of range is dropped and the rest are kept. If none remain, a spot
        // light finds no corner ahead and leaves the face unlit.
        for (int k = 0; k < lf.vertex_count && k < pf.nverts && n < MAX_VERTS_PER_FACE; k++) {
            const int v = pf.vertnums[k];
            if (v >= 0 && v < sub.nverts) corners[n++] = &sub.verts[v];
        }
        // The record's own corner serves as the point of the front test, where room faces pass
        // their first vertex.
        if (LightRecord(index, P, radius, L, dir, cone, LightmapInfos[index].upper_left, corners, n) ==
            RULE_STOP) {
            stopped = true;
            break;
        }
    }
    // Cleared before the children are visited, so the bits guard against double light within one
    // subobject.
    ClearBitsTo(mark);
    // When the storage has run out the children are not tried, but the pop below still happens, so
    // the parent gets its own space back.
    if (!stopped)
        for (int c = 0; c < sub.num_children && c < MAX_SUBOBJ_CHILDREN; c++)
            lighting_LightSubobject(object, model, sub.children[c], radius, red, green, blue, cone);
    lighting_PopLightSpace();
}

// Copies the record's outermost texels one step outwards on all four sides, so that a sample
// falling just outside the rectangle still finds the record's own colour.
void lighting_PadLightmapBorder(int lightmap_info) {
    if (!RecordIndexValid(lightmap_info)) return;
    const LightmapInfo &m = LightmapInfos[lightmap_info];
    int pw, ph;
    uint16_t *t = PageOf(m, &pw, &ph);
    if (!t) return;
    const int x = m.x, y = m.y, w = m.width, h = m.height;
    if (w == 0 || h == 0) return;
    if (x >= 1 && y >= 1 && x + w < pw && y + h < ph) {
        // The whole ring lies on the page.
        uint16_t *row = t + y * pw + x;
        // The side columns must come first: the two row copies below are w + 2 texels long and
        // take the new side texels with them, which fills the corners.
        for (int j = 0; j < h; j++, row += pw) {
            row[-1] = row[0];
            row[w] = row[w - 1];
        }
        uint16_t *top = t + y * pw + x - 1, *bottom = t + (y + h - 1) * pw + x - 1;
        // Source and target are a full page row apart and w + 2 is at most pw here, so they do not
        // overlap, as CopyTexels requires.
        CopyTexels(top - pw, top, w + 2);
        CopyTexels(bottom + pw, bottom, w + 2);
        return;
    }
    // Part of the ring lies off the page, so every texel is tested on its own.
    auto on = [&](int px, int py) { return px >= 0 && py >= 0 && px < pw && py < ph; };
    auto copy = [&](int tx, int ty, int fx, int fy) {
        if (on(tx, ty) && on(fx, fy)) t[ty * pw + tx] = t[fy * pw + fx];
    };
    for (int j = 0; j < h; j++) {
        copy(x - 1, y + j, x, y + j);
        copy(x + w, y + j, x + w - 1, y + j);
    }
    for (int i = 0; i < w; i++) {
        copy(x + i, y - 1, x + i, y);
        copy(x + i, y + h, x + i, y + h - 1);
    }
    // Corners are taken straight from the rectangle, since the side texel next to them may be off
    // the page and never written.
    copy(x - 1, y - 1, x, y);
    copy(x + w, y - 1, x + w - 1, y);
    copy(x - 1, y + h, x, y + h - 1);
    copy(x + w, y + h, x + w - 1, y + h - 1);
}

// Leaves the list as it is, so it can run once the lights are in and again from the undo. Records
// with a use_count of 0 are passed over.
void lighting_PadChangedLightmaps() {
    for (int i = 0; i < padded_lightmap_count; i++) {
        const int index = PaddedLightmaps[i];
        if (RecordIndexValid(index) && LightmapInfos[index].use_count != 0) lighting_PadLightmapBorder(index);
    }
}

void lighting_UndoDynamicLight() {
    trace_Record("lighting_UndoDynamicLight");
    for (int i = 0; i < light_undo_count && LightUndoRecords; i++)
        LightUndoRecords[i].in_use = 0;

    for (int i = 0; i < lit_object_count; i++) {
        const LitObject &l = LitObjects[i];
        if (l.slot < 0 || l.slot >= MAX_OBJECTS) continue;
        Object &obj = Objects[l.slot];
        // An empty slot, or one whose handle differs, no longer holds the object that was lit, and
        // its effect record must not be touched.
        if (obj.type == OBJ_NONE || obj.handle != l.handle || !obj.effect) continue;
        obj.effect->flags &= ~static_cast<uint32_t>(EF_LIT);
        // light_strength needs no reset: with this cleared, the next light lists the object again
        // and sets it afresh.
        obj.effect->light_listed = 0;
        obj.effect->light_sum[0] = obj.effect->light_sum[1] = obj.effect->light_sum[2] = 0;
    }
    lit_object_count = 0;

    for (int i = 0; i < changed_lightmap_count; i++) {
        const int index = ChangedLightmaps[i];
        if (!RecordIndexValid(index)) continue;
        LightmapInfo &m = LightmapInfos[index];
        if (m.use_count == 0) continue;
        int pw, ph;
        if (uint16_t *texels = PageOf(m, &pw, &ph)) {
            // Compares with light_undo_count, so that count may be zeroed only after this loop.
            if (m.undo_record >= 0 && m.undo_record < light_undo_count)
                CopyRect(m, texels, pw, ph, LightUndoRecords[m.undo_record].texels, true);
            // Only the flags are raised; the rectangle's edges keep the values MarkChanged last
            // gave them.
            Lightmaps[m.lightmap].flags |= LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT;
        }
        // Back to the value that makes LightRecord save the texels again at the next change.
        m.undo_record = -1;
    }
    changed_lightmap_count = 0;

    if (terrain_light_undo_count > 0) {
        const TerrainPages pages;
        int touched = 0;
        for (int i = 0; i < terrain_light_undo_count; i++) {
            const TerrainLightSave &s = TerrainLightUndo[i];
            // One bit for each terrain page that had a cell restored, so its flags are raised once
            // after the loop and not for every cell.
            touched |= 1 << ((s.cell / TERRAIN_WIDTH / 128) * 2 + s.cell % TERRAIN_WIDTH / 128);
            TerrainCell &c = TerrainCells[s.cell];
            c.flags &= static_cast<uint8_t>(~TCF_LIGHT_CHANGED);
            c.r = s.r;
            c.g = s.g;
            c.b = s.b;
            pages.Write(s.cell, s.r, s.g, s.b, false);
        }
        for (int q = 0; q < 4; q++)
            if ((touched & 1 << q) && pages.texels[q])
                Lightmaps[TerrainLightmaps[q]].flags |= LIGHTMAP_DIRTY | LIGHTMAP_DIRTY_RECT;
    }
    terrain_light_undo_count = 0;

    light_undo_count = 0;
    light_undo_used = 0;
    // Runs after the texels are restored, so the borders take the restored edge colours and lose
    // the light too. Only then may the padded list be emptied.
    lighting_PadChangedLightmaps();
    padded_lightmap_count = 0;
}
