/*
 * Answers a Direct3D-like interface from memory: surfaces are arrays of 16-bit pixels, states are
 * plain tables, and primitives are rasterized by the CPU. The device lists each surface it makes,
 * and releasing one removes every pointer to it from that list, the texture stages and the target.
 * Calls that can fail consult a table of scripted failures, and most write a log line first. A
 * triangle fan passes from DrawPrimitive through the edge walk to one span at a time, and each
 * span goes to an eight-wide loop chosen by its states or to a per-pixel writer with the same
 * results. CreateDevice must come before drawing, since it sets the target and zeroes the states.
 * The Linux device puts the primary surface on the video layer's own buffer, so a flip has no
 * pixels to copy.
 */
#include "platform/direct3d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/rasterizer/swscan.h"
#include "graphics/video/video.h"

// Pixel formats --------------------------------------------------------------------------------------------

D3dPixelFormat d3d_Format1555() {
    // The masks run red, green, blue, alpha: five bits per colour and the top bit for alpha.
    return D3dPixelFormat{D3DPF_RGB | D3DPF_ALPHA, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000};
}
D3dPixelFormat d3d_Format4444() {
    // DrawPrimitive recognises this layout by its alpha mask 0xF000, so that value must stay
    // unique among the texture formats.
    return D3dPixelFormat{D3DPF_RGB | D3DPF_ALPHA, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
}
D3dPixelFormat d3d_Format565() {
    return D3dPixelFormat{D3DPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0};
}
D3dPixelFormat d3d_FormatDepth(int bits) {
    // A depth format has no channel masks; the rasterizer's own depth values are 16-bit whatever
    // is asked for here.
    return D3dPixelFormat{D3DPF_ZBUFFER, 0, bits, 0, 0, 0, 0};
}
D3dPixelFormat d3d_FormatDxt1() {
    return D3dPixelFormat{D3DPF_FOURCC, D3D_FOURCC_DXT1, 0, 0, 0, 0, 0};
}
D3dPixelFormat d3d_FormatBumpDuDv() {
    return D3dPixelFormat{D3DPF_BUMPDUDV, 0, 16, 0xFF, 0xFF00, 0, 0};
}

// Surfaces
// -----------------------------------------------------------------------------------------------------

D3dSurface::D3dSurface(D3dDevice *device, const D3dSurfaceDesc &desc) : Device(device), Desc_(desc) {
    // A negative size becomes zero before the cast to size_t, which would otherwise turn it into
    // an enormous allocation.
    int w = std::max(desc.width, 0), h = std::max(desc.height, 0);
    // A compressed surface is kept as 16-bit texels all the same: only its format differs.
    Own.assign(static_cast<size_t>(w) * h, 0);
}

// Hands out a pointer to the rectangle's top left texel and the row length in bytes. The rectangle
// is not clipped, so the caller must keep it inside the surface. With a pitch of 640 texels, left
// 10 and top 2 give base + 1290 and a reported pitch of 1280.
D3dResult D3dSurface::Lock(const D3dRect *rect, uint16_t **pixels, int *pitch) {
    Device->Record("Lock %d: %d %d %d %d", Width(), rect ? rect->left : 0, rect ? rect->top : 0,
                   rect ? rect->right : Width(), rect ? rect->bottom : Height());
    // A lost surface refuses locks until Restore. Fails is asked first, so a scripted failure is
    // used up even when the surface is lost.
    if (Device->Fails("Lock") || Lost) {
        *pixels = nullptr;
        *pitch = 0;
        return D3D_FAILED;
    }
    uint16_t *base = Pixels();
    // Pitch() counts texels and base points to 16-bit values, so the offset needs no factor of two
    // here, unlike the pitch handed out below.
    if (rect) base += static_cast<ptrdiff_t>(rect->top) * Pitch() + rect->left;
    *pixels = base;
    *pitch = Pitch() * 2;
    Locks++;
    return D3D_OK;
}

void D3dSurface::Unlock() {
    Device->Record("Unlock");
    // An Unlock without a matching Lock leaves the count at zero instead of driving it negative.
    if (Locks > 0) Locks--;
}

// Copies the rectangle to the same coordinates it has in the source; there is no offset, scaling
// or colour key.
D3dResult D3dSurface::Blt(D3dSurface *source, const D3dRect *rect) {
    D3dRect r = rect ? *rect : D3dRect{0, 0, Width(), Height()};
    Device->Record("Blt %d: %d %d %d %d", Width(), r.left, r.top, r.right, r.bottom);
    if (Device->Fails("Blt") || !source) return D3D_FAILED;
    // The rectangle is cut to what lies on both surfaces, so a smaller source leaves the rest of
    // this one untouched.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min({r.right, Width(), source->Width()});
    r.bottom = std::min({r.bottom, Height(), source->Height()});
    // An empty or inverted rectangle gives either no rows or rows of zero bytes, because the width
    // is floored at zero.
    for (int y = r.top; y < r.bottom; y++)
        std::memcpy(Pixels() + static_cast<ptrdiff_t>(y) * Pitch() + r.left,
                    source->Pixels() + static_cast<ptrdiff_t>(y) * source->Pitch() + r.left,
                    static_cast<size_t>(std::max(r.right - r.left, 0)) * 2);
    return D3D_OK;
}

D3dResult D3dSurface::IsLost() {
    return Lost ? D3D_SURFACE_LOST : D3D_OK;
}

D3dResult D3dSurface::Restore() {
    Device->Record("Restore");
    // The pixels are not touched, so whatever the surface held before the loss is still there.
    Lost = false;
    return D3D_OK;
}

// Scripted losses come before scripted failures: while LostFlips is above zero each flip uses one
// up, marks the surface lost and shows nothing. The caller has to Restore before it can lock the
// surface again.
D3dResult D3dSurface::Flip(bool wait) {
    Device->Record("Flip %d", wait ? 1 : 0);
    if (Device->LostFlips > 0) {
        Device->LostFlips--;
        Lost = true;
        return D3D_SURFACE_LOST;
    }
    if (Device->Fails("Flip")) return D3D_FAILED;
    Device->Present(this);
    return D3D_OK;
}

// The caps are logged but do not select anything: the first attachment is returned. On a mip chain
// each level holds the next one, so repeated calls walk down the chain until null.
D3dSurface *D3dSurface::GetAttached(uint32_t caps) {
    Device->Record("GetAttached %u", caps);
    if (Device->Fails("GetAttached") || Attached.empty()) return nullptr;
    return Attached[0];
}

D3dResult D3dSurface::AttachDepth(D3dSurface *depth) {
    Device->Record("AttachDepth");
    if (Device->Fails("AttachDepth")) return D3D_FAILED;
    // The depth surface is borrowed, not owned: releasing this surface leaves it alive, and
    // releasing the depth surface clears this pointer through Forget.
    DepthSurface = depth;
    return D3D_OK;
}

bool D3dSurface::QueryTexture() {
    return !Device->Fails("QueryTexture") && (Desc_.caps & D3DCAPS_TEXTURE);
}

// Frees the surface together with its back buffer or its whole mip chain. The caller's pointers to
// any of them are dead afterwards.
void D3dSurface::Release() {
    // The loop ends because each child's Release calls Forget, which erases the child from this
    // list. Without that erasure it would go on releasing a deleted surface.
    while (!Attached.empty())
        Attached.back()->Release();
    // This must precede the delete, so that the device holds no pointer to freed memory.
    Device->Forget(this);
    delete this;
}

// The device: bookkeeping
// -----------------------------------------------------------------------------------------

D3dDevice::~D3dDevice() {
    // Release shortens the list through Forget, so the end is looked up afresh each time. Children
    // are created after their parents and go first, leaving their parents' attachment lists as
    // they do.
    while (!Surfaces.empty())
        Surfaces.back()->Release();
}

// Removes each reference the device and its other surfaces hold to a surface about to be deleted.
// A new member that stores a surface pointer has to be cleared here too.
void D3dDevice::Forget(D3dSurface *surface) {
    for (D3dSurface *&t : Textures)
        if (t == surface) t = nullptr;
    // With no target, Clear and DrawPrimitive return without touching memory.
    if (Target == surface) Target = nullptr;
    for (D3dSurface *s : Surfaces)
        if (s->DepthSurface == surface) s->DepthSurface = nullptr;
    for (D3dSurface *s : Surfaces)
        s->Attached.erase(std::remove(s->Attached.begin(), s->Attached.end(), surface), s->Attached.end());
    Surfaces.erase(std::remove(Surfaces.begin(), Surfaces.end(), surface), Surfaces.end());
}

// Decides whether a step should fail now. A positive count fails that many calls and then stops: 2
// fails two calls and lets the third pass. A negative count fails every time, and zero or no entry
// never does.
bool D3dDevice::Fails(const char *step) {
    auto it = Failures.find(step);
    if (it == Failures.end() || it->second == 0) return false;
    if (it->second > 0) it->second--;
    return true;
}

void D3dDevice::Record(const char *format, ...) {
    // The test comes before any formatting, so a device with logging off pays only for the call
    // and its arguments.
    if (!LogCalls) return;
    char line[160];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a line to 159 characters and its terminator, so a long one is shortened in
    // the log.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Log.emplace_back(line);
}

// Counts the log lines whose leading words equal the prefix. The character after it must be a
// space or the end of the line: "Lock" counts "Lock 640: 0 0 640 480", while "Lock 640" does not,
// since a colon follows.
int D3dDevice::CountOf(const std::string &prefix) const {
    int n = 0;
    for (const std::string &line : Log)
        n += line.compare(0, prefix.size(), prefix) == 0 &&
             (line.size() == prefix.size() || line[prefix.size()] == ' ');
    return n;
}

bool D3dDevice::EnumerateDrivers(std::vector<D3dDriverInfo> *out) {
    Record("EnumerateDrivers");
    // On failure the caller's list keeps what it held before.
    if (Fails("EnumerateDrivers")) return false;
    *out = Drivers;
    return true;
}

bool D3dDevice::CreateDirectDraw(int driver) {
    Record("CreateDirectDraw %d", driver);
    if (Fails("CreateDirectDraw")) return false;
    // The number is stored unchecked; one that names no driver shows up later as an empty list
    // from EnumerateDevices.
    CurrentDriver = driver;
    return true;
}

bool D3dDevice::QueryDirectDraw4() {
    Record("QueryDirectDraw4");
    return !Fails("QueryDirectDraw4");
}

bool D3dDevice::QueryDirect3D() {
    Record("QueryDirect3D");
    return !Fails("QueryDirect3D");
}

bool D3dDevice::EnumerateDevices(std::vector<D3dDeviceInfo> *out) {
    Record("EnumerateDevices %d", CurrentDriver);
    if (Fails("EnumerateDevices")) return false;
    // A driver that matches nothing gives an empty list and still returns true. DevicesOf runs
    // parallel to Drivers by index, and the primary driver answers to -1 alone: with an id of 0 it
    // is not found under 0.
    out->clear();
    // The primary display driver is named by -1.
    for (size_t i = 0; i < Drivers.size(); i++)
        if ((Drivers[i].primary ? -1 : Drivers[i].id) == CurrentDriver && i < DevicesOf.size())
            *out = DevicesOf[i];
    return true;
}

void D3dDevice::ReleaseDirectDraw() {
    Record("ReleaseDirectDraw");
    // This differs from the primary's -1, so enumerating devices after the release no longer finds
    // the primary driver.
    CurrentDriver = -2;
}

// The window handle is ignored; only the exclusive flag reaches the log.
bool D3dDevice::SetCooperativeLevel(void *, bool exclusive) {
    Record("SetCooperativeLevel %d", exclusive ? 1 : 0);
    return !Fails("SetCooperativeLevel");
}

bool D3dDevice::SetDisplayMode(int width, int height, int bits) {
    Record("SetDisplayMode %d %d %d", width, height, bits);
    if (Fails("SetDisplayMode")) return false;
    // Refused modes are listed as width × 10000 + height, so 640 by 480 is 6400480. The depth
    // plays no part in the match.
    if (std::find(RefusedModes.begin(), RefusedModes.end(), width * 10000 + height) != RefusedModes.end())
        return false;
    // The mode is recorded only once nothing has refused it, so a failed call keeps the previous
    // one.
    ModeWidth = width;
    ModeHeight = height;
    ModeBits = bits;
    return true;
}

void D3dDevice::RestoreDisplayMode() {
    Record("RestoreDisplayMode");
    ModeWidth = ModeHeight = ModeBits = 0;
}

// Makes a surface with its attachments, all entered in the device's list. The caller releases just
// the one returned, and the attachments go with it. Null means a scripted failure or a side
// outside 1 to 4096.
D3dSurface *D3dDevice::CreateSurface(const D3dSurfaceDesc &desc) {
    Record("CreateSurface %u %u %d %d %u %d", desc.caps, desc.caps2, desc.width, desc.height,
           desc.format.flags, desc.mipLevels);
    if (Fails("CreateSurface")) return nullptr;
    if (desc.width <= 0 || desc.height <= 0 || desc.width > 4096 || desc.height > 4096) return nullptr;
    D3dSurfaceDesc top = desc;
    // The display dictates the primary's format, whatever the caller asked for, and the back
    // buffer copies it below.
    if (desc.caps & D3DCAPS_PRIMARY) top.format = PrimaryFormat;
    D3dSurface *surface = new D3dSurface(this, top);
    Surfaces.push_back(surface);
    // One back buffer is made however many are asked for.
    if (desc.backBuffers > 0) {
        D3dSurfaceDesc back = top;
        // The back buffer must not carry the primary flag, since it is told from the front by its
        // caps.
        back.caps = (top.caps & ~D3DCAPS_PRIMARY) | D3DCAPS_BACKBUFFER;
        back.backBuffers = 0;
        D3dSurface *b = new D3dSurface(this, back);
        Surfaces.push_back(b);
        surface->Attached.push_back(b);
    }
    D3dSurface *level = surface;
    // Each level hangs on the one above it, not on the top surface, and each side halves down to
    // 1. An 8 by 2 surface with 4 levels becomes 8 by 2, 4 by 1, 2 by 1 and 1 by 1. The count
    // includes the top level, so 0 and 1 add nothing.
    for (int i = 1; i < desc.mipLevels; i++) {
        D3dSurfaceDesc next = level->Desc();
        next.width = std::max(next.width / 2, 1);
        next.height = std::max(next.height / 2, 1);
        next.mipLevels = 0;
        D3dSurface *m = new D3dSurface(this, next);
        Surfaces.push_back(m);
        level->Attached.push_back(m);
        level = m;
    }
    return surface;
}

bool D3dDevice::EnumerateDepthFormats(std::vector<D3dPixelFormat> *out) {
    Record("EnumerateDepthFormats");
    if (Fails("EnumerateDepthFormats")) return false;
    *out = DepthFormats;
    return true;
}

bool D3dDevice::EnumerateTextureFormats(std::vector<D3dPixelFormat> *out) {
    Record("EnumerateTextureFormats");
    if (Fails("EnumerateTextureFormats")) return false;
    *out = TextureFormats;
    return true;
}

// Starts drawing on the target, which stays the caller's. Bound textures are left alone here;
// ReleaseDevice is what unbinds them.
bool D3dDevice::CreateDevice(int device, D3dSurface *target) {
    Record("CreateDevice %d", device);
    if (Fails("CreateDevice")) return false;
    Target = target;
    // Zeroed states mean no blending, no alpha test and a colour operation of 0, which
    // DrawPrimitive treats as untextured. The caller must therefore set its stage states again
    // after each creation.
    for (auto &stage : StageStates)
        std::fill(std::begin(stage), std::end(stage), 0u);
    std::fill(std::begin(RenderStates), std::end(RenderStates), 0u);
    return true;
}

void D3dDevice::ReleaseDevice() {
    Record("ReleaseDevice");
    // Only the pointers are dropped; the surfaces live on until they are released.
    Target = nullptr;
    for (D3dSurface *&t : Textures)
        t = nullptr;
}

D3dCaps D3dDevice::GetCaps() {
    Record("GetCaps");
    return Caps;
}

// The viewport calls are logged and can be made to fail, but store nothing: drawing is clipped to
// the target surface and not to a viewport.
bool D3dDevice::CreateViewport() {
    Record("CreateViewport");
    return !Fails("CreateViewport");
}
bool D3dDevice::AddViewport() {
    Record("AddViewport");
    return !Fails("AddViewport");
}
bool D3dDevice::SetViewport(const D3dViewportDesc &d) {
    Record("SetViewport %d %d %d %d %g %g %g %g %g %g", d.x, d.y, d.width, d.height, d.clipX, d.clipY,
           d.clipWidth, d.clipHeight, d.minZ, d.maxZ);
    return !Fails("SetViewport");
}
bool D3dDevice::SetCurrentViewport() {
    Record("SetCurrentViewport");
    return !Fails("SetCurrentViewport");
}
void D3dDevice::ReleaseViewport() {
    Record("ReleaseViewport");
}

bool D3dDevice::HasGammaControl() {
    Record("HasGammaControl");
    return GammaControl;
}

void D3dDevice::SetGammaRamp(const uint16_t ramp[256]) {
    // Two entries stand for the whole ramp in the log, the middle and the last; the full table is
    // kept in GammaRamp.
    Record("SetGammaRamp %u %u", ramp[128], ramp[255]);
    std::memcpy(GammaRamp, ramp, sizeof GammaRamp);
}

void D3dDevice::EvictManagedTextures() {
    Record("EvictManagedTextures");
}

bool D3dDevice::BeginScene() {
    Record("BeginScene");
    if (Fails("BeginScene")) return false;
    // Drawing does not consult this flag, so primitives outside a scene are rasterized as well.
    InScene = true;
    return true;
}

bool D3dDevice::EndScene() {
    Record("EndScene");
    if (Fails("EndScene")) return false;
    InScene = false;
    return true;
}

void D3dDevice::SetRenderState(D3dRenderState state, uint32_t value) {
    Record("SetRenderState %d %u", state, value);
    // An unknown state is logged and then dropped, which keeps the index inside the table.
    if (state >= 0 && state < D3DRS_COUNT) RenderStates[state] = value;
}

void D3dDevice::SetStageState(int stage, D3dStageState state, uint32_t value) {
    Record("SetStageState %d %d %u", stage, state, value);
    if (stage >= 0 && stage < 8 && state >= 0 && state < D3DTSS_COUNT) StageStates[stage][state] = value;
}

// Binds a borrowed surface to a stage, or unbinds it with null. A refused call leaves the earlier
// binding. Drawing reads stage 0 alone.
bool D3dDevice::SetTexture(int stage, D3dSurface *texture) {
    Record("SetTexture %d", stage);
    if (Fails("SetTexture") || stage < 0 || stage >= 8) return false;
    Textures[stage] = texture;
    return true;
}

void D3dDevice::SetTransform(D3dTransform which, const float m[16]) {
    // Nothing but the log keeps the matrix, because vertices arrive already in screen coordinates
    // with their reciprocal w. Three of the depth-related entries are enough to tell one transform
    // from another.
    Record("SetTransform %d %g %g %g", which, m[10], m[11], m[14]);
}

// Drawing into memory
// ---------------------------------------------------------------------------------------------

namespace {

// Each channel is 0 to 255, whatever format it came from.
struct Rgba {
    int r, g, b, a;
};

// Splits a packed colour with alpha in the top byte: 0x80FF4000 gives red 255, green 64, blue 0
// and alpha 128.
Rgba Unpack(uint32_t argb) {
    return Rgba{static_cast<int>((argb >> 16) & 255), static_cast<int>((argb >> 8) & 255),
                static_cast<int>(argb & 255), static_cast<int>(argb >> 24)};
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255, 16
// becomes 132 and 0 stays 0.
int Expand5(int c) {
    return c << 3 | c >> 2;
}

// Widens a 16-bit texel to eight bits per channel. Four bits are multiplied by 17, so 15 gives 255
// and 8 gives 136; the single alpha bit of the other layout gives 0 or 255.
inline __attribute__((always_inline)) Rgba FromPixel(uint16_t p, bool is4444) {
    if (is4444) return Rgba{((p >> 8) & 15) * 17, ((p >> 4) & 15) * 17, (p & 15) * 17, (p >> 12) * 17};
    return Rgba{Expand5((p >> 10) & 31), Expand5((p >> 5) & 31), Expand5(p & 31), (p & 0x8000) ? 255 : 0};
}

// Packs a colour with its alpha bit set, dropping the low three bits of each channel. The inputs
// must be 0 to 255, or they spill into neighbouring fields. 255, 128, 7 gives 0xFE00.
uint16_t ToPixel(int r, int g, int b) {
    return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// Multiplies two channels as fractions of 255, rounded to the nearest. A factor of 255 returns the
// other value exactly, which is what lets white light skip the multiplication.
int Mul255(int a, int b) {
    return (a * b + 127) / 255;
}

// What a primitive draws with, read from the device's states once per primitive.
struct Pipeline {
    bool textured = false, tex4444 = false;
    uint32_t colorOp = D3DTOP_DISABLE, colorArg1 = D3DTA_TEXTURE, alphaOp = D3DTOP_DISABLE;
    bool alphaTest = false;
    int alphaRef = 0;
    bool blend = false;
    uint32_t srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO;
    // Depth is written only where it is also tested: depthWrite has no effect while depthTest is
    // off.
    bool depthTest = false, depthWrite = false;
    // Null whenever the depth test is off.
    uint16_t *depth = nullptr;
    int depthPitch = 0;
};

// Gives a blend factor from 0 to 255. Both factors are computed from the source pixel: a
// destination factor of source colour scales what is on the target by the incoming channel.
int Factor(uint32_t kind, int srcChannel, int srcAlpha, bool forSource) {
    switch (kind) {
    case D3DBLEND_ZERO:
        return 0;
    case D3DBLEND_ONE:
        return 255;
    case D3DBLEND_SRCCOLOR:
        return srcChannel;
    case D3DBLEND_SRCALPHA:
        return srcAlpha;
    case D3DBLEND_INVSRCALPHA:
        return 255 - srcAlpha;
    default:
        // An unknown or unset kind falls back to one for the source and zero for the destination,
        // so the pixel simply replaces what was there.
        return forSource ? 255 : 0;
    }
}

// The pixel writer the walk calls once per pixel: the texel (or white) combined with the stepped diffuse
// colour by the stage's operations, the alpha test, the depth test and the blend.
struct D3dWriter {
    const Pipeline *pipe;
    // The depth entry of the next pixel to write; it moves on together with the ramps.
    uint16_t *zrow;
    // 16.16 values and steps: z as 0..65535 (wide: its top half does not fit 32 bits), the diffuse
    // channels as 0..255.
    int64_t z, dz;
    int32_t r, dr, g, dg, b, db, a, da;

    // The diffuse colour and depth at this pixel and its depth-buffer entry, the ramps stepped past it.
    struct Stepped {
        int r, g, b, a, z;
        uint16_t *zp;
    };
    // Reads this pixel's values and advances the ramps. It has to run for each pixel of the span,
    // including those a later test rejects, or the colours and depths of the rest would shift.
    inline __attribute__((always_inline)) Stepped Step() {
        Stepped here{r >> 16, g >> 16, b >> 16, a >> 16, static_cast<int>(z >> 16), zrow++};
        z += dz;
        r += dr;
        g += dg;
        b += db;
        a += da;
        return here;
    }

    // Set when the diffuse colour is white across the span: the texel passes through unchanged.
    bool white;
    // Pixels still to write: the walk hands both ends of a span, and the right one belongs to the
    // neighbour that shares the edge.
    int remaining;

    inline __attribute__((always_inline)) void operator()(uint16_t *dst, uint16_t texel) {
        // Calls past the last owned pixel leave the target, the depth entry and the ramps alone.
        if (remaining-- <= 0) return;
        const Pipeline &p = *pipe;
        auto [cr, cg, cb, ca, zv, zp] = Step();
        Rgba t = p.textured ? FromPixel(texel, p.tex4444) : Rgba{255, 255, 255, 255};
        // The diffuse colour stands wherever no texture operation below replaces it.
        int outR = cr, outG = cg, outB = cb, outA = ca;
        // Multiplying by 255 changes nothing, so this branch only saves work and must agree with
        // the next one.
        if (p.textured && p.colorOp == D3DTOP_MODULATE && white) {
            outR = t.r;
            outG = t.g;
            outB = t.b;
        } else if (p.textured && p.colorOp == D3DTOP_MODULATE) {
            outR = Mul255(t.r, cr);
            outG = Mul255(t.g, cg);
            outB = Mul255(t.b, cb);
        } else if (p.textured && p.colorOp == D3DTOP_SELECTARG1 && p.colorArg1 == D3DTA_TEXTURE) {
            outR = t.r;
            outG = t.g;
            outB = t.b;
        }
        // Without one of these two operations the diffuse alpha is used, whatever alpha the texel
        // has.
        if (p.textured && p.alphaOp == D3DTOP_MODULATE)
            outA = Mul255(t.a, ca);
        else if (p.textured && p.alphaOp == D3DTOP_BLENDTEXTUREALPHA)
            outA = t.a;
        // The test passes strictly greater values, so an alpha equal to the reference is rejected.
        // It precedes the depth test so that a transparent texel leaves the depth buffer
        // unchanged.
        if (p.alphaTest && outA <= p.alphaRef) return;
        if (p.depthTest && zp) {
            // Smaller is nearer and equal depths pass, so a second layer drawn over the same
            // polygon shows.
            if (zv > *zp) return;
            if (p.depthWrite) *zp = static_cast<uint16_t>(zv);
        }
        if (p.blend) {
            Rgba d = FromPixel(*dst, false);
            // Weighs the incoming channel and the target's, with the sum capped at 255. With
            // source alpha blending at alpha 128, a source of 200 over a target of 100 gives 100 +
            // 50 = 150.
            auto mix = [&](int s, int dc) {
                int v = Mul255(s, Factor(p.srcBlend, s, outA, true)) +
                        Mul255(dc, Factor(p.destBlend, s, outA, false));
                return std::min(v, 255);
            };
            outR = mix(outR, d.r);
            outG = mix(outG, d.g);
            outB = mix(outB, d.b);
        }
        *dst = ToPixel(std::clamp(outR, 0, 255), std::clamp(outG, 0, 255), std::clamp(outB, 0, 255));
    }
};

// The writer of the common case: the texel made opaque, behind the depth test.
struct D3dOpaqueWriter {
    // No blend, diffuse colour or alpha test is kept here, so the caller must have made sure that
    // none of them would change a pixel.
    uint16_t *zrow;
    int64_t z, dz;
    bool depthTest, depthWrite;
    int remaining;

    inline __attribute__((always_inline)) void operator()(uint16_t *dst, uint16_t texel) {
        if (remaining-- <= 0) return;
        int zv = static_cast<int>(z >> 16);
        // Depth and its pointer advance before the test can return, so a hidden pixel does not
        // hold back the ones after it.
        z += dz;
        uint16_t *zp = zrow++;
        if (depthTest && zp) {
            if (zv > *zp) return;
            if (depthWrite) *zp = static_cast<uint16_t>(zv);
        }
        *dst = texel | 0x8000;
    }
};

// What the edges of a device polygon carry: the perspective-divided texture coordinates, and the depth
// and the diffuse channels stepped linearly on the screen.
struct D3dCarried {
    SwPerspective p;
    // Depth runs from 0 to 65535 and the channels from 0 to 255, still as floats; they become
    // 16.16 when a span begins.
    float z, r, g, b, a;
    // Gives the change of each quantity per unit when going from one point to another in d units.
    // Texture coordinates step through their own type, since they are carried multiplied by the
    // reciprocal w.
    static D3dCarried Step(const D3dCarried &from, const D3dCarried &to, int d) {
        float rf = swrast_RecipFloat(d);
        return {SwPerspective::Step(from.p, to.p, d),
                (to.z - from.z) * rf,
                (to.r - from.r) * rf,
                (to.g - from.g) * rf,
                (to.b - from.b) * rf,
                (to.a - from.a) * rf};
    }
    // Every carried quantity must be added here as well as in Step; one left out would stay
    // constant along an edge.
    void Add(const D3dCarried &s) {
        p.Add(s.p);
        z += s.z;
        r += s.r;
        g += s.g;
        b += s.b;
        a += s.a;
    }
};

// Turns a channel or its step into 16.16: 255 becomes 16,711,680, which fits 32 bits with room to
// spare.
int32_t Fixed(float v) {
    return static_cast<int32_t>(swrast_Truncate(v * 65536.0f));
}
// Depth in 16.16 reaches 65535 << 16, beyond 32 bits; what cannot be a depth is 0.
int64_t FixedDepth(float v) {
    // The bound is tested before the cast because converting an out-of-range value to an integer
    // is undefined. A NaN fails the comparison and gives 0 too.
    double d = static_cast<double>(v) * 65536.0;
    return std::fabs(d) < 1e15 ? static_cast<int64_t>(d) : 0;
}

// A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64. Zero and
// negative sizes are refused.
bool PowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// The span loops --------------------------------------------------------------------------------------
// What a span draws with, as the kinds that choose its loop. The loops give the same bytes as the
// per-pixel writer above, eight pixels at a time; a span whose diffuse or depth values could leave the
// ranges the eight-wide arithmetic holds, or whose blend the back end never sets, stays on that writer.
constexpr int TEX_NONE = 0, TEX_1555 = 1, TEX_4444 = 2, TEX_KINDS = 3;
// These numbers are digits of the index into SpanLoops; each must stay below its KINDS count, or
// it would run into the next digit.
constexpr int COLOUR_DIFFUSE = 0, COLOUR_TEXTURE = 1, COLOUR_MODULATE = 2, COLOUR_KINDS = 3;
constexpr int ALPHA_DIFFUSE = 0, ALPHA_MODULATE = 1, ALPHA_TEXTURE = 2, ALPHA_KINDS = 3;
// Normal: source alpha and its inverse; multiply: zero and source colour; additive: source alpha and one.
constexpr int BLEND_NONE = 0, BLEND_NORMAL = 1, BLEND_MULTIPLY = 2, BLEND_ADDITIVE = 3, BLEND_KINDS = 4;
// 3 × 3 × 3 × 4 × 2 = 216 loops, the last factor being with or without depth.
constexpr int SPAN_KINDS = TEX_KINDS * COLOUR_KINDS * ALPHA_KINDS * BLEND_KINDS * 2;

// Names the blend for the choice of a loop, or gives -1 for a pair that no loop covers, which
// sends the span to the general writer.
int SpanBlendOf(const Pipeline &p) {
    if (!p.blend) return BLEND_NONE;
    if (p.srcBlend == D3DBLEND_SRCALPHA && p.destBlend == D3DBLEND_INVSRCALPHA) return BLEND_NORMAL;
    if (p.srcBlend == D3DBLEND_ZERO && p.destBlend == D3DBLEND_SRCCOLOR) return BLEND_MULTIPLY;
    if (p.srcBlend == D3DBLEND_SRCALPHA && p.destBlend == D3DBLEND_ONE) return BLEND_ADDITIVE;
    return -1;
}

// 16.16 values of a channel over the span's n - 1 pixels stay within [0, limit).
bool Holds(int64_t start, int64_t step, int n, int64_t limit) {
    // The values change linearly, so checking the first and the last pixel covers all between. The
    // last written pixel has index n - 2, because the right end of the span is not drawn.
    int64_t last = start + step * (n - 2);
    return start >= 0 && start < limit && last >= 0 && last < limit;
}

#if defined(__SSE2__)
// (a × b + 127) / 255 for a, b in 0..255, eight lanes at once.
inline __m128i Mul255x8(__m128i a, __m128i b) {
    // The sum reaches at most 65,152 and the steps below at most 65,407, so unsigned 16-bit lanes
    // hold them. For 255 × 128, x is 32,767 and (32,767 + 1 + 127) >> 8 is 128, as the division
    // gives.
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(127));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}
inline __m128i Expand5x8(__m128i c) {
    return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_srli_epi16(c, 2));
}
// The top halves of two sets of four 16.16 values as eight unsigned 16-bit lanes.
inline __m128i HighHalves(__m128i lo, __m128i hi) {
    // SSE2 packs 32-bit lanes only with signed saturation, which would cut values above 32,767.
    // Shifting the range down first and flipping the top bit afterwards keeps them: 65,535 packs
    // as 32,767 and comes back as 0xFFFF.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i l = _mm_sub_epi32(_mm_srli_epi32(lo, 16), bias),
                  h = _mm_sub_epi32(_mm_srli_epi32(hi, 16), bias);
    return _mm_xor_si128(_mm_packs_epi32(l, h), _mm_set1_epi16(static_cast<short>(0x8000)));
}
// Lanes k = 0..7 of start + k × step, modulo 2^32.
struct Ramp {
    __m128i lo, hi;
    explicit Ramp(int64_t step) {
        // Unsigned arithmetic makes a falling ramp work by wrapping: a step of -65,536 is
        // 0xFFFF0000, and adding it to 0x00FF0000 gives 0x00FE0000. Wrapping also lets depths use
        // all 32 bits, provided the true values fit, which Holds checks beforehand.
        uint32_t s = static_cast<uint32_t>(step);
        lo = _mm_setr_epi32(0, static_cast<int>(s), static_cast<int>(2 * s), static_cast<int>(3 * s));
        hi = _mm_add_epi32(lo, _mm_set1_epi32(static_cast<int>(4 * s)));
    }
    // Gives the whole parts of the next eight values from the current start, as one pixel at a
    // time would read them.
    __m128i High(int64_t start) const {
        const __m128i b = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(start)));
        return HighHalves(_mm_add_epi32(b, lo), _mm_add_epi32(b, hi));
    }
};
#endif

