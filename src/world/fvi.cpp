/*
 * Casts a ray or a sphere along a line and reports the nearest hit and the place where the cast
 * ends. fvi_Cast sets up file-level working state, then either walks rooms from portal to portal
 * or walks the terrain cells under the line; objects in the visited rooms are tested after the
 * walls, outdoor objects during the cell walk. An accepted hit shortens the best distance, and the
 * later tests measure against it. Because this state is shared, casts nest only as pieces of a
 * split outdoor cast, and the sphere queries, which use the same visit set, must not run inside a
 * cast.
 */
#include "world/fvi.h"

#include <cassert>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/gamestate.h"
#include "net/netrecords.h"
#include "core/trace.h"
#include "gamedata/model/polyanim.h"
#include "objects/collide.h"
#include "robots/launch.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polymodel.h"
#include "graphics/bitmap/bitmain.h"
#include "objects/object.h"
#include "objects/physics.h"
#include "objects/player.h"
#include "world/doorway.h"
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
// Distance along the cast of the nearest hit so far. It starts at the full length of the cast, so
// a face beyond the end is turned down in the same way as one behind a nearer hit.
float CastBestDistance = 0;
// The box round the path from the start to the present hit point, widened by the size of what
// moves. It must be worked out again whenever the hit point changes, which fvi_UpdateCastBox does.
Vector3 CastBoxMin{}, CastBoxMax{};
Vector3 CastMove{};
// A mover can meet walls and objects with two different spheres, each with its own radius and its
// own offset from the object's position. A centre found with one of them must have that offset
// taken off before it is stored as the hit point.
float CastWallRadius = 0;
Vector3 CastWallOffset{}, CastWallStart{}, CastWallEnd{};
float CastObjectRadius = 0;
Vector3 CastObjectOffset{}, CastObjectStart{}, CastObjectEnd{};
// True while an indoor cast may still go outdoors. fvi_WalkTerrainCells clears it, so a cast that
// meets several outside portals walks the terrain once.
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
// Grows through one cast and goes back to 0 at the start of the next. Slices are not given back
// when a room visit ends.
size_t PortalListsUsed = 0;

// The upper part of the index picks the word and the low six bits the bit in it: 70 is bit 6 of
// word 1.
inline bool TestBit(const uint64_t *bits, int i) {
    return (bits[i >> 6] >> (i & 63)) & 1;
}
inline void SetBit(uint64_t *bits, int i) {
    bits[i >> 6] |= uint64_t{1} << (i & 63);
}

// Boxes that only touch count as overlapping, so a flat face box lying exactly on the edge of the
// cast's box is still tested.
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
    // Equality counts as reaching the side, so a face group lying exactly on the edge of the
    // central box is not missed.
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
    // Each axis is marked as below, above or within the box, and for the first two the box plane
    // facing the start is noted. With the start at 0, a box from 10 to 12 and a move of 20, the
    // plane is 10 and is met at t = 0.5.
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
    // The line is inside the box only after it has passed the facing plane on every axis where it
    // started outside, so the largest t is the one that matters. Axes with no plane to meet, or no
    // motion, give -1.
    for (int a = 0; a < 3; a++) {
        float m = Comp(CastMove, a);
        float t = (state[a] != 0 && m != 0) ? (cand[a] - Comp(s, a)) / m : -1;
        if (a == 0 || t > best) {
            best = t;
            entry = a;
        }
    }
    // Every plane lies behind the start or is not approached at all, so the box cannot be met.
    if (best < 0) return false;
    for (int a = 0; a < 3; a++) {
        // The entry axis is on its plane by construction; rounding must not push a flat box away.
        if (state[a] == 0 || a == entry) continue;
        // Checks whether the line has already left by the far side of this axis when it enters on
        // another. The test is a loose one: axes that began within the box are not looked at, so
        // false rules the box out, while true only means the exact face tests must decide.
        float c = Comp(s, a) + best * Comp(CastMove, a);
        if (state[a] == 1 && c < Comp(bmin, a)) return false;
        if (state[a] == -1 && c > Comp(bmax, a)) return false;
    }
    return true;
}

// What a face is to the cast: 1 solid, 2 solid with clear texels, 4 a portal, 8 a trigger.
int FaceClass(const Room &r, const RoomFace &face) {
    int cls = (face.flags & FACEF_TRIGGER) ? 8 : 0;
    // Such a face never stops the cast, but a trigger on it is still reported.
    if (face.flags & (FACEF_NOT_DRAWN | FACEF_PASS_THROUGH)) return cls;
    bool looks = true;
    if (face.portal >= 0 && face.portal < r.portal_count) {
        cls |= 4;
        uint32_t pf = r.portals[face.portal].flags;
        // The face of a portal counts as a surface only when the portal is drawn and cannot be
        // flown through; any other portal is open and gets no solid bit.
        looks = (pf & PORTALF_DRAWN) && !(pf & PORTALF_FLY_THROUGH);
    }
    if (looks) {
        int tex = face.texture;
        // Without a valid texture nothing says the face lets casts through, so it is solid.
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
        // A bad corner index gives a count of 0 like too many corners do, and callers skip the
        // face.
        if (v < 0 || v >= r.vertex_count) return 0;
        verts[k] = &r.verts[v];
    }
    return n;
}

// Lists each room once. That keeps the list within MAX_ROOMS and has the objects of a room tested
// once per cast.
void EnterVisited(int room) {
    if (TestBit(VisitedRoomBits, room)) return;
    SetBit(VisitedRoomBits, room);
    VisitedRooms[VisitedRoomCount++] = static_cast<uint16_t>(room);
}

