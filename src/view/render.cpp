/*
 * Finds and draws the rooms seen from a starting room. A walk through the portals narrows a screen
 * window at each opening, lists the rooms it reaches and marks their faces and objects;
 * render_DrawMineFromRoom then draws terrain if an opening showed it, then mirrors, then the rooms
 * in reverse order of listing. While a room's faces are drawn, highlights, scorches, fog and glows
 * are queued and handled after them, and translucent faces and objects go to the post-render list.
 * Rooms share one pool of transformed points, found through first_point, and the face flags set by
 * the walk are used up by the drawing.
 */
#include "view/render.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/args.h"
#include "core/gamestate.h"
#include "core/gamecalls.h"
#include "core/trace.h"
#include "core/mem/mem.h"
#include "objects/fireball.h"
#include "objects/player.h"
#include "objects/viseffect.h"
#include "view/decoration.h"
#include "view/objrender.h"
#include "world/fvi.h"
#include "world/lighting.h"
#include "world/specialface.h"
#include "gamedata/gametexture.h"
#include "graphics/3d/clip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/renderer.h"
#include "objects/object.h"
#include "objects/objectflags.h"
#include "view/postrender.h"
#include "view/scorch.h"
#include "world/door.h"
#include "world/doorway.h"
#include "world/lightmapinfo.h"
#include "world/room.h"
#include "world/terrain.h"

bool MotionBlurOn = false;
bool SparklesOn = false;
// TODO: no menu item sets this yet (off: the guided view shows); the options menu has three game toggles
// and which of them governs it is for the menu to settle.
bool GuidedViewOff = false;
int RenderRoomCount = 0;

// Vertex i of a room is at first_point + i. A room has a place here only while its first_point is
// not FIRST_POINT_NONE.
TransformedPoint RenderPoints[MAX_TRANSFORMED_POINTS];
int RenderPointCount = 0;
int16_t RenderRoomList[MAX_RENDER_ROOMS];
// 0 when not reached, 1 once the walk has listed the room, 255 after it has been drawn.
uint8_t RenderRoomListed[MAX_ROOMS];
// The portal depth of a room on the walk's present path, and 255 off it. Enter puts 255 back on
// leaving, so a room can be reached again through another opening but the walk does not turn back
// along its own path.
uint8_t RenderRoomDepth[MAX_ROOMS];
// The frame in which the room's back faces were last marked; it keeps render_MarkBackFaces to one
// run per room and frame.
uint32_t RenderRoomStamp[MAX_ROOMS];
// Left, top, right and bottom of the screen area that holds the openings to the outside, grown by
// each one found.
int RenderTerrainWindow[4];
bool RenderTerrainSeen = false;
// Counts portals looked at, by the main walk and by the mirror walks after it. It is reset only in
// render_BuildVisibleRooms, so all of them share one allowance of MAX_PORTAL_STEPS.
int RenderPortalSteps = 0;
int RenderTransforms = 0;
int16_t RenderMirrorRooms[MAX_ROOMS];
int RenderMirrorRoomCount = 0;
bool RenderMirrorPass = false;
int RenderMirrorRoom = -1;
bool RenderOutlineMode = false;
bool RenderObjectOutlineMode = false;
float RenderRoomPulse = 1.0f;
RenderPair RenderPairs[RENDER_PAIR_BUFFER_SIZE];

namespace {

// Texture flags the view reads beyond those the texture module acts on.
enum : uint32_t {
    TF_SPECULAR_MASK = 0x1C,
    TF_ALPHA_MAP = 0x4000,
    TF_ADDITIVE = 0x200000,
    TF_LIGHTMAP_ADD = 0x8000000,
    TF_MIRROR = 0x400000,
    TF_SPECULAR_ALWAYS = 0x80000000u,
};
// Door definition flag: the door can be seen through while closed.
constexpr uint8_t DOOR_SEE_THROUGH = 0x2;
// Window codes of screen points against a window.
enum : uint8_t { WIN_LEFT = 0x1, WIN_RIGHT = 0x2, WIN_BOTTOM = 0x4, WIN_TOP = 0x8, WIN_BEHIND = 0x80 };

// An outside room's box, projected once per walk and then compared with many windows. Non-zero
// and_codes mean the whole box is out of view; straddle means part of it is behind the eye, so its
// screen points cannot be used to reject it.
struct OutsideEntry {
    int16_t room;
    uint8_t and_codes;
    uint8_t straddle;
    float sx[8], sy[8];
};
OutsideEntry OutsideTable[MAX_ROOMS];
// -1 until the present walk has collected the outside rooms.
int OutsideCount = -1;

// The view of the current call.
int NoWindows = -1;
bool TerrainCall = false;
int StartRoom = -1;
Vector3 EyePos;
Matrix3 EyeMatrix;

// The window codes of every vertex of the room being marked.
uint8_t VertexCodes[65536];

unsigned ViewSeed = 1;

// The plane of the mirror being drawn: its unit normal and constant.
Vector3 MirrorNormal{0, 0, 1};
// A point p is on the mirror plane when dot(normal, p) + MirrorD is 0; the sum is otherwise its
// signed distance from the plane.
float MirrorD = 0;

constexpr int MAX_GLOW_CANDIDATES = 100;
int GlowCandidates[MAX_GLOW_CANDIDATES][2];
int GlowCandidateCount = 0;
constexpr int MAX_SCORCH_QUEUE = 3000;
// The queues hold face numbers without their room, so each must be drawn and emptied before
// another room's faces are drawn.
int16_t ScorchQueue[MAX_SCORCH_QUEUE];
int ScorchQueueCount = 0;
constexpr int MAX_SPECULAR_QUEUE = 2500;
int16_t SpecularQueue[MAX_SPECULAR_QUEUE];
int SpecularQueueCount = 0, SpecularVisibleCount = 0;
constexpr int MAX_FOG_QUEUE = 3000;
int16_t FogQueue[MAX_FOG_QUEUE];
int FogQueueCount = 0;

// Turns a five-bit colour channel into 0 to 1: entry i is i / 31, so 31 gives exactly 1.
float ChannelTable[32];
bool ChannelTableBuilt = false;

int RoomIndex(const Room *room) {
    return static_cast<int>(room - Rooms);
}

bool ValidRoom(int r) {
    return r >= 0 && r <= highest_room && r < MAX_ROOMS && Rooms[r].used;
}

// A number outside the table gives texture 0, so callers need no null test.
const TextureInfo *Texture(int t) {
    if (t < 0 || t >= MAX_TEXTURES) t = 0;
    return &GameTextures[t];
}

float Dot3(const Vector3 &a, const Vector3 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// True when the face looks away from the eye.
bool FacesAway(const Room *room, const RoomFace *face) {
    // An empty face counts as turned away, which also keeps the read of its first vertex off an
    // empty list.
    if (face->vertex_count == 0) return true;
    const Vector3 &p = room->verts[face->vertex_indices[0]];
    Vector3 d{EyePos.x - p.x, EyePos.y - p.y, EyePos.z - p.z};
    return Dot3(d, face->normal) <= 0;
}

// A point exactly on the window's edge counts as inside. ANDing the codes of several points leaves
// a bit only if all lie beyond the same side: for a window from 100 to 200, points at 50 and 80
// share WIN_LEFT and can be rejected, while 50 and 250 share nothing and may span it.
uint8_t WindowCodes(float sx, float sy, const PortalWindow *w) {
    uint8_t c = 0;
    if (sx < w->left) c |= WIN_LEFT;
    if (sx > w->right) c |= WIN_RIGHT;
    if (sy < w->top) c |= WIN_TOP;
    if (sy > w->bottom) c |= WIN_BOTTOM;
    return c;
}

void AddToMirrorList(int r) {
    if (RenderMirrorRoomCount < MAX_ROOMS)
        RenderMirrorRooms[RenderMirrorRoomCount++] = static_cast<int16_t>(r);
}

// A door stops the view only at position 0 exactly; the slightest opening lets it through. A door
// number outside the table cannot show the see-through flag and counts as solid.
bool DoorClosedSolid(const Room *room) {
    if (!(room->flags & ROOMF_DOOR) || !room->doorway) return false;
    if (room->doorway->position != 0.0f) return false;
    int d = room->doorway->door;
    bool seeThrough = d >= 0 && d < MAX_DOORS && (Doors[d].flags & DOOR_SEE_THROUGH);
    return !seeThrough;
}

// The portal's face may be looked through: an opening, or a drawn window whose texture lets light by.
bool PortalSeeThrough(const Room *room, const Portal *portal) {
    if (!(portal->flags & PORTALF_DRAWN)) return true;
    // Translucent portal faces let the view through only with a hardware renderer; the software
    // renderer treats a drawn portal face as a wall.
    if (!RendererHardware) return false;
    if (portal->face < 0 || portal->face >= room->face_count) return false;
    int t = room->faces[portal->face].texture;
    const TextureInfo *tex = Texture(t);
    if (tex->flags & TF_PROCEDURAL) return true;
    int bm = gametexture_CurrentBitmap(t < 0 || t >= MAX_TEXTURES ? 0 : t, 0, false);
    if (tex->flags & TF_ADDITIVE) return true;
    if (tex->alpha < 1.0f) return true;
    // The alpha of a 4444 bitmap is not used for blending in render_DrawFace either, so such a
    // face hides what is behind it.
    return (tex->flags & TF_ALPHA_MAP) && bitmap_Format(bm) != PIXFMT_4444;
}

// Transforms a face's vertices into view points; false when the face has none or too many.
int TransformFace(const Room *room, const RoomFace *face, ViewPoint *out, ViewPoint **list,
                  ClipCodePair *codes) {
    // With no vertices and_codes stays 0xFF, which reads as wholly out of view, so a caller that
    // tests the codes also rejects an empty face.
    int n = std::min<int>(face->vertex_count, XFORM_MAX_POLYGON_POINTS);
    codes->or_codes = 0;
    codes->and_codes = 0xFF;
    for (int i = 0; i < n; i++) {
        ClipCodes c = xform_TransformPoint(&out[i], &room->verts[face->vertex_indices[i]]);
        out[i].codes = c;
        codes->or_codes |= c;
        codes->and_codes &= c;
        list[i] = &out[i];
    }
    return n;
}

// Scratch points shared by the portal and mirror walks. The recursion may overwrite them because
// each portal is reduced to a PortalWindow before the walk goes on.
ViewPoint PortalPoints[XFORM_MAX_POLYGON_POINTS];
ViewPoint *PortalList[XFORM_MAX_POLYGON_POINTS];
ViewPoint QuadPoints[4];

// The screen bounds of a (clipped) polygon's points, cut to the window; the list's temporary points are
// given back. False when every point lies beyond one side of the window or the bounds are empty, unless
// forced (empty bounds then give the window itself).
bool ScreenBounds(ViewPoint **list, int count, const PortalWindow *window, bool force, PortalWindow *out) {
    uint8_t wand = 0xFF;
    // The bounds start inside out, with left at the full width and right at 0, so the first point
    // in front of the eye sets all four sides.
    PortalWindow pw{static_cast<float>(XformWindowWidth), static_cast<float>(XformWindowHeight), 0, 0};
    for (int i = 0; i < count; i++) {
        ViewPoint *p = list[i];
        xform_PointToScreen(p);
        if (p->codes & OUT_BEHIND) {
            // A point behind the eye has no screen place and can vote only for WIN_BEHIND. If all
            // points are behind, that bit survives and the polygon is rejected; one point in front
            // clears it.
            wand &= WIN_BEHIND;
            continue;
        }
        wand &= WindowCodes(p->sx, p->sy, window);
        pw.left = std::min(pw.left, p->sx);
        pw.right = std::max(pw.right, p->sx);
        pw.top = std::min(pw.top, p->sy);
        pw.bottom = std::max(pw.bottom, p->sy);
    }
    // The points are given back here, ahead of the returns below, so that no path keeps temporary
    // points of the clipper.
    xform_ReleaseTempPoints(list, count);
    if (wand && !force) return false;
    // The opening can only narrow the window it is seen through: bounds of 50 to 300 in a window
    // of 100 to 200 give 100 to 200.
    pw.left = std::max(pw.left, window->left);
    pw.top = std::max(pw.top, window->top);
    pw.right = std::min(pw.right, window->right);
    pw.bottom = std::min(pw.bottom, window->bottom);
    // A crafted level could otherwise walk every path through windows of no size.
    if (!(pw.left <= pw.right) || !(pw.top <= pw.bottom)) {
        if (!force) return false;
        pw = *window;
    }
    *out = pw;
    return true;
}

// The screen bounds of a portal's polygon (or a combined group's four extremes); false when it has no point
// in front of the eye or lies wholly outside the window (unless forced).
bool PortalWindowOf(const Room *room, int pi, const PortalWindow *window, bool force, PortalWindow *out) {
    const Portal *portal = &room->portals[pi];
    const Room *conn = &Rooms[portal->connected_room];
    // Portals grouped for a shared window are treated one by one when they lead into fog, because
    // each fog portal is noted by its own face.
    bool combined = (portal->flags & PORTALF_COMBINED) && !(conn->flags & ROOMF_FOG);
    ViewPoint **list = PortalList;
    int count = 0;
    ClipCodePair codes{0, 0xFF};
    if (!combined) {
        if (portal->face < 0 || portal->face >= room->face_count) return false;
        count = TransformFace(room, &room->faces[portal->face], PortalPoints, PortalList, &codes);
        if (count < 3) return false;
    } else {
        // Just the portal whose number is the group's key opens the window. The other members end
        // here, so the room behind is not entered once for each of them.
        if (portal->combine_key != pi) return false;
        // The group collapses to the four extreme screen points of its members: least x, least y, most x,
        // most y.
        bool any = false;
        ViewPoint best[4];
        for (int q = 0; q < room->portal_count; q++) {
            const Portal *m = &room->portals[q];
            if (!(m->flags & PORTALF_COMBINED) || m->combine_key != portal->combine_key) continue;
            if (m->face < 0 || m->face >= room->face_count) continue;
            const RoomFace *f = &room->faces[m->face];
            if (FacesAway(room, f)) continue;
            ClipCodePair mc{0, 0xFF};
            int n = TransformFace(room, f, PortalPoints, PortalList, &mc);
            // A member wholly off one side is left out; one partly off is clipped first, so its
            // extremes are those of its visible part.
            if (n < 3 || mc.and_codes) continue;
            ViewPoint **pts = PortalList;
            if (mc.or_codes) {
                pts = xform_ClipPolygon(PortalList, &n, &mc);
                if (mc.and_codes || n == 0) {
                    xform_ReleaseTempPoints(pts, n);
                    continue;
                }
            }
            for (int i = 0; i < n; i++) {
                ViewPoint *p = pts[i];
                xform_PointToScreen(p);
                if (p->codes & OUT_BEHIND) continue;
                // The first point found stands for all four extremes, and later points replace
                // those they exceed.
                if (!any) {
                    for (ViewPoint &b : best)
                        b = *p;
                    any = true;
                    continue;
                }
                if (p->sx < best[0].sx) best[0] = *p;
                if (p->sy < best[1].sy) best[1] = *p;
                if (p->sx > best[2].sx) best[2] = *p;
                if (p->sy > best[3].sy) best[3] = *p;
            }
            xform_ReleaseTempPoints(pts, n);
        }
        if (!any) return false;
        for (int k = 0; k < 4; k++) {
            QuadPoints[k] = best[k];
            // These are copies of points that may already have been given back. Clearing the marks
            // has them projected again and keeps them from being released as pool points.
            QuadPoints[k].flags &= static_cast<uint8_t>(~(VP_SCREEN_DONE | VP_POOLED));
            PortalList[k] = &QuadPoints[k];
            codes.or_codes |= QuadPoints[k].codes;
            codes.and_codes &= QuadPoints[k].codes;
        }
        count = 4;
    }
    if (codes.and_codes && !force) return false;
    if (codes.or_codes && !codes.and_codes) {
        list = xform_ClipPolygon(PortalList, &count, &codes);
        if (count == 0) {
            xform_ReleaseTempPoints(list, count);
            // A forced portal that clips to nothing keeps the whole window instead of closing the
            // way.
            return force ? (*out = *window, true) : false;
        }
    }
    return ScreenBounds(list, count, window, force, out);
}

// Enters a room reached through a portal: marks it in the window and walks on from it.
void Enter(int r, const PortalWindow *w, int depth) {
    // A room is entered only if it is listed already or the list has space, and only if its
    // vertices still fit the pool. Checking both first avoids listing a room that could not be
    // transformed.
    if (!RenderRoomListed[r] && RenderRoomCount >= MAX_RENDER_ROOMS) return;
    if (Rooms[r].first_point == FIRST_POINT_NONE &&
        RenderPointCount + Rooms[r].vertex_count >= FIRST_POINT_NONE)
        return;
    render_MarkRoomInWindow(r, w);
    render_TraversePortals(r, w, depth + 1);
    // The room is off the path again, so other openings may lead to it with a different window.
    RenderRoomDepth[r] = 255;
}

} // namespace

// Traversal ------------------------------------------------------------------------------------------

void render_MakeBoxCorners(Vector3 out[8], const Vector3 *a, const Vector3 *b) {
    // The first four corners have a's z and the last four b's, each set going round the rectangle
    // in the same order.
    out[0] = {a->x, b->y, a->z};
    out[1] = {b->x, b->y, a->z};
    out[2] = {b->x, a->y, a->z};
    out[3] = {a->x, a->y, a->z};
    out[4] = {a->x, b->y, b->z};
    out[5] = {b->x, b->y, b->z};
    out[6] = {b->x, a->y, b->z};
    out[7] = {a->x, a->y, b->z};
}

// Needed when frame numbers may repeat: a room whose stamp equals FrameCount is taken as marked
// and would keep no fresh back-face flags.
void render_ResetRoomFrameStamps() {
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++)
        RenderRoomStamp[r] = 0;
}

