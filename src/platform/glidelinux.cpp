/*
 * Plays a Glide board in memory. State calls record values, and draw calls read them to work out
 * texels, combines, tests and blending for the back buffer. Polygons pass through the software
 * rasterizer's edge walk into eight-lane span loops; points, lines and, with PerPixelSpans set,
 * polygons too go through Shade, and both routes must give the same bytes. BufferSwap exchanges
 * the two colour buffers and copies the new front one to the display. GlideInit must come first,
 * then WinOpen, then drawing; textures can be downloaded as soon as GlideInit has made their
 * memory.
 */
#include "platform/glidelinux.h"

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/rasterizer/swrast.h"
#include "graphics/rasterizer/swscan.h"
#include "graphics/video/video.h"

namespace {

// The one instance behind plat_GlideLinuxDevice. It is static, so callers share its state and must
// not delete it.
GlideLinuxDevice LinuxDevice;

// Positions of polygons and 3D lines carry the snapping bias; those of 2D lines and points do not.
float Unsnap(float v) {
    // Half the bias, 393216, separates the two kinds of position. Floats near 786432 lie 1/16
    // apart, so a biased 100.53 comes back as 100.5, while an unbiased 100.53 is returned as it
    // is. A biased position left of the screen, such as 786412, correctly becomes -20.
    return v >= GLIDE_SNAP_BIAS * 0.5f ? v - GLIDE_SNAP_BIAS : v;
}

// A position as a pixel index; false when it is not finite or far outside any screen.
bool PixelOf(float v, int *out) {
    // Floor, not a plain cast: -0.25 belongs to pixel -1, and a cast would pull it onto pixel 0.
    v = std::floor(Unsnap(v));
    // Written as "not inside" so that a NaN, which fails both comparisons, is refused too. The
    // test must precede the cast, which is undefined for values an int cannot hold.
    if (!(v >= -SW_MAX_COORD && v <= SW_MAX_COORD)) return false;
    *out = static_cast<int>(v);
    return true;
}

// A NaN fails both comparisons and comes out as 0, so the integer casts that follow get a value
// they can hold.
float Clamp255(float v) {
    return v > 255.0f ? 255.0f : v > 0.0f ? v : 0.0f;
}

// Low bits are cut off, not rounded: 255, 128, 7 becomes the fields 31, 32, 0, which is 0xFC00.
// Clamping first keeps one channel from spilling into the next.
uint16_t To565(float r, float g, float b) {
    int R = static_cast<int>(Clamp255(r)), G = static_cast<int>(Clamp255(g)),
        B = static_cast<int>(Clamp255(b));
    return static_cast<uint16_t>((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3));
}

// Copies the high bits of each field into the low ones, so that 31 and 63 both reach 255 and 0
// stays 0. To565 undoes this exactly: field 16 widens to 132, and 132 >> 3 is 16 again, so a blend
// that keeps the stored pixel leaves it unchanged.
void From565(uint16_t p, float rgb[3]) {
    int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    rgb[0] = static_cast<float>(r << 3 | r >> 2);
    rgb[1] = static_cast<float>(g << 2 | g >> 4);
    rgb[2] = static_cast<float>(b << 3 | b >> 2);
}

// Green loses its lowest bit, so 32 and 33 both become 16. The top bit is set in the result;
// BufferSwap masks it off again.
uint16_t To1555(uint16_t p) {
    return static_cast<uint16_t>(0x8000 | (p >> 11) << 10 | ((p >> 6) & 31) << 5 | (p & 31));
}

// The top bit is ignored and green regains a sixth bit from its own highest one: 16 becomes 33.
// Going from 32 to 16 and back therefore gives 33, which is why LfbUnlock writes back changed
// pixels alone.
uint16_t From1555(uint16_t p) {
    int g = (p >> 5) & 31;
    return static_cast<uint16_t>(((p >> 10) & 31) << 11 | (g << 1 | g >> 4) << 5 | (p & 31));
}

// What the polygon's edges carry: colour, alpha, 1/w and per unit s/w, t/w and 1/w, all stepped linearly
// on the screen.
struct GlideCarried {
    // Entries 0 to 3 are red, green, blue and alpha, 4 is 1/w, and unit u takes 5 + 3u to 7 + 3u.
    // CarriedOf, FragmentOf and DrawChunk all index by this order, so a change must be made in
    // each.
    float v[11];
    // The change per step when going from one end to the other in d steps: 10 to 40 over 3 gives
    // 10. A distance of zero or less gives zero steps instead of a division by zero.
    static GlideCarried Step(const GlideCarried &from, const GlideCarried &to, int d) {
        GlideCarried s{};
        if (d <= 0) return s;
        float k = 1.0f / static_cast<float>(d);
        for (int i = 0; i < 11; i++)
            s.v[i] = (to.v[i] - from.v[i]) * k;
        return s;
    }
    void Add(const GlideCarried &s) {
        for (int i = 0; i < 11; i++)
            v[i] += s.v[i];
    }
};

// The vertex's z and ooz are dropped, because the depth test works on 1/w.
GlideCarried CarriedOf(const GlideVertex &g) {
    return GlideCarried{{g.r, g.g, g.b, g.a, g.oow, g.tmu[0].sow, g.tmu[0].tow, g.tmu[0].oow, g.tmu[1].sow,
                         g.tmu[1].tow, g.tmu[1].oow}};
}

GlideLinuxDevice::Fragment FragmentOf(const float *v) {
    GlideLinuxDevice::Fragment f{};
    f.r = v[0];
    f.g = v[1];
    f.b = v[2];
    f.a = v[3];
    f.oow = v[4];
    for (int u = 0; u < 2; u++) {
        float w = v[7 + 3 * u];
        // Undoes the perspective division at each pixel: an s/w of 64 with a 1/w of 0.5 gives s =
        // 128. A zero 1/w gives coordinate 0 instead of an infinity, and FetchUnit must treat it
        // the same way.
        f.s[u] = w != 0 ? v[5 + 3 * u] / w : 0;
        f.t[u] = w != 0 ? v[6 + 3 * u] / w : 0;
    }
    return f;
}

// One unit's texture combine: its own texel (local) and what the unit before it gave (other).
float TexCombineValue(int function, int factor, float local, float other, float localFactor) {
    // The texture alpha factor has no meaning within a unit and falls to zero here, as unknown
    // factors do. TexCombineLoop repeats this rule.
    float f = factor == GLIDE_FACTOR_ONE ? 1.0f : factor == GLIDE_FACTOR_LOCAL ? localFactor / 255.0f : 0.0f;
    switch (function) {
    case GLIDE_FN_LOCAL:
        return local;
    case GLIDE_FN_SCALE_OTHER:
        // Needs no clamp: texels lie in 0..255 and the factor in 0..1, so the product stays in
        // range.
        return other * f;
    case GLIDE_FN_SCALE_OTHER_ADD_LOCAL:
        // A sum can leave the range, for instance 200 + 100, so it is cut to 255.
        return Clamp255(other * f + local);
    default:
        return 0;
    }
}

// Gives a weight in 0..1 for one channel. An alpha of 51 gives 0.2 for the source and 0.8 for its
// complement; the destination colour factor differs by channel, as dst is that channel's stored
// value. Unknown factors count as zero.
float BlendFactor(int factor, float srcAlpha, float dst) {
    switch (factor) {
    case GLIDE_BLEND_ONE:
        return 1.0f;
    case GLIDE_BLEND_SRC_ALPHA:
        return srcAlpha / 255.0f;
    case GLIDE_BLEND_ONE_MINUS_SRC_ALPHA:
        return 1.0f - srcAlpha / 255.0f;
    case GLIDE_BLEND_DST_COLOR:
        return dst / 255.0f;
    default:
        return 0.0f;
    }
}

// The span loops -----------------------------------------------------------------------------------------
// A span is drawn a chunk of pixels at a time, stage by stage: the iterated values, each unit's texels,
// the texture combine, the colour and alpha combine, the alpha and depth tests, the blend and the 5-6-5
// pack. Each stage is one loop over the chunk, four pixels a step, picked by the states of the polygon
// before it runs; the arithmetic is the per-pixel path's, operation for operation, so the bytes agree.

// Eight lanes: two halves on SSE2, one register where the processor has AVX2. No function taking or
// giving them is ever called, as they are all inlined, so the warning that such calls would pass them
// differently on the two is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
constexpr int LANES = 8;
// Comparing two of these gives an Iv whose lanes are -1 where true and 0 where false. Such masks
// can be joined with & and used as the condition of ?:, and the stages hand them on through
// SpanChunk::pass.
typedef float Fv __attribute__((vector_size(4 * LANES)));
typedef int32_t Iv __attribute__((vector_size(4 * LANES)));
typedef uint16_t U16v __attribute__((vector_size(2 * LANES)));

// Must stay a multiple of LANES: the loops round a count up to whole vectors, and the chunk arrays
// have room for exactly this many entries.
constexpr int CHUNK = 64;

// Reads eight floats whatever the count, so the buffer must hold a whole vector from p on. Going
// through memcpy, it asks for no vector alignment.
inline __attribute__((always_inline)) Fv LoadFv(const float *p) {
    Fv v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
// Writes all eight lanes, so it is for the chunk's own buffers; stores to the screen or depth
// buffer go through StoreU16v, which can stop early.
inline __attribute__((always_inline)) void StoreFv(float *p, Fv v) {
    std::memcpy(p, &v, sizeof v);
}
inline __attribute__((always_inline)) Fv Splat(float v) {
    return Fv{} + v;
}
// Compares in the same order as Clamp255, so a NaN lane becomes 0 here too and both drawing routes
// agree.
inline __attribute__((always_inline)) Fv Clamp255v(Fv v) {
    return v > Splat(255.0f) ? Splat(255.0f) : v > Splat(0.0f) ? v : Splat(0.0f);
}
// Both inputs have been computed in full by now. That lets callers divide by zero in some lanes
// and drop those results here.
inline __attribute__((always_inline)) Fv Select(Iv mask, Fv a, Fv b) {
    return mask ? a : b;
}

// LANES 16-bit values as 32-bit lanes and back, `avail` of them there (the rest of the lanes are left
// alone): one load or store, not lanes written one by one.
inline __attribute__((always_inline)) Iv LoadU16v(const uint16_t *p, int avail) {
    // Lanes past `avail` read as zero, and no memory beyond the span is touched. The values are
    // unsigned, so 0x8000 widens to 32768 and not to a negative number.
    U16v v = {};
    if (avail >= LANES)
        std::memcpy(&v, p, sizeof v);
    else
        std::memcpy(&v, p, sizeof(uint16_t) * avail);
    return __builtin_convertvector(v, Iv);
}
inline __attribute__((always_inline)) void StoreU16v(uint16_t *p, Iv v, int avail) {
    // The low halves of the lanes, which hold the whole values.
    typedef uint16_t Halves __attribute__((vector_size(4 * LANES)));
    // Taking the even halves picks the low 16 bits of each lane on a little-endian processor. Lane
    // values must lie in 0..65535, as higher bits are lost without a sign.
    const Halves h = reinterpret_cast<Halves>(v);
    const U16v u = __builtin_shufflevector(h, h, 0, 2, 4, 6, 8, 10, 12, 14);
    // The last vector of a span is stored in part, so the pixels to the right of the span, which
    // belong to others, keep their values.
    if (avail >= LANES)
        std::memcpy(p, &u, sizeof u);
    else
        std::memcpy(p, &u, sizeof(uint16_t) * avail);
}

// One unit as the span loops read it.
struct SpanUnit {
    // Borrowed from the device's Memory for the length of one polygon. The default of null goes
    // with sourced being false, when nothing is read through it.
    const uint8_t *memory = nullptr;
    uint64_t memoryBytes = 0;
    uint32_t address = 0;
    // These two go together: size is 1 << shift. Level 2 gives a size of 64 and a shift of 6, and
    // FetchUnit uses the shift in place of a multiplication by the size.
    int size = 1, shift = 0;
    bool is4444 = false, clampS = false, clampT = false;
    bool fetch = false;   // the unit's texel is read
    bool sourced = false; // it has a texture to read from
    int rgbFunction = GLIDE_FN_ZERO, rgbFactor = GLIDE_FACTOR_ZERO;
    int alphaFunction = GLIDE_FN_ZERO, alphaFactor = GLIDE_FACTOR_ZERO;
};

struct SpanRow {
    int function, factor, local, other;
};

// What a polygon's spans draw with, read from the board's states once per polygon.
struct SpanSetup {
    // The start of the back buffer, not of a row. The depth values lie in the same layout, so one
    // pitch, counted in pixels, serves both.
    uint16_t *colour;
    uint16_t *depth;
    int pitch;
    int clipL, clipR;
    SpanUnit unit[2];
    bool texture;      // the combines read the combined texel
    bool readsUp;      // unit 0's combine reads what unit 1 gives
    bool textureAlpha; // a combine reads the combined texel's alpha
    bool iterated;     // they read the iterated colour or alpha
    SpanRow colourRow, alphaRow;
    // Red, green, blue and alpha as 0..255 floats, unpacked from the ARGB word in the same order
    // as the iterated channels, so that both can be picked by channel number.
    float constant[4];
    // A value that is neither of the two known comparisons, such as the -1 set by
    // DisableAllEffects, lets every pixel through.
    int alphaTest;
    float alphaReference;
    bool depthTest, depthWrite;
    int depthFunction;
    bool rgbMask;
    int blendSrc, blendDst;
    // The alpha combine reads only the constant colour: its alpha, and so the alpha test, is the
    // polygon's; a blend that then keeps the combined colour as it is is left out.
    bool alphaConstant;
    // True for factors one and zero, and also for source alpha over its complement when the
    // polygon's alpha is 255, since the result is then source × 1 + destination × 0. PackLoop then
    // replaces Blend.
    bool blendKeeps;
};

// Values of a chunk, CHUNK entries each.
struct SpanChunk {
    // The pixel's offset from the left end of the whole span, not of the chunk: in the second
    // chunk it starts at 64.
    alignas(16) float place[CHUNK];
    alignas(16) float iterated[4][CHUNK];
    alignas(16) float oow[CHUNK];
    alignas(16) float coord[2][3][CHUNK]; // per unit s/w, t/w, 1/w
    alignas(16) float texel[2][4][CHUNK];
    // What unit 1's combine hands to unit 0; the final texel after unit 0 goes into tex.
    alignas(16) float up[4][CHUNK];
    alignas(16) float tex[4][CHUNK];
    // The combined red, green, blue and alpha. With a constant alpha, entry 3 is filled once by
    // DrawPolygon and must survive all the chunks of the polygon.
    alignas(16) float out[4][CHUNK];
    // Serves as the input from the previous unit for unit 1, which has none before it.
    alignas(16) float zero[CHUNK];
    alignas(16) float constant[4][CHUNK];
    // -1 for a pixel still to be drawn and 0 for a rejected one. The alpha test sets it, the depth
    // test narrows it and the colour write obeys it.
    alignas(16) int32_t pass[CHUNK];
};

// Component c over the chunk, from the pixels' places in the span as floats.
inline __attribute__((always_inline)) void Interpolate(float *out, float left, float step, const float *place,
                                                       int count) {
    // Each value is worked out from the span's left end, not added up from its neighbour. Rounding
    // does not pile up that way, and cutting a span into chunks cannot change its pixels.
    const Fv l = Splat(left), s = Splat(step);
    for (int j = 0; j < count; j += LANES)
        StoreFv(out + j, l + s * LoadFv(place + j));
}

// Splits texels into four 0..255 channels. In 4444 each digit is multiplied by 17, so 15 reaches
// 255: 0x8F0C gives alpha 136, red 255, green 0 and blue 204. The other branch takes five bits per
// colour and repeats their high bits, so 16 becomes 132, and its single alpha bit means 0 or 255.
// Texel must use the same arithmetic.
template <bool Is4444>
inline __attribute__((always_inline)) void Unpack(Iv p, float *r, float *g, float *b, float *a, int j) {
    Fv R, G, B, A;
    if constexpr (Is4444) {
        A = __builtin_convertvector(((p >> 12) & 15) * 17, Fv);
        R = __builtin_convertvector(((p >> 8) & 15) * 17, Fv);
        G = __builtin_convertvector(((p >> 4) & 15) * 17, Fv);
        B = __builtin_convertvector((p & 15) * 17, Fv);
    } else {
        const Iv r5 = (p >> 10) & 31, g5 = (p >> 5) & 31, b5 = p & 31;
        R = __builtin_convertvector(r5 << 3 | r5 >> 2, Fv);
        G = __builtin_convertvector(g5 << 3 | g5 >> 2, Fv);
        B = __builtin_convertvector(b5 << 3 | b5 >> 2, Fv);
        A = Select((p & 0x8000) != 0, Splat(255.0f), Splat(0.0f));
    }
    StoreFv(r + j, R);
    StoreFv(g + j, G);
    StoreFv(b + j, B);
    StoreFv(a + j, A);
}

// The texel index along one axis: the floor of the coordinate scaled to the level, wrapped or clamped.
template <bool Clamp> inline __attribute__((always_inline)) Iv AxisIndex(Fv c, int size) {
    // Scaling by 1/256 rounds exactly as dividing by 256 does.
    const Fv x = c * Splat(static_cast<float>(size)) * Splat(1.0f / 256.0f);
    // Keeps NaN and huge values away from the integer conversion, which they would overflow. The
    // uneven bounds match Texel, which tests after the floor: a floor above -1000000 means a
    // coordinate of at least -999999.
    const Iv valid = (x >= Splat(-999999.0f)) & (x < Splat(1000000.0f));
    const Fv safe = Select(valid, x, Splat(0.0f));
    Iv i = __builtin_convertvector(safe, Iv);
    // The conversion cuts toward zero, so -0.5 becomes 0. As 0 > -0.5 is true and reads as -1,
    // adding it gives the floor, -1.
    i += __builtin_convertvector(i, Fv) > safe; // toward minus infinity: -1 where truncation went up
    i = valid ? i : Iv{};
    if constexpr (Clamp) {
        const Iv zero = {}, last = zero + (size - 1);
        // Clamping repeats the edge texel: in a level of 64, index -3 becomes 0 and 70 becomes 63.
        return i < zero ? zero : i >= zero + size ? last : i;
    } else {
        // Wrapping by mask relies on the size being a power of two: in a level of 64, index -1
        // becomes 63 and 70 becomes 6.
        return i & (size - 1);
    }
}

// A unit's texels over the chunk; `Checked` when the level may run past the end of the memory.
template <bool Is4444, bool ClampS, bool ClampT, bool Checked>
inline __attribute__((always_inline)) void FetchUnit(const SpanUnit &u, const float *sow, const float *tow,
                                                     const float *w, float (*out)[CHUNK], int count) {
    for (int j = 0; j < count; j += LANES) {
        const Fv W = LoadFv(w + j), zero = Splat(0.0f);
        const Iv nonzero = W != zero;
        // The division runs in all lanes and the ones with a zero 1/w are then replaced by 0, as
        // FragmentOf does.
        const Fv s = Select(nonzero, LoadFv(sow + j) / W, zero),
                 t = Select(nonzero, LoadFv(tow + j) / W, zero);
        const Iv x = AxisIndex<ClampS>(s, u.size), y = AxisIndex<ClampT>(t, u.size);
        // The column is below the size, so joining it with | equals adding it: at size 64, row 2
        // and column 5 give 2 × 64 + 5 = 133.
        const Iv index = (y << u.shift) | x;
        // The lanes built from registers: written to memory one by one they would wait on each other.
        auto texel = [&](int k) {
            // Texels take two bytes. The sum is kept in 64 bits so that a high address cannot wrap
            // round to the start of memory.
            uint64_t at = u.address + static_cast<uint64_t>(static_cast<uint32_t>(index[k])) * 2;
            uint16_t v = 0;
            // Unchecked, the read relies on AxisIndex keeping the index within the level and on
            // FetchUnitChecked having found that the whole level fits. This also covers the
            // padding lanes, whose coordinates run on past the end of the span.
            if (!Checked || at + 2 <= u.memoryBytes) std::memcpy(&v, u.memory + at, 2);
            return static_cast<int32_t>(v);
        };
        const Iv p = {texel(0), texel(1), texel(2), texel(3), texel(4), texel(5), texel(6), texel(7)};
        if constexpr (Checked) {
            // Past the end the per-pixel path gives a zero texel, alpha included.
            Iv inside;
            for (int k = 0; k < LANES; k++)
                inside[k] = u.address + static_cast<uint64_t>(static_cast<uint32_t>(index[k])) * 2 + 2 <=
                                    u.memoryBytes
                                ? -1
                                : 0;
            Unpack<Is4444>(p, out[0], out[1], out[2], out[3], j);
            for (int c = 0; c < 4; c++)
                StoreFv(out[c] + j, Select(inside, LoadFv(out[c] + j), zero));
        } else {
            Unpack<Is4444>(p, out[0], out[1], out[2], out[3], j);
        }
    }
}

template <bool Is4444, bool ClampS, bool ClampT>
inline __attribute__((always_inline)) void FetchUnitChecked(const SpanUnit &u, const float *s, const float *t,
                                                            const float *w, float (*out)[CHUNK], int count) {
    // The whole level in bytes, 8192 for 64 by 64. One comparison per chunk then spares the test
    // on each texel whenever the level lies fully inside the memory.
    uint64_t level = static_cast<uint64_t>(u.size) * u.size * 2;
    if (u.address + level <= u.memoryBytes)
        FetchUnit<Is4444, ClampS, ClampT, false>(u, s, t, w, out, count);
    else
        FetchUnit<Is4444, ClampS, ClampT, true>(u, s, t, w, out, count);
}

inline __attribute__((always_inline)) void Fetch(const SpanUnit &u, const float (*coord)[CHUNK],
                                                 float (*out)[CHUNK], int count) {
    const float *s = coord[0], *t = coord[1], *w = coord[2];
    // Packs the three choices into a number: 4 for the 4444 format, 2 for clamping s and 1 for
    // clamping t. A 4444 texture that wraps both ways is case 4. The cases below must match these
    // bits, for they turn them into template arguments.
    const int kind = (u.is4444 ? 4 : 0) | (u.clampS ? 2 : 0) | (u.clampT ? 1 : 0);
    switch (kind) {
    case 0:
        return FetchUnitChecked<false, false, false>(u, s, t, w, out, count);
    case 1:
        return FetchUnitChecked<false, false, true>(u, s, t, w, out, count);
    case 2:
        return FetchUnitChecked<false, true, false>(u, s, t, w, out, count);
    case 3:
        return FetchUnitChecked<false, true, true>(u, s, t, w, out, count);
    case 4:
        return FetchUnitChecked<true, false, false>(u, s, t, w, out, count);
    case 5:
        return FetchUnitChecked<true, false, true>(u, s, t, w, out, count);
    case 6:
        return FetchUnitChecked<true, true, false>(u, s, t, w, out, count);
    default:
        return FetchUnitChecked<true, true, true>(u, s, t, w, out, count);
    }
}

// Calls body with the factor as a compile-time constant; a factor the board does not know is zero.
template <class Body> inline __attribute__((always_inline)) void WithFactor(int factor, Body &&body) {
    switch (factor) {
    case GLIDE_FACTOR_ONE:
        // The factor travels in the argument's type, so the body can read it with decltype and use
        // it where a compile-time constant is required, as in FactorAt.
        return body(std::integral_constant<int, GLIDE_FACTOR_ONE>{});
    case GLIDE_FACTOR_LOCAL:
        return body(std::integral_constant<int, GLIDE_FACTOR_LOCAL>{});
    case GLIDE_FACTOR_TEXTURE_ALPHA:
        return body(std::integral_constant<int, GLIDE_FACTOR_TEXTURE_ALPHA>{});
    default:
        return body(std::integral_constant<int, GLIDE_FACTOR_ZERO>{});
    }
}

// A combine factor at pixels j .. j + 3: the local value or the texel alpha over 255, one or zero.
template <int Factor>
inline __attribute__((always_inline)) Fv FactorAt(const float *local, const float *texAlpha, int j) {
    if constexpr (Factor == GLIDE_FACTOR_ONE)
        return Splat(1.0f);
    else if constexpr (Factor == GLIDE_FACTOR_LOCAL)
        return LoadFv(local + j) / Splat(255.0f);
    else if constexpr (Factor == GLIDE_FACTOR_TEXTURE_ALPHA)
        return LoadFv(texAlpha + j) / Splat(255.0f);
    else
        return Splat(0.0f);
}

// One unit's texture combine of one channel over the chunk, as TexCombineValue does it (its factor never
// reads the texel alpha).
inline __attribute__((always_inline)) void TexCombineLoop(int function, int factor, const float *local,
                                                          const float *other, float *out, int count) {
    // TexCombineValue gives zero for this factor as well. The change is also needed because the
    // calls below pass a null texel alpha, which FactorAt would otherwise read.
    if (factor == GLIDE_FACTOR_TEXTURE_ALPHA) factor = GLIDE_FACTOR_ZERO;
    WithFactor(
        factor, [&](auto f) __attribute__((always_inline)) {
            constexpr int F = decltype(f)::value;
            switch (function) {
            case GLIDE_FN_LOCAL:
                // A texel is within 0..255 already, so it is copied without a clamp. The colour
                // and alpha combine does clamp its local value, which may be an iterated one
                // outside that range.
                std::memcpy(out, local, sizeof(float) * count);
                return;
            case GLIDE_FN_SCALE_OTHER:
                for (int j = 0; j < count; j += LANES)
                    StoreFv(out + j, LoadFv(other + j) * FactorAt<F>(local, nullptr, j));
                return;
            case GLIDE_FN_SCALE_OTHER_ADD_LOCAL:
                for (int j = 0; j < count; j += LANES)
                    StoreFv(out + j, Clamp255v(LoadFv(other + j) * FactorAt<F>(local, nullptr, j) +
                                               LoadFv(local + j)));
                return;
            default:
                for (int j = 0; j < count; j += LANES)
                    StoreFv(out + j, Splat(0.0f));
                return;
            }
        });
}

// The colour or alpha combine of one channel over the chunk.
inline __attribute__((always_inline)) void CombineLoop(const SpanRow &row, const float *local, bool flatLocal,
                                                       const float *other, const float *texAlpha, float *out,
                                                       int count) {
    WithFactor(
        row.factor, [&](auto f) __attribute__((always_inline)) {
            constexpr int F = decltype(f)::value;
            if constexpr (F == GLIDE_FACTOR_LOCAL) {
                // Only the first vector of `local` is used for the factor, so flatLocal may be set
                // only when the buffer holds one value throughout. A constant local of 51 gives
                // the factor 0.2 for the whole chunk.
                if (flatLocal && row.function == GLIDE_FN_SCALE_OTHER) {
                    // The same local value at every pixel: its factor once.
                    const Fv factor = LoadFv(local) / Splat(255.0f);
                    for (int j = 0; j < count; j += LANES)
                        StoreFv(out + j, Clamp255v(LoadFv(other + j) * factor));
                    return;
                }
            }
            // All the results are clamped here, or are zero, and the later stages depend on that:
            // PackLoop converts them to integers without looking at their range.
            switch (row.function) {
            case GLIDE_FN_LOCAL:
                for (int j = 0; j < count; j += LANES)
                    StoreFv(out + j, Clamp255v(LoadFv(local + j)));
                return;
            case GLIDE_FN_SCALE_OTHER:
                for (int j = 0; j < count; j += LANES)
                    StoreFv(out + j, Clamp255v(LoadFv(other + j) * FactorAt<F>(local, texAlpha, j)));
                return;
            case GLIDE_FN_SCALE_OTHER_ADD_LOCAL:
                for (int j = 0; j < count; j += LANES)
                    StoreFv(out + j, Clamp255v(LoadFv(other + j) * FactorAt<F>(local, texAlpha, j) +
                                               LoadFv(local + j)));
                return;
            default:
                for (int j = 0; j < count; j += LANES)
                    StoreFv(out + j, Splat(0.0f));
                return;
            }
        });
}

// The depth test on w and its write, for the pixels that passed the alpha test.
template <int Function>
inline __attribute__((always_inline)) void DepthLoop(SpanChunk &c, uint16_t *depths, int count, bool write) {
    // Runs to `count` and not to the padded length, since it touches the real depth buffer. Lanes
    // past the count load as zero and are not stored.
    for (int j = 0; j < count; j += LANES) {
        const Fv oow = LoadFv(c.oow + j), zero = Splat(0.0f), far = Splat(65535.0f);
        // Turns 1/w back into w, so 0.25 gives 4, and larger means farther. A zero or negative 1/w
        // counts as the farthest depth.
        const Fv w = oow > zero ? Splat(1.0f) / oow : far;
        // Limited to 0..65535 before the conversion so that the value fits the 16-bit buffer; the
        // fraction is cut off, as in Shade.
        const Iv z = __builtin_convertvector(w >= far ? far : w > zero ? w : zero, Iv);
        const Iv stored = LoadU16v(depths + j, count - j);
        Iv pass;
        std::memcpy(&pass, c.pass + j, sizeof pass);
        // The mask is narrowed, not replaced, so a pixel that failed the alpha test stays
        // rejected. For any other Function neither branch applies and the depth passes, though it
        // may still be written.
        if constexpr (Function == GLIDE_CMP_LEQUAL)
            pass &= z <= stored;
        else if constexpr (Function == GLIDE_CMP_GREATER)
            pass &= z > stored;
        std::memcpy(c.pass + j, &pass, sizeof pass);
        // Rejected lanes get their stored depth back, so the whole vector can be written at once.
        if (write) StoreU16v(depths + j, pass ? z : stored, count - j);
    }
}

// Must stay in step with BlendFactor, including its rule that an unknown factor is zero. BlendLoop
// passes its template arguments as the factor.
inline __attribute__((always_inline)) Fv BlendFactorv(int factor, Fv alpha, Fv dst) {
    switch (factor) {
    case GLIDE_BLEND_ONE:
        return Splat(1.0f);
    case GLIDE_BLEND_SRC_ALPHA:
        return alpha / Splat(255.0f);
    case GLIDE_BLEND_ONE_MINUS_SRC_ALPHA:
        return Splat(1.0f) - alpha / Splat(255.0f);
    case GLIDE_BLEND_DST_COLOR:
        return dst / Splat(255.0f);
    default:
        return Splat(0.0f);
    }
}

// The blend of the combined colour over the pixels there and the 5-6-5 write of those that passed.
template <int Src, int Dst>
inline __attribute__((always_inline)) void BlendLoop(const SpanChunk &c, uint16_t *pixels, int count) {
    for (int j = 0; j < count; j += LANES) {
        const Iv p = LoadU16v(pixels + j, count - j);
        const Iv r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
        // The stored pixel is widened to 0..255 just as From565 does it; another widening would
        // make the two routes differ by a step.
        const Fv dst[3] = {__builtin_convertvector(r5 << 3 | r5 >> 2, Fv),
                           __builtin_convertvector(g6 << 2 | g6 >> 4, Fv),
                           __builtin_convertvector(b5 << 3 | b5 >> 2, Fv)};
        const Fv alpha = LoadFv(c.out[3] + j);
        Iv q[3];
        for (int ch = 0; ch < 3; ch++) {
            // Example: a source red of 200 with alpha 51 over the stored field 12, which widens to
            // 99, gives 200 × 0.2 + 99 × 0.8 = 119.2. That is cut to 119 and packed as field 14.
            const Fv v = LoadFv(c.out[ch] + j) * BlendFactorv(Src, alpha, dst[ch]) +
                         dst[ch] * BlendFactorv(Dst, alpha, dst[ch]);
            q[ch] = __builtin_convertvector(Clamp255v(v), Iv);
        }
        const Iv packed = (q[0] >> 3) << 11 | (q[1] >> 2) << 5 | (q[2] >> 3);
        Iv pass;
        std::memcpy(&pass, c.pass + j, sizeof pass);
        // Rejected lanes write back the pixel loaded above, so they stay as they were.
        StoreU16v(pixels + j, pass ? packed : p, count - j);
    }
}

// The write of the combined colour where the blend leaves it as it is.
inline __attribute__((always_inline)) void PackLoop(const SpanChunk &c, uint16_t *pixels, int count) {
    for (int j = 0; j < count; j += LANES) {
        // No clamp is needed before the conversion, as CombineLoop has already brought these
        // values into 0..255.
        const Iv r = __builtin_convertvector(LoadFv(c.out[0] + j), Iv),
                 g = __builtin_convertvector(LoadFv(c.out[1] + j), Iv),
                 b = __builtin_convertvector(LoadFv(c.out[2] + j), Iv);
        const Iv packed = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
        Iv pass;
        std::memcpy(&pass, c.pass + j, sizeof pass);
        StoreU16v(pixels + j, pass ? packed : LoadU16v(pixels + j, count - j), count - j);
    }
}

// The blend loop of a pair of factors, called directly so that it is compiled into the chunk's code.
template <int Src>
inline __attribute__((always_inline)) void BlendWith(int dst, const SpanChunk &c, uint16_t *pixels,
                                                     int count) {
    // Second half of the choice: the source factor is fixed by the template and the destination
    // factor by this switch. Unknown values share the zero case, as in BlendFactor.
    switch (dst) {
    case GLIDE_BLEND_SRC_ALPHA:
        return BlendLoop<Src, GLIDE_BLEND_SRC_ALPHA>(c, pixels, count);
    case GLIDE_BLEND_DST_COLOR:
        return BlendLoop<Src, GLIDE_BLEND_DST_COLOR>(c, pixels, count);
    case GLIDE_BLEND_ONE:
        return BlendLoop<Src, GLIDE_BLEND_ONE>(c, pixels, count);
    case GLIDE_BLEND_ONE_MINUS_SRC_ALPHA:
        return BlendLoop<Src, GLIDE_BLEND_ONE_MINUS_SRC_ALPHA>(c, pixels, count);
    default:
        return BlendLoop<Src, GLIDE_BLEND_ZERO>(c, pixels, count);
    }
}

inline __attribute__((always_inline)) void Blend(int src, int dst, const SpanChunk &c, uint16_t *pixels,
                                                 int count) {
    // First half of the choice. With five source and five destination cases, each pair gets a loop
    // with both factors fixed, so a new factor needs a case in both switches and in the two factor
    // functions.
    switch (src) {
    case GLIDE_BLEND_SRC_ALPHA:
        return BlendWith<GLIDE_BLEND_SRC_ALPHA>(dst, c, pixels, count);
    case GLIDE_BLEND_DST_COLOR:
        return BlendWith<GLIDE_BLEND_DST_COLOR>(dst, c, pixels, count);
    case GLIDE_BLEND_ONE:
        return BlendWith<GLIDE_BLEND_ONE>(dst, c, pixels, count);
    case GLIDE_BLEND_ONE_MINUS_SRC_ALPHA:
        return BlendWith<GLIDE_BLEND_ONE_MINUS_SRC_ALPHA>(dst, c, pixels, count);
    default:
        return BlendWith<GLIDE_BLEND_ZERO>(dst, c, pixels, count);
    }
}

// Sets the mask from scratch, so it has to run before DepthLoop, which only narrows it. At a
// reference of 128 an alpha of exactly 128 fails the greater test and passes the other.
inline __attribute__((always_inline)) void AlphaTestLoop(const SpanSetup &s, SpanChunk &c, int padded) {
    const Fv ref = Splat(s.alphaReference);
    if (s.alphaTest == GLIDE_CMP_GREATER) {
        for (int j = 0; j < padded; j += LANES) {
            const Iv pass = LoadFv(c.out[3] + j) > ref;
            std::memcpy(c.pass + j, &pass, sizeof pass);
        }
    } else if (s.alphaTest == GLIDE_CMP_LEQUAL) {
        for (int j = 0; j < padded; j += LANES) {
            const Iv pass = LoadFv(c.out[3] + j) <= ref;
            std::memcpy(c.pass + j, &pass, sizeof pass);
        }
    } else {
        for (int j = 0; j < padded; j++)
            c.pass[j] = -1;
    }
}

// Pixels first .. first + count - 1 (count at most CHUNK) of a span of n from left to right values.
inline __attribute__((always_inline)) void DrawChunk(const SpanSetup &s, SpanChunk &c, const float *left,
                                                     const float *step, int first, int count,
                                                     uint16_t *pixels, uint16_t *depths) {
    // The count rounded up to whole vectors: 13 becomes 16. Stages on the chunk's own buffers use
    // it, while the depth and colour stages take the true count because they write to shared
    // memory.
    const int padded = (count + LANES - 1) & ~(LANES - 1);
    for (int j = 0; j < padded; j++)
        c.place[j] = static_cast<float>(first + j);
    if (s.iterated)
        for (int ch = 0; ch < 4; ch++) {
            if (step[ch] == 0) {
                // A flat channel: left + step × place is left + step (a zero) at every pixel.
                const Fv v = Splat(left[ch] + step[ch]);
                for (int j = 0; j < padded; j += LANES)
                    StoreFv(c.iterated[ch] + j, v);
            } else {
                Interpolate(c.iterated[ch], left[ch], step[ch], c.place, padded);
            }
        }
    // Entry 4 is 1/w. Without a depth test no later stage reads it, so the work is left out.
    if (s.depthTest) Interpolate(c.oow, left[4], step[4], c.place, padded);
    if (s.texture) {
        for (int u = 0; u < 2; u++) {
            // Unit 1 is skipped when unit 0 does not read its result; its texel buffer then holds
            // nothing of use.
            if (!s.unit[u].fetch) continue;
            if (!s.unit[u].sourced) {
                // A unit without a texture counts as a zero texel, alpha included, as in Texel. It
                // has to be written out because the buffer may still hold the previous chunk.
                for (int ch = 0; ch < 4; ch++)
                    std::memset(c.texel[u][ch], 0, sizeof c.texel[u][ch]);
                continue;
            }
            // Unit u's s/w, t/w and 1/w are entries 5 + 3u to 7 + 3u. They are stepped separately
            // and divided at each pixel in Fetch, since s and t themselves do not change evenly
            // across the screen.
            for (int k = 0; k < 3; k++)
                Interpolate(c.coord[u][k], left[5 + 3 * u + k], step[5 + 3 * u + k], c.place, padded);
            Fetch(s.unit[u], c.coord[u], c.texel[u], padded);
        }
        const SpanUnit &u1 = s.unit[1], &u0 = s.unit[0];
        // The combined texel's alpha only where a combine reads it.
        for (int ch = 0; ch < (s.textureAlpha ? 4 : 3); ch++) {
            const bool isAlpha = ch == 3;
            // Unit 1 is combined only when unit 0 reads it; unread, its functions give zero. Its own
            // texel as it is needs no copy.
            const int function1 = isAlpha ? u1.alphaFunction : u1.rgbFunction;
            // When readsUp is false this may point at values that were not filled in; unit 0's
            // functions then do not read them.
            const float *up = function1 == GLIDE_FN_LOCAL ? c.texel[1][ch] : c.up[ch];
            if (s.readsUp && function1 != GLIDE_FN_LOCAL)
                TexCombineLoop(function1, isAlpha ? u1.alphaFactor : u1.rgbFactor, c.texel[1][ch], c.zero,
                               c.up[ch], padded);
            TexCombineLoop(isAlpha ? u0.alphaFunction : u0.rgbFunction,
                           isAlpha ? u0.alphaFactor : u0.rgbFactor, c.texel[0][ch], up, c.tex[ch], padded);
        }
    }
    // The two kinds must be told apart because their numbers overlap: 1 means the constant colour
    // as a local source but the texture as an other source.
    auto source = [&](int kind, bool isLocal, int ch) -> const float * {
        if (isLocal) return kind == GLIDE_LOCAL_CONSTANT ? c.constant[ch] : c.iterated[ch];
        return kind == GLIDE_OTHER_TEXTURE    ? c.tex[ch]
               : kind == GLIDE_OTHER_CONSTANT ? c.constant[ch]
                                              : c.iterated[ch];
    };
    for (int ch = 0; ch < 3; ch++) {
        // Flat means one value across the span. That holds for the constant colour, and for an
        // iterated channel whose step is zero.
        const bool flat = s.colourRow.local == GLIDE_LOCAL_CONSTANT || step[ch] == 0;
        // The texel alpha is passed in any case but read only under the texture alpha factor.
        // DrawPolygon sets textureAlpha for that factor, so the buffer has been filled by then.
        CombineLoop(s.colourRow, source(s.colourRow.local, true, ch), flat,
                    source(s.colourRow.other, false, ch), c.tex[3], c.out[ch], padded);
    }
    if (s.alphaConstant) {
        // Alpha and its test were settled for the polygon.
        for (int j = 0; j < padded; j++)
            c.pass[j] = -1;
    } else {
        const bool flat = s.alphaRow.local == GLIDE_LOCAL_CONSTANT || step[3] == 0;
        CombineLoop(s.alphaRow, source(s.alphaRow.local, true, 3), flat, source(s.alphaRow.other, false, 3),
                    c.tex[3], c.out[3], padded);
        AlphaTestLoop(s, c, padded);
    }

    // Then depth, whose write waits on the alpha test.
    if (s.depthTest) {
        if (s.depthFunction == GLIDE_CMP_LEQUAL)
            DepthLoop<GLIDE_CMP_LEQUAL>(c, depths, count, s.depthWrite);
        else if (s.depthFunction == GLIDE_CMP_GREATER)
            DepthLoop<GLIDE_CMP_GREATER>(c, depths, count, s.depthWrite);
        else
            DepthLoop<0>(c, depths, count, s.depthWrite);
    }
    // Placed after the depth stage, so that with the colour mask off a polygon can still write
    // depth.
    if (!s.rgbMask) return;
    if (s.blendKeeps)
        PackLoop(c, pixels, count);
    else
        Blend(s.blendSrc, s.blendDst, c, pixels, count);
}

// The chunk with everything it calls compiled into it, once for any processor and once for AVX2: the
// same operations on wider registers, the same bytes.
using ChunkFunction = void (*)(const SpanSetup &, SpanChunk &, const float *, const float *, int, int,
                               uint16_t *, uint16_t *);
// Makes no demand on the processor beyond what the program was built for, and is the fallback of
// ChunkLoop.
__attribute__((flatten)) void DrawChunkAnyLanes(const SpanSetup &s, SpanChunk &c, const float *left,
                                                const float *step, int first, int count, uint16_t *pixels,
                                                uint16_t *depths) {
    DrawChunk(s, c, left, step, first, count, pixels, depths);
}
#if defined(__x86_64__)
__attribute__((flatten, target("avx2"))) void DrawChunkAvx2(const SpanSetup &s, SpanChunk &c,
                                                            const float *left, const float *step, int first,
                                                            int count, uint16_t *pixels, uint16_t *depths) {
    DrawChunk(s, c, left, step, first, count, pixels, depths);
}
#endif

ChunkFunction ChunkLoop(bool anyLanes) {
#if defined(__x86_64__)
    // The processor is asked once, at the first call. Calling the AVX2 build on a processor
    // without it would stop the program with an illegal instruction.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // anyLanes forces the general build even where AVX2 is present, so both can be run on one
    // machine.
    if (avx2 && !anyLanes) return &DrawChunkAvx2;
#endif
    return &DrawChunkAnyLanes;
}

} // namespace

GlideDevice *plat_GlideLinuxDevice() {
    return &LinuxDevice;
}

// An exact comparison with each known name. The name must not be null, as strcmp reads it.
bool GlideLinuxDevice::HasEntryPoint(const char *name) {
    for (const char *known : GlideEntryPointNames)
        if (std::strcmp(known, name) == 0) return true;
    return false;
}

void GlideLinuxDevice::GlideInit() {
    // The edge walk steps by the software rasterizer's tables, which that back end may never have built.
    swrast_EnsureTables();
    // Assigning clears the memory even when an earlier session left textures in it. It is separate
    // from the screen, so it outlasts WinClose and is given up in GlideShutdown.
    Memory[0].assign(MemoryBytes[0], 0);
    Memory[1].assign(MemoryBytes[1], 0);
    Units[0] = Units[1] = TexUnit{};
    Started = true;
}

// Swapping with an empty vector gives the storage back, where clear() would keep it. Once the
// memory is empty, downloads return early and Texel yields zero.
void GlideLinuxDevice::GlideShutdown() {
    WinClose();
    for (auto &m : Memory)
        std::vector<uint8_t>().swap(m);
    Started = false;
}

// Answers only between GlideInit and GlideShutdown; otherwise the record is left as it was.
bool GlideLinuxDevice::QueryHardware(GlideHardware *hw) {
    if (!Started) return false;
    hw->boards = 1;
    hw->texelUnits = 2;
    return true;
}

bool GlideLinuxDevice::WinOpen(uint32_t, int resolution, int, int, int, int colourBuffers, int auxBuffers) {
    int w, h;
    // Exactly two colour buffers are accepted, because FrontIndex flips between 0 and 1, and at
    // least one auxiliary buffer for the depth. A refusal changes nothing, so a screen opened
    // before stays usable.
    if (!Started || colourBuffers != 2 || auxBuffers < 1 || !glide_ResolutionSize(resolution, &w, &h))
        return false;
    ScreenW = w;
    ScreenH = h;
    size_t n = static_cast<size_t>(w) * h;
    Colour[0].assign(n, 0);
    Colour[1].assign(n, 0);
    // The farthest depth, so that the first pixel drawn at each place passes a less-or-equal test
    // even without a clear.
    DepthBuffer.assign(n, 0xFFFF);
    FrontIndex = 0;
    // The clip window starts as the whole screen. Its right and bottom edges are exclusive, so the
    // width fits as it is.
    ClipL = ClipT = 0;
    ClipR = w;
    ClipB = h;
    // An opened screen starts from the board's own states, whatever an earlier session left: the back end
    // sends only what it changes from them (a colour mask left off would draw every frame black).
    DefaultStates();
    // The full-screen surface takes the display; without one the board still draws.
    video_SetMode(w, h, 16, true);
    return true;
}

void GlideLinuxDevice::DefaultStates() {
    // Assigns only the base class part. Whatever GlideLinuxDevice declares itself, outside
    // GlideBoardStates, keeps its value.
    static_cast<GlideBoardStates &>(*this) = GlideBoardStates{};
}

// Also drops the copies of a pending lock, so an unlock that comes late finds no pixels to write
// back. Base pointers given out by LfbLock are invalid from here on.
void GlideLinuxDevice::WinClose() {
    ScreenW = ScreenH = 0;
    for (auto &c : Colour)
        std::vector<uint16_t>().swap(c);
    std::vector<uint16_t>().swap(DepthBuffer);
    std::vector<uint16_t>().swap(LockPixels);
    std::vector<uint16_t>().swap(LockedFrom);
}

void GlideLinuxDevice::BufferClear(uint32_t colour, uint8_t, uint16_t depth) {
    // A clip window with no width would give the fills below a zero or negative length. An empty
    // height simply runs no rows.
    if (!Open() || ClipR <= ClipL) return;
    // The colour is read as red, green and blue from bit 16 downward: 0xFF8000 becomes the pixel
    // 0xFC00.
    uint16_t pixel = To565(static_cast<float>((colour >> 16) & 0xFF),
                           static_cast<float>((colour >> 8) & 0xFF), static_cast<float>(colour & 0xFF));
    uint16_t *back = Colour[1 - FrontIndex].data();
    for (int y = ClipT; y < ClipB; y++) {
        size_t row = static_cast<size_t>(y) * ScreenW + ClipL;
        // A clear obeys the clip window and both write masks. With depth writes off the old depths
        // stay, so the mask has to be on before a clear that is meant to reset them.
        if (RgbMask) swrast_FillPixels(back + row, ClipR - ClipL, pixel);
        if (DepthWrite) swrast_FillPixels(DepthBuffer.data() + row, ClipR - ClipL, depth);
    }
}

void GlideLinuxDevice::BufferSwap(int) {
    if (!Open()) return;
    // Only the index changes. The new back buffer therefore still shows the frame that was in
    // front before, until it is cleared or drawn over.
    FrontIndex = 1 - FrontIndex;
    uint16_t *pixels = nullptr;
    int pitch = 0, w = 0, h = 0, bits = 0;
    video_GetModeInfo(&w, &h, &bits);
    video_LockScreen(&pixels, &pitch);
    // Without a locked screen there is nothing to show, but the buffers have been exchanged all
    // the same, so drawing goes on as usual.
    if (pixels) {
        const uint16_t *front = Colour[FrontIndex].data();
        // The smaller of the display and the board in each direction, so neither buffer is read or
        // written past its edge. If the sizes stay zero, no pixel is copied.
        int cw = w < ScreenW ? w : ScreenW, ch = h < ScreenH ? h : ScreenH;
        for (int y = 0; y < ch; y++) {
            // The display's pitch is in bytes and may be longer than the row, so the pointer is
            // moved as bytes.
            auto *dst =
                reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(pixels) + ptrdiff_t(y) * pitch);
            const uint16_t *src = front + static_cast<size_t>(y) * ScreenW;
            int x = 0;
#if defined(__SSE2__)
            // 5-6-5 to 5-5-5 eight at a time: red down one place, green's lowest bit dropped.
            for (; x + 8 <= cw; x += 8) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
                const __m128i red = _mm_and_si128(_mm_srli_epi16(p, 1), _mm_set1_epi16(0x7C00));
                const __m128i green = _mm_and_si128(_mm_srli_epi16(p, 1), _mm_set1_epi16(0x03E0));
                const __m128i blue = _mm_and_si128(p, _mm_set1_epi16(0x001F));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
                                 _mm_or_si128(_mm_or_si128(red, green), blue));
            }
#endif
            // The last zero to seven pixels of a row, or all of them without SSE2. The top bit is
            // masked off to match the eight-pixel loop, which leaves it clear.
            for (; x < cw; x++)
                dst[x] = To1555(src[x]) & 0x7FFF;
        }
        video_UnlockScreen();
        video_Flip();
    }
}

