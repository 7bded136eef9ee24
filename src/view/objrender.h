// The object renderer: one world object drawn by its render type, the light its model receives indoors and
// outdoors, motion trails, the list of robots drawn this frame, and the drawing of polygon-model objects with
// their per-object effects.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"

struct Object;
struct Room;

// The light a model receives: 0 uniform, 1 from a direction, 2 its own lightmaps.
struct ModelLighting {
    int mode;
    Vector3 direction;
    float r, g, b;
    float specular;
};
extern ModelLighting ObjectLighting;

constexpr int MAX_ACTIVE_ROBOTS = 1500;
// The AI objects drawn this frame, for the next frame's AI; appends beyond the size are dropped.
extern int16_t ActiveRobots[MAX_ACTIVE_ROBOTS];
extern int ActiveRobotCount;
void render_ClearActiveRobots();

// The 32 ship colours of multiplayer games, 0xRRGGBB.
constexpr int PLAYER_COLOR_COUNT = 32;
extern uint32_t PlayerColors[PLAYER_COLOR_COUNT];

// The render types objects are drawn with; object readers refuse the others.
bool render_TypeDrawn(int renderType);

void render_DrawObject(Object *obj);
// The object in that slot; nothing for a slot outside the table.
void render_DrawObject(int slot);
bool render_LightIndoorObject(Object *obj);
bool render_LightOutdoorObject(Object *obj);
void render_SampleRoomLight(const Vector3 *pos, const Room *room, float *r, float *g, float *b);
void render_SetUniformLighting(float r, float g, float b);
void render_SetPointLighting(const Vector3 *direction, float r, float g, float b, float specular);
void render_SetLightmapLighting();
void render_SetLightDirection(const Vector3 *direction);
// Piecewise-linear: the point at parameter t along positions whose parameters rise.
void render_PathPoint(const Vector3 *positions, const float *params, int count, float t, Vector3 *out);
void render_DrawGlassShard(Object *obj);
void render_DrawModelObject(Object *obj, const float *values);
// The model the object is drawn with: its own, a lower-detail one by its view depth, or the marker model.
int render_ObjectModel(const Object *obj);
