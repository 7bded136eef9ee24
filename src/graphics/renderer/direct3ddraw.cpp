// The Direct3D back end's render states and drawing: each front-end state becomes device states, sent only
// when it changes, and each polygon becomes one triangle fan of pre-transformed, pre-lit vertices.
#include <algorithm>
#include <bit>
#include <cmath>

#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/direct3d.h"
#include "platform/direct3d.h"

namespace {

// Unset equals neither value that direct3d_EnableBlending asks for, so the first call after a
// reset reaches the device.
enum class Blending { Unset, Opaque, Blended };

// Records beyond the state block: -1 (or 0xFF) means not yet sent.
int TexturingRecord = -1;
// Holds 0 or 2, the value after direct3d_SetTextureMode has folded the modes together.
// direct3d_SetBlendMode clears it to force stage 0 to be programmed again.
int TextureModeRecord = -1;
int FilterRecord = -1;
int BlendRecord = -1;
int WrapRecord = -1;
Blending BlendingState = Blending::Unset;
int DepthWriteRecord = -1;
int DepthTestRecord = -1;
int ShadeRecord = -1;
int LightColorRecord = -1;
// 64 bits wide so that -1 differs from every 32-bit colour, 0xFFFFFFFF included.
int64_t FogColorRecord = -1;
// -1 to be programmed, 0 off, 1 on.
int OnePassStage = -1;
// True while stages 1 and 2 are programmed for bump mapping. Stage 1 serves either the lightmap or
// the bump map, so this and OnePassStage must change together.
bool BumpStages = false;
float AlphaMultiplier = 1.0f;
// The alpha of the current blend mode on a 0 to 255 scale. It depends on both the mode and the
// constant alpha, so the setters of both work it out again.
float BlendConstant = 1.0f;

// One scratch fan shared by all polygon drawing. The second lightmap pass relies on the first
// pass's positions and colours still being here, so nothing may refill it between the two.
D3dVertex Vertices[D3D_MAX_POINTS];

void RS(D3dRenderState state, uint32_t value) {
    D3DDevice->SetRenderState(state, value);
}
void TSS(int stage, D3dStageState state, uint32_t value) {
    D3DDevice->SetStageState(stage, state, value);
}
uint32_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// The setters test this before they touch their record. A state refused here is therefore not
// remembered as sent, and the same call goes through once the device is up.
bool Ready() {
    return D3DState.initialized && D3DDevice;
}

// Modes whose alpha comes from the vertices.
bool VertexAlpha(int mode) {
    // Bit 4 marks these modes: 5, 7, 12 and 14 qualify, 1, 8 and 9 do not. Modes from 32 up are
    // left out whatever their bits.
    return mode < 32 && (mode & 4);
}

// Truncates and then clamps, so 0.5 gives 127 and an overbright 1.2 (306) gives 255 instead of
// spilling into the next channel.
uint32_t Channel(float v) {
    return static_cast<uint32_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255));
}

// Called once per textured pass: a four-point polygon with a separate lightmap pass adds 2
// polygons and 8 vertices.
void Count(int points) {
    D3DFrameCounters.polygons++;
    D3DFrameCounters.vertices += points;
}

void Draw(uint32_t fvf, int count) {
    D3DDevice->DrawPrimitive(D3DPT_TRIANGLEFAN, fvf, Vertices, count);
}

// The lightmap's width and height over its square size.
void LightmapScale(float *su, float *sv, float *s) {
    const LightmapRecord &lm = Lightmaps[RendererSecondTexture];
    // A lightmap may fill only part of its square surface: 24 by 16 in a square of 32 gives scales
    // of 0.75 and 0.5. A size of 0 becomes 1 to avoid dividing by zero.
    float square = lm.square_size ? lm.square_size : 1.0f;
    *su = lm.width / square;
    *sv = lm.height / square;
    *s = square;
}