// The generator is shared by all users of render_Rand, so seeding it also changes the numbers the
// others get next.
void render_SeedRand(int seed) {
    ViewSeed = static_cast<unsigned>(seed);
}

float render_WobbleAmount(const EffectInfo *e) {
    return std::isfinite(e->hit_value) ? e->hit_value : 0.0f;
}
float render_WobbleScale(const EffectInfo *e) {
    return std::isfinite(e->hit_time) && e->hit_time > 0 ? e->hit_time : 0.0f;
}

float render_ViewWobble() {
    // A hit on the viewer shakes the world by the hit's strength, fading with the time it has left.
    const Object *viewer = ViewerObject;
    if (!viewer || !viewer->effect || !(viewer->effect->flags & EF_HIT_EFFECT)) return 0;
    return render_WobbleScale(viewer->effect) * render_WobbleAmount(viewer->effect);
}

// A linear congruential generator giving 0 to 32767 from the upper bits of its state, so a seed
// repeats its sequence on every run. Seed 1 gives 41 first.
int render_Rand() {
    ViewSeed = ViewSeed * 214013u + 2531011u;
    return static_cast<int>((ViewSeed >> 16) & 0x7FFF);
}

void render_MarkBackFaces(int r, const Vector3 *verts) {
    if (r < 0 || r >= MAX_ROOMS) return;
    uint32_t frame = static_cast<uint32_t>(FrameCount);
    // The eye does not move between the windows of one walk, so a second pass would find the same
    // faces.
    if (RenderRoomStamp[r] == frame) return;
    RenderRoomStamp[r] = frame;
    Room *room = &Rooms[r];
    for (int f = 0; f < room->face_count; f++) {
        RoomFace *face = &room->faces[f];
        if (face->vertex_count == 0) continue;
        const Vector3 &p = verts[face->vertex_indices[0]];
        Vector3 d{EyePos.x - p.x, EyePos.y - p.y, EyePos.z - p.z};
        Vector3 n = face->normal;
        // The vertices passed in a mirror pass are already reflected, and the normal has to be
        // reflected with them or the test would choose the wrong side.
        if (RenderMirrorPass) render_ReflectVector(&n, &face->normal, &MirrorNormal);
        // The flag is only set here. render_DrawRoomFaces clears it as it uses it, and
        // render_DrawMirrorRoom clears it before marking.
        if (Dot3(d, n) <= 0) face->flags |= FACEF_BACKFACE;
    }
}

// The room must already have its place in the pool. The positions are passed separately so that a
// mirror can supply reflected ones while the room's own stay as they are.
void render_TransformRoomVertices(Room *room, const Vector3 *verts) {
    float amount = render_ViewWobble();
    bool wobble = amount != 0;
    for (int i = 0; i < room->vertex_count; i++) {
        Vector3 p = verts[i];
        if (wobble) {
            // The random part runs from -1 to just under 1. A remainder of 750 gives 250 * 0.002 =
            // 0.5, and with an amount of 1 the vertex moves 9.5 units on each axis. One value
            // serves all three axes, so vertices shake along a single diagonal.
            float m = ((render_Rand() % 1000) - 500) * 0.002f * amount;
            p.x += 19 * m;
            p.y -= 19 * m;
            p.z += 19 * m;
        }
        ViewPoint vp{};
        vp.codes = xform_TransformPoint(&vp, &p);
        xform_PointToScreen(&vp);
        TransformedPoint &t = RenderPoints[room->first_point + i];
        t.sx = vp.sx;
        t.sy = vp.sy;
        t.codes = vp.codes;
        t.flags = vp.flags;
        t.x = vp.x;
        t.y = vp.y;
        t.z = vp.z;
    }
    RenderTransforms += room->vertex_count;
}

namespace {
// Gives a room its place in the pool and transforms it; false when the pool is full.
bool TransformIntoPool(Room *room) {
    // The total stays below FIRST_POINT_NONE so that a real place in the 16-bit first_point cannot
    // be mistaken for the marker.
    if (RenderPointCount + room->vertex_count >= FIRST_POINT_NONE) return false;
    room->first_point = static_cast<uint16_t>(RenderPointCount);
    RenderPointCount += room->vertex_count;
    render_TransformRoomVertices(room, room->verts);
    return true;
}

// With all set, every object of the room is marked without a test. The flag is only added, so an
// object seen through any one of several windows stays visible.
void MarkObjects(Room *room, bool all, const PortalWindow *w) {
    for (int o = room->first_object; o >= 0 && o < MAX_OBJECTS; o = Objects[o].next_in_room) {
        Object *obj = &Objects[o];
        bool inside = all;
        if (!inside) {
            // The object's box is kept in world coordinates.
            Vector3 corners[8];
            render_MakeBoxCorners(corners, &obj->box_min, &obj->box_max);
            uint8_t wand = 0xFF;
            for (const Vector3 &c : corners) {
                ViewPoint vp;
                vp.codes = xform_TransformPoint(&vp, &c);
                if (vp.codes & OUT_BEHIND) {
                    // A corner behind the eye cannot be placed on the screen, so the object is
                    // taken as visible.
                    inside = true;
                    break;
                }
                xform_PointToScreen(&vp);
                wand &= WindowCodes(vp.sx, vp.sy, w);
            }
            // This keeps an object unless all eight corners lie beyond one side of the window; a
            // box off a corner of the window may be kept though nothing of it shows.
            if (!wand) inside = true;
        }
        if (inside) obj->flags |= OF_VISIBLE;
        if (obj->next_in_room == o) break;
    }
}

// Faces share vertices, so the codes are worked out once per window and FaceInWindow only looks
// them up. Call this after the room is transformed and again for each new window.
void ComputeVertexCodes(const Room *room, const PortalWindow *w) {
    for (int i = 0; i < room->vertex_count; i++) {
        const TransformedPoint &t = RenderPoints[room->first_point + i];
        VertexCodes[i] =
            (t.codes & OUT_BEHIND) ? static_cast<uint8_t>(WIN_BEHIND) : WindowCodes(t.sx, t.sy, w);
    }
}

// True when the face lies in the window: all in, or some edge crossing a window edge.
bool FaceInWindow(const Room *room, const RoomFace *face, const PortalWindow *w) {
    // A face with no vertices leaves fand at 0xFF and is rejected by the test below.
    uint8_t fand = 0xFF, f_or = 0;
    for (int i = 0; i < face->vertex_count; i++) {
        uint8_t c = VertexCodes[face->vertex_indices[i]];
        fand &= c;
        f_or |= c;
    }
    if (fand) return false;
    if (!f_or) return true;
    // A point behind the eye has no place on the screen, so the edge test cannot be made: a face that
    // reaches behind the eye and is not wholly off one side is taken to be in view, and the clipper
    // cuts it when it is drawn.
    if (f_or & WIN_BEHIND) return true;
    // The window's four edges as line pieces, tried against each edge of the face.
    const float ex[4][4] = {{w->left, w->top, w->right, w->top},
                            {w->right, w->top, w->right, w->bottom},
                            {w->right, w->bottom, w->left, w->bottom},
                            {w->left, w->bottom, w->left, w->top}};
    for (int i = 0; i < face->vertex_count; i++) {
        const TransformedPoint *a = &RenderPoints[room->first_point + face->vertex_indices[i]];
        const TransformedPoint *b =
            &RenderPoints[room->first_point + face->vertex_indices[(i + 1) % face->vertex_count]];
        for (const auto &e : ex)
            if (render_EdgesCross(a, b, e[0], e[1], e[2], e[3])) return true;
    }
    return false;
}
} // namespace

// True when the point where the two lines meet lies on either piece, not necessarily on both. That
// also accepts a face that surrounds the window: its edge from (-100, -100) to (200, -100) meets
// the line of a window side at x = 0 a third of the way along, so t is 1/3. Parallel lines give
// false.
bool render_EdgesCross(const TransformedPoint *a, const TransformedPoint *b, float x1, float y1, float x2,
                       float y2) {
    float den = (b->sx - a->sx) * (y2 - y1) - (b->sy - a->sy) * (x2 - x1);
    if (den == 0) return false;
    float t = ((a->sy - y1) * (x2 - x1) - (a->sx - x1) * (y2 - y1)) / den;
    if (t >= 0 && t <= 1) return true;
    float s = ((a->sy - y1) * (b->sx - a->sx) - (a->sx - x1) * (b->sy - a->sy)) / den;
    return s >= 0 && s <= 1;
}

