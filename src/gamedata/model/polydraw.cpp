/*
 * Draws a polygon model in uniform, directional or lightmapped light. An entry point records the
 * lighting in globals, Begin opens the model's transform and effect frames, and DrawModel poses
 * the model, draws it and closes both. The tree is walked recursively: a sub-object enters its own
 * frame, LightVertices fills ModelPoints, the faces are drawn from those points, and the children
 * follow. Glowing and viewer-facing parts wait for a second walk. Lighting, point buffers and pose
 * are shared state, so one model must be finished before the next is started.
 */
#include "gamedata/model/polydraw.h"

#include <algorithm>
#include <cmath>

#include "core/errors/error.h"
#include "core/clock.h"
#include "gamedata/gametexture.h"
#include "gamedata/model/polyanim.h"
#include "gamedata/model/polyeffect.h"
#include "gamedata/vclip.h"
#include "graphics/3d/draw.h"
#include "graphics/3d/xform.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/renderer.h"
#include "objects/lightmapface.h"
#include "view/render.h"
#include "world/lightmapinfo.h"

// Transformed vertices of the sub-object being drawn, indexed by its vertex numbers. The next
// sub-object overwrites them, so the passes over a part have to finish before its children are
// drawn.
ViewPoint ModelPoints[MAX_SUBOBJ_VERTICES];
// The viewer in the current sub-object's own coordinates, which lets it be compared with
// untransformed vertices and normals.
Vector3 ModelViewPosition;
// Set for a face by DrawFace and read again by LightmapPass, so that both draws of the face are
// split alike.
bool ModelFaceSplit[MAX_SUBOBJ_FACES];

