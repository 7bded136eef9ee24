/*
 * Holds the table of rooms, owns the arrays hung on each record and changes fog, wind and face
 * textures in place. Room, face, vertex and portal arrays are cut from one shared pool, with plain
 * blocks as the fallback. Reserving a pool drops the previous one, so old rooms must be released
 * before that; new rooms are then set up, followed by their faces. Loops over the table stop at
 * highest_room, which release lowers but setup does not raise. Timed changes live in a table of
 * their own and write into their rooms each time they are advanced.
 */
#include "world/room.h"

#include <cmath>
#include <cstring>

#include "core/errors/exithandlers.h"
#include "core/clock.h"
#include "core/mem/mem.h"
#include "core/trace.h"
#include "gamedata/gametexture.h"
#include "objects/objinit.h"
#include "objects/object.h"
#include "world/lightmapinfo.h"
#include "world/specialface.h"
#include "world/terrain.h"

Room Rooms[MAX_ROOMS];
int highest_room = -1;
RoomChange RoomChanges[MAX_ROOM_CHANGES];

namespace {

// PoolFill is the offset of the next free byte; it only grows, and space comes back only when the
// whole block is dropped.
uint8_t *Pool = nullptr;
size_t PoolFill = 0;
size_t PoolSize = 0;

// Overwrites without freeing, so the record must own nothing at this point. The two first_ fields
// become -1 because 0 would name a real entry.
void ClearRecord(Room *room) {
    std::memset(room, 0, sizeof *room);
    room->first_object = -1;
    room->first_effect = -1;
}

// Room objects are made afresh for every level; their rooms' numbers are their ids.
constexpr float LARGE_OBJECT_SIZE = 16.0f;

} // namespace

// Has to run before any room is set up: the records are zeroed without a release, so arrays they
// held would be lost.
void room_Init() {
    trace_Record("room_Init");
    for (Room &r : Rooms)
        ClearRecord(&r);
    highest_room = -1;
    std::memset(RoomChanges, 0, sizeof RoomChanges);
    exit_Register(room_FreeAllRooms);
    exit_Register(bnode_FreeRegionGraphs);
}

// Pool ----------------------------------------------------------------------------------------------

void room_ReservePool(int vertices, int faces, int face_corners, int portals) {
    // Zero vertices leaves an existing pool as it is. A negative total gets past this line, drops
    // the old pool and reserves none, so later arrays become plain blocks.
    if (vertices == 0) return;
    room_FreePool();
    if (faces < 0 || face_corners < 0 || portals < 0 || vertices < 0) return;
    // Every array is rounded up to 8 bytes when it is taken: two per face, three per room.
    PoolSize = sizeof(Vector3) * static_cast<size_t>(vertices) +
               sizeof(RoomFace) * static_cast<size_t>(faces) +
               (sizeof(int16_t) + sizeof(FaceUV)) * static_cast<size_t>(face_corners) +
               sizeof(Portal) * static_cast<size_t>(portals) +
               8 * (2 * static_cast<size_t>(faces) + 3 * static_cast<size_t>(MAX_ROOMS));
    Pool = static_cast<uint8_t *>(mem_malloc(PoolSize));
    PoolFill = 0;
}

void room_FreePool() {
    if (Pool) mem_free(Pool);
    Pool = nullptr;
    PoolFill = PoolSize = 0;
}

void *room_PoolAlloc(int bytes) {
    // An empty array is null, which room_PoolFree accepts.
    if (bytes <= 0) return nullptr;
    // Rounding keeps the next array at a multiple of 8 from the pool's start: three corner indices
    // take 6 bytes, (6 + 7) & ~7 is 8, and the fill moves on by 8.
    size_t n = (static_cast<size_t>(bytes) + 7) & ~size_t{7};
    if (Pool && PoolFill + n <= PoolSize) {
        void *p = Pool + PoolFill;
        PoolFill += n;
        return p;
    }
    // A pool sized for other totals than the level's falls back on plain blocks, which need their own
    // release; an address inside the pool is never freed on its own.
    return mem_malloc(bytes);
}

// Tells pool memory from plain blocks by address alone, so arrays must be given back while their
// pool still stands; later their addresses would be handed to mem_free.
void room_PoolFree(void *block) {
    if (!block) return;
    if (Pool && static_cast<uint8_t *>(block) >= Pool && static_cast<uint8_t *>(block) < Pool + PoolSize)
        return;
    mem_free(block);
}

