#include "world/fvi.h"

#include <cmath>

#include "core/trace.h"
#include "world/room.h"

int FviFrameCastCount = 0;
void fvi_ClearVisited() {
    trace_Record("fvi_ClearVisited");
}

namespace {
constexpr int MAX_ROOM_HOPS = 64;

// Where the ray first crosses a face of the room after the fraction `after`, or -1.
int NearestFace(const Room &r, const Vector3 &a, const Vector3 &b, int skipFace, float after, float *t) {
    int best = -1;
    float bestT = 2.0f;
    for (int f = 0; f < r.face_count; f++) {
        if (f == skipFace) continue;
        const RoomFace &face = r.faces[f];
        if (face.vertex_count < 3) continue;
        const Vector3 &v0 = r.verts[face.vertex_indices[0]];
        float da = vec_PlaneDistance(&a, &face.normal, &v0);
        float db = vec_PlaneDistance(&b, &face.normal, &v0);
        if ((da > 0) == (db > 0) || da == db) continue;
        float ft = da / (da - db);
        if (!(ft > after) || ft >= bestT) continue;
        Vector3 p = {a.x + (b.x - a.x) * ft, a.y + (b.y - a.y) * ft, a.z + (b.z - a.z) * ft};
        // Inside the convex face: on the same side of every edge.
        bool inside = true;
        for (int k = 0; k < face.vertex_count && inside; k++) {
            const Vector3 &p0 = r.verts[face.vertex_indices[k]];
            const Vector3 &p1 = r.verts[face.vertex_indices[(k + 1) % face.vertex_count]];
            Vector3 edge, rel, c;
            vec_Sub(&edge, &p1, &p0);
            vec_Sub(&rel, &p, &p0);
            vec_Cross(&c, &edge, &rel);
            if (vec_Dot(&c, &face.normal) < -1e-3f * vec_Magnitude(&edge)) inside = false;
        }
        if (!inside) continue;
        best = f;
        bestT = ft;
    }
    *t = bestT;
    return best;
}
} // namespace

int fvi_Cast(const CastQuery *q, CastResult *res) {
    FviFrameCastCount++;
    *res = CastResult{*q->end, {0, 0, 0}, -1, -1, -1, q->start_room};
    const Vector3 &a = *q->start, &b = *q->end;
    if (!std::isfinite(a.x + a.y + a.z + b.x + b.y + b.z)) return HIT_NONE;
    int room = q->start_room, skip = -1;
    float after = -1e-6f;
    for (int hop = 0; hop < MAX_ROOM_HOPS; hop++) {
        if (room < 0 || room >= MAX_ROOMS || !Rooms[room].used) return HIT_NONE;
        const Room &r = Rooms[room];
        float t;
        int f = NearestFace(r, a, b, skip, after, &t);
        if (f < 0) {
            res->end_room = room;
            return HIT_NONE;
        }
        const RoomFace &face = r.faces[f];
        Vector3 p = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        if (face.portal >= 0 && face.portal < r.portal_count) {
            const Portal &portal = r.portals[face.portal];
            int next = portal.connected_room;
            skip = -1;
            if (next >= 0 && next < MAX_ROOMS && Rooms[next].used) {
                const Room &n = Rooms[next];
                for (int k = 0; k < n.portal_count; k++)
                    if (n.portals[k].connected_room == room) skip = n.portals[k].face;
            }
            room = next;
            after = t;
            continue;
        }
        res->hit_point = p;
        res->hit_normal = face.normal;
        res->hit_face = f;
        res->hit_room = room;
        res->end_room = room;
        return HIT_WALL;
    }
    return HIT_NONE;
}