namespace {

float LightColor[3] = {1, 1, 1};
// Indexed by sub-object, then by face. Only the pointer is kept, so the caller's arrays must last
// until the draw ends.
ObjectLightmapFace *const *LightmapSet = nullptr;
bool GlowPass = false;
int MultiColorTexture = -1;
float FaceDepth[MAX_SUBOBJ_FACES];
int SortedFaces[MAX_SUBOBJ_FACES];
int TranslucentFaces[MAX_SUBOBJ_FACES];

constexpr int OFFSET_STACK_DEPTH = 30;
Vector3 OffsetStack[OFFSET_STACK_DEPTH];
int OffsetDepth = 0;
Vector3 CurrentOffset{0, 0, 0};

// True when at least one of the given flags is set. The test of ModelEffectOn keeps settings left
// in ModelEffect out of a draw without effects.
bool Has(int32_t flags) {
    return ModelEffectOn && (ModelEffect.flags & flags);
}

float Frac(float x) {
    return x - std::trunc(x);
}

int Truncate(float v) {
    return static_cast<int>(std::clamp(v, 0.0f, 255.0f));
}

// A colour 0x00RRGGBB with each channel scaled by the directional light's colour and, with the effect's
// colour scale, by that.
uint32_t LitColor(uint32_t color) {
    // Under directional light (0.5, 1, 2), 0x804020 becomes 0x404040, and a product above 255 is
    // held at 255 so that it cannot spill into the next channel. Under the other lightings the
    // colour passes through with its top byte cleared.
    int c[3] = {int(color >> 16 & 0xFF), int(color >> 8 & 0xFF), int(color & 0xFF)};
    if (ModelLightKind == MODEL_LIGHT_DIRECTIONAL)
        for (int k = 0; k < 3; k++) {
            float v = static_cast<float>(c[k]) * LightColor[k];
            if (Has(MDE_COLOR_SCALE)) v *= ModelEffect.color_scale[k];
            c[k] = Truncate(v);
        }
    return static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
}

// Each call needs a DrawModel after it, which leaves the two frames entered here.
void Begin(int model, bool effectOn, const Vector3 *position, const Matrix3 *orientation, PolyModel **out) {
    *out = polymodel_Access(model);
    ModelEffectOn = effectOn;
    xform_EnterInstance(position, orientation);
    if (effectOn) polymodel_LoadEffectPoints();
    polymodel_EnterEffectFrame(position, orientation);
}

void DrawModel(PolyModel *pm, const float *values, uint32_t mask, bool whole) {
    polymodel_PoseSubobjects(pm, values, mask);
    // A full mask or whole draws the parts in place as a tree; otherwise the masked parts are
    // drawn one by one. GlowPass is false on that second path, so parts that wait for the glow
    // walk do not appear there.
    if (mask == 0xFFFFFFFFu || whole) {
        if (pm->new_style) polymodel_DrawSubobjectTree(pm, mask);
    } else {
        renderer_SetBlendMode(BLEND_CONST_VERTEX);
        for (int i = 0; i < pm->subobject_count; i++) {
            if (!(mask & (1u << (i % 32)))) continue;
            PolySubobject &s = pm->submodel[i];
            if (i == 0) {
                polymodel_DrawSubobject(pm, 0, mask);
                continue;
            }
            // A part on its own is drawn centred on the position, unturned.
            Vector3 saved = s.offset;
            // Minus the middle of the bounding box: a box from (0, 0, 0) to (4, 2, 2) gives (-2,
            // -1, -1). The offset is lasting model data and is put back afterwards, while the pose
            // fields are computed again by the next draw.
            s.offset = {-(s.min.x + s.max.x) / 2, -(s.min.y + s.max.y) / 2, -(s.min.z + s.max.z) / 2};
            s.mod_pos = {0, 0, 0};
            s.angs = {0, 0, 0};
            polymodel_DrawSubobject(pm, i, mask);
            s.offset = saved;
        }
    }
    polymodel_LeaveEffectFrame();
    xform_LeaveInstance();
}

// Draws one picture turned to the viewer in place of the part's faces, with the texture of its
// first face. The height follows the bitmap's shape: radius 2 with a 64 by 32 bitmap gives 2 by 1.
void DrawFacing(PolyModel *pm, PolySubobject &s) {
    if (s.num_faces == 0) return;
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    int t = polymodel_FaceTexture(pm, s.faces[0]);
    if (t < 0) t = 0;
    BitmapHandle bitmap = gametexture_CurrentBitmap(t, 0, false);
    renderer_SetConstantAlpha(static_cast<int>(GameTextures[t].alpha * 255));
    renderer_SetBlendMode(GameTextures[t].flags & TF_SATURATE ? BLEND_ADD_CONST_TEX : BLEND_CONST_TEX);
    renderer_SetDepthWrite(false);
    int w = std::max(bitmap_Width(bitmap), 1);
    Vector3 origin{0, 0, 0};
    xform_DrawBillboard(&origin, s.radius,
                        s.radius * static_cast<float>(bitmap_Height(bitmap)) / static_cast<float>(w), bitmap,
                        -1);
    renderer_SetDepthWrite(true);
}

void DrawPolygon(int count, ViewPoint **points, int bitmap, int kind, const ClipCodePair *codes, bool split) {
    if (split) xform_SetFanSplit(true);
    xform_RenderPolygon(count, points, bitmap, kind, codes);
    if (split) xform_SetFanSplit(false);
}

// Lightmaps in a pass of their own, for back ends that cannot put them on with the texture.
void LightmapPass(PolyModel *pm, int si, int pairs) {
    PolySubobject &s = pm->submodel[si];
    const ObjectLightmapFace *faces = LightmapSet ? LightmapSet[si] : nullptr;
    if (!faces || !LightmapInfos) return;
    renderer_SetBlendMode(BLEND_MULTIPLY);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_INTENSITY);
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetTextureMode(TEXMODE_PERSPECTIVE);
    renderer_SetTextureWrap(WRAP_CLAMP);
    renderer_SetMipmapping(false);
    for (int i = pairs - 1; i >= 0; i--) {
        int fi = RenderPairs[i].value;
        const PolyFace &f = s.faces[fi];
        const ObjectLightmapFace &lf = faces[fi];
        // A face the level gave no lightmap keeps only its texture.
        if (lf.lmi_handle >= MAX_LIGHTMAP_INFOS || !lf.u2 || !lf.v2) continue;
        int h = LightmapInfos[lf.lmi_handle].lightmap;
        const LightmapRecord &lm = Lightmaps[h];
        float square = lm.square_size ? static_cast<float>(lm.square_size) : 1.0f;
        ViewPoint *points[MAX_FACE_VERTICES];
        for (int k = 0; k < f.nverts; k++) {
            ViewPoint *P = points[k] = &ModelPoints[f.vertnums[k]];
            // A lightmap may fill only part of its square texture, so the coordinates shrink to
            // the used part: width 8 in a square of 16 turns 1.0 into 0.5. A square size of 0
            // counts as 1 to avoid a division by zero.
            P->u = lf.u2[k] * lm.width / square;
            P->v = lf.v2[k] * lm.height / square;
            P->r = 1.0f;
            P->flags |= VP_INTENSITY | VP_COLOR | VP_TEXCOORD2;
        }
        DrawPolygon(f.nverts, points, h, TEXKIND_LIGHTMAP, nullptr, ModelFaceSplit[fi]);
    }
    renderer_SetTextureWrap(WRAP_REPEAT);
    renderer_SetMipmapping(true);
}

} // namespace

