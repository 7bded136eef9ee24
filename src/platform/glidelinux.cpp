#include "platform/glidelinux.h"

#include <cmath>
#include <cstring>

#include "graphics/rasterizer/swrast.h"
#include "graphics/rasterizer/swscan.h"
#include "graphics/video/video.h"

namespace {

GlideLinuxDevice LinuxDevice;

// Positions of polygons and 3D lines carry the snapping bias; those of 2D lines and points do not.
float Unsnap(float v) {
    return v >= GLIDE_SNAP_BIAS * 0.5f ? v - GLIDE_SNAP_BIAS : v;
}

// A position as a pixel index; false when it is not finite or far outside any screen.
bool PixelOf(float v, int *out) {
    v = std::floor(Unsnap(v));
    if (!(v >= -SW_MAX_COORD && v <= SW_MAX_COORD)) return false;
    *out = static_cast<int>(v);
    return true;
}

float Clamp255(float v) {
    return v > 255.0f ? 255.0f : v > 0.0f ? v : 0.0f;
}

uint16_t To565(float r, float g, float b) {
    int R = static_cast<int>(Clamp255(r)), G = static_cast<int>(Clamp255(g)),
        B = static_cast<int>(Clamp255(b));
    return static_cast<uint16_t>((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3));
}

void From565(uint16_t p, float rgb[3]) {
    int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
    rgb[0] = static_cast<float>(r << 3 | r >> 2);
    rgb[1] = static_cast<float>(g << 2 | g >> 4);
    rgb[2] = static_cast<float>(b << 3 | b >> 2);
}

uint16_t To1555(uint16_t p) {
    return static_cast<uint16_t>(0x8000 | (p >> 11) << 10 | ((p >> 6) & 31) << 5 | (p & 31));
}

uint16_t From1555(uint16_t p) {
    int g = (p >> 5) & 31;
    return static_cast<uint16_t>(((p >> 10) & 31) << 11 | (g << 1 | g >> 4) << 5 | (p & 31));
}

// What the polygon's edges carry: colour, alpha, 1/w and per unit s/w, t/w and 1/w, all stepped linearly
// on the screen.
struct GlideCarried {
    float v[11];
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
        f.s[u] = w != 0 ? v[5 + 3 * u] / w : 0;
        f.t[u] = w != 0 ? v[6 + 3 * u] / w : 0;
    }
    return f;
}

// One unit's texture combine: its own texel (local) and what the unit before it gave (other).
float TexCombineValue(int function, int factor, float local, float other, float localFactor) {
    float f = factor == GLIDE_FACTOR_ONE ? 1.0f : factor == GLIDE_FACTOR_LOCAL ? localFactor / 255.0f : 0.0f;
    switch (function) {
    case GLIDE_FN_LOCAL:
        return local;
    case GLIDE_FN_SCALE_OTHER:
        return other * f;
    case GLIDE_FN_SCALE_OTHER_ADD_LOCAL:
        return Clamp255(other * f + local);
    default:
        return 0;
    }
}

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

} // namespace

GlideDevice *plat_GlideLinuxDevice() {
    return &LinuxDevice;
}

bool GlideLinuxDevice::HasEntryPoint(const char *name) {
    for (const char *known : GlideEntryPointNames)
        if (std::strcmp(known, name) == 0) return true;
    return false;
}

void GlideLinuxDevice::GlideInit() {
    // The edge walk steps by the software rasterizer's tables, which that back end may never have built.
    swrast_EnsureTables();
    Memory[0].assign(MemoryBytes[0], 0);
    Memory[1].assign(MemoryBytes[1], 0);
    Units[0] = Units[1] = TexUnit{};
    Started = true;
}

void GlideLinuxDevice::GlideShutdown() {
    WinClose();
    for (auto &m : Memory)
        std::vector<uint8_t>().swap(m);
    Started = false;
}

bool GlideLinuxDevice::QueryHardware(GlideHardware *hw) {
    if (!Started) return false;
    hw->boards = 1;
    hw->texelUnits = 2;
    return true;
}

