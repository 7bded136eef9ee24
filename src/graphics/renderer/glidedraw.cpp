// The renderer's states mapped onto the board's colour and alpha combiners, blending, texture units,
// w-buffer and fog table, and the drawing of polygons (with a lightmap in one pass on a two-unit board,
// or as a second pass on a one-unit one) and 3D lines.
#include <cstring>

#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/glide.h"

namespace {

// Sentinel for the caches below: a bool converts to 0 or 1, so the first depth-write request after
// a reset differs from it and reaches the board.
constexpr int8_t Unset = -1;

// Factor on the alpha of polygon vertices. It lives outside GlideState, and glide_ResetDrawState
// leaves it as it is.
float AlphaScale = 1.0f;
int8_t DepthWrite = Unset;
// The overlay last given to glide_SetTextureCombine, kept to skip repeated sends.
int SecondUnitCombine = Unset;

// Scratch shared by consecutive draws: a textured glide_DrawPolygon fills it and
// glide_DrawLightmapPass draws the same vertices again, so nothing may overwrite it between the
// two.
GlideVertex Vertices[GLIDE_MAX_POINTS];
// The 1/w of each textured vertex, kept so that the second pass on unit 0 can scale the lightmap
// coordinates by the same value as the first pass used.
float SavedOow[GLIDE_MAX_POINTS];

// One setting of a combiner unit, in the argument order of the board's ColorCombine and
// AlphaCombine. The function says how the local and other inputs are joined, and the factor scales
// the other input.
struct Combine {
    int function, factor, local, other;
};

void SendColor(const Combine &c) {
    GlideLib->ColorCombine(c.function, c.factor, c.local, c.other, false);
}

// The colour combine row of the texturing and shade mode; the untextured solid-colour row differs by who
// sends it.
Combine ColorRow(bool texturing, int shade, bool fromShadeMode) {
    // With texturing the texture is the other input. SHADE_NONE passes it unchanged (factor one),
    // the solid colour multiplies it by the constant colour, and the vertex modes multiply it by
    // the interpolated vertex colour.
    if (texturing) {
        if (shade == SHADE_NONE)
            return {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_TEXTURE};
        if (shade == SHADE_SOLID_COLOR)
            return {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_TEXTURE};
        return {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_LOCAL, GLIDE_LOCAL_ITERATED, GLIDE_OTHER_TEXTURE};
    }
    // Both untextured solid-colour rows give the constant colour: this one passes it as the other
    // input times one, the last row of the function takes it as the local input.
    if (shade == SHADE_SOLID_COLOR && fromShadeMode)
        return {GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_ONE, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT};
    if (shade == SHADE_VERTEX || shade == SHADE_VERTEX_ALT)
        return {GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO, GLIDE_LOCAL_ITERATED, GLIDE_OTHER_CONSTANT};
    return {GLIDE_FN_LOCAL, GLIDE_FACTOR_ZERO, GLIDE_LOCAL_CONSTANT, GLIDE_OTHER_CONSTANT};
}

void SendConstantColour() {
    // Alpha goes into the top byte, above red, green and blue: alpha 128 with colour 0x00FF8000
    // sends 0x80FF8000. Because the parts are added and not masked, flat_color must have a zero
    // top byte, or it would change the alpha.
    GlideLib->ConstantColorValue((static_cast<uint32_t>(GlideState.constant_alpha) << 24) +
                                 GlideState.flat_color);
}

// What a blend mode sends to the board: the source of its alpha, and the factors that weigh the
// new pixel against the one in the frame buffer. A default-made row has known false, which tells
// the setter to send nothing.
struct BlendRow {
    bool known;
    // The constant alpha must be put to 255 before the mode is used, since its alpha combine
    // passes that constant on.
    bool opaqueFirst;
    Combine alpha;
    int src, dst, alphaSrc, alphaDst;
};

BlendRow BlendRowOf(int m) {
    constexpr int F3 = GLIDE_FN_SCALE_OTHER, F1 = GLIDE_FN_LOCAL;
    constexpr int ONE = GLIDE_FACTOR_ONE, TA = GLIDE_FACTOR_TEXTURE_ALPHA, LOC = GLIDE_FACTOR_LOCAL;
    constexpr int LC = GLIDE_LOCAL_CONSTANT, LI = GLIDE_LOCAL_ITERATED;
    constexpr int OC = GLIDE_OTHER_CONSTANT, OT = GLIDE_OTHER_TEXTURE, OI = GLIDE_OTHER_ITERATED;
    constexpr int SA = GLIDE_BLEND_SRC_ALPHA, INV = GLIDE_BLEND_ONE_MINUS_SRC_ALPHA, B1 = GLIDE_BLEND_ONE,
                  B0 = GLIDE_BLEND_ZERO, DC = GLIDE_BLEND_DST_COLOR;
    // Three families share their blend factors. Normal weighs source by alpha and destination by
    // one minus alpha, so alpha 128 mixes about half of each; additive keeps the whole destination
    // and adds the source weighted by alpha; multiply scales the source by the destination colour
    // and drops the destination term.
    auto normal = [](bool op, Combine c) { return BlendRow{true, op, c, SA, INV, B1, B0}; };
    auto additive = [](Combine c) { return BlendRow{true, false, c, SA, B1, B1, B0}; };
    auto multiply = [](bool op, Combine c) { return BlendRow{true, op, c, DC, B0, B1, B0}; };
    switch (m) {
    case BLEND_OPAQUE:
        return BlendRow{true, true, {F3, ONE, LC, OC}, B1, B0, B1, B0};
    case BLEND_CONST:
        // The local function yields the local input alone, so the alpha is the constant one,
        // whatever the other columns of the row say.
        return normal(false, {F1, ONE, LC, OC});
    case BLEND_TEX:
        return normal(false, {F3, ONE, LC, OT});
    case BLEND_CONST_TEX:
        // Scaling the constant by the texture's alpha gives the product of the two: constant 128
        // and texel alpha 128 come out near 64.
        return normal(false, {F3, TA, LC, OC});
    case BLEND_VERTEX:
        return normal(false, {F1, ONE, LI, OC});
    case BLEND_CONST_VERTEX:
    // Shares the row of constant times vertex alpha; the texture's own alpha takes no part in the
    // alpha combine here.
    case BLEND_CONST_TEX_VERTEX:
        return normal(false, {F3, LOC, LC, OI});
    case BLEND_TEX_VERTEX:
        return normal(false, {F3, LOC, LI, OT});
    case BLEND_MULTIPLY:
        return multiply(false, {F3, ONE, LC, OT});
    case BLEND_ADD_CONST_TEX:
        return additive({F3, TA, LC, OC});
    case BLEND_MULTIPLY_CONST:
        return multiply(true, {F3, ONE, LC, OC});
    case BLEND_VERTEX_ZERO_ALPHA:
        // Like BLEND_VERTEX in colour, but both alpha factors are zero, so zero is what goes to
        // the destination alpha. glide_DrawPolygon sends untextured polygons of this mode through
        // the anti-aliased call.
        return BlendRow{true, false, {F1, ONE, LI, OC}, SA, INV, B0, B0};
    case BLEND_ADD_VERTEX:
        return additive({F1, ONE, LI, OC});
    case BLEND_ADD_CONST_VERTEX:
        return additive({F3, LOC, LC, OI});
    case BLEND_ADD_TEX_VERTEX:
        return additive({F3, TA, LC, OI});
    case BLEND_MULTIPLY_TEX:
        // The iterated local input has no effect with factor one, so this row and the next both
        // pass the texture's alpha. They remain distinct modes for TakesVertexAlpha, which looks
        // at the mode number.
        return multiply(false, {F3, ONE, LI, OT});
    case BLEND_MULTIPLY_TEX_CONST:
        return multiply(false, {F3, ONE, LC, OT});
    case BLEND_ADD_TEXMASK:
        // The alpha is the vertex's alone. The texture's mask comes in through the colour combine
        // that glide_SetBlendMode sends for this mode.
        return additive({F3, ONE, LC, OI});
    case BLEND_ADD_TEX:
        return additive({F3, ONE, LC, OT});
    default:
        return BlendRow{};
    }
}

// Whether the blend mode takes its alpha from the vertices.
bool TakesVertexAlpha() {
    // Relies on the numbering of the BLEND constants: bit value 4 marks modes with vertex alpha,
    // and one mode outside that pattern is named on its own. A renumbered or added mode has to
    // keep to this.
    return (GlideState.blend_mode & 4) || GlideState.blend_mode == BLEND_VERTEX_ZERO_ALPHA;
}

float VertexAlpha(const ViewPoint *p) {
    // The board takes alpha as 0 to 255. A point alpha of 0.5 with a scale of 0.5 gives 63.75; in
    // modes without vertex alpha the same scale gives 127.5.
    return TakesVertexAlpha() ? p->a * AlphaScale * 255.0f : AlphaScale * 255.0f;
}

// Red, green and blue 0..255 of a point by the light colour mode.
void PointColour(const ViewPoint *p, GlideVertex *v) {
    v->r = p->r * 255.0f;
    if (GlideState.light_color_mode == LIGHT_RGB) {
        v->g = p->g * 255.0f;
        v->b = p->b * 255.0f;
    } else {
        // Outside LIGHT_RGB the red component serves as a grey intensity, and the point's green
        // and blue are not read.
        v->g = v->b = v->r;
    }
}

void FlatColour(GlideVertex *v) {
    // Unpacks red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0x00FF8000 becomes
    // 255, 128, 0.
    uint32_t c = GlideState.flat_color;
    v->r = static_cast<float>((c >> 16) & 0xFF);
    v->g = static_cast<float>((c >> 8) & 0xFF);
    v->b = static_cast<float>(c & 0xFF);
}

void Place(const ViewPoint *p, GlideVertex *v) {
    // Point positions are relative to the clip window, so its corner is added to reach screen
    // coordinates. Each vertex handed to the board goes through here, which keeps polygons and
    // lines under the same bias.
    v->x = static_cast<float>(GlideState.clip_left) + p->sx + GLIDE_SNAP_BIAS;
    v->y = static_cast<float>(GlideState.clip_top) + p->sy + GLIDE_SNAP_BIAS;
}

bool Ready() {
    // Guards the calls to the board. A setter that returns here does not record the request
    // either, so a state asked for before start-up has to be asked for again.
    return GlideLib && GlideState.initialized;
}

} // namespace

