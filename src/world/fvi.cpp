#include "world/fvi.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "world/fvicontact.h"
#include "world/room.h"
#include "world/terrain.h"

CastTriggerFace CastTriggerFaces[MAX_CAST_TRIGGERS];
int CastTriggerCount = 0;
int CastCount = 0;
int RoomCastCount = 0;
int64_t CastFaceTests = 0;

namespace {

// The working state of the cast now running.
const CastQuery *CastQueryCurrent = nullptr;
CastResult *CastResultCurrent = nullptr;
Object *CastMover = nullptr;
bool CastIsRay = false;
float CastBestDistance = 0;
Vector3 CastBoxMin{}, CastBoxMax{};
Vector3 CastMove{};
float CastWallRadius = 0;
Vector3 CastWallOffset{}, CastWallStart{}, CastWallEnd{};
float CastObjectRadius = 0;
Vector3 CastObjectOffset{}, CastObjectStart{}, CastObjectEnd{};
bool CastTerrainHandOver = false;
bool CastRunning = false;

// Visit sets: bits, with the members listed so that clearing costs only the members.
uint64_t VisitedRoomBits[(MAX_ROOMS + 63) / 64];
uint16_t VisitedRooms[MAX_ROOMS];
int VisitedRoomCount = 0;
uint64_t FaceCellBits[TERRAIN_CELLS / 64];
uint16_t FaceCells[TERRAIN_CELLS];
int FaceCellCount = 0;
uint64_t ObjectCellBits[TERRAIN_CELLS / 64];
uint16_t ObjectCells[TERRAIN_CELLS];
int ObjectCellCount = 0;

// The portals to follow of every room visit of one cast, each visit a slice of its room's portal count.
std::vector<int16_t> PortalLists;
size_t PortalListsUsed = 0;

inline bool TestBit(const uint64_t *bits, int i) {
    return (bits[i >> 6] >> (i & 63)) & 1;
}
inline void SetBit(uint64_t *bits, int i) {
    bits[i >> 6] |= uint64_t{1} << (i & 63);
}

inline bool BoxesOverlap(const Vector3 &amin, const Vector3 &amax, const Vector3 &bmin, const Vector3 &bmax) {
    return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
           amax.z >= bmin.z;
}

inline float Comp(const Vector3 &v, int a) {
    return a == 0 ? v.x : a == 1 ? v.y : v.z;
}

bool RoomValid(int room) {
    return room >= 0 && room < MAX_ROOMS && Rooms[room].used;
}

// Six bits: on which sides the box reaches beyond the room's central box.
int SideMask(const Room &r, const Vector3 &bmin, const Vector3 &bmax) {
    int m = 0;
    if (bmin.x <= r.core_box_min.x) m |= 0x1;
    if (bmin.y <= r.core_box_min.y) m |= 0x2;
    if (bmin.z <= r.core_box_min.z) m |= 0x4;
    if (r.core_box_max.x <= bmax.x) m |= 0x8;
    if (r.core_box_max.y <= bmax.y) m |= 0x10;
    if (r.core_box_max.z <= bmax.z) m |= 0x20;
    return m;
}

// Whether the line start + t × move can meet the box.
bool RayBoxTest(const Vector3 &bmin, const Vector3 &bmax) {
    const Vector3 &s = *CastQueryCurrent->start;
    int state[3];
    float cand[3];
    bool inside = true;
    for (int a = 0; a < 3; a++) {
        float sa = Comp(s, a);
        if (sa < Comp(bmin, a)) {
            state[a] = -1;
            cand[a] = Comp(bmin, a);
            inside = false;
        } else if (sa > Comp(bmax, a)) {
            state[a] = 1;
            cand[a] = Comp(bmax, a);
            inside = false;
        } else {
            state[a] = 0;
            cand[a] = 0;
        }
    }
    if (inside) return true;
    float best = -1;
    int entry = 0;
    for (int a = 0; a < 3; a++) {
        float m = Comp(CastMove, a);
        float t = (state[a] != 0 && m != 0) ? (cand[a] - Comp(s, a)) / m : -1;
        if (a == 0 || t > best) {
            best = t;
            entry = a;
        }
    }
    if (best < 0) return false;
    for (int a = 0; a < 3; a++) {
        // The entry axis is on its plane by construction; rounding must not push a flat box away.
        if (state[a] == 0 || a == entry) continue;
        float c = Comp(s, a) + best * Comp(CastMove, a);
        if (state[a] == 1 && c < Comp(bmin, a)) return false;
        if (state[a] == -1 && c > Comp(bmax, a)) return false;
    }
    return true;
}

// What a face is to the cast: 1 solid, 2 solid with clear texels, 4 a portal, 8 a trigger.
int FaceClass(const Room &r, const RoomFace &face) {
    int cls = (face.flags & FACEF_TRIGGER) ? 8 : 0;
    if (face.flags & (FACEF_NOT_DRAWN | FACEF_PASS_THROUGH)) return cls;
    bool looks = true;
    if (face.portal >= 0 && face.portal < r.portal_count) {
        cls |= 4;
        uint32_t pf = r.portals[face.portal].flags;
        looks = (pf & PORTALF_DRAWN) && !(pf & PORTALF_FLY_THROUGH);
    }
    if (looks) {
        int tex = face.texture;
        if (tex < 0 || tex >= MAX_TEXTURES) return cls | 1;
        if (!(GameTextures[tex].flags & TF_CAST_PASSES)) {
            int bm = gametexture_CurrentBitmap(tex, 0, false);
            bool clear = bm >= 0 && bm < MAX_BITMAPS && (Bitmaps[bm].flags & BITMAP_HAS_CLEAR_PIXELS);
            cls |= clear ? 2 : 1;
        }
    }
    return cls;
}

void AppendTrigger(int face, int room) {
    if (CastTriggerCount >= MAX_CAST_TRIGGERS) return;
    CastTriggerFaces[CastTriggerCount++] = {static_cast<uint16_t>(face), static_cast<uint16_t>(room)};
}

// Points the list at the face's corners; false for a face the list cannot hold.
int FaceVerts(const Room &r, const RoomFace &face, const Vector3 **verts) {
    int n = face.vertex_count;
    if (n > MAX_VERTS_PER_FACE) return 0;
    for (int k = 0; k < n; k++) {
        int v = face.vertex_indices[k];
        if (v < 0 || v >= r.vertex_count) return 0;
        verts[k] = &r.verts[v];
    }
    return n;
}

void EnterVisited(int room) {
    if (TestBit(VisitedRoomBits, room)) return;
    SetBit(VisitedRoomBits, room);
    VisitedRooms[VisitedRoomCount++] = static_cast<uint16_t>(room);
}

void MarkFaceCell(int cell) {
    if (cell < 0 || cell >= TERRAIN_CELLS || TestBit(FaceCellBits, cell)) return;
    SetBit(FaceCellBits, cell);
    FaceCells[FaceCellCount++] = static_cast<uint16_t>(cell);
}

void ClearVisitLists() {
    for (int i = 0; i < VisitedRoomCount; i++)
        VisitedRoomBits[VisitedRooms[i] >> 6] = 0;
    for (int i = 0; i < FaceCellCount; i++)
        FaceCellBits[FaceCells[i] >> 6] = 0;
    for (int i = 0; i < ObjectCellCount; i++)
        ObjectCellBits[ObjectCells[i] >> 6] = 0;
    VisitedRoomCount = FaceCellCount = ObjectCellCount = 0;
}

bool PlaceValid(int32_t place) {
    if (place == -1) return false;
    if (room_IsCell(place)) return room_CellOf(place) < TERRAIN_CELLS;
    return RoomValid(place);
}

bool Finite(const Vector3 *v) {
    return std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
}

void EndRoomFromCell(CastResult *res) {
    res->end_room = terrain_CellRoomAt(&res->hit_point);
    if (res->end_room == -1) res->hit_type[0] = HIT_OUTSIDE_WORLD;
}

// Hands the cast to the outdoor walk, on copies of the query and result.
void HandOverToTerrain() {
    const CastQuery *savedQuery = CastQueryCurrent;
    CastResult *savedResult = CastResultCurrent;
    CastQuery q = *savedQuery;
    CastResult res = *savedResult;
    q.start_room = terrain_CellRoomAt(q.start);
    EndRoomFromCell(&res);
    CastQueryCurrent = &q;
    CastResultCurrent = &res;
    fvi_WalkTerrainCells();
    EndRoomFromCell(&res);
    CastQueryCurrent = savedQuery;
    CastResultCurrent = savedResult;
    *savedResult = res;
}

} // namespace