// Records -------------------------------------------------------------------------------------------

void room_SetupRoom(Room *room, int vertex_count, int face_count, int portal_count) {
    // The old contents are overwritten, not freed, so a record in use has to go through
    // room_Release first.
    ClearRecord(room);
    room->flags = 0;
    room->mirror_face = -1;
    room->vertex_count = vertex_count;
    room->face_count = face_count;
    room->portal_count = portal_count;
    room->fog_depth = 100.0f;
    room->fog_r = room->fog_g = room->fog_b = 1.0f;
    room->faces = static_cast<RoomFace *>(room_PoolAlloc(face_count * static_cast<int>(sizeof(RoomFace))));
    // Faces hold nothing until they are set up, so a room released half-read frees only what it has.
    for (int f = 0; f < face_count; f++) {
        std::memset(&room->faces[f], 0, sizeof(RoomFace));
        room->faces[f].portal = -1;
        room->faces[f].lightmap_info = LIGHTMAP_INFO_NONE;
        // Zero would name entry 0, and room_ReleaseFace would then release a special face that
        // this face never took.
        room->faces[f].special_face = -1;
        room->faces[f].light_multiplier = 4;
    }
    room->verts = static_cast<Vector3 *>(room_PoolAlloc(vertex_count * static_cast<int>(sizeof(Vector3))));
    if (room->verts) std::memset(room->verts, 0, sizeof(Vector3) * static_cast<size_t>(vertex_count));
    room->portals = static_cast<Portal *>(room_PoolAlloc(portal_count * static_cast<int>(sizeof(Portal))));
    if (room->portals) std::memset(room->portals, 0, sizeof(Portal) * static_cast<size_t>(portal_count));
    room->ambient_pattern = -1;
    room->used = 1;
}

// Expects a face without arrays, as room_SetupRoom leaves it, since the old pointers are
// overwritten. The count is stored in 8 bits, so vertex_count must not exceed 255.
void room_SetupFace(RoomFace *face, int vertex_count) {
    face->portal = -1;
    face->special_face = -1;
    face->flags = 0;
    face->vertex_count = static_cast<uint8_t>(vertex_count);
    face->texture = 0;
    face->lightmap_info = LIGHTMAP_INFO_NONE;
    face->light_multiplier = 4;
    face->vertex_indices =
        static_cast<int16_t *>(room_PoolAlloc(vertex_count * static_cast<int>(sizeof(int16_t))));
    face->uvs = static_cast<FaceUV *>(room_PoolAlloc(vertex_count * static_cast<int>(sizeof(FaceUV))));
    for (int i = 0; i < vertex_count; i++) {
        face->vertex_indices[i] = 0;
        face->uvs[i] = FaceUV{0, 0, 0, 0, 255};
    }
}

// Each reference is reset to its none value once given back, so a second call on the same face
// releases nothing twice.
void room_ReleaseFace(RoomFace *face) {
    if (face->lightmap_info != LIGHTMAP_INFO_NONE) {
        lightmapinfo_Release(face->lightmap_info);
        face->lightmap_info = LIGHTMAP_INFO_NONE;
    }
    face->flags &= static_cast<uint16_t>(~FACEF_LIGHTMAP);
    if (face->special_face != -1) {
        specialface_Release(face->special_face);
        face->special_face = -1;
    }
    room_PoolFree(face->vertex_indices);
    room_PoolFree(face->uvs);
    face->vertex_indices = nullptr;
    face->uvs = nullptr;
}

void room_FreeFaceGroups(Room *room) {
    // Each group's list is a block of its own and must go before the table that points to it; the
    // count is needed for this walk and is cleared only at the end.
    if (room->face_group_faces)
        for (int g = 0; g < room->face_group_count; g++)
            mem_free(room->face_group_faces[g]);
    mem_free(room->face_group_faces);
    mem_free(room->face_group_sizes);
    mem_free(room->face_group_min);
    mem_free(room->face_group_max);
    mem_free(room->face_group_sides);
    room->face_group_faces = nullptr;
    room->face_group_sizes = nullptr;
    room->face_group_min = room->face_group_max = nullptr;
    room->face_group_sides = nullptr;
    room->face_group_count = 0;
}

