#include "world/boa.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
int32_t RoomBoxChecksums[MAX_ROOMS];

void boa_RecomputeIfChanged() {
    trace_Record("boa_RecomputeIfChanged");
}

namespace {

// sum + value in double precision, cut toward zero to its low 32 bits.
uint32_t AddTruncated(uint32_t sum, float value) {
    double v = static_cast<double>(static_cast<int32_t>(sum)) + static_cast<double>(value);
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return static_cast<uint32_t>(loadlevel_Truncate(static_cast<float>(v)));
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

constexpr float BOX_START = 9999999.0f;

// Bits of a box lying wholly beyond the central box, on the low side first.
uint8_t BoxSides(const Room &r, const Vector3 &bmin, const Vector3 &bmax) {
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
    r.box_min = {BOX_START, BOX_START, BOX_START};
    r.box_max = {-BOX_START, -BOX_START, -BOX_START};
    for (int f = 0; f < r.face_count; f++)
        Widen(r.box_min, r.box_max, r.faces[f].box_min, r.faces[f].box_max);
}

void FreeGroups(Room &r) {
    if (r.face_group_faces)
        for (int g = 0; g < r.face_group_count; g++)
            mem_free(r.face_group_faces[g]);
    mem_free(r.face_group_faces);
    mem_free(r.face_group_sizes);
    mem_free(r.face_group_min);
    mem_free(r.face_group_max);
    mem_free(r.face_group_sides);
    r.face_group_faces = nullptr;
    r.face_group_sizes = nullptr;
    r.face_group_min = r.face_group_max = nullptr;
    r.face_group_sides = nullptr;
    r.face_group_count = 0;
}

// The sector slots 1..26, by the side mask they hold.
constexpr uint8_t SectorMasks[26] = {1,  2,  4,  8,  16, 32, 3,  5,  17, 33, 6,  10, 34,
                                     12, 20, 24, 40, 48, 7,  35, 21, 49, 14, 42, 28, 56};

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
    FreeGroups(r);
    if (nf <= 0) return;

    // Sets of faces joined by shared vertices, through the faces of each vertex.
    std::vector<int> vstart(static_cast<size_t>(r.vertex_count) + 1, 0);
    for (int f = 0; f < nf; f++)
        for (int k = 0; k < r.faces[f].vertex_count; k++) {
            int v = r.faces[f].vertex_indices[k];
            if (v >= 0 && v < r.vertex_count) vstart[static_cast<size_t>(v) + 1]++;
        }
    for (int v = 0; v < r.vertex_count; v++)
        vstart[static_cast<size_t>(v) + 1] += vstart[static_cast<size_t>(v)];
    std::vector<int> vfaces(static_cast<size_t>(vstart.back()));
    std::vector<int> fill(vstart.begin(), vstart.end() - 1);
    for (int f = 0; f < nf; f++)
        for (int k = 0; k < r.faces[f].vertex_count; k++) {
            int v = r.faces[f].vertex_indices[k];
            if (v >= 0 && v < r.vertex_count) vfaces[static_cast<size_t>(fill[static_cast<size_t>(v)]++)] = f;
        }
    std::vector<int> set(static_cast<size_t>(nf), -1), stack;
    int sets = 0;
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
        for (int s = 0; s < sets; s++) {
            const Vector3 &a = lo[static_cast<size_t>(s)], &b = hi[static_cast<size_t>(s)];
            float vol = std::fabs((b.x - a.x) * (b.y - a.y) * (b.z - a.z));
            if (vol > best) {
                best = vol;
                main = s;
            }
        }
        if (main != 0)
            for (int &s : set)
                s = s == main ? 0 : s == 0 ? main : s;
    }

    // The central box.
    float *cmin[3] = {&r.core_box_min.x, &r.core_box_min.y, &r.core_box_min.z};
    float *cmax[3] = {&r.core_box_max.x, &r.core_box_max.y, &r.core_box_max.z};
    const float bmin[3] = {r.box_min.x, r.box_min.y, r.box_min.z};
    const float bmax[3] = {r.box_max.x, r.box_max.y, r.box_max.z};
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
    int slotOfMask[64] = {};
    for (int i = 0; i < 26; i++)
        slotOfMask[SectorMasks[i]] = i + 1;
    std::vector<std::vector<int16_t>> groups(static_cast<size_t>(26 + sets));
    for (int f = 0; f < nf; f++) {
        uint8_t m = BoxSides(r, r.faces[f].box_min, r.faces[f].box_max);
        mask[static_cast<size_t>(f)] = m;
        int s = set[static_cast<size_t>(f)];
        int slot = s != 0 ? 26 + s : m == 0 ? 0 : slotOfMask[m];
        if (slot >= MAX_FACE_GROUPS) slot = 0;
        groups[static_cast<size_t>(slot)].push_back(static_cast<int16_t>(f));
    }
    std::erase_if(groups, [](const std::vector<int16_t> &g) { return g.empty(); });