int polymodel_FaceTexture(const PolyModel *pm, const PolyFace &face) {
    if (face.texnum < 0 || face.texnum >= MAX_MODEL_TEXTURES) return -1;
    return pm->textures[face.texnum];
}

void polymodel_DrawUniformLit(const Vector3 *position, const Matrix3 *orientation, int model,
                              const float *values, int, float red, float green, float blue, uint32_t mask,
                              bool effectOn, bool whole) {
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetShadeMode(SHADE_NONE);
    LightColor[0] = red;
    LightColor[1] = green;
    LightColor[2] = blue;
    ModelLightKind = MODEL_LIGHT_UNIFORM;
    PolyModel *pm;
    Begin(model, effectOn, position, orientation, &pm);
    DrawModel(pm, values, mask, whole);
}

void polymodel_DrawDirectionalLit(const Vector3 *position, const Matrix3 *orientation, int model,
                                  const float *values, int, const Vector3 *direction, float red, float green,
                                  float blue, uint32_t mask, bool effectOn, bool whole) {
    renderer_SetOverlayMode(OVERLAY_NONE);
    renderer_SetShadeMode(SHADE_VERTEX);
    renderer_SetLightColorMode(LIGHT_RGB);
    LightColor[0] = red;
    LightColor[1] = green;
    LightColor[2] = blue;
    ModelLightDirection = *direction;
    ModelLightKind = MODEL_LIGHT_DIRECTIONAL;
    PolyModel *pm;
    Begin(model, effectOn, position, orientation, &pm);
    DrawModel(pm, values, mask, whole);
}

void polymodel_DrawLightmapped(const Vector3 *position, const Matrix3 *orientation, int model,
                               const float *values, int, ObjectLightmapFace *const *lightmapSet,
                               uint32_t mask, bool effectOn, bool whole) {
    renderer_SetShadeMode(SHADE_NONE);
    LightmapSet = lightmapSet;
    ModelLightKind = MODEL_LIGHT_LIGHTMAPPED;
    PolyModel *pm;
    Begin(model, effectOn, position, orientation, &pm);
    DrawModel(pm, values, mask, whole);
    // DrawSubobject may have switched the overlay to multiply; without this reset the next draw
    // would inherit it.
    renderer_SetOverlayMode(OVERLAY_NONE);
}

