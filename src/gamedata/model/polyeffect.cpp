/*
 * Carries the effect state of one model draw and draws the additional passes and sprites that
 * depend on it. The caller copies an effect record in, loads its world points, then enters and
 * leaves a frame around each sub-object, so that the light direction, fog plane, specular point
 * and bump point stay in the coordinates of the vertices being drawn. The specular and fog passes
 * reuse the already transformed ModelPoints, write a per-vertex alpha into them and draw the
 * viewer-facing faces again in one solid colour. Glows and thruster trails are billboards drawn at
 * the origin of the frame.
 */
#include "gamedata/model/polyeffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gamedata/gametexture.h"
#include "gamedata/model/polydraw.h"
#include "gamedata/model/polymodel.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/renderer/renderer.h"
#include "objects/fireball.h"
#include "world/lighting.h"

int ModelLightKind = MODEL_LIGHT_UNIFORM;
bool ModelEffectOn = false;
ModelDrawEffect ModelEffect{};
Vector3 ModelLightDirection{0, 0, 1};
// World values after polymodel_LoadEffectPoints; from then on they are rewritten in place at each
// frame entered and put back when it is left.
Vector3 ModelFogNormal, ModelFogPoint, ModelSpecularPoint, ModelBumpPoint;

namespace {

constexpr int EFFECT_STACK_DEPTH = 30;
// One depth for all five stacks; a level past the stacks' size is counted but not saved.
int Depth = 0;
// An entry is written only if its effect is on when the frame is entered, and read back under the
// same test. The effect flags and the light kind must therefore stay unchanged between an enter
// and its leave, or a stale entry would be restored.
Vector3 LightStack[EFFECT_STACK_DEPTH], FogNormalStack[EFFECT_STACK_DEPTH], FogPointStack[EFFECT_STACK_DEPTH],
    SpecularStack[EFFECT_STACK_DEPTH], BumpStack[EFFECT_STACK_DEPTH];

// With several flags passed, one of them being set is enough. Flags left in the record count for
// nothing while ModelEffectOn is false.
bool Has(int32_t flags) {
    return ModelEffectOn && (ModelEffect.flags & flags);
}

// Clamps first, so out-of-range colours cannot spill into a neighbouring channel; the fraction is
// cut off, so 0.5 gives 127.
int Channel(float v) {
    return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f);
}

// Red goes in bits 16 to 23, green in 8 to 15, blue in 0 to 7: (1, 0.5, 0) packs to 0xFF7F00.
uint32_t PackColor(float r, float g, float b) {
    return static_cast<uint32_t>(Channel(r) << 16 | Channel(g) << 8 | Channel(b));
}

// The points of face f of s, gathered for drawing.
int FacePoints(const PolyFace &f, ViewPoint **out) {
    // The pointers lead into the shared ModelPoints, so faces with a common vertex also share its
    // alpha. A pass must set the alpha of all of a face's points just before drawing that face.
    for (int k = 0; k < f.nverts; k++)
        out[k] = &ModelPoints[f.vertnums[k]];
    return f.nverts;
}

void DrawPassPolygon(int count, ViewPoint **points, bool split) {
    if (split) xform_SetFanSplit(true);
    xform_RenderPolygon(count, points, 0, TEXKIND_BITMAP, nullptr);
    if (split) xform_SetFanSplit(false);
}

bool FacesViewer(const PolySubobject &s, const PolyFace &f) {
    return xform_FacesViewer(&s.verts[f.vertnums[0]], &f.normal);
}

// The fog pass's values for one sub-object: the view's forward row and position in its frame, the plane
// constant and the viewer's distance from the fog plane.
struct FogFrame {
    // c belongs to the plane through the viewer when viewer_in_fog is 1, else to the fog plane; dv
    // is set and read only in the second case.
    Vector3 F, W;
    float c, dv;
} Fog;

} // namespace

int polymodel_EffectDepth() {
    return Depth;
}

// Copies the whole record, so later changes to the caller's do not reach the draw. It neither
// turns the effect on nor loads the points.
void polymodel_SetDrawEffect(const ModelDrawEffect *effect) {
    std::memcpy(&ModelEffect, effect, sizeof ModelEffect);
}

void polymodel_LoadEffectPoints() {
    ModelFogNormal = ModelEffect.fog_normal;
    ModelFogPoint = ModelEffect.fog_point;
    ModelSpecularPoint = ModelEffect.spec_point;
    ModelBumpPoint = ModelEffect.bump_point;
}