void ClearVisitLists() {
    // Whole words are zeroed, which is right because every other bit set in the word belongs to a
    // listed member that is being removed too. A bit set without a list entry would stay set after
    // this.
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

// Takes the place from the terrain under the hit point. When there is none, the first hit type is
// replaced, whatever it was.
void EndRoomFromCell(CastResult *res) {
    res->end_room = terrain_CellRoomAt(&res->hit_point);
    if (res->end_room == -1) res->hit_type[0] = HIT_OUTSIDE_WORLD;
}

// Hands the cast to the outdoor walk, on copies of the query and result.
void HandOverToTerrain() {
    // The terrain walk needs a start cell, while the query names a room, so a copy gets the cell
    // under the start. The result goes back to the caller's record at the end. The best distance
    // and the box are not copied: what the rooms have found so far limits the outdoor walk, and
    // what it finds limits the rooms still to come.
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

// Wipes the full bit arrays, so unlike ClearVisitLists it does not depend on the member lists
// matching the bits.
void fvi_ClearVisited() {
    trace_Record("fvi_ClearVisited");
    std::memset(VisitedRoomBits, 0, sizeof VisitedRoomBits);
    std::memset(FaceCellBits, 0, sizeof FaceCellBits);
    std::memset(ObjectCellBits, 0, sizeof ObjectCellBits);
    VisitedRoomCount = FaceCellCount = ObjectCellCount = 0;
}

// Reserves enough for one visit to each room in use, so that casts seldom have to grow the lists.
// A room walked again as a room object can need more, and fvi_WalkRoom then enlarges them.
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
        // The padding is the object's own box taken relative to its position: with box_min.x at 8
        // and pos.x at 10, the low side moves out by 2. A query without a mover is padded by its
        // radius, and a ray not at all.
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

namespace {
// A face hit dist along the cast: a nearer one, or any one when the cast keeps only the nearest, starts the
// list again with its centre as the hit point; one as near as the best joins the list while it has room for
// two. The slot the hit takes, or -1 when it is not kept.
int KeepHit(float dist, uint32_t flags, const Vector3 &centre, CastResult *res) {
    if (dist > CastBestDistance) return -1;
    if (dist < CastBestDistance || !(flags & CQ_MULTIPLE_HITS)) {
        res->num_hits = 0;
        CastBestDistance = dist;
        res->hit_point = centre;
        fvi_UpdateCastBox();
    } else if (res->num_hits >= 2) {
        return -1;
    }
    // The caller must fill this slot and then set num_hits to the slot plus one. Until it does,
    // the list can read as empty although the hit point has already moved.
    return res->num_hits;
}
} // namespace

// Decides whether a cast that sees through surfaces goes on past a portal's face. An undrawn
// portal lets it pass; a drawn one does so by its texture's flag, by an alpha below 1, or, for a
// keyed texture, by a current bitmap that is not in the 4444 format. A bad face or texture index
// blocks the cast.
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

// Tests the faces of one room, then goes through the portals gathered on the way, depth first.
// cameThroughPortal is the portal of this room by which the cast came in, or -1. The object number
// is stored with wall hits: -1 for a room of the level, the object's slot when the room is an
// object. The return value is the type of the cast's first hit, not just of this room's.
int fvi_WalkRoom(int room, int cameThroughPortal, int object) {
    CastResult *res = CastResultCurrent;
    if (!RoomValid(room)) return res->hit_type[0];
    const Room &r = Rooms[room];
    const CastQuery &q = *CastQueryCurrent;
    const uint32_t flags = q.flags;
    const bool outside = (r.flags & ROOMF_OUTSIDE) != 0;
    // Worked out once per visit. Hits found in this room only pull the box in, so an old mask can
    // let too many face groups through but does not leave one out.
    const int sides = SideMask(r, CastBoxMin, CastBoxMax);
    // Outside rooms stay off the visited list, so they take no part in the object pass or in the
    // search for the end room.
    if (!outside) EnterVisited(room);

    // This visit's slice of the portal lists.
    const int slots = r.portal_count > 0 ? r.portal_count : 0;
    if (PortalLists.size() < PortalListsUsed + static_cast<size_t>(slots))
        PortalLists.resize(PortalListsUsed + static_cast<size_t>(slots));
    // The slice is held as an index, not a pointer: a nested room visit can resize the vector and
    // move its storage.
    const size_t base = PortalListsUsed;
    PortalListsUsed += static_cast<size_t>(slots);
    int follow = 0;
    auto addPortal = [&](int portal) {
        // A portal can be offered by several faces and again by the door loop below; the search
        // keeps it to one entry, so a slice of portal_count entries is enough.
        for (int i = 0; i < follow; i++)
            if (PortalLists[base + static_cast<size_t>(i)] == portal) return false;
        if (follow >= slots) return false;
        PortalLists[base + static_cast<size_t>(follow++)] = static_cast<int16_t>(portal);
        return true;
    };

    const Vector3 *verts[MAX_VERTS_PER_FACE];
    if (!(flags & CQ_PORTALS_ONLY)) {
        // Three kinds of mover are told apart: one that meets walls as a point, one with a polygon
        // model that uses its wall sphere, and the rest, which use the query's own radius.
        const bool pointMover = CastMover && (CastMover->phys.flags & PHYS_POINT_MOVER);
        const bool modelMover = CastMover && !pointMover && (CastMover->flags & OF_POLYGON_MODEL);
        const bool backs = outside ? (flags & CQ_BACKFACES_OUTSIDE) : (flags & CQ_BACKFACES_INSIDE);
        for (int g = 0; g < r.face_group_count; g++) {
            int gs = r.face_group_sides[g];
            // The group's bits say which sides of the central box must be reached to meet it. A
            // group with 0x5 is skipped when the box reaches only 0x4, while a group with 0 is
            // never skipped here.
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
                // The face the cast has just come through lies at the entry and would otherwise be
                // met again from this side.
                if (cls == 0 || (cameThroughPortal >= 0 && face.portal == cameThroughPortal)) continue;
                if (cls & 4) {
                    // Noted on box overlap alone, before any exact test. fvi_ProcessCrossedFaces
                    // later drops the triggers that the path did not cross.
                    if ((flags & CQ_RECORD_TRIGGERS) && (cls & 8)) AppendTrigger(f, room);
                    // A portal with clear texels has bit 2 and not bit 1, so it is followed here
                    // and still tested as a surface below.
                    if (!(cls & 1) && !(flags & CQ_NO_PORTALS)) addPortal(face.portal);
                    if ((flags & CQ_SEE_THROUGH) && fvi_FacePassable(room, face.portal)) {
                        // Seen through, so the portal is followed and its face is not tested as a
                        // wall.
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
                // A point mover and a plain sphere are tested only as far as the present hit
                // point, so what lies behind it is not found at all. The model mover's sphere runs
                // the whole shifted path, and its farther hits are turned down by distance
                // afterwards.
                if (pointMover) {
                    hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, q.start, &res->hit_point,
                                            &face.normal, verts, n, 0);
                } else if (modelMover) {
                    hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, &CastWallStart, &CastWallEnd,
                                            &face.normal, verts, n, CastWallRadius);
                    if (hit) {
                        // Back from the centre of the wall sphere to the position of the object
                        // itself.
                        centre.x -= CastWallOffset.x;
                        centre.y -= CastWallOffset.y;
                        centre.z -= CastWallOffset.z;
                    }
                } else {
                    hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, q.start, &res->hit_point,
                                            &face.normal, verts, n, q.radius);
                }
                // The second try shows the face from behind: corners in reverse order and the
                // normal negated. Both must turn together, as the corner order and the normal
                // describe the same side.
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
                // A face that is only a trigger has been recorded by now and must not end the
                // cast.
                if (dist > CastBestDistance || !(cls & 3)) continue;
                const int h = KeepHit(dist, flags, centre, res);
                if (h < 0) break;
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
        // In this mode no wall can be hit: portal faces are checked by box alone, and those that
        // are not solid are followed. A trigger is added only when its portal is new to the list,
        // so it is not entered twice in one visit.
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
                // Rooms are marked on entry, so a ring of connected rooms comes to an end. The
                // neighbour gets its own number for the shared portal, which keeps it from testing
                // that face again.
                if (!TestBit(VisitedRoomBits, cr)) fvi_WalkRoom(cr, p.connected_portal, -1);
            } else if (CastTerrainHandOver && terrain_CellAt(CastQueryCurrent->start) >= 0) {
                HandOverToTerrain();
            }
        }
    }
    return CastResultCurrent->hit_type[0];
}

// The list ends at -1 or after MAX_CAST_IGNORE entries, whichever comes first. A null list holds
// nothing.
bool fvi_ValueInList(int value, const int32_t *list) {
    if (!list) return false;
    for (int i = 0; i < MAX_CAST_IGNORE && list[i] != -1; i++)
        if (list[i] == value) return true;
    return false;
}

void fvi_TestObjectsInVisited() {
    // The count is read anew on each turn because testing a room object can walk further rooms and
    // add them to the list. The guard ends the inner walk if an object list loops back on itself.
    for (int i = 0; i < VisitedRoomCount; i++) {
        int guard = 0;
        for (int o = Rooms[VisitedRooms[i]].first_object; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS;
             o = Objects[o].next_in_room, guard++)
            fvi_ObjectHit(o);
    }
}

namespace {

bool IsMover(const Object &o) {
    return o.movement_type == MT_PHYSICS || o.movement_type == MT_WALKING;
}
// The physics flags of an object whose movement record is physics.
uint32_t PhysFlags(const Object &o) {
    return (o.movement_type == MT_MOUNTED || o.movement_type == MT_BLAST) ? 0 : o.phys.flags;
}
// Types outside the table give 0, the same as a pair that does not collide.
int Kind(int mover, int other) {
    if (mover < 0 || mover >= COLLIDE_TYPES || other < 0 || other >= COLLIDE_TYPES) return 0;
    return CollisionKindTable[mover][other];
}
// Null also when the model has no submodels; callers then fall back on the object's sphere.
const PolyModel *ModelOf(const Object &o) {
    if (!(o.flags & OF_POLYGON_MODEL)) return nullptr;
    const PolyModel *m = polymodel_Get(o.rend.pm.model_num);
    return m && m->submodel ? m : nullptr;
}
// For these types the collision sphere comes from the model's animated radius and offset. The
// others are met at their position with their own size.
bool PlainModelType(int type) {
    return type != OBJ_POWERUP && type != OBJ_WEAPON && type != OBJ_DEBRIS && type != OBJ_ROOM &&
           type != OBJ_PLAYER;
}
bool ClutterOrRobot(const Object &o) {
    return o.type == OBJ_CLUTTER || o.type == OBJ_ROBOT || (o.type == OBJ_BUILDING && o.ai);
}

// The pair of the model-face walk: whose model is walked (reported as the hit object) and what moves.
int CastModelObject = -1;
int CastModelMover = -1;

// The model walk's working state, one walk at a time. The query's points are carried down the tree in
// these copies; the caller's vectors are never written.
constexpr int MODEL_STACK = 30;
struct ModelFrame {
    Vector3 start, end, forward, up;
};
ModelFrame ModelWalkStack[MODEL_STACK];
int ModelWalkDepth = 0;
Vector3 ModelStart{}, ModelEnd{};
float ModelRadius = 0;
bool ModelCarryVectors = false;
Vector3 ModelWeaponForward{}, ModelWeaponUp{};
bool ModelHitFound = false;
// How far the sphere's centre had travelled at the nearest hit. It is measured in a submodel's
// frame, but turning and shifting keep lengths, so the same number holds along the path in the
// world.
float ModelHitAlong = 0;

// Saves the present points and carries them into the frame of a part: the part's position is taken
// off, then the rotation applied. Directions are only rotated. On false nothing was saved, so the
// caller must not call PopTransform.
bool PushTransform(const Vector3 &p, const Matrix3 *m) {
    if (ModelWalkDepth >= MODEL_STACK) return false;
    ModelWalkStack[ModelWalkDepth++] = {ModelStart, ModelEnd, ModelWeaponForward, ModelWeaponUp};
    if (m) {
        Vector3 d{ModelStart.x - p.x, ModelStart.y - p.y, ModelStart.z - p.z};
        vec_Rotate(&ModelStart, &d, m);
        d = {ModelEnd.x - p.x, ModelEnd.y - p.y, ModelEnd.z - p.z};
        vec_Rotate(&ModelEnd, &d, m);
        if (ModelCarryVectors) {
            Vector3 f = ModelWeaponForward, u = ModelWeaponUp;
            vec_Rotate(&ModelWeaponForward, &f, m);
            vec_Rotate(&ModelWeaponUp, &u, m);
        }
    }
    return true;
}
void PopTransform() {
    const ModelFrame &f = ModelWalkStack[--ModelWalkDepth];
    ModelStart = f.start;
    ModelEnd = f.end;
    ModelWeaponForward = f.forward;
    ModelWeaponUp = f.up;
}

} // namespace

