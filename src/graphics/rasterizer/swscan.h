// Scan conversion of one projected polygon into the 16-bit frame buffer, and the family of span
// rasterizers the software back end picks from. Every member walks the left and right edges scan line by
// scan line the same way (swrast_EdgeWalk); they differ in what the edges carry and what a span writes.
//
// The walk and the textured span loops are templates: over what the edges carry (an empty record, 16.16
// texture coordinates, perspective-divided floats, or whatever a device adds), and over a pixel writer
// called once per pixel, left to right, with the destination and the texel. So the stand-in hardware
// devices draw through the same walk with writers of their own, and the software members lose nothing
// to the indirection.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/rasterizer/swrast.h"

struct ViewPoint;

// Where a walk draws: pitch in pixels.
struct SwTarget {
    uint16_t *pixels;
    int width, height, pitch;
};

// A texture level: width and height powers of two.
struct SwTexture {
    const uint16_t *pixels;
    int width, height;
};

// A point of the walk: its screen position in the frame buffer and what its edges carry.
template <class Carried> struct SwWalkPoint {
    int x, y;
    Carried c;
};

constexpr int SW_MAX_POINTS = 100;
// Farther than this from the buffer's origin the 16.16 set-up would overflow: such a polygon draws nothing.
constexpr float SW_MAX_COORD = 16384.0f;

inline int swrast_Recip16(int d) {
    return d >= 0 && d < SW_RECIP_ENTRIES ? SwRecip16[d] : 65536 / d;
}
inline float swrast_RecipFloat(int d) {
    return d >= 0 && d < SW_RECIP_ENTRIES ? SwRecipFloat[d] : 1.0f / static_cast<float>(d);
}
// a × b >> 16 from the full product, keeping its low 32 bits.
inline int32_t swrast_FixMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>((static_cast<int64_t>(a) * b) >> 16));
}
// Float to 16.16 (or any int), wrapping as the hardware's 64-bit conversion would, without undefined
// conversions: a value that is not finite or beyond 64 bits gives 0. Truncated toward zero, or rounded to
// the nearest with ties to even (the FPU's default mode).
#if defined(__SSE__) && defined(__x86_64__)
typedef float SwFloat4 __attribute__((vector_size(16)));
inline uint32_t swrast_Truncate(float f) {
    // The conversion answers 1 << 63 for what it cannot hold, whose low half is 0.
    return static_cast<uint32_t>(__builtin_ia32_cvttss2si64(SwFloat4{f, 0, 0, 0}));
}
inline uint32_t swrast_Round(float f) {
    return static_cast<uint32_t>(__builtin_ia32_cvtss2si64(SwFloat4{f, 0, 0, 0}));
}
#else
inline uint32_t swrast_Truncate(float f) {
    if (!(f > -9.0e18f && f < 9.0e18f)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(f));
}
// Adding and taking away 1.5 × 2^52 leaves a double rounded to an integer (below 2^51; anything larger is
// one already).
inline uint32_t swrast_Round(float f) {
    if (!(f > -9.0e18f && f < 9.0e18f)) return 0;
    double d = static_cast<double>(f);
    if (d > -2.0e15 && d < 2.0e15) d = (d + 6755399441055744.0) - 6755399441055744.0;
    return static_cast<uint32_t>(static_cast<int64_t>(d));
}
#endif
// Screen coordinate plus the window's origin, truncated; false when it is not finite or too far out.
inline bool swrast_ScreenToInt(float s, int origin, int *out) {
    float v = s + static_cast<float>(origin);
    if (!(v >= -SW_MAX_COORD && v <= SW_MAX_COORD)) return false;
    *out = static_cast<int>(v);
    return true;
}

// What the edges carry -------------------------------------------------------------------------------

// Nothing: the flat fill.
struct SwNothing {
    static SwNothing Step(const SwNothing &, const SwNothing &, int) { return {}; }
    void Add(const SwNothing &) {}
};

// 16.16 texture coordinates in texels, stepped linearly. Unsigned so that they wrap.
struct SwAffine {
    uint32_t U, V;
    static SwAffine Step(const SwAffine &from, const SwAffine &to, int d) {
        int32_t r = swrast_Recip16(d);
        return {static_cast<uint32_t>(swrast_FixMul(static_cast<int32_t>(to.U - from.U), r)),
                static_cast<uint32_t>(swrast_FixMul(static_cast<int32_t>(to.V - from.V), r))};
    }
    void Add(const SwAffine &s) {
        U += s.U;
        V += s.V;
    }
};

