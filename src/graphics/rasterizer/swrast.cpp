/*
 * Keeps the software back end's tables and its one shared state, and sends polygons to the span
 * members that suit their texture and shading. Most setters just record a value in SwState, which
 * counts for whatever is drawn afterwards. The frame buffer and the clip window must both be set
 * before drawing, in either order. SoftwareBackend's methods forward to the same free functions,
 * so both routes work on the same state.
 */
#include "graphics/rasterizer/swrast.h"

#include <algorithm>

#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/bitmain.h"
#include "graphics/rasterizer/swprim.h"
#include "graphics/rasterizer/swscan.h"

int SwRecip16[SW_RECIP_ENTRIES];
float SwRecipFloat[SW_RECIP_ENTRIES];
uint16_t Sw4444To1555[65536];
uint8_t SwLightLow[SW_LIGHT_LEVELS][256];
int SwLightHigh[SW_LIGHT_LEVELS][256];

SwRasterState SwState;

int swrast_Init() {
    // Avoids a division by zero, and swrast_EnsureTables takes this value as the sign that the
    // tables are built; change both together.
    SwRecip16[0] = 65536;
    SwRecipFloat[0] = 1.0f;
    for (int i = 1; i < SW_RECIP_ENTRIES; i++) {
        SwRecip16[i] = 65536 / i;
        SwRecipFloat[i] = 1.0f / static_cast<float>(i);
    }
    for (int t = 0; t < 65536; t++) {
        int r = (t >> 8) & 15, g = (t >> 4) & 15, b = t & 15;
        // The top four bits play no part and bit 15 is always set: 0xF123 becomes 0x8886. A full
        // component of 15 ends at 30, not 31.
        Sw4444To1555[t] = static_cast<uint16_t>(0x8000 | r << 11 | g << 6 | b << 1);
    }
    // The pixel as fields at bits 11-15, 8-10, 5-7 and 0-4, each scaled by L / 31; the two middle ones
    // are the high and low part of one six-bit field.
    for (int level = 0; level < SW_LIGHT_LEVELS; level++) {
        for (int h = 0; h < 256; h++) {
            int c = h >> 3, j = h & 7;
            // The middle field's high part is scaled as 8 * j, so its remainder spills into bits 5
            // to 7: at level 15, h = 0x29 gives 2 << 11 | 3 << 5 = 0x1060. This is why the entries
            // are wider than a byte and the two halves are added.
            SwLightHigh[level][h] = (c * level / 31) << 11 | (8 * j * level / 31) << 5;
        }
        for (int l = 0; l < 256; l++) {
            int b = l & 31, k = l >> 5;
            // The mask drops the middle field's lowest bit, so bit 5 ends up clear even at level
            // 31.
            SwLightLow[level][l] = static_cast<uint8_t>((b * level / 31) | ((k * level / 31) & 0xFE) << 5);
        }
    }
    return 1;
}

void swrast_Reset() {
    SwState = SwRasterState{};
}

void swrast_SetTextureMode(int mode) {
    SwState.textureMode = mode;
}
void swrast_SetShadeMode(int mode) {
    SwState.shadeMode = mode;
}
void swrast_SetLightColorMode(int mode) {
    SwState.lightColorMode = mode;
}
void swrast_SetBlendMode(uint8_t mode) {
    SwState.blendMode = mode;
}
void swrast_SetFogOn(uint8_t on) {
    SwState.fogOn = on;
}
void swrast_SetFogRange(float start, float end) {
    SwState.fogStart = start;
    SwState.fogEnd = end;
}
void swrast_SetMipmapping(int on) {
    SwState.mipmapping = on;
}
// Converted once here, so the drawing can store the value as it is; 0xFF8000 becomes 0x7E00.
void swrast_SetSolidColor(uint32_t color) {
    SwState.flatColor = swrast_PixelOf(color);
}

// The window is kept as given, and swprim.cpp cuts it to the frame buffer at each draw.
void swrast_BeginFrame(int left, int top, int right, int bottom) {
    SwState.left = left;
    SwState.top = top;
    SwState.right = right;
    SwState.bottom = bottom;
}

// Just the pointer is kept, so the memory must stay valid for as long as anything draws or reads
// through it.
void swrast_SetFrameBuffer(float aspect, int width, int height, int pitch, uint16_t *pixels) {
    SwState.aspect = aspect;
    SwState.width = width;
    SwState.height = height;
    SwState.pitch = pitch;
    SwState.pixels = pixels;
}

void swrast_GetViewportSize(int *width, int *height) {
    *width = SwState.right - SwState.left;
    *height = SwState.bottom - SwState.top;
}

// Hands out the frame buffer itself, not a copy, so writes through the lock show up directly. The
// pointer is null until a frame buffer has been set.
void swrast_LockFrameBuffer(FrameBufferLock *lock) {
    lock->request = 1;
    lock->pixels = SwState.pixels;
    lock->pitch = SwState.pitch;
}

// Clears the caller's pointer alone; SwState keeps the buffer.
void swrast_UnlockFrameBuffer(FrameBufferLock *lock) {
    lock->pixels = nullptr;
}

void swrast_GetState(RendererState *state) {
    state->screen_width = 640;
    state->screen_height = 480;
}