void fvi_ModelFaceHits(const PolyModel *model, int sub) {
    const PolySubobject &so = model->submodel[sub];
    const float r = ModelRadius;
    Vector3 smin{ModelStart.x - r, ModelStart.y - r, ModelStart.z - r};
    Vector3 smax{ModelStart.x + r, ModelStart.y + r, ModelStart.z + r};
    // The box starts round the sphere at the start point and grows only on the side the motion
    // goes to: a start of 5, radius 1 and motion of 3 give 4 to 9 on that axis. All of it is in
    // the submodel's own frame.
    const Vector3 d{ModelEnd.x - ModelStart.x, ModelEnd.y - ModelStart.y, ModelEnd.z - ModelStart.z};
    (d.x > 0 ? smax.x : smin.x) += d.x;
    (d.y > 0 ? smax.y : smin.y) += d.y;
    (d.z > 0 ? smax.z : smin.z) += d.z;
    if (so.num_faces <= 0 || !so.faces || !BoxesOverlap(smin, smax, so.min, so.max)) return;
    const Vector3 *verts[32], *rev[32];
    for (int i = 0; i < so.num_faces; i++) {
        const PolyFace &face = so.faces[i];
        if (so.face_min && so.face_max && !BoxesOverlap(smin, smax, so.face_min[i], so.face_max[i])) continue;
        // A face without a valid texture number is not skipped and counts as solid.
        if (face.texnum >= 0 && face.texnum < model->n_textures) {
            int t = model->textures[face.texnum];
            if (t >= 0 && t < MAX_TEXTURES &&
                (GameTextures[t].flags & (TF_CAST_PASSES | TF_CAST_MODEL_PASSES)))
                continue;
        }
        const int n = face.nverts;
        if (n <= 0 || n > 32) continue;
        bool ok = true;
        for (int k = 0; k < n && ok; k++) {
            int v = face.vertnums[k];
            ok = v >= 0 && v < so.nverts;
            if (ok) verts[k] = &so.verts[v];
        }
        if (!ok) continue;
        Vector3 centre, point, normal;
        float dist;
        bool hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, &ModelStart, &ModelEnd, &face.normal,
                                     verts, n, r);
        if (!hit && (CastQueryCurrent->flags & CQ_BACKFACES_OUTSIDE)) {
            for (int k = 0; k < n; k++)
                rev[k] = verts[n - 1 - k];
            Vector3 neg{-face.normal.x, -face.normal.y, -face.normal.z};
            hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, &ModelStart, &ModelEnd, &neg, rev, n, r);
        }
        // Only a strictly nearer face replaces the hit, so of two equally near faces the first one
        // tested stays. The comparison is negated so that a distance that is not a number is
        // refused.
        if (!hit || !(dist < CastBestDistance)) continue;
        CastBestDistance = dist;
        ModelHitFound = true;
        // The centre's travel is projected on the direction of motion. fvi_ObjectModelHit needs
        // this to place the hit point on the cast's own line.
        Vector3 dir = d;
        vec_Normalize(&dir);
        ModelHitAlong = (centre.x - ModelStart.x) * dir.x + (centre.y - ModelStart.y) * dir.y +
                        (centre.z - ModelStart.z) * dir.z;
        CastResult *res = CastResultCurrent;
        res->num_hits = 1;
        res->hit_type[0] = HIT_MODEL_FACE;
        res->hit_object[0] = CastModelObject;
        res->hit_subobject = sub;
        res->hit_face[0] = i;
        // Point and normal are still in the frame of this submodel; fvi_ObjectModelHit carries
        // them back out to the world.
        res->hit_face_point[0] = point;
        res->hit_wall_normal[0] = normal;
        if (ModelCarryVectors) {
            // The weapon's forward and up directions and the sphere's centre, all in the frame of
            // the part that was struck.
            res->hit_model_data[0] = ModelWeaponForward;
            res->hit_model_data[1] = ModelWeaponUp;
            res->hit_model_data[2] = centre;
        }
    }
}

void fvi_WalkSubobjects(const PolyModel *model, int sub, uint32_t mask) {
    const PolySubobject &so = model->submodel[sub];
    // Shells and front faces are left out of casts, with everything below them.
    if (so.flags & (SOF_SHELL | SOF_FRONTFACE)) return;
    Matrix3 m;
    mat_FromAngles(&m, so.angs.p, so.angs.h, so.angs.b);
    Vector3 at{so.offset.x + so.mod_pos.x, so.offset.y + so.mod_pos.y, so.offset.z + so.mod_pos.z};
    // Deeper than the stack holds: not tested.
    if (!PushTransform(at, &m)) return;
    // A part masked out is not tested itself, but its children still are. The mask has 32 bits, so
    // part 33 shares its bit with part 1.
    if (mask & (1u << (sub & 31))) fvi_ModelFaceHits(model, sub);
    for (int c = 0; c < so.num_children && c < MAX_SUBOBJ_CHILDREN; c++) {
        int child = so.children[c];
        // A child must have a higher number than its parent, so a damaged model that points back
        // to itself cannot make the recursion endless.
        if (child > sub && child < model->subobject_count) fvi_WalkSubobjects(model, child, mask);
    }
    PopTransform();
}

void fvi_WalkModel(const Vector3 *pos, const Matrix3 *orient, PolyModel *model, const float *values,
                   uint32_t mask) {
    ModelHitFound = false;
    if (!PushTransform(*pos, orient)) return;
    // The pose must be set before the walk, which reads the angles and offsets of the parts.
    // fvi_ObjectModelHit reads them again on the way back, so the model must not be posed for
    // another object in between.
    polymodel_PoseSubobjects(model, values, 0xFFFFFFFFu);
    // A model can have several roots, and each one starts a walk of its own. The transform pushed
    // above, from the world into the object, is shared by them all.
    for (int s = 0; s < model->subobject_count && s < MAX_SUBOBJECTS; s++)
        if (model->submodel[s].parent == -1) fvi_WalkSubobjects(model, s, mask);
    PopTransform();
}