// May run several times for a room in one walk, once per window, adding marks each time. Back
// faces are marked first because the face loop skips them, and the transform must come before the
// vertex codes, which read the pool.
void render_MarkRoomInWindow(int r, const PortalWindow *w) {
    Room *room = &Rooms[r];
    render_MarkBackFaces(r, room->verts);
    if (room->first_point == FIRST_POINT_NONE && !TransformIntoPool(room)) return;
    // A door room is taken whole, without testing its faces or objects against the window.
    if (room->flags & ROOMF_DOOR) {
        for (int f = 0; f < room->face_count; f++)
            room->faces[f].flags |= FACEF_IN_WINDOW;
        MarkObjects(room, true, w);
        return;
    }
    if (room->mirror_face >= 0 && RenderDetail.mirrorSurfaces) {
        // The mirror was found through an earlier window and the whole room was marked then, so
        // nothing is left to add.
        if (room->flags & ROOMF_MIRROR_VISIBLE) return;
        ComputeVertexCodes(room, w);
        for (int m = 0; m < room->mirror_face_count; m++) {
            int f = room->mirror_faces ? room->mirror_faces[m] : -1;
            if (f < 0 || f >= room->face_count) continue;
            if (FaceInWindow(room, &room->faces[f], w)) {
                room->flags |= ROOMF_MIRROR_VISIBLE;
                AddToMirrorList(r);
                break;
            }
        }
        if (room->flags & ROOMF_MIRROR_VISIBLE) {
            // Once a mirror face shows, the whole room is marked, including faces and objects
            // outside this window.
            for (int f = 0; f < room->face_count; f++)
                room->faces[f].flags |= FACEF_IN_WINDOW;
            MarkObjects(room, true, w);
            return;
        }
    } else {
        // A room with a mirror has its codes already from the mirror test, so both branches leave
        // them ready for the face loop.
        ComputeVertexCodes(room, w);
    }
    for (int f = 0; f < room->face_count; f++) {
        RoomFace *face = &room->faces[f];
        if (face->flags & (FACEF_IN_WINDOW | FACEF_BACKFACE)) continue;
        if (FaceInWindow(room, face, w)) face->flags |= FACEF_IN_WINDOW;
    }
    MarkObjects(room, false, w);
}

// Runs at the first opening to the outside and is reused for the rest of the walk. The far
// distance is set first because the clip codes stored for the boxes depend on it.
int render_CollectOutsideRooms() {
    if (OutsideCount >= 0) return OutsideCount;
    xform_SetFarDistance(xform_ViewDistanceFactor() * RenderDetail.terrainDistance);
    OutsideCount = 0;
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++) {
        if (!Rooms[r].used || !(Rooms[r].flags & ROOMF_OUTSIDE)) continue;
        OutsideEntry &e = OutsideTable[OutsideCount++];
        e.room = static_cast<int16_t>(r);
        Vector3 corners[8];
        render_MakeBoxCorners(corners, &Rooms[r].box_min, &Rooms[r].box_max);
        uint8_t cand = 0xFF;
        bool behind = false, front = false;
        for (int i = 0; i < 8; i++) {
            ViewPoint vp;
            vp.codes = xform_TransformPoint(&vp, &corners[i]);
            cand &= vp.codes;
            if (vp.codes & OUT_BEHIND)
                behind = true;
            else
                front = true;
            // A corner with the behind code may still have a positive depth and a usable screen
            // place, so the bit is dropped before projecting. Corners at or behind the eye get 0,
            // 0.
            vp.codes &= static_cast<uint8_t>(~OUT_BEHIND);
            if (vp.z > 0) {
                xform_PointToScreen(&vp);
            } else {
                vp.sx = vp.sy = 0;
            }
            e.sx[i] = vp.sx;
            e.sy[i] = vp.sy;
        }
        e.straddle = behind && front;
        // A box wholly behind gets a non-zero code and is skipped; one wholly in front keeps the
        // side that all its corners miss, if any. A straddling box gets 0 and passes.
        e.and_codes = e.straddle ? 0 : (behind ? 0x80 : cand);
    }
    return OutsideCount;
}

bool render_OutsideRoomInWindow(int entry, const PortalWindow *w) {
    if (entry < 0 || entry >= OutsideCount) return false;
    const OutsideEntry &e = OutsideTable[entry];
    if (e.straddle) return true;
    uint8_t wand = 0xFF;
    for (int i = 0; i < 8; i++)
        wand &= WindowCodes(e.sx[i], e.sy[i], w);
    return wand == 0;
}

void render_BuildVisibleRooms(int start) {
    EyePos = XformViewPosition;
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++) {
        RenderRoomDepth[r] = 255;
        RenderRoomListed[r] = 0;
        // Places from an earlier view mean nothing once the pool is emptied, so each room must be
        // transformed again.
        Rooms[r].first_point = FIRST_POINT_NONE;
    }
    OutsideCount = -1;
    RenderRoomCount = 0;
    // The mirrors in view are this walk's alone.
    RenderMirrorRoomCount = 0;
    RenderPointCount = 0;
    RenderPortalSteps = 0;
    RenderTransforms = 0;
    if (!ValidRoom(start)) return;
    Room *room = &Rooms[start];
    // The viewer stands in this room, so no portal window limits it; all its faces and objects are
    // marked.
    for (int f = 0; f < room->face_count; f++)
        room->faces[f].flags |= FACEF_IN_WINDOW;
    render_MarkBackFaces(start, room->verts);
    if (room->mirror_face >= 0 && room->mirror_face < room->face_count && RenderDetail.mirrorSurfaces &&
        !(room->faces[room->mirror_face].flags & FACEF_BACKFACE)) {
        room->flags |= ROOMF_MIRROR_VISIBLE;
        AddToMirrorList(start);
    }
    if (!TransformIntoPool(room)) return;
    for (int o = room->first_object; o >= 0 && o < MAX_OBJECTS; o = Objects[o].next_in_room) {
        Objects[o].flags |= OF_VISIBLE;
        if (Objects[o].next_in_room == o) break;
    }
    PortalWindow w{0, 0, static_cast<float>(XformWindowWidth), static_cast<float>(XformWindowHeight)};
    render_TraversePortals(start, &w, 0);
}

void render_TraversePortals(int r, const PortalWindow *window, int depth) {
    Room *room = &Rooms[r];
    // A room reached again keeps its first place in the list, which fixes when it is drawn.
    if (!RenderRoomListed[r]) {
        if (RenderRoomCount >= MAX_RENDER_ROOMS) return;
        RenderRoomList[RenderRoomCount++] = static_cast<int16_t>(r);
    }
    RenderRoomListed[r] = 1;
    RenderRoomDepth[r] = static_cast<uint8_t>(depth);
    // The test is skipped at depth 0, so a viewer inside a door's room can still see out of it.
    if (depth > 0 && DoorClosedSolid(room)) return;
    if (depth >= MAX_PORTAL_DEPTH) return;
    bool outside = room->flags & ROOMF_OUTSIDE;
    for (int pi = 0; pi < room->portal_count; pi++) {
        // Rooms can be reached along many paths, and the number of paths can grow far faster than
        // the number of rooms; the allowance bounds the work.
        if (RenderPortalSteps >= MAX_PORTAL_STEPS) return;
        RenderPortalSteps++;
        const Portal *portal = &room->portals[pi];
        int c = portal->connected_room;
        if (!ValidRoom(c)) continue;
        Room *conn = &Rooms[c];
        bool connOutside = conn->flags & ROOMF_OUTSIDE;
        // Outside rooms are not walked one from another. The branch below enters all those in the
        // window together when an opening to the outside is met.
        if (outside && connOutside) continue;
        if (!PortalSeeThrough(room, portal)) continue;
        if (RenderRoomDepth[c] < RenderRoomDepth[r]) continue;
        // From an outside room into a door the facing and window tests are waived, and the forced
        // window falls back to the whole one.
        bool exception = outside && (conn->flags & ROOMF_DOOR);
        // A combined portal is not tested here, since its own face may look away while another of
        // its group faces the eye; PortalWindowOf tests each member.
        bool combined = (portal->flags & PORTALF_COMBINED) && !(conn->flags & ROOMF_FOG);
        if (!exception && !combined) {
            if (portal->face < 0 || portal->face >= room->face_count) continue;
            if (FacesAway(room, &room->faces[portal->face])) continue;
        }
        PortalWindow pw;
        if (!PortalWindowOf(room, pi, window, exception, &pw)) continue;
        // The connected portal is passed because the fog's boundary is the face on the fog room's
        // side.
        if (conn->flags & ROOMF_FOG) render_NoteFogPortal(c, portal->connected_portal);
        if (connOutside) {
            if (TerrainCall) continue;
            RenderTerrainSeen = true;
            int n = render_CollectOutsideRooms();
            for (int e = 0; e < n; e++) {
                if (OutsideTable[e].and_codes) continue;
                int o = OutsideTable[e].room;
                // The room behind this portal needs no window test, as the opening leads straight
                // to it. Other outside rooms must not lie earlier on the path and must show in the
                // opening.
                if (o != c &&
                    (RenderRoomDepth[o] < RenderRoomDepth[r] || !render_OutsideRoomInWindow(e, &pw)))
                    continue;
                Enter(o, &pw, depth);
            }
            RenderTerrainWindow[0] = std::min(RenderTerrainWindow[0], static_cast<int>(pw.left));
            RenderTerrainWindow[1] = std::min(RenderTerrainWindow[1], static_cast<int>(pw.top));
            RenderTerrainWindow[2] = std::max(RenderTerrainWindow[2], static_cast<int>(pw.right));
            RenderTerrainWindow[3] = std::max(RenderTerrainWindow[3], static_cast<int>(pw.bottom));
        } else {
            Enter(c, &pw, depth);
        }
    }
}

// Drawing --------------------------------------------------------------------------------------------

void render_DrawMineFromRoom(int start, bool, bool terrain) {
    trace_Record("render_DrawMineFromRoom");
    if (NoWindows < 0) NoWindows = args_Find("-NoRenderWindows") ? 1 : 0;
    EyePos = XformViewPosition;
    EyeMatrix = XformViewMatrix;
    StartRoom = start;
    // When the terrain asks for an outside room, portals leading outside are not followed, so the
    // walk does not start the terrain over again.
    TerrainCall = terrain;
    RenderTerrainSeen = false;
    int w = XformWindowWidth, h = XformWindowHeight;
    if (!terrain) {
        // The window starts inside out, so the first opening sets it and later ones enlarge it.
        RenderTerrainWindow[0] = w;
        RenderTerrainWindow[1] = h;
        RenderTerrainWindow[2] = 0;
        RenderTerrainWindow[3] = 0;
    }
    render_BuildVisibleRooms(start);
    bool terrainDrawn = false;
    if (RenderTerrainSeen && !terrain) {
        terrain_DrawVisible(
            true, static_cast<float>(RenderTerrainWindow[0]), static_cast<float>(RenderTerrainWindow[1]),
            static_cast<float>(RenderTerrainWindow[2]), static_cast<float>(RenderTerrainWindow[3]));
        terrainDrawn = true;
        // The rooms give up their places after the terrain is drawn and the pool starts empty.
        // Each is transformed again when render_DrawRoomFaces finds it without a place.
        for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++)
            Rooms[r].first_point = FIRST_POINT_NONE;
        RenderPointCount = 0;
        float distance = xform_ViewDistanceFactor() * RenderDetail.terrainDistance;
        xform_SetFarDistance(distance);
        if (Sky.flags & 0x4) {
            renderer_SetDepthRange(0, distance);
            renderer_EnableFog(true);
            // Fog fills the last 15 percent of the view: at a distance of 1000 it starts at 850
            // and is full at 1000.
            renderer_SetFogRange(0.85f * distance, distance);
            renderer_SetFogColor(Sky.fogColor);
        } else {
            renderer_SetDepthRange(0, 5000);
        }
    }
    // Mirrors come before the rooms because they clear the depth buffer after drawing their
    // reflections, which would wipe the depths of rooms already drawn.
    render_DrawMirrors();
    RenderMirrorRoomCount = 0;
    // The starting room is listed first and so drawn last, over the rooms seen through its
    // openings.
    for (int i = RenderRoomCount - 1; i >= 0; i--) {
        int r = RenderRoomList[i];
        Room *room = &Rooms[r];
        if (RenderOutlineMode) render_DrawRoomOutline(room);
        render_DrawRoom(room);
        RenderRoomListed[r] = 255;
        render_QueueRoomObjects(r);
    }
    renderer_SetOverlayMode(OVERLAY_NONE);
    if (terrainDrawn) renderer_EnableFog(false);
}

// The order matters: scorches lie on the finished faces, highlights are added to them, and fog
// comes last so that it veils both. Each queue is emptied before the next room because it holds
// bare face numbers.
void render_DrawRoom(Room *room) {
    GlowCandidateCount = 0;
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetTextureWrap(WRAP_REPEAT);
    if (!room->used) return;
    render_RoomPulse(room);
    render_DrawRoomFaces(room);
    room->last_render_time = GameClock;
    room->flags &= ~ROOMF_MIRROR_VISIBLE;
    render_CollectFaceGlows(room);
    if (ScorchQueueCount) {
        render_DrawQueuedScorches(room);
        ScorchQueueCount = 0;
    }
    if (SpecularQueueCount) {
        render_DrawSpecular(room);
        SpecularQueueCount = SpecularVisibleCount = 0;
    }
    if (FogQueueCount) {
        render_DrawRoomFog(room);
        FogQueueCount = 0;
    }
}

// Works out the room's brightness factor into RenderRoomPulse, which the face and fog drawing
// read. A caller in the middle of another room's drawing must save the old value and put it back.
void render_RoomPulse(Room *room) {
    float pulse = 1.0f;
    if (room->pulse_time) {
        float t = room->pulse_time * 0.01f;
        float c = room->pulse_offset * 0.01f + GameClock;
        // A wave that climbs from 0 to 1 and falls back, each way taking pulse_time hundredths of
        // a second. With 100 and no offset, a clock of 2.5 leaves 0.5 on the way up, and 3.5
        // leaves 1.5, which folds to 2 - 1.5 = 0.5 on the way down.
        int n = static_cast<int>(c / (2 * t));
        c = (c - n * 2 * t) / t;
        pulse = c <= 1 ? c : 2 - c;
    }
    int r = RoomIndex(room);
    // The light switches ten times a second, and adding the room number puts odd and even rooms in
    // opposite phase. Room 3 at 1.25 seconds gives 15, which is odd, so it is dark.
    if ((room->flags & ROOMF_STROBE) && (static_cast<int>(r + GameClock * 10) & 1)) pulse = 0;
    if (room->flags & ROOMF_FLICKER) {
        // Seeding from the room and the clock makes repeated calls at the same clock value agree,
        // so a room and its reflection flicker together.
        render_SeedRand(static_cast<int>(r + GameClock * 1000));
        if (render_Rand() & 1) pulse = 0;
    }
    RenderRoomPulse = pulse;
}