// The nearest point decides for the whole polygon: depths 100 and 300 give level 1, while a
// nearest depth of 200 asks for 4 and gets 2 from a texture with three levels. DRIVER_SOFTWARE16
// stays at level 0. The result is recorded even when 0, so no earlier polygon's level lingers.
int swrast_ChooseMipLevel(const ViewPoint *points, int count) {
    int t = SwState.texture;
    int level = 0;
    if (bitmap_IsMipped(t) == 1 && SwState.mipmapping && RendererDriver != DRIVER_SOFTWARE16) {
        float nearest = 90000000.0f;
        for (int i = 0; i < count; i++)
            nearest = std::min(nearest, points[i].z);
        // Level 3 is never chosen.
        level = nearest <= 64 ? 0 : nearest <= 128 ? 1 : nearest <= 180 ? 2 : 4;
        // A small texture may not reach that far down.
        level = std::min(level, std::max(bitmap_MipCount(t) - 1, 0));
    }
    SwState.mipLevel = level;
    return level;
}

namespace {

// Draws the copies with the member for the texture mode; the textured ones only under DRIVER_SOFTWARE16,
// which the members test themselves.
void DrawWithMember(const ViewPoint *copies, int count) {
    // The 128 members turn to the Any ones by themselves when the texture is not 128 × 128 at
    // level 0. The two ALT modes take no notice of this flag.
    bool transparent = (SwState.blendMode & 2) || SwState.secondPass;
    switch (SwState.textureMode) {
    case TEXMODE_NONE:
        swrast_FillFlat(copies, count);
        break;
    case TEXMODE_AFFINE:
        transparent ? swrast_AffineTexAny(copies, count) : swrast_AffineTex128(copies, count);
        break;
    case TEXMODE_PERSPECTIVE:
        transparent ? swrast_PerspTexAny(copies, count) : swrast_PerspTex128(copies, count);
        break;
    case TEXMODE_AFFINE_ALT:
        swrast_TexMode3(copies, count);
        break;
    case TEXMODE_PERSPECTIVE_ALT:
        swrast_TexMode4(copies, count);
        break;
    default:
        break;
    }
}

} // namespace

void swrast_DrawPolygon(BitmapHandle texture, ViewPoint **points, int count) {
    // The upper limit protects the fixed array of copies below.
    if (count < 3 || count > SW_MAX_POINTS || !points) return;
    bool secondPassDue = RendererOverlayMode == OVERLAY_SECOND_PASS;
    // An earlier polygon may have ended in its second pass, leaving the flag and the second
    // texture in the state. The texture must be set before any member runs, as the members read it
    // from there.
    SwState.secondPass = false;
    SwState.texture = texture;
    // Copies, because the second pass overwrites u and v and the caller's points must keep theirs.
    ViewPoint copies[SW_MAX_POINTS];
    for (int i = 0; i < count; i++)
        copies[i] = *points[i];

    // Tested before the shade mode, so a 4-4-4-4 texture is never tinted. This branch and the next
    // return without a second pass.
    if (SwState.textureMode != TEXMODE_NONE && bitmap_Format(texture) == PIXFMT_4444) {
        swrast_DrawTextured4444(copies, count);
        return;
    }
    if (SwState.textureMode != TEXMODE_NONE && SwState.shadeMode == SHADE_SOLID_COLOR) {
        swrast_DrawTinted(copies, count);
        return;
    }
    // Runs once, or twice when a second pass is due: the same shape is drawn again with the lu and
    // lv coordinates and RendererSecondTexture.
    for (;;) {
        if (SwState.shadeMode == SHADE_NONE || SwState.shadeMode == SHADE_VERTEX)
            DrawWithMember(copies, count);
        if (!secondPassDue) break;
        for (int i = 0; i < count; i++) {
            copies[i].u = copies[i].lu;
            copies[i].v = copies[i].lv;
        }
        SwState.texture = RendererSecondTexture;
        SwState.secondPass = true;
        secondPassDue = false;
    }
}

// The back end as the front end reaches it -----------------------------------------------------------

int SoftwareBackend::Init(AppShell *, const RendererSettings *) {
    Started = true;
    return swrast_Init();
}

// The last argument is ignored: nothing is cleared here, so old pixels stay until something draws
// over them.
void SoftwareBackend::BeginFrame(int left, int top, int right, int bottom, int) {
    swrast_BeginFrame(left, top, right, bottom);
}

void SoftwareBackend::SetSoftwareFrameBuffer(float aspect, int width, int height, int pitch,
                                             uint16_t *pixels) {
    swrast_SetFrameBuffer(aspect, width, height, pitch, pixels);
}

void SoftwareBackend::DrawPolygon(int handle, ViewPoint **points, int count, int) {
    swrast_DrawPolygon(handle, points, count);
}

// Takes no colour: the line uses the one last given to SetSolidColor, as DrawCircle does.
void SoftwareBackend::DrawLine2D(int x1, int y1, int x2, int y2) {
    swrast_DrawLine(x1, y1, x2, y2);
}

void SoftwareBackend::FillRectangle(uint32_t color, int left, int top, int right, int bottom) {
    swrast_FillRectangle(color, left, top, right, bottom);
}

void SoftwareBackend::PutPixel(uint32_t color, int x, int y) {
    swrast_PutPixel(color, x, y);
}

int SoftwareBackend::ReadPixel(int x, int y) {
    return swrast_ReadPixel(x, y);
}

void SoftwareBackend::FillCircle(uint32_t color, int x, int y, int radius) {
    swrast_FillCircle(color, x, y, radius);
}

void SoftwareBackend::DrawCircle(int x, int y, int radius) {
    swrast_DrawCircle(x, y, radius);
}