// 1/z, u/z and v/z, stepped linearly and divided back per group of pixels.
struct SwPerspective {
    float w, a, b;
    static SwPerspective Step(const SwPerspective &from, const SwPerspective &to, int d) {
        float r = swrast_RecipFloat(d);
        return {(to.w - from.w) * r, (to.a - from.a) * r, (to.b - from.b) * r};
    }
    void Add(const SwPerspective &s) {
        w += s.w;
        a += s.a;
        b += s.b;
    }
};

// The edge walk

inline int swrast_PrevVertex(int i, int count) {
    return i == 0 ? count - 1 : i - 1;
}
inline int swrast_NextVertex(int i, int count) {
    return i == count - 1 ? 0 : i + 1;
}

// The top point (smallest y, then smallest x, then first), the start of the right side (past the points
// that share the top's y) and the bottom point (the first with the largest y).
template <class C>
void swrast_FindTopVertex(const SwWalkPoint<C> *p, int count, int *top, int *rightStart, int *bottom) {
    int t = 0, b = 0;
    for (int i = 1; i < count; i++) {
        if (p[i].y < p[t].y || (p[i].y == p[t].y && p[i].x < p[t].x)) t = i;
        if (p[i].y > p[b].y) b = i;
    }
    int r = t;
    for (int guard = 0; guard < count; guard++) {
        int next = swrast_NextVertex(r, count);
        if (next == t || p[next].y != p[t].y) break;
        r = next;
    }
    *top = t;
    *rightStart = r;
    *bottom = b;
}

template <class C> struct SwEdge {
    int cur, next;
    uint32_t x;
    uint32_t dx;
    C value, step;

    void SetUp(const SwWalkPoint<C> *p) {
        int dy = p[next].y - p[cur].y;
        int32_t r = swrast_Recip16(dy);
        x = static_cast<uint32_t>(p[cur].x) << 16;
        dx = static_cast<uint32_t>(
            swrast_FixMul(static_cast<int32_t>(static_cast<uint32_t>(p[next].x - p[cur].x) << 16), r));
        value = p[cur].c;
        step = C::Step(p[cur].c, p[next].c, dy);
    }
    void Advance() {
        x += dx;
        value.Add(step);
    }
};

// Walks the polygon (clockwise on the screen, y down) and calls span(dst, y, xl, n, left, right) for every
// span that starts inside the target, cut at its right border. A span's both ends are included.
template <class C, class SpanFn>
void swrast_EdgeWalk(const SwWalkPoint<C> *p, int count, const SwTarget &target, SpanFn &&span) {
    if (count < 3 || count > SW_MAX_POINTS || !target.pixels) return;
    // Devices that draw through the walk may come before the software back end ever started.
    swrast_EnsureTables();
    int top, rightStart, bottom;
    swrast_FindTopVertex(p, count, &top, &rightStart, &bottom);
    if (p[top].y == p[bottom].y) return;

    SwEdge<C> left, right;
    left.cur = top;
    left.next = swrast_PrevVertex(top, count);
    left.SetUp(p);
    right.cur = rightStart;
    right.next = swrast_NextVertex(rightStart, count);
    right.SetUp(p);

    for (int y = p[top].y; y < p[bottom].y; y++) {
        if (y == p[left.next].y) {
            for (int guard = 0; guard < count; guard++) {
                left.cur = left.next;
                left.next = swrast_PrevVertex(left.cur, count);
                if (p[left.next].y != y) break;
            }
            left.SetUp(p);
        }
        if (y == p[right.next].y) {
            for (int guard = 0; guard < count; guard++) {
                right.cur = right.next;
                right.next = swrast_NextVertex(right.cur, count);
                if (p[right.next].y != y) break;
            }
            right.SetUp(p);
        }
        int xl = static_cast<int32_t>(left.x) >> 16;
        int xr = static_cast<int32_t>(right.x) >> 16;
        if (y >= 0 && y < target.height && xl >= 0 && xl < target.width) {
            int64_t n = static_cast<int64_t>(xr) - xl + 1;
            if (xl + n > target.width) n = target.width - xl;
            if (n > 0) {
                uint16_t *row = target.pixels + static_cast<ptrdiff_t>(y) * target.pitch;
                span(row + xl, y, xl, static_cast<int>(n), left.value, right.value);
            }
        }
        left.Advance();
        right.Advance();
    }
}