namespace {
// Indoors a face needs a special face, which holds the lights that shine on it; outside the sun
// serves instead. Reflections get no highlights.
bool SpecularFace(const Room *room, const RoomFace *face, const TextureInfo *tex) {
    return !RenderMirrorPass && RenderDetail.specularMapping && (tex->flags & TF_SPECULAR_MASK) &&
           (face->special_face >= 0 || (room->flags & ROOMF_OUTSIDE));
}

// Uses the transformed vertices, so the room must have its place in the pool.
float AverageDepth(const Room *room, const RoomFace *face) {
    float z = 0;
    for (int i = 0; i < face->vertex_count; i++)
        z += RenderPoints[room->first_point + face->vertex_indices[i]].z;
    return face->vertex_count ? z / face->vertex_count : 0;
}

bool PortalFaceDrawn(const Room *room, const RoomFace *face) {
    if (face->portal < 0 || face->portal >= room->portal_count) return false;
    return room->portals[face->portal].flags & PORTALF_DRAWN;
}

// -1 stands for no lightmap; callers test for it before using the number as a handle.
int LightmapHandleOf(const RoomFace *face) {
    if (!(face->flags & FACEF_LIGHTMAP) || !LightmapInfos || face->lightmap_info >= MAX_LIGHTMAP_INFOS)
        return -1;
    return LightmapInfos[face->lightmap_info].lightmap;
}

// One set of face points serves all the drawing passes. FacePointAt writes place, codes and flags
// and leaves texture coordinates and colours alone, which DrawSpecularFace depends on: its callers
// set those first.
ViewPoint FacePoints[MAX_VERTS_PER_FACE];
ViewPoint *FaceList[MAX_VERTS_PER_FACE];

// Face point i from the room's transformed vertex: its screen and view place and clip codes, with the
// given point flags beside the screen-done mark; listed, and its codes added to the face's.
ViewPoint &FacePointAt(const Room *room, int vertex, int i, uint8_t flags, ClipCodePair *codes) {
    ViewPoint &p = FacePoints[i];
    const TransformedPoint &t = RenderPoints[room->first_point + vertex];
    p.sx = t.sx;
    p.sy = t.sy;
    p.codes = t.codes;
    p.x = t.x;
    p.y = t.y;
    p.z = t.z;
    p.flags = static_cast<uint8_t>((t.flags & VP_SCREEN_DONE) | flags);
    codes->or_codes |= p.codes;
    codes->and_codes &= p.codes;
    FaceList[i] = &p;
    return p;
}
} // namespace

// Draws or postpones each marked face. Opaque faces are drawn here, translucent ones and fog
// openings go to the post-render list, and on a state-limited renderer faces are first gathered so
// that equal textures follow one another.
void render_DrawRoomFaces(Room *room) {
    if (room->first_point == FIRST_POINT_NONE && !TransformIntoPool(room)) return;
    if (room->flags & ROOMF_FOG) render_SetupRoomFog(room);
    int r = RoomIndex(room);
    int pairs = 0;
    for (int f = 0; f < room->face_count; f++) {
        RoomFace *face = &room->faces[f];
        const TextureInfo *tex = Texture(face->texture);
        if (!(face->flags & FACEF_IN_WINDOW) || (face->flags & FACEF_BACKFACE)) {
            // A hidden face of this kind still matters: its light is added at the vertices it
            // shares with visible faces, and without it the highlight would break at the common
            // edge.
            if ((tex->flags & TF_SPECULAR_ALWAYS) && SpecularFace(room, face, tex)) {
                face->flags |= FACEF_SPECULAR_HIDDEN;
                render_QueueSpecularFace(room, f);
            }
            face->flags &= static_cast<uint16_t>(~(FACEF_IN_WINDOW | FACEF_BACKFACE));
            continue;
        }
        if (!RenderMirrorPass) {
            // The marks belong to one drawing. Left set, they would carry over to the next frame,
            // when the face may be out of view.
            face->flags &= static_cast<uint16_t>(~(FACEF_IN_WINDOW | FACEF_BACKFACE));
        } else if (r == RenderMirrorRoom && room->mirror_face >= 0 && room->mirror_face < room->face_count &&
                   face->texture == room->faces[room->mirror_face].texture) {
            // The mirror's own faces are left out of its reflection; they are drawn over it
            // afterwards by render_DrawMirrors.
            continue;
        }
        if (face->flags & FACEF_NOT_DRAWN) continue;
        bool fogCap = false;
        if (face->portal >= 0) {
            bool drawn = PortalFaceDrawn(room, face);
            // An opening with no surface is not drawn, but in a fog room it still has to carry the
            // fog that hides what is beyond.
            if (!drawn && !(room->flags & ROOMF_FOG)) continue;
            fogCap = !drawn;
        }
        // A mirror pass draws these at once, because the post-render list holds a face number only
        // and would draw the face unreflected.
        if (!RenderMirrorPass && (fogCap || (tex->flags & TF_ADDITIVE) || tex->alpha < 1.0f)) {
            postrender_AddFace(r, f, AverageDepth(room, face));
            continue;
        }
        if (RendererStateLimited && pairs < RENDER_PAIR_BUFFER_SIZE) {
            int lm = LightmapHandleOf(face);
            // Sorts by lightmap first and texture second: texture 5 with lightmap 2 gives 5605,
            // and with no lightmap just 5.
            int key = face->texture + (lm >= 0 ? 2800 * lm : 0);
            RenderPairs[pairs++] = {f, key};
        } else {
            render_DrawFace(room, f);
        }
    }
    if (!pairs) return;
    render_SortPairsByKey(RenderPairs, pairs);
    for (int i = pairs - 1; i >= 0; i--)
        render_DrawFace(room, RenderPairs[i].value);
    // Without multitexturing, the faces drawn above have no light yet. A second pass multiplies
    // the lightmaps over them and then restores the wrap and mipmap settings the texture pass
    // expects.
    if (!RendererMultitexture) {
        renderer_SetBlendMode(BLEND_MULTIPLY);
        renderer_SetShadeMode(SHADE_VERTEX);
        renderer_SetLightColorMode(LIGHT_INTENSITY);
        renderer_SetOverlayMode(OVERLAY_NONE);
        renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
        renderer_SetTextureWrap(WRAP_CLAMP);
        renderer_SetMipmapping(false);
        for (int i = pairs - 1; i >= 0; i--)
            render_DrawFaceLightmap(room, RenderPairs[i].value);
        renderer_SetTextureWrap(WRAP_REPEAT);
        renderer_SetMipmapping(true);
    }
}

void render_DrawFace(Room *room, int f) {
    if (f < 0 || f >= room->face_count) return;
    RoomFace *face = &room->faces[f];
    int r = RoomIndex(room);
    // The flag records whether this drawing split the face into a fan. The lightmap, highlight and
    // fog passes read it to cut the face the same way, so it must be fresh for each drawing.
    face->flags &= static_cast<uint16_t>(~FACEF_TRIANGULATE);
    if (NoWindows > 0 && face->portal >= 0) return;
    if (room->first_point == FIRST_POINT_NONE && !TransformIntoPool(room)) return;
    const TextureInfo *tex = Texture(face->texture);
    bool split = room->flags & ROOMF_TRIANGULATE;
    bool specular = SpecularFace(room, face, tex);
    float du = 0, dv = 0;
    if (tex->slide_u != 0) {
        // The offset is the part of the slide period already passed: a period of 4 at clock 10
        // gives 2 whole turns and du = 0.5. A negative period slides the other way. Dropping the
        // whole turns keeps the coordinates small.
        int n = static_cast<int>(GameClock / tex->slide_u);
        du = (GameClock - n * tex->slide_u) / tex->slide_u;
    }
    if (tex->slide_v != 0) {
        int n = static_cast<int>(GameClock / tex->slide_v);
        dv = (GameClock - n * tex->slide_v) / tex->slide_v;
    }
    int n = std::min<int>(face->vertex_count, MAX_VERTS_PER_FACE);
    ClipCodePair codes{0, 0xFF};
    float pulse = RenderRoomPulse;
    for (int i = 0; i < n; i++) {
        // Reflection reverses the turning direction of a polygon, so the vertices are taken in
        // reverse order. The texture coordinates use the same index k to stay with their vertices.
        int k = RenderMirrorPass ? n - 1 - i : i;
        ViewPoint &p =
            FacePointAt(room, face->vertex_indices[k], i, VP_TEXCOORD | VP_INTENSITY | VP_TEXCOORD2, &codes);
        const FaceUV &uv = face->uvs[k];
        p.u = uv.u + du;
        p.v = uv.v + dv;
        p.lu = uv.lm_u;
        p.lv = uv.lm_v;
        p.r = p.g = p.b = pulse;
        p.a = 1;
    }
    // Codes shared by all points mean that the whole face lies off one side of the view.
    if (n < 3 || codes.and_codes) {
        if (specular && (tex->flags & TF_SPECULAR_ALWAYS)) {
            face->flags |= FACEF_SPECULAR_HIDDEN;
            render_QueueSpecularFace(room, f);
        }
        return;
    }
    int lm = LightmapHandleOf(face);
    // Here the light goes into the vertex colours: each vertex takes the lightmap texel under it,
    // scaled by the room's pulse.
    if (RendererNoLightmaps) {
        if (!ChannelTableBuilt) {
            for (int i = 0; i < 32; i++)
                ChannelTable[i] = i / 31.0f;
            ChannelTableBuilt = true;
        }
        const uint16_t *px = lm >= 0 ? lightmap_Pixels(static_cast<LightmapHandle>(lm)) : nullptr;
        int lw = px ? lightmap_Width(static_cast<LightmapHandle>(lm)) : 0;
        int lh = px ? lightmap_Height(static_cast<LightmapHandle>(lm)) : 0;
        for (int i = 0; i < n; i++) {
            ViewPoint &p = FacePoints[i];
            if (px && lw > 0 && lh > 0) {
                // Coordinates outside the lightmap take its edge texel.
                float fx = p.lu * (lw - 1), fy = p.lv * (lh - 1);
                int x = std::isfinite(fx) ? std::clamp(static_cast<int>(fx), 0, lw - 1) : 0;
                int y = std::isfinite(fy) ? std::clamp(static_cast<int>(fy), 0, lh - 1) : 0;
                uint16_t texel = px[y * lw + x];
                float in = p.r;
                // A texel holds red, green and blue in five bits each, red highest: 0x7C00 is full
                // red and no green or blue.
                p.r = ChannelTable[(texel >> 10) & 31] * in;
                p.g = ChannelTable[(texel >> 5) & 31] * in;
                p.b = ChannelTable[texel & 31] * in;
            }
            p.flags |= VP_COLOR;
        }
    }
    int t = face->texture;
    // A destroyed face is drawn with its texture's destroyed form, if that names a texture in the
    // table.
    if ((face->flags & FACEF_DESTROYED) && (tex->flags & TF_DESTROYABLE) && tex->destroyed >= 0 &&
        tex->destroyed < MAX_TEXTURES)
        t = tex->destroyed;
    if (t < 0 || t >= MAX_TEXTURES) t = 0;
    const TextureInfo *drawn = &GameTextures[t];
    int bitmap = gametexture_CurrentBitmap(t, 0, false);
    uint8_t blend = BLEND_OPAQUE;
    if (drawn->flags & TF_ADDITIVE) {
        blend = BLEND_ADD_CONST_TEX;
    } else {
        if (drawn->alpha < 1.0f) blend |= BLEND_CONST;
        if ((drawn->flags & TF_ALPHA_MAP) && bitmap_Format(bitmap) != PIXFMT_4444) blend |= BLEND_TEX;
    }
    renderer_SetBlendMode(blend);
    bool mirrorTexture = room->mirror_face >= 0 && room->mirror_face < room->face_count &&
                         face->texture == room->faces[room->mirror_face].texture;
    int alpha = static_cast<int>(drawn->alpha * 255);
    // A mirror is drawn translucent so its reflection shows through. Where no reflection was drawn
    // behind it, there is nothing to show and it is made opaque.
    if (mirrorTexture && (!RenderDetail.mirrorSurfaces || (RenderMirrorPass && r != RenderMirrorRoom)))
        alpha = 255;
    renderer_SetConstantAlpha(std::clamp(alpha, 0, 255));
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(RendererNoLightmaps ? LIGHT_RGB : LIGHT_INTENSITY);
    if (lm >= 0 && !RendererNoLightmaps && (!RendererStateLimited || RendererMultitexture)) {
        renderer_SetSecondTexture(lm);
        renderer_SetOverlayMode((drawn->flags & TF_ADDITIVE) ? OVERLAY_NONE : OVERLAY_MULTIPLY);
    } else {
        renderer_SetOverlayMode(OVERLAY_NONE);
    }
    int mode = TEXMODE_PERSPECTIVE;
    if (!RendererHardware) {
        // The software renderer can map textures without perspective when all points are at least
        // 35 deep; one nearer point brings perspective back.
        bool far = true;
        for (int i = 0; i < n; i++)
            if (FacePoints[i].z < 35) far = false;
        if (far) mode = TEXMODE_AFFINE;
    }
    renderer_SetTextureMode(mode);
    // Clipping changes a polygon's corners, and with a pulse, fog or highlight laid over it the
    // colours would then spread differently between passes. Splitting it into a fan keeps them the
    // same.
    if (split ||
        (codes.or_codes && (pulse < 1 || (RenderDetail.fog && (room->flags & ROOMF_FOG)) || specular))) {
        face->flags |= FACEF_TRIANGULATE;
        xform_SetFanSplit(true);
    }
    // An opening in a fog room has no surface to draw but counts as drawn, so that it reaches the
    // fog queue below.
    bool fogCap = face->portal >= 0 && (room->flags & ROOMF_FOG) && !PortalFaceDrawn(room, face);
    bool wasDrawn = fogCap;
    if (!fogCap) wasDrawn = xform_RenderPolygon(n, FaceList, bitmap, TEXKIND_BITMAP, &codes) != 0;
    if (!RenderMirrorPass) {
        // A glow needs the main view, a lit face that was really drawn and no portal. The face is
        // only noted here; render_CollectFaceGlows tests afterwards whether the eye can see it.
        if (RenderingMainView && wasDrawn && face->portal < 0 && (face->flags & FACEF_GLOW) &&
            (face->flags & FACEF_LIGHTMAP) && RendererHardware && (drawn->flags & TF_LIGHT) &&
            GlowCandidateCount < MAX_GLOW_CANDIDATES && RenderDetail.coronas) {
            GlowCandidates[GlowCandidateCount][0] = r;
            GlowCandidates[GlowCandidateCount][1] = f;
            GlowCandidateCount++;
        }
        if (specular) {
            if (wasDrawn) {
                render_QueueSpecularFace(room, f);
            } else if (tex->flags & TF_SPECULAR_ALWAYS) {
                face->flags |= FACEF_SPECULAR_HIDDEN;
                render_QueueSpecularFace(room, f);
            }
        }
        if (wasDrawn && (face->flags & FACEF_SCORCHED)) {
            // A state-limited renderer keeps the marks until the room's faces are done, which
            // avoids switching state for each face.
            if (RendererStateLimited) {
                if (ScorchQueueCount < MAX_SCORCH_QUEUE)
                    ScorchQueue[ScorchQueueCount++] = static_cast<int16_t>(f);
            } else {
                scorch_DrawFace(r, f);
            }
        }
        if (wasDrawn && (room->flags & ROOMF_FOG) && RendererHardware) render_QueueFogFace(room, f);
    }
    // The split is a setting of the transform module and would otherwise stay on for later
    // polygons.
    xform_SetFanSplit(false);
    // Only the low eight bits are kept: frame 300 is stored as 44, and the value repeats every 256
    // frames.
    if (wasDrawn) face->last_drawn_frame = static_cast<uint8_t>(FrameCount & 0xFF);
}