// Edges are brought into the open screen, and that is what keeps BufferClear, Shade and the spans
// inside their buffers. On a 640 wide screen a left edge of 700 becomes 640, which leaves nothing
// to draw.
void GlideLinuxDevice::ClipWindow(int left, int top, int right, int bottom) {
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    ClipL = clamp(left, ScreenW);
    ClipR = clamp(right, ScreenW);
    ClipT = clamp(top, ScreenH);
    ClipB = clamp(bottom, ScreenH);
}

// -1 matches neither alpha comparison, so the test lets all pixels through, and the blend pair one
// and zero writes the source unchanged. The combines, masks and texture states are not touched.
void GlideLinuxDevice::DisableAllEffects() {
    AlphaTest = -1;
    BlendSrc = GLIDE_BLEND_ONE;
    BlendDst = GLIDE_BLEND_ZERO;
    DepthMode = GLIDE_DEPTH_DISABLE;
    FogModeValue = GLIDE_FOG_DISABLE;
}

void GlideLinuxDevice::ColorCombine(int function, int factor, int local, int other, bool) {
    ColourRow = Combine{function, factor, local, other};
}

void GlideLinuxDevice::AlphaCombine(int function, int factor, int local, int other, bool) {
    AlphaRow = Combine{function, factor, local, other};
}

