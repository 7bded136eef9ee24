// The indoor renderer: the rooms seen from the viewer's room through chains of portals, the screen window
// each is seen through, and the drawing of their faces with textures and lightmaps; face glows.
#pragma once

#include "core/gamestate.h"

#include <cstdint>
#include <utility>

#include "core/math/vecmat.h"

struct EffectInfo;
struct Object;
struct Room;

// Motion blur and sparkles of the object drawing.
extern bool MotionBlurOn;
extern bool SparklesOn;

// The main view follows the local player's guided weapon unless this is set.
extern bool GuidedViewOff;
// Rooms on the visible-room list of the current view.
extern int RenderRoomCount;

// A screen rectangle in pixels of the current viewport.
struct PortalWindow {
    float left, top, right, bottom;
};

// A room vertex transformed for the current view: the leading fields of a ViewPoint.
struct TransformedPoint {
    float sx, sy;
    uint8_t codes;
    uint8_t flags;
    float x, y, z;
};

constexpr int MAX_RENDER_ROOMS = 100;
constexpr int MAX_TRANSFORMED_POINTS = 65536;
// Room::first_point of a room not transformed this frame; the pool never hands out this index.
constexpr uint16_t FIRST_POINT_NONE = 0xFFFF;
// The most portal steps one traversal takes: a crafted level cannot make the walk explode.
constexpr int MAX_PORTAL_STEPS = 16384;
// Portal paths are cut at this depth (255 marks a room off the path).
constexpr int MAX_PORTAL_DEPTH = 254;

// The point pool shared with the terrain renderer, and the records in use.
extern TransformedPoint RenderPoints[MAX_TRANSFORMED_POINTS];
extern int RenderPointCount;
// The visible-room list, in order of discovery (its count is RenderRoomCount).
extern int16_t RenderRoomList[MAX_RENDER_ROOMS];
// Per room: listed (0 no, 1 listed, 255 drawn), path depth (255 off the path), back-face stamp.
extern uint8_t RenderRoomListed[];
extern uint8_t RenderRoomDepth[];
extern uint32_t RenderRoomStamp[];
// Where the terrain shows through outside portals: left, top, right, bottom, and whether it was seen.
extern int RenderTerrainWindow[4];
extern bool RenderTerrainSeen;
// Portal steps and vertex transforms of the last traversal.
extern int RenderPortalSteps;
extern int RenderTransforms;
// The rooms whose mirror is in view.
extern int16_t RenderMirrorRooms[];
extern int RenderMirrorRoomCount;
// Set while the mirror pass draws; the mirror room it draws.
extern bool RenderMirrorPass;
extern int RenderMirrorRoom;
// The cheat's outline mode.
extern bool RenderOutlineMode;
// The cheat's object outlines: every drawn object's world box is outlined.
extern bool RenderObjectOutlineMode;
// The light pulse of the room being drawn.
extern float RenderRoomPulse;

// Traversal ------------------------------------------------------------------------------------------
void render_BuildVisibleRooms(int room);
void render_TraversePortals(int room, const PortalWindow *window, int depth);
void render_MarkRoomInWindow(int room, const PortalWindow *window);
int render_CollectOutsideRooms();
bool render_OutsideRoomInWindow(int entry, const PortalWindow *window);
// A face edge A-B against a window edge (x1, y1)-(x2, y2): true when either edge's crossing parameter lies
// within it; parallel edges do not cross.
bool render_EdgesCross(const TransformedPoint *a, const TransformedPoint *b, float x1, float y1, float x2,
                       float y2);
void render_MarkBackFaces(int room, const Vector3 *verts);
void render_TransformRoomVertices(Room *room, const Vector3 *verts);
void render_MakeBoxCorners(Vector3 out[8], const Vector3 *a, const Vector3 *b);
// The object outline mode's drawing of an object: the twelve edges of its world box, in white.
void render_DrawObjectOutline(const Object *obj);
// Before another eye is drawn in the same frame: back faces are marked afresh.
void render_ResetRoomFrameStamps();

// Drawing --------------------------------------------------------------------------------------------
// Draws the mine from a start room; terrain is true when the terrain renderer draws a building's rooms.
void render_DrawMineFromRoom(int room, bool viewerNotRobot, bool terrain);
void render_DrawRoom(Room *room);
void render_RoomPulse(Room *room);
void render_DrawRoomFaces(Room *room);
void render_DrawFace(Room *room, int face);
void render_DrawFaceLightmap(Room *room, int face);
void render_DrawQueuedScorches(Room *room);
// Draws and empties the highlight and fog queues a face drawn on its own filled.
void render_DrawRoomQueues(Room *room);
void render_DrawRoomOutline(Room *room);
// The dialog toolkit's frame while a message shows: a black screen.
void render_ClearScreenCallback();

// The view's own random numbers: what is drawn never moves the game's generator.
void render_SeedRand(int seed);
int render_Rand();
// The damage wobble of an effect record: its strength (the hit's value) and its scale (the seconds of the
// hit left), both 0 when not finite.
float render_WobbleAmount(const EffectInfo *e);
float render_WobbleScale(const EffectInfo *e);
// The viewer's wobble, strength times scale; 0 when the viewer is not shaken.
float render_ViewWobble();

