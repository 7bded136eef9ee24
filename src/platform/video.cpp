/*
 * Shows 16-bit 1-5-5-5 frames in an SDL window and answers questions about display modes.
 * plat_PresentPixels has Prepare set up the renderer and textures, widens the frame into a
 * texture, and draws and presents it. The presenter state below serves one window at a time: a
 * different window releases everything first, a different frame size only the textures.
 * plat_ReadPresentedPixels draws the last frame again from the kept texture, so it works only
 * after a successful present to the same window.
 */
#include "platform/video.h"

#include <SDL.h>
#include <cstddef>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// The size of the arrays that ListModes fills; its loop relies on it to stay in bounds.
constexpr int MaxModes = 256;

// The window PresRenderer draws to. The textures belong to that renderer, so they cannot outlive
// it.
SDL_Window *PresWindow = nullptr;
SDL_Renderer *PresRenderer = nullptr;
// False when the window already had a renderer: that one is borrowed and left alive on release.
bool OwnRenderer = false;
SDL_Texture *PresTexture = nullptr;
// The 8-8-8-8 frames alternate between two textures: filling the one the last frame did not draw from
// need not wait for the renderer to finish drawing that frame.
SDL_Texture *SpareTexture = nullptr;
int TexWidth = 0, TexHeight = 0;
// The texture holds 8-8-8-8 pixels we convert ourselves; otherwise 1-5-5-5 ones SDL converts.
bool TexIs32 = false;

// A 5-bit channel widened as SDL widens it: c * 255 / 31 rounded down, which this multiply and shift
// give for every c in 0..31.
constexpr uint32_t Widen5(uint32_t c) {
    // For c = 16: 16 * 1053 = 16848, shifted gives 131, as 4080 / 31 does. The largest product, 31
    // * 1053 = 32643, fits in 16 bits, which the SSE2 path in plat_WidenPixels needs.
    return (c * 1053) >> 7;
}

bool VideoUp() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// As a Windows display reports it: a 24-bit colour mode held in four bytes per pixel counts as 32.
int Bits(Uint32 format) {
    return SDL_BYTESPERPIXEL(format) * 8;
}

// Each mode that is not 16-bit is listed a second time as 16-bit, so a 32-bit 1920x1080 fills two
// entries. Repeats stay in: modes that differ only in refresh rate look alike here. An error from
// SDL gives a negative n and so an empty list.
int ListModes(PlatDisplayMode *out) {
    if (!VideoUp()) return 0;
    int n = SDL_GetNumDisplayModes(0), count = 0;
    // Room for two entries is required before each mode, as one pass may write both; the last pass
    // can start at count 254 and fill 254 and 255.
    for (int i = 0; i < n && count + 2 <= MaxModes; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        int bits = Bits(m.format);
        out[count++] = PlatDisplayMode{m.w, m.h, bits};
        if (bits != 16) out[count++] = PlatDisplayMode{m.w, m.h, 16};
    }
    return count;
}

// Draws the texture 1:1 at the top left of a black window, into the renderer's back buffer.
void DrawTexture(int width, int height) {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(PresRenderer, &ow, &oh);
    // The same rectangle serves as source and target, so nothing is scaled: an 800x600 frame in a
    // 640x480 output shows its top left 640x480.
    SDL_Rect r{0, 0, width < ow ? width : ow, height < oh ? height : oh};
    SDL_SetRenderDrawColor(PresRenderer, 0, 0, 0, 255);
    // The back buffer's content is undefined after a present, so it is cleared each time, not only
    // around a smaller frame.
    SDL_RenderClear(PresRenderer);
    SDL_RenderCopy(PresRenderer, PresTexture, &r, &r);
}

