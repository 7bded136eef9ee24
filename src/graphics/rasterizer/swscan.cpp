#include "graphics/rasterizer/swscan.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/bitmain.h"

namespace {

constexpr float NearestZ = 1.5e-05f;

bool PowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Screen positions of every point, or false when one is out of reach.
template <class C> bool Positions(const ViewPoint *pts, int count, SwWalkPoint<C> *out) {
    if (count < 3 || count > SW_MAX_POINTS) return false;
    for (int i = 0; i < count; i++)
        if (!swrast_ScreenToInt(pts[i].sx, SwState.left, &out[i].x) ||
            !swrast_ScreenToInt(pts[i].sy, SwState.top, &out[i].y))
            return false;
    return true;
}

// The current texture at the mip level chosen for these points, or false when there is nothing to draw
// from (no such bitmap, or a size that is not a power of two).
bool Texture(const ViewPoint *pts, int count, SwTexture *tex) {
    int level = swrast_ChooseMipLevel(pts, count);
    int h = SwState.texture;
    tex->width = bitmap_Width(h, level);
    tex->height = bitmap_Height(h, level);
    tex->pixels = bitmap_Pixels(h, level);
    return tex->pixels && PowerOfTwo(tex->width) && PowerOfTwo(tex->height);
}

bool Fast128() {
    return bitmap_Width(SwState.texture, 0) == 128 && bitmap_Height(SwState.texture, 0) == 128;
}

bool DrawnForThisDriver() {
    return RendererDriver == DRIVER_SOFTWARE16;
}

bool AffinePoints(const ViewPoint *pts, int count, const SwTexture &tex, SwWalkPoint<SwAffine> *out) {
    if (!Positions(pts, count, out)) return false;
    for (int i = 0; i < count; i++) {
        out[i].c.U = swrast_Truncate(pts[i].u * 65536.0f) * static_cast<uint32_t>(tex.width);
        out[i].c.V = swrast_Truncate(pts[i].v * 65536.0f) * static_cast<uint32_t>(tex.height);
    }
    return true;
}

bool PerspectivePoints(const ViewPoint *pts, int count, const SwTexture &tex,
                       SwWalkPoint<SwPerspective> *out) {
    if (!Positions(pts, count, out)) return false;
    for (int i = 0; i < count; i++) {
        float z = pts[i].z;
        if (!(z >= NearestZ)) z = NearestZ;
        float w = 1.0f / z;
        out[i].c = {w, pts[i].u * static_cast<float>(tex.width) * w,
                    pts[i].v * static_cast<float>(tex.height) * w};
    }
    return true;
}

// The packed 128 × 128 loop: v in the top half of one register, u below it, so one addition steps both
// (a carry out of u's half enters v's lowest fraction bit). Texels are lit at full light, which clears
// their bit 5.
inline uint32_t Pack128(uint32_t U, uint32_t V) {
    return ((V << 8) & 0xFFFF0000u) | (((U >> 8) << 1) & 0xFFFFu);
}

inline int Index128(uint32_t c) {
    return static_cast<int>(((c >> 17) & 0x3F80) | ((c >> 9) & 127));
}

// n pixels from one packed coordinate, one at a time: the short ends of spans.
inline void Packed128Tail(uint16_t *dst, int n, const uint16_t *texels, uint32_t c, uint32_t s) {
    for (int i = 0; i < n; i++) {
        dst[i] = texels[Index128(c)] & 0xFFDF;
        c += s;
    }
}

// Runs of 16 pixels side by side: run g starts at coord[g] and steps by step[g]; both arrays hold entries
// up to the next multiple of 4 past the last run. Stepping a coordinate k times one after the other and
// adding k steps at once give the same bits, so a run's pixels do not wait on each other.
#if defined(__SSE2__)
// Four texel indices at once: a high multiply brings u's top bits down by 9 and v's by 8, a multiply-add
// joins them as v × 128 + u, and the mask wraps v at 128.
inline __m128i Index128x4(__m128i c) {
    const __m128i t = _mm_mulhi_epu16(c, _mm_set1_epi32(0x01000080));
    return _mm_and_si128(_mm_madd_epi16(t, _mm_set1_epi32(0x00800001)), _mm_set1_epi32(0x3FFF));
}

// Four runs a round, one in each lane: first the indices of all 64 pixels, then the texels fetched along
// each run and written lit, eight to a store.
void Runs128(uint16_t *dst, int runs, const uint16_t *texels, const uint32_t *coord, const uint32_t *step) {
    const __m128i lit = _mm_set1_epi16(static_cast<short>(0xFFDF));
    for (int g = 0; g < runs; g += 4) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coord + g));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(step + g));
        alignas(16) uint32_t index[16][4];
        for (int k = 0; k < 16; k++) {
            _mm_store_si128(reinterpret_cast<__m128i *>(index[k]), Index128x4(c));
            c = _mm_add_epi32(c, s);
        }
        const int lanes = runs - g < 4 ? runs - g : 4;
        for (int j = 0; j < lanes; j++)
            for (int k = 0; k < 16; k += 8)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16 * (g + j) + k),
                                 _mm_and_si128(swrast_GatherEight(texels, &index[k][j], 4), lit));
    }
}
#else
void Runs128(uint16_t *dst, int runs, const uint16_t *texels, const uint32_t *coord, const uint32_t *step) {
    for (int g = 0; g < runs; g++)
        Packed128Tail(dst + 16 * g, 16, texels, coord[g], step[g]);
}
#endif