// Saves the current values before changing them, then moves them from the parent's frame into the
// one at p with orientation M. Directions are only rotated; points are first taken relative to p.
// With p = (0, 0, 10) and no rotation, a point at (0, 0, 25) becomes (0, 0, 15).
void polymodel_EnterEffectFrame(const Vector3 *p, const Matrix3 *M) {
    bool directional = ModelLightKind == MODEL_LIGHT_DIRECTIONAL;
    if (Depth < EFFECT_STACK_DEPTH) {
        if (directional) LightStack[Depth] = ModelLightDirection;
        if (Has(MDE_FOG)) {
            FogNormalStack[Depth] = ModelFogNormal;
            FogPointStack[Depth] = ModelFogPoint;
        }
        if (Has(MDE_SPECULAR | MDE_SPECULAR_SHINY)) SpecularStack[Depth] = ModelSpecularPoint;
        if (Has(MDE_BUMP)) BumpStack[Depth] = ModelBumpPoint;
    }
    // Raised even when nothing was saved, so that leaves still pair with enters beyond the stacks'
    // size.
    Depth++;
    if (directional) vec_Rotate(&ModelLightDirection, &ModelLightDirection, M);
    auto toFrame = [&](Vector3 &point) {
        Vector3 d;
        vec_Sub(&d, &point, p);
        vec_Rotate(&point, &d, M);
    };
    if (Has(MDE_FOG)) {
        vec_Rotate(&ModelFogNormal, &ModelFogNormal, M);
        toFrame(ModelFogPoint);
    }
    if (Has(MDE_SPECULAR | MDE_SPECULAR_SHINY)) toFrame(ModelSpecularPoint);
    if (Has(MDE_BUMP)) toFrame(ModelBumpPoint);
}

void polymodel_LeaveEffectFrame() {
    // A leave without a matching enter does nothing.
    if (Depth == 0) return;
    Depth--;
    if (Depth >= EFFECT_STACK_DEPTH) return;
    if (ModelLightKind == MODEL_LIGHT_DIRECTIONAL) ModelLightDirection = LightStack[Depth];
    if (Has(MDE_FOG)) {
        ModelFogNormal = FogNormalStack[Depth];
        ModelFogPoint = FogPointStack[Depth];
    }
    if (Has(MDE_SPECULAR | MDE_SPECULAR_SHINY)) ModelSpecularPoint = SpecularStack[Depth];
    if (Has(MDE_BUMP)) ModelBumpPoint = BumpStack[Depth];
}

// The highlight's strength travels in the vertex alpha and its colour in the solid colour, added
// to what is on screen. Depth writing is off during the pass and turned on again at the end.
void polymodel_DrawSpecularPass(PolyModel *pm, int si) {
    PolySubobject &s = pm->submodel[si];
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetBlendMode(BLEND_ADD_VERTEX);
    renderer_SetConstantAlpha(255);
    renderer_SetDepthWrite(false);
    renderer_SetSolidColor(
        PackColor(ModelEffect.spec_color[0], ModelEffect.spec_color[1], ModelEffect.spec_color[2]));
    for (int f = 0; f < s.num_faces; f++) {
        const PolyFace &face = s.faces[f];
        if (!FacesViewer(s, face)) continue;
        int t = polymodel_FaceTexture(pm, face);
        bool shiny = t >= 0 && (GameTextures[t].flags & TF_SPECULAR_MASK);
        // MDE_SPECULAR takes in all viewer-facing faces; with only the shiny flag, a face needs a
        // texture that has one of the specular bits.
        if ((ModelEffect.flags & MDE_SPECULAR) || shiny) polymodel_DrawSpecularFace(pm, si, f);
    }
    renderer_SetDepthWrite(true);
}