bool fvi_ObjectModelHit(Object *obj) {
    PolyModel *model = const_cast<PolyModel *>(ModelOf(*obj));
    if (!model) return false;
    const CastQuery &q = *CastQueryCurrent;
    const Object *mover =
        CastModelMover >= 0 && CastModelMover < MAX_OBJECTS ? &Objects[CastModelMover] : nullptr;
    // The whole path is tested, not just the part up to the present hit; farther hits drop out by
    // comparison with the best distance.
    ModelStart = *q.start;
    ModelEnd = *q.end;
    ModelRadius = q.radius;
    ModelWalkDepth = 0;
    if ((GameModeFlags & 0x24) && !(Netgame->flags & 0x400) && mover && mover->type == OBJ_WEAPON &&
        obj->type == OBJ_PLAYER) {
        // Shots at players in network games without accurate collisions are given a wider sphere.
        float r = q.radius, a;
        // The extra depends on the query's radius: 2 becomes 4, 3 becomes 5.5, and 0.5 becomes
        // 1.9, or 1.2 when the weapon has the small pad flag.
        if (r >= 1.4f && r <= 2.5f)
            a = r;
        else if (r > 2.5f)
            a = 2.5f;
        else
            a = (PhysFlags(*mover) & PHYS_SMALL_HIT_PAD) ? 0.7f : 1.4f;
        ModelRadius = r + a;
    }
    ModelCarryVectors = mover && mover->type == OBJ_WEAPON;
    if (ModelCarryVectors) {
        ModelWeaponForward = mover->orient.f;
        ModelWeaponUp = mover->orient.u;
    }
    float values[MAX_SUBOBJECTS];
    const float *pose = nullptr;
    // These types are posed from their own key values; the others pass a null pose.
    switch (obj->type) {
    case OBJ_ROBOT:
    case OBJ_PLAYER:
    case OBJ_DEBRIS:
    case OBJ_CLUTTER:
    case OBJ_BUILDING:
    case OBJ_DOOR:
        polymodel_ObjectKeyValues(obj, values);
        pose = values;
        break;
    default:
        break;
    }
    fvi_WalkModel(&obj->pos, &obj->orient, model, pose, obj->rend.pm.subobj_flags);
    if (!ModelHitFound) return false;
    CastResult *res = CastResultCurrent;
    Vector3 point = res->hit_face_point[0], normal = res->hit_wall_normal[0];
    // Climbs from the struck part to its root, undoing one PushTransform at each step: first the
    // rotation is reversed, then the part's offset added. The normal is only rotated. The guard
    // ends the climb if the parent links form a loop.
    int guard = 0;
    for (int s = res->hit_subobject; s >= 0 && s < model->subobject_count && guard < MODEL_STACK;
         s = model->submodel[s].parent, guard++) {
        const PolySubobject &so = model->submodel[s];
        Matrix3 m;
        mat_FromAngles(&m, so.angs.p, so.angs.h, so.angs.b);
        Vector3 p = point, n = normal;
        vec_RotateTransposed(&point, &p, &m);
        vec_RotateTransposed(&normal, &n, &m);
        point = {point.x + so.offset.x + so.mod_pos.x, point.y + so.offset.y + so.mod_pos.y,
                 point.z + so.offset.z + so.mod_pos.z};
    }
    // The last step out, from the object's frame to the world.
    Vector3 p = point, n = normal;
    vec_RotateTransposed(&point, &p, &obj->orient);
    vec_RotateTransposed(&normal, &n, &obj->orient);
    res->hit_face_point[0] = {point.x + obj->pos.x, point.y + obj->pos.y, point.z + obj->pos.z};
    res->hit_wall_normal[0] = normal;
    Vector3 dir{q.end->x - q.start->x, q.end->y - q.start->y, q.end->z - q.start->z};
    vec_Normalize(&dir);
    res->hit_point = {q.start->x + dir.x * ModelHitAlong, q.start->y + dir.y * ModelHitAlong,
                      q.start->z + dir.z * ModelHitAlong};
    return true;
}

bool fvi_ObjectSphereHit(Vector3 *centre, float *distance, const Vector3 *start, const Vector3 *end,
                         float radius, const Object *obj) {
    Vector3 c = obj->pos;
    float r = obj->size;
    if (const PolyModel *m = PlainModelType(obj->type) ? ModelOf(*obj) : nullptr) {
        c = {obj->pos.x + obj->anim_sphere_offset.x, obj->pos.y + obj->anim_sphere_offset.y,
             obj->pos.z + obj->anim_sphere_offset.z};
        r = m->anim_radius;
    }
    if (const Object *m = CastMover) {
        if (m->movement_type == MT_PHYSICS && obj->movement_type == MT_PHYSICS && m->type != OBJ_POWERUP &&
            obj->type != OBJ_POWERUP) {
            // Two physics objects that are drawing apart are not stopped by each other, even if
            // their spheres overlap. The sign of the product of separation and relative velocity
            // tells: 10 ahead with a relative speed of -3 gives -30, so they are closing in and
            // the test goes on.
            Vector3 to{c.x - m->pos.x, c.y - m->pos.y, c.z - m->pos.z};
            Vector3 dv{obj->phys.velocity.x - m->phys.velocity.x, obj->phys.velocity.y - m->phys.velocity.y,
                       obj->phys.velocity.z - m->phys.velocity.z};
            // Moving apart: no contact.
            if (to.x * dv.x + to.y * dv.y + to.z * dv.z >= 0) return false;
        }
    }
    if (r + radius <= 0) return false;
    // A sphere that meets a sphere is the same as a point that meets one with both radii added, so
    // the cast's centre is run against r + radius.
    return fvi_SphereEdgeContact(centre, distance, start, end, &c, r + radius, false, true);
}

namespace {

void SphereHit(int slot) {
    const Object &o = Objects[slot];
    Vector3 centre;
    float dist;
    if (!fvi_ObjectSphereHit(&centre, &dist, &CastObjectStart, &CastObjectEnd, CastObjectRadius, &o)) return;
    // An object as near as the best hit does not replace it, so at equal distance the wall or
    // object found first stays.
    if (!(dist < CastBestDistance)) return;
    Vector3 c = o.pos;
    float r = o.size;
    if (const PolyModel *m = PlainModelType(o.type) ? ModelOf(o) : nullptr) {
        c = {o.pos.x + o.anim_sphere_offset.x, o.pos.y + o.anim_sphere_offset.y,
             o.pos.z + o.anim_sphere_offset.z};
        r = m->anim_radius;
    }
    // The contact lies on the line between the two centres, in proportion to the radii: with 3 for
    // the object and 1 for the cast it is three quarters of the way from the object to the cast's
    // centre.
    const float k = r / (r + CastObjectRadius);
    Vector3 contact{c.x + k * (centre.x - c.x), c.y + k * (centre.y - c.y), c.z + k * (centre.z - c.z)};
    CastResult *res = CastResultCurrent;
    CastBestDistance = dist;
    res->hit_point = {centre.x - CastObjectOffset.x, centre.y - CastObjectOffset.y,
                      centre.z - CastObjectOffset.z};
    fvi_UpdateCastBox();
    res->num_hits = 1;
    res->hit_object[0] = slot;
    res->hit_type[0] = HIT_OBJECT;
    res->hit_face_point[0] = contact;
    Vector3 n;
    if (r > 0) {
        // When the two spheres just touch, the contact is r away from the object's centre, so the
        // division gives a unit vector that points at the mover.
        n = {(contact.x - c.x) / r, (contact.y - c.y) / r, (contact.z - c.z) / r};
    } else {
        // A point object: the normal from it towards the sphere that met it.
        n = {centre.x - c.x, centre.y - c.y, centre.z - c.z};
        vec_Normalize(&n);
    }
    res->hit_wall_normal[0] = n;
}

// The moving object's model against the other object: the roles exchanged and the motion made relative.
void MoverModelHit(int slot) {
    Object &o = Objects[slot];
    Object *m = CastMover;
    const CastQuery *outerQuery = CastQueryCurrent;
    CastResult *outerResult = CastResultCurrent;
    const float saved = CastBestDistance;
    Vector3 ls = o.pos;
    // The other object is given the mover's motion backwards: if the mover goes 10 along x, the
    // other goes -10 against a mover standing still.
    Vector3 le{o.pos.x + (outerQuery->start->x - outerQuery->end->x),
               o.pos.y + (outerQuery->start->y - outerQuery->end->y),
               o.pos.z + (outerQuery->start->z - outerQuery->end->z)};
    CastQuery lq{};
    lq.start = &ls;
    lq.end = &le;
    lq.start_room = -1;
    lq.radius = o.size;
    lq.this_object = static_cast<int16_t>(slot);
    lq.flags = 0;
    CastResult lr;
    lr.num_hits = 0;
    lr.hit_type[0] = HIT_NONE;
    CastModelObject = object_Slot(m);
    CastModelMover = slot;
    // fvi_ObjectModelHit reads and writes through these two pointers. The local query and result
    // keep its answer, with the roles exchanged, out of the caller's record, and the pointers are
    // put back before anything uses them again.
    CastQueryCurrent = &lq;
    CastResultCurrent = &lr;
    fvi_ObjectModelHit(m);
    CastQueryCurrent = outerQuery;
    CastResultCurrent = outerResult;
    if (lr.hit_type[0] == HIT_NONE) return;
    CastResult *res = outerResult;
    if (CastBestDistance != saved) {
        // The way the other object came before contact is the way the mover really went. With the
        // other at 20 and meeting at 14, a mover at 5 gets to 11.
        res->hit_point = {m->pos.x + (o.pos.x - lr.hit_point.x), m->pos.y + (o.pos.y - lr.hit_point.y),
                          m->pos.z + (o.pos.z - lr.hit_point.z)};
        fvi_UpdateCastBox();
    }
    res->num_hits = 0;
    for (int i = 0; i < lr.num_hits && i < 2; i++) {
        res->hit_type[i] = HIT_OBJECT;
        res->hit_object[i] = slot;
        // Points found on the mover's model at its old place are moved along with it to the hit
        // point.
        res->hit_face_point[i] = {res->hit_point.x + (lr.hit_face_point[i].x - m->pos.x),
                                  res->hit_point.y + (lr.hit_face_point[i].y - m->pos.y),
                                  res->hit_point.z + (lr.hit_face_point[i].z - m->pos.z)};
        // The normal was found on the mover's model, so it is turned round to point away from the
        // object that was hit.
        res->hit_wall_normal[i] = {-lr.hit_wall_normal[i].x, -lr.hit_wall_normal[i].y,
                                   -lr.hit_wall_normal[i].z};
        res->num_hits++;
    }
    res->hit_subobject = lr.hit_subobject;
    res->hit_face[0] = lr.hit_face[0];
    std::memcpy(res->hit_model_data, lr.hit_model_data, sizeof res->hit_model_data);
}

} // namespace