// The alpha pair has no place to act, as a 5-6-5 buffer stores no alpha.
void GlideLinuxDevice::AlphaBlendFunction(int rgbSource, int rgbDest, int, int) {
    BlendSrc = rgbSource;
    BlendDst = rgbDest;
}

void GlideLinuxDevice::FogTable(const uint8_t table[64]) {
    // Copied, so the caller's table may change or go away after the call.
    std::memcpy(Fog, table, sizeof Fog);
}

void GlideLinuxDevice::TexClampMode(int tmu, int s, int t) {
    if (tmu < 0 || tmu > 1) return;
    Units[tmu].clampS = s;
    Units[tmu].clampT = t;
}

void GlideLinuxDevice::TexCombineFunction(int tmu, int function) {
    if (tmu < 0 || tmu > 1) return;
    // With the local function the unit passes on its own texel, and with zero it gives black.
    // Neither reads the factors given below, and any shorthand other than decal counts as zero.
    int fn = function == GLIDE_TEXCOMBINE_DECAL ? GLIDE_FN_LOCAL : GLIDE_FN_ZERO;
    TexCombine(tmu, fn, GLIDE_FACTOR_ZERO, fn, GLIDE_FACTOR_ZERO, false, false);
}

void GlideLinuxDevice::TexCombine(int tmu, int rgbFunction, int rgbFactor, int alphaFunction, int alphaFactor,
                                  bool, bool) {
    if (tmu < 0 || tmu > 1) return;
    Units[tmu].rgbFunction = rgbFunction;
    Units[tmu].rgbFactor = rgbFactor;
    Units[tmu].alphaFunction = alphaFunction;
    Units[tmu].alphaFactor = alphaFactor;
}