// The per-pixel writer's work for one kind of span, with its eight-wide form.
template <int Tex, int Colour, int Alpha, int Blend, bool DepthTest> struct D3dSpanWriter : D3dWriter {
    // Alpha is at least 0, so a reference of -1 passes each pixel and the loops need no separate
    // case.
    int alphaRef; // -1 without the alpha test
    bool depthWrite;
#if defined(__SSE2__)
    // The multiples of each step are worked out once per span; the eight-wide form then adds just
    // the current start.
    Ramp zr, rr, gr, br, ar;
    D3dSpanWriter(const D3dWriter &w, int ref, bool zwrite)
        : D3dWriter(w), alphaRef(ref), depthWrite(zwrite), zr(w.dz), rr(w.dr), gr(w.dg), br(w.db), ar(w.da) {}
#else
    D3dSpanWriter(const D3dWriter &w, int ref, bool zwrite)
        : D3dWriter(w), alphaRef(ref), depthWrite(zwrite) {}
#endif

    // The one-pixel form for what does not fill a group of eight. It shares the ramps and the
    // count with Eight, so the two can follow each other within a span, and they must give the
    // same bytes.
    inline __attribute__((always_inline)) void operator()(uint16_t *dst, uint16_t texel) {
        if (remaining-- <= 0) return;
        auto [cr, cg, cb, ca, zv, zp] = Step();
        Rgba t = Tex == TEX_NONE ? Rgba{255, 255, 255, 255} : FromPixel(texel, Tex == TEX_4444);
        int outR = cr, outG = cg, outB = cb, outA = ca;
        if constexpr (Colour == COLOUR_TEXTURE) {
            outR = t.r;
            outG = t.g;
            outB = t.b;
        } else if constexpr (Colour == COLOUR_MODULATE) {
            outR = Mul255(t.r, cr);
            outG = Mul255(t.g, cg);
            outB = Mul255(t.b, cb);
        }
        if constexpr (Alpha == ALPHA_MODULATE)
            outA = Mul255(t.a, ca);
        else if constexpr (Alpha == ALPHA_TEXTURE)
            outA = t.a;
        if (outA <= alphaRef) return;
        if constexpr (DepthTest) {
            // No null check is needed: SpanLoopFor picks the depth variants only for a writer that
            // has a depth row.
            if (zv > *zp) return;
            if (depthWrite) *zp = static_cast<uint16_t>(zv);
        }
        if constexpr (Blend != BLEND_NONE) {
            Rgba d = FromPixel(*dst, false);
            auto mix = [&](int s, int dc) {
                // Multiply takes nothing from the source itself and scales the target by the
                // source channel; additive keeps the target whole and adds the source scaled by
                // its alpha.
                int fs = Blend == BLEND_MULTIPLY ? 0 : outA;
                int fd = Blend == BLEND_NORMAL ? 255 - outA : Blend == BLEND_MULTIPLY ? s : 255;
                return std::min(Mul255(s, fs) + Mul255(dc, fd), 255);
            };
            outR = mix(outR, d.r);
            outG = mix(outG, d.g);
            outB = mix(outB, d.b);
        }
        *dst = ToPixel(outR, outG, outB);
    }

#if defined(__SSE2__)
    // Draws up to eight pixels: takes their texels and the pixels now on the target, and returns
    // what to store there. Lanes that are past the span or fail a test return the old pixel, so
    // the caller can store all eight.
    inline __attribute__((always_inline)) __m128i Eight(__m128i texels, __m128i pixels) {
        if (remaining <= 0) return pixels;
        const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
        // A lane is all ones while its number is below the pixels left: with 3 remaining, lanes 0,
        // 1 and 2 draw.
        __m128i pass = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(std::min(remaining, 8))), lane);
        const __m128i c255 = _mm_set1_epi16(255), c31 = _mm_set1_epi16(31);
        __m128i cr = rr.High(r), cg = gr.High(g), cb = br.High(b), ca = ar.High(a);
        __m128i tr = c255, tg = c255, tb = c255, ta = c255;
        if constexpr (Tex == TEX_1555) {
            tr = Expand5x8(_mm_and_si128(_mm_srli_epi16(texels, 10), c31));
            tg = Expand5x8(_mm_and_si128(_mm_srli_epi16(texels, 5), c31));
            tb = Expand5x8(_mm_and_si128(texels, c31));
            // The arithmetic shift copies the alpha bit across the lane, and the mask turns that
            // into 255 or 0.
            ta = _mm_and_si128(_mm_srai_epi16(texels, 15), c255);
        } else if constexpr (Tex == TEX_4444) {
            const __m128i c15 = _mm_set1_epi16(15), c17 = _mm_set1_epi16(17);
            tr = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(texels, 8), c15), c17);
            tg = _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(texels, 4), c15), c17);
            tb = _mm_mullo_epi16(_mm_and_si128(texels, c15), c17);
            // The logical shift already clears the upper bits, so alpha needs no mask, unlike the
            // three colours.
            ta = _mm_mullo_epi16(_mm_srli_epi16(texels, 12), c17);
        }
        __m128i oR = cr, oG = cg, oB = cb, oA = ca;
        if constexpr (Colour == COLOUR_TEXTURE) {
            oR = tr;
            oG = tg;
            oB = tb;
        } else if constexpr (Colour == COLOUR_MODULATE) {
            oR = Mul255x8(tr, cr);
            oG = Mul255x8(tg, cg);
            oB = Mul255x8(tb, cb);
        }
        if constexpr (Alpha == ALPHA_MODULATE)
            oA = Mul255x8(ta, ca);
        else if constexpr (Alpha == ALPHA_TEXTURE)
            oA = ta;
        // Failed lanes must leave the mask before the depth step, so that transparent texels write
        // no depth.
        pass = _mm_and_si128(pass, _mm_cmpgt_epi16(oA, _mm_set1_epi16(static_cast<short>(alphaRef))));
        if constexpr (DepthTest) {
            // SSE2 compares 16-bit lanes as signed only; flipping the top bit of both sides gives
            // the order of the unsigned depths.
            const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i zv = zr.High(z);
            __m128i *zat = reinterpret_cast<__m128i *>(zrow);
            const __m128i stored = _mm_loadu_si128(zat);
            pass =
                _mm_andnot_si128(_mm_cmpgt_epi16(_mm_xor_si128(zv, sign), _mm_xor_si128(stored, sign)), pass);
            // All eight entries are stored at once, with the rejected lanes getting back the value
            // just read.
            if (depthWrite)
                _mm_storeu_si128(zat, _mm_or_si128(_mm_and_si128(pass, zv), _mm_andnot_si128(pass, stored)));
        }
        if constexpr (Blend != BLEND_NONE) {
            const __m128i dR = Expand5x8(_mm_and_si128(_mm_srli_epi16(pixels, 10), c31));
            const __m128i dG = Expand5x8(_mm_and_si128(_mm_srli_epi16(pixels, 5), c31));
            const __m128i dB = Expand5x8(_mm_and_si128(pixels, c31));
            auto mix = [&](__m128i s, __m128i dc) {
                const __m128i fs = Blend == BLEND_MULTIPLY ? _mm_setzero_si128() : oA;
                const __m128i fd = Blend == BLEND_NORMAL     ? _mm_sub_epi16(c255, oA)
                                   : Blend == BLEND_MULTIPLY ? s
                                                             : c255;
                // The two products add up to at most 510, so the signed minimum is enough to cap
                // them.
                return _mm_min_epi16(_mm_add_epi16(Mul255x8(s, fs), Mul255x8(dc, fd)), c255);
            };
            oR = mix(oR, dR);
            oG = mix(oG, dG);
            oB = mix(oB, dB);
        }
        __m128i out;
        // Expanding five bits and shifting them back yields the same five bits, so an unlit texel
        // can skip the packing and just have its alpha bit set.
        if constexpr (Colour == COLOUR_TEXTURE && Tex == TEX_1555 && Blend == BLEND_NONE) {
            out = _mm_or_si128(texels, _mm_set1_epi16(static_cast<short>(0x8000)));
        } else {
            out = _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(oR, 3), 10),
                               _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(oG, 3), 5), _mm_srli_epi16(oB, 3)));
            out = _mm_or_si128(out, _mm_set1_epi16(static_cast<short>(0x8000)));
        }
        // The ramps move on by eight even when some lanes were masked off, matching eight calls of
        // Step.
        z += 8 * dz;
        r += 8 * dr;
        g += 8 * dg;
        b += 8 * db;
        a += 8 * da;
        zrow += 8;
        // The count may fall below zero, as 3 - 8 = -5, after which both forms do nothing more.
        remaining -= 8;
        return _mm_or_si128(_mm_and_si128(pass, out), _mm_andnot_si128(pass, pixels));
    }