void glide_ResetDrawState() {
    // Makes the next request for either state reach the board, even if it equals the last one sent
    // before the restart.
    DepthWrite = Unset;
    SecondUnitCombine = Unset;
}

void glide_SendColorCombine() {
    // Sends the row without comparing with a cached one, so it can restore the colour combine
    // after something else has replaced it.
    if (Ready()) SendColor(ColorRow(GlideState.texturing != 0, GlideState.shade_mode, false));
}

void glide_SetTextureMode(int mode) {
    if (!Ready() || mode == GlideState.texture_mode) return;
    if (mode == TEXMODE_NONE) {
        // The texturing flag decides both the colour row and the path taken in glide_DrawPolygon,
        // so it changes together with the combine.
        GlideState.texturing = 0;
        SendColor(ColorRow(false, GlideState.shade_mode, false));
    } else if (mode >= TEXMODE_AFFINE && mode <= TEXMODE_PERSPECTIVE_ALT) {
        GlideState.texturing = 2;
        SendColor(ColorRow(true, GlideState.shade_mode, false));
    }
    // A mode outside the known range is recorded too, while the texturing flag and the board's
    // combine stay as they were.
    GlideState.texture_mode = mode;
}

void glide_SetShadeMode(int mode) {
    if (!Ready() || mode == GlideState.shade_mode) return;
    bool texturing = GlideState.texturing != 0;
    if (mode == SHADE_NONE || mode == SHADE_SOLID_COLOR) {
        SendColor(ColorRow(texturing, mode, true));
        GlideState.shade_mode = mode;
    } else if (mode == SHADE_VERTEX || mode == SHADE_VERTEX_ALT) {
        // Both vertex modes are stored as SHADE_VERTEX, so later tests need to look for one value
        // only. Asking for SHADE_VERTEX_ALT again is not caught by the early return and sends the
        // same row once more.
        SendColor(ColorRow(texturing, SHADE_VERTEX, true));
        GlideState.shade_mode = SHADE_VERTEX;
    }
}