// The full size in bytes, whatever has been downloaded so far. An unknown unit has none.
uint32_t GlideLinuxDevice::TexMemQueryAvail(int tmu) {
    return tmu == 0 || tmu == 1 ? MemoryBytes[tmu] : 0;
}

void GlideLinuxDevice::TexDownloadMipMap(int tmu, uint32_t address, int, const GlideTexInfo *info) {
    if (tmu < 0 || tmu > 1 || !info || !info->data || Memory[tmu].empty()) return;
    // Level 8 is a single texel, the smallest possible. Checking the range first also keeps the
    // shift below from being negative or too large.
    if (info->largeLod < 0 || info->largeLod > 8 || info->smallLod < info->largeLod || info->smallLod > 8)
        return;
    auto *src = static_cast<const uint8_t *>(info->data);
    uint64_t at = address;
    // Levels lie back to back, the largest at `address`, in the source as in the memory. For
    // levels 2 and 3 that is 8192 bytes followed by 2048.
    for (int lod = info->largeLod; lod <= info->smallLod; lod++) {
        uint64_t size = 256u >> lod, bytes = size * size * 2;
        if (at >= Memory[tmu].size()) break;
        // A level that would run past the end is copied as far as it fits, and the loop then stops
        // at the next one.
        uint64_t fits = Memory[tmu].size() - at < bytes ? Memory[tmu].size() - at : bytes;
        std::memcpy(Memory[tmu].data() + at, src, fits);
        at += bytes;
        src += bytes;
    }
}

