// Polygon models.
#pragma once

#include "core/math/vecmat.h"

constexpr int MAX_POLY_MODELS = 1000;
constexpr int MAX_SUBOBJECTS = 30;

// TODO: sub-objects, points, batteries and the rest of the record come with polygon models; objects read
// these.
struct PolyModel {
    int subobject_count;
    // Radius and centre offset of the rest pose, and over all animation frames.
    float rest_radius;
    Vector3 rest_offset;
    float anim_radius;
    Vector3 anim_offset;
    int attach_point_count;
    // The turrets of all the model's weapon batteries.
    int turret_count;
};

extern PolyModel PolyModels[MAX_POLY_MODELS];
// The model of a used slot; null for a free slot or a number outside the table.
PolyModel *polymodel_Get(int model);

// TODO: models, their files and their page-in come with game data.
void polymodel_ClearAll();
void polymodel_PageIn(int model);
void polymodel_FreeData(int model);

// The slot of the model named by the path's file name (at most 30 characters) and extension: a used slot
// of that name gets one more use; otherwise a new slot, for which the file must open unless deferRead
// is set. -1 when the file cannot be opened or no slot is free.
int polymodel_LoadByName(const char *path, int deferRead);
// One use less; at none the slot is free.
void polymodel_Release(int model);
// The first used slot of that name without regard to case, or -1.
int polymodel_LookupByName(const char *name);
// Uses of a slot (0 free).
int polymodel_UseCount(int model);