#if defined(__SSE2__)
void AffineSpan128(uint16_t *dst, int n, const uint16_t *texels, uint32_t c, uint32_t s) {
    const __m128i lit = _mm_set1_epi16(static_cast<short>(0xFFDF));
    const __m128i s4 = _mm_set1_epi32(static_cast<int>(4 * s));
    __m128i lanes = _mm_setr_epi32(static_cast<int>(c), static_cast<int>(c + s), static_cast<int>(c + 2 * s),
                                   static_cast<int>(c + 3 * s));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        alignas(16) uint32_t index[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(index), Index128x4(lanes));
        lanes = _mm_add_epi32(lanes, s4);
        _mm_store_si128(reinterpret_cast<__m128i *>(index + 4), Index128x4(lanes));
        lanes = _mm_add_epi32(lanes, s4);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i),
                         _mm_and_si128(swrast_GatherEight(texels, index, 1), lit));
    }
    Packed128Tail(dst + i, n - i, texels, c + static_cast<uint32_t>(i) * s, s);
}
#else
void AffineSpan128(uint16_t *dst, int n, const uint16_t *texels, uint32_t c, uint32_t s) {
    Packed128Tail(dst, n, texels, c, s);
}
#endif

void PerspectiveSpan128(uint16_t *dst, int n, const uint16_t *texels, SwPerspective l,
                        const SwPerspective &r) {
    SwPerspective d = swrast_PerspectiveSteps(l, r, n);
    const float dw16 = d.w * 16, da16 = d.a * 16, db16 = d.b * 16;
    int groups = n / 16, rest = n % 16;
    float z = 1.0f / l.w;
    float startU = l.a * z, startV = l.b * z;
    l.w += dw16;
    l.a += da16;
    l.b += db16;
    z = 1.0f / l.w;
    float endU = l.a * z, endV = l.b * z;
    // Every run's coordinate and step before its pixels: the divisions then follow one another instead of
    // each holding up the pixels that wait on it.
    while (groups > 0) {
        const int ahead = groups < SW_AHEAD_RUNS ? groups : SW_AHEAD_RUNS;
        uint32_t coord[SW_AHEAD_RUNS] = {}, step[SW_AHEAD_RUNS] = {};
        for (int g = 0; g < ahead; g++) {
            uint32_t U = swrast_Round(startU * 65536.0f), V = swrast_Round(startV * 65536.0f);
            uint32_t dU = swrast_Round((endU - startU) * 4096.0f),
                     dV = swrast_Round((endV - startV) * 4096.0f);
            coord[g] = Pack128(U, V);
            step[g] = Pack128(dU, dV);
            l.w += dw16;
            l.a += da16;
            l.b += db16;
            z = 1.0f / l.w;
            startU = endU;
            startV = endV;
            endU = l.a * z;
            endV = l.b * z;
        }
        Runs128(dst, ahead, texels, coord, step);
        dst += 16 * ahead;
        groups -= ahead;
    }
    if (rest == 0) return;
    uint32_t U = swrast_Round(startU * 65536.0f), V = swrast_Round(startV * 65536.0f);
    uint32_t dU = 0, dV = 0;
    if (rest > 1) {
        z = 1.0f / (r.w - d.w);
        float lastU = (r.a - d.a) * z, lastV = (r.b - d.b) * z;
        float m1 = static_cast<float>(rest - 1);
        dU = swrast_Round((lastU - startU) / m1 * 65536.0f);
        dV = swrast_Round((lastV - startV) / m1 * 65536.0f);
    }
    Packed128Tail(dst, rest, texels, Pack128(U, V), Pack128(dU, dV));
}

