/*
 * Draws what has to come after the opaque geometry: faces, objects and effects are queued with
 * their view depth, sorted, and drawn from the deepest to the nearest so that each blends over
 * what lies behind it. With a hardware renderer, render_QueueRoomObjects fills the list room by
 * room and postrender_Draw draws and empties it. The software renderer takes another path: a
 * room's objects and effects are sorted in a local list and drawn at once. A face drawn late
 * borrows the front of the shared point pool, so the pool's contents must be finished with, or
 * saved by the caller.
 */
#include "view/postrender.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/clock.h"
#include "core/gamestate.h"
#include "core/math/fixangle.h"
#include "core/math/vecmat.h"
#include "core/trace.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "robots/weapon.h"
#include "view/objrender.h"
#include "view/render.h"
#include "world/room.h"

PostRenderEntry PostRenderList[MAX_POSTRENDER];
int PostRenderCount = 0;

namespace {
Vector3 PostEye;
Matrix3 PostMatrix;
int PostStartRoom = -1;

// The sphere test's side planes, for the field of view they were built for.
float PlanesFov = -1;
Vector3 PlaneRight, PlaneLeft, PlaneTop, PlaneBottom;

bool ValidRoom(int r) {
    return r >= 0 && r <= highest_room && r < MAX_ROOMS && Rooms[r].used;
}

const WeaponDef *WeaponOf(const Object *obj) {
    return obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS ? &Weapons[obj->id] : nullptr;
}

// The object an observing viewer watches, which it does not see.
const Object *Watched() {
    const Object *v = ViewerObject;
    if (!v || v->type != OBJ_OBSERVER || v->id >= MAX_PLAYERS) return nullptr;
    int o = Players[v->id].observe_object;
    return o >= 0 && o < MAX_OBJECTS ? &Objects[o] : nullptr;
}

} // namespace

void postrender_Reset() {
    trace_Record("postrender_Reset");
    PostRenderCount = 0;
}

float render_ObjectRadius(const Object *obj) {
    const WeaponDef *w = WeaponOf(obj);
    // A tracer's line reaches back toward its parent: as far as the shot flies in a second.
    if (w && (w->flags & WF_TRACER)) return w->phys.velocity.z;
    return obj->size;
}

bool render_IsBeam(const Object *obj) {
    const WeaponDef *w = WeaponOf(obj);
    return w && (w->flags & WF_BEAM);
}

// The room is -1 for objects and effects because postrender_Draw looks up their room when it draws
// them. Once the list is full, entries already queued stay and later ones are refused.
bool postrender_Add(uint8_t kind, int index, int room, float depth) {
    if (PostRenderCount >= MAX_POSTRENDER) return false;
    PostRenderList[PostRenderCount++] =
        PostRenderEntry{kind, static_cast<int16_t>(index), static_cast<int16_t>(room), depth};
    return true;
}

bool postrender_AddFace(int room, int face, float depth) {
    return postrender_Add(PRK_FACE, face, room, depth);
}