void glide_SetLightColorMode(int mode) {
    // Nothing is sent to the board: the mode is read when vertex colours are computed, so it takes
    // effect with the next polygon or line. Other values are ignored.
    if (mode == LIGHT_INTENSITY || mode == LIGHT_RGB) GlideState.light_color_mode = mode;
}

void glide_SetConstantAlpha(uint8_t alpha) {
    if (!Ready() || alpha == GlideState.constant_alpha) return;
    GlideState.constant_alpha = alpha;
    // Alpha and colour share one board register, so a change of either sends both.
    SendConstantColour();
}

void glide_SetSolidColor(uint32_t colour) {
    if (!Ready() || colour == GlideState.flat_color) return;
    GlideState.flat_color = colour;
    SendConstantColour();
}

void glide_SetBlendMode(uint8_t mode) {
    if (!Ready() || mode == GlideState.blend_mode) return;
    BlendRow row = BlendRowOf(mode);
    if (row.known) {
        // Goes through the setter so that GlideState.constant_alpha stays in step with the board.
        // The 255 remains after the mode is left; a caller wanting another constant alpha sets it
        // after the blend mode.
        if (row.opaqueFirst) glide_SetConstantAlpha(255);
        // This mode also replaces the colour combine: vertex colour times texture alpha, so the
        // texture acts as a mask even in untextured drawing. The row stays on the board until
        // another colour row is sent.
        if (mode == BLEND_ADD_TEXMASK)
            SendColor({GLIDE_FN_SCALE_OTHER, GLIDE_FACTOR_TEXTURE_ALPHA, GLIDE_LOCAL_CONSTANT,
                       GLIDE_OTHER_ITERATED});
        GlideLib->AlphaCombine(row.alpha.function, row.alpha.factor, row.alpha.local, row.alpha.other, false);
        GlideLib->AlphaBlendFunction(row.src, row.dst, row.alphaSrc, row.alphaDst);
    }
    // Recorded for unknown modes as well, since TakesVertexAlpha and the polygon paths go by this
    // number.
    GlideState.blend_mode = mode;
}