#endif
};

// One argument type gives all the span functions the same signature, so that they can share a
// table. The pointers are borrowed for the length of the call.
struct SpanArgs {
    uint16_t *dst;
    int n;
    const SwTexture *texture;
    const SwPerspective *l, *r;
    const D3dWriter *writer;
    int alphaRef;
    bool depthWrite;
};

template <int Tex, int Colour, int Alpha, int Blend, bool DepthTest> void DrawSpanOf(const SpanArgs &s) {
    // The writer is copied, so the caller's ramps and count are left as they were.
    D3dSpanWriter<Tex, Colour, Alpha, Blend, DepthTest> write(*s.writer, s.alphaRef, s.depthWrite);
    if constexpr (Tex != TEX_NONE) {
        // The perspective loop finds the texels and hands them to the writer together with the
        // destination.
        swrast_PerspectiveLoop(s.dst, s.n, *s.texture, *s.l, *s.r, write);
    } else {
        int i = 0;
#if defined(__SSE2__)
        const __m128i white = _mm_set1_epi16(-1);
        // Groups of eight run while they fit into the n - 1 pixels to draw. With n = 20 there are
        // 19: two groups, then three single pixels.
        for (; i + 8 <= s.n - 1; i += 8) {
            __m128i *at = reinterpret_cast<__m128i *>(s.dst + i);
            _mm_storeu_si128(at, write.Eight(white, _mm_loadu_si128(at)));
        }
#endif
        for (; i < s.n - 1; i++)
            write(s.dst + i, 0xFFFF);
    }
}