template <class Writer> void AffineMember(const ViewPoint *pts, int count) {
    if (!DrawnForThisDriver()) return;
    SwTexture tex;
    SwWalkPoint<SwAffine> wp[SW_MAX_POINTS];
    if (!Texture(pts, count, &tex) || !AffinePoints(pts, count, tex, wp)) return;
    Writer write;
    swrast_EdgeWalk(wp, count, swrast_Target(),
                    [&](uint16_t *dst, int, int, int n, const SwAffine &l, const SwAffine &r) {
                        uint32_t dU, dV;
                        swrast_AffineSteps(l, r, n, &dU, &dV);
                        swrast_TexelLoop(dst, n, tex, l.U, l.V, dU, dV, write);
                    });
}

template <class Writer> void PerspectiveMember(const ViewPoint *pts, int count) {
    if (!DrawnForThisDriver()) return;
    SwTexture tex;
    SwWalkPoint<SwPerspective> wp[SW_MAX_POINTS];
    if (!Texture(pts, count, &tex) || !PerspectivePoints(pts, count, tex, wp)) return;
    Writer write;
    swrast_EdgeWalk(wp, count, swrast_Target(),
                    [&](uint16_t *dst, int, int, int n, const SwPerspective &l, const SwPerspective &r) {
                        swrast_PerspectiveLoop(dst, n, tex, l, r, write);
                    });
}

} // namespace

SwTarget swrast_Target() {
    int pitch = SwState.pitch / 2;
    if (!SwState.pixels || SwState.width <= 0 || SwState.height <= 0 || pitch < SwState.width)
        return SwTarget{nullptr, 0, 0, 0};
    return SwTarget{SwState.pixels, SwState.width, SwState.height, pitch};
}

void swrast_FillFlat(const ViewPoint *pts, int count) {
    SwWalkPoint<SwNothing> wp[SW_MAX_POINTS];
    if (!Positions(pts, count, wp)) return;
    const uint16_t color = SwState.flatColor;
    swrast_EdgeWalk(
        wp, count, swrast_Target(),
        [color](uint16_t *dst, int, int, int n, SwNothing, SwNothing) { swrast_FillPixels(dst, n, color); });
}

void swrast_AffineTex128(const ViewPoint *pts, int count) {
    if (!DrawnForThisDriver()) return;
    if (!Fast128()) {
        swrast_AffineTexAny(pts, count);
        return;
    }
    SwTexture tex;
    SwWalkPoint<SwAffine> wp[SW_MAX_POINTS];
    if (!Texture(pts, count, &tex) || tex.width != 128 || tex.height != 128 ||
        !AffinePoints(pts, count, tex, wp))
        return;
    const uint16_t *texels = tex.pixels;
    swrast_EdgeWalk(wp, count, swrast_Target(),
                    [texels](uint16_t *dst, int, int, int n, const SwAffine &l, const SwAffine &r) {
                        uint32_t dU, dV;
                        swrast_AffineSteps(l, r, n, &dU, &dV);
                        AffineSpan128(dst, n, texels, Pack128(l.U, l.V), Pack128(dU, dV));
                    });
}