void glide_SetAlphaScale(float scale) {
    AlphaScale = scale;
}

float glide_GetAlphaScale() {
    return AlphaScale;
}

void glide_SetTextureWrap(int wrap) {
    if (!Ready() || wrap == GlideState.wrap) return;
    GlideState.wrap = wrap;
    // Only unit 0 is set here. The recorded wrap is also what glide_DrawLightmapPass consults to
    // decide whether a lightmap needs a different clamp.
    if (wrap == WRAP_REPEAT)
        GlideLib->TexClampMode(0, GLIDE_CLAMP_WRAP, GLIDE_CLAMP_WRAP);
    else if (wrap == WRAP_CLAMP)
        GlideLib->TexClampMode(0, GLIDE_CLAMP_CLAMP, GLIDE_CLAMP_CLAMP);
    else if (wrap == WRAP_CLAMP_U)
        GlideLib->TexClampMode(0, GLIDE_CLAMP_CLAMP, GLIDE_CLAMP_WRAP);
}

void glide_SetTextureFilter(bool on) {
    if (!Ready() || GlideState.filtering == static_cast<uint8_t>(on)) return;
    // Records the request, not the outcome: with bilinear off in the settings the board stays on
    // point sampling though filtering is 1, which is why the lightmap pass tests both.
    GlideState.filtering = on;
    if (on && GlideSettings.bilinear)
        GlideLib->TexFilterMode(0, GLIDE_FILTER_BILINEAR, GLIDE_FILTER_BILINEAR);
    else
        GlideLib->TexFilterMode(0, GLIDE_FILTER_POINT, GLIDE_FILTER_POINT);
}

void glide_SetMipmapping(bool on) {
    // Only recorded, so no bound board is needed.
    GlideState.mipping = on;
}

void glide_EnableDepthTest(bool on) {
    if (!Ready() || GlideState.depth_test == static_cast<uint8_t>(on)) return;
    GlideState.depth_test = on;
    if (on) {
        GlideLib->DepthBufferMode(GLIDE_DEPTH_WBUFFER);
        // Less-or-equal lets a second pass over the same polygon through: its vertices carry the
        // same 1/w as the first, and a strict comparison would reject the lightmap.
        GlideLib->DepthBufferFunction(GLIDE_CMP_LEQUAL);
        GlideLib->DepthMask(true);
    } else {
        GlideLib->DepthBufferMode(GLIDE_DEPTH_DISABLE);
        GlideLib->DepthMask(false);
    }
}