// The address is that of this level itself, since thisLod is used only for the row length. Nothing
// is added for larger levels lying before it.
void GlideLinuxDevice::TexDownloadMipMapLevelPartial(int tmu, uint32_t address, int thisLod, int, int, int,
                                                     int, const void *data, int first, int last) {
    if (tmu < 0 || tmu > 1 || !data || Memory[tmu].empty() || thisLod < 0 || thisLod > 8) return;
    int size = 256 >> thisLod;
    auto *src = static_cast<const uint8_t *>(data);
    for (int row = first; row <= last; row++) {
        // Rows outside the level are skipped but still count in the source, because its offset is
        // taken from `first`.
        if (row < 0 || row >= size) continue;
        uint64_t at = address + static_cast<uint64_t>(row) * size * 2,
                 bytes = static_cast<uint64_t>(size) * 2;
        // A row that would cross the end of memory is left out entirely, and so are the later
        // ones, which lie further on.
        if (at + bytes > Memory[tmu].size()) break;
        // Example at size 64: with first = 10, row 12 comes from source offset 2 × 128 = 256 and
        // goes to 12 × 128 = 1536 past the address.
        std::memcpy(Memory[tmu].data() + at, src + static_cast<size_t>(row - first) * size * 2, bytes);
    }
}

void GlideLinuxDevice::TexSource(int tmu, uint32_t address, int, const GlideTexInfo *info) {
    // A refused call leaves the earlier source in force. The level range ensures a size between 1
    // and 256, a power of two, as the index masks need.
    if (tmu < 0 || tmu > 1 || !info || info->largeLod < 0 || info->largeLod > 8) return;
    TexUnit &u = Units[tmu];
    u.sourced = true;
    // Only the address is kept and no texels are copied, so a later download to the same place
    // shows in the next drawing.
    u.address = address;
    u.lod = info->largeLod;
    u.format = info->format;
}