void fvi_ClearVisited() {
    trace_Record("fvi_ClearVisited");
    std::memset(VisitedRoomBits, 0, sizeof VisitedRoomBits);
    std::memset(FaceCellBits, 0, sizeof FaceCellBits);
    std::memset(ObjectCellBits, 0, sizeof ObjectCellBits);
    VisitedRoomCount = FaceCellCount = ObjectCellCount = 0;
}

void fvi_PrepareLevel() {
    size_t total = 0;
    for (int i = 0; i <= highest_room && i < MAX_ROOMS; i++)
        if (Rooms[i].used && Rooms[i].portal_count > 0) total += static_cast<size_t>(Rooms[i].portal_count);
    if (PortalLists.size() < total) PortalLists.resize(total);
}

void fvi_UpdateCastBox() {
    const Vector3 &s = *CastQueryCurrent->start;
    const Vector3 &e = CastResultCurrent->hit_point;
    CastBoxMin = {std::fmin(s.x, e.x), std::fmin(s.y, e.y), std::fmin(s.z, e.z)};
    CastBoxMax = {std::fmax(s.x, e.x), std::fmax(s.y, e.y), std::fmax(s.z, e.z)};
    if (CastIsRay) return;
    if (CastMover) {
        const Object &o = *CastMover;
        CastBoxMin.x += o.box_min.x - o.pos.x;
        CastBoxMin.y += o.box_min.y - o.pos.y;
        CastBoxMin.z += o.box_min.z - o.pos.z;
        CastBoxMax.x += o.box_max.x - o.pos.x;
        CastBoxMax.y += o.box_max.y - o.pos.y;
        CastBoxMax.z += o.box_max.z - o.pos.z;
    } else {
        float r = CastQueryCurrent->radius;
        CastBoxMin = {CastBoxMin.x - r, CastBoxMin.y - r, CastBoxMin.z - r};
        CastBoxMax = {CastBoxMax.x + r, CastBoxMax.y + r, CastBoxMax.z + r};
    }
}

