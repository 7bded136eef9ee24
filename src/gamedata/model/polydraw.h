// Model drawing: a posed model placed at a position and orientation, its sub-object tree walked, its
// vertices transformed and lit, its faces drawn with their textures, vertex alpha and lightmaps through
// the 3D library and the renderer front end; uniform, directional or lightmapped light.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/viewpoint.h"

struct ObjectLightmapFace;

// mask: bit i mod 32 for sub-object i (0xFFFFFFFF all). values: the animation values, or null for the rest
// pose. `unused` is an argument no step reads. With whole off and a mask, the masked sub-objects are drawn
// as parts on their own (debris).
void polymodel_DrawUniformLit(const Vector3 *position, const Matrix3 *orientation, int model,
                              const float *values, int unused, float red, float green, float blue,
                              uint32_t mask, bool effectOn, bool whole);
// direction: world space, from the light towards the scene.
void polymodel_DrawDirectionalLit(const Vector3 *position, const Matrix3 *orientation, int model,
                                  const float *values, int unused, const Vector3 *direction, float red,
                                  float green, float blue, uint32_t mask, bool effectOn, bool whole);
// lightmapSet: per sub-object, one record per face.
void polymodel_DrawLightmapped(const Vector3 *position, const Matrix3 *orientation, int model,
                               const float *values, int unused, ObjectLightmapFace *const *lightmapSet,
                               uint32_t mask, bool effectOn, bool whole);

void polymodel_DrawSubobjectTree(PolyModel *model, uint32_t mask);
void polymodel_DrawSubobject(PolyModel *model, int subobject, uint32_t mask);
// Not drawn, and not its children either: shells, front faces and sub-objects without faces.
bool polymodel_SubobjSkipped(const PolyModel *model, int index);
void polymodel_LightVertices(PolyModel *model, int subobject);
void polymodel_DrawFaces(PolyModel *model, int subobject);
void polymodel_DrawFacesSorted(PolyModel *model, int subobject);
void polymodel_DrawFace(PolyModel *model, int subobject, int face);
void polymodel_PushOffset(const Vector3 *offset);
void polymodel_PopOffset();
// The current position of the sub-objects entered; zero when none.
Vector3 polymodel_CurrentOffset();

// Shared with the effect passes: the transformed vertices of the sub-object being drawn, the view position
// in its frame, and the faces to be drawn split.
extern ViewPoint ModelPoints[MAX_SUBOBJ_VERTICES];
extern Vector3 ModelViewPosition;
extern bool ModelFaceSplit[MAX_SUBOBJ_FACES];
// The texture of a face through the model's list; -1 untextured.
int polymodel_FaceTexture(const PolyModel *model, const PolyFace &face);
// Game texture flags the drawing reads.
enum : uint32_t {
    TF_SPECULAR_MASK = 0x04 | 0x08 | 0x10,
    TF_SATURATE = 0x200000,
    TF_ALPHA = 0x400000,
    TF_SMOOTH_SPECULAR = 0x80000000u,
};