// The tests run from the cheapest on: the centre's clip codes, its depth, then the side planes its
// codes point at. The depth is written even when the answer is 0.
int render_SphereVisible(const Vector3 *centre, float r, float *depth) {
    ViewPoint p;
    ClipCodes codes = xform_TransformPoint(&p, centre);
    if (depth) *depth = p.z;
    if (!codes) return 1;
    // The view space is scaled; depth is not.
    if (p.z < -r) return 0;
    float far = xform_FarDistance();
    if (far != XFORM_NO_FAR && p.z > r + far) return 0;
    if (RenderFov != PlanesFov) {
        PlanesFov = RenderFov;
        // There are about 182 angle units to a degree (65536 / 360). A field of view of 90 gives
        // 45 * 182 = 8190, close to an eighth of a turn.
        Angle16 a = static_cast<Angle16>(static_cast<int>(RenderFov * 0.5f * 182));
        // Each side's outward normal: the view's axis turned out by half the field of view. Our matrices
        // hold the turned frame's axes as rows, so the turn runs the other way round.
        Matrix3 m;
        mat_FromAngles(&m, 0, a, 0);
        PlaneRight = m.r;
        mat_FromAngles(&m, 0, static_cast<Angle16>(-a), 0);
        PlaneLeft = Vector3{-m.r.x, -m.r.y, -m.r.z};
        mat_FromAngles(&m, static_cast<Angle16>(-a), 0, 0);
        PlaneTop = m.u;
        mat_FromAngles(&m, a, 0, 0);
        PlaneBottom = Vector3{-m.u.x, -m.u.y, -m.u.z};
    }
    // The eye of the view being drawn: small views and mirrors draw other eyes within one frame.
    const Vector3 &eye = XformViewPosition;
    const Matrix3 &view = XformViewMatrix;
    // The centre is taken into the view's axes without the view's scaling, so its distance from a
    // plane can be compared with the radius. At 90 degrees the right plane's normal is about
    // (0.71, 0, -0.71): a centre at (10, 0, 4) lies 4.2 outside it, so a radius of 3 is rejected
    // and one of 5 is kept.
    Vector3 d{centre->x - eye.x, centre->y - eye.y, centre->z - eye.z};
    Vector3 q{vec_Dot(&view.r, &d), vec_Dot(&view.u, &d), vec_Dot(&view.f, &d)};
    if ((codes & OUT_RIGHT) && r < vec_Dot(&PlaneRight, &q)) return 0;
    if ((codes & OUT_LEFT) && r < vec_Dot(&PlaneLeft, &q)) return 0;
    if ((codes & OUT_ABOVE) && r < vec_Dot(&PlaneTop, &q)) return 0;
    if ((codes & OUT_BELOW) && r < vec_Dot(&PlaneBottom, &q)) return 0;
    return 1;
}

void postrender_Sort() {
    render_QuickSort(PostRenderList, PostRenderCount, [](const PostRenderEntry &e) { return e.depth; });
}

void postrender_SetupRoomFog(Room *room) {
    if (room->flags & ROOMF_FOG) render_SetupRoomFog(room);
}

void postrender_DrawFace(int r, int f, bool noDepthWrite) {
    if (!ValidRoom(r)) return;
    Room *room = &Rooms[r];
    if (f < 0 || f >= room->face_count) return;
    // With this set, render_DrawFace would leave scorch marks in a queue that
    // render_DrawRoomQueues does not draw, and could leave the lightmap to a second pass that is
    // not run here. It is put back at the end.
    bool limited = RendererStateLimited;
    RendererStateLimited = false;
    // The pool is free by now: the face's vertices go to the records of their own numbers.
    if (room->vertex_count < MAX_TRANSFORMED_POINTS - 1) {
        // A first point of 0 makes vertex v of the room use record v of the pool. Just this face's
        // records are filled, so no other face of the room may be drawn until the place is given
        // up below.
        room->first_point = 0;
        const RoomFace *face = &room->faces[f];
        for (int i = 0; i < face->vertex_count; i++) {
            int v = face->vertex_indices[i];
            ViewPoint vp;
            vp.codes = xform_TransformPoint(&vp, &room->verts[v]);
            xform_PointToScreen(&vp);
            TransformedPoint &t = RenderPoints[v];
            t = TransformedPoint{vp.sx, vp.sy, vp.codes, vp.flags, vp.x, vp.y, vp.z};
        }
        postrender_SetupRoomFog(room);
        if (noDepthWrite) renderer_SetDepthWrite(false);
        render_RoomPulse(room);
        render_DrawFace(room, f);
        render_DrawRoomQueues(room);
        room->first_point = FIRST_POINT_NONE;
    }
    RendererStateLimited = limited;
    if (noDepthWrite) renderer_SetDepthWrite(true);
}

void postrender_Draw(int startRoom) {
    trace_Record("postrender_Draw");
    PostEye = XformViewPosition;
    PostMatrix = XformViewMatrix;
    PostStartRoom = startRoom;
    postrender_Sort();
    // The sort is ascending, so the walk runs from the end to draw the deepest entry first.
    for (int i = PostRenderCount - 1; i >= 0; i--) {
        const PostRenderEntry &e = PostRenderList[i];
        if (e.kind == PRK_EFFECT) {
            if (e.index >= 0 && e.index < MAX_VIS_EFFECTS && VisEffects && VisEffects[e.index].in_use) {
                const VisEffect &v = VisEffects[e.index];
                if (ValidRoom(v.room)) postrender_SetupRoomFog(&Rooms[v.room]);
                viseffect_DrawOne(e.index);
            }
        } else if (e.kind == PRK_FACE) {
            postrender_DrawFace(e.room, e.index, true);
        } else if (e.index >= 0 && e.index < MAX_OBJECTS) {
            Object *obj = &Objects[e.index];
            if (ValidRoom(obj->room)) postrender_SetupRoomFog(&Rooms[obj->room]);
            render_DrawObject(obj);
        }
    }
    PostRenderCount = 0;
    renderer_EnableFog(false);
    if (RendererHardware) {
        render_DrawFaceGlows();
        renderer_SetDepthWrite(true);
        renderer_EnableDepthTest(true);
    }
    renderer_SetOverlayMode(OVERLAY_NONE);
}