bool fvi_FacePassable(int room, int portal) {
    const Room &r = Rooms[room];
    const Portal &p = r.portals[portal];
    if (!(p.flags & PORTALF_DRAWN)) return true;
    if (p.face < 0 || p.face >= r.face_count) return false;
    const RoomFace &face = r.faces[p.face];
    if (face.texture < 0 || face.texture >= MAX_TEXTURES) return false;
    const TextureInfo &t = GameTextures[face.texture];
    if (t.flags & TF_CAST_SEE_THROUGH) return true;
    if (t.alpha < 1.0f || (face.flags & FACEF_ALPHA)) return true;
    if (t.flags & TF_CAST_SEE_THROUGH_KEYED) {
        int bm = gametexture_CurrentBitmap(face.texture, 0, false);
        if (bm < 0 || bm >= MAX_BITMAPS || Bitmaps[bm].format != PIXFMT_4444) return true;
    }
    return false;
}

int fvi_WalkRoom(int room, int cameThroughPortal, int object) {
    CastResult *res = CastResultCurrent;
    if (!RoomValid(room)) return res->hit_type[0];
    const Room &r = Rooms[room];
    const CastQuery &q = *CastQueryCurrent;
    const uint32_t flags = q.flags;
    const bool outside = (r.flags & ROOMF_OUTSIDE) != 0;
    const int sides = SideMask(r, CastBoxMin, CastBoxMax);
    if (!outside) EnterVisited(room);

    // This visit's slice of the portal lists.
    const int slots = r.portal_count > 0 ? r.portal_count : 0;
    if (PortalLists.size() < PortalListsUsed + static_cast<size_t>(slots))
        PortalLists.resize(PortalListsUsed + static_cast<size_t>(slots));
    const size_t base = PortalListsUsed;
    PortalListsUsed += static_cast<size_t>(slots);
    int follow = 0;
    auto addPortal = [&](int portal) {
        for (int i = 0; i < follow; i++)
            if (PortalLists[base + static_cast<size_t>(i)] == portal) return false;
        if (follow >= slots) return false;
        PortalLists[base + static_cast<size_t>(follow++)] = static_cast<int16_t>(portal);
        return true;
    };

    const Vector3 *verts[MAX_VERTS_PER_FACE];
    if (!(flags & CQ_PORTALS_ONLY)) {
        const bool pointMover = CastMover && (CastMover->phys.flags & PHYS_POINT_MOVER);
        const bool modelMover = CastMover && !pointMover && (CastMover->flags & OF_POLYGON_MODEL);
        const bool backs = outside ? (flags & CQ_BACKFACES_OUTSIDE) : (flags & CQ_BACKFACES_INSIDE);
        for (int g = 0; g < r.face_group_count; g++) {
            int gs = r.face_group_sides[g];
            if ((gs & sides) != gs) continue;
            if (!BoxesOverlap(r.face_group_min[g], r.face_group_max[g], CastBoxMin, CastBoxMax)) continue;
            if (CastIsRay && !RayBoxTest(r.face_group_min[g], r.face_group_max[g])) continue;
            const int16_t *list = r.face_group_faces[g];
            const int size = r.face_group_sizes[g];
            for (int k = 0; k < size; k++) {
                const int f = list[k];
                const RoomFace &face = r.faces[f];
                if (!BoxesOverlap(face.box_min, face.box_max, CastBoxMin, CastBoxMax)) continue;
                if (CastIsRay && !RayBoxTest(face.box_min, face.box_max)) continue;
                const int cls = FaceClass(r, face);
                if (cls == 0 || (cameThroughPortal >= 0 && face.portal == cameThroughPortal)) continue;
                if (cls & 4) {
                    if ((flags & CQ_RECORD_TRIGGERS) && (cls & 8)) AppendTrigger(f, room);
                    if (!(cls & 1) && !(flags & CQ_NO_PORTALS)) addPortal(face.portal);
                    if ((flags & CQ_SEE_THROUGH) && fvi_FacePassable(room, face.portal)) {
                        addPortal(face.portal);
                        continue;
                    }
                }
                // A face that neither stops the cast nor triggers has nothing more to tell.
                if (!(cls & 11)) continue;
                const int n = FaceVerts(r, face, verts);
                if (n == 0) continue;
                CastFaceTests++;
                Vector3 centre, point, normal;
                float dist;
                bool hit, back = false;
                if (pointMover) {
                    hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, q.start, &res->hit_point,
                                            &face.normal, verts, n, 0);
                } else if (modelMover) {
                    hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, &CastWallStart, &CastWallEnd,
                                            &face.normal, verts, n, CastWallRadius);
                    if (hit) {
                        centre.x -= CastWallOffset.x;
                        centre.y -= CastWallOffset.y;
                        centre.z -= CastWallOffset.z;
                    }
                } else {
                    hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, q.start, &res->hit_point,
                                            &face.normal, verts, n, q.radius);
                }
                if (!hit && backs) {
                    const Vector3 *rev[MAX_VERTS_PER_FACE];
                    for (int i = 0; i < n; i++)
                        rev[i] = verts[n - 1 - i];
                    Vector3 neg{-face.normal.x, -face.normal.y, -face.normal.z};
                    hit = back = fvi_FaceSphereHit(&centre, &point, &dist, &normal, q.start, &res->hit_point,
                                                   &neg, rev, n, q.radius);
                }
                if (!hit) continue;
                // The texel test behind CQ_TRANSPARENT_TEXELS finds every texel solid: the hit stands.
                if ((flags & CQ_RECORD_TRIGGERS) && (cls & 8) &&
                    !(CastTriggerCount > 0 && CastTriggerFaces[CastTriggerCount - 1].face == f &&
                      CastTriggerFaces[CastTriggerCount - 1].room == room))
                    AppendTrigger(f, room);
                if (dist > CastBestDistance || !(cls & 3)) continue;
                if (dist < CastBestDistance || !(flags & CQ_MULTIPLE_HITS)) {
                    res->num_hits = 0;
                    CastBestDistance = dist;
                    res->hit_point = centre;
                    fvi_UpdateCastBox();
                } else if (res->num_hits >= 2) {
                    break;
                }
                const int h = res->num_hits;
                res->hit_type[h] = back ? HIT_BACKFACE : HIT_WALL;
                res->hit_wall_normal[h] = normal;
                res->hit_object[h] = object;
                res->hit_face[h] = f;
                res->hit_room[h] = room;
                res->hit_face_point[h] = point;
                res->num_hits = h + 1;
            }
        }
    } else {
        for (int p = 0; p < r.portal_count; p++) {
            const int f = r.portals[p].face;
            if (f < 0 || f >= r.face_count) continue;
            const RoomFace &face = r.faces[f];
            if (!BoxesOverlap(face.box_min, face.box_max, CastBoxMin, CastBoxMax)) continue;
            const int cls = FaceClass(r, face);
            if (cls == 0 || (cameThroughPortal >= 0 && face.portal == cameThroughPortal)) continue;
            if (!(cls & 4) || (cls & 1) || (flags & CQ_NO_PORTALS)) continue;
            if (addPortal(p) && (flags & CQ_RECORD_TRIGGERS) && (cls & 8)) AppendTrigger(f, room);
        }
    }

    if (!(flags & CQ_NO_PORTALS)) {
        // Doors are followed whether or not the cast comes near them.
        for (int p = 0; p < r.portal_count; p++) {
            int cr = r.portals[p].connected_room;
            if (cr > 0 && RoomValid(cr) && (Rooms[cr].flags & ROOMF_DOOR)) addPortal(p);
        }
        for (int i = 0; i < follow; i++) {
            const Portal &p = r.portals[PortalLists[base + static_cast<size_t>(i)]];
            const int cr = p.connected_room;
            if (!RoomValid(cr)) continue;
            if (!(Rooms[cr].flags & ROOMF_OUTSIDE)) {
                if (!TestBit(VisitedRoomBits, cr)) fvi_WalkRoom(cr, p.connected_portal, -1);
            } else if (CastTerrainHandOver && terrain_CellAt(CastQueryCurrent->start) >= 0) {
                HandOverToTerrain();
            }
        }
    }
    return CastResultCurrent->hit_type[0];
}