// Sorts out the objects the cast must ignore, then chooses a test by kind. Room objects are looked
// at even without CQ_OBJECTS, unless CQ_IGNORE_ROOM_OBJECTS is set. Without a mover the kind
// follows from the object's type and the query's flags; with one it comes from the collision
// table.
void fvi_ObjectHit(int slot) {
    if (slot < 0 || slot >= MAX_OBJECTS) return;
    const uint32_t flags = CastQueryCurrent->flags;
    Object &o = Objects[slot];
    if (o.type == OBJ_NONE) return;
    if (!(flags & CQ_OBJECTS) && o.type != OBJ_ROOM) return;
    if ((flags & CQ_IGNORE_ROOM_OBJECTS) && o.type == OBJ_ROOM) return;
    if ((o.flags & (OF_IGNORES_OBJECTS | OF_DEAD)) || &o == CastMover) return;
    Object *m = CastMover;
    int kind = 0;
    if (!m) {
        if (o.type >= COLLIDE_TYPES || WallCollisionKinds[o.type] == 0) return;
    } else {
        kind = Kind(m->type, o.type);
        // The pair is dropped only when neither order of types has an entry. The kind used further
        // on is the one from the mover's row.
        if (kind == 0 && Kind(o.type, m->type) == 0) return;
    }
    if (!BoxesOverlap(o.box_min, o.box_max, CastBoxMin, CastBoxMax)) return;
    if (fvi_ValueInList(slot, CastQueryCurrent->ignore_list)) return;
    if (weapon_IgnoresCollision(slot, m ? object_Slot(m) : -1)) return;
    if (!m) {
        if (o.type == OBJ_ROBOT)
            kind = (flags & CQ_ROBOTS_AS_SPHERES) ? 1 : 2;
        else if (o.type == OBJ_PLAYER)
            kind = (flags & CQ_PLAYERS_AS_SPHERES) ? 1 : 2;
        else if (o.type == OBJ_ROOM)
            kind = (flags & CQ_ROOM_OBJECTS_AS_SPHERES) ? 1 : 9;
        else
            kind = 2;
    } else {
        auto fallingClutter = [](const Object &x) {
            return x.type == OBJ_CLUTTER && (PhysFlags(x) & PHYS_GRAVITY) && x.movement_type == MT_PHYSICS;
        };
        // Clutter under gravity and a player meet as spheres, whichever of the two is moving and
        // whatever the table says.
        if ((fallingClutter(*m) && o.type == OBJ_PLAYER) || (fallingClutter(o) && m->type == OBJ_PLAYER))
            kind = 1;
        const uint32_t mf = PhysFlags(*m), of = PhysFlags(o);
        // The pass-through flags come after the table and can only take pairs away. The one for
        // robots works from either side, so the result does not depend on which of the two is the
        // mover.
        if ((mf & PHYS_PASSES_OWN_KIND) && o.type == m->type && o.id == m->id) return;
        if ((mf & PHYS_PASSES_ROBOTS) && ClutterOrRobot(o)) return;
        if ((of & PHYS_PASSES_ROBOTS) && ClutterOrRobot(*m)) return;
        if ((mf & PHYS_HITS_ONLY_MOVERS) && !IsMover(o)) return;
    }
    if ((flags & CQ_ONLY_LIGHTMAPPED) && o.type != OBJ_ROOM && o.lighting_type != LT_LIGHTMAPS) return;
    if ((flags & CQ_IGNORE_POWERUPS) && o.type == OBJ_POWERUP) return;
    if ((flags & CQ_IGNORE_NON_SOLID) &&
        (o.type == OBJ_WEAPON || o.type == OBJ_FIREBALL || o.type == OBJ_SHARD || o.type == OBJ_BLAST))
        return;
    if ((flags & CQ_IGNORE_MOVING) && IsMover(o)) return;
    if (o.type != OBJ_ROOM) {
        if ((flags & CQ_ONLY_PLAYERS) && o.type != OBJ_PLAYER) return;
        if ((flags & CQ_ONLY_DOORS) && o.type != OBJ_DOOR) return;
    }
    // The query's wish for spheres comes last, so it also overrides a kind taken from the table.
    if ((o.type == OBJ_PLAYER && (flags & CQ_PLAYERS_AS_SPHERES)) ||
        (o.type == OBJ_ROBOT && (flags & CQ_ROBOTS_AS_SPHERES)))
        kind = 1;

    switch (kind) {
    // The model of the object that is met is walked; an object without one falls back on its
    // sphere.
    case 2:
    case 4:
        if (ModelOf(o)) {
            CastModelObject = slot;
            CastModelMover = m ? object_Slot(m) : -1;
            if (fvi_ObjectModelHit(&o)) fvi_UpdateCastBox();
            return;
        }
        SphereHit(slot);
        return;
    // The model of the mover is used instead. These kinds come only from the table, so a mover
    // exists here.
    case 3:
    case 5:
        if (ModelOf(*m)) {
            MoverModelHit(slot);
            return;
        }
        SphereHit(slot);
        return;
    // For a room object the id is a room number. Its faces are walked as a room's, and hits on
    // them carry the object's slot.
    case 9:
    case 10:
        fvi_WalkRoom(o.id, -1, slot);
        return;
    case 1:
    case 6:
    case 7:
    case 8:
        SphereHit(slot);
        return;
    default:
        return;
    }
}

// Terrain --------------------------------------------------------------------------------------------

namespace {

// Cells run along x first: with 256 to a row, cell 515 is column 3 of row 2.
Vector3 CellCorner(int cell) {
    return {static_cast<float>(cell % TERRAIN_WIDTH) * TERRAIN_CELL_SIZE, TerrainCells[cell].y,
            static_cast<float>(cell / TERRAIN_WIDTH) * TERRAIN_CELL_SIZE};
}

void CellObjects(int cell) {
    // A cell can be reached from several steps of the walk; the bit has its objects tested once.
    if (TestBit(ObjectCellBits, cell)) return;
    SetBit(ObjectCellBits, cell);
    ObjectCells[ObjectCellCount++] = static_cast<uint16_t>(cell);
    const uint32_t flags = CastQueryCurrent->flags;
    const bool all = flags & CQ_OBJECTS;
    if (!all && (flags & CQ_IGNORE_ROOM_OBJECTS)) return;
    int guard = 0;
    for (int o = TerrainCells[cell].objects; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS;
         o = Objects[o].next_in_room, guard++) {
        const Object &obj = Objects[o];
        // Objects in the big list are tested at the end of fvi_WalkTerrainCells, so here they
        // would be tested twice.
        if (obj.flags & OF_IN_BIG_LIST) continue;
        if (all || obj.type == OBJ_ROOM) fvi_ObjectHit(o);
    }
}

void CellTriangles(int cell) {
    // Marked before the early returns: the cell counts as reached even when no triangle is tested.
    // fvi_Cast uses the count to tell that the cast was outdoors, and the walks use the bit to
    // pass over the cell. Callers must check the bit first, or the cell is listed twice.
    SetBit(FaceCellBits, cell);
    FaceCells[FaceCellCount++] = static_cast<uint16_t>(cell);
    const CastQuery &q = *CastQueryCurrent;
    if (q.flags & (CQ_NO_TERRAIN | CQ_PORTALS_ONLY)) return;
    const int column = cell % TERRAIN_WIDTH, row = cell / TERRAIN_WIDTH;
    // The last column and row have no neighbours to supply the far corners.
    if (column >= TERRAIN_WIDTH - 1 || row >= TERRAIN_DEPTH - 1 || !TerrainNormals) return;
    if (TerrainCells[cell].flags & TCF_HIDDEN) return;
    float top = 350.0f;
    // One entry of this level covers four by four cells, 64 to a row: column 9 and row 5 read
    // entry 66. If both ends of the cast are above that height plus the radius, the ground here
    // cannot be met.
    if (const uint8_t *tree = maxHeight[TERRAIN_TREE_LEVELS - 1])
        top = tree[(row >> 2) * 64 + (column >> 2)] * TERRAIN_HEIGHT_SCALE;
    top += q.radius;
    if (!(q.start->y <= top || q.end->y <= top)) return;
    CastResult *res = CastResultCurrent;
    const bool pointMover = CastMover && (CastMover->phys.flags & PHYS_POINT_MOVER);
    const bool modelMover = CastMover && !pointMover && (CastMover->flags & OF_POLYGON_MODEL);
    Vector3 own = CellCorner(cell), far = CellCorner(cell + 257), alongX = CellCorner(cell + 1),
            alongZ = CellCorner(cell + 256);
    // The square is cut along the diagonal from its own corner to the far one. The order must
    // match that of the normals below, and the number of the triangle is what a hit reports as its
    // face.
    const Vector3 *tri[2][3] = {{&own, &far, &alongX}, {&own, &alongZ, &far}};
    const Vector3 *normals[2] = {&TerrainNormals[cell].second, &TerrainNormals[cell].first};
    for (int t = 0; t < 2; t++) {
        Vector3 centre, point, normal;
        float dist;
        bool hit;
        CastFaceTests++;
        if (pointMover) {
            hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, q.start, &res->hit_point, normals[t],
                                    tri[t], 3, 0);
        } else if (modelMover) {
            hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, &CastWallStart, &CastWallEnd, normals[t],
                                    tri[t], 3, CastWallRadius);
            if (hit)
                centre = {centre.x - CastWallOffset.x, centre.y - CastWallOffset.y,
                          centre.z - CastWallOffset.z};
        } else {
            hit = fvi_FaceSphereHit(&centre, &point, &dist, &normal, q.start, &res->hit_point, normals[t],
                                    tri[t], 3, q.radius);
        }
        if (!hit) continue;
        const int h = KeepHit(dist, q.flags, centre, res);
        if (h < 0) continue;
        res->hit_object[h] = -1;
        res->hit_type[h] = HIT_TERRAIN;
        res->hit_wall_normal[h] = normal;
        res->hit_face[h] = t;
        res->hit_room[h] = room_CellPlace(cell);
        res->hit_face_point[h] = point;
        res->num_hits = h + 1;
    }
}