// Expects ModelViewPosition and ModelSpecularPoint in the sub-object's frame. The ray from the
// specular point to the vertex is mirrored about the normal and compared with the direction to the
// eye. Light falling along (0, -1, 0) on normal (0, 1, 0) mirrors to (0, 1, 0), so an eye straight
// above gets strength 1.
void polymodel_DrawSpecularFace(PolyModel *pm, int si, int fi) {
    PolySubobject &s = pm->submodel[si];
    const PolyFace &f = s.faces[fi];
    int t = polymodel_FaceTexture(pm, f);
    bool smooth =
        (ModelEffect.flags & MDE_SPECULAR_SHINY) && t >= 0 && (GameTextures[t].flags & TF_SMOOTH_SPECULAR);
    ViewPoint *points[MAX_FACE_VERTICES];
    int n = FacePoints(f, points);
    for (int k = 0; k < n; k++) {
        int vi = f.vertnums[k];
        const Vector3 &p = s.verts[vi];
        ViewPoint *P = points[k];
        // Cleared first, because a vertex facing away from the highlight skips the assignment
        // below and would keep the alpha of an earlier face or pass.
        P->a = 0;
        P->flags |= VP_COLOR;
        const Vector3 &N = smooth ? s.vertnorms[vi] : f.normal;
        Vector3 E, L, R;
        vec_Sub(&E, &ModelViewPosition, &p);
        vec_FastNormalize(&E);
        vec_Sub(&L, &p, &ModelSpecularPoint);
        vec_FastNormalize(&L);
        vec_ScaleAdd(&R, &L, &N, -2 * vec_Dot(&L, &N));
        float strength = vec_Dot(&E, &R);
        if (strength > 0) {
            strength = std::min(strength, 1.0f);
            // The strength, capped at 1, indexes the table from 0 to 4095; 0.5 reads entry 2047.
            P->a = LightPow4Table[static_cast<int>(strength * 4095)] * ModelEffect.spec_intensity;
        }
    }
    DrawPassPolygon(n, points, ModelFaceSplit[fi]);
}

