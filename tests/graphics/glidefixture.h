// The Glide back end on the recording device, over a started bitmap table.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "bitmapfixture.h"
#include "core/args.h"
#include "graphics/3d/viewpoint.h"
#include "graphics/bitmap/lightmap.h"
#include "graphics/renderer/glide.h"
#include "mission/cheat.h"
#include "platform/gliderecorder.h"

// Gives each test a freshly reset renderer whose Glide calls land in a recorder. A test adjusts
// the recorder if needed, calls Start, and then reads the calls back.
class GlideTest : public BitmapTest {
  protected:
    GlideRecorder Dev;

    void SetUp() override {
        BitmapTest::SetUp();
        args_Reset();
        renderer_Reset();
        TexturesOffFlag = 0;
        // Installed after the reset and before any Start, so that the driver comes up on the
        // recorder.
        plat_GlideSetDevice(&Dev);
    }
    void TearDown() override {
        // Closed while the recorder is still installed, and the recorder is removed before it is
        // destroyed with the fixture.
        renderer_Close();
        renderer_Reset();
        plat_GlideSetDevice(nullptr);
        TexturesOffFlag = 0;
        args_Reset();
        BitmapTest::TearDown();
    }

    // Starts driver 4 at the size and forgets the calls that took, with a frame open over the screen.
    int Start(int width = 640, int height = 480, uint8_t mipping = 0, float gamma = 1.0f) {
        RendererSettings s{mipping, 1, gamma, 16, width, height, 0};
        int result = renderer_Init(DRIVER_GLIDE, nullptr, &s);
        // A failed start opens no frame; the size comes from the state the driver set up, not from
        // the arguments.
        if (result) renderer_BeginFrame(0, 0, GlideState.screen_width, GlideState.screen_height, 0);
        Dev.Clear();
        return result;
    }

    std::vector<double> Args(const std::string &op) const {
        const GlideCall *c = Dev.Last(op);
        // An empty list for a call that was not made lets a comparison fail instead of reading
        // through null.
        return c ? c->args : std::vector<double>{};
    }

    // A bitmap of the size filled with one texel.
    static BitmapHandle Bitmap(int width, int height, uint16_t texel = 0xFFFF) {
        BitmapHandle h = bitmap_Create(width, height, 0);
        uint16_t *p = bitmap_Pixels(h);
        for (int i = 0; i < width * height; i++)
            p[i] = texel;
        return h;
    }
    static LightmapHandle Lightmap(int width, int height, uint16_t texel = 0xFFFF) {
        LightmapHandle h = lightmap_Create(width, height);
        uint16_t *p = lightmap_Pixels(h);
        for (int i = 0; i < width * height; i++)
            p[i] = texel;
        return h;
    }
};

// A screen-space square of four points.
struct Quad {
    ViewPoint p[4] = {};
    // These point into this object's own points, so a copied Quad would still list the original's;
    // use it where it was made.
    ViewPoint *list[4] = {&p[0], &p[1], &p[2], &p[3]};
    Quad(float x0, float y0, float x1, float y1, float z = 10) {
        // Corners run top left, top right, bottom right, bottom left, so point 2 is at x1, y1 with
        // u and v of 1.
        float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
        for (int i = 0; i < 4; i++) {
            p[i].sx = xs[i];
            p[i].sy = ys[i];
            p[i].z = z;
            // Lightmap coordinates start equal to the texture's; a test changes one to tell them
            // apart.
            p[i].u = p[i].lu = us[i];
            p[i].v = p[i].lv = vs[i];
            p[i].r = p[i].g = p[i].b = p[i].a = 1;
            p[i].flags = VP_SCREEN_DONE;
        }
    }
};