void glide_SetDepthWrite(bool on) {
    if (!Ready() || DepthWrite == static_cast<int8_t>(on)) return;
    DepthWrite = on;
    GlideLib->DepthMask(on);
}

void glide_SetDepthRange(float nearZ, float farZ) {
    // The far distance scales the depth of every vertex and the fog range. The stored fog limits
    // are not recomputed here, so set the depth range before the fog range.
    GlideState.depth_near = nearZ;
    GlideState.depth_far = farZ;
}

void glide_EnableFog(bool on) {
    if (!Ready()) return;
    if (on) {
        // The colour is sent each time fog is switched on, before the table mode, so fogged
        // drawing starts with the recorded colour.
        GlideLib->FogColorValue(GlideState.fog_color);
        GlideLib->FogMode(GLIDE_FOG_WITH_TABLE);
    } else {
        GlideLib->FogMode(GLIDE_FOG_DISABLE);
    }
    GlideState.fog_on = on;
}

void glide_SetFogColor(uint32_t colour) {
    if (!Ready() || colour == GlideState.fog_color) return;
    GlideLib->FogColorValue(colour);
    GlideState.fog_color = colour;
}

void glide_SetFogRange(float start, float end) {
    if (!Ready()) return;
    // The range is kept as fractions of the far distance: a start of 500 with a far distance of
    // 1000 is stored as 0.5. The comparison is on these fractions, so the same distances count as
    // new after the far distance has changed.
    float s = start / GlideState.depth_far, e = end / GlideState.depth_far;
    if (s == GlideState.fog_start && e == GlideState.fog_end) return;
    GlideState.fog_start = s;
    GlideState.fog_end = e;
    // The fog grows from an eighth to a half over the farthest entries, whatever the range.
    uint8_t table[64] = {};
    // Entries 0 to 59 keep the zero of the initialiser, which leaves everything nearer without
    // fog.
    table[60] = 32;
    table[61] = 64;
    table[62] = 96;
    table[63] = 128;
    GlideLib->FogTable(table);
}

void glide_SetTextureCombine(int overlay) {
    if (!Ready() || overlay == SecondUnitCombine) return;
    // Recorded before the overlay is checked: an unknown one leaves the board as it is, and the
    // next known one still differs from the cache and is sent.
    SecondUnitCombine = overlay;
    constexpr int Z = GLIDE_FN_ZERO, L = GLIDE_FN_LOCAL, S = GLIDE_FN_SCALE_OTHER,
                  SA = GLIDE_FN_SCALE_OTHER_ADD_LOCAL;
    constexpr int F0 = GLIDE_FACTOR_ZERO, FL = GLIDE_FACTOR_LOCAL, F1 = GLIDE_FACTOR_ONE;
    // Function and factor for colour, then the same two for alpha. Unit 1 feeds unit 0, where its
    // output arrives as the other input.
    int u0[4], u1[4];
    if (overlay == OVERLAY_MULTIPLY) {
        // Unit 1 passes the lightmap on and unit 0 multiplies it by its own texel: 128 times 128
        // gives about 64.
        int a[4] = {S, FL, S, FL}, b[4] = {L, F0, L, F0};
        std::memcpy(u0, a, sizeof u0);
        std::memcpy(u1, b, sizeof u1);
    } else if (overlay == OVERLAY_ADD) {
        // Unit 0 takes the lightmap at full strength and adds its own texel.
        int a[4] = {SA, F1, SA, F1}, b[4] = {L, F0, L, F0};
        std::memcpy(u0, a, sizeof u0);
        std::memcpy(u1, b, sizeof u1);
    } else if (overlay == OVERLAY_NONE) {
        // Unit 0 shows its own texture alone and unit 1 yields zero, so whatever is bound there
        // has no effect.
        int a[4] = {L, F0, L, F0}, b[4] = {Z, F0, Z, F0};
        std::memcpy(u0, a, sizeof u0);
        std::memcpy(u1, b, sizeof u1);
    } else {
        return;
    }
    GlideLib->TexCombine(0, u0[0], u0[1], u0[2], u0[3], false, false);
    GlideLib->TexCombine(1, u1[0], u1[1], u1[2], u1[3], false, false);
}