bool LightmapValid() {
    // The range is tested first because the handle indexes Lightmaps directly afterwards.
    return RendererSecondTexture >= 0 && RendererSecondTexture < MAX_LIGHTMAPS &&
           Lightmaps[RendererSecondTexture].pixels;
}

void BuildTextured(ViewPoint **points, int count, float offset) {
    for (int i = 0; i < count; i++) {
        direct3d_BuildVertex(points[i], true, &Vertices[i]);
        // Replaces the coordinates direct3d_BuildVertex has just written; the offset is 0 unless
        // the device needs the half-texel shift.
        Vertices[i].u = points[i]->u + offset;
        Vertices[i].v = points[i]->v + offset;
    }
}

void DrawSimple(ViewPoint **points, int count) {
    for (int i = 0; i < count; i++)
        direct3d_BuildVertex(points[i], false, &Vertices[i]);
    Draw(D3DFVF_TEX1, count);
}

void DrawMultitextured(ViewPoint **points, int count, int handle, int kind, float offset) {
    // Without a usable lightmap the polygon is not drawn at all, not even with its base texture.
    if (!LightmapValid()) return;
    float su, sv, s;
    LightmapScale(&su, &sv, &s);
    BuildTextured(points, count, offset);
    for (int i = 0; i < count; i++) {
        // Scales to the used part of the square, then moves half a texel in. With a width of 24 in
        // a square of 32, lu = 1 gives 0.75 + 0.015625 = 0.765625.
        Vertices[i].u1 = points[i]->lu * su + 0.5f / s;
        Vertices[i].v1 = points[i]->lv * sv + 0.5f / s;
    }
    // Base texture on stage 0, lightmap on stage 1. If either cannot be bound, nothing is drawn or
    // counted.
    if (!direct3d_BindTexture(handle, kind, 0) ||
        !direct3d_BindTexture(RendererSecondTexture, TEXKIND_LIGHTMAP, 1))
        return;
    direct3d_SetupLightmapStage(true);
    Draw(D3DFVF_TEX2, count);
    Count(count);
}

void DrawBumpMapped(int handle, ViewPoint **points, int count) {
    for (int i = 0; i < count; i++) {
        direct3d_BuildVertex(points[i], true, &Vertices[i]);
        // The second coordinate set goes to the environment map on stage 2, not to a lightmap, so
        // it is not scaled. The bump map on stage 1 shares the first set with the base texture.
        Vertices[i].u1 = points[i]->lu;
        Vertices[i].v1 = points[i]->lv;
    }
    if (!direct3d_BindTexture(handle, TEXKIND_BITMAP, 0) ||
        !direct3d_BindTexture(RendererBumpMap, TEXKIND_BUMPMAP, 1))
        return;
    // The environment map is -1 until loaded, and until then a bump-mapped polygon is skipped.
    if (D3DEnvironmentMap < 0 || !direct3d_BindTexture(D3DEnvironmentMap, TEXKIND_BITMAP, 2)) return;
    direct3d_SetupBumpStages(true);
    Draw(D3DFVF_TEX2, count);
    Count(count);
}

// Used only with a w-buffer. The vertices arrive already transformed, so world and view stay
// identity and the projection matters only for how the device treats w.
void SetTransforms() {
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    D3DDevice->SetTransform(D3DTS_WORLD, identity);
    D3DDevice->SetTransform(D3DTS_VIEW, identity);
    const float far = 5000.0f;
    // The depth term is 5000 / 4999, about 1.0002, and the 1 beside it copies z into w.
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, far / (far - 1), 1, 0, 0, 0, 0};
    D3DDevice->SetTransform(D3DTS_PROJECTION, projection);
}

} // namespace

// Sends nothing. Records left over from an earlier device would make the setters skip states that
// a new one has never received.
void direct3d_ForgetStates() {
    TexturingRecord = TextureModeRecord = FilterRecord = BlendRecord = WrapRecord = -1;
    BlendingState = Blending::Unset;
    DepthWriteRecord = DepthTestRecord = ShadeRecord = LightColorRecord = -1;
    FogColorRecord = -1;
    OnePassStage = -1;
    BumpStages = false;
    AlphaMultiplier = 1.0f;
    BlendConstant = 1.0f;
}