// The lightmap half of a two-pass face; render_DrawRoomFaces sets the multiply blend before
// calling it. It has to follow render_DrawFace, whose split flag it reuses so that both passes
// cover the same pixels.
void render_DrawFaceLightmap(Room *room, int f) {
    if (f < 0 || f >= room->face_count || RendererNoLightmaps) return;
    RoomFace *face = &room->faces[f];
    int lm = LightmapHandleOf(face);
    if (lm < 0 || lm >= MAX_LIGHTMAPS) return;
    if (NoWindows > 0 && face->portal >= 0) return;
    const TextureInfo *tex = Texture(face->texture);
    if (tex->flags & TF_ADDITIVE) return;
    int side = Lightmaps[lm].square_size ? Lightmaps[lm].square_size : 1;
    // A lightmap may fill only part of a square texture. At 32 wide in a square of 64 the factor
    // is 0.5, so lm_u = 1 ends at the map's real edge.
    float us = static_cast<float>(lightmap_Width(static_cast<LightmapHandle>(lm))) / side;
    float vs = static_cast<float>(lightmap_Height(static_cast<LightmapHandle>(lm))) / side;
    int n = std::min<int>(face->vertex_count, MAX_VERTS_PER_FACE);
    ClipCodePair codes{0, 0xFF};
    for (int i = 0; i < n; i++) {
        int k = RenderMirrorPass ? n - 1 - i : i;
        ViewPoint &p =
            FacePointAt(room, face->vertex_indices[k], i, VP_TEXCOORD | VP_INTENSITY | VP_COLOR, &codes);
        p.u = face->uvs[k].lm_u * us;
        p.v = face->uvs[k].lm_v * vs;
        p.r = p.g = p.b = p.a = 1;
    }
    if (n < 3 || codes.and_codes) return;
    bool added = tex->flags & TF_LIGHTMAP_ADD;
    if (added) renderer_SetBlendMode(BLEND_ADD_TEX);
    renderer_SetConstantAlpha(std::clamp(static_cast<int>(tex->alpha * 255), 0, 255));
    if (face->flags & FACEF_TRIANGULATE) xform_SetFanSplit(true);
    xform_RenderPolygon(n, FaceList, lm, TEXKIND_LIGHTMAP, &codes);
    xform_SetFanSplit(false);
    // Restores the blend the caller set for the whole pass, which the next face relies on.
    if (added) renderer_SetBlendMode(BLEND_MULTIPLY);
}

// Finishes a single face drawn from the post-render list. Its highlight and fog must be drawn
// while the face still has its place in the pool.
void render_DrawRoomQueues(Room *room) {
    if (SpecularQueueCount) {
        render_DrawSpecular(room);
        SpecularQueueCount = SpecularVisibleCount = 0;
    }
    if (FogQueueCount) {
        render_DrawRoomFog(room);
        FogQueueCount = 0;
    }
}

void render_DrawQueuedScorches(Room *room) {
    if (!RenderDetail.scorchMarks) return;
    scorch_SetDrawState();
    for (int i = 0; i < ScorchQueueCount; i++)
        scorch_DrawFace(RoomIndex(room), ScorchQueue[i]);
    renderer_SetDepthBias(0);
    renderer_SetDepthWrite(true);
}

// Equal keys end up side by side, which is all the callers need; the order among them is not
// relied on.
void render_SortPairsByKey(RenderPair *a, int count) {
    render_QuickSort(a, count, [](const RenderPair &p) { return p.key; });
}

void render_DrawRoomOutline(Room *room) {
    for (int f = 0; f < room->face_count; f++) {
        const RoomFace *face = &room->faces[f];
        uint32_t color =
            (face->flags & FACEF_IN_WINDOW) && !(face->flags & FACEF_BACKFACE) ? 0xFFFFFFu : 0x646464u;
        for (int i = 0; i < face->vertex_count; i++) {
            // Each edge transforms its own two points, so clipping one line cannot change the
            // points of the next.
            ViewPoint a, b;
            a.codes = xform_TransformPoint(&a, &room->verts[face->vertex_indices[i]]);
            b.codes =
                xform_TransformPoint(&b, &room->verts[face->vertex_indices[(i + 1) % face->vertex_count]]);
            if (a.codes & b.codes) continue;
            xform_DrawWorldLine(color, &a, &b);
        }
    }
}

void render_DrawObjectOutline(const Object *obj) {
    // Corner i takes the box's maximum in x, y and z for its bits 1, 2 and 4: an edge joins two corners
    // that differ in one bit.
    const Vector3 &lo = obj->box_min, &hi = obj->box_max;
    ViewPoint p[8];
    for (int i = 0; i < 8; i++) {
        Vector3 c{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        p[i].codes = xform_TransformPoint(&p[i], &c);
    }
    for (int i = 0; i < 8; i++)
        for (int bit = 1; bit < 8; bit <<= 1) {
            // Setting a bit that is already set gives j == i and is skipped, so each of the 12
            // edges is drawn once: corner 1 with bit 2 joins corner 3, while corner 3 with bit 2
            // gives itself.
            int j = i | bit;
            if (j == i || (p[i].codes & p[j].codes)) continue;
            ViewPoint a = p[i], b = p[j];
            xform_DrawWorldLine(0xFFFFFFu, &a, &b);
        }
}

void render_ClearScreenCallback() {
    Game.beginFrame(0, 0, ScreenWidth, ScreenHeight, true, true);
    renderer_ClearToColor(0);
    Game.endFrame();
}

namespace {
// One entry for each fog room seen, with the portal face of least signed distance from the eye.
struct FogEntry {
    int16_t room;
    float closest;
    const RoomFace *face;
    const Room *owner;
};
FogEntry FogEntries[MAX_FOG_ENTRIES];
int FogEntryCount = 0;
// -1 for no fog, 0 when the fog is seen from outside through a portal's plane, 1 when the eye is
// in the fog room.
int FogMode = -1;
Vector3 FogNormal{0, 0, 1};
float FogConstant = 0, FogEyeDistance = 0;
Vector3 FogPoint{0, 0, 0};
} // namespace

void render_ResetFogList() {
    FogEntryCount = 0;
}

// Called by the walk for each opening into a fog room, before any drawing, because
// render_SetupRoomFog later needs the chosen face. When the table is full, a further fog room gets
// no entry and so no fog from outside.
void render_NoteFogPortal(int r, int p) {
    if (!ValidRoom(r)) return;
    Room *room = &Rooms[r];
    if (p < 0 || p >= room->portal_count) return;
    int f = room->portals[p].face;
    if (f < 0 || f >= room->face_count || room->faces[f].vertex_count == 0) return;
    FogEntry *e = nullptr;
    for (int i = 0; i < FogEntryCount; i++)
        if (FogEntries[i].room == r) e = &FogEntries[i];
    if (!e) {
        if (FogEntryCount >= MAX_FOG_ENTRIES) return;
        e = &FogEntries[FogEntryCount++];
        *e = FogEntry{static_cast<int16_t>(r), 10000000.0f, nullptr, room};
    }
    const RoomFace *face = &room->faces[f];
    const Vector3 &v0 = room->verts[face->vertex_indices[0]];
    float dist = Dot3(face->normal, EyePos) - Dot3(face->normal, v0);
    if (dist < e->closest) {
        e->closest = dist;
        e->face = face;
    }
}

void render_SetupRoomFog(Room *room) {
    if (!(room->flags & ROOMF_FOG)) return;
    // Cleared first, so a room for which no plane is found below is drawn without fog and not with
    // the previous room's.
    FogMode = -1;
    if (!RenderDetail.fog) return;
    int r = RoomIndex(room);
    if (r == StartRoom) {
        FogMode = 1;
        // Inside the fog the plane passes through the eye across the view direction, so a point's
        // distance from it is its view depth.
        FogNormal = EyeMatrix.f;
        FogConstant = -Dot3(FogNormal, EyePos);
        FogPoint = EyePos;
        return;
    }
    for (int i = 0; i < FogEntryCount; i++) {
        const FogEntry &e = FogEntries[i];
        if (e.room != r || !e.face) continue;
        FogMode = 0;
        FogNormal = e.face->normal;
        FogPoint = room->verts[e.face->vertex_indices[0]];
        FogConstant = -Dot3(FogNormal, FogPoint);
        FogEyeDistance = Dot3(FogNormal, EyePos) + FogConstant;
        return;
    }
}

int render_FogMode() {
    return FogMode;
}

void render_FogSetup(Vector3 *normal, float *eyeDistance, float *constant, Vector3 *point, int *inside) {
    *normal = FogNormal;
    *eyeDistance = FogEyeDistance;
    *constant = FogConstant;
    *point = FogPoint;
    *inside = FogMode == 1;
}

void render_QueueFogFace(Room *, int f) {
    if (RenderDetail.fog && FogQueueCount < MAX_FOG_QUEUE)
        FogQueue[FogQueueCount++] = static_cast<int16_t>(f);
}

// Gives 0 to 1 from the length of fog between the eye and the point, measured along the view
// direction. render_SetupRoomFog must have run for this room.
float render_FogAlpha(const Room *room, const Vector3 *p) {
    float dist;
    if (FogMode == 1) {
        dist = Dot3(FogNormal, *p) + FogConstant;
    } else if (FogMode == 0) {
        float den = FogEyeDistance - (Dot3(FogNormal, *p) + FogConstant);
        // A line of sight along the plane has no crossing: no fog.
        if (den == 0) return 0;
        // The part of the line from eye to point that lies before the plane. With the eye at -10
        // and the point at 30, t is -10 / -40 = 0.25. If the point is 40 deep straight ahead, 30
        // of that is fog, and a fog depth of 60 gives an alpha of 0.5.
        float t = FogEyeDistance / den;
        Vector3 q{EyePos.x + t * (p->x - EyePos.x), EyePos.y + t * (p->y - EyePos.y),
                  EyePos.z + t * (p->z - EyePos.z)};
        dist = Dot3(EyeMatrix.f, *p) - Dot3(EyeMatrix.f, q);
    } else {
        return 0;
    }
    if (!std::isfinite(dist)) return 0;
    // A fog of no depth is opaque at once.
    if (!(room->fog_depth > 0)) return 1;
    return std::clamp(dist / room->fog_depth, 0.0f, 1.0f);
}

// Lays the fog's colour over the faces already drawn, with the alpha worked out at each vertex.
// Depth is not written, as the same surfaces have set it already.
void render_DrawRoomFog(Room *room) {
    if (FogMode == -1) return;
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetBlendMode(BLEND_VERTEX);
    renderer_SetConstantAlpha(255);
    renderer_SetDepthWrite(false);
    auto channel = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255); };
    renderer_SetSolidColor(channel(room->fog_r) << 16 | channel(room->fog_g) << 8 | channel(room->fog_b));
    for (int q = 0; q < FogQueueCount; q++) {
        int f = FogQueue[q];
        if (f < 0 || f >= room->face_count) continue;
        const RoomFace *face = &room->faces[f];
        int n = std::min<int>(face->vertex_count, MAX_VERTS_PER_FACE);
        ClipCodePair codes{0, 0xFF};
        for (int i = 0; i < n; i++) {
            ViewPoint &p = FacePointAt(room, face->vertex_indices[i], i, VP_COLOR, &codes);
            p.r = room->fog_r;
            p.g = room->fog_g;
            p.b = room->fog_b;
            // The fog dims with the room's light, so a dark pulse does not leave it glowing.
            p.a = render_FogAlpha(room, &room->verts[face->vertex_indices[i]]) * RenderRoomPulse;
        }
        if (n < 3 || codes.and_codes) continue;
        if (face->flags & FACEF_TRIANGULATE) xform_SetFanSplit(true);
        xform_RenderPolygon(n, FaceList, 0, TEXKIND_BITMAP, &codes);
        xform_SetFanSplit(false);
    }
    renderer_SetDepthWrite(true);
}