int CellBand() {
    // How many cells the sphere can reach to each side, with 16 units to a cell: a radius of 20
    // gives 2, a ray gives 1.
    return static_cast<int>(CastQueryCurrent->radius / 16 + 1);
}

} // namespace

void fvi_WalkTerrainBlock(int cell, bool neighbourhood, bool triangles) {
    CellObjects(cell);
    if (triangles) CellTriangles(cell);
    if (!neighbourhood) return;
    // Triangles are tested as far as the sphere reaches, objects one cell further, because an
    // object can stick out of the cell that lists it.
    const int m = CellBand(), n = (CastQueryCurrent->flags & CQ_OBJECTS) ? m + 1 : m;
    const int cx = cell % TERRAIN_WIDTH, cz = cell / TERRAIN_WIDTH;
    for (int z = std::max(0, cz - n); z <= std::min(TERRAIN_DEPTH - 1, cz + n); z++)
        for (int x = std::max(0, cx - n); x <= std::min(TERRAIN_WIDTH - 1, cx + n); x++) {
            int c = z * TERRAIN_WIDTH + x;
            // A cell with this bit has had its objects tested as well, since CellObjects runs
            // before CellTriangles wherever both are called.
            if (TestBit(FaceCellBits, c)) continue;
            fvi_WalkTerrainBlock(c, false, std::abs(x - cx) <= m && std::abs(z - cz) <= m);
        }
}

void fvi_WalkTerrainCells() {
    const CastQuery &q = *CastQueryCurrent;
    CastResult *res = CastResultCurrent;
    const int wf = static_cast<int>(q.radius / 16 + 1), wo = static_cast<int>(q.radius / 16 + 2);
    CastTerrainHandOver = false;
    res->end_room = terrain_CellRoomAt(&res->hit_point);
    if (res->end_room == -1) {
        // Clipped to the playable square, where the grid still holds the point.
        const float lo = q.radius + 1e-6f, hi = 4080.0f - lo;
        const Vector3 &s = *q.start;
        Vector3 e = res->hit_point;
        float f = 1;
        auto clip = [&](float sv, float ev) {
            // The share of the path at which one coordinate reaches its limit; the smaller share
            // of the two axes wins. From 4000 to 4100 with a radius of 10 the limit is about 4070,
            // so the path is cut to about 0.7.
            float g = 1;
            if (ev < lo)
                g = (lo - sv) / (ev - sv);
            else if (ev > hi)
                g = (hi - sv) / (ev - sv);
            if (g < f) f = g;
        };
        clip(s.x, e.x);
        clip(s.z, e.z);
        res->hit_point = {s.x + f * (e.x - s.x), s.y + f * (e.y - s.y), s.z + f * (e.z - s.z)};
        Vector3 d{res->hit_point.x - s.x, res->hit_point.y - s.y, res->hit_point.z - s.z};
        // The cut becomes the distance to beat, so that a hit on the ground or an object before
        // the edge still replaces it.
        CastBestDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        res->end_room = terrain_CellRoomAt(&res->hit_point);
        res->hit_type[0] = HIT_OUTSIDE_WORLD;
        fvi_UpdateCastBox();
        if (res->end_room == -1) return;
    }
    int startCell = room_IsCell(q.start_room) ? room_CellOf(q.start_room) : terrain_CellAt(q.start);
    if (startCell < 0 || startCell >= TERRAIN_CELLS) return;
    const int endCell = room_CellOf(res->end_room);
    const int sx = startCell % TERRAIN_WIDTH, sz = startCell / TERRAIN_WIDTH;
    const int ex = endCell % TERRAIN_WIDTH, ez = endCell / TERRAIN_WIDTH;
    CellObjects(startCell);
    if (!TestBit(FaceCellBits, startCell)) CellTriangles(startCell);
    {
        // The surroundings of the start are covered first, since the sphere already touches them
        // before it moves.
        const int m = CellBand(), n = (q.flags & CQ_OBJECTS) ? m + 1 : m;
        for (int z = std::max(0, sz - n); z <= std::min(TERRAIN_DEPTH - 1, sz + n); z++)
            for (int x = std::max(0, sx - n); x <= std::min(TERRAIN_WIDTH - 1, sx + n); x++) {
                int c = z * TERRAIN_WIDTH + x;
                if (TestBit(FaceCellBits, c)) continue;
                fvi_WalkTerrainBlock(c, false, std::abs(x - sx) <= m && std::abs(z - sz) <= m);
            }
    }
    if (endCell != startCell) {
        fvi_WalkTerrainBlock(startCell, true, false);
        const int dx = ex - sx, dz = ez - sz;
        const bool zMajor = std::abs(dx) < std::abs(dz);
        const int major = zMajor ? std::abs(dz) : std::abs(dx), minor = zMajor ? std::abs(dx) : std::abs(dz);
        const int stepMajor = (zMajor ? dz : dx) < 0 ? -1 : 1, stepMinor = (zMajor ? dx : dz) < 0 ? -1 : 1;
        // Steps one cell at a time along the longer axis, and along the shorter one whenever the
        // sum reaches the longer length. For 8 by 3 the sum goes 3, 6, 9, and the side steps fall
        // on steps 3, 6 and 8.
        int x = sx, z = sz, acc = 0;
        for (int i = 0; i < major; i++) {
            (zMajor ? z : x) += stepMajor;
            acc += minor;
            if (acc >= major) {
                (zMajor ? x : z) += stepMinor;
                acc -= major;
            }
            if (x < 0 || x > 255 || z < 0 || z > 255) {
                res->hit_type[0] = HIT_OUTSIDE_WORLD;
                break;
            }
            // A strip across the direction of travel is visited at each step: triangles within wf
            // cells, objects one cell further.
            for (int o = -wo; o <= wo; o++) {
                int cxo = zMajor ? x + o : x, czo = zMajor ? z : z + o;
                if (cxo < 0 || czo < 0) continue;
                // The offset only rises, so once past the far edge the rest of the strip is out
                // too; below 0 later offsets can still come in.
                if (cxo > 255 || czo > 255) break;
                int c = czo * TERRAIN_WIDTH + cxo;
                if (TestBit(FaceCellBits, c)) continue;
                fvi_WalkTerrainBlock(c, false, std::abs(o) <= wf);
            }
        }
    }
    // The cell walk left these objects out, so they are tested here whatever cells the line
    // crossed. Without CQ_OBJECTS only the room objects among them count.
    const uint32_t flags = q.flags;
    if ((flags & CQ_OBJECTS) || !(flags & CQ_IGNORE_ROOM_OBJECTS))
        for (int i = 0; i < LargeObjectCount; i++) {
            int o = LargeObjectList[i];
            if (o < 0 || o >= MAX_OBJECTS) continue;
            if ((flags & CQ_OBJECTS) || Objects[o].type == OBJ_ROOM) fvi_ObjectHit(o);
        }
}