using SpanFunction = void (*)(const SpanArgs &);

// Packs the five choices into one number, each as a digit with its own base. Texture 1, colour 2,
// alpha 1, blend 1 with depth gives 131, and SpanAt must take the digits apart in the same order.
constexpr int SpanIndex(int tex, int colour, int alpha, int blend, bool depth) {
    return (((tex * COLOUR_KINDS + colour) * ALPHA_KINDS + alpha) * BLEND_KINDS + blend) * 2 +
           (depth ? 1 : 0);
}

template <int I> constexpr SpanFunction SpanAt() {
    // The reverse of SpanIndex: 131 gives depth 1, blend 1, alpha 1, colour 2 and texture 1.
    constexpr int depth = I % 2, blend = I / 2 % BLEND_KINDS, alpha = I / 2 / BLEND_KINDS % ALPHA_KINDS,
                  colour = I / 2 / BLEND_KINDS / ALPHA_KINDS % COLOUR_KINDS,
                  tex = I / 2 / BLEND_KINDS / ALPHA_KINDS / COLOUR_KINDS;
    // Without a texture the diffuse colour and alpha are all there is.
    if constexpr (tex == TEX_NONE)
        return &DrawSpanOf<TEX_NONE, COLOUR_DIFFUSE, ALPHA_DIFFUSE, blend, depth != 0>;
    else
        return &DrawSpanOf<tex, colour, alpha, blend, depth != 0>;
}