// Specular highlights ---------------------------------------------------------------------------------

namespace {
// Light gathered at one vertex from the smooth faces that meet there; used tells whether the sums
// belong to the present room.
struct SpecularSum {
    float r, g, b;
    int32_t used;
};
// Per room vertex; grown to the largest room drawn.
std::vector<SpecularSum> SpecularSums;
// The vertices touched in this room, so that only their marks need clearing afterwards.
std::vector<int> SpecularSet;
bool SpecularReady = false;
int16_t SmoothFaces[MAX_SPECULAR_QUEUE];

// The row is chosen by the number of lights and the column by the light, so later lights count for
// less: with two, the second has a weight of 0.66.
const float LightWeights[4][4] = {
    {1, 0, 0, 0}, {1, 0.66f, 0, 0}, {1, 0.66f, 0.33f, 0}, {1, 0.66f, 0.33f, 0.25f}};

// A vector of no length stays zero, which makes the highlight 0 instead of dividing by zero.
Vector3 Normalized(Vector3 v) {
    float m = std::sqrt(Dot3(v, v));
    return m > 0 ? Vector3{v.x / m, v.y / m, v.z / m} : Vector3{0, 0, 0};
}

// The reflection of the light's direction at the surface, dotted with the direction to the eye; the table
// entry of that power, or 0 when it turns away.
float Highlight(const float *table, const Vector3 &toLight, const Vector3 &n, const Vector3 &toEye) {
    // Callers pass the direction from the light to the surface, so the reflected vector leaves the
    // surface and can be compared with the direction to the eye.
    float ln = Dot3(toLight, n);
    Vector3 r{toLight.x - 2 * ln * n.x, toLight.y - 2 * ln * n.y, toLight.z - 2 * ln * n.z};
    float c = std::min(Dot3(toEye, r), 1.0f);
    if (!(c > 0)) return 0;
    // The cosine was cut to at most 1, so the index runs from 0 to 4095: 0.5 reads entry 2047. The
    // table holds the power, which spares a call to pow for each vertex and light.
    return table[static_cast<int>(c * 4095)];
}

const float *PowerTable(uint32_t flags) {
    if (flags & 0x10) return LightPow14Table;
    if (flags & 0x8) return LightPow4Table;
    return LightPow6Table;
}

// The texture coordinates and colours must already be in FacePoints, at the same positions as the
// face's vertices.
void DrawSpecularFace(const Room *room, const RoomFace *face, int bitmap) {
    int n = std::min<int>(face->vertex_count, MAX_VERTS_PER_FACE);
    ClipCodePair codes{0, 0xFF};
    for (int i = 0; i < n; i++)
        FacePointAt(room, face->vertex_indices[i], i, VP_TEXCOORD | VP_COLOR, &codes);
    if (n < 3 || codes.and_codes) return;
    if (face->flags & FACEF_TRIANGULATE) xform_SetFanSplit(true);
    xform_RenderPolygon(n, FaceList, bitmap, TEXKIND_BITMAP, &codes);
    xform_SetFanSplit(false);
}

// Follows render_DrawFace in its choice of the destroyed texture, so the highlight's mask matches
// the image on the face.
int SpecularBitmap(const RoomFace *face) {
    int t = face->texture < 0 || face->texture >= MAX_TEXTURES ? 0 : face->texture;
    const TextureInfo *tex = &GameTextures[t];
    if ((face->flags & FACEF_DESTROYED) && (tex->flags & TF_DESTROYABLE) && tex->destroyed >= 0 &&
        tex->destroyed < MAX_TEXTURES)
        t = tex->destroyed;
    return gametexture_CurrentBitmap(t, 0, false);
}
} // namespace

void render_QueueSpecularFace(Room *room, int f) {
    if (f < 0 || f >= room->face_count) return;
    RoomFace *face = &room->faces[f];
    // OpenGL draws no highlights; a full queue takes no more.
    if (RendererDriver == DRIVER_OPENGL || SpecularQueueCount >= MAX_SPECULAR_QUEUE) {
        face->flags &= static_cast<uint16_t>(~FACEF_SPECULAR_HIDDEN);
        return;
    }
    SpecularQueue[SpecularQueueCount++] = static_cast<int16_t>(f);
    // Hidden faces are queued only to lend light to their neighbours. If none of the queued faces
    // is visible, render_DrawSpecular can skip the work.
    if (!(face->flags & FACEF_SPECULAR_HIDDEN)) SpecularVisibleCount++;
}

int render_SpecularQueued() {
    return SpecularQueueCount;
}

// Works in two rounds. Flat faces are drawn as soon as their light is known; smooth faces first
// add their light into per-vertex sums and are drawn once all faces have contributed.
void render_DrawSpecular(Room *room) {
    if (!RendererHardware) return;
    if (SpecularVisibleCount == 0) {
        // Only hidden faces were queued, so nothing would be drawn. Their marks are still cleared,
        // or they would count as hidden the next time they are drawn.
        for (int q = 0; q < SpecularQueueCount; q++)
            if (SpecularQueue[q] >= 0 && SpecularQueue[q] < room->face_count)
                room->faces[SpecularQueue[q]].flags &= static_cast<uint16_t>(~FACEF_SPECULAR_HIDDEN);
        return;
    }
    if (!SpecularReady) {
        for (int i = 0; i < 32; i++)
            ChannelTable[i] = i / 31.0f;
        ChannelTableBuilt = true;
        SpecularReady = true;
    }
    if (static_cast<int>(SpecularSums.size()) < room->vertex_count)
        SpecularSums.resize(static_cast<size_t>(room->vertex_count), SpecularSum{0, 0, 0, 0});
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetBlendMode(BLEND_ADD_TEXMASK);
    renderer_SetDepthWrite(false);
    const Vector3 eye = XformViewPosition;
    bool outside = room->flags & ROOMF_OUTSIDE;
    int smooth = 0;
    for (int q = 0; q < SpecularQueueCount; q++) {
        int f = SpecularQueue[q];
        if (f < 0 || f >= room->face_count) continue;
        RoomFace *face = &room->faces[f];
        const TextureInfo *tex = Texture(face->texture);
        int bitmap = SpecularBitmap(face);
        int lm = LightmapHandleOf(face);
        const uint16_t *px = lm >= 0 ? lightmap_Pixels(static_cast<LightmapHandle>(lm)) : nullptr;
        // The highlight is masked by the alpha of a 4444 bitmap and coloured by the lightmap; a
        // face without both has none.
        if (bitmap_Format(bitmap) != PIXFMT_4444 || !px) {
            face->flags &= static_cast<uint16_t>(~FACEF_SPECULAR_HIDDEN);
            continue;
        }
        int lw = lightmap_Width(static_cast<LightmapHandle>(lm)),
            lh = lightmap_Height(static_cast<LightmapHandle>(lm));
        const float *table = PowerTable(tex->flags);
        bool isSmooth = tex->flags & TF_SPECULAR_ALWAYS;
        const SpecialFace *sf = face->special_face >= 0 && face->special_face < MAX_SPECIAL_FACES &&
                                        SpecialFaces[face->special_face].points
                                    ? &SpecialFaces[face->special_face]
                                    : nullptr;
        // A special face records at most four lights.
        int lights = sf ? std::min<int>(sf->point_count, 4) : 0;
        // Smooth faces use their own normal at each vertex where these are recorded, so the
        // highlight curves across the face; otherwise the face's single normal serves.
        bool vertexNormals = isSmooth && sf && (sf->flags & SFF_HAS_NORMALS) && sf->normals;
        int n = std::min<int>(face->vertex_count, MAX_VERTS_PER_FACE);
        for (int i = 0; i < n; i++) {
            int vi = face->vertex_indices[i];
            if (vi < 0 || vi >= room->vertex_count) continue;
            const Vector3 &at = room->verts[vi];
            float fx = face->uvs[i].lm_u * (lw - 1), fy = face->uvs[i].lm_v * (lh - 1);
            int x = std::isfinite(fx) ? std::clamp(static_cast<int>(fx), 0, lw - 1) : 0;
            int y = std::isfinite(fy) ? std::clamp(static_cast<int>(fy), 0, lh - 1) : 0;
            uint16_t texel = px[y * lw + x];
            float base[3] = {ChannelTable[(texel >> 10) & 31], ChannelTable[(texel >> 5) & 31],
                             ChannelTable[texel & 31]};
            Vector3 toEye = Normalized(Vector3{eye.x - at.x, eye.y - at.y, eye.z - at.z});
            float h[3] = {0, 0, 0};
            if (outside) {
                if (Sky.satelliteCount > 0) {
                    const Vector3 &sun = Sky.satellitePositions[0];
                    Vector3 l = Normalized(Vector3{at.x - sun.x, at.y - sun.y, at.z - sun.z});
                    h[0] = h[1] = h[2] = Highlight(table, l, face->normal, toEye);
                }
            } else {
                Vector3 nrm = vertexNormals ? sf->normals[i] : face->normal;
                for (int k = 0; k < lights; k++) {
                    const SpecialPoint &light = sf->points[k];
                    uint16_t c = static_cast<uint16_t>(light.color);
                    // A light of no colour adds nothing; the next keeps its own weight.
                    if (c == 0) continue;
                    Vector3 l =
                        Normalized(Vector3{at.x - light.pos.x, at.y - light.pos.y, at.z - light.pos.z});
                    float v = Highlight(table, l, nrm, toEye) * LightWeights[lights - 1][k];
                    if (v <= 0) continue;
                    // Each channel gathers the light's share and stops at 1. A full red light with
                    // v = 0.5 adds 0.5 to red and nothing to the others.
                    h[0] = std::min(1.0f, h[0] + v * ((c >> 10) & 31) / 31.0f);
                    h[1] = std::min(1.0f, h[1] + v * ((c >> 5) & 31) / 31.0f);
                    h[2] = std::min(1.0f, h[2] + v * (c & 31) / 31.0f);
                }
            }
            // The highlight is scaled by the lightmap's colour at the vertex, so a surface in
            // shadow does not shine.
            float value[3] = {base[0] * h[0], base[1] * h[1], base[2] * h[2]};
            if (isSmooth) {
                SpecularSum &sum = SpecularSums[static_cast<size_t>(vi)];
                // The first touch overwrites whatever another room left there, so the array needs
                // no clearing between rooms.
                if (!sum.used) {
                    sum = SpecularSum{value[0], value[1], value[2], 1};
                    SpecularSet.push_back(vi);
                } else {
                    sum.r += value[0];
                    sum.g += value[1];
                    sum.b += value[2];
                }
            } else {
                ViewPoint &p = FacePoints[i];
                p.u = face->uvs[i].u;
                p.v = face->uvs[i].v;
                p.a = 1;
                p.r = std::min(4 * value[0], 1.0f);
                p.g = std::min(4 * value[1], 1.0f);
                p.b = std::min(4 * value[2], 1.0f);
            }
        }
        if (isSmooth) {
            if (smooth < MAX_SPECULAR_QUEUE) SmoothFaces[smooth++] = static_cast<int16_t>(f);
        } else {
            DrawSpecularFace(room, face, bitmap);
        }
    }
    // Runs after the loop above has seen all queued faces; a vertex drawn earlier would lack the
    // light of faces that came later.
    for (int k = 0; k < smooth; k++) {
        RoomFace *face = &room->faces[SmoothFaces[k]];
        // A hidden face only lent its light to the vertices it shares.
        if (face->flags & FACEF_SPECULAR_HIDDEN) {
            face->flags &= static_cast<uint16_t>(~FACEF_SPECULAR_HIDDEN);
            continue;
        }
        float scale = Texture(face->texture)->light_factor * 1.5f;
        int n = std::min<int>(face->vertex_count, MAX_VERTS_PER_FACE);
        for (int i = 0; i < n; i++) {
            int vi = face->vertex_indices[i];
            const SpecularSum s =
                vi >= 0 && vi < room->vertex_count ? SpecularSums[static_cast<size_t>(vi)] : SpecularSum{};
            ViewPoint &p = FacePoints[i];
            p.u = face->uvs[i].u;
            p.v = face->uvs[i].v;
            p.a = 1;
            p.r = std::min(scale * s.r, 1.0f);
            p.g = std::min(scale * s.g, 1.0f);
            p.b = std::min(scale * s.b, 1.0f);
        }
        DrawSpecularFace(room, face, SpecularBitmap(face));
    }
    // Clears the used marks only where they were set, so the cost follows the vertices lit and not
    // the size of the room.
    for (int vi : SpecularSet)
        SpecularSums[static_cast<size_t>(vi)].used = 0;
    SpecularSet.clear();
    renderer_SetDepthWrite(true);
}

// Face glows -------------------------------------------------------------------------------------------