// n pixels of one colour, eight at a time.
inline void swrast_FillPixels(uint16_t *dst, int n, uint16_t color) {
    typedef uint16_t Eight __attribute__((vector_size(16)));
    const Eight eight = {color, color, color, color, color, color, color, color};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        std::memcpy(dst + i, &eight, sizeof eight);
    for (; i < n; i++)
        dst[i] = color;
}

// Span loops -----------------------------------------------------------------------------------------

// Per-pixel 16.16 steps of an affine span of n pixels.
inline void swrast_AffineSteps(const SwAffine &l, const SwAffine &r, int n, uint32_t *dU, uint32_t *dV) {
    int32_t rc = n < SW_RECIP_ENTRIES ? SwRecip16[n - 1] : 65536 / n;
    *dU = static_cast<uint32_t>(swrast_FixMul(static_cast<int32_t>(r.U - l.U), rc));
    *dV = static_cast<uint32_t>(swrast_FixMul(static_cast<int32_t>(r.V - l.V), rc));
}

// Per-pixel steps of a perspective span of n pixels.
inline SwPerspective swrast_PerspectiveSteps(const SwPerspective &l, const SwPerspective &r, int n) {
    float rf = n < SW_RECIP_ENTRIES ? SwRecipFloat[n - 1] : 1.0f / static_cast<float>(n - 1);
    return {(r.w - l.w) * rf, (r.a - l.a) * rf, (r.b - l.b) * rf};
}

// The general inner loop: both coordinates wrap (u with the width, v with the height). A writer is called
// once per pixel, left to right; a writer that also has Eight(texels, pixels), giving the eight pixels to
// store for eight texels over the eight pixels already there, is handed eight at a time instead.
#if defined(__SSE2__)
template <class Writer>
concept SwEightWriter = requires {
    &Writer::Eight;
};

// Texel indices of four pixels at a time, for one texture level.
struct SwIndexer {
    __m128i wm, hm, shift;
    explicit SwIndexer(const SwTexture &tex)
        : wm(_mm_set1_epi32(tex.width - 1)), hm(_mm_set1_epi32(tex.height - 1)),
          shift(_mm_cvtsi32_si128(__builtin_ctz(static_cast<unsigned>(tex.width)))) {}
    __m128i operator()(__m128i U, __m128i V) const {
        const __m128i u = _mm_and_si128(_mm_srai_epi32(U, 16), wm);
        return _mm_or_si128(_mm_sll_epi32(_mm_and_si128(_mm_srai_epi32(V, 16), hm), shift), u);
    }
};

// The texels at eight indices lying `stride` entries apart, as one vector.
inline __m128i swrast_GatherEight(const uint16_t *texels, const uint32_t *index, int stride) {
    __m128i e = _mm_cvtsi32_si128(texels[index[0]]);
    e = _mm_insert_epi16(e, texels[index[stride]], 1);
    e = _mm_insert_epi16(e, texels[index[2 * stride]], 2);
    e = _mm_insert_epi16(e, texels[index[3 * stride]], 3);
    e = _mm_insert_epi16(e, texels[index[4 * stride]], 4);
    e = _mm_insert_epi16(e, texels[index[5 * stride]], 5);
    e = _mm_insert_epi16(e, texels[index[6 * stride]], 6);
    return _mm_insert_epi16(e, texels[index[7 * stride]], 7);
}

// Eight pixels whose texel indices lie `stride` entries apart.
template <class Writer>
inline void swrast_DrawEight(uint16_t *dst, const uint16_t *texels, const uint32_t *index, int stride,
                             Writer &write) {
    if constexpr (SwEightWriter<Writer>) {
        __m128i *at = reinterpret_cast<__m128i *>(dst);
        _mm_storeu_si128(at, write.Eight(swrast_GatherEight(texels, index, stride), _mm_loadu_si128(at)));
    } else {
        for (int k = 0; k < 8; k++)
            write(dst + k, texels[index[k * stride]]);
    }
}
#endif