bool fvi_ValueInList(int value, const int32_t *list) {
    if (!list) return false;
    for (int i = 0; i < MAX_CAST_IGNORE && list[i] != -1; i++)
        if (list[i] == value) return true;
    return false;
}

void fvi_TestObjectsInVisited() {
    for (int i = 0; i < VisitedRoomCount; i++) {
        int guard = 0;
        for (int o = Rooms[VisitedRooms[i]].first_object; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS;
             o = Objects[o].next_in_room, guard++)
            fvi_ObjectHit(o);
    }
}

// TODO: the object tests by kind (models, the role exchange, the collision-kind table) come with the casts
// against objects; until then every object is a sphere and room objects stand for their rooms.
void fvi_ObjectHit(int slot) {
    const CastQuery &q = *CastQueryCurrent;
    Object &o = Objects[slot];
    if (!(q.flags & CQ_OBJECTS) && o.type != OBJ_ROOM) return;
    if ((q.flags & CQ_IGNORE_ROOM_OBJECTS) && o.type == OBJ_ROOM) return;
    if (o.type == OBJ_NONE || (o.flags & (OF_IGNORES_OBJECTS | OF_DEAD)) || &o == CastMover) return;
    if (!BoxesOverlap(o.box_min, o.box_max, CastBoxMin, CastBoxMax)) return;
    if (fvi_ValueInList(slot, q.ignore_list)) return;
    if (o.type == OBJ_ROOM && !(q.flags & CQ_ROOM_OBJECTS_AS_SPHERES)) {
        fvi_WalkRoom(o.id, -1, slot);
        return;
    }
    Vector3 centre;
    float dist;
    float rr = o.size + CastObjectRadius;
    if (rr <= 0) return;
    if (!fvi_SphereEdgeContact(&centre, &dist, &CastObjectStart, &CastObjectEnd, &o.pos, rr, false, true))
        return;
    if (!(dist < CastBestDistance)) return;
    CastResult *res = CastResultCurrent;
    Vector3 contact{o.pos.x + (centre.x - o.pos.x) * (o.size / rr),
                    o.pos.y + (centre.y - o.pos.y) * (o.size / rr),
                    o.pos.z + (centre.z - o.pos.z) * (o.size / rr)};
    CastBestDistance = dist;
    res->hit_point = {centre.x - CastObjectOffset.x, centre.y - CastObjectOffset.y,
                      centre.z - CastObjectOffset.z};
    fvi_UpdateCastBox();
    res->num_hits = 1;
    res->hit_object[0] = slot;
    res->hit_type[0] = HIT_OBJECT;
    res->hit_face_point[0] = contact;
    Vector3 n{centre.x - o.pos.x, centre.y - o.pos.y, centre.z - o.pos.z};
    vec_Normalize(&n);
    res->hit_wall_normal[0] = n;
}