// The texel of a unit at the fragment, red, green, blue and alpha 0..255; point sampled from the largest
// level at the source address.
void GlideLinuxDevice::Texel(int tmu, const Fragment &f, float out[4]) const {
    // Set first, so that the early returns below, for no texture or a texel past the end, give a
    // zero texel.
    out[0] = out[1] = out[2] = out[3] = 0;
    const TexUnit &u = Units[tmu];
    if (!u.sourced || Memory[tmu].empty()) return;
    int size = 256 >> u.lod;
    auto index = [size](float c, int clamp) {
        // Coordinates run 0..256 across any level: 130 in a level of 64 is 32.5, which picks texel
        // 32.
        float texel = std::floor(c * static_cast<float>(size) / 256.0f);
        // Catches NaN and huge values before the cast. AxisIndex states the same limits on the
        // value before its floor, and the two must change together.
        if (!(texel > -1.0e6f && texel < 1.0e6f)) texel = 0;
        int i = static_cast<int>(texel);
        if (clamp == GLIDE_CLAMP_CLAMP) return i < 0 ? 0 : i >= size ? size - 1 : i;
        return i & (size - 1);
    };
    int x = index(f.s[tmu], u.clampS), y = index(f.t[tmu], u.clampT);
    uint64_t at = u.address + (static_cast<uint64_t>(y) * size + x) * 2;
    // Both bytes of the texel have to lie inside the memory.
    if (at + 2 > Memory[tmu].size()) return;
    uint16_t p;
    std::memcpy(&p, Memory[tmu].data() + at, 2);
    if (u.format == GLIDE_TEXFMT_4444) {
        out[3] = static_cast<float>((p >> 12) * 17);
        out[0] = static_cast<float>(((p >> 8) & 15) * 17);
        out[1] = static_cast<float>(((p >> 4) & 15) * 17);
        out[2] = static_cast<float>((p & 15) * 17);
    } else {
        int r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
        out[0] = static_cast<float>(r << 3 | r >> 2);
        out[1] = static_cast<float>(g << 3 | g >> 2);
        out[2] = static_cast<float>(b << 3 | b >> 2);
        out[3] = (p & 0x8000) ? 255.0f : 0.0f;
    }
}