void polymodel_DrawSubobjectTree(PolyModel *pm, uint32_t mask) {
    renderer_SetBlendMode(BLEND_CONST_VERTEX);
    renderer_SetTextureWrap(WRAP_REPEAT);
    GlowPass = false;
    for (int i = 0; i < pm->subobject_count; i++)
        if (pm->submodel[i].parent == -1) polymodel_DrawSubobject(pm, i, mask);
    // Glow and facing parts are blended, so they come after the solid parts of the whole model.
    // Both walks start at the parts with parent -1 and reach the others by recursion.
    if (pm->flags & PMF_GLOW_PASS) {
        GlowPass = true;
        renderer_SetOverlayMode(OVERLAY_NONE);
        for (int i = 0; i < pm->subobject_count; i++)
            if (pm->submodel[i].parent == -1) polymodel_DrawSubobject(pm, i, mask);
    }
    GlowPass = false;
}

// A skipped part also hides its children, because DrawSubobject returns before it visits them.
bool polymodel_SubobjSkipped(const PolyModel *pm, int index) {
    const PolySubobject &s = pm->submodel[index];
    return (s.flags & (SOF_SHELL | SOF_FRONTFACE)) || s.num_faces == 0;
}

void polymodel_DrawSubobject(PolyModel *pm, int si, uint32_t mask) {
    if (si < 0 || si >= pm->subobject_count)
        err_Fatal("Got bad model number %d from polymodel %s!", si, pm->name);
    // This return has to stay ahead of the push and the frame entries below, which are undone only
    // at the end of the function.
    if (polymodel_SubobjSkipped(pm, si)) return;
    PolySubobject &s = pm->submodel[si];
    if (ModelLightKind != MODEL_LIGHT_LIGHTMAPPED)
        renderer_SetBumpMap(false, 0);
    else if (!RendererStateLimited || RendererMultitexture)
        renderer_SetOverlayMode(OVERLAY_MULTIPLY);
    if (MultiColorTexture == -1 && Has(MDE_TEAM_COLOR))
        MultiColorTexture = gametexture_LookupByName("MultiColor");
    renderer_SetLightColorMode(LIGHT_RGB);
    polymodel_PushOffset(&s.mod_pos);
    Vector3 p;
    vec_Add(&p, &s.offset, &s.mod_pos);
    xform_EnterInstanceAngles(&p, &s.angs);
    Matrix3 R;
    mat_FromAngles(&R, s.angs.p, s.angs.h, s.angs.b);
    polymodel_EnterEffectFrame(&p, &R);
    // The mask decides only whether this part's own faces are drawn; its frame is entered and its
    // children are visited either way.
    if (mask & (1u << (si % 32))) {
        if ((s.flags & SOF_CUSTOM) && !Has(MDE_CUSTOM_TEXTURE)) {
            // A custom part shows only with a custom texture.
        } else if (s.flags & (SOF_GLOW | SOF_THRUSTER)) {
            if (GlowPass) polymodel_DrawSubobjectGlow(pm, si);
        } else if (s.flags & SOF_FACING) {
            if (GlowPass) DrawFacing(pm, s);
        } else if (!GlowPass) {
            polymodel_LightVertices(pm, si);
            if (RendererHardware)
                polymodel_DrawFaces(pm, si);
            else
                polymodel_DrawFacesSorted(pm, si);
        }
    }
    // Children are drawn inside this part's frame and so move with it. They reuse ModelPoints,
    // which this part no longer needs.
    for (int c = 0; c < s.num_children; c++)
        polymodel_DrawSubobject(pm, s.children[c], mask);
    xform_LeaveInstance();
    polymodel_PopOffset();
    polymodel_LeaveEffectFrame();
}

// The offset replaces the current one and is not added to it. Past 30 levels the depth still
// counts up without storing, so that pushes and pops stay in step.
void polymodel_PushOffset(const Vector3 *offset) {
    if (OffsetDepth < OFFSET_STACK_DEPTH) OffsetStack[OffsetDepth] = *offset;
    OffsetDepth++;
    CurrentOffset = *offset;
}

void polymodel_PopOffset() {
    if (OffsetDepth == 0) return;
    OffsetDepth--;
    if (OffsetDepth == 0)
        CurrentOffset = {0, 0, 0};
    else
        CurrentOffset = OffsetStack[std::min(OffsetDepth, OFFSET_STACK_DEPTH) - 1];
}