// Room fog: the rooms entered through portals this view, each with its nearest entry face (8 at most).
constexpr int MAX_FOG_ENTRIES = 8;
void render_ResetFogList();
void render_NoteFogPortal(int room, int portal);
// Sets the fog of a room for the eye the view was drawn from (mode -1 none, 0 through a plane, 1 inside).
void render_SetupRoomFog(Room *room);
void render_QueueFogFace(Room *room, int face);
void render_DrawRoomFog(Room *room);
// The alpha of a point's fog under the current setup, before the room's pulse.
float render_FogAlpha(const Room *room, const Vector3 *point);
int render_FogMode();
// The current setup for the model drawer: plane normal, the eye's distance and the plane constant, a point on
// the plane, and whether the eye is inside.
void render_FogSetup(Vector3 *normal, float *eyeDistance, float *constant, Vector3 *point, int *inside);

// Specular highlights of the room being drawn: its shiny faces queued by the face pass (none while the
// OpenGL back end draws), drawn as an additive layer masked by their 4-4-4-4 textures' alpha.
void render_QueueSpecularFace(Room *room, int face);
int render_SpecularQueued();
void render_DrawSpecular(Room *room);

// Face glows: flares in front of glowing faces in view, fading in and out over a quarter second.
struct FaceGlow {
    int16_t room, face;
    float size;
    Vector3 pos;
    float fade;
    uint8_t flags;
};
enum : uint8_t { FGF_IN_USE = 0x1, FGF_SEEN = 0x2 };
constexpr int MAX_FACE_GLOWS = 100;
extern FaceGlow FaceGlows[MAX_FACE_GLOWS];
extern int FaceGlowCount;
void render_CollectFaceGlows(Room *room);
void render_AddFaceGlow(int room, int face, const Vector3 *pos, float size);
void render_DrawFaceGlow(int index);
// Every glow in use, after the post-render list (hardware back ends).
void render_DrawFaceGlows();
void render_BeginGlowFrame();
void render_FadeGlows();
// Clears every face glow at level start.
void render_ResetGlows();
// A room standing on the terrain, drawn through the indoor renderer from the terrain view.
void render_DrawOutsideRoom(int room);

// Mirrors: the world reflected in each mirror in view, drawn before the rooms (hardware back ends).
constexpr int MAX_MIRROR_ROOMS = 400;
// The rooms of the reflection being drawn, the mirror room first.
extern int16_t MirrorRoomList[MAX_MIRROR_ROOMS];
extern int MirrorRoomListCount;
// After a level is read: every room with a mirror face lists the faces that share its texture.
void render_BuildMirrorFaceLists();
void render_DrawMirrors();
void render_BuildMirrorRooms();
void render_TraverseMirrorPortals(int room, const PortalWindow *window);
void render_DrawMirrorRoom(Room *room);
// The room's objects and effects, reflected in the mirror being drawn.
void render_DrawRoomObjectsMirrored(Room *room);
// v reflected at the plane of the unit normal n.
void render_ReflectVector(Vector3 *out, const Vector3 *v, const Vector3 *n);

// The mine renderer's pair buffer: (face, texture) pairs that state-limited back ends draw sorted by
// texture, so that textures change seldom. The model drawing fills it with one sub-object's faces.
struct RenderPair {
    int value;
    int key;
};
constexpr int RENDER_PAIR_BUFFER_SIZE = 8000;
extern RenderPair RenderPairs[RENDER_PAIR_BUFFER_SIZE];
// Sorts pairs by ascending key in place (a quicksort: the order of equal keys is not kept).
void render_SortPairsByKey(RenderPair *pairs, int count);

// Sorts a draw list ascending by the key keyOf gives, in place, with a stack of 16-bit ranges: the smaller
// part is sorted first while the larger waits, so the stack stays within the logarithm of the count. Lists
// of more than 65,536 entries are left as they are.
template <class T, class KeyOf> void render_QuickSort(T *a, int count, KeyOf keyOf) {
    if (count < 2 || count > 65536) return;
    uint16_t stack[64][2];
    int sp = 0;
    int lo = 0, hi = count - 1;
    for (;;) {
        while (lo < hi) {
            auto pivot = keyOf(a[hi]);
            int i = lo;
            for (int j = lo; j < hi; j++)
                if (keyOf(a[j]) < pivot) std::swap(a[i++], a[j]);
            std::swap(a[i], a[hi]);
            if (i - lo < hi - i) {
                if (i + 1 < hi) {
                    stack[sp][0] = static_cast<uint16_t>(i + 1);
                    stack[sp][1] = static_cast<uint16_t>(hi);
                    sp++;
                }
                hi = i - 1;
            } else {
                if (lo < i - 1) {
                    stack[sp][0] = static_cast<uint16_t>(lo);
                    stack[sp][1] = static_cast<uint16_t>(i - 1);
                    sp++;
                }
                lo = i + 1;
            }
        }
        if (sp == 0) break;
        sp--;
        lo = stack[sp][0];
        hi = stack[sp][1];
    }
}