// The pixel writer: texture combine of both units, colour and alpha combine, alpha test, depth test on w,
// blending, and the write.
void GlideLinuxDevice::Shade(int x, int y, const Fragment &f) {
    // Comes first because the buffer index below has no other check; the clip window lies within
    // the screen.
    if (x < ClipL || x >= ClipR || y < ClipT || y >= ClipB) return;

    float t1[4], t0[4], tex[4];
    // Unit 1 is worked out before unit 0, which may take its result as the other input. Unit 1
    // itself has no unit before it, so its other input is 0.
    Texel(1, f, t1);
    Texel(0, f, t0);
    float up[4];
    const TexUnit &u1 = Units[1], &u0 = Units[0];
    for (int c = 0; c < 3; c++)
        up[c] = TexCombineValue(u1.rgbFunction, u1.rgbFactor, t1[c], 0, t1[c]);
    up[3] = TexCombineValue(u1.alphaFunction, u1.alphaFactor, t1[3], 0, t1[3]);
    for (int c = 0; c < 3; c++)
        tex[c] = TexCombineValue(u0.rgbFunction, u0.rgbFactor, t0[c], up[c], t0[c]);
    tex[3] = TexCombineValue(u0.alphaFunction, u0.alphaFactor, t0[3], up[3], t0[3]);

    const float iterated[4] = {f.r, f.g, f.b, f.a};
    const float constant[4] = {static_cast<float>((Constant >> 16) & 0xFF),
                               static_cast<float>((Constant >> 8) & 0xFF),
                               static_cast<float>(Constant & 0xFF), static_cast<float>(Constant >> 24)};
    auto combine = [&](const Combine &row, int c) {
        float local = row.local == GLIDE_LOCAL_CONSTANT ? constant[c] : iterated[c];
        float other = row.other == GLIDE_OTHER_TEXTURE    ? tex[c]
                      : row.other == GLIDE_OTHER_CONSTANT ? constant[c]
                                                          : iterated[c];
        // Example: with the scaling function and the local factor, a texel of 200 under a local
        // value of 128 gives 200 × 128 / 255, about 100.4. The factor always comes from this
        // combine's own local source, or from the final texel's alpha.
        float factor = row.factor == GLIDE_FACTOR_ONE             ? 1.0f
                       : row.factor == GLIDE_FACTOR_LOCAL         ? local / 255.0f
                       : row.factor == GLIDE_FACTOR_TEXTURE_ALPHA ? tex[3] / 255.0f
                                                                  : 0.0f;
        switch (row.function) {
        case GLIDE_FN_LOCAL:
            return Clamp255(local);
        case GLIDE_FN_SCALE_OTHER:
            return Clamp255(other * factor);
        case GLIDE_FN_SCALE_OTHER_ADD_LOCAL:
            return Clamp255(other * factor + local);
        default:
            return 0.0f;
        }
    };
    float rgb[3] = {combine(ColourRow, 0), combine(ColourRow, 1), combine(ColourRow, 2)};
    float alpha = combine(AlphaRow, 3);

    // Returning before the depth test means that a pixel cut out by its alpha leaves no depth
    // behind to hide what is drawn later.
    if (AlphaTest == GLIDE_CMP_GREATER && !(alpha > AlphaReference)) return;
    if (AlphaTest == GLIDE_CMP_LEQUAL && !(alpha <= AlphaReference)) return;

    size_t at = static_cast<size_t>(y) * ScreenW + x;
    if (DepthMode == GLIDE_DEPTH_WBUFFER) {
        // Depth is w itself, limited to 0..65535 with the fraction cut off. DepthLoop must round
        // the same way, or surfaces drawn by the two routes would not meet.
        float w = f.oow > 0 ? 1.0f / f.oow : 65535.0f;
        uint16_t z = static_cast<uint16_t>(w >= 65535.0f ? 65535.0f : w > 0 ? w : 0.0f);
        uint16_t stored = DepthBuffer[at];
        bool pass = DepthFunction == GLIDE_CMP_LEQUAL    ? z <= stored
                    : DepthFunction == GLIDE_CMP_GREATER ? z > stored
                                                         : true;
        if (!pass) return;
        if (DepthWrite) DepthBuffer[at] = z;
    }
    // Depth has been written by now, so drawing with the colour mask off still fills the depth
    // buffer.
    if (!RgbMask) return;
    uint16_t &pixel = Colour[1 - FrontIndex][at];
    float dst[3];
    // The stored pixel is read and widened before the write, as both blend factors may depend on
    // it.
    From565(pixel, dst);
    float out[3];
    for (int c = 0; c < 3; c++)
        out[c] =
            rgb[c] * BlendFactor(BlendSrc, alpha, dst[c]) + dst[c] * BlendFactor(BlendDst, alpha, dst[c]);
    pixel = To565(out[0], out[1], out[2]);
}

void GlideLinuxDevice::DrawPolygon(int count, const GlideVertex *vertices) {
    // The upper limit protects the fixed array on the stack; fewer than three points enclose
    // nothing.
    if (!Open() || count < 3 || count > SW_MAX_POINTS) return;
    SwWalkPoint<GlideCarried> points[SW_MAX_POINTS];
    for (int i = 0; i < count; i++) {
        // One vertex that cannot be placed drops the whole polygon, before anything has been
        // drawn.
        if (!PixelOf(vertices[i].x, &points[i].x) || !PixelOf(vertices[i].y, &points[i].y)) return;
        points[i].c = CarriedOf(vertices[i]);
    }
    // The walk wants the points clockwise on the screen; the board draws either way round.
    int64_t area = 0;
    for (int i = 0; i < count; i++) {
        const auto &a = points[i], &b = points[(i + 1) % count];
        // Sums up twice the signed area, in 64 bits so that the products cannot overflow. With y
        // running down, the points (0,0), (10,0), (0,10) give +100, which is clockwise on the
        // screen; the reverse order gives -100.
        area += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(b.x) * a.y;
    }
    if (area < 0) {
        // Swaps whole points, so colours and texture coordinates stay with their corners.
        for (int i = 0, j = count - 1; i < j; i++, j--)
            std::swap(points[i], points[j]);
    }
    SwTarget target{Colour[1 - FrontIndex].data(), ScreenW, ScreenH, ScreenW};
    // The pixel-by-pixel route through Shade, which the span loops have to match byte for byte. A
    // change to one must be made in the other.
    if (PerPixelSpans) {
        swrast_EdgeWalk(
            points, count, target,
            [this](uint16_t *, int y, int xl, int n, const GlideCarried &l, const GlideCarried &r) {
                float step[11];
                // A span of n pixels has n - 1 steps, so its last pixel gets the right-hand value:
                // five pixels from 0 to 100 step by 25. A single pixel takes the left value and
                // avoids a division by zero.
                float k = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
                for (int i = 0; i < 11; i++)
                    step[i] = (r.v[i] - l.v[i]) * k;
                float v[11];
                for (int i = 0; i < n; i++) {
                    for (int c = 0; c < 11; c++)
                        v[c] = l.v[c] + step[c] * static_cast<float>(i);
                    Shade(xl + i, y, FragmentOf(v));
                }
            });
        return;
    }
    // The polygon's states as its span loops read them.
    SpanSetup s{};
    s.colour = Colour[1 - FrontIndex].data();
    s.depth = DepthBuffer.data();
    s.pitch = ScreenW;
    // The zero and local functions ignore both the other source and the factor, so a texture named
    // there does not count. This lets untextured polygons skip fetching altogether.
    auto readsTexture = [](const Combine &row) {
        return (row.function == GLIDE_FN_SCALE_OTHER || row.function == GLIDE_FN_SCALE_OTHER_ADD_LOCAL) &&
               (row.other == GLIDE_OTHER_TEXTURE || row.factor == GLIDE_FACTOR_TEXTURE_ALPHA);
    };
    auto readsOther = [](int function) {
        return function == GLIDE_FN_SCALE_OTHER || function == GLIDE_FN_SCALE_OTHER_ADD_LOCAL;
    };
    s.texture = readsTexture(ColourRow) || readsTexture(AlphaRow);
    s.readsUp = readsOther(Units[0].rgbFunction) || readsOther(Units[0].alphaFunction);
    for (int u = 0; u < 2; u++) {
        const TexUnit &t = Units[u];
        SpanUnit &su = s.unit[u];
        su.memory = Memory[u].data();
        su.memoryBytes = Memory[u].size();
        su.address = t.address;
        // The level's side and its logarithm, which have to agree; TexSource has limited the level
        // to 0..8.
        su.size = 256 >> t.lod;
        su.shift = 8 - t.lod;
        su.is4444 = t.format == GLIDE_TEXFMT_4444;
        su.clampS = t.clampS == GLIDE_CLAMP_CLAMP;
        su.clampT = t.clampT == GLIDE_CLAMP_CLAMP;
        su.sourced = t.sourced && !Memory[u].empty();
        // Unit 0 is fetched for any textured polygon, and unit 1 only when unit 0's combine reads
        // what it gives.
        su.fetch = s.texture && (u == 0 || s.readsUp);
        su.rgbFunction = t.rgbFunction;
        su.rgbFactor = t.rgbFactor;
        su.alphaFunction = t.alphaFunction;
        su.alphaFactor = t.alphaFactor;
    }
    s.iterated = true;
    s.colourRow = SpanRow{ColourRow.function, ColourRow.factor, ColourRow.local, ColourRow.other};
    s.alphaRow = SpanRow{AlphaRow.function, AlphaRow.factor, AlphaRow.local, AlphaRow.other};
    s.constant[0] = static_cast<float>((Constant >> 16) & 0xFF);
    s.constant[1] = static_cast<float>((Constant >> 8) & 0xFF);
    s.constant[2] = static_cast<float>(Constant & 0xFF);
    s.constant[3] = static_cast<float>(Constant >> 24);
    s.alphaTest = AlphaTest;
    s.alphaReference = AlphaReference;
    s.depthTest = DepthMode == GLIDE_DEPTH_WBUFFER;
    s.depthWrite = DepthWrite;
    s.depthFunction = DepthFunction;
    s.rgbMask = RgbMask;
    s.blendSrc = BlendSrc;
    s.blendDst = BlendDst;
    // One set of buffers for the whole polygon. The zero and constant arrays, and a constant alpha
    // in out[3], are filled once before the walk, so DrawChunk must not write to them.
    SpanChunk chunk;
    const ChunkFunction drawChunk = ChunkLoop(AnyLanes);
    // Tells whether a combine gives one value for the whole polygon. It leans to the careful side:
    // a local factor counts as a read of the local source even where the function ignores it,
    // which costs speed but not correctness.
    auto constantOnly = [](const Combine &row) {
        bool readsLocal = row.function == GLIDE_FN_LOCAL || row.function == GLIDE_FN_SCALE_OTHER_ADD_LOCAL ||
                          row.factor == GLIDE_FACTOR_LOCAL;
        bool readsOther =
            row.function == GLIDE_FN_SCALE_OTHER || row.function == GLIDE_FN_SCALE_OTHER_ADD_LOCAL;
        return (!readsLocal || row.local == GLIDE_LOCAL_CONSTANT) &&
               (!readsOther ||
                (row.other == GLIDE_OTHER_CONSTANT && row.factor != GLIDE_FACTOR_TEXTURE_ALPHA));
    };
    std::memset(chunk.zero, 0, sizeof chunk.zero);
    for (int c = 0; c < 4; c++)
        for (float &v : chunk.constant[c])
            v = s.constant[c];
    s.alphaConstant = constantOnly(AlphaRow);
    // Has to follow alphaConstant, because an alpha combine settled for the polygon does not read
    // the texel's alpha any more.
    s.textureAlpha = ((ColourRow.function == GLIDE_FN_SCALE_OTHER ||
                       ColourRow.function == GLIDE_FN_SCALE_OTHER_ADD_LOCAL) &&
                      ColourRow.factor == GLIDE_FACTOR_TEXTURE_ALPHA) ||
                     (!s.alphaConstant && readsTexture(AlphaRow));
    s.blendKeeps = BlendSrc == GLIDE_BLEND_ONE && BlendDst == GLIDE_BLEND_ZERO;
    if (s.alphaConstant) {
        // The polygon's alpha, worked out as for any pixel; failing its test, nothing is drawn.
        CombineLoop(s.alphaRow, chunk.constant[3], true, chunk.constant[3], chunk.zero, chunk.out[3], CHUNK);
        // All lanes hold the same alpha, so testing one vector and looking at its first lane
        // decides for the polygon.
        AlphaTestLoop(s, chunk, LANES);
        if (!chunk.pass[0]) return;
        s.blendKeeps =
            s.blendKeeps || (BlendSrc == GLIDE_BLEND_SRC_ALPHA &&
                             BlendDst == GLIDE_BLEND_ONE_MINUS_SRC_ALPHA && chunk.out[3][0] == 255.0f);
    }
    swrast_EdgeWalk(points, count, target,
                    [&](uint16_t *, int y, int xl, int n, const GlideCarried &l, const GlideCarried &r) {
                        // Rows are clipped here and columns just below; DrawChunk itself does no
                        // clipping.
                        if (y < ClipT || y >= ClipB) return;
                        float step[11];
                        float k = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
                        for (int i = 0; i < 11; i++)
                            step[i] = (r.v[i] - l.v[i]) * k;
                        // The clip limits as offsets into the span. With xl = 4, n = 20 and a
                        // window from 10 to 16 these are 6 and 12. Values are still counted from
                        // the unclipped left end, so clipping does not shift colours or textures.
                        int first = ClipL > xl ? ClipL - xl : 0, end = ClipR - xl < n ? ClipR - xl : n;
                        uint16_t *row = s.colour + static_cast<ptrdiff_t>(y) * s.pitch + xl;
                        uint16_t *depths = s.depth + static_cast<ptrdiff_t>(y) * s.pitch + xl;
                        // A run of 150 pixels is drawn as 64, 64 and 22. When the span lies
                        // outside the window, end is not above first and nothing is drawn.
                        for (int i = first; i < end; i += CHUNK) {
                            int count = end - i < CHUNK ? end - i : CHUNK;
                            drawChunk(s, chunk, l.v, step, i, count, row + i, depths + i);
                        }
                    });
}

