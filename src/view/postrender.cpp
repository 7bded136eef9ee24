#include "view/postrender.h"

#include <algorithm>

#include "core/trace.h"
#include "graphics/renderer/renderer.h"
#include "view/render.h"
#include "world/room.h"

PostRenderEntry PostRenderList[MAX_POSTRENDER];
int PostRenderCount = 0;

void postrender_Reset() {
    trace_Record("postrender_Reset");
    PostRenderCount = 0;
}

bool postrender_AddFace(int room, int face, float depth) {
    if (PostRenderCount >= MAX_POSTRENDER) return false;
    PostRenderList[PostRenderCount++] =
        PostRenderEntry{PRK_FACE, static_cast<int16_t>(face), static_cast<int16_t>(room), depth};
    return true;
}

// TODO: objects, effects, their fog and the glows come with the object renderer; for now the queued faces
// are drawn deepest first.
void postrender_Draw() {
    trace_Record("postrender_Draw");
    if (!PostRenderCount) return;
    std::stable_sort(PostRenderList, PostRenderList + PostRenderCount,
                     [](const PostRenderEntry &a, const PostRenderEntry &b) { return a.depth > b.depth; });
    renderer_SetDepthWrite(false);
    for (int i = 0; i < PostRenderCount; i++) {
        const PostRenderEntry &e = PostRenderList[i];
        if (e.kind != PRK_FACE || e.room < 0 || e.room > highest_room || !Rooms[e.room].used) continue;
        render_RoomPulse(&Rooms[e.room]);
        render_DrawFace(&Rooms[e.room], e.index);
    }
    renderer_SetDepthWrite(true);
    renderer_SetOverlayMode(OVERLAY_NONE);
}

// TODO: objects and visual effects are queued with the object renderer.
void render_QueueRoomObjects(int) {}

// Objects and visual effects seen over the terrain; they are drawn with the object renderer.
void postrender_Add(int kind, float depth, int index) {
    trace_Record("postrender_Add");
    if (PostRenderCount >= MAX_POSTRENDER) return;
    PostRenderList[PostRenderCount++] =
        PostRenderEntry{static_cast<uint8_t>(kind), static_cast<int16_t>(index), -1, depth};
}