// One run of n pixels from U, V stepping by dU, dV.
template <class Writer>
inline void swrast_TexelLoop(uint16_t *dst, int n, const SwTexture &tex, uint32_t U, uint32_t V, uint32_t dU,
                             uint32_t dV, Writer &write) {
    const int wm = tex.width - 1, hm = tex.height - 1,
              shift = __builtin_ctz(static_cast<unsigned>(tex.width));
    const uint16_t *texels = tex.pixels;
    int i = 0;
#if defined(__SSE2__)
    if (n >= 8) {
        // Four pixels side by side in the lanes: adding k steps at once gives the bits of k additions.
        const SwIndexer indexer(tex);
        const __m128i dU4 = _mm_set1_epi32(static_cast<int>(4 * dU)),
                      dV4 = _mm_set1_epi32(static_cast<int>(4 * dV));
        __m128i u = _mm_setr_epi32(static_cast<int>(U), static_cast<int>(U + dU),
                                   static_cast<int>(U + 2 * dU), static_cast<int>(U + 3 * dU));
        __m128i v = _mm_setr_epi32(static_cast<int>(V), static_cast<int>(V + dV),
                                   static_cast<int>(V + 2 * dV), static_cast<int>(V + 3 * dV));
        for (; i + 8 <= n; i += 8) {
            alignas(16) uint32_t index[8];
            _mm_store_si128(reinterpret_cast<__m128i *>(index), indexer(u, v));
            u = _mm_add_epi32(u, dU4);
            v = _mm_add_epi32(v, dV4);
            _mm_store_si128(reinterpret_cast<__m128i *>(index + 4), indexer(u, v));
            u = _mm_add_epi32(u, dU4);
            v = _mm_add_epi32(v, dV4);
            swrast_DrawEight(dst + i, texels, index, 1, write);
        }
        U += static_cast<uint32_t>(i) * dU;
        V += static_cast<uint32_t>(i) * dV;
    }
#endif
    for (; i < n; i++) {
        int index = ((static_cast<int32_t>(V) >> 16) & hm) << shift | ((static_cast<int32_t>(U) >> 16) & wm);
        write(dst + i, texels[index]);
        U += dU;
        V += dV;
    }
}

// Runs of 16 pixels one after the other, run g from U[g], V[g] stepping by dU[g], dV[g]; the arrays hold
// entries up to the next multiple of 4 past the last run.
template <class Writer>
inline void swrast_TexelRuns(uint16_t *dst, int runs, const SwTexture &tex, const uint32_t *U,
                             const uint32_t *V, const uint32_t *dU, const uint32_t *dV, Writer &write) {
#if defined(__SSE2__)
    // Four runs a round, one in each lane: the indices of all their pixels first, then the pixels along
    // each run.
    const SwIndexer indexer(tex);
    for (int g = 0; g < runs; g += 4) {
        __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i *>(U + g));
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(V + g));
        const __m128i du = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dU + g));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(dV + g));
        alignas(16) uint32_t index[16][4];
        for (int k = 0; k < 16; k++) {
            _mm_store_si128(reinterpret_cast<__m128i *>(index[k]), indexer(u, v));
            u = _mm_add_epi32(u, du);
            v = _mm_add_epi32(v, dv);
        }
        const int lanes = runs - g < 4 ? runs - g : 4;
        for (int j = 0; j < lanes; j++) {
            swrast_DrawEight(dst + 16 * (g + j), tex.pixels, &index[0][j], 4, write);
            swrast_DrawEight(dst + 16 * (g + j) + 8, tex.pixels, &index[8][j], 4, write);
        }
    }
#else
    for (int g = 0; g < runs; g++)
        swrast_TexelLoop(dst + 16 * g, 16, tex, U[g], V[g], dU[g], dV[g], write);
#endif
}

// Runs of a perspective span worked out ahead of drawing them: up to this many at a time.
constexpr int SW_AHEAD_RUNS = 16;