// TODO: the outdoor walk over the terrain cells comes with the casts against terrain; until then the cells
// of the two ends count as visited, so the end room is the cell at the stopping point.
void fvi_WalkTerrainCells() {
    CastTerrainHandOver = false;
    MarkFaceCell(terrain_CellAt(CastQueryCurrent->start));
    MarkFaceCell(terrain_CellAt(&CastResultCurrent->hit_point));
}

bool fvi_PointInRoom(const Vector3 *point, int room, bool secondTry) {
    if (!RoomValid(room)) return false;
    const Room &r = Rooms[room];
    if (r.flags & ROOMF_OUTSIDE) return false;
    const Vector3 *verts[MAX_VERTS_PER_FACE];
    const Vector3 *rev[MAX_VERTS_PER_FACE];
    for (int attempt = secondTry ? 1 : 0; attempt < 2; attempt++) {
        Vector3 end = attempt == 0 ? Vector3{point->x + 1e7f, point->y, point->z}
                                   : Vector3{point->x - 1e7f, point->y - 1e7f, point->z - 1e7f};
        Vector3 bmin{std::fmin(point->x, end.x), std::fmin(point->y, end.y), std::fmin(point->z, end.z)};
        Vector3 bmax{std::fmax(point->x, end.x), std::fmax(point->y, end.y), std::fmax(point->z, end.z)};
        const int sides = SideMask(r, bmin, bmax);
        float nearest = 1e7f;
        bool front = false;
        for (int g = 0; g < r.face_group_count; g++) {
            int gs = r.face_group_sides[g];
            if ((gs & sides) != gs) continue;
            if (!BoxesOverlap(r.face_group_min[g], r.face_group_max[g], bmin, bmax)) continue;
            for (int k = 0; k < r.face_group_sizes[g]; k++) {
                const RoomFace &face = r.faces[r.face_group_faces[g][k]];
                if (face.flags & FACEF_NO_RAY) continue;
                if (!BoxesOverlap(face.box_min, face.box_max, bmin, bmax)) continue;
                const int n = FaceVerts(r, face, verts);
                if (n == 0) continue;
                Vector3 c, p, nn;
                float d;
                if (fvi_FaceSphereHit(&c, &p, &d, &nn, point, &end, &face.normal, verts, n, 0)) {
                    if (d <= nearest) {
                        nearest = d;
                        front = true;
                    }
                    continue;
                }
                for (int i = 0; i < n; i++)
                    rev[i] = verts[n - 1 - i];
                Vector3 neg{-face.normal.x, -face.normal.y, -face.normal.z};
                if (fvi_FaceSphereHit(&c, &p, &d, &nn, point, &end, &neg, rev, n, 0) && d < nearest) {
                    nearest = d;
                    front = false;
                }
            }
        }
        if (front) return true;
    }
    return false;
}