void glide_DrawPolygon(int handle, ViewPoint **points, int count, int kind) {
    // The upper limit protects Vertices and SavedOow, which hold exactly GLIDE_MAX_POINTS entries.
    if (!Ready() || count < 1 || count > GLIDE_MAX_POINTS) return;
    const float far = GlideState.depth_far;
    if (GlideState.texturing) {
        // Binding comes first, so a texture that cannot be made resident costs no vertex work and
        // is not counted.
        if (!glide_BindTexture(handle, kind, 0)) return;
        bool twoUnits = RendererOverlayMode != OVERLAY_NONE && GlideTexUnits > 1;
        for (int i = 0; i < count; i++) {
            const ViewPoint *p = points[i];
            GlideVertex &v = Vertices[i];
            v = GlideVertex{};
            Place(p, &v);
            float d = RendererDepthBias + p->z;
            // Keeps the divisor below positive for points at or behind the eye, or pulled there by
            // the bias.
            if (d < 0.5f) d = 0.5f;
            // Depth is scaled so that the far distance maps to w 65535, and the board gets its
            // reciprocal. With far 1000, a depth of 10 gives w 655.35 and 1/w about 0.00153;
            // nearer points have larger values.
            float oow = 1.0f / (d / far * 65535.0f);
            SavedOow[i] = oow;
            v.ooz = v.oow = v.tmu[0].oow = oow;
            // The board interpolates coordinates already divided by w and divides them back per
            // pixel, which keeps the texture in perspective. Hence each is multiplied by the same
            // 1/w that is stored in the vertex.
            v.tmu[0].sow = p->u * 255.0f * oow;
            v.tmu[0].tow = p->v * 255.0f * oow;
            if (GlideState.shade_mode == SHADE_NONE || GlideState.shade_mode == SHADE_SOLID_COLOR)
                v.r = v.g = v.b = 255.0f;
            else
                PointColour(p, &v);
            v.a = VertexAlpha(p);
            if (twoUnits) {
                v.tmu[1].sow = p->lu * 255.0f * oow;
                v.tmu[1].tow = p->lv * 255.0f * oow;
                v.tmu[1].oow = oow;
            }
        }
        GlideCounters.polygons++;
        GlideCounters.vertices += count;
        if (GlideTexUnits > 1) {
            if (RendererOverlayMode != OVERLAY_NONE) {
                glide_SetTextureCombine(RendererOverlayMode);
                // Both textures are combined in one draw, and the pass issues it: unit 0 already
                // holds the base texture and tmu[1] the lightmap coordinates.
                glide_DrawLightmapPass(points, count, 1);
            } else {
                glide_SetTextureCombine(OVERLAY_NONE);
                GlideLib->DrawPolygonVertexList(count, Vertices);
            }
        } else {
            // With one unit the base polygon has to be in the frame buffer first, because the
            // lightmap pass blends with what is already there.
            GlideLib->DrawPolygonVertexList(count, Vertices);
            if (RendererOverlayMode != OVERLAY_NONE) {
                glide_DrawLightmapPass(points, count, 0);
                // The second pass is drawn work too: a quad with a lightmap counts as 2 polygons
                // and 8 vertices here, against 1 and 4 on a two-unit board.
                GlideCounters.polygons++;
                GlideCounters.vertices += count;
            }
        }
        return;
    }

    // The only untextured mode that reads a texture, so the handle matters here alone. On two
    // units the second is silenced, or a lightmap left from an earlier polygon could enter the
    // mask.
    if (GlideState.blend_mode == BLEND_ADD_TEXMASK) {
        if (!glide_BindTexture(handle, kind, 0)) return;
        if (GlideTexUnits > 1) glide_SetTextureCombine(OVERLAY_NONE);
    }
    for (int i = 0; i < count; i++) {
        const ViewPoint *p = points[i];
        GlideVertex &v = Vertices[i];
        v = GlideVertex{};
        Place(p, &v);
        float oow = 1.0f / ((RendererDepthBias + p->z) / far * 65535.0f);
        v.ooz = v.oow = v.tmu[0].oow = oow;
        // The texture mask of the additive mode reads the texture at the points' coordinates.
        v.tmu[0].sow = p->u * 255.0f * oow;
        v.tmu[0].tow = p->v * 255.0f * oow;
        if (GlideState.shade_mode == SHADE_NONE)
            FlatColour(&v);
        else
            PointColour(p, &v);
        v.a = VertexAlpha(p);
    }
    if (GlideState.blend_mode == BLEND_VERTEX_ZERO_ALPHA)
        GlideLib->AADrawPolygonVertexList(count, Vertices);
    else
        GlideLib->DrawPolygonVertexList(count, Vertices);
    GlideCounters.polygons++;
    GlideCounters.vertices += count;
}