bool Prepare(SDL_Window *window, int width, int height) {
    if (window != PresWindow) plat_ReleasePresenter();
    if (!PresRenderer) {
        // SDL allows one renderer per window, so an existing one has to be used; creating a second
        // would fail.
        PresRenderer = SDL_GetRenderer(window);
        OwnRenderer = !PresRenderer;
        if (!PresRenderer) PresRenderer = SDL_CreateRenderer(window, -1, 0);
        if (!PresRenderer) return false;
        PresWindow = window;
    }
    if (PresTexture && (TexWidth != width || TexHeight != height)) {
        SDL_DestroyTexture(PresTexture);
        if (SpareTexture) SDL_DestroyTexture(SpareTexture);
        PresTexture = SpareTexture = nullptr;
    }
    if (!PresTexture) {
        // SDL's renderers hold no 1-5-5-5 textures of their own: a 1-5-5-5 texture converts every frame on
        // SDL's plain path, slower than the frame takes to draw, so the frame is widened here instead.
        PresTexture = SDL_CreateTexture(PresRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        width, height);
        TexIs32 = PresTexture != nullptr;
        if (PresTexture) {
            // The spare may fail to be made: plat_PresentPixels then fills and draws the one
            // texture.
            SpareTexture = SDL_CreateTexture(PresRenderer, SDL_PIXELFORMAT_ARGB8888,
                                             SDL_TEXTUREACCESS_STREAMING, width, height);
            if (SpareTexture) SDL_SetTextureBlendMode(SpareTexture, SDL_BLENDMODE_NONE);
        } else
            PresTexture = SDL_CreateTexture(PresRenderer, SDL_PIXELFORMAT_RGB555, SDL_TEXTUREACCESS_STREAMING,
                                            width, height);
        if (!PresTexture) return false;
        // Without blending the frame replaces what is below it, whatever its alpha bits say.
        SDL_SetTextureBlendMode(PresTexture, SDL_BLENDMODE_NONE);
        TexWidth = width;
        TexHeight = height;
    }
    return true;
}
} // namespace

int plat_DisplayModeCount() {
    PlatDisplayMode modes[MaxModes];
    return ListModes(modes);
}

// The list is built anew on each call, so an index holds only as long as the display's modes stay
// the same.
bool plat_DisplayModeAt(int index, PlatDisplayMode *mode) {
    PlatDisplayMode modes[MaxModes];
    int n = ListModes(modes);
    if (index < 0 || index >= n) return false;
    *mode = modes[index];
    return true;
}

PlatDisplayMode plat_DesktopMode() {
    SDL_DisplayMode m;
    if (!VideoUp() || SDL_GetDesktopDisplayMode(0, &m) != 0) return PlatDisplayMode{0, 0, 0};
    return PlatDisplayMode{m.w, m.h, Bits(m.format)};
}

bool plat_SetWindowDisplayMode(void *window, const PlatDisplayMode *mode) {
    auto *w = static_cast<SDL_Window *>(window);
    if (!w) return false;
    if (!mode) return SDL_SetWindowFullscreen(w, 0) == 0;
    // Format and refresh rate stay 0 for SDL to choose. The mode's bit depth is not passed on, so
    // the 16-bit and 32-bit entries of one size set the same mode.
    SDL_DisplayMode m{0, mode->width, mode->height, 0, nullptr};
    // The mode is set first because SDL applies it when the window goes fullscreen.
    return SDL_SetWindowDisplayMode(w, &m) == 0 && SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
}

bool plat_PresentPixels(void *window, const uint16_t *pixels, int width, int height, int pitch) {
    auto *w = static_cast<SDL_Window *>(window);
    if (!w || !pixels || width <= 0 || height <= 0 || !Prepare(w, width, height)) return false;
    if (TexIs32) {
        void *texels;
        int texPitch;
        SDL_Texture *fill = SpareTexture ? SpareTexture : PresTexture;
        // On failure nothing has been swapped, so PresTexture still holds the last frame.
        if (SDL_LockTexture(fill, nullptr, &texels, &texPitch) != 0) return false;
        plat_WidenPixels(pixels, pitch, static_cast<uint32_t *>(texels), texPitch, width, height);
        SDL_UnlockTexture(fill);
        // Must come before DrawTexture, which draws PresTexture: the new frame moves there and the
        // previous one becomes the next to fill.
        if (SpareTexture) std::swap(PresTexture, SpareTexture);
    } else if (SDL_UpdateTexture(PresTexture, nullptr, pixels, pitch) != 0) {
        return false;
    }
    DrawTexture(width, height);
    SDL_RenderPresent(PresRenderer);
    return true;
}