// Expands to one entry per index at compile time, so the table is as long as the sequence it is
// given.
template <int... I>
constexpr std::array<SpanFunction, sizeof...(I)> SpanTable(std::integer_sequence<int, I...>) {
    return {SpanAt<I>()...};
}

constexpr std::array<SpanFunction, SPAN_KINDS> SpanLoops =
    SpanTable(std::make_integer_sequence<int, SPAN_KINDS>{});

// The plain per-pixel path: the general writer, or the opaque one where it gives the same pixels.
void DrawSpanPerPixel(uint16_t *dst, int n, const SwTexture &texture, const SwPerspective &l,
                      const SwPerspective &r, const Pipeline &p, D3dWriter write) {
    // True when no pixel of the span can fail the alpha test: either there is none, or alpha comes
    // from the diffuse colour alone, is constant and lies above the reference. A texel's alpha
    // would have to be tested pixel by pixel.
    bool passes =
        !p.alphaTest || (p.alphaOp == D3DTOP_DISABLE && write.da == 0 && (write.a >> 16) > p.alphaRef);
    if (p.textured && !p.tex4444 && !p.blend && write.white && passes &&
        (p.colorOp == D3DTOP_MODULATE || (p.colorOp == D3DTOP_SELECTARG1 && p.colorArg1 == D3DTA_TEXTURE))) {
        // White light, no blend, no alpha to test: the texel itself, made opaque.
        D3dOpaqueWriter fast{write.zrow, write.z, write.dz, p.depthTest, p.depthWrite, n - 1};
        swrast_PerspectiveLoop(dst, n, texture, l, r, fast);
    } else if (p.textured) {
        swrast_PerspectiveLoop(dst, n, texture, l, r, write);
    } else {
        // White is passed as the texel, though the writer ignores it when nothing is textured.
        for (int i = 0; i < n - 1; i++)
            write(dst + i, 0xFFFF);
    }
}