void fvi_TerrainCeilingHit() {
    const CastQuery &q = *CastQueryCurrent;
    CastResult *res = CastResultCurrent;
    if (!(res->hit_point.y + q.radius >= CeilingHeight)) return;
    const float c = CeilingHeight;
    // The ceiling is a single square over the terrain that faces down. Its hit goes through
    // KeepHit, so a nearer wall or object keeps its place.
    const Vector3 corners[4] = {{0, c, 0}, {4096, c, 0}, {4096, c, 4096}, {0, c, 4096}};
    const Vector3 *verts[4] = {&corners[0], &corners[1], &corners[2], &corners[3]};
    const Vector3 down{0, -1, 0};
    Vector3 centre, point, normal;
    float dist;
    if (!fvi_FaceSphereHit(&centre, &point, &dist, &normal, q.start, &res->hit_point, &down, verts, 4,
                           q.radius))
        return;
    const int h = KeepHit(dist, q.flags, centre, res);
    if (h < 0) return;
    res->hit_type[h] = HIT_CEILING;
    res->hit_wall_normal[h] = normal;
    res->hit_object[h] = -1;
    res->hit_face[h] = 0;
    res->hit_room[h] = 0;
    res->hit_face_point[h] = point;
    res->num_hits = h + 1;
}

// Sends a line out from the point and looks at the nearest face it meets: a front side means the
// point is inside. There are two directions, one along x and one slanting down, and either may
// confirm it. With secondTry only the slanting one is used. Outside rooms contain no point.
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
                    // At equal distance a front side beats a back side: this test allows equality
                    // and the one for backs does not. A point where two faces meet thus counts as
                    // inside.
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

// Sphere queries --------------------------------------------------------------------------------------

int fvi_RoomsInSphere(int startRoom, const Vector3 *centre, float radius, FaceRoomPair *list, int max) {
    // Queries share the cast's visit set: none may run inside a cast.
    assert(!CastRunning);
    // Bad input gives 0 with nothing flagged. The list itself may be null; the faces are then
    // flagged and counted but not stored.
    if (!centre || !RoomValid(startRoom) || max <= 0 || !Finite(centre) || !std::isfinite(radius)) return 0;
    const Vector3 bmin{centre->x - radius, centre->y - radius, centre->z - radius};
    const Vector3 bmax{centre->x + radius, centre->y + radius, centre->z + radius};
    int rooms[MAX_QUERY_ROOMS];
    int roomCount = 1, found = 0;
    rooms[0] = startRoom;
    ClearVisitLists();
    EnterVisited(startRoom);
    // The array serves as a queue: rooms found through portals are added at its end while the loop
    // runs. A room joins when the face of a portal to it overlaps the box, and the visited bit
    // keeps it from joining twice.
    for (int i = 0; i < roomCount && found < max; i++) {
        Room &r = Rooms[rooms[i]];
        const int sides = SideMask(r, bmin, bmax);
        for (int g = 0; g < r.face_group_count; g++) {
            int gs = r.face_group_sides[g];
            if ((gs & sides) != gs || !BoxesOverlap(r.face_group_min[g], r.face_group_max[g], bmin, bmax))
                continue;
            for (int k = 0; k < r.face_group_sizes[g]; k++) {
                const int f = r.face_group_faces[g][k];
                RoomFace &face = r.faces[f];
                if (!BoxesOverlap(face.box_min, face.box_max, bmin, bmax)) continue;
                if (list && found >= max) break;
                if (list) list[found] = {static_cast<int16_t>(f), static_cast<int16_t>(rooms[i])};
                // The flag stays on the face after the query; nothing here takes it off again.
                face.flags |= FACEF_SPHERE_FOUND;
                found++;
                if (face.portal < 0 || face.portal >= r.portal_count) continue;
                const int cr = r.portals[face.portal].connected_room;
                if (RoomValid(cr) && !TestBit(VisitedRoomBits, cr) && roomCount < MAX_QUERY_ROOMS) {
                    rooms[roomCount++] = cr;
                    EnterVisited(cr);
                }
            }
        }
    }
    ClearVisitLists();
    return found;
}

int fvi_CellsInSphere(int cell, const Vector3 *centre, float radius, int32_t *list, int max) {
    assert(!CastRunning);
    // The bound on the radius also keeps the cell count below within the range of an int.
    if (!centre || !list || cell < 0 || cell >= TERRAIN_CELLS || max <= 0 || !Finite(centre) ||
        !std::isfinite(radius) || radius > 8192)
        return 0;
    // Cells to each side of the middle one: a radius of 40 gives 3.5, cut to 3.
    const int n = static_cast<int>(radius * 0.0625f + 1.0f);
    const int cx = cell % TERRAIN_WIDTH, cz = cell / TERRAIN_WIDTH;
    const float low = centre->y - radius;
    int count = 0;
    for (int z = std::max(0, cz - n); z <= std::min(TERRAIN_DEPTH - 1, cz + n); z++)
        for (int x = std::max(0, cx - n); x <= std::min(TERRAIN_WIDTH - 1, cx + n); x++) {
            const int i = z * TERRAIN_WIDTH + x;
            const int corners[4] = {i, i + 1, i + TERRAIN_WIDTH, i + TERRAIN_WIDTH + 1};
            bool under = false;
            // A cell is taken when the ground at one of its corners is as high as the bottom of
            // the sphere or higher. Nothing is compared with the top, so a sphere wholly
            // underground takes its cells too.
            for (int c : corners)
                under = under || (c < TERRAIN_CELLS && low <= TerrainCells[c].y);
            if (!under) continue;
            list[count++] = i;
            if (count >= max) return count;
        }
    return count;
}

int fvi_ObjectsNearPoint(const Vector3 *point, RoomNumber place, float distance, int16_t *list, int max,
                         bool onlyLightmapped, bool onlyPlayersOrAi, bool anyType, bool openPassagesOnly) {
    assert(!CastRunning);
    if (!point || !list || max <= 0 || !Finite(point) || !std::isfinite(distance) || !PlaceValid(place))
        return 0;
    // The cast's own box is borrowed here, which is possible only because no cast is running; the
    // next cast sets it anew.
    CastBoxMin = {point->x - distance, point->y - distance, point->z - distance};
    CastBoxMax = {point->x + distance, point->y + distance, point->z + distance};
    const bool outdoors = room_IsCell(place);
    auto qualifies = [&](const Object &o) {
        if (o.type == OBJ_NONE) return false;
        if (!anyType && (o.type >= COLLIDE_TYPES || WallCollisionKinds[o.type] == 0)) return false;
        if (onlyPlayersOrAi && o.type != OBJ_PLAYER && !o.ai) return false;
        // Outdoors a room object passes the lightmap filter whatever its lighting type.
        if (onlyLightmapped && o.lighting_type != LT_LIGHTMAPS && !(outdoors && o.type == OBJ_ROOM))
            return false;
        // Boxes are compared, not distances, so an object near a corner of the box can be listed
        // although it is farther away than distance.
        return BoxesOverlap(o.box_min, o.box_max, CastBoxMin, CastBoxMax);
    };
    int count = 0;
    if (!outdoors) {
        int rooms[MAX_QUERY_ROOMS];
        int roomCount = 1;
        rooms[0] = place;
        ClearVisitLists();
        EnterVisited(place);
        for (int i = 0; i < roomCount && count < max; i++) {
            const Room &r = Rooms[rooms[i]];
            int guard = 0;
            for (int o = r.first_object; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS && count < max;
                 o = Objects[o].next_in_room, guard++)
                if (qualifies(Objects[o])) list[count++] = static_cast<int16_t>(o);
            // A shut door lists the objects in its own room but does not lead on to the next one.
            if (openPassagesOnly && (r.flags & ROOMF_DOOR) && r.doorway && r.doorway->position == 0) continue;
            for (int p = 0; p < r.portal_count; p++) {
                const Portal &portal = r.portals[p];
                if (openPassagesOnly && (portal.flags & PORTALF_DRAWN) &&
                    !(portal.flags & PORTALF_FLY_THROUGH))
                    continue;
                if (openPassagesOnly && (portal.flags & PORTALF_BLOCKED)) continue;
                if (portal.face < 0 || portal.face >= r.face_count) continue;
                const RoomFace &face = r.faces[portal.face];
                if (!BoxesOverlap(face.box_min, face.box_max, CastBoxMin, CastBoxMax)) continue;
                const int cr = portal.connected_room;
                if (RoomValid(cr) && !TestBit(VisitedRoomBits, cr) && roomCount < MAX_QUERY_ROOMS) {
                    rooms[roomCount++] = cr;
                    EnterVisited(cr);
                }
            }
        }
        ClearVisitLists();
        return count;
    }
    if (distance > 8192) distance = 8192;
    const int cell = room_CellOf(place);
    const int n = static_cast<int>(distance * 0.0625f + 1.0f);
    const int cx = cell % TERRAIN_WIDTH, cz = cell / TERRAIN_WIDTH;
    for (int z = std::max(0, cz - n); z <= std::min(TERRAIN_DEPTH - 1, cz + n) && count < max; z++)
        for (int x = std::max(0, cx - n); x <= std::min(TERRAIN_WIDTH - 1, cx + n) && count < max; x++) {
            int guard = 0;
            for (int o = TerrainCells[z * TERRAIN_WIDTH + x].objects;
                 o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS; o = Objects[o].next_in_room, guard++) {
                const Object &obj = Objects[o];
                // Big objects are left to the loop over LargeObjectList below, so none is listed
                // twice.
                if ((obj.flags & OF_IN_BIG_LIST) || !qualifies(obj)) continue;
                list[count++] = static_cast<int16_t>(o);
                if (count >= max) return count;
            }
        }
    for (int i = 0; i < LargeObjectCount && count < max; i++) {
        int o = LargeObjectList[i];
        if (o >= 0 && o < MAX_OBJECTS && qualifies(Objects[o])) list[count++] = static_cast<int16_t>(o);
    }
    return count;
}

