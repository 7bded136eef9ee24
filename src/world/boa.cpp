#include "world/boa.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/mem/mem.h"
#include "core/trace.h"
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

bool boa_RoomVisibleFrom(int, int) {
    return true;
}

bool boa_RouteLength(int from, int to, int, float *cost, int *hops) {
    auto inUse = [](int room) {
        return room >= 0 && room <= highest_room && room < MAX_ROOMS && Rooms[room].used;
    };
    if (cost) *cost = 0;
    if (hops) *hops = 0;
    return inUse(from) && inUse(to);
}