// The loop of a span's kind, or null for the per-pixel path.
SpanFunction SpanLoopFor(const Pipeline &p, const D3dWriter &w, int n) {
    // Chooses by what the span really needs, and returns null where the eight-wide arithmetic
    // could differ from the per-pixel writer.
    int blend = SpanBlendOf(p);
    if (blend < 0) return nullptr;
    // The limits leave whole parts of 0 to 255 for a channel and 0 to 65,535 for depth. A ramp
    // that slips just below zero through rounding would wrap in the unsigned lanes, so such a span
    // takes the slower path.
    constexpr int64_t Channel = int64_t{256} << 16, Depth = int64_t{1} << 32;
    if (!Holds(w.r, w.dr, n, Channel) || !Holds(w.g, w.dg, n, Channel) || !Holds(w.b, w.db, n, Channel) ||
        !Holds(w.a, w.da, n, Channel))
        return nullptr;
    if (w.zrow && !Holds(w.z, w.dz, n, Depth)) return nullptr;
    int tex = !p.textured ? TEX_NONE : p.tex4444 ? TEX_4444 : TEX_1555;
    int colour = COLOUR_DIFFUSE, alpha = ALPHA_DIFFUSE;
    // Modulating with white equals taking the texel, so the cheaper kind is used.
    if (p.textured && p.colorOp == D3DTOP_MODULATE)
        colour = w.white ? COLOUR_TEXTURE : COLOUR_MODULATE;
    else if (p.textured && p.colorOp == D3DTOP_SELECTARG1 && p.colorArg1 == D3DTA_TEXTURE)
        colour = COLOUR_TEXTURE;
    if (p.textured && p.alphaOp == D3DTOP_MODULATE)
        alpha = ALPHA_MODULATE;
    else if (p.textured && p.alphaOp == D3DTOP_BLENDTEXTUREALPHA)
        alpha = ALPHA_TEXTURE;
    // The presence of a depth row, and not the state alone, picks the variant that reads one.
    return SpanLoops[SpanIndex(tex, colour, alpha, blend, w.zrow != nullptr)];
}

} // namespace