void fvi_ProcessCrossedFaces(int first) {
    const CastQuery &q = *CastQueryCurrent;
    CastResult *res = CastResultCurrent;
    const Vector3 *verts[MAX_VERTS_PER_FACE];
    int kept = first;
    for (int i = first; i < CastTriggerCount; i++) {
        const CastTriggerFace t = CastTriggerFaces[i];
        if (!RoomValid(t.room) || t.face >= Rooms[t.room].face_count) continue;
        const Room &r = Rooms[t.room];
        const RoomFace &face = r.faces[t.face];
        const int n = FaceVerts(r, face, verts);
        if (n == 0) continue;
        Vector3 c, p, nn;
        float d;
        if (fvi_FaceSphereHit(&c, &p, &d, &nn, q.start, &res->hit_point, &face.normal, verts, n, 0))
            CastTriggerFaces[kept++] = t;
    }
    CastTriggerCount = kept;
    if (room_IsCell(q.start_room) || q.start_room < 0 || res->end_room < 0 || room_IsCell(res->end_room))
        return;
    const Room &r = Rooms[q.start_room];
    for (int p = 0; p < r.portal_count && CastTriggerCount < MAX_CAST_TRIGGERS; p++) {
        if (r.portals[p].connected_room != res->end_room) continue;
        const int f = r.portals[p].face;
        bool present = false;
        for (int i = 0; i < CastTriggerCount && !present; i++)
            present = CastTriggerFaces[i].face == f && CastTriggerFaces[i].room == q.start_room;
        if (!present) AppendTrigger(f, q.start_room);
    }
}