void room_Release(int index) {
    if (index < 0 || index >= MAX_ROOMS) return;
    Room *room = &Rooms[index];
    if (!room->used) return;
    // Faces go first because their corner arrays and lightmap references can be reached only
    // through the face array.
    if (room->faces)
        for (int f = 0; f < room->face_count; f++)
            room_ReleaseFace(&room->faces[f]);
    room_PoolFree(room->faces);
    room_PoolFree(room->portals);
    room_PoolFree(room->verts);
    room->faces = nullptr;
    room->portals = nullptr;
    room->verts = nullptr;
    room_FreeFaceGroups(room);
    bnode_FreeRoomGraph(index);
    mem_free(room->volume_light);
    mem_free(room->name);
    mem_free(room->doorway);
    mem_free(room->mirror_faces);
    room->volume_light = nullptr;
    room->name = nullptr;
    room->doorway = nullptr;
    room->mirror_faces = nullptr;
    room->mirror_face_count = 0;
    room->used = 0;

    // The used mark is already clear here, or the scan would stop at this very room. With rooms 0,
    // 2 and 5 in use, releasing 5 takes highest_room to 2, while releasing 2 leaves it at 5.
    if (index == highest_room) {
        int old = highest_room;
        while (highest_room >= 0 && !Rooms[highest_room].used)
            highest_room--;
        bnode_ShiftRegionNumbers(old, highest_room);
    }
}

// Going upward keeps highest_room still until the top room goes: with 0, 1 and 3 in use it stays 3
// until room 3 is released, then falls to -1, so region numbers shift once. The pool goes last
// because room_PoolFree needs its address range.
void room_FreeAllRooms() {
    for (int r = 0; r <= highest_room; r++)
        if (Rooms[r].used) room_Release(r);
    highest_room = -1;
    room_FreePool();
}

// Geometry ------------------------------------------------------------------------------------------

void room_VertexCentroid(Vector3 *out, const Room *room) {
    // The plain mean of the vertices, which leans towards where they are dense and is not the
    // centre of the volume. A room without vertices gives the origin.
    Vector3 sum{0, 0, 0};
    for (int i = 0; i < room->vertex_count; i++)
        vec_Add(&sum, &sum, &room->verts[i]);
    *out = sum;
    if (room->vertex_count > 0) vec_DivideFloat(out, &sum, static_cast<float>(room->vertex_count));
}

// Every corner weighs the same whatever the edge lengths; a face without corners gives the origin.
void room_FaceCenter(Vector3 *out, const Room *room, const RoomFace *face) {
    Vector3 sum{0, 0, 0};
    for (int i = 0; i < face->vertex_count; i++)
        vec_Add(&sum, &sum, &room->verts[face->vertex_indices[i]]);
    *out = sum;
    if (face->vertex_count > 0) vec_DivideFloat(out, &sum, static_cast<float>(face->vertex_count));
}

// The face number is used unchecked, so the portal's face and its vertices must already be in
// place.
void room_PortalCenter(Vector3 *out, const Room *room, const Portal *portal) {
    room_FaceCenter(out, room, &room->faces[portal->face]);
}

// Tries each run of three neighbouring corners, wrapping at the end: four corners give 0-1-2,
// 1-2-3, 2-3-0 and 3-0-1. The largest magnitude wins, because nearly collinear corners give a
// small one with an unreliable direction.
bool room_ComputeFaceNormal(Room *room, int index) {
    RoomFace *face = &room->faces[index];
    int n = face->vertex_count;
    float best = 0;
    for (int i = 0; i < n; i++) {
        const Vector3 &p0 = room->verts[face->vertex_indices[i]];
        const Vector3 &p1 = room->verts[face->vertex_indices[(i + 1) % n]];
        const Vector3 &p2 = room->verts[face->vertex_indices[(i + 2) % n]];
        Vector3 normal;
        float magnitude = vec_UnitPlaneNormal(&normal, &p0, &p1, &p2);
        if (magnitude > best) {
            best = magnitude;
            face->normal = normal;
        }
    }
    // A false result may still have replaced the normal, since any magnitude above 0 stores one;
    // only when none is above 0 does the old normal stay.
    return best >= 0.035f;
}