// Perspective-correct span, exact every 16 pixels and linear between, each division done when its group
// begins, coordinates truncated; the last partial group runs to the right edge's own values. Every run's
// coordinates come before its pixels, so the divisions follow one another instead of each holding up the
// pixels that wait on it.
template <class Writer>
inline void swrast_PerspectiveLoop(uint16_t *dst, int n, const SwTexture &tex, SwPerspective l,
                                   const SwPerspective &r, Writer &write) {
    SwPerspective d = swrast_PerspectiveSteps(l, r, n);
    const float dw16 = d.w * 16, da16 = d.a * 16, db16 = d.b * 16;
    int groups = n / 16, rest = n % 16;
    float z = 1.0f / l.w;
    float startU = l.a * z, startV = l.b * z;
    while (groups > 0) {
        const int ahead = groups < SW_AHEAD_RUNS ? groups : SW_AHEAD_RUNS;
        alignas(16) uint32_t U[SW_AHEAD_RUNS] = {}, V[SW_AHEAD_RUNS] = {}, dU[SW_AHEAD_RUNS] = {},
                             dV[SW_AHEAD_RUNS] = {};
        for (int g = 0; g < ahead; g++) {
            l.w += dw16;
            l.a += da16;
            l.b += db16;
            z = 1.0f / l.w;
            float endU = l.a * z, endV = l.b * z;
            U[g] = swrast_Truncate(startU * 65536.0f);
            V[g] = swrast_Truncate(startV * 65536.0f);
            dU[g] = swrast_Truncate((endU - startU) * 0.0625f * 65536.0f);
            dV[g] = swrast_Truncate((endV - startV) * 0.0625f * 65536.0f);
            startU = endU;
            startV = endV;
        }
        swrast_TexelRuns(dst, ahead, tex, U, V, dU, dV, write);
        dst += 16 * ahead;
        groups -= ahead;
    }
    if (rest == 0) return;
    z = 1.0f / r.w;
    float lastU = r.a * z, lastV = r.b * z;
    uint32_t U = swrast_Truncate(startU * 65536.0f), V = swrast_Truncate(startV * 65536.0f);
    float m = static_cast<float>(rest);
    uint32_t dU = swrast_Truncate((lastU - startU) / m * 65536.0f);
    uint32_t dV = swrast_Truncate((lastV - startV) / m * 65536.0f);
    swrast_TexelLoop(dst, rest, tex, U, V, dU, dV, write);
}

// Pixel writers of the software members. A transparent texel leaves the pixel as it was. The lit texel
// at full light is the texel with bit 5 cleared, so the light tables' level 31 comes down to a mask.
struct SwWriteLitSkipClear {
    void operator()(uint16_t *dst, uint16_t texel) const {
        if (texel & 0x8000) *dst = texel & 0xFFDF;
    }
#if defined(__SSE2__)
    __m128i Eight(__m128i texels, __m128i pixels) const {
        const __m128i opaque = _mm_srai_epi16(texels, 15);
        const __m128i lit = _mm_and_si128(texels, _mm_set1_epi16(static_cast<short>(0xFFDF)));
        return _mm_or_si128(_mm_and_si128(opaque, lit), _mm_andnot_si128(opaque, pixels));
    }
#endif
};
struct SwWriteSilhouette {
    void operator()(uint16_t *dst, uint16_t texel) const {
        if (texel & 0x8000) *dst = 0x7C01;
    }
#if defined(__SSE2__)
    __m128i Eight(__m128i texels, __m128i pixels) const {
        const __m128i opaque = _mm_srai_epi16(texels, 15);
        return _mm_or_si128(_mm_and_si128(opaque, _mm_set1_epi16(0x7C01)), _mm_andnot_si128(opaque, pixels));
    }
#endif
};
struct SwWrite4444 {
    void operator()(uint16_t *dst, uint16_t texel) const { *dst = Sw4444To1555[texel]; }
};

// The members ----------------------------------------------------------------------------------------
// Each takes the polygon's point copies (screen positions relative to the clip window) and draws into the
// back end's frame buffer with its current texture and state.
void swrast_FillFlat(const ViewPoint *points, int count);
void swrast_AffineTex128(const ViewPoint *points, int count);
void swrast_AffineTexAny(const ViewPoint *points, int count);
void swrast_PerspTex128(const ViewPoint *points, int count);
void swrast_PerspTexAny(const ViewPoint *points, int count);
void swrast_TexMode3(const ViewPoint *points, int count);
void swrast_TexMode4(const ViewPoint *points, int count);
void swrast_DrawTextured4444(const ViewPoint *points, int count);
// A textured polygon in the solid-colour shade mode: its drawn texels in the flat colour.
void swrast_DrawTinted(const ViewPoint *points, int count);

// The back end's frame buffer as a walk target.
SwTarget swrast_Target();