int fvi_Cast(const CastQuery *query, CastResult *result, bool piece) {
    if (!query || !result || !query->start || !query->end) return HIT_NONE;
    if (!PlaceValid(query->start_room) || !Finite(query->start) || !Finite(query->end)) return HIT_NONE;
    if (const int32_t *list = query->ignore_list) {
        // A module's list without its -1 within the object count names nothing the cast can trust.
        int i = 0;
        while (i < MAX_CAST_IGNORE && list[i] != -1)
            i++;
        if (i == MAX_CAST_IGNORE) return HIT_NONE;
    }
    // Casts nest only through the pieces of a split outdoor cast.
    assert(!CastRunning || piece);
    (void)piece;
    const bool wasRunning = CastRunning;
    const CastQuery *outerQuery = CastQueryCurrent;
    CastResult *outerResult = CastResultCurrent;
    CastRunning = true;

    CastCount++;
    CastQueryCurrent = query;
    CastResultCurrent = result;
    const Vector3 &start = *query->start;
    const Vector3 &end = *query->end;
    const float radius = query->radius;
    CastMover = nullptr;
    if (query->this_object >= 0 && query->this_object < MAX_OBJECTS &&
        Objects[query->this_object].type != OBJ_NONE)
        CastMover = &Objects[query->this_object];
    CastIsRay = radius == 0;
    CastMove = {end.x - start.x, end.y - start.y, end.z - start.z};
    if (query->flags & CQ_NEW_TRIGGER_LIST) CastTriggerCount = 0;
    const int firstTrigger = CastTriggerCount;

    CastWallRadius = CastObjectRadius = radius;
    CastWallOffset = CastObjectOffset = Vector3{0, 0, 0};
    if (Object *m = CastMover) {
        const PolyModel *model =
            (m->flags & OF_POLYGON_MODEL) ? polymodel_Get(m->rend.pm.model_num) : nullptr;
        const bool plainType = m->type != OBJ_WEAPON && m->type != OBJ_POWERUP && m->type != OBJ_DEBRIS &&
                               m->type != OBJ_ROOM && m->type != OBJ_PLAYER;
        if (model && plainType && radius == m->size) {
            CastObjectRadius = model->anim_radius;
            CastObjectOffset = m->anim_sphere_offset;
            if (!(m->phys.flags & PHYS_POINT_MOVER)) {
                CastWallRadius = model->rest_radius;
                CastWallOffset = m->rest_sphere_offset;
            } else {
                CastWallRadius = 0;
            }
        } else if (m->type == OBJ_PLAYER && radius == m->size) {
            CastWallRadius = 0.8f * radius;
            if (m->id < MAX_PLAYERS && (Players[m->id].flags & (PF_DYING | PF_DEAD))) CastWallRadius *= 0.5f;
        } else if (m->phys.flags & PHYS_POINT_MOVER) {
            CastWallRadius = 0;
        }
    }
    CastWallStart = {start.x + CastWallOffset.x, start.y + CastWallOffset.y, start.z + CastWallOffset.z};
    CastWallEnd = {end.x + CastWallOffset.x, end.y + CastWallOffset.y, end.z + CastWallOffset.z};
    CastObjectStart = {start.x + CastObjectOffset.x, start.y + CastObjectOffset.y,
                       start.z + CastObjectOffset.z};
    CastObjectEnd = {end.x + CastObjectOffset.x, end.y + CastObjectOffset.y, end.z + CastObjectOffset.z};

    CastTerrainHandOver = true;
    ClearVisitLists();
    result->hit_point = end;
    result->num_hits = 0;
    result->end_room = -1;
    result->hit_type[0] = HIT_NONE;
    result->hit_room[0] = -1;
    result->hit_object[0] = -1;
    result->reserved_word = 0;
    CastBestDistance =
        std::sqrt(CastMove.x * CastMove.x + CastMove.y * CastMove.y + CastMove.z * CastMove.z) + 1e-7f;
    fvi_UpdateCastBox();
    PortalListsUsed = 0;

    if (!room_IsCell(query->start_room)) {
        RoomCastCount++;
        fvi_WalkRoom(query->start_room, -1, -1);
    } else {
        // TODO: a long outdoor cast is split into pieces with the casts against terrain.
        fvi_WalkTerrainCells();
    }
    if (query->flags & CQ_OBJECTS) fvi_TestObjectsInVisited();
    // TODO: the terrain ceiling comes with the casts against terrain.

    if (!(query->flags & CQ_NO_END_ROOM)) {
        const bool rayLike = CastIsRay || (CastMover && (CastMover->phys.flags & PHYS_POINT_MOVER));
        const int32_t hr = result->hit_room[0];
        if (VisitedRoomCount == 1 && FaceCellCount == 0) {
            result->end_room = VisitedRooms[0];
        } else if ((result->hit_type[0] == HIT_WALL || result->hit_type[0] == HIT_TERRAIN) && rayLike &&
                   (room_IsCell(hr) || (RoomValid(hr) && !(Rooms[hr].flags & ROOMF_OUTSIDE)))) {
            result->end_room = hr;
        } else {
            int found = -1, firstInside = -1;
            for (int i = 0; i < VisitedRoomCount && found < 0; i++) {
                int room = VisitedRooms[i];
                if (Rooms[room].flags & ROOMF_OUTSIDE) continue;
                if (firstInside < 0) firstInside = room;
                if (fvi_PointInRoom(&result->hit_point, room, false)) found = room;
            }
            if (found >= 0) {
                result->end_room = found;
            } else if (FaceCellCount > 0) {
                EndRoomFromCell(result);
            } else {
                result->end_room = firstInside;
            }
        }
    }

    ClearVisitLists();
    if (query->flags & CQ_RECORD_TRIGGERS) fvi_ProcessCrossedFaces(firstTrigger);
    result->hit_distance = CastBestDistance;
    CastRunning = wasRunning;
    if (wasRunning) {
        CastQueryCurrent = outerQuery;
        CastResultCurrent = outerResult;
    }
    return result->hit_type[0];
}
