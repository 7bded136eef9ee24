/*
 * Derives two kinds of data from the level's geometry: boxes and face groups for each room, and a
 * table giving the next place on the route between rooms and terrain regions. A level checksum
 * guards each kind, so unchanged levels skip the costly work. The route rebuild runs its passes in
 * a fixed order, each reading what earlier ones stored, while RouteTable.building switches the
 * portal test to more lenient rules. Queries then read one entry of the table or follow it hop by
 * hop. Places number the rooms first and the regions after highest_room, so the tables hold only
 * for the highest_room they were built with.
 */
#include "world/boa.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "world/doorway.h"
#include "objects/object.h"
#include "world/fvi.h"
#include "world/loadlevel.h"
#include "world/room.h"
#include "world/terrain.h"

RouteTableRecord RouteTable;
// The checksum each room had when its face groups were last built. 0 marks a room whose groups
// must be built again whatever its geometry.
int32_t RoomBoxChecksums[MAX_ROOMS];

namespace {

// sum + value in double precision, cut toward zero to its low 32 bits.
uint32_t AddTruncated(uint32_t sum, float value) {
    // The sum is read as signed and cut after each addition, so the order of additions matters: 10
    // plus -2.7 gives 7, and adding 0.6 twice to 0 leaves 0.
    double v = static_cast<double>(static_cast<int32_t>(sum)) + static_cast<double>(value);
    // Converting a double outside the 64-bit range is undefined in C++, so such values and
    // non-finite ones take the level loader's own conversion.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return static_cast<uint32_t>(loadlevel_Truncate(static_cast<float>(v)));
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

// Boxes start inside out, low corner at this value and high corner at its negative, so the first
// point widened in sets both. A face with no valid vertex keeps the inverted box and does not
// widen the room's.
constexpr float BOX_START = 9999999.0f;

// Bits of a box lying wholly beyond the central box, on the low side first.
uint8_t BoxSides(const Room &r, const Vector3 &bmin, const Vector3 &bmax) {
    // Each axis gives at most one of its two bits, which leaves 26 possible masks besides 0, the
    // ones in SectorMasks. A box below the core in x and above it in y gives 0x1 | 0x10 = 17.
    // Touching the core's side counts as beyond it.
    uint8_t m = 0;
    if (bmax.x <= r.core_box_min.x)
        m |= 0x1;
    else if (bmin.x >= r.core_box_max.x)
        m |= 0x8;
    if (bmax.y <= r.core_box_min.y)
        m |= 0x2;
    else if (bmin.y >= r.core_box_max.y)
        m |= 0x10;
    if (bmax.z <= r.core_box_min.z)
        m |= 0x4;
    else if (bmin.z >= r.core_box_max.z)
        m |= 0x20;
    return m;
}

void Widen(Vector3 &lo, Vector3 &hi, const Vector3 &bmin, const Vector3 &bmax) {
    lo = {std::fmin(lo.x, bmin.x), std::fmin(lo.y, bmin.y), std::fmin(lo.z, bmin.z)};
    hi = {std::fmax(hi.x, bmax.x), std::fmax(hi.y, bmax.y), std::fmax(hi.z, bmax.z)};
}

void RoomBox(Room &r) {
    // The room's box is made from the face boxes and not from the vertices, so those must be
    // current. Vertices that no face uses do not count.
    r.box_min = {BOX_START, BOX_START, BOX_START};
    r.box_max = {-BOX_START, -BOX_START, -BOX_START};
    for (int f = 0; f < r.face_count; f++)
        Widen(r.box_min, r.box_max, r.faces[f].box_min, r.faces[f].box_max);
}

// The sector slots 1..26, by the side mask they hold.
constexpr uint8_t SectorMasks[26] = {1,  2,  4,  8,  16, 32, 3,  5,  17, 33, 6,  10, 34,
                                     12, 20, 24, 40, 48, 7,  35, 21, 49, 14, 42, 28, 56};

// Builds everything a room needs for casts: face boxes, the room box, sets of connected faces, the
// central box, and face groups sorted by where they lie around it. The groups are gathered in
// vectors and copied into the room's own arrays at the end.
void BuildRoom(Room &r) {
    const int nf = r.face_count;
    // Face boxes and the room box.
    for (int f = 0; f < nf; f++) {
        RoomFace &face = r.faces[f];
        Vector3 lo{BOX_START, BOX_START, BOX_START}, hi{-BOX_START, -BOX_START, -BOX_START};
        for (int k = 0; k < face.vertex_count; k++) {
            int v = face.vertex_indices[k];
            if (v < 0 || v >= r.vertex_count) continue;
            Widen(lo, hi, r.verts[v], r.verts[v]);
        }
        face.box_min = lo;
        face.box_max = hi;
    }
    RoomBox(r);
    // The former groups go before the early return, so a room without faces is not left with
    // groups of faces it no longer has.
    room_FreeFaceGroups(&r);
    if (nf <= 0) return;

    // Sets of faces joined by shared vertices, through the faces of each vertex.
    std::vector<int> vstart(static_cast<size_t>(r.vertex_count) + 1, 0);
    // Counts go one slot up so that the running sum turns them into ranges: vertices used 2, 0 and
    // 3 times give 0, 2, 2, 5, and vertex v owns the slots from vstart[v] up to but not including
    // vstart[v + 1].
    for (int f = 0; f < nf; f++)
        for (int k = 0; k < r.faces[f].vertex_count; k++) {
            int v = r.faces[f].vertex_indices[k];
            if (v >= 0 && v < r.vertex_count) vstart[static_cast<size_t>(v) + 1]++;
        }
    for (int v = 0; v < r.vertex_count; v++)
        vstart[static_cast<size_t>(v) + 1] += vstart[static_cast<size_t>(v)];
    std::vector<int> vfaces(static_cast<size_t>(vstart.back()));
    // A write position per vertex, copied so that vstart keeps the range starts for the fill
    // below.
    std::vector<int> fill(vstart.begin(), vstart.end() - 1);
    for (int f = 0; f < nf; f++)
        for (int k = 0; k < r.faces[f].vertex_count; k++) {
            int v = r.faces[f].vertex_indices[k];
            if (v >= 0 && v < r.vertex_count) vfaces[static_cast<size_t>(fill[static_cast<size_t>(v)]++)] = f;
        }
    std::vector<int> set(static_cast<size_t>(nf), -1), stack;
    int sets = 0;
    // A flood fill from each face not yet in a set. A face gets its set number when it is pushed,
    // not when it is popped, so it enters the stack once.
    for (int f0 = 0; f0 < nf; f0++) {
        if (set[static_cast<size_t>(f0)] >= 0) continue;
        set[static_cast<size_t>(f0)] = sets;
        stack.assign(1, f0);
        while (!stack.empty()) {
            int f = stack.back();
            stack.pop_back();
            for (int k = 0; k < r.faces[f].vertex_count; k++) {
                int v = r.faces[f].vertex_indices[k];
                if (v < 0 || v >= r.vertex_count) continue;
                for (int j = vstart[static_cast<size_t>(v)]; j < vstart[static_cast<size_t>(v) + 1]; j++) {
                    int g = vfaces[static_cast<size_t>(j)];
                    if (set[static_cast<size_t>(g)] >= 0) continue;
                    set[static_cast<size_t>(g)] = sets;
                    stack.push_back(g);
                }
            }
        }
        sets++;
    }
    if (sets > 1) {
        std::vector<Vector3> lo(static_cast<size_t>(sets), {BOX_START, BOX_START, BOX_START});
        std::vector<Vector3> hi(static_cast<size_t>(sets), {-BOX_START, -BOX_START, -BOX_START});
        for (int f = 0; f < nf; f++)
            Widen(lo[static_cast<size_t>(set[static_cast<size_t>(f)])],
                  hi[static_cast<size_t>(set[static_cast<size_t>(f)])], r.faces[f].box_min,
                  r.faces[f].box_max);
        int main = 0;
        float best = -1;
        // The set with the largest box volume is taken as the room's main body. Since best starts
        // at -1, even a flat set of volume 0 can win, and the first of equal sets is kept.
        for (int s = 0; s < sets; s++) {
            const Vector3 &a = lo[static_cast<size_t>(s)], &b = hi[static_cast<size_t>(s)];
            float vol = std::fabs((b.x - a.x) * (b.y - a.y) * (b.z - a.z));
            if (vol > best) {
                best = vol;
                main = s;
            }
        }
        // The main set trades numbers with set 0, because only set 0 is sorted into sectors below;
        // the others get a slot each.
        if (main != 0)
            for (int &s : set)
                s = s == main ? 0 : s == 0 ? main : s;
    }

    // The central box.
    float *cmin[3] = {&r.core_box_min.x, &r.core_box_min.y, &r.core_box_min.z};
    float *cmax[3] = {&r.core_box_max.x, &r.core_box_max.y, &r.core_box_max.z};
    const float bmin[3] = {r.box_min.x, r.box_min.y, r.box_min.z};
    const float bmax[3] = {r.box_max.x, r.box_max.y, r.box_max.z};
    // The core reaches 15 to each side of the middle but stays 2.5 inside the room. A side from 0
    // to 100 gives 35 to 65, and 0 to 20 gives 2.5 to 17.5. From 0 to 4 the limits would cross at
    // 2.5 and 1.5, so the whole side is used.
    for (int a = 0; a < 3; a++) {
        float m = (bmin[a] + bmax[a]) / 2;
        *cmin[a] = m - 15;
        *cmax[a] = m + 15;
        if (!(*cmin[a] > bmin[a])) *cmin[a] = bmin[a] + 2.5f;
        if (*cmax[a] >= bmax[a]) *cmax[a] = bmax[a] - 2.5f;
        if (*cmin[a] >= *cmax[a]) {
            *cmin[a] = bmin[a];
            *cmax[a] = bmax[a];
        }
    }

    // Placement: slot 0 the centre, 1..26 the sectors, then one slot per further set. Sets past the group
    // limit join slot 0, which every cast tests.
    std::vector<uint8_t> mask(static_cast<size_t>(nf));
    // The reverse of SectorMasks, from mask to slot. Only masks BoxSides can return are looked up,
    // and each of those has an entry.
    int slotOfMask[64] = {};
    for (int i = 0; i < 26; i++)
        slotOfMask[SectorMasks[i]] = i + 1;
    std::vector<std::vector<int16_t>> groups(static_cast<size_t>(26 + sets));
    for (int f = 0; f < nf; f++) {
        uint8_t m = BoxSides(r, r.faces[f].box_min, r.faces[f].box_max);
        mask[static_cast<size_t>(f)] = m;
        int s = set[static_cast<size_t>(f)];
        // A main-set face with mask 17 goes to slot 9, since 17 is the ninth entry of SectorMasks,
        // and a face of set 2 goes to slot 28 whatever its mask.
        int slot = s != 0 ? 26 + s : m == 0 ? 0 : slotOfMask[m];
        if (slot >= MAX_FACE_GROUPS) slot = 0;
        groups[static_cast<size_t>(slot)].push_back(static_cast<int16_t>(f));
    }
    // Empty slots go before the split, so that the group limit below counts only groups with
    // faces.
    std::erase_if(groups, [](const std::vector<int16_t> &g) { return g.empty(); });

    // Large groups are halved once along their most balanced axis.
    const size_t before = groups.size();
    // Only groups that existed before the loop are visited, so a part is not divided again. They
    // are reached by index because push_back can move the vector's storage.
    for (size_t g = 0; g < before; g++) {
        // A split adds two groups and keeps the old slot, so there must be room for two more under
        // MAX_FACE_GROUPS.
        if (groups[g].size() < 16 || groups.size() >= MAX_FACE_GROUPS - 1) continue;
        Vector3 lo{BOX_START, BOX_START, BOX_START}, hi{-BOX_START, -BOX_START, -BOX_START};
        for (int16_t f : groups[g])
            Widen(lo, hi, r.faces[f].box_min, r.faces[f].box_max);
        int axis = 0, bestScore = 0;
        float centre[3] = {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        for (int a = 0; a < 3; a++) {
            int above = 0, crossing = 0, below = 0;
            for (int16_t f : groups[g]) {
                float fmin = a == 0   ? r.faces[f].box_min.x
                             : a == 1 ? r.faces[f].box_min.y
                                      : r.faces[f].box_min.z;
                float fmax = a == 0   ? r.faces[f].box_max.x
                             : a == 1 ? r.faces[f].box_max.y
                                      : r.faces[f].box_max.z;
                if (fmin >= centre[a]) above++;
                if (fmax > centre[a] && centre[a] > fmin) crossing++;
                if (fmax <= centre[a]) below++;
            }
            // A low score means the three lists come out nearly equal. Counts of 6 above, 5
            // crossing and 5 below score 1; 8, 0 and 8 score 8, although that cut leaves no face
            // crossing.
            int score = std::max(std::abs(above - crossing), std::abs(crossing - below));
            if (a == 0 || score < bestScore) {
                bestScore = score;
                axis = a;
            }
        }
        std::vector<int16_t> stay, low, high;
        for (int16_t f : groups[g]) {
            const Vector3 &fmn = r.faces[f].box_min, &fmx = r.faces[f].box_max;
            float fmin = axis == 0 ? fmn.x : axis == 1 ? fmn.y : fmn.z;
            float fmax = axis == 0 ? fmx.x : axis == 1 ? fmx.y : fmx.z;
            // Faces crossing the cut stay in the old group whole, so each face remains in exactly
            // one group. A flat face lying on the cut goes to the low part.
            if (fmax <= centre[axis])
                low.push_back(f);
            else if (fmin >= centre[axis])
                high.push_back(f);
            else
                stay.push_back(f);
        }
        groups[g] = std::move(stay);
        groups.push_back(std::move(low));
        groups.push_back(std::move(high));
    }
    // A split can leave any of its three parts empty. They are removed here because the copy below
    // reads list[0] of each group.
    std::erase_if(groups, [](const std::vector<int16_t> &g) { return g.empty(); });

    const int count = static_cast<int>(groups.size());
    if (count == 0) return;
    r.face_group_count = static_cast<int16_t>(count);
    r.face_group_faces = static_cast<int16_t **>(mem_malloc(sizeof(int16_t *) * static_cast<size_t>(count)));
    r.face_group_sizes = static_cast<int16_t *>(mem_malloc(sizeof(int16_t) * static_cast<size_t>(count)));
    r.face_group_min = static_cast<Vector3 *>(mem_malloc(sizeof(Vector3) * static_cast<size_t>(count)));
    r.face_group_max = static_cast<Vector3 *>(mem_malloc(sizeof(Vector3) * static_cast<size_t>(count)));
    r.face_group_sides = static_cast<uint8_t *>(mem_malloc(static_cast<size_t>(count)));
    for (int g = 0; g < count; g++) {
        const std::vector<int16_t> &list = groups[static_cast<size_t>(g)];
        r.face_group_sizes[g] = static_cast<int16_t>(list.size());
        r.face_group_faces[g] = static_cast<int16_t *>(mem_malloc(sizeof(int16_t) * list.size()));
        std::memcpy(r.face_group_faces[g], list.data(), sizeof(int16_t) * list.size());
        Vector3 lo{BOX_START, BOX_START, BOX_START}, hi{-BOX_START, -BOX_START, -BOX_START};
        // The sides are combined with AND, so a bit remains only if every face of the group lies
        // beyond that side: masks 3 and 1 leave 1. Groups outside the sectors can end with 0.
        uint8_t sides = mask[static_cast<size_t>(list[0])];
        for (int16_t f : list) {
            Widen(lo, hi, r.faces[f].box_min, r.faces[f].box_max);
            sides &= mask[static_cast<size_t>(f)];
        }
        r.face_group_min[g] = lo;
        r.face_group_max[g] = hi;
        r.face_group_sides[g] = sides;
    }
}

} // namespace

// Sums the geometry the tables depend on, wrapping at 32 bits. Saved checksums are compared with
// this value, so a change to the arithmetic or its order makes stored tables count as out of date.
int32_t boa_LevelChecksum() {
    uint32_t sum = 0;
    for (int i = 0; i <= highest_room && i < MAX_ROOMS; i++) {
        const Room &r = Rooms[i];
        if (!r.used) continue;
        for (int f = 0; f < r.face_count; f++) {
            const RoomFace &face = r.faces[f];
            for (int k = 0; k < face.vertex_count; k++) {
                int v = face.vertex_indices[k];
                if (v < 0 || v >= r.vertex_count) continue;
                sum = AddTruncated(sum, r.verts[v].x);
                sum = AddTruncated(sum, r.verts[v].y);
                sum = AddTruncated(sum, r.verts[v].z);
            }
            sum += 16u * face.vertex_count;
            // A face without a portal adds nothing here. Of the portal's flags only the bits in
            // 0x62 count, so changing any other bit does not cause a rebuild.
            if (face.portal != -1) {
                sum += static_cast<uint32_t>(static_cast<int32_t>(face.portal));
                if (face.portal >= 0 && face.portal < r.portal_count)
                    sum += r.portals[face.portal].flags & 0x62;
            }
        }
        sum += 256u * static_cast<uint32_t>(r.face_count);
        // The remainder keeps the shift below 16 for any room number: room 18 with 3 portals adds
        // 3 << 2 = 12.
        sum += static_cast<uint32_t>(r.portal_count) << (i % 16);
        sum += static_cast<uint32_t>(i);
    }
    for (const TerrainCell &c : TerrainCells)
        sum += c.heightByte;
    // The same number that boa_RoomChecksum adds as 419430400.
    sum += 0x19000000u;
    return static_cast<int32_t>(sum);
}

// The counterpart for a single room, summed in float and cut only once at the end. Portal flags
// are left out, so changing them does not rebuild the room's groups. A room not in use gives 0,
// the value that asks for a rebuild.
int32_t boa_RoomChecksum(int room) {
    if (room < 0 || room >= MAX_ROOMS || !Rooms[room].used) return 0;
    const Room &r = Rooms[room];
    float s = 0;
    for (int f = 0; f < r.face_count; f++) {
        const RoomFace &face = r.faces[f];
        for (int k = 0; k < face.vertex_count; k++) {
            int v = face.vertex_indices[k];
            if (v < 0 || v >= r.vertex_count) continue;
            s += r.verts[v].x;
            s += r.verts[v].y;
            s += r.verts[v].z;
        }
        s += static_cast<float>(16 * face.vertex_count);
    }
    s += static_cast<float>(256 * r.face_count);
    s += static_cast<float>(static_cast<int64_t>(r.portal_count) << (room % 16));
    s += static_cast<float>(room);
    return loadlevel_Truncate(s + 419430400.0f);
}

// Face groups are renewed only when the level changed or force is set, but room boxes and object
// bounds are renewed on every call. Force alone does not rebuild every room: each one is still
// tested against its own checksum.
void boa_RebuildRoomBoxes(int force) {
    trace_Record("boa_RebuildRoomBoxes");
    int32_t c = boa_LevelChecksum();
    if (c != RouteTable.boxes_checksum || force) {
        // The new sums are kept aside until the rooms are built, because the test below needs the
        // old ones to see which rooms changed.
        int32_t sums[MAX_ROOMS];
        for (int i = 0; i < MAX_ROOMS; i++) {
            sums[i] = Rooms[i].used ? boa_RoomChecksum(i) : 0;
            if (!Rooms[i].used) RoomBoxChecksums[i] = 0;
        }
        RouteTable.boxes_checksum = c;
        for (int i = 0; i < MAX_ROOMS; i++)
            // A room whose groups are gone is rebuilt whatever checksum a former level left for it.
            if (Rooms[i].used && (RoomBoxChecksums[i] == 0 || RoomBoxChecksums[i] != sums[i] ||
                                  (Rooms[i].face_count > 0 && Rooms[i].face_group_count == 0)))
                BuildRoom(Rooms[i]);
        std::memcpy(RoomBoxChecksums, sums, sizeof sums);
    }
    for (int i = 0; i <= highest_room && i < MAX_ROOMS; i++)
        if (Rooms[i].used) RoomBox(Rooms[i]);
    // Objects come after the rooms because an object standing for a room copies that room's box.
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object &o = Objects[i];
        if (o.type == OBJ_NONE) continue;
        // The flag test keeps an object that is already in the big list from being added again.
        if (!(o.flags & OF_IN_BIG_LIST) && o.size >= BIG_OBJECT_SIZE) object_AddToBigList(i);
        if (o.type == OBJ_ROOM) {
            if (o.id < MAX_ROOMS) {
                o.box_min = Rooms[o.id].box_min;
                o.box_max = Rooms[o.id].box_max;
            }
        } else {
            object_UpdateBounds(&o);
            object_SetMatrix(&o, &o.orient);
        }
    }
    // Called last, once the boxes of rooms and objects are final.
    fvi_PrepareLevel();
}

namespace {

// The range test comes first, so any number, including -1 and region numbers, can be passed. Code
// below relies on it before indexing Rooms.
bool RoomInUse(int place) {
    return place >= 0 && place <= highest_room && place < MAX_ROOMS && Rooms[place].used;
}

// A region number of the level: region 0 always, the filled regions as the tables count them.
bool RegionPlace(int place) {
    // The count is 0 after the tables are reset, but region 0 must still be accepted, hence the
    // minimum of 1.
    const int regions = std::max(1, RouteTable.region_count);
    return place > highest_room && place <= highest_room + regions && place < MAX_PLACES;
}

// The region place of the terrain cell under the point; -1 off the grid.
int RegionAt(const Vector3 &point) {
    const int cell = terrain_CellAt(&point);
    if (cell < 0) return -1;
    return highest_room + 1 + ((TerrainCells[cell].flags & TCF_REGION_MASK) >> TCF_REGION_SHIFT);
}

// A place with a row of the table.
bool InTable(int place) {
    // Rows exist for all eight region numbers, highest_room + 1 to highest_room + 8, even when the
    // level fills fewer regions.
    return place >= 0 && place <= highest_room + 8 && place < MAX_PLACES;
}

// The entry (a, b) for the queries: -1 and rooms not in use have none.
const RouteEntry *Entry(RoomNumber a, RoomNumber b) {
    a = boa_PlaceOf(a);
    b = boa_PlaceOf(b);
    if (!InTable(a) || !InTable(b)) return nullptr;
    if ((a <= highest_room && !RoomInUse(a)) || (b <= highest_room && !RoomInUse(b))) return nullptr;
    return &RouteTable.routes[a][b];
}

// The portal's cost, -1 (impassable) beyond a row.
float PortalCost(int place, int portal) {
    if (place < 0 || place >= MAX_PLACES || portal < 0 || portal >= MAX_PATH_PORTALS) return -1;
    return RouteTable.portal_costs[place][portal];
}

} // namespace

// Turns a terrain cell into its region's place and leaves other places alone. With highest_room
// 60, a cell in region 3 gives 64. The result is -1 for a cell outside the grid.
int boa_PlaceOf(RoomNumber place) {
    if (!room_IsCell(place)) return place;
    const int cell = room_CellOf(place);
    if (cell < 0 || cell >= TERRAIN_CELLS) return -1;
    return highest_room + 1 + ((TerrainCells[cell].flags & TCF_REGION_MASK) >> TCF_REGION_SHIFT);
}

// One past the last region's number, so it cannot be mistaken for a place. It moves with
// highest_room, and stored entries with it.
int boa_NoRoute() {
    return highest_room + 9;
}

// Answers under two sets of rules. During the rebuild, a way that may open later counts as
// passable, so that the tables hold routes through it; in the running game, the portal must be
// open at the moment of the call.
bool boa_CanPassPortal(RoomNumber place, int portal, bool allow_small, bool refuse_small_while_building) {
    if (place == -1) return false;
    place = boa_PlaceOf(place);
    // A region's portal is an index into its links, and a link names the portal on the inside
    // room's side. Following that portal's connection gives the outside room's portal, which is
    // then tested like any other.
    if (RegionPlace(place)) {
        const int r = place - highest_room - 1;
        if (portal < 0 || portal >= std::min(RouteTable.region_link_count[r], MAX_PATH_PORTALS)) return false;
        const RegionLink &link = RouteTable.region_links[r][portal];
        if (!RoomInUse(link.room) || link.portal < 0 || link.portal >= Rooms[link.room].portal_count)
            return false;
        const Portal &inside = Rooms[link.room].portals[link.portal];
        place = inside.connected_room;
        portal = inside.connected_portal;
    }
    if (!RoomInUse(place) || portal < 0 || portal >= Rooms[place].portal_count) return false;
    const Room &room = Rooms[place];
    const Portal &p = room.portals[portal];
    if (p.connected_room < 0) return false;
    const bool drawnSolid = (p.flags & PORTALF_DRAWN) && !(p.flags & PORTALF_FLY_THROUGH);
    if (RouteTable.building) {
        if ((p.flags & PORTALF_SMALL) && refuse_small_while_building) return false;
        // A block that can be removed does not stop a route from being built, although the running
        // rules at the end refuse any blocked portal.
        if ((p.flags & PORTALF_BLOCKED) && !(p.flags & PORTALF_BLOCK_REMOVABLE)) return false;
        if (drawnSolid) {
            // A forcefield or breakable glass is a way through for the tables.
            if (p.face < 0 || p.face >= room.face_count) return false;
            const int texture = room.faces[p.face].texture;
            return texture >= 0 && texture < MAX_TEXTURES &&
                   (GameTextures[texture].flags & (TF_FORCEFIELD | TF_BREAKABLE));
        }
        return true;
    }
    // A cost of -1 was left by the rebuild for a portal the tables do not use. Rooms flagged
    // outside are exempt from this test.
    if (PortalCost(place, portal) < 0 && !(room.flags & ROOMF_OUTSIDE)) return false;
    if ((p.flags & PORTALF_SMALL) && !allow_small) return false;
    if (drawnSolid) return false;
    return !(p.flags & PORTALF_BLOCKED);
}

// The first passable way from one place to the other. The result is a portal index when from is a
// room and a link index when it is a region; both fit the columns of portal_costs for that place.
// Two regions have no portal between them and give -1.
int boa_PortalLeadingTo(RoomNumber from, RoomNumber to, bool allow_small, bool refuse_small_while_building) {
    if (from > highest_room && to > highest_room) return -1;
    from = boa_PlaceOf(from);
    to = boa_PlaceOf(to);
    if (from < 0 || to < 0) return -1;
    if (RoomInUse(from)) {
        const Room &room = Rooms[from];
        for (int i = 0; i < room.portal_count; i++) {
            const Portal &p = room.portals[i];
            // A portal back into its own room leads nowhere a route can use.
            if (p.connected_room == from ||
                !boa_CanPassPortal(from, i, allow_small, refuse_small_while_building))
                continue;
            if (p.connected_room == to) return i;
            // Outside rooms are not destinations of the tables, so a portal into one counts as
            // leading to the region of the terrain cell under the portal's centre.
            if (RoomInUse(p.connected_room) && (Rooms[p.connected_room].flags & ROOMF_OUTSIDE) &&
                RegionPlace(to) && RegionAt(p.centre) == to)
                return i;
        }
        return -1;
    }
    if (!RegionPlace(from) || !RoomInUse(to)) return -1;
    const int r = from - highest_room - 1;
    const int links = std::min(RouteTable.region_link_count[r], MAX_PATH_PORTALS);
    for (int k = 0; k < links; k++) {
        const RegionLink &link = RouteTable.region_links[r][k];
        if (link.room != to || link.portal < 0 || link.portal >= Rooms[to].portal_count) continue;
        const Portal &p = Rooms[to].portals[link.portal];
        if (boa_CanPassPortal(p.connected_room, p.connected_portal, allow_small, refuse_small_while_building))
            return k;
    }
    return -1;
}

// A door blocks only while it is less than half open. Without a mover its lock decides, with one
// the mover's keys do. A door room that has no door object does not block a mover.
bool boa_DoorRoomBlocks(const Object *mover, int room) {
    if (!RoomInUse(room) || !(Rooms[room].flags & ROOMF_DOOR)) return false;
    if (!mover) return doorway_IsRoomLocked(room) && doorway_PositionInRoom(room) < 0.5f;
    const Object *door = doorway_DoorObjectOfRoom(room);
    if (!door) return false;
    return !doorway_KeysAllow(door->handle, mover->handle) && doorway_PositionInRoom(room) < 0.5f;
}

// The result is boa_NoRoute() when the table has no route, and 0 when one of the places has no
// entry. As 0 is also a room number, callers should pass places that exist.
int boa_NextRoomOnRoute(RoomNumber a, RoomNumber b) {
    const RouteEntry *e = Entry(a, b);
    return e ? *e & ROUTE_NEXT_MASK : 0;
}

bool boa_RoomInHearingRange(RoomNumber a, RoomNumber b) {
    const RouteEntry *e = Entry(a, b);
    return e && (*e & ROUTE_HEARING);
}

bool boa_RouteHasDoor(RoomNumber a, RoomNumber b) {
    const RouteEntry *e = Entry(a, b);
    return e && (*e & ROUTE_DOOR);
}

// Without valid visibility data everything counts as visible, so a caller that skips hidden rooms
// loses nothing it should show.
bool boa_RoomVisibleFrom(RoomNumber a, RoomNumber b) {
    if (!RouteTable.vis_valid || a == b) return true;
    const RouteEntry *e = Entry(a, b);
    return e && (*e & ROUTE_VISIBLE);
}

// Walks the stored route backwards, from to towards from, adding the costs of the rooms between.
// The two end rooms add nothing, so neighbours have length 0. If the one room between costs 30 to
// one portal and 25 to the other, the length is 55 with 2 hops. On failure both outputs are 0.
bool boa_RouteLength(RoomNumber from, RoomNumber to, int max_length, float *length, int *hops) {
    float sum = 0;
    int steps = 0;
    if (length) *length = 0;
    if (hops) *hops = 0;
    from = boa_PlaceOf(from);
    to = boa_PlaceOf(to);
    const int region0 = highest_room + 1;
    // Region 0 joins every other region directly, so there is nothing to add between them.
    if (from == to || (from == region0 && RegionPlace(to)) || (to == region0 && RegionPlace(from)))
        return true;
    auto known = [](int p) { return RoomInUse(p) || RegionPlace(p); };
    if (!known(from) || !known(to)) return false;
    int cur = to;
    for (; steps < MAX_ROUTE_STEPS; steps++) {
        const int prev = cur;
        cur = RouteTable.routes[cur][from] & ROUTE_NEXT_MASK;
        // An entry that names its own row was not filled in. Stopping here also keeps the walk
        // from standing still until the step limit.
        if (cur == prev || cur == boa_NoRoute() || !known(cur)) return false;
        const int leave = boa_PortalLeadingTo(prev, cur, false, false);
        const int back = boa_PortalLeadingTo(cur, prev, false, false);
        // A step whose portal has no passable way has no cost to add: the route is not taken.
        const bool needLeave = prev != to, needBack = cur != from;
        if ((needLeave && leave < 0) || (needBack && back < 0)) return false;
        if (prev == to) {
            if (cur != from) sum += PortalCost(cur, back);
        } else if (cur == from) {
            sum += PortalCost(prev, leave);
        } else {
            sum += PortalCost(prev, leave) + PortalCost(cur, back);
        }
        // A limit of 0 or less means no limit. The costs added are not negative, so a sum past the
        // limit cannot come back under it and the walk can stop early.
        if (max_length > 0 && sum > static_cast<float>(max_length)) return false;
        if (cur == from) {
            if (length) *length = sum;
            if (hops) *hops = steps + 1;
            return true;
        }
    }
    return false;
}

// The rebuild ----------------------------------------------------------------------------------------

namespace {

// The highest place of the tables the reader last stored, still to be checked.
constexpr int CHECKED = BOA_TABLES_CHECKED;
int StoredHighest = CHECKED;

bool OutsideRoom(int room) {
    return RoomInUse(room) && (Rooms[room].flags & ROOMF_OUTSIDE);
}

// A place the routes are built between: a used inside room, or a region of the level.
bool RoutePlace(int place) {
    // Outside rooms are left out because the regions stand for the ground they cover. Unlike
    // RegionPlace, this goes by region_count as it stands, without the minimum of 1.
    if (place <= highest_room) return RoomInUse(place) && !(Rooms[place].flags & ROOMF_OUTSIDE);
    return place < highest_room + 1 + RouteTable.region_count && place < MAX_PLACES;
}

// Whether stored tables fit the level they were read with; stale link counts past the regions go.
bool StoredTablesSound(int highest) {
    RouteTableRecord &t = RouteTable;
    for (int g = t.region_count; g < MAX_TERRAIN_REGIONS; g++)
        t.region_link_count[g] = 0;
    // The last place must match the present number of rooms, since every region number in the
    // tables depends on it.
    if (highest != highest_room + 8 || highest >= MAX_PLACES) return false;
    // One past the last region is allowed, as that value means no route. The flag bits are masked
    // off before the test.
    for (int a = 0; a <= highest; a++)
        for (int b = 0; b <= highest; b++)
            if ((t.routes[a][b] & ROUTE_NEXT_MASK) > highest_room + 9) return false;
    // The route code indexes Rooms through these links, so each must name an inside room in use
    // and a portal it has.
    for (int g = 0; g < t.region_count; g++)
        for (int k = 0; k < t.region_link_count[g]; k++) {
            const RegionLink &link = t.region_links[g][k];
            if (!RoomInUse(link.room) || OutsideRoom(link.room) || link.portal < 0 ||
                link.portal >= Rooms[link.room].portal_count)
                return false;
        }
    return true;
}

// The average of a face's vertices; false for a face with none in range.
bool FaceMiddle(const Room &r, int face, Vector3 *middle) {
    *middle = {0, 0, 0};
    // The middle is already zeroed here, so a caller that ignores the result works with the origin
    // and not with an unset vector.
    if (face < 0 || face >= r.face_count) return false;
    const RoomFace &f = r.faces[face];
    int n = 0;
    for (int k = 0; k < f.vertex_count; k++) {
        const int v = f.vertex_indices[k];
        if (v < 0 || v >= r.vertex_count) continue;
        vec_Add(middle, middle, &r.verts[v]);
        n++;
    }
    if (n == 0) return false;
    vec_Scale(middle, middle, 1.0f / static_cast<float>(n));
    return true;
}

// Width and height of a portal's face in the plane it faces.
void PortalFaceExtent(const Room &r, int face, float *width, float *height) {
    *width = *height = 0;
    Vector3 middle;
    if (!FaceMiddle(r, face, &middle)) return;
    const RoomFace &f = r.faces[face];
    // The vertices are turned into the face's own frame, where x and y span its plane, and the
    // extents are the spans there: local x from -4 to 5 gives a width of 9. A face without valid
    // vertices returned earlier with 0 by 0.
    Vector3 forward = {-f.normal.x, -f.normal.y, -f.normal.z};
    Matrix3 m;
    mat_FromVectors(&m, &forward, nullptr, nullptr);
    AngleSet angles;
    mat_ToAngles(&angles, &m);
    mat_FromAngles(&m, angles.p, angles.h, angles.b);
    float lx = 0, hx = 0, ly = 0, hy = 0;
    bool first = true;
    for (int k = 0; k < f.vertex_count; k++) {
        const int v = f.vertex_indices[k];
        if (v < 0 || v >= r.vertex_count) continue;
        Vector3 d, local;
        vec_Sub(&d, &r.verts[v], &middle);
        vec_Rotate(&local, &d, &m);
        if (first || local.x < lx) lx = local.x;
        if (first || local.x > hx) hx = local.x;
        if (first || local.y < ly) ly = local.y;
        if (first || local.y > hy) hy = local.y;
        first = false;
    }
    *width = hx - lx;
    *height = hy - ly;
}

// The flag is set or cleared on each portal, so no former value survives. Both sides must reach 6:
// an 8 by 5 opening is small, as is a portal whose face has no valid vertices.
void MarkSmallPortals() {
    for (int i = 0; i <= highest_room; i++) {
        if (!RoomInUse(i)) continue;
        Room &r = Rooms[i];
        for (int p = 0; p < r.portal_count; p++) {
            float w, h;
            PortalFaceExtent(r, r.portals[p].face, &w, &h);
            if (w >= 6 && h >= 6)
                r.portals[p].flags &= ~PORTALF_SMALL;
            else
                r.portals[p].flags |= PORTALF_SMALL;
        }
    }
}

// Whether every portal the tables may use can be seen from the point, through the room alone.
bool CenterSeesPortals(int room, const Vector3 &point) {
    const Room &r = Rooms[room];
    if (r.flags & ROOMF_OUTSIDE) return true;
    for (int p = 0; p < r.portal_count; p++) {
        if (!boa_CanPassPortal(room, p, false, false)) continue;
        // The cast runs from the portal to the point with radius 5, so a gap narrower than that
        // sphere does not count as seeing the portal.
        CastQuery q =
            fvi_Query(&r.portals[p].centre, &point, room, 5.0f, -1, nullptr, CQ_NO_PORTALS | CQ_NO_END_ROOM);
        CastResult hit;
        if (fvi_Cast(&q, &hit) != HIT_NONE) return false;
    }
    return true;
}

// Moves the room's centre to the first point of a grid over its box that sees all its portals; when none
// does the centre stays, and a message buffer, when given, is told.
void FixRoomCenter(int room, char *message, int size) {
    Room &r = Rooms[room];
    if (CenterSeesPortals(room, r.centre)) return;
    // The box is cut into twelfths and steps 1 to 10 are tried, which keeps the points off the
    // walls: a side from 0 to 120 is tried at 10, 20 and so on up to 100. This can mean 1000
    // points with a cast per portal.
    const Vector3 step = {(r.box_max.x - r.box_min.x) / 12, (r.box_max.y - r.box_min.y) / 12,
                          (r.box_max.z - r.box_min.z) / 12};
    for (int i = 1; i <= 10; i++)
        for (int j = 1; j <= 10; j++)
            for (int k = 1; k <= 10; k++) {
                const Vector3 point = {r.box_min.x + static_cast<float>(i) * step.x,
                                       r.box_min.y + static_cast<float>(j) * step.y,
                                       r.box_min.z + static_cast<float>(k) * step.z};
                if (CenterSeesPortals(room, point)) {
                    r.centre = point;
                    return;
                }
            }
    if (!message || size <= 0) return;
    char line[64];
    std::snprintf(line, sizeof line, "Room %d has a bad center point\n", room);
    // The strict comparison leaves a byte for the terminating zero. A line that does not fit is
    // dropped whole.
    if (std::strlen(message) + std::strlen(line) < static_cast<size_t>(size)) std::strcat(message, line);
}

void ComputeRoomCenters() {
    for (int i = 0; i <= highest_room; i++) {
        if (!RoomInUse(i)) continue;
        Room &r = Rooms[i];
        // Portal centres are set before the room's centre because the visibility casts aim at
        // them. Rooms that keep their centre still get these.
        for (int p = 0; p < r.portal_count; p++)
            FaceMiddle(r, r.portals[p].face, &r.portals[p].centre);
        if (r.flags & ROOMF_KEEP_CENTRE) continue;
        // The box is read as it stands. None of the rebuild's passes renews it, so the room boxes
        // must be current before the rebuild starts.
        r.centre = {(r.box_max.x + r.box_min.x) / 2, (r.box_max.y + r.box_min.y) / 2,
                    (r.box_max.z + r.box_min.z) / 2};
        FixRoomCenter(i, nullptr, 0);
    }
}

// An entry holding its own row number means not yet filled, which is what FillRoutes looks for.
// The assignment also clears every flag of the entry. Zeroing the room checksums makes the next
// comparison of rooms rebuild them all.
void ResetTables() {
    const int places = std::min(highest_room + 9, MAX_PLACES);
    for (int i = 0; i < places; i++)
        for (int j = 0; j < places; j++)
            RouteTable.routes[i][j] = static_cast<RouteEntry>(i);
    std::memset(RoomBoxChecksums, 0, sizeof RoomBoxChecksums);
    RouteTable.component_count = 0;
    RouteTable.region_count = 0;
}

// A portal's cost is the distance from the average of the room's vertices to the middle of the
// portal's face; portals that cannot be used keep -1. The test works while the costs are unset
// because the building rules do not read them.
void ComputePortalCosts() {
    for (int i = 0; i <= highest_room + 8 && i < MAX_PLACES; i++)
        for (int p = 0; p < MAX_PATH_PORTALS; p++)
            RouteTable.portal_costs[i][p] = -1;
    for (int i = 0; i <= highest_room; i++) {
        if (!RoomInUse(i)) continue;
        const Room &r = Rooms[i];
        Vector3 middle = {0, 0, 0};
        for (int v = 0; v < r.vertex_count; v++)
            vec_Add(&middle, &middle, &r.verts[v]);
        if (r.vertex_count > 0) vec_Scale(&middle, &middle, 1.0f / static_cast<float>(r.vertex_count));
        for (int p = 0; p < r.portal_count && p < MAX_PATH_PORTALS; p++) {
            if (!boa_CanPassPortal(i, p, false, false)) continue;
            Vector3 face;
            FaceMiddle(r, r.portals[p].face, &face);
            RouteTable.portal_costs[i][p] = vec_Distance(&middle, &face);
        }
    }
}

void FindRoomComponents() {
    // A room is marked reached when it is pushed, so it is on the stack at most once and the array
    // cannot overflow.
    static int16_t stack[MAX_ROOMS];
    static bool reached[MAX_ROOMS];
    std::memset(reached, 0, sizeof reached);
    for (int i = 0; i <= highest_room; i++)
        if (RoomInUse(i)) Rooms[i].flags &= ~ROOMF_GROUP_MASK;
    int count = 0;
    for (int seed = 0; seed <= highest_room; seed++) {
        if (!RoomInUse(seed) || reached[seed]) continue;
        // Numbers past 31 do not fit the five bits: those rooms share 31.
        const uint32_t bits = static_cast<uint32_t>(std::min(count, 31)) << ROOMF_GROUP_SHIFT;
        int top = 0;
        stack[top++] = static_cast<int16_t>(seed);
        reached[seed] = true;
        while (top > 0) {
            Room &r = Rooms[stack[--top]];
            r.flags |= bits;
            // Any connection counts here, whether or not it can be passed, so rooms behind a
            // blocked portal belong to the same component.
            for (int p = 0; p < r.portal_count; p++) {
                const int to = r.portals[p].connected_room;
                if (!RoomInUse(to) || reached[to]) continue;
                reached[to] = true;
                stack[top++] = static_cast<int16_t>(to);
            }
        }
        count++;
    }
    RouteTable.component_count = count;
}

// Splits the low ground into regions by flood fill, then gathers for each region the ways from it
// into inside rooms. Cells above 344 stay in region 0 and separate the others.
void FindTerrainRegions() {
    static bool done[TERRAIN_CELLS];
    static uint8_t pushed[TERRAIN_CELLS];
    static int32_t stack[TERRAIN_CELLS];
    for (int c = 0; c < TERRAIN_CELLS; c++) {
        TerrainCells[c].flags &= static_cast<uint8_t>(~TCF_REGION_MASK);
        done[c] = TerrainCells[c].y > 344;
        pushed[c] = 0;
    }
    int r = 1, seed = 0;
    // Numbers 1 to MAX_TERRAIN_REGIONS - 1 are given out. Low ground still unvisited when they run
    // out stays in region 0.
    while (r < MAX_TERRAIN_REGIONS) {
        while (seed < TERRAIN_CELLS && done[seed])
            seed++;
        if (seed == TERRAIN_CELLS) break;
        int top = 0;
        stack[top++] = seed;
        pushed[seed] = static_cast<uint8_t>(r);
        while (top > 0) {
            const int c = stack[--top];
            TerrainCells[c].flags =
                static_cast<uint8_t>((TerrainCells[c].flags & ~TCF_REGION_MASK) | r << TCF_REGION_SHIFT);
            done[c] = true;
            const int x = c % TERRAIN_WIDTH, z = c / TERRAIN_WIDTH;
            for (int dz = -1; dz <= 1; dz++)
                for (int dx = -1; dx <= 1; dx++) {
                    // At the grid's edge the clamp turns a neighbour outside into a cell inside: x
                    // = 0 with dx = -1 gives 0 again. The pushed test then drops repeats, so no
                    // cell is stacked twice for a region.
                    const int nx = std::clamp(x + dx, 0, TERRAIN_WIDTH - 1);
                    const int nz = std::clamp(z + dz, 0, TERRAIN_WIDTH - 1);
                    const int n = nz * TERRAIN_WIDTH + nx;
                    if (pushed[n] == r || done[n] || !(TerrainCells[n].y < 350)) continue;
                    pushed[n] = static_cast<uint8_t>(r);
                    stack[top++] = n;
                }
        }
        r++;
    }
    // The count includes region 0, so three filled regions give 4.
    RouteTable.region_count = r;

    for (int &count : RouteTable.region_link_count)
        count = 0;
    for (int i = 0; i <= highest_room; i++) {
        if (!OutsideRoom(i)) continue;
        const Room &room = Rooms[i];
        for (int p = 0; p < room.portal_count; p++) {
            const Portal &portal = room.portals[p];
            // A portal off the grid belongs to no region.
            const int cell = terrain_CellAt(&portal.centre);
            if (cell < 0) continue;
            const int g = (TerrainCells[cell].flags & TCF_REGION_MASK) >> TCF_REGION_SHIFT;
            int &count = RouteTable.region_link_count[g];
            if (count >= MAX_PATH_PORTALS) break;
            if (!RoomInUse(portal.connected_room) || OutsideRoom(portal.connected_room) ||
                !boa_CanPassPortal(i, p, false, false))
                continue;
            // What is stored is the inside end of the portal, the room a route enters and its
            // portal back out. boa_CanPassPortal goes from there to the outside end.
            RouteTable.region_links[g][count++] = RegionLink{portal.connected_room, portal.connected_portal};
        }
    }
}

// Crossing a region costs 100000 on the way in and as much on the way out, so a route through
// rooms wins unless it is longer than that. This has to follow ComputePortalCosts, which sets
// these rows to -1.
void SetRegionLinkCosts() {
    for (int g = 0; g < RouteTable.region_count; g++)
        for (int k = 0; k < RouteTable.region_link_count[g]; k++)
            RouteTable.portal_costs[highest_room + 1 + g][k] = 100000;
}

// The search's entries, one per place at most: a place is reached once and only made cheaper after.
struct SearchEntry {
    float cost;
    int16_t parent;
    // The open list is threaded through the entries by place number, with -1 at its end.
    int16_t next;
};
SearchEntry Entries[MAX_PLACES];
// An entry belongs to the current search only if its stamp equals that search's number, so the
// entries need no clearing between searches.
uint32_t EntryStamp[MAX_PLACES];
uint32_t SearchNumber = 0;

// Per start place, the parent each place had when the search from it took that place out of the open
// list; NOT_REACHED for places it never reached. Costs are never below 0, so a place taken out is never
// made cheaper after: a search that stops at its goal has found the path this tree holds. One search from
// each start therefore serves every goal of the rebuild.
constexpr int16_t NOT_REACHED = -2;
int16_t SearchTree[MAX_PLACES][MAX_PLACES];
bool SearchTreeBuilt[MAX_PLACES];

// The place a portal (or a region's link) of p leads into for the routes; -1 for none.
int StepTarget(int p, int i) {
    // A portal into an outside room leads to the region under it, so the search goes from room to
    // region and back to a room without stopping at outside rooms. Off the grid this gives -1.
    if (p > highest_room) return RouteTable.region_links[p - highest_room - 1][i].room;
    const Portal &portal = Rooms[p].portals[i];
    const int t = portal.connected_room;
    if (t == p || !RoomInUse(t)) return -1;
    if (Rooms[t].flags & ROOMF_OUTSIDE) return RegionAt(portal.centre);
    return t;
}

// Uniform-cost search from a over every place it reaches.
void SearchFrom(int a) {
    int16_t *tree = SearchTree[a];
    std::fill(tree, tree + MAX_PLACES, NOT_REACHED);
    SearchTreeBuilt[a] = true;
    const uint32_t stamp = ++SearchNumber;
    auto has = [stamp](int p) { return EntryStamp[p] == stamp; };
    EntryStamp[a] = stamp;
    Entries[a] = SearchEntry{0, -1, -1};
    int head = a;
    while (head != -1) {
        // The first strictly cheapest entry from the front, where the newest are.
        int best = head, bestPrev = -1;
        for (int prev = head, e = Entries[head].next; e != -1; prev = e, e = Entries[e].next)
            if (Entries[e].cost < Entries[best].cost) {
                best = e;
                bestPrev = prev;
            }
        // The list has single links, so the entry before the best one is needed to take it out; -1
        // means the best is the head itself.
        if (bestPrev == -1)
            head = Entries[best].next;
        else
            Entries[bestPrev].next = Entries[best].next;
        const int p = best;
        tree[p] = Entries[p].parent;
        const float cost = Entries[p].cost;
        const int exits =
            p <= highest_room ? Rooms[p].portal_count : RouteTable.region_link_count[p - highest_room - 1];
        for (int i = 0; i < exits && i < MAX_PATH_PORTALS; i++) {
            if (!boa_CanPassPortal(p, i, false, false)) continue;
            const int t = StepTarget(p, i);
            if (t < 0 || t >= MAX_PLACES) continue;
            // A step with no way back has no cost to add, and is not taken.
            const int back = boa_PortalLeadingTo(t, p, false, false);
            if (back < 0 || back >= MAX_PATH_PORTALS) continue;
            // A step is paid on both sides of the portal: 12 from the middle of p to its portal
            // and 9 from there to the middle of t make 21.
            const float c = cost + RouteTable.portal_costs[p][i] + RouteTable.portal_costs[t][back];
            if (has(t)) {
                // At equal cost the earlier parent stays. A cheaper one is written into the entry
                // where it stands in the list.
                if (Entries[t].cost <= c) continue;
                Entries[t].cost = c;
                Entries[t].parent = static_cast<int16_t>(p);
                continue;
            }
            EntryStamp[t] = stamp;
            Entries[t] = SearchEntry{c, static_cast<int16_t>(p), static_cast<int16_t>(head)};
            head = t;
        }
    }
}

// For every place g on the path from a to b after a, and every place x before g on it: the place that
// follows x. So one search fills the entries of every earlier place toward every later one.
void WriteRouteHops(int a, int b) {
    // A path 4, 9, 2 writes 9 for 4 to 9, 9 for 4 to 2, and 2 for 9 to 2. Parts of a cheapest path
    // are themselves cheapest, so these entries are right for the later starts too. Whole entries
    // are overwritten, flags included, so the marking passes must come afterwards.
    const int16_t *tree = SearchTree[a];
    int16_t path[MAX_PLACES];
    int n = 0;
    for (int p = b; p != -1; p = tree[p]) {
        // A parent chain longer than the places cannot come from sound costs; nothing is written.
        if (n == MAX_PLACES || p < 0) return;
        path[n++] = static_cast<int16_t>(p);
    }
    if (path[n - 1] != a) return;
    std::reverse(path, path + n);
    for (int m = 1; m < n; m++)
        for (int l = 0; l < m; l++)
            RouteTable.routes[path[l]][path[m]] = static_cast<RouteEntry>(path[l + 1]);
}

// The search from a runs at the first goal asked for; later goals only read its tree.
void ShortestRoute(int a, int b) {
    if (!SearchTreeBuilt[a]) SearchFrom(a);
    if (SearchTree[a][b] == NOT_REACHED)
        RouteTable.routes[a][b] = static_cast<RouteEntry>(boa_NoRoute());
    else
        WriteRouteHops(a, b);
}

void FillRoutes() {
    std::memset(SearchTreeBuilt, 0, sizeof SearchTreeBuilt);
    const int top = std::min(highest_room + 8, MAX_PLACES - 1), region0 = highest_room + 1;
    for (int i = 0; i <= top; i++) {
        if (!RoutePlace(i)) continue;
        for (int j = top; j >= 0; j--) {
            if (!RoutePlace(j)) continue;
            // Region 0 is joined to every other region without a search, each being the next hop
            // to the other. Two regions that are both above region 0 still need a searched route.
            if (i != j && i > highest_room && j > highest_room && (i == region0 || j == region0)) {
                RouteTable.routes[i][j] = static_cast<RouteEntry>(j);
                RouteTable.routes[j][i] = static_cast<RouteEntry>(i);
                continue;
            }
            if (i == j) continue;
            // An entry still equal to its row has not been filled by an earlier path. Each
            // direction is searched by itself, since a portal may be passable from one side only.
            if (RouteTable.routes[i][j] == i) ShortestRoute(i, j);
            if (RouteTable.routes[j][i] == j) ShortestRoute(j, i);
        }
    }
}

// The pairs the door and small-portal passes mark: places with a route between them, region 0 and the
// regions it joins directly left out.
template <typename Walk> void ForRoutedPairs(Walk walk) {
    const int top = std::min(highest_room + RouteTable.region_count, MAX_PLACES - 1),
              region0 = highest_room + 1;
    for (int i = 0; i <= top; i++) {
        if (!RoutePlace(i)) continue;
        for (int j = 0; j <= top; j++) {
            if (j == i || !RoutePlace(j)) continue;
            if (i > highest_room && j > highest_room && (i == region0 || j == region0)) continue;
            const int next = RouteTable.routes[i][j] & ROUTE_NEXT_MASK;
            // Pairs without a route are left out, so the walks below start on an entry that leads
            // somewhere.
            if (next == boa_NoRoute() || next == i) continue;
            walk(i, j);
        }
    }
}

// Marks a route that starts in or passes through a door room, or has a step that is closed at
// present. The goal's own room is not tested, because the walk ends on reaching it.
void MarkDoorRoutes() {
    ForRoutedPairs([](int i, int j) {
        int x = i;
        for (int steps = 0; x != j && steps < MAX_ROUTE_STEPS; steps++) {
            if (x <= highest_room && (Rooms[x].flags & ROOMF_DOOR)) {
                RouteTable.routes[i][j] |= ROUTE_DOOR;
                return;
            }
            const int y = RouteTable.routes[x][j] & ROUTE_NEXT_MASK;
            if (y != x) {
                // Whether the step is open now, by the rules of the running game.
                RouteTable.building = false;
                // Small portals are allowed here, so a narrow way alone does not mark the route.
                // The building state must be restored right after, as the later passes depend on
                // its rules.
                const int portal = boa_PortalLeadingTo(x, y, true, false);
                RouteTable.building = true;
                if (portal < 0) {
                    RouteTable.routes[i][j] |= ROUTE_DOOR;
                    return;
                }
            }
            if (y > highest_room + 8) return;
            x = y;
        }
    });
}

// Room pairs start as within hearing and lose the mark if their route is longer than 400 or
// missing. Only one direction is measured and both entries are cleared, so the mark stays the same
// both ways.
void MarkHearingRange() {
    const int places = std::min(highest_room + 9, MAX_PLACES);
    for (int i = 0; i < places; i++)
        for (int j = 0; j < places; j++)
            if (i == j || (i <= highest_room && j <= highest_room))
                RouteTable.routes[i][j] |= ROUTE_HEARING;
            else
                RouteTable.routes[i][j] &= static_cast<RouteEntry>(~ROUTE_HEARING);
    for (int i = 0; i <= highest_room; i++)
        for (int j = 0; j < i; j++) {
            float length = 0;
            if (boa_RouteLength(i, j, 400, &length, nullptr) && length <= 400) continue;
            RouteTable.routes[i][j] &= static_cast<RouteEntry>(~ROUTE_HEARING);
            RouteTable.routes[j][i] &= static_cast<RouteEntry>(~ROUTE_HEARING);
        }
    // A region has no length of its own to measure, so it hears whatever the rooms linked to it
    // hear. This needs the room pairs to be settled first.
    for (int g = 0; g < RouteTable.region_count; g++) {
        const int region = highest_room + 1 + g;
        for (int k = 0; k < RouteTable.region_link_count[g]; k++) {
            const int inside = RouteTable.region_links[g][k].room;
            for (int j = 0; j < places; j++)
                if (RouteTable.routes[inside][j] & ROUTE_HEARING) {
                    RouteTable.routes[region][j] |= ROUTE_HEARING;
                    RouteTable.routes[j][region] |= ROUTE_HEARING;
                }
        }
    }
}

void MarkSmallPortalRoutes() {
    ForRoutedPairs([](int i, int j) {
        int x = i;
        for (int steps = 0; x != j && steps < MAX_ROUTE_STEPS; steps++) {
            const int y = RouteTable.routes[x][j] & ROUTE_NEXT_MASK;
            // Refusing small portals shows whether the step has any wider way. If one of several
            // portals between the two places is large enough, the route is not marked for it.
            if (y != x && boa_PortalLeadingTo(x, y, false, true) < 0) {
                RouteTable.routes[i][j] |= ROUTE_SMALL_PORTAL;
                return;
            }
            if (y > highest_room + 8) return;
            x = y;
        }
    });
}

} // namespace

void boa_StoredTablesRead(int highest) {
    // Only the number is kept; the tables are checked at the next boa_RecomputeIfChanged, against
    // the rooms as they are then.
    StoredHighest = highest;
}

void boa_RecomputeIfChanged() {
    trace_Record("boa_RecomputeIfChanged");
    bool rebuild = false;
    if (StoredHighest != CHECKED) {
        // Tables that do not fit the level count as none.
        if (!StoredTablesSound(StoredHighest)) {
            // Tables that failed the check lose their checksums, and rebuild forces the work even
            // if the level's own checksum happens to be 0.
            RouteTable.tables_checksum = RouteTable.vis_checksum = 0;
            rebuild = true;
        }
        StoredHighest = CHECKED;
    }
    const int32_t checksum = boa_LevelChecksum();
    // Visibility is not recomputed by this rebuild, so it counts only if it was made for exactly
    // this level.
    RouteTable.vis_valid = checksum == RouteTable.vis_checksum;
    if (!rebuild && checksum == RouteTable.tables_checksum) return;
    if (highest_room >= MAX_ROOMS) return;
    RouteTable.tables_checksum = checksum;
    RouteTable.building = true;
    // The order matters from here. Small flags come first because the portal tests read them, and
    // portal centres come before the terrain regions, which look up the cell under each centre.
    MarkSmallPortals();
    ComputeRoomCenters();
    ResetTables();
    ComputePortalCosts();
    FindRoomComponents();
    FindTerrainRegions();
    // Needs both the cost table and the region links, and must be done before the search reads the
    // costs.
    SetRegionLinkCosts();
    FillRoutes();
    // The three marking passes follow the routes hop by hop, so they need the finished table, and
    // they only change flag bits.
    MarkDoorRoutes();
    MarkHearingRange();
    MarkSmallPortalRoutes();
    // From here on the portal test goes by what is open at the time of the call.
    RouteTable.building = false;
}