bool GlideLinuxDevice::WinOpen(uint32_t, int resolution, int, int, int, int colourBuffers, int auxBuffers) {
    int w, h;
    if (!Started || colourBuffers != 2 || auxBuffers < 1 || !glide_ResolutionSize(resolution, &w, &h))
        return false;
    ScreenW = w;
    ScreenH = h;
    size_t n = static_cast<size_t>(w) * h;
    Colour[0].assign(n, 0);
    Colour[1].assign(n, 0);
    DepthBuffer.assign(n, 0xFFFF);
    FrontIndex = 0;
    ClipL = ClipT = 0;
    ClipR = w;
    ClipB = h;
    // The full-screen surface takes the display; without one the board still draws.
    video_SetMode(w, h, 16, true);
    return true;
}

void GlideLinuxDevice::WinClose() {
    ScreenW = ScreenH = 0;
    for (auto &c : Colour)
        std::vector<uint16_t>().swap(c);
    std::vector<uint16_t>().swap(DepthBuffer);
    std::vector<uint16_t>().swap(LockPixels);
    std::vector<uint16_t>().swap(LockedFrom);
}

void GlideLinuxDevice::BufferClear(uint32_t colour, uint8_t, uint16_t depth) {
    if (!Open()) return;
    uint16_t pixel = To565(static_cast<float>((colour >> 16) & 0xFF),
                           static_cast<float>((colour >> 8) & 0xFF), static_cast<float>(colour & 0xFF));
    uint16_t *back = Colour[1 - FrontIndex].data();
    for (int y = ClipT; y < ClipB; y++) {
        size_t row = static_cast<size_t>(y) * ScreenW;
        for (int x = ClipL; x < ClipR; x++) {
            if (RgbMask) back[row + x] = pixel;
            if (DepthWrite) DepthBuffer[row + x] = depth;
        }
    }
}

void GlideLinuxDevice::BufferSwap(int) {
    if (!Open()) return;
    FrontIndex = 1 - FrontIndex;
    uint16_t *pixels = nullptr;
    int pitch = 0, w = 0, h = 0, bits = 0;
    video_GetModeInfo(&w, &h, &bits);
    video_LockScreen(&pixels, &pitch);
    if (pixels) {
        const uint16_t *front = Colour[FrontIndex].data();
        int cw = w < ScreenW ? w : ScreenW, ch = h < ScreenH ? h : ScreenH;
        for (int y = 0; y < ch; y++) {
            auto *dst =
                reinterpret_cast<uint16_t *>(reinterpret_cast<uint8_t *>(pixels) + ptrdiff_t(y) * pitch);
            for (int x = 0; x < cw; x++)
                dst[x] = To1555(front[static_cast<size_t>(y) * ScreenW + x]) & 0x7FFF;
        }
        video_UnlockScreen();
        video_Flip();
    }
}

void GlideLinuxDevice::ClipWindow(int left, int top, int right, int bottom) {
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    ClipL = clamp(left, ScreenW);
    ClipR = clamp(right, ScreenW);
    ClipT = clamp(top, ScreenH);
    ClipB = clamp(bottom, ScreenH);
}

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

void GlideLinuxDevice::AlphaBlendFunction(int rgbSource, int rgbDest, int, int) {
    BlendSrc = rgbSource;
    BlendDst = rgbDest;
}

void GlideLinuxDevice::FogTable(const uint8_t table[64]) {
    std::memcpy(Fog, table, sizeof Fog);
}

void GlideLinuxDevice::TexClampMode(int tmu, int s, int t) {
    if (tmu < 0 || tmu > 1) return;
    Units[tmu].clampS = s;
    Units[tmu].clampT = t;
}