// Sends the fixed states directly, then clears the records and lets the setters send the rest.
// D3DDevice must exist, and D3DState.initialized must already be set, or the setters return early
// while the direct calls still go through.
void direct3d_ResetRenderStates() {
    RS(D3DRS_TEXTUREPERSPECTIVE, 1);
    RS(D3DRS_ALPHATESTENABLE, 1);
    RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    RS(D3DRS_ALPHAREF, 0);
    RS(D3DRS_DITHERENABLE, 1);
    // Stage 1 is prepared for a lightmap but left disabled. OnePassStage = 0 records exactly that,
    // so the first lightmapped polygon only has to switch the operations on.
    if (D3DMultitexture) {
        TSS(1, D3DTSS_MINFILTER, D3DTFG_LINEAR);
        TSS(1, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
        TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        TSS(1, D3DTSS_TEXCOORDINDEX, 1);
        TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        TSS(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        TSS(1, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        TSS(1, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        OnePassStage = 0;
    }
    if (D3DBumpMapping) {
        BumpStages = false;
        TSS(1, D3DTSS_MIPFILTER, D3DTFP_LINEAR);
        TSS(0, D3DTSS_TEXCOORDINDEX, 0);
        TSS(2, D3DTSS_TEXCOORDINDEX, 1);
        // An identity matrix passes the bump map's offsets on unchanged, and the luminance scale
        // of 1 and offset of 0 are neutral too.
        TSS(1, D3DTSS_BUMPENVMAT00, FloatBits(1));
        TSS(1, D3DTSS_BUMPENVMAT01, FloatBits(0));
        TSS(1, D3DTSS_BUMPENVMAT10, FloatBits(0));
        TSS(1, D3DTSS_BUMPENVMAT11, FloatBits(1));
        TSS(1, D3DTSS_BUMPENVLSCALE, FloatBits(1));
        TSS(1, D3DTSS_BUMPENVLOFFSET, FloatBits(0));
        TSS(2, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        TSS(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        TSS(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
    }
    RS(D3DRS_ZWRITEENABLE, 1);
    RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    RS(D3DRS_CULLMODE, D3DCULL_NONE);
    // Cleared first, or an unchanged record would make the next call do nothing.
    DepthTestRecord = -1;
    direct3d_EnableDepthTest(true);
    // Matches the depth write sent directly above, so no second call is needed.
    DepthWriteRecord = 1;

    // These must be cleared before the setters below run, since each setter skips a value equal to
    // its record.
    TexturingRecord = TextureModeRecord = FilterRecord = BlendRecord = -1;
    BlendingState = Blending::Unset;
    D3DState.shade_mode = SHADE_VERTEX;
    ShadeRecord = SHADE_VERTEX;
    // Nothing is sent for the light colour mode: it is read only when vertices are built.
    D3DState.light_color_mode = LIGHT_INTENSITY;
    LightColorRecord = LIGHT_INTENSITY;
    WrapRecord = -1;
    direct3d_SetTextureWrap(WRAP_REPEAT);
    direct3d_SetTextureFilter(D3DSettings.bilinear);
    direct3d_SetMipmapping(D3DSettings.mipping);

    direct3d_SetConstantAlpha(255);
    direct3d_SetBlendMode(BLEND_OPAQUE);
    direct3d_SetDepthRange(0, 3000);
    direct3d_SetGamma(D3DSettings.gamma);
    direct3d_SetSolidColor(0xFF80FF);
    D3DState.screen_width = D3DSettings.width;
    D3DState.screen_height = D3DSettings.height;
    if (D3DWBuffer) SetTransforms();
    // Makes the next bind on each stage set its texture again instead of relying on the remembered
    // key.
    direct3d_ForgetStageBindings();
}

void direct3d_SetTextureMode(int mode) {
    // Every mode other than 0 becomes 2, so switching between two textured modes sends nothing.
    int m = mode ? 2 : 0;
    if (m == TextureModeRecord || !Ready()) return;
    TextureModeRecord = m;
    D3DState.texture_mode = m;
    if (m == 2) {
        TSS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        TSS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    } else {
        // With stage 0 disabled the device outputs the vertex colour as it is.
        TSS(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    TexturingRecord = m;
    D3DState.texturing = m;
}

void direct3d_SetShadeMode(int mode) {
    if (mode < 0 || mode > 3 || !Ready()) return;
    // Modes 1 and 2 share record 1. The device gets Gouraud shading for all of them; the
    // difference lies in the colours direct3d_BuildVertex writes.
    int recorded = mode == 0 ? 0 : mode == 3 ? 3 : 1;
    if (recorded == ShadeRecord) return;
    RS(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    ShadeRecord = recorded;
    D3DState.shade_mode = recorded;
}

void direct3d_SetLightColorMode(int mode) {
    if ((mode != 0 && mode != 1) || mode == LightColorRecord) return;
    LightColorRecord = mode;
    D3DState.light_color_mode = mode;
}

void direct3d_SetTextureFilter(bool on) {
    if (static_cast<int>(on) == FilterRecord || !Ready()) return;
    FilterRecord = on;
    D3DState.filtering = on;
    // Both the caller and the settings must ask for it: with bilinear off in the settings, on =
    // true still gives point sampling.
    bool linear = on && D3DSettings.bilinear;
    TSS(0, D3DTSS_MAGFILTER, linear ? D3DTFG_LINEAR : D3DTFG_POINT);
    TSS(0, D3DTSS_MINFILTER, linear ? D3DTFG_LINEAR : D3DTFG_POINT);
}

void direct3d_SetMipmapping(bool on) {
    // Stored before the readiness test, so a choice made without a device is picked up by
    // direct3d_ResetRenderStates.
    D3DSettings.mipping = on;
    D3DState.mipping = on;
    if (!Ready()) return;
    // Point here picks the nearest mip level without blending between two.
    TSS(0, D3DTSS_MIPFILTER, on && D3DMipCapable ? D3DTFP_POINT : D3DTFP_NONE);
}

void direct3d_EnableDepthTest(bool on) {
    if (static_cast<int>(on) == DepthTestRecord || !Ready()) return;
    DepthTestRecord = on;
    D3DState.depth_test = on;
    RS(D3DRS_ZENABLE, on ? (D3DWBuffer ? D3DZB_USEW : D3DZB_TRUE) : D3DZB_FALSE);
}

void direct3d_SetDepthWrite(bool on) {
    if (static_cast<int>(on) == DepthWriteRecord || !Ready()) return;
    DepthWriteRecord = on;
    RS(D3DRS_ZWRITEENABLE, on ? 1 : 0);
}

// Only recorded: direct3d_BuildVertex derives depth from the point's z alone.
void direct3d_SetDepthRange(float nearZ, float farZ) {
    D3DState.depth_near = nearZ;
    D3DState.depth_far = farZ;
}

void direct3d_SetTextureWrap(int wrap) {
    if (wrap == WrapRecord || !Ready()) return;
    WrapRecord = wrap;
    D3DState.wrap = wrap;
    switch (wrap) {
    case WRAP_REPEAT:
        TSS(0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
        TSS(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        TSS(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        break;
    case WRAP_CLAMP:
        TSS(0, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        TSS(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        TSS(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
        break;
    // Clamps across and repeats down, so the two axes must be set separately.
    case WRAP_CLAMP_U:
        TSS(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        TSS(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
        break;
    // An unknown value is recorded but leaves the device's addressing as it was.
    default:
        break;
    }
}

void direct3d_EnableFog(bool on) {
    if (!Ready()) return;
    if (!D3DFogCapable) {
        RS(D3DRS_FOGENABLE, 0);
        D3DState.fog_on = 0;
        return;
    }
    D3DState.fog_on = on;
    if (on) {
        RS(D3DRS_FOGENABLE, 1);
        RS(D3DRS_FOGCOLOR, D3DState.fog_color);
    } else {
        RS(D3DRS_FOGENABLE, 0);
    }
}

void direct3d_SetFogRange(float nearZ, float farZ) {
    // Read for each vertex as it is built, so a new range affects only polygons drawn afterwards.
    D3DState.fog_start = nearZ;
    D3DState.fog_end = farZ;
}

void direct3d_SetFogColor(uint32_t color) {
    if (static_cast<int64_t>(color) == FogColorRecord || !Ready()) return;
    FogColorRecord = color;
    D3DState.fog_color = color;
    RS(D3DRS_FOGCOLOR, color);
}

void direct3d_SetConstantAlpha(uint8_t alpha) {
    D3DState.constant_alpha = alpha;
    // Takes effect only in modes that use the constant: at alpha 128, mode 1 gives 128 while mode
    // 0 stays at 255.
    BlendConstant = direct3d_BlendConstant(D3DState.blend_mode);
}

void direct3d_SetAlphaScale(float scale) {
    AlphaMultiplier = scale;
}

float direct3d_GetAlphaScale() {
    return AlphaMultiplier;
}

void direct3d_SetSolidColor(uint32_t color) {
    D3DState.flat_color = color;
}

float direct3d_BlendConstant(int mode) {
    // Together with VertexAlpha this gives four cases: 1, 3, 8, 9 and 33 use the constant alone,
    // 5, 7 and 13 multiply it by the vertex alpha, 4, 6, 12 and 14 use the vertex alone, and 0, 2
    // and 32 use neither.
    switch (mode) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 9:
    case 13:
    case 33:
        return D3DState.constant_alpha;
    default:
        return 255.0f;
    }
}

// Note the sense of the argument: true turns blending off. It has no readiness test of its own, so
// callers must have made one.
void direct3d_EnableBlending(bool opaque) {
    Blending wanted = opaque ? Blending::Opaque : Blending::Blended;
    if (wanted == BlendingState) return;
    BlendingState = wanted;
    if (opaque) {
        // Opaque pixels must survive whatever their alpha; in the blended case pixels with alpha 0
        // are dropped and so leave no depth behind.
        RS(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
        RS(D3DRS_ALPHABLENDENABLE, 0);
    } else {
        RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        RS(D3DRS_ALPHAREF, 0);
        RS(D3DRS_ALPHABLENDENABLE, 1);
    }
}

void direct3d_SetBlendMode(uint8_t mode) {
    if (mode == BlendRecord || !Ready()) return;
    auto factors = [](uint32_t src, uint32_t dest) {
        RS(D3DRS_SRCBLEND, src);
        RS(D3DRS_DESTBLEND, dest);
    };
    auto alphaModulate = [] {
        TSS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        TSS(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    };
    // The highlights' mode takes stage 0's colour from the vertices and its alpha from the texture even
    // with texturing off; the next mode gets the stage the texture mode set up.
    if (BlendRecord == BLEND_ADD_TEXMASK && TextureModeRecord >= 0) {
        const int textureMode = TextureModeRecord;
        // Without clearing the record, direct3d_SetTextureMode would see the same mode and leave
        // the highlights' colour setup in place.
        TextureModeRecord = -1;
        direct3d_SetTextureMode(textureMode);
    }
    switch (mode) {
    case 0:
        direct3d_EnableBlending(true);
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        break;
    case 1:
    case 4:
    case 5:
        direct3d_EnableBlending(false);
        factors(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        break;
    case 2:
        direct3d_EnableBlending(true);
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_BLENDTEXTUREALPHA);
        break;
    case 3:
    case 6:
    case 7:
        direct3d_EnableBlending(false);
        factors(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        // Final alpha is texture alpha times vertex alpha, so a half-transparent texel at half
        // vertex alpha covers a quarter.
        alphaModulate();
        break;
    case 8:
        direct3d_EnableBlending(false);
        // The result is the screen colour times the drawn colour: white leaves the screen
        // unchanged and mid-grey halves it.
        factors(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
        TSS(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        break;
    case 9:
    case 14:
    case 33:
        direct3d_EnableBlending(false);
        // Adds the drawn colour, weighted by its alpha, to the screen; the screen is never
        // darkened.
        factors(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        alphaModulate();
        break;
    case 12:
    case 13:
        direct3d_EnableBlending(false);
        factors(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        break;
    case 32:
        direct3d_EnableBlending(false);
        factors(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        // Colour comes from the vertices alone, while the texture still shapes the alpha.
        TSS(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        alphaModulate();
        break;
    default:
        break;
    }
    BlendRecord = mode;
    D3DState.blend_mode = mode;
    BlendConstant = direct3d_BlendConstant(mode);
}

void direct3d_SetupLightmapStage(bool on) {
    // A record of -1 matches neither on nor off, so the stage is then always programmed.
    if (OnePassStage == static_cast<int>(on) && !BumpStages) return;
    OnePassStage = on;
    BumpStages = false;
    uint32_t op = on ? (RendererOverlayMode == OVERLAY_ADD ? D3DTOP_ADD : D3DTOP_MODULATE) : D3DTOP_DISABLE;
    TSS(1, D3DTSS_COLOROP, op);
    TSS(1, D3DTSS_ALPHAOP, op);
}

void direct3d_SetupBumpStages(bool on) {
    // No readiness test here: direct3d_DrawPolygon makes it before any path that gets this far.
    if (on == BumpStages) return;
    BumpStages = on;
    if (on) {
        TSS(1, D3DTSS_TEXCOORDINDEX, 0);
        // Draws no colour of its own: the bump map's values shift the coordinates stage 2 uses to
        // read the environment map.
        TSS(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
        TSS(1, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
        TSS(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        TSS(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        TSS(1, D3DTSS_BUMPENVMAT00, FloatBits(1));
        TSS(1, D3DTSS_BUMPENVMAT01, FloatBits(0));
        TSS(1, D3DTSS_BUMPENVMAT10, FloatBits(0));
        TSS(1, D3DTSS_BUMPENVMAT11, FloatBits(1));
        TSS(1, D3DTSS_BUMPENVLSCALE, FloatBits(1));
        TSS(1, D3DTSS_BUMPENVLOFFSET, FloatBits(0));
        TSS(2, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
        TSS(2, D3DTSS_TEXCOORDINDEX, 1);
        TSS(2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        TSS(2, D3DTSS_COLORARG2, D3DTA_CURRENT);
        // The product is doubled, so a mid-grey environment texel (0.5) leaves the base colour as
        // it is and brighter ones lighten it.
        TSS(2, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
        // The one-pass stage must be programmed again before its next use.
        OnePassStage = -1;
    } else {
        // Gives stage 1 back the second coordinate set and clamping that lightmaps need;
        // direct3d_SetupLightmapStage changes only the operations, so this has to run before it.
        TSS(1, D3DTSS_TEXCOORDINDEX, 1);
        TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        TSS(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        TSS(1, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP);
        TSS(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        TSS(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
}

void direct3d_BuildVertex(const ViewPoint *p, bool textured, D3dVertex *out) {
    *out = D3dVertex{};
    // Points are relative to the clip window, while the device wants whole-screen positions.
    out->x = D3DState.clip_left + p->sx;
    out->y = D3DState.clip_top + p->sy;
    // The depth plus the bias must not be 0.
    float rhw = 1.0f / (p->z + RendererDepthBias);
    out->rhw = rhw;
    // Depth grows with distance: with no bias, z = 2 gives 0.5 and z = 100 gives 0.99. Anything
    // nearer than 1 is held at 0.
    out->z = std::max(0.0f, 1.0f - rhw);
    int mode = D3DState.blend_mode;
    float alpha =
        VertexAlpha(mode) ? AlphaMultiplier * p->a * BlendConstant : AlphaMultiplier * BlendConstant;
    // In mode 5 with a constant alpha of 128, a scale of 1 and a vertex alpha of 0.5, this is 64.
    // The clamp keeps a large scale from overflowing the byte.
    uint32_t a = static_cast<uint32_t>(std::clamp(static_cast<int>(alpha), 0, 255));
    uint32_t rgb;
    uint32_t flat = D3DState.flat_color & 0xFFFFFF;
    // Unshaded textured points are white because stage 0 multiplies by this colour. In intensity
    // mode red serves as the grey level: 0.5 becomes 127 and then 0x7F7F7F.
    if (D3DState.shade_mode == SHADE_NONE)
        rgb = textured ? 0xFFFFFF : flat;
    else if (D3DState.shade_mode == SHADE_SOLID_COLOR)
        rgb = flat;
    else if (D3DState.light_color_mode == LIGHT_INTENSITY)
        rgb = Channel(p->r) * 0x010101u;
    else
        rgb = Channel(p->r) << 16 | Channel(p->g) << 8 | Channel(p->b);
    out->diffuse = a << 24 | rgb;
    if (D3DState.fog_on) {
        float start = D3DState.fog_start, end = D3DState.fog_end;
        uint32_t fog;
        // Fog travels in the specular alpha, where 255 is clear and 0 is all fog. From 100 to 300,
        // z = 150 gives 255 * 0.75 = 191. A range of no length gives 0 rather than a division by
        // zero.
        if (p->z < start)
            fog = 255;
        else if (p->z > end)
            fog = 0;
        else
            fog = end > start ? static_cast<uint32_t>(255.0f * (1.0f - (p->z - start) / (end - start))) : 0;
        out->specular = fog << 24;
    }
    out->u = p->u;
    out->v = p->v;
}

void direct3d_DrawPolygon(int handle, ViewPoint **points, int count, int kind) {
    // The vertex buffers hold 100 points: a larger polygon is not drawn.
    if (!Ready() || count < 3 || count > D3D_MAX_POINTS) return;
    if (D3DBumpMapping) {
        if (RendererBumpMapOn) {
            DrawBumpMapped(handle, points, count);
            // The bump map holds for one polygon only, and is switched off even when the draw was
            // skipped.
            renderer_SetBumpMap(false, 0);
            return;
        }
        // A plain polygon after a bump-mapped one needs stages 1 and 2 back before any other path
        // uses them.
        if (BumpStages) direct3d_SetupBumpStages(false);
    }
    if (TexturingRecord == 0) {
        // This mode takes its alpha from the texture even with texturing off, so the texture must
        // be bound.
        if (D3DState.blend_mode == BLEND_ADD_TEXMASK && !direct3d_BindTexture(handle, kind, 0)) return;
        if (D3DMultitexture) direct3d_SetupLightmapStage(false);
        DrawSimple(points, count);
        return;
    }
    float offset = 0;
    // Half a texel of the texture's width, used for both u and v: a width of 256 gives about
    // 0.00195.
    if (D3DHalfTexel) {
        if (kind == TEXKIND_BITMAP && bitmap_Width(handle) > 0)
            offset = 0.5f / bitmap_Width(handle);
        else if (kind == TEXKIND_LIGHTMAP && handle >= 0 && handle < MAX_LIGHTMAPS && Lightmaps[handle].width)
            offset = 0.5f / Lightmaps[handle].width;
    }
    if (RendererOverlayMode != OVERLAY_NONE && D3DMultitexture) {
        DrawMultitextured(points, count, handle, kind, offset);
        return;
    }
    BuildTextured(points, count, offset);
    if (!direct3d_BindTexture(handle, kind, 0)) return;
    if (D3DMultitexture) direct3d_SetupLightmapStage(false);
    Draw(D3DFVF_TEX1, count);
    Count(count);

    // Reached only when the device cannot do both textures in one pass, since the branch above
    // returns. The lightmap is then blended over the base just drawn.
    if (RendererOverlayMode == OVERLAY_MULTIPLY || RendererOverlayMode == OVERLAY_ADD) {
        int saved = D3DState.blend_mode;
        direct3d_SetBlendMode(RendererOverlayMode == OVERLAY_MULTIPLY ? BLEND_MULTIPLY : BLEND_ADD_TEX);
        if (LightmapValid() && direct3d_BindTexture(RendererSecondTexture, TEXKIND_LIGHTMAP, 0)) {
            float su, sv, s;
            LightmapScale(&su, &sv, &s);
            for (int i = 0; i < count; i++) {
                // Only the coordinates change. Identical positions give identical depths, which
                // the less-or-equal depth test lets through.
                Vertices[i].u = points[i]->lu * su;
                Vertices[i].v = points[i]->lv * sv;
            }
            Draw(D3DFVF_TEX1, count);
            Count(count);
        }
        // Restores the caller's mode whether or not the lightmap could be drawn.
        direct3d_SetBlendMode(static_cast<uint8_t>(saved));
    }
}

void direct3d_DrawLine2D(int x1, int y1, int x2, int y2) {
    if (!Ready()) return;
    // These states go through the front end's calls and are not put back afterwards.
    renderer_SetBlendMode(BLEND_CONST);
    renderer_SetConstantAlpha(255);
    renderer_SetShadeMode(SHADE_NONE);
    renderer_SetTextureMode(TEXMODE_NONE);
    // The last pixel inside the window: a clip_right of 640 allows 639. The floor of 0 keeps the
    // clamp bounds in order for an empty window.
    int right = std::max(D3DState.clip_right - 1, 0), bottom = std::max(D3DState.clip_bottom - 1, 0);
    ViewPoint a{}, b{};
    a.sx = static_cast<float>(std::clamp(x1, 0, right));
    a.sy = static_cast<float>(std::clamp(y1, 0, bottom));
    b.sx = static_cast<float>(std::clamp(x2, 0, right));
    b.sy = static_cast<float>(std::clamp(y2, 0, bottom));
    // Small enough to land at depth 0, in front of the scene, yet not 0, which the reciprocal in
    // direct3d_BuildVertex could not take.
    a.z = b.z = 0.001f;
    direct3d_DrawLine3D(&a, &b);
}

void direct3d_DrawLine3D(ViewPoint *p0, ViewPoint *p1) {
    if (!Ready()) return;
    // A local pair, so the shared fan is left alone.
    D3dVertex line[2];
    direct3d_BuildVertex(p0, false, &line[0]);
    direct3d_BuildVertex(p1, false, &line[1]);
    D3DDevice->DrawPrimitive(D3DPT_LINELIST, D3DFVF_LINE, line, 2);
}

void direct3d_ClearToColor(uint32_t color) {
    if (!Ready()) return;
    // Covers the whole screen, not the clip window, and sets depth to 1, the farthest value.
    D3DDevice->Clear(D3dRect{0, 0, D3DState.screen_width, D3DState.screen_height},
                     D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f);
}

void direct3d_ClearDepth() {
    if (!Ready()) return;
    D3DDevice->Clear(D3dRect{0, 0, D3DState.screen_width, D3DState.screen_height}, D3DCLEAR_ZBUFFER, 0, 1.0f);
}

void direct3d_FillRectangle(uint32_t color, int x1, int y1, int x2, int y2) {
    if (!Ready()) return;
    int l = D3DState.clip_left, t = D3DState.clip_top;
    // Corners are relative to the clip window. A clear ignores blending, so the colour replaces
    // what was there, and the depth under it goes back to farthest so that later drawing is not
    // hidden.
    D3DDevice->Clear(D3dRect{l + x1, t + y1, l + x2, t + y2}, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color,
                     1.0f);
}