void GlideLinuxDevice::DrawPolygonVertexList(int count, const GlideVertex *vertices) {
    DrawPolygon(count, vertices);
}

// Fills the same pixels as the plain call, with no smoothing of the edges.
void GlideLinuxDevice::AADrawPolygonVertexList(int count, const GlideVertex *vertices) {
    DrawPolygon(count, vertices);
}

void GlideLinuxDevice::DrawPoint(const GlideVertex *v) {
    int x, y;
    if (!Open() || !PixelOf(v->x, &x) || !PixelOf(v->y, &y)) return;
    GlideCarried c = CarriedOf(*v);
    // Uses the per-pixel route, which also does the clipping, so a point outside the window is
    // dropped there.
    Shade(x, y, FragmentOf(c.v));
}

// A line covers the pixels whose centres lie between its ends along its longer axis.
void GlideLinuxDevice::DrawLine(const GlideVertex *a, const GlideVertex *b) {
    if (!Open()) return;
    // Unlike polygon corners, line ends keep their fractions, which decide the pixels covered at
    // either end.
    float x0 = Unsnap(a->x), y0 = Unsnap(a->y), x1 = Unsnap(b->x), y1 = Unsnap(b->y);
    for (float v : {x0, y0, x1, y1})
        if (!(v >= -SW_MAX_COORD && v <= SW_MAX_COORD)) return;
    GlideCarried ca = CarriedOf(*a), cb = CarriedOf(*b);
    // Stepping along the longer axis gives one pixel per column or row without gaps; at exactly 45
    // degrees x is taken.
    bool alongX = std::fabs(x1 - x0) >= std::fabs(y1 - y0);
    float p0 = alongX ? x0 : y0, p1 = alongX ? x1 : y1;
    float lo = p0 < p1 ? p0 : p1, hi = p0 < p1 ? p1 : p0;
    // Pixel i has its centre at i + 0.5. From 2.3 to 5.6 this gives ceil(1.8) = 2 up to floor(5.1)
    // = 5, whose centres 2.5 to 5.5 all lie between the ends.
    int first = static_cast<int>(std::ceil(lo - 0.5f)), last = static_cast<int>(std::floor(hi - 0.5f));
    bool any = false;
    float v[11];
    for (int i = first; i <= last; i++) {
        // The share of the way from a to b at the pixel's centre. It is measured from a's end even
        // when the line runs backward, so each end keeps its own colours. A line without length
        // uses a's values.
        float t = p1 != p0 ? (static_cast<float>(i) + 0.5f - p0) / (p1 - p0) : 0.0f;
        for (int c = 0; c < 11; c++)
            v[c] = ca.v[c] + (cb.v[c] - ca.v[c]) * t;
        float across = alongX ? y0 + (y1 - y0) * t : x0 + (x1 - x0) * t;
        int j = static_cast<int>(std::floor(across));
        Shade(alongX ? i : j, alongX ? j : i, FragmentOf(v));
        any = true;
    }
    // A line too short to cover a pixel centre would vanish, so the pixel holding its start is
    // drawn instead.
    if (!any) Shade(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), FragmentOf(ca.v));
}

bool GlideLinuxDevice::LfbLock(int kind, int buffer, int writeMode, int, bool, GlideLfbInfo *info) {
    if (!Open() || !info) return false;
    // Found from FrontIndex at the time of the call. LfbUnlock looks it up again, so a BufferSwap
    // between the two would send the changes to the other buffer.
    std::vector<uint16_t> &target = Colour[buffer == GLIDE_BUFFER_FRONT ? FrontIndex : 1 - FrontIndex];
    info->stride = ScreenW * 2;
    info->origin = 0;
    // Writers of 5-5-5 pixels get a converted copy, as the board stores 5-6-5. Nothing reaches the
    // buffer until LfbUnlock is called with the write kind and the same buffer.
    if (kind == GLIDE_LFB_WRITE && writeMode == GLIDE_LFBMODE_1555) {
        LockPixels.resize(target.size());
        for (size_t i = 0; i < target.size(); i++)
            LockPixels[i] = To1555(target[i]);
        // A second copy of what was handed out, against which LfbUnlock tells written pixels from
        // untouched ones.
        LockedFrom = LockPixels;
        info->base = LockPixels.data();
        info->writeMode = writeMode;
        return true;
    }
    // Any other lock points straight at the 5-6-5 pixels, so writes take effect at once and
    // unlocking has nothing to copy. The pointer holds until the screen is closed or opened again.
    info->base = target.data();
    info->writeMode = writeMode;
    return true;
}

bool GlideLinuxDevice::LfbUnlock(int kind, int buffer) {
    if (!Open()) return false;
    // The copy is non-empty only after a 5-5-5 write lock. Other unlocks, or a second one in a
    // row, change nothing and still succeed.
    if (kind == GLIDE_LFB_WRITE && !LockPixels.empty()) {
        std::vector<uint16_t> &target = Colour[buffer == GLIDE_BUFFER_FRONT ? FrontIndex : 1 - FrontIndex];
        // Only what the writer changed goes back, so untouched pixels keep their sixth green bit.
        for (size_t i = 0; i < target.size() && i < LockPixels.size(); i++)
            if (LockPixels[i] != LockedFrom[i]) target[i] = From1555(LockPixels[i]);
        // Emptied so that the next unlock does not write these pixels a second time over newer
        // drawing.
        LockPixels.clear();
        LockedFrom.clear();
    }
    return true;
}