void swrast_AffineTexAny(const ViewPoint *pts, int count) {
    AffineMember<SwWriteLitSkipClear>(pts, count);
}

void swrast_PerspTex128(const ViewPoint *pts, int count) {
    if (!DrawnForThisDriver()) return;
    if (!Fast128()) {
        swrast_PerspTexAny(pts, count);
        return;
    }
    SwTexture tex;
    SwWalkPoint<SwPerspective> wp[SW_MAX_POINTS];
    if (!Texture(pts, count, &tex) || tex.width != 128 || tex.height != 128 ||
        !PerspectivePoints(pts, count, tex, wp))
        return;
    const uint16_t *texels = tex.pixels;
    swrast_EdgeWalk(wp, count, swrast_Target(),
                    [texels](uint16_t *dst, int, int, int n, const SwPerspective &l, const SwPerspective &r) {
                        PerspectiveSpan128(dst, n, texels, l, r);
                    });
}

void swrast_PerspTexAny(const ViewPoint *pts, int count) {
    PerspectiveMember<SwWriteLitSkipClear>(pts, count);
}

void swrast_TexMode3(const ViewPoint *pts, int count) {
    AffineMember<SwWriteSilhouette>(pts, count);
}

void swrast_TexMode4(const ViewPoint *pts, int count) {
    PerspectiveMember<SwWriteSilhouette>(pts, count);
}

void swrast_DrawTinted(const ViewPoint *pts, int count) {
    // Text: the glyph pages' drawn texels tinted by the flat colour, channel by channel, as the hardware
    // back ends tint them; a white texel (every one-bit font's) takes the flat colour itself.
    SwTexture tex;
    SwWalkPoint<SwAffine> wp[SW_MAX_POINTS];
    if (!Texture(pts, count, &tex) || !AffinePoints(pts, count, tex, wp)) return;
    const uint16_t color = SwState.flatColor;
    auto write = [color](uint16_t *dst, uint16_t texel) {
        if (!(texel & 0x8000)) return;
        uint16_t out = 0;
        for (int shift = 0; shift <= 10; shift += 5) {
            int t = texel >> shift & 31, c = color >> shift & 31;
            out = static_cast<uint16_t>(out | ((t * c + 15) / 31) << shift);
        }
        *dst = static_cast<uint16_t>(out | (color & 0x8000));
    };
    swrast_EdgeWalk(wp, count, swrast_Target(),
                    [&](uint16_t *dst, int, int, int n, const SwAffine &l, const SwAffine &r) {
                        uint32_t dU, dV;
                        swrast_AffineSteps(l, r, n, &dU, &dV);
                        swrast_TexelLoop(dst, n, tex, l.U, l.V, dU, dV, write);
                    });
}

void swrast_DrawTextured4444(const ViewPoint *pts, int count) {
    // Drawn for both software drivers: the 4-4-4-4 branch comes before the driver test.
    SwTexture tex;
    SwWalkPoint<SwAffine> wp[SW_MAX_POINTS];
    if (!Texture(pts, count, &tex) || !AffinePoints(pts, count, tex, wp)) return;
    SwWrite4444 write;
    swrast_EdgeWalk(wp, count, swrast_Target(),
                    [&](uint16_t *dst, int, int, int n, const SwAffine &l, const SwAffine &r) {
                        uint32_t dU, dV;
                        swrast_AffineSteps(l, r, n, &dU, &dV);
                        swrast_TexelLoop(dst, n, tex, l.U, l.V, dU, dV, write);
                    });
}