    // Large groups are halved once along their most balanced axis.
    const size_t before = groups.size();
    for (size_t g = 0; g < before; g++) {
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
            if (face.portal != -1) {
                sum += static_cast<uint32_t>(static_cast<int32_t>(face.portal));
                if (face.portal >= 0 && face.portal < r.portal_count)
                    sum += r.portals[face.portal].flags & 0x62;
            }
        }
        sum += 256u * static_cast<uint32_t>(r.face_count);
        sum += static_cast<uint32_t>(r.portal_count) << (i % 16);
        sum += static_cast<uint32_t>(i);
    }
    for (const TerrainCell &c : TerrainCells)
        sum += c.heightByte;
    sum += 0x19000000u;
    return static_cast<int32_t>(sum);
}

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

void boa_RebuildRoomBoxes(int force) {
    trace_Record("boa_RebuildRoomBoxes");
    int32_t c = boa_LevelChecksum();
    if (c != RouteTable.boxes_checksum || force) {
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
    for (int i = 0; i <= ObjectHighest && i < MAX_OBJECTS; i++) {
        Object &o = Objects[i];
        if (o.type == OBJ_NONE) continue;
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
    fvi_PrepareLevel();
}

namespace {

bool RoomInUse(int place) {
    return place >= 0 && place <= highest_room && place < MAX_ROOMS && Rooms[place].used;
}

// A region number of the level: region 0 always, the filled regions as the tables count them.
bool RegionPlace(int place) {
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

int boa_PlaceOf(RoomNumber place) {
    if (!room_IsCell(place)) return place;
    const int cell = room_CellOf(place);
    if (cell < 0 || cell >= TERRAIN_CELLS) return -1;
    return highest_room + 1 + ((TerrainCells[cell].flags & TCF_REGION_MASK) >> TCF_REGION_SHIFT);
}

int boa_NoRoute() {
    return highest_room + 9;
}

bool boa_CanPassPortal(RoomNumber place, int portal, bool allow_small, bool refuse_small_while_building) {
    if (place == -1) return false;
    place = boa_PlaceOf(place);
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
    if (PortalCost(place, portal) < 0 && !(room.flags & ROOMF_OUTSIDE)) return false;
    if ((p.flags & PORTALF_SMALL) && !allow_small) return false;
    if (drawnSolid) return false;
    return !(p.flags & PORTALF_BLOCKED);
}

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

bool boa_DoorRoomBlocks(const Object *mover, int room) {
    if (!RoomInUse(room) || !(Rooms[room].flags & ROOMF_DOOR)) return false;
    if (!mover) return doorway_IsRoomLocked(room) && doorway_PositionInRoom(room) < 0.5f;
    const Object *door = doorway_DoorObjectOfRoom(room);
    if (!door) return false;
    return !doorway_KeysAllow(door->handle, mover->handle) && doorway_PositionInRoom(room) < 0.5f;
}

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

bool boa_RoomVisibleFrom(RoomNumber a, RoomNumber b) {
    if (!RouteTable.vis_valid || a == b) return true;
    const RouteEntry *e = Entry(a, b);
    return e && (*e & ROUTE_VISIBLE);
}

bool boa_RouteLength(RoomNumber from, RoomNumber to, int max_length, float *length, int *hops) {
    float sum = 0;
    int steps = 0;
    if (length) *length = 0;
    if (hops) *hops = 0;
    from = boa_PlaceOf(from);
    to = boa_PlaceOf(to);
    // TODO: the rebuild comes with the rest of the routes; until it does, a level read without stored
    // tables has a route of length 0 between every two rooms in use.
    if (RouteTable.tables_checksum == 0) return RoomInUse(from) && RoomInUse(to);
    const int region0 = highest_room + 1;
    if (from == to || (from == region0 && RegionPlace(to)) || (to == region0 && RegionPlace(from)))
        return true;
    auto known = [](int p) { return RoomInUse(p) || RegionPlace(p); };
    if (!known(from) || !known(to)) return false;
    int cur = to;
    for (; steps < MAX_ROUTE_STEPS; steps++) {
        const int prev = cur;
        cur = RouteTable.routes[cur][from] & ROUTE_NEXT_MASK;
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
        if (max_length > 0 && sum > static_cast<float>(max_length)) return false;
        if (cur == from) {
            if (length) *length = sum;
            if (hops) *hops = steps + 1;
            return true;
        }
    }
    return false;
}