// Drops the axis where the normal is longest, so the projected face keeps the most area; a tie
// with z drops z. The sign sets the order of the other two, so corners wind the same way whichever
// side the face looks to: (0, 0, 1) gives a = 1, b = 0, and (0, 0, -1) gives a = 0, b = 1.
void room_FaceProjectionAxes(const Vector3 *normal, int *a, int *b) {
    float ax = std::fabs(normal->x), ay = std::fabs(normal->y), az = std::fabs(normal->z);
    auto pick = [&](bool positive, int first, int second) {
        *a = positive ? first : second;
        *b = positive ? second : first;
    };
    if (ax > ay) {
        if (ax > az)
            pick(normal->x > 0, 2, 1);
        else
            pick(normal->z > 0, 1, 0);
    } else {
        if (az < ay)
            pick(normal->y > 0, 0, 2);
        else
            pick(normal->z > 0, 1, 0);
    }
}

float room_BoundingSphere(Vector3 *centre, const Room *room) {
    if (room->vertex_count <= 0) {
        *centre = Vector3{0, 0, 0};
        return 0;
    }
    const Vector3 *v = room->verts;
    // Indices of the lowest and highest vertex along each axis; all start at vertex 0, so the loop
    // begins at 1.
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    auto axis = [](const Vector3 &p, int k) { return k == 0 ? p.x : k == 1 ? p.y : p.z; };
    for (int i = 1; i < room->vertex_count; i++)
        for (int k = 0; k < 3; k++) {
            if (axis(v[i], k) < axis(v[lo[k]], k)) lo[k] = i;
            if (axis(v[i], k) > axis(v[hi[k]], k)) hi[k] = i;
        }
    float dx = vec_Distance(&v[lo[0]], &v[hi[0]]);
    float dy = vec_Distance(&v[lo[1]], &v[hi[1]]);
    float dz = vec_Distance(&v[lo[2]], &v[hi[2]]);
    // The extreme pair lying farthest apart spans the first sphere, which leaves less growing for
    // the pass below.
    int k = (dx > dy && dx > dz) ? 0 : (dy > dz ? 1 : 2);
    Vector3 c;
    vec_Add(&c, &v[lo[k]], &v[hi[k]]);
    vec_Scale(&c, &c, 0.5f);
    float radius = vec_Distance(&v[lo[k]], &v[hi[k]]) * 0.5f;
    for (int i = 0; i < room->vertex_count; i++) {
        Vector3 offset;
        vec_Sub(&offset, &v[i], &c);
        float d2 = vec_Dot(&offset, &offset);
        // A vertex outside stretches the sphere just enough to reach it while the far side stays
        // put. With radius 4 and a vertex 6 away, the new radius is 5 and the centre moves 1/6 of
        // the offset, one unit. The division is sound because d exceeds a radius that is at least
        // 0.
        if (d2 > radius * radius) {
            float d = std::sqrt(d2);
            float grown = (radius + d) * 0.5f;
            vec_ScaleAdd(&c, &c, &offset, (d - grown) / d);
            radius = grown;
        }
    }
    *centre = c;
    return radius;
}

void room_SpawnOutsideRoomObjects() {
    // Old room objects go first, so a repeated call does not leave two for one room.
    for (int i = 0; i <= ObjectHighest; i++)
        if (Objects[i].type == OBJ_ROOM) object_Remove(i);
    for (int r = 0; r <= highest_room; r++) {
        const Room &room = Rooms[r];
        if (!room.used || !(room.flags & ROOMF_OUTSIDE)) continue;
        Vector3 centre;
        float radius = room_BoundingSphere(&centre, &room);
        int slot = object_New(OBJ_ROOM, static_cast<uint16_t>(r), terrain_CellRoomAt(&centre), &centre,
                              nullptr, OBJECT_HANDLE_NONE);
        // Without a free object slot the room simply stays without its object, and the later rooms
        // are still tried.
        if (slot < 0) continue;
        Object &obj = Objects[slot];
        obj.size = radius;
        obj.rest_sphere_offset = Vector3{0, 0, 0};
        obj.anim_sphere_offset = Vector3{0, 0, 0};
        if (radius >= LARGE_OBJECT_SIZE && !(obj.flags & OF_IN_BIG_LIST)) object_AddToBigList(slot);
        // Comes after the size and offsets are set, so the bounds are not taken from the values of
        // a fresh object.
        object_UpdateBounds(&obj);
    }
}