void fvi_ProcessCrossedFaces(int first) {
    const CastQuery &q = *CastQueryCurrent;
    CastResult *res = CastResultCurrent;
    const Vector3 *verts[MAX_VERTS_PER_FACE];
    int kept = first;
    // Keeps the triggers whose face the centre line really crosses between the start and the final
    // hit point. Entries before first belong to earlier casts and stay as they are. Packing in
    // place works because kept never gets ahead of i.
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
    // When the cast ends in a room next to its start, the portal faces that join the two count as
    // crossed even if the exact test above missed them.
    for (int p = 0; p < r.portal_count && CastTriggerCount < MAX_CAST_TRIGGERS; p++) {
        if (r.portals[p].connected_room != res->end_room) continue;
        const int f = r.portals[p].face;
        bool present = false;
        for (int i = 0; i < CastTriggerCount && !present; i++)
            present = CastTriggerFaces[i].face == f && CastTriggerFaces[i].room == q.start_room;
        if (!present) AppendTrigger(f, q.start_room);
    }
}

namespace {

// A long outdoor cast in pieces of 320 units, so that a piece that hits ends the work early.
int SplitOutdoorCast(const CastQuery *query, CastResult *result) {
    CastQuery q = *query;
    CastResult r = *result;
    Vector3 s = *query->start;
    const Vector3 end = *query->end;
    Vector3 d{end.x - s.x, end.y - s.y, end.z - s.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The number of full pieces: a length of 1000 gives 3, and the last 40 units are left for the
    // cast after the loop.
    const int pieces = static_cast<int>(length * 0.003125f);
    vec_Normalize(&d);
    const Vector3 step{d.x * 320, d.y * 320, d.z * 320};
    Vector3 e{s.x + step.x, s.y + step.y, s.z + step.z};
    q.start = &s;
    q.end = &e;
    for (int i = 0; i < pieces; i++) {
        q.start_room = terrain_CellRoomAt(&s);
        int hit = fvi_Cast(&q, &r, true);
        // Only the first piece may empty the trigger list, or later ones would lose what it
        // recorded.
        q.flags &= ~static_cast<uint32_t>(CQ_NEW_TRIGGER_LIST);
        if (hit != HIT_NONE) {
            *result = r;
            return hit;
        }
        // The piece has ended indoors, where no cell can start the next one. The start is not
        // moved on, so the final cast covers everything from here to the end in one go.
        if (r.end_room != -1 && !room_IsCell(r.end_room)) break;
        s = e;
        e = {e.x + step.x, e.y + step.y, e.z + step.z};
    }
    e = end;
    q.start_room = terrain_CellRoomAt(&s);
    fvi_Cast(&q, &r, true);
    *result = r;
    return r.hit_type[0];
}

} // namespace

int fvi_Cast(const CastQuery *query, CastResult *result, bool piece) {
    // Input that is refused returns HIT_NONE before the result is touched, so its fields then hold
    // whatever the caller put there.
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
    // Triggers from this index on belong to this cast and are filtered at its end.
    const int firstTrigger = CastTriggerCount;

    CastWallRadius = CastObjectRadius = radius;
    CastWallOffset = CastObjectOffset = Vector3{0, 0, 0};
    if (Object *m = CastMover) {
        const PolyModel *model =
            (m->flags & OF_POLYGON_MODEL) ? polymodel_Get(m->rend.pm.model_num) : nullptr;
        const bool plainType = m->type != OBJ_WEAPON && m->type != OBJ_POWERUP && m->type != OBJ_DEBRIS &&
                               m->type != OBJ_ROOM && m->type != OBJ_PLAYER;
        // A radius equal to the object's size means that the object as a whole is cast, and its
        // model's spheres take over: the animated one against objects, the resting one against
        // walls. Any other radius is used as it was given.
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
            // A player of size 5 meets walls with a radius of 4, and with 2 while dying or dead.
            // Against objects the full 5 stays.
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
    // Only slot 0 is cleared. The fields of slot 1 mean something only when num_hits is 2.
    result->num_hits = 0;
    result->end_room = -1;
    result->hit_type[0] = HIT_NONE;
    result->hit_room[0] = -1;
    result->hit_object[0] = -1;
    result->reserved_word = 0;
    // The small addition keeps the distance above 0 even for a cast that does not move, so a
    // contact at distance 0 can still beat it.
    CastBestDistance =
        std::sqrt(CastMove.x * CastMove.x + CastMove.y * CastMove.y + CastMove.z * CastMove.z) + 1e-7f;
    fvi_UpdateCastBox();
    PortalListsUsed = 0;

    if (!room_IsCell(query->start_room)) {
        RoomCastCount++;
        fvi_WalkRoom(query->start_room, -1, -1);
    } else if (!piece && (std::fabs(start.x - end.x) > 320 || std::fabs(start.z - end.z) > 320)) {
        // Pieces are not split again, which ends the recursion. Each piece does its own object,
        // end room and trigger work, so only the shared state is restored here before returning.
        const int hit = SplitOutdoorCast(query, result);
        ClearVisitLists();
        CastRunning = wasRunning;
        CastQueryCurrent = outerQuery;
        CastResultCurrent = outerResult;
        return hit;
    } else {
        fvi_WalkTerrainCells();
    }
    // Done after the walls, so the box has already shrunk to the nearest one and objects behind it
    // are left out early.
    if (query->flags & CQ_OBJECTS) fvi_TestObjectsInVisited();
    if (CeilingEnabled && (query->flags & CQ_CEILING)) fvi_TerrainCeilingHit();

    if (!(query->flags & CQ_NO_END_ROOM)) {
        const bool rayLike = CastIsRay || (CastMover && (CastMover->phys.flags & PHYS_POINT_MOVER));
        const int32_t hr = result->hit_room[0];
        // One room and no terrain: there is nowhere else the cast can have ended, so the search is
        // not needed.
        if (VisitedRoomCount == 1 && FaceCellCount == 0) {
            result->end_room = VisitedRooms[0];
        } else if ((result->hit_type[0] == HIT_WALL || result->hit_type[0] == HIT_TERRAIN) && rayLike &&
                   (room_IsCell(hr) || (RoomValid(hr) && !(Rooms[hr].flags & ROOMF_OUTSIDE)))) {
            // A thin cast that stopped at a surface ended in the place that owns it. A sphere's
            // centre can still be in another room, so spheres go to the search below.
            result->end_room = hr;
        } else {
            int found = -1, firstInside = -1;
            for (int i = 0; i < VisitedRoomCount && found < 0; i++) {
                int room = VisitedRooms[i];
                if (Rooms[room].flags & ROOMF_OUTSIDE) continue;
                if (firstInside < 0) firstInside = room;
                if (fvi_PointInRoom(&result->hit_point, room, false)) found = room;
            }
            // The order matters: a visited room that contains the hit point wins, then the terrain
            // if the cast reached it, and last the first indoor room visited, so that an indoor
            // cast still gets a room when the point test fails.
            if (found >= 0) {
                result->end_room = found;
            } else if (FaceCellCount > 0) {
                // With the ceiling switched off it is tested only here, for a cast that ended
                // outdoors, and it must come first because it can move the hit point that the cell
                // is taken from.
                if (!CeilingEnabled && (query->flags & CQ_CEILING)) fvi_TerrainCeilingHit();
                EndRoomFromCell(result);
            } else {
                result->end_room = firstInside;
            }
        }
    }

    ClearVisitLists();
    // Needs the final hit point and end room, so it comes after both are settled.
    if (query->flags & CQ_RECORD_TRIGGERS) fvi_ProcessCrossedFaces(firstTrigger);
    result->hit_distance = CastBestDistance;
    CastRunning = wasRunning;
    // A piece gives the pointers back to the split cast that called it.
    if (wasRunning) {
        CastQueryCurrent = outerQuery;
        CastResultCurrent = outerResult;
    }
    return result->hit_type[0];
}