void polymodel_DrawFogPass(PolyModel *pm, int si) {
    PolySubobject &s = pm->submodel[si];
    Matrix3 view;
    xform_CopyViewMatrix(&view);
    Fog.F = view.f;
    xform_ViewPosition(&Fog.W);
    if (ModelEffect.viewer_in_fog == 1) {
        // Plane through the viewer, facing along the view, so a vertex's distance from it is its
        // depth in front of the viewer.
        Fog.c = -vec_Dot(&Fog.F, &Fog.W);
    } else {
        Fog.c = -vec_Dot(&ModelFogNormal, &ModelFogPoint);
        Fog.dv = vec_Dot(&ModelFogNormal, &Fog.W) + Fog.c;
    }
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureMode(TEXMODE_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetBlendMode(BLEND_VERTEX);
    renderer_SetConstantAlpha(255);
    renderer_SetDepthWrite(false);
    renderer_SetSolidColor(
        PackColor(ModelEffect.fog_color[0], ModelEffect.fog_color[1], ModelEffect.fog_color[2]));
    for (int f = 0; f < s.num_faces; f++)
        if (FacesViewer(s, s.faces[f])) polymodel_DrawFogFace(pm, si, f);
    renderer_SetDepthWrite(true);
}

// Alpha is the depth of fog between viewer and vertex, as a share of fog_depth.
void polymodel_DrawFogFace(PolyModel *pm, int si, int fi) {
    PolySubobject &s = pm->submodel[si];
    const PolyFace &f = s.faces[fi];
    ViewPoint *points[MAX_FACE_VERTICES];
    int n = FacePoints(f, points);
    for (int k = 0; k < n; k++) {
        const Vector3 &p = s.verts[f.vertnums[k]];
        float depth;
        if (ModelEffect.viewer_in_fog == 1) {
            depth = vec_Dot(&Fog.F, &p) + Fog.c;
        } else {
            float dp = vec_Dot(&ModelFogNormal, &p) + Fog.c;
            // Fraction of the line from viewer to vertex at which it meets the fog plane. With dv
            // = 10 and dp = -5, t is 10 / 15, so the last third lies in fog. With dv = 10 and dp =
            // 5, t is 2, the crossing lies past the vertex, and the negative depth clamps to 0.
            // Equal distances never cross, and t = 0 avoids the division by zero.
            float t = Fog.dv != dp ? Fog.dv / (Fog.dv - dp) : 0;
            Vector3 along, Q, beyond;
            vec_Sub(&along, &p, &Fog.W);
            vec_ScaleAdd(&Q, &Fog.W, &along, t);
            vec_Sub(&beyond, &p, &Q);
            depth = vec_Dot(&Fog.F, &beyond);
        }
        // A fog_depth of 0 means full fog; otherwise depth 5 in a fog_depth of 20 gives alpha
        // 0.25.
        float a = ModelEffect.fog_depth != 0 ? depth / ModelEffect.fog_depth : 1;
        points[k]->a = std::clamp(a, 0.0f, 1.0f);
        points[k]->flags |= VP_COLOR;
    }
    DrawPassPolygon(n, points, ModelFaceSplit[fi]);
}

void polymodel_DrawGlow(const Vector3 *position, float red, float green, float blue, const Vector3 *,
                        float size) {
    if (!RendererHardware || Has(MDE_NO_GLOWS) || !std::isfinite(size)) return;
    BitmapHandle image = fireball_GlowImage();
    renderer_SetDepthWrite(false);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetConstantAlpha(204);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    renderer_SetDepthBias(-size);
    // Keeps the aspect division below from dividing by zero.
    int w = std::max(bitmap_Width(image), 1);
    xform_DrawBillboard(position, size,
                        size * static_cast<float>(bitmap_Height(image)) / static_cast<float>(w), image,
                        static_cast<int>(PackColor(red, green, blue)));
    renderer_SetDepthBias(0);
    renderer_SetDepthWrite(true);
}

void polymodel_DrawThrusterTrail(const Vector3 *position, float red, float green, float blue,
                                 const Vector3 *direction, float size, float length) {
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length >= 0.1f) || !std::isfinite(size)) return;
    // Three sprites per unit of length, at most 100, which is also the size of the array below. A
    // length under a third gives none and draws nothing.
    int n = static_cast<int>(std::min(length * 3, 100.0f));
    if (n <= 0 || !RendererHardware) return;
    float sizeStep = size / static_cast<float>(n), lengthStep = length / static_cast<float>(n);
    BitmapHandle image = fireball_GlowImage();
    renderer_SetDepthWrite(false);
    renderer_SetBlendMode(BLEND_ADD_CONST_TEX);
    renderer_SetConstantAlpha(76);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    int color = static_cast<int>(PackColor(red, green, blue));
    struct Sprite {
        Vector3 at;
        float size;
    } sprites[100];
    int count = 0;
    Vector3 q = *position;
    float z = size;
    // Sizes shrink evenly along the trail: size 3 and length 2 give six sprites of 3, 2.5, 2, 1.5,
    // 1 and 0.5, a third of a unit apart. The size test ends a thin trail early.
    while (count < n && z > 0.05f) {
        sprites[count++] = {q, z};
        z -= sizeStep;
        vec_ScaleAdd(&q, &q, direction, lengthStep);
    }
    int w = std::max(bitmap_Width(image), 1);
    float aspect = static_cast<float>(bitmap_Height(image)) / static_cast<float>(w);
    // Drawn from the far, small end back to the start of the trail, each with a depth bias equal
    // to its own size.
    for (int i = count - 1; i >= 0; i--) {
        renderer_SetDepthBias(-sprites[i].size);
        xform_DrawBillboard(&sprites[i].at, sprites[i].size, sprites[i].size * aspect, image, color);
    }
    renderer_SetDepthBias(0);
    renderer_SetDepthWrite(true);
}

// Needs the sub-object's frame to be current, since it draws at the origin. The effect's glow
// colour replaces the model's own when MDE_GLOW_COLOR is set, and MDE_THRUSTER turns the glow into
// a trail along the glow normal.
void polymodel_DrawSubobjectGlow(PolyModel *pm, int si) {
    const PolySubobject &s = pm->submodel[si];
    if (!s.glow) return;
    const SubobjectGlow &g = *s.glow;
    Vector3 origin{0, 0, 0};
    renderer_SetOverlayMode(OVERLAY_NONE);
    const float *override = ModelEffect.glow_color;
    bool recolour = Has(MDE_GLOW_COLOR);
    if (Has(MDE_THRUSTER)) {
        polymodel_DrawThrusterTrail(&origin, recolour ? override[0] : g.r, recolour ? override[1] : g.g,
                                    recolour ? override[2] : g.b, &g.normal,
                                    ModelEffect.thruster_size * g.size, ModelEffect.thruster_length * 3);
    } else if (recolour) {
        polymodel_DrawGlow(&origin, override[0], override[1], override[2], &g.normal, g.size);
    } else {
        polymodel_DrawGlow(&origin, g.r, g.g, g.b, &g.normal, g.size);
    }
}