// Fills the clipped rectangle with a colour, a depth or both. Without a target not even the depth
// is cleared, because the depth surface is reached through the target.
void D3dDevice::Clear(const D3dRect &rect, uint32_t flags, uint32_t color, float z) {
    Record("Clear %d %d %d %d %u %06X", rect.left, rect.top, rect.right, rect.bottom, flags,
           color & 0xFFFFFF);
    if (!Target) return;
    D3dRect r{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, Target->Width()),
              std::min(rect.bottom, Target->Height())};
    // Only the width is checked, as the row loops run zero times for an empty height.
    if (r.right <= r.left) return;
    uint16_t pixel = ToPixel((color >> 16) & 255, (color >> 8) & 255, color & 255);
    // The depth range 0 to 1 is scaled to 16 bits and truncated: 1 gives 65,535 and 0.5 gives
    // 32,767.
    uint16_t depth = static_cast<uint16_t>(std::clamp(z, 0.0f, 1.0f) * 65535.0f);
    if (flags & D3DCLEAR_TARGET) {
        uint16_t *pixels = Target->Pixels();
        const ptrdiff_t pitch = Target->Pitch();
        for (int y = r.top; y < r.bottom; y++)
            swrast_FillPixels(pixels + y * pitch + r.left, r.right - r.left, pixel);
    }
    D3dSurface *zs = Target->Depth();
    if ((flags & D3DCLEAR_ZBUFFER) && zs) {
        // The depth surface may be smaller than the target: only what lies on both is cleared.
        int right = std::min(r.right, zs->Width()), bottom = std::min(r.bottom, zs->Height());
        uint16_t *values = zs->Pixels();
        const ptrdiff_t pitch = zs->Pitch();
        for (int y = r.top; y < bottom && right > r.left; y++)
            swrast_FillPixels(values + y * pitch + r.left, right - r.left, depth);
    }
}