void GlideLinuxDevice::TexCombineFunction(int tmu, int function) {
    if (tmu < 0 || tmu > 1) return;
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

uint32_t GlideLinuxDevice::TexMemQueryAvail(int tmu) {
    return tmu == 0 || tmu == 1 ? MemoryBytes[tmu] : 0;
}

void GlideLinuxDevice::TexDownloadMipMap(int tmu, uint32_t address, int, const GlideTexInfo *info) {
    if (tmu < 0 || tmu > 1 || !info || !info->data || Memory[tmu].empty()) return;
    if (info->largeLod < 0 || info->largeLod > 8 || info->smallLod < info->largeLod || info->smallLod > 8)
        return;
    auto *src = static_cast<const uint8_t *>(info->data);
    uint64_t at = address;
    for (int lod = info->largeLod; lod <= info->smallLod; lod++) {
        uint64_t size = 256u >> lod, bytes = size * size * 2;
        if (at >= Memory[tmu].size()) break;
        uint64_t fits = Memory[tmu].size() - at < bytes ? Memory[tmu].size() - at : bytes;
        std::memcpy(Memory[tmu].data() + at, src, fits);
        at += bytes;
        src += bytes;
    }
}

void GlideLinuxDevice::TexDownloadMipMapLevelPartial(int tmu, uint32_t address, int thisLod, int, int, int,
                                                     int, const void *data, int first, int last) {
    if (tmu < 0 || tmu > 1 || !data || Memory[tmu].empty() || thisLod < 0 || thisLod > 8) return;
    int size = 256 >> thisLod;
    auto *src = static_cast<const uint8_t *>(data);
    for (int row = first; row <= last; row++) {
        if (row < 0 || row >= size) continue;
        uint64_t at = address + static_cast<uint64_t>(row) * size * 2,
                 bytes = static_cast<uint64_t>(size) * 2;
        if (at + bytes > Memory[tmu].size()) break;
        std::memcpy(Memory[tmu].data() + at, src + static_cast<size_t>(row - first) * size * 2, bytes);
    }
}

void GlideLinuxDevice::TexSource(int tmu, uint32_t address, int, const GlideTexInfo *info) {
    if (tmu < 0 || tmu > 1 || !info || info->largeLod < 0 || info->largeLod > 8) return;
    TexUnit &u = Units[tmu];
    u.sourced = true;
    u.address = address;
    u.lod = info->largeLod;
    u.format = info->format;
}

// The texel of a unit at the fragment, red, green, blue and alpha 0..255; point sampled from the largest
// level at the source address.
void GlideLinuxDevice::Texel(int tmu, const Fragment &f, float out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    const TexUnit &u = Units[tmu];
    if (!u.sourced || Memory[tmu].empty()) return;
    int size = 256 >> u.lod;
    auto index = [size](float c, int clamp) {
        float texel = std::floor(c * static_cast<float>(size) / 256.0f);
        if (!(texel > -1.0e6f && texel < 1.0e6f)) texel = 0;
        int i = static_cast<int>(texel);
        if (clamp == GLIDE_CLAMP_CLAMP) return i < 0 ? 0 : i >= size ? size - 1 : i;
        return i & (size - 1);
    };
    int x = index(f.s[tmu], u.clampS), y = index(f.t[tmu], u.clampT);
    uint64_t at = u.address + (static_cast<uint64_t>(y) * size + x) * 2;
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
    if (x < ClipL || x >= ClipR || y < ClipT || y >= ClipB) return;

    float t1[4], t0[4], tex[4];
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

    if (AlphaTest == GLIDE_CMP_GREATER && !(alpha > AlphaReference)) return;
    if (AlphaTest == GLIDE_CMP_LEQUAL && !(alpha <= AlphaReference)) return;

    size_t at = static_cast<size_t>(y) * ScreenW + x;
    if (DepthMode == GLIDE_DEPTH_WBUFFER) {
        float w = f.oow > 0 ? 1.0f / f.oow : 65535.0f;
        uint16_t z = static_cast<uint16_t>(w >= 65535.0f ? 65535.0f : w > 0 ? w : 0.0f);
        uint16_t stored = DepthBuffer[at];
        bool pass = DepthFunction == GLIDE_CMP_LEQUAL    ? z <= stored
                    : DepthFunction == GLIDE_CMP_GREATER ? z > stored
                                                         : true;
        if (!pass) return;
        if (DepthWrite) DepthBuffer[at] = z;
    }
    if (!RgbMask) return;
    uint16_t &pixel = Colour[1 - FrontIndex][at];
    float dst[3];
    From565(pixel, dst);
    float out[3];
    for (int c = 0; c < 3; c++)
        out[c] =
            rgb[c] * BlendFactor(BlendSrc, alpha, dst[c]) + dst[c] * BlendFactor(BlendDst, alpha, dst[c]);
    pixel = To565(out[0], out[1], out[2]);
}

void GlideLinuxDevice::DrawPolygon(int count, const GlideVertex *vertices) {
    if (!Open() || count < 3 || count > SW_MAX_POINTS) return;
    SwWalkPoint<GlideCarried> points[SW_MAX_POINTS];
    for (int i = 0; i < count; i++) {
        if (!PixelOf(vertices[i].x, &points[i].x) || !PixelOf(vertices[i].y, &points[i].y)) return;
        points[i].c = CarriedOf(vertices[i]);
    }
    // The walk wants the points clockwise on the screen; the board draws either way round.
    int64_t area = 0;
    for (int i = 0; i < count; i++) {
        const auto &a = points[i], &b = points[(i + 1) % count];
        area += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(b.x) * a.y;
    }
    if (area < 0) {
        for (int i = 0, j = count - 1; i < j; i++, j--)
            std::swap(points[i], points[j]);
    }
    SwTarget target{Colour[1 - FrontIndex].data(), ScreenW, ScreenH, ScreenW};
    swrast_EdgeWalk(points, count, target,
                    [this](uint16_t *, int y, int xl, int n, const GlideCarried &l, const GlideCarried &r) {
                        float step[11];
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
}

void GlideLinuxDevice::DrawPolygonVertexList(int count, const GlideVertex *vertices) {
    DrawPolygon(count, vertices);
}

void GlideLinuxDevice::AADrawPolygonVertexList(int count, const GlideVertex *vertices) {
    DrawPolygon(count, vertices);
}

void GlideLinuxDevice::DrawPoint(const GlideVertex *v) {
    int x, y;
    if (!Open() || !PixelOf(v->x, &x) || !PixelOf(v->y, &y)) return;
    GlideCarried c = CarriedOf(*v);
    Shade(x, y, FragmentOf(c.v));
}

// A line covers the pixels whose centres lie between its ends along its longer axis.
void GlideLinuxDevice::DrawLine(const GlideVertex *a, const GlideVertex *b) {
    if (!Open()) return;
    float x0 = Unsnap(a->x), y0 = Unsnap(a->y), x1 = Unsnap(b->x), y1 = Unsnap(b->y);
    for (float v : {x0, y0, x1, y1})
        if (!(v >= -SW_MAX_COORD && v <= SW_MAX_COORD)) return;
    GlideCarried ca = CarriedOf(*a), cb = CarriedOf(*b);
    bool alongX = std::fabs(x1 - x0) >= std::fabs(y1 - y0);
    float p0 = alongX ? x0 : y0, p1 = alongX ? x1 : y1;
    float lo = p0 < p1 ? p0 : p1, hi = p0 < p1 ? p1 : p0;
    int first = static_cast<int>(std::ceil(lo - 0.5f)), last = static_cast<int>(std::floor(hi - 0.5f));
    bool any = false;
    float v[11];
    for (int i = first; i <= last; i++) {
        float t = p1 != p0 ? (static_cast<float>(i) + 0.5f - p0) / (p1 - p0) : 0.0f;
        for (int c = 0; c < 11; c++)
            v[c] = ca.v[c] + (cb.v[c] - ca.v[c]) * t;
        float across = alongX ? y0 + (y1 - y0) * t : x0 + (x1 - x0) * t;
        int j = static_cast<int>(std::floor(across));
        Shade(alongX ? i : j, alongX ? j : i, FragmentOf(v));
        any = true;
    }
    if (!any) Shade(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)), FragmentOf(ca.v));
}

bool GlideLinuxDevice::LfbLock(int kind, int buffer, int writeMode, int, bool, GlideLfbInfo *info) {
    if (!Open() || !info) return false;
    std::vector<uint16_t> &target = Colour[buffer == GLIDE_BUFFER_FRONT ? FrontIndex : 1 - FrontIndex];
    info->stride = ScreenW * 2;
    info->origin = 0;
    if (kind == GLIDE_LFB_WRITE && writeMode == GLIDE_LFBMODE_1555) {
        LockPixels.resize(target.size());
        for (size_t i = 0; i < target.size(); i++)
            LockPixels[i] = To1555(target[i]);
        LockedFrom = LockPixels;
        info->base = LockPixels.data();
        info->writeMode = writeMode;
        return true;
    }
    info->base = target.data();
    info->writeMode = writeMode;
    return true;
}

bool GlideLinuxDevice::LfbUnlock(int kind, int buffer) {
    if (!Open()) return false;
    if (kind == GLIDE_LFB_WRITE && !LockPixels.empty()) {
        std::vector<uint16_t> &target = Colour[buffer == GLIDE_BUFFER_FRONT ? FrontIndex : 1 - FrontIndex];
        // Only what the writer changed goes back, so untouched pixels keep their sixth green bit.
        for (size_t i = 0; i < target.size() && i < LockPixels.size(); i++)
            if (LockPixels[i] != LockedFrom[i]) target[i] = From1555(LockPixels[i]);
        LockPixels.clear();
        LockedFrom.clear();
    }
    return true;
}