Vector3 polymodel_CurrentOffset() {
    return CurrentOffset;
}

void polymodel_LightVertices(PolyModel *pm, int si) {
    PolySubobject &s = pm->submodel[si];
    bool jitter = Has(MDE_JITTER) || (s.flags & SOF_JITTER);
    for (int i = 0; i < s.nverts; i++) {
        Vector3 q = s.verts[i];
        if (jitter) {
            int r = rnd_Next() % 1000;
            // Moves the vertex along the line through the part's origin: r = 750 with a jitter of
            // 0.1 scales it by 1 + 250 × 0.002 × 0.1 = 1.05.
            vec_Scale(&q, &q, 1 + static_cast<float>(r - 500) * 0.002f * ModelEffect.jitter);
        }
        ViewPoint &P = ModelPoints[i];
        xform_TransformPoint(&P, &q);
        if (ModelLightKind == MODEL_LIGHT_LIGHTMAPPED) {
            P.r = P.g = P.b = 1.0f;
        } else if (ModelLightKind == MODEL_LIGHT_DIRECTIONAL) {
            // Brightness runs from 1 where the light goes against the normal, through 0.5 at right
            // angles, to 0 where both point the same way.
            float b = (1 - vec_Dot(&s.vertnorms[i], &ModelLightDirection)) * 0.5f;
            P.r = b * LightColor[0];
            P.g = b * LightColor[1];
            P.b = b * LightColor[2];
            if (Has(MDE_COLOR_SCALE)) {
                P.r *= ModelEffect.color_scale[0];
                P.g *= ModelEffect.color_scale[1];
                P.b *= ModelEffect.color_scale[2];
            }
        }
    }
}

// Faces turned to the viewer are sorted by mean view depth and drawn from the farthest to the
// nearest, so that nearer ones cover the rest. LightVertices must have filled ModelPoints first.
void polymodel_DrawFacesSorted(PolyModel *pm, int si) {
    PolySubobject &s = pm->submodel[si];
    xform_ViewPosition(&ModelViewPosition);
    int n = 0;
    for (int f = 0; f < s.num_faces; f++) {
        const PolyFace &face = s.faces[f];
        if (!xform_FacesViewer(&s.verts[face.vertnums[0]], &face.normal)) continue;
        float z = 0;
        for (int k = 0; k < face.nverts; k++)
            z += ModelPoints[face.vertnums[k]].z;
        FaceDepth[f] = z / static_cast<float>(face.nverts);
        SortedFaces[n++] = f;
    }
    std::sort(SortedFaces, SortedFaces + n, [](int a, int b) { return FaceDepth[a] < FaceDepth[b]; });
    for (int i = n - 1; i >= 0; i--)
        polymodel_DrawFace(pm, si, SortedFaces[i]);
}

