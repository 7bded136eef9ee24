// Model draw effects: the record that dresses one model draw (fades, jitter, tints, team colours, custom
// textures, fog, specular highlights, bump mapping, thruster flames, glow colours), the effect points kept
// in step with the sub-object frames while a model's tree is drawn, and the extra passes and sprites.
#pragma once

#include <cstdint>

#include "core/math/vecmat.h"
#include "graphics/bitmap/bitmain.h"

struct PolyModel;

// Effect flags.
enum : int32_t {
    MDE_ALPHA = 0x1,
    MDE_JITTER = 0x2,
    MDE_COLOR_SCALE = 0x4,
    MDE_TEAM_COLOR = 0x40,
    MDE_CUSTOM_TEXTURE = 0x80,
    MDE_FOG = 0x100,
    MDE_SPECULAR = 0x200,
    MDE_SPECULAR_SHINY = 0x400,
    MDE_THRUSTER = 0x800,
    MDE_NO_GLOWS = 0x4000,
    MDE_GLOW_COLOR = 0x8000,
    MDE_BUMP = 0x10000,
};

struct ModelDrawEffect {
    int32_t flags;
    float alpha;
    float jitter;
    float color_scale[3];
    float fog_color[3];
    int32_t custom_texture;
    uint32_t team_color; // 0x00RRGGBB
    float spec_color[3];
    Vector3 spec_point; // world
    float spec_intensity;
    Vector3 bump_point; // world
    float bump_value;
    float fog_depth;
    float fog_values[2];
    Vector3 fog_normal; // world, unit
    Vector3 fog_point;  // world
    int32_t viewer_in_fog;
    float thruster_length;
    float thruster_size;
    float glow_color[3];
};

// The drawing state shared by the model drawing and its effects, valid during one draw.
enum ModelLightKind : int {
    MODEL_LIGHT_UNIFORM = 0,
    MODEL_LIGHT_DIRECTIONAL = 1,
    MODEL_LIGHT_LIGHTMAPPED = 2
};
extern int ModelLightKind;
extern bool ModelEffectOn;
extern ModelDrawEffect ModelEffect;
// The light direction and the effect points, in the frame being drawn.
extern Vector3 ModelLightDirection;
extern Vector3 ModelFogNormal, ModelFogPoint, ModelSpecularPoint, ModelBumpPoint;
// Levels entered and not yet left (empty between draws).
int polymodel_EffectDepth();

void polymodel_SetDrawEffect(const ModelDrawEffect *effect);
// Copies the effect's points as the current ones (at each entry point, with the effect on).
void polymodel_LoadEffectPoints();
void polymodel_EnterEffectFrame(const Vector3 *position, const Matrix3 *orientation);
void polymodel_LeaveEffectFrame();

void polymodel_DrawGlow(const Vector3 *position, float red, float green, float blue, const Vector3 *direction,
                        float size);
void polymodel_DrawThrusterTrail(const Vector3 *position, float red, float green, float blue,
                                 const Vector3 *direction, float size, float length);
// The glow or thruster sub-object s of the glow pass, drawn at the frame's origin.
void polymodel_DrawSubobjectGlow(PolyModel *model, int subobject);

// The passes of one sub-object's faces (hardware back ends).
void polymodel_DrawSpecularPass(PolyModel *model, int subobject);
void polymodel_DrawFogPass(PolyModel *model, int subobject);
void polymodel_DrawSpecularFace(PolyModel *model, int subobject, int face);
void polymodel_DrawFogFace(PolyModel *model, int subobject, int face);
