// The post-render list: translucent faces, objects and effects drawn after all opaque geometry, far to near.
#pragma once

#include <cstdint>

// Entry kinds.
enum : uint8_t { PRK_OBJECT = 0, PRK_EFFECT = 1, PRK_FACE = 2 };

struct PostRenderEntry {
    uint8_t kind;
    int16_t index; // object slot, effect number or face number
    int16_t room;
    float depth;
};

constexpr int MAX_POSTRENDER = 3000;
extern PostRenderEntry PostRenderList[MAX_POSTRENDER];
extern int PostRenderCount;

void postrender_Reset();
// False when the list is full.
bool postrender_AddFace(int room, int face, float depth);
void postrender_Draw();
// Queues a drawn room's objects and visual effects.
void render_QueueRoomObjects(int room);
// Kind 0 an object, 1 a visual effect; drawn far to near after the view.
void postrender_Add(int kind, float depth, int index);