// Opaque faces go first, directly or sorted by texture, and translucent ones are held back so that
// they blend over finished surfaces. Translucent faces keep their list order and are not sorted by
// depth.
void polymodel_DrawFaces(PolyModel *pm, int si) {
    if (si < 0 || si >= pm->subobject_count)
        err_Fatal("Got bad model number %d from polymodel %s!", si, pm->name);
    PolySubobject &s = pm->submodel[si];
    xform_ViewPosition(&ModelViewPosition);
    bool custom = s.flags & SOF_CUSTOM;
    if (custom) renderer_SetDepthBias(-0.5f);
    int translucent = 0, pairs = 0;
    for (int f = 0; f < s.num_faces; f++) {
        const PolyFace &face = s.faces[f];
        Vector3 toView;
        vec_Sub(&toView, &ModelViewPosition, &s.verts[face.vertnums[0]]);
        if (vec_Dot(&toView, &face.normal) < 0) continue;
        int t = polymodel_FaceTexture(pm, face);
        if (t >= 0 && (GameTextures[t].flags & (TF_SATURATE | TF_ALPHA))) {
            TranslucentFaces[translucent++] = f;
        } else if (RendererStateLimited) {
            // The texture number is the sort key, which groups faces that share a texture.
            // Untextured faces go in with key 0.
            if (pairs < RENDER_PAIR_BUFFER_SIZE) RenderPairs[pairs++] = {f, t < 0 ? 0 : t};
        } else {
            polymodel_DrawFace(pm, si, f);
        }
    }
    if (RendererStateLimited) {
        render_SortPairsByKey(RenderPairs, pairs);
        for (int i = pairs - 1; i >= 0; i--)
            polymodel_DrawFace(pm, si, RenderPairs[i].value);
        // RenderPairs still holds the opaque faces here, and their lightmaps have to be multiplied
        // in before translucent faces cover them.
        if (!RendererNoLightmaps && !RendererMultitexture && ModelLightKind == MODEL_LIGHT_LIGHTMAPPED)
            LightmapPass(pm, si, pairs);
    }
    for (int i = 0; i < translucent; i++)
        polymodel_DrawFace(pm, si, TranslucentFaces[i]);
    if (custom) renderer_SetDepthBias(0);
    if (ModelEffectOn) {
        if (ModelEffect.flags & (MDE_SPECULAR | MDE_SPECULAR_SHINY)) polymodel_DrawSpecularPass(pm, si);
        if (ModelEffect.flags & MDE_FOG) polymodel_DrawFogPass(pm, si);
    }
}

