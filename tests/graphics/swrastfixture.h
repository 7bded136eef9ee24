// The software back end started on driver 1 over a small frame buffer framed by guard rows and columns,
// with helpers to draw polygons in screen space, make textures and look at the pixels.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "bitmapfixture.h"
#include "core/args.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/rasterizer/swrast.h"
#include "graphics/renderer/renderer.h"

struct SwPoint {
    float x, y, u = 0, v = 0, z = 1, lu = 0, lv = 0;
};

class SwrastTest : public BitmapTest {
  protected:
    static constexpr int W = 64, H = 64, Guard = 3;
    static constexpr int Pitch = W + 2 * Guard; // pixels
    static constexpr uint16_t GuardPixel = 0x5A5A;
    std::vector<uint16_t> Memory;

    void SetUp() override {
        BitmapTest::SetUp();
        args_Reset();
        renderer_Reset();
        Start(DRIVER_SOFTWARE16);
    }
    void TearDown() override {
        renderer_Reset();
        args_Reset();
        BitmapTest::TearDown();
    }

    void Start(int driver) {
        ASSERT_EQ(renderer_Init(driver, nullptr, nullptr), 1);
        Memory.assign(static_cast<size_t>(Pitch) * (H + 2 * Guard), GuardPixel);
        Clear(0);
        renderer_SetSoftwareFrameBuffer(1.0f, W, H, Pitch * 2, Buffer());
        renderer_BeginFrame(0, 0, W, H, 0);
    }
    uint16_t *Buffer() { return Memory.data() + Guard * Pitch + Guard; }
    uint16_t &Px(int x, int y) { return Buffer()[y * Pitch + x]; }
    void Clear(uint16_t pixel) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                Px(x, y) = pixel;
    }
    bool GuardsUntouched() {
        for (int y = 0; y < H + 2 * Guard; y++)
            for (int x = 0; x < Pitch; x++) {
                bool inside = y >= Guard && y < H + Guard && x >= Guard && x < W + Guard;
                if (!inside && Memory[y * Pitch + x] != GuardPixel) return false;
            }
        return true;
    }
    int CountNot(uint16_t pixel) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                n += Px(x, y) != pixel;
        return n;
    }
    // FNV-1a over the picture's rows.
    uint64_t Hash() {
        uint64_t h = 0xcbf29ce484222325ull;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                uint16_t p = Px(x, y);
                h = (h ^ (p & 0xFF)) * 0x100000001b3ull;
                h = (h ^ (p >> 8)) * 0x100000001b3ull;
            }
        return h;
    }

    static void Draw(BitmapHandle texture, std::initializer_list<SwPoint> pts) {
        std::vector<ViewPoint> vp;
        for (const SwPoint &p : pts) {
            ViewPoint v{};
            v.sx = p.x;
            v.sy = p.y;
            v.u = p.u;
            v.v = p.v;
            v.z = p.z;
            v.lu = p.lu;
            v.lv = p.lv;
            v.flags = VP_SCREEN_DONE;
            vp.push_back(v);
        }
        std::vector<ViewPoint *> list;
        for (ViewPoint &v : vp)
            list.push_back(&v);
        renderer_DrawPolygon(texture, list.data(), static_cast<int>(list.size()), TEXKIND_BITMAP);
    }

    // A texture whose texel at (x, y) is f(x, y).
    template <class F> static BitmapHandle Texture(int w, int h, F f, bool mips = false) {
        BitmapHandle b = bitmap_Create(w, h, mips ? bitmap_MipBytes(w, h) : 0);
        if (mips) Bitmaps[b].flags |= BITMAP_HAS_MIPS;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                bitmap_Pixels(b)[y * w + x] = f(x, y);
        return b;
    }
};

// A texel that names its column and row and survives having bit 5 cleared: column bits 0-4 at bits 0-4,
// column bits 5-6 at bits 6-7, row at bits 8-14.
inline uint16_t Coded(int x, int y) {
    return static_cast<uint16_t>(0x8000 | (x & 31) | ((x >> 5) & 3) << 6 | (y & 127) << 8);
}
inline int CodedColumn(uint16_t p) {
    return (p & 31) | ((p >> 6) & 3) << 5;
}
inline int CodedRow(uint16_t p) {
    return (p >> 8) & 127;
}