bool room_SetFaceTexture(int index, int face, int texture) {
    if (index < 0 || index > highest_room || room_IsCell(index)) return false;
    Room &room = Rooms[index];
    if (!room.used || face < 0 || face >= room.face_count) return false;
    // The network's world state can carry any number: only a texture that exists is taken.
    if (texture < 0 || texture >= MAX_TEXTURES || !GameTextures[texture].used) return false;
    // The face flag tells which face differs and the room flag that some face does; both are set
    // even when the texture is the one already there.
    room.faces[face].flags |= FACEF_TEXTURE_CHANGED;
    room.faces[face].texture = static_cast<int16_t>(texture);
    room.change_flags |= ROOMCHG_TEXTURE;
    return true;
}

// Timed changes -------------------------------------------------------------------------------------

void room_ClearTimedChanges() {
    trace_Record("room_ClearTimedChanges");
    for (RoomChange &c : RoomChanges)
        c.active = 0;
}

int room_AllocTimedChange() {
    for (int i = 0; i < MAX_ROOM_CHANGES; i++) {
        if (RoomChanges[i].active) continue;
        // Clearing waits until a slot is reused, as room_ClearTimedChanges drops only the active
        // marks.
        std::memset(&RoomChanges[i], 0, sizeof RoomChanges[i]);
        RoomChanges[i].active = 1;
        return i;
    }
    return -1;
}

int room_StartTimedChange(int room, int kind, const Vector3 *target, float target_depth, float duration) {
    int index = -1;
    // A room has at most one running change of each sort, so a new fog change takes over the slot
    // of the old one instead of competing with it; wind and fog can run side by side.
    for (int i = 0; i < MAX_ROOM_CHANGES && index < 0; i++)
        if (RoomChanges[i].active && RoomChanges[i].room == room && (RoomChanges[i].kind != 0) == (kind != 0))
            index = i;
    if (index < 0) index = room_AllocTimedChange();
    if (index < 0) return -1;
    RoomChange &c = RoomChanges[index];
    Room &r = Rooms[room];
    c.room = room;
    c.kind = static_cast<uint8_t>(kind);
    c.target = *target;
    c.start_time = GameClock;
    c.duration = duration;
    r.change_flags |= ROOMCHG_TIMED;
    if (kind) {
        // Starts from the room's present values, so replacing a half-finished change continues
        // from where it stands without a jump. The depth is used by fog alone.
        c.start = Vector3{r.fog_r, r.fog_g, r.fog_b};
        c.start_depth = r.fog_depth;
        c.target_depth = target_depth;
    } else {
        c.start = r.wind;
    }
    return index;
}

void room_AdvanceTimedChanges() {
    trace_Record("room_AdvanceTimedChanges");
    for (RoomChange &c : RoomChanges) {
        if (!c.active) continue;
        // A change without a positive duration lands on its target in its first frame.
        float t = c.duration > 0 ? (GameClock - c.start_time) / c.duration : 1.0f;
        // Written as a negated test so that a NaN also counts as finished instead of keeping the
        // slot busy for good.
        if (!(t < 1.0f)) t = 1.0f;
        Room &r = Rooms[c.room];
        r.change_flags |= ROOMCHG_TIMED;
        Vector3 now;
        // The target is copied at the end, not interpolated, so rounding cannot leave the room
        // slightly off it.
        if (t >= 1.0f) {
            now = c.target;
        } else {
            Vector3 delta;
            vec_Sub(&delta, &c.target, &c.start);
            vec_ScaleAdd(&now, &c.start, &delta, t);
        }
        if (c.kind) {
            r.flags |= ROOMF_FOG;
            r.fog_r = now.x;
            r.fog_g = now.y;
            r.fog_b = now.z;
            // Depth follows the same fraction as the colour: from 100 to 20 over 4 seconds, one
            // second in gives t = 0.25 and 100 + 0.25 * (20 - 100) = 80.
            r.fog_depth = t >= 1.0f ? c.target_depth : c.start_depth + t * (c.target_depth - c.start_depth);
        } else {
            r.wind = now;
        }
        if (t >= 1.0f) {
            c.active = 0;
            r.change_flags |= c.kind ? ROOMCHG_FOG : ROOMCHG_WIND;
            r.change_flags &= static_cast<uint8_t>(~ROOMCHG_TIMED);
        }
    }
}
