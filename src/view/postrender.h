// The post-render list: translucent faces, objects and visual effects drawn after all opaque geometry,
// deepest first; the sphere-in-view test that selects objects.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;
struct Room;

// Entry kinds.
enum : uint8_t { PRK_OBJECT = 0, PRK_EFFECT = 1, PRK_FACE = 2 };

struct PostRenderEntry {
    uint8_t kind;
    int16_t index; // object slot, effect slot or face number
    int16_t room;  // the room of a face
    float depth;
};

constexpr int MAX_POSTRENDER = 3000;
constexpr int MAX_DIRECT_RENDER = 2000;
extern PostRenderEntry PostRenderList[MAX_POSTRENDER];
extern int PostRenderCount;

void postrender_Reset();
// False when the list is full: nothing beyond its size is taken.
bool postrender_AddFace(int room, int face, float depth);
// An entry of a kind (an object or effect slot, or a face of a room); room is -1 but for faces.
bool postrender_Add(uint8_t kind, int index, int room, float depth);
// Sorts the entries by ascending depth.
void postrender_Sort();
// Draws the list deepest first, then the face glows.
void postrender_Draw(int startRoom);
void postrender_DrawFace(int room, int face, bool noDepthWrite);
void postrender_SetupRoomFog(Room *room);
// Queues a drawn room's objects and visual effects (drawn at once with the software renderer).
void render_QueueRoomObjects(int room);
void render_DrawRoomObjectsDirect(Room *room);
// The radius of an object's view-sphere test: its size, but a tracer's reach for a shot drawing one.
float render_ObjectRadius(const Object *obj);
// A continuous beam: drawn wherever its ends are, without a sphere test.
bool render_IsBeam(const Object *obj);
// 1 when the sphere may be in view; the view depth of its centre when asked.
int render_SphereVisible(const Vector3 *centre, float radius, float *depth);