void polymodel_DrawFace(PolyModel *pm, int si, int fi) {
    PolySubobject &s = pm->submodel[si];
    const PolyFace &f = s.faces[fi];
    ModelFaceSplit[fi] = false;
    int T = polymodel_FaceTexture(pm, f);
    // The replacement applies only to faces that already have a valid texture; an untextured face
    // of a custom part keeps its colour.
    if (T >= 0 && (s.flags & SOF_CUSTOM) && Has(MDE_CUSTOM_TEXTURE) && ModelEffect.custom_texture >= 0 &&
        ModelEffect.custom_texture < MAX_TEXTURES)
        T = ModelEffect.custom_texture;
    const ObjectLightmapFace *lightmapFace = nullptr;
    if (ModelLightKind == MODEL_LIGHT_LIGHTMAPPED && LightmapSet && LightmapSet[si] && LightmapInfos &&
        LightmapSet[si][fi].lmi_handle < MAX_LIGHTMAP_INFOS && LightmapSet[si][fi].u2 &&
        LightmapSet[si][fi].v2) {
        lightmapFace = &LightmapSet[si][fi];
        renderer_SetSecondTexture(LightmapInfos[lightmapFace->lmi_handle].lightmap);
    }
    const TextureInfo *tex = T >= 0 ? &GameTextures[T] : nullptr;
    bool bump = Has(MDE_BUMP) && tex && tex->bumpmap != -1 && ModelLightKind == MODEL_LIGHT_DIRECTIONAL;
    if (bump) {
        renderer_SetOverlayMode(OVERLAY_NONE);
        renderer_SetBumpMap(true, tex->bumpmap);
    }
    // slide_u is the clock time for one full shift of the texture: with slide_u = 4 and GameClock
    // = 10 the shift is Frac(2.5) = 0.5. Zero means no sliding and skips the division.
    float du = tex && tex->slide_u != 0 ? Frac(GameClock / tex->slide_u) : 0;
    float dv = tex && tex->slide_v != 0 ? Frac(GameClock / tex->slide_v) : 0;
    ViewPoint *points[MAX_FACE_VERTICES];
    // The codes start at the neutral values of OR and AND. A nonzero or_codes then means that some
    // vertex has a clip bit set, and a nonzero and_codes that all vertices share one.
    ClipCodePair codes{0, 0xFF};
    for (int k = 0; k < f.nverts; k++) {
        int vi = f.vertnums[k];
        ViewPoint *P = points[k] = &ModelPoints[vi];
        if (tex) {
            P->u = du + f.u[k];
            P->v = dv + f.v[k];
            P->a = s.alphas[vi];
            P->flags |= VP_TEXCOORD | VP_INTENSITY | VP_COLOR;
        }
        if (bump) {
            P->flags |= VP_TEXCOORD2;
            const Vector3 &p = s.verts[vi];
            const Vector3 &N = tex->flags & TF_SMOOTH_SPECULAR ? s.vertnorms[vi] : f.normal;
            Vector3 E, L, R;
            vec_Sub(&E, &ModelViewPosition, &p);
            vec_FastNormalize(&E);
            vec_Sub(&L, &p, &ModelBumpPoint);
            vec_FastNormalize(&L);
            // R is the ray from the bump point mirrored at the surface. The closer it runs to the
            // direction of the viewer, the larger c is, and both coordinates rise with it from 0
            // to 0.5.
            vec_ScaleAdd(&R, &L, &N, -2 * vec_Dot(&L, &N));
            float c = std::clamp(vec_Dot(&E, &R), 0.0f, 1.0f);
            P->lu = P->lv = 0.5f * c;
        }
        if (lightmapFace) {
            P->flags |= VP_TEXCOORD2;
            P->lu = lightmapFace->u2[k];
            P->lv = lightmapFace->v2[k];
        }
        codes.or_codes |= P->codes;
        codes.and_codes &= P->codes;
    }
    if (codes.or_codes && Has(MDE_FOG | MDE_SPECULAR | MDE_SPECULAR_SHINY)) ModelFaceSplit[fi] = true;
    int bitmap = 0;
    if (tex) {
        bitmap = gametexture_CurrentBitmap(T, 0, false);
        renderer_SetTextureMode(TEXMODE_AFFINE);
        // Later choices override earlier ones: a TF_LIGHT texture is drawn with solid white, and a
        // team colour replaces even that.
        if (ModelLightKind == MODEL_LIGHT_DIRECTIONAL) renderer_SetShadeMode(SHADE_VERTEX);
        if (tex->flags & TF_LIGHT) {
            renderer_SetShadeMode(SHADE_SOLID_COLOR);
            renderer_SetSolidColor(0xFFFFFF);
        }
        if (Has(MDE_TEAM_COLOR) && T == MultiColorTexture) {
            renderer_SetShadeMode(SHADE_SOLID_COLOR);
            renderer_SetSolidColor(LitColor(ModelEffect.team_color));
        }
        // The two alphas multiply: 0.5 and 0.5 give 0.25, passed on as 63 of 255.
        float alpha = tex->alpha;
        if (Has(MDE_ALPHA)) alpha *= ModelEffect.alpha;
        renderer_SetConstantAlpha(static_cast<int>(255 * alpha));
        if (tex->flags & TF_SATURATE)
            renderer_SetBlendMode(BLEND_ADD_CONST_VERTEX);
        else if ((tex->flags & TF_ALPHA) || Has(MDE_ALPHA))
            renderer_SetBlendMode(BLEND_CONST_VERTEX);
        else
            renderer_SetBlendMode(BLEND_TEX_VERTEX);
    } else {
        // Without a texture the whole face takes one colour. Under directional light it is scaled
        // by the light's colour but not by its direction.
        renderer_SetBlendMode(BLEND_CONST_VERTEX);
        renderer_SetConstantAlpha(Has(MDE_ALPHA) ? static_cast<int>(ModelEffect.alpha * 255) : 255);
        renderer_SetShadeMode(SHADE_NONE);
        renderer_SetTextureMode(TEXMODE_NONE);
        renderer_SetSolidColor(LitColor(static_cast<uint32_t>(f.color)));
    }
    DrawPolygon(f.nverts, points, bitmap, TEXKIND_BITMAP, &codes, ModelFaceSplit[fi]);
    if (bump) renderer_SetBumpMap(false, 0);
}