void glide_DrawLightmapPass(ViewPoint **points, int count, int unit) {
    if (!Ready() || count < 1 || count > GLIDE_MAX_POINTS) return;
    // Saved because glide_SetBlendMode below overwrites the recorded mode, and the caller's mode
    // has to be back at the end.
    uint8_t blend = GlideState.blend_mode;
    if (unit == 0) {
        // Only the texture coordinates change; position, depth, colour and alpha remain from the
        // base polygon. The call must therefore directly follow the textured drawing of the same
        // points.
        for (int i = 0; i < count; i++) {
            Vertices[i].tmu[0].sow = points[i]->lu * 255.0f * SavedOow[i];
            Vertices[i].tmu[0].tow = points[i]->lv * 255.0f * SavedOow[i];
            Vertices[i].tmu[0].oow = SavedOow[i];
        }
    }
    int lightmap = RendererSecondTexture;
    // Leaves before filter, clamp or blend are touched, so there is nothing to restore on this way
    // out.
    if (!glide_BindTexture(lightmap, TEXKIND_LIGHTMAP, unit)) return;
    bool filterOff = GlideState.filtering == 0;
    // Lightmap texels cover large areas, so they are smoothed even while base textures are drawn
    // unfiltered.
    if (unit == 0 && filterOff) GlideLib->TexFilterMode(0, GLIDE_FILTER_BILINEAR, GLIDE_FILTER_BILINEAR);

    bool terrain = Lightmaps[lightmap].flags & LIGHTMAP_TERRAIN;
    bool repeat = GlideState.wrap == WRAP_REPEAT;
    // Under repeat, a lightmap that is not terrain is clamped so that filtering at its edge does
    // not fetch from the opposite side. A terrain lightmap is made to repeat when the current wrap
    // is anything else.
    if (repeat && !terrain)
        GlideLib->TexClampMode(unit, GLIDE_CLAMP_CLAMP, GLIDE_CLAMP_CLAMP);
    else if (!repeat && terrain)
        GlideLib->TexClampMode(unit, GLIDE_CLAMP_WRAP, GLIDE_CLAMP_WRAP);

    uint8_t mode;
    if (RendererOverlayMode == OVERLAY_MULTIPLY)
        mode = unit == 0 ? BLEND_MULTIPLY_TEX_CONST : BLEND_CONST;
    else if (RendererOverlayMode == OVERLAY_ADD)
        mode = unit == 0 ? BLEND_ADD_TEX : BLEND_CONST;
    else
        mode = unit == 0 ? BLEND_MULTIPLY_TEX : BLEND_VERTEX;
    glide_SetBlendMode(mode);

    GlideLib->DrawPolygonVertexList(count, Vertices);

    // Point sampling returns under the same two conditions that make glide_SetTextureFilter choose
    // it.
    if (unit == 0 && (filterOff || !GlideSettings.bilinear))
        GlideLib->TexFilterMode(0, GLIDE_FILTER_POINT, GLIDE_FILTER_POINT);
    if (repeat && !terrain)
        GlideLib->TexClampMode(unit, GLIDE_CLAMP_WRAP, GLIDE_CLAMP_WRAP);
    else if (!repeat && terrain)
        GlideLib->TexClampMode(unit, GLIDE_CLAMP_CLAMP, GLIDE_CLAMP_CLAMP);
    // Goes through the setter, so the cache and the board agree again and nothing is sent when the
    // modes are equal.
    glide_SetBlendMode(blend);
}