FaceGlow FaceGlows[MAX_FACE_GLOWS];
// The number of slots in use. They need not lie together, so searches count the used ones they
// pass and stop when all have been seen.
int FaceGlowCount = 0;

namespace {
// The centroid and area of a face from its vertex positions.
void FaceCentroid(const Room *room, const RoomFace *face, Vector3 *centre, float *area) {
    Vector3 c{0, 0, 0};
    float a = 0;
    int n = face->vertex_count;
    if (n < 3) {
        *centre = n ? room->verts[face->vertex_indices[0]] : c;
        *area = 0;
        return;
    }
    const Vector3 &p0 = room->verts[face->vertex_indices[0]];
    // Cuts the face into triangles from its first vertex. Half the length of the cross product is
    // a triangle's area, and each triangle's centre is weighted by it, so a long thin piece does
    // not pull the centre unduly.
    for (int i = 1; i + 1 < n; i++) {
        const Vector3 &p1 = room->verts[face->vertex_indices[i]],
                      &p2 = room->verts[face->vertex_indices[i + 1]];
        Vector3 e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
        Vector3 x{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        float t = 0.5f * std::sqrt(Dot3(x, x));
        c.x += t * (p0.x + p1.x + p2.x) / 3;
        c.y += t * (p0.y + p1.y + p2.y) / 3;
        c.z += t * (p0.z + p1.z + p2.z) / 3;
        a += t;
    }
    if (a > 0) c = Vector3{c.x / a, c.y / a, c.z / a};
    *centre = c;
    *area = a;
}

// A glow outlives the frame that made it, so its room and face numbers are checked again before
// use.
const RoomFace *GlowFace(const FaceGlow &g, const Room **room) {
    if (!ValidRoom(g.room)) return nullptr;
    *room = &Rooms[g.room];
    if (g.face < 0 || g.face >= (*room)->face_count) return nullptr;
    return &(*room)->faces[g.face];
}
} // namespace

// Turns the faces noted by render_DrawFace into glows when nothing blocks the line from the eye to
// them.
void render_CollectFaceGlows(Room *room) {
    const Vector3 eye = XformViewPosition;
    for (int c = 0; c < GlowCandidateCount; c++) {
        int r = GlowCandidates[c][0], f = GlowCandidates[c][1];
        if (!ValidRoom(r) || f < 0 || f >= Rooms[r].face_count) continue;
        const Room *owner = &Rooms[r];
        const RoomFace *face = &owner->faces[f];
        Vector3 centre;
        float area;
        FaceCentroid(owner, face, &centre, &area);
        // The fade divides by the size: a face of no area has no glow.
        if (!(area > 0)) continue;
        // The glow stands a quarter unit off the surface, so that the ray ends before the face
        // itself.
        Vector3 pos{centre.x + 0.25f * face->normal.x, centre.y + 0.25f * face->normal.y,
                    centre.z + 0.25f * face->normal.z};
        float size = 2 * std::sqrt(area);
        // Too near, the glow has no strength: a face with an area of 4 has a size of 4 and gets
        // none within 20 units.
        if (vec_FastDistance(&eye, &pos) < 5 * size) continue;
        int from = ViewerObject ? ViewerObject->room : StartRoom;
        CastQuery q = fvi_Query(&eye, &pos, from, 0, -1, nullptr,
                                CQ_OBJECTS | CQ_NO_END_ROOM | CQ_PLAYERS_AS_SPHERES | CQ_ROBOTS_AS_SPHERES);
        CastResult hit{};
        if (fvi_Cast(&q, &hit) == HIT_NONE) render_AddFaceGlow(r, f, &pos, size);
    }
    GlowCandidateCount = 0;
    (void)room;
}

// A face that already glows is only marked as seen, which keeps its fade. A new one starts at fade
// 0 and grows in.
void render_AddFaceGlow(int room, int face, const Vector3 *pos, float size) {
    int freeSlot = -1, passed = 0, i = 0;
    for (; i < MAX_FACE_GLOWS && passed < FaceGlowCount; i++) {
        FaceGlow &g = FaceGlows[i];
        if (!(g.flags & FGF_IN_USE)) {
            if (freeSlot < 0) freeSlot = i;
            continue;
        }
        passed++;
        if (g.room == room && g.face == face) {
            g.flags |= FGF_SEEN;
            return;
        }
    }
    // The first gap is reused; without one, i is the slot just past those in use. With slots 0 and
    // 2 used, the search ends at i = 3 and takes slot 1.
    int slot = freeSlot >= 0 ? freeSlot : i;
    if (slot >= MAX_FACE_GLOWS) return;
    FaceGlows[slot] = FaceGlow{static_cast<int16_t>(room),
                               static_cast<int16_t>(face),
                               size,
                               *pos,
                               0,
                               static_cast<uint8_t>(FGF_IN_USE | FGF_SEEN)};
    FaceGlowCount++;
}

void render_DrawFaceGlow(int index) {
    if (index < 0 || index >= MAX_FACE_GLOWS) return;
    const FaceGlow &g = FaceGlows[index];
    const Room *croom = nullptr;
    const RoomFace *face = GlowFace(g, &croom);
    if (!face || face->vertex_count == 0) return;
    Room *room = &Rooms[g.room];
    const Vector3 eye = XformViewPosition;
    const Vector3 &v0 = room->verts[face->vertex_indices[0]];
    // Twice the cosine of the viewing angle: full strength up to 60 degrees from the face's
    // normal, then falling to nothing at its edge.
    float u = 2 * Dot3(Normalized(Vector3{eye.x - v0.x, eye.y - v0.y, eye.z - v0.z}), face->normal);
    if (u < 0) return;
    float d = vec_Distance(&eye, &g.pos);
    if (d < 5 * g.size) return;
    // Strength rises from 0 at 5 sizes away to full at 20. For a size of 4 that is from 20 to 80
    // units, and at 50 it is 30 / 60 = 0.5.
    float a = d >= 20 * g.size ? u : u * (d - 5 * g.size) / (15 * g.size);
    a = std::min(a * g.fade, 1.0f);
    float pulse = RenderRoomPulse;
    render_RoomPulse(room);
    // A strength of 1 in a fully lit room gives an alpha of 102, so a glow stays well short of
    // solid.
    int alpha = static_cast<int>(a * RenderRoomPulse * 102);
    RenderRoomPulse = pulse;
    const TextureInfo *tex = Texture(face->texture);
    // A corona type beyond the fireball table names no image.
    int image = 35 + tex->glow_image;
    if (image >= NUM_FIREBALLS) return;
    float c[3] = {tex->r, tex->g, tex->b};
    // Scaling by the strongest channel keeps the hue of a colour brighter than 1, where cutting
    // each channel would wash it out.
    float most = std::max({c[0], c[1], c[2]});
    if (most > 1)
        for (float &v : c)
            v /= most;
    auto channel = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255); };
    int color = channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
    BitmapHandle bm = fireball_RowIsClip(image) ? 0 : Fireballs[image].bitmap;
    int bw = bitmap_Width(bm), bh = bitmap_Height(bm);
    renderer_SetConstantAlpha(static_cast<uint8_t>(std::clamp(alpha, 0, 255)));
    // The ray already decided that the glow can be seen; with the depth test on, nearby walls
    // would cut into the image.
    renderer_EnableDepthTest(false);
    xform_DrawBillboard(&g.pos, g.size, bw > 0 ? g.size * bh / bw : g.size, bm, color);
    renderer_EnableDepthTest(true);
}

void render_DrawFaceGlows() {
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetTextureMode(TEXMODE_AFFINE);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_EnableFog(false);
    // Counting the glows passed ends the loop after the last used slot.
    for (int i = 0, seen = 0; i < MAX_FACE_GLOWS && seen < FaceGlowCount; i++)
        if (FaceGlows[i].flags & FGF_IN_USE) {
            seen++;
            render_DrawFaceGlow(i);
        }
    renderer_SetDepthWrite(true);
    renderer_EnableDepthTest(true);
}

// Runs before the view is drawn and clears the marks that render_AddFaceGlow sets;
// render_FadeGlows must follow the drawing, since it fades whatever is still unmarked.
void render_BeginGlowFrame() {
    trace_Record("render_BeginGlowFrame");
    for (FaceGlow &g : FaceGlows)
        g.flags &= static_cast<uint8_t>(~FGF_SEEN);
}

void render_FadeGlows() {
    trace_Record("render_FadeGlows");
    // A full fade takes a quarter of a second: a frame of 0.05 seconds moves it by 0.2.
    float step = FrameDuration * 4;
    for (FaceGlow &g : FaceGlows) {
        if (!(g.flags & FGF_IN_USE)) continue;
        if (g.flags & FGF_SEEN) {
            g.fade = std::min(g.fade + step, 1.0f);
            continue;
        }
        g.fade -= step;
        // The slot is freed only when the fade falls below 0, and the count drops with it, which
        // keeps FaceGlowCount equal to the slots in use.
        if (g.fade < 0) {
            g.fade = 0;
            g.flags = 0;
            FaceGlowCount--;
        }
    }
}

void render_ResetGlows() {
    trace_Record("render_ResetGlows");
    for (FaceGlow &g : FaceGlows)
        g = FaceGlow{};
    FaceGlowCount = 0;
    GlowCandidateCount = 0;
    render_ResetDecorations();
}

void render_DrawOutsideRoom(int room) {
    trace_Record("render_DrawOutsideRoom");
    render_DrawMineFromRoom(room, true, true);
}

// Mirrors ----------------------------------------------------------------------------------------------

int16_t MirrorRoomList[MAX_MIRROR_ROOMS];
int MirrorRoomListCount = 0;

namespace {
// Marks rooms already in the mirror's list. Unlike the main walk, the mirror walk takes each room
// once, through the first opening that shows it.
uint8_t MirrorVisited[MAX_ROOMS];
std::vector<Vector3> ReflectedVerts;
std::vector<TransformedPoint> SavedPoints;
std::vector<uint16_t> SavedFaceFlags;

// Moves the point by twice its distance from the plane, to the other side. For the plane z = 5,
// with normal (0, 0, 1) and MirrorD = -5, a point at z = 8 gives k = 6 and lands at z = 2.
Vector3 ReflectPoint(const Vector3 &p) {
    float k = 2 * (Dot3(MirrorNormal, p) + MirrorD);
    return Vector3{p.x - k * MirrorNormal.x, p.y - k * MirrorNormal.y, p.z - k * MirrorNormal.z};
}

// The screen bounds of reflected points, clipped; false when nothing of them is in front of the eye or
// (unless forced) within the window.
bool ReflectedWindow(const Room *room, const RoomFace *face, const PortalWindow *window, bool force,
                     PortalWindow *out) {
    // The counterpart of PortalWindowOf for reflected faces; it uses the same scratch points and
    // the same clipping and bounds.
    int n = std::min<int>(face->vertex_count, XFORM_MAX_POLYGON_POINTS);
    if (n < 3) return false;
    ClipCodePair codes{0, 0xFF};
    for (int i = 0; i < n; i++) {
        Vector3 r = ReflectPoint(room->verts[face->vertex_indices[i]]);
        PortalPoints[i] = ViewPoint{};
        PortalPoints[i].codes = xform_TransformPoint(&PortalPoints[i], &r);
        codes.or_codes |= PortalPoints[i].codes;
        codes.and_codes &= PortalPoints[i].codes;
        PortalList[i] = &PortalPoints[i];
    }
    if (codes.and_codes && !force) return false;
    ViewPoint **list = PortalList;
    int count = n;
    if (codes.or_codes && !codes.and_codes) {
        list = xform_ClipPolygon(PortalList, &count, &codes);
        if (count == 0 || codes.and_codes) {
            xform_ReleaseTempPoints(list, count);
            if (!force) return false;
            *out = *window;
            return true;
        }
    }
    return ScreenBounds(list, count, window, force, out);
}

} // namespace

// The mirror form of the direct list: every object (the viewer too) and effect of the room, reflected.
void render_DrawRoomObjectsMirrored(Room *room) {
    struct Entry {
        int kind, index;
        float depth;
    };
    static Entry list[MAX_DIRECT_RENDER];
    int n = 0;
    const Vector3 eye = XformViewPosition;
    for (int o = room->first_object; o >= 0 && o < MAX_OBJECTS && n < MAX_DIRECT_RENDER;
         o = Objects[o].next_in_room) {
        if (Objects[o].render_type != RT_NONE) {
            Vector3 r = ReflectPoint(Objects[o].pos);
            // Sorted by the distance from the eye to the reflected position, since that is where
            // the object will appear.
            list[n++] = Entry{PRK_OBJECT, o, vec_Distance(&r, &eye)};
        }
        if (Objects[o].next_in_room == o) break;
    }
    for (int v = room->first_effect; VisEffects && v >= 0 && v < MAX_VIS_EFFECTS && n < MAX_DIRECT_RENDER;
         v = VisEffects[v].next) {
        const VisEffect &ve = VisEffects[v];
        if (ve.in_use && !(ve.flags & VF_DEAD)) {
            Vector3 r = ReflectPoint(ve.pos);
            list[n++] = Entry{PRK_EFFECT, v, vec_Distance(&r, &eye)};
        }
        if (ve.next == v) break;
    }
    std::sort(list, list + n, [](const Entry &a, const Entry &b) { return a.depth < b.depth; });
    for (int i = n - 1; i >= 0; i--) {
        if (list[i].kind == PRK_EFFECT) {
            VisEffect &ve = VisEffects[list[i].index];
            Vector3 pos = ve.pos, end = ve.end;
            // The effect is moved to its reflected place for the drawing and then put back; the
            // rest of the game must not see the changed position.
            ve.pos = ReflectPoint(pos);
            ve.end = ReflectPoint(end);
            viseffect_DrawOne(list[i].index);
            ve.pos = pos;
            ve.end = end;
            continue;
        }
        Object *obj = &Objects[list[i].index];
        Vector3 pos = obj->pos;
        Matrix3 orient = obj->orient;
        obj->pos = ReflectPoint(pos);
        Matrix3 m = orient;
        // The rear view turned the view, not the ship.
        if (obj == ViewerObject && obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS &&
            (Players[obj->id].flags & PF_REAR_VIEW)) {
            m.r = Vector3{-m.r.x, -m.r.y, -m.r.z};
            m.f = Vector3{-m.f.x, -m.f.y, -m.f.z};
        }
        // All three axes are reflected, so the object's frame changes handedness as a mirror image
        // does.
        render_ReflectVector(&obj->orient.r, &m.r, &MirrorNormal);
        render_ReflectVector(&obj->orient.u, &m.u, &MirrorNormal);
        render_ReflectVector(&obj->orient.f, &m.f, &MirrorNormal);
        uint32_t flags = obj->flags;
        // The walk may not have marked this object, because the viewer need not see it directly.
        // The mark is lent for the drawing and the old flags return afterwards.
        obj->flags |= OF_VISIBLE;
        render_DrawObject(obj);
        obj->flags = flags;
        obj->pos = pos;
        obj->orient = orient;
    }
}

