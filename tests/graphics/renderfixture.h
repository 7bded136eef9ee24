// A front end with a recording back end in every driver's place, over a started bitmap table.
#pragma once

#include "bitmapfixture.h"
#include "core/args.h"
#include "graphics/renderer/recorder.h"

class RendererFixture : public BitmapTest {
  protected:
    // Index 0 software, 1 OpenGL, 2 Direct3D, 3 Glide.
    RecordingBackend Rec[4];

    void SetUp() override {
        BitmapTest::SetUp();
        args_Reset();
        renderer_Reset();
        for (int d = DRIVER_SOFTWARE16; d <= DRIVER_GLIDE; d++)
            renderer_SetBackend(d, &Rec[d - 1]);
    }
    void TearDown() override {
        renderer_Reset();
        args_Reset();
        BitmapTest::TearDown();
    }

    // The recorder of a driver.
    RecordingBackend &Of(int driver) { return Rec[driver <= DRIVER_SOFTWARE16 ? 0 : driver - 1]; }

    // Starts the driver at the size and forgets the calls that took.
    int Start(int driver, int width = 640, int height = 480) {
        RendererSettings s{};
        s.width = width;
        s.height = height;
        s.bitDepth = 16;
        int result = renderer_Init(driver, nullptr, &s);
        renderer_BeginFrame(0, 0, width, height, 0);
        for (auto &r : Rec)
            r.Clear();
        return result;
    }
};