void render_QueueRoomObjects(int r) {
    if (!ValidRoom(r)) return;
    if (!RendererHardware) {
        render_DrawRoomObjectsDirect(&Rooms[r]);
        return;
    }
    // A mirror's reflections draw their objects directly from render_DrawMirrorRoom; queued here
    // they would appear unreflected.
    if (RenderMirrorPass) return;
    const Object *watched = Watched();
    for (int o = Rooms[r].first_object; o >= 0 && o < MAX_OBJECTS; o = Objects[o].next_in_room) {
        Object *obj = &Objects[o];
        if (obj->render_type != RT_NONE && obj != ViewerObject && obj != watched) {
            float radius = render_ObjectRadius(obj);
            float depth;
            if (render_IsBeam(obj)) {
                // A beam skips the sphere test but still needs a depth to take its place in the
                // order.
                depth = xform_PointDepth(&obj->pos);
                postrender_Add(PRK_OBJECT, o, -1, depth);
            } else if (render_SphereVisible(&obj->pos, radius, &depth)) {
                postrender_Add(PRK_OBJECT, o, -1, depth);
            }
        }
        // A link to itself would loop for ever, so it ends the walk.
        if (obj->next_in_room == o) break;
    }
    for (int v = Rooms[r].first_effect; VisEffects && v >= 0 && v < MAX_VIS_EFFECTS; v = VisEffects[v].next) {
        const VisEffect &ve = VisEffects[v];
        float depth;
        if (ve.in_use && !(ve.flags & VF_DEAD) && render_SphereVisible(&ve.pos, ve.size, &depth))
            postrender_Add(PRK_EFFECT, v, -1, depth);
        if (ve.next == v) break;
    }
}

void render_DrawRoomObjectsDirect(Room *room) {
    if (RenderMirrorPass) {
        render_DrawRoomObjectsMirrored(room);
        return;
    }
    struct Direct {
        int kind, index;
        float depth;
    };
    // The list is static to keep its 2000 entries off the stack, so this function must not be
    // entered again while it runs.
    static Direct list[MAX_DIRECT_RENDER];
    int n = 0;
    for (int o = room->first_object; o >= 0 && o < MAX_OBJECTS && n < MAX_DIRECT_RENDER;
         o = Objects[o].next_in_room) {
        Object *obj = &Objects[o];
        if (obj->render_type != RT_NONE && (obj != ViewerObject || RenderMirrorPass)) {
            float depth = xform_PointDepth(&obj->pos);
            if (RenderMirrorPass || render_IsBeam(obj) ||
                render_SphereVisible(&obj->pos, render_ObjectRadius(obj), &depth))
                list[n++] = Direct{PRK_OBJECT, o, depth};
        }
        if (obj->next_in_room == o) break;
    }
    for (int v = room->first_effect; VisEffects && v >= 0 && v < MAX_VIS_EFFECTS && n < MAX_DIRECT_RENDER;
         v = VisEffects[v].next) {
        const VisEffect &ve = VisEffects[v];
        float depth = 0;
        if (ve.in_use && !(ve.flags & VF_DEAD) &&
            (RenderMirrorPass || render_SphereVisible(&ve.pos, ve.size, &depth)))
            list[n++] = Direct{PRK_EFFECT, v, depth};
        if (ve.next == v) break;
    }
    // Depths rise after the sort and the drawing loop counts down, so nearer things are painted
    // over farther ones.
    std::sort(list, list + n, [](const Direct &a, const Direct &b) { return a.depth < b.depth; });
    if (RenderMirrorPass) return;
    for (int i = n - 1; i >= 0; i--) {
        if (list[i].kind == PRK_OBJECT && &Objects[list[i].index] != ViewerObject)
            render_DrawObject(&Objects[list[i].index]);
        else if (list[i].kind == PRK_EFFECT)
            viseffect_DrawOne(list[i].index);
    }
}