void glide_DrawLine3D(ViewPoint *p0, ViewPoint *p1) {
    if (!Ready()) return;
    GlideVertex v[2] = {};
    ViewPoint *pts[2] = {p0, p1};
    for (int i = 0; i < 2; i++) {
        ViewPoint *p = pts[i];
        float d = (RendererDepthBias + p->z) / GlideState.depth_far;
        if (d < 0) d = 0;
        // Ends beyond the far distance are drawn at it, so w does not exceed 65535.
        if (d > 1) d = 1;
        float oow = 1.0f / (d * 65535.0f);
        // The caller's point is kept inside the window.
        if (p->sx >= GlideState.clip_right) p->sx = static_cast<float>(GlideState.clip_right - 1);
        if (p->sy >= GlideState.clip_bottom) p->sy = static_cast<float>(GlideState.clip_bottom - 1);
        if (p->sx < 0) p->sx = 0;
        if (p->sy < 0) p->sy = 0;
        Place(p, &v[i]);
        v[i].ooz = v[i].oow = v[i].tmu[0].oow = oow;
        v[i].tmu[0].sow = p->u * 255.0f * oow;
        v[i].tmu[0].tow = p->v * 255.0f * oow;
        if (GlideState.shade_mode == SHADE_NONE)
            FlatColour(&v[i]);
        else
            PointColour(p, &v[i]);
        // AlphaScale is not applied to lines, unlike polygons: an end with alpha 0.5 gets 127.5
        // whatever the scale.
        v[i].a = TakesVertexAlpha() ? p->a * 255.0f : 255.0f;
    }
    GlideLib->DrawLine(&v[0], &v[1]);
}

// The back end's state setters and drawing as the front end reaches them
// ----------------------------------------

void GlideBackend::SetTextureMode(int mode) {
    // From here down the methods only forward, and the class keeps no copy of the state. Calls
    // through the interface and direct calls to the glide_ functions therefore share the same
    // caches and can be mixed.
    glide_SetTextureMode(mode);
}
void GlideBackend::SetShadeMode(int mode) {
    glide_SetShadeMode(mode);
}
void GlideBackend::SetLightColorMode(int mode) {
    glide_SetLightColorMode(mode);
}
void GlideBackend::SetBlendMode(uint8_t mode) {
    glide_SetBlendMode(mode);
}
void GlideBackend::SetConstantAlpha(uint8_t alpha) {
    glide_SetConstantAlpha(alpha);
}
void GlideBackend::SetAlphaScale(float scale) {
    glide_SetAlphaScale(scale);
}
float GlideBackend::GetAlphaScale() {
    return glide_GetAlphaScale();
}
void GlideBackend::SetSolidColor(uint32_t colour) {
    glide_SetSolidColor(colour);
}
void GlideBackend::SetTextureWrap(int wrap) {
    glide_SetTextureWrap(wrap);
}
void GlideBackend::SetTextureFilter(bool on) {
    glide_SetTextureFilter(on);
}
void GlideBackend::SetMipmapping(bool on) {
    glide_SetMipmapping(on);
}
void GlideBackend::EnableDepthTest(bool on) {
    glide_EnableDepthTest(on);
}
void GlideBackend::SetDepthWrite(bool on) {
    glide_SetDepthWrite(on);
}
void GlideBackend::SetDepthRange(float nearZ, float farZ) {
    glide_SetDepthRange(nearZ, farZ);
}
void GlideBackend::EnableFog(bool on) {
    glide_EnableFog(on);
}
void GlideBackend::SetFogRange(float start, float end) {
    glide_SetFogRange(start, end);
}
void GlideBackend::SetFogColor(uint32_t colour) {
    glide_SetFogColor(colour);
}
void GlideBackend::DrawPolygon(int handle, ViewPoint **points, int count, int kind) {
    // The points must remain valid through the call, because a lightmap pass reads them a second
    // time.
    glide_DrawPolygon(handle, points, count, kind);
}
void GlideBackend::DrawLine3D(ViewPoint *p0, ViewPoint *p1) {
    // Takes non-const points because the line drawing may move them into the window.
    glide_DrawLine3D(p0, p1);
}