// The normal must have unit length. The result is built in full before it is stored, so out may be
// the same vector as v.
void render_ReflectVector(Vector3 *out, const Vector3 *v, const Vector3 *n) {
    float k = 2 * Dot3(*v, *n);
    *out = Vector3{v->x - k * n->x, v->y - k * n->y, v->z - k * n->z};
}

// All faces that share the mirror face's texture count as parts of the mirror. The old list is
// dropped and the count set to 0 first, so a room without a mirror, or one whose allocation fails,
// ends with an empty list.
void render_BuildMirrorFaceLists() {
    for (int r = 0; r <= highest_room && r < MAX_ROOMS; r++) {
        Room *room = &Rooms[r];
        if (!room->used) continue;
        mem_free(room->mirror_faces);
        room->mirror_faces = nullptr;
        room->mirror_face_count = 0;
        // A mirror face outside the room's faces is no mirror.
        if (room->mirror_face < 0 || room->mirror_face >= room->face_count) continue;
        int texture = room->faces[room->mirror_face].texture;
        int count = 0;
        for (int f = 0; f < room->face_count; f++)
            count += room->faces[f].texture == texture;
        // The count is kept in a byte.
        count = std::min(count, 255);
        room->mirror_faces =
            static_cast<uint16_t *>(mem_malloc(sizeof(uint16_t) * static_cast<size_t>(count)));
        if (!room->mirror_faces) continue;
        int k = 0;
        for (int f = 0; f < room->face_count && k < count; f++)
            if (room->faces[f].texture == texture) room->mirror_faces[k++] = static_cast<uint16_t>(f);
        room->mirror_face_count = static_cast<uint8_t>(count);
    }
}

// For each mirror in view, finds the rooms its reflection shows and draws them reflected. Then the
// depth buffer is cleared and the mirror faces are drawn over the reflections.
void render_DrawMirrors() {
    if (!RendererHardware || !RenderDetail.mirrorSurfaces || RenderMirrorRoomCount == 0) return;
    bool drewAny = false;
    for (int m = 0; m < RenderMirrorRoomCount; m++) {
        int r = RenderMirrorRooms[m];
        RenderMirrorPass = false;
        if (!ValidRoom(r)) continue;
        Room *room = &Rooms[r];
        room->flags &= ~ROOMF_MIRROR_VISIBLE;
        if (room->mirror_face < 0 || room->mirror_face >= room->face_count || !room->mirror_faces ||
            room->mirror_face_count == 0)
            continue;
        if (!(Texture(room->faces[room->mirror_face].texture)->flags & TF_MIRROR)) continue;
        // One mirror face with some part on the screen is enough to draw the reflection.
        bool inView = false;
        for (int k = 0; k < room->mirror_face_count && !inView; k++) {
            int f = room->mirror_faces[k];
            if (f >= room->face_count) continue;
            ClipCodePair codes;
            if (TransformFace(room, &room->faces[f], PortalPoints, PortalList, &codes) >= 3 &&
                !codes.and_codes)
                inView = true;
        }
        if (!inView) continue;
        RenderMirrorPass = true;
        RenderMirrorRoom = r;
        render_BuildMirrorRooms();
        // The mirror's room is first in the list and so drawn last, over the rooms seen beyond it.
        for (int i = MirrorRoomListCount - 1; i >= 0; i--)
            render_DrawMirrorRoom(&Rooms[MirrorRoomList[i]]);
        RenderMirrorPass = false;
        drewAny = true;
    }
    RenderMirrorPass = false;
    RenderMirrorRoom = -1;
    if (!drewAny) return;
    // The reflections left depths that have no meaning for the real rooms. Cleared, they stay in
    // the picture as background while the real geometry is drawn with fresh depths.
    renderer_ClearDepth();
    renderer_SetDepthWrite(true);
    renderer_EnableDepthTest(true);
    for (int m = 0; m < RenderMirrorRoomCount; m++) {
        int r = RenderMirrorRooms[m];
        if (!ValidRoom(r)) continue;
        Room *room = &Rooms[r];
        if (room->mirror_face < 0 || room->mirror_face >= room->face_count || !room->mirror_faces) continue;
        for (int k = 0; k < room->mirror_face_count; k++) {
            int f = room->mirror_faces[k];
            if (f >= room->face_count) continue;
            const RoomFace *face = &room->faces[f];
            uint16_t first = room->first_point;
            TransformedPoint saved[MAX_VERTS_PER_FACE];
            int n = std::min<int>(face->vertex_count, MAX_VERTS_PER_FACE);
            // postrender_DrawFace writes the front records of the pool and resets first_point, but
            // the rooms drawn later still need both. The records this face touches are saved by
            // vertex number and put back.
            for (int i = 0; i < n; i++)
                saved[i] = RenderPoints[face->vertex_indices[i]];
            postrender_DrawFace(r, f, false);
            for (int i = 0; i < n; i++)
                RenderPoints[face->vertex_indices[i]] = saved[i];
            room->first_point = first;
        }
    }
}

void render_BuildMirrorRooms() {
    int r = RenderMirrorRoom;
    MirrorRoomListCount = 0;
    if (!ValidRoom(r)) return;
    MirrorRoomList[MirrorRoomListCount++] = static_cast<int16_t>(r);
    std::fill(MirrorVisited, MirrorVisited + MAX_ROOMS, uint8_t{0});
    MirrorVisited[r] = 1;
    Room *room = &Rooms[r];
    const RoomFace *mf = &room->faces[room->mirror_face];
    // The plane is set here for the whole pass: ReflectPoint, the back-face marking and the clip
    // plane all read it, so it must be set before any of them runs.
    MirrorNormal = mf->normal;
    MirrorD = mf->vertex_count ? -Dot3(MirrorNormal, room->verts[mf->vertex_indices[0]]) : 0;
    PortalWindow full{0, 0, static_cast<float>(XformWindowWidth), static_cast<float>(XformWindowHeight)};
    PortalWindow w{static_cast<float>(XformWindowWidth), static_cast<float>(XformWindowHeight), 0, 0};
    bool any = false;
    for (int k = 0; k < room->mirror_face_count; k++) {
        int f = room->mirror_faces[k];
        if (f >= room->face_count) continue;
        PortalWindow fw;
        if (!ReflectedWindow(room, &room->faces[f], &full, false, &fw)) continue;
        // The window for the walk covers all the mirror's visible faces, so one walk serves them
        // together.
        w.left = std::min(w.left, fw.left);
        w.top = std::min(w.top, fw.top);
        w.right = std::max(w.right, fw.right);
        w.bottom = std::max(w.bottom, fw.bottom);
        any = true;
    }
    if (!any) return;
    w.left = std::max(w.left, 0.0f);
    w.top = std::max(w.top, 0.0f);
    w.right = std::min(w.right, full.right);
    w.bottom = std::min(w.bottom, full.bottom);
    render_TraverseMirrorPortals(r, &w);
}

// Mirrors the main walk with reflected portals. A room is marked on entry and not left again, and
// the portal allowance is whatever the main walk has not used.
void render_TraverseMirrorPortals(int r, const PortalWindow *window) {
    if (!ValidRoom(r)) return;
    Room *room = &Rooms[r];
    if (!MirrorVisited[r]) {
        if (MirrorRoomListCount >= MAX_MIRROR_ROOMS) return;
        MirrorRoomList[MirrorRoomListCount++] = static_cast<int16_t>(r);
        MirrorVisited[r] = 1;
    }
    // A closed solid door hides what lies beyond it, even in the mirror room.
    if (DoorClosedSolid(room)) return;
    bool outside = room->flags & ROOMF_OUTSIDE;
    const Vector3 eye = XformViewPosition;
    for (int pi = 0; pi < room->portal_count; pi++) {
        if (RenderPortalSteps >= MAX_PORTAL_STEPS) return;
        RenderPortalSteps++;
        const Portal *portal = &room->portals[pi];
        int c = portal->connected_room;
        if (!ValidRoom(c) || MirrorVisited[c]) continue;
        Room *conn = &Rooms[c];
        if (outside && (conn->flags & ROOMF_OUTSIDE)) continue;
        if (!PortalSeeThrough(room, portal)) continue;
        if (portal->face < 0 || portal->face >= room->face_count) continue;
        const RoomFace *face = &room->faces[portal->face];
        if (face->vertex_count == 0) continue;
        bool exception = outside && (conn->flags & ROOMF_DOOR);
        if (!exception) {
            Vector3 v0 = ReflectPoint(room->verts[face->vertex_indices[0]]);
            Vector3 nrm;
            render_ReflectVector(&nrm, &face->normal, &MirrorNormal);
            // The portal is turned away from the eye once reflected, so nothing can be seen
            // through it.
            if (Dot3(Vector3{eye.x - v0.x, eye.y - v0.y, eye.z - v0.z}, nrm) <= 0) continue;
        }
        PortalWindow pw;
        if (!ReflectedWindow(room, face, window, exception, &pw)) continue;
        if (conn->first_point == FIRST_POINT_NONE &&
            RenderPointCount + conn->vertex_count >= FIRST_POINT_NONE)
            continue;
        render_TraverseMirrorPortals(c, &pw);
    }
}

void render_DrawMirrorRoom(Room *room) {
    int r = RoomIndex(room);
    int nv = room->vertex_count;
    // A room without a place borrows the free end of the pool. RenderPointCount is not raised, so
    // the next mirrored room reuses the same records.
    bool borrowed = room->first_point == FIRST_POINT_NONE;
    if (borrowed) {
        if (RenderPointCount + nv >= FIRST_POINT_NONE) return;
        room->first_point = static_cast<uint16_t>(RenderPointCount);
    } else {
        // A room with a place must get its own transformed points back after the drawing, because
        // it will still be drawn directly.
        SavedPoints.assign(RenderPoints + room->first_point, RenderPoints + room->first_point + nv);
    }
    SavedFaceFlags.resize(static_cast<size_t>(room->face_count));
    for (int f = 0; f < room->face_count; f++) {
        SavedFaceFlags[static_cast<size_t>(f)] = room->faces[f].flags;
        // The window marks were made for the direct view and do not fit the reflection, so all
        // faces are admitted and only their facing is worked out again.
        room->faces[f].flags =
            static_cast<uint16_t>((room->faces[f].flags | FACEF_IN_WINDOW) & ~FACEF_BACKFACE);
    }
    ReflectedVerts.resize(static_cast<size_t>(nv));
    for (int i = 0; i < nv; i++)
        ReflectedVerts[static_cast<size_t>(i)] = ReflectPoint(room->verts[i]);
    const Room *mroom = &Rooms[RenderMirrorRoom];
    const RoomFace *mf = &mroom->faces[mroom->mirror_face];
    Vector3 back{-MirrorNormal.x, -MirrorNormal.y, -MirrorNormal.z};
    // The clip plane lies in the mirror and its normal points behind it, the side on which the
    // reflected room stands. It holds for the faces and the objects alike and is switched off at
    // the end.
    xform_SetUserClipPlane(true, &mroom->verts[mf->vertex_indices[0]], &back);
    render_TransformRoomVertices(room, ReflectedVerts.data());
    uint32_t stamp = RenderRoomStamp[r];
    // The room may have been marked this frame from its real vertices, and the stamp would stop a
    // second marking. Clearing it forces the marking for the reflected ones; the old value then
    // returns.
    RenderRoomStamp[r] = 0;
    render_MarkBackFaces(r, ReflectedVerts.data());
    RenderRoomStamp[r] = stamp;
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetTextureWrap(WRAP_REPEAT);
    float pulse = RenderRoomPulse;
    render_RoomPulse(room);
    render_DrawRoomFaces(room);
    RenderRoomPulse = pulse;
    if (borrowed)
        room->first_point = FIRST_POINT_NONE;
    else
        std::copy(SavedPoints.begin(), SavedPoints.end(), RenderPoints + room->first_point);
    // The direct drawing still to come needs the marks of the main walk.
    for (int f = 0; f < room->face_count; f++)
        room->faces[f].flags = SavedFaceFlags[static_cast<size_t>(f)];
    // Objects follow the faces while RenderMirrorPass is still set, which sends them to the
    // reflected form of the list.
    render_DrawRoomObjectsDirect(room);
    room->last_render_time = GameClock;
    xform_SetUserClipPlane(false, nullptr, nullptr);
}