// The frame is drawn again, not presented, because the back buffer cannot be relied on after a
// present. out must hold width * height pixels without gaps between rows.
bool plat_ReadPresentedPixels(void *window, uint32_t *out, int width, int height) {
    if (!PresTexture || window != PresWindow) return false;
    DrawTexture(TexWidth, TexHeight);
    SDL_Rect r{0, 0, width, height};
    if (SDL_RenderReadPixels(PresRenderer, &r, SDL_PIXELFORMAT_RGB888, out, width * 4) != 0) return false;
    // The top byte of this format carries no colour and may hold anything; clearing it leaves
    // 0x00RRGGBB.
    for (int i = 0; i < width * height; i++)
        out[i] &= 0xFFFFFF;
    return true;
}

void plat_ReleasePresenter() {
    // Textures go before the renderer, since destroying a renderer frees its textures too and
    // would leave these pointers dangling.
    if (PresTexture) SDL_DestroyTexture(PresTexture);
    if (SpareTexture) SDL_DestroyTexture(SpareTexture);
    if (PresRenderer && OwnRenderer) SDL_DestroyRenderer(PresRenderer);
    PresTexture = SpareTexture = nullptr;
    PresRenderer = nullptr;
    PresWindow = nullptr;
    OwnRenderer = false;
    TexWidth = TexHeight = 0;
    TexIs32 = false;
}

// Both pitches are in bytes and may exceed the pixels of a row, so each row's start is computed
// through char pointers.
void plat_WidenPixels(const uint16_t *src, int srcPitch, uint32_t *dst, int dstPitch, int width, int height) {
    for (int y = 0; y < height; y++) {
        const uint16_t *s = reinterpret_cast<const uint16_t *>(reinterpret_cast<const char *>(src) +
                                                               static_cast<ptrdiff_t>(y) * srcPitch);
        uint32_t *d = reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(dst) +
                                                   static_cast<ptrdiff_t>(y) * dstPitch);
        int x = 0;
#ifdef __SSE2__
        const __m128i five = _mm_set1_epi16(31), scale = _mm_set1_epi16(1053);
        const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
        auto widen = [&](__m128i c) {
            // The mask drops the bits of neighbouring channels, and the unused top bit, that the
            // shift leaves in each 16-bit lane.
            return _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(c, five), scale), 7);
        };
        // Eight pixels at a time while eight remain; the plain loop below does the rest. A width
        // of 20 gives 16 here and 4 there.
        for (; x + 8 <= width; x += 8) {
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + x));
            __m128i r = widen(_mm_srli_epi16(p, 10)), g = widen(_mm_srli_epi16(p, 5)), b = widen(p);
            // Each pixel's low half is green and blue, its high half alpha and red.
            __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b), ar = _mm_or_si128(r, alpha);
            // Interleaving puts gb in the low half of each 32-bit pixel and ar in the high half:
            // pixels 0 to 3 here, 4 to 7 in the next store.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + x), _mm_unpacklo_epi16(gb, ar));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + x + 4), _mm_unpackhi_epi16(gb, ar));
        }
#endif
        for (; x < width; x++) {
            uint32_t p = s[x];
            // 0x7C00 (red 31) becomes 0xFFFF0000. The source's top bit is ignored, so 0x8000 is
            // opaque black, 0xFF000000.
            d[x] = 0xFF000000u | Widen5((p >> 10) & 31) << 16 | Widen5((p >> 5) & 31) << 8 | Widen5(p & 31);
        }
    }
}