// Gathers the states into a pipeline, then draws a line list directly or a triangle fan through
// the edge walk. Other types, and counts out of range, draw nothing.
void D3dDevice::DrawPrimitive(D3dPrimitive type, uint32_t fvf, const D3dVertex *v, int count) {
    Record("DrawPrimitive %d %u %d", type, fvf, count);
    // The vertices are kept before any check, so the log also shows primitives that end up not
    // drawn.
    if (LogCalls) LastVertices.assign(v, v + std::max(count, 0));
    // The upper limit is the size of the point array on the stack below.
    if (!Target || count < 2 || count > SW_MAX_POINTS) return;
    Pipeline p;
    D3dSurface *tex = Textures[0];
    p.colorOp = StageStates[0][D3DTSS_COLOROP];
    p.colorArg1 = StageStates[0][D3DTSS_COLORARG1];
    p.alphaOp = StageStates[0][D3DTSS_ALPHAOP];
    // A texture that fails these conditions is ignored and the fan is drawn in its diffuse colour.
    // The pitch must equal the width because SwTexture carries only the two sizes.
    p.textured = tex && p.colorOp != D3DTOP_DISABLE && p.colorOp != 0 && type == D3DPT_TRIANGLEFAN &&
                 PowerOfTwo(tex->Width()) && PowerOfTwo(tex->Height()) && tex->Pitch() == tex->Width();
    p.tex4444 = p.textured && tex->Desc().format.alpha == 0xF000;
    // The alpha test counts only with the "greater" function; with another one the primitive is
    // drawn untested.
    p.alphaTest = RenderStates[D3DRS_ALPHATESTENABLE] && RenderStates[D3DRS_ALPHAFUNC] == D3DCMP_GREATER;
    p.alphaRef = static_cast<int>(RenderStates[D3DRS_ALPHAREF]);
    p.blend = RenderStates[D3DRS_ALPHABLENDENABLE] != 0;
    p.srcBlend = RenderStates[D3DRS_SRCBLEND];
    p.destBlend = RenderStates[D3DRS_DESTBLEND];
    D3dSurface *zs = Target->Depth();
    p.depthTest = RenderStates[D3DRS_ZENABLE] != D3DZB_FALSE && zs;
    p.depthWrite = RenderStates[D3DRS_ZWRITEENABLE] != 0;
    SwTarget target{Target->Pixels(), Target->Width(), Target->Height(), Target->Pitch()};

    // Vertices are taken in pairs, a last odd one being left out. A line has the colour of its
    // first vertex and uses neither depth nor blending.
    if (type == D3DPT_LINELIST) {
        for (int i = 0; i + 1 < count; i += 2) {
            Rgba c = Unpack(v[i].diffuse);
            uint16_t pixel = ToPixel(c.r, c.g, c.b);
            float x0 = v[i].x, y0 = v[i].y, x1 = v[i + 1].x, y1 = v[i + 1].y;
            // The limit bounds the number of steps below. It is written as a negated "less than"
            // so that NaN coordinates skip the line too.
            if (!(std::fabs(x0) < 16384 && std::fabs(y0) < 16384 && std::fabs(x1) < 16384 &&
                  std::fabs(y1) < 16384))
                continue;
            // One step per pixel along the longer axis, both ends included: from (0, 0) to (10, 4)
            // there are 11, and the sixth lands on (5, 2).
            int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
            for (int s = 0; s < steps; s++) {
                // A line that stays within one pixel has a single step, which must not divide by
                // zero.
                float t = steps > 1 ? static_cast<float>(s) / (steps - 1) : 0;
                int x = static_cast<int>(x0 + (x1 - x0) * t), y = static_cast<int>(y0 + (y1 - y0) * t);
                if (x >= 0 && y >= 0 && x < target.width && y < target.height)
                    target.pixels[static_cast<ptrdiff_t>(y) * target.pitch + x] = pixel;
            }
        }
        return;
    }
    if (type != D3DPT_TRIANGLEFAN || count < 3) return;

    // The 1 by 1 size keeps the coordinate scaling below defined without a texture; its null
    // pixels are not read, since untextured spans skip the perspective loop.
    SwTexture texture{nullptr, 1, 1};
    if (p.textured) texture = SwTexture{tex->Pixels(), tex->Width(), tex->Height()};
    SwWalkPoint<D3dCarried> wp[SW_MAX_POINTS];
    for (int i = 0; i < count; i++) {
        // One coordinate that cannot be converted drops the whole primitive.
        if (!swrast_ScreenToInt(v[i].x, 0, &wp[i].x) || !swrast_ScreenToInt(v[i].y, 0, &wp[i].y)) return;
        float w = v[i].rhw;
        // A zero, negative, huge or NaN reciprocal w is replaced, so the division during the walk
        // has a usable value.
        if (!(w > 0 && w < 1e6f)) w = 1e6f;
        Rgba c = Unpack(v[i].diffuse);
        // Texture coordinates are scaled to texels and multiplied by the reciprocal w, which makes
        // them linear on the screen. On a 64-wide texture, u 0.5 with rhw 0.25 carries 8, and
        // dividing by 0.25 gives back texel 32.
        wp[i].c = D3dCarried{{w, v[i].u * texture.width * w, v[i].v * texture.height * w},
                             std::clamp(v[i].z, 0.0f, 1.0f) * 65535.0f,
                             static_cast<float>(c.r),
                             static_cast<float>(c.g),
                             static_cast<float>(c.b),
                             static_cast<float>(c.a)};
    }
    // Spans index the depth buffer with target coordinates, so a smaller one cannot be used at
    // all; the primitive is then drawn without depth.
    if (zs && (zs->Width() < target.width || zs->Height() < target.height)) p.depthTest = false;
    p.depth = p.depthTest ? zs->Pixels() : nullptr;
    p.depthPitch = p.depthTest ? zs->Pitch() : 0;
    const Pipeline *pipe = &p;
    // The walk calls the function once per span, with its first pixel, row, left column, length
    // and the carried values at both ends.
    swrast_EdgeWalk(
        wp, count, target,
        [&](uint16_t *dst, int y, int xl, int n, const D3dCarried &l, const D3dCarried &r) {
            // There are n - 1 steps between the two ends; the reciprocal comes from the table
            // while n fits, and from a division beyond it.
            float rf = n < SW_RECIP_ENTRIES ? SwRecipFloat[n - 1] : 1.0f / static_cast<float>(n - 1);
            // The values follow the order in which D3dWriter declares its members, so that order
            // cannot change without this list.
            D3dWriter write{pipe,
                            pipe->depth ? pipe->depth + static_cast<ptrdiff_t>(y) * pipe->depthPitch + xl
                                        : nullptr,
                            FixedDepth(l.z),
                            FixedDepth((r.z - l.z) * rf),
                            Fixed(l.r),
                            Fixed((r.r - l.r) * rf),
                            Fixed(l.g),
                            Fixed((r.g - l.g) * rf),
                            Fixed(l.b),
                            Fixed((r.b - l.b) * rf),
                            Fixed(l.a),
                            Fixed((r.a - l.a) * rf),
                            false,
                            n - 1};
            // Both the start and the steps are checked: a span that merely begins white fades and
            // needs the multiplication.
            write.white = (write.r >> 16) == 255 && (write.g >> 16) == 255 && (write.b >> 16) == 255 &&
                          write.dr == 0 && write.dg == 0 && write.db == 0;
            // PerPixelSpans forces the per-pixel path, which makes it possible to compare the two.
            SpanFunction loop = PerPixelSpans ? nullptr : SpanLoopFor(*pipe, write, n);
            if (!loop) {
                DrawSpanPerPixel(dst, n, texture, l.p, r.p, *pipe, write);
                return;
            }
            // A reference above 255 rejects each pixel just as 255 does, and the clamp keeps it
            // within a 16-bit lane.
            int ref = pipe->alphaTest ? std::clamp(pipe->alphaRef, -1, 255) : -1;
            loop(SpanArgs{dst, n, &texture, &l.p, &r.p, &write, ref, pipe->depthWrite});
        });
}

// The two devices
// ------------------------------------------------------------------------------------------------

namespace {
// Fills in one primary driver with one device. Drivers and DevicesOf must keep the same length,
// since they are matched by index.
void OneHardwareDevice(D3dDevice *d) {
    d->Drivers = {D3dDriverInfo{true, 0, "Display driver"}};
    d->DevicesOf = {{D3dDeviceInfo{1, true, 1}}};
    d->DepthFormats = {d3d_FormatDepth(16)};
    d->TextureFormats = {d3d_Format1555(), d3d_Format4444()};
    d->PrimaryFormat = d3d_Format1555();
    // The primary uses the 15-bit layout, but its top bit is not offered as alpha.
    d->PrimaryFormat.alpha = 0;
    d->PrimaryFormat.flags = D3DPF_RGB;
}
} // namespace

RecordingD3dDevice::RecordingD3dDevice() {
    OneHardwareDevice(this);
}

LinuxD3dDevice::LinuxD3dDevice() {
    OneHardwareDevice(this);
    // This has to follow OneHardwareDevice, which creates the entry being renamed.
    Drivers[0].description = "Software rasterizer";
    // With logging on, the list of lines would grow with every call for as long as the program
    // runs.
    LogCalls = false;
    GammaControl = false;
}

bool LinuxD3dDevice::SetDisplayMode(int width, int height, int bits) {
    // The base logs the call and may refuse the mode, in which case the video layer is not asked.
    if (!D3dDevice::SetDisplayMode(width, height, bits)) return false;
    // The display library keeps its 16-bit buffer at the size asked, whatever the depth.
    return video_SetMode(width, height, 16, true);
}

void LinuxD3dDevice::RestoreDisplayMode() {
    // Only the recorded mode is reset; the video layer keeps the mode it has.
    D3dDevice::RestoreDisplayMode();
}

// Makes the surface as the base does, then points a primary and its attachments at the video
// layer's pixels. The display mode should be set first, because the buffer's address and size are
// taken here once.
D3dSurface *LinuxD3dDevice::CreateSurface(const D3dSurfaceDesc &desc) {
    D3dSurface *s = D3dDevice::CreateSurface(desc);
    if (s && (desc.caps & D3DCAPS_PRIMARY)) {
        uint16_t *pixels = nullptr;
        int pitch = 0;
        video_LockScreen(&pixels, &pitch);
        int w = 0, h = 0, bits = 0;
        video_GetModeInfo(&w, &h, &bits);
        // When the buffer is missing or smaller than the surface, the surfaces keep their own
        // memory, and a flip does not show what is drawn there. The pitch comes in bytes and is
        // halved to texels.
        if (pixels && w >= desc.width && h >= desc.height && pitch / 2 >= desc.width) {
            // The front shows what the back held at the last flip: both read the display library's buffer.
            s->Store = pixels;
            s->StorePitch = pitch / 2;
            for (D3dSurface *b : s->Attached) {
                b->Store = pixels;
                b->StorePitch = pitch / 2;
            }
        }
    }
    return s;
}

void LinuxD3dDevice::Present(D3dSurface *) {
    // The pixels are already in the video layer's buffer, so the surface passed in is not needed.
    video_Flip();
}

namespace {
// Null means that the built-in device is in use.
D3dDevice *Installed = nullptr;
} // namespace

D3dDevice *d3d_Device() {
    // Never destroyed: the renderer's exit handler may still close it after static objects are gone.
    static LinuxD3dDevice *onLinux = new LinuxD3dDevice;
    return Installed ? Installed : onLinux;
}

// The device stays the caller's and must outlive its use here; null brings back the built-in one.
void d3d_SetDevice(D3dDevice *device) {
    Installed = device;
}
